/*
 * Carries out single operations on the button, object, animator or scroll view that each component
 * references. Each call acts at once on that target, and the components share no state with one
 * another. The lock and unlock pairs do not remember what was set before: they write values taken
 * from their own fields.
 */
#include "Game/UI/Kit/SceneActions.h"

#include "Game/UI/AnimatorTriggers.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Controls/ScrollRect.h"
#include "Managed/ZavelEngine.UI/Controls/Scrollbar.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"

namespace Game
{
void ButtonRelayAction::Lock() { button->SetInteractable(false); }
// Invokes the click event directly, so it still works after Lock has made the button
// non-interactable.
void ButtonRelayAction::Click() { button->GetClickEvent()->Invoke(); }
void SelectableLockAction::Act() { target->SetInteractable(false); }
void HideObjectAction::Act() { target->SetActive(false); }
void ShowObjectAction::Act() { target->SetActive(true); }

void AnimatorFirstTriggerAction::Act()
{
    // Activation comes first, because an animator on an inactive object does not run and could not
    // act on the trigger.
    animator->get_gameObject()->SetActive(true);
    AnimatorTriggers::SetEnumTrigger(animator, FirstTriggerSet::Show);
}

// Normalized position 1 is the top of the content and 0 the bottom.
void ScrollToTopAction::Act() { view->SetVerticalNormalizedPosition(1.0f); }

void ScrollLockAction::Act()
{
    // Both axes are written, so a lock flag that is false switches its axis on rather than leaving
    // it as it was.
    view->SetHorizontal(!lockHorizontal);
    view->SetVertical(!lockVertical);
    if (!ZavelEngine::Object::OperatorBool(scrollbar))
        return;
    // Axis index 1 means vertical. With only lockVertical set, a vertical scrollbar is disabled
    // and a horizontal one is left alone.
    const bool slidesVertically = scrollbar->GetAxisIndex() == 1;
    if ((slidesVertically && lockVertical) || (!slidesVertically && lockHorizontal))
        scrollbar->set_enabled(false);
}

void ScrollUnlockAction::Act()
{
    view->SetHorizontal(horizontal);
    view->SetVertical(vertical);
    if (ZavelEngine::Object::OperatorBool(scrollbar))
        scrollbar->set_enabled(true);
}

} // namespace Game

// Lists the three operations for scene bindings; ClickAgain has its body in the header.
VANTIX_DEFINE(Game::ButtonRelayAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ButtonRelayAction", Vantix::kTypePublic)
{
    VANTIX_METHOD(Lock);
    VANTIX_METHOD(Click);
    VANTIX_METHOD(ClickAgain);
}
VANTIX_DEFINE(Game::SelectableLockAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SelectableLockAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::HideObjectAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "HideObjectAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::ShowObjectAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ShowObjectAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::AnimatorFirstTriggerAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "AnimatorFirstTriggerAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::ScrollToTopAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ScrollToTopAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::ScrollLockAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ScrollLockAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::ScrollUnlockAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ScrollUnlockAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
