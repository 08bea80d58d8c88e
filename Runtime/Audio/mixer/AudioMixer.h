// Audio mixer assets: the mixer (carrying its constant and building its run time), its groups and
// its snapshots.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "Runtime/Audio/mixer/AudioMixerConstant.h"
#include "Runtime/Audio/sound/AudioList.h"
#include "Runtime/Objects/NamedObject.h"
#include "Runtime/Objects/PPtr.h"

namespace AudioKit { class ChannelGroup; }
class AudioMixer;
struct AudioMixerMemory;
// The name alone is enough for the std::is_same_v test in AudioMixer::Transfer; code that
// instantiates Transfer with this type needs its full definition.
class StreamWriteTransfer;

class AudioMixerGroup : public NamedObject
{
    ZAVEL_DECLARE_OBJECT_CLASS(AudioMixerGroup, NamedObject, 273)
public:
    explicit AudioMixerGroup(MemLabelId label) : NamedObject(label) {}
    void PostLoadActivate(int mode) override;
    // Reading and writing run this one list, so the order of the calls and the name strings make
    // up the stored layout; moving or renaming an entry changes both directions together.
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.Transfer(m_AudioMixer, "m_AudioMixer");
        transfer.Transfer(m_GroupID, "m_GroupID");
        transfer.Transfer(m_Children, "m_Children");
    }

    PPtr<AudioMixer> m_AudioMixer;
    MixerGUID m_GroupID;
    std::vector<PPtr<AudioMixerGroup>> m_Children;
};

class AudioMixerSnapshot : public NamedObject
{
    ZAVEL_DECLARE_OBJECT_CLASS(AudioMixerSnapshot, NamedObject, 272)
public:
    explicit AudioMixerSnapshot(MemLabelId label) : NamedObject(label) {}
    void PostLoadActivate(int mode) override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.Transfer(m_AudioMixer, "m_AudioMixer");
        transfer.Transfer(m_SnapshotID, "m_SnapshotID");
    }

    PPtr<AudioMixer> m_AudioMixer;
    MixerGUID m_SnapshotID;
};

class AudioMixer : public NamedObject
{
    ZAVEL_DECLARE_OBJECT_CLASS(AudioMixer, NamedObject, 240)
public:
    explicit AudioMixer(MemLabelId label);
    ~AudioMixer() override;
    void SetDefaultValues() override;
    void CheckConsistency() override;
    void PostLoadActivate(int mode) override;
    void CleanupBeforeDelete() override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    // The mixer's own overridable operations, in slot order.
    virtual void OnSnapshotChanged(AudioMixerSnapshot*) {}
    virtual bool SetFloat(const char* name, float value);
    virtual bool ClearFloat(const char* name);
    virtual bool CanSetExposedParameters() const { return true; }
    virtual int32_t GetStartSnapshotIndex();
    virtual void OnRuntimeCreated() {}
    virtual void ResetToStartSnapshot();
    virtual void ClearExposedParameters();
    // This system never compiles a constant itself (one that does hands out a record from
    // AudioMixerRuntime::NewConstant).
    virtual AudioMixerConstant* GenerateConstant() { return nullptr; }

    void Cleanup();
    bool EnsureRuntime();
    void ReleaseRuntime();
    void UpdateOutputRouting();
    AudioKit::ChannelGroup* GetGroupChannelGroup(const MixerGUID& guid);
    void WakeUp();
    void Update(float deltaTime);
    void TransitionToSnapshot(AudioMixerSnapshot* snapshot, float duration = 0.0f);
    int32_t GetSnapshotIndex(AudioMixerSnapshot* snapshot);
    void ApplyMuteSolo();

    // The constant (tests and the content builder set it through the transfer or directly).
    AudioMixerConstant* GetConstant() const { return m_Constant; }
    void SetConstant(const AudioMixerConstant& constant);
    AudioMixerMemory* GetMemory() const { return m_Memory; }

    PPtr<AudioMixerGroup> m_OutputGroup;
    PPtr<AudioMixerGroup> m_MasterGroup;
    std::vector<PPtr<AudioMixerSnapshot>> m_Snapshots;
    PPtr<AudioMixerSnapshot> m_StartSnapshot;
    float m_SuspendThreshold = -80.0f;
    bool m_EnableSuspend = true;
    AudioListNode<AudioMixer> m_ManagerNode;

private:
    // Starts null; Transfer fills it when reading, or when a stream write finds none. Records from
    // NewConstant are constructed by hand in audio memory, so they are released with
    // AudioMixerRuntime::DestroyConstant and not with delete.
    AudioMixerConstant* m_Constant = nullptr;
    // CreateMemory stores the address of its constant in the record it returns, so a record built
    // from m_Constant has to be destroyed before that constant is freed.
    AudioMixerMemory* m_Memory = nullptr;
};

// Has to be declared ahead of the Transfer template: the call there does not depend on the
// template argument, so the name is looked up where the template is defined.
void ReportMixerWithoutConstant(const AudioMixer& mixer);

template<class TransferFunction> void AudioMixer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_OutputGroup, "m_OutputGroup");
    transfer.Transfer(m_MasterGroup, "m_MasterGroup");
    transfer.Transfer(m_Snapshots, "m_Snapshots");
    transfer.Transfer(m_StartSnapshot, "m_StartSnapshot");
    transfer.Transfer(m_SuspendThreshold, "m_SuspendThreshold");
    transfer.Transfer(m_EnableSuspend, "m_EnableSuspend");
    // Realigns the stream after the bool, so that the constant begins on an aligned position.
    transfer.Align();
    if (transfer.IsReading())
    {
        // A record that is already there is read into in place, so its address stays the same; a
        // new one is made only for the first read.
        if (m_Constant == nullptr)
            m_Constant = AudioMixerRuntime::NewConstant();
        transfer.Transfer(*m_Constant, "m_MixerConstant");
    }
    else if (m_Constant != nullptr)
        transfer.Transfer(*m_Constant, "m_MixerConstant");
    else
    {
        // Nothing to write but an empty constant, which the mixer keeps.
        if constexpr (std::is_same_v<TransferFunction, StreamWriteTransfer>)
        {
            // The base class gives null here, which leads to the branch below; an override that
            // compiles a record hands it over, and the mixer keeps it from then on.
            m_Constant = GenerateConstant();
            if (m_Constant == nullptr)
            {
                // The write still goes ahead after the report, with an empty record, so the stream
                // has the same sequence of fields as that of a mixer with data.
                ReportMixerWithoutConstant(*this);
                m_Constant = AudioMixerRuntime::NewConstant();
            }
            transfer.Transfer(*m_Constant, "m_MixerConstant");
        }
        else
        {
            // Other non-reading transfers still visit the field with its full type, but through a
            // temporary, so m_Constant stays null.
            AudioMixerConstant empty;
            transfer.Transfer(empty, "m_MixerConstant");
        }
    }
    transfer.Align();
}
