// Animators driven by a family of triggers named after the values of an enum: setting one value's
// trigger resets the others first, so at most one of the family is pending at a time.
#pragma once

#include "Game/Core/GameLog.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Platform/Vantix/VantixEnum.h"

namespace Game
{
struct AnimatorTriggers
{
    // A missing animator writes one error line and changes nothing.
    template<class E>
    static void SetEnumTrigger(Vantix::Ref<ZavelEngine::Animator> animator, E value)
    {
        if (!ZavelEngine::Object::OperatorBool(animator))
        {
            LogUtil::ErrorWithContext(Vantix::Str("AnimatorTriggers"), Vantix::Str("SetEnumTrigger: the animator is missing"));
            return;
        }
        if (!animator->get_isInitialized())
            animator->Rebind();
        for (E v : *Vantix::Enum::GetValues<E>())
            animator->ResetTrigger(Vantix::Enum::ToString(v));
        animator->SetTrigger(Vantix::Enum::ToString(value));
    }
};
} // namespace Game
