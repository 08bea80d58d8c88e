// The audio side of script behaviours: a script with an "OnAudioFilterRead" method gets a filter
// unit, run while the behaviour is enabled and bypassed while it is not. The scripting bridge
// knows nothing of audio; the module attaches this through the hooks it installs at its
// registration (InstallCodeBehaviourAudioHooks).
#pragma once

#include "Runtime/Audio/AudioFilterScript.h"

class AudioCustomFilter;
class CodeBehaviour;
namespace Zavel { class Component; }

// What a filter needs of the behaviour that owns it. Made with the filter and freed with it when
// the behaviour goes away; the mixer thread reads the behaviour through it while the filter runs.
class CodeBehaviourAudioFilter final : public AudioFilterScript
{
public:
    explicit CodeBehaviourAudioFilter(CodeBehaviour& behaviour) : m_Behaviour(behaviour) {}
    bool IsEnabled() const override;
    void* GetScriptObject() override;
    Vantix::RtMethod* GetFilterMethod() override;
    int GetInstanceID() const override;
    AudioCustomFilter* GetCustomFilter(bool create) override;

    CodeBehaviour& m_Behaviour;
    AudioCustomFilter* m_Filter = nullptr;
};

// The filter of a script behaviour, or null. With create it is made on demand: when the script
// has a filter method, its game object is active and the module exists.
AudioCustomFilter* GetCodeBehaviourAudioFilter(CodeBehaviour& behaviour, bool create);
// The filter of a component that has one: a script behaviour's, or that of a component that is
// an AudioFilterScript itself.
AudioCustomFilter* GetComponentAudioFilter(Zavel::Component& component, bool create);

// The hooks through which script behaviours get, switch and free their filters. The module's
// registration installs them; main thread.
void InstallCodeBehaviourAudioHooks();
void RemoveCodeBehaviourAudioHooks();
