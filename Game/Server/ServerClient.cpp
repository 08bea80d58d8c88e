#include "Game/Server/ServerClient.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/Server/ServerRequestRules.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixMetadata.h"

namespace Game
{
namespace Net = ZavelEngine::Experimental::Networking;

namespace
{
constexpr int32_t kLogCategory = 5;

Ref<Net::ZavelWebRequest> MakeGet(StringRef url)
{
    Ref<Net::ZavelWebRequest> r = Vantix::New<Net::ZavelWebRequest>(url, Vantix::Str("GET"));
    r->set_downloadHandler(Vantix::New<Net::DownloadHandlerBuffer>());
    r->SetRequestHeader(Vantix::Str(ServerClient::kVersionHeader), ServerClient::VersionHeaderValue());
    return r;
}

Ref<Net::ZavelWebRequest> MakePost(StringRef url, ArrayRef<uint8_t> body)
{
    Ref<Net::ZavelWebRequest> r = Vantix::New<Net::ZavelWebRequest>(url, Vantix::Str("POST"));
    r->set_downloadHandler(Vantix::New<Net::DownloadHandlerBuffer>());
    if (body.Get() != nullptr && body->Length() > 0)
    {
        Ref<Net::UploadHandler> upload = Vantix::New<Net::UploadHandlerRaw>(body);
        upload->set_contentType(Vantix::Str("application/x-www-form-urlencoded"));
        r->set_uploadHandler(upload);
    }
    r->SetRequestHeader(Vantix::Str(ServerClient::kVersionHeader), ServerClient::VersionHeaderValue());
    return r;
}
} // namespace

Vantix::Json::Settings ServerClient::JsonSettings()
{
    return Vantix::Json::Settings{}; // no type names: a server answer never picks a class
}

StringRef ServerClient::VersionHeaderValue() { return VersionHeaderValue(ZavelEngine::Application::get_version()); }

StringRef ServerClient::VersionHeaderValue(StringRef version)
{
    if (version.Get() != nullptr)
    {
        const std::string text = version->ToUTF8();
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(text.c_str(), &end, 10);
        if (!text.empty() && end != nullptr && *end == '\0' && errno == 0 && value >= INT32_MIN && value <= INT32_MAX &&
            text.find_first_of(" \t\r\n") == std::string::npos)
            return version;
    }
    return Vantix::Str(kDefaultVersion);
}

ServerClient::ServerClient()
{
    Singleton<ServerClient>::Construct(this);
    m_Pending = Vantix::New<System::Collections::Generic::List<Ref<ZavelEngine::GameObject>>>();
}

void ServerClient::Get(StringRef url, Vantix::RtClass* responseType, ServerResponseCallbackRef callback, bool retry)
{
    auto factory = System::Delegate<Ref<Net::ZavelWebRequest>()>::From([url]() { return MakeGet(url); });
    Send(factory, responseType, callback, retry);
}

void ServerClient::CreateHeaders(StringRef url, Vantix::RtClass* responseType, ServerResponseCallbackRef callback, bool retry,
                                 ArrayRef<StringRef> headers)
{
    const int32_t count = headers.Get() != nullptr ? headers->Length() : 0;
    if (count % 2 != 0)
        Vantix::Throw<System::ArgumentException>(("Header array must hold name and value pairs, but holds " + std::to_string(count) + " strings").c_str());
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; i += 2)
    {
        const std::string name = (*headers)[i].Get() != nullptr ? (*headers)[i]->ToUTF8() : std::string();
        if (std::find(names.begin(), names.end(), name) != names.end())
            Vantix::Throw<System::ArgumentException>(("An item with the same key has already been added. Key: " + name).c_str());
        names.push_back(name);
    }
    // Each attempt builds its own request; the first one is built here so a header the web
    // request refuses fails the call rather than an attempt.
    auto make = [url, headers, count]() {
        Ref<Net::ZavelWebRequest> r = MakeGet(url);
        try
        {
            for (int32_t i = 0; i < count; i += 2)
                r->SetRequestHeader((*headers)[i], (*headers)[i + 1]);
        }
        catch (...)
        {
            r->Dispose();
            throw;
        }
        return r;
    };
    make()->Dispose();
    auto factory = System::Delegate<Ref<Net::ZavelWebRequest>()>::From(make);
    Send(factory, responseType, callback, retry);
}

void ServerClient::Post(StringRef url, Vantix::RtClass* responseType, ServerResponseCallbackRef callback, bool retry,
                        ArrayRef<StringRef> fields)
{
    std::vector<std::string> texts;
    if (fields.Get() != nullptr)
        for (int32_t i = 0; i < fields->Length(); ++i)
            texts.push_back((*fields)[i].Get() != nullptr ? (*fields)[i]->ToUTF8() : std::string());
    std::string body;
    try
    {
        body = ServerRequestRules::EncodeForm(texts);
    }
    catch (const std::invalid_argument& e)
    {
        Vantix::Throw<System::ArgumentException>(e.what());
    }
    ArrayRef<uint8_t> bytes = System::Array<uint8_t>::New(static_cast<int32_t>(body.size()));
    std::copy(body.begin(), body.end(), bytes->Data());
    auto factory = System::Delegate<Ref<Net::ZavelWebRequest>()>::From([url, bytes]() { return MakePost(url, bytes); });
    Send(factory, responseType, callback, retry);
}

void ServerClient::Send(ServerRequestFactoryRef factory, Vantix::RtClass* responseType, ServerResponseCallbackRef callback, bool retry)
{
    Ref<ZavelEngine::GameObject> host = ZavelEngine::GameObject::Create();
    ZavelEngine::Object::DontDestroyOnLoad(host);
    Ref<ServerRequestRunner> runner = host->AddComponent<ServerRequestRunner>();
    runner->callback = callback;
    runner->responseType = responseType;
    runner->factory = factory;
    runner->retry = retry;
    runner->StartCoroutine(runner->Exchange());
    m_Pending->Add(host);
    while (m_Pending->Count() > 0 && !ZavelEngine::Object::OperatorBool((*m_Pending)[0]))
        m_Pending->RemoveAt(0);
}

int32_t ServerClient::PendingCount()
{
    int32_t alive = 0;
    for (Ref<ZavelEngine::GameObject> host : *m_Pending)
        if (ZavelEngine::Object::OperatorBool(host))
            ++alive;
    return alive;
}

Ref<Vantix::Iterator> ServerRequestRunner::Exchange()
{
    Ref<Net::ZavelWebRequest> request;
    bool answered = false;
    for (;;)
    {
        const float delay = ServerRequestRules::RetryDelay(attempts);
        if (delay > 0)
            co_yield Vantix::New<ZavelEngine::WaitForSeconds>(delay);
        ++attempts;
        request = factory->Invoke();
        co_yield request->Begin();
        answered = !(request->get_isError() && request->get_responseCode() == 0);
        if (!ServerRequestRules::ShouldRetry(retry, attempts - 1, answered))
            break;
        request->Dispose();
    }
    if (!answered)
        GameLog::WriteWarning(kLogCategory, Vantix::Format("Server request failed without an answer after {0} attempt(s)", attempts));
    if (callback.Get() != nullptr)
    {
        bool success = request->get_isDone() && !request->get_isError() && request->get_responseCode() == 200;
        Ref<System::Object> result;
        if (success)
        {
            try
            {
                StringRef text = request->get_downloadHandler()->get_text();
                Vantix::Json::Serializer serializer(ServerClient::JsonSettings());
                serializer.Deserialize(text.Get() != nullptr ? text->ToUTF8() : std::string(),
                                       static_cast<Vantix::RtClass*>(responseType), &result);
            }
            catch (const Vantix::ManagedException& e)
            {
                GameLog::Exception(e); // the answer did not convert: say why
                success = false;
                result = nullptr;
            }
        }
        else if (answered)
            GameLog::WriteWarning(kLogCategory, Vantix::Format("Server answered {0}", request->get_responseCode()));
        try
        {
            callback->Invoke(success, success ? result : nullptr);
        }
        catch (const Vantix::ManagedException& e)
        {
            GameLog::Exception(e);
        }
    }
    request->Dispose();
    ZavelEngine::Object::Destroy(get_gameObject());
}
} // namespace Game

VANTIX_DEFINE(Game::ServerRequestRunner, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ServerRequestRunner",
              Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::ServerClient, System::Object, "Assembly-CSharp.dll", "Game", "ServerClient", Vantix::kTypePublic) {}
