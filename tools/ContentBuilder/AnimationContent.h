// Writes a scene's animation: clips of transform and humanoid curves, animator controllers of one
// layer and generic or human avatars of an object's hierarchy, each asset filled through its own read pass from the
// stored form the player loads.
#pragma once

#include <string>
#include <vector>

class AnimationClip;
class AnimatorController;
class Avatar;
struct AnimationClipSource;
struct AnimatorControllerSource;
struct AvatarSource;
struct GameObjectSource;

// Fills a fresh clip from its source.
void FillAnimationClip(AnimationClip& clip, const AnimationClipSource& source);
// Fills a fresh controller: one state per source state, each playing its clip (found in `clips`
// by the names of `clipSources`, in the same order). Empty on success, else why not.
std::string FillAnimatorController(AnimatorController& controller, const AnimatorControllerSource& source,
                                   const std::vector<AnimationClipSource>& clipSources, const std::vector<AnimationClip*>& clips);
// Fills a fresh avatar with the skeleton of `root` and every object below it, their rest pose as
// the source places them (the root itself at the origin): generic, or human when the source maps
// human bones. Empty on success.
std::string FillAvatar(Avatar& avatar, const AvatarSource& source, const GameObjectSource& root);
