// The screen that opens a trunk: it reads the opened trunk from the flow, generates its rewards,
// grants them at once and deals them face down onto its scratch cards in random order. It adds
// sparkles and sounds where the player scratches, notices when every card is revealed, offers a
// reveal-all that also flies the currency rewards to their counters, and may offer one bonus
// card through a reward request (free in the tutorial).
#pragma once

#include "Game/World/WorldPanels.h" // the extra button's tints: their classes register with the fields
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Particles/ParticleSystem.h"
#include "Platform/Vantix/VantixCollections.h"

namespace ZavelEngine
{
struct Animator;
struct Sprite;
namespace UI
{
inline namespace Drawing { struct Image; }
inline namespace Controls { struct Selectable; }
} // namespace UI
} // namespace ZavelEngine

namespace Game
{
using Vantix::ListRef;
using Vantix::Ref;
using Vantix::StringRef;
struct RewardBundle;
struct Reward;
struct ScratchCard;

struct TrunkOpeningScreen : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TrunkOpeningScreen);
    VANTIX_FIELD(ListRef<Ref<ScratchCard>>, cards);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, bonusObject);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, scratchingPanel);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, finishedPanel);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Selectable>, revealAllButton);
    VANTIX_FIELD(Ref<ScratchCard>, bonusCard);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, trunkImage);
    VANTIX_FIELD(ListRef<Ref<ZavelEngine::ParticleSystem>>, effects); // the sparkle pool
    // The extra-card button's look: available or not.
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, extraButtonImage);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, availableSprite);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, unavailableSprite);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, extraAnimator);
    VANTIX_FIELD(Ref<InteractableTint>, extraTint);
    VANTIX_FIELD(Ref<StateTint>, extraStateTint);
    VANTIX_FIELD(bool, allRevealed, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(int32_t, openKind, Vantix::kFieldNotSerialized) = 0; // 1 from a slot or the list, 2 bought
    VANTIX_FIELD(int32_t, bonusState, Vantix::kFieldNotSerialized) = 0; // 3 or 4 with a bonus on offer
    VANTIX_FIELD(Ref<RewardBundle>, rewards, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(StringRef, bonusTrunkId, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<Reward>, bonusItem, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(float, scratchX, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(float, scratchY, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(bool, scratchPending, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(int64_t, lastSparkleTime, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(int32_t, nextEffect, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(int64_t, lastSoundTime, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(bool, markedTrunk, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, extraShownAvailable, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, bonusRequested, Vantix::kFieldNotSerialized) = false; // a reward request for the extra card runs
    VANTIX_FIELD(bool, revealAllUsed, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(Ref<RewardBundle>, bonusRewards, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(int32_t, shownRewards, Vantix::kFieldNotSerialized) = 0;

    static constexpr const char* kRevealAllMethod = "RevealAll";
    static constexpr const char* kRewardRequestName = "trunk_bonus_card";
    static constexpr const char* kMarkerA = "_event";
    static constexpr const char* kMarkerB = "_gift";
    static constexpr const char* kExtraAvailableTrigger = "Available";
    static constexpr const char* kExtraUnavailableTrigger = "Unavailable";

    void Start();
    void Setup();
    void Update();
    // The extra-card button: available while rewards can be asked for (or the tutorial gives the
    // card); written only when that changes unless forced.
    void RefreshExtraButton(bool force);
    void OnScratch(float x, float y);
    void OnCardRevealed(Ref<ScratchCard> card);
    void OnRevealAllTap();
    void RevealAll();
    void OnExtraTap();
    void OnRewardGranted() { ClaimBonus(false); }
    void OnRewardGrantedB() { ClaimBonus(false); }
    void OnRewardGrantedC() { ClaimBonus(false); }
    // The rewarded advertisement screen's outcomes that grant (all but not watched), for the
    // extra card this screen asked for.
    void OnAdWatched() { if (bonusRequested) OnRewardGranted(); }
    void OnAdFirstButton() { if (bonusRequested) OnRewardGrantedB(); }
    void OnAdSecondButton() { if (bonusRequested) OnRewardGrantedC(); }
    void OnCloseTap();
    bool IsAllRevealed() const { return allRevealed; }
    bool IsInProgress();
    static int32_t KindOf(bool bought) { return bought ? 2 : 1; }

private:
    Ref<ZavelEngine::ParticleSystem> NextEffect();
    void PlaceEffect(Ref<ZavelEngine::ParticleSystem> effect, float x, float y);
    static void ResetEffect(Ref<ZavelEngine::ParticleSystem> effect);
    void RevealCard(Ref<ScratchCard> card, float delay);
    void CollectCurrency();
    void ClaimBonus(bool fromTutorial);
    void ShowBonusCard(bool fromTutorial);
    void ShowFinishPanel();
    void Close();
};
} // namespace Game
