// 3x3 float matrix, column-major: element (row r, column c) at index r + 3c. Vectors are columns.
#pragma once

#include "Runtime/Math/Vector3.h"

class Matrix4x4f;

class Matrix3x3f
{
public:
    float m_Data[9];

    // Identity.
    Matrix3x3f() { SetIdentity(); }
    explicit Matrix3x3f(const Matrix4x4f& m) { FromMatrix4x4(m); }

    float& Get(int row, int column) { return m_Data[row + column * 3]; }
    const float& Get(int row, int column) const { return m_Data[row + column * 3]; }
    float& operator[](int i) { return m_Data[i]; }
    const float& operator[](int i) const { return m_Data[i]; }
    Vector3f GetColumn(int c) const { return Vector3f(m_Data + c * 3); }

    Matrix3x3f& SetIdentity();
    Matrix3x3f& SetZero();
    Matrix3x3f& SetScale(const Vector3f& v);
    Matrix3x3f& Scale(const Vector3f& v);
    Matrix3x3f& SetAxes(const Vector3f& x, const Vector3f& y, const Vector3f& z);
    Matrix3x3f& FromMatrix4x4(const Matrix4x4f& m);
    Matrix3x3f& Transpose();
    // Inverse through the general 4x4 inverse; on a singular matrix the result is all zero.
    bool Invert();
    // Inverse transpose (for normals).
    bool InvertAndTranspose();
    float GetDeterminant() const;

    Vector3f MultiplyVector3(const Vector3f& v) const
    {
        return Vector3f(m_Data[0] * v.x + m_Data[3] * v.y + m_Data[6] * v.z,
                        m_Data[1] * v.x + m_Data[4] * v.y + m_Data[7] * v.z,
                        m_Data[2] * v.x + m_Data[5] * v.y + m_Data[8] * v.z);
    }
    Matrix3x3f operator*(const Matrix3x3f& b) const;
};
