// State of the engine's xorshift generator; the scripting layer's random functions read and
// advance it (main thread). Seeded from the clock when the program starts.
#pragma once

#include <cstdint>

struct EngineRandomState
{
    uint32_t x, y, z, w;
};

EngineRandomState& GetEngineRandomState();
// x = t, y = t * 1812433253 + 1, z = t * 88293849 + 1812433254, w = t * 1790253981 + 1900727103.
void SeedEngineRandom(uint32_t seconds);
