// Internal calls of ZavelEngine.AsyncOperation (the start-up list registers them).
#pragma once

void RegisterAsyncOperationInternalCalls();
