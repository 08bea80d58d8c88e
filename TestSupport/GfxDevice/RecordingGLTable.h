// A recording GL entry-point table for CPU tests of the GL layer: every entry point the device
// layer loads resolves to a stub that logs its call (name and integer arguments) and answers
// queries from values the test sets (strings, extension list, integers). Extension variants
// (a core name plus a suffix such as EXT or OES) resolve only when the test makes them available,
// each to a pointer of its own, so tests can see which variant the loader picked.
#pragma once

#include "Runtime/GfxDevice/GLES/GLDispatch.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class RecordingGLTable
{
public:
    struct Call
    {
        std::string name;
        std::vector<int64_t> args;
    };

    RecordingGLTable();
    ~RecordingGLTable();

    // The lookup to pass to GLDispatchGLES::LoadEntryPoints / Initialize / GfxDeviceGLES::Init.
    static GLProc GetProc(const char* name, void* self);
    GLGetProcFunc GetProcFunc() const { return &RecordingGLTable::GetProc; }

    // Queries the stubs answer.
    std::string vendor = "Recording Vendor";
    std::string renderer = "Recording Renderer";
    std::string version = "OpenGL ES 3.0 Recording";
    std::vector<std::string> extensions;
    std::map<GLenum, GLint> integers;
    GLenum framebufferStatus = GL_FRAMEBUFFER_COMPLETE;
    GLint compileStatus = GL_TRUE;
    GLint linkStatus = GL_TRUE;

    void MakeAvailable(const std::string& name) { m_Available.insert(name); }
    void MakeUnavailable(const std::string& name) { m_Unavailable.insert(name); }
    // Pointer the table answers for a name (null when unavailable).
    GLProc Lookup(const char* name) { return GetProc(name, this); }

    const std::vector<Call>& GetCalls() const { return m_Calls; }
    void ClearCalls() { m_Calls.clear(); }
    int CountCalls(const char* name) const;
    // Index of the first call with the name at or after from, -1 when none.
    int FindCall(const char* name, int from = 0) const;
    std::vector<std::string> GetLookups() const { return m_Lookups; }

    // Internal: the stubs log through the table that resolved them last.
    void Record(const char* name, std::vector<int64_t> args);
    GLuint NextName() { return ++m_NextName; }
    std::string joinedExtensions;

private:
    std::vector<Call> m_Calls;
    std::vector<std::string> m_Lookups;
    std::set<std::string> m_Available;
    std::set<std::string> m_Unavailable;
    GLuint m_NextName = 0;
};
