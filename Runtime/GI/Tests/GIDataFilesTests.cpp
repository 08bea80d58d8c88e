// GI data files on disk: names, the windowed stream, the store's loads and unloads, and bad
// files refused with a message naming them.
#include "Runtime/GI/Realtime/GIDataFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <unistd.h>

#include "Platform/GISolver/Tests/GISolverFiles.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Files/FileSystemHandler.h"

using namespace GISolverFiles;

namespace
{
std::mutex s_LogLock;
std::vector<std::string> s_Log;
// A null message is stored as an empty string, since building a std::string from null is
// undefined.
void LogHandler(const char* message, const char*, int, bool)
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    s_Log.push_back(message ? message : "");
}

// Two points, so the matching files below carry four visibility values (two by two) and two
// material ids.
const std::vector<Point> kPair = {{{0, 0, 0}, {1, 0, 0}}, {{2, 0, 0}, {-1, 0, 0}}};

// Gives each test its own folder on disk and an empty captured log, so that files and messages
// from one test can't satisfy another.
class GIDataFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateFileSystem();
        static int s_Counter = 0;
        // The process id keeps test runs side by side apart, and the counter separates the tests
        // within one process.
        m_Folder = (std::filesystem::temp_directory_path() / ("zavel-gi-" + std::to_string(getpid()) + "-" + std::to_string(++s_Counter))).string();
        std::filesystem::create_directories(m_Folder);
        // The reset comes before the hook and the handler are installed, so that it can't undo
        // them.
        ResetLogStateForTests();
        SetConsoleHook([](int, const char*, va_list) { return 0; });
        RegisterLogHandler(&LogHandler);
        std::lock_guard<std::mutex> lock(s_LogLock);
        s_Log.clear();
    }
    void TearDown() override
    {
        std::filesystem::remove_all(m_Folder);
        ResetLogStateForTests();
    }
    // The file name includes a subfolder taken from the hash, so the parent folder is created
    // first. Opening truncates, so a second Write with the same hash and extension replaces the
    // file, which the bad-file tests rely on. The temporary stream closes at the end of the
    // statement, so the bytes are on disk before a load.
    void Write(const Hash128& hash, const char* extension, const std::vector<uint8_t>& bytes)
    {
        const std::filesystem::path path = std::filesystem::path(m_Folder) / GetGIFileName(hash, extension);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Every file of a two-point system.
    void WriteSystem(const Hash128& hash)
    {
        Write(hash, "iws.neo", InputWorkspace(kPair));
        Write(hash, "vis", Visibility({0, 0.5f, 0.5f, 0}));
        // The last argument maps the 2 by 2 texels to point indices; -1 is accepted as an entry
        // that names no point.
        Write(hash, "rsc.neo", SystemCore(2, 2, 2, {0, 1, -1, 0}));
        Write(hash, "caw", MaterialData({0, 0}, 1));
        Write(hash, "rgb", RGBXTexture(2, 2));
        Writer ecm;
        ecm.Put<int32_t>(2).Put<int32_t>(1).Put<uint32_t>(5).Put<uint32_t>(6);
        Write(hash, "ecm", ecm.bytes);
    }
    static bool LogContains(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(s_LogLock);
        for (const std::string& m : s_Log)
            if (m.find(text) != std::string::npos)
                return true;
        return false;
    }
    static bool LoadSystem(RadiosityDataStore& store, const std::string& folder, const Hash128& h)
    {
        // The &= operator doesn't short-circuit, so all four loads run even after one has failed,
        // and the result is true only if each succeeded.
        bool ok = store.LoadInputWorkspace(folder, h);
        ok &= store.LoadVisibility(folder, h);
        ok &= store.LoadSystemCore(folder, h);
        ok &= store.LoadMaterialData(folder, h);
        return ok;
    }
    std::string m_Folder;
};
} // namespace

TEST_F(GIDataFilesTest, NamesFollowTheHash)
{
    Hash128 h;
    h.u.bytes[0] = 0x0f;
    h.u.bytes[15] = 0xa1;
    EXPECT_EQ(GetGIFileName(h, "iws.neo"), "0f/0f0000000000000000000000000000a1.iws.neo");
    // Type -1 gives the same suffix as type 5, and the out-of-range 9 falls back to "nil".
    const struct
    {
        int type;
        const char* suffix;
    } suffixes[] = {{0, "ref"}, {1, "sse"}, {2, "nil"}, {3, "ps3"}, {4, "nil"}, {5, "neo"}, {-1, "neo"}, {9, "nil"}};
    for (const auto& s : suffixes)
        EXPECT_STREQ(GetSolverSuffix(s.type), s.suffix) << s.type;
    EXPECT_EQ(GetGIFolderForScene("Data/Levels/Town.scene"), "Data/Levels/GI/Town");
}

TEST(SortedHashSetTest, ContentHashChainsTheDistinctKeysInOrder)
{
    // Only a has a non-zero first half, so it sorts last. In the second half the fourth word is
    // the upper part, so b (1) comes before c (1 shifted up by 32 bits).
    const Hash128 a(1, 0, 0, 0), b(0, 0, 1, 0), c(0, 0, 0, 1);
    SortedHashSet empty;
    EXPECT_EQ(empty.GetContentHash(), Hash128());

    // Keys order by their first half, then their second; duplicates collapse.
    SortedHashSet set;
    for (const Hash128& key : {c, a, b, a, c})
        set.Add(key);
    EXPECT_EQ(set.Size(), 3u);
    ASSERT_EQ(set.GetSorted(), (std::vector<Hash128>{b, c, a}));
    // Chaining starts from a default hash and appends the 16 bytes of each key in sorted order.
    // With no keys that leaves the default hash, as checked for the empty set.
    Hash128 chained;
    for (const Hash128& key : {b, c, a})
        chained.Append(&key, sizeof(key));
    EXPECT_EQ(set.GetContentHash(), chained);

    // The same keys stored another way hash the same; a removal changes the hash.
    SortedHashSet other;
    other.Add(a);
    other.Add(b);
    other.Add(c);
    EXPECT_EQ(other.GetContentHash(), set.GetContentHash());
    ASSERT_TRUE(other.Remove(c));
    EXPECT_NE(other.GetContentHash(), set.GetContentHash());
    EXPECT_EQ(other.Size(), 2u);
}

TEST_F(GIDataFilesTest, StreamReadsThroughItsWindowAndAroundIt)
{
    std::vector<uint8_t> bytes(10000);
    // Seven is odd, so the bytes run through all 256 values before repeating, and a read from a
    // slightly wrong offset fails the compare.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7);
    const std::string path = m_Folder + "/stream.bin";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    FileAccessor file;
    ASSERT_TRUE(file.OpenPath(path.c_str(), kFileModeRead, 3));
    ZavelGeoStream stream(file);
    uint8_t out[6000];
    // The reads start at the front, cross offset 4096, jump back, take a block of 5000 bytes in
    // one go and end exactly on the last byte. The output buffer must hold the largest of them.
    const struct
    {
        uint64_t position;
        size_t size;
    } reads[] = {{0, 4}, {4090, 10}, {8, 100}, {4096, 5000}, {9990, 10}};
    for (const auto& r : reads)
    {
        ASSERT_TRUE(stream.SetPosition(r.position));
        ASSERT_EQ(stream.Read(out, 1, r.size), r.size) << r.position;
        EXPECT_EQ(std::memcmp(out, bytes.data() + r.position, r.size), 0) << r.position;
        EXPECT_EQ(stream.GetPosition(), r.position + r.size);
    }
    EXPECT_TRUE(stream.IsOk());
    stream.SetPosition(9995);
    EXPECT_EQ(stream.Read(out, 4, 2), 1u); // five bytes left: one whole element
    // Running short clears the ok state, while the earlier read that ended exactly at byte 10000
    // left it set.
    EXPECT_FALSE(stream.IsOk());
    file.Close();
}

TEST_F(GIDataFilesTest, StoreLoadsCommitsAndUnloads)
{
    Hash128 a(1, 2, 3, 4), b(5, 6, 7, 8);
    WriteSystem(a);
    WriteSystem(b);
    RadiosityDataStore store;
    ASSERT_TRUE(LoadSystem(store, m_Folder, a));
    ASSERT_TRUE(LoadSystem(store, m_Folder, b));
    RadiosityData* data = store.FindSystem(a);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->inputWorkspace->pointCount, 2u);
    // The map file holds 2 by 1 texels with the values 5 and 6, so index 1 is 6.
    EXPECT_EQ(data->texelIdMap->data[1], 6u);
    EXPECT_EQ(data->rgbxTexture->GetWidth(), 2);
    int w = 0, h = 0;
    ASSERT_TRUE(data->GetAlbedoTextureSize(w, h));
    EXPECT_EQ(w, 1);
    ASSERT_NE(data->GetAlbedoTextureData(), nullptr);
    EXPECT_NE(data->albedoBuffer, nullptr);
    store.CommitAdded();
    EXPECT_EQ(store.GetLoadedSystems().Size(), 2u);

    // The same set in content unloads nothing; a smaller one unloads the rest.
    SortedHashSet same;
    // Added in the opposite order to the loads, which makes no difference because the set compares
    // by its sorted content.
    same.Add(b);
    same.Add(a);
    store.UnloadSystemsNotIn(same);
    EXPECT_EQ(store.GetSystemCount(), 2u);
    SortedHashSet onlyB;
    onlyB.Add(b);
    store.UnloadSystemsNotIn(onlyB);
    EXPECT_EQ(store.FindSystem(a), nullptr);
    EXPECT_NE(store.FindSystem(b), nullptr);
    store.UnloadSystem(Hash128(9, 9, 9, 9)); // never loaded: nothing
    EXPECT_EQ(store.GetSystemCount(), 1u);

    // Probe sets: core and positions.
    Write(a, "rpc.neo", ProbeSetCore(2));
    Writer pos;
    pos.Put<uint32_t>(2);
    for (int i = 0; i < 8; ++i)
        pos.Put<float>(float(i));
    Write(a, "pos", pos.bytes);
    ASSERT_TRUE(store.LoadProbeSet(m_Folder, a));
    // Each probe takes four floats, so index 4 is the first value of the second probe.
    EXPECT_EQ(store.FindProbeSet(a)->positions->positions[4], 4.0f);
}

TEST_F(GIDataFilesTest, BadFilesAreRefusedNamingTheFile)
{
    const Hash128 h(0xAB, 0, 0, 1);
    const std::string iws = GetGIFileName(h, "iws.neo");
    RadiosityDataStore store;

    // Nothing has been written yet, so the open itself fails; the message gives the name relative
    // to the folder.
    EXPECT_FALSE(store.LoadInputWorkspace(m_Folder, h));
    EXPECT_TRUE(LogContains("Failed opening GI file: '" + iws + "'."));

    // Each entry breaks one file on its own terms: index 7 where the core has two points, a first
    // byte that changes the stated visibility length, and material id 3 where there is one
    // material.
    const struct
    {
        const char* what;
        const char* extension;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"workspace version", "iws.neo", InputWorkspace(kPair, 1, 17)},
        {"core index", "rsc.neo", SystemCore(2, 1, 2, {0, 7})},
        {"visibility length", "vis", [] { auto v = Visibility({0.5f}); v[0] = 0x40; return v; }()},
        {"material id", "caw", MaterialData({3}, 1)},
    };
    for (const auto& c : cases)
    {
        // Restores the good files first, so just one file is bad in each round.
        WriteSystem(h);
        Write(h, c.extension, c.bytes);
        {
            // The inner scope releases the lock before the load. The log handler takes the same
            // non-recursive mutex, so holding it across LoadSystem would deadlock on the first
            // message.
            std::lock_guard<std::mutex> lock(s_LogLock);
            s_Log.clear();
        }
        EXPECT_FALSE(LoadSystem(store, m_Folder, h)) << c.what;
        EXPECT_TRUE(LogContains("Failed reading from: '" + GetGIFileName(h, c.extension) + "'.")) << c.what;
        RadiosityData* d = store.FindSystem(h);
        if (std::string(c.extension) == "iws.neo")
        {
            EXPECT_TRUE(d == nullptr || d->inputWorkspace == nullptr) << c.what;
        }
        // Clears whatever the good files left in the store, so the next round starts without this
        // system; it does nothing if the system is already gone.
        store.UnloadSystem(h);
    }

    // Files that each read well but describe other points than the input workspace: the store
    // names the file and drops the system.
    const struct
    {
        const char* extension;
        std::vector<uint8_t> bytes;
    } disagreeing[] = {
        {"rsc.neo", SystemCore(2, 2, 3, {0, 1, 2, -1})},
        {"vis", Visibility({0, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0})},
        {"caw", MaterialData({0, 0, 0}, 1)},
    };
    for (const auto& c : disagreeing)
    {
        WriteSystem(h);
        Write(h, c.extension, c.bytes);
        EXPECT_TRUE(LoadSystem(store, m_Folder, h)) << c.extension;
        EXPECT_FALSE(store.CheckSystemFiles(h)) << c.extension;
        // The log isn't cleared in this loop, but the message names the extension, so an earlier
        // round can't satisfy the check.
        EXPECT_TRUE(LogContains("GI file '" + GetGIFileName(h, c.extension) + "' does not match '" + iws + "'")) << c.extension;
        EXPECT_EQ(store.FindSystem(h), nullptr) << c.extension;
    }
    // With matching files under the same hash the check passes, so the refusals above left nothing
    // behind in the store.
    WriteSystem(h);
    EXPECT_TRUE(LoadSystem(store, m_Folder, h));
    EXPECT_TRUE(store.CheckSystemFiles(h));
    store.UnloadSystem(h);

    // A bad texel id map unloads the whole system.
    WriteSystem(h);
    Writer ecm;
    // The header promises 3 by 3 texels but only one value follows.
    ecm.Put<int32_t>(3).Put<int32_t>(3).Put<uint32_t>(1);
    Write(h, "ecm", ecm.bytes);
    // The workspace is loaded first so that there is a system to lose when the core load, which
    // also reads the map, fails.
    EXPECT_TRUE(store.LoadInputWorkspace(m_Folder, h));
    EXPECT_FALSE(store.LoadSystemCore(m_Folder, h));
    EXPECT_EQ(store.FindSystem(h), nullptr);
    // An empty map is a valid one.
    Writer empty;
    empty.Put<int32_t>(0).Put<int32_t>(5);
    Write(h, "ecm", empty.bytes);
    // The system was dropped just above, so this also shows that a core can be loaded before any
    // input workspace.
    EXPECT_TRUE(store.LoadSystemCore(m_Folder, h));

    // Positions that are not the core's probes unload the probe set.
    Write(h, "rpc.neo", ProbeSetCore(3));
    Writer pos;
    // The file is well formed for one probe, a count and four floats, but the core written above
    // has three.
    pos.Put<uint32_t>(1).Put<float>(0).Put<float>(0).Put<float>(0).Put<float>(1);
    Write(h, "pos", pos.bytes);
    EXPECT_FALSE(store.LoadProbeSet(m_Folder, h));
    EXPECT_EQ(store.FindProbeSet(h), nullptr);
}
