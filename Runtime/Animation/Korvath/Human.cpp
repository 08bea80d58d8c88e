/*
 * Implements the humanoid checks, the name and slot tables, and the arithmetic on human poses. A
 * pose is treated as five transforms (the root and four goals) plus body muscles, finger muscles
 * and translation slots, and nearly every operation walks these groups in turn. Weighted mixing is
 * a sequence: ClearHumanPose, then AccumulateHumanPose once per source, then NormalizeHumanPose
 * with the summed weight. Layering instead uses the override and additive blends, which change
 * only what a HumanPoseMask selects. Goal weights, hints, look-at values and hand grab data are
 * set by ConstructHumanPose and are not touched by the blends.
 */
#include "Runtime/Animation/Korvath/Human.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "Runtime/Core/Log/LogReport.h"

namespace korvath
{
using namespace math;

namespace
{
// Relative masses in HumanBone order. They add up to 82.5, not 1; the Human constructor divides by
// the sum, so an entry can be changed without adjusting the others.
const float kDefaultMass[kHumanBoneCount] = {12, 10, 10, 4, 4, 0.8f, 0.8f, 2.5f, 24, 1, 4, 0.5f,
                                              0.5f, 2, 2, 1.5f, 1.5f, 0.5f, 0.5f, 0.2f, 0.2f, 0, 0, 0};

// Indexed by HumanBone value, so the order has to match that enum exactly.
const char* const kBoneNames[kHumanBoneCount] = {
    "Hips", "LeftUpperLeg", "RightUpperLeg", "LeftLowerLeg", "RightLowerLeg", "LeftFoot", "RightFoot", "Spine",
    "Chest", "Neck", "Head", "LeftShoulder", "RightShoulder", "LeftUpperArm", "RightUpperArm", "LeftLowerArm",
    "RightLowerArm", "LeftHand", "RightHand", "LeftToes", "RightToes", "LeftEye", "RightEye", "Jaw"};

// The order defines the muscle indices: 0-17 spine to jaw, 18-25 left leg, 26-33 right leg, 34-42
// left arm, 43-51 right arm. MirrorHumanPose has these ranges written in as numbers, so reordering
// the names means changing it too.
const char* const kMuscleNames[kMuscleCount] = {
    "Spine Front-Back", "Spine Left-Right", "Spine Twist Left-Right", "Chest Front-Back", "Chest Left-Right",
    "Chest Twist Left-Right", "Neck Nod Down-Up", "Neck Tilt Left-Right", "Neck Turn Left-Right", "Head Nod Down-Up",
    "Head Tilt Left-Right", "Head Turn Left-Right", "Left Eye Down-Up", "Left Eye In-Out", "Right Eye Down-Up",
    "Right Eye In-Out", "Jaw Close", "Jaw Left-Right", "Left Upper Leg Front-Back", "Left Upper Leg In-Out",
    "Left Upper Leg Twist In-Out", "Left Lower Leg Stretch", "Left Lower Leg Twist In-Out", "Left Foot Up-Down",
    "Left Foot Twist In-Out", "Left Toes Up-Down", "Right Upper Leg Front-Back", "Right Upper Leg In-Out",
    "Right Upper Leg Twist In-Out", "Right Lower Leg Stretch", "Right Lower Leg Twist In-Out", "Right Foot Up-Down",
    "Right Foot Twist In-Out", "Right Toes Up-Down", "Left Shoulder Down-Up", "Left Shoulder Front-Back",
    "Left Arm Down-Up", "Left Arm Front-Back", "Left Arm Twist In-Out", "Left Forearm Stretch",
    "Left Forearm Twist In-Out", "Left Hand Down-Up", "Left Hand In-Out", "Right Shoulder Down-Up",
    "Right Shoulder Front-Back", "Right Arm Down-Up", "Right Arm Front-Back", "Right Arm Twist In-Out",
    "Right Forearm Stretch", "Right Forearm Twist In-Out", "Right Hand Down-Up", "Right Hand In-Out"};

const char* const kFingerNames[kFingerCount] = {"Thumb", "Index", "Middle", "Ring", "Little"};
const char* const kPhalanxNames[kPhalangeCount] = {"Proximal", "Intermediate", "Distal"};
// The spread muscle sits second, between the first and second stretch. HandPoseToSkeletonPose
// relies on that position.
const char* const kFingerMuscleNames[kFingerMuscleKinds] = {"1 Stretched", "Spread", "2 Stretched", "3 Stretched"};
// Slots 0-2 are centre bones, 3/4 and 5/6 are left/right pairs. MirrorHumanPose swaps exactly
// those pairs.
const int32_t kTDoFBones[kTDoFCount] = {kSpine, kChest, kNeck, kLeftUpperLeg, kRightUpperLeg, kLeftShoulder, kRightShoulder};

// Zero translation and an all-zero quaternion: the neutral start for a sum, but not a valid
// rotation until NormalizeHumanPose has run. Scale is already 1 because accumulation never changes
// it.
const xform kClearX(float4(0, 0, 0, 0), float4(0, 0, 0, 0), float4(1, 1, 1, 1));

// Calls f for the root and the four goals, handing over each transform with its mask bit.
template<class F> void ForEachTransform(HumanPose* p, F f)
{
    f(p->m_RootX, kMaskRootBit);
    for (int g = 0; g < kGoalCount; ++g)
        f(p->m_GoalArray[g].m_X, kMaskGoalBit + g);
}
}

Hand::Hand()
{
    ResetHand(this);
}

// Starts with no bone mapped and no collider assigned; the index arrays have no initializers, so
// this loop is what gives them defined values.
Human::Human()
{
    float sum = 0.0f;
    for (float m : kDefaultMass)
        sum += m;
    for (int i = 0; i < kHumanBoneCount; ++i)
    {
        m_HumanBoneIndex[i] = -1;
        // Turns relative masses into shares of the whole body. The hips get 12 / 82.5, about
        // 0.145, and all shares together make 1.
        m_HumanBoneMass[i] = kDefaultMass[i] / sum;
        m_ColliderIndex[i] = -1;
    }
}

bool HumanHasSkeleton(const Human* h)
{
    return h && h->m_Skeleton.Get() && h->m_Skeleton->m_Count > 0;
}

// A null human passes, since FindHumanFault reports nothing for it. Callers that need an actual
// human have to test for null themselves.
bool ValidateHuman(const Human* h)
{
    return FindHumanFault(h).empty();
}

// Stops at the first fault. The skeleton comes first, because the later checks compare indices
// with its node count.
std::string FindHumanFault(const Human* h)
{
    if (!h)
        return std::string();
    const Skeleton* s = h->m_Skeleton.Get();
    std::string fault = FindSkeletonFault(s);
    if (!fault.empty())
        return "its skeleton: " + fault;
    // Without a skeleton the count is 0, so -1 is then the only bone index that passes.
    const uint32_t nodes = s ? s->m_Count : 0u;
    // -1 means unmapped. The sign is tested before the cast, because a negative value would turn
    // into a huge unsigned one. With 60 nodes, -1 and 59 pass while -2 and 60 fail.
    auto nodeOk = [nodes](int32_t i) { return i == -1 || (i >= 0 && uint32_t(i) < nodes); };
    for (int i = 0; i < kHumanBoneCount; ++i)
    {
        if (!nodeOk(h->m_HumanBoneIndex[i]))
            return FormatLogString("human bone %s names node %d of %u", kBoneNames[i], h->m_HumanBoneIndex[i], nodes);
        if (h->m_ColliderIndex[i] != -1 && (h->m_ColliderIndex[i] < 0 || uint32_t(h->m_ColliderIndex[i]) >= h->m_ColliderCount))
            return FormatLogString("human bone %s names collider %d of %u", kBoneNames[i], h->m_ColliderIndex[i], h->m_ColliderCount);
    }
    for (const Hand* hand : {h->m_LeftHand.Get(), h->m_RightHand.Get()})
        if (hand)
            for (int b = 0; b < kHandBoneCount; ++b)
                if (!nodeOk(hand->m_HandBoneIndex[b]))
                    return FormatLogString("%s hand bone %d names node %d of %u", hand == h->m_LeftHand.Get() ? "left" : "right", b,
                                           hand->m_HandBoneIndex[b], nodes);
    // The pose is optional, but when present it needs exactly one transform per skeleton node.
    if (const SkeletonPose* p = h->m_SkeletonPose.Get())
        if (!ValidateSkeletonPose(p) || p->m_Count != nodes)
            return FormatLogString("its pose has %u transforms for %u nodes", p->m_Count, nodes);
    return std::string();
}

bool IsRequiredHumanBone(int32_t bone)
{
    // Nine slots are optional, which leaves 15 required. Values outside the enum's range are not
    // required either, so the function can take an unchecked number.
    switch (bone)
    {
        case kChest: case kNeck: case kLeftShoulder: case kRightShoulder: case kLeftToes: case kRightToes:
        case kLeftEye: case kRightEye: case kJaw: return false;
        default: return bone >= 0 && bone < kHumanBoneCount;
    }
}

HumanPoseMask FullHumanPoseMask()
{
    HumanPoseMask m;
    m.word0 = m.word1 = 0xFFFFFFFFu;
    // The mask uses 66 bits: 1 root, 52 muscles, 4 goals, 2 hands and 7 translation slots. Two
    // full words cover 64 of them, and the value 3 sets bits 64 and 65.
    m.word2 = 3;
    return m;
}

// An index outside the table gives an empty string rather than null, here and in the other name
// lookups, so results can be printed directly.
const char* GetHumanBoneName(uint32_t slot) { return slot < kHumanBoneCount ? kBoneNames[slot] : ""; }
const char* GetMuscleName(uint32_t m) { return m < kMuscleCount ? kMuscleNames[m] : ""; }
int32_t GetTDoFHumanBone(int32_t slot) { return slot >= 0 && slot < kTDoFCount ? kTDoFBones[slot] : -1; }
const char* GetFingerName(uint32_t f) { return f < kFingerCount ? kFingerNames[f] : ""; }
const char* GetPhalanxName(uint32_t p) { return p < kPhalangeCount ? kPhalanxNames[p] : ""; }
const char* GetFingerMuscleName(uint32_t m) { return m < kFingerMuscleKinds ? kFingerMuscleNames[m] : ""; }

// Unit quaternions in x, y, z, w order. Goals 0 and 1 share one rotation, 2 and 3 have their own,
// and an unknown goal gets the identity.
float4 GetGoalAxisRotation(uint32_t goal)
{
    switch (goal)
    {
        case 0:
        case 1: return float4(0.5f, -0.5f, 0.5f, 0.5f);
        case 2: return float4(0.70710701f, 0, 0.70710701f, 0);
        case 3: return float4(0, 0.70710701f, 0, 0.70710701f);
        default: return float4(0, 0, 0, 1);
    }
}

void ResetHand(Hand* hand)
{
    for (int i = 0; i < kHandBoneCount; ++i)
        hand->m_HandBoneIndex[i] = -1;
}

void ResetHandPose(HandPose* pose)
{
    pose->m_GrabX = xform();
    std::fill(pose->m_DoFArray, pose->m_DoFArray + kFingerMuscleCount, 0.0f);
    pose->m_Override = pose->m_CloseOpen = pose->m_InOut = pose->m_Grab = 0.0f;
}

// Copies only the 20 finger muscles; the grab transform and the four single values of dst stay as
// they were.
void CopyHandPoseMuscles(const HandPose* src, HandPose* dst)
{
    std::memcpy(dst->m_DoFArray, src->m_DoFArray, sizeof(dst->m_DoFArray));
}

// Spreads four muscles per finger over three joints. The first joint takes both spread and
// stretch, the other two only a stretch.
void HandPoseToSkeletonPose(const Hand* hand, const Skeleton* skeleton, const HandPose* pose, SkeletonPose* skeletonPose)
{
    for (int f = 0; f < kFingerCount; ++f)
        for (int p = 0; p < kPhalangeCount; ++p)
        {
            const int32_t node = hand->m_HandBoneIndex[3 * f + p];
            // Unmapped joints and nodes beyond the skeleton or the pose are skipped, leaving their
            // pose entries alone.
            if (node < 0 || uint32_t(node) >= skeleton->m_Count || uint32_t(node) >= skeletonPose->m_Count)
                continue;
            // For finger 1 the muscles start at 4: joint 0 takes spread from 5 (y) and stretch
            // from 4 (z), joint 1 takes stretch from 6, joint 2 from 7.
            float4 m(0, p == 0 ? pose->m_DoFArray[4 * f + 1] : 0.0f,
                     p == 0 ? pose->m_DoFArray[4 * f] : pose->m_DoFArray[4 * f + 1 + p], 0);
            SkeletonMusclesToRotation(skeleton, skeletonPose, m, node);
        }
}

// Sets every field of the pose, including those the reset and clear functions leave alone. Use it
// on fresh memory, since the muscle arrays have no initializers.
void ConstructHumanPose(HumanPose* p)
{
    p->m_RootX = xform();
    p->m_LookAtPosition = float4(0, 0, 0, 0);
    p->m_LookAtWeight = float4(0, 0, 0, 0);
    for (HumanGoal& g : p->m_GoalArray)
    {
        g.m_X = xform();
        g.m_WeightT = g.m_WeightR = g.m_HintWeightT = 0.0f;
        g.m_HintT = float4(0, 0, 0, 0);
    }
    ResetHandPose(&p->m_LeftHandPose);
    ResetHandPose(&p->m_RightHandPose);
    std::fill(p->m_DoFArray, p->m_DoFArray + kMuscleCount, 0.0f);
    std::fill(p->m_TDoFArray, p->m_TDoFArray + kTDoFCount, float4(0, 0, 0, 0));
}

// Shared by reset and clear. Goal weights, hints, look-at and grab values keep their contents.
static void ZeroValues(HumanPose* p)
{
    std::fill(p->m_DoFArray, p->m_DoFArray + kMuscleCount, 0.0f);
    std::fill(p->m_LeftHandPose.m_DoFArray, p->m_LeftHandPose.m_DoFArray + kFingerMuscleCount, 0.0f);
    std::fill(p->m_RightHandPose.m_DoFArray, p->m_RightHandPose.m_DoFArray + kFingerMuscleCount, 0.0f);
    std::fill(p->m_TDoFArray, p->m_TDoFArray + kTDoFCount, float4(0, 0, 0, 0));
}

void ResetHumanPose(HumanPose* p)
{
    ForEachTransform(p, [](xform& x, int) { x = xform(); });
    ZeroValues(p);
}

// Prepares a pose as a sum for AccumulateHumanPose. To get a usable neutral pose, call
// ResetHumanPose instead, which sets identity rotations.
void ClearHumanPose(HumanPose* p)
{
    ForEachTransform(p, [](xform& x, int) { x = kClearX; });
    ZeroValues(p);
}

// With musclesOnly, the root and goals of d survive. d and s must be different poses, because
// memcpy does not allow overlapping ranges.
void CopyHumanPose(HumanPose* d, const HumanPose* s, bool musclesOnly)
{
    std::memcpy(d->m_DoFArray, s->m_DoFArray, sizeof(d->m_DoFArray));
    CopyHandPoseMuscles(&s->m_LeftHandPose, &d->m_LeftHandPose);
    CopyHandPoseMuscles(&s->m_RightHandPose, &d->m_RightHandPose);
    std::copy(s->m_TDoFArray, s->m_TDoFArray + kTDoFCount, d->m_TDoFArray);
    if (!musclesOnly)
    {
        d->m_RootX = s->m_RootX;
        for (int g = 0; g < kGoalCount; ++g)
            d->m_GoalArray[g].m_X = s->m_GoalArray[g].m_X;
    }
}

// Parts outside the mask are set to zero or identity, not kept, so d is fully determined by s and
// the mask.
void CopyHumanPoseMasked(HumanPose* d, const HumanPose* s, const HumanPoseMask& mask)
{
    const HumanPoseMask full = FullHumanPoseMask();
    // Shortcut for a full mask. The loops below would give the same values, one bit test at a
    // time.
    if (mask.word0 == full.word0 && mask.word1 == full.word1 && mask.word2 == full.word2)
    {
        CopyHumanPose(d, s, false);
        return;
    }
    for (int m = 0; m < kMuscleCount; ++m)
        d->m_DoFArray[m] = mask.Test(kMaskMuscleBit + m) ? s->m_DoFArray[m] : 0.0f;
    for (int f = 0; f < kFingerMuscleCount; ++f)
    {
        d->m_LeftHandPose.m_DoFArray[f] = mask.Test(kMaskLeftHandBit) ? s->m_LeftHandPose.m_DoFArray[f] : 0.0f;
        d->m_RightHandPose.m_DoFArray[f] = mask.Test(kMaskRightHandBit) ? s->m_RightHandPose.m_DoFArray[f] : 0.0f;
    }
    for (int g = 0; g < kGoalCount; ++g)
        d->m_GoalArray[g].m_X = mask.Test(kMaskGoalBit + g) ? s->m_GoalArray[g].m_X : xform();
    d->m_RootX = mask.Test(kMaskRootBit) ? s->m_RootX : xform();
    for (int k = 0; k < kTDoFCount; ++k)
        d->m_TDoFArray[k] = mask.Test(kMaskTDoFBit + k) ? s->m_TDoFArray[k] : float4(0, 0, 0, 0);
}

void ApplyHumanPoseMask(HumanPose* p, const HumanPoseMask& mask)
{
    // The copy keeps source and destination apart; a full mask leads to CopyHumanPose, whose
    // memcpy needs separate ranges.
    HumanPose copy = *p;
    CopyHumanPoseMasked(p, &copy, mask);
}

// Transforms are composed, so a and b cannot be exchanged, while muscles and translation slots
// simply add. r may be a or b, as each value is read before it is overwritten.
void AddHumanPose(HumanPose* r, const HumanPose* a, const HumanPose* b)
{
    r->m_RootX = mul(a->m_RootX, b->m_RootX);
    for (int g = 0; g < kGoalCount; ++g)
        r->m_GoalArray[g].m_X = mul(a->m_GoalArray[g].m_X, b->m_GoalArray[g].m_X);
    for (int m = 0; m < kMuscleCount; ++m)
        r->m_DoFArray[m] = a->m_DoFArray[m] + b->m_DoFArray[m];
    for (int f = 0; f < kFingerMuscleCount; ++f)
    {
        r->m_LeftHandPose.m_DoFArray[f] = a->m_LeftHandPose.m_DoFArray[f] + b->m_LeftHandPose.m_DoFArray[f];
        r->m_RightHandPose.m_DoFArray[f] = a->m_RightHandPose.m_DoFArray[f] + b->m_RightHandPose.m_DoFArray[f];
    }
    for (int k = 0; k < kTDoFCount; ++k)
        r->m_TDoFArray[k] = a->m_TDoFArray[k] + b->m_TDoFArray[k];
}

// Gives a relative to b: the offset is turned into b's frame, and the rotation is the one that
// leads from b to a. The conjugate stands in for the inverse, which holds only for unit
// quaternions. Without rotation, a at x = 3 and b at x = 1 give x = 2. Scale is dropped to 1.
static xform SubtractX(const xform& a, const xform& b)
{
    const float4 cq = qconj(b.q);
    return xform(rotate(cq, a.t - b.t), qmul(cq, a.q), float4(1, 1, 1, 1));
}

void SubtractHumanPose(HumanPose* r, const HumanPose* a, const HumanPose* b)
{
    r->m_RootX = SubtractX(a->m_RootX, b->m_RootX);
    for (int g = 0; g < kGoalCount; ++g)
        r->m_GoalArray[g].m_X = SubtractX(a->m_GoalArray[g].m_X, b->m_GoalArray[g].m_X);
    for (int m = 0; m < kMuscleCount; ++m)
        r->m_DoFArray[m] = a->m_DoFArray[m] - b->m_DoFArray[m];
    for (int f = 0; f < kFingerMuscleCount; ++f)
    {
        r->m_LeftHandPose.m_DoFArray[f] = a->m_LeftHandPose.m_DoFArray[f] - b->m_LeftHandPose.m_DoFArray[f];
        r->m_RightHandPose.m_DoFArray[f] = a->m_RightHandPose.m_DoFArray[f] - b->m_RightHandPose.m_DoFArray[f];
    }
    for (int k = 0; k < kTDoFCount; ++k)
        r->m_TDoFArray[k] = a->m_TDoFArray[k] - b->m_TDoFArray[k];
}

// Scales a pose towards neutral. Rotations go through qweight, because multiplying quaternion
// components by w would only change their length, not the angle.
void WeightHumanPose(HumanPose* r, const HumanPose* p, float w)
{
    auto weightX = [w](const xform& x) { return xform(x.t * w, qweight(x.q, w), float4(1, 1, 1, 1)); };
    r->m_RootX = weightX(p->m_RootX);
    for (int g = 0; g < kGoalCount; ++g)
        r->m_GoalArray[g].m_X = weightX(p->m_GoalArray[g].m_X);
    for (int m = 0; m < kMuscleCount; ++m)
        r->m_DoFArray[m] = w * p->m_DoFArray[m];
    for (int f = 0; f < kFingerMuscleCount; ++f)
    {
        r->m_LeftHandPose.m_DoFArray[f] = w * p->m_LeftHandPose.m_DoFArray[f];
        r->m_RightHandPose.m_DoFArray[f] = w * p->m_RightHandPose.m_DoFArray[f];
    }
    for (int k = 0; k < kTDoFCount; ++k)
        r->m_TDoFArray[k] = p->m_TDoFArray[k] * w;
}

// Mirrors in place across the plane x = 0. Centre values change sign, while left and right values
// trade places.
void MirrorHumanPose(HumanPose* p)
{
    // One sign for each of muscles 0-17. Bending front-back keeps its sign, while left-right and
    // twist change theirs, giving the repeating +, -, - for spine, chest, neck and head.
    static const float kBodySigns[18] = {1, -1, -1, 1, -1, -1, 1, -1, -1, 1, -1, -1, 1, -1, 1, -1, 1, -1};
    for (int m = 0; m < 18; ++m)
        p->m_DoFArray[m] *= kBodySigns[m];
    // Arms: 34-42 trade with 43-51. Signs stay, because limb muscles are measured relative to
    // their own side.
    for (int m = 0; m < 9; ++m)
        std::swap(p->m_DoFArray[34 + m], p->m_DoFArray[43 + m]);
    // Legs: 18-25 trade with 26-33.
    for (int m = 0; m < 8; ++m)
        std::swap(p->m_DoFArray[18 + m], p->m_DoFArray[26 + m]);
    std::swap(p->m_GoalArray[0].m_X, p->m_GoalArray[1].m_X);
    std::swap(p->m_GoalArray[2].m_X, p->m_GoalArray[3].m_X);
    for (int g = 0; g < kGoalCount; ++g)
    {
        xform& x = p->m_GoalArray[g].m_X;
        // Reflecting in x negates the x of a position and the y and z of a quaternion. A goal at
        // (0.3, 1, 0) moves to (-0.3, 1, 0).
        x.t.x = -x.t.x;
        x.q.y = -x.q.y;
        x.q.z = -x.q.z;
        // Goals need a further half turn, about y for the feet (0 and 1) and about z for goals 2
        // and 3. The root gets none.
        x.q = qmul(x.q, g < 2 ? float4(0, 1, 0, 0) : float4(0, 0, 1, 0));
    }
    p->m_RootX.t.x = -p->m_RootX.t.x;
    p->m_RootX.q.y = -p->m_RootX.q.y;
    p->m_RootX.q.z = -p->m_RootX.q.z;
    std::swap(p->m_LeftHandPose.m_DoFArray, p->m_RightHandPose.m_DoFArray);
    for (int k = 0; k < kTDoFCount; ++k)
        p->m_TDoFArray[k].x = -p->m_TDoFArray[k].x;
    // Slots 3 to 6 are the paired upper legs and shoulders. The centre slots 0-2 need only the
    // sign change above.
    std::swap(p->m_TDoFArray[3], p->m_TDoFArray[4]);
    std::swap(p->m_TDoFArray[5], p->m_TDoFArray[6]);
}

// Adds one weighted source to a running sum begun with ClearHumanPose. Rotations are plain
// component sums here and are not unit length until NormalizeHumanPose.
void AccumulateHumanPose(HumanPose* acc, const HumanPose* p, float w)
{
    auto accX = [w](xform& a, const xform& x) {
        a.t += x.t * w;
        // q and -q are the same rotation, so the source is first brought to the sign of the sum;
        // otherwise two similar rotations could cancel out.
        a.q += qalign(a.q, x.q) * w;
    };
    accX(acc->m_RootX, p->m_RootX);
    for (int g = 0; g < kGoalCount; ++g)
        accX(acc->m_GoalArray[g].m_X, p->m_GoalArray[g].m_X);
    for (int m = 0; m < kMuscleCount; ++m)
        acc->m_DoFArray[m] += w * p->m_DoFArray[m];
    for (int f = 0; f < kFingerMuscleCount; ++f)
    {
        acc->m_LeftHandPose.m_DoFArray[f] += w * p->m_LeftHandPose.m_DoFArray[f];
        acc->m_RightHandPose.m_DoFArray[f] += w * p->m_RightHandPose.m_DoFArray[f];
    }
    for (int k = 0; k < kTDoFCount; ++k)
        acc->m_TDoFArray[k] += p->m_TDoFArray[k] * w;
}

void NormalizeHumanPose(HumanPose* acc, const float* total)
{
    // Weight missing from 1 is filled with the identity rotation. A total of 0.7 adds 0.3 of
    // identity; a total of 0 on a cleared pose gives pure identity instead of normalizing a zero
    // quaternion. Totals of 1 or more add nothing.
    const float r = std::clamp(1.0f - *total, 0.0f, 1.0f);
    // Only rotations are treated. Translations and muscles stay as weighted sums and are not
    // divided by the total.
    ForEachTransform(acc, [r](xform& x, int) { x.q = qnormalize(x.q + float4(0, 0, 0, r)); });
}

void BlendHumanPoseOverride(HumanPose* d, const HumanPose* s, const HumanPoseMask& mask, float w)
{
    // Written as a negated test so that NaN is rejected along with zero and negative weights.
    if (!(w > 0.0f))
        return;
    // From weight 1 up the source is copied, which also keeps larger weights from overshooting it.
    const bool full = w >= 1.0f;
    auto blendX = [&](xform& dx, const xform& sx) {
        if (full)
            dx = sx;
        else
            dx = xform(dx.t + (sx.t - dx.t) * w, qnlerp(dx.q, sx.q, w), dx.s + (sx.s - dx.s) * w);
    };
    // With d = 0.2, s = 0.8 and w = 0.25 the result is 0.15 + 0.2 = 0.35.
    auto blendF = [&](float& dv, float sv) { dv = full ? sv : (1.0f - w) * dv + w * sv; };
    // Parts whose bit is clear keep their value in d, unlike in CopyHumanPoseMasked.
    if (mask.Test(kMaskRootBit))
        blendX(d->m_RootX, s->m_RootX);
    for (int g = 0; g < kGoalCount; ++g)
        if (mask.Test(kMaskGoalBit + g))
            blendX(d->m_GoalArray[g].m_X, s->m_GoalArray[g].m_X);
    for (int m = 0; m < kMuscleCount; ++m)
        if (mask.Test(kMaskMuscleBit + m))
            blendF(d->m_DoFArray[m], s->m_DoFArray[m]);
    for (int f = 0; f < kFingerMuscleCount; ++f)
    {
        if (mask.Test(kMaskLeftHandBit))
            blendF(d->m_LeftHandPose.m_DoFArray[f], s->m_LeftHandPose.m_DoFArray[f]);
        if (mask.Test(kMaskRightHandBit))
            blendF(d->m_RightHandPose.m_DoFArray[f], s->m_RightHandPose.m_DoFArray[f]);
    }
    for (int k = 0; k < kTDoFCount; ++k)
        if (mask.Test(kMaskTDoFBit + k))
            d->m_TDoFArray[k] = full ? s->m_TDoFArray[k] : d->m_TDoFArray[k] * (1.0f - w) + s->m_TDoFArray[k] * w;
}

// Adds s as an offset on top of d, of the kind SubtractHumanPose produces. The weight has no upper
// limit: at 2, muscle offsets count twice.
void BlendHumanPoseAdditive(HumanPose* d, const HumanPose* s, const HumanPoseMask& mask, float w)
{
    if (!(w > 0.0f))
        return;
    auto addX = [w](xform& dx, const xform& sx) {
        // The offset is in d's own frame, so it is scaled and rotated by d first. This must come
        // before the next line, which changes the rotation used here.
        dx.t = dx.t + rotate(dx.q, (sx.t * w) * dx.s);
        dx.q = qmul(dx.q, qweight(sx.q, w));
    };
    if (mask.Test(kMaskRootBit))
        addX(d->m_RootX, s->m_RootX);
    for (int g = 0; g < kGoalCount; ++g)
        if (mask.Test(kMaskGoalBit + g))
            addX(d->m_GoalArray[g].m_X, s->m_GoalArray[g].m_X);
    for (int m = 0; m < kMuscleCount; ++m)
        if (mask.Test(kMaskMuscleBit + m))
            d->m_DoFArray[m] += w * s->m_DoFArray[m];
    for (int f = 0; f < kFingerMuscleCount; ++f)
    {
        // One bit stands for a whole hand, so its 20 finger muscles are blended together or not at
        // all.
        if (mask.Test(kMaskLeftHandBit))
            d->m_LeftHandPose.m_DoFArray[f] += w * s->m_LeftHandPose.m_DoFArray[f];
        if (mask.Test(kMaskRightHandBit))
            d->m_RightHandPose.m_DoFArray[f] += w * s->m_RightHandPose.m_DoFArray[f];
    }
    for (int k = 0; k < kTDoFCount; ++k)
        if (mask.Test(kMaskTDoFBit + k))
            d->m_TDoFArray[k] += s->m_TDoFArray[k] * w;
}
}
