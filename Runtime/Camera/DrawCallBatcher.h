// Collects consecutive draws of one applied pass and one renderer type and hands them to the
// renderer's multi-draw; a draw the renderer cannot merge goes out at once. The owner flushes
// before changing any state the pending draws depend on (pass, lights, matrices). One per pass
// run, main thread.
#pragma once

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Graphics/BaseRenderer.h"

class GfxDevice;
class RenderNodeQueue;
struct VisibleRenderer;
struct DrawCandidate;
struct ShaderKeywordSet;

// What consecutive objects must share to go into one batch. A fresh key matches nothing.
struct BatchStateKey
{
    const void* material = nullptr;
    const void* shader = nullptr;
    uint32_t propertyHash = 0xFFFFFFFFu;
    const void* customProperties = nullptr; // the renderer's own sheet (null: none)
    uint32_t subShaderWord = 0xFFFFFFFFu;
    uint32_t lightmapIndices = 0xFFFFFFFFu;
    float lodFade = -1.0f;
};
BatchStateKey MakeBatchStateKey(const DrawCandidate& object);
// Renderer sheets count as equal by hash (an unhashed sheet only equals itself).
// Fades count as equal by class (zero, negative, positive): negative ones within 1e-6, positive
// ones within the same sixteenth.
bool BatchStateKeyDiffers(const BatchStateKey& a, const BatchStateKey& b);
// The LOD fade for shaders (the built-in vector and the fade keywords) and the sign of the world
// transform (negative for mirrored objects).
void SetLODFade(GfxDevice& device, float fade);
// As above, with the fade keywords set in `keywords` (a pass drawing with its own global state).
void SetLODFade(GfxDevice& device, float fade, ShaderKeywordSet& keywords);
void SetWorldTransformSign(GfxDevice& device, bool negative);

class DrawCallBatcher
{
public:
    // With a render-node queue the batcher can also draw the queue's nodes by index.
    explicit DrawCallBatcher(GfxDevice& device, const RenderNodeQueue* renderNodes = nullptr);
    ~DrawCallBatcher() { Flush(); }
    DrawCallBatcher(const DrawCallBatcher&) = delete;
    DrawCallBatcher& operator=(const DrawCallBatcher&) = delete;

    // The pass flags are the applied pass's (bit 0: it allows batching; see RuntimePass::flags).
    static constexpr uint32_t kPassAllowsBatching = 1;
    bool IsCurrentPass(const void* material, int pass) const { return material == m_Material && pass == m_Pass; }
    // channels: what the pass application answered (Material::SetPass); the draws get them.
    void SetCurrentPass(const void* material, int pass, uint32_t passFlags = kPassAllowsBatching,
                        const ChannelAssignment* channels = nullptr)
    {
        m_Material = material;
        m_Pass = pass;
        m_PassFlags = passFlags;
        m_Channels = channels;
    }
    void ForgetCurrentPass() { SetCurrentPass(nullptr, -1); }
    // The global state the draws are given (null: the live one); it must outlive the batcher.
    void SetPassContext(const Shaders::ShaderPassContext* context) { m_PassContext = context; }

    // Collects the draw when the current pass allows batching and the renderer can draw several
    // at once; otherwise flushes and draws it at once.
    void Add(const VisibleRenderer& node, int subMesh, int pass);
    // As Add, for node nodeIndex of the batcher's render-node queue: the node's flags say whether
    // it can be drawn with others, and its draw callbacks (when set) draw it.
    void AddRenderNode(int nodeIndex, int subMesh, int pass);
    // Draw at once, leaving the pending draws alone.
    void DrawRendererNow(const VisibleRenderer& node, int subMesh, int pass);
    void DrawRenderNodeNow(int nodeIndex, int subMesh, int pass);
    void Flush();

    // Multi-draws may merge small meshes on the CPU when this is set (the default) and the build
    // settings enable dynamic batching.
    void SetAllowDynamicBatching(bool allow) { m_AllowDynamicBatching = allow; }
    bool GetAllowDynamicBatching() const { return m_AllowDynamicBatching; }

    // Renderer draw calls made (single draws and multi-draws); for tests and statistics.
    int GetSubmitCount() const { return m_Submits; }
    GfxDevice& GetDevice() const { return m_Device; }

private:
    void Append(const Matrix4x4f& matrix, BaseRenderer* renderer, int nodeIndex, int subMesh, int transformType);
    void DrawOne(const Matrix4x4f& matrix, int transformType, BaseRenderer* renderer, int subMesh, int pass);
    void DrawNodeOne(int nodeIndex, int subMesh, int pass);
    RendererDrawContext MakeContext(int pass) const;

    GfxDevice& m_Device;
    const RenderNodeQueue* m_RenderNodes = nullptr;
    dynamic_array<RendererBatchInstance> m_Instances{kMemTempAlloc};
    const void* m_Material = nullptr;
    int m_Pass = -1;
    uint32_t m_PassFlags = kPassAllowsBatching;
    const ChannelAssignment* m_Channels = nullptr;
    const Shaders::ShaderPassContext* m_PassContext = nullptr;
    int m_CurrentBatchType = -1;
    int m_Submits = 0;
    bool m_AllowDynamicBatching = true;
};

// The per-object lightmap scale-offsets shaders read ("zavel_LightmapST" and
// "zavel_DynamicLightmapST"): a lightmapped object outside a static batch sets its own, any other
// object identity (static batches carry their lightmap coordinates in their vertices). Draws
// pending in the batcher go out before the values change; equal values change nothing.
class LightmapSTTracker
{
public:
    explicit LightmapSTTracker(DrawCallBatcher& batcher);
    void Update(const BaseRenderer& renderer, int staticBatchIndex);
    void Reset();
    bool IsIdentity() const { return m_IsIdentity; }

private:
    void Set(const Vector4f& baked, const Vector4f& realtime);

    DrawCallBatcher& m_Batcher;
    Vector4f m_Current[2];
    bool m_IsIdentity = false;
};
