// The kit's material buffers: images gathered onto points through the system's texel map,
// dynamic emission colours found by material identity, and buffers refused by the wrong system.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "Platform/GISolver/GISolver.h"
#include "Platform/GISolver/Tests/GISolverFiles.h"

using namespace GISolverFiles;

namespace
{
// Deleter for blocks from GISolver::Allocate, which have to go back through GISolver::Free, not
// delete. It frees raw memory only; no call is made on the object created in the block.
struct KitFree
{
    void operator()(void* p) const { GISolver::Free(p); }
};
using KitMemory = std::unique_ptr<void, KitFree>;

// Runs `reader` over a stream on the bytes and wraps the result so that GISolver::Release ends it.
// A reader that refuses its input returns null, which gives an empty pointer for the caller to
// check. The stream ends with this call and callers pass temporary bytes, so the tests rely on the
// result not pointing back into either.
template<class T, class F> std::unique_ptr<T, void (*)(T*)> Read(const std::vector<uint8_t>& bytes, F reader)
{
    GISolver::MemoryGeoStream s(bytes.data(), bytes.size());
    return std::unique_ptr<T, void (*)(T*)>(reader(s), [](T* p) { GISolver::Release(p); });
}

// An identity with all 32 bytes equal to `tag`, so different tags give identities that cannot
// match each other.
std::array<uint8_t, 32> Identity(uint8_t tag)
{
    std::array<uint8_t, 32> id{};
    id.fill(tag);
    return id;
}

// Position, then normal, of each point. The debug-point test reads point 2 back as y = 1 with
// normal y = -1.
const std::vector<Point> kTriple = {{{0, 0, 0}, {1, 0, 0}}, {{2, 0, 0}, {-1, 0, 0}}, {{1, 1, 0}, {0, -1, 0}}};

// Three points over a 2 x 2 output: texels 0 and 1 show point 0, texel 2 point 1, texel 3
// none; point 2 shows in no texel. Point 0 is material 0, points 1 and 2 material 1.
struct Fixture
{
    // Members are destroyed in reverse order, so the memory blocks go before the materials, core
    // and workspace their contents were created from. Keep the blocks declared after those three.
    std::unique_ptr<GISolver::InputWorkspace, void (*)(GISolver::InputWorkspace*)> workspace =
        Read<GISolver::InputWorkspace>(InputWorkspace(kTriple), [](auto& s) { return GISolver::ReadInputWorkspace(s, ~0u); });
    std::unique_ptr<GISolver::RadSystemCore, void (*)(GISolver::RadSystemCore*)> core =
        Read<GISolver::RadSystemCore>(SystemCore(2, 2, 3, {0, 0, 1, -1}), [](auto& s) { return GISolver::ReadRadSystemCore(s, 4); });
    std::unique_ptr<GISolver::ClusterAlbedoWorkspaceMaterialData, void (*)(GISolver::ClusterAlbedoWorkspaceMaterialData*)> materials;
    // Backing memory for the three raw pointers below, which stay valid only as long as these
    // blocks do and are not released on their own.
    KitMemory dynamicMemory, albedoMemory, emissiveMemory;
    GISolver::DynamicMaterialWorkspace* dynamic = nullptr;
    GISolver::AlbedoBuffer* albedo = nullptr;
    GISolver::EmissiveBuffer* emissive = nullptr;

    // With `identities` false the material data is the same two materials over three points but
    // carries no identity block.
    explicit Fixture(bool identities = true)
        : materials(Read<GISolver::ClusterAlbedoWorkspaceMaterialData>(
              MaterialData({0, 1, 1}, 2, identities ? std::vector<std::array<uint8_t, 32>>{Identity(0xA0), Identity(0xB0)}
                                                     : std::vector<std::array<uint8_t, 32>>{}),
              [](auto& s) { return GISolver::ReadClusterAlbedoWorkspaceMaterialData(s); }))
    {
        // EXPECT and not ASSERT: a fatal gtest assertion returns from its function, which a
        // constructor does not allow.
        EXPECT_TRUE(workspace && core && materials);
        // Each block is sized from the same objects its Create call takes below; change the
        // arguments of one and the other has to follow.
        dynamicMemory.reset(GISolver::Allocate(GISolver::CalcDynamicMaterialWorkspaceSize(*materials, *core)));
        albedoMemory.reset(GISolver::Allocate(GISolver::CalcAlbedoBufferSize(*workspace)));
        emissiveMemory.reset(GISolver::Allocate(GISolver::CalcEmissiveBufferSize(*workspace)));
        dynamic = GISolver::CreateDynamicMaterialWorkspace(*materials, *core, dynamicMemory.get());
        albedo = GISolver::CreateAlbedoBuffer(*workspace, albedoMemory.get());
        emissive = GISolver::CreateEmissiveBuffer(*workspace, emissiveMemory.get());
        EXPECT_TRUE(dynamic && albedo && emissive);
    }
    // Albedo (starting from 0.5 everywhere) and emission as the system would take them.
    void Values(std::vector<float>& albedoOut, std::vector<float>& emissionOut) const
    {
        GISolver::SystemAlbedoData data;
        data.albedo = albedo;
        data.emissive = emissive;
        // Nine floats are three points of three channels. The 0.5 start shows which points no
        // image reached. A failing ASSERT leaves only this method, so the calling test carries on.
        ASSERT_TRUE(GISolver::ReadMaterialBuffers(data, 3, std::vector<float>(9, 0.5f), albedoOut, emissionOut));
    }
};

// Red and half-covered over point 0, blue over point 1, grey over no point.
const uint8_t kImage[16] = {255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 255, 51, 51, 51, 255};
}

TEST(GIMaterialBuffers, ImagesAreGatheredOntoThePointsTheyShow)
{
    Fixture f;
    std::vector<float> albedo, emission;
    // The image is 2 x 2 with 8 bytes per row, two texels of four bytes. Point 0 is shown by red
    // texel 0 and by green texel 1, whose alpha is 0, so it comes out pure red and not a mix.
    ASSERT_TRUE(GISolver::InitialiseAlbedoBufferFromTexture(f.dynamic, *f.materials, {kImage, 2, 2, 8}, 1, f.albedo));
    ASSERT_TRUE(GISolver::InitialiseEmissiveBufferFromTexture(f.dynamic, *f.materials, {kImage, 2, 2, 8}, 1, f.emissive, 0.5f));
    f.Values(albedo, emission);
    // Uncovered texels do not count; a point no texel covers keeps its albedo and emits nothing.
    EXPECT_EQ(albedo, (std::vector<float>{1, 0, 0, 0, 0, 1, 0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(emission, (std::vector<float>{0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0})); // clamped to the maximum

    // An image of another size is scaled onto the output: one texel (rows 8 bytes apart) covers all.
    const uint8_t one[8] = {51, 102, 153, 255, 9, 9, 9, 9};
    // Bytes are divided by 255 with no gamma curve: 51 gives 0.2 and 153 gives 0.6. The four 9s
    // are row padding and must not be read as a texel. Point 2 is still shown by no texel, so it
    // stays at 0.5.
    ASSERT_TRUE(GISolver::InitialiseAlbedoBufferFromTexture(f.dynamic, *f.materials, {one, 1, 1, 8}, 1, f.albedo));
    f.Values(albedo, emission);
    EXPECT_FLOAT_EQ(albedo[0], 0.2f);
    EXPECT_FLOAT_EQ(albedo[5], 0.6f);
    EXPECT_EQ(albedo[6], 0.5f);

    // Each case breaks one condition of a call that otherwise succeeds above; the short rows, for
    // example, are 4 bytes where two texels need 8.
    const struct
    {
        const char* what;
        GISolver::TextureImage image;
        int level;
    } refused[] = {
        {"no image", {nullptr, 2, 2, 8}, 1},
        {"rows shorter than the image", {kImage, 2, 2, 4}, 1},
        {"empty image", {kImage, 0, 2, 8}, 1},
        {"another level", {kImage, 2, 2, 8}, 0},
    };
    for (const auto& c : refused)
        EXPECT_FALSE(GISolver::InitialiseAlbedoBufferFromTexture(f.dynamic, *f.materials, c.image, c.level, f.albedo)) << c.what;
}

TEST(GIMaterialBuffers, DynamicColoursReplaceTheImageOnTheirMaterialsPoints)
{
    Fixture f;
    uint8_t any[16];
    std::memset(any, 0xFF, sizeof(any));
    uint8_t narrow[16] = {};
    KitMemory scratch(GISolver::Allocate(GISolver::CalcMaterialGuidsLookupWorkspaceSize(*f.materials)));
    // `second` is material 1, which covers points 1 and 2; `unknown` is in no material data here.
    const std::array<uint8_t, 32> second = Identity(0xB0), unknown = Identity(0xC0);
    const float colour[4] = {2, 3, 4, 1};

    // Not dynamic yet: the colour is refused.
    EXPECT_FALSE(GISolver::SetMaterialEmissiveColour(f.dynamic, *f.materials, second.data(), any, any, colour, scratch.get()));
    EXPECT_FALSE(GISolver::InitialiseMaterialEmissiveAsDynamic(f.dynamic, *f.materials, unknown.data(), any, any, scratch.get()));
    // The identity exists, so this refusal comes from `narrow` alone: the next line differs only
    // in passing `any` there and succeeds.
    EXPECT_FALSE(GISolver::InitialiseMaterialEmissiveAsDynamic(f.dynamic, *f.materials, second.data(), narrow, any, scratch.get()));
    ASSERT_TRUE(GISolver::InitialiseMaterialEmissiveAsDynamic(f.dynamic, *f.materials, second.data(), any, any, scratch.get()));
    ASSERT_TRUE(GISolver::SetMaterialEmissiveColour(f.dynamic, *f.materials, second.data(), any, any, colour, scratch.get()));
    // Point 0 takes the image's red, while points 1 and 2 take the colour 2, 3, 4. Point 2 gets it
    // although no texel shows it, because dynamic colours go by material and not through the texel
    // map.
    ASSERT_TRUE(GISolver::InitialiseEmissiveBufferFromTexture(f.dynamic, *f.materials, {kImage, 2, 2, 8}, 1, f.emissive, 97.0f));
    std::vector<float> albedo, emission;
    f.Values(albedo, emission);
    EXPECT_EQ(emission, (std::vector<float>{1, 0, 0, 2, 3, 4, 2, 3, 4}));

    // A new colour reaches the buffer through an update without a new image; a colour past
    // the range is clamped.
    const float bright[4] = {200, 0, 1, 1};
    ASSERT_TRUE(GISolver::SetMaterialEmissiveColour(f.dynamic, *f.materials, second.data(), any, any, bright, scratch.get()));
    // Setting a colour changes only the workspace, since that call is not given the emissive
    // buffer; this step carries it over. Red 200 arrives as 97, and point 0 keeps what the image
    // gave it.
    ASSERT_TRUE(GISolver::UpdateEmissiveBuffer(f.dynamic, *f.materials, f.emissive));
    f.Values(albedo, emission);
    EXPECT_EQ(emission, (std::vector<float>{1, 0, 0, 97, 0, 1, 97, 0, 1}));

    // Material data that names no materials finds none.
    Fixture plain(false);
    EXPECT_EQ(plain.materials->MaterialGuids(), nullptr);
    // The same identity was found in the fixture above, so the missing identity block is what
    // makes this fail.
    EXPECT_FALSE(GISolver::InitialiseMaterialEmissiveAsDynamic(plain.dynamic, *plain.materials, second.data(), any, any, scratch.get()));
}

TEST(GIMaterialBuffers, BuffersOfAnotherSystemAreRefused)
{
    Fixture f;
    const std::vector<uint8_t> pair = InputWorkspace({kTriple[0], kTriple[1]});
    auto other = Read<GISolver::InputWorkspace>(pair, [](auto& s) { return GISolver::ReadInputWorkspace(s, ~0u); });
    ASSERT_TRUE(other);
    KitMemory memory(GISolver::Allocate(GISolver::CalcAlbedoBufferSize(*other)));
    // A buffer for two points, used below with materials and a core that have three.
    GISolver::AlbedoBuffer* small = GISolver::CreateAlbedoBuffer(*other, memory.get());
    EXPECT_FALSE(GISolver::UpdateAlbedoBuffer(f.dynamic, *f.materials, small));
    EXPECT_FALSE(GISolver::InitialiseAlbedoBufferFromTexture(f.dynamic, *f.materials, {kImage, 2, 2, 8}, 1, small));
    GISolver::SystemAlbedoData data;
    data.albedo = small;
    // The emissive buffer is the right one, so the refusal can only come from the albedo buffer.
    data.emissive = f.emissive;
    std::vector<float> albedo, emission;
    EXPECT_FALSE(GISolver::ReadMaterialBuffers(data, 3, std::vector<float>(9, 0.5f), albedo, emission));
    // An emissive buffer is not an albedo buffer.
    data.albedo = reinterpret_cast<const GISolver::AlbedoBuffer*>(f.emissive);
    EXPECT_FALSE(GISolver::ReadMaterialBuffers(data, 3, std::vector<float>(9, 0.5f), albedo, emission));
    EXPECT_EQ(GISolver::CreateAlbedoBuffer(*other, nullptr), nullptr);
    // A workspace needs the core of the same points.
    auto mismatched = Read<GISolver::RadSystemCore>(SystemCore(2, 1, 2, {0, 1}), [](auto& s) { return GISolver::ReadRadSystemCore(s, 4); });
    KitMemory workspaceMemory(GISolver::Allocate(GISolver::CalcDynamicMaterialWorkspaceSize(*f.materials, *mismatched)));
    // The memory is real and sized for this pair, so null here means the two-point core was
    // refused against three-point materials.
    EXPECT_EQ(GISolver::CreateDynamicMaterialWorkspace(*f.materials, *mismatched, workspaceMemory.get()), nullptr);

    // Material data whose identity block does not hold one identity per material is refused.
    std::vector<uint8_t> bad = MaterialData({0, 1, 1}, 2, {Identity(1)});
    GISolver::MemoryGeoStream s(bad.data(), bad.size());
    EXPECT_EQ(GISolver::ReadClusterAlbedoWorkspaceMaterialData(s), nullptr);
}

TEST(GIMaterialBuffers, InputWorkspaceDebugPoints)
{
    Fixture f;
    EXPECT_EQ(GISolver::GetNumberOfPointsInInputWorkspace(*f.workspace), 3u);
    float position[3], normal[3], colour[3];
    ASSERT_TRUE(GISolver::GetInputWorkspaceDebugPoint(*f.workspace, 2, position, normal));
    EXPECT_EQ(position[1], 1.0f);
    EXPECT_EQ(normal[1], -1.0f);
    // Valid indices are 0 to 2; the first index past the end is refused, not clamped.
    EXPECT_FALSE(GISolver::GetInputWorkspaceDebugPoint(*f.workspace, 3, position, normal));
    // Three floats per point, so point 2 starts at index 6. The other points are black, and
    // reading a wrong point would give 0 instead of 0.75.
    const float lighting[9] = {0, 0, 0, 0, 0, 0, 0.25f, 0.5f, 0.75f};
    ASSERT_TRUE(GISolver::GetInputWorkspaceLitDebugPoint(*f.workspace, lighting, 2, colour));
    EXPECT_EQ(colour[2], 0.75f);
    EXPECT_FALSE(GISolver::GetInputWorkspaceLitDebugPoint(*f.workspace, lighting, 3, colour));
    // Point 0 is valid, so it is the null lighting that is refused.
    EXPECT_FALSE(GISolver::GetInputWorkspaceLitDebugPoint(*f.workspace, nullptr, 0, colour));
}
