/*
 * Builds, combines and inverts 4x4 transforms and projections, and applies them to arrays of
 * vectors. Builders such as SetTRS and SetOrtho first write a whole base matrix (a rotation,
 * identity or zero) and then overwrite or scale single entries, so the base call has to come
 * first. Full products and transposes go to the vertex kernels, whereas affine products and both
 * inverses are worked out here. These gather their result in locals before writing the
 * destination, which may therefore be one of the sources.
 */
#include "Runtime/Math/Matrix4x4.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Runtime/Core/Kernels/VertexKernels.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Quaternion.h"

const Vector3f Vector3f::zero(0.0f, 0.0f, 0.0f);
const Vector3f Vector3f::one(1.0f, 1.0f, 1.0f);
const Vector3f Vector3f::xAxis(1.0f, 0.0f, 0.0f);
const Vector3f Vector3f::yAxis(0.0f, 1.0f, 0.0f);
const Vector3f Vector3f::zAxis(0.0f, 0.0f, 1.0f);
const Matrix4x4f Matrix4x4f::identity;

Matrix4x4f::Matrix4x4f(const float data[16])
{
    std::memcpy(m_Data, data, sizeof(m_Data));
}

Matrix4x4f& Matrix4x4f::FromMatrix3x3(const Matrix3x3f& m)
{
    // The old contents are not cleared first, so the bottom row and last column are written here
    // as well.
    for (int c = 0; c < 3; ++c)
    {
        for (int r = 0; r < 3; ++r)
            Get(r, c) = m.Get(r, c);
        Get(3, c) = 0.0f;
    }
    m_Data[12] = m_Data[13] = m_Data[14] = 0.0f;
    m_Data[15] = 1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetAxes(const Vector3f& x, const Vector3f& y, const Vector3f& z)
{
    return SetAxesAndPosition(Vector3f::zero, x, y, z);
}

Matrix4x4f& Matrix4x4f::SetAxesAndPosition(const Vector3f& position, const Vector3f& x, const Vector3f& y, const Vector3f& z)
{
    SetColumn(0, Vector4f(x, 0.0f));
    SetColumn(1, Vector4f(y, 0.0f));
    SetColumn(2, Vector4f(z, 0.0f));
    SetColumn(3, Vector4f(position, 1.0f));
    return *this;
}

Matrix4x4f& Matrix4x4f::SetRows(const Vector3f& r0, const Vector3f& r1, const Vector3f& r2)
{
    SetIdentity();
    for (int c = 0; c < 3; ++c)
    {
        Get(0, c) = r0[c];
        Get(1, c) = r1[c];
        Get(2, c) = r2[c];
    }
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTranslate(const Vector3f& t)
{
    SetIdentity();
    SetPosition(t);
    return *this;
}

Matrix4x4f& Matrix4x4f::Translate(const Vector3f& t)
{
    // Only the last column changes. Row 3 is included, so the product also holds for a projection,
    // whose bottom row is not (0, 0, 0, 1).
    for (int r = 0; r < 4; ++r)
        Get(r, 3) += Get(r, 0) * t.x + Get(r, 1) * t.y + Get(r, 2) * t.z;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetScale(const Vector3f& s)
{
    SetIdentity();
    m_Data[0] = s.x;
    m_Data[5] = s.y;
    m_Data[10] = s.z;
    return *this;
}

Matrix4x4f& Matrix4x4f::Scale(const Vector3f& s)
{
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 4; ++r)
            Get(r, c) *= s[c];
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTR(const Vector3f& t, const Quaternionf& q)
{
    QuaternionToMatrix4x4(q, *this);
    SetPosition(t);
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTRS(const Vector3f& t, const Quaternionf& q, const Vector3f& s)
{
    // Scaling the columns once the rotation is written gives R * S. The position is set, not
    // multiplied in, so t is neither rotated nor scaled.
    QuaternionToMatrix4x4(q, *this);
    Scale(s);
    SetPosition(t);
    return *this;
}

Matrix4x4f& Matrix4x4f::SetInverseTR(const Vector3f& t, const Quaternionf& q)
{
    // Inverting T * R gives inverse(R) * inverse(T), hence the rotation first and the translation
    // by -t on its right. The conjugate is the inverse rotation only for a unit quaternion. With
    // no rotation, t = (1, 2, 3) leaves the position (-1, -2, -3).
    QuaternionToMatrix4x4(Conjugate(q), *this);
    return Translate(-t);
}

Matrix4x4f& Matrix4x4f::MultiplyInPlace(const Matrix4x4f& b)
{
    MultiplyMatrix4x4(*this, b, *this);
    return *this;
}

Matrix4x4f& Matrix4x4f::Transpose()
{
    TransposeMatrix4x4(*this, *this);
    return *this;
}

Matrix4x4f Matrix4x4f::operator*(const Matrix4x4f& b) const
{
    Matrix4x4f out;
    MultiplyMatrix4x4(*this, b, out);
    return out;
}

bool Matrix4x4f::operator==(const Matrix4x4f& o) const
{
    // Compares as floats, not as bytes: 0 equals -0, and a matrix holding a NaN is unequal even to
    // itself.
    for (int i = 0; i < 16; ++i)
        if (m_Data[i] != o.m_Data[i])
            return false;
    return true;
}

Vector4f Matrix4x4f::Multiply(const Vector4f& v) const
{
    Vector4f out;
    for (int r = 0; r < 4; ++r)
        out[r] = Get(r, 0) * v.x + Get(r, 1) * v.y + Get(r, 2) * v.z + Get(r, 3) * v.w;
    return out;
}

void Matrix4x4f::MultiplyAffine(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out)
{
    float r[16];
    // b's translation goes through a's 3x3 block like the axes, and a's translation is added
    // afterwards to that column alone, as b's bottom row is taken to be (0, 0, 0, 1). If a scales
    // by 2 and moves x by 1, an x translation of 3 in b ends as 2 * 3 + 1 = 7.
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 3; ++row)
            r[row + c * 4] = a.Get(row, 0) * b.Get(0, c) + a.Get(row, 1) * b.Get(1, c) + a.Get(row, 2) * b.Get(2, c);
    for (int row = 0; row < 3; ++row)
        r[row + 12] += a.Get(row, 3);
    r[3] = r[7] = r[11] = 0.0f;
    r[15] = 1.0f;
    std::memcpy(out.m_Data, r, sizeof(r));
}

// Gauss-Jordan on the augmented rows [M | I]. Rows are swapped by pointer; the forward pass picks the
// largest pivot of each column among the rows not yet used and clears that column below it, then the
// back pass clears above and scales each row by 1 / pivot.
bool Matrix4x4f::InvertFull(const Matrix4x4f& src, Matrix4x4f& dst)
{
    float wtmp[4][8];
    float* rows[4] = {wtmp[0], wtmp[1], wtmp[2], wtmp[3]};
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            rows[r][c] = src.Get(r, c);
            rows[r][c + 4] = r == c ? 1.0f : 0.0f;
        }
    }

    for (int col = 0; col < 4; ++col)
    {
        // A zero on the diagonal need not mean a singular matrix: with 0 and 2 at the top of
        // column 0, the row holding 2 is swapped up. The right half moves with its row, so no swap
        // has to be undone at the end.
        int best = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(rows[r][col]) > std::fabs(rows[best][col]))
                best = r;
        std::swap(rows[col], rows[best]);
        const float pivot = rows[col][col];
        if (pivot == 0.0f)
        {
            dst.SetZero();
            return false;
        }
        for (int r = col + 1; r < 4; ++r)
        {
            const float m = rows[r][col] / pivot;
            if (m == 0.0f)
                continue;
            // Columns left of col are already zero in both rows, and col itself is set to an exact
            // 0 afterwards instead of a rounded remainder.
            for (int c = col + 1; c < 8; ++c)
                rows[r][c] -= m * rows[col][c];
            rows[r][col] = 0.0f;
        }
    }

    // Working from the last column back, the pivot row has only zeros beside its pivot in the left
    // half, so clearing above it does not refill a finished column. The division is defined
    // because the forward pass has returned on any zero pivot.
    for (int col = 3; col >= 0; --col)
    {
        const float inv = 1.0f / rows[col][col];
        for (int c = 0; c < 8; ++c)
            rows[col][c] *= inv;
        for (int r = 0; r < col; ++r)
        {
            const float m = rows[r][col];
            if (m == 0.0f)
                continue;
            for (int c = 0; c < 8; ++c)
                rows[r][c] -= m * rows[col][c];
        }
    }

    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            dst.Get(r, c) = rows[r][c + 4];
    return true;
}

bool Matrix4x4f::Invert3D(const Matrix4x4f& src, Matrix4x4f& dst)
{
    const float m00 = src.Get(0, 0), m01 = src.Get(0, 1), m02 = src.Get(0, 2);
    const float m10 = src.Get(1, 0), m11 = src.Get(1, 1), m12 = src.Get(1, 2);
    const float m20 = src.Get(2, 0), m21 = src.Get(2, 1), m22 = src.Get(2, 2);

    // Positive and negative triple products summed apart, then added: less cancellation.
    float pos = 0.0f, neg = 0.0f, t;
    t = m00 * m11 * m22; (t >= 0.0f ? pos : neg) += t;
    t = m10 * m21 * m02; (t >= 0.0f ? pos : neg) += t;
    t = m20 * m01 * m12; (t >= 0.0f ? pos : neg) += t;
    t = -m20 * m11 * m02; (t >= 0.0f ? pos : neg) += t;
    t = -m10 * m01 * m22; (t >= 0.0f ? pos : neg) += t;
    t = -m00 * m21 * m12; (t >= 0.0f ? pos : neg) += t;
    const float det = pos + neg;
    // The limit lies at |det| of about 3.2e-13, and det grows with the cube of a uniform scale:
    // 1e-4 (det 1e-12) is inverted, 1e-5 (det 1e-15) is rejected.
    if (det * det < 1e-25f)
    {
        dst.SetZero();
        return false;
    }
    const float inv = 1.0f / det;
    const Vector3f tr = src.GetPosition();
    Matrix4x4f r;
    r.Get(0, 0) = (m11 * m22 - m21 * m12) * inv;
    r.Get(0, 1) = -(m01 * m22 - m21 * m02) * inv;
    r.Get(0, 2) = (m01 * m12 - m11 * m02) * inv;
    r.Get(1, 0) = -(m10 * m22 - m20 * m12) * inv;
    r.Get(1, 1) = (m00 * m22 - m20 * m02) * inv;
    r.Get(1, 2) = -(m00 * m12 - m10 * m02) * inv;
    r.Get(2, 0) = (m10 * m21 - m20 * m11) * inv;
    r.Get(2, 1) = -(m00 * m21 - m20 * m01) * inv;
    r.Get(2, 2) = (m00 * m11 - m10 * m01) * inv;
    // Needs the finished 3x3 block, because the inverse translation is -(inverse block * tr). A
    // scale of 2 with translation 4 becomes a scale of 0.5 with translation -2.
    for (int row = 0; row < 3; ++row)
        r.Get(row, 3) = -(r.Get(row, 0) * tr.x + r.Get(row, 1) * tr.y + r.Get(row, 2) * tr.z);
    r.Get(3, 0) = r.Get(3, 1) = r.Get(3, 2) = 0.0f;
    r.Get(3, 3) = 1.0f;
    dst.CopyFrom(r);
    return true;
}

bool Matrix4x4f::NearlyEqual(const Matrix4x4f& a, const Matrix4x4f& b, float tolerance)
{
    // The negated <= makes a NaN difference count as unequal. The tolerance is absolute for each
    // element and does not grow with large translations.
    for (int i = 0; i < 16; ++i)
        if (!(std::fabs(a.m_Data[i] - b.m_Data[i]) <= tolerance))
            return false;
    return true;
}

float Matrix4x4f::GetDeterminant() const
{
    double m[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] = Get(r, c);
    // Expand along row 0; each 3x3 minor by the rule of Sarrus.
    double det = 0.0;
    for (int c = 0; c < 4; ++c)
    {
        int cols[3], k = 0;
        for (int j = 0; j < 4; ++j)
            if (j != c)
                cols[k++] = j;
        const double minor =
            m[1][cols[0]] * (m[2][cols[1]] * m[3][cols[2]] - m[2][cols[2]] * m[3][cols[1]]) -
            m[1][cols[1]] * (m[2][cols[0]] * m[3][cols[2]] - m[2][cols[2]] * m[3][cols[0]]) +
            m[1][cols[2]] * (m[2][cols[0]] * m[3][cols[1]] - m[2][cols[1]] * m[3][cols[0]]);
        det += (c & 1 ? -1.0 : 1.0) * m[0][c] * minor;
    }
    return static_cast<float>(det);
}

float Matrix4x4f::GetAxisXLength() const
{
    return Magnitude(GetAxisX());
}

Matrix4x4f& Matrix4x4f::SetPerspective(float fovDegrees, float aspect, float zNear, float zFar)
{
    // Half the angle in radians: 90 degrees gives pi / 4 and so a cotangent of 1.
    const float radians = fovDegrees * 0.5f / 360.0f * 2.0f * 3.14159265358979f;
    const float cotangent = 1.0f / std::tan(radians);
    SetPerspectiveFromCotangent(cotangent, zNear, zFar);
    // Has to follow the call above, which stores the plain cotangent for x too. Cotangent 1 with
    // aspect 2 leaves 0.5.
    Get(0, 0) = cotangent / aspect;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetPerspectiveFromCotangent(float cotangent, float zNear, float zFar)
{
    SetZero();
    // Negative when zNear < zFar. The view looks down -z and w becomes -z. Planes 1 and 3 give the
    // entries -2 and -3, so z = -1 ends at -1 / 1 = -1 and z = -3 at 3 / 3 = 1.
    const float depth = zNear - zFar;
    Get(0, 0) = cotangent;
    Get(1, 1) = cotangent;
    Get(2, 2) = (zNear + zFar) / depth;
    Get(2, 3) = 2.0f * zNear * zFar / depth;
    Get(3, 2) = -1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetFrustum(float left, float right, float y0, float y1, float zNear, float zFar)
{
    SetZero();
    Get(0, 0) = 2.0f * zNear / (right - left);
    Get(0, 2) = (right + left) / (right - left);
    // y0 is the edge that lands on +1 and y1 the one on -1, the reverse of the bottom, top order
    // in SetOrtho.
    Get(1, 1) = 2.0f * zNear / (y0 - y1);
    Get(1, 2) = (y0 + y1) / (y0 - y1);
    Get(2, 2) = -(zFar + zNear) / (zFar - zNear);
    Get(2, 3) = -2.0f * zFar * zNear / (zFar - zNear);
    Get(3, 2) = -1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar)
{
    SetZero();
    // Each axis is scaled to a length of 2 and shifted to centre on 0: left 0 and right 10 give
    // 0.2 and -1, which takes x = 10 to 1. There is no perspective, so w stays 1.
    Get(0, 0) = 2.0f / (right - left);
    Get(0, 3) = -(right + left) / (right - left);
    Get(1, 1) = 2.0f / (top - bottom);
    Get(1, 3) = -(top + bottom) / (top - bottom);
    Get(2, 2) = -2.0f / (zFar - zNear);
    Get(2, 3) = -(zFar + zNear) / (zFar - zNear);
    Get(3, 3) = 1.0f;
    return *this;
}

int ClassifyMatrixScale(const Matrix4x4f& m, float tolerance)
{
    // Only axis lengths count, so a mirrored or sheared basis with unit axes still gives 0.
    // Lengths 2, 2, 2 give 1, and 1, 1, 2 give 2. A zero axis is kept out of the division below.
    const double lx = Magnitude(m.GetAxisX());
    const double ly = Magnitude(m.GetAxisY());
    const double lz = Magnitude(m.GetAxisZ());
    const double shortest = std::min(lx, std::min(ly, lz));
    const double longest = std::max(lx, std::max(ly, lz));
    const double tol = tolerance;
    if (shortest >= 1.0 - tol && longest <= 1.0 + tol)
        return 0;
    if (shortest != 0.0 && 1.0 + tol > longest / shortest)
        return 1;
    return 2;
}

void ApplyMatrix3x3ToVectors(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        out[i] = m.MultiplyVector3(in[i]);
}

// Strided records may be unaligned: each vector is copied out and back.
template<Vector3f (Matrix4x4f::*Transform)(const Vector3f&) const>
static void TransformStrided(const Matrix4x4f& m, const void* in, size_t inStride, void* out, size_t outStride, size_t count)
{
    // Each vector is read whole before its result is written, so input and output may be the same
    // records at the same stride. Other bytes of a record are left alone.
    const uint8_t* src = static_cast<const uint8_t*>(in);
    uint8_t* dst = static_cast<uint8_t*>(out);
    for (size_t i = 0; i < count; ++i, src += inStride, dst += outStride)
    {
        Vector3f v;
        std::memcpy(&v, src, sizeof(v));
        v = (m.*Transform)(v);
        std::memcpy(dst, &v, sizeof(v));
    }
}

void ApplyMatrix3x3ToVectorsStrided(const Matrix4x4f& m, const void* in, size_t inStride, void* out, size_t outStride, size_t count)
{
    TransformStrided<&Matrix4x4f::MultiplyVector3>(m, in, inStride, out, outStride, count);
}

void ApplyAffineToPointsStrided(const Matrix4x4f& m, const void* in, size_t inStride, void* out, size_t outStride, size_t count)
{
    // Unlike the vector variant this adds the translation. The bottom row is ignored and nothing
    // is divided by w.
    TransformStrided<&Matrix4x4f::MultiplyPoint3>(m, in, inStride, out, outStride, count);
}
