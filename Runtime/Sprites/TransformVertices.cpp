#include "Runtime/Sprites/TransformVertices.h"

#include <cstring>

#include "Runtime/Core/Kernels/VertexKernels.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"

namespace
{
Vector3f Load3(const uint8_t* p)
{
    Vector3f v;
    std::memcpy(&v, p, 12);
    return v;
}

struct GeneralArgs
{
    uint8_t* dst;
    const Matrix4x4f* matrix;
    Matrix3x3f normalMatrix, tangentMatrix;
    int count;
    const uint8_t* src;
    int normalOffset, tangentOffset, stride;
    const uint8_t* extra;
    int extraWords, extraStride;
    uint32_t flags;
};

template<bool kNormal, bool kTangent, bool kFill>
void TransformVerticesVariant(const GeneralArgs& a)
{
    uint8_t* dst = a.dst;
    const uint8_t* src = a.src;
    const uint8_t* extra = a.extra;
    const bool fillNormal = kFill && (a.flags & kTransformFillNormal) != 0;
    const bool fillColor = kFill && (a.flags & kTransformFillColor) != 0;
    const bool fillUV = kFill && (a.flags & kTransformFillTexCoord) != 0;
    const bool fillTangent = kFill && (a.flags & kTransformFillTangent) != 0;
    for (int i = 0; i < a.count; ++i)
    {
        const Vector3f p = a.matrix->MultiplyPoint3(Load3(src));
        std::memcpy(dst, &p, 12);
        dst += 12;
        if constexpr (kNormal)
        {
            const Vector3f n = a.normalMatrix.MultiplyVector3(Load3(src + a.normalOffset));
            std::memcpy(dst, &n, 12);
            dst += 12;
        }
        else if (fillNormal)
        {
            const float n[3] = {0, 0, 1};
            std::memcpy(dst, n, 12);
            dst += 12;
        }
        if (fillColor)
        {
            const uint32_t white = 0xFFFFFFFFu;
            std::memcpy(dst, &white, 4);
            dst += 4;
        }
        if (fillUV)
        {
            const float uv[2] = {0, 0};
            std::memcpy(dst, uv, 8);
            dst += 8;
        }
        if (a.extraWords > 0)
        {
            std::memcpy(dst, extra, size_t(a.extraWords) * 4);
            dst += size_t(a.extraWords) * 4;
            extra += a.extraStride;
        }
        if constexpr (kTangent)
        {
            const Vector3f t = a.tangentMatrix.MultiplyVector3(Load3(src + a.tangentOffset));
            float w;
            std::memcpy(&w, src + a.tangentOffset + 12, 4);
            const float out[4] = {t.x, t.y, t.z, w};
            std::memcpy(dst, out, 16);
            dst += 16;
        }
        else if (fillTangent)
        {
            const float out[4] = {1, 0, 0, 1};
            std::memcpy(dst, out, 16);
            dst += 16;
        }
        src += a.stride;
    }
}

void TransformVerticesP(const GeneralArgs& a) { TransformVerticesVariant<false, false, false>(a); }
void TransformVerticesPN(const GeneralArgs& a) { TransformVerticesVariant<true, false, false>(a); }
void TransformVerticesPT(const GeneralArgs& a) { TransformVerticesVariant<false, true, false>(a); }
void TransformVerticesPNT(const GeneralArgs& a) { TransformVerticesVariant<true, true, false>(a); }
void TransformVerticesFillP(const GeneralArgs& a) { TransformVerticesVariant<false, false, true>(a); }
void TransformVerticesFillPN(const GeneralArgs& a) { TransformVerticesVariant<true, false, true>(a); }
void TransformVerticesFillPT(const GeneralArgs& a) { TransformVerticesVariant<false, true, true>(a); }
void TransformVerticesFillPNT(const GeneralArgs& a) { TransformVerticesVariant<true, true, true>(a); }
} // namespace

size_t TransformedVertexSize(bool hasNormal, bool hasTangent, int extraBytes, uint32_t flags)
{
    size_t size = 12;
    if (hasNormal || (flags & kTransformFillNormal))
        size += 12;
    if (flags & kTransformFillColor)
        size += 4;
    if (flags & kTransformFillTexCoord)
        size += 8;
    size += size_t(extraBytes > 0 ? extraBytes / 4 : 0) * 4;
    if (hasTangent || (flags & kTransformFillTangent))
        size += 16;
    return size;
}

void TransformVerticesGeneral(uint8_t* destination, const Matrix4x4f& matrix, int vertexCount, const uint8_t* source, int normalOffset,
                              int tangentOffset, int sourceStride, const uint8_t* extra, int extraBytes, int extraStride, uint32_t flags)
{
    GeneralArgs a;
    a.dst = destination;
    a.matrix = &matrix;
    a.tangentMatrix = Matrix3x3f(matrix);
    a.normalMatrix = a.tangentMatrix;
    if (flags & kTransformNormalsInverseTranspose)
        a.normalMatrix.InvertAndTranspose();
    a.count = vertexCount;
    a.src = source;
    a.normalOffset = normalOffset;
    a.tangentOffset = tangentOffset;
    a.stride = sourceStride;
    a.extra = extra;
    a.extraWords = extra != nullptr && extraBytes > 0 ? extraBytes / 4 : 0;
    a.extraStride = extraStride;
    a.flags = flags;
    static void (*const kVariants[8])(const GeneralArgs&) = {
        &TransformVerticesP,     &TransformVerticesPN,     &TransformVerticesPT,     &TransformVerticesPNT,
        &TransformVerticesFillP, &TransformVerticesFillPN, &TransformVerticesFillPT, &TransformVerticesFillPNT,
    };
    const int variant = (normalOffset >= 0 ? 1 : 0) | (tangentOffset >= 0 ? 2 : 0) | ((flags & kTransformFillMask) != 0 ? 4 : 0);
    kVariants[variant](a);
}

size_t TransformVertices(uint8_t* destination, const Matrix4x4f& matrix, int vertexCount, const uint8_t* source, int normalOffset,
                         int tangentOffset, int sourceStride, const uint8_t* extra, int extraBytes, int extraStride, uint32_t flags)
{
    const bool normal = normalOffset >= 0, tangent = tangentOffset >= 0;
    const size_t outSize = TransformedVertexSize(normal, tangent, extra != nullptr ? extraBytes : 0, flags);
    if (vertexCount <= 0 || source == nullptr)
        return outSize;
    // The kernels read the normal right after the position, copy whole words from a stream of
    // the positions' stride, and have no tangent-without-normal form.
    const bool kernel = flags == 0 && extraBytes >= 0 && extraBytes < 24 && extraBytes % 4 == 0 &&
                        (extra == nullptr || extraStride == sourceStride) && (!normal || normalOffset == 12) && !(tangent && !normal);
    if (kernel)
    {
        const VertexKernelChannels channels =
            tangent ? kVertexKernelPositionNormalTangent : (normal ? kVertexKernelPositionNormal : kVertexKernelPosition);
        const int copy = extra != nullptr ? extraBytes : 0;
        // Streams a kernel does not read still advance with the vertices: they point at the source.
        GetTransformVerticesKernel(channels, copy)(source, source + size_t(vertexCount) * size_t(sourceStride), extra != nullptr ? extra : source,
                                                   matrix, destination, sourceStride, tangent ? source + tangentOffset : source);
        return outSize;
    }
    TransformVerticesGeneral(destination, matrix, vertexCount, source, normalOffset, tangentOffset, sourceStride, extra, extraBytes,
                             extraStride, flags);
    return outSize;
}
