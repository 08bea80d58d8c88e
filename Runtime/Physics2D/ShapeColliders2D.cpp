// BoxCollider2D, PolygonCollider2D and EdgeCollider2D: the polygon and edge colliders. Their
// geometry goes through the same shape matrix as the circle's (collider space into the body's
// space, scale included); shapes too small for Box2D (it welds points closer than half a linear
// slop) are left out rather than handed to the library, which would assert on them.
#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>

#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Physics2D/Collider2D.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Physics2D/Rigidbody2D.h"

// Builds the Box2D shapes for box, polygon and edge colliders. The setters store new geometry,
// clean it through CheckConsistency and, on a registered collider, call Rebuild. Each CreateShapes
// asks FindBodyAndShapeMatrix for the body and matrix, moves its points through Apply, drops what
// Box2D could not take and passes the remaining shapes to CreateFixtures, possibly none. Polygon
// paths that are not usable as one convex piece go through TriangulatePolygon2D first.
ZAVEL_IMPLEMENT_CLASS(BoxCollider2D)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(BoxCollider2D)
ZAVEL_IMPLEMENT_CLASS(PolygonCollider2D)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(PolygonCollider2D)
ZAVEL_IMPLEMENT_CLASS(EdgeCollider2D)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(EdgeCollider2D)

namespace
{
// Points and paths beyond these counts are cut off: the pieces grow with the square of a path.
const size_t kMaxPathPoints = 4096;
const size_t kMaxPaths = 256;
const float kMaxCoordinate = 1e6f;

// The z part of the 3D cross product: positive when b lies counter-clockwise from a, so (1,0) and
// (0,1) give 1. Turn directions and the area sums below all rest on this sign.
float Cross(const Vector2f& a, const Vector2f& b) { return a.x * b.y - a.y * b.x; }
Vector2f Sub(const Vector2f& a, const Vector2f& b) { return Vector2f(a.x - b.x, a.y - b.y); }
float Length(const Vector2f& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

bool FinitePoint(const Vector2f& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) <= kMaxCoordinate && std::fabs(p.y) <= kMaxCoordinate;
}

void SanitizePoints(std::vector<Vector2f>& points)
{
    // Invalid points go first, so the cap counts only points that are kept. The remaining points
    // keep their order, which defines the outline.
    points.erase(std::remove_if(points.begin(), points.end(), [](const Vector2f& p) { return !FinitePoint(p); }), points.end());
    if (points.size() > kMaxPathPoints)
        points.resize(kMaxPathPoints);
}

// The pointer test comes first because GetGameObject returns a reference. A collider that fails
// any of the three tests creates no shapes.
bool ShouldBuild(Collider2D& c) { return c.GetGameObjectPtr() && c.GetGameObject().IsActiveInHierarchy() && GetPhysics2DWorld(); }

// The offset is added before the matrix, so it is scaled and rotated with the shape: offset 1 and
// point 0.5 under scale 2 land at 3.
Vector2f Apply(const Matrix4x4f& m, const Vector2f& offset, const Vector2f& p)
{
    Vector3f r = m.MultiplyPoint3(Vector3f(p.x + offset.x, p.y + offset.y, 0));
    return Vector2f(r.x, r.y);
}

// A convex polygon Box2D accepts: 3 to 8 points, no edge shorter than the linear slop and a
// positive area.
bool UsableConvex(const Vector2f* points, int count)
{
    if (count < 3 || count > b2_maxPolygonVertices)
        return false;
    float area = 0;
    for (int i = 0; i < count; ++i)
    {
        const Vector2f& a = points[i];
        const Vector2f& b = points[(i + 1) % count];
        // Box2D welds nearly coincident points, which could leave too few corners for a polygon,
        // so a short edge rejects the whole piece.
        if (Length(Sub(b, a)) <= b2_linearSlop)
            return false;
        area += Cross(a, b);
    }
    // The sum is twice the signed area; a unit square gives 2, halved to 1. The absolute value
    // accepts clockwise outlines too, such as those mirrored by a negative scale.
    return std::fabs(area) * 0.5f > b2_linearSlop * b2_linearSlop;
}

bool IsConvex(const std::vector<Vector2f>& p)
{
    size_t n = p.size();
    int sign = 0;
    for (size_t i = 0; i < n; ++i)
    {
        // The turn at corner i + 1. Straight corners give 0 and are skipped, so collinear points
        // do not make an outline concave.
        float c = Cross(Sub(p[(i + 1) % n], p[i]), Sub(p[(i + 2) % n], p[(i + 1) % n]));
        int s = c > 0 ? 1 : (c < 0 ? -1 : 0);
        if (s == 0)
            continue;
        if (sign != 0 && s != sign)
            return false;
        sign = s;
    }
    // Still 0 when no corner turned: an empty path, one or two points, or points all on one line.
    return sign != 0;
}

bool SegmentsCross(const Vector2f& a, const Vector2f& b, const Vector2f& c, const Vector2f& d)
{
    // Each pair tests whether the ends of one segment lie on opposite sides of the other. The
    // comparisons are strict, so segments that merely touch do not count as crossing.
    float d1 = Cross(Sub(b, a), Sub(c, a)), d2 = Cross(Sub(b, a), Sub(d, a));
    float d3 = Cross(Sub(d, c), Sub(a, c)), d4 = Cross(Sub(d, c), Sub(b, c));
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

bool InTriangle(const Vector2f& p, const Vector2f& a, const Vector2f& b, const Vector2f& c)
{
    // Counter-clockwise triangle; points on an edge count as inside, so no ear cuts through one.
    return Cross(Sub(b, a), Sub(p, a)) >= 0 && Cross(Sub(c, b), Sub(p, b)) >= 0 && Cross(Sub(a, c), Sub(p, c)) >= 0;
}
}

// Ear clipping for a simple outline in either winding. On success it appends counter-clockwise
// triples, n - 2 for n cleaned corners; on failure it returns false and leaves triangles as it
// was.
bool TriangulatePolygon2D(const std::vector<Vector2f>& input, std::vector<Vector2f>& triangles)
{
    std::vector<Vector2f> p;
    for (const Vector2f& v : input)
        if (FinitePoint(v) && (p.empty() || Length(Sub(v, p.back())) > 0))
            p.push_back(v);
    // An outline may repeat its first point at the end to close itself; the loops below already
    // wrap around, so the copy would only be a zero-length edge.
    while (p.size() > 1 && Length(Sub(p.front(), p.back())) == 0)
        p.pop_back();
    // Drop collinear points; they make zero-area ears.
    for (size_t i = 0; p.size() >= 3 && i < p.size();)
    {
        size_t n = p.size();
        if (Cross(Sub(p[i], p[(i + n - 1) % n]), Sub(p[(i + 1) % n], p[i])) == 0)
            p.erase(p.begin() + (long)i);
        else
            ++i;
    }
    size_t n = p.size();
    if (n < 3)
        return false;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 2; j < n; ++j)
        {
            // Edge 0 and the last edge share p[0], so they are neighbours like i and i + 1 and are
            // not compared.
            if (i == 0 && j == n - 1)
                continue;
            if (SegmentsCross(p[i], p[i + 1], p[j], p[(j + 1) % n]))
                return false;
        }
    float area = 0;
    for (size_t i = 0; i < n; ++i)
        area += Cross(p[i], p[(i + 1) % n]);
    // The ear test and InTriangle expect counter-clockwise order. The square (0,0), (0,1), (1,1),
    // (1,0) sums to -2 and is reversed.
    if (area < 0)
        std::reverse(p.begin(), p.end());
    // Collected apart from the caller's vector, so giving up halfway leaves no partial result
    // there.
    std::vector<Vector2f> out;
    // Corners still in the outline, as indices into p. Clipping erases from idx alone, so p stays
    // put and the references a, b and c remain valid.
    std::vector<size_t> idx(n);
    for (size_t i = 0; i < n; ++i)
        idx[i] = i;
    while (idx.size() > 3)
    {
        bool clipped = false;
        size_t m = idx.size();
        for (size_t i = 0; i < m && !clipped; ++i)
        {
            const Vector2f& a = p[idx[(i + m - 1) % m]];
            const Vector2f& b = p[idx[i]];
            const Vector2f& c = p[idx[(i + 1) % m]];
            if (Cross(Sub(b, a), Sub(c, b)) <= 0)
                continue; // reflex corner
            bool empty = true;
            for (size_t k = 0; k < m && empty; ++k)
            {
                size_t v = idx[k];
                // The ear's own corners lie on its border and would count as inside, so they are
                // left out of the test.
                if (v == idx[(i + m - 1) % m] || v == idx[i] || v == idx[(i + 1) % m])
                    continue;
                empty = !InTriangle(p[v], a, b, c);
            }
            if (!empty)
                continue;
            out.insert(out.end(), {a, b, c});
            idx.erase(idx.begin() + (long)i);
            clipped = true;
        }
        // Without an ear idx no longer shrinks and the loop would never end.
        if (!clipped)
            return false;
    }
    out.insert(out.end(), {p[idx[0]], p[idx[1]], p[idx[2]]});
    triangles.insert(triangles.end(), out.begin(), out.end());
    return true;
}

// ---------------------------------------------------------------------------------------
// BoxCollider2D
// ---------------------------------------------------------------------------------------
void BoxCollider2D::SetDefaultValues()
{
    Collider2D::SetDefaultValues();
    m_Size = Vector2f(1, 1);
}

void BoxCollider2D::CheckConsistency()
{
    Collider2D::CheckConsistency();
    // NaN needs its own case because std::clamp would return it unchanged. Zero and negative sizes
    // become 1e-4, infinity becomes 1e6.
    for (float* v : {&m_Size.x, &m_Size.y})
        *v = std::isnan(*v) ? 1.0f : std::clamp(*v, 1e-4f, 1e6f);
}

void BoxCollider2D::SetSize(const Vector2f& size)
{
    m_Size = size;
    // Cleaning comes before Rebuild so that the fixtures are made from the clamped size.
    CheckConsistency();
    if (IsRegistered())
        Rebuild(true, nullptr);
}

void BoxCollider2D::CreateShapes(Rigidbody2D* excluded)
{
    if (!ShouldBuild(*this))
        return;
    Matrix4x4f m;
    Rigidbody2D* component = nullptr;
    b2Body* body = FindBodyAndShapeMatrix(excluded, m, component);
    Vector2f h(m_Size.x * 0.5f, m_Size.y * 0.5f);
    // Corners are transformed one by one, so rotation and uneven scale are already in the points
    // and the shape needs no separate pose.
    Vector2f corners[4] = {Apply(m, m_Offset, Vector2f(-h.x, -h.y)), Apply(m, m_Offset, Vector2f(h.x, -h.y)),
                           Apply(m, m_Offset, Vector2f(h.x, h.y)), Apply(m, m_Offset, Vector2f(-h.x, h.y))};
    b2PolygonShape shape;
    const b2Shape* shapes[1] = {&shape};
    int count = 0;
    // A collapsed box, for example under zero scale, keeps count at 0 and still reaches
    // CreateFixtures, with no shape.
    if (UsableConvex(corners, 4))
    {
        b2Vec2 v[4];
        for (int i = 0; i < 4; ++i)
            v[i].Set(corners[i].x, corners[i].y);
        shape.Set(v, 4);
        count = 1;
    }
    CreateFixtures(m, body, component, shapes, count);
}

// ---------------------------------------------------------------------------------------
// PolygonCollider2D
// ---------------------------------------------------------------------------------------
void PolygonCollider2D::SetDefaultValues()
{
    Collider2D::SetDefaultValues();
    // A regular pentagon of radius 0.5, pointing up.
    std::vector<Vector2f> path;
    for (int i = 0; i < 5; ++i)
    {
        // Starts a quarter turn up, so the first point is (0, 0.5), then goes counter-clockwise in
        // steps of 72 degrees.
        float a = 1.5707964f + (float)i * 6.2831855f / 5;
        path.push_back(Vector2f(0.5f * std::cos(a), 0.5f * std::sin(a)));
    }
    m_Paths.assign(1, path);
}

void PolygonCollider2D::CheckConsistency()
{
    Collider2D::CheckConsistency();
    if (m_Paths.size() > kMaxPaths)
        m_Paths.resize(kMaxPaths);
    // A path may end up with fewer than three points; it stays in the list and yields no pieces.
    for (auto& path : m_Paths)
        SanitizePoints(path);
}

void PolygonCollider2D::SetPaths(const std::vector<std::vector<Vector2f>>& paths)
{
    m_Paths = paths;
    CheckConsistency();
    if (IsRegistered())
        Rebuild(true, nullptr);
}

void PolygonCollider2D::CreateShapes(Rigidbody2D* excluded)
{
    if (!ShouldBuild(*this))
        return;
    Matrix4x4f m;
    Rigidbody2D* component = nullptr;
    b2Body* body = FindBodyAndShapeMatrix(excluded, m, component);
    std::vector<b2PolygonShape> pieces;
    std::vector<Vector2f> world, triangles;
    // Paths are handled independently: one that cannot be triangulated adds nothing, and the
    // others are still built.
    for (const auto& path : m_Paths)
    {
        world.clear();
        for (const Vector2f& p : path)
            world.push_back(Apply(m, m_Offset, p));
        auto add = [&](const Vector2f* points, int count) {
            if (!UsableConvex(points, count))
                return;
            b2Vec2 v[b2_maxPolygonVertices];
            for (int i = 0; i < count; ++i)
                v[i].Set(points[i].x, points[i].y);
            pieces.emplace_back();
            pieces.back().Set(v, count);
        };
        // A usable convex outline of up to 8 points stays one fixture, as the default pentagon
        // does. IsConvex also turns away empty paths before their data is used.
        if (world.size() <= (size_t)b2_maxPolygonVertices && IsConvex(world) && UsableConvex(world.data(), (int)world.size()))
        {
            add(world.data(), (int)world.size());
            continue;
        }
        // TriangulatePolygon2D appends, so triangles of the previous path must go first.
        triangles.clear();
        if (TriangulatePolygon2D(world, triangles))
            for (size_t i = 0; i + 2 < triangles.size(); i += 3)
                add(&triangles[i], 3);
    }
    // Pointers are taken only once pieces is complete, since growing the vector moves its
    // elements.
    std::vector<const b2Shape*> shapes;
    for (const b2PolygonShape& s : pieces)
        shapes.push_back(&s);
    CreateFixtures(m, body, component, shapes.data(), (int)shapes.size());
}

// ---------------------------------------------------------------------------------------
// EdgeCollider2D
// ---------------------------------------------------------------------------------------
void EdgeCollider2D::SetDefaultValues()
{
    Collider2D::SetDefaultValues();
    m_Points = {Vector2f(-0.5f, 0), Vector2f(0.5f, 0)};
}

void EdgeCollider2D::CheckConsistency()
{
    Collider2D::CheckConsistency();
    SanitizePoints(m_Points);
}

void EdgeCollider2D::SetPoints(const std::vector<Vector2f>& points)
{
    m_Points = points;
    CheckConsistency();
    if (IsRegistered())
        Rebuild(true, nullptr);
}

// Builds an open chain: n kept points give n - 1 edges, with none from the last back to the first.
// Fewer than two points give no edges.
void EdgeCollider2D::CreateShapes(Rigidbody2D* excluded)
{
    if (!ShouldBuild(*this))
        return;
    Matrix4x4f m;
    Rigidbody2D* component = nullptr;
    b2Body* body = FindBodyAndShapeMatrix(excluded, m, component);
    std::vector<b2EdgeShape> edges;
    bool havePrevious = false;
    Vector2f previous;
    for (const Vector2f& p : m_Points)
    {
        Vector2f w = Apply(m, m_Offset, p);
        // Measured from the last kept point, not the last one read, so tiny steps add up: with a
        // slop of 0.005, points at 0, 0.003 and 0.006 give one edge from 0 to 0.006.
        if (havePrevious && Length(Sub(w, previous)) <= b2_linearSlop)
            continue;
        if (havePrevious)
        {
            edges.emplace_back();
            edges.back().SetTwoSided(b2Vec2(previous.x, previous.y), b2Vec2(w.x, w.y));
        }
        previous = w;
        havePrevious = true;
    }
    std::vector<const b2Shape*> shapes;
    for (const b2EdgeShape& e : edges)
        shapes.push_back(&e);
    CreateFixtures(m, body, component, shapes.data(), (int)shapes.size());
}
