/*
 * Counts frame time down in Step and fires the member at index once the timer runs out; Open
 * stands apart and takes its address from the master data's general settings.
 */
#include "Game/UI/Screens/TriggerSequencer.h"

#include "Game/Common/Singleton.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Platform/Vantix/VantixException.h"

namespace Game
{
void TriggerSequencer::Update() { Step(ZavelEngine::Time::get_deltaTime()); }

void TriggerSequencer::Step(float dt)
{
    timer -= dt;
    if (timer > 0.0f)
        return;
    // An empty array ends here too, before WrapIndex would divide by a count of zero.
    if (index < 0 || index >= items->Length())
        Vantix::Throw<System::IndexOutOfRangeException>("The sequencer has no member at its index");
    (*items)[index]->Fire();
    // With 4 members, 3 + 1 wraps to 0 and 0 - 1 wraps to 3.
    index = WrapIndex(forward ? index + 1 : index - 1, items->Length());
    // Adding, not assigning: a timer at -0.05 becomes 0.65 with interval 0.7.
    timer += interval;
}

void ExternalLinkButton::Open()
{
    ZavelEngine::Application::OpenURL(Singleton<MasterDataManager>::GetInstance()->GetData()->GetGeneralSettings()->linkAddress);
}
} // namespace Game

VANTIX_DEFINE(Game::SequencedTrigger, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SequencedTrigger", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::TriggerSequencer, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TriggerSequencer", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::ExternalLinkButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ExternalLinkButton", Vantix::kTypePublic)
{
    VANTIX_METHOD(Open);
}
