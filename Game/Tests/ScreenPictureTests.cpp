// Screens drawn on Mesa through the real device and compared with reference pictures in
// Game/Tests/ScreenReference by a tolerant per-pixel measure: the prestige screen with a prestige
// out of reach and within reach. When a change of a picture is meant, run these tests with
// ZAVEL_UPDATE_REFERENCE=1 to write the references anew.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>

#include <png.h>

#include "Game/Tests/ScreenTestSupport.h"
#include "Game/UI/Screens/PrestigeScreen.h"
#include "Game/World/WorldPanels.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine.UI/Graphics/Graphic.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Managed/ZavelEngine.UI/Masking/Masking.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/UICanvas/Canvas.h"
#include "Runtime/UICanvas/CanvasManager.h"
#include "TestSupport/GfxDevice/MesaDevice.h"

void QueueUICanvasClassRegistrations();
void QueueShadersClassRegistrations();
void QueueMeshesClassRegistrations();
void QueueTexturesClassRegistrations();
void QueueSpritesClassRegistrations();

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;
namespace fs = std::filesystem;

namespace
{
// Before any fixture builds the class registry: canvases and what they draw with.
struct DrawnClasses : ::testing::Environment
{
    void SetUp() override
    {
        ClassRegistry::StaticInitialize();
        QueueUICanvasClassRegistrations();
        QueueShadersClassRegistrations();
        QueueMeshesClassRegistrations();
        QueueTexturesClassRegistrations();
        QueueSpritesClassRegistrations();
        if (!FastPropertyName::RegistryExists())
            FastPropertyName::InitRegistry();
    }
};
[[maybe_unused]] ::testing::Environment* const s_DrawnClasses = ::testing::AddGlobalTestEnvironment(new DrawnClasses);

constexpr int kWidth = 48;  // a phone-shaped screen, upright
constexpr int kHeight = 80;
// Rasterisers may differ by a step on an edge; that is not a change of the picture.
constexpr int kChannelTolerance = 8;
constexpr double kMostDifferentShare = 0.01;

double ShareOfDifferentPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size() || a.empty())
        return 1.0;
    size_t differing = 0;
    for (size_t i = 0; i < a.size(); i += 4)
    {
        int largest = 0;
        for (size_t c = 0; c < 3; ++c)
            largest = std::max(largest, std::abs(int(a[i + c]) - int(b[i + c])));
        differing += largest > kChannelTolerance ? 1 : 0;
    }
    return double(differing) / double(a.size() / 4);
}

// Rows bottom first in memory, top first in the file (a negative stride).
bool WritePng(const fs::path& path, const std::vector<uint8_t>& rgba)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = kWidth;
    image.height = kHeight;
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), -kWidth * 4, nullptr) != 0;
}

bool ReadPng(const fs::path& path, std::vector<uint8_t>& rgba)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGBA;
    if (image.width != kWidth || image.height != kHeight)
    {
        png_image_free(&image);
        return false;
    }
    rgba.assign(size_t(kWidth) * kHeight * 4, 0);
    return png_image_finish_read(&image, nullptr, rgba.data(), -kWidth * 4, nullptr) != 0;
}

class ScreenPictureTest : public ScreenTest::ScreenFixture
{
protected:
    void SetUp() override
    {
        if (!MesaDevice::Available())
            GTEST_SKIP() << "no EGL display can be created on this machine: image tests skipped";
        ScreenFixture::SetUp();
        ASSERT_TRUE(m_Mesa.Create());
        BuiltinTextures::CreateBuiltinTextures();
        CreateScreenManager();
        SetMainScreenSize(kWidth, kHeight);
        ::UI::SetCanvasScreenSizeForTests(kWidth, kHeight);
        auto* shader = static_cast<::Shader*>(MakeObject(::Shader::kClassID));
        shader->SetScript(Shaders::GetBuiltinShaderText("UI/Default"), false);
        shader->PostLoadActivate(3);
        material = ZE::Material::Create(Wrapper<ZE::Shader>(shader));
        canvas = Node("canvas", nullptr, kWidth, kHeight);
        canvas->AddComponent<ZE::Canvas>()->set_renderMode(ZE::RenderMode::ScreenSpaceOverlay);
    }
    void TearDown() override
    {
        if (m_Mesa.Get() == nullptr)
            return;
        material = nullptr;
        canvas = nullptr;
        screen = nullptr;
        ZE::UI::CanvasGraphicTable::ResetForTests();
        ZE::UI::StencilMaterialCache::ReleaseAll();
        ::UI::SetCanvasScreenSizeForTests(-1, -1);
        DestroyScreenManager();
        BuiltinTextures::ReleaseBuiltinTextures();
        m_Mesa.DestroyTargets();
        ScreenFixture::TearDown();
        m_Mesa.Shutdown();
    }
    // A flat panel: anchored to the parent's centre, at (x, y) with size (w, h), in a colour.
    Ref<ZE::UI::Image> Panel(const char* name, Ref<ZE::GameObject> parent, float x, float y, float w, float h, ZE::Color c)
    {
        Ref<ZE::GameObject> go = Node(name, parent, w, h);
        go->get_transform().As<ZE::RectTransform>()->set_anchoredPosition(ZE::Vector2(x, y));
        go->AddComponent<ZE::CanvasRenderer>();
        Ref<ZE::UI::Image> image = go->AddComponent<ZE::UI::Image>();
        image->SetMaterial(material.Get());
        image->SetColor(c);
        return image;
    }
    // A kit text: drawn by the kit itself, so it shows nothing without a font.
    Ref<TextKit::KitUiText> DrawnText(const char* name, Ref<ZE::GameObject> parent)
    {
        Ref<ZE::GameObject> go = Node(name, parent, 40, 8);
        go->AddComponent<ZE::CanvasRenderer>();
        return go->AddComponent<TextKit::KitUiText>();
    }
    std::vector<uint8_t> Render()
    {
        ::UI::CanvasManager& manager = *::UI::GetCanvasManager();
        manager.UpdateCanvasRectTransforms();
        manager.UpdateCameraPlacements();
        manager.UpdateCanvases();
        for (::UI::Canvas* c : manager.GetCanvases())
            Wait(*c);
        const float clear[4] = {0.1f, 0.1f, 0.1f, 1.0f};
        m_Mesa.BindTarget(kWidth, kHeight, clear);
        manager.RenderOverlays(0);
        return m_Mesa.ReadBack(kWidth, kHeight);
    }
    static void Wait(::UI::Canvas& c)
    {
        c.GetBatchData().WaitForJobs();
        for (::UI::Canvas* nested : c.GetNestedCanvases())
            Wait(*nested);
    }
    // Compares with the named reference, or writes it when asked to.
    void ExpectLikeReference(const std::vector<uint8_t>& picture, const char* name)
    {
        const fs::path path = fs::path(ZAVEL_SOURCE_DIR) / "Game/Tests/ScreenReference" / name;
        const char* update = getenv("ZAVEL_UPDATE_REFERENCE");
        if (update != nullptr && std::string(update) == "1")
        {
            ASSERT_TRUE(WritePng(path, picture)) << path;
            return;
        }
        std::vector<uint8_t> reference;
        ASSERT_TRUE(ReadPng(path, reference)) << path << " (written by ZAVEL_UPDATE_REFERENCE=1)";
        EXPECT_LE(ShareOfDifferentPixels(picture, reference), kMostDifferentShare)
            << name << ": the picture changed; if that is meant, write the reference anew";
    }
    std::array<int, 3> At(const std::vector<uint8_t>& px, int x, int yFromTop)
    {
        const size_t i = (size_t(kHeight - 1 - yFromTop) * kWidth + size_t(x)) * 4;
        return {px[i], px[i + 1], px[i + 2]};
    }

    MesaDevice m_Mesa;
    Vantix::Root<ZE::Material> material;
    Vantix::Root<ZE::GameObject> canvas;
    Vantix::Root<PrestigeScreen> screen;
};
} // namespace

namespace
{
Ref<ZE::Sprite> Solid(ZE::Color c)
{
    Ref<ZE::Texture2D> t = ZE::Texture2D::Create(4, 4, ZE::TextureFormat::RGBA32, false);
    Vantix::ArrayRef<ZE::Color> pixels = System::Array<ZE::Color>::New(16);
    for (int i = 0; i < 16; ++i)
        pixels->Data()[i] = c;
    t->SetPixels(pixels);
    t->Apply(false);
    return ZE::Sprite::Create(t, ZE::Rect(0, 0, 4, 4), ZE::Vector2(0.5f, 0.5f));
}
} // namespace

// The screen as its scene lays it out: a panel, the available and unavailable groups over the
// reward line, and the prestige button whose look follows the state tint.
TEST_F(ScreenPictureTest, PrestigeScreenOutOfReachAndWithinReach)
{
    Ref<ZE::UI::Image> background = Panel("prestige", canvas.Get(), 0, 0, 44, 76, ZE::Color(0.15f, 0.2f, 0.45f, 1));
    Ref<ZE::GameObject> root = background->get_gameObject();
    screen = root->AddComponent<PrestigeScreen>();
    screen->availableGroup = Panel("available", root, 0, 22, 36, 20, ZE::Color(0.2f, 0.75f, 0.3f, 1))->get_gameObject();
    screen->unavailableGroup = Panel("unavailable", root, 0, 22, 36, 20, ZE::Color(0.45f, 0.45f, 0.45f, 1))->get_gameObject();
    Ref<ZE::UI::Image> face = Panel("button", root, 0, -22, 32, 14, ZE::Color(1, 1, 1, 1));
    face->SetSprite(Solid(ZE::Color(1.0f, 0.8f, 0.1f, 1)));
    Ref<ZE::UI::Button> button = face->get_gameObject()->AddComponent<ZE::UI::Button>();
    screen->buttonTint = With<InteractableTint>("tint", root);
    screen->buttonTint->target = button.As<ZE::UI::Selectable>();
    screen->stateTint = With<StateTint>("state", root);
    Ref<StateTintEntry> entry = Vantix::New<StateTintEntry>();
    entry->selectable = button.As<ZE::UI::Selectable>();
    entry->image = face;
    entry->onLook.image = Solid(ZE::Color(0.7f, 0.2f, 0.2f, 1)); // the look while no prestige is available
    screen->stateTint->entries = System::Array<Ref<StateTintEntry>>::New(1);
    (*screen->stateTint->entries)[0] = entry;
    screen->remainingText = DrawnText("remaining", root);
    screen->rewardText = DrawnText("reward", root);
    screen->boostText = DrawnText("boost", root);

    state->runEarnings = BigInt(250000);
    Frame();
    Frame();
    const std::vector<uint8_t> out = Render();
    ASSERT_FALSE(out.empty());
    // Spot checks that need no reference: the grey group shows, the button wears its "off" look.
    const std::array<int, 3> grey = At(out, kWidth / 2, 18), offLook = At(out, kWidth / 2, 62);
    EXPECT_NEAR(grey[0], 115, 10);
    EXPECT_NEAR(grey[1], 115, 10);
    EXPECT_GT(offLook[0], offLook[1] + 40) << "reddish";
    ExpectLikeReference(out, "PrestigeOutOfReach.png");

    state->runEarnings = BigInt(1200000);
    Frame();
    const std::vector<uint8_t> in = Render();
    const std::array<int, 3> green = At(in, kWidth / 2, 18), onLook = At(in, kWidth / 2, 62);
    EXPECT_GT(green[1], green[0] + 60) << "the green group shows";
    EXPECT_GT(onLook[1], offLook[1] + 60) << "the button is gold again";
    EXPECT_GT(ShareOfDifferentPixels(in, out), kMostDifferentShare) << "the measure sees the change";
    ExpectLikeReference(in, "PrestigeWithinReach.png");
}
