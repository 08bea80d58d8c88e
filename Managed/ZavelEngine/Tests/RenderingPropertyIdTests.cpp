// Material properties by id and as vectors, and the camera and render-texture members mirrored
// cameras need, against the real engine objects (the rendering classes are registered by the
// rendering API tests of this binary).
#include <gtest/gtest.h>

#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixApi.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Graphics/CameraLayers.h"
#include "Runtime/Shaders/Shader.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

// Drives the managed material, camera and render-texture calls against engine objects and checks
// that what is written through one form is read back through the other. The fixture makes a
// recording graphics device current around each test and builds a material from a small inline
// shader, whose three properties the tests read and write. Registration of the camera layer
// classes is queued from a global test environment, because it has to happen before a fixture
// builds the class registry.
void QueueCameraLayersClassRegistrations();

using Vantix::Ref;
namespace ZE = ZavelEngine;

namespace
{
// Before the first fixture builds the class registry: the camera's flare and GUI layers.
struct CameraLayerClasses : ::testing::Environment
{
    void SetUp() override { QueueCameraLayersClassRegistrations(); }
};
// The initialiser is what matters: it adds the environment during static initialisation, before
// the tests run. GoogleTest takes ownership of the object, so it must not be deleted here.
[[maybe_unused]] ::testing::Environment* const s_CameraLayerClasses = ::testing::AddGlobalTestEnvironment(new CameraLayerClasses);

const char* const kCalls[] = {
    "ZavelEngine.Material::SetFloatImpl(System.Int32,System.Single)",
    "ZavelEngine.Material::GetFloatImpl(System.Int32)",
    "ZavelEngine.Material::HasPropertyImpl(System.Int32)",
    "ZavelEngine.Material::SetTextureImpl(System.Int32,ZavelEngine.Texture)",
    "ZavelEngine.Material::INTERNAL_CALL_SetVectorImpl(ZavelEngine.Material,System.Int32,ZavelEngine.Vector4&)",
    "ZavelEngine.Material::INTERNAL_CALL_GetVectorImpl(ZavelEngine.Material,System.Int32,ZavelEngine.Vector4&)",
    "ZavelEngine.RenderTexture::set_isPowerOfTwo(System.Boolean)",
    "ZavelEngine.Camera::set_renderingPath(ZavelEngine.RenderingPath)",
};

// The tests read these defaults back: _Speed gives x 1, z 3 and w 4, and _Size gives 0.5. Changing
// a value here means changing those expectations.
const char* const kShader = "Shader \"Test/Waves\" {\n"
                            "Properties {\n"
                            "  _Speed (\"Speed\", Vector) = (1, 2, 3, 4)\n"
                            "  _Size (\"Size\", Float) = 0.5\n"
                            "  _Mirror (\"Mirror\", 2D) = \"white\" {}\n"
                            "}\n"
                            "SubShader { Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } }\n}\n";

class RenderingPropertyIds : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        CoreApiFixture::SetUp();
        SetGfxDevice(&Device());
    }
    void TearDown() override
    {
        // The base fixture tears down while the recording device is still current, and the device
        // is cleared after that.
        CoreApiFixture::TearDown();
        SetGfxDevice(nullptr);
    }
    static RecordingGfxDevice& Device()
    {
        // Allocated once and never deleted, so the tests share one device and it outlasts static
        // destruction.
        static RecordingGfxDevice* device = new RecordingGfxDevice();
        return *device;
    }
    Ref<ZE::Material> WaveMaterial()
    {
        auto* shader = static_cast<Shader*>(MakeObject(Shader::kClassID));
        // The script goes in before the material is created from the shader, so the material
        // starts with the three properties and their defaults.
        shader->SetScript(kShader, false);
        return ZE::Material::Create(Wrapper<ZE::Shader>(shader));
    }
    static int32_t Id(const char* name) { return ZE::Shader::PropertyToID(Vantix::Str(name)); }
};

TEST_F(RenderingPropertyIds, EveryCallNameResolves)
{
    for (const char* name : kCalls)
        EXPECT_NE(nullptr, rt_lookup_internal_call(name)) << name;
}

// The id and name forms reach the same property; a vector is kept exactly (no colour change).
TEST_F(RenderingPropertyIds, PropertiesByIdAndVectorsReachTheNamedProperty)
{
    Ref<ZE::Material> material = WaveMaterial();
    const int32_t speed = Id("_Speed"), size = Id("_Size"), mirror = Id("_Mirror");
    EXPECT_TRUE(material->HasProperty(speed));
    EXPECT_TRUE(material->HasProperty(size));
    // The shader does not declare this name, so the material has to answer no, whatever id the
    // name is given.
    EXPECT_FALSE(material->HasProperty(Id("_Elsewhere")));

    // The shader's default comes back through both forms.
    const ZE::Vector4 initial = material->GetVector(speed);
    EXPECT_FLOAT_EQ(3.0f, initial.z);
    EXPECT_FLOAT_EQ(4.0f, material->GetVector(Vantix::Str("_Speed")).w);
    EXPECT_FLOAT_EQ(0.5f, material->GetFloat(size));

    // A negative component and ones above 1 would show any clamping as well as a colour
    // conversion.
    material->SetVector(speed, ZE::Vector4(-7.5f, 12.25f, 0.0f, 3.5f));
    const ZE::Vector4 byName = material->GetVector(Vantix::Str("_Speed"));
    EXPECT_FLOAT_EQ(-7.5f, byName.x);
    EXPECT_FLOAT_EQ(12.25f, byName.y);
    EXPECT_FLOAT_EQ(3.5f, byName.w);
    // The opposite direction: written by name, read by id.
    material->SetVector(Vantix::Str("_Speed"), ZE::Vector4(0.25f, 0, 0, 9));
    EXPECT_FLOAT_EQ(9.0f, material->GetVector(speed).w);

    material->SetFloat(size, 0.125f);
    EXPECT_FLOAT_EQ(0.125f, material->GetFloat(Vantix::Str("_Size")));

    Ref<ZE::RenderTexture> target = ZE::RenderTexture::Create(16, 16, 16);
    target->set_isPowerOfTwo(true);
    material->SetTexture(mirror, target);
    EXPECT_TRUE(material->GetTexture(Vantix::Str("_Mirror")) == target);
    EXPECT_TRUE(material->GetTexture(mirror) == target);
    // A null texture clears the slot, and the read gives null rather than a texture for the
    // shader's "white" default.
    material->SetTexture(mirror, nullptr);
    EXPECT_TRUE(material->GetTexture(Vantix::Str("_Mirror")) == nullptr);
}

// -1, the id of no name, names nothing: reads are zero, writes change nothing.
TEST_F(RenderingPropertyIds, TheIdOfNoNameReachesNothing)
{
    Ref<ZE::Material> material = WaveMaterial();
    EXPECT_EQ(-1, ZE::Shader::PropertyToID(nullptr));
    EXPECT_FALSE(material->HasProperty(-1));
    material->SetFloat(-1, 4.0f);
    material->SetVector(-1, ZE::Vector4(1, 1, 1, 1));
    material->SetTexture(-1, ZE::RenderTexture::Create(4, 4, 0));
    EXPECT_EQ(0.0f, material->GetFloat(-1));
    EXPECT_EQ(0.0f, material->GetVector(-1).x);
    EXPECT_TRUE(material->GetTexture(-1) == nullptr);
    // The declared properties still hold the shader's 0.5 and 1, so the writes through -1 did not
    // land on a neighbour.
    EXPECT_FLOAT_EQ(0.5f, material->GetFloat(Id("_Size")));
    EXPECT_FLOAT_EQ(1.0f, material->GetVector(Id("_Speed")).x);
}

TEST_F(RenderingPropertyIds, CamerasTakeTheirRenderingPathAndAFlareLayer)
{
    Ref<ZE::GameObject> go = Wrapper<ZE::GameObject>(MakeGameObject("Mirror"));
    Ref<ZE::Camera> camera = go->AddComponent<ZE::Camera>();
    auto* native = static_cast<::Camera*>(camera->GetCachedPtr());
    // Two different paths are set in turn, so a setter that did nothing would fail for at least
    // one of them, whatever path a new camera starts with.
    for (ZE::RenderingPath path : {ZE::RenderingPath::VertexLit, ZE::RenderingPath::Forward})
    {
        camera->set_renderingPath(path);
        EXPECT_EQ(static_cast<int>(path), native->GetRenderingPath());
    }
    Ref<ZE::FlareLayer> flares = go->AddComponent<ZE::FlareLayer>();
    // Asserted rather than expected, because the next line dereferences the component.
    ASSERT_TRUE(flares != nullptr);
    EXPECT_TRUE(static_cast<Object*>(flares->GetCachedPtr())->IsDerivedFrom(FlareLayer::kClassID));
}
} // namespace
