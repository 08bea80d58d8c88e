// Components that turn the shared pointer's press and release edges into engine events set up
// in the scene. At most one of the two fires a frame, the press first.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Diagnostics/Events.h"

namespace Game
{
using Vantix::Ref;

struct PressReleaseTrigger : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(PressReleaseTrigger);
    VANTIX_VIRTUAL(void, OnPressed, ()) {}
    VANTIX_VIRTUAL(void, OnReleased, ()) {}

    // Needs the pointer state: without one it raises NullReferenceException.
    void Update();
};

struct ReleaseEventTrigger : PressReleaseTrigger
{
    VANTIX_OBJECT(ReleaseEventTrigger);
    VANTIX_FIELD(Ref<ZavelEngine::Events::SerializedEvent>, onRelease);
    ReleaseEventTrigger();
    VANTIX_OVERRIDE(void, OnReleased, ()) { onRelease->Invoke(); }
};

struct PressEventTrigger : PressReleaseTrigger
{
    VANTIX_OBJECT(PressEventTrigger);
    VANTIX_FIELD(Ref<ZavelEngine::Events::SerializedEvent>, onPress);
    PressEventTrigger();
    VANTIX_OVERRIDE(void, OnPressed, ()) { onPress->Invoke(); }
};
} // namespace Game
