/*
 * Turns GLSL program text into SPIR-V modules, stores and reloads those modules as a byte blob,
 * and reads names, bindings and block layouts back out of their words. A graphics program is split
 * into two stages, its text is given block bindings and interface locations, its atomic counters
 * become storage buffers, and glslang then compiles and links both stages. A compute kernel skips
 * the binding and location steps and is described through glslang's own reflection instead. The
 * binding constants tie the parts together: they are handed to the compiler as shifts, and
 * reflection uses them to sort and renumber what it finds. Both compile paths share one glslang
 * initialisation and one lock, and failures come back as false with a message in error.
 */
#include "Runtime/GfxDevice/Vulkan/SpirvProgram.h"

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GpuProgram.h"

#include <glslang/Include/Types.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace spirv
{
namespace
{
    // ------------------------------------------------------------------------------------------
    // Source preparation

    std::string Trim(const std::string& s)
    {
        // Leading blanks go and trailing ones stay. Text that is all blanks becomes empty, which
        // PrepareStageSources reads as a missing stage.
        const size_t p = s.find_first_not_of(" \n\t\r");
        return p == std::string::npos ? std::string() : s.substr(p);
    }

    // SPIR-V needs GLSL ES 3.10 or desktop 1.40 and later: ES 3.00 text is read as 3.10, which
    // accepts it unchanged.
    void RaiseVersion(std::string& s)
    {
        const size_t v = s.find("#version");
        if (v == std::string::npos)
        {
            // The version line has to lead the text, so it is put at the very front when there is
            // none.
            s = "#version 310 es\n" + s;
            return;
        }
        // The line is taken without its '\n', so replacing it leaves the number of lines as it
        // was.
        const size_t end = s.find('\n', v);
        const std::string line = s.substr(v, end == std::string::npos ? std::string::npos : end - v);
        // ES 1.00 is raised along with 3.00. A line such as "#version 310 es" or "#version 450"
        // matches neither test and stays as written.
        if (line.find("300 es") != std::string::npos || line.find(" 100") != std::string::npos)
            s.replace(v, line.size(), "#version 310 es");
    }

    // The cast matters: isalnum is undefined for a negative char, which a byte above 127 can be.
    bool IsIdentChar(char c) { return isalnum((unsigned char)c) || c == '_'; }

    // A declaration at file scope: where its text starts and ends (the ';' excluded).
    struct Declaration { size_t begin, end; };

    // Statements at brace depth 0 that end with ';', outside comments and preprocessor lines.
    std::vector<Declaration> TopLevelStatements(const std::string& s)
    {
        // A block's body is skipped with its head, because start moves past the closing brace:
        // "uniform B { vec4 a; } b;" yields just " b", which holds no "in" or "out" and so drops
        // out of the interface search.
        std::vector<Declaration> out;
        int depth = 0, parens = 0;
        size_t start = 0;
        bool lineStart = true;
        for (size_t i = 0; i < s.size(); ++i)
        {
            const char c = s[i];
            if (c == '/' && i + 1 < s.size() && s[i + 1] == '/')
            {
                i = s.find('\n', i);
                if (i == std::string::npos)
                    break;
                lineStart = true;
                // The next statement begins after the comment, so text later inserted at its start
                // does not land inside the commented line.
                if (depth == 0)
                    start = i + 1;
                continue;
            }
            if (c == '/' && i + 1 < s.size() && s[i + 1] == '*')
            {
                const size_t e = s.find("*/", i + 2);
                // Stops on the closing '/', which the loop's ++i then passes. An unterminated
                // comment ends the scan.
                i = e == std::string::npos ? s.size() : e + 1;
                continue;
            }
            if (lineStart && c == '#')
            {
                i = s.find('\n', i);
                if (i == std::string::npos)
                    break;
                // A directive has no ';', so without this it would become part of the declaration
                // that follows it.
                if (depth == 0)
                    start = i + 1;
                continue;
            }
            if (c == '\n')
            {
                lineStart = true;
                continue;
            }
            if (!isspace((unsigned char)c))
                lineStart = false;
            if (c == '{')
                ++depth;
            else if (c == '}')
            {
                // A closed function body or block is dropped here, since what follows it is a new
                // statement.
                if (--depth == 0)
                    start = i + 1;
            }
            else if (c == '(')
                ++parens;
            else if (c == ')')
                --parens;
            else if (c == ';' && depth == 0 && parens == 0)
            {
                out.push_back({start, i});
                start = i + 1;
            }
        }
        return out;
    }

    // Splits text into runs of letters, digits and '_'. Numbers count as words and all punctuation
    // is lost, which is enough to look for qualifiers, types and names.
    std::vector<std::string> Words(const std::string& s)
    {
        std::vector<std::string> w;
        for (size_t i = 0; i < s.size();)
        {
            if (IsIdentChar(s[i]))
            {
                size_t j = i;
                while (j < s.size() && IsIdentChar(s[j]))
                    ++j;
                w.push_back(s.substr(i, j - i));
                i = j;
            }
            else
                ++i;
        }
        return w;
    }

    bool Has(const std::vector<std::string>& words, const char* w)
    {
        for (const std::string& x : words)
            if (x == w)
                return true;
        return false;
    }

    // Locations one variable of the declaration takes: columns of a matrix times array size.
    int LocationCount(const std::string& text, const std::vector<std::string>& words)
    {
        // As an example, "out mat3 m[2]" starts at 1, becomes 3 for the columns and 6 with the
        // array size.
        int per = 1;
        for (const std::string& w : words)
        {
            // The first digit is the column count, so mat3x2 counts 3.
            if (w.size() >= 4 && w.compare(0, 3, "mat") == 0 && isdigit((unsigned char)w[3]))
                per = w[3] - '0';
            if (w.size() >= 5 && w.compare(0, 4, "dmat") == 0)
                per = 2 * (w[4] - '0');
        }
        const size_t b = text.find('[');
        if (b != std::string::npos)
        {
            // atoi stops at the first character that is not a digit, so "[4]" gives 4. A size that
            // is not a literal from 1 to 63 leaves the count as it is.
            const int n = atoi(text.c_str() + b + 1);
            if (n > 0 && n < 64)
                per *= n;
        }
        return per;
    }

    // The engine's vertex attribute names and the OpenGL ES device's locations for them.
    struct StandardInput { const char* name; const char* older; int location; };
    // AssignLocations indexes its used[11] with these locations, so an entry above 10 needs that
    // array widened as well.
    const StandardInput kStandardInputs[] = {
        {"in_POSITION0", "_glesVertex", 0},          {"in_COLOR0", "_glesColor", 1},
        {"in_NORMAL0", "_glesNormal", 2},            {"in_TEXCOORD0", "_glesMultiTexCoord0", 3},
        {"in_TEXCOORD1", "_glesMultiTexCoord1", 4},  {"in_TEXCOORD2", "_glesMultiTexCoord2", 5},
        {"in_TEXCOORD3", "_glesMultiTexCoord3", 6},  {"in_TEXCOORD4", "_glesMultiTexCoord4", 7},
        {"in_TEXCOORD5", "_glesMultiTexCoord5", 8},  {"in_TEXCOORD6", "_glesMultiTexCoord6", 9},
        {"in_TEXCOORD7", "_glesMultiTexCoord7", 10},
    };
    // Inputs outside the table are numbered from here, clear of the table's 0 to 10.
    const int kFirstFreeInputLocation = 16;

    // One stage input or output found in the text, with what is needed to number it and to write
    // the number in.
    struct Interface
    {
        std::string name;
        bool isIn;
        // Offset of the declaration's first character that is not blank, where a layout is
        // inserted. It holds only until the text is next changed.
        size_t begin;
        // Locations the variable takes, so that the next one can start after it.
        int count;
        // The text already states a location, and InsertLocations leaves such a declaration alone.
        bool explicitLayout;
    };

    // Picks the "in" and "out" variables from the file-scope statements, in the order of the text.
    // That order decides the numbers AssignLocations gives out.
    std::vector<Interface> FindInterface(const std::string& s)
    {
        std::vector<Interface> out;
        for (const Declaration& d : TopLevelStatements(s))
        {
            const std::string text = s.substr(d.begin, d.end - d.begin);
            // A parenthesis without a layout means a function prototype, whose parameters may also
            // be marked in or out and would otherwise pass for interface variables.
            const bool prototype = text.find('(') != std::string::npos && text.find("layout") == std::string::npos;
            if (text.find('{') != std::string::npos || prototype)
                continue;
            const std::vector<std::string> words = Words(text);
            const bool in = Has(words, "in"), out2 = Has(words, "out");
            // Constants, precision statements and plain globals carry neither word. "inout" is a
            // word of its own and matches neither.
            if ((!in && !out2) || Has(words, "uniform") || Has(words, "buffer") || words.empty())
                continue;
            std::string name;
            // The name is the last word before any '[', so "in vec4 a[3]" gives "a" and not "3".
            const size_t bracket = text.find('[');
            const std::vector<std::string> head = Words(bracket == std::string::npos ? text : text.substr(0, bracket));
            if (!head.empty())
                name = head.back();
            size_t begin = d.begin;
            while (begin < d.end && isspace((unsigned char)s[begin]))
                ++begin;
            out.push_back({name, in, begin, LocationCount(text, words), Has(words, "location")});
        }
        return out;
    }

    // Writes layout(location = N) before each interface declaration without one (from the back,
    // so earlier offsets stay valid).
    void InsertLocations(std::string& s, const std::vector<Interface>& list, const std::vector<int>& locations)
    {
        // The two vectors run in parallel, and a negative location means nothing is written for
        // that entry.
        for (size_t i = list.size(); i-- > 0;)
            if (locations[i] >= 0 && !list[i].explicitLayout)
                s.insert(list[i].begin, "layout(location = " + std::to_string(locations[i]) + ") ");
    }

    // Numbers the interface of both stages and writes the numbers into the texts. Vulkan matches a
    // vertex output to a fragment input by location and not by name, so the names have to be
    // resolved here. On a false return neither text has been changed.
    bool AssignLocations(std::string& vs, std::string& fs, std::string& error)
    {
        const std::vector<Interface> vi = FindInterface(vs), fi = FindInterface(fs);
        // Both lists are taken before any insertion, and -1 stands for not yet numbered.
        std::vector<int> vloc(vi.size(), -1), floc(fi.size(), -1);
        // Vertex inputs: the attribute table; a tangent takes the first texture-coordinate
        // location the program leaves free, as on the OpenGL ES device.
        bool used[11] = {};
        // This pass runs over all inputs before the next one starts, because a tangent may be
        // declared ahead of the texture coordinates whose locations it must avoid.
        for (size_t i = 0; i < vi.size(); ++i)
            for (const StandardInput& a : kStandardInputs)
                if (vi[i].isIn && (vi[i].name == a.name || vi[i].name == a.older))
                {
                    vloc[i] = a.location;
                    used[a.location] = true;
                }
        int next = kFirstFreeInputLocation;
        for (size_t i = 0; i < vi.size(); ++i)
        {
            if (!vi[i].isIn || vloc[i] >= 0)
                continue;
            if (vi[i].name == "in_TANGENT0" || vi[i].name == "_glesTANGENT")
            {
                // With TEXCOORD0 and TEXCOORD1 declared at 3 and 4, a tangent gets 5. If TEXCOORD2
                // is declared too, it gets 6. When 5 to 10 are all used, it is numbered like any
                // other input below.
                for (int l = 5; l <= 10; ++l)
                    if (!used[l])
                    {
                        vloc[i] = l;
                        used[l] = true;
                        break;
                    }
                if (vloc[i] >= 0)
                    continue;
            }
            vloc[i] = next;
            // Moves on by every location the input takes: a mat4 placed at 16 puts the next input
            // at 20.
            next += vi[i].count;
        }
        // Varyings: vertex outputs in order, fragment inputs by name.
        std::map<std::string, int> varyings;
        int varying = 0;
        for (size_t i = 0; i < vi.size(); ++i)
            if (!vi[i].isIn)
            {
                vloc[i] = varying;
                varyings[vi[i].name] = varying;
                // Outputs "vec4 a", "mat3 b" and "vec2 c" get 0, 1 and 4, since b fills 1 to 3.
                varying += vi[i].count;
            }
        int fragmentOut = 0;
        for (size_t i = 0; i < fi.size(); ++i)
        {
            if (fi[i].isIn)
            {
                auto it = varyings.find(fi[i].name);
                // Without a vertex output of that name there is no location to share, so the
                // program is refused here instead of being linked with an input nothing writes.
                if (it == varyings.end())
                {
                    error = "fragment input '" + fi[i].name + "' is not written by the vertex stage";
                    return false;
                }
                floc[i] = it->second;
            }
            else
            {
                // Fragment outputs count from 0 in the order they are declared.
                floc[i] = fragmentOut;
                fragmentOut += fi[i].count;
            }
        }
        // Insertion comes last because it invalidates the offsets in the lists. Each list belongs
        // to its own text, so the two calls do not disturb each other.
        InsertLocations(vs, vi, vloc);
        InsertLocations(fs, fi, floc);
        return true;
    }

    // A named uniform block at file scope: where its statement starts, where "uniform" is.
    struct BlockHead { size_t statement, uniform; std::string name; };

    // Finds "uniform Name {" at brace depth 0. The statement's start is kept beside the keyword's
    // position so that the caller can read the layout written between the two.
    std::vector<BlockHead> FindUniformBlocks(const std::string& s)
    {
        std::vector<BlockHead> out;
        int depth = 0;
        size_t start = 0;
        bool lineStart = true;
        for (size_t i = 0; i < s.size(); ++i)
        {
            const char c = s[i];
            if (c == '/' && i + 1 < s.size() && (s[i + 1] == '/' || s[i + 1] == '*'))
            {
                const size_t e = s[i + 1] == '/' ? s.find('\n', i) : s.find("*/", i + 2);
                // For a line comment it stops one before the new line, so the next round sees the
                // '\n' and sets lineStart. For a block comment it stops on the closing '/'.
                i = e == std::string::npos ? s.size() : (s[i + 1] == '/' ? e - 1 : e + 1);
                continue;
            }
            if (lineStart && c == '#')
            {
                i = s.find('\n', i);
                if (i == std::string::npos)
                    break;
                if (depth == 0)
                    start = i + 1;
                continue;
            }
            // Stays true through leading blanks, so an indented '#' still counts as a directive.
            lineStart = c == '\n' || (lineStart && isspace((unsigned char)c));
            if (c == '{')
                ++depth;
            else if (c == '}' && depth > 0 && --depth == 0)
                start = i + 1;
            else if (c == ';' && depth == 0)
                start = i + 1;
            else if (depth == 0 && s.compare(i, 7, "uniform") == 0 && (i == 0 || !IsIdentChar(s[i - 1])) &&
                     (i + 7 >= s.size() || !IsIdentChar(s[i + 7])))
            {
                // Reads the word after "uniform" and looks for a '{' behind it. In "uniform vec4
                // x;" the word is vec4 and an x follows, so a loose uniform is passed over.
                size_t j = i + 7;
                while (j < s.size() && isspace((unsigned char)s[j]))
                    ++j;
                size_t k = j;
                while (k < s.size() && IsIdentChar(s[k]))
                    ++k;
                size_t b = k;
                while (b < s.size() && isspace((unsigned char)s[b]))
                    ++b;
                if (k > j && b < s.size() && s[b] == '{')
                    out.push_back({start, i, s.substr(j, k - j)});
                // With the loop's ++i this skips the seven letters of the keyword. The block's '{'
                // is still ahead, so it is counted in depth.
                i += 6;
            }
        }
        return out;
    }

    // Gives every named uniform block a binding of its own (the same in both stages for a block
    // both declare): left to the compiler, each stage would number its blocks from the same
    // slot and a vertex and a fragment block would share a binding.
    void AssignBlockBindings(std::string& vs, std::string& fs)
    {
        // The compiler adds the block shift to every block binding, given or not: bindings are
        // chosen here as the compiler numbers them and written less the shift.
        std::map<std::string, int> bindings;
        // Holds the stated bindings of both stages, collected before any are chosen. Otherwise a
        // vertex block could be given the number a fragment block states further on.
        std::set<int> taken;
        for (std::string* s : {&vs, &fs})
            for (const BlockHead& b : FindUniformBlocks(*s))
            {
                const std::string head = s->substr(b.statement, b.uniform - b.statement);
                const size_t at = head.find("binding");
                const size_t equals = at == std::string::npos ? std::string::npos : head.find('=', at);
                if (equals != std::string::npos)
                {
                    // The shift is added because the compiler will add it too: "binding = 3" takes
                    // 3 + kFirstBlockBinding.
                    const int given = atoi(head.c_str() + equals + 1) + kFirstBlockBinding;
                    taken.insert(given);
                    bindings.emplace(b.name, -1); // its own binding, in every stage
                }
            }
        // Counting starts one past the first block binding, so the first number given out is
        // written into the text as 1.
        int next = kFirstBlockBinding + 1;
        for (std::string* s : {&vs, &fs})
        {
            const std::vector<BlockHead> blocks = FindUniformBlocks(*s);
            std::vector<int> chosen;
            for (const BlockHead& b : blocks)
            {
                // A fragment block whose name the vertex stage already numbered is found here and
                // takes the same binding.
                auto it = bindings.find(b.name);
                if (it == bindings.end())
                {
                    while (taken.count(next))
                        ++next;
                    // Numbers stop short of the sampler range. A block left over once they run out
                    // is marked -1 and gets no binding in the text.
                    if (next < kFirstSamplerBinding)
                        it = bindings.emplace(b.name, next++).first;
                }
                chosen.push_back(it == bindings.end() ? -1 : it->second);
            }
            // Goes from the last block to the first, as each insertion moves the text behind it.
            // The head is read again from the text, and the earlier offsets still hold.
            for (size_t i = blocks.size(); i-- > 0;)
            {
                const std::string head = s->substr(blocks[i].statement, blocks[i].uniform - blocks[i].statement);
                if (chosen[i] < 0 || head.find("binding") != std::string::npos)
                    continue;
                const std::string binding = "binding = " + std::to_string(chosen[i] - kFirstBlockBinding);
                const size_t layout = head.find("layout");
                const size_t paren = layout == std::string::npos ? std::string::npos : head.find('(', layout);
                // An existing layout is extended, so "layout(std140) uniform B" becomes
                // "layout(binding = 1, std140) uniform B". Without one, a new layout goes directly
                // before "uniform".
                if (paren != std::string::npos)
                    s->insert(blocks[i].statement + paren + 1, binding + ", ");
                else
                    s->insert(blocks[i].uniform, "layout(" + binding + ") ");
            }
        }
    }

    // Puts a line number before each line of the text, so a compiler message that names a line can
    // be matched to the source printed beneath it.
    std::string NumberedSource(const std::string& s)
    {
        std::string out;
        int line = 1;
        size_t p = 0;
        // The <= lets empty text, or the end after a last new line, still produce one numbered
        // line. The break below ends the loop.
        while (p <= s.size())
        {
            const size_t e = s.find('\n', p);
            // The longest int takes 11 characters, and with the colon, the blank and the
            // terminator that makes 14.
            char prefix[16];
            snprintf(prefix, sizeof(prefix), "%4d: ", line++);
            out += prefix + s.substr(p, e == std::string::npos ? std::string::npos : e - p) + "\n";
            if (e == std::string::npos)
                break;
            p = e + 1;
        }
        return out;
    }

    // Shared by the graphics and compute paths, so glslang's process setup runs once whichever is
    // called first.
    std::once_flag s_InitOnce;
    // Taken after the setup and held until the compile function returns, which covers parse, link,
    // reflection and SPIR-V generation.
    std::mutex s_CompileLock;
}

// Builds two complete stage texts from one program source. It changes text only and does not call
// glslang, so it needs neither the setup nor the compile lock.
bool PrepareStageSources(const std::string& source, std::string& vertex, std::string& fragment, std::string& error)
{
    std::string rest = source, remaining;
    const std::string vb = ExtractSourceBlock("VERTEX", rest, &remaining);
    rest = remaining;
    const std::string fb = ExtractSourceBlock("FRAGMENT", rest, &remaining);
    rest = remaining;
    // What remains after both extractions is shared text and goes ahead of each stage's own block.
    vertex = Trim(rest + vb);
    fragment = Trim(rest + fb);
    // The blocks are tested themselves because shared text alone would make both stages look
    // filled.
    if (vb.empty() || fb.empty() || vertex.empty() || fragment.empty())
    {
        error = "the program has no vertex or no fragment stage";
        return false;
    }
    // The version goes first, since the binding layouts written next need ES 3.10. Block bindings
    // and locations can follow each other because each step scans the texts anew and keeps no
    // offsets from the one before.
    RaiseVersion(vertex);
    RaiseVersion(fragment);
    AssignBlockBindings(vertex, fragment);
    return AssignLocations(vertex, fragment, error);
}

namespace
{
    // The counters' blocks are storage blocks, which the compiler moves by the storage shift.
    const int kCounterBindingInText = kFirstCounterBinding - kFirstStorageBinding;

    // Rewrites each stage on its own and joins their counters into one list. The version line and
    // the layouts are already in place when it runs.
    bool RewriteStageCounters(std::string& vs, std::string& fs, std::vector<ComputeCounter>& counters, std::string& error)
    {
        counters.clear();
        const char* names[2] = {"vertex", "fragment"};
        std::string* texts[2] = {&vs, &fs};
        for (int i = 0; i < 2; ++i)
        {
            std::vector<ComputeCounter> stage;
            if (!RewriteAtomicCounters(*texts[i], stage, error, kCounterBindingInText))
            {
                error = std::string("GLSL ") + names[i] + " stage: " + error;
                return false;
            }
            for (const ComputeCounter& c : stage)
            {
                // A counter declared in both stages is listed once, with the binding and offset
                // from the vertex stage.
                bool known = false;
                for (const ComputeCounter& k : counters)
                    known |= k.name == c.name;
                if (!known)
                    counters.push_back(c);
            }
        }
        return true;
    }
}

// Lists a program's counters without compiling it, using the same preparation as
// CompileGlslProgram so that both see the same names, bindings and offsets. When preparation
// fails, the caller's list is left as it was.
bool FindProgramCounters(const std::string& source, std::vector<ComputeCounter>& counters, std::string& error)
{
    std::string vs, fs;
    return PrepareStageSources(source, vs, fs, error) && RewriteStageCounters(vs, fs, counters, error);
}

// Takes the source through preparation, counter rewriting, parse, link and generation, and stops
// at the first step that fails. The modules in out are not touched before generation, so a parse
// or link error leaves them as they were.
bool CompileGlslProgram(const std::string& source, ProgramModules& out, std::string& error, std::string* warnings)
{
    if (warnings)
        warnings->clear();
    // What the compiler said of a program it accepted: its warnings.
    auto warned = [warnings](const char* what, const char* log) {
        std::string text = log ? Trim(log) : std::string();
        // Trim has already removed the leading blanks. For an empty text find_last_not_of gives
        // npos, and npos + 1 wraps to 0, which makes this an erase of nothing.
        text.erase(text.find_last_not_of(" \n\t\r") + 1);
        if (warnings && !text.empty())
            *warnings += std::string(warnings->empty() ? "" : "\n") + "GLSL " + what + ":\n" + text;
    };
    std::string vs, fs;
    if (!PrepareStageSources(source, vs, fs, error))
        return false;
    std::vector<ComputeCounter> counters;
    if (!RewriteStageCounters(vs, fs, counters, error))
        return false;
    std::call_once(s_InitOnce, [] { glslang::InitializeProcess(); });
    // glslang keeps per-process tables that its parse and link touch.
    std::lock_guard<std::mutex> lock(s_CompileLock);
    const EShMessages messages = EShMessages(EShMsgSpvRules | EShMsgVulkanRules);
    struct Stage { EShLanguage language; const std::string* text; const char* name; };
    const Stage stages[2] = {{EShLangVertex, &vs, "vertex"}, {EShLangFragment, &fs, "fragment"}};
    // Declared before the program on purpose: the program holds plain pointers to the shaders, and
    // locals are destroyed in reverse order, so it goes first.
    std::unique_ptr<glslang::TShader> shaders[2];
    glslang::TProgram program;
    for (int i = 0; i < 2; ++i)
    {
        shaders[i].reset(new glslang::TShader(stages[i].language));
        glslang::TShader& sh = *shaders[i];
        const char* text = stages[i].text->c_str();
        // The shader keeps the pointer and does not copy the text, so text and the string behind
        // it must stay in place until parse has run.
        sh.setStrings(&text, 1);
        sh.setEnvInput(glslang::EShSourceGlsl, stages[i].language, glslang::EShClientVulkan, 100);
        sh.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_1);
        sh.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_3);
        // The relaxed rules let loose uniforms, which Vulkan GLSL otherwise forbids outside a
        // block, be gathered into one default block. The next two calls place that block.
        sh.setEnvInputVulkanRulesRelaxed();
        sh.setGlobalUniformSet(0);
        // The binding is counted after the uniform-block shift.
        sh.setGlobalUniformBinding(kDefaultBlockBinding - kFirstBlockBinding);
        // Resources the text gives no binding are numbered by the compiler. The shifts below start
        // each kind in its own range, so a sampler and a storage buffer that both say 0 do not
        // collide.
        sh.setAutoMapBindings(true);
        sh.setAutoMapLocations(true);
        sh.setShiftBinding(glslang::EResUbo, kFirstBlockBinding);
        sh.setShiftBinding(glslang::EResTexture, kFirstSamplerBinding);
        // The same start as for textures, so sampled resources land in one range whichever of the
        // two kinds glslang files them under.
        sh.setShiftBinding(glslang::EResSampler, kFirstSamplerBinding);
        sh.setShiftBinding(glslang::EResSsbo, kFirstStorageBinding);
        sh.setShiftBinding(glslang::EResImage, kFirstImageBinding);
        if (!sh.parse(GetDefaultResources(), 310, EEsProfile, false, false, messages))
        {
            // The listing shows the stage text after all rewriting. That is the text the
            // compiler's line numbers refer to, not the caller's source.
            error = std::string("GLSL ") + stages[i].name + " stage failed to compile:\n" + sh.getInfoLog() + "\n" + NumberedSource(*stages[i].text);
            return false;
        }
        warned((std::string(stages[i].name) + " stage").c_str(), sh.getInfoLog());
        program.addShader(&sh);
    }
    // Linking has to come first, and mapIO then settles the bindings and locations that the
    // generated modules will carry. Generating without it would lose the shifts.
    if (!program.link(messages) || !program.mapIO())
    {
        error = std::string("GLSL program failed to link:\n") + program.getInfoLog();
        return false;
    }
    warned("program link", program.getInfoLog());
    spv::SpvBuildLogger logger;
    glslang::SpvOptions options;
    options.disableOptimizer = false;
    options.optimizeSize = false;
    glslang::GlslangToSpv(*program.getIntermediate(EShLangVertex), out.vertex, &logger, &options);
    glslang::GlslangToSpv(*program.getIntermediate(EShLangFragment), out.fragment, &logger, &options);
    if (out.vertex.empty() || out.fragment.empty())
    {
        error = "SPIR-V generation failed: " + logger.getAllMessages();
        return false;
    }
    return true;
}

namespace
{
    // Every other dimension, plain 2D among them, is reported as 2D.
    int DimensionOfSampler(const glslang::TType& type)
    {
        const glslang::TSampler& s = type.getSampler();
        return s.dim == glslang::Esd3D ? kTexDim3D : s.dim == glslang::EsdCube ? kTexDimCUBE : kTexDim2D;
    }
}

namespace
{
    // Comments as spaces, their new lines kept (the compiler's line numbers stay).
    void BlankComments(std::string& s)
    {
        // Stopping one short of the end is enough, as a comment mark takes two characters. Lengths
        // do not change, so offsets into the text stay valid.
        for (size_t i = 0; i + 1 < s.size(); ++i)
        {
            if (s[i] != '/' || (s[i + 1] != '/' && s[i + 1] != '*'))
                continue;
            const bool line = s[i + 1] == '/';
            const size_t e = line ? s.find('\n', i) : s.find("*/", i + 2);
            const size_t end = e == std::string::npos ? s.size() : line ? e : e + 2;
            for (size_t k = i; k < end; ++k)
                if (s[k] != '\n')
                    s[k] = ' ';
            i = end - 1;
        }
    }

    // Finds a word that is not part of a longer one: "atomic_uint" is not found in
    // "my_atomic_uint" or "atomic_uint2".
    size_t FindWord(const std::string& s, const char* word, size_t from = 0)
    {
        const size_t n = strlen(word);
        for (size_t at = s.find(word, from); at != std::string::npos; at = s.find(word, at + 1))
            if ((at == 0 || !IsIdentChar(s[at - 1])) && (at + n >= s.size() || !IsIdentChar(s[at + n])))
                return at;
        return std::string::npos;
    }

    // Words, numbers and single marks, blanks dropped.
    std::vector<std::string> Tokens(const std::string& s)
    {
        // "layout(binding = 1)" gives layout, (, binding, =, 1 and ). Unlike Words this keeps the
        // punctuation, which the declaration parser steps through.
        std::vector<std::string> out;
        for (size_t i = 0; i < s.size();)
        {
            if (isspace((unsigned char)s[i]))
            {
                ++i;
                continue;
            }
            size_t j = i + 1;
            if (IsIdentChar(s[i]))
                while (j < s.size() && IsIdentChar(s[j]))
                    ++j;
            out.push_back(s.substr(i, j - i));
            i = j;
        }
        return out;
    }

    // Reads one token as a whole number, with an optional u or U at its end.
    bool ParseLayoutNumber(const std::string& t, long& value)
    {
        if (t.empty() || !isdigit((unsigned char)t[0]))
            return false;
        char* end = nullptr;
        // Base 0 follows the GLSL forms: "12" is 12, "0x10" is 16 and "010" is 8. The check below
        // refuses a token with anything else left over, such as "4x".
        value = strtol(t.c_str(), &end, 0);
        return end != nullptr && (*end == 0 || ((*end == 'u' || *end == 'U') && end[1] == 0));
    }

    // Text between positions replaced, the new lines it held kept after the replacement.
    struct Edit { size_t begin, end; std::string text; };
    void ApplyEdits(std::string& s, std::vector<Edit>& edits)
    {
        // The edit nearest the end is applied first, so the positions of those still waiting stay
        // right. The edits must not overlap, and the caller's vector is left sorted this way.
        std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin > b.begin; });
        for (const Edit& e : edits)
        {
            const size_t lines = (size_t)std::count(s.begin() + (long)e.begin, s.begin() + (long)e.end, '\n');
            s.replace(e.begin, e.end - e.begin, e.text + std::string(lines, '\n'));
        }
    }

    // This prefix is also how CompileGlslCompute and ReflectModule recognise counter blocks and
    // keep them out of the ordinary storage lists. A change here has to suit all three uses.
    const char kCounterBlock[] = "zavel_Counters";
    // One array serves all counters of a binding: binding 2 gives "zavel_counters2".
    std::string CounterArray(int binding) { return "zavel_counters" + std::to_string(binding); }
}

// Works in two passes: declarations turn into storage blocks and are collected in counters, then
// each call on a counter turns into an access to its block's array. Text without the word
// atomic_uint is returned untouched. On failure the text may already be partly rewritten and must
// not be compiled.
bool RewriteAtomicCounters(std::string& text, std::vector<ComputeCounter>& counters, std::string& error, int firstBinding)
{
    counters.clear();
    if (FindWord(text, "atomic_uint") == std::string::npos)
        return true;
    const std::string refused = "Vulkan has no atomic counters, and ";
    // Done before any matching, so that a counter named in a comment is not taken for a use of it.
    BlankComments(text);
    // The declarations: each binding's first becomes its counters' storage buffer, the others go.
    std::vector<Edit> edits;
    // Marks bindings whose storage block is already written. Declaring the block a second time
    // would not compile.
    bool declared[kComputeCounterBindings] = {};
    // Byte offset the next counter of each binding gets when its declaration states none.
    int nextOffset[kComputeCounterBindings] = {};
    for (const Declaration& d : TopLevelStatements(text))
    {
        const std::string statement = text.substr(d.begin, d.end - d.begin);
        if (FindWord(statement, "atomic_uint") == std::string::npos)
            continue;
        const std::vector<std::string> t = Tokens(statement);
        size_t k = 0;
        // A declaration without a layout uses binding 0, and -1 means that no offset was stated.
        long binding = 0, offset = -1;
        // False once the tokens run out, so the steps below can test for a mark without a bounds
        // check of their own.
        auto at = [&](const char* s) { return k < t.size() && t[k] == s; };
        if (at("layout"))
        {
            ++k;
            if (!at("("))
            {
                error = refused + "a counter's layout is not read: " + Trim(statement);
                return false;
            }
            for (++k; k < t.size() && !at(")");)
            {
                const std::string name = t[k++];
                long value = 0;
                // Each entry must read name = number, so an entry such as std140 or an offset
                // given by a constant's name is refused, not guessed at.
                if (!at("=") || k + 1 >= t.size() || !ParseLayoutNumber(t[k + 1], value) || (name != "binding" && name != "offset"))
                {
                    error = refused + "a counter's layout takes only binding and offset numbers here: " + Trim(statement);
                    return false;
                }
                k += 2;
                (name == "binding" ? binding : offset) = value;
                if (at(","))
                    ++k;
            }
            ++k;
        }
        bool uniform = false;
        // Accepts "uniform" and "highp" in either order. Other qualifiers stop the loop and fail
        // the test that follows.
        for (; at("uniform") || at("highp"); ++k)
            uniform |= t[k] == "uniform";
        if (!uniform || !at("atomic_uint"))
        {
            error = refused + "atomic_uint is rewritten only in uniform declarations at file scope: " + Trim(statement);
            return false;
        }
        ++k;
        if (binding < 0 || binding >= kComputeCounterBindings)
        {
            error = refused + "counter bindings go from 0 to " + std::to_string(kComputeCounterBindings - 1) + ": " + Trim(statement);
            return false;
        }
        const int b = (int)binding;
        // A stated offset moves the count, and later declarations of the binding go on from there.
        // The clamp comes before the narrowing to int, and a counter placed at the clamped offset
        // fails the size check below.
        if (offset >= 0)
            nextOffset[b] = (int)std::min<long>(offset, kComputeCounterBufferSize);
        // Names, each followed by a comma or the end.
        for (; k < t.size(); k += 2)
        {
            if (!IsIdentChar(t[k][0]) || (k + 1 < t.size() && t[k + 1] != ","))
            {
                error = refused + "arrays of counters are not rewritten: " + Trim(statement);
                return false;
            }
            // A counter is one 4-byte uint and has to fit whole inside the buffer, because its
            // offset becomes an array index further down.
            if (nextOffset[b] % 4 != 0 || nextOffset[b] + 4 > kComputeCounterBufferSize)
            {
                error = refused + "a counter's offset is a multiple of 4 below " + std::to_string(kComputeCounterBufferSize) + ": " + Trim(statement);
                return false;
            }
            counters.push_back({t[k], b, nextOffset[b]});
            nextOffset[b] += 4;
        }
        std::string block;
        // The array is unsized, so the block also covers counters that later declarations add to
        // this binding.
        if (!declared[b])
            block = "layout(std430, binding = " + std::to_string(firstBinding + b) + ") coherent buffer " + kCounterBlock +
                    std::to_string(b) + " { uint " + CounterArray(b) + "[]; }";
        declared[b] = true;
        // A written block is closed by the declaration's own ';', which therefore stays. When
        // nothing is written the ';' is removed with the rest.
        edits.push_back({d.begin, d.end + (block.empty() && d.end < text.size() ? 1 : 0), block});
    }
    // Applied before the uses are read: the declarations hold the counters' names too, and the
    // pass below would refuse them as improper uses.
    ApplyEdits(text, edits);
    if (FindWord(text, "atomic_uint") != std::string::npos)
    {
        error = refused + "atomic_uint is rewritten only in uniform declarations at file scope (not as a function's parameter)";
        return false;
    }
    // The uses: only the three counter functions, each called on a counter by its name.
    edits.clear();
    for (size_t i = 0; i < text.size();)
    {
        // Goes on one character at a time until it stands on the first letter of a word.
        if (!IsIdentChar(text[i]) || (i > 0 && IsIdentChar(text[i - 1])))
        {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < text.size() && IsIdentChar(text[j]))
            ++j;
        const std::string word = text.substr(i, j - i);
        const ComputeCounter* named = nullptr;
        for (const ComputeCounter& c : counters)
            if (c.name == word)
                named = &c;
        const int call = word == "atomicCounterIncrement" ? 1 : word == "atomicCounterDecrement" ? 2 : word == "atomicCounter" ? 3 : 0;
        // A rewritten call is skipped along with its argument, so a counter's name met here stands
        // outside one. Any other variable of the same name is refused as well, since scopes are
        // not followed.
        if (named)
        {
            error = refused + "the counter " + word + " is used other than by atomicCounterIncrement, atomicCounterDecrement or atomicCounter";
            return false;
        }
        if (call == 0)
        {
            i = j;
            continue;
        }
        // name ( counter )
        size_t p = text.find_first_not_of(" \t\r\n", j);
        // A missing '(' makes nameAt npos, and that carries through the steps below to an empty
        // argument, which matches no counter.
        const size_t nameAt = p != std::string::npos && text[p] == '(' ? text.find_first_not_of(" \t\r\n", p + 1) : std::string::npos;
        size_t nameEnd = nameAt;
        while (nameEnd != std::string::npos && nameEnd < text.size() && IsIdentChar(text[nameEnd]))
            ++nameEnd;
        const size_t close = nameEnd != std::string::npos ? text.find_first_not_of(" \t\r\n", nameEnd) : std::string::npos;
        const std::string argument = nameAt != std::string::npos ? text.substr(nameAt, nameEnd - nameAt) : std::string();
        const ComputeCounter* counter = nullptr;
        for (const ComputeCounter& c : counters)
            if (c.name == argument)
                counter = &c;
        // The closing parenthesis must follow the name directly. A call with an expression or an
        // index as its argument ends here.
        if (!counter || close == std::string::npos || text[close] != ')')
        {
            error = refused + word + " is rewritten only when called on a counter by its name";
            return false;
        }
        // Offsets are in bytes and the array is in uints, so a counter at offset 12 becomes
        // element 3.
        const std::string value = CounterArray(counter->binding) + "[" + std::to_string(counter->offset / 4) + "]";
        // A decrement returns the value after it; a read is a plain load of the coherent buffer.
        const std::string replacement = call == 1   ? "atomicAdd(" + value + ", 1u)"
                                        : call == 2 ? "(atomicAdd(" + value + ", 0xFFFFFFFFu) - 1u)"
                                                    : "(" + value + ")";
        edits.push_back({i, close + 1, replacement});
        i = close + 1;
    }
    ApplyEdits(text, edits);
    return true;
}

// Compiles one kernel and fills out with its module and with everything that has to be bound for
// it. The output is cleared at the start, but a late failure can leave it partly filled, so it
// should be read only after a true return.
bool CompileGlslCompute(const std::string& source, ComputeKernel& out, std::string& error)
{
    out = ComputeKernel();
    std::string text = Trim(source);
    // GL links a kernel only with its work-group size; Vulkan's compiler would take 1 x 1 x 1.
    if (text.find("local_size_") == std::string::npos)
    {
        error = "ERROR: Unable to link compute shader! The kernel declares no work-group size (layout(local_size_x = ...) in;)";
        return false;
    }
    // Atomic counters are GL's own: SPIR-V for Vulkan has none, so they become storage buffers.
    std::vector<ComputeCounter> counters;
    if (!RewriteAtomicCounters(text, counters, error))
    {
        error = "ERROR: Unable to link compute shader! " + error;
        return false;
    }
    RaiseVersion(text);
    std::call_once(s_InitOnce, [] { glslang::InitializeProcess(); });
    std::lock_guard<std::mutex> lock(s_CompileLock);
    const EShMessages messages = EShMessages(EShMsgSpvRules | EShMsgVulkanRules);
    // Comes before the program declared further down, which points to it and has to be destroyed
    // first.
    glslang::TShader shader(EShLangCompute);
    const char* chars = text.c_str();
    shader.setStrings(&chars, 1);
    shader.setEnvInput(glslang::EShSourceGlsl, EShLangCompute, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_1);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_3);
    shader.setEnvInputVulkanRulesRelaxed();
    shader.setGlobalUniformSet(0);
    shader.setGlobalUniformBinding(kComputeDefaultBlockBinding - kComputeFirstBlockBinding);
    shader.setAutoMapBindings(true);
    shader.setAutoMapLocations(true);
    // Kernels have their own set of ranges, apart from those of graphics programs. The same
    // constants are subtracted below to get back to the numbers used in the text.
    shader.setShiftBinding(glslang::EResSsbo, kComputeFirstBufferBinding);
    shader.setShiftBinding(glslang::EResUbo, kComputeFirstBlockBinding);
    shader.setShiftBinding(glslang::EResTexture, kComputeFirstSamplerBinding);
    shader.setShiftBinding(glslang::EResSampler, kComputeFirstSamplerBinding);
    shader.setShiftBinding(glslang::EResImage, kComputeFirstImageBinding);
    if (!shader.parse(GetDefaultResources(), 310, EEsProfile, false, false, messages))
    {
        error = std::string("GLSL compute kernel failed to compile:\n") + shader.getInfoLog() + "\n" + NumberedSource(text);
        return false;
    }
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(messages) || !program.mapIO())
    {
        error = std::string("ERROR: Unable to link compute shader!\n") + program.getInfoLog();
        return false;
    }
    // The options list storage blocks apart from uniform blocks, which the buffer loop below
    // relies on, and keep block members that the kernel does not use.
    if (!program.buildReflection(EShReflectionDefault | EShReflectionSeparateBuffers | EShReflectionAllBlockVariables))
    {
        error = "ERROR: Unable to link compute shader! (no reflection)";
        return false;
    }
    // Blocks first: uniforms name theirs by index.
    std::map<int, int> blockOfReflection;
    for (int i = 0; i < program.getNumUniformBlocks(); ++i)
    {
        const glslang::TObjectReflection& b = program.getUniformBlock(i);
        ComputeBlock block;
        const int binding = b.getBinding();
        // The block that gathers the loose uniforms is known by its name or by the binding
        // reserved for it. It is stored with an empty name and binding -1, and the code below
        // tests for that empty name.
        const bool loose = b.name == "gl_DefaultUniformBlock" || binding == kComputeDefaultBlockBinding;
        block.name = loose ? std::string() : b.name;
        block.binding = loose ? -1 : binding - kComputeFirstBlockBinding;
        block.size = (uint32_t)std::max(b.size, 0);
        blockOfReflection[i] = (int)out.blocks.size();
        out.blocks.push_back(block);
    }
    for (int i = 0; i < program.getNumUniformVariables(); ++i)
    {
        const glslang::TObjectReflection& u = program.getUniform(i);
        const glslang::TType* type = u.getType();
        // Samplers and storage images share this basic type. isImage tells them apart, and each
        // kind has its own range to subtract.
        if (type && type->getBasicType() == glslang::EbtSampler)
        {
            ComputeResource r;
            r.name = u.name;
            r.dimension = DimensionOfSampler(*type);
            if (type->getSampler().isImage())
            {
                r.binding = u.getBinding() - kComputeFirstImageBinding;
                out.images.push_back(r);
            }
            else
            {
                r.binding = u.getBinding() - kComputeFirstSamplerBinding;
                out.samplers.push_back(r);
            }
            continue;
        }
        auto block = blockOfReflection.find(u.index);
        // A uniform that belongs to no uniform block has an index the map does not hold, and it is
        // passed over.
        if (block == blockOfReflection.end())
            continue;
        ComputeUniform cu;
        cu.name = u.name;
        // The loose uniforms' block names its members "gl_DefaultUniformBlock.name" in some
        // versions: the name the program uses is the member's.
        const size_t dot = cu.name.rfind('.');
        // "gl_DefaultUniformBlock.speed" becomes "speed", while members of named blocks keep their
        // full name.
        if (out.blocks[(size_t)block->second].name.empty() && dot != std::string::npos)
            cu.name = cu.name.substr(dot + 1);
        cu.glType = u.glDefineType;
        cu.arraySize = std::max(u.size, 1);
        cu.offset = u.offset;
        cu.arrayStride = u.arrayStride;
        cu.block = block->second;
        out.uniforms.push_back(cu);
    }
    for (int i = 0; i < program.getNumBufferBlocks(); ++i)
    {
        const glslang::TObjectReflection& b = program.getBufferBlock(i);
        if (b.name.compare(0, sizeof(kCounterBlock) - 1, kCounterBlock) == 0)
            continue; // the counters' own, bound by the counters' bindings
        ComputeResource r;
        r.name = b.name;
        r.binding = b.getBinding() - kComputeFirstBufferBinding;
        const glslang::TType* type = b.getType();
        // Counts as written unless the block is marked readonly, and also when the compiler gives
        // no type for it.
        r.writes = !(type && type->getQualifier().readonly);
        out.buffers.push_back(r);
    }
    // A binding stated in the text can fall outside its kind's range, where it would run into the
    // next kind's. Such a kernel is refused by name.
    for (const std::vector<ComputeResource>* list : {&out.buffers, &out.samplers, &out.images})
        for (const ComputeResource& r : *list)
            if (r.binding < 0 || r.binding >= kComputeBindingsPerKind)
            {
                error = "ERROR: Unable to link compute shader! " + r.name + " is bound at " + std::to_string(r.binding) +
                        ", past the " + std::to_string(kComputeBindingsPerKind) + " bindings of its kind";
                return false;
            }
    for (const ComputeBlock& b : out.blocks)
        if (!b.name.empty() && (b.binding < 0 || b.binding >= kComputeDefaultBlockBinding - kComputeFirstBlockBinding))
        {
            error = "ERROR: Unable to link compute shader! block " + b.name + " is bound at " + std::to_string(b.binding);
            return false;
        }
    out.counters = counters;
    // Several counters can share a buffer, so each binding is listed once, and the sort puts the
    // list in ascending order.
    for (const ComputeCounter& c : counters)
        if (std::find(out.counterBindings.begin(), out.counterBindings.end(), c.binding) == out.counterBindings.end())
            out.counterBindings.push_back(c.binding);
    std::sort(out.counterBindings.begin(), out.counterBindings.end());
    spv::SpvBuildLogger logger;
    glslang::SpvOptions options;
    glslang::GlslangToSpv(*program.getIntermediate(EShLangCompute), out.module, &logger, &options);
    if (out.module.empty())
    {
        error = "SPIR-V generation failed: " + logger.getAllMessages();
        return false;
    }
    return true;
}

// ----------------------------------------------------------------------------------------------
// Stored form

namespace
{
    const uint32_t kBlobMagic = 0x5650535Au; // "ZSPV"
    // ReadProgramBlob accepts this number alone, so a change to the stored layout needs a new one
    // to have older data refused.
    const uint32_t kBlobVersion = 1;
    // The first word of every SPIR-V module, checked both when a blob is read and when a module is
    // parsed.
    const uint32_t kSpirvMagic = 0x07230203u;

    // Writes the low byte first whatever the host's byte order, so a blob can be read on another
    // machine.
    void PutWord(std::vector<uint8_t>& out, uint32_t w)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back((uint8_t)(w >> (8 * i)));
    }
    // The reverse of PutWord. It reads byte by byte, so the data needs no alignment.
    uint32_t GetWord(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
}

// Stores four header words (magic, version and the two module lengths in words), then the vertex
// words, then the fragment words. Modules of 100 and 60 words make 16 + 640 = 656 bytes.
std::vector<uint8_t> WriteProgramBlob(const ProgramModules& m)
{
    std::vector<uint8_t> out;
    out.reserve(16 + 4 * (m.vertex.size() + m.fragment.size()));
    PutWord(out, kBlobMagic);
    PutWord(out, kBlobVersion);
    PutWord(out, (uint32_t)m.vertex.size());
    PutWord(out, (uint32_t)m.fragment.size());
    for (uint32_t w : m.vertex)
        PutWord(out, w);
    for (uint32_t w : m.fragment)
        PutWord(out, w);
    return out;
}

// Accepts just what WriteProgramBlob lays down, with no bytes missing or left over. Each false
// return leaves out empty.
bool ReadProgramBlob(const uint8_t* data, size_t size, ProgramModules& out, std::string& error)
{
    out = ProgramModules();
    if (!data || size < 16)
    {
        error = "SPIR-V program: shorter than its 16-byte header";
        return false;
    }
    if (GetWord(data) != kBlobMagic)
    {
        error = "SPIR-V program: not a stored program (bad magic)";
        return false;
    }
    if (GetWord(data + 4) != kBlobVersion)
    {
        error = "SPIR-V program: format version " + std::to_string(GetWord(data + 4)) + " is not known";
        return false;
    }
    // The sum is taken in 64 bits, as two 32-bit counts times 4 can pass the 32-bit range and wrap
    // to a size that seems to match.
    const uint64_t vertexWords = GetWord(data + 8), fragmentWords = GetWord(data + 12);
    // Five words are the length of a SPIR-V header. The sizes are tested before the resize below,
    // so a damaged count cannot ask for more memory than the data itself justifies.
    if (vertexWords < 5 || fragmentWords < 5 || (vertexWords + fragmentWords) * 4 != size - 16)
    {
        error = "SPIR-V program: module sizes do not match the data";
        return false;
    }
    out.vertex.resize((size_t)vertexWords);
    out.fragment.resize((size_t)fragmentWords);
    const uint8_t* p = data + 16;
    for (uint32_t& w : out.vertex)
        w = GetWord(p), p += 4;
    for (uint32_t& w : out.fragment)
        w = GetWord(p), p += 4;
    if (out.vertex[0] != kSpirvMagic || out.fragment[0] != kSpirvMagic)
    {
        error = "SPIR-V program: a module lacks the SPIR-V magic number";
        // Both modules are already filled at this point and have to be cleared again.
        out = ProgramModules();
        return false;
    }
    return true;
}

// ----------------------------------------------------------------------------------------------
// Reflection

namespace
{
    // Opcode numbers from the SPIR-V specification, for the instructions Parse looks at.
    enum
    {
        kOpName = 5, kOpMemberName = 6, kOpEntryPoint = 15, kOpTypeBool = 20, kOpTypeInt = 21, kOpTypeFloat = 22, kOpTypeVector = 23,
        kOpTypeMatrix = 24, kOpTypeImage = 25, kOpTypeSampledImage = 27, kOpTypeArray = 28, kOpTypeStruct = 30, kOpTypePointer = 32,
        kOpConstant = 43, kOpVariable = 59, kOpLoad = 61, kOpAccessChain = 65, kOpInBoundsAccessChain = 66, kOpDecorate = 71,
        kOpMemberDecorate = 72,
    };
    // Decoration numbers, used as the last part of the keys in Module's two decoration maps.
    enum { kDecBlock = 2, kDecNonWritable = 24, kDecBuiltIn = 11, kDecMatrixStride = 7, kDecArrayStride = 6, kDecLocation = 30, kDecBinding = 33, kDecOffset = 35 };
    // Storage classes. ReflectModule picks the kind of a variable by these first and by its type
    // second.
    enum { kStorageInput = 1, kStorageUniform = 2, kStorageUniformConstant = 0, kStorageBuffer = 12 };

    struct TypeInfo
    {
        int op = 0;
        // The operands that follow the result id. A vector holds its component type and count, a
        // matrix its column type and count, an array its element type and the id of its length
        // constant, a pointer its storage class and pointee, an int its width and signedness.
        uint32_t a = 0, b = 0, c = 0; // operands by opcode
        uint32_t sampled = 0, format = 0; // images: 1 sampled, 2 read and written; the format
        // Type ids of a struct's members, in order.
        std::vector<uint32_t> members;
    };

    // What Parse gathers from one module, keyed by SPIR-V ids. Names, types and decorations are
    // joined later by ReflectModule, so the order in which the instructions appear does not
    // matter.
    struct Module
    {
        std::map<uint32_t, std::string> names;
        // Keyed by struct id and member index.
        std::map<std::pair<uint32_t, uint32_t>, std::string> memberNames;
        std::map<uint32_t, TypeInfo> types;
        // Holds the first value word of a constant, which is enough for the 32-bit array lengths
        // looked up here.
        std::map<uint32_t, uint32_t> constants;
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> decorations;       // (id, decoration) -> value
        // Keyed by struct id, member index and decoration.
        std::map<std::tuple<uint32_t, uint32_t, uint32_t>, uint32_t> memberDecorations;
        struct Variable { uint32_t id, pointerType, storage; };
        std::vector<Variable> variables;
        std::set<uint32_t> read; // variables a load or an access chain reads from
        bool vertex = false;
    };

    // SPIR-V packs text four characters to a word, low byte first, and ends it with a zero. The
    // count bounds the read when that zero is absent.
    std::string ReadString(const uint32_t* words, size_t count)
    {
        std::string s;
        for (size_t i = 0; i < count; ++i)
            for (int b = 0; b < 4; ++b)
            {
                const char c = (char)((words[i] >> (8 * b)) & 0xFF);
                if (c == 0)
                    return s;
                s.push_back(c);
            }
        return s;
    }

    // Walks the instructions once and fills the maps. Opcodes it has no case for are stepped over
    // by their length, so modules with other instructions still parse.
    bool Parse(const std::vector<uint32_t>& w, Module& m, std::string& error)
    {
        if (w.size() < 5 || w[0] != kSpirvMagic)
        {
            error = "SPIR-V module: no header";
            return false;
        }
        // The first five words are the module's header, and instructions start behind them.
        for (size_t i = 5; i < w.size();)
        {
            // The low half is the opcode and the high half the length in words, this one included:
            // 0x00040017 is opcode 23, a vector type, in 4 words.
            const uint32_t op = w[i] & 0xFFFF, count = w[i] >> 16;
            // A length of 0 would keep the loop on the same word for ever, and one too long would
            // read past the module.
            if (count == 0 || count > w.size() - i)
            {
                error = "SPIR-V module: instruction at word " + std::to_string(i) + " runs past the end";
                return false;
            }
            const uint32_t* o = &w[i + 1];
            const size_t n = count - 1;
            switch (op)
            {
            case kOpName:
                if (n >= 1) m.names[o[0]] = ReadString(o + 1, n - 1);
                break;
            case kOpMemberName:
                if (n >= 2) m.memberNames[{o[0], o[1]}] = ReadString(o + 2, n - 2);
                break;
            case kOpEntryPoint:
                // Execution model 0 is the vertex stage.
                if (n >= 1) m.vertex = o[0] == 0;
                break;
            case kOpTypeBool: case kOpTypeInt: case kOpTypeFloat: case kOpTypeVector: case kOpTypeMatrix:
            case kOpTypeImage: case kOpTypeSampledImage: case kOpTypeArray: case kOpTypePointer:
                if (n >= 1)
                {
                    TypeInfo t;
                    t.op = (int)op;
                    t.a = n > 1 ? o[1] : 0;
                    t.b = n > 2 ? o[2] : 0;
                    t.c = n > 3 ? o[3] : 0;
                    if (op == kOpTypeImage)
                    {
                        // The operands after the depth flag tell arrayed and multisampled images
                        // and are not kept. These two are the sampled mode and the texel format.
                        t.sampled = n > 6 ? o[6] : 0;
                        t.format = n > 7 ? o[7] : 0;
                    }
                    m.types[o[0]] = t;
                }
                break;
            case kOpTypeStruct:
                if (n >= 1)
                {
                    TypeInfo t;
                    t.op = (int)op;
                    t.members.assign(o + 1, o + n);
                    m.types[o[0]] = t;
                }
                break;
            case kOpConstant:
                // The instruction gives the type first, then the id, then the value.
                if (n >= 3) m.constants[o[1]] = o[2];
                break;
            case kOpVariable:
                if (n >= 3) m.variables.push_back({o[1], o[0], o[2]});
                break;
            case kOpLoad:
            case kOpAccessChain:
            case kOpInBoundsAccessChain:
                // The third operand is the pointer a load reads or the base an access chain starts
                // from.
                if (n >= 3) m.read.insert(o[2]);
                break;
            case kOpDecorate:
                // A decoration without a value is stored as 1, so its presence in the map is what
                // counts.
                if (n >= 2) m.decorations[{o[0], o[1]}] = n >= 3 ? o[2] : 1;
                break;
            case kOpMemberDecorate:
                if (n >= 3) m.memberDecorations[{o[0], o[1], o[2]}] = n >= 4 ? o[3] : 1;
                break;
            default:
                break;
            }
            i += count;
        }
        return true;
    }

    // Returns null for an id that is not a recorded type. The pointer leads into the module's map
    // and lasts as long as that map is left alone.
    const TypeInfo* TypeOf(const Module& m, uint32_t id)
    {
        auto it = m.types.find(id);
        return it == m.types.end() ? nullptr : &it->second;
    }

    // Leaves value as it was when the decoration is missing, so a caller can set a default before
    // the call.
    bool Decoration(const Module& m, uint32_t id, uint32_t dec, uint32_t& value)
    {
        auto it = m.decorations.find({id, dec});
        if (it == m.decorations.end())
            return false;
        value = it->second;
        return true;
    }

    // Fills the scalar kind, vector size and column count of a member type; false for types the
    // device cannot write (structs inside blocks, images).
    bool DescribeMember(const Module& m, uint32_t typeID, BlockMember& out, int depth = 0)
    {
        const TypeInfo* t = TypeOf(m, typeID);
        // The depth limit ends the recursion for a type that refers back to itself.
        if (!t || depth > 4)
            return false;
        switch (t->op)
        {
        case kOpTypeFloat: out.baseType = kFloat; return true;
        // The second operand of an int type is its signedness, 0 for unsigned.
        case kOpTypeInt: out.baseType = t->b ? kInt : kUInt; return true;
        case kOpTypeBool: out.baseType = kBool; return true;
        case kOpTypeVector: out.components = (int)t->b; return DescribeMember(m, t->a, out, depth + 1);
        case kOpTypeMatrix:
        {
            out.columns = (int)t->b;
            const TypeInfo* column = TypeOf(m, t->a);
            if (!column || column->op != kOpTypeVector)
                return false;
            out.components = (int)column->b;
            // A member "mat4 bones[8]" ends with array size 8, 4 columns, 4 components and base
            // type float. Matrices of other scalar kinds are refused.
            return DescribeMember(m, column->a, out, depth + 1) && out.baseType == kFloat;
        }
        case kOpTypeArray:
        {
            auto c = m.constants.find(t->b);
            // The length is the id of a constant, not a number. An array size that is no longer 1
            // means an outer array was already counted, so arrays of arrays are refused.
            if (c == m.constants.end() || c->second == 0 || c->second > 4096 || out.arraySize != 1)
                return false;
            out.arraySize = (int)c->second;
            return DescribeMember(m, t->a, out, depth + 1);
        }
        default: return false;
        }
    }

    // Bytes from the member's start to the end of its last scalar, without the padding behind it.
    uint32_t MemberBytes(const BlockMember& b)
    {
        // The last column counts only its own components: a mat3 with stride 16 takes 16 * 2 + 12
        // = 44 bytes. The last array element is treated the same way, so vec3[4] with stride 16
        // takes 16 * 3 + 12 = 60.
        const uint32_t element = b.columns > 1 ? b.matrixStride * (uint32_t)(b.columns - 1) + 4u * (uint32_t)b.components : 4u * (uint32_t)b.components;
        return b.arraySize > 1 ? b.arrayStride * (uint32_t)(b.arraySize - 1) + element : element;
    }

    // The members of a block's struct type at a base offset: plain members as they are, struct
    // members (and arrays of them) flattened as "outer.inner" and "outer[i].inner", the names
    // GL gives them.
    void AddBlockMembers(const Module& m, uint32_t structID, const std::string& prefix, uint32_t base, Block& block, int depth)
    {
        const TypeInfo* t = TypeOf(m, structID);
        if (!t || t->op != kOpTypeStruct || depth > 4)
            return;
        for (uint32_t i = 0; i < t->members.size(); ++i)
        {
            auto mn = m.memberNames.find({structID, i});
            auto off = m.memberDecorations.find({structID, i, kDecOffset});
            // A member without an offset has no known place in the block and is left out.
            if (off == m.memberDecorations.end())
                continue;
            const std::string name = prefix + (mn == m.memberNames.end() ? std::string() : mn->second);
            // Offsets inside a nested struct count from that struct, so the base is added at every
            // level: a member at 16 in a struct at 32 lies at 48.
            const uint32_t offset = base + off->second;
            const TypeInfo* mt = TypeOf(m, t->members[i]);
            if (mt && mt->op == kOpTypeStruct)
            {
                AddBlockMembers(m, t->members[i], name + ".", offset, block, depth + 1);
                continue;
            }
            const TypeInfo* element = mt && mt->op == kOpTypeArray ? TypeOf(m, mt->a) : nullptr;
            if (element && element->op == kOpTypeStruct)
            {
                uint32_t stride = 0;
                auto count = m.constants.find(mt->b);
                // The array stride decorates the array's type, not the member. Arrays without a
                // known stride or length, or with more than 64 elements, are left out whole.
                if (!Decoration(m, t->members[i], kDecArrayStride, stride) || count == m.constants.end() || count->second > 64)
                    continue;
                // With the array at 64 and a stride of 32, the members of element 2 start at 64 +
                // 2 * 32 = 128.
                for (uint32_t e = 0; e < count->second; ++e)
                    AddBlockMembers(m, mt->a, name + "[" + std::to_string(e) + "].", offset + e * stride, block, depth + 1);
                continue;
            }
            BlockMember member;
            member.name = name;
            member.offset = offset;
            // A matrix stride decorates the struct member, while the array stride below is again
            // read from the type.
            auto stride = m.memberDecorations.find({structID, i, kDecMatrixStride});
            if (stride != m.memberDecorations.end())
                member.matrixStride = stride->second;
            if (mt && mt->op == kOpTypeArray)
                Decoration(m, t->members[i], kDecArrayStride, member.arrayStride);
            if (!DescribeMember(m, t->members[i], member))
                continue;
            // The size grows to the furthest end of the members recorded here, so skipped members
            // and trailing padding do not count.
            block.size = std::max(block.size, member.offset + MemberBytes(member));
            block.members.push_back(member);
        }
    }

    // Adds one module's resources to out. It runs once per stage on the same Reflection, so each
    // kind of resource is checked against the bindings already listed before it is added.
    void ReflectModule(const Module& m, Reflection& out)
    {
        for (const Module::Variable& v : m.variables)
        {
            const TypeInfo* ptr = TypeOf(m, v.pointerType);
            if (!ptr || ptr->op != kOpTypePointer)
                continue;
            const uint32_t pointee = ptr->b;
            const TypeInfo* t = TypeOf(m, pointee);
            if (!t)
                continue;
            uint32_t binding = 0, location = 0, builtin = 0;
            if (v.storage == kStorageBuffer && t->op == kOpTypeStruct && Decoration(m, v.id, kDecBinding, binding))
            {
                auto name = m.names.find(pointee);
                const std::string typeName = name == m.names.end() ? std::string() : name->second;
                // Name and range must both match for a counter block. It goes into counterBindings
                // and leaves through the continue, so it does not show up as a storage buffer too.
                if (typeName.compare(0, sizeof(kCounterBlock) - 1, kCounterBlock) == 0 && (int)binding >= kFirstCounterBinding)
                {
                    const int counter = (int)binding - kFirstCounterBinding;
                    if (std::find(out.counterBindings.begin(), out.counterBindings.end(), counter) == out.counterBindings.end())
                        out.counterBindings.push_back(counter);
                    continue;
                }
                // Read-only when every member is (the text's readonly marks each member).
                bool writes = false;
                for (uint32_t i = 0; i < t->members.size(); ++i)
                    writes |= !m.memberDecorations.count({pointee, i, kDecNonWritable});
                uint32_t nonWritable = 0;
                if (Decoration(m, v.id, kDecNonWritable, nonWritable))
                    writes = false;
                bool known = false;
                for (StorageBinding& s : out.storage)
                    if (s.binding == (int)binding - kFirstStorageBinding)
                    {
                        known = true;
                        // A buffer written by either stage counts as written.
                        s.writes |= writes;
                    }
                if (!known)
                    out.storage.push_back({typeName, (int)binding - kFirstStorageBinding, 2, 0, writes});
            }
            else if (v.storage == kStorageUniformConstant && t->op == kOpTypeImage && t->sampled == 2 && Decoration(m, v.id, kDecBinding, binding))
            {
                bool known = false;
                for (const StorageBinding& s : out.images)
                    known |= s.binding == (int)binding - kFirstImageBinding;
                if (known)
                    continue;
                auto name = m.names.find(v.id);
                StorageBinding s;
                s.name = name == m.names.end() ? std::string() : name->second;
                s.binding = (int)binding - kFirstImageBinding;
                s.dimension = t->b == 2 ? kTexDim3D : t->b == 3 ? kTexDimCUBE : kTexDim2D;
                s.format = t->format;
                uint32_t nonWritable = 0;
                s.writes = !Decoration(m, v.id, kDecNonWritable, nonWritable);
                out.images.push_back(s);
            }
            else if (v.storage == kStorageUniform && t->op == kOpTypeStruct && Decoration(m, v.id, kDecBinding, binding))
            {
                bool known = false;
                // A block that both stages declare shares one binding, thanks to
                // AssignBlockBindings, so the second stage finds it listed already.
                for (const Block& b : out.blocks)
                    known |= b.binding == (int)binding;
                if (known)
                    continue;
                Block block;
                auto name = m.names.find(pointee);
                block.name = name == m.names.end() ? std::string() : name->second;
                // Blocks and samplers keep the full binding number from the module. Storage
                // buffers, images and counters are stored relative to the start of their range.
                block.binding = (int)binding;
                AddBlockMembers(m, pointee, std::string(), 0, block, 0);
                out.blocks.push_back(block);
            }
            else if (v.storage == kStorageUniformConstant && Decoration(m, v.id, kDecBinding, binding))
            {
                // Only combined image samplers go on from here. For any other type image is null
                // and the variable is skipped.
                const TypeInfo* image = t->op == kOpTypeSampledImage ? TypeOf(m, t->a) : nullptr;
                if (!image || image->op != kOpTypeImage)
                    continue;
                // A sampler the stage declares and never samples gets no binding of the compiler's
                // (it reads 0, a uniform block's), and needs none.
                if (!m.read.count(v.id))
                    continue;
                bool known = false;
                for (const Sampler& s : out.samplers)
                    known |= s.binding == (int)binding;
                if (known)
                    continue;
                Sampler s;
                auto name = m.names.find(v.id);
                s.name = name == m.names.end() ? std::string() : name->second;
                s.binding = (int)binding;
                // OpTypeImage operands: sampled type, dim (1 2D, 2 3D, 3 cube), depth.
                s.dimension = image->b == 2 ? kTexDim3D : image->b == 3 ? kTexDimCUBE : kTexDim2D;
                // A depth operand of 1 marks a texture sampled with a depth comparison.
                s.shadow = image->c == 1;
                out.samplers.push_back(s);
            }
            else if (m.vertex && v.storage == kStorageInput && !Decoration(m, v.id, kDecBuiltIn, builtin) &&
                     Decoration(m, v.id, kDecLocation, location))
            {
                VertexInput in;
                auto name = m.names.find(v.id);
                in.name = name == m.names.end() ? std::string() : name->second;
                in.location = (int)location;
                // Used only to work out how many locations the input spans: a mat4 gives 4 and a
                // vec2[3] gives 3.
                BlockMember shape;
                if (DescribeMember(m, pointee, shape))
                    in.locations = std::max(1, shape.columns) * std::max(1, shape.arraySize);
                out.inputs.push_back(in);
            }
        }
    }
}

// Reflects a compiled or reloaded program from its words alone, without glslang, so it needs
// neither the setup nor the compile lock.
bool ReflectProgram(const ProgramModules& modules, Reflection& out, std::string& error)
{
    out = Reflection();
    Module v, f;
    if (!Parse(modules.vertex, v, error) || !Parse(modules.fragment, f, error))
        return false;
    // The stage is set from the module's place in ProgramModules, over whatever Parse read from
    // the entry point.
    v.vertex = true;
    f.vertex = false;
    // The vertex stage goes first, so for a binding both stages use, the name and layout listed
    // come from the vertex module.
    ReflectModule(v, out);
    ReflectModule(f, out);
    std::sort(out.counterBindings.begin(), out.counterBindings.end());
    return true;
}
}
