// The managed rendering classes against the engine: every call name resolves; a mesh built from
// code, material colours and a renderer's own copy, texture pixels and the camera's settings go
// through the real engine objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Managed/ZavelEngine/Tests/MathTestSupport.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixDelegate.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRegistry.h"
#include "Runtime/Core/Allocator/BaseAllocator.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Memory/MemoryManagerClass.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/CullingGroup.h"
#include "Runtime/Graphics/ImageFilters.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshRenderingData.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/TempBufferPool.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Loading/ResourceManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Scripting/Bindings/ResourceBindings.h"
#include "TestSupport/GfxDevice/MesaDevice.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

// Declared by hand because no header is included for them. The parameter lists must match the
// definitions, and a mismatch shows up only as an unresolved symbol at link time.
void QueueShadersClassRegistrations();
void QueueMeshesClassRegistrations();
void QueueTexturesClassRegistrations();
void QueueRendererClassRegistrations();
void QueueMeshRenderingClassRegistrations();
void QueueCameraClassRegistrations();
void QueueSkyboxClassRegistrations();

void InstallCameraScriptEvents();

using Vantix::ArrayRef;
using Vantix::Ref;
namespace ZE = ZavelEngine;

namespace RenderDepot
{
// Writes down, in order, the camera messages and events of a frame.
struct FrameWatcher : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(FrameWatcher);
    VANTIX_FIELD(Vantix::StringRef, seen);
    // Appends to what is there, with a space after each note, so two notes read "OnPreCull
    // OnPreRender " and the expected strings in the tests must end with a space too. Tests set
    // seen to the empty string before the first note. Script messages are noted with a capital O
    // and the camera's static events with a small o, which keeps the two sources apart in one
    // string.
    void Note(const char* what) { seen = Vantix::Format("{0}{1} ", seen, Vantix::Str(what)); }
    void OnPreCull() { Note("OnPreCull"); }
    void OnPreRender() { Note("OnPreRender"); }
    void OnPostRender() { Note("OnPostRender"); }
    void OnRenderObject() { Note("OnRenderObject"); }
};
// A script with no render messages: counts its starts.
struct Bystander : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(Bystander);
    // Tests compare this with a value taken before the render, so a start that happened while the
    // script was being added does not disturb them.
    VANTIX_FIELD(int32_t, starts) = 0;
    void Start() { ++starts; }
};
// An image filter: notes what it was handed and copies nothing.
struct Filter : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(Filter);
    VANTIX_FIELD(int32_t, calls) = 0;
    VANTIX_FIELD(Ref<ZavelEngine::RenderTexture>, source);
    VANTIX_FIELD(Ref<ZavelEngine::RenderTexture>, destination);
    void OnRenderImage(Ref<ZavelEngine::RenderTexture> src, Ref<ZavelEngine::RenderTexture> dst)
    {
        ++calls;
        // Both textures are kept so that a test can check, after the render, which one was the
        // camera's target and which was an intermediate image.
        source = src;
        destination = dst;
    }
};
// OnRenderImage marked to run after opaque geometry and to hand on a low-range image.
struct OpaqueFilter : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(OpaqueFilter);
    void OnRenderImage(Ref<ZavelEngine::RenderTexture>, Ref<ZavelEngine::RenderTexture>) {}
};
} // namespace RenderDepot

VANTIX_DEFINE(RenderDepot::OpaqueFilter, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "RenderDepot", "OpaqueFilter", Vantix::kTypePublic)
{
    // The method is registered first because the two attribute calls after it name no method of
    // their own. EnablingAScriptAddsItsImageFilterToTheCamera reads the result back as the
    // afterOpaque and transformsToLDR flags of the filter.
    VANTIX_METHOD(OnRenderImage);
    b.template MethodAttr<ZavelEngine::ImageEffectOpaque>();
    b.template MethodAttr<ZavelEngine::ImageEffectTransformsToLDR>();
}
VANTIX_DEFINE(RenderDepot::FrameWatcher, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "RenderDepot", "FrameWatcher", Vantix::kTypePublic) {}
VANTIX_DEFINE(RenderDepot::Bystander, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "RenderDepot", "Bystander", Vantix::kTypePublic) {}
VANTIX_DEFINE(RenderDepot::Filter, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "RenderDepot", "Filter", Vantix::kTypePublic) {}

namespace
{
// Runs before any test of the binary, so the class registry the first fixture builds holds the
// rendering classes whichever test comes first.
struct RenderingClasses : ::testing::Environment
{
    void SetUp() override
    {
        // The registry's static state is set up before the modules queue their classes in it. A
        // class type that a test below creates through MakeObject or AddComponent needs its module
        // queued here; a test that uses a new module has to add its queue function to this list.
        ClassRegistry::StaticInitialize();
        QueueShadersClassRegistrations();
        QueueMeshesClassRegistrations();
        QueueTexturesClassRegistrations();
        QueueRendererClassRegistrations();
        QueueMeshRenderingClassRegistrations();
        QueueCameraClassRegistrations();
        QueueSkyboxClassRegistrations();
        // Property names, as the player starts them: without them every name is the same id.
        if (!FastPropertyName::RegistryExists())
            FastPropertyName::InitRegistry();
    }
};
// The initializer runs while the program's static objects are constructed, so the environment is
// known to GoogleTest before the tests start; its SetUp runs later, when the tests are run.
// GoogleTest owns the object and deletes it, so nothing here may free it. The pointer exists only
// to give the registration a place to happen.
[[maybe_unused]] ::testing::Environment* const s_RenderingClasses = ::testing::AddGlobalTestEnvironment(new RenderingClasses);

// Full names of native calls in the form Namespace.Class::Method(argument types). An ampersand
// marks an argument passed by reference and a slash a nested type, as in
// MeshSubsetCombineUtility/MeshInstance. The text must match the registered name character for
// character, since EveryCallNameResolves looks up each row as it stands. A call that gains or
// loses an argument therefore needs its row changed as well.
const char* const kRenderingCalls[] = {
    "ZavelEngine.Skybox::get_material()",
    "ZavelEngine.Skybox::set_material(ZavelEngine.Material)",
    "ZavelEngine.Renderer::set_material(ZavelEngine.Material)",
    "ZavelEngine.Renderer::set_materials(ZavelEngine.Material[])",
    "ZavelEngine.Renderer::set_shadowCastingMode(ZavelEngine.Rendering.ShadowCastingMode)",
    "ZavelEngine.Renderer::set_receiveShadows(System.Boolean)",
    "ZavelEngine.Renderer::get_sortingLayerID()",
    "ZavelEngine.Renderer::set_sortingLayerID(System.Int32)",
    "ZavelEngine.Renderer::get_sortingOrder()",
    "ZavelEngine.Renderer::set_sortingOrder(System.Int32)",
    "ZavelEngine.Shader::EnableKeyword(System.String)",
    "ZavelEngine.Shader::DisableKeyword(System.String)",
    "ZavelEngine.Shader::INTERNAL_CALL_SetGlobalColor(System.Int32,ZavelEngine.Color&)",
    "ZavelEngine.Camera::get_current()",
    "ZavelEngine.Camera::get_pixelWidth()",
    "ZavelEngine.Camera::get_pixelHeight()",
    "ZavelEngine.Camera::get_aspect()",
    "ZavelEngine.Camera::set_aspect(System.Single)",
    "ZavelEngine.Camera::get_orthographic()",
    "ZavelEngine.Camera::set_orthographic(System.Boolean)",
    "ZavelEngine.Camera::get_orthographicSize()",
    "ZavelEngine.Camera::set_orthographicSize(System.Single)",
    "ZavelEngine.Camera::set_nearClipPlane(System.Single)",
    "ZavelEngine.Camera::set_farClipPlane(System.Single)",
    "ZavelEngine.Camera::set_cullingMask(System.Int32)",
    "ZavelEngine.Camera::get_depthTextureMode()",
    "ZavelEngine.Camera::set_depthTextureMode(ZavelEngine.DepthTextureMode)",
    "ZavelEngine.Camera::INTERNAL_get_projectionMatrix(ZavelEngine.Matrix4x4&)",
    "ZavelEngine.Camera::INTERNAL_set_projectionMatrix(ZavelEngine.Matrix4x4&)",
    "ZavelEngine.Camera::INTERNAL_get_worldToCameraMatrix(ZavelEngine.Matrix4x4&)",
    "ZavelEngine.Camera::INTERNAL_set_worldToCameraMatrix(ZavelEngine.Matrix4x4&)",
    "ZavelEngine.Camera::INTERNAL_CALL_ScreenToWorldPoint(ZavelEngine.Camera,ZavelEngine.Vector3&,ZavelEngine.Vector3&)",
    "ZavelEngine.Camera::INTERNAL_CALL_ScreenToViewportPoint(ZavelEngine.Camera,ZavelEngine.Vector3&,ZavelEngine.Vector3&)",
    "ZavelEngine.Camera::set_renderingPath(ZavelEngine.RenderingPath)",
    "ZavelEngine.Camera::set_transparencySortMode(ZavelEngine.TransparencySortMode)",
    "ZavelEngine.Camera::INTERNAL_CALL_CalculateObliqueMatrix(ZavelEngine.Camera,ZavelEngine.Vector4&,ZavelEngine.Matrix4x4&)",
    "ZavelEngine.Camera::INTERNAL_CALL_WorldToScreenPoint(ZavelEngine.Camera,ZavelEngine.Vector3&,ZavelEngine.Vector3&)",
    "ZavelEngine.Camera::INTERNAL_get_backgroundColor(ZavelEngine.Color&)",
    "ZavelEngine.Camera::INTERNAL_set_backgroundColor(ZavelEngine.Color&)",
    "ZavelEngine.Camera::Render()",
    "ZavelEngine.Camera::get_fieldOfView()",
    "ZavelEngine.Camera::get_depth()",
    "ZavelEngine.Camera::get_main()",
    "ZavelEngine.Camera::set_clearFlags(ZavelEngine.CameraClearFlags)",
    "ZavelEngine.Camera::set_fieldOfView(System.Single)",
    "ZavelEngine.Camera::set_targetTexture(ZavelEngine.RenderTexture)",
    "ZavelEngine.Material::DisableKeyword(System.String)",
    "ZavelEngine.Material::EnableKeyword(System.String)",
    "ZavelEngine.Material::GetFloat(System.String)",
    "ZavelEngine.Material::GetTag(System.String,System.Boolean,System.String)",
    "ZavelEngine.Material::GetTexture(System.String)",
    "ZavelEngine.Material::HasProperty(System.String)",
    "ZavelEngine.Material::INTERNAL_CALL_GetColor(ZavelEngine.Material,System.String,ZavelEngine.Color&)",
    "ZavelEngine.Material::INTERNAL_CALL_SetColor(ZavelEngine.Material,System.String,ZavelEngine.Color&)",
    "ZavelEngine.Material::Internal_CreateWithMaterial(ZavelEngine.Material,ZavelEngine.Material)",
    "ZavelEngine.Material::Internal_CreateWithShader(ZavelEngine.Material,ZavelEngine.Shader)",
    "ZavelEngine.Material::Lerp(ZavelEngine.Material,ZavelEngine.Material,System.Single)",
    "ZavelEngine.Material::SetFloat(System.String,System.Single)",
    "ZavelEngine.Material::SetTexture(System.String,ZavelEngine.Texture)",
    "ZavelEngine.Material::get_passCount()",
    "ZavelEngine.Material::get_renderQueue()",
    "ZavelEngine.Material::get_shader()",
    "ZavelEngine.Material::set_renderQueue(System.Int32)",
    "ZavelEngine.Material::set_shader(ZavelEngine.Shader)",
    "ZavelEngine.Mesh::Clear(System.Boolean)",
    "ZavelEngine.Mesh::INTERNAL_get_bounds(ZavelEngine.Bounds&)",
    "ZavelEngine.Mesh::INTERNAL_set_bounds(ZavelEngine.Bounds&)",
    "ZavelEngine.Mesh::Internal_Create(ZavelEngine.Mesh)",
    "ZavelEngine.Mesh::MarkDynamic()",
    "ZavelEngine.Mesh::Optimize()",
    "ZavelEngine.Mesh::RecalculateBounds()",
    "ZavelEngine.Mesh::RecalculateNormals()",
    "ZavelEngine.Mesh::get_normals()",
    "ZavelEngine.Mesh::get_subMeshCount()",
    "ZavelEngine.Mesh::get_triangles()",
    "ZavelEngine.Mesh::get_uv()",
    "ZavelEngine.Mesh::get_vertexCount()",
    "ZavelEngine.Mesh::get_vertices()",
    "ZavelEngine.Mesh::set_normals(ZavelEngine.Vector3[])",
    "ZavelEngine.Mesh::set_triangles(System.Int32[])",
    "ZavelEngine.Mesh::set_uv(ZavelEngine.Vector2[])",
    "ZavelEngine.Mesh::set_vertices(ZavelEngine.Vector3[])",
    "ZavelEngine.MeshFilter::get_sharedMesh()",
    "ZavelEngine.MeshFilter::set_sharedMesh(ZavelEngine.Mesh)",
    "ZavelEngine.RenderSettings::INTERNAL_get_ambientLight(ZavelEngine.Color&)",
    "ZavelEngine.RenderSettings::INTERNAL_get_fogColor(ZavelEngine.Color&)",
    "ZavelEngine.RenderSettings::INTERNAL_set_ambientLight(ZavelEngine.Color&)",
    "ZavelEngine.RenderSettings::INTERNAL_set_fogColor(ZavelEngine.Color&)",
    "ZavelEngine.RenderSettings::get_fogEndDistance()",
    "ZavelEngine.RenderSettings::get_fogStartDistance()",
    "ZavelEngine.RenderSettings::set_fogEndDistance(System.Single)",
    "ZavelEngine.RenderSettings::set_fogStartDistance(System.Single)",
    "ZavelEngine.RenderTexture::Internal_CreateRenderTexture(ZavelEngine.RenderTexture)",
    "ZavelEngine.RenderTexture::Internal_GetHeight(ZavelEngine.RenderTexture)",
    "ZavelEngine.RenderTexture::Internal_GetWidth(ZavelEngine.RenderTexture)",
    "ZavelEngine.RenderTexture::Internal_SetHeight(ZavelEngine.RenderTexture,System.Int32)",
    "ZavelEngine.RenderTexture::Internal_SetWidth(ZavelEngine.RenderTexture,System.Int32)",
    "ZavelEngine.RenderTexture::set_depth(System.Int32)",
    "ZavelEngine.RenderTexture::set_format(ZavelEngine.RenderTextureFormat)",
    "ZavelEngine.Material::GetTextureImpl(System.Int32)",
    "ZavelEngine.Material::INTERNAL_CALL_SetMatrixImpl(ZavelEngine.Material,System.Int32,ZavelEngine.Matrix4x4&)",
    "ZavelEngine.Material::get_shaderKeywords()",
    "ZavelEngine.Material::set_shaderKeywords(System.String[])",
    "ZavelEngine.RenderTexture::Internal_SetSRGBReadWrite(ZavelEngine.RenderTexture,System.Boolean)",
    "ZavelEngine.QualitySettings::get_activeColorSpace()",
    "ZavelEngine.Texture2D::GetPixels32(System.Int32)",
    "ZavelEngine.Texture2D::SetAllPixels32(ZavelEngine.Color32[],System.Int32)",
    "ZavelEngine.Renderer::INTERNAL_get_bounds(ZavelEngine.Bounds&)",
    "ZavelEngine.Renderer::get_enabled()",
    "ZavelEngine.Renderer::get_isVisible()",
    "ZavelEngine.Renderer::get_material()",
    "ZavelEngine.Renderer::get_materials()",
    "ZavelEngine.Renderer::get_sharedMaterial()",
    "ZavelEngine.Renderer::get_sharedMaterials()",
    "ZavelEngine.Renderer::set_enabled(System.Boolean)",
    "ZavelEngine.Renderer::set_sharedMaterial(ZavelEngine.Material)",
    "ZavelEngine.Renderer::set_sharedMaterials(ZavelEngine.Material[])",
    "ZavelEngine.Shader::PropertyToID(System.String)",
    "ZavelEngine.Shader::get_globalMaximumLOD()",
    "ZavelEngine.Shader::get_isSupported()",
    "ZavelEngine.Shader::get_maximumLOD()",
    "ZavelEngine.Shader::set_globalMaximumLOD(System.Int32)",
    "ZavelEngine.Shader::set_maximumLOD(System.Int32)",
    "ZavelEngine.Texture2D::Apply(System.Boolean,System.Boolean)",
    "ZavelEngine.Texture2D::GetPixels(System.Int32,System.Int32,System.Int32,System.Int32,System.Int32)",
    "ZavelEngine.Texture2D::INTERNAL_CALL_GetPixel(ZavelEngine.Texture2D,System.Int32,System.Int32,ZavelEngine.Color&)",
    "ZavelEngine.Texture2D::INTERNAL_CALL_GetPixelBilinear(ZavelEngine.Texture2D,System.Single,System.Single,ZavelEngine.Color&)",
    "ZavelEngine.Texture2D::INTERNAL_CALL_SetPixel(ZavelEngine.Texture2D,System.Int32,System.Int32,ZavelEngine.Color&)",
    "ZavelEngine.Texture2D::Internal_Create(ZavelEngine.Texture2D,System.Int32,System.Int32,ZavelEngine.TextureFormat,System.Boolean,System.Boolean,System.IntPtr)",
    "ZavelEngine.Texture2D::LoadImage(System.Byte[],System.Boolean)",
    "ZavelEngine.Texture2D::SetPixels(System.Int32,System.Int32,System.Int32,System.Int32,ZavelEngine.Color[],System.Int32)",
    "ZavelEngine.Texture2D::get_whiteTexture()",
    "ZavelEngine.Texture::Internal_GetHeight(ZavelEngine.Texture)",
    "ZavelEngine.Texture::Internal_GetWidth(ZavelEngine.Texture)",
    "ZavelEngine.CullingGroup::Dispose()",
    "ZavelEngine.CullingGroup::FinalizerFailure()",
    "ZavelEngine.CullingGroup::Init(System.Object)",
    "ZavelEngine.CullingGroup::SetBoundingSphereCount(System.Int32)",
    "ZavelEngine.CullingGroup::SetBoundingSpheres(ZavelEngine.BoundingSphere[])",
    "ZavelEngine.CullingGroup::set_targetCamera(ZavelEngine.Camera)",
    "ZavelEngine.Graphics::Internal_BlitMaterial(ZavelEngine.Texture,ZavelEngine.RenderTexture,ZavelEngine.Material,System.Int32)",
    "ZavelEngine.Graphics::INTERNAL_CALL_DrawMesh(ZavelEngine.Mesh,ZavelEngine.Matrix4x4&,ZavelEngine.Material,System.Int32,ZavelEngine.Camera,System.Int32,System.Boolean,System.Boolean)",
    "ZavelEngine.Mesh::get_canAccess()",
    "ZavelEngine.MeshRenderer::get_additionalVertexStreams()",
    "ZavelEngine.MeshRenderer::set_additionalVertexStreams(ZavelEngine.Mesh)",
    "ZavelEngine.RenderTexture::get_active()",
    "ZavelEngine.RenderTexture::set_active(ZavelEngine.RenderTexture)",
    "ZavelEngine.Renderer::INTERNAL_get_lightmapScaleOffset(ZavelEngine.Vector4&)",
    "ZavelEngine.Renderer::INTERNAL_get_realtimeLightmapScaleOffset(ZavelEngine.Vector4&)",
    "ZavelEngine.Renderer::SetSubsetIndex(System.Int32,System.Int32)",
    "ZavelEngine.Renderer::get_lightmapIndex()",
    "ZavelEngine.Renderer::get_staticBatchIndex()",
    "ZavelEngine.Renderer::set_staticBatchRootTransform(ZavelEngine.Transform)",
    "ZavelEngine.Mesh::ExtractListData(System.Object)",
    "ZavelEngine.Shader::Find(System.String)",
    "ZavelEngine.Shader::get_disableBatching()",
    "ZavelEngine.StaticBatchingUtility::InternalCombineIndices(ZavelEngine.MeshSubsetCombineUtility/SubMeshInstance[],ZavelEngine.Mesh)",
    "ZavelEngine.StaticBatchingUtility::InternalCombineVertices(ZavelEngine.MeshSubsetCombineUtility/MeshInstance[],System.String)",
    "ZavelEngine.Texture2D::INTERNAL_CALL_ReadPixels(ZavelEngine.Texture2D,ZavelEngine.Rect&,System.Int32,System.Int32,System.Boolean)",
    "ZavelEngine.SortingLayer::GetLayerValueFromID(System.Int32)",
    "ZavelEngine.GL::get_invertCulling()",
    "ZavelEngine.GL::set_invertCulling(System.Boolean)",
    "ZavelEngine.Gizmos::INTERNAL_CALL_DrawCube(ZavelEngine.Vector3&,ZavelEngine.Vector3&)",
    "ZavelEngine.Gizmos::INTERNAL_CALL_DrawLine(ZavelEngine.Vector3&,ZavelEngine.Vector3&)",
    "ZavelEngine.Gizmos::INTERNAL_CALL_DrawSphere(ZavelEngine.Vector3&,System.Single)",
    "ZavelEngine.Gizmos::INTERNAL_CALL_DrawWireCube(ZavelEngine.Vector3&,ZavelEngine.Vector3&)",
    "ZavelEngine.Gizmos::INTERNAL_set_color(ZavelEngine.Color&)",
};

template<class T> ArrayRef<T> ArrayOf(std::initializer_list<T> values)
{
    // The array gets exactly the length of the list and is filled in list order, so an index in a
    // test is the position in the braces: ArrayOf<int32_t>({0, 1, 9}) has length 3 and 9 at index
    // 2. An empty list gives an array of length 0, which the calls under test treat differently
    // from a null array.
    ArrayRef<T> a = System::Array<T>::New(int32_t(values.size()));
    int32_t i = 0;
    for (const T& v : values)
        (*a)[i++] = v;
    return a;
}
} // namespace

// Textures and cameras reach the graphics device: a recording one stands in.
class RenderingApi : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes up first and the device is installed last, so the device is in
        // place by the time a test body creates a texture, mesh or camera.
        CoreApiFixture::SetUp();
        SetGfxDevice(&Device());
    }
    void TearDown() override
    {
        // The base clean-up runs while the recording device is still installed, because objects
        // destroyed there can hand buffers and textures back to it. Clearing the device first
        // would leave those releases without a device.
        CoreApiFixture::TearDown();
        SetGfxDevice(nullptr);
    }
    // Lives as long as the process: objects the collector frees later may still release on it.
    static RecordingGfxDevice& Device()
    {
        // One device serves all tests of this fixture, so its recorded draws and states carry over
        // from one test to the next. A test has to compare with a value it took itself, and put
        // back a state it changed, instead of assuming a fresh device.
        static RecordingGfxDevice* device = new RecordingGfxDevice();
        return *device;
    }
};

TEST_F(RenderingApi, EveryCallNameResolves)
{
    // A missing name makes the lookup return null. EXPECT rather than ASSERT keeps the loop going,
    // so one run lists all the names that do not resolve.
    for (const char* name : kRenderingCalls)
        EXPECT_NE(nullptr, rt_lookup_internal_call(name)) << name;
}

// Script fields of this type serialize as a plain value: the layer's id and nothing else.
TEST_F(RenderingApi, SortingLayerIsAValueHoldingItsId)
{
    Vantix::RtClass* klass = Vantix::ClassOf<ZE::SortingLayer>();
    EXPECT_TRUE(rt_class_is_valuetype(klass));
    EXPECT_EQ(rt_class_value_size(klass), 4);
    // A null iterator starts the walk over the fields, and each call moves it on until the fields
    // run out. The first call must find the id and the second must find nothing, which together
    // with the size of 4 bytes shows a single 32-bit field.
    void* iter = nullptr;
    Vantix::RtField* id = rt_class_get_fields(klass, &iter);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(rt_class_get_fields(klass, &iter), nullptr);
}

// Follows one state from the managed setter to the device and back through the managed getter, so
// a setter that only remembered the value on the managed side would fail. The gizmo half checks an
// absence: the calls must be accepted and leave the device's list of draws as long as it was.
TEST_F(RenderingApi, InvertCullingReachesTheDeviceAndGizmosDrawNothing)
{
    EXPECT_FALSE(ZE::GL::get_invertCulling());
    ZE::GL::set_invertCulling(true);
    EXPECT_TRUE(Device().GetUserBackfaceMode());
    EXPECT_TRUE(ZE::GL::get_invertCulling());
    // Besides checking the way back, this restores the shared device; a later test would otherwise
    // start with culling inverted.
    ZE::GL::set_invertCulling(false);
    EXPECT_FALSE(Device().GetUserBackfaceMode());

    // Earlier tests may have recorded draws on the same device, so the count is taken here and
    // compared afterwards instead of being expected to be zero.
    const size_t draws = Device().draws.size();
    ZE::Gizmos::set_color(ZE::Color(1, 0, 0, 1));
    ZE::Gizmos::DrawLine(ZE::Vector3(0, 0, 0), ZE::Vector3(1, 1, 1));
    ZE::Gizmos::DrawSphere(ZE::Vector3(0, 0, 0), 2);
    ZE::Gizmos::DrawWireCube(ZE::Vector3(0, 0, 0), ZE::Vector3(1, 1, 1));
    ZE::Gizmos::DrawCube(ZE::Vector3(0, 0, 0), ZE::Vector3(1, 1, 1));
    EXPECT_EQ(Device().draws.size(), draws);
}

// Builds a mesh the way a script does and reads it back through the managed getters. Vertices go
// in before triangles because indices are checked against the vertex count, as the refused
// triangle at the end shows. Normals and bounds are derived data and are computed only when asked
// for, after both arrays are in place.
TEST_F(RenderingApi, MeshBuiltFromCodeGetsNormalsAndBounds)
{
    Ref<ZE::Mesh> mesh = ZE::Mesh::Create();
    // A unit quad in the xy plane, wound so that it faces -z.
    mesh->set_vertices(ArrayOf<ZE::Vector3>({ZE::Vector3(0, 0, 0), ZE::Vector3(0, 1, 0), ZE::Vector3(1, 0, 0), ZE::Vector3(1, 1, 0)}));
    // Two triangles share the edge between vertices 1 and 2. For the first, the edges from vertex
    // 0 are (0, 1, 0) and (1, 0, 0), whose cross product is (0, 0, -1); the second gives the same
    // direction, so the shared vertices average to an unchanged normal.
    mesh->set_triangles(ArrayOf<int32_t>({0, 1, 2, 2, 1, 3}));
    mesh->RecalculateNormals();
    mesh->RecalculateBounds();
    mesh->Optimize(); // keeps every vertex, index and normal where it was

    EXPECT_EQ(4, mesh->get_vertexCount());
    ArrayRef<ZE::Vector3> vertices = mesh->get_vertices();
    ASSERT_EQ(4, vertices->Length());
    EXPECT_EQ(1.0f, (*vertices)[3].x);
    EXPECT_EQ(1.0f, (*vertices)[3].y);
    ArrayRef<int32_t> triangles = mesh->get_triangles();
    ASSERT_EQ(6, triangles->Length());
    // The last index is still the 3 written at position 5, so the triangle list came back in the
    // order it went in and Optimize did not reorder it.
    EXPECT_EQ(3, (*triangles)[5]);
    ArrayRef<ZE::Vector3> normals = mesh->get_normals();
    ASSERT_EQ(4, normals->Length());
    for (int32_t i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(0.0f, (*normals)[i].x, 1e-5f) << i;
        // Only the length along z is checked here; the line below then requires all four normals
        // to point to the same side.
        EXPECT_NEAR(1.0f, std::fabs((*normals)[i].z), 1e-5f) << i;
        EXPECT_EQ((*normals)[0].z, (*normals)[i].z) << i; // one face: one direction
    }
    // Bounds are stored as centre and half size. The corners run from 0 to 1 in x and y, which
    // gives centre 0.5 and extent 0.5, and the quad is flat, so its z extent is 0.
    const ZE::Bounds bounds = mesh->get_bounds();
    EXPECT_FLOAT_EQ(0.5f, bounds.m_Center.x);
    EXPECT_FLOAT_EQ(0.5f, bounds.m_Center.y);
    EXPECT_FLOAT_EQ(0.5f, bounds.m_Extents.x);
    EXPECT_FLOAT_EQ(0.0f, bounds.m_Extents.z);

    // A triangle naming a vertex the mesh lacks is refused and the old ones stay.
    mesh->set_triangles(ArrayOf<int32_t>({0, 1, 9}));
    // The mesh has vertices 0 to 3, so index 9 is out of range. The call does not raise; the sign
    // of the refusal is that the six old indices are still there instead of three new ones.
    EXPECT_EQ(6, mesh->get_triangles()->Length());
}

// Walks one renderer through the difference between the shared material and its own. Reading the
// own material makes a copy on first use and puts it into the slot, so the order of the reads
// matters: after get_material the shared getter no longer returns the material that was assigned.
TEST_F(RenderingApi, RendererMaterialIsItsOwnCopyOfTheShared)
{
    Zavel::GameObject* go = MakeGameObject("Cab");
    Ref<ZE::GameObject> managed = Wrapper<ZE::GameObject>(go);
    Ref<ZE::MeshRenderer> renderer = managed->AddComponent<ZE::MeshRenderer>();
    ASSERT_TRUE(renderer != nullptr);
    // A new renderer has no material, so the shared getter has to cope with an absent slot and
    // return null.
    EXPECT_TRUE(renderer->get_sharedMaterial() == nullptr);

    Ref<ZE::Material> shared = PlainMaterial();
    shared->set_color(ZE::Color(1, 0, 0, 1));
    EXPECT_EQ(1.0f, shared->get_color().r);
    renderer->set_sharedMaterial(shared);
    EXPECT_TRUE(renderer->get_sharedMaterial() == shared);

    // Writing through the renderer's own material leaves the shared one as it was.
    Ref<ZE::Material> own = renderer->get_material();
    ASSERT_TRUE(own != nullptr);
    // The copy starts out with the shared red; painting it blue below must then change only one of
    // the two, which the red check on the shared material confirms.
    EXPECT_FALSE(own == shared);
    own->set_color(ZE::Color(0, 0, 1, 1));
    EXPECT_EQ(1.0f, shared->get_color().r);
    EXPECT_EQ(1.0f, own->get_color().b);
    EXPECT_TRUE(renderer->get_material() == own); // made once
    // The copy has taken the place of the original in the slot, so from here on both getters
    // return the same object. Code that wants to go on editing the original has to keep its own
    // reference, as this test does with shared.
    EXPECT_TRUE(renderer->get_sharedMaterial() == own);

    // A tag the shader lacks reads as the empty string, never null.
    Vantix::StringRef tag = shared->GetTagWithDefault(System::String::New("NoSuchTag"), true);
    ASSERT_TRUE(tag != nullptr);
    EXPECT_EQ(0, tag->length);

    // The sorting order is kept in 16 bits and wraps.
    struct OrderCase
    {
        int32_t set;
        int32_t read;
    };
    // Values from -32768 to 32767 come back unchanged. 40000 is past that range and reads as 40000
    // - 65536 = -25536; 65541 keeps only its low 16 bits, which are 5.
    for (const OrderCase& c : {OrderCase{7, 7}, OrderCase{-3, -3}, OrderCase{40000, -25536}, OrderCase{65536 + 5, 5}})
    {
        renderer->set_sortingOrder(c.set);
        EXPECT_EQ(c.read, renderer->get_sortingOrder()) << c.set;
    }

    renderer->set_enabled(false);
    EXPECT_FALSE(renderer->get_enabled());
    // The whole list agrees with the single getter: one slot, holding the renderer's own copy made
    // above.
    ArrayRef<Ref<ZE::Material>> all = renderer->get_sharedMaterials();
    ASSERT_EQ(1, all->Length());
    EXPECT_TRUE((*all)[0] == own);
    // Setting the owned material slot stores that material itself.
    renderer->set_material(shared);
    EXPECT_TRUE(renderer->get_sharedMaterial() == shared);
}

// Material slots from scripts: one material goes to the first slot (made when there is none) and
// leaves the others; a list replaces every slot, and a destroyed material leaves its slot empty.
TEST_F(RenderingApi, MaterialSlotsSetFromScripts)
{
    Zavel::GameObject* go = MakeGameObject("Cab");
    Ref<ZE::GameObject> managed = Wrapper<ZE::GameObject>(go);
    Ref<ZE::MeshRenderer> renderer = managed->AddComponent<ZE::MeshRenderer>();
    ASSERT_TRUE(renderer != nullptr);
    EXPECT_EQ(-1, renderer->get_lightmapIndex()); // not lightmapped
    // Raised turns the exception into text made of the class name, a colon and the message, so
    // this one comparison pins both. The call is made before any material is set, on a renderer
    // that is otherwise valid.
    EXPECT_EQ(Raised([&] { renderer->set_sharedMaterials(ArrayRef<Ref<ZE::Material>>()); }),
              "NullReferenceException: material array is null");

    Ref<ZE::Material> a = PlainMaterial(), b = PlainMaterial(), c = PlainMaterial(), gone = PlainMaterial();
    // The managed reference stays non-null after this; only the engine object behind it is gone.
    // The setter below must notice that and store an empty slot instead of the id of a dead
    // object.
    ZE::Object::DestroyImmediate(gone);
    renderer->set_sharedMaterials(ArrayOf<Ref<ZE::Material>>({a, gone, b}));
    ArrayRef<Ref<ZE::Material>> slots = renderer->get_sharedMaterials();
    // The list keeps its length of three although the middle material is gone. Closing the gap
    // would move b to slot 1 and so hand it to another sub-mesh.
    ASSERT_EQ(3, slots->Length());
    EXPECT_TRUE((*slots)[0] == a);
    EXPECT_TRUE((*slots)[1] == nullptr);
    EXPECT_TRUE((*slots)[2] == b);

    // Only slot 0 changes. The array read before is a snapshot, so the slots are fetched again to
    // see the new state.
    renderer->set_sharedMaterial(c);
    slots = renderer->get_sharedMaterials();
    ASSERT_EQ(3, slots->Length());
    EXPECT_TRUE((*slots)[0] == c);
    EXPECT_TRUE((*slots)[1] == nullptr);
    EXPECT_TRUE((*slots)[2] == b);
}

// Property names are remembered by the string that carried them, checked against its text: a
// string's memory that holds another name after a collection must not reach the old property.
// Level 3 of a 16 x 16 texture in a 4 x 4 block format is 2 x 2 pixels but decodes as one whole
// block: the script gets the block's 16 pixels, not a buffer the decoder refuses.
TEST_F(RenderingApi, Pixels32OfACompressedTextureCoverWholeBlocks)
{
    Texture2D* native = static_cast<Texture2D*>(MakeObject(Texture2D::kClassID));
    ASSERT_TRUE(native->InitTexture(16, 16, 34)); // a 4 x 4 block format, with mip maps
    // Level 3 exists only with at least four levels. The sizes run 16, 8, 4, 2, 1, so a full chain
    // has five, and the check stops the test before it asks for a level that is not there.
    ASSERT_GT(native->GetMipCount(), 3);
    native->SetIsReadable(true);
    // The binding is called directly through its function pointer, without the managed Texture2D
    // class in between. The name is given without an argument list here, unlike in the table
    // above. The const_cast is needed because reinterpret_cast may not drop const, and the
    // signature has to match the binding exactly, since the compiler cannot check it.
    auto getPixels32 = reinterpret_cast<RtArray* (*)(RtObject*, int32_t)>(
        const_cast<void*>(rt_lookup_internal_call("ZavelEngine.Texture2D::GetPixels32")));
    ASSERT_NE(getPixels32, nullptr);
    RtArray* level3 = getPixels32(WrapperOf(native), 3);
    ASSERT_NE(level3, nullptr);
    EXPECT_EQ(16u, Scripting::GetArrayLengthNoCheck(reinterpret_cast<ScriptingArrayPtr>(level3)));
    // At level 0 the size is already a multiple of the block size, so whole blocks and pixels
    // agree: 16 x 16 = 256.
    RtArray* level0 = getPixels32(WrapperOf(native), 0);
    ASSERT_NE(level0, nullptr);
    EXPECT_EQ(256u, Scripting::GetArrayLengthNoCheck(reinterpret_cast<ScriptingArrayPtr>(level0)));
}

// Checks a memory of name to property id that is keyed by the string's address. Changing the text
// of a living string imitates what a garbage collection does when it puts a new string at an old
// address, without having to force one.
TEST_F(RenderingApi, PropertyNamesReachTheirOwnPropertyWhenAStringsMemoryIsReused)
{
    Shader* native = static_cast<Shader*>(MakeObject(Shader::kClassID));
    native->SetScript(Shaders::GetBuiltinShaderText("Standard"), false); // declares _Color and _MainTex
    Ref<ZE::Material> material = ZE::Material::Create(Wrapper<ZE::Shader>(native));
    Vantix::StringRef name = Vantix::Str("_Colox");
    // This first query is more than a check: it makes the engine remember the string's address
    // together with the id of "_Colox". Without it the second query would be a first sight of the
    // string and prove nothing.
    EXPECT_FALSE(material->HasProperty(name));
    // The same memory now reads "_Color", as a new string put where a collected one was.
    reinterpret_cast<char16_t*>(rt_string_chars(reinterpret_cast<RtString*>(name.Get())))[5] = u'r';
    EXPECT_TRUE(material->HasProperty(name));
    material->SetColor(name, ZE::Color(0, 0, 1, 1));
    // The write has to arrive at the real _Color as well, which is read here through the
    // material's own colour getter and not through the altered name.
    EXPECT_EQ(1.0f, material->get_color().b);

    // More names than are remembered: each still reaches its own property.
    for (int round = 0; round < 3; ++round)
        for (int32_t i = 0; i < 20; ++i)
        {
            // In each round i = 0, 5, 10 and 15 are declared: 0 and 10 use _Color, 5 and 15 use
            // _MainTex. The other sixteen are different _Tint names that the shader lacks. The
            // later rounds ask for names that may have been pushed out meanwhile, each time with a
            // newly made string.
            const bool declared = i % 5 == 0;
            Vantix::StringRef n = declared ? Vantix::Str(i % 10 == 0 ? "_Color" : "_MainTex") : Vantix::Format("_Tint{0}", i);
            EXPECT_EQ(declared, material->HasProperty(n)) << i;
        }
}

// Resources.Load and LoadAll hand their objects back only after the installed wait has run (the
// shader module installs the one that lets procedural generation finish), and after the lookup.
TEST_F(RenderingApi, ResourceLoadsRunTheInstalledWaitAfterFindingTheirObjects)
{
    ResourceManager* resources = static_cast<ResourceManager*>(MakeObject(ResourceManager::kClassID));
    // Resource loads find the manager through this slot, so it must be set before the first Load
    // and emptied before the test ends.
    GetManagerRegistry().Set(kResourceManagerSlot, resources);
    Shader* native = static_cast<Shader*>(MakeObject(Shader::kClassID));
    native->SetScript("Shader \"Res/Plain\" { SubShader { Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } } }", false);
    // The path is registered in lower case, while the first Load below asks for "Shaders/Plain";
    // the lookup therefore has to ignore case.
    resources->AddResource("shaders/plain", PPtr<Object>(native));

    // The wait is installed as a plain function pointer, and a lambda converts to one only if it
    // captures nothing, so its results go through static variables. They are given their starting
    // values below on every run, because statics keep what an earlier run of the test in the same
    // process left in them.
    static int waits;
    static bool wrapped;
    static InstanceID id;
    waits = 0;
    wrapped = false;
    id = native->GetInstanceID();
    // The present wait is saved so that it can be put back at the end. It is process-wide, and
    // leaving the lambda installed would have later tests run it.
    void (*before)() = GetResourceLoadWait();
    SetResourceLoadWait([] {
        ++waits;
        // Recorded at the moment the wait runs: the shader must be alive and already have its
        // managed object. Looking at this after Load has returned would not show the order of the
        // two steps.
        wrapped = Object::FindLiveObjectLocked(id) != nullptr && Object::FindLiveObjectLocked(id)->GetCachedScriptingObject() != nullptr;
    });
    EXPECT_EQ(ZE::Resources::Load<ZE::Shader>(Vantix::Str("Shaders/Plain")).Get(), Wrapper<ZE::Shader>(native).Get());
    EXPECT_EQ(1, waits);
    EXPECT_TRUE(wrapped) << "the wait runs once the object is found";
    // A load that finds nothing still runs the wait, which makes the count 2 here. The wait
    // belongs to the call and does not depend on success.
    EXPECT_EQ(ZE::Resources::Load<ZE::Shader>(Vantix::Str("shaders/none")).Get(), nullptr);
    EXPECT_EQ(2, waits);
    // The path is a folder this time, and the one resource below it is found. The count goes up by
    // one for the call as a whole.
    ArrayRef<Ref<ZE::Shader>> all = ZE::Resources::LoadAll<ZE::Shader>(Vantix::Str("shaders"));
    ASSERT_EQ(1, all->Length());
    EXPECT_EQ(3, waits);
    SetResourceLoadWait(before);
    // The slot would otherwise keep pointing at a manager that belongs to this test and is not
    // meant to outlive it.
    GetManagerRegistry().Set(kResourceManagerSlot, nullptr);
}

// Writes pixels through several managed routes and reads them back, then compares plain,
// compressed and render textures through the same base class members. The sizes are small and
// unequal, so a mix-up of width and height changes a result.
TEST_F(RenderingApi, TexturePixelsRoundTrip)
{
    Ref<ZE::Texture2D> texture = ZE::Texture2D::Create(4, 2);
    EXPECT_EQ(4, texture->get_width());
    EXPECT_EQ(2, texture->get_height());
    texture->SetPixel(3, 1, ZE::Color(1, 0.5f, 0, 1));
    texture->Apply();
    const ZE::Color c = texture->GetPixel(3, 1);
    EXPECT_NEAR(1.0f, c.r, 1.0f / 255);
    // Channels have 8 bits, and 0.5 * 255 = 127.5 falls between two steps. Either neighbour is
    // within half a step, about 0.002, so a tolerance of one step, 1 / 255, accepts both.
    EXPECT_NEAR(0.5f, c.g, 1.0f / 255);
    EXPECT_NEAR(0.0f, c.b, 1.0f / 255);
    ArrayRef<ZE::Color> pixels = texture->GetPixels();
    ASSERT_EQ(8, pixels->Length());
    // Pixels are laid out row by row from row 0, so x = 3, y = 1 in a texture of width 4 is at
    // index 1 * 4 + 3 = 7, the last of the eight.
    EXPECT_NEAR(0.5f, (*pixels)[7].g, 1.0f / 255);

    // Width and height only: the 32-bit ARGB format with mipmaps.
    auto* native = static_cast<::Texture2D*>(texture->GetCachedPtr());
    EXPECT_EQ(5, native->GetTextureFormat());
    EXPECT_GT(native->GetMipCount(), 1);
    // A plain texture refuses a new size and keeps its own.
    Ref<ZE::Texture> plain = texture;
    EXPECT_THROW(plain->set_width(8), Vantix::ManagedException);
    EXPECT_THROW(plain->set_height(8), Vantix::ManagedException);
    EXPECT_EQ(4, texture->get_width());

    ArrayRef<ZE::Color32> bytes = texture->GetPixels32();
    ASSERT_EQ(8, bytes->Length());
    (*bytes)[0] = ZE::Color32(10, 20, 30, 40);
    texture->SetPixels32(bytes);
    // Read into a fresh array, so the value comes from the texture and not from the array just
    // changed. Bytes need no tolerance: 30 goes in and 30 comes out.
    EXPECT_EQ(30, (*texture->GetPixels32())[0].b);
    // A block-compressed level decodes in whole 4 x 4 blocks: level 3 of 16 x 16 is 2 x 2, read as 4 x 4.
    Ref<ZE::Texture2D> blocks = ZE::Texture2D::Create(16, 16, static_cast<ZE::TextureFormat>(10), true);
    EXPECT_EQ(16, blocks->GetPixels32(3)->Length());

    Ref<ZE::RenderTexture> target = ZE::RenderTexture::Create(64, 32, 16);
    EXPECT_EQ(64, target->get_width());
    EXPECT_EQ(32, target->get_height());
    Ref<ZE::Texture> asTexture = target;
    EXPECT_EQ(32, asTexture->get_height()); // through the base class's slot
    asTexture->set_width(48); // a render texture takes a new size through the same slot
    // The change was made through the base reference and is read through the derived one, which
    // shows that both look at one and the same engine object.
    EXPECT_EQ(48, target->get_width());
    // Read and written as sRGB exactly when the active colour space is linear.
    auto* nativeTarget = static_cast<::RenderTexture*>(target->GetCachedPtr());
    EXPECT_EQ(nativeTarget->GetSRGB(), ZE::QualitySettings::get_activeColorSpace() == 1);
}

// The whole-level pixel accessors size the level from the low five bits of the level count,
// never less than one pixel: level 32 wraps to the full texture.
TEST_F(RenderingApi, WholeLevelPixelsUseTheLevelCountsLowFiveBits)
{
    Ref<ZE::Texture2D> texture = ZE::Texture2D::Create(256, 64);
    const struct
    {
        int32_t level;
        int32_t pixels;
    } cases[] = {{0, 256 * 64}, {3, 32 * 8}, {7, 2 * 1}, {32, 256 * 64}};
    for (const auto& c : cases)
    {
        ArrayRef<ZE::Color> pixels = texture->GetPixels(c.level);
        ASSERT_TRUE(pixels.Get() != nullptr) << c.level;
        EXPECT_EQ(c.pixels, pixels->Length()) << c.level;
    }
}

// Sets each camera property to a value different from its neighbours and reads it back, so two
// properties wired to one field would show. Later steps depend on earlier ones: the projection
// check uses the size and aspect set before it, and the pixel size check uses the target texture.
TEST_F(RenderingApi, CameraSettingsAndMainCamera)
{
    Zavel::GameObject* go = MakeGameObject("Eye");
    Ref<ZE::Camera> camera = Wrapper<ZE::GameObject>(go)->AddComponent<ZE::Camera>();
    ASSERT_TRUE(camera != nullptr);
    EXPECT_TRUE(ZE::Camera::get_main() == nullptr); // untagged
    go->SetTag(5); // the built-in "MainCamera" tag
    EXPECT_TRUE(ZE::Camera::get_main() == camera);
    // The tag alone is not enough: a disabled camera is not offered as the main one, and enabling
    // it brings it back without tagging it again.
    camera->set_enabled(false);
    EXPECT_TRUE(ZE::Camera::get_main() == nullptr);
    camera->set_enabled(true);

    camera->set_fieldOfView(40);
    EXPECT_FLOAT_EQ(40, camera->get_fieldOfView());
    camera->set_backgroundColor(ZE::Color(0.25f, 0.5f, 0.75f, 1));
    EXPECT_FLOAT_EQ(0.75f, camera->get_backgroundColor().b);
    camera->set_clearFlags(ZE::CameraClearFlags::SolidColor);
    EXPECT_EQ(ZE::CameraClearFlags::SolidColor, camera->get_clearFlags());

    camera->set_orthographic(true);
    camera->set_orthographicSize(3);
    camera->set_aspect(2);
    camera->set_nearClipPlane(0.5f);
    camera->set_farClipPlane(50);
    camera->set_cullingMask(0x12);
    camera->set_depthTextureMode(1);
    EXPECT_TRUE(camera->get_orthographic());
    EXPECT_FLOAT_EQ(3, camera->get_orthographicSize());
    EXPECT_FLOAT_EQ(2, camera->get_aspect());
    EXPECT_FLOAT_EQ(0.5f, camera->get_nearClipPlane());
    EXPECT_FLOAT_EQ(50, camera->get_farClipPlane());
    EXPECT_EQ(0x12, camera->get_cullingMask());
    EXPECT_EQ(1, camera->get_depthTextureMode());
    // Depth is written on the engine's camera and read through the managed getter, so this checks
    // that the getter reads the engine's value.
    static_cast<::Camera*>(camera->GetCachedPtr())->SetDepth(-2);
    EXPECT_FLOAT_EQ(-2, camera->get_depth());
    // The orthographic projection follows the size and aspect: x scale 1 / (size * aspect).
    EXPECT_NEAR(1.0f / 6.0f, camera->get_projectionMatrix().GetItemRowColumn(0, 0), 1e-5f);
    ZE::Matrix4x4 custom = ZE::Matrix4x4::GetIdentity();
    // Item 0 is row 0, column 0 whichever way the matrix is stored. The value 0.25 differs from
    // both the identity's 1 and the 1 / 6 computed before, so the check below can succeed only if
    // the custom matrix is in use.
    custom.SetItem(0, 0.25f);
    camera->set_projectionMatrix(custom);
    // The custom matrix takes precedence over the one computed from size and aspect, which are
    // still set to 3 and 2.
    EXPECT_FLOAT_EQ(0.25f, camera->get_projectionMatrix().GetItemRowColumn(0, 0));
    EXPECT_TRUE(ZE::Camera::get_current() == nullptr || ZE::Camera::get_current() != camera); // not rendering

    Ref<ZE::Skybox> sky = Wrapper<ZE::GameObject>(go)->AddComponent<ZE::Skybox>();
    ASSERT_TRUE(sky != nullptr);
    Ref<ZE::Material> skyMaterial = PlainMaterial();
    sky->set_material(skyMaterial);
    EXPECT_TRUE(sky->get_material() == skyMaterial);
    // Null is a valid value here and empties the material; it does not raise, unlike the null
    // array given to the renderer's material list.
    sky->set_material(nullptr);
    EXPECT_TRUE(sky->get_material() == nullptr);

    Ref<ZE::RenderTexture> target = ZE::RenderTexture::Create(32, 32, 16);
    camera->set_targetTexture(target);
    EXPECT_EQ(32, camera->get_pixelWidth()); // the whole target at the full viewport
    EXPECT_EQ(32, camera->get_pixelHeight());
    // The screen point is divided by the pixel size of the target: 8 / 32 = 0.25 and 16 / 32 =
    // 0.5. This works out only while the 32 x 32 texture is the camera's target, so it comes
    // before the target is cleared.
    const ZE::Vector3 viewport = camera->ScreenToViewportPoint(ZE::Vector3(8, 16, 1));
    EXPECT_FLOAT_EQ(0.25f, viewport.x);
    EXPECT_FLOAT_EQ(0.5f, viewport.y);
    EXPECT_TRUE(camera->get_targetTexture() == target);
    camera->set_targetTexture(nullptr);
    EXPECT_TRUE(camera->get_targetTexture() == nullptr);
}

// The camera list for scripts: an array long enough is filled from its start and the rest is
// emptied; a null array or one too short raises and is left as it was.
TEST_F(RenderingApi, AllCamerasFillTheCallersArray)
{
    Ref<ZE::Camera> a = Wrapper<ZE::GameObject>(MakeGameObject("A"))->AddComponent<ZE::Camera>();
    Ref<ZE::Camera> b = Wrapper<ZE::GameObject>(MakeGameObject("B"))->AddComponent<ZE::Camera>();
    ASSERT_TRUE(a != nullptr && b != nullptr);
    // The count is read from the engine and only required to be at least 2, so the test does not
    // depend on being alone with its two cameras. The array sizes below all derive from it.
    const int32_t count = ZE::Camera::get_allCamerasCount();
    ASSERT_GE(count, 2);

    // One element longer than needed, and that last element is filled with a camera beforehand.
    // Only then does finding null there after the call prove that the rest was emptied; a new
    // array would be null anyway.
    ArrayRef<Ref<ZE::Camera>> longer = System::Array<Ref<ZE::Camera>>::New(count + 1);
    (*longer)[count] = a;
    EXPECT_EQ(count, ZE::Camera::GetAllCameras(longer));
    // Counts matches for a and b together because the order of the list is not assumed. Each
    // camera has to appear once for the sum to be 2.
    int found = 0;
    for (int32_t i = 0; i < count; ++i)
        found += ((*longer)[i] == a || (*longer)[i] == b) ? 1 : 0;
    EXPECT_EQ(2, found);
    EXPECT_TRUE((*longer)[count] == nullptr);

    ArrayRef<Ref<ZE::Camera>> exact = System::Array<Ref<ZE::Camera>>::New(count);
    EXPECT_EQ(count, ZE::Camera::GetAllCameras(exact));
    for (int32_t i = 0; i < count; ++i)
        EXPECT_TRUE((*exact)[i] == (*longer)[i]) << i;

    // One element short is the closest failing length. The elements are then checked to be null
    // still, so the size is tested before the first element is written.
    ArrayRef<Ref<ZE::Camera>> shorter = System::Array<Ref<ZE::Camera>>::New(count - 1);
    EXPECT_EQ(RaisedClass([&] { ZE::Camera::GetAllCameras(shorter); }), "ArgumentException");
    for (int32_t i = 0; i < count - 1; ++i)
        EXPECT_TRUE((*shorter)[i] == nullptr) << i;
    // The text "(null)" after the class name stands for an exception that carries no message.
    EXPECT_EQ(Raised([&] { ZE::Camera::GetAllCameras(ArrayRef<Ref<ZE::Camera>>()); }), "NullReferenceException: (null)");
}

// The oblique projection moves the near plane onto the clip plane: a camera-space point on the
// plane lands on the near side of the clip cube, and the x, y and w rows stay the camera's.
TEST_F(RenderingApi, ObliqueMatrixPutsTheNearPlaneOnTheClipPlane)
{
    Zavel::GameObject* go = MakeGameObject("Mirror eye");
    Ref<ZE::Camera> camera = Wrapper<ZE::GameObject>(go)->AddComponent<ZE::Camera>();
    ASSERT_TRUE(camera != nullptr);
    const Matrix4x4f& projection = static_cast<::Camera*>(camera->GetCachedPtr())->GetProjectionMatrix();
    struct Case
    {
        ZE::Vector4 plane;
        ZE::Vector4 pointOnPlane;
    };
    // Each point satisfies plane.x * x + plane.y * y + plane.z * z + plane.w = 0. In the second
    // case 0.3 * 1 + 1.7 - 2 = 0, and in the third -0.5 * -1 + 2.5 - 3 = 0. A new case must keep
    // to this or the near plane check loses its meaning.
    const Case cases[] = {
        {ZE::Vector4(0, 0, -1, -2), ZE::Vector4(0.1f, 0.2f, -2, 1)},       // x and y signs 0
        {ZE::Vector4(0.3f, 0, -1, -2), ZE::Vector4(1, 0.5f, -1.7f, 1)},    // tilted about y
        {ZE::Vector4(0, -0.5f, -1, -3), ZE::Vector4(0.2f, -1, -2.5f, 1)},  // tilted about x, other sign
    };
    for (const Case& c : cases)
    {
        const ZE::Matrix4x4 oblique = camera->CalculateObliqueMatrix(c.plane);
        const ZE::Vector4 clip = oblique * c.pointOnPlane;
        // After division by w the near side of the clip cube is z = -1, as in OpenGL. Any point of
        // the clip plane has to land there, also one away from the view axis.
        EXPECT_NEAR(-1.0f, clip.z / clip.w, 1e-4f) << c.plane.x << " " << c.plane.y;
        // Row 2 is left out because it produces clip z, the one thing the oblique matrix changes.
        // Equal x, y and w rows mean that the picture keeps its place on the screen and only depth
        // differs.
        for (int row : {0, 1, 3})
            for (int column = 0; column < 4; ++column)
                EXPECT_FLOAT_EQ(projection.Get(row, column), oblique.GetItemRowColumn(row, column));
    }
}

// Global keywords and colours land in the context every pass starts from.
TEST_F(RenderingApi, GlobalKeywordsAndColoursReachTheDefaultPassContext)
{
    Shaders::ShaderPassContext& global = Shaders::GetDefaultPassContext();
    Ref<System::String> keyword = System::String::New("TAXI_NIGHT_MODE");
    // Asking for a name returns its index and creates it if needed, so this and the managed calls
    // below speak of the same bit in the keyword set.
    const int index = ShaderKeywordMap::GetOrCreate("TAXI_NIGHT_MODE");
    ASSERT_GE(index, 0);
    ZE::Shader::EnableKeyword(keyword);
    EXPECT_TRUE(global.keywords.IsEnabled(index));
    ZE::Shader::DisableKeyword(keyword);
    EXPECT_FALSE(global.keywords.IsEnabled(index));

    const int32_t id = ZE::Shader::PropertyToID(System::String::New("_TaxiTint"));
    ZE::Shader::SetGlobalColor(id, ZE::Color(0.25f, 0.5f, 0.75f, 1));
    // The managed id is used directly as the index of an engine property name. The value can be
    // found this way only if scripts and engine share one numbering, which is part of what the
    // test shows.
    FastPropertyName name;
    name.index = id;
    const int pos = global.properties.FindPosition(Shaders::kShaderPropVector, name);
    ASSERT_GE(pos, 0);
    EXPECT_FLOAT_EQ(0.75f, global.properties.GetVectorAt(pos).z);
    // A global vector is the global colour with the same four components.
    ZE::Shader::SetGlobalVector(id, ZE::Vector4(0.5f, 0.25f, 0.125f, 2));
    EXPECT_FLOAT_EQ(0.125f, global.properties.GetVectorAt(global.properties.FindPosition(Shaders::kShaderPropVector, name)).z);
    // The w of 2 is outside the usual 0 to 1 range of a colour and must arrive unclamped, since
    // shaders use such vectors for plain numbers.
    EXPECT_FLOAT_EQ(2.0f, global.properties.GetVectorAt(global.properties.FindPosition(Shaders::kShaderPropVector, name)).w);
}

// By-name members go through the property id; vectors are colours and integers are floats.
TEST_F(RenderingApi, MaterialPropertiesByNameGoThroughTheirIds)
{
    Ref<ZE::Material> m = PlainMaterial();
    Ref<System::String> tint = System::String::New("_Tint");
    // Four different components make a swap visible: z = 0.3 has to come back as blue and w = 0.4
    // as alpha. The opposite direction is checked with SetColor and GetVector.
    m->SetVector(tint, ZE::Vector4(0.1f, 0.2f, 0.3f, 0.4f));
    const ZE::Color asColor = m->GetColor(tint);
    EXPECT_FLOAT_EQ(0.3f, asColor.b);
    EXPECT_FLOAT_EQ(0.4f, asColor.a);
    m->SetColor(tint, ZE::Color(1, 0.5f, 0.25f, 0));
    EXPECT_FLOAT_EQ(0.25f, m->GetVector(tint).z);
    // The same value is read by id, so the name and the id must lead to one property and not to
    // two copies.
    EXPECT_FLOAT_EQ(0.25f, m->GetVector(ZE::Shader::PropertyToID(tint)).z);

    Ref<System::String> count = System::String::New("_Count");
    m->SetInt(count, -3);
    EXPECT_EQ(-3.0f, m->GetFloat(count));
    EXPECT_FALSE(m->HasProperty(Ref<System::String>())); // a null name has no id

    m->EnableKeyword(System::String::New("TAXI_GLOW"));
    ArrayRef<Vantix::StringRef> keywords = m->get_shaderKeywords();
    ASSERT_EQ(1, keywords->Length());
    EXPECT_EQ("TAXI_GLOW", (*keywords)[0]->ToUTF8());
    // Assigning the list replaces the whole set of keywords, so an empty array switches off the
    // one enabled before. There is no need to disable keywords by name first.
    m->set_shaderKeywords(System::Array<Vantix::StringRef>::New(0));
    EXPECT_EQ(0, m->get_shaderKeywords()->Length());

    // SetFloat overwrites what SetInt stored under the same name, which shows again that an
    // integer has no storage of its own.
    m->SetFloat(count, 2.0f);
    EXPECT_EQ(2.0f, m->GetFloat(count));
}

// A quad of four vertices, built from code, lying in the xy plane.
Ref<ZE::Mesh> Quad()
{
    Ref<ZE::Mesh> mesh = ZE::Mesh::Create();
    mesh->set_vertices(ArrayOf<ZE::Vector3>({ZE::Vector3(0, 0, 0), ZE::Vector3(0, 1, 0), ZE::Vector3(1, 0, 0), ZE::Vector3(1, 1, 0)}));
    // Same vertices and winding as in the mesh test further up, but with neither normals nor UVs.
    // Tests that use this quad can count on four vertices, six indices and one sub-mesh.
    mesh->set_triangles(ArrayOf<int32_t>({0, 1, 2, 2, 1, 3}));
    return mesh;
}

// A UV list is read up to its count from its own items; a null list raises before anything changes.
TEST_F(RenderingApi, UVsFromAListUseItsCountAndANullListChangesNothing)
{
    Ref<ZE::Mesh> mesh = Quad();
    Vantix::ListRef<ZE::Vector2> uvs = Vantix::New<Vantix::List<ZE::Vector2>>();
    // Five entries are added and one is taken away again, which leaves a count of 4, the number of
    // vertices in the quad. Code that used the length of the items array instead of the count
    // would pass on too many UVs.
    for (int32_t i = 0; i < 5; ++i)
        uvs->Add(ZE::Vector2(float(i), 0.5f));
    uvs->RemoveAt(4); // the items array still holds a fifth entry past the count
    mesh->SetUVsFromList(0, uvs);
    ArrayRef<ZE::Vector2> read = mesh->get_uv();
    ASSERT_EQ(4, read->Length());
    EXPECT_EQ(3.0f, (*read)[3].x);

    EXPECT_THROW(mesh->SetUVsFromList(0, nullptr), Vantix::ManagedException);
    // Read again after the failed call. The four UVs must be the earlier ones, which shows that
    // the null check comes before the old data is dropped.
    read = mesh->get_uv();
    ASSERT_EQ(4, read->Length());
    EXPECT_EQ(3.0f, (*read)[3].x);
}

// Combines four quads, one of them with a disabled renderer, plus an object without a mesh. It
// then checks three things: who shares the merged mesh, that the merged mesh is no longer
// readable, and where its vertices lie. The last check reads the buffer recorded by the device,
// because the mesh itself no longer gives its data out.
TEST_F(RenderingApi, StaticBatchingMergesTheEligibleMeshesIntoOneInBatchSpace)
{
    Ref<ZE::Material> material = PlainMaterial();
    struct Case
    {
        const char* name;
        float x;
        bool rendererEnabled;
        bool batched;
    };
    const Case cases[] = {
        {"A", 0, true, true},
        {"B", 10, true, true},
        {"Off", 20, false, false}, // a disabled renderer stays out
        {"C", 30, true, true},
    };
    // One place more than there are cases, for the bare object added after the loop.
    auto gos = System::Array<Ref<ZE::GameObject>>::New(int32_t(std::size(cases)) + 1);
    Vantix::RootedVector<Ref<ZE::MeshFilter>> filters;
    Vantix::RootedVector<Ref<ZE::MeshRenderer>> renderers;
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        Ref<ZE::GameObject> go = Wrapper<ZE::GameObject>(MakeGameObject(cases[i].name));
        go->get_transform()->set_position(ZE::Vector3(cases[i].x, 0, 0));
        Ref<ZE::MeshFilter> filter = go->AddComponent<ZE::MeshFilter>();
        filter->set_sharedMesh(Quad());
        Ref<ZE::MeshRenderer> renderer = go->AddComponent<ZE::MeshRenderer>();
        renderer->set_sharedMaterial(material);
        renderer->set_enabled(cases[i].rendererEnabled);
        (*gos)[int32_t(i)] = go;
        filters.push_back(filter);
        renderers.push_back(renderer);
    }
    // An object without a mesh filter is skipped, not an error.
    (*gos)[int32_t(std::size(cases))] = Wrapper<ZE::GameObject>(MakeGameObject("Bare"));
    Ref<ZE::GameObject> root = Wrapper<ZE::GameObject>(MakeGameObject("Root"));
    // The root sits at y = 5 so that its space differs from the world's. With the root at the
    // origin, vertices left in world space would pass the check as well.
    root->get_transform()->set_position(ZE::Vector3(0, 5, 0));

    ZE::StaticBatchingUtility::Combine(gos, root);

    Ref<ZE::Mesh> combined = filters[0]->get_sharedMesh();
    ASSERT_TRUE(combined != nullptr);
    EXPECT_EQ(12, combined->get_vertexCount()); // three quads
    // The batch is no longer readable: its vertices went to the device, where they are read.
    auto* batch = static_cast<::Mesh*>(Object::FindLiveObjectLocked(combined->GetInstanceID()));
    ASSERT_NE(batch, nullptr);
    EXPECT_FALSE(batch->IsReadable());
    EXPECT_TRUE(batch->GetKeepIndices());
    EXPECT_GT(batch->GetSubMeshCount(), 0u);
    const SharedMeshRenderingData* uploaded = batch->GetRenderingData();
    ASSERT_NE(uploaded, nullptr);
    // The position of a vertex is found in steps: the layout names the stream that holds the
    // channel and the offset within a vertex, the stream gives the buffer and the stride. Vertex i
    // then begins at stride * i and its position lies offset bytes further on.
    const ChannelInfo& positions = uploaded->m_Layout.channels[kShaderChannelVertex];
    const MeshStreamEntry& stream = uploaded->m_Streams[positions.stream];
    // The cast is valid only because this fixture installs the recording device, whose buffers are
    // of this type.
    const auto* buffer = static_cast<const RecordingGfxDevice::RecordedBuffer*>(stream.buffer);
    ASSERT_NE(buffer, nullptr);
    ASSERT_GE(buffer->data.size(), size_t(stream.stride) * 12);
    auto vertex = [&](int i)
    {
        Vector3f v;
        // Copied byte by byte because the raw buffer promises no alignment for a Vector3f.
        std::memcpy(&v, buffer->data.data() + size_t(stream.stride) * size_t(i) + positions.offset, sizeof v);
        return v;
    };
    // Counts only the objects that were batched, since the disabled one leaves no gap in the
    // merged mesh. C is case 3 but subset 2, so its vertices start at 2 * 4 = 8.
    int32_t subset = 0;
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(cases[i].batched, filters[i]->get_sharedMesh() == combined);
        EXPECT_EQ(cases[i].batched, renderers[i]->get_staticBatchIndex() != 0);
        if (!cases[i].batched)
            continue;
        // In the root's space: one metre lower than the world, shifted by the object's place.
        const Vector3f first = vertex(subset * 4);
        EXPECT_FLOAT_EQ(cases[i].x, first.x);
        EXPECT_FLOAT_EQ(-5.0f, first.y);
        ++subset;
    }
    EXPECT_EQ(4, filters[2]->get_sharedMesh()->get_vertexCount());

    // Batched renderers are not batched again; a single mesh never makes a batch.
    ZE::StaticBatchingUtility::Combine(gos, nullptr);
    EXPECT_TRUE(filters[0]->get_sharedMesh() == combined);
    // Off is the only mesh still unbatched, and its renderer is disabled, so the second call finds
    // nothing to merge and the state stays as it was.
    EXPECT_EQ(4, filters[2]->get_sharedMesh()->get_vertexCount());
}

// A mesh of `count` vertices, with one triangle (degenerate below 3 vertices) so it has a
// sub-mesh to batch.
Ref<ZE::Mesh> MeshOfVertices(int32_t count)
{
    ArrayRef<ZE::Vector3> vertices = System::Array<ZE::Vector3>::New(count);
    for (int32_t i = 0; i < count; ++i)
        (*vertices)[i] = ZE::Vector3(float(i % 100), float(i / 100), 0);
    Ref<ZE::Mesh> mesh = ZE::Mesh::Create();
    mesh->set_vertices(vertices);
    // The indices are limited to the last vertex: count 1 gives 0, 0, 0 and count 2 gives 0, 1, 1.
    // The count has to be at least 1, because 0 would turn the second and third index into -1.
    mesh->set_triangles(ArrayOf<int32_t>({0, std::min(1, count - 1), std::min(2, count - 1)}));
    return mesh;
}

// A batch takes meshes while their sum stays at or below 64000 vertices; a mesh that would pass
// it starts the next batch, whose name carries its number from the second on. A batch of one
// mesh combines nothing, yet still counts toward the numbering.
TEST_F(RenderingApi, StaticBatchesSplitAt64000VerticesAndNumberTheirNames)
{
    struct Case
    {
        const char* what;
        // The three lists work together: vertexCounts and batchOf have one entry per object, and
        // batchOf holds an index into names. An index there is the position in names and not the
        // number in the batch's name, since batches that combine nothing have no entry.
        std::vector<int32_t> vertexCounts;
        std::vector<int> batchOf; // -1: keeps its own mesh
        std::vector<const char*> names;
    };
    const Case cases[] = {
        {"two meshes over the cap make two single batches", {40000, 30000}, {-1, -1}, {}},
        {"exactly 64000 fits, the rest is the second batch", {30000, 30000, 4000, 1, 1}, {0, 0, 0, 1, 1},
         {"Combined Mesh (root: scene)", "Combined Mesh (root: scene) 2"}},
        {"an empty batch before a mesh over the cap counts too", {65000, 1, 1}, {-1, 0, 0}, {"Combined Mesh (root: scene) 3"}},
    };
    Ref<ZE::Material> material = PlainMaterial();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const int32_t n = int32_t(c.vertexCounts.size());
        auto gos = System::Array<Ref<ZE::GameObject>>::New(n);
        Vantix::RootedVector<Ref<ZE::MeshFilter>> filters;
        Vantix::RootedVector<Ref<ZE::Mesh>> originals;
        for (int32_t i = 0; i < n; ++i)
        {
            Ref<ZE::GameObject> go = Wrapper<ZE::GameObject>(MakeGameObject("Part"));
            Ref<ZE::MeshFilter> filter = go->AddComponent<ZE::MeshFilter>();
            // The original is kept so that the check can ask whether the filter still has the very
            // same mesh; comparing vertex counts could not tell an untouched mesh from a rebuilt
            // one.
            originals.push_back(MeshOfVertices(c.vertexCounts[size_t(i)]));
            filter->set_sharedMesh(originals.back());
            go->AddComponent<ZE::MeshRenderer>()->set_sharedMaterial(material);
            (*gos)[i] = go;
            filters.push_back(filter);
        }
        // Without a root the name of the batch says "scene" in the place of the root, as the
        // expected names show.
        ZE::StaticBatchingUtility::Combine(gos, nullptr);

        for (int32_t i = 0; i < n; ++i)
        {
            const int batch = c.batchOf[size_t(i)];
            Ref<ZE::Mesh> mesh = filters[size_t(i)]->get_sharedMesh();
            if (batch < 0)
            {
                EXPECT_TRUE(mesh == originals[size_t(i)]) << i;
                continue;
            }
            ASSERT_FALSE(mesh == originals[size_t(i)]) << i;
            EXPECT_EQ(c.names[size_t(batch)], mesh->get_name()->ToUTF8()) << i;
            // The expected size is computed from the table: the vertices of all objects with the
            // same batch number. An object that went into the wrong batch changes the sum for
            // everyone in it.
            int32_t sum = 0;
            for (int32_t j = 0; j < n; ++j)
                if (c.batchOf[size_t(j)] == batch)
                    sum += c.vertexCounts[size_t(j)];
            EXPECT_EQ(sum, mesh->get_vertexCount()) << i;
        }
    }
}

// Materials past the mesh's sub-meshes are dropped from the renderer with a warning, and only
// the sub-meshes that have a material join the batch.
TEST_F(RenderingApi, StaticBatchingTrimsMaterialsBeyondTheSubMeshes)
{
    Ref<ZE::Material> a = PlainMaterial(), b = PlainMaterial(), c = PlainMaterial();
    auto gos = System::Array<Ref<ZE::GameObject>>::New(2);
    Vantix::RootedVector<Ref<ZE::MeshRenderer>> renderers;
    Vantix::RootedVector<Ref<ZE::MeshFilter>> filters;
    for (int32_t i = 0; i < 2; ++i)
    {
        Ref<ZE::GameObject> go = Wrapper<ZE::GameObject>(MakeGameObject("Split"));
        Ref<ZE::Mesh> mesh = Quad();
        auto* native = static_cast<::Mesh*>(Object::FindLiveObjectLocked(mesh->GetInstanceID()));
        ASSERT_NE(native, nullptr);
        // The quad comes with one sub-mesh of six indices. It is split on the engine's mesh into
        // two sub-meshes of one triangle each, so that there are two subsets facing three
        // materials.
        native->SetSubMeshCount(2);
        const uint32_t first[] = {0, 1, 2}, second[] = {2, 1, 3};
        ASSERT_TRUE(native->SetIndices32(first, 3, 0, 0));
        ASSERT_TRUE(native->SetIndices32(second, 3, 1, 0));
        ASSERT_EQ(2, mesh->get_subMeshCount());
        Ref<ZE::MeshFilter> filter = go->AddComponent<ZE::MeshFilter>();
        filter->set_sharedMesh(mesh);
        Ref<ZE::MeshRenderer> renderer = go->AddComponent<ZE::MeshRenderer>();
        // Slot 0 and slot 1 have a sub-mesh each, and c in slot 2 has none; it is the one that has
        // to go.
        renderer->set_sharedMaterials(ArrayOf<Ref<ZE::Material>>({a, b, c}));
        (*gos)[i] = go;
        renderers.push_back(renderer);
        filters.push_back(filter);
    }

    ZE::StaticBatchingUtility::Combine(gos, nullptr);

    // One warning for each of the two objects. The numbers in the text are the material count and
    // the sub-mesh count before the trimming.
    EXPECT_EQ(2, m_Log.Count("Mesh has more materials (3) than subsets (2)"));
    for (int32_t i = 0; i < 2; ++i)
    {
        ArrayRef<Ref<ZE::Material>> kept = renderers[size_t(i)]->get_sharedMaterials();
        ASSERT_EQ(2, kept->Length()) << i;
        // The trimming cuts from the end, so the first two materials stay in their slots and keep
        // belonging to the same sub-meshes.
        EXPECT_TRUE((*kept)[0] == a && (*kept)[1] == b) << i;
        EXPECT_NE(0, renderers[size_t(i)]->get_staticBatchIndex()) << i;
    }
    // Two sub-meshes from each object: four in the merged mesh.
    Ref<ZE::Mesh> combined = filters[0]->get_sharedMesh();
    ASSERT_TRUE(combined == filters[1]->get_sharedMesh());
    EXPECT_EQ(4, combined->get_subMeshCount());
}

// Numbers a script hands to batching are checked before anything changes: a material slot far
// past any mesh's sub-meshes, and sub-mesh vertices lying outside the combined mesh.
TEST_F(RenderingApi, BatchingRefusesSlotsAndVertexOffsetsOutsideTheirLimits)
{
    // Turns a call into yes or no: true only if it raised an ArgumentException. A different
    // managed exception gives false just as success does, so a refusal of the wrong kind also
    // fails the test.
    auto refused = [](const std::function<void()>& call) {
        try
        {
            call();
        }
        catch (const Vantix::ManagedException& e)
        {
            return e.Is<System::ArgumentException>();
        }
        return false;
    };
    Ref<ZE::GameObject> go = Wrapper<ZE::GameObject>(MakeGameObject("Slots"));
    Ref<ZE::MeshRenderer> renderer = go->AddComponent<ZE::MeshRenderer>();
    // The renderer starts without slots, and writing slot 2 makes it grow to 3, slots 0 to 2. That
    // growth is why the index needs an upper limit: a huge value would otherwise ask for a list of
    // that size.
    renderer->SetSubsetIndex(2, 1);
    EXPECT_EQ(3, renderer->get_sharedMaterials()->Length());
    // One value below the range, one past the limit and one that would need an enormous list. The
    // slot count checked afterwards must still be 3, so a refusal comes before any resizing.
    for (int32_t index : {-1, 4096, 1 << 30})
        EXPECT_TRUE(refused([&] { renderer->SetSubsetIndex(index, 0); })) << index;
    EXPECT_EQ(3, renderer->get_sharedMaterials()->Length());
    // A null material array is refused with its own message and leaves the slots alone.
    std::string raised;
    try
    {
        renderer->set_sharedMaterials(nullptr);
    }
    catch (const Vantix::ManagedException& e)
    {
        raised = e.Is<System::NullReferenceException>() ? e.Message() : "another exception";
    }
    EXPECT_EQ(raised, "material array is null");
    EXPECT_EQ(3, renderer->get_sharedMaterials()->Length());

    Ref<ZE::Mesh> combined = Quad(); // four vertices
    Ref<ZE::Mesh> part = Quad();
    auto* target = static_cast<::Mesh*>(Object::FindLiveObjectLocked(combined->GetInstanceID()));
    ASSERT_NE(target, nullptr);
    // Both meshes have four vertices, so only offset 0 fits. Offset 1 would use vertices 1 to 4
    // where 3 is the last, and -1 starts before the first. For 0x7FFFFFFF, adding 4 overflows 32
    // bits, so a check done with a plain 32-bit sum could let it through. The accepted case stays
    // last, because it makes the shared target mesh unreadable.
    const struct { int32_t offset; bool accepted; } cases[] = {{1, false}, {-1, false}, {0x7FFFFFFF, false}, {0, true}};
    for (const auto& c : cases)
    {
        auto records = System::Array<ZE::MeshSubsetCombineUtility_SubMeshInstance>::New(1);
        (*records)[0].meshInstanceID = part->GetInstanceID();
        (*records)[0].vertexOffset = c.offset;
        (*records)[0].transform = ZE::Matrix4x4::GetIdentity();
        EXPECT_EQ(!c.accepted, refused([&] { ZE::StaticBatchingUtility::InternalCombineIndices(records, combined); })) << c.offset;
        ASSERT_EQ(1u, target->GetSubMeshCount());
        // Six indices are right in both outcomes: after a refusal they are the old ones, and after
        // success they are the six of the single part. IsReadable on the next line tells the two
        // outcomes apart.
        EXPECT_EQ(6u, target->GetSubMesh(0).indexCount) << "a refused list leaves the mesh as it was";
        EXPECT_EQ(!c.accepted, target->IsReadable()) << "a combined batch is no longer readable";
    }
}

// DrawMesh does not draw at once but leaves an entry with the camera, which the next render uses
// up. The test watches that list on the engine's camera before the render, after it, and after the
// two refused calls.
TEST_F(RenderingApi, DrawMeshJoinsTheCamerasFrameAndRefusesMissingArguments)
{
    Zavel::GameObject* go = MakeGameObject("Eye");
    Ref<ZE::Camera> camera = Wrapper<ZE::GameObject>(go)->AddComponent<ZE::Camera>();
    ::Camera* native = static_cast<::Camera*>(camera->GetCachedPtr());
    Ref<ZE::Material> material = PlainMaterial();
    Ref<ZE::Mesh> quad = Quad();
    ZE::Graphics::DrawMesh(quad, ZE::Vector3(0, 0, 5), ZE::Quaternion::GetIdentity(), material, 0, camera);
    EXPECT_EQ(1u, native->GetIntermediateRenderers().Count());
    camera->Render();
    EXPECT_EQ(0u, native->GetIntermediateRenderers().Count()); // for one render only

    // Round 0 leaves out the mesh and round 1 the material; the other argument is valid each time,
    // so the exception can only come from the missing one.
    for (int missing = 0; missing < 2; ++missing)
    {
        try
        {
            ZE::Graphics::DrawMesh(missing == 0 ? nullptr : quad, ZE::Matrix4x4::GetIdentity(), missing == 1 ? nullptr : material, 0, camera);
            ADD_FAILURE() << "a missing argument was accepted";
        }
        catch (const Vantix::ManagedException& e)
        {
            EXPECT_TRUE(e.Is<System::ArgumentNullException>()) << e.Message();
        }
    }
    // A refused call must not leave a half-filled entry behind, which the next render of this
    // camera would pick up.
    EXPECT_EQ(0u, native->GetIntermediateRenderers().Count());
}

// Follows a culling group through its life: creating it registers it with the engine's manager, a
// render reports changes through the managed callback, and Dispose takes it out again. A change is
// reported against the state of the render before, so the second render of an unchanged scene
// stays silent.
TEST_F(RenderingApi, CullingGroupReportsVisibilityChangesOfItsSpheresToItsCamera)
{
    Zavel::GameObject* go = MakeGameObject("Eye");
    Ref<ZE::Camera> camera = Wrapper<ZE::GameObject>(go)->AddComponent<ZE::Camera>();
    // The manager is shared by the whole process, so the test compares with the count found here
    // and does not expect to be alone.
    const size_t groupsBefore = GetCullingGroupManager().GetCount();
    Ref<ZE::CullingGroup> group = ZE::CullingGroup::Create();
    EXPECT_NE(0, group->nativeGroup);
    EXPECT_EQ(groupsBefore + 1, GetCullingGroupManager().GetCount());
    // In front of the camera (it looks along +z) and behind it.
    group->SetBoundingSpheres(ArrayOf<ZE::BoundingSphere>({ZE::BoundingSphere(ZE::Vector3(0, 0, 10), 1),
                                                           ZE::BoundingSphere(ZE::Vector3(0, 0, -10), 1),
                                                           ZE::BoundingSphere(ZE::Vector3(0, 0, 20), 1)}));
    // The third sphere lies in view at z = 20 but past the count of 2. If the count were ignored,
    // the first render would report index 2 as well and the list would have two entries.
    group->SetBoundingSphereCount(2);
    group->set_targetCamera(camera);
    Vantix::ListRef<int32_t> seen = Vantix::New<Vantix::List<int32_t>>();
    group->onStateChanged = System::Delegate<void(ZE::CullingGroupStateEvent)>::From([seen](ZE::CullingGroupStateEvent e) {
        // Visible changes are stored as the index, hidden ones as -100 - index, so sphere 1
        // becoming hidden would read -101. One integer thus tells both the sphere and the
        // direction of the change.
        seen->Add(e.get_hasBecomeVisible() ? e.get_index() : -100 - e.get_index());
    });

    camera->Render();
    // Only sphere 0 is reported. The one behind the camera starts as not visible and stays so, and
    // that is no change.
    ASSERT_EQ(1, seen->Count());
    EXPECT_EQ(0, (*seen)[0]);
    camera->Render(); // nothing changed
    EXPECT_EQ(1, seen->Count());

    // Too many spheres for what was set is refused.
    try
    {
        // Three spheres were set, so a count of 5 would have the engine read past the end of the
        // array.
        group->SetBoundingSphereCount(5);
        ADD_FAILURE() << "a count past the spheres was accepted";
    }
    catch (const Vantix::ManagedException& e)
    {
        EXPECT_TRUE(e.Is<System::ArgumentException>()) << e.Message();
    }

    group->Dispose();
    // The handle is zero after Dispose, which is how the managed object knows that there is
    // nothing left to free when its finalizer runs.
    EXPECT_EQ(0, group->nativeGroup);
    EXPECT_EQ(groupsBefore, GetCullingGroupManager().GetCount());
    group->Finalize(); // disposed: nothing to report
    EXPECT_EQ(0, group->nativeGroup);
}

// The engine's group lives in a block of the Culling label, and Dispose gives it back there.
// Labels have allocators of their own only once the memory manager is active, as after start-up.
TEST_F(RenderingApi, CullingGroupsAreAllocatedAndFreedUnderTheCullingLabel)
{
    MemoryManager& memory = GetMemoryManager();
    // Remembered so that the test switches the memory manager off at the end only if it was off
    // before.
    const bool wasActive = memory.IsActive();
    InitializeMemory();
    BaseAllocator* culling = memory.GetAllocator(kMemCulling);
    // If both labels shared one allocator, the byte count below would include unrelated
    // allocations and the owner check could not tell the labels apart, so the test stops here in
    // that case.
    ASSERT_NE(culling, memory.GetAllocator(kMemNewDelete));
    const size_t used = culling->GetUsedBytes();
    Ref<ZE::CullingGroup> group = ZE::CullingGroup::Create();
    ASSERT_NE(0, group->nativeGroup);
    // The managed object keeps the engine's pointer as an integer; turned back into a pointer, it
    // lets the memory manager say which allocator the block came from.
    EXPECT_EQ(memory.FindOwningAllocator(reinterpret_cast<void*>(group->nativeGroup)), culling);
    group->Dispose();
    // The count was taken before the group existed, so equality means that Dispose gave back
    // everything the group took from this allocator.
    EXPECT_EQ(culling->GetUsedBytes(), used);
    if (!wasActive)
        CleanupMemory();
}

// Feeds hand-made event records straight to the managed delivery, without a camera or a render.
// The records and the managed event struct must agree in layout, because only an address and a
// count are passed.
TEST_F(RenderingApi, SendEventsDeliversEachRecordInOrderUntilTheCallbackIsCleared)
{
    Ref<ZE::CullingGroup> group = Vantix::New<ZE::CullingGroup>(); // no engine group needed
    // The fields are the sphere's index, the state before and the state now. In a state, bit 0x80
    // says visible and the low bits hold the distance band, so 0x83 is visible in band 3 and 0x02
    // is hidden in band 2.
    const CullingGroupEvent records[3] = {{4, 0x00, 0x80, {0, 0}}, {7, 0x80, 0x02, {0, 0}}, {9, 0x01, 0x83, {0, 0}}};
    Vantix::ListRef<int32_t> seen = Vantix::New<Vantix::List<int32_t>>();
    group->onStateChanged = System::Delegate<void(ZE::CullingGroupStateEvent)>::From([seen](ZE::CullingGroupStateEvent e) {
        // Packs one event into a number: index * 1000, previous state * 10, current distance * 100
        // and 1 if visible. Reading all parts from one value keeps the order of the events visible
        // in the list.
        seen->Add(e.get_index() * 1000 + e.previousState * 10 + (e.get_isVisible() ? 1 : 0) + e.get_currentDistance() * 100);
    });
    // A count of 0 must deliver nothing even though the address is valid and records stand there.
    group->SendEvents(reinterpret_cast<intptr_t>(records), 0);
    EXPECT_EQ(0, seen->Count());
    group->SendEvents(reinterpret_cast<intptr_t>(records), 3);
    ASSERT_EQ(3, seen->Count());
    EXPECT_EQ(4001, (*seen)[0]);
    // The previous state 0x80 is 128, hence 1280, and distance 2 adds 200; the sphere is hidden,
    // so no 1 is added and the value is 8480.
    EXPECT_EQ(7000 + 1280 + 200, (*seen)[1]);
    EXPECT_EQ(9000 + 10 + 300 + 1, (*seen)[2]);

    // A callback that clears itself: the next record finds no callback and raises.
    group->onStateChanged = System::Delegate<void(ZE::CullingGroupStateEvent)>::From([group, seen](ZE::CullingGroupStateEvent e) {
        seen->Add(e.get_index());
        // The callback is taken from the group anew for each record, so clearing it takes effect
        // in the middle of a delivery. The first record is handled and the second raises.
        group->onStateChanged = nullptr;
    });
    EXPECT_THROW(group->SendEvents(reinterpret_cast<intptr_t>(records), 3), Vantix::ManagedException);
    EXPECT_EQ(4, (*seen)[3]);
    // Three entries from the delivery before plus one from this one: the records with index 7 and
    // 9 were not handed over.
    EXPECT_EQ(4, seen->Count());

    // No group: a null reference even with nothing to deliver.
    Ref<ZE::CullingGroup> none;
    EXPECT_EQ(RaisedClass([&] { none->SendEvents(reinterpret_cast<intptr_t>(records), 0); }), "NullReferenceException");
}

// A camera event with no subscriber does nothing; combined subscribers run earliest first, each
// with the camera being rendered.
TEST_F(RenderingApi, CameraEventsCallCombinedSubscribersInOrder)
{
    Zavel::GameObject* go = MakeGameObject("Eye");
    Ref<ZE::Camera> camera = Wrapper<ZE::GameObject>(go)->AddComponent<ZE::Camera>();
    ASSERT_TRUE(camera != nullptr);
    // The event is a static member shared by all cameras, so it is cleared first; a handler left
    // from elsewhere would make the empty case meaningless.
    ZE::Camera::onPreRender = nullptr;
    EXPECT_NO_THROW(ZE::Camera::FireOnPreRender(camera));

    static std::string s_Calls;
    s_Calls.clear();
    using Event = void(Ref<ZE::Camera>);
    // AddHandler combines with what is there, while plain assignment would replace it. Each
    // handler also compares its argument with the camera, so the expected text fails both for a
    // wrong order and for a wrong camera.
    Vantix::AddHandler(ZE::Camera::onPreRender, System::Delegate<Event>::From([camera](Ref<ZE::Camera> c) {
                           s_Calls += c == camera ? "first " : "first(other) ";
                       }));
    Vantix::AddHandler(ZE::Camera::onPreRender, System::Delegate<Event>::From([camera](Ref<ZE::Camera> c) {
                           s_Calls += c == camera ? "second " : "second(other) ";
                       }));
    ZE::Camera::FireOnPreRender(camera);
    // Cleared before the test ends, since the handlers hold this test's camera and would run in
    // later renders.
    ZE::Camera::onPreRender = nullptr;
    EXPECT_EQ(s_Calls, "first second ");
}

// A replacement render sends the camera's scripts no pre- and post-render messages and skips the
// render-object pass; the managed post-render event still fires.
TEST_F(RenderingApi, PostRenderEventFiresUnderAReplacementShaderWithoutTheRenderMessages)
{
    // Needed before the render: this connects the engine's camera steps to script messages and
    // managed events, and the watcher hears nothing through a camera that is not connected.
    InstallCameraScriptEvents();
    Zavel::GameObject* go = MakeGameObject("Eye");
    Ref<ZE::Camera> camera = Wrapper<ZE::GameObject>(go)->AddComponent<ZE::Camera>();
    Ref<RenderDepot::FrameWatcher> watcher = Add<RenderDepot::FrameWatcher>(go);
    watcher->seen = Vantix::Str("");
    ZE::Camera::onPostRender = System::Delegate<void(Ref<ZE::Camera>)>::From([watcher](Ref<ZE::Camera>) { watcher->Note("onPostRender"); });
    Shader* replacement = static_cast<Shader*>(MakeObject(Shader::kClassID));
    // The render is started on the engine's camera because a replacement shader is passed directly
    // here. Only culling comes before the part that the replacement changes, so OnPreCull is still
    // sent.
    static_cast<::Camera*>(camera->GetCachedPtr())->StandaloneRender(::Camera::kRenderFlagSetRenderTarget, replacement, "");
    ZE::Camera::onPostRender = nullptr;
    // The capital O marks the script's message and the small o the static event. OnPreRender,
    // OnPostRender and OnRenderObject are missing from the string, and that absence is the point
    // of the check.
    EXPECT_EQ("OnPreCull onPostRender ", watcher->seen->ToUTF8());
}

// Pins the complete order of one ordinary render, with script messages and static events written
// into one string. The watcher and the bystander sit on the camera's own object, so the bystander
// shows that a script without render messages is left alone.
TEST_F(RenderingApi, CameraEventsAndScriptMessagesReachManagedCode)
{
    InstallCameraScriptEvents(); // as the camera module's start-up does
    Zavel::GameObject* go = MakeGameObject("Eye");
    Ref<ZE::Camera> camera = Wrapper<ZE::GameObject>(go)->AddComponent<ZE::Camera>();
    ASSERT_TRUE(camera != nullptr);
    Ref<RenderDepot::FrameWatcher> watcher = Add<RenderDepot::FrameWatcher>(go);
    watcher->seen = Vantix::Str("");
    Ref<RenderDepot::Bystander> bystander = Add<RenderDepot::Bystander>(go);
    const int32_t startsBefore = bystander->starts;
    using Event = void(Ref<ZE::Camera>);
    ZE::Camera::onPreCull = System::Delegate<Event>::From([watcher](Ref<ZE::Camera>) { watcher->Note("onPreCull"); });
    ZE::Camera::onPreRender = System::Delegate<Event>::From([watcher](Ref<ZE::Camera>) { watcher->Note("onPreRender"); });
    ZE::Camera::onPostRender = System::Delegate<Event>::From([watcher, camera](Ref<ZE::Camera> c) {
        watcher->Note(c == camera ? "onPostRender" : "onPostRender(other camera)");
    });

    camera->Render();
    // The events are cleared right after the render, before the checks, because they are static
    // and hold this test's objects.
    ZE::Camera::onPreCull = nullptr;
    ZE::Camera::onPreRender = nullptr;
    ZE::Camera::onPostRender = nullptr;
    // Message and event do not come in a fixed order: for culling and post-render the script's
    // message is first, for pre-render the event is first. OnRenderObject comes last, after
    // post-render. Scripts may depend on this sequence, so a change in it is a change in
    // behaviour.
    EXPECT_EQ("OnPreCull onPreCull onPreRender OnPreRender OnPostRender onPostRender OnRenderObject ", watcher->seen->ToUTF8());
    // The render-object pass starts only scripts that have the message.
    EXPECT_EQ(bystander->starts, startsBefore);
}

// A script's filter joins its camera's chain as the script is enabled, with the attributes of its
// OnRenderImage, and leaves it as the script is disabled, before any frame is drawn.
TEST_F(RenderingApi, EnablingAScriptAddsItsImageFilterToTheCamera)
{
    InstallCameraScriptEvents();
    Zavel::GameObject* go = MakeGameObject("Eye");
    Ref<ZE::Camera> camera = Wrapper<ZE::GameObject>(go)->AddComponent<ZE::Camera>();
    // A reference to the camera's live lists and not a copy, so the checks below see each change
    // without fetching it again.
    const ImageFilters& filters = static_cast<::Camera*>(camera->GetCachedPtr())->GetImageFilters();
    Add<RenderDepot::Filter>(go);
    Ref<RenderDepot::OpaqueFilter> opaque = Add<RenderDepot::OpaqueFilter>(go);
    // Filter has no attributes, so it goes to the final list, with the low-range flag off;
    // OpaqueFilter goes to the other list with both flags on. Each list holding exactly one entry
    // also shows that no filter is in both.
    ASSERT_EQ(1u, filters.GetFinalFilters().size());
    EXPECT_FALSE(filters.GetFinalFilters()[0].transformsToLDR);
    ASSERT_EQ(1u, filters.GetOpaqueFilters().size());
    EXPECT_TRUE(filters.GetOpaqueFilters()[0].afterOpaque);
    EXPECT_TRUE(filters.GetOpaqueFilters()[0].transformsToLDR);

    opaque->set_enabled(false);
    EXPECT_TRUE(filters.GetOpaqueFilters().empty());
    // Disabling one script must take out that script's filter only.
    EXPECT_EQ(1u, filters.GetFinalFilters().size());
    opaque->set_enabled(true);
    // Enabling an enabled script again must not add its filter a second time, or the image would
    // pass through it twice in a frame.
    opaque->set_enabled(true);
    EXPECT_EQ(1u, filters.GetOpaqueFilters().size());
    // Deactivating the object disables both scripts at once without touching their own enabled
    // flags, and both lists have to become empty.
    Wrapper<ZE::GameObject>(go)->SetActive(false);
    EXPECT_FALSE(filters.HasFilters());
}

// Filter chains draw through temporary render textures: a real device (Mesa) is needed.
class RenderingMesa : public RenderingApi
{
protected:
    void SetUp() override
    {
        RenderingApi::SetUp();
        // Both a skip and a failed ASSERT leave SetUp at that point, yet TearDown still runs.
        // m_Started is therefore set last, and TearDown touches the Mesa device only if the whole
        // start went through.
        if (!MesaDevice::Available())
            GTEST_SKIP() << "no EGL display can be created on this machine: image tests skipped";
        ASSERT_TRUE(m_Mesa.Create());
        InstallCameraQueries(); // temporary textures take the camera's size, as in the player
        m_Started = true;
    }
    void TearDown() override
    {
        if (m_Started)
        {
            // Temporary textures and render targets are given back while the device still exists.
            // The base fixture then destroys the test's objects, which may hold device resources
            // as well, and only after that is the device shut down. Shutting it down earlier would
            // leave those releases without a context.
            GetTempBufferPool().ReleaseAllTempBuffers();
            RemoveCameraQueries();
            m_Mesa.DestroyTargets();
        }
        RenderingApi::TearDown();
        if (m_Started)
            m_Mesa.Shutdown();
    }
    MesaDevice m_Mesa;
    bool m_Started = false;
};

// Renders through a single script filter on a real device and looks at the two textures it was
// handed. The filter has to be called for an enabled script and no longer once the script is
// disabled.
TEST_F(RenderingMesa, EnabledScriptsFilterTheCameraImage)
{
    InstallCameraScriptEvents();
    GetGraphicsCaps().npotRenderTextureSupport = 1; // restored by the device's shutdown
    Zavel::GameObject* go = MakeGameObject("Eye");
    Ref<ZE::Camera> camera = Wrapper<ZE::GameObject>(go)->AddComponent<ZE::Camera>();
    Ref<ZE::RenderTexture> target = ZE::RenderTexture::Create(16, 16, 16);
    camera->set_targetTexture(target);
    Ref<RenderDepot::Filter> filter = Add<RenderDepot::Filter>(go);
    ::Camera* native = static_cast<::Camera*>(camera->GetCachedPtr());

    camera->Render();
    EXPECT_EQ(1, filter->calls);
    EXPECT_TRUE(filter->source != nullptr);
    // The scene was drawn into an intermediate texture, because a filter cannot read from the
    // texture it writes to. As the only filter in the chain it writes straight to the camera's
    // target.
    EXPECT_FALSE(filter->source == target);
    EXPECT_TRUE(filter->destination == target);
    EXPECT_EQ(1u, native->GetImageFilters().GetFinalFilters().size());

    // Disabled: no longer in the chain.
    filter->set_enabled(false);
    camera->Render();
    // Still 1 after a second render, so the disabled script was not called; a fresh call would
    // have made it 2.
    EXPECT_EQ(1, filter->calls);
    EXPECT_EQ(0u, native->GetImageFilters().GetFinalFilters().size());
}

// Clears a small render texture twice with different colours and reads the pixels back. The first
// read covers the whole target and the second a corner, and the second check depends on the green
// left by the first.
TEST_F(RenderingMesa, CameraClearsItsTargetTextureToTheScriptsColour)
{
    Zavel::GameObject* go = MakeGameObject("Eye");
    Ref<ZE::Camera> camera = Wrapper<ZE::GameObject>(go)->AddComponent<ZE::Camera>();
    Ref<ZE::RenderTexture> target = ZE::RenderTexture::Create(8, 8, 16);
    camera->set_targetTexture(target);
    camera->set_clearFlags(ZE::CameraClearFlags::SolidColor);
    camera->set_backgroundColor(ZE::Color(0, 1, 0, 1));

    camera->Render();
    // Read back through the managed calls: the active target into a texture.
    ZE::RenderTexture::set_active(target);
    EXPECT_TRUE(ZE::RenderTexture::get_active() == target);
    Ref<ZE::Texture2D> pixels = ZE::Texture2D::Create(8, 8, ZE::TextureFormat::ARGB32, false);
    // Reading takes its pixels from the active render texture, so the target is made active first.
    // The target and the texture have the same size, and all 64 pixels are replaced.
    pixels->ReadPixels(ZE::Rect(0, 0, 8, 8), 0, 0, false);
    ArrayRef<ZE::Color> colors = pixels->GetPixels();
    ASSERT_EQ(64, colors->Length());
    for (int32_t i = 0; i < 64; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_NEAR(0.0f, (*colors)[i].r, 1.0f / 255);
        EXPECT_NEAR(1.0f, (*colors)[i].g, 1.0f / 255);
        EXPECT_NEAR(0.0f, (*colors)[i].b, 1.0f / 255);
    }
    // A part of the target lands where it is asked to; what lies outside stays as it was.
    camera->set_backgroundColor(ZE::Color(1, 0, 0, 1));
    camera->Render();
    // Made active again after the render, so the read does not depend on what the render left
    // active.
    ZE::RenderTexture::set_active(target);
    // The 2 x 2 pixels go to x and y 6 to 7, the far corner of the 8 x 8 texture. Pixel (7, 7) is
    // now red, while (5, 5), just outside, keeps the green of the first read.
    pixels->ReadPixels(ZE::Rect(0, 0, 2, 2), 6, 6, false);
    EXPECT_NEAR(1.0f, pixels->GetPixel(7, 7).r, 1.0f / 255);
    EXPECT_NEAR(1.0f, pixels->GetPixel(5, 5).g, 1.0f / 255);
    // The active target is global state, so it is released before the test's texture goes away.
    ZE::RenderTexture::set_active(nullptr);
    EXPECT_TRUE(ZE::RenderTexture::get_active() == nullptr);
}
