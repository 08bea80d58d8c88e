// The camera calls of managed rendering code: the main camera, the view and clear settings, the
// target texture, world-to-screen conversion, a script's own render, and meshes drawn from script
// for the frame (or for one camera) through the intermediate renderers.
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRegistry.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/Graphics/RendererIntermediate.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/EngineServices/Objects/GameObjectUtility.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Textures/RenderTexture.h"

#include <cmath>
#include <cstring>

namespace
{
// A managed matrix is sixteen floats with the alignment of a float; the engine's matrix is
// 16-byte aligned, so one is never read or written in place of the other.
Matrix4x4f ReadMatrix(const float* m)
{
    // All sixteen floats are copied in storage order with no transpose, so the managed struct and
    // Matrix4x4f have to share one element layout. WriteMatrix copies the same way, which is why a
    // matrix that is set and then read back keeps its elements in place.
    Matrix4x4f r;
    std::memcpy(r.GetPtr(), m, sizeof(float) * 16);
    return r;
}
void WriteMatrix(float* out, const Matrix4x4f& m) { std::memcpy(out, m.GetPtr(), sizeof(float) * 16); }

// The converted pointer is dereferenced at once, so a call that goes through here relies on the
// conversion yielding a camera. Arguments that may be null or of another class go through NativeOf
// instead.
Camera& Self(RtObject* self) { return *Scripting::ScriptingObjectToNative<Camera>(self); }
// Turns an optional wrapper into a T* or null. Three cases end as null: no wrapper, a wrapper with
// no native object behind it, and an object of another class. The caller decides whether null is
// an error (the mesh in DrawMesh), a reason to do nothing (its camera) or a value to pass on (the
// skybox material).
template<class T> T* NativeOf(RtObject* wrapper)
{
    Object* o = wrapper != nullptr ? Scripting::GetCachedPtrFromWrapper(wrapper) : nullptr;
    // The class test has to come before the static_cast, which checks nothing itself and would
    // reinterpret an unrelated object as T.
    return o != nullptr && o->IsDerivedFrom(T::kClassID) ? static_cast<T*>(o) : nullptr;
}

RtObject* Camera_get_main()
{
    // With no main camera the script receives null; the wrapper lookup is reached only with a real
    // component.
    Component* camera = FindMainCamera();
    return camera != nullptr ? reinterpret_cast<RtObject*>(Scripting::GetOrCreateScriptingObject(camera)) : nullptr;
}
void Camera_set_fieldOfView(RtObject* self, float degrees) { Self(self).SetFieldOfView(degrees); }
// The cast to unsigned keeps the bit pattern, so flags with the top bit set arrive unchanged.
void Camera_set_clearFlags(RtObject* self, int32_t flags) { Self(self).SetClearFlags((uint32_t)flags); }
// The colour is written into the caller's storage through out instead of being returned, as in the
// other calls here that hand back a vector or a matrix.
void Camera_INTERNAL_get_backgroundColor(RtObject* self, ColorRGBAf* out) { *out = Self(self).GetBackgroundColor(); }
void Camera_INTERNAL_set_backgroundColor(RtObject* self, const ColorRGBAf* value) { Self(self).SetBackgroundColor(*value); }
// Anything but a live render texture (null included) renders to the screen again.
void Camera_set_targetTexture(RtObject* self, RtObject* texture)
{
    Camera& camera = Self(self);
    // This is the test of NativeOf written out: a destroyed texture gives a null native object,
    // and a texture of another class fails the class check, so the static_cast sees only render
    // textures.
    Object* native = texture != nullptr ? Scripting::GetCachedPtrFromWrapper(texture) : nullptr;
    camera.SetTargetTexture(native != nullptr && native->IsDerivedFrom(RenderTexture::kClassID) ? static_cast<RenderTexture*>(native) : nullptr);
}
void Camera_INTERNAL_CALL_WorldToScreenPoint(RtObject* self, const Vector3f* position, Vector3f* out)
{
    // A conversion that reports failure yields the zero vector, so the script gets a defined value
    // whatever was left in out. The script is not told of the failure, and a zero result looks the
    // same as a real point at the origin.
    if (!Self(self).WorldToScreenPoint(*position, *out))
        *out = Vector3f(0, 0, 0);
}
// The projection with its near plane swapped for a camera-space clip plane.
void Camera_INTERNAL_CALL_CalculateObliqueMatrix(RtObject* self, const Vector4f* plane, float* out)
{
    // Only the third row of the projection is replaced. Clip x, y and w stay as they were, so the
    // picture keeps its shape and only depth and near clipping change.
    const Matrix4x4f& projection = Self(self).GetProjectionMatrix();
    Matrix4x4f inverse;
    Matrix4x4f::InvertFull(projection, inverse);
    // Unlike a plain comparison this gives 0 for 0, so a plane with no x or y tilt aims at the
    // middle of the far side and not at a corner.
    auto sign = [](float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); };
    // The clip-space point on the far plane that lies furthest towards the side the clip plane
    // faces. Multiplied by the inverse projection it becomes q, the same point in camera space.
    const float corner[4] = {sign(plane->x), sign(plane->y), 1.0f, 1.0f};
    float q[4];
    for (int r = 0; r < 4; ++r)
        q[r] = inverse.Get(r, 0) * corner[0] + inverse.Get(r, 1) * corner[1] + inverse.Get(r, 2) * corner[2] + inverse.Get(r, 3) * corner[3];
    const float c[4] = {plane->x, plane->y, plane->z, plane->w};
    // The scale makes the new far plane pass through q: there the third row gives 2 - w, and w is
    // 1 at that point, so depth equals w. With third row (0, 0, -1.25, -2.25), last row (0, 0, -1,
    // 0) and plane (0, 0, -1, -3), q is (0, 0, -1, 1/9), the dot product is 2/3 and s is 3.
    const float s = 2.0f / (c[0] * q[0] + c[1] * q[1] + c[2] * q[2] + c[3] * q[3]);
    Matrix4x4f result = projection;
    // Subtracting the last row makes depth equal -w for points on the plane, which is the near
    // limit. In the example above the row becomes (0, 0, -2, -9): z = -3 gives depth -3 with w 3,
    // and z = -9 gives depth 9 with w 9.
    for (int j = 0; j < 4; ++j)
        result.Get(2, j) = c[j] * s - projection.Get(3, j);
    WriteMatrix(out, result);
}
// The pixel viewport's size in whole pixels: its edges rounded, as the camera draws it.
int32_t Camera_get_pixelWidth(RtObject* self) { return Self(self).GetPixelRectInt().width; }
int32_t Camera_get_pixelHeight(RtObject* self) { return Self(self).GetPixelRectInt().height; }
float Camera_get_aspect(RtObject* self) { return Self(self).GetAspect(); }
void Camera_set_aspect(RtObject* self, float value) { Self(self).SetAspect(value); }
// Booleans cross the managed boundary as 32-bit integers: 1 or 0 on the way out, and through
// BoolArg on the way in.
int32_t Camera_get_orthographic(RtObject* self) { return Self(self).GetOrthographic() ? 1 : 0; }
void Camera_set_orthographic(RtObject* self, int32_t value) { Self(self).SetOrthographic(Scripting::BoolArg(value)); }
float Camera_get_orthographicSize(RtObject* self) { return Self(self).GetOrthographicSize(); }
void Camera_set_orthographicSize(RtObject* self, float value) { Self(self).SetOrthographicSize(value); }
void Camera_set_nearClipPlane(RtObject* self, float value) { Self(self).SetNearClipPlane(value); }
void Camera_set_farClipPlane(RtObject* self, float value) { Self(self).SetFarClipPlane(value); }
// A mask of -1 from script becomes 0xFFFFFFFF, with every layer bit set.
void Camera_set_cullingMask(RtObject* self, int32_t mask) { Self(self).SetCullingMask((uint32_t)mask); }
void Camera_set_renderingPath(RtObject* self, int32_t path) { Self(self).SetRenderingPath(path); }
void Camera_set_transparencySortMode(RtObject* self, int32_t mode) { Self(self).SetTransparencySortMode(mode); }
int32_t Camera_get_depthTextureMode(RtObject* self) { return Self(self).GetDepthTextureMode(); }
void Camera_set_depthTextureMode(RtObject* self, int32_t mode) { Self(self).SetDepthTextureMode(mode); }
void Camera_INTERNAL_get_worldToCameraMatrix(RtObject* self, float* out) { WriteMatrix(out, Self(self).GetWorldToCameraMatrix()); }
// ReadMatrix makes an aligned copy first, so the script's float pointer is never treated as a
// Matrix4x4f.
void Camera_INTERNAL_set_worldToCameraMatrix(RtObject* self, const float* value) { Self(self).SetWorldToCameraMatrix(ReadMatrix(value)); }
void Camera_INTERNAL_get_projectionMatrix(RtObject* self, float* out) { WriteMatrix(out, Self(self).GetProjectionMatrix()); }
void Camera_INTERNAL_set_projectionMatrix(RtObject* self, const float* value) { Self(self).SetProjectionMatrix(ReadMatrix(value)); }
void Camera_INTERNAL_CALL_ScreenToWorldPoint(RtObject* self, const Vector3f* position, Vector3f* out)
{
    // Failure gives the zero vector, as in WorldToScreenPoint.
    if (!Self(self).ScreenToWorldPoint(*position, *out))
        *out = Vector3f(0, 0, 0);
}
void Camera_INTERNAL_CALL_ScreenToViewportPoint(RtObject* self, const Vector3f* position, Vector3f* out)
{
    *out = Self(self).ScreenToViewportPoint(*position);
}
RtObject* Camera_get_current()
{
    // The registry keeps the current camera as an ID and looks it up on each request, so a current
    // camera that no longer resolves reaches the script as null.
    Camera* camera = GetCameraRegistry().GetCurrentCamera();
    return camera != nullptr ? reinterpret_cast<RtObject*>(Scripting::GetOrCreateScriptingObject(camera)) : nullptr;
}
RtObject* Skybox_get_material(RtObject* self)
{
    Material* m = Scripting::ScriptingObjectToNative<Skybox>(self)->GetMaterial();
    return m != nullptr ? reinterpret_cast<RtObject*>(Scripting::GetOrCreateScriptingObject(m)) : nullptr;
}
void Skybox_set_material(RtObject* self, RtObject* material)
{
    // A null, destroyed or wrongly typed material is passed on as null, with no exception raised.
    Scripting::ScriptingObjectToNative<Skybox>(self)->SetMaterial(NativeOf<Material>(material));
}
// As the registry renders a camera: the render prepares its image filters itself, once, so the
// set-up after the shadow maps must not prepare them again.
void Camera_Render(RtObject* self) { Self(self).StandaloneRender(Camera::kRenderFlagSetRenderTarget); }

// Without a camera the draw joins every camera's frame; a camera that is gone draws nothing.
void Graphics_INTERNAL_CALL_DrawMesh(RtObject* mesh, const float* matrix, RtObject* material, int32_t layer, RtObject* camera,
                                     int32_t subMesh, int32_t castShadows, int32_t receiveShadows)
{
    // The mesh is checked before the material, so a call that lacks both reports the mesh. A
    // destroyed mesh or an object of another class raises the same exception as null. Both
    // pointers are used below without another test, so the raise must not return.
    Mesh* m = NativeOf<Mesh>(mesh);
    if (m == nullptr)
        Scripting::RaiseArgumentNullException("mesh");
    Material* mat = NativeOf<Material>(material);
    if (mat == nullptr)
        Scripting::RaiseArgumentNullException("material");
    IntermediateRendererList* list = nullptr;
    if (camera != nullptr)
    {
        // A camera argument that no longer resolves has to stop here: going on with a null list
        // would mean no camera was named, and the mesh would show up in every camera's frame.
        Camera* c = NativeOf<Camera>(camera);
        if (c == nullptr)
            return;
        // This list belongs to the one camera, and CameraRegistry::ClearPerFrameRenderers empties
        // it at the end of the frame, so a script has to issue the draw again for each frame.
        list = &c->GetIntermediateRenderers();
    }
    // The mesh is handed over by pointer but the material by instance ID. The shadow casting flag
    // is reduced to 1 or 0 because that parameter is a mode number, while receiving is a plain
    // boolean.
    MeshIntermediateRenderer::Create(ReadMatrix(matrix), m, mat->GetInstanceID(), layer, Scripting::BoolArg(castShadows) ? 1 : 0,
                                     Scripting::BoolArg(receiveShadows), subMesh, list);
}
} // namespace

// Binds the managed method names to the functions above. It has to run before a script makes one
// of these calls.
void RegisterCameraManagedInternalCalls()
{
    struct Entry
    {
        const char* name;
        // The untyped pointer drops the signature, so the compiler cannot notice a function whose
        // parameters differ from its managed declaration. Change both sides together.
        const void* fn;
    };
    // A function above can be reached from script only through its row here, and the name must
    // match the managed class and method exactly, including the INTERNAL_ prefixes.
    const Entry entries[] = {
        {"ZavelEngine.Camera::get_main", reinterpret_cast<const void*>(&Camera_get_main)},
        {"ZavelEngine.Camera::set_fieldOfView", reinterpret_cast<const void*>(&Camera_set_fieldOfView)},
        {"ZavelEngine.Camera::set_clearFlags", reinterpret_cast<const void*>(&Camera_set_clearFlags)},
        {"ZavelEngine.Camera::INTERNAL_get_backgroundColor", reinterpret_cast<const void*>(&Camera_INTERNAL_get_backgroundColor)},
        {"ZavelEngine.Camera::INTERNAL_set_backgroundColor", reinterpret_cast<const void*>(&Camera_INTERNAL_set_backgroundColor)},
        {"ZavelEngine.Camera::set_targetTexture", reinterpret_cast<const void*>(&Camera_set_targetTexture)},
        {"ZavelEngine.Camera::INTERNAL_CALL_WorldToScreenPoint", reinterpret_cast<const void*>(&Camera_INTERNAL_CALL_WorldToScreenPoint)},
        {"ZavelEngine.Camera::INTERNAL_CALL_CalculateObliqueMatrix", reinterpret_cast<const void*>(&Camera_INTERNAL_CALL_CalculateObliqueMatrix)},
        {"ZavelEngine.Camera::get_pixelWidth", reinterpret_cast<const void*>(&Camera_get_pixelWidth)},
        {"ZavelEngine.Camera::get_pixelHeight", reinterpret_cast<const void*>(&Camera_get_pixelHeight)},
        {"ZavelEngine.Camera::get_aspect", reinterpret_cast<const void*>(&Camera_get_aspect)},
        {"ZavelEngine.Camera::set_aspect", reinterpret_cast<const void*>(&Camera_set_aspect)},
        {"ZavelEngine.Camera::get_orthographic", reinterpret_cast<const void*>(&Camera_get_orthographic)},
        {"ZavelEngine.Camera::set_orthographic", reinterpret_cast<const void*>(&Camera_set_orthographic)},
        {"ZavelEngine.Camera::get_orthographicSize", reinterpret_cast<const void*>(&Camera_get_orthographicSize)},
        {"ZavelEngine.Camera::set_orthographicSize", reinterpret_cast<const void*>(&Camera_set_orthographicSize)},
        {"ZavelEngine.Camera::set_nearClipPlane", reinterpret_cast<const void*>(&Camera_set_nearClipPlane)},
        {"ZavelEngine.Camera::set_farClipPlane", reinterpret_cast<const void*>(&Camera_set_farClipPlane)},
        {"ZavelEngine.Camera::set_cullingMask", reinterpret_cast<const void*>(&Camera_set_cullingMask)},
        {"ZavelEngine.Camera::set_renderingPath", reinterpret_cast<const void*>(&Camera_set_renderingPath)},
        {"ZavelEngine.Camera::set_transparencySortMode", reinterpret_cast<const void*>(&Camera_set_transparencySortMode)},
        {"ZavelEngine.Camera::get_depthTextureMode", reinterpret_cast<const void*>(&Camera_get_depthTextureMode)},
        {"ZavelEngine.Camera::set_depthTextureMode", reinterpret_cast<const void*>(&Camera_set_depthTextureMode)},
        {"ZavelEngine.Camera::INTERNAL_get_worldToCameraMatrix", reinterpret_cast<const void*>(&Camera_INTERNAL_get_worldToCameraMatrix)},
        {"ZavelEngine.Camera::INTERNAL_set_worldToCameraMatrix", reinterpret_cast<const void*>(&Camera_INTERNAL_set_worldToCameraMatrix)},
        {"ZavelEngine.Camera::INTERNAL_get_projectionMatrix", reinterpret_cast<const void*>(&Camera_INTERNAL_get_projectionMatrix)},
        {"ZavelEngine.Camera::INTERNAL_set_projectionMatrix", reinterpret_cast<const void*>(&Camera_INTERNAL_set_projectionMatrix)},
        {"ZavelEngine.Camera::INTERNAL_CALL_ScreenToWorldPoint", reinterpret_cast<const void*>(&Camera_INTERNAL_CALL_ScreenToWorldPoint)},
        {"ZavelEngine.Camera::INTERNAL_CALL_ScreenToViewportPoint", reinterpret_cast<const void*>(&Camera_INTERNAL_CALL_ScreenToViewportPoint)},
        {"ZavelEngine.Camera::get_current", reinterpret_cast<const void*>(&Camera_get_current)},
        {"ZavelEngine.Skybox::get_material", reinterpret_cast<const void*>(&Skybox_get_material)},
        {"ZavelEngine.Skybox::set_material", reinterpret_cast<const void*>(&Skybox_set_material)},
        {"ZavelEngine.Camera::Render", reinterpret_cast<const void*>(&Camera_Render)},
        {"ZavelEngine.Graphics::INTERNAL_CALL_DrawMesh", reinterpret_cast<const void*>(&Graphics_INTERNAL_CALL_DrawMesh)},
    };
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}
