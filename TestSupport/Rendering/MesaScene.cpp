/*
 * Renders small scenes on a real OpenGL ES device and hands the pixels to image tests. SetUp
 * builds the runtime registries, the device, two render surfaces, a quad, two shaders and a
 * camera. A test then adds quads with MakeMaterial and AddQuad, calls RenderFrame and checks
 * pixels with At and Near. TearDown destroys the created objects first, then the shared resources,
 * and the device after everything that uses it. The text helpers at the top build the shader
 * sources.
 */
#include "TestSupport/Rendering/MesaScene.h"

#include <cstdlib>

#include "Platform/GLES/GLESContext.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRegistry.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/DeferredShared.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/RenderLoopHooks.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/RendererIntermediate.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Graphics/TempBufferPool.h"
#include "Runtime/Loading/LoadingModule.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Textures/BuiltinTextures.h"

void QueueMeshesClassRegistrations();
void QueueSkyboxClassRegistrations();
void QueueMeshRenderingClassRegistrations();
void QueueTexturesClassRegistrations();
void QueueCameraLayersClassRegistrations();
void QueueQualityClassRegistrations();

namespace
{
// A static inside the function is built on first use, so queues can be added from static
// initialisers in other source files, whatever order those run in.
std::vector<void (*)()>& ExtraRegistrations()
{
    static std::vector<void (*)()> queues;
    return queues;
}
} // namespace

// Call this before the first SetUp that gets as far as registering classes; that happens once per
// process, and queues added afterwards are not run.
void AddMesaSceneClassRegistrations(void (*queue)()) { ExtraRegistrations().push_back(queue); }

std::string MesaProgram(const std::string& vertexBody, const std::string& fragmentBody)
{
    // Both stages share one text, and the VERTEX or FRAGMENT define selects the half. GLSL ES has
    // no default float precision in fragment shaders, so without the precision line a body that
    // declares a plain vec4 would not compile.
    return "#ifdef VERTEX\n#version 300 es\n" + vertexBody + "\n#endif\n#ifdef FRAGMENT\n#version 300 es\nprecision highp float;\n" +
           fragmentBody + "\n#endif\n";
}

std::string MesaColourProgram()
{
    // _Color must stay the same name as the property in MesaColourShader and the one MakeMaterial
    // sets.
    return MesaProgram("in vec4 in_POSITION0;\nuniform mat4 glstate_matrix_mvp;\nvoid main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }",
                       "uniform vec4 _Color;\nout vec4 color;\nvoid main() { color = _Color; }");
}

std::string MesaColourShader(const char* name, bool transparent)
{
    // The program is embedded between double quotes, so its text must not contain any. Cull Off
    // shows the quad from both sides. In the transparent form, red 255 with alpha 0.5 over black
    // comes out near 128.
    return std::string("Shader \"") + name + "\" {\n  Properties { _Color (\"Colour\", Color) = (1, 1, 1, 1) }\n  SubShader { " +
           (transparent ? "Tags { \"Queue\" = \"Transparent\" } " : "") + "Pass { Cull Off " +
           (transparent ? "ZWrite Off Blend SrcAlpha OneMinusSrcAlpha " : "") + "Program \"vp\" { SubProgram \"gles3 \" { \"" +
           MesaColourProgram() + "\" } } } } }\n";
}

void MesaSceneTest::SetUp()
{
    if (!gles::IsDisplayAvailable())
        GTEST_SKIP() << "no EGL display can be created on this machine: image tests skipped";
    Thread::RecordMainThreadID();
    StaticInitRegistry::ExecuteInitializations();
    FastPropertyName::InitRegistry();
    ShaderKeywordMap::CreateWithBuiltins();
    // Classes are registered once per process, whereas the registries above are set up for each
    // test.
    static bool registered = false;
    if (!registered)
    {
        ClassRegistry::StaticInitialize();
        QueueObjectModelClassRegistrations();
        QueueCameraClassRegistrations();
        QueueRendererClassRegistrations();
        QueueShadersClassRegistrations();
        QueueMeshesClassRegistrations();
        QueueSkyboxClassRegistrations();
        QueueMeshRenderingClassRegistrations();
        QueueTexturesClassRegistrations();
        QueueCameraLayersClassRegistrations();
        QueueQualityClassRegistrations();
        QueueRenderSettingsClassRegistrations();
        QueueGraphicsSettingsClassRegistrations();
        QueueLoadingClassRegistrations();
        for (void (*queue)() : ExtraRegistrations())
            queue();
        // Has to follow all the queue calls, the extra ones included, since it registers what they
        // queued.
        RegisterQueuedObjectModelClasses();
        registered = true;
    }
    InstallCameraQueries();
    // A copy taken before the device is created, so TearDown can undo whatever that changes in the
    // global capabilities.
    m_SavedCaps = *GetGraphicsCapabilities();
    m_Device = CreateRealGfxDevice(kGfxRendererOpenGLES3x, 4);
    ASSERT_NE(m_Device, nullptr);
    SetGfxDevice(m_Device);
    m_Color = m_Device->CreateRenderColorSurface(GfxDevice::CreateTextureID(), kSize, kSize, 1, 1, kTexDim2D, kRTFormatARGB32, 0);
    m_Depth = m_Device->CreateRenderDepthSurface(GfxDevice::CreateTextureID(), kSize, kSize, 1, kTexDim2D, kDepthFormat24, 0);
    ASSERT_NE(m_Color, nullptr);
    ASSERT_NE(m_Depth, nullptr);
    m_Quad = Make<Mesh>();
    // The corners lie at -1 and 1, so the quad is 2 units wide and AddQuad's scale s is half the
    // final width.
    const Vector3f p[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    const Vector3f n[4] = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
    const uint32_t tris[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(m_Quad->SetVertices(p, 4));
    ASSERT_TRUE(m_Quad->SetNormals(n, 4));
    ASSERT_TRUE(m_Quad->SetIndices32(tris, 6, 0, kPrimitiveTriangles));
    m_Quad->RecalculateBounds();
    m_Opaque = MakeShader(MesaColourShader("Test/Opaque", false));
    m_Transparent = MakeShader(MesaColourShader("Test/Transparent", true));

    m_Camera = Make<Camera>();
    m_Camera->SetDefaultValues();
    auto* go = Make<GameObject>();
    auto* t = Make<Transform>();
    go->AddComponentInternal(*t);
    go->AddComponentInternal(*m_Camera);
    go->SetSelfActiveInternal(true);
    m_Camera->SetTargetBuffers(m_Color, m_Depth);
    // At 90 degrees the view reaches as far to each side as the distance from the camera. On the
    // square target, a quad with s = 1 at distance 2 therefore covers half the width and half the
    // height.
    m_Camera->SetFieldOfView(90.0f);
    m_Camera->SetClearFlags(kCameraClearSolidColor);
    m_Camera->SetBackgroundColor(ColorRGBAf(0, 0, 0, 1));
}

void MesaSceneTest::TearDown()
{
    // GoogleTest also runs TearDown after a skip or a failed assertion in SetUp, so there may be
    // no device to clean up after.
    if (m_Device == nullptr)
        return;
    ResetRenderLoopHooks();
    // Newest first. Objects are looked up by id because one may already be gone by the time its
    // turn comes. The test before the decrement ends the unsigned count at zero and handles an
    // empty list.
    for (size_t i = m_Created.size(); i-- > 0;)
        if (Object* o = Object::FindLiveObjectLocked(m_Created[i]))
        {
            if (o->GetDynamicClassID() != Transform::kClassID && o->GetDynamicClassID() != GameObject::kClassID)
                o->CleanupBeforeDelete();
            Object::DestroyAndFree(o);
        }
    m_Created.clear();
    ReleaseDeferredResources();
    // The slots are emptied so that the next test cannot find a settings object that was destroyed
    // above.
    GetManagerRegistry().Set(kRenderSettingsSlot, nullptr);
    GetManagerRegistry().Set(kGraphicsSettingsSlot, nullptr);
    BuiltinTextures::ReleaseBuiltinTextures();
    ReleaseSkyboxMeshes();
    DestroyTempBufferPool();
    RemoveCameraQueries();
    ::Material::ReleaseDefaultMaterial();
    Shader::ReleaseDefaultRuntime();
    Shader::ProcessPendingRuntimeChanges();
    GetCameraRegistry().Destroy();
    GetRendererScene().Clear();
    m_Device->DestroyRenderSurface(m_Color);
    m_Device->DestroyRenderSurface(m_Depth);
    // Cleared before the delete, so the global pointer never refers to a destroyed device.
    SetGfxDevice(nullptr);
    delete m_Device;
    m_Device = nullptr;
    *GetGraphicsCapabilities() = m_SavedCaps;
    ShaderKeywordMap::Destroy();
    ResetLogStateForTests();
}

Shader* MesaSceneTest::MakeShader(const std::string& text)
{
    // A script that fails to parse marks the test as failed but does not stop it; the shader is
    // returned all the same.
    Shader* s = Make<Shader>();
    EXPECT_TRUE(s->SetScript(text, false));
    return s;
}

::Material* MesaSceneTest::MakeMaterial(Shader* shader, float r, float g, float b, float a)
{
    ::Material* m = Make<::Material>();
    m->SetShader(shader);
    m->SetColor(ShaderPropertyID("_Color"), Shaders::Vector4f{r, g, b, a});
    return m;
}

MeshIntermediateRenderer* MesaSceneTest::AddQuad(::Material* material, float x, float y, float z, float s)
{
    Matrix4x4f m;
    m.SetScale(Vector3f(s, s, 1));
    m.SetPosition(Vector3f(x, y, z));
    // The material is passed by instance id, so it must still be alive when the frame is rendered.
    // With s = 0.5 and x = 1 the quad spans 0.5 to 1.5 in x.
    return MeshIntermediateRenderer::Create(m, m_Quad, material->GetInstanceID(), 0, 1, true, 0, &m_Camera->GetIntermediateRenderers());
}

std::vector<uint8_t> MesaSceneTest::RenderFrame()
{
    CullResults results;
    m_Camera->CullForRender(results);
    EXPECT_TRUE(results.cullingComplete);
    m_Camera->Render(results, Camera::kRenderFlagSetRenderTarget);
    // Filled with 0xCD so that a capture that writes nothing cannot pass for the black background.
    std::vector<uint8_t> pixels((size_t)kSize * kSize * 4, 0xCD);
    EXPECT_TRUE(m_Device->CaptureScreenshot(0, 0, kSize, kSize, pixels.data(), pixels.size()));
    return pixels;
}

std::array<int, 3> MesaSceneTest::At(const std::vector<uint8_t>& px, int x, int y)
{
    // Four bytes per pixel, rows of kSize pixels: x = 3, y = 2 starts at byte (2 * kSize + 3) * 4.
    // Both coordinates must be within 0 to kSize - 1, as nothing checks them. Alpha is left out.
    const uint8_t* p = &px[((size_t)y * kSize + x) * 4];
    return {p[0], p[1], p[2]};
}

bool MesaSceneTest::Near(const std::array<int, 3>& a, const std::array<int, 3>& b, int tolerance)
{
    // Each channel is compared by itself and the limit is inclusive: with tolerance 2, 128 matches
    // 126 but not 125.
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > tolerance)
            return false;
    return true;
}

void FillTwoLightListsForTests(CullResults& results)
{
    results.objectLights.Clear();
    for (size_t i = 0; i < results.visibleNodes.size(); ++i)
    {
        // Written before the node's two entries, so it marks where they start. Three visible nodes
        // give offsets 0, 2, 4 and, from the final push, 6.
        results.objectLights.offsets.push_back(int32_t(results.objectLights.entries.size()));
        results.objectLights.entries.push_back(ObjectLightEntry{0, 1.0f});
        results.objectLights.entries.push_back(ObjectLightEntry{1, 0.5f});
    }
    // The closing offset lets the last node's range end like the others, at offsets[i + 1]. With
    // no visible nodes it is the only offset, 0.
    results.objectLights.offsets.push_back(int32_t(results.objectLights.entries.size()));
}
