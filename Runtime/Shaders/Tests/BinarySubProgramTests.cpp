/*
 * Tests the reading of binary sub-program records, the runtime sub-programs made from them, and
 * the filter that skips blocks for other platforms. RecordWriter builds records by hand, so the
 * reader is checked against an independent description of the layout. Full gives one valid record
 * that the tests read back, turn into a runtime sub-program or damage one place at a time. The
 * damage tests use fixed byte offsets into that record, so a change to its early fields must be
 * matched there.
 */
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Shaders/Quarnelle/ParserTypes.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"
#include "Runtime/Shaders/Tests/ShaderTestSupport.h"

using namespace Quarnelle;

namespace
{
// Writes a binary sub-program record word by word from the format's table.
struct RecordWriter
{
    std::vector<uint8_t> bytes;
    RecordWriter& Word(uint32_t v)
    {
        // Lowest byte first whatever the host's order: 0x302 becomes 02 03 00 00.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    RecordWriter& Str(const std::string& s)
    {
        // The length counts the text without its padding. "FOG_EXP" takes 4 + 7 + 1 = 12 bytes and
        // "SPOT" 4 + 4 = 8. Padding by the total buffer size works because each call leaves that
        // size a multiple of four.
        Word(uint32_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
        return *this;
    }
    RecordWriter& Param(const char* name, int type, int rows, int cols, int matrix, int index)
    {
        // The zero word between the matrix flag and the index is part of the layout; leaving it
        // out would shift everything after it.
        Str(name).Word(type).Word(rows).Word(cols).Word(matrix).Word(0).Word(index);
        return *this;
    }
};

class BinarySubProgram : public ShaderRegistryTest
{
protected:
    // Stamp, type 9, three spare words, two keywords, code, source mask, two bindings, two
    // constant buffers (the first is the program's own), three resources.
    static RecordWriter Full(uint32_t target = 4)
    {
        RecordWriter w;
        w.Word(kBinarySubProgramStamp).Word(9).Word(0).Word(0).Word(0);
        w.Word(2).Str("FOG_EXP").Str("SPOT");
        w.Str("void main(){}");
        w.Word(0x100);
        // Two source and target pairs: 0 to 0, and 3 to the given target. The default target 4 is
        // valid, and the rejection test passes others.
        w.Word(2).Word(0).Word(0).Word(3).Word(target);
        w.Word(2);
        w.Str("$Globals").Word(64).Word(1).Param("_Color", 0, 1, 4, 0, 0);
        w.Str("Extra").Word(20).Word(2).Param("_M", 3, 4, 4, 1, 16).Param("_V", 1, 1, 2, 0, 80);
        w.Word(3);
        w.Str("_MainTex").Word(0).Word(0).Word(0x302);
        // The last word packs two values: the low byte is the dimension and the signed rest is the
        // sampler. 0x302 gives dimension 2 and sampler 3, while 0xFFFFFF02 gives dimension 2 and
        // sampler -1.
        w.Str("_Ramp").Word(0).Word(1).Word(0xFFFFFF02u);
        w.Str("Extra").Word(1).Word(2).Word(0);
        return w;
    }
};

TEST_F(BinarySubProgram, ReadsEveryFieldOfAHandWrittenRecord)
{
    RecordWriter w = Full();
    EXPECT_EQ(PeekBinarySubProgramType(w.bytes.data(), w.bytes.size()), 9);
    auto sp = LoadBinarySubProgram(w.bytes.data(), w.bytes.size());
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(sp->programType, 9);
    EXPECT_EQ(sp->keywords.ToString(), "FOG_EXP SPOT");
    EXPECT_EQ(std::string(sp->code.begin(), sp->code.end()), "void main(){}");
    EXPECT_EQ(sp->channels.source[4], 3);
    EXPECT_EQ(sp->channels.targetMask, (1u << 0) | (1u << 4));
    // The stored mask 0x100 is joined with the sources of the two bindings, bits 0 and 3, which
    // makes 0x109.
    EXPECT_EQ(sp->channels.sourceMask, 0x100u | 1u | (1u << 3));
    ASSERT_EQ(sp->vectors.size(), 1u); // the first buffer's parameters are the program's own
    EXPECT_EQ(sp->vectors[0].name, "_Color");
    ASSERT_EQ(sp->constantBuffers.size(), 1u);
    EXPECT_EQ(sp->constantBuffers[0].size, 20);
    EXPECT_EQ(sp->constantBuffers[0].matrices.at(0).dataType, 3);
    EXPECT_EQ(sp->constantBuffers[0].vectors.at(0).count, 2);
    ASSERT_EQ(sp->textures.size(), 2u);
    EXPECT_EQ(sp->textures[0].dimension, 2);
    EXPECT_EQ(sp->textures[0].sampler, 3);
    EXPECT_EQ(sp->textures[1].sampler, -1);
    // Of the three resources, two are textures; the one of kind 1 lands in this separate list with
    // its index 2.
    ASSERT_EQ(sp->constantBufferBindings.size(), 1u);
    EXPECT_EQ(sp->constantBufferBindings[0].index, 2);
}

// The runtime sub-program of a stored record carries the record's parameters: the program's own
// values, each further constant buffer at a size rounded up to 16 bytes with the bind index its
// binding names, then the textures. A program type the current device cannot run gives no
// sub-program at all, silently.
TEST_F(BinarySubProgram, RuntimeSubProgramsTakeTheRecordsParameters)
{
    RecordWriter w = Full();
    auto record = LoadBinarySubProgram(w.bytes.data(), w.bytes.size());
    ASSERT_NE(record, nullptr);
    BuildOptions everyType;
    // Accepts every type, so this part of the test does not depend on the current device.
    everyType.isProgramTypeUsable = [](int) { return true; };
    std::unique_ptr<SubProgram> sp = CreateRuntimeSubProgram(*record, everyType, "Test");
    ASSERT_NE(sp, nullptr);
    ASSERT_NE(sp->gpuParams, nullptr);
    const auto* params = static_cast<const GpuProgramParameters*>(sp->gpuParams);
    ASSERT_EQ(params->GetValueParams().size(), 1u);
    EXPECT_EQ(params->GetValueParams()[0].nameID, GetShaderPropertyID("_Color"));
    EXPECT_EQ(params->GetValueParams()[0].columns, 4);
    ASSERT_EQ(params->GetConstantBuffers().size(), 1u);
    const GpuProgramParameters::ConstantBuffer& cb = params->GetConstantBuffers()[0];
    // The record says 20 bytes, and rounding up to a multiple of 16 gives 32.
    EXPECT_EQ(cb.size, 32);
    // The buffer itself stores no bind index; the 2 comes from the resource entry with the same
    // name, "Extra".
    EXPECT_EQ(cb.bindIndex, 2);
    ASSERT_EQ(cb.values.size(), 2u);
    ASSERT_EQ(params->GetTextureParams().size(), 2u);
    EXPECT_EQ(params->GetTextureParams()[0].samplerUnit, 3);
    EXPECT_EQ(params->GetTextureParams()[0].dimension, 2);

    // Type 9 is not a GLES program: an OpenGL ES 3 device drops it silently.
    struct GlesDevice : RecordingGfxDevice
    {
        GlesDevice() { m_Renderer = kGfxRendererOpenGLES3x; }
    } device;
    // The device is a local object, so the previous one must be put back before the test ends, or
    // the global pointer would dangle.
    GfxDevice* previous = GetUncheckedGfxDevice();
    SetGfxDevice(&device);
    EXPECT_FALSE(IsGpuProgramTypeUsable(9));
    // Default options leave the choice to the current device, unlike the everyType options above.
    EXPECT_EQ(CreateRuntimeSubProgram(*record, BuildOptions(), "Test"), nullptr);
    SetGfxDevice(previous);
    EXPECT_TRUE(CapturedLog().empty());
}

TEST_F(BinarySubProgram, RejectsMalformedRecords)
{
    const std::vector<uint8_t> good = Full().bytes;
    struct Case { const char* what; std::vector<uint8_t> bytes; };
    std::vector<Case> cases;
    {
        auto b = good;
        // Flipping one bit makes the stamp differ whatever its value is.
        b[0] ^= 1;
        cases.push_back({"wrong stamp", b});
    }
    // The cuts fall inside the stamp (3), right after the keyword count (24), between the second
    // keyword's length and its text (40), and one byte before the end, so that only the last word
    // is incomplete.
    for (size_t cut : {size_t(3), size_t(24), size_t(40), good.size() - 1})
        cases.push_back({"cut short", std::vector<uint8_t>(good.begin(), good.begin() + long(cut))});
    {
        auto b = good;
        // Five words come before the keyword count, so it starts at byte 20. Setting its two low
        // bytes turns 2 into 65535.
        b[20] = 0xFF; // keyword count far beyond the record
        b[21] = 0xFF;
        cases.push_back({"huge keyword count", b});
    }
    {
        auto b = good;
        b[24] = 200; // first keyword length runs past the end
        cases.push_back({"string past the end", b});
    }
    cases.push_back({"binding target 28", Full(28).bytes});
    cases.push_back({"binding target -2", Full(uint32_t(-2)).bytes});
    for (const Case& c : cases)
        EXPECT_EQ(LoadBinarySubProgram(c.bytes.data(), c.bytes.size()), nullptr) << c.what;
    // The type is the second word, so peeking needs eight bytes; with seven the answer is 0, not a
    // partial value.
    EXPECT_EQ(PeekBinarySubProgramType(good.data(), 7), 0);
}

TEST_F(BinarySubProgram, PlatformFilterOfNamedBlocks)
{
    // The trailing space ends each name, so "gles " is not found inside "gles3 " but is found in
    // "gles gles3 ". The list does not decide alone: with the same list, kind 16 keeps "gles3 ",
    // and kind 2 keeps "d3d11 " and skips "gles ".
    const std::vector<std::string> gles2 = {"gles "};
    struct Case { int kind; const char* name; bool skipped; };
    const Case cases[] = {
        {8, "gles3 ", true}, {8, "gles gles3 ", false}, {16, "gles3 ", false}, {2, "d3d11 ", false}, {2, "gles ", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSubProgramForOtherPlatform(c.kind, gles2, c.name), c.skipped) << c.kind << c.name;
    // With no platform names to match, a kind 8 block is skipped even when it is named "gles ".
    EXPECT_TRUE(IsSubProgramForOtherPlatform(8, {}, "gles "));
}
} // namespace
