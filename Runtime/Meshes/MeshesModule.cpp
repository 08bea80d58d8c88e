#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Meshes/BlendShapeBinding.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshComponents.h"
#include "Runtime/Meshes/MeshPhysics.h"
#include "Runtime/Meshes/SkinnedMeshRenderer.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Physics/Cloth.h"
#include "Runtime/Player/PlayerLoop.h"

// The mesh classes in the engine's class registration list.
void QueueMeshesClassRegistrations()
{
    ClassRegistry::QueueRegistration(Mesh::kClassID, &Mesh::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(MeshFilter::kClassID, &MeshFilter::RegisterClass, &MeshFilter::InitializeClass, nullptr, nullptr);
    ClassRegistry::QueueRegistration(SkinnedMeshRenderer::kClassID, &SkinnedMeshRenderer::RegisterClass,
                                     &SkinnedMeshRenderer::InitializeClass, nullptr, &SkinnedMeshRenderer::CleanupClass);
    // The cloth simulates a skinned mesh renderer's vertices: it joins with the renderer.
    ClassRegistry::QueueRegistration(Cloth::kClassID, &Cloth::RegisterClass, nullptr, nullptr, nullptr);
}

namespace
{
// Visible skinned renderers skin once a frame, before the cameras draw.
void SkinVisibleMeshes() { SkinnedMeshRenderer::UpdateAllSkinnedMeshes(); }

void MeshesModuleInitialize()
{
    InstallMeshPhysicsHooks();
    GetPlayerLoopServices().skinning = &SkinVisibleMeshes;
    // The animation module may start after the class initialisation ran.
    RegisterBlendshapePropertyBinding();
}
void MeshesModuleSecondCallback() {}
void MeshesModuleCleanup()
{
    RemoveMeshPhysicsHooks();
    PlayerLoopServices& services = GetPlayerLoopServices();
    if (services.skinning == &SkinVisibleMeshes)
        services.skinning = nullptr;
}
} // namespace

// Physics reads meshes through the provider this module installs at start-up.
void RegisterMeshesModule()
{
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    callbacks.initialize.Register(&MeshesModuleInitialize);
    callbacks.second.Register(&MeshesModuleSecondCallback);
    callbacks.cleanup.Register(&MeshesModuleCleanup);
}
