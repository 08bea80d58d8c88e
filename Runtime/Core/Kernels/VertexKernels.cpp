/*
 * Transforms packed or interleaved vertex streams by 4x4 matrices held in SSE registers, and
 * multiplies and transposes such matrices. The loops are templates over the channels present, so
 * the per-channel choices are made at compile time; a caller takes a function pointer from
 * kTransformVerticesKernels or GetSkinVerticesKernel once and then runs it over a whole range.
 * Matrices are loaded as four columns, and a vertex is the sum of those columns scaled by its
 * components. Skinning first blends its bone matrices into one such set of columns and then uses
 * the same transform helpers. The kernels check no pointers or sizes.
 */
#include "Runtime/Core/Kernels/VertexKernels.h"

#include <smmintrin.h>

#include <cstring>

// Only the layout of Matrix4x4f is used here (its m_Data array): the core must not need the math
// library to link.
#include "Runtime/Math/Matrix4x4.h"

// No FMA here: the build targets SSE4.1, so each multiply-add is _mm_mul_ps then _mm_add_ps.

namespace
{
// One matrix as four registers. m_Data is column-major: the element at row r, column c is m_Data[c
// * 4 + r], so c3 holds the translation from elements 12 to 14.
struct Columns
{
    __m128 c0, c1, c2, c3;
};

inline Columns LoadColumns(const Matrix4x4f& m)
{
    const float* d = m.m_Data;
    return Columns{_mm_loadu_ps(d), _mm_loadu_ps(d + 4), _mm_loadu_ps(d + 8), _mm_loadu_ps(d + 12)};
}

// Source data may sit at any byte offset, so scalars are read through memcpy.
inline float LoadFloat(const uint8_t* p)
{
    float f;
    std::memcpy(&f, p, sizeof(f));
    return f;
}

// column0 * x + column1 * y + column2 * z, lane 3 undefined for directions.
inline __m128 TransformDirection(const Columns& c, const uint8_t* p)
{
    // Three scalar loads touch exactly 12 bytes. A single 16-byte load would read past a position
    // that ends its buffer.
    __m128 x = _mm_set1_ps(LoadFloat(p));
    __m128 y = _mm_set1_ps(LoadFloat(p + 4));
    __m128 z = _mm_set1_ps(LoadFloat(p + 8));
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(c.c0, x), _mm_mul_ps(c.c1, y)), _mm_mul_ps(c.c2, z));
}

// Treats the point as having w = 1 by adding the translation column once. There is no divide by
// the resulting w, so the matrix is expected to be affine.
inline __m128 TransformPoint(const Columns& c, const uint8_t* p)
{
    return _mm_add_ps(TransformDirection(c, p), c.c3);
}

// Writes exactly 12 bytes by way of an aligned stack copy; lane 3 is dropped.
inline void Store3(uint8_t* p, __m128 v)
{
    alignas(16) float t[4];
    _mm_store_ps(t, v);
    std::memcpy(p, t, 12);
}

// Writes 16 bytes at any alignment. For a three-float channel the last 4 bytes are spill that a
// later store must overwrite.
inline void Store4(uint8_t* p, __m128 v)
{
    _mm_storeu_ps(reinterpret_cast<float*>(p), v);
}

// The output layout follows from the template arguments. With normal, tangent and kCopy = 8, the
// normal is at 12, the copied bytes at 24, the tangent at 32, and a vertex takes 48 bytes. With
// position alone and kCopy = 0 it takes 12.
template<bool kNormal, bool kTangent, int kCopy>
void TransformVerticesT(const uint8_t* src, const uint8_t* end, const uint8_t* copySrc, const Matrix4x4f& matrix,
                        uint8_t* dst, int stride, const uint8_t* tangentSrc)
{
    static_assert(!kTangent || kNormal, "tangents come with normals");
    constexpr int kNormalOffset = 12;
    constexpr int kCopyOffset = kNormal ? 24 : 12;
    constexpr int kTangentOffset = kCopyOffset + kCopy;
    constexpr int kOutSize = kTangentOffset + (kTangent ? 16 : 0);

    const Columns c = LoadColumns(matrix);
    while (src < end)
    {
        // True once at most one stride remains. Three vertices with a stride of 32 leave 96, 64
        // and then 32 bytes, so the third is the last.
        const bool last = end - src <= stride;
        __m128 pos = TransformPoint(c, src);
        __m128 nrm = kNormal ? TransformDirection(c, src + 12) : _mm_setzero_ps();
        __m128 tan = _mm_setzero_ps();
        // Blend mask 8 has just bit 3 set, so lane 3 comes from the source tangent's w and lanes 0
        // to 2 from the transformed direction. The w is carried over unchanged by the matrix.
        if constexpr (kTangent)
            tan = _mm_blend_ps(TransformDirection(c, tangentSrc), _mm_set1_ps(LoadFloat(tangentSrc + 12)), 8);

        // Whole-vector stores spill into bytes written right after (this vertex's next channel or
        // the next vertex); the last vertex uses exact stores so nothing past the output is touched.
        if (!last)
        {
            // Stores must run in ascending offset order: the position spills into bytes 12 to 15,
            // which the normal, the copied bytes or the next vertex then fill. Swapping them would
            // leave spill in finished data.
            Store4(dst, pos);
            if constexpr (kNormal)
                Store4(dst + kNormalOffset, nrm);
        }
        else
        {
            Store3(dst, pos);
            if constexpr (kNormal)
                Store3(dst + kNormalOffset, nrm);
        }
        if constexpr (kCopy > 0)
            std::memcpy(dst + kCopyOffset, copySrc, kCopy);
        // A tangent really is 16 bytes, so the wide store is exact here even for the last vertex.
        if constexpr (kTangent)
            Store4(dst + kTangentOffset, tan);

        src += stride;
        copySrc += stride;
        tangentSrc += stride;
        dst += kOutSize;
    }
}

// A 20-byte source vertex becomes 24 bytes (position 12, colour 4, texture coordinate 8), 36 with
// a normal and 52 with a tangent as well. Position stores are exact, so the order of the writes is
// free of spill.
template<bool kNormal, bool kTangent>
void TransformSpriteT(const uint8_t* src, const uint8_t* end, const Matrix4x4f& matrix, uint8_t* dst, uint32_t color)
{
    constexpr int kSrcStride = 20;
    const Columns c = LoadColumns(matrix);
    // Sprites are flat quads facing -z in their own space: the normal and tangent are constant.
    alignas(16) float normal[4], tangent[4];
    // Negating column 2 equals transforming the direction (0, 0, -1). Nothing is normalised, so
    // any scale in the matrix remains in the normal and the tangent.
    _mm_store_ps(normal, _mm_sub_ps(_mm_setzero_ps(), c.c2));
    _mm_store_ps(tangent, c.c0);
    // Must follow the store above, which fills all four floats from column 0.
    tangent[3] = -1.0f;
    for (; src < end; src += kSrcStride)
    {
        Store3(dst, TransformPoint(c, src));
        dst += 12;
        if constexpr (kNormal)
        {
            std::memcpy(dst, normal, 12);
            dst += 12;
        }
        std::memcpy(dst, &color, 4);
        std::memcpy(dst + 4, src + 12, 8);
        dst += 12;
        if constexpr (kTangent)
        {
            std::memcpy(dst, tangent, 16);
            dst += 16;
        }
    }
}

inline __m128 ScaleColumn(const float* column, __m128 w) { return _mm_mul_ps(_mm_loadu_ps(column), w); }

template<int kBones>
inline Columns BlendBones(const Matrix4x4f* bones, const uint8_t* influence)
{
    if constexpr (kBones == 1)
    {
        int32_t index;
        std::memcpy(&index, influence, 4);
        return LoadColumns(bones[index]);
    }
    else
    {
        float weight[kBones];
        int32_t index[kBones];
        std::memcpy(weight, influence, sizeof(weight));
        std::memcpy(index, influence + sizeof(weight), sizeof(index));
        __m128 w = _mm_set1_ps(weight[0]);
        const float* m = bones[index[0]].m_Data;
        Columns c{ScaleColumn(m, w), ScaleColumn(m + 4, w), ScaleColumn(m + 8, w), ScaleColumn(m + 12, w)};
        for (int b = 1; b < kBones; ++b)
        {
            w = _mm_set1_ps(weight[b]);
            m = bones[index[b]].m_Data;
            c.c0 = _mm_add_ps(c.c0, ScaleColumn(m, w));
            c.c1 = _mm_add_ps(c.c1, ScaleColumn(m + 4, w));
            c.c2 = _mm_add_ps(c.c2, ScaleColumn(m + 8, w));
            c.c3 = _mm_add_ps(c.c3, ScaleColumn(m + 12, w));
        }
        return c;
    }
}

// Source and output share one packed layout. Each channel is read before its own bytes are written
// and the stores don't spill, so dst may equal src.
template<int kBones, bool kNormal, bool kTangent>
void SkinVerticesT(const Matrix4x4f* bones, const uint8_t* src, const uint8_t* end, const void* influences, uint8_t* dst)
{
    constexpr int kVertexSize = 12 + (kNormal ? 12 : 0) + (kTangent ? 16 : 0);
    // One bone needs a 4-byte index; otherwise a bone takes a 4-byte weight and a 4-byte index,
    // giving 16 bytes for two and 32 for four.
    constexpr int kInfluenceSize = kBones == 1 ? 4 : kBones * 8;
    const uint8_t* influence = static_cast<const uint8_t*>(influences);
    for (; src < end; src += kVertexSize, dst += kVertexSize, influence += kInfluenceSize)
    {
        const Columns c = BlendBones<kBones>(bones, influence);
        Store3(dst, TransformPoint(c, src));
        if constexpr (kNormal)
            Store3(dst + 12, TransformDirection(c, src + 12));
        if constexpr (kTangent)
            Store4(dst + 24, _mm_blend_ps(TransformDirection(c, src + 24), _mm_set1_ps(LoadFloat(src + 36)), 8));
    }
}

// The shuffle needs its lane selection as a compile-time constant, hence a switch with one
// instruction per lane.
inline __m128 Splat(__m128 v, int lane)
{
    switch (lane)
    {
        case 0: return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0));
        case 1: return _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1));
        case 2: return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2));
        default: return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
    }
}

// One column of a product: the columns of a, each scaled by the matching lane of b. Multiplying
// two matrices is this applied to the four columns of the right operand.
inline __m128 MultiplyColumn(const Columns& a, __m128 b)
{
    __m128 r = _mm_mul_ps(a.c0, Splat(b, 0));
    r = _mm_add_ps(r, _mm_mul_ps(a.c1, Splat(b, 1)));
    r = _mm_add_ps(r, _mm_mul_ps(a.c2, Splat(b, 2)));
    return _mm_add_ps(r, _mm_mul_ps(a.c3, Splat(b, 3)));
}

// Both operands are loaded completely before anything is stored, so `out` may alias either.
inline void MultiplyColumnMajor(const float* lhs, const float* rhs, float* out)
{
    const Columns a{_mm_loadu_ps(lhs), _mm_loadu_ps(lhs + 4), _mm_loadu_ps(lhs + 8), _mm_loadu_ps(lhs + 12)};
    const Columns b{_mm_loadu_ps(rhs), _mm_loadu_ps(rhs + 4), _mm_loadu_ps(rhs + 8), _mm_loadu_ps(rhs + 12)};
    const __m128 r0 = MultiplyColumn(a, b.c0);
    const __m128 r1 = MultiplyColumn(a, b.c1);
    const __m128 r2 = MultiplyColumn(a, b.c2);
    const __m128 r3 = MultiplyColumn(a, b.c3);
    _mm_storeu_ps(out, r0);
    _mm_storeu_ps(out + 4, r1);
    _mm_storeu_ps(out + 8, r2);
    _mm_storeu_ps(out + 12, r3);
}
} // namespace

void MultiplyMatrix4x4(const Matrix4x4f& lhs, const Matrix4x4f& rhs, Matrix4x4f& result)
{
    MultiplyColumnMajor(lhs.m_Data, rhs.m_Data, result.m_Data);
}

void TransposeMatrix4x4(const Matrix4x4f& src, Matrix4x4f& dst)
{
    Columns c = LoadColumns(src);
    _MM_TRANSPOSE4_PS(c.c0, c.c1, c.c2, c.c3);
    float* d = dst.m_Data;
    _mm_storeu_ps(d, c.c0);
    _mm_storeu_ps(d + 4, c.c1);
    _mm_storeu_ps(d + 8, c.c2);
    _mm_storeu_ps(d + 12, c.c3);
}

// The product is formed from the left, with base * first[i] held in tmp. Since result[i] is stored
// last, result may be the first or the second array itself; base is read again on each pass and
// must stay outside it.
void MultiplyMatrix4x4Triples(const Matrix4x4f& base, const Matrix4x4f* first, const Matrix4x4f* second, Matrix4x4f* result, int count)
{
    for (int i = 0; i < count; ++i)
    {
        alignas(16) float tmp[16];
        MultiplyColumnMajor(base.m_Data, first[i].m_Data, tmp);
        MultiplyColumnMajor(tmp, second[i].m_Data, result[i].m_Data);
    }
}

#define ZAVEL_VERTEX_KERNEL_ROW(N, T) \
    &TransformVerticesT<N, T, 0>, &TransformVerticesT<N, T, 4>, &TransformVerticesT<N, T, 8>, \
    &TransformVerticesT<N, T, 12>, &TransformVerticesT<N, T, 16>, &TransformVerticesT<N, T, 20>

// The row order and the order of copy sizes within a row are the index formula: normals with 8
// copied bytes are at 6 * 1 + 8 / 4 = 8. A new copy size would change the factor 6 as well.
const TransformVerticesKernel kTransformVerticesKernels[18] = {
    ZAVEL_VERTEX_KERNEL_ROW(false, false),
    ZAVEL_VERTEX_KERNEL_ROW(true, false),
    ZAVEL_VERTEX_KERNEL_ROW(true, true),
};
#undef ZAVEL_VERTEX_KERNEL_ROW

void TransformSpriteVertices(const uint8_t* srcBegin, const uint8_t* srcEnd, const Matrix4x4f& matrix, uint8_t* dst, uint32_t color)
{
    TransformSpriteT<false, false>(srcBegin, srcEnd, matrix, dst, color);
}

void TransformSpriteVerticesWithNormal(const uint8_t* srcBegin, const uint8_t* srcEnd, const Matrix4x4f& matrix, uint8_t* dst, uint32_t color)
{
    TransformSpriteT<true, false>(srcBegin, srcEnd, matrix, dst, color);
}

void TransformSpriteVerticesWithNormalTangent(const uint8_t* srcBegin, const uint8_t* srcEnd, const Matrix4x4f& matrix, uint8_t* dst, uint32_t color)
{
    TransformSpriteT<true, true>(srcBegin, srcEnd, matrix, dst, color);
}

SkinVerticesKernel GetSkinVerticesKernel(int bonesPerVertex, bool normal, bool tangent)
{
    if (tangent && !normal)
        return nullptr;
    // Selects the table column. Tangents imply normals here, because the other combination has
    // already returned null.
    const int channels = tangent ? 2 : normal ? 1 : 0;
    static const SkinVerticesKernel kKernels[3][3] = {
        {&SkinVerticesT<1, false, false>, &SkinVerticesT<1, true, false>, &SkinVerticesT<1, true, true>},
        {&SkinVerticesT<2, false, false>, &SkinVerticesT<2, true, false>, &SkinVerticesT<2, true, true>},
        {&SkinVerticesT<4, false, false>, &SkinVerticesT<4, true, false>, &SkinVerticesT<4, true, true>},
    };
    switch (bonesPerVertex)
    {
        case 1: return kKernels[0][channels];
        case 2: return kKernels[1][channels];
        case 4: return kKernels[2][channels];
        default: return nullptr;
    }
}
