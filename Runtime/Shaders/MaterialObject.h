// Material (class 21): the engine object that files keep. It refers to its shader by reference
// and holds the saved values (what files store) keyed by property id; the drawing state lives in
// a Shaders::Material built from them on activation or first use.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Objects/NamedObject.h"
#include "Runtime/Objects/PPtr.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

class Shader;
class Texture;
namespace Shaders { class Material; }

// A texture slot as saved: scale, offset and the texture reference.
struct ZavelTexEnv
{
    float scale[2] = {1, 1};
    float offset[2] = {0, 0};
    PPtr<Texture> texture;
};

// The three saved maps, keyed by property id.
struct ZavelPropertySheet
{
    std::map<FastPropertyName, ZavelTexEnv> texEnvs;
    std::map<FastPropertyName, float> floats;
    std::map<FastPropertyName, Shaders::Vector4f> colors;

    // Adds the properties of a shader's default sheet that the maps lack, with its values (a
    // texture takes the scale and offset of its "_ST" vector); true when any was added.
    bool AddMissingFromSheet(const Shaders::ShaderPropertySheet& defaults);
    // Completes this set from another; present entries stay.
    void AddMissingFrom(const ZavelPropertySheet& other);
    // Writes the saved values onto a sheet built from the shader's defaults: only names the sheet
    // holds with the same kind (the others stay saved); texture references are resolved.
    void ApplyToSheet(Shaders::ShaderPropertySheet& sheet) const;

    // The entry of a name, added when missing (a new float is 0; a new colour is the caller's to
    // write; a new texture entry has scale 1, offset 0 and no texture).
    ZavelTexEnv& GetOrAddTexEnv(FastPropertyName id) { return texEnvs[id]; }
    float& GetOrAddFloat(FastPropertyName id) { return floats.emplace(id, 0.0f).first->second; }
    Shaders::Vector4f& GetOrAddColor(FastPropertyName id) { return colors[id]; }

    // The entries as written: sorted by property name (byte order).
    std::vector<std::pair<FastPropertyName, ZavelTexEnv>> GetSortedTexEnvs() const;
    std::vector<std::pair<FastPropertyName, float>> GetSortedFloats() const;
    std::vector<std::pair<FastPropertyName, Shaders::Vector4f>> GetSortedColors() const;
};

class Material : public NamedObject
{
    ZAVEL_DECLARE_OBJECT_CLASS(Material, NamedObject, 21)
public:
    explicit Material(MemLabelId label);
    ~Material() override;

    void PostLoadActivate(int mode) override;
    // Back to the state of a new material on the current shader.
    void SetDefaultValues() override;
    void CleanupBeforeDelete() override;
    // The built values' storage while they are built.
    size_t GetExtraMemoryUsage() const override;

    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    Shader* GetShader() const;
    InstanceID GetShaderInstanceID() const { return m_Shader.GetInstanceID(); }
    // Saved values survive: those the new shader also has are used, its new ones are added.
    void SetShader(Shader* shader);
    // Forgets the custom queue, the saved values and the drawing state, then builds the drawing
    // state on the shader (its defaults become the saved values); the keywords stay.
    void ResetWithShader(Shader* shader);
    // Drops the drawing state (and with it the block render nodes share); rebuilt on next use.
    void ReleaseSharedMaterialData();
    // The built values are dropped and built again from the saved values on next use. The
    // drawing state is replaced rather than emptied in place: render nodes may still hold it.
    void ClearBuiltProperties();

    void SetFloat(FastPropertyName id, float value);
    void SetColor(FastPropertyName id, const Shaders::Vector4f& value);
    // Keeps the reference in the saved entry when the shader has the texture.
    void SetTexture(FastPropertyName id, Texture* texture);
    Texture* GetTexture(FastPropertyName id) const;
    // The texture's tiling and offset, kept in the saved entry when the shader has the texture.
    void SetTextureScaleAndOffset(FastPropertyName id, float scaleX, float scaleY, float offsetX, float offsetY);
    void SetMatrix(FastPropertyName id, const float matrix[16]);
    float GetFloat(FastPropertyName id);
    Shaders::Vector4f GetColor(FastPropertyName id);

    // Keywords by name: a change updates the saved keyword text and the drawing state.
    void EnableKeyword(const std::string& name);
    void DisableKeyword(const std::string& name);
    std::vector<std::string> GetShaderKeywords() const;
    void SetShaderKeywords(const std::vector<std::string>& names);

    void SetCustomRenderQueue(int queue);
    // The custom queue when set, else the shader's; -1 without a shader.
    int GetActualRenderQueue();
    int GetPassCount();
    bool HasProperty(FastPropertyName id);
    // The material's own tag value first, then the shader's (of the active subshader only, or of
    // the first subshader that has it); defaultValue when neither has the tag.
    std::string GetTag(const std::string& tag, bool activeSubShaderOnly, const std::string& defaultValue);
    // Blends the drawing values of two materials into this one (t clamped to 0..1).
    void Lerp(Material& from, Material& to, float t);
    // A registered material on no shader, reset to its defaults and activated with the mode.
    static Material* AllocateMaterial(int activateMode, MemLabelId label);
    // A new material on the shader (named after it), or a copy of another's values and settings;
    // hide flags as given.
    static Material* CreateMaterial(Shader* shader, int hideFlags);
    static Material* CreateMaterialCopy(Material& source, int hideFlags);
    // This material takes the source's saved values, drawing values and settings (keywords,
    // queue, tags, lightmap flags); its own shader stays.
    void CopyPropertiesFromMaterial(Material& source);
    // The source's settings: keywords, custom queue, tags and lightmap flags.
    void CopySettingsFrom(const Material& source);
    // Reports the objects this material keeps alive: its shader and its saved textures.
    void MarkDependencies(const std::function<void(InstanceID)>& mark) const;

    // CRC-32 over the shader id, keyword set and the saved entries in id order (terrain compares
    // materials by it).
    uint32_t ComputeContentHash() const;

    const ZavelPropertySheet& GetSavedProperties() const { return m_SavedProperties; }
    ZavelPropertySheet& GetSavedProperties() { return m_SavedProperties; }
    const std::string& GetKeywordString() const { return m_ShaderKeywords; }
    uint32_t GetLightmapFlags() const { return m_LightmapFlags; }
    int GetCustomRenderQueue() const { return m_CustomRenderQueue; }
    // Tag name id -> tag value id (ids of the shader tag registry).
    const std::map<int32_t, int32_t>& GetTagMap() const { return m_TagMap; }

    // Made on first use on the shader named "Standard" (the error shader without it), hidden and
    // never saved. Destroyed by ReleaseDefaultMaterial.
    static Material* GetDefaultMaterial();
    // Releases the default and the missing-slot materials.
    static void ReleaseDefaultMaterial();
    // For renderer slots whose material is missing: hidden, never saved, without a shader (it
    // draws with the error shader). Made on first use.
    static Material* GetMissingSlotMaterial();
    // The material's own value id for a tag name id (tag registry ids), or -1.
    int GetOwnTagValue(int tagNameID) const;
    // The renderer's own copy of a material (the default material for null): returned as is when
    // it already belongs to that renderer, else a new " (Instance)" copy owned by it.
    static Material* GetInstantiatedMaterial(Material* material, InstanceID rendererID, bool allowInEditMode);
    InstanceID GetOwnerRendererID() const { return m_OwnerRendererID; }

    // The drawing state, built from the saved values on first use.
    Shaders::Material& GetCore();
    // Drops the drawing state of every material on the shader: it points at the shader's
    // runtime, which the shader is about to replace.
    static void ReleaseCoresOfShader(InstanceID shaderID);
    bool IsCoreBuilt() const { return m_Core != nullptr; }

private:
    void MergeShaderDefaultsForWrite();

    PPtr<Shader> m_Shader;
    std::string m_ShaderKeywords;
    uint32_t m_LightmapFlags = 5;
    int32_t m_CustomRenderQueue = -1;
    InstanceID m_OwnerRendererID = 0;
    std::map<int32_t, int32_t> m_TagMap;
    ZavelPropertySheet m_SavedProperties;
    std::unique_ptr<Shaders::Material> m_Core;
};
