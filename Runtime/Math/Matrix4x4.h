// 4x4 float matrix, column-major: element (row r, column c) at index r + 4c; translation in
// indices 12-14. Vectors are columns, so A * B applies B first; TRS matrices are T * R * S.
#pragma once

#include <cstddef>
#include <cstring>

#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

struct Quaternionf;
class Matrix3x3f;

class alignas(16) Matrix4x4f
{
public:
    float m_Data[16];

    // Identity.
    Matrix4x4f() { SetIdentity(); }
    explicit Matrix4x4f(const float data[16]);
    explicit Matrix4x4f(const Matrix3x3f& m) { FromMatrix3x3(m); }

    float& Get(int row, int column) { return m_Data[row + column * 4]; }
    const float& Get(int row, int column) const { return m_Data[row + column * 4]; }
    float& operator[](int i) { return m_Data[i]; }
    const float& operator[](int i) const { return m_Data[i]; }
    float* GetPtr() { return m_Data; }
    const float* GetPtr() const { return m_Data; }

    Vector3f GetAxisX() const { return Vector3f(m_Data + 0); }
    Vector3f GetAxisY() const { return Vector3f(m_Data + 4); }
    Vector3f GetAxisZ() const { return Vector3f(m_Data + 8); }
    Vector3f GetPosition() const { return Vector3f(m_Data + 12); }
    Vector4f GetColumn(int c) const { return Vector4f(m_Data[c * 4], m_Data[c * 4 + 1], m_Data[c * 4 + 2], m_Data[c * 4 + 3]); }
    Vector4f GetRow(int r) const { return Vector4f(m_Data[r], m_Data[r + 4], m_Data[r + 8], m_Data[r + 12]); }
    void SetColumn(int c, const Vector4f& v) { m_Data[c * 4] = v.x; m_Data[c * 4 + 1] = v.y; m_Data[c * 4 + 2] = v.z; m_Data[c * 4 + 3] = v.w; }
    void SetPosition(const Vector3f& p) { m_Data[12] = p.x; m_Data[13] = p.y; m_Data[14] = p.z; }

    // Copies the 16 floats of `source` into this matrix.
    void CopyFrom(const Matrix4x4f& source) { std::memmove(m_Data, source.m_Data, sizeof(m_Data)); }

    Matrix4x4f& SetIdentity()
    {
        SetZero();
        m_Data[0] = m_Data[5] = m_Data[10] = m_Data[15] = 1.0f;
        return *this;
    }
    Matrix4x4f& SetZero()
    {
        std::memset(m_Data, 0, sizeof(m_Data));
        return *this;
    }
    Matrix4x4f& FromMatrix3x3(const Matrix3x3f& m);
    Matrix4x4f& SetAxes(const Vector3f& x, const Vector3f& y, const Vector3f& z);
    Matrix4x4f& SetAxesAndPosition(const Vector3f& position, const Vector3f& x, const Vector3f& y, const Vector3f& z);
    // Rows 0-2 of the 3x3 block.
    Matrix4x4f& SetRows(const Vector3f& r0, const Vector3f& r1, const Vector3f& r2);
    Matrix4x4f& SetTranslate(const Vector3f& t);
    // this = this * translation(t).
    Matrix4x4f& Translate(const Vector3f& t);
    Matrix4x4f& SetScale(const Vector3f& s);
    Matrix4x4f& Scale(const Vector3f& s);
    Matrix4x4f& SetTR(const Vector3f& t, const Quaternionf& q);
    Matrix4x4f& SetTRS(const Vector3f& t, const Quaternionf& q, const Vector3f& s);
    // The inverse of SetTR(t, q).
    Matrix4x4f& SetInverseTR(const Vector3f& t, const Quaternionf& q);
    // this = this * b.
    Matrix4x4f& MultiplyInPlace(const Matrix4x4f& b);
    Matrix4x4f& Transpose();

    // Affine product: out's 3x3 = a's 3x3 * b's, translation = a's 3x3 * b's translation + a's;
    // bottom row (0, 0, 0, 1). `out` may be a or b.
    static void MultiplyAffine(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out);
    // General inverse by Gauss-Jordan elimination with pivoting; a singular source gives the zero
    // matrix and false. dst may be src.
    static bool InvertFull(const Matrix4x4f& src, Matrix4x4f& dst);
    bool Invert_Full() { return InvertFull(*this, *this); }
    // Inverse of an affine matrix; a (nearly) singular 3x3 block gives the zero matrix and false.
    static bool Invert3D(const Matrix4x4f& src, Matrix4x4f& dst);
    static bool NearlyEqual(const Matrix4x4f& a, const Matrix4x4f& b, float tolerance = 0.00001f);

    // Cofactor expansion accumulated in double precision.
    float GetDeterminant() const;
    float GetAxisXLength() const;

    // Vertical field of view in degrees.
    Matrix4x4f& SetPerspective(float fovDegrees, float aspect, float zNear, float zFar);
    Matrix4x4f& SetPerspectiveFromCotangent(float cotangent, float zNear, float zFar);
    Matrix4x4f& SetFrustum(float left, float right, float y0, float y1, float zNear, float zFar);
    Matrix4x4f& SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar);

    Vector3f MultiplyPoint3(const Vector3f& p) const
    {
        return Vector3f(m_Data[0] * p.x + m_Data[4] * p.y + m_Data[8] * p.z + m_Data[12],
                        m_Data[1] * p.x + m_Data[5] * p.y + m_Data[9] * p.z + m_Data[13],
                        m_Data[2] * p.x + m_Data[6] * p.y + m_Data[10] * p.z + m_Data[14]);
    }
    Vector3f MultiplyVector3(const Vector3f& v) const
    {
        return Vector3f(m_Data[0] * v.x + m_Data[4] * v.y + m_Data[8] * v.z,
                        m_Data[1] * v.x + m_Data[5] * v.y + m_Data[9] * v.z,
                        m_Data[2] * v.x + m_Data[6] * v.y + m_Data[10] * v.z);
    }
    Vector4f Multiply(const Vector4f& v) const;
    Matrix4x4f operator*(const Matrix4x4f& b) const;
    bool operator==(const Matrix4x4f& o) const;

    static const Matrix4x4f identity;
};

// The 4-wide kernels (defined with the vertex kernels): out = a * b, out may alias a or b;
// dst = transpose(src), dst may be src.
void MultiplyMatrix4x4(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out);
void TransposeMatrix4x4(const Matrix4x4f& src, Matrix4x4f& dst);

// Scale class of a matrix's basis: 0 unit scale, 1 uniform scale, 2 non-uniform (or degenerate).
int ClassifyMatrixScale(const Matrix4x4f& m, float tolerance = 0.00001f);

// Batches; strides in bytes. No allocation.
void ApplyMatrix3x3ToVectors(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, size_t count);
void ApplyMatrix3x3ToVectorsStrided(const Matrix4x4f& m, const void* in, size_t inStride, void* out, size_t outStride, size_t count);
void ApplyAffineToPointsStrided(const Matrix4x4f& m, const void* in, size_t inStride, void* out, size_t outStride, size_t count);
