#include "Runtime/Graphics/Halos.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Math/ColorSpace.h"
#include "Runtime/Objects/ClassRegistry.h"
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

void RunHaloBlock(void* data, unsigned index)
{
    const HaloBlock& b = static_cast<const HaloBlock*>(data)[index];
    for (size_t i = 0; i < b.count; ++i)
        GenerateHaloVertices(b.halos[i].viewPosition, b.halos[i].size, b.halos[i].color, b.linear,
                             b.out + HaloManager::kVerticesPerHalo * i);
}
} // namespace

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

void HaloManager::GenerateStrip(const Matrix4x4f& worldToCamera, uint32_t cullingMask, bool linear, std::vector<HaloVertex>& out)
{
    std::vector<Halo> drawn;
    for (Halo& h : m_Halos)
    {
        h.viewPosition = worldToCamera.MultiplyPoint3(h.position);
        if (h.viewPosition.z <= -h.size && (uint32_t(h.layers) & cullingMask) != 0)
            drawn.push_back(h);
    }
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
    std::vector<HaloVertex> strip;
    GenerateStrip(worldToCamera, cullingMask, GetActiveColorSpace() == 1, strip);
    if (strip.empty())
        return 0;
    GfxDevice& device = GetGfxDevice();
    const Matrix4x4f world = device.GetWorldMatrix(), view = device.GetViewMatrix();
    device.SetViewMatrix(Matrix4x4f());
    device.SetWorldMatrix(Matrix4x4f());
    material->GetCore().SetPass(0, Shaders::GetDefaultPassContext(), device);
    device.ImmediateBegin(kPrimitiveTriangleStrip);
    for (const HaloVertex& v : strip)
    {
        device.ImmediateColor(Channel(v.color, 0) / 255.0f, Channel(v.color, 1) / 255.0f, Channel(v.color, 2) / 255.0f,
                              Channel(v.color, 3) / 255.0f);
        device.ImmediateTexCoordAll(v.u, v.v, 0);
        device.ImmediateVertex(v.position.x, v.position.y, v.position.z);
    }
    device.ImmediateEnd();
    device.SetViewMatrix(view);
    device.SetWorldMatrix(world);
    return int(strip.size());
}

HaloManager& GetHaloManager()
{
    static HaloManager s_Manager;
    return s_Manager;
}
