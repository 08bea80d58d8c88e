// Internal calls of ZavelEngine.Resources and ZavelEngine.TextAsset (the start-up list
// registers them).
#pragma once

void RegisterResourceBindingsInternalCalls();
