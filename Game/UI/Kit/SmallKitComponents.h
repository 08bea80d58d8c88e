// Small building blocks of the game's screens: panels and texts driven by message-bus messages,
// a link button, an animator-state message source, the player's cash as text, objects and
// components that remove themselves, and scene-scoped hiders.
#pragma once

#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Platform/Vantix/VantixBigInteger.h"
#include "Platform/Vantix/VantixCollections.h"

namespace ZavelEngine
{
struct CanvasGroup;
struct RectTransform;
namespace UI
{
inline namespace Drawing { struct Text; }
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

struct MessageTextPanel : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(MessageTextPanel);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, panel);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Text>, firstText);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Text>, secondText);
    void Start();
    void SetFirstText(Ref<System::Object> text);
    void SetSecondText(Ref<System::Object> text);
    void HidePanel();
    // Its own object toggles the panel; any other hides it.
    void TogglePanelFor(Ref<System::Object> sender);
};

struct UrlButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(UrlButton);
    VANTIX_FIELD(StringRef, url);
    void Start();
    void OnClick();
    // The address opened; subclasses add to it.
    VANTIX_VIRTUAL(StringRef, TransformUrl, (StringRef address)) { return address; }
};

// Broadcasts a message as its animator state is entered and another as it is left (an empty
// message is not sent).
struct StateMessageBroadcaster : ZavelEngine::StateMachineBehaviour
{
    VANTIX_OBJECT(StateMessageBroadcaster);
    VANTIX_FIELD(StringRef, enterMessage);
    VANTIX_FIELD(StringRef, exitMessage);
    // The state's own enter and leave callbacks carry the two broadcasts.
    VANTIX_OVERRIDE(void, OnStateEnter, (Ref<ZavelEngine::Animator> animator, ZavelEngine::AnimatorStateInfo stateInfo, int32_t layerIndex)) { OnEnter(); }
    VANTIX_OVERRIDE(void, OnStateExit, (Ref<ZavelEngine::Animator> animator, ZavelEngine::AnimatorStateInfo stateInfo, int32_t layerIndex)) { OnExit(); }
    void OnEnter();
    void OnExit();
};

// The player's cash, redrawn only when it changed (and not while the flow pauses it).
struct CashText : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(CashText);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Text>, label);
    VANTIX_FIELD(Vantix::BigInteger, shown);
    static constexpr const char* kPauseCondition = "cashTextPaused";
    void Start();
    void Update();
    void Refresh();
    void OnCashChanged(Ref<System::Object> value);
};

// An amount of cash the player lacks, shown with the cash icon beside it; with a cash chest
// suggestion on the given object, it also points at the chest that would cover the amount.
// A progress bar: its fill spans the share of the track the fraction gives, from the track's left
// edge (the fill's anchors move; its own offsets stay, so a sliced fill keeps its ends).
struct FillBar : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(FillBar);
    VANTIX_FIELD(Ref<ZavelEngine::RectTransform>, fill);
    // Clamped to [0, 1]; an empty bar hides its fill.
    void SetFill(float fraction);
    float GetFill() const;
};

struct AmountDisplay : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(AmountDisplay);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, amountText);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, suggestion); // optional: carries a CashChestSuggestion
    // Shows `amount` (hundredths) and enables the display.
    void SetAmount(Vantix::BigInteger amount);
};

// Gone in release environments (kinds 2 and 3).
struct EnvironmentObjectRemover : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(EnvironmentObjectRemover);
    void Start();
};

struct SelfRemovingComponent : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SelfRemovingComponent);
    void Start();
};

struct ObjectRemover : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ObjectRemover);
    void Start();
};

struct SceneCanvasHider : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SceneCanvasHider);
    VANTIX_FIELD(Ref<ZavelEngine::CanvasGroup>, group);
    VANTIX_FIELD(ListRef<Ref<ZavelEngine::GameObject>>, exceptions);
    void Start();
    void Hide();
    void HideAlso() { Hide(); }
    // Hides when the sender lies in the group's scene and is not an exception.
    void HideForScene(Ref<System::Object> sender);
};

struct SceneObjectHider : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SceneObjectHider);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, target);
    VANTIX_FIELD(ListRef<Ref<ZavelEngine::GameObject>>, exceptions);
    void Start();
    void HideRequest() { Hide(); }
    void Hide();
    void HideForScene(Ref<System::Object> sender);
};

struct EmptyComponentA : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(EmptyComponentA);
};
struct EmptyComponentB : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(EmptyComponentB);
};
struct EmptyComponentC : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(EmptyComponentC);
};
struct MarkerComponent : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(MarkerComponent);
};

// Keeps its target visible only while a statistics counter is above zero; a notification
// refreshes it on the next frame (several in one frame cost one refresh).
struct StatisticIndicator : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(StatisticIndicator);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, target);
    VANTIX_FIELD(bool, dirty) = false;
    static constexpr int32_t kCounter = 10;
    void Start() { Refresh(); }
    void Refresh();
    void Update();
    void MarkDirty() { dirty = true; }
};
} // namespace Game
