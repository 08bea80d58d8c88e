/*
 * Turns native effect definitions into kit DSP units and routes the kit's callbacks to the
 * plug-in's functions. The registry asks the providers for definitions and keeps an entry for each
 * name; the entry holds an adaptor, which is a private copy of the definition plus the kit
 * description built from it, and a ring of the live effect states. CreateInstance gives a new
 * state to the kit as user data, and the callbacks recover it from there. States and entries each
 * hold a reference on the adaptor, so it stays until the last of them lets go.
 */
#include "Runtime/Audio/AudioEffectPlugin.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Core/Memory/MemoryManager.h"

using namespace AudioKit;

namespace
{
// Built on first use, so providers can be added during static initialisation in any order.
std::vector<AudioPluginDefinitionProvider>& Providers()
{
    static std::vector<AudioPluginDefinitionProvider> providers;
    return providers;
}

const FMOD_RESULT kPluginFailed = 80;

// Fetches the effect state that CreateInstance stored as user data. A null result always comes
// with an error other than FMOD_OK, so callers can return that error directly.
AudioEffectState* StateOf(DSPState* dspState, FMOD_RESULT& error)
{
    void* user = nullptr;
    error = dspState != nullptr && dspState->instance != nullptr ? dspState->instance->getUserData(&user) : FMOD_ERR_INVALID_HANDLE;
    if (error == FMOD_OK && user == nullptr)
        error = FMOD_ERR_INVALID_HANDLE;
    return static_cast<AudioEffectState*>(user);
}

void RefreshFromMirror(AudioEffectState* s)
{
    DSPClockMirror& mirror = GetDSPClockMirror();
    // Only the two low bits come from the mirror; the rest belong to the state. Flags of 8 with
    // mirror flags of 3 become 11, so the side-chain bit survives.
    s->flags = (s->flags & ~3u) | (mirror.flags.load() & 3u);
    s->currentDSPTick = mirror.clock.load(std::memory_order_relaxed);
    s->sampleRate = uint32_t(mirror.sampleRate.load());
    s->dspBufferSize = uint32_t(mirror.dspBufferSize);
}

void SetIdentity(float* m)
{
    std::memset(m, 0, 16 * sizeof(float));
    // Elements 0, 5, 10 and 15 are the diagonal of a 4x4 matrix, whether it is stored by rows or
    // by columns.
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// Runs inside createDSP, before CreateInstance has stored the unit, so the state's dsp is still
// null here. Timing fields and spatializer data are filled in first because the plug-in's create
// function may read them.
FMOD_RESULT EffectCreateCallback(DSPState* dspState)
{
    FMOD_RESULT error;
    AudioEffectState* s = StateOf(dspState, error);
    if (s == nullptr)
        return error;
    RefreshFromMirror(s);
    if (s->adaptor->definition.flags & kAudioEffectSpatializer)
    {
        void* memory = MemAlloc(sizeof(AudioSpatializerData), 16, kMemAudio, 0, __FILE__, __LINE__);
        std::memset(memory, 0, sizeof(AudioSpatializerData));
        s->spatializerData = static_cast<AudioSpatializerData*>(memory);
        SetIdentity(s->spatializerData->listenerMatrix);
        SetIdentity(s->spatializerData->sourceMatrix);
    }
    dspState->plugindata = s;
    if (s->adaptor->definition.create != nullptr && s->adaptor->definition.create(s) != 0)
        return kPluginFailed;
    return FMOD_OK;
}

// Leaves the state linked to itself, so unlinking a state that is on no ring, or unlinking twice,
// changes nothing.
void UnlinkState(AudioEffectState* s)
{
    s->prev->next = s->next;
    s->next->prev = s->prev;
    s->next = s->prev = s;
}

void FreeState(AudioEffectState* s)
{
    if (s->spatializerData != nullptr)
        MemFree(s->spatializerData, kMemAudio);
    UnlinkState(s);
    // The adaptor pointer is saved because the state is gone by the time its reference is dropped,
    // and that drop may delete the adaptor.
    AudioEffectAdaptor* adaptor = s->adaptor;
    MemFree(s, kMemAudio);
    adaptor->Release();
}

FMOD_RESULT EffectReleaseCallback(DSPState* dspState)
{
    FMOD_RESULT error;
    AudioEffectState* s = StateOf(dspState, error);
    if (s == nullptr)
        return error;
    // Cleared before the state is freed, so a later callback on this unit gets an invalid handle
    // error and not a dangling pointer.
    dspState->instance->setUserData(nullptr);
    FMOD_RESULT result = FMOD_OK;
    if (s->adaptor->definition.release != nullptr && s->adaptor->definition.release(s) != 0)
        result = kPluginFailed;
    FreeState(s);
    return result;
}

FMOD_RESULT EffectResetCallback(DSPState* dspState)
{
    FMOD_RESULT error;
    AudioEffectState* s = StateOf(dspState, error);
    if (s == nullptr)
        return error;
    // A function the plug-in left null counts as success; a non-zero return becomes kPluginFailed.
    // The position and parameter callbacks below follow the same rule.
    return s->adaptor->definition.reset != nullptr && s->adaptor->definition.reset(s) != 0 ? kPluginFailed : FMOD_OK;
}

FMOD_RESULT EffectProcessCallback(DSPState* dspState, float* in, float* out, unsigned length, int inChannels, int outChannels)
{
    FMOD_RESULT error;
    AudioEffectState* s = StateOf(dspState, error);
    if (s == nullptr)
        return error;
    const bool sideChainTarget = (s->flags & 8u) != 0;
    RefreshFromMirror(s);
    // The side-chain buffer holds what the senders wrote for this block only when the clock moved
    // by exactly one block; it is cleared within its own size (it is sized for the output
    // channel count, which a block of more input channels would overrun).
    const size_t clearCount = std::min(size_t(length) * size_t(std::max(inChannels, 0)), s->sideChainCapacity);
    bool clearAfter = false;
    if (s->sideChainBuffer != nullptr && sideChainTarget)
    {
        // With a previous tick of 4096, a current tick of 5120 and 1024 frames, the difference is
        // one block: the side-chain data is current, so it is kept for the plug-in and cleared
        // afterwards. Any other difference means the data may be stale, so it is zeroed before
        // processing.
        if (s->currentDSPTick - s->previousDSPTick == length)
            clearAfter = true;
        else
            std::memset(s->sideChainBuffer, 0, clearCount * sizeof(float));
    }
    FMOD_RESULT result = FMOD_OK;
    if (s->adaptor->definition.process != nullptr && s->adaptor->definition.process(s, in, out, length, inChannels, outChannels) != 0)
        result = kPluginFailed;
    else if (s->adaptor->definition.process == nullptr)
        std::memcpy(out, in, size_t(length) * size_t(std::max(outChannels, 0)) * sizeof(float));
    // Leaves zeros behind, so this block's side-chain signal is not heard again in the next one.
    if (clearAfter)
        std::memset(s->sideChainBuffer, 0, clearCount * sizeof(float));
    // Updated after processing, so the plug-in sees both ticks and can tell how far the clock
    // moved since its last block.
    s->previousDSPTick = s->currentDSPTick;
    return result;
}

FMOD_RESULT EffectSetPositionCallback(DSPState* dspState, unsigned position)
{
    FMOD_RESULT error;
    AudioEffectState* s = StateOf(dspState, error);
    if (s == nullptr)
        return error;
    return s->adaptor->definition.setPosition != nullptr && s->adaptor->definition.setPosition(s, position) != 0 ? kPluginFailed : FMOD_OK;
}

FMOD_RESULT EffectSetParameterCallback(DSPState* dspState, int index, float value)
{
    FMOD_RESULT error;
    AudioEffectState* s = StateOf(dspState, error);
    if (s == nullptr)
        return error;
    // The value is passed on as given; it is not clamped here to the parameter's min and max.
    return s->adaptor->definition.setFloatParameter != nullptr && s->adaptor->definition.setFloatParameter(s, index, value) != 0 ? kPluginFailed : FMOD_OK;
}

FMOD_RESULT EffectGetParameterCallback(DSPState* dspState, int index, float* value, char* text)
{
    FMOD_RESULT error;
    AudioEffectState* s = StateOf(dspState, error);
    if (s == nullptr)
        return error;
    return s->adaptor->definition.getFloatParameter != nullptr && s->adaptor->definition.getFloatParameter(s, index, value, text) != 0 ? kPluginFailed : FMOD_OK;
}
} // namespace

// Adding a provider only stores it; its definitions are picked up by the next registry Refresh.
void AddAudioPluginProvider(AudioPluginDefinitionProvider provider) { Providers().push_back(provider); }
void ClearAudioPluginProvidersForTests() { Providers().clear(); }

// Copies the definition and its parameter table into a new adaptor and builds the kit description
// from them. The result has a reference count of 0, so the caller has to take the first reference
// with AddRef.
AudioEffectAdaptor* AudioEffectAdaptor::Build(const AudioEffectDefinition& definition)
{
    AudioEffectAdaptor* a = new AudioEffectAdaptor();
    std::memset(&a->description, 0, sizeof(a->description));
    a->definition = definition;
    // The name is a fixed field that the plug-in may have filled completely, so the last byte is
    // forced to zero before it is used as a string.
    a->definition.name[sizeof(a->definition.name) - 1] = 0;
    std::memcpy(a->description.name, a->definition.name, sizeof(a->description.name));
    a->description.name[sizeof(a->description.name) - 1] = 0;
    a->description.create = EffectCreateCallback;
    a->description.release = EffectReleaseCallback;
    a->description.reset = EffectResetCallback;
    a->description.read = EffectProcessCallback;
    a->description.setposition = EffectSetPositionCallback;
    a->description.setparameter = EffectSetParameterCallback;
    a->description.getparameter = EffectGetParameterCallback;
    // A definition without a parameter table counts as having none, whatever numParameters says: 3
    // parameters with a null table give 0. Larger tables are cut to 1024.
    const uint32_t count = definition.parameterDefinitions != nullptr ? std::min<uint32_t>(definition.numParameters, 1024) : 0;
    a->parameters.assign(definition.parameterDefinitions, definition.parameterDefinitions + count);
    // Sized once and not grown later, because the description below keeps a raw pointer into this
    // vector.
    a->kitParameters.assign(count, FMOD_DSP_PARAMETERDESC{});
    for (uint32_t i = 0; i < count; ++i)
    {
        const AudioEffectParameterDefinition& p = a->parameters[i];
        FMOD_DSP_PARAMETERDESC& k = a->kitParameters[i];
        k.defaultval = p.defaultValue;
        k.min = p.min;
        k.max = p.max;
        std::memcpy(k.name, p.name, sizeof(k.name));
        k.name[sizeof(k.name) - 1] = 0;
        std::memcpy(k.label, p.unit, sizeof(k.label));
        k.label[sizeof(k.label) - 1] = 0;
        if (p.description != nullptr)
        {
            // The plug-in may free or reuse its text; the kit keeps pointing at ours.
            const size_t n = std::strlen(p.description) + 1;
            char* text = static_cast<char*>(MemAlloc(n, 1, kMemAudio, 0, __FILE__, __LINE__));
            std::memcpy(text, p.description, n);
            k.description = text;
        }
    }
    a->description.numparameters = int(count);
    a->description.paramdesc = a->kitParameters.empty() ? nullptr : a->kitParameters.data();
    // The private definition is pointed at the adaptor's own table and given the capped count, so
    // the two agree and the plug-in's table is no longer read.
    a->definition.numParameters = count;
    a->definition.parameterDefinitions = a->parameters.empty() ? nullptr : a->parameters.data();
    return a;
}

AudioEffectAdaptor::~AudioEffectAdaptor()
{
    // Entries without a description kept a null pointer; the others are copies made in Build and
    // go back under the same memory label.
    for (FMOD_DSP_PARAMETERDESC& k : kitParameters)
        if (k.description != nullptr)
            MemFree(const_cast<char*>(k.description), kMemAudio);
}

// Deletes the adaptor with the last reference, so the caller must not use it afterwards. The count
// is a plain int, so references must not be taken or dropped on two threads at once.
void AudioEffectAdaptor::Release()
{
    if (--refCount <= 0)
        delete this;
}

void AudioEffectEntry::Init(const AudioEffectDefinition& definition, bool withInstanceList)
{
    adaptor = nullptr;
    seen = false;
    instances = nullptr;
    if (withInstanceList)
    {
        instances = static_cast<AudioEffectState*>(MemAlloc(sizeof(AudioEffectState), 16, kMemAudio, 0, __FILE__, __LINE__));
        std::memset(instances, 0, sizeof(AudioEffectState));
        // The sentinel is a zeroed state used only for its links. An empty ring points at itself,
        // which is the test HasLiveInstances makes.
        instances->next = instances->prev = instances;
    }
    adaptor = AudioEffectAdaptor::Build(definition);
    // Build returns a count of 0; this is the entry's own reference, dropped in Destroy.
    adaptor->AddRef();
}

void AudioEffectEntry::Destroy()
{
    if (instances != nullptr)
    {
        while (instances->next != instances)
        {
            AudioEffectState* s = instances->next;
            DSP* dsp = s->dsp;
            // Releasing the unit runs the release callback, which unlinks and frees the state.
            if (dsp == nullptr || dsp->release() != FMOD_OK)
                FreeState(s);
        }
        // The sentinel is freed directly and not through FreeState, because it has no adaptor
        // reference to drop.
        MemFree(instances, kMemAudio);
        instances = nullptr;
    }
    if (adaptor != nullptr)
        adaptor->Release();
    adaptor = nullptr;
}

// Allocates a state and creates a kit unit around it. The state must be complete before createDSP,
// since the create callback runs inside that call and already uses the adaptor and its flags.
// Returns null without a system or an adaptor, or when creation fails.
DSP* AudioEffectEntry::CreateInstance(System* system, void* effectData, float* sideChain, size_t sideChainFloats, AudioSpatializerData** spatializerOut)
{
    if (system == nullptr || adaptor == nullptr)
        return nullptr;
    AudioEffectState* s = static_cast<AudioEffectState*>(MemAlloc(sizeof(AudioEffectState), 16, kMemAudio, 0, __FILE__, __LINE__));
    std::memset(s, 0, sizeof(AudioEffectState));
    // The size of the part shared with plug-ins, not of the whole struct; the engine's own fields
    // start at offset 80.
    s->structSize = 80;
    s->effectData = effectData;
    s->sideChainBuffer = sideChain;
    // A null buffer gets a capacity of 0, whatever size was passed, so the clear count in the
    // process callback is 0 as well.
    s->sideChainCapacity = sideChain != nullptr ? sideChainFloats : 0;
    s->hostInternal = &GetDSPClockMirror();
    s->hostAPIVersion = kAudioEffectHostAPIVersion;
    // This is the bit EffectProcessCallback tests before it manages the side-chain buffer.
    if (adaptor->definition.flags & kAudioEffectSideChainTarget)
        s->flags |= 8u;
    s->adaptor = adaptor;
    // The state's own reference, dropped in FreeState; it keeps the callbacks' definition alive as
    // long as the unit runs.
    adaptor->AddRef();
    s->next = s->prev = s;
    // Inserts before the sentinel, which is the end of the ring: sentinel, A becomes sentinel, A,
    // B. The old last state must be linked to the new one before the sentinel's prev is
    // overwritten, or it could no longer be reached.
    if (instances != nullptr)
    {
        s->prev = instances->prev;
        s->next = instances;
        instances->prev->next = s;
        instances->prev = s;
    }
    // A copy, because the user data differs for each unit; the parameter table it points to is
    // still the adaptor's.
    FMOD_DSP_DESCRIPTION description = adaptor->description;
    description.userdata = s;
    DSP* dsp = nullptr;
    if (system->createDSP(&description, &dsp) != FMOD_OK || dsp == nullptr)
    {
        // The kit already ran the release callback when creation failed after create; a state
        // that is still linked is ours to free.
        if (s->adaptor != nullptr && (s->next != s || instances == nullptr))
            FreeState(s);
        return nullptr;
    }
    s->dsp = dsp;
    // The create callback allocated this data during createDSP; for a definition without the
    // spatializer flag the result is null.
    if (spatializerOut != nullptr)
        *spatializerOut = s->spatializerData;
    return dsp;
}

AudioEffectRegistry::~AudioEffectRegistry() { Clear(); }

// Destroys the entries together with any units still made from them, unlike Refresh, which spares
// entries in use.
void AudioEffectRegistry::Clear()
{
    for (AudioEffectEntry* e : m_Entries)
    {
        e->Destroy();
        delete e;
    }
    // Freed, not only emptied: the next refresh reserves it again.
    std::vector<AudioEffectEntry*>().swap(m_Entries);
}

// Works by mark and sweep: all marks are cleared, each definition offered now marks its entry or
// adds one, and unmarked entries without live units are removed. With audio disabled it returns a
// shared empty list and leaves the registry untouched.
std::vector<AudioEffectEntry*>& AudioEffectRegistry::Refresh()
{
    static std::vector<AudioEffectEntry*> none;
    if (IsAudioDisabled())
        return none;
    // Reserving up front keeps the pointer array from moving until there are more than 1024
    // entries.
    if (m_Entries.capacity() < 1024)
        m_Entries.reserve(1024);
    for (AudioEffectEntry* e : m_Entries)
        e->seen = false;
    for (AudioPluginDefinitionProvider provider : Providers())
    {
        AudioEffectDefinition** definitions = nullptr;
        const int count = provider(&definitions);
        for (int i = 0; i < count && definitions != nullptr; ++i)
        {
            const AudioEffectDefinition* d = definitions[i];
            if (d == nullptr)
                continue;
            char name[33] = {};
            std::memcpy(name, d->name, 32);
            AudioEffectEntry* found = Find(name);
            // The name is the key, so a second definition under a name already listed only marks
            // the existing entry and builds nothing.
            if (found != nullptr)
            {
                found->seen = true;
                continue;
            }
            AudioEffectEntry* e = new AudioEffectEntry();
            e->Init(*d, true);
            e->seen = true;
            m_Entries.push_back(e);
        }
    }
    // An entry whose definition is gone leaves, unless units made from it still run (sources
    // and mixers hold them); it leaves with a later refresh once they are released.
    for (size_t i = 0; i < m_Entries.size();)
    {
        AudioEffectEntry* e = m_Entries[i];
        if (e->seen || e->HasLiveInstances())
        {
            ++i;
            continue;
        }
        e->Destroy();
        delete e;
        // The last entry fills the gap and i stays put so that it is checked too: removing A from
        // A, B, C gives C, B, and C is looked at next. The order of entries is therefore not
        // stable.
        m_Entries[i] = m_Entries.back();
        m_Entries.pop_back();
    }
    return m_Entries;
}

// Compares names exactly, including case. The returned entry stays owned by the registry and may
// be deleted by a later Refresh or Clear.
AudioEffectEntry* AudioEffectRegistry::Find(const char* name)
{
    for (AudioEffectEntry* e : m_Entries)
        if (std::strcmp(e->GetName(), name) == 0)
            return e;
    return nullptr;
}

// Refreshes the registry first, then appends to out without emptying it. The pointers are borrowed
// and last only until a later Refresh or Clear removes their entries.
void AudioEffectRegistry::CollectSpatializers(std::vector<AudioEffectEntry*>& out)
{
    for (AudioEffectEntry* e : Refresh())
        if (e->adaptor->definition.flags & kAudioEffectSpatializer)
            out.push_back(e);
}

AudioEffectRegistry& GetAudioEffectRegistry()
{
    static AudioEffectRegistry registry;
    return registry;
}
