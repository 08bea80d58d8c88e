// The camera's rendering members; the class itself is declared with the mouse events.
#include "Managed/ZavelEngine/Core/WrapperCasts.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Managed/ZavelEngine/Math/Matrix4x4.h"
#include "Platform/Vantix/VantixInternalCalls.h"

using namespace Vantix;

namespace ZavelEngine
{
Ref<Camera> Camera::get_main() { return Wrap<Camera>(VANTIX_ICALL(RtObject* (*)(), "ZavelEngine.Camera::get_main()")()); }
float Camera::get_fieldOfView() { return VANTIX_ICALL(float (*)(Camera*), "ZavelEngine.Camera::get_fieldOfView()")(this); }
void Camera::set_fieldOfView(float value)
{
    VANTIX_ICALL(void (*)(Camera*, float), "ZavelEngine.Camera::set_fieldOfView(System.Single)")(this, value);
}
void Camera::set_clearFlags(CameraClearFlags value)
{
    VANTIX_ICALL(void (*)(Camera*, int32_t), "ZavelEngine.Camera::set_clearFlags(ZavelEngine.CameraClearFlags)")(this, static_cast<int32_t>(value));
}
Color Camera::get_backgroundColor()
{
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
    VANTIX_ICALL(void (*)(Camera*, RtObject*), "ZavelEngine.Camera::set_targetTexture(ZavelEngine.RenderTexture)")(this, Raw(value));
}
Vector3 Camera::WorldToScreenPoint(Vector3 position)
{
    Vector3 out;
    VANTIX_ICALL(void (*)(Camera*, const Vector3*, Vector3*),
                 "ZavelEngine.Camera::INTERNAL_CALL_WorldToScreenPoint(ZavelEngine.Camera,ZavelEngine.Vector3&,ZavelEngine.Vector3&)")(
        this, &position, &out);
    return out;
}
Matrix4x4 Camera::CalculateObliqueMatrix(Vector4 clipPlane)
{
    Matrix4x4 out;
    VANTIX_ICALL(void (*)(Camera*, const Vector4*, Matrix4x4*),
                 "ZavelEngine.Camera::INTERNAL_CALL_CalculateObliqueMatrix(ZavelEngine.Camera,ZavelEngine.Vector4&,ZavelEngine.Matrix4x4&)")(
        this, &clipPlane, &out);
    return out;
}
void Camera::Render() { VANTIX_ICALL(void (*)(Camera*), "ZavelEngine.Camera::Render()")(this); }
} // namespace ZavelEngine
