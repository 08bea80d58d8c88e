// A collectible lying in the world: how much money it is worth, whether it is a special one and
// whether it was collected already.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Platform/Vantix/VantixBigInteger.h"

namespace Game
{
struct Pickup : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(Pickup);
    VANTIX_FIELD(bool, collected) = false;
    VANTIX_FIELD(Vantix::BigInteger, amount);
    VANTIX_FIELD(bool, special) = false;

    bool IsCollected() const { return collected; }
    void MarkCollected() { collected = true; }
    Vantix::BigInteger GetAmount() const { return amount; }
    bool IsSpecial() const { return special; }
};
} // namespace Game
