/*
 * Connects the debug panel's buttons to the commands they run. Many components bind their OnClick
 * to the UI button on their own object in Start; a click then usually looks up the console through
 * C() and calls one command with the component's own field as argument. A few handlers work on the
 * message bus, the world trigger, the stats overlay, the flow controller or the services root
 * instead, and differ in whether a missing target throws or is skipped. The definitions at the end
 * register the types and their handlers by name.
 */
#include "Game/DevConsole/ConsoleButtons.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/MessageBus.h"
#include "Game/Common/GameUtil.h"
#include "Game/Core/GameLog.h"
#include "Game/DevConsole/ConsoleButtonArgs.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Diagnostics/StatsOverlay.h"
#include "Game/Economy/GameServices.h"
#include "Game/Flow/FlowController.h"
#include "Game/World/WorldRoutine.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace
{
// Looked up again on each call rather than stored, so a handler reaches the console that exists at
// the time of the click. Without one it throws, and the command is not called.
Ref<DevConsole> C() { return ConsoleButtonArgs::Console(); }
} // namespace

// The Start methods that use Bind share this pattern: the handler is a template argument, and the
// delegate holds a reference to this component. An object without a UI button makes ButtonOn
// throw, so nothing is bound.
void AddPremiumCurrencyButton::Start()
{
    ConsoleButtonArgs::Bind<&AddPremiumCurrencyButton::OnClick>(this);
}

void AddCashButton::Start()
{
    ConsoleButtonArgs::Bind<&AddCashButton::OnClick>(this);
}

void AddTrunkButton::Start()
{
    ConsoleButtonArgs::Bind<&AddTrunkButton::OnClick>(this);
}

void AdvanceTimeButton::Start()
{
    ConsoleButtonArgs::Bind<&AdvanceTimeButton::OnClick>(this);
}

void RequestSaveButton::Start()
{
    ConsoleButtonArgs::Bind<&RequestSaveButton::OnClick>(this);
}

void AdjustDiscoveryOffsetButton::Start()
{
    ConsoleButtonArgs::Bind<&AdjustDiscoveryOffsetButton::OnClick>(this);
}

void TestNotificationButton::Start()
{
    ConsoleButtonArgs::Bind<&TestNotificationButton::OnClick>(this);
}

void LogMarkerButton::Start()
{
    ConsoleButtonArgs::Bind<&LogMarkerButton::OnClick>(this);
}

void ResetTimeOffsetButton::Start()
{
    ConsoleButtonArgs::Bind<&ResetTimeOffsetButton::OnClick>(this);
}

void ThrowTestExceptionButton::Start()
{
    ConsoleButtonArgs::Bind<&ThrowTestExceptionButton::OnClick>(this);
}

void ForceChanceAButton::Start()
{
    ConsoleButtonArgs::Bind<&ForceChanceAButton::OnClick>(this);
}

void ForceChanceBButton::Start()
{
    ConsoleButtonArgs::Bind<&ForceChanceBButton::OnClick>(this);
}

void TestMessageButton::Start()
{
    ConsoleButtonArgs::Bind<&TestMessageButton::OnClick>(this);
}

void LocalizationSwitchButton::Start()
{
    ConsoleButtonArgs::Bind<&LocalizationSwitchButton::OnClick>(this);
}

void TimeScaleStepButton::Start()
{
    ConsoleButtonArgs::Bind<&TimeScaleStepButton::OnClick>(this);
}

void BroadcastButton::Start()
{
    ConsoleButtonArgs::Bind<&BroadcastButton::OnClick>(this);
}

void MaxOwnedDistrictsButton::Start()
{
    ConsoleButtonArgs::Bind<&MaxOwnedDistrictsButton::OnClick>(this);
}

void SystemInfoButton::Start()
{
    ConsoleButtonArgs::Bind<&SystemInfoButton::OnClick>(this);
}

void FlowVariablesButton::Start()
{
    ConsoleButtonArgs::Bind<&FlowVariablesButton::OnClick>(this);
}

void RatingPromptResetButton::Start()
{
    ConsoleButtonArgs::Bind<&RatingPromptResetButton::OnClick>(this);
}

// Bound straight to the console's command (the screens' ConsoleBindingButton binds ClearLog).
void ConsoleActionButton::Start()
{
    // Unlike the handlers bound with Bind, this one needs the console already in Start: C() throws
    // here when there is none, and no listener is added. The delegate also stays tied to that
    // console instance, while OnClick below looks it up anew.
    ConsoleButtonArgs::ButtonOn(this)->GetClickEvent()->AddListener(System::Delegate<void()>::Bind<&DevConsole::ResetTimeScale>(C()));
}

void AddPremiumCurrencyButton::OnClick()
{
    C()->AddPremiumCurrency(amount);
}

void AddCashButton::OnClick()
{
    // The amount is held as text and parsed on each click into an integer of any size, so it is
    // not limited to 64 bits. Null is replaced by empty text to keep ToUTF8 from being called on
    // nothing; text the parser refuses throws before AddCash runs.
    C()->AddCash(Vantix::BigInteger::Parse(amount.Get() != nullptr ? amount->ToUTF8() : std::string()));
}

void AddTrunkButton::OnClick()
{
    C()->AddTrunk(typeId);
}

void AdvanceTimeButton::OnClick()
{
    // The step comes from the component's own field, so several buttons can share this class with
    // different values.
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
    // Passed on unchanged, with no range check here; any limit has to be kept by the console's
    // command.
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
    // Nothing is caught here, so whatever the command throws leaves through the click event.
    C()->ThrowTestException();
}

void ForceChanceAButton::OnClick()
{
    // The handler keeps no on or off state of its own; that is left to the console, so two buttons
    // of this class cannot disagree about it.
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

void ImageLoaderSwitchButton::OnClick()
{
    C()->ToggleImageLoaderSwitch();
}

void WorldRoutineButton::Start()
{
    ConsoleButtonArgs::Bind<&WorldRoutineButton::OnClick>(this);
}

void WorldRoutineButton::OnClick()
{
    // The trigger is fetched at the click, so the button can be bound before a world exists. The
    // console is not involved and need not be there.
    Ref<WorldRoutineTrigger> trigger = WorldRoutineTrigger::GetInstance();
    trigger->Run(); // no world loaded: a null reference, as for the console's other buttons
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
    // The value is handed over as a step for the console to apply; this component neither reads
    // nor stores the current time scale.
    C()->ChangeTimeScale(step);
}

void ConsoleActionButton::OnClick()
{
    // Reaches the same command as the listener added in Start, but through a fresh lookup, for
    // callers that use the registered handler name.
    C()->ResetTimeScale();
}

void OverlayTextButton::OnClick()
{
    C()->ToggleOverlayText();
}

void BroadcastButton::OnClick()
{
    // Goes straight to the message bus, so it works without a console. A missing bus is skipped
    // silently, where the console buttons would throw.
    if (Ref<MessageBus> bus = Singleton<MessageBus>::GetInstance(); bus.Get() != nullptr)
        bus->Broadcast(Vantix::Str(kDebugPanelMessage));
}

// One component serves two commands, so its handlers carry distinct names instead of the usual
// OnClick, and each is registered separately below.
void GatedEventButtons::OnClickA()
{
    C()->ForceGatedEventA();
}

void GatedEventButtons::OnClickB()
{
    C()->ForceGatedEventB();
}

// Allocation and release are a pair of handlers on one component; the memory itself is held behind
// the console's commands, not here, so destroying this component does not release it by itself.
void MemoryBallastButtons::OnAllocate()
{
    C()->AllocateMemoryBallast();
}

void MemoryBallastButtons::OnRelease()
{
    C()->ReleaseMemoryBallast();
}
void MaxOwnedDistrictsButton::OnClick()
{
    C()->MaxOwnedDistricts();
}

void SystemInfoButton::OnClick()
{
    // Done before the console is touched and outside the try block, so the overlay is still
    // switched when there is no console. A missing overlay is simply passed over.
    if (Ref<StatsOverlay> overlay = ComponentSingleton<StatsOverlay>::GetInstanceOrNull(); ZavelEngine::Object::OperatorBool(overlay))
        overlay->set_Visible(!overlay->get_Visible());
    // Left without a value on purpose of the two paths below: the try block assigns it last, and
    // the handler assigns it when anything before that throws.
    int32_t major;
    try
    {
        Ref<DevConsole> console = C();
        // The switch is flipped before the version is read, so it stays flipped even if reading
        // the version then throws. The field is changed directly, not through a command.
        console->systemInfoSwitch = !console->systemInfoSwitch;
        major = GameUtil::GetOsMajorVersion();
    }
    catch (const Vantix::ManagedException&)
    {
        // Stands for a failed lookup in the log line below, whether the console was missing or the
        // version could not be read. Only managed exceptions are turned into it; others pass
        // through.
        major = -2;
    }
    // Both lines are logged after the try block, so the system's name appears even when the
    // version could not be found.
    GameLog::Info(Vantix::Format("Operating system: {0}", ZavelEngine::SystemInfo::get_operatingSystem()));
    GameLog::Info(Vantix::Format("Operating system major version: {0}", major));
}

void FlowVariablesButton::OnClick()
{
    Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
    // This button is of no use without a flow controller, so it throws before setting anything,
    // unlike RatingPromptResetButton, which carries on.
    if (flow.Get() == nullptr)
        Vantix::Throw<System::NullReferenceException>("No flow controller");
    // Both variables are set before the transition is triggered, so the flow already has the new
    // values when it reacts. Triggering first could let it run with the old ones.
    flow->SetVariable(Vantix::Str(kTextVariable), Vantix::Str(kTextValue));
    flow->SetVariableInt(Vantix::Str(kIntVariable), kIntValue);
    flow->TriggerTransition(Vantix::Str(kTrigger));
}

void RatingPromptResetButton::OnClick()
{
    // The transition is optional: with no flow controller it is left out, and the reset below is
    // scheduled all the same.
    if (Ref<FlowController> flow = Singleton<FlowController>::GetInstance(); flow.Get() != nullptr)
        flow->TriggerTransition(Vantix::Str(kTrigger));
    // The reset runs later, not within the click, and the method is given by its name as text.
    // Renaming ResetRatingState therefore means keeping kResetMethod and the registration at the
    // end in step, which the compiler cannot check for the text.
    Invoke(Vantix::Str(kResetMethod), kResetDelay);
}

void RatingPromptResetButton::ResetRatingState()
{
    Ref<GameServices> root = GameServices::Get();
    // The root is looked up when the delayed call runs, not at the click, so it may have gone in
    // between. Throwing here leaves both the prompt's time and its version untouched.
    if (root.Get() == nullptr)
        Vantix::Throw<System::NullReferenceException>("No services root");
    root->SetReviewPromptTime(-1);
    root->SetReviewPromptVersion(Vantix::Str(""));
}
} // namespace Game

// Each definition ties a C++ type to its assembly, namespace and class name, and lists the
// handlers that can be found by name. A renamed class or handler has to be changed here too,
// including the quoted class name.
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
VANTIX_DEFINE(Game::ImageLoaderSwitchButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ImageLoaderSwitchButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::WorldRoutineButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "WorldRoutineButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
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
// Two entries, as this component has no OnClick; a button meant for one event has to name the
// matching handler.
VANTIX_DEFINE(Game::GatedEventButtons, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "GatedEventButtons", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnClickA);
    VANTIX_METHOD(OnClickB);
}
VANTIX_DEFINE(Game::MemoryBallastButtons, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "MemoryBallastButtons", Vantix::kTypePublic)
{
    // Registered separately, so the allocating and the releasing button can each be pointed at
    // their own handler on the same component.
    VANTIX_METHOD(OnAllocate);
    VANTIX_METHOD(OnRelease);
}
VANTIX_DEFINE(Game::MaxOwnedDistrictsButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "MaxOwnedDistrictsButton", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnClick);
}
VANTIX_DEFINE(Game::SystemInfoButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SystemInfoButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::FlowVariablesButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "FlowVariablesButton", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnClick);
}
VANTIX_DEFINE(Game::RatingPromptResetButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "RatingPromptResetButton", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnClick);
    // Listed next to the click handler because it is started by name through Invoke and not by a
    // direct call.
    VANTIX_METHOD(ResetRatingState);
}
