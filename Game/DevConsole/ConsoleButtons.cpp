#include "Game/DevConsole/ConsoleButtons.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/MessageBus.h"
#include "Game/DevConsole/DevConsole.h"

namespace Game
{
namespace
{
// The console; NullReferenceException without one (the click then does nothing else).
Ref<DevConsole> C()
{
    Ref<DevConsole> console = Singleton<DevConsole>::GetInstance();
    if (console.Get() == nullptr)
        Vantix::Throw<System::NullReferenceException>("No developer console");
    return console;
}
} // namespace

void AddPremiumCurrencyButton::OnClick()
{
    C()->AddPremiumCurrency(amount);
}

void AddCashButton::OnClick()
{
    C()->AddCash(Vantix::BigInteger::Parse(amount.Get() != nullptr ? amount->ToUTF8() : std::string()));
}

void AddTrunkButton::OnClick()
{
    C()->AddTrunk(typeId);
}

void AdvanceTimeButton::OnClick()
{
    C()->AdvanceTime(seconds);
}

void ClearRevealQueueButton::OnClick()
{
    C()->ClearRevealQueue();
}

void ClearPendingTrunksButton::OnClick()
{
    C()->ClearPendingTrunks();
}

void RequestSaveButton::OnClick()
{
    C()->RequestSave();
}

void AdjustDiscoveryOffsetButton::OnClick()
{
    C()->AdjustDiscoveryOffset(delta);
}

void TestNotificationButton::OnClick()
{
    C()->ScheduleTestNotification();
}

void LogMarkerButton::OnClick()
{
    C()->LogMarker();
}

void ResetTimeOffsetButton::OnClick()
{
    C()->ResetTimeOffset();
}

void ThrowTestExceptionButton::OnClick()
{
    C()->ThrowTestException();
}

void ForceChanceAButton::OnClick()
{
    C()->ToggleForceChanceA();
}

void ForceChanceBButton::OnClick()
{
    C()->ToggleForceChanceB();
}

void ForceChanceCButton::OnClick()
{
    C()->ToggleForceChanceC();
}

void TestMessageButton::OnClick()
{
    C()->BroadcastTestMessage();
}

void ProgressOverrideButton::OnClick()
{
    C()->ToggleProgressOverride();
}

void SkipCooldownsButton::OnClick()
{
    C()->ToggleSkipCooldowns();
}

void PauseDistrictProcessingButton::OnClick()
{
    C()->TogglePauseDistrictProcessing();
}

void ForceKind2PassengersButton::OnClick()
{
    C()->ToggleForceKind2Passengers();
}

void LocalizationSwitchButton::OnClick()
{
    C()->ToggleLocalizationSwitch();
}

void VerboseNotificationsButton::OnClick()
{
    C()->ToggleVerboseNotifications();
}

void AssumeFeatureActiveButton::OnClick()
{
    C()->ToggleAssumeFeatureActive();
}

void DebugMessagesButton::OnClick()
{
    C()->ToggleDebugMessages();
}

void LogDistrictTimingButton::OnClick()
{
    C()->ToggleLogDistrictTiming();
}

void RefreshButton::OnClick()
{
    C()->BroadcastRefresh();
}

void TimeScaleStepButton::OnClick()
{
    C()->ChangeTimeScale(step);
}

void ConsoleActionButton::OnClick()
{
    C()->ResetTimeScale();
}

void OverlayTextButton::OnClick()
{
    C()->ToggleOverlayText();
}

void BroadcastButton::OnClick()
{
    if (Ref<MessageBus> bus = Singleton<MessageBus>::GetInstance(); bus.Get() != nullptr)
        bus->Broadcast(Vantix::Str(kDebugPanelMessage));
}

void GatedEventButtons::OnClickA()
{
    C()->ForceGatedEventA();
}

void GatedEventButtons::OnClickB()
{
    C()->ForceGatedEventB();
}

void MemoryBallastButtons::OnAllocate()
{
    C()->AllocateMemoryBallast();
}

void MemoryBallastButtons::OnRelease()
{
    C()->ReleaseMemoryBallast();
}
} // namespace Game

VANTIX_DEFINE(Game::AddPremiumCurrencyButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "AddPremiumCurrencyButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::AddCashButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "AddCashButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::AddTrunkButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "AddTrunkButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::AdvanceTimeButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "AdvanceTimeButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::ClearRevealQueueButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ClearRevealQueueButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::ClearPendingTrunksButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ClearPendingTrunksButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::RequestSaveButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "RequestSaveButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::AdjustDiscoveryOffsetButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "AdjustDiscoveryOffsetButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::TestNotificationButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TestNotificationButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::LogMarkerButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "LogMarkerButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::ResetTimeOffsetButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ResetTimeOffsetButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::ThrowTestExceptionButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ThrowTestExceptionButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::ForceChanceAButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ForceChanceAButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::ForceChanceBButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ForceChanceBButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::ForceChanceCButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ForceChanceCButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::TestMessageButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TestMessageButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::ProgressOverrideButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ProgressOverrideButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::SkipCooldownsButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SkipCooldownsButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::PauseDistrictProcessingButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PauseDistrictProcessingButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::ForceKind2PassengersButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ForceKind2PassengersButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::LocalizationSwitchButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "LocalizationSwitchButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::VerboseNotificationsButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "VerboseNotificationsButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::AssumeFeatureActiveButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "AssumeFeatureActiveButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::DebugMessagesButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "DebugMessagesButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::LogDistrictTimingButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "LogDistrictTimingButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::RefreshButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "RefreshButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::TimeScaleStepButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TimeScaleStepButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::ConsoleActionButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ConsoleActionButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::OverlayTextButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "OverlayTextButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::BroadcastButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "BroadcastButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::GatedEventButtons, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "GatedEventButtons", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnClickA);
    VANTIX_METHOD(OnClickB);
}
VANTIX_DEFINE(Game::MemoryBallastButtons, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "MemoryBallastButtons", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnAllocate);
    VANTIX_METHOD(OnRelease);
}
