// A mesh uploaded through the OpenGL ES device on Mesa (llvmpipe) and drawn submesh by submesh;
// the pixels are read back. Skipped where no EGL display can be made.
#include "Runtime/Meshes/Tests/MeshTestSupport.h"

#include <cstring>

#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Meshes/MeshRenderingData.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/Transform.h"
#include "TestSupport/GfxDevice/MesaDevice.h"

namespace
{
// Brings up a real device around the mesh fixture. Teardown order matters: render targets go
// first, then the meshes with their buffers, and the device last.
class MeshMesaTest : public MeshTest
{
protected:
    void SetUp() override
    {
        MeshTest::SetUp();
        // Skipping here keeps the test body from running, but TearDown still runs, so its calls
        // have to cope with a device that was not created.
        if (!MesaDevice::Available())
            GTEST_SKIP() << "no EGL display can be created on this machine: image tests skipped";
        ASSERT_TRUE(m_Mesa.Create());
        m_Device = m_Mesa.Get();
    }
    void TearDown() override
    {
        m_Mesa.DestroyTargets();
        MeshTest::TearDown(); // meshes delete their buffers on the device
        m_Mesa.Shutdown();
    }
    MesaDevice m_Mesa;
    // Borrowed from m_Mesa, which shuts the device down.
    GfxDeviceGLES* m_Device = nullptr;
    std::vector<GameObject*> m_GameObjects;
};
} // namespace

TEST_F(MeshMesaTest, UploadedSubMeshesDrawWithTheirColours)
{
    // Left half: a red quad (triangles); right half: a green quad (strip, drawn as a strip).
    Mesh* mesh = MakeMesh("Halves");
    // The corners at x = 0 appear twice, once per half, because a shared vertex could carry only
    // one colour.
    const Vector3f p[8] = {{-1, -1, 0}, {0, -1, 0}, {0, 1, 0}, {-1, 1, 0}, {0, -1, 0}, {1, -1, 0}, {0, 1, 0}, {1, 1, 0}};
    // The lowest byte is red, so 0xFF0000FF is opaque red and 0xFF00FF00 opaque green.
    const uint32_t colors[8] = {0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00};
    const uint32_t left[6] = {0, 1, 2, 0, 2, 3};
    const uint32_t right[4] = {4, 5, 6, 7};
    ASSERT_TRUE(mesh->SetVertices(p, 8));
    ASSERT_TRUE(mesh->SetColors32(colors, 8));
    // Makes room for submesh 1 before its indices are written.
    mesh->SetSubMeshCount(2);
    ASSERT_TRUE(mesh->SetIndices32(left, 6, 0, kPrimitiveTriangles));
    // Four strip indices give two triangles, 4-5-6 and 5-6-7, which cover the right half.
    ASSERT_TRUE(mesh->SetIndices32(right, 4, 1, kPrimitiveTriangleStrip));
    mesh->PostLoadActivate(0);

    MeshBuffers buffers;
    // Asks for just the channels the mesh has, so no default stream is added and one stream comes
    // back.
    ASSERT_TRUE(mesh->GetMeshBuffers(buffers, mesh->GetChannelMask(), nullptr, false));
    ASSERT_NE(nullptr, buffers.indexBuffer);
    ASSERT_EQ(1u, buffers.streamCount);
    VertexDeclaration* decl = m_Device->GetVertexDeclaration(mesh->GetRenderingData()->m_Layout);

    GpuProgramParameters params;
    GpuProgram* program = m_Device->CreateGpuProgram(4, kVertexColorProgramSource, std::strlen(kVertexColorProgramSource), &params);
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->IsSupported());

    const float black[4] = {0, 0, 0, 0};
    ASSERT_NE(nullptr, m_Mesa.BindTarget(8, 2, black));
    DisableDepthAndCulling(*m_Device);
    // With default matrices the positions act as clip coordinates: x from -1 to 0 covers pixel
    // columns 0 to 3 of the eight, and 0 to 1 the rest.
    m_Device->SetWorldMatrix(Matrix4x4f());
    m_Device->SetViewMatrix(Matrix4x4f());
    m_Device->SetProjectionMatrix(Matrix4x4f());
    m_Device->SetShaders(program, &params, nullptr, 0);
    // The slots have to agree with the inputs of the program: position in 0, colour in 1.
    ChannelAssignment channels;
    channels.Bind(0, kShaderChannelVertex);
    channels.Bind(1, kShaderChannelColor);
    VertexStreamSource stream{buffers.streams[0].buffer, buffers.streams[0].stride};
    for (size_t s = 0; s < 2; ++s)
    {
        // Both submeshes share one index buffer and one vertex stream; the range alone selects
        // which part is drawn and how.
        DrawBuffersRange range;
        ASSERT_TRUE(mesh->GetSubMeshDrawBuffersRange(s, false, range)) << s;
        m_Device->DrawBuffers(buffers.indexBuffer, &stream, 1, &range, 1, decl, channels);
    }
    const std::vector<uint8_t> px = m_Mesa.ReadBack(8, 2);
    ASSERT_EQ(size_t(8 * 2 * 4), px.size());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x)
        {
            // Four bytes per pixel in rows of eight: pixel (5, 1) starts at (8 + 5) * 4 = 52.
            const uint8_t* c = &px[(size_t(y) * 8 + x) * 4];
            SCOPED_TRACE(x);
            EXPECT_EQ(x < 4 ? 255 : 0, c[0]);
            EXPECT_EQ(x < 4 ? 0 : 255, c[1]);
            EXPECT_EQ(0, c[2]);
        }
    m_Device->DestroyGpuProgram(program);
}

TEST_F(MeshMesaTest, ChannelsTheMeshLacksReadTheDefaultStreamsItsBuffersAppend)
{
    // Colour, normal and tangent are read but the mesh has positions only: white, (0, 0, 1) and
    // (1, 0, 0). The output mixes them so a channel reading the wrong stream or offset shows.
    static const char* kSource =
        "#ifdef VERTEX\n"
        "#version 300 es\n"
        "in vec4 in_POSITION0;\nin vec4 in_COLOR0;\nin vec3 in_NORMAL0;\nin vec4 in_TANGENT0;\nout vec4 c;\n"
        "uniform mat4 glstate_matrix_mvp;\n"
        "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0;\n"
        "  c = vec4(in_COLOR0.g * in_NORMAL0.z, in_TANGENT0.x, in_NORMAL0.x + in_TANGENT0.y + in_TANGENT0.w, in_COLOR0.a); }\n"
        "#endif\n"
        "#ifdef FRAGMENT\n"
        "#version 300 es\n"
        "precision mediump float;\nin vec4 c;\nout vec4 color;\n"
        "void main() { color = c; }\n"
        "#endif\n";
    // Positions are the only channel set, so the other three inputs can come only from the default
    // streams.
    Mesh* mesh = MakeMesh("PositionsOnly");
    const Vector3f p[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    const uint32_t quad[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(mesh->SetVertices(p, 4));
    ASSERT_TRUE(mesh->SetIndices32(quad, 6, 0, kPrimitiveTriangles));
    mesh->PostLoadActivate(0);
    ChannelAssignment channels;
    channels.Bind(0, kShaderChannelVertex);
    channels.Bind(1, kShaderChannelColor);
    channels.Bind(2, kShaderChannelNormal);
    channels.Bind(6, kShaderChannelTangent); // the first free coordinate slot, as the program binds it
    MeshBuffers buffers;
    // The mask comes from the bindings and names channels the mesh lacks, which is what makes
    // GetMeshBuffers append streams.
    ASSERT_TRUE(mesh->GetMeshBuffers(buffers, channels.sourceMask, nullptr, false));
    ASSERT_EQ(3u, buffers.streamCount) << "the mesh's stream, the normal-and-tangent stream, the colour stream";
    GpuProgramParameters params;
    GpuProgram* program = m_Device->CreateGpuProgram(4, kSource, std::strlen(kSource), &params);
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->IsSupported());
    const float black[4] = {0, 0, 0, 0};
    ASSERT_NE(nullptr, m_Mesa.BindTarget(4, 4, black));
    DisableDepthAndCulling(*m_Device);
    m_Device->SetWorldMatrix(Matrix4x4f());
    m_Device->SetViewMatrix(Matrix4x4f());
    m_Device->SetProjectionMatrix(Matrix4x4f());
    m_Device->SetShaders(program, &params, nullptr, 0);
    // Sized for the largest stream count; only the first streamCount entries are filled and passed
    // on.
    VertexStreamSource streams[kMaxMeshBufferStreams];
    for (uint32_t i = 0; i < buffers.streamCount; ++i)
        streams[i] = VertexStreamSource{buffers.streams[i].buffer, buffers.streams[i].stride};
    DrawBuffersRange range;
    ASSERT_TRUE(mesh->GetSubMeshDrawBuffersRange(0, false, range));
    // Uses the declaration returned with the buffers, since it has to describe the appended
    // streams as well as the mesh's own.
    m_Device->DrawBuffers(buffers.indexBuffer, streams, int(buffers.streamCount), &range, 1, buffers.vertexDecl, channels);
    const std::vector<uint8_t> px = m_Mesa.ReadBack(4, 4);
    // 4 * 4 pixels of four bytes.
    ASSERT_EQ(size_t(64), px.size());
    // The quad fills the target, so each pixel has the same value: red 1 * 1, green 1, blue 0 + 0
    // + 0, alpha 1. A tangent w of 1, or a normal and tangent swapped, would show up in blue.
    for (size_t i = 0; i < px.size(); i += 4)
    {
        SCOPED_TRACE(i / 4);
        EXPECT_EQ(255, px[i + 0]) << "colour green x normal z";
        EXPECT_EQ(255, px[i + 1]) << "tangent x";
        EXPECT_EQ(0, px[i + 2]) << "normal x + tangent y + tangent w";
        EXPECT_EQ(255, px[i + 3]) << "colour alpha";
    }
    // Destroyed in the test body, while the device still exists.
    m_Device->DestroyGpuProgram(program);
}
