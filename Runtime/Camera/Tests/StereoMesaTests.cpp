// The stereo path on Mesa: with stereo output on, each eye renders into its half of the view
// from its own position.
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRegistry.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Textures/RenderTexture.h"

#include <gtest/gtest.h>

#include "TestSupport/Rendering/MesaScene.h"

namespace
{
class StereoFrameTest : public MesaSceneTest
{
protected:
    void SetUp() override
    {
        MesaSceneTest::SetUp();
        if (m_Device == nullptr || IsSkipped())
            return;
        m_Settings = Make<PlayerSettings>();
        m_Settings->m_Stereoscopic3D = true;
        GetManagerRegistry().Set(kPlayerSettingsSlot, m_Settings);
    }

    void TearDown() override
    {
        GetManagerRegistry().Set(kPlayerSettingsSlot, nullptr);
        MesaSceneTest::TearDown();
    }

    std::vector<uint8_t> RenderStereoFrame()
    {
        m_Camera->RenderStereo(Camera::kRenderFlagSetRenderTarget);
        std::vector<uint8_t> pixels((size_t)kSize * kSize * 4, 0xCD);
        EXPECT_TRUE(m_Device->CaptureScreenshot(0, 0, kSize, kSize, pixels.data(), pixels.size()));
        return pixels;
    }

    PlayerSettings* m_Settings = nullptr;
};
} // namespace

// Eyes 4 apart, converging far away: a square 10 ahead sits right of the left eye's centre and
// left of the right eye's. Each half is 16 x 32, so at depth 10 it spans x in [-5, 5].
TEST_F(StereoFrameTest, EachEyeDrawsItsHalfFromItsOwnPosition)
{
    ASSERT_TRUE(m_Camera->IsStereo());
    m_Camera->SetStereoSeparation(4.0f);
    m_Camera->SetStereoConvergence(100000.0f);
    AddQuad(MakeMaterial(m_Opaque, 1, 0, 0, 1), 0, 0, 10, 1);
    const std::vector<uint8_t> px = RenderStereoFrame();
    // Left eye: the square at x 1..3 of [-5, 5] -> pixels 9.6..12.8; right eye: 16 + 3.2..6.4.
    EXPECT_TRUE(Near(At(px, 11, 16), {255, 0, 0}));
    EXPECT_TRUE(Near(At(px, 20, 16), {255, 0, 0}));
    for (int x : {4, 8, 14, 16, 18, 24, 28})
        EXPECT_TRUE(Near(At(px, x, 16), {0, 0, 0})) << x;
    // The camera is itself again afterwards.
    EXPECT_FALSE(m_Camera->IsInStereoRender());
    EXPECT_TRUE(m_Camera->IsImplicitWorldToCameraMatrix());
    EXPECT_FLOAT_EQ(m_Camera->GetNormalizedViewportRect().width, 1.0f);
    EXPECT_EQ(m_Camera->GetIntermediateRenderers().Count(), 0u) << "per-frame renderers go after the last eye";
}

// At the convergence distance both eyes see a point ahead in the middle of their halves; one eye
// alone takes the whole view.
TEST_F(StereoFrameTest, ConvergenceAndSingleEye)
{
    m_Camera->SetStereoSeparation(4.0f);
    m_Camera->SetStereoConvergence(10.0f);
    AddQuad(MakeMaterial(m_Opaque, 0, 1, 0, 1), 0, 0, 10, 1);
    std::vector<uint8_t> px = RenderStereoFrame();
    EXPECT_TRUE(Near(At(px, 8, 16), {0, 255, 0}));
    EXPECT_TRUE(Near(At(px, 24, 16), {0, 255, 0}));
    EXPECT_TRUE(Near(At(px, 16, 16), {0, 0, 0}));

    m_Camera->SetTargetEye(1);
    AddQuad(MakeMaterial(m_Opaque, 0, 1, 0, 1), 0, 0, 10, 1);
    px = RenderStereoFrame();
    EXPECT_TRUE(Near(At(px, 16, 16), {0, 255, 0})) << "the left eye over the whole view";
}

// A camera that draws into a texture is not a stereo camera.
TEST_F(StereoFrameTest, TextureTargetsRenderMono)
{
    EXPECT_TRUE(m_Camera->IsStereo());
    RenderTexture* target = Make<RenderTexture>();
    target->SetWidth(kSize);
    target->SetHeight(kSize);
    m_Camera->SetTargetTexture(target);
    EXPECT_FALSE(m_Camera->IsStereo());
    m_Camera->SetTargetTexture(nullptr);
    m_Camera->SetTargetEye(0);
    EXPECT_FALSE(m_Camera->IsStereo());
}
