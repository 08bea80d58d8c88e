/*
 * Builds sub-program tables byte by byte, wraps them in LZ4 blocks and checks what
 * ShaderSubProgramBlob reads back or refuses. The blocks are written by hand so that a fault can
 * be placed at a known byte and the expected error worked out from it. A block packed by the LZ4
 * library then confirms that real compressed input gives the same entries. The last test covers
 * only the text of a message.
 */
#include <lz4.h>

#include <string>
#include <vector>

#include "Runtime/Shaders/ShaderSubProgramBlob.h"
#include "Runtime/Shaders/Tests/ShaderTestSupport.h"

using namespace Shaders;

namespace
{
// Lowest byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
void PutU32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// Two entries: "abc" and "hello" after a table of count, offset/size pairs.
std::vector<uint8_t> Table(uint32_t secondOffset = 23, uint32_t secondSize = 5)
{
    // The header takes 4 + 2 × 8 = 20 bytes, so "abc" fills offsets 20 to 22 and "hello" 23 to 27,
    // 28 bytes in all. The parameters change only what the table claims about the second entry,
    // never the data.
    std::vector<uint8_t> b;
    PutU32(b, 2);
    PutU32(b, 20);
    PutU32(b, 3);
    PutU32(b, secondOffset);
    PutU32(b, secondSize);
    for (char c : std::string("abchello"))
        b.push_back(uint8_t(c));
    return b;
}

// An LZ4 block of literals only, written by hand from the block format: a token whose high
// nibble is the literal count (15 plus extension bytes beyond that), then the literals.
std::vector<uint8_t> LiteralBlock(const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> out;
    size_t n = data.size();
    if (n < 15)
        out.push_back(uint8_t(n << 4));
    else
    {
        out.push_back(0xF0);
        size_t rest = n - 15;
        while (rest >= 255)
        {
            out.push_back(255);
            rest -= 255;
        }
        // Written even when it is 0, because a byte of 255 means another follows. The 28-byte
        // table gives 0xF0, then 13, then the literals.
        out.push_back(uint8_t(rest));
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::string EntryText(const ShaderSubProgramBlob& blob, size_t i)
{
    const uint8_t* p = nullptr;
    size_t n = 0;
    if (!blob.GetEntry(i, p, n))
        return "<none>";
    return std::string(reinterpret_cast<const char*>(p), n);
}

TEST(SubProgramBlob, HandWrittenLz4BlockGivesItsEntries)
{
    const std::vector<uint8_t> table = Table();
    const std::vector<uint8_t> block = LiteralBlock(table);
    ShaderSubProgramBlob blob;
    std::string error;
    ASSERT_TRUE(blob.Load(block.data(), block.size(), uint32_t(table.size()), error)) << error;
    EXPECT_EQ(blob.GetEntryCount(), 2u);
    EXPECT_EQ(EntryText(blob, 0), "abc");
    EXPECT_EQ(EntryText(blob, 1), "hello");
    EXPECT_EQ(EntryText(blob, 2), "<none>");

    // A compressed block from the library reads the same.
    std::vector<uint8_t> packed(size_t(LZ4_compressBound(int(table.size()))));
    // Returns the packed size, or 0 on failure. Load must get this size and not that of the
    // buffer, which is allocated for the worst case.
    int n = LZ4_compress_default(reinterpret_cast<const char*>(table.data()), reinterpret_cast<char*>(packed.data()),
                                 int(table.size()), int(packed.size()));
    ASSERT_GT(n, 0);
    ASSERT_TRUE(blob.Load(packed.data(), size_t(n), uint32_t(table.size()), error)) << error;
    EXPECT_EQ(EntryText(blob, 1), "hello");

    // Empty input counts as success and also drops the entries of the previous load.
    EXPECT_TRUE(blob.Load(nullptr, 0, 0, error));
    EXPECT_TRUE(blob.Empty());
}

TEST(SubProgramBlob, FaultsLeaveNoEntriesAndSayWhy)
{
    const std::vector<uint8_t> table = Table();
    struct Case { const char* what; std::vector<uint8_t> block; uint32_t size; const char* error; };
    std::vector<uint8_t> broken = LiteralBlock(table);
    // The extension byte was 13; now the token announces 15 + 200 = 215 literals where only 28
    // follow.
    broken[1] = 200; // the literal count now runs past the block
    // The numbers behind the faults: 27 + 5 = 32 runs past 28 bytes; 23 + 0xFFFFFFFF wraps to 22
    // in 32 bits, so a plain sum would look valid; 9 entries need a 76-byte header where 8 bytes
    // exist.
    const Case cases[] = {
        {"short output", LiteralBlock(table), uint32_t(table.size() + 4), "decompressed to 28 bytes, expected 32"},
        {"corrupt block", broken, uint32_t(table.size()), "could not be decompressed"},
        {"entry past the end", LiteralBlock(Table(27, 5)), uint32_t(table.size()), "entry 1 (offset 27, size 5) lies outside"},
        {"size overflowing the offset", LiteralBlock(Table(23, 0xFFFFFFFFu)), uint32_t(table.size()), "entry 1"},
        {"count beyond the table", LiteralBlock({9, 0, 0, 0, 1, 2, 3, 4}), 8, "lists 9 entries"},
        {"absurd announced size", LiteralBlock(table), 0x7FFFFF00u, "announces"},
    };
    for (const Case& c : cases)
    {
        ShaderSubProgramBlob blob;
        std::string error;
        EXPECT_FALSE(blob.Load(c.block.data(), c.block.size(), c.size, error)) << c.what;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(blob.GetEntryCount(), 0u) << c.what;
    }
}

TEST(SubProgramBlob, NoValidSubShadersMessageKeepsLongNames)
{
    // At 400 characters, a message cut to a shorter fixed length would fail the exact comparison.
    const std::string name(400, 'n');
    const std::string msg = NoValidSubShadersMessage(name);
    EXPECT_EQ(msg, "No valid subshaders in '" + name + "'.shader");
}
} // namespace
