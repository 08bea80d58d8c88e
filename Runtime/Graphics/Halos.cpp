#include "Runtime/Graphics/Halos.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/GfxDevice/AsyncGeometry.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RendererIntermediate.h"
#include "Runtime/Graphics/StripVertexLayout.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Math/ColorSpace.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Objects/PPtr.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
InstanceID s_HaloMaterialID = 0;

uint8_t Channel(uint32_t c, int i) { return uint8_t((c >> (8 * i)) & 0xFF); }

struct HaloBlock
{
    const HaloManager::Halo* halos;
    size_t count;
    HaloVertex* out;
    bool linear;
};

void FillHaloBlock(const HaloBlock& b, HaloVertex* out)
{
    for (size_t i = 0; i < b.count; ++i)
        GenerateHaloVertices(b.halos[i].viewPosition, b.halos[i].size, b.halos[i].color, b.linear,
                             out + HaloManager::kVerticesPerHalo * i);
}

void RunHaloBlock(void* data, unsigned index)
{
    const HaloBlock& b = static_cast<const HaloBlock*>(data)[index];
    FillHaloBlock(b, b.out);
}

// A block's job of the device's asynchronous geometry: its vertices go into the shared chunk.
void RunHaloGeometryJob(GfxAsyncOutput* output, void* data)
{
    if (output->vertices != nullptr)
        FillHaloBlock(*static_cast<const HaloBlock*>(data), static_cast<HaloVertex*>(output->vertices));
}

// Job descriptions of up to this many blocks stay on the stack.
constexpr int kStackBlocks = 24;
} // namespace

uint32_t HaloVertexChannelMask()
{
    return LayoutChannelMask(StripVertexLayout());
}

void GenerateHaloVertices(const Vector3f& p, float s, uint32_t color, bool linear, HaloVertex out[21])
{
    uint32_t c = color;
    if (p.z > -2.0f * s)
    {
        const int d = int(std::floor(255.0f * (-p.z / s - 1.0f) + 0.5f));
        c = 0;
        for (int i = 0; i < 4; ++i)
            c |= uint32_t((Channel(color, i) * uint32_t(std::clamp(d, 0, 255) + 1)) >> 8) << (8 * i);
    }
    if (linear)
    {
        uint32_t lc = c & 0xFF000000u;
        for (int i = 0; i < 3; ++i)
        {
            const float v = GammaToLinearSpace(Channel(c, i) / 255.0f);
            lc |= uint32_t(uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f)) << (8 * i);
        }
        c = lc;
    }
    const HaloVertex C{Vector3f(p.x, p.y, p.z + 0.333f * s), c, 0.5f, 0.5f};
    const HaloVertex L{Vector3f(p.x - s, p.y, p.z), c, 0.0f, 0.5f};
    const HaloVertex BL{Vector3f(p.x - s, p.y - s, p.z), c, 0.0f, 0.0f};
    const HaloVertex B{Vector3f(p.x, p.y - s, p.z), c, 0.5f, 0.0f};
    const HaloVertex BR{Vector3f(p.x + s, p.y - s, p.z), c, 1.0f, 0.0f};
    const HaloVertex R{Vector3f(p.x + s, p.y, p.z), c, 1.0f, 0.5f};
    const HaloVertex TR{Vector3f(p.x + s, p.y + s, p.z), c, 1.0f, 1.0f};
    const HaloVertex T{Vector3f(p.x, p.y + s, p.z), c, 0.5f, 1.0f};
    const HaloVertex TL{Vector3f(p.x - s, p.y + s, p.z), c, 0.0f, 1.0f};
    const HaloVertex order[21] = {C, C, L, C, BL, C, B, C, BR, C, R, C, TR, C, T, C, TL, C, L, C, C};
    std::copy(order, order + 21, out);
}

int HaloManager::AddHalo()
{
    const int handle = m_Halos.empty() ? 1 : m_Halos.back().handle + 1;
    m_Halos.push_back(Halo{Vector3f(0, 0, 0), Vector3f(0, 0, 0), 0xFF000000u, 1.0f, handle, 1});
    return handle;
}

void HaloManager::UpdateHalo(int handle, const Vector3f& position, uint32_t color, int layers, float size)
{
    for (Halo& h : m_Halos)
        if (h.handle == handle)
        {
            h.position = position;
            h.color = color;
            h.layers = layers;
            h.size = size;
            return;
        }
}

void HaloManager::RemoveHalo(int handle)
{
    for (size_t i = 0; i < m_Halos.size(); ++i)
        if (m_Halos[i].handle == handle)
        {
            m_Halos.erase(m_Halos.begin() + long(i));
            return;
        }
}

void HaloManager::CollectVisible(const Matrix4x4f& worldToCamera, uint32_t cullingMask, std::vector<Halo>& drawn)
{
    drawn.clear();
    for (Halo& h : m_Halos)
    {
        h.viewPosition = worldToCamera.MultiplyPoint3(h.position);
        if (h.viewPosition.z <= -h.size && (uint32_t(h.layers) & cullingMask) != 0)
            drawn.push_back(h);
    }
}

void HaloManager::GenerateStrip(const Matrix4x4f& worldToCamera, uint32_t cullingMask, bool linear, std::vector<HaloVertex>& out)
{
    std::vector<Halo> drawn;
    CollectVisible(worldToCamera, cullingMask, drawn);
    out.resize(drawn.size() * kVerticesPerHalo);
    if (drawn.empty())
        return;
    std::vector<HaloBlock> blocks;
    for (size_t first = 0; first < drawn.size(); first += kHalosPerBlock)
        blocks.push_back(HaloBlock{drawn.data() + first, std::min<size_t>(kHalosPerBlock, drawn.size() - first),
                                   out.data() + first * kVerticesPerHalo, linear});
    JobFence fence;
    ScheduleJobForEach(fence, &RunHaloBlock, blocks.data(), int(blocks.size()));
    CompleteJobFence(fence);
}

int HaloManager::Render(const Matrix4x4f& worldToCamera, uint32_t cullingMask, bool hasReplacementShader)
{
    if (m_Halos.empty() || hasReplacementShader)
        return 0;
    Material* material = PPtr<Material>(s_HaloMaterialID).Get();
    if (material == nullptr)
    {
        ScriptMapper* mapper = GetScriptMapper();
        Shader* shader = mapper ? mapper->FindShader("Hidden/Internal-Halo") : nullptr;
        if (shader == nullptr)
            return 0;
        material = static_cast<Material*>(ClassRegistry::CreateObject(Material::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        material->SetHideFlags(61);
        material->SetShader(shader);
        s_HaloMaterialID = material->GetInstanceID();
    }
    std::vector<Halo> drawn;
    CollectVisible(worldToCamera, cullingMask, drawn);
    if (drawn.empty())
        return 0;
    GfxDevice& device = GetGfxDevice();
    // One job per block of halos, all writing into one chunk of the dynamic vertex buffer.
    const bool linear = GetActiveColorSpace() == 1;
    const int blockCount = int((drawn.size() + kHalosPerBlock - 1) / kHalosPerBlock);
    HaloBlock stackBlocks[kStackBlocks];
    GfxAsyncOutput stackOutputs[kStackBlocks];
    GfxAsyncDynamicCommand stackCommands[kStackBlocks];
    dynamic_array<HaloBlock> heapBlocks(kMemTempAlloc);
    dynamic_array<GfxAsyncOutput> heapOutputs(kMemTempAlloc);
    dynamic_array<GfxAsyncDynamicCommand> heapCommands(kMemTempAlloc);
    HaloBlock* blocks = stackBlocks;
    GfxAsyncOutput* outputs = stackOutputs;
    GfxAsyncDynamicCommand* commands = stackCommands;
    if (blockCount > kStackBlocks)
    {
        heapBlocks.resize_initialized(size_t(blockCount));
        heapOutputs.resize_initialized(size_t(blockCount));
        heapCommands.resize_initialized(size_t(blockCount));
        blocks = heapBlocks.data();
        outputs = heapOutputs.data();
        commands = heapCommands.data();
    }
    AsyncGeometry& async = device.GetAsyncGeometry();
    const uint32_t id = async.AllocateCommandID();
    for (int b = 0; b < blockCount; ++b)
    {
        const size_t first = size_t(b) * kHalosPerBlock;
        blocks[b] = HaloBlock{drawn.data() + first, std::min<size_t>(kHalosPerBlock, drawn.size() - first), nullptr, linear};
        outputs[b] = GfxAsyncOutput();
        commands[b] = GfxAsyncDynamicCommand();
        commands[b].id = id;
        commands[b].output = &outputs[b];
        commands[b].jobData = &blocks[b];
        commands[b].vertexStride = sizeof(HaloVertex);
        commands[b].vertexCount = uint32_t(kVerticesPerHalo * blocks[b].count);
    }
    DynamicVBOChunkHandle chunk;
    async.ExecuteAsyncWithDynamicGeometry(&RunHaloGeometryJob, commands, blockCount, kPrimitiveTriangleStrip, &chunk);
    // The jobs read the blocks and the visible list: they finish before either goes.
    async.SyncAsyncCommand(id);
    if (chunk.vertexData == nullptr)
        return 0; // no chunk (reported by the device)
    const int vertexCount = kVerticesPerHalo * int(drawn.size());
    const Matrix4x4f world = device.GetWorldMatrix(), view = device.GetViewMatrix();
    device.SetViewMatrix(Matrix4x4f());
    device.SetWorldMatrix(Matrix4x4f());
    material->GetCore().SetPass(0, Shaders::GetDefaultPassContext(), device);
    DynamicVBODrawParams params;
    params.stride = sizeof(HaloVertex);
    params.vertexCount = uint32_t(vertexCount);
    const uint32_t mask = HaloVertexChannelMask();
    device.GetDynamicVBO().DrawChunk(chunk, StandardChannelAssignment(mask), mask, device.GetVertexDeclaration(StripVertexLayout()), &params);
    device.SetViewMatrix(view);
    device.SetWorldMatrix(world);
    return vertexCount;
}

void HaloManager::ReleaseMaterial()
{
    if (Material* material = PPtr<Material>(s_HaloMaterialID).Get())
        DestroyObjectImmediate(material);
    s_HaloMaterialID = 0;
}

HaloManager& GetHaloManager()
{
    static HaloManager s_Manager;
    return s_Manager;
}
