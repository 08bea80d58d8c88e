// Animation of light properties: the animation system resolves and drives a light's colour,
// intensity, range, spot angle, cookie size, halo switch and three shadow settings through this
// binding, registered for class 108 under custom kind 25 while the animation module exists.
#pragma once

class IAnimationBinding;

constexpr int kLightBindingCustomKind = 25;

// Called by the light class's set-up and clean-up; the first does nothing without animation.
void CreateLightPropertyBinding();
void DestroyLightPropertyBinding();
// The binding while it exists (null otherwise).
const IAnimationBinding* GetLightPropertyBinding();
