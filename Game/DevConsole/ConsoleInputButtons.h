// The debug panel's buttons whose arguments come from input fields and toggles, and the ones over
// the scene, the platform and the feature components. A button with a Start binds its handler
// to the UI button on its object; the others' handlers are bound in the scene data.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine.UI/Controls/Toggle.h"
#include "Managed/ZavelEngine/UI/UIControls.h"

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;
using InputFieldRef = Ref<ZavelEngine::UI::InputField>;

struct AddCardsToAllCabbiesButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(AddCardsToAllCabbiesButton);
    VANTIX_FIELD(InputFieldRef, amountField);
    void Start();
    void OnClick();
};

struct AddAllItemsButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(AddAllItemsButton);
    VANTIX_FIELD(InputFieldRef, countField);
    void Start();
    void OnClick();
};

struct AddCabbieCardsButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(AddCabbieCardsButton);
    VANTIX_FIELD(InputFieldRef, idField);
    VANTIX_FIELD(InputFieldRef, amountField);
    void Start();
    void OnClick();
};

struct AddItemsButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(AddItemsButton);
    VANTIX_FIELD(InputFieldRef, idField);
    VANTIX_FIELD(InputFieldRef, countField);
    void Start();
    void OnClick();
};

struct TouchTuningButtons : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TouchTuningButtons);
    void OnRaiseDragFactor();
    void OnLowerDragFactor();
    void OnLowerScrollDeceleration();
    void OnRaiseScrollDeceleration();
};

struct SceneCensusButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SceneCensusButton);
    void OnClick();
};

struct BannerStubButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(BannerStubButton);
    void Start();
    void OnClick();
};

// The memory tools: loading and applying every cabbie and district image, a full collection and
// unloading unused assets.
struct MemoryToolsButtons : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(MemoryToolsButtons);
    void OnPreloadImages();
    void OnApplyImages();
    void OnCollectGarbage();
    void OnUnloadUnusedAssets();
};

// Opens trunks of its type: how many comes from the field, whether with a bonus trunk from the toggle.
struct TrunkContentsButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TrunkContentsButton);
    VANTIX_FIELD(StringRef, typeId);
    VANTIX_FIELD(InputFieldRef, countField);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Toggle>, bonusToggle);
    void OnClick();
};

struct LocalPlayerButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(LocalPlayerButton);
    void OnClick();
};

struct SelectFeatureVariantButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SelectFeatureVariantButton);
    VANTIX_FIELD(StringRef, variantName);
    void Start();
    void OnClick();
};

struct SetBoostMinutesButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SetBoostMinutesButton);
    VANTIX_FIELD(InputFieldRef, minutesField);
    void OnClick();
};

struct SetPremiumCurrencyButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SetPremiumCurrencyButton);
    VANTIX_FIELD(InputFieldRef, amountField);
    void OnClick();
};

struct SetLanguageButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SetLanguageButton);
    VANTIX_FIELD(InputFieldRef, languageField);
    void Start();
    void OnClick();
};

struct SetRewardCycleEntryButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SetRewardCycleEntryButton);
    VANTIX_FIELD(InputFieldRef, entryField);
    void OnClick();
};

// Money can be long: the field's character limit is lifted when the button binds.
struct SetCashButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SetCashButton);
    VANTIX_FIELD(InputFieldRef, amountField);
    void Start();
    void OnClick();
};

// Sets the prestige level whose bonus the field names, then marks the state for saving.
struct SetPrestigeButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SetPrestigeButton);
    VANTIX_FIELD(InputFieldRef, bonusField);
    void Start();
    void OnClick();
};

struct CrashReporterTestButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(CrashReporterTestButton);
    void Start();
    void OnClick();
};

struct ToolsObjectButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ToolsObjectButton);
    void Start();
    void OnClick();
};

struct UnlockEverythingButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(UnlockEverythingButton);
    void Start();
    void OnClick();
};

// Not a console command: shows the paced feature component when it is ready.
struct FeatureComponentButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(FeatureComponentButton);
    void Start();
    void OnClick();
};

// The screens' counterpart of ConsoleActionButton: bound straight to clearing the captured log.
struct ConsoleBindingButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ConsoleBindingButton);
    void Start();
};
} // namespace Game
