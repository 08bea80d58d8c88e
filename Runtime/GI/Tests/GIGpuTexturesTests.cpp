// Solver outputs written straight into an atlas: where each output's memory lies, which atlas
// texture a changed kind marks for upload, and the references the outputs hold on the atlas.
#include "Runtime/GI/Realtime/GIGpuTextures.h"

#include <gtest/gtest.h>

#include <memory>

#include "Platform/GISolver/GISolver.h"
#include "Platform/GISolver/Tests/GISolverFiles.h"

using namespace GISolverFiles;

namespace
{
// Hands every system the rectangle at (1, 2) of one 4 x 4 atlas, or no place at all.
class OneAtlas final : public IGIAtlasRegions
{
public:
    explicit OneAtlas(bool placed) : m_Placed(placed)
    {
        m_Record.size = 4;
        // Each texel starts at -7, so one that still reads -7 after a write was never touched. A
        // texture holds 4 x 4 texels of 4 floats, 64 in all.
        for (std::vector<float>& pixels : m_Record.pixels)
            pixels.assign(4 * 4 * 4, -7.0f);
    }
    // Placed, this is the byte length of a whole atlas row, 4 texels x 16 bytes = 64, not the
    // width of one system's output. The 0 goes with the null region below.
    int32_t GetAtlasRowBytes(const Hash128&) override { return m_Placed ? m_Record.GetRowBytes() : 0; }
    // A successful call takes one reference on the record for the caller, who has to give it back.
    // Without a place the record is null and the count stays as it was.
    void* GetAtlasTextureRegion(const Hash128&, int kind, GIAtlasRecord*& record) override
    {
        record = nullptr;
        if (!m_Placed)
            return nullptr;
        record = &m_Record;
        m_Record.references.fetch_add(1);
        // Row 2, column 1 of a texture 4 texels wide is texel 2 * 4 + 1 = 9, so the region starts
        // at float 36.
        return &m_Record.pixels[GIAtlasRecord::TextureOfKind(kind)][(2 * 4 + 1) * 4];
    }
    float Texel(int texture, int x, int y, int channel) const { return m_Record.pixels[texture][size_t((y * 4 + x) * 4 + channel)]; }
    // Run just before WriteOutputs, so that a mark found afterwards can only come from that call.
    void ClearDirty()
    {
        for (auto& d : m_Record.dirty)
            d = 0;
    }
    bool m_Placed;
    GIAtlasRecord m_Record;
};

// The two points facing each other, lit from +x; texel 0 shows point 1, texel 1 point 0.
struct PairSystem
{
    // The byte vectors are filled by their member initialisers before this body runs, so the
    // streams can read them here. If a read or the creation fails, system stays null, which is why
    // the tests assert it before use.
    PairSystem()
    {
        GISolver::MemoryGeoStream core(coreBytes.data(), coreBytes.size()), points(pointBytes.data(), pointBytes.size()),
            visibility(visibilityBytes.data(), visibilityBytes.size());
        GISolver::RadSystemCore* c = GISolver::ReadRadSystemCore(core, 4);
        GISolver::InputWorkspace* w = GISolver::ReadInputWorkspace(points, ~0u);
        GISolver::VisibilityData* v = GISolver::ReadVisibilityData(visibility);
        const uint8_t id[16] = {3};
        if (c && w && v)
            system.reset(GISolver::System::Create(*c, *w, *v, id));
        GISolver::Release(c);
        GISolver::Release(w);
        GISolver::Release(v);
        GISolver::SolverLight sun;
        // The light travels along -x, so it strikes the front of point 0, which faces +x, and
        // comes from behind point 1. direction[1] keeps its default.
        sun.direction[0] = -1, sun.direction[2] = 0;
        // Solved once here, so the tests can go straight to WriteOutputs. With one bounce light
        // would reach point 1 but not return to point 0; the second brings it back.
        if (system)
            system->Solve({sun}, 2);
    }
    // Declared before pointBytes because members initialise in declaration order and
    // InputWorkspace(pair) reads it.
    const std::vector<Point> pair = {{{0, 0, 0}, {1, 0, 0}}, {{2, 0, 0}, {-1, 0, 0}}};
    std::vector<uint8_t> coreBytes = SystemCore(2, 1, 2, {1, 0});
    std::vector<uint8_t> pointBytes = InputWorkspace(pair);
    // A 2 x 2 table: the zeros on the diagonal keep a point from seeing itself, and the two points
    // see each other with 0.5.
    std::vector<uint8_t> visibilityBytes = Visibility({0, 0.5f, 0.5f, 0});
    std::unique_ptr<GISolver::System> system;
};
} // namespace

TEST(GIGpuTextures, OutputsLandInTheirAtlasRectangle)
{
    PairSystem pair;
    ASSERT_TRUE(pair.system);
    OneAtlas atlas(true);
    ZavelGPUTextureAllocator allocator;
    {
        // The system lives in an inner scope and the atlas outside it, so the reference count can
        // still be read once the system's destructor has run.
        AtlasedSystem system(*pair.system, Hash128(1, 0, 0, 0), atlas);
        ASSERT_TRUE(system.CreateOutputTextures(&allocator));
        EXPECT_EQ(system.GetAtlasRecord(), &atlas.m_Record);
        EXPECT_EQ(atlas.m_Record.references.load(), 2); // one per output kind

        GISolver::IGpuTextureUpdater* irradiance = system.GetOutputTexture(GISolver::kOutputIrradiance)->GetUpdater();
        // The pitch steps a full atlas row of 64 bytes, although the output is just two texels
        // wide; a pitch of 32 would put a second row in the wrong place.
        EXPECT_EQ(irradiance->GetRowPitch(), 4 * 16);
        EXPECT_EQ(irradiance->GetSlicePitch(), 0);
        EXPECT_EQ(irradiance->GetData(0), &atlas.m_Record.pixels[0][(2 * 4 + 1) * 4]);
        // The slice index does not move the address: slice 3 starts where slice 0 does, in line
        // with the slice pitch of 0.
        EXPECT_EQ(irradiance->GetData(3), irradiance->GetData(0));
        EXPECT_TRUE(irradiance->IsFormat(GISolver::kOutputFormatRGBA32F));
        EXPECT_FALSE(irradiance->IsFormat(5));
        EXPECT_EQ(system.GetOutputTexture(GISolver::kOutputDirectionality)->GetUpdater()->GetData(0),
                  &atlas.m_Record.pixels[1][(2 * 4 + 1) * 4]);

        atlas.ClearDirty();
        system.WriteOutputs();
        // Two bounces: point 1 gathers 0.25, point 0 gets 0.0625 back; nothing outside the
        // rectangle is touched.
        EXPECT_NEAR(atlas.Texel(0, 1, 2, 0), 0.25f, 1e-5f);
        // The output is two texels wide and one high, so its texel 1 lands at atlas (2, 2). Each
        // crossing keeps a quarter of the light: 0.25, then 0.25 x 0.25 = 0.0625.
        EXPECT_NEAR(atlas.Texel(0, 2, 2, 0), 0.0625f, 1e-5f);
        EXPECT_EQ(atlas.Texel(0, 1, 2, 3), 1.0f);
        // The neighbours left, right, above and below the two written texels must keep their start
        // value.
        EXPECT_EQ(atlas.Texel(0, 0, 2, 0), -7.0f);
        EXPECT_EQ(atlas.Texel(0, 3, 2, 0), -7.0f);
        EXPECT_EQ(atlas.Texel(0, 1, 1, 0), -7.0f);
        EXPECT_EQ(atlas.Texel(0, 1, 3, 0), -7.0f);
        // For the directions the test checks that something was written, not which value.
        EXPECT_NE(atlas.Texel(1, 1, 2, 0), -7.0f);
        EXPECT_EQ(atlas.Texel(1, 3, 2, 0), -7.0f);
        EXPECT_EQ(atlas.m_Record.dirty[0].load(), 1);
        EXPECT_EQ(atlas.m_Record.dirty[1].load(), 1);
    }
    // Destroying the system gave back both references, one for each output kind.
    EXPECT_EQ(atlas.m_Record.references.load(), 0);

    // Each kind marks only the atlas texture that receives it; a system without directions
    // has only the irradiance output.
    const struct
    {
        const char* what;
        bool irradiance, directionality;
        uint8_t dirty0, dirty1;
    } cases[] = {
        {"irradiance only", true, false, 1, 0},
        {"directionality only", false, true, 0, 1},
    };
    for (const auto& c : cases)
    {
        // A new system in each round: the previous one has dropped its reference by then, so the
        // count starts from 0 and the 1 expected below belongs to this round.
        AtlasedSystem system(*pair.system, Hash128(1, 0, 0, 0), atlas);
        if (c.irradiance)
        {
            // The false leaves out the directionality output, so its texture pointer stays null
            // and its atlas texture unmarked.
            ASSERT_TRUE(system.CreateOutputTextures(&allocator, false)) << c.what;
        }
        if (c.directionality)
            system.CreateOutputTexture(&allocator, GISolver::kOutputDirectionality, GISolver::kOutputFormatRGBA32F);
        EXPECT_EQ(system.GetOutputTexture(GISolver::kOutputDirectionality) != nullptr, c.directionality) << c.what;
        EXPECT_EQ(atlas.m_Record.references.load(), 1) << c.what;
        atlas.ClearDirty();
        system.WriteOutputs();
        EXPECT_EQ(atlas.m_Record.dirty[0].load(), c.dirty0) << c.what;
        EXPECT_EQ(atlas.m_Record.dirty[1].load(), c.dirty1) << c.what;
        // Asking again for a kind keeps one reference for it.
        system.CreateOutputTexture(&allocator, c.irradiance ? 0 : 1, GISolver::kOutputFormatRGBA32F);
        EXPECT_EQ(atlas.m_Record.references.load(), 1) << c.what;
    }
    EXPECT_EQ(atlas.m_Record.references.load(), 0);
}

TEST(GIGpuTextures, SystemWithoutAPlaceWritesNothing)
{
    PairSystem pair;
    ASSERT_TRUE(pair.system);
    OneAtlas atlas(false);
    ZavelGPUTextureAllocator allocator;
    {
        AtlasedSystem system(*pair.system, Hash128(1, 0, 0, 0), atlas);
        // Creation succeeds even without a place. The outputs exist but have a null address and a
        // pitch of 0, and WriteOutputs has to pass over them.
        ASSERT_TRUE(system.CreateOutputTextures(&allocator));
        EXPECT_EQ(system.GetAtlasRecord(), nullptr);
        EXPECT_EQ(system.GetOutputTexture(0)->GetUpdater()->GetData(0), nullptr);
        EXPECT_EQ(system.GetOutputTexture(0)->GetUpdater()->GetRowPitch(), 0);
        atlas.ClearDirty();
        system.WriteOutputs();
        EXPECT_EQ(atlas.m_Record.dirty[0].load(), 0);
        EXPECT_EQ(atlas.Texel(0, 1, 2, 0), -7.0f);
    }
    EXPECT_EQ(atlas.m_Record.references.load(), 0);

    // The engine's allocator makes no textures, so the kit's own output request fails.
    GISolver::CpuSystem plain(*pair.system);
    // Unlike AtlasedSystem, which gets its memory from the atlas, a plain CpuSystem depends on the
    // allocator for its textures.
    EXPECT_FALSE(plain.CreateOutputTextures(&allocator));
    EXPECT_EQ(allocator.CreateCube(16, GISolver::kOutputFormatRGBA32F), nullptr);
    plain.WriteOutputs(); // nothing to write into
}
