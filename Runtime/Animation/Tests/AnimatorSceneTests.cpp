// The animator end to end: a 20-bone hierarchy, a controller asset written with the stream
// writer and read back, a base layer blending two clips with a 1D tree over "Speed" and an
// additive layer masked to the first ten bones; poses checked against hand-computed values, the
// manual Update against the player-loop update, Update(0), events across the loop boundary, and
// the release of the bindings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "Runtime/Animation/AnimationBindingCache.h"
#include "Runtime/Animation/AnimationSetBindings.h"
#include "Runtime/Animation/Animator.h"
#include "Runtime/Animation/AnimatorBindings.h"
#include "Runtime/Animation/AnimatorController.h"
#include "Runtime/Animation/AnimatorControllerPlayable.h"
#include "Runtime/Animation/Korvath/Avatar.h"
#include "Runtime/Animation/Korvath/ConstantBuilder.h"
#include "Runtime/Animation/Korvath/NameHash.h"
#include "Runtime/Animation/Tests/AnimationClipTestSupport.h"
#include "Runtime/Animation/Tests/AnimatorSceneSupport.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Director/DirectorManager.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "tools/ContentBuilder/AnimationWriter/StoredAnimation.h"

using namespace korvath;

TEST_F(AnimatorSceneTest, TwoLayerControllerPosesMatchHandComputedValues)
{
    Scene s = MakeScene();
    ASSERT_TRUE(s.animator->IsReady());
    EXPECT_EQ(s.animator->SetFloat(ComputeNameId("Speed"), 0.5f), uint32_t(kParameterSuccess));
    // Frames of 0.25 s: the base layer gives x = 2t (0.5 walk + 0.5 run); the additive layer adds
    // 0.5 * 2t on z to bones 0..9 only; y keeps the clip's k.
    const float times[] = {0.25f, 0.5f, 0.75f};
    for (float t : times)
    {
        s.animator->Update(0.25f);
        for (int k = 0; k < kBones; ++k)
        {
            const Vector3f p = s.bones[k]->GetLocalPosition(), expected = ExpectedBonePosition(k, t, 0.5f);
            EXPECT_NEAR(p.x, 2.0f * t, 1e-4f) << "bone " << k << " at " << t;
            EXPECT_NEAR(p.y, float(k), 1e-4f) << "bone " << k;
            EXPECT_NEAR(p.z, k < 10 ? t : 0.0f, 1e-4f) << "bone " << k << " at " << t;
            EXPECT_NEAR(Magnitude(p - expected), 0.0f, 1e-4f) << "the shared formula agrees, bone " << k;
        }
    }
    // Speed 1: the run clip alone.
    s.animator->SetFloat(ComputeNameId("Speed"), 1.0f);
    s.animator->Update(0.125f); // t = 0.875
    EXPECT_NEAR(s.bones[15]->GetLocalPosition().x, 3.0f * 0.875f, 1e-4f);
    EXPECT_NEAR(s.bones[3]->GetLocalPosition().z, 0.875f, 1e-4f);
}

TEST_F(AnimatorSceneTest, ManualUpdateMatchesThePlayerLoopUpdate)
{
    Scene s = MakeScene();
    Scene other = MakeScene();
    s.animator->SetFloat(ComputeNameId("Speed"), 0.3f);
    other.animator->SetFloat(ComputeNameId("Speed"), 0.3f);
    ASSERT_TRUE(s.animator->IsAddedToManager());
    for (int frame = 0; frame < 7; ++frame)
    {
        // The loop updates every active animator: the second one is disabled and driven by hand.
        other.animator->SetEnabled(false);
        RunFrame(0.1f, 0.1f);
        other.animator->Update(0.1f);
        for (int k = 0; k < kBones; ++k)
        {
            const Vector3f a = s.bones[k]->GetLocalPosition(), b = other.bones[k]->GetLocalPosition();
            EXPECT_FLOAT_EQ(a.x, b.x) << "frame " << frame << " bone " << k;
            EXPECT_FLOAT_EQ(a.z, b.z) << "frame " << frame << " bone " << k;
        }
    }
}

TEST_F(AnimatorSceneTest, UnscaledModeAdvancesWhileTheGameTimeIsStopped)
{
    // Time scale 0: the loop passes a zero delta and the real one; only the unscaled animator moves.
    Scene scaled = MakeScene();
    Scene unscaled = MakeScene();
    unscaled.animator->SetUpdateMode(kUpdateUnscaledFrameTime);
    for (Scene* s : {&scaled, &unscaled})
        s->animator->SetFloat(ComputeNameId("Speed"), 0.5f);
    RunFrame(0.0f, 0.25f);
    RunFrame(0.0f, 0.25f);
    EXPECT_NEAR(scaled.bones[0]->GetLocalPosition().x, 0.0f, 1e-6f);
    EXPECT_NEAR(unscaled.bones[0]->GetLocalPosition().x, 2.0f * 0.5f, 1e-4f);
    EXPECT_NEAR(unscaled.bones[3]->GetLocalPosition().z, 0.5f, 1e-4f) << "the additive layer runs on the same clock";
}

// Animator.Update on an unscaled animator takes the frame's unscaled delta, not the one given.
TEST_F(AnimatorSceneTest, UpdateOfAnUnscaledAnimatorUsesTheUnscaledFrameDelta)
{
    Scene unscaled = MakeScene();
    unscaled.animator->SetUpdateMode(kUpdateUnscaledFrameTime);
    unscaled.animator->SetFloat(ComputeNameId("Speed"), 0.5f);
    unscaled.animator->SetEnabled(false);
    SetAnimatorUnscaledDeltaSource([] { return 0.25f; });
    unscaled.animator->Update(0.0f);
    unscaled.animator->Update(0.0f);
    SetAnimatorUnscaledDeltaSource(nullptr);
    EXPECT_NEAR(unscaled.bones[0]->GetLocalPosition().x, 2.0f * 0.5f, 1e-4f);
}

TEST_F(AnimatorSceneTest, CulledAnimatorCatchesUpInTheFrameItBecomesVisible)
{
    Scene s = MakeScene();
    s.animator->SetCullingMode(kCullSkipAllWhenInvisible);
    s.animator->SetFloat(ComputeNameId("Speed"), 0.5f);
    const float before = s.bones[0]->GetLocalPosition().x;
    RunFrame(0.25f, 0.25f);
    RunFrame(0.25f, 0.25f);
    EXPECT_FLOAT_EQ(s.bones[0]->GetLocalPosition().x, before) << "culled: not evaluated";

    s.animator->SetVisible(true);
    const float caughtUp = s.bones[0]->GetLocalPosition().x;
    EXPECT_GT(caughtUp, before + 0.25f) << "becoming visible evaluates at once";
    EXPECT_DOUBLE_EQ(s.animator->GetTime(), 0.75) << "the graph's clock moves on by the frame's delta once more";
    s.animator->SetVisible(true);
    EXPECT_FLOAT_EQ(s.bones[0]->GetLocalPosition().x, caughtUp) << "already visible: nothing to catch up";

    // A frame with no time passing has nothing to catch up.
    s.animator->SetVisible(false);
    RunFrame(0.0f, 0.0f);
    s.animator->SetVisible(true);
    EXPECT_FLOAT_EQ(s.bones[0]->GetLocalPosition().x, caughtUp);
}

// The animator is a director player: added to the manager it plays its controller playable's
// graph on the clock and in the group of its update mode; taken out, it stops.
TEST_F(AnimatorSceneTest, AnimatorPlaysItsControllerGraphOnTheClockOfItsUpdateMode)
{
    auto* fresh = static_cast<Animator*>(MakeObject(Animator::kClassID));
    EXPECT_TRUE(fresh->IsDerivedFrom(DirectorPlayer::kClassID));
    EXPECT_TRUE(fresh->GetEnabled());
    EXPECT_FALSE(fresh->IsAddedToManager());
    EXPECT_EQ(fresh->GetPlayState(), nullptr);
    EXPECT_EQ(fresh->GetGameObjectPtr(), nullptr);

    struct Case
    {
        int32_t updateMode;
        int timeMode;
        int group;
    } cases[] = {{kUpdateFrameTime, kDirectorTimeGameAlt, 3}, {kUpdateFixedTime, kDirectorTimeGameAlt, 0},
                 {kUpdateUnscaledFrameTime, kDirectorTimeUnscaled, 3}};
    for (const Case& c : cases)
    {
        Scene s = MakeScene();
        s.animator->SetUpdateMode(c.updateMode);
        const DirectorPlayState* state = s.animator->GetPlayState();
        ASSERT_NE(state, nullptr) << c.updateMode;
        EXPECT_TRUE(state->started);
        ASSERT_EQ(state->GetPlayerCount(), 1);
        EXPECT_EQ(state->GetRoot(0), static_cast<Playable*>(s.animator->GetControllerPlayable()));
        EXPECT_EQ(state->GetTimeUpdateMode(), c.timeMode) << c.updateMode;
        EXPECT_EQ(state->updateGroup, c.group) << c.updateMode;
        s.animator->SetEnabled(false);
        EXPECT_EQ(s.animator->GetPlayState(), nullptr) << "a disabled animator stops its graph";
        s.animator->SetEnabled(true);
        EXPECT_NE(s.animator->GetPlayState(), nullptr);
    }
}

// The stages are the director's phase callbacks: frame animators take the graph stage in phase 3
// and the output stage in phase 4, fixed-time ones phases 0 and 1 of every fixed step. The
// director advances the clocks at the start of the frame and of each fixed step; a phase run again
// without a new step moves nothing.
TEST_F(AnimatorSceneTest, DirectorPhasesRunEachStageOncePerFrameOrFixedStep)
{
    Scene frame = MakeScene();
    Scene fixed = MakeScene();
    fixed.animator->SetUpdateMode(kUpdateFixedTime);
    for (Scene* s : {&frame, &fixed})
        s->animator->SetFloat(ComputeNameId("Speed"), 0.5f);
    const float frameRest = frame.bones[0]->GetLocalPosition().x, fixedRest = fixed.bones[0]->GetLocalPosition().x;

    // Only the graph stage: the pose is evaluated but not yet written.
    AdvanceFrameClocks(0.25f, 0.25f);
    DirectorPhase3();
    EXPECT_FLOAT_EQ(frame.bones[0]->GetLocalPosition().x, frameRest);
    DirectorPhase4();
    EXPECT_NEAR(frame.bones[0]->GetLocalPosition().x, 2.0f * 0.25f, 1e-4f);
    EXPECT_FLOAT_EQ(fixed.bones[0]->GetLocalPosition().x, fixedRest) << "the frame phases leave fixed-time animators alone";
    // The phases again, without a new frame: the state machines and clips stay where they are.
    DirectorPhase3();
    DirectorPhase4();
    EXPECT_NEAR(frame.bones[0]->GetLocalPosition().x, 2.0f * 0.25f, 1e-4f);
    EXPECT_DOUBLE_EQ(frame.animator->GetTime(), 0.25);

    // Two fixed steps in one frame: each evaluates once; the frame animator does not move.
    for (int step = 1; step <= 2; ++step)
    {
        RunFixedStep(0.125f);
        EXPECT_DOUBLE_EQ(fixed.animator->GetTime(), 0.125 * step);
        EXPECT_NEAR(fixed.bones[0]->GetLocalPosition().x, 2.0f * 0.125f * float(step), 1e-4f) << step;
    }
    EXPECT_NEAR(frame.bones[0]->GetLocalPosition().x, 2.0f * 0.25f, 1e-4f);
    EXPECT_DOUBLE_EQ(frame.animator->GetTime(), 0.25);

    // A new update mode moves the stages to the other phases.
    frame.animator->SetUpdateMode(kUpdateFixedTime);
    RunFixedStep(0.125f);
    EXPECT_NEAR(frame.bones[0]->GetLocalPosition().x, 2.0f * (0.25f + 0.125f), 1e-4f);
    RunFrame(0.25f, 0.25f);
    EXPECT_NEAR(frame.bones[0]->GetLocalPosition().x, 2.0f * (0.25f + 0.125f), 1e-4f) << "no longer in the frame phases";
}

// When the director sees the topology of an animator's graph change, the animator rebinds what
// the graph needs: changed animation connections bind the set again after the animated values
// are put back to their defaults; a cleared animation set is bound again.
TEST_F(AnimatorSceneTest, TopologyChangeSeenByTheDirectorRebindsTheAnimator)
{
    Playable joiner; // joins and leaves the root's director inputs: each changes the topology
    {
        Scene s = MakeScene();
        const Vector3f rest = s.bones[5]->GetLocalPosition();
        s.animator->SetFloat(ComputeNameId("Speed"), 0.5f);
        RunFrame(0.25f, 0.25f);
        ASSERT_GT(Magnitude(s.bones[5]->GetLocalPosition() - rest), 0.1f);
        AnimatorControllerPlayable* root = s.animator->GetControllerPlayable();
        root->GetLayerMixer()->DisconnectInput(1);
        ASSERT_TRUE(Playable::Connect(&joiner, root, 0, -1));
        DirectorPhase3();
        EXPECT_NEAR(Magnitude(s.bones[5]->GetLocalPosition() - rest), 0.0f, 1e-5f) << "the defaults are written back";
        EXPECT_TRUE(s.animator->IsReady());
        s.animator->SetFloat(ComputeNameId("Speed"), 0.5f);
        RunFrame(0.25f, 0.25f);
        EXPECT_GT(s.bones[3]->GetLocalPosition().z, 0.1f) << "both layers play again";
        Playable::Disconnect(root, 0);
    }
    {
        Scene s = MakeScene();
        Animator::ClearAllAnimationSets();
        ASSERT_FALSE(s.animator->IsReady());
        // The check itself, without the graph stage that follows it in the phase.
        AnimatorControllerPlayable* root = s.animator->GetControllerPlayable();
        s.animator->OnGraphChanged(PlayableFrameInfo(), root, 0);
        EXPECT_TRUE(s.animator->IsReady()) << "a cleared animation set is bound again";

        // Released bindings leave the controller playable without its controller: the frame
        // stage binds them, not the topology check.
        s.walk->NotifyMotionUsers(kOnDidModifyMotion);
        s.animator->OnGraphChanged(PlayableFrameInfo(), root, 0);
        EXPECT_FALSE(s.animator->IsReady());
        ASSERT_TRUE(Playable::Connect(&joiner, root, 0, -1));
        DirectorPhase3();
        EXPECT_TRUE(s.animator->IsReady()) << "the phase's graph stage binds them";
        Playable::Disconnect(root, 0);
    }
}

TEST_F(AnimatorSceneTest, UpdateWithZeroIsLegalAndGivesNoNaN)
{
    Scene s = MakeScene();
    s.animator->Update(0.0f);
    s.animator->Update(0.0f);
    for (int k = 0; k < kBones; ++k)
    {
        const Vector3f p = s.bones[k]->GetLocalPosition();
        EXPECT_FALSE(std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z)) << k;
        EXPECT_NEAR(p.x, 0.0f, 1e-6f) << "time stands still at 0";
    }
    EXPECT_TRUE(s.animator->HasFirstEvaluation()) << "a zero step keeps the first-evaluation flag";
    const Vector3f v = s.animator->GetVelocity();
    EXPECT_FALSE(std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z));
    s.animator->Update(0.25f);
    EXPECT_NEAR(s.bones[0]->GetLocalPosition().x, 0.5f, 1e-4f);
    EXPECT_FALSE(s.animator->HasFirstEvaluation());
}

TEST_F(AnimatorSceneTest, BindingsAreReleasedOnChangeAndRebuiltAtTheNextFrame)
{
    Scene s = MakeScene();
    ASSERT_TRUE(s.animator->IsReady());
    s.walk->NotifyMotionUsers(kOnDidModifyMotion);
    EXPECT_FALSE(s.animator->IsReady()) << "a changed clip releases the animator's bindings through its controller";
    s.animator->Update(0.25f);
    EXPECT_TRUE(s.animator->IsReady());
    EXPECT_NEAR(s.bones[0]->GetLocalPosition().x, 0.5f, 1e-4f) << "rebinding restarts the state machines";

    s.animator->AssignController(nullptr);
    EXPECT_FALSE(s.animator->IsReady()) << "no controller: nothing to bind";
    EXPECT_EQ(s.animator->SetTrigger(ComputeNameId("Speed")), uint32_t(kParameterNoGraph));
    EXPECT_EQ(s.animator->SetFloat(ComputeNameId("Speed"), 1.0f), uint32_t(kParameterNoGraph));
}

// Asking for root motion on a generic chain whose clips carry none and whose avatar has no root
// bone leaves no motion output once the set is bound: nothing would ever write it.
TEST_F(AnimatorSceneTest, RootMotionOutputOnlyWhenSomethingCarriesIt)
{
    Scene s = MakeScene();
    ASSERT_TRUE(s.animator->IsReady());
    EXPECT_EQ(s.animator->GetAvatarOutput()->motionOutput, nullptr);
    s.animator->SetApplyRootMotion(true);
    s.animator->Rebind();
    ASSERT_TRUE(s.animator->IsReady());
    EXPECT_EQ(s.animator->GetAvatarOutput()->motionOutput, nullptr);
    s.animator->Update(0.25f);
    EXPECT_NEAR(s.bones[0]->GetLocalPosition().x, 0.5f, 1e-4f);
}

TEST_F(AnimatorSceneTest, ParameterStatusesCombineOverTheControllerNodes)
{
    Scene s = MakeScene();
    const uint32_t speed = ComputeNameId("Speed");
    struct Case
    {
        const char* what;
        uint32_t status;
        uint32_t expected;
    };
    bool flag = true;
    const Case cases[] = {
        {"float on float", s.animator->SetFloat(speed, 0.2f), kParameterSuccess},
        {"int on float", s.animator->SetInteger(speed, 1), kParameterWrongType},
        {"bool on float", s.animator->SetBool(speed, true), kParameterWrongType},
        {"trigger on float", s.animator->SetTrigger(speed), kParameterWrongType},
        {"missing", s.animator->SetFloat(ComputeNameId("Nope"), 1.0f), kParameterNotFound},
        {"get bool of float", s.animator->GetBool(speed, flag), kParameterWrongType},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.status, c.expected) << c.what;
    EXPECT_FALSE(flag) << "a failed getter answers false";

    // Damping: dampTime equal to deltaTime moves halfway; deltaTime 0 leaves the value.
    s.animator->SetFloat(speed, 0.0f);
    s.animator->SetFloatDamped(speed, 1.0f, 0.1f, 0.1f);
    float value = -1.0f;
    s.animator->GetFloat(speed, value);
    EXPECT_NEAR(value, 0.5f, 1e-6f);
    s.animator->SetFloatDamped(speed, 1.0f, 0.1f, 0.0f);
    s.animator->GetFloat(speed, value);
    EXPECT_NEAR(value, 0.5f, 1e-6f);
    s.animator->SetFloatDamped(speed, 0.9f, 0.0f, 0.1f);
    s.animator->GetFloat(speed, value);
    EXPECT_NEAR(value, 0.9f, 1e-6f);
}

TEST_F(AnimatorSceneTest, LayerQueriesCheckTheirIndex)
{
    Scene s = MakeScene();
    AnimatorControllerPlayable* node = s.animator->GetControllerPlayable();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetLayerCount(), 2u);
    PlayableStateInfo info;
    RecordedLog().clear();
    EXPECT_FALSE(node->GetLayerStateInfo(-1, 0, info));
    EXPECT_FALSE(node->GetLayerStateInfo(2, 0, info));
    ASSERT_EQ(RecordedLog().size(), 2u);
    EXPECT_NE(RecordedLog()[0].find("Invalid Layer Index '-1'"), std::string::npos);
    EXPECT_FALSE(node->GetLayerStateInfo(0, 1, info)) << "no next state outside a transition";
    ASSERT_TRUE(node->GetLayerStateInfo(0, 0, info));
    EXPECT_EQ(info.nameID, ComputeNameId("Move"));

    AnimationLayerMixerPlayable* layers = node->GetLayerMixer();
    ASSERT_NE(layers, nullptr);
    EXPECT_NE(layers->GetLayerSettings(1), nullptr);
    EXPECT_EQ(layers->GetLayerSettings(2), nullptr) << "a layer index past the inputs has no settings";
    EXPECT_EQ(layers->GetLayerSettings(uint32_t(-1)), nullptr);
}

TEST_F(AnimatorSceneTest, ReplacingTheControllerKeepsParametersAndRebuildsTheGraph)
{
    Scene s = MakeScene();
    AnimatorControllerPlayable* node = s.animator->GetControllerPlayable();
    ASSERT_NE(node, nullptr);
    const uint32_t speed = ComputeNameId("Speed");
    float initial = -1;
    ASSERT_EQ(node->GetFloat(speed, initial), uint32_t(kParameterSuccess));
    ASSERT_NE(initial, 0.7f);
    ASSERT_EQ(node->SetFloat(speed, 0.7f), uint32_t(kParameterSuccess));
    const korvath::ControllerMemory* memory = node->GetControllerMemory();

    node->ReplaceController(s.controller);
    float value = 0;
    EXPECT_EQ(node->GetFloat(speed, value), uint32_t(kParameterSuccess));
    EXPECT_FLOAT_EQ(value, 0.7f);
    EXPECT_EQ(node->GetControllerMemory(), memory);
    AnimationLayerMixerPlayable* layers = node->GetLayerMixer();
    ASSERT_NE(layers, nullptr);
    EXPECT_EQ(layers->GetInputCount(), 2u); // one input per layer again

    // Setting a controller builds everything anew: the parameter is back at its default.
    node->SetController(nullptr);
    node->SetController(s.controller);
    node->GetFloat(speed, value);
    EXPECT_FLOAT_EQ(value, initial);
}

TEST_F(AnimatorSceneTest, EventsFireInOrderAcrossTheLoopBoundaryIncludingStartAndEnd)
{
    Scene s = MakeScene();
    AddBehaviour(s.root);
    const float times[] = {0.0f, 0.5f, 1.0f};
    const char* names[] = {"Start", "Middle", "End"};
    for (int i = 0; i < 3; ++i)
    {
        AnimationEvent e;
        e.time = times[i];
        e.functionName = names[i];
        e.intParameter = i;
        s.walk->m_Events.push_back(e);
    }
    RecordedEventCalls().clear();
    // Steps of 0.3 s: 0 -> 0.3 (entered: the event at 0 fires), 0.3 -> 0.6, 0.6 -> 0.9,
    // 0.9 -> 1.2 (wraps: the end, then the start of the next cycle).
    for (int frame = 0; frame < 4; ++frame)
        s.animator->Update(0.3f);
    const std::vector<std::string> expected = {"Start@0:Root:0:senders", "Middle@0.5:Root:1:senders", "End@1:Root:2:senders",
                                               "Start@0:Root:0:senders"};
    EXPECT_EQ(RecordedEventCalls(), expected);
}

// The player-loop path with worker threads: one evaluation job per animator in one batch.
TEST_F(AnimatorSceneTest, AnimatorsEvaluatedOnWorkersGiveTheHandComputedPose)
{
    std::vector<Scene> scenes;
    for (int i = 0; i < 3; ++i)
        scenes.push_back(MakeScene());
    JobScheduler::Create(2);
    for (int frame = 0; frame < 3; ++frame)
        RunFrame(0.1f, 0.1f);
    JobScheduler::Destroy();
    for (const Scene& s : scenes)
        for (int k = 0; k < kBones; ++k)
        {
            const Vector3f p = s.bones[k]->GetLocalPosition();
            EXPECT_NEAR(p.x, 0.6f, 1e-4f) << k; // Speed 0.5 at t = 0.3: x = 2t
            EXPECT_NEAR(p.z, k < 10 ? 0.3f : 0.0f, 1e-4f) << k;
        }
}

// Enough hierarchies for the write-back to run on workers, two of them nested (one group): every
// bone takes the hand-computed pose, is announced (changed, nothing left pending), and the nested
// animator still writes its own bones.
TEST_F(AnimatorSceneTest, SeparateHierarchiesAreWrittenAndAnnouncedOnWorkers)
{
    std::vector<Scene> scenes;
    for (int i = 0; i < 10; ++i)
        scenes.push_back(MakeScene());
    ASSERT_TRUE(scenes[9].root->GetTransformPtr()->SetParent(scenes[8].bones[kBones - 1]));
    JobScheduler::Create(2);
    for (int frame = 0; frame < 3; ++frame)
    {
        for (const Scene& s : scenes)
            for (Transform* bone : s.bones)
                bone->SetHasChanged(false);
        RunFrame(0.1f, 0.1f);
    }
    JobScheduler::Destroy();
    for (size_t i = 0; i < scenes.size(); ++i)
        for (int k = 0; k < kBones; ++k)
        {
            const Transform& bone = *scenes[i].bones[k];
            const Vector3f p = bone.GetLocalPosition();
            EXPECT_NEAR(p.x, 0.6f, 1e-4f) << "scene " << i << " bone " << k; // Speed 0.5 at t = 0.3: x = 2t
            EXPECT_NEAR(p.z, k < 10 ? 0.3f : 0.0f, 1e-4f) << "scene " << i << " bone " << k;
            EXPECT_TRUE(bone.GetHasChanged()) << "scene " << i << " bone " << k;
            EXPECT_EQ(bone.GetPendingChanges(), 0) << "scene " << i << " bone " << k;
        }
}

// Animators destroyed through the batch-delete worker leave the active list on the main thread:
// the worker's destructors do not read the list while the main thread changes it (a race the
// thread sanitizer reports otherwise).
TEST_F(AnimatorSceneTest, AnimatorsDeletedOnTheWorkerLeaveTheActiveListOnTheMainThread)
{
    const bool ownWorker = !IsBatchDeleteRunning();
    InitializeBatchDelete();
    std::vector<Animator*> staying;
    for (int i = 0; i < 4; ++i)
        staying.push_back(AddAnimator(MakeActiveObject("Staying"), nullptr));
    for (int i = 0; i < 8; ++i)
    {
        GameObject* going = MakeActiveObject("Going");
        AddAnimator(going, nullptr);
        DestroyGameObjectHierarchy(*going);
        for (Animator* a : staying)
        {
            a->SetEnabled(false);
            a->SetEnabled(true);
        }
    }
    WaitForBatchDeleteIdle();
    if (ownWorker)
        CleanupBatchDelete();
    std::vector<Animator*> active(GetActiveAnimators().begin(), GetActiveAnimators().end());
    EXPECT_EQ(active, staying);
}

// Culling: an animator that is not always animated listens to the first renderer of every game
// object below it and counts as visible while one of them is.
TEST_F(AnimatorSceneTest, CulledAnimatorFollowsTheRenderersBelowIt)
{
    SetAnimatorRendererVisibilityQuery([](Object& o) { return static_cast<RendererStandIn&>(o).visible; });
    Scene s = MakeScene();
    Animator& a = *s.animator;
    a.SetCullingMode(kCullSkipWritesWhenInvisible);
    EXPECT_FALSE(a.IsVisible()); // no renderer anywhere below: invisible at once
    EXPECT_TRUE(a.GetVisibilityRenderers().empty());

    auto addRenderer = [&](Transform* t) {
        auto* r = static_cast<RendererStandIn*>(MakeObject(RendererStandIn::kClassID));
        t->GetGameObject().AttachComponent(*r);
        return r;
    };
    RendererStandIn* near = addRenderer(s.bones[2]);
    RendererStandIn* far = addRenderer(s.bones[9]);
    RendererStandIn* second = addRenderer(s.bones[9]); // not the first renderer of its object
    a.SetCullingMode(kCullSkipAllWhenInvisible);
    ASSERT_EQ(a.GetVisibilityRenderers().size(), 2u);
    EXPECT_EQ(a.GetVisibilityRenderers()[0], near->GetInstanceID()); // parents before children
    (void)second;
    EXPECT_FALSE(a.IsVisible()); // stays as it was until a renderer reports

    near->visible = true;
    Object::InvokeEvent(near, kObjectEventBecameVisible);
    EXPECT_TRUE(a.IsVisible());
    far->visible = true;
    near->visible = false;
    Object::InvokeEvent(near, kObjectEventBecameInvisible);
    EXPECT_TRUE(a.IsVisible()); // the far one is still seen

    DestroyObjectImmediate(far);
    ASSERT_EQ(a.GetVisibilityRenderers().size(), 1u);
    EXPECT_FALSE(a.IsVisible());

    // Always animated: visible, and the renderers are no longer listened to.
    a.SetCullingMode(kCullAlways);
    EXPECT_TRUE(a.IsVisible());
    EXPECT_TRUE(a.GetVisibilityRenderers().empty());
    near->visible = false;
    Object::InvokeEvent(near, kObjectEventBecameInvisible);
    EXPECT_TRUE(a.IsVisible());

    // A destroyed animator is no longer called by the renderers it listened to.
    a.SetCullingMode(kCullSkipWritesWhenInvisible);
    ASSERT_EQ(a.GetVisibilityRenderers().size(), 2u); // the second renderer now leads its object
    DestroyObjectImmediate(s.animator);
    near->visible = true;
    Object::InvokeEvent(near, kObjectEventBecameVisible);
    SetAnimatorRendererVisibilityQuery(nullptr);
}

namespace
{
// The renderer's material-property binding, reduced to the stand-in's one value.
class StandInMaterialBinding final : public IAnimationBinding
{
public:
    float GetFloatValue(const CurveTarget& t) const override { return static_cast<RendererStandIn*>(t.object)->animatedValue; }
    void SetFloatValue(const CurveTarget& t, float v) const override
    {
        auto* r = static_cast<RendererStandIn*>(t.object);
        r->hasAnimatedBlock = true;
        r->animatedValue = v;
    }
    void SetObjectReferenceValue(const CurveTarget&, int32_t) const override {}
    int32_t GetObjectReferenceValue(const CurveTarget&) const override { return 0; }
    bool ParseAttribute(const std::string&, bool, GenericBinding&) const override { return false; }
    int32_t Bind(Component&, const GenericBinding& b, intptr_t& word) const override
    {
        word = intptr_t(b.attribute);
        return kBindTypeFloat;
    }
};

std::vector<InstanceID>& ReleasedBlocks()
{
    static std::vector<InstanceID> s;
    return s;
}

void ReleaseStandInBlock(Object& o)
{
    ReleasedBlocks().push_back(o.GetInstanceID());
    auto& r = static_cast<RendererStandIn&>(o);
    r.hasAnimatedBlock = false;
    r.animatedValue = 0;
}
} // namespace

// Deactivation releases the animated material values of every renderer the bindings animate, once
// per renderer however often the animator was bound; the next binding animates them again.
TEST_F(AnimatorSceneTest, DeactivationReleasesTheAnimatedBlocksOfTheAnimatedRenderers)
{
    StandInMaterialBinding binding;
    AnimationBindingCache* cache = AnimationBindingCache::Get();
    ASSERT_NE(cache, nullptr);
    cache->RegisterCustomBinding(RendererStandIn::kClassID, 22, &binding);
    SetAnimatorPropertyBlockRelease(&ReleaseStandInBlock);
    ReleasedBlocks().clear();

    GameObject* root = MakeActiveObject("Lamp");
    Transform* bulbTransform = AddChild(root->GetTransformPtr(), "Bulb");
    Transform* shadeTransform = AddChild(root->GetTransformPtr(), "Shade");
    auto addRenderer = [&](GameObject& go) {
        auto* r = static_cast<RendererStandIn*>(MakeObject(RendererStandIn::kClassID));
        go.AttachComponent(*r);
        return r;
    };
    RendererStandIn* lamp = addRenderer(*root);
    RendererStandIn* bulb = addRenderer(bulbTransform->GetGameObject());
    RendererStandIn* shade = addRenderer(shadeTransform->GetGameObject()); // not animated

    auto curve = [](uint32_t path, const char* property, float start, float stop) {
        GenericBinding b;
        b.path = path;
        b.attribute = korvath::ComputeNameId(property);
        b.classID = RendererStandIn::kClassID;
        b.customType = 22;
        return DenseCurve{b, 1, {start, stop}};
    };
    AnimationClip* clip = MakeClip("Glow");
    WriteDenseClip(*clip, 1.0f, true,
                   {curve(0, "_Glow", 0.0f, 1.0f), curve(0, "_Tint", 0.0f, 2.0f),
                    curve(korvath::ComputeNameId("Bulb"), "_Glow", 0.0f, 4.0f)});
    Animator* animator = AddAnimator(root, MakeOneStateController(clip));
    ASSERT_TRUE(animator->IsReady());
    const std::vector<InstanceID> animated = {lamp->GetInstanceID(), bulb->GetInstanceID()};
    EXPECT_EQ(std::vector<InstanceID>(animator->GetPropertyRenderers().begin(), animator->GetPropertyRenderers().end()), animated);
    animator->RebindFromScript();
    EXPECT_EQ(animator->GetPropertyRenderers().size(), 2u) << "a second binding lists each renderer once";

    animator->Update(0.5f);
    EXPECT_TRUE(lamp->hasAnimatedBlock);
    EXPECT_NEAR(bulb->animatedValue, 2.0f, 1e-4f);

    root->SetActive(false);
    EXPECT_FALSE(lamp->hasAnimatedBlock);
    EXPECT_FALSE(bulb->hasAnimatedBlock);
    EXPECT_EQ(ReleasedBlocks(), animated);
    EXPECT_TRUE(animator->GetPropertyRenderers().empty());
    EXPECT_FALSE(shade->hasAnimatedBlock);

    root->SetActive(true);
    animator->Update(0.25f);
    EXPECT_TRUE(bulb->hasAnimatedBlock);
    EXPECT_EQ(animator->GetPropertyRenderers().size(), 2u);

    SetAnimatorPropertyBlockRelease(nullptr);
    cache->RegisterCustomBinding(RendererStandIn::kClassID, 22, nullptr);
}

// The class initialisation's registrations: the renamed fields of older stored constants, and the
// engine list through which every animator drops its animation set.
TEST_F(AnimatorSceneTest, ClassInitialisationRegistersRenamesAndTheAnimationSetReset)
{
    Animator::InitializeClass(); // idempotent; another test may have cleared the renames meanwhile
    const std::pair<const char*, const char*> renames[] = {
        {"ControllerConstant", "m_LayerCount"}, {"ControllerConstant", "m_LayerArray"}, {"StateConstant", "m_PathID"},
        {"AvatarConstant", "m_AvatarSkeleton"}, {"AvatarConstant", "m_AvatarSkeletonPose"}};
    for (const auto& [cls, current] : renames)
    {
        const std::set<std::string>* old = FindRenamedFieldOldNames(cls, current);
        EXPECT_TRUE(old != nullptr && !old->empty()) << cls << "." << current;
    }

    Scene s = MakeScene();
    ASSERT_TRUE(s.animator->IsReady());
    GetEngineCallbacks()[1].Invoke();
    EXPECT_FALSE(s.animator->IsReady());
    EXPECT_TRUE(s.animator->BindIfNeeded());
}

namespace
{
std::vector<InstanceID> gSharedBehaviours, gDestroyedBehaviours;
std::vector<Object*> gBehaviourCopies;
bool IsSharedForTest(Object& o)
{
    return std::find(gSharedBehaviours.begin(), gSharedBehaviours.end(), o.GetInstanceID()) != gSharedBehaviours.end();
}
Object* CopyForTest(Object&)
{
    Object* copy = gBehaviourCopies.empty() ? nullptr : gBehaviourCopies.back();
    if (copy)
        gBehaviourCopies.pop_back();
    return copy;
}
void DestroyForTest(Object& o) { gDestroyedBehaviours.push_back(o.GetInstanceID()); }
} // namespace

// An unbinding destroys only the copies its node made: the controller's own behaviours (listed,
// shared, or kept because no copy could be made) belong to the asset and outlive every animator.
TEST_F(AnimatorSceneTest, UnbindingDestroysOnlyTheBehaviourCopiesTheNodeMade)
{
    const StateMachineBehaviourHooks saved = GetStateMachineBehaviourHooks();
    struct Case
    {
        const char* name;
        bool canCopy;
        bool engineCopy; // no scripting copy hook, the player's object copy instead
    };
    for (const Case& c : {Case{"no copy hook", false, false}, Case{"copies", true, false}, Case{"engine copy", true, true}})
    {
        SCOPED_TRACE(c.name);
        Scene s = MakeScene(false);
        Object* own = MakeGameObject("Own");
        Object* shared = MakeGameObject("Shared");
        Object* copy = MakeGameObject("Copy");
        gSharedBehaviours = {shared->GetInstanceID()};
        gDestroyedBehaviours.clear();
        gBehaviourCopies = {copy};
        StateMachineBehaviourHooks hooks = saved;
        hooks.isShared = &IsSharedForTest;
        hooks.instantiate = c.canCopy && !c.engineCopy ? &CopyForTest : nullptr;
        SetStateMachineBehaviourCopyFunction(c.engineCopy ? &CopyForTest : nullptr);
        hooks.destroyImmediate = &DestroyForTest;
        SetStateMachineBehaviourHooks(hooks);
        s.controller->GetStateMachineBehaviours().push_back(BehaviourReference{own->GetInstanceID()});
        s.controller->GetStateMachineBehaviours().push_back(BehaviourReference{shared->GetInstanceID()});

        Animator* animator = AddAnimator(s.root, s.controller);
        AnimatorControllerPlayable* node = animator->GetControllerPlayable();
        ASSERT_NE(node, nullptr);
        const std::vector<int32_t> expected = {c.canCopy ? copy->GetInstanceID() : own->GetInstanceID(), shared->GetInstanceID()};
        EXPECT_EQ(std::vector<int32_t>(node->GetBehaviours().begin(), node->GetBehaviours().end()), expected);
        animator->ReleaseBindings();
        EXPECT_FALSE(node->HasBehaviours());
        if (c.engineCopy)
        {
            EXPECT_EQ(copy->GetHideFlags(), 61) << "a node's copy is a hidden run-time object";
        }
        EXPECT_EQ(gDestroyedBehaviours, c.canCopy ? std::vector<InstanceID>{copy->GetInstanceID()} : std::vector<InstanceID>{});
        SetStateMachineBehaviourHooks(saved);
        SetStateMachineBehaviourCopyFunction(nullptr);
    }
}
