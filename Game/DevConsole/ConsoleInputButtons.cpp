/*
 * Turns clicks on the debug panel into calls on the developer console, with arguments read from
 * input fields and toggles at the moment of the click. Where a class has a Start, that method
 * attaches its handler to the UI button on the same object; a click then reads the fields through
 * the ConsoleButtonArgs helpers, fetches the console and calls one command. No check of the
 * console's isEnabled is made here. FeatureComponentButton goes to the system registry instead,
 * and ConsoleBindingButton attaches a console method straight to the button. The definitions at
 * the end register the classes and their handlers with the runtime.
 */
#include "Game/DevConsole/ConsoleInputButtons.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/DevConsole/ConsoleButtonArgs.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Economy/GameServices.h"
#include "Game/Root/SystemRegistry.h"

namespace Game
{
namespace Args = ConsoleButtonArgs;

namespace
{
// Handlers fetch the console anew at each click and keep no reference to it; only
// ConsoleBindingButton holds on to the one it found in Start.
Ref<DevConsole> C() { return ConsoleButtonArgs::Console(); }

// Called from Start, so a field that was never assigned shows up as an exception there and not at
// the first click.
void LiftCharacterLimit(InputFieldRef field)
{
    if (!ZavelEngine::Object::OperatorBool(field))
        Vantix::Throw<System::NullReferenceException>("The console button has no input field");
    // An input field takes a limit of 0 as no limit, so a long number is not cut short while it is
    // typed.
    field->set_characterLimit(0);
}
} // namespace

void AddCardsToAllCabbiesButton::Start() { Args::Bind<&AddCardsToAllCabbiesButton::OnClick>(this); }
void AddCardsToAllCabbiesButton::OnClick()
{
    // The adding buttons read big amounts with TryBig, the setting ones further down with
    // ParseBig; look at both helpers before changing how amounts are read.
    Vantix::BigInteger count = Args::TryBig(amountField);
    C()->AddCardsToAllCabbies(count);
}

void AddAllItemsButton::Start() { Args::Bind<&AddAllItemsButton::OnClick>(this); }
void AddAllItemsButton::OnClick()
{
    // If reading a field throws, the command does not run. The same goes for the other handlers
    // that take input.
    const int32_t count = Args::ParseInt(countField);
    C()->AddAllItems(count);
}

void AddCabbieCardsButton::Start() { Args::Bind<&AddCabbieCardsButton::OnClick>(this); }
void AddCabbieCardsButton::OnClick()
{
    // The id is not checked here, so an unknown one reaches the command.
    StringRef id = Args::Text(idField);
    Vantix::BigInteger count = Args::TryBig(amountField);
    C()->AddCabbieCards(id, count);
}

void AddItemsButton::Start() { Args::Bind<&AddItemsButton::OnClick>(this); }
void AddItemsButton::OnClick()
{
    StringRef id = Args::Text(idField);
    // Item counts are 32-bit, while card counts are BigInteger, as the two commands' parameters
    // require.
    const int32_t count = Args::ParseInt(countField);
    C()->AddItems(id, count);
}

// These four take no input: the step sizes are constants of the console. The class has no Start,
// so the clicks arrive through the scene data's bindings.
void TouchTuningButtons::OnRaiseDragFactor() { C()->RaiseDragFactor(); }
void TouchTuningButtons::OnLowerDragFactor() { C()->LowerDragFactor(); }
void TouchTuningButtons::OnLowerScrollDeceleration() { C()->LowerScrollDeceleration(); }
void TouchTuningButtons::OnRaiseScrollDeceleration() { C()->RaiseScrollDeceleration(); }

void SceneCensusButton::OnClick() { C()->LogSceneCensus(); }

void BannerStubButton::Start() { Args::Bind<&BannerStubButton::OnClick>(this); }
void BannerStubButton::OnClick() { C()->CallBannerStub(); }

// The four clicks are independent, and none of them starts another.
void MemoryToolsButtons::OnPreloadImages() { C()->PreloadImages(); }
void MemoryToolsButtons::OnApplyImages() { C()->ApplyImages(); }
void MemoryToolsButtons::OnCollectGarbage() { C()->CollectGarbage(); }
void MemoryToolsButtons::OnUnloadUnusedAssets() { C()->UnloadUnusedAssets(); }

void TrunkContentsButton::OnClick()
{
    // The type is set on the component, so one button serves one trunk type. With 3 in the field
    // and the toggle on, the command is asked for three trunks of that type and the bonus one.
    const int32_t count = Args::ParseInt(countField);
    C()->GenerateTrunkContents(typeId, count, Args::IsOn(bonusToggle));
}

void LocalPlayerButton::OnClick() { C()->LogLocalPlayer(); }

void SelectFeatureVariantButton::Start() { Args::Bind<&SelectFeatureVariantButton::OnClick>(this); }
// The variant is a field of the component and not typed in, so several buttons can share this
// class, each with its own name.
void SelectFeatureVariantButton::OnClick() { C()->SelectFeatureVariant(variantName); }

void SetBoostMinutesButton::OnClick()
{
    // The number is the time left from now, not an addition: entering 30 and clicking twice leaves
    // 30 minutes, not 60.
    const int32_t minutes = Args::ParseInt(minutesField);
    C()->SetBoostMinutes(minutes);
}

void SetPremiumCurrencyButton::OnClick()
{
    Vantix::BigInteger amount = Args::ParseBig(amountField);
    C()->SetPremiumCurrency(amount);
}

void SetLanguageButton::Start() { Args::Bind<&SetLanguageButton::OnClick>(this); }
void SetLanguageButton::OnClick()
{
    // With the console on, SetLanguage ends by restarting the game, so add no work after the call.
    StringRef code = Args::Text(languageField);
    C()->SetLanguage(code);
}

void SetRewardCycleEntryButton::OnClick()
{
    StringRef entry = Args::Text(entryField);
    C()->SetRewardCycleEntry(entry);
}

void SetCashButton::Start()
{
    // Binding comes first, so the click handler is already attached if the next line throws for a
    // missing field.
    Args::Bind<&SetCashButton::OnClick>(this);
    LiftCharacterLimit(amountField);
}
void SetCashButton::OnClick()
{
    Vantix::BigInteger amount = Args::ParseBig(amountField);
    C()->SetCash(amount);
}

void SetPrestigeButton::Start()
{
    Args::Bind<&SetPrestigeButton::OnClick>(this);
    LiftCharacterLimit(bonusField);
}
void SetPrestigeButton::OnClick()
{
    // The field holds a bonus, not a level. If the levels' bonuses were 10, 50 and 200, entering
    // 60 would pick the third level, and so would 500, because the last level serves everything
    // above it.
    Vantix::BigInteger bonus = Args::ParseBig(bonusField);
    C()->SetPrestigeForBonus(bonus);
    Ref<GameServices> root = GameServices::Get();
    if (root.Get() == nullptr)
        Vantix::Throw<System::NullReferenceException>("No services root");
    // Has to follow the command, so that the state marked for saving already contains the new
    // level.
    root->MarkDirty();
}

void CrashReporterTestButton::Start() { Args::Bind<&CrashReporterTestButton::OnClick>(this); }
void CrashReporterTestButton::OnClick() { C()->CrashReporterTest(); }

void ToolsObjectButton::Start() { Args::Bind<&ToolsObjectButton::OnClick>(this); }
void ToolsObjectButton::OnClick() { C()->ToggleToolsObject(); }

void UnlockEverythingButton::Start() { Args::Bind<&UnlockEverythingButton::OnClick>(this); }
void UnlockEverythingButton::OnClick() { C()->UnlockEverything(); }

void FeatureComponentButton::Start() { Args::Bind<&FeatureComponentButton::OnClick>(this); }
void FeatureComponentButton::OnClick()
{
    // A missing registry is an expected case here: the click logs a line and ends, where
    // SetPrestigeButton throws for a missing services root.
    Ref<SystemRegistry> registry = ComponentSingleton<SystemRegistry>::GetInstanceOrNull();
    if (!ZavelEngine::Object::OperatorBool(registry))
    {
        GameLog::Info(Vantix::Str("No system registry: no feature component to show"));
        return;
    }
    // The console is not involved, so this works whatever its isEnabled says.
    registry->ShowFeatureComponent();
}

void ConsoleBindingButton::Start()
{
    // C() runs once, here, so the listener stays tied to the console that existed at Start. The
    // delegate points at ClearLog itself, which is why this class has no OnClick.
    Args::ButtonOn(this)->GetClickEvent()->AddListener(System::Delegate<void()>::Bind<&DevConsole::ClearLog>(C()));
}
} // namespace Game

// The name strings are plain text that the compiler cannot compare with the class, so renaming a
// class means changing both.
VANTIX_DEFINE(Game::AddCardsToAllCabbiesButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "AddCardsToAllCabbiesButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::AddAllItemsButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "AddAllItemsButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::AddCabbieCardsButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "AddCabbieCardsButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::AddItemsButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "AddItemsButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::TouchTuningButtons, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TouchTuningButtons", Vantix::kTypePublic)
{
    // A handler added to this class needs its own line here, next to its declaration in the
    // header.
    VANTIX_METHOD(OnRaiseDragFactor);
    VANTIX_METHOD(OnLowerDragFactor);
    VANTIX_METHOD(OnLowerScrollDeceleration);
    VANTIX_METHOD(OnRaiseScrollDeceleration);
}
VANTIX_DEFINE(Game::SceneCensusButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SceneCensusButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::BannerStubButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "BannerStubButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::MemoryToolsButtons, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "MemoryToolsButtons", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnPreloadImages);
    VANTIX_METHOD(OnApplyImages);
    VANTIX_METHOD(OnCollectGarbage);
    VANTIX_METHOD(OnUnloadUnusedAssets);
}
VANTIX_DEFINE(Game::TrunkContentsButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TrunkContentsButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::LocalPlayerButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "LocalPlayerButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::SelectFeatureVariantButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SelectFeatureVariantButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::SetBoostMinutesButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SetBoostMinutesButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::SetPremiumCurrencyButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SetPremiumCurrencyButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::SetLanguageButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SetLanguageButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::SetRewardCycleEntryButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SetRewardCycleEntryButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::SetCashButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SetCashButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::SetPrestigeButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SetPrestigeButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::CrashReporterTestButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CrashReporterTestButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::ToolsObjectButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ToolsObjectButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::UnlockEverythingButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "UnlockEverythingButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::FeatureComponentButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "FeatureComponentButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
// The body is empty because the class has no click handler of its own to register.
VANTIX_DEFINE(Game::ConsoleBindingButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ConsoleBindingButton", Vantix::kTypePublic) {}
