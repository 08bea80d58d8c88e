// The stored forms of animation assets and the blocks inside them, written in code: the content
// builder and the animation tests and benchmarks make their clips, controllers and avatars here,
// so the layouts the player reads are spelled out once.
//
// A stored form is written with the stream writer and read into a fresh asset through the asset's
// own read pass, exactly as the player reads its file; the asset keeps its own copy of the block.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimatorController.h"

class Avatar;
namespace korvath
{
struct AvatarConstant;
}

// An AnimatorController, field by field as the asset reads it, around a controller block built
// in `alloc`.
struct StoredController
{
    std::string name = "Controller";
    uint32_t size = 0;
    korvath::ControllerConstant* constant = nullptr;
    std::vector<std::pair<uint32_t, std::string>> tos; // in stored order, repeats allowed
    std::vector<PPtr<AnimationClip>> clips;
    std::map<StateKey, StateRange> ranges;
    std::vector<uint32_t> indices;
    std::vector<BehaviourReference> behaviours;
    korvath::memory::Allocator* alloc = nullptr;
    template<class TF> void Transfer(TF& t)
    {
        t.SetUserData(alloc);
        t.Transfer(name, "m_Name");
        t.Align();
        t.Transfer(size, "m_ControllerSize");
        t.Transfer(*constant, "m_Controller");
        t.Transfer(tos, "m_TOS");
        t.Transfer(clips, "m_AnimationClips");
        t.Transfer(ranges, "m_StateMachineBehaviourRanges");
        t.Transfer(indices, "m_StateMachineBehaviourIndices");
        t.Transfer(behaviours, "m_StateMachineBehaviours");
        t.Align();
    }
};

// An Avatar, field by field as the asset reads it, around an avatar block built in `alloc`.
struct StoredAvatar
{
    std::string name = "Body";
    uint32_t size = 0;
    korvath::AvatarConstant* constant = nullptr;
    std::map<uint32_t, std::string> tos; // path id -> path
    korvath::memory::Allocator* alloc = nullptr;
    template<class TF> void Transfer(TF& t)
    {
        t.SetUserData(alloc);
        t.Transfer(name, "m_Name");
        t.Transfer(size, "m_AvatarSize");
        t.Transfer(*constant, "m_Avatar");
        t.Transfer(tos, "m_TOS");
    }
};

// Writes the stored form and reads it into the asset (not activated). True when the read pass
// took exactly the written bytes without an error.
bool ReadStoredInto(StoredController& stored, AnimatorController& asset);
bool ReadStoredInto(StoredAvatar& stored, Avatar& asset);

// ---- clips ----------------------------------------------------------------------------------
// One curve of a dense clip: `dimension` floats per key, the keys spread evenly over the clip and
// played linearly between them. Curves with fewer keys than the clip's longest are resampled.
struct DenseCurve
{
    GenericBinding binding;
    uint32_t dimension = 3;
    std::vector<float> keys; // key-major: at least two keys of `dimension` floats
    // A humanoid curve instead of a binding: its `dimension` values drive the clip's muscle slots
    // from this one on (korvath::kMotionSlot for the motion's position and rotation, kRootSlot for
    // the body's, kMuscleSlot + muscle for one muscle). -1: the binding.
    int32_t slot = -1;
};
// Transform properties a curve can drive.
enum TransformCurveProperty : int32_t
{
    kCurveLocalPosition = 0,
    kCurveLocalEulerAngles = 1, // degrees, applied in the transform's own order (z, x, y)
    kCurveLocalScale = 2,
};
// A binding to a transform below the animator: `path` of names from the animator's object down
// ("Wheel FL", "Arm/Wheel"), empty for the object itself.
GenericBinding TransformCurveBinding(const std::string& path, TransformCurveProperty property);
// Fills a fresh clip with one dense block holding every curve: it plays from 0 to `length`
// seconds and loops when asked. Only the slots of humanoid curves are bound; with body curves the
// clip's start transform, its start-to-stop change and its average speed come from their first
// and last keys.
void WriteDenseClip(AnimationClip& clip, float length, bool loop, const std::vector<DenseCurve>& curves);

// ---- controllers ----------------------------------------------------------------------------
// A transition to another state (by index) when every condition holds on the parameters (by
// name) and, with an exit time, once the state's normalized time has passed it.
struct ControllerConditionSpec
{
    std::string parameter;
    uint32_t mode = 1; // korvath::ConditionMode
    float threshold = 0;
};
struct ControllerTransitionSpec
{
    uint32_t destination = 0;
    std::vector<ControllerConditionSpec> conditions;
    float exitTime = -1;  // negative: none
    float duration = 0;   // seconds
};
struct ControllerStateSpec
{
    std::string name;      // "Roll"; its path is "Base Layer.<name>". Empty: a state without a name
    uint32_t clip = 0;     // index into the controller's clip list
    float clipLength = 1;  // seconds (the state takes its length from the clip itself)
    float speed = 1;
    bool loop = true;
    std::vector<ControllerTransitionSpec> transitions;
};
struct ControllerParameterSpec
{
    std::string name;
    uint32_t type = 4; // korvath value type: float, int, bool or trigger
};
// A controller block of one layer at full weight: one state per spec, each playing its clip, the
// first the default, with the given parameters and transitions from any state. Adds each named
// state's and parameter's name (and a state's path) to `tos`.
korvath::ControllerConstant* BuildOneLayerController(korvath::memory::Allocator& alloc, const std::vector<ControllerStateSpec>& states,
                                                     std::vector<std::pair<uint32_t, std::string>>* tos,
                                                     const std::vector<ControllerParameterSpec>& parameters = {},
                                                     const std::vector<ControllerTransitionSpec>& anyState = {});

// ---- avatars --------------------------------------------------------------------------------
// A node of a generic avatar's skeleton: its path below the animator's object ("" for the object
// itself, which must come first), its parent's index (-1 for the first) and its rest pose.
struct AvatarNodeSpec
{
    std::string path;
    int32_t parent = -1;
    float position[3] = {0, 0, 0};
    float rotation[4] = {0, 0, 0, 1}; // quaternion x, y, z, w
    float scale[3] = {1, 1, 1};
};
// A generic (not human) avatar block over these nodes, without root motion, and its name table.
// Null when the nodes are not a tree in parent-first order.
korvath::AvatarConstant* BuildGenericAvatar(korvath::memory::Allocator& alloc, const std::vector<AvatarNodeSpec>& nodes,
                                            std::map<uint32_t, std::string>* tos);
// A human avatar block over the same nodes: `humanBones` holds a node index per human bone slot
// (korvath::HumanBone order, -1 for a bone the body lacks). The rest pose is taken as facing +z
// with +y up: each bone's muscles bend it about axes fixed to that frame (front-back about x),
// zero muscles give the rest pose, and the hips' height above the first node sets the body's
// scale. Null when the nodes are not a tree or a required bone is missing.
korvath::AvatarConstant* BuildHumanAvatar(korvath::memory::Allocator& alloc, const std::vector<AvatarNodeSpec>& nodes,
                                          const std::vector<int32_t>& humanBones, std::map<uint32_t, std::string>* tos);
