// After a prestige the HUD comes up blocked with the multipliers before and after it in flow
// variables: the result popup shows a cabbie's congratulation and counts the multiplier up, and
// collecting it releases the HUD.
#pragma once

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
    static constexpr const char* kCollectTrigger = "Collect";
    static constexpr const char* kPauseCondition = "prestigeResultPaused";
    // The result is shown in this state of the main flow machine; the trigger moves it there.
    static constexpr const char* kFlowState = "PrestigeResult";
    static constexpr const char* kFlowTrigger = "showPrestigeResult";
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
    static constexpr const char* kCloseTrigger = "closePrestigeResult";

    void Start() { ShowIfPending(); }
    void ShowIfPending();
    void Close();
    bool OnBack();
};
} // namespace Game
