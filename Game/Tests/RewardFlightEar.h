// A bus receiver that keeps the last reward flight it was sent, for the tests of whatever
// launches one.
#pragma once

#include "Game/UI/Kit/RewardFlight.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Platform/Vantix/VantixBigInteger.h"

namespace GameTest
{
struct RewardFlightEar : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(RewardFlightEar);
    VANTIX_FIELD(int32_t, flights) = 0;
    VANTIX_FIELD(int32_t, kind) = 0;
    VANTIX_FIELD(bool, special) = false; // the request's special-item flag
    VANTIX_FIELD(Vantix::BigInteger, amount);
    VANTIX_FIELD(ZavelEngine::Vector3, start);
    void OnRewardFly(Vantix::Ref<System::Object> boxed)
    {
        const Game::RewardFlyRequest r = Vantix::Unbox<Game::RewardFlyRequest>(reinterpret_cast<RtObject*>(boxed.Get()));
        ++flights;
        kind = r.kind;
        special = r.specialItem;
        amount = r.amount;
        start = r.startPosition;
    }
};
} // namespace GameTest
