/*
 * Checks how a shader pass picks the variant it draws with, and how render state and parameters
 * are read from property sheets. The variant tests fill Programs with variants whose code bytes
 * are readable tags, so a result is told by its text, and small devices derived from
 * RecordingGfxDevice decide which device programs succeed. The state tests put values in a
 * material and a context sheet and read them back through the Resolve functions, which try the
 * material first. StateResolve tests work with registered property names, while ProgramVariants
 * tests use bare keyword numbers.
 */
#include <climits>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "Runtime/Shaders/Quarnelle/ProgramVariants.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/Tests/ShaderTestSupport.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

using namespace Quarnelle;

namespace
{
// Takes keyword numbers, not names, so no keyword has to be registered. A set is stored in 64-bit
// words: number 40 falls in the first word, 100 in the second as bit 36.
ShaderKeywordSet Keys(std::initializer_list<int> bits)
{
    ShaderKeywordSet s;
    for (int b : bits)
        s.Enable(b);
    return s;
}

// The tag becomes the variant's code without its terminating zero, so whoever reads the code back
// must use its size, as CodeOf and the devices below do.
std::unique_ptr<SubProgram> Variant(ShaderKeywordSet k, const char* tag)
{
    auto sp = std::make_unique<SubProgram>();
    sp->keywords = k;
    sp->code.assign(tag, tag + std::strlen(tag));
    return sp;
}

std::string CodeOf(const SubProgram* sp) { return sp ? std::string(sp->code.begin(), sp->code.end()) : "<none>"; }

TEST(ProgramVariants, BestScoreWinsAndTheFirstOnATie)
{
    // C lies past 63 on purpose: a score that looked at the first word alone would see no
    // difference between the two variants of the fifth case.
    const int A = 40, B = 41, C = 100;
    struct Case { std::vector<ShaderKeywordSet> variants; ShaderKeywordSet request; int expected; };
    // The expected value is the variant's position in the order of adding, or -1 for a program
    // without variants. In the first case the request {A} prefers the empty variant over {A, B},
    // although the latter shares A: a keyword that was not asked for costs more than a shared one
    // earns. The fourth case has two equal variants, and position 0 wins.
    const Case cases[] = {
        {{Keys({}), Keys({A, B})}, Keys({A}), 0},
        {{Keys({A}), Keys({A, B})}, Keys({A}), 0},
        {{Keys({A, B}), Keys({A})}, Keys({A}), 1},
        {{Keys({A}), Keys({A})}, Keys({A}), 0},
        {{Keys({}), Keys({C})}, Keys({C, A}), 1}, // keywords in the second word count too
        {{}, Keys({A}), -1},
    };
    for (const Case& c : cases)
    {
        // A new Program for each case, so positions start at 0 again and nothing chosen for one
        // case can influence the next.
        Program p;
        for (size_t i = 0; i < c.variants.size(); ++i)
            p.AddSubProgram(Variant(c.variants[i], "v"));
        EXPECT_EQ(p.FindBestVariant(c.request), c.expected);
    }
    // One shared keyword and one surplus keyword add up to -15, which is why {A, B} loses to the
    // empty variant in the first case above.
    EXPECT_EQ(Program::Score(Keys({A, B}), Keys({A})), -15);
}

// The failing variant is the better match for {40}, so it is tried first. That call reports
// kMatchFailed and still hands back the failed variant, which lets the caller see which one it
// was. The same request must then be made again to get the fallback.
TEST(ProgramVariants, AVariantThatCannotRunIsNeverChosenAgain)
{
    Program p;
    p.AddSubProgram(Variant(Keys({40}), "fancy"));
    p.AddSubProgram(Variant(Keys({}), "plain"));
    int created = 0;
    // Counts its calls, because the number of creations is what tells a cached answer from a new
    // attempt. Returning false marks the variant as one that cannot run.
    GpuProgramCreator create = [&](SubProgram& sp) {
        ++created;
        return CodeOf(&sp) != "fancy";
    };
    ShaderKeywordSet matched;
    int status = -1;
    SubProgram* sp = p.GetMatchingSubProgram(Keys({40}), create, matched, status);
    EXPECT_EQ(status, Program::kMatchFailed);
    EXPECT_EQ(CodeOf(sp), "fancy");
    sp = p.GetMatchingSubProgram(Keys({40}), create, matched, status);
    EXPECT_EQ(status, Program::kMatchOK);
    EXPECT_EQ(CodeOf(sp), "plain");
    // The matched set is that of the variant, not of the request: {40} was asked for and the empty
    // set comes back.
    EXPECT_EQ(matched, Keys({}));
    p.GetMatchingSubProgram(Keys({40}), create, matched, status); // from the cache
    // Three requests but two creations, one for "fancy" and one for "plain". A third would mean
    // that the failed variant was tried again or that the cache was missed.
    EXPECT_EQ(created, 2);
}

// Both extremes, a first word with all 64 bits set and an empty set, are real requests. A cache
// that reserved either pattern to mark a free slot would mix them up with unused entries.
TEST(ProgramVariants, EveryKeywordSetIsALegalCacheKey)
{
    Program p;
    p.AddSubProgram(Variant(Keys({}), "plain"));
    ShaderKeywordSet allFirstWord;
    allFirstWord.words[0] = ~uint64_t(0);
    ShaderKeywordSet matched;
    int status = 0;
    // The first round fills the cache and the second reads from it, so a key that is stored
    // wrongly shows in the second round. With a null creator the match is returned without making
    // a device program.
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(CodeOf(p.GetMatchingSubProgram(allFirstWord, nullptr, matched, status)), "plain");
        EXPECT_EQ(CodeOf(p.GetMatchingSubProgram(ShaderKeywordSet(), nullptr, matched, status)), "plain");
    }
}

// A variant whose device program fails is dropped from every stage of the pass before the
// selection restarts, so the vertex and fragment programs chosen afterwards are one variant (and
// no stage keeps a variant that the clean-up after the restart destroys).
TEST(ProgramVariants, AFailedVariantIsDroppedFromEveryStageOfThePass)
{
    // Support is fixed on construction, so the device below can decide it from the source text.
    struct Program_ : GpuProgram
    {
        explicit Program_(bool supported) { m_NotSupported = !supported; }
    };
    struct FailingDevice : RecordingGfxDevice
    {
        // The source comes with a size and the tags have no terminator, hence the string is built
        // from both. One vertex variant fails; the fragment variant with the same keywords would
        // succeed, and must go all the same.
        GpuProgram* CreateGpuProgram(int, const char* source, size_t size, GpuProgramParameters*) override
        {
            return new Program_(std::string(source, size) != "fancy vertex");
        }
    } device;
    const int A = 40;
    // Both stages hold the same two keyword sets in the same order, which is what lets a variant
    // dropped from one stage be dropped from the other.
    RuntimePass pass;
    pass.programs[1] = std::make_unique<Program>();
    pass.programs[1]->AddSubProgram(Variant(Keys({A}), "fancy vertex"));
    pass.programs[1]->AddSubProgram(Variant(Keys({}), "plain vertex"));
    pass.programs[2] = std::make_unique<Program>();
    pass.programs[2]->AddSubProgram(Variant(Keys({A}), "fancy fragment"));
    pass.programs[2]->AddSubProgram(Variant(Keys({}), "plain fragment"));

    SubProgram* chosen[kShaderStageTypeCount];
    int restarts = 0;
    // The request {A} first picks the fancy pair. Its vertex program fails, the {A} variants go
    // from both stages, and one restart finds the plain pair, leaving a single fragment variant.
    ASSERT_TRUE(SelectSubPrograms(pass, Keys({A}), device, chosen, restarts));
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(CodeOf(chosen[1]), "plain vertex");
    EXPECT_EQ(CodeOf(chosen[2]), "plain fragment");
    EXPECT_EQ(pass.programs[2]->GetSubProgramCount(), 1u);
    // Losing a variant does not break the pass as long as a usable one remains.
    EXPECT_FALSE(pass.broken);
}

// Without a vertex variant a pass draws only when its fragment variant's device program holds
// both stages (as GLSL programs do); a fragment stage alone draws nothing.
TEST(ProgramVariants, AFragmentStageAloneDrawsOnlyWhenItHoldsEveryStage)
{
    struct Program_ : GpuProgram
    {
        explicit Program_(int kind) { m_Kind = kind; }
    };
    struct KindDevice : RecordingGfxDevice
    {
        // Set before each selection; the programs this device makes report this value as their
        // kind.
        int kind = -1;
        GpuProgram* CreateGpuProgram(int, const char*, size_t, GpuProgramParameters*) override { return new Program_(kind); }
    };
    for (const int kind : {2, 6})
    {
        KindDevice device;
        device.kind = kind;
        RuntimePass pass;
        // The vertex slot stays null, so the outcome rests on the kind of the fragment program.
        pass.programs[2] = std::make_unique<Program>();
        pass.programs[2]->AddSubProgram(Variant(Keys({}), "fragment"));
        SubProgram* chosen[kShaderStageTypeCount];
        int restarts = 0;
        EXPECT_EQ(SelectSubPrograms(pass, Keys({}), device, chosen, restarts), kind == 6) << "kind " << kind;
        // Holds for both kinds: even when the pass cannot draw, the chosen array is filled with
        // the variant that was found.
        EXPECT_EQ(CodeOf(chosen[2]), "fragment");
    }
}

// Adds nothing to its base; the class exists because TEST_F takes the suite name from the fixture
// class.
class StateResolve : public ShaderRegistryTest {};

TEST_F(StateResolve, PropertyValuesAreClampedToTheDeviceRanges)
{
    Shaders::ShaderPropertySheet material(kMemShader), context(kMemShader);
    const FastPropertyName src = ShaderPropertyID("_SrcBlendTest");
    const FastPropertyName zt = ShaderPropertyID("_ZTestTest");
    const FastPropertyName cull = ShaderPropertyID("_CullTest");
    const FastPropertyName global = ShaderPropertyID("_GlobalMaskTest");
    // Each value lies outside its range: 12 becomes 10, 9.7 becomes 8, 3 becomes 2, and the write
    // mask of -4 becomes 0.
    material.SetFloat(src, false, 12);
    material.SetFloat(zt, false, 9.7f);
    material.SetFloat(cull, false, 3);
    context.SetFloat(global, false, -4);

    PassState s;
    s.blend[PassState::kBlendSrc] = StateValue{0, src.index};
    s.depth[PassState::kDepthCompare] = StateValue{0, zt.index};
    s.raster[PassState::kRasterCull] = StateValue{0, cull.index};
    s.blend[PassState::kBlendWriteMask] = StateValue{0, global.index};
    s.blend[PassState::kBlendDst] = StateValue{0, ShaderPropertyID("_NowhereTest").index};
    ResolvedBlendState b = ResolveBlend(s, &material, &context);
    EXPECT_EQ(b.srcColor, 10);
    EXPECT_EQ(b.writeMask, 0); // from the context sheet, clamped
    EXPECT_EQ(b.dstColor, 0);  // missing properties read as 0
    EXPECT_EQ(ResolveDepth(s, &material, &context).compare, 8);
    EXPECT_EQ(ResolveRaster(s, &material, &context).cull, 2);

    const std::vector<int32_t> ids = {src.index, zt.index};
    // The key stands for the values behind the ids, not for the ids: the same list gives another
    // key once _SrcBlendTest goes from 12 to 5. An empty list gives 0.
    const int32_t key = ComputeStateKey(ids, &material, &context);
    EXPECT_NE(key, 0);
    EXPECT_EQ(ComputeStateKey({}, &material, &context), 0);
    material.SetFloat(src, false, 5);
    EXPECT_NE(ComputeStateKey(ids, &material, &context), key);
}
// A state value naming a built-in reads the device's built-in vector (its x); stencil masks and
// reference convert any property value to an int without overflow (then masks keep the low byte).
TEST_F(StateResolve, BuiltinStateValuesAndOutOfRangeIntegers)
{
    RecordingGfxDevice device;
    // The current device is global and the one here is a local, so the earlier one must be put
    // back before this function ends.
    GfxDevice* previous = GetUncheckedGfxDevice();
    SetGfxDevice(&device);
    const FastPropertyName builtin = ShaderPropertyID("_WorldSpaceLightPos0");
    ASSERT_TRUE(builtin.IsBuiltin());
    // A built-in id carries its list in the high bits; the mask leaves the position within the
    // vector list.
    device.GetBuiltinParamValues().vectors[uint32_t(builtin.index) & FastPropertyName::kIndexMask][0] = 7;
    Shaders::ShaderPropertySheet material(kMemShader);
    PassState s;
    s.depth[PassState::kDepthCompare] = StateValue{0, builtin.index};
    EXPECT_EQ(ResolveDepth(s, &material, nullptr).compare, 7);
    SetGfxDevice(previous);
    EXPECT_EQ(ResolveDepth(s, &material, nullptr).compare, 0) << "no device: no built-in values";

    // Fractions are cut towards zero, so -2.5 gives -2. Values beyond the int range stop at its
    // ends and NaN gives 0, since a plain cast of these is undefined in C++.
    const struct { float value; int expected; } cases[] = {
        {3.9f, 3}, {-2.5f, -2}, {1e20f, INT_MAX}, {-1e20f, INT_MIN}, {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), INT_MAX}};
    for (const auto& c : cases)
        EXPECT_EQ(StateValueToInt(c.value), c.expected) << c.value;
}

// Parameter lookups say where a value came from: the material sheet before the context sheet,
// built-in ids from the device's tables, -1 as no property; a texture counts only with the
// requested dimension, and an unset one falls to the built-in texture its declaration names.
TEST_F(StateResolve, LookupsReportWhereTheValueCameFrom)
{
    Shaders::ShaderPropertySheet material(kMemShader), context(kMemShader);
    const FastPropertyName both = ShaderPropertyID("_BothTest"), only = ShaderPropertyID("_ContextOnlyTest");
    material.SetVector(both, Shaders::Vector4f{1, 2, 3, 4}, false);
    context.SetVector(both, Shaders::Vector4f{9, 9, 9, 9}, false);
    context.SetFloat(only, false, 6);
    // One location is reused for all lookups, so every call has to overwrite what the call before
    // it left there.
    PropertyLocation where;
    EXPECT_EQ(ResolveVector(both.index, &material, &context, where), (Shaders::Vector4f{1, 2, 3, 4}));
    EXPECT_EQ(where.source, kPropertyLocationMaterial);
    EXPECT_EQ(ResolveFloat(only.index, &material, &context, where), 6.0f);
    EXPECT_EQ(where.source, kPropertyLocationContext);
    // A registered name that neither sheet holds reads as 0 and reports NotFound, whereas the id
    // -1 below reports None. Callers can tell a missing value from a parameter that names no
    // property.
    EXPECT_EQ(ResolveFloat(ShaderPropertyID("_NowhereTest").index, &material, &context, where), 0.0f);
    EXPECT_EQ(where.source, kPropertyLocationNotFound);
    EXPECT_EQ(ResolveVector(-1, &material, &context, where), (Shaders::Vector4f{}));
    EXPECT_EQ(where.source, kPropertyLocationNone);
    float m[16];
    ResolveMatrix(-1, &material, &context, m, where);
    // Without a property the matrix starts like the identity, not with zeros as a vector does.
    EXPECT_EQ(m[0], 1.0f);
    EXPECT_EQ(m[1], 0.0f);
    const FastPropertyName builtin = ShaderPropertyID("_WorldSpaceLightPos0");
    ASSERT_TRUE(builtin.IsBuiltin());
    ResolveVector(builtin.index, &material, &context, where);
    EXPECT_EQ(where.source, kPropertyLocationBuiltin);
    EXPECT_EQ(uint32_t(where.index), uint32_t(builtin.index) & FastPropertyName::kIndexMask);

    const FastPropertyName tex = ShaderPropertyID("_CubeTest");
    material.SetTextureIDAndDimension(tex, 11, Shaders::kTexDimCube);
    EXPECT_EQ(ResolveTexture(tex.index, Shaders::kTexDimCube, &material, &context, where), 11);
    EXPECT_EQ(where.source, kPropertyLocationMaterial);
    EXPECT_EQ(ResolveTexture(tex.index, Shaders::kTexDimAny, &material, &context, where), 11);
    // The id 11 is present but recorded as a cube map, so a 2D request gets 0 and the same
    // NotFound as a missing texture.
    EXPECT_EQ(ResolveTexture(tex.index, Shaders::kTexDim2D, &material, &context, where), 0) << "another dimension";
    EXPECT_EQ(where.source, kPropertyLocationNotFound);
    EXPECT_EQ(ResolveBuffer(-1, &material, &context, where), 0);
    EXPECT_EQ(where.source, kPropertyLocationNone);
}
} // namespace

// The device learns which shader a program is made for, so its messages can name it.
TEST(ProgramVariants, TheDeviceProgramIsMadeWithItsShadersName)
{
    struct NamingDevice : RecordingGfxDevice
    {
        // The two placeholder texts keep apart a device that was never called and one that was
        // called with null parameters.
        std::string name = "<not asked>";
        GpuProgram* CreateGpuProgram(int, const char*, size_t, GpuProgramParameters* params) override
        {
            name = params ? params->GetShaderName() : "<no parameters>";
            return new GpuProgram();
        }
    } device;
    ParserSubProgram record;
    record.programType = 4;
    record.code = {'v'};
    BuildOptions options;
    // Accepts all program types, so the record cannot be turned away for its type and the test
    // reaches the device.
    options.isProgramTypeUsable = [](int) { return true; };
    std::unique_ptr<SubProgram> sp = CreateRuntimeSubProgram(record, options, "Custom/Named");
    ASSERT_NE(sp, nullptr);
    // The name given to CreateRuntimeSubProgram has to survive inside the variant until this call,
    // since the device program is made here and not earlier.
    sp->EnsureGpuProgram(device);
    EXPECT_EQ(device.name, "Custom/Named");
    // Released through the device that made it, while that device still exists.
    sp->ReleaseGpuProgram(device);
}
