/*
 * Chooses, balances and submits the patches of one terrain's heightmap, kept as a quad tree in a
 * flat array whose last element is the root. A frame runs SelectLevels, SetNeighbours,
 * LimitNeighbourLevels and Submit, in that order. A patch is hidden, drawn or refined: a drawn one
 * covers its whole area, and a refined one leaves the work to its four children. Submit compares
 * this state with the one last submitted to decide which vertex buffers to recycle and what to
 * mark dirty. Vertex buffers are pooled per renderer, while index buffers are cached by the
 * pattern of coarser neighbours.
 */
#include "Runtime/Terrain/TerrainPatchRenderer.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "Runtime/Camera/Camera.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Meshes/IndexStrips.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Terrain/PatchIndexLists.h"
#include "Runtime/Terrain/QuadTreeNodeRenderer.h"
#include "Runtime/Meshes/VertexLayout.h"
#include "Runtime/Terrain/TerrainData.h"

namespace
{
// Live renderers by serial; node renderers look their owner up here. Main thread only.
std::unordered_map<uint64_t, TerrainPatchRenderer*>& LiveRenderers()
{
    static std::unordered_map<uint64_t, TerrainPatchRenderer*> s_Live;
    return s_Live;
}
// Serials only count up and are not given out twice, so a node renderer that outlives its owner
// finds nothing instead of a newer renderer at the same address.
uint64_t s_NextSerial = 1;

// Per axis only the part outside the box counts: a point at 8 against a box with centre 0 and
// extent 5 adds 3 * 3 = 9. A point inside the box gives 0.
float SqrDistanceToBox(const Vector3f& p, const AABB& box)
{
    float d2 = 0;
    const float c[3] = {box.m_Center.x, box.m_Center.y, box.m_Center.z};
    const float e[3] = {box.m_Extent.x, box.m_Extent.y, box.m_Extent.z};
    const float q[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; ++i)
    {
        const float d = std::fabs(q[i] - c[i]) - e[i];
        if (d > 0)
            d2 += d * d;
    }
    return d2;
}
}

TerrainPatchRenderer* TerrainPatchRenderer::FindBySerial(uint64_t serial)
{
    auto it = LiveRenderers().find(serial);
    return it != LiveRenderers().end() ? it->second : nullptr;
}

TerrainPatchRenderer::TerrainPatchRenderer(InstanceID terrainData, const Vector3f& terrainPosition)
    : m_Position(terrainPosition), m_TerrainData(terrainData)
{
    m_Patches.set_memory_label(kMemTerrain);
    m_FreeVertexBuffers.set_memory_label(kMemTerrain);
    // Position, normal and one texture coordinate read twice (channels 0, 1, 3 and 4: mask 27).
    m_Layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
    m_Layout.channels[kShaderChannelNormal] = ChannelInfo{0, 12, kChannelFormatFloat, 3};
    m_Layout.channels[kShaderChannelTexCoord0] = ChannelInfo{0, 24, kChannelFormatFloat, 2};
    m_Layout.channels[kShaderChannelTexCoord1] = ChannelInfo{0, 24, kChannelFormatFloat, 2};
    m_ChannelMask = LayoutChannelMask(m_Layout);
    m_Serial = s_NextSerial++;
    LiveRenderers()[m_Serial] = this;
    if (const Heightmap* h = GetHeightmap())
        m_Scale = h->GetScale(), m_Levels = h->GetLevels();
    BuildPatches();
}

TerrainPatchRenderer::~TerrainPatchRenderer()
{
    LiveRenderers().erase(m_Serial);
    // Patch buffers go to the free list first, so the loop below deletes them together with the
    // buffers already waiting there.
    for (TerrainPatch& p : m_Patches)
        if (p.vertexBuffer)
            ReleasePatchVertexBuffer(p);
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device)
    {
        for (GfxBuffer* b : m_FreeVertexBuffers)
            device->DeleteBuffer(b);
        for (IndexBufferEntry& e : m_IndexBuffers)
            if (e.buffer)
                device->DeleteBuffer(e.buffer);
    }
}

TerrainData* TerrainPatchRenderer::GetTerrainData() const { return m_TerrainData.Get(); }

const Heightmap* TerrainPatchRenderer::GetHeightmap() const
{
    TerrainData* data = m_TerrainData.Get();
    return data != nullptr ? &data->GetHeightmap() : nullptr;
}

// Levels lie one after another, finest first, and each is stored row by row. With m_Levels = 2,
// level 0 fills 0 to 15, level 1 fills 16 to 19 and the root is 20; x = 1, z = 1 at level 1 gives
// 1 + 2 + 16 = 19.
int TerrainPatchRenderer::PatchIndex(int x, int z, int level) const
{
    int index = x + (z << (m_Levels - level));
    for (int i = 0; i < level; ++i)
        index += 1 << (2 * (m_Levels - i));
    return index;
}

void TerrainPatchRenderer::BuildPatches()
{
    const Heightmap* h = GetHeightmap();
    // A heightmap whose tables do not form the quad tree draws nothing.
    const char* reason = nullptr;
    if (h == nullptr || h->GetWidth() == 0 || !h->Validate(reason))
    {
        // An empty array is what the other steps test for, so a renderer without a usable
        // heightmap selects, limits and submits nothing.
        m_Levels = 0;
        m_Patches.clear();
        return;
    }
    const size_t count = size_t(PatchIndex(0, 0, m_Levels)) + 1;
    m_Patches.resize_initialized(count, TerrainPatch());
    for (int level = 0; level <= m_Levels; ++level)
    {
        const int n = 1 << (m_Levels - level);
        for (int z = 0; z < n; ++z)
            for (int x = 0; x < n; ++x)
            {
                TerrainPatch& p = m_Patches[size_t(PatchIndex(x, z, level))];
                p.x = x, p.z = z, p.level = level;
                p.error = h->GetPrecomputedError(x, z, level);
                AABB b = h->GetPatchBounds(x, z, level);
                // The heightmap's bounds are relative to the terrain; the shift to world space
                // lets the level choice compare them with the camera position directly.
                b.m_Center = b.m_Center + m_Position;
                p.worldBounds = b;
            }
    }
}

void TerrainPatchRenderer::SetNeighbours(TerrainPatchRenderer* left, TerrainPatchRenderer* top,
                                         TerrainPatchRenderer* right, TerrainPatchRenderer* bottom)
{
    m_Neighbors[kLeft] = left;
    m_Neighbors[kTop] = top;
    m_Neighbors[kRight] = right;
    m_Neighbors[kBottom] = bottom;
}

// ---------------------------------------------------------------------------------------------
// Level selection
// ---------------------------------------------------------------------------------------------
void TerrainPatchRenderer::SelectLevels(Camera& camera, int maximumLevel, float pixelError, float splatDistance)
{
    SelectLevels(camera.GetPosition(), camera.GetNear(), camera.GetFieldOfView(), camera.GetScreenViewportRect().height,
                 maximumLevel, pixelError, splatDistance);
}

void TerrainPatchRenderer::SelectLevels(const Vector3f& cameraPosition, float nearClip, float fieldOfView,
                                        float viewportHeight, int maximumLevel, float pixelError, float splatDistance)
{
    if (m_Patches.empty())
        return;
    // Level 0 is the finest, so this is a floor for refinement: with m_Levels = 4 and a maximum of
    // 1, level 1 patches are the finest that selection draws. A negative value allows level 0, and
    // one above m_Levels keeps only the root.
    m_LowestLevel = maximumLevel >= 0 ? std::min(m_Levels, maximumLevel) : 0;
    const float t = std::tan(fieldOfView * 0.5f / 360.0f * 2.0f * 3.1415927f);
    // The near distance cancels out, leaving height / (2 * pixelError * t) as the scale. With a 90
    // degree view t is 1, so a height of 1000 and a pixel error of 5 give 100: a patch with error
    // 2 may be refined while the camera is within 200 units.
    const float denominator = std::fabs(nearClip * t) * ((2.0f * pixelError) / viewportHeight);
    // A degenerate camera (no height, no field of view) refines nothing.
    m_ErrorScale = denominator > 0 && std::isfinite(denominator) ? nearClip / denominator : 0.0f;
    m_CameraPosition = cameraPosition;
    m_SplatDistanceSqr = splatDistance * splatDistance;
    SelectPatch(m_Patches.back());
}

void TerrainPatchRenderer::SetNear(TerrainPatch& p)
{
    const float d2 = SqrDistanceToBox(m_CameraPosition, p.worldBounds);
    // The flag is rewritten in both directions, since a patch can stay drawn while the camera
    // moves across the splat distance. SubmitTree uses it to choose between the splat passes and
    // the base map.
    p.flags = uint8_t(d2 < m_SplatDistanceSqr ? (p.flags | kPatchNear) : (p.flags & ~kPatchNear));
}

void TerrainPatchRenderer::SelectPatch(TerrainPatch& p)
{
    const float d2 = SqrDistanceToBox(m_CameraPosition, p.worldBounds);
    const float allowed = m_ErrorScale * p.error;
    // Squares are compared to avoid a square root. A patch that gets past this test has level 1 or
    // more, so all four children exist for the loop at the end.
    if (d2 > allowed * allowed || p.level <= m_LowestLevel)
    {
        p.state = kPatchDrawn;
        SetNear(p);
        for (int i = 0; i < 4 && p.level > 0; ++i)
            if (TerrainPatch* c = Child(p, i))
                SetSubtreeState(*c, kPatchHidden);
        return;
    }
    p.state = kPatchRefined;
    for (int i = 0; i < 4; ++i)
        SelectPatch(*Child(p, i));
}

void TerrainPatchRenderer::SetSubtreeState(TerrainPatch& p, int state)
{
    // The early return relies on a hidden patch having only hidden patches below it. It spares the
    // walk through subtrees that are hidden already.
    if (p.state == state)
        return;
    p.state = state;
    for (int i = 0; i < 4 && p.level > 0; ++i)
        if (TerrainPatch* c = Child(p, i))
            SetSubtreeState(*c, state);
}

TerrainPatch* TerrainPatchRenderer::Child(const TerrainPatch& p, int i)
{
    if (p.level <= 0)
        return nullptr;
    // Bit 0 of i picks the x half and bit 1 the z half: child 3 of patch (1, 0) is (3, 1) one
    // level down. Parent undoes this by halving, so (3, 1) leads back to (1, 0).
    const int x = 2 * p.x + (i & 1), z = 2 * p.z + (i >> 1);
    return &m_Patches[size_t(PatchIndex(x, z, p.level - 1))];
}

TerrainPatch* TerrainPatchRenderer::Parent(const TerrainPatch& p)
{
    if (p.level >= m_Levels)
        return nullptr;
    return &m_Patches[size_t(PatchIndex(p.x >> 1, p.z >> 1, p.level + 1))];
}

// Accepts coordinates one step outside the grid and carries them into the neighbour on that side:
// in a 4 by 4 level, x = -1 becomes column 3 of the left neighbour. Without a neighbour x stays -1
// and the range check returns null. owner tells whose array the patch belongs to, and is null when
// nothing is found.
TerrainPatch* TerrainPatchRenderer::FindPatchAndOwner(int x, int z, int level, TerrainPatchRenderer*& owner)
{
    TerrainPatchRenderer* r = this;
    owner = nullptr;
    if (level < 0 || level > r->m_Levels || r->m_Patches.empty())
        return nullptr;
    int n = 1 << (r->m_Levels - level);
    if (x == -1 && r->m_Neighbors[kLeft])
        x = n - 1, r = r->m_Neighbors[kLeft];
    else if (x == n && r->m_Neighbors[kRight])
        x = 0, r = r->m_Neighbors[kRight];
    if (z == n && r->m_Neighbors[kTop])
        z = 0, r = r->m_Neighbors[kTop];
    else if (z == -1 && r->m_Neighbors[kBottom])
        z = n - 1, r = r->m_Neighbors[kBottom];
    // Adjacent terrains are expected to share their level count; one that does not is not found.
    if (level > r->m_Levels || r->m_Patches.empty())
        return nullptr;
    n = 1 << (r->m_Levels - level);
    if (x < 0 || x >= n || z < 0 || z >= n)
        return nullptr;
    owner = r;
    return &r->m_Patches[size_t(r->PatchIndex(x, z, level))];
}

// ---------------------------------------------------------------------------------------------
// Neighbour limits
// ---------------------------------------------------------------------------------------------
void TerrainPatchRenderer::LimitNeighbourLevels()
{
    if (!m_Patches.empty())
        LimitPatch(m_Patches.back());
}

void TerrainPatchRenderer::LimitPatch(TerrainPatch& p)
{
    if (p.state == kPatchRefined)
    {
        for (int i = 0; i < 4; ++i)
            LimitPatch(*Child(p, i));
        return;
    }
    if (p.state != kPatchDrawn)
        return;
    static const int kDX[4] = {-1, 1, 0, 0}, kDZ[4] = {0, 0, 1, -1};
    for (int side = 0; side < 4; ++side)
    {
        TerrainPatchRenderer* owner = nullptr;
        TerrainPatch* n = FindPatchAndOwner(p.x + kDX[side], p.z + kDZ[side], p.level, owner);
        // A hidden patch at the same level means that something coarser covers this side. One
        // level coarser is allowed. If the parent is hidden too, the drawn ancestor is at least
        // two levels up and has to be split, as when a drawn level 0 patch borders a drawn level 2
        // patch.
        if (n == nullptr || n->state != kPatchHidden || n->level >= owner->m_Levels)
            continue;
        TerrainPatch* m = owner->Parent(*n);
        if (m != nullptr && m->state == kPatchHidden)
            owner->SplitAncestor(*m);
    }
}

// Makes q drawn by splitting the drawn patch above it. If the parent is hidden as well, the
// recursion first splits higher up, which leaves the parent drawn, so the tree is opened one level
// at a time from the top down.
void TerrainPatchRenderer::SplitAncestor(TerrainPatch& q)
{
    TerrainPatch* a = Parent(q);
    // A renderer whose levels were not selected this frame can walk up to its root: stop there.
    if (a == nullptr)
        return;
    if (a->state == kPatchHidden)
        SplitAncestor(*a);
    if (a->state != kPatchDrawn)
        return;
    for (int i = 0; i < 4; ++i)
    {
        TerrainPatch& c = *Child(*a, i);
        c.state = kPatchDrawn;
        SetNear(c);
        for (int k = 0; k < 4 && c.level > 0; ++k)
            SetSubtreeState(*Child(c, k), kPatchHidden);
    }
    a->state = kPatchRefined;
    // The new patches are finer than the one they replace and may now be too fine for their own
    // neighbours, so each is limited in turn, and splits can spread across terrains.
    for (int i = 0; i < 4; ++i)
        LimitPatch(*Child(*a, i));
}

// Sets a bit for each side without a coarser patch beside it, in the order left, right, top,
// bottom; a side with no patch at all counts too. If only the left neighbour is hidden, the mask
// is 2 + 4 + 8 = 14, and with none hidden it is 15.
int TerrainPatchRenderer::EdgeMask(const TerrainPatch& p)
{
    static const int kDX[4] = {-1, 1, 0, 0}, kDZ[4] = {0, 0, 1, -1};
    int mask = 0;
    for (int side = 0; side < 4; ++side)
    {
        TerrainPatchRenderer* owner = nullptr;
        const TerrainPatch* n = FindPatchAndOwner(p.x + kDX[side], p.z + kDZ[side], p.level, owner);
        if (n == nullptr || n->state != kPatchHidden)
            mask |= 1 << side;
    }
    return mask;
}

// ---------------------------------------------------------------------------------------------
// Submission
// ---------------------------------------------------------------------------------------------
void TerrainPatchRenderer::Submit(IntermediateRendererList& list, int layer, bool castShadows, int reflectionProbeUsage,
                                  Transform* probeAnchor, const Material* const* splatMaterials, int splatMaterialCount,
                                  Material* baseMapMaterial)
{
    if (m_Patches.empty())
        return;
    const InstanceID anchor = probeAnchor != nullptr ? probeAnchor->GetInstanceID() : 0;
    SubmitTree(m_Patches.back(), list, layer, castShadows, reflectionProbeUsage, anchor, splatMaterials,
               splatMaterialCount, baseMapMaterial);
}

void TerrainPatchRenderer::SubmitTree(TerrainPatch& p, IntermediateRendererList& list, int layer, bool castShadows,
                                      int reflectionProbeUsage, InstanceID anchor, const Material* const* splat,
                                      int splatCount, Material* baseMap)
{
    if (p.state == kPatchDrawn)
    {
        // A patch that was not drawn last time needs its vertices built, and one with infinite
        // error is refreshed on every submission.
        const bool recompute = p.previousState != kPatchDrawn || std::isinf(p.error);
        if (recompute)
        {
            if (const Heightmap* h = GetHeightmap())
                p.localBounds = h->GetPatchBounds(p.x, p.z, p.level);
            p.flags |= kPatchDirtyVertices;
        }
        const int mask = EdgeMask(p);
        // The mask depends on the neighbours, so it can change while the patch itself stays drawn;
        // then only the indices are marked.
        if (mask != p.sideMask)
        {
            p.sideMask = mask;
            p.flags |= kPatchDirtyIndices;
        }
        if ((p.flags & kPatchNear) != 0)
            for (int i = 0; i < splatCount; ++i)
                SubmitPatch(p, list, splat[i], layer, castShadows, reflectionProbeUsage, anchor);
        else
            SubmitPatch(p, list, baseMap, layer, castShadows, reflectionProbeUsage, anchor);
        if (p.previousState == kPatchRefined)
            for (int i = 0; i < 4; ++i)
                ReleaseSubtree(*Child(p, i));
    }
    else if (p.state == kPatchRefined)
    {
        if (p.previousState == kPatchDrawn)
            ReleasePatchVertexBuffer(p);
        for (int i = 0; i < 4; ++i)
            SubmitTree(*Child(p, i), list, layer, castShadows, reflectionProbeUsage, anchor, splat, splatCount, baseMap);
    }
    else
    {
        if (p.previousState == kPatchDrawn)
            ReleasePatchVertexBuffer(p);
        else if (p.previousState == kPatchRefined)
            for (int i = 0; i < 4; ++i)
                ReleaseSubtree(*Child(p, i));
    }
    // This is updated last, because the tests above compare the new state with the one last
    // submitted.
    p.previousState = p.state;
}

void TerrainPatchRenderer::SubmitPatch(TerrainPatch& p, IntermediateRendererList& list, const Material* material,
                                       int layer, bool castShadows, int reflectionProbeUsage, InstanceID anchor)
{
    auto* r = new QuadTreeNodeRenderer();
    Matrix4x4f matrix;
    matrix.SetTranslate(m_Position);
    r->Initialize(matrix, p.localBounds, material != nullptr ? material->GetInstanceID() : 0, layer,
                  castShadows ? 2 : 0, true);
    r->Initialize(this, int(&p - m_Patches.data()), reflectionProbeUsage, anchor);
    for (int which = 0; which < 2; ++which)
        r->SetLightmap(m_LightmapIndices[which], m_LightmapST[which], which);
    list.Add(r);
}

// The vertex buffer is kept for reuse and not deleted. The index buffer is only forgotten, since
// index buffers are deleted through m_IndexBuffers.
void TerrainPatchRenderer::ReleasePatchVertexBuffer(TerrainPatch& p)
{
    if (p.vertexBuffer != nullptr)
        m_FreeVertexBuffers.push_back(p.vertexBuffer);
    p.vertexBuffer = nullptr;
    p.indexBuffer = nullptr;
    p.vertexStride = 0;
    p.flags = uint8_t(p.flags & ~(kPatchDirtyVertices | kPatchDirtyIndices));
}

// Goes by previousState, not state, because the buffers belong to what was submitted last and the
// level choice may have changed state since. The patches end as hidden, so a later return to the
// screen marks their vertices dirty.
void TerrainPatchRenderer::ReleaseSubtree(TerrainPatch& q)
{
    if (q.previousState == kPatchRefined)
    {
        for (int i = 0; i < 4; ++i)
            ReleaseSubtree(*Child(q, i));
    }
    else if (q.previousState == kPatchDrawn)
        ReleasePatchVertexBuffer(q);
    q.previousState = kPatchHidden;
}

void TerrainPatchRenderer::ReleaseAll()
{
    for (TerrainPatch& p : m_Patches)
    {
        if (p.state == kPatchDrawn || p.vertexBuffer != nullptr)
            ReleasePatchVertexBuffer(p);
        p.state = p.previousState = kPatchHidden;
    }
}

void TerrainPatchRenderer::Rebuild()
{
    // Buffers are handed back before BuildPatches resizes or clears the array, or the pointers
    // held by the patches could be lost.
    ReleaseAll();
    if (const Heightmap* h = GetHeightmap())
        m_Scale = h->GetScale(), m_Levels = h->GetLevels();
    BuildPatches();
}

void TerrainPatchRenderer::ReloadErrors()
{
    const Heightmap* h = GetHeightmap();
    for (TerrainPatch& p : m_Patches)
    {
        if (h != nullptr)
            p.error = h->GetPrecomputedError(p.x, p.z, p.level);
        p.flags |= kPatchDirtyVertices;
    }
}

void TerrainPatchRenderer::ReleaseGpuResources()
{
    for (TerrainPatch& p : m_Patches)
    {
        ReleasePatchVertexBuffer(p);
        // The flags are set after the release call, because that call clears them.
        p.flags |= kPatchDirtyVertices | kPatchDirtyIndices;
    }
    GfxDevice* device = GetUncheckedGfxDevice();
    for (GfxBuffer* b : m_FreeVertexBuffers)
        if (device)
            device->DeleteBuffer(b);
    m_FreeVertexBuffers.clear_dealloc();
    for (IndexBufferEntry& e : m_IndexBuffers)
    {
        if (e.buffer && device)
            device->DeleteBuffer(e.buffer);
        e = IndexBufferEntry();
    }
}

// ---------------------------------------------------------------------------------------------
// Buffers
// ---------------------------------------------------------------------------------------------
GfxBuffer* TerrainPatchRenderer::GetIndexBuffer(int mask, uint32_t& indexCount)
{
    IndexBufferEntry& e = m_IndexBuffers[mask & 15];
    GfxDevice* device = GetUncheckedGfxDevice();
    // Each of the 16 masks gets its buffer on first use and keeps it until ReleaseGpuResources or
    // destruction. If creation fails, the entry stays empty with a count of 0 and the next call
    // tries again.
    if (e.buffer == nullptr && device != nullptr)
    {
        uint32_t stripCount = 0;
        const uint16_t* strip = PatchIndexLists::Get(mask, stripCount);
        dynamic_array<uint16_t> list(kMemTempAlloc);
        if (strip != nullptr)
            StripToTriangles(strip, stripCount, list);
        e.buffer = device->CreateIndexBuffer();
        if (e.buffer != nullptr)
        {
            device->UpdateBuffer(e.buffer, kGfxBufferUsageStatic, 0, uint32_t(list.size() * sizeof(uint16_t)), list.data(), 0);
            e.count = uint32_t(list.size());
        }
    }
    indexCount = e.count;
    return e.buffer;
}

// Reuses the buffer that has waited longest in the free list before it creates one. The caller
// holds the result until it goes back to that list; null means there is no device or creation
// failed.
GfxBuffer* TerrainPatchRenderer::AcquireVertexBuffer(int x, int z, int level)
{
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device == nullptr)
        return nullptr;
    GfxBuffer* buffer = nullptr;
    if (!m_FreeVertexBuffers.empty())
    {
        buffer = m_FreeVertexBuffers.front();
        m_FreeVertexBuffers.erase(m_FreeVertexBuffers.begin());
    }
    else
        buffer = device->CreateVertexBuffer();
    if (buffer == nullptr)
        return nullptr;
    dynamic_array<float, 32> vertices(kMemTempAlloc);
    vertices.resize_initialized(size_t(kVertexCount) * kVertexStride / sizeof(float), 0.0f);
    if (const Heightmap* h = GetHeightmap())
    {
        uint8_t* base = reinterpret_cast<uint8_t*>(vertices.data());
        // The offsets 12 and 24 have to match the normal and texture coordinate offsets that the
        // constructor puts into m_Layout.
        h->BuildPatchVertices(base, kVertexStride, base + 12, kVertexStride, base + 24, kVertexStride, x, z, level, this);
    }
    device->UpdateBuffer(buffer, kGfxBufferUsageDynamic, 0, uint32_t(vertices.size() * sizeof(float)), vertices.data(), 0);
    return buffer;
}

void TerrainPatchRenderer::ReturnVertexBuffer(GfxBuffer* buffer)
{
    if (buffer != nullptr)
        m_FreeVertexBuffers.push_back(buffer);
}

VertexLayout* TerrainPatchRenderer::GetVertexLayout() { return GetVertexLayoutCache().GetOrCreate(m_Layout); }

VertexDeclaration* TerrainPatchRenderer::GetVertexDeclaration(uint32_t channelMask)
{
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device == nullptr)
        return nullptr;
    VertexChannelsLayout layout;
    // Only channels named in the mask are declared, each with its offset in the full vertex: mask
    // 3 gives position and normal.
    for (int c = 0; c < kShaderChannelCount; ++c)
        if ((channelMask >> c) & 1)
            layout.channels[c] = m_Layout.channels[c];
    return device->GetVertexDeclaration(layout);
}
