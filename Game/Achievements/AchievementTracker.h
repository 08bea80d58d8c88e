// Turns game events into achievement progress and hands unlocked achievements to the two
// achievement platforms. Progress, unlock flags and what is still to be reported live in the
// saved state behind the achievement facade; the tracker only picks the definitions an event
// concerns and reports what the facade lists as pending: at once after an unlock, otherwise at
// most once a minute. Main thread only.
#pragma once

#include <cstdint>

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Platform/Vantix/VantixBigInteger.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixDelegate.h"
#include "Platform/Vantix/VantixEnum.h"

namespace Game
{
using Vantix::DictionaryRef;
using Vantix::ListRef;
using Vantix::Ref;
using Vantix::StringRef;

// Which event feeds an achievement.
enum class AchievementKind : int32_t
{
    Cash,           // the player's cash reaches the target
    CabbieAssigned, // +1 a cabbie put in a district
    WorldEvent,     // +1 a counted game-world event
    Prestige,       // +1 a prestige
};

struct AchievementDefinition : System::Object
{
    VANTIX_OBJECT(AchievementDefinition);
    VANTIX_FIELD(StringRef, id);
    VANTIX_FIELD(StringRef, text);
    VANTIX_FIELD(StringRef, instantId);  // platform 0
    VANTIX_FIELD(StringRef, platformId); // platform 1
    VANTIX_FIELD(AchievementKind, kind) = AchievementKind::Cash;
    VANTIX_FIELD(Vantix::BigInteger, target);
};

// The saved achievement state as the tracker needs it.
struct IAchievementFacade : System::Object
{
    VANTIX_INTERFACE(IAchievementFacade);
    // The live list of ids waiting to be reported to the platform (never null).
    VANTIX_ABSTRACT(ListRef<StringRef>, GetPending, (int32_t platform));
    // False when already unlocked or the amount is below the target; otherwise unlocks, which
    // makes the id pending on every platform.
    VANTIX_ABSTRACT(bool, TryUnlockAt, (Ref<AchievementDefinition> definition, Vantix::BigInteger amount));
    VANTIX_ABSTRACT(bool, AddProgressAndTryUnlock, (Ref<AchievementDefinition> definition, int32_t step));
    // One report of the id; a confirmed one leaves that platform's pending list.
    VANTIX_ABSTRACT(void, MarkReported, (int32_t platform, StringRef id, bool confirmed));
};

// (id, success, skipped)
using AchievementReportCallback = Vantix::DelegateRef<void(StringRef, bool, bool)>;

// Platform 0 has no service on this system: every report is answered at once as skipped.
struct InstantAchievementReporter
{
    static void Report(StringRef platformId, StringRef id, AchievementReportCallback callback);
};

// Platform 1: the social platform through the game's social service; without the service, or
// while the player is not logged in, the answer is "not confirmed" at once, so the id stays
// pending for the next report.
struct SocialAchievementReporter
{
    static void ReportProgress(StringRef platformId, StringRef id, AchievementReportCallback callback, double percent);
};

struct AchievementTracker : System::Object
{
    VANTIX_OBJECT(AchievementTracker);
    VANTIX_FIELD(int64_t, m_LastCheck, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD((DictionaryRef<int32_t, ListRef<Ref<AchievementDefinition>>>), m_ByKind, Vantix::kFieldPrivate);
    VANTIX_FIELD((DictionaryRef<StringRef, Ref<AchievementDefinition>>), m_ById, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, m_DriverHost, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<IAchievementFacade>, m_Facade, Vantix::kFieldPrivate);

    static constexpr int64_t kReportIntervalMs = 60000;
    static constexpr const char* kDriverName = "AchievementTracker";

    // Where the facade comes from: the game's services root, null while there is none.
    using FacadeSource = Vantix::DelegateRef<Ref<IAchievementFacade>()>;
    static void SetFacadeSource(FacadeSource source);

    // The definitions of the master data's achievement settings (the start-up's form).
    AchievementTracker();
    // Definitions in master-data order; a kind outside the enum raises KeyNotFoundException.
    explicit AchievementTracker(ListRef<Ref<AchievementDefinition>> definitions);

    void OnCashChanged(Vantix::BigInteger cash);
    void OnCabbieAssigned() { Advance(AchievementKind::CabbieAssigned); }
    void OnWorldEvent() { Advance(AchievementKind::WorldEvent); }
    void OnPrestige() { Advance(AchievementKind::Prestige); }
    void Tick();
    void ReportPending();
    void OnInstantReportResult(StringRef id, bool success, bool skipped);
    void OnPlatformReportResult(StringRef id, bool success, bool skipped);
    // The cached facade, fetched from the source on first use (null while there is none).
    Ref<IAchievementFacade> GetFacade();
    void SetFacade(Ref<IAchievementFacade> facade) { m_Facade = facade; }
    // A game reset replaces the services root: the facade over the old state is dropped.
    void OnServicesReplaced() { m_Facade = nullptr; }
    Ref<ZavelEngine::GameObject> GetDriverHost() const { return m_DriverHost; }

private:
    void Advance(AchievementKind kind);
    ListRef<Ref<AchievementDefinition>> DefinitionsOf(AchievementKind kind);
};

struct AchievementTrackerDriver : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(AchievementTrackerDriver);
    void Update();
};
} // namespace Game

VANTIX_ENUM(Game::AchievementKind, "Assembly-CSharp.dll", "Game", "AchievementKind", Cash, CabbieAssigned, WorldEvent, Prestige);
