/*
 * Feeds shader source text to the parser and checks what comes back: a parsed tree, or null
 * together with error records that carry line numbers. Apart from the channel binding test at the
 * end, which calls its function directly, the tests go through the fixture's Parse, which refills
 * one shared error list, so the messages a test looks at belong to its latest parse. Acceptance
 * and rejection run over tables of snippets; the other tests walk the returned tree for inherited
 * state, property defaults, programs and textures.
 */
#include <string>

#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Quarnelle/ShaderErrors.h"
#include "Runtime/Shaders/Quarnelle/ShaderParser.h"
#include "Runtime/Shaders/Quarnelle/TagRegistry.h"
#include "Runtime/Shaders/Tests/ShaderTestSupport.h"

using namespace Quarnelle;

namespace
{
class ShaderParse : public ShaderRegistryTest
{
protected:
    // Null means the text is off the grammar or nested too deeply. Other mistakes, such as a
    // second program of the same type, are recorded while a shader still comes back, so callers
    // check the pointer and the error list separately.
    std::unique_ptr<ParserShader> Parse(const std::string& text, ParseOptions options = {})
    {
        // Tests parse many snippets in a loop; a record left from an earlier one could satisfy a
        // later Contains check.
        errors = ShaderErrors();
        return ParseShaderText(text.data(), text.size(), options, errors);
    }
    std::string Messages() const
    {
        std::string out;
        for (const ShaderError& e : errors.Records())
            out += (e.warning ? "W" : "E") + std::to_string(e.line) + ":" + e.message + "\n";
        return out;
    }
    ShaderErrors errors;
};

// Every construct of the grammar, each at least once.
TEST_F(ShaderParse, AcceptsEveryConstruct)
{
    // Chosen for grammar coverage, not as meaningful shaders: state refers to properties such as
    // [_A] that the same body never declares.
    const char* bodies[] = {
        "",
        "Properties { }",
        "Properties { [HideInInspector] [Custom] _C (\"c\", Color) = (1,0,0) _V (\"v\", Vector) = (1,2,3,4)"
        " _F4 (\"f\", Float) = (1,2,3,4) _F (\"f\", Int) = 2 _R (\"r\", Range(0, 1)) = 0.5"
        " _T (\"t\", 2D) = \"white\" { TexGen SphereMap Matrix [_M] LightmapMode 3D } }",
        "Fallback \"Diffuse\" Fallback \"Other\", 1 Fallback Off Dependency \"A\" = \"B\" CustomEditor \"E\"",
        "Category { ZWrite Off Category { SubShader { Pass { } } } }",
        "SubShader { Tags { \"Queue\" = \"Geometry\" Foo = Bar } LOD 200 Name \"n\" Pass { } UsePass \"S/P\" GrabPass { } "
        "GrabPass { Tags { \"A\" = \"B\" } Name \"g\" \"_Grab\" } }",
        "SubShader { Pass { LOD 1 Name \"x\" Tags { } BindChannels { Bind \"vertex\", vertex Bind \"texcoord\", texcoord0 }"
        " Material { Diffuse (1,1,1,1) Ambient [_A] Specular (1,1,1) Emission (0,0,0,0) Shininess [_S] }"
        " Fog { Color (1,1,1,1) Mode Linear Density 0.1 Range 1, 2 } Color [_C] Lighting On AlphaToMask [_A]"
        " ZTest Always ZTest On ZTest Off ZTest [_Z] ZWrite On ColorMaterial AmbientAndDiffuse ColorMask RGB ColorMask Off"
        " AlphaTest Greater 0.5 AlphaTest On [_Cut] AlphaTest Off Cull Front Cull Off Cull [_Cull]"
        " Blend One One, Zero Zero Blend SrcAlpha OneMinusSrcAlpha Blend Off Blend [_S] [_D]"
        " BlendOp Add, Max BlendOp RevSub Stencil { Ref 1 ReadMask 2 WriteMask [_W] Comp Equal CompFront Less"
        " CompBack [_C] Pass Replace Fail Zero ZFail Keep PassFront Invert FailFront IncrSat ZFailFront DecrSat"
        " PassBack IncrWrap FailBack DecrWrap ZFailBack [_Op] } SeparateSpecular Off Offset -1, [_U] GpuProgramID 7 } }",
        "SubShader { Pass { SetTexture [_A] SetTexture [_B] { ConstantColor (1,1,1,1) Combine texture * primary Double,"
        " previous + constant Quad Combine One - texture Matrix [zavel_LightmapMatrix] Combine texture lerp(texture) previous"
        " Combine texture * primary + previous Combine texture dot3 primary Combine texture dot3rgba primary"
        " Combine previous - texture Combine texture * primary - previous Combine texture * primary + - previous"
        " Combine texture + - previous } } }",
        "SubShader { Pass { Program \"vp\" { SubProgram \"gles \" { Keywords { \"A\" \"B\" } \"code\" Bind \"vertex\" Vertex"
        " Float 0 [_F] Vector 1 [_V] Vector 2 [_V3] 3 ScalarInt 3 [_I] VectorBool 4 [_B] 2 ScalarHalf 5 [_H]"
        " VectorHalf 6 [_VH] 4 ScalarShort 7 [_S] VectorShort 8 [_VS] 2 VectorInt 9 [_VI] 3 ScalarBool 10 [_SB]"
        " ConstBuffer \"$Globals\" 64 Matrix 0 [_M] Matrix 16 [_M3] 3 MatrixHalf 32 [_MH] MatrixHalf 48 [_MH2] 2"
        " BindCB \"$Globals\" 0 SetBuffer 1 [_Buf] GpuProgramIndex 3"
        " SetTexture 0 [_MainTex] 2D 1 SetTexture 1 [_Cube] Cube SetTexture [_Any] Any } SubProgram { } } } }",
    };
    for (const char* body : bodies)
    {
        std::string text = std::string("Shader \"Test/All\" { ") + body + " }";
        auto shader = Parse(text);
        EXPECT_NE(shader, nullptr) << body << "\n" << Messages();
        // Warnings do not count as errors here, which matters because some bodies use forms such
        // as the dot3 combiner that parse with a warning.
        EXPECT_FALSE(errors.HasErrors()) << body << "\n" << Messages();
    }
}

TEST_F(ShaderParse, RejectsTextOffTheGrammarAtTheFirstError)
{
    struct Case { const char* text; int line; };
    const Case cases[] = {
        {"", 1},
        {"Shader \"x\" { }\n}", 2},
        {"Shader \"x\" {\n SubShader { } }", 2},                                 // a subshader needs a pass
        {"Shader \"x\" { SubShader { Pass { } ZWrite On } }", 1},                // command after the last pass
        {"Shader \"x\" { SubShader { Pass { SetTexture [_A] ZWrite On } } }", 1}, // command after a stage
        {"Shader \"x\" { SubShader { Pass { Cull Banana } } }", 1},
        {"Shader \"x\" { Properties { _A (\"a\", Color) = 1 } }", 1},
        {"Shader \"x\" { Properties { _T (\"t\", 2D) = \"white\" _C (\"c\", Color) = (1,1,1,1) } }", 1},
        {"Shader \"x\" { SubShader { Pass { BindChannels { } } } }", 1},
        {"Shader \"x\" { SubShader { Pass { Blend One } } }", 1},
        {"Shader \"x\" { SubShader { Pass { Offset 1 } } }", 1},
        {"Shader \"x\" { Fallback 3 }", 1},
        {"Shader \"x\" { SubShader { Pass { Program \"vp\" { SubProgram { Vector 1 } } } } }", 1},
        {"Shader \"x\" { /* open", 1},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Parse(c.text), nullptr) << c.text;
        EXPECT_TRUE(errors.Contains("Parse error: syntax error")) << c.text << "\n" << Messages();
        // The check above guarantees at least one syntax error record, so this loop cannot pass by
        // finding nothing. Records with other messages may carry other lines.
        for (const ShaderError& e : errors.Records())
        {
            if (e.message == "Parse error: syntax error")
            {
                EXPECT_EQ(e.line, c.line) << c.text;
            }
        }
    }
}

TEST_F(ShaderParse, DeepNestingIsRefusedNotOverflowed)
{
    std::string text = "Shader \"x\" { ";
    // The blocks are left open, so the text would fail at its end in any case. A null result
    // therefore proves little by itself; the message checked below shows that the depth limit
    // stopped the parse first.
    for (int i = 0; i < 3000; ++i)
        text += "Category { ";
    auto shader = Parse(text);
    EXPECT_EQ(shader, nullptr);
    EXPECT_TRUE(errors.Contains("Parse error: memory exhausted")) << Messages();
}

// A pass takes the subshader state as it stands where the pass begins. The first pass sees the
// SrcAlpha blend, the second sees the Blend Off written between the two.
TEST_F(ShaderParse, StateIsInheritedAndTagsKeepTheOuterValue)
{
    auto shader = Parse(
        "Shader \"Inherit\" { SubShader { Tags { \"Queue\" = \"Geometry\" } Name \"ForwardBase\" Blend SrcAlpha OneMinusSrcAlpha"
        " Pass { Tags { \"QUEUE\" = \"Transparent\" \"LightMode\" = \"ForwardBase\" } ZWrite Off }"
        " Blend Off Pass { } } }");
    ASSERT_NE(shader, nullptr) << Messages();
    const ParserSubShader& sub = *shader->subShaders.at(0);
    ASSERT_EQ(sub.passes.size(), 2u);
    // The list holds a common base type and static_cast checks nothing at run time; it is valid
    // because both entries were written as plain Pass blocks, not UsePass or GrabPass.
    const auto& p0 = static_cast<const ParserPass&>(*sub.passes[0]);
    const auto& p1 = static_cast<const ParserPass&>(*sub.passes[1]);
    // Neither pass names itself, so both inherit the subshader's name, stored in upper case.
    EXPECT_EQ(p0.state.name, "FORWARDBASE");
    EXPECT_EQ(p1.state.name, "FORWARDBASE");
    EXPECT_EQ(TagRegistry::GetName(p0.state.tags.at(TagRegistry::GetID("Queue"))), "Geometry");
    EXPECT_EQ(p0.state.tags.count(TagRegistry::GetID("LightMode")), 1u);
    // One factor pair sets colour and alpha alike: SrcAlpha is 5 as the source, OneMinusSrcAlpha
    // is 10 as the destination, and the alpha field is read to prove the copy.
    EXPECT_EQ(p0.state.srcBlend.val, 5);
    EXPECT_EQ(p0.state.dstBlendAlpha.val, 10);
    EXPECT_EQ(p0.state.zWrite.val, 0);
    // Blend Off is stored as factors, not as a switch: source times 1 plus destination times 0.
    EXPECT_EQ(p1.state.srcBlendAlpha.val, 1);
    EXPECT_EQ(p1.state.dstBlend.val, 0);
    EXPECT_EQ(p1.state.zWrite.val, 1); // the pass's own ZWrite did not leak
    EXPECT_EQ(TagRegistry::GetID("lightmode"), 0);
}

TEST_F(ShaderParse, PropertiesCarryKindsDefaultsAndAttributes)
{
    auto shader = Parse(
        "Shader \"P\" { Properties { [hideininspector] [SRGB] [Foo] [Bar] _Color (\"Color\", Color) = (1, 0.5, 0)"
        " _Gloss (\"Gloss\", Range(0, 1)) = 0.5 _MainTex (\"Tex\", Cube) = \"grey\" { 2D } } }");
    ASSERT_NE(shader, nullptr) << Messages();
    ASSERT_EQ(shader->properties.size(), 3u);
    const ParserProperty& c = shader->properties[0];
    EXPECT_EQ(c.kind, kPropColor);
    // Known attributes turn into flag bits whatever their letter case and leave the attribute
    // list; unknown ones stay there as text, in source order.
    EXPECT_EQ(c.flags, uint32_t(kPropFlagHideInInspector | kPropFlagGamma));
    EXPECT_EQ(c.attributes, (std::vector<std::string>{"Foo", "Bar"}));
    // The text gives three components, (1, 0.5, 0), and the fourth is filled in with 1.
    EXPECT_EQ(c.defaults[3], 1.0f);
    EXPECT_EQ(c.dimension, 5);
    const ParserProperty& r = shader->properties[1];
    EXPECT_EQ(r.kind, kPropRange);
    // A range keeps its limits beside its default: slot 0 is the value 0.5, slots 1 and 2 are the
    // minimum 0 and maximum 1.
    EXPECT_EQ((std::vector<float>{r.defaults[0], r.defaults[1], r.defaults[2], r.defaults[3]}), (std::vector<float>{0.5f, 0, 1, 0}));
    EXPECT_EQ(shader->properties[2].dimension, 4); // the option block does not change it
    EXPECT_EQ(shader->properties[2].defaultTexture, "grey");
}

TEST_F(ShaderParse, ProgramsAndTheirErrors)
{
    ParseOptions gles;
    gles.rendererKind = 8;
    // The trailing space is part of the name. "gles3 " does not contain "gles ", so that
    // subprogram is skipped, while "gles gles3 " does contain it and is kept.
    gles.platformNames = {"gles "};
    auto shader = Parse(
        "Shader \"G\" { SubShader { Pass { Program \"vp\" { SubProgram \"gles3 \" { \"skipped\" }"
        " SubProgram \"gles gles3 \" { Keywords { \"FOG_EXP\" } \"v\" SetTexture 0 [_MainTex] 2D 3 } }"
        " Program \"fp\" { SubProgram { \"f\" } } } } Fallback \"Base\", 2 Fallback Off }",
        gles);
    ASSERT_NE(shader, nullptr) << Messages();
    EXPECT_FALSE(errors.HasErrors());
    const auto& pass = static_cast<const ParserPass&>(*shader->subShaders[0]->passes[0]);
    // Programs are indexed by type: "vp" lands in slot 1 and "fp" in slot 2. The "fp" subprogram
    // lists no platform and is kept under these options as well.
    ASSERT_EQ(pass.programs[1].size(), 1u);
    const ParserSubProgram& vp = *pass.programs[1][0];
    EXPECT_EQ(std::string(vp.code.begin(), vp.code.end()), "v");
    EXPECT_TRUE(vp.keywords.IsEnabled(21));
    ASSERT_EQ(vp.textures.size(), 1u);
    EXPECT_EQ(vp.textures[0].sampler, 3);
    EXPECT_EQ(pass.programs[2].size(), 1u);
    // Fallback Off sets a flag and leaves the name given earlier in place.
    EXPECT_TRUE(shader->fallbackOff);
    EXPECT_EQ(shader->fallbackName, "Base");

    struct Case { const char* body; const char* error; };
    const Case cases[] = {
        {"Program \"vp\" { } Program \"vp\" { SubProgram { \"2\" } }", "Shader program of type 'vp' already exists"},
        {"Program \"xx\" { }", "Shader program had errors"},
        {"BindChannels { Bind \"normal\", texcoord0 }", "Invalid channel binding (1 to 4)"},
    };
    // These bodies follow the grammar but break a rule of meaning, so a shader is returned and the
    // error is found in the list.
    for (const Case& c : cases)
    {
        auto s = Parse(std::string("Shader \"E\" { SubShader { Pass { ") + c.body + " } } }");
        ASSERT_NE(s, nullptr) << c.body << Messages();
        EXPECT_TRUE(errors.HasErrors());
        EXPECT_TRUE(errors.Contains(c.error)) << Messages();
    }
    auto dup = Parse("Shader \"E\" { SubShader { Pass { Program \"vp\" { } Program \"vp\" { SubProgram { \"2\" } } } } }");
    const auto& dupPass = static_cast<const ParserPass&>(*dup->subShaders[0]->passes[0]);
    ASSERT_EQ(dupPass.programs[1].size(), 1u); // the second block is kept
}

TEST_F(ShaderParse, WarningsForRemovedFixedFunctionForms)
{
    auto shader = Parse(
        "Shader \"W\" { SubShader { Pass { SetTexture [_A] { Matrix [_M] Combine texture dot3 primary } } } }\n"
        "#warning custom\n");
    ASSERT_NE(shader, nullptr) << Messages();
    EXPECT_FALSE(errors.HasErrors());
    // Comparing the full text pins the order and the line of each warning and would expose an
    // extra one.
    EXPECT_EQ(Messages(),
              "W1:Fixed function texture matrix '_M' used; they don't do anything now\n"
              "W1:Support for SetTexture combiner dot3 has been removed\n"
              "W2:custom\n");
}

TEST_F(ShaderParse, ChannelBindingRules)
{
    struct Case { int source; int target; bool valid; };
    // The numbers are channel indices. The parser test above reports binding "normal" to texcoord0
    // as "1 to 4", which is the refused second case here.
    const Case cases[] = {
        {1, 2, true}, {1, 4, false}, {7, 5, true}, {3, 20, true}, {0, 0, true}, {0, -1, true}, {2, 1, true}, {0, 1, false},
    };
    for (const Case& c : cases)
    {
        // A fresh object for each case keeps one binding from influencing the next.
        ChannelAssigns ca;
        EXPECT_EQ(BindChannel(ca, c.source, c.target, true, nullptr), c.valid) << c.source << "->" << c.target;
    }
    ChannelAssigns ca;
    EXPECT_FALSE(BindChannel(ca, 0, 28, false, nullptr));
    // Target -1 is accepted in the table, so -2 is the first value below the range; 28 probes the
    // upper side. Refused bindings must leave the source mask untouched.
    EXPECT_FALSE(BindChannel(ca, 0, -2, false, nullptr));
    EXPECT_EQ(ca.sourceMask, 0u);
}
} // namespace
