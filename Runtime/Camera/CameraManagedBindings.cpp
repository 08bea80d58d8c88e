// The camera calls of managed rendering code: the main camera, the view and clear settings, the
// target texture, world-to-screen conversion, a script's own render, and meshes drawn from script
// for the frame (or for one camera) through the intermediate renderers.
#include "Runtime/Camera/Camera.h"
#include "Runtime/Graphics/RendererIntermediate.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Player/Objects/GameObjectUtility.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Textures/RenderTexture.h"

namespace
{
Camera& Self(RtObject* self) { return *Scripting::ScriptingObjectToNative<Camera>(self); }

RtObject* Camera_get_main()
{
    Component* camera = FindMainCamera();
    return camera != nullptr ? reinterpret_cast<RtObject*>(Scripting::GetOrCreateScriptingObject(camera)) : nullptr;
}
void Camera_set_fieldOfView(RtObject* self, float degrees) { Self(self).SetFieldOfView(degrees); }
void Camera_set_clearFlags(RtObject* self, int32_t flags) { Self(self).SetClearFlags((uint32_t)flags); }
void Camera_INTERNAL_get_backgroundColor(RtObject* self, ColorRGBAf* out) { *out = Self(self).GetBackgroundColor(); }
void Camera_INTERNAL_set_backgroundColor(RtObject* self, const ColorRGBAf* value) { Self(self).SetBackgroundColor(*value); }
// Anything but a live render texture (null included) renders to the screen again.
void Camera_set_targetTexture(RtObject* self, RtObject* texture)
{
    Camera& camera = Self(self);
    Object* native = texture != nullptr ? Scripting::GetCachedPtrFromWrapper(texture) : nullptr;
    camera.SetTargetTexture(native != nullptr && native->IsDerivedFrom(RenderTexture::kClassID) ? static_cast<RenderTexture*>(native) : nullptr);
}
void Camera_INTERNAL_CALL_WorldToScreenPoint(RtObject* self, const Vector3f* position, Vector3f* out)
{
    if (!Self(self).WorldToScreenPoint(*position, *out))
        *out = Vector3f(0, 0, 0);
}
// The projection with its near plane swapped for a camera-space clip plane.
void Camera_INTERNAL_CALL_CalculateObliqueMatrix(RtObject* self, const Vector4f* plane, Matrix4x4f* out)
{
    const Matrix4x4f& projection = Self(self).GetProjectionMatrix();
    Matrix4x4f inverse;
    Matrix4x4f::InvertFull(projection, inverse);
    auto sign = [](float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); };
    const float corner[4] = {sign(plane->x), sign(plane->y), 1.0f, 1.0f};
    float q[4];
    for (int r = 0; r < 4; ++r)
        q[r] = inverse.Get(r, 0) * corner[0] + inverse.Get(r, 1) * corner[1] + inverse.Get(r, 2) * corner[2] + inverse.Get(r, 3) * corner[3];
    const float c[4] = {plane->x, plane->y, plane->z, plane->w};
    const float s = 2.0f / (c[0] * q[0] + c[1] * q[1] + c[2] * q[2] + c[3] * q[3]);
    Matrix4x4f result = projection;
    for (int j = 0; j < 4; ++j)
        result.Get(2, j) = c[j] * s - projection.Get(3, j);
    *out = result;
}
void Camera_Render(RtObject* self) { Self(self).StandaloneRender(Camera::kRenderFlagSetRenderTarget | Camera::kRenderFlagPrepareImageFilters); }

template<class T> T* NativeOf(RtObject* wrapper)
{
    Object* o = wrapper != nullptr ? Scripting::GetCachedPtrFromWrapper(wrapper) : nullptr;
    return o != nullptr && o->IsDerivedFrom(T::kClassID) ? static_cast<T*>(o) : nullptr;
}
// Without a camera the draw joins every camera's frame; a camera that is gone draws nothing.
void Graphics_INTERNAL_CALL_DrawMesh(RtObject* mesh, const Matrix4x4f* matrix, RtObject* material, int32_t layer, RtObject* camera,
                                     int32_t subMesh, int32_t castShadows, int32_t receiveShadows)
{
    Mesh* m = NativeOf<Mesh>(mesh);
    if (m == nullptr)
        Scripting::RaiseArgumentNullException("mesh");
    Material* mat = NativeOf<Material>(material);
    if (mat == nullptr)
        Scripting::RaiseArgumentNullException("material");
    IntermediateRendererList* list = nullptr;
    if (camera != nullptr)
    {
        Camera* c = NativeOf<Camera>(camera);
        if (c == nullptr)
            return;
        list = &c->GetIntermediateRenderers();
    }
    MeshIntermediateRenderer::Create(*matrix, m, mat->GetInstanceID(), layer, Scripting::BoolArg(castShadows) ? 1 : 0,
                                     Scripting::BoolArg(receiveShadows), subMesh, list);
}
} // namespace

void RegisterCameraManagedInternalCalls()
{
    struct Entry
    {
        const char* name;
        const void* fn;
    };
    const Entry entries[] = {
        {"ZavelEngine.Camera::get_main", reinterpret_cast<const void*>(&Camera_get_main)},
        {"ZavelEngine.Camera::set_fieldOfView", reinterpret_cast<const void*>(&Camera_set_fieldOfView)},
        {"ZavelEngine.Camera::set_clearFlags", reinterpret_cast<const void*>(&Camera_set_clearFlags)},
        {"ZavelEngine.Camera::INTERNAL_get_backgroundColor", reinterpret_cast<const void*>(&Camera_INTERNAL_get_backgroundColor)},
        {"ZavelEngine.Camera::INTERNAL_set_backgroundColor", reinterpret_cast<const void*>(&Camera_INTERNAL_set_backgroundColor)},
        {"ZavelEngine.Camera::set_targetTexture", reinterpret_cast<const void*>(&Camera_set_targetTexture)},
        {"ZavelEngine.Camera::INTERNAL_CALL_WorldToScreenPoint", reinterpret_cast<const void*>(&Camera_INTERNAL_CALL_WorldToScreenPoint)},
        {"ZavelEngine.Camera::INTERNAL_CALL_CalculateObliqueMatrix", reinterpret_cast<const void*>(&Camera_INTERNAL_CALL_CalculateObliqueMatrix)},
        {"ZavelEngine.Camera::Render", reinterpret_cast<const void*>(&Camera_Render)},
        {"ZavelEngine.Graphics::INTERNAL_CALL_DrawMesh", reinterpret_cast<const void*>(&Graphics_INTERNAL_CALL_DrawMesh)},
    };
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}
