#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshComponents.h"
#include "Runtime/Objects/ClassRegistry.h"

// The mesh classes in the engine's class registration list.
void QueueMeshesClassRegistrations()
{
    ClassRegistry::QueueRegistration(Mesh::kClassID, &Mesh::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(MeshFilter::kClassID, &MeshFilter::RegisterClass, &MeshFilter::InitializeClass, nullptr, nullptr);
    ClassRegistry::QueueRegistration(MeshRenderer::kClassID, &MeshRenderer::RegisterClass, &MeshRenderer::InitializeClass, nullptr,
                                     nullptr);
}
