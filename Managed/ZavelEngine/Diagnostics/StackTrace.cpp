/*
 * Turns stack frames, exception chains and raw trace text into readable log text, and reports
 * exceptions that nothing caught. FormatStackTrace works on captured frames, while
 * PostprocessStacktrace cleans text that already exists; both cut s_ProjectFolder from paths, so
 * paths stay whole until SetProjectFolder has run. ExtractStringFromExceptionInternal joins the
 * traces of a chain and adds the current stack through FormatStackTrace. The unhandled exception
 * handler logs the chain through Debug::LogError and then passes control to the engine.
 */
#include "Managed/ZavelEngine/Diagnostics/StackTrace.h"

#include <cstring>

#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Vantix;

VANTIX_DEFINE(ZavelEngine::StackTraceUtility, System::Object, "ZavelEngine.dll", "ZavelEngine", "StackTraceUtility",
              kTypePublic | kTypeAbstract | kTypeSealed)
{
    VANTIX_STATIC(s_ProjectFolder);
    VANTIX_METHOD(SetProjectFolder);
    VANTIX_METHOD(ExtractStackTrace);
    VANTIX_METHOD(ExtractStringFromExceptionInternal);
    VANTIX_METHOD(PostprocessStacktrace);
    VANTIX_METHOD(IsSystemFrame);
}
VANTIX_DEFINE(ZavelEngine::UnhandledExceptionHandler, System::Object, "ZavelEngine.dll", "ZavelEngine", "UnhandledExceptionHandler",
              kTypePublic | kTypeAbstract | kTypeSealed)
{
    VANTIX_METHOD(RegisterUECatcher);
    VANTIX_METHOD(HandleUnhandledException);
}

namespace ZavelEngine
{
StringRef StackTraceUtility::s_ProjectFolder;

namespace
{
// The pieces of a formatted frame: "Ns.Class:Method(Int32, String) (at path:line)".
const char* const kNamespaceSeparator = ".";
const char* const kMemberSeparator = ":";
const char* const kParameterOpener = "(";
const char* const kListSeparator = ", ";
const char* const kCloser = ")";
const char* const kLocationOpener = " (at ";

// Frames of the classes a log call passes through on its way to the engine get no location, so
// the first location shown is the code that logged; the fourth is the class library's capture.
const char* const kNoLocation[4][2] = {
    {"ZavelEngine", "Debug"}, {"ZavelEngine", "ScriptLogger"}, {"ZavelEngine", "DebugLogHandler"}, {"System.Diagnostics", "StackTrace"}};

// The runtime's own call machinery (invokers, virtual and interface dispatch, internal-call
// sites) has no frames in a managed stack: its frames are left out like frames without a type.
bool IsRuntimeFrame(const StackFrameInfo& f)
{
    // A free function of the runtime parses as class "Vantix" without a namespace.
    return f.nameSpace == "Vantix" || f.nameSpace.rfind("Vantix.", 0) == 0 || (f.nameSpace.empty() && f.className == "Vantix") ||
           f.className.rfind("VantixCall_", 0) == 0;
}

// Post-processing of the runtime's raw traces ("  at Ns.Class.Method (Int32) in path:42").
const char* const kSkipPrefix = "at Vantix.Raise";           // the runtime's raising machinery
const char* const kStopPrefix = "at rt_api_runtime_invoke";   // below it is the engine, not scripts
// These begin with "at ", so they have to be looked for before that prefix is cut from the line.
const char* const kExclusionMarkers[3] = {"at ZavelEngine.Debug.", "at ZavelEngine.ScriptLogger.", "at ZavelEngine.DebugLogHandler."};
const char* const kLineOpener = "[";    // the "[file line N]" line the engine appends
const char* const kSegmentOpener = " [0x";
const char* const kSegmentCloser = "]";
const char* const kFramePrefix = "at "; // three characters
const char* const kFiller = " <filename unknown>";
const char* const kLocationMarker = " in ";
// Each name is listed with and without "at ", so the same test works on raw trace lines and on
// lines already cleaned.
const char* const kSystemPrefixes[6] = {"at System.", "at Vantix.", "at std.", "System.", "Vantix.", "std."};

const char* const kRethrowPrefix = "Rethrow as ";
const char* const kUnhandledTitle = "Unhandled Exception: ";
const char* const kInnerTitle = "Inner Exception: ";

// A string shorter than the prefix compares as unequal, so no length check is needed.
bool StartsWith(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }
bool EndsWith(const std::string& s, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}
// Text of nothing but white space gives an empty string, which callers use as their test for
// blank.
std::string TrimWhite(const std::string& s)
{
    const char* ws = " \t\r\n\v\f";
    const size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos)
        return std::string();
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}
void RemoveAll(std::string& s, const std::string& what)
{
    // An empty string is found at every position and erasing it changes nothing, so without this
    // return the loop would never end. That is the case while no project folder is set.
    if (what.empty())
        return;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at))
        s.erase(at, what.size());
}
bool IsSystemFrameText(const std::string& line)
{
    for (const char* p : kSystemPrefixes)
        if (StartsWith(line, p))
            return true;
    return false;
}
// The caller's stack: the capture's own frames (this helper's and the internal call that asked
// for it, however the compiler inlined them) are left out by name rather than by count.
std::vector<StackFrameInfo> CallerFrames()
{
    std::vector<StackFrameInfo> frames = CaptureStackFrames(0);
    size_t first = 0;
    // Only the leading run is skipped: the first frame with another name stops the loop, and
    // frames further down stay even if they match. When all frames match, the result is empty.
    while (first < frames.size() && (frames[first].className == "StackTraceUtility" || frames[first].className.empty() ||
                                     frames[first].className == "(anonymous namespace)" ||
                                     frames[first].nameSpace.rfind("Vantix", 0) == 0 || frames[first].className == "Vantix"))
        ++first;
    frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(first));
    return frames;
}

std::string ProjectFolder()
{
    // A folder that was never set reads as empty, which both users take as nothing to remove.
    return StackTraceUtility::s_ProjectFolder.Get() != nullptr ? StackTraceUtility::s_ProjectFolder->ToUTF8() : std::string();
}
} // namespace

// Takes effect for traces formatted from now on; text already made keeps its paths.
void StackTraceUtility::SetProjectFolder(StringRef folder) { s_ProjectFolder = folder; }

StringRef StackTraceUtility::FormatStackTrace(const std::vector<StackFrameInfo>& frames)
{
    const std::string folder = ProjectFolder();
    std::string text;
    text.reserve(255);
    for (const StackFrameInfo& f : frames)
    {
        if (f.methodName.empty() || f.className.empty() || IsRuntimeFrame(f)) // no method, or no declaring type
            continue;
        if (!f.nameSpace.empty())
            text += f.nameSpace + kNamespaceSeparator;
        text += f.className + kMemberSeparator + f.methodName + kParameterOpener;
        for (size_t i = 0; i < f.parameterTypes.size(); ++i)
        {
            if (i != 0)
                text += kListSeparator;
            text += f.parameterTypes[i];
        }
        text += kCloser;
        bool located = !f.file.empty();
        // Namespace and class must both match, so a script class that is merely called Debug keeps
        // its location.
        for (const auto& pair : kNoLocation)
            if (f.nameSpace == pair[0] && f.className == pair[1])
                located = false;
        if (located)
        {
            std::string path = f.file;
            // The folder is cut only from the start here, because the path stands alone; in raw
            // trace text it sits in the middle of a line.
            if (!folder.empty() && StartsWith(path, folder.c_str()))
                path.erase(0, folder.size());
            text += kLocationOpener + path + kMemberSeparator + std::to_string(f.line) + kCloser;
        }
        text += "\n";
    }
    return Str(text.c_str());
}

StringRef StackTraceUtility::ExtractStackTrace()
{
    // With no frames left the result is an empty string, not null.
    return FormatStackTrace(CallerFrames());
}

void StackTraceUtility::ExtractStringFromExceptionInternal(Ref<System::Object> exception, StringRef& message,
                                                                                    StringRef& stackTrace)
{
    // Both checks come before the outputs are written, so a throw leaves the caller's strings as
    // they were.
    if (exception.Get() == nullptr)
        Throw<System::ArgumentException>("ExtractStringFromExceptionInternal called with null exception");
    Ref<System::Exception> e = exception.TryAs<System::Exception>();
    if (e.Get() == nullptr)
        Throw<System::ArgumentException>("ExtractStringFromExceptionInternal called with an exceptoin that was not of type System.Exception");
    StringRef ownTrace = e->GetStackTrace();
    std::string trace;
    // This is only a first guess at the size; the string grows when the chain needs more.
    trace.reserve(ownTrace.Get() != nullptr ? static_cast<size_t>(ownTrace->length) * 2 : 512);
    std::string text;
    // Walks from the outermost exception inwards and puts each trace in front of what is there, so
    // the innermost ends up first. With outer A around inner B the result is B's trace, "Rethrow
    // as A: ...", then A's trace.
    for (Ref<System::Exception> cur = e; cur.Get() != nullptr; cur = cur->_innerException)
    {
        StringRef st = cur->GetStackTrace();
        const std::string own = st.Get() != nullptr ? st->ToUTF8() : std::string();
        trace = trace.empty() ? own : own + "\n" + trace;
        std::string thisMessage = reinterpret_cast<RtObject*>(cur.Get())->klass->name;
        // A blank message is left out along with its colon, leaving the class name alone.
        if (cur->_message.Get() != nullptr && !TrimWhite(cur->_message->ToUTF8()).empty())
            thisMessage += ": " + cur->_message->ToUTF8();
        // Overwritten on each step, so the innermost exception's line is what remains at the end.
        text = thisMessage;
        // Goes in front of this exception's own trace, before the next step puts the inner trace
        // above both. The innermost exception has nothing to rethrow and gets no such line.
        if (cur->_innerException.Get() != nullptr)
            trace = kRethrowPrefix + thisMessage + "\n" + trace;
    }
    // The stack of the code that called for the text follows the chain's traces, starting on a new
    // line.
    trace += "\n";
    trace += FormatStackTrace(CallerFrames())->ToUTF8();
    message = Str(text.c_str());
    stackTrace = Str(trace.c_str());
}

StringRef StackTraceUtility::PostprocessStacktrace(StringRef text, bool strip)
{
    if (text.Get() == nullptr)
        return Str("");
    const std::string input = text->ToUTF8();
    std::vector<std::string> lines;
    for (size_t start = 0;;)
    {
        const size_t end = input.find('\n', start);
        // Trimming removes the indentation of raw frames and a carriage return left by the split.
        // The prefix tests below rely on it, as they look at the very first character.
        lines.push_back(TrimWhite(input.substr(start, end == std::string::npos ? std::string::npos : end - start)));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    const std::string folder = ProjectFolder();
    std::string out;
    out.reserve(input.size());
    for (size_t i = 0; i < lines.size(); ++i)
    {
        std::string line = lines[i];
        // Blank lines and the raising machinery are dropped even without strip.
        if (line.empty() || StartsWith(line, kSkipPrefix))
            continue;
        // Ends the whole output, not just this line, since what follows lies below the script
        // code.
        if (strip && StartsWith(line, kStopPrefix))
            break;
        // In a run of system frames only the last is kept, to show which library call the script
        // made. For System.A, System.B, Game.C, the first is dropped, the second loses its
        // location and the third stays whole. The length test guards the look at the next line, so
        // the final line is never treated this way.
        if (strip && i + 1 < lines.size() && IsSystemFrameText(line))
        {
            if (IsSystemFrameText(lines[i + 1]))
                continue;
            const size_t at = line.find(kLocationMarker);
            if (at != std::string::npos)
                line.erase(at);
        }
        bool excluded = false;
        // These frames are dropped whether or not strip is set, and the marker may stand anywhere
        // in the line.
        for (const char* marker : kExclusionMarkers)
            excluded = excluded || line.find(marker) != std::string::npos;
        if (excluded)
            continue;
        if (strip && StartsWith(line, kLineOpener) && EndsWith(line, kSegmentCloser))
            continue;
        if (StartsWith(line, kFramePrefix))
            line.erase(0, std::strlen(kFramePrefix));
        // Cuts a segment such as " [0x00010]" with its leading space, so the text on both sides
        // joins without a double gap. A segment that is never closed is left in place.
        const size_t open = line.find(kSegmentOpener);
        if (open != std::string::npos)
        {
            const size_t close = line.find(kSegmentCloser, open);
            if (close != std::string::npos && close > open)
                line.erase(open, close - open + std::strlen(kSegmentCloser));
        }
        RemoveAll(line, kFiller);
        // Runs before the backslashes are turned, so the folder has to use the same separators as
        // the trace.
        RemoveAll(line, folder);
        for (char& c : line)
            if (c == '\\')
                c = '/';
        // The last marker is taken because the path ends the line. "Game.Player.Hit () in
        // Assets/Player.cs:42" becomes "Game.Player.Hit () (at Assets/Player.cs:42)", the same
        // location form that FormatStackTrace writes.
        const size_t loc = line.rfind(kLocationMarker);
        if (loc != std::string::npos)
        {
            line.replace(loc, std::strlen(kLocationMarker), kLocationOpener);
            line += kCloser;
        }
        out += line;
        out += '\n';
    }
    return Str(out.c_str());
}

bool StackTraceUtility::IsSystemFrame(Ref<System::Object> line)
{
    if (line.Get() == nullptr)
        return false; // a null reference casts to a null string, which starts with nothing
    return IsSystemFrameText(line.As<String>()->ToUTF8());
}

// ---- unhandled exceptions -------------------------------------------------------------------
void UnhandledExceptionHandler::RegisterUECatcher()
{
    // One handler object is kept for all calls, so the removal below finds the subscription made
    // by an earlier call. Removing before adding is what keeps the count at one.
    static auto s_Handler = System::UnhandledExceptionEventHandler::From(&HandleUnhandledException);
    Ref<System::AppDomain> domain = System::AppDomain::get_CurrentDomain();
    RemoveHandler(domain->UnhandledException, s_Handler);
    AddHandler(domain->UnhandledException, s_Handler);
}

void UnhandledExceptionHandler::HandleUnhandledException(Ref<System::Object> sender, Ref<System::UnhandledExceptionEventArgs> args)
{
    // Any object can be thrown in .NET, so the payload may not be an Exception; then nothing is
    // printed, but the engine is still told below.
    Ref<System::Exception> e = args.Get() != nullptr ? args->get_ExceptionObject().TryAs<System::Exception>() : nullptr;
    if (e.Get() != nullptr)
        PrintException(Str(kUnhandledTitle), e);
    VANTIX_ICALL(void (*)(), "ZavelEngine.UnhandledExceptionHandler::NativeUnhandledExceptionHandler()")();
}

void UnhandledExceptionHandler::PrintException(StringRef title, Ref<System::Exception> exception)
{
    // Writes one log entry per exception, from the outermost inwards, with the title on the first
    // and the inner title on the rest. The exception must not be null, as its inner exception is
    // read directly. Error is the lowest log type, so the filter can't hide these entries, though
    // a disabled logger does.
    Debug::LogError(String::Concat(title.Get(), ExceptionToString(exception).Get()));
    for (Ref<System::Exception> inner = exception->_innerException; inner.Get() != nullptr; inner = inner->_innerException)
        Debug::LogError(String::Concat(Str(kInnerTitle).Get(), ExceptionToString(inner).Get()));
}
} // namespace ZavelEngine
