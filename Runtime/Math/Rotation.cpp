/*
 * Builds rotation matrices from a forward/up pair, from two unit vectors or from Euler angles, and
 * offers a normalisation that scales before it squares. Near-parallel directions are handled
 * apart, because their cross product is too short to divide by. The functions share no state.
 */
#include "Runtime/Math/Rotation.h"

#include <cmath>

#include "Runtime/Math/Matrix3x3.h"

bool BasisFromForwardAndUp(const Vector3f& forward, const Vector3f& up, Matrix3x3f& out)
{
    const float forwardLength = Magnitude(forward);
    if (!(forwardLength >= 0.00001f))
    {
        out.SetIdentity();
        return false;
    }
    const Vector3f z = forward / forwardLength;
    // up need not be perpendicular to forward, as y is rebuilt from z and x. With up (0, 1, 0) and
    // z (0, 0, 1), x is (1, 0, 0).
    Vector3f x = Cross(up, z);
    const float xLength = Magnitude(x);
    if (!(xLength >= 0.00001f))
    {
        out.SetIdentity();
        return false;
    }
    x /= xLength;
    const Vector3f y = Cross(z, x);
    if (std::fabs(Dot(y, y) - 1.0f) > 0.000001f)
        return false;
    out.SetAxes(x, y, z);
    return true;
}

void RotationBetweenVectors(const Vector3f& from, const Vector3f& to, Matrix3x3f& out)
{
    const float e = Dot(from, to);
    if (e > 0.999999f)
    {
        out.SetIdentity();
        return;
    }
    if (e < -0.999999f)
    {
        // Opposite vectors: a half turn about any axis perpendicular to `from`.
        Vector3f n = from.y * from.y + from.z * from.z < 0.000001f ? Cross(from, Vector3f(0.0f, 1.0f, 0.0f))
                                                                   : Cross(from, Vector3f(1.0f, 0.0f, 0.0f));
        n = Normalize(n);
        const Vector3f u = Normalize(Cross(n, from));
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r)
                out.Get(r, c) = 2.0f * u[r] * u[c] - (r == c ? 1.0f : 0.0f);
        return;
    }
    const Vector3f v = Cross(from, to);
    // For unit inputs h equals 1 / (1 + e), but in this form equal vectors would give 0 / 0, hence
    // the early exits above.
    const float h = (1.0f - e) / Dot(v, v);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            out.Get(r, c) = (r == c ? e : 0.0f) + h * v[r] * v[c];
    out.Get(0, 1) -= v.z;
    out.Get(0, 2) += v.y;
    out.Get(1, 0) += v.z;
    out.Get(1, 2) -= v.x;
    out.Get(2, 0) -= v.y;
    out.Get(2, 1) += v.x;
}

// The same rotation as EulerToQuaternion with kOrderZXY.
void EulerToMatrix(const Vector3f& angles, Matrix3x3f& out)
{
    const float cx = std::cos(angles.x), sx = std::sin(angles.x);
    const float cy = std::cos(angles.y), sy = std::sin(angles.y);
    const float cz = std::cos(angles.z), sz = std::sin(angles.z);
    // Ry * Rx * Rz written out.
    out.Get(0, 0) = cy * cz + sx * sy * sz;
    out.Get(0, 1) = cz * sx * sy - cy * sz;
    out.Get(0, 2) = cx * sy;
    out.Get(1, 0) = cx * sz;
    out.Get(1, 1) = cx * cz;
    out.Get(1, 2) = -sx;
    out.Get(2, 0) = -cz * sy + cy * sx * sz;
    out.Get(2, 1) = cy * cz * sx + sy * sz;
    out.Get(2, 2) = cx * cy;
}

Vector3f NormalizeByLargestComponent(const Vector3f& v, float& outScale, float& outMax)
{
    float c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = std::fabs(v[i]) <= 0.00001f ? 0.0f : v[i];
    int largest = 0;
    if (std::fabs(c[1]) > std::fabs(c[largest]))
        largest = 1;
    if (std::fabs(c[2]) > std::fabs(c[largest]))
        largest = 2;
    const double m = std::fabs(c[largest]);
    if (m == 0.0)
    {
        outScale = 0.0f;
        outMax = 1.0f;
        return Vector3f(0.0f, 1.0f, 0.0f);
    }
    const int a = (largest + 1) % 3, b = (largest + 2) % 3;
    // Dividing by the largest magnitude first keeps the squares between 0 and 1, so they cannot
    // overflow. (3, 0, 4) gives ratios 0.75 and 0, s = 0.8 and the result (0.6, 0, 0.8).
    const double ra = c[a] / m, rb = c[b] / m;
    const double s = 1.0 / std::sqrt(ra * ra + rb * rb + 1.0);
    Vector3f out;
    out[largest] = static_cast<float>(c[largest] < 0.0f ? -s : s);
    out[a] = static_cast<float>(ra * s);
    out[b] = static_cast<float>(rb * s);
    outScale = static_cast<float>(s);
    outMax = static_cast<float>(m);
    return out;
}

Vector3f NormalizeWithInverseLength(const Vector3f& v, float& outInverseLength)
{
    float s, m;
    const Vector3f out = NormalizeByLargestComponent(v, s, m);
    // For (3, 0, 4) this is 0.8 / 4 = 0.2; a zero vector gives 0 / 1.
    outInverseLength = s / m;
    return out;
}
