/*
 * Keeps a terrain asset consistent from loading to deletion and tells the game objects that use it
 * about changes. Transfer fills the splat, detail and heightmap parts, and the detail record also
 * carries the trees; a read ends with validation that reports bad parts. The threaded post-load
 * step prepares base maps and detail data, then PostLoadActivate finishes them on the main thread,
 * turns each tree prototype's prefab into drawable data and notifies the users. Tree instances
 * refer to prototypes by index, so the prototype list and its run-time records must stay parallel.
 * The material copies made for trees are owned here and must be released through
 * CleanupBeforeDelete.
 */
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Textures/BuiltinTextures.h"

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
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshComponents.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Shader.h"
#include <cmath>
#include <cstdio>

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

// Both ends of the range are accepted: 16 and 4096 pass, while 15 or 4097 changes nothing and
// leaves the dirty flag as it was. Existing alpha textures are not resized here; only the base map
// is marked for recomputing.
bool SplatDatabase::SetAlphamapResolution(int resolution)
{
    if (resolution < 16 || resolution > 4096)
        return false;
    m_AlphamapResolution = resolution;
    m_BaseMapDirty = true;
    return true;
}

bool SplatDatabase::SetBaseMapResolution(int resolution)
{
    if (resolution < 16 || resolution > 4096)
        return false;
    m_BaseMapResolution = resolution;
    m_BaseMapDirty = true;
    return true;
}

// Reads only. The comma expression on failure stores the text in reason and then yields false; on
// success reason is left untouched, so a caller may read it only after a false result.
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

// Frees the arrays but not the materials their raw pointers refer to; DestroyPrototypeMaterials
// must have run before this.
TreeDatabase::~TreeDatabase() = default;

// Builds one run-time record for each prototype, in the same order, so a tree's index selects the
// matching entry in both arrays. It starts from nothing each time and must run again after the
// prototype list or the prefab-scale setting changes.
void TreeDatabase::RebuildPrototypeData()
{
    // Must come before the clear: the records hold raw material pointers, and dropping them first
    // would leak the copies.
    DestroyPrototypeMaterials();
    m_PrototypeData.clear();
    m_PrototypeData.resize(m_Prototypes.size());
    for (size_t i = 0; i < m_Prototypes.size(); ++i)
    {
        TreePrototypeData& data = m_PrototypeData[i];
        // Set before the prefab is resolved, so a missing prefab still leaves a record in its
        // slot, with kind 0, and later prototypes keep their indices.
        data.prefab = m_Prototypes[i].prefab.GetInstanceID();
        data.bendFactor = m_Prototypes[i].bendFactor;
        if (GameObject* prefab = m_Prototypes[i].prefab.Get())
            data.Configure(*prefab, m_IgnorePrefabScale, m_Prototypes[i].bendFactor);
        else
            ErrorStringObject("A tree couldn't be loaded because the prefab is missing.", m_Owner ? m_Owner->GetInstanceID() : 0);
    }
    // Comes last, so that handlers find every record already rebuilt.
    if (m_Owner)
        m_Owner->NotifyUsers(kTerrainChangedFlushEverythingImmediately);
}

namespace
{

// The format must contain exactly one %s, which receives the prefab's name. Text beyond 511
// characters is cut off by snprintf, and the message is tied to the prefab's id.
void TreeWarning(const char* format, GameObject& prefab)
{
    char text[512];
    std::snprintf(text, sizeof(text), format, prefab.GetName());
    ReportLogMessage(text, 0, __FILE__, __LINE__, kLogModeScriptingWarning, prefab.GetInstanceID());
}
}

// Checks everything that can rule the prefab out before it touches materials or sizes. Each failed
// check warns and returns with kind still 0.
void TreePrototypeData::Configure(GameObject& g, bool ignoreScale, float bend)
{
    kind = 0;
    prefab = g.GetInstanceID();
    Component* filter = g.GetComponentDerivedFrom(MeshFilter::kClassID);
    Component* renderer = g.GetComponentDerivedFrom(Renderer::kClassID);
    Mesh* treeMesh = filter != nullptr ? FindObjectOfType<Mesh>(static_cast<MeshFilter*>(filter)->GetMeshInstanceID()) : nullptr;
    if (renderer == nullptr || treeMesh == nullptr)
        return TreeWarning("The tree %s couldn't be instanced because the prefab contains no valid mesh renderer.", g);
    auto& r = *static_cast<Renderer*>(renderer);
    const int count = r.GetMaterialCount();
    if (count == 0)
        return TreeWarning("The tree %s couldn't be instanced because it has no material.", g);
    for (int i = 0; i < count; ++i)
        if (r.GetMaterial(i) == nullptr)
            return TreeWarning("The tree %s couldn't be instanced because one of the materials is missing.", g);
    // From here the tree counts as drawable. A material without a billboard shader, found below,
    // only causes a warning and does not reset this.
    kind = 1;
    mesh = treeMesh->GetInstanceID();
    // The record owns its material copies, so those of an earlier call are destroyed before the
    // arrays are set up for the new count.
    for (Material* m : treeMaterials)
        if (m != nullptr)
            DestroyObjectImmediate(m);
    for (Material* m : billboardMaterials)
        if (m != nullptr)
            DestroyObjectImmediate(m);
    treeMaterials.resize_initialized(size_t(count), nullptr);
    billboardMaterials.resize_initialized(size_t(count), nullptr);
    materialColors.resize_initialized(size_t(count), ColorRGBAf(1, 1, 1, 1));
    halfOverCutoff.resize_initialized(size_t(count), 1.0f);
    for (int i = 0; i < count; ++i)
        if (!PrepareMaterial(size_t(i), *r.GetMaterial(i)))
            TreeWarning("The tree %s must use the Nature/Soft Occlusion shader. Otherwise billboarding/lighting will not work correctly.", g);
    const AABB& b = treeMesh->GetBounds();
    const Vector3f c = b.m_Center, e = b.m_Extent;
    // Sizes come from the unscaled mesh bounds. With centre y 4 and extent y 5, the height is 10
    // and the top is 9 above the pivot.
    treeHeight = 2 * e.y;
    treeTop = c.y + e.y;
    // Takes the bounds side farthest from the pivot along x or z, so an off-centre mesh gets a
    // wider billboard. Centre x 1 with extent x 2 gives sides at -1 and 3; if z stays within 3,
    // the width is 1.9 * 3 = 5.7.
    billboardWidth = 1.9f * std::max(std::max(std::fabs(c.x - e.x), std::fabs(c.x + e.x)), std::max(std::fabs(c.z - e.z), std::fabs(c.z + e.z)));
    // A flat mesh has height 0, and the fallback of 1 avoids dividing by it.
    billboardAspect = treeHeight != 0 ? billboardWidth / treeHeight : 1.0f;
    bendFactor = bend;
    // The prefab's scale affects only the bounds below, not the height and billboard sizes above.
    scale = ignoreScale || g.GetTransformPtr() == nullptr ? Vector3f(1, 1, 1) : g.GetTransformPtr()->GetWorldScaleLossy();
    boundsCenter = Vector3f(c.x * scale.x, c.y * scale.y, c.z * scale.z);
    boundsExtent = Vector3f(e.x * scale.x, e.y * scale.y, e.z * scale.z);
}

bool TreePrototypeData::PrepareMaterial(size_t i, Material& m)
{
    // An index outside the arrays counts as success, so the caller gives no shader warning for it.
    if (i >= treeMaterials.size())
        return true;
    const FastPropertyName kColorProperty = ShaderPropertyID("_Color"), kCutoffProperty = ShaderPropertyID("_Cutoff");
    const FastPropertyName kHalfOverCutoffProperty = ShaderPropertyID("_HalfOverCutoff");
    const FastPropertyName kBendTreeProperty = ShaderPropertyID("_TerrainEngineBendTree");
    if (m.HasProperty(kColorProperty))
    {
        const Shaders::Vector4f c = m.GetColor(kColorProperty);
        materialColors[i] = ColorRGBAf(c.x, c.y, c.z, c.w);
    }
    else
        materialColors[i] = ColorRGBAf(1, 1, 1, 1);
    halfOverCutoff[i] = 1;
    if (m.HasProperty(kCutoffProperty))
    {
        const float cutoff = m.GetFloat(kCutoffProperty);
        // Multiplying alpha by this factor moves the material's cutoff to 0.5: a cutoff of 0.25
        // gives 2, and 0.25 * 2 = 0.5. A cutoff of 0 would divide by zero, so it gets 1.
        halfOverCutoff[i] = cutoff != 0 ? 0.5f / cutoff : 1.0f;
    }
    if (treeMaterials[i] != nullptr)
        DestroyObjectImmediate(treeMaterials[i]);
    treeMaterials[i] = Material::CreateMaterialCopy(m, 61);
    if (billboardMaterials[i] != nullptr)
        DestroyObjectImmediate(billboardMaterials[i]);
    billboardMaterials[i] = Material::CreateMaterialCopy(m, 61);
    Shader* shader = billboardMaterials[i] != nullptr ? billboardMaterials[i]->GetShader() : nullptr;
    Shader* billboard = shader != nullptr ? shader->GetDependency("BillboardShader") : nullptr;
    // On this path the billboard copy, if it was made, stays in the array with the source
    // material's shader and is still released with the others.
    if (billboard == nullptr)
        return false;
    // The shader is switched before any property is set, so the HasProperty test below asks the
    // billboard shader and not the tree's own.
    billboardMaterials[i]->SetShader(billboard);
    billboardMaterials[i]->SetName((std::string(m.GetName()) + " (imposter)").c_str());
    // The image keeps the tree's texture; a tree without one draws its colour (the built-in white,
    // which a material rebuilt for another shader would otherwise lose to an empty slot).
    const FastPropertyName kMainTexProperty = ShaderPropertyID("_MainTex");
    if (billboardMaterials[i]->HasProperty(kMainTexProperty))
    {
        Texture* texture = m.HasProperty(kMainTexProperty) ? m.GetTexture(kMainTexProperty) : nullptr;
        billboardMaterials[i]->SetTexture(kMainTexProperty, texture != nullptr ? texture : BuiltinTextures::GetWhiteTexture());
    }
    const ColorRGBAf& c = materialColors[i];
    billboardMaterials[i]->SetColor(kColorProperty, Shaders::Vector4f{c.r, c.g, c.b, c.a});
    billboardMaterials[i]->SetFloat(kHalfOverCutoffProperty, halfOverCutoff[i]);
    // The identity matrix leaves vertices where they are, so the billboard starts unbent.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    billboardMaterials[i]->SetMatrix(kBendTreeProperty, identity);
    return true;
}

// Compacts the list in place and keeps the order of the surviving trees. With 2 prototypes, the
// indices 0, 5, 1, 5 become 0, 1, and prototype 5 is reported once.
void TreeDatabase::RemoveInvalidTrees()
{
    const int32_t prototypes = int32_t(m_Prototypes.size());
    dynamic_array<int32_t> invalid(kMemTempAlloc);
    size_t kept = 0;
    for (size_t i = 0; i < m_Instances.size(); ++i)
    {
        TreeInstance& tree = m_Instances[i];
        tree.position.x = std::clamp(tree.position.x, 0.0f, 1.0f);
        tree.position.y = std::clamp(tree.position.y, 0.0f, 1.0f);
        tree.position.z = std::clamp(tree.position.z, 0.0f, 1.0f);
        // Since kept never exceeds i, this write cannot overwrite a tree that has not been
        // examined yet.
        if (tree.index >= 0 && tree.index < prototypes)
            m_Instances[kept++] = tree;
        else
            invalid.push_back(tree.index);
    }
    m_Instances.erase(m_Instances.begin() + kept, m_Instances.end());
    // One report per distinct missing prototype, however many trees used it.
    std::sort(invalid.begin(), invalid.end());
    // unique removes only adjacent duplicates, which is why the list is sorted first.
    invalid.erase(std::unique(invalid.begin(), invalid.end()), invalid.end());
    for (int32_t index : invalid)
        ErrorStringObject(("Tree removed: invalid prototype " + std::to_string(index)).c_str(), m_Owner ? m_Owner->GetInstanceID() : 0);
}

// Clearing the arrays after the destroys makes a second call harmless. The records remain, with
// their kind, mesh and sizes.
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
    // The records are hidden from the editor; the remapping pass visits their references with
    // that flag pushed.
    transfer.Transfer(m_SplatDatabase, "m_SplatDatabase", kHideInEditorMask);
    // This record also carries the tree instances and prototypes, so the tree database has no
    // transfer of its own here.
    transfer.Transfer(m_DetailDatabase, "m_DetailDatabase", kHideInEditorMask);
    transfer.Transfer(m_Heightmap, "m_Heightmap", kHideInEditorMask);
    // Runs only when reading, after all three parts are in; writing leaves the data unchecked.
    if constexpr (TransferFunction::IsReading())
        ValidateAfterRead();
}

void TerrainData::ValidateAfterRead()
{
    const char* reason = nullptr;
    // Captures reason by reference and so prints what the latest Validate stored. Call it only
    // after a failed Validate, because reason starts null and cannot be appended to a string.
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

// lower_bound finds the slot that keeps the ids sorted: adding 5 to {3, 9} inserts before 9.
// Returns false if the id is already present.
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
    // Relies on the ascending order that AddUser maintains.
    return std::binary_search(m_Users.begin(), m_Users.end(), id);
}

void TerrainData::NotifyUsers(uint32_t flags)
{
    // A handler may add or remove users: walk a copy.
    dynamic_array<InstanceID> users(m_Users);
    for (InstanceID id : users)
    {
        GameObject* go = FindObjectOfType<GameObject>(id);
        // An id that no longer resolves is skipped but stays in the set until RemoveUser is
        // called.
        if (go == nullptr)
            continue;
        if (Component* c = go->GetComponentDerivedFrom(Terrain::kClassID))
            static_cast<Terrain*>(c)->OnTerrainChanged(flags);
        // The message carries the same flags to the object's other components, after its Terrain
        // has handled the change.
        MessageData data = MessageData::Int(int32_t(flags));
        go->DispatchMessage(kOnTerrainChanged, data);
    }
}

void TerrainData::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    m_SplatDatabase.AwakeFromLoad();
    m_DetailDatabase.AwakeFromLoad(mode);
    // Tree prefabs are resolved here, in the main-thread step, and not in PostLoadThreaded.
    m_TreeDatabase.RebuildPrototypeData();
    NotifyUsers(kTerrainChangedFlushEverythingImmediately);
    m_Heightmap.UpdatePhysics();
}

void TerrainData::PostLoadThreaded()
{
    Super::PostLoadThreaded();
    m_SplatDatabase.RecalculateBaseMapThreaded();
    m_DetailDatabase.SetupThreaded();
}

void TerrainData::CheckConsistency()
{
    Super::CheckConsistency();
    // Removes out-of-range trees so that later lookups by tree index stay inside the prototype
    // list.
    m_TreeDatabase.RemoveInvalidTrees();
    m_DetailDatabase.CheckConsistency();
}

void TerrainData::CleanupBeforeDelete()
{
    // Users hear of the deletion first, while the base maps, tree materials and atlas still exist,
    // so they can let go of them before they are destroyed.
    NotifyUsers(kTerrainChangedWillBeDestroyed);
    m_SplatDatabase.DestroyBaseMaps();
    m_TreeDatabase.DestroyPrototypeMaterials();
    m_DetailDatabase.DestroyAtlas();
    Super::CleanupBeforeDelete();
}
