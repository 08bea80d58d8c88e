#include "Runtime/Shaders/Procedural/ProceduralMaterial.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Shaders/Procedural/SubstanceSystem.h"
#include "Runtime/Textures/TextureFormat.h"

namespace Procedural
{
namespace
{
// Main-thread registries of the live materials and textures by id.
std::map<int32_t, ProceduralMaterial*>& Materials()
{
    static std::map<int32_t, ProceduralMaterial*> m;
    return m;
}
std::map<int32_t, ProceduralTexture*>& Textures()
{
    static std::map<int32_t, ProceduralTexture*> t;
    return t;
}
std::atomic<int32_t> s_NextID{1};
} // namespace

const KitGraph* SubstancePackageData::FindGraph(const std::string& prototypeName) const
{
    for (const KitGraph& g : graphs)
        if (g.prototypeName == prototypeName)
            return &g;
    return nullptr;
}

bool SubstancePackageData::SaveLinkedData(const std::string& prototypeName, const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Linked.count(prototypeName) != 0)
    {
        WarningString("Trying to save linked substance data to a package that already has it");
        return false;
    }
    m_Linked.emplace(prototypeName, bytes);
    return true;
}

bool SubstancePackageData::HasLinkedData(const std::string& prototypeName) const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Linked.count(prototypeName) != 0;
}

std::vector<uint8_t> SubstancePackageData::GetLinkedData(const std::string& prototypeName) const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    auto it = m_Linked.find(prototypeName);
    return it != m_Linked.end() ? it->second : std::vector<uint8_t>();
}

int GetOutputTextureFormat(int formatOption) { return formatOption == 0 ? 33 : formatOption == 2 ? 32 : 4; }

uint64_t GetSubstanceMemoryBudgetBytes(int level)
{
    switch (level)
    {
    case 0: return 64ull << 20;
    case 1: return 128ull << 20;
    case 2: return 256ull << 20;
    case 3: return 0;
    default: return 1;
    }
}

ProceduralTexture::ProceduralTexture(int32_t material) : materialID(material), m_ID(s_NextID++)
{
    record.texture = m_ID;
    Textures()[m_ID] = this;
}

ProceduralTexture::~ProceduralTexture() { Textures().erase(m_ID); }

ProceduralTexture* ProceduralTexture::Find(int32_t id)
{
    auto it = Textures().find(id);
    return it != Textures().end() ? it->second : nullptr;
}

void ProceduralTexture::UploadGeneratedOutput(const GeneratedImage& image, bool readable)
{
    m_Pixels = image;
    ++m_Uploads;
    m_Uploaded = TextureParameters{image.width, image.height, image.mipCount, record.textureFormat};
    record.textureState = 4;
    record.hasContent = image.width != 0;
    record.textureFlags |= 2;
    const size_t top = size_t(image.width) * image.height * 4;
    if (readable && record.textureFormat == 4 && image.pixels.size() >= top)
    {
        bakedData.assign(image.pixels.begin(), image.pixels.begin() + std::ptrdiff_t(top));
        bakedParameters = m_Uploaded;
    }
}

void ProceduralTexture::Activate()
{
    if (bakedParameters.width != 0 && !bakedData.empty() && (record.textureState == 0 || record.textureState == 1))
    {
        if (UploadStoredPixels())
            return;
    }
    if (record.textureState == 0)
        UploadPlaceholderPixel();
}

bool ProceduralTexture::UploadStoredPixels()
{
    const TextureParameters& p = bakedParameters;
    // Count the levels the bytes hold whole: a short store would have the upload read past it.
    int levels = 0;
    const int wanted = std::max(p.mipLevels, 1);
    for (int l = 1; l <= wanted; ++l)
    {
        const uint32_t need = Textures::ComputeMipChainSize(p.width, p.height, p.textureFormat, l);
        if (need == 0 || need > bakedData.size())
            break;
        levels = l;
    }
    if (levels == 0)
    {
        ErrorStringMsg("Procedural texture stored pixels hold %zu bytes, fewer than a %dx%d image needs; showing the placeholder",
                       bakedData.size(), p.width, p.height);
        bakedData.clear();
        if (record.textureState == 0)
            UploadPlaceholderPixel();
        return false;
    }
    m_Pixels = GeneratedImage();
    m_Pixels.width = uint16_t(p.width);
    m_Pixels.height = uint16_t(p.height);
    m_Pixels.mipCount = uint8_t(levels);
    m_Pixels.pixels.assign(bakedData.begin(), bakedData.begin() + std::ptrdiff_t(Textures::ComputeMipChainSize(p.width, p.height, p.textureFormat, levels)));
    ++m_Uploads;
    record.textureFlags |= 2;
    record.textureState = 3;
    m_Uploaded = TextureParameters{p.width, p.height, levels, p.textureFormat};
    bakedData.clear(); // dropped once shown
    return true;
}

void ProceduralTexture::UploadPlaceholderPixel()
{
    m_Pixels = GeneratedImage();
    m_Pixels.width = m_Pixels.height = 1;
    m_Pixels.mipCount = 1;
    m_Pixels.pixels = {0xFF, 0x00, 0x00, 0xFF}; // ARGB32: opaque blue
    record.textureFlags |= 2;
    record.textureState = 1;
}

void ProceduralTexture::ReleaseDeviceTexture()
{
    if (!(record.textureFlags & 2))
        return;
    m_Pixels = GeneratedImage();
    record.textureFlags &= ~2;
    record.textureState = 0;
}

ProceduralMaterial::ProceduralMaterial(const std::string& name) : m_ID(s_NextID++), m_Name(name) { Materials()[m_ID] = this; }

ProceduralMaterial::~ProceduralMaterial()
{
    ReleaseGenerationResources();
    if (SubstanceSystem* system = SubstanceSystem::Get())
        system->UnregisterAnimated(*this);
    Materials().erase(m_ID);
}

ProceduralMaterial* ProceduralMaterial::Find(int32_t id)
{
    auto it = Materials().find(id);
    return it != Materials().end() ? it->second : nullptr;
}

void ProceduralMaterial::LinkToPackageAndTextures()
{
    if (textures.empty())
    {
        data.flags |= kMaterialFailed;
        return;
    }
    if (package == nullptr && data.loadingBehaviour != 3)
    {
        data.flags |= kMaterialFailed;
        return;
    }
    data.packageData = package;
    data.outputs.resize(textures.size());
    for (size_t i = 0; i < textures.size(); ++i)
    {
        ProceduralTexture* t = ProceduralTexture::Find(textures[i]);
        if (t == nullptr)
        {
            textures[i] = 0;
            data.outputs[i] = ProceduralOutputRecord();
            data.flags |= kMaterialFailed;
            return;
        }
        data.outputs[i] = t->record;
        data.outputs[i].hasContent = t->GetPixels().width != 0;
        if (t->materialID == 0)
            t->materialID = m_ID;
    }
}

void ProceduralMaterial::Activate()
{
    data.ownerID = m_ID;
    LinkToPackageAndTextures();
    // Alpha sources named by output type take the package uid of the first output of that type.
    for (ProceduralOutputRecord& r : data.outputs)
        if (r.alphaSource != 0 && r.packageAlphaSourceUid == 0)
            for (const ProceduralOutputRecord& s : data.outputs)
                if (s.type == r.alphaSource)
                {
                    r.packageAlphaSourceUid = s.packageUid;
                    break;
                }
    SubstanceSystem* system = SubstanceSystem::Get();
    if (!GeneratesOnRequestOnly(data.loadingBehaviour) && !(data.flags & kMaterialFailed))
    {
        if (data.loadingBehaviour != 3)
            pendingGenerationCount = 1;
        if (system != nullptr)
            system->QueueSubstance(*this, false);
    }
    if (system != nullptr)
        system->RegisterAnimated(*this);
}

void ProceduralMaterial::RequestGeneration()
{
    if (data.loadingBehaviour == 3)
        return;
    ++pendingGenerationCount;
    if (SubstanceSystem* system = SubstanceSystem::Get())
        system->QueueSubstance(*this, false);
}

bool ProceduralMaterial::CheckNotFrozen(const char* operation) const
{
    if (!(data.flags & kMaterialFrozen))
        return true;
    ErrorStringMsg("ProceduralMaterial %s has been frozen with FreezeAndReleaseSourceData() and %s() cannot be used anymore.",
                   m_Name.c_str(), operation);
    return false;
}

void ProceduralMaterial::SetInputByName(const std::string& name, const SubstanceValue& value)
{
    for (SubstanceInput& input : data.inputs)
        if (input.name == name)
        {
            if (SubstanceSystem* system = SubstanceSystem::Get())
                system->SetInputValue(*this, input, value);
            else if (!(data.flags & kMaterialFailed))
                SetInputValue(input, value);
            return;
        }
}

void ProceduralMaterial::SetInputValue(SubstanceInput& input, const SubstanceValue& value)
{
    if (StoreInputValue(input, value) == kInputStored && UsesOutputCache(data.loadingBehaviour))
    {
        for (SubstanceInput& i : data.inputs)
            i.flags |= kInputDirty;
        data.flags |= kMaterialInputsChanged | kMaterialAll;
    }
    // Fixed size and seed were linked into the binary: link again with them as inputs.
    if ((data.flags & kMaterialConstSizeAndSeed) && (input.name == "$outputsize" || input.name == "$randomseed"))
    {
        data.flags &= ~kMaterialConstSizeAndSeed;
        ReleaseGenerationResources();
        data.packageData = package;
        if (!GeneratesOnRequestOnly(data.loadingBehaviour))
            if (SubstanceSystem* system = SubstanceSystem::Get())
                system->QueueForPacking(*this);
    }
}

void ProceduralMaterial::UpdateAnimation(float time)
{
    if (!IsAnimationDue(animationUpdateRate, lastAnimationTime, time))
        return;
    lastAnimationTime = time;
    SubstanceValue v;
    v.scalar[0] = time;
    SetInputByName("$time", v);
    RequestGeneration();
}

void ProceduralMaterial::IntegrateSnapshot(const ProceduralMaterialData& snapshot)
{
    const std::vector<SubstanceInput> current = data.inputs;
    data = snapshot;
    for (size_t i = 0; i < current.size() && i < data.inputs.size(); ++i)
    {
        std::memcpy(data.inputs[i].value.scalar, current[i].value.scalar, sizeof(current[i].value.scalar));
        data.inputs[i].value.texture = current[i].value.texture;
    }
    // The textures learn the packing's uids; what they hold stays theirs.
    for (ProceduralOutputRecord& r : data.outputs)
        if (ProceduralTexture* t = ProceduralTexture::Find(r.texture))
        {
            r.textureState = t->record.textureState;
            r.textureFlags = t->record.textureFlags;
            r.hasContent = t->GetPixels().width != 0;
            t->record = r;
        }
}

void ProceduralMaterial::ReleaseGenerationResources()
{
    if (data.substanceData)
        if (SubstanceSystem* system = SubstanceSystem::Get())
            system->ForgetHandleResults(data.GetEngineHandle(), m_ID);
    data.substanceData.reset();
    data.packageData.reset();
    for (SubstanceInput& i : data.inputs)
        i.flags |= kInputDirty;
    data.flags |= kMaterialAll;
}

void ProceduralMaterial::TakeSnapshot(ProceduralMaterialData& snapshot) const
{
    snapshot = data;
    for (ProceduralOutputRecord& r : snapshot.outputs)
        if (std::find(textures.begin(), textures.end(), r.texture) != textures.end())
            r.hasContent = ProceduralTexture::Find(r.texture) != nullptr;
}
} // namespace Procedural
