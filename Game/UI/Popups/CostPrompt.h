// Asks the player to confirm an action with an optional cost; the opener stores the texts, the
// cost and a callback in flow variables. The prompt closes only when the callback succeeds, and
// then opens the information panel when its opener filled the panel's texts.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Platform/Vantix/VantixDelegate.h"

namespace Game
{
// The confirm action: true when it was carried out.
using CostPromptCallback = Vantix::DelegateRef<bool()>;

struct CostPrompt : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(CostPrompt);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, titleText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, firstLineText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, secondLineText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, flagObject);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, costText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Image>, picture);
    VANTIX_FIELD(int32_t, cost, Vantix::kFieldNotSerialized) = 0;

    static constexpr const char* kTitleKeyVariable = "costTitleKey";
    static constexpr const char* kFirstLineVariable = "costFirstLine";
    static constexpr const char* kSecondLineVariable = "costSecondLine";
    static constexpr const char* kFlagVariable = "costFlag";
    static constexpr const char* kPictureVariable = "costPicture";
    static constexpr const char* kCallbackVariable = "costCallback";
    static constexpr const char* kCostVariable = "costAmount";
    static constexpr const char* kFreeKey = "cost.free";
    static constexpr const char* kCostKey = "cost.amount";
    static constexpr const char* kAmountToken = "{amount}";
    static constexpr const char* kCloseTrigger = "closeCostPrompt";
    static constexpr const char* kOpenTrigger = "openCostPrompt";
    static constexpr const char* kRefusedWarning = "The cost prompt's action did not go through";

    void Start();
    static void Confirm();
    void OnConfirm() { Confirm(); } // the confirm button
    // Stores what the prompt shows and does, then opens it.
    static void Open(Vantix::StringRef titleKey, Vantix::StringRef firstLine, Vantix::StringRef secondLine, bool flag,
                     Vantix::StringRef pictureName, int32_t cost, CostPromptCallback callback);
};
} // namespace Game
