/*
 * Keeps a terrain's grid of signed 16-bit heights and derives from it interpolated heights,
 * normals, patch vertices, per-patch culling and error tables, and the physics height field.
 * SetHeights is the way in: it checks the grid, stores the samples and rebuilds the patch tables,
 * which the bounds and error queries then read. Samples are stored with z running fastest, and
 * cells are split along the diagonal from (x, z) to (x + 1, z + 1); interpolation, the error
 * tables and physics must agree on both. New heights release the physics shape but do not tell the
 * colliders; UpdatePhysics rebuilds the shape and notifies them.
 */
#include "Runtime/Terrain/Heightmap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Physics/IPhysics.h"
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainPatchRenderer.h"

namespace
{
// The raw value that stands for the full height m_Scale.y: 32766 maps to 1 and 16383 to 0.5.
constexpr float kHeightDivisor = 32766.0f;

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A zero vector, or one whose length is NaN, comes back unchanged instead of being divided.
Vector3f NormalizeOrKeep(const Vector3f& v)
{
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return len > 0 ? Vector3f(v.x / len, v.y / len, v.z / len) : v;
}
}

Heightmap::Heightmap(TerrainData* owner) : m_Owner(owner)
{
    m_Heights.set_memory_label(kMemTerrain);
    m_PrecomputedError.set_memory_label(kMemTerrain);
    m_MinMaxPatchHeights.set_memory_label(kMemTerrain);
    m_Colliders.set_memory_label(kMemTerrain);
}

Heightmap::~Heightmap()
{
    // Colliders keep no dangling link to us.
    dynamic_array<HeightmapUser*> colliders(std::move(m_Colliders));
    // The list is emptied before the users are told, so a user that answers with RemoveCollider
    // finds nothing and cannot disturb the walk over the local copy.
    m_Colliders.clear();
    for (HeightmapUser* c : colliders)
        c->HeightmapDestroyed();
    ReleasePhysicsHeightField();
}

// Coordinates off the grid read the nearest edge sample, which the interpolation and the border
// filter rely on; an empty map reads 0.
int Heightmap::GetRawHeight(int x, int z) const
{
    if (m_Width <= 0 || m_Height <= 0 || m_Heights.empty())
        return 0;
    x = Clamp(x, 0, m_Width - 1);
    z = Clamp(z, 0, m_Height - 1);
    // z runs fastest: with m_Height = 33, sample (2, 3) is at 3 + 2 * 33 = 69.
    const size_t index = size_t(z) + size_t(x) * size_t(m_Height);
    return index < m_Heights.size() ? m_Heights[index] : 0;
}

// Raw 16383 with a vertical scale of 600 gives 16383 * 600 / 32766 = 300.
float Heightmap::GetHeight(int x, int z) const { return float(GetRawHeight(x, z)) * m_Scale.y / kHeightDivisor; }

Vector3f Heightmap::GetSize() const
{
    // The extent counts the gaps between samples, hence the minus one, while m_Scale.y is already
    // the full height. On an empty map x and z are not positive for a positive scale, which
    // DetailRenderer tests for before dividing.
    return Vector3f(m_Scale.x * float(m_Width - 1), m_Scale.y, m_Scale.z * float(m_Height - 1));
}

// Takes u and v from 0 to 1 across the map and interpolates on the triangle that holds the point,
// so the result lies on the same surface as the mesh and the physics shape.
float Heightmap::GetInterpolatedHeight(float u, float v) const
{
    const float fx = float(m_Width - 1) * u, fz = float(m_Height - 1) * v;
    // Guarded truncation: a position far off the map clamps instead of overflowing.
    const int ix = std::isfinite(fx) ? int(std::clamp(fx, -1.0f, float(m_Width))) : 0;
    const int iz = std::isfinite(fz) ? int(std::clamp(fz, -1.0f, float(m_Height))) : 0;
    const float dx = fx - float(ix), dz = fz - float(iz);
    const float h00 = GetHeight(ix, iz), h11 = GetHeight(ix + 1, iz + 1);
    // Picks the triangle on the x side of the diagonal. With h00 = 0, h10 = 4, h11 = 6, dx = 0.75
    // and dz = 0.25 the height is 0 + 0.75 * 4 + 0.25 * (6 - 4) = 3.5.
    if (dx > dz)
    {
        const float h10 = GetHeight(ix + 1, iz);
        return h00 + dx * (h10 - h00) + dz * (h11 - h10);
    }
    const float h01 = GetHeight(ix, iz + 1);
    return h00 + dz * (h01 - h00) + dx * (h11 - h01);
}

// Without a renderer there are no neighbours to follow, so the filter repeats the edge samples at
// the border.
Vector3f Heightmap::GetSampleNormal(int x, int z) const { return GetNormalAcrossBorders(x, z, nullptr); }

Vector3f Heightmap::GetInterpolatedNormal(float u, float v) const
{
    const float fx = float(m_Width - 1) * u, fz = float(m_Height - 1) * v;
    const int ix = std::isfinite(fx) ? int(std::clamp(fx, -1.0f, float(m_Width))) : 0;
    const int iz = std::isfinite(fz) ? int(std::clamp(fz, -1.0f, float(m_Height))) : 0;
    const float dx = fx - float(ix), dz = fz - float(iz);
    const Vector3f a = GetSampleNormal(ix, iz), b = GetSampleNormal(ix + 1, iz);
    const Vector3f c = GetSampleNormal(ix, iz + 1), d = GetSampleNormal(ix + 1, iz + 1);
    // Blends the four corner normals bilinearly, without the triangle split used for heights. At
    // dx = 0.25 and dz = 0.5 the weights of a, b, c and d are 0.375, 0.125, 0.375 and 0.125. The
    // blend is shorter than 1 where the normals differ, so it is normalised again.
    const Vector3f n = (b * dx + a * (1 - dx)) * (1 - dz) + (d * dx + c * (1 - dx)) * dz;
    return NormalizeOrKeep(n);
}

namespace
{
// One height read of the Sobel filter, following the renderer's neighbour links past the edges.
float BorderHeight(const Heightmap* map, const TerrainPatchRenderer* renderer, int x, int z)
{
    // Without a renderer, or where a link is missing, the coordinates stay off the grid and
    // GetHeight clamps them.
    if (renderer != nullptr)
    {
        // Adjoining maps share their border samples, so the step uses width - 1: x = -1 beside a
        // map 65 wide becomes 63, since its sample 64 lies on our sample 0.
        if (x < 0)
            if (const TerrainPatchRenderer* n = renderer->GetNeighbor(TerrainPatchRenderer::kLeft))
                if (const Heightmap* h = n->GetHeightmap())
                    map = h, renderer = n, x += h->GetWidth() - 1;
        // The same overlap on the other side: in a map 65 wide, x = 65 becomes 1 in the neighbour.
        // x is worked out before map is replaced because it needs the old map's width.
        if (x >= map->GetWidth())
            if (const TerrainPatchRenderer* n = renderer->GetNeighbor(TerrainPatchRenderer::kRight))
                if (const Heightmap* h = n->GetHeightmap())
                    x = x + 1 - map->GetWidth(), map = h, renderer = n;
        // By now map and renderer may be the x neighbour's, so this follows that neighbour's own
        // link; that is how a corner read reaches the diagonal terrain.
        if (z < 0)
            if (const TerrainPatchRenderer* n = renderer->GetNeighbor(TerrainPatchRenderer::kBottom))
                if (const Heightmap* h = n->GetHeightmap())
                    map = h, renderer = n, z += h->GetHeight() - 1;
        if (z >= map->GetHeight())
            if (const TerrainPatchRenderer* n = renderer->GetNeighbor(TerrainPatchRenderer::kTop))
                if (const Heightmap* h = n->GetHeightmap())
                    z = z + 1 - map->GetHeight(), map = h, renderer = n;
    }
    return map->GetHeight(x, z);
}
}

// Takes the slope from a 3 by 3 Sobel filter; given a renderer, reads past the edge use the
// adjoining terrain, so normals match along the seam.
Vector3f Heightmap::GetNormalAcrossBorders(int x, int z, const TerrainPatchRenderer* renderer) const
{
    auto h = [&](int dx, int dz) { return BorderHeight(this, renderer, x + dx, z + dz); };
    const float gx = (-h(-1, -1) - 2 * h(-1, 0) - h(-1, 1) + h(1, -1) + 2 * h(1, 0) + h(1, 1)) / m_Scale.x;
    const float gz = (-h(-1, -1) - 2 * h(0, -1) - h(1, -1) + h(-1, 1) + 2 * h(0, 1) + h(1, 1)) / m_Scale.z;
    // The filter weights add up to 8 times the slope, so 8 is the matching vertical part. A rise
    // of 1 per unit along x gives gx = 8 and the vector (-8, 8, 0), which normalises to about
    // (-0.707, 0.707, 0).
    return NormalizeOrKeep(Vector3f(-gx, 8, -gz));
}

int Heightmap::GetTotalPatchCount() const
{
    if (m_Levels < 0 || m_Levels > kMaxHeightmapLevels)
        return 0;
    // Sums the patches of the whole pyramid, 4^0 up to 4^m_Levels, in closed form. For m_Levels =
    // 2 that is (64 - 1) / 3 = 21, or 16 + 4 + 1. An out-of-range level count gives 0 before any
    // shift is made.
    return int(((int64_t(1) << (2 * (m_Levels + 1))) - 1) / 3);
}

// Numbers the finest level first, then the coarser ones. With m_Levels = 2, patch (1, 1) of level
// 1 is 1 + (1 << 1) + 16 = 19, and the single level 2 patch is 20. px, pz and level are not
// checked: a px beyond its row would land on another patch.
int Heightmap::GetPatchIndex(int px, int pz, int level) const
{
    int index = px + (pz << (m_Levels - level));
    for (int i = 0; i < level; ++i)
        index += 1 << (2 * (m_Levels - i));
    return index;
}

float Heightmap::GetPrecomputedError(int px, int pz, int level) const
{
    const int index = GetPatchIndex(px, pz, level);
    return index >= 0 && size_t(index) < m_PrecomputedError.size() ? m_PrecomputedError[size_t(index)] : 0.0f;
}

// Gives the box relative to the terrain's origin. The table holds fractions of the full height, so
// 0.2 and 0.4 with a vertical scale of 100 give centre 30 and half height 10. A flat patch keeps a
// half height of 0.0001, so the box has some thickness.
AABB Heightmap::GetPatchBounds(int px, int pz, int level) const
{
    const float span = float(kPatchQuads << level);
    const float x0 = float(px) * span * m_Scale.x, x1 = float(px + 1) * span * m_Scale.x;
    const float z0 = float(pz) * span * m_Scale.z, z1 = float(pz + 1) * span * m_Scale.z;
    const size_t index = size_t(GetPatchIndex(px, pz, level));
    float mn = 0, mx = 0;
    if (2 * index + 1 < m_MinMaxPatchHeights.size())
        mn = m_MinMaxPatchHeights[2 * index], mx = m_MinMaxPatchHeights[2 * index + 1];
    const float sy = m_Scale.y;
    return AABB(Vector3f((x0 + x1) / 2, (mn * sy + mx * sy) / 2, (z0 + z1) / 2),
                Vector3f((x1 - x0) / 2, std::max((mx * sy - mn * sy) / 2, 0.0001f), (z1 - z0) / 2));
}

// Writes one patch into separate or interleaved vertex streams; a null pointer leaves out that
// stream. A coarser level uses the same vertex count with samples 1 << level apart.
void Heightmap::BuildPatchVertices(void* positions, int positionStride, void* normals, int normalStride, void* uvs,
                                   int uvStride, int px, int pz, int level, const TerrainPatchRenderer* renderer) const
{
    const int step = 1 << level;
    const float invW = m_Width > 1 ? 1.0f / float(m_Width - 1) : 0.0f;
    const float invH = m_Height > 1 ? 1.0f / float(m_Height - 1) : 0.0f;
    for (int i = 0; i < kPatchVertices; ++i)
        for (int j = 0; j < kPatchVertices; ++j)
        {
            const int v = i * kPatchVertices + j;
            const int X = (px * kPatchQuads + i) * step, Z = (pz * kPatchQuads + j) * step;
            if (positions)
            {
                // Same formula as GetHeight, so the vertices match the interpolated surface.
                const Vector3f p(float(X) * m_Scale.x, float(GetRawHeight(X, Z)) * m_Scale.y / kHeightDivisor,
                                 float(Z) * m_Scale.z);
                std::memcpy(static_cast<uint8_t*>(positions) + size_t(v) * size_t(positionStride), &p, sizeof(p));
            }
            if (normals)
            {
                // Normals come from directly adjacent samples whatever the level, so a coarse
                // patch keeps the shading of the full grid.
                const Vector3f n = GetNormalAcrossBorders(X, Z, renderer);
                std::memcpy(static_cast<uint8_t*>(normals) + size_t(v) * size_t(normalStride), &n, sizeof(n));
            }
            if (uvs)
            {
                // Texture coordinates run from 0 to 1 over the whole terrain, not over the patch.
                const float uv[2] = {float(X) * invW, float(Z) * invH};
                std::memcpy(static_cast<uint8_t*>(uvs) + size_t(v) * size_t(uvStride), uv, sizeof(uv));
            }
        }
}

// ---------------------------------------------------------------------------------------------
// Physics
// ---------------------------------------------------------------------------------------------
void Heightmap::ReleasePhysicsHeightField()
{
    // Can be called repeatedly: with no shape it does nothing. The pointer is cleared even if the
    // physics interface has gone, so a stale shape is not handed out later.
    if (m_PhysicsShape == nullptr)
        return;
    if (IPhysics* physics = GetIPhysics())
        physics->ReleaseHeightField(m_PhysicsShape);
    m_PhysicsShape = nullptr;
}

void Heightmap::CreatePhysicsHeightField()
{
    IPhysics* physics = GetIPhysics();
    if (physics == nullptr)
        return;
    // The old shape goes before the checks, so if one of them fails below there is no shape rather
    // than one with outdated heights.
    ReleasePhysicsHeightField();
    // The height field is described as m_Width by m_Height samples while the buffer holds count of
    // them, so the two must agree.
    if (m_Width <= 0 || m_Height <= 0 || m_Heights.size() != size_t(m_Width) * size_t(m_Height))
        return;
    // The kit takes rows along x and columns along z: sample (x, z) at x * height + z, which is
    // the stored order, so sample k of the kit is sample k here.
    const size_t count = m_Heights.size();
    const size_t bytes = count * sizeof(PhysicsKit::HeightFieldSample);
    auto* samples = static_cast<PhysicsKit::HeightFieldSample*>(
        MemAlloc(bytes, 16, kMemTempAlloc, kAllocateOptionReturnNullIfOutOfMemory, __FILE__, __LINE__));
    // Terrain data can be large, so this allocation may return null; it is reported against the
    // owner and the map is left without a shape.
    if (samples == nullptr)
    {
        char message[96];
        std::snprintf(message, sizeof(message), "Insufficient memory for allocating terrain physics data of %lld bytes",
                      static_cast<long long>(bytes));
        ErrorStringObject(message, m_Owner != nullptr ? m_Owner->GetInstanceID() : 0);
        return;
    }
    // Every cell is split along the diagonal (x, z)-(x + 1, z + 1), as the patches and the
    // interpolated height are; both triangles take material 0.
    for (size_t k = 0; k < count; ++k)
    {
        PhysicsKit::HeightFieldSample& s = samples[k];
        s.height = m_Heights[k];
        s.materialIndex0 = PhysicsKit::HeightFieldSample::kTessellationBit;
        s.materialIndex1 = 0;
    }
    PhysicsKit::HeightFieldDesc desc;
    desc.rows = uint32_t(m_Width);
    desc.columns = uint32_t(m_Height);
    desc.format = PhysicsKit::kHeightFieldFormatS16TriangleMaterials;
    desc.samples = samples;
    desc.sampleStride = sizeof(PhysicsKit::HeightFieldSample);
    desc.thickness = -m_Thickness;
    desc.convexEdgeThreshold = 4;
    desc.flags = 0;
    m_PhysicsShape = physics->CreateHeightField(desc);
    MemFree(samples, kMemTempAlloc);
}

PhysicsKit::HeightField* Heightmap::GetPhysicsHeightField()
{
    // Made on demand after SetHeights has released the old one. The result can still be null, and
    // then the next call tries again.
    if (m_PhysicsShape == nullptr)
        CreatePhysicsHeightField();
    return m_PhysicsShape;
}

void Heightmap::UpdatePhysics()
{
    // Comes before the colliders are told, so those that ask for the shape while rebuilding get
    // the new one.
    CreatePhysicsHeightField();
    // A collider may unlink itself while rebuilding: walk a copy.
    dynamic_array<HeightmapUser*> colliders(m_Colliders);
    // A collider removed during the walk, perhaps by another's rebuild, is skipped: its pointer is
    // only compared, not followed. One added during the walk is not visited.
    for (HeightmapUser* c : colliders)
        if (std::find(m_Colliders.begin(), m_Colliders.end(), c) != m_Colliders.end())
            c->RebuildHeightmapShape();
}

void Heightmap::AddCollider(HeightmapUser& collider)
{
    // The newest shape goes first; it is the one rebuilt first after a change.
    if (!m_Colliders.empty() && m_Colliders[0] == &collider)
        return;
    // Removing first keeps one entry per collider: adding B to {A, B} gives {B, A}.
    RemoveCollider(collider);
    m_Colliders.insert(m_Colliders.begin(), &collider);
}

void Heightmap::RemoveCollider(HeightmapUser& collider)
{
    auto it = std::find(m_Colliders.begin(), m_Colliders.end(), &collider);
    if (it != m_Colliders.end())
        m_Colliders.erase(it);
}

// ---------------------------------------------------------------------------------------------
// Contents
// ---------------------------------------------------------------------------------------------
bool Heightmap::Validate(const char*& reason) const
{
    // A map with no samples is valid; the checks after this apply to filled ones.
    if (m_Width == 0 && m_Height == 0 && m_Heights.empty())
        return true;
    // Must come first, because the level count is used as a shift below.
    if (m_Levels < 0 || m_Levels > kMaxHeightmapLevels)
        return reason = "the patch level count is out of range", false;
    const int64_t side = int64_t(kPatchQuads) * (int64_t(1) << m_Levels) + 1;
    if (m_Width != side || m_Height != side)
        return reason = "the sample grid does not match the patch levels", false;
    if (m_Heights.size() != size_t(m_Width) * size_t(m_Height))
        return reason = "the sample count does not match the grid", false;
    // The tables hold one error and two heights, minimum and maximum, per patch of the pyramid.
    const size_t patches = size_t(GetTotalPatchCount());
    if (m_PrecomputedError.size() != patches || m_MinMaxPatchHeights.size() != 2 * patches)
        return reason = "the patch tables do not match the patch levels", false;
    // !(x > 0) also refuses NaN. The vertical scale needs only to be finite, so 0 passes.
    if (!(m_Scale.x > 0) || !(m_Scale.z > 0) || !std::isfinite(m_Scale.x) || !std::isfinite(m_Scale.y) ||
        !std::isfinite(m_Scale.z))
        return reason = "the scale is not usable", false;
    return true;
}

// Drops the samples, tables and physics shape but keeps the scale, the thickness and the list of
// colliders, which are not notified.
void Heightmap::Clear()
{
    ReleasePhysicsHeightField();
    m_Heights.clear_dealloc();
    m_PrecomputedError.clear_dealloc();
    m_MinMaxPatchHeights.clear_dealloc();
    m_Width = m_Height = m_Levels = 0;
}

// Checks everything before it changes anything, so a false return leaves the old map as it was. A
// wrong grid or scale is refused silently, too few samples with an error, and surplus samples are
// ignored.
bool Heightmap::SetHeights(int width, int height, const int16_t* samples, size_t sampleCount, const Vector3f& scale,
                           float thickness)
{
    int levels = -1;
    // Finds the level count from the width, which must be the patch size times a power of two,
    // plus one for the closing edge; other widths leave -1 and are refused.
    for (int l = 0; l <= kMaxHeightmapLevels; ++l)
        if (width == (kPatchQuads << l) + 1)
            levels = l;
    if (levels < 0 || height != width || samples == nullptr || !(scale.x > 0) || !(scale.z > 0))
        return false;
    if (sampleCount < size_t(width) * size_t(height))
    {
        ErrorStringObject(("Heightmap::SetHeights: " + std::to_string(sampleCount) + " samples given, " +
                           std::to_string(size_t(width) * size_t(height)) + " needed")
                              .c_str(),
                          m_Owner != nullptr ? m_Owner->GetInstanceID() : 0);
        return false;
    }
    ReleasePhysicsHeightField();
    m_Width = width;
    m_Height = height;
    m_Levels = levels;
    m_Scale = scale;
    m_Thickness = thickness;
    m_Heights.assign(samples, samples + size_t(width) * size_t(height));
    // Has to run last, since it reads the new samples, scale and level count.
    RecomputePatchTables();
    return true;
}

// Min-max heights per patch, and the error of drawing a patch at its level: the largest gap
// between a sample and the surface of the patch's own coarse triangles.
void Heightmap::RecomputePatchTables()
{
    const size_t patches = size_t(GetTotalPatchCount());
    m_PrecomputedError.resize_initialized(patches, 0.0f);
    m_MinMaxPatchHeights.resize_initialized(2 * patches, 0.0f);
    for (int level = 0; level <= m_Levels; ++level)
    {
        // Patches per side halve with each level while the sample step doubles, so each level
        // covers the same grid.
        const int n = 1 << (m_Levels - level);
        const int step = 1 << level;
        for (int pz = 0; pz < n; ++pz)
            for (int px = 0; px < n; ++px)
            {
                const int x0 = px * kPatchQuads * step, z0 = pz * kPatchQuads * step;
                // Start from the opposite ends of the 16-bit range, so the first sample replaces
                // both.
                int mn = 32767, mx = -32768;
                float error = 0;
                // The end is included, so border samples count for both patches that share them.
                for (int x = x0; x <= x0 + kPatchQuads * step; ++x)
                    for (int z = z0; z <= z0 + kPatchQuads * step; ++z)
                    {
                        const int s = GetRawHeight(x, z);
                        mn = std::min(mn, s), mx = std::max(mx, s);
                        // The finest triangles pass through the samples themselves, so level 0
                        // keeps an error of 0.
                        if (level == 0)
                            continue;
                        // Finds the coarse cell and the position inside it: with step 4, an offset
                        // of 6 gives cell 1 and dx = 0.5. On the patch's far edge the remainder is
                        // 0, so corners read beyond the patch carry no weight.
                        const int cx = (x - x0) / step, cz = (z - z0) / step;
                        const float dx = float((x - x0) % step) / float(step), dz = float((z - z0) % step) / float(step);
                        const int ax = x0 + cx * step, az = z0 + cz * step;
                        const float h00 = GetHeight(ax, az), h11 = GetHeight(ax + step, az + step);
                        float coarse;
                        // The same triangle choice as GetInterpolatedHeight; another diagonal
                        // would measure the gap to a surface that is not drawn.
                        if (dx > dz)
                            coarse = h00 + dx * (GetHeight(ax + step, az) - h00) + dz * (h11 - GetHeight(ax + step, az));
                        else
                            coarse = h00 + dz * (GetHeight(ax, az + step) - h00) + dx * (h11 - GetHeight(ax, az + step));
                        // Measured in scaled height, so the stored errors hold only for the
                        // m_Scale.y in use now.
                        error = std::max(error, std::fabs(coarse - GetHeight(x, z)));
                    }
                const size_t index = size_t(GetPatchIndex(px, pz, level));
                m_PrecomputedError[index] = error;
                // Unlike the error, these are stored without the vertical scale; GetPatchBounds
                // applies it.
                m_MinMaxPatchHeights[2 * index] = float(mn) / kHeightDivisor;
                m_MinMaxPatchHeights[2 * index + 1] = float(mx) / kHeightDivisor;
            }
    }
}
