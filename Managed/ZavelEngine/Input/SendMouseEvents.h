// Mouse messages to scripts. Once a frame the engine calls SendMouseEvents.DoSendMouseEvents,
// which finds what lies under the mouse for each camera through three kinds of hit test (the
// camera's GUI layer, the 3D physics, the 2D physics), keeps each kind's record from frame to
// frame and sends the pointer messages to the game objects hit.
//
// It needs a few members of the input, camera and GUI-layer wrappers; they are declared here with
// the engine's internal-call names and raise MissingMethodException while the engine has no
// module that registers them.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Color.h"
#include "Managed/ZavelEngine/Math/Geometry.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Platform/Vantix/VantixDelegate.h"

namespace ZavelEngine
{
struct Matrix4x4;

// One finger contact as the engine's touch table holds it (the same seventeen four-byte values).
struct Touch
{
    VANTIX_STRUCT(Touch);
    VANTIX_FIELD(int32_t, m_FingerId, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(Vector2, m_Position, Vantix::kFieldPrivate);
    VANTIX_FIELD(Vector2, m_RawPosition, Vantix::kFieldPrivate);
    VANTIX_FIELD(Vector2, m_PositionDelta, Vantix::kFieldPrivate);
    VANTIX_FIELD(float, m_TimeDelta, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(int32_t, m_TapCount, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(int32_t, m_Phase, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(int32_t, m_Type, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(float, m_Pressure, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(float, m_maximumPossiblePressure, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(float, m_Radius, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(float, m_RadiusVariance, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(float, m_AltitudeAngle, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(float, m_AzimuthAngle, Vantix::kFieldPrivate) = 0;

    int32_t get_fingerId() const { return m_FingerId; }
    Vector2 get_position() const { return m_Position; }
    int32_t get_phase() const { return m_Phase; }
    int32_t get_type() const { return m_Type; }
    // Carried but not read here: maximumPossiblePressure, radiusVariance and the rest.
    float get_maximumPossiblePressure() const { return m_maximumPossiblePressure; }
    float get_radiusVariance() const { return m_RadiusVariance; }
};
static_assert(sizeof(Touch) == 68, "the engine's touch record");

enum class IMECompositionMode : int32_t
{
    Auto = 0,
    On = 1,
    Off = 2,
};

// The engine's input state: each member one internal call.
struct Input : System::Object
{
    VANTIX_OBJECT(Input);
    static Vector3 get_mousePosition();
    static bool GetMouseButtonDown(int32_t button);
    static bool GetMouseButton(int32_t button);
    static bool GetMouseButtonUp(int32_t button);
    static bool GetKeyUpInt(int32_t key);
    static bool GetKeyUp(int32_t key) { return GetKeyUpInt(key); }
    static float GetAxisRaw(Vantix::StringRef axis);
    static bool GetButtonDown(Vantix::StringRef button);
    static Vector2 get_mouseScrollDelta();
    // True where the shell has a mouse (a desktop window, or a script's mouse events).
    static bool get_mousePresent();
    static int32_t get_touchCount();
    // ArgumentException "Index out of bounds." outside 0 .. touchCount - 1.
    static Touch GetTouch(int32_t index);
    // The touch count is read once.
    static Vantix::ArrayRef<Touch> get_touches();
    static bool GetTouchSupported() { return true; }
    static void set_multiTouchEnabled(bool value);
    static void set_imeCompositionMode(IMECompositionMode value);
    static Vantix::StringRef get_compositionString();
    static void set_compositionCursorPos(Vector2 value);
};

enum class CameraClearFlags : int32_t
{
    Skybox = 1,
    SolidColor = 2,
    Depth = 3,
    Nothing = 4,
};

enum class TransparencySortMode : int32_t
{
    Default = 0,
    Perspective = 1,
    Orthographic = 2,
};

enum class RenderingPath : int32_t
{
    UsePlayerSettings = -1,
    VertexLit = 0,
    Forward = 1,
    DeferredLighting = 2,
    DeferredShading = 3,
};

struct Camera : Behaviour
{
    VANTIX_OBJECT(Camera);
    // Camera.CameraEventCallback events (static fields): assigned, combined and removed directly.
    using CameraEventCallback = Vantix::DelegateRef<void(Ref<Camera>)>;
    static inline CameraEventCallback onPreCull;
    static inline CameraEventCallback onPreRender;
    static inline CameraEventCallback onPostRender;
    // Called by the engine with the camera being rendered: before its culling, before and after
    // its rendering.
    static void FireOnPreCull(Ref<Camera> camera);
    static void FireOnPreRender(Ref<Camera> camera);
    static void FireOnPostRender(Ref<Camera> camera);

    static int32_t get_allCamerasCount();
    // Fills the array (at least allCamerasCount long); the entries after the last camera are null.
    static int32_t GetAllCameras(Vantix::ArrayRef<Ref<Camera>> cameras);
    Ref<Object> get_targetTexture();
    Rect get_pixelRect();
    int32_t get_eventMask();
    int32_t get_cullingMask();
    CameraClearFlags get_clearFlags();
    float get_nearClipPlane();
    float get_farClipPlane();
    Ray ScreenPointToRay(Vector3 position);
    // The game object hit along the ray (3D physics, query-trigger mode 0), or null.
    Ref<GameObject> RaycastTry(Ray ray, float distance, int32_t layerMask);
    Ref<GameObject> RaycastTry2D(Ray ray, float distance, int32_t layerMask);

    // Rendering members (Managed/ZavelEngine/Rendering/CameraRendering.cpp).
    static Ref<Camera> get_main(); // the first enabled camera tagged "MainCamera", or null
    float get_fieldOfView();
    void set_fieldOfView(float value);
    float get_depth(); // the order cameras render in, lowest first
    void set_clearFlags(CameraClearFlags value);
    Color get_backgroundColor();
    void set_backgroundColor(Color value);
    void set_targetTexture(Ref<Object> value);
    Vector3 WorldToScreenPoint(Vector3 position);
    // The projection whose near plane is the camera-space clip plane.
    Matrix4x4 CalculateObliqueMatrix(Vector4 clipPlane);
    static Ref<Camera> get_current(); // the camera rendering now, or null
    int32_t get_pixelWidth();
    int32_t get_pixelHeight();
    float get_aspect();
    void set_aspect(float value);
    bool get_orthographic();
    void set_orthographic(bool value);
    float get_orthographicSize();
    void set_orthographicSize(float value);
    void set_nearClipPlane(float value);
    void set_farClipPlane(float value);
    void set_cullingMask(int32_t value);
    int32_t get_depthTextureMode();
    void set_depthTextureMode(int32_t value);
    void set_renderingPath(RenderingPath value);
    void set_transparencySortMode(TransparencySortMode value);
    Matrix4x4 get_projectionMatrix();
    void set_projectionMatrix(const Matrix4x4& value);
    Matrix4x4 get_worldToCameraMatrix();
    void set_worldToCameraMatrix(const Matrix4x4& value);
    Vector3 ScreenToWorldPoint(Vector3 position);
    Vector3 ScreenToViewportPoint(Vector3 position);
    void Render();
};

struct GUIElement : Behaviour
{
    VANTIX_OBJECT(GUIElement);
};

struct GUILayer : Behaviour
{
    VANTIX_OBJECT(GUILayer);
    // The GUI element under the screen point, or null.
    Ref<GUIElement> HitTest(Vector3 screenPosition);
};

struct SendMouseEvents : System::Object
{
    VANTIX_OBJECT(SendMouseEvents);

    // What lies under the mouse for one kind of hit test.
    struct MouseHit
    {
        VANTIX_STRUCT(MouseHit);
        VANTIX_FIELD(Ref<GameObject>, target);
        VANTIX_FIELD(Ref<Camera>, camera);

        // Both references set and alive.
        bool IsSet() const { return target != nullptr && camera != nullptr; }
        static bool Compare(const MouseHit& a, const MouseHit& b) { return a.target == b.target && a.camera == b.camera; }
        void SendMessage(const char* name) const;
    };

    static constexpr int32_t kHitKinds = 3; // GUI layer, 3D physics, 2D physics
    // The messages, one per role.
    static constexpr const char* kDown = "OnMouseDown";
    static constexpr const char* kUpAsButton = "OnMouseUpAsButton";
    static constexpr const char* kUp = "OnMouseUp";
    static constexpr const char* kDrag = "OnMouseDrag";
    static constexpr const char* kEnter = "OnMouseEnter";
    static constexpr const char* kOver = "OnMouseOver";
    static constexpr const char* kExit = "OnMouseExit";

    // Called by the engine: once a frame, and when the mouse moved outside the frame's tests.
    static void DoSendMouseEvents(int32_t skipRTCameras);
    static void SetMouseMoved();

    // The class's statics, created by its static constructor.
    // gc-visible: its one instance is static (s_State)
    struct State
    {
        bool mouseUsed = false;
        Vantix::ArrayRef<MouseHit> lastHit;
        Vantix::ArrayRef<MouseHit> mouseDownHit;
        Vantix::ArrayRef<MouseHit> currentHit;
        Vantix::ArrayRef<Ref<Camera>> cameras;
    };
    static State& Statics();
    // Runs the static constructor again (a fresh process as tests need it).
    static void ResetStatics();

private:
    static void SendEvents(int32_t kind, const MouseHit& hit);
};
} // namespace ZavelEngine

VANTIX_ENUM(ZavelEngine::CameraClearFlags, "ZavelEngine.dll", "ZavelEngine", "CameraClearFlags", Skybox, SolidColor, Depth, Nothing);

VANTIX_ENUM(ZavelEngine::RenderingPath, "ZavelEngine.dll", "ZavelEngine", "RenderingPath", UsePlayerSettings, VertexLit, Forward, DeferredLighting,
            DeferredShading);

VANTIX_ENUM(ZavelEngine::IMECompositionMode, "ZavelEngine.dll", "ZavelEngine", "IMECompositionMode", Auto, On, Off);
