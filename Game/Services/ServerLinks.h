// The game server's links from the environment settings, the choice of the version-specific
// content download when the player travels, and a scene component that fires an activity with
// a cooldown and reports it to the system registry.
#pragma once

#include "Game/MasterData/MasterDataRecords.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"

namespace Game
{
struct ServerLinks
{
    static constexpr const char* kUrlPrefix = "";
    static constexpr const char* kUrlSuffix = "";
    static constexpr const char* kUserRecordPath = "users/";
    static constexpr const char* kPostPath = "records";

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
