/*
 * Draws a terrain patch from buffers kept by its owner, and takes the renderer objects themselves
 * from one shared pool. DrawSubMesh picks the channels and calls Render, which finds the owner by
 * serial, refreshes the buffers that are dirty or absent and issues the draw. The buffers are
 * stored in the owner's patch, so other renderers of the same patch find them ready. On the pool
 * side, a count of live blocks kept by operator new and delete tells DestroyPool whether it must
 * wait.
 */
#include "Runtime/Terrain/QuadTreeNodeRenderer.h"

#include <new>

#include "Runtime/Core/Allocator/PoolAllocator.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/MeshRendering/MeshRenderer.h"
#include "Runtime/Graphics/RendererPassProperties.h"
#include "Runtime/Meshes/MeshRenderingData.h"
#include "Runtime/Meshes/VertexLayout.h"
#include "Runtime/Terrain/TerrainPatchRenderer.h"

namespace
{
// Main thread only (culling and the render loop make and drop them), as the pool requires.
PoolAllocator* s_Pool = nullptr;
// Blocks handed out and not yet returned; DestroyPool frees the pool at once only when this is 0.
size_t s_Live = 0;
// Set when DestroyPool finds blocks still out; the operator delete that brings s_Live to 0 then
// frees the pool.
bool s_DestroyWhenEmpty = false;

constexpr size_t kPoolBubbleBytes = 7200;

void InitPool(void*) { QuadTreeNodeRenderer::CreatePool(); }
void CleanupPool(void*) { QuadTreeNodeRenderer::DestroyPool(); }
StaticInitRegistrar s_PoolRegistrar(&InitPool, &CleanupPool, 0, nullptr);

void FreePool()
{
    delete s_Pool;
    s_Pool = nullptr;
    s_DestroyWhenEmpty = false;
}
} // namespace

void QuadTreeNodeRenderer::CreatePool()
{
    // Creating again cancels a pending destruction, so a pool with blocks still out is kept and
    // reused.
    s_DestroyWhenEmpty = false;
    if (s_Pool == nullptr)
        s_Pool = new PoolAllocator("QuadTreeNodeRenderer", sizeof(QuadTreeNodeRenderer), kPoolBubbleBytes, kMemTerrain, 16);
}

void QuadTreeNodeRenderer::DestroyPool()
{
    // Renderers still out (a camera list not yet released) give their blocks back first.
    if (s_Live > 0)
        s_DestroyWhenEmpty = true;
    else
        FreePool();
}

size_t QuadTreeNodeRenderer::GetLiveCount() { return s_Live; }
size_t QuadTreeNodeRenderer::GetPoolBubbleCount() { return s_Pool != nullptr ? s_Pool->GetBubbleCount() : 0; }

void* QuadTreeNodeRenderer::operator new(size_t size)
{
    // Covers a renderer made before start-up has created the pool or after it was freed.
    if (s_Pool == nullptr)
        CreatePool();
    void* block = s_Pool->Allocate(size);
    if (block == nullptr)
        throw std::bad_alloc();
    // Counted only once the allocation has succeeded, so a throw leaves the count right.
    ++s_Live;
    return block;
}

void QuadTreeNodeRenderer::operator delete(void* block)
{
    if (block == nullptr || s_Pool == nullptr)
        return;
    // The block goes back first, because FreePool may delete the pool it belongs to.
    s_Pool->Deallocate(block);
    if (--s_Live == 0 && s_DestroyWhenEmpty)
        FreePool();
}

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

// A pass that names its channels gets exactly those; otherwise the patch is drawn with its own.
void QuadTreeNodeRenderer::DrawSubMesh(int, const RendererDrawContext& context)
{
    if (context.device == nullptr)
        return;
    if (const ChannelAssignment* pass = GetKnownPassChannels(context))
        Render(*context.device, pass->sourceMask, pass);
    else
        Render(*context.device);
}

bool QuadTreeNodeRenderer::Render(GfxDevice& device)
{
    // This lookup serves only to find the channels; the other overload looks the owner up again
    // and checks the patch index.
    TerrainPatchRenderer* owner = TerrainPatchRenderer::FindBySerial(m_OwnerSerial);
    VertexLayout* layout = owner != nullptr ? owner->GetVertexLayout() : nullptr;
    return layout != nullptr && Render(device, layout->GetAvailableChannels());
}

bool QuadTreeNodeRenderer::Render(GfxDevice& device, uint32_t channels, const ChannelAssignment* passChannels)
{
    TerrainPatchRenderer* owner = TerrainPatchRenderer::FindBySerial(m_OwnerSerial);
    // The sign is tested before the cast, since -1 as size_t would be a huge number. The upper
    // bound catches an owner that now has fewer patches than when this renderer was set up.
    if (owner == nullptr || m_PatchIndex < 0 || size_t(m_PatchIndex) >= owner->GetPatchCount())
        return false;
    // The renderer's sheet lives only as long as its frame: the device takes a copy.
    if (m_CustomProperties != nullptr)
        ApplyRendererSheet(device, *m_CustomProperties, false);
    TerrainPatch& p = owner->GetPatch(size_t(m_PatchIndex));
    // The outdated buffer is returned before another is acquired, and the pointer is cleared so
    // that the patch no longer refers to it.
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
        // The flag is cleared even if no buffer came back; the null pointer then makes the next
        // draw try again.
        p.flags = uint8_t(p.flags & ~kPatchDirtyVertices);
    }
    // Indices are refreshed apart from vertices, so a patch with only this flag set keeps the
    // vertex buffer it has.
    if ((p.flags & kPatchDirtyIndices) != 0 || p.indexBuffer == nullptr)
    {
        uint32_t count = 0;
        p.indexBuffer = owner->GetIndexBuffer(p.sideMask, count);
        p.range.firstIndexByte = 0;
        p.range.baseVertex = 0;
        p.range.indexCount = count;
        p.flags = uint8_t(p.flags & ~kPatchDirtyIndices);
    }
    VertexLayout* layout = owner->GetVertexLayout();
    if (p.vertexBuffer == nullptr || p.indexBuffer == nullptr || p.range.indexCount == 0 || layout == nullptr)
        return false;
    MeshBuffers buffers;
    buffers.indexBuffer = p.indexBuffer;
    buffers.streams[0] = MeshStreamEntry{p.vertexBuffer, uint32_t(p.vertexStride)};
    buffers.streamCount = 1;
    p.range.topology = kPrimitiveTriangles;
    // Default streams for channels the patch lacks are added to buffers here, so streamCount is
    // read for the copy and the draw only after this call.
    AddDefaultVertexStreams(device, buffers, p.range, channels, layout->GetAvailableChannels());
    VertexDeclaration* declaration = layout->GetVertexDeclaration(channels, nullptr);
    VertexStreamSource streams[kMaxMeshBufferStreams];
    for (uint32_t i = 0; i < buffers.streamCount; ++i)
        streams[i] = VertexStreamSource{buffers.streams[i].buffer, buffers.streams[i].stride};
    device.DrawBuffers(p.indexBuffer, streams, int(buffers.streamCount), &p.range, 1, declaration,
                      passChannels != nullptr ? *passChannels : StandardChannelAssignment(channels));
    return true;
}
