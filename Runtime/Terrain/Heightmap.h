// The height field of a terrain data asset: 16-bit samples, x-major (sample (x, z) at
// z + x * m_Height), a sample s standing for s * m_Scale.y / 32766. Patches of 16 x 16 quads
// form a quad tree: level 0 finest, level m_Levels the single root; the finer levels come first in
// the per-patch error and min-max tables. Main thread only.
#pragma once

#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Meshes/MeshTypes.h"

class TerrainData;
class TerrainPatchRenderer;
namespace PhysicsKit { class HeightField; }

// One patch is 16 x 16 quads, 17 x 17 vertices.
constexpr int kPatchQuads = 16;
constexpr int kPatchVertices = 17;
// The deepest quad tree a heightmap may hold: 16 * 2^12 + 1 = 65537 samples per side.
constexpr int kMaxHeightmapLevels = 12;

// What the heightmap tells a terrain collider that uses it (the collider derives from this).
class HeightmapUser
{
public:
    // The samples changed: build the physics shape again.
    virtual void RebuildHeightmapShape() = 0;
    // The heightmap is going away: forget it.
    virtual void HeightmapDestroyed() = 0;

protected:
    ~HeightmapUser() = default;
};

class Heightmap
{
public:
    explicit Heightmap(TerrainData* owner);
    virtual ~Heightmap();
    Heightmap(const Heightmap&) = delete;
    Heightmap& operator=(const Heightmap&) = delete;
    virtual Heightmap& Self() { return *this; }

    static const char* GetTypeString() { return "Heightmap"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    int GetLevels() const { return m_Levels; }
    float GetThickness() const { return m_Thickness; }
    const Vector3f& GetScale() const { return m_Scale; }
    TerrainData* GetOwner() const { return m_Owner; }
    const dynamic_array<int16_t>& GetHeights() const { return m_Heights; }

    // Raw sample with both coordinates clamped into the map; 0 for an empty map.
    int GetRawHeight(int x, int z) const;
    float GetHeight(int x, int z) const;
    Vector3f GetSize() const;
    float GetInterpolatedHeight(float u, float v) const;
    Vector3f GetInterpolatedNormal(float u, float v) const;
    // Sobel normal of the sample, every read clamped to this map.
    Vector3f GetSampleNormal(int x, int z) const;
    // The same, but reads beyond an edge continue in the neighbouring terrains of the renderer
    // (null: clamp here).
    Vector3f GetNormalAcrossBorders(int x, int z, const TerrainPatchRenderer* renderer) const;

    // Number of patches of all levels: (4^(levels + 1) - 1) / 3.
    int GetTotalPatchCount() const;
    int GetPatchIndex(int px, int pz, int level) const;
    float GetPrecomputedError(int px, int pz, int level) const;
    AABB GetPatchBounds(int px, int pz, int level) const;
    AABB GetBounds() const { return GetPatchBounds(0, 0, m_Levels); }

    // Writes the 17 x 17 vertices of the patch, vertex i * 17 + j at (X, Z) = ((16 px + i) 2^L,
    // (16 pz + j) 2^L); each stream may be null and has its own byte stride.
    void BuildPatchVertices(void* positions, int positionStride, void* normals, int normalStride, void* uvs,
                            int uvStride, int px, int pz, int level, const TerrainPatchRenderer* renderer) const;

    // The physics height field, built on first request; null without a physics module.
    PhysicsKit::HeightField* GetPhysicsHeightField();
    // Rebuilds the height field and every registered collider's shape.
    void UpdatePhysics();
    void AddCollider(HeightmapUser& collider);
    void RemoveCollider(HeightmapUser& collider);
    int GetColliderCount() const { return int(m_Colliders.size()); }

    // Replaces the samples and sizes (tools and tests); the error and min-max tables are
    // recomputed from the samples. False, with nothing changed, for sizes that do not form the
    // patch quad tree (width = height = 16 * 2^levels + 1) or a buffer of fewer than width * height
    // samples (reported).
    bool SetHeights(int width, int height, const int16_t* samples, size_t sampleCount, const Vector3f& scale,
                    float thickness = 1.0f);

    // True when the stored form can be used as the patch renderer and the physics read it; else
    // the reason.
    bool Validate(const char*& reason) const;
    void Clear();

private:
    void CreatePhysicsHeightField();
    void ReleasePhysicsHeightField();
    void RecomputePatchTables();

    TerrainData* m_Owner;
    dynamic_array<int16_t> m_Heights;
    dynamic_array<float> m_PrecomputedError;
    dynamic_array<float> m_MinMaxPatchHeights;
    dynamic_array<HeightmapUser*> m_Colliders;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_Levels = 0;
    float m_Thickness = 1.0f;
    Vector3f m_Scale = Vector3f(1, 1, 1);
    PhysicsKit::HeightField* m_PhysicsShape = nullptr;
};

template<class TransferFunction> void Heightmap::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Heights, "m_Heights");
    transfer.Align();
    transfer.Transfer(m_PrecomputedError, "m_PrecomputedError");
    transfer.Transfer(m_MinMaxPatchHeights, "m_MinMaxPatchHeights");
    transfer.Transfer(m_Width, "m_Width");
    transfer.Transfer(m_Height, "m_Height");
    transfer.Transfer(m_Thickness, "m_Thickness");
    transfer.Transfer(m_Levels, "m_Levels");
    transfer.Transfer(m_Scale, "m_Scale", 0x200000);
}
