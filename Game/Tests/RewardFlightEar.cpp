/*
 * Registers the flight receiver and its OnRewardFly method with the runtime.
 */
#include "Game/Tests/RewardFlightEar.h"

VANTIX_DEFINE(GameTest::RewardFlightEar, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "GameTest", "RewardFlightEar", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnRewardFly);
}
