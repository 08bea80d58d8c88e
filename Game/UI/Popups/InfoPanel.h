// A generic information panel: its opener chooses through flow variables the keys of four texts,
// a token replacement in the body, a picture, a boost pack's duration and a reward that flies
// from the panel to the HUD.
#pragma once

#include "Game/UI/Popups/PopupNames.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"

namespace Game
{
struct InfoPanel : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(InfoPanel);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, text1);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, text2);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, bodyText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, text4);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Image>, image);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, durationText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Animator>, animator);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, rewardSource);

    static constexpr const char* kOpenTrigger = "openInfoPanel";
    static constexpr const char* kCloseTrigger = "closeInfoPanel";
    static constexpr const char* kRewardVariable = "infoReward";
    static constexpr const char* kDurationVariable = "infoDurationItem";
    static constexpr const char* kDurationTrigger = PopupNames::kInfoDurationTrigger;
    static constexpr const char* kTitleKeyVariable = "infoTitleKey";
    static constexpr const char* kSubtitleKeyVariable = "infoSubtitleKey";
    static constexpr const char* kBodyKeyVariable = "infoBodyKey";
    static constexpr const char* kTokenVariable = "infoToken";
    static constexpr const char* kValueVariable = "infoValue";
    static constexpr const char* kFourthKeyVariable = "infoFourthKey";
    static constexpr const char* kImageVariable = "infoImage";
    static constexpr const char* kMinutesSuffix = " min";
    static constexpr int32_t kRewardKind = 13;

    // Each opening fills the panel once, after its opener set the variables.
    void OnEnable() { Fill(); }
    void Fill();
};
} // namespace Game
