// A reward card of the trunk opening under a scratchable cover. The cover shows a mask texture
// made from its own sprite; each frame a finger is down, the texels under the brush along the
// finger's path lose alpha, and once the cover's mean alpha falls below the threshold of the
// master data the card reveals what lies under it: a cabbie's cards, a currency or cash.
#pragma once

#include "Game/UI/Kit/SmallKitComponents.h"
#include "Managed/ZavelEngine.UI/EventSystem/EventDispatch.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Platform/Vantix/VantixBigInteger.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixEnum.h"
#include "Platform/Vantix/VantixNullable.h"

namespace ZavelEngine
{
struct CanvasRenderer;
struct Sprite;
struct Texture2D;
struct Animator;
namespace UI
{
inline namespace Drawing { struct Image; }
}
} // namespace ZavelEngine
namespace TextKit
{
struct KitUiText;
}

namespace Game
{
using Vantix::ListRef;
using Vantix::Ref;
using Vantix::StringRef;
struct CabbieCardReward;
struct CabbieDefinition;
struct CabbieHandle;
struct NameLookup;
struct Reward;
struct TrunkOpeningScreen;

// The reveal animators' trigger family.
enum class ScratchRevealTrigger : int32_t
{
    Reveal,
};

struct ScratchCard : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ScratchCard);
    // A finger lifted from the cover, or leaving it, ends the stroke: the next one starts afresh.
    VANTIX_IMPLEMENTS(ZavelEngine::UI::IPointerDownReceiver);
    VANTIX_IMPLEMENTS(ZavelEngine::UI::IPointerUpReceiver);
    VANTIX_IMPLEMENTS(ZavelEngine::UI::IPointerExitReceiver);
    // ---- content shown under the cover ----
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, cabbieContent);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, cabbieImage);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, cardAmountText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, cardsText);
    VANTIX_FIELD(Ref<FillBar>, cardsBar);                         // have / need while collecting
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, collectingObject); // while have < need
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, readyObject);      // when have >= need
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, newBadge);
    VANTIX_FIELD(Vantix::ArrayRef<Ref<ZavelEngine::GameObject>>, rarityStars);
    VANTIX_FIELD(ListRef<Ref<ZavelEngine::GameObject>>, revealObjects);
    // ---- the surface ----
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, cover);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, currencyContent);
    // The amount's icon: a currency kind's art, or the cash picture, so a cash pile never passes
    // for premium.
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, currencyIcon);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, cashSprite);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, amountText);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, cabbieRevealAnimator);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, currencyRevealAnimator);

    VANTIX_FIELD(Ref<ZavelEngine::Texture2D>, mask, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::Nullable<ZavelEngine::Vector2>, currentPoint, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::Nullable<ZavelEngine::Vector2>, lastPoint, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(float, brushRadius, Vantix::kFieldNotSerialized) = 70.0f;       // texels
    VANTIX_FIELD(float, brushRadiusSquared, Vantix::kFieldNotSerialized) = 4900.0f;
    VANTIX_FIELD(float, minRadiusSquared, Vantix::kFieldNotSerialized) = 3920.0f;
    VANTIX_FIELD(float, maxRadiusSquared, Vantix::kFieldNotSerialized) = 5880.0f;
    VANTIX_FIELD(float, currentRadiusSquared, Vantix::kFieldNotSerialized) = 4900.0f;
    VANTIX_FIELD(int64_t, lastBrushChange, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(StringRef, cabbieId, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<CabbieHandle>, handle, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<CabbieDefinition>, definition, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<NameLookup>, nameLookup, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<TrunkOpeningScreen>, owner, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<ZavelEngine::CanvasRenderer>, coverRenderer, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(float, fadeStep, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(int32_t, state, Vantix::kFieldNotSerialized) = 0; // 0 none, 1 cabbie cards, 2 currency, 3 cash
    VANTIX_FIELD(Vantix::BigInteger, amount, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, revealed, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, finished, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(Ref<Reward>, rewardItem, Vantix::kFieldNotSerialized);

    static constexpr const char* kRevealMethod = "Reveal";
    static constexpr const char* kCardAmountKey = "scratch.cards.amount";
    static constexpr const char* kCurrencyAmountKey = "scratch.currency.amount";
    static constexpr const char* kCashAmountKey = "scratch.cash.amount";
    static constexpr const char* kCardsKey = "scratch.cards.progress";
    static constexpr const char* kValueToken = "{value}";
    static constexpr const char* kHaveToken = "{have}";
    static constexpr const char* kNeedToken = "{need}";
    static constexpr const char* kRevealTrigger = "Reveal";

    void Awake() { SetState(0); }
    void Start();
    void OnDestroy();
    void ResetMask();
    // Reads the finger (touch 0), or the mouse while no finger is down, and scratches along it.
    void Update();
    // One scratched frame at a pointer position, as Update runs it; public so that a screen or a
    // recorded drag can drive the surface.
    void ScratchAt(ZavelEngine::Vector2 point);
    void ClearStroke() { lastPoint = nullptr; }
    void ClearStrokeOnExit() { lastPoint = nullptr; }
    // The press only claims the pointer, so that its release and exit come here.
    void ReceivePointerDown(Ref<ZavelEngine::UI::PointerData>) {}
    void ReceivePointerUp(Ref<ZavelEngine::UI::PointerData>) { ClearStroke(); }
    void ReceivePointerExit(Ref<ZavelEngine::UI::PointerData>) { ClearStrokeOnExit(); }
    float GetTexelScale();
    float GetBrushRadiusSquared();
    static float SegmentDistanceSquared(float px, float py, float ax, float ay, float bx, float by);

    void SetOwner(Ref<TrunkOpeningScreen> screen) { owner = screen; }
    void SetState(int32_t s);
    void ShowCabbie(Ref<Reward> item, bool showProgress, bool countThisCard);
    void ShowCurrency(Vantix::BigInteger value, int32_t currencyKind);
    void ShowCash(Vantix::BigInteger value);
    void ShowCardsProgress(int32_t extraCards);
    void ShowNewBadge(bool on);
    void Reveal();
    void RevealAfter(float seconds);
    void RefreshIfSameCabbie(Ref<ScratchCard> other);
    int32_t GetState() const { return state; }
    Vantix::BigInteger GetAmount() const { return amount; }
    StringRef GetCabbieId() const { return cabbieId; }
    bool IsRevealed() const { return revealed; }
    bool IsFinished() const { return finished; }
    ZavelEngine::Vector3 GetCoverPosition();
    ZavelEngine::Vector2 GetCoverSize();

private:
    void Scratch();
    // The mean alpha of the cover after this frame's scratch (0..1).
    float ScratchMask(ZavelEngine::Vector2 point, bool& changed);
};
} // namespace Game

VANTIX_ENUM(Game::ScratchRevealTrigger, "Assembly-CSharp.dll", "Game", "ScratchRevealTrigger", Reveal);
