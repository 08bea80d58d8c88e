/*
 * Shared control flow sits in the base component: Start runs Apply, Apply expands the template
 * against the Localization singleton, and the result goes to WriteTarget. The three concrete
 * components differ just in which text component type their override looks up. That lookup is
 * repeated for every write, so no reference to the text is kept between calls.
 */
#include "Game/Components/LocalizedTemplateText.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/TemplateText.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"

namespace Game
{
namespace
{
template<class T>
Ref<T> Target(ZavelEngine::Component* self)
{
    Ref<T> target = self->GetComponent<T>();
    if (!ZavelEngine::Object::OperatorBool(target))
        Vantix::Throw<System::NullReferenceException>("The template text has no text component on its object");
    return target;
}
} // namespace

LocalizedTemplateTextBase::LocalizedTemplateTextBase()
{
    // Every component builds its own one-element array, which Apply passes on to the token
    // replacement.
    separators = System::Array<char16_t>::New(1);
    (*separators)[0] = u',';
    templateText = System::String::Empty();
}

void LocalizedTemplateTextBase::Start()
{
    // Outside play mode the text on the object is left as it was.
    if (ZavelEngine::Application::get_isPlaying())
        Apply();
}

void LocalizedTemplateTextBase::Apply()
{
    // The null-or-empty test has to stay first, because View() is called on the template right
    // after it. Either early return leaves the target's present text in place and happens before
    // the localisation singleton is requested.
    if (System::String::IsNullOrEmpty(templateText.Get()) || templateText->View().find(TemplateText::kOpen) == std::u16string_view::npos)
        return;
    Ref<Localization> texts = Singleton<Localization>::GetInstance();
    if (texts.Get() == nullptr)
        Vantix::Throw<System::NullReferenceException>("No localisation");
    WriteTarget(TemplateText::Apply(texts, templateText, separators));
}

void LocalizedTemplateText::WriteTargetImpl(StringRef text)
{
    Target<ZavelEngine::UI::Text>(this)->SetText(text);
}

void LocalizedTemplateKitText::WriteTargetImpl(StringRef text)
{
    Target<TextKit::KitText>(this)->SetText(text);
}

void LocalizedTemplateKitUiText::WriteTargetImpl(StringRef text)
{
    Target<TextKit::KitUiText>(this)->SetText(text);
}
} // namespace Game

VANTIX_DEFINE(Game::LocalizedTemplateTextBase, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "LocalizedTemplateTextBase",
              Vantix::kTypePublic | Vantix::kTypeAbstract)
{
    VANTIX_METHOD(Apply);
}
VANTIX_DEFINE(Game::LocalizedTemplateText, Game::LocalizedTemplateTextBase, "Assembly-CSharp.dll", "Game", "LocalizedTemplateText", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::LocalizedTemplateKitText, Game::LocalizedTemplateTextBase, "Assembly-CSharp.dll", "Game", "LocalizedTemplateKitText",
              Vantix::kTypePublic)
{
}
VANTIX_DEFINE(Game::LocalizedTemplateKitUiText, Game::LocalizedTemplateTextBase, "Assembly-CSharp.dll", "Game", "LocalizedTemplateKitUiText",
              Vantix::kTypePublic)
{
}
