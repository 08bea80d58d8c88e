/*
 * Gives a script behaviour an audio filter that is made on first demand and then kept on the
 * behaviour through m_AudioFilter. GetCodeBehaviourAudioFilter is where the adapter and its filter
 * are made as a pair, and DeleteFilter is where they are freed; the adapter's own methods just
 * forward to the behaviour. Bypass switching and deletion reach this code through the two
 * installed hooks.
 */
#include "Runtime/Audio/CodeBehaviourAudioFilter.h"

#include "Runtime/Audio/AudioCustomFilter.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CodeScriptCache.h"

bool CodeBehaviourAudioFilter::IsEnabled() const { return m_Behaviour.GetEnabled(); }
void* CodeBehaviourAudioFilter::GetScriptObject() { return m_Behaviour.GetInstance(); }
Vantix::RtMethod* CodeBehaviourAudioFilter::GetFilterMethod() { return m_Behaviour.GetMethod(kScriptSlotAudioFilterRead); }
int CodeBehaviourAudioFilter::GetInstanceID() const { return m_Behaviour.GetInstanceID(); }
AudioCustomFilter* CodeBehaviourAudioFilter::GetCustomFilter(bool create) { return GetCodeBehaviourAudioFilter(m_Behaviour, create); }

AudioCustomFilter* GetCodeBehaviourAudioFilter(CodeBehaviour& behaviour, bool create)
{
    // An existing filter is returned whatever create says and even when the object is inactive;
    // the conditions below apply only to making a new one.
    if (behaviour.m_AudioFilter != nullptr)
        return behaviour.m_AudioFilter->m_Filter;
    if (!create || behaviour.GetMethod(kScriptSlotAudioFilterRead) == nullptr)
        return nullptr;
    GameObject* go = behaviour.GetGameObjectPtr();
    IAudio* audio = GetIAudio();
    if (go == nullptr || !go->IsActiveInHierarchy() || audio == nullptr)
        return nullptr;
    // The adapter has to exist first because CreateCustomFilter takes it. It is stored on the
    // behaviour only after that succeeds, so a failure leaves m_AudioFilter null and a later call
    // with create can try again.
    auto* attached = new CodeBehaviourAudioFilter(behaviour);
    attached->m_Filter = audio->CreateCustomFilter(attached);
    if (attached->m_Filter == nullptr)
    {
        delete attached;
        return nullptr;
    }
    behaviour.m_AudioFilter = attached;
    return attached->m_Filter;
}

AudioCustomFilter* GetComponentAudioFilter(Zavel::Component& component, bool create)
{
    if (auto* behaviour = dynamic_cast<CodeBehaviour*>(&component))
        return GetCodeBehaviourAudioFilter(*behaviour, create);
    if (auto* script = dynamic_cast<AudioFilterScript*>(&component))
        return script->GetCustomFilter(create);
    return nullptr;
}

namespace
{
void SetFilterBypass(CodeBehaviour& behaviour, bool bypass)
{
    IAudio* audio = GetIAudio();
    if (audio == nullptr)
        return;
    // Enabling makes the unit when the script has a filter; disabling only touches an existing one.
    AudioCustomFilter* filter = GetCodeBehaviourAudioFilter(behaviour, !bypass);
    if (filter != nullptr)
        audio->SetDSPBypass(bypass ? audio->GetFilterDSP(filter) : audio->GetOrCreateFilterDSP(filter), bypass);
}

void DeleteFilter(CodeBehaviour& behaviour)
{
    CodeBehaviourAudioFilter* attached = behaviour.m_AudioFilter;
    if (attached == nullptr)
        return;
    // The filter goes first: its unit may still hand blocks to the behaviour.
    if (IAudio* audio = GetIAudio())
        audio->DeleteObject(attached->m_Filter);
    else
        delete attached->m_Filter; // the module went first: nothing else can own the filter
    // Cleared before the adapter is freed, so a second call returns early instead of freeing
    // twice.
    behaviour.m_AudioFilter = nullptr;
    delete attached;
}
} // namespace

void InstallCodeBehaviourAudioHooks()
{
    CodeBehaviourAudioHooks hooks;
    hooks.setFilterBypass = &SetFilterBypass;
    hooks.deleteFilter = &DeleteFilter;
    SetCodeBehaviourAudioHooks(hooks);
}

// Puts default-constructed hooks in place; filters already attached to behaviours are not touched.
void RemoveCodeBehaviourAudioHooks() { SetCodeBehaviourAudioHooks(CodeBehaviourAudioHooks()); }
