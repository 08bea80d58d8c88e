// The camera's rendering members; the class itself is declared with the mouse events.
#include "Managed/ZavelEngine/Core/WrapperCasts.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Managed/ZavelEngine/Math/Matrix4x4.h"
#include "Platform/Vantix/VantixInternalCalls.h"

using namespace Vantix;

namespace ZavelEngine
{
// The getter is static, so its function type takes no arguments, while the instance members below
// pass this first. Wrap turns the engine's raw RtObject pointer into a typed reference.
Ref<Camera> Camera::get_main() { return Wrap<Camera>(VANTIX_ICALL(RtObject* (*)(), "ZavelEngine.Camera::get_main()")()); }
float Camera::get_fieldOfView() { return VANTIX_ICALL(float (*)(Camera*), "ZavelEngine.Camera::get_fieldOfView()")(this); }
void Camera::set_fieldOfView(float value)
{
    VANTIX_ICALL(void (*)(Camera*, float), "ZavelEngine.Camera::set_fieldOfView(System.Single)")(this, value);
}
float Camera::get_depth() { return VANTIX_ICALL(float (*)(Camera*), "ZavelEngine.Camera::get_depth()")(this); }
void Camera::set_clearFlags(CameraClearFlags value)
{
    // The enum crosses as a plain int32_t, so the numeric values of CameraClearFlags must match
    // the engine's. Renumbering the C++ enum would change the flags without a compile error.
    VANTIX_ICALL(void (*)(Camera*, int32_t), "ZavelEngine.Camera::set_clearFlags(ZavelEngine.CameraClearFlags)")(this, static_cast<int32_t>(value));
}
Color Camera::get_backgroundColor()
{
    // A struct result is not returned by the call: the engine writes it through the address of
    // this local, which holds the answer once the call is back.
    Color c;
    VANTIX_ICALL(void (*)(Camera*, Color*), "ZavelEngine.Camera::INTERNAL_get_backgroundColor(ZavelEngine.Color&)")(this, &c);
    return c;
}
void Camera::set_backgroundColor(Color value)
{
    VANTIX_ICALL(void (*)(Camera*, const Color*), "ZavelEngine.Camera::INTERNAL_set_backgroundColor(ZavelEngine.Color&)")(this, &value);
}
void Camera::set_targetTexture(Ref<Object> value)
{
    // The parameter is typed as Object, but the signature names a RenderTexture. The compiler
    // accepts other objects here, so the caller has to pass the right type.
    VANTIX_ICALL(void (*)(Camera*, RtObject*), "ZavelEngine.Camera::set_targetTexture(ZavelEngine.RenderTexture)")(this, Raw(value));
}
Vector3 Camera::WorldToScreenPoint(Vector3 position)
{
    Vector3 out;
    // Input comes first and output second. Both locals are plain Vector3, so swapping the two
    // addresses would still compile, and the method would then return a vector the engine had only
    // read from.
    VANTIX_ICALL(void (*)(Camera*, const Vector3*, Vector3*),
                 "ZavelEngine.Camera::INTERNAL_CALL_WorldToScreenPoint(ZavelEngine.Camera,ZavelEngine.Vector3&,ZavelEngine.Vector3&)")(
        this, &position, &out);
    return out;
}
Matrix4x4 Camera::CalculateObliqueMatrix(Vector4 clipPlane)
{
    Matrix4x4 out;
    // The matrix is handed back to the caller and not stored in this camera. A caller that wants
    // to render with it has to pass it to set_projectionMatrix.
    VANTIX_ICALL(void (*)(Camera*, const Vector4*, Matrix4x4*),
                 "ZavelEngine.Camera::INTERNAL_CALL_CalculateObliqueMatrix(ZavelEngine.Camera,ZavelEngine.Vector4&,ZavelEngine.Matrix4x4&)")(
        this, &clipPlane, &out);
    return out;
}
Ref<Camera> Camera::get_current() { return Wrap<Camera>(VANTIX_ICALL(RtObject* (*)(), "ZavelEngine.Camera::get_current()")()); }
int32_t Camera::get_pixelWidth() { return VANTIX_ICALL(int32_t (*)(Camera*), "ZavelEngine.Camera::get_pixelWidth()")(this); }
int32_t Camera::get_pixelHeight() { return VANTIX_ICALL(int32_t (*)(Camera*), "ZavelEngine.Camera::get_pixelHeight()")(this); }
float Camera::get_aspect() { return VANTIX_ICALL(float (*)(Camera*), "ZavelEngine.Camera::get_aspect()")(this); }
void Camera::set_aspect(float value) { VANTIX_ICALL(void (*)(Camera*, float), "ZavelEngine.Camera::set_aspect(System.Single)")(this, value); }
// Booleans travel as int32_t in both directions. Comparing with zero makes each nonzero answer
// true, and the setter below sends exactly 1 or 0.
bool Camera::get_orthographic() { return VANTIX_ICALL(int32_t (*)(Camera*), "ZavelEngine.Camera::get_orthographic()")(this) != 0; }
void Camera::set_orthographic(bool value)
{
    VANTIX_ICALL(void (*)(Camera*, int32_t), "ZavelEngine.Camera::set_orthographic(System.Boolean)")(this, value ? 1 : 0);
}
float Camera::get_orthographicSize() { return VANTIX_ICALL(float (*)(Camera*), "ZavelEngine.Camera::get_orthographicSize()")(this); }
void Camera::set_orthographicSize(float value)
{
    VANTIX_ICALL(void (*)(Camera*, float), "ZavelEngine.Camera::set_orthographicSize(System.Single)")(this, value);
}
void Camera::set_nearClipPlane(float value) { VANTIX_ICALL(void (*)(Camera*, float), "ZavelEngine.Camera::set_nearClipPlane(System.Single)")(this, value); }
void Camera::set_farClipPlane(float value) { VANTIX_ICALL(void (*)(Camera*, float), "ZavelEngine.Camera::set_farClipPlane(System.Single)")(this, value); }
// The mask goes through bit for bit, sign bit included, so -1 arrives with its 32 bits set.
void Camera::set_cullingMask(int32_t value) { VANTIX_ICALL(void (*)(Camera*, int32_t), "ZavelEngine.Camera::set_cullingMask(System.Int32)")(this, value); }
int32_t Camera::get_depthTextureMode() { return VANTIX_ICALL(int32_t (*)(Camera*), "ZavelEngine.Camera::get_depthTextureMode()")(this); }
void Camera::set_depthTextureMode(int32_t value)
{
    // The engine's signature names an enum, but the value is an int32_t on the C++ side, so no
    // type check stops an unrelated number here.
    VANTIX_ICALL(void (*)(Camera*, int32_t), "ZavelEngine.Camera::set_depthTextureMode(ZavelEngine.DepthTextureMode)")(this, value);
}
void Camera::set_renderingPath(RenderingPath value)
{
    VANTIX_ICALL(void (*)(Camera*, int32_t), "ZavelEngine.Camera::set_renderingPath(ZavelEngine.RenderingPath)")(this, static_cast<int32_t>(value));
}
void Camera::set_transparencySortMode(TransparencySortMode value)
{
    VANTIX_ICALL(void (*)(Camera*, int32_t), "ZavelEngine.Camera::set_transparencySortMode(ZavelEngine.TransparencySortMode)")(this, static_cast<int32_t>(value));
}
Matrix4x4 Camera::get_projectionMatrix()
{
    Matrix4x4 out;
    VANTIX_ICALL(void (*)(Camera*, Matrix4x4*), "ZavelEngine.Camera::INTERNAL_get_projectionMatrix(ZavelEngine.Matrix4x4&)")(this, &out);
    return out;
}
void Camera::set_projectionMatrix(const Matrix4x4& value)
{
    // The address is the caller's own matrix, since the parameter is a const reference and no
    // local copy is made. The getters work the other way and fill a local of their own.
    VANTIX_ICALL(void (*)(Camera*, const Matrix4x4*), "ZavelEngine.Camera::INTERNAL_set_projectionMatrix(ZavelEngine.Matrix4x4&)")(this, &value);
}
Matrix4x4 Camera::get_worldToCameraMatrix()
{
    Matrix4x4 out;
    VANTIX_ICALL(void (*)(Camera*, Matrix4x4*), "ZavelEngine.Camera::INTERNAL_get_worldToCameraMatrix(ZavelEngine.Matrix4x4&)")(this, &out);
    return out;
}
void Camera::set_worldToCameraMatrix(const Matrix4x4& value)
{
    VANTIX_ICALL(void (*)(Camera*, const Matrix4x4*), "ZavelEngine.Camera::INTERNAL_set_worldToCameraMatrix(ZavelEngine.Matrix4x4&)")(this, &value);
}
Vector3 Camera::ScreenToWorldPoint(Vector3 position)
{
    Vector3 out;
    // The same in-then-out order as WorldToScreenPoint applies. The caller's position is
    // untouched, because the engine sees the address of the by-value parameter.
    VANTIX_ICALL(void (*)(Camera*, const Vector3*, Vector3*),
                 "ZavelEngine.Camera::INTERNAL_CALL_ScreenToWorldPoint(ZavelEngine.Camera,ZavelEngine.Vector3&,ZavelEngine.Vector3&)")(
        this, &position, &out);
    return out;
}
Vector3 Camera::ScreenToViewportPoint(Vector3 position)
{
    Vector3 out;
    VANTIX_ICALL(void (*)(Camera*, const Vector3*, Vector3*),
                 "ZavelEngine.Camera::INTERNAL_CALL_ScreenToViewportPoint(ZavelEngine.Camera,ZavelEngine.Vector3&,ZavelEngine.Vector3&)")(
        this, &position, &out);
    return out;
}
void Camera::Render() { VANTIX_ICALL(void (*)(Camera*), "ZavelEngine.Camera::Render()")(this); }
} // namespace ZavelEngine
