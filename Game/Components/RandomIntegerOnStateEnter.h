// An animator state behaviour that picks a random integer parameter as its state is entered, so
// that the controller can branch into one of several variations.
#pragma once

#include <cstdint>

#include "Managed/ZavelEngine/Animation/Animation.h"

namespace Game
{
using Vantix::Ref;

struct RandomIntegerOnStateEnter : ZavelEngine::StateMachineBehaviour
{
    VANTIX_OBJECT(RandomIntegerOnStateEnter);
    VANTIX_FIELD(Vantix::StringRef, parameterName);
    VANTIX_FIELD(int32_t, minimum) = 0;
    VANTIX_FIELD(int32_t, maximum) = 0;

    // Sets the parameter to a value in [minimum, maximum], both ends included; no name, nothing.
    VANTIX_OVERRIDE(void, OnStateEnter, (Ref<ZavelEngine::Animator> animator, ZavelEngine::AnimatorStateInfo stateInfo, int32_t layerIndex));
};
} // namespace Game
