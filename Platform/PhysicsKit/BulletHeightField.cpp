// Height fields over Bullet. Bullet's own terrain shape splits every cell along one global
// diagonal pattern and has no holes or solid below the surface, so the kit has its own concave
// shape (Bullet's extension type CUSTOM_CONCAVE_SHAPE_TYPE):
//   - processAllTriangles hands out the triangles of the cells under a box, each cell split along
//     the diagonal of its sample's tessellation flag, hole triangles left out; a ray walks only
//     the cells its path crosses;
//   - convex shapes collide with the surface triangles as in Bullet's convex-concave algorithm,
//     but with a thickness there is a solid under the surface: a body whose centre sank under it,
//     less than the thickness deep, is pushed back out along the triangle's normal, not on
//     through. Rays and sweeps meet the surface alone;
//   - a contact on an edge that is not convex (an inner edge whose far face does not fall away by
//     more than the convex edge threshold, or a border edge of a field without boundary edges)
//     takes the face's normal, so bodies glide over flat joins and across adjoining fields.
#include "Platform/PhysicsKit/BulletHeightField.h"

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletCollision/BroadphaseCollision/btDispatcher.h>
#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionCreateFunc.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btConcaveShape.h>
#include <BulletCollision/CollisionShapes/btConvexShape.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <LinearMath/btAabbUtil2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace PhysicsKit
{
namespace KitHeightField
{
class Field final : public HeightField
{
public:
    uint32_t rows = 0, columns = 0;
    std::vector<HeightFieldSample> samples; // row-major
    int16_t minimum = 0, maximum = 0;
    float thickness = -1, convexEdgeThreshold = 0;
    uint32_t flags = 0;
    std::atomic<int> refs{1};

    void Release() override
    {
        if (refs.fetch_sub(1) == 1)
            delete this;
    }
    void AddReference() override { refs.fetch_add(1); }
    uint32_t GetRowCount() const override { return rows; }
    uint32_t GetColumnCount() const override { return columns; }
    HeightFieldSample GetSample(uint32_t r, uint32_t c) const override
    {
        return r < rows && c < columns ? samples[(size_t)r * columns + c] : HeightFieldSample();
    }
    float GetThickness() const override { return thickness; }
    float GetConvexEdgeThreshold() const override { return convexEdgeThreshold; }
    uint32_t GetFlags() const override { return flags; }
    // The solid's depth under the surface (0: the surface alone).
    float Depth() const { return thickness < 0 ? -thickness : 0.0f; }
};

// Cell coordinate of a local coordinate, clamped to [0, cells - 1]; -1 for NaN.
int CellOf(float coordinate, int cells)
{
    if (!(coordinate == coordinate))
        return -1;
    const float f = std::floor(std::clamp(coordinate, -1.0f, float(cells)));
    return std::clamp(int(f), 0, cells - 1);
}

class Shape final : public btConcaveShape
{
public:
    Shape(Field& field, float heightScale, float rowScale, float columnScale)
        : m_Field(field), m_HeightScale(heightScale), m_RowScale(rowScale), m_ColumnScale(columnScale)
    {
        m_shapeType = CUSTOM_CONCAVE_SHAPE_TYPE;
        m_Field.AddReference();
        UpdateBounds();
    }
    ~Shape() override { m_Field.Release(); }

    void getAabb(const btTransform& t, btVector3& aabbMin, btVector3& aabbMax) const override
    {
        btTransformAabb(m_Min, m_Max, getMargin(), t, aabbMin, aabbMax);
    }
    void processAllTriangles(btTriangleCallback* callback, const btVector3& aabbMin, const btVector3& aabbMax) const override
    {
        if (auto* ray = dynamic_cast<btTriangleRaycastCallback*>(callback))
            WalkRay(*ray);
        else
            ForEachTriangle(aabbMin, aabbMax, 0.0f, [&](btVector3* v, int index) { callback->processTriangle(v, 0, index); });
    }
    void calculateLocalInertia(btScalar, btVector3& inertia) const override { inertia.setValue(0, 0, 0); }
    void setLocalScaling(const btVector3& scaling) override
    {
        m_Scaling = scaling;
        UpdateBounds();
    }
    const btVector3& getLocalScaling() const override { return m_Scaling; }
    const char* getName() const override { return "KitHeightField"; }

    float Depth() const { return m_Field.Depth(); }

    // Calls f(vertices, face index) for every solid triangle whose cell lies under the box and
    // whose height span, `below` deeper at the bottom, meets the box's.
    template<class F> void ForEachTriangle(const btVector3& aabbMin, const btVector3& aabbMax, float below, F&& f) const
    {
        const int cellRows = int(m_Field.rows) - 1, cellColumns = int(m_Field.columns) - 1;
        const float sr = RowStep(), sc = ColumnStep();
        const float r0 = aabbMin.x() / sr, r1 = aabbMax.x() / sr, c0 = aabbMin.z() / sc, c1 = aabbMax.z() / sc;
        const float rLo = std::min(r0, r1), rHi = std::max(r0, r1), cLo = std::min(c0, c1), cHi = std::max(c0, c1);
        if (!(rHi >= 0) || !(rLo <= float(cellRows)) || !(cHi >= 0) || !(cLo <= float(cellColumns)))
            return;
        const int ra = CellOf(rLo, cellRows), rb = CellOf(rHi, cellRows), ca = CellOf(cLo, cellColumns), cb = CellOf(cHi, cellColumns);
        if (ra < 0 || rb < 0 || ca < 0 || cb < 0)
            return;
        btVector3 v[3];
        for (int r = ra; r <= rb; ++r)
            for (int c = ca; c <= cb; ++c)
                for (int t = 0; t < 2; ++t)
                {
                    if (!Triangle(r, c, t, v))
                        continue;
                    const float top = std::max({v[0].y(), v[1].y(), v[2].y()});
                    const float bottom = std::min({v[0].y(), v[1].y(), v[2].y()}) - below;
                    if (top < aabbMin.y() || bottom > aabbMax.y())
                        continue;
                    f(v, FaceIndex(r, c, t));
                }
    }

    // Whether a contact on each edge i (v[i] to v[i + 1]) of the face may keep its own normal. An
    // inner edge does when the face across it falls away from this face's plane by more than the
    // field's convex edge threshold (in height samples); a flat or folded-up edge gives the face's
    // normal instead, so a body sliding over it is not kicked. An edge with no face across it (the
    // grid's border or a hole) does unless the field has no boundary edges.
    void EdgeConvexity(int faceIndex, const btVector3* v, bool* convex) const
    {
        const int cellColumns = int(m_Field.columns) - 1, cell = faceIndex / 2;
        const int r = cellColumns > 0 ? cell / cellColumns : 0, c = cellColumns > 0 ? cell % cellColumns : 0;
        btVector3 up = (v[1] - v[0]).cross(v[2] - v[0]);
        if (up.length2() > SIMD_EPSILON)
            up.normalize();
        if (up.y() < 0)
            up = -up;
        const bool boundaryConvex = (m_Field.flags & kHeightFieldNoBoundaryEdges) == 0;
        const float step = std::fabs(HeightStep());
        for (int i = 0; i < 3; ++i)
        {
            const btVector3& a = v[i];
            const btVector3& b = v[(i + 1) % 3];
            bool found = false;
            float across = 0.0f; // the far vertex's height over this face's plane, in samples
            btVector3 w[3];
            for (int dr = -1; dr <= 1 && !found; ++dr)
                for (int dc = -1; dc <= 1 && !found; ++dc)
                {
                    const int rr = r + dr, cc = c + dc;
                    if ((dr != 0 && dc != 0) || rr < 0 || cc < 0 || rr >= int(m_Field.rows) - 1 || cc >= cellColumns)
                        continue;
                    for (int t = 0; t < 2 && !found; ++t)
                    {
                        if (FaceIndex(rr, cc, t) == faceIndex || !Triangle(rr, cc, t, w))
                            continue;
                        int shared = 0, far = -1;
                        for (int k = 0; k < 3; ++k)
                            if (w[k] == a || w[k] == b)
                                ++shared;
                            else
                                far = k;
                        if (shared == 2 && far >= 0)
                        {
                            found = true;
                            const float h = float(up.dot(w[far] - v[0]));
                            across = step > 0 ? h / step : 0.0f;
                        }
                    }
                }
            convex[i] = found ? across < -m_Field.convexEdgeThreshold : boundaryConvex;
        }
    }

private:
    float RowStep() const { return m_RowScale * float(m_Scaling.x()); }
    float ColumnStep() const { return m_ColumnScale * float(m_Scaling.z()); }
    float HeightStep() const { return m_HeightScale * float(m_Scaling.y()); }
    int FaceIndex(int r, int c, int t) const { return 2 * (r * (int(m_Field.columns) - 1) + c) + t; }

    btVector3 Vertex(int r, int c) const
    {
        return btVector3(float(r) * RowStep(), float(m_Field.samples[(size_t)r * m_Field.columns + (size_t)c].height) * HeightStep(),
                         float(c) * ColumnStep());
    }

    // Triangle t of cell (r, c), wound to face up for positive scales; false for a hole.
    bool Triangle(int r, int c, int t, btVector3* v) const
    {
        const HeightFieldSample& s = m_Field.samples[(size_t)r * m_Field.columns + (size_t)c];
        if ((t == 0 ? s.GetMaterial0() : s.GetMaterial1()) == HeightFieldSample::kHoleMaterial)
            return false;
        if (s.GetTessellationFlag()) // diagonal (r, c)-(r + 1, c + 1)
        {
            v[0] = Vertex(r, c);
            v[1] = t == 0 ? Vertex(r + 1, c + 1) : Vertex(r, c + 1);
            v[2] = t == 0 ? Vertex(r + 1, c) : Vertex(r + 1, c + 1);
        }
        else // diagonal (r + 1, c)-(r, c + 1)
        {
            v[0] = t == 0 ? Vertex(r, c) : Vertex(r + 1, c);
            v[1] = Vertex(r, c + 1);
            v[2] = t == 0 ? Vertex(r + 1, c) : Vertex(r + 1, c + 1);
        }
        return true;
    }

    // The cells the ray's path crosses, in order along it; stops once the nearest hit so far
    // lies before the next cell (the callback drops farther triangles anyway).
    void WalkRay(btTriangleRaycastCallback& ray) const
    {
        const int cellRows = int(m_Field.rows) - 1, cellColumns = int(m_Field.columns) - 1;
        const float u0 = ray.m_from.x() / RowStep(), v0 = ray.m_from.z() / ColumnStep();
        const float du = ray.m_to.x() / RowStep() - u0, dv = ray.m_to.z() / ColumnStep() - v0;
        // The part of the path over the grid.
        float ta = 0, tb = 1;
        auto clip = [&](float start, float delta, float hi) {
            if (delta == 0)
                return start >= 0 && start <= hi;
            float a = (0 - start) / delta, b = (hi - start) / delta;
            if (a > b)
                std::swap(a, b);
            ta = std::max(ta, a);
            tb = std::min(tb, b);
            return ta <= tb;
        };
        if (!clip(u0, du, float(cellRows)) || !clip(v0, dv, float(cellColumns)))
            return;
        int r = CellOf(u0 + du * ta, cellRows), c = CellOf(v0 + dv * ta, cellColumns);
        if (r < 0 || c < 0)
            return;
        const float inf = std::numeric_limits<float>::infinity();
        const int stepR = du > 0 ? 1 : (du < 0 ? -1 : 0), stepC = dv > 0 ? 1 : (dv < 0 ? -1 : 0);
        float nextR = stepR != 0 ? (float(r + (stepR > 0 ? 1 : 0)) - u0) / du : inf;
        float nextC = stepC != 0 ? (float(c + (stepC > 0 ? 1 : 0)) - v0) / dv : inf;
        const float deltaR = stepR != 0 ? std::fabs(1.0f / du) : inf, deltaC = stepC != 0 ? std::fabs(1.0f / dv) : inf;
        btVector3 v[3];
        for (int guard = cellRows + cellColumns + 2; guard-- > 0;)
        {
            for (int t = 0; t < 2; ++t)
                if (Triangle(r, c, t, v))
                    ray.processTriangle(v, 0, FaceIndex(r, c, t));
            const float next = std::min(nextR, nextC);
            if (next > tb || ray.m_hitFraction <= next)
                return;
            if (nextR < nextC)
            {
                r += stepR;
                nextR += deltaR;
            }
            else
            {
                c += stepC;
                nextC += deltaC;
            }
            if (r < 0 || r >= cellRows || c < 0 || c >= cellColumns)
                return;
        }
    }

    void UpdateBounds()
    {
        const float x1 = float(m_Field.rows - 1) * RowStep(), z1 = float(m_Field.columns - 1) * ColumnStep();
        float y0 = float(m_Field.minimum) * HeightStep(), y1 = float(m_Field.maximum) * HeightStep();
        if (y0 > y1)
            std::swap(y0, y1);
        m_Min.setValue(std::min(0.0f, x1), y0 - m_Field.Depth(), std::min(0.0f, z1));
        m_Max.setValue(std::max(0.0f, x1), y1, std::max(0.0f, z1));
    }

    Field& m_Field;
    float m_HeightScale, m_RowScale, m_ColumnScale;
    btVector3 m_Scaling{1, 1, 1};
    btVector3 m_Min, m_Max;
};

// Whether the point lies over the triangle (seen along the field's y axis).
bool Covers(const btVector3* v, const btVector3& p)
{
    auto side = [](const btVector3& a, const btVector3& b, const btVector3& q) {
        return (b.x() - a.x()) * (q.z() - a.z()) - (b.z() - a.z()) * (q.x() - a.x());
    };
    const btScalar s0 = side(v[0], v[1], p), s1 = side(v[1], v[2], p), s2 = side(v[2], v[0], p);
    return (s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0);
}

// Passes on the contacts of one surface triangle, in the manifold's order (normal on the height
// field, pointing at the convex), leaving out those that would push the convex down into the
// solid under the surface.
class TriangleResult final : public btManifoldResult
{
public:
    TriangleResult(const btCollisionObjectWrapper* convex, const btCollisionObjectWrapper* piece, btManifoldResult& out, btPersistentManifold* manifold)
        : btManifoldResult(convex, piece), m_Out(out)
    {
        m_closestPointDistanceThreshold = out.m_closestPointDistanceThreshold;
        setPersistentManifold(manifold);
    }
    void addContactPoint(const btVector3& normalOnField, const btVector3& pointOnField, btScalar depth) override
    {
        btVector3 normal = normalOnField;
        // A contact on an edge that is not convex takes the face's normal (its depth measured
        // along it), as the neighbouring face would give.
        if (m_Edges && normal.dot(m_Up) < btScalar(1) - btScalar(1e-5))
            for (int i = 0; i < 3; ++i)
                if (!m_Convex[i] && OnEdge(m_Vertices[i], m_Vertices[(i + 1) % 3], pointOnField))
                {
                    depth *= normal.dot(m_Up);
                    normal = m_Up;
                    break;
                }
        if (m_DropDownward && normal.dot(m_Up) < 0)
            return;
        m_Out.addContactPoint(normal, pointOnField, depth);
    }
    btVector3 m_Up{0, 1, 0};
    bool m_DropDownward = false;
    // The face's corners in world space and which of its edges are convex.
    bool m_Edges = false;
    btVector3 m_Vertices[3];
    bool m_Convex[3] = {true, true, true};

private:
    // Within a hundredth of the edge's length of the segment.
    static bool OnEdge(const btVector3& a, const btVector3& b, const btVector3& p)
    {
        const btVector3 ab = b - a;
        const btScalar length2 = ab.length2();
        if (length2 <= SIMD_EPSILON)
            return false;
        const btScalar t = std::clamp(btScalar((p - a).dot(ab) / length2), btScalar(0), btScalar(1));
        return (a + ab * t - p).length2() <= length2 * btScalar(1e-4);
    }

    btManifoldResult& m_Out;
};

// Convex against height field, convex first unless swapped. Like Bullet's convex-concave
// algorithm (each surface triangle against the convex), but with a thickness the triangles have
// a solid under them: a convex whose centre lies under a triangle, within the thickness, gets
// one contact along the triangle's normal from its deepest point, and no triangle pushes a
// convex down that is not deeper than the thickness.
class Algorithm final : public btActivatingCollisionAlgorithm
{
public:
    Algorithm(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
              bool swapped)
        : btActivatingCollisionAlgorithm(ci, body0, body1), m_Swapped(swapped)
    {
        const btCollisionObjectWrapper* convex = swapped ? body1 : body0;
        const btCollisionObjectWrapper* field = swapped ? body0 : body1;
        m_Manifold = m_dispatcher->getNewManifold(convex->getCollisionObject(), field->getCollisionObject());
    }
    ~Algorithm() override
    {
        if (m_Manifold)
            m_dispatcher->releaseManifold(m_Manifold);
    }

    void processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1, const btDispatcherInfo& info,
                          btManifoldResult* out) override
    {
        const btCollisionObjectWrapper* convexWrap = m_Swapped ? body1 : body0;
        const btCollisionObjectWrapper* fieldWrap = m_Swapped ? body0 : body1;
        if (!convexWrap->getCollisionShape()->isConvex() || fieldWrap->getCollisionShape()->getShapeType() != CUSTOM_CONCAVE_SHAPE_TYPE)
            return;
        const auto* field = static_cast<const Shape*>(fieldWrap->getCollisionShape());
        const auto* convex = static_cast<const btConvexShape*>(convexWrap->getCollisionShape());
        m_Manifold->setBodies(convexWrap->getCollisionObject(), fieldWrap->getCollisionObject());
        out->setPersistentManifold(m_Manifold);

        // Everything below in the field's frame.
        const btTransform& fieldWorld = fieldWrap->getWorldTransform();
        const btTransform convexInField = fieldWorld.inverse() * convexWrap->getWorldTransform();
        const btVector3 centre = convexInField.getOrigin();
        btVector3 aabbMin, aabbMax;
        convex->getAabb(convexInField, aabbMin, aabbMax);
        const btScalar extra = std::max(m_Manifold->getContactBreakingThreshold(), out->m_closestPointDistanceThreshold);
        aabbMin -= btVector3(extra, extra, extra);
        aabbMax += btVector3(extra, extra, extra);

        btTriangleShape triangle(btVector3(0, 0, 0), btVector3(1, 0, 0), btVector3(0, 0, 1));
        triangle.setMargin(field->getMargin());
        const float depth = field->Depth();
        const bool fieldIsBody0 = out->getBody0Internal() == fieldWrap->getCollisionObject();
        field->ForEachTriangle(aabbMin, aabbMax, depth, [&](btVector3* v, int index) {
            btVector3 up = (v[1] - v[0]).cross(v[2] - v[0]);
            if (up.length2() <= SIMD_EPSILON)
                return;
            up.normalize();
            if (up.y() < 0)
                up = -up;
            const btScalar height = up.dot(centre - v[0]);
            if (depth > 0 && height < 0 && height >= -depth && Covers(v, centre))
            {
                // Inside the solid under this triangle: out along its normal.
                const btVector3 deepest = convexInField(convex->localGetSupportingVertex(-(convexInField.getBasis().transpose() * up)));
                const btScalar d = up.dot(deepest - v[0]);
                out->addContactPoint(fieldWorld.getBasis() * up, fieldWorld(deepest - up * d), d);
                return;
            }
            triangle.m_vertices1[0] = v[0];
            triangle.m_vertices1[1] = v[1];
            triangle.m_vertices1[2] = v[2];
            btCollisionObjectWrapper pieceWrap(fieldWrap, &triangle, fieldWrap->getCollisionObject(), fieldWorld, 0, index);
            btCollisionAlgorithm* algorithm =
                out->m_closestPointDistanceThreshold > 0 ? m_dispatcher->findAlgorithm(convexWrap, &pieceWrap, nullptr, BT_CLOSEST_POINT_ALGORITHMS)
                                                         : m_dispatcher->findAlgorithm(convexWrap, &pieceWrap, m_Manifold, BT_CONTACT_POINT_ALGORITHMS);
            if (!algorithm)
                return;
            // The field's side keeps its shape identifiers: the kit maps a point's index to the
            // actor's shape, not to a triangle.
            const btCollisionObjectWrapper* kept = fieldIsBody0 ? out->getBody0Wrap() : out->getBody1Wrap();
            if (fieldIsBody0)
                out->setBody0Wrap(&pieceWrap);
            else
                out->setBody1Wrap(&pieceWrap);
            TriangleResult result(convexWrap, &pieceWrap, *out, m_Manifold);
            result.m_Up = fieldWorld.getBasis() * up;
            result.m_DropDownward = depth > 0 && height >= -depth;
            field->EdgeConvexity(index, v, result.m_Convex);
            result.m_Edges = !(result.m_Convex[0] && result.m_Convex[1] && result.m_Convex[2]);
            for (int k = 0; k < 3; ++k)
                result.m_Vertices[k] = fieldWorld(v[k]);
            algorithm->processCollision(convexWrap, &pieceWrap, info, &result);
            if (fieldIsBody0)
                out->setBody0Wrap(kept);
            else
                out->setBody1Wrap(kept);
            algorithm->~btCollisionAlgorithm();
            m_dispatcher->freeCollisionAlgorithm(algorithm);
        });
        out->refreshContactPoints();
    }

    btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&, btManifoldResult*) override { return 1; }

    void getAllContactManifolds(btManifoldArray& manifolds) override
    {
        if (m_Manifold)
            manifolds.push_back(m_Manifold);
    }

    struct CreateFunc final : btCollisionAlgorithmCreateFunc
    {
        explicit CreateFunc(bool swapped) { m_swapped = swapped; }
        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* body0,
                                                       const btCollisionObjectWrapper* body1) override
        {
            void* memory = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(Algorithm));
            return new (memory) Algorithm(ci, body0, body1, m_swapped);
        }
    };

private:
    bool m_Swapped;
    btPersistentManifold* m_Manifold = nullptr;
};
}

HeightField* CreateBulletHeightField(const HeightFieldDesc& desc, const char*& error)
{
    if (desc.rows < 2 || desc.columns < 2 || !desc.samples || (uint64_t)desc.rows * desc.columns > (1u << 26))
        return error = "a height field needs 2 to 2^26 samples, at least 2 per side", nullptr;
    if (desc.format != kHeightFieldFormatS16TriangleMaterials)
        return error = "the sample format is not known", nullptr;
    if (desc.sampleStride < sizeof(HeightFieldSample))
        return error = "the sample stride is under 4 bytes", nullptr;
    if (!std::isfinite(desc.thickness) || !std::isfinite(desc.convexEdgeThreshold))
        return error = "the thickness and the convex edge threshold must be finite", nullptr;
    if ((desc.flags & ~uint32_t(kHeightFieldNoBoundaryEdges)) != 0)
        return error = "unknown height-field flags", nullptr;
    auto* field = new KitHeightField::Field();
    field->rows = desc.rows;
    field->columns = desc.columns;
    field->thickness = desc.thickness;
    field->convexEdgeThreshold = desc.convexEdgeThreshold;
    field->flags = desc.flags;
    const size_t count = (size_t)desc.rows * desc.columns;
    field->samples.resize(count);
    const auto* bytes = reinterpret_cast<const uint8_t*>(desc.samples);
    for (size_t i = 0; i < count; ++i)
        std::memcpy(&field->samples[i], bytes + i * desc.sampleStride, sizeof(HeightFieldSample));
    auto [lo, hi] = std::minmax_element(field->samples.begin(), field->samples.end(),
                                        [](const HeightFieldSample& a, const HeightFieldSample& b) { return a.height < b.height; });
    field->minimum = lo->height;
    field->maximum = hi->height;
    return field;
}

btCollisionShape* CreateBulletHeightFieldShape(const Geometry& g)
{
    if (!g.heightField || !std::isfinite(g.heightScale) || !std::isfinite(g.rowScale) || !std::isfinite(g.columnScale) || g.rowScale == 0 ||
        g.columnScale == 0)
        return nullptr;
    return new KitHeightField::Shape(*static_cast<KitHeightField::Field*>(g.heightField), g.heightScale, g.rowScale, g.columnScale);
}

void RegisterHeightFieldAlgorithms(btCollisionDispatcher& dispatcher)
{
    // Never destroyed: dispatchers of every kit keep pointers to them.
    static auto* straight = new KitHeightField::Algorithm::CreateFunc(false);
    static auto* swapped = new KitHeightField::Algorithm::CreateFunc(true);
    for (int type = 0; type < CONCAVE_SHAPES_START_HERE; ++type)
    {
        if (!btBroadphaseProxy::isConvex(type))
            continue;
        dispatcher.registerCollisionCreateFunc(type, CUSTOM_CONCAVE_SHAPE_TYPE, straight);
        dispatcher.registerCollisionCreateFunc(CUSTOM_CONCAVE_SHAPE_TYPE, type, swapped);
        dispatcher.registerClosestPointsCreateFunc(type, CUSTOM_CONCAVE_SHAPE_TYPE, straight);
        dispatcher.registerClosestPointsCreateFunc(CUSTOM_CONCAVE_SHAPE_TYPE, type, swapped);
    }
}
}
