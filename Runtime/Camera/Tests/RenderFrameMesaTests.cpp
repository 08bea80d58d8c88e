// Whole camera frames drawn on Mesa: culling, the render loop, materials and depth. Skipped
// where no EGL display can be made.
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRegistry.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderingCommandBuffer.h"
#include "Runtime/Camera/Skybox.h"

#include "Platform/GLES/GLESContext.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Billboards.h"
#include "Runtime/Graphics/CameraLayers.h"
#include "Runtime/Graphics/Halos.h"
#include "Runtime/Graphics/ImageFilters.h"
#include "Runtime/Graphics/LensFlares.h"
#include "Runtime/Graphics/LODGroupManager.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/TempBufferPool.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Graphics/RendererIntermediate.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/MeshRendering/MeshRenderer.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshRenderingData.h"
#include "Runtime/Meshes/MeshComponents.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Graphics/ImageFilters.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <gtest/gtest.h>

#include "TestSupport/Rendering/MesaScene.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

void QueueMeshesClassRegistrations();
void QueueSkyboxClassRegistrations();
void QueueMeshRenderingClassRegistrations();
void QueueTexturesClassRegistrations();
void QueueCameraLayersClassRegistrations();

namespace
{
std::string ColourProgram() { return MesaColourProgram(); }

class RenderFrameTest : public MesaSceneTest
{
protected:
    // A shader that draws its vertices' colours, mapped under the built-in name the engine looks up.
    void MapVertexColorShader(const char* name, const char* blend)
    {
        const char* program =
            "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nin vec4 in_COLOR0;\nuniform mat4 glstate_matrix_mvp;\nout vec4 c;\n"
            "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; c = in_COLOR0; }\n#endif\n"
            "#ifdef FRAGMENT\n#version 300 es\nprecision mediump float;\nin vec4 c;\nout vec4 color;\nvoid main() { color = c; }\n#endif\n";
        Shader* shader = MakeShader(std::string("Shader \"") + name + "\" { SubShader { Pass { ZWrite Off ZTest Always Cull Off " + blend +
                                    " Program \"vp\" { SubProgram \"gles3 \" { \"" + program + "\" } } } } }\n");
        ScriptMapper* mapper = Make<ScriptMapper>();
        mapper->AddShader(shader, name);
        GetManagerRegistry().Set(kScriptMapperSlot, mapper);
    }
};
} // namespace

// A Cubemap rendered from the origin: the face looking along +z sees the red square there, the
// face along -z only the blue background, and faces outside the mask keep their green pixels;
// the faces are uploaded as sRGB.
TEST_F(RenderFrameTest, CubemapFacesAreReadBackFromTheirRenders)
{
    Cubemap* cubemap = Make<Cubemap>();
    ASSERT_TRUE(cubemap->InitTexture(8, 8, kTexFormatARGB32, 0, 6));
    std::vector<ColorRGBAf> green(64, ColorRGBAf(0, 1, 0, 1));
    for (int face = 0; face < 6; ++face)
        cubemap->SetPixels(0, 0, 8, 8, 64, green.data(), 0, face);
    m_Camera->SetClearFlags(kCameraClearSolidColor);
    m_Camera->SetBackgroundColor(ColorRGBAf(0, 0, 1, 1));
    AddQuad(MakeMaterial(m_Opaque, 1, 0, 0, 1), 0, 0, 10, 5);
    ASSERT_TRUE(m_Camera->RenderToCubemap(cubemap, (1 << 4) | (1 << 5)));
    auto centre = [&](int face) {
        Color32 px[64];
        EXPECT_TRUE(cubemap->GetPixels32Block(0, 0, 8, 8, 0, px, face));
        return std::array<int, 3>{px[36].r, px[36].g, px[36].b};
    };
    EXPECT_TRUE(Near(centre(4), {255, 0, 0})) << centre(4)[0] << " " << centre(4)[1] << " " << centre(4)[2];
    EXPECT_TRUE(Near(centre(5), {0, 0, 255}));
    for (int face = 0; face < 4; ++face)
        EXPECT_TRUE(Near(centre(face), {0, 255, 0})) << "face " << face;
    EXPECT_EQ(1, cubemap->GetColorSpace());
    EXPECT_TRUE(cubemap->IsUploaded());
    EXPECT_EQ(nullptr, m_Camera->GetTargetTexture());
}

// A cube render texture gets each face copied in from its temporary: the face along +z holds the
// red square, the face along -z the blue background.
TEST_F(RenderFrameTest, CubeRenderTextureFacesHoldTheirCopiedRenders)
{
    Shader* blit = MakeShader(Shaders::GetBuiltinShaderText("Hidden/BlitCopy"));
    ScriptMapper* mapper = Make<ScriptMapper>();
    mapper->AddShader(blit, "Hidden/BlitCopy");
    GetManagerRegistry().Set(kScriptMapperSlot, mapper);
    RenderTexture* cube = Make<RenderTexture>();
    cube->SetWidth(8);
    cube->SetHeight(8);
    ASSERT_TRUE(cube->SetDimension(kTexDimCUBE));
    m_Camera->SetClearFlags(kCameraClearSolidColor);
    m_Camera->SetBackgroundColor(ColorRGBAf(0, 0, 1, 1));
    AddQuad(MakeMaterial(m_Opaque, 1, 0, 0, 1), 0, 0, 10, 5);
    const bool rendered = m_Camera->RenderToCubemap(cube, (1 << 4) | (1 << 5));
    if (Material* copy = GetBlitCopyMaterial())
        DestroyObjectImmediate(copy);
    ReleaseBlitCopyMaterial();
    ASSERT_TRUE(rendered);
    EXPECT_EQ(0u, GetTempBufferPool().GetInUseCount());
    const struct { int face; std::array<int, 3> expected; } cases[] = {{4, {255, 0, 0}}, {5, {0, 0, 255}}};
    for (const auto& c : cases)
    {
        std::vector<uint8_t> pixels(8 * 8 * 4, 0xCD);
        ASSERT_TRUE(RenderTexture::SetActive(cube, 0, c.face));
        ASSERT_TRUE(m_Device->CaptureScreenshot(0, 0, 8, 8, pixels.data(), pixels.size()));
        RenderTexture::SetActive(nullptr);
        const uint8_t* p = &pixels[(size_t(4) * 8 + 4) * 4];
        EXPECT_TRUE(Near({p[0], p[1], p[2]}, c.expected)) << "face " << c.face << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
    }
    GetManagerRegistry().Set(kScriptMapperSlot, nullptr);
}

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

// What a lit surface starts from before any light: a texture the material leaves unset samples
// the property's default ("white" keeps the colour as it is, "black" makes it black), and the
// scene's ambient colour reaches the shader, which adds it.
TEST_F(RenderFrameTest, UnsetTexturesTakeTheirDefaultAndTheAmbientColourArrives)
{
    BuiltinTextures::CreateBuiltinTextures();
    auto* settings = Make<RenderSettings>();
    settings->SetDefaultValues();
    settings->m_AmbientSkyColor = ColorRGBAf(0.2f, 0.2f, 0.2f, 1);
    settings->m_AmbientIntensity = 1.0f;
    GetManagerRegistry().Set(kRenderSettingsSlot, settings);

    auto shader = [&](const char* name, const char* fallback) {
        const std::string program =
            "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nuniform mat4 glstate_matrix_mvp;\n"
            "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }\n#endif\n"
            "#ifdef FRAGMENT\n#version 300 es\nprecision mediump float;\nuniform vec4 _Color;\nuniform sampler2D _MainTex;\n"
            "uniform vec4 zavel_AmbientSky;\nout vec4 color;\n"
            "void main() { color = vec4(texture(_MainTex, vec2(0.5)).rgb * _Color.rgb + zavel_AmbientSky.rgb, 1.0); }\n#endif\n";
        return MakeShader(std::string("Shader \"") + name + "\" {\n  Properties { _Color (\"Colour\", Color) = (1, 1, 1, 1) _MainTex (\"Albedo\", 2D) = \"" +
                          fallback + "\" {} }\n  SubShader { Pass { Cull Off Program \"vp\" { SubProgram \"gles3 \" { \"" + program + "\" } } } } }\n");
    };
    AddQuad(MakeMaterial(shader("Test/White", "white"), 0.6f, 0.4f, 0, 1), -10, 0, 20, 4);
    AddQuad(MakeMaterial(shader("Test/Black", "black"), 0.6f, 0.4f, 0, 1), 10, 0, 20, 4);
    m_Camera->SetBackgroundColor(ColorRGBAf(0, 0, 1, 1));
    const std::vector<uint8_t> px = RenderFrame();
    EXPECT_TRUE(Near(At(px, 8, 16), {204, 153, 51})) << At(px, 8, 16)[0] << " " << At(px, 8, 16)[1] << " " << At(px, 8, 16)[2];
    EXPECT_TRUE(Near(At(px, 24, 16), {51, 51, 51})) << At(px, 24, 16)[0] << " " << At(px, 24, 16)[1] << " " << At(px, 24, 16)[2];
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

// A command buffer at the camera's after-opaque event draws a mesh with every pass of a two-pass
// additive material (each pass adds a quarter of red), with one pass, or with a pass that does
// not exist (nothing, and one error however often it runs).
TEST_F(RenderFrameTest, CommandBufferDrawsMeshesAtItsCameraEvent)
{
    const std::string pass = "Pass { ZWrite Off ZTest Always Cull Off Blend One One Program \"vp\" { SubProgram \"gles3 \" { \"" + ColourProgram() + "\" } } } ";
    ::Material* quarter = MakeMaterial(MakeShader("Shader \"Test/TwoPasses\" { Properties { _Color (\"Colour\", Color) = (1, 1, 1, 1) } SubShader { " + pass + pass + "} }\n"),
                                       0.25f, 0, 0, 1);
    Matrix4x4f m;
    m.SetScale(Vector3f(50, 50, 1));
    m.SetPosition(Vector3f(0, 0, 10));
    ResetLogStateForTests();
    SetConsoleHook([](int, const char*, va_list) { return 0; });
    for (const auto& c : {std::pair<int, int>{-1, 128}, {0, 64}, {1, 64}, {2, 0}, {2, 0}})
    {
        RenderingCommandBuffer* buffer = RenderingCommandBuffer::Create("Overlay");
        buffer->DrawMesh(m, m_Quad->GetInstanceID(), quarter->GetInstanceID(), 0, c.first);
        m_Camera->AddCommandBuffer(kCameraEventAfterForwardOpaque, buffer);
        buffer->Release(); // the camera holds it now
        const std::vector<uint8_t> px = RenderFrame();
        EXPECT_TRUE(Near(At(px, 16, 16), {c.second, 0, 0}, 2)) << "pass " << c.first << ": " << At(px, 16, 16)[0];
        m_Camera->GetCommandBuffers().RemoveAll();
    }
}

// A mirrored object culls the faces it shows, not the ones it hides: the quad that the camera
// sees with "Cull Back" is seen mirrored too, and the one it does not see is not.
TEST_F(RenderFrameTest, MirroredObjectsCullLikeTheirUnmirroredSelves)
{
    std::vector<bool> shown[2];
    for (int mirrored = 0; mirrored < 2; ++mirrored)
        for (const char* cull : {"Back", "Front"})
        {
            ::Material* red = MakeMaterial(MakeShader(std::string("Shader \"Test/Mirror") + cull + "\" { Properties { _Color (\"Colour\", Color) = (1, 1, 1, 1) } "
                                                      "SubShader { Pass { Cull " + cull + " Program \"vp\" { SubProgram \"gles3 \" { \"" +
                                                      ColourProgram() + "\" } } } } }\n"),
                                           1, 0, 0, 1);
            Matrix4x4f m;
            m.SetScale(Vector3f(mirrored ? -5.0f : 5.0f, 5, 1));
            m.SetPosition(Vector3f(0, 0, 10));
            MeshIntermediateRenderer::Create(m, m_Quad, red->GetInstanceID(), 0, 1, true, 0, &m_Camera->GetIntermediateRenderers());
            const std::vector<uint8_t> px = RenderFrame();
            shown[mirrored].push_back(At(px, 16, 16)[0] > 128);
        }
    EXPECT_NE(shown[0][0], shown[0][1]) << "one side faces the camera";
    EXPECT_EQ(shown[0], shown[1]);
}

// A mesh a command buffer draws is never mirrored: a flipped winding left by an earlier draw
// does not change which faces its material culls.
void SetWindingFlipped(int flipped) { GetGfxDevice().SetNegativeScaleWinding(flipped != 0); }

TEST_F(RenderFrameTest, CommandBufferMeshesIgnoreAWindingLeftFlipped)
{
    Matrix4x4f m;
    m.SetScale(Vector3f(50, 50, 1));
    m.SetPosition(Vector3f(0, 0, 10));
    std::vector<bool> drawn[2];
    for (int flipped = 0; flipped < 2; ++flipped)
        for (const char* cull : {"Back", "Front"})
        {
            ::Material* red = MakeMaterial(MakeShader(std::string("Shader \"Test/Cull") + cull + "\" { Properties { _Color (\"Colour\", Color) = (1, 1, 1, 1) } "
                                                      "SubShader { Pass { ZTest Always Cull " + cull + " Program \"vp\" { SubProgram \"gles3 \" { \"" +
                                                      ColourProgram() + "\" } } } } }\n"),
                                           1, 0, 0, 1);
            RenderingCommandBuffer* buffer = RenderingCommandBuffer::Create("Overlay");
            buffer->IssuePluginEvent(&SetWindingFlipped, flipped);
            buffer->DrawMesh(m, m_Quad->GetInstanceID(), red->GetInstanceID(), 0, 0);
            m_Camera->AddCommandBuffer(kCameraEventAfterForwardOpaque, buffer);
            buffer->Release();
            const std::vector<uint8_t> px = RenderFrame();
            drawn[flipped].push_back(At(px, 16, 16)[0] > 128);
            m_Camera->GetCommandBuffers().RemoveAll();
        }
    EXPECT_NE(drawn[0][0], drawn[0][1]) << "one side faces the camera";
    EXPECT_EQ(drawn[0], drawn[1]);
}

// A textured cube drawn by its mesh renderer: the face toward the camera shows the four texels
// of a 2 x 2 texture in its four quarters (rows bottom first: red, green / blue, white).
TEST_F(RenderFrameTest, MeshRendererDrawsATexturedCube)
{
    const char* program =
        "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nin vec2 in_TEXCOORD0;\nuniform mat4 glstate_matrix_mvp;\nout vec2 uv;\n"
        "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; uv = in_TEXCOORD0; }\n#endif\n"
        "#ifdef FRAGMENT\n#version 300 es\nprecision mediump float;\nuniform sampler2D _MainTex;\nin vec2 uv;\nout vec4 color;\n"
        "void main() { color = texture(_MainTex, uv); }\n#endif\n";
    Shader* unlit = MakeShader(std::string("Shader \"Test/UnlitTexture\" { Properties { _MainTex (\"Texture\", 2D) = \"white\" {} } "
                                           "SubShader { Pass { Cull Off Program \"vp\" { SubProgram \"gles3 \" { \"") + program + "\" } } } } }\n");
    Texture2D* texture = Make<Texture2D>();
    ASSERT_TRUE(texture->InitTexture(2, 2, kTexFormatRGBA32, 0));
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    texture->SetPixels32(0, texels, 4);
    texture->SetFilterMode(0);
    texture->Apply(false, false);
    ::Material* material = Make<::Material>();
    material->SetShader(unlit);
    material->SetTexture(ShaderPropertyID("_MainTex"), texture);

    // Six faces of four corners each, every face mapped to the whole texture.
    Mesh* cube = Make<Mesh>();
    const float corners[6][4][3] = {
        {{-.5f, -.5f, -.5f}, {.5f, -.5f, -.5f}, {.5f, .5f, -.5f}, {-.5f, .5f, -.5f}}, {{.5f, -.5f, .5f}, {-.5f, -.5f, .5f}, {-.5f, .5f, .5f}, {.5f, .5f, .5f}},
        {{-.5f, -.5f, .5f}, {-.5f, -.5f, -.5f}, {-.5f, .5f, -.5f}, {-.5f, .5f, .5f}}, {{.5f, -.5f, -.5f}, {.5f, -.5f, .5f}, {.5f, .5f, .5f}, {.5f, .5f, -.5f}},
        {{-.5f, .5f, -.5f}, {.5f, .5f, -.5f}, {.5f, .5f, .5f}, {-.5f, .5f, .5f}},     {{-.5f, -.5f, .5f}, {.5f, -.5f, .5f}, {.5f, -.5f, -.5f}, {-.5f, -.5f, -.5f}},
    };
    std::vector<Vector3f> positions;
    std::vector<float> uvs;
    std::vector<uint32_t> indices;
    for (int f = 0; f < 6; ++f)
    {
        const uint32_t base = (uint32_t)positions.size();
        for (int k = 0; k < 4; ++k)
            positions.push_back(Vector3f(corners[f][k][0], corners[f][k][1], corners[f][k][2]));
        uvs.insert(uvs.end(), {0, 0, 1, 0, 1, 1, 0, 1});
        indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    ASSERT_TRUE(cube->SetVertices(positions.data(), positions.size()));
    ASSERT_TRUE(cube->SetUVs(0, uvs.data(), 2, positions.size()));
    ASSERT_TRUE(cube->SetIndices32(indices.data(), indices.size(), 0, kPrimitiveTriangles));
    cube->RecalculateBounds();

    // The cube 2 units wide, its near face at depth 2.5: that face spans [-1, 1], the middle of
    // the view (pixels 8 to 24 of 32).
    auto* go = Make<GameObject>();
    auto* t = Make<Transform>();
    go->AddComponentInternal(*t);
    t->SetLocalPosition(Vector3f(0, 0, 3.5f));
    t->SetLocalScale(Vector3f(2, 2, 2));
    go->SetSelfActiveInternal(true);
    auto* filter = Make<MeshFilter>();
    auto* renderer = Make<MeshRenderer>();
    go->AddComponentInternal(*filter);
    go->AddComponentInternal(*renderer);
    renderer->SetMaterialCount(1);
    renderer->SetMaterial(material->GetInstanceID(), 0);
    filter->SetMesh(cube);
    renderer->PostLoadActivate(8);

    const std::vector<uint8_t> px = RenderFrame();
    EXPECT_TRUE(Near(At(px, 12, 12), {255, 0, 0}));
    EXPECT_TRUE(Near(At(px, 20, 12), {0, 255, 0}));
    EXPECT_TRUE(Near(At(px, 12, 20), {0, 0, 255}));
    EXPECT_TRUE(Near(At(px, 20, 20), {255, 255, 255}));
    EXPECT_TRUE(Near(At(px, 2, 2), {0, 0, 0})); // outside the cube: the clear colour
    EXPECT_TRUE(renderer->IsVisibleInScene());
}


namespace
{
// Filters that paint their destination one colour (they ignore the source).
void PaintRed(void*, RenderTexture*, RenderTexture* destination)
{
    RenderTexture::SetActive(destination);
    const float red[4] = {1, 0, 0, 1};
    GetGfxDevice().Clear(kGfxClearColor, red, 1.0f, 0);
}
void PaintGreen(void*, RenderTexture*, RenderTexture* destination)
{
    RenderTexture::SetActive(destination);
    const float green[4] = {0, 1, 0, 1};
    GetGfxDevice().Clear(kGfxClearColor, green, 1.0f, 0);
}
} // namespace

// Image filters: the opaque-only chain runs before the transparent objects (a glass square drawn
// after it blends over its red), the final chain after everything (all green), and the chain's
// textures go back to the pool after the frame.
TEST_F(RenderFrameTest, ImageFilterChainsRunAfterTheOpaqueObjectsAndAtTheEnd)
{
    ::Material* glassBlue = MakeMaterial(m_Transparent, 0, 0, 1, 0.5f);
    int owner = 0;
    ImageFilterEntry opaque;
    opaque.object = &owner;
    opaque.callback = &PaintRed;
    opaque.afterOpaque = true;
    m_Camera->GetImageFilters().AddImageFilter(opaque);
    // Chains end in a render texture (or the screen): the camera draws into one here.
    RenderTexture* target = Make<RenderTexture>();
    target->SetWidth(kSize);
    target->SetHeight(kSize);
    ASSERT_TRUE(target->Create());
    m_Camera->SetTargetTexture(target);
    auto frame = [&] {
        RenderFrame();
        RenderTexture::SetActive(target);
        std::vector<uint8_t> pixels((size_t)kSize * kSize * 4, 0xCD);
        EXPECT_TRUE(m_Device->CaptureScreenshot(0, 0, kSize, kSize, pixels.data(), pixels.size()));
        return pixels;
    };
    AddQuad(glassBlue, 0, 0, 10, 4);
    std::vector<uint8_t> px = frame();
    EXPECT_TRUE(Near(At(px, 16, 16), {128, 0, 128}, 4)) << At(px, 16, 16)[0] << " " << At(px, 16, 16)[2];
    EXPECT_TRUE(Near(At(px, 1, 1), {255, 0, 0}));

    ImageFilterEntry final;
    final.object = &owner;
    final.callback = &PaintGreen;
    m_Camera->GetImageFilters().AddImageFilter(final);
    AddQuad(glassBlue, 0, 0, 10, 4);
    px = frame();
    EXPECT_TRUE(Near(At(px, 16, 16), {0, 255, 0}));
    EXPECT_TRUE(Near(At(px, 1, 1), {0, 255, 0}));
    EXPECT_EQ(GetTempBufferPool().GetInUseCount(), 0u);
    m_Camera->GetImageFilters().RemoveImageFilter(&owner, &PaintRed);
    m_Camera->GetImageFilters().RemoveImageFilter(&owner, &PaintGreen);
    m_Camera->SetTargetTexture(nullptr);
}

// A grab pass copies what the camera drew so far: the pass after it shows the inverse of each
// pixel behind it (cyan over a red square, white over the black clear), and the copies go back
// to the pool with the camera's frame.
TEST_F(RenderFrameTest, GrabPassSeesWhatTheCameraDrewBehindIt)
{
    const char* invert =
        "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nuniform mat4 glstate_matrix_mvp;\n"
        "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }\n#endif\n"
        "#ifdef FRAGMENT\n#version 300 es\nprecision mediump float;\nuniform sampler2D _GrabTexture;\nout vec4 color;\n"
        "void main() { color = vec4(1.0 - texelFetch(_GrabTexture, ivec2(gl_FragCoord.xy), 0).rgb, 1.0); }\n#endif\n";
    Shader* inverse = MakeShader(std::string("Shader \"Test/Inverse\" { SubShader { Tags { \"Queue\" = \"Transparent\" } GrabPass { } "
                                             "Pass { ZWrite Off ZTest Always Cull Off Program \"vp\" { SubProgram \"gles3 \" { \"") +
                                 invert + "\" } } } } }\n");
    ::Material* lens = Make<::Material>();
    lens->SetShader(inverse);
    for (int frame = 0; frame < 2; ++frame)
    {
        AddQuad(MakeMaterial(m_Opaque, 1, 0, 0, 1), 4, 0, 20, 4);
        AddQuad(lens, 0, 0, 10, 6);
        const std::vector<uint8_t> px = RenderFrame();
        EXPECT_TRUE(Near(At(px, 20, 16), {0, 255, 255})) << "over the red square, frame " << frame;
        EXPECT_TRUE(Near(At(px, 10, 16), {255, 255, 255})) << "over the clear colour, frame " << frame;
        EXPECT_TRUE(Near(At(px, 1, 1), {0, 0, 0})) << "outside the lens";
        EXPECT_EQ(GetTempBufferPool().GetInUseCount(), 0u);
    }
    // The copy is a pooled, bilinear "GrabPass Temp" texture with a depth buffer.
    dynamic_array<Object*> textures(kMemTempAlloc);
    Object::FindAllObjectsOfClass(RenderTexture::kClassID, textures, false);
    int grabs = 0;
    for (Object* o : textures)
        if (std::string(o->GetName()) == "GrabPass Temp")
        {
            ++grabs;
            const RenderTexture& t = *static_cast<RenderTexture*>(o);
            EXPECT_EQ(t.GetSettings().m_FilterMode, 1);
            EXPECT_EQ(t.GetDepthFormat(), kDepthFormat24);
        }
    EXPECT_EQ(grabs, 1) << "the second frame takes the first frame's copy from the pool";
}

namespace
{
// A screen-space element that fills its rectangle with its colour and counts its draws.
class FilledElement : public GUIElement
{
public:
    FilledElement(GUIRect r, float z, const float (&colour)[4]) : m_Rect(r), m_Z(z), m_Colour{colour[0], colour[1], colour[2], colour[3]} {}
    void DrawGUIElement(const GUIRect& cameraPixelRect) override
    {
        ++draws;
        lastCameraRect = cameraPixelRect;
        GfxDevice& device = GetGfxDevice();
        device.SetScissorRect(RectInt{int(m_Rect.x), int(m_Rect.y), int(m_Rect.width), int(m_Rect.height)});
        device.Clear(kGfxClearColor, m_Colour, 1.0f, 0);
        device.DisableScissor();
    }
    GUIRect GetScreenRect(const GUIRect&) const override { return m_Rect; }
    int GetLayer() const override { return 0; }
    float GetLocalZ() const override { return m_Z; }
    int draws = 0;
    GUIRect lastCameraRect;

private:
    GUIRect m_Rect;
    float m_Z;
    float m_Colour[4];
};
} // namespace

// A GUI layer on the camera draws the screen elements over the frame, nearest z last; without an
// enabled layer the camera draws none. Hit tests pick the element of largest z.
TEST_F(RenderFrameTest, GUILayerDrawsScreenElementsAfterTheFrame)
{
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    FilledElement back(GUIRect{0, 0, 16, 32}, 1.0f, red), front(GUIRect{8, 0, 16, 32}, 2.0f, green);
    AddGUIElement(1001, &front);
    AddGUIElement(1000, &back);
    GUILayer* layer = Make<GUILayer>();
    m_Camera->GetGameObject().AddComponentInternal(*layer);

    AddQuad(MakeMaterial(m_Opaque, 0, 0, 1, 1), 0, 0, 10, 20);
    std::vector<uint8_t> px = RenderFrame();
    EXPECT_TRUE(Near(At(px, 4, 16), {255, 0, 0}));
    EXPECT_TRUE(Near(At(px, 12, 16), {0, 255, 0})) << "the element of larger z draws last";
    EXPECT_TRUE(Near(At(px, 28, 16), {0, 0, 255})) << "the scene outside every element";
    EXPECT_EQ(back.draws, 1);
    EXPECT_EQ(front.lastCameraRect.width, float(kSize));
    EXPECT_EQ(GUILayer::HitTest(Vector3f(12.0f / kSize, 0.5f, 0), kSize, kSize, front.lastCameraRect, ~0u), &front);
    EXPECT_EQ(GUILayer::HitTest(Vector3f(4.0f / kSize, 0.5f, 0), kSize, kSize, front.lastCameraRect, ~0u), &back);

    layer->SetEnabled(false);
    AddQuad(MakeMaterial(m_Opaque, 0, 0, 1, 1), 0, 0, 10, 20);
    px = RenderFrame();
    EXPECT_TRUE(Near(At(px, 4, 16), {0, 0, 255}));
    EXPECT_EQ(back.draws, 1);
    RemoveGUIElement(1000);
    RemoveGUIElement(1001);
    EXPECT_EQ(GetGUIElementCount(), 0u);
}

// A light's flare seen by a camera with a flare layer: one element drawn additively at the light's
// screen position in the light's colour, its winding unchanged by a mirrored object drawn before;
// a camera whose flare layer is off draws none.
TEST_F(RenderFrameTest, FlareLayerDrawsTheFlaresOfLightsInView)
{
    MapVertexColorShader("Hidden/Internal-Flare", "Blend One One Cull Front");
    Texture2D* texture = Make<Texture2D>();
    ASSERT_TRUE(texture->InitTexture(2, 2, kTexFormatRGBA32, 0));
    texture->Apply(false, false);

    auto asset = std::make_shared<FlareAsset>();
    asset->textureInstanceID = texture->GetInstanceID();
    asset->useFog = false;
    FlareElement element;
    element.size = 50.0f; // half size 5 at depth 10: the middle half of the view
    element.zoom = false;
    asset->elements.push_back(element);
    FlareManager& flares = GetFlareManager();
    const int flare = flares.AddFlare();
    flares.UpdateFlare(flare, asset, Vector3f(0, 0, 10), false, ColorRGBAf(1, 0.5f, 0, 1), ~0u, 0, 1.0f, 3.0f);

    FlareLayer* layer = Make<FlareLayer>();
    m_Camera->GetGameObject().AttachComponent(*layer);
    ASSERT_TRUE(flares.HasCamera(static_cast<Component*>(m_Camera)));
    std::vector<uint8_t> px = RenderFrame();
    EXPECT_TRUE(Near(At(px, 16, 16), {255, 128, 0})) << At(px, 16, 16)[0] << " " << At(px, 16, 16)[1];
    EXPECT_TRUE(Near(At(px, 12, 20), {255, 128, 0}));
    EXPECT_TRUE(Near(At(px, 2, 2), {0, 0, 0}));

    Matrix4x4f mirrored;
    mirrored.SetScale(Vector3f(-2, 2, 1));
    mirrored.SetPosition(Vector3f(-7, -7, 10));
    MeshIntermediateRenderer::Create(mirrored, m_Quad, MakeMaterial(m_Opaque, 0, 0, 1, 1)->GetInstanceID(), 0, 1, true, 0,
                                     &m_Camera->GetIntermediateRenderers());
    px = RenderFrame();
    EXPECT_TRUE(Near(At(px, 16, 16), {255, 128, 0})) << "the mirrored quad left its winding to the flare";

    layer->SetEnabled(false);
    px = RenderFrame();
    EXPECT_TRUE(Near(At(px, 16, 16), {0, 0, 0}));
    flares.DeleteFlare(flare);
    GetManagerRegistry().Set(kScriptMapperSlot, nullptr);
}

// A light's halo in view: its fan drawn around the light's screen position in the halo's colour
// when the forward loop reaches queue 3000; a halo on a layer the camera does not see is not.
TEST_F(RenderFrameTest, HalosInViewAreDrawnAroundTheirLights)
{
    MapVertexColorShader("Hidden/Internal-Halo", "");
    AddHaloRenderable(GetCameraRegistry());

    HaloManager& halos = GetHaloManager();
    const int halo = halos.AddHalo();
    halos.UpdateHalo(halo, Vector3f(0, 0, 10), 0xFF0000FFu, 1, 3.0f); // red, layer 0, radius 3 at depth 10
    std::vector<uint8_t> px = RenderFrame();
    EXPECT_TRUE(Near(At(px, 16, 16), {255, 0, 0})) << At(px, 16, 16)[0] << " " << At(px, 16, 16)[1];
    EXPECT_TRUE(Near(At(px, 2, 2), {0, 0, 0}));

    m_Camera->SetCullingMask(~1u);
    px = RenderFrame();
    EXPECT_TRUE(Near(At(px, 16, 16), {0, 0, 0})) << "the halo's layer is culled";
    halos.RemoveHalo(halo);
    GetManagerRegistry().Set(kScriptMapperSlot, nullptr);
}

// Billboards drawn by a renderable of the frame: two cards of one template go out in one draw,
// each spread around its instance position by its corner and scales.
TEST_F(RenderFrameTest, BillboardCardsOfOneTemplateAreDrawnInOneCall)
{
    const char* program =
        "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nin vec4 in_TEXCOORD0;\nin vec4 in_TEXCOORD1;\nuniform mat4 glstate_matrix_mvp;\n"
        "out float last;\n"
        "void main() { vec2 o = (in_TEXCOORD0.xy - 0.5) * 2.0 * in_TEXCOORD1.xy; last = in_TEXCOORD1.w;"
        " gl_Position = glstate_matrix_mvp * (in_POSITION0 + vec4(o, 0.0, 0.0)); }\n#endif\n"
        "#ifdef FRAGMENT\n#version 300 es\nprecision mediump float;\nin float last;\nout vec4 color;\n"
        "void main() { color = vec4(0.0, 1.0, last, 1.0); }\n#endif\n";
    ::Material* material = MakeMaterial(MakeShader(std::string("Shader \"Test/Billboard\" { SubShader { Pass { Cull Off "
                                                               "Program \"vp\" { SubProgram \"gles3 \" { \"") + program + "\" } } } } }\n"),
                                        1, 1, 1, 1);
    auto card = std::make_shared<BillboardData>();
    card->vertices = {Vector2f(0, 0), Vector2f(1, 0), Vector2f(1, 1), Vector2f(0, 1)};
    card->indices = {0, 1, 2, 0, 2, 3};
    struct Cards : CameraRenderable
    {
        ::Material* material = nullptr;
        std::shared_ptr<BillboardData> card;
        int draws = -1;
        void RenderRenderable(const CullResults&) override
        {
            BillboardBatch batch(2);
            batch.Add(card, Vector3f(-5, 0, 10), 1, 1, 0, 0);
            batch.Add(card, Vector3f(5, 0, 10), 1, 2, 0, 1);
            draws = batch.Render(material->GetCore(), 0);
        }
    } cards;
    cards.material = material;
    cards.card = card;
    GetCameraRegistry().AddRenderable(&cards, 2000);
    const std::vector<uint8_t> px = RenderFrame();
    GetCameraRegistry().RemoveRenderable(&cards);
    EXPECT_EQ(cards.draws, 1);
    // Half a world unit is 0.8 pixels at depth 10: x = -5 and 5 land on columns 8 and 24.
    // The last of the four instance values reaches the shader too: 0 for the first card, 1 for
    // the second.
    EXPECT_TRUE(Near(At(px, 8, 16), {0, 255, 0})) << At(px, 8, 16)[0] << " " << At(px, 8, 16)[1] << " " << At(px, 8, 16)[2];
    EXPECT_TRUE(Near(At(px, 24, 16), {0, 255, 255}));
    EXPECT_TRUE(Near(At(px, 24, 18), {0, 255, 255})) << "the second card is twice as tall";
    EXPECT_TRUE(Near(At(px, 8, 18), {0, 0, 0}));
    EXPECT_TRUE(Near(At(px, 16, 16), {0, 0, 0}));
}

// The depth-normals texture: objects whose "RenderType" the built-in depth-normals shader knows
// draw with its matching sub-shader over a (0.5, 0.5, 1) clear, objects of other types not at
// all; the frame's shaders then read it as "_CameraDepthNormalsTexture".
TEST_F(RenderFrameTest, DepthNormalsTextureDrawsKnownRenderTypesWithTheBuiltInShader)
{
    auto program = [](const char* fragment) {
        return std::string("#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nuniform mat4 glstate_matrix_mvp;\n"
                           "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }\n#endif\n"
                           "#ifdef FRAGMENT\n#version 300 es\nprecision mediump float;\n") +
               fragment + "\n#endif\n";
    };
    auto pass = [](const std::string& code) { return "Pass { Cull Off Program \"vp\" { SubProgram \"gles3 \" { \"" + code + "\" } } } "; };
    const std::string green = program("out vec4 color;\nvoid main() { color = vec4(0.0, 1.0, 0.0, 1.0); }");
    Shader* depthNormals = MakeShader("Shader \"Hidden/Camera-DepthNormalTexture\" { SubShader { Tags { \"RenderType\" = \"Opaque\" } " +
                                      pass(green) + "} }\n");
    ScriptMapper* mapper = Make<ScriptMapper>();
    mapper->AddShader(depthNormals, "Hidden/Camera-DepthNormalTexture");
    GetManagerRegistry().Set(kScriptMapperSlot, mapper);

    const std::string colour = program("uniform vec4 _Color;\nout vec4 color;\nvoid main() { color = _Color; }");
    Shader* typed = MakeShader("Shader \"Test/Typed\" { Properties { _Color (\"Colour\", Color) = (1, 1, 1, 1) } SubShader { Tags { \"RenderType\" = "
                               "\"Opaque\" } " + pass(colour) + "} }\n");
    Shader* untyped = MakeShader("Shader \"Test/Untyped\" { Properties { _Color (\"Colour\", Color) = (1, 1, 1, 1) } SubShader { " + pass(colour) + "} }\n");
    const std::string show = program("uniform sampler2D _CameraDepthNormalsTexture;\nout vec4 color;\n"
                                     "void main() { color = texelFetch(_CameraDepthNormalsTexture, ivec2(gl_FragCoord.xy), 0); }");
    Shader* viewer = MakeShader("Shader \"Test/ShowDepthNormals\" { SubShader { Tags { \"Queue\" = \"Transparent\" } " + pass(show) + "} }\n");
    ::Material* viewerMaterial = Make<::Material>();
    viewerMaterial->SetShader(viewer);

    m_Camera->SetDepthTextureMode(kDepthTexDepthNormalsBit);
    AddQuad(MakeMaterial(typed, 1, 0, 0, 1), 5, 0, 10, 4);
    AddQuad(MakeMaterial(untyped, 1, 0, 0, 1), -5, 0, 10, 4);
    AddQuad(viewerMaterial, 0, 0, 5, 10);
    const std::vector<uint8_t> px = RenderFrame();
    EXPECT_TRUE(Near(At(px, 24, 16), {0, 255, 0})) << "typed object in the texture";
    EXPECT_TRUE(Near(At(px, 8, 16), {128, 128, 255})) << "untyped object left out " << At(px, 8, 16)[0] << " " << At(px, 8, 16)[1] << " " << At(px, 8, 16)[2];
    EXPECT_TRUE(Near(At(px, 16, 2), {128, 128, 255})) << "the clear";
    EXPECT_EQ(m_Camera->GetDepthNormalsTexture(), nullptr) << "back to the pool after the frame";
    EXPECT_EQ(GetTempBufferPool().GetInUseCount(), 0u);
    m_Camera->SetDepthTextureMode(0);
    GetManagerRegistry().Set(kScriptMapperSlot, nullptr);
}

// A command buffer draws into two temporary textures at once, their colours coming from its
// property block (a matrix column into the first, a texture into the second); a final draw into
// the camera's target adds both, so only two filled targets give cyan.
TEST_F(RenderFrameTest, CommandBufferDrawsIntoSeveralTargetsWithItsPropertyBlock)
{
    auto program = [](const char* fragment) {
        return std::string("#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nuniform mat4 glstate_matrix_mvp;\n"
                           "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }\n#endif\n"
                           "#ifdef FRAGMENT\n#version 300 es\nprecision mediump float;\n") +
               fragment + "\n#endif\n";
    };
    auto shader = [&](const char* name, const char* fragment) {
        return MakeShader(std::string("Shader \"") + name + "\" { SubShader { Pass { ZTest Always ZWrite Off Cull Off Program \"vp\" { SubProgram \"gles3 \" { \"" +
                          program(fragment) + "\" } } } } }\n");
    };
    ::Material* split = Make<::Material>();
    split->SetShader(shader("Test/Split", "uniform mat4 _Colours;\nuniform sampler2D _Second;\n"
                                          "layout(location = 0) out vec4 first;\nlayout(location = 1) out vec4 second;\n"
                                          "void main() { first = _Colours * vec4(1.0, 0.0, 0.0, 0.0); second = texture(_Second, vec2(0.5)); }"));
    ::Material* sum = Make<::Material>();
    sum->SetShader(shader("Test/Sum", "uniform sampler2D _TempA;\nuniform sampler2D _TempB;\nout vec4 color;\n"
                                      "void main() { ivec2 p = ivec2(gl_FragCoord.xy); color = texelFetch(_TempA, p, 0) + texelFetch(_TempB, p, 0); }"));
    Texture2D* blue = Make<Texture2D>();
    ASSERT_TRUE(blue->InitTexture(2, 2, kTexFormatRGBA32, 0));
    const uint8_t texels[16] = {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255};
    blue->SetPixels32(0, texels, 4);
    blue->Apply(false, false);
    RenderTexture* target = Make<RenderTexture>();
    target->SetWidth(kSize);
    target->SetHeight(kSize);
    ASSERT_TRUE(target->Create());
    m_Camera->SetTargetTexture(target);

    const int32_t a = ShaderPropertyID("_TempA").index, b = ShaderPropertyID("_TempB").index;
    Matrix4x4f colours;
    colours.SetZero();
    colours.Get(1, 0) = colours.Get(3, 0) = 1.0f; // first column: opaque green
    std::vector<CommandPropertyValue> block{CommandPropertyValue::Texture(ShaderPropertyID("_Second").index, blue->GetInstanceID())};
    CommandPropertyValue::AppendMatrix(block, ShaderPropertyID("_Colours").index, colours);
    Matrix4x4f cover;
    cover.SetScale(Vector3f(50, 50, 1));
    cover.SetPosition(Vector3f(0, 0, 10));

    RenderingCommandBuffer* buffer = RenderingCommandBuffer::Create("Two targets");
    buffer->GetTemporaryRT(a, kSize, kSize, 24);
    buffer->GetTemporaryRT(b, kSize, kSize);
    const RenderTargetIdentifier both[2] = {{0, 0, a}, {0, 0, b}};
    buffer->SetRenderTargetMulti(both, 2, RenderTargetIdentifier{0, 0, a});
    const float black[4] = {0, 0, 0, 0};
    buffer->ClearRenderTarget(true, true, black);
    buffer->DrawMesh(cover, m_Quad->GetInstanceID(), split->GetInstanceID(), 0, -1, block);
    buffer->SetRenderTarget(RenderTargetIdentifier{0, kBuiltinRTCameraTarget, -1});
    buffer->DrawMesh(cover, m_Quad->GetInstanceID(), sum->GetInstanceID(), 0, -1);
    m_Camera->AddCommandBuffer(kCameraEventAfterEverything, buffer);
    buffer->Release();

    RenderFrame();
    RenderTexture::SetActive(target);
    std::vector<uint8_t> px((size_t)kSize * kSize * 4, 0xCD);
    ASSERT_TRUE(m_Device->CaptureScreenshot(0, 0, kSize, kSize, px.data(), px.size()));
    EXPECT_TRUE(Near(At(px, 16, 16), {0, 255, 255})) << At(px, 16, 16)[0] << " " << At(px, 16, 16)[1] << " " << At(px, 16, 16)[2];
    EXPECT_TRUE(Near(At(px, 1, 30), {0, 255, 255}));
    EXPECT_EQ(GetTempBufferPool().GetInUseCount(), 0u);
    m_Camera->GetCommandBuffers().RemoveAll();
    m_Camera->SetTargetTexture(nullptr);
}

// The legacy deferred path: an object with normals and final passes draws its final colour from
// the normals it wrote and the unlit light buffer (built-in white), over the depth its normals pass laid
// down, so a forward-only wall behind it shows only around it.
TEST_F(RenderFrameTest, LegacyDeferredPathDrawsFinalPassesOverTheNormalsPassDepth)
{
    auto program = [](const char* fragment) {
        return std::string("#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nuniform mat4 glstate_matrix_mvp;\n"
                           "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }\n#endif\n"
                           "#ifdef FRAGMENT\n#version 300 es\nprecision mediump float;\n") +
               fragment + "\n#endif\n";
    };
    const std::string normals = program("out vec4 color;\nvoid main() { color = vec4(0.5, 0.5, 1.0, 1.0); }");
    const std::string final = program("uniform vec4 _Color;\nuniform sampler2D _LightBuffer;\nuniform sampler2D _CameraNormalsTexture;\nout vec4 color;\n"
                                      "void main() { float n = texelFetch(_CameraNormalsTexture, ivec2(gl_FragCoord.xy), 0).b;\n"
                                      "color = vec4(_Color.rgb * texture(_LightBuffer, vec2(0.5)).rgb * n, 1.0); }");
    Shader* legacy = MakeShader("Shader \"Test/Legacy\" { Properties { _Color (\"Colour\", Color) = (1, 1, 1, 1) } SubShader { "
                                "Pass { Tags { \"LightMode\" = \"PrePassBase\" } Cull Off Program \"vp\" { SubProgram \"gles3 \" { \"" + normals + "\" } } } "
                                "Pass { Tags { \"LightMode\" = \"PrePassFinal\" } Cull Off ZWrite Off Program \"vp\" { SubProgram \"gles3 \" { \"" + final +
                                "\" } } } } }\n");
    AddQuad(MakeMaterial(legacy, 1, 0, 0, 1), 0, 0, 10, 4);
    AddQuad(MakeMaterial(m_Opaque, 0, 1, 0, 1), 0, 0, 20, 40);
    // Without the legacy lighting material the final pass reads the built-in white.
    BuiltinTextures::CreateBuiltinTextures();

    CullResults results;
    m_Camera->CullForRender(results);
    results.renderingPath = kRenderPathLegacyDeferred;
    m_Camera->Render(results, Camera::kRenderFlagSetRenderTarget);
    std::vector<uint8_t> px((size_t)kSize * kSize * 4, 0xCD);
    ASSERT_TRUE(m_Device->CaptureScreenshot(0, 0, kSize, kSize, px.data(), px.size()));
    EXPECT_TRUE(Near(At(px, 16, 16), {255, 0, 0})) << At(px, 16, 16)[0] << " " << At(px, 16, 16)[1] << " " << At(px, 16, 16)[2];
    EXPECT_TRUE(Near(At(px, 2, 2), {0, 255, 0})) << "the forward wall around it";
    EXPECT_EQ(GetTempBufferPool().GetInUseCount(), 0u);
}

// A replacement shader draws each object with its sub-shader whose tag value matches the
// object's shader: the second sub-shader as well as the first; an object whose tag value has no
// sub-shader is not drawn.
TEST_F(RenderFrameTest, ReplacementDrawsWithTheSubShaderMatchingEachObjectsTag)
{
    auto tagged = [&](const char* name, const char* type) {
        return MakeShader(std::string("Shader \"") + name + "\" { Properties { _Color (\"Colour\", Color) = (1, 1, 1, 1) } SubShader { Tags { \"RenderType\" = \"" +
                          type + "\" } Pass { Cull Off Program \"vp\" { SubProgram \"gles3 \" { \"" + ColourProgram() + "\" } } } } }\n");
    };
    auto flat = [&](float r, float g, float b) {
        return MesaProgram("in vec4 in_POSITION0;\nuniform mat4 glstate_matrix_mvp;\nvoid main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }",
                           "out vec4 color;\nvoid main() { color = vec4(" + std::to_string(r) + ", " + std::to_string(g) + ", " + std::to_string(b) + ", 1.0); }");
    };
    Shader* replacement = MakeShader("Shader \"Test/Replace\" { SubShader { Tags { \"RenderType\" = \"A\" } Pass { Cull Off Program \"vp\" { SubProgram \"gles3 \" { \"" +
                                     flat(1, 0, 0) + "\" } } } } SubShader { Tags { \"RenderType\" = \"B\" } Pass { Cull Off Program \"vp\" { SubProgram \"gles3 \" { \"" +
                                     flat(0, 1, 0) + "\" } } } } }\n");
    AddQuad(MakeMaterial(tagged("Test/TypeA", "A"), 1, 1, 1, 1), -5, 0, 10, 2);
    AddQuad(MakeMaterial(tagged("Test/TypeB", "B"), 1, 1, 1, 1), 5, 0, 10, 2);
    AddQuad(MakeMaterial(tagged("Test/TypeC", "C"), 1, 1, 1, 1), 0, 5, 10, 2);
    m_Camera->SetReplacementShader(replacement, "RenderType");
    const std::vector<uint8_t> px = RenderFrame();
    EXPECT_TRUE(Near(At(px, 8, 16), {255, 0, 0})) << "first sub-shader";
    EXPECT_TRUE(Near(At(px, 24, 16), {0, 255, 0})) << "second sub-shader";
    EXPECT_TRUE(Near(At(px, 16, 24), {0, 0, 0})) << "no matching sub-shader";
}

// Two renderers share one blue material and each carries its own colour in its property sheet; a
// third has none. Each draws its own colour, in the forward loop (where the two must not share
// one applied pass) and through a replacement shader reading the same property.
TEST_F(RenderFrameTest, RendererPropertySheetsColourRenderersSharingAMaterial)
{
    ::Material* shared = MakeMaterial(m_Opaque, 0, 0, 1, 1);
    Shader* replacement = MakeShader(MesaColourShader("Test/ColourReplacement", false));
    for (bool replaced : {false, true})
    {
        SCOPED_TRACE(replaced ? "replacement" : "forward");
        m_Camera->SetReplacementShader(replaced ? replacement : nullptr, "");
        const struct { float x; Shaders::Vector4f colour; } blocks[] = {{-8, {1, 0, 0, 1}}, {0, {0, 1, 0, 1}}};
        for (const auto& b : blocks)
        {
            Shaders::ShaderPropertySheet sheet(kMemTempAlloc);
            sheet.SetVector(ShaderPropertyID("_Color"), b.colour, true);
            sheet.ComputeHash();
            AddQuad(shared, b.x, 0, 10, 2)->SetPropertyBlock(sheet);
        }
        AddQuad(shared, 8, 0, 10, 2);
        const std::vector<uint8_t> px = RenderFrame();
        EXPECT_TRUE(Near(At(px, 3, 16), {255, 0, 0}));
        EXPECT_TRUE(Near(At(px, 16, 16), {0, 255, 0}));
        EXPECT_TRUE(Near(At(px, 28, 16), {0, 0, 255})) << "no sheet: the material's colour";
    }
}

// A command buffer's property block wins over the drawn material's own value of the same name.
TEST_F(RenderFrameTest, CommandBufferPropertyBlockOverridesTheMaterialsValue)
{
    ::Material* blue = MakeMaterial(m_Opaque, 0, 0, 1, 1);
    Matrix4x4f m;
    m.SetScale(Vector3f(50, 50, 1));
    m.SetPosition(Vector3f(0, 0, 10));
    RenderingCommandBuffer* buffer = RenderingCommandBuffer::Create("Tinted");
    buffer->DrawMesh(m, m_Quad->GetInstanceID(), blue->GetInstanceID(), 0, 0,
                     {CommandPropertyValue::Vector(ShaderPropertyID("_Color").index, Vector4f(1, 0, 0, 1))});
    m_Camera->AddCommandBuffer(kCameraEventAfterForwardOpaque, buffer);
    buffer->Release();
    const std::vector<uint8_t> px = RenderFrame();
    EXPECT_TRUE(Near(At(px, 16, 16), {255, 0, 0})) << At(px, 16, 16)[0] << " " << At(px, 16, 16)[2];
    m_Camera->GetCommandBuffers().RemoveAll();
}

// A script's render of a camera into its own buffers leaves the caller's render texture bound.
TEST_F(RenderFrameTest, StandaloneRenderRebindsTheCallersTarget)
{
    RenderTexture* callers = Make<RenderTexture>();
    callers->SetWidth(kSize);
    callers->SetHeight(kSize);
    ASSERT_TRUE(callers->Create());
    RenderTexture::SetActive(callers);
    ASSERT_EQ(RenderTexture::GetActive(), callers);
    AddQuad(MakeMaterial(m_Opaque, 1, 0, 0, 1), 0, 0, 10, 4);
    m_Camera->StandaloneRender(Camera::kRenderFlagSetRenderTarget);
    EXPECT_EQ(RenderTexture::GetActive(), callers);
    RenderTexture::SetActive(nullptr);
}

#if defined(__SANITIZE_THREAD__)
// Mesa's shader compiler (LLVM) holds more locks at once than the sanitizer's lock-order checker
// can track (64), which aborts a run with many Mesa frames; data races are still reported.
extern "C" const char* __tsan_default_options()
{
    return "detect_deadlocks=0";
}
#endif

// A canvas batch for one camera is culled and drawn like a component: each of its ranges from the
// canvas's buffers in order, a range's own values over the material's (the lower-right triangle
// keeps the material's red, the upper-left one gets its batch's green), and it is gone after the
// camera's render.
TEST_F(RenderFrameTest, CanvasBatchesDrawTheirRangesWithTheirValues)
{
    ::Material* red = MakeMaterial(m_Opaque, 1, 0, 0, 1);
    MeshBuffers buffers;
    ASSERT_TRUE(m_Quad->GetMeshBuffers(buffers, m_Quad->GetChannelMask(), nullptr, false));
    uint32_t r[7];
    m_Quad->GetSubMeshDrawRange(0, false, r);
    DrawBuffersRange lowerRight;
    lowerRight.topology = int32_t(r[0]);
    lowerRight.firstIndexByte = r[1];
    lowerRight.indexCount = 3;
    lowerRight.baseVertex = r[3];
    lowerRight.firstVertex = r[4];
    lowerRight.vertexCount = r[5];
    DrawBuffersRange upperLeft = lowerRight;
    upperLeft.firstIndexByte = r[1] + 3 * sizeof(uint16_t);

    Matrix4x4f at;
    at.SetScale(Vector3f(10, 10, 1));
    at.SetPosition(Vector3f(0, 0, 10));
    auto* canvas = CanvasBatchIntermediateRenderer::Create(buffers.streams[0].buffer, buffers.streams[0].stride, buffers.vertexDecl,
                                                           m_Quad->GetChannelMask(), buffers.indexBuffer, at, 7, m_Quad->GetBounds(),
                                                           red->GetInstanceID(), 0, 0, false, &m_Camera->GetIntermediateRenderers());
    EXPECT_EQ(7, canvas->GetCanvasSortValue());
    void* mem = MemAlloc(sizeof(Shaders::ShaderPropertySheet), 16, kMemShader, 0, __FILE__, __LINE__);
    auto* green = new (mem) Shaders::ShaderPropertySheet(kMemShader);
    green->SetVector(ShaderPropertyID("_Color"), Shaders::Vector4f{0, 1, 0, 1}, 0);
    canvas->AddBatch(lowerRight, nullptr);
    canvas->AddBatch(upperLeft, green);
    green->Release(kMemShader); // the renderer holds its own reference

    const std::vector<uint8_t> px = RenderFrame();
    EXPECT_TRUE(Near(At(px, 24, 8), {255, 0, 0})) << At(px, 24, 8)[0] << " " << At(px, 24, 8)[1];
    EXPECT_TRUE(Near(At(px, 8, 24), {0, 255, 0})) << At(px, 8, 24)[0] << " " << At(px, 8, 24)[1];
    EXPECT_EQ(0u, m_Camera->GetIntermediateRenderers().Count());
}

// A LOD group of a red near level and a green far level, both quads at the origin: the camera
// close by sees red, further away green, and beyond the last level nothing (the black clear).
TEST_F(RenderFrameTest, LODGroupDrawsTheLevelOfTheCamerasDistance)
{
    LODGroupOwner owner;
    owner.lods.resize(2);
    owner.lods[0].screenRelativeHeight = 0.5f;
    owner.lods[1].screenRelativeHeight = 0.1f;
    LODGroupManager& lods = GetLODGroupManager();
    lods.Clear();
    const int32_t group = lods.AddGroup(owner, Vector3f(0, 0, 0), 1.0f);
    MeshRenderer* levels[2];
    const float colours[2][3] = {{1, 0, 0}, {0, 1, 0}};
    for (int i = 0; i < 2; ++i)
    {
        auto* go = Make<GameObject>();
        auto* t = Make<Transform>();
        go->AddComponentInternal(*t);
        t->SetLocalScale(Vector3f(0.5f, 0.5f, 1));
        go->SetSelfActiveInternal(true);
        auto* filter = Make<MeshFilter>();
        levels[i] = Make<MeshRenderer>();
        go->AddComponentInternal(*filter);
        go->AddComponentInternal(*levels[i]);
        levels[i]->SetMaterialCount(1);
        levels[i]->SetMaterial(MakeMaterial(m_Opaque, colours[i][0], colours[i][1], colours[i][2], 1)->GetInstanceID(), 0);
        filter->SetMesh(m_Quad);
        levels[i]->PostLoadActivate(8);
    }
    Renderer::ProcessPendingSceneUpdates(false);
    for (int i = 0; i < 2; ++i)
    {
        RendererSceneNode& node = GetRendererScene().GetNode(levels[i]->GetSceneHandle());
        node.lodGroupIndex = (uint16_t)group;
        node.lodMask = 1u << i;
    }
    // With a 90 degree view a unit group fills (1 / 2d) of the screen's height at distance d.
    Transform* cameraTransform = m_Camera->GetGameObject().GetTransformPtr();
    const struct
    {
        float distance;
        std::array<int, 3> centre;
    } cases[] = {{0.8f, {255, 0, 0}}, {3.0f, {0, 255, 0}}, {8.0f, {0, 0, 0}}};
    for (const auto& c : cases)
    {
        cameraTransform->SetLocalPosition(Vector3f(0, 0, -c.distance));
        m_Camera->TransformChanged();
        lods.RemoveCamera(m_Camera); // a fresh choice, not a cross-fade from the last one
        const std::vector<uint8_t> px = RenderFrame();
        EXPECT_TRUE(Near(At(px, 16, 16), c.centre)) << "at distance " << c.distance << ": " << At(px, 16, 16)[0] << " " << At(px, 16, 16)[1];
    }
    lods.Clear();
}
