#include "Runtime/Files/Tests/FilesTestSupport.h"
#include "Runtime/Files/Archive/ArchiveStorageReader.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/LocalFileSystem.h"
#include "Runtime/Files/MemoryFile.h"
#include "Runtime/Files/MemoryFileSystem.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

TEST_F(FilesTest, RoutingClaimsByPrefixAndUnmountsAllOccurrences)
{
    FileSystem* fs = GetFileSystem();
    MemoryFileSystem* mem = fs->MountMemoryFileSystem();
    EXPECT_EQ(fs->HandlerForPath("mem:/x"), mem);
    // "mem:" inside a path does not claim it: that path is on disk.
    EXPECT_EQ(fs->HandlerForPath("cache/mem:/x"), static_cast<FileSystemHandler*>(fs->LocalHandler()));
    ArchiveFileSystem archive("archive:/");
    EXPECT_EQ(archive.MountPoint(), "archive:");
    fs->Mount(&archive);
    fs->Mount(&archive);
    EXPECT_EQ(fs->HandlerForPath("archive:/CAB-1/x"), &archive);
    EXPECT_EQ(archive.NodeKey("archive:/CAB-1/x"), "CAB-1/x");
    EXPECT_NE(fs->HandlerForPath("other/archive:/x"), &archive);
    EXPECT_EQ(fs->ToAbsolute("archive:/x"), "archive:/x");
    fs->Unmount(&archive);
    EXPECT_FALSE(fs->IsMounted(&archive));
    SetCurrentDirectory("/d");
    EXPECT_EQ(fs->ToAbsolute("x"), "/d/x");
}

// An entry keeps the first 1039 characters of a longer path, with backslashes turned to '/', and
// is still routed; copies and handler-built entries hold the same cut path. The current
// directory refuses a longer path instead.
TEST_F(FilesTest, EntriesCutLongPaths)
{
    FileSystem* fs = GetFileSystem();
    const std::string head = "/tmp/x\\y/";
    for (size_t length : {kFileEntryMaxPath, kFileEntryMaxPath + 1, size_t(2000)})
    {
        const std::string path = head + std::string(length - head.size(), 'a');
        const std::string kept = path.substr(0, kFileEntryMaxPath);
        std::string routed = kept;
        std::replace(routed.begin(), routed.end(), '\\', '/');
        FileEntry entry(path);
        EXPECT_EQ(entry.Path(), routed) << length;
        EXPECT_EQ(entry.handler, static_cast<FileSystemHandler*>(fs->LocalHandler())) << length;
        EXPECT_EQ(entry.lastError, kFileErrorNone) << length;
        FileEntry copy(entry);
        EXPECT_EQ(copy.Path(), routed) << length;
        FileEntry bare;
        bare.SetPathOnly(path.c_str());
        EXPECT_EQ(bare.Path(), kept) << length;
    }
    const std::string longPath = "/tmp/" + std::string(2000, 'a');
    EXPECT_EQ(SetCurrentDirectory(longPath), "");
    EXPECT_EQ(GetCurrentDirectory(), "");
}

namespace
{
// A memory file system whose files claim 4 bytes more than they hold and whose writes stop
// after 6 bytes, as a file that shrank or a full device would.
class ShortFileSystem : public MemoryFileSystem
{
public:
    ShortFileSystem() : MemoryFileSystem("short:/") {}
    uint64_t Size(FileEntry& entry) override { return MemoryFileSystem::Size(entry) + 4; }
    bool Write(FileEntry& entry, uint64_t size, const void* data, uint64_t* written) override
    {
        return MemoryFileSystem::Write(entry, std::min<uint64_t>(size, 6), data, written);
    }
};
}

// Short reads and short writes are failures, and a failed text read leaves nothing behind.
TEST_F(FilesTest, ShortReadsAndWritesFailWithoutPartialResults)
{
    ShortFileSystem handler;
    GetFileSystem()->Mount(&handler);
    {
        File file;
        ASSERT_TRUE(file.Open("short:/t", kFileModeWrite, 0));
        EXPECT_FALSE(file.Write("0123456789", 10));
        EXPECT_EQ(file.Position(), 6u);
        EXPECT_TRUE(file.Close());
        std::string text = "previous";
        EXPECT_FALSE(ReadTextFile(text, "short:/t")); // 6 bytes where 10 are reported
        EXPECT_EQ(text, "");
    }
    GetFileSystem()->Unmount(&handler);
}

// A copy of an open entry is bound to the same handler but closed, so closing one never closes
// the other; a lock handed to an accessor makes the locked file readable through it.
TEST_F(FilesTest, CopiesOfOpenEntriesAreClosedAndLocksHandTheFileOver)
{
    const std::string file = P("open.bin");
    ASSERT_TRUE(WriteBytesToFile("abcd", 4, file.c_str()));
    FileAccessor reader;
    ASSERT_TRUE(reader.Open(FileEntry(file), kFileModeRead, 0));
    ASSERT_NE(reader.Entry().file, nullptr);
    FileEntry copy(reader.Entry());
    EXPECT_EQ(copy.file, nullptr);
    EXPECT_EQ(copy.handler, reader.Entry().handler);
    EXPECT_EQ(copy.lastError, kFileErrorNone);
    FileEntry assigned;
    assigned = reader.Entry();
    EXPECT_EQ(assigned.file, nullptr);
    EXPECT_EQ(assigned.handler, reader.Entry().handler);
    char bytes[4] = {};
    uint64_t got = 0;
    ASSERT_TRUE(reader.Read(4, bytes, &got));
    EXPECT_EQ(std::string(bytes, size_t(got)), "abcd");
    ASSERT_TRUE(reader.Close());

    FileEntry locked(file);
    FileAccessor holder;
    ASSERT_TRUE(locked.Lock(kFileLockExclusive, &holder));
    EXPECT_EQ(locked.file, nullptr);
    ASSERT_NE(holder.Entry().file, nullptr);
    got = 0;
    ASSERT_TRUE(holder.ReadAt(1, 3, bytes, &got));
    EXPECT_EQ(std::string(bytes, size_t(got)), "bcd");
    EXPECT_TRUE(IsFileLocked(file.c_str()));
}

// A node whose path is as long as an entry holds reads the same through the reader and through
// the data archive mounted in the root chain. Under the mount point the path is longer: the cut
// path names no node and the open fails.
TEST_F(FilesTest, LongestNodePathReadsThroughReaderAndMount)
{
    const std::string key = "CAB-1/" + std::string(kFileEntryMaxPath - 6, 'n');
    const std::vector<uint8_t> data = PatternBytes(3000, 9, true);
    const std::string dataDir = P("Data");
    const std::string archivePath = dataDir + "/data.zavel3d";
    CreateDirectory(dataDir.c_str());
    ASSERT_TRUE(WriteFileBytes(archivePath, BuildWebForm(false, {{key, data}})));

    ArchiveStorageReader* reader = FilesNew<ArchiveStorageReader>(kMemFile);
    ASSERT_EQ(reader->Open(archivePath.c_str()), 0);
    ASSERT_EQ(reader->Nodes().size(), 1u);
    const ArchiveNode node = reader->Nodes()[0];
    EXPECT_EQ(node.path, key);
    std::vector<uint8_t> got(data.size());
    uint64_t n = 0;
    ASSERT_TRUE(reader->Read(node.offset, node.size, got.data(), &n));
    EXPECT_EQ(n, data.size());
    EXPECT_TRUE(got == data);
    reader->ReleaseFileHandle();
    reader->Release(kMemFile);

    FileSystem* fs = GetFileSystem();
    fs->MountPlayerDataArchive(dataDir.c_str(), archivePath.c_str());
    ASSERT_NE(fs->PlayerDataArchive(), nullptr);
    FileAccessor a;
    ASSERT_TRUE(a.OpenPath(key.c_str(), kFileModeRead, 0));
    std::vector<uint8_t> mounted(data.size() + 1);
    n = 0;
    ASSERT_TRUE(a.Read(mounted.size(), mounted.data(), &n));
    ASSERT_EQ(n, data.size());
    mounted.resize(data.size());
    EXPECT_TRUE(mounted == data);
    a.Close();
    FileAccessor under;
    EXPECT_FALSE(under.OpenPath((dataDir + "/" + key).c_str(), kFileModeRead, 0));
}

// One thread resolves paths while the main thread mounts and unmounts: every answer is the
// handler of that mount point or none of them, and the list ends as the sequence left it.
TEST_F(FilesTest, MountListIsSafeWhileArchivesMount)
{
    FileSystem* fs = GetFileSystem();
    ArchiveFileSystem handlers[4] = {ArchiveFileSystem("a:/"), ArchiveFileSystem("b:/"), ArchiveFileSystem("c:/"), ArchiveFileSystem("d:/")};
    const char* paths[4] = {"a:/x", "b:/x", "c:/x", "d:/x"};
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0}, matched{0};
    std::thread resolver([&] {
        for (int k = 0; !stop; k = (k + 1) % 4)
        {
            FileSystemHandler* h = fs->HandlerForPath(paths[k]);
            for (int j = 0; j < 4; ++j)
                if (h == &handlers[j])
                    ++(j == k ? matched : wrong);
            FileEntry e(paths[k]);
            if (e.Exists())
                ++wrong; // nothing is mounted inside these handlers
        }
    });
    std::vector<int> model; // the mount list as the sequence leaves it
    for (int i = 0; i < 2000; ++i)
    {
        fs->Mount(&handlers[i % 4]);
        model.push_back(i % 4);
        if (i % 3 == 0)
        {
            fs->Unmount(&handlers[(i + 1) % 4]);
            model.erase(std::remove(model.begin(), model.end(), (i + 1) % 4), model.end());
        }
        // Halfway, give the resolver the chance to see the list at least once (bounded).
        for (int wait = 0; i == 1000 && matched.load() == 0 && wait < 2000; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop = true;
    resolver.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(matched.load(), 0);
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(fs->IsMounted(&handlers[j]), std::find(model.begin(), model.end(), j) != model.end()) << j;
    for (auto& h : handlers)
        fs->Unmount(&h);
    for (int j = 0; j < 4; ++j)
    {
        EXPECT_FALSE(fs->IsMounted(&handlers[j]));
        EXPECT_NE(fs->HandlerForPath(paths[j]), &handlers[j]);
    }
}

TEST_F(FilesTest, LocalFileSystemBasics)
{
    const std::string file = P("f.bin");
    EXPECT_TRUE(WriteBytesToFile("hello", 5, file.c_str()));
    EXPECT_EQ(GetFileLength(file.c_str()), 5u);
    std::string text;
    EXPECT_TRUE(ReadTextFile(text, file.c_str()));
    EXPECT_EQ(text, "hello");
    FileEntry missing(P("missing"));
    FileAccessor a;
    EXPECT_FALSE(a.Open(missing, kFileModeRead, 0));
    EXPECT_EQ(a.Entry().lastError, kFileErrorNotFound);
    EXPECT_TRUE(IsDirectoryCreated(m_Dir.c_str()));
    EXPECT_FALSE(IsExistingFile(m_Dir.c_str()));
    EXPECT_FALSE(CreateDirectory(file.c_str()));
    EXPECT_TRUE(CreateDirectory(P("sub").c_str()));
    std::string parent;
    LocalFileSystemPosix* local = GetFileSystem()->LocalHandler();
    EXPECT_TRUE(local->ParentPath("/a/b/", parent));
    EXPECT_EQ(parent, "/a");
    EXPECT_FALSE(local->ParentPath("a", parent));
    // Enumeration filters; 0x0A lists directories only.
    WriteBytesToFile("", 0, P("CVS").c_str());
    WriteBytesToFile("", 0, P("notes~").c_str());
    WriteBytesToFile("", 0, P("cvsroot").c_str());
    std::set<std::string> items;
    EnumerateDirectory(m_Dir.c_str(), 0x20, items);
    EXPECT_EQ(items.count(P("CVS")), 0u);
    EXPECT_EQ(items.count(P("notes~")), 0u);
    EXPECT_EQ(items.count(P("cvsroot")), 1u);
    items.clear();
    EnumerateDirectory(m_Dir.c_str(), 0x0A, items);
    EXPECT_EQ(items, std::set<std::string>{P("sub")});
    // Locks: a held lock is seen by IsFileLocked.
    FileEntry lockEntry(file);
    EXPECT_TRUE(lockEntry.Lock(kFileLockExclusive, nullptr));
    EXPECT_TRUE(IsFileLocked(file.c_str()));
    // A second holder never waits: refused, and its entry is left closed.
    FileEntry rival(file);
    EXPECT_FALSE(rival.Lock(kFileLockExclusive, nullptr));
    EXPECT_EQ(rival.file, nullptr);
    EXPECT_TRUE(lockEntry.Lock(kFileLockRelease, nullptr));
    EXPECT_FALSE(IsFileLocked(file.c_str()));
    // Backup exclusion: the attribute, or nothing where the file system refuses it.
    EXPECT_TRUE(SetFileFlags(file.c_str(), 11, 3));
    EXPECT_TRUE(DeleteFileOrDirectory(m_Dir.c_str()));
    EXPECT_FALSE(PathExists(m_Dir.c_str()));
    mkdir(m_Dir.c_str(), 0700);
}

TEST_F(FilesTest, MemoryFileSystemNodesAndExclusivity)
{
    GetFileSystem()->MountMemoryFileSystem();
    EXPECT_TRUE(WriteBytesToFile("abc", 3, "mem:/Foo/Bar.bytes"));
    EXPECT_TRUE(PathExists("mem:/foo/bar.BYTES"));
    EXPECT_FALSE(IsDirectoryCreated("mem:/foo"));
    FileAccessor writer, second, reader;
    ASSERT_TRUE(writer.OpenPath("mem:/w", kFileModeWrite, 0));
    EXPECT_FALSE(second.OpenPath("mem:/w", kFileModeWrite, 0));
    EXPECT_FALSE(reader.OpenPath("mem:/w", kFileModeRead, 0));
    writer.Close();
    EXPECT_TRUE(second.OpenPath("mem:/w", kFileModeWrite, 0));
    second.Close();
    // Deleting folder "d" recursively leaves its sibling "d2".
    FileEntry d("mem:/d");
    ASSERT_TRUE(d.CreateDirectory());
    WriteBytesToFile("1", 1, "mem:/d/x");
    WriteBytesToFile("2", 1, "mem:/d2");
    WriteBytesToFile("3", 1, "mem:/d.txt");
    EXPECT_FALSE(d.Delete(false));
    dynamic_array<FileEntryInfo> list(kMemDynamicArray);
    ASSERT_TRUE(GetFileSystem()->Enumerate("mem:/d", list, false, 0));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_STREQ(list[0].path, "mem:/d/x");
    EXPECT_TRUE(d.Delete(true));
    EXPECT_FALSE(PathExists("mem:/d/x"));
    EXPECT_TRUE(PathExists("mem:/d2"));
    EXPECT_TRUE(PathExists("mem:/d.txt"));
    // Move replaces a file, refuses a directory.
    FileEntry src("mem:/d2"), dst("mem:/d.txt"), dir("mem:/dir");
    dir.CreateDirectory();
    EXPECT_FALSE(src.handler->Move(src, dir));
    EXPECT_TRUE(src.handler->Move(src, dst));
    std::string text;
    EXPECT_TRUE(ReadTextFile(text, "mem:/d.txt"));
    EXPECT_EQ(text, "2");
}

TEST(MemoryFiles, HoleZerosLimitsAndModes)
{
    MultiBlocksMemoryFileData* data = FilesNew<MultiBlocksMemoryFileData>(kMemFile, kMemFile, 8192);
    EXPECT_EQ(data->Write(20000, 10, "0123456789"), 10u);
    EXPECT_EQ(data->Size(), 20010u);
    EXPECT_EQ(data->AllocatedBlockCount(), 1u);
    std::vector<uint8_t> out(20010, 0xFF);
    EXPECT_EQ(data->Read(0, out.size(), out.data()), 20010u);
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 20000, [](uint8_t b) { return b == 0; }));
    // Shrinking then growing shows zeros, not the old bytes.
    data->SetLength(20005);
    data->SetLength(20010);
    EXPECT_EQ(data->Read(20005, 5, out.data()), 5u);
    EXPECT_EQ(out[0], 0);
    // A write at a huge offset is refused instead of sizing the block list from it.
    EXPECT_EQ(data->Write(uint64_t(1) << 60, 1, "x"), 0u);
    EXPECT_EQ(data->Write(UINT64_MAX - 1, 4, "xxxx"), 0u);
    MemoryFile file(kMemFile, data, kFileModeRead);
    data->Release(kMemFile);
    uint64_t n = 0;
    EXPECT_FALSE(file.WriteAt(0, 1, "x", &n));
    EXPECT_FALSE(file.Seek(20011, kFileSeekBegin));
    EXPECT_EQ(file.Position(), 0u);
    MemoryFile writer(kMemFile, nullptr, kFileModeWrite);
    EXPECT_FALSE(writer.ReadAt(0, 1, out.data(), &n));
    EXPECT_FALSE(writer.WriteAt(uint64_t(1) << 62, 1, "x", &n));

    // A borrowed single block never grows; an owned one zero-fills a gap.
    uint8_t borrowed[100] = {};
    SingleBlockMemoryFileData* single = FilesNew<SingleBlockMemoryFileData>(kMemFile, kMemFile, borrowed, 100, false);
    std::vector<uint8_t> thirty(30, 7);
    EXPECT_EQ(single->Write(80, 30, thirty.data()), 20u);
    EXPECT_EQ(single->Write(100, 1, thirty.data()), 0u);
    single->Release(kMemFile);
    SingleBlockMemoryFileData* owned = FilesNew<SingleBlockMemoryFileData>(kMemFile, kMemFile, nullptr, 4, false);
    EXPECT_EQ(owned->Write(10, 2, "ab"), 2u);
    uint8_t back[12];
    EXPECT_EQ(owned->Read(0, 12, back), 12u);
    EXPECT_TRUE(std::all_of(back, back + 10, [](uint8_t b) { return b == 0; }));
    owned->Release(kMemFile);
}

TEST(MemoryFiles, RingBufferWriterWaitsForReader)
{
    RingBufferMemoryFileData* ring = FilesNew<RingBufferMemoryFileData>(kMemFile, kMemFile, 1024);
    ring->SetWaitForReader(true);
    std::vector<uint8_t> block(1024, 1);
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(ring->Write(uint64_t(i) * 1024, 1024, block.data()), 1024u);
    std::atomic<bool> written{false};
    std::thread writer([&] {
        ring->Write(8 * 1024, 1024, block.data()); // 8 blocks buffered: waits for the reader
        written = true;
    });
    uint8_t b;
    EXPECT_EQ(ring->Read(0, 1, &b), 1u);
    ring->DiscardUpTo(3000);
    writer.join();
    EXPECT_TRUE(written.load());
    EXPECT_EQ(ring->Read(0, 1, &b), 0u); // below the discarded position
    EXPECT_EQ(ring->Size(), 9u * 1024);
    ring->Release(kMemFile);
}

namespace
{
// What the engine prints to its console while alive.
std::vector<std::string> s_ConsoleLines;
int KeepConsoleLine(int, const char* format, va_list args)
{
    char line[512];
    vsnprintf(line, sizeof(line), format, args);
    s_ConsoleLines.push_back(line);
    return 0;
}
struct ConsoleLines
{
    ConsoleLines()
    {
        s_ConsoleLines.clear();
        SetConsoleHook(&KeepConsoleLine);
    }
    ~ConsoleLines()
    {
        SetConsoleHook(nullptr);
        s_ConsoleLines.clear();
    }
    int Count(const std::string& text) const
    {
        int n = 0;
        for (const std::string& line : s_ConsoleLines)
            n += line.find(text) != std::string::npos;
        return n;
    }
};
} // namespace

TEST_F(FilesTest, ArchiveMountsAndFiles)
{
    std::vector<TestNode> nodes = {{"level0", PatternBytes(5000, 1, true)}, {"a", {}}, {"a/x", {1, 2, 3}}, {"a/y/z", {4}}, {"ab/c", {5}}};
    const std::string dataDir = P("Data");
    CreateDirectory(dataDir.c_str());
    WriteBytesToFile("disk", 4, (dataDir + "/level0").c_str());
    FileSystem* fs = GetFileSystem();
    fs->MountPlayerDataArchive(dataDir.c_str(), (dataDir + "/data.zavel3d").c_str()); // missing: nothing happens
    EXPECT_EQ(fs->Root(), static_cast<FileSystemHandler*>(fs->LocalHandler()));
    ASSERT_TRUE(WriteArchive(dataDir + "/data.zavel3d", nodes, 2, 1024, false, false, false));
    fs->MountPlayerDataArchive(dataDir.c_str(), (dataDir + "/data.zavel3d").c_str());
    ASSERT_NE(fs->PlayerDataArchive(), nullptr);
    {
        // A second mount changes nothing and says so on the engine's console.
        ConsoleLines console;
        FileSystemHandler* root = fs->Root();
        fs->MountPlayerDataArchive(dataDir.c_str(), (dataDir + "/data.zavel3d").c_str());
        EXPECT_EQ(console.Count("Player data archive is already mounted!"), 1);
        EXPECT_EQ(fs->Root(), root);
    }
    EXPECT_EQ(GetFileLength((dataDir + "/level0").c_str()), 5000u); // the archive wins over the disk
    FileAccessor a, b;
    ASSERT_TRUE(a.OpenPath((dataDir + "/a/x").c_str(), kFileModeRead, 0));
    ASSERT_TRUE(b.OpenPath((dataDir + "/a/x").c_str(), kFileModeRead, 0));
    uint8_t buf[3];
    uint64_t n = 0;
    ASSERT_TRUE(a.Read(2, buf, &n));
    ASSERT_TRUE(b.Read(3, buf, &n));
    EXPECT_EQ(a.Position(), 2u);
    EXPECT_EQ(buf[2], 3);
    EXPECT_FALSE(a.Seek(0, kFileSeekEnd));
    EXPECT_TRUE(a.Seek(1, kFileSeekEnd));
    EXPECT_EQ(a.Position(), 2u);

    // Bundles under "archive:/": mounted while one is in use.
    AssetBundleFileSystem* bundles = GetAssetBundleFileSystem();
    EXPECT_FALSE(bundles->IsMounted());
    ArchiveStorageReader* reader = FilesNew<ArchiveStorageReader>(kMemFile);
    ASSERT_EQ(reader->Open((dataDir + "/data.zavel3d").c_str()), 0);
    reader->ReleaseFileHandle();
    reader->SetMountPrefix("CAB-1/");
    ASSERT_TRUE(bundles->AddArchive(reader));
    EXPECT_TRUE(fs->IsMounted(bundles));
    EXPECT_EQ(GetFileLength("archive:/CAB-1/a/y/z"), 1u);
    dynamic_array<FileEntryInfo> list(kMemDynamicArray);
    ASSERT_TRUE(fs->Enumerate("archive:/CAB-1/a", list, false, 0));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_STREQ(list[0].path, "archive:/CAB-1/a/x");
    list.clear();
    ASSERT_TRUE(fs->Enumerate("archive:/CAB-1/a", list, true, 0));
    EXPECT_EQ(list.size(), 3u); // a/x, a/y/z and ab/c (same leading bytes)
    EXPECT_FALSE(fs->Enumerate("archive:/CAB-1/a/y", list, false, 0));
    bundles->RemoveArchive(reader);
    EXPECT_FALSE(bundles->IsMounted());
    EXPECT_FALSE(PathExists("archive:/CAB-1/a/x"));
    reader->Release(kMemFile);
}

// A data folder without an archive is the normal case and says nothing; an archive that cannot be
// opened is reported once and the disk keeps serving the data folder.
TEST_F(FilesTest, APlayerDataArchiveThatIsMissingOrUnreadableLeavesTheDiskServing)
{
    const std::string dataDir = P("Data");
    CreateDirectory(dataDir.c_str());
    WriteBytesToFile("disk", 4, (dataDir + "/level0").c_str());
    const std::string archivePath = dataDir + "/data.zavel3d";
    FileSystem* fs = GetFileSystem();
    {
        ConsoleLines console;
        fs->MountPlayerDataArchive(dataDir.c_str(), archivePath.c_str());
        EXPECT_EQ(console.Count("Player data archive"), 0);
    }
    WriteBytesToFile("not an archive at all", 21, archivePath.c_str());
    {
        ConsoleLines console;
        fs->MountPlayerDataArchive(dataDir.c_str(), archivePath.c_str());
        EXPECT_EQ(console.Count("Failed to install Player data archive: " + archivePath + "!"), 1);
    }
    EXPECT_EQ(fs->PlayerDataArchive(), nullptr);
    EXPECT_EQ(fs->Root(), static_cast<FileSystemHandler*>(fs->LocalHandler()));
    EXPECT_EQ(GetFileLength((dataDir + "/level0").c_str()), 4u);
}

// The runtime's clean-up takes the bundle handler out of the file system it was mounted in, so a
// later start mounts a fresh one (in a child process: the clean-up ends every module's globals).
TEST_F(FilesTest, RuntimeCleanupUnmountsTheBundleHandler)
{
    const std::string archive = P("bundle.zavel3d");
    ASSERT_TRUE(WriteArchive(archive, {{"a", {}}, {"a/x", {1, 2, 3}}}, 2, 1024, false, false, false));
    EXPECT_EXIT(
        {
            FileSystem* fs = GetFileSystem();
            ArchiveStorageReader* reader = FilesNew<ArchiveStorageReader>(kMemFile);
            bool ok = reader->Open(archive.c_str()) == 0;
            reader->ReleaseFileHandle();
            reader->SetMountPrefix("CAB-1/");
            AssetBundleFileSystem* before = GetAssetBundleFileSystem();
            ok = ok && before->AddArchive(reader) && fs->IsMounted(before) && PathExists("archive:/CAB-1/a/x");
            StaticInitRegistry::ExecuteCleanup();
            ok = ok && !PathExists("archive:/CAB-1/a/x") && fs->HandlerForPath("archive:/CAB-1/a/x") == fs->Root();
            ok = ok && !GetAssetBundleFileSystem()->IsMounted();
            reader->Release(kMemFile);
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

namespace
{
// Sets HOME for one test and puts the old value back.
struct ScopedHome
{
    explicit ScopedHome(const std::string& home)
    {
        const char* old = getenv("HOME");
        m_Had = old != nullptr;
        if (old)
            m_Old = old;
        setenv("HOME", home.c_str(), 1);
    }
    ~ScopedHome()
    {
        if (m_Had)
            setenv("HOME", m_Old.c_str(), 1);
        else
            unsetenv("HOME");
    }
    bool m_Had = false;
    std::string m_Old;
};
} // namespace

TEST_F(FilesTest, LocalHandlerOpenModesReadsAtTheEndAndDeletes)
{
    LocalFileSystemPosix* local = GetFileSystem()->LocalHandler();
    const struct
    {
        int mode;
        bool opens;
        int error;
    } opens[] = {
        {kFileModeRead, false, kFileErrorNotFound},
        {kFileModeReadWrite, true, kFileErrorNone}, // creates the missing file
        {7, false, kFileErrorFailed},
    };
    for (size_t i = 0; i < std::size(opens); ++i)
    {
        SCOPED_TRACE(i);
        FileEntry entry(P("open" + std::to_string(i)));
        EXPECT_EQ(local->Open(entry, opens[i].mode, 0), opens[i].opens);
        EXPECT_EQ(entry.lastError, opens[i].error);
        EXPECT_EQ(entry.handler, local);
        EXPECT_EQ(IsExistingFile(entry.Path()), opens[i].opens);
        EXPECT_TRUE(local->Close(entry));
    }

    // At the end a plain read answers false, a positioned read true with no bytes.
    ASSERT_TRUE(WriteBytesToFile("abc", 3, P("end").c_str()));
    FileEntry end(P("end"));
    ASSERT_TRUE(local->Open(end, kFileModeRead, 0));
    char buffer[8];
    uint64_t n = 99;
    EXPECT_TRUE(local->Read(end, 8, buffer, &n));
    EXPECT_EQ(n, 3u);
    EXPECT_FALSE(local->Read(end, 8, buffer, &n));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(end.lastError, kFileErrorNone);
    EXPECT_TRUE(local->ReadAt(end, 3, 8, buffer, &n));
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(local->Close(end));

    // A directory link goes, the directory it names keeps its contents.
    ASSERT_TRUE(CreateDirectory(P("target").c_str()));
    ASSERT_TRUE(WriteBytesToFile("x", 1, P("target/kept").c_str()));
    ASSERT_EQ(symlink(P("target").c_str(), P("link").c_str()), 0);
    FileEntry link(P("link"));
    EXPECT_TRUE(local->Delete(link, true));
    EXPECT_FALSE(PathExists(P("link").c_str()));
    EXPECT_TRUE(IsExistingFile(P("target/kept").c_str()));
    // Without recursion a directory with contents stays.
    FileEntry target(P("target"));
    EXPECT_FALSE(local->Delete(target, false));
    EXPECT_TRUE(IsExistingFile(P("target/kept").c_str()));
    EXPECT_TRUE(local->Delete(target, true));
    EXPECT_FALSE(PathExists(P("target").c_str()));

    std::string parent = "unchanged";
    EXPECT_TRUE(local->ParentPath("/a", parent));
    EXPECT_EQ(parent, "");
    parent = "unchanged";
    EXPECT_FALSE(local->ParentPath("a\\", parent));
    EXPECT_EQ(parent, "unchanged");
}

TEST_F(FilesTest, LocalHandlerHomeAndUserConfigFolder)
{
    ScopedHome home(m_Dir);
    LocalFileSystemPosix* local = GetFileSystem()->LocalHandler();
    EXPECT_EQ(local->ToAbsolute("~/x"), m_Dir + "/x");
    SetCurrentDirectory("/d");
    EXPECT_EQ(local->ToAbsolute("x"), "/d/x");
    EXPECT_EQ(local->ToAbsolute("/abs"), "/abs");

    // The folder is made one level deep, and said so on the console once.
    ASSERT_EQ(mkdir(P(".config").c_str(), 0700), 0);
    const std::string folder = P(".config/zavel3d");
    ConsoleLines console;
    EXPECT_EQ(local->UserConfigFolder(), folder);
    EXPECT_TRUE(IsDirectoryCreated(folder.c_str()));
    EXPECT_EQ(console.Count("Creating user config folder: " + folder), 1);
    EXPECT_EQ(local->UserConfigFolder(), folder);
    EXPECT_EQ(console.Count("Creating user config folder:"), 1);
}

// Only a folder that could not be made is reported, on the engine's console.
TEST_F(FilesTest, CreateDirectoryReportsOnlyAFolderItCouldNotMake)
{
    ConsoleLines console;
    ASSERT_TRUE(WriteBytesToFile("x", 1, P("file").c_str()));
    EXPECT_FALSE(CreateDirectory(P("file").c_str()));
    EXPECT_TRUE(CreateDirectory(m_Dir.c_str()));
    EXPECT_TRUE(CreateDirectory(P("new").c_str()));
    EXPECT_TRUE(IsDirectoryCreated(P("new").c_str()));
    EXPECT_EQ(console.Count("CreateDirectory"), 0);
    const std::string deep = P("missing/sub");
    EXPECT_FALSE(CreateDirectory(deep.c_str()));
    EXPECT_EQ(console.Count("CreateDirectory '" + deep + "' failed: "), 1);
}

TEST_F(FilesTest, FileTracksItsPositionAndOwnsItsHandles)
{
    const std::string path = P("tracked.bin");
    File file;
    EXPECT_FALSE(file.Open(path.c_str(), kFileModeRead, 0)); // missing, one attempt
    EXPECT_FALSE(file.IsOpen());
    ASSERT_TRUE(file.Open(path.c_str(), kFileModeWrite, File::kRetryOpen));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_TRUE(file.Write("0123456789", 10));
    EXPECT_EQ(file.Position(), 10u);
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.IsOpen());

    // Opening again starts at 0; a positioned read sets the position after what it read.
    ASSERT_TRUE(file.Open(path.c_str(), kFileModeRead, 0));
    EXPECT_EQ(file.Position(), 0u);
    EXPECT_EQ(file.GetFileLength(), 10u);
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, 3), 3u);
    EXPECT_EQ(file.Position(), 3u);
    EXPECT_EQ(file.ReadAt(4, buffer, 16), 6u);
    EXPECT_EQ(std::string(buffer, 6), "456789");
    EXPECT_EQ(file.Position(), 10u);
    EXPECT_EQ(file.Read(buffer, 4), 0u);
    EXPECT_EQ(file.Position(), 10u);
}

// Bytes that never reach the disk are not a successful write: /dev/full takes the buffered
// write and refuses it when the close flushes.
TEST_F(FilesTest, WritesThatCannotBeFlushedFail)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    ConsoleLines console;
    EXPECT_FALSE(WriteBytesToFile("fare", 4, "/dev/full"));

    File file;
    ASSERT_TRUE(file.Open("/dev/full", kFileModeWrite, 0));
    EXPECT_TRUE(file.Write("fare", 4)); // buffered
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(console.Count("Closing file /dev/full"), 1);
}

// A failed open is an answer: whichever handler refused it, nothing is reported.
TEST_F(FilesTest, FailedFileOpenReportsNothing)
{
    GetFileSystem()->MountMemoryFileSystem();
    ArchiveFileSystem archive("archive:/");
    GetFileSystem()->Mount(&archive);
    ConsoleLines console;
    for (const char* path : {"mem:/missing.bytes", "archive:/CAB-none/none"})
    {
        File file;
        EXPECT_FALSE(file.Open(path, kFileModeRead, 0)) << path;
        EXPECT_FALSE(file.IsOpen()) << path;
    }
    File writer;
    EXPECT_FALSE(writer.Open("archive:/CAB-none/none", kFileModeWrite, 0));
    EXPECT_EQ(console.Count("Closing file"), 0);
    GetFileSystem()->Unmount(&archive);
}

// A writer that opens after a reader keeps the file locked until the last of them closes.
TEST_F(FilesTest, MemoryFileStaysLockedUntilItsLastOpenFileCloses)
{
    GetFileSystem()->MountMemoryFileSystem();
    ASSERT_TRUE(WriteBytesToFile("abc", 3, "mem:/shared"));
    FileAccessor reader, writer, late;
    ASSERT_TRUE(reader.OpenPath("mem:/shared", kFileModeRead, 0));
    EXPECT_FALSE(IsFileLocked("mem:/shared"));
    ASSERT_TRUE(writer.OpenPath("mem:/shared", kFileModeAppend, 0));
    EXPECT_TRUE(IsFileLocked("mem:/shared"));
    uint64_t n = 0;
    ASSERT_TRUE(writer.Write(1, "d", &n));
    char buffer[4] = {};
    EXPECT_TRUE(reader.ReadAt(0, 4, buffer, &n));
    EXPECT_EQ(std::string(buffer, n), "abcd"); // one data object behind both
    EXPECT_TRUE(writer.Close());
    EXPECT_TRUE(IsFileLocked("mem:/shared"));
    EXPECT_FALSE(late.OpenPath("mem:/shared", kFileModeRead, 0));
    EXPECT_TRUE(reader.Close());
    EXPECT_FALSE(IsFileLocked("mem:/shared"));
    EXPECT_TRUE(late.OpenPath("mem:/shared", kFileModeWrite, 0));
}
