// The animator test scene: a chain of 20 bones under a root, three dense clips animating every
// bone's local position, and a two-layer controller asset written with the stream writer and
// read back (base layer: a 1D tree over "Speed" between Walk and Run; layer 1: the Lean clip,
// additive, weight 0.5, masked to bones 0..9).
//
// Clip values at clip time t in [0, 1] (two frames at 1 frame per second, so linear in t):
//   Walk: bone k at (t, k, 0)     Run: (3t, k, 0)     Lean: (0, k, 2t)
//
// The builder takes its objects from the test's fixture, so fixtures of other test programs
// (the managed API's) build the same scene.
#pragma once

#include <vector>

#include "Runtime/Animation/Tests/AnimationClipTestSupport.h"

class Animator;
class AnimatorController;
class Avatar;
namespace korvath { struct AvatarConstant; struct ControllerConstant; namespace memory { class ChainedAllocator; } }

class AnimatorSceneBuilder
{
public:
    static constexpr int kBones = 20;
    virtual ~AnimatorSceneBuilder();

    // Bone k's local position at state time t (no wrap) with the blend parameter at `speed`:
    // (1 - speed) Walk + speed Run, plus the additive Lean at its weight 0.5 on bones 0..9.
    static Vector3f ExpectedBonePosition(int k, float t, float speed);

    struct Scene
    {
        GameObject* root = nullptr;
        Transform* bones[kBones] = {};
        AnimationClip* walk = nullptr;
        AnimationClip* run = nullptr;
        AnimationClip* lean = nullptr;
        AnimatorController* controller = nullptr;
        Animator* animator = nullptr;
    };

    // The small test humanoid (TestHumanoid.h) with its legs scaled by `legs` and its arms by
    // `arms`; skeleton ids are the path hashes of the hierarchy "N0/N1/...". With `exposed` set
    // the animator runs the collapsed hierarchy: the root holds only those nodes as children,
    // named "N<i>" (node 16, the prop under the right hand, is "Prop").
    struct HumanBody
    {
        GameObject* root = nullptr;
        std::vector<Transform*> nodes; // hierarchy form: per node; collapsed form: per exposed node
        Avatar* avatar = nullptr;
        Animator* animator = nullptr;
    };
    HumanBody MakeHumanBody(float legs, float arms, AnimatorController* controller, const std::vector<int>* exposed = nullptr,
                            void (*edit)(korvath::AvatarConstant&) = nullptr);

    // A new hierarchy, clips and controller asset with an enabled animator on the root.
    Scene MakeScene(bool withAnimator = true);
    GameObject* MakeActiveObject(const char* name);
    Transform* AddChild(Transform* parent, const char* name);
    // A new clip's muscle constant: looping over one second, no muscle slot bound.
    korvath::ClipMuscleConstant& StartLoopingClip(AnimationClip* clip);
    // Position curves of every bone of the chain: value(k, frame) for frames 0 and 1.
    AnimationClip* MakeChainClip(const char* name, float (*x)(int, int), float (*z)(int, int));
    // One float curve of `binding`, linear from `start` at time 0 to `stop` at time 1.
    AnimationClip* MakeFloatCurveClip(const char* name, const GenericBinding& binding, float start, float stop);
    AnimatorController* MakeController(AnimationClip* walk, AnimationClip* run, AnimationClip* lean);
    // A controller asset read from the stored form of `constant` (built in `source`) and `clips`.
    AnimatorController* LoadController(korvath::ControllerConstant* constant, korvath::memory::ChainedAllocator* source,
                                       const std::vector<AnimationClip*>& clips);
    Animator* AddAnimator(GameObject* go, AnimatorController* controller);
    // An avatar asset read from the stored form of `constant` (built in `source`).
    Avatar* LoadAvatar(korvath::AvatarConstant* constant, korvath::memory::ChainedAllocator* source);
    // One humanoid clip: the root at (0, 1, 0) upright and every body muscle at 0.4.
    AnimationClip* MakeHumanClip();
    // One layer, one looping state playing `clip`, no parameters.
    AnimatorController* MakeOneStateController(AnimationClip* clip);

protected:
    virtual Object* MakeObject(int classID) = 0;
    // A new active game object with its transform, both made through MakeObject.
    virtual GameObject* MakeGameObject(const char* name);
    AnimationClip* MakeClip(const char* name);
    // Frees the blocks the stored constants were built in; after the objects are gone.
    void ReleaseBlocks();

    std::vector<korvath::memory::ChainedAllocator*> m_Blocks;
};

class AnimatorSceneTest : public AnimationClipTest, public AnimatorSceneBuilder
{
protected:
    void SetUp() override { AnimationClipTest::SetUp(); }
    void TearDown() override
    {
        ResetClocks();
        AnimationClipTest::TearDown();
        ReleaseBlocks();
    }
    // One player frame as the loop runs it: the director advances the frame clocks by `delta`
    // (unscaled ones by `unscaled`), then runs phases 3 and 4, where the animators' stages are.
    // The frame delta stays installed for animators that come into view until the next frame.
    static void RunFrame(float delta, float unscaled);
    // The start of such a frame only: the clocks advance, no phase runs.
    static void AdvanceFrameClocks(float delta, float unscaled);
    // One fixed step: the fixed clocks advance by `fixedDelta`, then phases 0 and 1 run.
    static void RunFixedStep(float fixedDelta);
    static void ResetClocks();
    Object* MakeObject(int classID) override { return AnimationClipTest::MakeObject(classID); }
    GameObject* MakeGameObject(const char* name) override { return AnimationClipTest::MakeGameObject(name); }
    using AnimatorSceneBuilder::MakeClip;
};
