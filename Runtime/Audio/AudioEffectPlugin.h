// Native audio effect plug-ins: their fixed binary definitions, the adaptor that turns one into a
// kit DSP unit description, the registry of the definitions the loaded plug-ins offer, and the
// per-instance effect state the callbacks receive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/AudioKit/AudioKit.h"

struct AudioEffectState;
struct DSPClockMirror;

typedef int (*AudioEffectCallback)(AudioEffectState* state);
typedef int (*AudioEffectProcessCallback)(AudioEffectState* state, float* in, float* out, unsigned length, int inChannels, int outChannels);
typedef int (*AudioEffectSetPositionCallback)(AudioEffectState* state, unsigned position);
typedef int (*AudioEffectSetFloatCallback)(AudioEffectState* state, int index, float value);
typedef int (*AudioEffectGetFloatCallback)(AudioEffectState* state, int index, float* value, char* valueText);
typedef int (*AudioDistanceAttenuationCallback)(AudioEffectState* state, float distance, float attenuation, float* result);

struct AudioEffectParameterDefinition
{
    char name[16];
    char unit[16];
    const char* description;
    float min;
    float max;
    float defaultValue;
    float displayScale;
    float displayExponent;
    uint32_t reserved;
};
static_assert(sizeof(AudioEffectParameterDefinition) == 64, "parameter definitions are 64 bytes");

enum AudioEffectDefinitionFlags : uint64_t
{
    kAudioEffectSideChainTarget = 1,
    kAudioEffectSpatializer = 2,
};

struct AudioEffectDefinition
{
    uint32_t structSize;
    uint32_t paramStructSize;
    uint32_t apiVersion;
    uint32_t pluginVersion;
    uint32_t channels;
    uint32_t numParameters;
    uint64_t flags;
    char name[32];
    AudioEffectCallback create;
    AudioEffectCallback release;
    AudioEffectCallback reset;
    AudioEffectProcessCallback process;
    AudioEffectSetPositionCallback setPosition;
    AudioEffectParameterDefinition* parameterDefinitions;
    AudioEffectSetFloatCallback setFloatParameter;
    AudioEffectGetFloatCallback getFloatParameter;
    void* reserved;
};
static_assert(sizeof(AudioEffectDefinition) == 136, "effect definitions are 136 bytes");
static_assert(offsetof(AudioEffectDefinition, create) == 64, "callbacks start at 64");

struct AudioSpatializerData
{
    float listenerMatrix[16];
    float sourceMatrix[16];
    float spatialBlend;
    float reverbZoneMix;
    float spread;
    float stereoPan;
    AudioDistanceAttenuationCallback distanceAttenuationCallback;
};
static_assert(sizeof(AudioSpatializerData) == 152, "spatializer data is 152 bytes");

const uint32_t kAudioEffectHostAPIVersion = 0x10300;

struct AudioEffectAdaptor;

struct AudioEffectState
{
    // Shared with plug-ins (80 bytes).
    uint32_t structSize;
    uint32_t sampleRate;
    uint64_t currentDSPTick;
    uint64_t previousDSPTick;
    float* sideChainBuffer;
    void* effectData;
    uint32_t flags;
    uint32_t padding0;
    DSPClockMirror* hostInternal;
    AudioSpatializerData* spatializerData;
    uint32_t dspBufferSize;
    uint32_t hostAPIVersion;
    uint64_t padding1;
    // The engine's part.
    AudioEffectState* next;
    AudioEffectState* prev;
    AudioEffectAdaptor* adaptor;
    AudioKit::DSP* dsp;
    size_t sideChainCapacity; // floats the side-chain buffer holds
};
static_assert(offsetof(AudioEffectState, next) == 80, "the shared part of the state is 80 bytes");

// One adaptor per definition; reference-counted by entries and states.
struct AudioEffectAdaptor
{
    AudioKit::FMOD_DSP_DESCRIPTION description;
    AudioEffectDefinition definition;
    std::vector<AudioEffectParameterDefinition> parameters;
    // The kit's parameter table; each description text is the adaptor's own copy.
    std::vector<AudioKit::FMOD_DSP_PARAMETERDESC> kitParameters;
    int refCount = 0;

    AudioEffectAdaptor() = default;
    // The kit's table points into this adaptor's own texts: never copied.
    AudioEffectAdaptor(const AudioEffectAdaptor&) = delete;
    AudioEffectAdaptor& operator=(const AudioEffectAdaptor&) = delete;
    ~AudioEffectAdaptor();

    static AudioEffectAdaptor* Build(const AudioEffectDefinition& definition);
    void AddRef() { ++refCount; }
    void Release();
};

struct AudioEffectEntry
{
    AudioEffectAdaptor* adaptor = nullptr;
    bool seen = false;
    AudioEffectState* instances = nullptr; // sentinel of the live states, or null

    void Init(const AudioEffectDefinition& definition, bool withInstanceList);
    void Destroy();
    // A kit unit running the definition; sideChainFloats bounds what the state clears.
    AudioKit::DSP* CreateInstance(AudioKit::System* system, void* effectData, float* sideChain, size_t sideChainFloats,
                                  AudioSpatializerData** spatializerOut = nullptr);
    bool HasLiveInstances() const { return instances != nullptr && instances->next != instances; }
    const char* GetName() const { return adaptor != nullptr ? adaptor->definition.name : ""; }
};

// Where the loaded native plug-ins' definitions come from (the player layer adds providers).
typedef int (*AudioPluginDefinitionProvider)(AudioEffectDefinition*** definitions);
void AddAudioPluginProvider(AudioPluginDefinitionProvider provider);
void ClearAudioPluginProvidersForTests();

class AudioEffectRegistry
{
public:
    ~AudioEffectRegistry();
    // Matches the registry to what the providers offer now; entries whose definition is gone are
    // destroyed unless units of them are still alive.
    std::vector<AudioEffectEntry*>& Refresh();
    void CollectSpatializers(std::vector<AudioEffectEntry*>& out);
    AudioEffectEntry* Find(const char* name);
    void Clear();

private:
    std::vector<AudioEffectEntry*> m_Entries;
};
AudioEffectRegistry& GetAudioEffectRegistry();
