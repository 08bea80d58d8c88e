#include "Managed/ZavelEngine/UI/UIControls.h"

#include "Managed/ZavelEngine/ZavelEngineRegistration.h"
#include "Platform/Vantix/VantixException.h"

namespace ZavelEngine::UI
{
namespace
{
StringRef OrEmpty(StringRef s)
{
    return s.Get() != nullptr ? s : System::String::Empty();
}

Ref<UiEventSystem>& CurrentEventSystem()
{
    static Ref<UiEventSystem> current; // a static: the collector scans it
    return current;
}
} // namespace

StringRef Text::get_text() const
{
    return OrEmpty(m_Text);
}

void Text::set_text(StringRef value)
{
    m_Text = OrEmpty(value);
}

bool Selectable::IsInteractable()
{
    return m_Interactable && get_isActiveAndEnabled();
}

Button::Button() : m_OnClick(Vantix::New<ButtonClickedEvent>()) {}

void Button::Press()
{
    if (!IsInteractable())
        return;
    m_OnClick->Invoke();
}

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

Toggle::Toggle() : m_OnValueChanged(Vantix::New<Events::SerializedEventT<bool>>()) {}

void Toggle::set_isOn(bool value)
{
    if (m_IsOn == value)
        return;
    m_IsOn = value;
    m_OnValueChanged->Invoke(value);
}

Ref<UiEventSystem> UiEventSystem::get_current()
{
    Ref<UiEventSystem>& current = CurrentEventSystem();
    if (!Object::OperatorBool(current))
        current = nullptr;
    return current;
}

void UiEventSystem::OnEnable()
{
    CurrentEventSystem() = Ref<UiEventSystem>(this);
}

void UiEventSystem::OnDisable()
{
    if (CurrentEventSystem().Get() == this)
        CurrentEventSystem() = nullptr;
}
} // namespace ZavelEngine::UI

namespace TextKit
{
namespace
{
template<class T>
bool Assign(T& self, Vantix::StringRef value)
{
    Vantix::StringRef text = value.Get() != nullptr ? value : System::String::Empty();
    if (self.m_Text.Get() != nullptr && System::String::Equals(text.Get(), self.m_Text.Get()))
        return false;
    self.m_Text = text;
    ++self.m_Version;
    return true;
}
} // namespace

Vantix::StringRef KitText::get_text() const
{
    return m_Text.Get() != nullptr ? m_Text : System::String::Empty();
}

void KitText::SetText(Vantix::StringRef value)
{
    Assign(*this, value);
}

Vantix::StringRef KitUiText::get_text() const
{
    return m_Text.Get() != nullptr ? m_Text : System::String::Empty();
}

void KitUiText::SetText(Vantix::StringRef value)
{
    Assign(*this, value);
}

void KitUiText::set_font(Vantix::Ref<KitFontAsset> value)
{
    if (value.Get() == m_Font.Get())
        return;
    m_Font = value;
    ++m_Version;
}

Vantix::Ref<ZavelEngine::Material> KitUiText::get_fontSharedMaterial() const
{
    if (m_SharedMaterial.Get() != nullptr || m_Font.Get() == nullptr)
        return m_SharedMaterial;
    return m_Font->material;
}

void KitUiText::set_fontSharedMaterial(Vantix::Ref<ZavelEngine::Material> value)
{
    if (value.Get() == m_SharedMaterial.Get())
        return;
    m_SharedMaterial = value;
    ++m_Version;
}

void KitUiText::set_colorGradient(KitColorGradient value)
{
    if (value == m_ColorGradient)
        return;
    m_ColorGradient = value;
    ++m_Version;
}
} // namespace TextKit

using namespace ZavelEngine::UI;

VANTIX_DEFINE(Graphic, ZavelEngine::CodeBehaviour, "ZavelEngine.UI.dll", "ZavelEngine.UI", "Graphic", Vantix::kTypePublic | Vantix::kTypeAbstract)
{
    VANTIX_PROPERTY(color);
}
VANTIX_DEFINE(Image, Graphic, "ZavelEngine.UI.dll", "ZavelEngine.UI", "Image", Vantix::kTypePublic) { VANTIX_PROPERTY(sprite); }
VANTIX_DEFINE(Text, Graphic, "ZavelEngine.UI.dll", "ZavelEngine.UI", "Text", Vantix::kTypePublic) { VANTIX_PROPERTY(text); }
VANTIX_DEFINE(RawImage, Graphic, "ZavelEngine.UI.dll", "ZavelEngine.UI", "RawImage", Vantix::kTypePublic) {}
VANTIX_DEFINE(Selectable, ZavelEngine::CodeBehaviour, "ZavelEngine.UI.dll", "ZavelEngine.UI", "Selectable", Vantix::kTypePublic)
{
    VANTIX_PROPERTY(interactable);
}
VANTIX_DEFINE(ButtonClickedEvent, ZavelEngine::Events::SerializedEvent, "ZavelEngine.UI.dll", "ZavelEngine.UI", "ButtonClickedEvent",
              Vantix::kTypePublic)
{
}
VANTIX_DEFINE(Button, Selectable, "ZavelEngine.UI.dll", "ZavelEngine.UI", "Button", Vantix::kTypePublic)
{
    VANTIX_PROPERTY(onClick);
    VANTIX_METHOD(Press);
}
VANTIX_DEFINE(InputField, Selectable, "ZavelEngine.UI.dll", "ZavelEngine.UI", "InputField", Vantix::kTypePublic)
{
    VANTIX_PROPERTY(text);
    VANTIX_PROPERTY(characterLimit);
}
VANTIX_DEFINE(Toggle, Selectable, "ZavelEngine.UI.dll", "ZavelEngine.UI", "Toggle", Vantix::kTypePublic) { VANTIX_PROPERTY(isOn); }
VANTIX_DEFINE(ScrollRect, ZavelEngine::CodeBehaviour, "ZavelEngine.UI.dll", "ZavelEngine.UI", "ScrollRect", Vantix::kTypePublic)
{
    VANTIX_PROPERTY(decelerationRate);
}
VANTIX_DEFINE(UiEventSystem, ZavelEngine::CodeBehaviour, "ZavelEngine.UI.dll", "ZavelEngine.EventSystems", "UiEventSystem", Vantix::kTypePublic)
{
    VANTIX_PROPERTY(pixelDragThreshold);
}
VANTIX_DEFINE(TextKit::KitText, ZavelEngine::CodeBehaviour, "TextKit.dll", "TextKit", "KitText", Vantix::kTypePublic) { VANTIX_METHOD(SetText); }
VANTIX_DEFINE(TextKit::KitUiText, Graphic, "TextKit.dll", "TextKit", "KitUiText", Vantix::kTypePublic)
{
    VANTIX_METHOD(SetText);
    VANTIX_PROPERTY(font);
    VANTIX_PROPERTY(fontSharedMaterial);
    VANTIX_PROPERTY(colorGradient);
}
VANTIX_DEFINE(TextKit::KitFontAsset, ZavelEngine::ScriptableObject, "TextKit.dll", "TextKit", "KitFontAsset", Vantix::kTypePublic) {}
VANTIX_DEFINE_STRUCT(TextKit::KitColorGradient, "TextKit.dll", "TextKit", "KitColorGradient") {}

void RegisterZavelEngineUIClasses()
{
    RegisterZavelEngineSpriteClasses();
    Vantix::RegisterManagedClass<Graphic>();
    Vantix::RegisterManagedClass<Image>();
    Vantix::RegisterManagedClass<Text>();
    Vantix::RegisterManagedClass<RawImage>();
    Vantix::RegisterManagedClass<Selectable>();
    Vantix::RegisterManagedClass<ButtonClickedEvent>();
    Vantix::RegisterManagedClass<Button>();
    Vantix::RegisterManagedClass<InputField>();
    Vantix::RegisterManagedClass<Toggle>();
    Vantix::RegisterManagedClass<ScrollRect>();
    Vantix::RegisterManagedClass<UiEventSystem>();
    Vantix::RegisterManagedClass<TextKit::KitText>();
    Vantix::RegisterManagedClass<TextKit::KitUiText>();
    Vantix::RegisterManagedClass<TextKit::KitFontAsset>();
    Vantix::RegisterManagedClass<TextKit::KitColorGradient>();
}
