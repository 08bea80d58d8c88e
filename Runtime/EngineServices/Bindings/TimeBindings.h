// Internal calls of ZavelEngine.Time over the time manager (the start-up list registers them).
#pragma once

void RegisterTimeInternalCalls();
