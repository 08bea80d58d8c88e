// The game server's links from the environment settings, the choice of the version-specific
// content download when the player travels, and a scene component that fires an activity with
// a cooldown and reports it to the system registry.
#pragma once

#include "Game/MasterData/MasterDataRecords.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Platform/Vantix/VantixDelegate.h"

namespace Game
{
struct UserRecordDetails : System::Object
{
    VANTIX_OBJECT(UserRecordDetails);
    VANTIX_FIELD(StringRef, value);
};

// The player's record on the game server.
struct UserRecord : System::Object
{
    VANTIX_OBJECT(UserRecord);
    VANTIX_FIELD(StringRef, id);
    VANTIX_FIELD(StringRef, name);
    VANTIX_FIELD(Ref<UserRecordDetails>, details);
};

// Receives the user record; a chain of targets is called in order.
using UserRecordCallback = System::Delegate<void(Ref<UserRecord>)>;
using UserRecordCallbackRef = Vantix::DelegateRef<void(Ref<UserRecord>)>;

struct ServerLinks
{
    static constexpr const char* kUrlPrefix = "";
    static constexpr const char* kUrlSuffix = "";
    static constexpr const char* kUserRecordPath = "users/";
    static constexpr const char* kPostPath = "records";
    static constexpr const char* kUserIdHeader = "X-User-Id";
    static constexpr const char* kRecordIdHeader = "X-Record-Id";
    static constexpr const char* kRecordDetailHeader = "X-Record-Detail";

    static StringRef GetBaseUrl();
    // The user's record: the id is percent-encoded, so it cannot change the path or add a query.
    static StringRef UserRecordUrl(StringRef userId);
    static StringRef PostUrl();
    // Whether a location is the first of the travel order (it needs no download): the ids must
    // be equal, not merely contain one another.
    static bool IsFirstLocation(StringRef locationId);
    // The two download links (second template, then first) for an application version that is a
    // positive whole number and both templates are set; null otherwise (the download is then
    // marked finished without data).
    static ArrayRef<StringRef> ContentDownloadLinks(StringRef applicationVersion);
    // On travel: nothing once the content download is done; true for the first location (it
    // needs none); else the download starts with this version's links, or, without them, is
    // marked finished without data. A missing download service raises NullReferenceException.
    static bool CheckContentDownload(StringRef locationId);

    // Fetches the stored user's record through the server client (retrying network failures)
    // and hands it to the callback: the record on success, an empty one otherwise.
    static void RequestUserRecord(UserRecordCallbackRef callback);
    // A successful answer that is not a user record raises InvalidCastException.
    static void OnUserRecordReceived(UserRecordCallbackRef callback, bool success, Ref<System::Object> response);
    // Sends the record as three headers (the stored user id, the record's id, its details' value)
    // to the post address; the answer is ignored. A record without details raises
    // NullReferenceException.
    static void PostUserRecord(Ref<UserRecord> record);
    static void IgnoreResponse(bool success, Ref<System::Object> response) {}
};

struct ActivityTrigger : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ActivityTrigger);
    VANTIX_FIELD(int64_t, cooldownStart) = 0;
    VANTIX_FIELD(bool, enabled) = false;
    VANTIX_FIELD(Ref<System::Object>, target);
    VANTIX_FIELD(bool, coolingDown) = false;

    static constexpr float kCooldownSeconds = 60.0f;

    VANTIX_VIRTUAL(bool, Condition, ()) { return false; }
    VANTIX_VIRTUAL(void, Fire, ()) {}
    void StartCooldown();
    void UpdateCooldown();
    bool CheckCondition() { return Condition(); }
    bool TryTrigger();
};
} // namespace Game
