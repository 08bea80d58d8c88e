/*
 * Resolves instance ids among live objects and compares the dynamic class id for equality, which
 * is what makes the downcasts to MeshRenderer and Light valid.
 */
#include "Runtime/GI/Realtime/GIObjectLookup.h"

#include "Runtime/Graphics/MeshRendering/MeshRenderer.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Objects/BaseObject.h"

namespace
{
// Terrains are matched by this number alone, so no terrain type is needed here and
// FindLoadedTerrain returns a plain Object.
constexpr int kTerrainClassID = 218;

Object* FindLoadedOfExactClass(InstanceID id, int classID)
{
    Object* o = FindLoadedObject(id);
    return o != nullptr && o->GetDynamicClassID() == classID ? o : nullptr;
}
} // namespace

Object* FindLoadedObject(InstanceID id) { return Object::FindLiveObjectLocked(id); }

MeshRenderer* FindLoadedMeshRenderer(InstanceID id)
{
    return static_cast<MeshRenderer*>(FindLoadedOfExactClass(id, MeshRenderer::kClassID));
}

Object* FindLoadedTerrain(InstanceID id) { return FindLoadedOfExactClass(id, kTerrainClassID); }

Light* FindLoadedLight(InstanceID id) { return static_cast<Light*>(FindLoadedOfExactClass(id, Light::kClassID)); }
