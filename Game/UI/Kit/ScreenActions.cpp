/*
 * Sets the district list's hide-incomes switch through Act, to true in one component and to false
 * in the other; both need their list assigned beforehand.
 */
#include "Game/UI/Kit/ScreenActions.h"

namespace Game
{
void ListSwitchOnAction::Act() { list->set_HideIncomes(true); }
void ListSwitchOffAction::Act() { list->set_HideIncomes(false); }
} // namespace Game

VANTIX_DEFINE(Game::ListSwitchOnAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ListSwitchOnAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
VANTIX_DEFINE(Game::ListSwitchOffAction, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ListSwitchOffAction", Vantix::kTypePublic) { VANTIX_METHOD(Act); }
