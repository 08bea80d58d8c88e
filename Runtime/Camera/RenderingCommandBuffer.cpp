/*
 * Records rendering commands into a byte stream and replays it later against the current device
 * and camera. A recording method writes a command id, a fixed-size payload and, for mesh and
 * procedural draws, a property block; Execute walks the same layout, so writer, size table and
 * reader have to change together. Objects are stored as ids and looked up at replay. Temporary
 * textures acquired by a replay stay in the buffer's table after it ends, until a release command,
 * ReleaseTemporaryTextures, Clear or destruction. Per-event lists hold references to such buffers
 * and replay them in the order they were added.
 */
#include "Runtime/Camera/RenderingCommandBuffer.h"
#include "Runtime/Graphics/RendererPassProperties.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRegistry.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/DrawUtil.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/BaseRenderer.h"
#include "Runtime/Graphics/ImageFilters.h"
#include "Runtime/Graphics/TempBufferPool.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/RendererIntermediate.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/RenderTexture.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Payload bytes in command id order, without the id word and without a draw's property block.
// DrawMesh, for example, is a matrix of 64, two ids of 4, two 16-bit numbers and the block size of
// 4, which makes 80. A recording method that gains a field needs its entry raised too, or Execute
// would look for the next command in the middle of this one.
const uint32_t kRenderCommandPayloadSizes[kRenderCommandCount] = {12, 80, 88, 88, 20, 120, 32, 28, 32, 4, 8, 20, 68, 16, 16, 16};

namespace
{
    constexpr int kMaxCommandColorTargets = 8;
    // Longer messages are cut to fit the 512 bytes, terminator included. Replays can happen every
    // frame, so a bad command is reported through the once-only log call.
    void ReportOnce(int mode, const char* format, ...)
    {
        char text[512];
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        ReportLogMessageOnce(text, mode, 0);
    }

    // A bounded view of the command stream: reads never pass the end.
    struct StreamReader
    {
        const uint8_t* data;
        size_t size;
        size_t at = 0;
        // Rounds up from the start of the stream, as the recording Align does, so both skip the
        // same padding. The mask needs a power of two: at 13 with alignment 8 moves to 16. On
        // failure the position stays where it was.
        bool Align(size_t alignment)
        {
            const size_t aligned = (at + alignment - 1) & ~(alignment - 1);
            if (aligned > size)
                return false;
            at = aligned;
            return true;
        }
        size_t Remaining() const { return size - at; }
        // Copies the bytes out, so T may have a stricter alignment than the stream offers. There
        // is no bounds check here: the caller compares Remaining with the payload size before
        // reading any field.
        template<class T> T Get(size_t offset) const
        {
            T v;
            std::memcpy(&v, data + at + offset, sizeof(T));
            return v;
        }
    };

    // The draw's own values on top of the global ones.
    // A block is taken only whole: known kinds, and every matrix as four entries of one name.
    bool ValidPropertyValues(const CommandPropertyValue* values, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
        {
            const int32_t kind = values[i].kind;
            if (kind < kCommandPropertyFloat || kind > kCommandPropertyMatrixColumn)
                return false;
            if (kind != kCommandPropertyMatrixColumn)
                continue;
            // A matrix that starts at entry 2 of 5 has only three entries left and is refused
            // here, before the loop below could look past the block.
            if (count - i < 4)
                return false;
            for (size_t c = 1; c < 4; ++c)
                if (values[i + c].kind != kCommandPropertyMatrixColumn || values[i + c].nameID != values[i].nameID)
                    return false;
            // With the loop's own increment this steps over all four columns, so a column is never
            // taken for the start of another matrix.
            i += 3;
        }
        return true;
    }

    // Expects values that passed ValidPropertyValues: the matrix case reads the three following
    // entries without checking that they exist. A name that occurs twice is set twice, in block
    // order.
    void ApplyPropertyValues(Shaders::ShaderPropertySheet& sheet, const CommandPropertyValue* values, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
        {
            FastPropertyName name;
            name.index = values[i].nameID;
            const float* v = values[i].value;
            switch (values[i].kind)
            {
            case kCommandPropertyFloat:
                sheet.SetFloat(name, false, v[0]);
                break;
            case kCommandPropertyVector:
                sheet.SetVector(name, Shaders::Vector4f{v[0], v[1], v[2], v[3]}, false);
                break;
            case kCommandPropertyTexture:
            {
                // The value's first float holds the bits of an instance ID, not a number, so it is
                // copied bytewise; a numeric conversion would give a different ID. When no such
                // texture exists, the sheet gets no entry for the name.
                int32_t instanceID;
                std::memcpy(&instanceID, &v[0], sizeof(instanceID));
                if (Texture* texture = FindObjectOfType<Texture>(instanceID))
                    sheet.SetTextureIDAndDimension(name, texture->GetTextureID(), texture->GetDimension());
                break;
            }
            default:
            {
                // Column c lands in m[4c] to m[4c + 3], the order in which AppendMatrix wrote it.
                float m[16];
                for (size_t c = 0; c < 4; ++c)
                    std::memcpy(m + 4 * c, values[i + c].value, sizeof(float) * 4);
                sheet.SetMatrix(name, m);
                i += 3;
                break;
            }
            }
        }
    }

    // Passes to draw: every pass for -1, else the one pass when it exists.
    bool PassRange(int pass, int passCount, int& first, int& end, const char* command)
    {
        // The result is a half-open range. With three passes, -1 gives 0 to 3, 2 gives 2 to 3, and
        // 3 is reported and refused. A material without passes still succeeds for -1, with an
        // empty range.
        if (pass == -1)
        {
            first = 0;
            end = passCount;
            return true;
        }
        if (pass < 0 || pass >= passCount)
        {
            ReportOnce(kLogModeError, "RenderingCommandBuffer: invalid pass index %i in %s", pass, command);
            return false;
        }
        first = pass;
        end = pass + 1;
        return true;
    }
}

// =====================================================================================
// [SECTION] Recording
// =====================================================================================
RenderingCommandBuffer::RenderingCommandBuffer(const std::string& name) : m_Name(name) {}
// Pool textures that a replay acquired and nothing released go back here; otherwise the pool would
// never get them back.
RenderingCommandBuffer::~RenderingCommandBuffer() { ReleaseTemporaryTextures(); }

// The object is built in place in memory from the renderer allocator, so its end has to run the
// destructor and return the memory to that same allocator.
RenderingCommandBuffer* RenderingCommandBuffer::Create(const std::string& name)
{
    void* mem = MemAlloc(sizeof(RenderingCommandBuffer), alignof(RenderingCommandBuffer), kMemRenderer, 0, __FILE__, __LINE__);
    return new (mem) RenderingCommandBuffer(name);
}

// Stream and callback table are copied together because plugin events store an index into the
// table. Temporary textures are left out: they belong to this buffer, and a second holder would
// release them twice.
RenderingCommandBuffer* RenderingCommandBuffer::Copy() const
{
    RenderingCommandBuffer* copy = Create(m_Name);
    copy->m_Data.assign(m_Data.begin(), m_Data.end());
    copy->m_Callbacks = m_Callbacks;
    return copy;
}

// The callback table goes with the stream, since indices recorded from now on start at 0 again.
// The buffer can be recorded anew straight away.
void RenderingCommandBuffer::Clear()
{
    m_Data.clear();
    m_Callbacks.clear();
    ReleaseTemporaryTextures();
}

// Pads with zero bytes, counted from the start of the stream: a size of 13 grows to 16 for an
// alignment of 4.
void RenderingCommandBuffer::Align(size_t alignment)
{
    while (m_Data.size() % alignment)
        m_Data.push_back(0);
}

// Execute repeats both alignment steps in this order. A plugin event begins its payload with a
// 64-bit index, hence the 8: with the id at offset 0 the payload starts at 8, with the id at 4 it
// starts at 8 without padding.
void RenderingCommandBuffer::BeginCommand(RenderCommandID id)
{
    Align(4);
    Put((uint32_t)id);
    Align(id == kRenderCommandIssuePluginEvent ? 8 : 4);
}

// The old size is kept as an offset because growing may move the storage. For the same reason the
// source must not lie inside m_Data.
void RenderingCommandBuffer::AppendRaw(const void* data, size_t size)
{
    if (size == 0)
        return;
    const size_t at = m_Data.size();
    m_Data.resize_uninitialized(at + size);
    std::memcpy(m_Data.data() + at, data, size);
}

// Payload offsets: renderer 0, material 4, subset 8, pass 10. The last two are stored in 16 bits
// and have to fit there. A pass of -1 means all passes. As only IDs are kept, a renderer or
// material destroyed before the replay turns the command into a no-op.
void RenderingCommandBuffer::DrawRenderer(int32_t rendererID, int32_t materialID, int subMesh, int pass)
{
    BeginCommand(kRenderCommandDrawRenderer);
    Put(rendererID);
    Put(materialID);
    Put((int16_t)subMesh);
    Put((int16_t)pass);
}

// Payload offsets: matrix 0, mesh 64, material 68, subset 72, pass 74, block size 76. The block
// size in bytes has to stay the last word, because Execute reads it at the payload's end minus 4
// for each kind of draw that can carry a block. The entries follow the payload and are not counted
// in the size table.
void RenderingCommandBuffer::DrawMesh(const Matrix4x4f& matrix, int32_t meshID, int32_t materialID, int subMesh, int pass,
                                      const std::vector<CommandPropertyValue>& properties)
{
    BeginCommand(kRenderCommandDrawMesh);
    Put(matrix);
    Put(meshID);
    Put(materialID);
    Put((int16_t)subMesh);
    Put((int16_t)pass);
    Put((int32_t)(properties.size() * sizeof(CommandPropertyValue)));
    Align(4);
    for (const CommandPropertyValue& v : properties)
        Put(v);
}

// Payload offsets: matrix 0, material 64, pass 68, topology 72, vertex count 76, instance count
// 80, block size 84. Unlike in the mesh draw, the pass takes a full 32 bits.
void RenderingCommandBuffer::DrawProcedural(const Matrix4x4f& matrix, int32_t materialID, int pass, int topology, int vertexCount,
                                            int instanceCount, const std::vector<CommandPropertyValue>& properties)
{
    BeginCommand(kRenderCommandDrawProcedural);
    Put(matrix);
    Put(materialID);
    Put((int32_t)pass);
    Put((int32_t)topology);
    Put((int32_t)vertexCount);
    Put((int32_t)instanceCount);
    Put((int32_t)(properties.size() * sizeof(CommandPropertyValue)));
    Align(4);
    for (const CommandPropertyValue& v : properties)
        Put(v);
}

// Stores the ID's bits in the first float slot; ApplyPropertyValues copies them back the same way.
// The other three slots stay zero.
CommandPropertyValue CommandPropertyValue::Texture(int32_t nameID, int32_t textureInstanceID)
{
    CommandPropertyValue v{nameID, kCommandPropertyTexture, {}};
    std::memcpy(&v.value[0], &textureInstanceID, sizeof(textureInstanceID));
    return v;
}

// Adds one entry per column, top row first. The four entries have to stay adjacent and share the
// name, or ValidPropertyValues refuses the whole block.
void CommandPropertyValue::AppendMatrix(std::vector<CommandPropertyValue>& out, int32_t nameID, const Matrix4x4f& m)
{
    for (int c = 0; c < 4; ++c)
        out.push_back({nameID, kCommandPropertyMatrixColumn, {m.Get(0, c), m.Get(1, c), m.Get(2, c), m.Get(3, c)}});
}

// The identifiers are split into three arrays of eight: instance IDs from offset 4, built-in types
// from 36, name IDs from 68. Depth follows at 100, mip level at 112 and cube face at 116. All
// eight slots are written whatever the count, which keeps the payload at its fixed 120 bytes.
void RenderingCommandBuffer::SetRenderTargetMulti(const RenderTargetIdentifier* colors, int colorCount, const RenderTargetIdentifier& depth,
                                             int mipLevel, int cubeFace)
{
    // Has to come before the count is written, as the loops below and the replay both rely on it:
    // 10 colours become 8. A count of 0 can be recorded, but the replay reports it and binds
    // nothing.
    colorCount = std::clamp(colorCount, 0, kMaxCommandColorTargets);
    BeginCommand(kRenderCommandSetRenderTargetMulti);
    Put((int32_t)colorCount);
    for (int i = 0; i < kMaxCommandColorTargets; ++i)
        Put(i < colorCount ? colors[i].instanceID : 0);
    for (int i = 0; i < kMaxCommandColorTargets; ++i)
        Put(i < colorCount ? colors[i].builtinType : 0);
    // Unused slots get 0, 0 and -1, the combination that Resolve reads as no texture; a name ID of
    // 0 would send it to the temporary table.
    for (int i = 0; i < kMaxCommandColorTargets; ++i)
        Put(i < colorCount ? colors[i].nameID : -1);
    Put(depth);
    Put((int32_t)mipLevel);
    Put((int32_t)cubeFace);
}

void RenderingCommandBuffer::Blit(const RenderTargetIdentifier& source, const RenderTargetIdentifier& destination, int32_t materialID, int pass)
{
    BeginCommand(kRenderCommandBlit);
    Put(source);
    Put(destination);
    Put(materialID);
    Put((int16_t)pass);
    // Fills the payload up to its 32 bytes; Execute does not read it.
    Put((int16_t)0);
}

// The identifier is resolved when the command runs, so it may name a temporary texture that an
// earlier command of the same stream acquires.
void RenderingCommandBuffer::SetGlobalTexture(int32_t nameID, const RenderTargetIdentifier& texture)
{
    BeginCommand(kRenderCommandSetGlobalTexture);
    Put(nameID);
    Put(texture);
}

void RenderingCommandBuffer::SetShadowSamplingMode(const RenderTargetIdentifier& shadowMap, int mode)
{
    BeginCommand(kRenderCommandSetShadowSamplingMode);
    Put(shadowMap);
    Put((int32_t)mode);
}

void RenderingCommandBuffer::SetRenderTarget(const RenderTargetIdentifier& target, int mipLevel, int cubeFace)
{
    BeginCommand(kRenderCommandSetRenderTarget);
    Put(target);
    Put((int32_t)mipLevel);
    Put((int32_t)cubeFace);
}

void RenderingCommandBuffer::ClearRenderTarget(bool clearDepth, bool clearColor, const float color[4], float depth, int stencil)
{
    BeginCommand(kRenderCommandClearRenderTarget);
    for (int i = 0; i < 4; ++i)
        Put(color[i]);
    // Clearing depth clears stencil with it; there is no separate switch. With both arguments
    // false the command is recorded with no clear flags.
    Put((uint32_t)((clearColor ? kGfxClearColor : 0) | (clearDepth ? kGfxClearDepth | kGfxClearStencil : 0)));
    Put(depth);
    Put((int32_t)stencil);
}

void RenderingCommandBuffer::SetGlobalFloat(int32_t nameID, float value)
{
    BeginCommand(kRenderCommandSetGlobalFloat);
    Put(nameID);
    Put(value);
}

void RenderingCommandBuffer::SetGlobalVector(int32_t nameID, const Vector4f& value)
{
    BeginCommand(kRenderCommandSetGlobalVector);
    Put(nameID);
    Put(value);
}

void RenderingCommandBuffer::SetGlobalMatrix(int32_t nameID, const Matrix4x4f& value)
{
    BeginCommand(kRenderCommandSetGlobalMatrix);
    Put(nameID);
    Put(value);
}

void RenderingCommandBuffer::IssuePluginEvent(RenderPluginEventCallback callback, int eventID)
{
    // The stream keeps the callback's index in this buffer's table, never its address.
    BeginCommand(kRenderCommandIssuePluginEvent);
    // Written before the push, so the current size is the index the callback is about to get.
    // Swapping the two lines would make each event point one entry too far.
    Put((uint64_t)m_Callbacks.size());
    m_Callbacks.push_back(callback);
    Put((int32_t)eventID);
    // Padding that brings the payload to the 16 bytes of the size table.
    Put((int32_t)0);
}

void RenderingCommandBuffer::GetTemporaryRT(int32_t nameID, int width, int height, int depthBits, int filterMode, int format)
{
    BeginCommand(kRenderCommandGetTemporaryRT);
    // The order differs from the parameter list: format at 12 comes before depth bits at 16 and
    // filter mode at 20. The closing 0 and 1 fill offsets 24 and 28; the replay hands the first to
    // the pool and uses the second as the anti-aliasing count.
    for (int32_t v : {nameID, (int32_t)width, (int32_t)height, (int32_t)format, (int32_t)depthBits, (int32_t)filterMode, 0, 1})
        Put(v);
}

void RenderingCommandBuffer::ReleaseTemporaryRT(int32_t nameID)
{
    BeginCommand(kRenderCommandReleaseTemporaryRT);
    Put(nameID);
}

// =====================================================================================
// [SECTION] Execution
// =====================================================================================
bool RenderingCommandBuffer::Resolve(const RenderTargetIdentifier& id, RenderTexture*& out, const char* what) const
{
    // Success does not promise a texture. An identifier without built-in type or name succeeds
    // with null when its instance ID is 0 or finds no render texture, so each caller has to handle
    // null itself. A built-in type takes precedence over the instance ID, and a name found in the
    // temporary table does too.
    out = id.instanceID != 0 ? FindObjectOfType<RenderTexture>(id.instanceID) : nullptr;
    if (id.builtinType >= kBuiltinRTCurrentActive && id.builtinType < kBuiltinRTCount)
    {
        Camera* camera = GetCameraRegistry().GetCurrentCamera();
        out = camera != nullptr ? GetBuiltinRenderTexture(camera->GetRenderLoop(), id.builtinType) : nullptr;
        // The first two types may be null and still count as found. The others have to be present
        // in the current camera's render loop: a depth texture the loop does not have is reported
        // and makes the command give up.
        if (id.builtinType == kBuiltinRTCurrentActive || id.builtinType == kBuiltinRTCameraTarget || out != nullptr)
            return true;
        ReportOnce(kLogModeScriptingWarning, "CommandBuffer: built-in render texture type %i not found while executing %s (%s)", id.builtinType,
                   m_Name.c_str(), what);
        return false;
    }
    if (id.nameID == -1)
        return true;
    for (const Temporary& t : m_Temporaries)
        if (t.nameID == id.nameID)
        {
            // GetTemporaryRT also records names for which it got no texture; those are reported
            // just like names never acquired.
            if (t.texture == nullptr)
                break;
            out = t.texture;
            return true;
        }
    FastPropertyName name;
    name.index = id.nameID;
    ReportOnce(kLogModeScriptingWarning, "CommandBuffer: temporary render texture %s not found while executing %s (%s)", FastPropertyName::LookupName(name),
               m_Name.c_str(), what);
    return false;
}

// Decodes one command per turn: align, read the id, look up the payload size, check that payload
// and block fit, then run the case. A break before the switch ends the replay, since the place of
// the next command is no longer known; a break inside a case gives up that command alone. Both
// ways lead to the restore steps at the end. The stream is not modified, so a buffer can be
// replayed.
void RenderingCommandBuffer::Execute()
{
    if (m_Data.empty())
        return;
    // Without a device the stream is still read through (draws and clears are skipped).
    GfxDevice* const devicePtr = GetUncheckedGfxDevice();
    static RenderTexture* const kNone = nullptr;
    RenderTexture* const savedTarget = devicePtr != nullptr ? RenderTexture::GetActive() : kNone;
    bool targetsChanged = false;
    RenderTargetSetup saved;
    RectInt savedViewport{};
    if (devicePtr != nullptr)
    {
        // At least one colour surface is read even if the device counts none, because the restore
        // step decides by color[0].
        saved.colorCount = std::clamp(devicePtr->GetActiveRenderTargetCount(), 1, kMaxCommandColorTargets);
        for (int i = 0; i < saved.colorCount; ++i)
            saved.color[i] = devicePtr->GetActiveRenderColorSurface(i);
        saved.depth = devicePtr->GetActiveRenderDepthSurface();
        savedViewport = devicePtr->GetViewport();
    }
    RenderTexture* sampled = nullptr;
    int sampledCompareMode = 0, sampledFilterMode = 0;
    Shaders::ShaderPassContext& global = Shaders::GetDefaultPassContext();

    StreamReader r{m_Data.data(), m_Data.size()};
    // The count stands for no previous command yet; it is used in the error messages only.
    uint32_t previous = kRenderCommandCount;
    while (r.at < r.size)
    {
        if (!r.Align(4) || r.Remaining() < 4)
        {
            ReportOnce(kLogModeError, "RenderingCommandBuffer: truncated command after %d in %s", (int)previous, m_Name.c_str());
            break;
        }
        const uint32_t id = r.Get<uint32_t>(0);
        r.at += 4;
        if (id >= kRenderCommandCount)
        {
            ReportOnce(kLogModeError, "Unknown RenderingCommandBuffer command: %d (previous command: %d) in %s", (int)id, (int)previous,
                       m_Name.c_str());
            break;
        }
        const uint32_t payload = kRenderCommandPayloadSizes[id];
        // From here on the whole payload is known to lie in the stream, which is what lets the
        // cases read fixed offsets without further checks, provided they stay within the table's
        // size.
        if (!r.Align(id == kRenderCommandIssuePluginEvent ? 8 : 4) || r.Remaining() < payload)
        {
            ReportOnce(kLogModeError, "RenderingCommandBuffer: truncated command %d in %s", (int)id, m_Name.c_str());
            break;
        }
        // The property block after draw commands: its size is data too, checked like the rest.
        const CommandPropertyValue* block = nullptr;
        size_t blockCount = 0;
        size_t next = r.at + payload;
        // Relies on the draws that carry a block having consecutive ids. The size is the last
        // payload word, for example offset 76 of DrawMesh's 80 bytes; zero or less means no block.
        if (id >= kRenderCommandDrawMesh && id <= kRenderCommandDrawProceduralIndirect)
        {
            const int32_t blockBytes = r.Get<int32_t>(payload - 4);
            if (blockBytes > 0)
            {
                const size_t start = (next + 3) & ~(size_t)3;
                const size_t rounded = ((size_t)blockBytes + 3) & ~(size_t)3;
                // The start is compared first so that the subtraction cannot wrap, and comparing
                // with the space left avoids a sum that could overflow. The last test refuses a
                // size that ends in the middle of an entry.
                if (start > r.size || rounded > r.size - start || (size_t)blockBytes % sizeof(CommandPropertyValue) != 0)
                {
                    ReportOnce(kLogModeError, "RenderingCommandBuffer: property block of %d bytes does not fit command %d in %s", (int)blockBytes,
                               (int)id, m_Name.c_str());
                    break;
                }
                if (!ValidPropertyValues(reinterpret_cast<const CommandPropertyValue*>(r.data + start), (size_t)blockBytes / sizeof(CommandPropertyValue)))
                {
                    ReportOnce(kLogModeError, "RenderingCommandBuffer: malformed property block in command %d in %s", (int)id, m_Name.c_str());
                    break;
                }
                // Points into the stream instead of copying, so it holds only while m_Data is
                // neither changed nor moved. The start was rounded to 4 bytes above for the
                // entries' sake.
                block = reinterpret_cast<const CommandPropertyValue*>(r.data + start);
                blockCount = (size_t)blockBytes / sizeof(CommandPropertyValue);
                next = start + rounded;
            }
        }

        // This test is why most cases below use the device without a null check. It depends on the
        // order of the ids: a new command that needs the device has to come before the clear
        // command or be named here. Global properties, plugin events and temporary textures are
        // still processed.
        if (devicePtr == nullptr && (id <= kRenderCommandClearRenderTarget || id == kRenderCommandSetShadowSamplingMode))
        {
            r.at = next;
            previous = id;
            continue;
        }
        switch (id)
        {
        case kRenderCommandDrawRenderer:
        {
            BaseRenderer* renderer = dynamic_cast<Renderer*>(FindObjectOfType<Renderer>(r.Get<int32_t>(0)));
            ::Material* material = FindObjectOfType<::Material>(r.Get<int32_t>(4));
            if (renderer == nullptr || material == nullptr)
                break;
            const int subMesh = r.Get<int16_t>(8);
            int first = 0, end = 0;
            Shaders::Material& core = material->GetCore();
            if (!PassRange(r.Get<int16_t>(10), core.GetPassCount(), first, end, "DrawRenderer"))
                break;
            // The matrix first: reading it refreshes a moved renderer's transform type too.
            const Matrix4x4f& world = renderer->GetWorldMatrix();
            devicePtr->SetWorldMatrixAndType(world, renderer->GetTransformType());
            RendererDrawContext context;
            context.device = devicePtr;
            // A pass that cannot be applied is skipped with its draw, and the remaining passes
            // still run. The renderer's own property sheet goes in with each pass.
            for (int p = first; p < end; ++p)
                if (ApplyPassWithRendererProperties(core, nullptr, -1, p, renderer->GetCustomProperties(), global, *devicePtr))
                {
                    context.pass = p;
                    renderer->DrawSubMesh(renderer->GetSubsetIndex(subMesh), context);
                }
            break;
        }
        case kRenderCommandDrawMesh:
        {
            ::Material* material = FindObjectOfType<::Material>(r.Get<int32_t>(68));
            Mesh* mesh = FindObjectOfType<Mesh>(r.Get<int32_t>(64));
            if (material == nullptr || mesh == nullptr)
                break;
            int first = 0, end = 0;
            Shaders::Material& core = material->GetCore();
            if (!PassRange(r.Get<int16_t>(74), core.GetPassCount(), first, end, "DrawMesh"))
                break;
            // The block's values win over the material's, as a renderer's own sheet does.
            Shaders::ShaderPropertySheet blockSheet(kMemTempAlloc);
            // Without a block the count is 0 and the null pointer is not touched, which leaves the
            // sheet empty. The sheet lives until the end of this case, so it outlasts the draws
            // that use it.
            ApplyPropertyValues(blockSheet, block, blockCount);
            // Type 1: never mirrored, whatever winding the draw before left.
            devicePtr->SetWorldMatrixAndType(r.Get<Matrix4x4f>(0), 1);
            for (int p = first; p < end; ++p)
                if (ApplyPassWithRendererProperties(core, nullptr, -1, p, &blockSheet, global, *devicePtr))
                    DrawMeshSubset(*devicePtr, *mesh, r.Get<int16_t>(72));
            break;
        }
        case kRenderCommandDrawProcedural:
        case kRenderCommandDrawProceduralIndirect:
        {
            ::Material* material = FindObjectOfType<::Material>(r.Get<int32_t>(64));
            if (material == nullptr)
                break;
            int first = 0, end = 0;
            Shaders::Material& core = material->GetCore();
            const bool indirect = id == kRenderCommandDrawProceduralIndirect;
            if (!PassRange(r.Get<int32_t>(68), core.GetPassCount(), first, end, indirect ? "DrawProceduralIndirect" : "DrawProcedural"))
                break;
            // The block's values win over the material's, as a renderer's own sheet does.
            Shaders::ShaderPropertySheet blockSheet(kMemTempAlloc);
            ApplyPropertyValues(blockSheet, block, blockCount);
            // Type 1: never mirrored, whatever winding the draw before left.
            devicePtr->SetWorldMatrixAndType(r.Get<Matrix4x4f>(0), 1);
            for (int p = first; p < end; ++p)
                if (ApplyPassWithRendererProperties(core, nullptr, -1, p, &blockSheet, global, *devicePtr))
                {
                    // The direct draw takes topology, vertex count and instance count from these
                    // offsets. The indirect one reads the same three words, the last as unsigned,
                    // and passes them to its own call.
                    if (indirect)
                        DrawUtil::DrawProceduralIndirect(*devicePtr, r.Get<int32_t>(72), r.Get<int32_t>(76), r.Get<uint32_t>(80));
                    else
                        DrawUtil::DrawProcedural(*devicePtr, r.Get<int32_t>(72), r.Get<int32_t>(76), r.Get<int32_t>(80));
                }
            break;
        }
        case kRenderCommandSetRenderTarget:
        {
            RenderTexture* target = nullptr;
            if (Resolve(r.Get<RenderTargetIdentifier>(0), target, "SetRenderTarget"))
            {
                RenderTexture::SetActive(target, r.Get<int32_t>(12), r.Get<int32_t>(16));
                // Set only after a successful Resolve. A replay that binds nothing leaves the flag
                // off and skips the restore at the end.
                targetsChanged = true;
            }
            break;
        }
        case kRenderCommandClearRenderTarget:
        {
            float color[4];
            for (int i = 0; i < 4; ++i)
                color[i] = r.Get<float>((size_t)i * 4);
            // The flags come from the stream, so bits other than the known clear flags are masked
            // off.
            devicePtr->Clear(r.Get<uint32_t>(16) & kGfxClearAll, color, r.Get<float>(20), r.Get<int32_t>(24));
            break;
        }
        case kRenderCommandReleaseTemporaryRT:
        {
            const int32_t nameID = r.Get<int32_t>(0);
            for (size_t i = 0; i < m_Temporaries.size(); ++i)
                if (m_Temporaries[i].nameID == nameID)
                {
                    GetTempBufferPool().ReleaseTempBuffer(m_Temporaries[i].texture);
                    // The last entry fills the gap, so the table's order is not kept. The loop has
                    // to stop here, since index i now holds a different entry. One command
                    // releases one entry; an unknown name does nothing.
                    m_Temporaries[i] = m_Temporaries.back();
                    m_Temporaries.pop_back();
                    break;
                }
            break;
        }
        case kRenderCommandGetTemporaryRT:
        {
            // Sizes of 0 or less mean the current camera's pixel size (the pool asks the camera).
            const int32_t nameID = r.Get<int32_t>(0);
            const int32_t depthBits = r.Get<int32_t>(16);
            // 0 bits give 0, 16 give 1 and 24 give 2; values in between go up to the next step, so
            // 8 also gives 1.
            const int depthFormat = depthBits <= 0 ? 0 : depthBits <= 16 ? 1 : 2;
            const int antiAliasing = std::clamp(r.Get<int32_t>(28), 1, 8);
            // Only the upper limit of width and height is enforced here, because values of 0 or
            // less have a meaning of their own for the pool.
            RenderTexture* texture = devicePtr != nullptr
                                         ? GetTempBufferPool().GetTempBuffer(std::min(r.Get<int32_t>(4), 16384), std::min(r.Get<int32_t>(8), 16384),
                                                                             depthFormat, r.Get<int32_t>(12), 0, std::clamp(r.Get<int32_t>(24), 0, 2),
                                                                             antiAliasing)
                                         : nullptr;
            if (texture != nullptr)
            {
                texture->SetFilterMode(std::clamp(r.Get<int32_t>(20), 0, 2));
                FastPropertyName name;
                name.index = nameID;
                // Also publishes the texture as a global property under its name, so later draws
                // can sample it without a separate SetGlobalTexture.
                global.properties.SetTextureIDAndDimension(name, texture->GetTextureID(), texture->GetDimension());
            }
            m_Temporaries.push_back({nameID, texture});
            break;
        }
        case kRenderCommandBlit:
        {
            RenderTexture* source = nullptr;
            RenderTexture* destination = nullptr;
            const RenderTargetIdentifier sourceID = r.Get<RenderTargetIdentifier>(0);
            if (!Resolve(sourceID, source, "Blit source") || !Resolve(r.Get<RenderTargetIdentifier>(12), destination, "Blit destination"))
                break;
            Texture* from = source;
            // Resolve looks for render textures only. A blit may also read from another kind of
            // texture, so a non-zero instance ID is looked up once more with the wider type.
            if (from == nullptr && sourceID.instanceID != 0)
                from = FindObjectOfType<Texture>(sourceID.instanceID);
            if (::Material* material = FindObjectOfType<::Material>(r.Get<int32_t>(24)))
                BlitWithMaterial(from, destination, material, r.Get<int16_t>(28), true);
            else
                BlitCopy(from, destination);
            targetsChanged = true;
            break;
        }
        case kRenderCommandSetGlobalFloat:
        {
            FastPropertyName name;
            name.index = r.Get<int32_t>(0);
            // Goes into the default pass context shared with rendering outside this buffer.
            // Nothing at the end of Execute puts the old value back, and the same holds for the
            // other global setters.
            global.properties.SetFloat(name, false, r.Get<float>(4));
            break;
        }
        case kRenderCommandSetGlobalVector:
        {
            FastPropertyName name;
            name.index = r.Get<int32_t>(0);
            global.properties.SetVector(name, Shaders::Vector4f{r.Get<float>(4), r.Get<float>(8), r.Get<float>(12), r.Get<float>(16)}, false);
            break;
        }
        case kRenderCommandSetGlobalMatrix:
        {
            FastPropertyName name;
            name.index = r.Get<int32_t>(0);
            const Matrix4x4f m = r.Get<Matrix4x4f>(4);
            global.properties.SetMatrix(name, m.GetPtr());
            break;
        }
        case kRenderCommandSetGlobalTexture:
        {
            RenderTexture* texture = nullptr;
            // Only render textures can be set this way. If the identifier resolves to null, the
            // property keeps its former value.
            if (Resolve(r.Get<RenderTargetIdentifier>(4), texture, "SetGlobalTexture") && texture != nullptr)
            {
                FastPropertyName name;
                name.index = r.Get<int32_t>(0);
                global.properties.SetTextureIDAndDimension(name, texture->GetTextureID(), texture->GetDimension());
            }
            break;
        }
        case kRenderCommandIssuePluginEvent:
        {
            const uint64_t index = r.Get<uint64_t>(0);
            // The index is compared at its full 64 bits before it is narrowed to size_t, so a huge
            // value cannot wrap into the table's range on a 32-bit platform.
            if (index < m_Callbacks.size() && m_Callbacks[(size_t)index] != nullptr)
                m_Callbacks[(size_t)index](r.Get<int32_t>(8));
            break;
        }
        case kRenderCommandSetRenderTargetMulti:
        {
            const int count = r.Get<int32_t>(0);
            // Checked again although recording clamps it, because the count bounds the reads from
            // the eight-slot arrays and the writes to the set-up.
            if (count < 1 || count > kMaxCommandColorTargets)
            {
                ReportOnce(kLogModeError, "RenderingCommandBuffer: %d colour targets in %s", count, m_Name.c_str());
                break;
            }
            RenderTargetSetup setup;
            setup.colorCount = count;
            bool resolved = true;
            for (int i = 0; i < count && resolved; ++i)
            {
                // Gathers one identifier from the three arrays; target 2, for example, is read
                // from offsets 12, 44 and 76.
                const RenderTargetIdentifier target{r.Get<int32_t>(4 + 4 * (size_t)i), r.Get<int32_t>(36 + 4 * (size_t)i),
                                                    r.Get<int32_t>(68 + 4 * (size_t)i)};
                RenderTexture* texture = nullptr;
                resolved = Resolve(target, texture, "SetRenderTarget color buffer");
                // Creates the texture before its surface is asked for below. A texture that is
                // null or still has no colour surface is replaced by the back buffer.
                if (texture != nullptr && !texture->IsCreated())
                    texture->Create();
                setup.color[i] = texture != nullptr && texture->GetColorSurface() != nullptr ? texture->GetColorSurface()
                                                                                              : devicePtr->GetBackBufferColorSurface();
            }
            RenderTexture* depth = nullptr;
            // One identifier that fails to resolve drops the whole command: the set-up is local,
            // so the targets bound before remain.
            if (!resolved || !Resolve(r.Get<RenderTargetIdentifier>(100), depth, "SetRenderTarget depth buffer"))
                break;
            if (depth != nullptr && !depth->IsCreated())
                depth->Create();
            setup.depth = depth != nullptr && depth->GetDepthSurface() != nullptr ? depth->GetDepthSurface() : devicePtr->GetBackBufferDepthSurface();
            // A negative level would make the shifts below undefined.
            setup.mipLevel = std::max(r.Get<int32_t>(112), 0);
            setup.cubemapFace = r.Get<int32_t>(116);
            devicePtr->SetRenderTargets(setup);
            // The viewport follows the size of the chosen mip level: 1024 wide at level 3 gives
            // 128, and 4 wide gives 0, which is raised to 1.
            if (setup.color[0] != nullptr)
                devicePtr->SetViewport(RectInt{0, 0, std::max(setup.color[0]->width >> setup.mipLevel, 1), std::max(setup.color[0]->height >> setup.mipLevel, 1)});
            targetsChanged = true;
            break;
        }
        case kRenderCommandSetShadowSamplingMode:
        {
            RenderTexture* shadowMap = nullptr;
            // Textures of any other format are passed over without a message.
            if (!Resolve(r.Get<RenderTargetIdentifier>(0), shadowMap, "Shadowmap") || shadowMap == nullptr ||
                shadowMap->GetColorFormat() != kRTFormatShadowMap)
                break;
            // The first change of a run remembers what to restore.
            if (sampled == nullptr)
            {
                sampled = shadowMap;
                sampledCompareMode = shadowMap->GetShadowCompareMode();
                sampledFilterMode = shadowMap->GetSettings().m_FilterMode;
            }
            const int mode = r.Get<int32_t>(12);
            shadowMap->SetShadowCompareMode(mode);
            // Mode 1 changes the filter mode as well, which is why both settings were saved above
            // and are put back after the loop.
            if (mode == 1)
                shadowMap->SetFilterMode(0);
            break;
        }
        default:
            break;
        }
        // Computed before the switch from the payload and block sizes, so a case that gives up
        // early does not shift the commands after it.
        r.at = next;
        previous = id;
    }
    if (sampled != nullptr)
    {
        sampled->SetShadowCompareMode(sampledCompareMode);
        sampled->SetFilterMode(sampledFilterMode);
    }
    // The flag implies a device: without one, the commands that set it are skipped before the
    // switch.
    if (targetsChanged)
    {
        // Has to come first: it restores the active render texture, and the device's surfaces are
        // then compared with the saved ones to see whether that was enough.
        RenderTexture::SetActive(savedTarget);
        // Surfaces bound without a render texture (several targets, or a camera's own buffers)
        // come back as they were.
        if (saved.color[0] != nullptr && (saved.colorCount > 1 || devicePtr->GetActiveRenderColorSurface(0) != saved.color[0] ||
                                          devicePtr->GetActiveRenderDepthSurface() != saved.depth))
        {
            // With several colour targets the comparison of surface 0 and depth would not notice a
            // change in the others, so those are bound again in any case. The viewport is set
            // after the targets.
            devicePtr->SetRenderTargets(saved);
            devicePtr->SetViewport(savedViewport);
        }
    }
}

// Entries without a texture are only dropped. The table is empty afterwards, so a second call, for
// instance from the destructor after Clear, releases nothing twice.
void RenderingCommandBuffer::ReleaseTemporaryTextures()
{
    for (Temporary& t : m_Temporaries)
        if (t.texture != nullptr)
            GetTempBufferPool().ReleaseTempBuffer(t.texture);
    m_Temporaries.clear();
}

// =====================================================================================
// [SECTION] Per-event lists
// =====================================================================================
CameraEventCommandBuffers::CameraEventCommandBuffers(int eventCount) : m_Lists((size_t)std::max(eventCount, 0)) {}
CameraEventCommandBuffers::~CameraEventCommandBuffers() { RemoveAll(); }

// Each entry holds its own reference. A buffer added twice to an event is listed twice, runs twice
// and has to be removed twice.
void CameraEventCommandBuffers::Add(int event, RenderingCommandBuffer* buffer)
{
    if (event < 0 || (size_t)event >= m_Lists.size() || buffer == nullptr)
        return;
    buffer->AddRef();
    m_Lists[(size_t)event].push_back(buffer);
}

void CameraEventCommandBuffers::Remove(int event, RenderingCommandBuffer* buffer)
{
    if (event < 0 || (size_t)event >= m_Lists.size())
        return;
    auto& list = m_Lists[(size_t)event];
    for (auto it = list.begin(); it != list.end(); ++it)
        if (*it == buffer)
        {
            // This may destroy the buffer. The list holds only its address, which erase drops
            // without looking at the object. The return matters too, since erase invalidates the
            // iterator.
            buffer->Release();
            list.erase(it);
            return;
        }
}

// Gives back one reference per entry. The event slots themselves remain, so Add works as before.
void CameraEventCommandBuffers::RemoveAll()
{
    for (auto& list : m_Lists)
    {
        for (RenderingCommandBuffer* b : list)
            b->Release();
        list.clear();
    }
}

size_t CameraEventCommandBuffers::GetCount(int event) const
{
    return event >= 0 && (size_t)event < m_Lists.size() ? m_Lists[(size_t)event].size() : 0;
}

void CameraEventCommandBuffers::Execute(int event)
{
    if (event < 0 || (size_t)event >= m_Lists.size())
        return;
    // A buffer removed by what it runs stays alive until the walk ends.
    std::vector<RenderingCommandBuffer*> list = m_Lists[(size_t)event];
    // All references are taken before the first buffer runs, since a plugin callback in it could
    // change the lists. The walk uses the copy: a buffer added meanwhile waits for the next call,
    // and one removed meanwhile still runs in this one.
    for (RenderingCommandBuffer* b : list)
        b->AddRef();
    for (RenderingCommandBuffer* b : list)
    {
        b->Execute();
        // Balances the reference taken above and may be the last one, so the buffer must not be
        // used after this line.
        b->Release();
    }
}

// A buffer listed under several events is visited more than once, which is harmless because its
// table is empty after the first visit.
void CameraEventCommandBuffers::ReleaseTemporaryTextures()
{
    for (auto& list : m_Lists)
        for (RenderingCommandBuffer* b : list)
            b->ReleaseTemporaryTextures();
}
