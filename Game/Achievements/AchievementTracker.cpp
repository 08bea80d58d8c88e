/*
 * Sorts achievement definitions by kind and by id, feeds game events to the facade and carries its
 * pending ids to the two platforms. An event picks the definitions of its kind; when the facade
 * reports an unlock, ReportPending runs at once and sends what waits for platform 0 and then for
 * platform 1. The reporters answer through callbacks, which pass real results back to the facade
 * as MarkReported. A driver component on a lasting game object calls Tick on each frame, which
 * repeats the pending reports at intervals. The tracker reaches the facade through GetFacade, so a
 * source has to be set, or a facade given, before events count.
 */
#include "Game/Achievements/AchievementTracker.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Services/SocialPlatformService.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace
{
// One source shared by all trackers. It is null until SetFacadeSource runs, and GetFacade then
// returns null unless a facade was set directly.
AchievementTracker::FacadeSource& Source()
{
    static AchievementTracker::FacadeSource source; // static storage: scanned by the collector
    return source;
}

// A missing master data or settings group raises NullReferenceException.
ListRef<Ref<AchievementDefinition>> MasterDataDefinitions()
{
    Ref<MasterDataManager> manager = Singleton<MasterDataManager>::GetInstance();
    Ref<AchievementSettings> settings = Vantix::CheckNotNull(manager.Get())->GetData()->GetAchievementSettings();
    return Vantix::CheckNotNull(settings.Get())->achievements;
}
} // namespace

// Answers before returning, with success false and skipped true. OnInstantReportResult therefore
// stops before MarkReported, and the id is neither confirmed nor counted as a failed report.
void InstantAchievementReporter::Report(StringRef, StringRef id, AchievementReportCallback callback)
{
    if (callback.Get() != nullptr)
        callback->Invoke(id, false, true);
}

// Both answers given here pass skipped as false, so even a failure reaches MarkReported. The inner
// callback captures id and callback by value because the service may answer after this method has
// returned.
void SocialAchievementReporter::ReportProgress(StringRef platformId, StringRef id, AchievementReportCallback callback, double percent)
{
    Ref<SocialPlatformService> social = Singleton<SocialPlatformService>::GetInstance();
    if (social.Get() == nullptr)
    {
        // With no service nothing else would answer, so the callback gets its "not confirmed"
        // here.
        GameLog::Info(Vantix::Format("Achievement {0} not reported: the platform is unavailable", id));
        if (callback.Get() != nullptr)
            callback->Invoke(id, false, false);
        return;
    }
    // The social service answers every report (also when the player is not logged in) except
    // one the platform call itself fails, which it writes as an error.
    social->ReportProgress(platformId, nullptr,
                           System::Delegate<void(Ref<System::Object>, bool, bool)>::From(
                               [id, callback](Ref<System::Object>, bool success, bool)
                               {
                                   if (callback.Get() != nullptr)
                                       callback->Invoke(id, success, false);
                               }),
                           percent);
}

// A facade that a tracker has already cached stays in use; the new source is asked once that cache
// is empty.
void AchievementTracker::SetFacadeSource(FacadeSource source) { Source() = source; }

// The definitions are fetched before the other constructor's body starts, so missing master data
// raises before the singleton or the driver object is set up.
AchievementTracker::AchievementTracker() : AchievementTracker(MasterDataDefinitions()) {}

// Builds both indexes over the same definition objects: m_ByKind serves incoming events, m_ById
// turns pending ids back into definitions. A null list leaves every kind empty and still creates
// the driver.
AchievementTracker::AchievementTracker(ListRef<Ref<AchievementDefinition>> definitions)
{
    m_ByKind = Vantix::New<Vantix::Dictionary<int32_t, ListRef<Ref<AchievementDefinition>>>>();
    m_ById = Vantix::New<Vantix::Dictionary<StringRef, Ref<AchievementDefinition>>>();
    // The driver finds the tracker through this singleton and not through a reference of its own.
    Singleton<AchievementTracker>::Construct(this);
    // Each enum value gets an empty list first, so a failed lookup in the loop below means a kind
    // outside the enum and not merely one without definitions.
    for (AchievementKind kind : *Vantix::Enum::GetValues<AchievementKind>())
        m_ByKind->Set(static_cast<int32_t>(kind), Vantix::New<Vantix::List<Ref<AchievementDefinition>>>());
    if (definitions.Get() != nullptr)
        for (Ref<AchievementDefinition> d : *definitions)
        {
            ListRef<Ref<AchievementDefinition>> list;
            if (!m_ByKind->TryGetValue(static_cast<int32_t>(d->kind), list))
                Vantix::Throw<System::KeyNotFoundException>(
                    Vantix::Format("Achievement {0} has kind {1}, which is no achievement kind", d->id, static_cast<int32_t>(d->kind))->ToUTF8().c_str());
            list->Add(d);
            // When two definitions share an id, the later one is found by id, while both remain in
            // the lists by kind.
            m_ById->Set(d->id, d);
        }
    m_DriverHost = ZavelEngine::GameObject::Create(Vantix::Str(kDriverName));
    // Keeps the host through scene changes; otherwise the driver would go with its scene and the
    // timed reports would stop.
    ZavelEngine::Object::DontDestroyOnLoad(m_DriverHost);
    m_DriverHost->AddComponent<AchievementTrackerDriver>();
}

// A null answer from the source is not final: the source is asked again on the next call until it
// yields a facade, which is then cached.
Ref<IAchievementFacade> AchievementTracker::GetFacade()
{
    if (m_Facade.Get() == nullptr && Source().Get() != nullptr)
        m_Facade = Source()->Invoke();
    return m_Facade;
}

// Null stands for both an unknown kind and an empty list, so callers return before they ask for
// the facade and log no error for a kind without achievements.
ListRef<Ref<AchievementDefinition>> AchievementTracker::DefinitionsOf(AchievementKind kind)
{
    ListRef<Ref<AchievementDefinition>> list;
    if (!m_ByKind->TryGetValue(static_cast<int32_t>(kind), list) || list->Count() == 0)
        return nullptr;
    return list;
}

void AchievementTracker::OnCashChanged(Vantix::BigInteger cash)
{
    ListRef<Ref<AchievementDefinition>> list = DefinitionsOf(AchievementKind::Cash);
    if (list.Get() == nullptr)
        return;
    for (int32_t i = 0; i < list->Count(); ++i)
    {
        // Asked again for each definition, so a facade dropped or replaced during an earlier
        // ReportPending is picked up here.
        Ref<IAchievementFacade> facade = GetFacade();
        if (facade.Get() == nullptr)
        {
            LogUtil::ErrorWithContext(Vantix::Str("AchievementTracker"), Vantix::Str("no achievement state yet: cash not checked"));
            return;
        }
        // Reporting happens per unlock: a change of cash that reaches three targets runs
        // ReportPending three times, and ids still unconfirmed after the first run go out again in
        // the next.
        if (facade->TryUnlockAt(list->Get(i), cash))
            ReportPending();
    }
}

// Adds one step to each definition of the kind, so a single event can advance several achievements
// with different targets.
void AchievementTracker::Advance(AchievementKind kind)
{
    ListRef<Ref<AchievementDefinition>> list = DefinitionsOf(kind);
    if (list.Get() == nullptr)
        return;
    for (int32_t i = 0; i < list->Count(); ++i)
    {
        Ref<IAchievementFacade> facade = GetFacade();
        if (facade.Get() == nullptr)
        {
            LogUtil::ErrorWithContext(Vantix::Str("AchievementTracker"), Vantix::Str("no achievement state yet: progress not counted"));
            return;
        }
        if (facade->AddProgressAndTryUnlock(list->Get(i), 1))
            ReportPending();
    }
}

void AchievementTracker::Tick()
{
    const int64_t now = GameClock::NowMilliseconds();
    // Zero means that no tick has happened yet. The first tick starts the interval and reports
    // nothing: starting at 1,000,000 ms, the first timed report comes at 1,060,001 ms or later,
    // because the comparison also holds back the exact minute. Reports made after an unlock do not
    // move this time.
    if (m_LastCheck == 0)
        m_LastCheck = now;
    if (now <= m_LastCheck + kReportIntervalMs)
        return;
    m_LastCheck = now;
    ReportPending();
}

void AchievementTracker::ReportPending()
{
    Ref<IAchievementFacade> facade = GetFacade();
    if (facade.Get() == nullptr)
    {
        LogUtil::ErrorWithContext(Vantix::Str("AchievementTracker"), Vantix::Str("no game services: achievements not reported"));
        return;
    }
    // The callbacks hold this reference, so the tracker stays alive until a late platform answer
    // has been handled.
    Ref<AchievementTracker> self(this);
    // Copies: an answer may remove ids from the live lists while the walk runs.
    ListRef<StringRef> instant = Vantix::New<Vantix::List<StringRef>>();
    for (StringRef id : *facade->GetPending(0))
        instant->Add(id);
    for (int32_t i = 0; i < instant->Count(); ++i)
    {
        Ref<AchievementDefinition> d;
        // A pending id without a definition, such as one saved before the master data changed, is
        // passed over and stays in the facade's list.
        if (m_ById->TryGetValue(instant->Get(i), d))
            InstantAchievementReporter::Report(d->instantId, instant->Get(i),
                                               System::Delegate<void(StringRef, bool, bool)>::From(
                                                   [self](StringRef id, bool ok, bool skipped) { self->OnInstantReportResult(id, ok, skipped); }));
    }
    ListRef<StringRef> social = Vantix::New<Vantix::List<StringRef>>();
    for (StringRef id : *facade->GetPending(1))
        social->Add(id);
    // An id becomes pending by being unlocked, so the progress sent is the full 100.0 and not a
    // partial count.
    for (int32_t i = 0; i < social->Count(); ++i)
    {
        Ref<AchievementDefinition> d;
        if (m_ById->TryGetValue(social->Get(i), d))
            SocialAchievementReporter::ReportProgress(d->platformId, social->Get(i),
                                                      System::Delegate<void(StringRef, bool, bool)>::From(
                                                          [self](StringRef id, bool ok, bool skipped) { self->OnPlatformReportResult(id, ok, skipped); }),
                                                      100.0);
    }
}

void AchievementTracker::OnInstantReportResult(StringRef id, bool success, bool skipped)
{
    if (skipped)
        return;
    // The facade is looked up when the answer arrives, not when the report was sent; with none
    // available the answer is dropped.
    if (Ref<IAchievementFacade> facade = GetFacade(); facade.Get() != nullptr)
        facade->MarkReported(0, id, success);
}

// Passes failures on as well as successes: MarkReported gets success as its confirmed flag, and an
// unconfirmed id stays pending for the next ReportPending.
void AchievementTracker::OnPlatformReportResult(StringRef id, bool success, bool skipped)
{
    if (skipped)
        return;
    if (Ref<IAchievementFacade> facade = GetFacade(); facade.Get() != nullptr)
        facade->MarkReported(1, id, success);
}

// The host object can outlive the tracker's registration, so frames without an instance do
// nothing.
void AchievementTrackerDriver::Update()
{
    if (Singleton<AchievementTracker>::HasInstance())
        Singleton<AchievementTracker>::GetInstance()->Tick();
}
} // namespace Game

VANTIX_DEFINE(Game::AchievementDefinition, System::Object, "Assembly-CSharp.dll", "Game", "AchievementDefinition", Vantix::kTypePublic) {}
VANTIX_DEFINE_INTERFACE(Game::IAchievementFacade, "Assembly-CSharp.dll", "Game", "IAchievementFacade") {}
VANTIX_DEFINE(Game::AchievementTracker, System::Object, "Assembly-CSharp.dll", "Game", "AchievementTracker", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::AchievementTrackerDriver, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "AchievementTrackerDriver", Vantix::kTypePublic) {}
