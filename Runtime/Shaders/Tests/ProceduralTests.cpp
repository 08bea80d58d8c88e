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
