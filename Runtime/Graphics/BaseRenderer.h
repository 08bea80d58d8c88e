// BaseRenderer: what culling and the render loops see of anything that draws. The renderer
// component (Renderer) and the per-frame intermediate renderers implement it. It carries the
// drawable's world matrix and bounds, lightmap and probe settings, shadow flags, the packed
// sorting key and an optional per-renderer property sheet. Main thread; culling jobs only read
// the bounds the renderer scene copied out.
#pragma once

#include <cstdint>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Meshes/MeshTypes.h"

namespace Shaders { class ShaderPropertySheet; struct ShaderPassContext; }
class BaseRenderer;
class RenderNodeQueue;
class GfxDevice;
struct ChannelAssignment;

enum RendererType : uint8_t
{
    kRendererMesh = 1,
    kRendererSkinnedMesh = 2,
    kRendererSprite = 4,
    kRendererTrail = 6,
    kRendererParticleSystem = 8,
    kRendererIntermediate = 10,
};

// Default sort key: sorting layer 0 and order 0, each biased by 0x8000.
constexpr uint32_t kDefaultRendererSortKey = 0x80008000u;
constexpr uint16_t kNoLightmapIndex = 0xFFFF;

// The sort key: ((layer value << 16) ^ 0x80000000) | (order + 0x8000); a larger unsigned key
// draws later.
inline uint32_t ComputeRendererSortKey(int16_t sortingLayerValue, int16_t sortingOrder)
{
    return (((uint32_t)(int32_t)sortingLayerValue << 16) ^ 0x80000000u) | ((uint32_t)((int32_t)sortingOrder + 0x8000) & 0xFFFFu);
}

// False when any of the six floats is infinite or NaN.
bool IsFiniteAABB(const AABB& box);
// A box carried through a matrix: centre transformed, extents by the absolute matrix.
AABB TransformAABB(const AABB& local, const Matrix4x4f& m);

// What a draw of one material slot gets besides the device: the pass and its context.
struct RendererDrawContext
{
    GfxDevice* device = nullptr;
    const Shaders::ShaderPassContext* passContext = nullptr;
    int pass = 0;
    // The vertex channels the applied pass reads and their input slots (Material::SetPass): a
    // renderer feeds exactly these. Null, or no slot set, when the pass does not say: the
    // renderer then binds what its geometry has.
    const ChannelAssignment* channels = nullptr;
    // Multi-draws only: the renderer may merge small meshes on the CPU.
    bool dynamicBatching = false;
};

// The pass's channels when it names them, else null (see RendererDrawContext::channels).
const ChannelAssignment* GetKnownPassChannels(const RendererDrawContext& context);

// One draw collected by the draw-call batcher for a renderer's multi-draw.
struct RendererBatchInstance
{
    Matrix4x4f worldMatrix;
    BaseRenderer* renderer = nullptr;
    int32_t nodeIndex = -1;
    int32_t subsetIndex = 0;
    int32_t transformType = 0;
};

class BaseRenderer
{
public:
    explicit BaseRenderer(RendererType type);
    virtual ~BaseRenderer();
    BaseRenderer(const BaseRenderer&) = delete;
    BaseRenderer& operator=(const BaseRenderer&) = delete;

    // Draws the mesh sub-set of one material slot (the material pass is already applied).
    virtual void DrawSubMesh(int subsetIndex, const RendererDrawContext& context) = 0;
    // Appends one render node; returns its index (-1 when nothing was added).
    virtual int AddAsRenderNode(RenderNodeQueue& queue, int callerValue0, int callerValue1, int tagID);
    virtual bool CanDrawMultiple() const { return false; }
    // Draws several collected instances of one pass (only asked when CanDrawMultiple); the
    // default draws them one by one.
    virtual void DrawMultiple(const RendererBatchInstance* instances, int count, const RendererDrawContext& context);
    virtual void RendererBecameVisible() { m_IsVisible = true; }
    virtual void RendererBecameInvisible() { m_IsVisible = false; }
    virtual int GetLayer() const = 0;
    virtual float GetSortingFudge() const { return 0.0f; }
    virtual int GetMaterialCount() const = 0;
    virtual int32_t GetMaterialID(int index) const = 0;
    virtual int GetSubsetIndex(int materialIndex) const { return materialIndex; }
    virtual int GetStaticBatchIndex() const { return 0; }
    virtual int GetMeshRenderID() const { return 0; }
    virtual uint16_t GetCanvasSortValue() const { return 0; }
    virtual void UpdateTransformInfo() = 0;
    // The renderer scene moved the renderer's node; renderers that keep their handle store it.
    virtual void SetSceneHandle(int handle) { (void)handle; }

    // Bounds, refreshed first when the transform or bounds are dirty.
    AABB GetWorldAABB();
    AABB GetLocalAABB();
    const Matrix4x4f& GetWorldMatrix();
    int GetTransformType() const { return m_TransformType; }

    // which: 0 baked, 1 real-time. -1 means none.
    int GetLightmapIndex(int which) const;
    void SetLightmapIndex(int index, int which);
    void SetLightmapScaleOffset(int which, const Vector4f& scaleOffset);
    const Vector4f& GetLightmapScaleOffset(int which) const { return which == 0 ? m_LightmapTilingOffset : m_LightmapTilingOffsetDynamic; }

    RendererType GetRendererType() const { return (RendererType)m_RendererType; }
    uint8_t GetCastShadows() const { return m_CastShadows; }
    void SetCastShadows(uint8_t mode) { m_CastShadows = mode; }
    bool GetReceiveShadows() const { return m_ReceiveShadows; }
    void SetReceiveShadows(bool v) { m_ReceiveShadows = v; }
    bool IsVisibleInScene() const { return m_IsVisible; }
    int GetReflectionProbeUsage() const { return m_ReflectionProbeUsage; }
    void SetReflectionProbeUsage(int v) { m_ReflectionProbeUsage = v; }
    int GetLightProbeUsage() const { return m_LightProbeUsage; }
    void SetLightProbeUsage(int v) { m_LightProbeUsage = v; }
    // Light-probe usage 2 lights the renderer with this one probe of the scene's asset.
    int32_t GetLightProbeIndex() const { return m_LightProbeIndex; }
    void SetLightProbeIndex(int32_t index) { m_LightProbeIndex = index; }
    uint32_t GetSortKey() const { return m_SortKey; }
    Shaders::ShaderPropertySheet* GetCustomProperties() const { return m_CustomProperties; }
    int32_t GetProbeAnchorID() const { return m_ProbeAnchor; }
    void SetProbeAnchorID(int32_t id) { m_ProbeAnchor = id; }
    bool IsTransformDirty() const { return m_TransformDirty; }
    bool IsBoundsDirty() const { return m_BoundsDirty; }
    void ClearDirtyFlags() { m_TransformDirty = m_BoundsDirty = false; }

protected:
    void RefreshIfDirty();

    Vector4f m_LightmapTilingOffset{1, 1, 0, 0};
    Vector4f m_LightmapTilingOffsetDynamic{1, 1, 0, 0};
    uint16_t m_LightmapIndex = kNoLightmapIndex;
    uint16_t m_LightmapIndexDynamic = kNoLightmapIndex;
    uint8_t m_RendererType;
    uint8_t m_CastShadows = 1;
    bool m_ReceiveShadows = true;
    bool m_IsVisible = false;
    int32_t m_ReflectionProbeUsage = 0;
    bool m_TransformDirty = true;
    bool m_BoundsDirty = true;
    Matrix4x4f m_WorldMatrix;
    AABB m_WorldAABB;
    AABB m_LocalAABB;
    int32_t m_TransformType = 0;
    Shaders::ShaderPropertySheet* m_CustomProperties = nullptr;
    uint32_t m_SortKey = kDefaultRendererSortKey;
    int32_t m_LightProbeUsage = 0;
    int32_t m_LightProbeIndex = -1;
    // Left free for the renderer kinds' own use; nothing in the base reads it.
    int32_t m_Reserved = -1;
    int32_t m_ProbeAnchor = 0;
};
