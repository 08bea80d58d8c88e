/*
 * Builds runtime shaders from short shader texts and checks which subshaders and passes survive,
 * what state they carry and what gets reported. Most tests go through the fixture's Build, which
 * parses a text, builds it and files the result by name, so a later text can reach an earlier
 * shader through UsePass or Fallback. Problems are looked for in two places: the error records of
 * the latest build and the console text caught by a hook. The tests share process-wide state,
 * namely the global LOD limit, the console hook, the current device and its capabilities, and put
 * it back when they finish.
 */
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "Runtime/Shaders/Quarnelle/ShaderErrors.h"
#include "Runtime/Shaders/Quarnelle/ShaderParser.h"
#include "Runtime/Shaders/Quarnelle/TagRegistry.h"
#include "Runtime/Shaders/Tests/ShaderTestSupport.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

using namespace Quarnelle;

namespace
{
// Grows over a whole test, across builds. A test that must judge the output of one build alone
// clears it just before that build.
std::string s_Console;
int KeepConsole(int, const char* format, va_list args)
{
    // vsnprintf cuts a message at 1023 characters plus the terminator, so text searched for in
    // s_Console has to lie within that length.
    char line[1024];
    vsnprintf(line, sizeof(line), format, args);
    s_Console += line;
    return 0;
}

// A program the device is never asked for: building keeps it, drawing is not tested here.
const char* const kVertexProgram = "Program \"vp\" { SubProgram \"gles3 \" { \"v\" } }";
// Used alone, it makes a pass that has no vertex stage, which is how the tests provoke an
// unsupported pass.
const char* const kFragmentProgram = "Program \"fp\" { SubProgram \"gles3 \" { \"f\" } }";

// The body goes in front of the vertex program, so PassWith("Cull Off") yields a pass with that
// state and a vertex stage. With the default program type 4 that stage is enough for the pass to
// be kept.
std::string PassWith(const std::string& body) { return std::string("Pass { ") + body + " " + kVertexProgram + " }"; }

// Gives each test an empty set of named shaders, a console capture and an unlimited global LOD.
// TearDown undoes this before the base fixture takes down its own part, the reverse of the order
// in SetUp.
class RuntimeShaderTest : public ShaderRegistryTest
{
protected:
    void SetUp() override
    {
        ShaderRegistryTest::SetUp();
        s_Console.clear();
        SetConsoleHook(&KeepConsole);
        // The limit is static and would leak from one test into the next. The largest int lets a
        // subshader of any LOD qualify.
        RuntimeShader::SetGlobalMaximumLOD(2147483647);
    }
    void TearDown() override
    {
        SetConsoleHook(nullptr);
        RuntimeShader::SetGlobalMaximumLOD(2147483647);
        // Frees the shaders while whatever the base fixture set up is still there.
        m_Shaders.clear();
        ShaderRegistryTest::TearDown();
    }
    // Builds a shader and keeps it under its name for the lookups of later builds.
    RuntimeShader* Build(const std::string& text, int textProgramType = 4)
    {
        // Starts from an empty record, so HasError speaks only of the latest build.
        errors = ShaderErrors();
        auto parsed = ParseShaderText(text.data(), text.size(), ParseOptions{}, errors);
        EXPECT_NE(parsed, nullptr) << text;
        // EXPECT_NE records the failure but lets the function run on, so the null has to be caught
        // here before it is dereferenced. Callers get nullptr and stop at their own ASSERT_NE.
        if (!parsed)
            return nullptr;
        // Finds only shaders built earlier in the same test. The shader being built is not in the
        // map yet, and when nothing matches the out parameter is left untouched.
        ShaderLookup lookup = [this](const std::string& name, RuntimeShader*& runtime) {
            auto it = m_Shaders.find(name);
            if (it == m_Shaders.end())
                return false;
            runtime = it->second.get();
            return true;
        };
        auto built = RuntimeShader::Build(*parsed, errors, textProgramType, &lookup);
        // The pointer is taken before the move below empties built. It stays usable as long as the
        // map keeps the shader.
        RuntimeShader* raw = built.get();
        // A second build under the same name destroys the first shader, so pointers returned for
        // that name earlier must not be used any more. A failed build leaves the earlier entry in
        // place.
        if (built)
            m_Shaders[parsed->name] = std::move(built);
        return raw;
    }
    // Matches part of a message in the error records. Messages that went to the console are
    // searched in s_Console instead.
    bool HasError(const std::string& text) const
    {
        for (const ShaderError& e : errors.Records())
            if (e.message.find(text) != std::string::npos)
                return true;
        return false;
    }
    ShaderErrors errors;
    // Owns the shaders. Adding other names does not move them, so raw pointers from several builds
    // can be held side by side.
    std::map<std::string, std::unique_ptr<RuntimeShader>> m_Shaders;
};
} // namespace

TEST(RuntimeShaderQueue, NamesWithOffsetsParseAndPlainNumbersDoNot)
{
    // The result is the named queue plus an offset: AlphaTest is 2450, so "AlphaTest-50" gives
    // 2400. The sign may be left out, as in "Overlay5", which gives 4000 + 5. A bare number,
    // trailing letters or an empty string fail.
    const struct { const char* text; bool ok; int queue; } cases[] = {
        {"geometry", true, 2000},   {"Geometry+1", true, 2001}, {"AlphaTest-50", true, 2400}, {"Transparent-1", true, 2999},
        {"Overlay5", true, 4005},   {"Background", true, 1000}, {"2000", false, -7},          {"Geometryx", false, -7},
        {"", false, -7},
    };
    for (const auto& c : cases)
    {
        // A value no case can produce, which shows that a failed parse leaves the caller's
        // variable alone.
        int queue = -7;
        EXPECT_EQ(ParseQueue(c.text, queue), c.ok) << c.text;
        EXPECT_EQ(queue, c.queue) << c.text;
    }
}

TEST_F(RuntimeShaderTest, SubShadersAreChosenByLevelOfDetailAndRenderingPath)
{
    // The first subshader has LOD 300 and queue Transparent + 2 = 3002. The second has LOD 100 and
    // names no queue, so selecting it shows up as the default 2000.
    RuntimeShader* s = Build("Shader \"Lod\" { SubShader { LOD 300 Tags { \"Queue\" = \"Transparent+2\" } " +
                             PassWith("") + " } SubShader { LOD 100 " + PassWith("") + " } }");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetActiveSubShaderIndex(), 0);
    EXPECT_EQ(s->GetQueue(), 3002);
    // Changing the global limit does not reselect by itself in this sequence: SelectSubShaders is
    // called next, and then 300 exceeds 200 while 100 fits.
    RuntimeShader::SetGlobalMaximumLOD(200);
    s->SelectSubShaders();
    EXPECT_EQ(s->GetActiveSubShaderIndex(), 1);
    EXPECT_EQ(s->GetQueue(), 2000);
    // The shader's own limit overrides the global one.
    s->SetMaximumLOD(400);
    // 400 admits the LOD 300 subshader although the global limit is still 200. SetMaximumLOD has
    // reselected on its own, with no call to SelectSubShaders.
    EXPECT_EQ(s->GetActiveSubShaderIndex(), 0);
    s->SetMaximumLOD(50);
    EXPECT_EQ(s->GetActiveSubShaderIndex(), 0) << "nothing qualifies: the first subshader stays";

    // A later path whose subshader comes after an earlier path's is cleared.
    RuntimeShader* paths = Build("Shader \"Paths\" { SubShader { " + PassWith("Tags { \"LightMode\" = \"Vertex\" }") +
                                 " } SubShader { " + PassWith("Tags { \"LIGHTMODE\" = \"forwardbase\" }") + " } }");
    ASSERT_NE(paths, nullptr);
    // Path 0 is served by the Vertex pass in subshader 0. The forward pass sits in subshader 1,
    // behind it, so its path reads -1 like the paths that have no pass at all.
    const int expected[5] = {0, -1, -1, -1, -1};
    for (int p = 0; p < 5; ++p)
        EXPECT_EQ(paths->GetPathSubShader(p), expected[p]) << p;
    EXPECT_TRUE(paths->HasPathPasses());
}

TEST_F(RuntimeShaderTest, TagsSetQueueProjectorAndBatchingAndBadValuesAreReported)
{
    RuntimeShader* s = Build("Shader \"Tags\" { SubShader { Tags { \"Queue\" = \"2000\" \"IgnoreProjector\" = \"True\""
                             " \"DisableBatching\" = \"LodFading\" } " + PassWith("Tags { \"LightMode\" = \"Sideways\" }") + " } }");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetQueue(), 2000);
    // GetQueue alone could not tell a rejected "2000" from an accepted one, since the default is
    // 2000 too. The -1 on the subshader shows that the tag set nothing.
    EXPECT_EQ(s->GetSubShader(0).queue, -1);
    // At least one report is asked for, not exactly one, so the test holds if the tag is examined
    // more than once.
    EXPECT_GE(LogCount("Undefined Queue: '2000'"), 1);
    EXPECT_EQ(LogCount("Invalid lightMode: Sideways"), 1);
    // An unknown light mode does not cost the pass: it is kept with mode 0, the same as a pass
    // without the tag.
    EXPECT_EQ(s->GetSubShader(0).passes[0]->lightMode, 0);
    EXPECT_TRUE(s->IgnoresProjector());
    EXPECT_EQ(s->GetDisableBatching(), 2);
}

TEST_F(RuntimeShaderTest, UnsupportedPassesDropTheirWholeRenderingPath)
{
    // The fragment-only FORWARDADD pass cannot run: FORWARDBASE (same path) goes with it, the
    // shadow caster (no path) stays.
    RuntimeShader* s = Build("Shader \"Paths\" { SubShader { " + PassWith("Tags { \"LightMode\" = \"ForwardBase\" }") +
                             " Pass { Tags { \"LightMode\" = \"ForwardAdd\" } " + kFragmentProgram + " } " +
                             PassWith("Tags { \"LightMode\" = \"ShadowCaster\" }") + " } }");
    ASSERT_NE(s, nullptr);
    // Three passes were written. ForwardAdd lacks a vertex stage and takes ForwardBase along,
    // which leaves the shadow caster.
    ASSERT_EQ(s->GetPassCount(), 1);
    EXPECT_EQ(s->GetSubShader(0).passes[0]->lightMode, 8);
    // The caster was written third, at index 2. The stored index has to match the list after
    // removal, where it is 0.
    EXPECT_EQ(s->GetSubShader(0).shadowCasterPass, 0);
    EXPECT_NE(s_Console.find("has no vertex shader"), std::string::npos) << s_Console;

    // Without a light mode the whole subshader goes, silently; the next one is used.
    s_Console.clear();
    // The second pass of the first subshader is sound, yet it goes too, because the failing pass
    // has no light mode that would limit the loss to one path.
    RuntimeShader* t = Build(std::string("Shader \"Whole\" { SubShader { Pass { ") + kFragmentProgram + " } " + PassWith("") +
                             " } SubShader { " + PassWith("Tags { \"LightMode\" = \"Always\" }") + " } }");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetSubShaderCount(), 1u);
    EXPECT_EQ(s_Console.find("All passes removed"), std::string::npos) << s_Console;
}

TEST_F(RuntimeShaderTest, PassesLackingAStageAreUnsupportedAndTakeTheirSubShaderWithThem)
{
    // Program text of type 4 (GL source) holds both stages; type 23 needs one program per stage.
    const struct { const char* what; std::string pass; int type; const char* message; } cases[] = {
        {"no program", "Pass { Name \"Bare\" }", 4, "Unsupported: 'Stages' - Pass 'BARE' has no vertex shader"},
        {"fragment only", std::string("Pass { Name \"Bare\" ") + kFragmentProgram + " }", 4,
         "Unsupported: 'Stages' - Pass 'BARE' has no vertex shader"},
        {"vertex only, one stage per program", std::string("Pass { Name \"Bare\" ") + kVertexProgram + " }", 23,
         "Unsupported: 'Stages' - Pass 'BARE' has no fragment shader"},
        {"vertex only, GL source", std::string("Pass { Name \"Bare\" ") + kVertexProgram + " }", 4, nullptr},
    };
    for (const auto& c : cases)
    {
        // The same message is expected in more than one case, so output left from the previous
        // round would make a later check pass wrongly.
        s_Console.clear();
        // The second subshader carries both stages and therefore builds under type 4 and type 23
        // alike. It is what remains when the first one is dropped.
        RuntimeShader* s = Build("Shader \"Stages\" { SubShader { " + c.pass + " } SubShader { Pass { Name \"Next\" " +
                                 kVertexProgram + " " + kFragmentProgram + " } } }", c.type);
        ASSERT_NE(s, nullptr) << c.what;
        // A case with a message loses its first subshader, leaving one whose first pass is NEXT.
        // The last case keeps both, so BARE stays in front.
        EXPECT_EQ(s->GetSubShaderCount(), c.message ? 1u : 2u) << c.what;
        EXPECT_EQ(s->GetSubShader(0).passes[0]->name, c.message ? "NEXT" : "BARE") << c.what;
        if (c.message)
            EXPECT_NE(s_Console.find(c.message), std::string::npos) << c.what << ": " << s_Console;
        else
            EXPECT_EQ(s_Console.find("Unsupported"), std::string::npos) << c.what << ": " << s_Console;
    }
}

TEST_F(RuntimeShaderTest, UsePassSharesNamedPassesAndDropsTheSubShaderWhenNothingMatches)
{
    RuntimeShader* other = Build("Shader \"Some/Shader\" { SubShader { " + PassWith("Name \"ShadowCaster\" Tags { \"LightMode\" = \"ShadowCaster\" }") +
                                 " } }");
    ASSERT_NE(other, nullptr);
    // Kept as an address so that the test can later tell sharing from copying.
    RuntimePass* shared = other->GetSubShader(0).passes[0].get();
    EXPECT_EQ(shared->name, "SHADOWCASTER");

    // The shader name itself contains a slash, so the reference has to be split at the last one:
    // "Some/Shader" and "SHADOWCASTER".
    RuntimeShader* user = Build("Shader \"User\" { SubShader { " + PassWith("") + " UsePass \"Some/Shader/SHADOWCASTER\" } }");
    ASSERT_NE(user, nullptr);
    ASSERT_EQ(user->GetPassCount(), 2);
    // The borrowed pass is the very object owned by the other shader, placed at index 1 because
    // UsePass comes second in the text.
    EXPECT_EQ(user->GetSubShader(0).passes[1].get(), shared);

    // Pass names are upper case; a subshader with a UsePass that finds nothing is dropped whole.
    const struct { const char* reference; bool error; } misses[] = {
        {"Some/Shader/ShadowCaster", false}, {"Missing/PASS", false}, {"NOSLASH", true}, {"/LEADING", true}};
    // The first two references are well formed but match no pass or no shader, and add no such
    // error. The last two cannot be split, having no slash or nothing before it, and are reported.
    for (const auto& m : misses)
    {
        // The spare subshader has light mode Vertex, which reads back as 1, so the checks below
        // can tell that it is the one left.
        RuntimeShader* s = Build(std::string("Shader \"Miss\" { SubShader { ") + PassWith("") + " UsePass \"" + m.reference +
                                 "\" } SubShader { " + PassWith("Tags { \"LightMode\" = \"Vertex\" }") + " } }");
        ASSERT_NE(s, nullptr) << m.reference;
        EXPECT_EQ(s->GetSubShaderCount(), 1u) << m.reference;
        EXPECT_EQ(s->GetSubShader(0).passes[0]->lightMode, 1) << m.reference;
        EXPECT_EQ(HasError("UsePass: unable to separate shader/passname part in '" + std::string(m.reference) + "'"), m.error)
            << m.reference;
    }
}

TEST_F(RuntimeShaderTest, FallbacksAppendTheirSubShadersAndChain)
{
    // The build order matters: a fallback is looked up while its user is built, so Base has to
    // exist before Middle, and Middle before Top.
    ASSERT_NE(Build("Shader \"Base\" { SubShader { LOD 100 " + PassWith("") + " } }"), nullptr);
    ASSERT_NE(Build("Shader \"Middle\" { SubShader { LOD 200 " + PassWith("") + " } Fallback \"Base\" }"), nullptr);
    RuntimeShader* top = Build("Shader \"Top\" { SubShader { LOD 300 " + PassWith("") + " } Fallback \"Middle\" }");
    ASSERT_NE(top, nullptr);
    // One subshader of its own plus the two Middle ended up with, since Middle had already taken
    // over the one from Base.
    ASSERT_EQ(top->GetSubShaderCount(), 3u);
    EXPECT_EQ(top->GetSubShader(1).lod, 200);
    EXPECT_EQ(top->GetSubShader(2).lod, 100);
    EXPECT_EQ(top->GetSubShader(2).passes[0].get(), m_Shaders["Base"]->GetSubShader(0).passes[0].get());
    // The shared pass outlives the shader it came from.
    m_Shaders.erase("Base");
    EXPECT_EQ(top->GetSubShader(2).passes[0]->lightMode, 0);
    // With a limit of 150 the LODs 300 and 200 are too high and 100 fits, so the selection reaches
    // a subshader that came through two fallbacks.
    RuntimeShader::SetGlobalMaximumLOD(150);
    top->SelectSubShaders();
    EXPECT_EQ(top->GetActiveSubShaderIndex(), 2);

    // Naming itself as fallback is recorded as an error, but the shader is still built with its
    // own subshader.
    RuntimeShader* self = Build("Shader \"Self\" { SubShader { " + PassWith("") + " } Fallback \"Self\" }");
    ASSERT_NE(self, nullptr);
    EXPECT_TRUE(HasError("can't fallback to the same shader name 'Self'"));
    EXPECT_EQ(self->GetSubShaderCount(), 1u);
    // A missing fallback or dependency does not stop the build either. These two messages are
    // looked for in the console text.
    RuntimeShader* lost = Build("Shader \"Lost\" { SubShader { " + PassWith("") + " } Fallback \"Nowhere\" Dependency \"X\" = \"Gone\" }");
    ASSERT_NE(lost, nullptr);
    EXPECT_NE(s_Console.find("Shader 'Lost': fallback shader 'Nowhere' not found"), std::string::npos) << s_Console;
    EXPECT_NE(s_Console.find("Shader 'Lost': dependency 'X' shader 'Gone' not found"), std::string::npos) << s_Console;
}

TEST_F(RuntimeShaderTest, LightingMakesVertexLitPassesAndShadowCasterOffsetOneIsDropped)
{
    Build("Shader \"P\" { Properties { _F (\"f\", Float) = 1 } SubShader { " + PassWith("Lighting On") + " " +
          PassWith("Tags { \"LightMode\" = \"ShadowCaster\" } Offset 1, 1") + " " +
          PassWith("Tags { \"LightMode\" = \"ShadowCaster\" } Offset [_F], 1") + " } }");
    // The pointer comes from the map instead of from Build. If the build had failed, operator[]
    // would insert a null entry, which the next assertion catches.
    RuntimeShader* s = m_Shaders["P"].get();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->GetPassCount(), 3);
    // The pass has no LightMode tag. Lighting On alone gives it mode 1, the value a Vertex tag
    // gives.
    EXPECT_EQ(s->GetSubShader(0).passes[0]->lightMode, 1);
    // A literal offset of 1, 1 on a shadow caster is replaced by 0, 0.
    const PassState& zeroed = s->GetSubShader(0).passes[1]->state;
    EXPECT_EQ(zeroed.raster[PassState::kRasterSlopeBias], StateValue::Lit(0));
    EXPECT_EQ(zeroed.raster[PassState::kRasterDepthBias], StateValue::Lit(0));
    // Here the slope bias comes from a property, so its value is unknown at build time and the
    // offset is kept: the property's index for the slope, the literal 1 for the depth bias.
    const PassState& kept = s->GetSubShader(0).passes[2]->state;
    EXPECT_EQ(kept.raster[PassState::kRasterSlopeBias].name, ShaderPropertyID("_F").index);
    EXPECT_EQ(kept.raster[PassState::kRasterDepthBias], StateValue::Lit(1));
}

TEST_F(RuntimeShaderTest, DeviceStatesAreMadeOncePerKeyWithStencilFacesFromTheCullMode)
{
    RecordingGfxDevice device;
    RuntimeShader* s = Build("Shader \"St\" { Properties { _Src (\"s\", Float) = 12 } SubShader { " +
                             PassWith("Blend [_Src] Zero Cull Back Stencil { Ref 3 Comp Always Pass Replace }") + " " +
                             PassWith("Cull Off Stencil { Comp Always Pass Replace }") + " " + PassWith("ZTest [_Global]") + " } }");
    ASSERT_NE(s, nullptr);
    RuntimePass& back = *s->GetSubShader(0).passes[0];
    Shaders::ShaderPropertySheet material(kMemShader), context(kMemShader);
    // Brings in the default _Src = 12, which the blend state reads through this sheet.
    material.CopyFrom(s->GetDefaultProperties());
    const DeviceStateSet& a = GetDeviceStates(back, 7, &material, &context, device);
    EXPECT_EQ(a.blend->sourceState.srcBlend, 10) << "12 clamps to the highest factor";
    const GfxStencilState& st = a.stencil->sourceState;
    EXPECT_EQ(st.stencilEnable, 1);
    EXPECT_EQ(st.stencilFuncFront, kFuncAlways);
    EXPECT_EQ(st.stencilPassOpFront, kStencilOpReplace);
    EXPECT_EQ(st.stencilPassOpBack, kStencilOpKeep) << "with cull Back the back face keeps the default set";
    // Asking again with key 7 returns the stored entry, as the equal address and the unchanged
    // count show.
    EXPECT_EQ(&GetDeviceStates(back, 7, &material, &context, device), &back.deviceStates[0]);
    EXPECT_EQ(back.deviceStates.size(), 1u);
    // A new key adds an entry. The checks on a and st are finished by now, so none of them relies
    // on those references after deviceStates has grown.
    GetDeviceStates(back, 8, &material, &context, device);
    EXPECT_EQ(back.deviceStates.size(), 2u);

    // Cull Off draws both faces, so the plain stencil set applies to front and back alike. Under
    // Cull Back above, only the front face took it.
    const GfxStencilState& off = GetDeviceStates(*s->GetSubShader(0).passes[1], 0, &material, &context, device).stencil->sourceState;
    EXPECT_EQ(off.stencilPassOpFront, kStencilOpReplace);
    EXPECT_EQ(off.stencilPassOpBack, kStencilOpReplace);

    // A state reading a property the shader does not declare is keyed at every application.
    EXPECT_FALSE(back.keyPerApply);
    EXPECT_TRUE(s->GetSubShader(0).passes[2]->keyPerApply);
    // The list covers the whole shader in pass order, and includes _Global although the shader
    // does not declare it.
    const std::vector<int32_t> expected = {ShaderPropertyID("_Src").index, ShaderPropertyID("_Global").index};
    EXPECT_EQ(s->GetStateProperties(), expected);
}

// The runtime state takes each stencil set compare first; a property-driven reference is a used
// property; the global defaults' states exist as soon as the pass is built on a device.
TEST_F(RuntimeShaderTest, PassStateIsConvertedIntoTheDeviceOrder)
{
    RecordingGfxDevice device;
    GfxDevice* previous = GetUncheckedGfxDevice();
    // The states can be made during the build only if a device is current at that moment, so it is
    // installed before Build.
    SetGfxDevice(&device);
    RuntimeShader* s = Build("Shader \"Conv\" { SubShader { " +
                             PassWith("GpuProgramID 7 Stencil { Ref [_RefConv] Comp Equal Pass IncrSat Fail Zero ZFail Invert "
                                      "CompFront Less PassFront DecrSat }") + " } }");
    // Restored before the first assertion. A failing ASSERT returns from the test at once and
    // would otherwise leave the global pointing at a destroyed local.
    SetGfxDevice(previous);
    ASSERT_NE(s, nullptr);
    const RuntimePass& pass = *s->GetSubShader(0).passes[0];
    const PassState& st = pass.state;
    // Set 0 holds the plain Comp, Pass, Fail and ZFail values, set 1 the ones ending in Front. The
    // text gives nothing for the back face, so set 2 keeps the defaults Always and Keep.
    const struct { int set, slot; float value; } cases[] = {
        {0, PassState::kStencilCompare, kFuncEqual},   {0, PassState::kStencilPass, kStencilOpIncrSat},
        {0, PassState::kStencilFail, kStencilOpZero},  {0, PassState::kStencilDepthFail, kStencilOpInvert},
        {1, PassState::kStencilCompare, kFuncLess},    {1, PassState::kStencilPass, kStencilOpDecrSat},
        {2, PassState::kStencilCompare, kFuncAlways},  {2, PassState::kStencilPass, kStencilOpKeep},
    };
    for (const auto& c : cases)
        EXPECT_EQ(st.stencil[c.set][c.slot], StateValue::Lit(c.value)) << c.set << "/" << c.slot;
    EXPECT_EQ(st.stencilRef.name, ShaderPropertyID("_RefConv").index);
    EXPECT_EQ(st.gpuProgramId, 7);
    // The reference value is not fixed in the text, so the pass has to list the property it comes
    // from.
    EXPECT_NE(std::find(pass.usedProperties.begin(), pass.usedProperties.end(), ShaderPropertyID("_RefConv").index),
              pass.usedProperties.end());
    ASSERT_EQ(pass.deviceStates.size(), 1u);
    EXPECT_EQ(pass.deviceStates[0].key, 0);
    EXPECT_EQ(pass.device, &device);
}

namespace
{
// Hands out the ids 101, 102, 103 and so on, and notes the order in which they come back, so a
// test can tell which grab made a texture and when it was returned.
struct FakeGrabs : GrabTextureProvider
{
    int GrabCurrentTarget(int& width, int& height) override
    {
        width = 64;
        height = 32;
        return ++grabs + 100;
    }
    void ReleaseTexture(int textureID) override { released.push_back(textureID); }
    int grabs = 0;
    std::vector<int> released;
};
} // namespace

TEST_F(RuntimeShaderTest, NamedGrabsCopyOncePerFrameAndUnnamedOnesEveryTime)
{
    RecordingGfxDevice device;
    RuntimeShader* s = Build("Shader \"G\" { SubShader { GrabPass { } GrabPass { \"_Behind\" } GrabPass { \"_Behind\" } } }");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->GetPassCount(), 3);
    FakeGrabs grabs;
    SetGrabTextureProvider(&grabs);
    Shaders::ShaderPassContext context(kMemShader);
    Shaders::ShaderPropertySheet material(kMemShader);
    // Pass 0 grabs 101, then 102 when applied again, which releases 101. Pass 1 grabs 103 for
    // _Behind, and pass 2 finds that name already grabbed. Four applications therefore make three
    // copies.
    for (int pass : {0, 0, 1, 2})
        EXPECT_TRUE(ApplyPass(s, nullptr, pass, material, ShaderKeywordSet(), context, device));
    EXPECT_EQ(grabs.grabs, 3);
    EXPECT_EQ(grabs.released, std::vector<int>{101}) << "the second unnamed grab returns the first texture";
    const Shaders::TexEnv* unnamed = context.properties.GetTexEnv(ShaderPropertyID("_GrabTexture"));
    const Shaders::TexEnv* named = context.properties.GetTexEnv(ShaderPropertyID("_Behind"));
    ASSERT_NE(unnamed, nullptr);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(unnamed->textureID, 102);
    EXPECT_EQ(named->textureID, 103);
    // Returns the textures still held, the unnamed 102 and the named 103, behind the 101 released
    // earlier.
    ReleaseGrabTextures();
    EXPECT_EQ(grabs.released, (std::vector<int>{101, 102, 103}));
    // The provider is a local of this test, so the global pointer to it has to be cleared before
    // it goes out of scope.
    SetGrabTextureProvider(nullptr);
}

TEST_F(RuntimeShaderTest, FrameTimeValuesAndColourSpaceConstants)
{
    auto values = std::make_unique<BuiltinParamValues>();
    // Reads from the values at each call, so the same lambda sees the results of the second
    // update. The mask strips the bits of the property index that do not belong to the array
    // position.
    auto at = [&](const char* name) { return values->vectors[uint32_t(ShaderPropertyID(name).index) & FastPropertyName::kIndexMask]; };
    // Time is 4, so 0.2 is 4 / 20 and 12 is 4 * 3. The deltas lie outside the accepted range on
    // purpose: 1 is lowered to 0.2, and 0.001 is raised to 0.005, whose inverse is 200.
    UpdateTimeValues(*values, 4.0f, 1.0f, 0.001f, true);
    EXPECT_FLOAT_EQ(at("_Time")[0], 0.2f);
    EXPECT_FLOAT_EQ(at("_Time")[3], 12.0f);
    EXPECT_FLOAT_EQ(at("_SinTime")[3], std::sin(4.0f));
    EXPECT_FLOAT_EQ(at("_PiTime")[3], std::fmod(16.0f, 3.14159265358979f));
    EXPECT_FLOAT_EQ(at("zavel_DeltaTime")[0], 0.2f) << "clamped";
    EXPECT_FLOAT_EQ(at("zavel_DeltaTime")[2], 0.005f);
    EXPECT_FLOAT_EQ(at("zavel_DeltaTime")[3], 200.0f);
    // With the last argument true the constants are the linear ones: 0.21404114 is the sRGB value
    // 0.5 converted to linear. The second update passes false and checks the gamma set.
    EXPECT_FLOAT_EQ(at("zavel_ColorSpaceGrey")[0], 0.21404114f);
    EXPECT_FLOAT_EQ(at("zavel_ColorSpaceDielectricSpec")[3], 1 - 0.039999984f);
    UpdateTimeValues(*values, 4.0f, 0.1f, 0.1f, false);
    EXPECT_FLOAT_EQ(at("zavel_ColorSpaceDouble")[0], 2.0f);
    EXPECT_FLOAT_EQ(at("zavel_ColorSpaceLuminance")[1], 0.707f);
}

namespace
{
// A device that is not the null device, so that passes are checked against the capabilities.
struct CheckedDevice : RecordingGfxDevice
{
    CheckedDevice() { m_Renderer = 11; }
};
} // namespace

TEST_F(RuntimeShaderTest, PassesTheDeviceCannotBlendOrShadeAreLeftOut)
{
    CheckedDevice device;
    GfxDevice* previous = GetUncheckedGfxDevice();
    SetGfxDevice(&device);
    GraphicsCapabilities& caps = GetGraphicsCaps();
    // caps refers to the global object, so a full copy is needed to put every field back at the
    // end.
    const GraphicsCapabilities saved = caps;
    // Other blend features are switched on so that BlendOp Max fails for the missing min/max
    // support and for nothing else.
    caps.hasBlendColorFactors = caps.hasSeparateAlphaBlend = caps.hasBlendSubtract = true;
    caps.hasBlendMinMax = caps.hasBlendLogicOps = caps.hasBlendAdvanced = false;
    caps.hasDeferredShadingSupport = false;
    caps.hasNativeShadowMap = false;
    caps.gles.hasES3Compatibility = true; // the device runs the programs' type

    // Min/max blending is missing: the forward pair goes whole, the shadow caster stays.
    RuntimeShader* s = Build("Shader \"Caps\" { SubShader { " + PassWith("Tags { \"LightMode\" = \"ForwardBase\" }") + " " +
                             PassWith("Tags { \"LightMode\" = \"ForwardAdd\" } BlendOp Max") + " " +
                             PassWith("Tags { \"LightMode\" = \"ShadowCaster\" }") + " " +
                             PassWith("Tags { \"LightMode\" = \"Deferred\" }") + " } }");
    ASSERT_NE(s, nullptr);
    // Four passes were written. The Deferred one goes as well, because deferred shading support is
    // switched off above.
    ASSERT_EQ(s->GetPassCount(), 1);
    EXPECT_EQ(s->GetSubShader(0).passes[0]->lightMode, 8);

    // Native shadow-map variants are dropped; the others remain.
    RuntimeShader* variants = Build("Shader \"Native\" { SubShader { Pass { Program \"vp\" {"
                                    " SubProgram \"gles3 \" { Keywords { \"SHADOWS_NATIVE\" } \"a\" }"
                                    " SubProgram \"gles3 \" { \"b\" } } } } }");
    ASSERT_NE(variants, nullptr);
    // Of the two vertex variants, the one with the SHADOWS_NATIVE keyword is gone. Losing a
    // variant does not cost the pass.
    EXPECT_EQ(variants->GetSubShader(0).passes[0]->programs[1]->GetSubProgramCount(), 1u);

    // The capabilities are consulted while a shader is built, so the change is tested with a new
    // shader: both the Max blend and the Deferred pass now stay.
    caps.hasBlendMinMax = true;
    caps.hasDeferredShadingSupport = true;
    RuntimeShader* all = Build("Shader \"Caps2\" { SubShader { " + PassWith("BlendOp Max") + " " +
                               PassWith("Tags { \"LightMode\" = \"Deferred\" }") + " } }");
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->GetPassCount(), 2);

    caps = saved;
    SetGfxDevice(previous);
}

// The asset's parse and build: a runtime only from a text without errors; one without subshaders
// is refused with the warning for where the shader came from, unless the text turned fallbacks
// off, and then the asset gets it empty to report.
TEST_F(RuntimeShaderTest, ParseAndBuildRefusesErrorsAndExplainsAShaderWithoutSubShaders)
{
    struct Case
    {
        const char* text;
        // Chooses between the two warnings for the same text: true blames the GPU, false suggests
        // the Material(string) constructor.
        bool persistent;
        bool parsed;
        int runtime; // -1 none, else its subshader count
        const char* warning;
    };
    // P/None and P/Off lose their only subshader because its UsePass finds no shader, while P/Bad
    // already fails in the parser over its ZTest value.
    const Case cases[] = {
        {"Shader \"P/Good\" { SubShader { Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } } }", false, true, 1, nullptr},
        {"Shader \"P/Bad\" { SubShader { Pass { ZTest Sideways } } }", false, false, -1, nullptr},
        {"Shader \"P/None\" { SubShader { UsePass \"Nowhere/PASS\" } }", true, true, -1,
         "Shader is not supported on this GPU (none of subshaders/fallbacks are suitable)"},
        {"Shader \"P/None\" { SubShader { UsePass \"Nowhere/PASS\" } }", false, true, -1,
         "Shader is not supported. Are you creating a fixed function shader using Material(string) constructor?"},
        {"Shader \"P/Off\" { SubShader { UsePass \"Nowhere/PASS\" } Fallback Off }", false, true, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Hides the fixture's member of the same name, which Build uses, so each case starts with
        // its own records.
        ShaderErrors errors;
        // Both records are there before the call. The parse has to clear the first and spare the
        // second, and P/Good still gets its runtime with the spared one present.
        errors.AddShaderError("from an earlier parse", 3, false);
        errors.AddShaderError("kept across parses", 4, true, true);
        std::unique_ptr<ParserShader> parsed;
        const std::string text = c.text;
        std::unique_ptr<RuntimeShader> runtime =
            ParseAndBuildShader(text.data(), text.size(), ParseOptions(), BuildOptions(), c.persistent, parsed, errors);
        EXPECT_EQ(c.parsed, parsed != nullptr);
        EXPECT_EQ(c.runtime, runtime ? int(runtime->GetSubShaderCount()) : -1);
        EXPECT_FALSE(errors.Contains("from an earlier parse"));
        EXPECT_TRUE(errors.Contains("kept across parses"));
        // Compares columns of the table with each other: a warning belongs to exactly those cases
        // that parse but yield no runtime.
        EXPECT_EQ(c.runtime == -1 && c.parsed, c.warning != nullptr);
        if (c.warning != nullptr)
        {
            EXPECT_TRUE(errors.Contains(c.warning));
            // Other records compare -1 with -1 and pass, so only the record holding the warning is
            // tested for its line.
            for (const ShaderError& e : errors.Records())
                EXPECT_EQ(-1, e.message == c.warning ? e.line : -1) << "the warning has no line";
        }
    }
}

// The engine's static start-up makes the keyword system and the tag registry before any parse;
// its shutdown takes them down again.
TEST_F(RuntimeShaderTest, TheLanguageStartsAndStopsWithTheEngine)
{
    const StaticInitTable& table = StaticInitRegistry::GetTable();
    bool registered = false;
    for (int i = 0; i < table.GetCount(); ++i)
    {
        const StaticInitEntry& e = table.GetEntry(i);
        // The entry is recognised by its pair of functions, so its position in the table does not
        // matter.
        if (e.init == &InitRuntime && e.cleanup == &CleanupRuntime)
        {
            registered = true;
            EXPECT_TRUE(e.done) << "run by the start-up every test binary and the player make";
        }
    }
    EXPECT_TRUE(registered);
    // The shutdown has to be followed by InitRuntime within this test, since the fixture's
    // TearDown and later tests in the same process run after it.
    CleanupRuntime();
    EXPECT_FALSE(ShaderKeywordMap::Exists());
    InitRuntime();
    ASSERT_TRUE(ShaderKeywordMap::Exists());
    // A restart leaves the built-in keywords alone in the map; any registered before the shutdown
    // are gone.
    EXPECT_EQ(int(ShaderKeywordMap::kBuiltinCount), ShaderKeywordMap::Count());
    EXPECT_EQ("LIGHTMODE", TagRegistry::GetName(0));
}
