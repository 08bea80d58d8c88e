/*
 * Picks the velocity with the lowest penalty from a pattern of candidates around the desired one,
 * weighing the change of course against how soon a candidate hits something. Reset sets the agent
 * and empties the obstacle lists, the Add methods fill them using its position, radius and height,
 * and SampleVelocity runs Prepare and then Penalty per candidate, so calls have to come in that
 * order. Circles and rectangles are grown by the agent's radius so that the agent can be treated
 * as a point; walls are tested as plain lines. Two-element arrays hold world x and z.
 */
#include "Runtime/Navigation/Crowd/VelocitySampler.h"
#include "Runtime/Navigation/Carving/ObstacleShape.h"

#include <cfloat>
#include <cmath>

namespace
{
const float kPi = 3.14159265358979323846f;

// Sweep of a circle at `s` (relative) by velocity v: entry and exit times; false when missed.
bool SweepCircle(const float* s, float r, const float* v, float& t0, float& t1)
{
    // Solves |v * t - s| = r for t. With s = (5, 0), r = 1 and v = (2, 0): a = 4, b = 10, c = 24,
    // disc = 4, so entry is at 2 and exit at 3. A zero v would make the divisor a zero, so callers
    // skip tiny velocities first.
    const float a = v[0] * v[0] + v[1] * v[1];
    const float b = s[0] * v[0] + s[1] * v[1];
    const float c = s[0] * s[0] + s[1] * s[1] - r * r;
    const float disc = b * b - a * c;
    if (disc < 0.0f)
        return false;
    const float rd = std::sqrt(disc);
    t0 = (b - rd) / a;
    t1 = (b + rd) / a;
    return true;
}
} // namespace

void VelocitySampler::Reset(const float* pos, float r, float h)
{
    position[0] = pos[0];
    position[1] = pos[1];
    position[2] = pos[2];
    radius = r;
    height = h;
    circleCount = wallCount = rectCount = 0;
}

// r must already include the agent's own radius. Circles beyond kMaxItems are dropped, so the
// order of adding decides which ones count.
void VelocitySampler::AddCircle(float x, float z, const float* vel, float r, float weight)
{
    if (circleCount >= kMaxItems)
        return;
    AvoidCircle& c = circles[circleCount++];
    c.center[0] = x;
    c.center[1] = z;
    c.velocity[0] = vel[0];
    c.velocity[1] = vel[2];
    c.radius = r;
    c.weight = weight;
}

void VelocitySampler::AddRect(float x0, float z0, float x1, float z1, const float* vel, float r)
{
    if (rectCount >= kMaxItems)
        return;
    AvoidRect& q = rects[rectCount++];
    q.start[0] = x0;
    q.start[1] = z0;
    q.end[0] = x1;
    q.end[1] = z1;
    q.velocity[0] = vel[0];
    q.velocity[1] = vel[2];
    q.radius = r;
    q.weight = 1.0f;
    q.center[0] = q.center[1] = q.axis[0] = q.axis[1] = q.halfLength = 0.0f;
}

void VelocitySampler::AddAgentCircle(const float* otherPos, const float* otherVel, float otherRadius, float weight)
{
    AddCircle(otherPos[0], otherPos[2], otherVel, radius + otherRadius, weight);
}

// Keeps a wall if the agent is on its front side or touching it, so the order of p and q matters.
// For a wall from x = 0 to x = 1 at z = 0, an agent at z = -1 keeps it and one at z = 1 skips it.
void VelocitySampler::AddWall(const float* p, const float* q)
{
    if (wallCount >= kMaxItems)
        return;
    const float a[2] = { position[0], position[2] };
    const float dx = q[0] - p[0], dz = q[2] - p[2];
    const float len = dx * dx + dz * dz;
    float d2;
    if (len > 0.0f)
    {
        float t = ((a[0] - p[0]) * dx + (a[1] - p[2]) * dz) / len;
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        const float ex = p[0] + dx * t - a[0], ez = p[2] + dz * t - a[1];
        d2 = ex * ex + ez * ez;
    }
    else
        d2 = (a[0] - p[0]) * (a[0] - p[0]) + (a[1] - p[2]) * (a[1] - p[2]);
    // The limit is squared: touching means closer than 0.05 units.
    const bool touching = d2 < 0.0025f;
    if (!touching && (a[0] - p[0]) * (q[2] - p[2]) - (q[0] - p[0]) * (a[1] - p[2]) < 0.0f)
        return;
    AvoidWall& w = walls[wallCount++];
    w.start[0] = p[0];
    w.start[1] = p[2];
    w.end[0] = q[0];
    w.end[1] = q[2];
    // Penalty divides the hit time by this, so a wall 1 second away counts as 2 and weighs less
    // than another obstacle.
    w.timeScale = 0.5f;
    w.touching = touching ? 1 : 0;
}

void VelocitySampler::AddCapsuleObstacle(const float* centre, const float* halfExtents, const float* up, const float* velocity)
{
    Vector2f p0, p1;
    float r;
    // The footprint is taken over the agent's height span. A result of 0 adds nothing, 1 a single
    // circle, and 2 two end circles joined by a rectangle.
    const int kind = CapsuleFootprint(p0, p1, r, Vector3f(centre), Vector3f(halfExtents), Vector3f(up), position[1],
                                      position[1] + height);
    if (kind == 0)
        return;
    AddCircle(p0.x, p0.y, velocity, r + radius, 1.0f);
    if (kind == 2)
    {
        AddCircle(p1.x, p1.y, velocity, r + radius, 1.0f);
        AddRect(p0.x, p0.y, p1.x, p1.y, velocity, r + radius);
    }
}

void VelocitySampler::AddBoxObstacle(const float* centre, const float* halfExtents, const float* ax, const float* ay,
                                     const float* az, const float* velocity)
{
    Vector3f corners[8];
    BoxCornersOf(corners, Vector3f(centre), Vector3f(halfExtents), Vector3f(ax), Vector3f(ay), Vector3f(az));
    float segs[(kMaxBoxSlicePoints + 1) * 4], verts[(kMaxBoxSlicePoints + 1) * 2];
    const int n = BoxFootprintSegments(corners, position[1], position[1] + height, radius, segs, verts);
    if (n <= 2)
        return;
    bool marked[kMaxBoxSlicePoints + 1];
    const float a[2] = { position[0], position[2] };
    for (int k = 0; k < n; ++k)
    {
        // Edge k ends at vertex k and starts at k - 1; segment index k - 1 holds it pushed out.
        const int prev = (k + n - 1) % n;
        const float* vp = &verts[prev * 2];
        const float* vk = &verts[k * 2];
        const float side = (a[0] - vp[0]) * (vk[1] - vp[1]) - (vk[0] - vp[0]) * (a[1] - vp[1]);
        const float* s = &segs[prev * 4];
        const float dx = s[2] - s[0], dz = s[3] - s[1];
        const float len = dx * dx + dz * dz;
        float t = len > 0.0f ? ((a[0] - s[0]) * dx + (a[1] - s[1]) * dz) / len : 0.0f;
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        const float ex = s[0] + dx * t - a[0], ez = s[1] + dz * t - a[1];
        // An edge counts when the agent is on its non-positive side or within 0.05 units of the
        // edge pushed out.
        marked[k] = side <= 0.0f || ex * ex + ez * ez < 0.0025f;
    }
    for (int k = 0; k < n; ++k)
    {
        const int prev = (k + n - 1) % n;
        const int next = (k + 1) % n;
        if (marked[k])
            AddRect(verts[prev * 2], verts[prev * 2 + 1], verts[k * 2], verts[k * 2 + 1], velocity, radius);
        // Vertex k joins edge k and the next one, so its circle is added once if either counts.
        // This looks ahead, which is why marked is filled in a loop of its own.
        if (marked[k] || marked[next])
            AddCircle(verts[k * 2], verts[k * 2 + 1], velocity, radius, 1.0f);
    }
}

void VelocitySampler::Prepare()
{
    for (int i = 0; i < rectCount; ++i)
    {
        AvoidRect& r = rects[i];
        r.center[0] = (r.start[0] + r.end[0]) * 0.5f;
        r.center[1] = (r.start[1] + r.end[1]) * 0.5f;
        const float dx = r.end[0] - r.start[0], dz = r.end[1] - r.start[1];
        const float len = std::sqrt(dx * dx + dz * dz);
        // Avoids dividing by a length near zero; the zero halfLength makes Penalty treat the item
        // as a circle.
        if (len < 1e-6f)
        {
            r.axis[0] = r.axis[1] = 0.0f;
            r.halfLength = 0.0f;
        }
        else
        {
            r.axis[0] = dx / len;
            r.axis[1] = dz / len;
            r.halfLength = len * 0.5f;
        }
    }
}

// Stops with a value at or above bound once the candidate cannot win, so the result is the full
// penalty only when it is below bound.
float VelocitySampler::Penalty(const float* vc, const float* vcur, const float* vdes, float bound) const
{
    // The time term only grows as tmin shrinks, so once steering plus the time term of the
    // current tmin reaches the bound the candidate is out, whatever the rest would find.
    const float ddx = vdes[0] - vc[0], ddz = vdes[1] - vc[1];
    const float dcx = vcur[0] - vc[0], dcz = vcur[1] - vc[1];
    const float steering = settings.desiredVelocityWeight * std::sqrt(ddx * ddx + ddz * ddz) * invMaxSpeed +
                           settings.currentVelocityWeight * std::sqrt(dcx * dcx + dcz * dcz) * invMaxSpeed;
    // The time factor runs from 1 / 1.1, about 0.91, at the horizon to 10 at time 0, where the 0.1
    // prevents a division by zero.
    auto total = [&](float t) { return steering + settings.impactTimeWeight * (1.0f / (t * invHorizon + 0.1f)); };
    float tmin = horizon;
    {
        const float p = total(tmin);
        if (p >= bound)
            return p;
    }
    const float px = position[0], pz = position[2];
    for (int i = 0; i < circleCount; ++i)
    {
        const AvoidCircle& c = circles[i];
        // weight shares out the avoidance. At 0.5, with the agent moving at (1, 0) and the other
        // at (-1, 0), the reference velocity is (0, 0); at 1 the other's velocity is taken in
        // full.
        const float vab[2] = { vc[0] - (vcur[0] * (1.0f - c.weight) + c.velocity[0] * c.weight),
                               vc[1] - (vcur[1] * (1.0f - c.weight) + c.velocity[1] * c.weight) };
        if (vab[0] * vab[0] + vab[1] * vab[1] < 1e-4f)
            continue;
        const float s[2] = { c.center[0] - px, c.center[1] - pz };
        float t0, t1;
        if (!SweepCircle(s, c.radius, vab, t0, t1))
            continue;
        // Already overlapping: the sooner the overlap ends, the longer the time becomes. Entry
        // -0.5 and exit 2 give 0.5, while -1 and 0.5 give 4, so moving out is favoured.
        if (t0 < 0.0f && t1 > 0.0f)
            t0 = -2.0f * t0 / t1;
        if (t0 >= 0.0f && t0 < tmin)
        {
            tmin = t0;
            const float p = total(tmin);
            if (p >= bound)
                return p;
        }
    }
    for (int i = 0; i < rectCount; ++i)
    {
        const AvoidRect& r = rects[i];
        const float vab[2] = { vc[0] - (vcur[0] * (1.0f - r.weight) + r.velocity[0] * r.weight),
                               vc[1] - (vcur[1] * (1.0f - r.weight) + r.velocity[1] * r.weight) };
        if (vab[0] * vab[0] + vab[1] * vab[1] < 1e-4f)
            continue;
        float t0, t1;
        if (r.halfLength < 1e-6f)
        {
            const float s[2] = { r.center[0] - px, r.center[1] - pz };
            if (!SweepCircle(s, r.radius, vab, t0, t1))
                continue;
        }
        else
        {
            bool applied = false;
            t0 = -FLT_MAX;
            t1 = FLT_MAX;
            // k is the speed along the axis and o the agent's offset from the centre. With
            // halfLength 2, o = -6 and k = 2, the agent is within the rectangle's length from time
            // 2 to 4. The same is done across the axis with radius.
            const float k = r.axis[0] * vab[0] + r.axis[1] * vab[1];
            if (std::fabs(k) > 1e-6f)
            {
                const float o = (r.axis[0] * px + r.axis[1] * pz) - (r.axis[0] * r.center[0] + r.axis[1] * r.center[1]);
                float a = (-r.halfLength - o) / k, b = (r.halfLength - o) / k;
                if (k < 0.0f)
                    std::swap(a, b);
                t0 = a;
                t1 = b;
                applied = true;
            }
            const float perp[2] = { -r.axis[1], r.axis[0] };
            const float k2 = perp[0] * vab[0] + perp[1] * vab[1];
            if (std::fabs(k2) > 1e-6f)
            {
                const float o = (perp[0] * px + perp[1] * pz) - (perp[0] * r.center[0] + perp[1] * r.center[1]);
                float a = (-r.radius - o) / k2, b = (r.radius - o) / k2;
                if (k2 < 0.0f)
                    std::swap(a, b);
                // The agent is inside while both intervals hold, so the later entry and the
                // earlier exit count.
                t0 = t0 > a ? t0 : a;
                t1 = t1 < b ? t1 : b;
                applied = true;
            }
            if (!applied || t0 > t1)
                continue;
        }
        if (t1 > 0.0f && t0 < 0.0f)
            t0 = -2.0f * t0 / t1;
        const float hx = px + vab[0] * t0 - r.start[0], hz = pz + vab[1] * t0 - r.start[1];
        const float ex = r.end[0] - r.start[0], ez = r.end[1] - r.start[1];
        const float el = ex * ex + ez * ez;
        float u = el > 0.0f ? (hx * ex + hz * ez) / el : 0.0f;
        u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
        // Scales the time by 1 at the ends of the segment and by 0.5 at its middle, so heading for
        // an end scores better than heading for the centre.
        t0 *= (1.0f - 2.0f * u) * (1.0f - 2.0f * u) * 0.5f + 0.5f;
        if (t0 >= 0.0f && t0 < tmin)
            tmin = t0;
    }
    for (int i = 0; i < wallCount; ++i)
    {
        const AvoidWall& w = walls[i];
        float t;
        if (w.touching)
        {
            // Moving towards the wall's front side costs nothing. Other candidates, including one
            // exactly along the wall, get time 0, which nothing can lower, hence the break.
            if ((w.end[1] - w.start[1]) * vc[0] - (w.end[0] - w.start[0]) * vc[1] > 0.0f)
                continue;
            tmin = 0.0f;
            break;
        }
        const float d[2] = { w.end[0] - w.start[0], w.end[1] - w.start[1] };
        const float wv[2] = { px - w.start[0], pz - w.start[1] };
        // Walls stand still, so the candidate is used without blending. From (0.5, -2) with
        // velocity (0, 1), the wall from (0, 0) to (1, 0) gives den = 1, time t = 2 and place s =
        // 0.5 along the wall.
        const float den = d[0] * vc[1] - d[1] * vc[0];
        if (std::fabs(den) < 1e-6f)
            t = FLT_MAX;
        else
        {
            t = (d[1] * wv[0] - d[0] * wv[1]) / den;
            const float s = (wv[0] * vc[1] - wv[1] * vc[0]) / den;
            if (t < 0.0f || s < 0.0f || s > 1.0f)
                t = FLT_MAX;
        }
        t /= w.timeScale;
        tmin = tmin < t ? tmin : t;
    }
    return total(tmin);
}

int VelocitySampler::SampleVelocity(const float* currentVel, const float* desiredVel, float* newVel,
                                    const AvoidanceSettings& s, float desiredSpeed, float predictionTime)
{
    // Rectangles need no test here, because the obstacle methods add them together with circles.
    if (predictionTime < 1e-5f || (circleCount == 0 && wallCount == 0))
    {
        newVel[0] = desiredVel[0];
        newVel[1] = desiredVel[1];
        newVel[2] = desiredVel[2];
        return 0;
    }
    newVel[0] = newVel[1] = newVel[2] = 0.0f;
    if (desiredSpeed < 1e-5f)
        return 0;
    settings = s;
    horizon = predictionTime;
    invHorizon = 1.0f / predictionTime;
    invMaxSpeed = 1.0f / desiredSpeed;
    Prepare();

    // These limits hold the pattern to 1 + 3 * 7 = 22 points.
    const int divs = s.divisions < 1 ? 1 : (s.divisions > 7 ? 7 : s.divisions);
    const int rings = s.rings < 1 ? 1 : (s.rings > 3 ? 3 : s.rings);
    float pattern[kMaxPattern * 2];
    int np = 0;
    pattern[np * 2] = 0.0f;
    pattern[np * 2 + 1] = 0.0f;
    ++np;
    const float vdes[2] = { desiredVel[0], desiredVel[2] };
    const float vcur[2] = { currentVel[0], currentVel[2] };
    const float da = 2.0f * kPi / float(divs);
    for (int i = 0; i < rings; ++i)
    {
        // Three rings get radii 1, 2/3 and 1/3. Odd rings turn by half a step, so their points
        // fall between those of the neighbouring rings.
        const float r = float(rings - i) / float(rings);
        float a = std::atan2(vdes[1], vdes[0]) + da * 0.5f * float(i % 2);
        for (int j = 0; j < divs; ++j, a += da)
        {
            pattern[np * 2] = r * std::cos(a);
            pattern[np * 2 + 1] = r * std::sin(a);
            ++np;
        }
    }
    // The small sideways shift settles head-on ties: with a bias of 0.4, (2, 0) gives (0.8, -0.08)
    // and an oncoming (-2, 0) gives (-0.8, 0.08), so the two lean apart. spread is then 1.2, and
    // the outer ring ahead reaches about 0.8 + 1.2 = 2, the full speed.
    float centre[2] = { s.velocityBias * vdes[0] + 0.04f * vdes[1], s.velocityBias * vdes[1] - 0.04f * vdes[0] };
    float spread = (1.0f - s.velocityBias) * desiredSpeed;
    if (s.depth == 0)
    {
        newVel[0] = centre[0];
        newVel[2] = centre[1];
        return 0;
    }
    const float maxSqr = (desiredSpeed + 0.001f) * (desiredSpeed + 0.001f);
    int count = 0;
    float best[2] = { 0.0f, 0.0f };
    for (int pass = 0; pass < s.depth; ++pass)
    {
        best[0] = best[1] = 0.0f;
        float bestPenalty = FLT_MAX;
        for (int j = 0; j < np; ++j)
        {
            float cand[2];
            // The desired velocity itself takes the place of the first pattern point, without the
            // speed check. In later passes that point is the previous best, which is tested again
            // and so is kept unless another scores lower.
            const bool first = pass == 0 && j == 0;
            if (first)
            {
                cand[0] = vdes[0];
                cand[1] = vdes[1];
            }
            else
            {
                cand[0] = centre[0] + spread * pattern[j * 2];
                cand[1] = centre[1] + spread * pattern[j * 2 + 1];
                if (cand[0] * cand[0] + cand[1] * cand[1] > maxSqr)
                    continue;
            }
            const float p = Penalty(cand, vcur, vdes, bestPenalty);
            ++count;
            if (p < bestPenalty)
            {
                bestPenalty = p;
                best[0] = cand[0];
                best[1] = cand[1];
            }
        }
        // The next pass searches half as far around the winner: 1.2, then 0.6, then 0.3.
        spread *= 0.5f;
        centre[0] = best[0];
        centre[1] = best[1];
    }
    newVel[0] = best[0];
    newVel[1] = 0.0f;
    newVel[2] = best[1];
    return count;
}
