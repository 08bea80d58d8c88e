/*
 * Fills, scales, transposes, multiplies and inverts 3x3 matrices. Setters return the object itself
 * so that calls can be chained, while the inverting calls return success and leave their result in
 * the object.
 */
#include "Runtime/Math/Matrix3x3.h"

#include <utility>

#include "Runtime/Math/Matrix4x4.h"

Matrix3x3f& Matrix3x3f::SetIdentity()
{
    SetZero();
    m_Data[0] = m_Data[4] = m_Data[8] = 1.0f;
    return *this;
}

Matrix3x3f& Matrix3x3f::SetZero()
{
    for (float& f : m_Data)
        f = 0.0f;
    return *this;
}

Matrix3x3f& Matrix3x3f::SetScale(const Vector3f& v)
{
    SetZero();
    m_Data[0] = v.x;
    m_Data[4] = v.y;
    m_Data[8] = v.z;
    return *this;
}

Matrix3x3f& Matrix3x3f::Scale(const Vector3f& v)
{
    // Column c is multiplied by v[c], the same as this * scale(v): a vector is scaled first and
    // then goes through the old matrix.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            Get(r, c) *= v[c];
    return *this;
}

Matrix3x3f& Matrix3x3f::SetAxes(const Vector3f& x, const Vector3f& y, const Vector3f& z)
{
    for (int r = 0; r < 3; ++r)
    {
        Get(r, 0) = x[r];
        Get(r, 1) = y[r];
        Get(r, 2) = z[r];
    }
    return *this;
}

Matrix3x3f& Matrix3x3f::FromMatrix4x4(const Matrix4x4f& m)
{
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            Get(r, c) = m.Get(r, c);
    return *this;
}

Matrix3x3f& Matrix3x3f::Transpose()
{
    std::swap(Get(0, 1), Get(1, 0));
    std::swap(Get(0, 2), Get(2, 0));
    std::swap(Get(1, 2), Get(2, 1));
    return *this;
}

bool Matrix3x3f::Invert()
{
    // The 4x4 form adds a row and column of the identity, so the upper 3x3 block of its inverse is
    // the inverse wanted. The block is copied back on failure too, which is how the zero result
    // gets here.
    Matrix4x4f m(*this);
    const bool ok = Matrix4x4f::InvertFull(m, m);
    FromMatrix4x4(m);
    return ok;
}

bool Matrix3x3f::InvertAndTranspose()
{
    const bool ok = Invert();
    Transpose();
    return ok;
}

float Matrix3x3f::GetDeterminant() const
{
    return Get(0, 0) * (Get(1, 1) * Get(2, 2) - Get(1, 2) * Get(2, 1)) -
           Get(0, 1) * (Get(1, 0) * Get(2, 2) - Get(1, 2) * Get(2, 0)) +
           Get(0, 2) * (Get(1, 0) * Get(2, 1) - Get(1, 1) * Get(2, 0));
}

Matrix3x3f Matrix3x3f::operator*(const Matrix3x3f& b) const
{
    // Filled apart from the operands, so m = m * b reads unchanged values.
    Matrix3x3f out;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            out.Get(r, c) = Get(r, 0) * b.Get(0, c) + Get(r, 1) * b.Get(1, c) + Get(r, 2) * b.Get(2, c);
    return out;
}
