// The game's HTTP client for its game server. Each exchange runs as a coroutine on a hidden game
// object that survives scene loads: it sends the request, retries network failures (no HTTP
// answer at all) with a growing delay when asked to, up to ServerRequestRules::kMaxAttempts,
// turns a 200 answer's JSON into a record of the expected class and calls the callback with
// (success, record). Other statuses, bodies that do not convert and given-up exchanges end with
// (false, null); why is logged. Main thread only.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Networking/WebRequest.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixCoroutine.h"
#include "Platform/Vantix/VantixDelegate.h"
#include "Platform/Vantix/VantixJson.h"

namespace Game
{
using Vantix::ArrayRef;
using Vantix::Ref;
using Vantix::StringRef;

// (success, record or null)
using ServerResponseCallback = System::Delegate<void(bool, Ref<System::Object>)>;
using ServerResponseCallbackRef = Vantix::DelegateRef<void(bool, Ref<System::Object>)>;
using ServerRequestFactoryRef = Vantix::DelegateRef<Ref<ZavelEngine::Experimental::Networking::ZavelWebRequest>()>;

struct ServerRequestRunner : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ServerRequestRunner);
    VANTIX_FIELD(ServerResponseCallbackRef, callback);
    VANTIX_FIELD(void*, responseType, Vantix::kFieldNotSerialized) = nullptr; // RtClass*
    VANTIX_FIELD(ServerRequestFactoryRef, factory);
    VANTIX_FIELD(bool, retry) = false;
    VANTIX_FIELD(int32_t, attempts) = 0; // made so far

    // One exchange from the first attempt to the callback; destroys the host object at the end.
    Ref<Vantix::Iterator> Exchange();
};

struct ServerClient : System::Object
{
    VANTIX_OBJECT(ServerClient);
    // Host objects of exchanges, oldest first; entries whose object is gone are dropped.
    VANTIX_FIELD((Vantix::ListRef<Ref<ZavelEngine::GameObject>>), m_Pending, Vantix::kFieldPrivate);

    static constexpr const char* kVersionHeader = "X-Game-Version";
    static constexpr const char* kDefaultVersion = "0";

    ServerClient();

    void Get(StringRef url, Vantix::RtClass* responseType, ServerResponseCallbackRef callback, bool retry);
    // `fields`: name, value, name, value... An odd count or a repeated name raises
    // ArgumentException before anything is sent.
    void Post(StringRef url, Vantix::RtClass* responseType, ServerResponseCallbackRef callback, bool retry,
              ArrayRef<StringRef> fields);
    // A GET that also sends `headers`: name, value, name, value... An odd count (the message names
    // it), a repeated name or a name or value the web request refuses raises ArgumentException
    // before anything is sent.
    void CreateHeaders(StringRef url, Vantix::RtClass* responseType, ServerResponseCallbackRef callback, bool retry,
                       ArrayRef<StringRef> headers);
    template<class T> void Get(StringRef url, ServerResponseCallbackRef callback, bool retry)
    {
        Get(url, Vantix::ClassOf<T>(), callback, retry);
    }
    template<class T> void Post(StringRef url, ServerResponseCallbackRef callback, bool retry, ArrayRef<StringRef> fields)
    {
        Post(url, Vantix::ClassOf<T>(), callback, retry, fields);
    }
    int32_t PendingCount();

    // The value of the version header: the application's version when it is a whole number that
    // fits 32 bits, else the default.
    static StringRef VersionHeaderValue();
    static StringRef VersionHeaderValue(StringRef applicationVersion);
    static Vantix::Json::Settings JsonSettings();

private:
    void Send(ServerRequestFactoryRef factory, Vantix::RtClass* responseType, ServerResponseCallbackRef callback, bool retry);
};
} // namespace Game
