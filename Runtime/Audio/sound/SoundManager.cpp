/*
 * Opens sounds through the kit, shares them by handle, starts channels on them and destroys them
 * when they are no longer used. An instance moves through the manager's lists: loading until its
 * opening ends, then loaded, and finally disposed, where Update destroys it. Channels requested
 * too early wait in the instance's pending list and are started by Update. Disposal only queues an
 * instance, so its pointer stays usable until a later pass. Update must therefore be called
 * regularly on the main thread for loading, deferred playback and destruction to make progress.
 */
#include "Runtime/Audio/sound/SoundManager.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioKitResult.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/sound/SoundChannel.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Hash/Crc32.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Serialization/PersistentManager.h"

using namespace AudioKit;

uint32_t ComputeSoundUserDataTag(const char* typeName) { return ComputeCRC32(typeName, std::strlen(typeName)); }

// ---------------------------------------------------------------------------------------------
// Handles

uint32_t SoundHandle::Instance::GetSoundUserDataTag()
{
    static const uint32_t tag = ComputeSoundUserDataTag(kSoundUserDataTypeName);
    return tag;
}

SoundHandle::SoundHandle(SharedData* data) : m_Data(data)
{
    if (m_Data != nullptr)
        m_Data->AddRef();
}

SoundHandle::SoundHandle(const SoundHandle& o) : SoundHandle(o.m_Data) {}

SoundHandle& SoundHandle::operator=(const SoundHandle& o)
{
    // Without this test, assigning a handle to itself could run the check for the last user and
    // queue the sound while it is still held.
    if (o.m_Data == m_Data)
        return *this;
    if (o.m_Data != nullptr)
        o.m_Data->AddRef();
    Drop();
    m_Data = o.m_Data;
    return *this;
}

SoundHandle::~SoundHandle() { Drop(); }

// Drops one reference and lets the sound check whether it was the last. The target is read first
// because the shared data may be freed by Release, and m_Data is cleared before that so the handle
// is already empty.
void SoundHandle::Drop()
{
    if (m_Data == nullptr)
        return;
    Instance* instance = m_Data->GetTarget();
    SharedData* data = m_Data;
    m_Data = nullptr;
    data->Release();
    if (instance != nullptr)
        instance->ReleaseIfNotReferenced();
}

void SoundHandle::Release() { *this = SoundHandle(); }

const SoundHandle::API* SoundHandle::operator->() const
{
    AssertMainThread("SoundHandleAPI *SoundHandle::operator->() const");
    Instance* instance = GetInstance();
    if (instance == nullptr)
        return nullptr;
    // The view lives inside the handle and is refreshed on each use, so it always matches the
    // current instance.
    m_API = API(instance);
    return &m_API;
}

SoundHandle::LoadState SoundHandle::GetLoadState() const
{
    const API* api = operator->();
    return api != nullptr ? api->GetLoadState() : kUnloaded;
}

SoundHandle::LoadState SoundHandle::API::GetLoadState() const { return m_Instance != nullptr ? m_Instance->m_LoadState : kUnloaded; }

float SoundHandle::API::GetLengthMS() const
{
    // Returns 0 while the sound is still opening, so 0 does not prove that the sound is empty.
    if (m_Instance == nullptr || m_Instance->m_LoadState != kLoaded || m_Instance->m_Sound == nullptr)
        return 0;
    unsigned length = 0;
    if (m_Instance->m_Sound->getLength(&length, FMOD_TIMEUNIT_MS) != FMOD_OK)
        return 0;
    return float(length);
}

SoundChannel SoundHandle::CreateChannel(bool paused)
{
    AssertMainThread("SoundChannel SoundHandle::CreateChannel(bool)");
    Instance* instance = GetInstance();
    if (instance == nullptr || instance->m_LoadState == kFailed)
        return SoundChannel();
    // Passes the handle itself, because the instance may point it at a copy of the sound.
    return instance->CreateChannel(*this, paused);
}

SoundHandle::Instance::Instance(SampleClip* clip) : m_ManagerNode(this), m_Clip(clip)
{
    m_UserData.Set(this);
    // Starts the count with the instance's own reference, which ReleaseIfNotReferenced later
    // compares against.
    m_HandleData = SharedData::Create(this, kMemAudio);
}

SoundHandle::Instance::~Instance()
{
    // A stopped kit channel ends at once and its callback destroys the channel instance, which
    // unlinks it; a waiting channel is destroyed here.
    while (!m_ChannelList.empty())
    {
        // Taking the first entry each time works because both ways of ending a channel unlink it,
        // so the list shrinks with each round.
        SoundChannelInstance* channel = m_ChannelList.first()->GetOwner();
        if (channel->m_StopRequested || channel->GetFMODChannel() == nullptr)
        {
            channel->m_StopRequested = true;
            channel->~SoundChannelInstance();
            MemFree(channel, kMemAudio);
        }
        else
        {
            // The channel may already be freed when this returns. The pointer is compared with the
            // list's first owner below and used only if the channel is still there.
            channel->Stop();
            // A kit channel that did not end (already gone) must not keep the loop going.
            if (m_ChannelList.first() != nullptr && m_ChannelList.first()->GetOwner() == channel)
            {
                channel->~SoundChannelInstance();
                MemFree(channel, kMemAudio);
            }
        }
    }
    if (m_HandleData != nullptr)
    {
        // Handles still held elsewhere become empty instead of pointing at freed memory.
        m_HandleData->ClearTarget();
        m_HandleData->Release();
        m_HandleData = nullptr;
    }
    UnlinkCopy();
    // Exactly one kit sound is released. When a container is present it owns the sound inside it,
    // so releasing m_Sound as well would free it twice.
    if (m_FSB != nullptr)
        AUDIO_REPORT(m_FSB->release(), "m_FSB->release()");
    else if (m_Sound != nullptr)
        AUDIO_REPORT(m_Sound->release(), "m_Sound->release()");
    m_FSB = m_Sound = nullptr;
    m_ManagerNode.RemoveFromList();
    m_ChannelList.Clear();
    m_PendingChannels.Clear();
}

// Inserts copy right after this instance. With a ring A, B, adding C after A gives A, C, B. The
// old neighbour must be relinked before m_CopyNext is overwritten, or it could no longer be
// reached.
void SoundHandle::Instance::LinkCopyAfter(Instance* copy)
{
    copy->UnlinkCopy();
    copy->m_CopyNext = m_CopyNext;
    copy->m_CopyPrev = this;
    m_CopyNext->m_CopyPrev = copy;
    m_CopyNext = copy;
}

void SoundHandle::Instance::UnlinkCopy()
{
    m_CopyPrev->m_CopyNext = m_CopyNext;
    m_CopyNext->m_CopyPrev = m_CopyPrev;
    // Pointing back at itself makes a second call harmless.
    m_CopyNext = m_CopyPrev = this;
}

// Moves the opening forward by at most one state per call. A container that is ready leads to
// kLoadingSubSound, and only a later call can find the inner sound ready and reach kLoaded. A
// failed query changes nothing and is tried again next time.
void SoundHandle::Instance::UpdateLoadState()
{
    if (m_LoadState == kLoadingSubSound)
    {
        if (m_Sound == nullptr)
            return;
        FMOD_OPENSTATE state;
        if (m_Sound->getOpenState(&state, nullptr, nullptr, nullptr) != FMOD_OK)
            return;
        if (state == FMOD_OPENSTATE_READY)
        {
            AUDIO_REPORT(m_Sound->setUserData(&m_UserData), "m_Sound->setUserData(&m_UserData)");
            m_LoadState = kLoaded;
        }
        else if (state == FMOD_OPENSTATE_ERROR)
            m_LoadState = kFailed;
    }
    else if (m_LoadState == kLoadingBase)
    {
        if (m_FSB == nullptr)
            return;
        FMOD_OPENSTATE state;
        if (m_FSB->getOpenState(&state, nullptr, nullptr, nullptr) != FMOD_OK)
            return;
        if (state == FMOD_OPENSTATE_READY)
        {
            m_Sound = GetSubSound(m_FSB, m_SubSoundIndex);
            if (m_Sound != nullptr)
                m_LoadState = kLoadingSubSound;
            else
            {
                // There is no inner sound to select, so the opened file itself is what plays.
                // Moving the pointer out of m_FSB keeps the single release in the destructor
                // correct.
                m_Sound = m_FSB;
                m_FSB = nullptr;
                m_LoadState = kLoaded;
            }
        }
        else if (state == FMOD_OPENSTATE_ERROR)
            m_LoadState = kFailed;
    }
}

// Running out of channels and a busy kit are warnings, since playback can carry on; the rest are
// errors. The clip's id is attached when there is a clip, otherwise 0.
static void ReportPlayFailure(FMOD_RESULT r, SampleClip* clip)
{
    const int id = clip != nullptr ? clip->GetInstanceID() : 0;
    if (r == FMOD_ERR_CHANNEL_ALLOC)
        ReportLogMessage("Ran out of virtual channels. Sound will not be played.", 0, __FILE__, __LINE__, kLogModeScriptingWarning, id);
    else if (r == FMOD_ERR_NOTREADY)
        ReportLogMessage(FormatLogString("Streaming system overload -- deferring playback. FMOD Error: %s", KitErrorText(r)).c_str(), 0, __FILE__, __LINE__, kLogModeScriptingWarning, id);
    else
        ReportLogMessage(FormatLogString("Sound could not be played. FMOD Error: %s", KitErrorText(r)).c_str(), 0, __FILE__, __LINE__, kLogModeError, id);
}

// Gives back an attached channel, a waiting one that Update will start, or an empty one if the
// sound cannot be played. It may redirect the caller's handle to a copy.
SoundChannel SoundHandle::Instance::CreateChannel(SoundHandle& handle, bool paused)
{
    AssertMainThread("SoundChannel SoundHandle::Instance::CreateChannel(SoundHandle &, bool)");
    if (m_LoadState == kFailed)
        return SoundChannel();
    if (m_Disposed)
    {
        ErrorString("Error: Trying to play disposed sound!\n");
        return SoundChannel();
    }
    SoundManager* manager = GetSoundManager();
    if (manager == nullptr)
        return SoundChannel();
    // Bit 1 marks a sound limited to one playback. An empty list means that the sound is free, so
    // the first playback uses this instance and only later ones need a copy.
    if ((m_Flags & 2) != 0 && !m_ChannelList.empty())
    {
        // The kit sound serves one playback: play a copy of it.
        SoundHandle copy = manager->GetHandle(m_StreamedResource, m_SubSoundIndex, m_Mode, m_Flags, m_Clip, true);
        Instance* copyInstance = copy.GetInstance();
        if (copyInstance == nullptr)
            return SoundChannel();
        // Joining the ring lets DynamicUnload find the copies starting from any one of them.
        LinkCopyAfter(copyInstance);
        if (copyInstance->m_LoadState == kFailed)
        {
            manager->DisposeSound(copyInstance);
            return SoundChannel();
        }
        // The caller's handle now follows the copy. The original stays referenced by the channels
        // that are using it.
        handle = copy;
        // The copy's channel list is empty, so this call does not create yet another copy.
        if (copyInstance->m_LoadState == kLoaded)
            return copyInstance->CreateChannel(handle, paused);
        SoundChannel channel = SoundChannel::Create(handle, paused);
        copyInstance->m_PendingChannels.push_back(channel->m_PendingNode);
        copyInstance->m_ChannelList.push_back(channel->m_ChannelListNode);
        return channel;
    }
    if (m_LoadState == kLoaded)
    {
        SoundChannel channel = SoundChannel::Create(handle, paused);
        Channel* kitChannel = nullptr;
        System* system = GetFMODSystem();
        // Started paused so that SetFMODChannel can apply the settings before anything is heard.
        const FMOD_RESULT r = system != nullptr ? system->playSound(FMOD_CHANNEL_FREE, m_Sound, true, &kitChannel) : FMOD_ERR_UNINITIALIZED;
        if (r == FMOD_OK && kitChannel != nullptr)
        {
            channel->SetFMODChannel(kitChannel);
            m_ChannelList.push_back(channel->m_ChannelListNode);
            return channel;
        }
        ReportPlayFailure(r == FMOD_OK ? FMOD_ERR_INTERNAL : r, m_Clip);
        // The kit is only busy, so the channel is handed out as pending and the manager's Update
        // tries to start it again.
        if (r == FMOD_ERR_NOTREADY)
        {
            m_PendingChannels.push_back(channel->m_PendingNode);
            m_ChannelList.push_back(channel->m_ChannelListNode);
            return channel;
        }
        // The refused channel is never handed out.
        SoundChannelInstance* instance = channel.GetInstance();
        // The handle is emptied first so that it does not refer to the instance being destroyed.
        // No END callback will do this, as the kit never took the channel.
        channel = SoundChannel();
        instance->~SoundChannelInstance();
        MemFree(instance, kMemAudio);
        return SoundChannel();
    }
    // Still opening: the caller can set parameters right away, and they are buffered until Update
    // attaches a kit channel.
    SoundChannel channel = SoundChannel::Create(handle, paused);
    m_PendingChannels.push_back(channel->m_PendingNode);
    m_ChannelList.push_back(channel->m_ChannelListNode);
    return channel;
}

void SoundHandle::Instance::ReleaseIfNotReferenced()
{
    // A count of 1 is the instance's own reference: with two handles the count is 3, and it
    // reaches 1 when both are gone. A sound still opening is left alone, so it can finish even
    // with no handle on it.
    if (m_HandleData != nullptr && m_HandleData->GetRefCount() == 1 && (m_LoadState == kLoaded || m_LoadState == kFailed))
        if (SoundManager* manager = GetSoundManager())
            manager->DisposeSound(this);
}

// Cuts the instance off from its handles even if some remain, then queues it.
void SoundHandle::Instance::Dispose()
{
    // Stopping channels releases their handles. This extra one keeps the count above 1 so that the
    // sound is not queued halfway through the walk.
    SoundHandle keep(m_HandleData);
    m_ChannelList.ForEach([](SoundChannelInstance* c) { c->Stop(); });
    if (m_HandleData != nullptr)
    {
        m_HandleData->ClearTarget();
        m_HandleData->Release();
        m_HandleData = nullptr;
    }
    UnlinkCopy();
    if (SoundManager* manager = GetSoundManager())
        manager->DisposeSound(this);
}

// ---------------------------------------------------------------------------------------------
// Creation

AudioKit::Sound* GetSubSound(AudioKit::Sound* sound, int index)
{
    if (sound == nullptr)
        return nullptr;
    // Null covers several cases: no sound, no sounds inside it, or an index the kit refuses. The
    // callers here take null to mean that the opened sound is itself the playable one.
    int numSubSounds = 0;
    if (!AUDIO_REPORT(sound->getNumSubSounds(&numSubSounds), "sound->getNumSubSounds (&numSubSounds)") || numSubSounds < 1)
        return nullptr;
    Sound* sub = nullptr;
    if (sound->getSubSound(index, &sub) != FMOD_OK)
        return nullptr;
    return sub;
}

void ApplyAACLoopPoints(SampleClip* clip, AudioKit::Sound* sound)
{
    if (clip == nullptr || sound == nullptr || clip->m_CompressionFormat != kAudioCompressionAAC)
        return;
    // Start and end are both moved by 2112 samples, so the loop is as long as the clip. A length
    // of 2 at 44100 gives 88200 samples and a loop from 2112 to 90312.
    const double end = double(clip->m_Length) * double(clip->m_Frequency) + 2112.0;
    // Converting a double outside the unsigned range is undefined, so negative, too large and
    // not-a-number results become the largest value instead.
    const unsigned endSamples = end >= 0 && end < 4294967295.0 ? unsigned(end) : 0xFFFFFFFFu;
    sound->setLoopPoints(2112, FMOD_TIMEUNIT_PCM, endSamples, FMOD_TIMEUNIT_PCM);
}

// Opens a kit sound and wraps it in a new instance that is in no list yet; IntegrateFMODSound adds
// it. On success the kit sound is in m_FSB, and callers move it to m_Sound when it is the whole
// sound. On failure *out stays null and nothing is left allocated.
FMOD_RESULT CreateSoundInstance(SoundHandle::Instance** out, const char* name, uint32_t mode, SampleClip* clip,
                                uint64_t size, uint64_t offset, FMOD_CREATESOUNDEXINFO* info)
{
    if (out == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *out = nullptr;
    System* system = GetFMODSystem();
    if (system == nullptr)
        return FMOD_ERR_UNINITIALIZED;
    FMOD_CREATESOUNDEXINFO defaults;
    const bool usingDefaults = info == nullptr;
    if (usingDefaults)
    {
        std::memset(&defaults, 0, sizeof(defaults));
        defaults.cbsize = sizeof(defaults);
        // The kit takes 32-bit ranges; larger ones cannot be opened.
        if (size > 0xFFFFFFFFu || offset > 0xFFFFFFFFu)
            return FMOD_ERR_INVALID_PARAM;
        // The limits are inclusive: a size of 4294967295 fits in the field, while 4294967296 was
        // refused above because it would wrap to 0.
        defaults.length = unsigned(size);
        defaults.fileoffset = unsigned(offset);
        if ((mode & FMOD_NONBLOCKING) == 0)
            defaults.suggestedsoundtype = FMOD_SOUND_TYPE_FSB;
        info = &defaults;
    }
    void* memory = MemAlloc(sizeof(SoundHandle::Instance), 16, kMemAudio, 0, __FILE__, __LINE__);
    SoundHandle::Instance* instance = new (memory) SoundHandle::Instance(clip);
    // A provisional state; IntegrateFMODSound sets the one that counts.
    instance->m_LoadState = (mode & FMOD_NONBLOCKING) ? SoundHandle::kLoadingBase : SoundHandle::kLoadingSubSound;
    instance->m_Mode = mode;
    // Lets the kit's callbacks find the instance even while the sound is opening. This also writes
    // to the caller's info when one was passed.
    info->userdata = &instance->m_UserData;
    Sound* sound = nullptr;
    FMOD_RESULT r = system->createSound(name, mode, info, &sound);
    // The suggested type did not fit. A second attempt leaves the type to the kit, but only with
    // our own defaults, as a caller's info is not overruled.
    if (r == FMOD_ERR_FORMAT && usingDefaults)
    {
        defaults.suggestedsoundtype = FMOD_SOUND_TYPE_UNKNOWN;
        r = system->createSound(name, mode, info, &sound);
    }
    if (r != FMOD_OK)
    {
        ErrorStringMsg("Error: Cannot create FMOD::Sound instance for resource %s, (%s)", name != nullptr ? name : "", KitErrorText(r));
        // The instance is in no list and has no handle or kit sound, so it can be destroyed
        // directly without the disposal queue.
        instance->~Instance();
        MemFree(instance, kMemAudio);
        return r;
    }
    instance->m_FSB = sound;
    instance->m_Sound = nullptr;
    *out = instance;
    return FMOD_OK;
}

// ---------------------------------------------------------------------------------------------
// Manager

SoundManager::SoundManager() { GetEngineCallbacks()[kCallbackExitPlayMode].RegisterTyped(&SoundManager::OnExitPlayModeStatic); }

// Shuts down in order: let openings finish, queue what is left, flush the queue, and only then
// clear the channel and clip lists.
SoundManager::~SoundManager()
{
    GetEngineCallbacks()[kCallbackExitPlayMode].UnregisterTyped(&SoundManager::OnExitPlayModeStatic);
    // Sounds still opening are polled until they finish, but not for ever: a sound that never
    // finishes is destroyed anyway (the kit frees it when its opening ends).
    for (int i = 0; i < 500 && !m_LoadingSounds.empty(); ++i)
    {
        Update();
        if (System* system = GetFMODSystem())
            system->update();
        // With 500 rounds of 2 ms, the sleeping adds up to about one second at most.
        if (!m_LoadingSounds.empty())
            Thread::Sleep(0.002);
    }
    m_LoadingSounds.ForEach([this](SoundHandle::Instance* i) { DisposeSound(i); });
    m_LoadedSounds.ForEach([this](SoundHandle::Instance* i) { DisposeSound(i); });
    FlushDisposedSounds();
    m_AllChannels.Clear();
    m_ModifiedClips.Clear();
}

// Returns a shared instance if a suitable one is loaded, otherwise opens a new one. Sounds still
// opening are not searched, so two early requests for the same resource give two instances.
SoundHandle SoundManager::GetHandle(const StreamedResource& resource, int subSoundIndex, uint32_t mode, uint32_t flags, SampleClip* clip, bool forceNew)
{
    AssertMainThread("SoundHandle SoundManager::GetHandle(const StreamedResource &, int, FMOD_MODE, UInt32, SampleClip *, bool)");
    // Copies for a second playback are requested with forceNew; a search could return the very
    // instance that is already busy.
    if (!forceNew)
    {
        for (auto* n = m_LoadedSounds.first(); n != nullptr; n = m_LoadedSounds.next(n))
        {
            SoundHandle::Instance* i = n->GetOwner();
            // Sharing needs the same resource, index and mode, and bit 0 must be set on the
            // existing instance. The flags passed by the caller are not compared.
            if (i->m_StreamedResource == resource && i->m_SubSoundIndex == subSoundIndex && i->m_Mode == mode && (i->m_Flags & 1) != 0)
                return SoundHandle(i->m_HandleData);
        }
    }
    SoundHandle::Instance* instance = nullptr;
    if (CreateSoundInstance(&instance, resource.m_Source.c_str(), mode, clip, resource.m_Size, resource.m_Offset, nullptr) != FMOD_OK)
        return SoundHandle();
    SoundHandle::LoadState state = SoundHandle::kLoadingBase;
    // A blocking open has already finished here, so the inner sound is picked at once. This is the
    // same choice UpdateLoadState makes for a non-blocking one.
    if ((mode & FMOD_NONBLOCKING) == 0)
    {
        instance->m_Sound = GetSubSound(instance->m_FSB, subSoundIndex);
        if (instance->m_Sound == nullptr)
        {
            instance->m_Sound = instance->m_FSB;
            instance->m_FSB = nullptr;
        }
        state = SoundHandle::kLoaded;
    }
    return IntegrateFMODSound(instance, resource, flags, subSoundIndex, state);
}

// Completes an instance's data and puts it in the list that matches its state. Returning a handle
// gives it its first user.
SoundHandle SoundManager::IntegrateFMODSound(SoundHandle::Instance* instance, const StreamedResource& resource, uint32_t flags, int subSoundIndex, SoundHandle::LoadState state)
{
    AssertMainThread("SoundHandle SoundManager::IntegrateFMODSound(SoundHandle::Instance *, const StreamedResource &, UInt32, int, SoundHandle::LoadState)");
    instance->m_Flags = flags;
    instance->m_SubSoundIndex = subSoundIndex;
    instance->m_LoadState = state;
    instance->m_StreamedResource = resource;
    if (state == SoundHandle::kLoaded)
        m_LoadedSounds.push_back(instance->m_ManagerNode);
    else
        m_LoadingSounds.push_back(instance->m_ManagerNode);
    // A sound that is still opening gets its user data later, when it reaches kLoaded.
    if (state == SoundHandle::kLoaded && instance->m_Sound != nullptr)
        instance->m_Sound->setUserData(&instance->m_UserData);
    if (Sound* sound = instance->m_FSB != nullptr ? instance->m_FSB : instance->m_Sound)
        ApplyAACLoopPoints(instance->m_Clip, sound);
    return SoundHandle(instance->m_HandleData);
}

// Adopts an instance whose kit sound is already open. It is listed with an empty resource and
// index -1.
SoundHandle SoundManager::GetHandleFromFMODSound(SoundHandle::Instance* instance, uint32_t flags, SampleClip* clip)
{
    AssertMainThread("SoundHandle SoundManager::GetHandleFromFMODSound(SoundHandle::Instance *, UInt32, SampleClip *)");
    Sound* sound = instance != nullptr ? (instance->m_FSB != nullptr ? instance->m_FSB : instance->m_Sound) : nullptr;
    if (sound == nullptr)
        return SoundHandle();
    // If the sound is already listed, its present instance is returned, so the same kit sound is
    // not owned by two instances.
    for (auto* n = m_LoadedSounds.first(); n != nullptr; n = m_LoadedSounds.next(n))
        if (n->GetOwner()->m_LoadState == SoundHandle::kLoaded && n->GetOwner()->m_Sound == sound)
            return SoundHandle(n->GetOwner()->m_HandleData);
    instance->m_FSB = nullptr;
    instance->m_Sound = sound;
    instance->m_Clip = clip;
    return IntegrateFMODSound(instance, StreamedResource(), flags, -1, SoundHandle::kLoaded);
}

FMOD_RESULT SoundManager::CreateSoundInternal(const char* name, uint32_t mode, FMOD_CREATESOUNDEXINFO* info, SoundHandle& handle, uint32_t flags, SampleClip* clip)
{
    AssertMainThread("FMOD_RESULT SoundManager::CreateSoundInternal(const char *, FMOD_MODE, FMOD_CREATESOUNDEXINFO *, SoundHandle &, UInt32, SampleClip *)");
    SoundHandle::Instance* instance = nullptr;
    const FMOD_RESULT r = CreateSoundInstance(&instance, name, mode, clip, 0, 0, info);
    if (r != FMOD_OK)
    {
        handle = SoundHandle();
        return r;
    }
    // This path does not look for an inner sound: what was opened is what plays.
    instance->m_Sound = instance->m_FSB;
    instance->m_FSB = nullptr;
    handle = IntegrateFMODSound(instance, StreamedResource(), flags, -1, SoundHandle::kLoaded);
    return FMOD_OK;
}

// Only queues the instance; Update destroys it later. That lets code that is running on the
// instance, or walking its channels, finish first.
void SoundManager::DisposeSound(SoundHandle::Instance* instance)
{
    AssertMainThread("void SoundManager::DisposeSound(SoundHandle::Instance *)");
    // Releasing channel handles during destruction can ask for disposal again, and this keeps the
    // dying instance out of the list.
    if (instance == nullptr || instance->m_Disposed)
        return;
    m_DisposedSounds.push_back(instance->m_ManagerNode);
    instance->m_Disposed = true;
}

// Disposes a sound together with its copies. The instance must not be null. With a ring A, B, C,
// starting at B collects B, C, A and stops on returning to B.
void SoundManager::DynamicUnload(SoundHandle::Instance* instance)
{
    AssertMainThread("void SoundManager::DynamicUnload(SoundHandle::Instance *)");
    // Collect the ring first: disposing unlinks each member from it.
    std::vector<SoundHandle::Instance*> ring;
    SoundHandle::Instance* i = instance;
    do
    {
        ring.push_back(i);
        i = i->m_CopyNext;
    } while (i != instance);
    for (SoundHandle::Instance* member : ring)
        member->Dispose();
}

void SoundManager::UpdateChannels()
{
    AssertMainThread("void SoundManager::UpdateChannels()");
    m_AllChannels.ForEach([](SoundChannelInstance* c) { c->Update(); });
}

// Tries to give a waiting channel its kit channel. On failure the pending node stays linked, so
// the next Update tries again and reports again.
void SoundManager::StartPendingChannel(SoundHandle::Instance* instance, SoundChannelInstance* channel)
{
    Channel* kitChannel = nullptr;
    System* system = GetFMODSystem();
    const FMOD_RESULT r = system != nullptr ? system->playSound(FMOD_CHANNEL_FREE, instance->m_Sound, true, &kitChannel) : FMOD_ERR_UNINITIALIZED;
    if (r == FMOD_OK && kitChannel != nullptr)
    {
        channel->SetFMODChannel(kitChannel);
        channel->ApplyBufferedParameters();
        channel->UpdateVolume();
        channel->UpdatePauseState();
        // Unlinked only after success; from here on IsPending is false and Stop goes through the
        // kit.
        channel->m_PendingNode.RemoveFromList();
        return;
    }
    ReportPlayFailure(r == FMOD_OK ? FMOD_ERR_INTERNAL : r, instance->m_Clip);
}

void SoundManager::DestroyInstance(SoundHandle::Instance* instance)
{
    instance->~Instance();
    MemFree(instance, kMemAudio);
}

// The order matters: openings are polled first, then deferred channels, and disposal comes last,
// so a sound that fails to open in this pass is also destroyed in it.
void SoundManager::Update()
{
    AssertMainThread("void SoundManager::Update()");
    UpdateChannels();
    SoundStats stats;
    m_LoadingSounds.ForEach([&](SoundHandle::Instance* instance) {
        ++stats.loading;
        ++instance->m_LoadingUpdates;
        instance->UpdateLoadState();
        if (instance->m_LoadState == SoundHandle::kLoaded)
        {
            if (!instance->m_PendingChannels.empty())
            {
                bool allStopped = true;
                instance->m_PendingChannels.ForEach([&](SoundChannelInstance* channel) {
                    // Only the pending link is removed. The channel stays in m_ChannelList and is
                    // destroyed with the sound.
                    if (channel->m_StopRequested)
                        channel->m_PendingNode.RemoveFromList();
                    else
                    {
                        allStopped = false;
                        StartPendingChannel(instance, channel);
                    }
                });
                // The playbacks that were waiting have all been cancelled, so the sound goes to
                // disposal instead of the loaded list. The return leaves only the lambda, and the
                // walk continues with the next sound.
                if (allStopped)
                {
                    DisposeSound(instance);
                    return;
                }
            }
            // Needed for a sound without a container, since UpdateLoadState sets the user data
            // only for an inner sound.
            instance->m_Sound->setUserData(&instance->m_UserData);
            m_LoadedSounds.push_back(instance->m_ManagerNode);
        }
        else if (instance->m_LoadState == SoundHandle::kFailed)
            DisposeSound(instance);
    });
    // Channels deferred on a loaded sound because the kit was not ready get another try.
    m_LoadedSounds.ForEach([&](SoundHandle::Instance* instance) {
        instance->m_PendingChannels.ForEach([&](SoundChannelInstance* channel) {
            if (channel->m_StopRequested)
                channel->m_PendingNode.RemoveFromList();
            else
                StartPendingChannel(instance, channel);
        });
    });
    // Disposal: finished instances are destroyed; one still opening stays listed and is polled,
    // and destroyed in the pass that finds its opening over.
    m_DisposedSounds.ForEach([&](SoundHandle::Instance* instance) {
        ++stats.disposed;
        if (instance->m_LoadState != SoundHandle::kLoaded && instance->m_LoadState != SoundHandle::kFailed)
            instance->UpdateLoadState();
        // If the call above has just moved on to the inner sound, this polls it in the same pass,
        // so an opening that is really over does not wait for another update.
        if (instance->m_LoadState == SoundHandle::kLoadingSubSound)
            instance->UpdateLoadState();
        if (instance->m_LoadState == SoundHandle::kLoaded || instance->m_LoadState == SoundHandle::kFailed)
            DestroyInstance(instance);
        else
            ++stats.disposedWhileLoading;
    });
    stats.loaded = int(m_LoadedSounds.size());
    // Published as a whole at the end, so readers do not see half-counted numbers. Three disposed
    // sounds with one still opening give disposed 3 and disposedWhileLoading 1.
    m_SoundStats = stats;
}

void SoundManager::FlushDisposedSounds()
{
    AssertMainThread("void SoundManager::FlushDisposedSounds()");
    // Bounded: a sound whose opening never ends is destroyed after the wait.
    for (int i = 0; i < 500 && !m_DisposedSounds.empty(); ++i)
    {
        Update();
        if (System* system = GetFMODSystem())
            system->update();
        // With 500 rounds of 10 ms, the sleeping is limited to about five seconds.
        if (!m_DisposedSounds.empty())
            Thread::Sleep(0.01);
    }
    m_DisposedSounds.ForEach([this](SoundHandle::Instance* i) { DestroyInstance(i); });
}

void SoundManager::RegisterModifiedClip(SampleClip* clip)
{
    AssertMainThread("void SoundManager::RegisterModifiedClip(SampleClip *)");
    // The check keeps a clip that is modified twice from being linked twice.
    if (!clip->m_ModifiedClipsNode.IsInList())
        m_ModifiedClips.push_back(clip->m_ModifiedClipsNode);
}

void SoundManager::UnloadDynamicClip(SampleClip* clip)
{
    AssertMainThread("void SoundManager::UnloadDynamicClip(SampleClip *)");
    // The clip may have no live sound, in which case only its place in the modified list is
    // cleared.
    if (SoundHandle::Instance* instance = clip->m_Sound.GetInstance())
        DynamicUnload(instance);
    clip->m_ModifiedClipsNode.RemoveFromList();
}

void SoundManager::OnExitPlayModeStatic()
{
    // The callback can fire when no manager exists, and then there is nothing to restore.
    if (SoundManager* manager = GetSoundManager())
        manager->OnExitPlayMode();
}

void SoundManager::OnExitPlayMode()
{
    // Clips whose data play loaded go back to what is stored; data loaded on demand is dropped.
    m_ModifiedClips.ForEach([](SampleClip* clip) {
        // Only a clip that does not preload and was loaded on demand is unloaded; the other
        // combinations are reloaded from disk.
        if (clip->m_PreloadAudioData || !clip->m_LoadedOnDemand)
        {
            clip->m_ModifiedClipsNode.RemoveFromList();
            GetPersistentManager().ReloadFromDisk(clip);
        }
        else
            clip->UnloadAudioData();
    });
}
