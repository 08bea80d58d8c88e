#include <gtest/gtest.h>

#include <lz4.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "Runtime/Shaders/Procedural/ProceduralCache.h"
#include "Runtime/Shaders/Procedural/ProceduralInputs.h"
#include "Runtime/Shaders/Tests/ShaderTestSupport.h"

using namespace Procedural;
namespace fs = std::filesystem;

namespace
{
SubstanceValue Value(float a, float b = 0, float c = 0, float d = 0, int32_t texture = 0)
{
    SubstanceValue v;
    v.scalar[0] = a, v.scalar[1] = b, v.scalar[2] = c, v.scalar[3] = d;
    v.texture = texture;
    return v;
}
} // namespace

TEST(ProceduralInputs, ValuesAreRoundedClampedAndCheckedAgainstEnumerations)
{
    const struct
    {
        const char* what;
        int type, internalType;
        uint32_t flags;
        float minimum, maximum, given, stored;
    } cases[] = {
        {"integer rounds", 1, 4, 0, 0, 0, 2.6f, 3},
        {"clamped integer", 1, 4, kInputClamp, 0, 2, 2.6f, 2},
        {"crossed bounds: the lower wins", 1, 4, kInputClamp, 5, 2, 0, 5},
        {"clamped float", 1, 0, kInputClamp, 0, 1, -0.5f, 0},
        {"plain float", 1, 0, 0, 0, 1, -0.5f, -0.5f},
        {"unknown enum item", kInputTypeEnum, 4, 0, 0, 0, 4, 3},
        {"known enum item", kInputTypeEnum, 4, 0, 0, 0, 5, 5},
    };
    for (const auto& c : cases)
    {
        SubstanceInput input;
        input.type = c.type;
        input.internalType = c.internalType;
        input.flags = c.flags;
        input.minimum = c.minimum;
        input.maximum = c.maximum;
        input.enumValues = {{3, "three"}, {5, "five"}};
        input.value.scalar[0] = 99;
        EXPECT_EQ(StoreInputValue(input, Value(c.given)), kInputStored) << c.what;
        EXPECT_EQ(input.value.scalar[0], c.stored) << c.what;
        EXPECT_TRUE(input.flags & kInputChanged) << c.what;
    }
}

TEST(ProceduralInputs, OnlyTheTypesComponentsCountAndTextureInputsAlwaysChange)
{
    SubstanceInput pair;
    pair.internalType = 1; // two floats
    pair.value = Value(1, 2, 7, 7);
    pair.flags = 0;
    EXPECT_EQ(StoreInputValue(pair, Value(1, 2, 0, 0)), kInputUnchanged);
    EXPECT_EQ(pair.flags & kInputChanged, 0u);
    EXPECT_EQ(StoreInputValue(pair, Value(1, 3, 0, 0)), kInputStored);
    EXPECT_EQ(pair.value.scalar[2], 7.0f) << "components past the type's count stay";

    SubstanceInput texture;
    texture.type = kInputTypeTexture;
    texture.internalType = 5;
    texture.value.texture = 12;
    texture.flags = 0;
    EXPECT_EQ(StoreInputValue(texture, Value(0, 0, 0, 0, 12)), kInputStored);
    EXPECT_TRUE(texture.flags & kInputChanged);

    // Types without numbers have no byte count to compare or copy: refused, untouched.
    for (int internalType : {5, 6, 7, 11, -1})
    {
        SubstanceInput odd;
        odd.internalType = internalType;
        odd.flags = 0;
        EXPECT_EQ(StoreInputValue(odd, Value(4)), kInputRefused) << internalType;
        EXPECT_EQ(odd.value.scalar[0], 0.0f);
        EXPECT_EQ(odd.flags, 0u);
    }
}

TEST(ProceduralInputs, AnimationIsDueAfterTheRateOrWhenTimeGoesBack)
{
    EXPECT_FALSE(IsAnimationDue(42, 1.0f, 1.03f));
    EXPECT_TRUE(IsAnimationDue(42, 1.0f, 1.05f));
    EXPECT_TRUE(IsAnimationDue(42, 1.0f, 0.5f));
    EXPECT_FALSE(IsAnimationDue(0, 1.0f, 9.0f));
}

namespace
{
class ProceduralCacheTest : public ShaderRegistryTest
{
protected:
    void SetUp() override
    {
        ShaderRegistryTest::SetUp();
        char pattern[] = "/tmp/zavel-proc-cache-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Root = pattern;
    }
    void TearDown() override
    {
        fs::remove_all(m_Root);
        ShaderRegistryTest::TearDown();
    }
    static GeneratedImage Image(uint16_t w, uint16_t h, uint8_t mips, uint8_t seed)
    {
        GeneratedImage image;
        image.width = w, image.height = h, image.mipCount = mips;
        int levels = mips;
        if (levels == 0)
            for (int m = std::max(w, h); m > 0; m >>= 1)
                ++levels;
        uint32_t size = 0;
        for (int l = 0, x = w, y = h; l < levels; ++l, x = std::max(x / 2, 1), y = std::max(y / 2, 1))
            size += uint32_t(x * y * 4);
        image.pixels.resize(size);
        for (size_t i = 0; i < size; ++i)
            image.pixels[i] = uint8_t(i * 7 + seed);
        return image;
    }
    // A file written by hand from the layout: magic, sizes and flags, C, U, one LZ4 block.
    static std::vector<uint8_t> HandFile(uint16_t w, uint16_t h, uint8_t mips, const std::vector<uint8_t>& data, uint32_t statedSize)
    {
        std::vector<uint8_t> block(size_t(LZ4_compressBound(int(data.size()))));
        block.resize(size_t(LZ4_compress_default(reinterpret_cast<const char*>(data.data()), reinterpret_cast<char*>(block.data()),
                                                 int(data.size()), int(block.size()))));
        std::vector<uint8_t> f = {0x01, 0x0D, 0x00, 0xF0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0, 0, mips, 0};
        for (uint32_t v : {uint32_t(block.size()), statedSize})
            for (int i = 0; i < 4; ++i)
                f.push_back(uint8_t(v >> (8 * i)));
        f.insert(f.end(), block.begin(), block.end());
        return f;
    }
    void Put(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::string m_Root;
};
} // namespace

TEST_F(ProceduralCacheTest, NamesComeFromTheHashAndTheOutputUid)
{
    uint8_t hash[16] = {};
    EXPECT_EQ(GetProceduralCacheFolderName(hash), "0000000000000000");
    for (int i = 0; i < 16; ++i)
        hash[i] = uint8_t(i + 1);
    EXPECT_EQ(GetProceduralCacheFolderName(hash), "12345678910111213141516");
    EXPECT_EQ(GetProceduralCacheFileName(4294967295u), "4294967295.cache");
}

TEST_F(ProceduralCacheTest, HandWrittenFilesReadOnlyWhenWholeAndOfTheStatedImageSize)
{
    CachedOutput output;
    output.texture = 5;
    const GeneratedImage image = Image(4, 4, 1, 3);
    const std::string path = m_Root + "/1.cache";
    Put(path, HandFile(4, 4, 1, image.pixels, uint32_t(image.pixels.size())));
    GeneratedImage read;
    ASSERT_TRUE(ReadProceduralCacheFile(path, output, true, &read));
    EXPECT_EQ(read.pixels, image.pixels);
    EXPECT_EQ(read.width, 4);

    std::vector<uint8_t> longer = HandFile(4, 4, 1, image.pixels, uint32_t(image.pixels.size()));
    longer.push_back(0);
    const std::vector<uint8_t> otherMagic = [&] {
        std::vector<uint8_t> f = HandFile(4, 4, 1, image.pixels, uint32_t(image.pixels.size()));
        f[3] = 0xF1;
        return f;
    }();
    // An image of 4x4 pixels needs 64 bytes: a file claiming another size, or holding fewer
    // bytes than it claims, would hand the upload a buffer of the wrong size.
    const std::vector<uint8_t> shortData(image.pixels.begin(), image.pixels.begin() + 32);
    const struct { const char* what; std::vector<uint8_t> bytes; } bad[] = {
        {"one byte past C + 20", longer},
        {"other magic", otherMagic},
        {"stated size not the image's", HandFile(4, 4, 1, shortData, 32)},
        {"block shorter than stated", HandFile(4, 4, 1, shortData, 64)},
        {"stated size zero", HandFile(4, 4, 1, image.pixels, 0)},
    };
    for (const auto& c : bad)
    {
        Put(path, c.bytes);
        EXPECT_FALSE(ReadProceduralCacheFile(path, output, true, &read)) << c.what;
    }
    EXPECT_FALSE(ReadProceduralCacheFile(m_Root + "/missing.cache", output, false, nullptr));
}

TEST_F(ProceduralCacheTest, OutputsAreSavedOnceReadBackAndBadFilesDropped)
{
    uint32_t flags = 0;
    CacheRequest request;
    request.root = m_Root;
    request.loadingBehaviour = 4;
    request.materialFlags = &flags;
    request.hash[0] = 7;
    request.outputs = {{10, 100, 4, 0}, {11, 101, 4, 0}};
    std::map<int32_t, GeneratedImage> generated = {{10, Image(256, 256, 0, 1)}, {11, Image(8, 8, 2, 2)}};
    EXPECT_EQ(generated[10].pixels.size(), 349524u);
    SaveOutputsToCache(request, generated, {});
    EXPECT_TRUE(flags & kMaterialCacheWritten);
    const std::string folder = m_Root + "/7000000000000000";
    EXPECT_EQ(ReadCacheFolderList(folder).size(), 2u);

    std::map<int32_t, GeneratedImage> images;
    std::set<uint32_t> cached;
    ASSERT_TRUE(LoadOutputsFromCache(request, images, cached));
    EXPECT_EQ(cached, (std::set<uint32_t>{100, 101}));
    EXPECT_EQ(images[10].pixels, generated[10].pixels);
    EXPECT_EQ(images[11].mipCount, 2);

    // A damaged file is deleted and its output generated again; the other stays cached.
    std::ofstream(folder + "/101.cache", std::ios::app) << "x";
    images.clear();
    cached.clear();
    EXPECT_FALSE(LoadOutputsFromCache(request, images, cached));
    EXPECT_EQ(cached, std::set<uint32_t>{100});
    EXPECT_FALSE(fs::exists(folder + "/101.cache"));
    EXPECT_EQ(ReadCacheFolderList(folder).size(), 1u);

    // Inputs changed at run time: neither read nor written.
    flags = kMaterialInputsChanged;
    EXPECT_FALSE(LoadOutputsFromCache(request, images, cached));
    request.loadingBehaviour = 1;
    flags = 0;
    EXPECT_FALSE(LoadOutputsFromCache(request, images, cached));
}

// ---- materials and the generation system ----------------------------------------------------

#include <thread>

#include "Runtime/Shaders/Procedural/ProceduralMaterial.h"
#include "Runtime/Shaders/Procedural/SubstanceSystem.h"

namespace
{
std::shared_ptr<SubstancePackageData> BrickPackage()
{
    auto p = std::make_shared<SubstancePackageData>();
    KitGraph g;
    g.prototypeName = "Bricks";
    g.inputs = {{"$time", 3, 0}, {"scale", 4, 0}, {"stamp", 5, 5}};
    g.outputs = {{1, 1}, {2, 2}};
    g.size = 8;
    p->graphs.push_back(g);
    return p;
}

class ProceduralSystemTest : public ShaderRegistryTest
{
protected:
    // A material of the brick graph with its two output textures.
    ProceduralMaterial& MakeMaterial(int loadingBehaviour = 1, const char* prototype = "Bricks")
    {
        auto m = std::make_unique<ProceduralMaterial>("Brick " + std::to_string(m_Materials.size()));
        m->package = m_Package;
        m->data.prototypeName = prototype;
        m->data.loadingBehaviour = loadingBehaviour;
        SubstanceInput scale;
        scale.name = "scale";
        scale.internalType = 0;
        m->data.inputs.push_back(scale);
        for (uint32_t uid : {1u, 2u})
        {
            auto t = std::make_unique<ProceduralTexture>(m->GetID());
            t->record.packageUid = uid;
            t->record.type = int32_t(uid);
            m->textures.push_back(t->GetID());
            m_Textures.push_back(std::move(t));
        }
        m_Materials.push_back(std::move(m));
        return *m_Materials.back();
    }
    ProceduralTexture& Texture(const ProceduralMaterial& m, int i) { return *ProceduralTexture::Find(m.textures[size_t(i)]); }
    void TearDown() override
    {
        m_System.reset();
        m_Materials.clear();
        m_Textures.clear();
        ShaderRegistryTest::TearDown();
    }
    std::shared_ptr<SubstancePackageData> m_Package = BrickPackage();
    std::unique_ptr<SubstanceSystem> m_System = std::make_unique<SubstanceSystem>();
    std::vector<std::unique_ptr<ProceduralMaterial>> m_Materials;
    std::vector<std::unique_ptr<ProceduralTexture>> m_Textures;
};
} // namespace

TEST_F(ProceduralSystemTest, ActivationPacksAndGeneratesDeterministicOutputs)
{
    ProceduralMaterial& m = MakeMaterial();
    m.Activate();
    EXPECT_EQ(m.pendingGenerationCount, 1);
    m_System->WaitForAll();
    EXPECT_FALSE(m_System->IsProcessing());
    EXPECT_EQ(m.pendingGenerationCount, 0);
    ASSERT_NE(m.GetEngineHandle(), nullptr);
    EXPECT_FALSE(m.data.flags & kMaterialFirstGenerationPending);
    EXPECT_EQ(m.data.substanceData->pending.load(), 0);
    const GeneratedImage first = Texture(m, 0).GetPixels();
    ASSERT_EQ(first.width, 8);
    EXPECT_EQ(first.pixels.size(), 8u * 8 * 4);
    EXPECT_NE(Texture(m, 1).GetPixels().pixels, first.pixels) << "each output has its own pattern";
    EXPECT_EQ(Texture(m, 0).record.textureState, 4);

    // A changed input regenerates; setting it back gives the first pixels again.
    SubstanceValue v;
    v.scalar[0] = 2;
    m.SetInputByName("scale", v);
    m.RequestGeneration();
    m_System->WaitForAll();
    EXPECT_NE(Texture(m, 0).GetPixels().pixels, first.pixels);
    v.scalar[0] = 0;
    m.SetInputByName("scale", v);
    m.RequestGeneration();
    m_System->WaitForAll();
    EXPECT_EQ(Texture(m, 0).GetPixels().pixels, first.pixels);
    EXPECT_EQ(m.pendingGenerationCount, 0);
    EXPECT_EQ(m.data.inputs[0].flags & (kInputDirty | kInputChanged), 0u) << "pushed inputs are clean again";
}

TEST_F(ProceduralSystemTest, FailedFrozenAndOnRequestMaterialsAreNotGenerated)
{
    ProceduralMaterial bare("Bare");
    bare.Activate();
    EXPECT_TRUE(bare.data.flags & kMaterialFailed) << "no textures";
    EXPECT_EQ(bare.pendingGenerationCount, 0);

    ProceduralMaterial& onRequest = MakeMaterial(5);
    onRequest.Activate();
    EXPECT_FALSE(m_System->IsProcessing());

    ProceduralMaterial& frozen = MakeMaterial();
    frozen.data.flags |= kMaterialFrozen;
    frozen.Activate();
    EXPECT_EQ(LogCount("ProceduralMaterial Brick 1 has been frozen with FreezeAndReleaseSourceData() and QueueSubstance() cannot be used anymore."), 1);

    ProceduralMaterial& unknown = MakeMaterial(1, "NoSuchGraph");
    unknown.Activate();
    m_System->WaitForAll();
    EXPECT_TRUE(unknown.data.flags & kMaterialFailed);
    EXPECT_EQ(LogCount("Material(Brick 2) Error Code (1)"), 1);
    EXPECT_EQ(Texture(unknown, 0).GetUploadCount(), 0);

    // Asked for explicitly, the on-request material is packed and generated.
    onRequest.RequestGeneration();
    m_System->WaitForAll();
    EXPECT_EQ(Texture(onRequest, 0).GetUploadCount(), 1);
    EXPECT_TRUE(onRequest.data.flags & kMaterialGenerationRequested);

    m_System->ReportError("Failed to apply substance input", 999999, 7);
    m_System->Integrate();
    EXPECT_EQ(LogCount("Failed to apply substance input Material(INVALID) Error Code (7)"), 1);
}

TEST_F(ProceduralSystemTest, RequestsQueuedTwiceRunOnceAndResultsUploadFortyMaterialsAFrame)
{
    std::vector<ProceduralMaterial*> all;
    for (int i = 0; i < 50; ++i)
    {
        all.push_back(&MakeMaterial());
        all.back()->Activate();
    }
    m_System->WaitForAll();
    for (ProceduralMaterial* m : all)
        ASSERT_EQ(Texture(*m, 0).GetUploadCount(), 1);

    ProceduralMaterial& twice = *all[0];
    twice.RequestGeneration();
    twice.RequestGeneration();
    EXPECT_EQ(twice.pendingGenerationCount, 1) << "the second request joins the first";

    for (ProceduralMaterial* m : all)
        if (m != &twice)
            m->RequestGeneration();
    // One frame hands the requests over; once the generation thread has done them all, every
    // result waits in the main queue.
    m_System->Integrate();
    for (int i = 0; i < 5000 && m_System->IsGenerationBusy(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<int> perFrame;
    for (int frame = 0; frame < 200 && m_System->IsProcessing(); ++frame)
    {
        int before = 0;
        for (ProceduralMaterial* m : all)
            before += Texture(*m, 0).GetUploadCount();
        m_System->Integrate();
        int after = 0;
        for (ProceduralMaterial* m : all)
            after += Texture(*m, 0).GetUploadCount();
        if (after != before)
            perFrame.push_back(after - before);
    }
    EXPECT_EQ(perFrame, (std::vector<int>{40, 10}));
    EXPECT_EQ(twice.pendingGenerationCount, 0);
    EXPECT_EQ(Texture(twice, 0).GetUploadCount(), 2);
}

TEST_F(ProceduralSystemTest, TextureInputsAreServedByTheMainThreadAndMissingOnesAreRed)
{
    std::vector<uint8_t> stamp(4 * 4 * 4, 40);
    m_System->copyTexturePixels = [&](int32_t id, GeneratedImage& image) {
        if (id != 77)
            return false;
        image.pixels = stamp;
        return true;
    };
    ProceduralMaterial& m = MakeMaterial();
    SubstanceInput image;
    image.name = "stamp";
    image.type = kInputTypeTexture;
    image.internalType = 5;
    image.value.texture = 77;
    m.data.inputs.push_back(image);
    m.Activate();
    m_System->WaitForAll();
    const std::vector<uint8_t> withStamp = Texture(m, 0).GetPixels().pixels;

    stamp.assign(stamp.size(), 90);
    m.data.inputs[1].flags |= kInputDirty;
    m.RequestGeneration();
    m_System->WaitForAll();
    const std::vector<uint8_t> otherStamp = Texture(m, 0).GetPixels().pixels;
    EXPECT_NE(otherStamp, withStamp);

    SubstanceValue missing;
    missing.texture = 78;
    m.SetInputByName("stamp", missing);
    m.RequestGeneration();
    m_System->WaitForAll();
    const std::vector<uint8_t> red = Texture(m, 0).GetPixels().pixels;
    EXPECT_NE(red, otherStamp);
    EXPECT_EQ(CapturedLog().size(), 0u) << "a texture that is gone is no error";
}

TEST_F(ProceduralSystemTest, SnapshotsKeepValuesSetWhileTheyRanAndAlphaSourcesResolve)
{
    ProceduralMaterial& m = MakeMaterial(0);
    Texture(m, 1).record.alphaSource = 1; // the second output takes alpha from the diffuse one
    m.Activate();
    EXPECT_EQ(m.data.outputs[1].packageAlphaSourceUid, 1u);

    ProceduralMaterialData snapshot;
    m.TakeSnapshot(snapshot);
    snapshot.flags |= kMaterialCacheWritten;
    snapshot.inputs[0].flags = 0;
    m.data.inputs[0].value.scalar[0] = 9; // set while the request ran
    m.IntegrateSnapshot(snapshot);
    EXPECT_EQ(m.data.inputs[0].value.scalar[0], 9.0f);
    EXPECT_EQ(m.data.inputs[0].flags, 0u);
    EXPECT_TRUE(m.data.flags & kMaterialCacheWritten);
}

TEST(ProceduralTables, BudgetsFormatsAndProcessorRecords)
{
    EXPECT_EQ(GetSubstanceMemoryBudgetBytes(0), 67108864u);
    EXPECT_EQ(GetSubstanceMemoryBudgetBytes(2), 268435456u);
    EXPECT_EQ(GetSubstanceMemoryBudgetBytes(3), 0u);
    EXPECT_EQ(GetSubstanceMemoryBudgetBytes(4), 1u);
    EXPECT_EQ(GetOutputTextureFormat(0), 33);
    EXPECT_EQ(GetOutputTextureFormat(2), 32);
    EXPECT_EQ(GetOutputTextureFormat(1), 4);

    const auto half = SubstanceSystem::BuildHardwareResources(2, 4, 1);
    EXPECT_EQ(half[4], 9);
    EXPECT_EQ(half[5], 9);
    EXPECT_EQ(half[6], 1);
    EXPECT_EQ(half[35], 1);
    EXPECT_EQ(half[72], 1);
    const auto one = SubstanceSystem::BuildHardwareResources(1, 4, 67108864u);
    EXPECT_EQ(one[4], 9);
    EXPECT_EQ(one[5], 1);
    EXPECT_EQ(one[75], 4); // 64 MiB, little-endian
    const auto all = SubstanceSystem::BuildHardwareResources(0, 4, 0);
    EXPECT_EQ(all[35], 9);
}

TEST(ProceduralTexture, StoredPixelsShowOnlyWholeLevelsAndShortStoresShowThePlaceholder)
{
    ProceduralTexture fresh;
    fresh.Activate();
    EXPECT_EQ(fresh.record.textureState, 1);
    EXPECT_EQ(fresh.GetPixels().pixels, (std::vector<uint8_t>{0xFF, 0, 0, 0xFF}));
    EXPECT_EQ(fresh.GetUploadedDescription().textureFormat, 62) << "the placeholder changes no description";

    const struct { const char* what; size_t bytes; int state; int levels; } cases[] = {
        {"whole chain of 4x4 RGBA32 (64 + 16 + 4)", 84, 3, 3},
        {"top two levels", 80, 3, 2},
        {"top level only, as a readable copy keeps", 64, 3, 1},
        {"short of the top level", 63, 1, 0},
    };
    for (const auto& c : cases)
    {
        ProceduralTexture t;
        t.bakedParameters = TextureParameters{4, 4, 3, 4};
        t.bakedData.assign(c.bytes, 7);
        t.Activate();
        EXPECT_EQ(t.record.textureState, c.state) << c.what;
        EXPECT_EQ(int(t.GetPixels().mipCount), c.levels == 0 ? 1 : c.levels) << c.what;
        if (c.levels > 0)
            EXPECT_EQ(t.GetUploadedDescription().mipLevels, c.levels) << c.what;
        EXPECT_TRUE(t.bakedData.empty()) << c.what;
    }

    // Generated pixels are not replaced by stored ones.
    ProceduralTexture generated;
    GeneratedImage image;
    image.width = image.height = 2;
    image.mipCount = 1;
    image.pixels.assign(16, 3);
    generated.UploadGeneratedOutput(image, true);
    EXPECT_EQ(generated.bakedData.size(), 16u) << "a readable material keeps the top level";
    generated.Activate();
    EXPECT_EQ(generated.record.textureState, 4);
    generated.ReleaseDeviceTexture();
    EXPECT_EQ(generated.record.textureState, 0);
}
