// Small shared steps of the kit's components: the game's singletons, localised templates with one
// token, and state writes that only touch what changes. Included by the kit's sources only.
#pragma once

#include "Game/Audio/SoundEffects.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/Localization.h"
#include "Game/Flow/FlowController.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Platform/Vantix/VantixDelegate.h"
#include "Platform/Vantix/VantixArray.h"

namespace Game::Kit
{
inline Ref<FlowController> Flow() { return Singleton<FlowController>::GetInstance(); }
inline Ref<MasterData> Data() { return Singleton<MasterDataManager>::GetInstance()->GetData(); }
inline Ref<Localization> Texts() { return Singleton<Localization>::GetInstance(); }
inline void Play(const char* sound) { SoundEffectPlayer::Play(Vantix::Str(sound)); }

// The localised template of `key` with `token` replaced by `value`.
inline StringRef Replace(const char* key, const char* token, StringRef value)
{
    Vantix::ArrayRef<StringRef> pairs = System::Array<StringRef>::New(2);
    (*pairs)[0] = Vantix::Str(token);
    (*pairs)[1] = value;
    return Texts()->GetWithReplacements(Vantix::Str(key), pairs);
}

// Active state written only when it differs; a missing object is skipped.
inline void ShowIf(Ref<ZavelEngine::GameObject> go, bool on)
{
    if (ZavelEngine::Object::OperatorBool(go) && go->get_activeSelf() != on)
        go->SetActive(on);
}

// A button's click runs `action` on the component (the prefab's buttons are wired here, not in
// the content). A missing button is skipped.
template<class T, class F>
void OnClick(Ref<ZavelEngine::UI::Button> button, T* self, F action)
{
    if (!ZavelEngine::Object::OperatorBool(button))
        return;
    Ref<T> owner(self);
    button->GetClickEvent()->AddListener(System::Delegate<void()>::From([owner, action]() { (owner.Get()->*action)(); }));
}

inline void Write(Ref<TextKit::KitUiText> text, StringRef value)
{
    if (ZavelEngine::Object::OperatorBool(text))
        text->SetText(value);
}
} // namespace Game::Kit
