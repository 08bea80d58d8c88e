// Camera frames on the recording device (its programs accept any text, so material passes
// apply): the depth texture holds opaque objects only, with their shadow-caster pass, nearest
// first, before the forward loop draws the frame; cameras switched on or off while the registry
// renders change its lists only afterwards.
#include "Runtime/Camera/Camera.h"
#include "Runtime/EngineServices/PlayerLoopCallbacks.h"
#include "Runtime/Camera/CameraRegistry.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/DrawCallBatcher.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderingCommandBuffer.h"
#include "Runtime/Camera/ReplacementPasses.h"
#include "Runtime/Camera/SceneCulling.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"

#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Graphics/ImageFilters.h"
#include "Runtime/Graphics/LODGroupManager.h"
#include "Runtime/EngineServices/PlayerLoopServices.h"
#include "Runtime/EngineServices/Quality/QualitySettings.h"
#include "Runtime/EngineServices/TimeManager.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/RendererRenderNode.h"
#include "Runtime/Graphics/RendererIntermediate.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Graphics/RenderLoopHooks.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/SharedLightData.h"
#include "Runtime/Graphics/TempBufferPool.h"
#include "Runtime/Camera/DeferredShared.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/Texture2D.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"
#include "TestSupport/Rendering/MesaScene.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

void QueueMeshesClassRegistrations();
void QueueTexturesClassRegistrations();

namespace
{
class AcceptingProgram : public GpuProgram
{
public:
    AcceptingProgram() { m_Kind = 6; }
};
class AcceptingDevice : public RecordingGfxDevice
{
public:
    GpuProgram* CreateGpuProgram(int, const char*, size_t, GpuProgramParameters*) override { return new AcceptingProgram(); }
    void SetRenderer(int renderer) { m_Renderer = renderer; }
    // What each draw saw of a few built-in values and the scissor, when asked to keep it.
    struct DrawState
    {
        float reflectionWeight = 0, shConstant = 0, lightColor = 0, shadowOffsetX = 0, shadowStrength = 0;
        bool scissorOn = false;
        RectInt scissor, viewport;
    };
    bool keepDrawStates = false;
    std::vector<DrawState> drawStates;
    void DrawBuffers(GfxBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount, const DrawBuffersRange* ranges, int rangeCount,
                     VertexDeclaration* declaration, const ChannelAssignment& channels) override
    {
        if (keepDrawStates)
        {
            int boxMin = -1, shc = -1;
            FindBuiltinVector("zavel_SpecCube0_BoxMin", boxMin);
            FindBuiltinVector("zavel_SHC", shc);
            DrawState d;
            d.reflectionWeight = GetBuiltinParamValues().vectors[boxMin][3];
            d.shConstant = GetBuiltinParamValues().vectors[shc][3];
            int color = -1, offsets = -1, shadowData = -1;
            FindBuiltinVector("_LightColor0", color);
            FindBuiltinVector("_ShadowOffsets0", offsets);
            FindBuiltinVector("_LightShadowData", shadowData);
            d.lightColor = GetBuiltinParamValues().vectors[color][0];
            d.shadowOffsetX = GetBuiltinParamValues().vectors[offsets][0];
            d.shadowStrength = GetBuiltinParamValues().vectors[shadowData][0];
            d.scissorOn = IsScissorEnabled();
            d.scissor = GetScissorRect();
            d.viewport = GetViewport();
            drawStates.push_back(d);
        }
        RecordingGfxDevice::DrawBuffers(indexBuffer, streams, streamCount, ranges, rangeCount, declaration, channels);
    }
    // Whether each applied pass was chosen with shadows off (the keyword state when it applies).
    std::vector<bool> passShadowsOff;
    void SetShaders(GpuProgram* program, const GpuProgramParameters* params, const uint8_t* values, size_t valueSize) override
    {
        if (keepDrawStates)
            passShadowsOff.push_back(Shaders::GetDefaultPassContext().keywords.IsEnabled(5));
        RecordingGfxDevice::SetShaders(program, params, values, valueSize);
    }
};

// A renderer component drawing one shared quad.
class QuadRenderer : public Renderer
{
    ZAVEL_DECLARE_OBJECT_CLASS(QuadRenderer, Renderer, 253)
public:
    explicit QuadRenderer(MemLabelId label) : Renderer(label, kRendererMesh) {}
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
    void DrawSubMesh(int, const RendererDrawContext& context) override { DrawMeshSubset(*context.device, *s_Quad, 0); }
    void UpdateLocalAABB() override { m_LocalAABB = AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 0)); }
    static Mesh* s_Quad;
};
Mesh* QuadRenderer::s_Quad = nullptr;
ZAVEL_IMPLEMENT_CLASS(QuadRenderer)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(QuadRenderer)

std::string PassText(const char* tags)
{
    return std::string("Pass { ") + tags +
           " Program \"vp\" { SubProgram \"gles3 \" { \"#ifdef VERTEX\nvoid main() {}\n#endif\n#ifdef FRAGMENT\nvoid main() {}\n#endif\n\" } } } ";
}

// The cube faces' axes in face order: +x, -x, +y, -y, +z, -z.
const Vector3f kCubeFaceAxes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};

class RecordedFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Thread::RecordMainThreadID();
        StaticInitRegistry::ExecuteInitializations();
        FastPropertyName::InitRegistry();
        ShaderKeywordMap::CreateWithBuiltins();
        static bool built = false;
        if (!built)
        {
            ClassRegistry::StaticInitialize();
            QueueObjectModelClassRegistrations();
            QueueCameraClassRegistrations();
            QueueRendererClassRegistrations();
            QueueShadersClassRegistrations();
            QueueMeshesClassRegistrations();
            QueueTexturesClassRegistrations();
            QueueRenderSettingsClassRegistrations();
            QueueQualityClassRegistrations();
            RegisterQueuedObjectModelClasses();
            QuadRenderer::RegisterClass();
            ClassRegistry::RegisterAllQueued();
            built = true;
        }
        ResetLogStateForTests();
        SetConsoleHook([](int, const char*, va_list) { return 0; });
        SetGfxDevice(&m_Device);
        m_Quad = Make<Mesh>();
        const Vector3f p[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
        const uint32_t tris[6] = {0, 1, 2, 0, 2, 3};
        ASSERT_TRUE(m_Quad->SetVertices(p, 4));
        ASSERT_TRUE(m_Quad->SetIndices32(tris, 6, 0, kPrimitiveTriangles));
        QuadRenderer::s_Quad = m_Quad;
        m_Camera = Make<Camera>();
        m_Camera->SetDefaultValues();
        auto* go = Make<GameObject>();
        auto* t = Make<Transform>();
        go->AddComponentInternal(*t);
        go->AddComponentInternal(*m_Camera);
        go->SetSelfActiveInternal(true);
        m_Camera->SetTargetBuffers(m_Device.GetBackBufferColorSurface(), m_Device.GetBackBufferDepthSurface());
    }
    void TearDown() override
    {
        for (size_t i = m_Created.size(); i-- > 0;)
            if (Object* o = Object::FindLiveObjectLocked(m_Created[i]))
            {
                if (o->GetDynamicClassID() != Transform::kClassID && o->GetDynamicClassID() != GameObject::kClassID)
                    o->CleanupBeforeDelete();
                Object::DestroyAndFree(o);
            }
        m_Created.clear();
        DestroyTempBufferPool();
        ::Material::ReleaseDefaultMaterial();
        Shader::ReleaseDefaultRuntime();
        Shader::ProcessPendingRuntimeChanges();
        GetCameraRegistry().Destroy();
        GetRendererScene().Clear();
        SetGfxDevice(nullptr);
        Shaders::GetDefaultPassContext().properties.Clear(false);
        ShaderKeywordMap::Destroy();
        ResetLogStateForTests();
    }
    template<class T> T* Make()
    {
        auto* o = static_cast<T*>(ClassRegistry::CreateObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        m_Created.push_back(o->GetInstanceID());
        return o;
    }
    void CullAndRender()
    {
        CullResults results;
        m_Camera->CullForRender(results);
        m_Camera->Render(results, Camera::kRenderFlagSetRenderTarget);
    }
    ::Material* MakeMaterial(const std::string& text)
    {
        Shader* s = Make<Shader>();
        EXPECT_TRUE(s->SetScript(text, false));
        ::Material* m = Make<::Material>();
        m->SetShader(s);
        return m;
    }
    // A 16x16 cube render texture, or null when the cube dimension is refused.
    RenderTexture* MakeCube()
    {
        RenderTexture* cube = Make<RenderTexture>();
        cube->SetWidth(16);
        cube->SetHeight(16);
        return cube->SetDimension(kTexDimCUBE) ? cube : nullptr;
    }
    // A square in the scene (not a camera's own list), seen by every camera that looks at it.
    void AddSceneQuad(::Material* material, const Vector3f& position)
    {
        Matrix4x4f m;
        m.SetPosition(position);
        MeshIntermediateRenderer::Create(m, m_Quad, material->GetInstanceID(), 0, 1, true, 0, nullptr);
    }
    void AddQuad(::Material* material, float z, bool receiveShadows = true)
    {
        Matrix4x4f m;
        m.SetPosition(Vector3f(0, 0, z));
        MeshIntermediateRenderer::Create(m, m_Quad, material->GetInstanceID(), 0, 1, receiveShadows, 0, &m_Camera->GetIntermediateRenderers());
    }

    AcceptingDevice m_Device;
    Mesh* m_Quad = nullptr;
    Camera* m_Camera = nullptr;
    std::vector<InstanceID> m_Created;
};
} // namespace

TEST_F(RecordedFrameTest, DepthTextureHoldsOpaqueCastersNearestFirst)
{
    // One material per caster: intermediate mesh draws of one pass merge, and the order is read
    // from each draw's world matrix.
    auto caster = [&]() {
        return MakeMaterial("Shader \"Test/Caster\" { SubShader { " + PassText("") + PassText("Tags { \"LightMode\" = \"ShadowCaster\" }") +
                            "} }\n");
    };
    ::Material* plain = MakeMaterial("Shader \"Test/Plain\" { SubShader { " + PassText("") + "} }\n");
    ::Material* glass = MakeMaterial("Shader \"Test/Glass\" { SubShader { Tags { \"Queue\" = \"Transparent\" } " + PassText("") +
                                     PassText("Tags { \"LightMode\" = \"ShadowCaster\" }") + "} }\n");
    AddQuad(caster(), 10);
    AddQuad(glass, 4);   // transparent: no depth
    AddQuad(caster(), 5);
    AddQuad(plain, 7);   // no shadow-caster pass: no depth
    AddQuad(caster(), 20);

    m_Camera->SetDepthTextureMode(kDepthTexDepthBit);
    GraphicsCapabilities& caps = GetGraphicsCaps();
    const GraphicsCapabilities saved = caps;
    caps.supportsRenderTextures = true;
    CullResults results;
    m_Camera->CullForRender(results);
    m_Device.draws.clear();
    m_Camera->Render(results, Camera::kRenderFlagSetRenderTarget);
    caps = saved;

    // Three depth draws, then the frame: four opaque objects and the glass.
    ASSERT_EQ(m_Device.draws.size(), 8u);
    const float depthOrder[3] = {5, 10, 20};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m_Device.draws[(size_t)i].world.GetPosition().z, depthOrder[i]) << i;
    EXPECT_EQ(m_Device.draws.back().world.GetPosition().z, 4.0f); // transparent last
    // The texture went back to the pool when the camera finished; shaders saw it meanwhile.
    EXPECT_EQ(m_Camera->GetDepthTexture(), nullptr);
    EXPECT_EQ(GetTempBufferPool().GetInUseCount(), 0u);
    EXPECT_EQ(GetTempBufferPool().GetFreeCount(), 1u);
    EXPECT_TRUE(Shaders::GetDefaultPassContext().properties.HasProperty(ShaderPropertyID("_CameraDepthTexture")));
}

// A deferred frame publishes its own depth where the device samples depth surfaces: no separate
// depth texture then, even when the mode asks; without that the frame always gets one. A forward
// frame whose lights want screen-space shadows gets one too, unless a replacement shader draws it
// or the projection is oblique.
TEST_F(RecordedFrameTest, FramesRenderADepthTextureWhereTheirPathOrShadowsNeedOne)
{
    ::Material* caster = MakeMaterial("Shader \"Test/Caster\" { SubShader { " + PassText("") +
                                      PassText("Tags { \"LightMode\" = \"ShadowCaster\" }") + "} }\n");
    struct Case
    {
        int path;
        int mode;
        bool nativeDepth;
        bool depthTexture;
        bool screenSpaceShadows = false, replacement = false, oblique = false;
    };
    const Case cases[] = {
        {kRenderPathDeferred, kDepthTexDepthBit, true, false},
        {kRenderPathDeferred, 0, false, true},
        {kRenderPathLegacyDeferred, kDepthTexDepthNormalsBit, false, true},
        {kRenderPathForward, kDepthTexDepthBit, true, true},
        {kRenderPathForward, 0, false, false},
        {kRenderPathForward, 0, true, true, true},
        {kRenderPathForward, 0, true, false, true, true},
        {kRenderPathForward, 0, true, false, true, false, true},
        {kRenderPathDeferred, 0, true, false, true},
    };
    GraphicsCapabilities& caps = GetGraphicsCaps();
    const GraphicsCapabilities saved = caps;
    for (const Case& c : cases)
    {
        caps.supportsRenderTextures = true;
        caps.hasNativeDepthTexture = c.nativeDepth;
        AddQuad(caster, 5);
        m_Camera->SetDepthTextureMode(c.mode);
        Camera::MatrixState matrices;
        m_Camera->SaveMatrixState(matrices);
        if (c.oblique)
        {
            Matrix4x4f projection = m_Camera->GetProjectionMatrix();
            projection.Get(2, 0) = 0.25f;
            m_Camera->SetProjectionMatrix(projection);
        }
        CullResults results;
        m_Camera->CullForRender(results);
        results.renderingPath = c.path;
        results.screenSpaceShadowDepth = c.screenSpaceShadows;
        if (c.replacement)
            results.replacementShader = caster->GetShader();
        m_Camera->RenderDepthTextures(results);
        EXPECT_EQ(c.depthTexture, m_Camera->GetDepthTexture() != nullptr)
            << "path " << c.path << ", mode " << c.mode << ", screen-space shadows " << c.screenSpaceShadows << ", replacement "
            << c.replacement << ", oblique " << c.oblique;
        m_Camera->ReleaseDepthTextures();
        m_Camera->RestoreMatrixState(matrices);
        m_Camera->GetIntermediateRenderers().ReleaseFrom(0);
    }
    caps = saved;
}

// A GL device is left drawing into the camera's target after the depth texture, not into the
// depth texture; other devices bind the target when the frame sets up.
TEST_F(RecordedFrameTest, GLDevicesGoBackToTheCameraTargetAfterTheDepthTexture)
{
    GraphicsCapabilities& caps = GetGraphicsCaps();
    const GraphicsCapabilities saved = caps;
    caps.supportsRenderTextures = true;
    caps.npotRenderTextureSupport = 2;
    for (bool& supported : caps.supportsRenderTextureFormat)
        supported = true;
    RenderTexture* target = Make<RenderTexture>();
    target->SetWidth(16);
    target->SetHeight(16);
    ASSERT_TRUE(target->Create());
    m_Camera->SetTargetTexture(target);
    m_Camera->SetDepthTextureMode(kDepthTexDepthBit);
    const struct
    {
        int renderer;
        bool backToTarget;
    } cases[] = {
        {kGfxRendererOpenGLES20, true},
        {kGfxRendererOpenGLES3x, true},
        {kGfxRendererOpenGLCore, true},
        {kGfxRendererVulkan, false},
    };
    for (const auto& c : cases)
    {
        m_Device.SetRenderer(c.renderer);
        CullResults results;
        m_Camera->CullForRender(results);
        results.renderingPath = kRenderPathForward;
        m_Camera->RenderDepthTextures(results);
        ASSERT_NE(m_Camera->GetDepthTexture(), nullptr);
        EXPECT_EQ(RenderTexture::GetActive(), c.backToTarget ? target : m_Camera->GetDepthTexture()) << "renderer " << c.renderer;
        m_Camera->ReleaseDepthTextures();
        m_Camera->GetIntermediateRenderers().ReleaseFrom(0);
    }
    m_Device.SetRenderer(0);
    RenderTexture::SetActive(nullptr);
    caps = saved;
}

TEST_F(RecordedFrameTest, SoftParticlesFollowTheDepthTexture)
{
    auto* quality = Make<QualitySettings>();
    quality->SetDefaultValues();
    GetManagerRegistry().Set(kQualitySettingsSlot, quality);
    bool& soft = quality->GetLevels()[size_t(quality->GetCurrentIndex())].softParticles;
    GraphicsCapabilities& caps = GetGraphicsCaps();
    const GraphicsCapabilities saved = caps;
    caps.supportsRenderTextures = true;
    const int keyword = ShaderKeywordMap::GetOrCreate("SOFTPARTICLES_ON");
    const struct
    {
        bool soft, ortho;
        int depthMode;
        bool on;
    } cases[] = {
        {true, false, kDepthTexDepthBit, true},
        {true, false, 0, false},
        {true, false, kDepthTexDepthNormalsBit, false},
        {true, true, kDepthTexDepthBit, false},
        {false, false, kDepthTexDepthBit, false},
    };
    for (const auto& c : cases)
    {
        soft = c.soft;
        m_Camera->SetOrthographic(c.ortho);
        m_Camera->SetDepthTextureMode(c.depthMode);
        Shaders::GetDefaultPassContext().keywords.Enable(keyword); // a previous camera left it on
        CullResults results;
        m_Camera->CullForRender(results);
        m_Camera->Render(results, Camera::kRenderFlagSetRenderTarget);
        EXPECT_EQ(Shaders::GetDefaultPassContext().keywords.IsEnabled(keyword), c.on)
            << "soft " << c.soft << " ortho " << c.ortho << " mode " << c.depthMode;
    }
    caps = saved;
    m_Camera->SetOrthographic(false);
    m_Camera->SetDepthTextureMode(0);
    Shaders::GetDefaultPassContext().keywords.Disable(keyword);
    GetManagerRegistry().Set(kQualitySettingsSlot, nullptr);
}

TEST_F(RecordedFrameTest, ForwardRunSetsTheCamerasShadowFadeCentre)
{
    AddQuad(MakeMaterial("Shader \"Test/Plain\" { SubShader { " + PassText("") + "} }\n"), 10);
    int center = -1;
    ASSERT_TRUE(FindBuiltinVector("zavel_ShadowFadeCenterAndType", center));
    float* v = m_Device.GetBuiltinParamValues().vectors[center];
    v[0] = v[1] = v[2] = v[3] = -7.0f;
    Transform* cameraTransform = m_Camera->GetGameObject().GetTransformPtr();
    cameraTransform->SetLocalPosition(Vector3f(1, 2, 3));
    m_Camera->TransformChanged();
    CullAndRender();
    cameraTransform->SetLocalPosition(Vector3f(0, 0, 0));
    m_Camera->TransformChanged();
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{1, 2, 3, 0})) << "without the lighting module: the camera, type 0";
}

TEST(DepthPassKey, NearerAndStaticBatchesSortFirst)
{
    // Camera-space depth is negative in front of the camera: a nearer object has the smaller key.
    EXPECT_LT(DepthPassSortKey(0, 0, -5.0f, 10), DepthPassSortKey(0, 0, -50.0f, 10));
    EXPECT_LT(DepthPassSortKey(0, 1, -500.0f, 10), DepthPassSortKey(0, 2, -5.0f, 10));
    EXPECT_EQ(DepthPassSortKey(1, 0, 0.0f, 0), 1u << 27);
}

namespace
{
// Switches the camera off from inside its own render, as a script might.
struct DisablingRenderable : CameraRenderable
{
    Camera* camera = nullptr;
    bool listedWhileRendering = false;
    void RenderRenderable(const CullResults&) override
    {
        camera->SetEnabled(false);
        listedWhileRendering = GetCameraRegistry().Contains(*camera);
    }
};
} // namespace

// A disabled camera is culled only by a stand-alone request; the frame's culling leaves its
// results incomplete, so nothing is drawn from them.
TEST_F(RecordedFrameTest, ADisabledCameraIsCulledOnlyWhenRenderedStandAlone)
{
    m_Camera->SetEnabled(false);
    CullResults forFrame;
    m_Camera->CullForRender(forFrame);
    EXPECT_FALSE(forFrame.cullingComplete);
    CullResults standalone;
    m_Camera->CullStandalone(standalone, nullptr, "");
    EXPECT_TRUE(standalone.cullingComplete);
    EXPECT_FALSE(m_Camera->IsCulling());
}

TEST_F(RecordedFrameTest, CameraDisabledWhileRenderingLeavesTheListAfterTheRender)
{
    m_Camera->SetEnabled(false);
    m_Camera->SetEnabled(true); // added to the registry like an enabled camera
    ASSERT_TRUE(GetCameraRegistry().Contains(*m_Camera));
    DisablingRenderable renderable;
    renderable.camera = m_Camera;
    GetCameraRegistry().AddRenderable(&renderable, 2000);
    GetCameraRegistry().RenderCamerasOfDisplay(0);
    GetCameraRegistry().RemoveRenderable(&renderable);
    EXPECT_TRUE(renderable.listedWhileRendering);
    EXPECT_FALSE(GetCameraRegistry().Contains(*m_Camera));
    EXPECT_TRUE(GetCameraRegistry().GetRenderables().empty());

    // Enabled and disabled again within one render: in no list afterwards.
    m_Camera->SetEnabled(true);
    ASSERT_TRUE(GetCameraRegistry().Contains(*m_Camera));
    struct Toggle : CameraRenderable
    {
        Camera* camera = nullptr;
        Camera* other = nullptr;
        void RenderRenderable(const CullResults&) override
        {
            other->SetEnabled(true);
            other->SetEnabled(false);
        }
    } toggle;
    Camera* other = Make<Camera>();
    other->SetDefaultValues();
    auto* go = Make<GameObject>();
    auto* t = Make<Transform>();
    go->AddComponentInternal(*t);
    go->AddComponentInternal(*other);
    go->SetSelfActiveInternal(true);
    other->SetEnabled(false);
    toggle.other = other;
    GetCameraRegistry().AddRenderable(&toggle, 1000);
    GetCameraRegistry().RenderCamerasOfDisplay(0);
    GetCameraRegistry().RemoveRenderable(&toggle);
    EXPECT_FALSE(GetCameraRegistry().Contains(*other));
    EXPECT_EQ(GetCameraRegistry().GetCount(), 1u);
}

// A group of two levels: the near level's renderer is drawn close by, the far level's further
// away, and nothing beyond the group's last distance.
TEST_F(RecordedFrameTest, LODGroupSwitchesLevelsWithDistance)
{
    ::Material* plain = MakeMaterial("Shader \"Test/Plain\" { SubShader { " + PassText("") + "} }\n");
    LODGroupOwner owner;
    owner.lods.resize(2);
    owner.lods[0].screenRelativeHeight = 0.5f;
    owner.lods[1].screenRelativeHeight = 0.1f;
    LODGroupManager& lods = GetLODGroupManager();
    lods.Clear();
    const int32_t group = lods.AddGroup(owner, Vector3f(0, 0, 0), 1.0f);
    QuadRenderer* levels[2];
    for (int i = 0; i < 2; ++i)
    {
        auto* go = Make<GameObject>();
        auto* t = Make<Transform>();
        go->AddComponentInternal(*t);
        go->SetSelfActiveInternal(true);
        levels[i] = Make<QuadRenderer>();
        go->AddComponentInternal(*levels[i]);
        levels[i]->SetMaterialCount(1);
        levels[i]->SetMaterial(plain->GetInstanceID(), 0);
        levels[i]->PostLoadActivate(8);
    }
    Renderer::ProcessPendingSceneUpdates(false);
    for (int i = 0; i < 2; ++i)
    {
        RendererSceneNode& node = GetRendererScene().GetNode(levels[i]->GetSceneHandle());
        node.lodGroupIndex = (uint16_t)group;
        node.lodMask = 1u << i;
    }
    // The camera on the group's axis looking at it, from near, middle and far.
    Transform* cameraTransform = m_Camera->GetGameObject().GetTransformPtr();
    const struct
    {
        float distance;
        std::vector<BaseRenderer*> visible;
    } cases[] = {{1.5f, {levels[0]}}, {5.0f, {levels[1]}}, {40.0f, {}}};
    for (const auto& c : cases)
    {
        cameraTransform->SetLocalPosition(Vector3f(0, 0, -c.distance));
        m_Camera->TransformChanged();
        lods.RemoveCamera(m_Camera); // a fresh choice, not a cross-fade from the last one
        CullResults results;
        m_Camera->CullForRender(results);
        std::vector<BaseRenderer*> visible;
        for (const VisibleRenderer& v : results.visibleNodes)
            visible.push_back(v.renderer);
        EXPECT_EQ(visible, c.visible) << "at distance " << c.distance;
    }
    lods.Clear();
}

// Per-frame renderers: one made for a camera is drawn by that camera only and is gone after its
// render; one whose mesh is destroyed before the frame draws nothing.
TEST_F(RecordedFrameTest, PerFrameRenderersBelongToTheirCameraAndTheirFrame)
{
    ::Material* plain = MakeMaterial("Shader \"Test/Plain\" { SubShader { " + PassText("") + "} }\n");
    Camera* other = Make<Camera>();
    other->SetDefaultValues();
    auto* go = Make<GameObject>();
    auto* t = Make<Transform>();
    go->AddComponentInternal(*t);
    go->AddComponentInternal(*other);
    go->SetSelfActiveInternal(true);
    other->SetTargetBuffers(m_Device.GetBackBufferColorSurface(), m_Device.GetBackBufferDepthSurface());

    AddQuad(plain, 5);
    auto frameDraws = [&](Camera* camera) {
        m_Device.draws.clear();
        CullResults results;
        camera->CullForRender(results);
        camera->Render(results, Camera::kRenderFlagSetRenderTarget);
        return m_Device.draws.size();
    };
    EXPECT_EQ(frameDraws(other), 0u);
    EXPECT_EQ(frameDraws(m_Camera), 1u);
    EXPECT_EQ(m_Camera->GetIntermediateRenderers().Count(), 0u);
    EXPECT_EQ(frameDraws(m_Camera), 0u);

    Mesh* doomed = Make<Mesh>();
    const Vector3f p[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const uint32_t tri[3] = {0, 1, 2};
    ASSERT_TRUE(doomed->SetVertices(p, 3));
    ASSERT_TRUE(doomed->SetIndices32(tri, 3, 0, kPrimitiveTriangles));
    Matrix4x4f at;
    at.SetPosition(Vector3f(0, 0, 5));
    MeshIntermediateRenderer* r = MeshIntermediateRenderer::Create(at, doomed, plain->GetInstanceID(), 0, 1, true, 0, &m_Camera->GetIntermediateRenderers());
    doomed->CleanupBeforeDelete();
    Object::DestroyAndFree(doomed);
    EXPECT_EQ(r->GetMesh(), nullptr);
    EXPECT_EQ(frameDraws(m_Camera), 0u);
}

// A cube-map render from the origin with a square on each axis: every face sees exactly the
// square of its own axis (faces +x, -x, +y, -y, +z, -z in order), and the camera and the
// caller's target and viewport are themselves again afterwards. Anything but a cube render texture is refused.
static int* s_CubeFacePath = nullptr;

TEST_F(RecordedFrameTest, RenderToCubemapLooksAlongEachAxisInFaceOrder)
{
    ::Material* plain = MakeMaterial("Shader \"Test/Plain\" { SubShader { " + PassText("Cull Off") + "} }\n");
    RenderTexture* cube = MakeCube();
    ASSERT_NE(cube, nullptr);
    const Vector3f* axes = kCubeFaceAxes;
    // Added in another order than the faces, so only the faces' own views give the face order.
    for (int i : {3, 0, 5, 1, 4, 2})
        AddSceneQuad(plain, axes[i] * 5.0f);
    m_Camera->SetFieldOfView(60.0f);
    GraphicsCapabilities& caps = GetGraphicsCaps();
    const GraphicsCapabilities saved = caps;
    caps.supportsRenderTextures = caps.hasRenderToCubemap = true;
    m_Device.draws.clear();
    const RectInt callersViewport{3, 4, 50, 60};
    RenderTexture::SetActive(nullptr); // binding the back buffer sets the screen's viewport
    m_Device.SetViewport(callersViewport);
    const bool rendered = m_Camera->RenderToCubemap(cube, 0x3F);
    caps = saved;
    ASSERT_TRUE(rendered);
    // The caller's frame goes on drawing where it did.
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    EXPECT_EQ(m_Device.GetViewport(), callersViewport);
    ASSERT_EQ(m_Device.draws.size(), 6u);
    for (int face = 0; face < 6; ++face)
        EXPECT_EQ(m_Device.draws[(size_t)face].world.GetPosition(), axes[face] * 5.0f) << "face " << face;

    EXPECT_TRUE(m_Camera->IsImplicitWorldToCameraMatrix());
    EXPECT_EQ(m_Camera->GetFieldOfView(), 60.0f);
    // A deferred camera draws its faces forward and keeps its path.
    m_Camera->SetRenderingPath(kRenderPathDeferred);
    m_Device.draws.clear();
    caps.supportsRenderTextures = caps.hasRenderToCubemap = caps.hasDeferredShadingSupport = true;
    int facePath = -1;
    s_CubeFacePath = &facePath;
    const auto previousHook = GetRenderLoopHooks().afterCameraRender;
    GetRenderLoopHooks().afterCameraRender = [](Camera& c) { *s_CubeFacePath = c.GetRenderingPath(); };
    EXPECT_TRUE(m_Camera->RenderToCubemap(cube, 0x1));
    GetRenderLoopHooks().afterCameraRender = previousHook;
    EXPECT_EQ(facePath, kRenderPathForward);
    EXPECT_EQ(m_Camera->GetRenderingPath(), kRenderPathDeferred);
    caps = saved;
    m_Camera->SetRenderingPath(-1);
    EXPECT_EQ(m_Camera->GetTargetTexture(), nullptr);
    // A face mask of 0 renders nothing but succeeds.
    m_Device.draws.clear();
    caps.supportsRenderTextures = caps.hasRenderToCubemap = true;
    EXPECT_TRUE(m_Camera->RenderToCubemap(cube, 0));
    caps = saved;
    EXPECT_TRUE(m_Device.draws.empty());
    GetRendererScene().ReleaseIntermediateRenderers();

    EXPECT_FALSE(m_Camera->RenderToCubemap(Make<RenderTexture>(), 0x3F));
    EXPECT_FALSE(m_Camera->RenderToCubemap(nullptr, 0x3F));
}

// A cube-map render hands its culling callback and value to every face's culling: the faces
// draw only what the callback keeps (here the squares on the positive side of the axis the
// value names), and a render without one culls as before.
namespace
{
std::atomic<int> s_CustomCullCalls{0};
int KeepPositiveAlongAxis(const CullingParameters&, const RendererSceneNode*, const AABB* boxes, int32_t* indices, int count, int32_t axis)
{
    ++s_CustomCullCalls;
    int kept = 0;
    for (int i = 0; i < count; ++i)
        if (boxes[indices[i]].m_Center[axis] > 0.0f)
            indices[kept++] = indices[i];
    return kept;
}
} // namespace

TEST_F(RecordedFrameTest, RenderToCubemapCullsEachFaceWithTheCallersCallback)
{
    ::Material* plain = MakeMaterial("Shader \"Test/Plain\" { SubShader { " + PassText("Cull Off") + "} }\n");
    RenderTexture* cube = MakeCube();
    ASSERT_NE(cube, nullptr);
    const Vector3f* axes = kCubeFaceAxes;
    for (int i = 0; i < 6; ++i)
        AddSceneQuad(plain, axes[i] * 5.0f);
    GraphicsCapabilities& caps = GetGraphicsCaps();
    const GraphicsCapabilities saved = caps;
    caps.supportsRenderTextures = caps.hasRenderToCubemap = true;
    const struct
    {
        int axis;
        Vector3f kept;
    } cases[] = {{0, axes[0]}, {1, axes[2]}, {2, axes[4]}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.axis);
        m_Device.draws.clear();
        s_CustomCullCalls = 0;
        EXPECT_TRUE(m_Camera->RenderToCubemap(cube, 0x3F, &KeepPositiveAlongAxis, c.axis));
        EXPECT_GE(s_CustomCullCalls.load(), 6);
        ASSERT_EQ(m_Device.draws.size(), 1u);
        EXPECT_EQ(m_Device.draws[0].world.GetPosition(), c.kept * 5.0f);
    }
    m_Device.draws.clear();
    s_CustomCullCalls = 0;
    EXPECT_TRUE(m_Camera->RenderToCubemap(cube, 0x3F));
    EXPECT_EQ(m_Device.draws.size(), 6u);
    EXPECT_EQ(s_CustomCullCalls.load(), 0);
    caps = saved;
    GetRendererScene().ReleaseIntermediateRenderers();
}

// A cube render texture's faces render into a temporary texture of the cube's format, each then
// copied into its face with the blit-copy material; the temporary goes back to the pool.
TEST_F(RecordedFrameTest, CubeRenderTextureFacesAreCopiedFromATemporary)
{
    ::Material* plain = MakeMaterial("Shader \"Test/Plain\" { SubShader { " + PassText("Cull Off") + "} }\n");
    Shader* blit = Make<Shader>();
    ASSERT_TRUE(blit->SetScript("Shader \"Hidden/BlitCopy\" { Properties { _MainTex (\"Texture\", 2D) = \"white\" {} } SubShader { " +
                                    PassText("Cull Off ZTest Always") + "} }\n",
                                false));
    ScriptMapper* mapper = Make<ScriptMapper>();
    mapper->AddShader(blit, "Hidden/BlitCopy");
    GetManagerRegistry().Set(kScriptMapperSlot, mapper);
    RenderTexture* cube = MakeCube();
    ASSERT_NE(cube, nullptr);
    AddSceneQuad(plain, Vector3f(5, 0, 0));
    GraphicsCapabilities& caps = GetGraphicsCaps();
    const GraphicsCapabilities saved = caps;
    caps.supportsRenderTextures = caps.hasRenderToCubemap = true;
    caps.npotRenderTextureSupport = 2;
    for (bool& supported : caps.supportsRenderTextureFormat)
        supported = true;
    m_Device.draws.clear();
    const bool rendered = m_Camera->RenderToCubemap(cube, 0x1);
    caps = saved;
    GetRendererScene().ReleaseIntermediateRenderers();
    if (Material* copy = GetBlitCopyMaterial())
        DestroyObjectImmediate(copy);
    ReleaseBlitCopyMaterial();
    GetManagerRegistry().Set(kScriptMapperSlot, nullptr);
    ASSERT_TRUE(rendered);
    ASSERT_EQ(2u, m_Device.draws.size()) << "the face's object, then the copy";
    EXPECT_NE(cube->GetTextureID(), m_Device.draws[0].targetTextureID) << "the face renders into the temporary";
    EXPECT_EQ(cube->GetTextureID(), m_Device.draws[1].targetTextureID) << "the copy goes into the cube";
    EXPECT_EQ(0u, GetTempBufferPool().GetInUseCount());
}

// A Cubemap must be readable and ARGB32 or RGB24: anything else is refused with its message
// before anything is drawn.
static std::vector<std::string> s_CubeLog;

TEST_F(RecordedFrameTest, RenderToCubemapRefusesUnreadableAndOtherFormatCubemaps)
{
    RegisterLogHandler([](const char* message, const char*, int, bool) { s_CubeLog.push_back(message != nullptr ? message : ""); });
    GraphicsCapabilities& caps = GetGraphicsCaps();
    const GraphicsCapabilities saved = caps;
    caps.supportsRenderTextures = caps.hasRenderToCubemap = true;
    struct Case { int format; bool readable; const char* message; };
    const Case refused[] = {
        {kTexFormatARGB32, false, "Unable to render to cubemap, make sure it's marked as'Readable'"},
        {kTexFormatRGBA32, true, "Unsupported cubemap format - needs to be ARGB32 or RGB24"},
    };
    for (const Case& c : refused)
    {
        Cubemap* cubemap = Make<Cubemap>();
        ASSERT_TRUE(cubemap->InitTexture(4, 4, c.format, 0, 6));
        cubemap->SetIsReadable(c.readable);
        s_CubeLog.clear();
        m_Device.draws.clear();
        EXPECT_FALSE(m_Camera->RenderToCubemap(cubemap, 0x3F)) << c.message;
        ASSERT_EQ(1u, s_CubeLog.size()) << c.message;
        EXPECT_EQ(c.message, s_CubeLog[0]);
        EXPECT_TRUE(m_Device.draws.empty());
    }
    caps = saved;
    ResetLogStateForTests();
}

// A render outside the player loop first lets the canvas module rebuild what scripts changed
// since the frame's own canvas step: both of its pre-render hooks run, in the loop's order.
static std::string s_CanvasHooks;

TEST_F(RecordedFrameTest, StandaloneRenderRunsTheCanvasPreRenderHooks)
{
    s_CanvasHooks.clear();
    PlayerLoopCallbacks& loop = GetPlayerLoopCallbacks();
    loop.Set(kLoopCanvasPreRenderMode2, [] { s_CanvasHooks += "world "; });
    loop.Set(kLoopCanvasPreRenderMode1, [] { s_CanvasHooks += "camera "; });
    m_Camera->StandaloneRender(0, nullptr, std::string());
    loop.Set(kLoopCanvasPreRenderMode2, nullptr);
    loop.Set(kLoopCanvasPreRenderMode1, nullptr);
    EXPECT_EQ(s_CanvasHooks, "world camera ");
}

// A device in an invalid state aborts a render outside the player loop after ending the frame
// the call began.
TEST_F(RecordedFrameTest, InvalidDeviceAbortsStandaloneAndCubeRenders)
{
    ::Material* plain = MakeMaterial("Shader \"Test/Plain\" { SubShader { " + PassText("Cull Off") + "} }\n");
    AddSceneQuad(plain, Vector3f(0, 0, 5));
    RenderTexture* cube = MakeCube();
    ASSERT_NE(cube, nullptr);
    GraphicsCapabilities& caps = GetGraphicsCaps();
    const GraphicsCapabilities saved = caps;
    caps.supportsRenderTextures = caps.hasRenderToCubemap = true;
    m_Device.valid = false;
    m_Device.draws.clear();
    m_Camera->StandaloneRender(0, nullptr, std::string());
    EXPECT_FALSE(m_Device.IsInsideFrame());
    EXPECT_FALSE(m_Camera->RenderToCubemap(cube, 0x3F));
    EXPECT_FALSE(m_Device.IsInsideFrame());
    EXPECT_TRUE(m_Device.draws.empty());
    m_Device.valid = true;
    m_Camera->StandaloneRender(0, nullptr, std::string());
    EXPECT_EQ(m_Device.draws.size(), 1u) << "a valid device draws";
    caps = saved;
    GetRendererScene().ReleaseIntermediateRenderers();
}

// A renderer's own material instances: a shared material is copied once for the renderer; an
// index past the list grows it and takes an instance of the default material.
TEST_F(RecordedFrameTest, MaterialInstancesBelongToTheirRenderer)
{
    ::Material* shared = MakeMaterial("Shader \"Test/Plain\" { SubShader { " + PassText("") + "} }\n");
    shared->SetName("Paint");
    auto* go = Make<GameObject>();
    auto* t = Make<Transform>();
    go->AddComponentInternal(*t);
    QuadRenderer* r = Make<QuadRenderer>();
    go->AddComponentInternal(*r);
    r->SetMaterialCount(2);
    r->SetMaterial(shared->GetInstanceID(), 0);

    ::Material* own = r->GetMaterialInstance(0);
    ASSERT_NE(own, nullptr);
    m_Created.push_back(own->GetInstanceID());
    EXPECT_NE(own, shared);
    EXPECT_STREQ(own->GetName(), "Paint (Instance)");
    EXPECT_EQ(r->GetMaterialID(0), own->GetInstanceID());
    EXPECT_EQ(r->GetMaterialInstance(0), own); // already its own: no second copy

    ::Material* extra = r->GetMaterialInstance(4);
    ASSERT_NE(extra, nullptr);
    m_Created.push_back(extra->GetInstanceID());
    EXPECT_EQ(r->GetMaterialCount(), 5);
    EXPECT_EQ(r->GetMaterialID(2), 0);
    EXPECT_EQ(r->GetMaterialID(3), 0);
    EXPECT_EQ(r->GetMaterialID(4), extra->GetInstanceID());
    EXPECT_EQ(extra->GetOwnerRendererID(), r->GetInstanceID());
}

// A renderer's render node: its drawing state copied, one counted material record per slot (the
// default material for an empty slot), its sub-mesh per slot; the queue lets go of everything.
TEST_F(RecordedFrameTest, RenderNodeCopiesTheRenderersState)
{
    ::Material* plain = MakeMaterial("Shader \"Test/Plain\" { SubShader { " + PassText("") + "} }\n");
    auto* go = Make<GameObject>();
    auto* t = Make<Transform>();
    go->AddComponentInternal(*t);
    t->SetLocalPosition(Vector3f(1, 2, 3));
    QuadRenderer* r = Make<QuadRenderer>();
    go->AddComponentInternal(*r);
    r->SetMaterialCount(2);
    r->SetMaterial(plain->GetInstanceID(), 0);
    r->SetSubsetIndex(1, 7);
    r->SetCastShadows(2);
    r->SetLightmapIndex(5, 0);
    r->GetWritablePropertySheet().SetFloat(ShaderPropertyID("_Glow"), false, 2.0f);
    r->GetWritablePropertySheet().ComputeHash();

    RenderNodeQueue queue;
    const int index = r->AddAsRenderNode(queue, 11, 22, -1);
    ASSERT_EQ(index, 0);
    const RenderNode& node = queue.GetNode(index);
    EXPECT_EQ(node.callerValue0, 11);
    EXPECT_EQ(node.callerValue1, 22);
    // The sub-set table makes it part of a static batch: without a root it draws untransformed.
    EXPECT_EQ(node.worldMatrix.GetPosition(), Vector3f(0, 0, 0));
    EXPECT_EQ(node.materialCount, 2);
    EXPECT_EQ(node.lightmapIndex[0], 5);
    EXPECT_EQ(node.flags, kRenderNodeTwoSidedShadows | kRenderNodeReceiveShadows);
    EXPECT_EQ(node.renderer, r);
    EXPECT_EQ(node.customProperties, r->GetCustomProperties());
    EXPECT_EQ(r->GetCustomProperties()->GetRefCount(), 2); // the node holds one
    EXPECT_EQ(queue.GetMaterial(node, 0).materialID, plain->GetInstanceID());
    EXPECT_NE(queue.GetMaterial(node, 1).shared, nullptr); // the default material's
    EXPECT_EQ(queue.GetSubsetIndex(node, 0), 0);
    EXPECT_EQ(queue.GetSubsetIndex(node, 1), 7);
    queue.Clear();
    EXPECT_EQ(r->GetCustomProperties()->GetRefCount(), 1);
}

// Temporary textures of command buffers come from the pool and go back to it: when released by a
// command, or when the camera's frame ends with them still held.
TEST_F(RecordedFrameTest, CommandBufferTemporariesGoBackToThePool)
{
    GraphicsCapabilities& caps = GetGraphicsCaps();
    const GraphicsCapabilities saved = caps;
    caps.supportsRenderTextures = true;
    const int32_t blur = ShaderPropertyID("_Blur").index, glow = ShaderPropertyID("_Glow").index;
    RenderingCommandBuffer* buffer = RenderingCommandBuffer::Create("Temporaries");
    buffer->GetTemporaryRT(blur, 64, 32);
    buffer->GetTemporaryRT(glow, 16, 16, 24);
    buffer->ReleaseTemporaryRT(blur);
    m_Camera->AddCommandBuffer(kCameraEventAfterForwardOpaque, buffer);
    buffer->Execute();
    EXPECT_EQ(buffer->GetTemporaryTextureCount(), 1u);
    EXPECT_EQ(GetTempBufferPool().GetInUseCount(), 1u);
    EXPECT_EQ(GetTempBufferPool().GetFreeCount(), 1u);
    EXPECT_TRUE(Shaders::GetDefaultPassContext().properties.HasProperty(ShaderPropertyID("_Glow")));

    // Through a frame: the one still held goes back when the camera is done.
    CullResults results;
    m_Camera->CullForRender(results);
    m_Camera->Render(results, Camera::kRenderFlagSetRenderTarget);
    EXPECT_EQ(buffer->GetTemporaryTextureCount(), 0u);
    EXPECT_EQ(GetTempBufferPool().GetInUseCount(), 0u);
    m_Camera->RemoveCommandBuffer(kCameraEventAfterForwardOpaque, buffer);
    buffer->Release();
    caps = saved;
}

namespace
{
int s_TypedCount = -1;
Camera* s_TypedCamera = nullptr;
void CollectMeshRenderers(BaseRenderer* const*, int count, Camera* camera)
{
    s_TypedCount = count;
    s_TypedCamera = camera;
}
// A listener that moves what it is handed and marks it moved, as a module preparing its
// renderers may.
void ShiftMeshRenderers(BaseRenderer* const* renderers, int count, Camera*)
{
    for (int i = 0; i < count; ++i)
        if (auto* r = dynamic_cast<Renderer*>(renderers[i]))
        {
            Transform* t = r->GetGameObjectPtr()->GetTransformPtr();
            t->SetLocalPosition(t->GetLocalPosition() + Vector3f(0.5f, 0, 0));
            r->TransformChanged();
        }
}
} // namespace

// A module listening for one renderer kind gets the visible renderers of that kind, per camera.
TEST_F(RecordedFrameTest, TypedVisibleListsReachTheirListeners)
{
    ::Material* plain = MakeMaterial("Shader \"Test/Plain\" { SubShader { " + PassText("") + "} }\n");
    for (float z : {5.0f, 6.0f, -50.0f}) // the last one behind the camera
    {
        auto* go = Make<GameObject>();
        auto* t = Make<Transform>();
        go->AddComponentInternal(*t);
        t->SetLocalPosition(Vector3f(0, 0, z));
        go->SetSelfActiveInternal(true);
        QuadRenderer* r = Make<QuadRenderer>();
        go->AddComponentInternal(*r);
        r->SetMaterialCount(1);
        r->SetMaterial(plain->GetInstanceID(), 0);
        r->PostLoadActivate(8);
    }
    AddQuad(plain, 7); // a per-frame renderer: another kind
    CallbackArray& meshes = GetEngineCallbacks()[int(kCallbackRendererEmit) + int(kRendererMesh)];
    meshes.RegisterTyped(&CollectMeshRenderers);
    meshes.RegisterTyped(&ShiftMeshRenderers);
    CullResults results;
    m_Camera->CullForRender(results);
    meshes.UnregisterTyped(&CollectMeshRenderers);
    meshes.UnregisterTyped(&ShiftMeshRenderers);
    EXPECT_EQ(results.visibleNodes.size(), 3u);
    EXPECT_EQ(s_TypedCount, 2);
    EXPECT_EQ(s_TypedCamera, m_Camera);
    // The records take the transforms after the listeners ran.
    int shifted = 0;
    for (const VisibleRenderer& v : results.visibleNodes)
        if (v.renderer->GetRendererType() == kRendererMesh)
        {
            EXPECT_FLOAT_EQ(0.5f, v.worldMatrix.GetPosition().x);
            EXPECT_FLOAT_EQ(0.5f, v.worldAABB.m_Center.x);
            ++shifted;
        }
    EXPECT_EQ(2, shifted);
}

namespace
{
RenderTexture* s_ShadowMap = nullptr;
int s_SeenCompareMode = -1, s_SeenFilterMode = -1;
void ObserveShadowMap(int)
{
    s_SeenCompareMode = s_ShadowMap->GetShadowCompareMode();
    s_SeenFilterMode = s_ShadowMap->GetSettings().m_FilterMode;
}
} // namespace

// A buffer's raw-depth sampling of a shadow map holds for its run only: point filtering and the
// mode while later commands run, both as before afterwards. Other formats are left alone.
TEST_F(RecordedFrameTest, ShadowSamplingModeLastsForTheBuffersRun)
{
    GraphicsCapabilities& caps = GetGraphicsCaps();
    const GraphicsCapabilities saved = caps;
    caps.supportsRenderTextures = true;
    for (const int format : {int(kRTFormatShadowMap), int(kRTFormatARGB32)})
    {
        SCOPED_TRACE(format);
        s_ShadowMap = Make<RenderTexture>();
        s_ShadowMap->SetWidth(16);
        s_ShadowMap->SetHeight(16);
        ASSERT_TRUE(s_ShadowMap->SetColorFormat(format));
        s_ShadowMap->SetFilterMode(1);
        const int compareBefore = s_ShadowMap->GetShadowCompareMode();
        RenderingCommandBuffer* buffer = RenderingCommandBuffer::Create("Raw depth");
        buffer->SetShadowSamplingMode(RenderTargetIdentifier{s_ShadowMap->GetInstanceID(), 0, -1}, 1);
        buffer->IssuePluginEvent(&ObserveShadowMap, 0);
        buffer->Execute();
        const bool shadowMap = format == kRTFormatShadowMap;
        EXPECT_EQ(s_SeenCompareMode, shadowMap ? 1 : compareBefore);
        EXPECT_EQ(s_SeenFilterMode, shadowMap ? 0 : 1);
        EXPECT_EQ(s_ShadowMap->GetShadowCompareMode(), compareBefore);
        EXPECT_EQ(s_ShadowMap->GetSettings().m_FilterMode, 1);
        buffer->Release();
    }
    caps = saved;
}

// A script's render of a camera inside another frame leaves that frame's sRGB writing and depth
// texture as they were, though it draws a depth texture of its own.
TEST_F(RecordedFrameTest, StandaloneRenderRestoresTheCallersState)
{
    GraphicsCapabilities& caps = GetGraphicsCaps();
    const GraphicsCapabilities saved = caps;
    caps.supportsRenderTextures = true;
    ::Material* caster = MakeMaterial("Shader \"Test/Caster\" { SubShader { " + PassText("") +
                                      PassText("Tags { \"LightMode\" = \"ShadowCaster\" }") + "} }\n");
    AddQuad(caster, 10);
    m_Device.SetSRGBWrite(true);
    Shaders::ShaderPropertySheet& globals = Shaders::GetDefaultPassContext().properties;
    const FastPropertyName depth = ShaderPropertyID("_CameraDepthTexture");
    globals.SetTextureIDAndDimension(depth, 777, 2);

    m_Camera->SetDepthTextureMode(kDepthTexDepthBit);
    m_Device.draws.clear();
    m_Camera->StandaloneRender(0);
    EXPECT_FALSE(m_Device.draws.empty());
    EXPECT_TRUE(m_Device.GetSRGBWrite());
    ASSERT_NE(globals.GetTexEnv(depth), nullptr);
    EXPECT_EQ(globals.GetTexEnv(depth)->textureID, 777);
    m_Camera->SetDepthTextureMode(0);
    m_Device.SetSRGBWrite(false);
    caps = saved;
}

// The scripts' pre-render event comes with a stand-alone render, but not with one that draws
// with a replacement shader; a frame drawn under the camera's own replacement keeps it. The
// post-render event comes with every render.
static int s_PreRenders = 0, s_PostRenders = 0;

TEST_F(RecordedFrameTest, StandaloneReplacementRendersRaiseNoPreRenderEvent)
{
    CameraRegistry& registry = GetCameraRegistry();
    registry.SetPreRenderCallback([](Camera&) { ++s_PreRenders; });
    registry.SetPostRenderCallback([](Camera&) { ++s_PostRenders; });
    ::Material* plain = MakeMaterial("Shader \"Test/Plain\" { SubShader { " + PassText("") + "} }\n");
    Shader* replacement = plain->GetShader();
    struct Case { Shader* shader; int preRenders; };
    const Case cases[] = {{nullptr, 1}, {replacement, 0}};
    for (const Case& c : cases)
    {
        s_PreRenders = s_PostRenders = 0;
        AddQuad(plain, 5);
        m_Camera->StandaloneRender(0, c.shader, std::string());
        EXPECT_EQ(c.preRenders, s_PreRenders) << (c.shader != nullptr ? "replacement" : "own shaders");
        EXPECT_EQ(1, s_PostRenders) << (c.shader != nullptr ? "replacement" : "own shaders");
    }
    s_PreRenders = s_PostRenders = 0;
    AddQuad(plain, 5);
    CullResults results;
    m_Camera->CullForRender(results);
    results.replacementShader = replacement;
    m_Camera->Render(results, Camera::kRenderFlagSetRenderTarget);
    EXPECT_EQ(1, s_PreRenders);
    EXPECT_EQ(1, s_PostRenders);
    registry.SetPreRenderCallback(nullptr);
    registry.SetPostRenderCallback(nullptr);
}

// Under a replacement shader an object takes the queue of the sub-shader its tag chose: a
// "Glass" object drawn by the replacement's transparent sub-shader goes to the transparent list.
TEST_F(RecordedFrameTest, ReplacementCandidatesTakeTheChosenSubShadersQueue)
{
    ::Material* replacement = MakeMaterial("Shader \"Test/ByType\" { SubShader { Tags { \"RenderType\" = \"Opaque\" } " + PassText("") +
                                           "} SubShader { Tags { \"RenderType\" = \"Glass\" \"Queue\" = \"Transparent\" } " + PassText("") + "} }\n");
    ::Material* solid = MakeMaterial("Shader \"Test/Solid\" { SubShader { Tags { \"RenderType\" = \"Opaque\" } " + PassText("") + "} }\n");
    ::Material* glass = MakeMaterial("Shader \"Test/GlassLike\" { SubShader { Tags { \"RenderType\" = \"Glass\" } " + PassText("") + "} }\n");
    // No queue of their own: the shader decides.
    solid->SetCustomRenderQueue(-1);
    glass->SetCustomRenderQueue(-1);
    AddQuad(solid, 5);
    AddQuad(glass, 6);
    m_Camera->SetReplacementShader(replacement->GetShader(), "RenderType");
    CullResults results;
    m_Camera->CullForRender(results);
    RenderLoop* loop = CreateRenderLoop(*m_Camera);
    BuildDrawCandidates(*loop, results);
    ASSERT_EQ(loop->opaqueObjects.size(), 1u);
    ASSERT_EQ(loop->transparentObjects.size(), 1u);
    EXPECT_EQ(loop->opaqueObjects[0].material, solid);
    EXPECT_EQ(loop->opaqueObjects[0].subShaderWord & 0x7FFF, 0);
    EXPECT_EQ(loop->transparentObjects[0].material, glass);
    EXPECT_EQ(loop->transparentObjects[0].subShaderWord & 0x7FFF, 1);
    EXPECT_EQ(loop->transparentObjects[0].queue, 3000);
    DestroyRenderLoop(loop);
    m_Camera->SetReplacementShader(nullptr, "");
    m_Camera->GetIntermediateRenderers().ReleaseFrom(0);
}

// The separate base-pass depth (OpenGL ES 2) draws every object's own base passes, one draw per
// pass in list order; objects without a base pass and the other passes of a shader stay out.
TEST_F(RecordedFrameTest, BasePassDepthDrawsEachObjectsBasePassesOneByOne)
{
    ::Material* prepass = MakeMaterial("Shader \"Test/Prepass\" { SubShader { " + PassText("Tags { \"LightMode\" = \"PrepassBase\" }") +
                                       PassText("Tags { \"LightMode\" = \"ShadowCaster\" }") + "} }\n");
    ::Material* plain = MakeMaterial("Shader \"Test/PlainOnly\" { SubShader { " + PassText("") + "} }\n");
    AddQuad(prepass, 5);
    AddQuad(plain, 6);
    AddQuad(prepass, 7);
    CullResults results;
    m_Camera->CullForRender(results);
    RenderLoop* loop = CreateRenderLoop(*m_Camera);
    BuildDrawCandidates(*loop, results);
    ASSERT_EQ(loop->opaqueObjects.size(), 3u);
    DeferredCameraTarget target;
    target.width = target.height = 16;
    GraphicsCapabilities& caps = GetGraphicsCaps();
    const GraphicsCapabilities saved = caps;
    caps.supportsRenderTextures = true;
    caps.hasNativeDepthTexture = true;
    caps.supportsRenderTextureFormat[kRTFormatDepth] = true;
    m_Device.draws.clear();
    RenderTexture* depth = RenderBasePassDepth(*loop, target, loop->opaqueObjects);
    caps = saved;
    ASSERT_NE(depth, nullptr);
    std::vector<float> drawnAt;
    for (const RecordingGfxDevice::RecordedDraw& d : m_Device.draws)
        drawnAt.push_back(d.world.Get(2, 3));
    std::vector<float> expected;
    for (const DrawCandidate& o : loop->opaqueObjects)
        if (o.material == prepass)
            expected.push_back(o.visibleNode->worldMatrix.Get(2, 3));
    EXPECT_EQ(drawnAt, expected);
    GetTempBufferPool().ReleaseTempBuffer(depth);
    DestroyRenderLoop(loop);
    m_Camera->GetIntermediateRenderers().ReleaseFrom(0);
}

// The batching flag of the pass a candidate is drawn with: the material's own pass, or under a
// replacement the chosen shader's pass; a pass tagged "DisableBatching" refuses batching.
TEST_F(RecordedFrameTest, CandidatePassFlagsComeFromTheAppliedPass)
{
    ::Material* material = MakeMaterial("Shader \"Test/Own\" { SubShader { " + PassText("") +
                                        PassText("Tags { \"DisableBatching\" = \"True\" }") + "} }\n");
    ::Material* other = MakeMaterial("Shader \"Test/Replacement\" { SubShader { " +
                                     PassText("Tags { \"DisableBatching\" = \"true\" }") + "} }\n");
    DrawCandidate own;
    own.material = material;
    own.shader = material->GetShader();
    EXPECT_EQ(DrawCallBatcher::kPassAllowsBatching, GetCandidatePassFlags(own, 0) & DrawCallBatcher::kPassAllowsBatching);
    EXPECT_EQ(0u, GetCandidatePassFlags(own, 1) & DrawCallBatcher::kPassAllowsBatching);
    DrawCandidate replaced = own;
    replaced.shader = other->GetShader();
    replaced.subShaderWord = 0;
    EXPECT_EQ(0u, GetCandidatePassFlags(replaced, 0) & DrawCallBatcher::kPassAllowsBatching);
}

// The set-up of a frame: a camera in the top-right quarter draws its filter texture whole (the
// texture has the pixel rect's size) and the back buffer at its offset; the HDR and colour-space
// keywords and the device's camera clip planes follow the camera.
// Each camera's set-up refreshes the shaders' time from the time manager's clock.
TEST_F(RecordedFrameTest, SetupRefreshesTheShadersTime)
{
    static bool registered = false;
    if (!registered)
    {
        ClassRegistry::QueueRegistration(TimeManager::kClassID, &TimeManager::RegisterClass, nullptr, nullptr, nullptr);
        ClassRegistry::RegisterAllQueued();
        registered = true;
    }
    auto* time = Make<TimeManager>();
    time->SetDefaultValues();
    GetManagerRegistry().Set(kTimeManagerSlot, time);
    float* t = m_Device.GetBuiltinParamValues().vectors[kShaderVecTime];
    t[0] = t[1] = t[2] = t[3] = 9.0f;
    m_Camera->SetupRenderWithCurrentMatrices(0);
    GetManagerRegistry().Set(kTimeManagerSlot, nullptr);
    const float now = float(time->GetCurTime());
    EXPECT_FLOAT_EQ(now / 20.0f, t[0]);
    EXPECT_FLOAT_EQ(now, t[1]);
    EXPECT_FLOAT_EQ(3.0f * now, t[3]);
}

TEST_F(RecordedFrameTest, SetupTargetsTheFilterTextureWholeAndTheBackBufferAtTheOffset)
{
    m_Camera->SetNormalizedViewportRect(Rectf(0.5f, 0.5f, 0.5f, 0.5f));
    const RectInt pixels = m_Camera->GetPixelRectInt();
    ASSERT_GT(pixels.x, 0);
    m_Camera->SetupRenderWithCurrentMatrices(Camera::kRenderFlagSetRenderTarget);
    RectInt v = m_Device.GetViewport();
    EXPECT_EQ(pixels.x, v.x);
    EXPECT_EQ(pixels.y, v.y);
    EXPECT_EQ(pixels.width, v.width);
    EXPECT_EQ(nullptr, m_Camera->GetCurrentTargetTexture());

    InstallCameraQueries(); // filter textures take the current camera's pixel size
    GraphicsCapabilities& caps = *GetGraphicsCapabilities();
    const GraphicsCapabilities savedCaps = caps;
    caps.supportsRenderTextures = true;
    caps.npotRenderTextureSupport = 2;
    caps.supportsRenderTextureFormat[m_Device.GetDefaultRenderTextureFormat()] = true;
    ImageFilterEntry filter;
    filter.object = this;
    filter.callback = [](void*, RenderTexture*, RenderTexture*) {};
    m_Camera->GetImageFilters().AddImageFilter(filter);
    GetCameraRegistry().SetCurrentCamera(m_Camera);
    m_Camera->SetupRenderWithCurrentMatrices(Camera::kRenderFlagSetRenderTarget | Camera::kRenderFlagPrepareImageFilters);
    RenderTexture* scene = m_Camera->GetCurrentTargetTexture();
    ASSERT_NE(nullptr, scene);
    EXPECT_EQ(pixels.width, scene->GetDataWidth());
    v = m_Device.GetViewport();
    EXPECT_EQ(0, v.x);
    EXPECT_EQ(0, v.y);
    EXPECT_EQ(pixels.width, v.width);
    EXPECT_EQ(pixels.height, v.height);
    m_Camera->RenderImageFilters(false);
    m_Camera->GetImageFilters().RemoveImageFilter(this, filter.callback);
    RemoveCameraQueries();

    // Keywords: HDR only where the device renders its HDR format; gamma unless linear.
    const ShaderKeywordSet& keywords = Shaders::GetDefaultPassContext().keywords;
    const int hdr = ShaderKeywordMap::GetOrCreate("ZAVEL_HDR_ON");
    m_Camera->SetHDR(true);
    const int hdrFormat = m_Device.GetDefaultHDRRenderTextureFormat();
    for (bool supported : {true, false})
    {
        caps.supportsRenderTextureFormat[hdrFormat] = supported;
        m_Camera->SetupRenderWithCurrentMatrices(0);
        EXPECT_EQ(supported, m_Camera->IsHDRActive());
        EXPECT_EQ(supported, keywords.IsEnabled(hdr));
    }
    caps = savedCaps;
    EXPECT_EQ(GetActiveColorSpace() != 1, keywords.IsEnabled(ShaderKeywordMap::GetOrCreate("ZAVEL_COLORSPACE_GAMMA")));

    // The near clip plane faces along the view: a point just past the near plane is inside.
    int nearIndex = -1;
    ASSERT_TRUE(FindBuiltinVector("zavel_CameraWorldClipPlanes4", nearIndex));
    const float* nearPlane = m_Device.GetBuiltinParamValues().vectors[nearIndex];
    const Vector3f ahead = m_Camera->GetPosition() + Vector3f(0, 0, m_Camera->GetNear() * 1.01f);
    const Vector3f behind = m_Camera->GetPosition() + Vector3f(0, 0, m_Camera->GetNear() * 0.99f);
    EXPECT_GT(nearPlane[0] * ahead.x + nearPlane[1] * ahead.y + nearPlane[2] * ahead.z + nearPlane[3], 0.0f);
    EXPECT_LT(nearPlane[0] * behind.x + nearPlane[1] * behind.y + nearPlane[2] * behind.z + nearPlane[3], 0.0f);
}

namespace
{
// Three material slots, one shadow-caster material each; counts its render nodes and logs its draws.
class ThreeSlotRenderer : public BaseRenderer
{
public:
    ThreeSlotRenderer(int32_t material, std::vector<std::string>& log) : BaseRenderer(kRendererMesh), m_Material(material), m_Log(log) {}
    int AddAsRenderNode(RenderNodeQueue& queue, int a, int b, int tag) override
    {
        ++nodesAdded;
        return BaseRenderer::AddAsRenderNode(queue, a, b, tag);
    }
    void DrawSubMesh(int subMesh, const RendererDrawContext& context) override
    {
        m_Log.push_back("s" + std::to_string(subMesh));
        KeepState(context);
    }
    bool CanDrawMultiple() const override { return true; }
    void DrawMultiple(const RendererBatchInstance*, int count, const RendererDrawContext& context) override
    {
        m_Log.push_back("m" + std::to_string(count));
        KeepState(context);
    }
    int GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return 3; }
    int32_t GetMaterialID(int) const override { return m_Material; }
    void UpdateTransformInfo() override {}
    int nodesAdded = 0;
    // The global state the draw was given, and its "_Probe" value (NaN when unset).
    ShaderKeywordSet keywordsAtDraw;
    float probeAtDraw = std::nanf("");

private:
    void KeepState(const RendererDrawContext& context)
    {
        const Shaders::ShaderPassContext& globals = context.passContext != nullptr ? *context.passContext : Shaders::GetDefaultPassContext();
        keywordsAtDraw = globals.keywords;
        const int pos = globals.properties.FindPosition(Shaders::kShaderPropFloat, ShaderPropertyID("_Probe"));
        probeAtDraw = pos >= 0 ? globals.properties.GetFloatAt(pos) : std::nanf("");
    }

    int32_t m_Material;
    std::vector<std::string>& m_Log;
};
} // namespace

// The depth pass adds a renderer with three materials as one render node with three entries,
// which share the applied caster pass and go out as one multi-draw; with batches broken each slot
// is its own draw.
TEST_F(RecordedFrameTest, DepthPassDrawsRenderNodesThroughTheBatcher)
{
    ::Material* caster = MakeMaterial("Shader \"Test/Caster\" { SubShader { " + PassText("Tags { \"LightMode\" = \"ShadowCaster\" }") + "} }\n");
    std::vector<std::string> log;
    ThreeSlotRenderer renderer(caster->GetInstanceID(), log);
    CullResults results;
    VisibleRenderer& visible = results.visibleNodes.emplace_back();
    visible.renderer = &renderer;
    visible.worldMatrix.SetPosition(Vector3f(0, 0, 5));

    // Casters draw with the depth-map shadow variant; the live keywords stay the frame's.
    ShaderKeywordSet& keywords = Shaders::GetDefaultPassContext().keywords;
    const ShaderKeywordSet saved = keywords;
    const int kOff = 5, kDepth = 6, kScreen = 7;
    keywords.Enable(kOff);
    keywords.Enable(kScreen);
    keywords.Disable(kDepth);
    const ShaderKeywordSet frame = keywords;
    EXPECT_EQ(3, RenderSceneDepthPass(*m_Camera, results, nullptr, -1));
    EXPECT_EQ(1, renderer.nodesAdded);
    EXPECT_EQ(std::vector<std::string>{"m3"}, log);
    EXPECT_TRUE(renderer.keywordsAtDraw.IsEnabled(kDepth));
    EXPECT_FALSE(renderer.keywordsAtDraw.IsEnabled(kOff));
    EXPECT_FALSE(renderer.keywordsAtDraw.IsEnabled(kScreen));
    EXPECT_TRUE(keywords == frame);
    keywords = saved;

    log.clear();
    EXPECT_EQ(3, RenderSceneDepthPass(*m_Camera, results, nullptr, -1, true));
    const std::vector<std::string> alone = {"s0", "s1", "s2"};
    EXPECT_EQ(alone, log);
}

// A pass draws with the global keywords and properties of the moment it was scheduled: changes
// made before it draws reach only later passes, and its own changes (shadow keywords, LOD fade)
// never reach the live state.
TEST_F(RecordedFrameTest, ScheduledPassesDrawWithTheGlobalStateOfScheduling)
{
    ::Material* caster = MakeMaterial("Shader \"Test/Caster\" { SubShader { " + PassText("Tags { \"LightMode\" = \"ShadowCaster\" }") + "} }\n");
    std::vector<std::string> log;
    ThreeSlotRenderer renderer(caster->GetInstanceID(), log);
    CullResults results;
    VisibleRenderer& visible = results.visibleNodes.emplace_back();
    visible.renderer = &renderer;
    visible.worldMatrix.SetPosition(Vector3f(0, 0, 5));
    visible.lodFade = 0.5f;

    Shaders::ShaderPassContext& live = Shaders::GetDefaultPassContext();
    const int probe = ShaderKeywordMap::GetOrCreate("PASS_PROBE");
    const int crossFade = ShaderKeywordMap::GetOrCreate("LOD_FADE_CROSSFADE");
    const int kDepth = 6;
    const ShaderKeywordSet saved = live.keywords;
    for (const bool depth : {true, false})
    {
        SCOPED_TRACE(depth ? "depth" : "replacement");
        live.keywords.Disable(probe);
        live.keywords.Disable(kDepth);
        live.properties.SetFloat(ShaderPropertyID("_Probe"), false, 1.0f);
        ScheduledScenePass* pass = depth ? ScheduleSceneDepthPass(*m_Camera, results, nullptr, -1)
                                         : ScheduleSceneShaderReplacement(*m_Camera, results, caster->GetShader(), "");
        ASSERT_NE(pass, nullptr);
        live.keywords.Enable(probe);
        live.properties.SetFloat(ShaderPropertyID("_Probe"), false, 2.0f);
        const ShaderKeywordSet before = live.keywords;
        EXPECT_EQ(3, DrawScheduledScenePass(pass));
        EXPECT_FALSE(renderer.keywordsAtDraw.IsEnabled(probe));
        EXPECT_EQ(renderer.probeAtDraw, 1.0f);
        EXPECT_TRUE(renderer.keywordsAtDraw.IsEnabled(crossFade));
        EXPECT_EQ(renderer.keywordsAtDraw.IsEnabled(kDepth), depth);
        EXPECT_TRUE(live.keywords == before);
    }
    live.keywords = saved;
    EXPECT_EQ(0, DrawScheduledScenePass(ScheduleSceneShaderReplacement(*m_Camera, results, nullptr, "")));
}

// The sort runs as a job and drawing waits for it: the depth pass draws the same order with any
// number of workers, nearest bucket first.
TEST_F(RecordedFrameTest, DepthPassOrderIsTheSameWithAnyNumberOfWorkers)
{
    Shader* shader = MakeMaterial("Shader \"Test/Caster\" { SubShader { " + PassText("") +
                                  PassText("Tags { \"LightMode\" = \"ShadowCaster\" }") + "} }\n")
                         ->GetShader();
    // One material per quad, so that every quad is its own draw; depths shuffled.
    const int kQuads = 300;
    for (int i = 0; i < kQuads; ++i)
    {
        ::Material* m = Make<::Material>();
        m->SetShader(shader);
        AddQuad(m, 1.0f + float((i * 7919) % kQuads) * 0.5f);
    }
    CullResults results;
    m_Camera->CullForRender(results);
    std::vector<float> first;
    for (const int workers : {0, 1, 4})
    {
        SCOPED_TRACE(workers);
        if (workers > 0)
            JobScheduler::Create(workers);
        m_Device.draws.clear();
        const int draws = RenderSceneDepthPass(*m_Camera, results, nullptr, -1, true);
        if (workers > 0)
            JobScheduler::Destroy();
        EXPECT_EQ(draws, kQuads);
        std::vector<float> order;
        for (const auto& d : m_Device.draws)
            order.push_back(d.world.GetPosition().z);
        ASSERT_EQ(order.size(), (size_t)kQuads);
        if (first.empty())
            first = order;
        EXPECT_EQ(order, first);
        for (size_t i = 1; i < order.size(); ++i)
            EXPECT_LE(DepthPassSortKey(0, 0, order[i - 1], 0), DepthPassSortKey(0, 0, order[i], 0)) << i;
    }
}

// A sub-shader without a caster pass of its own draws depth with the shader's caster, which lies
// in another of its sub-shaders; a shader with no caster anywhere draws no depth.
TEST_F(RecordedFrameTest, DepthPassFallsBackToTheShadersCasterPass)
{
    ::Material* opaque = MakeMaterial("Shader \"Test/Opaque\" { SubShader { Tags { \"RenderType\" = \"Opaque\" } " + PassText("") + "} }\n");
    ::Material* withCaster = MakeMaterial("Shader \"Test/Replace\" { SubShader { Tags { \"RenderType\" = \"Opaque\" } " + PassText("") +
                                          "} SubShader { Tags { \"RenderType\" = \"Other\" } " +
                                          PassText("Tags { \"LightMode\" = \"ShadowCaster\" }") + "} }\n");
    ::Material* without = MakeMaterial("Shader \"Test/NoCaster\" { SubShader { Tags { \"RenderType\" = \"Opaque\" } " + PassText("") +
                                       "} SubShader { Tags { \"RenderType\" = \"Other\" } " + PassText("") + "} }\n");
    std::vector<std::string> log;
    ThreeSlotRenderer renderer(opaque->GetInstanceID(), log);
    CullResults results;
    VisibleRenderer& visible = results.visibleNodes.emplace_back();
    visible.renderer = &renderer;
    visible.worldMatrix.SetPosition(Vector3f(0, 0, 5));

    const int tag = GetReplacementTagID("RenderType");
    EXPECT_EQ(3, RenderSceneDepthPass(*m_Camera, results, withCaster->GetShader(), tag));
    EXPECT_EQ(std::vector<std::string>{"m3"}, log);
    log.clear();
    EXPECT_EQ(0, RenderSceneDepthPass(*m_Camera, results, without->GetShader(), tag));
    EXPECT_TRUE(log.empty());
}

namespace
{
// Lighting stand-ins: every object has two per-pixel lights (0 and 1); light 1 lights the middle
// of the screen; objects beyond z = 8 see a probe of weight 0.25, the rest the default (0).
int TwoPixelLights(const CullResults&, int) { return 2; }
int s_BaseSetups = 0;
void NoLightValues(const CullResults&, int, int, ForwardLightPassKind kind, GfxDevice&, Shaders::ShaderPassContext&)
{
    s_BaseSetups += kind == kForwardLightBase ? 1 : 0;
}
bool s_SameLights = false;
bool SameLights(const CullResults&, int, int) { return s_SameLights; }
bool MiddleRect(const CullResults&, int light, float rect[4])
{
    if (light != 1)
        return false;
    rect[0] = rect[1] = 0.25f;
    rect[2] = rect[3] = 0.5f;
    return true;
}
void FarProbe(const CullResults& results, int visibleIndex, ForwardReflectionBlend& out)
{
    out = ForwardReflectionBlend();
    out.probes[0].extents = out.probes[1].extents = Vector3f(INFINITY, INFINITY, INFINITY);
    if (visibleIndex >= 0 && results.visibleNodes[size_t(visibleIndex)].worldAABB.m_Center.z > 8.0f)
    {
        out.probes[0].extents = Vector3f(1, 1, 1);
        out.weight = 0.25f;
    }
}
struct HooksReset
{
    ~HooksReset() { ResetRenderLoopHooks(); }
};
} // namespace

// The forward loop per object: its reflection blend (set again only when it changes), SH of zero
// outside the base pass, additive passes scissored to their light, the vertex-lit sub-shader
// where the shader has no forward one.
TEST_F(RecordedFrameTest, ForwardObjectsGetTheirProbesLightScissorsAndVertexLitFallback)
{
    HooksReset reset;
    RenderLoopHooks& hooks = GetRenderLoopHooks();
    hooks.buildObjectLightLists = &FillTwoLightListsForTests;
    hooks.countPixelLights = &TwoPixelLights;
    hooks.setupForwardLight = &NoLightValues;
    hooks.getLightScreenRect = &MiddleRect;
    hooks.getReflectionProbeBlend = &FarProbe;
    ::Material* lit = MakeMaterial("Shader \"Test/Lit\" { SubShader { " + PassText("Tags { \"LightMode\" = \"ForwardBase\" }") +
                                   PassText("Tags { \"LightMode\" = \"ForwardAdd\" }") + "} }\n");
    AddQuad(lit, 20);
    AddQuad(lit, 5);
    AddQuad(lit, 10);
    m_Device.keepDrawStates = true;
    CullAndRender();
    m_Device.keepDrawStates = false;

    // Base passes front to back, then the additive ones.
    const auto& d = m_Device.drawStates;
    ASSERT_EQ(d.size(), 6u);
    const float weights[6] = {0, 0.25f, 0.25f, 0, 0.25f, 0.25f};
    const float depths[6] = {5, 10, 20, 5, 10, 20};
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(m_Device.draws[i].world.GetPosition().z, depths[i]) << i;
        EXPECT_EQ(d[i].reflectionWeight, weights[i]) << i;
        EXPECT_EQ(d[i].scissorOn, i >= 3) << i;
        EXPECT_EQ(d[i].shConstant, 1.0f) << "SHC.w is 1 whatever the coefficients";
    }
    const RectInt& v = d[3].viewport;
    EXPECT_EQ(d[3].scissor.x, v.x + v.width / 4);
    EXPECT_EQ(d[3].scissor.y, v.y + v.height / 4);
    EXPECT_EQ(d[3].scissor.width, v.width / 2);
    EXPECT_EQ(d[3].scissor.height, v.height / 2);
    EXPECT_FALSE(m_Device.IsScissorEnabled()) << "the scissor comes back after the loop";

    // Objects with the same main light but other lights, SH or lightmaps get their own base
    // set-up; objects whose lights are the same share one.
    hooks.sameForwardBaseLights = &SameLights;
    for (bool same : {false, true})
    {
        s_SameLights = same;
        s_BaseSetups = 0;
        ::Material* baseOnly = MakeMaterial("Shader \"Test/BaseOnly\" { SubShader { " + PassText("Tags { \"LightMode\" = \"ForwardBase\" }") + "} }\n");
        for (float z : {4.0f, 6.0f, 8.0f})
            AddQuad(baseOnly, z);
        CullAndRender();
        EXPECT_EQ(s_BaseSetups, same ? 1 : 3) << "same lights " << same;
    }
    hooks.sameForwardBaseLights = nullptr;
    hooks.countPixelLights = nullptr;

    // Without a forward sub-shader the vertex-lit one draws its unlightmapped pass; a shader with
    // neither draws nothing.
    ASSERT_EQ(m_Camera->GetIntermediateRenderers().Count(), 0u);
    ::Material* vertexLit = MakeMaterial("Shader \"Test/VertexLit\" { SubShader { " + PassText("Tags { \"LightMode\" = \"Vertex\" }") +
                                         PassText("Tags { \"LightMode\" = \"VertexLM\" }") + "} }\n");
    ::Material* deferredOnly = MakeMaterial("Shader \"Test/DeferredOnly\" { SubShader { " + PassText("Tags { \"LightMode\" = \"Deferred\" }") + "} }\n");
    AddQuad(vertexLit, 6);
    AddQuad(deferredOnly, 7);
    m_Device.draws.clear();
    CullAndRender();
    ASSERT_EQ(m_Device.draws.size(), 1u);
    EXPECT_EQ(m_Device.draws[0].world.GetPosition().z, 6.0f);
}

namespace
{
// Each renderer lit by a light of its own (its visible index), or all by the same two.
void OwnLightLists(CullResults& results)
{
    results.objectLights.Clear();
    for (size_t i = 0; i < results.visibleNodes.size(); ++i)
    {
        results.objectLights.offsets.push_back(int32_t(results.objectLights.entries.size()));
        results.objectLights.entries.push_back(ObjectLightEntry{int32_t(i), 1.0f});
    }
    results.objectLights.offsets.push_back(int32_t(results.objectLights.entries.size()));
}
std::vector<ForwardLightPassKind> s_SetupKinds;
void RecordSetupKind(const CullResults&, int, int, ForwardLightPassKind kind, GfxDevice&, Shaders::ShaderPassContext&)
{
    s_SetupKinds.push_back(kind);
}
} // namespace

// Vertex-lit passes get their renderer's vertex lights and plain passes its lightmaps; a set-up
// serves the next objects only while their lights and lightmaps are the same.
TEST_F(RecordedFrameTest, VertexLitAndPlainPassesSetUpTheirRenderersLights)
{
    HooksReset reset;
    RenderLoopHooks& hooks = GetRenderLoopHooks();
    hooks.setupForwardLight = &RecordSetupKind;
    ::Material* vertexLit = MakeMaterial("Shader \"Test/VertexOnly\" { SubShader { " + PassText("Tags { \"LightMode\" = \"Vertex\" }") + "} }\n");
    ::Material* plain = MakeMaterial("Shader \"Test/Plain\" { SubShader { " + PassText("") + "} }\n");
    struct Case
    {
        const char* name;
        ::Material* material;
        void (*lists)(CullResults&);
        ForwardLightPassKind kind;
        size_t setups;
    };
    const Case cases[] = {
        {"vertex-lit, a light each", vertexLit, &OwnLightLists, kForwardLightVertex, 3},
        {"vertex-lit, the same lights", vertexLit, &FillTwoLightListsForTests, kForwardLightVertex, 1},
        {"plain, a light each", plain, &OwnLightLists, kForwardLightAlways, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        hooks.buildObjectLightLists = c.lists;
        for (float z : {4.0f, 6.0f, 8.0f})
            AddQuad(c.material, z);
        s_SetupKinds.clear();
        m_Device.draws.clear();
        CullAndRender();
        EXPECT_FALSE(m_Device.draws.empty());
        ASSERT_EQ(s_SetupKinds.size(), c.setups);
        for (ForwardLightPassKind kind : s_SetupKinds)
            EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(m_Camera->GetIntermediateRenderers().Count(), 0u);
    }
}

// Every deferred light sets its cookie on the light material: one without a cookie (and no spot
// cookie to fall back on) leaves none of the light drawn before it.
TEST_F(RecordedFrameTest, LightCookieIsSetForEveryLight)
{
    ::Material* material = MakeMaterial("Shader \"Test/Light\" { Properties { _LightTexture0 (\"Cookie\", 2D) = \"white\" {} } SubShader { " +
                                        PassText("") + "} }\n");
    Texture2D* cookie = Make<Texture2D>();
    ASSERT_TRUE(cookie->InitTexture(4, 4, kTexFormatRGBA32, 0));
    Object* savedSettings = GetManagerRegistry().Get(kRenderSettingsSlot);
    GetManagerRegistry().Set(kRenderSettingsSlot, nullptr);
    SharedLightData withCookie(kMemDefault), without(kMemDefault);
    withCookie.m_Cookie = PPtr<Texture>(cookie);
    auto bound = [&] {
        const Shaders::TexEnv* t = material->GetCore().GetProperties().GetTexEnv(ShaderPropertyID("_LightTexture0"));
        return t != nullptr ? t->textureID : -1;
    };
    EXPECT_EQ(SetLightCookie(withCookie, *material), cookie);
    EXPECT_EQ(bound(), cookie->GetTextureID());
    EXPECT_EQ(SetLightCookie(without, *material), nullptr);
    EXPECT_NE(bound(), cookie->GetTextureID());
    GetManagerRegistry().Set(kRenderSettingsSlot, savedSettings);
}

// A camera that goes takes its target texture's surfaces with it, reporting only a target that
// is the active texture; the texture is made again when next rendered into.
static std::vector<std::string> s_ReleaseLog;

TEST_F(RecordedFrameTest, DeletingACameraReleasesItsTargetTexture)
{
    RegisterLogHandler([](const char* message, const char*, int, bool) { s_ReleaseLog.push_back(message != nullptr ? message : ""); });
    GraphicsCapabilities& caps = GetGraphicsCaps();
    const GraphicsCapabilities saved = caps;
    caps.supportsRenderTextures = true;
    caps.npotRenderTextureSupport = 2;
    for (bool& supported : caps.supportsRenderTextureFormat)
        supported = true;
    for (bool active : {false, true})
    {
        SCOPED_TRACE(active ? "the active texture" : "not active");
        RenderTexture* target = Make<RenderTexture>();
        target->SetWidth(16);
        target->SetHeight(16);
        ASSERT_TRUE(target->Create());
        Camera* camera = Make<Camera>();
        camera->SetDefaultValues();
        camera->SetTargetTexture(target);
        GetCameraRegistry().AddCamera(*camera);
        ASSERT_EQ(GetCameraRegistry().GetOffscreenCameras().size(), 1u);
        if (active)
            RenderTexture::SetActive(target);
        s_ReleaseLog.clear();
        camera->CleanupBeforeDelete();
        Object::DestroyAndFree(camera);
        EXPECT_FALSE(target->IsCreated());
        EXPECT_TRUE(GetCameraRegistry().GetOffscreenCameras().empty());
        EXPECT_EQ(RenderTexture::GetActive(), nullptr);
        const std::vector<std::string> expected =
            active ? std::vector<std::string>{"Releasing render texture that is set to be RenderTexture.active!"} : std::vector<std::string>{};
        EXPECT_EQ(s_ReleaseLog, expected);
        EXPECT_TRUE(target->Create()) << "the texture is made again on demand";
    }
    caps = saved;
    ResetLogStateForTests();
}

// Opaque objects sort near first unless the device removes hidden surfaces itself: then, with
// the camera's default opaque sort mode, state (shader, material) orders them alone.
TEST_F(RecordedFrameTest, DevicesThatRemoveHiddenSurfacesSortOpaqueObjectsByState)
{
    ::Material* first = MakeMaterial("Shader \"Test/First\" { SubShader { " + PassText("") + "} }\n");
    ::Material* second = MakeMaterial("Shader \"Test/Second\" { SubShader { " + PassText("") + "} }\n");
    // The far object's shader must sort first by id for the state order to show.
    if (second->GetShader()->GetInstanceID() < first->GetShader()->GetInstanceID())
        std::swap(first, second);
    GraphicsCapabilities& caps = GetGraphicsCaps();
    const GraphicsCapabilities saved = caps;
    for (bool removesHidden : {false, true})
    {
        caps.autoOpaqueSortingOff = removesHidden;
        AddQuad(first, 20);
        AddQuad(second, 5);
        m_Device.draws.clear();
        CullAndRender();
        ASSERT_EQ(m_Device.draws.size(), 2u);
        EXPECT_EQ(m_Device.draws[0].world.GetPosition().z, removesHidden ? 20.0f : 5.0f) << "removes hidden surfaces " << removesHidden;
    }
    caps = saved;
}

namespace
{
// Shadow stand-ins: light 0 a directional light with shadows, light 1 a point light with shadows;
// the lighting side makes a map on request (a pooled 64 x 32 texture) and, as lighting does, turns
// the shadow keywords on with every light set-up.
SharedLightData* s_ShadowLights[2] = {};
RenderTexture* s_PooledShadowMap = nullptr;
std::vector<int> s_MapRequests;
bool TwoShadowedLights(const CullResults&, dynamic_array<DeferredLightSource>& out)
{
    out.clear();
    for (int i = 0; i < 2; ++i)
    {
        DeferredLightSource d;
        d.light = s_ShadowLights[i];
        d.lightIndex = i;
        d.hasShadows = true;
        out.push_back(d);
    }
    return true;
}
void ShadowsOn(Shaders::ShaderPassContext& context)
{
    context.keywords.Disable(5);
    context.keywords.Enable(7);
}
bool MakeMap(Camera&, const CullResults&, int lightIndex, LightShadowRequest&, GfxDevice& device, Shaders::ShaderPassContext& context)
{
    s_MapRequests.push_back(lightIndex);
    context.properties.SetTextureIDAndDimension(ShaderPropertyID("_ShadowMapTexture"), s_PooledShadowMap->GetTextureID(), kTexDim2D);
    SetBuiltinVectorByName(device, "_LightShadowData", 0.25f, 0, 0, 1);
    ShadowsOn(context);
    return true;
}
void LightWithShadows(const CullResults&, int, int, ForwardLightPassKind, GfxDevice& device, Shaders::ShaderPassContext& context)
{
    SetBuiltinVectorByName(device, "_LightColor0", 1, 1, 1, 1);
    SetBuiltinVectorByName(device, "_LightShadowData", 1, 0, 0, 1);
    ShadowsOn(context);
}
float HalfLastLight(const CullResults&, int) { return 0.5f; }
std::vector<float> s_DisplayAmbient;
void DisplayAmbient(const float color[4]) { s_DisplayAmbient.assign(color, color + 4); }
} // namespace

// Shadows in the forward loop: the main light's map is made once for the receivers and read only
// by them (a renderer that does not receive shadows draws with shadows off, in its own batch);
// a local light's additive pass that cannot show shadows gets no map. The last additive light
// draws the share lighting gives it; the display device is handed the scene's ambient colour by
// the opaque run alone.
TEST_F(RecordedFrameTest, ForwardShadowMapsReachOnlyTheirReceivers)
{
    HooksReset reset;
    SharedLightData sun(kMemDefault), point(kMemDefault);
    sun.m_Type = kLightDirectional;
    point.m_Type = kLightPoint;
    point.m_LightToWorld.SetPosition(Vector3f(0, 0, 6));
    s_ShadowLights[0] = &sun;
    s_ShadowLights[1] = &point;
    s_PooledShadowMap = GetTempBufferPool().GetTempBuffer(64, 32, 0, kRTFormatARGB32, 0);
    ASSERT_NE(s_PooledShadowMap, nullptr);
    s_MapRequests.clear();
    s_DisplayAmbient.clear();
    RenderSettings* settings = Make<RenderSettings>();
    settings->SetDefaultValues();
    settings->m_AmbientSkyColor = ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f);
    GetManagerRegistry().Set(kRenderSettingsSlot, settings);

    RenderLoopHooks& hooks = GetRenderLoopHooks();
    hooks.buildObjectLightLists = &FillTwoLightListsForTests;
    hooks.countPixelLights = &TwoPixelLights;
    hooks.setupForwardLight = &LightWithShadows;
    hooks.getDeferredLights = &TwoShadowedLights;
    hooks.setupDeferredLightShadows = &MakeMap;
    hooks.getLastPixelLightFade = &HalfLastLight;
    hooks.displayDeviceAmbient = &DisplayAmbient;
    ::Material* lit = MakeMaterial("Shader \"Test/Shadowed\" { SubShader { " + PassText("Tags { \"LightMode\" = \"ForwardBase\" }") +
                                   PassText("Tags { \"LightMode\" = \"ForwardAdd\" }") + "} }\n");
    AddQuad(lit, 5, true);
    AddQuad(lit, 10, false);
    m_Device.keepDrawStates = true;
    CullAndRender();
    m_Device.keepDrawStates = false;
    GetManagerRegistry().Set(kRenderSettingsSlot, nullptr);

    EXPECT_EQ(s_MapRequests, std::vector<int>{0}) << "one map, for the main light";
    // Base passes near first, then the additive ones.
    const auto& d = m_Device.drawStates;
    ASSERT_EQ(d.size(), 4u);
    ASSERT_EQ(m_Device.passShadowsOff.size(), 4u);
    const bool shadowsOff[4] = {false, true, true, true};
    const float lightColor[4] = {1, 1, 0.5f, 0.5f};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(m_Device.passShadowsOff[i], shadowsOff[i]) << i;
        EXPECT_EQ(d[i].lightColor, lightColor[i]) << i;
    }
    // The receiver reads the map's values: half-texel offsets of 64 x 32 and its strength.
    EXPECT_FLOAT_EQ(d[0].shadowOffsetX, -0.5f / 64.0f);
    EXPECT_EQ(d[0].shadowStrength, 0.25f);
    EXPECT_EQ(d[1].shadowStrength, 1.0f);
    EXPECT_EQ(s_DisplayAmbient, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    GetTempBufferPool().ReleaseTempBuffer(s_PooledShadowMap);
    s_PooledShadowMap = nullptr;
}

void RegisterCameraModule();

// The frame's camera pre-render step, installed by the module's start-up, renders the off-screen
// cameras before the displays; the displays' step renders only the on-screen ones.
static std::vector<InstanceID> s_RenderedCameras;

TEST_F(RecordedFrameTest, TheFramesPreRenderStepRendersTheOffscreenCamerasBeforeTheDisplays)
{
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    const uint32_t before = callbacks.initialize.GetCount();
    RegisterCameraModule();
    ASSERT_EQ(before + 1, callbacks.initialize.GetCount());
    CallbackArray::AnyFunction init = callbacks.initialize.Get(before);
    CallbackArray::AnyFunction second = callbacks.second.Get(callbacks.second.GetCount() - 1);
    CallbackArray::AnyFunction cleanup = callbacks.cleanup.Get(callbacks.cleanup.GetCount() - 1);
    init();
    PlayerLoopServices& services = GetPlayerLoopServices();
    ASSERT_NE(nullptr, services.cameraPreRender);
    ASSERT_NE(nullptr, services.renderCamerasOfDisplay);

    RenderTexture* target = Make<RenderTexture>();
    target->SetWidth(16);
    target->SetHeight(16);
    Camera* offscreen = Make<Camera>();
    offscreen->SetDefaultValues();
    offscreen->SetTargetTexture(target);
    auto* go = Make<GameObject>();
    auto* t = Make<Transform>();
    go->AddComponentInternal(*t);
    go->AddComponentInternal(*offscreen);
    go->SetSelfActiveInternal(true);
    // The fixture's objects join the registry by hand.
    CameraRegistry& registry = GetCameraRegistry();
    registry.AddCamera(*m_Camera);
    registry.AddCamera(*offscreen);
    ASSERT_EQ(std::vector<InstanceID>{offscreen->GetInstanceID()}, registry.GetOffscreenCameras());

    registry.SetPreRenderCallback([](Camera& camera) { s_RenderedCameras.push_back(camera.GetInstanceID()); });
    s_RenderedCameras.clear();
    services.cameraPreRender();
    EXPECT_EQ(std::vector<InstanceID>{offscreen->GetInstanceID()}, s_RenderedCameras);
    s_RenderedCameras.clear();
    services.renderCamerasOfDisplay(0);
    EXPECT_EQ(std::vector<InstanceID>{m_Camera->GetInstanceID()}, s_RenderedCameras);
    registry.SetPreRenderCallback(nullptr);

    cleanup();
    EXPECT_EQ(nullptr, services.cameraPreRender);
    callbacks.initialize.Unregister(init);
    callbacks.second.Unregister(second);
    callbacks.cleanup.Unregister(cleanup);
}
