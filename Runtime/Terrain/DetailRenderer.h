// Draws a terrain's detail layers (grass and small meshes) for one camera: per render mode a cache
// of patch meshes the detail database builds on demand, the patches near the camera culled by
// distance and view, each drawn for the frame with the waving-grass values. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Objects/ObjectDefines.h"

class Camera;
class IntermediateRendererList;
class Material;
class TerrainData;
struct Plane;
namespace Shaders { class ShaderPropertySheet; }
class PoolAllocator;

// The patch maps' nodes: one process-wide pool of node-sized blocks (label PoolAlloc, 32768-byte
// bubbles), made on first use and freed with the engine's pools at shutdown. Main thread only.
namespace DetailPatchNodes
{
void* Allocate(size_t bytes, size_t alignment);
void Deallocate(void* block, size_t bytes);
// The pool, or null before the first node (tests).
PoolAllocator* GetPool();
}

template<class T>
struct DetailPatchAllocator
{
    using value_type = T;
    DetailPatchAllocator() = default;
    template<class U>
    DetailPatchAllocator(const DetailPatchAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(DetailPatchNodes::Allocate(n * sizeof(T), alignof(T))); }
    void deallocate(T* p, size_t n) { DetailPatchNodes::Deallocate(p, n * sizeof(T)); }
    template<class U>
    bool operator==(const DetailPatchAllocator<U>&) const { return true; }
    template<class U>
    bool operator!=(const DetailPatchAllocator<U>&) const { return false; }
};

class DetailRenderer
{
public:
    static constexpr int kModeCount = 3;

    DetailRenderer(InstanceID terrainData, const Vector3f& position);
    ~DetailRenderer();
    DetailRenderer(const DetailRenderer&) = delete;
    DetailRenderer& operator=(const DetailRenderer&) = delete;

    void Render(Camera& camera, int layer, bool collect, float distance, float density, IntermediateRendererList& list);
    // The same with an explicit view (planeCount 0: no frustum test); `list` may be null.
    void RenderFromView(const Vector3f& cameraPosition, const Vector3f& cameraRight, const Vector3f& cameraUp, const Plane* planes,
                        int planeCount, int layer, bool collect, float distance, float density, IntermediateRendererList* list);

    void SetLightmapIndices(uint32_t pair) { m_LightmapIndices = pair; }
    void SetLightmapScaleOffset(int which, const Vector4f& st) { m_LightmapST[which & 1] = st; }
    uint32_t GetLightmapIndices() const { return m_LightmapIndices; }
    const Vector4f& GetLightmapScaleOffset(int which) const { return m_LightmapST[which & 1]; }
    // Drops the patches the detail database marks dirty, or all of them.
    void DropDirtyPatches();
    void DropAllPatches();
    int GetDirtyRemovalCount() const { return m_DirtyRemovals; }
    int GetReloadCount() const { return m_Reloads; }
    InstanceID GetTerrainDataID() const { return m_TerrainData; }
    const Vector3f& GetPosition() const { return m_Position; }

    struct Patch
    {
        InstanceID mesh = 0;
        bool visible = false;
        bool empty = false;
        bool built = false;
        int32_t lastUsed = 0;
        int32_t x = 0, z = 0;
    };
    using PatchMap = std::map<int, Patch, std::less<int>, DetailPatchAllocator<std::pair<const int, Patch>>>;
    const PatchMap& GetPatches(int mode) const { return m_Patches[mode]; }
    Material* GetMaterial(int mode) const;
    float GetWaveTime() const { return m_WaveTime; }
    // The values of the last render for a mode, or null.
    const Shaders::ShaderPropertySheet* GetProperties(int mode) const { return m_Properties[mode]; }

private:
    Patch& GetPatch(TerrainData& data, int x, int z, int mode, float density);
    void DropPatch(Patch& patch);

    InstanceID m_Materials[kModeCount] = {};
    InstanceID m_TerrainData;
    Vector3f m_TerrainSize;
    uint32_t m_LightmapIndices = 0xFFFFFFFFu;
    Vector4f m_LightmapST[2] = {Vector4f(1, 1, 0, 0), Vector4f(1, 1, 0, 0)};
    PatchMap m_Patches[kModeCount];
    Vector3f m_Position;
    float m_WaveTime = 0;
    int32_t m_RenderCounter = 0;
    Shaders::ShaderPropertySheet* m_Properties[kModeCount] = {};
    int m_DirtyRemovals = 0;
    int m_Reloads = 0;
};
