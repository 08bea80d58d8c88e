// Writes a scene's animation: clips of transform curves and animator controllers of one layer,
// each asset filled through its own read pass from the stored form the player loads.
#pragma once

#include <string>
#include <vector>

class AnimationClip;
class AnimatorController;
struct AnimationClipSource;
struct AnimatorControllerSource;

// Fills a fresh clip from its source.
void FillAnimationClip(AnimationClip& clip, const AnimationClipSource& source);
// Fills a fresh controller: one state per source state, each playing its clip (found in `clips`
// by the names of `clipSources`, in the same order). Empty on success, else why not.
std::string FillAnimatorController(AnimatorController& controller, const AnimatorControllerSource& source,
                                   const std::vector<AnimationClipSource>& clipSources, const std::vector<AnimationClip*>& clips);
