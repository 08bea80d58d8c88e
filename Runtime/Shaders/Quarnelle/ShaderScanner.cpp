/*
 * Turns shader text into a stream of tokens, one per Next call. Next hands over to Lex, which
 * takes the longest match among the keyword tables of the current scan state and a set of common
 * rules, then fills the caller's TokenValue with an integer, a number, or text copied into a
 * StackAllocator arena through TokenString. A matched keyword can switch the scan state, so the
 * same word may give a different token depending on what came before it. Blanks, comments and
 * directives are consumed inside Lex without yielding a token. A scanning failure is reported with
 * the current line and ends the stream for good.
 */
#include "Runtime/Shaders/Quarnelle/ShaderScanner.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <strings.h>
#include <utility>

#include "Runtime/Core/Allocator/StackAllocator.h"
#include "Runtime/Shaders/Quarnelle/ShaderErrors.h"

namespace Quarnelle
{
namespace
{
// Marks a keyword that leaves the scan state as it is.
enum { kNoState = -1 };

// One table row: the word as written in shader text (matched without regard to case), the token it
// yields, the number stored in TokenValue::i, and the scan state to enter afterwards. The value
// matters where several words share a token, as Front and Back do with kTokCULLMODE.
struct Keyword
{
    const char* text;
    int token;
    int value;
    int state;
};

// For words that have a token to themselves: OWN(Cull) becomes {"Cull", kTokCull, 0, kNoState}.
// The name must therefore match both the shader spelling and the kTok constant.
#define OWN(n) {#n, kTok##n, 0, kNoState}

// Tried in INITIAL, TEXGEN, BIND, COMPARE and COLORMASK. Rows such as Blend or Pass name INITIAL
// explicitly because a bracketed property does not change the state: after ZTest [_Test] the
// scanner is still in COMPARE, and the next such row brings it back. The ConstantColor and
// ConstantAlpha factors carry the same value as One, and their OneMinus forms the same as Zero, so
// the token alone cannot tell them apart.
const Keyword kGeneral[] = {
    OWN(Properties), OWN(Range), OWN(BindChannels), OWN(Tags), OWN(LOD), OWN(Shader), OWN(SubShader),
    OWN(Category), OWN(Fallback), OWN(Dependency), OWN(CustomEditor), OWN(SeparateSpecular), OWN(Offset),
    OWN(Name), OWN(ZWrite), OWN(AlphaToMask), OWN(Cull), OWN(Material), OWN(Ambient), OWN(Diffuse),
    OWN(Specular), OWN(Emission), OWN(Shininess), OWN(Color), OWN(Lighting), OWN(GpuProgramID),
    {"Bind", kTokBind, 0, BIND},
    {"On", kTokOn, 0, kNoState}, {"True", kTokOn, 0, kNoState},
    {"Off", kTokOff, 0, kNoState}, {"False", kTokOff, 0, kNoState},
    {"ZTest", kTokZTest, 0, COMPARE}, {"AlphaTest", kTokAlphaTest, 0, COMPARE},
    {"Fog", kTokFog, 0, FOG}, {"Stencil", kTokStencil, 0, STENCIL},
    {"ColorMask", kTokColorMask, 0, COLORMASK}, {"ColorMaterial", kTokColorMaterial, 0, COLORMATERIAL},
    {"Front", kTokCULLMODE, 1, kNoState}, {"Back", kTokCULLMODE, 2, kNoState},
    {"Blend", kTokBlend, 0, INITIAL}, {"BlendOp", kTokBlendOp, 0, INITIAL},
    {"Pass", kTokPass, 0, INITIAL}, {"GrabPass", kTokGrabPass, 0, INITIAL},
    {"UsePass", kTokUsePass, 0, INITIAL}, {"Program", kTokProgram, 0, INITIAL},
    {"SubProgram", kTokSubProgram, 0, INITIAL},
    {"Zero", kTokBLENDFACTOR, 0, kNoState}, {"One", kTokBLENDFACTOR, 1, kNoState},
    {"DstColor", kTokBLENDFACTOR, 2, kNoState}, {"SrcColor", kTokBLENDFACTOR, 3, kNoState},
    {"OneMinusDstColor", kTokBLENDFACTOR, 4, kNoState}, {"SrcAlpha", kTokBLENDFACTOR, 5, kNoState},
    {"OneMinusSrcColor", kTokBLENDFACTOR, 6, kNoState}, {"DstAlpha", kTokBLENDFACTOR, 7, kNoState},
    {"OneMinusDstAlpha", kTokBLENDFACTOR, 8, kNoState}, {"SrcAlphaSaturate", kTokBLENDFACTOR, 9, kNoState},
    {"OneMinusSrcAlpha", kTokBLENDFACTOR, 10, kNoState}, {"ConstantColor", kTokBLENDFACTOR, 1, kNoState},
    {"OneMinusConstantColor", kTokBLENDFACTOR, 0, kNoState}, {"ConstantAlpha", kTokBLENDFACTOR, 1, kNoState},
    {"OneMinusConstantAlpha", kTokBLENDFACTOR, 0, kNoState},
    {"Add", kTokBLENDOPV, 0, kNoState}, {"Sub", kTokBLENDOPV, 1, kNoState}, {"RevSub", kTokBLENDOPV, 2, kNoState},
    {"Min", kTokBLENDOPV, 3, kNoState}, {"Max", kTokBLENDOPV, 4, kNoState},
    {"LogicalClear", kTokBLENDOPV, 5, kNoState}, {"LogicalSet", kTokBLENDOPV, 6, kNoState},
    {"LogicalCopy", kTokBLENDOPV, 7, kNoState}, {"LogicalCopyInverted", kTokBLENDOPV, 8, kNoState},
    {"LogicalNoop", kTokBLENDOPV, 9, kNoState}, {"LogicalInvert", kTokBLENDOPV, 10, kNoState},
    {"LogicalAnd", kTokBLENDOPV, 11, kNoState}, {"LogicalNand", kTokBLENDOPV, 12, kNoState},
    {"LogicalOr", kTokBLENDOPV, 13, kNoState}, {"LogicalNor", kTokBLENDOPV, 14, kNoState},
    {"LogicalXor", kTokBLENDOPV, 15, kNoState}, {"LogicalEquiv", kTokBLENDOPV, 16, kNoState},
    {"LogicalAndReverse", kTokBLENDOPV, 17, kNoState}, {"LogicalAndInverted", kTokBLENDOPV, 18, kNoState},
    {"LogicalOrReverse", kTokBLENDOPV, 19, kNoState}, {"LogicalOrInverted", kTokBLENDOPV, 20, kNoState},
    {"Multiply", kTokBLENDOPV, 21, kNoState}, {"Screen", kTokBLENDOPV, 22, kNoState},
    {"Overlay", kTokBLENDOPV, 23, kNoState}, {"Darken", kTokBLENDOPV, 24, kNoState},
    {"Lighten", kTokBLENDOPV, 25, kNoState}, {"ColorDodge", kTokBLENDOPV, 26, kNoState},
    {"ColorBurn", kTokBLENDOPV, 27, kNoState}, {"HardLight", kTokBLENDOPV, 28, kNoState},
    {"SoftLight", kTokBLENDOPV, 29, kNoState}, {"Difference", kTokBLENDOPV, 30, kNoState},
    {"Exclusion", kTokBLENDOPV, 31, kNoState}, {"HSLHue", kTokBLENDOPV, 32, kNoState},
    {"HSLSaturation", kTokBLENDOPV, 33, kNoState}, {"HSLColor", kTokBLENDOPV, 34, kNoState},
    {"HSLLuminosity", kTokBLENDOPV, 35, kNoState},
};

// Tried in INITIAL and TEXTURE. The dimension words enter TEXTURE, which is left again at the
// closing brace listed in kTextureBlock. 2D needs a row here because an identifier cannot start
// with a digit; as a two-character match it beats the number 2.
const Keyword kTexProgram[] = {
    {"SetTexture", kTokSetTexture, 0, TEXTURE},
    {"2D", kTokTEXDIM, 2, TEXTURE}, {"Rect", kTokTEXDIM, 2, TEXTURE}, {"3D", kTokTEXDIM, 3, TEXTURE},
    {"Cube", kTokTEXDIM, 4, TEXTURE}, {"Any", kTokTEXDIM, 5, TEXTURE},
    {"Float", kTokFloat, 0, kNoState}, {"Int", kTokFloat, 0, kNoState},
    OWN(Vector), OWN(Matrix), OWN(MatrixHalf), OWN(Keywords), OWN(ConstBuffer), OWN(BindCB), OWN(SetBuffer),
    OWN(GpuProgramIndex), OWN(VectorInt), OWN(ScalarInt), OWN(VectorBool), OWN(ScalarBool), OWN(VectorHalf),
    OWN(ScalarHalf), OWN(VectorShort), OWN(ScalarShort),
};

// Tried first in TEXTURE, where kGeneral is not consulted. Bind therefore keeps the state here,
// while the kGeneral row of the same name switches to BIND. "Previous Alpha" holds exactly one
// space and wins over "Previous" by length; with two spaces the text scans as Previous followed by
// a separate word.
const Keyword kTextureBlock[] = {
    {"Bind", kTokBind, 0, kNoState},
    OWN(ConstantColor), OWN(Combine), OWN(One), OWN(Quad), OWN(Double), OWN(Lerp), OWN(Dot3), OWN(Dot3RGBA),
    OWN(LightmapMode),
    {"TexGen", kTokTexGen, 0, TEXGEN},
    {"}", '}', 0, INITIAL},
    {"Previous", kTokCOMBSRC, 0, kNoState}, {"Texture", kTokCOMBSRC, 1, kNoState},
    {"Constant", kTokCOMBSRC, 2, kNoState}, {"Primary", kTokCOMBSRC, 3, kNoState},
    {"Previous Alpha", kTokCOMBSRC, 4, kNoState}, {"Texture Alpha", kTokCOMBSRC, 5, kNoState},
    {"Constant Alpha", kTokCOMBSRC, 6, kNoState}, {"Primary Alpha", kTokCOMBSRC, 7, kNoState},
};

// The modes share the value 0, so the parser learns that a mode was given but not which one. Each
// returns to TEXTURE, the state TexGen was read in.
const Keyword kTexGenModes[] = {
    {"SphereMap", kTokTEXGENMODE, 0, TEXTURE}, {"EyeLinear", kTokTEXGENMODE, 0, TEXTURE},
    {"CubeReflect", kTokTEXGENMODE, 0, TEXTURE}, {"CubeNormal", kTokTEXGENMODE, 0, TEXTURE},
    {"ObjectLinear", kTokTEXGENMODE, 0, TEXTURE},
};

// Replaces kGeneral while in FOG, so Off gives kTokFOGMODE with 0 here instead of kTokOff. The
// closing brace is a keyword so that it can restore INITIAL.
const Keyword kFog[] = {
    OWN(Color), OWN(Mode), OWN(Density), OWN(Range),
    {"Off", kTokFOGMODE, 0, kNoState}, {"Linear", kTokFOGMODE, 1, kNoState}, {"Exp", kTokFOGMODE, 2, kNoState},
    {"Exp2", kTokFOGMODE, 3, kNoState}, {"Global", kTokFOGMODE, 255, kNoState},
    {"}", '}', 0, INITIAL},
};

// The comparison functions with a chosen follow-up state. After ZTest or AlphaTest one function
// ends the COMPARE state, whereas a stencil block must stay in STENCIL until its brace, so the two
// tables pass different arguments.
#define CMP(state)                                                                                 \
    {"Never", kTokCMPFUNC, 1, state}, {"Less", kTokCMPFUNC, 2, state}, {"Equal", kTokCMPFUNC, 3, state}, \
    {"LEqual", kTokCMPFUNC, 4, state}, {"Greater", kTokCMPFUNC, 5, state},                          \
    {"NotEqual", kTokCMPFUNC, 6, state}, {"GEqual", kTokCMPFUNC, 7, state}, {"Always", kTokCMPFUNC, 8, state}

// Replaces kGeneral while in STENCIL. That is what makes Pass a stencil setting rather than the
// start of a pass, and Zero a stencil operation rather than a blend factor.
const Keyword kStencil[] = {
    OWN(Ref), OWN(ReadMask), OWN(WriteMask), OWN(Comp), OWN(CompFront), OWN(CompBack), OWN(Fail), OWN(ZFail),
    OWN(PassFront), OWN(FailFront), OWN(ZFailFront), OWN(PassBack), OWN(FailBack), OWN(ZFailBack),
    {"Pass", kTokStencilPass, 0, kNoState},
    {"Keep", kTokSTENCILOP, 0, kNoState}, {"Zero", kTokSTENCILOP, 1, kNoState}, {"Replace", kTokSTENCILOP, 2, kNoState},
    {"IncrSat", kTokSTENCILOP, 3, kNoState}, {"DecrSat", kTokSTENCILOP, 4, kNoState},
    {"Invert", kTokSTENCILOP, 5, kNoState}, {"IncrWrap", kTokSTENCILOP, 6, kNoState},
    {"DecrWrap", kTokSTENCILOP, 7, kNoState},
    {"}", '}', 0, INITIAL},
    CMP(kNoState),
};

const Keyword kCompare[] = {CMP(INITIAL)};

// Channel names for BIND, built at start-up because the numbered ones are generated. The rows
// point into this object's own texts array, so a copy would still refer to the original's strings.
// After construction it is only read, which lets scanners on different threads share it.
struct ChannelTable
{
    // The size must equal the number of rows the constructor writes: 5 fixed names, 8 TexCoord and
    // 16 ATTR make 29. tryTable reads the first letter of each row, so a row left unfilled would
    // be a null read.
    Keyword entries[2 + 1 + 1 + 1 + 8 + 16];
    // One slot per generated name, 8 + 16 = 24, each with room for 23 characters and the
    // terminator.
    char texts[24][24];
    ChannelTable()
    {
        int n = 0;
        entries[n++] = {"Vertex", kTokCHANNEL, 0, INITIAL};
        entries[n++] = {"Color", kTokCHANNEL, 1, INITIAL};
        entries[n++] = {"Color0", kTokCHANNEL, 1, INITIAL};
        entries[n++] = {"Normal", kTokCHANNEL, 2, INITIAL};
        entries[n++] = {"TexCoord", kTokCHANNEL, 3, INITIAL};
        int t = 0;
        for (int i = 0; i < 8; ++i, ++t)
        {
            std::snprintf(texts[t], sizeof(texts[t]), "TexCoord%d", i);
            // TexCoord0 to TexCoord7 take values 4 to 11, and ATTR0 to ATTR15 continue with 12 to
            // 27. Plain TexCoord has its own value, 3. ATTR12 is not mistaken for ATTR1 because
            // the longer match wins.
            entries[n++] = {texts[t], kTokCHANNEL, 4 + i, INITIAL};
        }
        for (int i = 0; i < 16; ++i, ++t)
        {
            std::snprintf(texts[t], sizeof(texts[t]), "ATTR%d", i);
            entries[n++] = {texts[t], kTokCHANNEL, 12 + i, INITIAL};
        }
    }
};
const ChannelTable kChannels;

// Used alone, without the longest-match logic: in COLORMATERIAL the first row that matches is
// taken. If a new mode were to begin with another mode's name, the longer one would have to come
// first.
const Keyword kColorMaterialModes[] = {
    {"Emission", kTokCMMODE, 1, INITIAL}, {"AmbientAndDiffuse", kTokCMMODE, 2, INITIAL},
};

// A table and its length, so that tables of different sizes can go through the same matching code.
// It does not own the rows.
struct TableRef
{
    const Keyword* begin;
    size_t count;
};
template<size_t N> TableRef Ref(const Keyword (&t)[N]) { return TableRef{t, N}; }

// '#' counts as a letter, so an unknown directive such as #foo becomes an ordinary identifier.
bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '#'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Line breaks are left out on purpose of this test: they go through their own rule, which keeps
// the line count.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// strchr also finds the string's terminator, so without the second test a zero byte would pass as
// a mask letter.
bool IsMaskLetter(char c) { return std::strchr("RGBArgba0", c) != nullptr && c != '\0'; }

// Indexed by token number minus kTokFirstNamed, so the order must follow the token constants. The
// assertion below compares the counts but cannot notice two swapped names.
const char* const kNamedTokens[] = {"BRACKET", "NUMBER", "IDENT", "STRING", "CULLMODE", "BLENDFACTOR", "BLENDOPV",
                                    "CMPFUNC", "STENCILOP", "MASKBITS", "CHANNEL", "FOGMODE", "TEXDIM", "CMMODE",
                                    "COMBSRC", "TEXGENMODE",
#define QUARNELLE_TOKEN_NAME(n) #n,
                                    QUARNELLE_OWN_TOKENS(QUARNELLE_TOKEN_NAME)
#undef QUARNELLE_TOKEN_NAME
};
static_assert(sizeof(kNamedTokens) / sizeof(kNamedTokens[0]) == kTokCount - kTokFirstNamed, "token names");
} // namespace

// Gives a token a readable name. Numbers outside the named range are plain characters, which Lex
// returns as their own byte value, so 125 comes out as '}' in quotes.
std::string TokenName(int token)
{
    if (token == 0)
        return "end";
    if (token >= kTokFirstNamed && token < kTokCount)
        return kNamedTokens[token - kTokFirstNamed];
    return std::string("'") + char(token) + "'";
}

const char* const kTokenStringArenaName = "ALLOC_TEMP_STRINGS";

// Takes over the arena text and empties the source, so that the text is handed back to the arena
// once.
TokenString::TokenString(TokenString&& other) noexcept
    : m_Arena(other.m_Arena), m_Text(other.m_Text), m_Length(other.m_Length)
{
    other.m_Arena = nullptr;
    other.m_Text = nullptr;
    other.m_Length = 0;
}

TokenString& TokenString::operator=(TokenString&& other) noexcept
{
    // Releasing first leaves this object empty, so the swaps also leave the source empty. Without
    // the self-check, assigning an object to itself would free the text it is meant to keep.
    if (this != &other)
    {
        Release();
        std::swap(m_Arena, other.m_Arena);
        std::swap(m_Text, other.m_Text);
        std::swap(m_Length, other.m_Length);
    }
    return *this;
}

// Copies length characters into the arena and adds a terminator that m_Length does not count. The
// text must not point into this object's current string, which is freed before the copy. When
// false is returned the object is empty and the earlier text is gone.
bool TokenString::Assign(StackAllocator& arena, const char* text, size_t length)
{
    // Freed first: the previous token's text is usually the arena's top, so it is reused.
    Release();
    // length + 1 would wrap to 0 and ask for a block too small for the copy.
    if (length == SIZE_MAX)
        return false;
    // The arena keeps a pointer-sized record right before each allocation: pointer alignment
    // keeps that record aligned, where byte alignment would misalign it.
    char* p = static_cast<char*>(arena.Allocate(length + 1, alignof(void*)));
    if (p == nullptr)
        return false;
    if (length != 0)
        std::memcpy(p, text, length);
    p[length] = '\0';
    m_Arena = &arena;
    m_Text = p;
    m_Length = length;
    return true;
}

// Hands the text back and clears the fields, so calling it again does nothing. The arena must
// still exist while a TokenString holds text.
void TokenString::Release()
{
    if (m_Text != nullptr)
        m_Arena->Deallocate(m_Text);
    m_Arena = nullptr;
    m_Text = nullptr;
    m_Length = 0;
}

// Keeps the text pointer without copying, so the text must outlive the scanner. It needs no
// terminator, as reads are bounded by the length, and a null text is treated as empty. A null
// errors pointer means messages are dropped.
ShaderScanner::ShaderScanner(const char* text, size_t length, ShaderErrors* errors, StackAllocator& strings)
    : m_Text(text), m_Length(text != nullptr ? length : 0), m_Errors(errors), m_Strings(strings)
{
}

bool ShaderScanner::SetText(TokenValue& value, const char* text, size_t length)
{
    if (value.s.Assign(m_Strings, text, length))
        return true;
    Fail("internal scanner failure (out of memory for token text)");
    return false;
}

// Records an error at the current line and closes the stream. Next then returns kTokEnd on later
// calls, so the parser sees a failure as an early end of text.
int ShaderScanner::Fail(const char* message)
{
    if (m_Errors != nullptr)
        m_Errors->AddShaderError(std::string("Parse error: ") + message, m_Line, false);
    m_Ended = true;
    return kTokEnd;
}

// Stops at INT_MAX, which #line can set directly, because overflowing a signed int is undefined.
void ShaderScanner::AdvanceLine()
{
    if (m_Line < INT_MAX)
        ++m_Line;
}

// Returns the next token, or kTokEnd at the end or after a failure, and keeps returning kTokEnd
// from then on. Releasing the string at the end hands its arena text back even if the caller keeps
// the TokenValue.
int ShaderScanner::Next(TokenValue& value)
{
    int t = m_Ended ? kTokEnd : Lex(value);
    if (t == kTokEnd)
    {
        m_Ended = true;
        value.s.Release();
    }
    return t;
}

bool ShaderScanner::LineDirective()
{
    // Blanks may appear anywhere, even between digits; the first other character ends the
    // number and is consumed.
    int64_t value = 0;
    int digits = 0;
    bool tooLarge = false;
    for (;;)
    {
        if (AtEnd(m_Pos))
        {
            Fail("EOF in #LINE directive");
            return false;
        }
        char c = m_Text[m_Pos++];
        if (IsBlank(c))
            continue;
        if (!IsDigit(c))
            break;
        // Digits beyond the first 255 are still consumed but no longer change the value.
        if (digits < 255)
        {
            ++digits;
            value = value * 10 + (c - '0');
            // Holding the value at INT_MAX keeps the next multiplication by ten well inside 64
            // bits. The flag remembers the excess: 2147483648 is one too large and ends the scan
            // after the number has been read.
            if (value > INT_MAX)
            {
                tooLarge = true;
                value = INT_MAX;
            }
        }
    }
    if (tooLarge)
    {
        Fail("#line number out of range");
        return false;
    }
    m_Line = int(value);
    return true;
}

// Reports the rest of the line after #warning or #error, without leading blanks, at the current
// line. Neither kind stops the scan by itself. An empty message, a zero byte, or text that ends
// before a line break does.
bool ShaderScanner::MessageDirective(bool warning)
{
    const char* unterminated = warning ? "#warning not terminated" : "#error not terminated";
    while (!AtEnd(m_Pos) && IsBlank(m_Text[m_Pos]))
        ++m_Pos;
    size_t start = m_Pos;
    if (AtEnd(m_Pos) || m_Text[m_Pos] == '\r' || m_Text[m_Pos] == '\n' || m_Text[m_Pos] == '\0')
    {
        Fail(unterminated);
        return false;
    }
    while (!AtEnd(m_Pos) && m_Text[m_Pos] != '\r' && m_Text[m_Pos] != '\n')
    {
        if (m_Text[m_Pos] == '\0')
        {
            Fail(unterminated);
            return false;
        }
        ++m_Pos;
    }
    if (AtEnd(m_Pos))
    {
        Fail(unterminated);
        return false;
    }
    if (m_Errors != nullptr)
        m_Errors->AddShaderError(std::string(m_Text + start, m_Pos - start), m_Line, warning);
    // The line break is consumed without counting it.
    char c = m_Text[m_Pos++];
    char n = At(m_Pos);
    // A two-character break is taken as one; otherwise its second half would reach Lex and be
    // counted as a new line.
    if ((c == '\r' && n == '\n') || (c == '\n' && n == '\r'))
        ++m_Pos;
    return true;
}

bool ShaderScanner::BlockComment()
{
    int depth = 1;
    for (;;)
    {
        if (AtEnd(m_Pos))
        {
            Fail("Block comment not closed (EOF in comment)");
            return false;
        }
        char c = m_Text[m_Pos];
        char n = At(m_Pos + 1);
        if (c == '/' && n == '*' && m_Pos + 1 < m_Length)
        {
            ++depth;
            m_Pos += 2;
        }
        else if (c == '*' && n == '/' && m_Pos + 1 < m_Length)
        {
            if (--depth == 0)
            {
                m_Pos += 2;
                return true;
            }
            m_Pos += 1; // the '/' may open a new comment
        }
        else if (c == '\r')
        {
            AdvanceLine();
            // '\r' followed by '\n' is one line break, so both are passed over with a single
            // count.
            m_Pos += (n == '\n' && m_Pos + 1 < m_Length) ? 2 : 1;
        }
        else
        {
            if (c == '\n')
                AdvanceLine();
            ++m_Pos;
        }
    }
}

// Produces one token per call. Each pass of the loop gathers the candidates at the current
// position, moves past the winner, and either returns its token or, for skipped input, starts
// over. BRACKET, IDENT and STRING put their text in value.s, a number goes to value.f, and
// keywords and masks go to value.i.
int ShaderScanner::Lex(TokenValue& value)
{
    for (;;)
    {
        if (AtEnd(m_Pos))
            return kTokEnd;
        const size_t p = m_Pos;
        const char c = m_Text[p];

        // This state bypasses the other rules: characters are dropped one at a time until a mode
        // name starts at the current position, even in the middle of a word. It is left by a match
        // or by the end of the text.
        if (m_State == COLORMATERIAL)
        {
            for (const Keyword& k : kColorMaterialModes)
            {
                size_t len = std::strlen(k.text);
                if (m_Length - p >= len && strncasecmp(m_Text + p, k.text, len) == 0)
                {
                    m_Pos += len;
                    value.i = k.value;
                    m_State = ShaderScanState(k.state);
                    return k.token;
                }
            }
            ++m_Pos; // anything else, line breaks too, is skipped uncounted
            continue;
        }

        // Rules in priority order; the longest match wins, the earlier rule on a tie.
        size_t bestLen = 0;
        const Keyword* bestKeyword = nullptr;
        int bestRule = -1;
        int maskValue = 0;
        // The strict comparison keeps the earlier candidate on a tie, so the order of the calls
        // below is the priority. "Color" is 5 characters both as keyword and as identifier and the
        // keyword, offered first, wins; "Colors" is a 6-character identifier and beats the
        // 5-character keyword.
        auto consider = [&](size_t len, int rule, const Keyword* kw) {
            if (len > bestLen)
            {
                bestLen = len;
                bestRule = rule;
                bestKeyword = kw;
            }
        };
        auto tryTable = [&](TableRef t) {
            const int first = static_cast<unsigned char>(c) | 0x20;
            for (size_t i = 0; i < t.count; ++i)
            {
                // Cheap first-letter filter (case folded) before the full comparison.
                if ((static_cast<unsigned char>(t.begin[i].text[0]) | 0x20) != first)
                    continue;
                size_t len = std::strlen(t.begin[i].text);
                if (m_Length - p >= len && strncasecmp(m_Text + p, t.begin[i].text, len) == 0)
                    consider(len, 0, &t.begin[i]);
            }
        };
        // tryTable passes a literal 0 for keywords, so kRuleKeyword must stay first. Apart from
        // that the numbers are labels and do not set the priority.
        enum { kRuleKeyword = 0, kRuleMask, kRuleBracket, kRuleNumber, kRuleLine, kRuleWarning, kRuleError,
               kRuleIdent, kRuleString, kRuleBlank, kRuleLineComment, kRuleNewline, kRuleBlockComment, kRuleChar };

        // The state's own rules first.
        switch (m_State)
        {
        case TEXTURE: tryTable(Ref(kTextureBlock)); break;
        case FOG: tryTable(Ref(kFog)); break;
        case STENCIL: tryTable(Ref(kStencil)); break;
        case TEXGEN: tryTable(Ref(kTexGenModes)); break;
        case BIND: tryTable(TableRef{kChannels.entries, sizeof(kChannels.entries) / sizeof(Keyword)}); break;
        case COMPARE: tryTable(Ref(kCompare)); break;
        // Repeated letters are harmless because bits are merged: RGB gives 8 | 4 | 2 = 14 and RGBA
        // gives 15. The digit 0 is accepted but sets no bit, so "0" gives an empty mask; it ties
        // with the number rule and wins by being offered first.
        case COLORMASK:
        {
            size_t q = p;
            while (q < m_Length && IsMaskLetter(m_Text[q]))
            {
                switch (m_Text[q])
                {
                case 'R': case 'r': maskValue |= 8; break;
                case 'G': case 'g': maskValue |= 4; break;
                case 'B': case 'b': maskValue |= 2; break;
                case 'A': case 'a': maskValue |= 1; break;
                default: break;
                }
                ++q;
            }
            // A run of length 0 cannot beat bestLen, so a blank or '[' falls to the common rules
            // and the state stays COLORMASK for the next token.
            consider(q - p, kRuleMask, nullptr);
            break;
        }
        default: break;
        }
        // In TEXTURE, FOG and STENCIL the general words are shut out, since several of them mean
        // something else there. The states that do include them offer their own table first: in
        // BIND, "Color" is a channel, not kTokColor.
        const bool general = m_State == INITIAL || m_State == TEXGEN || m_State == BIND ||
                             m_State == COMPARE || m_State == COLORMASK;
        if (general)
            tryTable(Ref(kGeneral));
        if (m_State == INITIAL || m_State == TEXTURE)
            tryTable(Ref(kTexProgram));

        // Common rules.
        if (c == '[' && IsIdentStart(At(p + 1)) && p + 1 < m_Length)
        {
            size_t q = p + 2;
            while (q < m_Length && (IsIdentChar(m_Text[q]) || IsBlank(m_Text[q]) || m_Text[q] == '(' ||
                                    m_Text[q] == ')' || m_Text[q] == ',' || m_Text[q] == '.'))
                ++q;
            if (q < m_Length && m_Text[q] == ']')
                consider(q + 1 - p, kRuleBracket, nullptr);
        }
        {
            // Accepts 5, -5, 5. and -.5, with the minus sign as part of the number. A lone '-' or
            // '.' is left to the single-character rule. Exponents are not read: 1e5 gives the
            // number 1 and then the identifier e5.
            size_t q = p;
            if (At(q) == '-' && q < m_Length)
                ++q;
            size_t digitsStart = q;
            while (q < m_Length && IsDigit(m_Text[q]))
                ++q;
            if (q > digitsStart)
            {
                if (q < m_Length && m_Text[q] == '.')
                {
                    ++q;
                    while (q < m_Length && IsDigit(m_Text[q]))
                        ++q;
                }
                consider(q - p, kRuleNumber, nullptr);
            }
            else if (q < m_Length && m_Text[q] == '.' && q + 1 < m_Length && IsDigit(m_Text[q + 1]))
            {
                q += 1;
                while (q < m_Length && IsDigit(m_Text[q]))
                    ++q;
                consider(q - p, kRuleNumber, nullptr);
            }
        }
        auto directive = [&](const char* d, int rule) {
            size_t len = std::strlen(d);
            if (m_Length - p >= len && strncasecmp(m_Text + p, d, len) == 0)
                consider(len, rule, nullptr);
        };
        // Offered before the identifier rule because '#' also starts an identifier: "#line" ties
        // at 5 characters and must win as a directive. "#line10" is a 7-character identifier, so a
        // separator is needed before the number.
        directive("#line", kRuleLine);
        directive("#warning", kRuleWarning);
        directive("#error", kRuleError);
        if (IsIdentStart(c))
        {
            size_t q = p + 1;
            while (q < m_Length && IsIdentChar(m_Text[q]))
                ++q;
            consider(q - p, kRuleIdent, nullptr);
        }
        if (c == '"')
        {
            // A string runs to the next quote, across line breaks and with no escape sequences.
            // Without a closing quote the '"' becomes a single-character token.
            const void* close = p + 1 < m_Length ? std::memchr(m_Text + p + 1, '"', m_Length - p - 1) : nullptr;
            if (close != nullptr)
                consider(size_t(static_cast<const char*>(close) - m_Text) + 1 - p, kRuleString, nullptr);
        }
        if (IsBlank(c))
        {
            size_t q = p;
            while (q < m_Length && IsBlank(m_Text[q]))
                ++q;
            consider(q - p, kRuleBlank, nullptr);
        }
        if (c == '/' && At(p + 1) == '/' && p + 1 < m_Length)
        {
            size_t q = p;
            // Stops before the line break, so that the newline rule can count it.
            while (q < m_Length && m_Text[q] != '\r' && m_Text[q] != '\n')
                ++q;
            consider(q - p, kRuleLineComment, nullptr);
        }
        if (c == '\r' || c == '\n')
        {
            char n = p + 1 < m_Length ? m_Text[p + 1] : '\0';
            consider(((c == '\r' && n == '\n') || (c == '\n' && n == '\r')) ? 2 : 1, kRuleNewline, nullptr);
        }
        if (c == '/' && At(p + 1) == '*' && p + 1 < m_Length)
            consider(2, kRuleBlockComment, nullptr);
        // Guarantees a match of at least one character, so each pass moves forward.
        consider(1, kRuleChar, nullptr);

        // Set before the switch because the directive and comment handlers continue from here, and
        // the number and string cases use it as the end of their match.
        m_Pos = p + bestLen;
        switch (bestRule)
        {
        case kRuleKeyword:
            value.i = bestKeyword->value;
            value.s.Release();
            if (bestKeyword->state != kNoState)
                m_State = ShaderScanState(bestKeyword->state);
            return bestKeyword->token;
        case kRuleMask:
            value.i = maskValue;
            value.s.Release();
            m_State = INITIAL;
            return kTokMASKBITS;
        case kRuleBracket:
            if (!SetText(value, m_Text + p + 1, bestLen - 2))
                return kTokEnd;
            return kTokBRACKET;
        case kRuleNumber:
        {
            // Locale-independent: sign, digits, fraction.
            size_t q = p;
            bool negative = m_Text[q] == '-';
            if (negative)
                ++q;
            double v = 0;
            while (q < m_Pos && IsDigit(m_Text[q]))
                v = v * 10 + (m_Text[q++] - '0');
            if (q < m_Pos && m_Text[q] == '.')
            {
                ++q;
                double scale = 0.1;
                while (q < m_Pos && IsDigit(m_Text[q]))
                {
                    // Each further digit weighs a tenth of the one before: for -12.5, v goes 1,
                    // 12, 12.5 and the sign is applied at the end.
                    v += (m_Text[q++] - '0') * scale;
                    scale *= 0.1;
                }
            }
            value.f = float(negative ? -v : v);
            value.s.Release();
            return kTokNUMBER;
        }
        case kRuleLine:
            if (!LineDirective())
                return kTokEnd;
            continue;
        case kRuleWarning:
        case kRuleError:
            if (!MessageDirective(bestRule == kRuleWarning))
                return kTokEnd;
            continue;
        case kRuleIdent:
            if (!SetText(value, m_Text + p, bestLen))
                return kTokEnd;
            return kTokIDENT;
        case kRuleString:
            if (!SetText(value, m_Text + p + 1, bestLen - 2))
                return kTokEnd;
            // Strings can span lines, so the breaks inside are counted here; the newline rule does
            // not see them. This runs after the copy, so an out-of-memory error names the line
            // where the string begins.
            for (size_t i = p + 1; i + 1 < m_Pos; ++i)
                if (m_Text[i] == '\n')
                    AdvanceLine();
            return kTokSTRING;
        case kRuleBlank:
        case kRuleLineComment:
            continue;
        case kRuleNewline:
            AdvanceLine();
            continue;
        case kRuleBlockComment:
            if (!BlockComment())
                return kTokEnd;
            continue;
        default:
            value.s.Release();
            return int(static_cast<unsigned char>(c));
        }
    }
}
} // namespace Quarnelle
