/*
 * Holds the area table's defaults, its bounds-checked cost access and the lookup from name to
 * number. Readers reach it through GetNavMeshAreas, which always has a table to return.
 */
#include "Runtime/Navigation/NavMeshAreas.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Serialization/TransferPasses.h"

ZAVEL_IMPLEMENT_CLASS(NavMeshAreas)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(NavMeshAreas)

const NavMeshAreas& GetNavMeshAreas()
{
    Object* o = GetManagerRegistry().Get(kNavMeshAreasSlot);
    if (o != nullptr && o->IsDerivedFrom(NavMeshAreas::kClassID))
        return *static_cast<NavMeshAreas*>(o);
    // Built on the first call that finds no table of the right class in the slot, and kept for
    // later ones.
    static NavMeshAreas s_Defaults(kMemAI);
    return s_Defaults;
}

NavMeshAreas::NavMeshAreas(MemLabelId label) : GlobalGameManager(label)
{
    Reset();
}

void NavMeshAreas::Reset()
{
    for (int i = 0; i < kAreaCount; ++i)
        m_Areas[i].cost = 1.0f;
    m_Areas[0].name = "Walkable";
    m_Areas[1].name = "Not Walkable";
    m_Areas[2].name = "Jump";
    m_Areas[2].cost = 2.0f;
}

float NavMeshAreas::GetAreaCost(unsigned int index) const
{
    // The index is unsigned, so a negative number passed in becomes huge and is refused too.
    if (index >= unsigned(kAreaCount))
    {
        ErrorString("Index out of bounds");
        return 0.0f;
    }
    return m_Areas[index].cost;
}

void NavMeshAreas::SetAreaCost(unsigned int index, float cost)
{
    if (index >= unsigned(kAreaCount))
    {
        ErrorString("Index out of bounds");
        return;
    }
    m_Areas[index].cost = cost;
}

int NavMeshAreas::GetAreaFromName(const std::string& name) const
{
    for (int i = 0; i < kAreaCount; ++i)
        if (m_Areas[i].name == name)
            return i;
    // Tested after the loop, so an area really named "Default" wins over the old alias for area 0.
    if (name == "Default")
    {
        WarningString("The area name 'Default' is obsolete, please use 'Walkable' instead.");
        return 0;
    }
    return -1;
}

void NavMeshAreas::RenameObsoleteDefault()
{
    if (m_Areas[0].name == "Default")
        m_Areas[0].name = "Walkable";
}
