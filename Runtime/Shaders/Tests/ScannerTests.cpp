/*
 * Feeds short pieces of shader text to the scanner and compares the tokens, line numbers, recorded
 * messages and final start state with tables. The first three tests go through Scan, which
 * flattens the tokens into one string, so a table row can be read and compared as text. The state
 * test drives the scanner itself, because Scan does not give its scanner back. Each scan gets its
 * own arena and scanner, so no row depends on the one before it. Two further tests fill the error
 * list by hand and check its order, its duplicates and what clearing keeps.
 */
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Core/Allocator/StackAllocator.h"
#include "Runtime/Shaders/Quarnelle/ShaderErrors.h"
#include "Runtime/Shaders/Quarnelle/ShaderScanner.h"
#include "Runtime/Shaders/Tests/ShaderTestSupport.h"

using namespace Quarnelle;

namespace
{
// Tokens as "NAME" or "NAME=value" joined by blanks; numbers print their float.
std::string Scan(const std::string& text, ShaderErrors* errors = nullptr, int* lastLine = nullptr)
{
    // Declared before the scanner that is handed it, so it is destroyed after the scanner.
    StackAllocator strings(kTokenStringArenaSize, kMemShader, kTokenStringArenaName);
    ShaderScanner scanner(text.data(), text.size(), errors, strings);
    std::string out;
    TokenValue v;
    // The end token leaves the loop before it is printed, so text without tokens yields an empty
    // string and leaves *lastLine untouched.
    for (int t; (t = scanner.Next(v)) != kTokEnd;)
    {
        if (!out.empty())
            out += ' ';
        out += TokenName(t);
        // The token kind decides which member of v is read. A kind not listed prints its name
        // alone, as TEXGENMODE does in the table below.
        switch (t)
        {
        case kTokIDENT: case kTokSTRING: case kTokBRACKET: out += "=" + v.s.str(); break;
        case kTokNUMBER: { char b[32]; std::snprintf(b, sizeof(b), "=%g", v.f); out += b; break; }
        case kTokCULLMODE: case kTokBLENDFACTOR: case kTokBLENDOPV: case kTokCMPFUNC: case kTokSTENCILOP:
        case kTokMASKBITS: case kTokCHANNEL: case kTokFOGMODE: case kTokTEXDIM: case kTokCMMODE: case kTokCOMBSRC:
            out += "=" + std::to_string(v.i);
            break;
        default: break;
        }
        // Read after every token, so the caller gets the line reached with the last real token;
        // line ends after it do not count.
        if (lastLine)
            *lastLine = scanner.Line();
    }
    return out;
}

TEST(ShaderScanner, TokenTable)
{
    struct Case { const char* text; const char* tokens; };
    // Many rows show one word scanning differently by context: Pass is StencilPass inside the
    // Stencil braces and Pass after them, and Less is a plain identifier without ZTest before it.
    // Blanks matter too: "texture alpha" is one source (5), but with two blanks it splits into
    // source 1 and an identifier, and "[ _Prop]" is no longer a BRACKET. Numbers take no exponent,
    // so 1e3 gives 1 and then e3. Block comments nest.
    const Case cases[] = {
        {"subshader SubShader SUBSHADER", "SubShader SubShader SubShader"},
        {"Stencil { Pass Keep Comp always }", "Stencil '{' StencilPass STENCILOP=0 Comp CMPFUNC=8 '}'"},
        {"Stencil { Ref 1 } Pass", "Stencil '{' Ref NUMBER=1 '}' Pass"},
        {"SetTexture [_MainTex] { combine texture alpha * primary }",
         "SetTexture BRACKET=_MainTex '{' Combine COMBSRC=5 '*' COMBSRC=3 '}'"},
        {"SetTexture [_A] { combine Texture  Alpha }", "SetTexture BRACKET=_A '{' Combine COMBSRC=1 IDENT=Alpha '}'"},
        {"ColorMask RGBA", "ColorMask MASKBITS=15"},
        {"ColorMask rb", "ColorMask MASKBITS=10"},
        {"ColorMask 0", "ColorMask MASKBITS=0"},
        {"ColorMask [_Mask] Cull Back", "ColorMask BRACKET=_Mask Cull CULLMODE=2"},
        {"Bind \"texcoord\", texcoord0", "Bind STRING=texcoord ',' CHANNEL=4"},
        {"Bind \"texcoord\", TexCoord", "Bind STRING=texcoord ',' CHANNEL=3"},
        {"Bind \"color\", Color ATTR15", "Bind STRING=color ',' CHANNEL=1 IDENT=ATTR15"},
        {"2D 2.5 .5 -.5 1e3", "TEXDIM=2 NUMBER=2.5 NUMBER=0.5 NUMBER=-0.5 NUMBER=1 IDENT=e3"},
        {"[_Prop] [ _Prop]", "BRACKET=_Prop '[' IDENT=_Prop ']'"},
        {"[_A (1, 2.5)]", "BRACKET=_A (1, 2.5)"},
        {"ZTest [_ZT] LEqual", "ZTest BRACKET=_ZT CMPFUNC=4"},
        {"ZTest On Greater", "ZTest On CMPFUNC=5"},
        {"Less", "IDENT=Less"},
        {"ColorMaterial x\n y Emission Cull", "ColorMaterial CMMODE=1 Cull"},
        {"Fog { Mode Exp2 Color (1,1,1,1) } Exp2", "Fog '{' Mode FOGMODE=3 Color '(' NUMBER=1 ',' NUMBER=1 ',' NUMBER=1 ',' NUMBER=1 ')' '}' IDENT=Exp2"},
        {"Blend SrcAlpha OneMinusSrcAlpha, OneMinusConstantColor One", "Blend BLENDFACTOR=5 BLENDFACTOR=10 ',' BLENDFACTOR=0 BLENDFACTOR=1"},
        {"BlendOp HSLLuminosity True False", "BlendOp BLENDOPV=35 On Off"},
        {"Passes Pass#1 #foo", "IDENT=Passes IDENT=Pass#1 IDENT=#foo"},
        {"SetTexture [_T] { TexGen CubeNormal One - Previous }", "SetTexture BRACKET=_T '{' TexGen TEXGENMODE One '-' COMBSRC=0 '}'"},
        {"a /* x /* y */ z */ b // c\nd", "IDENT=a IDENT=b IDENT=d"},
        {"\"multi\nline\" { } ( ) , = * + -", "STRING=multi\nline '{' '}' '(' ')' ',' '=' '*' '+' '-'"},
        {"Float Int Vector Cube Any Rect 3D", "Float Float Vector TEXDIM=4 TEXDIM=5 TEXDIM=2 TEXDIM=3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Scan(c.text), c.tokens) << c.text;
}

TEST(ShaderScanner, LineCounting)
{
    struct Case { const char* text; int line; };
    const Case cases[] = {
        {"a\r\nb\n\rc\rd\ne", 5},
        {"a /* \r\n \n */ b", 3},
        {"#line 40\nx", 40},
        {"#line 4 2\tz y", 42}, // the character after the number is consumed
        {"\"a\nb\" c", 2},
        {"ColorMaterial \n\n Emission x", 1},
        {"\xEF\xBB\xBFx", 1},
    };
    for (const Case& c : cases)
    {
        int line = 0;
        ShaderErrors errors;
        Scan(c.text, &errors, &line);
        EXPECT_EQ(line, c.line) << c.text;
        EXPECT_TRUE(errors.Empty()) << c.text;
    }
}

TEST(ShaderScanner, DirectivesAndScanErrors)
{
    struct Case { const char* text; const char* tokens; const char* message; bool warning; int line; };
    const Case cases[] = {
        {"a\n#warning look here\nb", "IDENT=a IDENT=b", "look here", true, 2},
        {"#error  broken\r\nb", "IDENT=b", "broken", false, 1},
        {"a #warning\nb", "IDENT=a", "Parse error: #warning not terminated", false, 1},
        {"#error text", "", "Parse error: #error not terminated", false, 1},
        {"a\n/* open /* */", "IDENT=a", "Parse error: Block comment not closed (EOF in comment)", false, 2},
        {"#line 12", "", "Parse error: EOF in #LINE directive", false, 1},
        {"#line 99999999999\nx", "", "Parse error: #line number out of range", false, 1},
    };
    for (const Case& c : cases)
    {
        ShaderErrors errors;
        EXPECT_EQ(Scan(c.text, &errors), c.tokens) << c.text;
        // Must stop the test on failure, since the next line dereferences the first record.
        ASSERT_EQ(errors.Size(), 1u) << c.text;
        const ShaderError& e = *errors.Records().begin();
        EXPECT_EQ(e.message, c.message) << c.text;
        EXPECT_EQ(e.warning, c.warning) << c.text;
        EXPECT_EQ(e.line, c.line) << c.text;
    }
}

TEST(ShaderErrorsOrder, ErrorsFirstThenLineAndDuplicatesCollapse)
{
    ShaderErrors errors;
    errors.AddShaderError("w", 1, true);
    errors.AddShaderError("w", 1, true);
    errors.AddShaderError("e", 9, false);
    errors.AddShaderError("a", 9, false);
    // Four calls leave three records: the second "w" matches the first in text, line and kind.
    ASSERT_EQ(errors.Size(), 3u);
    auto it = errors.Records().begin();
    EXPECT_EQ(it->message, "a");
    EXPECT_EQ((++it)->message, "e");
    EXPECT_TRUE((++it)->warning);
    EXPECT_TRUE(errors.HasErrors());
    // The last argument marks the record as kept, so it alone survives ClearNonKept, while "a",
    // "e" and "w" go.
    errors.AddShaderError("kept", 3, false, true);
    errors.ClearNonKept();
    ASSERT_EQ(errors.Size(), 1u);
    EXPECT_EQ(errors.Records().begin()->message, "kept");
}

// Among errors: file (a prefix first), then line, platform and message.
TEST(ShaderErrorsOrder, FileThenLineThenPlatformThenMessage)
{
    ShaderErrors errors;
    auto record = [](const char* message, const char* file, int line, int platform) {
        ShaderError e;
        e.message = message;
        e.file = file;
        e.line = line;
        e.platform = platform;
        return e;
    };
    errors.Add(record("b", "ab", 1, 0));
    errors.Add(record("a", "a", 7, 0));
    errors.Add(record("z", "a", 7, -1));
    errors.Add(record("m", "a", 7, -1));
    errors.Add(record("y", "a", 3, 5));
    std::vector<std::string> order;
    for (const ShaderError& e : errors.Records())
        order.push_back(e.message);
    EXPECT_EQ(order, (std::vector<std::string>{"y", "m", "z", "a", "b"}));
}
} // namespace

namespace
{
TEST(ShaderScanner, StartStatesFollowTheTokens)
{
    // The state after the whole text has been scanned.
    struct Case { const char* text; ShaderScanState state; };
    // TexGen nests: its mode returns to TEXTURE, not INITIAL. A bracketed property does not end
    // COMPARE or COLORMASK, so a literal value may still follow it; a literal ends the state, and
    // after ZTest so does an unrelated keyword such as Pass.
    const Case cases[] = {
        {"", INITIAL},
        {"SetTexture [_A] {", TEXTURE},
        {"SetTexture [_A] { TexGen", TEXGEN},
        {"SetTexture [_A] { TexGen SphereMap", TEXTURE},
        {"SetTexture [_A] { combine texture }", INITIAL},
        {"Fog {", FOG},
        {"Fog { Mode Off }", INITIAL},
        {"ColorMaterial", COLORMATERIAL},
        {"ColorMaterial AmbientAndDiffuse", INITIAL},
        {"Stencil { Comp Always", STENCIL},
        {"Stencil { }", INITIAL},
        {"Bind \"vertex\",", BIND},
        {"Bind \"vertex\", vertex", INITIAL},
        {"ZTest", COMPARE},
        {"ZTest [_ZT]", COMPARE},
        {"ZTest LEqual", INITIAL},
        {"ColorMask [_M]", COLORMASK},
        {"ColorMask RGB", INITIAL},
        {"ZTest Pass", INITIAL},
    };
    for (const Case& c : cases)
    {
        StackAllocator strings(kTokenStringArenaSize, kMemShader, kTokenStringArenaName);
        ShaderScanner scanner(c.text, std::strlen(c.text), nullptr, strings);
        TokenValue v;
        // The values are ignored; the text only has to be consumed to its end before the state is
        // read.
        while (scanner.Next(v) != kTokEnd)
        {
        }
        EXPECT_EQ(c.state, scanner.State()) << c.text;
    }
}
} // namespace
