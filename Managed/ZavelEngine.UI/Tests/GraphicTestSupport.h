// Fixture of the drawn-graphics tests: canvases and canvas renderers made through the engine,
// sprites over textures made in code, and a fresh vertex helper for reading meshes.
#pragma once

#include <vector>

#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/Tests/UITestSupport.h"

namespace UI
{
class Canvas;
class CanvasRenderer;
} // namespace UI

class GraphicFixture : public UIFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    template<class Native> Native* AddNative(Zavel::GameObject* go);
    // A root screen-space canvas of 200 x 200 units (scale factor 1) at the origin.
    Zavel::GameObject* MakeCanvas(const char* name = "canvas", Zavel::GameObject* parent = nullptr);
    // A rect of the given size under `parent`, with a canvas renderer.
    Zavel::GameObject* MakeElement(const char* name, Zavel::GameObject* parent, float w, float h);
    template<class T> Vantix::Ref<T> AddGraphic(Zavel::GameObject* go) { return Add<T>(go); }
    ::UI::CanvasRenderer* RendererOf(Zavel::GameObject* go);
    ::UI::Canvas* CanvasOf(Zavel::GameObject* go);

    // An RGBA texture of w x h, every pixel the colour; readable.
    Vantix::Ref<ZavelEngine::Texture2D> MakeTexture(int w, int h, ZavelEngine::Color c = ZavelEngine::Color(1, 1, 1, 1));
    Vantix::Ref<ZavelEngine::Sprite> MakeSprite(Vantix::Ref<ZavelEngine::Texture2D> texture, ZavelEngine::Rect rect, float ppu = 100.0f,
                                                ZavelEngine::Vector4 border = ZavelEngine::Vector4());
    // The graphic's mesh as it would be built now, read from a helper of its own.
    Vantix::Ref<ZavelEngine::UI::VertexHelper> Populate(Vantix::Ref<ZavelEngine::UI::Graphic> g);
    // The rebuild pass of one frame.
    void RunRebuild() { ZavelEngine::Canvas::SendWillRenderCanvases(); }
    // The engine's canvas update of one frame: the rebuild pass (called by name), then the
    // batches, which give the renderers their depths.
    void UpdateCanvases();
    // The managed images as the program loads them: the UI library among the script images, so
    // its serializable classes are serialized (and cloned) as in the program.
    void LoadImagesAsTheProgramDoes();
    // A material of the built-in "UI/Default" shader, which has the stencil properties.
    Vantix::Ref<ZavelEngine::Material> UIDefaultMaterial();
};

// Positions (x, y) of a helper's vertices, for comparisons with hand-computed meshes.
std::vector<std::pair<float, float>> PositionsOf(Vantix::Ref<ZavelEngine::UI::VertexHelper> vh);
std::vector<std::pair<float, float>> UVsOf(Vantix::Ref<ZavelEngine::UI::VertexHelper> vh);
std::vector<int32_t> IndicesOf(Vantix::Ref<ZavelEngine::UI::VertexHelper> vh);

// The overlay canvases drawn by the current device into a fresh width x height colour and
// depth-stencil target cleared to a dark grey, read back (RGBA, rows bottom first; empty when the
// read fails). Masks need the stencil.
std::vector<uint8_t> DrawOverlayCanvases(int width, int height);

template<class Native> Native* GraphicFixture::AddNative(Zavel::GameObject* go)
{
    auto* c = static_cast<Native*>(MakeObject(Native::kClassID));
    c->SetDefaultValues();
    go->AttachComponent(*c);
    return c;
}
