// Render-target clears: a whole target through the device, a part of it by a quad drawn with
// the clear pass the flags pick (nothing without one), and raw target binding that hands the
// surfaces' pending actions to the setup.
#include "Runtime/Textures/Tests/TextureTestSupport.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Textures/RenderTargetClear.h"

namespace
{
int s_Pass = -1;
bool s_PassResult = true;
bool RecordPass(int pass, GfxDevice&)
{
    s_Pass = pass;
    return s_PassResult;
}

class RenderTargetClearTest : public TextureTest
{
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        m_Target = m_Device.CreateRenderColorSurface(GfxDevice::CreateTextureID(), 320, 240, 1, 1, kTexDim2D, kRTFormatARGB32, 0);
        SetRenderTargetsRaw(1, &m_Target, nullptr, 0, 0, 0);
        s_Pass = -1;
        s_PassResult = true;
    }
    void TearDown() override
    {
        SetClearPassHook(nullptr);
        m_Device.DestroyRenderSurface(m_Target);
        TextureTest::TearDown();
    }
    RenderSurfaceBase* m_Target = nullptr;
};
} // namespace

TEST_F(RenderTargetClearTest, WholeTargetsClearThroughTheDevicePartsByTheClearPass)
{
    const float red[4] = {1, 0, 0, 1};
    m_Device.SetViewport(RectInt{0, 0, 320, 240});
    ClearRenderTarget(kGfxClearColor, red, 1.0f, 0);
    ASSERT_EQ(1u, m_Device.clears.size());
    EXPECT_TRUE(m_Device.draws.empty());

    // Part of the target without a clear pass: nothing happens.
    m_Device.clears.clear();
    m_Device.SetViewport(RectInt{0, 0, 160, 240});
    ClearRenderTarget(kGfxClearColor, red, 1.0f, 0);
    EXPECT_TRUE(m_Device.clears.empty());
    EXPECT_TRUE(m_Device.draws.empty());

    // With the pass: the pass the flags pick, one quad, the matrices as they were.
    SetClearPassHook(&RecordPass);
    Matrix4x4f projection;
    projection.SetOrtho(-2, 2, -2, 2, 0.5f, 10);
    m_Device.SetProjectionMatrix(projection);
    ClearRenderTarget(kGfxClearColor | kGfxClearDepth, red, 1.0f, 0);
    EXPECT_EQ(int((kGfxClearColor | kGfxClearDepth) & 7), s_Pass);
    ASSERT_EQ(1u, m_Device.draws.size());
    EXPECT_EQ(6, m_Device.draws[0].indexCount);
    EXPECT_TRUE(m_Device.clears.empty());
    const Matrix4x4f restored = m_Device.GetProjectionMatrix();
    EXPECT_EQ(0, std::memcmp(&projection, &restored, sizeof(projection)));

    // A clear shader without its eight passes clears nothing.
    s_PassResult = false;
    m_Device.draws.clear();
    ClearRenderTarget(kGfxClearColor, red, 1.0f, 0);
    EXPECT_TRUE(m_Device.draws.empty());

    // A device whose clear keeps to the viewport clears the part itself.
    GetGraphicsCaps().hasPartialClear = true;
    ClearRenderTarget(kGfxClearColor, red, 1.0f, 0);
    GetGraphicsCaps().hasPartialClear = false;
    EXPECT_EQ(1u, m_Device.clears.size());
    EXPECT_TRUE(m_Device.draws.empty());
}

TEST_F(RenderTargetClearTest, RawBindingTakesThePendingActions)
{
    RenderSurfaceBase* second = m_Device.CreateRenderColorSurface(GfxDevice::CreateTextureID(), 8, 8, 1, 1, kTexDim2D, kRTFormatARGB32, 0);
    second->loadAction = 2;
    second->storeAction = 1;
    RenderSurfaceBase* colors[2] = {m_Target, second};
    SetRenderTargetsRaw(2, colors, nullptr, 0, 0, 0);
    EXPECT_EQ(second, m_Device.GetActiveRenderColorSurface(1));
    EXPECT_EQ(0, second->loadAction) << "taken by the setup";
    EXPECT_EQ(0, second->storeAction);
    m_Device.DestroyRenderSurface(second);

    DrawImmediateFullScreenQuad(m_Device, true, 0.5f, 1.0f);
    ASSERT_EQ(1u, m_Device.draws.size());
    EXPECT_EQ(6, m_Device.draws[0].indexCount);
}

// A pass's stage values laid out in one buffer: each stage finds its own values even after later
// stages made the buffer grow, and stages without a program get none.
#include "Runtime/GfxDevice/GpuProgram.h"

TEST_F(RenderTargetClearTest, StageValuesAreCollectedPerStageIntoOneBuffer)
{
    GpuProgram vertexProgram, fragmentProgram;
    GpuProgramParameters vertexParams, fragmentParams;
    vertexParams.AddVectorParam(0, 0, 4, "_Tint", -1);
    for (int i = 0; i < 8; ++i) // large enough that appending the fragment stage moves the buffer
        vertexParams.AddMatrixParam(1 + i * 4, 0, ("_Bone" + std::to_string(i)).c_str(), 4, 4, -1);
    fragmentParams.AddVectorParam(0, 0, 4, "_Glow", -1);
    ShaderPropertySheet properties;
    properties.SetVector(GetShaderPropertyID("_Tint"), 1, 2, 3, 4);
    properties.SetVector(GetShaderPropertyID("_Glow"), 5, 6, 7, 8);
    GfxShaderSet stages;
    stages.programs[kShaderVertex] = &vertexProgram;
    stages.params[kShaderVertex] = &vertexParams;
    stages.programs[kShaderFragment] = &fragmentProgram;
    stages.params[kShaderFragment] = &fragmentParams;
    stages.params[kShaderHull] = &fragmentParams; // parameters without a program: no stage

    std::vector<uint8_t> expected[kShaderStageCount];
    vertexParams.WriteValueBuffer(properties, nullptr, expected[kShaderVertex]);
    fragmentParams.WriteValueBuffer(properties, nullptr, expected[kShaderFragment]);
    const float tint[4] = {1, 2, 3, 4}; // after the first entry's index
    ASSERT_GE(expected[kShaderVertex].size(), 20u);
    ASSERT_EQ(0, std::memcmp(tint, expected[kShaderVertex].data() + 4, sizeof(tint)));
    std::vector<uint8_t> buffer;
    StageParameterBuffers collected;
    CollectStageParameterBuffers(buffer, collected, stages, properties, nullptr);
    EXPECT_EQ(GpuProgramParameters::kStatusPrepared, vertexParams.GetStatus());
    EXPECT_EQ(buffer.size(), expected[kShaderVertex].size() + expected[kShaderFragment].size());
    EXPECT_EQ(&fragmentProgram, collected.programs[kShaderFragment]);
    EXPECT_EQ(nullptr, collected.programs[kShaderHull]);
    EXPECT_EQ(nullptr, collected.parameters[kShaderHull]);

    // Bound on the device: each stage receives exactly its own values.
    SetShadersWithProperties(m_Device, stages, properties, nullptr);
    for (int stage = 0; stage < kShaderStageCount; ++stage)
        EXPECT_EQ(expected[stage], m_Device.threadableValues[stage]) << "stage " << stage;
}
