/*
 * Keeps one kit reverb in step with a zone. Activation registers the zone with the audio manager,
 * and Update creates the reverb when it is first needed and sends it the position, distances and
 * room values. Deactivation, cleanup and destruction unlink the zone and release the reverb. Being
 * in the manager's list is the condition for all kit work, so Update leaves an unlinked zone
 * alone.
 */
#include "Runtime/Audio/AudioReverbZone.h"

#include <algorithm>
#include <cmath>

#include "Platform/AudioKit/AudioKit.h"
#include "Runtime/Audio/AudioKitResult.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Objects/Transform.h"

ZAVEL_IMPLEMENT_CLASS(AudioReverbZone)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(AudioReverbZone)

AudioReverbZone::AudioReverbZone(MemLabelId label) : AudioBehaviour(label), m_ManagerNode(this) {}

AudioReverbZone::~AudioReverbZone()
{
    m_ManagerNode.RemoveFromList();
    ReleaseKitReverb();
}

void AudioReverbZone::SetDefaultValues()
{
    m_MinDistance = 10;
    m_MaxDistance = 15;
    m_Room = -1000;
    m_RoomHF = -100;
    m_DecayTime = 1.49f;
    m_DecayHFRatio = 0.83f;
    m_Diffusion = 100;
}

void AudioReverbZone::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    if (IsActiveAndEnabled())
        AddToManager();
    else
        RemoveFromManager();
}

void AudioReverbZone::Deactivate(int operation)
{
    RemoveFromManager();
    Super::Deactivate(operation);
}

void AudioReverbZone::CleanupBeforeDelete()
{
    RemoveFromManager();
    Super::CleanupBeforeDelete();
}

void AudioReverbZone::AddToManager()
{
    // Registration has to come before Update, which returns early while the node is in no list.
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RegisterReverbZone(*this);
    Update();
}

void AudioReverbZone::RemoveFromManager()
{
    m_ManagerNode.RemoveFromList();
    ReleaseKitReverb();
}

// Clearing the pointer makes a second call harmless and lets the next Update create a fresh
// reverb.
void AudioReverbZone::ReleaseKitReverb()
{
    if (m_Reverb != nullptr)
        AUDIO_REPORT(m_Reverb->release(), "m_Reverb->release()");
    m_Reverb = nullptr;
}

void AudioReverbZone::Update()
{
    AudioManager* manager = GetAudioManagerPtr();
    AudioKit::System* system = manager != nullptr ? manager->GetFMODSystem() : nullptr;
    if (system == nullptr || !m_ManagerNode.IsInList())
        return;
    // After a failed creation the pointer is still null, so the next Update tries again.
    if (m_Reverb == nullptr && !AUDIO_REPORT(system->createReverb(&m_Reverb), "GetAudioManager().GetFMODSystem()->createReverb(&m_Reverb)"))
        return;
    // Values from a file are brought into the kit's ranges instead of being refused.
    auto finite = [](float v, float fallback) { return std::isfinite(v) ? v : fallback; };
    const float minDistance = std::max(0.0f, finite(m_MinDistance, 0.0f));
    // The maximum never falls below the minimum: 20 and 15 reach the kit as 20 and 20, and a NaN
    // maximum becomes the minimum.
    const float maxDistance = std::max(minDistance, finite(m_MaxDistance, minDistance));
    AudioKit::FMOD_REVERB_PROPERTIES p;
    // The clamped values go into a local copy; the members keep what was loaded or set.
    p.Room = std::clamp(m_Room, -10000, 0);
    p.RoomHF = std::clamp(m_RoomHF, -10000, 0);
    p.DecayTime = std::clamp(finite(m_DecayTime, 1.49f), 0.1f, 20.0f);
    p.DecayHFRatio = std::clamp(finite(m_DecayHFRatio, 0.83f), 0.1f, 2.0f);
    p.Diffusion = std::clamp(finite(m_Diffusion, 100.0f), 0.0f, 100.0f);
    Transform* transform = GetGameObject().GetTransformPtr();
    const Vector3f at = transform != nullptr ? transform->GetPosition() : Vector3f();
    const AudioKit::FMOD_VECTOR position{at.x, at.y, at.z};
    AUDIO_REPORT(m_Reverb->set3DAttributes(&position, minDistance, maxDistance), "m_Reverb->set3DAttributes(&pos, mindist, maxdist)");
    AUDIO_REPORT(m_Reverb->setProperties(&p), "m_Reverb->setProperties(&properties)");
}
