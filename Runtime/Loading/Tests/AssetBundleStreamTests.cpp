// Bundles that arrive as a byte stream (a whole bundle in memory, or a download) go through the
// archive converter: every container form loads, from memory and through the download cache,
// the cache's compression flag decides how "__data" is stored, the cache's room is judged by the
// archive's required size, and the progress follows the conversion.
#include "Runtime/Loading/Tests/AssetBundleTestSupport.h"

#include <algorithm>

#include "Runtime/Core/Strings/PathNameUtility.h"
#include "Runtime/Files/Archive/ArchiveStorageReader.h"
#include "Runtime/Files/Archive/Compression.h"
#include "Runtime/Loading/AssetBundle.h"
#include "Runtime/Loading/AssetBundleLoading.h"
#include "Runtime/Loading/AssetBundleManager.h"
#include "Runtime/Loading/CacheFiles.h"
#include "Runtime/Loading/CachingManager.h"

namespace
{
enum BundleForm
{
    kStoredBlocks,
    kLz4Blocks,
    kLzmaBlocks,
    kWebLzma, // one LZMA stream, the directory inside it
};

// Big-endian fields of the web form's header.
void PutU32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        b.push_back(uint8_t(v >> (8 * i)));
}
void PutText(std::vector<uint8_t>& b, const std::string& s)
{
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
}

// A web-form container written from its layout: signature, version 3, the two version texts,
// (no hash and CRC below version 4), the payload fields, then one LZMA-alone stream whose plain
// bytes are the directory (count, then per node its name, offset and size) and the node data.
std::vector<uint8_t> BuildWebBundle(const std::vector<TestNode>& nodes)
{
    std::vector<uint8_t> plain;
    uint32_t dirSize = 4;
    for (const TestNode& n : nodes)
        dirSize += uint32_t(n.path.size()) + 1 + 8;
    PutU32(plain, uint32_t(nodes.size()));
    uint32_t offset = dirSize;
    for (const TestNode& n : nodes)
    {
        PutText(plain, n.path);
        PutU32(plain, offset);
        PutU32(plain, uint32_t(n.data.size()));
        offset += uint32_t(n.data.size());
    }
    for (const TestNode& n : nodes)
        plain.insert(plain.end(), n.data.begin(), n.data.end());
    std::vector<uint8_t> packed(plain.size() + plain.size() / 2 + 256);
    uint64_t packedSize = packed.size();
    if (!LzmaCompressAlone(plain.data(), plain.size(), packed.data(), &packedSize, 5))
        return {};
    packed.resize(size_t(packedSize));

    std::vector<uint8_t> w;
    PutText(w, "ZavelWeb");
    PutU32(w, 3);
    PutText(w, "5.x.x");
    PutText(w, "5.3.4f1");
    PutU32(w, 0); // a value readers skip
    const size_t payloadAt = w.size();
    PutU32(w, 0); // payload offset, set below
    PutU32(w, 1); // count
    PutU32(w, 1); // pair count
    PutU32(w, uint32_t(packed.size())); // the pair: compressed end, uncompressed end
    PutU32(w, uint32_t(plain.size()));
    const size_t completeAt = w.size();
    PutU32(w, 0); // complete file size, set below
    PutU32(w, 0); // a value readers skip
    const uint32_t payload = uint32_t(w.size());
    for (int i = 0; i < 4; ++i)
        w[payloadAt + size_t(i)] = uint8_t(payload >> (24 - 8 * i));
    w.insert(w.end(), packed.begin(), packed.end());
    const uint32_t total = uint32_t(w.size());
    for (int i = 0; i < 4; ++i)
        w[completeAt + size_t(i)] = uint8_t(total >> (24 - 8 * i));
    return w;
}

// The payload node is larger than a cache block, so recompression shows in the block list.
std::string Payload()
{
    std::string s;
    for (int i = 0; s.size() < 300000; ++i)
        s += "taxi " + std::to_string(i * 7919 % 1000) + " ";
    return s;
}

struct StreamCase
{
    const char* name;
    BundleForm form;
    size_t piece;      // bytes per FeedData
    bool async;        // conversion on the converter's own thread
    bool cached;       // written into the download cache
    bool compressCache;
};

struct ArchiveShape
{
    bool anyLzma = false, anyLz4 = false, anyStreamedCompressed = false;
    uint32_t largestBlock = 0;
};

ArchiveShape ShapeOf(const std::string& path)
{
    ArchiveShape shape;
    ArchiveStorageReader* r = FilesNew<ArchiveStorageReader>(kMemFile);
    if (r->Open(path.c_str()) == 0)
    {
        for (const ArchiveStorageBlock& b : r->BlockInfo().blocks)
        {
            shape.anyLzma |= b.CompressionType() == kArchiveCompressionLZMA;
            shape.anyLz4 |= b.CompressionType() == kArchiveCompressionLZ4;
            shape.anyStreamedCompressed |= b.IsStreamed() && b.CompressionType() != 0;
            shape.largestBlock = std::max(shape.largestBlock, b.uncompressedSize);
        }
        r->ReleaseFileHandle();
    }
    r->Release(kMemFile);
    return shape;
}
}

class AssetBundleStreamTest : public BundleTest
{
protected:
    // The caching manager, with its compression flag, is made afresh for every test.
    // A bundle whose serialized file holds its object at path id 1 and one named asset.
    std::vector<TestNode> DefineBundle(const std::string& key)
    {
        TestFileSpec spec;
        spec.objects.push_back({1, 142, [](Object& o) { static_cast<AssetBundle&>(o).m_RuntimeCompatibility = 1; }});
        spec.objects.push_back({2, 150, [](Object& o) { static_cast<NamedObject&>(o).SetName("asset"); }});
        m_Store.Define(key, spec);
        return {{"CAB-" + key, key}, {"CAB-" + key + ".resS", Payload(), 0}};
    }
    std::vector<uint8_t> BundleBytes(const std::string& key, BundleForm form)
    {
        const std::vector<TestNode> nodes = DefineBundle(key);
        if (form == kWebLzma)
            return BuildWebBundle(nodes);
        const int compression = form == kStoredBlocks ? 0 : form == kLz4Blocks ? 2 : 1;
        const std::string path = PathOf(key + ".bundle");
        EXPECT_TRUE(WriteBundleArchive(path, nodes, compression));
        return ReadBytes(path);
    }
};

class AssetBundleStreamForms : public AssetBundleStreamTest, public ::testing::WithParamInterface<StreamCase>
{
};

TEST_P(AssetBundleStreamForms, LoadsThroughTheConverter)
{
    const StreamCase& c = GetParam();
    const std::string key = std::string("f") + c.name;
    const std::vector<uint8_t> bytes = BundleBytes(key, c.form);
    ASSERT_FALSE(bytes.empty());
    GetCachingManager().SetCompressionEnabled(c.compressCache);

    auto* op = new AssetBundleLoadFromStreamAsyncOperation("http://host/" + key);
    op->SetAsynchronousConversion(c.async);
    if (c.cached)
        op->SetCacheKey("entry" + key);
    EXPECT_EQ(op->GetProgress(), 0.0f);
    for (size_t at = 0; at < bytes.size(); at += c.piece)
        ASSERT_TRUE(op->FeedData(bytes.data() + at, std::min(c.piece, bytes.size() - at))) << at;
    ASSERT_TRUE(op->FinishData()) << op->GetErrorMessage();
    EXPECT_EQ(op->GetProgress(), 1.0f);
    op->IntegrateAndRelease();
    EXPECT_EQ(op->GetErrorCode(), 0);
    AssetBundle* bundle = FindObjectOfType<AssetBundle>(op->GetAssetBundleInstanceID());
    op->Release();
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->m_DataFolderIsCached, c.cached);
    if (c.cached)
        EXPECT_EQ(bundle->m_DataFolder, GetCacheFolderPath("entry" + key, false));
    else // named after the first node, unless the directory was not known with the header
        EXPECT_EQ(bundle->m_DataFolder.rfind(c.form == kWebLzma ? "mem:/ZavelAssetBundle" : "mem:/CAB-" + key, 0), 0u)
            << bundle->m_DataFolder;
    NamedObject* asset = dynamic_cast<NamedObject*>(Object::FindOrLoadByInstanceID(m_Store.IDFor("archive:/CAB-" + key + "/CAB-" + key, 2)));
    ASSERT_NE(asset, nullptr);
    EXPECT_STREQ(asset->GetName(), "asset");

    // What "__data" holds: never a compressed streamed block (the archive must open from the
    // folder); LZ4 blocks of at most 128 KiB when the cache compresses and the bundle was not
    // LZ4 already; no compression at all when it does not.
    const std::string data = JoinPath(bundle->m_DataFolder, "__data");
    const ArchiveShape shape = ShapeOf(data);
    EXPECT_FALSE(shape.anyStreamedCompressed);
    EXPECT_FALSE(shape.anyLzma);
    if (c.form == kLz4Blocks && c.compressCache && c.cached)
        EXPECT_TRUE(ReadBytes(data) == bytes) << "an LZ4 bundle is copied unchanged";
    else if (c.compressCache && c.form != kStoredBlocks)
    {
        EXPECT_TRUE(shape.anyLz4);
        EXPECT_LE(shape.largestBlock, AssetBundleLoadFromStreamAsyncOperation::kCacheBlockSize);
    }
    if (!c.compressCache)
    {
        EXPECT_FALSE(shape.anyLz4);
    }
    UnloadAssetBundleStorage(bundle, true);
}

INSTANTIATE_TEST_SUITE_P(Forms, AssetBundleStreamForms,
                         ::testing::Values(StreamCase{"stored_memory", kStoredBlocks, 5000, false, false, true},
                                           StreamCase{"lz4_memory", kLz4Blocks, 4096, false, false, true},
                                           StreamCase{"lzma_memory", kLzmaBlocks, 3000, false, false, true},
                                           StreamCase{"web_memory", kWebLzma, 1000, false, false, true},
                                           StreamCase{"web_memory_threaded", kWebLzma, 7, true, false, true},
                                           StreamCase{"lz4_cache", kLz4Blocks, 65536, true, true, true},
                                           StreamCase{"lzma_cache", kLzmaBlocks, 65536, true, true, true},
                                           StreamCase{"web_cache", kWebLzma, 9000, true, true, true},
                                           StreamCase{"lzma_cache_uncompressed", kLzmaBlocks, 8192, false, true, false},
                                           StreamCase{"web_cache_uncompressed", kWebLzma, 8192, true, true, false}),
                         [](const ::testing::TestParamInfo<StreamCase>& i) { return std::string(i.param.name); });

// The whole-bundle convenience goes through the same conversion: an LZMA and a web-form bundle
// load from memory.
TEST_F(AssetBundleStreamTest, LoadFromMemoryReadsCompressedForms)
{
    for (BundleForm form : {kLzmaBlocks, kWebLzma})
    {
        const std::string key = form == kLzmaBlocks ? "mlzma" : "mweb";
        const std::vector<uint8_t> bytes = BundleBytes(key, form);
        int error = -1;
        AssetBundle* bundle = LoadAssetBundleFromMemory(bytes.data(), bytes.size(), 0, &error);
        ASSERT_NE(bundle, nullptr) << key;
        EXPECT_EQ(error, 0);
        UnloadAssetBundleStorage(bundle, true);
    }
}

// The progress is the converter's: 0 until the header is parsed, then the fraction converted.
TEST_F(AssetBundleStreamTest, ProgressFollowsTheConversion)
{
    const std::vector<uint8_t> bytes = BundleBytes("prog", kStoredBlocks);
    auto* op = new AssetBundleLoadFromStreamAsyncOperation("progress");
    ASSERT_TRUE(op->FeedData(bytes.data(), 10));
    EXPECT_EQ(op->GetProgress(), 0.0f);
    EXPECT_EQ(op->GetArchiveSize(), 0u);
    ASSERT_TRUE(op->FeedData(bytes.data() + 10, bytes.size() / 2 - 10));
    const float half = op->GetProgress();
    EXPECT_GT(half, 0.3f);
    EXPECT_LT(half, 0.7f);
    EXPECT_EQ(op->GetArchiveSize(), bytes.size());
    ASSERT_TRUE(op->FeedData(bytes.data() + bytes.size() / 2, bytes.size() - bytes.size() / 2));
    EXPECT_EQ(op->GetProgress(), 1.0f);
    ASSERT_TRUE(op->FinishData());
    EXPECT_EQ(op->GetProgress(), 1.0f);
    op->IntegrateAndRelease();
    EXPECT_NE(op->GetAssetBundleInstanceID(), 0);
    op->Release();
}

// The cache's room is judged by what the archive needs once written, not by the download's
// size: a small LZMA download that expands beyond the room left loads from memory instead.
TEST_F(AssetBundleStreamTest, CacheRoomIsJudgedByTheRequiredSize)
{
    Cache* cache = GetCachingManager().GetCurrentCache();
    ASSERT_NE(cache, nullptr);
    cache->WaitForScan();
    const std::vector<uint8_t> bytes = BundleBytes("room", kLzmaBlocks);
    ASSERT_LT(bytes.size(), Payload().size() / 4);
    cache->SetMaximumBytes(cache->GetBytesUsed() + int64_t(bytes.size()) * 2);
    LogCapture log;
    auto* op = new AssetBundleLoadFromStreamAsyncOperation("room");
    op->SetCacheKey("roomkey");
    ASSERT_TRUE(op->FeedData(bytes.data(), bytes.size()));
    ASSERT_TRUE(op->FinishData());
    EXPECT_FALSE(op->IsDataFolderCached());
    EXPECT_TRUE(op->GetCacheKey().empty());
    EXPECT_TRUE(log.Contains("Not enough space in cache to write file."));
    EXPECT_FALSE(IsDirectoryPath(GetCacheFolderPath("roomkey", false)));
    op->IntegrateAndRelease();
    EXPECT_NE(op->GetAssetBundleInstanceID(), 0);
    op->Release();
}

// A stream that stops before the archive is complete fails with the decompression error, and
// the folder it was written into goes with the operation.
TEST_F(AssetBundleStreamTest, ATruncatedStreamFailsAndLeavesNothing)
{
    for (BundleForm form : {kLzmaBlocks, kWebLzma})
    {
        const std::string key = form == kLzmaBlocks ? "tlzma" : "tweb";
        const std::vector<uint8_t> bytes = BundleBytes(key, form);
        LogCapture log;
        auto* op = new AssetBundleLoadFromStreamAsyncOperation(key);
        op->SetAsynchronousConversion(form == kWebLzma);
        ASSERT_TRUE(op->FeedData(bytes.data(), bytes.size() - 100));
        EXPECT_FALSE(op->FinishData());
        EXPECT_EQ(op->GetErrorCode(), kAssetBundleLoadDecompressFailed);
        EXPECT_TRUE(log.Contains("Failed to decompress data for the AssetBundle"));
        const std::string folder = op->GetDataFolder();
        EXPECT_FALSE(folder.empty());
        op->IntegrateAndRelease();
        EXPECT_EQ(op->GetAssetBundleInstanceID(), 0);
        op->Release();
        EXPECT_FALSE(PathExists(folder.c_str())) << key;
    }
}
