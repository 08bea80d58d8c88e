/*
 * Decides whether a requested review prompt may appear, and records how the player answers it.
 * ShouldShow checks two saved values that the answers write: Later stores the time, Rate stores
 * the application version. Open triggers the flow transition without calling ShouldShow itself.
 */
#include "Game/UI/Screens/ReviewPrompt.h"

#include "Game/Common/GameUtil.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Game/Economy/GameServices.h"
#include "Game/Flow/FlowController.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/UI/Hud/HudNames.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Platform/Vantix/VantixException.h"

namespace Game
{
using Vantix::Str;

namespace
{
Ref<GeneralSettings> General() { return Singleton<MasterDataManager>::GetInstance()->GetData()->GetGeneralSettings(); }
} // namespace

bool ReviewPrompt::ShouldShow()
{
    Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
    const StringRef request = Str(HudNames::kReviewRequestVariable);
    if (!flow->HasVariable(request) || !flow->TakeVariableBool(request))
        return false;
    Ref<GameServices> services = GameServices::Get();
    // A version already rated is not asked about again; a new application version lifts this.
    if (System::String::Equals(services->GetReviewPromptVersion().Get(), ZavelEngine::Application::get_version().Get()))
        return false;
    // The comparison is strict: with an interval of 60 minutes and a Later at 0 ms, the answer is
    // still false at 3,600,000 ms and true one millisecond after.
    return services->GetReviewPromptTime() + GameClock::MinutesToMilliseconds(static_cast<float>(General()->reviewIntervalMinutes)) <
           GameClock::NowMilliseconds();
}

void ReviewPrompt::Open() { Singleton<FlowController>::GetInstance()->TriggerTransition(Str(kReviewTrigger)); }

void ReviewPrompt::Later() { GameServices::Get()->SetReviewPromptTime(GameClock::NowMilliseconds()); }

StringRef ReviewPrompt::AddressFor(int32_t v)
{
    Ref<GeneralSettings> g = General();
    if (v >= 1 && v <= 6)
        return g->reviewLinkEarly;
    if (v == 7)
        return g->reviewLinkSeven;
    if (v > 7)
        return g->reviewLinkLater;
    // Reached by 0 and by negative versions, such as the -1 for unknown.
    return g->reviewLinkDefault;
}

void ReviewPrompt::Rate()
{
    // Recorded before the address opens, so ShouldShow refuses this version even when opening
    // fails.
    GameServices::Get()->SetReviewPromptVersion(ZavelEngine::Application::get_version());
    try
    {
        ZavelEngine::Application::OpenURL(AddressFor(GameUtil::GetOsMajorVersion()));
    }
    catch (const Vantix::ManagedException& e)
    {
        GameLog::Exception(e); // the version stays recorded
    }
}
} // namespace Game

VANTIX_DEFINE(Game::ReviewPrompt, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ReviewPrompt", Vantix::kTypePublic)
{
    VANTIX_METHOD(Open);
    VANTIX_METHOD(Later);
    VANTIX_METHOD(Rate);
}
