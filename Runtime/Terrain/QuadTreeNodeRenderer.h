// One drawn heightmap patch for one material in one frame: an intermediate renderer that, when
// drawn, brings the patch's vertex and index buffers up to date through its patch renderer and
// issues one indexed draw. It holds the patch renderer by serial and the patch by index, so a
// renderer destroyed or rebuilt before the frame's end makes it draw nothing instead of reading
// freed memory. Every frame makes one per drawn patch and material: they come from a pool of
// fixed blocks, not the heap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Runtime/Graphics/RendererIntermediate.h"

class TerrainPatchRenderer;

class QuadTreeNodeRenderer : public IntermediateRenderer
{
public:
    QuadTreeNodeRenderer() {}
    void Initialize(TerrainPatchRenderer* owner, int patchIndex, int reflectionProbeUsage, int32_t probeAnchorID);
    using IntermediateRenderer::Initialize;
    void SetLightmap(int index, const Vector4f& scaleOffset, int which);
    void DrawSubMesh(int subsetIndex, const RendererDrawContext& context) override;
    // Draws the patch with the channels a pass reads; channels the patch vertices lack read the
    // device's default streams. passChannels: the pass's slot assignment for those channels
    // (null: the standard one). False when there is nothing to draw.
    bool Render(GfxDevice& device, uint32_t channels, const ChannelAssignment* passChannels = nullptr);
    // With the channels the patch vertices have.
    bool Render(GfxDevice& device);

    // The block pool ("QuadTreeNodeRenderer", label Terrain): made at start-up (or on first use),
    // destroyed at shutdown once the last renderer is back.
    static void* operator new(size_t size);
    static void operator delete(void* block);
    static void CreatePool();
    static void DestroyPool();
    static size_t GetLiveCount();
    static size_t GetPoolBubbleCount();

private:
    uint64_t m_OwnerSerial = 0;
    int32_t m_PatchIndex = -1;
};
