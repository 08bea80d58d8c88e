/*
 * Builds a terrain and what it draws from a parsed TerrainSource, as engine objects for one level
 * file. TerrainHeights makes the height grid, which AddComponent stores as the heightmap and
 * samples again to stand trees on the ground. AddComponent then fills one TerrainData with layers,
 * painted weights, trees and grass, and ends by attaching the Terrain and, if asked for, a
 * collider that both point at it. Noise and scatter come from seeded integer hashing, so the same
 * source gives the same hash values on each build. Errors travel back as text, empty meaning
 * success.
 */
#include "tools/ContentBuilder/TerrainComponents.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshComponents.h"
#include "Runtime/Graphics/MeshRendering/MeshRenderer.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Terrain/Terrain.h"
#include "Runtime/Terrain/TerrainCollider.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/TextureFormat.h"
#include "tools/ContentBuilder/TerrainSources.h"

namespace
{
// =====================================================================================
// [SECTION] Heights
// =====================================================================================
uint32_t Hash(uint32_t x)
{
    // Each step can be undone modulo 2^32 (the multipliers are odd), so different inputs never
    // collide. Zero maps to zero, which is why Random01 adds a constant before hashing.
    x ^= x >> 16, x *= 0x7feb352dU, x ^= x >> 15, x *= 0x846ca68bU, x ^= x >> 16;
    return x;
}

// Smooth value noise in 0..1 on a lattice of unit cells.
float ValueNoise(float x, float z, uint32_t seed)
{
    const float fx = std::floor(x), fz = std::floor(z);
    const int ix = int(fx), iz = int(fz);
    // The value at a lattice corner depends only on the corner and the seed, so neighbouring cells
    // agree on the corners they share. Negative coordinates wrap when made unsigned, which is well
    // defined.
    auto at = [&](int i, int k) { return float(Hash(uint32_t(i) * 73856093u ^ uint32_t(k) * 19349663u ^ seed) & 0xFFFF) / 65535.0f; };
    // The curve is flat at 0 and 1, so the slope does not jump from one cell to the next; a t of
    // 0.25 becomes about 0.156.
    auto smooth = [](float t) { return t * t * (3 - 2 * t); };
    const float u = smooth(x - fx), v = smooth(z - fz);
    const float a = at(ix, iz) + (at(ix + 1, iz) - at(ix, iz)) * u;
    const float b = at(ix, iz + 1) + (at(ix + 1, iz + 1) - at(ix, iz + 1)) * u;
    return a + (b - a) * v;
}

// The rectangle is {least x, least z, greatest x, greatest z}. All edges are inclusive, so a point
// on a border shared by two rectangles is in both.
bool Inside(const std::array<float, 4>& r, float x, float z) { return x >= r[0] && x <= r[2] && z >= r[1] && z <= r[3]; }

// Samples an R by R grid at fractions u, v of its sides, clamped to 0..1. R must be at least 2.
float Bilinear(const std::vector<float>& h, int R, float u, float v)
{
    const float fx = std::clamp(u, 0.0f, 1.0f) * float(R - 1), fz = std::clamp(v, 0.0f, 1.0f) * float(R - 1);
    // The cell is capped at R - 2 so that its far corner exists: with R = 33 and u = 1, fx is 32,
    // x0 becomes 31 and tx 1, which reads exactly the last sample.
    const int x0 = std::min(int(fx), R - 2), z0 = std::min(int(fz), R - 2);
    const float tx = fx - float(x0), tz = fz - float(z0);
    // Height grids here run z fastest: x picks the block of R, z the entry in it. Each writer in
    // TerrainHeights uses the same order.
    auto s = [&](int x, int z) { return h[size_t(z) + size_t(x) * size_t(R)]; };
    const float a = s(x0, z0) + (s(x0 + 1, z0) - s(x0, z0)) * tx;
    const float b = s(x0, z0 + 1) + (s(x0 + 1, z0 + 1) - s(x0, z0 + 1)) * tx;
    return a + (b - a) * tz;
}

// =====================================================================================
// [SECTION] Tree meshes
// =====================================================================================
// A six-sided trunk (sub-mesh 0, the bark) under a cone crown with its base (sub-mesh 1, the
// leaves), standing on the origin.
Mesh* MakeTreeMesh(Mesh& mesh, const TerrainTreePrototypeSource& p)
{
    // Sides do not share vertices, so each can have its own texture coordinates and normals: 6 x 4
    // for the trunk and 10 x 6 for the crown, 84 in all.
    std::vector<Vector3f> positions, normals;
    std::vector<float> uvs;
    std::vector<uint32_t> bark, leaves;
    auto vertex = [&](const Vector3f& at, const Vector3f& n, float u, float v) {
        positions.push_back(at);
        normals.push_back(n);
        uvs.push_back(u), uvs.push_back(v);
        return uint32_t(positions.size() - 1);
    };
    const float pi = 3.14159265f;
    const int kTrunkSides = 6, kCrownSides = 10;
    for (int i = 0; i < kTrunkSides; ++i)
    {
        const float a0 = 2 * pi * float(i) / kTrunkSides, a1 = 2 * pi * float(i + 1) / kTrunkSides;
        const Vector3f n0(std::cos(a0), 0, std::sin(a0)), n1(std::cos(a1), 0, std::sin(a1));
        const float r = p.trunk[0], h = p.trunk[1];
        const uint32_t a = vertex(n0 * r, n0, float(i) / kTrunkSides, 0), b = vertex(n1 * r, n1, float(i + 1) / kTrunkSides, 0);
        const uint32_t c = vertex(n1 * r + Vector3f(0, h, 0), n1, float(i + 1) / kTrunkSides, 1);
        const uint32_t d = vertex(n0 * r + Vector3f(0, h, 0), n0, float(i) / kTrunkSides, 1);
        // In this order (c - a) x (b - a) points away from the trunk. The crown's triangles keep
        // the same rule, and its base's point down; swapping two indices would turn a face inside
        // out.
        bark.insert(bark.end(), {a, c, b, a, d, c});
    }
    // The crown starts at 60% of the trunk's height, so the trunk ends inside it. A trunk 2 high
    // with a crown 3 high gives base 1.2 and top 4.2.
    const float base = p.trunk[1] * 0.6f, top = base + p.crown[1], R = p.crown[0];
    // The upward part of the cone's normal for an outward part of 1. With radius 1 and height 2 it
    // is 0.5, and (1, 0.5) is at right angles to the side's direction (-1, 2). The crown's height
    // must not be zero.
    const float slope = R / p.crown[1];
    for (int i = 0; i < kCrownSides; ++i)
    {
        const float a0 = 2 * pi * float(i) / kCrownSides, a1 = 2 * pi * float(i + 1) / kCrownSides, am = (a0 + a1) / 2;
        const Vector3f d0(std::cos(a0), 0, std::sin(a0)), d1(std::cos(a1), 0, std::sin(a1)), dm(std::cos(am), 0, std::sin(am));
        auto side = [&](const Vector3f& d) { return Normalize(Vector3f(d.x, slope, d.z)); };
        const uint32_t a = vertex(d0 * R + Vector3f(0, base, 0), side(d0), float(i) / kCrownSides, 0);
        const uint32_t b = vertex(d1 * R + Vector3f(0, base, 0), side(d1), float(i + 1) / kCrownSides, 0);
        // Each side has its own tip vertex, with the normal of the side's middle angle; a single
        // shared tip could not face every side.
        const uint32_t c = vertex(Vector3f(0, top, 0), side(dm), (float(i) + 0.5f) / kCrownSides, 1);
        leaves.insert(leaves.end(), {a, c, b});
        // The rim is repeated for the base because its vertices need a normal pointing down as
        // well as the sides' normals.
        const Vector3f down(0, -1, 0);
        const uint32_t e = vertex(d0 * R + Vector3f(0, base, 0), down, 0, 0), f = vertex(d1 * R + Vector3f(0, base, 0), down, 1, 0);
        const uint32_t g = vertex(Vector3f(0, base, 0), down, 0.5f, 0.5f);
        leaves.insert(leaves.end(), {e, f, g});
    }
    mesh.SetVertices(positions.data(), positions.size());
    mesh.SetNormals(normals.data(), normals.size());
    mesh.SetUVs(0, uvs.data(), 2, positions.size());
    mesh.SetSubMeshCount(2);
    // The sub-mesh numbers must match the material slots AddComponent sets: bark 0, leaves 1.
    mesh.SetIndices32(bark.data(), bark.size(), 0, kPrimitiveTriangles);
    mesh.SetIndices32(leaves.data(), leaves.size(), 1, kPrimitiveTriangles);
    mesh.RecalculateBounds();
    return &mesh;
}

Color32 ToColor32(const std::array<float, 4>& c)
{
    // Adding 0.5 rounds to the nearest step instead of cutting off: 0.5 gives 128, not 127.
    auto b = [](float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return Color32(b(c[0]), b(c[1]), b(c[2]), b(c[3]));
}

std::string Decode(Texture2D& texture, const std::string& bytes)
{
    // The error is only the end of a sentence; callers put the field and the image's name in
    // front.
    return texture.LoadImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) ? std::string() : "cannot be decoded as a PNG image";
}

std::string FileName(const std::string& path)
{
    // With no slash the whole path is the name; "a/b/bark.png" gives "bark.png".
    const size_t slash = path.find_last_of('/');
    return path.substr(slash == std::string::npos ? 0 : slash + 1);
}

float Random01(uint32_t& state)
{
    // The caller's state moves on with each draw, so results depend on how many draws came before.
    state = Hash(state + 0x9e3779b9u);
    // 24 bits fit a float exactly, and both 0 and 1 can come out.
    return float(state & 0xFFFFFF) / float(0xFFFFFF);
}
} // namespace

// Fills `out` with R x R heights as fractions of the terrain's full height. An image wins over
// hills, and with neither the ground is flat at 0; the flatten rectangles are applied last over
// any of these. An error begins with the field's name, such as ".heightmap.png", for the caller to
// put its own path before. The resolution must be at least 2, as R - 1 divides.
std::string TerrainHeights(const TerrainSource& t, std::vector<float>* out)
{
    const int R = t.resolution;
    std::vector<float>& h = *out;
    h.assign(size_t(R) * size_t(R), 0.0f);
    // Metres between samples: 33 samples over 64 m are 2 m apart, as the first and last lie on the
    // edges.
    const float dx = t.size[0] / float(R - 1), dz = t.size[2] / float(R - 1);
    if (!t.heightPng.empty())
    {
        auto* image = static_cast<Texture2D*>(ClassRegistry::CreateObject(Texture2D::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        image->SetDefaultValues();
        std::string e = Decode(*image, t.heightPngBytes);
        // The image's top row is the terrain's far (+z) edge; its red channel is the height.
        if (e.empty())
            for (int x = 0; x < R; ++x)
                for (int z = 0; z < R; ++z)
                    h[size_t(z) + size_t(x) * size_t(R)] = image->GetPixelBilinear(0, float(x) / float(R - 1), float(z) / float(R - 1)).r;
        // Destroyed before the error is returned, so a failed decode leaves no scratch image
        // behind.
        DestroyObjectImmediate(image);
        if (!e.empty())
            return ".heightmap.png: " + t.heightPng + " " + e;
    }
    else if (t.hills)
    {
        // Three octaves of smooth noise, eased to nothing over the outer eighth so the terrain
        // meets flat ground at its edges.
        for (int x = 0; x < R; ++x)
            for (int z = 0; z < R; ++z)
            {
                const float wx = float(x) * dx, wz = float(z) * dz;
                // The amplitudes 0.5, 0.25 and 0.125 add up to 0.875; dividing by that total below
                // brings the sum back to 0..1 before hillHeight scales it. The first octave's
                // cells are hillScale metres wide, so that must not be zero.
                float v = 0, amplitude = 0.5f, frequency = 1.0f / t.hillScale, total = 0;
                for (int o = 0; o < 3; ++o, amplitude *= 0.5f, frequency *= 2)
                {
                    // Each octave gets its own seed, otherwise the three would repeat one pattern
                    // at different sizes.
                    v += amplitude * ValueNoise(wx * frequency, wz * frequency, t.hillSeed + uint32_t(o) * 977u);
                    total += amplitude;
                }
                const float u = float(x) / float(R - 1), w = float(z) / float(R - 1);
                // Distance to the nearest edge, reaching 1 at an eighth of the side. At u = 1/16
                // it is 0.5, and the easing below then halves the hill; on the edge itself the
                // height is 0.
                const float edge = std::clamp(std::min(std::min(u, 1 - u), std::min(w, 1 - w)) * 8.0f, 0.0f, 1.0f);
                h[size_t(z) + size_t(x) * size_t(R)] = v / total * t.hillHeight * edge * edge * (3 - 2 * edge);
            }
    }
    // Applied in order, so where rectangles overlap the later one sets the height.
    for (const auto& [rect, height] : t.flatten)
        for (int x = 0; x < R; ++x)
            for (int z = 0; z < R; ++z)
                if (Inside(rect.rect, float(x) * dx, float(z) * dz))
                    h[size_t(z) + size_t(x) * size_t(R)] = height;
    return std::string();
}

// Each object made takes the next path id in the level file, so the order of the create calls
// decides both the ids and the order in the file; moving one shifts those after it. The first
// error returns at once with `where` and the field in front, leaving the objects created so far
// and the advanced nextLevelPath as they are.
std::string TerrainContentBuilder::AddComponent(GameObject& go, const TerrainSource& t, const std::string& where, bool enabled,
                                                const CreateObject& create, const FindMaterial& findMaterial, const std::string& levelFile,
                                                int64_t& nextLevelPath)
{
    // The layers' textures come first in the file, so they are loaded before the terrain reads them.
    std::vector<Texture2D*> layerTextures;
    for (size_t i = 0; i < t.layers.size(); ++i)
    {
        auto* texture = static_cast<Texture2D*>(create(Texture2D::kClassID, levelFile, nextLevelPath++));
        texture->SetName(FileName(t.layers[i].texture).c_str());
        if (std::string e = Decode(*texture, t.layers[i].textureBytes); !e.empty())
            return where + ".layers[" + std::to_string(i) + "].texture: " + t.layers[i].texture + " " + e;
        layerTextures.push_back(texture);
    }
    std::vector<Texture2D*> alphaTextures;
    // One texture for each four layers, rounded up: five layers make two. They are created here
    // only to take their place ahead of the terrain data; they get their pixels once the weights
    // are known.
    for (size_t first = 0; first < t.layers.size(); first += 4)
        alphaTextures.push_back(static_cast<Texture2D*>(create(Texture2D::kClassID, levelFile, nextLevelPath++)));
    auto* data = static_cast<TerrainData*>(create(TerrainData::kClassID, levelFile, nextLevelPath++));
    data->SetName((std::string(go.GetName()) + " Data").c_str());

    // Heightmap.
    std::vector<float> heights;
    if (std::string e = TerrainHeights(t, &heights); !e.empty())
        return where + e;
    const int R = t.resolution;
    std::vector<int16_t> samples(heights.size());
    // Heights outside 0..1 are cut to it here, and the scale keeps results within int16_t: 0.5 is
    // stored as 16383 and 1 as 32766.
    for (size_t i = 0; i < heights.size(); ++i)
        samples[i] = int16_t(std::lround(std::clamp(heights[i], 0.0f, 1.0f) * 32766.0f));
    // The scale is the sample spacing in x and z but the full height in y, since the stored
    // samples are fractions.
    if (!data->GetHeightmap().SetHeights(R, R, samples.data(), samples.size(),
                                         Vector3f(t.size[0] / float(R - 1), t.size[1], t.size[2] / float(R - 1))))
        return where + ".heightmap: the engine refused the heightmap";

    // Layers and their weights, four to an alphamap texture (r, g, b, a).
    SplatDatabase& splats = data->GetSplatDatabase();
    if (!splats.SetAlphamapResolution(t.alphamapResolution) || !splats.SetBaseMapResolution(t.baseMapResolution))
        return where + ": the engine refused the alphamap or base map resolution";
    // Pushed in source order: a layer's place here is the index the paint entries and weight
    // channels use.
    for (size_t i = 0; i < t.layers.size(); ++i)
    {
        SplatPrototype layer;
        layer.texture = PPtr<Texture2D>(layerTextures[i]);
        layer.tileSize = Vector2f(t.layers[i].tileSize[0], t.layers[i].tileSize[1]);
        splats.GetSplatPrototypes().push_back(layer);
    }
    if (!t.layers.empty())
    {
        const int A = t.alphamapResolution;
        const size_t L = t.layers.size();
        std::vector<float> weights(size_t(A) * size_t(A) * L, 0.0f);
        // Weights lie texel by texel, L to each. The first layer starts at full weight everywhere,
        // so unpainted ground shows it.
        for (size_t c = 0; c < size_t(A) * size_t(A); ++c)
            weights[c * L] = 1;
        for (const TerrainPaintSource& p : t.paint)
            for (int y = 0; y < A; ++y)
                for (int x = 0; x < A; ++x)
                {
                    // Texel centres in the terrain's metres.
                    const float wx = (float(x) + 0.5f) / float(A) * t.size[0], wz = (float(y) + 0.5f) / float(A) * t.size[2];
                    if (!Inside(p.rect, wx, wz))
                        continue;
                    // Unlike the height grid, the alphamap runs x fastest, with y counting rows
                    // along z.
                    float* w = &weights[(size_t(y) * size_t(A) + size_t(x)) * L];
                    // Fading all layers before adding the strength keeps a texel's sum at 1. From
                    // (1, 0, 0), painting layer 1 at 0.25 gives (0.75, 0.25, 0), then layer 2 at
                    // 0.5 gives (0.375, 0.125, 0.5). Later paint therefore covers earlier paint,
                    // and p.layer must be below L.
                    for (size_t l = 0; l < L; ++l)
                        w[l] *= 1 - p.strength;
                    w[p.layer] += p.strength;
                }
        for (size_t first = 0; first < L; first += 4)
        {
            Texture2D* alpha = alphaTextures[first / 4];
            alpha->SetName(("SplatAlpha " + std::to_string(first / 4)).c_str());
            alpha->InitTexture(A, A, Textures::kFormatARGB32, kTextureInitMipMaps, 1);
            // Starts at zero so that channels past the last layer add nothing. Layer 5, counting
            // from 0, lands in the second texture's green channel (first = 4, k = 1).
            std::vector<uint8_t> px(size_t(A) * size_t(A) * 4, 0);
            for (size_t c = 0; c < size_t(A) * size_t(A); ++c)
                for (size_t k = 0; k < 4 && first + k < L; ++k)
                    px[c * 4 + k] = uint8_t(std::lround(std::clamp(weights[c * L + first + k], 0.0f, 1.0f) * 255.0f));
            alpha->SetPixels32(0, px.data(), A * A);
            alpha->RebuildMipMap(); // the player uploads it when it loads
            splats.GetAlphaTextures().push_back(PPtr<Texture2D>(alpha));
        }
    }

    // Tree prototypes: an inactive object each under the terrain's, drawn by the terrain only.
    TreeDatabase& trees = data->GetTreeDatabase();
    Transform* parent = go.GetTransformPtr();
    for (size_t i = 0; i < t.treePrototypes.size(); ++i)
    {
        const TerrainTreePrototypeSource& p = t.treePrototypes[i];
        const std::string at = where + ".trees.prototypes[" + std::to_string(i) + "]";
        // Both materials are looked up before anything is created, so a missing one leaves no
        // half-built tree for this prototype.
        Material* bark = findMaterial(p.bark);
        Material* leaves = findMaterial(p.leaves);
        if (bark == nullptr)
            return at + ".bark: no material \"" + p.bark + "\" in this file";
        if (leaves == nullptr)
            return at + ".leaves: no material \"" + p.leaves + "\" in this file";
        auto* prefab = static_cast<GameObject*>(create(GameObject::kClassID, levelFile, nextLevelPath++));
        prefab->SetName(("Tree " + std::to_string(i)).c_str());
        prefab->SetLayer(int(go.GetLayer()));
        auto* transform = static_cast<Transform*>(create(Transform::kClassID, levelFile, nextLevelPath++));
        prefab->AddComponentInternal(*transform);
        if (parent != nullptr)
        {
            // The link is made by hand from both ends: the child's parent and the parent's list of
            // children must agree.
            transform->SetParentInternal(parent);
            parent->GetChildrenInternal().push_back(transform);
        }
        auto* mesh = static_cast<Mesh*>(create(Mesh::kClassID, levelFile, nextLevelPath++));
        mesh->SetName(("Tree " + std::to_string(i)).c_str());
        MakeTreeMesh(*mesh, p);
        auto* filter = static_cast<MeshFilter*>(create(MeshFilter::kClassID, levelFile, nextLevelPath++));
        prefab->AddComponentInternal(*filter);
        filter->SetMesh(mesh);
        auto* renderer = static_cast<MeshRenderer*>(create(MeshRenderer::kClassID, levelFile, nextLevelPath++));
        prefab->AddComponentInternal(*renderer);
        // Two slots, one for each sub-mesh MakeTreeMesh builds, in the same order.
        renderer->SetMaterialCount(2);
        renderer->SetMaterial(bark->GetInstanceID(), 0);
        renderer->SetMaterial(leaves->GetInstanceID(), 1);
        prefab->SetSelfActiveInternal(false);
        TreePrototype prototype;
        prototype.prefab = PPtr<GameObject>(prefab);
        prototype.bendFactor = p.bendFactor;
        trees.GetPrototypes().push_back(prototype);
    }
    // Takes x and z in metres and stores them as fractions of the terrain: 16 m on a 64 m side is
    // 0.25. The y comes from the finished height grid, so trees stand on flattened ground as well
    // as on hills. The prototype number is its place in the list filled above.
    auto addTree = [&](int prototype, float x, float z, float width, float height, const std::array<float, 4>& colour) {
        TreeInstance tree;
        const float u = x / t.size[0], v = z / t.size[2];
        tree.position = Vector3f(u, Bilinear(heights, R, u, v), v);
        tree.widthScale = width;
        tree.heightScale = height;
        tree.color = ToColor32(colour);
        tree.lightmapColor = Color32(255, 255, 255, 255);
        tree.index = prototype;
        trees.GetInstances().push_back(tree);
    };
    for (const TerrainTreeSource& s : t.trees)
        addTree(s.prototype, s.position[0], s.position[1], s.scale[0], s.scale[1], s.color);
    for (const TerrainTreeScatterSource& s : t.scatter)
    {
        // Each scatter has its own stream, so changing one entry leaves the trees of the others
        // where they were.
        uint32_t state = s.seed;
        for (int i = 0; i < s.count; ++i)
        {
            // Each tree takes five draws in this fixed order: x, z, width, height, shade. Adding,
            // dropping or swapping one would change the layout that existing seeds give.
            const float x = s.rect[0] + Random01(state) * (s.rect[2] - s.rect[0]);
            const float z = s.rect[1] + Random01(state) * (s.rect[3] - s.rect[1]);
            const float w = s.width[0] + Random01(state) * (s.width[1] - s.width[0]);
            const float h = s.height[0] + Random01(state) * (s.height[1] - s.height[0]);
            // One shade from 0.85 to 1 goes to red, green and blue alike, so trees differ in
            // brightness but not in hue.
            const float shade = 0.85f + 0.15f * Random01(state);
            addTree(s.prototype, x, z, w, h, {shade, shade, shade, 1});
        }
    }

    // Grass: textured prototypes, counts per detail cell where the fills say.
    DetailDatabase& details = data->GetDetailDatabase();
    if (!t.detailPrototypes.empty())
    {
        // N is the number of patches along a side: 1024 cells in patches of 16 make 64. S must not
        // be zero and should divide the resolution, because a remainder is dropped and the cells
        // past N * S get no grass.
        const int S = t.detailPatchResolution, N = t.detailResolution / S;
        if (!details.SetPatchGrid(N, S))
            return where + ".details: the engine refused the detail grid";
        for (size_t i = 0; i < t.detailPrototypes.size(); ++i)
        {
            const TerrainDetailPrototypeSource& q = t.detailPrototypes[i];
            auto* texture = static_cast<Texture2D*>(create(Texture2D::kClassID, levelFile, nextLevelPath++));
            texture->SetName(FileName(q.texture).c_str());
            if (std::string e = Decode(*texture, q.textureBytes); !e.empty())
                return where + ".details.prototypes[" + std::to_string(i) + "].texture: " + q.texture + " " + e;
            DetailPrototype d;
            d.prototypeTexture = PPtr<Texture2D>(texture);
            d.renderMode = q.mode;
            d.usePrototypeMesh = 0;
            d.minWidth = q.width[0], d.maxWidth = q.width[1];
            d.minHeight = q.height[0], d.maxHeight = q.height[1];
            d.noiseSpread = q.noiseSpread;
            d.healthyColor = ColorRGBAf(q.healthyColor[0], q.healthyColor[1], q.healthyColor[2], q.healthyColor[3]);
            d.dryColor = ColorRGBAf(q.dryColor[0], q.dryColor[1], q.dryColor[2], q.dryColor[3]);
            details.GetDetailPrototypes().push_back(d);
        }
        auto& patches = details.GetPatches();
        const size_t cells = size_t(S) * size_t(S);
        const int D = t.detailResolution;
        for (const TerrainDetailFillSource& f : t.detailFill)
            for (int py = 0; py < N; ++py)
                for (int px = 0; px < N; ++px)
                {
                    DetailPatch& patch = patches[size_t(px) + size_t(py) * size_t(N)];
                    size_t layer = 0;
                    // Finds the patch's layer for this prototype; ending at the list's size means
                    // it has none yet.
                    while (layer < patch.layerIndices.size() && patch.layerIndices[layer] != uint8_t(f.prototype))
                        ++layer;
                    bool any = false;
                    // Looks for one covered cell centre before touching the patch, so patches
                    // outside the fill get no empty layer.
                    for (int y = 0; y < S && !any; ++y)
                        for (int x = 0; x < S && !any; ++x)
                            any = Inside(f.rect, (float(px * S + x) + 0.5f) / float(D) * t.size[0], (float(py * S + y) + 0.5f) / float(D) * t.size[2]);
                    if (!any)
                        continue;
                    if (layer == patch.layerIndices.size())
                    {
                        patch.layerIndices.push_back(uint8_t(f.prototype));
                        // Index list and counts grow together: each layer owns one block of S x S
                        // counts. With S = 16, cell x = 3, y = 2 of layer 1 is at 256 + 32 + 3 =
                        // 291.
                        patch.numberOfObjects.resize_initialized(patch.numberOfObjects.size() + cells, 0);
                    }
                    for (int y = 0; y < S; ++y)
                        for (int x = 0; x < S; ++x)
                            if (Inside(f.rect, (float(px * S + x) + 0.5f) / float(D) * t.size[0], (float(py * S + y) + 0.5f) / float(D) * t.size[2]))
                            {
                                uint8_t& c = patch.numberOfObjects[layer * cells + size_t(y) * size_t(S) + size_t(x)];
                                // Overlapping fills of one prototype add up, and the sum stops at
                                // 255 rather than wrapping in the byte: 200 + 100 gives 255.
                                c = uint8_t(std::min(255, int(c) + f.density));
                            }
                }
    }

    auto* terrain = static_cast<Terrain*>(create(Terrain::kClassID, levelFile, nextLevelPath++));
    terrain->m_MaterialType = t.materialType;
    terrain->m_HeightmapPixelError = t.pixelError;
    terrain->m_SplatMapDistance = t.basemapDistance;
    terrain->m_TreeDistance = t.treeDistance;
    terrain->m_TreeBillboardDistance = t.treeBillboardDistance;
    terrain->m_TreeCrossFadeLength = t.treeCrossFadeLength;
    terrain->m_DetailObjectDistance = t.detailDistance;
    terrain->m_DetailObjectDensity = t.detailDensity;
    // The data is handed over by instance id once its heights, layers, trees and grass are all in
    // place.
    terrain->SetTerrainData(data->GetInstanceID());
    go.AddComponentInternal(*terrain);
    if (!enabled)
        terrain->SetEnabled(false);
    if (t.collider)
    {
        // The collider uses the same TerrainData as the terrain, so what is seen and what is hit
        // share one heightmap. `enabled` is applied to the terrain only.
        auto* collider = static_cast<TerrainCollider*>(create(TerrainCollider::kClassID, levelFile, nextLevelPath++));
        go.AddComponentInternal(*collider);
        collider->SetTerrainData(data->GetInstanceID());
    }
    return std::string();
}
