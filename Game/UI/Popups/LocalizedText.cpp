/*
 * Writes the localised string for its key on each enabling, first finding a text component on its
 * own object if none is alive.
 */
#include "Game/UI/Popups/LocalizedText.h"

#include "Game/Core/Localization.h"
#include "Game/UI/Hud/HudUtil.h"

namespace Game
{
void LocalizedText::OnEnable()
{
    if (!HudUtil::Alive(text))
        text = get_gameObject()->GetComponent<ZavelEngine::UI::Text>();
    Vantix::Ref<Localization> texts = Singleton<Localization>::GetInstance();
    // Without tables or a key the text stays as it was.
    if (texts.Get() == nullptr || System::String::IsNullOrEmpty(key.Get()))
        return;
    HudUtil::SetText(text, texts->Get(key));
}
} // namespace Game

VANTIX_DEFINE(Game::LocalizedText, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "LocalizedText", Vantix::kTypePublic) {}
