// The canvas scaler over a real engine canvas: the three screen rules, the world-space rule,
// the setters' limits and what disabling restores.
#include <gtest/gtest.h>

#include <cmath>

#include "Managed/ZavelEngine.UI/Controls/CanvasScaler.h"
#include "Managed/ZavelEngine.UI/Tests/UITestSupport.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/EngineServices/Screen/DeviceFacts.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"
#include "Runtime/UICanvas/Canvas.h"

using namespace ZavelEngine::UI;
using Vantix::Ref;

void QueueUICanvasClassRegistrations();

namespace
{
struct CanvasClasses : ::testing::Environment
{
    void SetUp() override
    {
        ClassRegistry::StaticInitialize();
        QueueUICanvasClassRegistrations();
    }
};
[[maybe_unused]] ::testing::Environment* const s_CanvasClasses = ::testing::AddGlobalTestEnvironment(new CanvasClasses);

// A 1600 x 600 pixel screen and a root canvas in screen space with a scaler beside it.
class CanvasScalerTest : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        ResetDeviceFacts();
        ResetIPhoneScreenState();
        CreateScreenManager();
        SetMainScreenSize(1600, 600);
        go = MakeRect("canvas");
        auto* native = static_cast<UI::Canvas*>(MakeObject(UI::Canvas::kClassID));
        native->SetDefaultValues();
        go->AttachComponent(*native);
        canvas = Wrapper<ZavelEngine::Canvas>(native);
        canvas->set_renderMode(ZavelEngine::RenderMode::ScreenSpaceOverlay);
    }
    void TearDown() override
    {
        DestroyScreenManager();
        ResetIPhoneScreenState();
        ResetDeviceFacts();
        UIFixture::TearDown();
    }
    Zavel::GameObject* go = nullptr;
    Vantix::Root<ZavelEngine::Canvas> canvas;
};

TEST_F(CanvasScalerTest, ScreenRulesGiveTheScaleFactor)
{
    const struct
    {
        ScreenMatchRule rule;
        float match;
        float factor;
    } cases[] = {
        {ScreenMatchRule::LogBlend, 0.0f, 2.0f},
        {ScreenMatchRule::LogBlend, 1.0f, 1.0f},
        {ScreenMatchRule::LogBlend, 0.5f, std::sqrt(2.0f)},
        {ScreenMatchRule::LogBlend, 3.0f, 1.0f}, // clamped to 1
        {ScreenMatchRule::UseSmallerRatio, 0.0f, 1.0f},
        {ScreenMatchRule::UseLargerRatio, 0.0f, 2.0f},
    };
    Ref<CanvasScaler> scaler = Add<CanvasScaler>(go);
    scaler->SetScaleMode(CanvasScaleMode::ScaleWithScreen);
    for (const auto& c : cases)
    {
        scaler->SetScreenMatchMode(c.rule);
        scaler->SetMatchWidthOrHeight(c.match);
        scaler->ApplyScaling();
        EXPECT_NEAR(canvas->get_scaleFactor(), c.factor, 1e-5f) << int(c.rule) << " " << c.match;
    }
    // A rule outside the enumeration pushes 0 (which the canvas keeps at its own minimum).
    scaler->SetScreenMatchMode(ScreenMatchRule(7));
    scaler->ApplyScaling();
    EXPECT_EQ(canvas->get_scaleFactor(), 1e-4f);
}

TEST_F(CanvasScalerTest, PhysicalSizeFallsBackToTheSettingWithoutAScreenDpi)
{
    GetDeviceFacts().screenDpi = 0.0f;
    Ref<CanvasScaler> scaler = Add<CanvasScaler>(go);
    scaler->SetScaleMode(CanvasScaleMode::FixedPhysicalSize);
    scaler->ApplyScaling();
    EXPECT_FLOAT_EQ(canvas->get_scaleFactor(), 96.0f / 72.0f);
    EXPECT_FLOAT_EQ(canvas->get_referencePixelsPerUnit(), 75.0f);
    // An out-of-range unit counts one unit per inch.
    GetDeviceFacts().screenDpi = 300.0f;
    scaler->SetPhysicalUnit(PhysicalUnit(9));
    scaler->ApplyScaling();
    EXPECT_FLOAT_EQ(canvas->get_scaleFactor(), 300.0f);
}

TEST_F(CanvasScalerTest, SettersKeepTheirLimitsAndFramesPushOnlyChanges)
{
    Ref<CanvasScaler> scaler = Add<CanvasScaler>(go);
    scaler->SetScaleFactorSetting(0.0f);
    EXPECT_EQ(scaler->GetScaleFactorSetting(), 0.01f);
    scaler->SetReferenceResolution(ZavelEngine::Vector2(0.0f, 600.0f));
    EXPECT_EQ(scaler->GetReferenceResolution().x, 0.00001f);
    scaler->SetReferenceResolution(ZavelEngine::Vector2(-0.000001f, 600.0f));
    EXPECT_EQ(scaler->GetReferenceResolution().x, -0.00001f);

    // The frame applies the fixed factor; someone else's change stays until the scaler's own
    // value changes.
    scaler->SetScaleFactorSetting(2.0f);
    Frame();
    EXPECT_EQ(canvas->get_scaleFactor(), 2.0f);
    canvas->set_scaleFactor(3.0f);
    Frame();
    EXPECT_EQ(canvas->get_scaleFactor(), 3.0f);

    // Disabling restores the canvas's defaults; enabling pushes 2 again.
    scaler->set_enabled(false);
    EXPECT_EQ(canvas->get_scaleFactor(), 1.0f);
    scaler->set_enabled(true);
    EXPECT_EQ(canvas->get_scaleFactor(), 2.0f);

    // On a world-space canvas the dynamic pixels per unit rule whatever the mode.
    canvas->set_renderMode(ZavelEngine::RenderMode::WorldSpace);
    scaler->SetScaleMode(CanvasScaleMode::ScaleWithScreen);
    scaler->SetDynamicPixelsPerUnit(4.0f);
    scaler->ApplyScaling();
    EXPECT_EQ(canvas->get_scaleFactor(), 4.0f);
}
// Each of the ten settings, in declaration order, carries its editor tooltip.
TEST(CanvasScalerSettings, EachSettingCarriesItsTooltip)
{
    std::vector<std::string> tooltips;
    for (const Vantix::RtField* f : Vantix::ClassOf<CanvasScaler>()->fields)
    {
        auto* tip = reinterpret_cast<ZavelEngine::TooltipAttribute*>(
            Vantix::GetAttributeObject(f->attributes, Vantix::ClassOf<ZavelEngine::TooltipAttribute>()));
        if (tip != nullptr)
            tooltips.push_back(tip->tooltip->ToUTF8());
    }
    ASSERT_EQ(tooltips.size(), 10u);
    EXPECT_EQ(tooltips[0], "Determines how UI elements in the Canvas are scaled.");
    EXPECT_EQ(tooltips[5], "Determines if the scaling is using the width or height as reference, or a mix in between.");
    EXPECT_EQ(tooltips[9], "The amount of pixels per unit to use for dynamically created bitmaps in the UI, such as Text.");
}
} // namespace
