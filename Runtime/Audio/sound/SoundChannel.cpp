/*
 * Implements one playback as a record that can be configured before the kit has a channel for it.
 * Setters store the value in m_Buffer and then either mark it pending or forward it at once,
 * depending on whether m_FMODChannel is set. SetFMODChannel attaches the kit channel and replays
 * the pending values, followed by volume, pitch and pause. When the kit reports the end of the
 * channel, the callback destroys the record, and SoundChannel handles that still point at its
 * shared data then read null. The setters and update methods assert the main thread.
 */
#include "Runtime/Audio/sound/SoundChannel.h"

#include <algorithm>

#include "Runtime/Audio/AudioKitResult.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Audio/sound/SoundManager.h"
#include "Runtime/Core/Memory/MemoryManager.h"

using namespace AudioKit;

uint32_t SoundChannelInstance::GetSoundUserDataTag()
{
    // Computed on the first call and kept. The tag depends only on the name string, so changing
    // that string changes the tag.
    static const uint32_t tag = ComputeSoundUserDataTag(kSoundUserDataTypeName);
    return tag;
}

// ---------------------------------------------------------------------------------------------
// Handle

SoundChannel::SoundChannel(SharedData* data) : m_Data(data)
{
    if (m_Data != nullptr)
        m_Data->AddRef();
}

SoundChannel::SoundChannel(const SoundChannel& o) : SoundChannel(o.m_Data) {}

SoundChannel& SoundChannel::operator=(const SoundChannel& o)
{
    // Adding before releasing keeps self-assignment valid: a count of 1 goes 1, 2, 1, whereas
    // releasing first would reach 0 while the data is still needed.
    if (o.m_Data != nullptr)
        o.m_Data->AddRef();
    if (m_Data != nullptr)
        m_Data->Release();
    m_Data = o.m_Data;
    return *this;
}

SoundChannel::~SoundChannel()
{
    // The reference covers the shared data, not the instance, so dropping the last handle does not
    // stop the playback.
    if (m_Data != nullptr)
        m_Data->Release();
}

// The new instance is not playing and is not yet in a sound's channel list;
// SoundHandle::Instance::CreateChannel takes care of both. It lives in MemAlloc memory, so whoever
// ends it must run the destructor and then MemFree with kMemAudio, as FMODChannelCallback does.
SoundChannel SoundChannel::Create(const SoundHandle& sound, bool paused)
{
    AssertMainThread("static SoundChannel SoundChannel::Create(const SoundHandle &, bool)");
    void* memory = MemAlloc(sizeof(SoundChannelInstance), 16, kMemAudio, 0, __FILE__, __LINE__);
    SoundChannelInstance* instance = new (memory) SoundChannelInstance(sound, paused);
    // The count is now 2: one reference the instance holds on its own shared data and one for the
    // returned handle.
    return SoundChannel(instance->GetSharedData());
}

// Gives null when the handle is empty or the playback has ended, so a caller that may hold an old
// channel checks IsValid first.
SoundChannelInstance* SoundChannel::operator->() const
{
    AssertMainThread("SoundChannelInstance *SoundChannel::operator->() const");
    return GetInstance();
}

// ---------------------------------------------------------------------------------------------
// Instance

SoundChannelInstance::SoundChannelInstance(const SoundHandle& sound, bool paused)
    : m_SoundHandle(sound), m_ChannelListNode(this), m_PendingNode(this), m_AllChannelsNode(this), m_Paused(paused)
{
    // SetFMODChannel later hands the kit a pointer to m_UserData, so the object must stay at this
    // address for as long as the channel is attached.
    m_UserData.Set(this);
    m_ChannelData = WeakPtr<SoundChannelInstance>::SharedData::Create(this, kMemAudio);
    // Being in m_AllChannels is what gets Update called on this record, and with it the retry of a
    // position the kit was not ready for.
    if (SoundManager* manager = GetSoundManager())
        manager->m_AllChannels.push_back(m_AllChannelsNode);
}

SoundChannelInstance::~SoundChannelInstance()
{
    // The link is cleared before the call so that the owner is told once, even if the call leads
    // back here. This has to happen before ClearTarget, while m_ChannelData still leads to the
    // instance.
    if (m_Owner != nullptr)
    {
        AudioSource* owner = m_Owner;
        m_Owner = nullptr;
        owner->ChannelStopped(m_ChannelData);
    }
    // The kit must not find this record again (its rolloff callback reads it on the mixer thread).
    if (m_FMODChannel != nullptr)
        m_FMODChannel->setUserData(nullptr);
    // The lists run through nodes stored inside this object, so it must leave all three before its
    // memory is freed.
    m_ChannelListNode.RemoveFromList();
    m_PendingNode.RemoveFromList();
    m_AllChannelsNode.RemoveFromList();
    // From here on the remaining handles read null instead of a dangling pointer. The Release
    // below gives up only the instance's own reference; the shared data lives on while handles
    // hold it.
    m_ChannelData->ClearTarget();
    m_ChannelData->Release();
    m_ChannelData = nullptr;
    // May drop the last handle on the sound, which then queues itself for disposal. It is only
    // queued here, not destroyed, so a caller that is walking the sound's channels keeps a valid
    // instance.
    m_SoundHandle.Release();
}

// Body shared by the setters with one value. It expects a parameter called value and returns on
// both paths, so nothing placed after it would run. The value is buffered in either case. For
// example, setPan(0.5f) without a kit channel stores 0.5, sets panPending and anyPending and
// returns FMOD_OK; Apply sends it later. With a channel the mark is cleared and the kit's own
// result is returned.
#define CHANNEL_SETTER(signature, field, mark, kitCall, callText) \
    AssertMainThread(signature);                                   \
    m_Buffer.field = value;                                        \
    if (m_FMODChannel == nullptr)                                  \
    {                                                              \
        m_Buffer.mark = true;                                      \
        m_Buffer.anyPending = true;                                \
        return FMOD_OK;                                            \
    }                                                              \
    m_Buffer.mark = false;                                         \
    {                                                              \
        const FMOD_RESULT r = (kitCall);                           \
        AUDIO_REPORT(r, callText);                                 \
        return r;                                                  \
    }

FMOD_RESULT SoundChannelInstance::set3DAttributes(const FMOD_VECTOR* pos, const FMOD_VECTOR* vel)
{
    AssertMainThread("FMOD_RESULT SoundChannelInstance::set3DAttributes(const FMOD_VECTOR *, const FMOD_VECTOR *)");
    // A null pointer means that this half is left as it was.
    if (pos != nullptr)
        m_Buffer.pos = *pos;
    if (vel != nullptr)
        m_Buffer.vel = *vel;
    if (m_FMODChannel == nullptr)
    {
        // Combining with the old mark keeps earlier requests: a call with only a position followed
        // by one with only a velocity leaves both marks set.
        m_Buffer.posPending = m_Buffer.posPending || pos != nullptr;
        m_Buffer.velPending = m_Buffer.velPending || vel != nullptr;
        m_Buffer.anyPending = true;
        return FMOD_OK;
    }
    m_Buffer.posPending = m_Buffer.velPending = false;
    // The caller's own vectors: a null one leaves the kit's value alone (a buffered velocity the
    // kit never took must not reach it now).
    const FMOD_RESULT r = m_FMODChannel->set3DAttributes(pos, vel);
    AUDIO_REPORT(r, "m_FMODChannel->set3DAttributes(pos, vel)");
    return r;
}

FMOD_RESULT SoundChannelInstance::set3DDopplerLevel(float value)
{
    CHANNEL_SETTER("FMOD_RESULT SoundChannelInstance::set3DDopplerLevel(float)", dopplerlevel, dopplerPending,
                   m_FMODChannel->set3DDopplerLevel(value), "m_FMODChannel->set3DDopplerLevel(dopplerlevel)")
}

FMOD_RESULT SoundChannelInstance::set3DMinMaxDistance(float minDist, float maxDist)
{
    AssertMainThread("FMOD_RESULT SoundChannelInstance::set3DMinMaxDistance(float, float)");
    m_Buffer.minDist = minDist;
    m_Buffer.maxDist = maxDist;
    if (m_FMODChannel == nullptr)
    {
        m_Buffer.minDistPending = m_Buffer.maxDistPending = m_Buffer.anyPending = true;
        return FMOD_OK;
    }
    m_Buffer.minDistPending = m_Buffer.maxDistPending = false;
    // Puts the range in order for the kit: the minimum is at least 0 and the maximum at least the
    // minimum. Distances (-2, 5) go out as (0, 5), and (10, 4) as (10, 10).
    const float lo = std::max(minDist, 0.0f);
    const float hi = std::max(lo, maxDist);
    const FMOD_RESULT r = m_FMODChannel->set3DMinMaxDistance(lo, hi);
    AUDIO_REPORT(r, "m_FMODChannel->set3DMinMaxDistance(minDist, maxDist)");
    return r;
}

FMOD_RESULT SoundChannelInstance::set3DPanLevel(float value)
{
    // With a channel attached, a level of 1.5 is sent as 1.0 and -0.2 as 0.0.
    CHANNEL_SETTER("FMOD_RESULT SoundChannelInstance::set3DPanLevel(float)", panlevel, panlevelPending,
                   m_FMODChannel->set3DPanLevel(std::clamp(value, 0.0f, 1.0f)), "m_FMODChannel->set3DPanLevel(panlevel)")
}

FMOD_RESULT SoundChannelInstance::set3DSpread(float value)
{
    // With a channel attached, the angle is held to 0 through 360, so 400 is sent as 360.
    CHANNEL_SETTER("FMOD_RESULT SoundChannelInstance::set3DSpread(float)", spread, spreadPending,
                   m_FMODChannel->set3DSpread(std::clamp(value, 0.0f, 360.0f)), "m_FMODChannel->set3DSpread(spread)")
}

FMOD_RESULT SoundChannelInstance::setChannelGroup(ChannelGroup* value)
{
    CHANNEL_SETTER("FMOD_RESULT SoundChannelInstance::setChannelGroup(FMOD::ChannelGroup *)", group, groupPending,
                   m_FMODChannel->setChannelGroup(value), "m_FMODChannel->setChannelGroup(group)")
}

FMOD_RESULT SoundChannelInstance::setDelay(FMOD_DELAYTYPE type, unsigned hi, unsigned lo)
{
    AssertMainThread("FMOD_RESULT SoundChannelInstance::setDelay(FMOD_DELAYTYPE, unsigned int, unsigned int)");
    // The type indexes the delay arrays below, so a value outside the enum is refused before
    // anything is stored.
    if (type < 0 || type >= FMOD_DELAYTYPE_MAX)
        return FMOD_ERR_INVALID_PARAM;
    m_Buffer.delayhi[type] = hi;
    m_Buffer.delaylo[type] = lo;
    if (m_FMODChannel == nullptr)
    {
        m_Buffer.delayhiPending[type] = m_Buffer.delayloPending[type] = m_Buffer.anyPending = true;
        return FMOD_OK;
    }
    m_Buffer.delayhiPending[type] = m_Buffer.delayloPending[type] = false;
    const FMOD_RESULT r = m_FMODChannel->setDelay(type, hi, lo);
    AUDIO_REPORT(r, "m_FMODChannel->setDelay(delaytype, delayhi, delaylo)");
    return r;
}

FMOD_RESULT SoundChannelInstance::setPan(float value)
{
    CHANNEL_SETTER("FMOD_RESULT SoundChannelInstance::setPan(float)", pan, panPending, m_FMODChannel->setPan(value), "m_FMODChannel->setPan(pan)")
}

FMOD_RESULT SoundChannelInstance::setPriority(int value)
{
    CHANNEL_SETTER("FMOD_RESULT SoundChannelInstance::setPriority(int)", priority, priorityPending,
                   m_FMODChannel->setPriority(value), "m_FMODChannel->setPriority(priority)")
}

FMOD_RESULT SoundChannelInstance::setReverbProperties(const FMOD_REVERB_CHANNELPROPERTIES* props)
{
    AssertMainThread("FMOD_RESULT SoundChannelInstance::setReverbProperties(const FMOD_REVERB_CHANNELPROPERTIES *)");
    // A null argument keeps the properties already in the buffer, and those are what the kit
    // receives below.
    if (props != nullptr)
        m_Buffer.reverbproperties = *props;
    if (m_FMODChannel == nullptr)
    {
        m_Buffer.reverbPending = m_Buffer.anyPending = true;
        return FMOD_OK;
    }
    m_Buffer.reverbPending = false;
    const FMOD_RESULT r = m_FMODChannel->setReverbProperties(&m_Buffer.reverbproperties);
    AUDIO_REPORT(r, "m_FMODChannel->setReverbProperties(reverbproperties)");
    return r;
}

FMOD_RESULT SoundChannelInstance::setMute(bool value)
{
    CHANNEL_SETTER("FMOD_RESULT SoundChannelInstance::setMute(bool)", mute, mutePending, m_FMODChannel->setMute(value), "m_FMODChannel->setMute(mute)")
}

FMOD_RESULT SoundChannelInstance::SetLoop(bool value)
{
    CHANNEL_SETTER("FMOD_RESULT SoundChannelInstance::SetLoop(bool)", loop, loopPending,
                   m_FMODChannel->setMode(value ? FMOD_LOOP_NORMAL : FMOD_LOOP_OFF), "m_FMODChannel->setMode(loop ? FMOD_LOOP_NORMAL : FMOD_LOOP_OFF)")
}

#undef CHANNEL_SETTER

FMOD_RESULT SoundChannelInstance::SetPositionPCM(unsigned samples)
{
    AssertMainThread("FMOD_RESULT SoundChannelInstance::SetPositionPCM(UInt32)");
    m_Buffer.position_pcm = samples;
    if (m_FMODChannel == nullptr)
    {
        m_Buffer.positionPending = m_Buffer.anyPending = true;
        return FMOD_OK;
    }
    m_Buffer.positionPending = false;
    const FMOD_RESULT r = m_FMODChannel->setPosition(samples, FMOD_TIMEUNIT_PCM);
    // The kit cannot seek yet. The request is marked again and Update retries it until the kit
    // accepts it; the wait is not reported as an error.
    if (r == FMOD_ERR_NOTREADY)
        m_Buffer.positionPending = m_Buffer.anyPending = true;
    else
        AUDIO_REPORT(r, "result");
    // Callers get FMOD_OK whatever the kit answered; failures other than a wait show up only
    // through AUDIO_REPORT.
    return FMOD_OK;
}

// Answers from the buffer and never asks the kit, so it gives the last values passed to setDelay,
// or 0 if there were none. Either output pointer may be null.
FMOD_RESULT SoundChannelInstance::getDelay(FMOD_DELAYTYPE type, unsigned* hi, unsigned* lo)
{
    AssertMainThread("FMOD_RESULT SoundChannelInstance::getDelay(FMOD_DELAYTYPE, unsigned int *, unsigned int *)");
    if (type < 0 || type >= FMOD_DELAYTYPE_MAX)
        return FMOD_ERR_INVALID_PARAM;
    if (hi != nullptr)
        *hi = m_Buffer.delayhi[type];
    if (lo != nullptr)
        *lo = m_Buffer.delaylo[type];
    return FMOD_OK;
}

FMOD_RESULT SoundChannelInstance::getReverbProperties(FMOD_REVERB_CHANNELPROPERTIES* props)
{
    AssertMainThread("FMOD_RESULT SoundChannelInstance::getReverbProperties(FMOD_REVERB_CHANNELPROPERTIES *)");
    if (props == nullptr)
        return FMOD_OK;
    *props = m_Buffer.reverbproperties;
    // Without a channel the buffered properties copied above are the answer; with one, the kit is
    // handed that copy to fill in.
    if (m_FMODChannel == nullptr)
        return FMOD_OK;
    const FMOD_RESULT r = m_FMODChannel->getReverbProperties(props);
    AUDIO_REPORT(r, "m_FMODChannel->getReverbProperties(reverbproperties)");
    return r;
}

FMOD_RESULT SoundChannelInstance::isPlaying(bool* playing)
{
    AssertMainThread("FMOD_RESULT SoundChannelInstance::isPlaying(bool *)");
    // A channel still waiting for its sound counts as not playing. IsPending tells that case apart
    // from one that has ended.
    if (m_FMODChannel == nullptr)
    {
        if (playing != nullptr)
            *playing = false;
        return FMOD_OK;
    }
    const FMOD_RESULT r = m_FMODChannel->isPlaying(playing);
    AUDIO_REPORT(r, "m_FMODChannel->isPlaying(playing)");
    return r;
}

// Does nothing without a channel, since the volume fields keep their values and
// ApplyBufferedParameters calls this again on attachment.
void SoundChannelInstance::UpdateVolume()
{
    AssertMainThread("void SoundChannelInstance::UpdateVolume()");
    if (m_FMODChannel == nullptr)
        return;
    float mixVolume = m_SourceVolume;
    // A source volume of 0.8 with a one-shot volume of 0.5 gives 0.4 for a one-shot; otherwise the
    // second factor is ignored and 0.8 is sent.
    if (IsOneShot())
        mixVolume *= m_OneShotVolume;
    AUDIO_REPORT(m_FMODChannel->setVolume(mixVolume), "m_FMODChannel->setVolume(mixVolume)");
}

void SoundChannelInstance::UpdatePitch()
{
    AssertMainThread("void SoundChannelInstance::UpdatePitch()");
    if (m_FMODChannel == nullptr)
        return;
    // m_Pitch is a ratio on the channel's own rate: 1.5 on a base of 44100 sets 66150.
    AUDIO_REPORT(m_FMODChannel->setFrequency(m_Pitch * m_BaseFrequency), "m_FMODChannel->setFrequency(m_Pitch * m_BaseFrequency)");
}

void SoundChannelInstance::UpdatePauseState()
{
    AssertMainThread("void SoundChannelInstance::UpdatePauseState()");
    if (m_FMODChannel == nullptr)
        return;
    const bool paused = m_Paused;
    AUDIO_REPORT(m_FMODChannel->setPaused(paused), "m_FMODChannel->setPaused(paused)");
}

// Passing null only detaches the record. For a real channel, user data is set before the callback
// so that the callback can find this instance.
void SoundChannelInstance::SetFMODChannel(Channel* fmodchannel)
{
    AssertMainThread("void SoundChannelInstance::SetFMODChannel(FMOD::Channel *)");
    m_FMODChannel = fmodchannel;
    if (fmodchannel == nullptr)
        return;
    AUDIO_REPORT(fmodchannel->setUserData(&m_UserData), "fmodchannel->setUserData(&m_UserData)");
    AUDIO_REPORT(fmodchannel->setCallback(FMODChannelCallback), "fmodchannel->setCallback(FMODChannelCallback)");
    // Must come before the parameters are applied, because UpdatePitch multiplies by this value
    // and would otherwise work from the default of 1.
    AUDIO_REPORT(fmodchannel->getFrequency(&m_BaseFrequency), "fmodchannel->getFrequency(&m_BaseFrequency)");
    ApplyBufferedParameters();
}

void SoundChannelInstance::ApplyBufferedParameters()
{
    AssertMainThread("void SoundChannelInstance::ApplyBufferedParameters()");
    if (m_FMODChannel == nullptr)
        return;
    m_Buffer.Apply(m_FMODChannel);
    UpdateVolume();
    UpdatePitch();
    // Pause comes last: SoundHandle::Instance::CreateChannel and StartPendingChannel start the kit
    // channel paused, so nothing is heard until the other settings are in place.
    UpdatePauseState();
}

// Sends the marked values in a fixed order and clears each mark whether or not the kit accepted
// the value. Fields that were not marked are left alone, so the buffer's defaults do not overwrite
// the kit's own.
void SoundChannelInstance::ParameterBuffer::Apply(Channel* channel)
{
    if (!anyPending)
        return;
    anyPending = false;
    if (mutePending)
    {
        AUDIO_REPORT(channel->setMute(mute), "channel->setMute(mute)");
        mutePending = false;
    }
    if (loopPending)
    {
        channel->setMode(loop ? FMOD_LOOP_NORMAL : FMOD_LOOP_OFF);
        loopPending = false;
    }
    if (positionPending)
    {
        AUDIO_REPORT(channel->setPosition(position_pcm, FMOD_TIMEUNIT_PCM), "channel->setPosition(position_pcm, FMOD_TIMEUNIT_PCM)");
        positionPending = false;
    }
    if (groupPending)
    {
        AUDIO_REPORT(channel->setChannelGroup(group), "channel->setChannelGroup(group)");
        groupPending = false;
    }
    if (priorityPending)
    {
        AUDIO_REPORT(channel->setPriority(priority), "channel->setPriority(priority)");
        priorityPending = false;
    }
    if (reverbPending)
    {
        AUDIO_REPORT(channel->setReverbProperties(&reverbproperties), "channel->setReverbProperties(&reverbproperties)");
        reverbPending = false;
    }
    // Indexed by delay type, so the entries must stay in the order of the enum.
    static const char* const kDelayTexts[FMOD_DELAYTYPE_MAX] = {
        "",
        "channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_START, delayhi[FMOD_DELAYTYPE_DSPCLOCK_START], delaylo[FMOD_DELAYTYPE_DSPCLOCK_START])",
        "channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_END, delayhi[FMOD_DELAYTYPE_DSPCLOCK_END], delaylo[FMOD_DELAYTYPE_DSPCLOCK_END])",
        "channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_PAUSE, delayhi[FMOD_DELAYTYPE_DSPCLOCK_PAUSE], delaylo[FMOD_DELAYTYPE_DSPCLOCK_PAUSE])",
    };
    // Type 0 is kept for getDelay only.
    for (int type = FMOD_DELAYTYPE_DSPCLOCK_START; type <= FMOD_DELAYTYPE_DSPCLOCK_PAUSE; ++type)
        if (delayhiPending[type])
        {
            // The setter marks both halves of a delay together, so testing the high half is enough
            // to send both.
            AUDIO_REPORT(channel->setDelay(FMOD_DELAYTYPE(type), delayhi[type], delaylo[type]), kDelayTexts[type]);
            delayhiPending[type] = delayloPending[type] = false;
        }
    if (panPending)
    {
        AUDIO_REPORT(channel->setPan(pan), "channel->setPan(pan)");
        panPending = false;
    }
    if (posPending)
    {
        // Position and velocity share one kit call, so both marks are cleared with it.
        AUDIO_REPORT(channel->set3DAttributes(&pos, &vel), "channel->set3DAttributes(&pos, &vel)");
        posPending = velPending = false;
    }
    if (dopplerPending)
    {
        AUDIO_REPORT(channel->set3DDopplerLevel(dopplerlevel), "channel->set3DDopplerLevel(dopplerlevel)");
        dopplerPending = false;
    }
    if (minDistPending || maxDistPending)
    {
        AUDIO_REPORT(channel->set3DMinMaxDistance(minDist, maxDist), "channel->set3DMinMaxDistance(minDist, maxDist)");
        minDistPending = maxDistPending = false;
    }
    if (panlevelPending)
    {
        AUDIO_REPORT(channel->set3DPanLevel(panlevel), "channel->set3DPanLevel(panlevel)");
        panlevelPending = false;
    }
    if (spreadPending)
    {
        AUDIO_REPORT(channel->set3DSpread(spread), "channel->set3DSpread(spread)");
        spreadPending = false;
    }
}

// A waiting channel has no kit channel to end, so it is only flagged here and SoundManager::Update
// takes it off the pending list. An attached one is stopped through the kit.
void SoundChannelInstance::Stop()
{
    AssertMainThread("void SoundChannelInstance::Stop()");
    if (m_PendingNode.IsInList())
    {
        // No END callback will arrive for a channel that never started, so the owner is told now.
        // Clearing m_Owner keeps the destructor from telling it a second time.
        if (m_Owner != nullptr)
        {
            AudioSource* owner = m_Owner;
            m_Owner = nullptr;
            owner->ChannelStopped(m_ChannelData);
        }
        m_StopRequested = true;
    }
    // This has to stay the last step: the kit can run the END callback inside stop(), and that
    // destroys this object.
    if (m_FMODChannel != nullptr)
        AUDIO_REPORT(m_FMODChannel->stop(), "m_FMODChannel->stop()");
}

void SoundChannelInstance::Update()
{
    AssertMainThread("void SoundChannelInstance::Update()");
    // The mark is cleared only on success, so the seek is tried again on each pass until the kit
    // takes it.
    if (m_FMODChannel != nullptr && m_Buffer.positionPending)
        if (m_FMODChannel->setPosition(m_Buffer.position_pcm, FMOD_TIMEUNIT_PCM) == FMOD_OK)
            m_Buffer.positionPending = false;
}

// Ends the life of an attached instance. It is reached when a sound runs out and also from within
// Stop.
FMOD_RESULT SoundChannelInstance::FMODChannelCallback(Channel* fmodchannel, FMOD_CHANNEL_CALLBACKTYPE type, void*, void*)
{
    void* userData = nullptr;
    AUDIO_REPORT(fmodchannel->getUserData(&userData), "fmodchannel->getUserData ((void**)&userData)");
    SoundChannelInstance* instance = SoundUserDataGeneric::Get<SoundChannelInstance>(userData);
    // No instance means the record was already detached, as the destructor does by setting the
    // user data to null. Events other than END are ignored, before the main-thread check.
    if (instance == nullptr || type != FMOD_CHANNEL_CALLBACKTYPE_END)
        return FMOD_OK;
    AssertMainThread("static FMOD_RESULT SoundChannelInstance::FMODChannelCallback(FMOD_CHANNEL *, FMOD_CHANNEL_CALLBACKTYPE, void *, void *)");
    AUDIO_REPORT(fmodchannel->setUserData(nullptr), "fmodchannel->setUserData(NULL)");
    // With the pointer cleared, the destructor does not touch the kit channel that is just ending.
    instance->m_FMODChannel = nullptr;
    instance->~SoundChannelInstance();
    MemFree(instance, kMemAudio);
    return FMOD_OK;
}
