// What the debug panel's buttons share: binding a handler to the UI button on the same object,
// and reading their arguments from input fields and toggles. A missing button, field or toggle
// raises NullReferenceException; text the parsers refuse raises FormatException, so the command
// is not called.
#pragma once

#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Controls/Toggle.h"
#include "Managed/ZavelEngine/UI/UIControls.h"
#include "Platform/Vantix/VantixBigInteger.h"
#include "Platform/Vantix/VantixDelegate.h"

namespace Game
{
struct DevConsole;
}

namespace Game::ConsoleButtonArgs
{
using Vantix::Ref;
using Vantix::StringRef;

// The amount the card buttons pass when their field holds no number.
constexpr int64_t kDefaultCardCount = 99999;

Ref<ZavelEngine::UI::Button> ButtonOn(ZavelEngine::Component* self);
// The console singleton; NullReferenceException without one (the click then does nothing else).
Ref<DevConsole> Console();

// Adds the component's handler M to the click event of the UI button on its object.
template<auto M, class T>
void Bind(T* self)
{
    Ref<ZavelEngine::UI::Button> button = ButtonOn(self);
    button->GetClickEvent()->AddListener(System::Delegate<void()>::template Bind<M>(Ref<T>(self)));
}

StringRef Text(Ref<ZavelEngine::UI::InputField> field);
// 32-bit integer style: white space around and one sign allowed.
int32_t ParseInt(Ref<ZavelEngine::UI::InputField> field);
Vantix::BigInteger ParseBig(Ref<ZavelEngine::UI::InputField> field);
// kDefaultCardCount when the text is not an integer.
Vantix::BigInteger TryBig(Ref<ZavelEngine::UI::InputField> field);
bool IsOn(Ref<ZavelEngine::UI::Toggle> toggle);
} // namespace Game::ConsoleButtonArgs
