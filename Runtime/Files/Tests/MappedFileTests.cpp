#include "Runtime/Files/Tests/FilesTestSupport.h"
#include "Runtime/Files/Archive/ArchiveStorageReader.h"
#include "Runtime/Files/Internal/MappedFile.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
struct Probe
{
    const uint8_t* at;
    uint8_t value;
};

bool ReadByte(void* user)
{
    Probe& p = *static_cast<Probe*>(user);
    p.value = *static_cast<const volatile uint8_t*>(p.at);
    return true;
}
}

// A page the file lost while mapped faults; the access reports it instead of ending the program,
// and the mapping is not trusted afterwards.
TEST_F(FilesTest, MappedFileAccessSurvivesACutFile)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const std::string path = P("cut.bin");
    std::vector<uint8_t> bytes(3 * page);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7 + 1);
    ASSERT_TRUE(WriteFileBytes(path, bytes));

    MappedFile map;
    ASSERT_TRUE(map.Open(path.c_str()));
    ASSERT_EQ(map.Size(), bytes.size());
    EXPECT_TRUE(map.Holds(0, bytes.size()));
    EXPECT_FALSE(map.Holds(1, bytes.size()));
    Probe last = {map.Data() + bytes.size() - 1, 0};
    ASSERT_TRUE(map.Access(ReadByte, &last));
    EXPECT_EQ(last.value, bytes.back());

    ASSERT_EQ(0, truncate(path.c_str(), off_t(page)));
    EXPECT_EQ(map.CurrentSize(), page);
    EXPECT_FALSE(map.Holds(0, bytes.size()));
    EXPECT_FALSE(map.Faulted());
    Probe kept = {map.Data() + 10, 0};
    ASSERT_TRUE(map.Access(ReadByte, &kept));
    EXPECT_EQ(kept.value, bytes[10]);
    Probe lost = {map.Data() + 2 * page + 5, 0};
    EXPECT_FALSE(map.Access(ReadByte, &lost));
    EXPECT_TRUE(map.Faulted());
    EXPECT_FALSE(map.Holds(0, page));
    // The thread goes on normally after the fault, with a second one caught as well.
    EXPECT_FALSE(map.Access(ReadByte, &lost));
    map.Close();

    // Files that cannot be mapped are refused.
    MappedFile other;
    ASSERT_TRUE(WriteFileBytes(P("empty.bin"), {}));
    EXPECT_FALSE(other.Open(P("empty.bin").c_str()));
    EXPECT_FALSE(other.Open(m_Dir.c_str()));
    EXPECT_FALSE(other.Open(P("missing.bin").c_str()));
    EXPECT_FALSE(other.IsOpen());
}

// An archive cut while its reader has it open (and mapped) reads to the last whole block, as one
// cut before it was opened does; growing back makes the blocks readable again.
TEST_F(FilesTest, ArchiveCutWhileOpenReadsShort)
{
    const std::string path = P("open.bundle");
    const std::vector<uint8_t> data = PatternBytes(64 * 4096, 9, true);
    ASSERT_TRUE(WriteArchive(path, {{"CAB-1/a", data}}, 2, 4096, false, true, false));
    const std::vector<uint8_t> good = ReadFileBytes(path);
    ArchiveStorageReader* r = FilesNew<ArchiveStorageReader>(kMemFile);
    ASSERT_EQ(r->Open(path.c_str()), 0);
    const uint64_t dataAt = GetDataOffset(r->Header());
    uint64_t cutAt = dataAt;
    for (size_t b = 0; b < 20; ++b)
        cutAt += r->BlockInfo().blocks[b].compressedSize;

    std::vector<uint8_t> got(data.size());
    uint64_t read = 0;
    ASSERT_TRUE(r->Read(0, got.size(), got.data(), &read));
    ASSERT_EQ(read, data.size());
    EXPECT_TRUE(got == data);

    ASSERT_EQ(0, truncate(path.c_str(), off_t(cutAt + 3)));
    std::fill(got.begin(), got.end(), 0);
    ASSERT_TRUE(r->Read(0, got.size(), got.data(), &read));
    EXPECT_EQ(read, 20u * 4096);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + ptrdiff_t(read), data.begin()));

    ASSERT_TRUE(WriteFileBytes(path, good));
    std::fill(got.begin(), got.end(), 0);
    ASSERT_TRUE(r->Read(0, got.size(), got.data(), &read));
    EXPECT_EQ(read, data.size());
    EXPECT_TRUE(got == data);
    r->ReleaseFileHandle();

    // Replaced while closed by a file of the same size with a damaged block: opened again, the
    // reader reads the new file, not what it had mapped before.
    std::vector<uint8_t> damaged = good;
    std::fill(damaged.begin() + ptrdiff_t(cutAt), damaged.begin() + ptrdiff_t(cutAt + r->BlockInfo().blocks[20].compressedSize), 0xFF);
    ASSERT_TRUE(WriteFileBytes(P("next.bundle"), damaged));
    ASSERT_EQ(0, rename(P("next.bundle").c_str(), path.c_str()));
    ASSERT_TRUE(r->AcquireFileHandle());
    EXPECT_FALSE(r->Read(0, got.size(), got.data(), &read));
    ASSERT_TRUE(r->Read(0, 20 * 4096, got.data(), &read));
    EXPECT_EQ(read, 20u * 4096);
    r->ReleaseFileHandle();
    r->Release(kMemFile);
}
