/*
 * Stores a list of shader variants and draws each usable one once, so that the graphics device has
 * prepared its programs before they are needed. Transfer converts between the live map, which
 * holds parsed keyword sets, and a file form that holds keyword strings. WarmUp opens a frame if
 * needed, sets simple matrices, and has ForEachVariantPass choose a pass per variant, which
 * WarmUpVariant applies and draws. The draws share one small vertex chunk, and the device matrices
 * and the default pass context's keywords are put back afterwards.
 */
#include "Runtime/Shaders/ShaderVariantCollection.h"

#include <cstring>

#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "Runtime/Shaders/Shader.h"

ZAVEL_IMPLEMENT_CLASS(ShaderVariantCollection)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(ShaderVariantCollection)

namespace
{
// File form of VariantInfo: keywords travel as text and are parsed again on reading, so the file
// does not depend on how ShaderKeywordSet represents them in memory.
struct StoredVariant
{
    std::string keywords;
    int32_t passType = 0;
    static const char* GetTypeString() { return "VariantInfo"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(keywords, "keywords");
        // The string before this can have any length, so the stream is aligned before the integer.
        // Reading and writing share this code and stay in step.
        transfer.Align();
        transfer.Transfer(passType, "passType");
    }
};

struct StoredShaderInfo
{
    std::vector<StoredVariant> variants;
    static const char* GetTypeString() { return "ShaderInfo"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { transfer.Transfer(variants, "variants"); }
};
} // namespace

template<class TransferFunction>
void ShaderVariantCollection::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (TransferFunction::IsRemapping())
    {
        // Map keys are const and remapping can change their order, so the pairs are copied out,
        // remapped in the vector and inserted again. If two keys become equivalent, insert keeps
        // the one that came first in the old order and drops the other with its variants.
        std::vector<std::pair<PPtr<Shader>, ShaderInfo>> entries(m_Shaders.begin(), m_Shaders.end());
        for (auto& e : entries)
            transfer.Transfer(e.first, "first");
        m_Shaders.clear();
        m_Shaders.insert(entries.begin(), entries.end());
    }
    else
    {
        std::map<PPtr<Shader>, StoredShaderInfo, ShaderRefLess> stored;
        if constexpr (TransferFunction::IsWriting())
            for (const auto& [ref, info] : m_Shaders)
            {
                StoredShaderInfo& out = stored[ref];
                for (const VariantInfo& v : info.variants)
                    out.variants.push_back(StoredVariant{v.keywords.ToString(), v.passType});
            }
        transfer.Transfer(stored, "m_Shaders"); // a repeated shader keeps its first list
        if constexpr (TransferFunction::IsReading())
        {
            // Reading replaces the collection rather than merging into it. The warmed-up flag is
            // left as it was.
            m_Shaders.clear();
            for (const auto& [ref, info] : stored)
            {
                ShaderInfo& out = m_Shaders[ref];
                for (const StoredVariant& v : info.variants)
                {
                    VariantInfo parsed;
                    parsed.keywords.ParseFromString(v.keywords.c_str());
                    parsed.passType = v.passType;
                    out.variants.push_back(parsed);
                }
            }
        }
    }
}

namespace
{
// The engine's default vertex layout: position, normal, colour, two texture coordinates and
// tangent, 60 bytes.
const uint32_t kWarmUpStride = 60;
const uint32_t kWarmUpChannels = (1u << kShaderChannelVertex) | (1u << kShaderChannelNormal) | (1u << kShaderChannelColor) |
                                 (1u << kShaderChannelTexCoord0) | (1u << kShaderChannelTexCoord1) | (1u << kShaderChannelTangent);
VertexChannelsLayout DefaultWarmUpLayout(uint32_t channelMask)
{
    VertexChannelsLayout all;
    // Each offset is the previous one plus that channel's size: position 0 to 12, normal to 24,
    // four-byte colour to 28, the two coordinate pairs to 36 and 44, and the four-float tangent to
    // 60. The end must equal kWarmUpStride, so change them together.
    all.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
    all.channels[kShaderChannelNormal] = ChannelInfo{0, 12, kChannelFormatFloat, 3};
    all.channels[kShaderChannelColor] = ChannelInfo{0, 24, kChannelFormatColor, 4};
    all.channels[kShaderChannelTexCoord0] = ChannelInfo{0, 28, kChannelFormatFloat, 2};
    all.channels[kShaderChannelTexCoord1] = ChannelInfo{0, 36, kChannelFormatFloat, 2};
    all.channels[kShaderChannelTangent] = ChannelInfo{0, 44, kChannelFormatFloat, 4};
    // Only the channels the pass reads.
    VertexChannelsLayout used;
    for (int c = 0; c < kShaderChannelCount; ++c)
        if (channelMask & (1u << c))
            used.channels[c] = all.channels[c];
    return used;
}

// The device's matrices, restored when the scope ends.
class DeviceMatricesState
{
public:
    // Copies the matrices by value, because the device's own ones are overwritten while this
    // object lives. The device must outlive it.
    explicit DeviceMatricesState(GfxDevice& device)
        : m_Device(device), m_World(device.GetWorldMatrix()), m_View(device.GetViewMatrix()), m_Projection(device.GetProjectionMatrix())
    {
    }
    ~DeviceMatricesState()
    {
        m_Device.SetProjectionMatrix(m_Projection);
        m_Device.SetViewMatrix(m_View);
        m_Device.SetWorldMatrix(m_World);
    }
    // A copy would restore the matrices a second time, at the end of its own scope.
    DeviceMatricesState(const DeviceMatricesState&) = delete;
    DeviceMatricesState& operator=(const DeviceMatricesState&) = delete;

private:
    GfxDevice& m_Device;
    Matrix4x4f m_World, m_View, m_Projection;
};
} // namespace

bool ShaderVariantCollection::PrepareWarmUpChunk(GfxDevice& device, DynamicVBOChunkHandle& chunk)
{
    // The null device draws nothing, so it warms nothing.
    if (device.GetRenderer() == kGfxRendererNull)
        return false;
    DynamicVBO& vbo = device.GetDynamicVBO();
    // Asks for three vertices and no indices; a strip of three vertices is one triangle.
    if (!vbo.GetChunk(kWarmUpStride, 3, 0, kPrimitiveTriangleStrip, chunk))
        return false;
    // All 180 bytes are cleared, since chunk memory may hold anything. Three equal positions give
    // a triangle without area, which covers no pixels. The write must come before ReleaseChunk,
    // which ends filling; the handle is still used for drawing afterwards.
    std::memset(chunk.vertexData, 0, kWarmUpStride * 3);
    vbo.ReleaseChunk(chunk, 3, 0);
    return true;
}

void ShaderVariantCollection::ForEachVariantPass(
    const std::function<void(Quarnelle::RuntimeShader&, size_t subShader, size_t pass, const VariantInfo&)>& visit) const
{
    for (const auto& entry : m_Shaders)
    {
        Shader* shader = entry.first.Get();
        Quarnelle::RuntimeShader* rt = shader != nullptr ? shader->GetRuntime() : nullptr;
        // A reference that does not resolve, or a shader without a runtime, skips all its variants
        // and leaves the other shaders unaffected.
        if (rt == nullptr)
            continue;
        for (const VariantInfo& v : entry.second.variants)
        {
            // The pass type comes straight from the file, so values outside the light-mode range 0
            // to 11 are dropped here.
            if (v.passType < 0 || v.passType > 11)
                continue;
            for (size_t s = 0; s < rt->GetSubShaderCount(); ++s)
            {
                // Subshaders above the global level of detail are never drawn.
                if (rt->GetSubShader(s).lod > Quarnelle::RuntimeShader::GetGlobalMaximumLOD())
                    continue;
                const auto& passes = rt->GetSubShader(s).passes;
                size_t p = 0;
                // Stops at the first pass with the wanted light mode; p equal to passes.size()
                // means none was found, and the next subshader is tried.
                while (p < passes.size() && Quarnelle::GetPassLightMode(*passes[p]) != v.passType)
                    ++p;
                if (p == passes.size())
                    continue;
                // The first matching pass settles the variant even when it is not a normal one. If
                // subshader 0 has no match and subshader 1 matches with a grab pass, nothing is
                // visited and subshader 2 is not tried. A variant is therefore visited at most
                // once.
                if (passes[p]->type == Quarnelle::kRuntimePassNormal)
                    visit(*rt, s, p, v);
                break;
            }
        }
    }
}

bool ShaderVariantCollection::WarmUpVariant(GfxDevice& device, const DynamicVBOChunkHandle& chunk, Quarnelle::RuntimeShader& shader,
                                            size_t subShader, size_t pass, const VariantInfo& variant)
{
    Shaders::ShaderPassContext& context = Shaders::GetDefaultPassContext();
    // This changes the shared default context and does not undo it; WarmUp saves the keywords
    // before the first variant and restores them after the last.
    context.keywords = variant.keywords;
    const int32_t key = 0;
    const ChannelAssignment* channels = Quarnelle::ApplySubShaderPass(&shader, nullptr, int(subShader), int(pass), shader.GetDefaultProperties(),
                                                                      ShaderKeywordSet(), context, device, &key);
    if (channels == nullptr)
        return false;
    // The channels the pass application answered (its vertex program's); a program that names
    // none gets every channel of the default layout.
    const uint32_t available = kWarmUpChannels;
    // The mask is cut to what the 60-byte vertex holds. A program that reads position and normal
    // gets a declaration with just those two channels, at offsets 0 and 12, while the stride of
    // the chunk stays the same.
    const uint32_t read = channels->sourceMask != 0 ? channels->sourceMask & available : available;
    device.GetDynamicVBO().DrawChunk(chunk, *channels, available, device.GetVertexDeclaration(DefaultWarmUpLayout(read)));
    return true;
}

int ShaderVariantCollection::WarmUp(GfxDevice& device)
{
    if (m_WarmedUp)
        return 0;
    // Set before any of the early returns, so an empty collection, a device in a bad state or a
    // missing chunk also counts as the one attempt, and later calls return 0.
    m_WarmedUp = true;
    if (m_Shaders.empty())
        return 0;
    // Remembers whether the frame is this function's own. A frame the caller opened must stay
    // open, so only a frame begun here is ended here.
    const bool beganFrame = !device.IsInsideFrame();
    if (beganFrame)
    {
        device.BeginFrame();
        if (!device.IsValidState())
        {
            // The frame was already begun, so it is closed even though nothing is drawn.
            device.EndFrame();
            return 0;
        }
    }
    int drawn = 0;
    DynamicVBOChunkHandle chunk;
    if (PrepareWarmUpChunk(device, chunk))
    {
        // Lives until the end of this block, so the caller's matrices are back before EndFrame and
        // before control returns.
        DeviceMatricesState matrices(device);
        Matrix4x4f ortho;
        ortho.SetOrtho(0, 1, 0, 1, -1, 100);
        device.SetProjectionMatrix(ortho);
        device.SetViewMatrix(Matrix4x4f());
        device.SetWorldMatrix(Matrix4x4f());
        Shaders::ShaderPassContext& context = Shaders::GetDefaultPassContext();
        // A copy, not a reference: WarmUpVariant overwrites the context's keywords for each
        // variant.
        const ShaderKeywordSet savedKeywords = context.keywords;
        ForEachVariantPass([&](Quarnelle::RuntimeShader& shader, size_t subShader, size_t pass, const VariantInfo& variant) {
            // Counts a variant only if its pass could be applied, so the total can be lower than
            // the number of variants visited.
            drawn += WarmUpVariant(device, chunk, shader, subShader, pass, variant) ? 1 : 0;
        });
        context.keywords = savedKeywords;
    }
    if (beganFrame)
        device.EndFrame();
    return drawn;
}
