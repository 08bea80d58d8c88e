// Animators driven by a family of triggers named after the values of an enum: setting one value's
// trigger resets the others first, so at most one of the family is pending at a time.
#pragma once

#include "Game/Common/GameUtil.h"
#include "Game/Core/GameLog.h"
#include "Managed/ZavelEngine/Animation/Animation.h"

namespace Game
{
struct AnimatorTriggers
{
    // GameUtil::SetEnumTrigger, under the name the screens use.
    template<class E>
    static void SetEnumTrigger(Vantix::Ref<ZavelEngine::Animator> animator, E value)
    {
        GameUtil::SetEnumTrigger(animator, value);
    }
};
} // namespace Game
