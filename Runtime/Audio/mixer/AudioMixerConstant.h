// The serialized record a mixer asset carries: groups, effects, snapshots and exposed parameters
// over one parameter space. Arrays refer to each other by index; CheckMixerConstant validates
// every index and name buffer before a run time is built from it. The record and every array
// live in audio memory (an empty array holds no block); NewConstant/DestroyConstant make and
// free a record.
#pragma once

#include <cstdint>
#include <string>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Memory/MemoryLabels.h"

struct MixerGUID
{
    uint32_t data[4] = {0, 0, 0, 0};
    bool operator==(const MixerGUID& o) const { return data[0] == o.data[0] && data[1] == o.data[1] && data[2] == o.data[2] && data[3] == o.data[3]; }
    static const char* GetTypeString() { return "GUID"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(data[0], "data[0]");
        transfer.Transfer(data[1], "data[1]");
        transfer.Transfer(data[2], "data[2]");
        transfer.Transfer(data[3], "data[3]");
    }
};

const uint32_t kMixerNoIndex = 0xFFFFFFFFu;

struct GroupConstant
{
    int32_t parentConstantIndex = -1;
    uint32_t volumeIndex = 0;
    uint32_t pitchIndex = 0;
    bool mute = false;
    bool solo = false;
    bool bypassEffects = false;
    static const char* GetTypeString() { return "GroupConstant"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(parentConstantIndex, "parentConstantIndex");
        transfer.Transfer(volumeIndex, "volumeIndex");
        transfer.Transfer(pitchIndex, "pitchIndex");
        transfer.Transfer(mute, "mute");
        transfer.Transfer(solo, "solo");
        transfer.Transfer(bypassEffects, "bypassEffects");
        transfer.Align();
    }
};

struct EffectConstant
{
    int32_t type = -1;
    uint32_t groupConstantIndex = kMixerNoIndex;
    uint32_t sendTargetEffectIndex = kMixerNoIndex;
    uint32_t wetMixLevelIndex = kMixerNoIndex;
    uint32_t prevEffectIndex = kMixerNoIndex;
    bool bypass = false;
    dynamic_array<uint32_t> parameterIndices{kMemAudio};
    static const char* GetTypeString() { return "EffectConstant"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(type, "type");
        transfer.Transfer(groupConstantIndex, "groupConstantIndex");
        transfer.Transfer(sendTargetEffectIndex, "sendTargetEffectIndex");
        transfer.Transfer(wetMixLevelIndex, "wetMixLevelIndex");
        transfer.Transfer(prevEffectIndex, "prevEffectIndex");
        transfer.Transfer(bypass, "bypass");
        transfer.Align();
        transfer.Transfer(parameterIndices, "parameterIndices");
    }
};

struct SnapshotConstant
{
    uint32_t nameHash = 0;
    dynamic_array<float> values{kMemAudio};
    dynamic_array<uint32_t> transitionTypes{kMemAudio};
    dynamic_array<uint32_t> transitionIndices{kMemAudio};
    static const char* GetTypeString() { return "SnapshotConstant"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(nameHash, "nameHash");
        transfer.Transfer(values, "values");
        transfer.Transfer(transitionTypes, "transitionTypes");
        transfer.Transfer(transitionIndices, "transitionIndices");
    }
};

struct AudioMixerConstant
{
    dynamic_array<GroupConstant> groups{kMemAudio};
    dynamic_array<MixerGUID> groupGUIDs{kMemAudio};
    dynamic_array<EffectConstant> effects{kMemAudio};
    dynamic_array<MixerGUID> effectGUIDs{kMemAudio};
    uint32_t numSideChainBuffers = 0;
    dynamic_array<SnapshotConstant> snapshots{kMemAudio};
    dynamic_array<MixerGUID> snapshotGUIDs{kMemAudio};
    dynamic_array<char> groupNameBuffer{kMemAudio};
    dynamic_array<char> snapshotNameBuffer{kMemAudio};
    dynamic_array<char> pluginEffectNameBuffer{kMemAudio};
    dynamic_array<uint32_t> exposedParameterNames{kMemAudio};
    dynamic_array<uint32_t> exposedParameterIndices{kMemAudio};

    static const char* GetTypeString() { return "AudioMixerConstant"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(groups, "groups");
        transfer.Transfer(groupGUIDs, "groupGUIDs");
        transfer.Transfer(effects, "effects");
        transfer.Transfer(effectGUIDs, "effectGUIDs");
        transfer.Transfer(numSideChainBuffers, "numSideChainBuffers");
        transfer.Transfer(snapshots, "snapshots");
        transfer.Transfer(snapshotGUIDs, "snapshotGUIDs");
        transfer.Transfer(groupNameBuffer, "groupNameBuffer");
        transfer.Align();
        transfer.Transfer(snapshotNameBuffer, "snapshotNameBuffer");
        transfer.Align();
        transfer.Transfer(pluginEffectNameBuffer, "pluginEffectNameBuffer");
        transfer.Align();
        transfer.Transfer(exposedParameterNames, "exposedParameterNames");
        transfer.Transfer(exposedParameterIndices, "exposedParameterIndices");
    }
};

// The name hash: CRC-32 of the name's bytes.
uint32_t MixerNameHash(const char* name);

// Every index, parallel array and name buffer checked against what the constant holds; gives an
// error text for the first fault.
bool CheckMixerConstant(const AudioMixerConstant& c, std::string& error);

namespace AudioMixerRuntime
{
// A new empty record in audio memory, or a copy of `from`.
AudioMixerConstant* NewConstant(const AudioMixerConstant* from = nullptr);
// Frees the record and its arrays (null: nothing).
void DestroyConstant(AudioMixerConstant* constant);
int32_t FindSnapshotByName(const AudioMixerConstant& c, const char* name);
int32_t FindExposedParameter(const AudioMixerConstant& c, const char* name);
int32_t FindGroupByGUID(const AudioMixerConstant& c, const MixerGUID& guid);
// The k-th NUL-terminated string of a buffer, or null when the buffer has no such string.
const char* GetBufferString(const dynamic_array<char>& buffer, size_t k);
const char* GetPluginEffectName(const AudioMixerConstant& c, int32_t type);
}
