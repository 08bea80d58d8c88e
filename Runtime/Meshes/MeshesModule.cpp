#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Objects/ClassRegistry.h"

// The mesh classes in the engine's class registration list.
void QueueMeshesClassRegistrations()
{
    ClassRegistry::QueueRegistration(Mesh::kClassID, &Mesh::RegisterClass, nullptr, nullptr, nullptr);
}
