/*
 * Passes a trigger name to the flow controller, reports whether a state moved, and logs an error
 * when none did.
 */
#include "Game/Flow/FlowTrigger.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/Flow/FlowController.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
bool FlowTrigger::Fire(Vantix::StringRef trigger)
{
    Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
    if (flow.Get() == nullptr)
        Vantix::Throw<System::NullReferenceException>("No flow controller");
    const bool moved = flow->TriggerTransition(trigger);
    // The result is returned either way; quiet only silences the log for triggers that may rightly
    // find no taker.
    if (!moved && !quiet)
        LogUtil::ErrorWithContext(trigger, Vantix::Format("The flow trigger {0} moved no state", trigger));
    return moved;
}
} // namespace Game

VANTIX_DEFINE(Game::FlowTrigger, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "FlowTrigger", Vantix::kTypePublic) { VANTIX_METHOD(Fire); }
