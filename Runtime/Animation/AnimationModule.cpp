/*
 * Owns the animation module's interface object and holds the mesh-side work on avatar skeletons:
 * bone lookup, root search and skinning matrices. CreateAnimationModule makes the interface and
 * publishes the skinning job entry together, and DestroyAnimationModule withdraws both.
 * SkinningMatrixJob fetches an animator's pose, runs ComputeSkinningMatrices on it and then gives
 * back everything the job held. FindAvatarRoot scores transforms against a skeleton, and the
 * scripting class table is filled through a callback on request.
 */
#include "Runtime/Animation/AnimationModule.h"

#include <cmath>
#include <new>
#include <vector>

#include "Runtime/Animation/AnimationBindingCache.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/Animator.h"
#include "Runtime/Animation/AnimatorController.h"
#include "Runtime/Animation/Avatar.h"
#include "Runtime/Animation/Korvath/NameHash.h"
#include "Runtime/Animation/Korvath/Skeleton.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Utilities/WeakPtr.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Scripting/CommonClassCallbacks.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

void QueueAnimationClasses()
{
    QueueAnimationClipClassRegistrations();
    QueueAvatarClassRegistrations();
    QueueAnimatorControllerClassRegistrations();
    QueueAnimatorClassRegistrations();
}

// [SECTION] IAnimation
namespace
{
class KorvathAnimation final : public IAnimation
{
public:
    bool LookupBonesInAvatarSkeleton(Animator& animator, const uint32_t* hashes, int32_t count, int16_t* out) override
    {
        if (animator.GetHasTransformHierarchy())
            return false;
        const korvath::AvatarConstant* constant = animator.GetAvatarConstant();
        if (!constant)
            return false;
        // The constant can exist without an avatar object, so the name and instance id fall back
        // to null and 0; they are used for the error text alone.
        Avatar* avatar = animator.GetAvatar();
        return LookupBonesInSkeleton(constant, avatar ? avatar->GetName() : nullptr, avatar ? avatar->GetInstanceID() : 0, false, hashes,
                                     count, out);
    }

    void RegisterAnimationBinding(int classID, int customKind, IAnimationBinding* binding) override
    {
        // Without a binding cache the call does nothing and the binding is not remembered, so
        // registration has to come after the cache exists.
        if (AnimationBindingCache* cache = AnimationBindingCache::Get())
            cache->RegisterCustomBinding(classID, customKind, binding);
    }

    JobFence* GetAnimatorEvaluationFence(Animator& animator) override { return &animator.GetEvaluationFence(); }
};

// Main thread only.
IAnimation* s_Animation = nullptr;
SkinningMatrixJobFunction s_SkinningJobEntry = nullptr;
}

IAnimation* GetIAnimation() { return s_Animation; }
SkinningMatrixJobFunction GetSkinningMatrixJobEntry() { return s_SkinningJobEntry; }

bool LookupBonesInSkeleton(const korvath::AvatarConstant* avatar, const char* avatarName, int32_t avatarInstanceID,
                           bool hasTransformHierarchy, const uint32_t* hashes, int32_t count, int16_t* out)
{
    if (hasTransformHierarchy || !avatar)
        return false;
    const korvath::Skeleton* skeleton = avatar->m_AvatarSkeleton.Get();
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t node = korvath::SkeletonFindNode(skeleton, hashes[i]);
        // The node is stored before it is checked, so on failure this entry holds -1 and the later
        // entries are untouched. Callers must discard the whole array when the result is false. A
        // count of 0 succeeds without writing.
        out[i] = int16_t(node);
        if (node == -1)
        {
            ErrorStringObject(FormatLogString("The input bones do not match the skeleton of the Avatar(%s).\nPlease check if "
                                              "the Avatar is generated in optimized mode, or if the Avatar is valid for the "
                                              "attached SkinnedMeshRenderer.",
                                              avatarName ? avatarName : "NULL")
                                  .c_str(),
                              avatarInstanceID);
            return false;
        }
    }
    return true;
}

void CreateAnimationModule()
{
    // A second call keeps the existing object, so pointers already handed out by GetIAnimation
    // stay valid.
    if (s_Animation)
        return;
    void* p = ZAVEL_MALLOC(kMemAnimation, sizeof(KorvathAnimation));
    s_Animation = new (p) KorvathAnimation();
    s_SkinningJobEntry = &SkinningMatrixJob;
}

void DestroyAnimationModule()
{
    if (!s_Animation)
        return;
    // The job entry goes first, so it is not offered while the interface is being torn down.
    s_SkinningJobEntry = nullptr;
    // The object was built with placement new in labelled memory, so it is destroyed by hand
    // through the virtual destructor and then freed under the same label instead of with delete.
    s_Animation->~IAnimation();
    ZAVEL_FREE(kMemAnimation, s_Animation);
    s_Animation = nullptr;
}

// [SECTION] Skinning job
void SkinningMatrixJob(void* data)
{
    SkinningMatrixJobData* job = static_cast<SkinningMatrixJobData*>(data);
    korvath::SkeletonMatrixPose* temporary = nullptr;
    // GetSkinningPose may fill in temporary, and the returned pose may live there, so it is
    // released only after the matrices are computed. A job without an animator leaves the pose
    // null, which ComputeSkinningMatrices reports.
    const korvath::SkeletonMatrixPose* pose = job->animator ? GetSkinningPose(*job->animator, temporary) : nullptr;
    // The cast below reads the pose's matrices in place, without conversion, and so depends on
    // both types having the same size and layout.
    static_assert(sizeof(korvath::float4x4) == sizeof(Matrix4x4f), "both column-major 4x4 floats");
    const Matrix4x4f* matrices = pose ? reinterpret_cast<const Matrix4x4f*>(pose->m_X.Get()) : nullptr;
    ComputeSkinningMatrices(matrices, pose ? pose->m_Count : 0u, job->bones, job->boneCount, job->rootBone, job->bindPoses, job->raw,
                            job->output);
    ReleaseSkinningPose(temporary);
    // The bind poses live in this block, so the reference is dropped only after the last read of
    // them. The job record itself is freed last because its fields are used up to here.
    if (job->bindPoseOwner)
        job->bindPoseOwner->Release(kMemVertexData);
    ZAVEL_FREE(kMemTempJobAlloc, job);
}

// [SECTION] Avatar root search
namespace
{
// Skeleton nodes matched below t (at skeleton node `node`, path register `reg`).
int MatchBelow(Transform& t, uint32_t reg, const korvath::Skeleton& s, int32_t node, int depth)
{
    // Bounds the recursion, since parent links that form a loop would otherwise never end. Nodes
    // below this depth do not count.
    if (depth > 256)
        return 0;
    int count = 0, matchedHere = 0;
    const int children = t.GetChildrenCount();
    for (uint32_t k = 0; k < s.m_Count && children > 0; ++k)
    {
        if (s.m_Node[k].m_ParentId != node)
            continue;
        for (int j = 0; j < children; ++j)
        {
            // The search starts after the children matched so far, because skeleton and transforms
            // usually list siblings in the same order. With 4 children and 2 matches it tries 2,
            // 3, 0, 1, so a different order still works and costs only more comparisons.
            Transform& c = t.GetChild((matchedHere + j) % children);
            // The path hash is extended from the parent's unfinished register, so the full path is
            // not hashed again for each child. FinishNameHash works on the result without changing
            // the register passed down.
            const uint32_t childReg = AppendNameToHash(reg, c.GetName(), '/');
            if (FinishNameHash(childReg) == s.m_ID[k])
            {
                count += 1 + MatchBelow(c, childReg, s, int32_t(k), depth + 1);
                ++matchedHere;
                break;
            }
        }
    }
    return count;
}
}

Transform* FindAvatarRoot(const korvath::Skeleton& skeleton, const uint32_t* nameIDs, uint32_t nameIDCount, Transform& start,
                          bool hasTransformHierarchy)
{
    dynamic_array<Transform*> entries(kMemTempAlloc);
    dynamic_array<Transform*> stack(kMemTempAlloc);
    stack.push_back(&start);
    while (!stack.empty())
    {
        Transform* t = stack.back();
        stack.pop_back();
        entries.push_back(t);
        // Children are pushed last to first so that the first child is popped first. This gives
        // entries in depth-first order with start at index 0, which the early exit below relies
        // on.
        for (int i = t->GetChildrenCount(); i > 0; --i)
            stack.push_back(&t->GetChild(i - 1));
    }
    Transform* best = nullptr;
    int bestScore = 0;
    for (size_t e = 0; e < entries.size(); ++e)
    {
        Transform& t = *entries[e];
        int score = 0;
        if (hasTransformHierarchy)
        {
            // Skeleton node 0 stands for the candidate itself: it is not compared or counted, and
            // paths are hashed from the level below it.
            if (skeleton.m_Count > 0 && !skeleton.m_ID.IsNull() && !skeleton.m_Node.IsNull())
                score = MatchBelow(t, korvath::NameIdStart(), skeleton, 0, 0);
        }
        else
            for (int c = 0; c < t.GetChildrenCount(); ++c)
            {
                const uint32_t id = korvath::ComputeNameId(t.GetChild(c).GetName());
                for (uint32_t k = 0; k < nameIDCount; ++k)
                    score += nameIDs[k] == id;
            }
        // The comparison is strict, so among equal scores the transform found earliest, starting
        // with start, wins. A score of 0 is never accepted and leaves the result null.
        if (score > bestScore)
        {
            best = &t;
            bestScore = score;
        }
        // In depth-first order a later transform has fewer transforms below it than there are
        // entries left, so searching on is unlikely to pay. With 10 entries and a best score of 6,
        // the loop ends at e = 3, where 10 - 3 - 1 = 6.
        if (best && size_t(bestScore) >= entries.size() - e - 1)
            break;
    }
    return best;
}

// [SECTION] Skinning matrices
namespace
{
void ClearProjectiveParts(Matrix4x4f& m)
{
    // Forces the bottom row to 0, 0, 0, 1, so rounding in the products or stray values in the pose
    // cannot leave a perspective part.
    m.Get(3, 0) = m.Get(3, 1) = m.Get(3, 2) = 0.0f;
    m.Get(3, 3) = 1.0f;
}

float Length3(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
}

void ComputeSkinningMatrices(const Matrix4x4f* pose, uint32_t poseCount, const uint16_t* bones, int32_t boneCount,
                             int32_t rootBone, const Matrix4x4f* bindPoses, bool raw, Matrix4x4f* out)
{
    if (!pose)
    {
        ErrorString("no animated pose. thread failure.");
        for (int32_t i = 0; i < boneCount; ++i)
            out[i].SetIdentity();
        return;
    }
    // Bone indices are checked against the pose here; an index outside it yields null, and the
    // callers put a default matrix in its place instead of reading past the array.
    auto node = [&](uint32_t index) -> const Matrix4x4f* { return index < poseCount ? &pose[index] : nullptr; };
    // Raw output ignores both the root bone and the bind poses.
    if (raw)
    {
        for (int32_t i = 0; i < boneCount; ++i)
        {
            const Matrix4x4f* m = node(bones[i]);
            out[i] = m ? *m : Matrix4x4f();
            ClearProjectiveParts(out[i]);
        }
        return;
    }
    // The root frame without its scale: x along the first column, y orthogonalised.
    Matrix4x4f rootInverse;
    // With a negative or out-of-range root bone rootInverse keeps its default value.
    if (const Matrix4x4f* r = rootBone >= 0 ? node(uint32_t(rootBone)) : nullptr)
    {
        float x[3] = {r->Get(0, 0), r->Get(1, 0), r->Get(2, 0)};
        float y[3] = {r->Get(0, 1), r->Get(1, 1), r->Get(2, 1)};
        const float xl = Length3(x);
        float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        // A first or second axis too short to normalise leaves the unit axes in place; only the
        // root's translation is then removed.
        if (xl > 1e-6f)
        {
            for (float& c : x)
                c /= xl;
            const float d = x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
            for (int i = 0; i < 3; ++i)
                y[i] -= d * x[i];
            const float yl = Length3(y);
            if (yl > 1e-6f)
            {
                for (float& c : y)
                    c /= yl;
                // The third axis is the cross product of the first two and not the root's own
                // third column, so the frame stays orthonormal whatever scale or mirroring the
                // root has.
                const float z[3] = {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
                for (int i = 0; i < 3; ++i)
                    axes[0][i] = x[i], axes[1][i] = y[i], axes[2][i] = z[i];
            }
        }
        const float t[3] = {r->Get(0, 3), r->Get(1, 3), r->Get(2, 3)};
        for (int row = 0; row < 3; ++row)
        {
            // The axes are written as rows, which transposes the rotation; for orthonormal axes
            // that is its inverse.
            for (int col = 0; col < 3; ++col)
                rootInverse.Get(row, col) = axes[row][col];
            // The inverse translation is the negated position expressed in the root's axes. For an
            // unrotated root at (1, 2, 3) the last column becomes (-1, -2, -3).
            rootInverse.Get(row, 3) = -(axes[row][0] * t[0] + axes[row][1] * t[1] + axes[row][2] * t[2]);
        }
    }
    for (int32_t i = 0; i < boneCount; ++i)
    {
        const Matrix4x4f* m = node(bones[i]);
        out[i] = rootInverse * (m ? *m : Matrix4x4f());
        // The bind pose is multiplied on the right so that it acts on a vertex first, before the
        // bone's pose and the root inverse.
        if (bindPoses)
            out[i] = out[i] * bindPoses[i];
        ClearProjectiveParts(out[i]);
    }
}

// [SECTION] Animation scripting classes
namespace
{
Vantix::RtClass* FindAnimationClass(const char* ns, const char* name, bool required)
{
    // Both lookups can give null; the required variant also reports the missing type.
    return required ? GetRequiredScriptingClass("ZavelEngine.dll", ns, name)
                    : Scripting::LookupClassByName("ZavelEngine.dll", ns, name);
}

void FillAnimationClasses(AnimationScriptingClasses& c)
{
    c.animationEvent = FindAnimationClass("ZavelEngine", "AnimationEvent", true);
    c.animationState = FindAnimationClass("ZavelEngine", "AnimationState", false);
    c.animator = FindAnimationClass("ZavelEngine", "Animator", false);
    c.animatorClipInfo = FindAnimationClass("ZavelEngine", "AnimatorClipInfo", false);
    c.animatorStateInfo = FindAnimationClass("ZavelEngine", "AnimatorStateInfo", true);
    c.animatorTransitionInfo = FindAnimationClass("ZavelEngine", "AnimatorTransitionInfo", true);
    c.animatorControllerPlayable = FindAnimationClass("ZavelEngine.Experimental.Director", "AnimatorControllerPlayable", false);
    c.humanBone = FindAnimationClass("ZavelEngine", "HumanBone", true);
    c.skeletonBone = FindAnimationClass("ZavelEngine", "SkeletonBone", true);
}
} // namespace

const AnimationScriptingClasses& GetAnimationScriptingClasses()
{
    return Scripting::GetModuleClassTable<AnimationScriptingClasses, &FillAnimationClasses>();
}
