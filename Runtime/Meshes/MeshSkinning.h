// CPU deformation of a mesh's stream 0: blend shapes, then bone skinning, into the renderer's
// output buffer. One record (header, bone matrices, weights in one 64-byte aligned block)
// describes a deformation; the job that runs it may free it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

struct BlendShapeData;
class ThreadSharedObject;

struct SkinMeshInfo
{
    void* outputOverride = nullptr;
    int32_t bonesPerVertex = 0;
    const void* boneInfluences = nullptr;
    int32_t boneCount = 0;
    const uint8_t* inVertices = nullptr;
    uint8_t* outVertices = nullptr;
    int32_t inStride = 0;
    int32_t outStride = 0;
    int32_t normalOffset = 0;
    int32_t tangentOffset = 0;
    bool hasNormals = false;
    bool hasTangents = false;
    int32_t vertexCount = 0;
    Matrix4x4f* boneMatrices = nullptr;
    float* blendShapeWeights = nullptr;
    int32_t blendShapeCount = 0;
    const BlendShapeData* blendShapes = nullptr;
    // Work that must finish before the deformation reads the record (the pose job); empty: none.
    JobFence fence;
    bool freeAfterDeform = false;
    // Chosen for the device's skinning (the outputs stay unset).
    bool onDevice = false;
    ThreadSharedObject* sharedDataReference = nullptr;

    static SkinMeshInfo* Create(int boneCount, int blendShapeCount);
    static void Free(SkinMeshInfo* info);
};

// False (output left as a plain copy of the input) when an influence names a bone at or past
// the bone count.
bool DeformSkinnedMesh(SkinMeshInfo& info);
void DeformSkinnedMeshJob(SkinMeshInfo* info);
// Copies the input into `destination` and adds the active blend shapes. Shape vertices whose
// index is not below the vertex count are skipped.
void ApplyBlendShapes(const SkinMeshInfo& info, uint8_t* destination);
bool SkinVertices(const SkinMeshInfo& info, const uint8_t* input);
// Area-weighted vertex normals; a vertex no triangle uses keeps a zero normal. Indices at or past
// the vertex count are skipped.
void CalculateNormals(const Vector3f* positions, const uint32_t* indices, int vertexCount, int triangleCount, Vector3f* normals);

