#include "Managed/ZavelEngine/Social/Social.h"

#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Managed/ZavelEngine/Social/GameCenterPlatform.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixMetadata.h"

using namespace Vantix;

namespace SP = ZavelEngine::SocialPlatforms;

namespace ZavelEngine::SocialPlatforms
{
namespace
{
StringRef Text(StringRef s) { return s.Get() != nullptr ? s : String::Empty(); }
StringRef Flag(bool b) { return Str(b ? "True" : "False"); }
StringRef Date(const DateTime& d) { return Str(d.ToString().c_str()); }
// The parts joined with the separator.
StringRef Join(std::initializer_list<StringRef> parts)
{
    std::string text;
    bool first = true;
    for (StringRef part : parts)
    {
        if (!first)
            text += kTextSeparator;
        text += Text(part)->ToUTF8();
        first = false;
    }
    return Str(text.c_str());
}
} // namespace

// ---- PlayerProfile -----------------------------------------------------------------------------
PlayerProfile::PlayerProfile() : m_DefaultImagePending(true)
{
    userName = Str(kDefaultUserName);
    id = Str(kDefaultUserId);
}

PlayerProfile::PlayerProfile(StringRef name, StringRef userId, bool friendOfPlayer, int32_t userState, Ref<ZavelEngine::Object> userImage)
    : isFriend(friendOfPlayer), state(userState)
{
    userName = name;
    id = userId;
    image = userImage;
}

Ref<ZavelEngine::Object> PlayerProfile::get_image()
{
    if (m_DefaultImagePending)
    {
        m_DefaultImagePending = false;
        image = Texture2D::Create(32, 32, TextureFormat::ARGB32, true, false);
    }
    return image;
}

void PlayerProfile::SetImage(Ref<ZavelEngine::Object> value)
{
    m_DefaultImagePending = false;
    image = value;
}

StringRef PlayerProfile::ToString() { return Join({id, userName, Flag(isFriend), Format("{0}", state)}); }

LocalPlayer::LocalPlayer() { friends = System::Array<Ref<PlayerProfile>>::New(0); }

void LocalPlayer::Authenticate(BoolCallback callback) { SocialFacade::get_Active()->AuthenticateUser(Ref<LocalPlayer>(this), callback); }

// ---- achievements ------------------------------------------------------------------------------
AchievementRecord::AchievementRecord() { id = Str(kDefaultAchievementId); }

AchievementRecord::AchievementRecord(StringRef achievementId, double percent) : percentCompleted(percent) { id = achievementId; }

AchievementRecord::AchievementRecord(StringRef achievementId, double percent, bool isCompleted, bool isHidden, DateTime reported)
    : completed(isCompleted), hidden(isHidden), lastReportedDate(reported), percentCompleted(percent)
{
    id = achievementId;
}

StringRef AchievementRecord::ToString()
{
    return Join({id, Format("{0}", percentCompleted), Flag(completed), Flag(hidden), Date(lastReportedDate)});
}

AchievementInfo::AchievementInfo(StringRef achievementId, StringRef achievementTitle, Ref<ZavelEngine::Object> achievementImage,
                                 StringRef achieved, StringRef unachieved, bool isHidden, int32_t achievementPoints)
    : hidden(isHidden), points(achievementPoints)
{
    title = achievementTitle;
    image = achievementImage;
    achievedDescription = achieved;
    unachievedDescription = unachieved;
    id = achievementId;
}

StringRef AchievementInfo::ToString()
{
    return Join({id, title, achievedDescription, unachievedDescription, Format("{0}", points), Flag(hidden)});
}

// ---- scores ------------------------------------------------------------------------------------
ScoreEntry::ScoreEntry(StringRef board, int64_t score) : date(DateTime::Now()), rank(-1), value(score)
{
    formattedValue = String::Empty();
    userID = Str(kDefaultUserId);
    leaderboardID = board;
}

ScoreEntry::ScoreEntry(StringRef board, int64_t score, StringRef user, DateTime when, StringRef formatted, int32_t scoreRank)
    : date(when), rank(scoreRank), value(score)
{
    formattedValue = formatted;
    userID = user;
    leaderboardID = board;
}

StringRef ScoreEntry::ToString()
{
    return Str(("Rank: '" + Format("{0}", rank)->ToUTF8() + "' Value: '" + Format("{0}", value)->ToUTF8() + "' Category: '" +
                Text(leaderboardID)->ToUTF8() + "' PlayerID: '" + Text(userID)->ToUTF8() + "' Date: '" + date.ToString() + "'")
                   .c_str());
}

ScoreBoard::ScoreBoard()
{
    id = Str(kDefaultLeaderboardId);
    range = ScoreRange(1, 10);
    userScope = 0;
    timeScope = 2;
    loading = false;
    localUserScore = New<ScoreEntry>(Str(kDefaultLeaderboardId), 0);
    maxRange = 0;
    scores = System::Array<Ref<ScoreEntry>>::New(0);
    title = Str(kDefaultLeaderboardId);
    userIDs = System::Array<StringRef>::New(0);
}

StringRef ScoreBoard::ToString()
{
    const int32_t scoreCount = scores.Get() != nullptr ? scores->Length() : 0;
    const int32_t filterCount = userIDs.Get() != nullptr ? userIDs->Length() : 0;
    return Str(("ID: '" + Text(id)->ToUTF8() + "' Title: '" + Text(title)->ToUTF8() + "' Loading: '" + (loading ? "True" : "False") +
                "' Range: [" + std::to_string(range.from) + "," + std::to_string(range.count) + "] MaxRange: " + std::to_string(maxRange) +
                " Scores: " + std::to_string(scoreCount) + " UserScope: " + std::to_string(userScope) + " TimeScope: " +
                std::to_string(timeScope) + " UserFilter: " + std::to_string(filterCount))
                   .c_str());
}

// ---- the active platform -----------------------------------------------------------------------
Ref<ISocialService> SocialPlatformSelector::get_Instance()
{
    // Static storage is scanned by the collector: the platform lives as long as the process.
    static Ref<ISocialService> s_Platform = New<GameCenter::GameCenterPlatform>().As<ISocialService>();
    return s_Platform;
}

Ref<LocalPlayer> SocialFacade::get_localUser() { return get_Active()->get_localUser(); }

void SocialFacade::ReportProgress(StringRef achievementId, double progress, BoolCallback callback)
{
    get_Active()->ReportAchievementProgress(achievementId, progress, callback);
}
} // namespace ZavelEngine::SocialPlatforms

VANTIX_DEFINE_STRUCT(SP::ScoreRange, "ZavelEngine.dll", "ZavelEngine.SocialPlatforms", "Range") {}
VANTIX_DEFINE(SP::PlayerProfile, System::Object, "ZavelEngine.dll", "ZavelEngine.SocialPlatforms", "PlayerProfile", kTypePublic) {}
VANTIX_DEFINE(SP::LocalPlayer, SP::PlayerProfile, "ZavelEngine.dll", "ZavelEngine.SocialPlatforms", "LocalPlayer", kTypePublic) {}
VANTIX_DEFINE(SP::AchievementInfo, System::Object, "ZavelEngine.dll", "ZavelEngine.SocialPlatforms", "AchievementInfo", kTypePublic) {}
VANTIX_DEFINE(SP::AchievementRecord, System::Object, "ZavelEngine.dll", "ZavelEngine.SocialPlatforms", "AchievementRecord", kTypePublic) {}
VANTIX_DEFINE(SP::ScoreEntry, System::Object, "ZavelEngine.dll", "ZavelEngine.SocialPlatforms", "ScoreEntry", kTypePublic) {}
VANTIX_DEFINE(SP::ScoreBoard, System::Object, "ZavelEngine.dll", "ZavelEngine.SocialPlatforms", "ScoreBoard", kTypePublic) {}
VANTIX_DEFINE_INTERFACE(SP::ISocialService, "ZavelEngine.dll", "ZavelEngine.SocialPlatforms", "ISocialService") {}
VANTIX_DEFINE(SP::SocialPlatformSelector, System::Object, "ZavelEngine.dll", "ZavelEngine.SocialPlatforms", "SocialPlatformSelector",
              kTypePublic) {}
VANTIX_DEFINE(SP::SocialFacade, System::Object, "ZavelEngine.dll", "ZavelEngine.SocialPlatforms", "SocialFacade",
              kTypePublic | kTypeSealed) {}

void RegisterZavelEngineSocialClasses()
{
    RegisterManagedClass<SP::ScoreRange>();
    RegisterManagedClass<SP::PlayerProfile>();
    RegisterManagedClass<SP::LocalPlayer>();
    RegisterManagedClass<SP::AchievementInfo>();
    RegisterManagedClass<SP::AchievementRecord>();
    RegisterManagedClass<SP::ScoreEntry>();
    RegisterManagedClass<SP::ScoreBoard>();
    RegisterManagedClass<SP::ISocialService>();
    RegisterManagedClass<SP::SocialPlatformSelector>();
    RegisterManagedClass<SP::SocialFacade>();
}
