// The solver kit: its readers on files written from the format table (and refusing every
// corruption), and the solver's bounces against hand-computed values.
#include "Platform/GISolver/GISolver.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Platform/GISolver/Tests/GISolverFiles.h"

using namespace GISolverFiles;

namespace
{
template<class T, class F> T* ReadWith(const std::vector<uint8_t>& bytes, F reader, uint64_t* position = nullptr)
{
    GISolver::MemoryGeoStream s(bytes.data(), bytes.size());
    T* out = reader(s);
    if (position)
        *position = s.GetPosition();
    return out;
}

// Two points facing each other across x, each passing half of its light to the other.
const std::vector<Point> kPair = {{{0, 0, 0}, {1, 0, 0}}, {{2, 0, 0}, {-1, 0, 0}}};
}

TEST(GISolverReaders, ReadWhatTheTableDescribes)
{
    uint64_t position = 0;
    const std::vector<uint8_t> core = SystemCore(2, 1, 2, {0, 1}, {0.5f, 0.5f, 0.5f, 0, 0.25f, 0.25f, 0.25f, 0});
    GISolver::RadSystemCore* c = ReadWith<GISolver::RadSystemCore>(core, [](auto& s) { return GISolver::ReadRadSystemCore(s, 4); }, &position);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(position, core.size()); // blocks 1 and 3 skipped by seeking
    EXPECT_EQ(c->outputWidth, 2u);
    EXPECT_EQ(c->blocks[1].data, nullptr);
    EXPECT_EQ(c->blocks[3].data, nullptr);
    EXPECT_EQ(c->PointMaterials()[4], 0.25f);
    int w = 0, h = 0;
    GISolver::GetTextureSize(*c, 1, w, h);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    GISolver::Release(c);

    GISolver::InputWorkspace* iw = ReadWith<GISolver::InputWorkspace>(InputWorkspace(kPair), [](auto& s) { return GISolver::ReadInputWorkspace(s, ~0u); });
    ASSERT_NE(iw, nullptr);
    EXPECT_EQ(iw->pointCount, 2u);
    EXPECT_EQ(iw->Points()[1].normal[0], -1.0f);
    GISolver::Release(iw);

    auto* m = ReadWith<GISolver::ClusterAlbedoWorkspaceMaterialData>(MaterialData({0, 1, 1}, 2),
                                                                      [](auto& s) { return GISolver::ReadClusterAlbedoWorkspaceMaterialData(s); });
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->blocks[0].data, nullptr);
    EXPECT_EQ(m->MaterialIds()[2], 1u);
    GISolver::Release(m);

    auto* p = ReadWith<GISolver::RadProbeSetCore>(ProbeSetCore(7), [](auto& s) { return GISolver::ReadRadProbeSetCore(s, ~0u); });
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->probeCount, 7u);
    GISolver::Release(p);

    GISolver::GeoRGBXTexture* t = GISolver::GeoRGBXTexture::Create();
    const std::vector<uint8_t> rgb = RGBXTexture(3, 2);
    GISolver::MemoryGeoStream s(rgb.data(), rgb.size());
    ASSERT_TRUE(t->Read(s, -1));
    EXPECT_EQ(t->GetTexels()[5], 0xFF000005u);
    t->Release();
}

TEST(GISolverReaders, RefuseEveryCorruption)
{
    const auto workspace = [](const std::vector<uint8_t>& b) {
        return ReadWith<GISolver::InputWorkspace>(b, [](auto& s) { return GISolver::ReadInputWorkspace(s, ~0u); });
    };
    const auto core = [](const std::vector<uint8_t>& b) {
        return ReadWith<GISolver::RadSystemCore>(b, [](auto& s) { return GISolver::ReadRadSystemCore(s, 4); });
    };
    std::vector<uint8_t> bad;

    EXPECT_EQ(workspace(InputWorkspace(kPair, 1, 17)), nullptr); // a version ahead
    bad = InputWorkspace(kPair);
    bad[0] ^= 1; // the tag
    EXPECT_EQ(workspace(bad), nullptr);
    bad = InputWorkspace(kPair);
    bad.resize(bad.size() - 3); // cut short
    EXPECT_EQ(workspace(bad), nullptr);
    bad = InputWorkspace(kPair);
    bad[8 + 16 + 8] = 3; // point count 3 with two points stored
    EXPECT_EQ(workspace(bad), nullptr);
    bad = InputWorkspace(kPair);
    bad[8 + 16 + 4 + 3] = 0x80; // negative block length
    EXPECT_EQ(workspace(bad), nullptr);

    EXPECT_EQ(core(SystemCore(2, 1, 2, {0, 2})), nullptr);       // texel names point 2 of 2
    EXPECT_EQ(core(SystemCore(2, 1, 2, {0, -2})), nullptr);      // below "none"
    EXPECT_EQ(core(SystemCore(2, 2, 2, {0, 1})), nullptr);       // texel block of the wrong size
    EXPECT_EQ(core(SystemCore(0, 1, 2, {})), nullptr);           // empty output
    EXPECT_EQ(core(SystemCore(5000, 1, 2, {})), nullptr);        // past the limit
    EXPECT_EQ(core(SystemCore(2, 1, 2, {0, 1}, {0.5f})), nullptr); // materials of the wrong size

    EXPECT_EQ(ReadWith<GISolver::ClusterAlbedoWorkspaceMaterialData>(MaterialData({0, 2}, 2),
                                                                     [](auto& s) { return GISolver::ReadClusterAlbedoWorkspaceMaterialData(s); }),
              nullptr); // material id 2 of 2
    EXPECT_EQ(ReadWith<GISolver::RadProbeSetCore>(ProbeSetCore(1u << 20), [](auto& s) { return GISolver::ReadRadProbeSetCore(s, ~0u); }),
              nullptr);
    std::vector<uint8_t> vis = Visibility({0.5f, 0.5f});
    vis.resize(vis.size() - 1);
    EXPECT_EQ(ReadWith<GISolver::VisibilityData>(vis, [](auto& s) { return GISolver::ReadVisibilityData(s); }), nullptr);

    GISolver::GeoRGBXTexture* t = GISolver::GeoRGBXTexture::Create();
    std::vector<uint8_t> rgb = RGBXTexture(3, 2);
    rgb.resize(rgb.size() - 4);
    GISolver::MemoryGeoStream s(rgb.data(), rgb.size());
    EXPECT_FALSE(t->Read(s, -1));
    EXPECT_EQ(t->GetTexels(), nullptr);
    t->Release();
}

TEST(GISolverSolver, BouncesMatchHandComputedValues)
{
    auto* c = ReadWith<GISolver::RadSystemCore>(SystemCore(2, 1, 2, {1, -1}), [](auto& s) { return GISolver::ReadRadSystemCore(s, 4); });
    auto* iw = ReadWith<GISolver::InputWorkspace>(InputWorkspace(kPair), [](auto& s) { return GISolver::ReadInputWorkspace(s, ~0u); });
    auto* v = ReadWith<GISolver::VisibilityData>(Visibility({0, 0.5f, 0.5f, 0}), [](auto& s) { return GISolver::ReadVisibilityData(s); });
    ASSERT_TRUE(c && iw && v);
    const uint8_t id[16] = {7};
    GISolver::System* system = GISolver::System::Create(*c, *iw, *v, id);
    ASSERT_NE(system, nullptr);

    // A light along -x lights point 0 (normal +x) fully and point 1 not at all; albedo 0.5.
    GISolver::SolverLight sun;
    sun.direction[0] = -1;
    sun.direction[2] = 0;
    const struct
    {
        int bounces;
        float irradiance0, irradiance1;
    } cases[] = {{0, 0, 0}, {1, 0, 0.25f}, {2, 0.0625f, 0.25f}, {3, 0.0625f, 0.265625f}};
    for (const auto& k : cases)
    {
        system->Solve({sun}, k.bounces);
        EXPECT_NEAR(system->GetPointIrradiance()[0], k.irradiance0, 1e-6f) << k.bounces;
        EXPECT_NEAR(system->GetPointIrradiance()[3], k.irradiance1, 1e-6f) << k.bounces;
    }
    float out[8];
    system->WriteOutput(out);
    EXPECT_NEAR(out[0], 0.265625f, 1e-6f); // texel 0 shows point 1
    EXPECT_EQ(out[3], 1.0f);
    EXPECT_EQ(out[7], 0.0f);               // texel 1 shows nothing

    // Probes between the points see point 0's lit face.
    const float probe[4] = {1, 0, 0, 1};
    float sh[12];
    const GISolver::System* systems[1] = {system};
    GISolver::GatherProbes(probe, 1, systems, 1, sh);
    EXPECT_GT(sh[0], 0.0f);
    EXPECT_LT(sh[1], 0.0f); // the light comes from -x

    // A visibility block of another size makes no system.
    auto* wrong = ReadWith<GISolver::VisibilityData>(Visibility({0.5f}), [](auto& s) { return GISolver::ReadVisibilityData(s); });
    EXPECT_EQ(GISolver::System::Create(*c, *iw, *wrong, id), nullptr);
    delete system;
    GISolver::Release(wrong);
    GISolver::Release(c);
    GISolver::Release(iw);
    GISolver::Release(v);
}

// Directionality: a point at the origin lit back by two senders at +x and +y (each passing it
// half of its light), of which only the +x one is lit by the sun: the direction points to +x
// with full strength; with the +y sender lit as brightly the direction is the diagonal and the
// strength |sum| / total = 1 / sqrt(2).
TEST(GISolverSolver, DirectionalityPointsTowardTheSenders)
{
    const std::vector<Point> points = {{{0, 0, 0}, {1, 1, 0}}, {{2, 0, 0}, {-1, 0, 0}}, {{0, 2, 0}, {0, -1, 0}}};
    auto* c = ReadWith<GISolver::RadSystemCore>(SystemCore(3, 1, 3, {0, 1, 2}), [](auto& s) { return GISolver::ReadRadSystemCore(s, 4); });
    auto* iw = ReadWith<GISolver::InputWorkspace>(InputWorkspace(points), [](auto& s) { return GISolver::ReadInputWorkspace(s, ~0u); });
    auto* v = ReadWith<GISolver::VisibilityData>(Visibility({0, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0}),
                                                 [](auto& s) { return GISolver::ReadVisibilityData(s); });
    ASSERT_TRUE(c && iw && v);
    const uint8_t id[16] = {8};
    GISolver::System* system = GISolver::System::Create(*c, *iw, *v, id);
    ASSERT_NE(system, nullptr);
    GISolver::SolverLight fromX, fromY;
    fromX.direction[0] = 1, fromX.direction[2] = 0; // along +x: lights the sender at +x, whose normal is -x
    fromY.direction[1] = 1, fromY.direction[2] = 0; // along +y: lights the sender at +y
    const struct
    {
        std::vector<GISolver::SolverLight> lights;
        float expected[4]; // rgb, alpha of texel 0 (point 0)
    } cases[] = {
        {{fromX}, {1.0f, 0.5f, 0.5f, 1.0f}},
        {{fromX, fromY}, {0.5f + 0.5f * 0.70710677f, 0.5f + 0.5f * 0.70710677f, 0.5f, 0.70710677f}},
        {{}, {0.5f, 0.5f, 0.5f, 0.0f}}, // no indirect light: no direction
    };
    for (const auto& k : cases)
    {
        system->Solve(k.lights, 1);
        float out[12];
        system->WriteDirectionality(out);
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_NEAR(out[ch], k.expected[ch], 1e-4f) << k.lights.size() << " lights, channel " << ch;
    }
    delete system;
    GISolver::Release(c);
    GISolver::Release(iw);
    GISolver::Release(v);
}
