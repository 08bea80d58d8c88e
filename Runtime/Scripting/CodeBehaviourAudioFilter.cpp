// The audio side of a script behaviour: a script with an audio filter method gets a filter unit
// from the audio module, bypassed while the behaviour is disabled.
#include "Runtime/Audio/AudioCustomFilter.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CodeScriptCache.h"

Vantix::RtMethod* CodeBehaviour::GetFilterMethod() { return GetMethod(kScriptSlotAudioFilterRead); }

AudioCustomFilter* CodeBehaviour::GetCustomFilter(bool create)
{
    if (m_AudioCustomFilter == nullptr && create && GetFilterMethod() != nullptr)
    {
        GameObject* go = GetGameObjectPtr();
        IAudio* audio = GetIAudio();
        if (go != nullptr && go->IsActiveInHierarchy() && audio != nullptr)
            m_AudioCustomFilter = audio->CreateCustomFilter(this);
    }
    return m_AudioCustomFilter;
}

void CodeBehaviour::SetAudioFilterBypass(bool bypass)
{
    IAudio* audio = GetIAudio();
    if (audio == nullptr)
        return;
    // Enabling makes the unit when the script has a filter; disabling only touches an existing one.
    AudioCustomFilter* filter = GetCustomFilter(!bypass);
    if (filter != nullptr)
        audio->SetDSPBypass(bypass ? audio->GetFilterDSP(filter) : audio->GetOrCreateFilterDSP(filter), bypass);
}

void CodeBehaviour::DeleteAudioFilter()
{
    if (m_AudioCustomFilter == nullptr)
        return;
    if (IAudio* audio = GetIAudio())
        audio->DeleteObject(m_AudioCustomFilter);
    else
        delete m_AudioCustomFilter; // the module went first: nothing else can own the filter
    m_AudioCustomFilter = nullptr;
}
