#include "Runtime/Core/Utilities/EngineRandom.h"

#include <ctime>

namespace
{
    EngineRandomState g_State;

    // Lives in this file so that any user of the state links the seeding too.
    struct SeedAtStartup
    {
        SeedAtStartup() { SeedEngineRandom(static_cast<uint32_t>(std::time(nullptr))); }
    } g_SeedAtStartup;
}

EngineRandomState& GetEngineRandomState()
{
    return g_State;
}

void SeedEngineRandom(uint32_t t)
{
    g_State.x = t;
    g_State.y = t * 1812433253u + 1u;
    g_State.z = t * 88293849u + 1812433254u;
    g_State.w = t * 1790253981u + 1900727103u;
}
