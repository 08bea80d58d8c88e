/*
 * Turns the alpha of a sprite's pixels into closed outlines and those into a triangle mesh.
 * GenerateSpriteMesh crops the texture and hands the alpha to BuildPaths, which widens the opaque
 * area, traces contours on pixel corners and runs each Path through Straighten, ComputeBounds,
 * Simplify and, for outer outlines, ClipToBounds. The order matters: Simplify starts from the
 * straightened copy, and clipping uses the bounds taken before it. BuildPaths makes outer outlines
 * counter-clockwise and holes clockwise; normals, removal costs and the winding rule in Tessellate
 * rest on that. BuildSpriteOutlines returns the same paths without triangles.
 */
#include "Runtime/Sprites/SpriteMeshGenerator.h"

#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Lighting/CullingHelpers.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Sprites/Sprite.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
// Neighbour offsets by direction index: counter-clockwise from the left.
const int kDirX[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
const int kDirY[8] = {0, -1, -1, -1, 0, 1, 1, 1};

// Maps a step between neighbouring grid points to its index in the tables above. A zero step or
// one longer than a cell gives -1, which callers must test before using it as an index or shift
// count.
int DirectionIndex(int dx, int dy)
{
    for (int i = 0; i < 8; ++i)
        if (kDirX[i] == dx && kDirY[i] == dy)
            return i;
    return -1;
}

// A bit per grid cell, row by row.
class OutlineMask
{
public:
    // Rounds up to whole 32-bit words: a 5 by 7 grid has 35 cells and gets (35 + 31) / 32 = 2
    // words, all clear.
    OutlineMask(int width, int height) : m_Width(width), m_Height(height), m_Bits((size_t(width) * size_t(height) + 31) / 32, 0u) {}
    int Width() const { return m_Width; }
    int Height() const { return m_Height; }
    // Cells outside the grid read as clear, so the contour walk can probe past the border. Set and
    // Flip have no such test and need coordinates inside the grid.
    bool Get(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= m_Width || y >= m_Height)
            return false;
        const size_t i = size_t(x) + size_t(y) * size_t(m_Width);
        return (m_Bits[i >> 5] >> (i & 31)) & 1u;
    }
    void Set(int x, int y, bool v)
    {
        const size_t i = size_t(x) + size_t(y) * size_t(m_Width);
        if (v)
            m_Bits[i >> 5] |= 1u << (i & 31);
        else
            m_Bits[i >> 5] &= ~(1u << (i & 31));
    }
    void Flip(int x, int y)
    {
        const size_t i = size_t(x) + size_t(y) * size_t(m_Width);
        m_Bits[i >> 5] ^= 1u << (i & 31);
    }
    // The lowest set bit index at or after `from`, or -1.
    long FindFirst(size_t from) const
    {
        for (size_t w = from >> 5; w < m_Bits.size(); ++w)
        {
            uint32_t bits = m_Bits[w];
            // The bits below `from` are masked off in the first word. From 37, the search starts
            // at word 1 without its lowest 5 bits.
            if (w == (from >> 5))
                bits &= ~0u << (from & 31);
            if (bits != 0)
                return long(w * 32 + size_t(__builtin_ctz(bits)));
        }
        return -1;
    }

private:
    int m_Width, m_Height;
    std::vector<uint32_t> m_Bits;
};

// Set pixels and those within the city-block distance e of one.
void ExtrudeMask(OutlineMask& mask, int e)
{
    // Two sweeps carry the distance to the nearest set cell, the first up and to the right, the
    // second down and to the left; one alone would miss cells on the other side. With e = 1 the
    // row 0 0 1 0 0 becomes 0 1 1 1 0.
    const int w = mask.Width(), h = mask.Height();
    std::vector<int> d(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            d[size_t(x + y * w)] = mask.Get(x, y) ? 0 : w + h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            int& v = d[size_t(x + y * w)];
            if (y > 0)
                v = std::min(v, d[size_t(x + (y - 1) * w)] + 1);
            if (x > 0)
                v = std::min(v, d[size_t(x - 1 + y * w)] + 1);
        }
    for (int y = h - 1; y >= 0; --y)
        for (int x = w - 1; x >= 0; --x)
        {
            int& v = d[size_t(x + y * w)];
            if (y + 1 < h)
                v = std::min(v, d[size_t(x + (y + 1) * w)] + 1);
            if (x + 1 < w)
                v = std::min(v, d[size_t(x + 1 + y * w)] + 1);
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (d[size_t(x + y * w)] <= e)
                mask.Set(x, y, true);
}

// Twice the signed area of the triangle the two vectors span, positive when the second lies
// counter-clockwise of the first.
float Cross(float ax, float ay, float bx, float by) { return ax * by - ay * bx; }

// Counts the float values between a and b by comparing their bit patterns as integers, so the
// tolerance scales with the size of the numbers. Opposite signs do not match, except +0 and -0,
// which pass the first test.
bool AlmostEqualUlps(float a, float b, int ulps)
{
    if (a == b)
        return true;
    int32_t ia, ib;
    std::memcpy(&ia, &a, 4);
    std::memcpy(&ib, &b, 4);
    if ((ia < 0) != (ib < 0))
        return false;
    const int64_t diff = int64_t(ia) - int64_t(ib);
    return (diff < 0 ? -diff : diff) <= ulps;
}

// One closed outline with its working state; the last point joins back to the first. A negative
// `cost` marks a point that cannot be removed for now. `refresh` lists the indices whose normal,
// convexity and cost must be recomputed, and the crop size must be set before ComputeBounds.
struct Path
{
    std::vector<OutlinePoint> points;
    std::vector<OutlinePoint> straightened;
    std::vector<int> refresh;
    int cropWidth = 0, cropHeight = 0;
    char kind = '+';
    float area = 0;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;

    size_t Count() const { return points.size(); }
    // Wraps in both directions, since % keeps the sign of a negative index: with 5 points, -1
    // gives ((-1 % 5) + 5) % 5 = 4. An empty outline would divide by zero.
    OutlinePoint& At(long i)
    {
        const long n = long(points.size());
        return points[size_t(((i % n) + n) % n)];
    }

    // Averages the unit normals of the two edges meeting here, each turned to the right of the
    // walking direction: outward on a counter-clockwise outline, into the hole on a clockwise one.
    // For (0,0), (1,0), (1,1) the edges give (0,-1) and (1,0), so the middle point gets about
    // (0.71, -0.71).
    void ComputeNormal(long i)
    {
        OutlinePoint& c = At(i);
        const OutlinePoint& p = At(i - 1);
        const OutlinePoint& nx = At(i + 1);
        float ax = -(p.y - c.y), ay = p.x - c.x;
        const float la = std::sqrt((p.x - c.x) * (p.x - c.x) + (p.y - c.y) * (p.y - c.y));
        // Coinciding neighbours give an edge without a direction; it adds nothing to the sum
        // instead of dividing by zero.
        if (la > 1e-5f)
            ax /= la, ay /= la;
        else
            ax = ay = 0;
        float bx = -(c.y - nx.y), by = c.x - nx.x;
        const float lb = std::sqrt((c.x - nx.x) * (c.x - nx.x) + (c.y - nx.y) * (c.y - nx.y));
        if (lb > 1e-5f)
            bx /= lb, by /= lb;
        else
            bx = by = 0;
        float sx = ax + bx, sy = ay + by;
        const float l = std::sqrt(sx * sx + sy * sy);
        // Opposite edges cancel: no normal rather than a tiny one of arbitrary direction.
        if (l > 1e-5f)
            sx /= l, sy /= l;
        else
            sx = sy = 0;
        c.nx = sx;
        c.ny = sy;
    }

    // Straighten has moved the points along their normals, possibly past the crop, so the box is
    // clamped back into it. ClipToBounds later cuts the outline to this box.
    void ComputeBounds()
    {
        minX = minY = std::numeric_limits<float>::max();
        maxX = maxY = -std::numeric_limits<float>::max();
        for (const OutlinePoint& p : points)
        {
            minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
        }
        minX = std::clamp(minX, 0.0f, float(cropWidth)), maxX = std::clamp(maxX, 0.0f, float(cropWidth));
        minY = std::clamp(minY, 0.0f, float(cropHeight)), maxY = std::clamp(maxY, 0.0f, float(cropHeight));
    }

    // Recursive line fitting: the point farthest from the chord a-b splits the range until the
    // rest lies close enough. Just the end of a range is appended, because its start was the end
    // of the range before, so consecutive calls must join up. Indices past the array wrap, which
    // lets the last range close the loop.
    void KeepDeviatingPoints(const std::vector<OutlinePoint>& src, long a, long b, std::vector<OutlinePoint>& kept) const
    {
        const long n = long(src.size());
        auto P = [&](long i) -> const OutlinePoint& { return src[size_t(((i % n) + n) % n)]; };
        if (b == a + 1 || b == a)
        {
            kept.push_back(P(b));
            return;
        }
        const OutlinePoint &pa = P(a), &pb = P(b);
        long best = a + 1;
        float bestValue = -1;
        for (long i = a + 1; i <= b; ++i)
        {
            const float v = std::fabs(Cross(pb.x - pa.x, pb.y - pa.y, P(i).x - pa.x, P(i).y - pa.y));
            if (v > bestValue)
                bestValue = v, best = i;
        }
        // The cross product is distance times chord length; against half the chord's longer extent
        // it allows half a pixel along the other axis. For the chord (0,0) to (6,2) the limit is
        // 3: point (2,1) gives 2 and goes, (3,2) gives 6 and stays.
        if (bestValue <= std::max(std::fabs(pa.y - pb.y), std::fabs(pb.x - pa.x)) * 0.5f)
        {
            kept.push_back(pb);
            return;
        }
        // The end point itself measures 0, so the split lies strictly between a and b. Both halves
        // are shorter and the recursion ends.
        KeepDeviatingPoints(src, a, best, kept);
        KeepDeviatingPoints(src, best, b, kept);
    }

    // Straight runs become single edges; then every point moves one unit along its normal.
    void Straighten()
    {
        const long n = long(points.size());
        if (n < 3)
            return;
        // Point 0 starts the first stretch, and the last stretch runs on to it past the end of the
        // array.
        std::vector<long> breaks{0};
        bool inRun = false;
        int b = 0;
        uint32_t seen = 0;
        for (long i = 0; i < n; ++i)
        {
            const OutlinePoint &p = points[size_t(i)], &q = points[size_t((i + 1) % n)];
            // The points are still whole grid corners here, so the casts are exact. Once they have
            // moved along their normals the table no longer matches, so an outline can be
            // straightened just once.
            const int k = DirectionIndex(int(p.x - q.x), int(p.y - q.y));
            if (k < 0)
                continue; // zero-length edge
            if (!inRun)
            {
                b = k, seen = 1u << k, inRun = true;
                continue;
            }
            // A straight line on a grid steps in at most two directions, 45 degrees apart. A run
            // goes on while the step equals its first direction or one beside it and no third
            // turns up: 0, 1, 0, 0 holds together, 0, 1, 0, 7 breaks at the 7.
            const uint32_t withK = seen | (1u << k);
            const bool near = k == b || k == (b + 1) % 8 || k == (b + 7) % 8;
            if (near && __builtin_popcount(withK) < 3)
                seen = withK;
            else
            {
                // The stretch ends where this step starts. The edge after it, not this one, sets
                // the first direction of the new run.
                if (i != breaks.back())
                    breaks.push_back(i);
                seen = 0, inRun = false;
            }
        }
        std::vector<OutlinePoint> kept;
        for (size_t j = 0; j < breaks.size(); ++j)
        {
            const long a = breaks[j];
            long e = j + 1 < breaks.size() ? breaks[j + 1] : breaks[0] + n;
            if (e <= a)
                e += n;
            KeepDeviatingPoints(points, a, e, kept);
        }
        points = kept;
        // All normals are taken before any point moves; in a single loop each point's normal would
        // be computed from a neighbour already shifted.
        for (long i = 0; i < long(points.size()); ++i)
            ComputeNormal(i);
        for (OutlinePoint& p : points)
            p.x += p.nx, p.y += p.ny;
    }

    // A value of 1 marks a dent seen from the opaque side, whose removal adds area; -1 marks a
    // corner sticking out, which can go when its neighbours move to make up for it. On the way
    // (0,0), (2,1), (4,0), s = 4 * 1 - 0 * 2 = 4, a dent.
    void ComputeConvexity(long i)
    {
        OutlinePoint& p = At(i);
        const OutlinePoint &pv = At(i - 1), &nx = At(i + 1);
        const float s = (nx.x - pv.x) * (p.y - pv.y) - (nx.y - pv.y) * (p.x - pv.x);
        bool positive = s > 0;
        // The point lies on the line between its neighbours: walking up, or exactly left, counts
        // as a dent, so collinear points get a definite sign too.
        if (s == 0)
            positive = (pv.y - nx.y == 0) ? (nx.x - pv.x < 0) : (pv.y - nx.y < 0);
        p.convexity = positive ? 1 : -1;
    }

    // The cost of a dent is twice the area of the triangle gained: 4 for (0,0), (2,1), (4,0),
    // whose area is 2. No neighbour has to move.
    void ConvexRemovalCost(long i)
    {
        if (Count() <= 2)
            return;
        OutlinePoint& p = At(i);
        const OutlinePoint &pv = At(i - 1), &nx = At(i + 1);
        const float s = (nx.x - pv.x) * (p.y - pv.y) - (nx.y - pv.y) * (p.x - pv.x);
        p.cost = s < 0 ? -1.0f : s;
    }

    // Prices the removal of a corner that sticks out. Both neighbours slide the same distance
    // along their normals until the line between them passes through the corner. The distance is
    // kept in `push`, with which RemoveCheapestVertex repeats the move; the cost is in the same
    // unit as for dents.
    void ConcaveRemovalCost(long i)
    {
        if (Count() <= 4)
            return;
        OutlinePoint& p = At(i);
        const OutlinePoint &pv = At(i - 1), &nx = At(i + 1), &pv2 = At(i - 2), &nx2 = At(i + 2);
        const float dot = pv.nx * nx.nx + pv.ny * nx.ny;
        // Refused when the neighbours' normals are at a right angle or wider, or practically
        // parallel.
        if (dot < 0 || AlmostEqualUlps(dot, 0.0f, 10) || AlmostEqualUlps(dot, 1.0f, 10))
        {
            p.cost = -1;
            return;
        }
        // F*d*d - G*d + H = 0 states that the two moved neighbours and the point are collinear.
        // With F near zero it is linear and d = H / G; if G vanishes as well, no usable distance
        // exists.
        const float F = pv.ny * nx.nx - nx.ny * pv.nx;
        const float G = pv.ny * (pv.x - nx.x) - (pv.y - nx.y) * pv.nx + (nx.nx - pv.nx) * (p.y - pv.y) - (nx.ny - pv.ny) * (p.x - pv.x);
        const float H = (pv.x - nx.x) * (p.y - pv.y) - (pv.y - nx.y) * (p.x - pv.x);
        float d;
        if (std::fabs(F) < 1e-5f)
        {
            if (std::fabs(G) <= 1e-5f)
            {
                p.cost = -1;
                return;
            }
            d = H / G;
        }
        else
        {
            const float D = G * G - 4 * F * H;
            if (D < 0)
            {
                p.cost = -1;
                return;
            }
            const float r1 = (G + std::sqrt(D)) / (2 * F), r2 = (G - std::sqrt(D)) / (2 * F);
            // The smallest positive root moves the neighbours least: 2 and 5 give 2, -1 and 3 give
            // 3. Two negative roots give a negative d, which the next test refuses.
            d = (r1 > 0 && r2 > 0) ? std::min(r1, r2) : std::max(r1, r2);
        }
        if (d < 0 && !AlmostEqualUlps(d, 0.0f, 10))
        {
            p.cost = -1;
            return;
        }
        const float pvx = pv.x + d * pv.nx, pvy = pv.y + d * pv.ny, nxx = nx.x + d * nx.nx, nxy = nx.y + d * nx.ny;
        // Twice the area of the four triangles between the old and the new outline: two beside the
        // point, two along the edges to pv2 and nx2, which stay put.
        p.cost = Cross(nxx - p.x, nxy - p.y, nx.x - p.x, nx.y - p.y) + Cross(p.x - pvx, p.y - pvy, pv.x - pvx, pv.y - pvy) +
                 Cross(pvx - pv2.x, pvy - pv2.y, pv.x - pv2.x, pv.y - pv2.y) + Cross(nx2.x - nxx, nx2.y - nxy, nx.x - nxx, nx.y - nxy);
        p.push = d;
    }

    // Tells whether a proposed edge would cross the present outline. Edges sharing an exact end
    // point with it are skipped, since they would count as touching, and so are nearly parallel
    // ones, where the division by d breaks down. Touching elsewhere counts as a crossing.
    bool SegmentIntersects(float ax, float ay, float bx, float by) const
    {
        const size_t n = points.size();
        for (size_t i = 0; i < n; ++i)
        {
            const OutlinePoint &q = points[i], &r = points[(i + 1) % n];
            if ((q.x == ax && q.y == ay) || (q.x == bx && q.y == by) || (r.x == ax && r.y == ay) || (r.x == bx && r.y == by))
                continue;
            const double sx = double(bx) - ax, sy = double(by) - ay, ex = double(r.x) - q.x, ey = double(r.y) - q.y;
            const double d = sx * ey - sy * ex;
            if (std::fabs(d) < 1e-5)
                continue;
            const double qx = double(q.x) - ax, qy = double(q.y) - ay;
            const double t = (qx * ey - qy * ex) / d, u = (qx * sy - qy * sx) / d;
            if (t >= 0 && t <= 1 && u >= 0 && u <= 1)
                return true;
        }
        return false;
    }

    // Takes out the vertex with the least cost, counting what was already charged to it. A
    // candidate whose new edges would cross the outline gets cost -1 and the next cheapest is
    // tried, at most n times. False with fewer than 5 points or when nothing can go; on success
    // `refresh` holds the indices to recompute.
    bool RemoveCheapestVertex()
    {
        const long n = long(points.size());
        if (n < 5)
            return false;
        for (long attempt = 0; attempt < n; ++attempt)
        {
            long best = -1;
            float bestValue = 0;
            for (long i = 0; i < n; ++i)
            {
                const OutlinePoint& p = points[size_t(i)];
                if (p.cost < 0)
                    continue;
                if (best < 0 || p.cost + p.removedArea < bestValue)
                    best = i, bestValue = p.cost + p.removedArea;
            }
            if (best < 0)
                return false;
            // This reference and the two below point into the vector, so every write through them
            // has to come before the erase.
            OutlinePoint& p = points[size_t(best)];
            const long iPrev = (best + n - 1) % n, iNext = (best + 1) % n;
            OutlinePoint &pv = points[size_t(iPrev)], &nx = points[size_t(iNext)];
            std::vector<long> queued;
            if (p.convexity > 0)
            {
                if (SegmentIntersects(pv.x, pv.y, nx.x, nx.y))
                {
                    p.cost = -1;
                    continue;
                }
                // Both neighbours are charged with the cost, which makes further removals at the
                // same place dearer and spreads the change over the outline.
                pv.removedArea += p.cost;
                nx.removedArea += p.cost;
                queued = {iPrev, iNext};
            }
            else
            {
                const long iPrev2 = (best + n - 2) % n, iNext2 = (best + 2) % n;
                const OutlinePoint &pv2 = points[size_t(iPrev2)], &nx2 = points[size_t(iNext2)];
                const float d = p.push;
                const float pvx = pv.x + d * pv.nx, pvy = pv.y + d * pv.ny, nxx = nx.x + d * nx.nx, nxy = nx.y + d * nx.ny;
                // Moving the neighbours changes three edges. All are tested before anything is
                // written, so a refused vertex leaves the outline as it was.
                if (SegmentIntersects(pv2.x, pv2.y, pvx, pvy) || SegmentIntersects(pvx, pvy, nxx, nxy) ||
                    SegmentIntersects(nxx, nxy, nx2.x, nx2.y))
                {
                    p.cost = -1;
                    continue;
                }
                pv.x = pvx, pv.y = pvy, nx.x = nxx, nx.y = nxy;
                pv.removedArea += p.cost;
                nx.removedArea += p.cost;
                queued = {iPrev2, iPrev, iNext, iNext2};
            }
            points.erase(points.begin() + best);
            // Indices behind the removed point shift down by one: with 6 points and best = 2, the
            // queued 0, 1, 3, 4 become 0, 1, 2, 3.
            for (long q : queued)
                if (q != best)
                    refresh.push_back(int(q > best ? q - 1 : q));
            return true;
        }
        return false;
    }

    // Removes vertices one at a time, starting afresh from the straightened outline. A detail of 0
    // aims at the full count, 1 at the floor of 5; 20 points with detail 0.5 aim at 10.
    void Simplify(float detail)
    {
        points = straightened;
        refresh.clear();
        const long n = long(points.size());
        if (n < 5)
            return;
        const long target = std::max(long(float(n) * (1.0f - detail)), 5L);
        for (long i = 0; i < n; ++i)
            refresh.push_back(int(i));
        for (;;)
        {
            // The first round covers all points, later ones the neighbourhood of the last removal.
            // The sign has to come before the cost, as it picks the formula.
            for (int i : refresh)
            {
                ComputeNormal(i);
                ComputeConvexity(i);
                if (At(i).convexity > 0)
                    ConvexRemovalCost(i);
                else
                    ConcaveRemovalCost(i);
            }
            refresh.clear();
            // The count from before the removal is compared, so a removal made right at the target
            // still happens: with a target of 10 the loop can end at 9 points.
            const long before = long(points.size());
            if (!RemoveCheapestVertex() || before <= target)
                break;
        }
    }

    // Cuts the outline against the four sides of its bounds in turn, each pass feeding the next;
    // Simplify may have pushed points past them. Points on a side count as inside, and a crossing
    // edge gets a new point there: at maxX = 10 the edge (8,0) to (12,4) gives (10,2).
    void ClipToBounds()
    {
        struct Plane
        {
            int axis;
            float value;
            bool keepAbove;
        };
        const Plane planes[4] = {{0, minX, true}, {0, maxX, false}, {1, minY, true}, {1, maxY, false}};
        for (const Plane& plane : planes)
        {
            if (points.empty())
                return;
            auto inside = [&](const OutlinePoint& p) {
                const float v = plane.axis == 0 ? p.x : p.y;
                return plane.keepAbove ? v >= plane.value : v <= plane.value;
            };
            auto intersect = [&](const OutlinePoint& a, const OutlinePoint& b) {
                OutlinePoint r = a;
                if (plane.axis == 0)
                {
                    r.x = plane.value;
                    if (a.x != b.x)
                        r.y = float(double(a.y) + (double(b.y) - a.y) * (double(plane.value) - a.x) / (double(b.x) - a.x));
                }
                else
                {
                    r.y = plane.value;
                    if (a.y != b.y)
                        r.x = float(double(a.x) + (double(b.x) - a.x) * (double(plane.value) - a.y) / (double(b.y) - a.y));
                }
                return r;
            };
            std::vector<OutlinePoint> out;
            const size_t n = points.size();
            for (size_t i = 0; i < n; ++i)
            {
                const OutlinePoint &cur = points[i], &next = points[(i + 1) % n];
                const bool ci = inside(cur), ni = inside(next);
                if (ci)
                {
                    out.push_back(cur);
                    if (!ni)
                        out.push_back(intersect(cur, next));
                }
                else if (ni)
                    out.push_back(intersect(cur, next));
            }
            points.swap(out);
        }
    }
};

// Traces the contour starting at the lowest set corner; false when none is left.
bool TraceNextContour(const OutlineMask& full, OutlineMask& remaining, size_t& searchFrom, Path& path)
{
    const int cw = remaining.Width();
    const long start = remaining.FindFirst(searchFrom);
    if (start < 0)
        return false;
    // Everything before the start is clear and stays clear, because the flips below reach no
    // earlier cell. The next search can resume here.
    searchFrom = size_t(start);
    const int sx = int(start % cw), sy = int(start / cw);
    // A corner set in `remaining` but not in `full` was switched on by an earlier flip, so it
    // belongs to a hole.
    path.kind = full.Get(sx, sy) ? '+' : '-';
    path.points.clear();
    // The walk begins as if it came from the left neighbour, which is clear or outside the grid
    // because the start is the lowest set corner.
    int px = sx - 1, py = sy, cx = sx, cy = sy;
    float area = 0;
    const size_t limit = size_t(remaining.Width()) * size_t(remaining.Height()) + 1;
    for (;;)
    {
        OutlinePoint op;
        op.x = float(cx), op.y = float(cy);
        path.points.push_back(op);
        if (path.points.size() > limit)
            break;
        const int d = DirectionIndex(px - cx, py - cy);
        int nx = 0, ny = 0;
        bool found = false;
        // Looks round counter-clockwise from the cell it came from, which is itself tried last, at
        // j = 8. Taking the first set neighbour keeps the walk on the border.
        for (int j = 1; j <= 8 && d >= 0; ++j)
        {
            const int k = (d + j) % 8;
            if (remaining.Get(cx + kDirX[k], cy + kDirY[k]))
            {
                nx = cx + kDirX[k], ny = cy + kDirY[k], found = true;
                break;
            }
        }
        // Nowhere to go, or only back where it came from: the walk ends.
        if (!found || (nx == px && ny == py))
            break;
        // Running shoelace sum, positive for counter-clockwise. It is added before the test for
        // the start so that the closing edge counts.
        area += (float(cx) * float(ny) - float(cy) * float(nx)) * 0.5f;
        if (nx == sx && ny == sy)
            break;
        px = cx, py = cy, cx = nx, cy = ny;
    }
    path.area = area;

    // Flips each row between the contour and the start column: the outline's interior goes,
    // the inside of its holes becomes set (traced later as holes).
    const std::vector<OutlinePoint>& pts = path.points;
    const size_t n = pts.size();
    std::vector<std::pair<size_t, size_t>> groups; // [begin, end) runs on one row
    for (size_t i = 0; i < n;)
    {
        size_t j = i + 1;
        while (j < n && pts[j].y == pts[i].y)
            ++j;
        groups.push_back({i, j});
        i = j;
    }
    // Every border crossing is flipped up to this one fixed column, so cells outside the contour
    // are flipped an even number of times. With column 2 and crossings at 9 and 4, the spans 2..8
    // and 2..3 leave 4..8 changed.
    const int R = sx;
    for (size_t g = 0; g < groups.size(); ++g)
    {
        const auto [b, e] = groups[g];
        const int y = int(pts[b].y);
        const int yp = g == 0 ? int(pts[n - 1].y) : int(pts[groups[g - 1].first].y);
        int x = int(pts[b].x);
        if (yp < y)
            for (size_t i = b; i < e; ++i)
                x = std::max(x, int(pts[i].x));
        else if (yp > y)
            for (size_t i = b; i < e; ++i)
                x = std::min(x, int(pts[i].x));
        const int lo = std::min(x, R), hi = std::max(x, R);
        const int nextRow = g + 1 < groups.size() ? int(pts[groups[g + 1].first].y) : int(pts[0].y);
        // When the rows before and after are the same, this run is a tip and not a crossing;
        // flipping twice leaves the row as it was.
        const int times = nextRow == yp ? 2 : 1;
        for (int t = 0; t < times; ++t)
            for (int cx2 = lo; cx2 < hi; ++cx2)
                remaining.Flip(cx2, y);
    }
    // The contour's own corners are cleared last, since the flips may have switched some on again.
    // This also clears the start, so the caller's loop moves on.
    for (const OutlinePoint& p : pts)
        remaining.Set(int(p.x), int(p.y), false);
    return true;
}
} // namespace

// Widens the rectangle to whole pixels: from 1.5 with width 3 it spans floor 1 to ceil 5. Up to
// one pixel beyond the texture is accepted and then cut back. An empty rectangle inside the
// texture passes with zero size.
bool GetSpritePixelBounds(int textureWidth, int textureHeight, const Rectf& rect, SpritePixelBounds& out)
{
    const double l = std::floor(double(rect.x)), b = std::floor(double(rect.y));
    const double r = std::ceil(double(rect.x) + rect.width), t = std::ceil(double(rect.y) + rect.height);
    // NaN fails every comparison below, so it is refused too.
    if (!(l >= 0 && b >= 0 && r <= double(textureWidth) + 1 && t <= double(textureHeight) + 1 && r >= l && t >= b))
        return false;
    out.left = int(l), out.bottom = int(b);
    out.right = std::min(int(r), textureWidth), out.top = std::min(int(t), textureHeight);
    return out.right >= out.left && out.top >= out.bottom;
}

namespace
{
std::vector<Path> BuildPaths(const uint8_t* alpha, int w, int h, uint32_t extrude)
{
    std::vector<Path> paths;
    if (w <= 0 || h <= 0)
        return paths;
    OutlineMask pixels(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (alpha[size_t(x) + size_t(y) * size_t(w)] > 0)
                pixels.Set(x, y, true);
    // At least one pixel is added and at most 32, so extrude 0 and 1 give the same outline.
    const int e = extrude == 0 ? 1 : int(std::min<uint32_t>(extrude, 32));
    ExtrudeMask(pixels, e);
    // One column and one row more than the pixels, since w pixels in a row have w + 1 corners.
    // Neighbouring pixels share corners and so merge into one region.
    OutlineMask full(w + 1, h + 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (pixels.Get(x, y))
            {
                full.Set(x, y, true), full.Set(x + 1, y + 1, true);
                full.Set(x, y + 1, true), full.Set(x + 1, y, true);
            }
    OutlineMask remaining = full;
    size_t searchFrom = 0;
    Path contour;
    while (TraceNextContour(full, remaining, searchFrom, contour))
    {
        if (std::fabs(contour.area) < 4)
            continue;
        // Fixes the walking direction by kind. It needs the area while that still has its sign,
        // and must precede Straighten, whose normals depend on the direction.
        if ((contour.area < 0 && contour.kind == '+') || (contour.area > 0 && contour.kind == '-'))
            std::reverse(contour.points.begin(), contour.points.end());
        contour.area = std::fabs(contour.area);
        // Holes under a quarter of the crop are filled in: in a 64 by 64 crop, those below 1024
        // square pixels. Their corners were dealt with by the trace, so islands inside them are
        // still found.
        if (contour.kind == '-' && contour.area < float(w) * float(h) * 0.25f)
            continue;
        Path path;
        path.points = contour.points;
        path.kind = contour.kind;
        path.area = contour.area;
        path.cropWidth = w, path.cropHeight = h;
        path.Straighten();
        path.ComputeBounds();
        path.straightened = path.points;
        paths.push_back(std::move(path));
    }
    // The outline budget follows the area: large opaque sprites keep more vertices.
    float signedArea = 0, budget = 0;
    for (const Path& p : paths)
    {
        signedArea += p.kind == '+' ? p.area : -p.area;
        budget += p.kind == '+' ? float(p.straightened.size()) - 2 : 2;
    }
    // A detail near 1 strips outlines down, near 0 it keeps them. One outer outline of 102 points
    // and area 100000 has a budget of 100, so detail is 1 - 40.69 / 100 = 0.593 and Simplify aims
    // at 41 points.
    const float detail = budget > 0 ? std::clamp(1.0f - 0.00040690103f * signedArea / budget, 0.0f, 1.0f) : 1.0f;
    for (Path& p : paths)
    {
        p.Simplify(detail);
        if (p.kind == '+')
            p.ClipToBounds();
        for (OutlinePoint& q : p.points)
            q.x = std::floor(q.x + 0.5f), q.y = std::floor(q.y + 0.5f);
    }
    return paths;
}

struct TessVertex
{
    double xyz[3];
};

// Reaches each callback as the user pointer. `corners` collects three entries per triangle that
// point into `storage`, so both must live until the triangles have been read.
struct TessContext
{
    std::deque<TessVertex> storage; // stable addresses for the tessellator
    std::vector<const TessVertex*> corners;
    bool failed = false;
};

void TessVertexCallback(void* data, void* user) { static_cast<TessContext*>(user)->corners.push_back(static_cast<const TessVertex*>(data)); }
void TessEdgeFlagCallback(GLboolean, void*) {} // its presence makes the tessellator emit plain triangles
void TessBeginCallback(GLenum, void*) {}
void TessEndCallback(void*) {}
void TessErrorCallback(GLenum, void* user) { static_cast<TessContext*>(user)->failed = true; }
// Called where contours cross or points merge. The new vertex needs storage of its own, whose
// address goes back through `out`; the weights are unused because a vertex carries just its
// position.
void TessCombineCallback(GLdouble coords[3], void*[4], GLfloat[4], void** out, void* user)
{
    auto* context = static_cast<TessContext*>(user);
    context->storage.push_back(TessVertex{{coords[0], coords[1], 0}});
    *out = &context->storage.back();
}

// Triangles of the outlines (non-zero winding) as a vertex list and a triangle index list.
void Tessellate(const std::vector<Path>& paths, std::vector<Vector2f>& vertices, std::vector<uint32_t>& indices)
{
    GLUtesselator* tess = gluNewTess();
    if (tess == nullptr)
        return;
    TessContext context;
    // Outer outlines count +1 and holes -1, so the inside of a hole sums to 0 and stays open,
    // while overlapping outer outlines reach 2 and are filled once.
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
    gluTessNormal(tess, 0, 0, 1);
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<void (*)()>(&TessBeginCallback));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<void (*)()>(&TessVertexCallback));
    gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<void (*)()>(&TessEndCallback));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<void (*)()>(&TessEdgeFlagCallback));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<void (*)()>(&TessCombineCallback));
    gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<void (*)()>(&TessErrorCallback));
    gluTessBeginPolygon(tess, &context);
    for (const Path& p : paths)
    {
        std::vector<Vector2f> polygon;
        for (const OutlinePoint& q : p.points)
            polygon.push_back(Vector2f(q.x, q.y));
        RemoveCollinearPoints(polygon);
        if (polygon.empty())
            continue;
        gluTessBeginContour(tess);
        for (const Vector2f& v : polygon)
        {
            // GLU keeps these pointers until gluTessEndPolygon, so the vertex is stored first. The
            // second pointer is what the vertex callback receives.
            context.storage.push_back(TessVertex{{double(v.x), double(v.y), 0}});
            gluTessVertex(tess, context.storage.back().xyz, &context.storage.back());
        }
        gluTessEndContour(tess);
    }
    gluTessEndPolygon(tess);
    gluDeleteTess(tess);
    if (context.failed)
        return;
    const size_t triangles = context.corners.size() / 3;
    for (size_t i = 0; i < triangles * 3; ++i)
    {
        const float x = float(context.corners[i]->xyz[0]), y = float(context.corners[i]->xyz[1]);
        uint32_t index = uint32_t(vertices.size());
        // A linear search welds corners at the same place into one vertex; the time grows with the
        // square of the vertex count.
        for (size_t v = 0; v < vertices.size(); ++v)
            if (std::fabs(vertices[v].x - x) <= 1e-5f && std::fabs(vertices[v].y - y) <= 1e-5f)
            {
                index = uint32_t(v);
                break;
            }
        if (index == vertices.size())
            vertices.push_back(Vector2f(x, y));
        indices.push_back(index);
    }
    // Rounded after the welding, because vertices inserted by the tessellator can lie between
    // pixels.
    for (Vector2f& v : vertices)
        v = Vector2f(std::floor(v.x + 0.5f), std::floor(v.y + 0.5f));
}
} // namespace

std::vector<SpriteOutline> BuildSpriteOutlines(const uint8_t* alpha, int width, int height, uint32_t extrude)
{
    std::vector<SpriteOutline> out;
    for (const Path& p : BuildPaths(alpha, width, height, extrude))
    {
        SpriteOutline o;
        o.points = p.points;
        o.kind = p.kind;
        o.area = p.area;
        o.minX = p.minX, o.minY = p.minY, o.maxX = p.maxX, o.maxY = p.maxY;
        out.push_back(std::move(o));
    }
    return out;
}

bool GenerateSpriteMesh(const Texture2D& texture, const Rectf& rect, const Vector2f& offset, uint32_t extrude, float pixelsToUnits,
                        SpriteMeshOutput& out, Rectf& trimmed)
{
    const int W = texture.GetDataWidth(), H = texture.GetDataHeight();
    SpritePixelBounds bounds;
    if (!GetSpritePixelBounds(W, H, rect, bounds))
        return false;
    const int w = bounds.right - bounds.left, h = bounds.top - bounds.bottom;
    // E and F are the crop position that lands on the local origin. With rect.x = 16, w = 32, no
    // offset and 100 pixels per unit, E is 16 and pixel 32 lands at (32 - 16) / 100 = 0.16;
    // uvTransform leads back to the texture column, 0.16 * 100 + 32 = 48.
    const float E = float(w) * 0.5f + offset.x - (rect.x - float(bounds.left));
    const float F = float(h) * 0.5f + offset.y - (rect.y - float(bounds.bottom));
    out.uvTransform = Vector4f(pixelsToUnits, E + rect.x, pixelsToUnits, F + rect.y);

    // Only the crop's pixels are read: a large texture is never copied whole.
    std::vector<uint8_t> alpha(size_t(w) * size_t(h));
    {
        std::vector<Color32> pixels(size_t(w) * size_t(h));
        if (!texture.GetPixels32Block(bounds.left, bounds.bottom, w, h, 0, pixels.data(), 0))
        {
            ErrorString("Sprite outline generation failed - could not read texture pixel data. Did you forget to make the texture readable?");
            return false;
        }
        for (size_t i = 0; i < pixels.size(); ++i)
            alpha[i] = pixels[i].a;
    }
    const std::vector<Path> paths = BuildPaths(alpha.data(), w, h, extrude);
    std::vector<Vector2f> vertices;
    std::vector<uint32_t> indices;
    Tessellate(paths, vertices, indices);
    // Meshes past 16-bit indices keep the sprite's previous mesh.
    if (!indices.empty() && vertices.size() <= 0xFFFF)
    {
        out.mesh.vertices.resize_uninitialized(vertices.size());
        for (size_t i = 0; i < vertices.size(); ++i)
        {
            out.mesh.vertices[i].pos = Vector3f((vertices[i].x - E) / pixelsToUnits, (vertices[i].y - F) / pixelsToUnits, 0);
            out.mesh.vertices[i].uv = Vector2f(0, 0);
        }
        out.mesh.indices.resize_uninitialized(indices.size());
        // Reading the list backwards reverses the winding of each triangle: 0 1 2, 2 1 3 becomes 3
        // 1 2, 2 1 0.
        for (size_t i = 0; i < indices.size(); ++i)
            out.mesh.indices[i] = uint16_t(indices[indices.size() - 1 - i]);
    }
    if (paths.empty())
    {
        trimmed = Rectf(0, 0, float(w), float(h));
        return true;
    }
    // Taken from the outlines, not the mesh, so trimmed is updated even when no triangles resulted
    // and the previous mesh stays.
    float minX = paths[0].minX, minY = paths[0].minY, maxX = paths[0].maxX, maxY = paths[0].maxY;
    for (const Path& p : paths)
        minX = std::min(minX, p.minX), minY = std::min(minY, p.minY), maxX = std::max(maxX, p.maxX), maxY = std::max(maxY, p.maxY);
    trimmed = Rectf(minX, minY, maxX - minX, maxY - minY);
    return true;
}
