// The project-wide table of the 32 navigation areas: a name and a traversal cost each. Filters
// copy the costs; script calls map names to area numbers. The class registration and manager
// slot belong to the object model; this is the data and its transfer body.
#pragma once

#include "Runtime/Navigation/NavMeshTypes.h"
#include "Runtime/Objects/GameManager.h"

#include <string>
#include <vector>

struct NavMeshAreaData
{
    std::string name;
    float cost = 1.0f;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "name");
        transfer.Transfer(cost, "cost");
    }
    static const char* GetTypeString() { return "NavMeshAreaData"; }
};

// Engine class 126, a global game manager in slot 15.
class NavMeshAreas : public GlobalGameManager
{
    ZAVEL_DECLARE_OBJECT_CLASS(NavMeshAreas, GlobalGameManager, 126)
public:
    enum { kAreaCount = kNavMaxAreas, kVersion = 2, kAreasMetaFlags = 0x800 };

    explicit NavMeshAreas(MemLabelId label = kMemAI);
    void Reset(); // default values
    void SetDefaultValues() override { Reset(); }

    float GetAreaCost(unsigned int index) const;
    void SetAreaCost(unsigned int index, float cost);
    int GetAreaFromName(const std::string& name) const;
    const std::string& GetAreaName(unsigned int index) const { return m_Areas[index & 31].name; }
    void SetAreaName(unsigned int index, const std::string& name) { m_Areas[index & 31].name = name; }

    // Every pass: the 32 entries go through a temporary array; readers copy back what was stored
    // (a shorter stored array updates only its leading entries). Area 0 named "Default" becomes
    // "Walkable" afterwards.
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        TransferFields(transfer);
    }
    template<class TransferFunction> void TransferFields(TransferFunction& transfer)
    {
        transfer.SetVersion(kVersion);
        std::vector<NavMeshAreaData> areas(m_Areas, m_Areas + kAreaCount);
        // A reader that lacks "areas" leaves the temporary as it was, so copying back is harmless.
        transfer.Transfer(areas, "areas", kAreasMetaFlags);
        if (transfer.IsReading())
            for (size_t i = 0; i < areas.size() && i < size_t(kAreaCount); ++i)
                m_Areas[i] = areas[i];
        RenameObsoleteDefault();
    }

private:
    void RenameObsoleteDefault();
    NavMeshAreaData m_Areas[kAreaCount];
};

// The areas in slot 15, or a default table when none is loaded (main thread).
const NavMeshAreas& GetNavMeshAreas();
