/*
 * Turns the widgets around a console button into typed arguments for the console's commands.
 * ButtonOn finds the button to bind to and Console finds the command target. The text readers go
 * through Text, so a missing field throws with its own message before any parsing starts.
 */
#include "Game/DevConsole/ConsoleButtonArgs.h"

#include "Game/Common/Singleton.h"
#include "Game/DevConsole/DevConsole.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game::ConsoleButtonArgs
{
namespace
{
template<class T>
Ref<T> Require(Ref<T> widget, const char* what)
{
    if (!ZavelEngine::Object::OperatorBool(widget))
        Vantix::Throw<System::NullReferenceException>(what);
    return widget;
}
} // namespace

Ref<ZavelEngine::UI::Button> ButtonOn(ZavelEngine::Component* self)
{
    return Require(self->GetComponent<ZavelEngine::UI::Button>(), "The console button has no UI button on its object");
}

Ref<DevConsole> Console()
{
    Ref<DevConsole> console = Singleton<DevConsole>::GetInstance();
    if (console.Get() == nullptr)
        Vantix::Throw<System::NullReferenceException>("No developer console");
    return console;
}

StringRef Text(Ref<ZavelEngine::UI::InputField> field)
{
    return Require(field, "The console button has no input field")->get_text();
}

int32_t ParseInt(Ref<ZavelEngine::UI::InputField> field)
{
    return Vantix::ParseInt32(Text(field).Get());
}

Vantix::BigInteger ParseBig(Ref<ZavelEngine::UI::InputField> field)
{
    return Vantix::BigInteger::Parse(Text(field)->ToUTF8());
}

Vantix::BigInteger TryBig(Ref<ZavelEngine::UI::InputField> field)
{
    Vantix::BigInteger value;
    // Only refused text gets the default: "12" gives 12 and "abc" gives 99999. A missing field
    // still throws, because Text runs before TryParse.
    if (!Vantix::BigInteger::TryParse(Text(field)->ToUTF8(), value))
        value = Vantix::BigInteger(kDefaultCardCount);
    return value;
}

bool IsOn(Ref<ZavelEngine::UI::Toggle> toggle)
{
    return Require(toggle, "The console button has no toggle")->GetSwitchedOn();
}
} // namespace Game::ConsoleButtonArgs
