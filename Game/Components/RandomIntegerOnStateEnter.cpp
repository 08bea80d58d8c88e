#include "Game/Components/RandomIntegerOnStateEnter.h"

#include <limits>

#include "Managed/ZavelEngine/Math/Mathf.h"

namespace Game
{
void RandomIntegerOnStateEnter::OnStateEnterImpl(Ref<ZavelEngine::Animator> animator, ZavelEngine::AnimatorStateInfo, int32_t)
{
    if (parameterName.Get() == nullptr || parameterName->length == 0)
        return;
    // The exclusive bound is one past the maximum; the largest int has no successor, so it
    // stays the bound there rather than wrapping to the smallest.
    const int32_t bound = maximum == std::numeric_limits<int32_t>::max() ? maximum : maximum + 1;
    animator->SetInteger(parameterName, ZavelEngine::Random::RandomRangeInt(minimum, bound));
}
} // namespace Game

VANTIX_DEFINE(Game::RandomIntegerOnStateEnter, ZavelEngine::StateMachineBehaviour, "Assembly-CSharp.dll", "Game", "RandomIntegerOnStateEnter",
              Vantix::kTypePublic)
{
}
