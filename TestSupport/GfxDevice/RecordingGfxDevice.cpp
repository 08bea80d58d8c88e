/*
 * Implements the graphics device without a GPU: calls are logged by name, and textures, buffers,
 * clears and draws are kept as plain memory for tests to inspect. State set through the device,
 * such as matrices, program and render targets, is copied into a record at each draw, so later
 * changes do not alter earlier draws. Buffers and vertex declarations belong to the device and are
 * freed with it. Readbacks are made up from the last recorded clear, not from the draws.
 */
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

#include "Runtime/GfxDevice/GpuProgram.h"

#include "Runtime/Core/Kernels/VertexKernels.h"
#include "Runtime/Core/Log/LogReport.h"

#include <algorithm>
#include <cstring>

RecordingGfxDevice::RecordingGfxDevice()
{
    m_Renderer = kGfxRendererNull;
    // A 64 x 64 back buffer is active from the start, so code that asks for the current target
    // before binding one finds a surface.
    RenderSurfaceBase color, depth;
    color.width = depth.width = 64;
    color.height = depth.height = 64;
    color.colorSurface = true;
    SetBackBufferColorDepthSurface(&color, &depth);
    m_Active[0] = m_BackBufferColor;
    m_ActiveDepth = m_BackBufferDepth;
    m_ActiveCount = 1;
    m_Initialized = true;
}

RecordingGfxDevice::~RecordingGfxDevice()
{
    ReleaseDeviceResources();
    // The loop ends because DeleteBuffer unlinks the buffer at the head of the list before freeing
    // it.
    for (int kind = 0; kind < 2; ++kind)
        while (GfxBuffer* b = m_BufferLists[kind])
            DeleteBuffer(b);
    for (VertexDeclaration* d : m_Declarations)
        delete d;
    DeallocRenderSurface(m_BackBufferColor);
    DeallocRenderSurface(m_BackBufferDepth);
}

void RecordingGfxDevice::Note(const char* what)
{
    log.emplace_back(what);
    // Keeps only the thread of the latest noted call, which lets a test tell on which thread the
    // device was used.
    lastThread = pthread_self();
}

// Writes the sheet's _Color and _MainTex as text, with the floats cut to integers: a colour of 1,
// 0.5, 0, 1 and texture 7 give "sheet 1 0 0 1 tex 7". A property that is missing adds nothing.
void RecordingGfxDevice::SetShaderPropertiesCopied(const ShaderPropertySheet& sheet)
{
    Note("SetShaderPropertiesCopied");
    std::string text = "sheet";
    float v[16];
    const int color = GetShaderPropertyID("_Color");
    for (int i = 0, n = sheet.GetFloats(color, v); i < n; ++i)
        text += " " + std::to_string((int)v[i]);
    int texture = 0;
    if (sheet.GetTexture(GetShaderPropertyID("_MainTex"), kTexDimAny, texture))
        text += " tex " + std::to_string(texture);
    details.push_back(text);
}

void RecordingGfxDevice::SetComputeUniform(ComputeProgramHandle*, const char* name, int byteSize, const void* data)
{
    Note("SetComputeUniform");
    std::string text = std::string("uniform ") + name + " " + std::to_string(byteSize) + ":";
    // The data is read as whole floats, so 8 bytes holding 2 and 3 end the text with "8: 2 3".
    for (int i = 0; i < byteSize / 4; ++i)
        text += " " + std::to_string((int)static_cast<const float*>(data)[i]);
    details.push_back(text);
}

Matrix4x4f RecordingGfxDevice::GetWorldViewMatrix() const
{
    Matrix4x4f r;
    MultiplyMatrix4x4(m_View, m_World, r);
    return r;
}

void RecordingGfxDevice::Clear(uint32_t flags, const float color[4], float depth, int stencil)
{
    Note("Clear");
    RecordedClear c{flags, {color[0], color[1], color[2], color[3]}, depth, stencil};
    clears.push_back(c);
}

void RecordingGfxDevice::SetTextures(int, int count, const GfxTextureBinding*)
{
    // Empty bindings are left out of the log, so a logged SetTextures means that at least one
    // texture was passed.
    if (count > 0)
        Note("SetTextures");
}

bool RecordingGfxDevice::UploadTexture2D(int id, int dim, const void* data, size_t size, int w, int h, int format, int mips, uint32_t, int)
{
    Note("UploadTexture2D");
    // Rejected uploads are in the log already but create no texture record and leave an existing
    // one unchanged.
    if (!data || w <= 0 || h <= 0 || mips <= 0)
        return false;
    RecordedTexture& t = textures[id];
    t.dimension = dim;
    t.width = w;
    t.height = h;
    t.format = format;
    t.mipCount = mips;
    // A copy, so the caller may free or reuse its pixels after the upload.
    t.data.assign((const uint8_t*)data, (const uint8_t*)data + size);
    return true;
}

bool RecordingGfxDevice::UploadTextureSubData2D(int id, const void* data, size_t size, int mip, int x, int y, int w, int h, int format, int)
{
    Note("UploadTextureSubData2D");
    auto it = textures.find(id);
    if (it == textures.end() || !data || size == 0)
        return false;
    // One-byte texels of level 0 land in the recorded pixels, so tests can read what was written.
    RecordedTexture& t = it->second;
    // The whole rectangle must fit, and both source and recorded data must be large enough, before
    // anything is copied. With a texture 4 wide, a 2 x 2 update at (1, 1) writes two bytes each at
    // offsets 5 and 9. Other formats and mip levels still report success but leave the recorded
    // pixels as they were.
    if (mip == 0 && format == t.format && format == kTexFormatAlpha8 && x >= 0 && y >= 0 && w > 0 && h > 0 &&
        x + w <= t.width && y + h <= t.height && size >= size_t(w) * size_t(h) && t.data.size() >= size_t(t.width) * size_t(t.height))
        for (int row = 0; row < h; ++row)
            std::memcpy(t.data.data() + size_t(y + row) * size_t(t.width) + size_t(x), static_cast<const uint8_t*>(data) + size_t(row) * size_t(w),
                        size_t(w));
    return true;
}

bool RecordingGfxDevice::UploadTextureCube(int id, const void* data, size_t size, size_t, int edge, int format, int mips, uint32_t, int)
{
    Note("UploadTextureCube");
    RecordedTexture& t = textures[id];
    t.dimension = kTexDimCUBE;
    t.width = t.height = edge;
    t.format = format;
    t.mipCount = mips;
    t.data.assign((const uint8_t*)data, (const uint8_t*)data + size);
    return data != nullptr;
}

bool RecordingGfxDevice::UploadTexture3D(int id, const void* data, size_t size, int w, int h, int d, int format, int mips, uint32_t flags)
{
    Note("UploadTexture3D");
    RecordedTexture& t = textures[id];
    t.uploadFlags = flags;
    t.dimension = kTexDim3D;
    t.width = w;
    t.height = h;
    t.depth = d;
    t.format = format;
    t.mipCount = mips;
    t.data.assign((const uint8_t*)data, (const uint8_t*)data + size);
    return data != nullptr;
}

void RecordingGfxDevice::DeleteTexture(int id)
{
    Note("DeleteTexture");
    textures.erase(id);
}

void RecordingGfxDevice::SetShaders(GpuProgram* program, const GpuProgramParameters* params, const uint8_t*, size_t)
{
    Note("SetShaders");
    // Kept for the draws that follow, each of which records the program current at that time.
    m_Program = program;
    // Read now, as a real device does: parameters freed too early show up here.
    shaderValueCounts.push_back(params ? (int)params->GetValueParams().size() : -1);
}

void RecordingGfxDevice::SetShadersThreadable(const GfxShaderSet& shaders, const uint8_t* const values[kShaderStageCount],
                                              const size_t sizes[kShaderStageCount])
{
    for (int i = 0; i < kShaderStageCount; ++i)
    {
        // A stage without values counts as size 0 whatever size was passed, which makes the copy
        // below an empty range. The bytes are copied before the base class receives the call.
        threadableSizes[i] = values[i] ? sizes[i] : 0;
        threadableValues[i].assign(values[i], values[i] + threadableSizes[i]);
    }
    GfxThreadableDevice::SetShadersThreadable(shaders, values, sizes);
}

GfxBuffer* RecordingGfxDevice::CreateIndexBuffer()
{
    Note("CreateIndexBuffer");
    RecordedBuffer* b = new RecordedBuffer();
    b->kind = kGfxBufferIndex;
    // Linking puts the buffer on the list that the destructor walks, so buffers the test never
    // deletes are freed too.
    LinkBuffer(b);
    return b;
}

GfxBuffer* RecordingGfxDevice::CreateVertexBuffer()
{
    Note("CreateVertexBuffer");
    RecordedBuffer* b = new RecordedBuffer();
    b->kind = kGfxBufferVertex;
    LinkBuffer(b);
    return b;
}

void RecordingGfxDevice::UpdateBuffer(GfxBuffer* buffer, int usage, int, uint32_t size, const void* data, uint32_t)
{
    Note("UpdateBuffer");
    if (!buffer)
        return;
    RecordedBuffer* b = static_cast<RecordedBuffer*>(buffer);
    b->usage = usage;
    b->size = size;
    // The old contents are replaced entirely. With null data the buffer has the new size and reads
    // as zeros.
    b->data.assign(size, 0);
    if (data)
        memcpy(b->data.data(), data, size);
}

void* RecordingGfxDevice::BeginBufferWrite(GfxBuffer* buffer, uint32_t offset, uint32_t size)
{
    Note("BeginBufferWrite");
    RecordedBuffer* b = static_cast<RecordedBuffer*>(buffer);
    if (!b)
        return nullptr;
    // Size 0 asks for everything from the offset on: a buffer of 100 bytes with offset 40 gives
    // 60.
    if (size == 0)
        size = b->size > offset ? b->size - offset : 0;
    // The offset is compared first, so the unsigned subtraction after it cannot wrap. An empty
    // range is refused as well.
    if (size == 0 || offset > b->size || size > b->size - offset)
        return nullptr;
    // The caller writes into a separate block, and the buffer's data stays unchanged until
    // EndBufferWrite. Beginning again before that discards the earlier block.
    b->pending.assign(size, 0);
    b->pendingOffset = offset;
    return b->pending.data();
}

void RecordingGfxDevice::EndBufferWrite(GfxBuffer* buffer, uint32_t bytesWritten)
{
    Note("EndBufferWrite");
    RecordedBuffer* b = static_cast<RecordedBuffer*>(buffer);
    if (!b || b->pending.empty())
        return;
    // Only the bytes reported as written are taken, at most the size that was opened: 20 of 60
    // leaves the other 40 in the buffer as they were.
    const uint32_t n = std::min<uint32_t>(bytesWritten, (uint32_t)b->pending.size());
    memcpy(b->data.data() + b->pendingOffset, b->pending.data(), n);
    b->pending.clear();
}

void RecordingGfxDevice::DeleteBuffer(GfxBuffer* buffer)
{
    if (!buffer)
        return;
    // Deleting null returns earlier and leaves no entry in the log.
    Note("DeleteBuffer");
    UnlinkBuffer(buffer);
    delete static_cast<RecordedBuffer*>(buffer);
}

VertexDeclaration* RecordingGfxDevice::GetVertexDeclaration(const VertexChannelsLayout& layout)
{
    // Equal layouts share one declaration, so callers can compare pointers. The device keeps
    // ownership, and callers must not delete the result.
    for (VertexDeclaration* d : m_Declarations)
        if (memcmp(&d->layout, &layout, sizeof(layout)) == 0)
            return d;
    VertexDeclaration* d = new VertexDeclaration();
    d->layout = layout;
    m_Declarations.push_back(d);
    return d;
}

void RecordingGfxDevice::DrawBuffers(GfxBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount,
                                     const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration*, const ChannelAssignment& channels)
{
    Note("DrawBuffers");
    // One call counts as one batch however many ranges it has: three ranges give 1 batch, but
    // three recorded draws and three draw calls in the statistics.
    m_Stats.counters.batches += 1;
    for (int i = 0; i < rangeCount; ++i)
    {
        RecordedDraw d;
        d.indexCount = (int)ranges[i].indexCount;
        d.vertexCount = (int)ranges[i].vertexCount;
        d.topology = ranges[i].topology;
        d.streamCount = streamCount;
        d.firstIndexByte = ranges[i].firstIndexByte;
        d.baseVertex = ranges[i].baseVertex;
        d.firstVertex = ranges[i].firstVertex;
        // Only stream 0 is described in the record; a draw without streams gets stride 0 and a
        // null buffer.
        d.stride = streamCount > 0 && streams ? streams[0].stride : 0;
        d.indexBuffer = indexBuffer;
        d.vertexBuffer = streamCount > 0 && streams ? streams[0].buffer : nullptr;
        d.world = m_World;
        d.view = GetViewMatrix();
        d.blend = m_Blend;
        d.depth = m_Depth;
        d.raster = m_Raster;
        d.program = m_Program;
        // 0 stands for the back buffer or no colour target; otherwise this is the texture being
        // rendered to.
        d.targetTextureID = m_Active[0] && !m_Active[0]->backBuffer ? m_Active[0]->textureID : 0;
        d.channelMask = channels.sourceMask;
        d.negativeScale = m_NegativeScale;
        draws.push_back(d);
        // Primitives are counted from the indices when there is an index buffer and from the
        // vertices otherwise.
        const int n = indexBuffer ? d.indexCount : d.vertexCount;
        m_Stats.AddDrawCall(GetPrimitiveCount(n, d.topology), d.vertexCount);
    }
}

void RecordingGfxDevice::DrawNullGeometry(int topology, int vertexCount, int)
{
    Note("DrawNullGeometry");
    // Only topology, vertex count and world matrix are filled in, and the statistics are not
    // touched.
    RecordedDraw d;
    d.topology = topology;
    d.vertexCount = vertexCount;
    d.world = m_World;
    draws.push_back(d);
}

void RecordingGfxDevice::SetRenderTargets(const RenderTargetSetup& setup)
{
    Note("SetRenderTargets");
    // Slots beyond colorCount are set to null, so a target from an earlier, larger setup does not
    // stay bound.
    for (int i = 0; i < kMaxSupportedRenderTargets; ++i)
        m_Active[i] = i < setup.colorCount ? setup.color[i] : nullptr;
    m_ActiveDepth = setup.depth;
    m_ActiveCount = setup.colorCount;
    m_Stats.counters.renderTargetChanges += 1;
}

RenderSurfaceBase* RecordingGfxDevice::GetActiveRenderColorSurface(int index) const
{
    return index >= 0 && index < m_ActiveCount ? m_Active[index] : nullptr;
}

bool RecordingGfxDevice::CreateRenderColorSurfacePlatform(RenderSurfaceBase*, int)
{
    Note("CreateRenderColorSurface");
    // Lets a test force the failure path of surface creation; the attempt is logged either way.
    return !failSurfaceCreation;
}

bool RecordingGfxDevice::CaptureScreenshot(int, int, int w, int h, uint8_t* rgba32, size_t size)
{
    Note("CaptureScreenshot");
    if (!rgba32 || w <= 0 || h <= 0 || size < (size_t)w * h * 4)
        return false;
    // The image is one flat colour, that of the latest clear on whichever target it hit, or zeros
    // if there was none. Channels are clamped and rounded, so 0.5 becomes 128.
    const float* c = clears.empty() ? nullptr : clears.back().color;
    for (size_t i = 0; i < (size_t)w * h; ++i)
        for (int k = 0; k < 4; ++k)
            rgba32[i * 4 + k] = c ? (uint8_t)(std::clamp(c[k], 0.0f, 1.0f) * 255.0f + 0.5f) : 0;
    return true;
}

bool RecordingGfxDevice::ReadbackImage(ImageReference& image, int x, int y, int w, int h, int dx, int dy)
{
    Note("ReadbackImage");
    if (image.format != kTexFormatRGBA32 || !image.data || dx < 0 || dy < 0 || w > image.width - dx || h > image.height - dy)
        return false;
    std::vector<uint8_t> pixels((size_t)w * h * 4);
    // Goes through CaptureScreenshot, so an accepted readback logs that call as well as its own.
    if (!CaptureScreenshot(x, y, w, h, pixels.data(), pixels.size()))
        return false;
    // Without a row size the rows count as tightly packed. An image 8 pixels wide then has 32-byte
    // rows, and a copy to dx 2, dy 1 starts at byte 40.
    const size_t row = image.rowBytes > 0 ? image.rowBytes : (size_t)image.width * 4;
    // Checked against the end of the last row touched, before any byte is written, so a failed
    // readback leaves the image unchanged.
    if (row * (size_t)(dy + h) > image.dataSize)
        return false;
    for (int r = 0; r < h; ++r)
        memcpy(image.data + row * (dy + r) + (size_t)dx * 4, pixels.data() + (size_t)r * w * 4, (size_t)w * 4);
    return true;
}
