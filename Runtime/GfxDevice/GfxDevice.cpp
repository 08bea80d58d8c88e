/*
 * Holds the parts of the graphics device that need no particular graphics API: texture sizes,
 * shared state objects, surface and buffer bookkeeping, transient geometry and plug-in events. API
 * work is handed on through calls such as CreateRenderColorSurfacePlatform, UpdateBuffer and
 * SetShaders. The dynamic vertex buffer, immediate buffer, batcher and async geometry are made on
 * first use and freed together by ReleaseDeviceResources, which has to run while the device can
 * still delete buffers. The live-device list, texture memory totals, native texture ids and
 * plug-in callbacks are shared by the whole process, each behind its own mutex; members of a
 * device are used here without a lock.
 */
#include "Runtime/GfxDevice/GfxDevice.h"

#include "Runtime/GfxDevice/AsyncUploadManager.h"

#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/Core/Utilities/WeakPtr.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>
#include <mutex>
#include <map>

// ---------------------------------------------------------------------------------------------
// Formats

int GetTextureFormatBytesPerPixel(int format)
{
    switch (format)
    {
    case kTexFormatAlpha8: return 1;
    case kTexFormatARGB4444: case kTexFormatRGB565: case kTexFormatR16: case kTexFormatRGBA4444: case kTexFormatRHalf: return 2;
    case kTexFormatRGB24: case kTexFormatBGR24: return 3;
    case kTexFormatRGBA32: case kTexFormatARGB32: case kTexFormatBGRA32: case kTexFormatRGHalf: case kTexFormatRFloat: return 4;
    case kTexFormatRGBAHalf: case kTexFormatRGFloat: return 8;
    case kTexFormatARGBFloat: case kTexFormatRGBAFloat: return 16;
    // Formats not listed, the block-compressed ones among them, give 0, and ComputeTextureSize
    // passes that on as a size of 0.
    default: return 0;
    }
}

bool IsCompressedTextureFormat(int f)
{
    // The ranges are tested by number, so the values of the format enumeration must stay as they
    // are; ComputeTextureSize depends on the same numbering.
    return (f >= 10 && f <= 12) || (f >= 28 && f <= 36) || (f >= 41 && f <= 59);
}

// Gives the bytes of a single level. 0 stands for an empty size, a format without a known size,
// and a result that does not fit 32 bits, so a caller has to treat 0 as not computable.
uint32_t ComputeTextureSize(int width, int height, int format)
{
    if (width <= 0 || height <= 0)
        return 0;
    // Worked out in 64 bits so that a large product is caught by the final test instead of
    // wrapping: 32768 x 32768 at 4 bytes is exactly 2^32 and returns 0.
    uint64_t size = 0;
    if (format == kTexFormatDXT1 || format == kTexFormatDXT3 || format == kTexFormatDXT5 || (format >= 34 && format <= 36) ||
        (format >= 41 && format <= 47))
    {
        const uint64_t blockBytes = (format == kTexFormatDXT1 || format == 34 || format == 35 || format == 41 || format == 42 ||
                                     format == 45 || format == 46) ? 8 : 16;
        // Partial blocks count as whole ones: 5 x 5 texels at 8 bytes per block take 2 x 2 blocks,
        // 32 bytes, and a 1 x 1 level still takes one block.
        size = (uint64_t)((width + 3) / 4) * (uint64_t)((height + 3) / 4) * blockBytes;
    }
    else if (format >= 30 && format <= 33)
    {
        // PVRTC: 2 or 4 bits per texel over at least the 2 x 2 blocks a level is stored in.
        size = format <= 31 ? ((uint64_t)std::max(width, 16) * (uint64_t)std::max(height, 8) * 2 + 7) / 8
                            : ((uint64_t)std::max(width, 8) * (uint64_t)std::max(height, 8) * 4 + 7) / 8;
    }
    else if (format >= 48 && format <= 59)
    {
        // ASTC: 16-byte blocks of 4x4 to 12x12 texels (RGB and RGBA each use all six sides).
        static const int kSides[6] = {4, 5, 6, 8, 10, 12};
        // The remainder gives both runs of six formats the same sides. Formats 50 and 56 both pick
        // index 2, side 6, so 100 x 100 texels take 17 x 17 blocks, 4624 bytes.
        const int side = kSides[(format - 48) % 6];
        size = (uint64_t)((width + side - 1) / side) * (uint64_t)((height + side - 1) / side) * 16;
    }
    else
    {
        const int bpp = GetTextureFormatBytesPerPixel(format);
        size = (uint64_t)width * (uint64_t)height * (uint64_t)bpp;
    }
    return size > 0xFFFFFFFFull ? 0 : (uint32_t)size;
}

// Counts the levels down to 1 x 1 x 1 by halving the longest side, rounding down: 256 x 64 x 1
// gives 9 and 100 x 100 x 1 gives 7. Sizes of 1 or less give 1.
int CalculateMipMapCount(int width, int height, int depth)
{
    int m = width > height ? width : height;
    m = m > depth ? m : depth;
    int count = 1;
    while (m > 1)
    {
        m >>= 1;
        ++count;
    }
    return count;
}


// ---------------------------------------------------------------------------------------------
// State interning

template<typename Desc, typename Obj>
struct GfxDevice::StateMap
{
    // Orders descriptions by their raw bytes, so a new field takes part without further code, but
    // so does every padding byte.
    struct Less
    {
        bool operator()(const Desc& a, const Desc& b) const { return memcmp(&a, &b, sizeof(Desc)) < 0; }
    };
    std::map<Desc, Obj*, Less> map;
    // Returns the one object for a description, making it at first sight, so equal states can be
    // compared by pointer. The map keeps ownership: callers must not delete the result.
    Obj* Intern(const Desc& d)
    {
        auto it = map.find(d);
        if (it != map.end())
            return it->second;
        Obj* o = new Obj{d};
        map.emplace(d, o);
        return o;
    }
    ~StateMap()
    {
        for (auto& kv : map)
            delete kv.second;
    }
};

// One map for each kind of state. The device holds them through a pointer and deletes them last,
// so state objects live as long as their device and are never evicted before.
struct GfxDevice::StateMaps
{
    StateMap<GfxBlendState, DeviceBlendState> blend;
    StateMap<GfxDepthState, DeviceDepthState> depth;
    StateMap<GfxStencilState, DeviceStencilState> stencil;
    StateMap<GfxRasterState, DeviceRasterState> raster;
};

namespace
{
    // Zero-initialised and shared by all devices; the constructor points each shader stage at it,
    // so the stage pointers are valid from the start.
    const BuiltinMatrixParam kDefaultBuiltinMatrixParams[kBuiltinMatrixParamCount] = {};
    std::atomic<int> s_TextureIDCounter{0};
    std::atomic<int> s_ComputeBufferIDCounter{0};
}

namespace
{
    std::mutex s_LiveDevicesLock;
    std::vector<GfxDevice*>& LiveDevices()
    {
        // A static inside the function is built at the first call, so the list exists even if a
        // device is made while other files' globals are still being initialised.
        static std::vector<GfxDevice*> devices;
        return devices;
    }
    // The constructor adds 1 to the fetched value, so the first serial is 1 and 0 can mean no
    // device.
    std::atomic<uint64_t> s_DeviceSerials{0};
}

// Looks a device up by serial because an address may be reused by a later device while a serial is
// not. The lock ends with the call, so the caller must make sure the device is not destroyed while
// it uses the result.
GfxDevice* FindLiveGfxDevice(uint64_t serial)
{
    if (serial == 0)
        return nullptr;
    std::lock_guard<std::mutex> lock(s_LiveDevicesLock);
    for (GfxDevice* d : LiveDevices())
        if (d->GetSerial() == serial)
            return d;
    return nullptr;
}

GfxDevice::GfxDevice()
    : m_StateMaps(new StateMaps()), m_Serial(s_DeviceSerials.fetch_add(1, std::memory_order_relaxed) + 1)
{
    {
        std::lock_guard<std::mutex> lock(s_LiveDevicesLock);
        LiveDevices().push_back(this);
    }
    for (int i = 0; i < kShaderStageCount; ++i)
        m_BuiltinMatrixParams[i] = kDefaultBuiltinMatrixParams;
}

GfxDevice::~GfxDevice()
{
    {
        // Leaves the list before anything is released, so a lookup cannot return a device whose
        // base members are already being freed.
        std::lock_guard<std::mutex> lock(s_LiveDevicesLock);
        std::vector<GfxDevice*>& live = LiveDevices();
        live.erase(std::remove(live.begin(), live.end(), this), live.end());
    }
    // Devices release these in their own destructor (their buffers need the complete device);
    // this is the last resort for a device that did not.
    ReleaseDeviceResources();
    delete m_StateMaps;
}

// An immediate buffer is reset only if it exists; none is created just to be cleared.
void GfxDevice::InvalidateState()
{
    m_UserBackface = false;
    m_ForcedCullMode = -1;
    // Colour, normal and texture coordinates set before the state was lost are not carried on.
    if (m_Immediate)
        ResetImmediateAttributes(*m_Immediate);
}

DeviceBlendState* GfxDevice::CreateBlendState(const GfxBlendState& s)
{
    GfxBlendState key = s;
    // The map compares whole descriptions, so leftover bytes in the padding would give two equal
    // states separate objects.
    key.padding = 0;
    return m_StateMaps->blend.Intern(key);
}

DeviceDepthState* GfxDevice::CreateDepthState(const GfxDepthState& s)
{
    return m_StateMaps->depth.Intern(s);
}

DeviceStencilState* GfxDevice::CreateStencilState(const GfxStencilState& s)
{
    GfxStencilState key = s;
    key.padding = 0;
    return m_StateMaps->stencil.Intern(key);
}

DeviceRasterState* GfxDevice::CreateRasterState(const GfxRasterState& s)
{
    return m_StateMaps->raster.Intern(s);
}

// ---------------------------------------------------------------------------------------------
// Transforms

void GfxDevice::SetWorldMatrixAndType(const Matrix4x4f& matrix, int transformType)
{
    SetWorldMatrix(matrix);
    // Only bit 2 of the type matters here: 5 turns the negative-scale winding on, 3 turns it off.
    SetNegativeScaleWinding((transformType & 4) != 0);
}

// Turns an OpenGL-style projection into one for devices with a depth range of 0 to 1, in place.
// Elements are stored by column, so row r of column c is m[c * 4 + r]. With openGL set the matrix
// is left alone and flip has no effect.
void GfxDevice::CalculateDeviceProjectionMatrix(Matrix4x4f& m, bool openGL, bool flip)
{
    if (openGL)
        return;
    // Negating the whole second row negates clip-space y, which turns the picture upside down.
    if (flip)
    {
        m[1] = -m[1];
        m[5] = -m[5];
        m[9] = -m[9];
        m[13] = -m[13];
    }
    // Replaces z by (z + w) / 2: the near plane, z = -w, goes to 0 and the far plane, z = w, stays
    // at w. Applying it twice to one matrix would squeeze the depth range again.
    for (int c = 0; c < 4; ++c)
        m[c * 4 + 2] = 0.5f * m[c * 4 + 2] + 0.5f * m[c * 4 + 3];
}

void GfxDevice::SetInvertProjectionMatrix(bool flag)
{
    // The flip below is a negation in place, so repeating it for an unchanged flag would undo it.
    if (flag == m_InvertProjection)
        return;
    m_InvertProjection = flag;
    m_BuiltinParams.vectors[kShaderVecProjectionParams][0] = flag ? -1.0f : 1.0f;
    Matrix4x4f& proj = m_BuiltinParams.matrices[kShaderMatProj];
    proj[5] = -proj[5];
    proj[13] = -proj[13];
}

void GfxDevice::SetLODFade(float fade)
{
    float f = fade * 16.0f;
    // Rounds down to sixteenths, so 0.53 becomes step 8. NaN, infinities and out-of-range values
    // are dealt with before the cast, because converting them to int is undefined.
    int s = std::isfinite(f) ? (f >= 16.0f ? 16 : (f <= 0.0f ? 0 : (int)std::floor(f))) : 0;
    // The top step is held at 15/16: a fade of 1 gives step 16 but stores 0.9375 here, while the
    // first component keeps the exact fade.
    const float q = s > 15 ? 15.0f / 16.0f : (float)s / 16.0f;
    float* v = m_BuiltinParams.vectors[kShaderVecLODFade];
    v[0] = fade;
    v[1] = q;
    v[2] = 0.0f;
    v[3] = 0.0f;
}

// Converts between a top-left and a bottom-left origin. With height 600, y 100 and rectangle
// height 200 the edges become 500 and 300, giving y 300 and height 200. x and width are untouched.
RectInt GfxDevice::FlipRectVertically(const RectInt& r, int height)
{
    const int top = height - r.y;
    const int bottom = top - r.height;
    RectInt out = r;
    // Taking the smaller edge as y also copes with a negative rectangle height.
    int y = top < bottom ? top : bottom;
    y = y < 0 ? 0 : y;
    // Measured from the clamped y, so what lies below 0 is cut off and not moved: y 500 and height
    // 200 in 600 rows give y 0 and height 100.
    int h = (top > bottom ? top : bottom) - y;
    out.y = y;
    out.height = h < 0 ? 0 : h;
    return out;
}

// ---------------------------------------------------------------------------------------------
// Ids

int GfxDevice::CreateTextureID()
{
    // fetch_add returns the value before the addition, so the first id is 1. The counter belongs
    // to the process, so textures of different devices do not share an id.
    return s_TextureIDCounter.fetch_add(1, std::memory_order_seq_cst) + 1;
}

namespace
{
// Uploads run on the render thread; the budget is read on the main thread.
struct TextureMemoryRegistry
{
    // Guards the map and the total together; the total must equal the sum of the map's values
    // whenever the lock is free.
    std::mutex mutex;
    std::unordered_map<int, uint64_t> bytes;
    uint64_t total = 0;
};
TextureMemoryRegistry& TextureMemory()
{
    static TextureMemoryRegistry registry;
    return registry;
}
} // namespace

// Sets the size of a texture and does not add to it; 0 removes the entry.
void GfxDevice::SetTextureMemory(int textureID, uint64_t bytes)
{
    TextureMemoryRegistry& r = TextureMemory();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.bytes.find(textureID);
    if (it != r.bytes.end())
    {
        // The old size comes off first and the new one is added at the end: going from 1000 to 400
        // bytes lowers the total by 600.
        r.total -= it->second;
        if (bytes == 0)
        {
            r.bytes.erase(it);
            return;
        }
        it->second = bytes;
    }
    else if (bytes == 0)
        return;
    else
        r.bytes.emplace(textureID, bytes);
    r.total += bytes;
}

uint64_t GfxDevice::GetTextureMemoryTotal()
{
    TextureMemoryRegistry& r = TextureMemory();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.total;
}

// A texture removed after this is no longer in the map, so setting it to 0 does nothing and the
// total cannot drop below zero.
void GfxDevice::ResetTextureMemory()
{
    TextureMemoryRegistry& r = TextureMemory();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.bytes.clear();
    r.total = 0;
}

int GfxDevice::CreateComputeBufferID()
{
    // Counted apart from textures, so a compute buffer and a texture can carry the same number.
    return s_ComputeBufferIDCounter.fetch_add(1, std::memory_order_seq_cst) + 1;
}

// ---------------------------------------------------------------------------------------------
// Programs

GpuProgram* GfxDevice::CreateGpuProgram(int programType, const char* source, size_t sourceSize, GpuProgramParameters* outParams)
{
    return CreateGpuProgramForRenderer(m_Renderer, programType, source, sourceSize, outParams);
}

void GfxDevice::DestroyGpuProgram(GpuProgram* program)
{
    delete program;
}

// Does nothing with its arguments here. Both SetShadersMainThread and SetShadersThreadable end in
// this call, with a null program when there is nothing to bind.
void GfxDevice::SetShaders(GpuProgram*, const GpuProgramParameters*, const uint8_t*, size_t)
{
}

// ---------------------------------------------------------------------------------------------
// Render surfaces

RenderSurfaceBase* GfxDevice::AllocRenderSurface(bool colorSurface)
{
    // The record size is asked of the device because its surface record may be larger than
    // RenderSurfaceBase.
    const size_t size = GetRenderSurfaceRecordSize();
    void* mem = ZAVEL_MALLOC_ALIGNED(kMemGfxDevice, size, 16);
    // Only the base constructor runs below, so whatever a device keeps past the base part starts
    // as zero bytes and must be valid that way.
    memset(mem, 0, size);
    RenderSurfaceBase* s = new (mem) RenderSurfaceBase();
    s->samples = 1;
    s->colorSurface = colorSurface;
    return s;
}

// Frees the memory without running a destructor, so anything the record refers to must be released
// first, as DestroyRenderSurface does through the platform call.
void GfxDevice::DeallocRenderSurface(RenderSurfaceBase* surface)
{
    if (surface)
        ZAVEL_FREE(kMemGfxDevice, surface);
}

RenderSurfaceBase* GfxDevice::CreateRenderColorSurface(int textureID, int width, int height, int samples, int depth,
                                                       int dimension, int format, uint32_t flags)
{
    RenderSurfaceBase* s = AllocRenderSurface(true);
    s->textureID = textureID;
    s->width = width;
    s->height = height;
    s->depth = depth;
    s->samples = samples;
    s->flags = flags;
    s->dim = dimension;
    s->backBuffer = false;
    // The record is filled in before this call so that the platform code can read it. A failure
    // does not return null: the surface comes back with kSurfaceNoStorage set, and the caller has
    // to test that flag.
    if (!CreateRenderColorSurfacePlatform(s, format))
        s->flags |= kSurfaceNoStorage;
    return s;
}

RenderSurfaceBase* GfxDevice::CreateRenderDepthSurface(int textureID, int width, int height, int samples, int dimension,
                                                       int depthFormat, uint32_t flags)
{
    RenderSurfaceBase* s = AllocRenderSurface(false);
    s->textureID = textureID;
    s->width = width;
    s->height = height;
    s->depth = 1;
    s->samples = samples;
    s->flags = flags;
    s->dim = dimension;
    s->backBuffer = false;
    if (!CreateRenderDepthSurfacePlatform(s, depthFormat))
        s->flags |= kSurfaceNoStorage;
    return s;
}

// Back-buffer surfaces are refused and the caller's pointer is then left as it was. Otherwise that
// pointer is set to null; other copies of it are not, and must no longer be used.
void GfxDevice::DestroyRenderSurface(RenderSurfaceBase*& surface)
{
    if (!surface || surface->backBuffer)
        return;
    // Comes first because the platform code still needs the record that the next line frees.
    DestroyRenderSurfacePlatform(surface);
    DeallocRenderSurface(surface);
    surface = nullptr;
}

// Measured on colour surface 0; without one the target counts as 0 wide.
int GfxDevice::GetCurrentTargetWidth() const
{
    const RenderSurfaceBase* s = GetActiveRenderColorSurface(0);
    return s ? s->width : 0;
}

int GfxDevice::GetCurrentTargetHeight() const
{
    const RenderSurfaceBase* s = GetActiveRenderColorSurface(0);
    return s ? s->height : 0;
}

// Copies the whole device record byte for byte, so both surfaces must come from this device and
// afterwards refer to the same platform objects. The copy also overwrites flags such as
// backBuffer.
void GfxDevice::CopyRenderSurfaceDesc(RenderSurfaceBase* dst, const RenderSurfaceBase* src)
{
    if (dst && src && dst != src)
        memcpy((void*)dst, (const void*)src, GetRenderSurfaceRecordSize());
}

// The device keeps its own records and copies into them, so their addresses stay the same when the
// back buffer changes and the caller keeps its surfaces. A null argument leaves that half as it
// was.
void GfxDevice::SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    if (color)
    {
        if (!m_BackBufferColor)
            m_BackBufferColor = AllocRenderSurface(true);
        CopyRenderSurfaceDesc(m_BackBufferColor, color);
        // Set after the copy, which would overwrite it. The flag is what makes
        // DestroyRenderSurface leave this record alone.
        m_BackBufferColor->backBuffer = true;
    }
    if (depth)
    {
        if (!m_BackBufferDepth)
            m_BackBufferDepth = AllocRenderSurface(false);
        CopyRenderSurfaceDesc(m_BackBufferDepth, depth);
        m_BackBufferDepth->backBuffer = true;
    }
}

bool GfxDevice::IsRenderTextureSizeSupported(int width, int height) const
{
    const int maxSize = GetGraphicsCaps().maxRenderTextureSize;
    return width <= maxSize && height <= maxSize;
}

// ---------------------------------------------------------------------------------------------
// Buffer lists

void GfxDevice::LinkBuffer(GfxBuffer* b)
{
    if (!b)
        return;
    // Index buffers use list 1 and every other kind list 0. A buffer's kind must not change while
    // it is linked, or UnlinkBuffer would look at the wrong head.
    GfxBuffer*& head = m_BufferLists[b->kind == kGfxBufferIndex ? 1 : 0];
    // Linking the head again would make it its own successor and the list endless. Only the head
    // is recognised, so a buffer further down must be unlinked before it is linked again.
    if (head == b)
        return;
    b->listPrev = nullptr;
    b->listNext = head;
    if (head)
        head->listPrev = b;
    head = b;
}

void GfxDevice::UnlinkBuffer(GfxBuffer* b)
{
    if (!b)
        return;
    GfxBuffer*& head = m_BufferLists[b->kind == kGfxBufferIndex ? 1 : 0];
    // A buffer without a predecessor is either the head or not linked at all; comparing with the
    // head keeps the second case from replacing the list.
    if (b->listPrev)
        b->listPrev->listNext = b->listNext;
    else if (head == b)
        head = b->listNext;
    if (b->listNext)
        b->listNext->listPrev = b->listPrev;
    // With both links cleared, a second unlink changes nothing.
    b->listPrev = b->listNext = nullptr;
}

// Walks the list, so the cost grows with the number of buffers.
int GfxDevice::CountBuffers(int kind) const
{
    int n = 0;
    for (const GfxBuffer* b = m_BufferLists[kind == kGfxBufferIndex ? 1 : 0]; b; b = b->listNext)
        ++n;
    return n;
}

// ---------------------------------------------------------------------------------------------
// Immediate mode and transient geometry

#include "Runtime/GfxDevice/AsyncGeometry.h"
#include "Runtime/GfxDevice/DynamicBatching.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/Core/Log/LogReport.h"

#include <algorithm>
#include <array>
#include <vector>

DynamicVBO* GfxDevice::CreateDynamicVBO()
{
    // Shared buffers sized by what is asked; a device with its own needs overrides this.
    return new GenericDynamicVBO(*this, kGfxBufferUsageStream, 0, 0);
}

// The reference is good until ReleaseDynamicVBO or ReleaseDeviceResources; a later call then makes
// a new buffer.
DynamicVBO& GfxDevice::GetDynamicVBO()
{
    if (!m_DynamicVBO)
        m_DynamicVBO = CreateDynamicVBO();
    return *m_DynamicVBO;
}

void GfxDevice::ReleaseDynamicVBO()
{
    // Jobs may still be writing into its open chunk.
    if (m_AsyncGeometry != nullptr)
        m_AsyncGeometry->SyncAllAsyncCommands();
    delete m_DynamicVBO;
    m_DynamicVBO = nullptr;
}

void GfxDevice::BeginDynamicVBOFrame(uint32_t frameIndex)
{
    // An immediate batch left open would write into memory the buffer hands out again: it is
    // closed (its frame is over, so it is not drawn).
    if (m_Immediate && m_Immediate->IsOpen())
    {
        ErrorString("ImmediateEnd: an immediate batch was still open when the frame ended; it is dropped");
        m_Immediate->End();
    }
    // Only the low 16 bits are passed on, so frame 65536 arrives as 0.
    GetDynamicVBO().NewFrame(frameIndex & 0xFFFF);
}

// Does the same work as a frame start, so an open immediate batch is dropped here too.
void GfxDevice::ResetDynamicVBO(uint32_t endedFrame)
{
    BeginDynamicVBOFrame(endedFrame);
}

ImmediateModeBuffer& GfxDevice::GetImmediateModeBuffer()
{
    if (!m_Immediate)
        m_Immediate = new ImmediateModeBuffer(*this);
    return *m_Immediate;
}

DynamicBatcher& GfxDevice::GetDynamicBatcher()
{
    if (!m_Batcher)
        m_Batcher = new DynamicBatcher(*this);
    return *m_Batcher;
}

// Opens a batch that DynamicBatchMesh fills and EndDynamicBatching closes; all three go to the
// same batcher, so one batch is built at a time.
bool GfxDevice::BeginDynamicBatching(const ChannelAssignment& channels, const VertexChannelsLayout& layout, int stride, int vertexCount,
                                     int indexCount, int topology)
{
    return GetDynamicBatcher().Begin(layout, channels, stride, vertexCount, indexCount, topology);
}

void GfxDevice::DynamicBatchMesh(const Matrix4x4f& matrix, const BatchVertexSource& source, int firstVertex, int vertexCount,
                                 const uint16_t* indices, int indexCount)
{
    GetDynamicBatcher().AddMesh(matrix, source, firstVertex, vertexCount, indices, indexCount);
}

void GfxDevice::EndDynamicBatching(int transformType)
{
    GetDynamicBatcher().End(transformType);
}

AsyncGeometry& GfxDevice::GetAsyncGeometry()
{
    if (!m_AsyncGeometry)
        m_AsyncGeometry = new AsyncGeometry(*this);
    return *m_AsyncGeometry;
}

// Returns a shared stream that repeats one 8-byte pattern for at least vertexCount vertices. It is
// kept for later calls and grows in place, so the buffer pointer stays the same. The device owns
// it; an unknown kind or too large a count gives null.
GfxBuffer* GfxDevice::GetDefaultStream(int kind, int vertexCount)
{
    if (kind < 0 || kind > 1)
        return nullptr;
    static const uint8_t kPatterns[2][8] = {{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, {0, 0, 0xFF, 0, 0xFF, 0, 0, 0}};
    // Counts below 2, zero and negative ones included, ask for one vertex, so the buffer is never
    // empty.
    const uint32_t m = vertexCount < 2 ? 1u : (uint32_t)vertexCount;
    // The limit keeps the doubling below at 2^24 or less and the byte size, 8 times that, well
    // inside 32 bits.
    if (m > (1u << 24))
    {
        ErrorStringMsg("GetDefaultStream: %d vertices", vertexCount);
        return nullptr;
    }
    if (!m_DefaultStreams[kind])
        m_DefaultStreams[kind] = CreateVertexBuffer();
    if (m_DefaultStreamVertices[kind] < m)
    {
        // Rounds up to a power of two: 1000 vertices fill 1024, 8192 bytes, and later requests up
        // to 1024 need no upload.
        uint32_t p = 1;
        while (p < m)
            p <<= 1;
        std::vector<uint8_t> data((size_t)p * 8);
        for (uint32_t v = 0; v < p; ++v)
            memcpy(&data[(size_t)v * 8], kPatterns[kind], 8);
        UpdateBuffer(m_DefaultStreams[kind], kGfxBufferUsageStatic, kGfxBufferModeDynamic, p * 8, data.data(), 0);
        m_DefaultStreamVertices[kind] = p;
    }
    return m_DefaultStreams[kind];
}

VertexDeclaration* VertexDeclarationCache::GetVertexDeclaration(const VertexChannelsLayout& layout)
{
    // The key is the raw bytes of the layout, so layouts share a declaration only if every byte
    // agrees.
    std::vector<uint8_t> key((const uint8_t*)&layout, (const uint8_t*)&layout + sizeof(layout));
    auto it = m_Declarations.find(key);
    if (it != m_Declarations.end())
        return it->second;
    VertexDeclaration* declaration = CreateVertexDeclaration(layout);
    // A failed creation is not stored, so the next request for the same layout tries again.
    if (declaration)
        m_Declarations.emplace(std::move(key), declaration);
    return declaration;
}

// The cache owns its declarations, so pointers handed out earlier are dead after this.
void VertexDeclarationCache::Clear()
{
    for (auto& kv : m_Declarations)
        DestroyVertexDeclaration(kv.second);
    m_Declarations.clear();
}

// This and the next two functions differ only in the memory label passed to Release, so data has
// to go to the one that matches its label.
void GfxDevice::ReleaseSharedMeshData(ThreadSharedObject* data)
{
    if (data)
        data->Release(kMemVertexData);
}

void GfxDevice::ReleaseSharedTextureData(ThreadSharedObject* data)
{
    if (data)
        data->Release(kMemTexture);
}

void GfxDevice::ReleaseAsyncCommandArg(ThreadSharedObject* data)
{
    if (data)
        data->Release(kMemTempJobAlloc);
}

void GfxDevice::RunAfterFence(void (*function)(void* userData), void* userData, JobFence& fence)
{
    // The jobs are finished first because the function may free or reuse what they work on. The
    // wait blocks the calling thread, and it takes place even when there is no function.
    if (!fence.IsEmpty())
        CompleteJobFence(fence);
    if (function)
        function(userData);
}

// Can run twice, from a device's destructor and again from the base one: each pointer is cleared,
// so the second pass finds nothing. Async geometry goes first and the dynamic buffer last, because
// jobs and an open immediate batch write into that buffer's memory.
void GfxDevice::ReleaseDeviceResources()
{
    delete m_AsyncGeometry; // waits for its jobs and closes their memory
    m_AsyncGeometry = nullptr;
    for (int kind = 0; kind < 2; ++kind)
    {
        if (m_DefaultStreams[kind])
            DeleteBuffer(m_DefaultStreams[kind]);
        m_DefaultStreams[kind] = nullptr;
        m_DefaultStreamVertices[kind] = 0;
    }
    delete m_Batcher;
    m_Batcher = nullptr;
    delete m_Immediate;
    m_Immediate = nullptr;
    delete m_DynamicVBO;
    m_DynamicVBO = nullptr;
}

void GfxDevice::ImmediateBegin(int topology, const ChannelAssignment* channels)
{
    // A bad topology is reported and no batch is opened for it.
    if (topology < 0 || topology >= kPrimitiveTypeCount)
    {
        ErrorStringMsg("ImmediateBegin: unknown topology %d", topology);
        return;
    }
    GetImmediateModeBuffer().Begin(topology, channels);
}

void GfxDevice::ImmediateEnd() { GetImmediateModeBuffer().End(); }
void GfxDevice::ImmediateVertex(float x, float y, float z) { GetImmediateModeBuffer().Vertex(x, y, z); }
void GfxDevice::ImmediateNormal(float x, float y, float z) { GetImmediateModeBuffer().Normal(x, y, z); }
void GfxDevice::ImmediateColor(float r, float g, float b, float a) { GetImmediateModeBuffer().Color(r, g, b, a); }
void GfxDevice::ImmediateTexCoord(int unit, float x, float y, float z) { GetImmediateModeBuffer().TexCoord(unit, x, y, z); }

void GfxDevice::ImmediateTexCoordAll(float x, float y, float z)
{
    for (int unit = 0; unit < 4; ++unit)
        GetImmediateModeBuffer().TexCoord(unit, x, y, z);
}

namespace
{
    // The sphere stand-in: a regular dodecahedron with five-fold symmetry about z. Its 20 unit
    // vertex directions are (0.607, 0, 0.795) and (0.982, 0, 0.188) turned by multiples of 72
    // degrees about z, and the negations of those ten, each component rounded to three places.
    // Faces are found from the vertices: the outward normal of two edges at a vertex picks the
    // five vertices of its face, ordered around that normal.
    const std::vector<std::array<Vector3f, 5>>& DodecahedronFaces()
    {
        // Computed at the first call and kept; C++ makes other threads wait while a local static
        // is being initialised.
        static const std::vector<std::array<Vector3f, 5>> faces = [] {
            auto round3 = [](float v) { return std::round(v * 1000.0f) / 1000.0f; };
            auto dot = [](const Vector3f& a, const Vector3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
            auto cross = [](const Vector3f& a, const Vector3f& b) {
                return Vector3f(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
            };
            auto normalize = [&](const Vector3f& v) {
                const float l = std::sqrt(dot(v, v));
                return Vector3f(v.x / l, v.y / l, v.z / l);
            };
            std::vector<Vector3f> vertices;
            // Exact ring radii and heights; the stored components are these rounded.
            for (const Vector3f& base : {Vector3f(0.6070619982f, 0, 0.7946544723f), Vector3f(0.9822469464f, 0, 0.1875924741f)})
                for (int k = 0; k < 5; ++k)
                {
                    const float a = k * 1.2566370614f; // 72 degrees
                    const Vector3f v(round3(base.x * std::cos(a)), round3(base.x * std::sin(a)), round3(base.z));
                    vertices.push_back(v);
                    vertices.push_back(Vector3f(-v.x, -v.y, -v.z));
                }
            std::vector<Vector3f> normals;
            std::vector<std::array<Vector3f, 5>> result;
            for (const Vector3f& a : vertices)
            {
                // The three nearest vertices are a's neighbours along the edges.
                std::vector<Vector3f> near(vertices);
                // The vertex itself has distance 0 and sorts to the front, so its neighbours are
                // entries 1 to 3.
                std::sort(near.begin(), near.end(), [&](const Vector3f& p, const Vector3f& q) {
                    return dot(p - a, p - a) < dot(q - a, q - a);
                });
                for (int i = 1; i <= 3; ++i)
                    for (int j = i + 1; j <= 3; ++j)
                    {
                        // Three faces meet at each vertex, one for each pair of its neighbours,
                        // and the cross product of the two edges is normal to that face.
                        Vector3f n = normalize(cross(near[i] - a, near[j] - a));
                        // The solid is centred on the origin, so an outward normal points to the
                        // same side as the vertex.
                        if (dot(n, a) < 0)
                            n = Vector3f(-n.x, -n.y, -n.z);
                        bool known = false;
                        // Each face is met again from its other corners. Normals of neighbouring
                        // faces have a dot product of about 0.45, so 0.99 tells them apart in
                        // spite of the rounded vertices.
                        for (const Vector3f& m : normals)
                            known = known || dot(m, n) > 0.99f;
                        if (known)
                            continue;
                        std::vector<Vector3f> corners;
                        // A face's corners lie at the same height along its normal. The tolerance
                        // absorbs the rounding to three places; the next vertices are about 0.6
                        // lower.
                        for (const Vector3f& v : vertices)
                            if (std::fabs(dot(v, n) - dot(a, n)) < 0.02f)
                                corners.push_back(v);
                        if (corners.size() != 5)
                            continue;
                        normals.push_back(n);
                        // Removing the part along n leaves a direction within the face. With w it
                        // forms two axes by which the corners are sorted by angle, so that
                        // neighbours in the array share an edge.
                        const Vector3f u = normalize(corners[0] - n * dot(corners[0], n));
                        const Vector3f w = cross(n, u);
                        std::sort(corners.begin(), corners.end(), [&](const Vector3f& p, const Vector3f& q) {
                            return std::atan2(dot(p, w), dot(p, u)) < std::atan2(dot(q, w), dot(q, u));
                        });
                        std::array<Vector3f, 5> face;
                        std::copy(corners.begin(), corners.end(), face.begin());
                        result.push_back(face);
                    }
            }
            return result;
        }();
        return faces;
    }
}

void GfxDevice::ImmediateShape(int shape, float x, float y, float z, float s)
{
    if (shape == 0)
    {
        ImmediateBegin(kPrimitiveQuads);
        ImmediateNormal(0, 0, 0);
        static const int kFaces[6][4][3] = {
            {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}}, {{-1, -1, 1}, {-1, 1, 1}, {1, 1, 1}, {1, -1, 1}},
            {{-1, -1, -1}, {-1, 1, -1}, {-1, 1, 1}, {-1, -1, 1}}, {{1, -1, -1}, {1, -1, 1}, {1, 1, 1}, {1, 1, -1}},
            {{-1, -1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, -1, -1}}, {{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}}};
        for (const auto& face : kFaces)
            for (const auto& c : face)
                ImmediateVertex(x + c[0] * s, y + c[1] * s, z + c[2] * s);
        ImmediateEnd();
    }
    else if (shape == 1)
    {
        ImmediateBegin(kPrimitiveTriangles);
        ImmediateNormal(0, 0, 0);
        // The faces of the unit solid lie 0.7947 from its centre and the factor is the inverse of
        // that, so they touch a sphere of radius s while the corners reach about 1.26 s.
        const float r = s * 1.258408f;
        for (const auto& face : DodecahedronFaces())
            for (int t = 1; t < 4; ++t)
                for (int k : {0, t, t + 1})
                    ImmediateVertex(x + face[k].x * r, y + face[k].y * r, z + face[k].z * r);
        ImmediateEnd();
    }
    else
        ErrorString("Unknown ImmediateShape");
}

void GfxDevice::AsyncResourceUpload(int timeSliceMs, int bufferSizeMB)
{
    AsyncUploadTimeSlice(*this, timeSliceMs, bufferSizeMB);
}

bool GfxDevice::SyncAsyncResourceUpload(AsyncUploadRequest* request, int32_t completionValue, int bufferSizeMB)
{
    return WaitForAsyncUpload(*this, request, completionValue, bufferSizeMB);
}

// ---------------------------------------------------------------------------------------------
// Programs from property sheets

void GfxDevice::SetShadersMainThread(const GfxShaderSet& shaders, const ShaderPropertySheet& properties)
{
    // One program holds every stage on the devices of this platform: the vertex stage's.
    GpuProgram* program = shaders.programs[kShaderVertex];
    const GpuProgramParameters* params = shaders.params[kShaderVertex];
    // Without a program or its parameters nothing can be written or bound, so the device is told
    // to use none.
    if (!program || !params)
    {
        SetShaders(nullptr, nullptr, nullptr, 0);
        return;
    }
    // Built-in values are read from the device at this moment, so matrices and vectors must be set
    // before this call.
    BuiltinParamSource builtins(m_BuiltinParams);
    // Local to this call, so SetShaders has to use or copy the bytes before it returns.
    std::vector<uint8_t> values;
    params->WriteValueBuffer(properties, &builtins, values);
    SetShaders(program, params, values.data(), values.size());
}

void GfxThreadableDevice::SetShadersMainThread(const GfxShaderSet&, const ShaderPropertySheet&)
{
    ErrorString("Don't call SetShadersMainThread on threadable device! Use GraphicsHelper instead");
}

// Takes value bytes that are already written and so reads no property sheet; only the vertex
// stage's entries are used.
void GfxThreadableDevice::SetShadersThreadable(const GfxShaderSet& shaders, const uint8_t* const values[kShaderStageCount],
                                               const size_t sizes[kShaderStageCount])
{
    SetShaders(shaders.programs[kShaderVertex], shaders.params[kShaderVertex], values[kShaderVertex], sizes[kShaderVertex]);
}

// ---------------------------------------------------------------------------------------------
// Native textures

namespace
{
    std::mutex s_TextureIdMapLock;
    std::unordered_map<int, intptr_t>& TextureIds()
    {
        static std::unordered_map<int, intptr_t> map;
        return map;
    }
}

// A second call for the same id replaces the first. Only the handle is recorded; the map never
// frees a native texture.
void TextureIdMap::Set(int textureID, intptr_t nativeTexture)
{
    std::lock_guard<std::mutex> guard(s_TextureIdMapLock);
    TextureIds()[textureID] = nativeTexture;
}

void TextureIdMap::Erase(int textureID)
{
    std::lock_guard<std::mutex> guard(s_TextureIdMapLock);
    TextureIds().erase(textureID);
}

// 0 is returned for an id that is not in the map, so a texture stored as 0 looks the same as a
// missing one.
intptr_t TextureIdMap::Get(int textureID)
{
    std::lock_guard<std::mutex> guard(s_TextureIdMapLock);
    auto it = TextureIds().find(textureID);
    return it == TextureIds().end() ? 0 : it->second;
}

// match runs with the lock held, so it must not call back into TextureIdMap: the mutex is not
// recursive and the thread would wait for itself.
void TextureIdMap::EraseIf(bool (*match)(intptr_t nativeTexture, void* user), void* user)
{
    std::lock_guard<std::mutex> guard(s_TextureIdMapLock);
    for (auto it = TextureIds().begin(); it != TextureIds().end();)
    {
        if (match(it->second, user))
            it = TextureIds().erase(it);
        else
            ++it;
    }
}

void TextureIdMap::ResetForTests()
{
    std::lock_guard<std::mutex> guard(s_TextureIdMapLock);
    TextureIds().clear();
}

void GfxDevice::RegisterNativeTexture(int textureID, intptr_t nativeTexture, int dimension)
{
    (void)dimension;
    TextureIdMap::Set(textureID, nativeTexture);
}

void GfxDevice::UnregisterNativeTexture(int textureID)
{
    TextureIdMap::Erase(textureID);
}

// ---------------------------------------------------------------------------------------------
// Plug-in events

namespace
{
    // Registered on the main thread, called on the thread that drives the device.
    std::mutex s_PluginEventLock;
    std::vector<GfxPluginCallback>& PluginEventFunctions()
    {
        static std::vector<GfxPluginCallback> functions;
        return functions;
    }
}

// Null is ignored, but a function registered twice is kept twice and called twice for each event.
void RegisterPluginRenderEventFunction(GfxPluginCallback function)
{
    if (!function)
        return;
    std::lock_guard<std::mutex> guard(s_PluginEventLock);
    PluginEventFunctions().push_back(function);
}

void ResetPluginRenderEventFunctions()
{
    std::lock_guard<std::mutex> guard(s_PluginEventLock);
    PluginEventFunctions().clear();
}

void GfxDevice::NotifyPluginsRenderEvent(int eventID)
{
    // The list is copied under the lock and called without it, so a callback may register
    // functions or clear the list without a deadlock. Such changes count from the next event; this
    // one still runs the copied list in order of registration.
    std::vector<GfxPluginCallback> functions;
    {
        std::lock_guard<std::mutex> guard(s_PluginEventLock);
        functions = PluginEventFunctions();
    }
    for (GfxPluginCallback f : functions)
        RunPluginCallback(f, eventID);
}

// The callback runs on the calling thread, between the device's begin and end steps, and is
// finished when this returns. Without a callback neither step is taken.
void GfxDevice::RunPluginCallback(GfxPluginCallback callback, int eventID)
{
    if (!callback)
        return;
    BeginPluginRendering();
    callback(eventID);
    EndPluginRendering();
}
