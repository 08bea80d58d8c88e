/*
 * Checks the GPU program blob reader by building a blob by hand, reading it, and comparing the
 * builder calls it makes with an expected list. Blob appends little-endian words and padded
 * strings, FullBlob chains them into one complete blob, and Recorder turns each callback into a
 * line of text, so the order of calls is compared along with the logged arguments. The failure
 * tests cut that blob short or damage a copy of it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Serialization/GpuProgramBlob.h"

namespace
{
struct Recorder : GpuProgramDescriptionBuilder
{
    std::vector<std::string> log;
    void SetProgramType(int32_t t) override { log.push_back("type " + std::to_string(t)); }
    void AddKeyword(const std::string& n) override { log.push_back("kw " + n); }
    void SetProgramCode(const uint8_t*, size_t s) override { log.push_back("code " + std::to_string(s)); }
    void AddSourceChannelMask(int32_t m) override { log.push_back("mask " + std::to_string(m)); }
    void BindChannel(int32_t s, int32_t t) override { log.push_back("bind " + std::to_string(s) + ">" + std::to_string(t)); }
    void AddConstantBuffer(const std::string& n, int32_t s) override { log.push_back("cb " + n + " " + std::to_string(s)); }
    void AddVectorParam(int32_t cb, int32_t, int32_t i, int32_t c, const std::string& n) override
    {
        log.push_back("vec " + std::to_string(cb) + " " + n + " " + std::to_string(i) + " " + std::to_string(c));
    }
    void AddMatrixParam(int32_t cb, int32_t, int32_t i, const std::string& n, int32_t r) override
    {
        log.push_back("mat " + std::to_string(cb) + " " + n + " " + std::to_string(i) + " " + std::to_string(r));
    }
    void AddTextureParam(int32_t i, const std::string& n, int32_t d, int32_t s) override
    {
        log.push_back("tex " + n + " " + std::to_string(i) + " " + std::to_string(d) + " " + std::to_string(s));
    }
    void AddBufferParam(const std::string& n, int32_t i) override { log.push_back("buf " + n + " " + std::to_string(i)); }
    void AddConstantBufferBinding(int32_t i, const std::string& n) override { log.push_back("cbbind " + n + " " + std::to_string(i)); }
};

struct Blob
{
    std::vector<uint8_t> bytes;
    Blob& Int(uint32_t v)
    {
        // Low byte first: 770 is 0x302 and goes out as 02 03 00 00.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Blob& Str(const std::string& s)
    {
        Int(uint32_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        // Padding is counted from the start of the blob, so whatever precedes a string must end on
        // a multiple of 4. "FOG" takes 4 + 3 + 1 = 8 bytes.
        while (bytes.size() % 4)
            bytes.push_back(0xEE);
        return *this;
    }
};

Blob FullBlob()
{
    Blob b;
    b.Int(kGpuProgramBlobMagic).Int(5).Int(0).Int(0).Int(0);
    b.Int(2).Str("FOG").Str("SHADOWS");
    b.Int(5);
    // Five code bytes, then three of padding added by hand to keep the next word on the 4-byte
    // grid.
    b.bytes.insert(b.bytes.end(), {1, 2, 3, 4, 5, 0, 0, 0});
    b.Int(0x10).Int(1).Int(3).Int(0);
    b.Int(3);
    // The unnamed entry yields no "cb" line and its vector is logged with buffer -1. Numbering
    // starts at the next entry, so CB1 is 0 and CB2 is 1.
    b.Str("").Int(0).Int(1).Str("_Color").Int(0).Int(1).Int(4).Int(0).Int(0).Int(7);
    b.Str("CB1").Int(64).Int(1).Str("_M").Int(0).Int(4).Int(4).Int(1).Int(0).Int(0);
    b.Str("CB2").Int(16).Int(1).Str("_V").Int(0).Int(1).Int(2).Int(0).Int(0).Int(4);
    // The number after each name picks the callback: 0 texture, 1 buffer, 2 constant buffer
    // binding. A texture's last word holds two values: 0x302 splits into 2 (low byte) and 3.
    b.Int(4).Str("_Main").Int(0).Int(1).Int(770);
    // The part above the low byte is signed: 0xFFFFFF02 gives 2 and -1.
    b.Str("_Tex").Int(0).Int(2).Int(0xFFFFFF02u);
    b.Str("_Buf").Int(1).Int(3).Int(0);
    b.Str("CB1").Int(2).Int(0).Int(0);
    return b;
}

TEST(GpuProgramBlob, ReadsEveryTable)
{
    Blob b = FullBlob();
    Recorder r;
    ASSERT_TRUE(ReadGpuProgramBlob(b.bytes.data(), b.bytes.data() + b.bytes.size(), r));
    const std::vector<std::string> expected = {
        "type 5", "kw FOG", "kw SHADOWS", "code 5", "mask 16", "bind 3>0",
        "vec -1 _Color 7 4", "cb CB1 64", "mat 0 _M 0 4", "cb CB2 16", "vec 1 _V 4 2",
        "tex _Main 1 2 3", "tex _Tex 2 2 -1", "buf _Buf 3", "cbbind CB1 0"};
    EXPECT_EQ(expected, r.log);
}

TEST(GpuProgramBlob, MalformedBlobsAddNothing)
{
    Blob b = FullBlob();
    // Every proper prefix must fail, the empty one included, and log nothing. The reader therefore
    // has to check the whole blob before its first builder call.
    for (size_t cut = 0; cut < b.bytes.size(); ++cut)
    {
        Recorder r;
        EXPECT_FALSE(ReadGpuProgramBlob(b.bytes.data(), b.bytes.data() + cut, r)) << cut;
        EXPECT_TRUE(r.log.empty());
    }
    Blob wrong = b;
    wrong.bytes[0] ^= 1;
    Recorder r;
    EXPECT_FALSE(ReadGpuProgramBlob(wrong.bytes.data(), wrong.bytes.data() + wrong.bytes.size(), r));
    // A code length beyond the end.
    Blob huge = b;
    uint32_t big = 0xFFFFFFF0u;
    // Header (20), keyword count (4), "FOG" (8) and "SHADOWS" (12) put the code length at byte 44.
    // Changing the keywords in FullBlob moves this offset.
    memcpy(huge.bytes.data() + 20 + 4 + 8 + 12, &big, 4);
    EXPECT_FALSE(ReadGpuProgramBlob(huge.bytes.data(), huge.bytes.data() + huge.bytes.size(), r));
    EXPECT_TRUE(r.log.empty());
}

TEST(GpuProgramBlob, TypeAndStrings)
{
    Blob b;
    b.Int(kGpuProgramBlobMagic).Int(5);
    EXPECT_EQ(5, GetGpuProgramBlobType(b.bytes.data(), b.bytes.data() + 8));
    // The type fills bytes 4 to 7, so a 7-byte blob is one short and gives 0.
    EXPECT_EQ(0, GetGpuProgramBlobType(b.bytes.data(), b.bytes.data() + 7));
    Recorder r;
    EXPECT_FALSE(ReadGpuProgramBlob(b.bytes.data(), b.bytes.data() + 8, r));

    Blob s;
    s.Str("abcde");
    ASSERT_EQ(12u, s.bytes.size());
    const uint8_t* p = s.bytes.data();
    std::string out;
    // Nine bytes hold the length and the text but not the three padding bytes. The read fails and
    // must leave the pointer where it was.
    EXPECT_FALSE(ReadBlobString(p, s.bytes.data() + 9, out));
    EXPECT_EQ(s.bytes.data(), p);
    EXPECT_TRUE(ReadBlobString(p, s.bytes.data() + 12, out));
    EXPECT_EQ("abcde", out);
    EXPECT_EQ(s.bytes.data() + 12, p);
}
}
