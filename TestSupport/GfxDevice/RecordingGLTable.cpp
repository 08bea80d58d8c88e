/*
 * Stands in for a GL driver by handing out function pointers that log their calls. The entry-point
 * list is included several times with different macros, giving an index, a name and a stub getter
 * per entry, all in the same order. GetProc turns a requested name into one of these stubs or into
 * a hand-written fake that also returns values. GL functions carry no user data, so the stubs find
 * their table through one global pointer, which the constructor and each GetProc call set. With
 * two tables alive, calls therefore land in the one constructed or asked last.
 */
#include "TestSupport/GfxDevice/RecordingGLTable.h"

#include <cstring>
#include <type_traits>
#include <unordered_map>

namespace
{
    RecordingGLTable* s_Current = nullptr;

    enum EntryIndex
    {
// The enum value of an entry is also its position in kEntryNames and kStubGetters, which expand
// the same list.
#define GL_ENTRY(member, type) kEntry_##member,
#include "Runtime/GfxDevice/GLES/GLEntryPoints.inc"
#undef GL_ENTRY
        kEntryCount
    };

    const char* const kEntryNames[kEntryCount] = {
#define GL_ENTRY(member, type) "gl" #member,
#include "Runtime/GfxDevice/GLES/GLEntryPoints.inc"
#undef GL_ENTRY
    };

    // The position is the variant number used by Stub and GetStub. The empty suffix must stay at
    // 0, because variant 0 means the core name.
    const char* const kSuffixes[] = {"", "EXT", "OES", "KHR", "ARB", "NV", "IMG", "APPLE"};
    const int kVariantCount = 8;

    // Brings any GL argument into the log's integer form: pointers become their address and floats
    // lose their fraction, so 0.5f is logged as 0.
    template<typename T> int64_t ToInt(T v)
    {
        if constexpr (std::is_pointer<T>::value)
            return (int64_t)(intptr_t)v;
        else if constexpr (std::is_floating_point<T>::value)
            return (int64_t)v;
        else
            return (int64_t)v;
    }

    // The specialisation below takes the entry's function pointer type apart, so that each stub
    // has exactly the signature the caller expects. N selects the name; V separates the variants
    // of one entry.
    template<int N, int V, typename F> struct Stub;
    template<int N, int V, typename R, typename... A> struct Stub<N, V, R (*)(A...)>
    {
        static R Call(A... a)
        {
            // Without a live table the call is dropped. Variants pass a null name, which Record
            // replaces by a common label, so CountCalls on the core name does not count them.
            if (s_Current)
                s_Current->Record(V == 0 ? kEntryNames[N] : nullptr, {ToInt(a)...});
            // Entries that return something answer zero or null unless an override supplies a
            // better value.
            if constexpr (!std::is_void<R>::value)
                return R();
        }
    };

    // Answers for the queries.
    const GLubyte* FakeGetString(GLenum name)
    {
        RecordingGLTable* t = s_Current;
        if (!t)
            return nullptr;
        t->Record("glGetString", {(int64_t)name});
        switch (name)
        {
        case GL_VENDOR: return (const GLubyte*)t->vendor.c_str();
        case GL_RENDERER: return (const GLubyte*)t->renderer.c_str();
        case GL_VERSION: return (const GLubyte*)t->version.c_str();
        case GL_EXTENSIONS:
            // The joined text lives in the table because the caller gets a bare pointer; it holds
            // until the next GL_EXTENSIONS query. Extensions A and B give "A B".
            t->joinedExtensions.clear();
            for (size_t i = 0; i < t->extensions.size(); ++i)
                t->joinedExtensions += (i ? " " : "") + t->extensions[i];
            return (const GLubyte*)t->joinedExtensions.c_str();
        default: return nullptr;
        }
    }
    const GLubyte* FakeGetStringi(GLenum name, GLuint index)
    {
        RecordingGLTable* t = s_Current;
        // Past the end the answer is null. This query is not logged, unlike glGetString.
        if (!t || name != GL_EXTENSIONS || index >= t->extensions.size())
            return nullptr;
        return (const GLubyte*)t->extensions[index].c_str();
    }
    void FakeGetIntegerv(GLenum name, GLint* out)
    {
        RecordingGLTable* t = s_Current;
        if (!t || !out)
            return;
        // The count comes from the extension list itself, so it agrees with glGetStringi, and a
        // value set for this name in integers is ignored.
        if (name == GL_NUM_EXTENSIONS)
        {
            *out = (GLint)t->extensions.size();
            return;
        }
        // Names the test has not set read as 0.
        auto it = t->integers.find(name);
        *out = it == t->integers.end() ? 0 : it->second;
    }
    // Object queries answer from the same integer table, by parameter name.
    void FakeGetInternalformativ(GLenum target, GLenum format, GLenum name, GLsizei count, GLint* out)
    {
        RecordingGLTable* t = s_Current;
        if (!t || !out || count < 1)
            return;
        t->Record("glGetInternalformativ", {(int64_t)target, (int64_t)format, (int64_t)name});
        auto it = t->integers.find(name);
        *out = it == t->integers.end() ? 0 : it->second;
    }
    void FakeGetTexParameteriv(GLenum target, GLenum name, GLint* out)
    {
        RecordingGLTable* t = s_Current;
        if (!t || !out)
            return;
        t->Record("glGetTexParameteriv", {(int64_t)target, (int64_t)name});
        auto it = t->integers.find(name);
        *out = it == t->integers.end() ? 0 : it->second;
    }
    void FakeGen(GLsizei n, GLuint* out, const char* name)
    {
        RecordingGLTable* t = s_Current;
        if (!t)
            return;
        t->Record(name, {(int64_t)n});
        // All object kinds share one counter starting at 1: two buffers followed by a texture get
        // 1, 2 and 3. A name in the log therefore identifies one object.
        for (GLsizei i = 0; i < n; ++i)
            out[i] = t->NextName();
    }
    void FakeGenBuffers(GLsizei n, GLuint* o) { FakeGen(n, o, "glGenBuffers"); }
    void FakeGenTextures(GLsizei n, GLuint* o) { FakeGen(n, o, "glGenTextures"); }
    void FakeGenFramebuffers(GLsizei n, GLuint* o) { FakeGen(n, o, "glGenFramebuffers"); }
    void FakeGenRenderbuffers(GLsizei n, GLuint* o) { FakeGen(n, o, "glGenRenderbuffers"); }
    void FakeGenVertexArrays(GLsizei n, GLuint* o) { FakeGen(n, o, "glGenVertexArrays"); }
    GLuint FakeCreateShader(GLenum type)
    {
        s_Current->Record("glCreateShader", {(int64_t)type});
        return s_Current->NextName();
    }
    GLuint FakeCreateProgram()
    {
        s_Current->Record("glCreateProgram", {});
        return s_Current->NextName();
    }
    void FakeGetShaderiv(GLuint s, GLenum p, GLint* out)
    {
        // Only the compile status is configurable; other parameters, such as the info log length,
        // read as 0.
        s_Current->Record("glGetShaderiv", {(int64_t)s, (int64_t)p});
        *out = p == GL_COMPILE_STATUS ? s_Current->compileStatus : 0;
    }
    void FakeGetProgramiv(GLuint s, GLenum p, GLint* out)
    {
        s_Current->Record("glGetProgramiv", {(int64_t)s, (int64_t)p});
        *out = p == GL_LINK_STATUS ? s_Current->linkStatus : 0;
    }
    GLenum FakeCheckFramebufferStatus(GLenum target)
    {
        s_Current->Record("glCheckFramebufferStatus", {(int64_t)target});
        return s_Current->framebufferStatus;
    }
    GLint FakeGetUniformLocation(GLuint p, const GLchar* name)
    {
        s_Current->Record("glGetUniformLocation", {(int64_t)p});
        (void)name;
        // In GL, -1 means that the uniform does not exist, so every program looks as if it had no
        // active uniforms.
        return -1;
    }

    typedef GLProc (*StubGetter)(int variant);
    // Turns the runtime variant number into a template argument. The default case serves variant
    // 7, so adding a suffix also needs a new case here.
    template<int N, typename F> GLProc GetStub(int variant)
    {
        switch (variant)
        {
        case 0: return reinterpret_cast<GLProc>(&Stub<N, 0, F>::Call);
        case 1: return reinterpret_cast<GLProc>(&Stub<N, 1, F>::Call);
        case 2: return reinterpret_cast<GLProc>(&Stub<N, 2, F>::Call);
        case 3: return reinterpret_cast<GLProc>(&Stub<N, 3, F>::Call);
        case 4: return reinterpret_cast<GLProc>(&Stub<N, 4, F>::Call);
        case 5: return reinterpret_cast<GLProc>(&Stub<N, 5, F>::Call);
        case 6: return reinterpret_cast<GLProc>(&Stub<N, 6, F>::Call);
        default: return reinterpret_cast<GLProc>(&Stub<N, 7, F>::Call);
        }
    }

    const StubGetter kStubGetters[kEntryCount] = {
#define GL_ENTRY(member, type) &GetStub<kEntry_##member, type>,
#include "Runtime/GfxDevice/GLES/GLEntryPoints.inc"
#undef GL_ENTRY
    };

    // Core entry points whose zero result would not do, for example because the caller needs
    // object names or a success status. GetProc consults this map for variant 0 only.
    const std::unordered_map<std::string, GLProc>& Overrides()
    {
        static const std::unordered_map<std::string, GLProc> m = {
            {"glGetString", reinterpret_cast<GLProc>(&FakeGetString)},
            {"glGetStringi", reinterpret_cast<GLProc>(&FakeGetStringi)},
            {"glGetIntegerv", reinterpret_cast<GLProc>(&FakeGetIntegerv)},
            {"glGenBuffers", reinterpret_cast<GLProc>(&FakeGenBuffers)},
            {"glGenTextures", reinterpret_cast<GLProc>(&FakeGenTextures)},
            {"glGenFramebuffers", reinterpret_cast<GLProc>(&FakeGenFramebuffers)},
            {"glGenRenderbuffers", reinterpret_cast<GLProc>(&FakeGenRenderbuffers)},
            {"glGenVertexArrays", reinterpret_cast<GLProc>(&FakeGenVertexArrays)},
            {"glCreateShader", reinterpret_cast<GLProc>(&FakeCreateShader)},
            {"glCreateProgram", reinterpret_cast<GLProc>(&FakeCreateProgram)},
            {"glGetShaderiv", reinterpret_cast<GLProc>(&FakeGetShaderiv)},
            {"glGetProgramiv", reinterpret_cast<GLProc>(&FakeGetProgramiv)},
            {"glCheckFramebufferStatus", reinterpret_cast<GLProc>(&FakeCheckFramebufferStatus)},
            {"glGetUniformLocation", reinterpret_cast<GLProc>(&FakeGetUniformLocation)},
            {"glGetInternalformativ", reinterpret_cast<GLProc>(&FakeGetInternalformativ)},
            {"glGetTexParameteriv", reinterpret_cast<GLProc>(&FakeGetTexParameteriv)},
        };
        return m;
    }
}

RecordingGLTable::RecordingGLTable()
{
    s_Current = this;
}

RecordingGLTable::~RecordingGLTable()
{
    // A newer table may have taken over the pointer, and destroying an older one must not
    // disconnect it.
    if (s_Current == this)
        s_Current = nullptr;
}

GLProc RecordingGLTable::GetProc(const char* name, void* self)
{
    RecordingGLTable* t = static_cast<RecordingGLTable*>(self);
    // Done before the name check, so even a null lookup makes this table the one that receives the
    // calls.
    s_Current = t;
    if (!name)
        return nullptr;
    const std::string n(name);
    t->m_Lookups.push_back(n);
    // The lookup is already logged at this point, and being unavailable wins over MakeAvailable
    // for the same name.
    if (t->m_Unavailable.count(n))
        return nullptr;
    // Suffixes are tried from the last down to the empty one, so a name counts as an extension
    // variant before it counts as a core name. "glGenBuffersOES" matches at variant 2 with base
    // "glGenBuffers", and resolves only if the test made that full name available.
    for (int v = kVariantCount - 1; v >= 0; --v)
    {
        const std::string suffix = kSuffixes[v];
        // A name that consists of nothing but the suffix is passed over; the empty suffix matches
        // every non-empty name.
        if (n.size() <= suffix.size() || n.compare(n.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string base = n.substr(0, n.size() - suffix.size());
        for (int e = 0; e < kEntryCount; ++e)
        {
            if (base != kEntryNames[e])
                continue;
            if (v != 0 && !t->m_Available.count(n))
                return nullptr;
            if (v == 0)
            {
                auto it = Overrides().find(n);
                if (it != Overrides().end())
                    return it->second;
            }
            return kStubGetters[e](v);
        }
        if (v == 0)
            break;
    }
    // A name that belongs to no entry can still be made available. It gets a non-null placeholder,
    // variant 7 of the Flush stub, whose calls are logged under the variant label.
    return t->m_Available.count(n) ? kStubGetters[kEntry_Flush](7) : nullptr;
}

void RecordingGLTable::Record(const char* name, std::vector<int64_t> args)
{
    m_Calls.push_back(Call{name ? name : "<extension variant>", std::move(args)});
}

int RecordingGLTable::CountCalls(const char* name) const
{
    int n = 0;
    for (const Call& c : m_Calls)
        n += c.name == name;
    return n;
}

int RecordingGLTable::FindCall(const char* name, int from) const
{
    // A negative start is treated as 0. To step through repeated calls, pass the previous result
    // plus one.
    for (int i = from < 0 ? 0 : from; i < (int)m_Calls.size(); ++i)
        if (m_Calls[i].name == name)
            return i;
    return -1;
}
