// Managed stack traces: glibc's unwinder for the addresses, elfutils' libdw for names, inlined
// frames, files and lines, and the metadata for managed names.
#include "Platform/Vantix/VantixStackTrace.h"

#include <cxxabi.h>
#include <dwarf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "Platform/Vantix/VantixMetadata.h"

namespace Vantix
{
namespace
{
// ---- names ---------------------------------------------------------------------------------------

std::string Demangle(const char* name)
{
    if (name == nullptr)
        return std::string();
    int status = 0;
    char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (d == nullptr)
        return name;
    std::string s(d);
    free(d);
    return s;
}

// Splits at "::" outside <>, () and {} (a demangled name's scopes).
std::vector<std::string> SplitScopes(const std::string& s)
{
    std::vector<std::string> parts;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i)
    {
        const char c = s[i];
        if (depth == 0 && i == start && s.compare(i, 8, "operator") == 0)
        {
            // operator<, operator(), operator-> ...: the rest is the operator's name
            parts.push_back(s.substr(start));
            return parts;
        }
        if (c == '<' || c == '(' || c == '{' || c == '[')
            ++depth;
        else if ((c == '>' || c == ')' || c == '}' || c == ']') && depth > 0)
            --depth;
        else if (c == ':' && depth == 0 && i + 1 < s.size() && s[i + 1] == ':')
        {
            parts.push_back(s.substr(start, i - start));
            start = i + 2;
            ++i;
        }
    }
    parts.push_back(s.substr(start));
    return parts;
}

std::string StripTemplateArgs(const std::string& s)
{
    if (s.compare(0, 8, "operator") == 0)
        return s;
    const size_t lt = s.find('<', 1); // "<Drive>b__1" is a name, not a template
    return lt == std::string::npos || s[0] == '<' ? s : s.substr(0, lt);
}

// Splits "a, b<c, d>, e" at top-level commas.
std::vector<std::string> SplitParams(const std::string& s)
{
    std::vector<std::string> parts;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i)
    {
        const char c = i < s.size() ? s[i] : ',';
        if (c == '<' || c == '(' || c == '{' || c == '[')
            ++depth;
        else if ((c == '>' || c == ')' || c == '}' || c == ']') && depth > 0)
            --depth;
        else if (c == ',' && depth == 0)
        {
            size_t a = start, b = i;
            while (a < b && s[a] == ' ')
                ++a;
            while (b > a && s[b - 1] == ' ')
                --b;
            if (b > a)
                parts.push_back(s.substr(a, b - a));
            start = i + 1;
        }
    }
    return parts;
}

// The managed short name of a C++ parameter type ("int" -> "Int32", "Vantix::Ref<Game::Car>" -> "Car").
std::string ManagedTypeName(std::string t)
{
    for (const char* q : {" const", "const ", "volatile "})
        for (size_t p; (p = t.find(q)) != std::string::npos;)
            t.erase(p, std::strlen(q));
    while (!t.empty() && (t.back() == '&' || t.back() == '*' || t.back() == ' '))
        t.pop_back();
    static const struct
    {
        const char* cpp;
        const char* managed;
    } kBuiltins[] = {
        {"int", "Int32"}, {"unsigned int", "UInt32"}, {"long", "Int64"}, {"unsigned long", "UInt64"},
        {"long long", "Int64"}, {"unsigned long long", "UInt64"}, {"short", "Int16"}, {"unsigned short", "UInt16"},
        {"signed char", "SByte"}, {"unsigned char", "Byte"}, {"char", "SByte"}, {"bool", "Boolean"},
        {"float", "Single"}, {"double", "Double"}, {"char16_t", "Char"}, {"void", "Void"},
    };
    for (const auto& b : kBuiltins)
        if (t == b.cpp)
            return b.managed;
    for (const char* wrapper : {"Vantix::Ref<", "Ref<"})
        if (t.compare(0, std::strlen(wrapper), wrapper) == 0 && t.back() == '>')
            return ManagedTypeName(t.substr(std::strlen(wrapper), t.size() - std::strlen(wrapper) - 1));
    std::vector<std::string> scopes = SplitScopes(t);
    return StripTemplateArgs(scopes.back());
}
} // namespace

bool ParseFunctionName(const std::string& demangledIn, StackFrameInfo& out)
{
    std::string s = demangledIn;
    // The optimiser's copies ("f() [clone .constprop.0] [clone .cold]") are the function itself.
    for (size_t at; (at = s.rfind(" [clone ")) != std::string::npos && s.back() == ']';)
        s.erase(at);
    // Trailing qualifiers of member functions.
    for (bool again = true; again;)
    {
        again = false;
        for (const char* q : {" const", " volatile", " &&", " &", " noexcept"})
        {
            const size_t n = std::strlen(q);
            if (s.size() > n && s.compare(s.size() - n, n, q) == 0)
            {
                s.erase(s.size() - n);
                again = true;
            }
        }
    }
    std::string params;
    if (!s.empty() && s.back() == ')')
    {
        int depth = 0;
        size_t i = s.size();
        while (i-- > 0)
        {
            if (s[i] == ')')
                ++depth;
            else if (s[i] == '(' && --depth == 0)
                break;
        }
        if (i == std::string::npos || i >= s.size())
            return false;
        params = s.substr(i + 1, s.size() - i - 2);
        s.erase(i);
    }
    // A leading return type (templates demangle with one): drop it at the last top-level space
    // before the name (spaces inside an operator's name do not count).
    {
        size_t end = s.find("::operator");
        if (end == std::string::npos)
            end = s.compare(0, 8, "operator") == 0 ? 0 : s.size();
        int depth = 0;
        size_t cut = std::string::npos;
        for (size_t i = 0; i < end; ++i)
        {
            const char c = s[i];
            if (c == '<' || c == '(' || c == '{' || c == '[')
                ++depth;
            else if ((c == '>' || c == ')' || c == '}' || c == ']') && depth > 0)
                --depth;
            else if (c == ' ' && depth == 0)
                cut = i;
        }
        if (cut != std::string::npos)
            s.erase(0, cut + 1);
    }
    std::vector<std::string> scopes = SplitScopes(s);
    if (scopes.empty() || scopes.back().empty())
        return false;

    // A lambda: "Outer::Method(args)::{lambda(int)#1}::operator()" is named "<Method>b__1" of Outer.
    for (size_t i = scopes.size(); i-- > 0;)
    {
        if (scopes[i].compare(0, 8, "{lambda(") != 0)
            continue;
        std::string number = "0";
        const size_t hash = scopes[i].rfind('#');
        if (hash != std::string::npos)
            number = scopes[i].substr(hash + 1, scopes[i].size() - hash - 2);
        std::string enclosing = i > 0 ? scopes[i - 1] : std::string("lambda");
        const size_t paren = enclosing.find('(');
        if (paren != std::string::npos)
            enclosing.erase(paren);
        scopes.resize(i > 0 ? i - 1 : 0);
        scopes.push_back("<" + StripTemplateArgs(enclosing) + ">b__" + number);
        break;
    }
    out.methodName = StripTemplateArgs(scopes.back());
    scopes.pop_back();
    out.className.clear();
    out.nameSpace.clear();
    int arity = 0; // template arguments of the class: generic classes register as "Name`N"
    if (!scopes.empty())
    {
        const std::string& c = scopes.back();
        const size_t lt = c.find('<');
        if (lt != std::string::npos && lt > 0 && c.back() == '>')
            arity = static_cast<int>(SplitParams(c.substr(lt + 1, c.size() - lt - 2)).size());
        out.className = StripTemplateArgs(c);
        scopes.pop_back();
    }
    for (const std::string& n : scopes)
    {
        if (n == "(anonymous namespace)")
            continue;
        if (!out.nameSpace.empty())
            out.nameSpace += ".";
        out.nameSpace += StripTemplateArgs(n);
    }
    out.parameterTypes.clear();
    for (const std::string& p : SplitParams(params))
        if (p != "void")
            out.parameterTypes.push_back(ManagedTypeName(p));

    // Managed names where the C++ scope matches a registered class.
    RtClass* k = FindClassAnywhere(out.nameSpace.c_str(),
                                   (arity > 0 ? out.className + "`" + std::to_string(arity) : out.className).c_str());
    if (k != nullptr)
    {
        out.nameSpace = k->nameSpace;
        out.className = k->name;
        for (RtMethod* m : k->methods)
            if (m->name == out.methodName && m->params.size() == out.parameterTypes.size())
            {
                out.method = m;
                for (size_t i = 0; i < m->params.size(); ++i)
                    if (m->params[i] && m->params[i]->klass)
                        out.parameterTypes[i] = m->params[i]->klass->name;
                break;
            }
    }
    return true;
}

namespace
{
// ---- symbolization -----------------------------------------------------------------------------------

// The process's modules as libdw sees them: one per process, reported again when an address falls
// outside every module known (a library loaded later). libdw is not thread-safe on one Dwfl.
std::mutex g_DwflLock;
Dwfl* g_Dwfl = nullptr;

char* g_DebugInfoPath = nullptr;
const Dwfl_Callbacks kCallbacks = {dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo, nullptr, &g_DebugInfoPath};

// A module's functions sorted by address. libdw looks a name up by walking the whole symbol
// table, which for the program's hundred thousand symbols made each frame cost about a
// millisecond; the table is walked once per module instead.
struct FunctionSymbol
{
    Dwarf_Addr start = 0;
    Dwarf_Addr end = 0;   // past the last byte; a symbol without a size reaches the next one
    const char* name = nullptr; // in libelf's string table, alive as long as the module
    bool global = false;
};
using SymbolIndex = std::vector<FunctionSymbol>;
std::unordered_map<Dwfl_Module*, SymbolIndex> g_SymbolIndexes;

const SymbolIndex& GetSymbolIndex(Dwfl_Module* mod)
{
    auto found = g_SymbolIndexes.find(mod);
    if (found != g_SymbolIndexes.end())
        return found->second;
    SymbolIndex& index = g_SymbolIndexes[mod];
    const int count = dwfl_module_getsymtab(mod);
    for (int i = 1; i < count; ++i)
    {
        GElf_Sym sym;
        GElf_Addr addr = 0;
        GElf_Word section = 0;
        const char* name = dwfl_module_getsym_info(mod, i, &sym, &addr, &section, nullptr, nullptr);
        const int type = GELF_ST_TYPE(sym.st_info);
        if (name == nullptr || name[0] == '\0' || section == SHN_UNDEF || addr == 0 || (type != STT_FUNC && type != STT_GNU_IFUNC))
            continue;
        index.push_back({addr, addr + sym.st_size, name, GELF_ST_BIND(sym.st_info) != STB_LOCAL});
    }
    // By address; at one address the global name first, as libdw prefers it.
    std::sort(index.begin(), index.end(), [](const FunctionSymbol& a, const FunctionSymbol& b) {
        return a.start != b.start ? a.start < b.start : a.global > b.global;
    });
    for (size_t i = 0; i < index.size(); ++i)
        if (index[i].end == index[i].start)
            index[i].end = i + 1 < index.size() ? index[i + 1].start : index[i].start + 1;
    return index;
}

// The name of the function at `pc` from the module's symbol table.
const char* FunctionNameAt(Dwfl_Module* mod, Dwarf_Addr pc)
{
    const SymbolIndex& index = GetSymbolIndex(mod);
    auto after = std::upper_bound(index.begin(), index.end(), pc, [](Dwarf_Addr a, const FunctionSymbol& s) { return a < s.start; });
    // Functions do not overlap, but a short symbol may sit inside a longer one (an alias of a
    // piece of it): the nearest few starts below are tried, the global name among equal starts.
    for (int tries = 0; tries < 16 && after != index.begin(); ++tries)
    {
        --after;
        if (pc < after->end)
        {
            while (after != index.begin() && (after - 1)->start == after->start)
                --after;
            return after->name;
        }
    }
    return nullptr;
}

bool ReportModules()
{
    if (g_Dwfl == nullptr)
        g_Dwfl = dwfl_begin(&kCallbacks);
    if (g_Dwfl == nullptr)
        return false;
    // Modules reported again may be new objects: their tables are made again when asked for.
    g_SymbolIndexes.clear();
    dwfl_report_begin(g_Dwfl);
    const int rc = dwfl_linux_proc_report(g_Dwfl, getpid());
    dwfl_report_end(g_Dwfl, nullptr, nullptr);
    return rc == 0;
}

// Frames the trace leaves out: the C++ library, the test framework, the runtime's raising and
// capturing machinery, and the program's entry.
bool IsHiddenFunction(const std::string& demangled)
{
    static const char* const kPrefixes[] = {
        "std::", "__gnu_cxx::", "testing::", "void testing::", "bool testing::", "__cxa", "_Unwind", "__libc",
        "Vantix::Raise(", "Vantix::ThrowNew(", "Vantix::ThrowFormat(", "Vantix::Throw<", "void Vantix::Throw<",
        "Vantix::ThrowArgument", "Vantix::ThrowNullReference(", "Vantix::ThrowIndexOutOfRange(",
        "Vantix::ThrowInvalidCast(", "Vantix::ThrowCollectionModified(", "Vantix::ThrowKeyNotFound(",
        "Vantix::ThrowDuplicateKey(", "Vantix::CaptureStack", "Vantix::CurrentStackTrace(", "Vantix::Linq::Throw",
        "RUN_ALL_TESTS(", "Vantix::InvokerOf<", "Vantix::RtObject* Vantix::InvokerOf<",
    };
    if (demangled == "main" || demangled == "_start")
        return true;
    for (const char* p : kPrefixes)
        if (demangled.compare(0, std::strlen(p), p) == 0)
            return true;
    return false;
}

bool IsSystemModule(const char* path)
{
    if (path == nullptr)
        return true;
    const char* base = std::strrchr(path, '/');
    base = base ? base + 1 : path;
    for (const char* lib : {"libc.so", "libstdc++", "libgcc_s", "libgc.so", "libgtest", "ld-linux", "libasan", "libubsan", "libtsan", "[vdso]"})
        if (std::strncmp(base, lib, std::strlen(lib)) == 0)
            return true;
    return false;
}

// The mangled (or plain) name of a DWARF subprogram or inlined subroutine.
std::string DieFunctionName(Dwarf_Die* die)
{
    Dwarf_Attribute attr;
    for (int at : {DW_AT_linkage_name, DW_AT_MIPS_linkage_name})
        if (dwarf_attr_integrate(die, at, &attr) != nullptr)
            if (const char* n = dwarf_formstring(&attr))
                return Demangle(n);
    if (dwarf_attr_integrate(die, DW_AT_name, &attr) != nullptr)
        if (const char* n = dwarf_formstring(&attr))
            return n;
    return std::string();
}

void AddFrame(std::vector<StackFrameInfo>& frames, const std::string& name, const char* file, int line)
{
    if (name.empty() || IsHiddenFunction(name))
        return;
    // The name is parsed once the symboliser's lock is let go (see ParseFrameNames).
    StackFrameInfo f;
    f.methodName = name;
    if (file != nullptr)
        f.file = file;
    f.line = line;
    frames.push_back(std::move(f));
}

// The frames at one code address: inlined calls innermost first, then the function itself.
void SymbolizeAddress(Dwfl* dwfl, Dwarf_Addr pc, std::vector<StackFrameInfo>& frames)
{
    Dwfl_Module* mod = dwfl_addrmodule(dwfl, pc);
    if (mod == nullptr)
        return;
    const char* modPath = dwfl_module_info(mod, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (IsSystemModule(modPath))
        return;

    const char* file = nullptr;
    int line = 0;
    if (Dwfl_Line* l = dwfl_module_getsrc(mod, pc))
        file = dwfl_lineinfo(l, nullptr, &line, nullptr, nullptr, nullptr);

    Dwarf_Addr bias = 0;
    Dwarf_Die* cu = dwfl_module_addrdie(mod, pc, &bias);
    Dwarf_Die* scopes = nullptr;
    const int nscopes = cu ? dwarf_getscopes(cu, pc - bias, &scopes) : 0;
    bool named = false; // the function itself (not only calls inlined into it) was named
    if (nscopes > 0)
    {
        Dwarf_Files* files = nullptr;
        size_t nfiles = 0;
        dwarf_getsrcfiles(cu, &files, &nfiles);
        for (int i = 0; i < nscopes; ++i)
        {
            const int tag = dwarf_tag(&scopes[i]);
            if (tag != DW_TAG_inlined_subroutine && tag != DW_TAG_subprogram)
                continue;
            AddFrame(frames, DieFunctionName(&scopes[i]), file, line);
            if (tag == DW_TAG_subprogram)
            {
                named = true;
                break;
            }
            // The caller of an inlined call is at the call site.
            Dwarf_Attribute attr;
            Dwarf_Word callFile = 0, callLine = 0;
            file = nullptr;
            line = 0;
            if (dwarf_formudata(dwarf_attr(&scopes[i], DW_AT_call_file, &attr), &callFile) == 0 && files != nullptr)
                file = dwarf_filesrc(files, callFile, nullptr, nullptr);
            if (dwarf_formudata(dwarf_attr(&scopes[i], DW_AT_call_line, &attr), &callLine) == 0)
                line = static_cast<int>(callLine);
        }
    }
    free(scopes);
    // Light debug information describes inlined calls but not always the function around them:
    // its name comes from the symbol table, its place from the innermost call site.
    if (!named)
        AddFrame(frames, Demangle(FunctionNameAt(mod, pc)), file, line);
}
} // namespace

// Not inlined: the frames to skip are counted from this function's own.
__attribute__((noinline)) int CaptureStackAddresses(void** out, int max, int skip)
{
    if (max <= 0)
        return 0;
    constexpr int kLimit = 256;
    void* buf[kLimit];
    // One more for this function's own frame.
    int n = backtrace(buf, kLimit);
    int first = 1 + (skip > 0 ? skip : 0);
    int count = 0;
    for (int i = first; i < n && count < max; ++i)
        out[count++] = buf[i];
    return count;
}

// Parsing a name looks its class up in the managed registry; a registration that logs holds
// that registry while its stack trace takes the symboliser's lock, so no name is parsed under it.
static void ParseFrameNames(std::vector<StackFrameInfo>& frames)
{
    for (StackFrameInfo& raw : frames)
    {
        StackFrameInfo f;
        if (!ParseFunctionName(raw.methodName, f))
        {
            f = StackFrameInfo();
            f.methodName = raw.methodName;
        }
        f.file = std::move(raw.file);
        f.line = raw.line;
        raw = std::move(f);
    }
}

std::vector<StackFrameInfo> SymbolizeStack(void* const* addresses, int count)
{
    std::vector<StackFrameInfo> frames;
    {
        std::lock_guard<std::mutex> lock(g_DwflLock);
        if (g_Dwfl == nullptr && !ReportModules())
            return frames;
        bool reported = false;
        for (int i = 0; i < count; ++i)
        {
            // A return address points after the call: look up the call instruction itself.
            const Dwarf_Addr pc = reinterpret_cast<Dwarf_Addr>(addresses[i]) - 1;
            if (dwfl_addrmodule(g_Dwfl, pc) == nullptr && !reported)
            {
                ReportModules();
                reported = true;
            }
            SymbolizeAddress(g_Dwfl, pc, frames);
        }
    }
    ParseFrameNames(frames);
    return frames;
}

std::string FormatStackFrames(const std::vector<StackFrameInfo>& frames)
{
    std::string s;
    for (const StackFrameInfo& f : frames)
    {
        s += "  at ";
        if (!f.nameSpace.empty())
            s += f.nameSpace + ".";
        if (!f.className.empty())
            s += f.className + ".";
        s += f.methodName + " (";
        for (size_t i = 0; i < f.parameterTypes.size(); ++i)
        {
            if (i)
                s += ",";
            s += f.parameterTypes[i];
        }
        s += ")";
        if (!f.file.empty())
            s += " in " + f.file + ":" + std::to_string(f.line);
        s += "\n";
    }
    return s;
}

__attribute__((noinline)) std::vector<StackFrameInfo> CaptureStackFrames(int skip)
{
    void* addresses[128];
    const int n = CaptureStackAddresses(addresses, 128, skip + 1);
    return SymbolizeStack(addresses, n);
}
} // namespace Vantix
