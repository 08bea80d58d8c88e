// The developer panel's buttons: each calls one console command with its argument. A button with
// a Start binds its click handler (OnClick) to the UI button on its object; the others' handlers
// are bound in the scene data. Buttons reading input fields and toggles: ConsoleInputButtons.h.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;

struct AddPremiumCurrencyButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(AddPremiumCurrencyButton);
    VANTIX_FIELD(int64_t, amount) = 0;
    void Start();
    void OnClick();
};

struct AddCashButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(AddCashButton);
    VANTIX_FIELD(StringRef, amount);
    void Start();
    void OnClick();
};

struct AddTrunkButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(AddTrunkButton);
    VANTIX_FIELD(StringRef, typeId);
    void Start();
    void OnClick();
};

struct AdvanceTimeButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(AdvanceTimeButton);
    VANTIX_FIELD(int64_t, seconds) = 0;
    void Start();
    void OnClick();
};

struct ClearRevealQueueButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ClearRevealQueueButton);
    void OnClick();
};

struct ClearPendingTrunksButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ClearPendingTrunksButton);
    void OnClick();
};

struct RequestSaveButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(RequestSaveButton);
    void Start();
    void OnClick();
};

struct AdjustDiscoveryOffsetButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(AdjustDiscoveryOffsetButton);
    VANTIX_FIELD(int32_t, delta) = 1;
    void Start();
    void OnClick();
};

struct TestNotificationButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TestNotificationButton);
    void Start();
    void OnClick();
};

struct LogMarkerButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(LogMarkerButton);
    void Start();
    void OnClick();
};

struct ResetTimeOffsetButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ResetTimeOffsetButton);
    void Start();
    void OnClick();
};

struct ThrowTestExceptionButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ThrowTestExceptionButton);
    void Start();
    void OnClick();
};

struct ForceChanceAButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ForceChanceAButton);
    void Start();
    void OnClick();
};

struct ForceChanceBButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ForceChanceBButton);
    void Start();
    void OnClick();
};

struct ForceChanceCButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ForceChanceCButton);
    void OnClick();
};

struct TestMessageButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TestMessageButton);
    void Start();
    void OnClick();
};

struct ProgressOverrideButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ProgressOverrideButton);
    void OnClick();
};

struct SkipCooldownsButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SkipCooldownsButton);
    void OnClick();
};

struct PauseDistrictProcessingButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(PauseDistrictProcessingButton);
    void OnClick();
};

struct ForceKind2PassengersButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ForceKind2PassengersButton);
    void OnClick();
};

struct ImageLoaderSwitchButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ImageLoaderSwitchButton);
    void OnClick();
};

// Not a console command: starts the world's counted event (at most every 30 s).
struct WorldRoutineButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(WorldRoutineButton);
    void Start();
    void OnClick();
};

struct LocalizationSwitchButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(LocalizationSwitchButton);
    void Start();
    void OnClick();
};

struct VerboseNotificationsButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(VerboseNotificationsButton);
    void OnClick();
};

struct AssumeFeatureActiveButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(AssumeFeatureActiveButton);
    void OnClick();
};

struct DebugMessagesButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(DebugMessagesButton);
    void OnClick();
};

struct LogDistrictTimingButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(LogDistrictTimingButton);
    void OnClick();
};

struct RefreshButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(RefreshButton);
    void OnClick();
};

struct TimeScaleStepButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TimeScaleStepButton);
    VANTIX_FIELD(float, step) = 1.0f;
    void Start();
    void OnClick();
};

struct ConsoleActionButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ConsoleActionButton);
    void Start();
    void OnClick();
};

struct OverlayTextButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(OverlayTextButton);
    void OnClick();
};

struct BroadcastButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(BroadcastButton);
    static constexpr const char* kDebugPanelMessage = "DebugPanelMessage";
    void Start();
    void OnClick();
};

struct GatedEventButtons : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(GatedEventButtons);
    void OnClickA();
    void OnClickB();
};

struct MemoryBallastButtons : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(MemoryBallastButtons);
    void OnAllocate();
    void OnRelease();
};
struct MaxOwnedDistrictsButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(MaxOwnedDistrictsButton);
    void Start();
    void OnClick();
};

// Flips the statistics overlay (when there is one) and the console's system information switch,
// then logs the operating system's text and its major version (-2 when either step failed).
struct SystemInfoButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SystemInfoButton);
    void Start();
    void OnClick();
};

// Sets two flow variables and fires a trigger, so the screens that follow can be tried out.
struct FlowVariablesButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(FlowVariablesButton);
    static constexpr const char* kTextVariable = "DebugText";
    static constexpr const char* kTextValue = "debug";
    static constexpr const char* kIntVariable = "DebugCount";
    static constexpr int32_t kIntValue = 4;
    static constexpr const char* kTrigger = "DebugFlow";
    void Start();
    void OnClick();
};

// Brings the rating prompt up again: fires its flow trigger, and two seconds later the player
// state forgets that the prompt was ever shown or answered.
struct RatingPromptResetButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(RatingPromptResetButton);
    static constexpr const char* kTrigger = "RatingPrompt";
    static constexpr const char* kResetMethod = "ResetRatingState";
    static constexpr float kResetDelay = 2.0f;
    void Start();
    void OnClick();
    void ResetRatingState();
};
} // namespace Game
