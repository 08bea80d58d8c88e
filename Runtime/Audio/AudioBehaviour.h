// The abstract base of the audio components: a behaviour with no fields of its own. Enabling and
// activation reach each component through its AddToManager and RemoveFromManager.
#pragma once

#include "Runtime/Objects/Behaviour.h"
#include "Runtime/Objects/GameObject.h"

class AudioBehaviour : public Behaviour
{
    ZAVEL_DECLARE_OBJECT_CLASS(AudioBehaviour, Behaviour, 180)
public:
    explicit AudioBehaviour(MemLabelId label) : Behaviour(label) {}
    bool IsActiveAndEnabled() const { return GetEnabled() && GetGameObjectPtr() != nullptr && IsActive(); }
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
};
