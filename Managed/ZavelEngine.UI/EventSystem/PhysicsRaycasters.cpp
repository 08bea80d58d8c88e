/*
 * Finds the 3D or 2D colliders under a pointer, as seen through a camera. Both hit finders get the
 * camera, ray and length from PointerRay, query physics with the effective mask and append a
 * record per accepted hit to the caller's list. The list is not cleared, so hits already there
 * stay and numbering goes on after them. The 2D raycaster inherits the camera, mask and ray steps
 * and differs in its query, its distance measure and its sorting data.
 */
#include "Managed/ZavelEngine.UI/EventSystem/PhysicsRaycasters.h"

#include <cmath>

#include "Managed/ZavelEngine.UI/EventSystem/InputModules.h"
#include "Managed/ZavelEngine/Physics/Physics.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Platform/Vantix/VantixInternalCalls.h"

using namespace Vantix;

namespace ZavelEngine::UI
{
namespace
{
float DepthOf(Ref<Camera> camera) { return VANTIX_ICALL(float (*)(Camera*), "ZavelEngine.Camera::get_depth()")(camera.Get()); }
} // namespace

Ref<Camera> PhysicsRaycaster::GetRayCameraImpl()
{
    // The lookup runs again whenever the cached camera is missing or destroyed. The main camera is
    // returned without being cached, so a camera added to this object later still takes over.
    if (!IsAlive(m_EventCamera))
        m_EventCamera = get_gameObject()->GetComponent<Camera>();
    if (IsAlive(m_EventCamera))
        return m_EventCamera;
    return Camera::get_main();
}

int32_t PhysicsRaycaster::GetCameraDepth()
{
    Ref<Camera> camera = GetRayCamera();
    if (!IsAlive(camera))
        return kNoCameraDepth;
    // NaN would fail both range checks below and reach the cast, which is undefined for it, so it
    // is handled first.
    const float depth = DepthOf(camera);
    // Truncation toward zero, guarded against values an int cannot hold.
    if (std::isnan(depth))
        return 0;
    // As a float this limit rounds up to 2147483648. The next float below is 2147483520, which
    // fits an int, so >= stops every value that is too large.
    if (depth >= 2147483647.0f)
        return 2147483647;
    if (depth <= -2147483648.0f)
        return -2147483647 - 1;
    return static_cast<int32_t>(depth);
}

int32_t PhysicsRaycaster::GetEffectiveMask()
{
    Ref<Camera> camera = GetRayCamera();
    // Both masks must allow a layer: 0b0111 and 0b0101 give 0b0101. Without a camera, -1 has all
    // bits set and admits every layer.
    return IsAlive(camera) ? (camera->get_cullingMask() & m_EventMask) : -1;
}

int32_t PhysicsRaycaster::CompareHitDistance(const RaycastHit& a, const RaycastHit& b)
{
    return CompareFloatsNaNFirst(a.GetDistance(), b.GetDistance());
}

bool PhysicsRaycaster::PointerRay(Ref<PointerData> pointer, Ref<Camera>& camera, Ray& ray, float& distance)
{
    camera = GetRayCamera();
    if (!IsAlive(camera))
        return false;
    ray = camera->ScreenPointToRay(Vector3(pointer->screenPoint.x, pointer->screenPoint.y, 0));
    // The ray starts on the near plane, so its length is the difference: planes at 0.3 and 1000
    // give 999.7.
    distance = camera->get_farClipPlane() - camera->get_nearClipPlane();
    return true;
}

void PhysicsRaycaster::FindHitsImpl(Ref<PointerData> pointer, ListRef<RaycastHitInfo> results)
{
    Ref<Camera> camera;
    Ray ray;
    float distance = 0;
    if (!PointerRay(pointer, camera, ray, distance))
        return;
    ArrayRef<RaycastHit> hits = Physics::RaycastAllRay(ray, distance, GetEffectiveMask());
    if (hits.Get() == nullptr)
        return;
    const int32_t n = hits->Length();
    // Sorts the array in place, nearest first: 5, 2, 3 becomes 2, 5, 3 and then 2, 3, 5. Equal
    // distances are not swapped, so they keep their order.
    if (n > 1)
    {
        // Small lists: an insertion sort keeps the hits where the collector scans them.
        for (int32_t i = 1; i < n; ++i)
            for (int32_t j = i; j > 0 && CompareHitDistance((*hits)[j], (*hits)[j - 1]) < 0; --j)
                std::swap((*hits)[j], (*hits)[j - 1]);
    }
    for (int32_t i = 0; i < n; ++i)
    {
        const RaycastHit& h = (*hits)[i];
        RaycastHitInfo info;
        info.hitObject = h.GetCollider()->get_gameObject();
        info.raycaster = Ref<Raycaster>(this);
        info.hitDistance = h.GetDistance();
        // Taken before Add, so it equals the record's position in the shared list: after four
        // earlier hits, the next gets 4.
        info.appendIndex = static_cast<float>(results->Count());
        info.worldPosition = h.GetPoint();
        info.worldNormal = h.GetNormal();
        info.screenPoint = pointer->screenPoint;
        results->Add(info);
    }
}

void Physics2DRaycaster::FindHitsImpl(Ref<PointerData> pointer, ListRef<RaycastHitInfo> results)
{
    Ref<Camera> camera;
    Ray ray;
    float distance = 0;
    if (!PointerRay(pointer, camera, ray, distance))
        return;
    ArrayRef<RaycastHit2D> hits = Physics2D::GetRayIntersectionAll(ray, distance, GetEffectiveMask());
    if (hits.Get() == nullptr)
        return;
    // Hits are added in the order the query returned them; unlike the 3D path, nothing is sorted
    // here.
    for (int32_t i = 0; i < hits->Length(); ++i)
    {
        const RaycastHit2D& h = (*hits)[i];
        if (h.GetCollider().Get() == nullptr)
            continue;
        Ref<GameObject> go = h.GetCollider()->get_gameObject();
        Ref<Renderer> renderer = go->GetComponent<Renderer>();
        RaycastHitInfo info;
        info.hitObject = go;
        info.raycaster = Ref<Raycaster>(this);
        // Measured to the hit's transform: the body's when the collider has one.
        Ref<Transform> hitTransform = h.GetTransform();
        // Unlike the 3D path, this is not the distance along the ray: a camera at z -10 straight
        // in front of a transform at z 0 gives 10, wherever the collider was hit.
        info.hitDistance = Vector3::Distance(camera->get_transform()->get_position(), hitTransform->get_position());
        info.worldPosition = Vector3(h.GetPoint().x, h.GetPoint().y, 0);
        info.worldNormal = Vector3(h.GetNormal().x, h.GetNormal().y, 0);
        info.screenPoint = pointer->screenPoint;
        info.appendIndex = static_cast<float>(results->Count());
        // A collider needs no renderer; without a live one, both sorting values are 0.
        info.sortingLayerId = IsAlive(renderer) ? renderer->get_sortingLayerID() : 0;
        info.sortingOrder = IsAlive(renderer) ? renderer->get_sortingOrder() : 0;
        results->Add(info);
    }
}
} // namespace ZavelEngine::UI

using namespace ZavelEngine::UI;

VANTIX_DEFINE(PhysicsRaycaster, Raycaster, "ZavelEngine.UI.dll", "ZavelEngine.UI", "PhysicsRaycaster", kTypePublic)
{
    b.Attr(Vantix::Attr<ComponentMenuAttribute>("Event/Physics Raycaster"));
}
// Names PhysicsRaycaster as the base, matching the C++ inheritance that the shared camera and mask
// code relies on.
VANTIX_DEFINE(Physics2DRaycaster, PhysicsRaycaster, "ZavelEngine.UI.dll", "ZavelEngine.UI", "Physics2DRaycaster", kTypePublic)
{
    b.Attr(Vantix::Attr<ComponentMenuAttribute>("Event/Physics 2D Raycaster"));
}
