/*
 * Ties procedural materials to their textures and asks the substance system to generate them.
 * Materials and textures register themselves by id, and a material holds its textures as ids that
 * are looked up on each use, so a destroyed texture shows up as a failed lookup. Activating links
 * the package and textures into the material's data and queues the first generation; later
 * requests first give the material its own textures if it still has to make them. The system works
 * with snapshots of that data, which are merged back without losing input values set in the
 * meantime. A texture's state moves between 0 for nothing, 1 for the placeholder, 3 for stored
 * pixels and 4 for generated ones.
 */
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
    // Built on first use, so the map exists however early the first object is constructed.
    static std::map<int32_t, ProceduralMaterial*> m;
    return m;
}
std::map<int32_t, ProceduralTexture*>& Textures()
{
    static std::map<int32_t, ProceduralTexture*> t;
    return t;
}
// Materials and textures draw from the same counter, so an id never names one of each. It starts
// at 1 because 0 stands for no texture.
std::atomic<int32_t> s_NextID{1};
} // namespace

const KitGraph* SubstancePackageData::FindGraph(const std::string& prototypeName) const
{
    // The first match is returned as a pointer into graphs, so it is good only while that
    // container is left unchanged.
    for (const KitGraph& g : graphs)
        if (g.prototypeName == prototypeName)
            return &g;
    return nullptr;
}

bool SubstanceLinkedDataStore::Save(const std::string& prototypeName, const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // The first save for a name wins; later data is refused, not merged.
    if (m_Linked.count(prototypeName) != 0)
    {
        WarningString("Trying to save linked substance data to a package that already has it");
        return false;
    }
    m_Linked.emplace(prototypeName, bytes);
    return true;
}

bool SubstanceLinkedDataStore::Has(const std::string& prototypeName) const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Linked.count(prototypeName) != 0;
}

std::vector<uint8_t> SubstanceLinkedDataStore::Get(const std::string& prototypeName) const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    auto it = m_Linked.find(prototypeName);
    // A copy is returned so that nothing refers into the map once the lock is released. An empty
    // result can also mean that empty data was saved; Has tells the two apart.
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
    // The record carries the texture's own id, so a material's copy of the record can lead back
    // here through Find.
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
    // The description uses the record's engine format, not the generator's format code in the
    // image.
    m_Uploaded = TextureParameters{image.width, image.height, image.mipCount, record.textureFormat};
    record.textureState = 4;
    record.hasContent = image.width != 0;
    // Bit 2 marks that there is something for ReleaseDeviceTexture to release.
    record.textureFlags |= 2;
    // Bytes of the top level at 4 per pixel: 256x256 gives 262144.
    const size_t top = size_t(image.width) * image.height * 4;
    if (readable && record.textureFormat == 4 && image.pixels.size() >= top)
    {
        m_BakedData.assign(image.pixels.begin(), image.pixels.begin() + std::ptrdiff_t(top));
        // These parameters carry the mip count of the whole image although only the top level was
        // kept. UploadStoredPixels later lowers the count to what the bytes really hold.
        m_BakedParameters = m_Uploaded;
    }
}

void ProceduralTexture::Activate()
{
    // Stored pixels may replace nothing or the placeholder, but not pixels that were already
    // uploaded.
    if (m_BakedParameters.width != 0 && !m_BakedData.empty() && (record.textureState == 0 || record.textureState == 1))
    {
        if (UploadStoredPixels())
            return;
    }
    // A failed attempt above may have put up the placeholder already, and the state is then 1.
    if (record.textureState == 0)
        UploadPlaceholderPixel();
}

bool ProceduralTexture::UploadStoredPixels()
{
    const TextureParameters& p = m_BakedParameters;
    // Count the levels the bytes hold whole: a short store would have the upload read past it.
    int levels = 0;
    // A count of 0 still asks for the top level.
    const int wanted = std::max(p.mipLevels, 1);
    for (int l = 1; l <= wanted; ++l)
    {
        // Sizes are totals for the first l levels. If a 4x4 image needs 64, 80 and 84 bytes for
        // one, two and three levels, an 80-byte store is shown with two.
        const uint32_t need = Textures::ComputeMipChainSize(p.width, p.height, p.textureFormat, l);
        if (need == 0 || need > m_BakedData.size())
            break;
        levels = l;
    }
    if (levels == 0)
    {
        ErrorStringMsg("Procedural texture stored pixels hold %zu bytes, fewer than a %dx%d image needs; showing the placeholder",
                       m_BakedData.size(), p.width, p.height);
        // Emptying the store keeps Activate and CreateDeviceTexture, which both test for it, from
        // trying the same bytes again. A texture that already shows something keeps it.
        m_BakedData.clear();
        if (record.textureState == 0)
            UploadPlaceholderPixel();
        return false;
    }
    m_Pixels = GeneratedImage();
    m_Pixels.width = uint16_t(p.width);
    m_Pixels.height = uint16_t(p.height);
    m_Pixels.mipCount = uint8_t(levels);
    // Only the whole levels are copied; a partial level at the end of the store is left out.
    m_Pixels.pixels.assign(m_BakedData.begin(), m_BakedData.begin() + std::ptrdiff_t(Textures::ComputeMipChainSize(p.width, p.height, p.textureFormat, levels)));
    ++m_Uploads;
    record.textureFlags |= 2;
    record.textureState = 3;
    m_Uploaded = TextureParameters{p.width, p.height, levels, p.textureFormat};
    m_BakedData.clear(); // dropped once shown
    return true;
}

void ProceduralTexture::UploadPlaceholderPixel()
{
    m_Pixels = GeneratedImage();
    // m_Uploaded is not touched, so the placeholder never appears as an uploaded description.
    m_Pixels.width = m_Pixels.height = 1;
    m_Pixels.mipCount = 1;
    m_Pixels.pixels = {0xFF, 0x00, 0x00, 0xFF}; // ARGB32: opaque blue
    record.textureFlags |= 2;
    record.textureState = 1;
}

void ProceduralTexture::CreateDeviceTexture()
{
    if (m_BakedParameters.width != 0 && !m_BakedData.empty())
        UploadStoredPixels();
}

void ProceduralTexture::ReleaseDeviceTexture()
{
    if (!(record.textureFlags & 2))
        return;
    // State 0 lets a later Activate start over. The stored pixels and the uploaded description are
    // not cleared here.
    m_Pixels = GeneratedImage();
    record.textureFlags &= ~2;
    record.textureState = 0;
}

ProceduralMaterial::ProceduralMaterial(const std::string& name) : m_ID(s_NextID++), m_Name(name) { Materials()[m_ID] = this; }

ProceduralMaterial::~ProceduralMaterial()
{
    // The recreated textures go with the material that made them.
    for (int32_t& id : m_Textures)
        for (const auto& t : m_OwnedTextures)
            if (t->GetID() == id)
                id = 0;
    // Done while the material is still registered and its data intact, because the system is told
    // to forget results by engine handle and material id. The owned textures themselves go after
    // this body, with the members.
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

void ProceduralOutputRecord::InitFromTexture(const ProceduralTexture* texture)
{
    if (texture == nullptr)
    {
        *this = ProceduralOutputRecord();
        // A missing texture gets format 0 instead of the record's default of 4.
        textureFormat = 0;
        return;
    }
    *this = texture->record;
    // Worked out from what the texture holds now, overriding the flag copied with the record.
    hasContent = texture->GetUploadedDescription().width != 0 || texture->GetPixels().width != 0;
}

void ProceduralMaterialData::RefreshOutputsFromTextures()
{
    for (ProceduralOutputRecord& r : outputs)
        if (ProceduralTexture* t = ProceduralTexture::Find(r.texture))
            t->CopyOutputRecord(r);
}

void ProceduralTexture::CopyOutputRecord(ProceduralOutputRecord& materialRecord)
{
    // The merge runs both ways. State, flags and id belong to the texture and go into the
    // material's record first; then the whole record, with the package uids, is copied back.
    // Copying the record first would overwrite the texture's live state with the material's older
    // copy.
    materialRecord.textureState = record.textureState;
    materialRecord.textureFlags = record.textureFlags;
    materialRecord.texture = m_ID;
    record = materialRecord;
    materialRecord.hasContent = record.hasContent = m_Uploaded.width != 0 || m_Pixels.width != 0;
}

ProceduralTexture* CreateProceduralTexture(const ProceduralTexture& old, ProceduralMaterial& material)
{
    auto t = std::make_unique<ProceduralTexture>(material.GetID());
    const int32_t id = t->GetID();
    t->record = old.record;
    // The copied record still names the old texture and its state. The new one has its own id and
    // nothing uploaded, so all three fields are reset.
    t->record.texture = id;
    t->record.textureState = 0;
    t->record.textureFlags = 0;
    t->m_BakedData = old.m_BakedData;
    t->m_BakedParameters = old.m_BakedParameters;
    // Taken before the move empties t; the pointer stays good for as long as the material keeps
    // the texture.
    ProceduralTexture* raw = t.get();
    material.AdoptTexture(std::move(t));
    return raw;
}

void ProceduralMaterial::LinkToPackageAndTextures()
{
    if (m_Textures.empty())
    {
        data.m_Flags |= kMaterialFailed;
        return;
    }
    // Behaviour 3 shows baked pixels only and can do without a package.
    if (m_SubstancePackage == nullptr && data.m_LoadingBehavior != 3)
    {
        data.m_Flags |= kMaterialFailed;
        return;
    }
    data.SetPackageData(m_SubstancePackage);
    // Image inputs: one record per input of internal type 5, in input order.
    size_t k = 0;
    for (SubstanceInput& input : data.m_Inputs)
    {
        // k counts image inputs only: internal types 0, 5, 4, 5 use records 0 and 1 for the second
        // and fourth input.
        if (input.internalType != 5)
            continue;
        // A texture that no longer exists is treated as none. Without the callback the id is taken
        // as it stands.
        if (input.value.texture != 0 && textureExists && !textureExists(input.value.texture))
            input.value.texture = 0;
        if (k < data.imageInputs.size())
            data.imageInputs[k].texture = input.value.texture;
        else
            data.imageInputs.push_back(SubstanceImageInput{input.value.texture, GeneratedImage()});
        ++k;
    }
    // From here outputs[i] and m_Textures[i] describe the same output.
    data.outputs.resize(m_Textures.size());
    for (size_t i = 0; i < m_Textures.size(); ++i)
    {
        ProceduralTexture* t = ProceduralTexture::Find(m_Textures[i]);
        if (t == nullptr)
        {
            // Linking stops at the first missing texture, so the outputs after it are not filled
            // in.
            m_Textures[i] = 0;
            data.outputs[i].InitFromTexture(nullptr);
            data.m_Flags |= kMaterialFailed;
            return;
        }
        data.outputs[i].InitFromTexture(t);
        t->SetMaterialIfUnset(m_ID);
    }
}

void ProceduralMaterial::ResolveAlphaSources()
{
    // Alpha sources named by output type take the package uid of the first output of that type.
    for (ProceduralOutputRecord& r : data.outputs)
        if (r.alphaSource != 0 && r.packageAlphaSourceUid == 0)
            for (const ProceduralOutputRecord& s : data.outputs)
                if (s.type == r.alphaSource)
                {
                    // The first output of the type wins. A uid that is already set is not
                    // replaced, and with no match it stays 0.
                    r.packageAlphaSourceUid = s.packageUid;
                    break;
                }
}

void ProceduralMaterial::Activate()
{
    data.ownerID = m_ID;
    LinkToPackageAndTextures();
    // Has to follow the linking, which fills the outputs it searches.
    ResolveAlphaSources();
    SubstanceSystem* system = SubstanceSystem::Get();
    if (!GeneratesOnRequestOnly(data.m_LoadingBehavior) && !(data.m_Flags & kMaterialFailed))
    {
        // Behaviour 3 is still queued but has no generation to wait for, so its count is not
        // raised.
        if (data.m_LoadingBehavior != 3)
            pendingGenerationCount = 1;
        if (system != nullptr)
            system->QueueSubstance(*this, false);
    }
    if (system != nullptr)
        system->RegisterAnimated(*this);
}

void ProceduralMaterial::RecreateTextures()
{
    // Cleared first, so that the next RequestGeneration goes on to generate instead of coming back
    // here.
    data.m_Flags &= ~kMaterialRecreateTextures;
    if (data.m_LoadingBehavior == 3)
        return;
    for (int32_t& id : m_Textures)
    {
        const ProceduralTexture* old = ProceduralTexture::Find(id);
        // The old texture is left alone, since a clone starts out with the ids of its source's
        // textures. An id that is not found becomes 0, which makes the linking below mark the
        // material failed.
        id = old != nullptr ? CreateProceduralTexture(*old, *this)->GetID() : 0;
    }
    // The new textures hold nothing generated, so no input may be taken as already processed.
    for (SubstanceInput& i : data.m_Inputs)
        i.flags |= kInputDirty;
    data.m_Flags |= kMaterialAll;
    // The outputs still name the old textures until they are linked again.
    LinkToPackageAndTextures();
    if (GeneratesOnRequestOnly(data.m_LoadingBehavior))
        data.m_Flags |= kMaterialGenerationRequested;
    if (SubstanceSystem* system = SubstanceSystem::Get())
        if (!system->QueueForPacking(*this))
            ++pendingGenerationCount;
}

std::unique_ptr<ProceduralMaterial> ProceduralMaterial::Clone() const
{
    if (!CheckNotFrozen("Clone"))
        return nullptr;
    auto clone = std::make_unique<ProceduralMaterial>(m_Name);
    clone->Activate(); // empty: marked failed, which the flag word below replaces
    clone->m_SubstancePackage = m_SubstancePackage;
    clone->data.m_PrototypeName = data.m_PrototypeName;
    clone->m_Width = m_Width;
    clone->m_Height = m_Height;
    clone->m_GenerateMipmaps = m_GenerateMipmaps;
    // The clone shares the source's textures until its first request replaces them with its own.
    clone->m_Textures = m_Textures;
    clone->m_AnimationUpdateRate = m_AnimationUpdateRate;
    clone->data.m_Inputs = data.m_Inputs;
    // It recreates its own textures on its first request, and pushes size and seed as inputs.
    clone->data.m_Flags = (data.m_Flags & ~(kMaterialRecreateTextures | kMaterialConstSizeAndSeed | kMaterialPackageStore)) |
                          kMaterialRecreateTextures | kMaterialPackageStore;
    clone->data.SetPackageData(data.packageData);
    clone->data.m_LoadingBehavior = data.m_LoadingBehavior;
    std::memcpy(clone->data.m_Hash, data.m_Hash, 16);
    // Comes last because it reads the textures, package, inputs and behaviour set above, and may
    // add the failed flag to the flag word they came with.
    clone->LinkToPackageAndTextures();
    return clone;
}

void ProceduralMaterial::ReloadAll(bool unload, bool load)
{
    if (Materials().empty())
        return;
    SubstanceSystem* system = SubstanceSystem::Get();
    if (system != nullptr)
        system->WaitForAll();
    // The loop works on a copy of the pointers, so a change to the registry meanwhile cannot
    // invalidate it.
    std::vector<ProceduralMaterial*> all;
    for (auto& [id, m] : Materials())
        all.push_back(m);
    for (ProceduralMaterial* m : all)
    {
        // Unloading and loading can be one call or two. In one call, a material with a texture in
        // neither state 3 nor 4 is not reloaded; in a call that only loads, this stays true.
        bool ok = load;
        if (unload)
        {
            for (int32_t id : m->m_Textures)
                if (ProceduralTexture* t = ProceduralTexture::Find(id))
                {
                    if (t->record.textureState == 3 || t->record.textureState == 4)
                    {
                        // Reset separately because releasing leaves the description alone, and
                        // hasContent is worked out from it.
                        t->ResetUploadedDescription();
                        t->ReleaseDeviceTexture();
                    }
                    else
                        ok = false;
                }
            m->data.m_Flags |= kMaterialReloadVisited;
        }
        if (!ok || !load)
            continue;
        if (m->data.m_LoadingBehavior == 3)
        {
            for (int32_t id : m->m_Textures)
                if (ProceduralTexture* t = ProceduralTexture::Find(id))
                    t->CreateDeviceTexture();
            continue;
        }
        // With the textures released, the generation has to cover every input, changed or not.
        for (SubstanceInput& i : m->data.m_Inputs)
            i.flags |= kInputDirty;
        m->data.m_Flags |= kMaterialAll | kMaterialReloadVisited;
        m->RequestGeneration();
    }
    if (system != nullptr)
        system->WaitForAll();
}

void ProceduralMaterial::RequestGeneration()
{
    if (data.m_Flags & kMaterialRecreateTextures)
    {
        RecreateTextures();
        // RecreateTextures has already queued the material, so going on would queue it twice.
        return;
    }
    if (data.m_LoadingBehavior == 3)
        return;
    ++pendingGenerationCount;
    if (SubstanceSystem* system = SubstanceSystem::Get())
        system->QueueSubstance(*this, false);
}

bool ProceduralMaterial::CheckNotFrozen(const char* operation) const
{
    if (!(data.m_Flags & kMaterialFrozen))
        return true;
    // The error is logged here, so callers only need to stop when they get false.
    ErrorStringMsg("ProceduralMaterial %s has been frozen with FreezeAndReleaseSourceData() and %s() cannot be used anymore.",
                   m_Name.c_str(), operation);
    return false;
}

void ProceduralMaterial::SetInputByName(const std::string& name, const SubstanceValue& value)
{
    for (SubstanceInput& input : data.m_Inputs)
        if (input.name == name)
        {
            // With a system running, the change goes through it; otherwise it is stored directly,
            // unless the material failed. Only the first input of that name is set, and an unknown
            // name is ignored without a message.
            if (SubstanceSystem* system = SubstanceSystem::Get())
                system->SetInputValue(*this, input, value);
            else if (!(data.m_Flags & kMaterialFailed))
                SetInputValue(input, value);
            return;
        }
}

void ProceduralMaterial::SetInputValue(SubstanceInput& input, const SubstanceValue& value)
{
    if (StoreInputValue(input, value) == kInputStored && UsesOutputCache(data.m_LoadingBehavior))
    {
        for (SubstanceInput& i : data.m_Inputs)
            i.flags |= kInputDirty;
        // The cache folder is named from the hash, which does not follow input changes. This flag
        // stops both loading from it and saving to it, so the new images must be generated in
        // full.
        data.m_Flags |= kMaterialInputsChanged | kMaterialAll;
    }
    // Fixed size and seed were linked into the binary: link again with them as inputs.
    if ((data.m_Flags & kMaterialConstSizeAndSeed) && (input.name == "$outputsize" || input.name == "$randomseed"))
    {
        // Clearing the flag makes the new link happen once. It does not depend on the value having
        // changed.
        data.m_Flags &= ~kMaterialConstSizeAndSeed;
        ReleaseGenerationResources();
        data.packageData = m_SubstancePackage;
        // Materials that generate on request only are not queued here.
        if (!GeneratesOnRequestOnly(data.m_LoadingBehavior))
            if (SubstanceSystem* system = SubstanceSystem::Get())
                system->QueueForPacking(*this);
    }
}

void ProceduralMaterial::UpdateAnimation(float time)
{
    if (!IsAnimationDue(m_AnimationUpdateRate, lastAnimationTime, time))
        return;
    // Also set when the clock went back, so the next interval counts from the new time.
    lastAnimationTime = time;
    SubstanceValue v;
    v.scalar[0] = time;
    // Without a "$time" input this does nothing, but a generation is still requested.
    SetInputByName("$time", v);
    RequestGeneration();
}

void ProceduralMaterial::IntegrateSnapshot(const ProceduralMaterialData& snapshot)
{
    // Must be a copy made before the assignment, which replaces the inputs. A value moved from 0.5
    // to 0.8 after the snapshot was taken stays at 0.8.
    const std::vector<SubstanceInput> current = data.m_Inputs;
    data = snapshot;
    for (size_t i = 0; i < current.size() && i < data.m_Inputs.size(); ++i)
    {
        // Inputs are matched by position, up to the shorter list. Only the values are put back;
        // flags and the other fields come from the snapshot.
        std::memcpy(data.m_Inputs[i].value.scalar, current[i].value.scalar, sizeof(current[i].value.scalar));
        data.m_Inputs[i].value.texture = current[i].value.texture;
    }
    // The textures learn the packing's uids; what they hold stays theirs.
    data.RefreshOutputsFromTextures();
}

void ProceduralMaterial::ReleaseGenerationResources()
{
    // The results are looked up by engine handle, so they are forgotten before the references are
    // released.
    if (data.substanceData)
        if (SubstanceSystem* system = SubstanceSystem::Get())
            system->ForgetHandleResults(data.GetEngineHandle(), m_ID);
    data.ReleaseReferences();
    // With the generation data gone, the next run has to start from all inputs and outputs.
    for (SubstanceInput& i : data.m_Inputs)
        i.flags |= kInputDirty;
    data.m_Flags |= kMaterialAll;
}

void ProceduralMaterial::TakeSnapshot(ProceduralMaterialData& snapshot) const
{
    snapshot = data;
    for (ProceduralOutputRecord& r : snapshot.outputs)
        if (std::find(m_Textures.begin(), m_Textures.end(), r.texture) != m_Textures.end())
            r.hasContent = ProceduralTexture::Find(r.texture) != nullptr;
}
} // namespace Procedural
