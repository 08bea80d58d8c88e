// One-operation components for scene objects and UI controls, called like the game-state ones
// through bindings stored in scene data (`Act`; the button relay has three operations).
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Platform/Vantix/VantixEnum.h"

namespace ZavelEngine
{
struct Animator;
namespace UI
{
inline namespace Controls { struct Button; }
inline namespace Controls { struct Selectable; }
} // namespace UI
} // namespace ZavelEngine

namespace Game
{
using Vantix::Ref;

// The trigger family of AnimatorFirstTriggerAction.
enum class FirstTriggerSet : int32_t
{
    Show,
    Hide,
};

struct ButtonRelayAction : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ButtonRelayAction);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Button>, button);
    void Lock();
    // Both run the click listeners as a click would, interactable or not.
    void Click();
    void ClickAgain() { Click(); }
};

struct SelectableLockAction : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SelectableLockAction);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Selectable>, target);
    void Act();
};

struct HideObjectAction : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(HideObjectAction);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, target);
    void Act();
};

struct ShowObjectAction : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ShowObjectAction);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, target);
    void Act();
};

// Activates the animator's object, then leaves only the first trigger of its set pending.
struct AnimatorFirstTriggerAction : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(AnimatorFirstTriggerAction);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, animator);
    void Act();
};
} // namespace Game

VANTIX_ENUM(Game::FirstTriggerSet, "Assembly-CSharp.dll", "Game", "FirstTriggerSet", Show, Hide);
