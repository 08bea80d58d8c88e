// The game UI's picture tests: the screen fixture with a Mesa device and a phone-shaped overlay
// canvas, flat panels and kit texts to lay out, and the comparison of what the canvas draws with
// a reference picture in Game/Tests/<folder> (TestSupport/Rendering/ReferencePicture). The kit's
// texts draw nothing without a font, so pictures show the panels a state switches on. When a
// change of a picture is meant, run the tests with ZAVEL_UPDATE_REFERENCE=1.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Game/Tests/ScreenTestSupport.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "TestSupport/GfxDevice/MesaDevice.h"
#include "TestSupport/Rendering/ReferencePicture.h"

class CanvasPictureFixture : public ScreenTest::ScreenFixture
{
protected:
    static constexpr int kWidth = 48; // a phone-shaped screen, upright
    static constexpr int kHeight = 80;
    // Rasterisers may differ by a step on an edge; that is not a change of the picture.
    static constexpr int kChannelTolerance = 8;
    static constexpr double kMostDifferentShare = 0.01;

    // `folder` holds the references, below Game/Tests.
    explicit CanvasPictureFixture(const char* folder) : m_Folder(folder) {}
    void SetUp() override;
    void TearDown() override;

    // A flat panel: anchored to the parent's centre, at (x, y) with size (w, h), in a colour.
    Vantix::Ref<ZavelEngine::UI::Image> Panel(const char* name, Vantix::Ref<ZavelEngine::GameObject> parent, float x, float y,
                                              float w, float h, ZavelEngine::Color c);
    // A kit text: drawn by the kit itself, so it shows nothing without a font.
    Vantix::Ref<TextKit::KitUiText> DrawnText(const char* name, Vantix::Ref<ZavelEngine::GameObject> parent);
    // The overlay canvases drawn over a dark clear, read back (RGBA, rows bottom first).
    std::vector<uint8_t> Render();
    static std::array<int, 3> At(const std::vector<uint8_t>& px, int x, int yFromTop);
    // Compares with the named reference, or writes it when asked to.
    void ExpectLikeReference(const std::vector<uint8_t>& picture, const char* name);

    MesaDevice m_Mesa;
    Vantix::Root<ZavelEngine::Material> material;
    Vantix::Root<ZavelEngine::GameObject> canvas;

private:
    const char* m_Folder;
};
