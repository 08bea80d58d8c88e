/*
 * Keeps a material's values, turns them into a built state for a shader, and applies shader passes
 * to the device with that state. Setters write into a reference-counted block that render nodes
 * may also hold, so they unshare it first and then raise stale flags. Readers and pass application
 * settle those flags in a fixed order: properties built, state hashes recomputed, per-pass caches
 * dropped. A pass application first tries to replay what the same pass handed the device last
 * time, and falls back to choosing the variant in full. Replay records belong to one thread, the
 * first that asks for one.
 */
#include "Runtime/Shaders/Material.h"

#include <cstring>

#include <algorithm>
#include <new>
#include <strings.h>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "Runtime/Shaders/Quarnelle/TagRegistry.h"

namespace Shaders
{
namespace
{
// Held as a plain pointer with no reference taken. GetShader answers it for a material whose own
// shader is null, and the pass applications hand it on as the fallback.
Quarnelle::RuntimeShader* s_ErrorShader = nullptr;
// Names the calling thread for the pass records.
thread_local char t_ThreadTag = 0;
// Passes past this index are applied in full every time (no shader has that many).
constexpr int kMaxReplayedPasses = 64;

// Makes a block from the material heap, either empty or as a copy of from. A copy is a new object
// with its own reference count, since the copy constructor default-constructs the
// ThreadSharedObject base. The memory comes from kMemMaterial, so the block has to be released
// under that same label.
SharedMaterialData* NewShared(const SharedMaterialData* from)
{
    void* mem = MemAlloc(sizeof(SharedMaterialData), alignof(SharedMaterialData), kMemMaterial, 0, __FILE__, __LINE__);
    return from ? new (mem) SharedMaterialData(*from) : new (mem) SharedMaterialData();
}

// Hands the device again what the record holds for pass passIndex of shader, when the record
// holds for these arguments, and answers the program's channels; null, nothing set, otherwise. Inline: it is the whole of a warm
// pass application.
__attribute__((always_inline)) inline const ChannelAssignment* ReplayPass(
    Quarnelle::PassReplay& r, const Quarnelle::RuntimeShader* shader, int passIndex, const ShaderPropertySheet& material,
    const ShaderKeywordSet& materialKeywords, const ShaderPassContext& context, GfxDevice& device, int32_t stateKey)
{
    // Must come first: the test below reads through r.params, which a record that was never filled
    // does not promise to have.
    if (!r.valid)
        return nullptr;
    // Each term is zero when its part still matches, so OR-ing them gives zero exactly when all
    // match, with one branch instead of a dozen. Keywords are compared as a union: context bit
    // 0b01 and material bit 0b10 give 0b11, which must equal the requested word. A record with
    // keyPerApply set leaves the state key out of the comparison.
    const ShaderPropertySheet& globals = context.properties;
    // One test of everything the record was made with.
    const uint64_t differs = (uint64_t(uintptr_t(r.shader)) ^ uint64_t(uintptr_t(shader))) | uint64_t(uint32_t(r.passIndex ^ passIndex)) |
                             (r.passChanges ^ Quarnelle::PassChangeCount()) |
                             (uint64_t(uintptr_t(r.device)) ^ uint64_t(uintptr_t(&device))) | (r.deviceSerial ^ device.GetSerial()) |
                             uint64_t(r.setStencil != context.setStencil) |
                             ((context.keywords.words[0] | materialKeywords.words[0]) ^ r.requested.words[0]) |
                             ((context.keywords.words[1] | materialKeywords.words[1]) ^ r.requested.words[1]) |
                             uint64_t(!r.keyPerApply && r.stateKey != stateKey) | (r.material ^ material.GetIdentity()) |
                             (r.context ^ globals.GetIdentity()) | (r.layout ^ r.params->GetLayoutStamp()) |
                             uint64_t(r.generation ^ FastPropertyName::RegistryGeneration());
    if (differs != 0)
        return nullptr;
    // Changed values alone do not discard the record. While both change counts match, the stored
    // bytes are used as they are; otherwise PatchPassReplay tries to bring them up to date, and a
    // refusal sends the caller to the full application before the device has been touched.
    if (((r.materialChanges ^ material.GetChangeCount()) | (r.contextChanges ^ globals.GetChangeCount())) != 0 &&
        !Quarnelle::PatchPassReplay(r, material, globals))
        return nullptr;
    uint8_t* values = r.values.data();
    // The built-ins have no change count: copied on every use, in fixed sizes (plain moves).
    for (const Quarnelle::PassReplay::BuiltinCopy& c : r.builtinCopies)
    {
        // Sizes are in floats of 4 bytes: 16 floats are 64 bytes, 4 floats are 16, and a count of
        // 3 takes the last branch with 12. The constant sizes let the compiler drop the memcpy
        // call.
        if (c.floats == 16)
            std::memcpy(values + c.at, c.from, 64);
        else if (c.floats == 4)
            std::memcpy(values + c.at, c.from, 16);
        else
            std::memcpy(values + c.at, c.from, 4 * size_t(c.floats));
    }
    // Runs after the record has been accepted and before SetShaders, as do the copies above, so
    // the device receives the refreshed values.
    if (!r.otherTextures.empty())
        Quarnelle::RefillPassReplayTextures(r, material, globals, device);
    device.SetShaders(r.program, r.params, values, r.values.size());
    device.SetBlendState(r.blend);
    device.SetDepthState(r.depth);
    device.SetRasterState(r.raster);
    // A pass application that leaves the stencil state alone still passes its reference value on.
    // The flag was compared with the context's above, so the record's copy can be used here.
    if (r.setStencil)
        device.SetStencilState(r.stencil, r.stencilRef);
    else
        device.SetStencilRef(r.stencilRef);
    return r.channels;
}
} // namespace

void SetErrorShaderRuntime(Quarnelle::RuntimeShader* shader) { s_ErrorShader = shader; }
Quarnelle::RuntimeShader* GetErrorShaderRuntime() { return s_ErrorShader; }

// Answers -1 for a null shader, which GetActualRenderQueue passes on as "no queue". A shader
// without subshaders gets 2000 without being asked for its queue.
int GetShaderRenderQueue(const Quarnelle::RuntimeShader* shader)
{
    if (shader == nullptr)
        return -1;
    // The active subshader's queue, chosen with the subshader.
    return shader->GetSubShaderCount() == 0 ? 2000 : shader->GetQueue();
}

// With a null shader nothing is built here. The first access that needs values calls
// BuildProperties, which then works from the error shader if one is set.
Material::Material(Quarnelle::RuntimeShader* shader, const std::string& name) : m_Name(name), m_Shader(shader)
{
    // A created material starts with the shader's values, so its saved maps hold them too.
    if (shader != nullptr)
        BuildProperties();
}

// Gives up this material's references and no more: a block that a render node still holds lives on
// until that holder releases it. The two kinds of block use different memory labels, which must
// match at release.
Material::~Material()
{
    for (PerPassCacheEntry& entry : m_PerPassCaches)
        for (PerPassCacheEntry::Slot& slot : entry.slots)
            if (slot.block != nullptr)
                slot.block->Release(kMemGfxDevice);
    if (m_Shared != nullptr)
        m_Shared->Release(kMemMaterial);
}

// Const because reading accessors reach it through AcquireSharedMaterialData; m_Shared is mutable
// for that reason. Call it only while m_Shared is null, since it overwrites the pointer without
// releasing what was there.
SharedMaterialData& Material::CreateSharedMaterialData() const
{
    m_Shared = NewShared(nullptr);
    return *m_Shared;
}

// Needs a non-null m_Shared. The copy is made before the release, because the old block may go
// away once this reference is dropped. References into the old block, such as one from
// AcquireSharedMaterialData, must be fetched again afterwards.
void Material::CopySharedMaterialData()
{
    SharedMaterialData* copy = NewShared(m_Shared);
    m_Shared->Release(kMemMaterial);
    m_Shared = copy;
}

// The shader-wide shadow-caster pass: the first subshader's that has one.
static Quarnelle::RuntimePass* FindShadowCasterPass(Quarnelle::RuntimeShader& shader)
{
    // Walks the subshaders in order, whichever one is active. A negative index means the subshader
    // has no such pass, and an index beyond its pass list is passed over too. The returned pass
    // stays owned by the subshader.
    for (size_t i = 0; i < shader.GetSubShaderCount(); ++i)
    {
        Quarnelle::RuntimeSubShader& sub = shader.GetSubShader(i);
        if (sub.shadowCasterPass >= 0 && size_t(sub.shadowCasterPass) < sub.passes.size())
            return sub.passes[size_t(sub.shadowCasterPass)].get();
    }
    return nullptr;
}

Quarnelle::RuntimeShader* Material::GetShader() const { return m_Shader != nullptr ? m_Shader : s_ErrorShader; }

// Rebuilds the sheet in layers: shader defaults first, then the saved floats, colours and texture
// scale-offsets on top. Whatever was set on the sheet alone, such as a matrix or a texture, has no
// saved entry and is not laid back. With neither an own shader nor an error shader it returns at
// once and the built flag stays as it was.
void Material::BuildProperties()
{
    Quarnelle::RuntimeShader* shader = GetShader();
    if (shader == nullptr)
        return;
    // Unshare before taking the reference: the copy replaces m_Shared, and a reference taken
    // earlier would still point at the block the render nodes hold.
    UnshareMaterialData();
    SharedMaterialData& d = AcquireSharedMaterialData();
    d.properties.CopyFrom(shader->GetDefaultProperties());
    // Saved values missing from the saved maps are taken from the shader's defaults.
    const ShaderPropertySheet& defaults = shader->GetDefaultProperties();
    // emplace leaves an existing entry alone. With a saved value of 0.5 and a default of 1.0, the
    // map keeps 0.5 and the loop further down writes 0.5 over the default in the sheet.
    for (int i = defaults.RangeBegin(kShaderPropFloat); i < defaults.RangeEnd(kShaderPropFloat); ++i)
        m_SavedFloats.emplace(defaults.NameAt(i), defaults.GetFloatAt(i));
    // Vectors flagged as texture auxiliaries stay out of the saved colours; texture scale and
    // offset have their own saved map, written last.
    for (int i = defaults.RangeBegin(kShaderPropVector); i < defaults.RangeEnd(kShaderPropVector); ++i)
        if ((defaults.FlagsAt(i) & kShaderPropFlagTexAux) == 0)
            m_SavedColors.emplace(defaults.NameAt(i), defaults.GetVectorAt(i));
    // Walks the whole map, so entries saved under an earlier shader are written into the new sheet
    // as well.
    for (const auto& kv : m_SavedFloats)
    {
        FastPropertyName n;
        n.index = kv.first;
        d.properties.SetFloat(n, false, kv.second);
    }
    for (const auto& kv : m_SavedColors)
    {
        FastPropertyName n;
        n.index = kv.first;
        d.properties.SetVector(n, kv.second, false);
    }
    for (const auto& kv : m_SavedScaleOffsets)
    {
        FastPropertyName n;
        n.index = kv.first;
        d.properties.SetTextureScaleOffset(n, kv.second.x, kv.second.y, kv.second.z, kv.second.w);
    }
    d.shader = shader;
    // The flag must be set before the call: UpdateStateHashes returns with a state key of 0 while
    // the properties are not marked built.
    d.flags |= SharedMaterialData::kPropertiesBuilt;
    UpdateStateHashes();
}

// Recomputes the state key and the shadow pass hash from the built sheet, then has the shader make
// the device states for that key. The stale flag is cleared at the start, so the early returns
// below also count as up to date. It writes to the block, hence the unsharing, even though callers
// reach it from plain getters.
void Material::UpdateStateHashes()
{
    UnshareMaterialData();
    SharedMaterialData& d = AcquireSharedMaterialData();
    d.flags &= uint8_t(~SharedMaterialData::kStateHashesStale);
    d.stateKey = 0;
    Quarnelle::RuntimeShader* shader = GetShader();
    if (shader == nullptr || !(d.flags & SharedMaterialData::kPropertiesBuilt))
        return;
    // Stays 0 when there is no device or the shader has no shadow-caster pass.
    d.shadowPassHash = 0;
    // The state key covers every property a render state of the shader reads.
    const ShaderPropertySheet& globals = GetDefaultPassContext().properties;
    const std::vector<int32_t>& ids = shader->GetStateProperties();
    // Computed before the device check, so the key is available even without a device.
    d.stateKey = Quarnelle::ComputeStateKey(ids, &d.properties, &globals);
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device == nullptr)
        return;
    if (Quarnelle::RuntimePass* caster = FindShadowCasterPass(*shader))
        d.shadowPassHash = Quarnelle::ComputeVariantParameterHash(*caster, d.keywords, d.properties, globals, *device);
    // The device states of this key exist before the first draw. They stay on the passes until
    // a pass changes (its device, say), so a key already made there is not made again.
    const uint64_t passChanges = Quarnelle::PassChangeCount();
    // Skips the prewarm only if shader, key, device, device serial and pass change count all match
    // the last one. Animating a value that no render state reads leaves the key alone and so ends
    // here.
    if (m_Prewarmed.shader == shader && m_Prewarmed.key == d.stateKey && m_Prewarmed.device == device &&
        m_Prewarmed.deviceSerial == device->GetSerial() && m_Prewarmed.passChanges == passChanges)
        return;
    shader->PrewarmStates(d.stateKey, d.properties, globals, *device);
    // The change count is read again rather than reusing passChanges, so if prewarming itself
    // moves the count, the next call does not take that for a change.
    m_Prewarmed = {shader, d.stateKey, device, device->GetSerial(), Quarnelle::PassChangeCount()};
}

// Building comes before the stale check, since a build refreshes the hashes itself and clears the
// flag. AcquireSharedMaterialData is called anew at each step because either call may swap the
// block for a copy.
int32_t Material::GetShadowPassHash()
{
    if (!(AcquireSharedMaterialData().flags & SharedMaterialData::kPropertiesBuilt))
        BuildProperties();
    if (AcquireSharedMaterialData().flags & SharedMaterialData::kStateHashesStale)
        UpdateStateHashes();
    return AcquireSharedMaterialData().shadowPassHash;
}

// Raises the stale flag if id is one of the shader's state properties, or for any id once the
// shader has a shadow-caster pass. The caller must have unshared the block already, as the flag is
// written straight into it.
void Material::NoteValueChanged(FastPropertyName id)
{
    // The state key reads only the shader's state properties (from this sheet: a key reading
    // others is worked out at each application); the shadow pass hash may read any value.
    SharedMaterialData& d = AcquireSharedMaterialData();
    Quarnelle::RuntimeShader* shader = GetShader();
    if (shader == nullptr || !(d.flags & SharedMaterialData::kPropertiesBuilt))
        return;
    const std::vector<int32_t>& ids = shader->GetStateProperties();
    if (std::find(ids.begin(), ids.end(), id.index) != ids.end() || FindShadowCasterPass(*shader) != nullptr)
        d.flags |= SharedMaterialData::kStateHashesStale;
}

// The broader form of NoteValueChanged, used where textures, matrices or many values change at
// once: it marks the hashes stale without looking at which property it was.
void Material::NotePropertyChanged()
{
    SharedMaterialData& d = AcquireSharedMaterialData();
    if (GetShader() != nullptr && (d.flags & SharedMaterialData::kPropertiesBuilt))
        d.flags |= SharedMaterialData::kStateHashesStale;
}

// Updates the saved map before a possible build, so that the build already sees the new value. The
// map is changed only for an id it already holds; for others the value lives in the sheet alone
// and is gone after a rebuild. SetColor follows the same steps.
void Material::SetFloat(FastPropertyName id, float v)
{
    auto it = m_SavedFloats.find(id.index);
    if (it != m_SavedFloats.end())
        it->second = v;
    if (!(AcquireSharedMaterialData().flags & SharedMaterialData::kPropertiesBuilt))
        BuildProperties();
    // Comes before the flag and value writes, so that a render node holding the block keeps
    // drawing with the values it was given.
    UnshareMaterialData();
    AcquireSharedMaterialData().flags |= SharedMaterialData::kCachesStale;
    AcquireSharedMaterialData().properties.SetFloat(id, false, v);
    NoteValueChanged(id);
}

void Material::SetColor(FastPropertyName id, const Vector4f& c)
{
    auto it = m_SavedColors.find(id.index);
    if (it != m_SavedColors.end())
        it->second = c;
    if (!(AcquireSharedMaterialData().flags & SharedMaterialData::kPropertiesBuilt))
        BuildProperties();
    UnshareMaterialData();
    AcquireSharedMaterialData().flags |= SharedMaterialData::kCachesStale;
    AcquireSharedMaterialData().properties.SetVector(id, c, false);
    NoteValueChanged(id);
}

void Material::SetMatrix(FastPropertyName id, const float m[16])
{
    if (!(AcquireSharedMaterialData().flags & SharedMaterialData::kPropertiesBuilt))
        BuildProperties();
    UnshareMaterialData();
    AcquireSharedMaterialData().properties.SetMatrix(id, m);
    NotePropertyChanged();
}

void Material::SetTexture(FastPropertyName id, int textureID, int width, int height)
{
    if (!(AcquireSharedMaterialData().flags & SharedMaterialData::kPropertiesBuilt))
        BuildProperties();
    UnshareMaterialData();
    AcquireSharedMaterialData().flags |= SharedMaterialData::kCachesStale;
    // Texel sizes passed along with the texture: a width of 256 gives 1/256 = 0.00390625. A size
    // of zero or less gives 1.0, which avoids the division by zero.
    const float w = width > 0 ? 1.0f / float(width) : 1.0f, h = height > 0 ? 1.0f / float(height) : 1.0f;
    AcquireSharedMaterialData().properties.SetTextureFromID(id, textureID, width, height, w, h);
    NotePropertyChanged();
}

void Material::SetTextureInfo(FastPropertyName id, const ShaderPropertySheet::TextureInfo* texture)
{
    if (!(AcquireSharedMaterialData().flags & SharedMaterialData::kPropertiesBuilt))
        BuildProperties();
    UnshareMaterialData();
    AcquireSharedMaterialData().flags |= SharedMaterialData::kCachesStale;
    ShaderPropertySheet& sheet = AcquireSharedMaterialData().properties;
    // GetOrAddTextureProperty runs first, so a texture the shader's defaults do not declare gets a
    // slot in the sheet, and its position is what the update writes to.
    sheet.UpdateTextureProperty(sheet.GetOrAddTextureProperty(id), id, texture);
    NotePropertyChanged();
}

// The callback gets the sheet after unsharing, so its writes do not reach render nodes. They
// bypass the saved maps, so the next SetShader that rebuilds starts without them. The callback
// should not keep the reference, since a later write may move the material to another block.
void Material::EditProperties(const std::function<void(ShaderPropertySheet&)>& edit)
{
    if (!(AcquireSharedMaterialData().flags & SharedMaterialData::kPropertiesBuilt))
        BuildProperties();
    UnshareMaterialData();
    AcquireSharedMaterialData().flags |= SharedMaterialData::kCachesStale;
    edit(AcquireSharedMaterialData().properties);
    NotePropertyChanged();
}

void Material::SetTextureScaleAndOffset(FastPropertyName id, float sx, float sy, float ox, float oy)
{
    // Unlike the float and colour setters, this adds a saved entry when there is none, so the
    // scale and offset survive a rebuild.
    m_SavedScaleOffsets[id.index] = Vector4f{sx, sy, ox, oy};
    if (!(AcquireSharedMaterialData().flags & SharedMaterialData::kPropertiesBuilt))
        BuildProperties();
    UnshareMaterialData();
    AcquireSharedMaterialData().properties.SetTextureScaleOffset(id, sx, sy, ox, oy);
    NotePropertyChanged();
}

// May build the sheet, which is why the getters are not const. A property the sheet lacks reads as
// 0, so HasProperty is the way to tell it from a stored zero.
float Material::GetFloat(FastPropertyName id)
{
    if (!(AcquireSharedMaterialData().flags & SharedMaterialData::kPropertiesBuilt))
        BuildProperties();
    int pos = AcquireSharedMaterialData().properties.FindPosition(kShaderPropFloat, id);
    return pos < 0 ? 0.0f : AcquireSharedMaterialData().properties.GetFloatAt(pos);
}

Vector4f Material::GetColor(FastPropertyName id)
{
    if (!(AcquireSharedMaterialData().flags & SharedMaterialData::kPropertiesBuilt))
        BuildProperties();
    int pos = AcquireSharedMaterialData().properties.FindPosition(kShaderPropVector, id);
    return pos < 0 ? Vector4f{} : AcquireSharedMaterialData().properties.GetVectorAt(pos);
}

// The reference points into the current shared block. Fetch it again after a write to this
// material, because unsharing may have moved the values to a copy.
const ShaderPropertySheet& Material::GetProperties()
{
    if (!(AcquireSharedMaterialData().flags & SharedMaterialData::kPropertiesBuilt))
        BuildProperties();
    return AcquireSharedMaterialData().properties;
}

bool Material::HasProperty(FastPropertyName id)
{
    if (!(AcquireSharedMaterialData().flags & SharedMaterialData::kPropertiesBuilt))
        BuildProperties();
    return AcquireSharedMaterialData().properties.HasProperty(id);
}

void Material::EnsurePropertiesBuilt()
{
    if (!(AcquireSharedMaterialData().flags & SharedMaterialData::kPropertiesBuilt))
        BuildProperties();
}

// All three sheets must exist before blending, and this material is unshared before its sheet is
// passed as the destination. The result goes to the sheet alone: the saved maps keep their earlier
// values. t is passed on without clamping.
void Material::LerpFrom(Material& from, Material& to, float t)
{
    for (Material* m : {this, &from, &to})
        m->EnsurePropertiesBuilt();
    UnshareMaterialData();
    AcquireSharedMaterialData().flags |= SharedMaterialData::kCachesStale;
    ShaderPropertySheet::Lerp(AcquireSharedMaterialData().properties, from.AcquireSharedMaterialData().properties, to.AcquireSharedMaterialData().properties, t);
    NotePropertyChanged();
}

void Material::RegenerateKeywordString() { m_KeywordString = AcquireSharedMaterialData().keywords.ToString(); }

// GetOrCreate registers a name it does not know yet; a negative index means no keyword could be
// had, and the call does nothing. Enabling a keyword that is already on returns early, which
// spares the string rebuild and the hash update.
void Material::EnableKeyword(const char* name)
{
    UnshareMaterialData();
    const int k = ShaderKeywordMap::GetOrCreate(name);
    if (k < 0 || AcquireSharedMaterialData().keywords.IsEnabled(k))
        return;
    AcquireSharedMaterialData().keywords.Enable(k);
    RegenerateKeywordString();
    MarkStateHashesStale();
}

void Material::DisableKeyword(const char* name)
{
    UnshareMaterialData();
    const int k = ShaderKeywordMap::GetOrCreate(name);
    if (k < 0 || !AcquireSharedMaterialData().keywords.IsEnabled(k))
        return;
    AcquireSharedMaterialData().keywords.Disable(k);
    RegenerateKeywordString();
    MarkStateHashesStale();
}

void Material::SetKeywordSet(const ShaderKeywordSet& set)
{
    UnshareMaterialData();
    if (AcquireSharedMaterialData().keywords == set)
        return;
    AcquireSharedMaterialData().keywords = set;
    RegenerateKeywordString();
    MarkStateHashesStale();
}

// Rebuilds the values against the new shader while keeping the saved ones. The pointer is stored
// first because BuildProperties reads it through GetShader.
void Material::SetShader(Quarnelle::RuntimeShader* shader)
{
    // Replay records may be cleared only by the thread that owns them. On another thread they
    // stay, and ReplayPass turns them down because their shader no longer matches.
    m_Shader = shader;
    // Records name their shader, so they would not hold; they go at once rather than wait.
    if (m_ReplayThread.load(std::memory_order_relaxed) == &t_ThreadTag)
        m_PassReplays.clear();
    BuildProperties();
    // Replaces a custom queue set earlier. The shader's queue is stored as the custom one, so
    // GetActualRenderQueue answers it until the next SetCustomRenderQueue or SetShader.
    m_CustomRenderQueue = shader != nullptr ? GetShaderRenderQueue(shader) : -1;
    ClearPerPassCaches();
}

void Material::ClearPerPassCaches()
{
    for (PerPassCacheEntry& entry : m_PerPassCaches)
    {
        for (PerPassCacheEntry::Slot& slot : entry.slots)
        {
            if (slot.block != nullptr)
                slot.block->Release(kMemGfxDevice);
            // Nulled after the release, as the entry stays in the vector and the destructor would
            // otherwise release the block a second time.
            slot.block = nullptr;
        }
        const uint8_t order[4] = {3, 2, 1, 0};
        std::memcpy(entry.useOrder, order, sizeof(order));
    }
    // Clearing the flag is a write too, so a block held by render nodes is copied first. m_Shared
    // may therefore point elsewhere after this call.
    if (m_Shared != nullptr)
    {
        UnshareMaterialData();
        m_Shared->flags &= uint8_t(~SharedMaterialData::kCachesStale);
    }
}

// Zero counts as a custom queue; only a negative value falls through to the shader's.
int Material::GetActualRenderQueue() const
{
    if (m_CustomRenderQueue >= 0)
        return m_CustomRenderQueue;
    return GetShaderRenderQueue(GetShader());
}

int Material::GetPassCount() const { return Quarnelle::GetPassCount(GetShader()); }

// Reads m_Shared directly instead of through AcquireSharedMaterialData, so that asking for the
// size does not allocate a block.
size_t Material::GetBuiltPropertiesMemory() const
{
    if (m_Shared == nullptr || !(m_Shared->flags & SharedMaterialData::kPropertiesBuilt))
        return 0;
    return m_Shared->properties.GetStorageBytes() + sizeof(ShaderPropertySheet);
}

void Material::MarkStateHashesStale() { AcquireSharedMaterialData().flags |= SharedMaterialData::kStateHashesStale; }

// The shared path behind SetPass and SetPassWithShader. The refresh steps come before d is taken,
// since they may replace the block. A null subShader means the shader's active one, and only that
// route uses replay records.
const ChannelAssignment* Material::ApplyPassCore(Quarnelle::RuntimeShader* shader, const int* subShader, int pass, const ShaderPassContext& context,
                                                 GfxDevice& device)
{
    if (!(AcquireSharedMaterialData().flags & SharedMaterialData::kPropertiesBuilt))
        BuildProperties();
    if (AcquireSharedMaterialData().flags & SharedMaterialData::kStateHashesStale)
        UpdateStateHashes();
    if (AcquireSharedMaterialData().flags & SharedMaterialData::kCachesStale)
        ClearPerPassCaches();
    device.AddSetPassStat();
    // The context's keywords are not touched: the pass takes their union with the material's.
    const SharedMaterialData& d = AcquireSharedMaterialData();
    if (subShader == nullptr)
    {
        // What the last application of the pass handed the device holds while its keywords,
        // values, state key and device do: the variant is not chosen again.
        Quarnelle::PassReplay* replay = PassReplayFor(pass);
        if (replay != nullptr)
            if (const ChannelAssignment* channels = ReplayPass(*replay, shader, pass, d.properties, d.keywords, context, device, d.stateKey))
                return channels;
        // Gets the record as well, so the full application can fill it for the next call; it is
        // null when this thread does not own the records or the pass index is out of range.
        return Quarnelle::ApplyPass(shader, s_ErrorShader, pass, d.properties, d.keywords, context, device, d.stateKey, replay);
    }
    // The stored key covers only this material's own shader's state properties.
    const int32_t key = d.stateKey;
    // A replacement shader reads other state properties than the key was computed from, so null is
    // passed in place of the key.
    return Quarnelle::ApplySubShaderPass(shader, s_ErrorShader, *subShader, pass, d.properties, d.keywords, context, device,
                                         shader == GetShader() ? &key : nullptr);
}

// The first thread to ask claims the records by swapping its tag's address in for null; nothing
// here hands them back. Other threads, and indices outside 0 to 63, get null. The pointer is good
// until the vector grows or is cleared.
Quarnelle::PassReplay* Material::PassReplayFor(int pass)
{
    if (pass < 0 || pass >= kMaxReplayedPasses)
        return nullptr;
    const void* owner = m_ReplayThread.load(std::memory_order_relaxed);
    if (owner != &t_ThreadTag && (owner != nullptr || !m_ReplayThread.compare_exchange_strong(owner, &t_ThreadTag)))
        return nullptr;
    // Grows to fit the index: pass 3 on an empty vector makes four records, of which the unused
    // ones are turned down by ReplayPass as not valid.
    if (m_PassReplays.size() <= size_t(pass))
        m_PassReplays.resize(size_t(pass) + 1);
    return &m_PassReplays[size_t(pass)];
}

const ChannelAssignment* Material::SetPass(int pass, const ShaderPassContext& context, GfxDevice& device)
{
    // Built state up to date and a record of this thread's: the checks of ApplyPassCore pass. A
    // value set since the last draw only marks the caches stale, which is cleared here as there.
    SharedMaterialData* d = m_Shared;
    // Masking ignores the caches flag: flags of 3 (built, caches stale) give 2 and take the short
    // path, while 6 (built, hashes stale) stays 6 and goes to ApplyPassCore. A negative pass
    // becomes a huge size_t and fails the size test.
    if (d != nullptr && (d->flags & (SharedMaterialData::kPropertiesBuilt | SharedMaterialData::kStateHashesStale)) ==
                            SharedMaterialData::kPropertiesBuilt &&
        size_t(pass) < m_PassReplays.size() && m_ReplayThread.load(std::memory_order_relaxed) == &t_ThreadTag) [[likely]]
    {
        if (d->flags & SharedMaterialData::kCachesStale)
        {
            ClearPerPassCaches();
            d = m_Shared; // unsharing may have made a copy
        }
        device.AddSetPassStat();
        Quarnelle::PassReplay& replay = m_PassReplays[size_t(pass)];
        Quarnelle::RuntimeShader* shader = GetShader();
        if (const ChannelAssignment* channels = ReplayPass(replay, shader, pass, d->properties, d->keywords, context, device, d->stateKey))
            return channels;
        return Quarnelle::ApplyPass(shader, s_ErrorShader, pass, d->properties, d->keywords, context, device, d->stateKey, &replay);
    }
    return ApplyPassCore(GetShader(), nullptr, pass, context, device);
}

const ChannelAssignment* Material::SetPassWithShader(Quarnelle::RuntimeShader* shader, int subShader, int pass, const ShaderPassContext& context,
                                                     GfxDevice& device)
{
    return ApplyPassCore(shader, &subShader, pass, context, device);
}

// Brings everything up to date before the extra reference is added, because the refresh steps
// write to the block. With the reference out, the count is no longer 1 and the next setter copies
// the block, leaving the holder's values unchanged.
SharedMaterialData* Material::AcquireSharedMaterialDataForRender()
{
    if (!(AcquireSharedMaterialData().flags & SharedMaterialData::kPropertiesBuilt))
        BuildProperties();
    if (AcquireSharedMaterialData().flags & SharedMaterialData::kStateHashesStale)
        UpdateStateHashes();
    if (AcquireSharedMaterialData().flags & SharedMaterialData::kCachesStale)
        ClearPerPassCaches();
    AcquireSharedMaterialData().AddRef();
    return m_Shared;
}

int32_t Material::GetStateKey()
{
    if (!(AcquireSharedMaterialData().flags & SharedMaterialData::kPropertiesBuilt))
        BuildProperties();
    if (AcquireSharedMaterialData().flags & SharedMaterialData::kStateHashesStale)
        UpdateStateHashes();
    return AcquireSharedMaterialData().stateKey;
}

// A renderer asking for its own instance again gets this same material back. Renderer id 0 means
// no owner, so it makes a new copy on each call. A copy is allocated with new and handed to the
// caller as a raw pointer.
Material* Material::CreateInstance(int rendererID) const
{
    if (m_OwnerRendererID == rendererID && rendererID != 0)
        return const_cast<Material*>(this);
    auto* copy = new Material(m_Shader, m_Name + " (Instance)");
    copy->m_OwnerRendererID = rendererID;
    copy->m_CustomRenderQueue = m_CustomRenderQueue;
    copy->m_KeywordString = m_KeywordString;
    copy->m_SavedFloats = m_SavedFloats;
    copy->m_SavedColors = m_SavedColors;
    copy->m_SavedScaleOffsets = m_SavedScaleOffsets;
    if (m_Shared != nullptr)
        copy->m_Shared = NewShared(m_Shared);
    return copy;
}
} // namespace Shaders
