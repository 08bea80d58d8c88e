/*
 * Checks the hash, checksum and hex helpers against fixed outputs, a slow reference routine or
 * properties that must hold. Most inputs come from Pattern, so lengths, splits and alignments can
 * vary over repeatable bytes. The CRC tests work on the raw running state as well as the finished
 * value, and the two differ by a final inversion.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Core/Hash/Crc32.h"
#include "Runtime/Core/Hash/Hash128.h"
#include "Runtime/Core/Hash/HashString.h"
#include "Runtime/Core/Hash/HexUtility.h"
#include "Runtime/Core/Hash/MurmurHash.h"
#include "Runtime/Core/Hash/Sha1.h"
#include "Runtime/Core/Hash/SpookyHash.h"

namespace
{
    std::vector<uint8_t> Pattern(size_t n)
    {
        std::vector<uint8_t> b(n);
        // Yields 3, 10, 17 and so on, modulo 256. Since 7 is odd, the sequence repeats only after
        // 256 bytes, so a block read from the wrong place is likely to change the hash.
        for (size_t i = 0; i < n; ++i)
            b[i] = static_cast<uint8_t>(i * 7 + 3);
        return b;
    }

    std::string Spooky(size_t n, uint64_t seed1, uint64_t seed2)
    {
        const std::vector<uint8_t> b = Pattern(n);
        Hash128 h;
        h.u.halves[0] = seed1;
        h.u.halves[1] = seed2;
        // The two halves go in as seeds and come out as the result, so they must be set before the
        // call.
        SpookyHash::Hash128(b.data(), n, &h.u.halves[0], &h.u.halves[1]);
        return h.ToString();
    }
}

// Reference outputs of SpookyHash V2 (bytes of the two halves in order) over the pattern
// (i * 7 + 3) & 255, covering every remainder branch of the short path and both sides of the
// 192-byte switch to the long path.
TEST(SpookyHash, MatchesPublishedOutputsOnBothPaths)
{
    struct Case { size_t n; const char* zeroSeed; const char* seeded; };
    const Case cases[] = {
        {0, "1909f56bfc062723c751e8b465ee728b", "9927549f81bc50967fe0818b9426d1f0"},
        {1, "30ff9c894cfa874ba576111a658bb681", "160c406ef268de6aaac15dc282dd7d45"},
        {7, "422cb0be12949ea9eb8932b5bb0d8a68", "b46ef92facb5fe487f9cacb851e46193"},
        {12, "e3b807c96f30c055a496c0eeb40f5888", "d14690e0faf1f47882e1094e715ea4b1"},
        {15, "e9fcf3a55725ff8055ed74303024919f", "7528b27ac114003685de2bfff8ea5cd9"},
        {16, "edc4d07c4d236b99d7fa5d200f8f808a", "78ee1cebe8c3912769278ed75650f0b0"},
        {31, "0c2eb989d843ccb8c543cc0c398c3b83", "bf8fc8257240043792fdc32530d96767"},
        {32, "f4400e6985990be1362d8493f14c5528", "e2824c80444046f9ae0706d132ef5c3c"},
        {33, "94b71aac8f356b1207bdec8cda71747d", "60c68d76eb6f0021a7fe1aa8aaefe7ab"},
        {95, "9d394355f0c3040affcf0285fe0eb5bb", "ed11ae5aa42ad2c8504a524fb63bd7a2"},
        {96, "121ab5e1c48e921f9545a889701a485a", "458d74029a5aeedbc257bbd4bfb21bf4"},
        {191, "0400e72167558b5a43cb7a1aa68bbebf", "ccd005d4ae4e382beb69513b2ba04854"},
        {192, "cfb9b3c11f23d54b76f4d66207440df7", "7d3f551ba7f7b01a8e1fbaca3a09887a"},
        {193, "c2b37456be9e8f89a21a94f0ba9f52e9", "7e0339873b2d62b64bf358186157d4d5"},
        {287, "ecb0bc9626b160ef7c9af940441c894b", "670c4b867a912fb1b2b9c013ddca38f5"},
        {300, "a4b6dfcb2a2aed5f8c2a3e3dfa2d1411", "ed6c77eb4cc27f9cba098a977ef4ace6"},
        {1000, "051ba518322d078548bfb5a92c671224", "1df32939f7fb8b062cbc749a176c2ea6"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Spooky(c.n, 0, 0), c.zeroSeed) << c.n;
        // Two different nonzero seeds expose a seed that is dropped or swapped with the other,
        // which the zero-seed column cannot show.
        EXPECT_EQ(Spooky(c.n, 0x0123456789abcdefull, 0xfedcba9876543210ull), c.seeded) << c.n;
    }
}

TEST(SpookyHash, ChainingAnEmptyFieldStillChangesTheHash)
{
    Hash128 a;
    const int value = 42;
    a.AppendValue(value);
    Hash128 b = a;
    // The earlier hash seeds the next append, so even zero bytes mix it once more. A value
    // followed by an empty field therefore differs from the value alone.
    b.Append("", 0);
    EXPECT_NE(a, b);
    EXPECT_TRUE(b.IsValid());
}

TEST(Hash128, TextFormsAndParsing)
{
    EXPECT_EQ(Hash128().ToString(), std::string(32, '0'));
    EXPECT_FALSE(Hash128().IsValid());
    // Each word prints its lowest byte first, so 0x03020100 becomes "00010203"; the GUID text form
    // prints the same word as "03020100".
    EXPECT_EQ(Hash128WordsToString(0x03020100, 0x07060504, 0x0b0a0908, 0x0f0e0d0c), "000102030405060708090a0b0c0d0e0f");

    Hash128 parsed;
    ASSERT_TRUE(StringToHash128("000102030405060708090A0B0C0D0E0F", 32, parsed));
    EXPECT_EQ(parsed, Hash128(0x03020100, 0x07060504, 0x0b0a0908, 0x0f0e0d0c));
    // The length is right but one character is not a hex digit. The parse fails and also resets
    // parsed, which held a valid hash until now.
    EXPECT_FALSE(StringToHash128("00010203040506070809xa0b0c0d0e0f", 32, parsed));
    EXPECT_FALSE(parsed.IsValid());
    EXPECT_FALSE(StringToHash128("0001", 4, parsed));
}

TEST(HexUtility, RoundTripAndMixedCase)
{
    const uint8_t bytes[] = {0x00, 0x7f, 0x80, 0xff, 0xab};
    EXPECT_EQ(BytesToHex(bytes, sizeof(bytes)), "007f80ffab");
    EXPECT_EQ(BytesToHex(bytes, 0), "");
    uint8_t out[3] = {};
    // The count is in output bytes, not characters: 3 bytes consume six digits.
    HexStringToBytes("fFaB0c", 3, out);
    EXPECT_EQ(out[0], 0xff);
    EXPECT_EQ(out[1], 0xab);
    EXPECT_EQ(out[2], 0x0c);
}

TEST(Crc, KnownCheckValueAndIncrementalUpdates)
{
    EXPECT_EQ(ComputeCRC32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(ComputeCRC32("", 0), 0u);
    // Splitting the input anywhere must not change the result (exercises the 8-byte fold and the tail).
    const std::vector<uint8_t> data = Pattern(1000);
    const uint32_t whole = ComputeCRC32(data.data(), data.size());
    for (size_t split : {1u, 3u, 8u, 13u, 500u, 999u})
    {
        uint32_t crc = CrcUpdate(CrcStart(), data.data(), split);
        // The unfinished state from the first part is the start of the second. CrcFinish may run
        // only once, after the last part, because its inversion would spoil a state that is still
        // being updated.
        crc = CrcUpdate(crc, data.data() + split, data.size() - split);
        EXPECT_EQ(CrcFinish(crc), whole) << split;
    }
}

// The bit-at-a-time definition, which every fast path (tables, carry-less folding) must match.
static uint32_t ReferenceCrc(uint32_t crc, const uint8_t* p, size_t n)
{
    // Works on the raw state, with no inversion at either end, so its result compares directly
    // with CrcUpdate. Callers wanting the finished checksum start from 0xFFFFFFFF and invert the
    // result themselves.
    while (n-- > 0)
    {
        crc ^= *p++;
        // Shifts out one bit per turn, lowest first, and folds in the polynomial when that bit was
        // set.
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

// Every length around the block sizes of the folding path, at every alignment, and long runs.
TEST(Crc, AllLengthsAndAlignmentsMatchTheBitwiseDefinition)
{
    // The extra 64 bytes leave room for the shifted starts below: the longest run reads 1 MiB from
    // offset 3.
    const std::vector<uint8_t> data = Pattern((1 << 20) + 64);
    // Covers 16 offsets by 301 lengths, zero included. The arbitrary start state shows that an
    // update continues from the state it is given; for length 0 it must return that state
    // unchanged.
    for (size_t offset = 0; offset < 16; ++offset)
        for (size_t length = 0; length <= 300; ++length)
            ASSERT_EQ(CrcUpdate(0x12345678u, data.data() + offset, length), ReferenceCrc(0x12345678u, data.data() + offset, length))
                << offset << " " << length;
    for (size_t length : {1023u, 4096u, 65536u + 48, 1u << 20})
        EXPECT_EQ(ComputeCRC32(data.data() + 3, length), ~ReferenceCrc(0xFFFFFFFFu, data.data() + 3, length)) << length;
    // Values of long inputs from an independent implementation (Python's zlib.crc32).
    const std::vector<uint8_t> zeros(1 << 20, 0);
    EXPECT_EQ(ComputeCRC32(zeros.data(), zeros.size()), 0xA738EA1Cu);
    std::vector<uint8_t> ramp(1 << 20);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(ComputeCRC32(ramp.data(), ramp.size()), 0x04D0E435u);
}

TEST(HashString, KnownValuesAndSignedHighBytes)
{
    EXPECT_EQ(HashString(""), 0x5902879Eu);
    EXPECT_EQ(HashString("abc"), 0x02062503u);
    // A byte above 0x7F is sign-extended before mixing; treating it as unsigned gives another value.
    uint32_t unsignedForm = 0x811C9DC5u;
    // Takes the byte as 0x000000E9. Sign-extended it would be 0xFFFFFFE9, so the exclusive-or
    // would also flip the upper 24 bits.
    unsignedForm = (unsignedForm ^ 0xE9u) * 0x01000193u;
    unsignedForm += unsignedForm << 13; unsignedForm ^= unsignedForm >> 7; unsignedForm += unsignedForm << 3;
    unsignedForm ^= unsignedForm >> 17; unsignedForm += unsignedForm << 5;
    EXPECT_NE(HashString("\xE9"), unsignedForm);
}

TEST(Sha1, StandardDigests)
{
    // Empty input is valid and has a digest of its own.
    EXPECT_EQ(ComputeSHA1Hex("", 0), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(ComputeSHA1Hex("abc", 3), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// No reference peer is at hand for the Murmur variants; check the properties a broken tail or
// seed path would lose: every byte of every tail length matters, and so does the seed.
TEST(HashMurmur, EveryByteAndTheSeedChangeTheResult)
{
    const std::vector<uint8_t> base = Pattern(24);
    // Up to 24 bytes gives the 64-bit hash as many as three 8-byte blocks and the 32-bit one six
    // 4-byte blocks, with each possible tail length after them.
    for (unsigned len = 1; len <= 24; ++len)
    {
        const uint64_t h64 = MurmurHash64A(base.data(), static_cast<int>(len), 1);
        const uint32_t h32 = MurmurHash2A(base.data(), len, kMurmurSeedPropertySheet);
        EXPECT_NE(MurmurHash64A(base.data(), static_cast<int>(len), 2), h64) << len;
        EXPECT_NE(MurmurHash2A(base.data(), len, kMurmurSeedScriptMethodCache), h32) << len;
        // Dropping the last byte must change the result; at length 1 this compares against hashing
        // nothing.
        EXPECT_NE(MurmurHash2A(base.data(), len - 1, kMurmurSeedPropertySheet), h32) << len;
        for (unsigned i = 0; i < len; ++i)
        {
            // A fresh copy each time keeps the difference to a single bit in byte i.
            std::vector<uint8_t> changed = base;
            changed[i] ^= 0x01;
            EXPECT_NE(MurmurHash64A(changed.data(), static_cast<int>(len), 1), h64) << len << " " << i;
            EXPECT_NE(MurmurHash2A(changed.data(), len, kMurmurSeedPropertySheet), h32) << len << " " << i;
        }
    }
    // This length is signed, and a negative one counts as zero, so nothing is read and the result
    // depends on the seed alone.
    EXPECT_EQ(MurmurHash64A(base.data(), -5, 7), MurmurHash64A(base.data(), 0, 7));
}
