/*
 * Finds shaders by name and resolves the names that one shader's text uses for another. The stored
 * map goes from reference to name, and a second index from name to reference is derived from it
 * after each change, so lookups depend on that rebuild. A lookup tries the exact name first and
 * then its legacy alias. Dependency lookups build on this, or search a given list alone, and they
 * parse a candidate before handing it out.
 */
#include "Runtime/Shaders/ScriptMapper.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Shaders/Shader.h"

ZAVEL_IMPLEMENT_CLASS(ScriptMapper)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(ScriptMapper)

namespace
{
// Names of older shader versions; old names are distinct and no new name is an old one.
const char* const kLegacyPrefixed[] = {
    "Diffuse", "Bumped Specular", "Bumped Diffuse", "VertexLit", "Parallax Specular", "Parallax Diffuse", "Specular",
    "Diffuse Detail", "Decal", "Reflective/Bumped Diffuse", "Reflective/VertexLit", "Reflective/Parallax Specular",
    "Reflective/Parallax Diffuse", "Reflective/Specular", "Reflective/Diffuse", "Reflective/Bumped VertexLit",
    "Reflective/Bumped Specular", "Reflective/Bumped Unlit", "Self-Illumin/Bumped Diffuse", "Self-Illumin/Parallax Specular",
    "Self-Illumin/Parallax Diffuse", "Self-Illumin/Specular", "Self-Illumin/Diffuse", "Self-Illumin/Bumped Specular",
    "Self-Illumin/VertexLit", "Transparent/Bumped Diffuse", "Transparent/VertexLit", "Transparent/Parallax Specular",
    "Transparent/Parallax Diffuse", "Transparent/Specular", "Transparent/Diffuse", "Transparent/Bumped Specular",
    "Transparent/Cutout/VertexLit", "Transparent/Cutout/Soft Edge Unlit", "Transparent/Cutout/Specular",
    "Transparent/Cutout/Diffuse", "Transparent/Cutout/Bumped Specular", "Transparent/Cutout/Bumped Diffuse",
    "Lightmapped/VertexLit", "Lightmapped/Diffuse", "Lightmapped/Specular", "Lightmapped/Bumped Diffuse",
    "Lightmapped/Bumped Specular", "Diffuse Fast"};

// The old name is matched whole and by case, leading space included: " Diffuse" is found here,
// while "Diffuse" belongs to the prefixed table.
struct Alias { const char* from; const char* to; };
const Alias kLegacyRenamed[] = {
    {"RenderFX/Skybox Cubed", "Skybox/Cubemap"},
    {"RenderFX/Skybox", "Skybox/6 Sided"},
    {" VertexLit", "Legacy Shaders/VertexLit"},
    {" Diffuse", "Legacy Shaders/Diffuse"},
    {" Glossy", "Legacy Shaders/Specular"},
    {" Bumped", "Legacy Shaders/Bumped Diffuse"},
    {" BumpedSpecular", "Legacy Shaders/Bumped Specular"},
    {"ParallaxBump/Diffuse", "Legacy Shaders/Parallax Diffuse"},
    {"ParallaxBump/Specular", "Legacy Shaders/Parallax Specular"},
    {"Alpha/VertexLit", "Legacy Shaders/Transparent/VertexLit"},
    {"Alpha/Diffuse", "Legacy Shaders/Transparent/Diffuse"},
    {"Alpha/Glossy", "Legacy Shaders/Transparent/Specular"},
    {"Alpha/Bumped", "Legacy Shaders/Transparent/Bumped Diffuse"},
    {"Alpha/BumpedSpecular", "Legacy Shaders/Transparent/Bumped Specular"},
    {"ParallaxBump/AlphaDiffuse", "Legacy Shaders/Transparent/Parallax Diffuse"},
    {"ParallaxBump/AlphaSpecular", "Legacy Shaders/Transparent/Parallax Specular"},
    {"Reflective/Glossy", "Legacy Shaders/Reflective/Specular"},
    {"Reflective/Bumped", "Legacy Shaders/Reflective/Bumped Diffuse"},
    {"Reflective/BumpedSpecular", "Legacy Shaders/Reflective/Bumped Specular"},
    {"ParallaxBump/ReflectDiffuse", "Legacy Shaders/Reflective/Parallax Diffuse"},
    {"ParallaxBump/ReflectSpecular", "Legacy Shaders/Reflective/Parallax Specular"},
    {"Lightmapped/Glossy", "Legacy Shaders/Lightmapped/Specular"},
    {"Lightmapped/Bumped", "Legacy Shaders/Lightmapped/Bumped Diffuse"},
    {"Lightmapped/BumpedSpecular", "Legacy Shaders/Lightmapped/Bumped Specular"},
    {"Self-Illumin/Glossy", "Legacy Shaders/Self-Illumin/Specular"},
    {"Self-Illumin/Bumped", "Legacy Shaders/Self-Illumin/Bumped Diffuse"},
    {"Self-Illumin/BumpedSpecular", "Legacy Shaders/Self-Illumin/Bumped Specular"},
    {"ParallaxBump/IlluminDiffuse", "Legacy Shaders/Self-Illumin/Parallax Diffuse"},
    {"ParallaxBump/IlluminSpecular", "Legacy Shaders/Self-Illumin/Parallax Specular"},
    {" DiffuseDetail", "Legacy Shaders/Diffuse Detail"},
    {" Diffuse (fast)", "Legacy Shaders/Diffuse Fast"},
    {" Decal", "Legacy Shaders/Decal"},
    {"Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass", "Nature/Terrain/Diffuse"},
    {"Hidden/TerrainEngine/Splatmap/Lightmap-AddPass", "Hidden/TerrainEngine/Splatmap/Diffuse-AddPass"},
};

// A mask: a shader counts as hidden and unsaved only when all of these bits are set in its hide
// flags, not just some of them.
const int kHiddenAndUnsaved = 61;
const int32_t kOmitShadersUnlessPreloaded = 0x2000000;
} // namespace

// Looks in the prefixed table first, then in the renamed one: "Decal" gives "Legacy
// Shaders/Decal", and "Alpha/Glossy" gives "Legacy Shaders/Transparent/Specular". The result
// points at static text, so callers may keep it and must not free it.
const char* LookupLegacyShaderAlias(const char* name)
{
    if (name == nullptr)
        return nullptr;
    // Built once, on the first call, with entry i made from kLegacyPrefixed[i]; the loop below
    // relies on the two sharing their indices. The vector must not change afterwards, because
    // callers hold pointers into its strings.
    static const std::vector<std::string> s_Prefixed = [] {
        std::vector<std::string> v;
        for (const char* n : kLegacyPrefixed)
            v.push_back(std::string("Legacy Shaders/") + n);
        return v;
    }();
    for (size_t i = 0; i < sizeof(kLegacyPrefixed) / sizeof(kLegacyPrefixed[0]); ++i)
        if (std::strcmp(kLegacyPrefixed[i], name) == 0)
            return s_Prefixed[i].c_str();
    for (const Alias& a : kLegacyRenamed)
        if (std::strcmp(a.from, name) == 0)
            return a.to;
    return nullptr;
}

ScriptMapper* GetScriptMapper() { return static_cast<ScriptMapper*>(GetManagerRegistry().Get(kScriptMapperSlot)); }


void NameToObjectMap::RebuildNameIndex()
{
    m_NameIndex.clear();
    // The source map runs by ascending instance id and a multimap puts a new entry behind its
    // equals, so shaders with the same name stay in id order. FindShaderInIndex depends on that
    // order for its choice.
    for (const auto& [ref, name] : m_ObjectToName)
        m_NameIndex.emplace(name, ref); // multimap: after equal names
}

void NameToObjectMap::Add(Shader* shader, const std::string& name)
{
    // A shader that is already in the map keeps its first name, since emplace does not overwrite;
    // adding it again under another name changes nothing.
    m_ObjectToName.emplace(PPtr<Shader>(shader), name);
    RebuildNameIndex();
}

template<class TransferFunction>
void NameToObjectMap::Transfer(TransferFunction& transfer)
{
    // A read replaces the map (a repeated reference keeps its first entry); remapped ids may
    // reorder it. Either way the name index follows.
    if constexpr (TransferFunction::IsReading())
        m_ObjectToName.clear();
    transfer.Transfer(m_ObjectToName, "m_ObjectToName");
    if constexpr (TransferFunction::IsReading() || TransferFunction::IsRemapping())
        RebuildNameIndex();
}

// Walks the shaders of one name by ascending id and skips references that resolve to nothing. With
// hide flags 0, 0 and 61 in that order the second is returned; with 61 and 61 it is the first.
Shader* ScriptMapper::FindShaderInIndex(const std::string& name) const
{
    Shader* result = nullptr;
    auto range = m_Shaders.GetIndexRange(name);
    for (auto it = range.first; it != range.second; ++it)
    {
        Shader* s = it->second.Get();
        if (s == nullptr)
            continue;
        // The first live shader is taken whatever its flags, so a hidden one still serves when
        // there is no other. Later ones replace it only if they lack at least one bit of the mask.
        if (result == nullptr || (s->GetHideFlags() & kHiddenAndUnsaved) != kHiddenAndUnsaved)
            result = s;
    }
    return result;
}

Shader* ScriptMapper::FindShader(const std::string& name) const
{
    // The exact name comes first, so a shader in the build that still carries a legacy name wins
    // over the one its alias points to.
    if (Shader* s = FindShaderInIndex(name))
        return s;
    // One step is enough, because no new name in the tables is itself an old one.
    if (const char* alias = LookupLegacyShaderAlias(name.c_str()))
        return FindShaderInIndex(alias);
    return nullptr;
}

template<class TransferFunction>
void ScriptMapper::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // The flag is read after the map, so a read tests the value held before it.
    if ((transfer.GetFlags() & kOmitShadersUnlessPreloaded) == 0 || m_PreloadShaders)
        transfer.Transfer(m_Shaders, "m_Shaders");
    transfer.Transfer(m_PreloadShaders, "m_PreloadShaders");
}

void ParsePendingShader(Shader* shader)
{
    // Each parse carries the name of the shader it builds in its own context, so a nested parse
    // leaves the outer parse's name untouched: nothing process-wide to save and restore here.
    if (shader != nullptr)
        shader->ParseIfNeeded();
}

// Both branches return a shader only after ParsePendingShader has been called on it. The
// authoritative branch leaves the list as it is; the other adds the found shader to it.
Shader* FindDependencyShader(const std::string& name, std::vector<PPtr<Shader>>& dependencies, bool authoritative)
{
    if (authoritative)
    {
        const char* alias = LookupLegacyShaderAlias(name.c_str());
        for (const PPtr<Shader>& ref : dependencies)
        {
            Shader* s = ref.Get();
            if (s == nullptr)
                continue;
            // Must come before the comparison: the parsed name is set by the parse, so a shader
            // still pending could not be matched by its declared name.
            ParsePendingShader(s);
            if (s->GetParsedName() == name || (alias != nullptr && s->GetParsedName() == alias))
                return s;
        }
        return nullptr;
    }
    ScriptMapper* mapper = GetScriptMapper();
    Shader* s = mapper != nullptr ? mapper->FindShader(name) : nullptr;
    if (s == nullptr)
        return nullptr;
    ParsePendingShader(s);
    // Keeps each shader in the list once, however often the text names it.
    if (std::find(dependencies.begin(), dependencies.end(), PPtr<Shader>(s)) == dependencies.end())
        dependencies.push_back(PPtr<Shader>(s));
    return s;
}
