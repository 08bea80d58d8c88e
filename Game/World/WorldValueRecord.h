// What a collected object of the city hands on to the screens: the amount it was worth and
// whether it was a special one. A value: the flow's variables keep it whole.
#pragma once

#include "Platform/Vantix/VantixBigInteger.h"
#include "Platform/Vantix/VantixObject.h"

namespace Game
{
struct WorldValueRecord
{
    VANTIX_STRUCT(WorldValueRecord);
    VANTIX_FIELD(Vantix::BigInteger, amount);
    VANTIX_FIELD(bool, special) = false;

    static WorldValueRecord Of(const Vantix::BigInteger& amount, bool special)
    {
        WorldValueRecord r;
        r.amount = amount;
        r.special = special;
        return r;
    }
};
} // namespace Game
