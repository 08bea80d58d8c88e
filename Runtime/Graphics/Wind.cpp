/*
 * Computes wind in two layers. Registered wind zones are summed into a force on a bounding box,
 * while the tree wind turns a heading and strength into shader vectors. TreeWindManager reduces
 * the directional zones to one vector, adds an offset for each local wind, and passes the result
 * through Steer, which sets a target and then advances the state to the current time.
 * SetShaderProperties copies the finished outputs to a property sheet. The zone list, the random
 * generator and the manager are shared by all callers and take no locks here, so calls must not
 * overlap across threads.
 */
#include "Runtime/Graphics/Wind.h"

#include "Runtime/Core/Allocator/PoolAllocator.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Meshes/MeshTypes.h"
#include "Runtime/EngineServices/TimeManager.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

// ---------------------------------------------------------------------------------------------
// [Perlin noise]

namespace
{
const uint8_t kPermutation[256] = {
    151, 160, 137, 91, 90, 15, 131, 13, 201, 95, 96, 53, 194, 233, 7, 225, 140, 36, 103, 30, 69, 142, 8, 99, 37,
    240, 21, 10, 23, 190, 6, 148, 247, 120, 234, 75, 0, 26, 197, 62, 94, 252, 219, 203, 117, 35, 11, 32, 57, 177,
    33, 88, 237, 149, 56, 87, 174, 20, 125, 136, 171, 168, 68, 175, 74, 165, 71, 134, 139, 48, 27, 166, 77, 146,
    158, 231, 83, 111, 229, 122, 60, 211, 133, 230, 220, 105, 92, 41, 55, 46, 245, 40, 244, 102, 143, 54, 65, 25,
    63, 161, 1, 216, 80, 73, 209, 76, 132, 187, 208, 89, 18, 169, 200, 196, 135, 130, 116, 188, 159, 86, 164, 100,
    109, 198, 173, 186, 3, 64, 52, 217, 226, 250, 124, 123, 5, 202, 38, 147, 118, 126, 255, 82, 85, 212, 207, 206,
    59, 227, 47, 16, 58, 17, 182, 189, 28, 42, 223, 183, 170, 213, 119, 248, 152, 2, 44, 154, 163, 70, 221, 153,
    101, 155, 167, 43, 172, 9, 129, 22, 39, 253, 19, 98, 108, 110, 79, 113, 224, 232, 178, 185, 112, 104, 218, 246,
    97, 228, 251, 34, 242, 193, 238, 210, 144, 12, 191, 179, 162, 241, 81, 51, 145, 235, 249, 14, 239, 107, 49, 192,
    214, 31, 181, 199, 106, 157, 184, 84, 204, 176, 115, 121, 50, 45, 127, 4, 150, 254, 138, 236, 205, 93, 222, 114,
    67, 29, 24, 72, 243, 141, 128, 195, 78, 66, 215, 61, 156, 180};

// The table written twice: indices up to 511.
inline int P(int i) { return kPermutation[i & 255]; }
inline float Fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }
inline float LerpF(float t, float a, float b) { return a + t * (b - a); }
// Picks one of sixteen gradients from the low four bits of the hash. These are the 3D Perlin
// gradients with z held at 0, which is why b can be zero.
inline float Grad(int h, float x, float y)
{
    h &= 15;
    const float a = h < 8 ? x : y;
    const float b = h < 4 ? y : (h == 12 || h == 14 ? x : 0.0f);
    return ((h & 1) == 0 ? a : -a) + ((h & 2) == 0 ? b : -b);
}
} // namespace

// Returns 0 for non-finite input and at every integer lattice point, where all the gradient
// products vanish. The absolute values mirror the noise about both axes, so (-1.5, 2) gives the
// same result as (1.5, 2).
float PerlinNoise(float x, float y)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return 0.0f;
    x = std::fabs(x);
    y = std::fabs(y);
    const float ix = std::trunc(x), iy = std::trunc(y);
    // Only the low 8 bits of the cell index matter; fmod keeps the conversion in range.
    const int X = int(std::fmod(ix, 256.0f)) & 255;
    const int Y = int(std::fmod(iy, 256.0f)) & 255;
    const float fx = std::min(x - ix, 1.0f), fy = std::min(y - iy, 1.0f);
    const float u = Fade(fx), v = Fade(fy);
    // Chained lookups hash the four cell corners. P wraps its index, so X + 1 at 255 reads entry 0
    // and the pattern repeats every 256 cells.
    const int A = P(X) + Y, B = P(X + 1) + Y;
    const int AA = P(A), AB = P(A + 1), BA = P(B), BB = P(B + 1);
    return LerpF(v, LerpF(u, Grad(P(AA), fx, fy), Grad(P(BA), fx - 1, fy)),
                 LerpF(u, Grad(P(AB), fx, fy - 1), Grad(P(BB), fx - 1, fy - 1)));
}

// ---------------------------------------------------------------------------------------------
// [Wind zones]

namespace
{
// The function-local static is built on first call, so zones can register during static
// initialisation of other code.
dynamic_array<WindZone*>& Zones()
{
    static dynamic_array<WindZone*> s_Zones(kMemPhysics);
    return s_Zones;
}

// Sums the squared overshoot per axis; a point inside or on the box gives 0.
float SqrDistanceToBox(const Vector3f& p, const AABB& box)
{
    float d = 0.0f;
    const float c[3] = {box.m_Center.x, box.m_Center.y, box.m_Center.z};
    const float e[3] = {box.m_Extent.x, box.m_Extent.y, box.m_Extent.z};
    const float q[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; ++i)
    {
        const float lo = c[i] - e[i], hi = c[i] + e[i];
        const float out = q[i] < lo ? lo - q[i] : (q[i] > hi ? q[i] - hi : 0.0f);
        d += out * out;
    }
    return d;
}

// Fades a non-directional zone with squared distance: radius 10 and a box 5 away give 1 - 25/100 =
// 0.75. On false, direction is left unwritten, so callers must test the result first.
bool ZoneReach(const WindZone& zone, const AABB& box, Vector3f& direction, float& attenuation)
{
    if (zone.mode == WindZone::kDirectional)
    {
        direction = NormalizeSafe(zone.forward);
        attenuation = 1.0f;
        return true;
    }
    // The negated test also rejects a NaN radius, and it keeps the division below away from zero.
    if (!(zone.radius > 0.0f))
        return false;
    attenuation = 1.0f - SqrDistanceToBox(zone.position, box) / (zone.radius * zone.radius);
    if (attenuation <= 0.0f)
        return false;
    // Aims three quarters of the way up the box: with y from 0 to 10, centre and extent are both 5
    // and the aim point is 7.5.
    const Vector3f top(box.m_Center.x, box.m_Center.y + 0.5f * box.m_Extent.y, box.m_Center.z);
    direction = NormalizeSafe(top - zone.position);
    return true;
}
} // namespace

// Reports the plain windMain, without the distance fade or the pulse that ComputeForce applies.
// The outputs are meaningful only when this returns true.
bool WindZone::GetDirection(const AABB& box, Vector3f& direction, float& strength) const
{
    float attenuation;
    if (!ZoneReach(*this, box, direction, attenuation))
        return false;
    strength = windMain;
    return true;
}

Vector4f WindZone::ComputeForce(const AABB& box, double time) const
{
    Vector3f direction;
    float attenuation;
    if (!ZoneReach(*this, box, direction, attenuation))
        return Vector4f(0, 0, 0, 0);
    // Position shifts the phase so neighbouring boxes do not pulse in step: 10 units along x is 1
    // radian. A frequency of 0.5 gives the fastest cosine a period of 4 seconds.
    const double angle = time * M_PI * windPulseFrequency + 0.1 * box.m_Center.x + 0.1 * box.m_Center.z;
    // Three cosines at unrelated speeds hide the repetition. Their scaled sum stays within about 1
    // of zero, so the pulse stays within windPulseMagnitude of 1.
    const float pulse = 1.0f + windPulseMagnitude * float(std::cos(angle) + std::cos(0.375 * angle) + std::cos(0.05 * angle)) * 0.333f;
    const Vector3f f = direction * windMain;
    const float k = pulse * attenuation;
    return Vector4f(f.x * k, f.y * k, f.z * k, windTurbulence * k);
}

// Stores the bare pointer once, however often it is added. The list does not own zones and
// ComputeWindForce dereferences each entry, so pass a non-null zone and remove it before
// destroying it.
void AddWindZone(WindZone* zone)
{
    if (std::find(Zones().begin(), Zones().end(), zone) == Zones().end())
        Zones().push_back(zone);
}

void RemoveWindZone(WindZone* zone)
{
    auto it = std::find(Zones().begin(), Zones().end(), zone);
    if (it != Zones().end())
        Zones().erase(it);
}

const dynamic_array<WindZone*>& GetWindZones() { return Zones(); }

Vector4f ComputeWindForce(const AABB& box, double time)
{
    Vector4f sum(0, 0, 0, 0);
    for (const WindZone* zone : Zones())
    {
        const Vector4f f = zone->ComputeForce(box, time);
        sum = Vector4f(sum.x + f.x, sum.y + f.y, sum.z + f.z, sum.w + f.w);
    }
    return sum;
}

Vector4f ComputeWindForce(const AABB& box)
{
    TimeManager* time = GetTimeManagerPtr();
    return ComputeWindForce(box, time ? time->GetCurTime() : 0.0);
}

// ---------------------------------------------------------------------------------------------
// [Tree wind]

TreeWindParams::TreeWindParams()
{
    std::memset(bytes, 0, sizeof(bytes));
    SetF(0, 5.0f);
    SetF(4, 2.5f);
    SetF(12, 1.0f);
    SetF(416, 50.0f);
    SetF(420, 2.0f);
    // Both branch groups share one layout, so the same relative offsets fill each; 504 + 120 is
    // the 624 read in Advance.
    for (int group : {504, 636})
    {
        SetF(group + 120, 0.3f);
        SetF(group + 124, 0.75f);
        SetF(group + 128, 0.3f);
    }
    for (int group : {768, 992})
    {
        const float tail[6] = {20.0f, 1.0f, 1.0f, 0.3f, 0.005f, 1.0f};
        for (int i = 0; i < 6; ++i)
            SetF(group + 200 + 4 * i, tail[i]);
    }
    const float scalars[] = {10.0f, 1.0f, 0.005f, 9.0f, 32.0f, 0.4f, 0.05f, 0.5f, 0.5f, -0.5f,
                             0.5f, 0.5f, 0.0f, 0.5f, 1.0f, 1.0f, 4.0f, 1.0f, 1.0f};
    // Fills consecutive floats from byte 1256, so an entry's position decides its meaning: index 6
    // lands on 1280 and index 12 on 1304. Inserting a value would shift all later ones.
    for (int i = 0; i < int(sizeof(scalars) / sizeof(scalars[0])); ++i)
        SetF(1256 + 4 * i, scalars[i]);
}

// Interpolates a curve of ten samples spread evenly over 0 to 1. For s = 0.5, scaled is 4.5, so
// the result is halfway between samples 4 and 5. Negative or NaN input gives the first sample, and
// 1 or more gives the last.
float TreeWindParams::C(int offset, float s) const
{
    const float scaled = s * 9.0f;
    if (!(scaled >= 0.0f))
        return F(offset);
    const int i = scaled >= 9.0f ? 9 : int(scaled);
    if (i > 8)
        return F(offset + 36);
    const float f = scaled - float(i);
    return (1.0f - f) * F(offset + 4 * i) + f * F(offset + 4 * (i + 1));
}

// A gust counts until its value reaches 0, not just until gustEnd, because the falling curve still
// holds a small remainder at that time.
bool TreeWindState::HasTransition(double now) const
{
    return now < directionEnd || now < strengthEnd || (gusting && (now < gustEnd || gust > 0.0f));
}

namespace
{
// One generator serves every wind, so the order in which states advance decides which numbers each
// one gets.
struct XorShift128
{
    uint32_t x = 0, y = 1, z = 0x6C078966u, w = 0x714ACB3Fu;
    float Next()
    {
        const uint32_t t = x ^ (x << 11);
        x = y; y = z; z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return float(w & 0x7FFFFF) * 1.192093e-7f;
    }
};
XorShift128 s_Random;

// Fraction of the interval passed, held to 0 to 1. An empty interval would divide by zero, so the
// caller chooses its meaning: Advance treats it as finished for direction and as not begun for
// strength.
float Smooth(double from, double to, double now, bool emptyIsDone)
{
    if (to == from)
        return emptyIsDone ? 1.0f : 0.0f;
    return float(std::clamp((now - from) / (to - from), 0.0, 1.0));
}

Vector3f NormalizeOrZero(const Vector3f& v)
{
    const float m = Magnitude(v);
    return m > 0.0f ? v / m : Vector3f(0, 0, 0);
}

double Sigmoid(double g) { return 1.0 / (1.0 + std::exp(-(12.0 * g - 6.0))); }

void ResetOutputs(TreeWindState& s)
{
    for (Vector4f& v : s.outputs)
        v = Vector4f(0, 0, 0, 0);
    s.outputs[kWindVector].x = 1.0f;
    s.outputs[kWindGlobal].z = 1.0f;
    s.outputs[kWindGlobal].w = 1.0f;
    s.outputs[kWindLeaf1Ripple].z = 1.0f;
    s.outputs[kWindLeaf2Ripple].z = 1.0f;
    s.outputs[kWindFrondRipple].w = 1.0f;
}

// Scales the time from half the response at delta 0 to all of it at delta 1: response 5 and delta
// 0.4 give 2 + 1.5 = 3.5.
float ResponseTime(float response, float delta) { return response * delta + 0.5f * response * (1.0f - delta); }

void AdvanceGust(TreeWindState& s, const TreeWindParams& p, double now, double dt)
{
    // A new gust may start after the last one ends or during its plateau, but not while one is
    // rising or falling.
    if (now > s.gustEnd || (now > s.gustRiseEnd && now < s.gustFallStart))
    {
        const float r = s_Random.Next();
        // With a positive dt the step cancels out, so F(1304) is a percentage chance per check; 0
        // starts none. A zero step never starts a gust.
        if ((1.0f - r) * dt < p.F(1304) * dt * 0.01)
        {
            s.gustStart = now;
            s.gustStartValue = s.gust;
            const float m = s_Random.Next();
            // The cap keeps strength plus gust from exceeding 1 at the moment the gust is chosen.
            const float target = std::min(m * p.F(1308) + (1.0f - m) * p.F(1312), 1.0f - s.strength);
            s.gustTarget = target;
            const float T = ResponseTime(p.F(0), std::fabs(target - s.strength));
            const float k = target > s.gust ? p.F(1324) : p.F(1328);
            // Rise takes one to two times T, scaled by k. The hold and fall times build on this
            // value, so these three assignments must stay in order.
            s.gustRiseEnd = now + k * (T + s_Random.Next() * T);
            s.gustFallStart = s.gustRiseEnd + p.F(1316) + s_Random.Next() * (p.F(1320) - p.F(1316));
            s.gustEnd = s.gustFallStart + p.F(1328) * (2.0f * T + s_Random.Next() * T);
        }
    }
    double g;
    if (now < s.gustRiseEnd)
    {
        g = s.gustRiseEnd > s.gustStart ? (now - s.gustStart) / (s.gustRiseEnd - s.gustStart) : 1.0;
        s.gust = float(s.gustStartValue + (s.gustTarget - s.gustStartValue) * Sigmoid(g));
    }
    else if (s.gustEnd > 0.0 && now > s.gustFallStart)
    {
        g = s.gustEnd > s.gustFallStart ? (now - s.gustFallStart) / (s.gustEnd - s.gustFallStart) : 1.0;
        // Half linear, half S-curve. At g = 1 about 0.12% of the target remains; as g passes 1 the
        // expression turns negative and the clamp below brings the gust to exactly 0.
        s.gust = float(s.gustTarget * (1.0 - (0.5 * g + 0.5 * Sigmoid(g))));
    }
    s.gust = std::clamp(s.gust, 0.0f, 1.0f);
}
} // namespace

namespace TreeWind
{
void ResetRandom() { s_Random = XorShift128(); }

// Opens a transition only when a target differs exactly from the current one, so repeating the
// same input does not restart it. Start times come from lastUpdate, so that must be current before
// this call.
void SetDirectionAndStrength(TreeWindState& s, const Vector4f& ds)
{
    const TreeWindParams& p = s.params;
    const Vector3f d(ds.x, ds.y, ds.z);
    if (!(d == s.targetDirection))
    {
        s.startDirection = s.direction;
        s.directionStart = s.lastUpdate;
        // Going through a unit vector halfway between keeps the turn from cutting across a wide
        // angle. Exactly opposite headings have no such vector and give zero.
        s.middleDirection = NormalizeOrZero((s.direction + d) * 0.5f);
        s.targetDirection = d;
        // Turn size from 0 for the same heading to 1 for the opposite one; a right angle gives
        // 0.5.
        const float l = 1.0f - (Dot(s.direction, d) + 1.0f) * 0.5f;
        s.directionEnd = s.directionStart + ResponseTime(p.F(4), l);
    }
    if (ds.w != s.targetStrength)
    {
        s.strengthStart = s.lastUpdate;
        s.strengthStartValue = s.strength;
        s.strengthEnd = s.strengthStart + ResponseTime(p.F(0), std::fabs(ds.w - s.strength));
        s.targetStrength = ds.w;
    }
}

void Advance(TreeWindState& s, bool enabled, double now)
{
    const TreeWindParams& p = s.params;
    // A negative lastUpdate marks a state that has never advanced, so its first step has no length
    // and phases do not jump.
    const double dt = s.lastUpdate < 0.0 ? 0.0 : now - s.lastUpdate;
    s.lastUpdate = now;
    // Only the time and the outputs change while disabled; phases and transitions keep their
    // values for when wind is enabled again.
    if (!enabled)
    {
        ResetOutputs(s);
        return;
    }
    if (s.gusting)
        AdvanceGust(s, p, now, dt);

    float h = Smooth(s.directionStart, s.directionEnd, now, true);
    // Averages a linear ramp and a smoothstep, so the turn eases without stopping dead at its
    // ends: 0.25 becomes about 0.203.
    h = 0.5f * h + 0.5f * h * h * (3.0f - 2.0f * h);
    const Vector3f d = h < 0.5f ? Lerp(s.startDirection, s.middleDirection, 2.0f * h)
                                : Lerp(s.middleDirection, s.targetDirection, 2.0f * (h - 0.5f));
    s.direction = NormalizeOrZero(d);

    const float v = Smooth(s.strengthStart, s.strengthEnd, now, false);
    s.strength = s.strengthStartValue + (s.targetStrength - s.strengthStartValue) * v * v * (3.0f - 2.0f * v);

    // Steady strength and gust combine into the single 0 to 1 value at which all curves below are
    // sampled.
    const float w = std::clamp(s.strength + s.gust, 0.0f, 1.0f);
    s.offsets[0] += float(dt) * p.F(1280) * s.direction.x * w;
    s.offsets[1] += float(dt) * p.F(1280) * s.direction.y * w;
    for (int k = 0; k < 10; ++k)
    {
        // Ten curves of ten floats lie 40 bytes apart from offset 16. Accumulating rate times dt
        // lets strength change the speed without a jump in phase.
        s.oscillationDelta[k] = float(dt) * p.C(16 + 40 * k, w);
        s.oscillationPhase[k] += s.oscillationDelta[k];
    }
    const float* ph = s.oscillationPhase;
    auto C = [&](int o) { return p.C(o, w); };
    auto F = [&](int o) { return p.F(o); };
    // Guards the division: a curve value near zero or negative yields 0 instead of a huge twitch.
    auto Twitch = [&](int scalar, int curve) {
        const float c = C(curve);
        return c < 1.1920929e-7f ? 0.0f : 10.0f * F(scalar) / c;
    };
    Vector4f* out = s.outputs;
    // Each phase ph[k] has a fixed slot here, and SetShaderProperties overwrites those same slots
    // with per-instance phases. Change both together.
    out[kWindVector] = Vector4f(s.direction.x, s.direction.y, s.direction.z, w);
    out[kWindGlobal] = Vector4f(ph[0], C(424), F(416) == 0.0f ? 1.0f : 1.0f / F(416), F(420));
    out[kWindBranch] = Vector4f(ph[1], C(504), ph[2], C(636));
    out[kWindBranchTwitch] = Vector4f(F(628), F(632), F(760), F(764));
    out[kWindBranchWhip] = Vector4f(C(584), C(716), 0, 0);
    const Vector3f a = NormalizeOrZero(Vector3f(s.direction.x, s.direction.y + F(8), s.direction.z));
    const Vector3f anchor = Vector3f(F(1332), F(1336), F(1340)) + a * (F(1344) * F(12));
    const Vector3f anchorDir = NormalizeOrZero(anchor);
    // Splits the anchor into a unit direction and a length, so the two can be used separately.
    out[kWindBranchAnchor] = Vector4f(anchorDir.x, anchorDir.y, anchorDir.z, Magnitude(anchor));
    out[kWindBranchAdherences] = Vector4f(C(464), C(544) * (p.bytes[1351] ? F(1344) : 1.0f),
                                          C(676) * (p.bytes[1357] ? F(1344) : 1.0f), 0);
    out[kWindTurbulences] = Vector4f(F(624), F(756), 0, 0);
    out[kWindLeaf1Ripple] = Vector4f(ph[3], C(768), F(988), 0);
    out[kWindLeaf1Tumble] = Vector4f(ph[4], C(808), C(848), C(888));
    out[kWindLeaf1Twitch] = Vector4f(C(928), Twitch(968, 216), ph[5], 0);
    out[kWindLeaf2Ripple] = Vector4f(ph[6], C(992), F(1212), 0);
    out[kWindLeaf2Tumble] = Vector4f(ph[7], C(1032), C(1072), C(1112));
    out[kWindLeaf2Twitch] = Vector4f(C(1152), Twitch(1192, 336), ph[8], 0);
    out[kWindFrondRipple] = Vector4f(ph[9], C(1216), F(1256), F(1260));
}

const char* GetOutputName(int output)
{
    // Indexed by output number, so the order must match the kWind constants.
    static const char* const kNames[kTreeWindOutputCount] = {
        "_VL_WindVector", "_VL_WindGlobal", "_VL_WindBranch", "_VL_WindBranchTwitch", "_VL_WindBranchWhip",
        "_VL_WindBranchAnchor", "_VL_WindBranchAdherences", "_VL_WindTurbulences", "_VL_WindLeaf1Ripple",
        "_VL_WindLeaf1Tumble", "_VL_WindLeaf1Twitch", "_VL_WindLeaf2Ripple", "_VL_WindLeaf2Tumble",
        "_VL_WindLeaf2Twitch", "_VL_WindFrondRipple"};
    return output >= 0 && output < kTreeWindOutputCount ? kNames[output] : "";
}
} // namespace TreeWind

namespace
{
struct WindPropertyIDs
{
    FastPropertyName outputs[kTreeWindOutputCount];
    FastPropertyName enabled, animation;
    int32_t zeroHash[2];  // full, reduced
};

const int kReducedOutputs[] = {kWindVector, kWindGlobal, kWindBranchAdherences};

// Used for both zero and live sheets, so that hashes of equal contents can be compared. It does
// not refresh the hash; callers do so afterwards.
void WriteSheet(Shaders::ShaderPropertySheet& sheet, const WindPropertyIDs& ids, bool reduced, const Vector4f* values, float enabled)
{
    auto put = [&](int o, const Vector4f& v) {
        Shaders::Vector4f sv;
        sv.x = v.x; sv.y = v.y; sv.z = v.z; sv.w = v.w;
        sheet.SetVector(ids.outputs[o], sv, false);
    };
    sheet.SetFloat(ids.enabled, false, enabled);
    if (reduced)
        for (int o : kReducedOutputs)
            put(o, values[o]);
    else
        for (int o = 0; o < kTreeWindOutputCount; ++o)
            put(o, values[o]);
}

// Names registered on first use, after the registry exists; the all-zero sheets are built once
// only to record their hashes.
const WindPropertyIDs& GetWindPropertyIDs()
{
    static const WindPropertyIDs s_IDs = [] {
        WindPropertyIDs ids;
        for (int o = 0; o < kTreeWindOutputCount; ++o)
            ids.outputs[o] = ShaderPropertyID(TreeWind::GetOutputName(o));
        ids.enabled = ShaderPropertyID("_WindEnabled");
        ids.animation = ShaderPropertyID("_VL_WindAnimation");
        const Vector4f zeros[kTreeWindOutputCount] = {};
        for (int reduced = 0; reduced < 2; ++reduced)
        {
            Shaders::ShaderPropertySheet sheet(kMemRenderer);
            WriteSheet(sheet, ids, reduced != 0, zeros, 0.0f);
            ids.zeroHash[reduced] = sheet.ComputeHash();
        }
        return ids;
    }();
    return s_IDs;
}
} // namespace

// A null state writes disabled, zeroed wind. Otherwise the outputs are copied first, so replacing
// phases leaves the shared state untouched. Reduced sheets ignore the instance phases.
void TreeWind::SetShaderProperties(Shaders::ShaderPropertySheet& sheet, bool reduced, const TreeWindState* state, const InstancePhases* phases)
{
    const WindPropertyIDs& ids = GetWindPropertyIDs();
    if (state == nullptr)
    {
        // Skips the rewrite when the sheet's stored hash already equals that of the zero sheet of
        // the same kind.
        if (sheet.GetHash() == ids.zeroHash[reduced ? 1 : 0])
            return;
        const Vector4f zeros[kTreeWindOutputCount] = {};
        WriteSheet(sheet, ids, reduced, zeros, 0.0f);
        sheet.ComputeHash();
        return;
    }
    Vector4f values[kTreeWindOutputCount];
    std::copy(state->outputs, state->outputs + kTreeWindOutputCount, values);
    if (reduced)
        values[kWindGlobal].x = 0.0f;
    else if (phases)
    {
        const float* v = phases->values;
        values[kWindGlobal].x = v[0];
        values[kWindBranch].x = v[1];
        values[kWindBranch].z = v[2];
        values[kWindLeaf1Ripple].x = v[3];
        values[kWindLeaf1Tumble].x = v[4];
        values[kWindLeaf1Twitch].z = v[5];
        values[kWindLeaf2Ripple].x = v[6];
        values[kWindLeaf2Tumble].x = v[7];
        values[kWindLeaf2Twitch].z = v[8];
        values[kWindFrondRipple].x = v[9];
    }
    WriteSheet(sheet, ids, reduced, values, 1.0f);
    sheet.ComputeHash();
}

// ---------------------------------------------------------------------------------------------
// [Wind manager]

struct TreeWindManager::LocalWind
{
    Key key;
    TreeWindState state;
    bool usedThisFrame = false;
};

// Local blocks are fixed-size: the block carries the owner's header, its key and a wind state.
const size_t kLocalWindBlockSize = 1904;
// Placement new builds the object inside a pool block, so a larger LocalWind would overrun it.
static_assert(sizeof(TreeWindManager::LocalWind) <= kLocalWindBlockSize, "a local wind fits its pool block");

TreeWindManager::TreeWindManager() : m_LocalPool(new PoolAllocator("VorlindeLocalWind", kLocalWindBlockSize, kLocalWindBlockSize * 16, kMemTerrain, 16)) {}

TreeWindManager::~TreeWindManager()
{
    // Locals live in pool memory, so they must be destroyed before the pool is deleted.
    for (LocalWind* local : m_Locals)
        FreeLocal(local);
    m_Locals.clear();
    delete m_LocalPool;
}

void TreeWindManager::FreeLocal(LocalWind* local)
{
    // Placement new needs an explicit destructor call before the block goes back to the pool.
    local->~LocalWind();
    m_LocalPool->Deallocate(local);
}

// Keeps both pointers without owning them, so they must stay valid until RemoveGlobalWind. The
// dirty pointer may be null; Update then only moves the state's time forward.
void TreeWindManager::AddGlobalWind(TreeWindState* state, bool* dirty) { m_Globals.push_back(Global{state, dirty}); }

void TreeWindManager::RemoveGlobalWind(TreeWindState* state)
{
    for (size_t i = 0; i < m_Globals.size(); ++i)
        if (m_Globals[i].state == state)
        {
            m_Globals.erase(m_Globals.begin() + i);
            return;
        }
}

// Adds directional zones only. The length of the sum is the strength, so equal zones facing each
// other cancel out.
Vector3f TreeWindManager::ComputeZoneDirection()
{
    Vector3f d(0, 0, 0);
    for (const WindZone* zone : GetWindZones())
        if (zone->mode == WindZone::kDirectional)
            d = d + NormalizeSafe(zone->forward) * zone->windMain;
    return d;
}

namespace
{
void Steer(TreeWindState& state, const Vector3f& d, bool enabled, double now)
{
    const float m = Magnitude(d);
    // In a calm there is no heading to normalise, so the old target is kept and the wind dies down
    // without turning. Otherwise (0.3, 0, 0.4) splits into strength 0.5 and heading (0.6, 0, 0.8).
    const Vector3f direction = m <= 1e-6f ? state.targetDirection : d / m;
    TreeWind::SetDirectionAndStrength(state, Vector4f(direction.x, direction.y, direction.z, m));
    TreeWind::Advance(state, enabled, now);
}
} // namespace

// Returns the local wind kept in the caller's slot, creating it when an offset first appears and
// freeing it once it has settled. Null means no local wind applies. The pointer is valid only
// until a later call frees it.
TreeWindState* TreeWindManager::GetLocalWind(const Key& key, LocalWind** slot, TreeWindState* global, double now)
{
    Global* found = nullptr;
    for (Global& g : m_Globals)
        if (g.state == global)
            found = &g;
    // Update clears this flag after each steer, so it has to be raised again here for as long as a
    // transition runs.
    if (found && found->dirty && (global->HasTransition(now) || SqrMagnitude(key.offset) > 0.0f))
        *found->dirty = true;

    LocalWind* local = *slot;
    if (local == nullptr)
    {
        if (SqrMagnitude(key.offset) == 0.0f)
            return nullptr;
        void* block = m_LocalPool->Allocate(sizeof(LocalWind));
        if (block == nullptr)
            return nullptr;
        local = new (block) LocalWind();
        local->key = key;
        // Copying the global state carries its phases over, so the new wind starts in step with
        // it. A fresh state is advanced once instead, to give lastUpdate a real time before Steer.
        if (global)
            local->state = *global;
        else
            TreeWind::Advance(local->state, true, now);
        // Sums the zones directly, because the cached direction may date from an earlier Update.
        Vector3f d = ComputeZoneDirection() + key.offset;
        if (Magnitude(d) < 1e-6f)
            d = local->state.targetDirection * Magnitude(d);
        Steer(local->state, d, true, now);
        // The state has just been advanced to now, so the next Update need only move its time.
        local->usedThisFrame = false;
        // The list is kept sorted by address so that the removal below can use a binary search.
        m_Locals.insert(std::lower_bound(m_Locals.begin(), m_Locals.end(), local), local);
        *slot = local;
        return &local->state;
    }
    // After the offset drops to zero the wind survives until its transitions end. The refreshed
    // key lets Update steer it back to the zone direction first.
    if (local->state.HasTransition(now) || SqrMagnitude(key.offset) > 1e-10f)
    {
        local->key = key;
        local->usedThisFrame = true;
        return &local->state;
    }
    auto it = std::lower_bound(m_Locals.begin(), m_Locals.end(), local);
    if (it != m_Locals.end() && *it == local)
        m_Locals.erase(it);
    FreeLocal(local);
    *slot = nullptr;
    return nullptr;
}

// Advances only the winds marked since the last call. Idle ones still get lastUpdate = now, or
// their next step would cover the whole idle time at once.
void TreeWindManager::Update(double now)
{
    // The sum is cached per time value, so zone changes made after an Update at the same time show
    // up only once time moves.
    if (m_ZoneDirectionTime != now)
    {
        m_ZoneDirection = ComputeZoneDirection();
        m_ZoneDirectionTime = now;
    }
    for (Global& g : m_Globals)
    {
        if (g.dirty && *g.dirty)
        {
            Steer(*g.state, m_ZoneDirection, true, now);
            *g.dirty = false;
        }
        else
            g.state->lastUpdate = now;
    }
    for (LocalWind* local : m_Locals)
    {
        if (local->usedThisFrame)
        {
            Steer(local->state, m_ZoneDirection + local->key.offset, true, now);
            local->usedThisFrame = false;
        }
        else
            local->state.lastUpdate = now;
    }
}

TreeWindManager& GetTreeWindManager()
{
    static TreeWindManager s_Manager;
    return s_Manager;
}

void UpdateTreeWinds()
{
    TimeManager* time = GetTimeManagerPtr();
    GetTreeWindManager().Update(time ? time->GetCurTime() : 0.0);
}
