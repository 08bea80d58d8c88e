// Application facts the engine core knows, the managed log callback and the global random
// generator. Facts that belong to the player and platform managers are bound beside them.
#include "Runtime/Scripting/Bindings/ApplicationBindings.h"

#include <string>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixDelegate.h"
#include "Platform/Vantix/VantixString.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Options/CommandLine.h"
#include "Runtime/Core/Utilities/EngineRandom.h"
#include "Runtime/Core/Utilities/PersistentDataFolder.h"
#include "Runtime/Loading/AdvertisingIdRequests.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingManager.h"



namespace
{
const int32_t kPlatformCode = 8; // the phone player
const char* const kEngineVersion = "5.3.4f1";

// ---- the log callback ----------------------------------------------------------------------
void Icall_Application_LogCallback(const char* message, const char* stackTrace, int logType, bool isMainThread)
{
    // Managed code runs only on threads attached to the runtime; on any other thread the managed
    // side would deliver nothing anyway (handlers hear main-thread messages only). Asked first:
    // such a thread (the screenshot writer) may report while the main thread destroys the managers.
    if (Scripting::GetCurrentThread() == nullptr)
        return;
    // If either is missing, the message is dropped here, not kept for later delivery.
    if (GetScriptingManagerPtr() == nullptr || Scripting::GetDomain() == nullptr)
        return;
    ScriptingMethod method = GetCommonScriptingClasses().callLogCallback;
    if (method == nullptr)
        return;
    // The invoke call takes value arguments by address and strings as the object itself, so these
    // two need locals that live until it returns.
    int32_t type = logType;
    bool main = isMainThread;
    // Null texts become empty strings, so the managed handler does not have to deal with null. The
    // order must match the parameters of the managed method.
    void* args[4] = {Scripting::NewString(message != nullptr ? message : ""), Scripting::NewString(stackTrace != nullptr ? stackTrace : ""),
                     &type, &main};
    ScriptingExceptionPtr exception = nullptr;
    // The null instance marks a static method. A managed exception comes back through the last
    // argument.
    rt_api_runtime_invoke(method, nullptr, args, &exception);
    // A failing handler cannot be reported through the log it is part of.
    if (exception != nullptr)
        PrintfConsole("A log message handler raised an exception\n");
}

// Booleans cross the managed boundary as 32-bit integers; BoolArg and BoolResult convert them on
// the way in and out.
void Icall_Application_SetLogCallbackDefined(int32_t defined) { SetApplicationLogCallbackDefined(Scripting::BoolArg(defined)); }

// ---- facts ---------------------------------------------------------------------------------
int32_t Icall_Application_get_isPlaying() { return Scripting::BoolResult(GetRuntimeModeFlag() != 0); }
int32_t Icall_Application_get_isEditor() { return 0; }
int32_t Icall_Application_get_platform() { return kPlatformCode; }
// Derived from the platform code, which is 8, so this yields false here.
int32_t Icall_Application_get_isWebPlayer() { return Scripting::BoolResult(kPlatformCode == 3 || kPlatformCode == 5); }
int32_t Icall_Application_get_isHumanControllingUs() { return Scripting::BoolResult(IsHumanControllingUs()); }
ScriptingStringPtr Icall_Application_get_persistentDataPath() { return Scripting::NewString(GetPersistentDataFolder().c_str()); }
ScriptingStringPtr Icall_Application_get_zavelVersion() { return Scripting::NewString(kEngineVersion); }
ScriptingStringPtr Icall_Application_get_cloudProjectId()
{
    PlayerSettings* settings = GetPlayerSettings();
    // Without player settings the managed side receives an empty string, not null.
    return Scripting::NewString(settings != nullptr ? settings->cloudProjectId.c_str() : "");
}
void Icall_Application_Internal_ExternalCall(RtObject* script)
{
    // No host page on this platform: the call is only logged.
    const std::string text = script != nullptr ? Scripting::StringToUTF8(reinterpret_cast<ScriptingStringPtr>(script)) : std::string();
    // The script text goes in through %s, so percent signs inside it are not taken as format
    // directives. A null script logs the prefix alone.
    LogString(FormatLogString("External Call: %s", text.c_str()).c_str());
}

// ---- advertising identifier ---------------------------------------------------------------
// Application.AdvertisingIdentifierCallback(string advertisingId, bool trackingEnabled, string error)
using AdvertisingCallback = System::Delegate<void(Vantix::Ref<System::String>, bool, Vantix::Ref<System::String>)>;

// Lets the request manager hold and call managed delegates without knowing the runtime. The GC
// handle keeps a delegate reachable while only native code refers to it, so each one has to be
// freed again. Handle 0 stands for no delegate: it is returned for null, resolves to null, and
// freeing it does nothing.
class ManagedAdvertisingIdScripting final : public AdvertisingIdScripting
{
public:
    uint32_t NewGCHandle(ScriptingObject* delegate) override
    {
        return delegate != nullptr ? Scripting::NewGCHandle(reinterpret_cast<ScriptingObjectPtr>(delegate)) : 0;
    }
    ScriptingObject* GetGCHandleTarget(uint32_t handle) override
    {
        return handle != 0 ? reinterpret_cast<ScriptingObject*>(Scripting::GetGCHandleTarget(handle)) : nullptr;
    }
    void FreeGCHandle(uint32_t handle) override
    {
        if (handle != 0)
            Scripting::FreeGCHandle(handle);
    }
    void InvokeDelegate(ScriptingObject* delegate, const std::string& identifier, bool trackingEnabled,
                        const std::string& errorMessage) override
    {
        // The delegate must not be null, as its class is read at once.
        RtObject* object = reinterpret_cast<RtObject*>(delegate);
        // The internal call accepts any object, so the type is checked here, before the cast would
        // treat foreign memory as a delegate. The classes must be identical; on a mismatch the
        // answer is logged as an error and dropped.
        if (object->klass != Vantix::ClassOf<AdvertisingCallback>())
        {
            ErrorStringMsg("RequestAdvertisingIdentifierAsync: the callback is a %s, not an AdvertisingIdentifierCallback",
                           rt_class_get_name(object->klass));
            return;
        }
        // An exception from the callback is logged here, so it does not unwind into the native
        // code that delivers the answer.
        try
        {
            reinterpret_cast<AdvertisingCallback*>(object)->Invoke(Vantix::Str(identifier.c_str()), trackingEnabled,
                                                                   Vantix::Str(errorMessage.c_str()));
        }
        catch (const Vantix::ManagedException& e)
        {
            Scripting::LogException(reinterpret_cast<ScriptingExceptionPtr>(e.Object()), 0, std::string());
        }
    }
};

int32_t Icall_Application_RequestAdvertisingIdentifierAsync(RtObject* callback)
{
    // Static because the manager is given its address and may use it after this call has returned.
    // Passing the same object again with each request changes nothing.
    static ManagedAdvertisingIdScripting s_Scripting;
    AdvertisingIdRequestManager& manager = GetAdvertisingIdRequestManager();
    manager.SetScripting(&s_Scripting);
    return Scripting::BoolResult(manager.RequestAdvertisingIdentifierAsync(reinterpret_cast<ScriptingObject*>(callback)));
}

// ---- random --------------------------------------------------------------------------------
float Icall_Random_get_value() { return EngineRandomValue(); }
float Icall_Random_Range(float min, float max) { return EngineRandomRange(min, max); }
int32_t Icall_Random_RandomRangeInt(int32_t min, int32_t max) { return EngineRandomRangeInt(min, max); }
} // namespace

// Connects or disconnects the managed log handler in the engine's callback list. Calling it again
// with the same value has no further effect.
void SetApplicationLogCallbackDefined(bool defined)
{
    CallbackArray& handlers = GetEngineCallbacks()[kCallbackLogMessage];
    LogHandlerFunc callback = &Icall_Application_LogCallback;
    if (!defined)
    {
        handlers.UnregisterTyped(callback);
        return;
    }
    // Without this check a second call with true would add the handler twice, and each message
    // would reach managed code twice.
    if (!handlers.ContainsTyped(callback))
        RegisterLogHandler(callback);
}

// Looks in the callback list itself instead of a separate flag, so the answer stays right if other
// code changes the list.
bool IsApplicationLogCallbackDefined()
{
    LogHandlerFunc callback = &Icall_Application_LogCallback;
    return GetEngineCallbacks()[kCallbackLogMessage].ContainsTyped(callback);
}

// A xorshift generator with 128 bits of state in four words. The words move down one place and the
// new w is the result. For example, x = 1 with the others 0 gives t = 0x801 and returns 0x801 ^
// 0x8 = 0x809. The state must not be all zero, or every draw would be 0.
uint32_t EngineRandomNext()
{
    EngineRandomState& s = GetEngineRandomState();
    // Taken before x is overwritten, since the old x is the word that leaves the state in this
    // step.
    const uint32_t t = s.x ^ (s.x << 11);
    s.x = s.y;
    s.y = s.z;
    s.z = s.w;
    s.w = s.w ^ (s.w >> 19) ^ t ^ (t >> 8);
    return s.w;
}

// Scales the low 23 bits, 0 to 8388607, to the range 0 to 1 with both ends included. A float holds
// each of these integers exactly, so the cast loses nothing. The draw 0x400000 gives about
// 0.50000006.
float EngineRandomValue()
{
    // The float with bits 0x34000001: the largest draw rounds to exactly 1.
    return static_cast<float>(EngineRandomNext() & 0x7FFFFFu) * 1.1920930376163597e-07f;
}

// The random value weights min, not max: 0 yields max and 1 yields min. With min 10, max 20 and a
// draw of 0.25 the result is 2.5 + 15 = 17.5. Swapped bounds work too, and the generator steps
// even when both bounds are equal.
float EngineRandomRange(float min, float max)
{
    const float t = EngineRandomValue();
    return t * min + (1.0f - t) * max;
}

// Includes min and excludes max, in either direction. For 2 and 5 the remainder is 0 to 2 and the
// result 2 to 4; for 5 and 2 it is subtracted and gives 5 down to 3.
int32_t EngineRandomRangeInt(int32_t min, int32_t max)
{
    // Also keeps the modulus below from becoming zero.
    if (min == max)
        return min; // the generator does not step
    // Drawn once for both directions, so any unequal pair of bounds advances the sequence by
    // exactly one step.
    const uint32_t r = EngineRandomNext();
    // The differences and sums wrap as unsigned 32-bit values, so no signed overflow is possible.
    if (min < max)
        return static_cast<int32_t>(static_cast<uint32_t>(min) + r % (static_cast<uint32_t>(max) - static_cast<uint32_t>(min)));
    return static_cast<int32_t>(static_cast<uint32_t>(min) - r % (static_cast<uint32_t>(min) - static_cast<uint32_t>(max)));
}

void RegisterApplicationInternalCalls()
{
    // The function type is lost in the void pointer, so nothing checks a signature against its
    // managed declaration. Name, parameters and return type have to be kept in step by hand.
    struct Entry
    {
        const char* name;
        const void* fn;
    };
    const Entry entries[] = {
        {"ZavelEngine.Application::SetLogCallbackDefined", reinterpret_cast<const void*>(&Icall_Application_SetLogCallbackDefined)},
        {"ZavelEngine.Application::get_isPlaying", reinterpret_cast<const void*>(&Icall_Application_get_isPlaying)},
        {"ZavelEngine.Application::get_isEditor", reinterpret_cast<const void*>(&Icall_Application_get_isEditor)},
        {"ZavelEngine.Application::get_platform", reinterpret_cast<const void*>(&Icall_Application_get_platform)},
        {"ZavelEngine.Application::get_isWebPlayer", reinterpret_cast<const void*>(&Icall_Application_get_isWebPlayer)},
        {"ZavelEngine.Application::get_isHumanControllingUs", reinterpret_cast<const void*>(&Icall_Application_get_isHumanControllingUs)},
        {"ZavelEngine.Application::get_persistentDataPath", reinterpret_cast<const void*>(&Icall_Application_get_persistentDataPath)},
        {"ZavelEngine.Application::get_zavelVersion", reinterpret_cast<const void*>(&Icall_Application_get_zavelVersion)},
        {"ZavelEngine.Application::get_cloudProjectId", reinterpret_cast<const void*>(&Icall_Application_get_cloudProjectId)},
        {"ZavelEngine.Application::Internal_ExternalCall", reinterpret_cast<const void*>(&Icall_Application_Internal_ExternalCall)},
        {"ZavelEngine.Application::RequestAdvertisingIdentifierAsync",
         reinterpret_cast<const void*>(&Icall_Application_RequestAdvertisingIdentifierAsync)},
    };
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}

// Managed draws step the same state as native callers of EngineRandomNext, so each draw on one
// side shifts the sequence seen by the other.
void RegisterRandomInternalCalls()
{
    Scripting::RegisterInternalCall("ZavelEngine.Random::get_value", reinterpret_cast<const void*>(&Icall_Random_get_value));
    Scripting::RegisterInternalCall("ZavelEngine.Random::Range", reinterpret_cast<const void*>(&Icall_Random_Range));
    Scripting::RegisterInternalCall("ZavelEngine.Random::RandomRangeInt", reinterpret_cast<const void*>(&Icall_Random_RandomRangeInt));
}
