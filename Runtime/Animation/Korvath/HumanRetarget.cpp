/*
 * Turns muscle values into local bone rotations, places the body by its mass centre and bends the
 * result towards look-at and limb goals. The local pose carries the result. The global pose is
 * working data: steps refresh just the chain they need, and some overwrite a parent's global with
 * identity, so globals must be rebuilt from the locals before a step that needs them.
 * HumanPoseToSkeletonPose writes the root and goals into the work pose in avatar space, the space
 * in which SolveHumanIK compares them with bone globals. SolveHumanIK then runs look-at, limb
 * positions with their hints, and end rotations, each starting from the locals left by the
 * previous stage.
 */
#include "Runtime/Animation/Korvath/HumanRetarget.h"

#include <algorithm>
#include <cmath>

namespace korvath
{
using namespace math;

namespace
{
// Muscle index per bone and component (x twist, y, z); -1 leaves the component 0.
const int8_t kBoneMuscles[kHumanBoneCount][3] = {
    {-1, -1, -1}, {20, 19, 18}, {28, 27, 26}, {22, -1, 21}, {30, -1, 29}, {-1, 24, 23}, {-1, 32, 31}, {2, 1, 0},
    {5, 4, 3},    {8, 7, 6},    {11, 10, 9},  {-1, 35, 34}, {-1, 44, 43}, {38, 37, 36}, {47, 46, 45}, {40, -1, 39},
    {49, -1, 48}, {-1, 42, 41}, {-1, 51, 50}, {-1, -1, 25}, {-1, -1, 33}, {-1, 13, 12}, {-1, 15, 14}, {-1, 17, 16}};

// Bone whose frame orients translation DoF k; the bone it moves is GetTDoFHumanBone(k). It must
// lie above that bone, because ApplyTranslationDoF builds the chain between the two.
const int32_t kTDoFFrom[kTDoFCount] = {kHips, kSpine, kChest, kHips, kHips, kChest, kChest};
// Upper, middle and end bone per goal. Legs come first, and the order matters: code below tests
// goal < 2 or goal >= 2 to tell legs from arms.
const int32_t kGoalChains[kGoalCount][3] = {{kLeftUpperLeg, kLeftLowerLeg, kLeftFoot},
                                            {kRightUpperLeg, kRightLowerLeg, kRightFoot},
                                            {kLeftUpperArm, kLeftLowerArm, kLeftHand},
                                            {kRightUpperArm, kRightLowerArm, kRightHand}};

inline int32_t NodeOf(const Human& h, int32_t bone) { return h.m_HumanBoneIndex[bone]; }
inline bool Present(const Human& h, int32_t bone) { return h.m_HumanBoneIndex[bone] >= 0; }
// No check for an absent bone: its index is negative, so callers test Present first or rely on a
// validated human.
inline float4 P(const Human& h, const SkeletonPose& g, int32_t bone) { return g.m_X[NodeOf(h, bone)].t; }

const Axes* AxesOf(const Skeleton* s, int32_t node)
{
    const int32_t a = s->m_Node[node].m_AxesId;
    return (a >= 0 && uint32_t(a) < s->m_AxesCount) ? &s->m_AxesArray[a] : nullptr;
}

float4 PostQ(const Skeleton* s, int32_t node)
{
    const Axes* a = AxesOf(s, node);
    return a ? a->m_PostQ : float4(0, 0, 0, 1);
}

// First column of the rotation matrix of q.
float4 XAxis(const float4& q)
{
    return float4(1 - 2 * (q.y * q.y + q.z * q.z), 2 * (q.x * q.y + q.w * q.z), 2 * (q.x * q.z - q.w * q.y), 0);
}

// Adding the product of the lengths to the dot product turns the full angle into the half angle a
// quaternion needs, so the inputs need not be unit length. From x to y: cross (0, 0, 1), w = 0 +
// 1, normalized to 90 degrees about z.
float4 ShortestArc(const float4& from, const float4& to)
{
    const float4 c = cross3(from, to);
    return qnormalize(float4(c.x, c.y, c.z, dot3(from, to) + std::sqrt(dot3(from, from) * dot3(to, to))));
}
}

// Hands the muscles of absent bones to a neighbour: neck to head, chest to spine, shoulder to
// upper arm. The source is zeroed, so folding the same pose twice does not add the values twice.
void FoldMissingBoneMuscles(const Human& h, HumanPose& p)
{
    float* m = p.m_DoFArray;
    if (!Present(h, kNeck))
        for (int i = 0; i < 3; ++i)
            m[9 + i] += m[6 + i], m[6 + i] = 0.0f;
    if (!Present(h, kChest))
        for (int i = 0; i < 3; ++i)
            m[0 + i] += m[3 + i], m[3 + i] = 0.0f;
    if (!Present(h, kLeftShoulder))
    {
        // 34 and 36 are both z muscles in kBoneMuscles, 35 and 37 both y. Just a fraction is
        // passed on: a value of 1 in m[34] adds 0.15 to m[36].
        m[36] += 0.15f * m[34];
        m[37] += 0.28125f * m[35];
        m[34] = m[35] = 0.0f;
    }
    if (!Present(h, kRightShoulder))
    {
        m[45] += 0.15f * m[43];
        m[46] += 0.28125f * m[44];
        m[43] = m[44] = 0.0f;
    }
}

void BoneMusclesToSkeletonPose(const Human& h, const HumanPose& p, SkeletonPose& local, int32_t bone)
{
    const int32_t node = NodeOf(h, bone);
    // Hips have no muscles; their transform is derived from the body centre in
    // HumanPoseToSkeletonPose and must survive a later muscle pass.
    if (node < 0 || bone == kHips)
        return;
    const int8_t* idx = kBoneMuscles[bone];
    const float4 m(idx[0] >= 0 ? p.m_DoFArray[idx[0]] : 0.0f, idx[1] >= 0 ? p.m_DoFArray[idx[1]] : 0.0f,
                   idx[2] >= 0 ? p.m_DoFArray[idx[2]] : 0.0f, 0.0f);
    SkeletonMusclesToRotation(h.m_Skeleton.Get(), &local, m, node);
}

void MusclesToSkeletonPose(const Human& h, const HumanPose& p, SkeletonPose& local)
{
    for (int32_t b = 1; b < kHumanBoneCount; ++b)
        BoneMusclesToSkeletonPose(h, p, local, b);
    if (h.m_HasLeftHand && h.m_LeftHand.Get())
        HandPoseToSkeletonPose(h.m_LeftHand.Get(), h.m_Skeleton.Get(), &p.m_LeftHandPose, &local);
    if (h.m_HasRightHand && h.m_RightHand.Get())
        HandPoseToSkeletonPose(h.m_RightHand.Get(), h.m_Skeleton.Get(), &p.m_RightHandPose, &local);
}

// Approximates the centre of a bone's mass by averaging the joints around it. The joints read here
// must exist; just the chest, neck and shoulders are tested.
float4 GetBodyPartCenter(const Human& h, const SkeletonPose& g, int32_t b)
{
    const float third = 0.33333334f;
    switch (b)
    {
        case kHips: return (P(h, g, kLeftUpperLeg) + P(h, g, kRightUpperLeg) + P(h, g, kSpine)) * third;
        case kLeftUpperLeg: case kRightUpperLeg: case kLeftLowerLeg: case kRightLowerLeg:
        case kLeftShoulder: case kRightShoulder: case kLeftUpperArm: case kRightUpperArm:
        case kLeftLowerArm: case kRightLowerArm:
            // Left and right bones alternate in the enum, so b + 2 is the next joint down on the
            // same side.
            return (P(h, g, b) + P(h, g, b + 2)) * 0.5f;
        case kSpine:
            // Without a chest the spine part reaches up to the arms; the weights 0.1 + 0.45 + 0.45
            // still add up to 1.
            return Present(h, kChest) ? (P(h, g, kSpine) + P(h, g, kChest)) * 0.5f
                                      : P(h, g, kSpine) * 0.1f + (P(h, g, kLeftUpperArm) + P(h, g, kRightUpperArm)) * 0.45f;
        case kChest:
            if (Present(h, kNeck) && Present(h, kLeftShoulder) && Present(h, kRightShoulder))
                return (P(h, g, kChest) + P(h, g, kNeck) + P(h, g, kLeftShoulder) + P(h, g, kRightShoulder)) * 0.25f;
            return (P(h, g, kChest) + P(h, g, kLeftUpperArm) + P(h, g, kRightUpperArm)) * third;
        case kNeck: return (P(h, g, kNeck) + P(h, g, kHead)) * 0.5f;
        default: return P(h, g, b);
    }
}

// Builds a body frame from the hip and shoulder joints: up runs from the middle of the upper legs
// to the middle of the upper arms, right is the sum of both left-to-right lines.
float4 ComputeBodyRotation(const Human& h, const SkeletonPose& g)
{
    const float4 up = qnormalize((P(h, g, kLeftUpperArm) + P(h, g, kRightUpperArm)) * 0.5f -
                                 (P(h, g, kLeftUpperLeg) + P(h, g, kRightUpperLeg)) * 0.5f);
    const float4 right = vnormalize((P(h, g, kRightUpperLeg) - P(h, g, kLeftUpperLeg)) + (P(h, g, kRightUpperArm) - P(h, g, kLeftUpperArm)));
    const float4 u(up.x, up.y, up.z, 0);
    const float4 z = cross3(right, u);
    // The second cross product drops the part of right that lies along up, leaving x perpendicular
    // to both other axes.
    const float4 x = cross3(u, z);
    // Removes the avatar's stored root rotation, so a pose whose measured frame equals m_RootX.q
    // gives identity.
    return qmul(QuatFromAxes(x, u, z), qconj(h.m_RootX.q));
}

xform ComputeBodyX(const Human& h, const SkeletonPose& g)
{
    float4 sum(0, 0, 0, 0);
    float mass = 0.0f;
    for (int32_t b = 0; b < kHumanBoneCount; ++b)
        if (Present(h, b))
        {
            sum += GetBodyPartCenter(h, g, b) * h.m_HumanBoneMass[b];
            mass += h.m_HumanBoneMass[b];
        }
    xform x;
    // A human with no mass gets the origin instead of a division by zero.
    x.t = mass > 0.0f ? sum * (1.0f / mass) : float4(0, 0, 0, 0);
    x.t.w = 0.0f;
    x.q = ComputeBodyRotation(h, g);
    return x;
}

// Shifts the listed bones along the axes of their kTDoFFrom bone, scaled to the avatar. Just the
// moved bone's local changes; the globals left behind are relative to a temporary identity parent,
// not to the avatar.
void ApplyTranslationDoF(const Human& h, const HumanPose& p, SkeletonPose& local, SkeletonPose& global)
{
    const Skeleton* s = h.m_Skeleton.Get();
    for (int k = 0; k < kTDoFCount; ++k)
    {
        const int32_t a = NodeOf(h, GetTDoFHumanBone(k)), b = NodeOf(h, kTDoFFrom[k]);
        if (a < 0 || b < 0)
            continue;
        // With the parent's global as identity, the chain can be computed without valid globals
        // above b. The frame cancels out when the moved bone's local is derived again.
        const int32_t pb = s->m_Node[b].m_ParentId;
        if (pb >= 0)
            global.m_X[pb] = xform();
        global.m_X[b] = local.m_X[b];
        SkeletonPoseComputeGlobalChain(s, &local, &global, a, b);
        const float4 f = qmul(global.m_X[b].q, PostQ(s, b));
        const float4 v = global.m_X[b].s * p.m_TDoFArray[k] * h.m_Scale;
        global.m_X[a].t += rotate(f, v);
        SkeletonPoseComputeLocalChain(s, &global, &local, a, a);
    }
}

// Swings q so that the bone's x axis points where it does under p, while q keeps its own twist
// apart from that shortest swing. Without axes q stays unchanged and the fallback is returned.
float4 SkeletonAlignBoneAxis(const Skeleton* s, const float4& p, float4& q, int32_t node, const float4& fallback)
{
    const Axes* ax = AxesOf(s, node);
    if (!ax)
        return fallback;
    const float4 a = XAxis(qmul(p, ax->m_PostQ));
    const float4 b = XAxis(qmul(q, ax->m_PostQ));
    q = qmul(ShortestArc(b, a), q);
    return q;
}

// Keeps the share w of boneA's twist and leaves the rest to boneB, whose orientation relative to
// boneA's parent does not change. With w = 0.5 a twist muscle of 0.4 becomes 0.2, and the
// difference shows up in boneB's local rotation.
void TwistSolve(const Human& h, SkeletonPose& local, SkeletonPose& global, int32_t boneA, int32_t boneB, float w)
{
    const Skeleton* s = h.m_Skeleton.Get();
    const int32_t na = NodeOf(h, boneA), nb = NodeOf(h, boneB);
    if (na < 0 || nb < 0)
        return;
    const Axes* ax = AxesOf(s, na);
    if (!ax)
        return;
    const int32_t pa = s->m_Node[na].m_ParentId;
    // Overwrites a global rotation in the caller's pose, so the globals need rebuilding
    // afterwards.
    if (pa >= 0)
        global.m_X[pa].q = float4(0, 0, 0, 1);
    SkeletonPoseComputeGlobalQ(s, &local, &global, nb, na);
    const float4 G = global.m_X[nb].q;
    const float4 Q = local.m_X[na].q;
    float4 m = RotationToMuscles(*ax, Q);
    m.x *= w;
    float4 r = MusclesToRotation(*ax, m);
    // Going through muscles may move the bone's direction; this restores the direction of Q so
    // that just the twist differs.
    SkeletonAlignBoneAxis(s, Q, r, na, r);
    local.m_X[na].q = r;
    SkeletonPoseComputeGlobalQ(s, &local, &global, nb, na);
    // Putting back the saved global before deriving the local is what makes boneB absorb the
    // removed twist.
    global.m_X[nb].q = G;
    SkeletonPoseComputeLocalQ(s, &global, &local, nb, nb);
}

// In each limb the lower bone goes first. The upper step then adds its removed twist to the lower
// bone, which must not be scaled again by the lower bone's weight.
void DistributeTwists(const Human& h, SkeletonPose& local, SkeletonPose& global)
{
    TwistSolve(h, local, global, kLeftLowerArm, kLeftHand, h.m_ForeArmTwist);
    TwistSolve(h, local, global, kLeftUpperArm, kLeftLowerArm, h.m_ArmTwist);
    TwistSolve(h, local, global, kRightLowerArm, kRightHand, h.m_ForeArmTwist);
    TwistSolve(h, local, global, kRightUpperArm, kRightLowerArm, h.m_ArmTwist);
    TwistSolve(h, local, global, kLeftLowerLeg, kLeftFoot, h.m_LegTwist);
    TwistSolve(h, local, global, kLeftUpperLeg, kLeftLowerLeg, h.m_UpperLegTwist);
    TwistSolve(h, local, global, kRightLowerLeg, kRightFoot, h.m_LegTwist);
    TwistSolve(h, local, global, kRightUpperLeg, kRightLowerLeg, h.m_UpperLegTwist);
}

// Body placement comes from pose. With a second pose, its goals are used and its muscles replace
// those of pose once the hips are placed. On return the globals do not match the locals, since
// hips and root are written after the full global pass.
void HumanPoseToSkeletonPose(const Human& h, const HumanPose& pose, const HumanPose* second, const xform& X, HumanPose& work,
                             SkeletonPose& local, SkeletonPose& global)
{
    const Skeleton* s = h.m_Skeleton.Get();
    const float sc = h.m_Scale;
    CopyHumanPose(&work, &pose, false);
    auto toAvatar = [&](const xform& v) {
        return xform(X.t + rotate(X.q, (v.t * sc) * X.s), qmul(X.q, v.q), X.s * v.s);
    };
    work.m_RootX = toAvatar(pose.m_RootX);
    const HumanPose& goals = second ? *second : pose;
    for (int g = 0; g < kGoalCount; ++g)
    {
        xform x = toAvatar(goals.m_GoalArray[g].m_X);
        if (g < 2)
        {
            const int32_t foot = NodeOf(h, g == 0 ? kLeftFoot : kRightFoot);
            const Axes* ax = foot >= 0 ? AxesOf(s, foot) : nullptr;
            const float L = ax ? ax->m_Length : 0.0f;
            // Foot goals are moved back along their own x axis by the foot's axis length, from the
            // far end of the foot to the joint the solver moves. With length 0.1, unit scale and
            // no rotation, a goal at x = 0.3 becomes 0.2.
            x.t = x.t - rotate(x.q, x.s * float4(L, 0, 0, 0));
        }
        work.m_GoalArray[g].m_X = x;
    }
    // Muscles write rotations for bones that are present; the other transforms keep the rest pose,
    // so it has to be copied first.
    if (const SkeletonPose* rest = h.m_SkeletonPose.Get())
        SkeletonPoseCopy(rest, &local);
    FoldMissingBoneMuscles(h, work);
    MusclesToSkeletonPose(h, work, local);
    SkeletonPoseComputeGlobal(s, &local, &global);
    const int32_t hips = NodeOf(h, kHips);
    // ComputeBodyX reads these joints unchecked, so the hips keep their existing local when one is
    // absent.
    if (hips >= 0 && Present(h, kLeftUpperLeg) && Present(h, kRightUpperLeg) && Present(h, kLeftUpperArm) &&
        Present(h, kRightUpperArm) && Present(h, kSpine))
    {
        const xform B = ComputeBodyX(h, global);
        const float4 cq = qconj(B.q);
        // Expresses the hips relative to the body centre and body rotation. Once node 0 receives
        // the root transform below, the body centre, not the hips joint, follows the root.
        local.m_X[hips].t = rotate(cq, global.m_X[hips].t - B.t);
        local.m_X[hips].q = qmul(cq, global.m_X[hips].q);
        local.m_X[hips].s = global.m_X[hips].s;
    }
    if (second)
    {
        CopyHumanPose(&work, second, true);
        // The copied muscles are unfolded again, so the fold has to be repeated before they are
        // applied.
        FoldMissingBoneMuscles(h, work);
        MusclesToSkeletonPose(h, work, local);
    }
    if (h.m_HasTDoF)
        ApplyTranslationDoF(h, work, local, global);
    if (local.m_Count > 0)
        local.m_X[0] = work.m_RootX;
}

// [SECTION] Two-bone chains
void TwoBoneStretch(const Skeleton*, int32_t a, int32_t b, int32_t c, const float4& goal, float g, SkeletonPose& local,
                    SkeletonPose& global)
{
    const float4 A = global.m_X[a].t, B = global.m_X[b].t, C = global.m_X[c].t;
    const float len = length3(B - A) + length3(C - B);
    // Written as negated comparisons so that NaN also leaves the pose alone.
    if (!(len > 0.0f) || !(g > 0.0f))
        return;
    const float r = length3(goal - A) / len;
    if (r > 1.0f - g)
    {
        // Lengthening starts before full reach and grows with the square of x. With g = 0.1 and
        // the goal at exactly the chain length, x = 0.5 and f = 1.025; from 1.1 lengths on f stays
        // at 1.1. The locals change here, so the caller must refresh the globals before solving.
        const float x = std::clamp((r - (1.0f - g)) / (2.0f * g), 0.0f, 1.0f);
        const float f = 1.0f + g * x * x;
        local.m_X[b].t = local.m_X[b].t * f;
        local.m_X[c].t = local.m_X[c].t * f;
    }
}

// Bends b until the distance from a to c matches the goal, then swings a to aim c at it. Both
// original locals are saved first because the weight is applied by blending back to them. The
// globals of the chain and of a's parent must be valid on entry, and are stale on return.
void TwoBoneSolve(const Skeleton* s, int32_t a, int32_t b, int32_t c, const float4& T, SkeletonPose& local,
                  SkeletonPose& global, float w)
{
    const float4 qa0 = local.m_X[a].q, qb0 = local.m_X[b].q;
    // Keeps b's twist, drops its y muscle and takes 90% of z. The bend axis below is a cross
    // product of the two bones, and a perfectly straight joint would yield none.
    const float4 m = SkeletonRotationToMuscles(s, &local, b) * float4(1, 0, 0.9f, 0);
    SkeletonMusclesToRotation(s, &local, m, b);
    SkeletonPoseComputeGlobalChain(s, &local, &global, c, b);
    const float4 A = global.m_X[a].t, B = global.m_X[b].t, C = global.m_X[c].t;
    const float l1 = length3(B - A), l2 = length3(C - B);
    if (l1 > 0.0f && l2 > 0.0f)
    {
        const float now = length3(C - A), want = length3(T - A);
        // Law of cosines for the angle at b. With both lengths 1, a distance of 1.732 gives -0.5
        // (120 degrees) and a wanted distance of 1 gives 0.5 (60 degrees), so delta is 60 degrees.
        // An unreachable goal clamps to -1, a straight limb.
        const float cosNow = std::clamp((l1 * l1 + l2 * l2 - now * now) / (l1 * l2) / 2.0f, -1.0f, 1.0f);
        const float cosGoal = std::clamp((l1 * l1 + l2 * l2 - want * want) / (l1 * l2) / 2.0f, -1.0f, 1.0f);
        const float delta = (1.5707964f - fast_asin(cosNow)) - (1.5707964f - fast_asin(cosGoal));
        const float4 axis = vnormalize(cross3(B - A, C - B));
        if (dot3(axis, axis) > 0.0f)
        {
            const float h = delta * 0.5f;
            const float sn = fast_sin(h);
            const float4 r(axis.x * sn, axis.y * sn, axis.z * sn, fast_cos(h));
            global.m_X[b].q = qmul(r, global.m_X[b].q);
            SkeletonPoseComputeLocalChain(s, &global, &local, b, b);
        }
    }
    const float4 q1b = local.m_X[b].q;
    // qalign puts both quaternions on the same side so the blend takes the short way round.
    local.m_X[b].q = qnormalize(qb0 + (qalign(qb0, q1b) - qb0) * w);
    SkeletonPoseComputeGlobalChain(s, &local, &global, c, b);
    const float4 C2 = global.m_X[c].t;
    // Aims with the end position after b was blended, so a compensates for a partly bent joint.
    global.m_X[a].q = qmul(ShortestArc(C2 - A, T - A), global.m_X[a].q);
    SkeletonPoseComputeLocalChain(s, &global, &local, a, a);
    const float4 q1a = local.m_X[a].q;
    // The fourth power lets a follow the goal much sooner than b: at w = 0.5 just 0.0625 of its
    // original rotation is mixed back in, while b is halfway.
    const float k4 = fast_pow4(1.0f - std::clamp(w, 0.0f, 1.0f));
    local.m_X[a].q = qnormalize(q1a + (qalign(q1a, qa0) - q1a) * k4);
}

// Rotates the limb about the line from a to c so the middle joint turns towards the hint. E and F
// are both perpendicular to that line, so the end joint stays where it is.
void TwoBoneHint(const Skeleton* s, int32_t a, int32_t b, int32_t c, const float4& H, SkeletonPose& local,
                 SkeletonPose& global, float d, float k)
{
    const float4 A = global.m_X[a].t, B = global.m_X[b].t, C = global.m_X[c].t;
    const float L = length3(C - A);
    if (!(L > 0.0f))
        return;
    const float4 u = (C - A) * (1.0f / L);
    const float4 E = (B - A) - u * dot3(B - A, u);
    const float eLen = length3(E);
    if (!(eLen > 0.0f))
        return;
    const float4 F = (H - A) - u * dot3(H - A, u);
    const float fLen = length3(F);
    if (!(fLen > 0.0f))
        return;
    // A nearly straight limb has no reliable bend direction, so the hint fades in between e and
    // 2e. For a chain length of 1 and k = 0.05, e is 0.05, and an offset of 0.075 gives half of d.
    const float e = (length3(B - A) + length3(C - B)) * k;
    if (!(eLen > e))
        return;
    const float strength = d * (eLen > 2.0f * e ? 1.0f : 1.0f - (2.0f * e - eLen) / e);
    const float4 x = cross3(E, F) * strength;
    const float4 R = qnormalize(float4(x.x, x.y, x.z, dot3(E, F) + eLen * fLen));
    global.m_X[a].q = qmul(R, global.m_X[a].q);
    SkeletonPoseComputeLocalChain(s, &global, &local, a, a);
}

// [SECTION] Goals
bool HumanPoseNeedsIK(const HumanPose& p)
{
    // Tests the weights that SolveHumanIK acts on; negative and zero weights count as off.
    if (p.m_LookAtWeight.x > 0 || p.m_LookAtWeight.y > 0 || p.m_LookAtWeight.z > 0 || p.m_LookAtWeight.w > 0)
        return true;
    for (const HumanGoal& g : p.m_GoalArray)
        if (g.m_WeightT > 0 || g.m_WeightR > 0 || g.m_HintWeightT > 0)
            return true;
    return false;
}

// Gives a default hint: the elbow itself for arms, and for legs a point offset from the knee along
// the foot's y axis. An invalid goal or an absent bone gives the zero vector.
float4 GetHintPosition(const Human& h, const SkeletonPose& g, int32_t goal)
{
    if (goal < 0 || goal >= kGoalCount)
        return float4(0, 0, 0, 0);
    const int32_t middle = NodeOf(h, kGoalChains[goal][1]), end = NodeOf(h, kGoalChains[goal][2]);
    if (middle < 0 || end < 0)
        return float4(0, 0, 0, 0);
    if (goal >= 2)
        return g.m_X[middle].t;
    const float4 f = qmul(g.m_X[end].q, PostQ(h.m_Skeleton.Get(), end));
    return g.m_X[middle].t - rotate(f, float4(0, 1, 0, 0)) * (0.25f * h.m_Scale);
}

// Finds the rotation about pivot p that brings the point now looked at, taken at the target's
// distance, onto the line to T. The gaze runs along -v: the head passes +y and the eyes pass -x.
float4 LookAtRotation(const float4& p, const float4& o, const float4& g, const float4& v, const float4& T, float w)
{
    const float d = length3(T - o);
    const float4 c = o - rotate(g, v * d);
    const float4 r = ShortestArc(c - p, T - p);
    // Scaling the vector part scales the tangent of the half angle, not the angle: a 90 degree
    // turn at w = 0.5 becomes about 53 degrees.
    return qnormalize(float4(w * r.x, w * r.y, w * r.z, r.w));
}

namespace
{
float4 Gaze(const Human& h, const SkeletonPose& g, int32_t bone)
{
    const int32_t n = NodeOf(h, bone);
    return qmul(g.m_X[n].q, PostQ(h.m_Skeleton.Get(), n));
}

// Turns a bone's global rotation by r and derives its local rotation from its parent's global.
void ApplyGlobalRotation(const Skeleton* s, SkeletonPose& local, SkeletonPose& global, int32_t node, const float4& r)
{
    global.m_X[node].q = qmul(r, global.m_X[node].q);
    SkeletonPoseComputeLocalQ(s, &global, &local, node, node);
}

// Offset of the eyes' midpoint from the head in the head's global frame, when both eyes exist.
float4 EyeOffset(const Human& h, const SkeletonPose& g)
{
    const int32_t l = NodeOf(h, kLeftEye), r = NodeOf(h, kRightEye);
    const SkeletonPose* rest = h.m_SkeletonPose.Get();
    // Without both eyes the gaze starts at the head joint.
    if (l < 0 || r < 0 || !rest)
        return float4(0, 0, 0, 0);
    const xform& head = g.m_X[NodeOf(h, kHead)];
    const float4 m = (rest->m_X[l].t + rest->m_X[r].t) * 0.5f;
    return rotate(head.q, head.s * m);
}

// Weights are x for the clamp, y for spine and chest, z for neck and head, w for the eyes. It
// works downwards, because turning a bone carries all below it along.
void LookAt(const Human& h, HumanPose& p, SkeletonPose& local, SkeletonPose& global)
{
    const Skeleton* s = h.m_Skeleton.Get();
    const float4 B(std::clamp(p.m_LookAtWeight.x, 0.0f, 1.0f), std::clamp(p.m_LookAtWeight.y, 0.0f, 1.0f),
                   std::clamp(p.m_LookAtWeight.z, 0.0f, 1.0f), std::clamp(p.m_LookAtWeight.w, 0.0f, 1.0f));
    const int32_t H = NodeOf(h, kHead), S = NodeOf(h, kSpine);
    if (H < 0 || S < 0)
        return;
    float4 T = p.m_LookAtPosition;
    const float4 up(0, 1, 0, 0);
    if (B.x > 0.0f)
    {
        const float4 o = global.m_X[H].t + EyeOffset(h, global);
        const float4 hv = rotate(Gaze(h, global, kHead), float4(0, -length3(T - o), 0, 0));
        float4 q = ShortestArc(hv, T - o);
        if (q.w < 0.0f)
            q = -q;
        // q.w is the cosine of half the turn, so a clamp of 0.5 allows turns up to 90 degrees
        // (cone 0.707). Beyond that the target is not held at the edge but drawn back towards
        // straight ahead: q.w = 0.3535 gives u = 0.5, halves the vector part and raises w to about
        // 0.854.
        const float cone = fast_cos((1.0f - B.x) * 1.57079637f);
        if (cone > q.w)
        {
            const float u = (cone - q.w) / cone;
            q = float4(q.x * (1 - u), q.y * (1 - u), q.z * (1 - u), cone + (1 - cone) * u);
        }
        T = o + rotate(q, hv);
    }
    if (B.y > 0.0f)
    {
        const bool chest = Present(h, kChest);
        // With a chest, the spine takes half the weight and the chest then turns from the new
        // position with the full weight.
        ApplyGlobalRotation(s, local, global, S,
                            LookAtRotation(global.m_X[S].t, global.m_X[H].t, Gaze(h, global, kHead), up, T, chest ? B.y * 0.5f : B.y));
        if (chest)
        {
            const int32_t C = NodeOf(h, kChest);
            // ApplyGlobalRotation updates a single node, so the chest and head globals must be
            // refreshed before they are read again.
            SkeletonPoseComputeGlobalChain(s, &local, &global, H, S);
            ApplyGlobalRotation(s, local, global, C,
                                LookAtRotation(global.m_X[C].t, global.m_X[H].t, Gaze(h, global, kHead), up, T, B.y));
        }
    }
    if (B.z > 0.0f)
    {
        SkeletonPoseComputeGlobalChain(s, &local, &global, H, S);
        if (Present(h, kNeck))
        {
            const int32_t N = NodeOf(h, kNeck);
            const float4 o = global.m_X[H].t + EyeOffset(h, global);
            ApplyGlobalRotation(s, local, global, N, LookAtRotation(global.m_X[N].t, o, Gaze(h, global, kHead), up, T, B.z * 0.5f));
        }
        const int32_t parent = s->m_Node[H].m_ParentId;
        // Turning the head moves the eyes it aims from, so the aim is repeated. Each pass rebuilds
        // the head's global from its parent, which also picks up the neck's turn after the first
        // pass.
        for (int pass = 0; pass < 3; ++pass)
        {
            const float4 o = global.m_X[H].t + EyeOffset(h, global);
            const float4 r = LookAtRotation(global.m_X[H].t, o, Gaze(h, global, kHead), up, T, B.z * B.z);
            global.m_X[H].q = qmul(r, global.m_X[H].q);
            if (parent >= 0)
            {
                local.m_X[H].q = qmul(qconj(global.m_X[parent].q), global.m_X[H].q);
                global.m_X[H] = mul(global.m_X[parent], local.m_X[H]);
            }
        }
    }
    if (B.w > 0.0f)
        for (int32_t eye : {int32_t(kLeftEye), int32_t(kRightEye)})
        {
            const int32_t E = NodeOf(h, eye);
            if (E < 0)
                continue;
            SkeletonPoseComputeGlobalChain(s, &local, &global, E, S);
            // Each eye is its own pivot and gaze origin, so the two aim at the target
            // independently.
            ApplyGlobalRotation(s, local, global, E,
                                LookAtRotation(global.m_X[E].t, global.m_X[E].t, Gaze(h, global, eye), float4(-1, 0, 0, 0), T, B.w));
        }
}
}

// Moves twist from the end bone into the middle bone, keeping the end's global rotation and the
// middle bone's direction. G is overwritten as scratch, with identity for the middle bone's
// parent.
void TransferTwist(const Human& h, SkeletonPose& local, SkeletonPose& G, int32_t middle, int32_t end, int32_t passes, float threshold)
{
    const Skeleton* s = h.m_Skeleton.Get();
    const int32_t na = NodeOf(h, middle), nb = NodeOf(h, end);
    if (na < 0 || nb < 0)
        return;
    const Axes* axA = AxesOf(s, na);
    const Axes* axB = AxesOf(s, nb);
    if (!axA || !axB)
        return;
    const int32_t pa = s->m_Node[na].m_ParentId;
    if (pa >= 0)
        G.m_X[pa].q = float4(0, 0, 0, 1);
    SkeletonPoseComputeGlobalQ(s, &local, &G, nb, na);
    const float4 Qa = local.m_X[na].q;
    const float4 Gb = G.m_X[nb].q;
    const float4 Za = MusclesToRotation(*axA, float4(0, 0, 0, 0));
    const float4 Zb = MusclesToRotation(*axB, float4(0, 0, 0, 0));
    float previous = 0.0f;
    for (int32_t i = 0; i < passes; ++i)
    {
        const float4 r = qmul(qmul_raw(qconj(axB->m_PreQ), local.m_X[nb].q), axB->m_PostQ);
        const float w = r.w == 0.0f ? 1e-6f : r.w;
        // Splits the end rotation, in its axes frame, into swing and twist. tx is the tangent of
        // half the twist; yp and zp are the tangents of the swing left once that twist is taken
        // off.
        const float tx = r.x / w, ty = r.y / w, tz = r.z / w;
        const float twist = 2.0f * std::atan(tx) * 57.29578f;
        const float d = 1.0f + tx * tx;
        const float yp = (ty - tx * tz) / d, zp = (tz + tx * ty) / d;
        // Stops when the twist is small enough or, from the third pass on, when it has started to
        // grow.
        if (std::fabs(twist) < threshold || (i >= 2 && std::fabs(twist) > std::fabs(previous)))
            break;
        previous = twist;
        if (i == 0)
        {
            // The first pass starts from zero muscles and finds the middle rotation that would
            // give the end its saved global rotation. Later passes do the same with the end's
            // swing kept and its twist removed.
            local.m_X[na].q = Za;
            local.m_X[nb].q = Zb;
            SkeletonPoseComputeGlobalQ(s, &local, &G, nb, na);
            local.m_X[na].q = qmul(qmul_raw(Gb, qconj(G.m_X[nb].q)), Za);
        }
        else
        {
            local.m_X[nb].q = qmul(qmul_raw(axB->m_PreQ, qnormalize(float4(0, yp, zp, 1))), qconj(axB->m_PostQ));
            SkeletonPoseComputeGlobalQ(s, &local, &G, nb, nb);
            local.m_X[na].q = qmul(qmul_raw(Gb, qconj(G.m_X[nb].q)), local.m_X[na].q);
        }
        float4 q = local.m_X[na].q;
        // The trial rotation may point the middle bone elsewhere; aligning it to Qa leaves just
        // the twist change.
        SkeletonAlignBoneAxis(s, Qa, q, na, q);
        local.m_X[na].q = q;
        SkeletonPoseComputeGlobalQ(s, &local, &G, nb, na);
        G.m_X[nb].q = Gb;
        SkeletonPoseComputeLocalQ(s, &G, &local, nb, nb);
    }
}

// Needs a valid global for the end's parent. The twist step gets the scratch pose so its identity
// parent does not damage the real globals.
void SetGoalRotation(const Human& h, const float4& X, int32_t goal, SkeletonPose& local, SkeletonPose& global, SkeletonPose& scratch)
{
    const Skeleton* s = h.m_Skeleton.Get();
    const int32_t end = NodeOf(h, kGoalChains[goal][2]);
    const int32_t parent = end >= 0 ? s->m_Node[end].m_ParentId : -1;
    if (parent < 0)
        return;
    local.m_X[end].q = qmul(qconj(global.m_X[parent].q), X);
    TransferTwist(h, local, scratch, kGoalChains[goal][1], kGoalChains[goal][2], 1, 0.05f);
}

void SolveHumanIK(const Human& h, HumanPose& p, SkeletonPose& local, SkeletonPose& global, SkeletonPose& scratch)
{
    const Skeleton* s = h.m_Skeleton.Get();
    const int32_t hips = NodeOf(h, kHips);
    LookAt(h, p, local, global);
    for (int g = 0; g < kGoalCount; ++g)
    {
        const int32_t top = NodeOf(h, kGoalChains[g][0]), mid = NodeOf(h, kGoalChains[g][1]), end = NodeOf(h, kGoalChains[g][2]);
        if (top < 0 || mid < 0 || end < 0)
            continue;
        HumanGoal& goal = p.m_GoalArray[g];
        if (goal.m_WeightT > 0.0f)
        {
            // Rebuilt from the hips because look-at may have moved the spine above the arms.
            SkeletonPoseComputeGlobalChain(s, &local, &global, end, hips);
            const float e = std::clamp(goal.m_WeightT, 0.0f, 1.0f);
            const float4 target = global.m_X[end].t + (goal.m_X.t - global.m_X[end].t) * e;
            // The stretch sees the weighted target and a weighted amount, whereas TwoBoneSolve
            // gets the full goal and blends by e itself.
            TwoBoneStretch(s, top, mid, end, target, e * (g < 2 ? h.m_LegStretch : h.m_ArmStretch), local, global);
            SkeletonPoseComputeGlobalChain(s, &local, &global, end, top);
            TwoBoneSolve(s, top, mid, end, goal.m_X.t, local, global, e);
        }
        if (goal.m_HintWeightT > 0.0f)
        {
            SkeletonPoseComputeGlobalChain(s, &local, &global, end, top);
            TwoBoneHint(s, top, mid, end, goal.m_HintT, local, global, std::clamp(goal.m_HintWeightT, 0.0f, 1.0f), 0.05f);
        }
    }
    // End rotations run after all positions and hints, since those turn the upper bones and would
    // carry the end bone's rotation along.
    for (int g = 0; g < kGoalCount; ++g)
    {
        const int32_t end = NodeOf(h, kGoalChains[g][2]);
        HumanGoal& goal = p.m_GoalArray[g];
        if (end < 0 || !(goal.m_WeightR > 0.0f))
            continue;
        SkeletonPoseComputeGlobalChain(s, &local, &global, end, hips);
        // Goal rotations live in the bone's axes frame, so PostQ is applied before the blend and
        // removed again afterwards.
        const float4 c = qmul(global.m_X[end].q, PostQ(s, end));
        const float e = std::clamp(goal.m_WeightR, 0.0f, 1.0f);
        const float4 r = qnlerp(c, goal.m_X.q, e);
        SetGoalRotation(h, qmul(r, qconj(PostQ(s, end))), g, local, global, scratch);
    }
}
}
