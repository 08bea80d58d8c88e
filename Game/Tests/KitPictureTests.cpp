// The kit's trunk details popup drawn on Mesa through the real device and compared with reference
// pictures in Game/Tests/KitReference by a tolerant per-pixel measure: with an open-now price and
// with its countdown over. The kit's texts draw nothing without a font, so the pictures show the
// panels each state switches on. When a change of a picture is meant, run these tests with
// ZAVEL_UPDATE_REFERENCE=1.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>

#include <png.h>

#include "Game/Core/GameClock.h"
#include "Game/Tests/ScreenTestSupport.h"
#include "Game/UI/Kit/KitNames.h"
#include "Game/UI/Kit/TrunkDetailsPopup.h"
#include "Game/World/WorldPanels.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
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
struct KitDrawnClasses : ::testing::Environment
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
[[maybe_unused]] ::testing::Environment* const s_KitDrawnClasses = ::testing::AddGlobalTestEnvironment(new KitDrawnClasses);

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

class KitPictureTest : public ScreenTest::ScreenFixture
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
        const fs::path path = fs::path(ZAVEL_SOURCE_DIR) / "Game/Tests/KitReference" / name;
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
};
} // namespace

namespace
{
const ZE::Color kCard(0.15f, 0.2f, 0.45f, 1), kOpen(0.2f, 0.75f, 0.3f, 1), kPrice(1.0f, 0.8f, 0.1f, 1), kBadge(0.85f, 0.2f, 0.2f, 1),
    kStart(0.5f, 0.5f, 0.5f, 1), kFull(0.6f, 0.3f, 0.7f, 1);

// The popup for a wooden trunk counting down in slot 0: the open row with its price and badge.
TEST_F(KitPictureTest, TrunkDetailsWithAnOpenNowPriceAndWithItsCountdownOver)
{
    Ref<TrunkRecord> record = Vantix::New<TrunkRecord>();
    record->typeId = Str("wooden");
    record->windowStart = Game::GameClock::NowMilliseconds();
    record->windowDuration = 600000;
    state->trunks->Add(record);
    flow->SetVariable(Str(KitNames::kDetailsTypeVariable), Str("wooden").As<System::Object>());
    flow->SetVariable(Str(KitNames::kDetailsNameVariable), Str("trunk.wooden").As<System::Object>());
    flow->SetVariableInt(Str(KitNames::kDetailsModeVariable), 1);
    flow->SetVariableInt(Str(KitNames::kDetailsSlotVariable), 0);

    Ref<ZE::GameObject> root = Panel("details", canvas.Get(), 0, 0, 44, 76, kCard)->get_gameObject();
    Ref<TrunkDetailsPopup> popup = root->AddComponent<TrunkDetailsPopup>();
    popup->openObject = Panel("open", root, 0, -24, 36, 14, kOpen)->get_gameObject();
    popup->priceObject = Panel("price", root, -6, -4, 20, 10, kPrice)->get_gameObject();
    popup->priceBadge = Panel("badge", root, 14, -4, 8, 8, kBadge)->get_gameObject();
    popup->capacityObject = Panel("start", root, 0, 24, 36, 10, kStart)->get_gameObject();
    popup->fullObject = Panel("full", root, 0, 10, 36, 6, kFull)->get_gameObject();
    popup->priceText = DrawnText("price text", root);
    popup->countdownText = DrawnText("countdown", root);
    popup->titleText = DrawnText("title", root);
    Frame();
    Frame();
    const std::vector<uint8_t> counting = Render();
    ASSERT_FALSE(counting.empty());
    const std::array<int, 3> open = At(counting, kWidth / 2, 40 + 24), price = At(counting, kWidth / 2 - 6, 40 + 4),
                             badge = At(counting, kWidth / 2 + 14, 40 + 4), start = At(counting, kWidth / 2, 40 - 24);
    EXPECT_GT(open[1], open[0] + 60) << "the open row";
    EXPECT_GT(price[0], 200) << "the price";
    EXPECT_GT(badge[0], badge[1] + 80) << "the badge";
    EXPECT_LT(std::abs(start[0] - 26), 15) << "no start row: the card shows";
    ExpectLikeReference(counting, "TrunkDetailsCounting.png");

    record->windowDuration = 0; // the countdown is over: the trunk opens for nothing
    Frame();
    Frame();
    const std::vector<uint8_t> ready = Render();
    const std::array<int, 3> noBadge = At(ready, kWidth / 2 + 14, 40 + 4);
    EXPECT_LT(noBadge[0], 60) << "no price, no badge";
    EXPECT_GT(ShareOfDifferentPixels(ready, counting), kMostDifferentShare);
    ExpectLikeReference(ready, "TrunkDetailsReady.png");
}

} // namespace
