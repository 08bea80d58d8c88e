// AudioReverbZone (167): a sphere of reverb around its transform. The listener inside the
// minimum distance hears the full reverb, between the minimum and maximum distance a fading one;
// overlapping zones blend. Sources feed it through their reverb send (their reverb-zone mix).
// The audio manager drives it once per frame and drops its kit reverb before the kit stops.
#pragma once

#include "Runtime/Audio/AudioBehaviour.h"
#include "Runtime/Audio/sound/AudioList.h"

namespace AudioKit { class Reverb; }

class AudioReverbZone : public AudioBehaviour
{
    ZAVEL_DECLARE_OBJECT_CLASS(AudioReverbZone, AudioBehaviour, 167)
public:
    explicit AudioReverbZone(MemLabelId label);
    ~AudioReverbZone() override;
    void SetDefaultValues() override;
    void PostLoadActivate(int mode) override;
    void Deactivate(int operation) override;
    void CleanupBeforeDelete() override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    void AddToManager() override;
    void RemoveFromManager() override;
    // Creates the kit reverb when the kit runs and gives it the zone's place and room.
    void Update() override;
    void ReleaseKitReverb();
    AudioKit::Reverb* GetKitReverb() const { return m_Reverb; }

    float m_MinDistance = 10;   // full reverb within [0, max]
    float m_MaxDistance = 15;   // none beyond
    int m_Room = -1000;         // millibels [-10000, 0]
    int m_RoomHF = -100;        // millibels [-10000, 0]
    float m_DecayTime = 1.49f;  // seconds [0.1, 20]
    float m_DecayHFRatio = 0.83f; // [0.1, 2]
    float m_Diffusion = 100;    // percent [0, 100]

    AudioListNode<AudioReverbZone> m_ManagerNode;

private:
    AudioKit::Reverb* m_Reverb = nullptr;
};

template<class TransferFunction> void AudioReverbZone::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_MinDistance, "m_MinDistance");
    transfer.Transfer(m_MaxDistance, "m_MaxDistance");
    transfer.Transfer(m_Room, "m_Room");
    transfer.Transfer(m_RoomHF, "m_RoomHF");
    transfer.Transfer(m_DecayTime, "m_DecayTime");
    transfer.Transfer(m_DecayHFRatio, "m_DecayHFRatio");
    transfer.Transfer(m_Diffusion, "m_Diffusion");
}
