/*
 * Builds the objects the animator tests run on, and drives the director's clocks by hand.
 * Constants are laid out in chained allocators kept in m_Blocks, wrapped in a stored form and read
 * into real assets, so the tests go through the loading path instead of filling assets directly.
 * Clips come first, then the controller that refers to them by index, and last the animator on a
 * hierarchy whose names match the hashed paths in the clips and masks. The frame functions set
 * file-level clock values, install them in the director and then run its phases. Those values
 * outlive a single test, so ResetClocks has to put them back.
 */
#include "Runtime/Animation/Tests/AnimatorSceneSupport.h"

#include <map>
#include <string>

#include "Runtime/Animation/AnimationSetBindings.h"
#include "Runtime/Animation/Animator.h"
#include "Runtime/Animation/AnimatorController.h"
#include "Runtime/Animation/Avatar.h"
#include "Runtime/Animation/Korvath/ClipMuscle.h"
#include "Runtime/Animation/Korvath/ConstantBuilder.h"
#include "Runtime/Animation/Korvath/NameHash.h"
#include "Runtime/Animation/Tests/TestHumanoid.h"
#include "Runtime/Director/DirectorManager.h"
#include "tools/ContentBuilder/AnimationWriter/StoredAnimation.h"

using namespace korvath;

namespace
{
// The path of bone k below the animator's root, whose own name is not part of it: k = 2 gives
// "Bone0/Bone1/Bone2". Clip bindings and the lean mask both use it, so it must agree with the
// names MakeScene gives the chain.
std::string BonePath(int k)
{
    std::string path;
    for (int i = 0; i <= k; ++i)
        path += (i ? "/Bone" : "Bone") + std::to_string(i);
    return path;
}
}

AnimatorSceneBuilder::~AnimatorSceneBuilder() { ReleaseBlocks(); }

namespace
{
// Kept at file level because the clock callbacks below are lambdas without captures and read these
// values at the time they are called.
float s_FrameDelta = 0.0f;
float s_UnscaledDelta = 0.0f;
float s_FixedDelta = 0.0f;

// Run again before each stepped frame, so the clocks also work after ResetClocks has removed them.
// The time scale is fixed at 1.
void InstallClocks()
{
    DirectorTimeSource time;
    time.deltaTime = [] { return s_FrameDelta; };
    time.unscaledDeltaTime = [] { return s_UnscaledDelta; };
    time.timeScale = [] { return 1.0f; };
    time.fixedDeltaTime = [] { return s_FixedDelta; };
    GetDirectorManager().SetTimeSource(time);
    // The animator has a frame delta source of its own beside the director's; both read the same
    // variable so that they cannot disagree.
    SetAnimatorFrameDeltaSource([] { return s_FrameDelta; });
}
} // namespace

// The deltas must be stored before DirectorPrepareFrame, which would otherwise run with those of
// the previous frame.
void AnimatorSceneTest::AdvanceFrameClocks(float delta, float unscaled)
{
    s_FrameDelta = delta;
    s_UnscaledDelta = unscaled;
    InstallClocks();
    DirectorPrepareFrame();
}

void AnimatorSceneTest::RunFrame(float delta, float unscaled)
{
    AdvanceFrameClocks(delta, unscaled);
    DirectorPhase3();
    DirectorPhase4();
}

// Runs the fixed update and phases 0 and 1, where RunFrame runs phases 3 and 4. The frame deltas
// keep whatever the last frame set.
void AnimatorSceneTest::RunFixedStep(float fixedDelta)
{
    s_FixedDelta = fixedDelta;
    InstallClocks();
    DirectorFixedUpdate();
    DirectorPhase0();
    DirectorPhase1();
}

void AnimatorSceneTest::ResetClocks()
{
    s_FrameDelta = s_UnscaledDelta = s_FixedDelta = 0.0f;
    // The pointer is tested because there may be no director to reset; the animator's source is
    // cleared in either case.
    if (DirectorManager* director = GetDirectorManagerPtr())
        director->SetTimeSource(DirectorTimeSource());
    SetAnimatorFrameDeltaSource(nullptr);
}

GameObject* AnimatorSceneBuilder::MakeGameObject(const char* name)
{
    auto* go = static_cast<GameObject*>(MakeObject(GameObject::kClassID));
    go->SetName(name);
    // The transform is added first and so is component 0. Code throughout these tests casts
    // GetComponentAtIndex(0) to Transform and depends on this order.
    go->AddComponentInternal(*static_cast<Transform*>(MakeObject(Transform::kClassID)));
    go->SetSelfActiveInternal(true);
    go->PostLoadActivate(3);
    return go;
}

// The builder owns these blocks. Clearing the list after the deletes lets the destructor run after
// an explicit release without freeing anything twice.
void AnimatorSceneBuilder::ReleaseBlocks()
{
    for (memory::ChainedAllocator* a : m_Blocks)
        delete a;
    m_Blocks.clear();
}

// Walk gives x = t and run x = 3t, mixed by speed. The lean layer reaches bones 0 to 9 only and
// adds its z of 2t at weight 0.5. Bone 4 at t = 0.25 and speed 0.5 gives (0.5, 4, 0.25). Holds for
// t within one loop of 1 second and speed from 0 to 1.
Vector3f AnimatorSceneBuilder::ExpectedBonePosition(int k, float t, float speed)
{
    return Vector3f(t * (1.0f - speed) + 3.0f * t * speed, float(k), k < 10 ? 0.5f * 2.0f * t : 0.0f);
}

AnimationClip* AnimatorSceneBuilder::MakeClip(const char* name)
{
    auto* clip = static_cast<AnimationClip*>(MakeObject(AnimationClip::kClassID));
    clip->SetName(name);
    return clip;
}

GameObject* AnimatorSceneBuilder::MakeActiveObject(const char* name) { return MakeGameObject(name); }

Transform* AnimatorSceneBuilder::AddChild(Transform* parent, const char* name)
{
    Transform* t = static_cast<Transform*>(&MakeGameObject(name)->GetComponentAtIndex(0));
    // The link is made by hand in both directions; setting only one would leave parent and child
    // disagreeing about the hierarchy.
    parent->GetChildrenInternal().push_back(t);
    t->SetParentInternal(parent);
    return t;
}

ClipMuscleConstant& AnimatorSceneBuilder::StartLoopingClip(AnimationClip* clip)
{
    ClipMuscleConstant& muscle = clip->EnsureMuscleClip(0); // every slot starts unbound
    clip->SetMuscleClipSize(1);
    muscle.m_StopTime = 1.0f;
    muscle.m_LoopTime = true;
    return muscle;
}

// Two keys at one sample per second make a looping clip of 1 second. Functions x and z receive the
// bone and the key number; y is always the bone's index, so each bone can be told apart by its
// height.
AnimationClip* AnimatorSceneBuilder::MakeChainClip(const char* name, float (*x)(int, int), float (*z)(int, int))
{
    AnimationClip* clip = MakeClip(name);
    std::vector<DenseCurve> curves(kBones);
    for (int k = 0; k < kBones; ++k)
    {
        curves[size_t(k)].binding = TransformCurveBinding(BonePath(k), kCurveLocalPosition);
        // Each key holds three floats, so a curve ends up with six: x, y, z of key 0, then those
        // of key 1.
        for (int f = 0; f < 2; ++f)
            curves[size_t(k)].keys.insert(curves[size_t(k)].keys.end(), {x(k, f), float(k), z(k, f)});
    }
    WriteDenseClip(*clip, 1.0f, true, curves);
    return clip;
}

AnimationClip* AnimatorSceneBuilder::MakeFloatCurveClip(const char* name, const GenericBinding& binding, float start, float stop)
{
    AnimationClip* clip = MakeClip(name);
    WriteDenseClip(*clip, 1.0f, true, {DenseCurve{binding, 1, {start, stop}}});
    return clip;
}

namespace
{
// Read as a loaded file would be, then activated.
template<class Stored, class Asset> void LoadStored(Stored& stored, Asset& asset)
{
    EXPECT_TRUE(ReadStoredInto(stored, asset)) << "the asset does not read its stored form";
    asset.PostLoadActivate(0);
}
} // namespace

// Builds two layers with one state each: "Move" blends walk and run by Speed, and "Lean" plays on
// top of it. The trees name clips by position, so walk, run and lean must stay at 0, 1 and 2 in
// the list passed to LoadController.
AnimatorController* AnimatorSceneBuilder::MakeController(AnimationClip* walk, AnimationClip* run, AnimationClip* lean)
{
    auto* source = new memory::ChainedAllocator(16384);
    m_Blocks.push_back(source);
    memory::Allocator& a = *source;
    ControllerConstant* c = a.Construct<ControllerConstant>();
    const uint32_t speed = ComputeNameId("Speed");
    ValueArrayConstant* values = build::ParameterLayout(a, {{speed, 0, kFloatType, 0}});
    c->m_Values.Set(values);
    ValueArray* defaults = CreateValueArray(values, a);
    // Until a test sets Speed, walk and run are mixed equally and x is 2t.
    defaults->m_FloatValues[0] = 0.5f;
    c->m_DefaultValues.Set(defaults);

    OffsetPtr<LayerConstant>* layers = build::PointerArray(a, c->m_LayerCount, c->m_LayerArray, 2);
    OffsetPtr<StateMachineConstant>* sms = build::PointerArray(a, c->m_StateMachineCount, c->m_StateMachineArray, 2);
    const char* names[2] = {"Move", "Lean"};
    for (uint32_t l = 0; l < 2; ++l)
    {
        LayerConstant& layer = *layers[l];
        // Layer l uses state machine l, so both arrays need the same length and order.
        layer.m_StateMachineIndex = l;
        layer.m_DefaultWeight = l == 0 ? 1.0f : 0.5f;
        layer.m_BodyMask = FullHumanPoseMask();
        // Mode 1 makes the lean layer add to the base instead of replacing it, which is why x and
        // y in ExpectedBonePosition are not weakened by its weight.
        layer.m_LayerBlendingMode = l == 1 ? 1 : 0;
        layer.m_SkeletonMask.Set(a.Construct<SkeletonMask>());
        if (l == 1)
        {
            // The base layer keeps an empty mask. Lean lists bones 0 to 9 by path hash, the limit
            // behind k < 10 in ExpectedBonePosition.
            SkeletonMaskElement* e = build::Array(a, layer.m_SkeletonMask->m_Count, layer.m_SkeletonMask->m_Data, 10u);
            for (int k = 0; k < 10; ++k)
                e[k] = SkeletonMaskElement{ComputeNameId(BonePath(k).c_str()), 1.0f};
        }
        StateMachineConstant& sm = *sms[l];
        sm.m_MotionSetCount = 1;
        OffsetPtr<StateConstant>* states = build::PointerArray(a, sm.m_StateCount, sm.m_StateConstantArray, 1);
        StateConstant& st = *states[0];
        st.m_NameID = ComputeNameId(names[l]);
        st.m_PathID = st.m_FullPathID = ComputeNameId((std::string(l ? "Lean Layer." : "Base Layer.") + names[l]).c_str());
        st.m_Loop = true;
        build::Array(a, st.m_MotionSetCount, st.m_BlendTreeConstantIndexArray, {int32_t(0)});
        OffsetPtr<BlendTreeConstant>* trees = build::Array(a, st.m_BlendTreeCount, st.m_BlendTreeConstantArray, 1);
        // Thresholds 0 and 1 mean Speed 0 plays walk, Speed 1 plays run, and values between mix
        // them.
        trees[0].Set(l == 0 ? build::Blend1dTree(a, speed, {0.0f, 1.0f}, 0) : build::SingleClipTree(a, 2));
    }

    return LoadController(c, source, {walk, run, lean});
}

// The order of clips is the index order used by the constant's blend trees. The source block must
// stay alive while the stored form is read; callers put it in m_Blocks first.
AnimatorController* AnimatorSceneBuilder::LoadController(ControllerConstant* c, memory::ChainedAllocator* source,
                                                      const std::vector<AnimationClip*>& clips)
{
    // Written with the stream writer, read into the asset as a loaded file would be.
    StoredController stored;
    stored.alloc = source;
    stored.constant = c;
    for (AnimationClip* clip : clips)
        stored.clips.push_back(PPtr<AnimationClip>(clip));
    stored.tos = {{ComputeNameId("Speed"), "Speed"}};
    auto* controller = static_cast<AnimatorController*>(MakeObject(AnimatorController::kClassID));
    LoadStored(stored, *controller);
    return controller;
}

Animator* AnimatorSceneBuilder::AddAnimator(GameObject* go, AnimatorController* controller)
{
    auto* animator = static_cast<Animator*>(MakeObject(Animator::kClassID));
    go->AttachComponent(*animator);
    animator->AssignController(controller);
    return animator;
}

AnimatorSceneBuilder::Scene AnimatorSceneBuilder::MakeScene(bool withAnimator)
{
    Scene s;
    s.root = MakeGameObject("Root");
    Transform* parent = static_cast<Transform*>(&s.root->GetComponentAtIndex(0));
    // Each new bone becomes the parent of the next, so the bones form a single chain and not a row
    // of siblings.
    for (int k = 0; k < kBones; ++k)
        parent = s.bones[k] = AddChild(parent, ("Bone" + std::to_string(k)).c_str());
    s.walk = MakeChainClip("Walk", [](int, int f) { return float(f); }, [](int, int) { return 0.0f; });
    s.run = MakeChainClip("Run", [](int, int f) { return 3.0f * float(f); }, [](int, int) { return 0.0f; });
    s.lean = MakeChainClip("Lean", [](int, int) { return 0.0f; }, [](int, int f) { return 2.0f * float(f); });
    s.controller = MakeController(s.walk, s.run, s.lean);
    if (withAnimator)
        s.animator = AddAnimator(s.root, s.controller);
    return s;
}

Avatar* AnimatorSceneBuilder::LoadAvatar(AvatarConstant* constant, memory::ChainedAllocator* source)
{
    StoredAvatar stored;
    stored.alloc = source;
    stored.constant = constant;
    auto* avatar = static_cast<Avatar*>(MakeObject(Avatar::kClassID));
    LoadStored(stored, *avatar);
    return avatar;
}

// Seven root curves (position (0, 1, 0), then the identity rotation) are followed by one curve per
// muscle, each at 0.4. Both frames are equal, so the pose is the same at any time the clip is
// sampled.
AnimationClip* AnimatorSceneBuilder::MakeHumanClip()
{
    AnimationClip* clip = MakeClip("Pose");
    memory::ChainedAllocator& a = clip->GetClipAllocator();
    ClipMuscleConstant& muscle = StartLoopingClip(clip);
    const uint32_t curves = 7 + kMuscleCount;
    Clip* data = a.Construct<Clip>();
    data->m_DenseClip.m_FrameCount = 2;
    data->m_DenseClip.m_CurveCount = curves;
    data->m_DenseClip.m_SampleRate = 1.0f;
    float* s = build::Array(a, data->m_DenseClip.m_SampleCount, data->m_DenseClip.m_SampleArray, 2 * curves);
    ValueDelta* deltas = build::Array(a, muscle.m_ValueArrayDeltaCount, muscle.m_ValueArrayDelta, curves);
    const float root[7] = {0, 1, 0, 0, 0, 0, 1};
    for (uint32_t c = 0; c < curves; ++c)
    {
        const float v = c < 7 ? root[c] : 0.4f;
        // Samples are stored frame by frame: curve c is at c in frame 0 and at curves + c in frame
        // 1.
        s[c] = s[curves + c] = v;
        deltas[c].m_Start = deltas[c].m_Stop = v;
        // Connects each slot to its curve: curve 0 goes to kRootSlot, curve 7 to kMuscleSlot.
        // Slots not listed stay unbound, as StartLoopingClip left them.
        muscle.m_IndexArray[c < 7 ? kRootSlot + int(c) : kMuscleSlot + int(c - 7)] = int32_t(c);
    }
    muscle.m_Clip.Set(data);
    return clip;
}

AnimatorController* AnimatorSceneBuilder::MakeOneStateController(AnimationClip* clip)
{
    auto* source = new memory::ChainedAllocator(8192);
    m_Blocks.push_back(source);
    ControllerStateSpec state;
    state.clip = 0;
    return LoadController(BuildOneLayerController(*source, {state}, nullptr), source, {clip});
}

// Without exposed, the whole skeleton is built as transforms and b.nodes is indexed by node. With
// it, only the listed nodes are made, directly under the root, and b.nodes follows the order of
// that list: for {14, 15, 16}, nodes[0] is node 14.
AnimatorSceneBuilder::HumanBody AnimatorSceneBuilder::MakeHumanBody(float legs, float arms, AnimatorController* controller,
                                                              const std::vector<int>* exposed, void (*edit)(AvatarConstant&))
{
    HumanBody b;
    uint32_t count = 0;
    const animtest::TestNode* nodes = animtest::TestHumanoidNodes(count);
    b.root = MakeGameObject("Body");
    Transform* rootTransform = static_cast<Transform*>(&b.root->GetComponentAtIndex(0));
    std::vector<std::string> paths(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const std::string name = "N" + std::to_string(i);
        // Relies on the node table listing a parent before its children, since the parent's path
        // and transform are looked up here.
        paths[i] = nodes[i].parent < 0 ? name : paths[nodes[i].parent] + "/" + name;
        if (!exposed)
            b.nodes.push_back(AddChild(nodes[i].parent < 0 ? rootTransform : b.nodes[nodes[i].parent], name.c_str()));
    }
    auto* a = new memory::ChainedAllocator(16384);
    m_Blocks.push_back(a);
    Human* human = animtest::BuildTestHuman(*a);
    Skeleton* hs = human->m_Skeleton.Get();
    for (uint32_t i = 0; i < count; ++i)
    {
        hs->m_ID[i] = ComputeNameId(paths[i].c_str());
        // An offset is a bone's distance from its parent, so scaling the lower leg's offset
        // lengthens the upper leg. The hips count as leg so that their height grows along with it.
        const bool leg = nodes[i].bone == kLeftLowerLeg || nodes[i].bone == kLeftFoot || nodes[i].bone == kRightLowerLeg ||
                         nodes[i].bone == kRightFoot || nodes[i].bone == kHips;
        const bool arm = nodes[i].bone == kLeftLowerArm || nodes[i].bone == kLeftHand || nodes[i].bone == kRightLowerArm ||
                         nodes[i].bone == kRightHand;
        const float s = leg ? legs : arm ? arms : 1.0f;
        human->m_SkeletonPose->m_X[i].t = human->m_SkeletonPose->m_X[i].t * s;
        const math::float4 t = human->m_SkeletonPose->m_X[i].t;
        // The transforms receive the same scaled rest pose as the avatar, so the scene and the
        // skeleton start out alike.
        if (!exposed)
            b.nodes[i]->SetLocalPosition(Vector3f(t.x, t.y, t.z));
    }
    human->m_Scale = legs; // hips height of the rest pose
    AvatarConstant* constant = animtest::BuildTestAvatar(*a, human);
    // Index count is one extra skeleton node after the human ones, a prop below node 14.
    constant->m_AvatarSkeleton->m_ID[count] = ComputeNameId((paths[14] + "/Prop").c_str());
    if (exposed)
    {
        // Only the collapsed form gets this name table, which has an entry for each node plus the
        // prop, in skeleton order.
        uint32_t* names = build::Array(*a, constant->m_SkeletonNameIDCount, constant->m_SkeletonNameIDArray, count + 1);
        for (uint32_t i = 0; i <= count; ++i)
            names[i] = ComputeNameId(i == count ? "Prop" : ("N" + std::to_string(i)).c_str());
        for (int node : *exposed)
            b.nodes.push_back(AddChild(rootTransform, uint32_t(node) == count ? "Prop" : ("N" + std::to_string(node)).c_str()));
    }
    if (edit)
        edit(*constant);
    b.avatar = LoadAvatar(constant, a);
    // An edited avatar may be meant to be refused, so its state is left for the test to check.
    if (!edit)
    {
        EXPECT_TRUE(b.avatar->IsHuman());
    }

    b.animator = static_cast<Animator*>(MakeObject(Animator::kClassID));
    b.root->AttachComponent(*b.animator);
    // The hierarchy mode and the avatar are set first, so the animator already has both when the
    // controller is assigned.
    b.animator->SetHasTransformHierarchy(!exposed);
    b.animator->SetAvatar(b.avatar);
    b.animator->AssignController(controller);
    return b;
}
