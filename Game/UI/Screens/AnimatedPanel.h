// A panel that slides or fades in and out through an animator with two states. Opened with the
// flow trigger to fire when it is done; reports its opening and its finished hiding through two
// fixed triggers; closes on a message naming its close id; may stay open through the game's first
// hide after start-up.
#pragma once

#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Platform/Vantix/VantixEnum.h"

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;

enum class PanelState : int32_t
{
    Hidden = 0,
    Shown = 1,
};

struct AnimatedPanel : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(AnimatedPanel);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, animator);
    VANTIX_FIELD(bool, keepOpenAtStartup) = false;
    VANTIX_FIELD(StringRef, closeId);
    VANTIX_FIELD(StringRef, pendingTrigger, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(int32_t, state, Vantix::kFieldNotSerialized) = 0; // 0 idle, 1 shown and waiting, 2 hiding
    VANTIX_FIELD(bool, dirty, Vantix::kFieldNotSerialized) = false;

    static constexpr const char* kHiddenTrigger = "panelHidden";
    static constexpr const char* kOpenedTrigger = "panelOpened";
    static constexpr const char* kStartupVariable = "keepPanelOpenAtStartup";

    void Start();
    void OnEnable();
    void OnDisable()
    {
        state = 0;
        dirty = true;
    }
    void Open(StringRef trigger);
    void OpenWith(StringRef trigger) { Open(trigger); }
    void Hide();
    void OnCloseMessage(Ref<System::Object> id);
    void OnHideFinished();
    void Done();
};
} // namespace Game

VANTIX_ENUM(Game::PanelState, "Assembly-CSharp.dll", "Game", "PanelState", Hidden, Shown);
