// CPU per frame of the UI: a canvas of 1,000 images and 200 texts whose graphics are all dirty is
// rebuilt (meshes built through the vertex helper, handed to the canvas renderers) and batched by
// the engine's canvas code, against a plain loop that writes the same vertices into one buffer
// (aim: at most 3x). Then a layout rebuild of a grid of 500 cells. The canvas is the UI tests' own
// set-up over the recording device, so no GPU is needed.
#include <benchmark/benchmark.h>

#include <vector>

#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Managed/ZavelEngine.UI/Layout/LayoutGroups.h"
#include "Managed/ZavelEngine.UI/Tests/GraphicTestSupport.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/TextRendering/Font.h"

using namespace ZavelEngine::UI;
using Vantix::Ref;
using ZavelEngine::Vector2;

void QueueUICanvasClassRegistrations();
void QueueShadersClassRegistrations();
void QueueMeshesClassRegistrations();
void QueueTexturesClassRegistrations();
void QueueSpritesClassRegistrations();
void QueueTextRenderingClassRegistrations();

namespace
{
constexpr int kImages = 1000;
constexpr int kTexts = 200;
constexpr int kGridCells = 500;
const char kTextLine[] = "Fare 12.50"; // ten glyphs per text

// The UI tests' fixture as a long-lived world: made once, kept for the process.
class World : public GraphicFixture
{
public:
    World()
    {
        ClassRegistry::StaticInitialize();
        QueueUICanvasClassRegistrations();
        QueueShadersClassRegistrations();
        QueueMeshesClassRegistrations();
        QueueTexturesClassRegistrations();
        QueueSpritesClassRegistrations();
        QueueTextRenderingClassRegistrations();
        if (!FastPropertyName::RegistryExists())
            FastPropertyName::InitRegistry();
        SetUp();
        Build();
    }
    void TestBody() override {}

    // Every graphic dirty, then the frame's canvas update: the rebuild pass and the batches.
    void Frame()
    {
        for (Ref<Graphic>* g = graphics.data(); g != graphics.data() + graphics.size(); ++g)
            (*g)->SetAllDirty();
        UpdateCanvases();
    }
    void LayoutFrame()
    {
        LayoutRebuildRequest::MarkForRebuild(RectOf(grid));
        RunRebuild();
    }
    size_t VertexCount() const { return size_t(kImages) * 4 + size_t(kTexts) * 4 * (sizeof(kTextLine) - 1); }

private:
    ::Font* MakeFont()
    {
        auto* font = static_cast<::Font*>(MakeObject(::Font::kClassID));
        font->SetDefaultValues();
        font->m_FontSize = 16;
        font->m_LineSpacing = 16.0f;
        font->m_Ascent = 12.0f;
        for (char c : std::string(kTextLine))
        {
            CharacterInfo info;
            info.index = int(c);
            info.vert = Rectf(0, 0, 8, -16);
            info.advance = 8.0f;
            font->m_CharacterRects.push_back(info);
        }
        font->PostLoadActivate(3);
        return font;
    }
    void Build()
    {
        Zavel::GameObject* canvas = MakeCanvas();
        Ref<ZavelEngine::Font> font = Wrapper<ZavelEngine::Font>(MakeFont());
        for (int i = 0; i < kImages; ++i)
        {
            Zavel::GameObject* go = MakeElement("image", canvas, 6, 6);
            RectOf(go)->set_anchoredPosition(Vector2(float(i % 32) * 6 - 96, float(i / 32) * 6 - 96));
            Ref<Image> image = AddGraphic<Image>(go);
            image->SetColor(ZavelEngine::Color(float(i % 7) / 7.0f, 0.5f, 0.5f, 1));
            graphics.emplace_back(Ref<Graphic>(image.Get()));
        }
        for (int i = 0; i < kTexts; ++i)
        {
            Zavel::GameObject* go = MakeElement("text", canvas, 100, 20);
            RectOf(go)->set_anchoredPosition(Vector2(float(i % 2) * 100 - 50, float(i / 2) * 2 - 100));
            Ref<Text> text = AddGraphic<Text>(go);
            text->SetFont(font);
            text->SetFontSize(16);
            text->SetText(Vantix::Str(kTextLine));
            graphics.emplace_back(Ref<Graphic>(text.Get()));
        }
        grid = MakeRect("grid", MakeCanvas("layout canvas"));
        RectOf(grid)->set_sizeDelta(Vector2(200, 2000));
        Ref<GridLayoutGroup> group = Add<GridLayoutGroup>(grid);
        group->SetCellSize(Vector2(10, 10));
        group->SetSpacing(Vector2(1, 1));
        for (int i = 0; i < kGridCells; ++i)
            MakeRect("cell", grid);
        UpdateCanvases();
    }

public:
    Vantix::RootedVector<Ref<Graphic>> graphics;
    Zavel::GameObject* grid = nullptr;
};

World& TheWorld()
{
    static World* world = new World();
    return *world;
}

void BM_CanvasRebuildAndBatch(benchmark::State& state)
{
    World& w = TheWorld();
    for (auto _ : state)
        w.Frame();
    state.SetItemsProcessed(state.iterations() * int64_t(w.VertexCount()));
    state.counters["vertices"] = double(w.VertexCount());
}
BENCHMARK(BM_CanvasRebuildAndBatch)->Unit(benchmark::kMicrosecond);

// The floor: the same vertices written into one buffer and copied once more, as a batch would.
struct PlainVertex
{
    float x, y, z;
    uint32_t color;
    float u, v;
};
void BM_PlainVertexLoop(benchmark::State& state)
{
    const size_t count = TheWorld().VertexCount();
    std::vector<PlainVertex> vertices(count), batch(count);
    std::vector<uint32_t> indices(count / 4 * 6);
    for (auto _ : state)
    {
        for (size_t q = 0; q < count / 4; ++q)
        {
            const float x = float(q % 32) * 6, y = float(q / 32) * 6;
            const uint32_t color = 0xff8080u | uint32_t(q % 7) << 24;
            vertices[q * 4 + 0] = {x, y, 0, color, 0, 0};
            vertices[q * 4 + 1] = {x, y + 6, 0, color, 0, 1};
            vertices[q * 4 + 2] = {x + 6, y + 6, 0, color, 1, 1};
            vertices[q * 4 + 3] = {x + 6, y, 0, color, 1, 0};
            const uint32_t base = uint32_t(q * 4);
            const uint32_t quad[6] = {base, base + 1, base + 2, base + 2, base + 3, base};
            std::copy(quad, quad + 6, indices.begin() + ptrdiff_t(q * 6));
        }
        std::copy(vertices.begin(), vertices.end(), batch.begin());
        benchmark::DoNotOptimize(batch.data());
        benchmark::DoNotOptimize(indices.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(count));
}
BENCHMARK(BM_PlainVertexLoop)->Unit(benchmark::kMicrosecond);

void BM_GridLayoutRebuild(benchmark::State& state)
{
    World& w = TheWorld();
    for (auto _ : state)
        w.LayoutFrame();
    state.SetItemsProcessed(state.iterations() * kGridCells);
}
BENCHMARK(BM_GridLayoutRebuild)->Unit(benchmark::kMicrosecond);
} // namespace

// Its own main: the test libraries this links carry the tests' main.
BENCHMARK_MAIN();
