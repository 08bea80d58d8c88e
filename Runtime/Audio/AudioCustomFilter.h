// Script audio filters: a kit DSP unit whose read callback hands each block to a script's filter
// method as a managed float array on the mixer thread, and the shared managed arrays and locks
// (AudioScriptBuffers) that filter callbacks and script-fed clips use.
//
// Lock order: the filter lock before the PCM lock (AudioScriptBuffers::Refresh takes both);
// nothing takes them the other way. The filter callback holds the filter lock while the script
// runs, under the kit's lock on the mixer thread; main-thread code must not call into the kit
// while it holds either lock.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/AudioKit/AudioKit.h"
#include "Runtime/Audio/AudioFilterScript.h"
#include "Runtime/Audio/sound/AudioList.h"
#include "Runtime/Core/Threads/Mutex.h"

struct RtArray;
struct RtDomain;
namespace Vantix { struct RtMethod; }
namespace Zavel { class GameObject; }
class AudioSource;
class AudioListener;

class AudioCustomFilter
{
public:
    explicit AudioCustomFilter(AudioFilterScript* behaviour);
    virtual ~AudioCustomFilter();
    AudioCustomFilter(const AudioCustomFilter&) = delete;
    AudioCustomFilter& operator=(const AudioCustomFilter&) = delete;

    void Init();
    AudioKit::DSP* GetOrCreateDSP();
    AudioKit::DSP* GetDSP() const { return m_DSP; }
    void Cleanup();
    static AudioKit::FMOD_RESULT ReadCallback(AudioKit::DSPState* state, float* in, float* out, unsigned length, int inChannels, int outChannels);

    AudioFilterScript* GetBehaviour() const { return m_Behaviour; }
    bool m_SavedBypassState = false;
    AudioSource* m_SourceOwner = nullptr;
    AudioListener* m_ListenerOwner = nullptr;
    AudioListNode<AudioCustomFilter> m_AllFiltersNode;

private:
    AudioKit::DSP* m_DSP = nullptr;
    AudioFilterScript* m_Behaviour;
    bool m_InCallback = false;
};

// The filters of the object's script behaviours, in component order; with create they are made
// on demand (for scripts that have a filter method).
std::vector<AudioCustomFilter*> GetObjectCustomFilters(Zavel::GameObject* go, bool create);

// Every live filter (the audio manager saves and restores their bypass across restarts).
AudioList<AudioCustomFilter>& GetAllAudioCustomFilters();

class AudioScriptBuffers
{
public:
    AudioScriptBuffers();
    ~AudioScriptBuffers();
    AudioScriptBuffers(const AudioScriptBuffers&) = delete;
    AudioScriptBuffers& operator=(const AudioScriptBuffers&) = delete;

    void Refresh();
    // The shared array when its length is the one asked for, else a new array (not kept).
    RtArray* GetFilterArray(uintptr_t length);
    RtArray* GetPCMArray(uintptr_t length);
    uintptr_t GetFilterArrayLength() const { return m_FilterLength; }

    Mutex m_FilterLock;
    Mutex m_PCMLock;

private:
    uint32_t m_PCMHandle = 0;
    uintptr_t m_PCMLength = 0;
    uint32_t m_FilterHandle = 0;
    uintptr_t m_FilterLength = 0;
};

// A managed float array of the given length (null when the runtime refuses it).
RtArray* NewManagedFloatArray(uintptr_t length);
float* ManagedFloatData(RtArray* array);
