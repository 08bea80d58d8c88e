// Internal calls of ZavelEngine.Transform (the start-up list registers them).
#pragma once

void RegisterTransformInternalCalls();
