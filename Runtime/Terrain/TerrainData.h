// The terrain data asset (class 156): heightmap, splat layers with their alpha maps, detail
// layers with per-patch densities, and trees. Terrains (class 218) refer to it; several may share
// one. The asset keeps the sorted set of game objects whose terrain uses it and tells them of
// changes (TerrainChangedFlags) through the terrain's change handler and "OnTerrainChanged".
// Every count and index read from a file is checked before anything uses it: a bad part is
// reported with the asset's name and left empty, never indexed. Main thread, except the threaded
// post-load step.
#pragma once

#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Meshes/MeshTypes.h"
#include "Runtime/Objects/NamedObject.h"
#include "Runtime/Objects/PPtr.h"
#include "Runtime/Terrain/Heightmap.h"

class Texture2D;
class Material;
class Mesh;
namespace Zavel { class GameObject; }
using Zavel::GameObject;

enum TerrainChangedFlags
{
    kTerrainChangedHeightmap = 1,
    kTerrainChangedTreeInstances = 2,
    kTerrainChangedDelayedHeightmapUpdate = 4,
    kTerrainChangedFlushEverythingImmediately = 8,
    kTerrainChangedRemoveDirtyDetailsImmediately = 16,
    kTerrainChangedWillBeDestroyed = 256,
};

// ---------------------------------------------------------------------------------------------
// Splat layers
// ---------------------------------------------------------------------------------------------
struct SplatPrototype
{
    PPtr<Texture2D> texture;
    PPtr<Texture2D> normalMap;
    Vector2f tileSize = Vector2f(15, 15);
    Vector2f tileOffset = Vector2f(0, 0);
    Vector4f specularMetallic = Vector4f(0, 0, 0, 0);
    float smoothness = 0;

    static const char* GetTypeString() { return "SplatPrototype"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(texture, "texture");
        transfer.Transfer(normalMap, "normalMap");
        transfer.Transfer(tileSize, "tileSize", 0x200000);
        transfer.Transfer(tileOffset, "tileOffset", 0x200000);
        transfer.Transfer(specularMetallic, "specularMetallic", 0x200000);
        transfer.Transfer(smoothness, "smoothness");
    }
};

class SplatDatabase
{
public:
    explicit SplatDatabase(TerrainData* owner);
    ~SplatDatabase();
    SplatDatabase(const SplatDatabase&) = delete;
    SplatDatabase& operator=(const SplatDatabase&) = delete;

    static const char* GetTypeString() { return "SplatDatabase"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Splats, "m_Splats");
        transfer.Transfer(m_AlphaTextures, "m_AlphaTextures");
        transfer.Transfer(m_AlphamapResolution, "m_AlphamapResolution");
        transfer.Transfer(m_BaseMapResolution, "m_BaseMapResolution");
        transfer.Transfer(m_ColorSpace, "m_ColorSpace");
        transfer.Transfer(m_MaterialRequiresMetallic, "m_MaterialRequiresMetallic");
        transfer.Transfer(m_MaterialRequiresSmoothness, "m_MaterialRequiresSmoothness");
        transfer.Align();
    }

    const dynamic_array<SplatPrototype>& GetSplatPrototypes() const { return m_Splats; }
    dynamic_array<SplatPrototype>& GetSplatPrototypes() { return m_Splats; }
    const dynamic_array<PPtr<Texture2D>>& GetAlphaTextures() const { return m_AlphaTextures; }
    dynamic_array<PPtr<Texture2D>>& GetAlphaTextures() { return m_AlphaTextures; }
    int GetAlphamapResolution() const { return m_AlphamapResolution; }
    int GetBaseMapResolution() const { return m_BaseMapResolution; }
    // Tools: sizes outside 16..4096 are refused.
    bool SetAlphamapResolution(int resolution);
    bool SetBaseMapResolution(int resolution);
    int GetColorSpace() const { return m_ColorSpace; }
    bool GetMaterialRequiresMetallic() const { return m_MaterialRequiresMetallic; }
    bool GetMaterialRequiresSmoothness() const { return m_MaterialRequiresSmoothness; }
    // The base map for distant patches; recomputed first when the player's colour space changed
    // since it was made. Null until it has been uploaded.
    Texture2D* GetBaseMap();
    Texture2D* GetMetallicOrSpecularBaseMap() const;
    Texture2D* GetSecondBaseMap() const { return GetMetallicOrSpecularBaseMap(); }
    // The alphamap of entry i, loading it when needed.
    Texture2D* GetAlphaTexture(int i) const;
    bool IsBaseMapDirty() const { return m_BaseMapDirty; }
    TerrainData* GetOwner() const { return m_Owner; }
    void SetBaseMapDirty() { m_BaseMapDirty = true; }
    void SetColorSpace(int colorSpace) { m_ColorSpace = colorSpace; }
    // What the terrain's materials read; a change means the base maps must be made again.
    void SetMaterialRequiresMetallic(bool metallic);
    void SetMaterialRequiresSmoothness(bool smoothness);
    void SetMaterialRequirements(bool metallic, bool smoothness)
    {
        SetMaterialRequiresMetallic(metallic);
        SetMaterialRequiresSmoothness(smoothness);
    }

    // Main thread, after loading: repairs the alphamaps, then uploads the base maps the loading
    // thread made, or makes them here.
    void AwakeFromLoad();
    // Loading thread: only objects already loaded are used, and nothing is registered.
    void RecalculateBaseMapThreaded() { RecalculateBaseMap(true); }
    void RecalculateBaseMapIfDirty();
    // Blends the layers into the base map and the metallic-or-specular map; false when the
    // textures could not be made (or, threaded, are not loaded yet).
    bool RecalculateBaseMap(bool threaded);
    // Makes the alphamaps that do not resolve: the first all layer 0, the others all zero.
    void RepairAlphamaps();
    // R x R x n bytes for n layers, layer k of pixel p (p = x + R y) at p * n + k; the weights of an
    // unreadable alphamap are zero. Returns R (which the first alphamap's width may correct).
    int ReadAlphamapWeights(dynamic_array<uint8_t>& weights, bool threaded) const;
    // Main thread: gives the base maps instance ids on their first upload, then uploads them.
    void UploadBaseMaps();
    bool AreTexturesLoaded() const;
    // Resolutions outside 16..4096 fall back to the default 512 (reported once per asset).
    bool Validate(const char*& reason) const;
    void DestroyBaseMaps();

private:
    dynamic_array<SplatPrototype> m_Splats;
    dynamic_array<PPtr<Texture2D>> m_AlphaTextures;
    InstanceID m_BaseMap = 0; // run-time textures by id: whoever destroys them first, nothing dangles
    InstanceID m_SecondBaseMap = 0;
    // Made on the loading thread and not registered yet; the main thread's upload registers them.
    Texture2D* m_PendingBaseMap = nullptr;
    Texture2D* m_PendingSecondBaseMap = nullptr;
    TerrainData* m_Owner;
    int32_t m_AlphamapResolution = 512;
    int32_t m_BaseMapResolution = 512;
    int32_t m_ColorSpace = -1;
    bool m_MaterialRequiresMetallic = true;
    bool m_MaterialRequiresSmoothness = true;
    bool m_BaseMapDirty = true;
};

// ---------------------------------------------------------------------------------------------
// Trees (stored inside the detail database record)
// ---------------------------------------------------------------------------------------------
struct TreePrototype
{
    PPtr<GameObject> prefab;
    float bendFactor = 1;

    static const char* GetTypeString() { return "TreePrototype"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(prefab, "prefab");
        transfer.Transfer(bendFactor, "bendFactor");
    }
};

struct TreeInstance
{
    Vector3f position = Vector3f(0, 0, 0); // normalised terrain space
    float widthScale = 0;
    float heightScale = 0;
    float rotation = 0;
    Color32 color;
    Color32 lightmapColor;
    int32_t index = 0;
    float distanceToCamera = 0; // run time: squared horizontal distance at the last cull

    static const char* GetTypeString() { return "TreeInstance"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(position, "position", 0x200000);
        transfer.Transfer(widthScale, "widthScale");
        transfer.Transfer(heightScale, "heightScale");
        transfer.Transfer(rotation, "rotation");
        transfer.Transfer(color, "color");
        transfer.Transfer(lightmapColor, "lightmapColor");
        transfer.Transfer(index, "index");
    }
};

// Run-time form of one prototype, rebuilt after load.
struct TreePrototypeData
{
    InstanceID prefab = 0;
    int32_t kind = 0; // 0 unusable, 1 mesh tree
    InstanceID mesh = 0;
    Vector3f boundsCenter = Vector3f(0, 0, 0);
    Vector3f boundsExtent = Vector3f(0, 0, 0);
    Vector3f scale = Vector3f(1, 1, 1);
    dynamic_array<float> halfOverCutoff;
    dynamic_array<Material*> treeMaterials;
    dynamic_array<ColorRGBAf> materialColors;
    dynamic_array<Material*> billboardMaterials;
    float treeHeight = 1;
    float treeTop = 1;
    float billboardWidth = 1;
    float billboardAspect = 1;
    float bendFactor = 0;

    // Reads the prefab's mesh filter, renderer and materials; kind stays 0 (reported) when the
    // prefab cannot be drawn as a tree.
    void Configure(GameObject& prefab, bool ignoreScale, float bend);
    // Copies material m for the tree and for its billboard; false when its shader has no billboard
    // shader.
    bool PrepareMaterial(size_t i, Material& m);
};

class TreeDatabase
{
public:
    explicit TreeDatabase(TerrainData* owner);
    ~TreeDatabase();
    TreeDatabase(const TreeDatabase&) = delete;
    TreeDatabase& operator=(const TreeDatabase&) = delete;

    // Written into the detail database's record, not as a record of its own.
    template<class TransferFunction> void TransferFields(TransferFunction& transfer)
    {
        transfer.Transfer(m_Instances, "m_TreeInstances");
        transfer.Transfer(m_Prototypes, "m_TreePrototypes");
    }

    const dynamic_array<TreePrototype>& GetPrototypes() const { return m_Prototypes; }
    dynamic_array<TreePrototype>& GetPrototypes() { return m_Prototypes; }
    const dynamic_array<TreeInstance>& GetInstances() const { return m_Instances; }
    dynamic_array<TreeInstance>& GetInstances() { return m_Instances; }
    const dynamic_array<TreePrototypeData>& GetPrototypeData() const { return m_PrototypeData; }
    TerrainData* GetOwner() const { return m_Owner; }
    bool GetIgnorePrefabScale() const { return m_IgnorePrefabScale; }
    void SetIgnorePrefabScale(bool ignore) { m_IgnorePrefabScale = ignore; }

    void RebuildPrototypeData();
    // Drops instances whose prototype index is outside the prototype list (reported).
    void RemoveInvalidTrees();
    void DestroyPrototypeMaterials();

private:
    TerrainData* m_Owner;
    dynamic_array<TreePrototype> m_Prototypes;
    dynamic_array<TreeInstance> m_Instances;
    dynamic_array<TreePrototypeData> m_PrototypeData;
    bool m_IgnorePrefabScale = false;
};

// ---------------------------------------------------------------------------------------------
// Detail layers
// ---------------------------------------------------------------------------------------------
struct DetailPatch
{
    DetailPatch() {} // not an aggregate: its arrays have explicit constructors
    AABB bounds;
    bool dirty = false;
    dynamic_array<uint8_t> layerIndices;
    dynamic_array<uint8_t> numberOfObjects; // per layer, patchSamples^2 counts row by row

    static const char* GetTypeString() { return "DetailPatch"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(bounds, "bounds");
        transfer.Transfer(layerIndices, "layerIndices");
        transfer.Align();
        transfer.Transfer(numberOfObjects, "numberOfObjects");
        transfer.Align();
    }
};

struct DetailPrototype
{
    DetailPrototype() {} // not an aggregate: its arrays have explicit constructors
    PPtr<GameObject> prototype;
    PPtr<Texture2D> prototypeTexture;
    float minWidth = 1;
    float maxWidth = 2;
    float minHeight = 1;
    float maxHeight = 2;
    float noiseSpread = 10;
    float bendFactor = 1;
    ColorRGBAf healthyColor = ColorRGBAf(67 / 255.0f, 249 / 255.0f, 42 / 255.0f, 1);
    ColorRGBAf dryColor = ColorRGBAf(205 / 255.0f, 188 / 255.0f, 26 / 255.0f, 1);
    float lightmapFactor = 1;
    int32_t renderMode = 2;
    int32_t usePrototypeMesh = 0;
    // The source mesh cached for the detail mesh builder (run time).
    dynamic_array<Vector3f> vertices;
    dynamic_array<Vector3f> normals;
    dynamic_array<Vector2f> uvs;
    dynamic_array<Color32> colors;
    dynamic_array<uint16_t> triangles;

    static const char* GetTypeString() { return "DetailPrototype"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer);
};

class DetailDatabase
{
public:
    DetailDatabase(TerrainData* owner, TreeDatabase* trees);
    ~DetailDatabase();
    DetailDatabase(const DetailDatabase&) = delete;
    DetailDatabase& operator=(const DetailDatabase&) = delete;

    static const char* GetTypeString() { return "DetailDatabase"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    int GetPatchCount() const { return m_PatchCount; }
    int GetPatchSamples() const { return m_PatchSamples; }
    const dynamic_array<DetailPatch>& GetPatches() const { return m_Patches; }
    dynamic_array<DetailPatch>& GetPatches() { return m_Patches; }
    const dynamic_array<DetailPrototype>& GetDetailPrototypes() const { return m_DetailPrototypes; }
    dynamic_array<DetailPrototype>& GetDetailPrototypes() { return m_DetailPrototypes; }
    const dynamic_array<Vector3f>& GetRandomRotations() const { return m_RandomRotations; }
    const dynamic_array<PPtr<Texture2D>>& GetPreloadTextureAtlasData() const { return m_PreloadTextureAtlasData; }
    dynamic_array<PPtr<Texture2D>>& GetPreloadTextureAtlasData() { return m_PreloadTextureAtlasData; }
    const ColorRGBAf& GetWavingGrassTint() const { return m_WavingGrassTint; }
    float GetWavingGrassStrength() const { return m_WavingGrassStrength; }
    float GetWavingGrassAmount() const { return m_WavingGrassAmount; }
    float GetWavingGrassSpeed() const { return m_WavingGrassSpeed; }
    bool ArePrototypesDirty() const { return m_PrototypesDirty; }
    void SetPrototypesDirty(bool dirty) { m_PrototypesDirty = dirty; }
    Texture2D* GetAtlasTexture() const;
    const dynamic_array<float>& GetAtlasRects() const { return m_AtlasRects; } // four floats each
    const uint32_t* GetRandomState() const { return m_RandomState; }

    // Count of the object cells of one layer in the patch at (x, y): 0 outside the grid.
    int GetCount(int patchX, int patchY, int layer, int cell) const;

    void AwakeFromLoad(int mode);
    void SetupThreaded();
    // Extracts each layer's geometry (a quad for a billboard texture, the mesh of a prototype
    // object), packs their textures into the atlas and moves their uvs into it.
    void RefreshPrototypes();
    void RefreshPrototypesIfDirty();
    bool IsPatchEmpty(int x, int y) const;
    bool IsPatchDirty(int x, int y) const;
    // One mesh of the patch's objects of the render mode at the density (0..1), or null when it
    // has none; the caller owns it. At most 65000 vertices.
    Mesh* CreatePatchMesh(int patchX, int patchY, const Vector3f& terrainSize, int renderMode, float density);
    // Drops layers whose index is not below the prototype count, with their counts (reported).
    void CheckConsistency();
    void RemoveInvalidDetailLayers();
    void DestroyAtlas();
    // Loading thread: packs m_PreloadTextureAtlasData into an atlas the next refresh registers.
    void BuildPreloadedAtlas();
    // The grid is m_PatchCount^2 patches and every patch's counts match its layers; else the reason.
    bool Validate(const char*& reason) const;
    void ClearPatches();
    // Replaces the grid with empty patches (tools and tests); false for sizes out of range.
    bool SetPatchGrid(int patchCount, int patchSamples);

private:
    friend class TerrainData;
    bool m_PrototypesDirty = true;
    dynamic_array<DetailPatch> m_Patches;
    dynamic_array<DetailPrototype> m_DetailPrototypes;
    TerrainData* m_Owner;
    TreeDatabase* m_TreeDatabase;
    int32_t m_PatchCount = 0;
    int32_t m_PatchSamples = 8;
    dynamic_array<Vector3f> m_RandomRotations;
    InstanceID m_AtlasTexture = 0; // by id: whoever destroys it first, nothing dangles
    Texture2D* m_PendingAtlas = nullptr; // packed while loading, not registered yet
    ColorRGBAf m_WavingGrassTint = ColorRGBAf(0.7f, 0.6f, 0.5f, 0.0f);
    float m_WavingGrassStrength = 0.5f;
    float m_WavingGrassAmount = 0.5f;
    float m_WavingGrassSpeed = 0.5f;
    uint32_t m_RandomState[4] = {0, 1, 1812433254u, 1900727103u};
    dynamic_array<PPtr<Texture2D>> m_PreloadTextureAtlasData;
    dynamic_array<float> m_AtlasRects;
};

// ---------------------------------------------------------------------------------------------
// The asset
// ---------------------------------------------------------------------------------------------
class TerrainData : public NamedObject
{
    ZAVEL_DECLARE_OBJECT_CLASS(TerrainData, NamedObject, 156)
public:
    explicit TerrainData(MemLabelId label);
    ~TerrainData() override;

    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    void CleanupBeforeDelete() override;
    void PostLoadActivate(int mode) override;
    void PostLoadThreaded() override;
    void CheckConsistency() override;

    SplatDatabase& GetSplatDatabase() { return m_SplatDatabase; }
    TreeDatabase& GetTreeDatabase() { return m_TreeDatabase; }
    DetailDatabase& GetDetailDatabase() { return m_DetailDatabase; }
    Heightmap& GetHeightmap() { return m_Heightmap; }
    const Heightmap& GetHeightmap() const { return m_Heightmap; }

    // The users set: sorted ascending, no duplicates; a null object counts as id 0.
    bool AddUser(GameObject* user);
    bool RemoveUser(GameObject* user);
    bool HasUser(GameObject* user) const;
    const dynamic_array<InstanceID>& GetUsers() const { return m_Users; }
    // Each user in ascending id order: its terrain's change handler, then "OnTerrainChanged".
    void NotifyUsers(uint32_t flags);

private:
    // Checks what the reads brought in; a part that cannot be used is reported and emptied.
    void ValidateAfterRead();

    SplatDatabase m_SplatDatabase;
    TreeDatabase m_TreeDatabase;
    DetailDatabase m_DetailDatabase;
    Heightmap m_Heightmap;
    dynamic_array<InstanceID> m_Users;
};

template<class TransferFunction> void DetailPrototype::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.Transfer(prototype, "prototype");
    transfer.Transfer(prototypeTexture, "prototypeTexture");
    transfer.Transfer(minWidth, "minWidth");
    transfer.Transfer(maxWidth, "maxWidth");
    transfer.Transfer(minHeight, "minHeight");
    transfer.Transfer(maxHeight, "maxHeight");
    transfer.Transfer(noiseSpread, "noiseSpread");
    transfer.Transfer(bendFactor, "bendFactor");
    transfer.Transfer(healthyColor, "healthyColor", 0x200000);
    transfer.Transfer(dryColor, "dryColor", 0x200000);
    transfer.Transfer(lightmapFactor, "lightmapFactor");
    transfer.Transfer(renderMode, "renderMode");
    transfer.Transfer(usePrototypeMesh, "usePrototypeMesh");
    // Files older than the field: a layer draws its prototype's mesh when the prototype exists.
    if constexpr (TransferFunction::IsSafeReading())
        if (transfer.StoredVersionAtMost(1))
            usePrototypeMesh = prototype.Get() != nullptr ? 1 : 0;
}

template<class TransferFunction> void DetailDatabase::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.Transfer(m_Patches, "m_Patches");
    transfer.Transfer(m_DetailPrototypes, "m_DetailPrototypes");
    transfer.Transfer(m_PatchCount, "m_PatchCount");
    transfer.Transfer(m_PatchSamples, "m_PatchSamples");
    transfer.Transfer(m_RandomRotations, "m_RandomRotations");
    transfer.Transfer(m_WavingGrassTint, "WavingGrassTint", 0x200000);
    transfer.Transfer(m_WavingGrassStrength, "m_WavingGrassStrength");
    transfer.Transfer(m_WavingGrassAmount, "m_WavingGrassAmount");
    transfer.Transfer(m_WavingGrassSpeed, "m_WavingGrassSpeed");
    m_TreeDatabase->TransferFields(transfer);
    if constexpr (TransferFunction::IsSafeReading())
        if (transfer.StoredVersionAtMost(1))
            m_TreeDatabase->SetIgnorePrefabScale(true);
    transfer.Transfer(m_PreloadTextureAtlasData, "m_PreloadTextureAtlasData");
}
