// Running lights on signs and frames: an animator trigger fired on a row of members one after
// another at a fixed interval, forwards or backwards, forever. And a button that opens the game's
// external link in the system browser.
#pragma once

#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"

namespace Game
{
using Vantix::Ref;

struct SequencedTrigger : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SequencedTrigger);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, animator);
    static constexpr const char* kTrigger = "light";
    void Fire() { animator->SetTrigger(Vantix::Str(kTrigger)); }
};

struct TriggerSequencer : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TriggerSequencer);
    VANTIX_FIELD(bool, forward) = true;
    VANTIX_FIELD(float, interval) = 0.7f; // seconds between two triggers
    VANTIX_FIELD(Vantix::ArrayRef<Ref<SequencedTrigger>>, items);
    VANTIX_FIELD(int32_t, index) = 0; // the member fired next
    VANTIX_FIELD(float, timer) = 0.0f; // seconds until the next trigger

    void Start() { index = forward ? 0 : items->Length() - 1; }
    void Update();
    // One frame of dt seconds: at most one member fires; the overshoot carries over.
    void Step(float dt);
    static int32_t WrapIndex(int32_t value, int32_t count) { return ((value % count) + count) % count; }
};

struct ExternalLinkButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ExternalLinkButton);
    void Open();
};
} // namespace Game
