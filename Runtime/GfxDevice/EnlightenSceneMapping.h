// The record that ties the engine's renderers and terrains to the real-time GI systems of the
// loaded scenes, and its lookups. A system is a group of renderers whose lighting the solver
// computes together and writes into a region of an atlas texture; a terrain is a grid of chunk
// systems. The lightmap settings read the mapping with each scene, append the part of each
// additive scene and remove it again on unload.
//
// The arrays come from scene files, so every index a lookup follows (a renderer's system, a
// system's renderer range and atlas, a terrain's chunk systems) is checked against the array it
// points into: a bad index answers "not found" instead of reading outside the mapping.
//
// Not thread-safe: nothing locks; the mapping must not change while another thread reads it.
#pragma once

#include <cstdint>
#include <utility>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Hash/Hash128.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Objects/PPtr.h"

struct EnlightenRendererInformation
{
    PPtr<Object> renderer;               // the renderer or terrain
    Vector4f dynamicLightmapSTInSystem;  // scale (x, y) and offset (z, w) from lightmap UVs into the system's UVs
    int32_t systemId = 0;                // index into m_Systems
    Hash128 instanceHash;                // this instance in the precomputed data

    static const char* GetTypeString() { return "EnlightenRendererInformation"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(renderer, "renderer");
        transfer.Transfer(dynamicLightmapSTInSystem, "dynamicLightmapSTInSystem", 0x200000);
        transfer.Transfer(systemId, "systemId");
        transfer.Transfer(instanceHash, "instanceHash");
    }
};

struct EnlightenSystemInformation
{
    uint32_t rendererIndex = 0;  // first renderer of the system in m_Renderers
    uint32_t rendererSize = 0;   // number of consecutive renderers from rendererIndex
    int32_t atlasIndex = 0;      // index into m_SystemAtlases
    int32_t atlasOffsetX = 0;    // texel position of the system's region in its atlas
    int32_t atlasOffsetY = 0;
    Hash128 inputSystemHash;     // the key of every lookup by system hash
    Hash128 radiositySystemHash; // the key of the precomputed radiosity data

    static const char* GetTypeString() { return "EnlightenSystemInformation"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(rendererIndex, "rendererIndex");
        transfer.Transfer(rendererSize, "rendererSize");
        transfer.Transfer(atlasIndex, "atlasIndex");
        transfer.Transfer(atlasOffsetX, "atlasOffsetX");
        transfer.Transfer(atlasOffsetY, "atlasOffsetY");
        transfer.Transfer(inputSystemHash, "inputSystemHash");
        transfer.Transfer(radiositySystemHash, "radiositySystemHash");
    }
};

struct EnlightenSystemAtlasInformation
{
    int32_t atlasSize = 0;  // the atlas texture is atlasSize x atlasSize texels
    Hash128 atlasHash;      // the key the GI manager keeps the atlas texture under
    int32_t firstSystemId = 0;

    static const char* GetTypeString() { return "EnlightenSystemAtlasInformation"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(atlasSize, "atlasSize");
        transfer.Transfer(atlasHash, "atlasHash");
        transfer.Transfer(firstSystemId, "firstSystemId");
    }
};

// One terrain: its numChunksInX x numChunksInY chunk systems are consecutive from firstSystemId,
// row by row (chunk j is in column j mod numChunksInX, row j div numChunksInX). The terrain is
// the `renderer` of the first renderer of its first chunk system.
struct EnlightenTerrainChunksInformation
{
    int32_t firstSystemId = 0;
    int32_t numChunksInX = 0;
    int32_t numChunksInY = 0;

    static const char* GetTypeString() { return "EnlightenTerrainChunksInformation"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(firstSystemId, "firstSystemId");
        transfer.Transfer(numChunksInX, "numChunksInX");
        transfer.Transfer(numChunksInY, "numChunksInY");
    }
};

// The entries one loaded scene contributed to an array (the mapping's systems here, the
// lightmaps in the lightmap settings).
struct SceneRange
{
    Hash128 sceneKey;         // zero in every entry made so far
    int32_t sceneHandle = 0;
    int32_t firstIndex = 0;
    int32_t count = 0;
};

// Index of the first range of the scene; -1 when none.
int FindSceneRangeIndex(const dynamic_array<SceneRange>& ranges, int32_t sceneHandle);
// With count 0 the array is left as it is; otherwise it becomes the one range {0, scene, 0, count}.
void SetSingleSceneRange(dynamic_array<SceneRange>& ranges, int32_t sceneHandle, int32_t count);

// What the static-batch correction needs of a renderer. The renderer module implements it.
class EnlightenRendererDrawQuery
{
public:
    // Instance id of the combined static-batch mesh the renderer draws from; 0 when it draws
    // its own mesh.
    virtual InstanceID GetStaticBatchMeshInstanceID() const = 0;
    // The renderer's real-time lightmap scale (x, y) and offset (z, w).
    virtual Vector4f GetLightmapTilingOffsetDynamic() const = 0;

protected:
    ~EnlightenRendererDrawQuery() = default;
};

// The transform from the UVs the renderer draws with into its system. A statically batched
// renderer draws lightmap UVs that already carry its own tiling offset, so that is undone first.
// A null renderer gives the information's dynamicLightmapSTInSystem.
Vector4f GetDynamicLightmapSTInSystem(const EnlightenRendererDrawQuery* renderer, const EnlightenRendererInformation& info);

class EnlightenSceneMapping
{
public:
    EnlightenSceneMapping();

    static const char* GetTypeString() { return "EnlightenSceneMapping"; }
    // The serialized arrays, in file order. Readers call BuildRendererIndexMap afterwards.
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Renderers, "m_Renderers");
        transfer.Transfer(m_Systems, "m_Systems");
        transfer.Transfer(m_Probesets, "m_Probesets");
        transfer.Transfer(m_SystemAtlases, "m_SystemAtlases");
        transfer.Transfer(m_TerrainChunks, "m_TerrainChunks");
    }

    // --- by system index ---
    // The system's first renderer; null for an index outside m_Systems (or a renderer range
    // outside m_Renderers). Its renderers are GetRendererCountInSystem consecutive entries.
    const EnlightenRendererInformation* GetRenderersInSystem(int32_t systemIndex) const;
    int32_t GetRendererCountInSystem(int32_t systemIndex) const;

    // --- by renderer instance id (binary search of the index map) ---
    const EnlightenRendererInformation* FindRendererInformation(InstanceID id) const;
    // The input system hash of the renderer's system; zero when not found.
    Hash128 GetInputSystemHashForRenderer(InstanceID id) const;
    // A terrain's first renderer's hash, else the renderer's; zero when neither is found.
    Hash128 GetInstanceHash(InstanceID id) const;

    // --- by system hash (linear, the first system in array order wins) ---
    int32_t FindSystemIndex(const Hash128& systemHash) const;
    const EnlightenSystemInformation* FindSystem(const Hash128& systemHash) const;
    // Null for a null system.
    const EnlightenSystemAtlasInformation* GetSystemAtlas(const EnlightenSystemInformation* system) const;
    const EnlightenSystemAtlasInformation* FindSystemAtlas(const Hash128& systemHash) const;
    // Every system's radiosity hash in system order (the output is resized to the system count).
    void GetRadiositySystemHashes(dynamic_array<Hash128>& out) const;

    // --- terrains ---
    // The chunk grid of the terrain with the instance id; false (outputs untouched) when none.
    // The count outputs may be null.
    bool GetTerrainChunks(InstanceID terrainID, int32_t& firstSystemId, int32_t* numChunksInX, int32_t* numChunksInY) const;
    // Scale (x, y) and offset (z, w) of the terrain's chunk system with the hash within the
    // terrain's UV space; false (output untouched) when no chunk of that terrain has it.
    bool GetTerrainChunkUVST(Vector4f& out, InstanceID terrainID, const Hash128& systemHash) const;
    // The grid of the terrain whose first chunk system has the hash; the other chunks of a
    // terrain do not match.
    bool GetTerrainChunkCounts(int32_t& numChunksInX, int32_t& numChunksInY, const Hash128& systemHash) const;

    // --- scenes ---
    int FindSceneRange(int32_t sceneHandle) const { return FindSceneRangeIndex(m_SceneRanges, sceneHandle); }
    // One range of the scene over all systems (none when there are no systems).
    void ResetSceneRanges(int32_t sceneHandle);

    // Rebuilds the instance id -> renderer index map from m_Renderers; a duplicated id maps to
    // its lowest renderer index. Called after every change of m_Renderers.
    void BuildRendererIndexMap();

    // Serialized, in this order (see Transfer).
    dynamic_array<EnlightenRendererInformation> m_Renderers;   // the renderers of one system are consecutive
    dynamic_array<EnlightenSystemInformation> m_Systems;       // the chunk systems of one terrain are consecutive
    dynamic_array<Hash128> m_Probesets;
    dynamic_array<SceneRange> m_SceneRanges;                   // not serialized
    dynamic_array<EnlightenSystemAtlasInformation> m_SystemAtlases;
    dynamic_array<EnlightenTerrainChunksInformation> m_TerrainChunks;
    // (instance id, renderer index) sorted by id, one pair per id. Not serialized.
    dynamic_array<std::pair<InstanceID, int32_t>> m_RendererIndexMap;

private:
    // The terrain's identifying renderer; null when the entry's indices do not resolve.
    const EnlightenRendererInformation* GetTerrainRenderer(const EnlightenTerrainChunksInformation& terrain) const;
};
