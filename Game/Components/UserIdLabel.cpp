/*
 * Fills the label once, in Start, by putting the stored user id into a localised text.
 */
#include "Game/Components/UserIdLabel.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/Localization.h"
#include "Game/Persistence/SecureStorage.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"

namespace Game
{
void UserIdLabel::Start()
{
    // Leaves the text alone when Start runs outside play mode.
    if (!ZavelEngine::Application::get_isPlaying())
        return;
    Ref<TextKit::KitText> text = GetComponent<TextKit::KitText>();
    Ref<Localization> texts = Singleton<Localization>::GetInstance();
    // Checked before the id is read, so a wrongly set up label fails with a clear message.
    if (!ZavelEngine::Object::OperatorBool(text) || texts.Get() == nullptr)
        Vantix::Throw<System::NullReferenceException>("The user id label needs a kit text and the localisation");
    Vantix::StringRef id;
    SecureStorage::TryGetUniqueUserId(id); // "" when the keychain has none
    // Token first, then its replacement; a null id is replaced by an empty string, so the pair
    // holds no null.
    Vantix::ArrayRef<Vantix::StringRef> pair = System::Array<Vantix::StringRef>::New(2);
    (*pair)[0] = Vantix::Str(kIdToken);
    (*pair)[1] = id.Get() != nullptr ? id : System::String::Empty();
    text->SetText(texts->GetWithReplacements(Vantix::Str(kLabelKey), pair));
}
} // namespace Game

VANTIX_DEFINE(Game::UserIdLabel, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "UserIdLabel", Vantix::kTypePublic) {}
