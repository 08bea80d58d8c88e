// Small helpers the HUD and popups share: displays compare before they write.
#pragma once

#include "Game/Common/Singleton.h"
#include "Game/Flow/FlowController.h"
#include "Managed/ZavelEngine/UI/UIControls.h"
#include "Platform/Vantix/VantixString.h"

namespace Game::HudUtil
{
inline bool Alive(const Vantix::Ref<ZavelEngine::Object>& o) { return ZavelEngine::Object::OperatorBool(o); }

inline Vantix::Ref<FlowController> Flow() { return Singleton<FlowController>::GetInstance(); }

// Writes the text only when it differs from what is shown.
inline void SetText(const Vantix::Ref<ZavelEngine::UI::Text>& text, Vantix::StringRef value)
{
    if (!Alive(text))
        return;
    if (!System::String::Equals(text->get_text().Get(), value.Get()))
        text->set_text(value);
}

inline void SetActive(const Vantix::Ref<ZavelEngine::GameObject>& go, bool on)
{
    if (Alive(go) && go->get_activeSelf() != on)
        go->SetActive(on);
}

inline void SetActive(const Vantix::Ref<ZavelEngine::Component>& c, bool on)
{
    if (Alive(c))
        SetActive(c->get_gameObject(), on);
}

// A one-pair replacement array for Localization::GetWithReplacements.
inline Vantix::ArrayRef<Vantix::StringRef> Pair(const char* token, Vantix::StringRef value)
{
    Vantix::ArrayRef<Vantix::StringRef> a = System::Array<Vantix::StringRef>::New(2);
    (*a)[0] = Vantix::Str(token);
    (*a)[1] = value;
    return a;
}
} // namespace Game::HudUtil
