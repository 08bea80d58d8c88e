// Small components screens place on their objects: the developer console's
// button and log view, a slot presenting one stacked panel at a time, a one-decimal value label,
// a fader hiding content while the HUD is blocked, a delayed animator trigger, forwarders to a
// panel slot, a placeholder cleaner, a text panel fed by keys in flow variables, the second link
// button, and two components that only mark objects.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"

namespace ZavelEngine
{
struct Animator;
struct CanvasGroup;
namespace UI
{
inline namespace Drawing { struct Text; }
inline namespace Controls { struct ScrollRect; }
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

// Its own button opens the developer console.
struct ConsoleButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ConsoleButton);
    void Start();
};

// The tail of the developer console's log.
struct ConsoleLogView : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ConsoleLogView);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Text>, logText);
    VANTIX_FIELD(Ref<ZavelEngine::UI::ScrollRect>, scrollView);
    static constexpr int32_t kMaxShown = 5000;
    void Start();
    // Message receiver: the console's log grew; the scroll position is left alone.
    void ConsoleLogChanged() { ShowLog(); }
    // The last `limit` characters of the log (null without a log).
    static StringRef TailOf(StringRef log, int32_t limit);

private:
    void ShowLog();
};

// A panel shown in a PanelSlot; subclasses hook into its presentation and refresh.
struct StackPanel : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(StackPanel);
    void Show();
    void Hide();
    VANTIX_VIRTUAL(void, OnPresented, ()) {}
    VANTIX_VIRTUAL(void, OnRefresh, ()) {}
};

// Presents one stacked panel at a time.
struct PanelSlot : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(PanelSlot);
    VANTIX_FIELD(Ref<StackPanel>, currentPanel);
    void Present(Ref<StackPanel> panel);
    void RefreshCurrent();
    bool IsCurrent(Ref<System::Object> candidate);
};

struct DecimalValueLabel : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(DecimalValueLabel);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, label);
    static constexpr const char* kValueKey = "value.one_decimal";
    static constexpr const char* kValueToken = "{value}";
    // Bound to a control's value-changed event in the scene.
    void SetValue(float x);
};

// Marks objects for scene code; no data and no behaviour.
struct SecondMarkerComponent : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SecondMarkerComponent);
};

// A handler for scene events that must lead somewhere but do nothing.
struct EmptyHandlerComponent : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(EmptyHandlerComponent);
    void Handle() {}
};

// Hides its content while the HUD is blocked; writes only when the blocked state changes.
struct BlockedHider : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(BlockedHider);
    VANTIX_FIELD(Ref<ZavelEngine::Behaviour>, behaviour);
    VANTIX_FIELD(Ref<ZavelEngine::CanvasGroup>, canvasGroup);
    void Update();
    void HideSelf();
};

// Sets an animator trigger a while after start, and again after each re-enable.
struct DelayedAnimatorTrigger : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(DelayedAnimatorTrigger);
    VANTIX_FIELD(float, delay) = 0.0f;
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, animator);
    VANTIX_FIELD(bool, renew, Vantix::kFieldNotSerialized) = false;
    static constexpr const char* kFireMethod = "Fire";
    static constexpr const char* kTrigger = "Show";
    void Start();
    void OnDisable() { renew = true; }
    void OnEnable();
    void Fire();
};

// Passes a panel on to a slot; bound to buttons or editor events in the scenes.
struct PanelSlotForwarder : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(PanelSlotForwarder);
    VANTIX_FIELD(Ref<PanelSlot>, panelSlot);
    void Present(Ref<StackPanel> panel);
    void RefreshAndHide();
};

// The same forwarder under a second name (scenes tell their two slot bindings apart by class).
struct SecondPanelSlotForwarder : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SecondPanelSlotForwarder);
    VANTIX_FIELD(Ref<PanelSlot>, panelSlot);
    void Present(Ref<StackPanel> panel);
    void RefreshAndHide();
};

// Clears editor placeholders at start: the containers' children, then the listed objects.
struct PlaceholderCleaner : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(PlaceholderCleaner);
    VANTIX_FIELD(Vantix::ArrayRef<Ref<ZavelEngine::GameObject>>, containers);
    VANTIX_FIELD(Vantix::ArrayRef<Ref<ZavelEngine::GameObject>>, objects);
    void Start();
};

// A title and body localised from keys the opener stored in flow variables.
struct KeyedTextPanel : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(KeyedTextPanel);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, titleText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, bodyText);
    static constexpr const char* kTitleKeyVariable = "keyedPanelTitleKey";
    static constexpr const char* kBodyKeyVariable = "keyedPanelBodyKey";
    void Start();
};

// Opens the general settings' second link address.
struct SecondLinkButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SecondLinkButton);
    void Open();
};
} // namespace Game
