/*
 * Checks ShaderPropertySheet, which keeps floats, vectors, matrices and textures by name, each
 * kind in its own range of positions, with the values found through offsets. The tests follow a
 * property from the setters through storage to lookup, copying, blending and the flat blob that a
 * second sheet can read in place. They also pin down the extra vectors that belong to a texture,
 * colour conversion on setting, and the change count and identity that caches rely on. Adding a
 * property can shift positions, so the tests mostly look things up again after a change.
 */
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/Tests/ShaderTestSupport.h"

using namespace Shaders;

namespace
{
// The two answers a colour space query can give: 1 makes colour-flagged values convert when set, 0
// stores them as they are.
int LinearSpace() { return 1; }
int GammaSpace() { return 0; }

class PropertySheet : public ShaderRegistryTest
{
protected:
    ShaderPropertySheet sheet{kMemShader};
    static FastPropertyName N(const char* s) { return ShaderPropertyID(s); }
    // Expects the offset of a vector, since it reads four floats from there. It returns a copy, so
    // the result stays as it was when the sheet changes later.
    Vector4f VectorAt(int offset) const
    {
        const float* f = sheet.GetFloatData(offset);
        return Vector4f{f[0], f[1], f[2], f[3]};
    }
};

TEST_F(PropertySheet, ColourConversionsFollowTheTwoCurves)
{
    struct Case { float in; float toLinear; float toGamma; };
    // One input for each branch. 0.04045 is the last value on the straight part of the linear
    // curve; 0.002 takes the straight part both ways. Above 1 both directions are plain powers,
    // 2.2 and its inverse. A negative input is divided by 12.92 towards linear but becomes 0
    // towards gamma.
    const Case cases[] = {
        {0.04045f, 0.04045f / 12.92f, 1.055f * std::pow(0.04045f, 0.4166667f) - 0.055f},
        {1.0f, 1.0f, 1.0f},
        {2.0f, std::pow(2.0f, 2.2f), std::pow(2.0f, 0.45454547f)},
        {-0.5f, -0.5f / 12.92f, 0.0f},
        {0.002f, 0.002f / 12.92f, 12.92f * 0.002f},
        {0.5f, 0.21404114f, 0.7353569f},
    };
    for (const Case& c : cases)
    {
        EXPECT_NEAR(GammaToLinear(c.in), c.toLinear, 1e-6f) << c.in;
        EXPECT_NEAR(LinearToGamma(c.in), c.toGamma, 1e-6f) << c.in;
    }
}

TEST_F(PropertySheet, EmptySheetHashesToZeroAndFlattensTo28Bytes)
{
    EXPECT_EQ(sheet.ComputeHash(), 0);
    // Seven 32-bit words are written even when there is no property at all.
    EXPECT_EQ(sheet.GetBlobSize(), 28u);
}

// Floats come before vectors, so a float added last moves the positions of the vector and texture
// entries. Their values must not move with them: texture records store offsets of their extra
// vectors, and those would point at the wrong data.
TEST_F(PropertySheet, AddingALowerKindKeepsOffsetsAndRecords)
{
    sheet.SetVector(N("_Color"), Vector4f{1, 2, 3, 4}, false);
    sheet.SetTextureFromID(N("_MainTex"), 7, 64, 32, 1.0f / 64, 1.0f / 32);
    const int vecOff = sheet.FindPropertyOffset(kShaderPropVector, N("_Color"));
    // Taken by value, so the comparison below has the record as it was before the float was added.
    const TexEnv before = *sheet.GetTexEnv(N("_MainTex"));
    sheet.SetFloat(N("_Glossiness"), false, 0.5f);

    // The new float took position 0, pushing the first vector from 0 to 1, while its offset is
    // unchanged.
    EXPECT_EQ(sheet.RangeBegin(kShaderPropVector), 1);
    EXPECT_EQ(sheet.FindPropertyOffset(kShaderPropVector, N("_Color")), vecOff);
    EXPECT_EQ(VectorAt(vecOff), (Vector4f{1, 2, 3, 4}));
    const TexEnv* after = sheet.GetTexEnv(N("_MainTex"));
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(std::memcmp(after, &before, sizeof(TexEnv)), 0);
    EXPECT_EQ(after->textureID, 7);
    EXPECT_EQ(after->dimension, kTexDim2D);
    // Texel size holds one over width and height, then width and height themselves.
    EXPECT_EQ(VectorAt(after->texelSizeOffset), (Vector4f{1.0f / 64, 1.0f / 32, 64, 32}));
    EXPECT_EQ(sheet.FindPropertyOffset(kShaderPropFloat, N("_Color")), -1); // lookups are per kind
    EXPECT_TRUE(sheet.HasProperty(N("_Glossiness")));
}

TEST_F(PropertySheet, ColourFlagConvertsInLinearSpaceOnly)
{
    SetColorSpaceQuery(&LinearSpace);
    sheet.SetFloat(N("_Tint"), true, 0.5f);
    // The second call passes no colour flag, yet the value is converted, because the flag given by
    // the first call remains on the property.
    sheet.SetFloat(N("_Tint"), false, 0.5f); // the flag stays once set
    // Kept for use after _Color is added. That is fine here because vectors come after floats, so
    // the float's position does not shift.
    int pos = sheet.FindPosition(kShaderPropFloat, N("_Tint"));
    EXPECT_NEAR(sheet.GetFloatData(sheet.OffsetAt(pos))[0], 0.214f, 0.001f);
    // The stored number is the linear 0.214, but GetFloatAt converts back and gives the 0.5 that
    // was set.
    EXPECT_NEAR(sheet.GetFloatAt(pos), 0.5f, 1e-5f);

    sheet.SetVector(N("_Color"), Vector4f{0.5f, 1, 0, 0.5f}, true);
    Vector4f stored = VectorAt(sheet.FindPropertyOffset(kShaderPropVector, N("_Color")));
    EXPECT_NEAR(stored.x, 0.214f, 0.001f);
    EXPECT_EQ(stored.w, 0.5f); // alpha is never converted

    SetColorSpaceQuery(&GammaSpace);
    sheet.SetFloat(N("_Tint"), true, 0.5f);
    // Conversion happens when a value is set: with the gamma answer in place the same call stores
    // 0.5 unchanged.
    EXPECT_EQ(sheet.GetFloatData(sheet.OffsetAt(pos))[0], 0.5f);
}

TEST_F(PropertySheet, TextureAuxiliaryVectorsAreCreatedInOrderAndReused)
{
    // A plain vector that already has the texture's _ST name. The texture has to take it over, not
    // add a second one, and overwrites its 5s with the default.
    sheet.SetVector(N("_BumpMap_ST"), Vector4f{5, 5, 5, 5}, false);
    sheet.SetTextureFromID(N("_BumpMap"), 3, 4, 4, 0.25f, 0.25f);
    ASSERT_EQ(sheet.RangeEnd(kShaderPropVector), 3);
    EXPECT_EQ(sheet.NameAt(0), N("_BumpMap_ST").index); // kept its position
    EXPECT_EQ(sheet.NameAt(1), N("_BumpMap_TexelSize").index);
    EXPECT_EQ(sheet.NameAt(2), N("_BumpMap_HDR").index);
    // The adopted vector must carry the mark too, not just the two made for the texture.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sheet.FlagsAt(i) & kShaderPropFlagTexAux, kShaderPropFlagTexAux);
    EXPECT_EQ(VectorAt(sheet.OffsetAt(0)), (Vector4f{1, 1, 0, 0})); // reset to the default
    EXPECT_EQ(VectorAt(sheet.OffsetAt(1)), (Vector4f{0.25f, 0.25f, 4, 4}));
    EXPECT_EQ(VectorAt(sheet.OffsetAt(2)), (Vector4f{1, 0.01f, 0, 0})); // decode values without an HDR encoding

    // A record made by id and dimension has no auxiliaries until a setter needs them.
    sheet.SetTextureIDAndDimension(N("_Detail"), 9, kTexDimCube);
    // An offset of -1 means that the record has no such vector, so it must be tested before it is
    // used to reach the values.
    EXPECT_EQ(sheet.GetTexEnv(N("_Detail"))->scaleOffsetOffset, -1);
    // On an existing record this setter adds the size and decode vectors but no _ST, while for
    // _BumpMap, whose record it made itself, it provided all three. Code that needs scale and
    // offset cannot assume they are there.
    sheet.SetTextureFromID(N("_Detail"), 9, 8, 8, 0.125f, 0.125f);
    const TexEnv* rec = sheet.GetTexEnv(N("_Detail"));
    EXPECT_EQ(rec->scaleOffsetOffset, -1);
    EXPECT_GE(rec->texelSizeOffset, 0);
    EXPECT_GE(rec->hdrOffset, 0);
    EXPECT_EQ(sheet.FindPropertyOffset(kShaderPropVector, N("_Detail_ST")), -1);
}

TEST_F(PropertySheet, ScaleAndOffsetSnapOnlyAsPairs)
{
    // Scale and offset are each treated as a pair. In the first case both scales are within a
    // millionth of 1 and both offsets of 0, so all four snap. In the second, 1.5 and 0.3 keep
    // their partners from snapping, and 1.0000005 is stored as given.
    struct Case { float sx, sy, ox, oy; Vector4f stored; };
    const Case cases[] = {
        {1.0000005f, 0.9999995f, 0.0000005f, -0.0000005f, {1, 1, 0, 0}},
        {1.0000005f, 1.5f, 0.0000005f, 0.3f, {1.0000005f, 1.5f, 0.0000005f, 0.3f}},
    };
    for (const Case& c : cases)
    {
        sheet.SetTextureScaleOffset(N("_MainTex"), c.sx, c.sy, c.ox, c.oy);
        EXPECT_EQ(VectorAt(sheet.GetTexEnv(N("_MainTex"))->scaleOffsetOffset), c.stored);
    }
}

// A texture set with its scale and offset keeps the dimension its owner gives (a cube map is no
// 2D texture) and the sizes and decode values for "_TexelSize" and "_HDR"; none resets them.
TEST_F(PropertySheet, TexturesWithScaleAndOffsetRecordTheirDimensionAndSizes)
{
    // The caller supplies all that the sheet records, including the reciprocal sizes; 64 texels go
    // with 1/64.
    ShaderPropertySheet::TextureInfo cube;
    cube.textureID = 7;
    cube.dimension = kTexDimCube;
    cube.width = cube.height = 64;
    cube.texelWidth = cube.texelHeight = 1.0f / 64;
    cube.hdr = Vector4f{2, 1, 0, 0};
    sheet.SetTextureAndScaleOffset(N("_Sky"), &cube, 2, 2, 0.5f, 0);
    const TexEnv* rec = sheet.GetTexEnv(N("_Sky"));
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->textureID, 7);
    EXPECT_EQ(rec->dimension, kTexDimCube);
    EXPECT_EQ(VectorAt(rec->scaleOffsetOffset), (Vector4f{2, 2, 0.5f, 0}));
    EXPECT_EQ(VectorAt(rec->texelSizeOffset), (Vector4f{1.0f / 64, 1.0f / 64, 64, 64}));
    EXPECT_EQ(VectorAt(rec->hdrOffset), (Vector4f{2, 1, 0, 0}));

    // A null texture clears the id and dimension and puts the size vector at all ones, but still
    // takes the scale and offset. The scale of 1.0000001 and 1 is close enough to snap to 1.
    sheet.SetTextureAndScaleOffset(N("_Sky"), nullptr, 1.0000001f, 1, 0, 0);
    // Fetched again after the change instead of trusting the earlier pointer.
    rec = sheet.GetTexEnv(N("_Sky"));
    EXPECT_EQ(rec->textureID, 0);
    EXPECT_EQ(rec->dimension, kTexDimNone);
    EXPECT_EQ(VectorAt(rec->scaleOffsetOffset), (Vector4f{1, 1, 0, 0}));
    EXPECT_EQ(VectorAt(rec->texelSizeOffset), (Vector4f{1, 1, 1, 1}));
    EXPECT_EQ(VectorAt(rec->hdrOffset), (Vector4f{1, 0.01f, 0, 0})); // a plain texture's decode values
}

// The result has the properties of the first sheet. _A is missing from the second, so it blends
// towards 0: halfway from 2 is 1. _V goes halfway from 0 to {2, 4, 6, 8}, giving 2 and 4 in the
// components checked. A property found in the second sheet alone is left out.
TEST_F(PropertySheet, LerpBlendsFloatsAndVectorsOfTheSource)
{
    ShaderPropertySheet from(kMemShader), to(kMemShader), dst(kMemShader);
    from.SetFloat(N("_A"), false, 2.0f);
    from.SetVector(N("_V"), Vector4f{0, 0, 0, 0}, false);
    to.SetVector(N("_V"), Vector4f{2, 4, 6, 8}, false);
    to.SetFloat(N("_OnlyInTo"), false, 1.0f);
    ShaderPropertySheet::Lerp(dst, from, to, 0.5f);
    EXPECT_EQ(dst.GetFloatData(dst.FindPropertyOffset(kShaderPropFloat, N("_A")))[0], 1.0f);
    const float* v = dst.GetFloatData(dst.FindPropertyOffset(kShaderPropVector, N("_V")));
    EXPECT_EQ(v[1], 2.0f);
    EXPECT_EQ(v[3], 4.0f);
    EXPECT_FALSE(dst.HasProperty(N("_OnlyInTo")));
}

TEST_F(PropertySheet, FlatCopyReadsBackInPlace)
{
    sheet.SetFloat(N("_Cutoff"), false, 0.25f);
    sheet.SetVector(N("_Color"), Vector4f{1, 0.5f, 0.25f, 1}, false);
    // The values 3, 4 and 5 sit in elements 12 to 14, so reading element 12 back as 3 shows that
    // the matrix kept its layout.
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1};
    sheet.SetMatrix(N("_Skew"), m);
    sheet.SetTextureFromID(N("_MainTex"), 11, 2, 2, 0.5f, 0.5f);
    const int32_t hash = sheet.ComputeHash();
    ASSERT_NE(hash, 0);

    // Held as 32-bit words because the view reads floats and integers straight from this memory,
    // which needs their alignment. The size is rounded up to whole words. The storage must outlive
    // the view.
    std::vector<uint32_t> storage((sheet.GetBlobSize() + 3) / 4);
    uint8_t* blob = reinterpret_cast<uint8_t*>(storage.data());
    sheet.WriteBlob(blob);
    const std::vector<uint32_t> pristine = storage;

    ShaderPropertySheet view(kMemShader);
    ASSERT_TRUE(view.ReadBlobView(blob, sheet.GetBlobSize()));
    // The hash is checked twice, as carried over by the blob and as worked out again from the
    // values the view sees.
    EXPECT_EQ(view.GetHash(), hash);
    EXPECT_EQ(view.ComputeHash(), hash);
    EXPECT_EQ(view.GetFloatData(view.FindPropertyOffset(kShaderPropFloat, N("_Cutoff")))[0], 0.25f);
    EXPECT_EQ(view.GetFloatData(view.FindPropertyOffset(kShaderPropMatrix, N("_Skew")))[12], 3.0f);
    EXPECT_EQ(view.GetTexEnv(N("_MainTex"))->textureID, 11);

    // Changing the view copies it first; the blob stays as written.
    view.SetFloat(N("_Cutoff"), false, 0.75f);
    view.SetFloat(N("_Added"), false, 1.0f);
    // Clearing and freeing must not touch memory that the sheet merely looked at.
    view.Clear(false);
    EXPECT_EQ(storage, pristine);
}

TEST_F(PropertySheet, FlatCopyWithBadLayoutIsRefused)
{
    sheet.SetFloat(N("_Cutoff"), false, 0.25f);
    sheet.SetVector(N("_Color"), Vector4f{1, 1, 1, 1}, false);
    const size_t size = sheet.GetBlobSize();
    std::vector<uint32_t> good(size / 4);
    sheet.WriteBlob(reinterpret_cast<uint8_t*>(good.data()));

    // Each case damages one word of a good blob or passes a shorter size. Words 8 and 9 are the
    // offsets of the two properties. Word 0 is never damaged, so a 0 there means that the contents
    // stay good and the size alone is wrong.
    struct Case { const char* what; size_t word; uint32_t value; size_t size; };
    const Case cases[] = {
        {"range ends out of order", 2, 0, size},
        {"count larger than the blob", 5, 0x10000000u, size},
        {"offset past the values", 8 + 1, 1000, size},
        {"negative offset", 8, 0xFFFFFFFFu, size},
        {"cut short", 0, 0, size - 8},
        {"smaller than the header", 0, 0, 20},
    };
    for (const Case& c : cases)
    {
        std::vector<uint32_t> blob = good;
        if (c.word != 0)
            blob[c.word] = c.value;
        ShaderPropertySheet view(kMemShader);
        // The view starts with a property of its own, so the count of 0 below shows that a refused
        // blob leaves the sheet empty and not with its former contents.
        view.SetFloat(N("_Before"), false, 1.0f);
        EXPECT_FALSE(view.ReadBlobView(reinterpret_cast<uint8_t*>(blob.data()), c.size)) << c.what;
        EXPECT_EQ(view.Count(), 0) << c.what;
    }
}

TEST_F(PropertySheet, PassContextCopiesValuesButNotTheStencilFlag)
{
    ShaderPassContext& def = GetDefaultPassContext();
    EXPECT_TRUE(def.setStencil);
    ShaderPassContext ctx(kMemShader);
    // Set to false before the copy, so the check at the end shows that CopyFrom kept the target's
    // own flag while word, keywords and properties came across.
    ctx.setStencil = false;
    ShaderPassContext src(kMemShader);
    src.word = 3;
    src.keywords.Enable(7);
    src.properties.SetFloat(N("_GlobalValue"), false, 2.0f);
    ctx.CopyFrom(src);
    EXPECT_EQ(ctx.word, 3u);
    EXPECT_TRUE(ctx.keywords.IsEnabled(7));
    EXPECT_TRUE(ctx.properties.HasProperty(N("_GlobalValue")));
    EXPECT_FALSE(ctx.setStencil);
}

// Enough properties that look-ups leave the scan for the index, of every kind, added in an order
// that keeps moving the positions of the later kinds, some names in two kinds. Each step checks
// every property so far, a name never added and a name looked up in a kind it lacks.
TEST_F(PropertySheet, ManyPropertiesOfMixedKindsReadBackAsTheyGrow)
{
    // Keyed by kind as well as name, because one name may hold different values in two kinds.
    std::map<std::pair<int, int32_t>, float> expected; // (kind, name) -> first float of its value
    // Compares a sheet with the whole expected map, and is used alike for the growing sheet, its
    // copy and the view. An assertion inside it leaves just the lambda, so a caller that wants to
    // stop must ask HasFatalFailure.
    auto check = [&](const ShaderPropertySheet& s, const char* where) {
        for (const auto& e : expected)
        {
            FastPropertyName n;
            n.index = e.first.second;
            const int off = s.FindPropertyOffset(e.first.first, n);
            ASSERT_GE(off, 0) << where << " kind " << e.first.first << " " << FastPropertyName::LookupName(n);
            // A texture's offset leads to a record and not to floats, so its id stands in for the
            // value.
            if (e.first.first == kShaderPropTexture)
                EXPECT_EQ(float(s.GetTexEnv(n)->textureID), e.second) << where;
            else
                EXPECT_EQ(s.GetFloatData(off)[0], e.second) << where << " " << FastPropertyName::LookupName(n);
            EXPECT_TRUE(s.HasProperty(n));
        }
        EXPECT_FALSE(s.HasProperty(N("_NeverAdded"))) << where;
        for (int kind = 0; kind < kShaderPropKindCount; ++kind)
            EXPECT_EQ(s.FindPosition(kind, N("_NeverAdded")), -1) << where;
        EXPECT_EQ(s.FindPropertyOffset(kShaderPropMatrix, N("_Many0")), -1) << where << ": a float is no matrix";
    };
    for (int i = 0; i < 200; ++i)
    {
        const FastPropertyName n = N(("_Many" + std::to_string(i)).c_str());
        const float v = float(i + 1);
        // Kinds take turns, so each float added after the start shifts all the later kinds, and an
        // index holding old positions would soon give wrong answers.
        switch (i % 4)
        {
        case 0: sheet.SetFloat(n, false, v); expected[{kShaderPropFloat, n.index}] = v; break;
        case 1: sheet.SetVector(n, Vector4f{v, 0, 0, 1}, false); expected[{kShaderPropVector, n.index}] = v; break;
        case 2:
        {
            float m[16] = {v};
            sheet.SetMatrix(n, m);
            expected[{kShaderPropMatrix, n.index}] = v;
            break;
        }
        default: sheet.SetTextureIDAndDimension(n, i + 1, kTexDim2D); expected[{kShaderPropTexture, n.index}] = v; break;
        }
        // Picks 1, 11, 21 and so on. These are odd, so the name already belongs to a vector or a
        // texture. The negative value tells the float apart from the other entry.
        if (i % 10 == 1) // the same name as a float too
        {
            sheet.SetFloat(n, false, -v);
            expected[{kShaderPropFloat, n.index}] = -v;
        }
        check(sheet, "growing");
        // Stops at the first bad step; otherwise one lost property would be reported again for all
        // the steps that follow.
        if (HasFatalFailure())
            return;
    }
    // 200 names plus the 20 that are also floats make 220 entries.
    ASSERT_EQ(size_t(sheet.Count()), expected.size());

    // Writing existing properties adds none.
    sheet.SetFloat(N("_Many0"), false, 0.5f);
    expected[{kShaderPropFloat, N("_Many0").index}] = 0.5f;
    EXPECT_EQ(size_t(sheet.Count()), expected.size());
    check(sheet, "rewritten");

    ShaderPropertySheet copy(kMemShader);
    copy.CopyFrom(sheet);
    check(copy, "copy");
    std::vector<uint32_t> storage((sheet.GetBlobSize() + 3) / 4);
    sheet.WriteBlob(reinterpret_cast<uint8_t*>(storage.data()));
    // Must answer as the original does although its entries were never added one by one.
    ShaderPropertySheet view(kMemShader);
    ASSERT_TRUE(view.ReadBlobView(reinterpret_cast<uint8_t*>(storage.data()), sheet.GetBlobSize()));
    check(view, "view");
    // Keeps the memory, so old entries may still lie there. An index that was not reset would go
    // on finding _Many0.
    sheet.Clear(true);
    EXPECT_EQ(sheet.FindPropertyOffset(kShaderPropFloat, N("_Many0")), -1);
    EXPECT_FALSE(sheet.HasProperty(N("_Many5")));
}

// A texture added twice under one name (nothing stops AddTextureProperty) answers its first
// record, in a sheet small enough to scan and in one large enough for the index.
TEST_F(PropertySheet, ANameTwiceInAKindAnswersItsFirstEntry)
{
    // The same test on both lookup paths: with no other properties the sheet is scanned, with 40
    // floats the index answers.
    for (int others : {0, 40})
    {
        ShaderPropertySheet s(kMemShader);
        for (int i = 0; i < others; ++i)
            s.SetFloat(N(("_Other" + std::to_string(i)).c_str()), false, 1.0f);
        TexEnv first;
        first.textureID = 1;
        TexEnv second;
        second.textureID = 2;
        // Returns the record's offset, which a later add does not change, so it can be compared
        // with the lookup afterwards.
        const int at = s.AddTextureProperty(N("_Twice"), first);
        s.AddTextureProperty(N("_Twice"), second);
        EXPECT_EQ(s.FindPropertyOffset(kShaderPropTexture, N("_Twice")), at) << others;
        EXPECT_EQ(s.GetTexEnv(N("_Twice"))->textureID, 1) << others;
    }
}

// Kept value buffers trust the change count: every way of changing a sheet must move it.
TEST_F(PropertySheet, EveryChangeMovesTheChangeCountAndIdentitiesAreNeverShared)
{
    ShaderPropertySheet other(kMemShader);
    other.SetFloat(N("_FromOther"), false, 1.0f);
    // Blob and source sheet live outside the cases because the lambdas hold references to them;
    // they must last until the loop is done.
    std::vector<uint32_t> storage((other.GetBlobSize() + 3) / 4);
    other.WriteBlob(reinterpret_cast<uint8_t*>(storage.data()));
    ShaderPropertySheet::TextureInfo info;
    info.textureID = 5;
    struct Case { const char* what; std::function<void(ShaderPropertySheet&)> change; };
    // Each entry is one way into the sheet, and a new method that changes a sheet belongs here
    // too. The list includes calls that add nothing: GetOrAddTextureProperty finds _T already
    // present and must still move the count, as must a Clear that keeps its memory.
    const Case cases[] = {
        {"SetFloat, existing", [&](ShaderPropertySheet& s) { s.SetFloat(N("_F"), false, 2.0f); }},
        {"SetFloat, new", [&](ShaderPropertySheet& s) { s.SetFloat(N("_NewF"), false, 2.0f); }},
        {"SetFloat, colour", [&](ShaderPropertySheet& s) { s.SetFloat(N("_F"), true, 2.0f); }},
        {"SetVector", [&](ShaderPropertySheet& s) { s.SetVector(N("_V"), Vector4f{2, 2, 2, 2}, false); }},
        {"SetVectorComponent", [&](ShaderPropertySheet& s) { s.SetVectorComponent(N("_V"), 1, Vector4f{}, false, 3.0f); }},
        {"SetMatrix", [&](ShaderPropertySheet& s) { const float m[16] = {2}; s.SetMatrix(N("_M"), m); }},
        {"SetTextureFromID", [&](ShaderPropertySheet& s) { s.SetTextureFromID(N("_T"), 4, 2, 2, 0.5f, 0.5f); }},
        {"SetTextureIDAndDimension", [&](ShaderPropertySheet& s) { s.SetTextureIDAndDimension(N("_T"), 4, kTexDim3D); }},
        {"SetTextureScaleOffset", [&](ShaderPropertySheet& s) { s.SetTextureScaleOffset(N("_T"), 2, 2, 0, 0); }},
        {"SetTextureAndScaleOffset", [&](ShaderPropertySheet& s) { s.SetTextureAndScaleOffset(N("_T"), &info, 1, 1, 0, 0); }},
        {"SetImageTextureAndScaleOffset", [&](ShaderPropertySheet& s) { s.SetImageTextureAndScaleOffset(N("_T"), info, 1, 1, 0, 0); }},
        {"UpdateTextureProperty", [&](ShaderPropertySheet& s) { s.UpdateTextureProperty(s.FindPropertyOffset(kShaderPropTexture, N("_T")), N("_T"), &info); }},
        {"WriteTextureScaleOffset", [&](ShaderPropertySheet& s) { s.WriteTextureScaleOffset(s.FindPropertyOffset(kShaderPropTexture, N("_T")), N("_T"), 3, 3, 0, 0); }},
        {"SetTextureProperty", [&](ShaderPropertySheet& s) { s.SetTextureProperty(N("_T"), TexEnv()); }},
        {"AddTextureProperty", [&](ShaderPropertySheet& s) { s.AddTextureProperty(N("_T2")); }},
        {"GetOrAddTextureProperty", [&](ShaderPropertySheet& s) { s.GetOrAddTextureProperty(N("_T")); }},
        {"CopyFrom", [&](ShaderPropertySheet& s) { s.CopyFrom(other); }},
        {"Clear, keeping memory", [&](ShaderPropertySheet& s) { s.Clear(true); }},
        {"Clear", [&](ShaderPropertySheet& s) { s.Clear(false); }},
        {"ReadBlobView", [&](ShaderPropertySheet& s) { s.ReadBlobView(reinterpret_cast<uint8_t*>(storage.data()), other.GetBlobSize()); }},
        {"Lerp into it", [&](ShaderPropertySheet& s) { ShaderPropertySheet::Lerp(s, other, other, 0.5f); }},
    };
    for (const Case& c : cases)
    {
        // A fresh sheet with _F, _V and _T lets each change run on the same contents, whatever the
        // case before it did.
        ShaderPropertySheet s(kMemShader);
        s.SetFloat(N("_F"), false, 1.0f);
        s.SetVector(N("_V"), Vector4f{1, 1, 1, 1}, false);
        s.SetTextureFromID(N("_T"), 3, 2, 2, 0.5f, 0.5f);
        // Read after the setup, so the setters above cannot account for the rise.
        const uint64_t before = s.GetChangeCount();
        c.change(s);
        EXPECT_GT(s.GetChangeCount(), before) << c.what;
    }

    // An identity is never handed out twice, not even to a sheet made where another one was.
    alignas(ShaderPropertySheet) unsigned char place[sizeof(ShaderPropertySheet)];
    // Built in a fixed buffer so that two sheets really share one address. Placement new allocates
    // nothing, hence the explicit destructor calls and no delete.
    auto* first = new (place) ShaderPropertySheet(kMemShader);
    const uint64_t firstIdentity = first->GetIdentity();
    first->~ShaderPropertySheet();
    // The second sheet is at the old address and also a copy of another. Its identity must differ
    // from both, or a buffer kept for either one could be taken for its own.
    auto* second = new (place) ShaderPropertySheet(kMemShader, other);
    EXPECT_NE(second->GetIdentity(), firstIdentity);
    EXPECT_NE(second->GetIdentity(), other.GetIdentity());
    second->~ShaderPropertySheet();
}
} // namespace

namespace
{
// A texture of another dimension than the shader declared is stored all the same, and reported
// once; an empty assignment or a property that takes any dimension is not.
TEST_F(PropertySheet, TextureOfTheWrongDimensionIsStoredAndReportedOnce)
{
    // The expected dimension is what the shader declares, separate from the dimension of the
    // texture assigned later.
    TexEnv declared;
    declared.expectedDimension = kTexDimCube;
    sheet.AddTextureProperty(N("_Cube"), declared);
    const char* message = "Error assigning 2D texture to cubemap texture property '_Cube': Dimensions must match";

    sheet.SetTextureIDAndDimension(N("_Cube"), 9, kTexDim2D);
    const TexEnv* rec = sheet.GetTexEnv(N("_Cube"));
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->textureID, 9);
    EXPECT_EQ(rec->dimension, kTexDim2D);
    EXPECT_EQ(LogCount(message), 1);
    // Another 2D texture in the same property is still wrong, but the total stays at 1 because
    // this property has been reported already.
    sheet.SetTextureFromID(N("_Cube"), 9, 16, 16, 1.0f / 16, 1.0f / 16);
    EXPECT_EQ(LogCount(message), 1);

    // Three assignments that must not report: no texture, a matching cube map, and a 3D texture in
    // a property that declares no dimension.
    sheet.SetTextureIDAndDimension(N("_Cube"), 0, kTexDimNone);
    sheet.SetTextureIDAndDimension(N("_Cube"), 4, kTexDimCube);
    sheet.SetTextureIDAndDimension(N("_Any"), 5, kTexDim3D);
    // Searches for just the end of the message, so a report about another property or dimension
    // would be counted too.
    EXPECT_EQ(LogCount("Dimensions must match"), 1);
}
} // namespace
