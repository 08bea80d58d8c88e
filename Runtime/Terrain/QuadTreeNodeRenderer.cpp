#include "Runtime/Terrain/QuadTreeNodeRenderer.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RendererPassProperties.h"
#include "Runtime/Terrain/TerrainPatchRenderer.h"

void QuadTreeNodeRenderer::Initialize(TerrainPatchRenderer* owner, int patchIndex, int reflectionProbeUsage,
                                      int32_t probeAnchorID)
{
    m_OwnerSerial = owner != nullptr ? owner->GetSerial() : 0;
    m_PatchIndex = patchIndex;
    SetReflectionProbeUsage(reflectionProbeUsage);
    SetProbeAnchorID(probeAnchorID);
}

void QuadTreeNodeRenderer::SetLightmap(int index, const Vector4f& scaleOffset, int which)
{
    SetLightmapIndex(index == 0xFFFF ? -1 : index, which);
    SetLightmapScaleOffset(which, scaleOffset);
}

void QuadTreeNodeRenderer::DrawSubMesh(int, const RendererDrawContext& context)
{
    if (context.device != nullptr)
        Render(*context.device);
}

bool QuadTreeNodeRenderer::Render(GfxDevice& device)
{
    TerrainPatchRenderer* owner = TerrainPatchRenderer::FindBySerial(m_OwnerSerial);
    if (owner == nullptr || m_PatchIndex < 0 || size_t(m_PatchIndex) >= owner->GetPatchCount())
        return false;
    TerrainPatch& p = owner->GetPatch(size_t(m_PatchIndex));
    if ((p.flags & kPatchDirtyVertices) != 0 && p.vertexBuffer != nullptr)
    {
        owner->ReturnVertexBuffer(p.vertexBuffer);
        p.vertexBuffer = nullptr;
    }
    if ((p.flags & kPatchDirtyVertices) != 0 || p.vertexBuffer == nullptr)
    {
        p.vertexBuffer = owner->AcquireVertexBuffer(p.x, p.z, p.level);
        p.vertexStride = TerrainPatchRenderer::kVertexStride;
        p.range.baseVertex = 0;
        p.range.vertexCount = TerrainPatchRenderer::kVertexCount;
        p.flags = uint8_t(p.flags & ~kPatchDirtyVertices);
    }
    if ((p.flags & kPatchDirtyIndices) != 0 || p.indexBuffer == nullptr)
    {
        uint32_t count = 0;
        p.indexBuffer = owner->GetIndexBuffer(p.sideMask, count);
        p.range.firstIndexByte = 0;
        p.range.baseVertex = 0;
        p.range.indexCount = count;
        p.flags = uint8_t(p.flags & ~kPatchDirtyIndices);
    }
    if (p.vertexBuffer == nullptr || p.indexBuffer == nullptr || p.range.indexCount == 0)
        return false;
    const uint32_t channels = owner->GetChannelMask();
    VertexDeclaration* declaration = owner->GetVertexDeclaration(channels);
    const VertexStreamSource stream{p.vertexBuffer, uint32_t(p.vertexStride)};
    p.range.topology = kPrimitiveTriangles;
    device.DrawBuffers(p.indexBuffer, &stream, 1, &p.range, 1, declaration, StandardChannelAssignment(channels));
    return true;
}
