// Start-up of the render services of this module: the per-frame hooks they need in the player
// loop and their clean-up.
#include "Runtime/Animation/Animator.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/LensFlares.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/RendererAnimationBindings.h"
#include "Runtime/Graphics/TempBufferPool.h"
#include "Runtime/Graphics/Wind.h"
#include "Runtime/EngineServices/PlayerLoopServices.h"
#include "Runtime/EngineServices/PlayerLoopCallbacks.h"

namespace
{
// Flares fade with the active scene's fog.
float ActiveSceneFogFactor(float viewDepth)
{
    const RenderSettings* settings = GetRenderSettings();
    return settings ? settings->CalcFogFactor(viewDepth) : 0.0f;
}

// What a culled animator asks of the renderers below it.
bool RendererVisibleInScene(Object& object)
{
    if (!object.IsDerivedFrom(Renderer::kClassID))
        return false;
    const Renderer& r = static_cast<Renderer&>(object);
    return r.GetSceneHandle() != -1 && r.IsVisibleInScene();
}

// A deactivated animator's renderers draw without the values it animated.
void ReleaseAnimatedPropertyBlock(Object& object)
{
    if (object.IsDerivedFrom(Renderer::kClassID))
        static_cast<Renderer&>(object).ReleaseAnimatedPropertyBlock();
}

void RenderServicesInitialize()
{
    RegisterRendererAnimationBindings();
    SetFlareFogFactor(&ActiveSceneFogFactor);
    SetAnimatorRendererVisibilityQuery(&RendererVisibleInScene);
    SetAnimatorPropertyBlockRelease(&ReleaseAnimatedPropertyBlock);
    GetPlayerLoopServices().renderTexturePoolFrame = &UpdateTempBuffersPerFrame;
}
void RenderServicesSecondCallback() {}
void RenderServicesCleanup()
{
    PlayerLoopServices& services = GetPlayerLoopServices();
    if (services.renderTexturePoolFrame == &UpdateTempBuffersPerFrame)
        services.renderTexturePoolFrame = nullptr;
    DestroyTempBufferPool();
    SetAnimatorRendererVisibilityQuery(nullptr);
    SetAnimatorPropertyBlockRelease(nullptr);
    CleanupRendererAnimationBindings();
}
} // namespace

void RegisterRenderServicesModule()
{
    GetPlayerLoopCallbacks().Set(kLoopWindZones, &UpdateTreeWinds);
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    callbacks.initialize.Register(&RenderServicesInitialize);
    callbacks.second.Register(&RenderServicesSecondCallback);
    callbacks.cleanup.Register(&RenderServicesCleanup);
}
