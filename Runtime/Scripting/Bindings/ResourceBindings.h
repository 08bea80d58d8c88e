// Internal calls of ZavelEngine.Resources and ZavelEngine.TextAsset (the start-up list
// registers them).
#pragma once

void RegisterResourceBindingsInternalCalls();

// Runs after Resources.Load and Resources.LoadAll have found their objects: the procedural
// material system installs its wait, so what was loaded has finished generating. Null: none.
void SetResourceLoadWait(void (*wait)());
void (*GetResourceLoadWait())();
