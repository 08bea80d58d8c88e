// Plain records of mesh geometry: bounds, submeshes, bone influences, blend shapes. Their
// transfer bodies give the stored layouts (field names and types as they are stored).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Kernels/VertexKernels.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Objects/SharedConstString.h"

// Centre and half extent.
struct AABB
{
    Vector3f m_Center = Vector3f(0, 0, 0);
    Vector3f m_Extent = Vector3f(0, 0, 0);

    AABB() {}
    AABB(const Vector3f& center, const Vector3f& extent) : m_Center(center), m_Extent(extent) {}
    // Halves the sum and the difference of the corners: min (0, 0, 0) and max (4, 2, 2) give
    // centre (2, 1, 1) and extent (2, 1, 1). The corners of a MinMaxAABB that took in no point are
    // infinite with opposite signs, so their sum is NaN; check IsValid() before converting such a
    // box.
    static AABB FromMinMax(const Vector3f& mn, const Vector3f& mx)
    {
        return AABB((mx + mn) * 0.5f, (mx - mn) * 0.5f);
    }
    Vector3f GetMin() const { return m_Center - m_Extent; }
    Vector3f GetMax() const { return m_Center + m_Extent; }

    static const char* GetTypeString() { return "AABB"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Center, "m_Center");
        transfer.Transfer(m_Extent, "m_Extent");
    }
};

// Growing min/max box; starts empty (+inf, -inf).
struct MinMaxAABB
{
    // The inverted infinities let the first point replace both limits without a special case for
    // an empty box.
    Vector3f m_Min = Vector3f(INFINITY, INFINITY, INFINITY);
    Vector3f m_Max = Vector3f(-INFINITY, -INFINITY, -INFINITY);
    void Encapsulate(const Vector3f& p)
    {
        // Each axis is compared on its own. A NaN coordinate fails both comparisons and leaves
        // that axis as it was.
        m_Min = Vector3f(p.x < m_Min.x ? p.x : m_Min.x, p.y < m_Min.y ? p.y : m_Min.y, p.z < m_Min.z ? p.z : m_Min.z);
        m_Max = Vector3f(p.x > m_Max.x ? p.x : m_Max.x, p.y > m_Max.y ? p.y : m_Max.y, p.z > m_Max.z ? p.z : m_Max.z);
    }
    // Equal limits count as valid, so a box around a single point passes, while a box that is
    // still empty fails on the first axis.
    bool IsValid() const { return m_Min.x <= m_Max.x && m_Min.y <= m_Max.y && m_Min.z <= m_Max.z; }
};

// Words 0-6 are the draw range handed to the device.
struct SubMesh
{
    // The member order is the order the device gets, not the stored one: Transfer names firstByte
    // and indexCount before topology.
    int32_t topology = 0;
    uint32_t firstByte = 0;
    uint32_t indexCount = 0;
    // Not in the stored layout, like lastDrawRangeWord and the two converted fields: reading a
    // submesh leaves these four at the value they had, zero in a fresh record.
    int32_t baseVertex = 0;
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
    uint32_t lastDrawRangeWord = 0;
    uint32_t convertedFirstByte = 0;
    uint32_t convertedIndexCount = 0;
    AABB localAABB;

    static const char* GetTypeString() { return "SubMesh"; }
    // The body is in MeshTransfer.h, because old versions need a conversion of the topology there.
    template<class TransferFunction> void Transfer(TransferFunction& transfer);
};
// Nine four-byte members and the six floats of the box: 9 + 6 = 15 words, 60 bytes. A new member
// stops the build here.
static_assert(sizeof(SubMesh) == 60, "SubMesh is fifteen words");

// Per vertex: four weights, then four bone indices.
struct BoneInfluence
{
    float weight[4] = {0, 0, 0, 0};
    int32_t boneIndex[4] = {0, 0, 0, 0};

    static const char* GetTypeString() { return "BoneInfluence"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // Each element is stored as a field of its own with the brackets in its name, so these
        // strings are part of the layout.
        transfer.Transfer(weight[0], "weight[0]");
        transfer.Transfer(weight[1], "weight[1]");
        transfer.Transfer(weight[2], "weight[2]");
        transfer.Transfer(weight[3], "weight[3]");
        transfer.Transfer(boneIndex[0], "boneIndex[0]");
        transfer.Transfer(boneIndex[1], "boneIndex[1]");
        transfer.Transfer(boneIndex[2], "boneIndex[2]");
        transfer.Transfer(boneIndex[3], "boneIndex[3]");
    }
};
static_assert(sizeof(BoneInfluence) == 32, "BoneInfluence is 32 bytes");

// Only the sizes are compared, so a change to the order of weights and indices would still
// compile; keep both records in step by hand.
static_assert(sizeof(BoneInfluence) == sizeof(BoneInfluence4), "the skinning kernels read the skin in place");

// A matrix as stored: sixteen floats row by row ("e" row column); memory is column by column.
struct StoredMatrix4x4
{
    float e[16] = {};
    static StoredMatrix4x4 From(const Matrix4x4f& m)
    {
        StoredMatrix4x4 s;
        // k / 4 is the row and k % 4 the column. For k = 1 ("e01") the source is m_Data[0 + 4 * 1]
        // = m_Data[4]; for k = 4 ("e10") it is m_Data[1].
        for (int k = 0; k < 16; ++k)
            s.e[k] = m.m_Data[k / 4 + 4 * (k % 4)];
        return s;
    }
    void To(Matrix4x4f& m) const
    {
        // Same index mapping as From with the sides exchanged, so a matrix passed through both
        // comes back unchanged.
        for (int k = 0; k < 16; ++k)
            m.m_Data[k / 4 + 4 * (k % 4)] = e[k];
    }
    static const char* GetTypeString() { return "Matrix4x4f"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        static const char* const kNames[16] = {"e00", "e01", "e02", "e03", "e10", "e11", "e12", "e13",
                                               "e20", "e21", "e22", "e23", "e30", "e31", "e32", "e33"};
        for (int k = 0; k < 16; ++k)
            transfer.Transfer(e[k], kNames[k]);
    }
};

// One entry of a sparse shape: the offsets to add to the mesh vertex that `index` names. Vertices
// a shape doesn't move need no entry.
struct BlendShapeVertex
{
    Vector3f vertex = Vector3f(0, 0, 0);
    Vector3f normal = Vector3f(0, 0, 0);
    Vector3f tangent = Vector3f(0, 0, 0);
    uint32_t index = 0;

    static const char* GetTypeString() { return "BlendShapeVertex"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(vertex, "vertex");
        transfer.Transfer(normal, "normal");
        transfer.Transfer(tangent, "tangent");
        transfer.Transfer(index, "index");
    }
};

// One shape as a range of entries in BlendShapeData::vertices, with flags for the normal and
// tangent offsets.
struct MeshBlendShape
{
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
    bool hasNormals = false;
    bool hasTangents = false;

    static const char* GetTypeString() { return "MeshBlendShape"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(firstVertex, "firstVertex");
        transfer.Transfer(vertexCount, "vertexCount");
        transfer.Transfer(hasNormals, "hasNormals");
        transfer.Transfer(hasTangents, "hasTangents");
        // The two flags at the end would otherwise leave the next record's integers starting off
        // the alignment boundary.
        transfer.Align();
    }
};

struct MeshBlendShapeChannel
{
    SharedConstString name;
    uint32_t nameHash = 0;
    int32_t frameIndex = 0;
    int32_t frameCount = 0;

    static const char* GetTypeString() { return "MeshBlendShapeChannel"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // The shared string is not transferred directly: it is copied into this temporary before a
        // write and assigned from it after a read.
        std::string text;
        if (!transfer.IsReading())
            text.assign(name.c_str(), name.length());
        transfer.Transfer(text, "name");
        if (transfer.IsReading())
        {
            // A name cannot hold a zero byte: it ends at the first one.
            text.resize(std::strlen(text.c_str()));
            // Five stored characters a, b, zero, c, d arrive here as the two characters a, b.
            name.Assign(text.data(), text.size(), kMemString);
        }
        // The hash is read as stored and not computed again from the name, so code that changes a
        // name must set both.
        transfer.Transfer(nameHash, "nameHash");
        transfer.Transfer(frameIndex, "frameIndex");
        transfer.Transfer(frameCount, "frameCount");
    }
};

// The blend shapes of one mesh in flat arrays; the records refer to each other by index and count
// rather than by pointer, so they can be stored as they are.
struct BlendShapeData
{
    dynamic_array<BlendShapeVertex> vertices{kMemDynamicArray};
    dynamic_array<MeshBlendShape> shapes{kMemDynamicArray};
    dynamic_array<MeshBlendShapeChannel> channels{kMemDynamicArray};
    dynamic_array<float> fullWeights{kMemDynamicArray};

    // All four arrays are emptied together, since a range left behind would point into entries
    // that are gone.
    void Clear()
    {
        vertices.clear_dealloc();
        shapes.clear_dealloc();
        channels.clear_dealloc();
        fullWeights.clear_dealloc();
    }
    // The first channel with the name hash, or -1.
    int FindChannelByHash(uint32_t nameHash) const;
    // The channel's name; empty for an index outside the channels.
    const char* GetChannelName(int index) const;
    static const char* GetTypeString() { return "BlendShapeData"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // Nothing is checked during a read: the ranges arrive as stored, and ValidateBlendShapes
        // needs the mesh's vertex count, which this record does not hold.
        transfer.Transfer(vertices, "vertices");
        transfer.Transfer(shapes, "shapes");
        transfer.Transfer(channels, "channels");
        transfer.Transfer(fullWeights, "fullWeights");
    }
};

// Checks the blend-shape ranges against themselves and the vertex count; the first fault is
// described in `error`.
bool ValidateBlendShapes(const BlendShapeData& shapes, uint32_t vertexCount, std::string& error);
