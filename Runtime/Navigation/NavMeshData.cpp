/*
 * Detaches a dying asset from the live mesh and converts its stored links and tile blobs into the
 * form the run-time mesh takes.
 */
#include "Runtime/Navigation/NavMeshData.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Navigation/NavMeshTile.h"
#include "Runtime/Navigation/NavigationManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"

ZAVEL_IMPLEMENT_CLASS(NavMeshData)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(NavMeshData)

void NavMeshData::CleanupBeforeDelete()
{
    // Must come before the base cleanup, while the tile bytes are still there for the mesh to let
    // go of.
    if (NavigationManager* m = GetNavigationManagerPtr())
        m->RemoveData(this);
    Super::CleanupBeforeDelete();
}

NavOffMeshConnectionParams MakeOffMeshParams(const AutoOffMeshLinkData& link)
{
    NavOffMeshConnectionParams p{};
    for (int k = 0; k < 3; ++k)
    {
        p.start[k] = link.m_Start[k];
        p.end[k] = link.m_End[k];
    }
    p.radius = link.m_Radius;
    p.costOverride = -1.0f;
    p.direction = link.m_LinkDirection;
    // Flags and area both come from m_Area, so mask tests and costs refer to the same area.
    p.flags = NavAreaFlags(link.m_Area);
    p.area = link.m_Area;
    p.linkType = link.m_LinkType;
    p.userValue = 0;
    return p;
}

void ConvertSwappedTileBlobs(dynamic_array<NavMeshTileData>& tiles)
{
    for (size_t i = 0; i < tiles.size(); ++i)
    {
        dynamic_array<unsigned char>& data = tiles[i].m_MeshData;
        // An empty blob has no first element to point at.
        if (data.size() == 0)
            continue;
        if (!dtNavMeshHeaderSwapEndian(&data[0], data.size()))
        {
            ErrorString("!dtNavMeshHeaderSwapEndian (&data[0])");
            // The body's layout depends on the header, so it is left alone when the header cannot
            // be converted; the remaining tiles still are.
            continue;
        }
        if (!dtNavMeshDataSwapEndian(&data[0], data.size()))
            ErrorString("!dtNavMeshDataSwapEndian (&data[0], data.size ())");
    }
}
