// A behaviour that logs each step of its life cycle (Awake, OnEnable, Start, the first Update,
// OnDisable, OnDestroy): the demo scene's proof that the player drives game code.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"

namespace Game
{
struct LifecycleLogger : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(LifecycleLogger);
    VANTIX_FIELD(Vantix::Ref<System::String>, label); // who the lines name; empty: the object's name
    VANTIX_FIELD(bool, m_Updated, Vantix::kFieldPrivate) = false;

    void Awake();
    void OnEnable();
    void Start();
    void Update();
    void OnDisable();
    void OnDestroy();

private:
    void Report(const char* step);
};
} // namespace Game
