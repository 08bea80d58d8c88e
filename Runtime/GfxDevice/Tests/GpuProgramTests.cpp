/*
 * Checks how shader parameters are collected, laid out and written to flat value buffers, and how
 * those bytes are read back. The typical path fills a GpuProgramParameters and a
 * ShaderPropertySheet, writes a buffer from them and walks it with GpuProgramValueReader. The
 * stream holds loose values as index and floats up to a -1, a similar list for a constant buffer,
 * a texture count with three integers per texture, and a closing buffers section. A few tests
 * change process-wide state, such as the graphics capabilities or the default texture query, and
 * have to put it back.
 */
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Tests/GfxTestHelpers.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// The block returned starts right after the directive's name and ends before the matching #endif,
// so it keeps its leading newline. The rest is the source with the whole block cut out, including
// the newline after #endif.
TEST(GpuProgram, ExtractSourceBlock)
{
    std::string rest;
    const std::string src = "a\n#ifdef VERTEX\nv\n#endif\nb\n";
    EXPECT_EQ(ExtractSourceBlock("VERTEX", src, &rest), "\nv\n");
    EXPECT_EQ(rest, "a\nb\n");

    // The name has to match as a whole word: VERTEX must not be found inside VERTEXFOO. With no
    // match the result is empty and the rest is the full source.
    const std::string other = "#ifdef VERTEXFOO\nv\n#endif\n";
    EXPECT_EQ(ExtractSourceBlock("VERTEX", other, &rest), "");
    EXPECT_EQ(rest, other);

    // Inner conditionals are counted, so the first #endif closes #if X and only the second one
    // ends the block.
    const std::string nested = "#ifdef VERTEX\n#if X\nx\n#endif\nv\n#endif\nz";
    EXPECT_EQ(ExtractSourceBlock("VERTEX", nested, &rest), "\n#if X\nx\n#endif\nv\n");
    EXPECT_EQ(rest, "z");

    // A block that is never closed is treated as absent, and the source is handed back uncut.
    const std::string open = "a\n#ifdef VERTEX\nnever closed";
    EXPECT_EQ(ExtractSourceBlock("VERTEX", open, &rest), "");
    EXPECT_EQ(rest, open);
}

TEST(GpuProgram, ArrayUniformNames)
{
    bool bracket = false;
    // A subscript makes the name an array even at size 1, and a size above 1 does so without a
    // subscript. The last argument reports only whether a bracket was seen. A bare "[0]" fails
    // because no name stands before the bracket.
    EXPECT_TRUE(IsArrayUniformName("lights[0]", 9, 1, &bracket));
    EXPECT_TRUE(bracket);
    EXPECT_FALSE(IsArrayUniformName("a", 1, 1, &bracket));
    EXPECT_FALSE(bracket);
    EXPECT_TRUE(IsArrayUniformName("a", 1, 4, &bracket));
    EXPECT_FALSE(IsArrayUniformName("[0]", 3, 1, &bracket));
}

TEST(GpuProgram, ProgramTypesByLevel)
{
    // The capabilities are global, so a copy is kept and written back at the end. The checks in
    // between are EXPECTs, which do not leave the test early and skip that step.
    GraphicsCapabilities saved = *GetGraphicsCapabilities();
    GetGraphicsCaps().gles.level = 1;
    // A result of 1 means skip. At level 1 type 5 is kept and type 4 is not, while the ES 3
    // renderer at level 2 keeps type 4 and skips type 3.
    EXPECT_EQ(ShouldSkipGpuProgramType(kGfxRendererOpenGLES20, 5), 0);
    EXPECT_EQ(ShouldSkipGpuProgramType(kGfxRendererOpenGLES20, 4), 1);
    GetGraphicsCaps().gles.level = 2;
    EXPECT_EQ(ShouldSkipGpuProgramType(kGfxRendererOpenGLES3x, 4), 0);
    EXPECT_EQ(ShouldSkipGpuProgramType(kGfxRendererOpenGLES3x, 3), 1);
    EXPECT_EQ(ShouldSkipGpuProgramType(kGfxRendererMetal, 23), 0);
    EXPECT_EQ(ShouldSkipGpuProgramType(kGfxRendererOpenGLES3x, 23), 1);
    EXPECT_EQ(ShouldSkipGpuProgramType(kGfxRendererNull, 5), 0);
    EXPECT_EQ(ShouldSkipGpuProgramType(kGfxRendererOpenGLES3x, 12), 1);
    {
        // An unknown type gives null and a logged message, while the known type 9 below gives null
        // in silence. Separate scopes give each check an empty message list.
        LogCapture log;
        EXPECT_EQ(CreateGpuProgramForRenderer(kGfxRendererOpenGLES3x, 99, "x", 1, nullptr), nullptr);
        EXPECT_TRUE(log.Contains("shader program type is unrecognised"));
    }
    {
        LogCapture log;
        EXPECT_EQ(CreateGpuProgramForRenderer(kGfxRendererOpenGLES3x, 9, "x", 1, nullptr), nullptr);
        EXPECT_TRUE(log.Messages().empty());
    }
    *GetGraphicsCapabilities() = saved;
}

TEST(GpuProgram, BufferParametersIndexedByBinding)
{
    // Built with true, the list is indexed by binding: adding binding 3 grows it to four entries
    // and fills 0 to 2 with placeholders. A nameID of -1 marks a placeholder; its binding of 0
    // does not, since 0 is also a real binding.
    GpuProgramParameters gl(true);
    gl.AddBufferParam(3, "data", -1, 0);
    ASSERT_EQ(gl.GetBufferParams().size(), 4u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(gl.GetBufferParams()[i].nameID, -1);
        EXPECT_EQ(gl.GetBufferParams()[i].binding, 0);
        EXPECT_EQ(gl.GetBufferParams()[i].counterBinding, -1);
    }
    EXPECT_EQ(gl.GetBufferParams()[3].binding, 3);
    // Built with false, the parameters are simply appended, so the same call gives one entry.
    GpuProgramParameters other(false);
    other.AddBufferParam(3, "data", -1, 0);
    EXPECT_EQ(other.GetBufferParams().size(), 1u);
}

// Every kind of parameter names its property in the used-name set, once, sorted; the engine's
// built-in names stay out.
TEST(GpuProgram, AddedParametersNoteTheMaterialsOwnNames)
{
    GpuProgramParameters p;
    std::vector<int> used;
    p.AddVectorParam(0, 0, 4, "_Tint", -1, &used);
    p.AddVectorParam(1, 0, 4, "_Time", -1, &used);
    p.AddMatrixParam(2, 0, "_Warp", 4, 4, -1, 1, &used);
    p.AddMatrixParam(6, 0, "glstate_matrix_mvp", 4, 4, -1, 1, &used);
    p.AddTextureParam(0, 0, "_Grain", 2, &used);
    p.AddBufferParam(1, "_Cells", -1, 0, &used);
    // The same name at another offset must not add a second entry to the set.
    p.AddVectorParam(10, 0, 4, "_Tint", -1, &used);
    p.AddVectorParam(11, 0, 4, "_Unlisted", -1); // no set given
    std::vector<int> expected = {GetShaderPropertyID("_Tint"), GetShaderPropertyID("_Warp"), GetShaderPropertyID("_Grain"),
                                 GetShaderPropertyID("_Cells")};
    // Ids are handed out at run time, so their order need not follow the names and the expected
    // list is sorted by id.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(used, expected);
}

TEST(GpuProgram, ConstantBufferKeysDoNotCollide)
{
    GpuProgramParameters p;
    const int a = p.AddConstantBuffer("cb", 16, 0);
    // 16 and 16 + 65536 share their low 16 bits, and the names are equal, so a key that kept only
    // those bits of the size could not tell the two apart by size.
    const int b = p.AddConstantBuffer("cb", 16 + 65536, 1);
    EXPECT_NE(p.GetConstantBuffers()[a].Key(), p.GetConstantBuffers()[b].Key());
}

TEST(GpuProgram, ValueBufferLayoutRoundTrips)
{
    GpuProgramParameters p;
    p.AddVectorParam(5, kShaderParamFloat, 4, "_Color", -1);
    p.AddMatrixParam(7, kShaderParamFloat, "_Matrix", 4, 4, -1);
    p.AddTextureParam(0, -1, "_MainTex", kTexDim2D);
    ShaderPropertySheet sheet;
    sheet.SetVector(GetShaderPropertyID("_Color"), 1, 2, 3, 4);
    sheet.SetTexture(GetShaderPropertyID("_MainTex"), 42, kTexDim2D);
    std::vector<uint8_t> buffer;
    // The first write also prepares the parameters and may reorder them. The indices in the buffer
    // refer to the list after that step, so the list must be looked up only after writing.
    p.WriteValueBuffer(sheet, nullptr, buffer);
    EXPECT_EQ(p.GetStatus(), GpuProgramParameters::kStatusPrepared);

    GpuProgramValueReader r{buffer.data(), buffer.data() + buffer.size()};
    int values = 0;
    for (;;)
    {
        // A negative index ends the list. A failed read also returns -1, so a damaged buffer
        // cannot keep this loop running.
        const int index = r.ReadInt();
        if (index < 0)
            break;
        const auto& param = p.GetValueParams()[index];
        // The entry carries no length of its own: the reader has to take the number of floats from
        // the parameter the index names, 16 for a matrix and 4 for these vectors.
        const float* f = r.ReadFloats(param.isMatrix ? 16 : 4);
        ASSERT_NE(f, nullptr);
        if (param.nameID == GetShaderPropertyID("_Color"))
            EXPECT_EQ(f[2], 3.0f);
        else
            EXPECT_EQ(f[0], 0.0f) << "missing values are written as zero";
        ++values;
    }
    EXPECT_EQ(values, 2);
    // The texture section reads as count 1, texture unit 0, sampler unit -1 and id 42. The -1
    // after it closes the buffers section.
    EXPECT_EQ(r.ReadInt(), 1);
    EXPECT_EQ(r.ReadInt(), 0);
    EXPECT_EQ(r.ReadInt(), -1);
    EXPECT_EQ(r.ReadInt(), 42);
    EXPECT_EQ(r.ReadInt(), -1);
    EXPECT_TRUE(r.ok);
    // Past the end the reader returns -1 as well, the same value as an end marker, so only the ok
    // flag tells the two apart.
    EXPECT_EQ(r.ReadInt(), -1);
    EXPECT_FALSE(r.ok) << "reading past the end is caught";
}

// A texture binding of id 0 (a value set to no texture, or no value at all) gets the engine's
// default texture of its dimension; named textures keep their ids.
TEST(GpuProgram, TextureBindingsOfIdZeroTakeTheDefaultTextureOfTheirDimension)
{
    // Supplies defaults for two dimensions only: 700 for 2D and 740 for cube. A volume texture
    // gets 0, so that binding keeps id 0.
    SetDefaultTextureQuery([](int dimension) { return dimension == kTexDim2D ? 700 : dimension == kTexDimCUBE ? 740 : 0; });
    GpuProgramParameters p;
    p.AddTextureParam(0, -1, "_Named", kTexDim2D);
    p.AddTextureParam(1, -1, "_Cleared", kTexDim2D);
    p.AddTextureParam(2, -1, "_Absent", kTexDimCUBE);
    p.AddTextureParam(3, -1, "_Volume", kTexDim3D);
    ShaderPropertySheet sheet;
    sheet.SetTexture(GetShaderPropertyID("_Named"), 42, kTexDim2D);
    sheet.SetTexture(GetShaderPropertyID("_Cleared"), 0, kTexDim2D);
    // Pulls the ids out of a buffer, skipping both unit numbers of each binding. It relies on the
    // parameters having no values and no constant buffers, since it reads just one list before the
    // texture count.
    auto textureIDs = [](const std::vector<uint8_t>& buffer) {
        GpuProgramValueReader r{buffer.data(), buffer.data() + buffer.size()};
        while (r.ok && r.ReadInt() >= 0) // no values
        {
        }
        std::vector<int> ids;
        const int count = r.ReadInt();
        for (int i = 0; i < count && r.ok; ++i)
        {
            r.ReadInt();
            r.ReadInt();
            ids.push_back(r.ReadInt());
        }
        return ids;
    };
    std::vector<uint8_t> buffer;
    p.WriteValueBuffer(sheet, nullptr, buffer);
    EXPECT_EQ(textureIDs(buffer), (std::vector<int>{42, 700, 740, 0}));
    // A texture the sheet sets to 0 still counts as held, so _Cleared is written and takes 700,
    // while _Absent and _Volume are dropped instead of getting a default.
    p.WriteSheetValueBuffer(sheet, buffer);
    EXPECT_EQ(textureIDs(buffer), (std::vector<int>{42, 700})) << "the sheet's own buffer: only what it holds";
    // The query is process-wide and has to be removed so that later tests do not see these ids.
    // The write that follows shows that the query is asked at each write and not remembered in the
    // parameters.
    SetDefaultTextureQuery(nullptr);
    p.WriteValueBuffer(sheet, nullptr, buffer);
    EXPECT_EQ(textureIDs(buffer), (std::vector<int>{42, 0, 0, 0})) << "without a query the ids stay 0";
}

// A sheet's own buffer holds only what the sheet has: the other values, a texture of another
// dimension and the buffers are left out, so the device keeps what it holds for them.
TEST(GpuProgram, ASheetBufferHoldsOnlyTheSheetsValues)
{
    GpuProgramParameters p;
    const int cb = p.AddConstantBuffer("Globals", 64, 0);
    p.AddVectorParam(5, kShaderParamFloat, 4, "_Color", -1);
    p.AddVectorParam(6, kShaderParamFloat, 4, "_Other", -1);
    p.AddVectorParam(0, kShaderParamFloat, 4, "_InBuffer", cb);
    p.AddTextureParam(0, -1, "_MainTex", kTexDim2D);
    p.AddTextureParam(1, -1, "_Cube", kTexDimCUBE);
    p.AddBufferParam(0, "_Data", -1, -1);
    ShaderPropertySheet sheet;
    sheet.SetVector(GetShaderPropertyID("_Color"), 1, 2, 3, 4);
    sheet.SetTexture(GetShaderPropertyID("_MainTex"), 42, kTexDim2D);
    sheet.SetTexture(GetShaderPropertyID("_Cube"), 43, kTexDim2D); // not a cube: left out
    // Set in the sheet and declared by the program, yet expected to be left out of the sheet's own
    // buffer.
    sheet.SetBuffer(GetShaderPropertyID("_Data"), 9);
    std::vector<uint8_t> buffer;
    p.WriteSheetValueBuffer(sheet, buffer);
    GpuProgramValueReader r{buffer.data(), buffer.data() + buffer.size()};
    // Writing may reorder the parameters, so the index is looked up by name and not assumed to be
    // 0.
    EXPECT_EQ(r.ReadInt(), p.FindValue(GetShaderPropertyID("_Color")));
    const float* f = r.ReadFloats(4);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f[3], 4.0f);
    EXPECT_EQ(r.ReadInt(), -1) << "the loose list ends after the one value the sheet has";
    // The constant buffer still gets its own end marker when none of its values are held. Without
    // it, a reader would take the texture count for a value index.
    EXPECT_EQ(r.ReadInt(), -1) << "nothing of the constant buffer";
    EXPECT_EQ(r.ReadInt(), 1) << "one texture";
    EXPECT_EQ(r.ReadInt(), 0);
    EXPECT_EQ(r.ReadInt(), -1);
    EXPECT_EQ(r.ReadInt(), 42);
    EXPECT_EQ(r.ReadInt(), -1) << "no buffers section";
    EXPECT_TRUE(r.ok);
    // Nothing may follow the last marker, so the reader has to stand exactly at the end.
    EXPECT_EQ(r.p, r.end);
}

// A buffer kept under a layout stamp is only reused while the stamp stands: each change of the
// layout takes a new one, and no two objects share one.
TEST(GpuProgram, LayoutStampsMoveWithEveryLayoutChange)
{
    GpuProgramParameters p;
    std::vector<uint64_t> seen{p.GetLayoutStamp()};
    // Compares with all stamps seen so far and not just the latest, so a stamp that returned to an
    // earlier value would fail too. It then records the new one for the next call.
    auto moved = [&](const char* what) {
        EXPECT_EQ(std::count(seen.begin(), seen.end(), p.GetLayoutStamp()), 0) << what;
        seen.push_back(p.GetLayoutStamp());
    };
    p.AddVectorParam(1, kShaderParamFloat, 4, "_B", -1);
    moved("vector");
    p.AddVectorParam(0, kShaderParamFloat, 4, "_A", -1);
    moved("second vector");
    std::vector<uint8_t> buffer;
    // The first write prepares the layout, which can change the indices, so a buffer kept under
    // the earlier stamp would no longer match.
    p.WriteValueBuffer(ShaderPropertySheet(), nullptr, buffer);
    moved("prepared (sorted by name)");
    // The layout is already prepared, so the stamp must stay. If each write moved it, no kept
    // buffer could ever be reused.
    p.WriteValueBuffer(ShaderPropertySheet(), nullptr, buffer);
    EXPECT_EQ(p.GetLayoutStamp(), seen.back()) << "writing again changes nothing";
    p.AddMatrixParam(2, kShaderParamFloat, "_M", 4, 4, -1);
    moved("matrix");
    p.AddConstantBuffer("cb", 16, 0);
    moved("constant buffer");
    p.AddTextureParam(0, -1, "_T", kTexDim2D);
    moved("texture");
    p.AddBufferParam(0, "_Buf", -1, -1);
    moved("buffer");
    p.AddImageParam("_Img", 0);
    moved("image");
    // A copy has the same layout now but can be changed on its own later, so it needs its own
    // stamp. Assignment likewise must take neither the target's old stamp nor the source's.
    GpuProgramParameters copy(p);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), copy.GetLayoutStamp()), 0) << "a copy";
    GpuProgramParameters assigned;
    const uint64_t before = assigned.GetLayoutStamp();
    assigned = p;
    EXPECT_NE(assigned.GetLayoutStamp(), before);
    EXPECT_NE(assigned.GetLayoutStamp(), p.GetLayoutStamp());
}

// The buffer is sized once and every byte written: one reused after a larger layout holds exactly
// what a fresh one does. The patches say which source answered each value.
TEST(GpuProgram, AReusedBufferMatchesAFreshOneAndPatchesNameTheirSource)
{
    // Eight matrices of 64 bytes need 512 bytes for the floats alone, more than the small layout
    // needs. The ASSERT below keeps the test honest: without a larger leftover buffer, stale bytes
    // could not show up.
    GpuProgramParameters big;
    for (int i = 0; i < 8; ++i)
        big.AddMatrixParam(i, kShaderParamFloat, ("_Big" + std::to_string(i)).c_str(), 4, 4, -1);
    GpuProgramParameters p;
    p.AddVectorParam(0, kShaderParamFloat, 4, "_Color", -1);
    p.AddVectorParam(1, kShaderParamFloat, 4, "_Time", -1);
    p.AddVectorParam(2, kShaderParamFloat, 4, "_Nobody", -1);
    p.AddTextureParam(0, -1, "_MainTex", kTexDim2D);
    p.AddTextureParam(1, -1, "_Missing", kTexDim2D);
    ShaderPropertySheet sheet;
    sheet.SetVector(GetShaderPropertyID("_Color"), 1, 2, 3, 4);
    sheet.SetTexture(GetShaderPropertyID("_MainTex"), 42, kTexDim2D);
    BuiltinParamValues values;
    int time = -1;
    // The slot of the built-in is looked up by name, and its value is set before anything is
    // written. The sheet has no _Time, so the 5 can come only from the built-ins.
    ASSERT_TRUE(FindBuiltinVector("_Time", time));
    values.vectors[time][0] = 5;
    BuiltinParamSource builtins(values);

    std::vector<uint8_t> reused, fresh;
    big.WriteValueBuffer(sheet, &builtins, reused);
    ASSERT_GT(reused.size(), p.GetValueBufferSize());
    std::vector<GpuProgramParameters::ValuePatch> patches;
    p.WriteValueBuffer(sheet, &builtins, reused, &patches);
    p.WriteValueBuffer(sheet, &builtins, fresh);
    EXPECT_EQ(reused.size(), p.GetValueBufferSize());
    EXPECT_EQ(reused, fresh);

    // Textures are patched as well as values, so all five names appear here. A name that neither
    // source knows is still listed, as answered by none.
    std::map<std::string, int> by;
    for (const auto& patch : patches)
        by[GetShaderPropertyName(patch.nameID)] = patch.answeredBy;
    EXPECT_EQ(by["_Color"], GpuProgramParameters::kAnsweredByPrimary);
    EXPECT_EQ(by["_Time"], GpuProgramParameters::kAnsweredByBuiltins);
    EXPECT_EQ(by["_Nobody"], GpuProgramParameters::kAnsweredByNone);
    EXPECT_EQ(by["_MainTex"], GpuProgramParameters::kAnsweredByPrimary);
    EXPECT_EQ(by["_Missing"], GpuProgramParameters::kAnsweredByNone);
    for (const auto& patch : patches)
        if (GetShaderPropertyName(patch.nameID) == std::string("_Time"))
        {
            // The offset counts bytes from the start of the buffer. Copying the float out avoids a
            // cast that would depend on alignment.
            float f;
            memcpy(&f, fresh.data() + patch.offset, 4);
            EXPECT_EQ(f, 5.0f);
        }
}

TEST(ShaderPropertySheet, ACopiedSheetReadsBackAndBrokenBytesAreRefused)
{
    ShaderPropertySheet sheet;
    const float m[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    sheet.SetVector(GetShaderPropertyID("_Color"), 1, 2, 3, 4);
    sheet.SetMatrix(GetShaderPropertyID("_Basis"), m);
    sheet.SetTexture(GetShaderPropertyID("_MainTex"), 9, kTexDim3D);
    sheet.SetBuffer(GetShaderPropertyID("_Points"), 12);
    std::vector<uint8_t> bytes;
    sheet.Serialize(bytes);

    ShaderPropertySheet copy;
    ASSERT_TRUE(copy.Deserialize(bytes.data(), bytes.size()));
    float v[16];
    // The return value is the number of floats held under the name: 4 for a vector, 16 for a
    // matrix and 0 when the name is missing. The array is sized for the largest case.
    ASSERT_EQ(copy.GetFloats(GetShaderPropertyID("_Color"), v), 4);
    EXPECT_EQ(v[3], 4);
    ASSERT_EQ(copy.GetFloats(GetShaderPropertyID("_Basis"), v), 16);
    EXPECT_EQ(v[15], 16);
    int texture = 0, buffer = 0;
    // A lookup must name the dimension the texture was stored with. Asking for 2D when the sheet
    // holds a 3D texture fails as if the name were absent.
    EXPECT_FALSE(copy.GetTexture(GetShaderPropertyID("_MainTex"), kTexDim2D, texture)) << "the dimension travels too";
    ASSERT_TRUE(copy.GetTexture(GetShaderPropertyID("_MainTex"), kTexDim3D, texture));
    EXPECT_EQ(texture, 9);
    ASSERT_TRUE(copy.GetBuffer(GetShaderPropertyID("_Points"), buffer));
    EXPECT_EQ(buffer, 12);

    // Cut short, one byte too many, or a value count past 16: refused, and nothing half-read stays.
    std::vector<uint8_t> tooLong = bytes;
    tooLong.push_back(0);
    std::vector<uint8_t> badCount = bytes;
    const int32_t huge = 17;
    memcpy(badCount.data() + 12 + 4, &huge, 4); // the first value's count
    const std::vector<uint8_t> broken[] = {std::vector<uint8_t>(bytes.begin(), bytes.end() - 1), tooLong, badCount,
                                           std::vector<uint8_t>(bytes.begin(), bytes.begin() + 5)};
    for (const std::vector<uint8_t>& b : broken)
    {
        ShaderPropertySheet target;
        // The target starts with a value of its own, so a refused read has to leave the sheet
        // empty: neither the old contents nor the part read before the error may remain.
        target.SetFloat(GetShaderPropertyID("_Color"), 5);
        EXPECT_FALSE(target.Deserialize(b.data(), b.size())) << b.size();
        EXPECT_EQ(target.GetFloats(GetShaderPropertyID("_Color"), v), 0);
    }
    // An empty sheet is valid input and not an error. Reading it replaces the contents of the
    // copy, so the _Color from before is gone.
    ShaderPropertySheet empty;
    empty.Serialize(bytes);
    EXPECT_TRUE(copy.Deserialize(bytes.data(), bytes.size()));
    EXPECT_EQ(copy.GetFloats(GetShaderPropertyID("_Color"), v), 0);
}

namespace
{
    // Flattens the bindings it receives into one list of integers, so a test can compare a whole
    // batch at once. The call counter shows whether a section arrived in one batch or not at all.
    class TextureBindingDevice : public RecordingGfxDevice
    {
    public:
        int stage = -1;
        std::vector<int> units; // texture unit, sampler unit, id per binding
        int calls = 0;
        void SetTextures(int s, int count, const GfxTextureBinding* b) override
        {
            ++calls;
            stage = s;
            for (int i = 0; i < count; ++i)
                units.insert(units.end(), {b[i].textureUnit, b[i].samplerUnit, b[i].textureID});
        }
    };
}

TEST(GpuProgram, TextureSectionsBindThroughTheDeviceOrAreRefused)
{
    // A section is a count followed by that many triples, and the -1 after it already belongs to
    // what comes next. Case "two" reads count 2, then 0, 0, 11 and 3, 1, 12, and passes both in a
    // single call. An empty section is valid but must not reach the device.
    struct Case { const char* name; std::vector<int32_t> section; bool ok; int calls; std::vector<int> units; };
    const Case cases[] = {
        {"none", {0, -1}, true, 0, {}},
        {"two", {2, 0, 0, 11, 3, 1, 12, -1}, true, 1, {0, 0, 11, 3, 1, 12}},
        {"negative count", {-5}, false, 0, {}},
        {"cut short", {2, 0, 0, 11}, false, 0, {}},
        {"too many", {65}, false, 0, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TextureBindingDevice device;
        // The reader keeps plain pointers into the case's integers and copies nothing, so the
        // cases have to outlive it.
        GpuProgramValueReader reader{reinterpret_cast<const uint8_t*>(c.section.data()),
                                     reinterpret_cast<const uint8_t*>(c.section.data() + c.section.size())};
        LogCapture log;
        EXPECT_EQ(ApplyTextureBindings(reader, device, kShaderFragment), c.ok);
        // A refused section must bind nothing: in "cut short" the first of two bindings is
        // complete, yet it may not reach the device alone.
        EXPECT_EQ(device.calls, c.calls);
        EXPECT_EQ(device.units, c.units);
        if (c.calls)
        {
            EXPECT_EQ(device.stage, kShaderFragment);
        }
        if (c.ok)
        {
            EXPECT_EQ(reader.ReadInt(), -1) << "the reader stops right after the section";
        }
    }
}

TEST(GpuProgram, CreationRecordsMakeTheirPartsOnceAndFreeThem)
{
    GpuProgramCreationRecord record;
    // Sets both pointers to null. This has to come first, because the getters create a part only
    // when its pointer is null and the destroy call frees what the pointers hold.
    InitCreationRecord(record);
    EXPECT_EQ(record.parameters, nullptr);
    EXPECT_EQ(record.channels, nullptr);
    GpuProgramParameters& params = GetOrCreateParameters(record);
    // The second request must return the same object, otherwise whatever was added through the
    // first reference would be lost.
    EXPECT_EQ(&params, &GetOrCreateParameters(record));
    ChannelAssignment& channels = GetOrCreateChannelAssignment(record);
    EXPECT_EQ(&channels, &GetOrCreateChannelAssignment(record));
    EXPECT_EQ(channels.slotMask, 0u);
    DestroyCreationRecord(record); // the sanitizer runs catch a leak or a double free
    EXPECT_EQ(record.parameters, nullptr);
    EXPECT_EQ(record.channels, nullptr);
    // The first call left both pointers null, so destroying the record again has nothing to free.
    DestroyCreationRecord(record);
}
