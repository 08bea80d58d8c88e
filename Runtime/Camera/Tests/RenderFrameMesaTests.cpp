// Whole camera frames drawn on Mesa: culling, the render loop, materials and depth. Skipped
// where no EGL display can be made.
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRegistry.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/Skybox.h"

#include "Platform/GLES/GLESContext.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/RendererIntermediate.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

void QueueMeshesClassRegistrations();
void QueueSkyboxClassRegistrations();

namespace
{
std::string ColourProgram()
{
    return "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nuniform mat4 glstate_matrix_mvp;\n"
           "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }\n#endif\n"
           "#ifdef FRAGMENT\n#version 300 es\nprecision mediump float;\nuniform vec4 _Color;\nout vec4 color;\n"
           "void main() { color = _Color; }\n#endif\n";
}

// One colour, no lighting; the transparent form blends by alpha and writes no depth.
std::string ColourShader(const char* name, bool transparent)
{
    return std::string("Shader \"") + name + "\" {\n  Properties { _Color (\"Colour\", Color) = (1, 1, 1, 1) }\n  SubShader { " +
           (transparent ? "Tags { \"Queue\" = \"Transparent\" } " : "") + "Pass { Cull Off " +
           (transparent ? "ZWrite Off Blend SrcAlpha OneMinusSrcAlpha " : "") + "Program \"vp\" { SubProgram \"gles3 \" { \"" +
           ColourProgram() + "\" } } } } }\n";
}

class RenderFrameTest : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        if (!gles::IsDisplayAvailable())
            GTEST_SKIP() << "no EGL display can be created on this machine: image tests skipped";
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
            QueueSkyboxClassRegistrations();
            RegisterQueuedObjectModelClasses();
            built = true;
        }
        m_SavedCaps = *GetGraphicsCapabilities();
        m_Device = CreateRealGfxDevice(kGfxRendererOpenGLES3x, 4);
        ASSERT_NE(m_Device, nullptr);
        SetGfxDevice(m_Device);
        m_Color = m_Device->CreateRenderColorSurface(GfxDevice::CreateTextureID(), kSize, kSize, 1, 1, kTexDim2D, kRTFormatARGB32, 0);
        m_Depth = m_Device->CreateRenderDepthSurface(GfxDevice::CreateTextureID(), kSize, kSize, 1, kTexDim2D, kDepthFormat24, 0);
        ASSERT_NE(m_Color, nullptr);
        ASSERT_NE(m_Depth, nullptr);
        m_Quad = Make<Mesh>();
        const Vector3f p[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
        const uint32_t tris[6] = {0, 1, 2, 0, 2, 3};
        ASSERT_TRUE(m_Quad->SetVertices(p, 4));
        ASSERT_TRUE(m_Quad->SetIndices32(tris, 6, 0, kPrimitiveTriangles));
        m_Quad->RecalculateBounds();
        m_Opaque = MakeShader(ColourShader("Test/Opaque", false));
        m_Transparent = MakeShader(ColourShader("Test/Transparent", true));

        // A camera at the origin looking along +z with a 90 degree view: at depth d the view spans
        // [-d, d] on both axes.
        m_Camera = Make<Camera>();
        m_Camera->SetDefaultValues();
        auto* go = Make<GameObject>();
        auto* t = Make<Transform>();
        go->AddComponentInternal(*t);
        go->AddComponentInternal(*m_Camera);
        go->SetSelfActiveInternal(true);
        m_Camera->SetTargetBuffers(m_Color, m_Depth);
        m_Camera->SetFieldOfView(90.0f);
        m_Camera->SetClearFlags(kCameraClearSolidColor);
        m_Camera->SetBackgroundColor(ColorRGBAf(0, 0, 0, 1));
    }

    void TearDown() override
    {
        if (m_Device == nullptr)
            return;
        for (size_t i = m_Created.size(); i-- > 0;)
            if (Object* o = Object::FindLiveObjectLocked(m_Created[i]))
            {
                if (o->GetDynamicClassID() != Transform::kClassID && o->GetDynamicClassID() != GameObject::kClassID)
                    o->CleanupBeforeDelete();
                Object::DestroyAndFree(o);
            }
        m_Created.clear();
        ReleaseSkyboxMeshes();
        ::Material::ReleaseDefaultMaterial();
        Shader::ReleaseDefaultRuntime();
        Shader::ProcessPendingRuntimeChanges();
        GetCameraRegistry().Destroy();
        GetRendererScene().Clear();
        m_Device->DestroyRenderSurface(m_Color);
        m_Device->DestroyRenderSurface(m_Depth);
        SetGfxDevice(nullptr);
        delete m_Device;
        *GetGraphicsCapabilities() = m_SavedCaps;
        ShaderKeywordMap::Destroy();
        ResetLogStateForTests();
    }

    template<class T> T* Make()
    {
        auto* o = static_cast<T*>(ClassRegistry::CreateObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        m_Created.push_back(o->GetInstanceID());
        return o;
    }

    Shader* MakeShader(const std::string& text)
    {
        Shader* s = Make<Shader>();
        EXPECT_TRUE(s->SetScript(text, false));
        return s;
    }

    ::Material* MakeMaterial(Shader* shader, float r, float g, float b, float a)
    {
        ::Material* m = Make<::Material>();
        m->SetShader(shader);
        m->SetColor(ShaderPropertyID("_Color"), Shaders::Vector4f{r, g, b, a});
        return m;
    }

    // A quad facing the camera at depth z, half size s, centred at (x, y).
    void AddQuad(::Material* material, float x, float y, float z, float s)
    {
        Matrix4x4f m;
        m.SetScale(Vector3f(s, s, 1));
        m.SetPosition(Vector3f(x, y, z));
        MeshIntermediateRenderer::Create(m, m_Quad, material->GetInstanceID(), 0, 1, true, 0, &m_Camera->GetIntermediateRenderers());
    }

    std::vector<uint8_t> RenderFrame()
    {
        CullResults results;
        m_Camera->CullForRender(results);
        EXPECT_TRUE(results.cullingComplete);
        m_Camera->Render(results, Camera::kRenderFlagSetRenderTarget);
        std::vector<uint8_t> pixels((size_t)kSize * kSize * 4, 0xCD);
        EXPECT_TRUE(m_Device->CaptureScreenshot(0, 0, kSize, kSize, pixels.data(), pixels.size()));
        return pixels;
    }

    static std::array<int, 3> At(const std::vector<uint8_t>& px, int x, int y)
    {
        const uint8_t* p = &px[((size_t)y * kSize + x) * 4];
        return {p[0], p[1], p[2]};
    }

    static constexpr int kSize = 32;
    GraphicsCapabilities m_SavedCaps;
    GfxDevice* m_Device = nullptr;
    RenderSurfaceBase* m_Color = nullptr;
    RenderSurfaceBase* m_Depth = nullptr;
    Mesh* m_Quad = nullptr;
    Shader* m_Opaque = nullptr;
    Shader* m_Transparent = nullptr;
    Camera* m_Camera = nullptr;
    std::vector<InstanceID> m_Created;
};

bool Near(const std::array<int, 3>& a, const std::array<int, 3>& b, int tolerance = 3)
{
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > tolerance)
            return false;
    return true;
}
} // namespace

// A blue wall behind, a near red square over its middle; two half-transparent squares in front
// of the wall's left part: far red, near green. Drawn back to front the green one is on top:
// 0.5 green + 0.25 red + 0.25 blue. The same frame comes out with 0, 1 and 4 workers.
TEST_F(RenderFrameTest, DepthAndTransparencyOrderWithAnyWorkerCount)
{
    ::Material* blue = MakeMaterial(m_Opaque, 0, 0, 1, 1);
    ::Material* red = MakeMaterial(m_Opaque, 1, 0, 0, 1);
    ::Material* glassRed = MakeMaterial(m_Transparent, 1, 0, 0, 0.5f);
    ::Material* glassGreen = MakeMaterial(m_Transparent, 0, 1, 0, 0.5f);

    std::vector<std::vector<uint8_t>> frames;
    for (int workers : {0, 1, 4})
    {
        if (workers > 0)
            JobScheduler::Create(workers);
        // Added far-to-near and near-to-far mixed, so only the loop's sort makes the order.
        AddQuad(glassGreen, -10, 0, 20, 5);
        AddQuad(blue, 0, 0, 40, 40);
        AddQuad(red, 10, 0, 20, 5);
        AddQuad(glassRed, -10, 0, 30, 8);
        frames.push_back(RenderFrame());
        if (workers > 0)
            JobScheduler::Destroy();
    }
    const std::vector<uint8_t>& px = frames[0];
    // Screen x of world x at depth z: (x / z + 1) * 16.
    EXPECT_TRUE(Near(At(px, 24, 16), {255, 0, 0})) << "near opaque red in front of the wall";
    EXPECT_TRUE(Near(At(px, 16, 2), {0, 0, 255})) << "the wall";
    EXPECT_TRUE(Near(At(px, 8, 16), {64, 128, 64}, 4)) << At(px, 8, 16)[0] << " " << At(px, 8, 16)[1] << " " << At(px, 8, 16)[2];
    EXPECT_TRUE(Near(At(px, 13, 16), {128, 0, 128}, 4)) << "far glass only";
    EXPECT_EQ(frames[1], frames[0]);
    EXPECT_EQ(frames[2], frames[0]);
    // Per-camera renderers are gone after the camera rendered.
    EXPECT_EQ(m_Camera->GetIntermediateRenderers().Count(), 0u);
}

// The camera's sky: with skybox clear flags a six-pass sky material paints every face, so the
// whole view shows the sky colour behind a nearer object.
TEST_F(RenderFrameTest, SkyboxFillsWhatNothingCovers)
{
    std::string sixPasses = "Shader \"Test/Sky\" { Properties { _Color (\"Colour\", Color) = (0, 1, 1, 1) } SubShader { Tags { \"Queue\" = \"Background\" } ";
    for (int i = 0; i < 6; ++i)
        sixPasses += "Pass { ZWrite Off Cull Off Program \"vp\" { SubProgram \"gles3 \" { \"" + ColourProgram() + "\" } } } ";
    sixPasses += "} }\n";
    ::Material* sky = MakeMaterial(MakeShader(sixPasses), 0, 1, 1, 1);
    Skybox* box = Make<Skybox>();
    m_Camera->GetGameObject().AddComponentInternal(*box);
    box->SetMaterial(sky);
    m_Camera->SetClearFlags(kCameraClearSkybox);
    AddQuad(MakeMaterial(m_Opaque, 1, 0, 0, 1), 0, 0, 10, 2);
    const std::vector<uint8_t> px = RenderFrame();
    EXPECT_TRUE(Near(At(px, 16, 16), {255, 0, 0}));
    for (const auto& corner : {std::array<int, 2>{0, 0}, {31, 0}, {0, 31}, {31, 31}, {16, 1}})
        EXPECT_TRUE(Near(At(px, corner[0], corner[1]), {0, 255, 255})) << corner[0] << "," << corner[1];

    // A disabled skybox component leaves the scene's sky, and this scene has none: cleared only.
    box->SetEnabled(false);
    AddQuad(MakeMaterial(m_Opaque, 1, 0, 0, 1), 0, 0, 10, 2);
    const std::vector<uint8_t> cleared = RenderFrame();
    EXPECT_TRUE(Near(At(cleared, 0, 0), {0, 0, 0})) << At(cleared, 0, 0)[1];
    EXPECT_TRUE(Near(At(cleared, 16, 16), {255, 0, 0}));
}
