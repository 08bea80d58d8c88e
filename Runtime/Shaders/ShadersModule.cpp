// The shader objects' start-up, frame and shut-down steps, installed by the module itself: the
// player sits below the shaders and cannot name them.
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/EngineServices/PlayerLoopServices.h"
#include "Runtime/Scripting/Bindings/ResourceBindings.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/EngineServices/TimeManager.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/Procedural/ProceduralMaterial.h"
#include "Runtime/Shaders/Procedural/SubstanceSystem.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Textures/Texture.h"

namespace
{
// Loading the error shader makes the default runtime that unusable shaders share.
void ShadersGraphicsStarted()
{
    Quarnelle::RuntimeShader::ResetGlobalMaximumLOD();
    Shader::GetErrorShader();
}
// The frame's materials step, just before rendering: queued runtime changes take effect,
// procedural results are integrated and the shaders' time values advance. Grab textures the
// camera did not give back at the end of its frame go back now.
void ShadersFrameStep()
{
    Quarnelle::ReleaseGrabTextures();
    Shader::ProcessPendingRuntimeChanges();
    if (Procedural::SubstanceSystem* substances = Procedural::GetSubstanceSystem())
        substances->Integrate(0);
    if (IsGfxDevice())
        if (const TimeManager* time = GetTimeManagerPtr())
            Quarnelle::UpdateTimeValues(GetGfxDevice().GetBuiltinParamValues(), float(time->GetCurTime()), time->GetDeltaTime(),
                                        time->GetSmoothDeltaTime(), Shaders::ActiveColorSpace() == 1);
}

// The loading side's waits for procedural generation: each skips itself while no generation
// system exists, so loads then behave as if nothing were pending.
void AdvanceProceduralMaterials(bool stopping)
{
    Procedural::SubstanceSystem* substances = Procedural::GetSubstanceSystem();
    if (substances != nullptr && substances->IsProcessing())
        substances->Integrate(stopping ? 1 : 0);
}
void NoteProceduralLoadStarted()
{
    if (Procedural::SubstanceSystem* substances = Procedural::GetSubstanceSystem())
        substances->NoteLoadStarted();
}
bool ProceduralWorkOutstanding()
{
    Procedural::SubstanceSystem* substances = Procedural::GetSubstanceSystem();
    return substances != nullptr && substances->IsProcessing();
}
void WaitForProceduralMaterials()
{
    if (Procedural::SubstanceSystem* substances = Procedural::GetSubstanceSystem())
        substances->WaitForAll();
}

void InstallProceduralLoadingWaits(bool install)
{
    PreloadManagerHooks preload = GetPreloadManagerHooks();
    preload.advanceProceduralMaterials = install ? &AdvanceProceduralMaterials : nullptr;
    preload.proceduralLoadStarted = install ? &NoteProceduralLoadStarted : nullptr;
    preload.proceduralWorkOutstanding = install ? &ProceduralWorkOutstanding : nullptr;
    SetPreloadManagerHooks(preload);
    SetResourceLoadWait(install ? &WaitForProceduralMaterials : nullptr);
}

void ShadersModuleInitialize()
{
    InstallProceduralLoadingWaits(true);
    CallbackArray& graphics = GetEngineCallbacks()[kCallbackInitGraphicsEnd];
    if (!graphics.ContainsTyped(&ShadersGraphicsStarted))
        graphics.RegisterTyped(&ShadersGraphicsStarted);
    GetPlayerLoopServices().proceduralMaterialStep = &ShadersFrameStep;
    Quarnelle::SetPassFailureHook(&Shader::NotePassFailure);
    SetProceduralMaterialsReloadCallback(&Procedural::ProceduralMaterial::ReloadAll);
}
void ShadersModuleSecondCallback() {}
// Runs after the objects are unloaded: the default material is normally gone by then, and no
// shader is left to point at the default runtime.
void ShadersModuleCleanup()
{
    GetEngineCallbacks()[kCallbackInitGraphicsEnd].UnregisterTyped(&ShadersGraphicsStarted);
    PlayerLoopServices& services = GetPlayerLoopServices();
    if (services.proceduralMaterialStep == &ShadersFrameStep)
        services.proceduralMaterialStep = nullptr;
    Quarnelle::SetPassFailureHook(nullptr);
    if (GetProceduralMaterialsReloadCallback() == &Procedural::ProceduralMaterial::ReloadAll)
        SetProceduralMaterialsReloadCallback(nullptr);
    InstallProceduralLoadingWaits(false);
    Material::ReleaseDefaultMaterial();
    // Also arms the lifting of this run's LOD limit at the next start-up.
    Shader::ReleaseDefaultRuntime();
}
} // namespace

void RegisterShadersModule()
{
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    callbacks.initialize.Register(&ShadersModuleInitialize);
    callbacks.second.Register(&ShadersModuleSecondCallback);
    callbacks.cleanup.Register(&ShadersModuleCleanup);
}
