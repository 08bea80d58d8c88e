// Small behaviours that scenes place on objects: a watchdog that removes a stray object after a
// delay (and says so unless that was expected), and a one-shot snap onto another object's
// position after a few frames.
#pragma once

#include <cstdint>

#include "Managed/ZavelEngine/Core/Behaviour.h"

namespace Game
{
using Vantix::Ref;

struct SelfDestructTimer : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SelfDestructTimer);
    VANTIX_FIELD(float, delay) = 60.0f;
    VANTIX_FIELD(bool, expected) = false;

    static constexpr const char* kFireMethod = "Fire";

    void Start();
    void Fire();
    void DestroyNow();
    // Multiplies the component's local scale by `factor` on every axis (spawned effects take
    // the size of what spawned them).
    static void ScaleBy(Ref<ZavelEngine::Component> component, float factor);
};

struct AlignToTarget : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(AlignToTarget);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, target);
    VANTIX_FIELD(bool, copyY) = true;
    VANTIX_FIELD(bool, copyX) = true;
    VANTIX_FIELD(int32_t, framesToWait) = 1;

    void Update() { Tick(); }
    // Counts the waiting frames down, then aligns and removes itself.
    void Tick();
    void Align();
};
} // namespace Game
