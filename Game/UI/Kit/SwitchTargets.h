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

// The city view's two switches and its camera's return to rest.
struct WorldView : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(WorldView);
    VANTIX_FIELD(Ref<CameraController>, cameraController);
    VANTIX_FIELD(bool, switchA) = false;
    VANTIX_FIELD(bool, switchB) = false;
    void SetSwitchA(bool value) { switchA = value; }
    void SetSwitchB(bool value) { switchB = value; }
    // Ends whatever the camera does at once and leaves it idle.
    void ResetCameraIdle();
};

// The special objects of a district, all put back at rest together.
struct DistrictObjectSet : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(DistrictObjectSet);
    VANTIX_FIELD(Vantix::ListRef<Ref<WorldSpecialObject>>, objects);
    void ResetAll();
};

struct WorldActivity : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(WorldActivity);
    VANTIX_FIELD(bool, switchA) = false;
    VANTIX_FIELD(bool, switchB) = false;
    void SetSwitchA(bool value) { switchA = value; }
    void SetSwitchB(bool value) { switchB = value; }
};

// One per scene, reached without searching.
struct ProgressPrompter : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ProgressPrompter);
    VANTIX_FIELD(bool, switchOn) = false;
    ProgressPrompter();
    void OnDestroy();
    static Ref<ProgressPrompter> GetInstanceOrNull();
    void SetSwitch(bool value) { switchOn = value; }
};

// A place the destination chooser can send the taxi to.
struct ChooserTarget : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ChooserTarget);
    VANTIX_FIELD(int32_t, mode) = 0;
    VANTIX_FIELD(bool, forced) = false;
    VANTIX_FIELD(bool, active) = false;
    VANTIX_VIRTUAL(void, SetActive, (bool value)) { active = value; }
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

// The reward cycle's panel: a setting, a gate that hides it, and its intro animation.
struct RewardCyclePanel : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(RewardCyclePanel);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, animator);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, content);
    VANTIX_FIELD(bool, setting) = false;
    VANTIX_FIELD(bool, gate) = false;
    static constexpr const char* kIntroTrigger = "Intro";
    void ApplySetting(bool value) { setting = value; }
    void SetGate(bool value);
    void FireIntro();
    void Refresh();
};
} // namespace Game
