// Installs (at module start-up) and removes the link between meshes and the physics cooking.
#pragma once

void InstallMeshPhysicsHooks();
void RemoveMeshPhysicsHooks();
