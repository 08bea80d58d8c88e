// Raycasters that let pointer events reach scene objects with physics colliders: a ray from the
// camera through the pointer into the 3D physics scene (nearest first), or into the 2D physics
// scene (in the query's order). Both append to the event system's shared hit list.
#pragma once

#include "Managed/ZavelEngine.UI/EventSystem/EventSystem.h"

namespace ZavelEngine
{
struct RaycastHit;
}

namespace ZavelEngine::UI
{
struct PhysicsRaycaster : Raycaster
{
    VANTIX_OBJECT(PhysicsRaycaster);
    VANTIX_FIELD(Ref<Camera>, m_EventCamera, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(int32_t, m_EventMask, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = -1;

    static constexpr int32_t kNoCameraDepth = 16777215;

    int32_t GetEventMask() const { return m_EventMask; }
    void SetEventMask(int32_t mask) { m_EventMask = mask; }
    // The camera on this object, else the scene's main camera (looked up at every call).
    VANTIX_OVERRIDE(Ref<Camera>, GetRayCamera, ());
    VANTIX_OVERRIDE(void, FindHits, (Ref<PointerData> pointer, ListRef<RaycastHitInfo> results));
    int32_t GetCameraDepth();
    int32_t GetEffectiveMask();
    static int32_t CompareHitDistance(const RaycastHit& a, const RaycastHit& b);

protected:
    // The ray through the pointer and its length (far minus near clip); false without a camera.
    bool PointerRay(Ref<PointerData> pointer, Ref<Camera>& camera, Ray& ray, float& distance);
};

struct Physics2DRaycaster : PhysicsRaycaster
{
    VANTIX_OBJECT(Physics2DRaycaster);
    VANTIX_OVERRIDE(void, FindHits, (Ref<PointerData> pointer, ListRef<RaycastHitInfo> results));
};
} // namespace ZavelEngine::UI
