// The small world and screen components that the one-operation actions switch: each keeps the
// flags the actions set and does the one thing the actions ask of it.
#pragma once

#include "Game/Components/CameraController.h"
#include "Game/World/WorldComponents.h" // every world class the fields name, complete where they are described
#include "Game/World/WorldObjects.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Platform/Vantix/VantixCollections.h"

namespace Game
{
using Vantix::Ref;

// What one switch of a world component turns on and off: objects shown and behaviours enabled
// while it is set.
struct SwitchedSet : System::Object
{
    VANTIX_OBJECT(SwitchedSet);
    VANTIX_FIELD(Vantix::ListRef<Ref<ZavelEngine::GameObject>>, objects);
    VANTIX_FIELD(Vantix::ListRef<Ref<ZavelEngine::Behaviour>>, behaviours);
    // Only what differs is written, so a set applied twice changes nothing the second time.
    void Apply(bool on);
};

// The city view's two switches and its camera's return to rest. Switch A is the player's hold on
// the camera (the camera controller runs only while it is set) with what goes with it; switch B
// the city's own extras (markers, labels) shown and running only while it is set. Both start set:
// the city plays normally until a step of the game holds it.
struct WorldView : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(WorldView);
    VANTIX_FIELD(Ref<CameraController>, cameraController);
    VANTIX_FIELD(Ref<SwitchedSet>, switchedA);
    VANTIX_FIELD(Ref<SwitchedSet>, switchedB);
    VANTIX_FIELD(bool, switchA) = true;
    VANTIX_FIELD(bool, switchB) = true;
    void Start() { Apply(); }
    void SetSwitchA(bool value);
    void SetSwitchB(bool value);
    // Ends whatever the camera does at once and leaves it idle.
    void ResetCameraIdle();
    void Apply();
};

// The special objects of a district, all put back at rest together.
struct DistrictObjectSet : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(DistrictObjectSet);
    VANTIX_FIELD(Vantix::ListRef<Ref<WorldSpecialObject>>, objects);
    void ResetAll();
};

// Two groups of the world's activity (traffic, walkers, ambient effects), each running only
// while its switch is set; both start off until the game lets them run.
struct WorldActivity : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(WorldActivity);
    VANTIX_FIELD(Ref<SwitchedSet>, switchedA);
    VANTIX_FIELD(Ref<SwitchedSet>, switchedB);
    VANTIX_FIELD(bool, switchA) = false;
    VANTIX_FIELD(bool, switchB) = false;
    void Start() { Apply(); }
    void SetSwitchA(bool value);
    void SetSwitchB(bool value);
    void Apply();
};

// The scene's pointer to the next thing to do (a hand, an arrow): shown only while its switch is
// set. One per scene, reached without searching.
struct ProgressPrompter : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ProgressPrompter);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, prompt);
    VANTIX_FIELD(bool, switchOn) = false;
    ProgressPrompter();
    void Start() { Apply(); }
    void OnDestroy();
    static Ref<ProgressPrompter> GetInstanceOrNull();
    void SetSwitch(bool value);
    void Apply();
};

// A place the destination chooser can send the taxi to.
struct ChooserTarget : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ChooserTarget);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, marker); // shown while the target is active
    VANTIX_FIELD(int32_t, mode) = 0;
    VANTIX_FIELD(bool, forced) = false;
    VANTIX_FIELD(bool, active) = false;
    VANTIX_VIRTUAL(void, SetActive, (bool value));
};

struct DestinationChooser : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(DestinationChooser);
    VANTIX_FIELD(Ref<ChooserTarget>, target);
    VANTIX_FIELD(bool, initialised, Vantix::kFieldNotSerialized) = false;
    static constexpr int32_t kForcedMode = 5;
    void Initialise() { initialised = true; }
    void ForceTarget(Ref<ChooserTarget> forced);
};

// A button shown while allowed and pressable while enabled.
struct GatedButtonPanel : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(GatedButtonPanel);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Button>, button);
    VANTIX_FIELD(bool, allowed) = true;
    VANTIX_FIELD(bool, enabledFlag) = true;
    void SetAllowed(bool value);
    void SetEnabledFlag(bool value);
    void Refresh();
};

// The reward cycle's panel: a setting that shows its extra part, a gate that hides its content,
// and its intro animation.
struct RewardCyclePanel : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(RewardCyclePanel);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, animator);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, content);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, settingObject); // shown while the setting is on
    VANTIX_FIELD(bool, setting) = false;
    VANTIX_FIELD(bool, gate) = false;
    static constexpr const char* kIntroTrigger = "Intro";
    void ApplySetting(bool value);
    void SetGate(bool value);
    void FireIntro();
    void Refresh();
};
} // namespace Game
