/*
 * Flies a pickup along a curve, hides it while something else takes the view, and draws its
 * reward. Launch sets start, target and curve; Update then moves the object each frame until its
 * time runs out, unless CanAdvance holds it back. ChooseReward settles the rarity and hands that
 * table to RollReward, which picks an entry and an option by weight and uses up an allowance.
 * Tables and counters are looked up through static slots that take precedence over the master data
 * and the player state.
 */
#include "Game/Components/BonusPickup.h"

#include <algorithm>
#include <utility>

#include "Game/Common/Singleton.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Components/SmallComponents.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/Flow/FlowController.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/UI/DistrictView.h"
#include "Game/Root/SystemRegistry.h"
#include "Game/UI/AnimatorTriggers.h"
#include "Game/World/LocationTravel.h"
#include "Game/World/Reward.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Platform/Vantix/VantixEnum.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"


namespace Game
{
namespace ZE = ZavelEngine;

namespace
{
Ref<BonusPickupSettings>& TablesSlot()
{
    static Ref<BonusPickupSettings> s_Tables; // static storage: scanned by the collector
    return s_Tables;
}
Ref<PickupProgress>& ProgressSlot()
{
    static Ref<PickupProgress> s_Progress;
    return s_Progress;
}

// Income per second of the owned districts, as the district view keeps it.
double IncomePerSecond()
{
    Ref<DistrictView> view = DistrictView::GetInstanceOrNull();
    if (view.Get() == nullptr)
        Vantix::Throw<System::NullReferenceException>("An income reward needs the scene's district view");
    return view->GetIncomePerSecond();
}

// The console's switches and the process's own (tests, tools) act alike; a force flag is
// cleared wherever it was set once it has been used.
Ref<DevConsole> Console() { return Singleton<DevConsole>::GetInstance(); }
bool FreezeOn() { return PickupDebugSwitches::freeze || (Console().Get() != nullptr && Console()->freezePickups); }
// Both sources are read and cleared in one call, so a flag set in the console and in the process
// together gives one forced draw, not two.
bool TakeFlag(bool& own, bool DevConsole::*consoleFlag)
{
    bool on = own;
    own = false;
    if (Ref<DevConsole> console = Console(); console.Get() != nullptr && (*console).*consoleFlag)
    {
        on = true;
        (*console).*consoleFlag = false;
    }
    return on;
}

Ref<FlowController> Flow() { return Singleton<FlowController>::GetInstance(); }

// The weighted walk of the reward tables: one draw (always taken) scaled by `sum`; every item but
// the last takes its weight off in turn and the first that drives the draw below 0 is chosen;
// items `weightOf` marks as unavailable are skipped (they still count for the index). Without a winner, the last item (0 for an empty
// list, which its caller's index check refuses).
template<class WeightOf>
int32_t WeightedPick(int32_t count, float sum, WeightOf weightOf)
{
    float r = ZE::Random::get_value();
    if (count < 2)
        return 0;
    // Example: weights 2, 3 and 5 give a sum of 10, and a draw of 0.4 becomes 4. Taking off 2
    // leaves 2, taking off 3 leaves -1, so index 1 is chosen.
    r *= sum;
    for (int32_t i = 0; i <= count - 2; ++i)
    {
        const auto [available, w] = weightOf(i);
        if (!available)
            continue;
        r -= w;
        // The strict comparison keeps an item of weight 0 from winning here on a draw of exactly
        // 0.
        if (r < 0.0f)
            return i;
    }
    return count - 1;
}
} // namespace

bool PickupDebugSwitches::freeze = false;
bool PickupDebugSwitches::forceRare = false;
bool PickupDebugSwitches::forceCommon = false;
bool PickupDebugSwitches::spawnWhileOut = false;

void PickupDebugSwitches::Reset()
{
    freeze = forceRare = forceCommon = spawnWhileOut = false;
}

BonusPickupSettings::BonusPickupSettings()
    : legendaryTable(Vantix::New<Vantix::List<Ref<BonusRewardEntry>>>())
    , commonTable(Vantix::New<Vantix::List<Ref<BonusRewardEntry>>>())
    , rareTable(Vantix::New<Vantix::List<Ref<BonusRewardEntry>>>())
    , dailyAllowances(Vantix::New<Vantix::Dictionary<int32_t, int32_t>>())
{
}

// The option's weight is left at its default, which has no effect: WeightedPick returns index 0
// for a single item without reading weights.
Ref<BonusRewardEntry> BonusPickupSettings::MakeEntry(float weight, BonusRewardKind kind, StringRef id, int32_t amount)
{
    Ref<BonusRewardEntry> e = Vantix::New<BonusRewardEntry>();
    e->weight = weight;
    e->kind = static_cast<int32_t>(kind);
    e->options = Vantix::New<Vantix::List<Ref<BonusRewardOption>>>();
    Ref<BonusRewardOption> o = Vantix::New<BonusRewardOption>();
    o->id = id;
    o->amount = amount;
    e->options->Add(o);
    return e;
}

// Tables given to Set come first. When the master data answers, the slot stays empty, so the next
// call looks the data up again and sees a replacement.
Ref<BonusPickupSettings> PickupTables::Get()
{
    Ref<BonusPickupSettings>& slot = TablesSlot();
    if (slot.Get() != nullptr)
        return slot;
    // The master data's tables, read at every use.
    if (Ref<MasterDataManager> manager = Singleton<MasterDataManager>::GetInstance(); manager.Get() != nullptr && manager->GetData().Get() != nullptr)
        if (Ref<BonusPickupSettings> data = manager->GetData()->GetBonusPickupSettings(); data.Get() != nullptr)
            return data;
    // Without master data, empty tables are made and kept; they answer later calls until Set or
    // Reset changes the slot.
    slot = Vantix::New<BonusPickupSettings>();
    return slot;
}

void PickupTables::Set(Ref<BonusPickupSettings> settings) { TablesSlot() = settings; }
void PickupTables::Reset() { TablesSlot() = nullptr; }

PickupProgress::PickupProgress()
    : allowances(Vantix::New<Vantix::Dictionary<StringRef, int32_t>>())
{
}

// The allowances go into a dictionary of the copy's own, so using one up there leaves the original
// alone. A new field needs its own line here.
Ref<PickupProgress> PickupProgress::Clone() const
{
    Ref<PickupProgress> c = Vantix::New<PickupProgress>();
    c->nextPickupTime = nextPickupTime;
    c->rareStreak = rareStreak;
    c->allowanceRefillTime = allowanceRefillTime;
    for (auto kv : *allowances)
        c->allowances->Set(kv.key, kv.value);
    return c;
}

// Returns the live object, not a copy, so callers change the counters in place. The one given to
// Set comes first, then the player state's, then one held by this process alone.
Ref<PickupProgress> PickupProgress::Get()
{
    Ref<PickupProgress>& slot = ProgressSlot();
    if (slot.Get() != nullptr)
        return slot;
    if (Ref<GameServices> root = Singleton<GameServices>::GetInstance(); root.Get() != nullptr && root->GetState().Get() != nullptr)
    {
        Ref<PlayerState> state = root->GetState();
        if (state->pickupProgress.Get() == nullptr)
            state->pickupProgress = Vantix::New<PickupProgress>();
        return state->pickupProgress;
    }
    slot = Vantix::New<PickupProgress>();
    return slot;
}

void PickupProgress::Set(Ref<PickupProgress> progress) { ProgressSlot() = progress; }
void PickupProgress::Reset() { ProgressSlot() = nullptr; }

// --- flight and visibility ---

void BonusPickup::Start()
{
    Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject());
    if (legendary)
        return;
    if (ZE::Object::OperatorBool(anchor) && anchor->IsAnchorActive())
        Pause();
}

void BonusPickup::SetAnchor(Ref<PickupAnchor> value)
{
    anchor = value;
    if (ZE::Object::OperatorBool(anchor) && anchor->IsAnchorActive())
        Pause();
}

// The flight starts where the object stands now, so place it before this call. Elapsed time goes
// back to zero, while paused and expired keep their values.
void BonusPickup::Launch(Ref<ZE::AnimationCurve> curve, ZE::Vector3 target)
{
    startPosition = get_transform()->get_position();
    targetPosition = target;
    movementCurve = curve;
    elapsed = 0.0f;
}

void BonusPickup::SetScale(float factor)
{
    Ref<ZE::Transform> t = get_transform();
    ZE::Vector3 s = t->get_localScale();
    t->set_localScale(ZE::Vector3(s.x * factor, s.y * factor, s.z * factor));
    scaleFactor = factor;
}

// Acts on a hidden pickup only, so repeated resume messages trigger the animation once. Without an
// animator it stays marked hidden and a later call tries again.
void BonusPickup::Show()
{
    if (visibility != 0)
        return;
    if (!ZE::Object::OperatorBool(animator))
    {
        LogUtil::ErrorWithContext(Vantix::Str("BonusPickup.Show"), Vantix::Str("The pickup has no animator"));
        return;
    }
    visibility = 1;
    AnimatorTriggers::SetEnumTrigger(animator, PickupVisibility::Shown);
}

void BonusPickup::Hide()
{
    if (visibility != 1)
        return;
    if (!ZE::Object::OperatorBool(animator))
    {
        LogUtil::ErrorWithContext(Vantix::Str("BonusPickup.Hide"), Vantix::Str("The pickup has no animator"));
        return;
    }
    visibility = 0;
    AnimatorTriggers::SetEnumTrigger(animator, PickupVisibility::Hidden);
}

// A collected pickup is hidden but not marked as paused. Pauses are not counted: one Resume ends
// several Pause calls in a row.
void BonusPickup::Pause()
{
    if (!collected)
        paused = true;
    Hide();
}

void BonusPickup::Resume()
{
    paused = false;
    Show();
}

bool BonusPickup::CanAdvance()
{
    if (paused || expired || legendary)
        return false;
    Ref<FlowController> flow = Flow();
    if (flow->GetCondition(Vantix::Str(kBlockedCondition)))
        return false;
    StringRef held = Vantix::Str(kBlockedVariable);
    return !flow->HasVariable(held) || !flow->GetVariableBool(held);
}

void BonusPickup::Update()
{
    if (!CanAdvance())
        return;
    elapsed += ZE::Time::get_deltaTime();
    // With a flight duration of 20 and 5 elapsed, progress is 0.25; the curve turns that into the
    // share of the way from start to target.
    const float progress = elapsed / PickupTables::Get()->flightDuration;
    if (progress >= 1.0f)
    {
        // Set before the broadcast, so listeners already find the pickup expired. CanAdvance
        // refuses later frames, which keeps the message from being sent again.
        expired = true;
        HideVisuals();
        Singleton<MessageBus>::GetInstance()->Broadcast(Vantix::Str(kExpiredMessage), Ref<System::Object>(this));
        return;
    }
    // Freezing holds the position, not the clock: elapsed keeps growing, so a frozen pickup still
    // expires.
    const float t = FreezeOn() ? 0.5f : progress;
    get_transform()->set_position(ZE::Vector3::Lerp(startPosition, targetPosition, movementCurve->Evaluate(t)));
}

// Can run both on collecting and on expiry; clearing the reference keeps the second call from
// destroying the effect again.
void BonusPickup::HideVisuals()
{
    if (ZE::Object::OperatorBool(idleEffect))
    {
        ZE::Object::Destroy(idleEffect);
        idleEffect = nullptr;
    }
    visualRoot->SetActive(false);
}

void BonusPickup::Collect()
{
    collected = true;
    Ref<StatsFacade> stats = GameServices::Get()->GetStats();
    stats->SetCounterN(12, stats->GetCounterN(12) + Vantix::BigInteger(1));

    Ref<ZE::Transform> at = get_transform();
    Ref<ZE::Transform> parent;
    if (legendary)
    {
        Ref<LegendaryEffectRoot> root = ZE::Object::FindObjectOfType<LegendaryEffectRoot>();
        at = root->get_transform(); // none in the scene: NullReferenceException
        parent = at;
    }
    Ref<ZE::GameObject> effect = ScenePlacement::Instantiate(collectEffectPrefab, at->get_position(), at->get_rotation());
    Ref<ZE::Transform> et = effect->get_transform();
    if (parent.Get() != nullptr)
        et->SetParent(parent, false);
    SelfDestructTimer::ScaleBy(et, scaleFactor);
    HideVisuals();
}

// --- the reward draw ---

void BonusPickup::ChooseReward()
{
    // The cases are tried in order and the first match decides: legendary, forced rare, forced
    // common, streak, feature check, chance. A forced rare comes before the streak test, so it can
    // directly follow another rare pickup.
    Ref<BonusPickupSettings> tables = PickupTables::Get();
    Ref<PickupProgress> progress = PickupProgress::Get();
    if (legendary)
    {
        progress->rareStreak = 0;
        RollReward(tables->legendaryTable);
        rare = false;
        return;
    }
    if (TakeFlag(PickupDebugSwitches::forceRare, &DevConsole::forcePickupRare))
    {
        progress->rareStreak += 1;
        RollReward(tables->rareTable);
        rare = true;
        return;
    }
    if (TakeFlag(PickupDebugSwitches::forceCommon, &DevConsole::forcePickupCommon))
    {
        progress->rareStreak = 0;
        RollReward(tables->commonTable);
        rare = false;
        return;
    }
    if (progress->rareStreak >= 1)
    {
        // A rare pickup is always followed by a common one.
        TakeFlag(PickupDebugSwitches::forceCommon, &DevConsole::forcePickupCommon);
        progress->rareStreak = 0;
        RollReward(tables->commonTable);
        rare = false;
        return;
    }
    if (!ComponentSingleton<SystemRegistry>::HasInstance())
        Vantix::Throw<System::NullReferenceException>("BonusPickup.ChooseReward: no system registry");
    Ref<EnvironmentSettings> env = Singleton<MasterDataManager>::GetInstance()->GetData()->GetEnvironmentSettings();
    // No rarity draw is taken on this path. The streak is below 1 here, so it needs no reset.
    if (!SystemRegistry::IsFeatureComponentActive() && env->skipFlag)
    {
        RollReward(tables->commonTable);
        rare = false;
        return;
    }
    // The chance is a percentage: 15 becomes 0.15, so a draw of 0.1 gives a rare pickup and a draw
    // of 0.2 a common one.
    if (ZE::Random::get_value() < tables->rareChance / 100.0f)
    {
        progress->rareStreak += 1;
        RollReward(tables->rareTable);
        rare = true;
    }
    else
    {
        RollReward(tables->commonTable);
        rare = false;
    }
}

// Numbers outside the range, negative ones included, become their digits, so an unknown kind such
// as 99 still has a usable key, "99".
StringRef BonusPickup::KindName(int32_t kind)
{
    if (kind >= 0 && kind <= static_cast<int32_t>(BonusRewardKind::FixedCash))
        return Vantix::Enum::ToString(static_cast<BonusRewardKind>(kind));
    return Vantix::Format("{0}", kind);
}

DictionaryRef<StringRef, int32_t> BonusPickup::GetDailyAllowances()
{
    Ref<PickupProgress> progress = PickupProgress::Get();
    const int64_t now = GameClock::LocalNowMilliseconds();
    // More than 86400000 ms must have passed since the stamp; a difference of exactly one day does
    // not refill yet.
    if (now - progress->allowanceRefillTime > kRefillPeriod)
    {
        progress->allowances->Clear();
        Ref<BonusPickupSettings> tables = PickupTables::Get();
        for (auto kv : *tables->dailyAllowances)
            progress->allowances->Set(KindName(kv.key), kv.value);
        const int32_t hour = std::clamp(tables->refillHour, 0, 23);
        // The stamp comes from the refill hour and not from the time of this call, so a late first
        // call does not push the next refill back.
        progress->allowanceRefillTime = GameClock::LastLocalHourMilliseconds(hour);
        GameServices::Get()->MarkDirty();
    }
    return progress->allowances;
}

int32_t BonusPickup::GetAllowance(DictionaryRef<StringRef, int32_t> allowances, int32_t kind)
{
    int32_t left = 0;
    // A kind without an entry counts as 1, which passes the test in RollReward, so kinds the
    // tables do not list are unlimited.
    return allowances->TryGetValue(KindName(kind), left) ? left : 1;
}

// A listed kind goes down by one and stops at 0: 3 becomes 2, and 0 stays 0. An unlisted kind gets
// no entry and so stays unlimited.
void BonusPickup::ConsumeAllowance(DictionaryRef<StringRef, int32_t> allowances, int32_t kind)
{
    StringRef key = KindName(kind);
    int32_t left = 0;
    if (allowances->TryGetValue(key, left))
        allowances->Set(key, std::max(left - 1, 0));
}

void BonusPickup::RollReward(ListRef<Ref<BonusRewardEntry>> table)
{
    DictionaryRef<StringRef, int32_t> allowances = GetDailyAllowances();
    // Entries whose allowance is used up are left out of the sum, matching the walk below: with
    // weights 5, 3 and 2 and the first used up, the draw is scaled by 5, not 10.
    float sum = 0.0f;
    for (Ref<BonusRewardEntry> e : *table)
        if (GetAllowance(allowances, e->kind) >= 1)
            sum += e->weight;

    const int32_t chosen = WeightedPick(table->Count(), sum, [&](int32_t i) {
        Ref<BonusRewardEntry> e = table->Get(i);
        return std::pair<bool, float>(GetAllowance(allowances, e->kind) >= 1, e->weight);
    });
    Ref<BonusRewardEntry> entry = table->Get(chosen); // an empty table: index error

    ListRef<Ref<BonusRewardOption>> options = entry->options;
    float optionSum = 0.0f;
    for (Ref<BonusRewardOption> o : *options)
        optionSum += o->weight;
    const int32_t pick = WeightedPick(options->Count(), optionSum, [&](int32_t i) { return std::pair<bool, float>(true, options->Get(i)->weight); });
    Ref<BonusRewardOption> option = options->Get(pick);

    switch (static_cast<BonusRewardKind>(entry->kind))
    {
    case BonusRewardKind::IncomeCash:
        // The amount counts seconds of income here: 250 per second with an amount of 600 gives
        // 150000.
        reward = Vantix::New<CashReward>(Vantix::BigInteger::FromDouble(IncomePerSecond() * option->amount));
        break;
    case BonusRewardKind::PremiumCurrency:
        reward = Vantix::New<PremiumCurrencyReward>(option->amount);
        break;
    case BonusRewardKind::TrunkItem:
        reward = Vantix::New<TrunkItemReward>(option->id, option->amount);
        break;
    case BonusRewardKind::Trunk:
        reward = Vantix::New<TrunkReward>(option->id, option->amount);
        break;
    case BonusRewardKind::FixedCash:
        reward = Vantix::New<CashReward>(Vantix::BigInteger(option->amount));
        break;
    default:
        break; // an unknown kind keeps the previous reward
    }
    // Done last, so an exception raised above, such as the one for a missing district view, uses
    // up no allowance.
    ConsumeAllowance(allowances, entry->kind);
}
} // namespace Game

VANTIX_DEFINE(Game::BonusRewardOption, System::Object, "Assembly-CSharp.dll", "Game", "BonusRewardOption", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::BonusRewardEntry, System::Object, "Assembly-CSharp.dll", "Game", "BonusRewardEntry", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::BonusPickupSettings, System::Object, "Assembly-CSharp.dll", "Game", "BonusPickupSettings", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::PickupProgress, System::Object, "Assembly-CSharp.dll", "Game", "PickupProgress", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::PickupAnchor, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PickupAnchor", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::LegendaryEffectRoot, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "LegendaryEffectRoot", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::BonusPickup, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "BonusPickup", Vantix::kTypePublic)
{
    // The list matches the pause and resume handlers declared in the class one for one; keep the
    // two in step when adding one.
    VANTIX_METHOD(OnCameraModeStarted);
    VANTIX_METHOD(OnCameraFollowStarted);
    VANTIX_METHOD(OnPickupsPause);
    VANTIX_METHOD(OnCameraHome);
    VANTIX_METHOD(OnPickupsResume);
    VANTIX_METHOD(OnPopupClosed);
    VANTIX_METHOD(OnScreenClosed);
    VANTIX_METHOD(OnTutorialClosed);
}
