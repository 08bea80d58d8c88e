/*
 * Turns a report into calls to the registered handlers followed by console output.
 * ReportLogMessage lets the rewrite hook supply stack traces and a better file and line, drops the
 * traces if the log type's setting is 0, and hands over to WriteLogMessage, which calls the
 * handlers and then prints through PrintfConsoleV. ReportLogMessageOnce sits in front and filters
 * by a locked set of keys. The mode bits are translated twice, by separate tables: into a log type
 * for handlers and trace settings, and into a category for the console. Hooks and settings are
 * atomics, so they can change while other threads report.
 */
#include "Runtime/Core/Log/LogReport.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Core/Threads/Thread.h"

// [SECTION] State
namespace
{
// Users load a hook once into a local, so the null test and the call see the same pointer even if
// it is replaced in between.
std::atomic<ConsoleHookFunc> s_ConsoleHook{nullptr};
std::atomic<LogRewriteHookFunc> s_RewriteHook{nullptr};
// One stack-trace type per log type (error, assert, warning, log, exception); the process-wide
// setting sets all five.
std::atomic<int> s_StackTraceLogType[5] = {kStackTraceScriptOnly, kStackTraceScriptOnly, kStackTraceScriptOnly,
                                           kStackTraceScriptOnly, kStackTraceScriptOnly};

// A log type outside 0 to 4 gets the start value instead of indexing past the array.
int StackTraceLogTypeOf(int logType)
{
    return logType >= 0 && logType < 5 ? s_StackTraceLogType[logType].load() : kStackTraceScriptOnly;
}

// 1 while this thread is inside WriteLogMessage: a handler or printer that reports again is
// not re-entered.
thread_local int t_InsideWriteLog = 0;

// Sends the set's nodes to the engine's utility memory. It has no state, so any two instances
// compare equal and memory from one may be freed through another, as containers require.
template<typename T> struct UtilityAllocator
{
    typedef T value_type;
    UtilityAllocator() = default;
    template<typename U> UtilityAllocator(const UtilityAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(MemAlloc(n * sizeof(T), 16, kMemUtility, 0, "", __LINE__)); }
    void deallocate(T* p, size_t) { MemFree(p, kMemUtility); }
    template<typename U> bool operator==(const UtilityAllocator<U>&) const { return true; }
    template<typename U> bool operator!=(const UtilityAllocator<U>&) const { return false; }
};

// Identifies a once-message; the same text with another mode or instance id counts as new. The
// integers are compared first, so the text is looked at only when both match.
struct OnceKey
{
    std::string text;
    int mode;
    int instanceID;
    bool operator<(const OnceKey& o) const
    {
        if (instanceID != o.instanceID)
            return instanceID < o.instanceID;
        if (mode != o.mode)
            return mode < o.mode;
        return text < o.text; // bytewise; a prefix sorts before its extensions
    }
};

// The reported-once set ("LogMessages"). Any thread may report once, so the set is guarded.
struct ReportedOnceSet
{
    Mutex lock;
    std::set<OnceKey, std::less<OnceKey>, UtilityAllocator<OnceKey>> keys;
};

// Made at start-up by the static initialisation registry, once memory is up; before that and
// after shutdown there is no set and every once-message is reported.
std::atomic<ReportedOnceSet*> s_ReportedOnce{nullptr};

void CreateReportedOnceSet(void*)
{
    // A repeated call keeps the existing set and its keys.
    if (s_ReportedOnce.load(std::memory_order_acquire) != nullptr)
        return;
    void* memory = MemAlloc(sizeof(ReportedOnceSet), 16, kMemUtility, 0, __FILE__, __LINE__);
    if (memory != nullptr)
        s_ReportedOnce.store(new (memory) ReportedOnceSet(), std::memory_order_release);
}

// At shutdown, when no other thread reports any more.
void DestroyReportedOnceSet(void*)
{
    // The pointer is taken out before the set is destroyed, so a later load finds null and not
    // freed memory.
    ReportedOnceSet* set = s_ReportedOnce.exchange(nullptr, std::memory_order_acq_rel);
    if (set == nullptr)
        return;
    // Built by placement new in MemAlloc memory, so the destructor and MemFree are separate steps,
    // in this order.
    set->~ReportedOnceSet();
    MemFree(set, kMemUtility);
}

StaticInitRegistrar s_ReportedOnceRegistrar(&CreateReportedOnceSet, &DestroyReportedOnceSet, 0, nullptr);
}

// [SECTION] Mode tables
int LogTypeFromMode(int mode)
{
    // The first matching test wins, so a mode with several bits takes the most pressing type:
    // 0x20000 | 0x100 is an exception, and 0x100 | 0x200 an error. A mode that matches no test,
    // such as 0x4 or 0, is a plain log.
    if (mode & 0x20000)
        return kLogTypeException;
    if (mode & (0x1 | 0x10 | 0x40 | 0x100 | 0x800 | 0x2000 | 0x100000))
        return kLogTypeError;
    if (mode & (0x2 | 0x200000))
        return kLogTypeAssert;
    if (mode & (0x80 | 0x200 | 0x1000))
        return kLogTypeWarning;
    return kLogTypeLog;
}

// Tests in a different order from LogTypeFromMode, with log bits first and error as the fallback.
// Mode 0x1 | 0x4 therefore has the error type but goes to the log category.
int ConsoleCategoryFromMode(int mode)
{
    if (mode & (0x4 | 0x400))
        return kConsoleLog;
    if (mode & (0x80 | 0x200))
        return kConsoleWarning;
    if (mode & (0x2 | 0x200000))
        return kConsoleAssert;
    return kConsoleError;
}

// [SECTION] Hooks and settings
void SetConsoleHook(ConsoleHookFunc hook) { s_ConsoleHook.store(hook); }
void SetLogRewriteHook(LogRewriteHookFunc hook) { s_RewriteHook.store(hook); }
void SetStackTraceLogType(int type)
{
    for (std::atomic<int>& t : s_StackTraceLogType)
        t.store(type);
}

void SetStackTraceLogType(int logType, int type)
{
    if (logType >= 0 && logType < 5)
        s_StackTraceLogType[logType].store(type);
}

int GetStackTraceLogType() { return StackTraceLogTypeOf(kLogTypeLog); }
int GetStackTraceLogType(int logType) { return StackTraceLogTypeOf(logType); }

bool RegisterLogHandler(LogHandlerFunc handler)
{
    return GetEngineCallbacks()[kCallbackLogMessage].RegisterTyped(handler);
}

void ResetLogStateForTests()
{
    s_ConsoleHook.store(nullptr);
    s_RewriteHook.store(nullptr);
    SetStackTraceLogType(kStackTraceScriptOnly);
    GetEngineCallbacks()[kCallbackLogMessage].Clear();
    ClearReportedOnceMessages();
}

// [SECTION] Console
void PrintfConsoleV(int category, const char* format, va_list args)
{
    if (ConsoleHookFunc hook = s_ConsoleHook.load())
    {
        // The hook gets its own copy because reading a va_list uses it up, and the arguments may
        // still be needed for the write below.
        va_list copy;
        va_copy(copy, args);
        int keep = hook(category, format, copy);
        va_end(copy);
        if (keep == 0)
            return;
    }
    static FILE* s_Console = stdout;
    va_list copy;
    va_copy(copy, args);
    vfprintf(s_Console, format, copy);
    va_end(copy);
    // Flushed on each write so that the text is not left in the stream's buffer if the process
    // dies.
    fflush(s_Console);
}

#define ZAVEL_CONSOLE_PRINTER(name, category) \
    void name(const char* format, ...)         \
    {                                          \
        va_list ap;                            \
        va_start(ap, format);                  \
        PrintfConsoleV((category), format, ap); \
        va_end(ap);                            \
    }
ZAVEL_CONSOLE_PRINTER(PrintfConsole, kConsolePlain)
ZAVEL_CONSOLE_PRINTER(PrintfConsoleLog, kConsoleLog)
ZAVEL_CONSOLE_PRINTER(PrintfConsoleWarning, kConsoleWarning)
ZAVEL_CONSOLE_PRINTER(PrintfConsoleAssert, kConsoleAssert)
ZAVEL_CONSOLE_PRINTER(PrintfConsoleError, kConsoleError)
#undef ZAVEL_CONSOLE_PRINTER

static void PrintfCategory(int category, const char* format, ...) __attribute__((format(printf, 2, 3)));
static void PrintfCategory(int category, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    PrintfConsoleV(category, format, ap);
    va_end(ap);
}

// A run of CR and LF characters counts as one break, so blank lines vanish: "a\n\nb" prints two
// lines. A line of 2000 characters prints as 1023 and then 977, each followed by a newline. Null
// prints nothing.
void PrintfConsoleLines(const char* text)
{
    if (!text)
        return;
    const char* p = text;
    while (*p == '\r' || *p == '\n')
        ++p;
    char piece[1024];
    while (*p)
    {
        size_t len = strcspn(p, "\r\n");
        const char* lineEnd = p + len;
        while (p < lineEnd)
        {
            size_t n = static_cast<size_t>(lineEnd - p);
            if (n > 1023)
                n = 1023;
            memcpy(piece, p, n);
            piece[n] = 0;
            // Passed as an argument and not as the format, so percent signs in the text print as
            // they are.
            PrintfConsole("%s\n", piece);
            p += n;
        }
        while (*p == '\r' || *p == '\n')
            ++p;
    }
}

// [SECTION] Report
void WriteLogMessage(const char* message, const char* stackTraceA, const char* stackTraceB, int errorNum,
                     const char* file, int line, int mode, int instanceID, int, intptr_t)
{
    (void)instanceID;
    if (!message)
        message = "";
    if (!file)
        file = "";
    int logType = LogTypeFromMode(mode);
    // A report made from within a handler or the console hook on this thread is dropped, not
    // queued. Other threads have their own flag and are not held up.
    if (t_InsideWriteLog == 1)
        return;
    // Any return added below must reset this flag first, or the thread's later reports would be
    // dropped.
    t_InsideWriteLog = 1;

    // Handlers receive the first stack trace, while the console text below uses the second. The
    // listed template types must match the parameters of LogHandlerFunc.
    GetEngineCallbacks()[kCallbackLogMessage].Invoke<const char*, const char*, int, bool>(
        message, stackTraceA ? stackTraceA : "", logType, Thread::CurrentThreadIsMainThread());

    std::string consoleText = message;
    if (stackTraceB && *stackTraceB)
    {
        consoleText += '\n';
        consoleText += stackTraceB;
    }
    int category = ConsoleCategoryFromMode(mode);
    // Tested after the trace is appended, so a one-line message with a trace also gets the
    // multi-line layout.
    bool multiLine = consoleText.find('\n') != std::string::npos;
    // A non-zero error number prints with its location whatever the trace setting. Otherwise the
    // location needs a non-zero setting or one of the bits 0x100 and 0x200; failing both, just the
    // bare message is printed.
    if (errorNum != 0)
    {
        PrintfCategory(category, multiLine ? "%s \n(Error: %i Filename: %s Line: %i)\n\n" : "%s (Error: %i Filename: %s Line: %i)\n",
                       consoleText.c_str(), errorNum, file, line);
    }
    else if (StackTraceLogTypeOf(logType) != 0 || (mode & (0x100 | 0x200)))
    {
        PrintfCategory(category, multiLine ? "%s \n(Filename: %s Line: %i)\n\n" : "%s (Filename: %s Line: %i)\n",
                       consoleText.c_str(), file, line);
    }
    else
    {
        PrintfCategory(category, "%s\n", message);
    }
    t_InsideWriteLog = 0;
}

void ReportLogMessage(const char* message, int errorNum, const char* file, int line, int mode, int instanceID,
                      int identifier, intptr_t extra)
{
    if (!message)
        message = "";
    if (!file)
        file = "";
    // Declared out here because file may point into fileCopy, which has to live until
    // WriteLogMessage returns.
    std::string stackA, stackB, fileCopy;
    if (LogRewriteHookFunc hook = s_RewriteHook.load())
    {
        std::string messageCopy = message;
        fileCopy = file;
        hook(messageCopy, stackA, stackB, errorNum, fileCopy, line, mode, instanceID);
        file = fileCopy.c_str();
    }
    // Cleared after the hook, since the hook is what fills the traces. Its corrections to file and
    // line are kept.
    if (StackTraceLogTypeOf(LogTypeFromMode(mode)) == 0)
    {
        stackA.clear();
        stackB.clear();
    }
    WriteLogMessage(message, stackA.c_str(), stackB.c_str(), errorNum, file, line, mode, instanceID, identifier, extra);
}

void ReportLogMessageOnce(const char* message, int mode, int instanceID)
{
    if (!message)
        message = "";
    // Stays true when there is no set, so the message is still reported.
    bool inserted = true;
    if (ReportedOnceSet* set = s_ReportedOnce.load(std::memory_order_acquire))
    {
        Mutex::AutoLock lock(set->lock);
        inserted = set->keys.insert(OnceKey{message, mode, instanceID}).second;
    }
    // Reported outside the lock: a handler may report once again.
    if (inserted)
        ReportLogMessage(message, 0, "", 0, mode, instanceID);
}

void ClearReportedOnceMessages()
{
    ReportedOnceSet* set = s_ReportedOnce.load(std::memory_order_acquire);
    if (set == nullptr)
        return;
    Mutex::AutoLock lock(set->lock);
    set->keys.clear();
}

std::string FormatLogString(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    va_list ap2;
    // The measuring call below uses up ap, so the second pass needs this copy.
    va_copy(ap2, ap);
    int n = vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    std::string out;
    if (n > 0)
    {
        out.resize(static_cast<size_t>(n));
        // The extra byte is for the terminator, which lands on the string's own. For "%d" with 123
        // the first pass returns 3, the string is sized to 3 and this call may write 4 bytes. An
        // empty or failed format gives an empty string.
        vsnprintf(out.data(), out.size() + 1, format, ap2);
    }
    va_end(ap2);
    return out;
}
