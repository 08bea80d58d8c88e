// Internal calls of ZavelEngine.Input over the input manager and the touch snapshot, and the
// application's quit request (it sets the input manager's quit flag). The start-up list
// registers them.
#pragma once

void RegisterInputInternalCalls();
