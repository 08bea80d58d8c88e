/*
 * Keeps the list of registered terrains, drives their drawing for a camera and answers queries
 * about single terrains passed as plain objects. The cull makes separate passes over the terrains
 * that the camera's mask admits: choose patch levels, link neighbours, limit level differences,
 * then submit heightmap, details and trees. That order matters, because limiting one terrain can
 * split patches in the next. Lightmap indices travel as a pair of 16-bit values, static and
 * dynamic, where 0xFFFE and 0xFFFF stand for no real lightmap. One instance lives between
 * CreateTerrainManager and DestroyTerrainManager, which also hook it into the LOD code and unhook
 * it.
 */
#include "Runtime/Terrain/TerrainManager.h"

#include <algorithm>
#include <cfloat>
#include <new>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Graphics/LODGroupManager.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Graphics/SharedLightData.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/EngineServices/Modules/ModuleInterfaces.h"
#include "Runtime/EngineServices/Objects/GameObjectUtility.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Terrain/DetailRenderer.h"
#include "Runtime/Terrain/PatchIndexLists.h"
#include "Runtime/Terrain/SplatMaterials.h"
#include "Runtime/Terrain/Terrain.h"
#include "Runtime/Terrain/TerrainCollider.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainPatchRenderer.h"
#include "Runtime/Terrain/TerrainTreeRenderer.h"

namespace
{
TerrainManager* s_Manager = nullptr;

Terrain* AsTerrain(Object* o)
{
    return o != nullptr && o->IsDerivedFrom(Terrain::kClassID) ? static_cast<Terrain*>(o) : nullptr;
}

// Each heightmap step of CullTerrains asks this same question, so a terrain that had no levels
// chosen is not linked, limited or submitted either.
bool DrawsHeightmap(const Terrain& t) { return (t.m_RenderFlags & Terrain::kRenderHeightmap) != 0 && t.m_DrawHeightmap; }

uint32_t LayerOf(const Terrain& t)
{
    GameObject* go = t.GetGameObjectPtr();
    return go != nullptr ? go->GetLayer() : 0;
}

// A moved index stays a real one: an offset past the last real index stops there (as renderers'
// do) instead of wrapping into 0 or the "none" values.
uint16_t OffsetIndex(uint16_t value, int offset)
{
    // The sum is made in int because 16 bits would wrap. Index 10 moved by -20 becomes 0, and
    // 0xFFF0 moved by 100 stops at 0xFFFD.
    const int moved = int(value) + offset;
    return uint16_t(moved < 0 ? 0 : (moved > 0xFFFD ? 0xFFFD : moved));
}
// A shift that would leave the real range keeps the index, like renderers' renumbering.
uint16_t ShiftIndex(uint16_t value, int offset)
{
    const int moved = int(value) + offset;
    return moved < 0 || moved > 0xFFFD ? value : uint16_t(moved);
}
}

TerrainManager::TerrainManager() { m_Terrains.set_memory_label(kMemRenderer); }

TerrainManager::~TerrainManager() { m_Terrains.clear_dealloc(); }

PhysicsKit::HeightField* TerrainManager::HeightmapPhysicsShape(Heightmap& heightmap)
{
    return heightmap.GetPhysicsHeightField();
}

Vector3f TerrainManager::HeightmapSize(const Heightmap& heightmap) { return heightmap.GetSize(); }

// p is the terrain's position and w the world point, of which only x and z matter. On every false
// return, height is left as the caller set it.
bool TerrainManager::SampleHeight(Object* terrainData, const Vector3f& p, const Vector3f& w, float& height)
{
    if (terrainData == nullptr || !terrainData->IsDerivedFrom(TerrainData::kClassID))
        return false;
    const Heightmap& map = static_cast<TerrainData*>(terrainData)->GetHeightmap();
    // An empty heightmap has no surface to stand on.
    if (map.GetWidth() < 2 || map.GetHeight() < 2)
        return false;
    const Vector3f s = map.GetSize();
    // The point becomes a fraction of the terrain's width: with p.x = 100, s.x = 500 and w.x =
    // 225, u is 125 / 500 = 0.25.
    const float u = (w.x - p.x) * (1.0f / s.x);
    // Both edges count as inside. The negated test also turns away NaN, which a zero size yields
    // when the point lies exactly at the terrain's position.
    if (!(u >= 0 && u <= 1))
        return false;
    const float v = (w.z - p.z) * (1.0f / s.z);
    if (!(v >= 0 && v <= 1))
        return false;
    height = p.y + map.GetInterpolatedHeight(u, v);
    return true;
}

void TerrainManager::CullTerrainsForCamera(Camera& camera, const CullingParameters& parameters)
{
    CullTerrains(camera, parameters.cullingMask, camera.GetIntermediateRenderers());
}

namespace
{
void SubmitHeightmap(Terrain& t, TerrainCameraRenderers& set, IntermediateRendererList& list)
{
    Material* splat[SplatMaterials::kMaxPasses] = {};
    int splatCount = 0;
    Material* baseMap = nullptr;
    if (SplatMaterials* materials = t.GetSplatMaterials())
    {
        splatCount = materials->GetSplatMaterials(splat);
        baseMap = materials->GetBaseMapMaterial();
    }
    GameObject* go = t.GetGameObjectPtr();
    Transform* anchor = t.m_ReflectionProbeUsage >= 1 && go != nullptr ? go->GetTransformPtr() : nullptr;
    set.patchRenderer->Submit(list, int(LayerOf(t)), t.m_CastShadows, t.m_ReflectionProbeUsage, anchor, splat, splatCount, baseMap);
}
}

void TerrainManager::CullTerrains(Camera& camera, uint32_t cullingMask, IntermediateRendererList& list)
{
    dynamic_array<Terrain*> culled(kMemTempAlloc);
    for (Terrain* t : m_Terrains)
    {
        const uint32_t layer = LayerOf(*t);
        // The range test comes first because shifting a 32-bit value by 32 or more is undefined.
        // Layer 5 tests mask bit 1 << 5 = 32.
        if (layer >= 32 || (cullingMask & (1u << layer)) == 0)
            continue;
        // These three calls come before the lookup of the camera's renderer set, so none of them
        // runs between the lookup and the level choice that uses the set.
        t->UpdateCachedPosition();
        t->CollectUnusedRenderers();
        t->ApplyDirtyFlags();
        TerrainCameraRenderers* set = t->GetRenderersForCamera(camera, cullingMask, true);
        if (set == nullptr)
            continue;
        culled.push_back(t);
        if (TerrainData* data = t->GetTerrainData())
            data->GetSplatDatabase().RecalculateBaseMapIfDirty();
        if (DrawsHeightmap(*t))
        {
            // When the heightmap is the only thing rendered, FLT_MAX puts every patch in splat
            // range. Its square overflows to infinity in SelectLevels, and any finite squared
            // distance is below that.
            const float splatDistance = t->m_RenderFlags == Terrain::kRenderHeightmap ? FLT_MAX : t->m_SplatMapDistance;
            set->patchRenderer->SelectLevels(camera, t->m_HeightmapMaximumLOD, t->m_HeightmapPixelError, splatDistance);
        }
    }
    // Neighbours are linked only after every level choice, and limited before any submission.
    for (Terrain* t : culled)
    {
        if (!DrawsHeightmap(*t))
            continue;
        // An entry stays null when there is no neighbour on that side, when the neighbour draws no
        // heightmap, or when it has no renderers for this camera. The patch renderer then treats
        // that side as an open border.
        TerrainPatchRenderer* n[4] = {};
        for (int side = 0; side < 4; ++side)
            if (Terrain* other = t->GetNeighbor(Terrain::Side(side)))
                if (DrawsHeightmap(*other))
                    if (TerrainCameraRenderers* set = other->FindRenderers(camera))
                        n[side] = set->patchRenderer;
        t->FindRenderers(camera)->patchRenderer->SetNeighbours(n[Terrain::kLeft], n[Terrain::kTop], n[Terrain::kRight],
                                                               n[Terrain::kBottom]);
    }
    // This needs its own loop: limiting one terrain can split patches in a neighbour, even one
    // already handled, so no terrain may be submitted until all are limited.
    for (Terrain* t : culled)
        if (DrawsHeightmap(*t))
            t->FindRenderers(camera)->patchRenderer->LimitNeighbourLevels();
    // Each terrain submits its heightmap, then its details, then its trees.
    for (Terrain* t : culled)
    {
        TerrainCameraRenderers* set = t->FindRenderers(camera);
        if (set == nullptr)
            continue;
        if (DrawsHeightmap(*t))
            SubmitHeightmap(*t, *set, list);
        if (!t->m_DrawTreesAndFoliage)
            continue;
        // The comparison is made in double. The float nearest to 0.001 is about 0.00100000005, so
        // that setting still draws, while 0 does not.
        if ((t->m_RenderFlags & Terrain::kRenderDetails) != 0 && double(t->m_DetailObjectDistance) > 0.001 && set->detailRenderer != nullptr)
            set->detailRenderer->Render(camera, int(LayerOf(*t)), t->m_CollectDetailPatches, t->m_DetailObjectDistance,
                                        t->m_DetailObjectDensity, list);
        if (set->treeRenderer == nullptr || (t->m_RenderFlags & Terrain::kRenderTrees) == 0 || !(double(t->m_TreeDistance) > 0.001))
            continue;
        // The active directional lights that light this layer, in registry order.
        dynamic_array<TreeLight> lights(kMemTempAlloc);
        for (Light* light : GetLightRegistry().GetLights(kLightDirectional, int(LayerOf(*t))))
            if (light->GetEnabled() && light->GetGameObjectPtr() != nullptr && light->GetGameObjectPtr()->IsActiveInHierarchy())
                lights.push_back(TreeLight{light->GetLightData().GetForward(), light->GetLightData().m_FinalColor});
        set->treeRenderer->Render(camera, lights.data(), int(lights.size()), int(LayerOf(*t)), t->m_TreeDistance,
                                  t->m_TreeBillboardDistance, t->m_TreeCrossFadeLength, list);
    }
}

void TerrainManager::ResetTerrainLightmaps()
{
    dynamic_array<Object*> terrains(kMemTempAlloc);
    // The search goes by class and not through m_Terrains, so a terrain need not be registered to
    // be reset. Persistent ones keep their values.
    Object::FindAllObjectsOfClass(Terrain::kClassID, terrains, false);
    for (Object* o : terrains)
    {
        Terrain* t = AsTerrain(o);
        if (t == nullptr || t->IsPersistent())
            continue;
        // Slot 0 is the static lightmap and slot 1 the dynamic one. An index of -1 is 0xFFFF in 16
        // bits, one of the values for no lightmap, and a scale of 1 with an offset of 0 leaves
        // coordinates unchanged.
        t->SetLightmapIndex(-1, 0);
        t->SetLightmapIndex(-1, 1);
        t->SetLightmapScaleOffset(Vector4f(1, 1, 0, 0), 0);
        t->SetLightmapScaleOffset(Vector4f(1, 1, 0, 0), 1);
    }
}

void TerrainManager::AddTerrain(Terrain& terrain)
{
    // Adding a terrain twice has no effect, so each is culled once and RemoveTerrain need only
    // erase one entry.
    if (std::find(m_Terrains.begin(), m_Terrains.end(), &terrain) == m_Terrains.end())
        m_Terrains.push_back(&terrain);
}

void TerrainManager::RemoveTerrain(Terrain& terrain)
{
    auto it = std::find(m_Terrains.begin(), m_Terrains.end(), &terrain);
    if (it != m_Terrains.end())
        m_Terrains.erase(it);
}

Terrain* TerrainManager::FirstTerrain() { return m_Terrains.empty() ? nullptr : m_Terrains.front(); }

const Terrain* const* TerrainManager::TerrainList(size_t& count)
{
    // The returned pointer refers to the list's own storage, so adding or removing a terrain can
    // make it stale.
    count = m_Terrains.size();
    return m_Terrains.data();
}

void TerrainManager::ReleaseTerrainGpuBuffers()
{
    for (Terrain* t : m_Terrains)
        t->ForEachRendererSet([](TerrainCameraRenderers& set) { set.patchRenderer->ReleaseGpuResources(); });
}

void TerrainManager::RestoreTerrainGpuBuffers()
{
    for (Terrain* t : m_Terrains)
        t->ForEachRendererSet([](TerrainCameraRenderers& set) { set.patchRenderer->RestoreGpuResources(); });
}

Material* TerrainManager::TerrainMaterial(Object* terrain)
{
    Terrain* t = AsTerrain(terrain);
    return t != nullptr ? t->GetBaseMapMaterial() : nullptr;
}

const FastPropertyName* TerrainManager::MainTexPropertyId()
{
    // Looked up again until the property registry exists (an id taken earlier is not valid).
    if (!m_MainTex.IsValid())
        m_MainTex = ShaderPropertyID("_MainTex");
    return &m_MainTex;
}

AABB TerrainManager::TerrainWorldBounds(Object* terrain)
{
    Terrain* t = AsTerrain(terrain);
    return t != nullptr ? t->GetBounds() : AABB();
}

AABB TerrainManager::TerrainProbeAnchorBounds(Object* terrain) { return TerrainWorldBounds(terrain); }

Mesh* TerrainManager::TerrainQuadMesh(Object* terrain)
{
    Terrain* t = AsTerrain(terrain);
    return t != nullptr ? t->GetQuadMesh() : nullptr;
}

namespace
{
bool DrawsTrees(const Terrain& t)
{
    // Compared in double: a distance stored as the float 0.001 still draws.
    return t.m_DrawTreesAndFoliage && (t.m_RenderFlags & Terrain::kRenderTrees) != 0 && double(t.m_TreeDistance) > 0.001;
}
} // namespace

void TerrainManager::CollectTreeNodes(Camera& camera, dynamic_array<RendererSceneNode>& nodes, dynamic_array<AABB>& bounds)
{
    for (Terrain* t : m_Terrains)
        if (DrawsTrees(*t))
            if (TerrainCameraRenderers* set = t->FindRenderers(camera); set != nullptr && set->treeRenderer != nullptr)
                set->treeRenderer->AppendSceneNodes(nodes, bounds);
}

void TerrainManager::RegisterTreeLodArrays(Camera& camera, LODGroupManager** table, int tableSize)
{
    for (Terrain* t : m_Terrains)
        if (DrawsTrees(*t))
            if (TerrainCameraRenderers* set = t->FindRenderers(camera); set != nullptr && set->treeRenderer != nullptr)
            {
                LODGroupManager& lods = set->treeRenderer->LodGroupArray();
                // Each tree LOD array goes into the slot of its own manager index. With a table of
                // 4 entries, index 4 or a negative index is skipped, so nothing is written outside
                // the table.
                const int index = lods.GetManagerIndex();
                if (index >= 0 && index < tableSize)
                    table[index] = &lods;
            }
}

void TerrainManager::OffsetTerrainLightmapIndices(const int32_t* instanceIDs, size_t count, int staticOffset, int dynamicOffset)
{
    for (size_t i = 0; i < count; ++i)
    {
        Terrain* t = AsTerrain(Object::FindLiveObjectLocked(instanceIDs[i]));
        if (t == nullptr)
            continue;
        uint16_t s = uint16_t(t->GetLightmapIndex(0)), d = uint16_t(t->GetLightmapIndex(1));
        // 0xFFFE and 0xFFFF must stay as they are; only real indices are moved. The tests for s
        // and d are the same condition in two forms.
        if (s <= 0xFFFD)
            s = OffsetIndex(s, staticOffset);
        if (d < 0xFFFE)
            d = OffsetIndex(d, dynamicOffset);
        // Both indices are written in one call, static in the low half and dynamic in the high
        // half: 3 and 0xFFFF pack to 0xFFFF0003.
        t->SetLightmapIndices(uint32_t(s) | uint32_t(d) << 16);
    }
}

// Renumbers registered terrains only, from a threshold up. With threshold 4 and offset -2, index 5
// becomes 3 while index 3 is left alone. The static and dynamic indices have separate thresholds
// and offsets.
void TerrainManager::ShiftTerrainLightmapIndices(int staticThreshold, int staticOffset, int dynamicThreshold, int dynamicOffset)
{
    for (Terrain* t : m_Terrains)
    {
        uint16_t s = uint16_t(t->GetLightmapIndex(0)), d = uint16_t(t->GetLightmapIndex(1));
        if (int(s) >= staticThreshold && s < 0xFFFE)
            s = ShiftIndex(s, staticOffset);
        if (int(d) >= dynamicThreshold && d < 0xFFFE)
            d = ShiftIndex(d, dynamicOffset);
        t->SetLightmapIndices(uint32_t(s) | uint32_t(d) << 16);
    }
}

Zavel::GameObject* TerrainManager::CreateTerrainObject(Object* terrainData)
{
    GameObject* go = CreateGameObject("Terrain", "Transform", "Terrain", nullptr);
    if (go == nullptr)
        return nullptr;
    // An object that is not terrain data is treated like null: the terrain gets ID 0 and the
    // collider gets no data.
    if (Terrain* t = static_cast<Terrain*>(go->GetComponentDerivedFrom(Terrain::kClassID)))
        t->SetTerrainData(terrainData != nullptr && terrainData->IsDerivedFrom(TerrainData::kClassID) ? terrainData->GetInstanceID() : 0);
    if (ITerrainPhysics* physics = GetITerrainPhysics())
        physics->CreateTerrainCollider(*go, terrainData != nullptr && terrainData->IsDerivedFrom(TerrainData::kClassID)
                                                ? static_cast<TerrainData*>(terrainData)
                                                : nullptr);
    return go;
}

void TerrainManager::RefreshTerrainRegistrations()
{
    // The loop walks a copy, so taking a terrain out and adding it back can change m_Terrains
    // without disturbing the iteration.
    dynamic_array<Terrain*> copy(m_Terrains);
    for (Terrain* t : copy)
    {
        TerrainData* data = t->GetTerrainData();
        // Only a terrain whose data does not yet list its game object as a user is registered
        // afresh; one without data is skipped.
        if (data == nullptr || data->HasUser(t->GetGameObjectPtr()))
            continue;
        t->RemoveFromManager();
        t->AddToManager();
    }
}

bool TerrainManager::TerrainLightmapScaleOffset(Object* terrain, int which, float out[4])
{
    Terrain* t = AsTerrain(terrain);
    if (t == nullptr)
        return false;
    const Vector4f st = t->GetLightmapScaleOffset(which);
    out[0] = st.x, out[1] = st.y, out[2] = st.z, out[3] = st.w;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Module
// ---------------------------------------------------------------------------------------------
TerrainManager* GetTerrainManager() { return s_Manager; }

namespace
{
// A camera's list of LOD group arrays gets its terrains' tree arrays. The camera identity the LOD
// code passes is the culling camera.
void ProvideTreeLodArrays(const void* camera, std::vector<LODGroupManager*>& managers)
{
    // The vector's size is passed as the table bound, so its slots must already exist; nothing is
    // appended to it here.
    if (s_Manager != nullptr && camera != nullptr)
        s_Manager->RegisterTreeLodArrays(*static_cast<Camera*>(const_cast<void*>(camera)), managers.data(), int(managers.size()));
}
} // namespace

void CreateTerrainManager()
{
    if (s_Manager)
        return;
    // The memory is allocated first and the object built in it, so DestroyTerrainManager has to
    // call the destructor and free the block itself, under the same memory label.
    s_Manager = new (ZAVEL_MALLOC(kMemTerrain, sizeof(TerrainManager))) TerrainManager();
    SetITerrainManager(s_Manager);
    SetLODGroupManagerProvider(&ProvideTreeLodArrays);
}

void DestroyTerrainManager()
{
    if (!s_Manager)
        return;
    // The interface pointer is cleared only if it still refers to this manager, so a different one
    // installed since then stays.
    if (GetITerrainManager() == s_Manager)
        SetITerrainManager(nullptr);
    // The LOD provider is unhooked before the manager dies, because its callback reaches the
    // manager through s_Manager.
    SetLODGroupManagerProvider(nullptr);
    s_Manager->~TerrainManager();
    ZAVEL_FREE(kMemTerrain, s_Manager);
    s_Manager = nullptr;
    PatchIndexLists::Release();
}

void QueueTerrainClassRegistrations()
{
    ClassRegistry::QueueRegistration(TerrainData::kClassID, &TerrainData::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(Terrain::kClassID, &Terrain::RegisterClass, nullptr, nullptr, nullptr);
}

namespace
{
void TerrainSecondCallback() {}
}

// The manager exists from engine initialisation to clean-up; every terrain reaches it through
// GetITerrainManager.
void RegisterTerrainModule()
{
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    callbacks.initialize.Register(&CreateTerrainManager);
    callbacks.second.Register(&TerrainSecondCallback);
    callbacks.cleanup.Register(&DestroyTerrainManager);
}
