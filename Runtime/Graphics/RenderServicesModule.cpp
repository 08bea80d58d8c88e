// Start-up of the render services of this module: the per-frame hooks they need in the player
// loop and their clean-up.
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Graphics/TempBufferPool.h"
#include "Runtime/Graphics/Wind.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/PlayerLoopCallbacks.h"

namespace
{
void RenderServicesInitialize() {}
void RenderServicesSecondCallback() {}
void RenderServicesCleanup() { DestroyTempBufferPool(); }
} // namespace

void RegisterRenderServicesModule()
{
    GetPlayerLoopCallbacks().Set(kLoopWindZones, &UpdateTreeWinds);
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    callbacks.initialize.Register(&RenderServicesInitialize);
    callbacks.second.Register(&RenderServicesSecondCallback);
    callbacks.cleanup.Register(&RenderServicesCleanup);
}
