/*
 * Keeps a mixer's constant, the description of its groups, snapshots and exposed parameters, and
 * builds the live runtime memory from it when a call first needs it. EnsureRuntime is the gate to
 * that memory, and the work on channel groups is passed on to AudioMixerRuntime. The memory refers
 * to the constant it was built from, so it has to be released before that constant is replaced or
 * destroyed. Mixers can feed into one another through m_OutputGroup, which is why waking and
 * cleanup reach beyond a single mixer.
 */
#include "Runtime/Audio/mixer/AudioMixer.h"

#include <cmath>
#include <cstring>
#include <set>

#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/mixer/AudioMixerRuntime.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Utilities/Guid.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"

ZAVEL_IMPLEMENT_CLASS(AudioMixer)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(AudioMixer)
ZAVEL_IMPLEMENT_CLASS(AudioMixerGroup)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(AudioMixerGroup)
ZAVEL_IMPLEMENT_CLASS(AudioMixerSnapshot)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(AudioMixerSnapshot)

void ReportMixerWithoutConstant(const AudioMixer& mixer)
{
    ErrorStringMsg("Unable to generate valid runtime data for serialization of AudioMixer: %s.", mixer.GetName());
}

// A fresh identifier for groups and snapshots made from code.
static void NewMixerGUID(MixerGUID& guid)
{
    GUID fresh;
    GenerateGUID(fresh);
    std::memcpy(guid.data, fresh.data, 16);
}

void AudioMixerGroup::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    // Bit 4 of mode asks for a new identifier: mode 5 has it, mode 3 does not. Otherwise the
    // loaded one must stay, because output routing finds a group by its m_GroupID.
    if (mode & 4)
        NewMixerGUID(m_GroupID);
}

void AudioMixerSnapshot::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    if (mode & 4)
        NewMixerGUID(m_SnapshotID);
}

AudioMixer::AudioMixer(MemLabelId label) : NamedObject(label), m_ManagerNode(this) {}

// The runtime memory is not released here; CleanupBeforeDelete has to run first.
AudioMixer::~AudioMixer()
{
    m_ManagerNode.RemoveFromList();
    AudioMixerRuntime::DestroyConstant(m_Constant);
}

void AudioMixer::SetDefaultValues()
{
    m_SuspendThreshold = -80.0f;
    m_EnableSuspend = true;
}

void AudioMixer::CheckConsistency()
{
    // A mixer without snapshots keeps a null start snapshot, which GetSnapshotIndex turns into
    // index 0.
    if (m_StartSnapshot.Get() == nullptr && !m_Snapshots.empty())
        m_StartSnapshot = m_Snapshots[0];
}

void AudioMixer::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RegisterMixer(*this);
}

void AudioMixer::CleanupBeforeDelete()
{
    Cleanup();
    // A mixer loaded while there was no manager was not registered, so there is nothing to undo
    // for it.
    if (m_ManagerNode.IsInList())
        if (AudioManager* manager = GetAudioManagerPtr())
            manager->UnregisterMixer(*this);
    Super::CleanupBeforeDelete();
}

void AudioMixer::SetConstant(const AudioMixerConstant& constant)
{
    // The runtime goes first because it refers to the old constant. The copy is made before the
    // old constant is destroyed, so the argument may even be this mixer's own constant. The next
    // call that needs the runtime builds it again.
    ReleaseRuntime();
    AudioMixerConstant* copy = AudioMixerRuntime::NewConstant(&constant);
    AudioMixerRuntime::DestroyConstant(m_Constant);
    m_Constant = copy;
}

void AudioMixer::Cleanup()
{
    ReleaseRuntime();
    if (m_Constant != nullptr)
    {
        AudioMixerRuntime::DestroyConstant(m_Constant);
        m_Constant = nullptr;
    }
    // Mixers that output into this one may be attached to a channel group of the runtime just
    // released, so the manager has to deal with them too.
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->CleanupMixersFeeding(*this);
}

bool AudioMixer::EnsureRuntime()
{
    if (IsAudioDisabled())
        return false;
    if (m_Memory != nullptr)
        return true;
    // A generated constant is kept even if creating the memory fails below, so a later attempt
    // starts from it.
    if (m_Constant == nullptr)
    {
        if (AudioMixerConstant* generated = GenerateConstant())
            m_Constant = generated;
        else
            return false;
    }
    m_Memory = AudioMixerRuntime::CreateMemory(*m_Constant, GetFMODSystem(), GetMemoryLabel(), GetStartSnapshotIndex(), m_EnableSuspend);
    if (m_Memory == nullptr)
        return false;
    OnRuntimeCreated();
    // Mute, solo and bypass are applied to the finished memory, so m_Memory must be set by now. A
    // call that leads back into EnsureRuntime from these steps returns at the check above.
    ApplyMuteSolo();
    AudioMixerRuntime::ApplyEffectBypass(*m_Constant, *m_Memory);
    return true;
}

void AudioMixer::ReleaseRuntime()
{
    if (m_Memory == nullptr)
        return;
    // Torn down with the constant the memory itself points to, the one its layout was built from.
    AudioMixerRuntime::DestroyMemory(m_Memory, *m_Memory->constant, GetFMODSystem(), GetMemoryLabel());
    m_Memory = nullptr;
}

// Goes first in a method that needs the runtime; past it, m_Constant and m_Memory can be
// dereferenced. Disabled audio returns quietly, a failed start logs an error. Void methods leave
// the argument empty, which makes a plain return.
#define MIXER_INIT_OR(result)                          \
    if (IsAudioDisabled())                             \
        return result;                                 \
    if (!EnsureRuntime())                              \
    {                                                  \
        ErrorStringObject("Mixer is not initialized", GetInstanceID()); \
        return result;                                 \
    }

void AudioMixer::ApplyMuteSolo()
{
    const AudioMixerConstant& c = *m_Constant;
    bool anySolo = false;
    // Solo anywhere changes the outcome for the other groups, so this pass must finish before any
    // group is set.
    for (const GroupConstant& g : c.groups)
        anySolo = anySolo || g.solo;
    for (size_t i = 0; i < c.groups.size(); ++i)
    {
        // Parents precede children (the constant was checked), so the walk ends at the master.
        bool solo = false, mute = false;
        for (int32_t g = int32_t(i); g >= 0; g = c.groups[size_t(g)].parentConstantIndex)
        {
            solo = solo || c.groups[size_t(g)].solo;
            mute = mute || c.groups[size_t(g)].mute;
        }
        // Once a group is soloed, the mute flags no longer count. With A soloed, its child B is
        // unmuted even if B carries a mute flag, because the walk up from B meets A, while A's
        // sibling C is muted. Without any solo, a mute on A also mutes B.
        AudioMixerRuntime::SetGroupMuted(c, *m_Memory, i, anySolo ? !solo : mute);
    }
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RerouteAll();
}

void AudioMixer::UpdateOutputRouting()
{
    MIXER_INIT_OR()
    AudioManager* manager = GetAudioManagerPtr();
    AudioKit::ChannelGroup* parent = manager != nullptr ? manager->GetChannelGroup_FX_UseVolume() : nullptr;
    if (AudioMixerGroup* output = m_OutputGroup.Get())
    {
        AudioMixer* mixer = output->m_AudioMixer.Get();
        // A mixer set to output into one of its own groups would hang below itself, so that case
        // is reported and keeps the default parent. Asking another mixer for its group also starts
        // that mixer's runtime.
        AudioKit::ChannelGroup* group = mixer != nullptr && mixer != this ? mixer->GetGroupChannelGroup(output->m_GroupID) : nullptr;
        if (group != nullptr)
            parent = group;
        else
            ErrorStringMsg("Invalid AudioMixerGroup output for mixer: %s, routing directly to device output.", GetName());
    }
    AudioMixerRuntime::AttachToParent(*m_Memory, parent);
}

AudioKit::ChannelGroup* AudioMixer::GetGroupChannelGroup(const MixerGUID& guid)
{
    MIXER_INIT_OR(nullptr)
    return AudioMixerRuntime::GetGroupChannelGroup(*m_Constant, *m_Memory, guid);
}

void AudioMixer::WakeUp()
{
    // Along the output chain; a chain leading back to a mixer already woken stops there.
    std::set<AudioMixer*> visited;
    for (AudioMixer* mixer = this; mixer != nullptr && visited.insert(mixer).second;)
    {
        if (IsAudioDisabled())
            return;
        // A mixer that cannot start ends the walk; those woken before it stay awake.
        if (!mixer->EnsureRuntime())
        {
            ErrorStringObject("Mixer is not initialized", mixer->GetInstanceID());
            return;
        }
        AudioMixerRuntime::SetSuspended(*mixer->m_Memory, false);
        AudioMixerGroup* output = mixer->m_OutputGroup.Get();
        mixer = output != nullptr ? output->m_AudioMixer.Get() : nullptr;
    }
}

void AudioMixer::Update(float deltaTime)
{
    MIXER_INIT_OR()
    const float threshold = m_EnableSuspend ? AudioMixerRuntime::FastPow2(3.322996f * (m_SuspendThreshold * 0.1f)) : 0.0f;
    // The threshold is a power ratio made from decibels, 3.322996 being close to log2(10): the
    // default -80 gives 2 to the power of about -26.6, or roughly 1e-8. With suspending switched
    // off it is 0.
    AudioMixerRuntime::Update(*m_Constant, *m_Memory, GetFMODSystem(), deltaTime, threshold);
}

// A false result has several causes: an unknown name is logged as a warning, while a refusal by
// CanSetExposedParameters is silent.
bool AudioMixer::SetFloat(const char* name, float value)
{
    MIXER_INIT_OR(false)
    if (!CanSetExposedParameters())
        return false;
    const int32_t index = AudioMixerRuntime::FindExposedParameter(*m_Constant, name);
    if (index < 0)
    {
        ReportLogMessage(FormatLogString("Exposed name does not exist: %s", name).c_str(), 0, __FILE__, __LINE__, kLogModeScriptingWarning, GetInstanceID());
        return false;
    }
    AudioMixerRuntime::SetExposedValue(*m_Memory, size_t(index), value);
    return true;
}

bool AudioMixer::ClearFloat(const char* name)
{
    MIXER_INIT_OR(false)
    if (!CanSetExposedParameters())
        return false;
    const int32_t index = AudioMixerRuntime::FindExposedParameter(*m_Constant, name);
    if (index < 0)
    {
        ReportLogMessage(FormatLogString("Exposed name does not exist: %s", name).c_str(), 0, __FILE__, __LINE__, kLogModeScriptingWarning, GetInstanceID());
        return false;
    }
    AudioMixerRuntime::ClearExposedValue(*m_Memory, size_t(index));
    return true;
}

void AudioMixer::TransitionToSnapshot(AudioMixerSnapshot* snapshot, float duration)
{
    // A null or unknown snapshot resolves to index 0, so the transition then goes to the
    // constant's first snapshot.
    MIXER_INIT_OR()
    AudioMixerRuntime::StartTransition(*m_Memory, GetSnapshotIndex(snapshot), duration);
    OnSnapshotChanged(snapshot);
}

void AudioMixer::ResetToStartSnapshot()
{
    if (IsAudioDisabled())
        return;
    // Without a runtime there are no exposed values to clear; the transition below then creates
    // one.
    if (m_Memory != nullptr)
        AudioMixerRuntime::ClearExposedValues(*m_Memory);
    TransitionToSnapshot(m_StartSnapshot.Get());
}

void AudioMixer::ClearExposedParameters()
{
    if (!IsAudioDisabled() && m_Memory != nullptr)
        AudioMixerRuntime::ClearExposedValues(*m_Memory);
}

// EnsureRuntime calls this through GetStartSnapshotIndex while m_Memory is still null, so it must
// not call EnsureRuntime in turn, and it generates a lacking constant itself. Snapshots are
// matched by name: one whose name is not in the constant logs an error and gives 0.
int32_t AudioMixer::GetSnapshotIndex(AudioMixerSnapshot* snapshot)
{
    if (m_Constant == nullptr)
        m_Constant = GenerateConstant();
    if (m_Constant == nullptr || snapshot == nullptr)
        return 0;
    const int32_t index = AudioMixerRuntime::FindSnapshotByName(*m_Constant, snapshot->GetName());
    if (index < 0)
    {
        ErrorStringMsg("Snapshot name does not exist: %s", snapshot->GetName());
        return 0;
    }
    return index;
}

int32_t AudioMixer::GetStartSnapshotIndex() { return GetSnapshotIndex(m_StartSnapshot.Get()); }
