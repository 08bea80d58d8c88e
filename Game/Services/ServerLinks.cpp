/*
 * Forms the game server's addresses on demand from the current environment settings, and uses them
 * to fetch and send the player's record. On travel, CheckContentDownload first asks the bundle
 * service whether it is done, then compares the location with the travel order, and then starts or
 * completes the download depending on what ContentDownloadLinks returns. Record requests take the
 * stored user id, and the fetch's answer passes through OnUserRecordReceived before it reaches the
 * caller. The trigger's cooldown is separate: StartCooldown stamps the time and UpdateCooldown has
 * to be called for it to end.
 */
#include "Game/Services/ServerLinks.h"

#include <cstdint>
#include <string>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Persistence/SecureStorage.h"
#include "Game/Root/SystemRegistry.h"
#include "Game/Server/AssetBundleService.h"
#include "Game/Server/ServerClient.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixUri.h"

namespace Game
{
namespace
{
// Looked up at each call, so a link follows the settings loaded at that moment and not a copy kept
// from earlier.
Ref<EnvironmentSettings> Environment() { return Singleton<MasterDataManager>::GetInstance()->GetData()->GetEnvironmentSettings(); }

// The version as a 32-bit integer by the class library's rules (white space around, one sign);
// only a positive one names a content version.
bool PositiveVersion(const std::string& text, int32_t& out)
{
    int64_t v = 0;
    // Parsed in 64 bits so the range is tested before narrowing: "2147483648" parses but is
    // refused here, where a direct cast would not keep its value. On failure `out` is left as it
    // was.
    if (!Vantix::TryParseInt64(text, v) || v <= 0 || v > INT32_MAX)
        return false;
    out = static_cast<int32_t>(v);
    return true;
}
} // namespace

StringRef ServerLinks::GetBaseUrl()
{
    // The path constants are appended straight after this with no separator and do not begin with
    // a slash, so the address or the suffix has to supply one.
    return Vantix::Format("{0}{1}{2}", Vantix::Str(kUrlPrefix), Environment()->serverAddress, Vantix::Str(kUrlSuffix));
}

StringRef ServerLinks::UserRecordUrl(StringRef userId)
{
    // A null id is escaped as empty text, so the address then ends at "users/". An id such as
    // "a/b" becomes "users/a%2Fb", a single path segment.
    return Vantix::Format("{0}{1}{2}", GetBaseUrl(), Vantix::Str(kUserRecordPath),
                          System::Uri::EscapeDataString(userId.Get() != nullptr ? userId : System::String::Empty()));
}

StringRef ServerLinks::PostUrl() { return Vantix::Format("{0}{1}", GetBaseUrl(), Vantix::Str(kPostPath)); }

bool ServerLinks::IsFirstLocation(StringRef locationId)
{
    ListRef<StringRef> order = Singleton<MasterDataManager>::GetInstance()->GetData()->GetOrderSettings()->GetOrderedIds();
    // With an empty travel order no location is first; the count is tested before Get(0) so that
    // case gives false.
    return order->Count() > 0 && System::String::Equals(order->Get(0).Get(), locationId.Get());
}

ArrayRef<StringRef> ServerLinks::ContentDownloadLinks(StringRef applicationVersion)
{
    int32_t version = 0;
    // The null test has to come before ToUTF8, which is called through the reference.
    if (applicationVersion.Get() == nullptr || !PositiveVersion(applicationVersion->ToUTF8(), version))
        return nullptr;
    Ref<VersionLinkTemplates> links = Environment()->links->second;
    StringRef first = links->FormatFirst(version);
    StringRef second = links->FormatSecond(version);
    if (System::String::IsNullOrEmpty(first.Get()) || System::String::IsNullOrEmpty(second.Get()))
        return nullptr;
    // The order is part of the contract: CheckContentDownload passes the elements to StartDownload
    // by position, so the second template's link goes first.
    ArrayRef<StringRef> out = System::Array<StringRef>::New(2);
    (*out)[0] = second;
    (*out)[1] = first;
    return out;
}

bool ServerLinks::CheckContentDownload(StringRef locationId)
{
    Ref<AssetBundleService> download = Singleton<AssetBundleService>::GetInstance();
    // Tested before the location, so even the first location gets false once the download is done.
    if (Vantix::CheckNotNull(download.Get())->IsDone())
        return false;
    if (IsFirstLocation(locationId))
        return true;
    if (ArrayRef<StringRef> links = ContentDownloadLinks(ZavelEngine::Application::get_version()); links.Get() != nullptr)
        download->StartDownload((*links)[0], (*links)[1]);
    else
        download->Complete(nullptr);
    // Reached both when the download has just started and when it was completed without data; the
    // result does not tell these apart.
    return false;
}

void ServerLinks::RequestUserRecord(UserRecordCallbackRef callback)
{
    StringRef userId;
    SecureStorage::TryGetUniqueUserId(userId);
    // The callback is captured by value, so the delegate does not refer to this call's parameter
    // after the method has returned.
    auto received = ServerResponseCallback::From([callback](bool success, Ref<System::Object> response) {
        OnUserRecordReceived(callback, success, response);
    });
    Vantix::CheckNotNull(Singleton<ServerClient>::GetInstance().Get())->Get<UserRecord>(UserRecordUrl(userId), received, true);
}

void ServerLinks::PostUserRecord(Ref<UserRecord> record)
{
    // Made once: a function-local static is a collector root.
    static Ref<ServerResponseCallback> s_Ignore =
        ServerResponseCallback::From([](bool success, Ref<System::Object> response) { IgnoreResponse(success, response); });
    StringRef userId;
    SecureStorage::TryGetUniqueUserId(userId);
    Vantix::CheckNotNull(record.Get());
    // A flat list of name and value pairs: three headers take six slots, and another header needs
    // two more.
    ArrayRef<StringRef> headers = System::Array<StringRef>::New(6);
    (*headers)[0] = Vantix::Str(kUserIdHeader);
    (*headers)[1] = userId;
    (*headers)[2] = Vantix::Str(kRecordIdHeader);
    (*headers)[3] = record->id;
    (*headers)[4] = Vantix::Str(kRecordDetailHeader);
    (*headers)[5] = Vantix::CheckNotNull(record->details.Get())->value;
    Vantix::CheckNotNull(Singleton<ServerClient>::GetInstance().Get())
        ->CreateHeaders(PostUrl(), Vantix::ClassOf<UserRecord>(), s_Ignore, true, headers);
}

void ServerLinks::OnUserRecordReceived(UserRecordCallbackRef callback, bool success, Ref<System::Object> response)
{
    // The response is cast only on success, so whatever object comes with a failure is ignored and
    // the callback gets a new record with its fields at their defaults.
    Ref<UserRecord> record = success ? response.As<UserRecord>() : Vantix::New<UserRecord>();
    Vantix::CheckNotNull(callback.Get())->Invoke(record);
}

void ActivityTrigger::StartCooldown()
{
    coolingDown = true;
    cooldownStart = GameClock::NowMilliseconds();
}

void ActivityTrigger::UpdateCooldown()
{
    // The end is inclusive: a cooldown started at 1,000,000 ms with 60 seconds to run is over at
    // the first call at or after 1,060,000 ms. Until such a call the flag stays set, however much
    // time has passed.
    if (coolingDown && GameClock::NowMilliseconds() >= cooldownStart + GameClock::SecondsToMilliseconds(kCooldownSeconds))
        coolingDown = false;
}

bool ActivityTrigger::TryTrigger()
{
    if (!enabled)
        return false;
    // Fire runs before the registry is looked up, so the exception for a missing registry comes
    // after the activity has fired. A disabled trigger neither fires nor reports.
    Fire();
    Ref<SystemRegistry> registry = ComponentSingleton<SystemRegistry>::GetInstanceOrNull();
    if (registry.Get() == nullptr)
        Vantix::Throw<System::NullReferenceException>("The system registry does not exist yet.");
    registry->RegisterActivity(false);
    return true;
}
} // namespace Game

VANTIX_DEFINE(Game::ActivityTrigger, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ActivityTrigger", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::UserRecordDetails, System::Object, "Assembly-CSharp.dll", "Game", "UserRecordDetails", Vantix::kTypePublic)
{
    b.Attr<Vantix::SerializableAttribute>();
}
VANTIX_DEFINE(Game::UserRecord, System::Object, "Assembly-CSharp.dll", "Game", "UserRecord", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
