// The scripting layer's log front end: Debug forwards to a replaceable logger, the logger filters
// by log type and hands what passes to a log sink, and the default sink writes to the engine's
// log through two internal calls. Main thread, except where noted; nothing here locks.
#pragma once

#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixEnum.h"
#include "Platform/Vantix/VantixException.h"

namespace ZavelEngine
{
using Vantix::ArrayRef;
using Vantix::Ref;
using Vantix::StringRef;

// Shared with the engine's log writer and script log handlers: a higher value is less severe,
// except Exception, which a filter never drops.
enum class LogType : int32_t
{
    Error = 0,
    Assert = 1,
    Warning = 2,
    Log = 3,
    Exception = 4,
};
} // namespace ZavelEngine

VANTIX_ENUM(ZavelEngine::LogType, "ZavelEngine.dll", "ZavelEngine", "LogType", Error, Assert, Warning, Log, Exception);

namespace ZavelEngine
{

// Where allowed messages go. The context is the engine object the message is about (or null).
struct ILogSink : System::Object
{
    VANTIX_INTERFACE(ILogSink);
    VANTIX_ABSTRACT(void, LogFormat, (LogType type, Ref<System::Object> context, StringRef format, ArrayRef<Ref<System::Object>> args));
    VANTIX_ABSTRACT(void, LogException, (Ref<System::Exception> exception, Ref<System::Object> context));
};

struct IScriptLogger : ILogSink
{
    VANTIX_INTERFACE(IScriptLogger);
    VANTIX_ABSTRACT(void, Log, (LogType type, Ref<System::Object> message));
    VANTIX_ABSTRACT(void, LogWithContext, (LogType type, Ref<System::Object> message, Ref<System::Object> context));
    VANTIX_ABSTRACT(Ref<ILogSink>, get_logHandler, ());
    VANTIX_ABSTRACT(void, set_logHandler, (Ref<ILogSink> handler));
    VANTIX_ABSTRACT(bool, get_logEnabled, ());
    VANTIX_ABSTRACT(void, set_logEnabled, (bool enabled));
    VANTIX_ABSTRACT(LogType, get_filterLogType, ());
    VANTIX_ABSTRACT(void, set_filterLogType, (LogType filter));
    VANTIX_ABSTRACT(bool, IsLogTypeAllowed, (LogType type));
};

struct ScriptLogger : System::Object
{
    VANTIX_OBJECT(ScriptLogger);
    VANTIX_IMPLEMENTS(IScriptLogger);
    VANTIX_FIELD(Ref<ILogSink>, m_Handler, Vantix::kFieldPrivate);
    VANTIX_FIELD(bool, m_Enabled, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(LogType, m_Filter, Vantix::kFieldPrivate) = LogType::Error;

    static Ref<ScriptLogger> Create(Ref<ILogSink> handler);

    Ref<ILogSink> get_logHandler() { return m_Handler; }
    void set_logHandler(Ref<ILogSink> handler) { m_Handler = handler; }
    bool get_logEnabled() { return m_Enabled; }
    void set_logEnabled(bool enabled) { m_Enabled = enabled; }
    LogType get_filterLogType() { return m_Filter; }
    void set_filterLogType(LogType filter) { m_Filter = filter; }
    bool IsLogTypeAllowed(LogType type);

    static StringRef GetString(Ref<System::Object> message);
    void Log(LogType type, Ref<System::Object> message);
    void LogWithContext(LogType type, Ref<System::Object> message, Ref<System::Object> context);
    void LogMessage(Ref<System::Object> message) { Log(LogType::Log, message); }
    void LogTagged(StringRef tag, Ref<System::Object> message) { LogTaggedAs(LogType::Log, tag, message); }
    void LogWarningTagged(StringRef tag, Ref<System::Object> message) { LogTaggedAs(LogType::Warning, tag, message); }
    void LogErrorTagged(StringRef tag, Ref<System::Object> message) { LogTaggedAs(LogType::Error, tag, message); }
    void LogFormatNoContext(LogType type, StringRef format, ArrayRef<Ref<System::Object>> args) { LogFormat(type, nullptr, format, args); }
    void LogFormat(LogType type, Ref<System::Object> context, StringRef format, ArrayRef<Ref<System::Object>> args);
    void LogException(Ref<System::Exception> exception, Ref<System::Object> context);

private:
    void LogTaggedAs(LogType type, StringRef tag, Ref<System::Object> message);
};

// The default sink: the engine's log.
struct DebugLogHandler : System::Object
{
    VANTIX_OBJECT(DebugLogHandler);
    VANTIX_IMPLEMENTS(ILogSink);
    void LogFormat(LogType type, Ref<System::Object> context, StringRef format, ArrayRef<Ref<System::Object>> args);
    void LogException(Ref<System::Exception> exception, Ref<System::Object> context);
};

struct Debug : System::Object
{
    VANTIX_OBJECT(Debug);
    // Created on first use around a DebugLogHandler; code may reconfigure it.
    static Ref<IScriptLogger> GetLogger();
    static void Log(Ref<System::Object> message);
    static void Log(Ref<System::Object> message, Ref<System::Object> context);
    static void LogError(Ref<System::Object> message);
    static void LogError(Ref<System::Object> message, Ref<System::Object> context);
    static void LogWarning(Ref<System::Object> message);
    static void LogWarning(Ref<System::Object> message, Ref<System::Object> context);
    static void LogException(Ref<System::Exception> exception);
    static void LogException(Ref<System::Exception> exception, Ref<System::Object> context);
    static bool get_isDebugBuild();
};

// Composite formatting with the arguments known only at run time ("{0}", "{1,-8:N0}", "{{").
struct EngineString : System::Object
{
    VANTIX_OBJECT(EngineString);
    static StringRef Format(StringRef format, ArrayRef<Ref<System::Object>> args);
};

// An engine exception object (ZavelEngine.ZavelException) with the result code its constructors
// give; the message defaults to a fixed text.
Ref<System::Exception> NewZavelException(StringRef message = nullptr, Ref<System::Exception> inner = nullptr);
constexpr int32_t kZavelExceptionResult = static_cast<int32_t>(0x80004003u);

// The text form of an exception: "Namespace.Class: message", then its stack trace lines.
StringRef ExceptionToString(Ref<System::Exception> exception);
} // namespace ZavelEngine
