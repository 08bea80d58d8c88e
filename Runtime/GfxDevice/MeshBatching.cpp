/*
 * Draws a run of mesh nodes in list order, merging neighbours into one draw where their state
 * allows it. Resolve turns a node into its mesh and sub-mesh, and a group grows while the
 * following nodes pass the same tests, so the batch draw functions can rely on what the grouping
 * loop has checked. BuildBatchVertex runs both while grouping and while writing, with the same
 * channel mask, so the layout that was compared is the layout that is written. The node-queue
 * entry wraps the queue's records in temporary renderers and feeds them to the same loop. Nothing
 * is kept between calls.
 */
#include "Runtime/GfxDevice/MeshBatching.h"

#include "Runtime/GfxDevice/DefaultVertexStreams.h"
#include "Runtime/GfxDevice/DynamicBatching.h"
#include "Runtime/GfxDevice/GfxDevice.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Call flow: RenderMultipleMeshes walks the nodes; each pass resolves node p and draws the group
// [p, e): a static-batch draw, a dynamic batch, or p alone (node by node).

namespace
{
    // These caps apply to a node about to join a group. The node that opens a group is not
    // measured against them.
    const int kMaxDynamicBatchVertices = 65535;
    const int kMaxDynamicBatchIndices = 32000;
    const uint32_t kCopyChannelsMask = 0x7C; // colour and texture coordinates 0-3 (bits 2-6)

    // Bytes of one component, to be multiplied by the channel's dimension: a two-component float
    // channel takes 4 * 2 = 8. A format not listed counts as 0 bytes.
    int ChannelFormatSize(int format)
    {
        switch (format)
        {
        case kChannelFormatFloat: case kChannelFormatUInt32: return 4;
        case kChannelFormatFloat16: return 2;
        case kChannelFormatColor: case kChannelFormatByte: return 1;
        default: return 0;
        }
    }

    bool SameChannel(const ChannelInfo& a, const ChannelInfo& b)
    {
        return a.stream == b.stream && a.offset == b.offset && a.format == b.format && a.dimension == b.dimension;
    }

    // What Resolve finds for one node. The pointers are borrowed from the renderer and its mesh,
    // and mesh and subMesh may be used only after Resolve has returned true.
    struct ResolvedNode
    {
        const BatchMesh* mesh = nullptr;
        uint32_t staticBatch = 0;
        GfxBuffer* extraStream = nullptr;
        uint32_t extraStride = 0;
        const BatchSubMesh* subMesh = nullptr;
    };

    // False when the node has nothing to draw (no renderer, no mesh, no vertex buffer, no sub-mesh).
    bool Resolve(const BatchRenderNode& node, ResolvedNode& out)
    {
        // Clearing first means a reused record cannot carry over the static batch index or extra
        // stream of an earlier node.
        out = ResolvedNode();
        if (!node.renderer)
            return false;
        out.mesh = node.renderer->GetBatchMesh(out.staticBatch, out.extraStream, out.extraStride);
        if (!out.mesh || !out.mesh->vertexBuffer || !out.mesh->subMeshes || out.mesh->subMeshCount <= 0)
            return false;
        // The count was checked to be above zero, which std::clamp needs here so that its upper
        // bound is not below its lower one. With 3 sub-meshes, subset 7 becomes 2 and subset -1
        // becomes 0.
        const int subset = std::clamp(node.subsetIndex, 0, out.mesh->subMeshCount - 1);
        out.subMesh = &out.mesh->subMeshes[subset];
        return true;
    }

    // Index count with the stitching a strip needs when it joins a batch.
    int BatchIndexCount(const BatchSubMesh& s) { return (int)s.indexCount + (s.topology == kPrimitiveTriangleStrip ? 3 : 0); }

    // Channels outside the mask may differ freely, because the pass does not ask for them. A mask
    // of 0 makes any two layouts equal.
    bool SameLayoutWithin(const VertexChannelsLayout& a, const VertexChannelsLayout& b, uint32_t mask)
    {
        for (int c = 0; c < kShaderChannelCount; ++c)
            if ((mask & (1u << c)) && !SameChannel(a.channels[c], b.channels[c]))
                return false;
        return true;
    }

    // The batch vertex of a mesh for the channel mask: position, normal, the contiguous block of
    // colour and texture coordinates, tangent (what the batch writers produce). False when the
    // mesh's vertices cannot be copied that way.
    bool BuildBatchVertex(const BatchMesh& mesh, uint32_t mask, BatchVertexSource& source, VertexChannelsLayout& batchLayout)
    {
        const VertexChannelsLayout& l = mesh.layout;
        const ChannelInfo& pos = l.channels[kShaderChannelVertex];
        // The position must be three floats at the very start of stream 0, and the mesh needs its
        // CPU copy, since the vertices are read from memory and not from the vertex buffer.
        if (!mesh.vertexData || pos.dimension != 3 || pos.format != kChannelFormatFloat || pos.stream != 0 || pos.offset != 0)
            return false;
        source = BatchVertexSource();
        source.data = mesh.vertexData;
        source.dataSize = mesh.vertexDataSize;
        source.stride = (int)mesh.stride;
        batchLayout = VertexChannelsLayout();
        batchLayout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
        const ChannelInfo& normal = l.channels[kShaderChannelNormal];
        // A requested channel that the mesh lacks is no failure: it stays absent from the batch
        // layout. A normal that is present must directly follow the position, at byte 12.
        if ((mask & (1u << kShaderChannelNormal)) && normal.IsValid())
        {
            if (normal.stream != 0 || normal.offset != 12 || normal.format != kChannelFormatFloat || normal.dimension != 3)
                return false;
            source.normal = true;
            batchLayout.channels[kShaderChannelNormal] = ChannelInfo{0, 12, kChannelFormatFloat, 3};
        }
        // Finds the byte span that covers the wanted colour and texture coordinates. With a 4-byte
        // colour at 24 and a two-float coordinate at 28, first ends at 24 and end at 28 + 8 = 36,
        // so one 12-byte block is copied.
        int first = 256, end = 0;
        for (int c = kShaderChannelColor; c <= kShaderChannelTexCoord3; ++c)
        {
            const ChannelInfo& ch = l.channels[c];
            if (!(mask & (1u << c)) || !ch.IsValid())
                continue;
            if (ch.stream != 0)
                return false;
            first = std::min(first, (int)ch.offset);
            end = std::max(end, (int)ch.offset + ChannelFormatSize(ch.format) * ch.dimension);
        }
        const int base = source.normal ? 24 : 12;
        if (end > 0)
        {
            source.copyOffset = first;
            source.copyBytes = end - first;
            // The block may hold at most 20 bytes, in whole 4-byte units. A colour with two
            // two-float coordinates (4 + 8 + 8 = 20) passes, three such coordinates (24) do not,
            // and neither does a lone 6-byte channel.
            if (source.copyBytes > 20 || (source.copyBytes & 3))
                return false;
            for (int c = kShaderChannelColor; c <= kShaderChannelTexCoord3; ++c)
            {
                const ChannelInfo& ch = l.channels[c];
                // Moves the channel from its place in the mesh to its place in the batch vertex.
                // If the pass reads no normal, base is 12, so a colour at 24 and a coordinate at
                // 28 in a block starting at 24 land at 12 and 16.
                if ((mask & (1u << c)) && ch.IsValid())
                    batchLayout.channels[c] = ChannelInfo{0, (uint8_t)(base + ch.offset - first), ch.format, ch.dimension};
            }
        }
        const ChannelInfo& tangent = l.channels[kShaderChannelTangent];
        if ((mask & (1u << kShaderChannelTangent)) && tangent.IsValid())
        {
            if (tangent.stream != 0 || tangent.format != kChannelFormatFloat || tangent.dimension != 4)
                return false;
            // The tangent may lie anywhere in the mesh's vertex, but in the batch it follows the
            // copied block: with base 12 and a 12-byte block it lands at 24.
            source.tangentOffset = tangent.offset;
            batchLayout.channels[kShaderChannelTangent] = ChannelInfo{0, (uint8_t)(base + source.copyBytes), kChannelFormatFloat, 4};
        }
        return true;
    }

    // A node that may join a dynamic batch with this vertex layout.
    bool DynamicCandidate(const BatchRenderNode& node, const ResolvedNode& r, uint32_t mask, BatchVertexSource& source,
                          VertexChannelsLayout& batchLayout)
    {
        const BatchSubMesh& s = *r.subMesh;
        // The cheap tests come first, and source and batchLayout are filled by the last one, so
        // they are meaningful only when the result is true. A strip counts one index more against
        // the limit: 31998 strip indices pass, 31999 do not, while a triangle list of 31999 would.
        // The 64-bit sum keeps firstIndex + indexCount from wrapping before it is compared with
        // the size of the CPU index copy.
        return r.staticBatch == 0 && !r.extraStream && !(node.transformFlags & kBatchTransformNoDynamic) &&
               s.topology != kPrimitiveLineStrip && s.indexCount > 0 && (int)s.indexCount + (s.topology == kPrimitiveTriangleStrip ? 1 : 0) <= 31999 &&
               r.mesh->indexData && (uint64_t)s.firstIndex + s.indexCount <= r.mesh->indexDataCount &&
               IsMeshDynamicBatchable(r.mesh->vertexData != nullptr, mask, (int)s.vertexCount) &&
               BuildBatchVertex(*r.mesh, mask, source, batchLayout);
    }

    // Draws one node from its GPU buffers, with its own properties and matrix. It resolves the
    // node again, so it needs nothing from the caller's grouping.
    void DrawNode(GfxDevice& device, const BatchRenderNode& node, const ChannelAssignment& channels)
    {
        ResolvedNode r;
        if (!Resolve(node, r))
            return;
        node.renderer->ApplyCustomProperties(device, false);
        device.SetWorldMatrixAndType(node.world, (int)node.transformFlags);
        VertexStreamSource streams[kMaxVertexStreams];
        streams[0].buffer = r.mesh->vertexBuffer;
        streams[0].stride = r.mesh->stride;
        int streamCount = 1;
        // A copy, because the colour channel may be redirected to stream 1 below while the mesh's
        // layout is shared and must stay as it is.
        VertexChannelsLayout layout = r.mesh->layout;
        if (r.extraStream)
        {
            // The renderer's own vertex colours replace the mesh's.
            streams[1].buffer = r.extraStream;
            streams[1].stride = r.extraStride;
            streamCount = 2;
            layout.channels[kShaderChannelColor] = ChannelInfo{1, 0, kChannelFormatColor, 4};
        }
        const BatchSubMesh& s = *r.subMesh;
        DrawBuffersRange range;
        range.topology = s.topology;
        // Indices are 16-bit, so index 300 starts at byte 600.
        range.firstIndexByte = s.firstIndex * 2;
        range.indexCount = s.indexCount;
        range.firstVertex = s.firstVertex;
        range.vertexCount = s.vertexCount;
        if (range.indexCount == 0)
            return;
        // The stream array has kMaxVertexStreams entries, more than the one or two filled above,
        // to leave room for default streams. The vertex count passed covers all that the vertex
        // buffer holds, not just this sub-mesh.
        VertexDeclaration* declaration =
            AddDefaultStreamsToDraw(device, layout, channels, streams, streamCount, kMaxVertexStreams, BatchMeshVertexCount(*r.mesh));
        device.DrawBuffers(r.mesh->indexBuffer, streams, streamCount, &range, 1, declaration, channels);
    }

    // Draws the group as one call with a range for each node. The caller has checked that all
    // nodes resolve and share buffers, topology, static batch and the wanted layout, which is why
    // Resolve's result is not tested and the first node supplies buffers, layout and matrix for
    // all.
    void DrawStaticBatch(GfxDevice& device, const BatchRenderNode* nodes, int count, const ChannelAssignment& channels)
    {
        ResolvedNode first;
        Resolve(nodes[0], first);
        device.SetWorldMatrixAndType(nodes[0].world, (int)nodes[0].transformFlags);
        DrawBuffersRange onStack[2000 / sizeof(DrawBuffersRange)];
        std::vector<DrawBuffersRange> onHeap;
        DrawBuffersRange* ranges = onStack;
        // Small groups avoid an allocation. The test keeps count within the stack array: if a
        // range took 20 bytes, 99 ranges (1980 bytes) would stay on the stack and 100 (2000 bytes)
        // would go to the vector, which must live until the draw below.
        if ((size_t)count * sizeof(DrawBuffersRange) >= 2000)
        {
            onHeap.resize((size_t)count);
            ranges = onHeap.data();
        }
        int primitives = 0, vertices = 0;
        for (int i = 0; i < count; ++i)
        {
            ResolvedNode r;
            Resolve(nodes[i], r);
            const BatchSubMesh& s = *r.subMesh;
            DrawBuffersRange& range = ranges[i];
            range = DrawBuffersRange();
            range.topology = s.topology;
            range.firstIndexByte = s.firstIndex * 2;
            range.indexCount = s.indexCount;
            range.firstVertex = s.firstVertex;
            range.vertexCount = s.vertexCount;
            primitives += GetPrimitiveCount((int)s.indexCount, s.topology);
            vertices += (int)s.vertexCount;
        }
        VertexStreamSource streams[kMaxVertexStreams];
        streams[0].buffer = first.mesh->vertexBuffer;
        streams[0].stride = first.mesh->stride;
        int streamCount = 1;
        VertexDeclaration* declaration = AddDefaultStreamsToDraw(device, first.mesh->layout, channels, streams, streamCount,
                                                                 kMaxVertexStreams, BatchMeshVertexCount(*first.mesh));
        device.DrawBuffers(first.mesh->indexBuffer, streams, streamCount, ranges, count, declaration, channels);
        device.AddDrawCallStatsSecondary(primitives, vertices, count);
    }

    // Merges the group by handing its vertices and indices to the device between Begin and End.
    // The totals must be those the grouping loop summed over these same nodes, including the 3
    // extra indices for each strip: two strips of 10 indices give 26.
    void DrawDynamicBatch(GfxDevice& device, const BatchRenderNode* nodes, int count, uint32_t mask, int vertexTotal, int indexTotal,
                          const ChannelAssignment& channels)
    {
        ResolvedNode first;
        Resolve(nodes[0], first);
        BatchVertexSource source;
        VertexChannelsLayout batchLayout;
        BuildBatchVertex(*first.mesh, mask, source, batchLayout);
        if (!device.BeginDynamicBatching(channels, batchLayout, source.BatchStride(), vertexTotal, indexTotal, first.subMesh->topology))
            return;
        for (int i = 0; i < count; ++i)
        {
            ResolvedNode r;
            Resolve(nodes[i], r);
            // Rebuilt for each mesh because data pointer, stride and source offsets may differ
            // between meshes. The batch layout comes out equal to the one given to
            // BeginDynamicBatching, as grouping required.
            BuildBatchVertex(*r.mesh, mask, source, batchLayout);
            // The transform flag is ANDed with the channel mask, so bit 1 must be set in both: a
            // scaled node is renormalised only if the pass also reads the channel with that bit.
            source.renormalize = (nodes[i].transformFlags & channels.sourceMask & kBatchTransformRenormalize) != 0;
            const BatchSubMesh& s = *r.subMesh;
            device.DynamicBatchMesh(nodes[i].world, source, (int)s.firstVertex, (int)s.vertexCount, r.mesh->indexData + s.firstIndex,
                                    (int)s.indexCount);
        }
        device.EndDynamicBatching(0);
    }
}

namespace
{
    // A queue node seen as a renderer: the queue answers for the node it names.
    class QueueNodeRenderer : public BatchRenderer
    {
    public:
        QueueNodeRenderer(const BatchNodeQueue& queue, uint32_t index) : m_Queue(queue), m_Index(index) {}
        const BatchMesh* GetBatchMesh(uint32_t& staticBatchIndex, GfxBuffer*& additionalStream, uint32_t& additionalStride) const override
        {
            // Preset, so a queue that leaves these outputs untouched reports no static batch and
            // no extra stream.
            staticBatchIndex = 0;
            additionalStream = nullptr;
            additionalStride = 0;
            return m_Queue.GetNodeMesh(m_Index, staticBatchIndex, additionalStream, additionalStride);
        }
        bool ApplyCustomProperties(GfxDevice& device, bool shared) const override
        {
            return m_Queue.ApplyNodeCustomProperties(device, m_Index, shared);
        }

    private:
        const BatchNodeQueue& m_Queue;
        uint32_t m_Index;
    };
}

void RenderMultipleMeshesFromNodeQueue(GfxDevice& device, const BatchNodeQueue& queue, const BatchRenderNodeList& list,
                                       const ChannelAssignment& channels, bool sharedProperties)
{
    if (!list.nodes || list.count == 0)
        return;
    // The same rules over the queue's records: each node names its queue node.
    std::vector<QueueNodeRenderer> renderers;
    // The nodes point into this vector, so it must not move once addresses are taken. The space is
    // reserved up front, and the pointers are set in a second loop after the last element has been
    // added.
    renderers.reserve(list.count);
    std::vector<BatchRenderNode> nodes(list.nodes, list.nodes + list.count);
    for (uint32_t i = 0; i < list.count; ++i)
        renderers.emplace_back(queue, list.nodes[i].passThrough);
    for (uint32_t i = 0; i < list.count; ++i)
        nodes[i].renderer = &renderers[i];
    // Copying the list keeps its count and dynamicBatching setting while the caller's nodes stay
    // unchanged. The nodes and renderers are locals, so they last just for the call below.
    BatchRenderNodeList own = list;
    own.nodes = nodes.data();
    RenderMultipleMeshes(device, own, channels, sharedProperties);
}

uint32_t BatchMesh::ChannelMask() const
{
    uint32_t mask = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
        if (layout.channels[c].IsValid())
            mask |= 1u << c;
    return mask;
}

uint32_t GapFilledChannelMask(uint32_t mask)
{
    const uint32_t copy = mask & kCopyChannelsMask;
    if (!copy)
        return mask;
    // The bit-scan builtins are undefined for 0, hence the early return above. For mask 0x29 (bits
    // 0, 3 and 5) the copy part is 0x28, low is 3, high is 5, and the result is 0x39.
    const int low = __builtin_ctz(copy), high = 31 - __builtin_clz(copy);
    for (int b = low; b <= high; ++b)
        mask |= 1u << b;
    return mask;
}

void RenderMultipleMeshes(GfxDevice& device, const BatchRenderNodeList& list, const ChannelAssignment& channels, bool sharedProperties)
{
    if (!list.nodes || list.count == 0)
        return;
    const BatchRenderNode* nodes = list.nodes;
    const int n = (int)list.count;
    // Done once before any draw, with the caller's shared flag, even if the first node turns out
    // to have no mesh. DrawNode applies properties again for its own node, with the flag false.
    if (nodes[0].renderer)
        nodes[0].renderer->ApplyCustomProperties(device, sharedProperties);
    const uint32_t m = GapFilledChannelMask(channels.sourceMask);
    const uint32_t m2 = m & kCopyChannelsMask;

    int p = 0;
    // All nodes before p are dealt with. Every path moves p forward by at least one, since e
    // starts at p + 1, and groups are runs of neighbours, so the draw order is that of the list.
    while (p < n)
    {
        ResolvedNode r;
        if (!Resolve(nodes[p], r))
        {
            ++p; // nothing to draw for this node
            continue;
        }
        const BatchSubMesh& sub = *r.subMesh;
        if (r.staticBatch != 0)
        {
            int e = p + 1;
            int indexTotal = BatchIndexCount(sub);
            for (; e < n; ++e)
            {
                ResolvedNode q;
                // Resolve must come first, as the later tests read through q's pointers. A node
                // with nothing to draw therefore also ends the group.
                if (!Resolve(nodes[e], q) || q.staticBatch != r.staticBatch || q.subMesh->topology != sub.topology ||
                    q.mesh->vertexBuffer != r.mesh->vertexBuffer || q.mesh->indexBuffer != r.mesh->indexBuffer ||
                    !SameLayoutWithin(q.mesh->layout, r.mesh->layout, m))
                    break;
                // The limit is tested after adding, and the node that exceeds it is left to open
                // the next group. If the limit were 30000, lists of 12000 indices would go in
                // pairs: 24000 fits, 36000 does not. A first node above the limit is still drawn,
                // alone.
                indexTotal += BatchIndexCount(*q.subMesh);
                if (indexTotal > GetMaxStaticBatchIndices())
                    break;
            }
            DrawStaticBatch(device, nodes + p, e - p, channels);
            p = e;
            continue;
        }

        BatchVertexSource source;
        VertexChannelsLayout firstLayout;
        if (list.dynamicBatching && DynamicCandidate(nodes[p], r, m, source, firstLayout))
        {
            const uint32_t meshMask = r.mesh->ChannelMask() & m;
            int vertexTotal = (int)sub.vertexCount, indexTotal = BatchIndexCount(sub);
            int e = p + 1;
            for (; e < n; ++e)
            {
                ResolvedNode q;
                BatchVertexSource qs;
                VertexChannelsLayout ql;
                if (!Resolve(nodes[e], q) || q.subMesh->topology != sub.topology || !DynamicCandidate(nodes[e], q, m, qs, ql))
                    break;
                // Tested before the node is added, so the totals stay within the caps. Two lists
                // of 15999 indices fit (31998), but two strips of that length do not, because
                // stitching makes them 2 * 16002 = 32004.
                if (vertexTotal + (int)q.subMesh->vertexCount > kMaxDynamicBatchVertices ||
                    indexTotal + BatchIndexCount(*q.subMesh) > kMaxDynamicBatchIndices)
                    break;
                // The compared layouts are those of the written batch vertex, so meshes that keep
                // their tangents at different offsets can still merge. They must supply the same
                // set of wanted channels, because one layout describes the whole batch.
                bool same = (q.mesh->ChannelMask() & m) == meshMask && qs.BatchStride() == source.BatchStride() &&
                            SameLayoutWithin(ql, firstLayout, 0xFF);
                for (int c = kShaderChannelColor; same && c <= kShaderChannelTexCoord3; ++c)
                    if (m2 & (1u << c))
                        same = q.mesh->layout.channels[c].format == r.mesh->layout.channels[c].format &&
                               q.mesh->layout.channels[c].dimension == r.mesh->layout.channels[c].dimension;
                if (!same)
                    break;
                vertexTotal += (int)q.subMesh->vertexCount;
                indexTotal += BatchIndexCount(*q.subMesh);
            }
            // Merging pays from two nodes up; a lone candidate is drawn from its GPU buffers
            // without copying vertices. Then e is p + 1, so the step below is right for both
            // cases.
            if (e - p >= 2)
                DrawDynamicBatch(device, nodes + p, e - p, m, vertexTotal, indexTotal, channels);
            else
                DrawNode(device, nodes[p], channels);
            p = e;
            continue;
        }
        DrawNode(device, nodes[p], channels);
        ++p;
    }
}
