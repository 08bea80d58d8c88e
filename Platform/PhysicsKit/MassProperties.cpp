// Mass, centre of mass and inertia of a body from its shapes (uniform density), and the force
// helpers of the kit's extension functions. Written against the kit interface only, so every
// kit implementation shares it.
#include <cmath>
#include <vector>

#include "Platform/PhysicsKit/KitMath.h"

namespace PhysicsKit
{
// Turns a body's shapes into mass, centre of mass and principal inertia, and turns a force at a
// point into a force plus a torque. UpdateMassAndInertia makes two passes: the first gathers each
// usable shape's volume, centre and unit-mass inertia in actor axes, the second sums them about
// the final centre of mass. Diagonalize then splits the summed tensor into three principal moments
// and a rotation, which ToQuat packs for the mass frame. FromQuat expects a unit quaternion, since
// its formula does not normalise.
Mat3 FromQuat(Quat q)
{
    Mat3 r;
    float x = q.x, y = q.y, z = q.z, w = q.w;
    r.m[0][0] = 1 - 2 * (y * y + z * z); r.m[0][1] = 2 * (x * y - z * w); r.m[0][2] = 2 * (x * z + y * w);
    r.m[1][0] = 2 * (x * y + z * w); r.m[1][1] = 1 - 2 * (x * x + z * z); r.m[1][2] = 2 * (y * z - x * w);
    r.m[2][0] = 2 * (x * z - y * w); r.m[2][1] = 2 * (y * z + x * w); r.m[2][2] = 1 - 2 * (x * x + y * y);
    return r;
}

// Divides by four times the largest, or a safely large, quaternion component, so s stays well away
// from zero. The identity has trace 3, so s = 4 and w = 1; a half turn about x has trace -1, takes
// the second branch with s = 4 and gives x = 1, w = 0.
Quat ToQuat(const Mat3& r)
{
    Quat q;
    float t = r.m[0][0] + r.m[1][1] + r.m[2][2];
    if (t > 0)
    {
        float s = std::sqrt(t + 1.0f) * 2;
        q = {(r.m[2][1] - r.m[1][2]) / s, (r.m[0][2] - r.m[2][0]) / s, (r.m[1][0] - r.m[0][1]) / s, 0.25f * s};
    }
    else if (r.m[0][0] > r.m[1][1] && r.m[0][0] > r.m[2][2])
    {
        float s = std::sqrt(1.0f + r.m[0][0] - r.m[1][1] - r.m[2][2]) * 2;
        q = {0.25f * s, (r.m[0][1] + r.m[1][0]) / s, (r.m[0][2] + r.m[2][0]) / s, (r.m[2][1] - r.m[1][2]) / s};
    }
    else if (r.m[1][1] > r.m[2][2])
    {
        float s = std::sqrt(1.0f + r.m[1][1] - r.m[0][0] - r.m[2][2]) * 2;
        q = {(r.m[0][1] + r.m[1][0]) / s, 0.25f * s, (r.m[1][2] + r.m[2][1]) / s, (r.m[0][2] - r.m[2][0]) / s};
    }
    else
    {
        float s = std::sqrt(1.0f + r.m[2][2] - r.m[0][0] - r.m[1][1]) * 2;
        q = {(r.m[0][2] + r.m[2][0]) / s, (r.m[1][2] + r.m[2][1]) / s, 0.25f * s, (r.m[1][0] - r.m[0][1]) / s};
    }
    // Rounding in the matrix leaves the length slightly off 1; a degenerate result falls back to
    // the identity.
    float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return len > 1e-6f ? Quat{q.x / len, q.y / len, q.z / len, q.w / len} : Quat{};
}

// The moments come out unsorted: d.x belongs to column 0 of the rotation, d.y to column 1, d.z to
// column 2, so neither may be reordered alone.
void Diagonalize(const Mat3& input, Vec3& d, Quat& rotation)
{
    // Cyclic Jacobi rotations; columns of v are the eigenvectors.
    double a[3][3], v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            a[i][j] = input.m[i][j];
    for (int sweep = 0; sweep < 32; ++sweep)
    {
        // For a symmetric matrix the three upper entries measure everything still off the
        // diagonal. The limit is absolute, and the sweep cap ends the loop if it is never reached.
        double off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
        if (off < 1e-20)
            break;
        for (int p = 0; p < 2; ++p)
            for (int q = p + 1; q < 3; ++q)
            {
                // An entry this small needs no rotation, and skipping it keeps theta from dividing
                // by zero.
                if (std::fabs(a[p][q]) < 1e-30)
                    continue;
                double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
                // Takes the smaller root, so the turn is at most 45 degrees and the sweeps
                // converge. With both diagonals 2 and the entry 1, theta = 0 and t = 1, which
                // leaves 1 and 3 on the diagonal and 0 beside them.
                double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (int k = 0; k < 3; ++k)
                {
                    double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                // Works on the columns updated just above; both passes together form J^T A J,
                // which keeps the matrix symmetric.
                for (int k = 0; k < 3; ++k)
                {
                    double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                for (int k = 0; k < 3; ++k)
                {
                    double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
    }
    // A proper rotation (det +1).
    double det = v[0][0] * (v[1][1] * v[2][2] - v[1][2] * v[2][1]) - v[0][1] * (v[1][0] * v[2][2] - v[1][2] * v[2][0]) +
                 v[0][2] * (v[1][0] * v[2][1] - v[1][1] * v[2][0]);
    // Negating an eigenvector leaves R diag(d) R^T unchanged, while a mirrored basis could not be
    // expressed as a quaternion.
    if (det < 0)
        for (int k = 0; k < 3; ++k)
            v[k][2] = -v[k][2];
    d = {(float)a[0][0], (float)a[1][1], (float)a[2][2]};
    Mat3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = (float)v[i][j];
    rotation = ToQuat(r);
}

namespace
{
// Inertia is held per unit mass because a shape's share of the mass is known only once all volumes
// are summed.
struct ShapeMass
{
    float volume;
    Vec3 centre;    // in actor space
    Mat3 inertia;   // per unit mass, about the shape's centre, actor axes
};

Vec3 LocalInertiaPerUnitMass(const Geometry& g, float& volume)
{
    const float pi = 3.14159265f;
    switch (g.type)
    {
    case kGeometrySphere:
    {
        float r = g.radius;
        volume = 4.0f / 3.0f * pi * r * r * r;
        float i = 0.4f * r * r;
        return {i, i, i};
    }
    case kGeometryBox:
    {
        Vec3 s = g.halfExtents * 2.0f;
        volume = s.x * s.y * s.z;
        return {(s.y * s.y + s.z * s.z) / 12, (s.x * s.x + s.z * s.z) / 12, (s.x * s.x + s.y * s.y) / 12};
    }
    case kGeometryCapsule:
    {
        float r = g.radius, h = g.halfHeight;
        float vc = pi * r * r * 2 * h, vs = 4.0f / 3.0f * pi * r * r * r;
        volume = vc + vs;
        float mc = vc / volume, ms = vs / volume;
        // The moment about the capsule's own axis, x. For r = 1 and h = 1 the cylinder has 0.6 of
        // the mass and the two caps 0.4, giving ix = 0.46 and iy = 1.21.
        float ix = mc * r * r / 2 + ms * 0.4f * r * r;
        float iy = mc * (r * r / 4 + h * h / 3) + ms * (0.4f * r * r + h * h + 0.75f * h * r);
        return {ix, iy, iy};
    }
    case kGeometryConvexMesh:
    case kGeometryTriangleMesh:
    {
        // A mesh counts as a solid box the size of its scaled bounds. The absolute scale keeps the
        // volume positive for mirrored meshes.
        Bounds b = g.convexMesh ? g.convexMesh->GetLocalBounds()
                 : g.triangleMesh ? g.triangleMesh->GetLocalBounds() : Bounds{};
        Vec3 s = {(b.maximum.x - b.minimum.x) * std::fabs(g.meshScale.x), (b.maximum.y - b.minimum.y) * std::fabs(g.meshScale.y),
                  (b.maximum.z - b.minimum.z) * std::fabs(g.meshScale.z)};
        volume = s.x * s.y * s.z;
        return {(s.y * s.y + s.z * s.z) / 12, (s.x * s.x + s.z * s.z) / 12, (s.x * s.x + s.y * s.y) / 12};
    }
    default:
        // Zero volume makes the caller skip the shape, as happens for height fields.
        volume = 0;
        return {};
    }
}

// Mesh bounds need not be centred on the shape's origin. The scale keeps its sign here, unlike in
// the size: bounds 0 to 2 at scale -1 have size 2 but centre -1.
Vec3 GeometryCentre(const Geometry& g)
{
    if (g.type == kGeometryConvexMesh || g.type == kGeometryTriangleMesh)
    {
        Bounds b = g.convexMesh ? g.convexMesh->GetLocalBounds()
                 : g.triangleMesh ? g.triangleMesh->GetLocalBounds() : Bounds{};
        return {(b.minimum.x + b.maximum.x) * 0.5f * g.meshScale.x, (b.minimum.y + b.maximum.y) * 0.5f * g.meshScale.y,
                (b.minimum.z + b.maximum.z) * 0.5f * g.meshScale.z};
    }
    return {};
}
}

// Returns false before touching the body when no shape contributes volume. Overlapping shapes each
// count in full, so shared space weighs twice.
bool UpdateMassAndInertia(RigidDynamic& body, float mass, const Vec3* massLocalPose, bool includeNonSimShapes)
{
    Shape* shapes[256];
    uint32_t n = body.GetShapes(shapes, 256);
    std::vector<ShapeMass> parts;
    float totalVolume = 0;
    Vec3 weighted{};
    for (uint32_t i = 0; i < n; ++i)
    {
        uint32_t flags = shapes[i]->GetFlags();
        if (!includeNonSimShapes && !(flags & kShapeSimulation))
            continue;
        ShapeMass sm;
        Pose local = shapes[i]->GetLocalPose();
        Vec3 principal = LocalInertiaPerUnitMass(shapes[i]->GetGeometry(), sm.volume);
        // Written as a negated comparison so that NaN is rejected too; one bad volume would
        // otherwise spoil every sum.
        if (!(sm.volume > 0) || !std::isfinite(sm.volume))
            continue;
        sm.centre = Transform(local, GeometryCentre(shapes[i]->GetGeometry()));
        // R diag(I) R^T
        Mat3 r = FromQuat(local.q);
        float pd[3] = {principal.x, principal.y, principal.z};
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
            {
                float s = 0;
                for (int k = 0; k < 3; ++k)
                    s += r.m[a][k] * pd[k] * r.m[b][k];
                sm.inertia.m[a][b] = s;
            }
        parts.push_back(sm);
        totalVolume += sm.volume;
        weighted = weighted + sm.centre * sm.volume;
    }
    if (parts.empty() || !(totalVolume > 0))
        return false;
    // A given centre replaces the computed one, and the inertia below is then taken about that
    // point.
    Vec3 com = massLocalPose ? *massLocalPose : weighted * (1.0f / totalVolume);
    Mat3 total;
    for (const ShapeMass& sm : parts)
    {
        // Shares follow volume and add up to mass: volumes 1 and 3 with mass 8 give 2 and 6.
        float m = mass * sm.volume / totalVolume;
        Vec3 d = sm.centre - com;
        float dd = Dot(d, d);
        float dv[3] = {d.x, d.y, d.z};
        // Parallel-axis theorem: moves each tensor from the shape's centre to com. A mass of 3
        // offset by 2 along x adds 0 to the xx entry and 12 to yy and zz.
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                total.m[a][b] += m * (sm.inertia.m[a][b] + (a == b ? dd : 0.0f) - dv[a] * dv[b]);
    }
    Vec3 diag;
    Quat rot;
    Diagonalize(total, diag, rot);
    body.SetMass(mass);
    // The diagonal tensor only holds in the axes of rot, so the pose and the tensor must be set as
    // a pair.
    body.SetCMassLocalPose(Pose{rot, com});
    body.SetMassSpaceInertiaTensor(diag);
    return true;
}

void AddForceAtPos(RigidDynamic& body, const Vec3& force, const Vec3& position, ForceMode mode, bool wake)
{
    // The lever arm starts at the world centre of mass, not the actor's origin. A force of 10
    // along y applied 1 along x from it gives a torque of 10 about z.
    Pose com = body.GetGlobalPose() * body.GetCMassLocalPose();
    Vec3 torque = Cross(position - com.p, force);
    body.AddForce(force, mode, wake);
    body.AddTorque(torque, mode, wake);
}

void AddLocalForceAtLocalPos(RigidDynamic& body, const Vec3& force, const Vec3& position, ForceMode mode, bool wake)
{
    Pose pose = body.GetGlobalPose();
    // The force is a direction and is only rotated; the position is also translated by the actor's
    // pose.
    AddForceAtPos(body, Rotate(pose.q, force), Transform(pose, position), mode, wake);
}
}
