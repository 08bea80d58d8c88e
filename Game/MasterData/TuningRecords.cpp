/*
 * Checks the length of fixed-size tuning arrays after they are read, looks up reward effect values
 * by kind, and defines the metadata of the tuning record types. The two after-read hooks raise a
 * FormatException on a wrong length, so code that later reads by a fixed index can count on the
 * element being there. The reward lookups never fail on a missing entry but fall back to a
 * default. The definitions that fill the rest name each type's base and mark it serializable.
 */
#include "Game/MasterData/MasterDataRecords.h"

#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixMetadata.h"

namespace Game
{
// One check serves every derived table, because ExpectedCount is virtual: DrivingSettings answers
// 36, CameraSettings 5. A type that adds or drops a value must change its count together with the
// data, or reading the table raises.
void FixedValues::OnAfterReadImpl()
{
    // A missing array counts as 0 values, so it passes only where the expected count is 0, as in
    // FixedValues itself.
    const int32_t have = values.Get() != nullptr ? values->Length() : 0;
    if (have != ExpectedCount())
        Vantix::ThrowFormat(Vantix::ClassOf<System::FormatException>(), "%s holds %d values, not %d", GetClass()->name.c_str(), have,
                            ExpectedCount());
}

// WorldEventSettings derives from MasterRecord and not from FixedValues, so it needs a length
// check of its own. Only timings is checked; the event lists, the pairs and the limit are accepted
// as read.
void WorldEventSettings::OnAfterReadImpl()
{
    // Missing timings are reported as 0 and raise, since five are required.
    const int32_t have = timings.Get() != nullptr ? timings->Length() : 0;
    if (have != 5)
        Vantix::ThrowFormat(Vantix::ClassOf<System::FormatException>(), "WorldEventSettings holds %d timings, not 5", have);
}

// With the single entry 2 -> 5, kind 2 gives 5 and kind 3 gives 1. A stored 0 is returned as 0,
// because the fallback depends on the entry being absent and not on its value.
int32_t RewardEffectSettings::ItemCountOf(int32_t kind) const
{
    int32_t n = 1;
    return itemCounts.Get() != nullptr && itemCounts->TryGetValue(kind, n) ? n : 1;
}

float RewardEffectSettings::DurationOf(int32_t kind) const
{
    float s = defaultDuration;
    // Names defaultDuration again instead of returning s, so a miss gives the default whatever
    // TryGetValue leaves in s. With a default of 1.0 and the entry 2 -> 0.5, kind 2 lasts 0.5
    // seconds and kind 3 lasts 1.
    return durations.Get() != nullptr && durations->TryGetValue(kind, s) ? s : defaultDuration;
}
} // namespace Game

// The second argument repeats the base from the struct's declaration, and the two must be kept in
// step. The attribute is added in the body for each type separately, derived ones included.
VANTIX_DEFINE(Game::FixedValues, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "FixedValues", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
// This type and the next four have FixedValues as their base and so share its length check.
VANTIX_DEFINE(Game::DrivingSettings, Game::FixedValues, "Assembly-CSharp.dll", "Game", "DrivingSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::UiAnimationSettings, Game::FixedValues, "Assembly-CSharp.dll", "Game", "UiAnimationSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::WorldTuningSettings, Game::FixedValues, "Assembly-CSharp.dll", "Game", "WorldTuningSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
// The getters read indices 0 to 3, which the expected count of 4 keeps in range.
VANTIX_DEFINE(Game::WorldTimingSettings, Game::FixedValues, "Assembly-CSharp.dll", "Game", "WorldTimingSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
// The flag is a field beside the array and is not one of the five counted values.
VANTIX_DEFINE(Game::CameraSettings, Game::FixedValues, "Assembly-CSharp.dll", "Game", "CameraSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::ReservedSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "ReservedSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::PickupSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "PickupSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
// Based on System::Object, unlike the other types defined here, so it has no OnAfterRead hook from
// MasterRecord. It is held in the valueTiers list of RewardEffectSettings.
VANTIX_DEFINE(Game::RewardValueTier, System::Object, "Assembly-CSharp.dll", "Game", "RewardValueTier", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::RewardEffectSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "RewardEffectSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::PlayTimeSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "PlayTimeSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::SoundEffectEntry, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "SoundEffectEntry", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
// GameAudioSettings is an alias of this type, so this one definition covers both names.
VANTIX_DEFINE(Game::AudioSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "AudioSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
// World events nest: options sit in an entry's list, and entries in the three event lists of
// WorldEventSettings.
VANTIX_DEFINE(Game::WorldEventOption, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "WorldEventOption", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::WorldEventEntry, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "WorldEventEntry", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::WorldEventPair, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "WorldEventPair", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::WorldEventSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "WorldEventSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::ScreenTimingSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "ScreenTimingSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::ScreenListSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "ScreenListSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::SpawnLimitSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "SpawnLimitSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
// The threshold is a BigInteger, so it may exceed the 64-bit range, while value is a plain 32-bit
// number.
VANTIX_DEFINE(Game::CashThresholdEntry, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "CashThresholdEntry", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::CashThresholdSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "CashThresholdSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::PrestigeLimits, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "PrestigeLimits", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::ScreenPrefabEntry, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "ScreenPrefabEntry", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::ScreenPrefabSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "ScreenPrefabSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::ScreenSpriteEntry, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "ScreenSpriteEntry", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::ScreenSpriteSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "ScreenSpriteSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::HintEntry, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "HintEntry", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::HintSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "HintSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
// ProgressHelpers::PairArray turns these records into TextPair objects, taking over key and value.
VANTIX_DEFINE(Game::ProgressScreenPair, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "ProgressScreenPair", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::ProgressScreenItem, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "ProgressScreenItem", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::ProgressScreenStep, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "ProgressScreenStep", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::ProgressScreenRange, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "ProgressScreenRange", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
// Its firstPairs and secondPairs lists may be null, which ProgressHelpers treats as empty, but the
// settings record itself must exist when either pair array is first built.
VANTIX_DEFINE(Game::ProgressScreenSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "ProgressScreenSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
