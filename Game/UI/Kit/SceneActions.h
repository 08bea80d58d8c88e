// One-operation components for scene objects and UI controls, called like the game-state ones
// through bindings stored in scene data (`Act`; the button relay has three operations).
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine.UI/Controls/ScrollRect.h" // its fields' classes are registered with these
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

struct ScrollToTopAction : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ScrollToTopAction);
    VANTIX_FIELD(Ref<ZavelEngine::UI::ScrollRect>, view);
    void Act();
};

// Turns the locked axes of the view off and disables a scrollbar that slides along a locked axis.
struct ScrollLockAction : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ScrollLockAction);
    VANTIX_FIELD(Ref<ZavelEngine::UI::ScrollRect>, view);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Scrollbar>, scrollbar); // may be null
    VANTIX_FIELD(bool, lockHorizontal) = true;
    VANTIX_FIELD(bool, lockVertical) = true;
    void Act();
};

// Sets both axes of the view and enables the scrollbar, whatever its direction.
struct ScrollUnlockAction : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ScrollUnlockAction);
    VANTIX_FIELD(Ref<ZavelEngine::UI::ScrollRect>, view);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Scrollbar>, scrollbar); // may be null
    VANTIX_FIELD(bool, horizontal) = true;
    VANTIX_FIELD(bool, vertical) = true;
    void Act();
};

} // namespace Game

VANTIX_ENUM(Game::FirstTriggerSet, "Assembly-CSharp.dll", "Game", "FirstTriggerSet", Show, Hide);
