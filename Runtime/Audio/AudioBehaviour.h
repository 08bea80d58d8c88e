// The abstract base of the audio components. The object model has no Behaviour class yet, so
// the behaviour part (the enabled flag) lives here with the field name Behaviour serializes.
#pragma once

#include "Runtime/Objects/GameObject.h"

class AudioBehaviour : public Component
{
    ZAVEL_DECLARE_OBJECT_CLASS(AudioBehaviour, Component, 180)
public:
    explicit AudioBehaviour(MemLabelId label) : Component(label) {}
    bool GetEnabled() const { return m_Enabled != 0; }
    void SetEnabled(bool enabled) { m_Enabled = enabled ? 1 : 0; }
    bool IsActiveAndEnabled() const { return GetEnabled() && GetGameObjectPtr() != nullptr && IsActive(); }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.Transfer(m_Enabled, "m_Enabled");
        transfer.Align();
    }

private:
    uint8_t m_Enabled = 1;
};
