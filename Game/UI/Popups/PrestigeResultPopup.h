// After a prestige the HUD comes up blocked with the multipliers before and after it in flow
// variables: the result popup shows a cabbie's congratulation and counts the multiplier up, and
// collecting it releases the HUD.
#pragma once

#include "Game/UI/Popups/PopupNames.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Rendering/Sprites.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"

namespace Game
{
struct PrestigeResultPopup;

struct PrestigeResultView : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(PrestigeResultView);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Animator>, animator);
    VANTIX_FIELD(Vantix::Ref<PrestigeResultPopup>, popup);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Image>, portrait);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Component>, narratorPanel);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Sprite>, placeholder);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, nameText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, messageText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, valueText);
    VANTIX_FIELD(float, countDuration) = 1.0f;
    VANTIX_FIELD(bool, counting) = false;
    VANTIX_FIELD(float, countStartTime) = 0.0f;
    VANTIX_FIELD(bool, collectReady) = false;
    VANTIX_FIELD(bool, collected) = false;
    VANTIX_FIELD(Vantix::StringRef, cabbieId);

    static constexpr const char* kCollectSound = "collect";
    static constexpr const char* kCollectTrigger = PopupNames::kPrestigeCollectTrigger;
    static constexpr const char* kPauseCondition = "prestigeResultPaused";
    // The result is shown while the main flow machine shows the city; the trigger moves it there.
    static constexpr const char* kFlowState = "city";
    static constexpr const char* kFlowTrigger = "showPrestigeResult";
    // Without an animation: the count starts this long after the set-up, and collecting is
    // allowed once it has run.
    static constexpr float kCountDelaySeconds = 0.3f;
    static constexpr const char* kMultiplierSign = "x";

    void Setup(Vantix::StringRef id, Vantix::StringRef messageKey);
    void Update();
    // The count-up at an engine time; Update passes the current one.
    void ShowCount(float now);
    void StartCounting();
    void SetCollectReady() { collectReady = true; }
    void Collect();
    void OnCollectDone();
    void UnblockHud();
    void BroadcastSecond();
};

struct PrestigeResultPopup : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(PrestigeResultPopup);
    VANTIX_FIELD(Vantix::Ref<PrestigeResultView>, view);

    static constexpr const char* kFirstCloseMessage = "OnHudUnblocked";
    static constexpr const char* kSecondCloseMessage = "OnPrestigeResultShown";
    static constexpr const char* kThirdCloseMessage = "OnPrestigeResultClosed";
    static constexpr const char* kOpenTrigger = "openPrestigeResult";
    static constexpr const char* kCloseTrigger = "closePrestigeResult";

    // The popup's scene comes up for a finished prestige; one that finds no message to show
    // closes again at once, or the HUD would stay blocked for good.
    void Start();
    // Whether it showed the view.
    bool ShowIfPending();
    void Close();
    bool OnBack();
};
} // namespace Game
