#include "Managed/ZavelEngine.UI/Controls/SelectableValues.h"

#include "Managed/ZavelEngine.UI/EventSystem/InputModules.h"


namespace ZavelEngine::UI
{
namespace
{
// The 8-bit colour divided by 255 in single precision.
Color FromBytes(int r, int g, int b, int a) { return Color(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f); }
} // namespace

TintSettings TintSettings::GetDefault()
{
    TintSettings t;
    t.m_NormalColor = FromBytes(255, 255, 255, 255);
    t.m_HighlightedColor = FromBytes(245, 245, 245, 255);
    t.m_PressedColor = FromBytes(200, 200, 200, 255);
    t.m_DisabledColor = FromBytes(200, 200, 200, 128);
    t.m_ColorMultiplier = 1.0f;
    t.m_FadeDuration = 0.1f;
    return t;
}

bool TintSettings::EqualsTint(const TintSettings& o) const
{
    return m_NormalColor == o.m_NormalColor && m_HighlightedColor == o.m_HighlightedColor && m_PressedColor == o.m_PressedColor &&
           m_DisabledColor == o.m_DisabledColor && m_ColorMultiplier == o.m_ColorMultiplier && m_FadeDuration == o.m_FadeDuration;
}

bool StateSprites::EqualsSprites(const StateSprites& o) const
{
    return SameEngineObject(m_HighlightedSprite, o.m_HighlightedSprite) && SameEngineObject(m_PressedSprite, o.m_PressedSprite) &&
           SameEngineObject(m_DisabledSprite, o.m_DisabledSprite);
}

StateTriggers::StateTriggers()
{
    m_NormalTrigger = Vantix::Str("Normal");
    m_HighlightedTrigger = Vantix::Str("Highlighted");
    m_PressedTrigger = Vantix::Str("Pressed");
    m_DisabledTrigger = Vantix::Str("Disabled");
}

bool SetColorIfChanged(Color& field, Color value)
{
    if (field.r == value.r && field.g == value.g && field.b == value.b && field.a == value.a)
        return false;
    field = value;
    return true;
}
} // namespace ZavelEngine::UI

using namespace ZavelEngine::UI;

VANTIX_DEFINE_STRUCT(TintSettings, "ZavelEngine.UI.dll", "ZavelEngine.UI", "TintSettings") {}
VANTIX_DEFINE_STRUCT(StateSprites, "ZavelEngine.UI.dll", "ZavelEngine.UI", "StateSprites") {}
VANTIX_DEFINE(StateTriggers, System::Object, "ZavelEngine.UI.dll", "ZavelEngine.UI", "StateTriggers", Vantix::kTypePublic) {}
