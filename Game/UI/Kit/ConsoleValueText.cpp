/*
 * Fills a text component from a developer console property found by name through reflection. Start
 * saves the initial text as the template, and each Refresh builds the shown text from it again, so
 * Start must run before any refresh request.
 */
#include "Game/UI/Kit/ConsoleValueText.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/Localization.h"
#include "Game/DevConsole/DevConsole.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixReflection.h"

namespace Game
{
void ConsoleValueText::Start()
{
    textTemplate = GetComponent<ZavelEngine::UI::Text>()->GetText();
    Refresh();
}

void ConsoleValueText::Refresh()
{
    // Replaces in the saved template because the shown text loses its token after the first pass:
    // "Speed: {value}" with 3 becomes "Speed: 3", and a later 4 still finds its place.
    StringRef text = textTemplate->Replace(token.Get(), GetValueText(propertyName).Get());
    GetComponent<ZavelEngine::UI::Text>()->SetText(text);
}

StringRef ConsoleValueText::GetValueText(StringRef name)
{
    Ref<DevConsole> console = Singleton<DevConsole>::GetInstance();
    const Vantix::RtProperty* property = Vantix::FindProperty(Vantix::ClassOf<DevConsole>(), name->ToUTF8().c_str());
    if (property == nullptr)
        Vantix::Throw<System::NullReferenceException>("The developer console has no such property");
    // The value is fetched as an object, so one path serves properties of different types.
    Ref<System::Object> value = Vantix::GetPropertyValue<Ref<System::Object>>(property, console.As<System::Object>());
    if (value.Get() == nullptr)
        Vantix::Throw<System::NullReferenceException>("The developer console's property is null");
    return Format(Vantix::Str(Vantix::ObjectToString(reinterpret_cast<RtObject*>(value.Get())).c_str()));
}

StringRef ConsoleValueText::Format(StringRef text) { return formatNumber ? Localization::FormatNumberText(text, numberFormat) : text; }
} // namespace Game

// The message receiver is the method listed here; Refresh is reached through it.
VANTIX_DEFINE(Game::ConsoleValueText, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ConsoleValueText", Vantix::kTypePublic)
{
    VANTIX_METHOD(RefreshRequest);
}
