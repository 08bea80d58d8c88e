/*
 * Sets up and clears the engine state that the water tests run on, and builds the objects they
 * draw. Process-wide registration happens once, before the first test; each test then gets the
 * shared recording device, widened capabilities and its own quality and tag managers.
 * WaterMaterial's result is meant to be passed to Plane, and Eye adds a main camera that renders
 * into a small texture. Device, capabilities, keywords and manager slots are global, so whatever
 * SetUp or a test changes there has to be undone in TearDown.
 */
#include "Game/Tests/WaterTestSupport.h"

#include "Game/GameRegistration.h"
#include "Game/World/WaterNames.h"
#include "Game/World/WaterSurface.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Runtime/EngineServices/Quality/QualitySettings.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/TagManager.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

void QueueShadersClassRegistrations();
void QueueMeshesClassRegistrations();
void QueueTexturesClassRegistrations();
void QueueRendererClassRegistrations();
void QueueMeshRenderingClassRegistrations();
void QueueCameraClassRegistrations();
void QueueSkyboxClassRegistrations();
void QueueCameraLayersClassRegistrations();
void QueueQualityClassRegistrations();

namespace WaterTest
{
namespace
{
// Before the first fixture builds the class registry: what cameras and renderers draw with.
struct WaterClasses : ::testing::Environment
{
    void SetUp() override
    {
        ClassRegistry::StaticInitialize();
        QueueShadersClassRegistrations();
        QueueMeshesClassRegistrations();
        QueueTexturesClassRegistrations();
        QueueRendererClassRegistrations();
        QueueMeshRenderingClassRegistrations();
        QueueCameraClassRegistrations();
        QueueSkyboxClassRegistrations();
        QueueCameraLayersClassRegistrations();
        QueueQualityClassRegistrations();
        // The registry may already exist when this runs, so it is created only if absent.
        if (!FastPropertyName::RegistryExists())
            FastPropertyName::InitRegistry();
    }
};
// Registering from a static initialiser puts the environment in place before main runs the tests.
// GoogleTest takes ownership of the object and deletes it, so nothing here may.
[[maybe_unused]] ::testing::Environment* const s_WaterClasses = ::testing::AddGlobalTestEnvironment(new WaterClasses);

// Lives as long as the process: objects the collector frees later may still release on it.
RecordingGfxDevice& Device()
{
    static RecordingGfxDevice* device = new RecordingGfxDevice();
    return *device;
}

// The elements are copied in order into a new managed array of exactly the list's length; an empty
// list gives an empty array.
template<class T> Vantix::ArrayRef<T> ArrayOf(std::initializer_list<T> values)
{
    Vantix::ArrayRef<T> a = System::Array<T>::New(int32_t(values.size()));
    int32_t i = 0;
    for (const T& v : values)
        (*a)[i++] = v;
    return a;
}
} // namespace

void WaterFixture::SetUp()
{
    RegisterGameClasses();
    CoreApiFixture::SetUp();
    SetGfxDevice(&Device());
    // A copy of the whole struct, taken before the edits below, is what TearDown writes back.
    m_SavedCaps = *GetGraphicsCapabilities();
    GraphicsCapabilities& caps = *GetGraphicsCapabilities();
    caps.supportsRenderTextures = true;
    caps.maxRenderTextureSize = 2048;
    caps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
    caps.supportsRenderTextureFormat[kRTFormatDepth] = true;
    // The accessor returns a reference to shared state, so a test that stopped in the middle of
    // water rendering could otherwise leave it set for the next one.
    Game::WaterSurface::InsideWaterRendering() = false;
    auto* quality = static_cast<QualitySettings*>(MakeObject(QualitySettings::kClassID));
    GetManagerRegistry().Set(kQualitySettingsSlot, quality);
    auto* tags = static_cast<TagManager*>(MakeObject(TagManager::kClassID)); // the built-in layers, "Water" among them
    GetManagerRegistry().Set(kTagManagerSlot, tags);
}

void WaterFixture::TearDown()
{
    // Culling and keywords are global and outlive a test, so a variant switched on by one test
    // would still select shaders in the next. A keyword that tests start enabling has to join the
    // list below.
    ZE::GL::set_invertCulling(false);
    namespace Names = Game::WaterNames;
    for (const char* k : {Names::kSurfaceSimple, Names::kSurfaceReflective, Names::kSurfaceRefractive, Names::kTilesSimple,
                          Names::kTilesReflective, Names::kEdgeBlendOn, Names::kEdgeBlendOff, Names::kDisplacementOn, Names::kDisplacementOff})
        Shaders::GetDefaultPassContext().keywords.Disable(ShaderKeywordMap::GetOrCreate(k));
    // The slots are emptied before the base teardown, so the registry no longer points at this
    // test's managers while that runs. Capabilities and device go last, leaving both in place for
    // the base teardown.
    GetManagerRegistry().Set(kQualitySettingsSlot, nullptr);
    GetManagerRegistry().Set(kTagManagerSlot, nullptr);
    CoreApiFixture::TearDown();
    *GetGraphicsCapabilities() = m_SavedCaps;
    SetGfxDevice(nullptr);
}

Ref<ZE::Material> WaterFixture::WaterMaterial(const char* shaderName)
{
    auto* shader = static_cast<::Shader*>(MakeObject(::Shader::kClassID));
    shader->SetScript(Shaders::GetBuiltinShaderText(shaderName), false);
    shader->PostLoadActivate(3);
    return ZE::Material::Create(Wrapper<ZE::Shader>(shader));
}

Ref<ZE::GameObject> WaterFixture::Plane(const char* name, ZE::Vector3 at, Ref<ZE::Material> material, int32_t layer,
                                        Ref<ZE::GameObject> parent)
{
    Ref<ZE::GameObject> go = Wrapper<ZE::GameObject>(MakeGameObject(name));
    // Parenting comes first, then the world position is set, so the plane ends up at the given
    // point wherever its parent stands.
    if (parent != nullptr)
        go->get_transform()->SetParent(parent->get_transform(), false);
    go->get_transform()->set_position(at);
    go->set_layer(layer);
    Ref<ZE::Mesh> mesh = ZE::Mesh::Create();
    mesh->set_vertices(ArrayOf<ZE::Vector3>({ZE::Vector3(-5, 0, -5), ZE::Vector3(-5, 0, 5), ZE::Vector3(5, 0, -5), ZE::Vector3(5, 0, 5)}));
    // The order of the corners makes both triangles face up: for 0, 1, 2 the edges are (0, 0, 10)
    // and (10, 0, 0), whose cross product is (0, 100, 0). Reversing it would turn the normals
    // computed below downwards.
    mesh->set_triangles(ArrayOf<int32_t>({0, 1, 2, 2, 1, 3}));
    mesh->RecalculateNormals();
    mesh->RecalculateBounds();
    // The renderer first: the filter hands a mesh set later to the renderer it finds.
    go->AddComponent<ZE::MeshRenderer>()->set_sharedMaterial(material);
    go->AddComponent<ZE::MeshFilter>()->set_sharedMesh(mesh);
    return go;
}

Ref<ZE::Camera> WaterFixture::Eye(ZE::Vector3 at, ZE::Vector3 euler)
{
    Zavel::GameObject* native = MakeGameObject("Eye");
    native->SetTag(5); // the built-in "MainCamera" tag
    Ref<ZE::GameObject> go = Wrapper<ZE::GameObject>(native);
    go->get_transform()->set_position(at);
    go->get_transform()->set_eulerAngles(euler);
    Ref<ZE::Camera> camera = go->AddComponent<ZE::Camera>();
    camera->set_targetTexture(ZE::RenderTexture::Create(kTargetWidth, kTargetHeight, 16));
    camera->set_fieldOfView(60);
    // Matches the target's shape, 64 / 32 = 2; change it together with the target's size.
    camera->set_aspect(2);
    camera->set_nearClipPlane(0.3f);
    camera->set_farClipPlane(100);
    return camera;
}

// Reads the same global keyword set that TearDown clears, so a test must ask before its teardown.
bool WaterFixture::KeywordOn(const char* keyword)
{
    return Shaders::GetDefaultPassContext().keywords.IsEnabled(ShaderKeywordMap::GetOrCreate(keyword));
}
} // namespace WaterTest
