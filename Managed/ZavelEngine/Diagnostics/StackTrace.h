// Stack traces and exceptions as text, for the engine's log (which calls the four operations of
// StackTraceUtility by name), and the handler of exceptions that nothing caught.
#pragma once

#include <string>
#include <vector>

#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Platform/Vantix/VantixAppDomain.h"
#include "Platform/Vantix/VantixStackTrace.h"

namespace ZavelEngine
{
struct StackTraceUtility : System::Object
{
    VANTIX_OBJECT(StackTraceUtility);
    // Removed from the start of file paths; set once by the engine before its first post-processing.
    static StringRef s_ProjectFolder;

    static void SetProjectFolder(StringRef folder);
    // The caller's managed stack, one line per frame: "Ns.Class:Method(Int32, String) (at file:line)".
    static StringRef ExtractStackTrace();
    // The innermost exception's "Class: message" and the chain's traces, innermost first, each
    // outer exception introduced by a rethrow line, then the current stack.
    static void ExtractStringFromExceptionInternal(Ref<System::Object> exception, StringRef& message, StringRef& stackTrace);
    // Cleans a runtime trace for the console; `strip` also drops system frames and engine lines.
    static StringRef PostprocessStacktrace(StringRef text, bool strip);

    static StringRef FormatStackTrace(const std::vector<Vantix::StackFrameInfo>& frames);
    // InvalidCastException when the line is not a string.
    static bool IsSystemFrame(Ref<System::Object> line);
};

struct UnhandledExceptionHandler : System::Object
{
    VANTIX_OBJECT(UnhandledExceptionHandler);
    // Subscribes HandleUnhandledException to the current domain's event (once; a second call
    // leaves one subscription).
    static void RegisterUECatcher();
    static void HandleUnhandledException(Ref<System::Object> sender, Ref<System::UnhandledExceptionEventArgs> args);
    static void PrintException(StringRef title, Ref<System::Exception> exception);
};
} // namespace ZavelEngine
