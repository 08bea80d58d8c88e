// One drawn heightmap patch for one material in one frame: an intermediate renderer that, when
// drawn, brings the patch's vertex and index buffers up to date through its patch renderer and
// issues one indexed draw. It holds the patch renderer by serial and the patch by index, so a
// renderer destroyed or rebuilt before the frame's end makes it draw nothing instead of reading
// freed memory.
#pragma once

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
    // Draws the patch with the device; false when there is nothing to draw.
    bool Render(GfxDevice& device);

private:
    uint64_t m_OwnerSerial = 0;
    int32_t m_PatchIndex = -1;
};
