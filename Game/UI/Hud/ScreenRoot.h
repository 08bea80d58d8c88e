// The switches that show and hide groups of scene objects.
//
// ScreenRoot sits on the root object of every screen scene. The flow never unloads a screen to
// hide it: the screen's canvas group goes transparent and untouchable and the behaviours listed
// here stop, so the screen keeps its state and shows again at once. The flow tells screen roots
// from a scene's other roots by the screen tag that every screen scene's root carries.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Particles/ParticleSystem.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Platform/Vantix/VantixArray.h"

namespace Game
{
struct ScreenRoot : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ScreenRoot);
    // A tag of the game's project: the screen generators put it on every screen scene's root.
    static constexpr const char* kScreenTag = "Screen";
    // The group that makes the whole screen visible and touchable; the root's own when unset.
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::CanvasGroup>, canvasGroup);
    // Behaviours that run only while the screen is shown (scrolling, animators, update scripts),
    // handled in order, the second list after the first.
    VANTIX_FIELD(Vantix::ArrayRef<Vantix::Ref<ZavelEngine::Behaviour>>, behaviours);
    VANTIX_FIELD(Vantix::ArrayRef<Vantix::Ref<ZavelEngine::Behaviour>>, secondBehaviours);
    // Activated and deactivated with the screen; may be empty.
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, extraObject);
    // False until the component wakes: a freshly loaded screen counts as shown until hidden.
    VANTIX_FIELD(bool, shown) = false;

    void Awake() { shown = true; }
    // Both are idempotent: showing a shown root runs the same steps again.
    void Show();
    void Hide();
    bool IsShown() const { return shown; }
    void SetShown(bool value) { shown = value; }
    bool get_Shown() const { return shown; }
    void set_Shown(bool value) { shown = value; }

    // Shows or hides a scene's roots: a root with the screen tag through its screen root, any
    // other root by its active flag (only when it differs). A tagged root without a screen root
    // is reported and switched by its active flag.
    static void SetRootsShown(Vantix::ArrayRef<Vantix::Ref<ZavelEngine::GameObject>> roots, bool show);

private:
    Vantix::Ref<ZavelEngine::CanvasGroup> Group();
};

// A canvas group that other code hides and shows through two message-bus messages.
struct MessageCanvasGroup : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(MessageCanvasGroup);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::CanvasGroup>, group);

    static constexpr const char* kHideMessage = "HideMessageCanvas";
    static constexpr const char* kShowMessage = "ShowMessageCanvas";

    void Awake();
    void HideMessageCanvas();
    void ShowMessageCanvas();
};

// Switches a list of particle systems on and off together. Switched on while the component is
// enabled (every frame, so callers that change the emission flag see it applied on the next
// frame) and off when it is disabled.
struct ParticleGroupSwitch : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ParticleGroupSwitch);
    // Empty entries are allowed and skipped.
    VANTIX_FIELD(Vantix::ArrayRef<Vantix::Ref<ZavelEngine::ParticleSystem>>, particleSystems);
    // Whether the systems emit while switched on; takes effect at the next switch on.
    VANTIX_FIELD(bool, emissionEnabled) = false;
    // The emission flag last written to the systems (-1: none yet), so an unchanged frame writes nothing.
    VANTIX_FIELD(int32_t, appliedEmission, Vantix::kFieldPrivate) = -1;

    void SetEmissionEnabled(bool enabled) { emissionEnabled = enabled; }
    void SwitchOn() { SwitchOn(emissionEnabled); }
    void SwitchOn(bool emit);
    void SwitchOff();

    void OnEnable() { SwitchOn(); }
    void Update() { SwitchOn(); }
    void OnDisable() { SwitchOff(); }
};
} // namespace Game
