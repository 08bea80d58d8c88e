// Hand-vectorised loops for many vertices or matrices through one 4x4 matrix: mesh batching,
// sprite expansion, CPU skinning and matrix products. Leaf routines: no allocation, no locks,
// no state. Callers pick the variant and guarantee buffer sizes and non-empty ranges.
//
// Written with SSE (4-wide). FMA is not assumed present: every a*b+c is a multiply then an add,
// so results round exactly like the scalar formulas evaluated in the same order.
#pragma once

#include <cstdint>

class Matrix4x4f;

// result = lhs * rhs. result may alias either operand (both are read before anything is written).
void MultiplyMatrix4x4(const Matrix4x4f& lhs, const Matrix4x4f& rhs, Matrix4x4f& result);
// dst = transpose(src); dst may be src.
void TransposeMatrix4x4(const Matrix4x4f& src, Matrix4x4f& dst);
// result[i] = base * first[i] * second[i] for i < count (count >= 1); builds skin matrices.
void MultiplyMatrix4x4Triples(const Matrix4x4f& base, const Matrix4x4f* first, const Matrix4x4f* second, Matrix4x4f* result, int count);

// Interleaved source vertices `stride` bytes apart: position (3 floats) at the vertex start,
// normal (3 floats) right after it, tangent (4 floats) at `tangentSrc`, and K bytes copied from
// `copySrc` (colour, texture coordinates). Output vertices are packed: position, normal, copied
// bytes, tangent. Nothing past count * output size is written.
typedef void (*TransformVerticesKernel)(const uint8_t* srcBegin, const uint8_t* srcEnd, const uint8_t* copySrc,
                                        const Matrix4x4f& matrix, uint8_t* dst, int stride, const uint8_t* tangentSrc);

enum VertexKernelChannels
{
    kVertexKernelPosition = 0,
    kVertexKernelPositionNormal = 1,
    kVertexKernelPositionNormalTangent = 2,
};

// Indexed by 6 * channel set + K / 4 for K = 0, 4, ... 20.
extern const TransformVerticesKernel kTransformVerticesKernels[18];
inline TransformVerticesKernel GetTransformVerticesKernel(VertexKernelChannels channels, int copyBytes)
{
    return kTransformVerticesKernels[6 * int(channels) + copyBytes / 4];
}

// Sprite vertices are 20 bytes: position (3 floats), texture coordinate (2 floats). Output:
// position, [normal = -column 2], colour, texture coordinate, [tangent = column 0 with w = -1].
void TransformSpriteVertices(const uint8_t* srcBegin, const uint8_t* srcEnd, const Matrix4x4f& matrix, uint8_t* dst, uint32_t color);
void TransformSpriteVerticesWithNormal(const uint8_t* srcBegin, const uint8_t* srcEnd, const Matrix4x4f& matrix, uint8_t* dst, uint32_t color);
void TransformSpriteVerticesWithNormalTangent(const uint8_t* srcBegin, const uint8_t* srcEnd, const Matrix4x4f& matrix, uint8_t* dst, uint32_t color);

// Influence records, one per vertex.
struct BoneInfluence1 { int32_t index0; };
struct BoneInfluence2 { float weight[2]; int32_t index[2]; };
struct BoneInfluence4 { float weight[4]; int32_t index[4]; };
static_assert(sizeof(BoneInfluence2) == 16 && sizeof(BoneInfluence4) == 32, "influence records are packed");

// Packed source and output vertices: position (12 bytes), + normal (24), + tangent (40). Weights
// are used unchanged; every bone index must be below the number of bone matrices.
typedef void (*SkinVerticesKernel)(const Matrix4x4f* bones, const uint8_t* srcBegin, const uint8_t* srcEnd,
                                   const void* influences, uint8_t* dst);

// The kernel for 1, 2 or 4 bones per vertex and the given channels; null for any other bone
// count and for tangents without normals.
SkinVerticesKernel GetSkinVerticesKernel(int bonesPerVertex, bool normal, bool tangent);
