// The current goal while the player owns no cabbie yet: its title, description and reward, a
// progress bar and line, and a claim button usable once the goal is complete. A claim pays through
// the goal tracker and, two frames later, sends the reward flying from the panel's reward source.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixBigInteger.h"

namespace ZavelEngine
{
struct Animator;
struct CanvasGroup;
namespace UI
{
inline namespace Drawing { struct Image; }
inline namespace Controls { struct Selectable; }
} // namespace UI
} // namespace ZavelEngine
namespace TextKit
{
struct KitUiText;
}

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;
struct InteractableTint;
struct StateTint;

// An object shown while the goal's category key is its key.
struct GoalCategoryObject : System::Object
{
    VANTIX_OBJECT(GoalCategoryObject);
    VANTIX_FIELD(StringRef, key);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, target);
};

struct GoalPanel : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(GoalPanel);
    VANTIX_FIELD(StringRef, claimCondition) = Vantix::Str(kClaimCondition);
    VANTIX_FIELD(StringRef, rewardMessage) = Vantix::Str(kRewardMessage);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, titleText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, descriptionText);
    // A filled image: the goal's progress is its fill amount.
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, progressBar);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, progressText);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Selectable>, claimButton);
    VANTIX_FIELD(Ref<InteractableTint>, claimTint);
    VANTIX_FIELD(Ref<StateTint>, claimStateTint);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, rewardText);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, rewardSource);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, incompleteObject);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, completeObject);
    VANTIX_FIELD(Ref<ZavelEngine::CanvasGroup>, panelGroup);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, animator);
    VANTIX_FIELD(Vantix::ArrayRef<Ref<GoalCategoryObject>>, categoryObjects);
    VANTIX_FIELD(Vantix::BigInteger, shownProgress, Vantix::kFieldNotSerialized) = Vantix::BigInteger(-100);
    VANTIX_FIELD(bool, dirty, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, hasCabbies, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, refreshPending, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, skipNextUpdate, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(Vantix::BigInteger, claimedAmount, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, claimedPremium, Vantix::kFieldNotSerialized) = false;

    static constexpr const char* kClaimCondition = "goalClaimed";
    static constexpr const char* kRewardMessage = "OnRewardFly";
    static constexpr const char* kPremiumRewardKey = "goal.reward.premium";
    static constexpr const char* kCashRewardKey = "goal.reward.cash";
    static constexpr const char* kRewardToken = "{value}";
    static constexpr const char* kFailSound = "denied";
    static constexpr const char* kClaimSound = "goal_claim";
    static constexpr const char* kFlightTrigger = "Claim";
    static constexpr const char* kFlightSound = "reward_fly";
    static constexpr int32_t kFlightKind = 12;

    void Start();
    void Update();
    void LateUpdate() { RefreshIfDirty(); }
    void RefreshIfDirty();
    // Message receiver: the goal changed.
    void MarkDirty() { dirty = true; }
    void OnClaimTap();
    void Refresh();
    void RefreshRewardText();
};
} // namespace Game
