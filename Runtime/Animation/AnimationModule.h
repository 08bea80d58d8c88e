// Start-up entry of the animation assets: queues their classes with the class registry.
#pragma once

// Motion, AnimationClip, Avatar, RuntimeAnimatorController and AnimatorController.
void QueueAnimationClassRegistrations();
