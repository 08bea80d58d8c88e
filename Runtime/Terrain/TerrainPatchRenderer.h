// Draws one terrain's heightmap for one camera as a quad tree of 16 x 16 patches: per frame each
// patch is drawn at its level or refined by its height error against the allowed screen error;
// drawn neighbours (also across adjacent terrains) stay within one level, and the finer side of
// a level step is stitched (PatchIndexLists). Each drawn patch goes to the camera as a one-frame
// QuadTreeNodeRenderer that fetches its buffers from here. Vertex buffers circulate through a
// free list; index buffers exist once per side mask. Main thread (culling and the render loop).
#pragma once

#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Meshes/MeshTypes.h"
#include "Runtime/Objects/PPtr.h"

class Camera;
struct GfxBuffer;
class Heightmap;
class Material;
class TerrainData;
class VertexLayout;
class Transform;
class IntermediateRendererList;
struct VertexDeclaration;

// Per-patch flag bits.
enum TerrainPatchFlags : uint8_t
{
    kPatchNear = 1,          // drawn with the splat materials
    kPatchDirtyVertices = 2, // vertices must be regenerated
    kPatchDirtyIndices = 4,  // the index buffer must be fetched again
};

enum TerrainPatchState : int32_t
{
    kPatchHidden = 0,  // inside a coarser drawn patch, or never visited
    kPatchRefined = 1, // the children decide
    kPatchDrawn = 2,
};

struct TerrainPatch
{
    GfxBuffer* indexBuffer = nullptr; // the renderer's buffer of this patch's side mask
    GfxBuffer* vertexBuffer = nullptr;
    uint64_t vertexStride = 0;
    DrawBuffersRange range;
    AABB localBounds;
    int32_t sideMask = -1;
    float error = 1.0f;
    int32_t state = kPatchHidden;
    int32_t previousState = kPatchHidden;
    int32_t x = 0, z = 0, level = 0;
    AABB worldBounds;
    uint8_t flags = 0;
};

class TerrainPatchRenderer
{
public:
    // Neighbour slots in stored order.
    enum Neighbor { kTop = 0, kRight = 1, kBottom = 2, kLeft = 3 };
    static constexpr int kVertexStride = 32;
    static constexpr int kVertexCount = 289;

    TerrainPatchRenderer(InstanceID terrainData, const Vector3f& terrainPosition);
    ~TerrainPatchRenderer();
    TerrainPatchRenderer(const TerrainPatchRenderer&) = delete;
    TerrainPatchRenderer& operator=(const TerrainPatchRenderer&) = delete;

    // The renderers of the adjacent terrains for the same camera (-x, +z, +x, -z), each may be null.
    void SetNeighbours(TerrainPatchRenderer* left, TerrainPatchRenderer* top, TerrainPatchRenderer* right,
                       TerrainPatchRenderer* bottom);
    const TerrainPatchRenderer* GetNeighbor(Neighbor side) const { return m_Neighbors[side]; }
    // The heightmap of the data drawn, or null when the data does not resolve.
    const Heightmap* GetHeightmap() const;
    TerrainData* GetTerrainData() const;

    // Level choice from the camera: near clip, vertical field of view and viewport height.
    void SelectLevels(Camera& camera, int maximumLevel, float pixelError, float splatDistance);
    // The same from explicit camera values (tests and callers without a camera object).
    void SelectLevels(const Vector3f& cameraPosition, float nearClip, float fieldOfView, float viewportHeight,
                      int maximumLevel, float pixelError, float splatDistance);
    void LimitNeighbourLevels();
    // One QuadTreeNodeRenderer per drawn patch and material into `list`.
    void Submit(IntermediateRendererList& list, int layer, bool castShadows, int reflectionProbeUsage,
                Transform* probeAnchor, const Material* const* splatMaterials, int splatMaterialCount,
                Material* baseMapMaterial);
    void Rebuild();
    void ReloadErrors();
    void ReleaseGpuResources();
    void RestoreGpuResources() {}

    // For the node renderers.
    GfxBuffer* GetIndexBuffer(int mask, uint32_t& indexCount);
    GfxBuffer* AcquireVertexBuffer(int x, int z, int level);
    void ReturnVertexBuffer(GfxBuffer* buffer);
    VertexDeclaration* GetVertexDeclaration(uint32_t channelMask);
    uint32_t GetChannelMask() const { return m_ChannelMask; }
    // The patch vertices' layout, interned.
    VertexLayout* GetVertexLayout();

    void SetLightmapIndices(uint32_t pair) { m_LightmapIndices[0] = uint16_t(pair), m_LightmapIndices[1] = uint16_t(pair >> 16); }
    void SetLightmapScaleOffset(int which, const Vector4f& st) { m_LightmapST[which & 1] = st; }
    uint16_t GetLightmapIndex(int which) const { return m_LightmapIndices[which & 1]; }
    const Vector4f& GetLightmapScaleOffset(int which) const { return m_LightmapST[which & 1]; }

    // Inspection.
    int GetLevels() const { return m_Levels; }
    size_t GetPatchCount() const { return m_Patches.size(); }
    TerrainPatch* FindPatch(int x, int z, int level) { TerrainPatchRenderer* owner; return FindPatchAndOwner(x, z, level, owner); }
    TerrainPatch& GetPatch(size_t index) { return m_Patches[index]; }
    size_t GetFreeVertexBufferCount() const { return m_FreeVertexBuffers.size(); }
    int EdgeMask(const TerrainPatch& patch);
    // A renderer by its serial while it lives (node renderers hold serials, not pointers).
    uint64_t GetSerial() const { return m_Serial; }
    static TerrainPatchRenderer* FindBySerial(uint64_t serial);

private:
    int PatchIndex(int x, int z, int level) const;
    void BuildPatches();
    void SelectPatch(TerrainPatch& patch);
    void SetSubtreeState(TerrainPatch& patch, int state);
    TerrainPatch* FindPatchAndOwner(int x, int z, int level, TerrainPatchRenderer*& owner);
    TerrainPatch* Child(const TerrainPatch& patch, int i);
    TerrainPatch* Parent(const TerrainPatch& patch);
    void LimitPatch(TerrainPatch& patch);
    void SplitAncestor(TerrainPatch& patch);
    void SetNear(TerrainPatch& patch);
    void SubmitTree(TerrainPatch& patch, IntermediateRendererList& list, int layer, bool castShadows,
                    int reflectionProbeUsage, InstanceID anchor, const Material* const* splat, int splatCount,
                    Material* baseMap);
    void SubmitPatch(TerrainPatch& patch, IntermediateRendererList& list, const Material* material, int layer,
                     bool castShadows, int reflectionProbeUsage, InstanceID anchor);
    void ReleasePatchVertexBuffer(TerrainPatch& patch);
    void ReleaseSubtree(TerrainPatch& patch);
    void ReleaseAll();

    TerrainPatchRenderer* m_Neighbors[4] = {};
    Vector3f m_Scale = Vector3f(1, 1, 1);
    dynamic_array<TerrainPatch> m_Patches;
    int32_t m_Levels = 0;
    Vector3f m_Position;
    Vector3f m_CameraPosition = Vector3f(0, 0, 0);
    int32_t m_LowestLevel = 0;
    float m_ErrorScale = 0;
    float m_SplatDistanceSqr = 0;
    PPtr<TerrainData> m_TerrainData;
    Vector4f m_LightmapST[2] = {Vector4f(1, 1, 0, 0), Vector4f(1, 1, 0, 0)};
    uint16_t m_LightmapIndices[2] = {0xFFFF, 0xFFFF};
    dynamic_array<GfxBuffer*> m_FreeVertexBuffers;
    struct IndexBufferEntry
    {
        uint32_t count = 0;
        GfxBuffer* buffer = nullptr;
    };
    IndexBufferEntry m_IndexBuffers[16];
    uint32_t m_ChannelMask = 0;
    VertexChannelsLayout m_Layout;
    uint64_t m_Serial = 0;
};
