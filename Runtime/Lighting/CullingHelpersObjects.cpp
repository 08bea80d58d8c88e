// The culling helpers that touch engine objects: renderer bounds in an object's own space and
// delayed destruction.
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Lighting/CullingHelpers.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/DelayedCallManager.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"

// Works on a copy, so the caller's polygon keeps its collinear points. An index past the end gives
// an empty polygon.
std::vector<Vector2f> CopySimplifiedPolygon(const std::vector<std::vector<Vector2f>>& polygons, size_t index)
{
    if (index >= polygons.size())
        return {};
    std::vector<Vector2f> copy = polygons[index];
    RemoveCollinearPoints(copy);
    return copy;
}

// The first component that derives from Renderer settles the answer, and later ones are not looked
// at. The result is reset at the start, so every false return leaves a default AABB in it.
bool GetRendererBoundsInLocalSpace(GameObject& gameObject, AABB& result)
{
    result = AABB();
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        if (!ClassRegistry::IsDerivedFrom(gameObject.GetComponentClassIDAtIndex(i), Renderer::kClassID))
            continue;
        Renderer& renderer = static_cast<Renderer&>(gameObject.GetComponentAtIndex(i));
        // Both refresh the renderer's transform information first when it is dirty.
        const AABB local = renderer.GetLocalAABB();
        // Bounds count as empty only when all three extents are zero. A flat box such as (1, 0, 1)
        // still passes.
        if (local.m_Extent.x == 0.0f && local.m_Extent.y == 0.0f && local.m_Extent.z == 0.0f)
            return false;
        const Transform* transform = gameObject.GetTransformPtr();
        if (transform == nullptr)
            return false;
        // Read right to left: renderer space to world, then world to the game object's space.
        result = TransformByMatrix(local, transform->GetWorldToLocalMatrix() * renderer.GetWorldMatrix());
        return true;
    }
    return false;
}

namespace
{
void DestroyDelayedCallback(Object* object, void*)
{
    if (object != nullptr)
        DestroyObjectImmediate(object);
}
}

void DestroyObjectDelayed(Object* object, float delay)
{
    const int kMode = kRunFixedFrameRate | kRunDynamicFrameRate | kRunOnClearAll;
    // The object is named by its instance ID, with 0 for a null object. The callback tests its
    // pointer for null before destroying anything.
    GetDelayedCallManager().CallDelayed(&DestroyDelayedCallback, object != nullptr ? object->GetInstanceID() : 0, nullptr,
                                        nullptr, kMode, delay, 0.0f);
}
