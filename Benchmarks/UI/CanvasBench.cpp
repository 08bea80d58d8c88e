// CPU per frame of the UI: a canvas of 1,000 images and 200 texts whose graphics are all dirty is
// rebuilt (meshes built through the vertex helper, handed to the canvas renderers) and batched by
// the engine's canvas code, against a plain loop that writes the same vertices and indices (aim:
// at most 3x). Then a layout rebuild of a grid of 500 cells. The canvas is the UI tests' own
// set-up over the recording device, so no GPU is needed.
//
// Like with like: the plain loop starts from one small record per quad (corners, colour, texture
// coordinates, in the canvas's draw order) and writes the canvas's own 60-byte vertices and 16-bit
// indices. Before timing, its output is compared byte for byte with what the canvas wrote into its
// device buffers; a difference fails the run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "Benchmarks/Support/BenchLog.h"
#include "Benchmarks/Support/BenchScripting.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Managed/ZavelEngine.UI/Layout/LayoutGroups.h"
#include "Managed/ZavelEngine.UI/Tests/GraphicTestSupport.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Runtime/Loading/BuiltinResourceManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/PersistentObjectProvider.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/UICanvas/Canvas.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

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

// The canvas vertex as the device buffer holds it.
struct CanvasVertex
{
    float position[3];
    float normal[3];
    uint8_t color[4];
    float uv0[2];
    float uv1[2];
    float tangent[4];
};
static_assert(sizeof(CanvasVertex) == 60, "the canvas vertex is 60 bytes");

// What a direct writer knows of one quad: two opposite corners (vertex 0 and vertex 2), the colour
// and their texture coordinates. `flipped` says vertex 1 takes x from vertex 0 (images: bottom-left
// first) rather than from vertex 2 (glyphs: top-left first).
struct QuadRecord
{
    float x0, y0, x1, y1;
    float u0, v0, u1, v1;
    uint32_t color;
    bool flipped;
};

void WriteQuads(const QuadRecord* quads, size_t count, CanvasVertex* vertices, uint16_t* indices)
{
    for (size_t q = 0; q < count; ++q)
    {
        const QuadRecord& r = quads[q];
        // Vertex 1 and 3 mix the two corners; which way depends on the corner order.
        const float ax = r.flipped ? r.x0 : r.x1, ay = r.flipped ? r.y1 : r.y0;
        const float bx = r.flipped ? r.x1 : r.x0, by = r.flipped ? r.y0 : r.y1;
        const float au = r.flipped ? r.u0 : r.u1, av = r.flipped ? r.v1 : r.v0;
        const float bu = r.flipped ? r.u1 : r.u0, bv = r.flipped ? r.v0 : r.v1;
        const float corner[4][4] = {{r.x0, r.y0, r.u0, r.v0}, {ax, ay, au, av}, {r.x1, r.y1, r.u1, r.v1}, {bx, by, bu, bv}};
        CanvasVertex* v = vertices + q * 4;
        for (int k = 0; k < 4; ++k)
        {
            v[k] = CanvasVertex{{corner[k][0], corner[k][1], 0}, {0, 0, -1}, {}, {corner[k][2], corner[k][3]}, {0, 0}, {1, 0, 0, -1}};
            std::memcpy(v[k].color, &r.color, 4);
        }
        const uint16_t base = uint16_t(q * 4);
        const uint16_t quad[6] = {base, uint16_t(base + 1), uint16_t(base + 2), uint16_t(base + 2), uint16_t(base + 3), base};
        std::memcpy(indices + q * 6, quad, sizeof(quad));
    }
}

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
        // The program's built-in resource file holds the error shader every material starts
        // from; this world's serves it from its built-in text.
        SetPersistentObjectProvider(&m_BuiltinFile);
        GetBuiltinResourceManager().Initialize();
        SetUp();
        // After the fixture's set-up, which clears the log hooks: engine lines are not the table.
        SendBenchLogToFile();
        // The canvases' default material is made from the mapped "UI/Default" shader, as in the
        // program.
        auto* shader = static_cast<::Shader*>(MakeObject(::Shader::kClassID));
        shader->SetScript(Shaders::GetBuiltinShaderText("UI/Default"), false);
        shader->PostLoadActivate(3);
        auto* mapper = static_cast<ScriptMapper*>(MakeObject(ScriptMapper::kClassID));
        mapper->AddShader(shader, "UI/Default");
        GetManagerRegistry().Set(kScriptMapperSlot, mapper);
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
    size_t VertexCount() const { return quads.size() * 4; }

    // The canvas's last output as quad records; false (with the reason printed) when it is not
    // made of quads the plain loop can write, or when the loop's output differs from it.
    bool CaptureQuads()
    {
        ::UI::CanvasBatchData& data = CanvasOf(canvas)->GetBatchData();
        data.WaitForJobs();
        auto* vb = static_cast<RecordingGfxDevice::RecordedBuffer*>(data.vertexBuffer);
        auto* ib = static_cast<RecordingGfxDevice::RecordedBuffer*>(data.indexBuffer);
        const size_t vertexCount = CanvasOf(canvas)->GetInstructionList().totalVertexCount;
        const size_t indexCount = CanvasOf(canvas)->GetInstructionList().totalIndexCount;
        if (vb == nullptr || ib == nullptr || vertexCount % 4 != 0 || indexCount != vertexCount / 4 * 6 ||
            vb->data.size() < vertexCount * sizeof(CanvasVertex) || ib->data.size() < indexCount * 2)
        {
            std::fprintf(stderr, "the canvas wrote no whole quads (%zu vertices, %zu indices)\n", vertexCount, indexCount);
            return false;
        }
        const auto* v = reinterpret_cast<const CanvasVertex*>(vb->data.data());
        quads.clear();
        for (size_t q = 0; q < vertexCount / 4; ++q)
        {
            const CanvasVertex* c = v + q * 4;
            QuadRecord r{c[0].position[0], c[0].position[1], c[2].position[0], c[2].position[1],
                         c[0].uv0[0], c[0].uv0[1], c[2].uv0[0], c[2].uv0[1], 0, c[1].position[0] == c[0].position[0]};
            std::memcpy(&r.color, c[0].color, 4);
            quads.push_back(r);
        }
        std::vector<CanvasVertex> vertices(vertexCount);
        std::vector<uint16_t> indices(indexCount);
        WriteQuads(quads.data(), quads.size(), vertices.data(), indices.data());
        if (std::memcmp(vertices.data(), vb->data.data(), vertexCount * sizeof(CanvasVertex)) != 0 ||
            std::memcmp(indices.data(), ib->data.data(), indexCount * 2) != 0)
        {
            std::fprintf(stderr, "the plain loop's vertices or indices differ from the canvas's\n");
            return false;
        }
        return true;
    }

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
        canvas = MakeCanvas();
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
    Zavel::GameObject* canvas = nullptr;
    Zavel::GameObject* grid = nullptr;
    std::vector<QuadRecord> quads;

private:
    BuiltinErrorShaderFile m_BuiltinFile;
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
    // The last frame's output must still be the plain loop's.
    if (!w.CaptureQuads())
        state.SkipWithError("the canvas output is not the plain loop's");
    state.SetItemsProcessed(state.iterations() * int64_t(w.VertexCount()));
    state.counters["vertices"] = double(w.VertexCount());
}
BENCHMARK(BM_CanvasRebuildAndBatch)->Unit(benchmark::kMicrosecond);

// The floor: the canvas's vertices and indices written from one record per quad.
void BM_PlainVertexLoop(benchmark::State& state)
{
    World& w = TheWorld();
    w.Frame();
    if (!w.CaptureQuads())
    {
        state.SkipWithError("the canvas output is not made of quads the plain loop writes");
        return;
    }
    const size_t count = w.VertexCount();
    std::vector<CanvasVertex> vertices(count);
    std::vector<uint16_t> indices(count / 4 * 6);
    for (auto _ : state)
    {
        WriteQuads(w.quads.data(), w.quads.size(), vertices.data(), indices.data());
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(count));
    state.counters["vertices"] = double(count);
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
