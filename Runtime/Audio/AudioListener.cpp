/*
 * Feeds the kit's 3D listener from a transform and hangs script filters on the effects group that
 * ignores the volume. Joining the manager attaches the filters and sends one set of attributes;
 * after that the manager's frame and fixed steps both call in, and the step matching the update
 * mode sends. Velocity comes from the position kept by the previous send, so each send prepares
 * the next.
 */
#include "Runtime/Audio/AudioListener.h"

#include <algorithm>

#include "Runtime/Audio/AudioCustomFilter.h"
#include "Runtime/Audio/AudioKitResult.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/NativeMessages.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Objects/TransferEntryPoints.h"

ZAVEL_IMPLEMENT_CLASS(AudioListener)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(AudioListener)

AudioListener::AudioListener(MemLabelId label) : AudioBehaviour(label), m_ManagerNode(this) {}

AudioListener::~AudioListener()
{
    m_ManagerNode.RemoveFromList();
    for (AudioCustomFilter* filter : m_Filters)
        if (filter->m_ListenerOwner == this)
            filter->m_ListenerOwner = nullptr;
}

// A disabled listener takes the new script's filter too: its filters stay with it while it is
// off, as the ones it already had do.
static void OnDidAddComponent(void* receiver, int, MessageData&) { static_cast<AudioListener*>(receiver)->ApplyFilters(); }

void AudioListener::InitializeClass() { RegisterMessageHandler(kClassID, kOnDidAddComponent, &OnDidAddComponent, 0); }

void AudioListener::CleanupBeforeDelete()
{
    RemoveFromManager();
    Super::CleanupBeforeDelete();
}

void AudioListener::AddToManager()
{
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RegisterListener(*this);
    ApplyFilters();
    // A zero inverse time makes the velocity zero, so a listener enabled again far from its last
    // position does not send that jump as speed.
    DoUpdate(0.0f);
}

void AudioListener::AddFilter(AudioCustomFilter* filter)
{
    if (filter == nullptr || std::find(m_Filters.begin(), m_Filters.end(), filter) != m_Filters.end())
        return;
    m_Filters.push_back(filter);
    // Outside the manager's list the filter is only remembered; AddToManager attaches it later.
    if (m_ManagerNode.IsInList())
        ApplyFilters();
}

void AudioListener::RemoveFilter(AudioCustomFilter* filter)
{
    m_Filters.erase(std::remove(m_Filters.begin(), m_Filters.end(), filter), m_Filters.end());
    if (filter != nullptr && filter->m_ListenerOwner == this)
        filter->m_ListenerOwner = nullptr;
}

void AudioListener::ApplyFilters()
{
    AudioManager* manager = GetAudioManagerPtr();
    AudioKit::ChannelGroup* fx = manager != nullptr ? manager->GetChannelGroup_FX_IgnoreVolume() : nullptr;
    if (fx == nullptr)
        return;
    // Works on a copy, so that filters found on the object's components do not end up in
    // m_Filters, which holds the explicitly added ones.
    std::vector<AudioCustomFilter*> filters = m_Filters;
    for (AudioCustomFilter* filter : GetObjectCustomFilters(GetGameObjectPtr(), true))
        if (std::find(filters.begin(), filters.end(), filter) == filters.end())
            filters.push_back(filter);
    for (AudioCustomFilter* filter : filters)
    {
        AudioKit::DSP* dsp = filter->GetOrCreateDSP();
        if (dsp == nullptr || filter->m_SourceOwner != nullptr)
            continue;
        filter->m_ListenerOwner = this;
        // This method runs repeatedly for the same filters, so the unit is taken out of its old
        // place first and then moves instead of being connected twice.
        AUDIO_REPORT(dsp->remove(), "dsp->remove()");
        AUDIO_REPORT(fx->addDSP(dsp, nullptr), "GetAudioManager().GetChannelGroup_FX_IgnoreVolume()->addDSP(dsp, 0)");
    }
}

void AudioListener::RemoveFromManager()
{
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->UnregisterListener(*this);
}

void AudioListener::Update(float deltaTime)
{
    // Decided at the first step and kept, so the walk up the parents is not repeated each frame.
    if (m_UpdateMode == kAudioUpdateUndecided)
        m_UpdateMode = AudioManager::UpdateModeFor(*this);
    if (m_UpdateMode == kAudioUpdateFrame)
        DoUpdate(deltaTime > 0 ? 1.0f / deltaTime : 0.0f);
}

void AudioListener::FixedUpdate(float fixedDeltaTime)
{
    if (m_UpdateMode == kAudioUpdateUndecided)
        m_UpdateMode = AudioManager::UpdateModeFor(*this);
    if (m_UpdateMode == kAudioUpdateFixed)
        DoUpdate(fixedDeltaTime > 0 ? 1.0f / fixedDeltaTime : 0.0f);
}

void AudioListener::DoUpdate(float inverseDeltaTime)
{
    GameObject* go = GetGameObjectPtr();
    Transform* t = go != nullptr ? go->GetTransformPtr() : nullptr;
    if (t == nullptr)
        return;
    const Vector3f position = t->GetPosition();
    // A move of 0.1 units in a 0.02 s step gives 0.1 * 50 = 5 units per second. Without an earlier
    // position there is nothing to measure from, hence zero.
    const Vector3f velocity = m_HasPosition ? (position - m_LastPosition) * inverseDeltaTime : Vector3f(0, 0, 0);
    // The transform's own inverse survives a zero scale, where inverting the matrix would not.
    m_WorldToLocal = t->GetWorldToLocalMatrix();
    // Directions turn with the rotation only: a mirrored (negatively scaled) listener still
    // faces and stands the way its rotation says.
    Vector3f forward = t->TransformDirection(Vector3f(0, 0, 1));
    Vector3f up = t->TransformDirection(Vector3f(0, 1, 0));
    const float fl = Magnitude(forward), ul = Magnitude(up);
    // A direction too short to normalise becomes the zero vector instead of dividing by almost
    // nothing.
    forward = fl > 0.00001f ? forward / fl : Vector3f(0, 0, 0);
    up = ul > 0.00001f ? up / ul : Vector3f(0, 0, 0);
    m_LastPosition = position;
    m_HasPosition = true;
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->SetListenerAttributes(position, velocity, forward, up);
}
