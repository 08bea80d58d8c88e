/*
 * Ties a terrain data asset to a scene object and keeps patch, tree and detail renderers for each
 * camera that draws it. Registration builds the splat materials and makes the game object a user
 * of the data; removal undoes both and frees the renderer sets. GetRenderersForCamera builds a set
 * from the current data and position and stamps it with the frame, and CollectUnusedRenderers
 * frees sets whose stamp is old. OnTerrainChanged gathers change flags that ApplyDirtyFlags later
 * hands to the sets. Lightmap setters push to existing sets, while new ones fetch the values in
 * ApplyLightmapsTo.
 */
#include "Runtime/Terrain/Terrain.h"

#include <cstring>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/EngineServices/Modules/ITerrainManager.h"
#include "Runtime/EngineServices/Modules/ModuleInterfaces.h"
#include "Runtime/EngineServices/TimeManager.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Terrain/DetailRenderer.h"
#include "Runtime/Terrain/SplatMaterials.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainPatchRenderer.h"
#include "Runtime/Terrain/TerrainTreeRenderer.h"

ZAVEL_IMPLEMENT_CLASS(Terrain)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(Terrain)

namespace
{
int (*s_FrameSource)() = nullptr;

// With neither a test source nor a time manager the count is 0, and sets stamped 0 then do not
// age.
int32_t CurrentFrame()
{
    if (s_FrameSource)
        return s_FrameSource();
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetFrameCount() : 0;
}
}

void Terrain::SetFrameSourceForTests(int (*source)()) { s_FrameSource = source; }

// Settings such as m_TreeDistance have no initialiser in the class, so Reset gives them their
// first value. m_TerrainData is already 0 here, which makes the SetTerrainData(0) inside Reset
// return at once.
Terrain::Terrain(MemLabelId label) : Behaviour(label)
{
    m_Renderers.set_memory_label(kMemDynamicArray);
    Reset();
}

Terrain::~Terrain()
{
    // Normally done on removal from the manager; a terrain freed while listed must not stay
    // behind in the list.
    if (m_Registered)
        if (ITerrainManager* manager = GetITerrainManager())
            manager->RemoveTerrain(*this);
    ClearRenderers();
    // Null after RemoveFromManager, where delete does nothing.
    delete m_SplatMaterials;
}

// Also runs on live terrains through SetDefaultValues and ResetWithOwner, so it has to let go of
// what the old state held as well as store defaults.
void Terrain::Reset()
{
    // Through the setter, so a registered terrain also leaves its old data's users and its sets.
    SetTerrainData(0);
    m_TreeDistance = 5000;
    m_TreeBillboardDistance = 50;
    m_TreeCrossFadeLength = 5;
    m_TreeMaximumFullLODCount = 50;
    m_DetailObjectDistance = 80;
    m_DetailObjectDensity = 1;
    m_HeightmapPixelError = 5;
    m_SplatMapDistance = 1000;
    m_HeightmapMaximumLOD = 0;
    m_CastShadows = true;
    m_DrawHeightmap = true;
    m_DrawTreesAndFoliage = true;
    m_ReflectionProbeUsage = 1;
    m_MaterialType = 0;
    m_LegacySpecular = Color32(127, 127, 127, 255);
    m_LegacyShininess = 0.078125f;
    m_MaterialTemplate = 0;
    // 0xFFFF is also what SetLightmapIndex stores for -1.
    m_LightmapIndex = m_LightmapIndexDynamic = 0xFFFF;
    // x and y scale, z and w offset, so (1, 1, 0, 0) leaves coordinates as they are.
    m_LightmapTilingOffset = m_LightmapTilingOffsetDynamic = Vector4f(1, 1, 0, 0);
    m_BakeLightProbesForTrees = true;
    m_DynamicUVST = m_ChunkDynamicUVST = Vector4f(1, 1, 0, 0);
    m_CollectDetailPatches = true;
    m_RenderFlags = kRenderAll;
    for (PPtr<Terrain>& n : m_Neighbors)
        n = PPtr<Terrain>();
    // The quad is an object of its own, found by id. It has to be destroyed before the id is
    // dropped, or nothing here could reach it again.
    if (Mesh* quad = FindObjectOfType<Mesh>(m_QuadMesh))
        DestroyObjectImmediate(quad);
    m_QuadMesh = 0;
}

template<class TransferFunction> void Terrain::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    // The member is a plain instance id, so it travels through a local PPtr. A read hands the
    // result to the setter, which moves the data's user entry and drops the renderer sets; a remap
    // only rewrites the id.
    PPtr<TerrainData> data(m_TerrainData);
    transfer.Transfer(data, "m_TerrainData");
    if constexpr (TransferFunction::IsReading())
        SetTerrainData(data.GetInstanceID());
    else if constexpr (TransferFunction::IsRemapping())
        m_TerrainData = data.GetInstanceID();
    transfer.Transfer(m_TreeDistance, "m_TreeDistance");
    transfer.Transfer(m_TreeBillboardDistance, "m_TreeBillboardDistance");
    transfer.Transfer(m_TreeCrossFadeLength, "m_TreeCrossFadeLength");
    transfer.Transfer(m_TreeMaximumFullLODCount, "m_TreeMaximumFullLODCount");
    transfer.Transfer(m_DetailObjectDistance, "m_DetailObjectDistance");
    transfer.Transfer(m_DetailObjectDensity, "m_DetailObjectDensity");
    transfer.Transfer(m_HeightmapPixelError, "m_HeightmapPixelError");
    transfer.Transfer(m_SplatMapDistance, "m_SplatMapDistance");
    transfer.Transfer(m_HeightmapMaximumLOD, "m_HeightmapMaximumLOD");
    transfer.Transfer(m_CastShadows, "m_CastShadows");
    transfer.Transfer(m_DrawHeightmap, "m_DrawHeightmap");
    transfer.Transfer(m_DrawTreesAndFoliage, "m_DrawTreesAndFoliage");
    // Three bools precede this; aligning puts the next int32 back on its boundary.
    transfer.Align();
    transfer.Transfer(m_ReflectionProbeUsage, "m_ReflectionProbeUsage");
    transfer.Transfer(m_MaterialType, "m_MaterialType");
    transfer.Transfer(m_LegacySpecular, "m_LegacySpecular");
    transfer.Transfer(m_LegacyShininess, "m_LegacyShininess");
    PPtr<Material> material(m_MaterialTemplate);
    transfer.Transfer(material, "m_MaterialTemplate");
    // m_MaterialType has to be read before this point, because the setter passes the template on
    // to the splat materials only for type 3.
    if constexpr (TransferFunction::IsReading())
        SetMaterialTemplate(material.GetInstanceID());
    else if constexpr (TransferFunction::IsRemapping())
        m_MaterialTemplate = material.GetInstanceID();
    // Data stored as version 2 or older gets its type from the template: a non-zero template id
    // gives 3 (custom), none gives 1 (diffuse). This must follow the template's own transfer.
    if constexpr (TransferFunction::IsSafeReading())
        if (transfer.StoredVersionAtMost(2))
            m_MaterialType = m_MaterialTemplate != 0 ? 3 : 1;
    transfer.Transfer(m_LightmapIndex, "m_LightmapIndex", 0x800001);
    transfer.Transfer(m_LightmapIndexDynamic, "m_LightmapIndexDynamic", 0x800001);
    transfer.Transfer(m_LightmapTilingOffset, "m_LightmapTilingOffset", 0x800001);
    transfer.Transfer(m_LightmapTilingOffsetDynamic, "m_LightmapTilingOffsetDynamic", 0x800001);
    transfer.Transfer(m_BakeLightProbesForTrees, "m_BakeLightProbesForTrees");
    transfer.Align();
    transfer.Transfer(m_DynamicUVST, "m_DynamicUVST", 0x800001);
    transfer.Transfer(m_ChunkDynamicUVST, "m_ChunkDynamicUVST", 0x800001);
}

void Terrain::CleanupBeforeDelete()
{
    if (Mesh* quad = FindObjectOfType<Mesh>(m_QuadMesh))
        DestroyObjectImmediate(quad);
    m_QuadMesh = 0;
    Super::CleanupBeforeDelete();
}

TerrainData* Terrain::GetTerrainData() const { return FindObjectOfType<TerrainData>(m_TerrainData); }

// Moves the terrain to other data, with 0 for none. The user entries are touched only while
// registered, since AddToManager adds the entry for whatever data is set by then.
void Terrain::SetTerrainData(InstanceID terrainData)
{
    if (terrainData == m_TerrainData)
        return;
    if (m_Registered)
    {
        // GetTerrainData looks up m_TerrainData, so the old data must be released before the
        // member changes below.
        if (TerrainData* old = GetTerrainData())
            old->RemoveUser(GetGameObjectPtr());
        if (TerrainData* now = FindObjectOfType<TerrainData>(terrainData))
            now->AddUser(GetGameObjectPtr());
        if (m_SplatMaterials)
            m_SplatMaterials->SetTerrainData(terrainData);
    }
    m_TerrainData = terrainData;
    // The sets were built from the old data; the next camera request builds new ones.
    ClearRenderers();
}

void Terrain::SetMaterialTemplate(InstanceID material)
{
    if (material == m_MaterialTemplate)
        return;
    m_MaterialTemplate = material;
    // For types other than 3 the id is kept but 0 is passed, so the template takes effect only
    // with the custom type. Before registration there are no splat materials, and AddToManager
    // reads the stored id instead.
    if (m_SplatMaterials)
        m_SplatMaterials->SetTemplateMaterial(m_MaterialType == 3 ? material : 0, GetTerrainShaderNames(m_MaterialType));
}

// World position of the transform, or the origin without a game object or transform. Rotation and
// scale play no part in placing a terrain.
Vector3f Terrain::GetPosition() const
{
    GameObject* go = GetGameObjectPtr();
    Transform* t = go != nullptr ? go->GetTransformPtr() : nullptr;
    return t != nullptr ? t->GetPosition() : Vector3f(0, 0, 0);
}

AABB Terrain::GetBounds() const
{
    const Vector3f position = GetPosition();
    TerrainData* data = GetTerrainData();
    // Without data the result is a box of zero extent at the terrain's position.
    if (data == nullptr)
        return AABB(position, Vector3f(0, 0, 0));
    AABB b = data->GetHeightmap().GetBounds();
    // The heightmap's box is relative to the terrain's corner, so moving the centre is enough; the
    // extent stays the same.
    b.m_Center = b.m_Center + position;
    return b;
}

// ---------------------------------------------------------------------------------------------
// Manager registration
// ---------------------------------------------------------------------------------------------
void Terrain::AddToManager()
{
    if (ITerrainManager* manager = GetITerrainManager())
        manager->AddTerrain(*this);
    // From here on SetTerrainData keeps the user entries in step, and the destructor knows it has
    // to leave the manager's list.
    m_Registered = true;
    // Frees the earlier materials should this run twice without a removal between.
    delete m_SplatMaterials;
    m_SplatMaterials = new SplatMaterials(m_TerrainData, m_MaterialType == 3 ? m_MaterialTemplate : 0,
                                          GetTerrainShaderNames(m_MaterialType), m_LegacySpecular, m_LegacyShininess);
    if (TerrainData* data = GetTerrainData())
        data->AddUser(GetGameObjectPtr());
}

// Mirrors AddToManager. The flag is cleared and the rest released even when the manager no longer
// exists.
void Terrain::RemoveFromManager()
{
    if (ITerrainManager* manager = GetITerrainManager())
        manager->RemoveTerrain(*this);
    m_Registered = false;
    if (TerrainData* data = GetTerrainData())
        data->RemoveUser(GetGameObjectPtr());
    delete m_SplatMaterials;
    m_SplatMaterials = nullptr;
    ClearRenderers();
}

// ---------------------------------------------------------------------------------------------
// Per-camera renderer sets
// ---------------------------------------------------------------------------------------------
TerrainCameraRenderers* Terrain::FindRenderers(const Camera& camera)
{
    for (TerrainCameraRenderers& set : m_Renderers)
        if (set.camera == &camera)
            return &set;
    return nullptr;
}

// The returned pointer refers into m_Renderers; adding, collecting or clearing sets can leave it
// dangling, so it should not be kept.
TerrainCameraRenderers* Terrain::GetRenderersForCamera(const Camera& camera, uint32_t cullingMask, bool create)
{
    GameObject* go = GetGameObjectPtr();
    const uint32_t layer = go != nullptr ? go->GetLayer() : 0;
    // Shifting a 32-bit value by 32 or more is undefined, hence the range test first. For layer 8
    // the mask needs bit 0x100. A camera that stops seeing the layer returns here without a new
    // stamp, so its set ages out.
    if (layer >= 32 || (cullingMask & (1u << layer)) == 0)
        return nullptr;
    if (TerrainCameraRenderers* set = FindRenderers(camera))
    {
        set->lastUsedFrame = CurrentFrame();
        return set;
    }
    TerrainData* data = GetTerrainData();
    if (!create || data == nullptr)
        return nullptr;
    // The renderers take the position when built, which is why UpdateCachedPosition drops the sets
    // after a move.
    const Vector3f position = GetPosition();
    TerrainCameraRenderers& set = m_Renderers.emplace_back();
    set.camera = &camera;
    set.patchRenderer = new TerrainPatchRenderer(m_TerrainData, position);
    set.treeRenderer = new TerrainTreeRenderer(data->GetTreeDatabase(), position);
    set.detailRenderer = new DetailRenderer(m_TerrainData, position);
    // The setters reach only sets that exist when they run, so a new set has to fetch the current
    // values.
    ApplyLightmapsTo(set);
    set.lastUsedFrame = CurrentFrame();
    return &set;
}

// Gives one set both lightmap indices and both scale-offsets. Only the patch and detail renderers
// take them.
void Terrain::ApplyLightmapsTo(TerrainCameraRenderers& set)
{
    const uint32_t pair = GetLightmapIndices();
    set.patchRenderer->SetLightmapIndices(pair);
    set.detailRenderer->SetLightmapIndices(pair);
    for (int which = 0; which < 2; ++which)
    {
        const Vector4f st = GetLightmapScaleOffset(which);
        set.patchRenderer->SetLightmapScaleOffset(which, st);
        set.detailRenderer->SetLightmapScaleOffset(which, st);
    }
}

// Frees the renderers but leaves the entry in the array; the caller removes it.
void Terrain::DestroyRendererSet(TerrainCameraRenderers& set)
{
    delete set.treeRenderer;
    delete set.patchRenderer;
    delete set.detailRenderer;
    set.treeRenderer = nullptr;
    set.patchRenderer = nullptr;
    set.detailRenderer = nullptr;
}

void Terrain::CollectUnusedRenderers()
{
    const uint32_t now = uint32_t(CurrentFrame());
    size_t kept = 0;
    for (size_t i = 0; i < m_Renderers.size(); ++i)
    {
        TerrainCameraRenderers& set = m_Renderers[i];
        // The unsigned difference stays correct when the frame count wraps. A set last used in
        // frame 10 is kept at frame 110 (difference 100) and freed at 111. A count that ran
        // backwards gives a huge difference and frees the set too.
        if (set.camera == nullptr || now - uint32_t(set.lastUsedFrame) > kUnusedFrameLimit)
            DestroyRendererSet(set);
        else
            m_Renderers[kept++] = set;
    }
    m_Renderers.erase(m_Renderers.begin() + kept, m_Renderers.end());
}

void Terrain::ClearRenderers()
{
    for (TerrainCameraRenderers& set : m_Renderers)
        DestroyRendererSet(set);
    m_Renderers.clear_dealloc();
}

void Terrain::OnTerrainChanged(uint32_t flags)
{
    // Comes before the flush test so that both immediate flags work together; neither waits for
    // ApplyDirtyFlags.
    if ((flags & kTerrainChangedRemoveDirtyDetailsImmediately) != 0)
        for (TerrainCameraRenderers& set : m_Renderers)
            set.detailRenderer->DropDirtyPatches();
    if ((flags & kTerrainChangedFlushEverythingImmediately) != 0)
    {
        // Sets built after this start from the current data, so the flags need not be recorded.
        ClearRenderers();
        return;
    }
    // Flags add up until the next ApplyDirtyFlags, so many edits in between cost each set one
    // update.
    m_DirtyFlags |= flags;
}

void Terrain::ApplyDirtyFlags()
{
    // With the data gone no set may survive, and the loop below then has nothing to visit.
    if (GetTerrainData() == nullptr)
        ClearRenderers();
    for (TerrainCameraRenderers& set : m_Renderers)
    {
        if ((m_DirtyFlags & kTerrainChangedDelayedHeightmapUpdate) != 0)
            set.patchRenderer->ReloadErrors();
        // A height change reloads the trees as well as a change of the instances themselves.
        if ((m_DirtyFlags & (kTerrainChangedHeightmap | kTerrainChangedTreeInstances)) != 0)
            set.treeRenderer->ReloadTrees();
        if ((m_DirtyFlags & kTerrainChangedHeightmap) != 0)
        {
            set.detailRenderer->DropAllPatches();
            set.patchRenderer->Rebuild();
        }
    }
    // Runs whatever the flags are, because a template material can change without any terrain
    // change being reported.
    if (m_SplatMaterials)
        m_SplatMaterials->Update();
    m_DirtyFlags = 0;
}

bool Terrain::UpdateCachedPosition()
{
    const Vector3f position = GetPosition();
    // The comparison is exact, so even the smallest move counts. The first call has no stored
    // position and reports a move.
    if (m_HasLastPosition && position.x == m_LastPosition.x && position.y == m_LastPosition.y &&
        position.z == m_LastPosition.z)
        return false;
    m_HasLastPosition = true;
    m_LastPosition = position;
    ClearRenderers();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Lightmaps
// ---------------------------------------------------------------------------------------------
void Terrain::SetLightmapIndex(int index, int which)
{
    uint16_t value;
    // -1 becomes 0xFFFF in the 16-bit value.
    if (index == -1 || (index >= 0 && index < 65536))
        value = uint16_t(index);
    else
    {
        ErrorStringObject(("Lightmap index must be less than " + std::to_string(65535)).c_str(), GetInstanceID());
        value = 0xFFFF;
    }
    uint32_t pair = GetLightmapIndices();
    // With the pair 0xFFFFFFFF, index 3 for which = 1 gives 0x0003FFFF; the other half stays
    // untouched.
    pair = which == 0 ? (pair & 0xFFFF0000u) | value : (pair & 0xFFFFu) | uint32_t(value) << 16;
    SetLightmapIndices(pair);
}

void Terrain::SetLightmapIndices(uint32_t pair)
{
    // An unchanged pair returns early and spares the renderers the update.
    if (pair == GetLightmapIndices())
        return;
    m_LightmapIndex = uint16_t(pair);
    m_LightmapIndexDynamic = uint16_t(pair >> 16);
    for (TerrainCameraRenderers& set : m_Renderers)
    {
        set.patchRenderer->SetLightmapIndices(pair);
        set.detailRenderer->SetLightmapIndices(pair);
    }
}

Vector4f Terrain::GetLightmapScaleOffset(int which) const
{
    if (which == 0)
        return m_LightmapTilingOffset;
    // Two transforms in one: the coordinate goes through m_DynamicUVST first, then through the
    // tiling offset, so the inner offset is scaled by the outer scale. With s.x 0.5, s.z 0.25, u.x
    // 0.5 and u.z 0.5 the scale is 0.25 and the offset 0.25 + 0.5 * 0.5 = 0.5.
    const Vector4f& s = m_LightmapTilingOffsetDynamic;
    const Vector4f& u = m_DynamicUVST;
    return Vector4f(s.x * u.x, s.y * u.y, s.z + s.x * u.z, s.w + s.y * u.w);
}

void Terrain::SetLightmapScaleOffset(const Vector4f& st, int which)
{
    Vector4f& field = which == 0 ? m_LightmapTilingOffset : m_LightmapTilingOffsetDynamic;
    if (field.x == st.x && field.y == st.y && field.z == st.z && field.w == st.w)
        return;
    field = st;
    // The renderers get the combined value, not the raw field: for the dynamic lightmap it
    // includes m_DynamicUVST.
    const Vector4f result = GetLightmapScaleOffset(which);
    for (TerrainCameraRenderers& set : m_Renderers)
    {
        set.patchRenderer->SetLightmapScaleOffset(which, result);
        set.detailRenderer->SetLightmapScaleOffset(which, result);
    }
}

// ---------------------------------------------------------------------------------------------
// Materials and the GI quad
// ---------------------------------------------------------------------------------------------
Material* Terrain::GetBaseMapMaterial() const
{
    return m_SplatMaterials != nullptr ? m_SplatMaterials->GetBaseMapMaterial() : nullptr;
}

// Built on first use and then found by id. If the mesh was destroyed elsewhere, the lookup fails
// and a new one is built.
Mesh* Terrain::GetQuadMesh()
{
    if (Mesh* quad = FindObjectOfType<Mesh>(m_QuadMesh))
        return quad;
    auto* mesh = static_cast<Mesh*>(ClassRegistry::CreateObject(Mesh::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    if (mesh == nullptr)
        return nullptr;
    mesh->SetDefaultValues();
    mesh->PostLoadActivate(0);
    mesh->SetHideFlags(61);
    // A unit square in the xz plane whose uv equals (x, z). The triangles 0-1-2 and 2-1-3 share
    // the edge 1-2 and wind the same way, so both face the same side.
    const Vector3f positions[4] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 0, 1), Vector3f(1, 0, 1)};
    const float uvs[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    mesh->SetVertices(positions, 4);
    mesh->SetUVs(0, uvs, 2, 4);
    mesh->SetIndices16(indices, 6, 0, kPrimitiveTriangles);
    mesh->RecalculateBounds();
    m_QuadMesh = mesh->GetInstanceID();
    return mesh;
}
