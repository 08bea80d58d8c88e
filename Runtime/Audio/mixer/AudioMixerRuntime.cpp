/*
 * Builds and drives the run time of a mixer from its serialized constant. CreateMemory checks the
 * constant, makes one channel group per mixer group and the effect units, and ends with a first
 * Update. Each later Update blends snapshot values, lays exposed overrides on top, and sends only
 * values that changed to the groups and units. Units hold pointers into AudioMixerMemory, so its
 * arrays keep their size from CreateMemory until DestroyMemory. Fader levels and the suspend
 * countdown are shared with the mixer thread and go through StoreShared and LoadShared.
 */
#include "Runtime/Audio/mixer/AudioMixerRuntime.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "Runtime/Audio/AudioEffectPlugin.h"
#include "Runtime/Audio/AudioKitResult.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Hash/Crc32.h"
#include "Runtime/Core/Log/LogReport.h"

using namespace AudioKit;

// Serves as a marker in two arrays: in exposedOverrides it means no override, and in
// lastAppliedValues it differs from every finite value, which forces the first Update to apply
// everything.
static const float kMinusInfinity = -std::numeric_limits<float>::infinity();

// Failures are printed and reported as false, not raised. Most callers ignore the result and carry
// on, while SetSuspended and SetGroupMuted branch on it before using an output argument.
bool MixerCheck(FMOD_RESULT result, int line)
{
    if (result == FMOD_OK)
        return true;
    std::printf("FMOD error in %s line %d: code=%s (%d)\n", "Runtime/Audio/mixer/audiomixerruntime", line, KitErrorText(result), int(result));
    return false;
}

// Values the mixer thread reads while the main thread writes them are single aligned words.
static void StoreShared(float& target, float value) { std::atomic_ref<float>(target).store(value, std::memory_order_relaxed); }
static void StoreShared(int32_t& target, int32_t value) { std::atomic_ref<int32_t>(target).store(value, std::memory_order_relaxed); }
// Relaxed order makes each single load or store whole but promises nothing about the order between
// two different words, so no reader may infer one field's state from another's.
static float LoadShared(float& source) { return std::atomic_ref<float>(source).load(std::memory_order_relaxed); }
static int32_t LoadShared(int32_t& source) { return std::atomic_ref<int32_t>(source).load(std::memory_order_relaxed); }

// ---------------------------------------------------------------------------------------------
// Constant lookups and checks

uint32_t MixerNameHash(const char* name) { return name != nullptr ? ComputeCRC32(name, std::strlen(name)) : ComputeCRC32("", 0); }

// Walks the buffer from the start, skipping k terminators. In "Master\0Music\0" (13 bytes), k = 0
// gives offset 0, k = 1 gives offset 7, and k = 2 reaches offset 13, the end, and gives null. Two
// terminators in a row count as an empty string.
const char* AudioMixerRuntime::GetBufferString(const dynamic_array<char>& buffer, size_t k)
{
    size_t pos = 0;
    for (size_t i = 0; i < k; ++i)
    {
        const void* end = pos < buffer.size() ? std::memchr(buffer.data() + pos, 0, buffer.size() - pos) : nullptr;
        if (end == nullptr)
            return nullptr;
        pos = size_t(static_cast<const char*>(end) - buffer.data()) + 1;
    }
    // The last string must also end inside the buffer, since callers treat the result as an
    // ordinary C string and would otherwise read past the block.
    if (pos >= buffer.size() || std::memchr(buffer.data() + pos, 0, buffer.size() - pos) == nullptr)
        return nullptr;
    return buffer.data() + pos;
}

// Plug-in types start at 1000 and number the strings of the name buffer: 1000 is the first, 1002
// the third. Lower types have no name here and give null.
const char* AudioMixerRuntime::GetPluginEffectName(const AudioMixerConstant& c, int32_t type)
{
    if (type < 1000)
        return nullptr;
    return GetBufferString(c.pluginEffectNameBuffer, size_t(type - 1000));
}

// The constructor runs on memory from ZAVEL_MALLOC, which is why DestroyConstant has to call the
// destructor itself before it frees the block with the same label.
AudioMixerConstant* AudioMixerRuntime::NewConstant(const AudioMixerConstant* from)
{
    void* p = ZAVEL_MALLOC(kMemAudio, sizeof(AudioMixerConstant));
    return from != nullptr ? new (p) AudioMixerConstant(*from) : new (p) AudioMixerConstant();
}

void AudioMixerRuntime::DestroyConstant(AudioMixerConstant* constant)
{
    if (constant == nullptr)
        return;
    constant->~AudioMixerConstant();
    ZAVEL_FREE(kMemAudio, constant);
}

// Compares hashes, not text, and returns the first match or -1. A null name hashes like an empty
// one.
int32_t AudioMixerRuntime::FindSnapshotByName(const AudioMixerConstant& c, const char* name)
{
    const uint32_t hash = MixerNameHash(name);
    for (size_t i = 0; i < c.snapshots.size(); ++i)
        if (c.snapshots[i].nameHash == hash)
            return int32_t(i);
    return -1;
}

// The result is a position in the exposed parameter list, the index that SetExposedValue and
// ClearExposedValue take. It is not an index into the snapshot values; Update makes that step
// through exposedParameterIndices.
int32_t AudioMixerRuntime::FindExposedParameter(const AudioMixerConstant& c, const char* name)
{
    const uint32_t hash = MixerNameHash(name);
    for (size_t i = 0; i < c.exposedParameterNames.size(); ++i)
        if (c.exposedParameterNames[i] == hash)
            return int32_t(i);
    return -1;
}

int32_t AudioMixerRuntime::FindGroupByGUID(const AudioMixerConstant& c, const MixerGUID& guid)
{
    // Bounded by both arrays, so it also works on a constant whose counts have not been compared
    // by CheckMixerConstant.
    for (size_t i = 0; i < c.groupGUIDs.size() && i < c.groups.size(); ++i)
        if (c.groupGUIDs[i] == guid)
            return int32_t(i);
    return -1;
}

// CreateMemory and Update index the arrays without further tests and rely on this having passed.
// It stops at the first fault; error is written only then and keeps its old text on success.
bool CheckMixerConstant(const AudioMixerConstant& c, std::string& error)
{
    auto fail = [&](const std::string& e) {
        error = e;
        return false;
    };
    // At least one group and one snapshot are required because the build uses entry 0 of both:
    // group 0 as the root, snapshot 0 for the size of the parameter space.
    if (c.groups.empty())
        return fail("the mixer has no groups");
    if (c.snapshots.empty())
        return fail("the mixer has no snapshots");
    if (c.groupGUIDs.size() != c.groups.size())
        return fail("group and group GUID counts differ");
    if (c.exposedParameterNames.size() != c.exposedParameterIndices.size())
        return fail("exposed parameter names and indices differ in count");
    // The size of the parameter space. Every value index in groups, effects, transitions and
    // exposed parameters is measured against it, and all snapshots must have this many values,
    // since Update reads any target over the full range.
    const size_t n = c.snapshots[0].values.size();
    for (size_t i = 0; i < c.snapshots.size(); ++i)
    {
        const SnapshotConstant& s = c.snapshots[i];
        if (s.values.size() != n)
            return fail("snapshot " + std::to_string(i) + " has another value count than snapshot 0");
        // Entry k of one list belongs to entry k of the other, and Update walks both by the length
        // of transitionIndices.
        if (s.transitionTypes.size() != s.transitionIndices.size())
            return fail("snapshot " + std::to_string(i) + " has transition lists of different lengths");
        for (uint32_t t : s.transitionIndices)
            if (t >= n)
                return fail("snapshot " + std::to_string(i) + " has a transition index out of range");
    }
    for (size_t i = 0; i < c.groups.size(); ++i)
    {
        const GroupConstant& g = c.groups[i];
        // Parents come before their children, so the tree has no cycles and builds in order.
        if (i == 0 ? g.parentConstantIndex != -1 : (g.parentConstantIndex < 0 || size_t(g.parentConstantIndex) >= i))
            return fail("group " + std::to_string(i) + " has an invalid parent");
        if (g.volumeIndex >= n || g.pitchIndex >= n)
            return fail("group " + std::to_string(i) + " has a value index out of range");
        if (AudioMixerRuntime::GetBufferString(c.groupNameBuffer, i) == nullptr)
            return fail("the group name buffer lacks the name of group " + std::to_string(i));
    }
    for (size_t i = 0; i < c.effects.size(); ++i)
    {
        const EffectConstant& e = c.effects[i];
        const std::string which = "effect " + std::to_string(i);
        // Unlike the optional indices below, this one may not be kMixerNoIndex; as the largest
        // unsigned value that fails this comparison too.
        if (e.groupConstantIndex >= c.groups.size())
            return fail(which + " sits on no group");
        if (e.wetMixLevelIndex != kMixerNoIndex && e.wetMixLevelIndex >= n)
            return fail(which + " has a wet level index out of range");
        if (e.prevEffectIndex != kMixerNoIndex && e.prevEffectIndex >= c.effects.size())
            return fail(which + " has a previous effect out of range");
        if (e.sendTargetEffectIndex != kMixerNoIndex && e.sendTargetEffectIndex >= c.effects.size())
            return fail(which + " sends to an effect out of range");
        for (uint32_t p : e.parameterIndices)
            if (p >= n)
                return fail(which + " has a parameter index out of range");
        if (e.type >= 1000 && AudioMixerRuntime::GetPluginEffectName(c, e.type) == nullptr)
            return fail(which + " names a plug-in beyond the plug-in name buffer");
    }
    for (uint32_t p : c.exposedParameterIndices)
        if (p >= n)
            return fail("an exposed parameter index is out of range");
    return true;
}

// ---------------------------------------------------------------------------------------------
// Helpers

float AudioMixerRuntime::FastPow2(float x)
{
    // Written as a negated comparison so that NaN also lands on -127; a plain less-than would let
    // it through to the integer conversion below.
    if (!(x >= -127.0f))
        x = -127.0f;
    if (x > 127.0f)
        x = 127.0f;
    const float n = std::floor(x);
    const float f = x - n;
    // Stands in for 2^f with f in [0, 1). It is 1 at f = 0 and reaches 2 at f = 1, so the curve
    // has no jump at whole numbers. For x = 1.5, n is 1, f is 0.5, the fraction is about 1.4206
    // and the result about 2.841, against an exact 2.828.
    const float fraction = 1.0f + 0.6822701f * f + 0.31772992f * f * f;
    return std::ldexp(fraction, int(n));
}

// Gain is 10^(dB/20), written as a power of two with 3.322996 close to log2(10). 0 dB gives
// exactly 1 and -20 dB about 0.1005. At -80 dB and below the result is a true 0, which
// EffectShouldBypass tests for.
float AudioMixerRuntime::DecibelToGain(float dB) { return dB <= -80.0f ? 0.0f : FastPow2(3.322996f * (dB * 0.05f)); }

void AudioMixerRuntime::InitFaderState(MixerFaderState& s, float sampleRate)
{
    s.levelSmoothing = SmoothingCoefficient(0.99f, 0.3f * sampleRate);
    s.peakRelease = 1.0f - SmoothingCoefficient(0.9f, 1.7f * sampleRate);
    s.heldRelease = FastPow2(3.322996f * (-0.5f / sampleRate));
    const float hold = 2.0f * sampleRate;
    // Two seconds of samples, so 96000 at 48000 Hz. The range test comes before the cast because a
    // float beyond the int32_t range has no defined conversion; such values, and NaN, give 0.
    s.holdSamples = hold > 0 && hold < 2.0e9f ? int32_t(hold) : 0;
}

// Moves from l to m as f goes from 0 to 1. From -80 to 0 at f = 0.25, type 0 gives -60, type 1
// -67.5, type 2 -75 and type 3 -40. Type 4 jumps to m as soon as f passes 1e-9, and type 5 holds l
// until f reaches 1.
float AudioMixerRuntime::Interpolate(uint32_t type, float l, float m, float f)
{
    // Returning early keeps equal ends exact and avoids subtracting equal infinities, which would
    // give NaN. It also applies to type numbers the switch does not list.
    if (l == m)
        return m;
    switch (type)
    {
        case 0: return l + f * (m - l);
        case 1:
        {
            const float c = std::clamp(f, 0.0f, 1.0f);
            return l + (3 * c * c - 2 * c * c * c) * (m - l);
        }
        case 2: return l + f * f * (m - l);
        case 3: return l + std::sqrt(std::max(f, 0.0f)) * (m - l);
        case 4: return f > 1e-9f ? m : l;
        case 5: return f < 1.0f ? l : m;
        default: return 0.0f;
    }
}

// Looks the type's name up in the registry, which is refreshed on each call. Types below 1000 have
// no name and so give null, as does a name no entry carries.
AudioEffectEntry* AudioMixerRuntime::FindEffectDefinition(const AudioMixerConstant& c, int32_t type)
{
    const char* name = GetPluginEffectName(c, type);
    AudioEffectRegistry& registry = GetAudioEffectRegistry();
    for (AudioEffectEntry* entry : registry.Refresh())
        if (name != nullptr && std::strcmp(entry->GetName(), name) == 0)
            return entry;
    return nullptr;
}

static bool IsSideChainPlugin(const AudioMixerConstant& c, const EffectConstant& e)
{
    if (e.type != 0 && e.type < 1000)
        return false;
    AudioEffectEntry* entry = AudioMixerRuntime::FindEffectDefinition(c, e.type);
    return entry != nullptr && (entry->adaptor->definition.flags & kAudioEffectSideChainTarget) != 0;
}

// A unit from a temporary entry of a built-in definition: created, bypassed and added to its
// group while the entry exists; the unit keeps its own reference to the adaptor.
static DSP* CreateBuiltinUnit(System* system, ChannelGroup* group, const AudioEffectDefinition& definition, void* effectData,
                              float* sideChain, size_t floats)
{
    AudioEffectEntry entry;
    entry.Init(definition, false);
    DSP* unit = entry.CreateInstance(system, effectData, sideChain, floats);
    if (unit != nullptr)
    {
        // Bypassed before it joins the group, so it does not process while the rest of the chain
        // is still being built; CreateMemory lifts the bypass near its end.
        MIXER_CHECK(unit->setBypass(true));
        if (group != nullptr)
            MIXER_CHECK(group->addDSP(unit, nullptr));
    }
    entry.Destroy();
    return unit;
}

// ---------------------------------------------------------------------------------------------
// Build and tear-down

AudioMixerMemory* AudioMixerRuntime::CreateMemory(const AudioMixerConstant& c, System* system, MemLabelId label, int32_t startSnapshotIndex,
                                                   bool suspendEnabled)
{
    std::string error;
    // A null system gives null silently, while bad data is logged with the text from
    // CheckMixerConstant. Callers must be ready for a null result in both cases.
    if (system == nullptr || !CheckMixerConstant(c, error))
    {
        if (system != nullptr)
            ErrorStringMsg("Invalid audio mixer data: %s", error.c_str());
        return nullptr;
    }
    const int32_t start = std::clamp(startSnapshotIndex, 0, int32_t(c.snapshots.size()) - 1);
    const size_t groupCount = c.groups.size(), effectCount = c.effects.size();
    void* record = MemAlloc(sizeof(AudioMixerMemory), alignof(AudioMixerMemory), label, kAllocateOptionReturnNullIfOutOfMemory, __FILE__, __LINE__);
    if (record == nullptr)
        return nullptr;
    AudioMixerMemory* m = new (record) AudioMixerMemory(label);
    // Only the address is kept, so the constant must outlive this record.
    m->constant = &c;
    // All per-group and per-effect arrays get their final size here, before any unit exists. Units
    // receive the addresses of single elements as their data, and a later resize could move those
    // elements.
    m->groupChannelGroups.resize_initialized(groupCount, nullptr);
    m->vuUnits.resize_initialized(groupCount, nullptr);
    m->embeddedStates.resize_initialized(groupCount, MixerFaderState{});
    m->vuStates.resize_initialized(groupCount, MixerFaderState{});
    m->effectSlots.resize_initialized(effectCount, MixerEffectSlot{});
    m->groupMuted.resize_initialized(groupCount, 0);

    MIXER_CHECK(system->createChannelGroup("MuteGroup", &m->muteGroup));
    if (m->muteGroup != nullptr)
        MIXER_CHECK(m->muteGroup->setMute(true));
    int rate = 48000, channels = 8;
    MIXER_CHECK(system->getSoftwareFormat(&rate, nullptr, &channels, nullptr, nullptr, nullptr));
    unsigned bufferLength = 0;
    MIXER_CHECK(system->getDSPBufferSize(&bufferLength, nullptr));

    for (size_t i = 0; i < groupCount; ++i)
    {
        if (i == 0)
        {
            InitFaderState(m->vuStates[0], float(rate));
            m->vuStates[0].flags |= 2;
        }
        m->vuStates[i].flags |= 1;
        MIXER_CHECK(system->createChannelGroup(GetBufferString(c.groupNameBuffer, i), &m->groupChannelGroups[i]));
    }
    // Group 0 is the root of the tree and starts below the muted group, so the whole mixer is
    // silent until AttachToParent gives it another parent.
    if (m->muteGroup != nullptr && m->groupChannelGroups[0] != nullptr)
        MIXER_CHECK(m->muteGroup->addGroup(m->groupChannelGroups[0]));
    for (size_t i = 1; i < groupCount; ++i)
    {
        ChannelGroup* parent = m->groupChannelGroups[size_t(c.groups[i].parentConstantIndex)];
        if (parent != nullptr && m->groupChannelGroups[i] != nullptr)
            MIXER_CHECK(parent->addGroup(m->groupChannelGroups[i]));
    }

    // Side-chain blocks go to the receivers in effect order while there are blocks left.
    m->sideChainBlockFloats = size_t(bufferLength) * size_t(std::max(channels, 1));
    // One allocation holds all blocks, and slots point into it. With a buffer length of 1024 and 8
    // channels a block is 8192 floats, and the second block starts at float 8192.
    m->sideChainStorage.resize_initialized(size_t(c.numSideChainBuffers) * m->sideChainBlockFloats, 0.0f);
    size_t nextBlock = 0;
    for (size_t i = 0; i < effectCount; ++i)
    {
        const EffectConstant& e = c.effects[i];
        if ((e.type == -5 || e.type == -4 || IsSideChainPlugin(c, e)) && nextBlock < c.numSideChainBuffers)
        {
            m->effectSlots[i].sideChainBuffer = m->sideChainStorage.data() + nextBlock * m->sideChainBlockFloats;
            m->effectSlots[i].sideChainFloats = m->sideChainBlockFloats;
            ++nextBlock;
        }
    }

    // Runs after all side-chain blocks are handed out, because a send may stand before its target
    // in the list and needs the target's buffer when it is created.
    for (size_t i = 0; i < effectCount; ++i)
    {
        const EffectConstant& e = c.effects[i];
        MixerEffectSlot& slot = m->effectSlots[i];
        ChannelGroup* group = m->groupChannelGroups[e.groupConstantIndex];
        if (e.type >= -5 && e.type <= -2)
        {
            const AudioEffectDefinition* definition = nullptr;
            void* data = &slot;
            float* sideChain = slot.sideChainBuffer;
            size_t floats = slot.sideChainFloats;
            if (e.type == -5)
                definition = &GetDuckVolumeDefinition();
            else if (e.type == -4)
                definition = &GetReceiveDefinition();
            else if (e.type == -3)
            {
                // A send whose target got no block is left out: its unit stays null, and continue
                // skips the failure message at the end of the loop, so this is not reported as an
                // error.
                if (e.sendTargetEffectIndex == kMixerNoIndex || m->effectSlots[e.sendTargetEffectIndex].sideChainBuffer == nullptr)
                    continue;
                definition = &GetSendDefinition();
                // The send takes over the target's block instead of getting its own, so both units
                // work on the same memory.
                slot.sideChainBuffer = sideChain = m->effectSlots[e.sendTargetEffectIndex].sideChainBuffer;
                slot.sideChainFloats = floats = m->effectSlots[e.sendTargetEffectIndex].sideChainFloats;
            }
            else
            {
                definition = &GetFaderDefinition("EmbeddedFader");
                data = &m->embeddedStates[e.groupConstantIndex];
                sideChain = nullptr;
                floats = 0;
            }
            slot.unit = CreateBuiltinUnit(system, group, *definition, data, sideChain, floats);
            // The group's volume moves from the VU fader to the embedded one: flag bit 1 marks the
            // state that receives the gain in Update, so it is set here and cleared there to avoid
            // applying the volume twice.
            if (e.type == -2)
            {
                InitFaderState(m->embeddedStates[e.groupConstantIndex], float(rate));
                m->embeddedStates[e.groupConstantIndex].flags |= 1;
                m->vuStates[e.groupConstantIndex].flags &= ~1;
            }
        }
        else if (e.type == -1 || e.type < -5 || (e.type >= 1 && e.type <= 999))
        {
            // Types 1 to 999 are passed to the kit as they are; the negative types that reach this
            // branch, -1 and those below -5, all become kit type 1.
            const FMOD_DSP_TYPE kitType = FMOD_DSP_TYPE(e.type < 0 ? 1 : e.type);
            if (system->createDSPByType(kitType, &slot.unit) != FMOD_OK)
            {
                slot.unit = nullptr;
                ErrorString("Could not initialise internal audio effect");
            }
            else if (group != nullptr)
                MIXER_CHECK(group->addDSP(slot.unit, nullptr));
        }
        else
        {
            AudioEffectEntry* entry = FindEffectDefinition(c, e.type);
            if (entry == nullptr)
            {
                const char* name = GetPluginEffectName(c, e.type);
                ErrorStringMsg("Audio effect %s could not be found. Check that the project contains the correct native audio plugin libraries and that the importer settings are set up correctly.", name != nullptr ? name : "");
                continue;
            }
            slot.unit = entry->CreateInstance(system, nullptr, slot.sideChainBuffer, slot.sideChainFloats);
            if (slot.unit == nullptr)
                ErrorStringMsg("Audio effect %s could not be found. Check that the project contains the correct native audio plugin libraries and that the importer settings are set up correctly.", entry->GetName());
            else if (group != nullptr)
                MIXER_CHECK(group->addDSP(slot.unit, nullptr));
        }
        if (slot.unit == nullptr)
            ErrorStringMsg("AudioMixer: Instantiation of DSP effect of type %d failed. The target platform does not seem to support it.\n",
                           e.type < 0 ? 1 : (e.type <= 999 ? e.type : 0));
    }

    for (size_t i = 0; i < groupCount; ++i)
    {
        // Skips groups whose embedded fader took over the volume. Group 0 has bit 2 as well and so
        // keeps its VU fader in either case, which the suspend test in Update depends on.
        if ((m->vuStates[i].flags & 3) == 0)
            continue;
        m->vuUnits[i] = CreateBuiltinUnit(system, m->groupChannelGroups[i], GetFaderDefinition("VUFader"), &m->vuStates[i], nullptr, 0);
    }

    // Sets up the wet and dry paths once all units are in place, so the neighbours found here are
    // those of the finished chain. The wet path is the unit's own output connection; the dry one
    // links its input directly to its output, around the unit.
    for (size_t i = 0; i < effectCount; ++i)
    {
        MixerEffectSlot& slot = m->effectSlots[i];
        slot.wetConnection = slot.dryConnection = nullptr;
        slot.wetLevel = slot.unit != nullptr ? 1.0f : 0.0f;
        const EffectConstant& e = c.effects[i];
        // Leaves out types -5 to -3. Their wet level reaches them through the slot that was passed
        // as their data, not through connection mixes.
        const bool wetDry = e.type == -2 || e.type == -1 || e.type < -5 || e.type >= 0;
        if (!wetDry || slot.unit == nullptr || e.wetMixLevelIndex == kMixerNoIndex)
            continue;
        DSP* input = nullptr;
        DSP* output = nullptr;
        MIXER_CHECK(slot.unit->getInput(0, &input, nullptr));
        MIXER_CHECK(slot.unit->getOutput(0, &output, &slot.wetConnection));
        if (input != nullptr && output != nullptr)
            MIXER_CHECK(output->addInput(input, &slot.dryConnection));
    }

    m->valueCount = uint32_t(c.snapshots[0].values.size());
    // Snapshot 0 only supplies a start of the right size. With the duration at 0, the Update below
    // goes straight to progress 1 and so to the values of the chosen start snapshot.
    m->startValues.assign(c.snapshots[0].values.begin(), c.snapshots[0].values.end());
    m->currentValues = m->startValues;
    m->lastAppliedValues.resize_initialized(m->valueCount, kMinusInfinity);
    m->changed.resize_initialized(m->valueCount, 0);
    m->exposedOverrides.resize_initialized(c.exposedParameterIndices.size(), kMinusInfinity);
    m->transitionProgress = 1.0f;
    m->transitionDuration = 0.0f;
    m->targetSnapshot = start;

    for (MixerEffectSlot& slot : m->effectSlots)
        if (slot.unit != nullptr)
            MIXER_CHECK(slot.unit->setBypass(false));
    for (DSP* vu : m->vuUnits)
        if (vu != nullptr)
            MIXER_CHECK(vu->setBypass(false));
    // Bit 4 permits suspension; Update tests it on group 0 only.
    if (suspendEnabled)
        m->vuStates[0].flags |= 4;
    // No time passes, yet every finite value is applied because nothing has been applied before.
    // The high threshold lets a mixer with suspension enabled go idle at once if its loudest power
    // is below 10000 and its countdown is 0.
    Update(c, *m, system, 0.0f, 10000.0f);
    return m;
}

// Takes the same label that CreateMemory was given, as the block is freed with it. A null record
// is ignored.
void AudioMixerRuntime::DestroyMemory(AudioMixerMemory* m, const AudioMixerConstant&, System* system, MemLabelId label)
{
    if (m == nullptr)
        return;
    for (MixerEffectSlot& slot : m->effectSlots)
        if (slot.unit != nullptr)
            MIXER_CHECK(slot.unit->release());
    for (size_t i = 0; i < m->groupChannelGroups.size(); ++i)
    {
        if (m->vuUnits[i] != nullptr)
            MIXER_CHECK(m->vuUnits[i]->release());
        if (m->groupChannelGroups[i] != nullptr)
            MIXER_CHECK(m->groupChannelGroups[i]->release());
    }
    if (m->muteGroup != nullptr)
        MIXER_CHECK(m->muteGroup->release());
    // Runs the kit once after the releases and before the record goes away, since the units were
    // given pointers into it.
    if (system != nullptr)
        MIXER_CHECK(system->update());
    m->~AudioMixerMemory();
    MemFree(m, label);
}

ChannelGroup* AudioMixerRuntime::GetGroupChannelGroup(const AudioMixerConstant& c, AudioMixerMemory& m, const MixerGUID& guid)
{
    const int32_t index = FindGroupByGUID(c, guid);
    if (index < 0)
        return nullptr;
    // A muted group hands out the muted channel group, so whatever is started on it afterwards
    // stays silent. The group's own channel group is left untouched.
    return m.groupMuted[size_t(index)] ? m.muteGroup : m.groupChannelGroups[size_t(index)];
}

void AudioMixerRuntime::AttachToParent(AudioMixerMemory& m, ChannelGroup* parent)
{
    if (parent != nullptr && m.groupChannelGroups[0] != nullptr)
        MIXER_CHECK(parent->addGroup(m.groupChannelGroups[0]));
}

// Records the mute for later GetGroupChannelGroup calls and passes it to the group's units of type
// 0 and up as bit 4 of their state flags. Channels that are already playing are not moved here.
void AudioMixerRuntime::SetGroupMuted(const AudioMixerConstant& c, AudioMixerMemory& m, size_t group, bool muted)
{
    m.groupMuted[group] = muted ? 1 : 0;
    for (size_t i = 0; i < c.effects.size(); ++i)
    {
        if (c.effects[i].groupConstantIndex != group || c.effects[i].type < 0 || m.effectSlots[i].unit == nullptr)
            continue;
        void* user = nullptr;
        // Units without user data are skipped, because the pointer is read as an AudioEffectState
        // below.
        if (MIXER_CHECK(m.effectSlots[i].unit->getUserData(&user)) && user != nullptr)
        {
            AudioEffectState* state = static_cast<AudioEffectState*>(user);
            state->flags = muted ? (state->flags | 4u) : (state->flags & ~4u);
        }
    }
}

static bool EffectShouldBypass(const AudioMixerConstant& c, size_t i, float wet)
{
    const EffectConstant& e = c.effects[i];
    const bool off = wet == 0.0f || c.groups[e.groupConstantIndex].bypassEffects || e.bypass;
    // Units of type 0 and up obey all three reasons, sends only a zero wet level, and the other
    // negative types are never bypassed. With bypassEffects set and a wet level of 0.5, a type
    // 1000 effect is bypassed while a send on the same group keeps running.
    return (off && e.type >= 0) || (e.type == -3 && wet == 0.0f);
}

static void SetBypassIfDifferent(DSP* unit, bool bypass)
{
    bool current = false;
    MIXER_CHECK(unit->getBypass(&current));
    if (current != bypass)
        MIXER_CHECK(unit->setBypass(bypass));
}

// Update reconsiders the bypass only when an effect's wet value changes, so after a change to the
// bypass flags in the constant this pass is what brings the units in line. It uses the wet levels
// stored last.
void AudioMixerRuntime::ApplyEffectBypass(const AudioMixerConstant& c, AudioMixerMemory& m)
{
    for (size_t i = 0; i < c.effects.size(); ++i)
        if (m.effectSlots[i].unit != nullptr)
            SetBypassIfDifferent(m.effectSlots[i].unit, EffectShouldBypass(c, i, m.effectSlots[i].wetLevel));
}

void AudioMixerRuntime::SetSuspended(AudioMixerMemory& m, bool suspend)
{
    ChannelGroup* master = m.groupChannelGroups.empty() ? nullptr : m.groupChannelGroups[0];
    DSP* head = nullptr;
    if (master == nullptr || !MIXER_CHECK(master->getDSPHead(&head)) || head == nullptr)
        return;
    bool active = false;
    MIXER_CHECK(head->getActive(&active));
    // Restarts the countdown at one second of samples while the mixer is already active and should
    // stay so. When the head is only now being woken, the countdown is left alone and the next
    // Update that finds something playing sets it.
    if (active && !suspend)
    {
        System* system = nullptr;
        int rate = 0;
        if (MIXER_CHECK(head->getSystemObject(&system)) && system != nullptr)
            MIXER_CHECK(system->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr));
        StoreShared(m.vuStates[0].suspendCountdown, rate);
    }
    MIXER_CHECK(head->setActive(!suspend));
}

// Searches depth first, direct channels before child groups, and stops at the first playing
// channel. Null groups and failed queries count as silent.
bool AudioMixerRuntime::IsAnythingPlaying(ChannelGroup* group)
{
    if (group == nullptr)
        return false;
    int channels = 0;
    if (group->getNumChannels(&channels) == FMOD_OK)
        for (int i = 0; i < channels; ++i)
        {
            Channel* ch = nullptr;
            bool playing = false;
            if (group->getChannel(i, &ch) == FMOD_OK && ch != nullptr && ch->isPlaying(&playing) == FMOD_OK && playing)
                return true;
        }
    int groups = 0;
    if (group->getNumGroups(&groups) == FMOD_OK)
        for (int i = 0; i < groups; ++i)
        {
            ChannelGroup* child = nullptr;
            if (group->getGroup(i, &child) == FMOD_OK && IsAnythingPlaying(child))
                return true;
        }
    return false;
}

void AudioMixerRuntime::StartTransition(AudioMixerMemory& m, int32_t snapshot, float duration)
{
    // A new target starts from the current values, so a transition cut short goes on without a
    // jump. Naming the same target again keeps the progress and changes only the speed: halfway
    // through, a new duration of 1 second leaves half a second.
    if (snapshot != m.targetSnapshot)
    {
        m.startValues = m.currentValues;
        m.transitionProgress = 0.0f;
        m.targetSnapshot = snapshot;
    }
    m.transitionDuration = duration;
}

void AudioMixerRuntime::SetExposedValue(AudioMixerMemory& m, size_t index, float value)
{
    // Indices out of range are ignored, which includes a -1 from FindExposedParameter once
    // converted to size_t. The value takes effect at the next Update, and minus infinity would
    // read as no override.
    if (index < m.exposedOverrides.size())
        m.exposedOverrides[index] = value;
}

void AudioMixerRuntime::ClearExposedValue(AudioMixerMemory& m, size_t index)
{
    // Nothing needs restoring: Update computes the blend anew from startValues and the target each
    // time, so the snapshot's value returns by itself.
    if (index < m.exposedOverrides.size())
        m.exposedOverrides[index] = kMinusInfinity;
}

void AudioMixerRuntime::ClearExposedValues(AudioMixerMemory& m) { std::fill(m.exposedOverrides.begin(), m.exposedOverrides.end(), kMinusInfinity); }

// ---------------------------------------------------------------------------------------------
// Evaluation

void AudioMixerRuntime::Update(const AudioMixerConstant& c, AudioMixerMemory& m, System*, float deltaTime, float thresholdPower)
{
    // 1. Progress.
    if (m.transitionDuration <= 0.0f)
        m.transitionProgress = 1.0f;
    else
        m.transitionProgress += deltaTime / m.transitionDuration;
    // Holds the progress at 1, since the linear and squared curves would run past the target
    // beyond it. With a deltaTime of 0.02 and a duration of 0.5, each call adds 0.04 and the end
    // is reached after about 25 calls.
    m.transitionProgress = std::min(m.transitionProgress, 1.0f);
    const float f = m.transitionProgress;

    // 2. Snapshot blend (the target index is within range: it was clamped or looked up).
    const SnapshotConstant& target = c.snapshots[size_t(std::clamp(m.targetSnapshot, 0, int32_t(c.snapshots.size()) - 1))];
    // Every value is first blended linearly; the loop after it then replaces those listed with
    // their own transition type, computed from the same start and target.
    for (uint32_t i = 0; i < m.valueCount; ++i)
        m.currentValues[i] = Interpolate(0, m.startValues[i], target.values[i], f);
    for (size_t k = 0; k < target.transitionIndices.size(); ++k)
    {
        const uint32_t i = target.transitionIndices[k];
        m.currentValues[i] = Interpolate(target.transitionTypes[k], m.startValues[i], target.values[i], f);
    }
    // 3. Exposed overrides.
    for (size_t p = 0; p < m.exposedOverrides.size(); ++p)
        if (m.exposedOverrides[p] != kMinusInfinity)
            m.currentValues[c.exposedParameterIndices[p]] = m.exposedOverrides[p];
    // 4. Changes.
    for (uint32_t i = 0; i < m.valueCount; ++i)
        m.changed[i] = m.currentValues[i] != m.lastAppliedValues[i] ? 1 : 0;
    // 5. Groups.
    for (size_t g = 0; g < c.groups.size(); ++g)
    {
        const GroupConstant& group = c.groups[g];
        if (m.changed[group.volumeIndex])
        {
            const float gain = DecibelToGain(m.currentValues[group.volumeIndex]);
            // The gain goes only to the state that carries bit 1: the embedded fader if the group
            // has one, otherwise the VU fader.
            for (MixerFaderState* state : {&m.vuStates[g], &m.embeddedStates[g]})
                if ((LoadShared(state->flags) & 1) != 0)
                {
                    StoreShared(state->targetGain, gain);
                    // The fader scales the direct sound; the kit scales reverb sends and audibility.
                    if (m.groupChannelGroups[g] != nullptr)
                        MIXER_CHECK(m.groupChannelGroups[g]->setMixerGain(gain));
                }
        }
        if (m.changed[group.pitchIndex] && m.groupChannelGroups[g] != nullptr)
            MIXER_CHECK(m.groupChannelGroups[g]->setPitch(m.currentValues[group.pitchIndex]));
    }
    // 6. Effects.
    for (size_t i = 0; i < c.effects.size(); ++i)
    {
        const EffectConstant& e = c.effects[i];
        MixerEffectSlot& slot = m.effectSlots[i];
        // An effect without a wet index never enters this block, so its wet level stays as
        // CreateMemory set it.
        if (e.wetMixLevelIndex != kMixerNoIndex && m.changed[e.wetMixLevelIndex] && slot.unit != nullptr)
        {
            const float B = DecibelToGain(m.currentValues[e.wetMixLevelIndex]);
            StoreShared(slot.wetLevel, B);
            if (slot.wetConnection != nullptr)
            {
                MIXER_CHECK(slot.wetConnection->setMix(B));
                if (slot.dryConnection != nullptr)
                {
                    float F = 1.0f;
                    if (e.prevEffectIndex != kMixerNoIndex && m.effectSlots[e.prevEffectIndex].dryConnection != nullptr)
                        F = m.effectSlots[e.prevEffectIndex].wetLevel;
                    // The dry share is what the wet level leaves, scaled by the wet level of the
                    // previous effect if that one has a dry path. With B = 0.25 and F = 0.8 the
                    // wet mix is 0.25 and the dry mix 0.6.
                    MIXER_CHECK(slot.dryConnection->setMix((1.0f - B) * F));
                }
            }
            SetBypassIfDifferent(slot.unit, EffectShouldBypass(c, i, B));
        }
        // The position in the list is the unit's parameter number, and the entry is the value
        // index. With indices {7, 3}, value 3 goes to parameter 1.
        for (size_t k = 0; k < e.parameterIndices.size(); ++k)
            if (m.changed[e.parameterIndices[k]] && slot.unit != nullptr)
                MIXER_CHECK(slot.unit->setParameter(int(k), m.currentValues[e.parameterIndices[k]]));
    }
    // 7. Applied.
    m.lastAppliedValues = m.currentValues;
    // 8. Suspension.
    if (IsAnythingPlaying(m.groupChannelGroups[0]))
        SetSuspended(m, false);
    else
    {
        MixerFaderState& vu = m.vuStates[0];
        // Suspends only when nothing plays, bit 4 allows it, the loudest power lies below the
        // threshold and the countdown stands at exactly 0.
        if ((LoadShared(vu.flags) & 4) != 0 && thresholdPower > LoadShared(vu.loudestPower) && LoadShared(vu.suspendCountdown) == 0)
        {
            // Minus one marks the mixer as suspended, so the test above fails on later calls until
            // SetSuspended restarts the countdown.
            StoreShared(vu.suspendCountdown, -1);
            SetSuspended(m, true);
        }
    }
}
