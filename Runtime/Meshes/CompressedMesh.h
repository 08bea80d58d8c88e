// The quantised stored form of a mesh's vertex data, index buffer and bone influences, written
// instead of them when the mesh's compression level is above 0.
#pragma once

#include <string>

#include "Runtime/Math/PackedBitVector.h"

class Mesh;

struct MeshCompressionSettings
{
    int positionBits;
    int normalBits;
    int uvBits;
    int colorBits;
};
// Levels above 3 use the level-3 row.
MeshCompressionSettings GetMeshCompressionSettings(int level);

struct CompressedMesh
{
    PackedBitVectorFloat m_Vertices;
    PackedBitVectorFloat m_UV;
    PackedBitVectorFloat m_Normals;
    PackedBitVectorInt m_NormalSigns;
    PackedBitVectorFloat m_Tangents;
    PackedBitVectorInt m_TangentSigns;
    PackedBitVectorFloat m_FloatColors;
    PackedBitVectorInt m_Weights;
    PackedBitVectorInt m_BoneIndices;
    PackedBitVectorInt m_Triangles;
    uint32_t m_UVInfo = 0;

    void Compress(const Mesh& mesh, const MeshCompressionSettings& settings);
    // The counts against the vertex count, and every vector's bytes against its items; `error`
    // says which check failed.
    bool IsConsistent(std::string& error) const;
    bool IsConsistent() const;
    // False (mesh unchanged, "Corrupt compressed mesh" reported) when the record is inconsistent.
    bool Decompress(Mesh& mesh) const;
    bool IsEmpty() const { return m_Vertices.m_NumItems == 0 && m_Triangles.m_NumItems == 0; }

    static const char* GetTypeString() { return "CompressedMesh"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Vertices, "m_Vertices");
        transfer.Transfer(m_UV, "m_UV");
        transfer.Transfer(m_Normals, "m_Normals");
        transfer.Transfer(m_Tangents, "m_Tangents");
        transfer.Transfer(m_Weights, "m_Weights");
        transfer.Transfer(m_NormalSigns, "m_NormalSigns");
        transfer.Transfer(m_TangentSigns, "m_TangentSigns");
        transfer.Transfer(m_FloatColors, "m_FloatColors");
        transfer.Transfer(m_BoneIndices, "m_BoneIndices");
        transfer.Transfer(m_Triangles, "m_Triangles");
        transfer.Transfer(m_UVInfo, "m_UVInfo");
    }
};
