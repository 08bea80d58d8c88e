/*
 * Builds the drawing side of a scene: box and plane geometry, meshes, materials with their
 * textures, render settings, and the components that use them. BeginScene comes first for each
 * scene; it creates the shared assets and records them by name in m_Meshes and m_Materials.
 * AddComponent and the Find methods then resolve names against those two lists, so before
 * BeginScene they find nothing, and afterwards only the current scene's assets. Shared assets
 * count their own path ids, while level objects advance the caller's counter. Errors come back as
 * text, and an empty string means success.
 */
#include "tools/ContentBuilder/RenderComponents.h"

#include "Runtime/Graphics/MeshRendering/MeshRenderer.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Loading/PreloadData.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshComponents.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Textures/Texture2D.h"
#include "tools/ContentBuilder/ContentSources.h"

namespace
{
// Meshes, textures and materials sit past the preload data and the scripts of a scene's shared
// assets, whose path ids count up from 1.
const int64_t kFirstRenderAssetPath = 100000;

// Appends one rectangle, spanned by the edges u and v from its corner, as four vertices and two
// triangles. Faces share no vertices, so each keeps its own flat normal and its own texture
// coordinates.
void AddFace(GeneratedMesh& m, const float corner[3], const float u[3], const float v[3], const float n[3], float us, float vs)
{
    // Taken before the new vertices are added, so the indices point at this face. For a second
    // face base is 4 and the indices are 4, 6, 5, 4, 7, 6.
    const uint32_t base = uint32_t(m.positions.size() / 3);
    // The corners run bottom left, bottom right, top right, top left; the index order below
    // depends on this.
    const float cu[4] = {0, 1, 1, 0}, cv[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i)
    {
        for (int k = 0; k < 3; ++k)
        {
            m.positions.push_back(corner[k] + u[k] * cu[i] + v[k] * cv[i]);
            m.normals.push_back(n[k]);
        }
        // The scale stretches the coordinates rather than the face: with us = 2, u runs from 0 to
        // 2 across it.
        m.uvs.push_back(cu[i] * us);
        m.uvs.push_back(cv[i] * vs);
    }
    // Seen from the normal's side u points right and v up; front faces wind clockwise.
    for (uint32_t i : {0u, 2u, 1u, 0u, 3u, 2u})
        m.indices.push_back(base + i);
}
} // namespace

// The box is centred on the origin and has six faces, giving 24 vertices and 36 indices. The same
// uv scale applies to every face, whatever its proportions.
GeneratedMesh GenerateBox(float sx, float sy, float sz, float us, float vs)
{
    GeneratedMesh m;
    // Corners use half sizes and edges full ones: for sx = 2 the front face starts at x = -1 and
    // its edge of 2 ends at +1.
    const float x = sx / 2, y = sy / 2, z = sz / 2;
    // Each face: the corner bottom left as seen from outside, the edge to the right (u), the
    // edge upwards (v) and the outward normal.
    struct Face
    {
        float corner[3], u[3], v[3], n[3];
    };
    const Face faces[] = {
        {{-x, -y, -z}, {sx, 0, 0}, {0, sy, 0}, {0, 0, -1}}, // front (-z)
        {{x, -y, z}, {-sx, 0, 0}, {0, sy, 0}, {0, 0, 1}},   // back (+z)
        {{x, -y, -z}, {0, 0, sz}, {0, sy, 0}, {1, 0, 0}},   // right (+x)
        {{-x, -y, z}, {0, 0, -sz}, {0, sy, 0}, {-1, 0, 0}}, // left (-x)
        {{-x, y, -z}, {sx, 0, 0}, {0, 0, sz}, {0, 1, 0}},   // top (+y)
        {{-x, -y, z}, {sx, 0, 0}, {0, 0, -sz}, {0, -1, 0}}, // bottom (-y)
    };
    for (const Face& f : faces)
        AddFace(m, f.corner, f.u, f.v, f.n, us, vs);
    return m;
}

// A single face centred on the origin, facing up. Sizes 10 and 4 give corners from (-5, 0, -2) to
// (5, 0, 2), with u along x and v along z.
GeneratedMesh GeneratePlane(float sx, float sz, float us, float vs)
{
    GeneratedMesh m;
    const float corner[3] = {-sx / 2, 0, -sz / 2}, u[3] = {sx, 0, 0}, v[3] = {0, 0, sz}, n[3] = {0, 1, 0};
    AddFace(m, corner, u, v, n, us, vs);
    return m;
}

std::string RenderContentBuilder::BeginScene(const SceneRenderSources& scene, const std::string& sharedFile, PreloadData& preload,
                                             const std::string& levelFile, int64_t& nextLevelPath)
{
    // Drops the previous scene's pointers, so its names can no longer be found.
    m_Meshes.clear();
    m_Materials.clear();
    int64_t path = kFirstRenderAssetPath;
    for (const MeshSource& s : scene.meshes)
    {
        // Any primitive other than "box" becomes a plane, which ignores the middle size.
        const GeneratedMesh g = s.primitive == "box" ? GenerateBox(s.size[0], s.size[1], s.size[2], s.uvScale[0], s.uvScale[1])
                                                     : GeneratePlane(s.size[0], s.size[2], s.uvScale[0], s.uvScale[1]);
        // Ids follow creation order: meshes first, then each material and its texture. With two
        // meshes, the first textured material gets 100002, its texture 100003 and the next
        // material 100004. Adding or reordering sources therefore shifts the later ids.
        Mesh* mesh = static_cast<Mesh*>(m_Create(Mesh::kClassID, sharedFile, path++));
        mesh->SetName(s.name.c_str());
        // Three floats make one vertex, and the casts below read the flat arrays as packed
        // Vector3f values.
        const size_t count = g.positions.size() / 3;
        mesh->SetVertices(reinterpret_cast<const Vector3f*>(g.positions.data()), count);
        mesh->SetNormals(reinterpret_cast<const Vector3f*>(g.normals.data()), count);
        mesh->SetUVs(0, g.uvs.data(), 2, count);
        mesh->SetSubMeshCount(1);
        mesh->SetIndices32(g.indices.data(), g.indices.size(), 0, kPrimitiveTriangles);
        // Needs the vertices in place, so it comes after the geometry is set.
        mesh->RecalculateBounds();
        preload.m_Assets.push_back(PPtr<Object>(mesh));
        m_Meshes.emplace_back(s.name, mesh);
    }
    for (const MaterialSource& s : scene.materials)
    {
        // The shader is looked up before the material is created, so a missing one uses up no path
        // id. A null mapper is reported the same way as an unknown shader.
        Shader* shader = m_Mapper != nullptr ? m_Mapper->FindShader(s.shader) : nullptr;
        if (shader == nullptr)
            return s.where + ".shader: no shader \"" + s.shader + "\" in this build";
        Material* material = static_cast<Material*>(m_Create(Material::kClassID, sharedFile, path++));
        material->SetName(s.name.c_str());
        material->SetShader(shader);
        FastPropertyName color, mainTex;
        FastPropertyName::Init(color, "_Color");
        FastPropertyName::Init(mainTex, "_MainTex");
        Shaders::Vector4f c;
        c.x = s.color[0], c.y = s.color[1], c.z = s.color[2], c.w = s.color[3];
        // Straight into the saved values: those are what the file keeps.
        material->GetSavedProperties().GetOrAddColor(color) = c;
        if (!s.texture.empty())
        {
            Texture2D* texture = static_cast<Texture2D*>(m_Create(Texture2D::kClassID, sharedFile, path++));
            // The name is the part after the last slash, extension included:
            // "Textures/wall/brick.png" becomes "brick.png".
            const size_t slash = s.texture.find_last_of('/');
            texture->SetName(s.texture.substr(slash == std::string::npos ? 0 : slash + 1).c_str());
            // The image comes from bytes already held in the source; its path serves only for the
            // name and the error text.
            if (!texture->LoadImage(reinterpret_cast<const uint8_t*>(s.textureBytes.data()), s.textureBytes.size()))
                return s.where + ".texture: " + s.texture + " cannot be decoded as a PNG image";
            preload.m_Assets.push_back(PPtr<Object>(texture));
            material->GetSavedProperties().GetOrAddTexEnv(mainTex).texture = PPtr<Texture>(texture);
        }
        preload.m_Assets.push_back(PPtr<Object>(material));
        // Registered last, so a material whose texture fails to decode is never found by name.
        m_Materials.emplace_back(s.name, material);
    }
    const RenderSettingsSource& r = scene.renderSettings;
    if (r.present)
    {
        RenderSettings* settings = static_cast<RenderSettings*>(m_Create(RenderSettings::kClassID, levelFile, nextLevelPath++));
        settings->m_AmbientMode = 3; // flat: the colour as given
        settings->m_AmbientSkyColor = ColorRGBAf(r.ambientColor[0], r.ambientColor[1], r.ambientColor[2], r.ambientColor[3]);
        // The same colour goes into sky, equator and ground.
        settings->m_AmbientEquatorColor = settings->m_AmbientSkyColor;
        settings->m_AmbientGroundColor = settings->m_AmbientSkyColor;
        settings->m_AmbientIntensity = r.ambientIntensity;
        settings->m_Fog = r.fog;
        settings->m_FogColor = ColorRGBAf(r.fogColor[0], r.fogColor[1], r.fogColor[2], r.fogColor[3]);
        settings->m_FogMode = r.fogMode;
        settings->m_FogDensity = r.fogDensity;
        settings->m_LinearFogStart = r.fogStart;
        settings->m_LinearFogEnd = r.fogEnd;
        // Runs after the materials are built, because the skybox is one of them. With no matching
        // name the setting keeps the value it was created with.
        for (const auto& m : m_Materials)
            if (m.first == r.skybox)
                settings->m_SkyboxMaterial = PPtr<Material>(m.second);
    }
    return std::string();
}

std::string RenderContentBuilder::AddComponent(GameObject& go, const ComponentSource& c, const std::string& levelFile, int64_t& nextLevelPath)
{
    if (c.kind == ComponentSource::kMeshFilter)
    {
        MeshFilter* filter = static_cast<MeshFilter*>(m_Create(MeshFilter::kClassID, levelFile, nextLevelPath++));
        go.AddComponentInternal(*filter);
        // A mesh name without a match gives no error here; the filter stays as it was created.
        for (const auto& m : m_Meshes)
            if (m.first == c.meshFilter.mesh)
                filter->SetMesh(m.second);
        return std::string();
    }
    if (c.kind == ComponentSource::kMeshRenderer)
    {
        MeshRenderer* renderer = static_cast<MeshRenderer*>(m_Create(MeshRenderer::kClassID, levelFile, nextLevelPath++));
        go.AddComponentInternal(*renderer);
        // The slots are made before they are filled. Source position i becomes slot i, so the
        // order of the materials in the source matters.
        renderer->SetMaterialCount(int(c.meshRenderer.materials.size()));
        for (size_t i = 0; i < c.meshRenderer.materials.size(); ++i)
            for (const auto& m : m_Materials)
                if (m.first == c.meshRenderer.materials[i])
                    renderer->SetMaterial(m.second->GetInstanceID(), int(i));
        renderer->SetCastShadows(c.meshRenderer.castShadows);
        renderer->SetReceiveShadows(c.meshRenderer.receiveShadows);
        if (!c.enabled)
            renderer->SetEnabled(false);
        return std::string();
    }
    // Every kind other than the two above is treated as a light, so the caller must send particle
    // systems and wind zones elsewhere.
    Light* light = static_cast<Light*>(m_Create(Light::kClassID, levelFile, nextLevelPath++));
    go.AddComponentInternal(*light);
    const LightSource& s = c.light;
    light->SetType(s.type);
    light->SetColor(ColorRGBAf(s.color[0], s.color[1], s.color[2], s.color[3]));
    light->SetIntensity(s.intensity);
    light->SetRange(s.range);
    light->SetSpotAngle(s.spotAngle);
    light->SetShadowType(s.shadows);
    // Shadow strength is written straight into the light's data, unlike the values set through
    // methods above.
    light->GetWritableLightData().m_Shadows.m_Strength = s.shadowStrength;
    if (!c.enabled)
        light->SetEnabled(false);
    return std::string();
}

// Has the same signature as the FindMesh callback of ParticleContentBuilder, which reports null as
// an error naming the field.
Mesh* RenderContentBuilder::FindMesh(const std::string& name) const
{
    for (const auto& [n, mesh] : m_Meshes)
        if (n == name)
            return mesh;
    return nullptr;
}

// The materials' counterpart of FindMesh: a linear search that compares names exactly, including
// case.
Material* RenderContentBuilder::FindMaterial(const std::string& name) const
{
    for (const auto& [n, material] : m_Materials)
        if (n == name)
            return material;
    return nullptr;
}
