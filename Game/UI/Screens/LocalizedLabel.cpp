/*
 * Looks the key up once, in Start, and puts the result in the text component beside it, so a key
 * assigned afterwards has no effect.
 */
#include "Game/UI/Screens/LocalizedLabel.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/Localization.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Platform/Vantix/VantixException.h"

namespace Game
{
void LocalizedLabel::Start()
{
    Vantix::Ref<ZavelEngine::UI::Text> text = GetComponent<ZavelEngine::UI::Text>();
    if (!ZavelEngine::Object::OperatorBool(text))
        Vantix::Throw<System::NullReferenceException>("LocalizedLabel: no text on its object");
    Vantix::StringRef shown = Singleton<Localization>::GetInstance()->Get(key);
    // A caption that already matches is left alone, which spares a needless text change.
    if (!System::String::Equals(text->GetText().Get(), shown.Get()))
        text->SetText(shown);
}
} // namespace Game

VANTIX_DEFINE(Game::LocalizedLabel, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "LocalizedLabel", Vantix::kTypePublic) {}
