/*
 * Turns shader text into a ParserShader tree by recursive descent with one token of lookahead.
 * ParseShaderText sets up the string arena and a Parser, whose scanner hands over tokens one by
 * one while each grammar method consumes its own construct. Render state gathers in a stack of
 * scope blocks and is copied into a pass when that pass closes, while program blocks wait in
 * per-stage lists until then. The first syntax error ends the parse with a null result; warnings
 * and recoverable errors are only added to the shared ShaderErrors.
 */
#include "Runtime/Shaders/Quarnelle/ShaderParser.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "Runtime/Core/Allocator/StackAllocator.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Quarnelle/ShaderErrors.h"
#include "Runtime/Shaders/Quarnelle/ShaderScanner.h"
#include "Runtime/Shaders/Quarnelle/TagRegistry.h"

namespace Quarnelle
{
namespace
{
// Categories nest by recursion here; a nesting deeper than any real shader is refused the way a
// full parser stack is, well before the thread's stack (smaller under the sanitizers) runs out.
const int kMaxCategoryDepth = 500;

// Converts the scanner's float numbers to int with saturation, because a C++ cast of a float
// outside the int range is undefined. Examples: 2.9 gives 2, -2.9 gives -2, 1e20 gives INT_MAX and
// NaN gives 0.
int TruncateToInt(float f)
{
    // The test is written as a negated range so that NaN, which fails both comparisons, enters the
    // branch too. float(INT_MAX) rounds up to 2147483648, which no longer fits an int, hence the
    // strict comparison.
    if (!(f > float(INT_MIN) && f < float(INT_MAX)))
        return std::isnan(f) ? 0 : (f < 0 ? INT_MIN : INT_MAX);
    return int(f);
}

// Changes only the letters a to z and leaves other bytes alone, so the result does not depend on
// the locale and multi-byte characters survive.
std::string UpperAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

// Must list the same tokens as the switch in Command. A token missing here ends the command loops
// early and surfaces as a syntax error in the caller; one listed only here reaches Command's
// default branch.
bool IsCommandStart(int t)
{
    switch (t)
    {
    case kTokLOD: case kTokName: case kTokTags: case kTokBindChannels: case kTokMaterial: case kTokFog:
    case kTokColor: case kTokLighting: case kTokAlphaToMask: case kTokZTest: case kTokZWrite:
    case kTokColorMaterial: case kTokColorMask: case kTokAlphaTest: case kTokCull: case kTokBlend:
    case kTokBlendOp: case kTokStencil: case kTokSeparateSpecular: case kTokOffset: case kTokGpuProgramID:
    case kTokProgram:
        return true;
    default:
        return false;
    }
}

// The state blocks of the open scopes. The bottom block holds the defaults; opening a
// Category, SubShader or Pass pushes a copy of the top, closing it pops, so state commands
// (which change the top) reach everything that follows in their scope.
class ParserStateStack
{
public:
    // The bottom block exists from the start and Pop never removes it, so Top always has an
    // element to return.
    ParserStateStack() { m_Blocks.emplace_back(); }
    ParserState& Top() { return m_Blocks.back(); }
    // Copying an element of the vector into itself is allowed for push_back, even when it
    // reallocates. References obtained earlier from Top do not survive that reallocation, so none
    // may be held across a Push.
    void Push() { m_Blocks.push_back(m_Blocks.back()); }
    void Pop()
    {
        if (m_Blocks.size() > 1)
            m_Blocks.pop_back();
    }

private:
    std::vector<ParserState> m_Blocks;
};

// The grammar methods share a convention: true means the construct was consumed and m_Tok is the
// token after it, false means an error has been recorded and the caller must return at once. Since
// a failed parse is thrown away whole, failing paths neither pop the state stack nor undo partial
// results.
class Parser
{
public:
    Parser(const char* text, size_t length, const ParseOptions& options, ShaderErrors& errors, StackAllocator& strings)
        : m_Scanner(text, length, &errors, strings), m_Options(options), m_Errors(errors)
    {
        m_Result = std::make_unique<ParserShader>();
        // Loads the first token, because the grammar methods expect the lookahead to be filled
        // before they are called.
        Advance();
    }

    // The name the text declares, kept when a later part of the text fails to parse.
    const std::string& ShaderParsedName() const { return m_ShaderParsedName; }

    // To be called once, since the tree is moved out of the parser. A failed parse gives null,
    // never a partial tree.
    std::unique_ptr<ParserShader> Run()
    {
        if (!ParseShader() || m_Failed)
            return nullptr;
        return std::move(m_Result);
    }

private:
    // ---- tokens
    void Advance() { m_Tok = m_Scanner.Next(m_Val); }
    // Records only the first failure, as later ones would be consequences of it, and sets the flag
    // that makes every later Expect fail. It returns false so that callers can return its result
    // directly.
    bool Fail(const char* what)
    {
        if (!m_Failed)
            m_Errors.AddShaderError(std::string("Parse error: ") + what, m_Scanner.Line(), false);
        m_Failed = true;
        return false;
    }
    bool SyntaxError() { return Fail("syntax error"); }
    // Takes a required token. The value has to be moved out before Advance, which overwrites m_Val
    // with the next token's value.
    bool Expect(int tok, TokenValue* out = nullptr)
    {
        if (m_Failed || m_Tok != tok)
            return SyntaxError();
        if (out != nullptr)
            *out = std::move(m_Val);
        Advance();
        return true;
    }
    // Takes an optional token and drops its value; on a mismatch nothing is consumed, so
    // alternatives can be tried one after another.
    bool Accept(int tok)
    {
        if (m_Tok != tok)
            return false;
        Advance();
        return true;
    }
    void Warn(const std::string& msg) { m_Errors.AddShaderError(msg, m_Scanner.Line(), true); }
    // Unlike Fail, this leaves m_Failed alone: parsing goes on and a tree can still be returned,
    // while HasErrors on the list reports true. The line is the one the scanner has reached, which
    // may lie past the construct because of the lookahead.
    void Error(const std::string& msg) { m_Errors.AddShaderError(msg, m_Scanner.Line(), false); }
    ParserState& Top() { return m_Stack.Top(); }

    // ---- values
    bool Value(StateValue& out)
    {
        if (m_Tok == kTokNUMBER)
            out = StateValue::Lit(m_Val.f);
        else if (m_Tok == kTokBRACKET)
            out = StateValue{0, ShaderPropertyID(m_Val.s.c_str()).index};
        else
            return SyntaxError();
        Advance();
        return true;
    }
    // BRACKET or one of the enumerated tokens given.
    bool EnumValue(StateValue& out, int tok, int alsoTok = -1, float alsoValue = 0)
    {
        if (m_Tok == kTokBRACKET)
            out = StateValue{0, ShaderPropertyID(m_Val.s.c_str()).index};
        else if (m_Tok == tok)
            out = StateValue::Lit(float(m_Val.i));
        else if (alsoTok != -1 && m_Tok == alsoTok)
            out = StateValue::Lit(alsoValue);
        else
            return SyntaxError();
        Advance();
        return true;
    }
    bool OnOffValue(StateValue& out)
    {
        if (m_Tok == kTokOn)
            out = StateValue::Lit(1);
        else if (m_Tok == kTokOff)
            out = StateValue::Lit(0);
        else if (m_Tok == kTokBRACKET)
            out = StateValue{0, ShaderPropertyID(m_Val.s.c_str()).index};
        else
            return SyntaxError();
        Advance();
        return true;
    }
    // The form for plain bool state: unlike OnOffValue it refuses a bracketed property, since a
    // bool has no room for a property index.
    bool OnOff(bool& out)
    {
        if (m_Tok != kTokOn && m_Tok != kTokOff)
            return SyntaxError();
        out = m_Tok == kTokOn;
        Advance();
        return true;
    }
    // A bracketed name sets only prop and leaves out as it was. A literal sets the four components
    // and resets prop to -1, so a property from an enclosing scope does not outlive a literal
    // given further in. Each component may itself be a bracketed property.
    bool ColorValue(StateValue out[4], int32_t& prop)
    {
        if (m_Tok == kTokBRACKET)
        {
            prop = ShaderPropertyID(m_Val.s.c_str()).index;
            Advance();
            return true;
        }
        StateValue v[4];
        // Alpha is optional and defaults to 1: (0.5, 0, 0) becomes 0.5, 0, 0, 1.
        v[3] = StateValue::Lit(1);
        if (!Expect('(') || !Value(v[0]) || !Expect(',') || !Value(v[1]) || !Expect(',') || !Value(v[2]))
            return false;
        if (Accept(',') && !Value(v[3]))
            return false;
        if (!Expect(')'))
            return false;
        // The components are copied only once the closing parenthesis has been seen, so a
        // malformed colour leaves the state untouched.
        for (int i = 0; i < 4; ++i)
            out[i] = v[i];
        prop = -1;
        return true;
    }
    // Numbers only, because this reads the default values of properties, where a reference to
    // another property is not accepted. As in ColorValue, a missing fourth number becomes 1.
    bool ColorLiteral(float out[4])
    {
        TokenValue n[4];
        if (!Expect('(') || !Expect(kTokNUMBER, &n[0]) || !Expect(',') || !Expect(kTokNUMBER, &n[1]) ||
            !Expect(',') || !Expect(kTokNUMBER, &n[2]))
            return false;
        n[3].f = 1;
        if (Accept(',') && !Expect(kTokNUMBER, &n[3]))
            return false;
        if (!Expect(')'))
            return false;
        for (int i = 0; i < 4; ++i)
            out[i] = n[i].f;
        return true;
    }
    // Reads pairs up to the first token that cannot start one and leaves the closing brace to the
    // caller. When a key occurs twice in one list, the later value wins.
    bool TagList(TagMap& out)
    {
        out.clear();
        while (m_Tok == kTokIDENT || m_Tok == kTokSTRING)
        {
            // Key and value must be of the same kind: two identifiers or two strings. A string key
            // with an identifier as its value is a syntax error.
            const int kind = m_Tok;
            TokenValue key, value;
            if (!Expect(kind, &key) || !Expect('=') || !Expect(kind, &value))
                return false;
            out[TagRegistry::GetID(key.s.str())] = TagRegistry::GetID(value.s.str());
        }
        return !m_Failed;
    }

    // ---- shader
    bool ParseShader()
    {
        TokenValue name;
        if (!Expect(kTokShader) || !Expect(kTokSTRING, &name))
            return false;
        // The name is stored before the body is parsed, so that ParseShaderText can report it even
        // when the body fails.
        m_Result->name = name.s.str();
        m_ShaderParsedName = name.s.str();
        // Gives the token text back now; the local would otherwise hold its arena string until the
        // whole body has been parsed.
        name.s.Release();
        if (!Expect('{') || !PropertiesBlock() || !ShaderItems(0) || !Expect('}'))
            return false;
        // Text after the closing brace of the shader is a syntax error.
        return Expect(kTokEnd);
    }

    // The block is optional, but it can only stand directly after the shader's opening brace,
    // because ShaderItems does not know the keyword.
    bool PropertiesBlock()
    {
        if (!Accept(kTokProperties))
            return true;
        if (!Expect('{'))
            return false;
        while (m_Tok == kTokBRACKET || m_Tok == kTokIDENT)
            if (!Property())
                return false;
        return Expect('}');
    }

    // Parses one declaration of the form [Attribute] name ("description", type) = default. The
    // attributes come first, in any number, and are passed on in text order.
    bool Property()
    {
        std::vector<std::string> attributes;
        while (m_Tok == kTokBRACKET)
        {
            attributes.push_back(m_Val.s.str());
            Advance();
        }
        TokenValue name, desc;
        if (!Expect(kTokIDENT, &name) || !Expect('(') || !Expect(kTokSTRING, &desc) || !Expect(','))
            return false;
        auto& list = m_Result->properties;
        switch (m_Tok)
        {
        case kTokColor:
        case kTokVector:
        {
            // Noted before Advance replaces m_Tok, since both types share the code below and
            // differ only in the function that adds the property.
            const bool colour = m_Tok == kTokColor;
            Advance();
            float values[4] = {0, 0, 0, 0};
            if (!Expect(')') || !Expect('=') || !ColorLiteral(values))
                return false;
            (colour ? AddColorProperty : AddVectorProperty)(list, name.s.str(), desc.s.str(), attributes, values);
            return true;
        }
        case kTokFloat:
        {
            Advance();
            if (!Expect(')') || !Expect('='))
                return false;
            // A Float whose default is written in parentheses is stored as a vector property: =
            // (1, 2, 3) adds a vector 1, 2, 3, 1.
            if (m_Tok == '(')
            {
                float values[4] = {0, 0, 0, 0};
                if (!ColorLiteral(values))
                    return false;
                AddVectorProperty(list, name.s.str(), desc.s.str(), attributes, values);
                return true;
            }
            TokenValue v;
            if (!Expect(kTokNUMBER, &v))
                return false;
            AddFloatProperty(list, name.s.str(), desc.s.str(), attributes, v.f);
            return true;
        }
        case kTokRange:
        {
            Advance();
            TokenValue lo, hi, def;
            // The first closing parenthesis ends the range and the second one the type list, as in
            // name ("text", Range(0, 1)) = 0.5. The default comes last in the text but is passed
            // before the limits.
            if (!Expect('(') || !Expect(kTokNUMBER, &lo) || !Expect(',') || !Expect(kTokNUMBER, &hi) ||
                !Expect(')') || !Expect(')') || !Expect('=') || !Expect(kTokNUMBER, &def))
                return false;
            AddRangeProperty(list, name.s.str(), desc.s.str(), attributes, def.f, lo.f, hi.f);
            return true;
        }
        case kTokTEXDIM:
        {
            // The dimension belongs to the current token, so it is read before Advance.
            const int dim = m_Val.i;
            Advance();
            TokenValue tex;
            if (!Expect(')') || !Expect('=') || !Expect(kTokSTRING, &tex))
                return false;
            // Old options in braces after the default texture are parsed so that such shaders
            // still load, but nothing from them is stored. TexGen and matrix entries also add a
            // warning.
            if (Accept('{'))
            {
                for (;;)
                {
                    if (Accept(kTokTEXDIM) || Accept(kTokLightmapMode))
                        continue;
                    if (Accept(kTokTexGen))
                    {
                        if (!Expect(kTokTEXGENMODE))
                            return false;
                        Warn("Fixed function TexGen used; it doesn't do anything now");
                        continue;
                    }
                    if (Accept(kTokMatrix))
                    {
                        TokenValue m;
                        if (!Expect(kTokBRACKET, &m))
                            return false;
                        Warn(FormatLogString("Fixed function texture matrix '%s' used; they don't do anything now", m.s.c_str()));
                        continue;
                    }
                    break;
                }
                if (!Expect('}'))
                    return false;
            }
            AddTextureProperty(list, name.s.str(), desc.s.str(), attributes, tex.s.str(), dim);
            return true;
        }
        default:
            return SyntaxError();
        }
    }

    // Parses a run of items at shader or Category level. A token that starts no item ends the run
    // with true, and the caller's Expect of the closing brace decides whether that was legal.
    bool ShaderItems(int depth)
    {
        for (;;)
        {
            if (m_Failed)
                return false;
            switch (m_Tok)
            {
            case kTokCategory:
                // The outermost Category is opened at depth 0, so 500 nested levels pass and the
                // 501st is refused.
                if (depth + 1 > kMaxCategoryDepth)
                    return Fail("memory exhausted");
                Advance();
                if (!Expect('{'))
                    return false;
                // The push comes before the commands, so that they change the copy and not the
                // enclosing scope. Commands are accepted only at the start of a Category; one
                // after its first item ends ShaderItems and fails on the closing brace.
                m_Stack.Push();
                if (!StateCommands() || !ShaderItems(depth + 1) || !Expect('}'))
                    return false;
                m_Stack.Pop();
                break;
            case kTokSubShader:
            {
                Advance();
                if (!Expect('{'))
                    return false;
                m_Stack.Push();
                auto sub = std::make_unique<ParserSubShader>();
                if (!PassList(*sub) || !Expect('}'))
                    return false;
                // Tags and LOD are read after the passes, so commands between passes count too,
                // and before the pop, which discards them. Both include what enclosing Categories
                // have set.
                sub->tags = Top().tags;
                sub->lod = Top().lod;
                m_Stack.Pop();
                m_Result->subShaders.push_back(std::move(sub));
                break;
            }
            case kTokFallback:
            {
                Advance();
                TokenValue name;
                // Either the word Off or a shader name is required. A number after the name is
                // accepted and ignored.
                if (Accept(kTokOff))
                    m_Result->fallbackOff = true;
                else if (Expect(kTokSTRING, &name))
                {
                    m_Result->fallbackName = name.s.str();
                    if (Accept(',') && !Expect(kTokNUMBER))
                        return false;
                }
                else
                    return false;
                break;
            }
            case kTokDependency:
            {
                Advance();
                TokenValue a, b;
                if (!Expect(kTokSTRING, &a) || !Expect('=') || !Expect(kTokSTRING, &b))
                    return false;
                m_Result->dependencies.emplace_back(a.s.str(), b.s.str());
                break;
            }
            case kTokCustomEditor:
            {
                Advance();
                TokenValue e;
                if (!Expect(kTokSTRING, &e))
                    return false;
                m_Result->customEditor = e.s.str();
                break;
            }
            default:
                return true;
            }
        }
    }

    // Parses state commands and passes in turn. The commands change the SubShader's own block, so
    // they affect the passes after them and not those already parsed.
    bool PassList(ParserSubShader& sub)
    {
        bool first = true;
        for (;;)
        {
            // Counts the commands since the last pass, to recognise commands that no pass follows.
            int commands = 0;
            while (IsCommandStart(m_Tok))
            {
                if (!Command())
                    return false;
                ++commands;
            }
            if (m_Tok == kTokPass || m_Tok == kTokGrabPass || m_Tok == kTokUsePass)
            {
                std::unique_ptr<ParserBasePass> pass;
                if (!Pass(pass))
                    return false;
                sub.passes.push_back(std::move(pass));
                first = false;
                continue;
            }
            // A SubShader needs at least one pass and must not end with commands: Cull Off before
            // a Pass is fine, while Cull Off between the last Pass and the closing brace is a
            // syntax error.
            if (first || commands > 0)
                return SyntaxError();
            return true;
        }
    }

    // Creates the object for one of the three pass forms and sets out only when the pass is
    // complete. UsePass and GrabPass carry no render state, so only the plain form touches the
    // state stack.
    bool Pass(std::unique_ptr<ParserBasePass>& out)
    {
        if (Accept(kTokUsePass))
        {
            TokenValue ref;
            if (!Expect(kTokSTRING, &ref))
                return false;
            auto p = std::make_unique<ParserUsePass>();
            p->reference = ref.s.str();
            out = std::move(p);
            return true;
        }
        if (Accept(kTokGrabPass))
        {
            if (!Expect('{'))
                return false;
            auto g = std::make_unique<ParserGrabPass>();
            // Tags, name and texture name may come in any order and repeat. Later values replace
            // earlier ones, also for tags, where ordinary state commands keep the first value.
            for (;;)
            {
                if (Accept(kTokTags))
                {
                    TagMap tags;
                    if (!Expect('{') || !TagList(tags) || !Expect('}'))
                        return false;
                    for (const auto& kv : tags)
                        g->tags[kv.first] = kv.second;
                }
                else if (Accept(kTokName))
                {
                    TokenValue n;
                    if (!Expect(kTokSTRING, &n))
                        return false;
                    g->name = UpperAscii(n.s.str());
                }
                else if (m_Tok == kTokSTRING)
                {
                    g->textureName = m_Val.s.str();
                    Advance();
                }
                else
                    break;
            }
            if (!Expect('}'))
                return false;
            out = std::move(g);
            return true;
        }
        if (!Expect(kTokPass) || !Expect('{'))
            return false;
        // The pass starts from a copy of the surrounding state, so its commands override inherited
        // values without reaching the next pass.
        m_Stack.Push();
        // ProgramBlock fills these members, also for a Program block outside a pass. Clearing them
        // here means a pass owns only the programs written inside it.
        for (auto& list : m_Programs)
            list.clear();
        std::memset(m_HasProgram, 0, sizeof(m_HasProgram));
        auto pass = std::make_unique<ParserPass>();
        if (!StateCommands())
            return false;
        // Texture stages follow the state commands. A state command after the first SetTexture is
        // a syntax error, because the loop ends there and the closing brace is expected.
        while (Accept(kTokSetTexture))
            if (!TextureStage(*pass))
                return false;
        if (!Expect('}'))
            return false;
        // Copied at the closing brace, when every command of the pass has been applied, and before
        // the pop below discards the block.
        pass->state = Top();
        for (int s = 0; s < kShaderStageTypeCount; ++s)
        {
            // Ownership of the subprograms passes to the finished pass. The clear that follows
            // gives the moved-from list a defined empty state for the next pass.
            pass->programs[s] = std::move(m_Programs[s]);
            pass->hasProgram[s] = m_HasProgram[s];
            m_Programs[s].clear();
            m_HasProgram[s] = false;
        }
        m_Stack.Pop();
        out = std::move(pass);
        return true;
    }

    // Keeps the texture name, the constant colour and the lightmap matrix flag. The combiners are
    // checked for syntax but not stored.
    bool TextureStage(ParserPass& pass)
    {
        TokenValue tex;
        if (!Expect(kTokBRACKET, &tex))
            return false;
        ParserTextureStage stage;
        stage.texture = tex.s.str();
        if (Accept('{'))
        {
            for (;;)
            {
                if (Accept(kTokConstantColor))
                {
                    // The property index is dropped, so a constant colour given as a bracketed
                    // name leaves the stage's colour at its initial value.
                    int32_t prop;
                    if (!ColorValue(stage.constantColor, prop))
                        return false;
                }
                else if (Accept(kTokCombine))
                {
                    // A second combiner may follow after a comma; it has the same grammar as the
                    // first.
                    if (!Combiner() || (Accept(',') && !Combiner()))
                        return false;
                }
                else if (Accept(kTokMatrix))
                {
                    TokenValue m;
                    if (!Expect(kTokBRACKET, &m))
                        return false;
                    // This one matrix name is still honoured. Others are accepted with a warning,
                    // so that the shader keeps loading.
                    if (m.s == "zavel_LightmapMatrix")
                        stage.lightmapMatrix = true;
                    else
                        Warn(FormatLogString("Fixed function texture matrix '%s' used; they don't do anything now", m.s.c_str()));
                }
                else
                    break;
            }
            if (!Expect('}'))
                return false;
        }
        pass.stages.push_back(stage);
        return !m_Failed;
    }

    // One combiner operand, optionally inverted by writing one - in front of it.
    bool Source()
    {
        if (Accept(kTokOne))
            return Expect('-') && Expect(kTokCOMBSRC);
        return Expect(kTokCOMBSRC);
    }
    // The scale factor is optional and at most one is taken, hence no result to check.
    void Scale()
    {
        if (!Accept(kTokDouble))
            Accept(kTokQuad);
    }
    // Checks the syntax of one combiner. After the first operand come three cases: a product with
    // an optional third operand (a * b, a * b + c), a two-operand form (a + b, a lerp (c) b), or
    // nothing at all. Removed forms add a warning but do not fail the parse.
    bool Combiner()
    {
        if (!Source())
            return false;
        if (Accept('*'))
        {
            if (!Source())
                return false;
            if (Accept('+'))
            {
                // The sign after the plus is a token of its own, so a * b +- c arrives here as
                // plus, then minus, then the operand.
                if (Accept('-'))
                {
                    if (!Source())
                        return false;
                    Warn("Support for SetTexture combiner *+- has been removed");
                }
                else if (!Source())
                    return false;
            }
            else if (Accept('-'))
            {
                if (!Source())
                    return false;
                Warn("Support for SetTexture combiner *- has been removed");
            }
            Scale();
            return !m_Failed;
        }
        // Stays true for each operator branch, which then needs a second operand. It becomes false
        // when no operator follows, as a lone operand is a complete combiner.
        bool hasOperator = true;
        if (Accept('+'))
        {
            if (Accept('-'))
                Warn("Support for SetTexture combiner +- has been removed");
        }
        else if (Accept('-')) {}
        else if (Accept(kTokDot3))
            Warn("Support for SetTexture combiner dot3 has been removed");
        else if (Accept(kTokDot3RGBA))
            Warn("Support for SetTexture combiner dot3rgba has been removed");
        else if (Accept(kTokLerp))
        {
            // The interpolation source stands in parentheses between the operands; the second
            // operand itself is read below, like that of the other operators.
            if (!Expect('(') || !Expect(kTokCOMBSRC) || !Expect(')'))
                return false;
        }
        else
            hasOperator = false;
        if (hasOperator && !Source())
            return false;
        Scale();
        return !m_Failed;
    }

    bool StateCommands()
    {
        while (IsCommandStart(m_Tok))
            if (!Command())
                return false;
        return !m_Failed;
    }

    // Parses one state command and writes it into the top block of the state stack. It must be
    // called with a token that IsCommandStart accepts.
    bool Command()
    {
        // This reference points into the stack's vector and holds only because no command opens a
        // scope. A command that pushed a block would leave it dangling.
        ParserState& s = Top();
        // Saved because Advance replaces m_Tok, while the switch and the shared LOD branch still
        // need to know the keyword.
        const int tok = m_Tok;
        Advance();
        switch (tok)
        {
        case kTokLOD:
        case kTokGpuProgramID:
        {
            TokenValue n;
            if (!Expect(kTokNUMBER, &n))
                return false;
            (tok == kTokLOD ? s.lod : s.programID) = TruncateToInt(n.f);
            return true;
        }
        case kTokName:
        {
            TokenValue n;
            if (!Expect(kTokSTRING, &n))
                return false;
            s.name = UpperAscii(n.s.str());
            return true;
        }
        case kTokTags:
        {
            // The list is read completely before it is merged, so a malformed one adds nothing.
            // Within one list the last duplicate wins; against tags already in the block the
            // existing value wins.
            TagMap tags;
            if (!Expect('{') || !TagList(tags) || !Expect('}'))
                return false;
            for (const auto& kv : tags)
                s.tags.emplace(kv.first, kv.second); // an enclosing scope's value stays
            return true;
        }
        case kTokBindChannels:
        {
            if (!Expect('{'))
                return false;
            // The bindings are collected on their own and merged into the inherited ones as a
            // group, after the check that there is at least one; an empty block is a syntax error.
            ChannelAssigns bound;
            int count = 0;
            while (Accept(kTokBind))
            {
                TokenValue src, dst;
                if (!Expect(kTokSTRING, &src) || !Expect(',') || !Expect(kTokCHANNEL, &dst))
                    return false;
                BindChannel(bound, SourceChannelFromName(src.s.str()), dst.i, true, &m_Errors);
                ++count;
            }
            if (count == 0)
                return SyntaxError();
            MergeChannelAssigns(s.channels, bound);
            return Expect('}');
        }
        case kTokMaterial:
        {
            if (!Expect('{'))
                return false;
            for (;;)
            {
                // The numbers 0 to 3 index both matColors and matColorProps, so a colour and its
                // property stay paired. The entries may come in any order, and an empty block is
                // accepted.
                int which = m_Tok == kTokDiffuse ? 0 : m_Tok == kTokAmbient ? 1 : m_Tok == kTokSpecular ? 2 : m_Tok == kTokEmission ? 3 : -1;
                if (which >= 0)
                {
                    Advance();
                    if (!ColorValue(s.matColors[which], s.matColorProps[which]))
                        return false;
                }
                else if (Accept(kTokShininess))
                {
                    if (!Value(s.shininess))
                        return false;
                }
                else
                    break;
            }
            return Expect('}');
        }
        case kTokFog:
        {
            if (!Expect('{'))
                return false;
            // Entries may come in any order and may be left out; a value not mentioned keeps what
            // the scope inherited. Range takes two values without parentheses, as in Range 10, 50.
            for (;;)
            {
                if (Accept(kTokColor))
                {
                    if (!ColorValue(s.fogColor, s.fogColorProp))
                        return false;
                }
                else if (Accept(kTokMode))
                {
                    TokenValue m;
                    if (!Expect(kTokFOGMODE, &m))
                        return false;
                    s.fogMode = m.i;
                }
                else if (Accept(kTokDensity))
                {
                    if (!Value(s.fogDensity))
                        return false;
                }
                else if (Accept(kTokRange))
                {
                    if (!Value(s.fogStart) || !Expect(',') || !Value(s.fogEnd))
                        return false;
                }
                else
                    break;
            }
            return Expect('}');
        }
        case kTokColor:
            return ColorValue(s.color, s.colorProp);
        case kTokLighting:
            return OnOff(s.lighting);
        case kTokSeparateSpecular:
            return OnOff(s.separateSpecular);
        case kTokAlphaToMask:
            return OnOffValue(s.alphaToMask);
        case kTokZWrite:
            return OnOffValue(s.zWrite);
        case kTokZTest:
            // On and Off are handled first because EnumValue is called here without an alternative
            // keyword and would reject them. They are stored as 4 and 0.
            if (Accept(kTokOn))
            {
                s.zTest = StateValue::Lit(4);
                return true;
            }
            if (Accept(kTokOff))
            {
                s.zTest = StateValue::Lit(0);
                return true;
            }
            return EnumValue(s.zTest, kTokCMPFUNC);
        case kTokColorMaterial:
        {
            TokenValue m;
            if (!Expect(kTokCMMODE, &m))
                return false;
            s.colorMaterial = m.i;
            return true;
        }
        case kTokColorMask:
            return EnumValue(s.colorMask, kTokMASKBITS, kTokOff, 0);
        case kTokAlphaTest:
        {
            // Off takes no reference value and leaves the inherited one in place, whereas On and a
            // named comparison must be followed by one.
            if (Accept(kTokOff))
            {
                s.alphaTestFunc = 0;
                return true;
            }
            if (Accept(kTokOn))
            {
                s.alphaTestFunc = 4;
                return Value(s.alphaTestRef);
            }
            StateValue f;
            if (!EnumValue(f, kTokCMPFUNC))
                return false;
            s.alphaTestFunc = TruncateToInt(f.val);
            return Value(s.alphaTestRef);
        }
        case kTokCull:
            return EnumValue(s.cull, kTokCULLMODE, kTokOff, 0);
        case kTokBlend:
        {
            if (Accept(kTokOff))
            {
                // Off has no flag of its own here: it is stored as source factor 1 and destination
                // factor 0, for colour and alpha alike.
                s.srcBlend = s.srcBlendAlpha = StateValue::Lit(1);
                s.dstBlend = s.dstBlendAlpha = StateValue::Lit(0);
                return true;
            }
            StateValue a, b;
            if (!EnumValue(a, kTokBLENDFACTOR) || !EnumValue(b, kTokBLENDFACTOR))
                return false;
            // The alpha factors default to the colour factors, so two factors fill all four fields
            // and a second pair after a comma replaces the alpha half. The locals keep the state
            // unchanged until the whole command has parsed.
            StateValue c = a, d = b;
            if (Accept(',') && (!EnumValue(c, kTokBLENDFACTOR) || !EnumValue(d, kTokBLENDFACTOR)))
                return false;
            s.srcBlend = a;
            s.dstBlend = b;
            s.srcBlendAlpha = c;
            s.dstBlendAlpha = d;
            return true;
        }
        case kTokBlendOp:
        {
            StateValue a;
            if (!EnumValue(a, kTokBLENDOPV))
                return false;
            // As with Blend, the alpha operation follows the colour operation unless one is given
            // after a comma.
            StateValue b = a;
            if (Accept(',') && !EnumValue(b, kTokBLENDOPV))
                return false;
            s.blendOp = a;
            s.blendOpAlpha = b;
            return true;
        }
        case kTokStencil:
            return StencilBlock(s);
        case kTokOffset:
            return Value(s.offsetFactor) && Expect(',') && Value(s.offsetUnits);
        case kTokProgram:
            return ProgramBlock();
        default:
            return SyntaxError();
        }
    }

    // Each keyword selects a target field and the kind of value it takes. The first index of
    // stencilOp is 0 for the plain keywords, 1 for Front and 2 for Back; the second is 0 pass, 1
    // fail, 2 zfail and 3 compare. A plain keyword writes row 0 only and does not copy into the
    // other rows.
    bool StencilBlock(ParserState& s)
    {
        if (!Expect('{'))
            return false;
        for (;;)
        {
            StateValue* target = nullptr;
            int kind = 0; // 0 value, 1 compare, 2 operation
            switch (m_Tok)
            {
            case kTokRef: target = &s.stencilRef; break;
            case kTokReadMask: target = &s.stencilReadMask; break;
            case kTokWriteMask: target = &s.stencilWriteMask; break;
            case kTokComp: target = &s.stencilOp[0][3]; kind = 1; break;
            case kTokCompFront: target = &s.stencilOp[1][3]; kind = 1; break;
            case kTokCompBack: target = &s.stencilOp[2][3]; kind = 1; break;
            case kTokStencilPass: target = &s.stencilOp[0][0]; kind = 2; break;
            case kTokFail: target = &s.stencilOp[0][1]; kind = 2; break;
            case kTokZFail: target = &s.stencilOp[0][2]; kind = 2; break;
            case kTokPassFront: target = &s.stencilOp[1][0]; kind = 2; break;
            case kTokFailFront: target = &s.stencilOp[1][1]; kind = 2; break;
            case kTokZFailFront: target = &s.stencilOp[1][2]; kind = 2; break;
            case kTokPassBack: target = &s.stencilOp[2][0]; kind = 2; break;
            case kTokFailBack: target = &s.stencilOp[2][1]; kind = 2; break;
            case kTokZFailBack: target = &s.stencilOp[2][2]; kind = 2; break;
            default: break;
            }
            // A token that is no stencil keyword ends the loop, and the closing brace is then
            // required.
            if (target == nullptr)
                break;
            Advance();
            bool ok = kind == 0 ? Value(*target) : EnumValue(*target, kind == 1 ? kTokCMPFUNC : kTokSTENCILOP);
            if (!ok)
                return false;
        }
        return Expect('}');
    }

    // Parses all subprograms of one stage and hands them to the pass being read through m_Programs
    // and m_HasProgram.
    bool ProgramBlock()
    {
        TokenValue stageName;
        if (!Expect(kTokSTRING, &stageName) || !Expect('{'))
            return false;
        // The index in this table is the stage number and 0 means no match, so the search starts
        // at 1 and never compares with the null entry. The table needs an entry for every stage
        // below kShaderStageTypeCount.
        static const char* const kStages[] = {nullptr, "vp", "fp", "gp", "hp", "dp"};
        int stage = 0;
        for (int i = 1; i < kShaderStageTypeCount; ++i)
            if (stageName.s == kStages[i])
                stage = i;
        std::vector<std::unique_ptr<ParserSubProgram>> list;
        while (Accept(kTokSubProgram))
        {
            bool build = true;
            if (m_Tok == kTokSTRING)
            {
                // The optional string names the platform of the subprogram. Without it the
                // subprogram is built for whatever renderer the options select.
                build = !IsSubProgramForOtherPlatform(m_Options.rendererKind, m_Options.platformNames, m_Val.s.str());
                Advance();
            }
            auto sp = std::make_unique<ParserSubProgram>();
            // A subprogram for another platform is still parsed, with a null target: its tokens
            // must be consumed to reach the next one, and its syntax errors still fail the parse.
            if (!Expect('{') || !SubProgramBody(build ? sp.get() : nullptr) || !Expect('}'))
                return false;
            if (build)
                list.push_back(std::move(sp));
        }
        if (!Expect('}'))
            return false;
        // The block has been consumed by now, so an unknown stage name is recorded as an error and
        // parsing continues behind it, without the collected subprograms.
        if (stage == 0)
        {
            Error("Shader program had errors");
            return true;
        }
        // A second block for the same stage is an error that does not stop the parse; its list
        // replaces the earlier one.
        if (m_HasProgram[stage])
            Error(FormatLogString("Shader program of type '%s' already exists", stageName.s.c_str()));
        m_Programs[stage] = std::move(list);
        m_HasProgram[stage] = true;
        return true;
    }

    // Reads the statements of a subprogram in any order until a token that starts none, which is
    // left for the caller. With a null sp the same tokens are consumed but nothing is stored, so
    // every new statement must test sp before writing.
    bool SubProgramBody(ParserSubProgram* sp)
    {
        for (;;)
        {
            if (m_Failed)
                return false;
            // Declared inside the loop, so that no value of one statement carries over to the
            // next.
            TokenValue a, b, c;
            switch (m_Tok)
            {
            case kTokSTRING:
                if (sp)
                    sp->code.assign(m_Val.s.c_str(), m_Val.s.c_str() + m_Val.s.size());
                Advance();
                break;
            case kTokGpuProgramIndex:
                Advance();
                if (!Expect(kTokNUMBER, &a))
                    return false;
                if (sp)
                    sp->binaryIndex = TruncateToInt(a.f);
                break;
            case kTokBind:
                Advance();
                if (!Expect(kTokSTRING, &a) || !Expect(kTokCHANNEL, &b))
                    return false;
                if (sp)
                    BindChannel(sp->channels, SourceChannelFromName(a.s.str()), b.i, false, nullptr);
                break;
            case kTokFloat:
            case kTokScalarInt:
            case kTokScalarBool:
            case kTokScalarHalf:
            case kTokScalarShort:
            {
                // Taken before Advance, as the type is known only from the keyword token.
                const int type = DataTypeOf(m_Tok);
                Advance();
                if (!Expect(kTokNUMBER, &a) || !Expect(kTokBRACKET, &b))
                    return false;
                if (sp)
                    sp->AddVectorParameter(type, TruncateToInt(a.f), 1, b.s.str());
                break;
            }
            case kTokVector:
            case kTokVectorInt:
            case kTokVectorBool:
            case kTokVectorHalf:
            case kTokVectorShort:
            {
                const bool plain = m_Tok == kTokVector;
                const int type = DataTypeOf(m_Tok);
                Advance();
                if (!Expect(kTokNUMBER, &a) || !Expect(kTokBRACKET, &b))
                    return false;
                int count = 4;
                // Only the plain Vector keyword may omit the component count, which is then 4; the
                // typed ones must give it. Vector 16 [x] yields 4 components and VectorInt 16 [x]
                // 3 yields 3. The lookahead is unambiguous because no statement starts with a
                // number.
                if (m_Tok == kTokNUMBER || !plain)
                {
                    if (!Expect(kTokNUMBER, &c))
                        return false;
                    count = TruncateToInt(c.f);
                }
                if (sp)
                    sp->AddVectorParameter(type, TruncateToInt(a.f), count, b.s.str());
                break;
            }
            case kTokMatrix:
            case kTokMatrixHalf:
            {
                // These are the same type numbers as in DataTypeOf: 0 for float and 3 for half.
                const int type = m_Tok == kTokMatrix ? 0 : 3;
                Advance();
                if (!Expect(kTokNUMBER, &a) || !Expect(kTokBRACKET, &b))
                    return false;
                // The row count is optional and defaults to 4.
                int rows = 4;
                if (m_Tok == kTokNUMBER)
                {
                    rows = TruncateToInt(m_Val.f);
                    Advance();
                }
                if (sp)
                    sp->AddMatrixParameter(type, TruncateToInt(a.f), b.s.str(), rows);
                break;
            }
            case kTokSetTexture:
            {
                Advance();
                // Without a leading number the texture takes the next free position as both its
                // index and its sampler: the third texture of the subprogram gets 2 and 2.
                if (m_Tok == kTokBRACKET)
                {
                    if (!Expect(kTokBRACKET, &b) || !Expect(kTokTEXDIM, &c))
                        return false;
                    if (sp)
                    {
                        // Read before the call below, which extends the list this count comes
                        // from.
                        int n = int(sp->textures.size());
                        sp->AddTextureParameter(n, b.s.str(), c.i, n);
                    }
                    break;
                }
                if (!Expect(kTokNUMBER, &a) || !Expect(kTokBRACKET, &b) || !Expect(kTokTEXDIM, &c))
                    return false;
                // The sampler equals the texture index unless a further number follows the
                // dimension. SetTexture 3 [x] with a dimension uses sampler 3, and a trailing 1
                // changes only the sampler.
                int sampler = TruncateToInt(a.f);
                if (m_Tok == kTokNUMBER)
                {
                    sampler = TruncateToInt(m_Val.f);
                    Advance();
                }
                if (sp)
                    sp->AddTextureParameter(TruncateToInt(a.f), b.s.str(), c.i, sampler);
                break;
            }
            case kTokKeywords:
            {
                Advance();
                if (!Expect('{'))
                    return false;
                // The names are collected first and set in one call after the closing brace. An
                // empty list is passed on as well.
                std::vector<std::string> names;
                while (m_Tok == kTokSTRING)
                {
                    names.push_back(m_Val.s.str());
                    Advance();
                }
                if (!Expect('}'))
                    return false;
                if (sp)
                    sp->SetProgramKeywords(names);
                break;
            }
            case kTokConstBuffer:
            case kTokBindCB:
            {
                // Both statements have the same syntax, a string and a number, so the keyword is
                // remembered and decides at the end whether a buffer is declared or bound.
                const bool open = m_Tok == kTokConstBuffer;
                Advance();
                if (!Expect(kTokSTRING, &a) || !Expect(kTokNUMBER, &b))
                    return false;
                if (sp && open)
                    sp->AddConstantBuffer(a.s.str(), TruncateToInt(b.f));
                else if (sp)
                    sp->AddConstantBufferBinding(a.s.str(), TruncateToInt(b.f));
                break;
            }
            case kTokSetBuffer:
                Advance();
                if (!Expect(kTokNUMBER, &a) || !Expect(kTokBRACKET, &b))
                    return false;
                if (sp)
                    sp->buffers.push_back(ParserSubProgram::Buffer{b.s.str(), TruncateToInt(a.f)});
                break;
            default:
                return true;
            }
        }
    }

    // Maps the scalar and vector keywords of one type to the same number. Float and Vector have no
    // case of their own and get 0 from the default.
    static int DataTypeOf(int tok)
    {
        switch (tok)
        {
        case kTokScalarInt: case kTokVectorInt: return 1;
        case kTokScalarBool: case kTokVectorBool: return 2;
        case kTokScalarHalf: case kTokVectorHalf: return 3;
        case kTokScalarShort: case kTokVectorShort: return 4;
        default: return 0;
        }
    }

    ShaderScanner m_Scanner;
    // Held by reference, like the error list below, so both must outlive the parser.
    const ParseOptions& m_Options;
    ShaderErrors& m_Errors;
    // The one token of lookahead; m_Val holds the value that belongs to it, and both change
    // together in Advance.
    int m_Tok = 0;
    TokenValue m_Val;
    // Once set it is never reset, so a parser cannot recover from a syntax error.
    bool m_Failed = false;
    ParserStateStack m_Stack;
    std::string m_ShaderParsedName;
    std::unique_ptr<ParserShader> m_Result;
    // Programs of the pass being read, by stage number. Slot 0 stays empty, since ProgramBlock
    // returns before storing anything for an unknown stage.
    std::vector<std::unique_ptr<ParserSubProgram>> m_Programs[kShaderStageTypeCount];
    bool m_HasProgram[kShaderStageTypeCount] = {};
};
} // namespace

// Returns null when the parse fails, with the reason in errors. Even a non-null result can come
// with errors in the list, so callers that need a clean parse must check that too.
std::unique_ptr<ParserShader> ParseShaderText(const char* text, size_t length, const ParseOptions& options,
                                              ShaderErrors& errors, std::string* shaderParsedName)
{
    if (shaderParsedName != nullptr)
        shaderParsedName->clear();
    // A null text is treated as an empty one; with length 0 the check below never reads through
    // the pointer.
    if (text == nullptr)
        length = 0;
    // Skips a UTF-8 byte order mark. The casts matter where char is signed, since the byte 0xEF
    // would otherwise be negative and never match. A text of just these three bytes becomes empty.
    if (length > 2 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
        static_cast<unsigned char>(text[2]) == 0xBF)
    {
        text += 3;
        length -= 3;
    }
    // Token text of this parse only; every string is back in it when the parser goes, whether
    // the parse succeeded, failed half-way or threw.
    StackAllocator strings(kTokenStringArenaSize, kMemShader, kTokenStringArenaName);
    std::unique_ptr<ParserShader> result;
    try
    {
        // The parser lives only inside the try block, so its strings are released before the arena
        // figures are read below, also when an exception unwinds it. The arena is declared outside
        // and outlives it.
        Parser parser(text, length, options, errors, strings);
        result = parser.Run();
        // Copied whether or not Run succeeded. After an exception this is not reached and the name
        // stays empty, as cleared at the start.
        if (shaderParsedName != nullptr)
            *shaderParsedName = parser.ShaderParsedName();
    }
    catch (const std::bad_alloc&)
    {
        // Out of memory inside the scanner or the parser: fail this parse, keep the process.
        errors.AddShaderError("Parse error: internal scanner failure (out of memory)", 0, false);
        result.reset();
    }
    // Filled in for failed parses too. The AtEnd figures are taken with the parser gone, so they
    // show what was not returned to the arena.
    if (options.arenaStats != nullptr)
    {
        options.arenaStats->peakBytes = strings.GetPeakUsedBytes();
        options.arenaStats->peakOverflowBytes = strings.GetPeakOverflowBytes();
        options.arenaStats->liveAtEnd = strings.GetAllocationCount();
        options.arenaStats->overflowAtEnd = strings.GetOverflowBytes();
    }
    return result;
}
} // namespace Quarnelle
