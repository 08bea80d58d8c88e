// CPU transformation of one mesh's vertices into a dynamic batch: positions, normals and
// tangents by the object-to-world matrix, extra channels copied unchanged, and channels the
// batch needs but the mesh lacks filled with defaults. The common layouts run the vectorised
// kernels; every other combination gives the same output through the general variants.
#pragma once

#include <cstddef>
#include <cstdint>

class Matrix4x4f;

enum TransformVerticesFlags : uint32_t
{
    kTransformFillNormal = 1,   // (0, 0, 1) when the source has no normal
    kTransformFillColor = 2,    // 0xFFFFFFFF after the normal
    kTransformFillTexCoord = 4, // (0, 0) after that
    kTransformFillTangent = 8,  // (1, 0, 0, 1) when the source has no tangent
    kTransformNormalsInverseTranspose = 16,
    kTransformFillMask = 15,
};

// Output per vertex: position (3 floats), normal (3 floats), colour fill (uint32), texture
// coordinate fill (2 floats), extraBytes / 4 words copied, tangent (4 floats); each part present
// when the source has it or its fill flag is set. Offsets are byte offsets inside the source
// vertex (negative: absent). Returns the output bytes per vertex.
size_t TransformVertices(uint8_t* destination, const Matrix4x4f& matrix, int vertexCount, const uint8_t* source, int normalOffset,
                         int tangentOffset, int sourceStride, const uint8_t* extra, int extraBytes, int extraStride, uint32_t flags);

// The output size per vertex for those arguments.
size_t TransformedVertexSize(bool hasNormal, bool hasTangent, int extraBytes, uint32_t flags);

// The general variants, by source normal (N), source tangent (T) and fill flags (Fill); the
// kernels' layouts give identical bytes.
void TransformVerticesGeneral(uint8_t* destination, const Matrix4x4f& matrix, int vertexCount, const uint8_t* source, int normalOffset,
                              int tangentOffset, int sourceStride, const uint8_t* extra, int extraBytes, int extraStride, uint32_t flags);
