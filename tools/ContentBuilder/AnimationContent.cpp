/*
 * Turns parsed content sources into animation clips, animator controllers and avatars. A clip is
 * written directly from a list of dense curves. A controller or an avatar is first built as a
 * constant in a memory block, then read into the engine object from its stored form, so that the
 * object's own reading code is put to use. Those two return an empty string on success and the
 * error text otherwise. Names in the sources become indices on the way, which makes the order of
 * the lists matter.
 */
#include "tools/ContentBuilder/AnimationContent.h"

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimatorController.h"
#include "Runtime/Animation/Avatar.h"
#include "Runtime/Animation/Korvath/Avatar.h"
#include "Runtime/Animation/Korvath/ClipMuscle.h"
#include "Runtime/Math/Quaternion.h"
#include "tools/ContentBuilder/AnimationWriter/StoredAnimation.h"
#include "tools/ContentBuilder/ContentSources.h"

using namespace korvath;

// Gathers the curves of all kinds into one list before WriteDenseClip takes them together. Object
// curves are tied to a path and a property by their binding, humanoid curves to a numbered slot.
void FillAnimationClip(AnimationClip& clip, const AnimationClipSource& source)
{
    clip.SetName(source.name.c_str());
    std::vector<DenseCurve> curves;
    for (const AnimationCurveSource& c : source.curves)
    {
        DenseCurve curve;
        curve.binding = TransformCurveBinding(c.path, TransformCurveProperty(c.property));
        // Keys are laid end to end: {1, 2, 3} and {4, 5, 6} become six floats in a row.
        for (const std::array<float, 3>& v : c.values)
            curve.keys.insert(curve.keys.end(), v.begin(), v.end());
        curves.push_back(std::move(curve));
    }
    // Humanoid curves drive muscle slots: the motion and the body as a position and an upright
    // rotation, each muscle as one value.
    const auto addTransform = [&](const std::vector<std::array<float, 3>>& keys, int32_t slot) {
        // A track without keys adds no curve at all.
        if (keys.empty())
            return;
        DenseCurve curve;
        curve.slot = slot;
        // Three position values and the four of a rotation; 0, 0, 0, 1 is the identity quaternion.
        // Two keys therefore make 14 floats.
        curve.dimension = 7;
        for (const std::array<float, 3>& v : keys)
            curve.keys.insert(curve.keys.end(), {v[0], v[1], v[2], 0, 0, 0, 1});
        curves.push_back(std::move(curve));
    };
    addTransform(source.motion, kMotionSlot);
    addTransform(source.body, kRootSlot);
    for (const auto& [muscle, keys] : source.muscles)
    {
        DenseCurve curve;
        curve.slot = kMuscleSlot + muscle;
        curve.dimension = 1;
        curve.keys = keys;
        curves.push_back(std::move(curve));
    }
    WriteDenseClip(clip, source.length, source.loop, curves);
    for (const AnimationClipSource::Event& e : source.events)
    {
        AnimationEvent event;
        event.time = e.time;
        event.functionName = e.function;
        event.data = e.text;
        event.floatParameter = e.number;
        event.intParameter = e.whole;
        clip.m_Events.push_back(event);
    }
}

// A state refers to its clip by the index found in clipSources, while stored.clips is filled in
// the order of `clips`; the two lists must therefore run in the same order.
std::string FillAnimatorController(AnimatorController& controller, const AnimatorControllerSource& source,
                                   const std::vector<AnimationClipSource>& clipSources, const std::vector<AnimationClip*>& clips)
{
    std::vector<ControllerStateSpec> states;
    for (const AnimatorStateSource& s : source.states)
    {
        uint32_t clipIndex = 0;
        // The first clip of that name wins. Reaching the end means there is none, and the error
        // returns before the controller is touched.
        while (clipIndex < clipSources.size() && clipSources[clipIndex].name != s.clip)
            ++clipIndex;
        if (clipIndex == clipSources.size())
            return "no animation clip \"" + s.clip + "\"";
        states.push_back({s.name, clipIndex, clipSources[clipIndex].length, s.speed, clipSources[clipIndex].loop, {}});
    }
    const auto transitions = [&](const std::vector<AnimatorTransitionSource>& from) {
        std::vector<ControllerTransitionSpec> out;
        for (const AnimatorTransitionSource& t : from)
        {
            ControllerTransitionSpec spec;
            // The target's name becomes its index in source.states. That is also its index in
            // `states`, which was filled one for one from the same list.
            while (spec.destination < source.states.size() && source.states[spec.destination].name != t.to)
                ++spec.destination;
            for (const AnimatorConditionSource& c : t.conditions)
                spec.conditions.push_back({c.parameter, uint32_t(c.mode), c.threshold});
            spec.exitTime = t.exitTime;
            spec.duration = t.duration;
            out.push_back(std::move(spec));
        }
        return out;
    };
    // The transitions left empty above are filled in here by the same index.
    for (size_t i = 0; i < source.states.size(); ++i)
        states[i].transitions = transitions(source.states[i].transitions);
    std::vector<ControllerParameterSpec> parameters;
    for (const AnimatorParameterSource& p : source.parameters)
        parameters.push_back({p.name, uint32_t(p.type)});
    // The block holds the constant that `stored` points to, so it must live until ReadStoredInto
    // is done.
    memory::ChainedAllocator block(8192);
    StoredController stored;
    stored.name = source.name;
    stored.alloc = &block;
    stored.constant = BuildOneLayerController(block, states, &stored.tos, parameters, transitions(source.anyState));
    for (AnimationClip* clip : clips)
        stored.clips.push_back(PPtr<AnimationClip>(clip));
    // A read that succeeds but leaves no asset counts as a failure too.
    if (!ReadStoredInto(stored, controller) || controller.GetAsset() == nullptr)
        return "the AnimatorController class of this build does not read the controller's stored form";
    return std::string();
}

namespace
{
// The object's hierarchy, parent first, as avatar nodes named by their path below `root`.
void AddAvatarNodes(const GameObjectSource& object, const std::string& path, int32_t parent, std::vector<AvatarNodeSpec>& nodes)
{
    // A node is added before its children, so its index is always greater than its parent's.
    // MapHumanBones relies on this when it climbs towards node 0.
    AvatarNodeSpec n;
    n.path = path;
    n.parent = parent;
    if (parent >= 0) // the animator's own object is the avatar's origin
    {
        const float toRadians = 3.14159265358979f / 180.0f;
        // The source's angles are in degrees: 90 becomes about 1.5708.
        const Quaternionf q = EulerToQuaternion(
            Vector3f(object.rotation[0] * toRadians, object.rotation[1] * toRadians, object.rotation[2] * toRadians));
        for (int i = 0; i < 3; ++i)
            n.position[i] = object.position[size_t(i)], n.scale[i] = object.scale[size_t(i)];
        n.rotation[0] = q.x, n.rotation[1] = q.y, n.rotation[2] = q.z, n.rotation[3] = q.w;
    }
    nodes.push_back(n);
    // Taken before the recursion, which makes the list longer.
    const int32_t self = int32_t(nodes.size() - 1);
    // The root's path is empty, so its child "Hips" is just "Hips" and the next one down
    // "Hips/Spine", without a leading slash.
    for (const GameObjectSource& child : object.children)
        AddAvatarNodes(child, path.empty() ? child.name : path + "/" + child.name, self, nodes);
}
} // namespace

namespace
{
// The human bones' node indices by slot, after checking that every bone the body needs is named
// and that each limb runs from its parent bone down.
std::string MapHumanBones(const AvatarSource& source, const std::vector<AvatarNodeSpec>& nodes, std::vector<int32_t>* bones)
{
    // -1 marks a bone that the source does not name; it stays so for the optional ones.
    bones->assign(kHumanBoneCount, -1);
    for (const auto& [slot, path] : source.human)
    {
        int32_t found = -1;
        // Starts at 1, so the root itself can't be a bone. There is no early exit: of several
        // nodes with the same path, the last is taken.
        for (size_t i = 1; i < nodes.size(); ++i)
            if (nodes[i].path == path)
                found = int32_t(i);
        if (found < 0)
            return std::string("human.") + GetHumanBoneName(uint32_t(slot)) + ": no object \"" + path + "\" below \"" + source.object + "\"";
        (*bones)[size_t(slot)] = found;
    }
    static const int32_t kRequired[] = {kHips,         kSpine,         kHead,          kLeftUpperLeg,  kLeftLowerLeg,
                                        kLeftFoot,     kRightUpperLeg, kRightLowerLeg, kRightFoot,     kLeftUpperArm,
                                        kLeftLowerArm, kLeftHand,      kRightUpperArm, kRightLowerArm, kRightHand};
    // Besides checking the body, this makes the chain walk below possible: every bone in kChains
    // is also in kRequired, so no index there is -1.
    for (int32_t bone : kRequired)
        if ((*bones)[size_t(bone)] < 0)
            return std::string("human: a body needs the bone ") + GetHumanBoneName(uint32_t(bone));
    // Each bone lies below the one before it in its chain.
    static const int32_t kChains[][2] = {{kHips, kSpine},           {kSpine, kHead},
                                         {kHips, kLeftUpperLeg},    {kLeftUpperLeg, kLeftLowerLeg},   {kLeftLowerLeg, kLeftFoot},
                                         {kHips, kRightUpperLeg},   {kRightUpperLeg, kRightLowerLeg}, {kRightLowerLeg, kRightFoot},
                                         {kSpine, kLeftUpperArm},   {kLeftUpperArm, kLeftLowerArm},   {kLeftLowerArm, kLeftHand},
                                         {kSpine, kRightUpperArm},  {kRightUpperArm, kRightLowerArm}, {kRightLowerArm, kRightHand}};
    for (const auto& chain : kChains)
    {
        int32_t at = (*bones)[size_t(chain[1])];
        // Climbs from the lower bone until it meets the upper one or the root. Objects in between
        // are allowed: with Hips 1, an extra node 2 and the spine 3, the climb goes 3, 2, 1 and
        // succeeds. A spine directly below the root reaches 0 and is reported.
        while (at > 0 && at != (*bones)[size_t(chain[0])])
            at = nodes[size_t(at)].parent;
        if (at <= 0)
            return std::string("human.") + GetHumanBoneName(uint32_t(chain[1])) + ": not below the bone " + GetHumanBoneName(uint32_t(chain[0]));
    }
    return std::string();
}
} // namespace

// The presence of human bones decides the kind of avatar: with none named, a generic one is built
// from the nodes alone. The name is set first, so an avatar keeps it even when an error is
// returned.
std::string FillAvatar(Avatar& avatar, const AvatarSource& source, const GameObjectSource& root)
{
    avatar.SetName(source.name.c_str());
    std::vector<AvatarNodeSpec> nodes;
    // The parent -1 marks the root, which becomes node 0 with an empty path.
    AddAvatarNodes(root, std::string(), -1, nodes);
    // Must outlive the read below, as the avatar's constant is built in it.
    memory::ChainedAllocator block(16384);
    StoredAvatar stored;
    stored.name = source.name;
    stored.alloc = &block;
    if (source.human.empty())
        stored.constant = BuildGenericAvatar(block, nodes, &stored.tos);
    else
    {
        std::vector<int32_t> bones;
        if (std::string e = MapHumanBones(source, nodes, &bones); !e.empty())
            return e;
        stored.constant = BuildHumanAvatar(block, nodes, bones, &stored.tos);
    }
    if (stored.constant == nullptr)
        return "the hierarchy of \"" + source.object + "\" does not make a skeleton";
    // The order matters: the constant is validated only after the read has succeeded and the
    // pointer is known not to be null.
    if (!ReadStoredInto(stored, avatar) || avatar.GetConstant() == nullptr || !ValidateAvatarConstant(avatar.GetConstant()))
        return "the Avatar class of this build does not read the avatar's stored form";
    return std::string();
}
