#include "Runtime/Shaders/Procedural/SubstanceKit.h"

#include <cstring>

namespace Procedural
{
namespace
{
constexpr uint32_t kUidStride = 0x10000;

uint32_t Mix(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    return h ^ (h >> 16);
}
} // namespace

size_t KitHandle::GetInputCount() const
{
    size_t n = 0;
    for (const LinkedGraph& g : m_Graphs)
        n += g.graph.inputs.size();
    return n;
}

int KitHandle::FindInput(uint32_t linkedUid) const
{
    int index = 0;
    for (const LinkedGraph& g : m_Graphs)
        for (const KitInput& in : g.graph.inputs)
        {
            if (g.uidBase + in.uid == linkedUid)
                return index;
            ++index;
        }
    return -1;
}

void KitHandle::SetInput(int index, const float value[4])
{
    if (index < 0)
        return;
    if (m_Values.size() < GetInputCount())
        m_Values.resize(GetInputCount(), {0, 0, 0, 0});
    if (size_t(index) < m_Values.size())
        std::memcpy(m_Values[size_t(index)].data(), value, sizeof(float) * 4);
}

bool KitHandle::Compute(const std::vector<uint32_t>& outputUids, std::map<uint32_t, GeneratedImage>& images) const
{
    for (uint32_t uid : outputUids)
    {
        const LinkedGraph* owner = nullptr;
        size_t firstInput = 0, counted = 0;
        for (const LinkedGraph& g : m_Graphs)
        {
            for (const KitOutput& o : g.graph.outputs)
                if (g.uidBase + o.uid == uid)
                    owner = &g, firstInput = counted;
            if (owner != nullptr)
                break;
            counted += g.graph.inputs.size();
        }
        if (owner == nullptr)
            return false;
        // The seed folds in the output's uid and every value of its graph's inputs.
        uint32_t seed = Mix(uid - owner->uidBase);
        for (size_t i = 0; i < owner->graph.inputs.size(); ++i)
            if (firstInput + i < m_Values.size())
                for (float f : m_Values[firstInput + i])
                {
                    uint32_t bits;
                    std::memcpy(&bits, &f, 4);
                    seed = Mix(seed ^ bits);
                }
        GeneratedImage image;
        image.width = image.height = uint16_t(owner->graph.size);
        image.mipCount = 1;
        image.pixels.resize(size_t(owner->graph.size) * owner->graph.size * 4);
        for (size_t p = 0; p < image.pixels.size() / 4; ++p)
        {
            const uint32_t v = Mix(seed + uint32_t(p) / 4); // 4-pixel runs: a visible pattern
            image.pixels[p * 4 + 0] = uint8_t(v);
            image.pixels[p * 4 + 1] = uint8_t(v >> 8);
            image.pixels[p * 4 + 2] = uint8_t(v >> 16);
            image.pixels[p * 4 + 3] = 255;
        }
        images[uid] = std::move(image);
    }
    return true;
}

int KitHandle::SetHardwareResources(const uint8_t record[112])
{
    std::memcpy(m_Resources, record, 112);
    return 0;
}

std::unique_ptr<KitHandle> LinkGraphs(const std::vector<const KitGraph*>& graphs)
{
    std::vector<LinkedGraph> linked;
    uint32_t base = kUidStride;
    for (const KitGraph* g : graphs)
    {
        if (g == nullptr)
            return nullptr;
        linked.push_back(LinkedGraph{*g, base});
        base += kUidStride;
    }
    return std::make_unique<KitHandle>(std::move(linked));
}
} // namespace Procedural
