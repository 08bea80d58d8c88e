// Managed stack traces. Managed code here is compiled C++, so a trace is the native call stack
// (unwound by the C library, symbols, files and lines from the DWARF data through elfutils' libdw),
// with each frame named as managed code names it: namespace, class, method and parameter types,
// from the registered class and method when the C++ name matches one, else from the C++ name.
// Frames inlined by the compiler appear on their own where the build has full debug information;
// file and line appear where the build has line tables (dev and asan builds; not release).
// Frames of the C++ library, the test framework and the runtime's own raising machinery are left out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vantix
{
struct RtMethod;

struct StackFrameInfo
{
    std::string nameSpace;  // "Game" (dots between parts); empty for none
    std::string className;  // declaring class; empty for a free function
    std::string methodName;
    std::vector<std::string> parameterTypes; // short managed names ("Int32", "String")
    std::string file;       // source path; empty when the build has no line information
    int32_t line = 0;
    const RtMethod* method = nullptr; // the registered method, when the frame is one
};

// Return addresses of the calling thread's stack, the caller's own frame first, `skip` frames
// above it left out. Cheap: no symbol lookup.
int CaptureStackAddresses(void** out, int max, int skip);
// The frames of captured addresses (unnamed and filtered frames left out).
std::vector<StackFrameInfo> SymbolizeStack(void* const* addresses, int count);
// One line per frame: "  at Ns.Class.Method (Int32,String) [0x0] in /path/File.cpp:42".
std::string FormatStackFrames(const std::vector<StackFrameInfo>& frames);
// The current managed stack as frames, leaving out `skip` frames above the caller.
std::vector<StackFrameInfo> CaptureStackFrames(int skip = 0);

// Parses a demangled C++ function name into the frame's names (exposed for tests).
bool ParseFunctionName(const std::string& demangled, StackFrameInfo& out);
} // namespace Vantix
