#include "tools/ContentBuilder/AnimationContent.h"

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimatorController.h"
#include "Runtime/Animation/Avatar.h"
#include "Runtime/Animation/Korvath/Avatar.h"
#include "Runtime/Math/Quaternion.h"
#include "tools/ContentBuilder/AnimationWriter/StoredAnimation.h"
#include "tools/ContentBuilder/ContentSources.h"

using namespace korvath;

void FillAnimationClip(AnimationClip& clip, const AnimationClipSource& source)
{
    clip.SetName(source.name.c_str());
    std::vector<DenseCurve> curves;
    for (const AnimationCurveSource& c : source.curves)
    {
        DenseCurve curve;
        curve.binding = TransformCurveBinding(c.path, TransformCurveProperty(c.property));
        for (const std::array<float, 3>& v : c.values)
            curve.keys.insert(curve.keys.end(), v.begin(), v.end());
        curves.push_back(std::move(curve));
    }
    WriteDenseClip(clip, source.length, source.loop, curves);
}

std::string FillAnimatorController(AnimatorController& controller, const AnimatorControllerSource& source,
                                   const std::vector<AnimationClipSource>& clipSources, const std::vector<AnimationClip*>& clips)
{
    std::vector<ControllerStateSpec> states;
    for (const AnimatorStateSource& s : source.states)
    {
        uint32_t clipIndex = 0;
        while (clipIndex < clipSources.size() && clipSources[clipIndex].name != s.clip)
            ++clipIndex;
        if (clipIndex == clipSources.size())
            return "no animation clip \"" + s.clip + "\"";
        states.push_back({s.name, clipIndex, clipSources[clipIndex].length, s.speed, clipSources[clipIndex].loop});
    }
    memory::ChainedAllocator block(8192);
    StoredController stored;
    stored.name = source.name;
    stored.alloc = &block;
    stored.constant = BuildOneLayerController(block, states, &stored.tos);
    for (AnimationClip* clip : clips)
        stored.clips.push_back(PPtr<AnimationClip>(clip));
    if (!ReadStoredInto(stored, controller) || controller.GetAsset() == nullptr)
        return "the AnimatorController class of this build does not read the controller's stored form";
    return std::string();
}

namespace
{
// The object's hierarchy, parent first, as avatar nodes named by their path below `root`.
void AddAvatarNodes(const GameObjectSource& object, const std::string& path, int32_t parent, std::vector<AvatarNodeSpec>& nodes)
{
    AvatarNodeSpec n;
    n.path = path;
    n.parent = parent;
    if (parent >= 0) // the animator's own object is the avatar's origin
    {
        const float toRadians = 3.14159265358979f / 180.0f;
        const Quaternionf q = EulerToQuaternion(
            Vector3f(object.rotation[0] * toRadians, object.rotation[1] * toRadians, object.rotation[2] * toRadians));
        for (int i = 0; i < 3; ++i)
            n.position[i] = object.position[size_t(i)], n.scale[i] = object.scale[size_t(i)];
        n.rotation[0] = q.x, n.rotation[1] = q.y, n.rotation[2] = q.z, n.rotation[3] = q.w;
    }
    nodes.push_back(n);
    const int32_t self = int32_t(nodes.size() - 1);
    for (const GameObjectSource& child : object.children)
        AddAvatarNodes(child, path.empty() ? child.name : path + "/" + child.name, self, nodes);
}
} // namespace

std::string FillGenericAvatar(Avatar& avatar, const AvatarSource& source, const GameObjectSource& root)
{
    avatar.SetName(source.name.c_str());
    std::vector<AvatarNodeSpec> nodes;
    AddAvatarNodes(root, std::string(), -1, nodes);
    memory::ChainedAllocator block(16384);
    StoredAvatar stored;
    stored.name = source.name;
    stored.alloc = &block;
    stored.constant = BuildGenericAvatar(block, nodes, &stored.tos);
    if (stored.constant == nullptr)
        return "the hierarchy of \"" + source.object + "\" does not make a skeleton";
    if (!ReadStoredInto(stored, avatar) || avatar.GetConstant() == nullptr || !ValidateAvatarConstant(avatar.GetConstant()))
        return "the Avatar class of this build does not read the avatar's stored form";
    return std::string();
}
