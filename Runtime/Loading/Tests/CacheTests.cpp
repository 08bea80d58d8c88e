/*
 * Tests the on-disk cache from entry folder names and "__info" index files up to scanning,
 * eviction, temporary folders and moves. The fixture points the library folder at a scratch
 * folder, and tests lay out entries there with chosen sizes and times. A Cache then builds its
 * accounts from those files in a scan, so a test has to call WaitForScan before it reads entries
 * or byte counts. Locks are taken on a folder's "__lock" file, which lets a test play the part of
 * another writer within the same process.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Core/Hash/Hash128.h"
#include "Runtime/Core/Hash/Sha1.h"
#include "Runtime/Core/Options/CacheFolder.h"
#include "Runtime/Core/Strings/PathNameUtility.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Loading/CacheFiles.h"
#include "Runtime/Loading/CachingManager.h"
#include "Runtime/Loading/Tests/LoadingTestSupport.h"

namespace
{
// In seconds, the unit of the entry times: 86400.
const int64_t kDay = 24 * 60 * 60;

void WriteFile(const std::string& path, const std::string& text)
{
    FILE* f = fopen(path.c_str(), "wb");
    // A failed ASSERT leaves only this helper; the calling test carries on without the file.
    ASSERT_NE(f, nullptr) << path;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

std::string ReadFile(const std::string& path)
{
    std::string text;
    FILE* f = fopen(path.c_str(), "rb");
    // A missing file reads the same as an empty one, so callers compare against text that can't be
    // empty.
    if (!f)
        return text;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        text.append(buf, n);
    fclose(f);
    return text;
}

// Holds the exclusive "__lock" of a folder, as a writer does.
class HeldLock
{
public:
    explicit HeldLock(const std::string& folder)
    {
        std::string path = JoinPath(folder, "__lock");
        m_Fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
        // flock locks belong to the open file and not to the process, so the cache's own attempt
        // through another descriptor is refused even though it comes from this process. LOCK_NB
        // makes a clash fail the test at once instead of hanging it.
        EXPECT_EQ(flock(m_Fd, LOCK_EX | LOCK_NB), 0);
    }
    // Closing the descriptor gives up the lock, but the "__lock" file itself stays in the folder.
    ~HeldLock() { close(m_Fd); }

private:
    int m_Fd;
};

class CacheTest : public ::testing::Test
{
protected:
    // The cache reads, writes, moves and locks its files through the engine's file layer.
    void SetUp() override
    {
        CreateFileSystem();
        SetLibraryFolderForTests(m_Scratch.Path());
        m_Shared = JoinPath(GetCachingRoot(), "Shared");
    }
    void TearDown() override
    {
        // The manager goes first, while the library folder and the file layer that its caches work
        // through are still in place.
        DestroyCachingManager();
        SetLibraryFolderForTests("");
        DestroyFileSystem();
    }
    // An entry folder with a data file of `dataBytes` bytes and an entry index of `time`.
    std::string MakeEntry(const std::string& name, size_t dataBytes, int64_t time)
    {
        std::string folder = JoinPath(m_Shared, name);
        EXPECT_TRUE(CreateDirectoryRecursive(folder));
        WriteFile(JoinPath(folder, "__data"), std::string(dataBytes, 'x'));
        // The time written here decides the entry's age in the scan and in eviction. The call
        // returns the number of bytes written, so 0 means that it failed.
        EXPECT_GT(WriteEntryIndex(folder, {"__data"}, time), 0u);
        return folder;
    }
    ScratchFolder m_Scratch;
    LogCapture m_Log;
    std::string m_Shared;
};

// [SECTION] Names and places
TEST(CacheNames, EntryFolderNameIgnoresTheQueryAndDependsOnTheHash)
{
    Hash128 hash(1, 2, 3, 4), other(5, 6, 7, 8);
    std::string plain = GetCacheEntryFolderName("http://host/dir/city.bundle", hash);
    EXPECT_EQ(plain, GetCacheEntryFolderName("http://host/dir/city.bundle?v=12&x=y", hash));
    EXPECT_NE(plain, GetCacheEntryFolderName("http://host/dir/city.bundle", other));
    // The name is the SHA-1 of the last path part followed by the hash as text: 11 characters of
    // "city.bundle" plus 32 hex digits, 43 in all. Host and folders don't count, so equal file
    // names with equal hashes share one entry folder.
    EXPECT_EQ(plain, ComputeSHA1Hex(("city.bundle" + hash.ToString()).c_str(), 11 + 32));
    // A default-constructed hash adds no digits: only the 11 characters of the file name are
    // hashed.
    EXPECT_EQ(GetCacheEntryFolderName("http://host/city.bundle", Hash128()), ComputeSHA1Hex("city.bundle", 11));
    // SHA-1 gives 20 bytes, written as two hex digits each.
    EXPECT_EQ(plain.size(), 40u);
}

TEST(CacheNames, UnsafeNamesCannotLeaveTheCacheFolder)
{
    ScratchFolder scratch;
    LogCapture log;
    SetLibraryFolderForTests(scratch.Path());
    // Covers parent steps at the start and in the middle, an absolute path, empty parts, a lone
    // dot and a backslash. Each must be refused as a whole and not shortened to something usable.
    for (const char* bad : {"..", "../x", "/etc", "a/../b", "a//b", "a/", ".", "a\\b"})
    {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(IsSafeCacheSubfolderName(bad));
        // The result is empty even though creation was asked for, so a caller has to check for an
        // empty path before using it.
        EXPECT_EQ(GetCachingSubfolder(bad, true), "");
    }
    // Stricter than GetCachingSubfolder, which accepts "Shared/abc" below: here the name must be a
    // single folder, because it is placed directly under "Shared".
    EXPECT_EQ(GetCacheFolderPath("a/b", false), "");
    EXPECT_EQ(GetCacheFolderPath("..", true), "");
    EXPECT_TRUE(log.Contains("Invalid cache folder name"));
    EXPECT_FALSE(IsDirectoryPath(JoinPath(scratch.Path(), "b")));

    EXPECT_EQ(GetCachingSubfolder("", false), JoinPath(scratch.Path(), "ZavelCache"));
    EXPECT_EQ(GetCachingSubfolder("Shared/abc", true), JoinPath(scratch.Path(), "ZavelCache/Shared/abc"));
    EXPECT_TRUE(IsDirectoryPath(JoinPath(scratch.Path(), "ZavelCache/Shared/abc")));
    EXPECT_EQ(GetCacheFolderPath("abc", false), JoinPath(scratch.Path(), "ZavelCache/Shared/abc"));
    DestroyCachingManager();
    SetLibraryFolderForTests("");
}

TEST(CacheNames, LibraryFolderFollowsTheDataHome)
{
    SetLibraryFolderForTests("");
    // Copied into a string, because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    std::string saved = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
    setenv("XDG_DATA_HOME", "/var/tmp/data", 1);
    EXPECT_EQ(GetLibraryFolder(), "/var/tmp/data/Zavel");
    EXPECT_EQ(GetCachingRoot(), "/var/tmp/data/Zavel/ZavelCache");
    unsetenv("XDG_DATA_HOME");
    // The fallback is built on HOME, so it can only be checked when HOME is set to an absolute
    // path.
    if (getenv("HOME") && getenv("HOME")[0] == '/')
    {
        EXPECT_EQ(GetLibraryFolder(), JoinPath(getenv("HOME"), ".local/share/Zavel"));
    }
    if (!saved.empty())
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
}

// [SECTION] Entry index
TEST_F(CacheTest, EntryIndexKeepsTimesBeyond32Bits)
{
    std::string folder = JoinPath(m_Scratch.Path(), "entry");
    ASSERT_TRUE(CreateDirectoryRecursive(folder));
    const int64_t future = int64_t(1) << 33; // past 2106
    std::vector<std::string> names{"__data", "extra"};
    size_t written = WriteEntryIndex(folder, names, future);
    // The return value is the file's size: 3 + 11 + 2 + 7 + 6 = 29 bytes for the five lines below,
    // newlines included.
    EXPECT_EQ(written, ReadFile(JoinPath(folder, "__info")).size());
    // The layout is one item per line: the marker -1, the time, the number of names, then the
    // names. The time is 2 to the power 33, which 32 bits would cut to 0.
    EXPECT_EQ(ReadFile(JoinPath(folder, "__info")), "-1\n8589934592\n2\n__data\nextra\n");

    int64_t time = 0;
    std::vector<std::string> read;
    ASSERT_TRUE(ReadEntryIndex(folder, time, &read));
    EXPECT_EQ(time, future);
    EXPECT_EQ(read, names);
    // A missing folder is not created on the way; the write fails and reports 0 bytes.
    EXPECT_EQ(WriteEntryIndex(JoinPath(folder, "missing"), names, 1), 0u);
}

// One "__info" text and what the reader should make of it. The names are compared only when ok is
// true; reportsError tells a file that is merely refused from one that is logged as corrupt.
struct EntryIndexCase
{
    const char* name;
    const char* text;
    bool ok;
    std::vector<std::string> names;
    bool reportsError;
};

TEST_F(CacheTest, EntryIndexReaderChecksEveryField)
{
    // A marker of 1 or 0 is refused silently, while text that isn't a number is reported. The
    // count has to be met: 3 with only a and b fails, 3 with a to d gives the first three. A count
    // of 0 or less gives no names but still needs a fourth line to be accepted. Names may not
    // contain a folder part, since they are joined to the entry's path.
    const EntryIndexCase cases[] = {
        {"three listed", "-1\n100\n3\na\nb\nc\n", true, {"a", "b", "c"}, false},
        {"blank lines dropped", "\n-1\n\n100\n3\na\n\nb\nc", true, {"a", "b", "c"}, false},
        {"extra names ignored", "-1\n100\n3\na\nb\nc\nd\n", true, {"a", "b", "c"}, false},
        {"zero files", "-1\n100\n0\nx\n", true, {}, false},
        {"negative count", "-1\n100\n-4\nx\n", true, {}, false},
        {"zero files, no fourth line", "-1\n100\n0\n", false, {}, false},
        {"older layout", "1\n100\n1\na\n", false, {}, false},
        {"zero marker", "0\n100\n1\na\n", false, {}, false},
        {"empty file", "", false, {}, true},
        {"two of three listed", "-1\n100\n3\na\nb\n", false, {}, true},
        {"huge count", "-1\n100\n2147483647\na\n", false, {}, true},
        {"count past 64 bits", "-1\n100\n99999999999999999999\n", false, {}, true},
        {"time not a number", "-1\n12ab\n1\na\n", false, {}, true},
        {"negative time", "-1\n-5\n1\na\n", false, {}, true},
        {"no count", "-1\n100\n", false, {}, true},
        {"marker garbage", "xyz\n", false, {}, true},
        {"name escapes", "-1\n100\n1\n../../etc/passwd\n", false, {}, true},
        {"name with folder", "-1\n100\n1\nsub/file\n", false, {}, true},
    };
    std::string folder = JoinPath(m_Scratch.Path(), "entry");
    ASSERT_TRUE(CreateDirectoryRecursive(folder));
    for (const EntryIndexCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh capture for each case, so that the count below holds only this case's messages.
        LogCapture log;
        WriteFile(JoinPath(folder, "__info"), c.text);
        // The odd time and the "stale" name are planted to show that a successful read sets the
        // time and replaces the list instead of adding to it.
        int64_t time = -7;
        std::vector<std::string> names{"stale"};
        EXPECT_EQ(ReadEntryIndex(folder, time, &names), c.ok);
        if (c.ok)
        {
            EXPECT_EQ(time, 100);
            EXPECT_EQ(names, c.names);
        }
        EXPECT_EQ(log.Count() > 0, c.reportsError);
    }
    // An oversized file is not read into memory.
    WriteFile(JoinPath(folder, "__info"), "-1\n100\n1\n" + std::string(2 << 20, 'a'));
    // The file has a valid nine-byte head followed by 2 << 20 = 2097152 characters of name, so it
    // is the length alone that gets it refused.
    int64_t time = 0;
    EXPECT_FALSE(ReadEntryIndex(folder, time, nullptr));
}

// [SECTION] Cache index
TEST_F(CacheTest, NewCacheWritesItsIndexIntoItsOwnFolderAndReadsItBack)
{
    ASSERT_TRUE(CreateDirectoryRecursive(m_Shared));
    CachingManager& manager = GetCachingManager();
    Cache* cache = manager.GetCurrentCache();
    ASSERT_NE(cache, nullptr);
    // The scan ends by writing the index, so the file is read only after it has finished.
    cache->WaitForScan();
    EXPECT_TRUE(IsCachingReady());
    EXPECT_TRUE(manager.IsCachingEnabled());
    EXPECT_TRUE(manager.IsCompressionEnabled());
    EXPECT_EQ(cache->GetName(), "Shared");
    // The largest 64-bit value, so by default no size limit is ever reached.
    EXPECT_EQ(cache->GetMaximumBytes(), INT64_MAX);

    // The index belongs in the cache's own folder; in the root, several caches would overwrite
    // each other's.
    EXPECT_FALSE(PathExists(JoinPath(GetCachingRoot(), "__info")));
    int64_t stored = 0;
    ASSERT_TRUE(ReadCacheIndexFile(m_Shared, stored));
    EXPECT_EQ(stored, cache->GetExpirationTime());
    // The expiration was worked out from an earlier reading of the clock, so a few seconds of
    // difference are allowed.
    EXPECT_NEAR(static_cast<double>(stored), static_cast<double>(GetCacheTimeNow() + Cache::kDefaultExpirationDelay), 5.0);
    EXPECT_EQ(ReadFile(JoinPath(m_Shared, "__info")), std::to_string(stored) + "\n1\n0\n");

    EXPECT_EQ(manager.CreateCache("../../outside", 10), nullptr);
    EXPECT_TRUE(m_Log.Contains("Invalid cache name"));
    // A refused name is not harmless to the state: caching reported ready above and no longer does
    // here.
    EXPECT_FALSE(IsCachingReady());
    // A successful call also makes the new cache the current one, which the limit of 10 read back
    // below confirms.
    ASSERT_NE(manager.CreateCache("Other", 10), nullptr);
    EXPECT_EQ(manager.GetCurrentCache()->GetMaximumBytes(), 10);
}

// Work on another thread holds a share of the cache it began with: a switch frees the old cache
// only when the last share goes, and the holder can go on using it until then.
TEST_F(CacheTest, ASwitchFreesTheOldCacheOnlyWhenItsLastShareGoes)
{
    const std::string entry = MakeEntry("entry", 100, GetCacheTimeNow() - kDay);
    CachingManager& manager = GetCachingManager();
    std::shared_ptr<Cache> held = manager.AcquireCurrentCache();
    ASSERT_NE(held, nullptr);
    held->WaitForScan();
    // Shows whether the cache still exists without keeping it alive, which another shared pointer
    // would do.
    const std::weak_ptr<Cache> watch = held;
    std::promise<void> switched;
    std::string nameSeen;
    bool roomSeen = false;
    // The share is moved into the thread's lambda, so the test itself keeps none and the worker's
    // is the last one outside the manager. The lambda is mutable because it has to reset that
    // share. The future makes the worker wait until the switch has happened.
    std::thread worker([&, share = std::move(held), go = switched.get_future()]() mutable {
        go.wait();
        nameSeen = share->GetName();
        share->UpdateEntryTime(entry, GetCacheTimeNow());
        roomSeen = share->FreeSpace(10);
        share.reset();
    });
    const Cache* other = manager.CreateCache("Other", 10);
    // EXPECT and not ASSERT: returning here would destroy a thread that has not been joined, which
    // ends the whole process.
    EXPECT_NE(other, nullptr);
    EXPECT_EQ(manager.GetCurrentCache(), other);
    // The manager has let go of the old cache, but the waiting worker still holds its share.
    EXPECT_FALSE(watch.expired());
    switched.set_value();
    worker.join();
    // The worker's plain variables may be read from here on, because the join orders its writes
    // before these reads.
    EXPECT_EQ(nameSeen, "Shared");
    EXPECT_TRUE(roomSeen);
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(PathExists(entry)) << "files on disk stay";
}

TEST_F(CacheTest, CorruptCacheIndexIsReportedAndTheFreshExpirationKept)
{
    ASSERT_TRUE(CreateDirectoryRecursive(m_Shared));
    WriteFile(JoinPath(m_Shared, "__info"), "not a time\n1\n0\n");
    // Planted so that the check below shows a failed read leaves the caller's value alone.
    int64_t expiration = -1;
    EXPECT_FALSE(ReadCacheIndexFile(m_Shared, expiration));
    EXPECT_EQ(expiration, -1);
    EXPECT_TRUE(m_Log.Contains("Corrupt cache index"));

    Cache cache;
    // An unreadable index does not stop Init: the expiration falls back to the present time plus
    // the default delay.
    ASSERT_TRUE(cache.Init("Shared", false));
    EXPECT_NEAR(static_cast<double>(cache.GetExpirationTime()), static_cast<double>(GetCacheTimeNow() + Cache::kDefaultExpirationDelay), 5.0);
    WriteFile(JoinPath(m_Shared, "__info"), "4102444800\n1\n0\n");
    ASSERT_TRUE(cache.Init("Shared", false));
    // A readable index wins over the default. The value also lies above 2147483647, so a signed
    // 32-bit time would not hold it.
    EXPECT_EQ(cache.GetExpirationTime(), 4102444800);
    EXPECT_FALSE(cache.Init("../elsewhere", false));
}

// [SECTION] Scan
TEST_F(CacheTest, ScanCountsEntriesDeletesExpiredOnesAndKeepsBrokenOnesFirst)
{
    const int64_t now = GetCacheTimeNow();
    std::string recent = MakeEntry("recent", 300, now - kDay);
    std::string older = MakeEntry("older", 200, now - 10 * kDay);
    // One entry past the expiry age, next to others of 1 and 10 days that must survive the same
    // scan.
    std::string expired = MakeEntry("expired", 100, now - 151 * kDay);
    std::string broken = MakeEntry("broken", 50, now);
    // The folder and its data are intact and only the index is unreadable, so the entry has to be
    // kept and counted, not dropped.
    WriteFile(JoinPath(broken, "__info"), "-1\nnot a time\n1\n__data\n");
    ASSERT_TRUE(CreateDirectoryRecursive(JoinPath(recent, "nested")));
    WriteFile(JoinPath(recent, "nested/part"), std::string(7, 'y'));

    Cache cache;
    ASSERT_TRUE(cache.Init("Shared", true));
    cache.WaitForScan();
    EXPECT_TRUE(cache.IsReady());

    EXPECT_FALSE(PathExists(expired));
    std::vector<CacheEntry> entries = cache.GetEntries();
    // Four folders were made and the expired one is gone. The list runs from least to most recent.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].path, broken);
    // With no readable time the entry counts as 0, which puts it at the front, ahead of all
    // entries with a real date.
    EXPECT_EQ(entries[0].time, 0);
    EXPECT_EQ(entries[1].path, older);
    EXPECT_EQ(entries[2].path, recent);
    const int64_t infoBytes = GetFolderSize(recent) - 300 - 7;
    // An entry's size takes in the whole folder: the 300 data bytes, the 7 bytes in the nested
    // folder and the index, not just "__data".
    EXPECT_EQ(entries[2].size, 300 + 7 + infoBytes);
    EXPECT_EQ(cache.GetBytesUsed(), GetFolderSize(recent) + GetFolderSize(older) + GetFolderSize(broken));
    EXPECT_TRUE(m_Log.Contains("Corrupt cache entry index"));
    // The scan ends by writing the index with the least recent entry's time.
    EXPECT_EQ(ReadFile(JoinPath(m_Shared, "__info")), std::to_string(cache.GetExpirationTime()) + "\n1\n0\n");

    // Scanning again (also over a scan still running) rebuilds the same accounting.
    const int64_t used = cache.GetBytesUsed();
    // The second Init may arrive while the first scan is still running. Results of the two must
    // not add up: still 3 entries and the same bytes, not 6 and double.
    ASSERT_TRUE(cache.Init("Shared", true));
    ASSERT_TRUE(cache.Init("Shared", true));
    cache.WaitForScan();
    EXPECT_EQ(cache.GetEntries().size(), 3u);
    EXPECT_EQ(cache.GetBytesUsed(), used);

    // A new time also moves the entry to the back of the list, so the order stays right for
    // eviction without another scan.
    cache.UpdateEntryTime(older, now);
    entries = cache.GetEntries();
    EXPECT_EQ(entries.back().path, older);
    EXPECT_EQ(entries.back().time, now);
}

// [SECTION] Eviction
TEST_F(CacheTest, FreeSpaceSkipsLockedAndInUseFoldersAndEvictsTheNextOlder)
{
    const int64_t now = GetCacheTimeNow();
    std::string oldest = MakeEntry("a_oldest", 100, now - 30 * kDay);
    std::string inUse = MakeEntry("b_inuse", 100, now - 20 * kDay);
    std::string next = MakeEntry("c_next", 100, now - 10 * kDay);
    std::string newest = MakeEntry("d_newest", 100, now - 1 * kDay);

    Cache cache;
    ASSERT_TRUE(cache.Init("Shared", true));
    cache.WaitForScan();
    const int64_t used = cache.GetBytesUsed();
    const int64_t each = GetFolderSize(next);
    // The limit is set to exactly what is in use, so no byte is free and even a small request has
    // to evict something.
    cache.SetMaximumBytes(used);
    EXPECT_EQ(cache.GetFreeBytes(), 0);

    cache.MarkInUse(inUse);
    {
        HeldLock lock(oldest); // another writer holds it
        EXPECT_TRUE(IsFileOrFolderLocked(oldest));
        // The oldest is locked and the second is marked in use, so "c_next" is the first that can
        // go. Its 100 data bytes alone cover the 10 asked for, and eviction stops before
        // "d_newest".
        EXPECT_TRUE(cache.FreeSpace(10));
    }
    EXPECT_TRUE(PathExists(oldest));
    EXPECT_TRUE(PathExists(inUse));
    EXPECT_FALSE(PathExists(next));
    EXPECT_TRUE(PathExists(newest));
    // The account drops by the full size of the evicted folder, index included. The "__lock" file
    // added to the oldest is empty and so changes no total.
    EXPECT_EQ(cache.GetBytesUsed(), used - each);

    // Once unlocked the oldest goes first; the folder in use never does.
    EXPECT_FALSE(IsFileOrFolderLocked(oldest));
    // Asks for the whole limit, which can't be met while the folder in use stays. The call returns
    // false but has still evicted all it could, so false does not mean that nothing was deleted.
    EXPECT_FALSE(cache.FreeSpace(used));
    EXPECT_FALSE(PathExists(oldest));
    EXPECT_FALSE(PathExists(newest));
    EXPECT_TRUE(PathExists(inUse));
    EXPECT_EQ(cache.GetEntries().size(), 1u);

    cache.MarkNotInUse(inUse);
    EXPECT_FALSE(cache.IsInUse(inUse));
    // With the mark gone the last folder can go too. Nothing is left in use, so a request as large
    // as the limit just fits.
    EXPECT_TRUE(cache.FreeSpace(used));
    EXPECT_FALSE(PathExists(inUse));
    EXPECT_EQ(cache.GetBytesUsed(), 0);
}

// [SECTION] Temporary folders and moves
TEST_F(CacheTest, TemporaryFoldersAreCleanedUnlessAWriterHoldsTheirLock)
{
    std::string written = MakeTemporaryFolder();
    std::string abandoned = MakeTemporaryFolder();
    std::string unlockedWithLockFile = MakeTemporaryFolder();
    ASSERT_FALSE(written.empty());
    // rfind with start 0 can match only at the beginning, so this checks that the path starts with
    // the Temp folder.
    EXPECT_EQ(written.rfind(JoinPath(GetCachingRoot(), "Temp") + "/", 0), 0u);
    EXPECT_NE(written, abandoned);
    // Has the lock file but nobody holding it, as when a writer ended without tidying up. It must
    // be cleaned like the folder that has no lock file at all.
    WriteFile(JoinPath(unlockedWithLockFile, "__lock"), "");
    WriteFile(JoinPath(abandoned, "__data"), "partial");

    {
        // Held just for the clean-up: a held lock is the one thing that marks a temporary folder
        // as still being written.
        HeldLock lock(written);
        CleanTemporaryFolders();
    }
    EXPECT_TRUE(IsDirectoryPath(written));
    EXPECT_FALSE(PathExists(abandoned));
    EXPECT_FALSE(PathExists(unlockedWithLockFile));
}

TEST_F(CacheTest, MoveEntryFolderRefusesAnExistingDestination)
{
    std::string temp = MakeTemporaryFolder();
    ASSERT_FALSE(temp.empty());
    WriteFile(JoinPath(temp, "__data"), "new");
    std::string existing = MakeEntry("existing", 3, GetCacheTimeNow());

    // A refused move changes neither side: the temporary folder stays for the caller to deal with,
    // and the existing entry keeps its "xxx".
    EXPECT_FALSE(MoveEntryFolder(temp, existing));
    EXPECT_TRUE(m_Log.Contains("destination exists"));
    EXPECT_TRUE(IsDirectoryPath(temp));
    EXPECT_EQ(ReadFile(JoinPath(existing, "__data")), "xxx");

    std::string target = JoinPath(m_Shared, "fresh");
    // The same temporary folder can be moved after the refusal, this time to a path that does not
    // exist yet under an existing parent.
    EXPECT_TRUE(MoveEntryFolder(temp, target));
    EXPECT_EQ(ReadFile(JoinPath(target, "__data")), "new");

    EXPECT_FALSE(MoveEntryFolder(JoinPath(m_Shared, "nothing"), JoinPath(m_Shared, "other")));
    // The file layer's own error code.
    EXPECT_TRUE(m_Log.Contains("error code - " + std::to_string(kFileErrorNotFound)));
}

// Index files and moved entries carry the file flags the cache sets through the engine's file
// layer: an entry index is kept out of device backups, a temporary folder (flagged so by its
// writer) is part of the backup again once it is moved into place.
TEST_F(CacheTest, IndexFilesAndMovedEntriesCarryTheirFileFlags)
{
    const char* kExcluded = "user.zavel.exclude-from-backup";
    // With a null buffer and size 0, getxattr returns the length of the value, or -1 if there is
    // none. So 0 or more means the attribute is present, even when its value is empty.
    auto excluded = [&](const std::string& path) { return getxattr(path.c_str(), kExcluded, nullptr, 0) >= 0; };

    const std::string temp = MakeTemporaryFolder();
    ASSERT_FALSE(temp.empty());
    ASSERT_TRUE(SetFileFlags(temp.c_str(), 3, 3));
    if (!excluded(temp))
        GTEST_SKIP() << "the scratch file system keeps no extended attributes";
    ASSERT_GT(WriteEntryIndexNow(temp, {"__data"}), 0u);
    EXPECT_TRUE(excluded(JoinPath(temp, "__info")));

    const std::string target = JoinPath(m_Shared, "flagged");
    // Made beforehand because no entry has created the parent yet; the target itself must not
    // exist, or the move is refused.
    ASSERT_TRUE(CreateDirectoryRecursive(m_Shared));
    ASSERT_TRUE(MoveEntryFolder(temp, target));
    // The move clears the flag on the folder alone. The index inside has its own flag, and that
    // one has to survive.
    EXPECT_FALSE(excluded(target));
    EXPECT_TRUE(excluded(JoinPath(target, "__info")));
}

TEST(CacheFolders, NoLibraryFolderMeansNoTemporaryFolder)
{
    LogCapture log;
    // No folder can be created under /proc, not even by root, so the failure doesn't depend on who
    // runs the test.
    SetLibraryFolderForTests("/proc/zavel-no-such-place");
    // The failure comes back as an empty path together with the logged message, so callers must
    // test for an empty path before they write.
    EXPECT_EQ(MakeTemporaryFolder(), "");
    EXPECT_TRUE(log.Contains("Failed to get Caching Temp directory!"));
    SetLibraryFolderForTests("");
}
}
