// [SECTION] Depth assignment and sort
// [SECTION] Batch and draw-call building
#include "Runtime/UICanvas/CanvasBatching.h"

#include <algorithm>
#include <cmath>
#include <xmmintrin.h>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Meshes/SharedMeshData.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace UI
{
namespace
{
// Ids of the four per-draw-call properties, refreshed when the property registry is made anew.
struct BatchPropertyNames
{
    FastPropertyName mainTex, textureSampleAdd, useClipRect, clipRect;
    uint32_t generation = ~0u;
};

const BatchPropertyNames& GetBatchPropertyNames()
{
    // Read by the build jobs: made on the main thread by the first rebuild (GenerateBatches
    // calls this before it schedules anything).
    static BatchPropertyNames names;
    if (names.generation != FastPropertyName::RegistryGeneration() && FastPropertyName::RegistryExists())
    {
        names.mainTex = ShaderPropertyID("_MainTex");
        names.textureSampleAdd = ShaderPropertyID("_TextureSampleAdd");
        names.useClipRect = ShaderPropertyID("_UseClipRect");
        names.clipRect = ShaderPropertyID("_ClipRect");
        names.generation = FastPropertyName::RegistryGeneration();
    }
    return names;
}

bool SameClip(const BatchInstruction& a, const BatchInstruction& b)
{
    if (a.clipEnabled != b.clipEnabled)
        return false;
    if (!a.clipEnabled)
        return true;
    return std::fabs(a.clipRect.x - b.clipRect.x) <= 1e-6f && std::fabs(a.clipRect.y - b.clipRect.y) <= 1e-6f &&
           std::fabs(a.clipRect.width - b.clipRect.width) <= 1e-6f && std::fabs(a.clipRect.height - b.clipRect.height) <= 1e-6f;
}

struct InstructionSortKey
{
    int32_t position;
    int32_t depth;
    int32_t materialID;
    uint32_t textureID;
};

// One instruction entered into one cell: its overlap lanes, its depth relative to the grid's
// base, what the draw-call merge test reads, and the next entry of the same cell.
struct GridEntry
{
    float overlapMin[4];
    int32_t depth;
    int32_t position;
    int32_t materialID;
    int32_t textureID;
    int32_t next; // -1 ends the cell's list
    bool alphaTexture;
    bool clipEnabled;
    // Every later entry of the cell at this depth draws with exactly this one's material,
    // texture, alpha flag and clip: a search that finds this one compatible can stop here.
    bool sameKeyBelow;
};

// Exactly the same draw key (the clip rectangle compared exactly, so that it carries over).
bool SameKey(const GridEntry& a, const GridEntry& b, const BatchInstruction* instructions)
{
    if (a.materialID != b.materialID || a.textureID != b.textureID || a.alphaTexture != b.alphaTexture || a.clipEnabled != b.clipEnabled)
        return false;
    if (!a.clipEnabled)
        return true;
    const CanvasRectf& p = instructions[a.position].clipRect;
    const CanvasRectf& q = instructions[b.position].clipRect;
    return p.x == q.x && p.y == q.y && p.width == q.width && p.height == q.height;
}

// The overlap grid of one SortBatchInstructions call: cells found by their (x, y) in an
// open-addressed table, each cell a list of entries in one pool. Temporary memory.
class DepthGrid
{
public:
    explicit DepthGrid(size_t expectedCells)
    {
        size_t capacity = 64;
        while (capacity < expectedCells * 2)
            capacity *= 2;
        m_Slots.resize_initialized(capacity, Slot());
    }
    void Clear()
    {
        std::fill(m_Slots.begin(), m_Slots.end(), Slot());
        m_Used = 0;
        m_Entries.clear();
    }
    // Room for `cells` more cells: slots found afterwards stay where they are until the next call.
    void Reserve(size_t cells)
    {
        while ((m_Used + cells) * 2 > m_Slots.size())
            Grow();
    }
    // The cell's slot, made empty when missing (after a Reserve that counted it).
    int32_t Cell(int32_t x, int32_t y) { return Find(x, y); }
    int32_t Head(int32_t cell) const { return m_Slots[size_t(cell)].head; }
    const GridEntry& Entry(int32_t at) const { return m_Entries[size_t(at)]; }
    // Keeps each cell's list in descending depth, so that a search can stop at the first entry
    // too shallow to matter. New entries mostly take the greatest depth: they go near the head.
    // A new entry goes first among those of its depth, so the flags of the others stay true.
    void Add(int32_t cell, const GridEntry& entry, const BatchInstruction* instructions)
    {
        const int32_t added = int32_t(m_Entries.size());
        m_Entries.emplace_back(entry);
        int32_t* link = &m_Slots[size_t(cell)].head;
        while (*link >= 0 && m_Entries[size_t(*link)].depth > entry.depth)
            link = &m_Entries[size_t(*link)].next;
        GridEntry& e = m_Entries[size_t(added)];
        e.next = *link;
        e.sameKeyBelow = true;
        if (e.next >= 0)
        {
            const GridEntry& below = m_Entries[size_t(e.next)];
            if (below.depth == e.depth)
                e.sameKeyBelow = below.sameKeyBelow && SameKey(below, e, instructions);
        }
        *link = added;
    }

private:
    struct Slot
    {
        int32_t x = 0, y = 0;
        int32_t head = -1;
        bool used = false;
    };
    int32_t Find(int32_t x, int32_t y)
    {
        const size_t mask = m_Slots.size() - 1;
        size_t at = (uint32_t(x) * 0x9E3779B1u ^ uint32_t(y) * 0x85EBCA77u) & mask;
        for (;; at = (at + 1) & mask)
        {
            Slot& slot = m_Slots[at];
            if (!slot.used)
            {
                slot.used = true;
                slot.x = x;
                slot.y = y;
                ++m_Used;
                return int32_t(at);
            }
            if (slot.x == x && slot.y == y)
                return int32_t(at);
        }
    }
    void Grow()
    {
        dynamic_array<Slot> old(std::move(m_Slots));
        m_Slots = dynamic_array<Slot>(kMemTempAlloc);
        m_Slots.resize_initialized(old.size() * 2, Slot());
        m_Used = 0;
        for (const Slot& slot : old)
            if (slot.used)
                m_Slots[size_t(Find(slot.x, slot.y))].head = slot.head;
    }
    dynamic_array<Slot> m_Slots{kMemTempAlloc};
    size_t m_Used = 0;
    dynamic_array<GridEntry> m_Entries{kMemTempAlloc};
};

// An instruction covering more cells than this (absurd or non-finite bounds) is placed like a
// rotated one, on a depth of its own: the result stays correct and the grid stays small.
constexpr int64_t kMaxCoveredCells = 4096;

bool CellRange(const BatchInstruction& I, int cellSize, int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1)
{
    const double s = double(cellSize);
    const double fx0 = std::floor(double(I.overlapMin[0]) / s), fy0 = std::floor(double(I.overlapMin[1]) / s);
    const double fx1 = -std::floor(double(I.overlapMin[2]) / s), fy1 = -std::floor(double(I.overlapMin[3]) / s);
    if (!std::isfinite(fx0) || !std::isfinite(fy0) || !std::isfinite(fx1) || !std::isfinite(fy1))
        return false;
    if (fx1 - fx0 > double(kMaxCoveredCells) || fy1 - fy0 > double(kMaxCoveredCells) || std::fabs(fx0) > 1e9 ||
        std::fabs(fy0) > 1e9 || std::fabs(fx1) > 1e9 || std::fabs(fy1) > 1e9)
        return false;
    x0 = int32_t(fx0);
    y0 = int32_t(fy0);
    x1 = int32_t(fx1);
    y1 = int32_t(fy1);
    return x1 <= x0 || y1 <= y0 || int64_t(x1 - x0) * int64_t(y1 - y0) <= kMaxCoveredCells;
}

// I.max x > e.min x, I.max y > e.min y, -I.min x > -e.max x, -I.min y > -e.max y: one vector
// comparison (NaN lanes compare false, as the scalar test does).
bool Overlaps(__m128 overlapMax, const GridEntry& e)
{
    return _mm_movemask_ps(_mm_cmpgt_ps(overlapMax, _mm_loadu_ps(e.overlapMin))) == 0xF;
}
// The draw-call merge conditions between an earlier instruction (its grid entry) and I: an
// instruction lands at the depth of overlapping ones only when it could share their draw call.
bool SameDrawKey(const GridEntry& e, const BatchInstruction* instructions, const BatchInstruction& I)
{
    if (e.materialID != I.materialID || e.textureID != I.textureID || e.alphaTexture != I.alphaTexture || e.clipEnabled != I.clipEnabled)
        return false;
    return !e.clipEnabled || SameClip(instructions[e.position], I);
}
} // namespace

// [SECTION] Depth assignment and sort

void SortBatchInstructions(const BatchInstruction* instructions, int count, BatchInstruction* output, int cellSize)
{
    if (count <= 0)
        return;
    if (cellSize < 1)
        cellSize = 1;
    dynamic_array<InstructionSortKey> keys(kMemTempAlloc);
    keys.resize_uninitialized(size_t(count));
    DepthGrid grid{size_t(count)};
    int32_t base = 0;
    int32_t maxDepth = 0;
    bool afterBarrier = false;
    // The cells of the instruction being placed, found once for both passes.
    constexpr int32_t kKeptCells = 64;
    int32_t cells[kKeptCells];
    for (int i = 0; i < count; ++i)
    {
        const BatchInstruction& I = instructions[i];
        int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        const bool barrier = !I.flat || I.isCanvasMarker || !CellRange(I, cellSize, x0, y0, x1, y1);
        int32_t depth;
        if (barrier)
        {
            depth = ++maxDepth;
            afterBarrier = true;
        }
        else
        {
            if (afterBarrier)
            {
                grid.Clear();
                base = maxDepth + 1;
                maxDepth = base;
                afterBarrier = false;
            }
            grid.Reserve(size_t(int64_t(std::max(0, x1 - x0)) * std::max(0, y1 - y0)));
            const __m128 overlapMax = _mm_loadu_ps(I.overlapMax);
            int32_t d = 0;
            int32_t n = 0;
            for (int32_t x = x0; x < x1; ++x)
                for (int32_t y = y0; y < y1; ++y, ++n)
                {
                    const int32_t cell = grid.Cell(x, y);
                    if (n < kKeptCells)
                        cells[n] = cell;
                    int32_t top = -1;
                    bool allCompatible = true;
                    // Deepest first. Below the cell's top, or below d, an entry cannot raise d (its
                    // candidate is at most its depth + 1); an incompatible entry at the top settles it.
                    for (int32_t at = grid.Head(cell); at >= 0;)
                    {
                        const GridEntry& e = grid.Entry(at);
                        at = e.next;
                        if (e.depth < top || e.depth < d || (e.depth == top && !allCompatible))
                            break;
                        if (!Overlaps(overlapMax, e))
                            continue;
                        const bool sameKey = SameDrawKey(e, instructions, I);
                        const bool compatible = sameKey || e.position == I.position;
                        if (e.depth > top)
                        {
                            top = e.depth;
                            allCompatible = compatible;
                        }
                        else
                            allCompatible = allCompatible && compatible;
                        // The rest of this depth draws like e, so like I: it cannot change the
                        // outcome. This keeps a stack of overlapping compatible graphics linear.
                        if (allCompatible && sameKey && e.sameKeyBelow)
                            break;
                    }
                    const int32_t candidate = top < 0 ? 0 : (allCompatible ? top : top + 1);
                    d = std::max(d, candidate);
                }
            GridEntry entry;
            std::copy(I.overlapMin, I.overlapMin + 4, entry.overlapMin);
            entry.depth = d;
            entry.position = i;
            entry.materialID = I.materialID;
            entry.textureID = I.textureID;
            entry.next = -1;
            entry.alphaTexture = I.alphaTexture;
            entry.clipEnabled = I.clipEnabled;
            entry.sameKeyBelow = true;
            n = 0;
            for (int32_t x = x0; x < x1; ++x)
                for (int32_t y = y0; y < y1; ++y, ++n)
                    grid.Add(n < kKeptCells ? cells[n] : grid.Cell(x, y), entry, instructions);
            depth = base + d;
            maxDepth = std::max(maxDepth, depth);
        }
        keys[size_t(i)] = InstructionSortKey{i, depth, I.materialID, uint32_t(I.textureID)};
    }
    std::sort(keys.begin(), keys.end(), [](const InstructionSortKey& a, const InstructionSortKey& b) {
        if (a.depth != b.depth)
            return a.depth < b.depth;
        if (a.materialID != b.materialID)
            return a.materialID < b.materialID;
        if (a.textureID != b.textureID)
            return a.textureID < b.textureID;
        return a.position < b.position;
    });
    for (int i = 0; i < count; ++i)
        output[i] = instructions[keys[size_t(i)].position];
}

// [SECTION] Batch and draw-call building

float CanvasGammaToLinear(float x)
{
    if (x <= 0.04045f)
        return x / 12.92f;
    if (x < 1.0f)
        return std::pow((x + 0.055f) / 1.055f, 2.4f);
    if (x == 1.0f)
        return 1.0f;
    return std::pow(x, 2.2f);
}

Color32 CanvasToColor32(float r, float g, float b, float a)
{
    auto byte = [](float v) {
        v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; // NaN gives 0
        return uint8_t(v * 255.0f + 0.5f);
    };
    return Color32(byte(r), byte(g), byte(b), byte(a));
}

namespace
{
struct BuildState
{
    int32_t totalVertices = 0;
    int32_t totalIndices = 0;
    MinMaxAABB bounds;
    bool linear = false;
    float canvas[4] = {1, 1, 1, 1};
    BatchVertexSource* sources = nullptr;
};

void WriteVertexSource(BuildState& s, const BatchInstruction& I, BatchVertexSource& out, int32_t baseVertex)
{
    out.meshData = I.meshData;
    out.firstVertex = int32_t(I.subMesh.firstVertex);
    out.vertexCount = int32_t(I.subMesh.vertexCount);
    out.firstIndexByte = int32_t(I.subMesh.firstByte);
    out.indexCount = int32_t(I.subMesh.indexCount);
    out.localToRoot = I.localToRoot;
    out.baseVertex = baseVertex;
    out.valid = true;
    const float rgb[3] = {I.color.r, I.color.g, I.color.b};
    for (int c = 0; c < 3; ++c)
        out.color[c] = s.linear ? CanvasGammaToLinear(s.canvas[c]) * CanvasGammaToLinear(rgb[c]) : s.canvas[c] * rgb[c];
    out.color[3] = s.canvas[3] * I.color.a * I.inheritedAlpha;
}

void FillDrawCallProperties(Shaders::ShaderPropertySheet& sheet, const BatchInstruction& F)
{
    const BatchPropertyNames& names = GetBatchPropertyNames();
    sheet.Clear(true);
    sheet.ReserveProperties(4);
    sheet.SetTextureFromID(names.mainTex, F.textureID, int(F.textureSize[0]), int(F.textureSize[1]), F.texelSize[0], F.texelSize[1]);
    sheet.SetVector(names.textureSampleAdd, F.alphaTexture ? Shaders::Vector4f{1, 1, 1, 0} : Shaders::Vector4f{0, 0, 0, 0}, false);
    sheet.SetFloat(names.useClipRect, false, F.clipEnabled ? 1.0f : 0.0f);
    const Shaders::Vector4f clip = F.clipEnabled ? Shaders::Vector4f{F.clipRect.x, F.clipRect.y, F.clipRect.x + F.clipRect.width,
                                                                     F.clipRect.y + F.clipRect.height}
                                                 : Shaders::Vector4f{-INFINITY, -INFINITY, INFINITY, INFINITY};
    sheet.SetVector(names.clipRect, clip, false);
}

// Builds one draw call from sorted[first]; returns the number of instructions it took (at least 1).
int BuildDrawCall(CanvasBatchData& data, BuildState& s, const BatchInstruction* sorted, int first, int count)
{
    if (size_t(data.drawCallsUsed) == data.drawCalls.size())
    {
        CanvasDrawCall& fresh = data.drawCalls.emplace_back();
        void* memory = ZAVEL_MALLOC_ALIGNED(kMemShader, sizeof(Shaders::ShaderPropertySheet), 16);
        fresh.properties = new (memory) Shaders::ShaderPropertySheet(kMemShader);
    }
    CanvasDrawCall& call = data.drawCalls[size_t(data.drawCallsUsed++)];
    const BatchInstruction& F = sorted[first];
    FillDrawCallProperties(*call.properties, F);
    call.topology = 0;
    call.firstVertex = 0;
    call.firstIndexByte = uint32_t(2 * s.totalIndices);
    call.baseVertex = uint32_t(s.totalVertices);
    uint32_t inCall = 0;
    int taken = 0;
    for (int j = first; j < count; ++j)
    {
        const BatchInstruction& N = sorted[j];
        if (j != first &&
            (N.isCanvasMarker || N.materialID != F.materialID || N.clipEnabled != F.clipEnabled || N.textureID != F.textureID ||
             N.alphaTexture != F.alphaTexture || !SameClip(N, F)))
            break;
        if (uint64_t(inCall) + N.subMesh.vertexCount > kMaxCanvasDrawCallVertices)
            break;
        WriteVertexSource(s, N, s.sources[j], int32_t(call.baseVertex));
        inCall += N.subMesh.vertexCount;
        s.totalVertices += int32_t(N.subMesh.vertexCount);
        s.totalIndices += int32_t(N.subMesh.indexCount);
        s.bounds.Encapsulate(N.rootBounds.m_Min);
        s.bounds.Encapsulate(N.rootBounds.m_Max);
        ++taken;
    }
    call.vertexCount = uint32_t(s.totalVertices) - call.baseVertex;
    call.indexCount = uint32_t(s.totalIndices) - call.firstIndexByte / 2;
    return taken;
}
} // namespace

void BuildCanvasBatches(CanvasBatchData& data, const BatchInstruction* sorted, BatchVertexSource* sources, int count, float r, float g,
                        float b, float a)
{
    BuildState s;
    s.sources = sources;
    s.linear = Shaders::ActiveColorSpace() == 1;
    const Color32 c8 = CanvasToColor32(r, g, b, a);
    s.canvas[0] = c8.r / 255.0f;
    s.canvas[1] = c8.g / 255.0f;
    s.canvas[2] = c8.b / 255.0f;
    s.canvas[3] = c8.a / 255.0f;
    int i = 0;
    while (i < count)
    {
        const BatchInstruction& F = sorted[i];
        CanvasBatch batch;
        if (F.isCanvasMarker)
        {
            batch.isCanvasMarker = true;
            data.batches.push_back(batch);
            sources[i] = BatchVertexSource();
            ++i;
            continue;
        }
        batch.materialID = F.materialID;
        batch.firstDrawCall = data.drawCallsUsed;
        bool first = true;
        while (i < count && (first || (!sorted[i].isCanvasMarker && sorted[i].materialID == batch.materialID)))
        {
            first = false;
            // More vertices than one draw call can address: left out (its indices could not be
            // written as 16 bits), so the loop always advances.
            if (sorted[i].subMesh.vertexCount > kMaxCanvasDrawCallVertices)
            {
                sources[i] = BatchVertexSource();
                ++i;
                continue;
            }
            i += BuildDrawCall(data, s, sorted, i, count);
            ++batch.drawCallCount;
        }
        data.batches.push_back(batch);
    }
    data.bounds = s.bounds;
}

void ComputeOverlapLanes(const MinMaxAABB& b, float overlapMin[4], float overlapMax[4])
{
    overlapMin[0] = b.m_Min.x;
    overlapMin[1] = b.m_Min.y;
    overlapMin[2] = -b.m_Max.x;
    overlapMin[3] = -b.m_Max.y;
    overlapMax[0] = b.m_Max.x;
    overlapMax[1] = b.m_Max.y;
    overlapMax[2] = -b.m_Min.x;
    overlapMax[3] = -b.m_Min.y;
}

Matrix4x4f CanvasAffineProduct(const Matrix4x4f& a, const Matrix4x4f& b)
{
    Matrix4x4f m = a * b;
    m.Get(3, 0) = m.Get(3, 1) = m.Get(3, 2) = 0.0f;
    m.Get(3, 3) = 1.0f;
    return m;
}

MinMaxAABB TransformMinMaxBox(const MinMaxAABB& box, const Matrix4x4f& m)
{
    MinMaxAABB out;
    if (!box.IsValid())
        return out;
    for (int i = 0; i < 8; ++i)
        out.Encapsulate(m.MultiplyPoint3(
            Vector3f((i & 1) ? box.m_Max.x : box.m_Min.x, (i & 2) ? box.m_Max.y : box.m_Min.y, (i & 4) ? box.m_Max.z : box.m_Min.z)));
    return out;
}

// Warms the property ids on the main thread before jobs read them.
void PrepareBatchPropertyNames() { (void)GetBatchPropertyNames(); }
} // namespace UI
