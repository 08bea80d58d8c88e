// Turns a tap on a bonus pickup into its reward: draws the reward, collects the pickup, plays
// the two pickup sounds and hands the reward's data to the reward popup through a flow variable.
#pragma once

#include "Game/World/WorldConstants.h"

#include "Game/Components/BonusPickup.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Platform/Vantix/VantixBigInteger.h"

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;

// The shared state the reward popup reads: the pickup it describes. A legendary pickup's stage
// carries a LegendaryPickupStage; an ordinary pickup's is the one on its scene's world director.
struct PickupPopupContext : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(PickupPopupContext);
    VANTIX_FIELD(Ref<BonusPickup>, currentPickup, Vantix::kFieldNotSerialized);
};

struct LegendaryPickupStage : PickupPopupContext
{
    VANTIX_OBJECT(LegendaryPickupStage);
};

// The reward popup's copy of a pickup's reward.
struct PickupRewardInfo
{
    VANTIX_STRUCT(PickupRewardInfo);
    VANTIX_FIELD(Vantix::BigInteger, amount);
    VANTIX_FIELD(StringRef, description);
    VANTIX_FIELD(StringRef, iconName);
    VANTIX_FIELD(bool, isCash) = false;    // exactly a CashReward (not a subclass)
    VANTIX_FIELD(bool, isPremium) = false; // exactly a PremiumCurrencyReward
    VANTIX_FIELD(bool, isTrunk) = false;   // exactly a TrunkReward
    VANTIX_FIELD(StringRef, itemId);
    VANTIX_FIELD(StringRef, trunkTypeId);

    static PickupRewardInfo FromPickup(Ref<BonusPickup> pickup);
};

struct PickupTapHandler : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(PickupTapHandler);
    VANTIX_FIELD(Ref<BonusPickup>, pickup, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<PickupPopupContext>, context, Vantix::kFieldNotSerialized);

    static constexpr const char* kFirstSound = WorldSounds::kPickupTap;
    static constexpr const char* kSecondSound = WorldSounds::kPickupCollect;
    static constexpr const char* kRewardInfoVariable = "pickupRewardInfo";
    static constexpr const char* kRareTrigger = "pickupRareReward";
    static constexpr const char* kRewardTrigger = "pickupReward";

    void Awake();
    // The player tapped the pickup's collider (the engine's mouse messages).
    void OnMouseUpAsButton() { OnTap(); }
    void Start();
    // The input module's release over an object: a release over this pickup is its tap.
    void OnObjectReleased(Ref<ZavelEngine::GameObject> tapped);
    void OnTap();
    void CollectPickup();
};
} // namespace Game
