#include "Runtime/Terrain/TerrainData.h"

#include <algorithm>
#include <string>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/NativeMessages.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Terrain/Terrain.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Textures/Texture2D.h"

ZAVEL_IMPLEMENT_CLASS(TerrainData)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(TerrainData)

// ---------------------------------------------------------------------------------------------
// Splat database
// ---------------------------------------------------------------------------------------------
SplatDatabase::SplatDatabase(TerrainData* owner) : m_Owner(owner)
{
    m_Splats.set_memory_label(kMemTerrain);
    m_AlphaTextures.set_memory_label(kMemTerrain);
}

SplatDatabase::~SplatDatabase() = default;

void SplatDatabase::SetBaseMaps(Texture2D* first, Texture2D* second)
{
    m_BaseMap = first;
    m_SecondBaseMap = second;
    m_BaseMapDirty = false;
}

void SplatDatabase::DestroyBaseMaps()
{
    if (m_BaseMap)
        DestroyObjectImmediate(m_BaseMap);
    if (m_SecondBaseMap)
        DestroyObjectImmediate(m_SecondBaseMap);
    m_BaseMap = m_SecondBaseMap = nullptr;
    m_BaseMapDirty = true;
}

bool SplatDatabase::Validate(const char*& reason) const
{
    if (m_AlphamapResolution < 16 || m_AlphamapResolution > 4096 || m_BaseMapResolution < 16 || m_BaseMapResolution > 4096)
        return reason = "the alpha-map or base-map resolution is outside 16..4096", false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Tree database
// ---------------------------------------------------------------------------------------------
TreeDatabase::TreeDatabase(TerrainData* owner) : m_Owner(owner)
{
    m_Prototypes.set_memory_label(kMemTerrain);
    m_Instances.set_memory_label(kMemTerrain);
    m_PrototypeData.set_memory_label(kMemTerrain);
}

TreeDatabase::~TreeDatabase() = default;

void TreeDatabase::RebuildPrototypeData()
{
    DestroyPrototypeMaterials();
    m_PrototypeData.clear();
    m_PrototypeData.resize(m_Prototypes.size());
    for (size_t i = 0; i < m_Prototypes.size(); ++i)
    {
        TreePrototypeData& data = m_PrototypeData[i];
        data.prefab = m_Prototypes[i].prefab.GetInstanceID();
        data.bendFactor = m_Prototypes[i].bendFactor;
        if (m_Prototypes[i].prefab.Get() == nullptr)
            ErrorStringObject("A tree couldn't be loaded because the prefab is missing.", m_Owner ? m_Owner->GetInstanceID() : 0);
        // Mesh, materials and bounds are set up by the tree renderer's configure step when it exists.
    }
    if (m_Owner)
        m_Owner->NotifyUsers(kTerrainChangedFlushEverythingImmediately);
}

void TreeDatabase::RemoveInvalidTrees()
{
    const int32_t prototypes = int32_t(m_Prototypes.size());
    size_t kept = 0;
    for (size_t i = 0; i < m_Instances.size(); ++i)
        if (m_Instances[i].index >= 0 && m_Instances[i].index < prototypes)
            m_Instances[kept++] = m_Instances[i];
    if (kept != m_Instances.size())
    {
        ErrorStringObject(("Removed " + std::to_string(m_Instances.size() - kept) +
                           " trees whose prototype index is not in the terrain's tree prototypes")
                              .c_str(),
                          m_Owner ? m_Owner->GetInstanceID() : 0);
        m_Instances.erase(m_Instances.begin() + kept, m_Instances.end());
    }
}

void TreeDatabase::DestroyPrototypeMaterials()
{
    for (TreePrototypeData& data : m_PrototypeData)
    {
        for (Material* m : data.billboardMaterials)
            if (m)
                DestroyObjectImmediate(m);
        for (Material* m : data.treeMaterials)
            if (m)
                DestroyObjectImmediate(m);
        data.billboardMaterials.clear();
        data.treeMaterials.clear();
    }
}

// ---------------------------------------------------------------------------------------------
// Detail database
// ---------------------------------------------------------------------------------------------
DetailDatabase::DetailDatabase(TerrainData* owner, TreeDatabase* trees) : m_Owner(owner), m_TreeDatabase(trees)
{
    m_Patches.set_memory_label(kMemTerrain);
    m_DetailPrototypes.set_memory_label(kMemTerrain);
    m_RandomRotations.set_memory_label(kMemTerrain);
    m_PreloadTextureAtlasData.set_memory_label(kMemTerrain);
    m_AtlasRects.set_memory_label(kMemTerrain);
}

DetailDatabase::~DetailDatabase() = default;

int DetailDatabase::GetCount(int patchX, int patchY, int layer, int cell) const
{
    if (patchX < 0 || patchY < 0 || patchX >= m_PatchCount || patchY >= m_PatchCount)
        return 0;
    const DetailPatch& p = m_Patches[size_t(patchX) + size_t(patchY) * size_t(m_PatchCount)];
    const size_t cells = size_t(m_PatchSamples) * size_t(m_PatchSamples);
    for (size_t j = 0; j < p.layerIndices.size(); ++j)
        if (p.layerIndices[j] == layer)
        {
            const size_t at = j * cells + size_t(cell);
            return cell >= 0 && size_t(cell) < cells && at < p.numberOfObjects.size() ? p.numberOfObjects[at] : 0;
        }
    return 0;
}

bool DetailDatabase::Validate(const char*& reason) const
{
    if (m_PatchCount < 0 || m_PatchSamples < 0 || m_PatchSamples > 256)
        return reason = "the detail patch count or patch samples are out of range", false;
    if (uint64_t(m_PatchCount) * uint64_t(m_PatchCount) != m_Patches.size())
        return reason = "the detail patch grid does not match the stored patches", false;
    const size_t cells = size_t(m_PatchSamples) * size_t(m_PatchSamples);
    for (const DetailPatch& p : m_Patches)
        if (!p.numberOfObjects.empty() && p.numberOfObjects.size() != p.layerIndices.size() * cells)
            return reason = "a detail patch's counts do not match its layers", false;
    return true;
}

void DetailDatabase::ClearPatches()
{
    m_Patches.clear();
    m_PatchCount = 0;
}

void DetailDatabase::AwakeFromLoad(int mode)
{
    (void)mode;
    m_PrototypesDirty = true;
}

void DetailDatabase::SetupThreaded() { m_PrototypesDirty = true; }

void DetailDatabase::CheckConsistency()
{
    const size_t prototypes = m_DetailPrototypes.size();
    const size_t cells = size_t(m_PatchSamples) * size_t(m_PatchSamples);
    for (DetailPatch& p : m_Patches)
    {
        for (size_t j = p.layerIndices.size(); j-- > 0;)
        {
            if (p.layerIndices[j] < prototypes)
                continue;
            ErrorStringObject(("Detail layer " + std::to_string(p.layerIndices[j]) +
                               " is not among the terrain's detail prototypes and was removed")
                                  .c_str(),
                              m_Owner ? m_Owner->GetInstanceID() : 0);
            p.layerIndices.erase(p.layerIndices.begin() + j);
            if ((j + 1) * cells <= p.numberOfObjects.size())
                p.numberOfObjects.erase(p.numberOfObjects.begin() + j * cells, p.numberOfObjects.begin() + (j + 1) * cells);
        }
    }
}

void DetailDatabase::DestroyAtlas()
{
    if (m_AtlasTexture)
        DestroyObjectImmediate(m_AtlasTexture);
    m_AtlasTexture = nullptr;
    m_AtlasRects.clear_dealloc();
}

// ---------------------------------------------------------------------------------------------
// TerrainData
// ---------------------------------------------------------------------------------------------
TerrainData::TerrainData(MemLabelId label)
    : NamedObject(label), m_SplatDatabase(this), m_TreeDatabase(this), m_DetailDatabase(this, &m_TreeDatabase),
      m_Heightmap(this)
{
    m_Users.set_memory_label(kMemTerrain);
}

TerrainData::~TerrainData() = default;

template<class TransferFunction> void TerrainData::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_SplatDatabase, "m_SplatDatabase");
    transfer.Transfer(m_DetailDatabase, "m_DetailDatabase");
    transfer.Transfer(m_Heightmap, "m_Heightmap");
    if constexpr (TransferFunction::IsReading())
        ValidateAfterRead();
}

void TerrainData::ValidateAfterRead()
{
    const char* reason = nullptr;
    auto report = [&](const char* part) {
        ErrorStringObject(("Terrain data '" + std::string(GetName()) + "': " + part + " is not used: " + reason).c_str(),
                          GetInstanceID());
    };
    if (!m_Heightmap.Validate(reason))
    {
        report("the heightmap");
        m_Heightmap.Clear();
    }
    if (!m_DetailDatabase.Validate(reason))
    {
        report("the detail patches");
        m_DetailDatabase.ClearPatches();
    }
    if (!m_SplatDatabase.Validate(reason))
        report("the splat settings");
}

bool TerrainData::AddUser(GameObject* user)
{
    const InstanceID id = user != nullptr ? user->GetInstanceID() : 0;
    auto it = std::lower_bound(m_Users.begin(), m_Users.end(), id);
    if (it != m_Users.end() && *it == id)
        return false;
    m_Users.insert(it, id);
    return true;
}

bool TerrainData::RemoveUser(GameObject* user)
{
    const InstanceID id = user != nullptr ? user->GetInstanceID() : 0;
    auto it = std::lower_bound(m_Users.begin(), m_Users.end(), id);
    if (it == m_Users.end() || *it != id)
        return false;
    m_Users.erase(it);
    return true;
}

bool TerrainData::HasUser(GameObject* user) const
{
    const InstanceID id = user != nullptr ? user->GetInstanceID() : 0;
    return std::binary_search(m_Users.begin(), m_Users.end(), id);
}

void TerrainData::NotifyUsers(uint32_t flags)
{
    // A handler may add or remove users: walk a copy.
    dynamic_array<InstanceID> users(m_Users);
    for (InstanceID id : users)
    {
        GameObject* go = FindObjectOfType<GameObject>(id);
        if (go == nullptr)
            continue;
        if (Component* c = go->GetComponentDerivedFrom(Terrain::kClassID))
            static_cast<Terrain*>(c)->OnTerrainChanged(flags);
        MessageData data = MessageData::Int(int32_t(flags));
        go->DispatchMessage(kOnTerrainChanged, data);
    }
}

void TerrainData::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    m_SplatDatabase.SetBaseMapDirty();
    m_DetailDatabase.AwakeFromLoad(mode);
    m_TreeDatabase.RebuildPrototypeData();
    NotifyUsers(kTerrainChangedFlushEverythingImmediately);
    m_Heightmap.UpdatePhysics();
}

void TerrainData::PostLoadThreaded()
{
    Super::PostLoadThreaded();
    m_DetailDatabase.SetupThreaded();
}

void TerrainData::CheckConsistency()
{
    Super::CheckConsistency();
    m_TreeDatabase.RemoveInvalidTrees();
    m_DetailDatabase.CheckConsistency();
}

void TerrainData::CleanupBeforeDelete()
{
    NotifyUsers(kTerrainChangedWillBeDestroyed);
    m_SplatDatabase.DestroyBaseMaps();
    m_TreeDatabase.DestroyPrototypeMaterials();
    m_DetailDatabase.DestroyAtlas();
    Super::CleanupBeforeDelete();
}
