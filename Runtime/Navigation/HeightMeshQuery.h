// Exact ground height for agents from the height data baked with each loaded navigation data
// asset: height meshes (triangles with a bounding-volume tree) and terrain heightmaps.
#pragma once

#include <map>

struct HeightMeshData;
struct HeightmapData;
struct Vector3f;

// Height of a terrain under a probe point; supplied by the terrain system (none: no heightmaps).
typedef bool (*TerrainHeightSampler)(int terrainInstanceID, const Vector3f& terrainPosition, const Vector3f& probe,
                                     float& height);

// The sampler every query starts with: the terrain data is looked up among the live objects (not
// loaded: no height) and the terrain module samples it; without a terrain module nothing is found.
bool SampleLoadedTerrainHeight(int terrainInstanceID, const Vector3f& terrainPosition, const Vector3f& probe, float& height);

class HeightMeshQuery
{
public:
    HeightMeshQuery() = default;
    virtual ~HeightMeshQuery() = default;

    void SetSearchParameters(float verticalOffset, float radius);
    // The arrays are not owned; they stay valid while their asset is loaded.
    void AddSurface(int id, const HeightMeshData* meshes, int meshCount, const HeightmapData* heightmaps, int heightmapCount);
    void RemoveSurface(int id);
    bool HasSurfaces() const { return !m_Surfaces.empty(); }
    bool GetHeight(Vector3f& position) const;

    void SetTerrainSampler(TerrainHeightSampler sampler) { m_Terrain = sampler; }

private:
    struct Surface
    {
        const HeightMeshData* meshes;
        int meshCount;
        const HeightmapData* heightmaps;
        int heightmapCount;
    };
    bool MeshHeight(const Vector3f& probe, float& best) const;
    bool HeightmapHeight(const Vector3f& probe, float& best) const;

    std::map<int, Surface> m_Surfaces;
    float m_VerticalOffset = 0.0f;
    float m_SampleRadius = 0.0f;
    TerrainHeightSampler m_Terrain = &SampleLoadedTerrainHeight;
};
