// ZavelEngine.Matrix4x4 (sixteen floats, column by column: element (row, column) at storage
// index row + 4·column, translation in column 3) and ZavelEngine.CombineInstance, the 72-byte
// record the mesh-combine internal call reads.
#pragma once

#include <cstring>

#include "Managed/ZavelEngine/Math/Quaternion.h"

namespace Vantix
{
// SetMesh names the type only in its signature, so a declaration is enough for this header.
struct EngineObjectWrapper;
}

namespace ZavelEngine
{
// Kept out of line so that the exception header is needed only by the source file; noreturn tells
// the compiler that an accessor does not continue after a bad index.
[[noreturn]] void ThrowMatrixIndex();

// Starts as all zeros, not as the identity; use GetIdentity for a neutral transform.
struct Matrix4x4
{
    VANTIX_STRUCT(Matrix4x4);
    // Declaration order is storage order, down each column: m10 is index 1 and m01 is index 4.
    // GetItem and SetItem reach the fields by byte offset, so reordering them would change what
    // each index means.
    VANTIX_FIELD(float, m00) = 0;
    VANTIX_FIELD(float, m10) = 0;
    VANTIX_FIELD(float, m20) = 0;
    VANTIX_FIELD(float, m30) = 0;
    VANTIX_FIELD(float, m01) = 0;
    VANTIX_FIELD(float, m11) = 0;
    VANTIX_FIELD(float, m21) = 0;
    VANTIX_FIELD(float, m31) = 0;
    VANTIX_FIELD(float, m02) = 0;
    VANTIX_FIELD(float, m12) = 0;
    VANTIX_FIELD(float, m22) = 0;
    VANTIX_FIELD(float, m32) = 0;
    VANTIX_FIELD(float, m03) = 0;
    VANTIX_FIELD(float, m13) = 0;
    VANTIX_FIELD(float, m23) = 0;
    VANTIX_FIELD(float, m33) = 0;

    float GetItem(int32_t index) const
    {
        // The unsigned cast folds both limits into one test: -1 becomes 4294967295 and is refused
        // just like 16.
        if (static_cast<uint32_t>(index) >= 16u)
            ThrowMatrixIndex();
        float v;
        // Copying bytes from the start of the struct avoids indexing past a single named float;
        // index 13 reads at offset 52, which is m13.
        std::memcpy(&v, reinterpret_cast<const char*>(this) + index * 4, sizeof v);
        return v;
    }
    void SetItem(int32_t index, float value)
    {
        if (static_cast<uint32_t>(index) >= 16u)
            ThrowMatrixIndex();
        std::memcpy(reinterpret_cast<char*>(this) + index * 4, &value, sizeof value);
    }
    // The range check sees only the combined index. Row 4, column 0 gives 4 and reads m01, so
    // callers must keep both arguments in 0 to 3.
    float GetItemRowColumn(int32_t row, int32_t column) const { return GetItem(row + column * 4); }
    Vector4 GetColumn(int32_t i) const { return Vector4(GetItem(i * 4), GetItem(i * 4 + 1), GetItem(i * 4 + 2), GetItem(i * 4 + 3)); }

    static Matrix4x4 GetZero() { return Matrix4x4(); }
    static Matrix4x4 GetIdentity()
    {
        Matrix4x4 m;
        m.m00 = m.m11 = m.m22 = m.m33 = 1.0f;
        return m;
    }

    // Applied to a column vector, the product performs b first and then a.
    static Matrix4x4 Multiply(const Matrix4x4& a, const Matrix4x4& b);
    static Vector4 MultiplyVector4(const Matrix4x4& m, Vector4 v)
    {
        return Vector4(m.m00 * v.x + m.m01 * v.y + m.m02 * v.z + m.m03 * v.w, m.m10 * v.x + m.m11 * v.y + m.m12 * v.z + m.m13 * v.w,
                       m.m20 * v.x + m.m21 * v.y + m.m22 * v.z + m.m23 * v.w, m.m30 * v.x + m.m31 * v.y + m.m32 * v.z + m.m33 * v.w);
    }
    // Treats v as having a fourth component of 1, which adds the translation column, then divides
    // by the resulting w. With an identity matrix whose m33 is 2, (4, 6, 8) becomes (2, 3, 4). A
    // finite result needs a non-zero w.
    Vector3 MultiplyPoint(Vector3 v) const
    {
        const float w = m33 + ((m30 * v.x + m31 * v.y) + m32 * v.z);
        const float k = 1.0f / w;
        return Vector3((m03 + ((m00 * v.x + m01 * v.y) + m02 * v.z)) * k, (m13 + ((m10 * v.x + m11 * v.y) + m12 * v.z)) * k,
                       (m23 + ((m20 * v.x + m21 * v.y) + m22 * v.z)) * k);
    }
    // Leaves out the bottom row and the division, so it stands in for MultiplyPoint when that row
    // is 0, 0, 0, 1.
    Vector3 MultiplyPoint3x4(Vector3 v) const
    {
        return Vector3(m03 + ((m00 * v.x + m01 * v.y) + m02 * v.z), m13 + ((m10 * v.x + m11 * v.y) + m12 * v.z),
                       m23 + ((m20 * v.x + m21 * v.y) + m22 * v.z));
    }
    // For directions: the translation column is left out as well. Under a move by 5 along x, (1,
    // 0, 0) stays as it is here, while MultiplyPoint3x4 gives (6, 0, 0).
    Vector3 MultiplyVector(Vector3 v) const
    {
        return Vector3((m00 * v.x + m01 * v.y) + m02 * v.z, (m10 * v.x + m11 * v.y) + m12 * v.z, (m20 * v.x + m21 * v.y) + m22 * v.z);
    }

    // Internal calls.
    static Matrix4x4 InverseOf(const Matrix4x4& m);
    Matrix4x4 Inverse() const { return InverseOf(*this); }
    static Matrix4x4 TRS(Vector3 position, Quaternion rotation, Vector3 scale);

    bool EqualsValue(const Matrix4x4& o) const;
    bool EqualsObject(Vantix::Ref<System::Object> other) const;
    // Each column's hash is shifted differently before the xor, so the order of the columns
    // affects the result.
    int32_t GetHashCode() const
    {
        return GetColumn(0).GetHashCode() ^ (GetColumn(1).GetHashCode() << 2) ^ (GetColumn(2).GetHashCode() >> 2) ^
               (GetColumn(3).GetHashCode() >> 1);
    }
    std::string ToString() const;
};
static_assert(sizeof(Matrix4x4) == 64, "shared with the engine's matrix");

inline Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b) { return Matrix4x4::Multiply(a, b); }
inline Vector4 operator*(const Matrix4x4& m, Vector4 v) { return Matrix4x4::MultiplyVector4(m, v); }

// One mesh of a combine: which mesh (instance id, 0 for none), which sub-mesh, under which matrix.
struct CombineInstance
{
    VANTIX_STRUCT(CombineInstance);
    VANTIX_FIELD(int32_t, m_MeshInstanceID) = 0;
    VANTIX_FIELD(int32_t, m_SubMeshIndex) = 0;
    // Takes the matrix default, so a record whose transform was not set carries all zeros, not the
    // identity.
    VANTIX_FIELD(Matrix4x4, m_Transform);

    // A null or destroyed mesh stores 0.
    void SetMesh(Vantix::Ref<Vantix::EngineObjectWrapper> mesh);
    int32_t GetMeshInstanceID() const { return m_MeshInstanceID; }
    int32_t GetSubMeshIndex() const { return m_SubMeshIndex; }
    void SetSubMeshIndex(int32_t index) { m_SubMeshIndex = index; }
    Matrix4x4 GetTransform() const { return m_Transform; }
    void SetTransform(const Matrix4x4& m) { m_Transform = m; }
};
// 4 + 4 + 64 bytes with no padding, which puts the matrix at offset 8.
static_assert(sizeof(CombineInstance) == 72, "the mesh-combine internal call reads this layout");
} // namespace ZavelEngine

ZAVEL_MANAGED_VALUE_EQUALITY(::ZavelEngine::Matrix4x4);
