// Internal calls of ZavelEngine.Camera over the camera component and its registry: the ones the
// managed mouse-event dispatcher walks every frame (the camera list, each camera's pixel rect,
// masks, clip planes and clear flags, the ray through the mouse and the physics casts along it).
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRegistry.h"
#include "Runtime/Graphics/CameraLayers.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"
#include "Runtime/Physics/PhysicsQuery.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Physics2D/Physics2DQueries.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptingApi.h"

#include <cmath>
#include <vector>

namespace
{
// Dereferences the converted pointer at once, so a caller must pass a wrapper that still has a
// native camera behind it. GUILayer_INTERNAL_CALL_HitTest does its own conversion because it
// accepts a null result.
Camera& Self(RtObject* self) { return *Scripting::ScriptingObjectToNative<Camera>(self); }
// Null goes through as a managed null, which lets the casts and the hit test hand over a missing
// object without a check of their own.
RtObject* WrapperOf(Object* object) { return object != nullptr ? reinterpret_cast<RtObject*>(Scripting::GetOrCreateScriptingObject(object)) : nullptr; }

// The managed Ray: origin, then direction.
struct ManagedRay
{
    Vector3f origin;
    Vector3f direction;
};
// Two vectors of three 4-byte floats make 24 bytes with no padding. Managed code shares this
// memory directly, so the field order and size must stay as they are.
static_assert(sizeof(ManagedRay) == 24, "Ray is two vectors");

int32_t Camera_get_allCamerasCount() { return (int32_t)GetCameraRegistry().GetCount(); }

int32_t Camera_GetAllCameras(RtObject* array)
{
    // The raise has to leave the function, because the code below uses the array without another
    // check.
    if (array == nullptr)
        Scripting::RaiseNullExceptionFormat("(null)");
    // Held as a local list, so the length check, the wrappers and the returned count all describe
    // the same set of cameras.
    const std::vector<Camera*> all = GetCameraRegistry().GetAllCameras();
    std::vector<RtObject*> cameras(all.size());
    // A longer array is accepted: with 3 cameras and 5 slots, 3 wrappers are handed over and 3 is
    // returned, which tells the caller how many entries count.
    if (Scripting::GetArrayLengthNoCheck(reinterpret_cast<ScriptingArrayPtr>(array)) < cameras.size())
        Scripting::RaiseArgumentException("Passed in array to fill with cameras is to small to hold the number of cameras. Use "
                                          "Camera.allCamerasCount to get the needed size.");
    for (size_t i = 0; i < cameras.size(); ++i)
        cameras[i] = WrapperOf(all[i]);
    Scripting::FillCallerArray(reinterpret_cast<RtArray*>(array), cameras.data(), cameras.size());
    return (int32_t)cameras.size();
}

RtObject* Camera_get_targetTexture(RtObject* self)
{
    // Instance ID 0 means no target texture and is answered with null, without a lookup.
    const InstanceID id = Self(self).GetTargetTextureID();
    return id != 0 ? reinterpret_cast<RtObject*>(Scripting::GetScriptingObjectForInstanceID(id)) : nullptr;
}

void Camera_INTERNAL_get_pixelRect(RtObject* self, Rectf* out) { *out = Self(self).GetScreenViewportRect(); }
// The cast keeps the bit pattern, so a mask with all 32 bits set reaches managed code as -1.
int32_t Camera_get_eventMask(RtObject* self) { return (int32_t)Self(self).GetEventMask(); }
int32_t Camera_get_cullingMask(RtObject* self) { return (int32_t)Self(self).GetCullingMask(); }
int32_t Camera_get_clearFlags(RtObject* self) { return (int32_t)Self(self).GetClearFlags(); }
float Camera_get_nearClipPlane(RtObject* self) { return Self(self).GetNear(); }
float Camera_get_farClipPlane(RtObject* self) { return Self(self).GetFar(); }
float Camera_get_fieldOfView(RtObject* self) { return Self(self).GetFieldOfView(); }
float Camera_get_depth(RtObject* self) { return Self(self).GetDepth(); }

void Camera_INTERNAL_CALL_ScreenPointToRay(RtObject* self, const Vector3f* position, ManagedRay* out)
{
    Self(self).ScreenPointToRay(*position, out->origin, out->direction);
}

// What both casts share: the distance and direction checks and the mask (the culling mask and
// the event mask, without layer 2, which ray casts ignore). The mouse events cast in 3D and 2D
// together: unless both physics services are up, both casts answer no hit.
bool PrepareCast(Camera& camera, const ManagedRay& ray, float distance, Vector3f& direction, uint32_t& mask)
{
    // Written as a negated comparison so that a NaN distance is refused along with zero, negative
    // and tiny ones.
    if (!(distance >= 1.1920929e-07f) || GetPhysXRaycast() == nullptr || GetIPhysics2D() == nullptr)
        return false;
    const float length = Magnitude(ray.direction);
    // The first test refuses zero-length and NaN directions, the second infinite ones; either
    // would spoil the division below.
    if (!(length > 0.00001f) || !std::isfinite(length))
        return false;
    // Scaled to unit length while the distance is passed on unchanged: (0, 3, 4) has length 5 and
    // becomes (0, 0.6, 0.8). Direction and mask are written only on success, so callers must not
    // use them after a false return.
    direction = ray.direction / length;
    // A layer must be in both masks: culling 0x0F and event 0x35 share 0x05, and dropping bit 2
    // leaves 0x01.
    mask = camera.GetCullingMask() & camera.GetEventMask() & ~4u;
    return true;
}

// The unnamed integer is ignored, as the layers come from PrepareCast. The trigger setting goes to
// the 3D query as given; the 2D cast takes none.
RtObject* Camera_INTERNAL_CALL_RaycastTry(RtObject* self, const ManagedRay* ray, float distance, int32_t, int32_t triggers)
{
    Camera& camera = Self(self);
    Vector3f direction;
    uint32_t mask = 0;
    if (!PrepareCast(camera, *ray, distance, direction, mask))
        return nullptr;
    // Needs no null check, since PrepareCast has already refused the cast when either physics
    // service is missing.
    const PhysXRaycast* physics = GetPhysXRaycast();
    RaycastHit hit;
    if (!physics->Raycast(Ray{ray->origin, direction}, mask, triggers, hit, distance))
        return nullptr;
    return WrapperOf(physics->GetHitGameObject(hit));
}

// Follows the same steps as the 3D cast, with the ray's full 3D origin and direction going to the
// 2D physics service.
RtObject* Camera_INTERNAL_CALL_RaycastTry2D(RtObject* self, const ManagedRay* ray, float distance, int32_t)
{
    Camera& camera = Self(self);
    Vector3f direction;
    uint32_t mask = 0;
    if (!PrepareCast(camera, *ray, distance, direction, mask))
        return nullptr;
    IPhysics2D* physics = GetIPhysics2D();
    RaycastHit2DRecord hit;
    if (!physics->GetRayIntersection(ray->origin, direction, mask, hit, distance))
        return nullptr;
    return WrapperOf(physics->GetHitGameObject(hit));
}
// The element under a screen position for the camera of the layer's game object. Elements that
// are engine objects come back as their wrappers.
RtObject* GUILayer_INTERNAL_CALL_HitTest(RtObject* self, const Vector3f* screenPosition)
{
    GUILayer* layer = Scripting::ScriptingObjectToNative<GUILayer>(self);
    GameObject* go = layer != nullptr ? layer->GetGameObjectPtr() : nullptr;
    // A null layer or game object ends up as a null component here, so the single test below
    // covers the whole chain.
    Component* component = go != nullptr ? go->GetComponentByExactClassID(Camera::kClassID) : nullptr;
    ScreenManager* screen = GetScreenManagerPtr();
    if (component == nullptr || screen == nullptr)
        return nullptr;
    // The static cast holds because the component was looked up by Camera's exact class ID.
    Camera& camera = *static_cast<Camera*>(component);
    const Rectf r = camera.GetScreenViewportRect();
    GUIElement* hit = GUILayer::HitTest(camera.ScreenToViewportPoint(*screenPosition), float(screen->GetWidth()), float(screen->GetHeight()),
                                        GUIRect{r.x, r.y, r.width, r.height}, camera.GetCullingMask());
    // The cast gives null both for no hit and for an element that is not an engine object, and
    // WrapperOf turns either into a managed null.
    return WrapperOf(dynamic_cast<Object*>(hit));
}
} // namespace

void RegisterCameraBindingsInternalCalls()
{
    struct Entry
    {
        const char* name;
        const void* fn;
    };
    // The functions above are local to this file, so this table is what makes them reachable by
    // name. The casts erase their signatures: the compiler cannot notice a parameter list that
    // differs from the managed declaration, so change both together.
    const Entry entries[] = {
        {"ZavelEngine.Camera::get_allCamerasCount", reinterpret_cast<const void*>(&Camera_get_allCamerasCount)},
        {"ZavelEngine.Camera::GetAllCameras", reinterpret_cast<const void*>(&Camera_GetAllCameras)},
        {"ZavelEngine.Camera::get_targetTexture", reinterpret_cast<const void*>(&Camera_get_targetTexture)},
        {"ZavelEngine.Camera::INTERNAL_get_pixelRect", reinterpret_cast<const void*>(&Camera_INTERNAL_get_pixelRect)},
        {"ZavelEngine.Camera::get_eventMask", reinterpret_cast<const void*>(&Camera_get_eventMask)},
        {"ZavelEngine.Camera::get_cullingMask", reinterpret_cast<const void*>(&Camera_get_cullingMask)},
        {"ZavelEngine.Camera::get_clearFlags", reinterpret_cast<const void*>(&Camera_get_clearFlags)},
        {"ZavelEngine.Camera::get_nearClipPlane", reinterpret_cast<const void*>(&Camera_get_nearClipPlane)},
        {"ZavelEngine.Camera::get_farClipPlane", reinterpret_cast<const void*>(&Camera_get_farClipPlane)},
        {"ZavelEngine.Camera::get_fieldOfView", reinterpret_cast<const void*>(&Camera_get_fieldOfView)},
        {"ZavelEngine.Camera::get_depth", reinterpret_cast<const void*>(&Camera_get_depth)},
        {"ZavelEngine.Camera::INTERNAL_CALL_ScreenPointToRay", reinterpret_cast<const void*>(&Camera_INTERNAL_CALL_ScreenPointToRay)},
        {"ZavelEngine.Camera::INTERNAL_CALL_RaycastTry", reinterpret_cast<const void*>(&Camera_INTERNAL_CALL_RaycastTry)},
        {"ZavelEngine.Camera::INTERNAL_CALL_RaycastTry2D", reinterpret_cast<const void*>(&Camera_INTERNAL_CALL_RaycastTry2D)},
        {"ZavelEngine.GUILayer::INTERNAL_CALL_HitTest", reinterpret_cast<const void*>(&GUILayer_INTERNAL_CALL_HitTest)},
    };
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}
