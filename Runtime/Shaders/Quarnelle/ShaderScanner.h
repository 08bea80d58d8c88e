// The lexical level of the shader text language. One scanner per parse (no process-wide state):
// a shader that asks for another shader while it is being built runs a parse of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class StackAllocator;

namespace Quarnelle
{
class ShaderErrors;

// Named tokens start above the character codes; a single character is its own code; 0 ends.
#define QUARNELLE_OWN_TOKENS(X)                                                                    \
    X(Properties) X(Range) X(BindChannels) X(Tags) X(LOD) X(Shader) X(SubShader) X(Category)        \
    X(Fallback) X(Dependency) X(CustomEditor) X(SeparateSpecular) X(Offset) X(Name) X(ZWrite)      \
    X(AlphaToMask) X(Cull) X(Material) X(Ambient) X(Diffuse) X(Specular) X(Emission) X(Shininess)  \
    X(Color) X(Lighting) X(GpuProgramID) X(Bind) X(On) X(Off) X(ZTest) X(AlphaTest) X(Fog)         \
    X(Stencil) X(ColorMask) X(ColorMaterial) X(Blend) X(BlendOp) X(Pass) X(GrabPass) X(UsePass)    \
    X(Program) X(SubProgram) X(SetTexture) X(Float) X(Vector) X(Matrix) X(MatrixHalf) X(Keywords)  \
    X(ConstBuffer) X(BindCB) X(SetBuffer) X(GpuProgramIndex) X(VectorInt) X(ScalarInt)             \
    X(VectorBool) X(ScalarBool) X(VectorHalf) X(ScalarHalf) X(VectorShort) X(ScalarShort)          \
    X(ConstantColor) X(Combine) X(One) X(Quad) X(Double) X(Lerp) X(Dot3) X(Dot3RGBA)               \
    X(LightmapMode) X(TexGen) X(Mode) X(Density) X(Ref) X(ReadMask) X(WriteMask) X(Comp)           \
    X(CompFront) X(CompBack) X(Fail) X(ZFail) X(PassFront) X(FailFront) X(ZFailFront) X(PassBack)  \
    X(FailBack) X(ZFailBack) X(StencilPass)

enum Token
{
    kTokEnd = 0,
    kTokFirstNamed = 258,
    kTokBRACKET = kTokFirstNamed,
    kTokNUMBER,
    kTokIDENT,
    kTokSTRING,
    kTokCULLMODE,
    kTokBLENDFACTOR,
    kTokBLENDOPV,
    kTokCMPFUNC,
    kTokSTENCILOP,
    kTokMASKBITS,
    kTokCHANNEL,
    kTokFOGMODE,
    kTokTEXDIM,
    kTokCMMODE,
    kTokCOMBSRC,
    kTokTEXGENMODE,
#define QUARNELLE_TOKEN_ENUM(n) kTok##n,
    QUARNELLE_OWN_TOKENS(QUARNELLE_TOKEN_ENUM)
#undef QUARNELLE_TOKEN_ENUM
    kTokCount
};

// A printable name of a token code, for messages and tests.
std::string TokenName(int token);

// The scanner's start states. INITIAL, TEXGEN, BIND, COMPARE and COLORMASK are inclusive (the
// general keywords stay active); TEXTURE, FOG, COLORMATERIAL and STENCIL are exclusive.
enum ShaderScanState
{
    INITIAL = 0,
    TEXTURE,
    FOG,
    COLORMATERIAL,
    STENCIL,
    TEXGEN,
    BIND,
    COMPARE,
    COLORMASK,
};

// Token text lives in a stack allocator made for one parse: one 32 KiB block, longer text goes
// to the Shader label. Strings are short-lived, so the block is reused token after token.
const size_t kTokenStringArenaSize = 32768;
extern const char* const kTokenStringArenaName;

// The text of a STRING, IDENT or BRACKET token: a zero-terminated copy in the parse's string
// arena, handed back to the arena when its holder is done with it. Move-only, so each string is
// freed once, in whatever order the grammar actions finish with them.
class TokenString
{
public:
    TokenString() = default;
    ~TokenString() { Release(); }
    TokenString(TokenString&& other) noexcept;
    TokenString& operator=(TokenString&& other) noexcept;
    TokenString(const TokenString&) = delete;
    TokenString& operator=(const TokenString&) = delete;

    // Frees the current text, then copies length bytes; false (and empty) when the arena
    // cannot supply them.
    bool Assign(StackAllocator& arena, const char* text, size_t length);
    void Release();

    const char* c_str() const { return m_Text != nullptr ? m_Text : ""; }
    size_t size() const { return m_Length; }
    bool empty() const { return m_Length == 0; }
    std::string_view view() const { return std::string_view(c_str(), m_Length); }
    std::string str() const { return std::string(c_str(), m_Length); }
    bool operator==(std::string_view other) const { return view() == other; }

private:
    StackAllocator* m_Arena = nullptr;
    char* m_Text = nullptr;
    size_t m_Length = 0;
};

struct TokenValue
{
    int i = 0;
    float f = 0;
    TokenString s;
};

class ShaderScanner
{
public:
    // Scans text[0..length); errors go to errors (may be null); token text comes from strings,
    // which must outlive every TokenValue the scanner fills.
    ShaderScanner(const char* text, size_t length, ShaderErrors* errors, StackAllocator& strings);

    // The next token and its value; 0 at the end of input or after a scanner error.
    int Next(TokenValue& value);
    int Line() const { return m_Line; }
    ShaderScanState State() const { return m_State; }

private:
    int Lex(TokenValue& value);
    bool AtEnd(size_t p) const { return p >= m_Length; }
    char At(size_t p) const { return p < m_Length ? m_Text[p] : '\0'; }
    int Fail(const char* message);
    bool SetText(TokenValue& value, const char* text, size_t length);
    void AdvanceLine();
    bool LineDirective();
    bool MessageDirective(bool warning);
    bool BlockComment();

    const char* m_Text;
    size_t m_Length;
    size_t m_Pos = 0;
    int m_Line = 1;
    ShaderScanState m_State = INITIAL;
    ShaderErrors* m_Errors;
    StackAllocator& m_Strings;
    bool m_Ended = false;
};
} // namespace Quarnelle
