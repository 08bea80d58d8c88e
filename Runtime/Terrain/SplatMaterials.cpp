/*
 * Builds and refreshes the materials that draw a terrain: one splat material per group of four
 * layers, plus one material that shows the blended base map. FindShaders chooses the shaders, from
 * a template material when there is one and by name otherwise, and Update then creates, fills or
 * removes materials to match the terrain data. The splat materials are updated before the base map
 * material, which looks at their properties to choose its second texture. Materials and shaders
 * are held as instance ids and looked up at each use, so a material destroyed elsewhere is simply
 * made again at the next Update.
 */
#include "Runtime/Terrain/SplatMaterials.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/TextureFormat.h"

namespace
{
constexpr int kHideAndDontSave = 61;

// Indexed by material type; each row names the first pass, the add pass and the base map shader.
// Rows 1 and 3 have equal text but separate addresses, and SetTemplateMaterial compares addresses,
// so switching between them still rebuilds the materials.
const TerrainShaderNames kNames[4] = {
    {"Nature/Terrain/Standard", "Hidden/TerrainEngine/Splatmap/Standard-AddPass", "Diffuse"},
    {"Nature/Terrain/Diffuse", "Hidden/TerrainEngine/Splatmap/Diffuse-AddPass", "Diffuse"},
    {"Nature/Terrain/Specular", "Hidden/TerrainEngine/Splatmap/Specular-AddPass", "Hidden/TerrainEngine/Splatmap/Specular-Base"},
    {"Nature/Terrain/Diffuse", "Hidden/TerrainEngine/Splatmap/Diffuse-AddPass", "Diffuse"},
};

// Property ids resolved once, so that updates don't build and look up strings. The arrays are
// indexed by the slot within a pass, 0 to 3, not by the terrain layer: layer 6 uses slot 2 of pass
// 1.
struct Properties
{
    FastPropertyName control, specColor, shininess, specularTex, metallicTex, mainTex;
    FastPropertyName splat[4], normal[4], specular[4], metallic[4], smoothness[4];
    Properties()
    {
        control = ShaderPropertyID("_Control"), specColor = ShaderPropertyID("_SpecColor");
        shininess = ShaderPropertyID("_Shininess"), specularTex = ShaderPropertyID("_SpecularTex");
        metallicTex = ShaderPropertyID("_MetallicTex"), mainTex = ShaderPropertyID("_MainTex");
        for (int j = 0; j < 4; ++j)
        {
            const std::string d = std::to_string(j);
            splat[j] = ShaderPropertyID(("_Splat" + d).c_str());
            normal[j] = ShaderPropertyID(("_Normal" + d).c_str());
            specular[j] = ShaderPropertyID(("_Specular" + d).c_str());
            metallic[j] = ShaderPropertyID(("_Metallic" + d).c_str());
            smoothness[j] = ShaderPropertyID(("_Smoothness" + d).c_str());
        }
    }
};
const Properties& Props()
{
    // Built at the first call rather than at program start, so no property id is asked for during
    // static initialisation.
    static const Properties s_Props;
    return s_Props;
}

Shader* FindShaderByName(const char* name)
{
    ScriptMapper* mapper = GetScriptMapper();
    return mapper != nullptr && name != nullptr ? mapper->FindShader(name) : nullptr;
}

// Writes the tiling and offset to the saved properties and, if the material's core is already
// built, to the core as well, so that the two don't drift apart.
void SetTextureST(Material& m, FastPropertyName id, float sx, float sy, float ox, float oy)
{
    ZavelTexEnv& env = m.GetSavedProperties().GetOrAddTexEnv(id);
    env.scale[0] = sx, env.scale[1] = sy, env.offset[0] = ox, env.offset[1] = oy;
    if (m.IsCoreBuilt())
        m.GetCore().SetTextureScaleAndOffset(id, sx, sy, ox, oy);
}

// Takes the id by reference and clears it even if the material is already gone, so the owner's
// slot can't keep a stale id.
void Destroy(InstanceID& id)
{
    if (Material* m = FindObjectOfType<Material>(id))
        DestroyObjectImmediate(m);
    id = 0;
}
}

// A type outside 0..3 falls back to row 1, the diffuse shaders. The reference points to a static
// table, so callers may keep its address.
const TerrainShaderNames& GetTerrainShaderNames(int materialType)
{
    return kNames[materialType >= 0 && materialType <= 3 ? materialType : 1];
}

SplatMaterials::SplatMaterials(InstanceID terrainData, InstanceID templateMaterial, const TerrainShaderNames& names,
                               Color32 legacySpecular, float legacyShininess)
    : m_TerrainData(terrainData), m_Template(templateMaterial), m_Names(&names), m_LegacySpecular(legacySpecular),
      m_LegacyShininess(legacyShininess)
{
    // Has to come before Update, which looks for shaders only when the template's shader id
    // differs from the stored one. Without a template that id is 0, and Update alone could find no
    // difference and create materials without a shader.
    FindShaders();
    Update();
}

SplatMaterials::~SplatMaterials()
{
    // Shaders are shared and not owned here, so their ids are just forgotten; only the materials
    // are destroyed.
    for (InstanceID& s : m_Shaders)
        s = 0;
    m_TemplateShader = 0;
    DestroyMaterials();
}

// Index 0 is the base map shader, 1 the first pass and 2 the add pass, in the order FindShaders
// stores them.
Shader* SplatMaterials::GetShader(int which) const { return FindObjectOfType<Shader>(m_Shaders[which]); }

void SplatMaterials::SetTerrainData(InstanceID terrainData)
{
    if (terrainData == m_TerrainData)
        return;
    m_TerrainData = terrainData;
    Update();
}

// Existing materials were created from the old shaders, so they are thrown away and the shaders
// are found again before Update makes new ones. Calling it with the same template and names does
// nothing.
void SplatMaterials::SetTemplateMaterial(InstanceID templateMaterial, const TerrainShaderNames& names)
{
    if (templateMaterial == m_Template && &names == m_Names)
        return;
    m_Template = templateMaterial;
    m_Names = &names;
    DestroyMaterials();
    FindShaders();
    Update();
}

void SplatMaterials::DestroyMaterials()
{
    for (InstanceID& m : m_Materials)
        Destroy(m);
    Destroy(m_BaseMapMaterial);
    // Together with the cleared shader id this makes the stored template state out of date, so the
    // next Update copies the template's properties into the new materials.
    m_TemplateHash = 0xFFFFFFFFu;
    m_TemplateShader = 0;
}

void SplatMaterials::FindShaders()
{
    Shader* first = nullptr;
    Shader* add = nullptr;
    Shader* base = nullptr;
    // A template material decides the first pass itself. If it has no shader, the error shader is
    // used, so the problem shows on the terrain and the names are not consulted for that pass.
    if (Material* t = FindObjectOfType<Material>(m_Template))
        first = t->GetShader() != nullptr ? t->GetShader() : Shader::GetErrorShader();
    else
        first = FindShaderByName(m_Names->firstPass);
    if (first != nullptr)
    {
        // The first pass shader may name its own companions; these win over the names in the
        // table, which are used only for what is still missing.
        add = first->GetDependency("AddPassShader");
        base = first->GetDependency("BaseMapShader");
    }
    if (add == nullptr)
        add = FindShaderByName(m_Names->addPass);
    if (base == nullptr)
        base = FindShaderByName(m_Names->baseMap);
    if (first == nullptr || add == nullptr || base == nullptr)
    {
        // Fills only the gaps and keeps the shaders that were found. The error is logged even when
        // Diffuse closes every gap. If Diffuse is missing too, the id stays 0.
        Shader* diffuse = FindShaderByName("Diffuse");
        first = first ? first : diffuse, add = add ? add : diffuse, base = base ? base : diffuse;
        ErrorString("Unable to find shaders used for the terrain engine. Please include Nature/Terrain/Diffuse shader in Graphics settings.");
    }
    m_Shaders[0] = base ? base->GetInstanceID() : 0;
    m_Shaders[1] = first ? first->GetInstanceID() : 0;
    m_Shaders[2] = add ? add->GetInstanceID() : 0;
}

// Brings all materials in line with the template and the terrain data. A changed template shader
// means new materials; a changed content hash only means copying its properties again; with
// neither, the terrain's textures and values are still set again, so new layers or tile sizes show
// up.
void SplatMaterials::Update()
{
    Material* t = FindObjectOfType<Material>(m_Template);
    const uint32_t hash = t != nullptr ? t->ComputeContentHash() : 0;
    const InstanceID shader = t != nullptr ? t->GetShaderInstanceID() : 0;
    bool changed;
    if (shader == m_TemplateShader)
        changed = hash != m_TemplateHash;
    else
    {
        DestroyMaterials();
        FindShaders();
        changed = true;
    }
    // The template is passed as null when nothing needs copying, so null does not mean that there
    // is none. The separate flag says that, and it decides whether the legacy specular values
    // apply.
    UpdateSplatMaterials(changed ? t : nullptr, t == nullptr);
    UpdateBaseMapMaterial(changed ? t : nullptr, t == nullptr);
    if (TerrainData* data = FindObjectOfType<TerrainData>(m_TerrainData))
    {
        bool smoothness = false, metallic = false;
        // One material with the property is enough. The answers tell the splat database what to
        // bake: metallic or specular colours in the second map, and smoothness in the alpha of the
        // base map.
        for (InstanceID id : m_Materials)
            if (Material* m = FindObjectOfType<Material>(id))
            {
                smoothness = smoothness || m->HasProperty(Props().smoothness[0]);
                metallic = metallic || m->HasProperty(Props().metallic[0]);
            }
        data->GetSplatDatabase().SetMaterialRequirements(metallic, smoothness);
    }
    m_TemplateHash = hash;
    m_TemplateShader = shader;
}

void SplatMaterials::UpdateSplatMaterials(Material* templateMaterial, bool noTemplate)
{
    const Properties& P = Props();
    TerrainData* data = FindObjectOfType<TerrainData>(m_TerrainData);
    const int alphamaps = data ? int(data->GetSplatDatabase().GetAlphaTextures().size()) : 0;
    // At least one pass remains, so a terrain without alphamaps still has a material. Otherwise
    // there is one pass per alphamap up to kMaxPasses: 6 layers need 2 alphamaps and so 2 passes.
    const int passes = std::min(kMaxPasses, std::max(1, alphamaps));
    for (int i = 0; i < kMaxPasses; ++i)
    {
        if (i >= passes)
        {
            // Passes left over from a time with more layers are removed, otherwise
            // GetSplatMaterials would keep returning them.
            Destroy(m_Materials[i]);
            continue;
        }
        Material* m = FindObjectOfType<Material>(m_Materials[i]);
        if (m == nullptr)
        {
            m = Material::CreateMaterial(GetShader(i == 0 ? 1 : 2), kHideAndDontSave);
            if (m == nullptr)
                continue;
            // Raises the queue by the pass number so that add passes are drawn after the first
            // pass they blend onto: from a queue of 2000, pass 2 gets 2002.
            m->SetCustomRenderQueue(m->GetActualRenderQueue() + i);
            m_Materials[i] = m->GetInstanceID();
        }
        if (templateMaterial != nullptr)
        {
            // The queue is saved and put back, so the pass keeps its place in the order whatever
            // the copy does to it.
            const int queue = m->GetCustomRenderQueue();
            m->CopyPropertiesFromMaterial(*templateMaterial);
            m->SetCustomRenderQueue(queue);
        }
        if (data != nullptr)
        {
            SplatDatabase& splats = data->GetSplatDatabase();
            if (m->HasProperty(P.mainTex))
                m->SetTexture(P.mainTex, splats.GetBaseMap());
            if (m->HasProperty(P.control))
                m->SetTexture(P.control, i < alphamaps ? splats.GetAlphaTextures()[size_t(i)].Get() : nullptr);
            std::vector<std::string> keywords = m->GetShaderKeywords();
            // The keyword is dropped first and added again only if a layer of this pass has a
            // normal map, so removing the last normal map also switches the shader variant back.
            keywords.erase(std::remove(keywords.begin(), keywords.end(), "_TERRAIN_NORMAL_MAP"), keywords.end());
            const Vector3f size = data->GetHeightmap().GetSize();
            const auto& layers = splats.GetSplatPrototypes();
            for (int j = 0; j < 4; ++j)
            {
                const size_t k = size_t(4 * i + j);
                if (k < layers.size())
                {
                    const SplatPrototype& layer = layers[k];
                    if (m->HasProperty(P.splat[j]))
                    {
                        m->SetTexture(P.splat[j], layer.texture.Get());
                        // A zero tile size would divide by zero: such a layer tiles once.
                        const float sx = layer.tileSize.x != 0 ? size.x / layer.tileSize.x : 1.0f;
                        const float sy = layer.tileSize.y != 0 ? size.z / layer.tileSize.y : 1.0f;
                        const float ox = size.x != 0 ? sx * layer.tileOffset.x / size.x : 0.0f;
                        const float oy = size.z != 0 ? sy * layer.tileOffset.y / size.z : 0.0f;
                        SetTextureST(*m, P.splat[j], sx, sy, ox, oy);
                    }
                    if (m->HasProperty(P.normal[j]))
                    {
                        Texture2D* normal = layer.normalMap.Get();
                        m->SetTexture(P.normal[j], normal);
                        if (normal != nullptr && std::find(keywords.begin(), keywords.end(), "_TERRAIN_NORMAL_MAP") == keywords.end())
                            keywords.push_back("_TERRAIN_NORMAL_MAP");
                    }
                    if (m->HasProperty(P.specular[j]))
                        m->SetColor(P.specular[j], Shaders::Vector4f{layer.specularMetallic.x, layer.specularMetallic.y,
                                                                     layer.specularMetallic.z, 0});
                    if (m->HasProperty(P.metallic[j]))
                        m->SetFloat(P.metallic[j], layer.specularMetallic.w);
                    if (m->HasProperty(P.smoothness[j]))
                    {
                        Texture2D* tex = layer.texture.Get();
                        // Follows the rule of the base map: a texture with alpha brings its own
                        // smoothness, so the factor is 1, and the layer's value counts only for
                        // textures without alpha.
                        m->SetFloat(P.smoothness[j], tex != nullptr && Textures::HasAlphaTextureFormat(tex->GetTextureFormat()) ? 1.0f : layer.smoothness);
                    }
                }
                else
                {
                    // Slots past the last layer are emptied, or a removed layer would leave its
                    // texture behind in the material.
                    if (m->HasProperty(P.splat[j]))
                        m->SetTexture(P.splat[j], nullptr);
                    if (m->HasProperty(P.normal[j]))
                        m->SetTexture(P.normal[j], nullptr);
                    if (m->HasProperty(P.specular[j]))
                        m->SetColor(P.specular[j], Shaders::Vector4f{0, 0, 0, 0});
                    if (m->HasProperty(P.metallic[j]))
                        m->SetFloat(P.metallic[j], 0);
                }
            }
            m->SetShaderKeywords(keywords);
        }
        else
        {
            // Without terrain data the material stays but lets go of the terrain's textures.
            for (FastPropertyName id : {P.mainTex, P.control, P.splat[0], P.splat[1], P.splat[2], P.splat[3], P.normal[0],
                                        P.normal[1], P.normal[2], P.normal[3]})
                if (m->HasProperty(id))
                    m->SetTexture(id, nullptr);
        }
        if (noTemplate)
            SetLegacySpecular(*m);
    }
}

// Keeps one material for distant patches, which shows the two blended maps. It is destroyed when
// the terrain data or its shader can't be found, and made again once both are back.
void SplatMaterials::UpdateBaseMapMaterial(Material* templateMaterial, bool noTemplate)
{
    const Properties& P = Props();
    TerrainData* data = FindObjectOfType<TerrainData>(m_TerrainData);
    Shader* shader = GetShader(0);
    if (data == nullptr || shader == nullptr)
    {
        Destroy(m_BaseMapMaterial);
        return;
    }
    Material* m = FindObjectOfType<Material>(m_BaseMapMaterial);
    if (m == nullptr)
    {
        m = Material::CreateMaterial(shader, kHideAndDontSave);
        if (m == nullptr)
            return;
        m_BaseMapMaterial = m->GetInstanceID();
    }
    bool metallic = false;
    // The property chosen here has to match what the splat database bakes into the second map;
    // Update derives its metallic flag from the same test.
    for (InstanceID id : m_Materials)
        if (Material* s = FindObjectOfType<Material>(id))
            metallic = metallic || s->HasProperty(P.metallic[0]);
    const FastPropertyName second = metallic ? P.metallicTex : P.specularTex;
    if (templateMaterial != nullptr)
    {
        m->CopyPropertiesFromMaterial(*templateMaterial);
        // Makes sure the saved properties have entries for both textures after the copy, even when
        // the template has none.
        m->GetSavedProperties().GetOrAddTexEnv(P.mainTex);
        m->GetSavedProperties().GetOrAddTexEnv(second);
    }
    // Asked for before the second map, because GetBaseMap may rebuild both, and a newly made
    // second map has an id only after that.
    m->SetTexture(P.mainTex, data->GetSplatDatabase().GetBaseMap());
    m->SetTexture(second, data->GetSplatDatabase().GetSecondBaseMap());
    if (noTemplate)
        SetLegacySpecular(*m);
}

// Applies the terrain's own specular colour and shininess, used only when no template supplies
// them. The colour's bytes are scaled to 0..1, so 128 becomes about 0.502.
void SplatMaterials::SetLegacySpecular(Material& m)
{
    const Properties& P = Props();
    if (m.HasProperty(P.specColor))
        m.SetColor(P.specColor, Shaders::Vector4f{m_LegacySpecular.r / 255.0f, m_LegacySpecular.g / 255.0f,
                                                  m_LegacySpecular.b / 255.0f, m_LegacySpecular.a / 255.0f});
    if (m.HasProperty(P.shininess))
        m.SetFloat(P.shininess, m_LegacyShininess);
}

// Fills out in pass order and returns the count; out needs room for kMaxPasses entries. It stops
// at the first missing material, so out[i] is always pass i and no add pass is returned without
// the passes before it.
int SplatMaterials::GetSplatMaterials(Material* out[kMaxPasses]) const
{
    int n = 0;
    for (InstanceID id : m_Materials)
    {
        Material* m = FindObjectOfType<Material>(id);
        if (m == nullptr)
            break;
        out[n++] = m;
    }
    return n;
}

// Null until an Update has created the material, and again after it has been destroyed.
Material* SplatMaterials::GetBaseMapMaterial() const { return FindObjectOfType<Material>(m_BaseMapMaterial); }
