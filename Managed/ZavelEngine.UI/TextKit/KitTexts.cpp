#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"

#include "Managed/ZavelEngine.UI/Graphics/VertexHelper.h"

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

void KitUiText::OnPopulateMeshImpl(Vantix::Ref<ZavelEngine::UI::VertexHelper> vh)
{
    vh->Reset();
}

void KitUiText::set_colorGradient(KitColorGradient value)
{
    if (value == m_ColorGradient)
        return;
    m_ColorGradient = value;
    ++m_Version;
}
} // namespace TextKit

VANTIX_DEFINE(TextKit::KitText, ZavelEngine::CodeBehaviour, "TextKit.dll", "TextKit", "KitText", Vantix::kTypePublic) { VANTIX_METHOD(SetText); }
VANTIX_DEFINE(TextKit::KitUiText, ZavelEngine::UI::Drawing::Graphic, "TextKit.dll", "TextKit", "KitUiText", Vantix::kTypePublic)
{
    VANTIX_METHOD(SetText);
    VANTIX_PROPERTY(font);
    VANTIX_PROPERTY(fontSharedMaterial);
    VANTIX_PROPERTY(colorGradient);
}
VANTIX_DEFINE(TextKit::KitFontAsset, ZavelEngine::ScriptableObject, "TextKit.dll", "TextKit", "KitFontAsset", Vantix::kTypePublic) {}
VANTIX_DEFINE_STRUCT(TextKit::KitColorGradient, "TextKit.dll", "TextKit", "KitColorGradient") {}

void RegisterTextKitClasses()
{
    Vantix::RegisterManagedClass<TextKit::KitText>();
    Vantix::RegisterManagedClass<TextKit::KitUiText>();
    Vantix::RegisterManagedClass<TextKit::KitFontAsset>();
    Vantix::RegisterManagedClass<TextKit::KitColorGradient>();
}
