#include "Runtime/Animation/AnimationModule.h"

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimatorController.h"
#include "Runtime/Animation/Avatar.h"

void QueueAnimationClassRegistrations()
{
    QueueAnimationClipClassRegistrations();
    QueueAvatarClassRegistrations();
    QueueAnimatorControllerClassRegistrations();
}
