/*
 * Exercises the procedural material code from single input values up to whole generations. Small
 * tests call one function with a table of cases, while two fixtures build a scratch disk cache or
 * a package with materials, textures and a generation system. A system test activates or requests
 * on the main thread, then drives the system with WaitForAll or repeated Integrate calls, and
 * after that reads pixels, upload counts, flags and the captured log. Global state such as the
 * graphics device, library folder and file system is put back before the objects it refers to go
 * away.
 */
#include <gtest/gtest.h>

#include <lz4.h>

#include <atomic>
#include <cfloat>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <fstream>

#include <sys/xattr.h>

#include "Runtime/Files/FileSystem.h"
#include "Runtime/Files/LocalFileSystem.h"
#include "Runtime/Loading/CacheFiles.h"
#include "Runtime/Loading/CachingManager.h"
#include "Runtime/Shaders/Procedural/ProceduralCache.h"
#include "Runtime/Shaders/Procedural/ProceduralInputs.h"
#include "Runtime/Shaders/Procedural/SubstanceSystem.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/Tests/ShaderTestSupport.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

using namespace Procedural;
namespace fs = std::filesystem;

namespace
{
// Unnamed components stay zero, so a call such as Value(4) also carries texture ID 0 and compares
// equal to a fresh value in everything but the first scalar.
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
    // Rounding comes out as 2.6 to 3, and bounds of 0 to 2 turn the same input into 2. For an
    // enumeration with items 3 and 5, the value 4 matches neither and the first item is stored.
    // INT_MAX has no exact float, so the expected value of the out-of-range case is the float
    // 2147483648.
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
        // The default bounds are the largest finite floats: a clamped integer keeps its value.
        {"clamped integer, default bounds", 1, 4, kInputClamp, -FLT_MAX, FLT_MAX, 7.2f, 7},
        {"integer past the int range", 1, 4, 0, 0, 0, 1e20f, float(INT_MAX)},
        {"integer from NaN", 1, 4, 0, 0, 0, std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases)
    {
        SubstanceInput input;
        input.type = c.type;
        input.internalType = c.internalType;
        input.flags = c.flags;
        input.minimum = c.minimum;
        input.maximum = c.maximum;
        // The items are present in every case, yet plain integers ignore them: the clamped case
        // stores 2, which is no item. The list matters when the type is kInputTypeEnum.
        input.enumValues = {{3, "three"}, {5, "five"}};
        // 99 differs from every expected result. A start value equal to the result could make the
        // call report kInputUnchanged and leave the changed flag unset.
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
    // The two sevens sit behind the two floats the type uses. They must neither be compared nor
    // overwritten, which the next two calls check one after the other.
    pair.value = Value(1, 2, 7, 7);
    pair.flags = 0;
    // The third and fourth components differ here (7 against 0), but the comparison stops after
    // two floats, so the call sees 1, 2 against 1, 2.
    EXPECT_EQ(StoreInputValue(pair, Value(1, 2, 0, 0)), kInputUnchanged);
    EXPECT_EQ(pair.flags & kInputChanged, 0u);
    EXPECT_EQ(StoreInputValue(pair, Value(1, 3, 0, 0)), kInputStored);
    EXPECT_EQ(pair.value.scalar[2], 7.0f) << "components past the type's count stay";

    SubstanceInput texture;
    texture.type = kInputTypeTexture;
    texture.internalType = 5;
    texture.value.texture = 12;
    texture.flags = 0;
    // The given ID 12 equals the one held and still counts as a change. An ID says nothing about
    // the pixels behind it, which may differ while the ID stays the same.
    EXPECT_EQ(StoreInputValue(texture, Value(0, 0, 0, 0, 12)), kInputStored);
    EXPECT_TRUE(texture.flags & kInputChanged);

    // Types without numbers have no byte count to compare or copy: refused, untouched.
    for (int internalType : {5, 6, 7, 11, -1})
    {
        SubstanceInput odd;
        odd.internalType = internalType;
        // Cleared by hand so that any flag a refused call might set shows up in the check below.
        odd.flags = 0;
        EXPECT_EQ(StoreInputValue(odd, Value(4)), kInputRefused) << internalType;
        EXPECT_EQ(odd.value.scalar[0], 0.0f);
        EXPECT_EQ(odd.flags, 0u);
    }
}

TEST(ProceduralInputs, AnimationIsDueAfterTheRateOrWhenTimeGoesBack)
{
    // The results fit a rate in milliseconds against times in seconds: after 0.03 s the 42 have
    // not passed, after 0.05 s they have.
    EXPECT_FALSE(IsAnimationDue(42, 1.0f, 1.03f));
    EXPECT_TRUE(IsAnimationDue(42, 1.0f, 1.05f));
    EXPECT_TRUE(IsAnimationDue(42, 1.0f, 0.5f));
    // A rate of 0 turns animation off; even eight seconds later nothing is due.
    EXPECT_FALSE(IsAnimationDue(0, 1.0f, 9.0f));
}

namespace
{
// Gives each test an empty cache named "Procedural" below its own scratch folder, plus builders
// for images, cache files and requests. The log and registry set-up comes from the base class.
class ProceduralCacheTest : public ShaderRegistryTest
{
protected:
    void SetUp() override
    {
        ShaderRegistryTest::SetUp();
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/zavel-proc-cache-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Root = pattern;
        // Files are flagged through the engine's file layer; the folders live in a cache of the
        // caching system below the scratch folder.
        m_OwnsFileSystem = GetFileSystem() == nullptr;
        // Whether a file system existed has to be noted before this call, since afterwards
        // GetFileSystem() can no longer tell. TearDown destroys the file system only if there was
        // none at the start.
        CreateFileSystem();
        // Must come before Init, because the cache places its folder below the library folder in
        // force at that moment. In the other order the test would write outside its scratch
        // folder.
        SetLibraryFolderForTests(m_Root);
        ASSERT_TRUE(m_Cache.Init("Procedural", false));
    }
    void TearDown() override
    {
        // The redirection ends first, then the engine's file layer goes. Removing the scratch
        // folder goes through std::filesystem and therefore still works without that layer.
        SetLibraryFolderForTests("");
        if (m_OwnsFileSystem)
            DestroyFileSystem();
        fs::remove_all(m_Root);
        ShaderRegistryTest::TearDown();
    }
    // Builds an RGBA image of four bytes per pixel with its mip levels stored one after the other.
    // A mip count of 0 stands for the full chain, whose length is counted by halving the larger
    // side down to 1: 256 gives nine levels.
    static GeneratedImage Image(uint16_t w, uint16_t h, uint8_t mips, uint8_t seed)
    {
        GeneratedImage image;
        image.width = w, image.height = h, image.mipCount = mips;
        int levels = mips;
        if (levels == 0)
            for (int m = std::max(w, h); m > 0; m >>= 1)
                ++levels;
        // Each side is halved but held at 1, so the narrow side of an oblong image does not reach
        // 0 and wipe out the smaller levels. For 8x8 with two levels the sum is 256 + 64 = 320
        // bytes.
        uint32_t size = 0;
        for (int l = 0, x = w, y = h; l < levels; ++l, x = std::max(x / 2, 1), y = std::max(y / 2, 1))
            size += uint32_t(x * y * 4);
        image.pixels.resize(size);
        // The pattern wraps at 256 and is shifted by the seed, so images of different seeds differ
        // at every byte and a mix-up of two outputs is noticed.
        for (size_t i = 0; i < size; ++i)
            image.pixels[i] = uint8_t(i * 7 + seed);
        return image;
    }
    // A file written by hand from the layout: magic, sizes and flags, C, U, one LZ4 block.
    static std::vector<uint8_t> HandFile(uint16_t w, uint16_t h, uint8_t mips, const std::vector<uint8_t>& data, uint32_t statedSize)
    {
        // LZ4_compressBound gives the worst-case size, so compression cannot fail for lack of
        // room. The compressor returns the real length, and shrinking the buffer to it keeps the
        // bytes and makes block.size() the C written below.
        std::vector<uint8_t> block(size_t(LZ4_compressBound(int(data.size()))));
        block.resize(size_t(LZ4_compress_default(reinterpret_cast<const char*>(data.data()), reinterpret_cast<char*>(block.data()),
                                                 int(data.size()), int(block.size()))));
        // These 12 bytes and the two 32-bit sizes after them make a header of 20, so a whole file
        // is C + 20 bytes long. Width and height are split into low and high byte by hand, which
        // keeps the layout independent of the host.
        std::vector<uint8_t> f = {0x01, 0x0D, 0x00, 0xF0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0, 0, mips, 0};
        for (uint32_t v : {uint32_t(block.size()), statedSize})
            for (int i = 0; i < 4; ++i)
                f.push_back(uint8_t(v >> (8 * i)));
        f.insert(f.end(), block.begin(), block.end());
        return f;
    }
    // Opening the stream truncates an existing file, which lets a test overwrite the same path
    // again and again. The temporary stream closes at the end of the statement, so the bytes are
    // on disk before the next read.
    void Put(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // A request of loading behaviour 4 for two outputs: 256x256 (full chain) and 8x8 (two levels).
    CacheRequest Request(uint32_t& flags)
    {
        CacheRequest request;
        request.cache = &m_Cache;
        request.loadingBehaviour = 4;
        // The request holds a pointer to the caller's flag word and results such as
        // kMaterialCacheWritten appear there, so that variable has to outlive the request.
        request.materialFlags = &flags;
        request.hash[0] = 7;
        // The first number of each output is its key in the image maps (10 and 11), the second its
        // uid, which names the file: 100.cache and 101.cache.
        request.outputs = {{10, 100, 4, 0}, {11, 101, 4, 0}};
        return request;
    }
    // The folder name is the request's hash written byte by byte in decimal, a 7 followed by
    // fifteen zeros. It changes with the hash set in Request.
    std::string Folder() const { return m_Cache.GetFolder() + "/7000000000000000"; }
    // Returns -1 when the cache knows no such folder, which keeps an absent entry apart from one
    // whose time is 0.
    int64_t EntryTime(const std::string& folder) const
    {
        for (const CacheEntry& e : m_Cache.GetEntries())
            if (e.path == folder)
                return e.time;
        return -1;
    }
    std::string m_Root;
    // True when no file system existed before SetUp, so that a shared one survives the test.
    bool m_OwnsFileSystem = false;
    Cache m_Cache;
};
} // namespace

TEST_F(ProceduralCacheTest, NamesComeFromTheHashAndTheOutputUid)
{
    uint8_t hash[16] = {};
    EXPECT_EQ(GetProceduralCacheFolderName(hash), "0000000000000000");
    for (int i = 0; i < 16; ++i)
        hash[i] = uint8_t(i + 1);
    // The bytes are written in decimal without padding: 1 to 9 give nine characters and 10 to 16
    // give fourteen, 23 in all.
    EXPECT_EQ(GetProceduralCacheFolderName(hash), "12345678910111213141516");
    // The largest 32-bit value shows that the uid is printed as unsigned; read as signed it would
    // come out as -1.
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

    // The length must match exactly, not just suffice: a single extra byte behind a good block
    // already spoils the file.
    std::vector<uint8_t> longer = HandFile(4, 4, 1, image.pixels, uint32_t(image.pixels.size()));
    longer.push_back(0);
    const std::vector<uint8_t> otherMagic = [&] {
        std::vector<uint8_t> f = HandFile(4, 4, 1, image.pixels, uint32_t(image.pixels.size()));
        // Changes the last of the four magic bytes and nothing else, so a comparison of just the
        // first three would let this file through.
        f[3] = 0xF1;
        return f;
    }();
    // An image of 4x4 pixels needs 64 bytes: a file claiming another size, or holding fewer
    // bytes than it claims, would hand the upload a buffer of the wrong size.
    const std::vector<uint8_t> shortData(image.pixels.begin(), image.pixels.begin() + 32);
    // Each of the first four rows breaks one rule and keeps the others, so the failing check can
    // be told from the label. In the third, block and stated size agree on 32 and only the image's
    // 64 disagrees; in the fourth, 64 is stated but the block unpacks to 32.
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
    CacheRequest request = Request(flags);
    std::map<int32_t, GeneratedImage> generated = {{10, Image(256, 256, 0, 1)}, {11, Image(8, 8, 2, 2)}};
    // Nine levels from 256x256 down to 1x1 hold 87381 pixels, at four bytes each 349524.
    EXPECT_EQ(generated[10].pixels.size(), 349524u);
    SaveOutputsToCache(request, generated, {});
    EXPECT_TRUE(flags & kMaterialCacheWritten);
    const std::string folder = Folder();
    EXPECT_EQ(ReadCacheFolderList(folder).size(), 2u);

    std::map<int32_t, GeneratedImage> images;
    std::set<uint32_t> cached;
    ASSERT_TRUE(LoadOutputsFromCache(request, images, cached));
    EXPECT_EQ(cached, (std::set<uint32_t>{100, 101}));
    EXPECT_EQ(images[10].pixels, generated[10].pixels);
    EXPECT_EQ(images[11].mipCount, 2);

    // A damaged file is deleted and its output generated again; the other stays cached.
    std::ofstream(folder + "/101.cache", std::ios::app) << "x";
    // Emptied so that results left from the first load cannot satisfy the checks on the second.
    images.clear();
    cached.clear();
    // False means that at least one output still has to be generated, not that nothing was read.
    // Output 100 was served all the same, and a caller must look at the cached set to see which
    // outputs it can skip.
    EXPECT_FALSE(LoadOutputsFromCache(request, images, cached));
    EXPECT_EQ(cached, std::set<uint32_t>{100});
    EXPECT_FALSE(fs::exists(folder + "/101.cache"));
    // Deleting the damaged file also takes it off the folder's list, so list and folder agree when
    // the output is saved again.
    EXPECT_EQ(ReadCacheFolderList(folder).size(), 1u);

    // Inputs changed at run time: neither read nor written.
    flags = kMaterialInputsChanged;
    EXPECT_FALSE(LoadOutputsFromCache(request, images, cached));
    request.loadingBehaviour = 1;
    flags = 0;
    EXPECT_FALSE(LoadOutputsFromCache(request, images, cached));
}

// The folder list is read from disk: it may only name cache files of its own folder, and the
// folders themselves are named by digits in the folder of the caching system's cache.
TEST_F(ProceduralCacheTest, FoldersStayInTheCacheAndTheListNamesOnlyTheirOwnFiles)
{
    const uint8_t hash[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const std::string folder = GetProceduralCacheFolder(&m_Cache, hash);
    EXPECT_EQ(folder, GetCachingRoot() + "/Procedural/12345678910111213141516");
    // The slash is part of the compared prefix. Without it a sibling folder whose name merely
    // begins with the scratch folder's name would pass.
    EXPECT_EQ(folder.compare(0, m_Root.size() + 1, m_Root + "/"), 0);
    // Asking for the folder's path also creates the folder, so the caller can write into it at
    // once.
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(GetProceduralCacheFolder(nullptr, hash), "");

    // Of these seven lines two survive, in the order listed. The leading number is no file name,
    // three paths lead outside the folder or climb through "..", and the second mention of 7.cache
    // is a duplicate.
    std::ofstream(folder + "/__info") << "12345\n"
                                      << folder << "/7.cache\n"
                                      << folder << "/../../etc/passwd\n"
                                      << folder << "/../7.cache\n"
                                      << "/tmp/7.cache\n"
                                      << folder << "/7.cache\n"
                                      << folder << "/42.cache\n";
    EXPECT_EQ(ReadCacheFolderList(folder), (std::vector<std::string>{folder + "/7.cache", folder + "/42.cache"}));
}

// Each file asks the cache for room first: the cache evicts folders nobody uses to make it, and
// a file it has no room for is not kept (nor listed, so the folder goes with its last file).
TEST_F(ProceduralCacheTest, FilesAreWrittenOnlyWhenTheCacheHasRoom)
{
    const std::string old = m_Cache.GetFolder() + "/old";
    ASSERT_TRUE(fs::create_directories(old));
    // The file exists so that eviction has something to delete on disk; the 1000 bytes the cache
    // counts come from the AddEntry call below.
    std::ofstream(old + "/__data") << std::string(1000, 'x');
    m_Cache.AddEntry(old, 1000);
    uint32_t flags = 0;
    CacheRequest request = Request(flags);
    // With a single output the outcome depends on one file, and no second file can fit or fail
    // differently.
    request.outputs.resize(1);
    const std::map<int32_t, GeneratedImage> generated = {{10, Image(8, 8, 2, 2)}}; // 320 bytes

    // With "old" counted at 1000 only 10 bytes are free, less than the 20-byte header alone. Once
    // it is evicted, the 320 bytes of pixels fit even in LZ4's worst case, about 357 bytes with
    // the header.
    m_Cache.SetMaximumBytes(1010); // room only once "old" is gone
    SaveOutputsToCache(request, generated, {});
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(Folder() + "/100.cache"));
    EXPECT_TRUE(flags & kMaterialCacheWritten);

    // Folder and flag are reset so that the checks below cannot be met by what the successful save
    // left behind.
    fs::remove_all(Folder());
    flags = 0;
    // The limit equals the size of the header, so any compressed block goes over it whatever is
    // evicted.
    m_Cache.SetMaximumBytes(20); // never room for a header and a block
    SaveOutputsToCache(request, generated, {});
    EXPECT_FALSE(fs::exists(Folder()));
    EXPECT_FALSE(flags & kMaterialCacheWritten);
}

// Reading a folder tells the cache it was used now, so eviction takes it last; the files written
// are kept out of device backups.
TEST_F(ProceduralCacheTest, ReadFoldersAreUsedNowAndFilesStayOutOfBackups)
{
    uint32_t flags = 0;
    const CacheRequest request = Request(flags);
    SaveOutputsToCache(request, {{10, Image(256, 256, 0, 1)}, {11, Image(8, 8, 2, 2)}}, {});
    // Registering the folder again sets its time to 0, a known starting point. A later time can
    // then only come from the load, not from the save above.
    m_Cache.AddEntry(Folder(), 0);
    ASSERT_EQ(EntryTime(Folder()), 0); // its list is no entry index: no time known yet

    std::map<int32_t, GeneratedImage> images;
    std::set<uint32_t> cached;
    // Taken before the load, so the recorded time may equal it if the clock has not moved on, but
    // can never lie before it. Hence the comparison with "greater or equal".
    const int64_t before = GetCacheTimeNow();
    ASSERT_TRUE(LoadOutputsFromCache(request, images, cached));
    EXPECT_GE(EntryTime(Folder()), before);

    for (const char* name : {"/100.cache", "/101.cache"})
    {
        const std::string path = Folder() + name;
        char value = 0;
        // getxattr returns the length of the value, or -1 with errno set. A result of 1 therefore
        // proves both that the attribute exists and that it is one byte long.
        const ssize_t got = getxattr(path.c_str(), kBackupExclusionAttribute, &value, 1);
        // errno means something only after a failed call, so the sign is tested first. A file
        // system without extended attributes skips the test, while any other failure falls through
        // to the checks below.
        if (got < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP))
            GTEST_SKIP() << "the scratch file system keeps no extended attributes";
        EXPECT_EQ(got, 1) << name;
        EXPECT_EQ(value, 1) << name;
    }
}

// ---- materials and the generation system ----------------------------------------------------

#include <thread>

#include "Runtime/Shaders/Procedural/ProceduralMaterial.h"
#include "Runtime/Shaders/Procedural/SubstanceSystem.h"

namespace
{
// A package with one graph named "Bricks" whose outputs are 8x8 pixels. Inputs are listed as name,
// uid and value type, outputs as uid and type; "stamp" has type 5, the one that takes a texture.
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

// Owns a package, a generation system and all materials and textures of a test. Each material made
// here shares the one package, so what a test adds to the package's graph has to be added before a
// material is packed.
class ProceduralSystemTest : public ShaderRegistryTest
{
protected:
    // A material of the brick graph with its two output textures.
    ProceduralMaterial& MakeMaterial(int loadingBehaviour = 1, const char* prototype = "Bricks")
    {
        // The number is taken before the material is added, so names run "Brick 0", "Brick 1" and
        // so on. Tests compare log texts with these names, which makes the order of the
        // MakeMaterial calls part of what they check.
        auto m = std::make_unique<ProceduralMaterial>("Brick " + std::to_string(m_Materials.size()));
        m->m_SubstancePackage = m_Package;
        m->data.m_PrototypeName = prototype;
        m->data.m_LoadingBehavior = loadingBehaviour;
        m->data.m_Flags = kMaterialAll; // as a stored material reads: every output computed first
        SubstanceInput scale;
        scale.name = "scale";
        scale.internalType = 0;
        // By default a change of "scale" recomputes both outputs; tests that need a partial update
        // replace this set.
        scale.alteredTexturesUID = {1, 2};
        m->data.m_Inputs.push_back(scale);
        for (uint32_t uid : {1u, 2u})
        {
            auto t = std::make_unique<ProceduralTexture>(m->GetID());
            // The uid ties the texture to the package output of the same uid, 1 or 2; linking and
            // the cache file names both go by it.
            t->record.packageUid = uid;
            t->record.type = int32_t(uid);
            // The material stores just the ID, while the fixture owns the texture object. A lookup
            // by ID works only as long as m_Textures keeps that object.
            m->m_Textures.push_back(t->GetID());
            m_Textures.push_back(std::move(t));
        }
        m_Materials.push_back(std::move(m));
        // The reference stays valid when further materials are added: the vector moves its unique
        // pointers, not the materials.
        return *m_Materials.back();
    }
    // Looks the texture up on each call instead of keeping a pointer, since a material's IDs can
    // be replaced. The ID must belong to a living texture, because the result is dereferenced at
    // once.
    ProceduralTexture& Texture(const ProceduralMaterial& m, int i) { return *ProceduralTexture::Find(m.m_Textures[size_t(i)]); }
    void TearDown() override
    {
        // The system goes first because its generation thread works on the materials. Only when it
        // has ended can the materials be destroyed, and after them the textures they refer to.
        m_System.reset();
        m_Materials.clear();
        m_Textures.clear();
        ShaderRegistryTest::TearDown();
    }
    std::shared_ptr<SubstancePackageData> m_Package = BrickPackage();
    // Made anew for each test, so neither queued requests nor handles of one test reach another.
    std::unique_ptr<SubstanceSystem> m_System = std::make_unique<SubstanceSystem>(false); // no output cache
    std::vector<std::unique_ptr<ProceduralMaterial>> m_Materials;
    std::vector<std::unique_ptr<ProceduralTexture>> m_Textures;
};

// The caching system below a scratch Library folder, for as long as it lives.
struct ScratchCachingRoot
{
    ScratchCachingRoot()
    {
        char pattern[] = "/tmp/zavel-proc-system-XXXXXX";
        // If no folder could be made, path stays empty; the tests assert that it is not before
        // they turn the output cache on.
        if (mkdtemp(pattern) != nullptr)
            path = pattern;
        ownsFileSystem = GetFileSystem() == nullptr;
        CreateFileSystem();
        SetLibraryFolderForTests(path);
    }
    ~ScratchCachingRoot()
    {
        // The caching manager must end while its folder and the file layer still exist. The folder
        // is removed last, when nothing holds a path into it any more.
        DestroyCachingManager();
        SetLibraryFolderForTests("");
        if (ownsFileSystem)
            DestroyFileSystem();
        // Guards the case where mkdtemp failed and there is no folder to remove.
        if (!path.empty())
            fs::remove_all(path);
    }
    std::string Folder(const char* cache, const char* material) const { return path + "/ZavelCache/" + cache + "/" + material; }
    std::string path;
    bool ownsFileSystem = false;
};
} // namespace

TEST_F(ProceduralSystemTest, ActivationPacksAndGeneratesDeterministicOutputs)
{
    ProceduralMaterial& m = MakeMaterial();
    m.Activate();
    // The request is counted as soon as it is queued, before the generation thread has done
    // anything; the count falls back to 0 when the result has been taken over on the main thread.
    EXPECT_EQ(m.pendingGenerationCount, 1);
    m_System->WaitForAll();
    EXPECT_FALSE(m_System->IsProcessing());
    EXPECT_EQ(m.pendingGenerationCount, 0);
    ASSERT_NE(m.GetEngineHandle(), nullptr);
    EXPECT_FALSE(m.data.m_Flags & kMaterialFirstGenerationPending);
    EXPECT_EQ(m.data.substanceData->pending.load(), 0);
    // A copy, not a reference: the later uploads replace the texture's pixels, and the comparisons
    // below need the first ones.
    const GeneratedImage first = Texture(m, 0).GetPixels();
    ASSERT_EQ(first.width, 8);
    EXPECT_EQ(first.pixels.size(), 8u * 8 * 4);
    EXPECT_NE(Texture(m, 1).GetPixels().pixels, first.pixels) << "each output has its own pattern";
    // State 4 marks generated pixels. Elsewhere in these tests 0 follows a release, 1 stands for
    // the placeholder and 3 for stored pixels.
    EXPECT_EQ(Texture(m, 0).record.textureState, 4);

    // A changed input regenerates; setting it back gives the first pixels again.
    SubstanceValue v;
    v.scalar[0] = 2;
    // Setting a value only marks the input. Nothing is computed until a generation is requested,
    // and the pixels change once the system has been waited for.
    m.SetInputByName("scale", v);
    m.RequestGeneration();
    m_System->WaitForAll();
    EXPECT_NE(Texture(m, 0).GetPixels().pixels, first.pixels);
    // 0 is the value the input had at activation, so the same output has to come back bit for bit.
    v.scalar[0] = 0;
    m.SetInputByName("scale", v);
    m.RequestGeneration();
    m_System->WaitForAll();
    EXPECT_EQ(Texture(m, 0).GetPixels().pixels, first.pixels);
    EXPECT_EQ(m.pendingGenerationCount, 0);
    EXPECT_EQ(m.data.m_Inputs[0].flags & (kInputDirty | kInputChanged), 0u) << "pushed inputs are clean again";
}

// The device has read the last uploads before generation goes on: the upload step fences them,
// the generation thread waits for that fence, and a wait for everything covers it.
TEST_F(ProceduralSystemTest, TheLastUploadsOfAFrameAreFencedAndWaitedFor)
{
    struct FenceDevice : RecordingGfxDevice
    {
        // The first fence is 41 and the next would be 42. The offset keeps a fence number from
        // being mistaken for the count or for the initial 0 of "waited".
        uint32_t InsertCPUFence() override { return uint32_t(++inserted + 40); }
        void WaitOnCPUFence(uint32_t fence) override { waited.store(fence); }
        int inserted = 0;
        // Atomic because the generation thread writes it while the test reads it on the main
        // thread.
        std::atomic<uint32_t> waited{0};
    } device;
    SetGfxDevice(&device);
    ProceduralMaterial& m = MakeMaterial();
    m.Activate();
    m_System->WaitForAll();
    EXPECT_EQ(Texture(m, 0).GetUploadCount(), 1);
    EXPECT_EQ(device.inserted, 1) << "one fence after the frame whose uploads emptied the results";
    EXPECT_EQ(device.waited.load(), 41u) << "the wait returned only after the generation thread waited";
    EXPECT_FALSE(m_System->IsProcessing());
    // The device is a local object and dies at the end of this test, whereas the fixture's system
    // and textures are torn down later. They must not find a pointer to it.
    SetGfxDevice(nullptr);
}

TEST_F(ProceduralSystemTest, FailedFrozenAndOnRequestMaterialsAreNotGenerated)
{
    // A material without textures fails already during activation, so nothing is queued and its
    // count stays at 0.
    ProceduralMaterial bare("Bare");
    bare.Activate();
    EXPECT_TRUE(bare.data.m_Flags & kMaterialFailed) << "no textures";
    EXPECT_EQ(bare.pendingGenerationCount, 0);

    // Loading behaviour 5 leaves the material alone on activation; only an explicit request, made
    // further down, starts it.
    ProceduralMaterial& onRequest = MakeMaterial(5);
    onRequest.Activate();
    EXPECT_FALSE(m_System->IsProcessing());

    ProceduralMaterial& frozen = MakeMaterial();
    frozen.data.m_Flags |= kMaterialFrozen;
    frozen.Activate();
    // This is the second material the fixture made, hence "Brick 1". The call is refused with a
    // message and nothing is queued.
    EXPECT_EQ(LogCount("ProceduralMaterial Brick 1 has been frozen with FreezeAndReleaseSourceData() and QueueSubstance() cannot be used anymore."), 1);

    ProceduralMaterial& unknown = MakeMaterial(1, "NoSuchGraph");
    unknown.Activate();
    m_System->WaitForAll();
    // The graph name is looked up only when the material is packed, so this failure shows after
    // the wait and not straight after activation.
    EXPECT_TRUE(unknown.data.m_Flags & kMaterialFailed);
    EXPECT_EQ(LogCount("Material(Brick 2) Error Code (1)"), 1);
    EXPECT_EQ(Texture(unknown, 0).GetUploadCount(), 0);

    // Asked for explicitly, the on-request material is packed and generated.
    onRequest.RequestGeneration();
    m_System->WaitForAll();
    EXPECT_EQ(Texture(onRequest, 0).GetUploadCount(), 1);
    EXPECT_TRUE(onRequest.data.m_Flags & kMaterialGenerationRequested);

    // 999999 is the ID of no material here, so the log line names it INVALID instead of giving a
    // name, and still carries the error code.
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

    // Nothing changed: a request computes only when told to compute everything.
    for (ProceduralMaterial* m : all)
        m->data.m_Flags |= kMaterialAll;
    // This material is picked out so that its two requests can be followed on their own; the other
    // 49 get one request each.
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
    // WaitForAll would not do here, since it returns after all uploads and the split into frames
    // would be lost. The loop gives up after 5000 steps of one millisecond, so a stuck thread
    // makes the test fail instead of hang.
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
        // Frames without an upload are left out, so idle frames before or after do not matter.
        // Fifty results must then show as 40 and 10.
        if (after != before)
            perFrame.push_back(after - before);
    }
    EXPECT_EQ(perFrame, (std::vector<int>{40, 10}));
    EXPECT_EQ(twice.pendingGenerationCount, 0);
    // One upload came from activation and one from the two requests that were joined; a separate
    // second run would make it 3.
    EXPECT_EQ(Texture(twice, 0).GetUploadCount(), 2);
}

TEST_F(ProceduralSystemTest, TextureInputsAreServedByTheMainThreadAndMissingOnesAreRed)
{
    std::vector<uint8_t> stamp(4 * 4 * 4, 40);
    // The stamp is captured by reference, so the new bytes assigned further down are served
    // without setting the callback again. ID 79 exists without pixels, 77 is copied, and every
    // other ID is missing.
    m_System->copyTexturePixels = [&](int32_t id, GeneratedImage& image) {
        if (id == 79)
            return SubstanceSystem::kTextureNotInMemory;
        if (id != 77)
            return SubstanceSystem::kTextureMissing;
        image.pixels = stamp;
        return SubstanceSystem::kTextureCopied;
    };
    ProceduralMaterial& m = MakeMaterial();
    SubstanceInput image;
    image.name = "stamp";
    image.type = kInputTypeTexture;
    image.internalType = 5;
    image.value.texture = 77;
    // Only the first output depends on the stamp, which is why the comparisons below look at
    // texture 0.
    image.alteredTexturesUID = {1};
    m.data.m_Inputs.push_back(image);
    m.Activate();
    m_System->WaitForAll();
    const std::vector<uint8_t> withStamp = Texture(m, 0).GetPixels().pixels;

    stamp.assign(stamp.size(), 90);
    // Index 1 is the stamp, behind the "scale" input that MakeMaterial adds. The texture ID stays
    // 77, so no value is set; the dirty flag alone makes the request fetch the pixels again.
    m.data.m_Inputs[1].flags |= kInputDirty;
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
    // The check covers the whole log up to here, so it has to stand before the case that does
    // report an error.
    EXPECT_EQ(CapturedLog().size(), 0u) << "a texture that is gone is no error";

    // One that exists without its pixels in memory is reported, and reads red as well.
    missing.texture = 79;
    m.SetInputByName("stamp", missing);
    m.RequestGeneration();
    m_System->WaitForAll();
    EXPECT_EQ(LogCount("ProceduralMaterial(Brick 0): Unexpected error (Texture input is not in RAM), try a reimport"), 1);
    EXPECT_EQ(Texture(m, 0).GetPixels().pixels, red);
}

// The kit reads a texture input top row first: the copied pixels come to it flipped.
TEST_F(ProceduralSystemTest, ATextureInputReachesTheKitUpsideDown)
{
    m_System->copyTexturePixels = [](int32_t, GeneratedImage& image) {
        // Two pixels across and three rows of four bytes each. A row is 8 bytes long, so dividing
        // the byte index by 8 gives the row number.
        image.pixels.resize(2 * 3 * 4);
        for (size_t i = 0; i < image.pixels.size(); ++i)
            image.pixels[i] = uint8_t(i / 8); // row y holds the value y
        return SubstanceSystem::kTextureCopied;
    };
    GeneratedImage served;
    std::atomic<bool> done{false};
    // The request blocks its caller until the main thread has delivered the pixels in Integrate.
    // Made on the main thread itself it would wait for a delivery that could not happen, so a
    // second thread plays the kit.
    std::thread kit([&] {
        served = m_System->RequestTextureInput(0, 77, 2, 3);
        // Set after the image is assigned, and the main thread reads the image only after the
        // join, so the two threads never touch it at the same time.
        done = true;
    });
    for (int i = 0; i < 5000 && !done; ++i)
    {
        m_System->Integrate();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kit.join();
    ASSERT_EQ(served.pixels.size(), 24u);
    // The source rows hold 0, 1, 2 and arrive as 2, 1, 0: byte 0 is from the last source row, byte
    // 8 from the middle one and byte 23 from the first.
    EXPECT_EQ(served.pixels[0], 2) << "the top row first";
    EXPECT_EQ(served.pixels[8], 1);
    EXPECT_EQ(served.pixels[23], 0);
}

// Generation turned off drops the requests that reach the generation thread; nothing is left
// pending, and turned on again a request generates.
TEST_F(ProceduralSystemTest, RequestsAreDroppedWhileGenerationIsOff)
{
    ProceduralMaterial& m = MakeMaterial();
    m.Activate();
    m_System->WaitForAll();
    ASSERT_EQ(Texture(m, 0).GetUploadCount(), 1);
    m_System->EnableGeneration(false);
    // Without this flag a request with unchanged inputs computes nothing, and the unchanged upload
    // count below would prove nothing about generation being off.
    m.data.m_Flags |= kMaterialAll;
    m.RequestGeneration();
    m_System->WaitForAll();
    EXPECT_FALSE(m_System->IsProcessing());
    // Still the upload from activation; the wait returned because the dropped request also gave up
    // its place in the count of pending work.
    EXPECT_EQ(Texture(m, 0).GetUploadCount(), 1);
    m_System->EnableGeneration(true);
    m.data.m_Flags |= kMaterialAll;
    m.RequestGeneration();
    m_System->WaitForAll();
    EXPECT_EQ(Texture(m, 0).GetUploadCount(), 2);
}

// Stored values are floats of any size: fixed at packing and pushed as integers, they are held
// to the int32 range (NaN 0) instead of converting out of range.
TEST_F(ProceduralSystemTest, IntegerValuesOutOfRangeAreHeldToTheIntRange)
{
    m_Package->graphs[0].inputs.push_back({"$outputsize", 6, 8});
    m_Package->graphs[0].inputs.push_back({"count", 7, 4});
    ProceduralMaterial& m = MakeMaterial();
    // With this flag "$outputsize" is fixed into the binary at packing instead of being pushed as
    // an input later, so the two integer paths are tested side by side.
    m.data.m_Flags |= kMaterialConstSizeAndSeed;
    SubstanceInput size;
    size.name = "$outputsize";
    size.internalType = 8;
    size.value.scalar[0] = 1e30f;
    size.value.scalar[1] = -1e30f;
    size.value.scalar[2] = std::numeric_limits<float>::quiet_NaN();
    // -7.9 becomes -7, so the conversion cuts toward zero, unlike StoreInputValue, which rounds
    // 2.6 to 3.
    size.value.scalar[3] = -7.9f;
    m.data.m_Inputs.push_back(size);
    // The copy keeps the four extreme scalars but has the one-integer type 4. It is pushed at
    // generation time, so it does not appear among the fixed values.
    SubstanceInput count = size;
    count.name = "count";
    count.internalType = 4;
    count.flags |= kInputDirty;
    m.data.m_Inputs.push_back(count);
    m.Activate();
    m_System->WaitForAll();
    ASSERT_NE(m.GetEngineHandle(), nullptr);
    EXPECT_EQ(Texture(m, 0).GetUploadCount(), 1);
    const LinkedGraph& g = m.GetEngineHandle()->GetGraphs().at(0);
    ASSERT_EQ(g.fixed.size(), 1u);
    // The four components come out as 1e30 held to INT_MAX, -1e30 to INT_MIN, NaN as 0 and -7.9
    // cut to -7.
    EXPECT_EQ(g.fixed.begin()->second, (std::array<int32_t, 4>{INT_MAX, INT_MIN, 0, -7}));
}

// The budget record set on a handle is also put into effect; once its first generation is done
// the handle is released to its idle budget of one byte.
TEST_F(ProceduralSystemTest, TheMemoryBudgetSetOnAHandleIsAppliedAndGoesIdleAfterGeneration)
{
    ProceduralMaterial& m = MakeMaterial();
    m.Activate();
    m_System->WaitForAll();
    const KitHandle* handle = m.GetEngineHandle();
    ASSERT_NE(handle, nullptr);
    // Comparing the whole 112-byte record shows that what was set is also what is in effect, not
    // just the budget field.
    EXPECT_EQ(std::memcmp(handle->GetAppliedHardwareResources(), handle->GetHardwareResources(), 112), 0);
    uint64_t budget = 0;
    // The budget is a 64-bit number at offset 72 of the record. Copying the bytes avoids reading
    // through a pointer that may not be aligned for it.
    std::memcpy(&budget, handle->GetAppliedHardwareResources() + 72, sizeof(budget));
    EXPECT_EQ(budget, 1u);
}

TEST_F(ProceduralSystemTest, OutputRecordsHoldOnlyWhatTheirTexturesHold)
{
    // A missing first texture stops linking: the records after it keep the no-texture defaults.
    ProceduralMaterial& broken = MakeMaterial(0);
    // No texture has this ID. The real object stays with the fixture, and only the material's
    // reference is broken.
    broken.m_Textures[0] = 424242;
    broken.Activate();
    EXPECT_TRUE(broken.data.m_Flags & kMaterialFailed);
    // The dead reference is reset to 0, so a later lookup does not search for it again.
    EXPECT_EQ(broken.m_Textures[0], 0);
    ASSERT_EQ(broken.data.outputs.size(), 2u);
    for (const ProceduralOutputRecord& r : broken.data.outputs)
    {
        EXPECT_EQ(r.texture, 0);
        EXPECT_EQ(r.textureFormat, 0);
        EXPECT_TRUE(r.alphaFromGrayscale);
    }

    // A texture showing only its placeholder pixel holds no content.
    ProceduralMaterial& m = MakeMaterial(0);
    Texture(m, 0).Activate();
    ASSERT_EQ(Texture(m, 0).record.textureState, 1);
    m.LinkToPackageAndTextures();
    EXPECT_FALSE(m.data.outputs[0].hasContent);
    // Linking and refreshing both fill the records, so both are checked for taking the placeholder
    // as content.
    m.data.RefreshOutputsFromTextures();
    EXPECT_FALSE(m.data.outputs[0].hasContent);
}

TEST_F(ProceduralSystemTest, SnapshotsKeepValuesSetWhileTheyRanAndAlphaSourcesResolve)
{
    ProceduralMaterial& m = MakeMaterial(0);
    Texture(m, 1).record.alphaSource = 1; // the second output takes alpha from the diffuse one
    m.Activate();
    EXPECT_EQ(m.data.outputs[1].packageAlphaSourceUid, 1u);

    ProceduralMaterialData snapshot;
    m.TakeSnapshot(snapshot);
    // These two lines stand in for what a finished generation leaves in its snapshot: a result
    // flag set and the pushed input marked clean.
    snapshot.m_Flags |= kMaterialCacheWritten;
    snapshot.m_Inputs[0].flags = 0;
    m.data.m_Inputs[0].value.scalar[0] = 9; // set while the request ran
    // Only results flow back. Flags come from the snapshot, but the value 9 set in the meantime
    // survives; copying the whole snapshot would put the old value back.
    m.IntegrateSnapshot(snapshot);
    EXPECT_EQ(m.data.m_Inputs[0].value.scalar[0], 9.0f);
    EXPECT_EQ(m.data.m_Inputs[0].flags, 0u);
    EXPECT_TRUE(m.data.m_Flags & kMaterialCacheWritten);
}

// Releasing a material's snapshot first drops the decoded image inputs of the handle's users;
// packed data that goes takes its handle's users with it, so a later handle at the same address
// inherits none.
TEST_F(ProceduralSystemTest, HandleUsersDropImageInputsAndGoWithTheirPackedData)
{
    ProceduralMaterial& m = MakeMaterial();
    m.Activate();
    m_System->WaitForAll();
    KitHandle* handle = m.GetEngineHandle();
    ASSERT_NE(handle, nullptr);
    m.data.imageInputs.push_back(SubstanceImageInput{77, GeneratedImage{}});
    // Sixteen bytes stand for a decoded image, giving the release something visible to drop.
    m.data.imageInputs[0].decoded.pixels.assign(16, 1);
    EXPECT_EQ(m_System->GetHandleUserCount(handle), 1u) << "a release after packing made it a user";
    m_System->QueueSubstance(m, true);
    m_System->WaitForAll();
    EXPECT_TRUE(m.data.imageInputs[0].decoded.pixels.empty());
    // The release empties the images but leaves the material registered as a user of the handle.
    EXPECT_EQ(m_System->GetHandleUserCount(handle), 1u);

    // The material has to be the last holder. With another reference alive, the reset below would
    // not destroy the packed data and the user count would stay at 1.
    ASSERT_EQ(m.data.substanceData.use_count(), 1);
    m.data.substanceData.reset();
    // The pointer serves as a lookup key only; the handle went with the packed data and must not
    // be dereferenced any more.
    EXPECT_EQ(m_System->GetHandleUserCount(handle), 0u);
}

TEST(ProceduralPacking, RenamedUidsLandOnTheMaterialBeingPushed)
{
    ProceduralMaterialData d;
    d.outputs.resize(2);
    d.outputs[0].packageUid = 5;
    d.outputs[0].packageAlphaSourceUid = 6;
    d.outputs[1].packageUid = 6;
    d.m_Inputs.resize(2);
    d.m_Inputs[0].internalIdentifier = d.m_Inputs[1].internalIdentifier = 9;
    // Kind 0 renames outputs wherever the old uid occurs. Changing 6 to 60 reaches output 1 as its
    // own uid and output 0 as its alpha source, while output 0, whose uid is 5, keeps linkedUid at
    // 0.
    OnLinkerUidChanged(&d, 0, 6, 60);
    EXPECT_EQ(d.outputs[0].linkedAlphaSourceUid, 60u);
    EXPECT_EQ(d.outputs[1].linkedUid, 60u);
    EXPECT_EQ(d.outputs[0].linkedUid, 0u);
    OnLinkerUidChanged(&d, 1, 9, 90);
    EXPECT_EQ(d.m_Inputs[0].linkedIdentifier, 90u);
    EXPECT_EQ(d.m_Inputs[1].linkedIdentifier, 0u) << "only the first input of that identifier";
    // Kind 2 is neither output nor input, so nothing changes even though uid 5 exists.
    OnLinkerUidChanged(&d, 2, 5, 50);
    EXPECT_EQ(d.outputs[0].linkedUid, 0u);
    OnLinkerUidChanged(nullptr, 0, 5, 50); // nothing is being pushed
}

TEST(ProceduralTables, BudgetsFormatsAndProcessorRecords)
{
    // The first two are 64 MiB and 256 MiB. Index 3 gives 0, and index 4 gives the single byte
    // that an idle handle is set to.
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
    // The budget starts at byte 72 with the lowest byte first: 67108864 is 0x04000000, so its only
    // nonzero byte lands at 75.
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
    // The placeholder is a single opaque red pixel.
    EXPECT_EQ(fresh.GetPixels().pixels, (std::vector<uint8_t>{0xFF, 0, 0, 0xFF}));
    // 62 is the format reported before any real upload, and again after the textures are released
    // by a reload.
    EXPECT_EQ(fresh.GetUploadedDescription().textureFormat, 62) << "the placeholder changes no description";

    // Levels of a 4x4 image take 64, 16 and 4 bytes, so the running sums are 64, 80 and 84. Only
    // levels that fit whole are shown; with 63 bytes not even the first does and the placeholder
    // takes over.
    const struct { const char* what; size_t bytes; int state; int levels; } cases[] = {
        {"whole chain of 4x4 RGBA32 (64 + 16 + 4)", 84, 3, 3},
        {"top two levels", 80, 3, 2},
        {"top level only, as a readable copy keeps", 64, 3, 1},
        {"short of the top level", 63, 1, 0},
    };
    for (const auto& c : cases)
    {
        ProceduralTexture t;
        t.m_BakedParameters = TextureParameters{4, 4, 3, 4};
        t.m_BakedData.assign(c.bytes, 7);
        t.Activate();
        EXPECT_EQ(t.record.textureState, c.state) << c.what;
        // The placeholder has one level of its own, so the case with no usable level still expects
        // a mip count of 1.
        EXPECT_EQ(int(t.GetPixels().mipCount), c.levels == 0 ? 1 : c.levels) << c.what;
        if (c.levels > 0)
        {
            EXPECT_EQ(t.GetUploadedDescription().mipLevels, c.levels) << c.what;
        }
        // The stored bytes are released after activation in every case, also when they were too
        // short to be used.
        EXPECT_TRUE(t.m_BakedData.empty()) << c.what;
    }

    // Generated pixels are not replaced by stored ones.
    ProceduralTexture generated;
    GeneratedImage image;
    image.width = image.height = 2;
    image.mipCount = 1;
    image.pixels.assign(16, 3);
    generated.UploadGeneratedOutput(image, true);
    EXPECT_EQ(generated.m_BakedData.size(), 16u) << "a readable material keeps the top level";
    // The texture now has kept bytes and generated pixels at once; activation must leave the
    // generated ones, and so state 4, in place.
    generated.Activate();
    EXPECT_EQ(generated.record.textureState, 4);
    generated.ReleaseDeviceTexture();
    EXPECT_EQ(generated.record.textureState, 0);
}

// A texture made anew for a material shows at once what its old one stored, or the placeholder.
TEST(ProceduralTexture, TexturesMadeAnewShowTheStoredPixelsOrThePlaceholder)
{
    ProceduralMaterial owner("Owner");
    ProceduralTexture stored(owner.GetID()), empty(owner.GetID());
    stored.m_BakedParameters = TextureParameters{2, 2, 1, 4};
    stored.m_BakedData.assign(16, 5);
    const struct { const ProceduralTexture* old; int state, width; std::vector<uint8_t> pixels; } cases[] = {
        {&stored, 3, 2, std::vector<uint8_t>(16, 5)},
        {&empty, 1, 0, {0xFF, 0, 0, 0xFF}},
    };
    for (const auto& c : cases)
    {
        ProceduralTexture* made = CreateProceduralTexture(*c.old, owner);
        EXPECT_EQ(made->record.textureState, c.state);
        EXPECT_EQ(made->GetPixelWidth(), c.width);
        EXPECT_EQ(made->GetPixels().pixels, c.pixels);
        EXPECT_EQ(made->record.textureFlags & 4, 4) << "material properties are re-bound on its first output";
    }
}

// Uploads decode from sRGB only for an sRGB texture while the active colour space is linear.
TEST(ProceduralTexture, UploadsTakeTheTexturesColourSpaceInLinearSpaceOnly)
{
    struct SpaceDevice : RecordingGfxDevice
    {
        // -1 is no colour space used in the cases, so a value that never changed shows that no
        // upload reached the device.
        int lastSpace = -1;
        bool UploadTexture2D(int id, int dim, const void* data, size_t size, int w, int h, int format, int mips, uint32_t flags,
                             int cs) override
        {
            lastSpace = cs;
            return RecordingGfxDevice::UploadTexture2D(id, dim, data, size, w, h, format, mips, flags, cs);
        }
    } device;
    GfxDevice* previous = GetUncheckedGfxDevice();
    SetGfxDevice(&device);
    // The rows cover an sRGB and a non-sRGB texture in linear space and an sRGB texture outside
    // it. Only the first, with both conditions met, uploads with colour space 1.
    const struct { bool linear; int textureSpace; int uploaded; } cases[] = {{true, 1, 1}, {true, 0, 0}, {false, 1, 0}};
    for (const auto& c : cases)
    {
        // The unary plus turns each lambda into a plain function pointer. Without it the two
        // branches would have different closure types and the conditional expression would not
        // compile.
        Shaders::SetColorSpaceQuery(c.linear ? +[] { return 1; } : +[] { return 0; });
        ProceduralTexture t;
        t.colorSpace = c.textureSpace;
        GeneratedImage image;
        image.width = image.height = 1;
        image.mipCount = 1;
        image.pixels.assign(4, 9);
        device.lastSpace = -1;
        t.UploadGeneratedOutput(image);
        EXPECT_EQ(device.lastSpace, c.uploaded) << c.linear << " " << c.textureSpace;
        t.ReleaseDeviceTexture();
    }
    // Both hooks are global, so they are restored for later tests, the device before the local one
    // goes out of scope.
    Shaders::SetColorSpaceQuery(nullptr);
    SetGfxDevice(previous);
}

TEST_F(ProceduralSystemTest, ClonesShareTexturesUntilTheirFirstRequestRecreatesThem)
{
    ProceduralMaterial& source = MakeMaterial();
    source.Activate();
    m_System->WaitForAll();
    std::unique_ptr<ProceduralMaterial> clone = source.Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->m_Textures, source.m_Textures);
    EXPECT_FALSE(clone->data.m_Flags & kMaterialFailed) << "the empty clone's failure is overwritten";
    EXPECT_TRUE(clone->data.m_Flags & kMaterialRecreateTextures);

    clone->RequestGeneration();
    // The new textures exist as soon as the request is made, before any generation has run. Until
    // then both materials name the same IDs, as checked above.
    EXPECT_NE(clone->m_Textures[0], source.m_Textures[0]);
    m_System->WaitForAll();
    ProceduralTexture* own = ProceduralTexture::Find(clone->m_Textures[0]);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->materialID, clone->GetID());
    EXPECT_EQ(own->GetPixels().pixels, Texture(source, 0).GetPixels().pixels) << "same graph, same inputs";
    EXPECT_EQ(clone->pendingGenerationCount, 0);
    EXPECT_EQ(Texture(source, 0).GetUploadCount(), 1) << "the source's textures are left alone";
    // Saved beforehand because the pointer is dead once the clone is destroyed; an ID can still be
    // looked up.
    const int32_t ownID = own->GetID();
    clone.reset();
    EXPECT_EQ(ProceduralTexture::Find(ownID), nullptr) << "recreated textures go with their material";

    source.data.m_Flags |= kMaterialFrozen;
    // A frozen material gives a null result and a log message instead of a clone.
    EXPECT_EQ(source.Clone(), nullptr);
    EXPECT_EQ(LogCount("and Clone() cannot be used anymore."), 1);
}

TEST_F(ProceduralSystemTest, ReloadingReleasesAndRegeneratesOnlyMaterialsWhoseTexturesHeldPixels)
{
    ProceduralMaterial& shown = MakeMaterial();
    shown.Activate();
    ProceduralMaterial& blank = MakeMaterial(0); // never generated: its textures hold nothing
    blank.Activate();
    m_System->WaitForAll();
    ASSERT_EQ(Texture(shown, 0).GetUploadCount(), 1);

    // The first argument releases the textures, the second generates them again. The call waits
    // for the new pixels itself, which is why no WaitForAll follows and the system is already
    // idle.
    ProceduralMaterial::ReloadAll(true, true);
    EXPECT_FALSE(m_System->IsProcessing());
    EXPECT_EQ(Texture(shown, 0).GetUploadCount(), 2);
    EXPECT_EQ(Texture(shown, 0).record.textureState, 4);
    EXPECT_TRUE(shown.data.m_Flags & kMaterialReloadVisited);
    EXPECT_EQ(Texture(blank, 0).GetUploadCount(), 0);
    // Being visited and being regenerated are separate: the blank material gets the flag but no
    // upload.
    EXPECT_TRUE(blank.data.m_Flags & kMaterialReloadVisited);

    // Release without regeneration: the textures end in state 0 and report the description they
    // had before any upload.
    ProceduralMaterial::ReloadAll(true, false);
    EXPECT_EQ(Texture(shown, 0).record.textureState, 0);
    EXPECT_EQ(Texture(shown, 0).GetUploadedDescription().textureFormat, 62);
}

TEST_F(ProceduralSystemTest, PackingLaysOutChannelsByUsageAndReusesAStoredBinaryForALoneMaterial)
{
    ProceduralMaterial& plain = MakeMaterial();
    ProceduralMaterial& normal = MakeMaterial();
    Texture(normal, 0).record.usageMode = 3; // RGB: green inverted, A: red
    // Both are activated before the system runs, so they are packed in the same pass and share one
    // binary.
    plain.Activate();
    normal.Activate();
    m_System->WaitForAll();
    const std::vector<uint8_t>& base = Texture(plain, 0).GetPixels().pixels;
    const std::vector<uint8_t>& shuffled = Texture(normal, 0).GetPixels().pixels;
    ASSERT_EQ(base.size(), shuffled.size());
    // For a pixel with red 10 and green 200, the shuffled one must hold 55 in bytes 0 and 2 and 10
    // in byte 3.
    for (size_t p = 0; p < base.size(); p += 4)
    {
        ASSERT_EQ(shuffled[p], 255 - base[p + 1]) << p;
        ASSERT_EQ(shuffled[p + 2], 255 - base[p + 1]) << p;
        ASSERT_EQ(shuffled[p + 3], base[p]) << p;
    }
    EXPECT_EQ(plain.data.substanceData, normal.data.substanceData) << "one pass, one binary";
    // The binary holds the outputs of both materials, so equal uids would make them fetch each
    // other's images.
    EXPECT_NE(plain.data.outputs[0].linkedUid, normal.data.outputs[0].linkedUid) << "each material its own uids";

    // Packed alone with the store flag, a material keeps its binary in the package; the next
    // packing of that prototype takes it from there.
    ProceduralMaterial& stored = MakeMaterial();
    // Set after the two other materials are finished, so this one is packed in a pass of its own.
    stored.data.m_Flags |= kMaterialPackageStore;
    stored.Activate();
    m_System->WaitForAll();
    ASSERT_TRUE(m_Package->linkedStore.Has("Bricks"));
    EXPECT_TRUE(stored.data.substanceData->bytesNotOwned);
    const std::vector<uint8_t> first = Texture(stored, 0).GetPixels().pixels;
    // Drops the packed data so that the next request has to pack again and finds the stored
    // binary.
    stored.ReleaseGenerationResources();
    stored.LinkToPackageAndTextures(); // the package data comes back as at activation
    stored.RequestGeneration();
    m_System->WaitForAll();
    ASSERT_NE(stored.data.substanceData, nullptr);
    EXPECT_EQ(stored.data.substanceData->linkedBytes, m_Package->linkedStore.Get("Bricks"));
    EXPECT_EQ(Texture(stored, 0).GetPixels().pixels, first);
    // The first binary stays; a second save under the same name is refused and logged, since
    // packed materials may point at the stored bytes.
    EXPECT_FALSE(m_Package->linkedStore.Save("Bricks", {1, 2, 3}));
    EXPECT_EQ(LogCount("Trying to save linked substance data to a package that already has it"), 1);
}

TEST(ProceduralKit, LinkedBinariesOpenOnlyWhenWhole)
{
    // Written from the layout by hand: magic "ZLNK", one graph "G" at base 0x10000 of size 2 with
    // one input "x" (uid 5, type 0), one output (uid 1, type 1), no layouts, no fixed inputs.
    std::vector<uint8_t> b;
    // Writes the lowest byte first whatever the host's byte order; the magic 0x4B4E4C5A thus reads
    // "ZLNK" in the file.
    auto u32 = [&b](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    auto str = [&](const char* s) {
        u32(uint32_t(std::strlen(s)));
        b.insert(b.end(), s, s + std::strlen(s));
    };
    u32(0x4B4E4C5Au), u32(1), str("G"), u32(0x10000), u32(2), u32(1), str("x"), u32(5), u32(0), u32(1), u32(1), u32(1), u32(0), u32(0);
    std::unique_ptr<KitHandle> handle = OpenHandle(b);
    ASSERT_NE(handle, nullptr);
    // Uids in the binary are the graph's base plus the package uid: 0x10000 + 5 for the input,
    // found at index 0, and 0x10000 + 1 for the output computed below.
    EXPECT_EQ(handle->FindInput(0x10005), 0);
    std::map<uint32_t, GeneratedImage> images;
    ASSERT_TRUE(handle->Compute({0x10001}, images));
    EXPECT_EQ(images[0x10001].pixels.size(), 16u);
    EXPECT_FALSE(handle->Compute({0x10002}, images));

    std::vector<uint8_t> longer = b;
    longer.push_back(0);
    std::vector<uint8_t> hugeCount = b;
    // Bytes 4 and 5 are the low half of the graph count, which becomes 65535. The reader has to
    // notice that the data ends long before that many graphs.
    hugeCount[4] = 0xFF, hugeCount[5] = 0xFF;
    for (const std::vector<uint8_t>& bad : {std::vector<uint8_t>(b.begin(), b.end() - 1), longer, hugeCount, std::vector<uint8_t>()})
        EXPECT_EQ(OpenHandle(bad), nullptr);

    // Levels that are not numbers give 0, not an undefined conversion (found by fuzzing).
    KitLinker linker(nullptr);
    KitGraph g;
    g.prototypeName = "G";
    g.outputs = {{1, 1}};
    g.size = 2;
    // The calls build on one another: the graph is pushed, an output is overridden and receives a
    // new uid, that uid is selected, and Link writes the binary.
    ASSERT_EQ(linker.PushAssembly({g}), 0);
    OutputLayout layout;
    // Each channel reads the one output with NaN as a level bound, and the levels take part only
    // because levelsUsed is set below.
    for (ChannelSource& c : layout.channels)
        c = ChannelSource{0x10001, 0, std::numeric_limits<float>::quiet_NaN(), 1};
    layout.levelsUsed = true;
    uint32_t uid = 0;
    ASSERT_EQ(linker.OverrideOutput(0x10001, layout, uid), 0);
    ASSERT_EQ(linker.SelectOutput(uid), 0);
    std::vector<uint8_t> linked;
    ASSERT_EQ(linker.Link(linked), 0);
    std::unique_ptr<KitHandle> nan = OpenHandle(linked);
    ASSERT_NE(nan, nullptr);
    images.clear();
    ASSERT_TRUE(nan->Compute({uid}, images));
    EXPECT_EQ(images[uid].pixels, std::vector<uint8_t>(16, 0));
}

// ---- stored form --------------------------------------------------------------------------

#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"

namespace
{
// Builds a little-endian stored stream by hand, independent of the writer under test. Each call
// returns the object, so the fields can be chained in file order.
struct StoredBytes
{
    std::vector<uint8_t> b;
    StoredBytes& U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    StoredBytes& F32(float f)
    {
        uint32_t u;
        // Copies the bit pattern of the float; a plain conversion would store 1.0 as the integer
        // 1.
        std::memcpy(&u, &f, 4);
        return U32(u);
    }
    // A reference takes twelve bytes: a zero word, the ID and another zero word.
    StoredBytes& Ref(int32_t id) { return U32(0).U32(uint32_t(id)).U32(0); }
    StoredBytes& Raw(const char* s)
    {
        U32(uint32_t(std::strlen(s)));
        b.insert(b.end(), s, s + std::strlen(s));
        return *this;
    }
    // Pads to a multiple of four of the whole buffer, not of the text. From an aligned start
    // "Pattern" takes 4 + 7 bytes and one of padding, "Look" takes 8 and none.
    StoredBytes& Str(const char* s)
    {
        Raw(s);
        while (b.size() % 4)
            b.push_back(0);
        return *this;
    }
};

// Written from the field tables by hand: size 512x256, mipmaps, two texture references, flag word
// 0x20081 with behaviour 4, package reference, one enumeration input, an empty prototype name,
// rate 42 and a hash of 1..16.
std::vector<uint8_t> StoredProceduralMaterial()
{
    StoredBytes w;
    w.U32(512).U32(256);
    w.b.push_back(1);
    // The flag before it takes one byte, and three zero bytes bring the position back to a
    // multiple of four.
    w.b.resize(w.b.size() + 3);
    w.U32(2).Ref(70).Ref(71);
    w.U32(0x20081).U32(4).Ref(9);
    w.U32(1);
    w.Str("$pattern").Str("Pattern").Str("Look").Str("");
    w.U32(kInputTypeEnum).F32(1).F32(0).F32(0).F32(0).Ref(0);
    w.U32(4).U32(3).U32(0xABCD);
    w.U32(0);                                   // componentLabels
    w.F32(0).F32(5).F32(1);                     // minimum, maximum, step
    w.U32(0x5);                                 // flags: never hinted, hint
    w.U32(2).U32(7).U32(9);                     // alteredTexturesUID
    // Count and items take 4 + 11 + 12 = 27 bytes, which leaves the position three past a multiple
    // of four for the name that follows.
    w.U32(2).U32(1).Raw("abc").U32(5).Raw("five"); // enumValues: no alignment after a text
    w.Str("");                                  // m_PrototypeName
    w.U32(42);
    for (uint8_t i = 1; i <= 16; ++i)
        w.b.push_back(i);
    return w.b;
}

// Reads a whole stored material into m. Ending exactly at the last byte matters as much as the
// absence of errors: a field left out or read too narrow would otherwise go unnoticed.
template<class Read> void ReadInto(ProceduralMaterial& m, const std::vector<uint8_t>& bytes)
{
    MemoryCacherRead source(bytes.data(), bytes.size());
    Read t;
    t.SetupRead(0, kMemTempAlloc, &source, 0, bytes.size());
    m.Transfer(t);
    EXPECT_FALSE(t.GetCache().HasError());
    EXPECT_EQ(t.GetCache().GetPosition(), bytes.size());
}

template<class Write> std::vector<uint8_t> WriteOut(ProceduralMaterial& m)
{
    dynamic_array<uint8_t> out(kMemTempAlloc);
    MemoryCacheWriter sink(out);
    Write t;
    t.SetupWrite(0, &sink);
    m.Transfer(t);
    // Must run before the bytes are copied out, since until then the writer may still hold data
    // that has not reached the sink.
    t.CompleteWriting();
    return std::vector<uint8_t>(out.begin(), out.end());
}
} // namespace

TEST(ProceduralStoredForm, AHandWrittenMaterialReadsWithItsFixUpsAndWritesBack)
{
    ProceduralMaterial m("Stone");
    ReadInto<StreamReadTransfer>(m, StoredProceduralMaterial());
    EXPECT_EQ(m.m_Width, 512);
    EXPECT_EQ(m.m_Height, 256);
    EXPECT_EQ(m.m_Textures, (std::vector<int32_t>{70, 71}));
    // 0x20081 is 0x20000 + 0x80 + 0x1; dropping the first and last leaves 0x80, and adding 0x80000
    // gives 0x80080.
    EXPECT_EQ(m.data.m_Flags, 0x80080u) << "bits 0x1 and 0x20000 dropped, 0x80000 set";
    EXPECT_EQ(m.data.m_LoadingBehavior, 4) << "the stored behaviour wins over bit 0x1";
    ASSERT_EQ(m.data.m_Inputs.size(), 1u);
    const SubstanceInput& in = m.data.m_Inputs[0];
    EXPECT_EQ(in.name, "$pattern");
    EXPECT_EQ(in.flags, uint32_t(kInputNeverHinted | kInputDirty)) << "hint cleared, dirty set";
    EXPECT_EQ(in.internalIdentifier, 0xABCDu);
    EXPECT_EQ(in.alteredTexturesUID, (std::set<uint32_t>{7, 9}));
    ASSERT_EQ(in.enumValues.size(), 2u);
    EXPECT_EQ(in.enumValues[0].text, "abc");
    EXPECT_EQ(in.enumValues[1].value, 5);
    EXPECT_EQ(in.enumValues[1].text, "five");
    EXPECT_EQ(m.data.m_PrototypeName, "Stone") << "an empty prototype name is the material's name";
    EXPECT_EQ(m.data.m_Hash[15], 16);

    // Written back: the same bytes but for the read's fix-ups.
    std::vector<uint8_t> expected = StoredProceduralMaterial();
    const std::vector<uint8_t> written = WriteOut<StreamWriteTransfer>(m);
    // The different name shows that "Stone" now comes from the stored bytes, not from the fallback
    // to the material's own name.
    ProceduralMaterial again("Other");
    ReadInto<StreamReadTransfer>(again, written);
    EXPECT_EQ(again.data.m_PrototypeName, "Stone");
    // The fix-ups settle after one read: reading the written form and writing it again changes
    // nothing.
    EXPECT_EQ(WriteOut<StreamWriteTransfer>(again), written);
    // The name starts 3 bytes past a boundary (the item texts are not aligned): "" takes 4 + 1
    // padding, "Stone" 4 + 5 and no padding.
    EXPECT_EQ(written.size(), expected.size() + 4);
    // The first 40 bytes are the two sizes (8), the padded flag (4), the texture count (4) and two
    // references (24). The flag word comes next, and the read changes that one.
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + 40, written.begin())) << "the head is unchanged";

    // Big-endian files read the same.
    ProceduralMaterial swapped("Swapped");
    ReadInto<SwappedStreamReadTransfer>(swapped, WriteOut<SwappedStreamWriteTransfer>(m));
    EXPECT_EQ(swapped.m_Width, 512);
    EXPECT_EQ(swapped.data.m_Inputs[0].enumValues[1].text, "five");
    EXPECT_EQ(swapped.data.m_Hash[0], 1);

    // Cut short anywhere, the read reports an error instead of running past the bytes.
    const std::vector<uint8_t> whole = StoredProceduralMaterial();
    // The cuts fall inside the padding after the mipmap flag, right before the flag word, right
    // before the 20 bytes of rate and hash, and one byte short of the end.
    for (size_t cut : {size_t(10), size_t(40), whole.size() - 20, whole.size() - 1})
    {
        const std::vector<uint8_t> part(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
        MemoryCacherRead source(part.data(), part.size());
        StreamReadTransfer t;
        t.SetupRead(0, kMemTempAlloc, &source, 0, part.size());
        ProceduralMaterial cutShort("Cut");
        cutShort.Transfer(t);
        EXPECT_TRUE(t.GetCache().HasError()) << cut;
    }
}

TEST_F(ProceduralSystemTest, ARequestComputesOnlyWhatItsChangesAlterAndServesFromTheCache)
{
    ProceduralMaterial& m = MakeMaterial();
    m.data.m_Inputs[0].alteredTexturesUID = {2}; // "scale" changes the second output only
    m.Activate();
    m_System->WaitForAll();
    ASSERT_EQ(Texture(m, 0).GetUploadCount(), 1);

    m.RequestGeneration(); // nothing changed
    m_System->WaitForAll();
    EXPECT_EQ(Texture(m, 0).GetUploadCount(), 1);
    EXPECT_EQ(Texture(m, 1).GetUploadCount(), 1);
    EXPECT_EQ(m.pendingGenerationCount, 0);

    SubstanceValue v;
    // Only the second texture's count may rise now, because "scale" was limited to output 2 above.
    v.scalar[0] = 3;
    m.SetInputByName("scale", v);
    m.RequestGeneration();
    m_System->WaitForAll();
    EXPECT_EQ(Texture(m, 0).GetUploadCount(), 1);
    EXPECT_EQ(Texture(m, 1).GetUploadCount(), 2);

    m.data.m_Flags |= kMaterialReadable; // computes every output every time
    m.RequestGeneration();
    m_System->WaitForAll();
    EXPECT_EQ(Texture(m, 0).GetUploadCount(), 2);
    EXPECT_EQ(Texture(m, 0).m_BakedData.size(), 8u * 8 * 4) << "readable outputs keep their pixels";

    // With the output cache, a second material of the same state reads what the first wrote.
    // The folders live in the caching system's current cache.
    ScratchCachingRoot root;
    ASSERT_FALSE(root.path.empty());
    // Turned on only after the scratch root exists, so that the caching system places its folders
    // there.
    m_System->outputCache = true;
    ProceduralMaterial& writer = MakeMaterial(4);
    writer.data.m_Hash[0] = 42;
    writer.Activate();
    m_System->WaitForAll();
    EXPECT_TRUE(writer.data.m_Flags & kMaterialCacheWritten);
    const std::string folder = GetCachingManager().GetCurrentCache()->GetFolder() + "/42000000000000000";
    EXPECT_EQ(folder, root.Folder("Shared", "42000000000000000"));
    EXPECT_EQ(ReadCacheFolderList(folder).size(), 2u);
    ProceduralMaterial& reader = MakeMaterial(4);
    reader.data.m_Hash[0] = 42;
    // Cache files are named by output uid, so the reader finds the writer's files only when the
    // uids agree as well as the hash.
    for (int i = 0; i < 2; ++i)
        Texture(reader, i).record.packageUid = Texture(writer, i).record.packageUid;
    // Computed with 99 the pixels would differ from the writer's, so equal pixels show that they
    // were read from the cache.
    reader.data.m_Inputs[0].value.scalar[0] = 99; // not pushed: every output comes from the cache
    reader.Activate();
    m_System->WaitForAll();
    EXPECT_EQ(Texture(reader, 0).GetPixels().pixels, Texture(writer, 0).GetPixels().pixels);
    EXPECT_EQ(reader.data.m_Inputs[0].flags & kInputDirty, 0u);
    // The scratch root is destroyed at the end of this test while the system lives until TearDown,
    // so it must not use the cache any longer.
    m_System->outputCache = false;
}

// An image input added after the material was set up has no image record: it is reported and
// skipped, and the inputs beside it still reach the kit.
TEST_F(ProceduralSystemTest, AnImageInputWithoutItsRecordIsReportedAndTheOthersStillApply)
{
    ProceduralMaterial& m = MakeMaterial();
    m.data.m_Inputs[0].alteredTexturesUID = {2};
    m.Activate();
    m_System->WaitForAll();
    ASSERT_EQ(Texture(m, 1).GetUploadCount(), 1);
    // No texture input existed at activation, so no image records were made; this is the state the
    // rest of the test needs.
    ASSERT_TRUE(m.data.imageInputs.empty());

    SubstanceInput image;
    image.name = "stamp";
    image.type = kInputTypeTexture;
    image.internalType = 5;
    // Put in front of "scale" so that it is handled first. If the push stopped at the faulty
    // input, the change of "scale" would be lost.
    m.data.m_Inputs.insert(m.data.m_Inputs.begin(), image);
    SubstanceValue v;
    v.scalar[0] = 3;
    m.SetInputByName("scale", v);
    m.RequestGeneration();
    m_System->WaitForAll();
    // One more frame after the wait, so that an error still queued is logged before the log is
    // read.
    m_System->Integrate();
    EXPECT_EQ(LogCount("Failed to apply substance input image Material(Brick 0) Error Code (0)"), 1);
    EXPECT_EQ(Texture(m, 1).GetUploadCount(), 2) << "the changed scale was still pushed";
}

// A generation keeps the cache it was asked with: a switch to another cache while it runs frees
// nothing under it, its files land where it began, and the old cache goes with its last holder.
TEST_F(ProceduralSystemTest, ACacheSwitchWhileAGenerationRunsLeavesItsCacheAliveUntilItEnds)
{
    ScratchCachingRoot root;
    ASSERT_FALSE(root.path.empty());
    m_System->outputCache = true;
    // A weak pointer watches the cache without keeping it alive; a shared one would itself be a
    // holder and hide whether the generation let go.
    const std::weak_ptr<Cache> first = GetCachingManager().AcquireCurrentCache();
    ASSERT_FALSE(first.expired());
    bool switched = false, firstAliveAfterSwitch = false;
    // The generation thread waits for these pixels, so the switch falls in the middle of it.
    m_System->copyTexturePixels = [&](int32_t, GeneratedImage& image) {
        if (!switched)
        {
            // The callback may be called more than once, but the switch happens only on the first
            // success. The new cache becomes the current one, as the check of its name below
            // shows.
            switched = GetCachingManager().CreateCache("Other", INT64_MAX) != nullptr;
            // At this moment the manager has already moved on, so only the running generation can
            // still be holding the first cache.
            firstAliveAfterSwitch = !first.expired();
        }
        image.pixels.assign(4 * 4 * 4, 40);
        return SubstanceSystem::kTextureCopied;
    };
    ProceduralMaterial& m = MakeMaterial(4);
    m.data.m_Hash[0] = 42;
    SubstanceInput stamp;
    stamp.name = "stamp";
    stamp.type = kInputTypeTexture;
    stamp.internalType = 5;
    stamp.value.texture = 77;
    stamp.alteredTexturesUID = {1};
    m.data.m_Inputs.push_back(stamp);
    m.Activate();
    m_System->WaitForAll();

    ASSERT_TRUE(switched);
    EXPECT_EQ(GetCachingManager().GetCurrentCache()->GetName(), "Other");
    EXPECT_TRUE(firstAliveAfterSwitch);
    EXPECT_TRUE(first.expired()) << "the generation let go of the old cache";
    EXPECT_TRUE(m.data.m_Flags & kMaterialCacheWritten);
    EXPECT_EQ(ReadCacheFolderList(root.Folder("Shared", "42000000000000000")).size(), 2u);
    // Nothing may land in the new cache, even though it was the current one when the files were
    // written.
    EXPECT_FALSE(fs::exists(root.Folder("Other", "42000000000000000")));
    m_System->outputCache = false;
}

namespace
{
TEST_F(ProceduralCacheTest, ImageAllocationsThatCannotBeHadAreReportedAndLeaveNothing)
{
    std::vector<uint8_t> bytes{1, 2, 3};
    // No allocation of this size can succeed. The call reports false and also drops the three
    // bytes held before, so a caller never goes on with stale data.
    EXPECT_FALSE(SubstanceSystem::OnMalloc(bytes, SIZE_MAX));
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(1, LogCount("bytes in OnMalloc (SubstanceSystem)"));
    // The same vector can be used again after the failure.
    EXPECT_TRUE(SubstanceSystem::OnMalloc(bytes, 16));
    EXPECT_EQ(16u, bytes.size());
}
} // namespace

namespace
{
// Adds nothing of its own; the base class supplies the registry set-up and the captured log.
class ProceduralPixelsTest : public ShaderRegistryTest
{
};

// GetPixels32 hands out the kept top level of a raw output of a readable material only.
TEST_F(ProceduralPixelsTest, GetPixels32NeedsARawOutputOfAReadableMaterial)
{
    ProceduralMaterial material("Bricks");
    ProceduralTexture texture(material.GetID());
    GeneratedImage image;
    image.width = 2;
    image.height = 1;
    image.mipCount = 1;
    image.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    // The second argument keeps the top level on the CPU, here 2 x 1 x 4 = 8 bytes. GetPixels32
    // reads from that copy.
    texture.UploadGeneratedOutput(image, true);
    uint32_t out[2] = {0, 0};

    // The material is not readable either at this point, yet only the RAW message appears, so the
    // format is checked first.
    EXPECT_FALSE(texture.GetPixels32(out));
    EXPECT_EQ(LogCount("Substance Bricks should be set to RAW in order to use GetPixels32 on its texture outputs."), 1);

    // Option 1 makes the output raw and leaves the readable flag as the one condition still unmet.
    texture.record.formatOption = 1;
    EXPECT_FALSE(texture.GetPixels32(out));
    EXPECT_EQ(LogCount("The isReadable property of Substance Bricks should be set to true in order to use GetPixels32 on its texture outputs."), 1);

    material.data.m_Flags |= kMaterialReadable;
    ASSERT_TRUE(texture.GetPixels32(out));
    uint8_t bytes[8];
    // Compares bytes in memory order, so the check does not depend on how the host orders the
    // bytes of a 32-bit value.
    std::memcpy(bytes, out, 8);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), image.pixels);
}
} // namespace
