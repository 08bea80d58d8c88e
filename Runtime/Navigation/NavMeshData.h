// The asset that carries a baked navigation mesh: tile blobs, bake parameters, height data and
// automatic off-mesh links. It only stores and serializes; the manager builds the run-time mesh.
#pragma once

#include <iterator>
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Navigation/NavMeshTypes.h"
#include "Runtime/Objects/NamedObject.h"
#include "Runtime/Objects/PPtr.h"
#include "Runtime/Serialization/TransferOptions.h"

// Centre and extent box as the height meshes store it.
struct NavAABB
{
    Vector3f m_Center;
    Vector3f m_Extent;
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Center, "m_Center");
        transfer.Transfer(m_Extent, "m_Extent");
    }
    static const char* GetTypeString() { return "AABB"; }
};

struct NavMeshTileData
{
    dynamic_array<unsigned char> m_MeshData = dynamic_array<unsigned char>(kMemAI);
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_MeshData, "m_MeshData");
        transfer.Align();
    }
    static const char* GetTypeString() { return "NavMeshTileData"; }
};

struct HeightmapData
{
    Vector3f position;
    // The terrain data whose heights the query samples; saved as an object reference, so loading
    // and the reference-remapping pass resolve it like any other.
    PPtr<Object> terrainData;
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(position, "position", 0x200000);
        transfer.Transfer(terrainData, "terrainData");
    }
    static const char* GetTypeString() { return "HeightmapData"; }
};

struct HeightMeshBVNode
{
    Vector3f min;
    Vector3f max;
    int32_t i = 0;
    int32_t n = 0;
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(min, "min");
        transfer.Transfer(max, "max");
        transfer.Transfer(i, "i");
        transfer.Transfer(n, "n");
    }
    static const char* GetTypeString() { return "HeightMeshBVNode"; }
};

struct HeightMeshData
{
    dynamic_array<Vector3f> m_Vertices = dynamic_array<Vector3f>(kMemAI);
    dynamic_array<int32_t> m_Indices = dynamic_array<int32_t>(kMemAI);
    dynamic_array<HeightMeshBVNode> m_Nodes = dynamic_array<HeightMeshBVNode>(kMemAI);
    NavAABB m_Bounds;
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Vertices, "m_Vertices", 0x200000);
        transfer.Transfer(m_Indices, "m_Indices");
        transfer.Transfer(m_Bounds, "m_Bounds");
        transfer.Transfer(m_Nodes, "m_Nodes");
    }
    static const char* GetTypeString() { return "HeightMeshData"; }
};

struct AutoOffMeshLinkData
{
    Vector3f m_Start;
    Vector3f m_End;
    float m_Radius = 0.0f;
    uint16_t m_LinkType = 0;
    uint8_t m_Area = 0;
    uint8_t m_LinkDirection = 0; // bit 0 = bidirectional
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Start, "m_Start");
        transfer.Transfer(m_End, "m_End");
        transfer.Transfer(m_Radius, "m_Radius");
        transfer.Transfer(m_LinkType, "m_LinkType");
        transfer.Transfer(m_Area, "m_Area");
        transfer.Transfer(m_LinkDirection, "m_LinkDirection");
    }
    static const char* GetTypeString() { return "AutoOffMeshLinkData"; }
};

// Off-mesh connection parameters the manager attaches for a stored automatic link.
NavOffMeshConnectionParams MakeOffMeshParams(const AutoOffMeshLinkData& link);

// True when the pass reads data of the other byte order.
template<class TransferFunction> bool TransferSwapsBytes(TransferFunction& transfer)
{
    if constexpr (requires { transfer.ConvertEndianess(); })
        return transfer.ConvertEndianess();
    else if constexpr (requires { TransferFunction::IsSwapping(); })
        return TransferFunction::IsSwapping();
    else if constexpr (requires { transfer.GetFlags(); })
        return (transfer.GetFlags() & kSwapEndianess) != 0;
    else
        return false;
}

// Converts every non-empty tile blob read from a file of the other byte order: header, then body.
// A failing step is reported and the blob kept; attaching refuses it later if it is still wrong.
void ConvertSwappedTileBlobs(dynamic_array<NavMeshTileData>& tiles);

// Engine class 238. Destroying it removes its surfaces from the live mesh first, since the mesh
// points into the tile bytes it holds.
class NavMeshData : public NamedObject
{
    ZAVEL_DECLARE_OBJECT_CLASS(NavMeshData, NamedObject, 238)
public:
    explicit NavMeshData(MemLabelId label = kMemAI) : NamedObject(label) {}

    void CleanupBeforeDelete() override;

    NavMeshParams m_NavMeshParams;
    dynamic_array<NavMeshTileData> m_NavMeshTiles = dynamic_array<NavMeshTileData>(kMemAI);
    dynamic_array<HeightmapData> m_Heightmaps = dynamic_array<HeightmapData>(kMemDynamicArray);
    dynamic_array<HeightMeshData> m_HeightMeshes = dynamic_array<HeightMeshData>(kMemAI);
    dynamic_array<AutoOffMeshLinkData> m_OffMeshLinks = dynamic_array<AutoOffMeshLinkData>(kMemAI);

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        TransferFields(transfer);
    }
    // The asset's own fields, after the name.
    template<class TransferFunction> void TransferFields(TransferFunction& transfer)
    {
        transfer.Transfer(m_NavMeshTiles, "m_NavMeshTiles");
        if (transfer.IsReading() && TransferSwapsBytes(transfer))
            ConvertSwappedTileBlobs(m_NavMeshTiles);
        transfer.Transfer(m_NavMeshParams, "m_NavMeshParams");
        transfer.Transfer(m_Heightmaps, "m_Heightmaps");
        transfer.Transfer(m_HeightMeshes, "m_HeightMeshes");
        transfer.Transfer(m_OffMeshLinks, "m_OffMeshLinks");
    }
};
