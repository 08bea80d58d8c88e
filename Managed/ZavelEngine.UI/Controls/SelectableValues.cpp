#include "Managed/ZavelEngine.UI/Controls/SelectableValues.h"

#include "Managed/ZavelEngine.UI/EventSystem/InputModules.h"
#include "Platform/Vantix/VantixGeneric.h"
#include "Platform/Vantix/VantixRuntime.h"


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
    t.normalColor = FromBytes(255, 255, 255, 255);
    t.highlightedColor = FromBytes(245, 245, 245, 255);
    t.pressedColor = FromBytes(200, 200, 200, 255);
    t.disabledColor = FromBytes(200, 200, 200, 128);
    t.colorFactor = 1.0f;
    t.fadeDuration = 0.1f;
    return t;
}

bool TintSettings::EqualsTint(const TintSettings& o) const
{
    return normalColor == o.normalColor && highlightedColor == o.highlightedColor && pressedColor == o.pressedColor &&
           disabledColor == o.disabledColor && colorFactor == o.colorFactor && fadeDuration == o.fadeDuration;
}

bool TintSettings::EqualsObject(const System::Object* other) const
{
    if (other == nullptr || other->klass != Vantix::ClassOf<TintSettings>())
        return false;
    return EqualsTint(*static_cast<const TintSettings*>(Vantix::UnboxRaw(const_cast<System::Object*>(other))));
}

int32_t TintSettings::HashCode() const { return Vantix::ObjectHash(Vantix::Box(*this)); }

bool StateSprites::EqualsSprites(const StateSprites& o) const
{
    return SameEngineObject(highlightedSprite, o.highlightedSprite) && SameEngineObject(pressedSprite, o.pressedSprite) &&
           SameEngineObject(disabledSprite, o.disabledSprite);
}

StateTriggers::StateTriggers()
{
    normalTrigger = Vantix::Str("Normal");
    highlightedTrigger = Vantix::Str("Highlighted");
    pressedTrigger = Vantix::Str("Pressed");
    disabledTrigger = Vantix::Str("Disabled");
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

// Stored with their selectable: serializable, or a scene could not keep them.
VANTIX_DEFINE_STRUCT(TintSettings, "ZavelEngine.UI.dll", "ZavelEngine.UI", "TintSettings") { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE_STRUCT(StateSprites, "ZavelEngine.UI.dll", "ZavelEngine.UI", "StateSprites") { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(StateTriggers, System::Object, "ZavelEngine.UI.dll", "ZavelEngine.UI", "StateTriggers", Vantix::kTypePublic)
{
    b.Attr<Vantix::SerializableAttribute>();
}
