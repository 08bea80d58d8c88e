#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshComponents.h"
#include "Runtime/Meshes/MeshPhysics.h"
#include "Runtime/Objects/ClassRegistry.h"

// The mesh classes in the engine's class registration list.
void QueueMeshesClassRegistrations()
{
    ClassRegistry::QueueRegistration(Mesh::kClassID, &Mesh::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(MeshFilter::kClassID, &MeshFilter::RegisterClass, &MeshFilter::InitializeClass, nullptr, nullptr);
}

namespace
{
void MeshesModuleInitialize()
{
    InstallMeshPhysicsHooks();
}
void MeshesModuleSecondCallback() {}
void MeshesModuleCleanup()
{
    RemoveMeshPhysicsHooks();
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
