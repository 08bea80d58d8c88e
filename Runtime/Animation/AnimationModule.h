// Start-up entry of the animation assets: queues their classes with the class registry.
#pragma once

// Motion, AnimationClip and Avatar.
void QueueAnimationClassRegistrations();
