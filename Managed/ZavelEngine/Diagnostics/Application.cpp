/*
 * Gives managed code application facts, stored preferences, and screen, system and quality
 * settings, and builds the script text for external calls. Most methods forward to one engine
 * function and convert its integer or object result. ExternalCall does its main work here: it
 * turns its arguments into script source by a recursive walk over strings, numbers, arrays and
 * lists, then sends the text through the same exit as ExternalEval. Log handlers form one static
 * delegate chain: adding a handler tells the engine that a callback is defined, and
 * CallLogCallback runs the chain for main-thread messages.
 */
#include "Managed/ZavelEngine/Diagnostics/Application.h"

#include <algorithm>
#include <string>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Vantix;

// Abstract and sealed together are how the CLI marks a static class. The handler chain and the
// three methods around it are listed by name, so renaming one means changing it here too.
VANTIX_DEFINE(ZavelEngine::Application, System::Object, "ZavelEngine.dll", "ZavelEngine", "Application",
              kTypePublic | kTypeAbstract | kTypeSealed)
{
    VANTIX_STATIC(s_LogCallbackHandler);
    VANTIX_METHOD(AddLogMessageHandler);
    VANTIX_METHOD(RemoveLogMessageHandler);
    VANTIX_METHOD(CallLogCallback);
}
// Thrown by PlayerPrefs::SetInt when the engine reports that a value was not stored.
VANTIX_DEFINE(ZavelEngine::PreferencesException, System::Exception, "ZavelEngine.dll", "ZavelEngine", "PreferencesException", kTypePublic) {}
VANTIX_DEFINE(ZavelEngine::PlayerPrefs, System::Object, "ZavelEngine.dll", "ZavelEngine", "PlayerPrefs", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(ZavelEngine::Screen, System::Object, "ZavelEngine.dll", "ZavelEngine", "Screen", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(ZavelEngine::SystemInfo, System::Object, "ZavelEngine.dll", "ZavelEngine", "SystemInfo", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(ZavelEngine::QualitySettings, System::Object, "ZavelEngine.dll", "ZavelEngine", "QualitySettings", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(ZavelEngine::AssemblyIsEditorAssembly, System::Attribute, "ZavelEngine.dll", "ZavelEngine", "AssemblyIsEditorAssembly",
              kTypePublic | kTypeSealed)
{}

namespace ZavelEngine
{
// One chain for the whole program, null while no handler is registered; CallLogCallback tests for
// that.
Vantix::DelegateRef<void(StringRef, StringRef, LogType)> Application::s_LogCallbackHandler;

namespace
{
// Takes a pointer of whatever object type, so strings, delegates and plain objects share one cast.
// Null passes through as null.
RtObject* Raw(const void* p) { return reinterpret_cast<RtObject*>(const_cast<void*>(p)); }
StringRef StringResult(RtObject* s) { return StringRef(reinterpret_cast<System::String*>(s)); }

// Texts of the call-text conversion; the list separator is the stack trace's parameter separator.
const char* const kListSeparator = ", ";
const char* const kNullText = "null";
const char* const kListOpener = "new Array(";
const char* const kListCloser = ")";
// Four characters: quote, backslash, quote, quote. It is the finished literal for a lone quote
// character, which would close the string at once if merely wrapped in quotes.
const char* const kQuoteCharText = "\"\\\"\"";
// Escapes, applied in this order, then the texts that never reach the page.
const char* const kEscapes[4][2] = {{"\\", "\\\\"}, {"\"", "\\\""}, {"\n", "\\n"}, {"\r", "\\r"}};
// A C string ends at its first NUL, so entry 0 cannot serve as a search text. QuoteScriptString
// removes NUL separately and loops from entry 1, over the Unicode line and paragraph separators.
const char* const kRemoved[3] = {"\0", "\u2028", "\u2029"};

// Replaces from left to right and resumes after the inserted text, so a replacement that contains
// the search text is not matched again. Doubling the backslash in a\b finds it at 1 and goes on
// from 3; resuming at 1 would never end. An empty search text would match everywhere, hence the
// early return.
std::string ReplaceAllText(std::string s, const std::string& from, const std::string& to)
{
    if (from.empty())
        return s;
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

std::string QuoteScriptString(std::string s)
{
    // The backslash pair has to come first. a"b becomes a\"b and then "a\"b" with its outer
    // quotes; if quotes were escaped first, the new backslash would itself be doubled and the
    // quote would end the literal early.
    for (const auto& e : kEscapes)
        s = ReplaceAllText(s, e[0], e[1]);
    // Built with an explicit length because a "\0" literal would convert to an empty string. A NUL
    // left in the text would also cut it short where c_str() is passed on.
    s = ReplaceAllText(s, std::string(1, '\0'), "");
    for (int i = 1; i < 3; ++i)
        s = ReplaceAllText(s, kRemoved[i], "");
    return "\"" + s + "\"";
}

// Walks up the parents, so a class derived from List`1 counts as a list too. The comparison is
// with the generic definition, which makes the element type irrelevant.
bool IsGenericList(const RtClass* k)
{
    for (; k != nullptr; k = k->parent)
        if (k->genericDefinition != nullptr && k->genericDefinition->name == "List`1" &&
            k->genericDefinition->nameSpace == "System.Collections.Generic")
            return true;
    return false;
}

// Element i of an array object, boxed when the elements are values.
RtObject* ArrayElement(RtObject* array, uintptr_t i)
{
    // A slot of a reference array holds an object pointer and is read directly; a value slot holds
    // the bare value and is boxed, so that ScriptText can go by its class. The index must lie
    // below the array's length, which the counts given to ListText ensure.
    RtClass* element = array->klass->elementClass;
    const int size = ElementSizeOf(element);
    char* at = rt_array_addr_with_size(reinterpret_cast<RtArray*>(array), size, i);
    if (!element->valueType)
        return *reinterpret_cast<RtObject**>(at);
    return BoxRaw(element, at);
}

// Declared ahead because ListText and ScriptText call each other: a list inside a list becomes a
// nested array text.
std::string ScriptText(RtObject* value);

// Two integers 1 and 2 give new Array(1, 2), and a count of 0 gives new Array(). The count is
// passed separately from the array because a list's storage may be longer than its content.
std::string ListText(RtObject* array, uintptr_t count)
{
    std::string s = kListOpener;
    for (uintptr_t i = 0; i < count; ++i)
    {
        if (i != 0)
            s += kListSeparator;
        s += ScriptText(ArrayElement(array, i));
    }
    return s + kListCloser;
}

std::string ScriptText(RtObject* value)
{
    if (value == nullptr)
        return kNullText;
    // Classes are compared exactly and in order: strings, numbers, characters, arrays, lists, then
    // everything else as quoted text.
    RtClass* k = value->klass;
    if (k == ClassOf<System::String>())
        return QuoteScriptString(reinterpret_cast<System::String*>(value)->ToUTF8());
    if (k == ClassOf<int32_t>() || k == ClassOf<int16_t>() || k == ClassOf<uint32_t>() || k == ClassOf<uint16_t>() ||
        k == ClassOf<uint8_t>() || k == ClassOf<float>() || k == ClassOf<double>())
        return ObjectToString(value); // invariant culture
    if (k == ClassOf<char16_t>())
    {
        // A character has no script type of its own and is written as a one-character string, so
        // the letter a becomes "a".
        const char16_t c = Unbox<char16_t>(value);
        if (c == u'"')
            return kQuoteCharText;
        return "\"" + String::FromUTF16(&c, 1)->ToUTF8() + "\"";
    }
    // Only one-dimensional arrays are written element by element; an array of higher rank falls
    // through to the quoted text at the end.
    if (k->elementClass != nullptr && k->rank == 1)
        return ListText(value, rt_array_length(reinterpret_cast<RtArray*>(value)));
    // The non-generic list keeps its elements in a List`1 of objects.
    if (k == ClassOf<System::Collections::ArrayList>())
        value = reinterpret_cast<RtObject*>(reinterpret_cast<System::Collections::ArrayList*>(value)->List());
    // Reads the class from value again instead of using k, since an ArrayList has just been
    // replaced by its inner list.
    if (IsGenericList(value->klass))
    {
        // List`1: items array at 16, count at 24.
        RtObject* items = *reinterpret_cast<RtObject**>(reinterpret_cast<char*>(value) + 16);
        const int32_t count = *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(value) + 24);
        // A list without storage or without elements gives new Array(), and the array length is
        // not read through a null pointer.
        if (items == nullptr || count <= 0)
            return std::string(kListOpener) + kListCloser;
        const uintptr_t length = rt_array_length(reinterpret_cast<RtArray*>(items));
        // Storage usually has spare slots: with 3 elements in an array of 4, only 3 are written.
        // Taking the smaller number also keeps the walk inside the array if the count were larger.
        return ListText(items, std::min(static_cast<uintptr_t>(count), length));
    }
    // Anything else, 64-bit integers included, goes as its text.
    return QuoteScriptString(ObjectToString(value));
}
} // namespace

// ---- log-message handlers -------------------------------------------------------------------
void Application::AddLogMessageHandler(Vantix::DelegateRef<void(StringRef, StringRef, LogType)> handler)
{
    // The handler joins the chain before the engine is told, so a message reported right after the
    // switch already finds it.
    AddHandler(s_LogCallbackHandler, handler);
    VANTIX_ICALL(void (*)(int32_t), "ZavelEngine.Application::SetLogCallbackDefined(System.Boolean)")(1);
}

// After the last handler is gone the engine may still call CallLogCallback, which then finds no
// chain and does nothing.
void Application::RemoveLogMessageHandler(Vantix::DelegateRef<void(StringRef, StringRef, LogType)> handler)
{
    // The engine's callback stays registered: switching it off is never needed for correctness.
    RemoveHandler(s_LogCallbackHandler, handler);
}

void Application::CallLogCallback(StringRef message, StringRef stackTrace, LogType type, bool isMainThread)
{
    if (!isMainThread)
        return; // handlers are main-thread code; the chain is read only there
    // Works on a local reference, so a handler that adds or removes handlers while it runs changes
    // the field but not the chain being invoked.
    Vantix::DelegateRef<void(StringRef, StringRef, LogType)> chain = s_LogCallbackHandler;
    if (chain.Get() != nullptr)
        chain->Invoke(message, stackTrace, type);
}

// ---- facts and actions ----------------------------------------------------------------------
void Application::Quit() { VANTIX_ICALL(void (*)(), "ZavelEngine.Application::Quit()")(); }
bool Application::get_isPlaying() { return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.Application::get_isPlaying()")() != 0; }
bool Application::get_isEditor() { return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.Application::get_isEditor()")() != 0; }
bool Application::get_isWebPlayer() { return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.Application::get_isWebPlayer()")() != 0; }
int32_t Application::get_platform() { return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.Application::get_platform()")(); }
// One platform has a name here; every other value becomes its decimal digits, so a caller
// comparing texts must expect numbers.
StringRef Application::PlatformText(int32_t platform)
{
    if (platform == kPhonePlayerPlatform)
        return Str("IPhonePlayer");
    return Str(std::to_string(platform).c_str());
}
void Application::set_runInBackground(bool value)
{
    VANTIX_ICALL(void (*)(int32_t), "ZavelEngine.Application::set_runInBackground(System.Boolean)")(value ? 1 : 0);
}
bool Application::get_isHumanControllingUs()
{
    return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.Application::get_isHumanControllingUs()")() != 0;
}
StringRef Application::get_persistentDataPath()
{
    return StringResult(VANTIX_ICALL(RtObject * (*)(), "ZavelEngine.Application::get_persistentDataPath()")());
}
StringRef Application::get_zavelVersion()
{
    return StringResult(VANTIX_ICALL(RtObject * (*)(), "ZavelEngine.Application::get_zavelVersion()")());
}
StringRef Application::get_version() { return StringResult(VANTIX_ICALL(RtObject * (*)(), "ZavelEngine.Application::get_version()")()); }
StringRef Application::get_bundleIdentifier()
{
    return StringResult(VANTIX_ICALL(RtObject * (*)(), "ZavelEngine.Application::get_bundleIdentifier()")());
}
int32_t Application::get_installMode() { return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.Application::get_installMode()")(); }
StringRef Application::get_cloudProjectId()
{
    return StringResult(VANTIX_ICALL(RtObject * (*)(), "ZavelEngine.Application::get_cloudProjectId()")());
}
bool Application::RequestAdvertisingIdentifierAsync(Vantix::DelegateRef<void(StringRef, bool, StringRef)> callback)
{
    // The delegate is passed as a plain object, and a null callback reaches the engine as null.
    // The returned flag is the engine's immediate answer; the identifier itself is delivered
    // through the callback.
    return VANTIX_ICALL(int32_t (*)(RtObject*),
                        "ZavelEngine.Application::RequestAdvertisingIdentifierAsync(ZavelEngine.Application/AdvertisingIdentifierCallback)")(
               Raw(callback.Get())) != 0;
}
void Application::OpenURL(StringRef url)
{
    VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.Application::OpenURL(System.String)")(Raw(url.Get()));
}
int32_t Application::get_systemLanguage() { return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.Application::get_systemLanguage()")(); }
int32_t Application::get_internetReachability()
{
    return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.Application::get_internetReachability()")();
}
void Application::Internal_ExternalCall(StringRef script)
{
    VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.Application::Internal_ExternalCall(System.String)")(Raw(script.Get()));
}

// ---- external calls -------------------------------------------------------------------------
void Application::ExternalCall(StringRef functionName, ArrayRef<Ref<System::Object>> args)
{
    Internal_ExternalCall(BuildExternalCallText(functionName, args));
}

void Application::ExternalEval(StringRef script)
{
    CheckNotNull(script.Get());
    // Ends the script with a semicolon where it lacks one: f() becomes f(); while f(); stays as it
    // is. The length test keeps CharAt from reading index -1, so an empty script goes out
    // unchanged.
    if (script->length > 0 && script->CharAt(script->length - 1) != u';')
        script = String::Concat(script.Get(), Str(";").Get());
    Internal_ExternalCall(script);
}

StringRef Application::BuildExternalCallText(StringRef functionName, ArrayRef<Ref<System::Object>> args)
{
    // The argument array is required, though it may be empty, while a null function name counts as
    // empty text. Foo with the arguments 1 and "a" gives Foo(1, "a"); and with none Foo();.
    CheckNotNull(args.Get());
    std::string text = functionName.Get() != nullptr ? functionName->ToUTF8() : std::string();
    text += "(";
    for (int32_t i = 0; i < args->Length(); ++i)
    {
        if (i != 0)
            text += kListSeparator;
        text += ScriptText(Raw((*args)[i].Get()));
    }
    text += ");";
    return Str(text.c_str());
}

// Uses the same conversion as the arguments of ExternalCall for a single value, without a call
// around it; null gives the text null.
StringRef Application::ObjectToScriptText(Ref<System::Object> value) { return Str(ScriptText(Raw(value.Get())).c_str()); }

// ---- preferences ----------------------------------------------------------------------------
void PlayerPrefs::SetInt(StringRef key, int32_t value)
{
    // The engine reports failure as 0, and this turns it into an exception, so a caller that
    // ignores errors cannot miss a lost write.
    if (VANTIX_ICALL(int32_t (*)(RtObject*, int32_t), "ZavelEngine.PlayerPrefs::TrySetInt(System.String,System.Int32)")(Raw(key.Get()), value) == 0)
        Throw<PreferencesException>("Could not store preference value");
}

int32_t PlayerPrefs::GetInt(StringRef key, int32_t defaultValue)
{
    // The default travels with the key, so the engine decides when it applies and the caller
    // cannot tell a stored value equal to the default from an absent one.
    return VANTIX_ICALL(int32_t (*)(RtObject*, int32_t), "ZavelEngine.PlayerPrefs::GetInt(System.String,System.Int32)")(Raw(key.Get()), defaultValue);
}

// ---- screen, system information, quality ----------------------------------------------------
int32_t Screen::get_width() { return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.Screen::get_width()")(); }
int32_t Screen::get_height() { return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.Screen::get_height()")(); }
float Screen::get_dpi() { return VANTIX_ICALL(float (*)(), "ZavelEngine.Screen::get_dpi()")(); }
bool Screen::get_fullScreen() { return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.Screen::get_fullScreen()")() != 0; }
void Screen::set_fullScreen(bool value) { VANTIX_ICALL(void (*)(int32_t), "ZavelEngine.Screen::set_fullScreen(System.Boolean)")(value ? 1 : 0); }

StringRef SystemInfo::get_operatingSystem()
{
    return StringResult(VANTIX_ICALL(RtObject * (*)(), "ZavelEngine.SystemInfo::get_operatingSystem()")());
}
StringRef SystemInfo::get_processorType() { return StringResult(VANTIX_ICALL(RtObject * (*)(), "ZavelEngine.SystemInfo::get_processorType()")()); }
int32_t SystemInfo::get_systemMemorySize() { return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.SystemInfo::get_systemMemorySize()")(); }
bool SystemInfo::get_supportsRenderTextures()
{
    return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.SystemInfo::get_supportsRenderTextures()")() != 0;
}
// The format is a plain integer here although the signature names an enum type, so callers pass
// the enum's numeric value. get_deviceType and get_activeColorSpace likewise return integers
// without naming them.
bool SystemInfo::SupportsRenderTextureFormat(int32_t format)
{
    return VANTIX_ICALL(int32_t (*)(int32_t), "ZavelEngine.SystemInfo::SupportsRenderTextureFormat(ZavelEngine.RenderTextureFormat)")(format) != 0;
}
StringRef SystemInfo::get_deviceName() { return StringResult(VANTIX_ICALL(RtObject * (*)(), "ZavelEngine.SystemInfo::get_deviceName()")()); }
StringRef SystemInfo::get_deviceModel() { return StringResult(VANTIX_ICALL(RtObject * (*)(), "ZavelEngine.SystemInfo::get_deviceModel()")()); }
int32_t SystemInfo::get_deviceType() { return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.SystemInfo::get_deviceType()")(); }

int32_t QualitySettings::get_pixelLightCount() { return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.QualitySettings::get_pixelLightCount()")(); }
void QualitySettings::set_pixelLightCount(int32_t value)
{
    VANTIX_ICALL(void (*)(int32_t), "ZavelEngine.QualitySettings::set_pixelLightCount(System.Int32)")(value);
}
int32_t QualitySettings::get_activeColorSpace() { return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.QualitySettings::get_activeColorSpace()")(); }
} // namespace ZavelEngine
