/*
 * Filters script log calls, passes what is allowed to a sink and builds the text of messages and
 * exceptions. A Debug call fetches the one shared logger, ScriptLogger tests the type and wraps
 * the message as a format argument, and the sink receives it. With the default sink,
 * EngineString::Format then makes the final string, which goes to the engine through an internal
 * call. The logger's sink, switch and filter are shared state, so changing them affects later
 * calls from everywhere.
 */
#include "Managed/ZavelEngine/Diagnostics/Logging.h"

#include <string>

#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Vantix;

VANTIX_DEFINE_INTERFACE(ZavelEngine::ILogSink, "ZavelEngine.dll", "ZavelEngine", "ILogSink") {}
VANTIX_DEFINE_INTERFACE(ZavelEngine::IScriptLogger, "ZavelEngine.dll", "ZavelEngine", "IScriptLogger") {}
VANTIX_DEFINE(ZavelEngine::ScriptLogger, System::Object, "ZavelEngine.dll", "ZavelEngine", "ScriptLogger", kTypePublic)
{
    VANTIX_PROPERTY(logHandler);
    VANTIX_PROPERTY(logEnabled);
    VANTIX_PROPERTY(filterLogType);
    VANTIX_METHOD(IsLogTypeAllowed);
}
VANTIX_DEFINE(ZavelEngine::DebugLogHandler, System::Object, "ZavelEngine.dll", "ZavelEngine", "DebugLogHandler", kTypePublic) {}
// Abstract and sealed together are how .NET metadata marks a static class, which can be neither
// created nor derived from.
VANTIX_DEFINE(ZavelEngine::Debug, System::Object, "ZavelEngine.dll", "ZavelEngine", "Debug", kTypePublic | kTypeAbstract | kTypeSealed)
{
    VANTIX_METHOD(GetLogger);
}
VANTIX_DEFINE(ZavelEngine::EngineString, System::Object, "ZavelEngine.dll", "ZavelEngine", "EngineString",
              kTypePublic | kTypeAbstract | kTypeSealed)
{}

namespace ZavelEngine
{
namespace
{
const char* const kNullMessage = "Null";
const char* const kDefaultZavelExceptionMessage = "A Zavel engine error occurred.";

RtObject* Raw(Ref<System::Object> o) { return reinterpret_cast<RtObject*>(o.Get()); }

// Packs the values in order into a new managed array, since sinks take their arguments in that
// form; position 0 answers to "{0}".
ArrayRef<Ref<System::Object>> Args(std::initializer_list<Ref<System::Object>> values)
{
    auto a = System::Array<Ref<System::Object>>::New(static_cast<int64_t>(values.size()));
    int32_t i = 0;
    for (const Ref<System::Object>& v : values)
        (*a)[i++] = v;
    return a;
}
} // namespace

// ---- ScriptLogger ---------------------------------------------------------------------------
Ref<ScriptLogger> ScriptLogger::Create(Ref<ILogSink> handler)
{
    // The field defaults are disabled and Error only, so a logger made without these setters
    // passes nothing. The filter Log (3) lets through the types 0 to 3, and exceptions pass
    // regardless.
    Ref<ScriptLogger> l = New<ScriptLogger>();
    l->set_logHandler(handler);
    l->set_logEnabled(true);
    l->set_filterLogType(LogType::Log);
    return l;
}

bool ScriptLogger::IsLogTypeAllowed(LogType type)
{
    // Lower values are more severe, so a type passes when it is at or below the filter. With the
    // filter at Warning (2), Error (0) and Assert (1) pass and Log (3) does not. Exception (4)
    // would fail the comparison and is let through by name, but a disabled logger drops even that.
    return m_Enabled && (type == LogType::Exception || static_cast<int32_t>(type) <= static_cast<int32_t>(m_Filter));
}

// Gives null a visible text of its own, so logging a null reference prints a word instead of
// failing.
StringRef ScriptLogger::GetString(Ref<System::Object> message)
{
    if (message.Get() == nullptr)
        return Str(kNullMessage);
    return Str(ObjectToString(Raw(message)).c_str());
}

void ScriptLogger::Log(LogType type, Ref<System::Object> message)
{
    // The message travels as an argument of "{0}" and not as the format itself, so braces in it
    // are printed and not parsed. Its text is made only after the filter passes, which spares
    // dropped messages the conversion.
    if (IsLogTypeAllowed(type))
        m_Handler->LogFormat(type, nullptr, Str("{0}"), Args({GetString(message)}));
}

void ScriptLogger::LogWithContext(LogType type, Ref<System::Object> message, Ref<System::Object> context)
{
    if (IsLogTypeAllowed(type))
        m_Handler->LogFormat(type, context, Str("{0}"), Args({GetString(message)}));
}

void ScriptLogger::LogTaggedAs(LogType type, StringRef tag, Ref<System::Object> message)
{
    // The tag is an argument too: tag "Net" and message "up" come out as "Net: up", and braces in
    // either are left alone.
    if (IsLogTypeAllowed(type))
        m_Handler->LogFormat(type, nullptr, Str("{0}: {1}"), Args({tag, GetString(message)}));
}

void ScriptLogger::LogFormat(LogType type, Ref<System::Object> context, StringRef format, ArrayRef<Ref<System::Object>> args)
{
    // Here the caller's format goes on as it is, so literal braces in it must be doubled.
    if (IsLogTypeAllowed(type))
        m_Handler->LogFormat(type, context, format, args);
}

void ScriptLogger::LogException(Ref<System::Exception> exception, Ref<System::Object> context)
{
    if (m_Enabled) // the type filter never drops exceptions
        m_Handler->LogException(exception, context);
}

// ---- DebugLogHandler ------------------------------------------------------------------------
void DebugLogHandler::LogFormat(LogType type, Ref<System::Object> context, StringRef format, ArrayRef<Ref<System::Object>> args)
{
    // The text is finished on this side, so the engine gets one plain string and never sees the
    // format or its arguments. A bad format throws here, before anything is logged.
    StringRef text = EngineString::Format(format, args);
    VANTIX_ICALL(void (*)(int32_t, RtObject*, RtObject*),
                 "ZavelEngine.DebugLogHandler::Internal_Log(ZavelEngine.LogType,System.String,ZavelEngine.Object)")(
        static_cast<int32_t>(type), reinterpret_cast<RtObject*>(text.Get()), Raw(context));
}

void DebugLogHandler::LogException(Ref<System::Exception> exception, Ref<System::Object> context)
{
    VANTIX_ICALL(void (*)(RtObject*, RtObject*), "ZavelEngine.DebugLogHandler::Internal_LogException(System.Exception,ZavelEngine.Object)")(
        reinterpret_cast<RtObject*>(exception.Get()), Raw(context));
}

// ---- Debug ----------------------------------------------------------------------------------
Ref<IScriptLogger> Debug::GetLogger()
{
    // Static storage is scanned by the collector: the logger lives as long as the program.
    static Ref<IScriptLogger> s_Logger = ScriptLogger::Create(New<DebugLogHandler>().As<ILogSink>()).As<IScriptLogger>();
    return s_Logger;
}

// These overloads ask for the logger on each call and keep no copy; they differ in type and
// context alone.
void Debug::Log(Ref<System::Object> message) { GetLogger()->Log(LogType::Log, message); }
void Debug::Log(Ref<System::Object> message, Ref<System::Object> context) { GetLogger()->LogWithContext(LogType::Log, message, context); }
void Debug::LogError(Ref<System::Object> message) { GetLogger()->Log(LogType::Error, message); }
void Debug::LogError(Ref<System::Object> message, Ref<System::Object> context)
{
    GetLogger()->LogWithContext(LogType::Error, message, context);
}
void Debug::LogWarning(Ref<System::Object> message) { GetLogger()->Log(LogType::Warning, message); }
void Debug::LogWarning(Ref<System::Object> message, Ref<System::Object> context)
{
    GetLogger()->LogWithContext(LogType::Warning, message, context);
}
void Debug::LogException(Ref<System::Exception> exception) { GetLogger()->LogException(exception, nullptr); }
void Debug::LogException(Ref<System::Exception> exception, Ref<System::Object> context) { GetLogger()->LogException(exception, context); }
// The internal call answers with an int32, which is narrowed to a bool here.
bool Debug::get_isDebugBuild() { return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.Debug::get_isDebugBuild()")() != 0; }

// ---- EngineString ---------------------------------------------------------------------------
StringRef EngineString::Format(StringRef format, ArrayRef<Ref<System::Object>> args)
{
    if (format.Get() == nullptr)
        ThrowArgumentNull("format");
    if (args.Get() == nullptr)
        ThrowArgumentNull("args");
    // The scan goes byte by byte over UTF-8. That works because braces and digits are ASCII and
    // never occur inside a multibyte sequence.
    const std::string f = format->ToUTF8();
    std::string out;
    out.reserve(f.size() + 16);
    for (size_t i = 0; i < f.size(); ++i)
    {
        const char c = f[i];
        if (c == '}')
        {
            // A closing brace met here belongs to no item, so it must be doubled: "}}" prints one
            // brace, a lone one throws.
            if (i + 1 < f.size() && f[i + 1] == '}')
            {
                out += '}';
                ++i;
                continue;
            }
            Throw<System::FormatException>("Input string was not in a correct format.");
        }
        if (c != '{')
        {
            out += c;
            continue;
        }
        // Tested before any item is read, so "{{0}}" prints "{0}" and uses no argument.
        if (i + 1 < f.size() && f[i + 1] == '{')
        {
            out += '{';
            ++i;
            continue;
        }
        // The first closing brace ends the item, so an item's own format can't contain one.
        const size_t close = f.find('}', i);
        if (close == std::string::npos)
            Throw<System::FormatException>("Input string was not in a correct format.");
        // "{index[,alignment][:format]}": the item is formatted alone as item 0.
        size_t p = i + 1;
        int64_t index = 0;
        bool digits = false;
        while (p < close && f[p] >= '0' && f[p] <= '9')
        {
            index = index * 10 + (f[p] - '0');
            digits = true;
            // Checked after each digit, so a long run of digits throws before the index can
            // overflow, and the later cast to int32 loses nothing.
            if (index > 1000000)
                Throw<System::FormatException>("Input string was not in a correct format.");
            ++p;
        }
        // "{}" and "{name}" end up here, as an item has to start with a number.
        if (!digits)
            Throw<System::FormatException>("Input string was not in a correct format.");
        if (index >= args->Length())
            Throw<System::FormatException>("Index (zero based) must be greater than or equal to zero and less than the size of the argument list.");
        // For "{1,-8:N0}" the index is 1 and p rests on the comma, so the item becomes "{0,-8:N0}"
        // and is formatted with argument 1 alone.
        const std::string item = "{0" + f.substr(p, close - p) + "}";
        out += FormatUtf8(item.c_str(), {FormatArg((*args)[static_cast<int32_t>(index)])});
        // Moves to the closing brace; the loop's own step then goes past it.
        i = close;
    }
    return Str(out.c_str());
}

// ---- exceptions -----------------------------------------------------------------------------
Ref<System::Exception> NewZavelException(StringRef message, Ref<System::Exception> inner)
{
    auto* e = reinterpret_cast<System::Exception*>(NewException(ClassOf<Vantix::ZavelException>(), nullptr));
    // Only null gets the default text; an empty message is kept as given.
    e->_message = message.Get() != nullptr ? message : Str(kDefaultZavelExceptionMessage);
    e->_innerException = inner;
    e->_hresult = kZavelExceptionResult;
    return Ref<System::Exception>(e);
}

StringRef ExceptionToString(Ref<System::Exception> exception)
{
    if (exception.Get() == nullptr)
        return Str("");
    RtClass* k = reinterpret_cast<RtObject*>(exception.Get())->klass;
    // A class without a namespace is written by its bare name, with no leading dot.
    std::string text = k->nameSpace.empty() ? k->name : k->nameSpace + "." + k->name;
    // A null or empty message leaves out the colon as well, so the text is then the class name,
    // followed by the trace if there is one.
    if (exception->_message.Get() != nullptr && exception->_message->length > 0)
        text += ": " + exception->_message->ToUTF8();
    StringRef trace = exception->GetStackTrace();
    if (trace.Get() != nullptr && trace->length > 0)
        text += "\n" + trace->ToUTF8();
    return Str(text.c_str());
}
} // namespace ZavelEngine
