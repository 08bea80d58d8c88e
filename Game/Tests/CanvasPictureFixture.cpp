/*
 * Runs a canvas through the real drawing path on a Mesa device and hands the pixels to a picture
 * test. SetUp creates the device first, then the built-in textures, the screen, a UI material and
 * an overlay canvas, and TearDown gives them up with the device last. Tests hang panels and texts
 * under the canvas, call Render to lay out, batch and draw them, and pass the bytes it returns to
 * At or ExpectLikeReference. Without an EGL display SetUp skips the test and TearDown has nothing
 * to undo.
 */
#include "Game/Tests/CanvasPictureFixture.h"

#include <string>

#include <gtest/gtest.h>

#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine.UI/Masking/Masking.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/UICanvas/Canvas.h"
#include "Runtime/UICanvas/CanvasManager.h"
#include "TestSupport/Rendering/ReferencePicture.h"

void QueueUICanvasClassRegistrations();
void QueueShadersClassRegistrations();
void QueueMeshesClassRegistrations();
void QueueTexturesClassRegistrations();
void QueueSpritesClassRegistrations();

namespace ZE = ZavelEngine;
using Vantix::Ref;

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
// Runs during static initialisation, so the environment is known before the tests start.
// GoogleTest owns and deletes the object; the variable is there just to hold the call.
[[maybe_unused]] ::testing::Environment* const s_DrawnClasses = ::testing::AddGlobalTestEnvironment(new DrawnClasses);

// A nested canvas has batch data of its own, so waiting on the parent alone would leave its jobs
// running.
void WaitForBatches(::UI::Canvas& c)
{
    c.GetBatchData().WaitForJobs();
    for (::UI::Canvas* nested : c.GetNestedCanvases())
        WaitForBatches(*nested);
}
} // namespace

void CanvasPictureFixture::SetUp()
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

void CanvasPictureFixture::TearDown()
{
    // GoogleTest calls TearDown even after SetUp has skipped. There is no device then and
    // ScreenFixture::SetUp never ran, so its TearDown must not run either.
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

Ref<ZE::UI::Image> CanvasPictureFixture::Panel(const char* name, Ref<ZE::GameObject> parent, float x, float y, float w, float h,
                                               ZE::Color c)
{
    Ref<ZE::GameObject> go = Node(name, parent, w, h);
    go->get_transform().As<ZE::RectTransform>()->set_anchoredPosition(ZE::Vector2(x, y));
    go->AddComponent<ZE::CanvasRenderer>();
    Ref<ZE::UI::Image> image = go->AddComponent<ZE::UI::Image>();
    image->SetMaterial(material.Get());
    image->SetColor(c);
    return image;
}

Ref<TextKit::KitUiText> CanvasPictureFixture::DrawnText(const char* name, Ref<ZE::GameObject> parent)
{
    Ref<ZE::GameObject> go = Node(name, parent, 40, 8);
    go->AddComponent<ZE::CanvasRenderer>();
    return go->AddComponent<TextKit::KitUiText>();
}

std::vector<uint8_t> CanvasPictureFixture::Render()
{
    ::UI::CanvasManager& manager = *::UI::GetCanvasManager();
    manager.UpdateCanvasRectTransforms();
    manager.UpdateCameraPlacements();
    manager.UpdateCanvases();
    // The batch jobs have to be finished before RenderOverlays draws from their results.
    for (::UI::Canvas* c : manager.GetCanvases())
        WaitForBatches(*c);
    const float clear[4] = {0.1f, 0.1f, 0.1f, 1.0f};
    m_Mesa.BindTarget(kWidth, kHeight, clear);
    manager.RenderOverlays(0);
    return m_Mesa.ReadBack(kWidth, kHeight);
}

std::array<int, 3> CanvasPictureFixture::At(const std::vector<uint8_t>& px, int x, int yFromTop)
{
    // ReadBack returns four bytes a pixel with the bottom row first, so the row is flipped: (0, 0)
    // from the top is row 79, which starts at byte 79 * 48 * 4 = 15168. Callers keep x within 0 to
    // 47 and yFromTop within 0 to 79. Alpha is left out of the result.
    const size_t i = (size_t(kHeight - 1 - yFromTop) * kWidth + size_t(x)) * 4;
    return {px[i], px[i + 1], px[i + 2]};
}

void CanvasPictureFixture::ExpectLikeReference(const std::vector<uint8_t>& picture, const char* name)
{
    const std::string path = std::string(ZAVEL_SOURCE_DIR) + "/Game/Tests/" + m_Folder + "/" + name;
    ::ExpectLikeReference(picture, path, ReferencePicture{kWidth, kHeight, kChannelTolerance, kMostDifferentShare});
}
