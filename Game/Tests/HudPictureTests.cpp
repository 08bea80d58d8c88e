// The HUD boost panel drawn on Mesa through the real device: its idle, charges and
// no-advertisement parts for a player without a boost, then its running and no-charges parts
// once the boost runs, compared with the reference pictures in Tests/HudReference by a tolerant
// per-pixel measure. When a change of the picture is meant, run these tests with
// ZAVEL_UPDATE_REFERENCE=1 to write the references anew.
#include <algorithm>
#include <array>

#include <gtest/gtest.h>

#include "Game/Common/Singleton.h"
#include "Game/Audio/SoundEffects.h"
#include "Game/Components/BoostTimeMeter.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/Flow/FlowController.h"
#include "Game/GameRegistration.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Root/SystemRegistry.h"
#include "Game/Tests/GameTestSupport.h"
#include "Game/UI/Hud/BoostPanel.h"
#include "Managed/ZavelEngine.UI/Tests/GraphicTestSupport.h"
#include "Platform/Vantix/VantixJson.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/UICanvas/CanvasManager.h"
#include "TestSupport/GfxDevice/MesaDevice.h"
#include "TestSupport/Rendering/ReferencePicture.h"

namespace
{
using namespace Game;
using Vantix::Ref;
using Vantix::Str;
using ZavelEngine::Color;
using ZavelEngine::Vector2;
namespace ZE = ZavelEngine;

// Canvas and screen have the same side, so one canvas unit is one pixel and the tests can work out
// pixels from block positions.
constexpr int kSide = 64;
constexpr int kChannelTolerance = 8; // rasterisers may differ by a step on an edge
// One percent of 64 x 64 pixels is 40.96, so up to 40 pixels may differ beyond the channel
// tolerance.
constexpr double kMostDifferentShare = 0.01;
// The clock takes a plain function, which cannot carry state, so the time it returns lives here.
// It stands still unless a test changes it, which keeps the pictures equal from run to run.
int64_t s_Now = 0;
int64_t Now() { return s_Now; }

// Sets up the game services the boost panel works with on top of a real graphics device, draws the
// canvas into memory, and checks single pixels first and then the whole picture against its
// reference.
class HudPictureTest : public GraphicFixture
{
protected:
    void SetUp() override
    {
        // A skip leaves SetUp at once, but googletest still calls TearDown, which therefore has to
        // cope with a device that was not created.
        if (!MesaDevice::Available())
            GTEST_SKIP() << "no EGL display can be created on this machine: image tests skipped";
        ASSERT_TRUE(m_Mesa.Create());
        RegisterGameClasses();
        GraphicFixture::SetUp();
        // Clears what earlier tests in the same binary may have left, before this fixture creates
        // its own singletons.
        ResetAllSingletons();
        s_Now = 1700000000000;
        GameClock::SetTimeSource(&Now);
        Singleton<MasterDataManager>::Create(GameTest::MakeSource(GameTest::MinimalDocuments(0)).As<MasterDataSource>());
        Ref<DirectoryLocalizationSource> texts = Vantix::New<DirectoryLocalizationSource>();
        texts->root = Str((std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/Localization").c_str());
        Singleton<Localization>::Create(texts.As<LocalizationSource>(), Str("English"), 8);
        Ref<FlowSettings> settings = Vantix::Json::Deserialize<Ref<FlowSettings>>(R"({"scenes": {}})");
        settings->OnAfterRead();
        settings->machineNames = System::Array<Vantix::StringRef>::New(0);
        flow = Singleton<FlowController>::Create(settings);
        Singleton<MessageBus>::Create();
        state = Vantix::New<PlayerState>();
        Singleton<GameServices>::Create(state.Get(), false);
        m_Canvas = MakeCanvas();
        ::UI::SetCanvasScreenSizeForTests(kSide, kSide);
        SetMainScreenSize(kSide, kSide);
        m_Material = UIDefaultMaterial();
        registry = Add<SystemRegistry>(MakeRect("Registry"));
        Add<BoostTimeMeter>(MakeRect("BoostStatus"));
        Add<SoundEffects>(MakeRect("Sounds")); // the handlers play their sounds through it
        // Two charges and a refill time of now put the panel into its "charges available" state
        // for the first picture.
        state->chargeRefillTime = s_Now;
        state->boostCharges = 2;
    }
    void TearDown() override
    {
        // Nothing else was set up if the device is missing, so there is nothing to undo.
        if (m_Mesa.Get() == nullptr)
            return;
        // The fixture's references go before the singletons are reset. The time source is taken
        // back so that later tests do not read s_Now, and the device is shut down last because it
        // was created before everything that draws with it.
        registry = nullptr;
        LazyComponentSingleton<SoundEffects>::ClearInstance();
        state = nullptr;
        flow = nullptr;
        m_Material = nullptr;
        GameClock::SetTimeSource(nullptr);
        ResetAllSingletons();
        GraphicFixture::TearDown();
        m_Mesa.Shutdown();
    }
    // A block of one flat colour, placed relative to its parent. The middle of a block has exactly
    // that colour, so a test can compare that pixel without a tolerance.
    Ref<ZE::UI::Image> Block(Zavel::GameObject* parent, float x, float y, float w, float h, Color c, const char* name)
    {
        Zavel::GameObject* go = MakeElement(name, parent, w, h);
        RectOf(go)->set_anchoredPosition(Vector2(x, y));
        Ref<ZE::UI::Image> image = AddGraphic<ZE::UI::Image>(go);
        image->SetMaterial(m_Material.Get());
        image->SetColor(c);
        return image;
    }
    // The panel with a plain block for each of its state parts.
    Ref<BoostPanel> MakePanel()
    {
        Ref<ZE::UI::Image> background = Block(m_Canvas, 0, 0, 60, 60, Color(0.3f, 0.3f, 0.3f, 1), "Panel");
        // Block takes the engine's own object as parent, so the managed wrapper is unwrapped here.
        Zavel::GameObject* root = static_cast<Zavel::GameObject*>(background->get_gameObject()->GetCachedPtr());
        Ref<BoostPanel> panel = Add<BoostPanel>(root);
        // Idle and Running lie in the same place, as do Charges and NoCharges. One pixel per place
        // is thus enough to tell by its colour which part of the pair is shown.
        panel->idleObject = Block(root, -15, 15, 24, 20, Color(0, 0, 1, 1), "Idle")->get_gameObject();
        panel->runningObject = Block(root, -15, 15, 24, 20, Color(0, 1, 0, 1), "Running")->get_gameObject();
        panel->chargesObject = Block(root, 15, 15, 24, 20, Color(1, 1, 0, 1), "Charges")->get_gameObject();
        panel->noChargesObject = Block(root, 15, 15, 24, 20, Color(1, 0, 0, 1), "NoCharges")->get_gameObject();
        panel->noAdvertisementObject = Block(root, 0, -15, 50, 16, Color(1, 0, 1, 1), "NoAd")->get_gameObject();
        return panel;
    }
    std::vector<uint8_t> Render()
    {
        // The canvases are updated before drawing, so parts switched on or off since the last
        // picture are taken into account.
        UpdateCanvases();
        return DrawOverlayCanvases(kSide, kSide);
    }
    // The picture has four bytes per pixel, of which the fourth is left out. Pixel (17, 47) starts
    // at (47 * 64 + 17) * 4 = 12100. Both coordinates must be below kSide, as nothing checks them
    // here.
    std::array<int, 3> At(const std::vector<uint8_t>& p, int x, int y)
    {
        const size_t i = (size_t(y) * kSide + x) * 4;
        return {p[i], p[i + 1], p[i + 2]};
    }
    // The leading :: in the call is needed: without it the name would find this member and not the
    // shared function.
    void ExpectLikeReference(const std::vector<uint8_t>& picture, const char* name)
    {
        ::ExpectLikeReference(picture, std::string(ZAVEL_HUD_REFERENCE_DIR) + "/" + name, ReferencePicture{kSide, kSide, kChannelTolerance, kMostDifferentShare});
    }

    MesaDevice m_Mesa;
    Zavel::GameObject* m_Canvas = nullptr;
    Vantix::Root<ZE::Material> m_Material;
    Vantix::Root<FlowController> flow;
    Vantix::Root<PlayerState> state;
    Vantix::Root<SystemRegistry> registry;
};

TEST_F(HudPictureTest, BoostPanelShowsItsIdleAndRunningStates)
{
    Ref<BoostPanel> panel = MakePanel();
    panel->Start();
    panel->UpdateDisplay();
    const std::vector<uint8_t> idle = Render();
    // Stops the test here if nothing was drawn, since At would read past the end of an empty
    // picture.
    ASSERT_FALSE(idle.empty());
    // Screen pixels: the canvas centre (0, 0) is pixel (32, 32), rows bottom first.
    EXPECT_EQ((std::array<int, 3>{0, 0, 255}), At(idle, 17, 47)) << "idle: no boost runs";
    EXPECT_EQ((std::array<int, 3>{255, 255, 0}), At(idle, 47, 47)) << "charges are available";
    EXPECT_EQ((std::array<int, 3>{255, 0, 255}), At(idle, 32, 17)) << "no advertisement can be offered";
    ExpectLikeReference(idle, "BoostPanelIdle.png");

    registry->ReplaceFeatureComponent(Str("Ambient"));
    // The boost is requested first and then granted by the watched advertisement, so the order of
    // these two calls matters.
    BoostPanel::RequestBoost();
    panel->OnAdWatched();
    // Set directly, so the red block does not depend on how many of the two charges the boost
    // itself takes.
    state->boostCharges = 0;
    panel->UpdateDisplay();
    const std::vector<uint8_t> running = Render();
    EXPECT_EQ((std::array<int, 3>{0, 255, 0}), At(running, 17, 47)) << "the boost runs";
    EXPECT_EQ((std::array<int, 3>{255, 0, 0}), At(running, 47, 47)) << "the last charge was spent";
    EXPECT_NE((std::array<int, 3>{255, 0, 255}), At(running, 32, 17)) << "advertisements are offered now";
    // Makes sure the two states differ by more than the reference check forgives. The idle block
    // alone covers 24 x 20 = 480 of 4096 pixels, nearly 12 percent.
    EXPECT_GT(ShareOfDifferentPixels(running, idle, kChannelTolerance), kMostDifferentShare);
    ExpectLikeReference(running, "BoostPanelRunning.png");
}
} // namespace
