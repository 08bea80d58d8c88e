#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/Wind.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshComponents.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Sprites/TextureAtlas.h"

namespace
{
// Ordered dither: a cell's instance count thins evenly over the patch as the density falls.
const uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};
constexpr int kMaxPatchVertices = 65000;

int Dithered(int count, float density, int x, int y)
{
    return int(std::floor(float(count) * density + (float(kBayer[y & 7][x & 7]) + 0.5f) / 64.0f));
}

// Works on the database's stored state, so a build leaves it where its last cell ended.
struct Xorshift128
{
    uint32_t* s;
    void Seed(uint32_t seed)
    {
        s[0] = seed;
        for (int i = 1; i < 4; ++i)
            s[i] = s[i - 1] * 1812433253u + 1u;
    }
    float Next()
    {
        uint32_t t = s[0] ^ (s[0] << 11);
        s[0] = s[1], s[1] = s[2], s[2] = s[3];
        s[3] = s[3] ^ (s[3] >> 19) ^ t ^ (t >> 8);
        return float(s[3] & 0x7FFFFF) * (1.0f / 8388608.0f);
    }
};

uint8_t ToByte(float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// The loading thread only sees objects already loaded, under the registry's lock.
Texture2D* FindLoadedTexture(const PPtr<Texture2D>& p)
{
    ObjectRegistryAutoLock lock;
    Object* o = Object::FindLiveObjectLocked(p.GetInstanceID());
    return o != nullptr && o->IsDerivedFrom(Texture2D::kClassID) ? static_cast<Texture2D*>(o) : nullptr;
}

constexpr int kAtlasHideFlags = 61;
constexpr int kAtlasWrapClamp = 1;
} // namespace

DetailDatabase::DetailDatabase(TerrainData* owner, TreeDatabase* trees) : m_Owner(owner), m_TreeDatabase(trees)
{
    m_Patches.set_memory_label(kMemTerrain);
    m_DetailPrototypes.set_memory_label(kMemTerrain);
    m_RandomRotations.set_memory_label(kMemTerrain);
    m_PreloadTextureAtlasData.set_memory_label(kMemTerrain);
    m_AtlasRects.set_memory_label(kMemGfxThread);
}

DetailDatabase::~DetailDatabase() { Object::DeleteUnregistered(m_PendingAtlas); }

int DetailDatabase::GetCount(int patchX, int patchY, int layer, int cell) const
{
    if (patchX < 0 || patchY < 0 || patchX >= m_PatchCount || patchY >= m_PatchCount)
        return 0;
    const DetailPatch& p = m_Patches[size_t(patchX) + size_t(patchY) * size_t(m_PatchCount)];
    const size_t cells = size_t(m_PatchSamples) * size_t(m_PatchSamples);
    for (size_t j = 0; j < p.layerIndices.size(); ++j)
        if (p.layerIndices[j] == layer)
        {
            const size_t at = j * cells + size_t(cell);
            return cell >= 0 && size_t(cell) < cells && at < p.numberOfObjects.size() ? p.numberOfObjects[at] : 0;
        }
    return 0;
}

bool DetailDatabase::Validate(const char*& reason) const
{
    if (m_PatchCount < 0 || m_PatchSamples < 0 || m_PatchSamples > 256)
        return reason = "the detail patch count or patch samples are out of range", false;
    if (uint64_t(m_PatchCount) * uint64_t(m_PatchCount) != m_Patches.size())
        return reason = "the detail patch grid does not match the stored patches", false;
    const size_t cells = size_t(m_PatchSamples) * size_t(m_PatchSamples);
    for (const DetailPatch& p : m_Patches)
        if (!p.numberOfObjects.empty() && p.numberOfObjects.size() != p.layerIndices.size() * cells)
            return reason = "a detail patch's counts do not match its layers", false;
    return true;
}

void DetailDatabase::ClearPatches()
{
    m_Patches.clear();
    m_PatchCount = 0;
}

bool DetailDatabase::SetPatchGrid(int patchCount, int patchSamples)
{
    if (patchCount < 0 || patchCount > 1024 || patchSamples < 1 || patchSamples > 256)
        return false;
    m_Patches.clear();
    m_Patches.resize(size_t(patchCount) * size_t(patchCount));
    m_PatchCount = patchCount;
    m_PatchSamples = patchSamples;
    return true;
}

bool DetailDatabase::IsPatchEmpty(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_PatchCount || y >= m_PatchCount)
        return true;
    return m_Patches[size_t(x) + size_t(y) * size_t(m_PatchCount)].numberOfObjects.empty();
}

bool DetailDatabase::IsPatchDirty(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_PatchCount || y >= m_PatchCount)
        return false;
    return m_Patches[size_t(x) + size_t(y) * size_t(m_PatchCount)].dirty;
}

void DetailDatabase::AwakeFromLoad(int mode)
{
    (void)mode;
    RefreshPrototypes();
}

void DetailDatabase::SetupThreaded()
{
    m_PrototypesDirty = true;
    BuildPreloadedAtlas();
}

// Loading thread: packs the listed textures into an atlas that is not registered yet (only the
// main thread registers and uploads it, at the next refresh). Nothing is built unless every
// listed texture is loaded already; the refresh then packs from the prototypes itself.
void DetailDatabase::BuildPreloadedAtlas()
{
    if (m_PreloadTextureAtlasData.empty() || m_PendingAtlas != nullptr || m_AtlasTexture != 0)
        return;
    dynamic_array<Texture2D*> textures(kMemTempAlloc);
    textures.resize_initialized(m_PreloadTextureAtlasData.size(), nullptr);
    bool linear = false;
    for (size_t i = 0; i < textures.size(); ++i)
    {
        textures[i] = FindLoadedTexture(m_PreloadTextureAtlasData[i]);
        if (textures[i] == nullptr)
            return;
        linear = linear || textures[i]->GetColorSpace() != 0;
    }
    const ClassInfo* info = ClassRegistry::FindClass(Texture2D::kClassID);
    if (info == nullptr || info->factory == nullptr)
        return;
    auto* atlas = static_cast<Texture2D*>(info->factory(kMemBaseObject, kCreateObjectFromNonMainThread));
    if (atlas == nullptr)
        return;
    atlas->SetDefaultValues();
    atlas->SetHideFlags(kAtlasHideFlags);
    atlas->PostLoadThreaded();
    atlas->SetColorSpaceNoApply(linear ? 1 : 0);
    dynamic_array<AtlasRect> rects(kMemTempAlloc);
    rects.resize_initialized(textures.size());
    if (!PackTextureAtlas(atlas, 2048, int(textures.size()), textures.data(), rects.data(), 0, false, false))
    {
        Object::DeleteUnregistered(atlas);
        return;
    }
    atlas->RebuildMipMap();
    m_AtlasRects.resize_initialized(4 * rects.size());
    for (size_t i = 0; i < rects.size(); ++i)
    {
        const AtlasRect& r = rects[i];
        m_AtlasRects[4 * i] = r.x, m_AtlasRects[4 * i + 1] = r.y, m_AtlasRects[4 * i + 2] = r.width, m_AtlasRects[4 * i + 3] = r.height;
    }
    m_PendingAtlas = atlas;
}

void DetailDatabase::RefreshPrototypesIfDirty()
{
    if (m_PrototypesDirty)
        RefreshPrototypes();
}

void DetailDatabase::RefreshPrototypes()
{
    static const FastPropertyName kMainTex = ShaderPropertyID("_MainTex");
    dynamic_array<Texture2D*> textures(kMemTempAlloc);
    textures.resize_initialized(m_DetailPrototypes.size(), nullptr);
    for (size_t i = 0; i < m_DetailPrototypes.size(); ++i)
    {
        DetailPrototype& p = m_DetailPrototypes[i];
        p.vertices.clear(), p.normals.clear(), p.uvs.clear(), p.colors.clear(), p.triangles.clear();
        if (p.usePrototypeMesh == 0)
        {
            Texture2D* texture = p.prototypeTexture.Get();
            if (texture == nullptr)
                continue;
            const Vector3f v[4] = {Vector3f(-0.5f, 0, 0), Vector3f(-0.5f, 1, 0), Vector3f(0.5f, 1, 0), Vector3f(0.5f, 0, 0)};
            const Vector2f uv[4] = {Vector2f(0, 0), Vector2f(0, 1), Vector2f(1, 1), Vector2f(1, 0)};
            const Color32 c[4] = {Color32(160, 160, 160, 0), Color32(255, 255, 255, 255), Color32(255, 255, 255, 255),
                                  Color32(160, 160, 160, 0)};
            const uint16_t t[6] = {0, 1, 2, 2, 3, 0};
            p.vertices.assign(v, v + 4), p.uvs.assign(uv, uv + 4), p.colors.assign(c, c + 4), p.triangles.assign(t, t + 6);
            textures[i] = texture;
            continue;
        }
        GameObject* go = p.prototype.Get();
        Renderer* renderer = go != nullptr ? static_cast<Renderer*>(go->GetComponentDerivedFrom(Renderer::kClassID)) : nullptr;
        auto* filter = go != nullptr ? static_cast<MeshFilter*>(go->GetComponentDerivedFrom(MeshFilter::kClassID)) : nullptr;
        Material* material = renderer != nullptr && renderer->GetMaterialCount() == 1 ? renderer->GetMaterial(0) : nullptr;
        Mesh* mesh = filter != nullptr ? FindObjectOfType<Mesh>(filter->GetMeshInstanceID()) : nullptr;
        if (material == nullptr || mesh == nullptr)
            continue;
        const size_t n = mesh->GetVertexCount();
        dynamic_array<float> uvs(kMemTempAlloc);
        uvs.resize_initialized(2 * n, 0.0f);
        dynamic_array<uint32_t> indices(kMemTempAlloc);
        mesh->GetTriangles(indices);
        if (n == 0 || !mesh->GetUVs(0, uvs.data(), 2) || indices.empty() || n > 65535)
            continue;
        p.vertices.resize_initialized(n);
        mesh->GetVertices(p.vertices.data());
        p.uvs.resize_initialized(n);
        for (size_t k = 0; k < n; ++k)
            p.uvs[k] = Vector2f(uvs[2 * k], uvs[2 * k + 1]);
        dynamic_array<uint32_t> colors(kMemTempAlloc);
        colors.resize_initialized(n, 0xFFFFFFFFu);
        mesh->GetColors32(colors.data());
        p.colors.resize_initialized(n);
        for (size_t k = 0; k < n; ++k)
            p.colors[k] = Color32::FromPacked(colors[k]);
        const StrideIterator<Vector3f> normals = mesh->GetChannelIterator<Vector3f>(kShaderChannelNormal, kChannelFormatFloat, 3);
        p.normals.resize_initialized(n, Vector3f(0, 1, 0));
        if (!normals.IsNull())
            for (size_t k = 0; k < n; ++k)
                p.normals[k] = normals[k];
        p.triangles.resize_initialized(indices.size());
        for (size_t k = 0; k < indices.size(); ++k)
            p.triangles[k] = uint16_t(indices[k]);
        Texture* main = material->GetTexture(kMainTex);
        textures[i] = main != nullptr && main->IsDerivedFrom(Texture2D::kClassID) ? static_cast<Texture2D*>(main) : nullptr;
    }

    Texture2D* atlas = GetAtlasTexture();
    if (atlas == nullptr && m_PendingAtlas != nullptr)
    {
        // Packed while loading: register and upload it, and move the uvs into its rectangles.
        atlas = m_PendingAtlas;
        m_PendingAtlas = nullptr;
        Object::AssignInstanceIDAndRegister(atlas);
        atlas->SetWrapMode(kAtlasWrapClamp);
        atlas->SetAnisoLevel(0);
        m_AtlasTexture = atlas->GetInstanceID();
        for (size_t i = 0; i < m_DetailPrototypes.size() && 4 * i + 3 < m_AtlasRects.size(); ++i)
        {
            const float* r = m_AtlasRects.data() + 4 * i;
            for (Vector2f& uv : m_DetailPrototypes[i].uvs)
                uv = Vector2f(r[0] + r[2] * uv.x, r[1] + r[3] * uv.y);
        }
        m_AtlasRects.clear_dealloc();
        atlas->PostLoadActivate(0);
        m_PrototypesDirty = false;
        return;
    }
    if (atlas == nullptr)
    {
        atlas = static_cast<Texture2D*>(ClassRegistry::CreateObject(Texture2D::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        if (atlas == nullptr)
            return;
        atlas->SetDefaultValues();
        atlas->InitTexture(2, 2, kTexFormatARGB32, kTextureInitMipMaps, 1);
        atlas->SetHideFlags(kAtlasHideFlags);
        atlas->SetWrapMode(kAtlasWrapClamp);
        atlas->SetAnisoLevel(0);
        m_AtlasTexture = atlas->GetInstanceID();
    }
    bool linear = false;
    for (Texture2D* t : textures)
        linear = linear || (t != nullptr && t->GetColorSpace() != 0);
    atlas->SetColorSpaceNoApply(linear ? 1 : 0);
    dynamic_array<AtlasRect> rects(kMemTempAlloc);
    rects.resize_initialized(textures.size());
    if (!textures.empty() && PackTextureAtlas(atlas, 2048, int(textures.size()), textures.data(), rects.data(), 0, true, false))
    {
        m_AtlasRects.resize_initialized(4 * rects.size());
        for (size_t i = 0; i < m_DetailPrototypes.size(); ++i)
        {
            const AtlasRect& r = rects[i];
            m_AtlasRects[4 * i] = r.x, m_AtlasRects[4 * i + 1] = r.y, m_AtlasRects[4 * i + 2] = r.width, m_AtlasRects[4 * i + 3] = r.height;
            for (Vector2f& uv : m_DetailPrototypes[i].uvs)
                uv = Vector2f(r.x + r.width * uv.x, r.y + r.height * uv.y);
        }
    }
    m_PrototypesDirty = false;
}

void DetailDatabase::CheckConsistency() { RemoveInvalidDetailLayers(); }

void DetailDatabase::RemoveInvalidDetailLayers()
{
    const size_t prototypes = m_DetailPrototypes.size();
    const size_t cells = size_t(m_PatchSamples) * size_t(m_PatchSamples);
    std::set<int> removed;
    for (DetailPatch& p : m_Patches)
        for (size_t j = 0; j < p.layerIndices.size();)
        {
            if (p.layerIndices[j] < prototypes)
            {
                ++j;
                continue;
            }
            removed.insert(p.layerIndices[j]);
            p.layerIndices.erase(p.layerIndices.begin() + j);
            if ((j + 1) * cells <= p.numberOfObjects.size())
                p.numberOfObjects.erase(p.numberOfObjects.begin() + j * cells, p.numberOfObjects.begin() + (j + 1) * cells);
        }
    for (int index : removed)
        ErrorStringObject(FormatLogString("Detail removed: invalid detail layer %d", index).c_str(), m_Owner ? m_Owner->GetInstanceID() : 0);
}

Texture2D* DetailDatabase::GetAtlasTexture() const { return FindObjectOfType<Texture2D>(m_AtlasTexture); }

void DetailDatabase::DestroyAtlas()
{
    if (Texture2D* atlas = GetAtlasTexture())
        DestroyObjectImmediate(atlas);
    Object::DeleteUnregistered(m_PendingAtlas);
    m_PendingAtlas = nullptr;
    m_AtlasTexture = 0;
    m_AtlasRects.clear_dealloc();
}

Mesh* DetailDatabase::CreatePatchMesh(int patchX, int patchY, const Vector3f& size, int renderMode, float density)
{
    if (patchX < 0 || patchY < 0 || patchX >= m_PatchCount || patchY >= m_PatchCount || m_Owner == nullptr)
        return nullptr;
    density = std::clamp(density, 0.0f, 1.0f);
    const DetailPatch& patch = m_Patches[size_t(patchX) + size_t(patchY) * size_t(m_PatchCount)];
    const int S = m_PatchSamples, N = m_PatchCount;
    const size_t cells = size_t(S) * size_t(S);
    auto usable = [&](size_t j) -> const DetailPrototype* {
        // Counts were checked against the layers when read; a patch edited since is skipped.
        if ((j + 1) * cells > patch.numberOfObjects.size())
            return nullptr;
        const size_t index = patch.layerIndices[j];
        if (index >= m_DetailPrototypes.size())
            return nullptr;
        const DetailPrototype& pr = m_DetailPrototypes[index];
        return pr.renderMode == renderMode && !pr.vertices.empty() ? &pr : nullptr;
    };
    // Counting pass: sizes the scratch arrays.
    size_t V = 0, I = 0;
    for (size_t j = 0; j < patch.layerIndices.size(); ++j)
    {
        const DetailPrototype* pr = usable(j);
        if (pr == nullptr)
            continue;
        int64_t n = 0;
        for (int y = 0; y < S; ++y)
            for (int x = 0; x < S; ++x)
                if (const int c = patch.numberOfObjects[j * cells + size_t(y) * size_t(S) + size_t(x)]; c > 0)
                    n += std::max(0, Dithered(c, density, x, y));
        const int64_t limit = (kMaxPatchVertices - int64_t(V)) / int64_t(pr->vertices.size());
        if (limit < n)
            WarningString("The combined number of detail object vertices in one single patch is exceeding the limit (65k). Try decreasing detail density or detail resolution per patch.");
        n = std::min(n, std::max<int64_t>(limit, 0));
        V += size_t(n) * pr->vertices.size();
        I += size_t(n) * pr->triangles.size();
    }
    if (V == 0 || I == 0)
        return nullptr;

    dynamic_array<Vector3f> positions(kMemTempAlloc), normals(kMemTempAlloc);
    dynamic_array<uint32_t> colors(kMemTempAlloc);
    dynamic_array<float> uv0(kMemTempAlloc), uv1(kMemTempAlloc), corners(kMemTempAlloc), tangents(kMemTempAlloc);
    dynamic_array<uint16_t> indices(kMemTempAlloc);
    positions.reserve(V), normals.reserve(V), colors.reserve(V), uv0.reserve(2 * V), uv1.reserve(2 * V), indices.reserve(I);
    const Heightmap& heightmap = m_Owner->GetHeightmap();
    float largestHalfWidth = 0, largestHeight = 0;
    Xorshift128 random{m_RandomState};
    for (size_t j = 0; j < patch.layerIndices.size(); ++j)
    {
        const DetailPrototype* prp = usable(j);
        if (prp == nullptr)
            continue;
        const DetailPrototype& pr = *prp;
        const size_t pv = pr.vertices.size();
        for (int y = 0; y < S; ++y)
            for (int x = 0; x < S; ++x)
            {
                const size_t k = j * cells + size_t(y) * size_t(S) + size_t(x);
                const int c = patch.numberOfObjects[k];
                if (c <= 0)
                    continue;
                random.Seed(uint32_t(k) + uint32_t(patchY + N * patchX) * 1013u);
                const int count = std::min<int64_t>(c, (kMaxPatchVertices - int64_t(positions.size())) / int64_t(pv));
                const int instances = count > 0 ? Dithered(count, density, x, y) : 0;
                for (int inst = 0; inst < instances; ++inst)
                {
                    // Never past what the counting pass sized.
                    if (positions.size() + pv > V || indices.size() + pr.triangles.size() > I)
                        break;
                    const float r1 = random.Next(), r2 = random.Next();
                    const float u = (float(patchX * S + x) + r1) / float(N * S);
                    const float v = (float(patchY * S + y) + r2) / float(N * S);
                    const Vector3f position(u * size.x, heightmap.GetInterpolatedHeight(u, v), v * size.z);
                    const float t = (PerlinNoise(position.x * pr.noiseSpread, position.z * pr.noiseSpread) + 0.69f) / 1.483f;
                    const ColorRGBAf mixed(pr.healthyColor.r * t + pr.dryColor.r * (1 - t), pr.healthyColor.g * t + pr.dryColor.g * (1 - t),
                                           pr.healthyColor.b * t + pr.dryColor.b * (1 - t), pr.healthyColor.a * t + pr.dryColor.a * (1 - t));
                    const uint8_t ic[4] = {ToByte(mixed.r), ToByte(mixed.g), ToByte(mixed.b), ToByte(mixed.a)};
                    const uint16_t base = uint16_t(positions.size());
                    const Vector3f groundNormal = heightmap.GetInterpolatedNormal(u, v);
                    const float halfWidth = pr.minWidth / 2 + (pr.maxWidth - pr.minWidth) / 2 * t;
                    const float height = pr.minHeight + (pr.maxHeight - pr.minHeight) * t;
                    float rotS = 0, rotC = 1, w = 0, hgt = 0;
                    if (renderMode != 0)
                    {
                        const float a = 2.0f * 3.14159265f * random.Next();
                        rotS = std::sin(a), rotC = std::cos(a);
                        w = pr.minWidth * (1 - t) + pr.maxWidth * t;
                        hgt = pr.minHeight * (1 - t) + pr.maxHeight * t;
                    }
                    else
                        largestHalfWidth = std::max(largestHalfWidth, halfWidth), largestHeight = std::max(largestHeight, height);
                    for (size_t q = 0; q < pv; ++q)
                    {
                        const Color32 pc = q < pr.colors.size() ? pr.colors[q] : Color32(255, 255, 255, 255);
                        colors.push_back(Color32(uint8_t(((ic[0] + 1) * pc.r) >> 8), uint8_t(((ic[1] + 1) * pc.g) >> 8),
                                                 uint8_t(((ic[2] + 1) * pc.b) >> 8), uint8_t(((ic[3] + 1) * pc.a) >> 8))
                                             .GetPacked());
                        uv0.push_back(pr.uvs[q].x), uv0.push_back(pr.uvs[q].y);
                        uv1.push_back(u), uv1.push_back(v);
                        if (renderMode == 0)
                        {
                            positions.push_back(position);
                            normals.push_back(groundNormal);
                            static const float kCornerX[4] = {-1, -1, 1, 1}, kCornerY[4] = {0, 1, 1, 0};
                            const float cx = kCornerX[q & 3] * halfWidth, cy = kCornerY[q & 3] * height;
                            corners.push_back(cx), corners.push_back(cy);
                            tangents.push_back(cx), tangents.push_back(cy), tangents.push_back(0), tangents.push_back(0);
                        }
                        else
                        {
                            // Rotation about the vertical axis by a, then the scale, then the place.
                            const Vector3f s(pr.vertices[q].x * w, pr.vertices[q].y * hgt, pr.vertices[q].z * w);
                            positions.push_back(Vector3f(position.x + rotC * s.x + rotS * s.z, position.y + s.y,
                                                         position.z - rotS * s.x + rotC * s.z));
                            if (renderMode == 2 || q >= pr.normals.size())
                                normals.push_back(groundNormal);
                            else
                            {
                                const Vector3f& n = pr.normals[q];
                                normals.push_back(Vector3f(rotC * n.x + rotS * n.z, n.y, -rotS * n.x + rotC * n.z));
                            }
                        }
                    }
                    for (uint16_t index : pr.triangles)
                        indices.push_back(uint16_t(base + index));
                }
            }
    }
    if (positions.empty() || indices.empty())
        return nullptr;
    auto* mesh = static_cast<Mesh*>(ClassRegistry::CreateObject(Mesh::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    if (mesh == nullptr)
        return nullptr;
    mesh->SetDefaultValues();
    mesh->PostLoadActivate(0);
    mesh->SetHideFlags(61);
    const size_t n = positions.size();
    mesh->SetVertices(positions.data(), n);
    mesh->SetNormals(normals.data(), n);
    mesh->SetColors32(colors.data(), n);
    mesh->SetUVs(0, uv0.data(), 2, n);
    mesh->SetUVs(1, uv1.data(), 2, n);
    // A billboard's corner (across, up) is its tangent's x and y; the grass shader reads it from
    // the third UV set as well, since every mesh draw binds the UV sets while a tangent reaches
    // only programs whose draws assign it a slot.
    if (renderMode == 0)
    {
        mesh->SetTangents(tangents.data(), n);
        mesh->SetUVs(2, corners.data(), 2, n);
    }
    mesh->SetIndices16(indices.data(), indices.size(), 0, kPrimitiveTriangles);
    mesh->RecalculateBounds();
    if (renderMode == 0)
    {
        AABB b = mesh->GetBounds();
        b.m_Center.y += largestHeight / 2;
        const float grow = std::max(largestHeight, largestHalfWidth);
        b.m_Extent.x += grow, b.m_Extent.z += grow, b.m_Extent.y += largestHeight / 2;
        mesh->SetBounds(b);
    }
    return mesh;
}
