// Internal calls of ZavelEngine.Application and ZavelEngine.Random that need only the engine core
// (the start-up list registers them), and the engine side of the managed log callback.
#pragma once

#include <cstdint>

void RegisterApplicationInternalCalls();
void RegisterRandomInternalCalls();

// The engine's log callback into ZavelEngine.Application.CallLogCallback: on (true) appends it
// to the log-handler list once, off (false) removes it.
void SetApplicationLogCallbackDefined(bool defined);
bool IsApplicationLogCallbackDefined();

// The global generator's operations (xorshift-128 over the engine's random state).
uint32_t EngineRandomNext();
float EngineRandomValue();
float EngineRandomRange(float min, float max);
int32_t EngineRandomRangeInt(int32_t min, int32_t max);
