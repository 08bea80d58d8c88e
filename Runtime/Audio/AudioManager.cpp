/*
 * Creates the kit's System, opens the output, builds the channel groups and steps the audio
 * objects. PostLoadActivate starts the system, or restarts it when a setting differs from the
 * active one; Update then starts queued sources, steps mixers, listeners, sources and zones, and
 * lets the kit work before it handles resets. Objects join the manager's lists through nodes they
 * hold themselves, so leaving needs only the node. The mixer thread takes its gains and clock from
 * atomics. Stopping releases the objects' kit resources before the system closes, and a restart
 * rebuilds them on the same System.
 */
#include "Runtime/Audio/AudioManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioKitResult.h"
#include "Runtime/Audio/MovieAudioClip.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioReverbZone.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Audio/AudioEffectPlugin.h"
#include "Runtime/Audio/AudioCustomFilter.h"
#include "Runtime/Audio/mixer/AudioMixer.h"
#include "Runtime/Audio/sound/SoundChannel.h"
#include "Runtime/Audio/sound/SoundManager.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Files/FileSystemHandler.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Objects/Transform.h"

using namespace AudioKit;

ZAVEL_IMPLEMENT_CLASS(AudioManager)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(AudioManager)

DSPClockMirror& GetDSPClockMirror()
{
    // Built on first use and kept until the process ends, so the address given to the master unit
    // as effect data stays valid over restarts.
    static DSPClockMirror mirror;
    return mirror;
}

AudioManager* GetAudioManagerPtr()
{
    Object* o = GetManagerRegistry().Get(kAudioManagerSlot);
    // The slot holds a plain Object, so the class is checked before the cast; another class in it
    // counts as no manager.
    return o != nullptr && o->GetDynamicClassID() == AudioManager::kClassID ? static_cast<AudioManager*>(o) : nullptr;
}

// Needs a registered manager, since the pointer is dereferenced unchecked. Code that may run
// without one uses the pointer version or the helpers below, which answer null or "disabled".
AudioManager& GetAudioManager() { return *GetAudioManagerPtr(); }

AudioKit::System* GetFMODSystem()
{
    AudioManager* m = GetAudioManagerPtr();
    return m != nullptr ? m->GetFMODSystem() : nullptr;
}

bool IsAudioDisabled()
{
    AudioManager* m = GetAudioManagerPtr();
    return m == nullptr || m->IsAudioDisabled();
}

SoundManager* GetSoundManager()
{
    AudioManager* m = GetAudioManagerPtr();
    return m != nullptr ? m->GetSoundManager() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Kit callbacks

static MemLabelId LabelForKitMemory(unsigned type)
{
    // Only the low 16 bits choose the label: 0x10002 is masked to 2 and gives kMemFMODStream
    // instead of falling to the default.
    switch (type & 0xFFFF)
    {
        case 1:
        case 2: return kMemFMODStream;
        case 4: return kMemFMODSample;
        case 8: return kMemFMODExtraDSP;
        default: return kMemFMOD;
    }
}

// The kit frees and grows blocks without giving their size; a 16-byte header keeps the label
// and the size with each block, so a grown block copies only what the old one held.
struct AudioMemHeader
{
    MemLabelId label;
    size_t size;
};
// The kit's data begins exactly 16 bytes into the block, so a larger header would be overwritten
// by it.
static_assert(sizeof(AudioMemHeader) <= 16, "the header fits the alignment");

void* AudioMemAlloc(unsigned size, unsigned type, const char*)
{
    const MemLabelId label = LabelForKitMemory(type);
    // A request for 100 bytes takes 116, and the kit gets the address 16 past the start, which
    // keeps the 16-byte alignment. The size is widened before the addition, so with a 64-bit
    // size_t a request near 4 GiB does not wrap.
    void* p = MemAlloc(size_t(size) + 16, 16, label, kAllocateOptionReturnNullIfOutOfMemory, __FILE__, __LINE__);
    if (p == nullptr)
        return nullptr;
    *static_cast<AudioMemHeader*>(p) = AudioMemHeader{label, size_t(size)};
    return static_cast<char*>(p) + 16;
}

void AudioMemFree(void* ptr, unsigned, const char*)
{
    if (ptr == nullptr)
        return;
    void* block = static_cast<char*>(ptr) - 16;
    // The label comes from the header and not from the type argument, so the block goes back under
    // the label it was allocated with.
    MemFree(block, static_cast<AudioMemHeader*>(block)->label);
}

void* AudioMemRealloc(void* ptr, unsigned size, unsigned type, const char* source)
{
    if (ptr == nullptr)
        return AudioMemAlloc(size, type, source);
    // The new block is taken before the old one is given up. If memory runs out the old block is
    // untouched and still the kit's, as with the standard realloc.
    void* fresh = AudioMemAlloc(size, type, source);
    if (fresh == nullptr)
        return nullptr;
    const size_t oldSize = reinterpret_cast<AudioMemHeader*>(static_cast<char*>(ptr) - 16)->size;
    // The smaller size counts: growing from 100 to 300 bytes copies 100, and so does shrinking
    // from 300 to 100.
    std::memcpy(fresh, ptr, std::min<size_t>(oldSize, size));
    AudioMemFree(ptr, type, source);
    return fresh;
}

static FMOD_RESULT AudioFileOpen(const char* name, int, unsigned* filesize, void** handle, void**)
{
    if (name == nullptr || filesize == nullptr || handle == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    void* memory = MemAlloc(sizeof(FileAccessor), 16, kMemAudio, kAllocateOptionReturnNullIfOutOfMemory, __FILE__, __LINE__);
    if (memory == nullptr)
        return FMOD_ERR_MEMORY;
    // Built in place in kMemAudio memory. On success the kit holds the object as its file handle,
    // and AudioFileClose must end it with the destructor and MemFree, just as the failing path
    // below does.
    FileAccessor* file = new (memory) FileAccessor();
    // A clip's resource file is named relative to the data folder, as a texture's stream is.
    FileSystem* files = GetFileSystem();
    const std::string path = files != nullptr ? files->ToAbsolute(name) : std::string(name);
    if (!file->OpenPath(path.c_str(), kFileModeRead, 0))
    {
        file->~FileAccessor();
        MemFree(file, kMemAudio);
        return FMOD_ERR_FILE_NOTFOUND;
    }
    // The kit's size has 32 bits, so a 5 GiB file is reported as 0xFFFFFFFF; a plain cast would
    // leave 1 GiB.
    const uint64_t size = file->Size();
    *filesize = unsigned(std::min<uint64_t>(size, 0xFFFFFFFFu));
    *handle = file;
    return FMOD_OK;
}

static FMOD_RESULT AudioFileClose(void* handle, void*)
{
    if (handle == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    FileAccessor* file = static_cast<FileAccessor*>(handle);
    // The result is kept because the object goes away next. It is destroyed even when closing
    // fails, so the handle is dead after this call either way.
    const bool ok = file->Close();
    file->~FileAccessor();
    MemFree(file, kMemAudio);
    return ok ? FMOD_OK : FMOD_ERR_FILE_BAD;
}

static FMOD_RESULT AudioFileRead(void* handle, void* buffer, unsigned count, unsigned* bytesRead, void*)
{
    if (handle == nullptr)
        return FMOD_ERR_INITIALIZED; // the kit's "missing file handle" result
    uint64_t got = 0;
    if (!static_cast<FileAccessor*>(handle)->Read(count, buffer, &got))
        return FMOD_ERR_FILE_BAD;
    // The count is written before the end of file is reported, so a short last read is not lost:
    // asked for 4096 with 1000 left, the kit gets 1000 bytes together with FMOD_ERR_FILE_EOF.
    if (bytesRead != nullptr)
        *bytesRead = unsigned(got);
    return got < count ? FMOD_ERR_FILE_EOF : FMOD_OK;
}

static FMOD_RESULT AudioFileSeek(void* handle, unsigned position, void*)
{
    if (handle == nullptr)
        return FMOD_ERR_INITIALIZED;
    return static_cast<FileAccessor*>(handle)->Seek(int64_t(position), kFileSeekBegin) ? FMOD_OK : FMOD_ERR_FILE_BAD;
}

float RolloffCallback(Channel* channel, float)
{
    // Runs on the mixer thread under the kit's lock. The gain was computed on the main thread
    // (the source's positions and curves are not read here); a channel instance clears its kit
    // user data through the same lock before it goes away.
    void* userData = nullptr;
    if (channel == nullptr || channel->getUserData(&userData) != FMOD_OK)
        return 1.0f;
    SoundChannelInstance* instance = SoundUserDataGeneric::Get<SoundChannelInstance>(userData);
    if (instance == nullptr)
        return 1.0f;
    // Relaxed order is enough, because the gain stands alone and no other data is published with
    // it. At worst the previous gain is used a little longer.
    return instance->m_RolloffGain.load(std::memory_order_relaxed);
}

int MasterDSPProcess(AudioEffectState* state, float* in, float* out, unsigned length, int inChannels, int)
{
    // The block is added to the kit's clock at its start rather than to a count of our own: the
    // kit skips the blocks it does not mix while nothing plays, which a count would miss and so
    // fall behind the kit's clock. Units after this one see the block's end.
    DSPClockMirror* mirror = state != nullptr ? static_cast<DSPClockMirror*>(state->effectData) : nullptr;
    if (mirror != nullptr)
    {
        System* system = nullptr;
        unsigned hi = 0, lo = 0;
        // The two halves make one 64-bit sample count: hi 1, lo 512 and a block of 1024 store
        // 4294967296 + 512 + 1024 = 4294968832. When the kit gives no clock, the mirror moves on
        // by the block length instead.
        if (state->dsp != nullptr && state->dsp->getSystemObject(&system) == FMOD_OK && system != nullptr &&
            system->getDSPClock(&hi, &lo) == FMOD_OK)
            mirror->clock.store((uint64_t(hi) << 32 | lo) + length, std::memory_order_relaxed);
        else
            mirror->clock.fetch_add(length, std::memory_order_relaxed);
    }
    // The length counts frames, not samples: 1024 frames of 2 channels copy 8192 bytes.
    std::memcpy(out, in, size_t(length) * size_t(inChannels) * sizeof(float));
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Settings

AudioManager::AudioManager(MemLabelId label) : GlobalGameManager(label) {}

// Deleted with the manager, also when it goes without its cleanup.
AudioManager::~AudioManager() { DeleteScriptBuffers(); }

// Undoes the placement construction of GetFilterBuffers by hand. Clearing the pointer lets both
// CleanupBeforeDelete and the destructor call this, the second call finding nothing to do.
void AudioManager::DeleteScriptBuffers()
{
    if (m_ScriptBuffers == nullptr)
        return;
    m_ScriptBuffers->~AudioScriptBuffers();
    MemFree(m_ScriptBuffers, kMemAudio);
    m_ScriptBuffers = nullptr;
}

void AudioManager::SetDefaultValues()
{
    m_Volume = 1.0f;
    m_RolloffScale = 1.0f;
    m_DopplerFactor = 1.0f;
    m_DefaultSpeakerMode = 2;
    // Zero here and for the buffer size below means no wish of the project: OpenOutput then keeps
    // the rate the kit reports and leaves its buffer size alone.
    m_SampleRate = 0;
    m_DSPBufferSize = 0;
    m_VirtualVoiceCount = 512;
    m_RealVoiceCount = 32;
    m_SpatializerPlugin.clear();
    m_DisableAudio = false;
    std::memset(&m_OutputDeviceId, 0, sizeof(m_OutputDeviceId));
}

// NaN compares false with both bounds and would pass through std::clamp unchanged, so it is turned
// into the lower bound first.
static float ClampFloat(float v, float lo, float hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); }

// Brings settings into the ranges the start relies on. Zero stays valid for sample rate and buffer
// size, where it leaves the choice to the kit, but not for the voice counts: a real voice count of
// 0 becomes 1 and one of 1000 becomes 255.
void AudioManager::CheckConsistency()
{
    m_Volume = ClampFloat(m_Volume, 0.0f, 1.0f);
    m_RolloffScale = ClampFloat(m_RolloffScale, 0.0f, 10.0f);
    m_DopplerFactor = ClampFloat(m_DopplerFactor, 0.0f, 10.0f);
    m_DefaultSpeakerMode = std::clamp(m_DefaultSpeakerMode, 1, 7);
    m_SampleRate = std::clamp(m_SampleRate, 0, 96000);
    m_DSPBufferSize = std::clamp(m_DSPBufferSize, 0, 8192);
    m_VirtualVoiceCount = std::clamp(m_VirtualVoiceCount, 1, 4095);
    m_RealVoiceCount = std::clamp(m_RealVoiceCount, 1, 255);
}

// Remembers a failure without logging it, for callers that hand back null and leave the reporting
// to their own caller.
void AudioManager::StoreKitError(FMOD_RESULT result)
{
    m_LastErrorString = KitErrorText(result);
    m_LastError = result;
}

bool AudioManager::ReportResult(FMOD_RESULT result, const char* message)
{
    // Success leaves the stored error alone, so m_LastError tells the latest failure and not the
    // outcome of the latest call.
    if (result == FMOD_OK)
        return true;
    m_LastErrorString = KitErrorText(result);
    m_LastError = result;
    ErrorStringMsg("%s%s", message, KitErrorText(result));
    return false;
}

// ---------------------------------------------------------------------------------------------
// Start and stop

bool AudioManager::StartSoundSystem()
{
    if (m_DisableAudio)
        return false;
    // A restart skips this block: StopSoundSystem closes the System but keeps the object, which
    // still has its file callbacks.
    if (m_FMODSystem == nullptr)
    {
        // The kit accepts its memory functions only before the first System is created, so this
        // must stay ahead of System_Create.
        Memory_Initialize(nullptr, 0, AudioMemAlloc, AudioMemRealloc, AudioMemFree, FMOD_MEMORY_ALL);
        if (!ReportResult(System_Create(&m_FMODSystem), "FMOD failed to initialize ... "))
            return false;
        m_FMODSystem->setFileSystem(AudioFileOpen, AudioFileClose, AudioFileRead, AudioFileSeek, -1);
    }
    if (!OpenOutput())
    {
        // Objects give up what they hold before the System is released under them. Audio is then
        // disabled, so later activations return early and do not try the output again.
        StopSoundSystem();
        m_FMODSystem->release();
        m_FMODSystem = nullptr;
        m_DisableAudio = true;
        return false;
    }
    if (!ReportResult(m_FMODSystem->setStreamBufferSize(64000, FMOD_TIMEUNIT_RAWBYTES), "FMOD failed to initialize ... "))
        return false;
    if (!ReportResult(m_FMODSystem->setCallback(DeviceListChangedCallback), "FMOD failed to setup system callbacks ... "))
        return false;
    if (!ReportResult(m_FMODSystem->set3DRolloffCallback(RolloffCallback), "FMOD failed to setup channel callbacks ... "))
        return false;
    if (!ReportResult(m_FMODSystem->getMasterChannelGroup(&m_ChannelGroup_FMODMaster), "FMOD failed to setup channel groups ... "))
        return false;

    // The mirror outlives the system, so after a restart it would still show the previous run's
    // clock and rate until the first block is mixed. It is seeded before the master unit is
    // attached.
    DSPClockMirror& mirror = GetDSPClockMirror();
    int rate = 0;
    m_FMODSystem->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
    mirror.sampleRate.store(rate);
    mirror.dspBufferSize = m_DSPBufferSize;
    mirror.clock.store(QueryDSPClock());

    AudioEffectDefinition master{};
    master.structSize = sizeof(AudioEffectDefinition);
    master.paramStructSize = sizeof(AudioEffectParameterDefinition);
    // The struct starts zeroed and the copy stops one short of the array, so the name is
    // terminated at any length.
    std::strncpy(master.name, "MasterDSP", sizeof(master.name) - 1);
    master.process = MasterDSPProcess;
    if (m_MasterEffect == nullptr)
    {
        m_MasterEffect = new AudioEffectEntry();
        m_MasterEffect->Init(master, false);
        // It copies its input, so the mixer may still rest while nothing plays.
        m_MasterEffect->adaptor->description.passesSilence = true;
    }
    m_MasterDSP = m_MasterEffect->CreateInstance(m_FMODSystem, &mirror, nullptr, 0);
    // Neither a missing clock unit nor a failed addDSP ends the start; the latter is only logged.
    if (m_MasterDSP != nullptr)
        AUDIO_REPORT(m_ChannelGroup_FMODMaster->addDSP(m_MasterDSP, nullptr), "m_ChannelGroup_FMODMaster->addDSP(m_MasterDSP, NULL)");

    const char* const groupError = "FMOD failed to setup channel groups ... ";
    // Each UseVol group sits inside its IgnoreVol group. A filter on FX_IgnoreVol therefore also
    // hears what plays in FX_UseVol, while SetVolume can turn down the inner groups without
    // touching sounds placed directly in the outer ones. The chain stops at the first failure, so
    // addGroup runs only once all four groups exist.
    if (!ReportResult(m_FMODSystem->createChannelGroup("FX_IgnoreVol", &m_ChannelGroup_FX_IgnoreVol), groupError) ||
        !ReportResult(m_FMODSystem->createChannelGroup("FX_UseVol", &m_ChannelGroup_FX_UseVol), groupError) ||
        !ReportResult(m_FMODSystem->createChannelGroup("NoFX_IgnoreVol", &m_ChannelGroup_NoFX_IgnoreVol), groupError) ||
        !ReportResult(m_FMODSystem->createChannelGroup("NoFX_UseVol", &m_ChannelGroup_NoFX_UseVol), groupError) ||
        !ReportResult(m_ChannelGroup_FMODMaster->addGroup(m_ChannelGroup_FX_IgnoreVol), groupError) ||
        !ReportResult(m_ChannelGroup_FX_IgnoreVol->addGroup(m_ChannelGroup_FX_UseVol), groupError) ||
        !ReportResult(m_ChannelGroup_FMODMaster->addGroup(m_ChannelGroup_NoFX_IgnoreVol), groupError) ||
        !ReportResult(m_ChannelGroup_NoFX_IgnoreVol->addGroup(m_ChannelGroup_NoFX_UseVol), groupError))
        return false;

    RouteReverbThroughMaster();
    // The requested mode, not a fallback the driver forced: a later activation restarts only
    // when the project asks for something else.
    m_ActiveSpeakerMode = m_DefaultSpeakerMode;
    m_ActiveSampleRate = m_SampleRate;
    m_ActiveDSPBufferSize = m_DSPBufferSize;
    m_ActiveVirtualVoiceCount = m_VirtualVoiceCount;
    m_ActiveRealVoiceCount = m_RealVoiceCount;
    void* memory = MemAlloc(sizeof(SoundManager), 16, kMemAudio, 0, __FILE__, __LINE__);
    // Set last on purpose: a start that ended early leaves it null, and the methods that create
    // sounds test it and refuse.
    m_SoundManager = new (memory) SoundManager();
    return true;
}

bool AudioManager::OpenOutput()
{
    int numDrivers = 0;
    if (!ReportResult(m_FMODSystem->getNumDrivers(&numDrivers), "FMOD failed to get number of drivers ... "))
        return false;
    // Having no output device is no failure: the null output lets the system open all the same.
    if (numDrivers == 0 || m_DisableAudio)
        if (!ReportResult(m_FMODSystem->setOutput(FMOD_OUTPUTTYPE_NOSOUND), "FMOD failed to initialize nosound device ... "))
            return false;
    int driver = 0;
    m_FMODSystem->getDriver(&driver);
    FMOD_SPEAKERMODE driverMode = FMOD_SPEAKERMODE_STEREO;
    if (!ReportResult(m_FMODSystem->getDriverCaps(driver, &m_DriverCaps, nullptr, nullptr, &driverMode), "FMOD failed to get driver capabilities ... "))
        return false;
    m_DriverSpeakerMode = driverMode;
    m_ActiveSpeakerMode = m_DefaultSpeakerMode;
    m_ActiveSampleRate = m_SampleRate;
    m_ActiveDSPBufferSize = m_DSPBufferSize;
    m_ActiveVirtualVoiceCount = m_VirtualVoiceCount;
    m_ActiveRealVoiceCount = m_RealVoiceCount;
    // A project mode above the driver's is lowered to it: 6 on a driver reporting 2 becomes 2.
    // Mode 7 is exempt and is requested as it stands.
    if (m_DriverSpeakerMode < m_ActiveSpeakerMode && m_ActiveSpeakerMode != 7)
        m_ActiveSpeakerMode = m_DriverSpeakerMode;

    // Audio-session data for the kit: category from the player settings (no effect here).
    struct SessionData { int category; bool forceSpeakerOutput; bool mixWithOthers; } session{1, false, true};
    if (PlayerSettings* settings = GetPlayerSettings())
    {
        // Recording outranks the music override for the category, but mixing follows the override
        // alone: with both set, the session gets category 4 and does not mix with others.
        session.category = settings->prepareIOSForRecording ? 4 : settings->overrideIPodMusic ? 2 : 1;
        session.mixWithOthers = !settings->overrideIPodMusic;
    }

    FMOD_RESULT r = m_FMODSystem->setSpeakerMode(FMOD_SPEAKERMODE(m_ActiveSpeakerMode));
    if (r != FMOD_OK)
    {
        WarningString("FMOD could not set speaker mode to the one specified in the project settings. Falling back to stereo.");
        m_ActiveSpeakerMode = 2;
        r = m_FMODSystem->setSpeakerMode(FMOD_SPEAKERMODE_STEREO);
    }
    if (!ReportResult(r, "FMOD failed to set speaker mode ... "))
        return false;
    // Only the block length is the project's. The number of blocks is read first and passed back
    // unchanged, as the kit sets both in one call.
    if (m_DSPBufferSize != 0)
    {
        unsigned length = 0;
        int count = 0;
        if (!ReportResult(m_FMODSystem->getDSPBufferSize(&length, &count), "FMOD failed to get DSP Buffer size ... "))
            return false;
        if (!ReportResult(m_FMODSystem->setDSPBufferSize(unsigned(m_DSPBufferSize), count), "FMOD failed to set DSP Buffer size ... "))
            return false;
    }
    int rate = 0;
    FMOD_SOUND_FORMAT format = FMOD_SOUND_FORMAT_PCM16;
    FMOD_DSP_RESAMPLER resampler = FMOD_DSP_RESAMPLER_LINEAR;
    if (!ReportResult(m_FMODSystem->getSoftwareFormat(&rate, &format, nullptr, nullptr, &resampler, nullptr), "FMOD failed to get driver capabilities ... "))
        return false;
    // With project rate 0 and a reported rate of 48000, 48000 is set. A project rate that the kit
    // rejects as invalid is tried again with the reported one; other failures go straight to the
    // report.
    r = m_FMODSystem->setSoftwareFormat(m_ActiveSampleRate != 0 ? m_ActiveSampleRate : rate, format, 0, 8, resampler);
    if (r == FMOD_ERR_INVALID_PARAM)
        r = m_FMODSystem->setSoftwareFormat(rate, format, 0, 8, resampler);
    if (!ReportResult(r, "FMOD failed to get driver capabilities ... "))
        return false;
    // Speaker mode, buffer size, software format and this count must all be set before init, which
    // fixes them for the run.
    if (!ReportResult(m_FMODSystem->setSoftwareChannels(m_RealVoiceCount), "FMOD failed to set software channel count ... "))
        return false;
    // The virtual count bounds the channels that can play, the real count those that are mixed. At
    // the defaults of 512 and 32, a full house leaves 480 channels playing unheard.
    r = m_FMODSystem->init(m_VirtualVoiceCount, 0, &session);
    if (r != FMOD_OK)
    {
        ErrorString("FMOD failed to initialize the output device, attempting to initialize the null output.");
        m_FMODSystem->setOutput(FMOD_OUTPUTTYPE_NOSOUND);
        // This result replaces the first one, so the start fails only if the null output cannot be
        // opened either.
        r = m_FMODSystem->init(m_VirtualVoiceCount, 0, &session);
    }
    return ReportResult(r, "FMOD failed to initialize ... ");
}

// Moves the kit's reverb units from beside the master group to a point below its head, so that
// their output passes through the master's own chain. The groups must be attached first, because
// the target is found by stepping two inputs down from the master's head. If a unit on that way is
// missing, the graph is left as it was.
void AudioManager::RouteReverbThroughMaster()
{
    if (m_FMODSystem == nullptr || m_ChannelGroup_FMODMaster == nullptr)
        return;
    m_FMODSystem->update();
    DSP* dspMaster = nullptr;
    if (!AUDIO_REPORT(m_ChannelGroup_FMODMaster->getDSPHead(&dspMaster), "m_ChannelGroup_FMODMaster->getDSPHead(&dspMaster)") || dspMaster == nullptr)
        return;
    DSP* dspMasterParent = nullptr;
    if (!AUDIO_REPORT(dspMaster->getOutput(0, &dspMasterParent, nullptr), "dspMaster->getOutput(0, &dspMasterParent, NULL)") || dspMasterParent == nullptr)
        return;
    DSP* dspTarget = nullptr;
    int headInputs = 0;
    dspMaster->getNumInputs(&headInputs);
    // A master group without inputs has nothing to route into.
    if (headInputs == 0)
        return;
    if (!AUDIO_REPORT(dspMaster->getInput(0, &dspTarget, nullptr), "dspMaster->getInput(0, &dspTarget, NULL)") || dspTarget == nullptr)
        return;
    int targetInputs = 0;
    dspTarget->getNumInputs(&targetInputs);
    if (targetInputs == 0)
        return;
    if (!AUDIO_REPORT(dspTarget->getInput(0, &dspTarget, nullptr), "dspTarget->getInput(0, &dspTarget, NULL)") || dspTarget == nullptr)
        return;
    int numInputs = 0;
    AUDIO_REPORT(dspMasterParent->getNumInputs(&numInputs), "dspMasterParent->getNumInputs(&numInputs)");
    for (int n = 0; n < numInputs; ++n)
    {
        DSP* dspToBeRerouted = nullptr;
        if (!AUDIO_REPORT(dspMasterParent->getInput(n, &dspToBeRerouted, nullptr), "dspMasterParent->getInput(n, &dspToBeRerouted, NULL)"))
            continue;
        char namebuf[32] = {};
        AUDIO_REPORT(dspToBeRerouted->getInfo(namebuf, nullptr, nullptr, nullptr, nullptr), "dspToBeRerouted->getInfo(namebuf, NULL, NULL, NULL, NULL)");
        // The kit's built-in reverb is recognised by its name; other inputs of the parent stay
        // where they are.
        if (std::strcmp(namebuf, "SFX Reverb") == 0)
        {
            // Cuts the outputs and keeps the inputs: what feeds the reverb stays connected, and
            // only the place it plays into changes.
            AUDIO_REPORT(dspToBeRerouted->disconnectAll(false, true), "dspToBeRerouted->disconnectAll(false, true)");
            AUDIO_REPORT(dspTarget->addInput(dspToBeRerouted, nullptr), "dspTarget->addInput(dspToBeRerouted, NULL)");
        }
    }
}

// Every live object of T, whether the manager knows it or not.
template<class T, class F> static void ForEachObjectOfClass(F&& f)
{
    // The objects are gathered before f runs, so f may register or unregister them without
    // disturbing the loop.
    dynamic_array<Object*> objects(kMemTempAlloc);
    Object::FindAllObjectsOfClass(T::kClassID, objects, false);
    for (Object* o : objects)
        f(*static_cast<T*>(o));
}

// Closes the System but does not release it, since StartSoundSystem opens the same object again;
// callers that are done with it release it afterwards. The order runs from users to what they use:
// sources before filters and groups, clips before the sound manager, and the close last. The
// bypass states must be read before Cleanup takes the units away.
void AudioManager::StopSoundSystem()
{
    if (m_FMODSystem == nullptr)
        return;
    // Script filters keep their bypass across the restart.
    GetAllAudioCustomFilters().ForEach([](AudioCustomFilter* f) {
        if (DSP* dsp = f->GetDSP())
        {
            void* user = nullptr;
            // The bypass is read only if the unit carries this very filter as its user data;
            // otherwise the saved state stays as it was.
            if (AUDIO_REPORT(dsp->getUserData(&user), "result = dsp->getUserData((void**)&customFilter)") && user == f)
                AUDIO_REPORT(dsp->getBypass(&f->m_SavedBypassState), "result = dsp->getBypass(&customFilter->m_SavedBypassState)");
        }
    });
    ForEachObjectOfClass<AudioSource>([](AudioSource& s) { s.ReleaseKitResources(); });
    GetAllAudioCustomFilters().ForEach([](AudioCustomFilter* f) { f->Cleanup(); });
    // Every object of the class, registered or not: none may keep kit resources past the close.
    ForEachObjectOfClass<AudioReverbZone>([](AudioReverbZone& z) { z.ReleaseKitReverb(); });
    ForEachObjectOfClass<AudioMixer>([](AudioMixer& m) { m.ReleaseRuntime(); });
    // The pointers are cleared too, because SetVolume tests them and may be called while the
    // system is stopped.
    for (ChannelGroup** g : {&m_ChannelGroup_FX_IgnoreVol, &m_ChannelGroup_NoFX_IgnoreVol, &m_ChannelGroup_FX_UseVol, &m_ChannelGroup_NoFX_UseVol})
    {
        if (*g != nullptr)
            (*g)->release();
        *g = nullptr;
    }
    // The instance goes before the effect entry it was created from.
    if (m_MasterDSP != nullptr)
        m_MasterDSP->release();
    m_MasterDSP = nullptr;
    if (m_MasterEffect != nullptr)
    {
        m_MasterEffect->Destroy();
        delete m_MasterEffect;
    }
    m_MasterEffect = nullptr;
    // Only forgotten, not released: the master group came from getMasterChannelGroup and belongs
    // to the System.
    m_ChannelGroup_FMODMaster = nullptr;
    ForEachObjectOfClass<SampleClip>([](SampleClip& c) { c.ReleaseSound(); });
    if (m_SoundManager != nullptr)
    {
        m_SoundManager->~SoundManager();
        MemFree(m_SoundManager, kMemAudio);
        m_SoundManager = nullptr;
    }
    m_FMODSystem->close();
}

void AudioManager::RestartSoundSystem()
{
    if (m_FMODSystem == nullptr)
        return;
    StopSoundSystem();
    if (!StartSoundSystem())
        return;
    // Clips come before the sources that play them, so an activated source finds its sound loaded
    // again.
    ForEachObjectOfClass<AudioClip>([](AudioClip& c) { c.ReloadSound(); });
    ForEachObjectOfClass<AudioSource>([](AudioSource& s) { s.PostLoadActivate(0); });
    m_Listeners.ForEach([](AudioListener* l) {
        // The groups are new after the start, so the filters have to be attached again. The zero
        // inverse time sends the position without any velocity.
        l->ApplyFilters();
        l->DoUpdate(0.0f);
    });
    GetAllAudioCustomFilters().ForEach([](AudioCustomFilter* f) {
        DSP* dsp = f->GetOrCreateDSP();
        if (dsp == nullptr)
            return;
        void* user = nullptr;
        // A unit that carries this filter gets back the bypass saved by the stop. Otherwise the
        // behaviour decides, and a filter without a behaviour or with a disabled one is bypassed.
        if (AUDIO_REPORT(dsp->getUserData(&user), "result = dsp->getUserData((void**)&customFilter)") && user == f)
            AUDIO_REPORT(dsp->setBypass(f->m_SavedBypassState), "dsp->setBypass(customFilter->m_SavedBypassState)");
        else
            AUDIO_REPORT(dsp->setBypass(f->GetBehaviour() == nullptr || !f->GetBehaviour()->IsEnabled()), "dsp->setBypass(!behaviour->GetEnabled())");
    });
    if (m_ScriptBuffers != nullptr)
        m_ScriptBuffers->Refresh();
    // Delivered at once and not at the next frame. The device flag is left as it is, so the
    // handler sees true only when the device callback had set it.
    m_ConfigurationChangePending = true;
    DeliverConfigurationChanged();
}

void AudioManager::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    if (m_DisableAudio)
        return;
    if (m_FMODSystem == nullptr)
    {
        StartSoundSystem();
        m_ListenerPause = false;
        if (m_FMODSystem == nullptr)
            return;
    }
    // A complete start copies the requested values into the active ones, so a fresh system does
    // not restart here. Raising the real voices from 32 to 64 later does.
    if (m_ActiveSpeakerMode != m_DefaultSpeakerMode || m_ActiveSampleRate != m_SampleRate || m_ActiveDSPBufferSize != m_DSPBufferSize ||
        m_ActiveVirtualVoiceCount != m_VirtualVoiceCount || m_ActiveRealVoiceCount != m_RealVoiceCount)
        RestartSoundSystem();
    if (m_FMODSystem == nullptr || m_SoundManager == nullptr)
        return;
    // Volume and 3D settings need no restart, so they are applied to the running system at every
    // activation.
    SetVolume(m_Volume);
    m_FMODSystem->set3DSettings(m_DopplerFactor, 1.0f, m_RolloffScale);
}

SoundHandle::Instance* AudioManager::CreateSoundFromData(const char* nameOrData, int soundType, int format, int frequency, int channels,
                                                         bool isStream, bool isCompressedSample, SampleClip* owner)
{
    if (m_FMODSystem == nullptr || m_SoundManager == nullptr)
        return nullptr;
    FMOD_CREATESOUNDEXINFO info{};
    info.cbsize = sizeof(info);
    info.numchannels = channels;
    info.defaultfrequency = frequency;
    info.format = FMOD_SOUND_FORMAT(format);
    info.decodebuffersize = 16384;
    info.suggestedsoundtype = FMOD_SOUND_TYPE(soundType);
    // These callbacks serve this one sound in place of the system-wide file functions set at the
    // start.
    info.useropen = AudioClip::StreamFileOpen;
    info.userclose = AudioClip::StreamFileClose;
    info.userread = AudioClip::StreamFileRead;
    info.userseek = AudioClip::StreamFileSeek;
    // A stream request outranks the compressed one when both are set. For MPEG data the mode is
    // then altered: 0x2000251 loses 0x2000000 and gains 0x8000, which leaves 0x8251.
    uint32_t mode = isStream ? 0x20000D1u : isCompressedSample ? 0x2000251u : 0x2000151u;
    if (soundType == kAudioTypeMPEG)
        mode = (mode & ~0x2000000u) | 0x8000u;
    else if (soundType == kAudioTypeRaw)
        mode |= FMOD_OPENRAW;
    SoundHandle::Instance* instance = nullptr;
    const FMOD_RESULT r = CreateSoundInstance(&instance, nameOrData, mode, owner, 0, 0, &info);
    if (r != FMOD_OK)
    {
        // Stored but not logged; the caller sees null and can read the reason from the manager.
        StoreKitError(r);
        return nullptr;
    }
    return instance;
}

SoundHandle::Instance* AudioManager::CreatePCMStreamSound(AudioClip& clip)
{
    if (m_FMODSystem == nullptr || m_SoundManager == nullptr || clip.GetMovie() == nullptr)
        return nullptr;
    // The movie feed converts its track to this format before it queues it.
    FMOD_CREATESOUNDEXINFO info{};
    info.cbsize = sizeof(info);
    // The largest value the field holds, so the stream does not end by its length while the
    // callback still feeds it.
    info.length = 0xFFFFFFFFu;
    info.decodebuffersize = 4096;
    info.numchannels = kMovieSoundChannels;
    info.defaultfrequency = kMovieSoundFrequency;
    info.format = FMOD_SOUND_FORMAT_PCM16;
    info.pcmreadcallback = AudioClip::moviepcmread;
    SoundHandle::Instance* instance = nullptr;
    const FMOD_RESULT r = CreateSoundInstance(&instance, nullptr, 0x20004D1u, &clip, 0, 0, &info);
    if (r != FMOD_OK)
    {
        StoreKitError(r);
        return nullptr;
    }
    return instance;
}

// Made on first use. A restart only refreshes the buffers, so the reference stays good until the
// manager is cleaned up or destroyed.
AudioScriptBuffers& AudioManager::GetFilterBuffers()
{
    if (m_ScriptBuffers == nullptr)
        m_ScriptBuffers = new (MemAlloc(sizeof(AudioScriptBuffers), 16, kMemAudio, 0, __FILE__, __LINE__)) AudioScriptBuffers();
    return *m_ScriptBuffers;
}

void AudioManager::SetVolume(float volume)
{
    // NaN becomes 0, which is silence. The value is kept even while no groups exist, and
    // PostLoadActivate applies it once they do.
    m_Volume = ClampFloat(volume, 0.0f, 1.0f);
    m_AppliedVolume = m_Volume;
    if (m_ChannelGroup_FX_UseVol != nullptr)
        m_ChannelGroup_FX_UseVol->setVolume(m_AppliedVolume);
    if (m_ChannelGroup_NoFX_UseVol != nullptr)
        m_ChannelGroup_NoFX_UseVol->setVolume(m_AppliedVolume);
}

void AudioManager::CleanupBeforeDelete()
{
    // The lists are emptied first, so that no object's node stays linked into a manager that is
    // going away.
    m_PendingSources.Clear();
    m_PlayingSources.Clear();
    m_Listeners.Clear();
    m_Mixers.Clear();
    m_ReverbZones.Clear();
    if (m_FMODSystem != nullptr)
    {
        StopSoundSystem();
        m_FMODSystem->release();
        m_FMODSystem = nullptr;
    }
    GetAudioEffectRegistry().Clear();
    DeleteScriptBuffers();
    Super::CleanupBeforeDelete();
}

// ---------------------------------------------------------------------------------------------
// Frame steps

void AudioManager::Update(float deltaTime)
{
    if (m_FMODSystem == nullptr)
        return;
    m_Mixers.ForEach([deltaTime](AudioMixer* m) { m->Update(deltaTime); });
    StartPendingSources();
    // Listeners move before the playing sources, so a source that reads the listener in its update
    // finds this frame's position.
    m_Listeners.ForEach([deltaTime](AudioListener* l) { l->Update(deltaTime); });
    m_PlayingSources.ForEach([deltaTime](AudioSource* s) { s->Update(deltaTime); });
    m_ReverbZones.ForEach([](AudioReverbZone* z) { z->Update(); });
    DSPClockMirror& mirror = GetDSPClockMirror();
    mirror.sampleRate.store(GetOutputSampleRate());
    // Bit 0 is set from the first frame on, and bit 1 follows the player's pause: 1 while running,
    // 3 while paused, if no other bits are set. A listener pause does not show here.
    mirror.flags.store((mirror.flags.load() | 1u) & ~2u);
    if (m_PlayerPause)
        mirror.flags.fetch_or(2u);
    m_FMODSystem->update();
    // The device callback only raises this flag. The restart waits until the kit's update has
    // returned, because it closes the very system that may be running the callback.
    if (m_ResetRequested)
    {
        m_ResetRequested = false;
        RestartSoundSystem();
    }
    // A restart just above has already delivered its change and cleared the flag, so the handler
    // is not called twice for it.
    DeliverConfigurationChanged();
    if (m_SoundManager != nullptr)
        m_SoundManager->Update();
}

void AudioManager::FixedUpdate(float fixedDeltaTime)
{
    if (m_FMODSystem == nullptr)
        return;
    m_Listeners.ForEach([fixedDeltaTime](AudioListener* l) { l->FixedUpdate(fixedDeltaTime); });
    m_PlayingSources.ForEach([fixedDeltaTime](AudioSource* s) { s->FixedUpdate(fixedDeltaTime); });
}

AudioEffectEntry* AudioManager::FindSpatializer() const
{
    if (m_SpatializerPlugin.empty())
        return nullptr;
    // Looked up by name on each call, so no pointer to an entry is kept that could go stale when
    // the registry changes.
    std::vector<AudioEffectEntry*> spatializers;
    GetAudioEffectRegistry().CollectSpatializers(spatializers);
    for (AudioEffectEntry* entry : spatializers)
        if (m_SpatializerPlugin == entry->GetName())
            return entry;
    return nullptr;
}

int AudioManager::UpdateModeFor(const Component& component)
{
    const GameObject* go = component.GetGameObjectPtr();
    // The walk starts at the component's own object and goes up to the root: a listener on a
    // camera below an object with a rigidbody gets the fixed mode. A component without an object
    // gets the frame mode.
    for (const Transform* t = go != nullptr ? go->GetTransformPtr() : nullptr; t != nullptr; t = t->GetParent())
    {
        const GameObject* owner = t->GetGameObjectPtr();
        if (owner != nullptr && owner->GetComponentByExactClassID(kAudioRigidbodyClassID) != nullptr)
            return kAudioUpdateFixed;
    }
    return kAudioUpdateFrame;
}

int AudioManager::GetOutputSampleRate() const
{
    int rate = 0;
    if (m_FMODSystem != nullptr)
        m_FMODSystem->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
    return rate;
}

uint64_t AudioManager::QueryDSPClock() const
{
    if (m_FMODSystem == nullptr)
        return 0;
    unsigned hi = 0, lo = 0;
    m_FMODSystem->getDSPClock(&hi, &lo);
    return uint64_t(hi) << 32 | lo;
}

static uint64_t SecondsToSamples(double seconds, int rate)
{
    const double samples = seconds * double(rate);
    // Written as a negated test so that NaN gives 0 as well, along with zero and negative times.
    if (!(samples > 0))
        return 0;
    // Converting a double beyond the 64-bit range is undefined, so huge values stop at UINT64_MAX.
    // In the normal case 0.5 s at 48000 gives 24000.
    return samples >= 1.8e19 ? UINT64_MAX : uint64_t(samples);
}

void AudioManager::StartPendingSources()
{
    // Read once for the whole batch, so sources queued with the same delay start on the same
    // sample.
    const uint64_t clock = QueryDSPClock();
    m_PendingSources.ForEach([&](AudioSource* source) {
        const double start = source->m_StartValue;
        if (start != 0 && std::isfinite(start))
        {
            const int rate = GetOutputSampleRate();
            // A positive start is a time on the clock without its pauses, a negative one a delay
            // from now. At rate 48000, 2.0 with 4800 paused samples gives 96000 + 4800 = 100800,
            // and -0.5 at clock 96000 gives 24000 + 96000 = 120000. Zero and non-finite values are
            // not scheduled.
            const uint64_t sample = start > 0 ? SecondsToSamples(start, rate) + m_PausedDSPTime : SecondsToSamples(-start, rate) + clock;
            source->ScheduleMainChannel(sample);
        }
        m_PlayingSources.push_back(source->m_PlayingNode);
        source->UpdateAll3D(0.0f);
        // Comes after the schedule and the 3D values, so both are in place if this lets the
        // channel run.
        source->UpdatePauseState();
    });
    m_PendingSources.Clear();
}

void AudioManager::SetListenerPause(bool pause)
{
    if (pause == m_ListenerPause)
        return;
    m_ListenerPause = pause;
    RefreshPauseState();
}

void AudioManager::SetPlayerPause(bool pause)
{
    if (pause == m_PlayerPause)
        return;
    m_PlayerPause = pause;
    RefreshPauseState();
}

// Measures how long the clock ran while paused, counting overlapping pauses once. With a listener
// pause at 1000, a player pause at 2000, the listener resumed at 3000 and the player at 5000, the
// sum grows by 4000. A start value of 0 means that no pause is being measured.
void AudioManager::RefreshPauseState()
{
    if (m_FMODSystem == nullptr)
        return;
    const uint64_t clock = QueryDSPClock();
    const bool paused = m_ListenerPause || m_PlayerPause;
    if (paused && m_PauseStartDSPTime == 0)
        m_PauseStartDSPTime = clock;
    else if (!paused && m_PauseStartDSPTime != 0)
    {
        // The clock may be lower than the stored start when the system was restarted in between;
        // the minimum then adds 0 instead of a wrapped, huge difference.
        m_PausedDSPTime += clock - std::min(clock, m_PauseStartDSPTime);
        m_PauseStartDSPTime = 0;
    }
    m_PlayingSources.ForEach([](AudioSource* s) { s->UpdatePauseState(); });
}

bool AudioManager::IsSourcePaused(bool ignoreListenerPause) const
{
    // A source that ignores the listener's pause still obeys the player's.
    return m_PlayerPause || (m_ListenerPause && !ignoreListenerPause);
}

void AudioManager::QueueSourceStart(AudioSource& source, double startValue)
{
    // A source queued again moves to the end with its new start value and stands in the list once.
    source.m_PendingNode.RemoveFromList();
    source.m_StartValue = startValue;
    m_PendingSources.push_back(source.m_PendingNode);
}

void AudioManager::RegisterPlayingSource(AudioSource& source) { m_PlayingSources.push_back(source.m_PlayingNode); }

void AudioManager::UnregisterSource(AudioSource& source)
{
    // The source may wait in one list or play in the other, so both nodes are taken out.
    source.m_PendingNode.RemoveFromList();
    source.m_PlayingNode.RemoveFromList();
}

void AudioManager::CancelPendingStart(AudioSource& source) { source.m_PendingNode.RemoveFromList(); }

void AudioManager::RegisterReverbZone(AudioReverbZone& zone)
{
    // A zone that is already listed keeps its place.
    if (!zone.m_ManagerNode.IsInList())
        m_ReverbZones.push_back(zone.m_ManagerNode);
}

void AudioManager::RegisterListener(AudioListener& listener) { m_Listeners.push_back(listener.m_ManagerNode); }

void AudioManager::UnregisterListener(AudioListener& listener) { listener.m_ManagerNode.RemoveFromList(); }

AudioListener* AudioManager::GetFirstListener() const
{
    auto* node = m_Listeners.first();
    return node != nullptr ? node->GetOwner() : nullptr;
}

void AudioManager::SetListenerAttributes(const Vector3f& position, const Vector3f& velocity, const Vector3f& forward, const Vector3f& up)
{
    if (m_FMODSystem == nullptr)
        return;
    const FMOD_VECTOR p{position.x, position.y, position.z}, v{velocity.x, velocity.y, velocity.z};
    const FMOD_VECTOR f{forward.x, forward.y, forward.z}, u{up.x, up.y, up.z};
    m_FMODSystem->set3DListenerAttributes(0, &p, &v, &f, &u);
}

void AudioManager::RerouteAll()
{
    m_PlayingSources.ForEach([](AudioSource* s) { s->ApplyRouting(); });
    m_Mixers.ForEach([](AudioMixer* m) { m->UpdateOutputRouting(); });
}

void AudioManager::RegisterMixer(AudioMixer& mixer) { m_Mixers.push_back(mixer.m_ManagerNode); }

void AudioManager::UnregisterMixer(AudioMixer& mixer) { mixer.m_ManagerNode.RemoveFromList(); }

void AudioManager::CleanupMixersFeeding(AudioMixer& mixer)
{
    m_Mixers.ForEach([&mixer](AudioMixer* m) {
        if (m == &mixer)
            return;
        AudioMixerGroup* output = m->m_OutputGroup.Get();
        // Only mixers that play into a group of the given mixer and have a constant are cleaned
        // up. If B outputs to a group of A, passing A cleans B, while A itself was skipped above.
        if (output != nullptr && output->m_AudioMixer.GetInstanceID() == mixer.GetInstanceID() && m->GetConstant() != nullptr)
            m->Cleanup();
    });
}

// ---------------------------------------------------------------------------------------------
// Devices and configuration changes

FMOD_RESULT AudioManager::DeviceListChangedCallback(System* system, FMOD_SYSTEM_CALLBACKTYPE type, void*, void*)
{
    // Follows the default device when the device list changes. The work that needs the manager is
    // only flagged for the next Update, and each path returns FMOD_OK, so a failed switch is never
    // passed to the kit as an error.
    if (type != FMOD_SYSTEM_CALLBACKTYPE_DEVICELISTCHANGED)
        return FMOD_OK;
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr || system == nullptr)
        return FMOD_OK;
    int numDrivers = 0;
    // With no device left there is nothing to switch to, and the output stays as it is.
    if (system->getNumDrivers(&numDrivers) != FMOD_OK || numDrivers == 0)
        return FMOD_OK;
    const FMOD_RESULT r = system->setDriver(0);
    if (r != FMOD_OK)
    {
        WarningStringMsg("Default audio device was changed, but the audio system failed to initialize it (%s). Attempting to reset sound system.", KitErrorText(r));
        manager->m_ResetRequested = true;
        return FMOD_OK;
    }
    manager->m_ConfigurationChangePending = true;
    manager->m_DeviceWasChanged = true;
    return FMOD_OK;
}

void AudioManager::DeliverConfigurationChanged()
{
    if (!m_ConfigurationChangePending)
        return;
    // Both flags are cleared before the handler runs. A handler that restarts the system raises
    // them anew and gets a delivery of its own, which clearing afterwards would swallow.
    m_ConfigurationChangePending = false;
    const bool deviceWasChanged = m_DeviceWasChanged;
    m_DeviceWasChanged = false;
    // The handler can get back here through a restart. Calls at depth 0 and 1 go through, and the
    // third nested one logs the error instead; the depth is counted down on both paths.
    if (m_ConfigurationDepth++ < 2)
        InvokeAudioConfigurationChanged(deviceWasChanged);
    else
        ErrorString("It appears that OnAudioConfigurationChanged is being called recursively and therefore the calls have been aborted after two recursions. Use the deviceWasChanged argument to only call AudioSettings.SetConfiguration in response to device changes.");
    --m_ConfigurationDepth;
}

namespace
{
AudioConfigurationChangedHandler gConfigurationChangedHandler = nullptr;
}

void SetAudioConfigurationChangedHandler(AudioConfigurationChangedHandler handler) { gConfigurationChangedHandler = handler; }

void InvokeAudioConfigurationChanged(bool deviceWasChanged)
{
    if (gConfigurationChangedHandler != nullptr)
        gConfigurationChangedHandler(deviceWasChanged);
}

bool AudioManager::SelectOutputDriver(const FMOD_GUID* id)
{
    if (m_FMODSystem == nullptr)
        return false;
    // No id asks for the default device, which is driver 0.
    if (id == nullptr)
    {
        m_FMODSystem->setDriver(0);
        return true;
    }
    int count = 0;
    if (m_FMODSystem->getNumDrivers(&count) != FMOD_OK || count == 0)
        return false;
    for (int i = 0; i < count; ++i)
    {
        char name[64];
        FMOD_GUID guid{};
        if (m_FMODSystem->getDriverInfo(i, name, sizeof(name), &guid) != FMOD_OK)
            continue;
        if (std::memcmp(&guid, id, sizeof(guid)) != 0)
            continue;
        // Remembered so that the former driver can be chosen again if the new one fails to open
        // its output.
        int current = 0;
        if (m_FMODSystem->getDriver(&current) != FMOD_OK)
            return false;
        const FMOD_RESULT r = m_FMODSystem->setDriver(i);
        if (r == FMOD_OK)
            return true;
        if (r == FMOD_ERR_OUTPUT_INIT)
        {
            m_FMODSystem->setDriver(current);
            return false;
        }
    }
    return false;
}

void AudioManager::StoreOutputDeviceId(const FMOD_GUID* id)
{
    if (id == nullptr)
        std::memset(&m_OutputDeviceId, 0, sizeof(m_OutputDeviceId));
    else
        m_OutputDeviceId = *id;
}

// ---------------------------------------------------------------------------------------------

static float FastLog2(float value)
{
    // Needs a positive value, which SmoothingCoefficient ensures. The exponent bits give the whole
    // part and the polynomial the rest: 8.0 has exponent 130 - 127 = 3 and mantissa 1, so x is 0
    // and the result is exactly 3.
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const float exponent = float(int((bits >> 23) & 0xFF) - 127);
    bits = (bits & ~(0xFFu << 23)) | (127u << 23);
    float m;
    std::memcpy(&m, &bits, 4);
    // Mantissa polynomial in m - 1 (1 <= m < 2).
    const float x = m - 1.0f;
    // The polynomial is 0 at x = 0 and, within rounding, 1 at x = 1, so the curve has no step
    // where the exponent changes.
    const float poly = ((0.19438113f * x - 0.6322882f) * x + 1.4379071f) * x;
    return std::max(exponent + poly, -127.0f);
}

static float FastPow2(float p)
{
    // Below this the result would no longer be a normal float, and the exponent arithmetic further
    // down would not hold.
    if (p < -126.0f)
        return 0.0f;
    if (p > 127.0f)
        p = 127.0f;
    const float floorP = std::floor(p);
    const float f = p - floorP;
    const float fraction = 1.0f + 0.6822701f * f + 0.31772992f * f * f;
    uint32_t bits;
    std::memcpy(&bits, &fraction, 4);
    // Adding to the exponent bits multiplies by a power of two, and unsigned wrap-around makes it
    // work for negative powers. For p = -1.5 the floor is -2 and f is 0.5: the fraction of about
    // 1.4206 is divided by 4 and gives 0.355, where the exact value is 0.3536.
    bits += uint32_t(int32_t(floorP)) << 23;
    float out;
    std::memcpy(&out, &bits, 4);
    return out;
}

float SmoothingCoefficient(float a, float t)
{
    // A time that is zero, negative or NaN means no smoothing: the coefficient 1 reaches the
    // target in one step.
    if (!(t > 0))
        return 1.0f;
    const float base = 1.0f - a;
    if (!(base > 0))
        return 1.0f;
    // Computes 1 - (1 - a)^(1/t), the share which, applied t times, covers a in total. For a =
    // 0.75 and t = 2 the base is 0.25, its logarithm -2, halved -1, and the result 0.5: two steps
    // of one half leave a quarter.
    return 1.0f - FastPow2(FastLog2(base) / t);
}

void QueueAudioClassRegistrations()
{
    ClassRegistry::QueueRegistration(AudioManager::kClassID, &AudioManager::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(AudioBehaviour::kClassID, &AudioBehaviour::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(AudioSource::kClassID, &AudioSource::RegisterClass, &AudioSource::InitializeClass, nullptr, nullptr);
    ClassRegistry::QueueRegistration(AudioReverbZone::kClassID, &AudioReverbZone::RegisterClass, nullptr, nullptr, nullptr);
    // The listener's InitializeClass installs its kOnDidAddComponent handler. With null in its
    // place, a script added at run time would not bring its filter to the listener.
    ClassRegistry::QueueRegistration(AudioListener::kClassID, &AudioListener::RegisterClass, &AudioListener::InitializeClass, nullptr, nullptr);
    ClassRegistry::QueueRegistration(SampleClip::kClassID, &SampleClip::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(AudioClip::kClassID, &AudioClip::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(AudioMixer::kClassID, &AudioMixer::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(AudioMixerGroup::kClassID, &AudioMixerGroup::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(AudioMixerSnapshot::kClassID, &AudioMixerSnapshot::RegisterClass, nullptr, nullptr, nullptr);
}
