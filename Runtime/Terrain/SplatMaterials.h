// The materials a terrain's heightmap patches are drawn with: one pass per alpha map (four splat
// layers each, at most 8 passes; the first with the first-pass shader, the others with the
// add-pass shader one render queue step later each) and a base-map material for distant patches.
// Shaders are found by name or from an optional template material whose properties are copied
// when its content changed. Owned by the terrain; main thread only.
#pragma once

#include <cstdint>

#include "Runtime/Math/Color.h"
#include "Runtime/Objects/ObjectDefines.h"

class Material;
class Shader;
class TerrainData;

// The shaders of one material type: first pass, add pass, base map.
struct TerrainShaderNames
{
    const char* firstPass;
    const char* addPass;
    const char* baseMap;
};
// The triple of a terrain material type (0 standard, 1 diffuse, 2 specular, 3 custom; others: 1).
const TerrainShaderNames& GetTerrainShaderNames(int materialType);

class SplatMaterials
{
public:
    static constexpr int kMaxPasses = 8;

    SplatMaterials(InstanceID terrainData, InstanceID templateMaterial, const TerrainShaderNames& names,
                   Color32 legacySpecular, float legacyShininess);
    ~SplatMaterials();
    SplatMaterials(const SplatMaterials&) = delete;
    SplatMaterials& operator=(const SplatMaterials&) = delete;

    void SetTerrainData(InstanceID terrainData);
    void SetTemplateMaterial(InstanceID templateMaterial, const TerrainShaderNames& names);
    void Update();
    // The pass materials in order, up to the first empty slot; returns the count.
    int GetSplatMaterials(Material* out[kMaxPasses]) const;
    Material* GetBaseMapMaterial() const;
    Shader* GetShader(int which) const; // 0 base map, 1 first pass, 2 add pass

private:
    void FindShaders();
    void DestroyMaterials();
    void UpdateSplatMaterials(Material* templateMaterial, bool noTemplate);
    void UpdateBaseMapMaterial(Material* templateMaterial, bool noTemplate);
    void SetLegacySpecular(Material& material);

    InstanceID m_TerrainData;
    InstanceID m_Template;
    uint32_t m_TemplateHash = 0xFFFFFFFFu;
    InstanceID m_TemplateShader = 0;
    const TerrainShaderNames* m_Names;
    Color32 m_LegacySpecular;
    float m_LegacyShininess;
    InstanceID m_Shaders[3] = {};
    InstanceID m_Materials[kMaxPasses] = {};
    InstanceID m_BaseMapMaterial = 0;
};
