// The batch builder over tables of canvases: which instructions share a draw call, which split,
// and the order depth sorting gives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/UICanvas/CanvasBatching.h"

using namespace UI;

namespace
{
// An instruction tagged by a letter (kept in the submesh's first vertex, which the vertex
// source copies), covering the rectangle [x0, x1] x [y0, y1].
struct Spec
{
    char tag;
    int material;
    int texture;
    float x0, y0, x1, y1;
    // When false, the instruction is a barrier for the sort, as a marker is: it takes a depth of
    // its own and later instructions never sink below it.
    bool flat = true;
    bool marker = false;
    bool clip = false;
    // Left edge of the clip rectangle. Make fixes the other three values, so two clipped specs
    // differ only here.
    float clipX = 0;
    // Drives the vertex total, which decides where a draw call must end. The index count stays 6
    // whatever this is.
    uint32_t vertices = 4;
};

BatchInstruction Make(const Spec& s, int position)
{
    BatchInstruction b;
    // A marker gets material 0 and no vertices or indices: it holds a place in the order but
    // brings no geometry.
    b.materialID = s.marker ? 0 : s.material;
    b.textureID = s.texture;
    b.subMesh.firstVertex = uint32_t(s.tag);
    b.subMesh.vertexCount = s.marker ? 0 : s.vertices;
    b.subMesh.indexCount = s.marker ? 0 : 6;
    // The place in hierarchy order before sorting. It breaks ties in the sort, and the ordering
    // tests read it back from the sorted array to recover the permutation.
    b.position = position;
    b.rootBounds.m_Min = Vector3f(s.x0, s.y0, 0);
    b.rootBounds.m_Max = Vector3f(s.x1, s.y1, 0);
    // The lanes are computed from rootBounds, so both corners must be set first, and a test that
    // changes the bounds later must compute the lanes again.
    ComputeOverlapLanes(b.rootBounds, b.overlapMin, b.overlapMax);
    b.flat = s.flat;
    b.isCanvasMarker = s.marker;
    b.clipEnabled = s.clip;
    // Stored as x, y, width and height. The property sheet holds corners instead, so clipX 2
    // becomes 2, 0, 102, 100 there.
    b.clipRect = CanvasRectf{s.clipX, 0, 100, 100};
    b.visible = true;
    return b;
}

class CanvasBatchBuilderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The name registry outlives a single test, so only the first test to find it absent
        // creates it. Vector needs it to turn property names into ids.
        if (!FastPropertyName::RegistryExists())
            FastPropertyName::InitRegistry();
    }
    void TearDown() override { m_Data.Release(); }

    // Sorts and builds; describes the result as "m<material>:[tags][tags] | ..." ("marker" for
    // a nested-canvas batch).
    std::string Build(const std::vector<Spec>& specs, int cellSize = 10)
    {
        // The sort writes into a separate array, which must already have room for every
        // instruction.
        std::vector<BatchInstruction> in, sorted(specs.size());
        for (size_t i = 0; i < specs.size(); ++i)
            in.push_back(Make(specs[i], int(i)));
        SortBatchInstructions(in.data(), int(in.size()), sorted.data(), cellSize);
        // Fresh sources clear the valid flags of an earlier Build, which would otherwise put
        // letters from the previous case into the text.
        m_Sources.assign(specs.size(), BatchVertexSource());
        // The batches, the used count and the bounds start again, but the drawCalls array is left
        // alone so that its records and their property sheets can be reused.
        m_Data.batches.clear();
        m_Data.drawCallsUsed = 0;
        m_Data.bounds = MinMaxAABB();
        // The four trailing values are the red, green, blue and alpha multipliers for the vertex
        // colours. Ones leave the colours as they are.
        BuildCanvasBatches(m_Data, sorted.data(), m_Sources.data(), int(sorted.size()), 1, 1, 1, 1);
        std::string out;
        for (const CanvasBatch& b : m_Data.batches)
        {
            out += out.empty() ? "" : " | ";
            if (b.isCanvasMarker)
            {
                out += "marker";
                continue;
            }
            out += "m" + std::to_string(b.materialID) + ":";
            for (int c = b.firstDrawCall; c < b.firstDrawCall + b.drawCallCount; ++c)
            {
                out += "[";
                // A source belongs to the call whose base vertex it was given, so this relies on
                // calls having distinct base vertices. Letters come out in sorted order because
                // the sources run parallel to the sorted instructions.
                for (const BatchVertexSource& s : m_Sources)
                    if (s.valid && uint32_t(s.baseVertex) == m_Data.drawCalls[size_t(c)].baseVertex)
                        out += char(s.firstVertex);
                out += "]";
            }
        }
        return out;
    }

    // Reads a vector property from a draw call's sheet. A missing name fails the test but returns
    // zeros, so the remaining checks still run and no bad position is read.
    Shaders::Vector4f Vector(int drawCall, const char* name)
    {
        const Shaders::ShaderPropertySheet& sheet = *m_Data.drawCalls[size_t(drawCall)].properties;
        const int pos = sheet.FindPosition(Shaders::kShaderPropVector, ShaderPropertyID(name));
        EXPECT_GE(pos, 0) << name;
        return pos >= 0 ? sheet.GetVectorAt(pos) : Shaders::Vector4f{};
    }

    CanvasBatchData m_Data;
    std::vector<BatchVertexSource> m_Sources;
};

TEST_F(CanvasBatchBuilderTest, DrawCallsForATableOfCanvases)
{
    struct Case
    {
        const char* what;
        std::vector<Spec> specs;
        const char* expected;
    };
    // In the third case b overlaps a with another texture and takes depth 1, while c overlaps
    // nothing and stays at depth 0 beside a, giving a, c, b. In the rotated case the depths are 0,
    // 1 and 2; a and r are still neighbours with equal state, so they share a call. Two
    // 40000-vertex instructions total 80000, beyond 16-bit indices. Texture -5 read as unsigned is
    // 4294967291, so it sorts after 7.
    const Case cases[] = {
        {"same material and texture overlapping share a call", {{'a', 1, 5, 0, 0, 10, 10}, {'b', 1, 5, 5, 5, 15, 15}}, "m1:[ab]"},
        {"different materials split into batches", {{'a', 1, 5, 0, 0, 10, 10}, {'b', 2, 5, 20, 0, 30, 10}}, "m1:[a] | m2:[b]"},
        {"a different texture over an earlier one draws after it; a disjoint one with the first texture joins the first",
         {{'a', 1, 5, 0, 0, 10, 10}, {'b', 1, 6, 5, 5, 15, 15}, {'c', 1, 5, 40, 40, 50, 50}},
         "m1:[ac][b]"},
        {"edges that only touch do not overlap (texture order decides)", {{'a', 1, 9, 0, 0, 10, 10}, {'b', 1, 3, 10, 0, 20, 10}},
         "m1:[b][a]"},
        {"overlapping instead keeps hierarchy order", {{'a', 1, 9, 0, 0, 10, 10}, {'b', 1, 3, 9, 0, 20, 10}}, "m1:[a][b]"},
        {"a rotated instruction keeps its place",
         {{'a', 1, 9, 0, 0, 10, 10}, {'r', 1, 9, 50, 50, 60, 60, false}, {'b', 1, 3, 80, 80, 90, 90}},
         "m1:[ar][b]"},
        {"a marker splits one material into two batches",
         {{'a', 1, 5, 0, 0, 10, 10}, {'n', 0, 0, 0, 0, 10, 10, true, true}, {'b', 1, 5, 40, 40, 50, 50}},
         "m1:[a] | marker | m1:[b]"},
        {"40000-vertex instructions take one call each",
         {{'a', 1, 5, 0, 0, 10, 10, true, false, false, 0, 40000}, {'b', 1, 5, 0, 0, 10, 10, true, false, false, 0, 40000}},
         "m1:[a][b]"},
        {"clip rectangles within 1e-6 share a call",
         {{'a', 1, 5, 0, 0, 10, 10, true, false, true, 0.0f}, {'b', 1, 5, 0, 0, 10, 10, true, false, true, 1e-6f}},
         "m1:[ab]"},
        {"clip rectangles further apart do not",
         {{'a', 1, 5, 0, 0, 10, 10, true, false, true, 0.0f}, {'b', 1, 5, 40, 0, 50, 10, true, false, true, 1e-3f}},
         "m1:[a][b]"},
        {"clipping on and off do not share", {{'a', 1, 5, 0, 0, 10, 10, true, false, true}, {'b', 1, 5, 40, 0, 50, 10}}, "m1:[a][b]"},
        {"texture ids compare unsigned", {{'a', 1, -5, 0, 0, 10, 10}, {'b', 1, 7, 40, 0, 50, 10}}, "m1:[b][a]"},
        {"an instruction too big for 16-bit indices is left out",
         {{'a', 1, 5, 0, 0, 10, 10, true, false, false, 0, 70000}, {'b', 1, 5, 40, 0, 50, 10}}, "m1:[b]"},
        {"nothing", {}, ""},
    };
    // All cases run on the same m_Data, so each one also depends on Build clearing what the
    // previous case left.
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, Build(c.specs)) << c.what;
}

TEST_F(CanvasBatchBuilderTest, DrawCallRangesFollowTheTotals)
{
    // Material, texture and clip state agree, so only the vertex total separates the two calls.
    Build({{'a', 1, 5, 0, 0, 10, 10, true, false, false, 0, 40000}, {'b', 1, 5, 0, 0, 10, 10, true, false, false, 0, 40000}});
    ASSERT_EQ(2, m_Data.drawCallsUsed);
    const CanvasDrawCall& first = m_Data.drawCalls[0];
    const CanvasDrawCall& second = m_Data.drawCalls[1];
    EXPECT_EQ(0u, first.baseVertex);
    EXPECT_EQ(40000u, first.vertexCount);
    EXPECT_EQ(0u, first.firstIndexByte);
    EXPECT_EQ(6u, first.indexCount);
    EXPECT_EQ(40000u, second.baseVertex);
    // An offset in bytes, not in indices: the first call's 6 indices take 2 bytes each.
    EXPECT_EQ(12u, second.firstIndexByte);
    EXPECT_EQ(6u, second.indexCount);
    EXPECT_EQ(Vector3f(0, 0, 0), m_Data.bounds.m_Min);
    EXPECT_EQ(Vector3f(10, 10, 0), m_Data.bounds.m_Max);

    // A second build reuses the records and their sheets; an empty one leaves the bounds empty.
    Shaders::ShaderPropertySheet* kept = m_Data.drawCalls[0].properties;
    Build({{'c', 3, 0, 0, 0, 1, 1}});
    EXPECT_EQ(kept, m_Data.drawCalls[0].properties);
    // The array keeps both records although this build used one. The number of live calls is
    // drawCallsUsed, not the size of the array.
    EXPECT_EQ(2u, m_Data.drawCalls.size());
    Build({});
    EXPECT_TRUE(m_Data.batches.empty());
    // Empty bounds are inverted, with the minimum at plus infinity and the maximum at minus
    // infinity, so the first box added would replace both.
    EXPECT_EQ(INFINITY, m_Data.bounds.m_Min.x);
    EXPECT_EQ(-INFINITY, m_Data.bounds.m_Max.x);
}

TEST_F(CanvasBatchBuilderTest, SheetsCarryTextureClipAndAlphaSampling)
{
    std::vector<BatchInstruction> in;
    // This test skips the sort and hands the builder instructions already in order. The two
    // materials differ, so draw call 0 is a and draw call 1 is b.
    BatchInstruction clipped = Make({'a', 1, 42, 0, 0, 10, 10, true, false, true, 2}, 0);
    clipped.textureSize[0] = 64.9f;
    clipped.textureSize[1] = 32;
    clipped.texelSize[0] = 1.0f / 64;
    clipped.texelSize[1] = 1.0f / 32;
    clipped.alphaTexture = true;
    in.push_back(clipped);
    in.push_back(Make({'b', 2, 0, 20, 0, 30, 10}, 1));
    std::vector<BatchVertexSource> sources(2);
    BuildCanvasBatches(m_Data, in.data(), sources.data(), 2, 1, 1, 1, 1);
    ASSERT_EQ(2, m_Data.drawCallsUsed);
    const Shaders::Vector4f texel = Vector(0, "_MainTex_TexelSize");
    EXPECT_FLOAT_EQ(1.0f / 64, texel.x);
    EXPECT_FLOAT_EQ(64.0f, texel.z); // the width truncated
    // An alpha texture adds one to red, green and blue and nothing to alpha, so the colour
    // channels it lacks do not darken the result. Other textures add zero.
    EXPECT_EQ((Shaders::Vector4f{1, 1, 1, 0}), Vector(0, "_TextureSampleAdd"));
    EXPECT_EQ((Shaders::Vector4f{2, 0, 102, 100}), Vector(0, "_ClipRect"));
    // With texture id 0 the size vector falls back to ones.
    EXPECT_EQ((Shaders::Vector4f{1, 1, 1, 1}), Vector(1, "_MainTex_TexelSize"));
    EXPECT_EQ((Shaders::Vector4f{0, 0, 0, 0}), Vector(1, "_TextureSampleAdd"));
    // Without clipping the sheet still carries a rectangle, one that reaches to infinity on all
    // sides, so values from an earlier use of the sheet cannot remain.
    EXPECT_EQ(-INFINITY, Vector(1, "_ClipRect").x);
    EXPECT_EQ(INFINITY, Vector(1, "_ClipRect").w);
}

// The depth rules applied the slow, literal way: a map of cells, every entry of every covered
// cell looked at. The sort must order instructions exactly as this does.
std::vector<int> ReferenceOrder(const std::vector<BatchInstruction>& in, int cellSize)
{
    // Whether two instructions could share a draw call. Clip rectangles count only when both clip.
    // The tolerance makes this relation non-transitive: offsets 0 and 1.5e-6 each match 1e-6 but
    // not one another.
    auto compatible = [](const BatchInstruction& a, const BatchInstruction& b) {
        if (a.materialID != b.materialID || a.textureID != b.textureID || a.alphaTexture != b.alphaTexture || a.clipEnabled != b.clipEnabled)
            return false;
        if (!a.clipEnabled)
            return true;
        return std::fabs(a.clipRect.x - b.clipRect.x) <= 1e-6f && std::fabs(a.clipRect.y - b.clipRect.y) <= 1e-6f &&
               std::fabs(a.clipRect.width - b.clipRect.width) <= 1e-6f && std::fabs(a.clipRect.height - b.clipRect.height) <= 1e-6f;
    };
    std::map<std::pair<int, int>, std::vector<std::pair<int, int>>> grid; // cell -> (instruction, depth)
    std::vector<int> depth(in.size());
    int base = 0, maxDepth = 0;
    bool afterBarrier = false;
    for (size_t i = 0; i < in.size(); ++i)
    {
        const BatchInstruction& I = in[i];
        // A barrier goes one above everything so far and is not entered in the grid. Two barriers
        // in a row get two different depths.
        if (!I.flat || I.isCanvasMarker)
        {
            depth[i] = ++maxDepth;
            afterBarrier = true;
            continue;
        }
        // The first flat instruction after a barrier opens a new section. Depths in the grid are
        // relative to base, so old entries must go before base moves. With a at 0 and a barrier at
        // 1, the next section starts at 2.
        if (afterBarrier)
        {
            grid.clear();
            base = maxDepth + 1;
            maxDepth = base;
            afterBarrier = false;
        }
        // Cells form a half-open range: with cell size 10, a rectangle from 0 to 10 covers cell 0
        // only, and one from 5 to 15 covers cells 0 and 1.
        const int x0 = int(std::floor(I.rootBounds.m_Min.x / cellSize)), y0 = int(std::floor(I.rootBounds.m_Min.y / cellSize));
        const int x1 = int(std::ceil(I.rootBounds.m_Max.x / cellSize)), y1 = int(std::ceil(I.rootBounds.m_Max.y / cellSize));
        int d = 0;
        for (int x = x0; x < x1; ++x)
            for (int y = y0; y < y1; ++y)
            {
                int top = -1;
                bool all = true;
                for (const auto& [j, dj] : grid[{x, y}])
                {
                    const BatchInstruction& E = in[size_t(j)];
                    // The comparisons are strict, so rectangles that merely share an edge do not
                    // overlap.
                    const bool overlap = I.rootBounds.m_Max.x > E.rootBounds.m_Min.x && I.rootBounds.m_Max.y > E.rootBounds.m_Min.y &&
                                         I.rootBounds.m_Min.x < E.rootBounds.m_Max.x && I.rootBounds.m_Min.y < E.rootBounds.m_Max.y;
                    if (!overlap)
                        continue;
                    // Only the highest depth among the overlapping entries matters, so a higher
                    // one discards the verdict gathered below it. At equal depth every entry must
                    // be compatible, since matching one does not imply matching the rest.
                    if (dj > top)
                    {
                        top = dj;
                        all = compatible(E, I);
                    }
                    else if (dj == top)
                        all = all && compatible(E, I);
                }
                // The instruction joins the top depth when it is compatible with everything there,
                // and otherwise goes one above it. The largest answer over its cells wins.
                d = std::max(d, top < 0 ? 0 : (all ? top : top + 1));
            }
        // Entered only after the depth is settled over all cells, so an instruction is never
        // compared with itself.
        for (int x = x0; x < x1; ++x)
            for (int y = y0; y < y1; ++y)
                grid[{x, y}].push_back({int(i), d});
        depth[i] = base + d;
        maxDepth = std::max(maxDepth, depth[i]);
    }
    std::vector<int> order(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        order[i] = int(i);
    // Depth first, then material, then texture as unsigned, then hierarchy position. The last key
    // leaves no ties, so the unstable std::sort still gives one definite order.
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        if (depth[size_t(a)] != depth[size_t(b)])
            return depth[size_t(a)] < depth[size_t(b)];
        if (in[size_t(a)].materialID != in[size_t(b)].materialID)
            return in[size_t(a)].materialID < in[size_t(b)].materialID;
        if (in[size_t(a)].textureID != in[size_t(b)].textureID)
            return uint32_t(in[size_t(a)].textureID) < uint32_t(in[size_t(b)].textureID);
        return a < b;
    });
    return order;
}

// Crowded canvases of many overlapping, touching and nested rectangles in a few materials,
// textures and clip states, with the odd rotated instruction or nested canvas between them.
TEST_F(CanvasBatchBuilderTest, SortingCrowdedCanvasesFollowsTheDepthRules)
{
    // The fixed seed repeats the same canvases on every run, and taking remainders avoids the
    // standard distributions, whose results differ between libraries.
    std::mt19937 random(7);
    auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    for (int round = 0; round < 40; ++round)
    {
        SCOPED_TRACE(round);
        const int count = 50 + pick(400);
        static const int kCellSizes[] = {3, 10, 20, 64};
        const int cellSize = kCellSizes[pick(4)];
        std::vector<BatchInstruction> in;
        for (int i = 0; i < count; ++i)
        {
            Spec spec{char('a' + i % 26), 1 + pick(3), pick(3), 0, 0, 0, 0};
            // Positions on a coarse grid, so that many rectangles share edges or coincide.
            spec.x0 = float(pick(40) * 5);
            spec.y0 = float(pick(40) * 5);
            spec.x1 = spec.x0 + float(1 + pick(12)) * 5;
            spec.y1 = spec.y0 + float(1 + pick(6)) * 5;
            spec.flat = pick(40) != 0;
            spec.marker = pick(60) == 0;
            spec.clip = pick(8) == 0;
            // Offsets run from 0 to 1.5e-6 in steps of 5e-7, on both sides of the 1e-6 tolerance,
            // so some pairs match through a third rectangle but not directly.
            spec.clipX = pick(2) == 0 ? 0.0f : 5e-7f * float(pick(4));
            in.push_back(Make(spec, i));
            // Set after Make because Spec has no such field. It affects compatibility but is not a
            // sort key, so at equal depth, material and texture the position decides.
            in.back().alphaTexture = pick(10) == 0;
        }
        std::vector<BatchInstruction> sorted(in.size());
        SortBatchInstructions(in.data(), count, sorted.data(), cellSize);
        std::vector<int> got;
        for (const BatchInstruction& b : sorted)
            got.push_back(b.position);
        ASSERT_EQ(ReferenceOrder(in, cellSize), got);
    }
}

// A stack of graphics over one spot: compatible neighbours share a depth, an incompatible one
// starts the next, and a compatible one that does not overlap the incompatible one sinks to it.
TEST_F(CanvasBatchBuilderTest, StacksOfOverlappingGraphicsTakeTheDepthsOfTheRules)
{
    struct Case
    {
        const char* name;
        std::vector<Spec> specs;
        const char* batches;
    };
    // In the alternating case the depths are 0, 0, 1, 2, 2, 3, 3, hence four batches. In the
    // texture case they are 0, 1, 2 with one material, hence one batch of three calls. In the case
    // beside the incompatible one, c spans 20 to 30 and misses b, which ends at 10, so it meets
    // only a and shares depth 0.
    const Case cases[] = {
        {"compatible", {{'a', 1, 0, 0, 0, 10, 10}, {'b', 1, 0, 0, 0, 10, 10}, {'c', 1, 0, 2, 2, 8, 8}}, "m1:[abc]"},
        {"alternating runs",
         {{'a', 1, 0, 0, 0, 10, 10}, {'b', 1, 0, 0, 0, 10, 10}, {'c', 2, 0, 0, 0, 10, 10}, {'d', 1, 0, 0, 0, 10, 10},
          {'e', 1, 0, 0, 0, 10, 10}, {'f', 2, 0, 0, 0, 10, 10}, {'g', 2, 0, 0, 0, 10, 10}},
         "m1:[ab] | m2:[c] | m1:[de] | m2:[fg]"},
        {"texture splits", {{'a', 1, 0, 0, 0, 10, 10}, {'b', 1, 5, 0, 0, 10, 10}, {'c', 1, 0, 0, 0, 10, 10}}, "m1:[a][b][c]"},
        {"beside the incompatible one",
         {{'a', 1, 0, 0, 0, 30, 10}, {'b', 2, 0, 0, 0, 10, 10}, {'c', 1, 0, 20, 0, 30, 10}}, "m1:[ac] | m2:[b]"},
        {"clip", {{'a', 1, 0, 0, 0, 10, 10, true, false, true}, {'b', 1, 0, 0, 0, 10, 10, true, false, true, 50},
                  {'c', 1, 0, 0, 0, 10, 10, true, false, true, 50}, {'d', 1, 0, 0, 0, 10, 10}},
         "m1:[a][bc][d]"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Build(c.specs), c.batches);
    }
}

// Long stacks are where the search takes its short cut: thousands of graphics over one spot in
// runs of materials, clips a hair apart and sizes that only partly overlap, ordered as the
// literal rules order them.
TEST_F(CanvasBatchBuilderTest, LongStacksSortAsTheLiteralRules)
{
    std::mt19937 random(11);
    auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE(round);
        std::vector<BatchInstruction> in;
        // Kept outside the loop so that a material lasts over a run of instructions.
        int material = 1;
        for (int i = 0; i < 3000; ++i)
        {
            // The first three rounds draw a new material about every 200 instructions, the others
            // about every 8. The draw may pick the same material again, which lengthens the run.
            if (pick(round < 3 ? 200 : 8) == 0)
                material = 1 + pick(3);
            // Minimums lie in 0 to 2 and maximums in 20 to 22, so every pair overlaps and the
            // depth never falls along the list.
            Spec spec{'a', material, pick(50) == 0 ? 1 : 0, float(pick(3)), float(pick(3)), float(20 + pick(3)), float(20 + pick(3))};
            spec.clip = round % 2 == 1 && pick(4) == 0;
            // The offsets reach at most 1e-6, so all clipped instructions match one another on
            // clipping. The split comes between clipped and unclipped ones.
            spec.clipX = 5e-7f * float(pick(3));
            in.push_back(Make(spec, i));
        }
        std::vector<BatchInstruction> sorted(in.size());
        SortBatchInstructions(in.data(), int(in.size()), sorted.data(), 10);
        std::vector<int> got;
        for (const BatchInstruction& b : sorted)
            got.push_back(b.position);
        ASSERT_EQ(ReferenceOrder(in, 10), got);
    }
}

// Plain functions, because the colour space query is installed as a function pointer. The returned
// 1 selects linear and 0 gamma.
int LinearSpace() { return 1; }
int GammaSpace() { return 0; }

TEST_F(CanvasBatchBuilderTest, VertexColourMultiplierByColourSpace)
{
    BatchInstruction in = Make({'a', 1, 5, 0, 0, 10, 10}, 0);
    in.color = ColorRGBAf(0.5f, 1.0f, 0.0f, 0.5f);
    // Scales the alpha channel only. The expected red below has no such factor.
    in.inheritedAlpha = 0.5f;
    BatchVertexSource source;
    struct Case
    {
        int (*space)();
        float red;
    };
    // Canvas 0.5 -> byte 128 -> 128/255.
    const float canvas = 128.0f / 255.0f;
    // In gamma space the colour and the multiplier are simply multiplied, about 0.251 for red. In
    // linear space each is converted first and the results are multiplied.
    const Case cases[] = {{&GammaSpace, canvas * 0.5f}, {&LinearSpace, CanvasGammaToLinear(canvas) * CanvasGammaToLinear(0.5f)}};
    for (const Case& c : cases)
    {
        Shaders::SetColorSpaceQuery(c.space);
        // The builder is called directly here, so the resets that Build would do are repeated for
        // each case.
        m_Data.batches.clear();
        m_Data.drawCallsUsed = 0;
        BuildCanvasBatches(m_Data, &in, &source, 1, 0.5f, 1, 1, 0.5f);
        EXPECT_FLOAT_EQ(c.red, source.color[0]);
        EXPECT_FLOAT_EQ(1.0f, source.color[1]);
        EXPECT_FLOAT_EQ(0.0f, source.color[2]);
        EXPECT_FLOAT_EQ(canvas * 0.5f * 0.5f, source.color[3]); // alpha is never converted
    }
    // The query is global state. Left in place, it would make later tests build their colours in
    // linear space.
    Shaders::SetColorSpaceQuery(nullptr);
    EXPECT_FLOAT_EQ(1.0f, CanvasGammaToLinear(1.0f));
    // Above 1 the curve is a plain 2.2 power, so 2 gives about 4.59. Near zero it is a straight
    // line, as the next check shows.
    EXPECT_FLOAT_EQ(std::pow(2.0f, 2.2f), CanvasGammaToLinear(2.0f));
    EXPECT_FLOAT_EQ(0.04f / 12.92f, CanvasGammaToLinear(0.04f));
}
} // namespace
