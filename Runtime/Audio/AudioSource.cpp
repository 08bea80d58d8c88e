/*
 * Plays a clip, one-shots or a custom filter for a game object and keeps the kit channels in step
 * with the component. Channels feed a dry group, normally inside a wet group that carries the
 * object's filters, and that feeds a mixer group or one of the manager's groups. Play prepares the
 * main channel and queues its start with the manager, while PlayOneShot releases its channel
 * itself. Setters store a value and most push it to the live channels, so ApplyAllParameters can
 * bring a new channel up to date. Update or FixedUpdate refreshes what depends on position.
 */
#include "Runtime/Audio/AudioSource.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioCustomFilter.h"
#include "Runtime/Audio/AudioEffectPlugin.h"
#include "Runtime/Audio/AudioKitResult.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/NativeMessages.h"
#include "Runtime/Physics/IPhysics.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Objects/TransferEntryPoints.h"

using namespace AudioKit;

ZAVEL_IMPLEMENT_ABSTRACT_CLASS(AudioBehaviour)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(AudioBehaviour)
ZAVEL_IMPLEMENT_CLASS(AudioSource)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(AudioSource)

static void SetSingleKey(AnimationCurve& curve, float time, float value)
{
    // Assign takes a begin and an end pointer, so the whole curve is replaced by this key.
    // CurveLookup reads a one-key curve as a constant, whatever the key's time.
    Keyframe k(time, value);
    curve.Assign(&k, &k + 1);
}

// The rolloff curve stays empty here until CheckConsistency fills it. The spatial blend starts at
// 1, whereas SetDefaultValues empties the curve and ends up with CheckConsistency's fallback of 0.
AudioSource::AudioSource(MemLabelId label)
    : AudioBehaviour(label), m_PendingNode(this), m_PlayingNode(this),
      m_RolloffCustomCurve(kMemAudio), m_PanLevelCustomCurve(kMemAudio), m_SpreadCustomCurve(kMemAudio), m_ReverbZoneMixCustomCurve(kMemAudio)
{
    SetSingleKey(m_PanLevelCustomCurve, 0, 1);
    SetSingleKey(m_SpreadCustomCurve, 0, 0);
    SetSingleKey(m_ReverbZoneMixCustomCurve, 0, 1);
}

// Only the list nodes are unlinked here. Channels, groups and the spatializer are given back
// earlier, through CleanupBeforeDelete and RemoveFromManager.
AudioSource::~AudioSource()
{
    m_PendingNode.RemoveFromList();
    m_PlayingNode.RemoveFromList();
}

void AudioSource::SetDefaultValues()
{
    m_PlayOnAwake = true;
    m_Volume = 1.0f;
    m_Pitch = 1.0f;
    m_Loop = m_Mute = m_Spatialize = false;
    m_Priority = 128;
    m_DopplerLevel = 1.0f;
    m_MinDistance = 1.0f;
    m_MaxDistance = 500.0f;
    m_Pan2D = 0.0f;
    m_RolloffMode = kRolloffLogarithmic;
    m_BypassEffects = m_BypassListenerEffects = m_BypassReverbZones = false;
    // An empty curve is the signal for CheckConsistency to put in its fallback: rolloff falling
    // from 1 to 0, blend 0, spread 0 and reverb send 1.
    for (AnimationCurve* c : {&m_RolloffCustomCurve, &m_PanLevelCustomCurve, &m_SpreadCustomCurve, &m_ReverbZoneMixCustomCurve})
        c->Assign(nullptr, nullptr);
    CheckConsistency();
}

// NaN needs its own test because std::clamp would hand it back unchanged.
static float Clamp01Key(float v, float hi) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, hi); }

void AudioSource::CheckConsistency()
{
    Super::CheckConsistency();
    m_Volume = std::isnan(m_Volume) ? 1.0f : std::clamp(m_Volume, 0.0f, 1.0f);
    m_Pitch = std::isnan(m_Pitch) ? 1.0f : std::clamp(m_Pitch, -3.0f, 3.0f);
    m_Priority = std::clamp(m_Priority, 0, 256);
    m_DopplerLevel = std::isnan(m_DopplerLevel) ? 1.0f : std::clamp(m_DopplerLevel, 0.0f, 5.0f);
    // The negated comparisons are also true for NaN, which a plain less-than would let through.
    // The minimum is settled first because the maximum is measured against it. The small margin
    // vanishes in float rounding at larger distances (500 + 0.000001 is 500), so EvaluateRolloff
    // still has to handle equal distances.
    if (!(m_MinDistance >= 0))
        m_MinDistance = 0;
    if (!(m_MaxDistance >= m_MinDistance + 0.000001f))
        m_MaxDistance = m_MinDistance + 0.000001f;
    if (m_RolloffCustomCurve.GetKeyCount() == 0)
    {
        // Key times are fractions of the maximum distance: full volume at the source, silence at
        // the maximum.
        const Keyframe keys[2] = {Keyframe(0, 1), Keyframe(1, 0)};
        m_RolloffCustomCurve.Assign(keys, keys + 2);
    }
    if (m_PanLevelCustomCurve.GetKeyCount() == 0)
        SetSingleKey(m_PanLevelCustomCurve, 0, 0);
    if (m_SpreadCustomCurve.GetKeyCount() == 0)
        SetSingleKey(m_SpreadCustomCurve, 0, 0);
    if (m_ReverbZoneMixCustomCurve.GetKeyCount() == 0)
        SetSingleKey(m_ReverbZoneMixCustomCurve, 0, 1);
    // A single key is a constant: keep it in range.
    struct { AnimationCurve* curve; float hi; } singles[] = {
        {&m_RolloffCustomCurve, 1.0f}, {&m_PanLevelCustomCurve, 1.0f}, {&m_SpreadCustomCurve, 1.0f}, {&m_ReverbZoneMixCustomCurve, 1.1f}};
    // Only one-key curves are limited here, and their key time is kept. Curves with more keys are
    // clamped when they are evaluated. The reverb send may go up to 1.1, which ApplyReverbZoneMix
    // turns into a boost.
    for (auto& s : singles)
        if (s.curve->GetKeyCount() == 1)
            SetSingleKey(*s.curve, s.curve->GetKey(0).time, Clamp01Key(s.curve->GetKey(0).value, s.hi));
    // Older sources of a 2D clip were 2D: their constant spatial blend and reverb send go to 0.
    if (m_LegacyUpgrade)
        if (AudioClip* clip = m_AudioClip.Get())
            if (m_PanLevelCustomCurve.GetKeyCount() == 1 && !clip->m_Legacy3D)
            {
                SetSingleKey(m_PanLevelCustomCurve, m_PanLevelCustomCurve.GetKey(0).time, 0.0f);
                if (m_ReverbZoneMixCustomCurve.GetKeyCount() == 1)
                    SetSingleKey(m_ReverbZoneMixCustomCurve, m_ReverbZoneMixCustomCurve.GetKey(0).time, 0.0f);
            }
}

void AudioSource::PostLoadActivate(int mode)
{
    if (IsActiveAndEnabled())
    {
        ApplyAllParameters();
        // With no live channel, ApplyAllParameters leaves m_LastPosition alone. Taking the current
        // position here keeps the first velocity estimate from spanning the jump from an old
        // place.
        if ((mode & (0x1 | 0x4 | 0x8)) != 0)
            m_LastPosition = CurrentPosition();
    }
    // Last: becoming enabled and active may play the source, with its parameters applied.
    Super::PostLoadActivate(mode);
}

// A filter added while the source already has its groups joins the wet group at once. Before the
// groups exist the call does nothing, and the next play attaches the filter.
static void OnDidAddComponent(void* receiver, int, MessageData&) { static_cast<AudioSource*>(receiver)->AttachFiltersToWetGroup(); }

void AudioSource::InitializeClass() { RegisterMessageHandler(kClassID, kOnDidAddComponent, &OnDidAddComponent, 0); }

void AudioSource::CleanupBeforeDelete()
{
    RemoveFromManager();
    Super::CleanupBeforeDelete();
}

void AudioSource::AddToManager()
{
    // Becoming active starts the sound only while the runtime mode flag is set; otherwise the
    // source just becomes active.
    if (m_PlayOnAwake && GetRuntimeModeFlag() != 0)
        Play(0);
}

void AudioSource::RemoveFromManager()
{
    Stop(true);
    ReleaseKitResources();
}

// A source without a game object or transform counts as being at the origin.
Vector3f AudioSource::CurrentPosition() const
{
    GameObject* go = GetGameObjectPtr();
    Transform* t = go != nullptr ? go->GetTransformPtr() : nullptr;
    return t != nullptr ? t->GetPosition() : Vector3f(0, 0, 0);
}

AudioClip* AudioSource::GetAudioClip() const { return m_AudioClip.Get(); }

template<class F> void AudioSource::ForEachChannel(F fn)
{
    // The callback gets the main channel first with true, then each one-shot with false, so that
    // SetLoop can treat them differently. Handles whose instance is gone yield null and are
    // skipped.
    if (SoundChannelInstance* main = m_Channel.GetInstance())
        fn(*main, true);
    // One-shots may end (and leave the list) while we walk: walk a copy.
    dynamic_array<SoundChannel> shots(kMemTempAlloc);
    shots.assign(m_OneShots.begin(), m_OneShots.end());
    for (const SoundChannel& c : shots)
        if (SoundChannelInstance* i = c.GetInstance())
            fn(*i, false);
}

// ---------------------------------------------------------------------------------------------
// Groups and routing

void AudioSource::SetupChannelGroups()
{
    // Creates only what is missing, so both play paths can call it every time. Without a kit
    // system nothing is created and the group pointers stay null, which ApplyRouting and
    // AttachFiltersToWetGroup check for.
    System* system = GetFMODSystem();
    if (system == nullptr)
        return;
    if (m_DryGroup == nullptr)
        AUDIO_REPORT(system->createChannelGroup("ASrcDryGroup", &m_DryGroup), "GetAudioManager().GetFMODSystem()->createChannelGroup(\"ASrcDryGroup\", &m_dryGroup)");
    if (m_WetGroup == nullptr)
        AUDIO_REPORT(system->createChannelGroup("ASrcWetGroup", &m_WetGroup), "GetAudioManager().GetFMODSystem()->createChannelGroup(\"ASrcWetGroup\", &m_wetGroup)");
    if (!m_Spatialize)
        ReleaseSpatializer();
    else if (m_SpatializerDSP == nullptr && m_DryGroup != nullptr)
    {
        AudioManager* manager = GetAudioManagerPtr();
        if (AudioEffectEntry* entry = manager != nullptr ? manager->FindSpatializer() : nullptr)
        {
            // The instance sits on the dry group, so it processes the main channel and the
            // one-shots together. If creation fails, the data pointer is cleared too, because
            // other methods take a non-null pointer as usable data.
            m_SpatializerDSP = entry->CreateInstance(system, nullptr, nullptr, 0, &m_SpatializerData);
            if (m_SpatializerDSP != nullptr)
                AUDIO_REPORT(m_DryGroup->addDSP(m_SpatializerDSP, nullptr), "m_dryGroup->addDSP(m_spatializer, 0)");
            else
                m_SpatializerData = nullptr;
        }
        else
            WarningString("Failed to initialize spatializer. No plugin has been selected. Please check that the project audio settings and the plugin importer settings have been set up correctly.");
    }
    // Routing comes after creation because new groups have no place in the graph yet. The 3D pass
    // then gives a new spatializer its blend and matrices from any live channel; the zero rate
    // means no velocity is estimated from movement.
    ApplyRouting();
    UpdateAll3D(0.0f);
}

// Safe to repeat: a group is moved only when its present parent differs from the wanted one. It
// does nothing until both groups and the manager exist, so a routing change made earlier takes
// effect at the next SetupChannelGroups.
void AudioSource::ApplyRouting()
{
    AudioManager* manager = GetAudioManagerPtr();
    if (m_DryGroup == nullptr || m_WetGroup == nullptr || manager == nullptr)
        return;
    ChannelGroup* target = nullptr;
    if (AudioMixerGroup* group = m_OutputAudioMixerGroup.Get())
        if (AudioMixer* mixer = group->m_AudioMixer.Get())
            target = mixer->GetGroupChannelGroup(group->m_GroupID);
    // The manager's groups are used only when no mixer group resolves. For example, a source that
    // ignores the listener volume but keeps the listener effects goes to the FX_IgnoreVolume
    // group.
    if (target == nullptr)
        target = m_BypassListenerEffects
        ? (m_IgnoreListenerVolume ? manager->GetChannelGroup_NoFX_IgnoreVolume() : manager->GetChannelGroup_NoFX_UseVolume())
        : (m_IgnoreListenerVolume ? manager->GetChannelGroup_FX_IgnoreVolume() : manager->GetChannelGroup_FX_UseVolume());
    if (target == nullptr)
        return;
    ChannelGroup* parentGroup = nullptr;
    // With effects bypassed, the dry group hangs directly under the target, so the sound never
    // passes through the filters on the wet group. The wet group stays where it was, ready for
    // when the bypass is lifted.
    if (m_BypassEffects)
    {
        AUDIO_REPORT(m_DryGroup->getParentGroup(&parentGroup), "m_dryGroup->getParentGroup(&parentGroup)");
        if (parentGroup != target)
            AUDIO_REPORT(target->addGroup(m_DryGroup), "newParentGroup->addGroup(m_dryGroup)");
        return;
    }
    AUDIO_REPORT(m_DryGroup->getParentGroup(&parentGroup), "m_dryGroup->getParentGroup(&parentGroup)");
    if (parentGroup != m_WetGroup)
        AUDIO_REPORT(m_WetGroup->addGroup(m_DryGroup), "m_wetGroup->addGroup(m_dryGroup)");
    AUDIO_REPORT(m_WetGroup->getParentGroup(&parentGroup), "m_wetGroup->getParentGroup(&parentGroup)");
    if (parentGroup != target)
        AUDIO_REPORT(target->addGroup(m_WetGroup), "newParentGroup->addGroup(m_wetGroup)");
}

// Both pointers are cleared together, since their users test them to decide whether a spatializer
// is at work. It may be called when there is none.
void AudioSource::ReleaseSpatializer()
{
    m_SpatializerData = nullptr;
    if (m_SpatializerDSP != nullptr)
        AUDIO_REPORT(m_SpatializerDSP->release(), "m_spatializer->release()");
    m_SpatializerDSP = nullptr;
}

void AudioSource::SetSpatialize(bool on)
{
    m_Spatialize = on;
    // Work is needed only when the wish and the existing unit disagree. If no plug-in could be
    // created, they go on disagreeing, so each later call with true tries again.
    if (on != (m_SpatializerDSP != nullptr))
        SetupChannelGroups();
}

// With create set, missing filters and their units are made. Without it, only existing ones are
// gathered, which lets Stop detach units without creating any. The result tells whether there is
// at least one unit.
bool AudioSource::CollectFilterUnits(bool create, std::vector<DSP*>& units) const
{
    units.clear();
    for (AudioCustomFilter* filter : GetObjectCustomFilters(GetGameObjectPtr(), create))
        if (DSP* dsp = create ? filter->GetOrCreateDSP() : filter->GetDSP())
            units.push_back(dsp);
    return !units.empty();
}

void AudioSource::AttachFiltersToWetGroup()
{
    if (m_WetGroup == nullptr)
        return;
    std::vector<DSP*> units;
    CollectFilterUnits(true, units);
    for (DSP* dsp : units)
    {
        // The unit that is playing in place of a clip is the sound's origin, so it must not also
        // be moved into the wet group's effect chain.
        if (dsp == m_PlayingDSP)
            continue;
        // Each unit is taken out of its present place first, so the method can run again on units
        // that are already attached.
        AUDIO_REPORT(dsp->remove(), "dsp->remove()");
        AUDIO_REPORT(m_WetGroup->addDSP(dsp, nullptr), "m_wetGroup->addDSP(dsp, 0)");
    }
}

// With no clip, the object's first filter unit becomes the sound itself and any further units stay
// effects on the wet group. Returns true only when m_Channel has been set up for the unit.
bool AudioSource::PlayFilterInPlaceOfClip()
{
    std::vector<DSP*> units;
    if (!CollectFilterUnits(true, units))
        return false;
    void* user = nullptr;
    // The unit's user data points back to its AudioCustomFilter. Null means the unit belongs to no
    // script filter and cannot be played.
    units[0]->getUserData(&user);
    auto* filter = static_cast<AudioCustomFilter*>(user);
    if (filter == nullptr)
    {
        GameObject* go = GetGameObjectPtr();
        WarningStringMsg("Only custom filters can be played. Please add a custom filter or an audioclip to the audiosource (%s).", go != nullptr ? go->GetName() : "");
        return false;
    }
    if (filter->m_ListenerOwner != nullptr)
    {
        ReportLogMessage("GameObject has both an AudioSource and an AudioListener attached. While built-in filters like lowpass are instantiated separately, the custom script DSP filter components may only be used by either the AudioSource or AudioListener at a time. In this case it was attached to the AudioListener first, so it remains connected to this.", 0, __FILE__, __LINE__, kLogModeScriptingWarning, GetInstanceID());
        return false;
    }
    // The filter is marked as owned by this source while its unit plays. Stop finds the filter
    // through the same user data and clears the mark.
    filter->m_SourceOwner = this;
    m_PlayingDSP = units[0];
    AUDIO_REPORT(m_PlayingDSP->remove(), "m_PlayingDSP->remove()");
    System* system = GetFMODSystem();
    Channel* fmodChannel = nullptr;
    // The channel starts paused, so that Play can set its group and parameters before it is heard.
    // A missing system is turned into an error code and takes the same reporting path as a kit
    // failure.
    const FMOD_RESULT result = system != nullptr ? system->playDSP(FMOD_CHANNEL_FREE, m_PlayingDSP, true, &fmodChannel) : FMOD_ERR_UNINITIALIZED;
    if (result == FMOD_ERR_CHANNEL_ALLOC)
    {
        ReportLogMessage("Ran out of virtual channels. Sound will not be played.", 0, __FILE__, __LINE__, kLogModeScriptingWarning, GetInstanceID());
        return false;
    }
    if (result != FMOD_OK || fmodChannel == nullptr)
    {
        char message[256];
        std::snprintf(message, sizeof(message), "Sound could not be played. FMOD Error: %s", ResultString(result));
        ReportLogMessage(message, 0, __FILE__, __LINE__, kLogModeScriptingError, GetInstanceID());
        return false;
    }
    AUDIO_REPORT(fmodChannel->setMode(FMOD_SOFTWARE | FMOD_3D | FMOD_LOOP_NORMAL), "fmodChannel->setMode (mode)");
    int samplerate = 0;
    AUDIO_REPORT(system->getSoftwareFormat(&samplerate, nullptr, nullptr, nullptr, nullptr, nullptr), "GetAudioManager().GetFMODSystem()->getSoftwareFormat(&samplerate, NULL, NULL, NULL, NULL, NULL)");
    // The unit produces samples at the mixer's rate, so the channel runs at that rate to avoid a
    // shift in pitch.
    AUDIO_REPORT(fmodChannel->setFrequency(float(samplerate)), "fmodChannel->setFrequency(samplerate)");
    // No clip stands behind this channel, hence the empty sound handle. Setting the owner ties the
    // channel to this source, as for clip channels.
    m_Channel = SoundChannel::Create(SoundHandle(), true);
    if (SoundChannelInstance* main = m_Channel.GetInstance())
    {
        main->SetFMODChannel(fmodChannel);
        main->m_Owner = this;
    }
    return true;
}

void AudioSource::ReleaseKitResources()
{
    // Stop has to come first: it still uses the playing unit and the filter units, which are
    // cleaned up next. The groups go last, after everything attached to them. With the pointers
    // null, SetupChannelGroups can build it all again.
    Stop(true);
    for (AudioCustomFilter* filter : GetObjectCustomFilters(GetGameObjectPtr(), false))
        filter->Cleanup();
    ReleaseSpatializer();
    if (m_DryGroup != nullptr)
        AUDIO_REPORT(m_DryGroup->release(), "m_dryGroup->release()");
    if (m_WetGroup != nullptr)
        AUDIO_REPORT(m_WetGroup->release(), "m_wetGroup->release()");
    m_DryGroup = m_WetGroup = nullptr;
}

void AudioSource::ApplyAllParameters()
{
    // Every member passes through its own setter, so limits are applied again on the way to the
    // channels. SetPan only stores its value and must precede UpdateAll3D, which sends it.
    // SetVolume follows UpdateAll3D because with a spatializer it uses the blend computed there.
    // SetMinDistance precedes SetMaxDistance, which limits the maximum by the minimum.
    ApplyRouting();
    SetDopplerLevel(m_DopplerLevel);
    SetPitch(m_Pitch);
    SetPriority(m_Priority);
    SetMinDistance(m_MinDistance);
    SetMaxDistance(m_MaxDistance);
    SetPan(m_Pan2D);
    UpdateAll3D(0.0f);
    SetVolume(m_Volume);
    SetLoop(m_Loop);
    SetMute(m_Mute);
    SetSpatialize(m_Spatialize);
}

// ---------------------------------------------------------------------------------------------
// Playback

void AudioSource::Play(double startValue)
{
    if (IsAudioDisabled())
        return;
    if (!IsActiveAndEnabled())
    {
        ReportLogMessage("Can not play a disabled audio source", 0, __FILE__, __LINE__, kLogModeScriptingWarning, GetInstanceID());
        return;
    }
    // The groups must exist before a channel can be put into one, and the output mixer is woken
    // before any sound is made.
    SetupChannelGroups();
    WakeUpOutputMixer();
    AudioClip* clip = GetAudioClip();
    if (clip != nullptr && clip->GetLoadState() == SoundHandle::kUnloaded)
        clip->LoadAudioData();
    if (SoundChannelInstance* main = m_Channel.GetInstance())
    {
        main->setChannelGroup(m_DryGroup);
        // Playing a source that was paused through Pause resumes the same channel where it stood.
        // Both flags must be set: a channel held only by the listener or player pause is stopped
        // and started anew.
        if (main->m_Paused && m_Paused)
        {
            ApplyAllParameters();
            m_Paused = false;
            UpdatePauseState();
            return;
        }
        // One-shots go on sounding when the main sound is restarted.
        Stop(false);
    }
    if (clip != nullptr)
    {
        m_Channel = clip->CreateChannel(true, 0);
        if (SoundChannelInstance* created = m_Channel.GetInstance())
        {
            // Counted only once a channel really exists, so a failed creation leaves the clip's
            // play count alone.
            clip->m_PlayCount.fetch_add(1);
            created->m_Owner = this;
        }
    }
    else if (!PlayFilterInPlaceOfClip())
        return;
    // Read again because either branch may have filled m_Channel: the clip path directly, the
    // filter path inside its own method. A clip that gave no channel ends here.
    SoundChannelInstance* main = m_Channel.GetInstance();
    if (main == nullptr)
        return;
    main->setChannelGroup(m_DryGroup);
    AttachFiltersToWetGroup();
    ApplyAllParameters();
    m_Paused = false;
    // The start position is set before the start is queued, so the channel does not begin
    // elsewhere and then jump.
    main->SetPositionPCM(m_StartPositionPCM);
    // The start itself is left to the manager, which receives startValue untouched. Until then
    // IsPlaying can report the source through its pending node.
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->QueueSourceStart(*this, startValue);
}

void AudioSource::PlayOneShot(AudioClip& clip, float volumeScale)
{
    if (IsAudioDisabled())
        return;
    if (!IsActiveAndEnabled())
    {
        ReportLogMessage("Can not play a disabled audio source", 0, __FILE__, __LINE__, kLogModeScriptingWarning, GetInstanceID());
        return;
    }
    SetupChannelGroups();
    WakeUpOutputMixer();
    if (clip.GetLoadState() == SoundHandle::kUnloaded)
        clip.LoadAudioData();
    SoundChannel channel = clip.CreateChannel(true, 0);
    SoundChannelInstance* instance = channel.GetInstance();
    if (instance == nullptr)
        return;
    clip.m_PlayCount.fetch_add(1);
    instance->SetOneShot(true);
    // The scale is kept apart from the source volume, which SetVolume writes to m_SourceVolume.
    // Later volume changes therefore do not wipe out the one-shot's own scale.
    instance->m_OneShotVolume = volumeScale;
    instance->UpdateVolume();
    instance->SetLoop(false);
    instance->m_Owner = this;
    AttachFiltersToWetGroup();
    if (m_DryGroup != nullptr)
        instance->setChannelGroup(m_DryGroup);
    const Vector3f p = CurrentPosition();
    const FMOD_VECTOR pos{p.x, p.y, p.z};
    // The channel gets its place as soon as it has its group, before the full parameter pass. No
    // velocity is given at this point.
    instance->set3DAttributes(&pos, nullptr);
    // The channel must be in the list before ApplyAllParameters, because ForEachChannel finds
    // one-shots only there. Otherwise it would miss the pitch, mute, priority and distance
    // settings.
    m_OneShots.push_back(channel);
    ApplyAllParameters();
    UpdateChannel3D(*instance, 0.0f);
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RegisterPlayingSource(*this);
    // The pause flag belongs to the whole source, so a one-shot played on a paused source also
    // lets its main channel continue.
    m_Paused = false;
    UpdatePauseState();
}

void AudioSource::Stop(bool stopOneShots)
{
    // A stopped source has no planned start left, so a later pause must not shift one.
    m_HasScheduledStart = false;
    if (SoundChannelInstance* main = m_Channel.GetInstance())
        main->Stop();
    m_Channel = SoundChannel();
    if (stopOneShots)
    {
        // Stopping a channel can lead back to ChannelStopped, which erases from m_OneShots; the
        // walk therefore uses a copy.
        dynamic_array<SoundChannel> shots(kMemTempAlloc);
        shots.assign(m_OneShots.begin(), m_OneShots.end());
        for (const SoundChannel& c : shots)
            if (SoundChannelInstance* i = c.GetInstance())
                i->Stop();
        m_OneShots.clear();
    }
    if (m_PlayingDSP != nullptr)
    {
        // A filter played in place of a clip is detached and its owner mark cleared, so it is no
        // longer tied to this source.
        AUDIO_REPORT(m_PlayingDSP->remove(), "m_PlayingDSP->remove()");
        void* user = nullptr;
        if (m_PlayingDSP->getUserData(&user) == FMOD_OK && user != nullptr)
            static_cast<AudioCustomFilter*>(user)->m_SourceOwner = nullptr;
        m_PlayingDSP = nullptr;
    }
    // One-shots that are still sounding need the filters and the manager's updates, so both are
    // dropped only when none remain. After Stop(true) that is always the case.
    if (m_OneShots.empty())
    {
        std::vector<DSP*> units;
        CollectFilterUnits(false, units);
        for (DSP* dsp : units)
            AUDIO_REPORT(dsp->remove(), "dsp->remove()");
        if (AudioManager* manager = GetAudioManagerPtr())
            manager->UnregisterSource(*this);
    }
}

// Matches channels by their shared-data pointer, so the instance itself need not be reachable any
// more. The end of the main channel also cancels a start still pending; the end of a one-shot only
// removes its entry.
void AudioSource::ChannelStopped(WeakPtr<SoundChannelInstance>::SharedData* channel)
{
    if (channel != nullptr && channel == m_Channel.GetSharedData())
    {
        m_Channel = SoundChannel();
        m_HasScheduledStart = false;
        if (AudioManager* manager = GetAudioManagerPtr())
            manager->CancelPendingStart(*this);
        return;
    }
    m_OneShots.erase(std::remove_if(m_OneShots.begin(), m_OneShots.end(), [&](const SoundChannel& c) { return c.GetSharedData() == channel; }),
                     m_OneShots.end());
}

void AudioSource::Pause()
{
    m_Paused = true;
    UpdatePauseState();
}

void AudioSource::UnPause()
{
    m_Paused = false;
    UpdatePauseState();
}

void AudioSource::UpdatePauseState()
{
    AudioManager* manager = GetAudioManagerPtr();
    // Two pauses are combined: p comes from the manager and depends on whether this source ignores
    // the listener pause, while m_Paused is the source's own. A channel runs only when neither
    // holds.
    const bool p = manager != nullptr && manager->IsSourcePaused(m_IgnoreListenerPause);
    if (manager != nullptr)
    {
        if (p && m_PauseStartDSPClock == 0)
            m_PauseStartDSPClock = manager->QueryDSPClock();
        else if (!p && m_PauseStartDSPClock != 0)
        {
            // A start planned on the DSP clock would come too early after a manager pause, so it
            // moves by the length of the pause. Planned for 96000, paused at 48000 and resumed at
            // 72000, it becomes 120000. The std::min keeps the unsigned difference from wrapping
            // if the clock reads lower than before. A stored clock of 0 means that no pause is
            // being timed.
            const uint64_t now = manager->QueryDSPClock();
            if (m_HasScheduledStart)
                ShiftScheduledStart(now - std::min(now, m_PauseStartDSPClock));
            m_PauseStartDSPClock = 0;
        }
    }
    const bool paused = p || m_Paused;
    ForEachChannel([paused](SoundChannelInstance& c, bool) {
        c.m_Paused = paused;
        c.UpdatePauseState();
    });
}

void AudioSource::ScheduleMainChannel(uint64_t dspSample)
{
    if (SoundChannelInstance* main = m_Channel.GetInstance())
    {
        // The kit takes the 64-bit sample as two 32-bit halves: 4294967301 is passed as 1 and 5.
        // Without a main channel nothing is scheduled and the flag stays as it was.
        main->setDelay(FMOD_DELAYTYPE_DSPCLOCK_START, unsigned(dspSample >> 32), unsigned(dspSample));
        m_HasScheduledStart = true;
    }
}

void AudioSource::ShiftScheduledStart(uint64_t samples)
{
    SoundChannelInstance* main = m_Channel.GetInstance();
    if (main == nullptr || !m_HasScheduledStart)
        return;
    unsigned hi = 0, lo = 0;
    main->getDelay(FMOD_DELAYTYPE_DSPCLOCK_START, &hi, &lo);
    // The halves are joined before adding so that a carry reaches the upper one: 0 and 4294967295
    // plus one sample become 1 and 0.
    const uint64_t start = (uint64_t(hi) << 32 | lo) + samples;
    main->setDelay(FMOD_DELAYTYPE_DSPCLOCK_START, unsigned(start >> 32), unsigned(start));
}

bool AudioSource::IsPlaying()
{
    // A start still waiting in the manager's queue counts as playing, and so does any one-shot,
    // unless the source itself is paused.
    if ((m_PendingNode.IsInList() || !m_OneShots.empty()) && !m_Paused)
        return true;
    SoundChannelInstance* main = m_Channel.GetInstance();
    if (main == nullptr)
        return false;
    bool playing = false;
    if (main->isPlaying(&playing) != FMOD_OK)
        return false;
    // Only the source's own pause matters here. A channel held by the listener or player pause
    // still counts as playing.
    if (!m_Paused)
        return true;
    return playing && !main->m_Paused;
}

// ---------------------------------------------------------------------------------------------
// Setters

void AudioSource::SetVolume(float volume)
{
    m_Volume = std::isnan(volume) ? m_Volume : std::clamp(volume, 0.0f, 1.0f);
    // The attenuation goes into a local value, so m_Volume keeps what was set. The spatial blend
    // fades it in: with a rolloff gain of 0.25, a blend of 1 multiplies by 0.25, a blend of 0.5 by
    // 0.625 and a blend of 0 by 1.
    float v = m_Volume;
    // With a spatializer the kit's rolloff is off, so the attenuation goes into the volume.
    if (m_SpatializerDSP != nullptr && m_SpatializerData != nullptr)
        v *= (GetRolloffGain() - 1.0f) * m_SpatializerData->spatialBlend + 1.0f;
    ForEachChannel([v](SoundChannelInstance& c, bool) {
        c.m_SourceVolume = v;
        c.UpdateVolume();
    });
}

void AudioSource::SetPitch(float pitch)
{
    // Infinity and NaN are refused with a warning and the old pitch stays. Finite values are not
    // limited to CheckConsistency's range of -3 to 3 here; only clips with a movie are clamped, to
    // 0 to 3.
    if (std::isinf(pitch))
    {
        ReportLogMessage("Attempt to set pitch to infinite value in AudioSource::SetPitch ignored!", 0, __FILE__, __LINE__, kLogModeScriptingWarning, GetInstanceID());
        return;
    }
    if (std::isnan(pitch))
    {
        ReportLogMessage("Attempt to set pitch to NaN value in AudioSource::SetPitch ignored!", 0, __FILE__, __LINE__, kLogModeScriptingWarning, GetInstanceID());
        return;
    }
    if (AudioClip* clip = GetAudioClip())
        if (pitch < 0 && clip->m_CompressionFormat != kAudioCompressionPCM && clip->m_LoadType != kDecompressOnLoad)
        {
            ReportLogMessage("Attempt to set pitch to a negative value in AudioSource::SetPitch ignored! This is only supported for AudioClips which are stored in an uncompressed format or will be decompressed at load time.",
                             0, __FILE__, __LINE__, kLogModeScriptingWarning, GetInstanceID());
            return;
        }
    if (AudioClip* clip = GetAudioClip())
        if (clip->GetLegacyData() != nullptr && clip->GetLegacyData()->movie != nullptr)
            pitch = std::clamp(pitch, 0.0f, 3.0f);
    // The member keeps its sign although the channels do not: -1.5 is stored as -1.5, and each
    // channel gets 0.
    m_Pitch = pitch;
    ForEachChannel([pitch](SoundChannelInstance& c, bool) {
        // The kit plays forwards only; a negative pitch plays silent rather than backwards.
        c.m_Pitch = std::max(pitch, 0.0f);
        c.UpdatePitch();
    });
}

void AudioSource::SetPan(float pan)
{
    // Only stored here; ApplySpatialParameters sends it with the next 3D update. NaN means centre,
    // whereas SetVolume keeps its old value on NaN.
    m_Pan2D = std::isnan(pan) ? 0.0f : std::clamp(pan, -1.0f, 1.0f);
}

void AudioSource::SetPriority(int priority)
{
    m_Priority = std::clamp(priority, 0, 256);
    const int p = m_Priority;
    ForEachChannel([p](SoundChannelInstance& c, bool) { c.setPriority(p); });
}

void AudioSource::SetDopplerLevel(float level)
{
    // NaN keeps the previous level; other values are held within 0 to 5, as in CheckConsistency.
    m_DopplerLevel = std::isnan(level) ? m_DopplerLevel : std::clamp(level, 0.0f, 5.0f);
    const float l = m_DopplerLevel;
    ForEachChannel([l](SoundChannelInstance& c, bool) { c.set3DDopplerLevel(l); });
}

void AudioSource::SetMinDistance(float d)
{
    // The kit takes both distances in one call, so each of the two setters sends the pair.
    m_MinDistance = std::isnan(d) ? m_MinDistance : std::max(d, 0.0f);
    const float lo = m_MinDistance, hi = m_MaxDistance;
    ForEachChannel([lo, hi](SoundChannelInstance& c, bool) { c.set3DMinMaxDistance(lo, hi); });
}

void AudioSource::SetMaxDistance(float d)
{
    // The maximum is lifted to the minimum: with a minimum of 10, a request for 4 gives 10. When
    // both change, the minimum therefore has to be set first.
    m_MaxDistance = std::isnan(d) ? m_MaxDistance : std::max(d, m_MinDistance);
    const float lo = m_MinDistance, hi = m_MaxDistance;
    ForEachChannel([lo, hi](SoundChannelInstance& c, bool) { c.set3DMinMaxDistance(lo, hi); });
}

void AudioSource::SetLoop(bool loop)
{
    m_Loop = loop;
    // One-shots are told not to loop whatever the source's setting, as a looping one-shot would
    // never end by itself.
    ForEachChannel([loop](SoundChannelInstance& c, bool main) { c.SetLoop(main ? loop : false); });
}

void AudioSource::SetMute(bool mute)
{
    m_Mute = mute;
    ForEachChannel([mute](SoundChannelInstance& c, bool) { c.setMute(mute); });
}

void AudioSource::SetAudioClip(AudioClip* clip)
{
    // Identity is compared by instance ID, with 0 for no clip. Setting the clip already in place
    // leaves the sound running; a different one stops everything, one-shots included, before the
    // reference changes.
    const InstanceID id = clip != nullptr ? clip->GetInstanceID() : 0;
    if (id == m_AudioClip.GetInstanceID())
        return;
    Stop(true);
    m_AudioClip = PPtr<AudioClip>(clip);
}

void AudioSource::SetOutputAudioMixerGroup(AudioMixerGroup* group)
{
    const InstanceID id = group != nullptr ? group->GetInstanceID() : 0;
    if (id == m_OutputAudioMixerGroup.GetInstanceID())
        return;
    m_OutputAudioMixerGroup = PPtr<AudioMixerGroup>(group);
    // Sounding channels follow at once, because they sit in the dry group and move with it.
    ApplyRouting();
}

void AudioSource::WakeUpOutputMixer()
{
    // Called by both play paths before they create a channel. A source without a group, or a group
    // without a mixer, has nothing to wake.
    if (AudioMixerGroup* group = m_OutputAudioMixerGroup.Get())
        if (AudioMixer* mixer = group->m_AudioMixer.Get())
            mixer->WakeUp();
}

void AudioSource::SetSpatialBlend(float blend)
{
    // Replaces the whole blend curve, including one that varied with distance. The channels take
    // the new value at the next 3D update.
    SetSingleKey(m_PanLevelCustomCurve, 0, std::isnan(blend) ? 0.0f : std::clamp(blend, 0.0f, 1.0f));
}

// ---------------------------------------------------------------------------------------------
// Frame updates and 3D

void AudioSource::Update(float deltaTime)
{
    // The mode is worked out at the first update and then kept. Since Update and FixedUpdate each
    // act on their own mode, a source is refreshed by one of them and not by both.
    if (m_UpdateMode == kAudioUpdateUndecided)
        m_UpdateMode = AudioManager::UpdateModeFor(*this);
    // The rate turns a position change into a velocity: a step of 0.02 gives 50, so a move of 0.5
    // means a speed of 25. A zero step gives rate 0 and thus no estimated velocity, instead of a
    // division by zero.
    if (m_UpdateMode == kAudioUpdateFrame && IsActiveAndEnabled())
        UpdateAll3D(deltaTime > 0 ? 1.0f / deltaTime : 0.0f);
}

void AudioSource::FixedUpdate(float fixedDeltaTime)
{
    if (m_UpdateMode == kAudioUpdateUndecided)
        m_UpdateMode = AudioManager::UpdateModeFor(*this);
    if (m_UpdateMode == kAudioUpdateFixed && IsActiveAndEnabled())
        UpdateAll3D(fixedDeltaTime > 0 ? 1.0f / fixedDeltaTime : 0.0f);
}

void AudioSource::UpdateAll3D(float inverseDeltaTime)
{
    dynamic_array<SoundChannel> shots(kMemTempAlloc);
    shots.assign(m_OneShots.begin(), m_OneShots.end());
    for (const SoundChannel& c : shots)
        if (SoundChannelInstance* i = c.GetInstance())
            UpdateChannel3D(*i, inverseDeltaTime);
    if (SoundChannelInstance* main = m_Channel.GetInstance())
        UpdateChannel3D(*main, inverseDeltaTime);
}

void AudioSource::UpdateChannel3D(SoundChannelInstance& channel, float inverseDeltaTime)
{
    // A channel that has ended (its end callback still to come this frame) takes no settings:
    // each would fail on the released handle.
    bool playing = false;
    if (channel.GetFMODChannel() != nullptr && (channel.GetFMODChannel()->isPlaying(&playing) != FMOD_OK || !playing))
        return;
    const Vector3f position = CurrentPosition();
    Vector3f velocity = (position - m_LastPosition) * inverseDeltaTime;
    // A body moved by the physics knows its own velocity; the position change of one step is
    // only an estimate of it.
    if (GameObject* go = GetGameObjectPtr())
        if (Component* body = go->GetComponentByExactClassID(kAudioRigidbodyClassID))
            if (IPhysics* physics = GetIPhysics())
                velocity = physics->GetRigidbodyVelocity(static_cast<Rigidbody&>(*body));
    const FMOD_VECTOR pos{position.x, position.y, position.z}, vel{velocity.x, velocity.y, velocity.z};
    channel.set3DAttributes(&pos, &vel);
    AudioManager* manager = GetAudioManagerPtr();
    AudioListener* listener = manager != nullptr ? manager->GetFirstListener() : nullptr;
    // Without a listener the distance is 0, so the curves are read at their start.
    const float distance = listener != nullptr ? Magnitude(position - listener->GetLastPosition()) : 0.0f;
    ApplySpatialParameters(channel, distance);
    ApplyReverbZoneMix(channel, distance);
    UpdateSpatializerMatrices();
    m_LastPosition = position;
    // The attenuation the kit's rolloff callback reads on the mixer thread.
    channel.m_RolloffGain.store(EvaluateRolloff(distance), std::memory_order_relaxed);
    // Must follow ApplySpatialParameters: with a spatializer, SetVolume works the fresh blend and
    // the current distance into the channel volume. This is how attenuation follows movement in
    // that case.
    SetVolume(m_Volume);
}

// Samples the old rolloff formula into a curve, with the source volume already multiplied in. Keys
// lie at 0, then at 0.1 doubling while below the maximum distance, then at the maximum; a maximum
// of 500 gives 15 keys. With factor 1, volume 1 and limits 0 to 1, distance 4 yields 0.25. Key
// times are plain distances here, not fractions.
void AudioSource::ConvertLegacyRolloff(float rolloffFactor, float minVolume, float maxVolume)
{
    auto gain = [&](float d) {
        // Near the source the denominator can reach zero or below: factor 2 at distance 0 gives
        // -1. The factor is then taken as 1, leaving the plain volume before the limits.
        const float denominator = (d - 1.0f) * rolloffFactor + 1.0f;
        const float g = m_Volume * (denominator > 0 ? 1.0f / denominator : 1.0f);
        return std::max(std::min(g, maxVolume), minVolume);
    };
    m_RolloffCustomCurve.Assign(nullptr, nullptr);
    m_RolloffCustomCurve.AddKey(Keyframe(0.0f, gain(0.0f)));
    for (float d = 0.1f; m_MaxDistance > d; d *= 2.0f)
    {
        // The slopes are measured separately on each side, a tenth of the distance away, so a key
        // next to a volume limit can have a different slope before and after it.
        const float step = d / 10.0f;
        Keyframe key(d, gain(d));
        key.inSlope = (gain(d) - gain(d - step)) / step;
        key.outSlope = (gain(d + step) - gain(d)) / step;
        m_RolloffCustomCurve.AddKey(key);
    }
    m_RolloffCustomCurve.AddKey(Keyframe(m_MaxDistance, gain(m_MaxDistance)));
}

// Turns key times from distances into fractions of the maximum distance, the form CurveLookup and
// EvaluateRolloff use: with a maximum of 500, a key at 50 moves to 0.1. It must run once per
// curve, as a second pass would shrink the times again. The reverb send curve is not touched.
void AudioSource::ScaleLegacyCurveTimes()
{
    // A non-positive limit cannot scale; the curves keep their times and the limit is clamped
    // when the source is checked.
    if (!(m_MaxDistance > 0) || !std::isfinite(1.0f / m_MaxDistance))
        return;
    for (AnimationCurve* curve : {&m_RolloffCustomCurve, &m_PanLevelCustomCurve, &m_SpreadCustomCurve})
        curve->ScaleTime(1.0f / m_MaxDistance);
}

float AudioSource::CurveLookup(const AnimationCurve& curve, float distance) const
{
    if (curve.GetKeyCount() == 0)
        return 0.0f;
    // Curves with several keys are read at the fraction of the maximum distance. A single key is a
    // constant, and with a maximum of 0 the first key's value stands in, which avoids dividing by
    // zero.
    if (m_MaxDistance > 0 && curve.GetKeyCount() != 1)
        return curve.EvaluateWithoutCache(distance / m_MaxDistance);
    return curve.GetKey(0).value;
}

void AudioSource::ApplySpatialParameters(SoundChannelInstance& channel, float distance)
{
    const float blend = std::clamp(CurveLookup(m_PanLevelCustomCurve, distance), 0.0f, 1.0f);
    const float spreadValue = CurveLookup(m_SpreadCustomCurve, distance);
    const float spread = spreadValue < 0 ? 0.0f : spreadValue > 1 ? 1.0f : spreadValue;
    const float pan = std::clamp(m_Pan2D, -1.0f, 1.0f);
    if (m_SpatializerDSP != nullptr)
    {
        // The plug-in pans; the kit's own panning is neutral.
        AUDIO_REPORT(channel.set3DPanLevel(0.0f), "channel->set3DPanLevel (0.0f)");
        AUDIO_REPORT(channel.set3DSpread(180.0f), "channel->set3DSpread (180.0f)");
        AUDIO_REPORT(channel.setPan(0.0f), "channel->setPan (0.0f)");
    }
    else
    {
        // Spread is stored as 0 to 1 and sent in degrees: 0.25 becomes 90.
        AUDIO_REPORT(channel.set3DPanLevel(blend), "channel->set3DPanLevel (spatialBlendLevel)");
        AUDIO_REPORT(channel.set3DSpread(spread * 360.0f), "channel->set3DSpread (spread * 360.0f)");
        AUDIO_REPORT(channel.setPan(pan), "channel->setPan (stereoPan)");
    }
    // The plug-in gets the real blend, spread and pan here, as the kit was only given neutral
    // ones. SetVolume later reads this blend.
    if (m_SpatializerData != nullptr)
    {
        m_SpatializerData->spatialBlend = blend;
        m_SpatializerData->spread = spread * 360.0f;
        m_SpatializerData->stereoPan = pan;
    }
}

void AudioSource::UpdateSpatializerMatrices()
{
    if (m_SpatializerDSP == nullptr || m_SpatializerData == nullptr)
        return;
    GameObject* go = GetGameObjectPtr();
    Transform* t = go != nullptr ? go->GetTransformPtr() : nullptr;
    if (t == nullptr)
        return;
    const Matrix4x4f localToWorld = t->GetLocalToWorldMatrix();
    std::memcpy(m_SpatializerData->sourceMatrix, localToWorld.GetPtr(), sizeof(m_SpatializerData->sourceMatrix));
    AudioManager* manager = GetAudioManagerPtr();
    AudioListener* listener = manager != nullptr ? manager->GetFirstListener() : nullptr;
    // With no listener, the source's own local-to-world matrix is passed in its place, so the
    // plug-in still gets a filled matrix.
    const Matrix4x4f& listenerMatrix = listener != nullptr ? listener->GetWorldToLocalMatrix() : localToWorld;
    std::memcpy(m_SpatializerData->listenerMatrix, listenerMatrix.GetPtr(), sizeof(m_SpatializerData->listenerMatrix));
}

void AudioSource::ApplyReverbZoneMix(SoundChannelInstance& channel, float distance)
{
    const float mix = m_BypassReverbZones ? 0.0f : std::clamp(CurveLookup(m_ReverbZoneMixCustomCurve, distance), 0.0f, 1.1f);
    if (m_SpatializerData != nullptr)
        m_SpatializerData->reverbZoneMix = mix;
    // The present properties are read first so that only Room changes and the other fields go back
    // as they were.
    FMOD_REVERB_CHANNELPROPERTIES props{0, 0, 0, nullptr};
    AUDIO_REPORT(channel.getReverbProperties(&props), "channel->getReverbProperties (&props)");
    // Room is in hundredths of a decibel. A mix of 0.5 gives -602 and 1 gives 0; above 1 the scale
    // turns linear, so 1.1 gives 1000. Zero has its own branch because its logarithm is not
    // finite.
    if (mix > 1.0f)
        props.Room = int((mix - 1.0f) * 10000.0f);
    else if (mix > 0.0f)
        props.Room = int(2000.0f * std::log10(mix));
    else
        props.Room = -10000;
    AUDIO_REPORT(channel.setReverbProperties(&props), "channel->setReverbProperties(&props)");
}

// Returns the attenuation for a distance, always within 0 to 1. An unknown mode leaves the gain at
// 1.
float AudioSource::EvaluateRolloff(float d) const
{
    const float lo = m_MinDistance, hi = m_MaxDistance;
    float gain = 1.0f;
    switch (m_RolloffMode)
    {
        case kRolloffLogarithmic:
        {
            const AudioManager* manager = GetAudioManagerPtr();
            const float scale = manager != nullptr ? manager->GetRolloffScale() : 1.0f;
            // The scale stretches only the part beyond the minimum distance. With minimum 1, scale
            // 2 and distance 3, the effective distance is 5 and the gain 0.2 instead of about
            // 0.33.
            if (scale != 1.0f && lo < d)
                d = lo + scale * (d - lo);
            // Inside the minimum distance the quotient exceeds 1 and the final clamp brings it
            // back to 1. The tiny lower bound prevents a division by zero.
            gain = lo / std::max(d, 0.000001f);
            break;
        }
        case kRolloffLinear:
            // With distances 1 and 5, a listener at 2 gets 0.75. Beyond the maximum the result is
            // negative and is clamped to 0; an empty span counts as full volume.
            gain = hi - lo <= 0 ? 1.0f : (hi - d) / (hi - lo);
            break;
        case kRolloffCustom:
            gain = hi <= 0 ? 1.0f : m_RolloffCustomCurve.EvaluateWithoutCache(d / hi);
            break;
        default:
            break;
    }
    // A NaN from a curve or distance becomes silence, since std::clamp would pass it on.
    return std::isnan(gain) ? 0.0f : std::clamp(gain, 0.0f, 1.0f);
}

// Works out the distance from the current positions, not from a stored value, so SetVolume gets a
// matching gain outside the frame updates too.
float AudioSource::GetRolloffGain() const
{
    AudioManager* manager = GetAudioManagerPtr();
    AudioListener* listener = manager != nullptr ? manager->GetFirstListener() : nullptr;
    const float d = listener != nullptr ? Magnitude(CurrentPosition() - listener->GetLastPosition()) : 0.0f;
    const float gain = EvaluateRolloff(d);
    // A spatializer may replace the engine's attenuation; a failing callback keeps it.
    if (m_SpatializerDSP != nullptr && m_SpatializerData != nullptr && m_SpatializerData->distanceAttenuationCallback != nullptr)
    {
        void* state = nullptr;
        if (m_SpatializerDSP->getUserData(&state) == FMOD_OK && state != nullptr)
        {
            // The engine's gain is the starting value, so a callback that returns 0 without
            // writing a result leaves the attenuation unchanged. A value it does write is returned
            // without a further clamp.
            float result = gain;
            if (m_SpatializerData->distanceAttenuationCallback(static_cast<AudioEffectState*>(state), d, gain, &result) == 0)
                return result;
        }
    }
    return gain;
}
