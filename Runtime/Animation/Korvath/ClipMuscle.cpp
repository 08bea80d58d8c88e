/*
 * Connects clip curves to a fixed table of muscle slots and to the animator's value arrays.
 * m_IndexArray maps a slot to a curve, and poses and transforms are assembled from slots, with a
 * default for each slot that has no curve. Root motion compares the transforms of two clip times,
 * adds whole cycles for loops and expresses the pose relative to the moving root. For humans,
 * SamplePreviousFrame must fill the previous transforms in MotionOutput before
 * ComputeHumanRootMotion reads them. The rest names the slots and copies curve values, deltas and
 * skeleton poses to and from value arrays.
 */
#include "Runtime/Animation/Korvath/ClipMuscle.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Animation/Korvath/NameHash.h"

namespace korvath
{
using namespace math;

// Marks every slot as unbound. Zero would not do, because 0 is a valid curve index.
ClipMuscleConstant::ClipMuscleConstant()
{
    ConstructHumanPose(&m_DeltaPose);
    for (int32_t& i : m_IndexArray)
        i = -1;
}

uint32_t GetClipCurveCount(const ClipMuscleConstant& c)
{
    return GetClipCurveCount(c.m_Clip.Get());
}

// Slot indices address the sampled values and the delta array alike, so both must agree with the
// curve count. A missing clip passes ValidateClip but has 0 curves, so then any bound slot is
// refused.
bool ValidateClipMuscleConstant(const ClipMuscleConstant* c)
{
    if (!c)
        return false;
    const Clip* clip = c->m_Clip.Get();
    if (!ValidateClip(clip))
        return false;
    const uint32_t curves = GetClipCurveCount(clip);
    for (int32_t i : c->m_IndexArray)
        if (i < -1 || (i >= 0 && uint32_t(i) >= curves))
            return false;
    // Deltas and reference pose are optional: either absent or exactly one per curve.
    if (c->m_ValueArrayDeltaCount != 0 && c->m_ValueArrayDeltaCount != curves)
        return false;
    if (c->m_ValueArrayReferencePoseCount != 0 && c->m_ValueArrayReferencePoseCount != curves)
        return false;
    return true;
}

// Maps normalised time to clip time and also returns the fraction and the whole cycles. Looping at
// 2.25 without offset, from start 1 to stop 3, gives cycles 2, fraction 0.25 and clip time 1.5.
// Without looping the time is clamped to 0..1 and the offset does not shift it, though cycles is
// still taken from the shifted time.
float ComputeClipTime(bool loop, float& normalized, float& cycles, bool negative, float time, float start, float stop,
                      float cycleOffset, float speed)
{
    float ip = 0.0f;
    const float f = std::modf(time + cycleOffset, &ip);
    cycles = ip;
    const float c = time < 0.0f ? 0.0f : (time > 1.0f ? 1.0f : time);
    float x = loop ? f : c;
    // modf keeps the sign, so -0.25 leaves a fraction of -0.25; adding one turns it into 0.75.
    if (loop && negative)
        x += 1.0f;
    // Backward playback reads the clip from its stop end. signbit also counts -0.0 as backward.
    if (std::signbit(speed))
        x = 1.0f - x;
    normalized = x;
    return start + (stop - start) * x;
}

namespace
{
// Samples the one curve bound to a slot, or returns the caller's default when the slot is unbound,
// there is no clip or the index is out of range. It moves the shared key cache, so reading slots
// at alternating times makes the stream restart.
float Slot(const ClipMuscleConstant& c, ClipMemory& m, int slot, float t, float def)
{
    const int32_t i = c.m_IndexArray[slot];
    const Clip* clip = c.m_Clip.Get();
    if (i < 0 || !clip || uint32_t(i) >= GetClipCurveCount(clip))
        return def;
    return SampleClipCurve(clip, t, &m, uint32_t(i));
}

// Reads seven consecutive slots: three for translation, four for rotation. The last defaults to 1
// and the others to 0, so a wholly unbound group yields no translation and the identity rotation.
// value is any callable that takes a slot and a default.
template<class F> xform Assemble(F value, int first)
{
    xform x;
    x.t = float4(value(first, 0.0f), value(first + 1, 0.0f), value(first + 2, 0.0f), 0.0f);
    x.q = qnormalize(float4(value(first + 3, 0.0f), value(first + 4, 0.0f), value(first + 5, 0.0f), value(first + 6, 1.0f)));
    return x;
}

xform SampleGroup(const ClipMuscleConstant& c, ClipMemory& m, int first, float t)
{
    return Assemble([&](int slot, float def) { return Slot(c, m, slot, t, def); }, first);
}

// Takes the recorded start or stop value of each curve instead of sampling, so it needs no
// ClipMemory and leaves the key cache alone.
xform DeltaGroup(const ClipMuscleConstant& c, int first, bool stop)
{
    return Assemble(
        [&](int slot, float def) {
            const int32_t i = c.m_IndexArray[slot];
            if (i < 0 || uint32_t(i) >= c.m_ValueArrayDeltaCount)
                return def;
            const ValueDelta& d = c.m_ValueArrayDelta[i];
            return stop ? d.m_Stop : d.m_Start;
        },
        first);
}

// One bound slot out of the seven is enough; Assemble supplies defaults for the others.
bool AnyBound(const ClipMuscleConstant& c, int first)
{
    for (int s = first; s < first + 7; ++s)
        if (c.m_IndexArray[s] != -1)
            return true;
    return false;
}
}

xform SampleMotionX(const ClipMuscleConstant& c, ClipMemory& m, float t) { return SampleGroup(c, m, kMotionSlot, t); }
xform SampleRootX(const ClipMuscleConstant& c, ClipMemory& m, float t) { return SampleGroup(c, m, kRootSlot, t); }
xform SampleGoalX(const ClipMuscleConstant& c, ClipMemory& m, int32_t goal, float t)
{
    // Goals 0 to 3 each occupy seven slots in a row; an index outside that range yields a default
    // transform.
    return goal >= 0 && goal < kGoalCount ? SampleGroup(c, m, kGoalSlot + 7 * goal, t) : xform();
}
xform GetMotionStartX(const ClipMuscleConstant& c) { return DeltaGroup(c, kMotionSlot, false); }
xform GetMotionStopX(const ClipMuscleConstant& c) { return DeltaGroup(c, kMotionSlot, true); }
xform GetRootStartX(const ClipMuscleConstant& c) { return DeltaGroup(c, kRootSlot, false); }
xform GetRootStopX(const ClipMuscleConstant& c) { return DeltaGroup(c, kRootSlot, true); }
bool HasMotionCurves(const ClipMuscleConstant& c) { return AnyBound(c, kMotionSlot); }
bool HasRootCurves(const ClipMuscleConstant& c) { return AnyBound(c, kRootSlot); }

// Has to run before ComputeHumanRootMotion, which takes the previous root, motion and feet from
// the output and does not sample them again. Calling it before the current frame is sampled also
// spares the key cache a restart in forward play.
void SamplePreviousFrame(const ClipMuscleConstant& c, const ClipMuscleInput& in, MotionOutput& out, ClipMemory& m)
{
    float x, n;
    const float t = ComputeClipTime(c.m_LoopTime, x, n, in.m_Time < 0.0f, in.m_PreviousTime, c.m_StartTime, c.m_StopTime,
                                    c.m_CycleOffset + in.m_InputCycleOffset, in.m_Speed);
    // All four samples use the same time, so only the first one that reads a streamed curve moves
    // the cache.
    out.m_PreviousMotionX = SampleMotionX(c, m, t);
    out.m_PreviousRootX = SampleRootX(c, m, t);
    out.m_PreviousLeftFootX = SampleGoalX(c, m, 0, t);
    out.m_PreviousRightFootX = SampleGoalX(c, m, 1, t);
}

namespace
{
// Shared by the two functions below, which differ only in where a slot's value comes from. Unbound
// muscles, finger muscles and translation degrees of freedom become 0.
template<class V> void FillPose(const ClipMuscleConstant& c, V value, HumanPose& out)
{
    out.m_RootX = Assemble(value, kRootSlot);
    for (int g = 0; g < kGoalCount; ++g)
    {
        const xform x = Assemble(value, kGoalSlot + 7 * g);
        out.m_GoalArray[g].m_X.t = x.t;
        out.m_GoalArray[g].m_X.q = x.q;
    }
    for (int m = 0; m < kMuscleCount; ++m)
        out.m_DoFArray[m] = value(kMuscleSlot + m, 0.0f);
    for (int f = 0; f < kFingerMuscleCount; ++f)
    {
        out.m_LeftHandPose.m_DoFArray[f] = value(kLeftFingerSlot + f, 0.0f);
        out.m_RightHandPose.m_DoFArray[f] = value(kRightFingerSlot + f, 0.0f);
    }
    for (int k = 0; k < kTDoFCount; ++k)
        out.m_TDoFArray[k] = float4(value(kTDoFSlot + 3 * k, 0.0f), value(kTDoFSlot + 3 * k + 1, 0.0f), value(kTDoFSlot + 3 * k + 2, 0.0f), 0);
    (void)c;
}
}

// Expects values indexed by curve, as SampleClip writes them. A slot whose curve lies at or beyond
// count falls back to its default.
void GetHumanPoseFromValues(const ClipMuscleConstant& c, const float* values, uint32_t count, HumanPose& out)
{
    FillPose(
        c,
        [&](int slot, float def) {
            const int32_t i = c.m_IndexArray[slot];
            return (i >= 0 && uint32_t(i) < count) ? values[i] : def;
        },
        out);
}

void GetHumanPoseFromDeltaStart(const ClipMuscleConstant& c, const ValueDelta* deltas, uint32_t count, HumanPose& out)
{
    FillPose(
        c,
        [&](int slot, float def) {
            const int32_t i = c.m_IndexArray[slot];
            return (i >= 0 && uint32_t(i) < count) ? deltas[i].m_Start : def;
        },
        out);
}

// [SECTION] Root motion
namespace
{
// Applies b within the space of a. Scale is dropped and set to 1, unlike with mul, so motion
// transforms stay rigid.
xform Comp(const xform& a, const xform& b)
{
    return xform(a.t + rotate(a.q, b.t), qmul(a.q, b.q), float4(1, 1, 1, 1));
}
// The transform that leads from m to x: for unit rotations Comp(m, Rel(m, x)) gives x back. Much
// of the root motion code depends on this pairing.
xform Rel(const xform& m, const xform& x)
{
    const float4 cq = qconj(m.q);
    return xform(rotate(cq, x.t - m.t), qmul(cq, x.q), float4(1, 1, 1, 1));
}
xform InvNoScale(const xform& a)
{
    const float4 cq = qconj(a.q);
    return xform(rotate(cq, -a.t), cq, float4(1, 1, 1, 1));
}
// Keeps position and scale but reduces the rotation to its heading.
xform Yaw(const xform& x)
{
    return xform(x.t, YawRotation(x.q), x.s);
}
int32_t CycleNumber(float cycles)
{
    // Bounded before the conversion, because converting a float outside the int32_t range is
    // undefined.
    return int32_t(std::clamp(cycles, -1073741824.0f, 1073741824.0f));
}
}

// Removes the tilt from a rotation and keeps its turn about the Y axis, by turning the rotated up
// axis back to vertical.
float4 YawRotation(const float4& q)
{
    // The Y axis after rotation by q.
    const float4 v(2 * (q.x * q.y - q.w * q.z), 2 * (q.w * q.w + q.y * q.y - 0.5f), 2 * (q.y * q.z + q.w * q.x), 0);
    // Shortest rotation from v back to +Y, not yet of unit length: the cross product of the two in
    // x, y, z and dot product plus length in w. If q only turns about Y, v is (0, 1, 0) and r is
    // (0, 0, 0, 2), which turns nothing.
    const float4 r(-v.z, 0.0f, v.x, v.y + length3(v));
    return qmul(r, q);
}

// Applies one cycle's movement n times; less than one cycle gives the default transform.
xform ComputeCycleX(const xform& delta, int32_t n)
{
    // Square and multiply: a huge cycle count costs log(n) products, not n.
    xform result;
    if (n < 1)
        return result;
    xform base(delta.t, delta.q, float4(1, 1, 1, 1));
    uint32_t k = uint32_t(n);
    while (k)
    {
        // n = 5 is binary 101, so the result takes in the first power and the fourth. All factors
        // are powers of one transform, so the order in which they are multiplied does not matter.
        if (k & 1u)
            result = Comp(result, base);
        base = Comp(base, base);
        k >>= 1;
    }
    return result;
}

// Movement from prev to cur across m loop seams: from prev to stop, m - 1 full cycles, then from
// start to cur. On a straight line with start 0, stop 10, prev 9 and cur 2, one seam gives 1 + 2 =
// 3 and three seams give 1 + 20 + 2 = 23.
xform ComputeLoopDeltaX(const xform& cur, const xform& prev, const xform& start, const xform& stop, int32_t m)
{
    // No seam between the two times, so the plain difference is enough.
    if (m <= 0)
        return Rel(prev, cur);
    xform r = Comp(InvNoScale(prev), stop);
    r = Comp(r, ComputeCycleX(Rel(start, stop), m - 1));
    r = Comp(r, InvNoScale(start));
    return Comp(r, cur);
}

namespace
{
// A share w of a correction, used to spread the gap between the loop's ends over the cycle.
xform Scaled(const xform& c, float w)
{
    return xform(c.t * w, qweight(c.q, w), float4(1, 1, 1, 1));
}
// Reflects across the plane x = 0: the x translation changes sign, and so do the y and z parts of
// the rotation.
xform MirrorX(const xform& x)
{
    return xform(float4(-x.t.x, x.t.y, x.t.z, 0), float4(x.q.x, -x.q.y, -x.q.z, x.q.w), x.s);
}
float4 MirrorT(const float4& t) { return float4(-t.x, t.y, t.z, t.w); }
float4 MirrorQ(const float4& q) { return float4(q.x, -q.y, -q.z, q.w); }

// S is added to a position and E is multiplied in front of a rotation; ApplySettings does both.
struct ClipSettings
{
    float4 S;
    float4 E;
};

// Derives the offsets from the clip's start transform, so start must be passed in before any
// settings have been applied to it.
ClipSettings MakeSettings(const ClipMuscleConstant& c, const xform& start)
{
    ClipSettings k;
    k.S = float4(0, c.m_Level, 0, 0);
    // Subtracting the start height puts the start at m_Level: with level 0.1 and a start height of
    // 0.9 the shift is -0.8. Without the flag the clip keeps its own height and m_Level is added.
    if (c.m_KeepOriginalPositionY)
        k.S.y = c.m_Level - start.t.y;
    if (c.m_KeepOriginalPositionXZ)
        k.S.x = -start.t.x, k.S.z = -start.t.z;
    const float a = c.m_OrientationOffsetY * 0.017453292f;
    const float pi = 3.1415927f, twoPi = 6.2831855f;
    const float m = std::fabs(a) + pi;
    // Wraps the angle into half a turn either way: 270 degrees becomes -90. It works on the
    // absolute value, so the sign is put back below.
    float w = (m - std::trunc(m / twoPi) * twoPi) - pi;
    if (a < 0.0f)
        w = -w;
    // Kept just short of a quarter turn, so the tangent on the next line stays finite.
    const float h = std::clamp(w * 0.5f, -1.5707954f, 1.5707954f);
    // Normalising (0, tan h, 0, 1) gives (0, sin h, 0, cos h), a turn about Y by twice h.
    k.E = qnormalize(float4(0, fast_sin(h) / fast_cos(h), 0, 1));
    if (c.m_KeepOriginalOrientation)
        k.E = qmul(k.E, qconj(start.q));
    return k;
}

// The position is shifted but not turned by E.
void ApplySettings(const ClipSettings& k, xform& x)
{
    x.t += k.S;
    x.q = qmul(k.E, x.q);
}

// Pins the chosen channels to the start value, which removes them from the root motion. Since the
// body is later taken relative to this transform, the movement stays visible in the pose. start
// must already have the settings applied.
void LoopBlendSettings(const ClipMuscleConstant& c, const xform& start, xform& x)
{
    if (c.m_LoopBlendOrientation)
        x.q = start.q;
    if (c.m_LoopBlendPositionY)
        x.t.y = start.t.y;
    if (c.m_LoopBlendPositionXZ)
        x.t.x = start.t.x, x.t.z = start.t.z;
}

// Movement of the root over this frame. start and stop are references because they may come back
// exchanged, so callers must finish any work that needs the original order first.
xform DeltaOfFrame(const ClipMuscleConstant& c, const ClipMuscleInput& in, bool motion, const xform& cur, const xform& prev,
                   xform& start, xform& stop, float nCur, float nPrev)
{
    // A backward loop swaps start and stop for the caller too: the generic output reports them swapped.
    xform delta;
    if (c.m_LoopTime)
    {
        // Number of loop seams crossed, negative if time ran backwards. Going from cycle 2 to
        // cycle 1 at positive speed gives -1, so start and stop swap and one seam is counted.
        const int32_t m = CycleNumber(nCur) - CycleNumber(nPrev);
        if ((m < 0) != (in.m_Speed < 0.0f))
            std::swap(start, stop);
        delta = ComputeLoopDeltaX(cur, prev, start, stop, m < 0 ? -m : m);
    }
    else if (in.m_Time == in.m_PreviousTime)
        delta = xform(float4(0, 0, 0, 0), float4(0, 0, 0, 1), float4(1, 1, 1, 1));
    else
        delta = Rel(prev, cur);
    const float w = delta.q.w == 0.0f ? 0.000001f : delta.q.w;
    // Dividing by w leaves the tangent of the half angle per axis, the same for q and -q.
    // Rebuilding with w = 1 below then picks the shorter rotation: (0, 0.6, 0, 0.8) gives 0.75 and
    // normalises back to itself.
    float4 v(delta.q.x / w, delta.q.y / w, delta.q.z / w, 0);
    // Without motion curves the root only turns about Y, and channels pinned by the loop settings
    // must not move it at all. Authored motion curves are passed on unchanged.
    if (!motion)
    {
        v.x = v.z = 0.0f;
        if (c.m_LoopBlendPositionY)
            delta.t.y = 0.0f;
        if (c.m_LoopBlendPositionXZ)
            delta.t.x = delta.t.z = 0.0f;
        if (c.m_LoopBlendOrientation)
            v = float4(0, 0, 0, 0);
    }
    delta.q = qnormalize(float4(v.x, v.y, v.z, 1.0f));
    delta.s = float4(1, 1, 1, 1);
    return delta;
}

// Speed of a foot between two frames. The current foot is carried by delta into the previous
// frame's space first, so a foot that stays planted while the body advances has no speed. dt must
// not be 0; the caller deals with that case.
void FootSpeeds(const xform& delta, const xform& foot, const xform& previous, float dt, float& linear, float& angular)
{
    const float4 d = delta.t + rotate(delta.q, foot.t) - previous.t;
    linear = length3(d) / dt;
    const float4 r = qmul(qmul_raw(qconj(previous.q), delta.q), foot.q);
    const float w = r.w == 0.0f ? 0.000001f : r.w;
    // Half angles per axis, doubled on the next line: a ratio of 0.75 is 0.6435, so 1.287 radians.
    const float4 a(std::atan(r.x / w), std::atan(r.y / w), std::atan(r.z / w), 0);
    angular = length3(a * 2.0f) / dt;
}
}

// Root motion for rigs without a human pose. It prefers motion curves, falls back to the heading
// and position of the root curves, and reports no motion if the clip has neither. Both frames are
// sampled here, so SamplePreviousFrame is not needed.
void ComputeGenericRootMotion(const ClipMuscleConstant& c, const ClipMuscleInput& in, MotionOutput& out, ClipMemory& mem)
{
    const float offset = c.m_CycleOffset + in.m_InputCycleOffset;
    float xCur, nCur, xPrev, nPrev;
    const float tCur = ComputeClipTime(c.m_LoopTime, xCur, nCur, in.m_Time < 0.0f, in.m_Time, c.m_StartTime, c.m_StopTime, offset, in.m_Speed);
    const float tPrev =
        ComputeClipTime(c.m_LoopTime, xPrev, nPrev, in.m_Time < 0.0f, in.m_PreviousTime, c.m_StartTime, c.m_StopTime, offset, in.m_Speed);
    const bool motion = HasMotionCurves(c);
    xform startX, stopX, prevX, curX;
    if (motion)
    {
        startX = GetMotionStartX(c);
        stopX = GetMotionStopX(c);
        curX = SampleMotionX(c, mem, tCur);
        prevX = SampleMotionX(c, mem, tPrev);
    }
    else if (HasRootCurves(c))
    {
        startX = Yaw(GetRootStartX(c));
        stopX = Yaw(GetRootStopX(c));
        prevX = Yaw(SampleRootX(c, mem, tPrev));
        curX = Yaw(SampleRootX(c, mem, tCur));
        // Taken from the start transform before the loop below changes it.
        const ClipSettings settings = MakeSettings(c, startX);
        for (xform* x : {&startX, &stopX, &prevX, &curX})
            ApplySettings(settings, *x);
        // startX is left out because it is the reference the others are pinned to; it has its
        // settings by now.
        for (xform* x : {&stopX, &prevX, &curX})
            LoopBlendSettings(c, startX, *x);
    }
    else
    {
        // Only the velocities and the motion transform are written on this path.
        out.m_Velocity = out.m_AngularVelocity = float4(0, 0, 0, 0);
        out.m_MotionX = xform();
        return;
    }
    // Must come before startX and stopX are stored, since it may exchange them.
    const xform delta = DeltaOfFrame(c, in, motion, curX, prevX, startX, stopX, nCur, nPrev);
    // Normalised time back to seconds: from 0.5 to 0.6 in a 2 second clip at speed 2 is 0.1 * 2 /
    // 2 = 0.1. Speed 0 gives a step of 0 and avoids the division.
    out.m_DeltaTime = in.m_Speed == 0.0f ? 0.0f : (in.m_Time - in.m_PreviousTime) * (c.m_StopTime - c.m_StartTime) / std::fabs(in.m_Speed);
    SetMotionVelocities(out, delta);
    out.m_MotionX = curX;
    out.m_MotionStartX = startX;
    out.m_MotionStopX = stopX;
}

// Computes the human root motion, the pose relative to it, the target transform and the foot
// speeds. values must hold the curves of the current frame, and out must already carry the
// transforms from SamplePreviousFrame. The numbered steps depend on their order: settings change
// the motion transforms, the body is taken relative to the result, and mirroring comes after all
// of that.
void ComputeHumanRootMotion(const ClipMuscleConstant& c, const ClipMuscleInput& in, const float* values, uint32_t valueCount,
                            MotionOutput& out, HumanPose& pose, ClipMemory& mem)
{
    const float offset = c.m_CycleOffset + in.m_InputCycleOffset;
    float xCur, nCur, xPrev, nPrev;
    const float tCur = ComputeClipTime(c.m_LoopTime, xCur, nCur, in.m_Time < 0.0f, in.m_Time, c.m_StartTime, c.m_StopTime, offset, in.m_Speed);
    // Called for xPrev and nPrev alone; the previous transforms are already in out, so the
    // returned clip time is not needed.
    ComputeClipTime(c.m_LoopTime, xPrev, nPrev, in.m_Time < 0.0f, in.m_PreviousTime, c.m_StartTime, c.m_StopTime, offset, in.m_Speed);
    const bool motion = HasMotionCurves(c);
    // A mirrored clip played with mirrored input cancels out.
    const bool mirror = c.m_Mirror != in.m_InputMirror;
    // m_DeltaPose holds the step from the stop pose back to the start pose, so undoing it from the
    // start gives the stop root without sampling.
    const xform stopRoot = mul(c.m_StartX, inverse(c.m_DeltaPose.m_RootX));
    GetHumanPoseFromValues(c, values, valueCount, pose);

    // 1. Motion transforms.
    xform startX, stopX, prevX, curX;
    if (motion)
    {
        startX = GetMotionStartX(c);
        stopX = GetMotionStopX(c);
        curX = SampleMotionX(c, mem, tCur);
        prevX = out.m_PreviousMotionX;
    }
    else
    {
        startX = Yaw(c.m_StartX);
        stopX = Yaw(stopRoot);
        prevX = Yaw(out.m_PreviousRootX);
        curX = Yaw(pose.m_RootX);
    }
    // A target at exactly 1 starts from the stop transform as it was before the feet lowered it.
    const xform stopBeforeFeet = stopX;

    // 2. Height from feet.
    const float4 stopLeft = mul(stopRoot, mul(c.m_LeftFootStartX, inverse(c.m_DeltaPose.m_GoalArray[0].m_X))).t;
    const float4 stopRight = mul(stopRoot, mul(c.m_RightFootStartX, inverse(c.m_DeltaPose.m_GoalArray[1].m_X))).t;
    if (!motion && c.m_HeightFromFeet)
    {
        // Lowers a transform to the lowest of itself and both feet, never raises it: root at 1.0
        // with feet at 0.1 and 0.05 gives 0.05.
        auto lower = [](xform& x, const float4& l, const float4& r) { x.t.y = std::min(x.t.y, std::min(l.y, r.y)); };
        lower(startX, mul(c.m_StartX, c.m_LeftFootStartX).t, mul(c.m_StartX, c.m_RightFootStartX).t);
        lower(stopX, stopLeft, stopRight);
        lower(prevX, mul(out.m_PreviousRootX, out.m_PreviousLeftFootX).t, mul(out.m_PreviousRootX, out.m_PreviousRightFootX).t);
        lower(curX, mul(pose.m_RootX, pose.m_GoalArray[0].m_X).t, mul(pose.m_RootX, pose.m_GoalArray[1].m_X).t);
    }

    // Target sampling.
    const int32_t k = (in.m_TargetIndex >= 0 && in.m_TargetIndex <= 5) ? in.m_TargetIndex : 0;
    const float u = in.m_TargetTime;
    float xU, nU;
    const float tU = ComputeClipTime(c.m_LoopTime, xU, nU, u < 0.0f, u, c.m_StartTime, c.m_StopTime, offset, in.m_Speed);
    xform targetMotion, targetRoot, targetGoal;
    float4 targetLeft, targetRight;
    float goalTime;
    // A looping clip without offset would wrap time 1 to fraction 0 and return the start, so the
    // stop transforms are used instead.
    if (u == 1.0f)
    {
        targetMotion = stopBeforeFeet;
        targetRoot = stopRoot;
        goalTime = c.m_StopTime;
        targetLeft = stopLeft;
        targetRight = stopRight;
    }
    else
    {
        targetRoot = SampleRootX(c, mem, tU);
        targetLeft = mul(targetRoot, SampleGoalX(c, mem, 0, tU)).t;
        targetRight = mul(targetRoot, SampleGoalX(c, mem, 1, tU)).t;
        targetMotion = motion ? SampleMotionX(c, mem, tU) : Yaw(targetRoot);
        goalTime = tU;
    }
    // Negative for root and body targets, and not used for them.
    int32_t goal = k - 2;
    if (k >= 2)
    {
        // Flipping the lowest bit exchanges 0 with 1 and 2 with 3. The mirrored result for one
        // side has to be sampled from the other.
        if (mirror)
            goal ^= 1; // left and right exchange
        targetGoal = SampleGoalX(c, mem, goal, goalTime);
    }
    if (!motion && c.m_HeightFromFeet)
        targetMotion.t.y = std::min(targetMotion.t.y, std::max(targetLeft.y, targetRight.y));

    // 3. Clip settings (without motion curves).
    if (!motion)
    {
        const ClipSettings settings = MakeSettings(c, startX);
        for (xform* x : {&startX, &stopX, &prevX, &curX, &targetMotion})
            ApplySettings(settings, *x);
        for (xform* x : {&stopX, &prevX, &curX, &targetMotion})
            LoopBlendSettings(c, startX, *x);
        out.m_PositionXZWeight = c.m_LoopBlendPositionXZ ? 0.0f : 1.0f;
    }
    // Taken after settings and pinning, so the body makes up for whatever they changed in the
    // motion transform.
    xform targetBody = Rel(targetMotion, targetRoot);

    // Body-relative values.
    xform body = Rel(curX, pose.m_RootX);
    xform prevBody = Rel(prevX, out.m_PreviousRootX);

    // Loop blend.
    if (c.m_LoopTime && c.m_LoopBlend)
    {
        HumanPose correction;
        ConstructHumanPose(&correction);
        WeightHumanPose(&correction, &c.m_DeltaPose, xCur);
        AddHumanPose(&pose, &pose, &correction);
        // Body relative to motion at both ends of the clip. C is the step from the end to the
        // start, so adding all of it at the stop gives the start. This needs startX and stopX
        // before DeltaOfFrame can exchange them.
        const xform relS = Rel(startX, c.m_StartX), relE = Rel(stopX, stopRoot);
        const float4 cq = qconj(relE.q);
        const xform C(rotate(cq, relS.t - relE.t), qmul(cq, relS.q), float4(1, 1, 1, 1));
        body = Comp(body, Scaled(C, xCur));
        prevBody = Comp(prevBody, Scaled(C, xPrev));
        // The previous feet belong to the previous frame, so they take its fraction and not the
        // current one.
        out.m_PreviousLeftFootX = mul(out.m_PreviousLeftFootX, Scaled(c.m_DeltaPose.m_GoalArray[0].m_X, xPrev));
        out.m_PreviousRightFootX = mul(out.m_PreviousRightFootX, Scaled(c.m_DeltaPose.m_GoalArray[1].m_X, xPrev));
        // Moves the target on by the cycles between now and then: from time 3.75 to a target at
        // 4.25 one cycle is added. A target in the same or an earlier cycle is not moved.
        targetMotion = Comp(targetMotion, ComputeCycleX(Rel(startX, stopX), CycleNumber(nU) - CycleNumber(nCur)));
        targetBody = Comp(targetBody, Scaled(C, xU));
        if (k >= 2)
            targetGoal = mul(targetGoal, Scaled(c.m_DeltaPose.m_GoalArray[goal].m_X, xU));
    }

    // Pose, goals and previous feet relative to the motion transform.
    pose.m_RootX = xform(body.t, body.q, float4(1, 1, 1, 1));
    for (HumanGoal& g : pose.m_GoalArray)
    {
        const xform r = Comp(body, g.m_X);
        g.m_X.t = r.t;
        g.m_X.q = r.q;
    }
    // Uses the previous body, which puts the feet in the previous motion space, as FootSpeeds
    // expects.
    for (xform* foot : {&out.m_PreviousLeftFootX, &out.m_PreviousRightFootX})
    {
        const xform r = Comp(prevBody, *foot);
        foot->t = r.t;
        foot->q = r.q;
    }

    // 4. Delta, motion and target.
    xform delta = DeltaOfFrame(c, in, motion, curX, prevX, startX, stopX, nCur, nPrev);
    out.m_MotionX = curX;
    // Target motion as seen from the current motion transform; body and goal are chained onto it
    // further down.
    xform targetPart = Rel(curX, targetMotion);
    // All results are mirrored together at the end, so everything above can work in the clip's own
    // space.
    if (mirror)
    {
        MirrorHumanPose(&pose);
        delta.t = MirrorT(delta.t);
        delta.q = MirrorQ(delta.q);
        // After a reflection the left foot's path belongs to the right foot.
        std::swap(out.m_PreviousLeftFootX, out.m_PreviousRightFootX);
        // The factor (0, 1, 0, 0) is a half turn about Y, applied to the feet after the
        // reflection. The target goal below gets the same for a foot (index 2 or 3) and a half
        // turn about Z for a hand.
        for (xform* foot : {&out.m_PreviousLeftFootX, &out.m_PreviousRightFootX})
            foot->t = MirrorT(foot->t), foot->q = qmul(MirrorQ(foot->q), float4(0, 1, 0, 0));
        targetPart = MirrorX(targetPart);
        targetBody = MirrorX(targetBody);
        if (k >= 2)
            targetGoal = xform(MirrorT(targetGoal.t), qmul(MirrorQ(targetGoal.q), k <= 3 ? float4(0, 1, 0, 0) : float4(0, 0, 1, 0)),
                               targetGoal.s);
    }
    xform target = targetPart;
    // Each kind of target builds on the one before: root, then body, then goal within the body.
    if (k >= 1)
        target = Comp(target, targetBody);
    if (k >= 2)
        target = Comp(target, targetGoal);
    target.s = float4(1, 1, 1, 1);
    out.m_TargetX = target;

    // 5. Time step, velocities and foot speeds.
    out.m_DeltaTime = in.m_Speed == 0.0f ? 0.0f : (in.m_Time - in.m_PreviousTime) * (c.m_StopTime - c.m_StartTime) / std::fabs(in.m_Speed);
    SetMotionVelocities(out, delta);
    // With no time step there is no speed, and dividing by it would give infinities or NaN.
    if (out.m_DeltaTime == 0.0f)
        out.m_FootSpeed = float4(0, 0, 0, 0);
    else
    {
        const float dt = out.m_DeltaTime;
        // Delta, goals and previous feet have all been mirrored or all been left alone by now, so
        // they can be compared. x and y hold the linear and angular speed of the left foot, z and
        // w those of the right.
        FootSpeeds(delta, pose.m_GoalArray[0].m_X, out.m_PreviousLeftFootX, dt, out.m_FootSpeed.x, out.m_FootSpeed.y);
        FootSpeeds(delta, pose.m_GoalArray[1].m_X, out.m_PreviousRightFootX, dt, out.m_FootSpeed.z, out.m_FootSpeed.w);
    }
}

// [SECTION] Clip muscle names
namespace
{
char s_Names[kClipMuscleCount][128];
struct IdEntry
{
    int32_t slot;
    uint32_t id;
};
// Sorted by id once InitializeClipMuscleNames has run, which the binary search in
// FindClipMuscleIndex needs.
IdEntry s_IdTable[kClipMuscleCount];

// Joins up to four parts into a slot's buffer, cutting the name at 127 characters so the
// terminator fits. The buffer is emptied first, so running the initialisation again does not
// append.
void Store(int slot, const char* a, const char* b = "", const char* c = "", const char* d = "")
{
    char* out = s_Names[slot];
    out[0] = 0;
    for (const char* part : {a, b, c, d})
        std::strncat(out, part, 127 - std::strlen(out));
    out[127] = 0;
}
}

// Has to run once before names or ids are looked up. Slots 0 to 6 are motion and 7 to 13 root, so
// slot 0 becomes MotionT.x, slot 3 MotionQ.x and slot 10 RootQ.x. Clips are matched through hashes
// of these names, so changing a spelling changes its id.
void InitializeClipMuscleNames()
{
    static const char* const kT[3] = {".x", ".y", ".z"};
    static const char* const kQ[4] = {".x", ".y", ".z", ".w"};
    for (int i = 0; i < 3; ++i)
        Store(i, "MotionT", kT[i]), Store(7 + i, "RootT", kT[i]);
    for (int i = 0; i < 4; ++i)
        Store(3 + i, "MotionQ", kQ[i]), Store(10 + i, "RootQ", kQ[i]);
    // Must follow the goal order used elsewhere: feet as goals 0 and 1, hands as 2 and 3.
    const int goalBones[kGoalCount] = {kLeftFoot, kRightFoot, kLeftHand, kRightHand};
    for (int g = 0; g < kGoalCount; ++g)
    {
        for (int i = 0; i < 3; ++i)
            Store(kGoalSlot + 7 * g + i, GetHumanBoneName(goalBones[g]), "T", kT[i]);
        for (int i = 0; i < 4; ++i)
            Store(kGoalSlot + 7 * g + 3 + i, GetHumanBoneName(goalBones[g]), "Q", kQ[i]);
    }
    for (int m = 0; m < kMuscleCount; ++m)
        Store(kMuscleSlot + m, GetMuscleName(m));
    for (int f = 0; f < kFingerCount; ++f)
        for (int k = 0; k < kFingerMuscleKinds; ++k)
        {
            // Four slots per finger, so finger 2 with muscle kind 1 lands 9 slots after the first
            // of that hand.
            Store(kLeftFingerSlot + 4 * f + k, "LeftHand.", GetFingerName(f), ".", GetFingerMuscleName(k));
            Store(kRightFingerSlot + 4 * f + k, "RightHand.", GetFingerName(f), ".", GetFingerMuscleName(k));
        }
    for (int k = 0; k < kTDoFCount; ++k)
        for (int i = 0; i < 3; ++i)
            Store(kTDoFSlot + 3 * k + i, GetHumanBoneName(GetTDoFHumanBone(k)), "TDOF", kT[i]);
    // Hashes the finished names, so this must stay below all calls to Store.
    for (int i = 0; i < kClipMuscleCount; ++i)
        s_IdTable[i] = IdEntry{i, ComputeNameId(s_Names[i])};
    std::sort(s_IdTable, s_IdTable + kClipMuscleCount, [](const IdEntry& a, const IdEntry& b) { return a.id < b.id; });
}

// The pointer refers to static storage and must not be freed. An index out of range gives an empty
// string, not null.
const char* GetClipMuscleName(uint32_t slot)
{
    return slot < uint32_t(kClipMuscleCount) ? s_Names[slot] : "";
}

// Returns the slot whose name has this id, or -1 if there is none.
int32_t FindClipMuscleIndex(uint32_t id)
{
    const IdEntry* e = std::lower_bound(s_IdTable, s_IdTable + kClipMuscleCount, id,
                                        [](const IdEntry& a, uint32_t v) { return a.id < v; });
    // The check of the first name covers calls before initialisation: the table is still all zeros
    // then, and id 0 would otherwise match.
    return (e != s_IdTable + kClipMuscleCount && e->id == id && s_Names[0][0]) ? e->slot : -1;
}

// [SECTION] Clip values into value arrays
namespace
{
// Signs for the two product terms in EulerToQuaternion, one row per rotation order. The six orders
// share the same products and differ only in these signs.
const float4 kEulerSigns[6][2] = {
    {float4(1, 1, 1, 1), float4(-1, 1, -1, 1)}, {float4(1, 1, 1, 1), float4(1, 1, -1, -1)},
    {float4(1, -1, 1, 1), float4(-1, 1, 1, 1)}, {float4(1, 1, 1, 1), float4(-1, 1, 1, -1)},
    {float4(1, -1, 1, 1), float4(1, 1, -1, 1)}, {float4(1, -1, 1, 1), float4(1, 1, 1, -1)}};
}

// Converts degrees to a quaternion from half angles. For order 0, (90, 0, 0) gives sine and cosine
// 0.7071 for x, so the result is (0.7071, 0, 0, 0.7071). An unknown order is treated as 0.
float4 EulerToQuaternion(const float4& deg, int32_t order)
{
    if (order < 0 || order > 5)
        order = 0;
    const float k = 0.017453292f * 0.5f;
    const float hx = deg.x * k, hy = deg.y * k, hz = deg.z * k;
    const float cx = fast_cos(hx), sx = fast_sin(hx), cy = fast_cos(hy), sy = fast_sin(hy), cz = fast_cos(hz), sz = fast_sin(hz);
    const float4 a = float4(sx * cz, sx * sz, cx * sz, cx * cz) * cy;
    const float4 b = float4(cx * sz, cx * cz, sx * cz, sx * sz) * sy;
    return kEulerSigns[order][0] * a + kEulerSigns[order][1] * b;
}

// Fills every value of dst from its bound curve, else from def, else from a fixed neutral value
// such as the identity rotation or scale 1. The mask entry becomes true for a bound value and
// takes the unbound argument otherwise, so the caller decides whether defaults count as animated.
// A binding array may be null, which leaves that whole group unbound.
void WriteClipValues(const ValueArray& def, const float* v, uint32_t curveCount, const ClipValueBinding& bind, uint32_t stride,
                     ValueArray& dst, ValueArrayMask& mask, bool unbound)
{
    // A curve index is usable when the curves it reads (first .. first + n - 1) exist.
    auto ok = [curveCount](int32_t c, uint32_t n) { return c >= 0 && uint32_t(c) + n <= curveCount; };
    for (uint32_t k = 0; k < dst.m_PositionCount; ++k)
    {
        const int32_t c = bind.m_Positions ? bind.m_Positions[k] : -1;
        const bool b = ok(c, 3);
        dst.m_PositionValues[k] = b ? float4(v[c], v[c + 1], v[c + 2], 0) : (k < def.m_PositionCount ? def.m_PositionValues[k] : float4());
        if (k < mask.m_PositionCount)
            mask.m_PositionValues[k] = b ? true : unbound;
    }
    for (uint32_t k = 0; k < dst.m_QuaternionCount; ++k)
    {
        const int32_t c = bind.m_Rotations ? bind.m_Rotations[k] : -1;
        const int32_t e = bind.m_EulerRotations ? bind.m_EulerRotations[k] : -1;
        bool b = true;
        // Quaternion curves win over Euler curves when a rotation has both. They are copied as
        // they are, without normalising.
        if (ok(c, 4))
            dst.m_QuaternionValues[k] = float4(v[c], v[c + 1], v[c + 2], v[c + 3]);
        else if (ok(e, 3))
            dst.m_QuaternionValues[k] = EulerToQuaternion(float4(v[e], v[e + 1], v[e + 2], 0), bind.m_RotationOrders ? bind.m_RotationOrders[k] : 0);
        else
        {
            b = false;
            dst.m_QuaternionValues[k] = k < def.m_QuaternionCount ? def.m_QuaternionValues[k] : float4(0, 0, 0, 1);
        }
        if (k < mask.m_QuaternionCount)
            mask.m_QuaternionValues[k] = b ? true : unbound;
    }
    for (uint32_t k = 0; k < dst.m_ScaleCount; ++k)
    {
        const int32_t c = bind.m_Scales ? bind.m_Scales[k] : -1;
        const bool b = ok(c, 3);
        dst.m_ScaleValues[k] = b ? float4(v[c], v[c + 1], v[c + 2], 1) : (k < def.m_ScaleCount ? def.m_ScaleValues[k] : float4(1, 1, 1, 1));
        if (k < mask.m_ScaleCount)
            mask.m_ScaleValues[k] = b ? true : unbound;
    }
    for (uint32_t k = 0; k < dst.m_FloatCount; ++k)
    {
        const int32_t c = bind.m_Floats ? bind.m_Floats[k] : -1;
        const bool b = ok(c, 1);
        dst.m_FloatValues[k] = b ? v[c] : (k < def.m_FloatCount ? def.m_FloatValues[k] : 0.0f);
        if (k < mask.m_FloatCount)
            mask.m_FloatValues[k] = b ? true : unbound;
    }
    // Integers are not stored in the curve: it holds an entry number for m_IntegerTable, and
    // stride is the entry size in bytes.
    for (uint32_t k = 0; k < dst.m_IntCount; ++k)
    {
        const int32_t c = bind.m_Integers ? bind.m_Integers[k] : -1;
        bool b = false;
        if (ok(c, 1) && bind.m_IntegerTable)
        {
            // The curve selects an entry of the table; the offset is checked before it is read.
            const float f = v[c];
            // Also rejects NaN, and keeps the conversion to uint32_t in range.
            if (f >= 0.0f && f < 4294967296.0f)
            {
                // With stride 8, a curve value of 3.7 selects entry 3 at byte 24, so the table
                // must hold at least 28 bytes.
                const uint64_t offset = uint64_t(uint32_t(f)) * stride;
                if (offset + sizeof(int32_t) <= bind.m_IntegerTableSize)
                {
                    int32_t value;
                    // memcpy because the stride need not keep the value aligned.
                    std::memcpy(&value, bind.m_IntegerTable + offset, sizeof(value));
                    dst.m_IntValues[k] = value;
                    b = true;
                }
            }
        }
        if (!b)
            dst.m_IntValues[k] = k < def.m_IntCount ? def.m_IntValues[k] : 0;
        if (k < mask.m_IntCount)
            mask.m_IntValues[k] = b ? true : unbound;
    }
}
}

namespace korvath
{
// Reads the clip's recorded start, stop and reference values into three value arrays. Only entries
// whose mask is set and whose curves exist are written; the others keep what they held.
void ReadClipValueDeltas(const ClipMuscleConstant& c, const ValueArray& layout, const ClipValueBinding& b, const ValueArrayMask& mask,
                         ValueArray& start, ValueArray& stop, ValueArray& reference)
{
    const ValueDelta* d = c.m_ValueArrayDelta.Get();
    const uint32_t n = c.m_ValueArrayDeltaCount;
    // A reference pose whose length differs from the deltas cannot share their indices, so the
    // start values stand in for it.
    const float* ref = c.m_ValueArrayReferencePoseCount == n ? c.m_ValueArrayReferencePose.Get() : nullptr;
    auto ok = [n](int32_t i, uint32_t k) { return i >= 0 && uint32_t(i) + k <= n; };
    // Gathers k consecutive curves into a vector; which selects start (0), stop (1) or reference
    // (2), and w fills the last component when k is 3.
    auto vec = [&](int32_t i, uint32_t k, float w, int which) {
        float v[4] = {0, 0, 0, w};
        for (uint32_t j = 0; j < k; ++j)
            v[j] = which == 0 ? d[i + j].m_Start : which == 1 ? d[i + j].m_Stop : (ref ? ref[i + j] : d[i + j].m_Start);
        return float4(v[0], v[1], v[2], v[3]);
    };
    for (uint32_t k = 0; k < layout.m_PositionCount && k < mask.m_PositionCount; ++k)
    {
        const int32_t i = b.m_Positions ? b.m_Positions[k] : -1;
        // All three outputs need room for the entry, so none is written without the others.
        if (!mask.m_PositionValues[k] || !ok(i, 3) || k >= start.m_PositionCount || k >= stop.m_PositionCount || k >= reference.m_PositionCount)
            continue;
        start.m_PositionValues[k] = vec(i, 3, 0, 0);
        stop.m_PositionValues[k] = vec(i, 3, 0, 1);
        reference.m_PositionValues[k] = vec(i, 3, 0, 2);
    }
    for (uint32_t k = 0; k < layout.m_QuaternionCount && k < mask.m_QuaternionCount; ++k)
    {
        if (!mask.m_QuaternionValues[k] || k >= start.m_QuaternionCount || k >= stop.m_QuaternionCount || k >= reference.m_QuaternionCount)
            continue;
        const int32_t i = b.m_Rotations ? b.m_Rotations[k] : -1;
        const int32_t e = b.m_EulerRotations ? b.m_EulerRotations[k] : -1;
        // The same preference as in WriteClipValues, so the deltas come from the curves that are
        // sampled.
        if (ok(i, 4))
        {
            float4 s0 = vec(i, 4, 0, 0), s1 = vec(i, 4, 0, 1), r = vec(i, 4, 0, 2);
            s0.w = d[i + 3].m_Start, s1.w = d[i + 3].m_Stop, r.w = ref ? ref[i + 3] : d[i + 3].m_Start;
            start.m_QuaternionValues[k] = s0;
            stop.m_QuaternionValues[k] = s1;
            reference.m_QuaternionValues[k] = r;
        }
        else if (ok(e, 3))
        {
            // Euler curves hold degrees: the readers of these arrays blend quaternions, as the
            // sampled values are converted.
            const int32_t order = b.m_RotationOrders ? b.m_RotationOrders[k] : 0;
            start.m_QuaternionValues[k] = EulerToQuaternion(vec(e, 3, 0, 0), order);
            stop.m_QuaternionValues[k] = EulerToQuaternion(vec(e, 3, 0, 1), order);
            reference.m_QuaternionValues[k] = EulerToQuaternion(vec(e, 3, 0, 2), order);
        }
    }
    for (uint32_t k = 0; k < layout.m_ScaleCount && k < mask.m_ScaleCount; ++k)
    {
        const int32_t i = b.m_Scales ? b.m_Scales[k] : -1;
        if (!mask.m_ScaleValues[k] || !ok(i, 3) || k >= start.m_ScaleCount || k >= stop.m_ScaleCount || k >= reference.m_ScaleCount)
            continue;
        // w is 1 for scales and 0 for positions, matching the sampled values.
        start.m_ScaleValues[k] = vec(i, 3, 1, 0);
        stop.m_ScaleValues[k] = vec(i, 3, 1, 1);
        reference.m_ScaleValues[k] = vec(i, 3, 1, 2);
    }
    for (uint32_t k = 0; k < layout.m_FloatCount && k < mask.m_FloatCount; ++k)
    {
        const int32_t i = b.m_Floats ? b.m_Floats[k] : -1;
        if (!mask.m_FloatValues[k] || !ok(i, 1) || k >= start.m_FloatCount || k >= stop.m_FloatCount || k >= reference.m_FloatCount)
            continue;
        start.m_FloatValues[k] = d[i].m_Start;
        stop.m_FloatValues[k] = d[i].m_Stop;
        reference.m_FloatValues[k] = ref ? ref[i] : d[i].m_Start;
    }
}

// Copies a skeleton pose into the value array through each node's binding. Channels with a
// negative or out-of-range index are skipped. b needs an entry for each node visited and, unlike
// in the function below, may not be null.
void WriteSkeletonPoseValues(const Skeleton& s, const SkeletonPose& pose, const SkeletonBinding* b, ValueArray& v)
{
    for (uint32_t i = 0; i < s.m_Count && i < pose.m_Count; ++i)
    {
        const SkeletonBinding& e = b[i];
        if (e.m_Position >= 0 && uint32_t(e.m_Position) < v.m_PositionCount)
            v.m_PositionValues[e.m_Position] = pose.m_X[i].t;
        if (e.m_Rotation >= 0 && uint32_t(e.m_Rotation) < v.m_QuaternionCount)
            v.m_QuaternionValues[e.m_Rotation] = pose.m_X[i].q;
        if (e.m_Scale >= 0 && uint32_t(e.m_Scale) < v.m_ScaleCount)
            v.m_ScaleValues[e.m_Scale] = pose.m_X[i].s;
    }
}

// Builds a local matrix per node from the default pose, replacing each channel that has a bound
// value. Without bindings the default pose is converted as it is.
void ReadSkeletonMatrixPoseValues(const Skeleton& s, const SkeletonPose& def, const ValueArray& v, const SkeletonBinding* b,
                                  const int32_t* reverse, uint32_t reverseCount, SkeletonMatrixPose& out)
{
    const uint32_t n = std::min(s.m_Count, out.m_Count);
    // Starts at 1, so the matrix of node 0 is left for the caller.
    for (uint32_t i = 1; i < n; ++i)
    {
        // Nodes with an entry in reverse are skipped and keep their matrix in out.
        if (reverse && i < reverseCount && reverse[i] != -1)
            continue;
        xform x = i < def.m_Count ? def.m_X[i] : xform();
        if (b)
        {
            const SkeletonBinding& e = b[i];
            if (e.m_Position >= 0 && uint32_t(e.m_Position) < v.m_PositionCount)
                x.t = v.m_PositionValues[e.m_Position];
            if (e.m_Rotation >= 0 && uint32_t(e.m_Rotation) < v.m_QuaternionCount)
                x.q = v.m_QuaternionValues[e.m_Rotation];
            if (e.m_Scale >= 0 && uint32_t(e.m_Scale) < v.m_ScaleCount)
                x.s = v.m_ScaleValues[e.m_Scale];
        }
        out.m_X[i] = XFormToMatrix(x);
    }
}

namespace
{
// Nodes from node up to (not including) stop, top first; bounded by the skeleton size.
int CollectChain(const Skeleton& s, int32_t node, int32_t stop, int32_t* chain, int capacity)
{
    int n = 0;
    int32_t a = node;
    // With parents 5, 3, 1, 0 and stop 0 this collects 5, 3, 1, returned as 1, 3, 5. The capacity
    // also ends the walk if the parent links form a loop.
    while (a >= 0 && a != stop && uint32_t(a) < s.m_Count && n < capacity)
    {
        chain[n++] = a;
        a = s.m_Node[a].m_ParentId;
    }
    std::reverse(chain, chain + n);
    return n;
}
}

// Updates the part of a root motion skeleton between stop and node. index translates a node of rs
// into the skeleton that the bindings and the default pose belong to, and has to cover all nodes
// of rs.
void ReadRootMotionChain(const Skeleton& rs, const SkeletonPose& def, const ValueArray& v, const SkeletonBinding* b,
                         const int32_t* index, SkeletonPose& out, int32_t node, int32_t stop)
{
    int32_t chain[256];
    const int n = CollectChain(rs, node, stop, chain, 256);
    for (int k = 0; k < n; ++k)
    {
        const int32_t a = chain[k];
        const int32_t c = index[a];
        // A node without a counterpart keeps the transform it already has.
        if (c < 0 || uint32_t(a) >= out.m_Count)
            continue;
        const SkeletonBinding& e = b[c];
        const bool defOk = uint32_t(c) < def.m_Count;
        xform& x = out.m_X[a];
        // Each channel is chosen on its own: bound value first, then default pose, else the
        // present value of out stays.
        if (e.m_Position >= 0 && uint32_t(e.m_Position) < v.m_PositionCount)
            x.t = v.m_PositionValues[e.m_Position];
        else if (defOk)
            x.t = def.m_X[c].t;
        if (e.m_Rotation >= 0 && uint32_t(e.m_Rotation) < v.m_QuaternionCount)
            x.q = v.m_QuaternionValues[e.m_Rotation];
        else if (defOk)
            x.q = def.m_X[c].q;
        if (e.m_Scale >= 0 && uint32_t(e.m_Scale) < v.m_ScaleCount)
            x.s = v.m_ScaleValues[e.m_Scale];
        else if (defOk)
            x.s = def.m_X[c].s;
    }
}

// The reverse of ReadRootMotionChain: writes the chain's transforms back to the same bound values.
// Unbound channels have nowhere to go and are dropped, so no default pose is needed.
void WriteRootMotionChain(const Skeleton& rs, const SkeletonPose& pose, const SkeletonBinding* b, const int32_t* index,
                          ValueArray& v, int32_t node, int32_t stop)
{
    int32_t chain[256];
    const int n = CollectChain(rs, node, stop, chain, 256);
    for (int k = 0; k < n; ++k)
    {
        const int32_t a = chain[k];
        const int32_t c = index[a];
        if (c < 0 || uint32_t(a) >= pose.m_Count)
            continue;
        const SkeletonBinding& e = b[c];
        if (e.m_Position >= 0 && uint32_t(e.m_Position) < v.m_PositionCount)
            v.m_PositionValues[e.m_Position] = pose.m_X[a].t;
        if (e.m_Rotation >= 0 && uint32_t(e.m_Rotation) < v.m_QuaternionCount)
            v.m_QuaternionValues[e.m_Rotation] = pose.m_X[a].q;
        if (e.m_Scale >= 0 && uint32_t(e.m_Scale) < v.m_ScaleCount)
            v.m_ScaleValues[e.m_Scale] = pose.m_X[a].s;
    }
}
}
