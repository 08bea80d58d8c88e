// Objects the GI system names by instance id (renderers, terrains and lights of its systems):
// only objects already in memory count; nothing is loaded for a lookup. Main thread.
#pragma once

#include "Runtime/Objects/ObjectDefines.h"

class Object;
class MeshRenderer;
class Light;

// The live object with the id, or null.
Object* FindLoadedObject(InstanceID id);
// The live object when its class is exactly the one named (a derived class does not count).
MeshRenderer* FindLoadedMeshRenderer(InstanceID id);
Object* FindLoadedTerrain(InstanceID id); // class 218, owned by the terrain module
Light* FindLoadedLight(InstanceID id);
