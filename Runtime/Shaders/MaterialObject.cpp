/*
 * Keeps a material's persistent state (shader reference, keyword text, tags, queue and maps of
 * saved property values) and derives from it a disposable drawing state, m_Core. GetCore is the
 * hub: it builds that state on demand, first completing the saved maps with the shader's defaults,
 * then applying values, keywords and queue. The property setters write to both sides, so declared
 * values survive a rebuild, while code that replaces the shader or the saved data drops m_Core and
 * lets GetCore make it again. Transfer moves the persistent half to and from files through
 * temporary maps keyed by name, because property and tag ids are not what files hold.
 */
#include "Runtime/Shaders/MaterialObject.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include <zlib.h>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Procedural/ProceduralMaterialObject.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "Runtime/Shaders/Quarnelle/TagRegistry.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Textures/ImagePixels.h"
#include "Runtime/Textures/Texture.h"

ZAVEL_IMPLEMENT_CLASS(Material)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(Material)

namespace
{
// Files keep property names, never ids; std::string order is the byte order files are written in.
struct StoredName
{
    std::string name;
    static const char* GetTypeString() { return "FastPropertyName"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "name");
        // The name has variable length, so the stream is aligned before the value that follows it.
        transfer.Align();
    }
    bool operator<(const StoredName& o) const { return name < o.name; }
};

// File form of a ZavelTexEnv, with vectors in place of the float arrays. The initial values matter
// when reading: an entry without m_Scale or m_Offset ends up with scale 1 and offset 0, which
// leaves the texture untiled.
struct StoredTexEnv
{
    PPtr<Texture> texture;
    Vector2f scale{1, 1};
    Vector2f offset{0, 0};
    static const char* GetTypeString() { return "ZavelTexEnv"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(texture, "m_Texture");
        transfer.Transfer(scale, "m_Scale");
        transfer.Transfer(offset, "m_Offset");
    }
};

// Every entry is read into a fresh value, so a field an entry lacks never keeps the previous
// entry's value.
struct StoredSheet
{
    // Maps keyed by StoredName sort themselves by name, so the entries are written in the same
    // order whatever ids the properties have in this run.
    std::map<StoredName, StoredTexEnv> texEnvs;
    std::map<StoredName, float> floats;
    std::map<StoredName, ColorRGBAf> colors;
    static const char* GetTypeString() { return "ZavelPropertySheet"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(texEnvs, "m_TexEnvs");
        transfer.Transfer(floats, "m_Floats");
        transfer.Transfer(colors, "m_Colors");
    }
};

// Shared materials are remembered by id, not by pointer. If the object has been destroyed in the
// meantime, the id resolves to null and the getter makes a new one instead of returning a dangling
// pointer.
InstanceID s_DefaultMaterialID = 0;
// Activation mode of objects made from code.
const int kActivateCreatedFromCode = 4;
InstanceID s_MissingSlotMaterialID = 0;

// Copies the looked-up characters into a string of its own, so the key does not depend on the name
// table's storage.
StoredName NameOf(FastPropertyName id) { return StoredName{FastPropertyName::LookupName(id)}; }

// How a sheet records a texture: its own id and dimension, the device image's size, the HDR
// decode values of its lightmap format and colour space.
Shaders::ShaderPropertySheet::TextureInfo TextureInfoOf(const Texture& texture)
{
    Shaders::ShaderPropertySheet::TextureInfo info;
    info.textureID = texture.GetTextureID();
    info.dimension = texture.GetDimension();
    info.width = texture.GetGLWidth();
    info.height = texture.GetGLHeight();
    info.texelWidth = texture.GetTexelSizeX();
    info.texelHeight = texture.GetTexelSizeY();
    // The texture's own colour space counts only when the active one is linear; otherwise the flag
    // passed to the decode lookup is false for every texture.
    const bool linear = Shaders::ActiveColorSpace() == 1;
    const ::Vector4f hdr = Textures::GetTextureHDRDecodeValues(texture.GetLightmapFormat(), linear && texture.GetColorSpace() != 0);
    info.hdr = Shaders::Vector4f{hdr.x, hdr.y, hdr.z, hdr.w};
    return info;
}
} // namespace

// Runs on a sheet that already holds the shader's defaults. A negative offset means that the sheet
// lacks the name under that kind, so a float saved under a name that the shader now declares as a
// texture is skipped rather than written with the wrong type.
void ZavelPropertySheet::ApplyToSheet(Shaders::ShaderPropertySheet& sheet) const
{
    for (const auto& kv : floats)
        if (sheet.FindPropertyOffset(Shaders::kShaderPropFloat, kv.first) >= 0)
            sheet.SetFloat(kv.first, false, kv.second);
    for (const auto& kv : colors)
        if (sheet.FindPropertyOffset(Shaders::kShaderPropVector, kv.first) >= 0)
            sheet.SetVector(kv.first, kv.second, false);
    for (const auto& kv : texEnvs)
        if (sheet.FindPropertyOffset(Shaders::kShaderPropTexture, kv.first) >= 0)
        {
            // A reference that cannot be resolved sets no texture but keeps scale and offset.
            const Texture* texture = kv.second.texture.Get();
            const Shaders::ShaderPropertySheet::TextureInfo info = texture != nullptr ? TextureInfoOf(*texture)
                                                                                      : Shaders::ShaderPropertySheet::TextureInfo();
            sheet.SetTextureAndScaleOffset(kv.first, texture != nullptr ? &info : nullptr, kv.second.scale[0], kv.second.scale[1],
                                           kv.second.offset[0], kv.second.offset[1]);
        }
}

// Existing entries win over defaults because emplace does nothing when the key is present. Its
// second result is true only for a real insertion, which is how added collects the return value.
bool ZavelPropertySheet::AddMissingFromSheet(const Shaders::ShaderPropertySheet& defaults)
{
    using namespace Shaders;
    // Wraps the bare name index stored at a sheet position into the key type of the saved maps.
    auto id = [&](int pos) {
        FastPropertyName n;
        n.index = defaults.NameAt(pos);
        return n;
    };
    bool added = false;
    for (int i = defaults.RangeBegin(kShaderPropFloat); i < defaults.RangeEnd(kShaderPropFloat); ++i)
        added |= floats.emplace(id(i), defaults.GetFloatAt(i)).second;
    // Vectors flagged kShaderPropFlagTexAux are passed over, so they do not turn up among the
    // saved colours.
    for (int i = defaults.RangeBegin(kShaderPropVector); i < defaults.RangeEnd(kShaderPropVector); ++i)
        if ((defaults.FlagsAt(i) & kShaderPropFlagTexAux) == 0)
            added |= colors.emplace(id(i), defaults.GetVectorAt(i)).second;
    for (int i = defaults.RangeBegin(kShaderPropTexture); i < defaults.RangeEnd(kShaderPropTexture); ++i)
    {
        const FastPropertyName name = id(i);
        // An entry already present is left whole: its scale and offset are not refreshed from the
        // defaults either.
        if (texEnvs.count(name) != 0)
            continue;
        ZavelTexEnv env;
        // For a texture "_MainTex" this looks up the vector "_MainTex_ST". A default of (2, 3,
        // 0.5, 0) gives scale (2, 3) and offset (0.5, 0); without such a vector the entry keeps
        // scale 1 and offset 0. The texture reference stays empty in both cases.
        const std::string st = std::string(FastPropertyName::LookupName(name)) + "_ST";
        const int pos = defaults.FindPosition(kShaderPropVector, ShaderPropertyID(st.c_str()));
        if (pos >= 0)
        {
            const Shaders::Vector4f v = defaults.GetVectorAt(pos);
            env.scale[0] = v.x, env.scale[1] = v.y, env.offset[0] = v.z, env.offset[1] = v.w;
        }
        texEnvs.emplace(name, env);
        added = true;
    }
    return added;
}

void ZavelPropertySheet::AddMissingFrom(const ZavelPropertySheet& other)
{
    // Range insert skips keys that are already there: if this set has a float at 0.2 and the other
    // has it at 0.5, the value stays 0.2. Callers therefore start from the set that should win.
    floats.insert(other.floats.begin(), other.floats.end());
    colors.insert(other.colors.begin(), other.colors.end());
    texEnvs.insert(other.texEnvs.begin(), other.texEnvs.end());
}

namespace
{
// The maps are ordered by property id, so the entries are copied out and sorted again by name.
// strcmp compares bytes, not letters of a language: "_Zoom" comes before "_alpha" because 'Z' is
// 90 and 'a' is 97.
template<class V>
std::vector<std::pair<FastPropertyName, V>> SortedByName(const std::map<FastPropertyName, V>& map)
{
    std::vector<std::pair<FastPropertyName, V>> out(map.begin(), map.end());
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return std::strcmp(FastPropertyName::LookupName(a.first), FastPropertyName::LookupName(b.first)) < 0;
    });
    return out;
}
} // namespace

std::vector<std::pair<FastPropertyName, ZavelTexEnv>> ZavelPropertySheet::GetSortedTexEnvs() const { return SortedByName(texEnvs); }
std::vector<std::pair<FastPropertyName, float>> ZavelPropertySheet::GetSortedFloats() const { return SortedByName(floats); }
std::vector<std::pair<FastPropertyName, Shaders::Vector4f>> ZavelPropertySheet::GetSortedColors() const { return SortedByName(colors); }

Material::Material(MemLabelId label) : NamedObject(label) {}

void Material::EnableKeyword(const std::string& name)
{
    Shaders::Material& core = GetCore();
    core.EnableKeyword(name.c_str());
    // The saved text is read back from the core instead of being edited here, so both sides agree
    // on the keyword set. GetCore rebuilds from this text, and a keyword missing from it would be
    // lost at the next rebuild.
    m_ShaderKeywords = core.GetKeywordString();
}

void Material::DisableKeyword(const std::string& name)
{
    Shaders::Material& core = GetCore();
    core.DisableKeyword(name.c_str());
    m_ShaderKeywords = core.GetKeywordString();
}

std::vector<std::string> Material::GetShaderKeywords() const
{
    // Parses the saved text rather than asking the core, so a const call works without building
    // the drawing state.
    ShaderKeywordSet set;
    set.ParseFromString(m_ShaderKeywords.c_str());
    return set.GetNames();
}

// Replaces the whole set. The names are joined with single spaces, so {"A", "B"} becomes "A B",
// and an empty list clears the keywords.
void Material::SetShaderKeywords(const std::vector<std::string>& names)
{
    std::string joined;
    for (const std::string& n : names)
        joined += (joined.empty() ? "" : " ") + n;
    ShaderKeywordSet set;
    set.ParseFromString(joined.c_str());
    Shaders::Material& core = GetCore();
    core.SetKeywordSet(set);
    m_ShaderKeywords = core.GetKeywordString();
}

void Material::SetCustomRenderQueue(int queue)
{
    m_CustomRenderQueue = queue;
    // The direct call is needed when the core already exists, since GetCore reads the field only
    // while building. It also passes on -1, which the build step skips.
    GetCore().SetCustomRenderQueue(queue);
}

int Material::GetActualRenderQueue() { return GetCore().GetActualRenderQueue(); }
int Material::GetPassCount() { return GetCore().GetPassCount(); }
bool Material::HasProperty(FastPropertyName id) { return GetCore().HasProperty(id); }

std::string Material::GetTag(const std::string& tag, bool activeSubShaderOnly, const std::string& defaultValue)
{
    const int key = Quarnelle::TagRegistry::GetID(tag);
    // -1 stands for "no value" through all the steps below. A tag of the material's own ends the
    // search; otherwise the shader is asked, which is the error shader when the reference does not
    // resolve.
    int value = -1;
    if (auto it = m_TagMap.find(key); it != m_TagMap.end())
        value = it->second;
    if (value < 0)
        if (Shader* shader = GetShader())
            if (Quarnelle::RuntimeShader* rt = shader->GetRuntime())
                value = rt->GetTag(key, activeSubShaderOnly);
    return value < 0 ? defaultValue : Quarnelle::TagRegistry::GetName(value);
}

void Material::Lerp(Material& from, Material& to, float t)
{
    // Only the drawing state is blended. The saved maps keep their values, so the result lasts
    // until this material's core is dropped and rebuilt. Cores that are not built yet are built
    // here.
    GetCore().LerpFrom(from.GetCore(), to.GetCore(), std::clamp(t, 0.0f, 1.0f));
}

// The defaults are set before activation because PostLoadActivate builds the drawing state from
// the fields as they stand at that moment.
Material* Material::AllocateMaterial(int activateMode, MemLabelId label)
{
    auto* m = static_cast<Material*>(ClassRegistry::CreateObject(kClassID, 0, label, kCreateObjectDefault));
    if (m == nullptr)
        return nullptr;
    m->SetDefaultValues();
    m->PostLoadActivate(activateMode);
    return m;
}

Material* Material::CreateMaterial(Shader* shader, int hideFlags)
{
    Material* m = AllocateMaterial(kActivateCreatedFromCode, kMemBaseObject);
    if (m == nullptr)
        return nullptr;
    m->SetHideFlags(hideFlags);
    // Named before the core is rebuilt, because GetCore hands the current name to the drawing
    // state when it constructs it.
    if (shader != nullptr)
        m->SetName(shader->GetName());
    m->SetShader(shader);
    // SetShader dropped the core made during activation. Building it at once also fills the saved
    // maps with the new shader's defaults, which CreateMaterialCopy relies on.
    m->GetCore();
    return m;
}

Material* Material::CreateMaterialCopy(Material& source, int hideFlags)
{
    Material* m = CreateMaterial(source.m_Shader.Get(), hideFlags);
    if (m == nullptr)
        return nullptr;
    m->SetName(source.GetName());
    // The source's saved values win over the shader's defaults the new material started with.
    ZavelPropertySheet saved = source.m_SavedProperties;
    saved.AddMissingFrom(m->m_SavedProperties);
    m->m_SavedProperties = saved;
    // Has to follow CreateMaterial, whose SetShader call sets the queue from the shader; here the
    // source's queue replaces it.
    m->CopySettingsFrom(source);
    // The core was built before the source's name, values and settings were in place, so it is
    // dropped and built again from them. Values that exist only in the source's drawing state are
    // not copied by this method.
    m->m_Core.reset();
    m->GetCore();
    return m;
}
// Defined here and not in the header, where Shaders::Material is only forward declared: the
// unique_ptr needs the complete type to delete it.
Material::~Material() = default;

void Material::ReleaseCoresOfShader(InstanceID shaderID)
{
    dynamic_array<Object*> materials(kMemTempAlloc);
    Object::FindAllObjectsOfClass(kClassID, materials, false);
    for (Object* o : materials)
    {
        Material* m = static_cast<Material*>(o);
        // Matches on the stored id without resolving the reference. The saved values are not
        // touched, so each material rebuilds its drawing state from them on next use.
        if (m->m_Shader.GetInstanceID() == shaderID)
            m->m_Core.reset();
    }
}

void Material::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    // Any core made before this point may predate the loaded fields, so it is replaced and not
    // reused.
    ClearBuiltProperties();
    GetCore();
}

void Material::SetDefaultValues()
{
    Super::SetDefaultValues();
    // The material's own reference: a new material keeps none rather than the error shader's.
    ResetWithShader(m_Shader.Get());
}

void Material::CleanupBeforeDelete()
{
    Super::CleanupBeforeDelete();
    ReleaseSharedMaterialData();
}

void Material::ReleaseSharedMaterialData()
{
    m_Core.reset();
}

void Material::ClearBuiltProperties() { m_Core.reset(); }

size_t Material::GetExtraMemoryUsage() const
{
    return Super::GetExtraMemoryUsage() + (m_Core ? m_Core->GetBuiltPropertiesMemory() : 0);
}

void Material::ResetWithShader(Shader* shader)
{
    // Set before GetCore below, so the new core starts without a custom queue. Tags and lightmap
    // flags are left as they are, like the keywords.
    m_CustomRenderQueue = -1;
    ClearBuiltProperties();
    m_SavedProperties = ZavelPropertySheet();
    m_Shader = PPtr<Shader>(shader);
    // With neither a shader nor the error shader there is no runtime to build on, so the build is
    // left to the first call of GetCore.
    if (shader == nullptr && Shader::GetErrorShader() == nullptr)
        return;
    GetCore();
}

Material* Material::GetDefaultMaterial()
{
    // The id may be 0 or belong to a destroyed object; in both cases the search for a shader
    // starts afresh and a new material is made.
    if (Material* m = PPtr<Material>(s_DefaultMaterialID).Get())
        return m;
    Shader* shader = nullptr;
    if (ScriptMapper* mapper = GetScriptMapper())
        shader = mapper->FindShader("Standard");
    if (shader == nullptr)
        shader = Shader::GetErrorShader();
    Material* m = CreateMaterial(shader, 61);
    if (m == nullptr)
        return nullptr;
    s_DefaultMaterialID = m->GetInstanceID();
    return m;
}

Material* Material::GetInstantiatedMaterial(Material* material, InstanceID rendererID, bool allowInEditMode)
{
    if (material == nullptr)
        material = GetDefaultMaterial();
    if (material == nullptr)
        return nullptr;
    // This makes repeated calls stable: passing the returned copy back with the same renderer
    // yields the same object, not a copy of the copy.
    if (material->m_OwnerRendererID == rendererID)
        return material;
    // The message is only a report; the copy is still made.
    if (!allowInEditMode && !GetRuntimeModeFlag())
        ReportLogMessage("Instantiating material due to calling renderer.material during edit mode. This will leak "
                         "materials into the scene. You most likely want to use renderer.sharedMaterial instead.",
                         0, __FILE__, __LINE__, kLogModeError, rendererID);
    // A procedural material's copy is procedural too, with a clone of its generation state.
    const bool procedural = material->GetDynamicClassID() == ProceduralMaterial::kClassID;
    // The procedural copy is created straight from its class id, since AllocateMaterial creates
    // plain materials. It therefore gets no SetDefaultValues or PostLoadActivate call here.
    Material* copy = procedural ? static_cast<Material*>(ClassRegistry::CreateObject(ProceduralMaterial::kClassID, 0, kMemBaseObject,
                                                                                     kCreateObjectDefault))
                                : AllocateMaterial(kActivateCreatedFromCode, kMemBaseObject);
    if (copy == nullptr)
        return nullptr;
    copy->SetName((std::string(material->GetName()) + " (Instance)").c_str());
    // Assigned directly instead of through SetShader, which would take the resolved pointer and
    // set the queue from the shader.
    copy->m_Shader = material->m_Shader;
    // Marks the copy as this renderer's own, which the early return above tests on later calls. An
    // instance handed to a different renderer is copied again, so "Wood (Instance)" becomes "Wood
    // (Instance) (Instance)".
    copy->m_OwnerRendererID = rendererID;
    copy->CopySettingsFrom(*material);
    copy->m_SavedProperties = material->m_SavedProperties;
    // The state the copy was activated with belongs to no shader of its own.
    copy->ClearBuiltProperties();
    // Last: the cloned generation state draws into the copy's drawing state, which is built
    // now on the copy's shader and kept from here on.
    if (procedural)
        static_cast<ProceduralMaterial*>(copy)->CloneFrom(*static_cast<ProceduralMaterial*>(material));
    // The drawing values as the source has them: values set only there (properties the shader
    // does not declare) are not in the saved maps.
    if (material->IsCoreBuilt())
    {
        // The source's core is read only if it already exists. An unbuilt source has no values
        // beyond its saved maps, which the copy already has.
        const Shaders::ShaderPropertySheet& built = material->GetCore().GetProperties();
        copy->GetCore().EditProperties([&built](Shaders::ShaderPropertySheet& sheet) { sheet.CopyFrom(built); });
    }
    return copy;
}

void Material::ReleaseDefaultMaterial()
{
    // Iterates over the addresses of the ids so that each can be set to 0, after which the getters
    // make new materials on demand.
    for (InstanceID* id : {&s_DefaultMaterialID, &s_MissingSlotMaterialID})
    {
        if (Material* m = PPtr<Material>(*id).Get())
        {
            // Drops the drawing state while the object is still whole, before it is destroyed and
            // its memory freed.
            m->CleanupBeforeDelete();
            Object::DestroyAndFree(m);
        }
        *id = 0;
    }
}

Material* Material::GetMissingSlotMaterial()
{
    if (Material* m = PPtr<Material>(s_MissingSlotMaterialID).Get())
        return m;
    // No shader is assigned, so GetShader falls back to the error shader whenever this material is
    // used.
    Material* m = AllocateMaterial(kActivateCreatedFromCode, kMemBaseObject);
    if (m == nullptr)
        return nullptr;
    m->SetHideFlags(61);
    s_MissingSlotMaterialID = m->GetInstanceID();
    return m;
}

int Material::GetOwnTagValue(int tagNameID) const
{
    auto it = m_TagMap.find(tagNameID);
    return it != m_TagMap.end() ? it->second : -1;
}

Shader* Material::GetShader() const
{
    // A reference that resolves to nothing draws, sorts and reads its tags as the error shader.
    if (Shader* shader = m_Shader.Get())
        return shader;
    return Shader::GetErrorShader();
}

void Material::SetShader(Shader* shader)
{
    m_Shader = PPtr<Shader>(shader);
    Quarnelle::RuntimeShader* rt = shader != nullptr ? shader->GetRuntime() : nullptr;
    // Overwrites any custom queue set earlier, so a caller that wants its own queue has to set it
    // after the shader. Without a shader runtime the queue returns to -1.
    m_CustomRenderQueue = rt != nullptr ? Shaders::GetShaderRenderQueue(rt) : -1;
    m_Core.reset();
}

// Never returns null, even when there is no shader at all. The reference is valid only until
// m_Core is reset, so do not hold it across SetShader, ResetWithShader, ClearBuiltProperties or a
// reading Transfer. Building can also add entries to the saved maps.
Shaders::Material& Material::GetCore()
{
    if (m_Core)
        return *m_Core;
    // Without a shader the core draws with the error shader's runtime.
    Shader* shader = GetShader();
    Quarnelle::RuntimeShader* rt = nullptr;
    if (shader != nullptr)
    {
        // Parsing comes first because the runtime fetched on the next line is what the core is
        // built on.
        shader->ParseIfNeeded();
        rt = shader->GetRuntime();
    }
    m_Core = std::make_unique<Shaders::Material>(rt, GetName());
    // The defaults go into the saved maps before these are applied. From then on every float and
    // texture the runtime declares has a saved entry, which the setters count on when they look
    // one up.
    if (rt != nullptr)
        m_SavedProperties.AddMissingFromSheet(rt->GetDefaultProperties());
    // Saved values reach the sheet only for properties the shader declares with the same kind;
    // the others stay saved.
    m_Core->EditProperties([this](Shaders::ShaderPropertySheet& sheet) { m_SavedProperties.ApplyToSheet(sheet); });
    // Splits at whitespace, so extra spaces do no harm and an empty text enables nothing.
    std::istringstream words(m_ShaderKeywords);
    for (std::string w; words >> w;)
        m_Core->EnableKeyword(w.c_str());
    // -1 means that no custom queue is set, and the new core then keeps the queue it started with.
    if (m_CustomRenderQueue != -1)
        m_Core->SetCustomRenderQueue(m_CustomRenderQueue);
    return *m_Core;
}

void Material::SetFloat(FastPropertyName id, float value)
{
    // The core must come before the lookup: building it adds the shader's defaults to the saved
    // maps. On an unbuilt material, searching first could miss a declared property, and its new
    // value would be lost at the next rebuild. The other setters keep the same order.
    Shaders::Material& core = GetCore();
    // A property without a saved entry is set on the drawing state only and no entry is created,
    // so undeclared names do not pile up in the saved data.
    if (auto it = m_SavedProperties.floats.find(id); it != m_SavedProperties.floats.end())
        it->second = value;
    core.SetFloat(id, value);
}

void Material::SetColor(FastPropertyName id, const Shaders::Vector4f& value)
{
    Shaders::Material& core = GetCore();
    if (auto it = m_SavedProperties.colors.find(id); it != m_SavedProperties.colors.end())
        it->second = value;
    core.SetColor(id, value);
}

void Material::SetTexture(FastPropertyName id, Texture* texture)
{
    Shaders::Material& core = GetCore();
    if (auto it = m_SavedProperties.texEnvs.find(id); it != m_SavedProperties.texEnvs.end())
        it->second.texture = PPtr<Texture>(texture);
    const Shaders::ShaderPropertySheet::TextureInfo info = texture != nullptr ? TextureInfoOf(*texture) : Shaders::ShaderPropertySheet::TextureInfo();
    // Null is passed for a missing texture, so the empty info is not used. The saved entry keeps
    // its scale and offset and loses only its reference.
    core.SetTextureInfo(id, texture != nullptr ? &info : nullptr);
}

void Material::SetTextureScaleAndOffset(FastPropertyName id, float scaleX, float scaleY, float offsetX, float offsetY)
{
    Shaders::Material& core = GetCore();
    if (auto it = m_SavedProperties.texEnvs.find(id); it != m_SavedProperties.texEnvs.end())
    {
        it->second.scale[0] = scaleX, it->second.scale[1] = scaleY;
        it->second.offset[0] = offsetX, it->second.offset[1] = offsetY;
    }
    core.SetTextureScaleAndOffset(id, scaleX, scaleY, offsetX, offsetY);
}

void Material::CopyPropertiesFromMaterial(Material& source)
{
    // More than a shortcut: below, built refers to the source's sheet, and m_Core.reset() would
    // destroy that sheet if both were the same material.
    if (&source == this)
        return;
    m_SavedProperties = source.m_SavedProperties;
    CopySettingsFrom(source);
    // The drawing values as the source has them, values set only on its sheet included.
    const Shaders::ShaderPropertySheet& built = source.GetCore().GetProperties();
    // The old core was made with the previous keywords and queue. Rebuilding applies the copied
    // settings first, and the source's drawing values are then laid over the result.
    m_Core.reset();
    Shaders::Material& core = GetCore();
    core.EditProperties([&built](Shaders::ShaderPropertySheet& sheet) { sheet.CopyFrom(built); });
}

// Changes fields only. A core that is already built does not see the new keywords or queue, so
// callers drop it before or after this call.
void Material::CopySettingsFrom(const Material& source)
{
    m_ShaderKeywords = source.m_ShaderKeywords;
    m_CustomRenderQueue = source.m_CustomRenderQueue;
    if (&source != this)
        m_TagMap = source.m_TagMap;
    m_LightmapFlags = source.m_LightmapFlags;
}

void Material::MarkDependencies(const std::function<void(InstanceID)>& mark) const
{
    // Works on stored ids without resolving them, so references that cannot be resolved now are
    // reported too. The error shader used as a fallback is not reported.
    if (m_Shader.GetInstanceID() != 0)
        mark(m_Shader.GetInstanceID());
    for (const auto& kv : m_SavedProperties.texEnvs)
        if (kv.second.texture.GetInstanceID() != 0)
            mark(kv.second.texture.GetInstanceID());
}

// There is no saved map for matrices, so a matrix lives only in the drawing state and has to be
// set again after the core is dropped.
void Material::SetMatrix(FastPropertyName id, const float matrix[16]) { GetCore().SetMatrix(id, matrix); }

Texture* Material::GetTexture(FastPropertyName id) const
{
    // Reads the saved entry, not the drawing state: a texture set on a property without an entry
    // is not found here, and null is returned.
    auto it = m_SavedProperties.texEnvs.find(id);
    return it != m_SavedProperties.texEnvs.end() ? it->second.texture.Get() : nullptr;
}

// Maps iterate in key order, so the order in which values were set does not affect the result. The
// custom queue, tags and lightmap flags are not included: materials that differ only in those give
// the same hash.
uint32_t Material::ComputeContentHash() const
{
    // Called with Z_NULL, crc32 returns its starting value; each feed call then continues from the
    // previous result.
    uLong crc = crc32(0L, Z_NULL, 0);
    auto feed = [&crc](const void* p, size_t n) { crc = crc32(crc, static_cast<const Bytef*>(p), uInt(n)); };
    const int32_t shaderID = m_Shader.GetInstanceID();
    feed(&shaderID, 4);
    ShaderKeywordSet keywords;
    keywords.ParseFromString(m_ShaderKeywords.c_str());
    // Feeds the parsed set instead of the text, so extra spaces between keywords make no
    // difference.
    feed(keywords.words, 16);
    for (const auto& [id, t] : m_SavedProperties.texEnvs)
    {
        const int32_t texID = t.texture.GetInstanceID();
        // Fields are fed one by one with explicit sizes, 8 bytes being two floats, so padding
        // inside a structure cannot get into the hash.
        feed(&id.index, 4);
        feed(t.scale, 8);
        feed(t.offset, 8);
        feed(&texID, 4);
    }
    for (const auto& [id, v] : m_SavedProperties.floats)
    {
        feed(&id.index, 4);
        feed(&v, 4);
    }
    for (const auto& [id, c] : m_SavedProperties.colors)
    {
        feed(&id.index, 4);
        feed(&c, 16);
    }
    return uint32_t(crc);
}

// Reads the drawing state, so the result includes values that were blended by Lerp or set on
// properties without a saved entry. The core is built when needed.
float Material::GetFloat(FastPropertyName id) { return GetCore().GetFloat(id); }
Shaders::Vector4f Material::GetColor(FastPropertyName id) { return GetCore().GetColor(id); }

// Gives a material that was never built the same default entries that GetCore would have added,
// without creating a drawing state for it. Entries already saved are kept.
void Material::MergeShaderDefaultsForWrite()
{
    if (m_Core)
        return; // a built material already holds the shader's entries
    if (Shader* shader = m_Shader.Get()) // the file keeps its own shader's defaults only
        if (Quarnelle::RuntimeShader* rt = shader->GetRuntime())
            m_SavedProperties.AddMissingFromSheet(rt->GetDefaultProperties());
}

// One body serves reading and writing, so the order of the calls is the order of the fields in the
// stream and must stay the same for both. The remapping branch visits only the object references,
// because nothing else in a material needs its ids translated.
template<class TransferFunction>
void Material::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(6);
    if constexpr (TransferFunction::IsRemapping())
    {
        transfer.Transfer(m_Shader, "m_Shader");
        for (auto& kv : m_SavedProperties.texEnvs)
            transfer.Transfer(kv.second.texture, "m_Texture");
    }
    else
    {
        constexpr bool kWriting = TransferFunction::IsWriting();
        constexpr bool kReading = TransferFunction::IsReading();
        if constexpr (kWriting)
            MergeShaderDefaultsForWrite();
        transfer.Transfer(m_Shader, "m_Shader");
        transfer.Transfer(m_ShaderKeywords, "m_ShaderKeywords");
        transfer.Align();
        transfer.Transfer(m_LightmapFlags, "m_LightmapFlags");
        transfer.Transfer(m_CustomRenderQueue, "m_CustomRenderQueue");

        // Tags travel as text because their registry ids are not stored in files. The string map
        // also writes them in name order rather than id order.
        std::map<std::string, std::string> tags;
        if constexpr (kWriting)
            for (const auto& [name, value] : m_TagMap)
                tags.emplace(Quarnelle::TagRegistry::GetName(name), Quarnelle::TagRegistry::GetName(value));
        transfer.Transfer(tags, "stringTagMap");
        if constexpr (kReading)
        {
            // Emptied first, so tags the object had before the read do not remain beside those
            // from the stream.
            m_TagMap.clear();
            for (const auto& [name, value] : tags)
                m_TagMap[Quarnelle::TagRegistry::GetID(name)] = Quarnelle::TagRegistry::GetID(value);
        }

        StoredSheet sheet;
        if constexpr (kWriting)
        {
            // Only this temporary is filled; the saved maps themselves stay keyed by id.
            for (const auto& [id, t] : m_SavedProperties.texEnvs)
                sheet.texEnvs.emplace(NameOf(id), StoredTexEnv{t.texture, Vector2f(t.scale[0], t.scale[1]), Vector2f(t.offset[0], t.offset[1])});
            for (const auto& [id, v] : m_SavedProperties.floats)
                sheet.floats.emplace(NameOf(id), v);
            for (const auto& [id, c] : m_SavedProperties.colors)
                sheet.colors.emplace(NameOf(id), ColorRGBAf(c.x, c.y, c.z, c.w));
        }
        transfer.Transfer(sheet, "m_SavedProperties");
        if constexpr (kReading)
        {
            // Equal names in a file: the map read already kept the first.
            m_SavedProperties = ZavelPropertySheet();
            for (const auto& [n, t] : sheet.texEnvs)
            {
                ZavelTexEnv e;
                e.scale[0] = t.scale.x, e.scale[1] = t.scale.y, e.offset[0] = t.offset.x, e.offset[1] = t.offset.y;
                e.texture = t.texture;
                // The name is turned back into this run's property id, and the value is kept
                // whether or not the shader declares it.
                m_SavedProperties.texEnvs.emplace(ShaderPropertyID(n.name.c_str()), e);
            }
            for (const auto& [n, v] : sheet.floats)
                m_SavedProperties.floats.emplace(ShaderPropertyID(n.name.c_str()), v);
            for (const auto& [n, c] : sheet.colors)
                m_SavedProperties.colors.emplace(ShaderPropertyID(n.name.c_str()), Shaders::Vector4f{c.r, c.g, c.b, c.a});
            // The old core shows the values from before the read. It is dropped here and built
            // again by PostLoadActivate or on first use.
            m_Core.reset();
        }
    }
}

// Classes derived from Material run its body first.
template void Material::Transfer(StreamWriteTransfer&);
// The template body is visible only here, so every transfer type used from elsewhere needs its own
// instantiation in this list; otherwise linking fails.
template void Material::Transfer(StreamReadTransfer&);
template void Material::Transfer(SwappedStreamReadTransfer&);
template void Material::Transfer(PPtrRemapTransfer&);
template void Material::Transfer(TypeTreeTransfer&);
template void Material::Transfer(SafeReadTransfer&);
