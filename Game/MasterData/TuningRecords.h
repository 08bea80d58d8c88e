// The settings tables of the world, the screens, audio and timing. Most are read by parts of the
// game that are not built yet (the world's pickups and events, the camera, the screens); they are
// loaded and checked now so the data set stays whole. A table of a fixed number of plain values
// keeps them in one array whose length is checked when it is read.
#pragma once

// Included by MasterDataRecords.h (after MasterRecord and TextAndNumber), never alone.

namespace Game
{
// A record of `count` plain values; OnAfterRead raises naming the record when the data has
// another number of them.
struct FixedValues : MasterRecord
{
    VANTIX_OBJECT(FixedValues);
    VANTIX_FIELD(ArrayRef<float>, values);
    VANTIX_VIRTUAL(int32_t, ExpectedCount, () const) { return 0; }
    VANTIX_OVERRIDE(void, OnAfterRead, ());
    float Get(int32_t i) const { return (*values)[i]; }
};

struct DrivingSettings : FixedValues
{
    VANTIX_OBJECT(DrivingSettings);
    VANTIX_OVERRIDE(int32_t, ExpectedCount, () const) { return 36; }
};

struct UiAnimationSettings : FixedValues
{
    VANTIX_OBJECT(UiAnimationSettings);
    VANTIX_OVERRIDE(int32_t, ExpectedCount, () const) { return 8; }
};

struct WorldTuningSettings : FixedValues
{
    VANTIX_OBJECT(WorldTuningSettings);
    VANTIX_OVERRIDE(int32_t, ExpectedCount, () const) { return 8; }
};

// The world director's passenger rounds: the idle gap between rounds is drawn from [minimum,
// maximum] seconds, a round lasts its length in seconds and multiplies fares while it runs.
struct WorldTimingSettings : FixedValues
{
    VANTIX_OBJECT(WorldTimingSettings);
    VANTIX_OVERRIDE(int32_t, ExpectedCount, () const) { return 4; }
    float GetRoundIntervalMin() const { return Get(0); }
    float GetRoundIntervalMax() const { return Get(1); }
    float GetRoundLength() const { return Get(2); }
    float GetRoundFareMultiplier() const { return Get(3); }
};

struct CameraSettings : FixedValues
{
    VANTIX_OBJECT(CameraSettings);
    VANTIX_FIELD(bool, flag) = false;
    VANTIX_OVERRIDE(int32_t, ExpectedCount, () const) { return 5; }
};

// The bonus pickups' tables (bonusPickupSettings).
enum class BonusRewardKind : int32_t { IncomeCash = 0, PremiumCurrency = 1, TrunkItem = 2, Trunk = 3, FixedCash = 4 };

struct BonusRewardOption : System::Object
{
    VANTIX_OBJECT(BonusRewardOption);
    VANTIX_FIELD(float, weight) = 1.0f;
    VANTIX_FIELD(StringRef, id);
    VANTIX_FIELD(int32_t, amount) = 0;
};

struct BonusRewardEntry : System::Object
{
    VANTIX_OBJECT(BonusRewardEntry);
    VANTIX_FIELD(float, weight) = 1.0f;
    VANTIX_FIELD(int32_t, kind) = 0; // a BonusRewardKind
    VANTIX_FIELD(ListRef<Ref<BonusRewardOption>>, options);
};

struct BonusPickupSettings : System::Object
{
    VANTIX_OBJECT(BonusPickupSettings);
    // Seconds between spawns: a draw in [minimum - reduction, maximum - reduction + 1].
    VANTIX_FIELD(float, intervalMinimum) = 30.0f;
    VANTIX_FIELD(float, intervalMaximum) = 60.0f;
    VANTIX_FIELD(float, intervalReduction) = 0.0f;
    VANTIX_FIELD(float, flightDuration) = 12.0f; // seconds
    VANTIX_FIELD(float, rareChance) = 10.0f;     // percent
    VANTIX_FIELD(ListRef<Ref<BonusRewardEntry>>, legendaryTable);
    VANTIX_FIELD(ListRef<Ref<BonusRewardEntry>>, commonTable);
    VANTIX_FIELD(ListRef<Ref<BonusRewardEntry>>, rareTable);
    VANTIX_FIELD(int32_t, refillHour) = 4; // local hour of the daily allowance refill, clamped to 0..23
    VANTIX_FIELD((DictionaryRef<int32_t, int32_t>), dailyAllowances); // BonusRewardKind -> count

    BonusPickupSettings();
    // One entry of one option: a helper for data written in code.
    static Ref<BonusRewardEntry> MakeEntry(float weight, BonusRewardKind kind, StringRef id, int32_t amount);
};


// The world's camera and timing values (the master data's worldCameraSettings table). Get gives
// the table, or what a test Set in its place, or these defaults when neither exists. Main thread
// only; Reset is the test hook.
struct WorldCameraSettings : System::Object
{
    VANTIX_OBJECT(WorldCameraSettings);
    VANTIX_FIELD(float, modeChance) = 1.0f;         // chance that a top-down or at-transform request is taken
    VANTIX_FIELD(float, modeSwitchInterval) = 20.0f; // seconds between taken requests
    VANTIX_FIELD(float, zoomTime) = 1.0f;           // seconds of a transition
    VANTIX_FIELD(float, timeScale) = 1.0f;          // time scale of an earnable's camera request
    VANTIX_FIELD(float, effectLifetime) = 4.0f;     // seconds a world effect stays
    VANTIX_FIELD(float, earnableValue) = 30.0f;     // an earnable's cooldown, seconds
    VANTIX_FIELD(float, visitDelay) = 0.5f;         // seconds before a cab is sent to an earnable
    VANTIX_FIELD(float, passageOpenTime) = 20.0f;   // seconds a used passage stays open
    VANTIX_FIELD(float, shakeDuration) = 0.6f;      // seconds of a curve shake

    static Ref<WorldCameraSettings> Get();
    static void Set(Ref<WorldCameraSettings> settings);
    static void Reset();
};

// A table the game keeps in its data set but does not read.
struct ReservedSettings : MasterRecord
{
    VANTIX_OBJECT(ReservedSettings);
    VANTIX_FIELD((DictionaryRef<StringRef, StringRef>), entries);
};

struct PickupSettings : MasterRecord
{
    VANTIX_OBJECT(PickupSettings);
    VANTIX_FIELD(ListRef<StringRef>, kind0Candidates);
    VANTIX_FIELD(ListRef<StringRef>, kind1Candidates);
    VANTIX_FIELD(ListRef<StringRef>, kind2Candidates);
    VANTIX_FIELD(ListRef<StringRef>, kind0Visuals);
    VANTIX_FIELD(ListRef<StringRef>, kind1Visuals);
    VANTIX_FIELD(ListRef<StringRef>, kind2Visuals);
    VANTIX_FIELD(ListRef<StringRef>, sharedVisuals);
    VANTIX_FIELD(float, threshold1) = 0;
    VANTIX_FIELD(float, threshold2) = 0;
    VANTIX_FIELD(float, threshold3) = 0;
    VANTIX_FIELD(float, threshold4) = 0;
    // A ride's tier n (0 below threshold1) is credited as tierValues[n]; without an entry, as n.
    VANTIX_FIELD(ListRef<int32_t>, tierValues);
    // Seconds a ride may last before the passenger is dropped, and a tapped passenger waits for
    // the cab before giving up.
    VANTIX_FIELD(float, maxRideSeconds) = 90.0f;
    VANTIX_FIELD(float, maxCabWaitSeconds) = 30.0f;
    // Seconds an activated earnable waits for its visit before it expires.
    VANTIX_FIELD(float, activationTime) = 20.0f;
    VANTIX_FIELD(int32_t, count) = 0;
    VANTIX_FIELD(float, fareFactor) = 1.0f; // every fare's base factor
    // Special passengers' names by location id (kind2Candidates where a location has none): the
    // normal table, and the one for passengers the pin manager marks at spawn.
    VANTIX_FIELD((DictionaryRef<StringRef, ListRef<StringRef>>), normalNameTable);
    VANTIX_FIELD((DictionaryRef<StringRef, ListRef<StringRef>>), specialNameTable);
};

// One band of reward amounts and the look (item value) of the items that fly for it.
struct RewardValueTier : System::Object
{
    VANTIX_OBJECT(RewardValueTier);
    VANTIX_FIELD(int32_t, value) = 0;
    VANTIX_FIELD(Vantix::BigInteger, lower);
    VANTIX_FIELD(Vantix::BigInteger, upper);
};

struct RewardEffectSettings : MasterRecord
{
    VANTIX_OBJECT(RewardEffectSettings);
    VANTIX_FIELD(int32_t, maxItems) = 0;
    VANTIX_FIELD(int32_t, itemScale) = 1;
    VANTIX_FIELD(float, curveInput) = 0;
    VANTIX_FIELD(int32_t, startCount) = 0;
    VANTIX_FIELD(float, startValue) = 0;
    VANTIX_FIELD(int32_t, defaultItemCount) = 1;
    VANTIX_FIELD(float, defaultDuration) = 1.0f;
    VANTIX_FIELD((DictionaryRef<int32_t, int32_t>), itemCounts);
    VANTIX_FIELD((DictionaryRef<int32_t, float>), durations);
    VANTIX_FIELD((DictionaryRef<int32_t, StringRef>), art);
    // Cash for tapping city objects: the base amount, the most a tap pays, the spread of the
    // drawn amount, and how many taps pay per window of seconds.
    VANTIX_FIELD(int32_t, tapAmount) = 0;
    VANTIX_FIELD(int32_t, tapAmountMax) = 0;
    VANTIX_FIELD(float, tapAmountSpread) = 0;
    VANTIX_FIELD(int32_t, tapsPerWindow) = 0;
    VANTIX_FIELD(float, tapWindow) = 60.0f;
    VANTIX_FIELD(StringRef, reference);
    // The reward fly sequencer's timing and looks: seconds between items (per kind, else the
    // default), the start jitter per kind, and the item value tiers ordered by amount.
    VANTIX_FIELD(float, defaultInterval) = 0.05f;
    VANTIX_FIELD((DictionaryRef<int32_t, float>), intervals);
    VANTIX_FIELD((DictionaryRef<int32_t, float>), spreads);
    VANTIX_FIELD(ListRef<Ref<RewardValueTier>>, valueTiers);
    // Items and seconds of a reward kind: its entry, else the defaults (1 item).
    int32_t ItemCountOf(int32_t kind) const;
    float DurationOf(int32_t kind) const;
};

struct PlayTimeSettings : MasterRecord
{
    VANTIX_OBJECT(PlayTimeSettings);
    VANTIX_FIELD(float, spanSeconds) = 0;
    VANTIX_FIELD(int32_t, count) = 0;
    VANTIX_FIELD(float, value) = 0;
    VANTIX_FIELD(int32_t, first) = 0;
    VANTIX_FIELD(int32_t, second) = 0;
    VANTIX_FIELD(StringRef, reference);
};

struct SoundEffectEntry : MasterRecord
{
    VANTIX_OBJECT(SoundEffectEntry);
    VANTIX_FIELD(StringRef, clip);
    VANTIX_FIELD(float, volume) = 1.0f;
};

// The sounds of the game (the world calls this record GameAudioSettings): effect ids -> clip and
// volume; per district sound group (a district's musicSet) the effect ids of its jingles; the
// city's reaction and ambient effect ids with their timing; and the ambient loops' volume factors.
struct AudioSettings : MasterRecord
{
    VANTIX_OBJECT(AudioSettings);
    VANTIX_FIELD((DictionaryRef<StringRef, Ref<SoundEffectEntry>>), effects);
    VANTIX_FIELD((DictionaryRef<int32_t, ListRef<StringRef>>), musicSets);
    VANTIX_FIELD(ListRef<StringRef>, reactionEffects);
    VANTIX_FIELD(ListRef<StringRef>, ambientEffects);
    VANTIX_FIELD(float, reactionVolume) = 1.0f;
    VANTIX_FIELD(float, reactionDelay) = 0.5f; // seconds between a reaction's two voices
    VANTIX_FIELD(float, reactionVolumeFactor) = 1.0f;
    // Ambient clip name -> volume factor (clamped to 0..1 when applied): A while a loop starts,
    // B with the player's settings.
    VANTIX_FIELD((DictionaryRef<StringRef, float>), ambientTableA);
    VANTIX_FIELD((DictionaryRef<StringRef, float>), ambientTableB);
    // Seconds between two ambient effects, drawn anew each time.
    VANTIX_FIELD(float, ambientIntervalMin) = 5.0f;
    VANTIX_FIELD(float, ambientIntervalMax) = 15.0f;
};
using GameAudioSettings = AudioSettings;

struct WorldEventOption : MasterRecord
{
    VANTIX_OBJECT(WorldEventOption);
    VANTIX_FIELD(float, weight) = 1.0f;
    VANTIX_FIELD(StringRef, reference);
    VANTIX_FIELD(int32_t, value) = 0;
};

struct WorldEventEntry : MasterRecord
{
    VANTIX_OBJECT(WorldEventEntry);
    VANTIX_FIELD(float, weight) = 1.0f;
    VANTIX_FIELD(int32_t, requirement) = 0;
    VANTIX_FIELD(ListRef<Ref<WorldEventOption>>, options);
};

struct WorldEventPair : MasterRecord
{
    VANTIX_OBJECT(WorldEventPair);
    VANTIX_FIELD(float, first) = 0;
    VANTIX_FIELD(float, second) = 0;
};

struct WorldEventSettings : MasterRecord
{
    VANTIX_OBJECT(WorldEventSettings);
    VANTIX_FIELD(ArrayRef<float>, timings); // five values
    VANTIX_FIELD(ListRef<Ref<WorldEventEntry>>, firstEvents);
    VANTIX_FIELD(ListRef<Ref<WorldEventEntry>>, secondEvents);
    VANTIX_FIELD(ListRef<Ref<WorldEventEntry>>, thirdEvents);
    VANTIX_FIELD(int32_t, limit) = 0;
    VANTIX_FIELD(ListRef<Ref<WorldEventPair>>, pairs);
    VANTIX_OVERRIDE(void, OnAfterRead, ());
};

struct ScreenTimingSettings : MasterRecord
{
    VANTIX_OBJECT(ScreenTimingSettings);
    VANTIX_FIELD(int32_t, firstCount) = 0;
    VANTIX_FIELD(int32_t, secondCount) = 0;
    VANTIX_FIELD(float, firstSeconds) = 0;
    VANTIX_FIELD(float, secondSeconds) = 0;
};

struct ScreenListSettings : MasterRecord
{
    VANTIX_OBJECT(ScreenListSettings);
    VANTIX_FIELD(ListRef<StringRef>, items);
};

struct SpawnLimitSettings : MasterRecord
{
    VANTIX_OBJECT(SpawnLimitSettings);
    VANTIX_FIELD(int32_t, limit) = 0;
    VANTIX_FIELD(float, rate) = 0;
};

struct CashThresholdEntry : MasterRecord
{
    VANTIX_OBJECT(CashThresholdEntry);
    VANTIX_FIELD(StringRef, icon);
    VANTIX_FIELD(StringRef, titleKey);
    VANTIX_FIELD(StringRef, textKey);
    VANTIX_FIELD(StringRef, art);
    VANTIX_FIELD(int32_t, value) = 0;
    VANTIX_FIELD(Vantix::BigInteger, threshold);
};

struct CashThresholdSettings : MasterRecord
{
    VANTIX_OBJECT(CashThresholdSettings);
    VANTIX_FIELD(ListRef<Ref<CashThresholdEntry>>, entries);
};

struct PrestigeLimits : MasterRecord
{
    VANTIX_OBJECT(PrestigeLimits);
    VANTIX_FIELD(Vantix::BigInteger, first);
    VANTIX_FIELD(Vantix::BigInteger, second);
};

struct ScreenPrefabEntry : MasterRecord
{
    VANTIX_OBJECT(ScreenPrefabEntry);
    VANTIX_FIELD(StringRef, prefab);
    VANTIX_FIELD(StringRef, parent);
    VANTIX_FIELD(int32_t, count) = 0;
};

struct ScreenPrefabSettings : MasterRecord
{
    VANTIX_OBJECT(ScreenPrefabSettings);
    VANTIX_FIELD(ListRef<Ref<ScreenPrefabEntry>>, entries);
};

struct ScreenSpriteEntry : MasterRecord
{
    VANTIX_OBJECT(ScreenSpriteEntry);
    VANTIX_FIELD(StringRef, sprite);
    VANTIX_FIELD(float, value) = 0;
};

struct ScreenSpriteSettings : MasterRecord
{
    VANTIX_OBJECT(ScreenSpriteSettings);
    VANTIX_FIELD(ListRef<Ref<ScreenSpriteEntry>>, entries);
};

struct HintEntry : MasterRecord
{
    VANTIX_OBJECT(HintEntry);
    VANTIX_FIELD(StringRef, first);
    VANTIX_FIELD(StringRef, second);
    VANTIX_FIELD(StringRef, third);
};

struct HintSettings : MasterRecord
{
    VANTIX_OBJECT(HintSettings);
    VANTIX_FIELD(ListRef<Ref<HintEntry>>, entries);
};

// Two texts of a progress screen, handed out as TextPair arrays by ProgressHelpers.
struct ProgressScreenPair : MasterRecord
{
    VANTIX_OBJECT(ProgressScreenPair);
    VANTIX_FIELD(StringRef, key);
    VANTIX_FIELD(StringRef, value);
};

// The item records the progress screens lay out.
struct ProgressScreenItem : MasterRecord
{
    VANTIX_OBJECT(ProgressScreenItem);
    VANTIX_FIELD(Vantix::BigInteger, amount);
    VANTIX_FIELD(ZavelEngine::Color, color);
    VANTIX_FIELD(float, first) = 0;
    VANTIX_FIELD(float, second) = 0;
};

struct ProgressScreenStep : MasterRecord
{
    VANTIX_OBJECT(ProgressScreenStep);
    VANTIX_FIELD(Vantix::BigInteger, amount);
    VANTIX_FIELD(float, first) = 0;
    VANTIX_FIELD(float, second) = 0;
    VANTIX_FIELD(float, third) = 0;
    VANTIX_FIELD(int32_t, count) = 0;
    VANTIX_FIELD(ListRef<StringRef>, entries);
};

struct ProgressScreenRange : MasterRecord
{
    VANTIX_OBJECT(ProgressScreenRange);
    VANTIX_FIELD(int32_t, minimum) = 0;
    VANTIX_FIELD(int32_t, maximum) = 0;
};

struct ProgressScreenSettings : MasterRecord
{
    VANTIX_OBJECT(ProgressScreenSettings);
    VANTIX_FIELD(StringRef, firstArt);
    VANTIX_FIELD(StringRef, secondArt);
    VANTIX_FIELD(StringRef, thirdArt);
    VANTIX_FIELD(StringRef, fourthArt);
    VANTIX_FIELD(Vantix::BigInteger, firstAmount);
    VANTIX_FIELD(Vantix::BigInteger, secondAmount);
    VANTIX_FIELD(ListRef<Ref<ProgressScreenPair>>, firstPairs);
    VANTIX_FIELD(ListRef<Ref<ProgressScreenPair>>, secondPairs);
    VANTIX_FIELD(double, rate) = 0.0;
    VANTIX_FIELD(float, first) = 0;
    VANTIX_FIELD(float, second) = 0;
    VANTIX_FIELD(float, third) = 0;
    VANTIX_FIELD(float, fourth) = 0;
};
} // namespace Game

VANTIX_ENUM(Game::BonusRewardKind, "Assembly-CSharp.dll", "Game", "BonusRewardKind", IncomeCash, PremiumCurrency, TrunkItem, Trunk, FixedCash);
