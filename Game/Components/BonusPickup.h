// A bonus pickup: a small item that flies through the city along a curve for a limited time.
// Tapped before it expires, it yields one reward drawn from the pickup tables: a rarity tier
// (legendary, common or rare; never two rare ones in a row), an entry by weight among the kinds
// that still have a daily allowance, and an option by weight within the entry.
//
// The tables come from the master data (PickupTables lets a test put its own in place); the
// pickup's counters are kept in the saved player state (PickupProgress).
#pragma once

#include "Game/MasterData/MasterDataRecords.h"
#include "Game/World/Reward.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/AnimationCurve.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Platform/Vantix/VantixCollections.h"

namespace Game
{
using Vantix::ArrayRef;
using Vantix::DictionaryRef;
using Vantix::ListRef;
using Vantix::Ref;
using Vantix::StringRef;

enum class PickupVisibility : int32_t { Hidden = 0, Shown = 1 };
// The tables in use. Main thread only; Reset restores the defaults (test hook).
struct PickupTables
{
    static Ref<BonusPickupSettings> Get();
    static void Set(Ref<BonusPickupSettings> settings);
    static void Reset();
};


// Switches of the developer console that the pickups obey.
struct PickupDebugSwitches
{
    static bool freeze;        // a flying pickup stays at the middle of its curve
    static bool forceRare;     // the next draw is rare (cleared when used)
    static bool forceCommon;   // the next draw is common (cleared when used)
    static bool spawnWhileOut; // a new pickup may come while one is out
    static void Reset();
};

// What a pickup asks of the object that launched it: whether it is busy (the pickup then waits,
// hidden).
struct PickupAnchor : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(PickupAnchor);
    VANTIX_VIRTUAL(bool, IsAnchorActive, ()) { return false; }
};

// Marks the object under which a legendary pickup's collect effect plays.
struct LegendaryEffectRoot : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(LegendaryEffectRoot);
};

struct BonusPickup : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(BonusPickup);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, idleEffect);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, visualRoot);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, collectEffectPrefab);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, animator);
    VANTIX_FIELD(bool, legendary) = false;

    VANTIX_FIELD(ZavelEngine::Vector3, startPosition, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ZavelEngine::Vector3, targetPosition, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<ZavelEngine::AnimationCurve>, movementCurve, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(float, elapsed, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(bool, paused, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, expired, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(float, scaleFactor, Vantix::kFieldNotSerialized) = 1.0f;
    VANTIX_FIELD(Ref<PickupAnchor>, anchor, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(int32_t, visibility, Vantix::kFieldNotSerialized) = 1;
    VANTIX_FIELD(bool, rare, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(Ref<Reward>, reward, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, collected, Vantix::kFieldNotSerialized) = false;
    // Kept here for the spawner, which reads and writes them.
    VANTIX_FIELD(bool, hidden, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, rewardGranted, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, closed, Vantix::kFieldNotSerialized) = false;

    static constexpr const char* kExpiredMessage = "OnBonusPickupExpired";
    // While this flow condition is true, or this flow variable is true, pickups neither fly nor
    // spawn (a screen covers the city).
    static constexpr const char* kBlockedCondition = "pickupsBlocked";
    static constexpr const char* kBlockedVariable = "pickupsHeld";
    static constexpr int64_t kRefillPeriod = 86400000; // a day in ms

    void Start();
    void Update();

    void SetAnchor(Ref<PickupAnchor> value);
    void Launch(Ref<ZavelEngine::AnimationCurve> curve, ZavelEngine::Vector3 target);
    void SetScale(float factor);
    void Show();
    void Hide();
    bool CanAdvance();
    void HideVisuals();
    void Collect();

    // Message handlers: the camera or a screen takes the view (pause), or gives it back (resume).
    void OnCameraModeStarted() { Pause(); }
    void OnCameraFollowStarted() { Pause(); }
    void OnPickupsPause() { Pause(); }
    void OnCameraHome() { Resume(); }
    void OnPickupsResume() { Resume(); }
    void OnPopupClosed() { Resume(); }
    void OnScreenClosed() { Resume(); }
    void OnTutorialClosed() { Resume(); }

    // Draws the reward into `reward` (see the file comment).
    void ChooseReward();
    void RollReward(ListRef<Ref<BonusRewardEntry>> table);
    static DictionaryRef<StringRef, int32_t> GetDailyAllowances();
    static int32_t GetAllowance(DictionaryRef<StringRef, int32_t> allowances, int32_t kind);
    static void ConsumeAllowance(DictionaryRef<StringRef, int32_t> allowances, int32_t kind);
    // The kind's enumeration name (the allowance key); a number outside the enumeration as text.
    static StringRef KindName(int32_t kind);

    bool IsLegendary() const { return legendary; }
    bool IsRare() const { return rare; }
    bool IsCollected() const { return collected; }
    Ref<Reward> GetReward() const { return reward; }

private:
    void Pause();
    void Resume();
};
} // namespace Game

VANTIX_ENUM(Game::PickupVisibility, "Assembly-CSharp.dll", "Game", "PickupVisibility", Hidden, Shown);
