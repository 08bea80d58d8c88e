#include "Managed/ZavelEngine/UI/UIControls.h"

#include "Managed/ZavelEngine/Rendering/Sprites.h"
#include "Managed/ZavelEngine/ZavelEngineRegistration.h"

namespace ZavelEngine::UI
{
namespace
{
StringRef OrEmpty(StringRef s)
{
    return s.Get() != nullptr ? s : System::String::Empty();
}
} // namespace

InputField::InputField() : m_OnValueChanged(Vantix::New<Events::SerializedEventT<StringRef>>()) {}

StringRef InputField::get_text() const
{
    return OrEmpty(m_Text);
}

void InputField::set_text(StringRef value)
{
    StringRef text = OrEmpty(value);
    if (m_CharacterLimit > 0 && text->length > m_CharacterLimit)
        text = text->Substring(0, m_CharacterLimit);
    if (System::String::Equals(text.Get(), get_text().Get()) && m_Text.Get() != nullptr)
        return;
    m_Text = text;
    m_OnValueChanged->Invoke(text);
}

void InputField::set_characterLimit(int32_t value)
{
    m_CharacterLimit = value > 0 ? value : 0;
    set_text(m_Text);
}
} // namespace ZavelEngine::UI

VANTIX_DEFINE(ZavelEngine::UI::InputField, ZavelEngine::CodeBehaviour, "ZavelEngine.UI.dll", "ZavelEngine.UI", "InputField", Vantix::kTypePublic)
{
    VANTIX_PROPERTY(text);
    VANTIX_PROPERTY(characterLimit);
}
VANTIX_DEFINE(ZavelEngine::UI::ScrollRect, ZavelEngine::CodeBehaviour, "ZavelEngine.UI.dll", "ZavelEngine.UI", "ScrollRect", Vantix::kTypePublic)
{
    VANTIX_PROPERTY(decelerationRate);
}

void RegisterZavelEngineUIClasses()
{
    RegisterZavelEngineSpriteClasses();
    Vantix::RegisterManagedClass<ZavelEngine::UI::InputField>();
    Vantix::RegisterManagedClass<ZavelEngine::UI::ScrollRect>();
}
