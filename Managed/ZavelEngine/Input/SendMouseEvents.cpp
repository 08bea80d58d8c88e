/*
 * Finds the object under the mouse for each kind of hit test and turns changes between frames into
 * script messages. DoSendMouseEvents refreshes the camera list, lets each camera in turn overwrite
 * or clear the current hits, and then runs SendEvents once per kind. SendEvents compares the
 * current hit with the stored pressed and last hits to choose the messages. Those records live in
 * one static State, which Statics creates on first use. The wrappers above the dispatcher fetch
 * input, camera and raycast data from the engine, and the end of the code defines and registers
 * the classes.
 */
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"

#include <cmath>
#include <limits>

#include "Managed/ZavelEngine/Core/WrapperCasts.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/ZavelEngineRegistration.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"

using namespace Vantix;

namespace ZavelEngine
{
namespace
{
SendMouseEvents::State s_State; // static storage: the collector sees the arrays
SendMouseEvents::MouseHit HitOf(Ref<GameObject> target, Ref<Camera> camera)
{
    SendMouseEvents::MouseHit h;
    h.target = target;
    h.camera = camera;
    return h;
}
} // namespace

// ---- what the dispatcher uses of input, cameras and GUI layers -----------------------------
Vector3 Input::get_mousePosition()
{
    Vector3 v;
    VANTIX_ICALL(void (*)(Vector3*), "ZavelEngine.Input::INTERNAL_get_mousePosition(ZavelEngine.Vector3&)")(&v);
    return v;
}
bool Input::GetMouseButtonDown(int32_t button)
{
    return VANTIX_ICALL(int32_t (*)(int32_t), "ZavelEngine.Input::GetMouseButtonDown(System.Int32)")(button) != 0;
}
bool Input::GetMouseButton(int32_t button)
{
    return VANTIX_ICALL(int32_t (*)(int32_t), "ZavelEngine.Input::GetMouseButton(System.Int32)")(button) != 0;
}

int32_t Camera::get_allCamerasCount() { return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.Camera::get_allCamerasCount()")(); }
// The array is filled in place. The dispatcher ignores the returned number and skips null entries
// instead.
int32_t Camera::GetAllCameras(ArrayRef<Ref<Camera>> cameras)
{
    return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.Camera::GetAllCameras(ZavelEngine.Camera[])")(
        reinterpret_cast<RtObject*>(cameras.Get()));
}
Ref<Object> Camera::get_targetTexture()
{
    // The dispatcher uses the result only to tell whether the camera draws to a texture.
    return Wrap<Object>(VANTIX_ICALL(RtObject* (*)(Camera*), "ZavelEngine.Camera::get_targetTexture()")(this));
}
Rect Camera::get_pixelRect()
{
    Rect r;
    VANTIX_ICALL(void (*)(Camera*, Rect*), "ZavelEngine.Camera::INTERNAL_get_pixelRect(ZavelEngine.Rect&)")(this, &r);
    return r;
}
int32_t Camera::get_eventMask() { return VANTIX_ICALL(int32_t (*)(Camera*), "ZavelEngine.Camera::get_eventMask()")(this); }
int32_t Camera::get_cullingMask() { return VANTIX_ICALL(int32_t (*)(Camera*), "ZavelEngine.Camera::get_cullingMask()")(this); }
CameraClearFlags Camera::get_clearFlags()
{
    return static_cast<CameraClearFlags>(VANTIX_ICALL(int32_t (*)(Camera*), "ZavelEngine.Camera::get_clearFlags()")(this));
}
float Camera::get_nearClipPlane() { return VANTIX_ICALL(float (*)(Camera*), "ZavelEngine.Camera::get_nearClipPlane()")(this); }
float Camera::get_farClipPlane() { return VANTIX_ICALL(float (*)(Camera*), "ZavelEngine.Camera::get_farClipPlane()")(this); }
Ray Camera::ScreenPointToRay(Vector3 position)
{
    Ray ray;
    VANTIX_ICALL(void (*)(Camera*, Vector3*, Ray*),
                 "ZavelEngine.Camera::INTERNAL_CALL_ScreenPointToRay(ZavelEngine.Camera,ZavelEngine.Vector3&,ZavelEngine.Ray&)")(this, &position,
                                                                                                                         &ray);
    return ray;
}
Ref<GameObject> Camera::RaycastTry(Ray ray, float distance, int32_t layerMask)
{
    // The ray's address is that of the by-value parameter, so it is valid only during the call.
    // The final 0 is the query-trigger mode.
    return Wrap<GameObject>(VANTIX_ICALL(RtObject* (*)(Camera*, Ray*, float, int32_t, int32_t),
                                         "ZavelEngine.Camera::INTERNAL_CALL_RaycastTry(ZavelEngine.Camera,ZavelEngine.Ray&,System.Single,"
                                         "System.Int32,ZavelEngine.QueryTriggerInteraction)")(this, &ray, distance, layerMask, 0));
}
Ref<GameObject> Camera::RaycastTry2D(Ray ray, float distance, int32_t layerMask)
{
    return Wrap<GameObject>(VANTIX_ICALL(RtObject* (*)(Camera*, Ray*, float, int32_t),
                                         "ZavelEngine.Camera::INTERNAL_CALL_RaycastTry2D(ZavelEngine.Camera,ZavelEngine.Ray&,System.Single,"
                                         "System.Int32)")(this, &ray, distance, layerMask));
}
Ref<GUIElement> GUILayer::HitTest(Vector3 screenPosition)
{
    return Wrap<GUIElement>(VANTIX_ICALL(RtObject* (*)(GUILayer*, Vector3*),
                                         "ZavelEngine.GUILayer::INTERNAL_CALL_HitTest(ZavelEngine.GUILayer,ZavelEngine.Vector3&)")(
        this, &screenPosition));
}

// ---- the dispatcher -------------------------------------------------------------------------
void SendMouseEvents::MouseHit::SendMessage(const char* name) const
{
    // The target is used without a check, so callers test IsSet first. An object with no handler
    // for the message is not an error.
    target->SendMessage(Str(name), nullptr, SendMessageOptions::DontRequireReceiver);
}

SendMouseEvents::State& SendMouseEvents::Statics()
{
    // lastHit stands for the whole state: while it is null nothing has been set up. ResetStatics
    // must therefore go on filling it together with the other arrays.
    if (s_State.lastHit.Get() == nullptr)
        ResetStatics();
    return s_State;
}

void SendMouseEvents::ResetStatics()
{
    // Replaces the contents of the one static State, so references to it stay valid. The null
    // camera list makes the next pass allocate one of the right length.
    s_State.mouseUsed = false;
    s_State.lastHit = System::Array<MouseHit>::New(kHitKinds);
    s_State.mouseDownHit = System::Array<MouseHit>::New(kHitKinds);
    s_State.currentHit = System::Array<MouseHit>::New(kHitKinds);
    s_State.cameras = nullptr;
}

// Makes the next DoSendMouseEvents skip its hit tests, so that pass sees nothing under the mouse.
// The flag is cleared at the end of that pass.
void SendMouseEvents::SetMouseMoved() { Statics().mouseUsed = true; }

void SendMouseEvents::DoSendMouseEvents(int32_t skipRTCameras)
{
    State& s = Statics();
    const Vector3 mouse = Input::get_mousePosition();
    const int32_t count = Camera::get_allCamerasCount();
    // The array is reused while the camera count stays the same, which avoids an allocation on
    // each pass.
    if (s.cameras.Get() == nullptr || s.cameras->Length() != count)
        s.cameras = System::Array<Ref<Camera>>::New(count);
    Camera::GetAllCameras(s.cameras);
    // Cameras write a slot only in some cases, so without this reset a hit from the previous pass
    // could survive.
    for (int32_t i = 0; i < kHitKinds; ++i)
        (*s.currentHit)[i] = MouseHit();

    // When the flag is set the hits stay empty, yet SendEvents still runs. An object hovered
    // before then gets OnMouseExit, and a release sends OnMouseUp without OnMouseUpAsButton.
    if (!s.mouseUsed)
    {
        for (Ref<Camera> camera : *s.cameras)
        {
            if (camera == nullptr || (skipRTCameras != 0 && camera->get_targetTexture() != nullptr))
                continue;
            const Rect rect = camera->get_pixelRect();
            // The right and top edges are excluded: a rectangle from 0 with width 100 accepts x =
            // 0 but not x = 100, so cameras side by side do not both claim the shared edge.
            // Writing it as a negated test also rejects NaN coordinates.
            if (!(mouse.x >= rect.m_XMin && mouse.x < rect.m_XMin + rect.m_Width && mouse.y >= rect.m_YMin &&
                  mouse.y < rect.m_YMin + rect.m_Height))
                continue;

            // Among the cameras with a GUI layer, the last one decides.
            Ref<GUILayer> layer = camera->GetComponent<GUILayer>();
            // A layer with nothing under the mouse clears slot 0, while a camera without a layer
            // leaves the earlier result alone.
            if (layer != nullptr)
            {
                Ref<GUIElement> element = layer->HitTest(mouse);
                (*s.currentHit)[0] = element != nullptr ? HitOf(element->get_gameObject(), camera) : MouseHit();
            }

            const int32_t eventMask = camera->get_eventMask();
            // Ends only the physics tests for this camera. The GUI layer was already tested above,
            // so an event mask of 0 does not switch that off.
            if (eventMask == 0)
                continue;
            const Ray ray = camera->ScreenPointToRay(mouse);
            const float dz = ray.GetDirection().z;
            // Stretches the clip range to a length along the slanted ray. With near 1, far 1001
            // and dz = -0.5, 1000 / -0.5 gives -2000, and fabs makes it 2000. A dz close to 0
            // would divide by almost nothing, so the ray is unlimited instead.
            const float distance = Mathf::Approximately(0.0f, dz)
                                       ? std::numeric_limits<float>::infinity()
                                       : std::fabs((camera->get_farClipPlane() - camera->get_nearClipPlane()) / dz);
            // A layer must be in both masks to be hit: culling bits 0110 and event bits 0011 leave
            // only 0010.
            const int32_t mask = camera->get_cullingMask() & eventMask;
            // A camera that clears the screen hides what earlier cameras hit; a depth-only one does not.
            const CameraClearFlags clear = camera->get_clearFlags();
            const bool covers = clear == CameraClearFlags::Skybox || clear == CameraClearFlags::SolidColor;

            // A hit replaces the earlier camera's result, a miss under a covering camera clears
            // it, and a miss under any other camera keeps it. If camera A hits a box and a later
            // depth-only camera B hits nothing, the box stays; if B clears to a solid color, the
            // slot becomes empty.
            Ref<GameObject> hit3D = camera->RaycastTry(ray, distance, mask);
            if (hit3D != nullptr)
                (*s.currentHit)[1] = HitOf(hit3D, camera);
            else if (covers)
                (*s.currentHit)[1] = MouseHit();

            // Slot 2 is decided apart from slot 1, so one camera can supply both a 3D and a 2D
            // hit, and both get messages.
            Ref<GameObject> hit2D = camera->RaycastTry2D(ray, distance, mask);
            if (hit2D != nullptr)
                (*s.currentHit)[2] = HitOf(hit2D, camera);
            else if (covers)
                (*s.currentHit)[2] = MouseHit();
        }
    }
    // Messages go out only after all cameras are done, so an object that a later camera covered
    // gets no enter or over message.
    for (int32_t i = 0; i < kHitKinds; ++i)
        SendEvents(i, (*s.currentHit)[i]);
    s.mouseUsed = false;
}

// Handles one kind of hit in two steps: first the button, using the pressed record, then the
// hover, using the last record. Each kind has its own slots, so a press on a 3D object does not
// disturb the 2D or GUI state. Only button 0 is looked at.
void SendMouseEvents::SendEvents(int32_t kind, const MouseHit& hit)
{
    State& s = Statics();
    const bool down = Input::GetMouseButtonDown(0);
    const bool held = Input::GetMouseButton(0);
    MouseHit& pressed = (*s.mouseDownHit)[kind];
    // Tested before held, so a pass that reports a new press sends OnMouseDown and not
    // OnMouseDrag.
    if (down)
    {
        if (hit.IsSet())
        {
            // The record stays until the release, so later OnMouseDrag and OnMouseUp messages go
            // to this object even after the mouse has left it.
            pressed = hit;
            pressed.SendMessage(kDown);
        }
    }
    else if (!held)
    {
        if (pressed.IsSet())
        {
            // Sent only when the release is over the same object through the same camera as the
            // press. Pressing A and releasing over B gives A just OnMouseUp.
            if (MouseHit::Compare(hit, pressed))
                pressed.SendMessage(kUpAsButton);
            pressed.SendMessage(kUp);
            // Emptying the record keeps later passes with the button up from sending OnMouseUp
            // again.
            pressed = MouseHit();
        }
    }
    else if (pressed.IsSet())
    {
        pressed.SendMessage(kDrag);
    }

    MouseHit& last = (*s.lastHit)[kind];
    // Two empty hits also compare equal, so the IsSet test is still needed before sending. Moving
    // from A to B takes the other branch: A gets OnMouseExit, then B gets OnMouseEnter and
    // OnMouseOver in the same pass.
    if (MouseHit::Compare(hit, last))
    {
        if (hit.IsSet())
            hit.SendMessage(kOver);
    }
    else
    {
        if (last.IsSet())
            last.SendMessage(kExit);
        if (hit.IsSet())
        {
            hit.SendMessage(kEnter);
            hit.SendMessage(kOver);
        }
    }
    // Stored even when empty, so coming back to the same object later counts as a new enter.
    last = hit;
}
} // namespace ZavelEngine

using namespace ZavelEngine;

VANTIX_DEFINE(Input, System::Object, "ZavelEngine.dll", "ZavelEngine", "Input", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(Camera, Behaviour, "ZavelEngine.dll", "ZavelEngine", "Camera", kTypePublic | kTypeSealed)
{
    VANTIX_STATIC(onPreCull);
    VANTIX_STATIC(onPreRender);
    VANTIX_STATIC(onPostRender);
    VANTIX_METHOD(FireOnPreCull);
    VANTIX_METHOD(FireOnPreRender);
    VANTIX_METHOD(FireOnPostRender);
}

namespace ZavelEngine
{
namespace
{
void Fire(const Camera::CameraEventCallback& callback, Ref<Camera> camera)
{
    // A callback with no subscribers is null and is skipped rather than invoked.
    if (callback.Get() != nullptr)
        callback->Invoke(camera);
}
} // namespace
void Camera::FireOnPreCull(Ref<Camera> camera) { Fire(onPreCull, camera); }
void Camera::FireOnPreRender(Ref<Camera> camera) { Fire(onPreRender, camera); }
void Camera::FireOnPostRender(Ref<Camera> camera) { Fire(onPostRender, camera); }
} // namespace ZavelEngine
VANTIX_DEFINE(GUIElement, Behaviour, "ZavelEngine.dll", "ZavelEngine", "GUIElement", kTypePublic) {}
VANTIX_DEFINE(GUILayer, Behaviour, "ZavelEngine.dll", "ZavelEngine", "GUILayer", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE_STRUCT(SendMouseEvents::MouseHit, "ZavelEngine.dll", "ZavelEngine", "MouseHit") {}
VANTIX_DEFINE(SendMouseEvents, System::Object, "ZavelEngine.dll", "ZavelEngine", "SendMouseEvents", kTypeSealed)
{
    // Only the two entry points the engine calls are listed; SendEvents and the state helpers are
    // reached from C++ alone.
    VANTIX_METHOD(DoSendMouseEvents);
    VANTIX_METHOD(SetMouseMoved);
}

void RegisterZavelEngineInputClasses()
{
    // Also registers Touch, which is defined with the other input members, and three enums.
    // TransparencySortMode is not among them.
    RegisterManagedClass<Input>();
    RegisterManagedClass<Touch>();
    RegisterManagedClass<IMECompositionMode>();
    RegisterManagedClass<CameraClearFlags>();
    RegisterManagedClass<RenderingPath>();
    RegisterManagedClass<Camera>();
    RegisterManagedClass<GUIElement>();
    RegisterManagedClass<GUILayer>();
    RegisterManagedClass<SendMouseEvents::MouseHit>();
    RegisterManagedClass<SendMouseEvents>();
}
