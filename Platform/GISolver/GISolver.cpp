/*
 * Loads precomputed lighting data from streams and solves bounced light between surface points.
 * The readers check tags, versions, lengths and indices before they hand out an object, and
 * release what they had loaded when a check fails. System::Create copies what it needs from the
 * system core, the input workspace and the visibility weights; material and sky setters then
 * adjust that state, and Solve computes the lighting from it. WriteOutput and WriteDirectionality
 * spread the per-point results over the output texels, while GatherProbes turns the light leaving
 * the points into probe coefficients. Loaded blocks and texels share one replaceable allocator.
 */
#include "Platform/GISolver/GISolver.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace GISolver
{
// =====================================================================================
// [SECTION] Memory and streams
// =====================================================================================
namespace
{
// aligned_alloc expects a size that is a multiple of the alignment: 20 bytes at 16 become 32. A
// request for zero bytes gets one full alignment unit.
void* AnsiAllocate(size_t size, size_t alignment)
{
    const size_t rounded = (size + alignment - 1) / alignment * alignment;
    return std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
}
void AnsiFree(void* p) { std::free(p); }
Allocator s_Allocator{&AnsiAllocate, &AnsiFree};
}

// Both callbacks are needed; with either missing, the default pair is used so that allocation and
// release stay matched. Install an allocator before loading anything, since Free hands older
// blocks to whichever one is current.
void SetAllocator(const Allocator& allocator)
{
    s_Allocator = allocator.allocate && allocator.free ? allocator : Allocator{&AnsiAllocate, &AnsiFree};
}
void* Allocate(size_t size) { return s_Allocator.allocate(size, 16); }
void Free(void* p)
{
    // Null stops here, so a custom free callback does not have to handle it.
    if (p)
        s_Allocator.free(p);
}

// Returns the number of whole elements copied. A request past the end still delivers the elements
// that fit, but marks the stream as failed and leaves the position where it was.
size_t MemoryGeoStream::Read(void* destination, size_t elementSize, size_t count)
{
    if (elementSize == 0 || count == 0)
        return 0;
    // Checked by division, because the product itself could wrap around and pass the range test
    // below.
    if (count > SIZE_MAX / elementSize)
    {
        m_Ok = false;
        return 0;
    }
    const size_t n = elementSize * count;
    if (m_Position > m_Size || n > m_Size - m_Position)
    {
        const size_t available = m_Position < m_Size ? size_t(m_Size - m_Position) : 0;
        // With 10 bytes left, a request for three 4-byte elements copies two of them and returns
        // 2.
        const size_t whole = available / elementSize;
        std::memcpy(destination, m_Data + m_Position, whole * elementSize);
        m_Ok = false;
        return whole;
    }
    std::memcpy(destination, m_Data + m_Position, n);
    m_Position += n;
    return count;
}

// =====================================================================================
// [SECTION] Readers
// =====================================================================================
namespace
{
// Copies the raw bytes, so stored values must be in the byte order of the running machine.
template<class T> bool ReadValue(IGeoStream& s, T& value) { return s.Read(&value, sizeof(T), 1) == 1; }

void FreeBlocks(DataBlock* blocks, int count)
{
    for (int i = 0; i < count; ++i)
    {
        Free(blocks[i].data);
        // Clearing the pointer keeps a second pass from freeing the block twice.
        blocks[i].data = nullptr;
    }
}

// The tag and version, then the fixed header.
bool ReadPreamble(IGeoStream& s, uint32_t version, uint8_t* header, size_t headerSize)
{
    uint32_t tag = 0, stored = 0;
    if (!ReadValue(s, tag) || tag != kObjectTag || !ReadValue(s, stored) || stored != version)
        return false;
    // An element size of 1 makes the returned count a byte count.
    return s.Read(header, 1, headerSize) == headerSize;
}

// The blocks in order; a kept block gets its own memory, a skipped one is seeked over. A
// negative length, or one past the kit's limits, refuses the object before any allocation.
bool ReadBlocks(IGeoStream& s, DataBlock* blocks, int count, const bool* keep)
{
    for (int i = 0; i < count; ++i)
    {
        DataBlock& b = blocks[i];
        if (!ReadValue(s, b.type) || !ReadValue(s, b.word) || !ReadValue(s, b.length))
            return false;
        // The limit is 256 MiB per block.
        if (b.length < 0 || b.length > (1 << 28))
            return false;
        if (!keep[i])
        {
            // A skipped block still has its type, word and length filled in, with data left null.
            if (!s.SetPosition(s.GetPosition() + uint64_t(b.length)))
                return false;
            continue;
        }
        // An empty block succeeds without memory, so readers that need a block must test its data
        // for null.
        if (b.length < 1)
            continue;
        b.data = Allocate(size_t(b.length));
        // On a short read the block stays attached to the object, and the caller's Refuse frees it
        // with the rest.
        if (b.data == nullptr || s.Read(b.data, 1, size_t(b.length)) != size_t(b.length))
            return false;
    }
    return true;
}

// Copying avoids any demand on the alignment of the offset. The caller must have checked that four
// bytes are there.
uint32_t ReadU32(const DataBlock& b, size_t offset = 0)
{
    uint32_t v = 0;
    std::memcpy(&v, static_cast<const uint8_t*>(b.data) + offset, 4);
    return v;
}

// Releases a partly read object through the overload for its type and yields a null of the same
// type, so a reader can fail in one statement.
template<class T> T* Refuse(T* p)
{
    Release(p);
    return nullptr;
}
}

// Block 0 is loaded whatever the mask says; mask bits 1 to 4 select the blocks of the same number.
InputWorkspace* ReadInputWorkspace(IGeoStream& s, uint32_t mask)
{
    InputWorkspace* w = new InputWorkspace();
    const bool keep[5] = {true, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0, (mask & 16) != 0};
    if (!ReadPreamble(s, kInputWorkspaceVersion, w->id, 16) || !ReadBlocks(s, w->blocks, 5, keep) || !s.IsOk())
        return Refuse(w);
    // Block 0: the point count, then exactly that many points.
    const DataBlock& b = w->blocks[0];
    if (b.data == nullptr || b.length < 4)
        return Refuse(w);
    w->pointCount = ReadU32(b);
    // Computed in 64 bits so that a large count cannot wrap and match a short block. Access by
    // point index relies on this equality.
    if (w->pointCount == 0 || w->pointCount > kMaxPoints || uint64_t(b.length) != 4 + uint64_t(w->pointCount) * sizeof(SamplePoint))
        return Refuse(w);
    for (uint32_t i = 0; i < w->pointCount; ++i)
        for (float f : w->Points()[i].position)
            if (!std::isfinite(f))
                return Refuse(w);
    return w;
}

RadSystemCore* ReadRadSystemCore(IGeoStream& s, uint32_t mask)
{
    RadSystemCore* c = new RadSystemCore();
    // Block 0 is required and block 1 is skipped regardless of the mask; bit 2 selects block 2 and
    // bit 0 selects block 3.
    const bool keep[4] = {true, false, (mask & 4) != 0, (mask & 1) != 0};
    if (!ReadPreamble(s, kSystemCoreVersion, c->header, 48) || !ReadBlocks(s, c->blocks, 4, keep) || !s.IsOk())
        return Refuse(c);
    // The output size and point count sit at bytes 16, 20 and 24 of the fixed header.
    std::memcpy(&c->outputWidth, c->header + 16, 4);
    std::memcpy(&c->outputHeight, c->header + 20, 4);
    std::memcpy(&c->pointCount, c->header + 24, 4);
    if (c->outputWidth == 0 || c->outputHeight == 0 || c->outputWidth > kMaxOutputSide || c->outputHeight > kMaxOutputSide ||
        c->pointCount == 0 || c->pointCount > kMaxPoints)
        return Refuse(c);
    const uint64_t texels = uint64_t(c->outputWidth) * c->outputHeight;
    if (c->blocks[0].data == nullptr || uint64_t(c->blocks[0].length) != texels * 4)
        return Refuse(c);
    for (uint64_t t = 0; t < texels; ++t)
    {
        const int32_t point = c->TexelPoints()[t];
        // The value -1 stands for a texel without a point. The write functions index their
        // per-point arrays with the other values unchecked, so this range test protects them.
        if (point < -1 || point >= int32_t(c->pointCount))
            return Refuse(c);
    }
    // Block 2 may be empty; otherwise it needs 16 bytes for each point.
    if (keep[2] && c->blocks[2].length != 0 && uint64_t(c->blocks[2].length) != uint64_t(c->pointCount) * 16)
        return Refuse(c);
    return c;
}

RadProbeSetCore* ReadRadProbeSetCore(IGeoStream& s, uint32_t mask)
{
    RadProbeSetCore* p = new RadProbeSetCore();
    // The mask bits do not follow block order: bits 0, 3, 1, 2 and 4 select blocks 0, 2, 3, 4 and
    // 5, and block 1 is skipped.
    const bool keep[6] = {(mask & 1) != 0, false, (mask & 8) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 16) != 0};
    if (!ReadPreamble(s, kProbeSetCoreVersion, p->header, 128) || !ReadBlocks(s, p->blocks, 6, keep) || !s.IsOk())
        return Refuse(p);
    std::memcpy(&p->probeCount, p->header + 16, 4);
    if (p->probeCount > kMaxProbes)
        return Refuse(p);
    // When block 0 is kept it must repeat the probe count from the header.
    if (keep[0] && (p->blocks[0].length != 4 || ReadU32(p->blocks[0]) != p->probeCount))
        return Refuse(p);
    return p;
}

ClusterAlbedoWorkspaceMaterialData* ReadClusterAlbedoWorkspaceMaterialData(IGeoStream& s)
{
    ClusterAlbedoWorkspaceMaterialData* m = new ClusterAlbedoWorkspaceMaterialData();
    const bool keep[3] = {false, true, true};
    // This reader does not ask the stream afterwards; every length it uses is checked instead.
    if (!ReadPreamble(s, kAlbedoMaterialVersion, m->id, 16) || !ReadBlocks(s, m->blocks, 3, keep))
        return Refuse(m);
    const DataBlock& ids = m->blocks[1];
    const DataBlock& count = m->blocks[2];
    // Both blocks open with a 4-byte count, so a shorter one cannot be read.
    if (ids.data == nullptr || ids.length < 4 || count.data == nullptr || count.length < 4)
        return Refuse(m);
    m->pointCount = ReadU32(ids);
    m->materialCount = ReadU32(count);
    if (m->pointCount > kMaxPoints || uint64_t(ids.length) != 4 + uint64_t(m->pointCount) * 4 || m->materialCount > kMaxPoints)
        return Refuse(m);
    // The material identities are optional; when present there is one per material.
    if (count.length != 4 && uint64_t(count.length) != 4 + uint64_t(m->materialCount) * kMaterialGuidSize)
        return Refuse(m);
    for (uint32_t i = 0; i < m->pointCount; ++i)
        if (m->MaterialIds()[i] >= m->materialCount)
            return Refuse(m);
    return m;
}

// A plain length followed by that many bytes, with no tag or version. A length of zero loads
// successfully with null data, which System::Create then refuses.
VisibilityData* ReadVisibilityData(IGeoStream& s)
{
    VisibilityData* v = new VisibilityData();
    if (!ReadValue(s, v->length) || v->length < 0 || v->length > (1 << 28))
        return Refuse(v);
    if (v->length > 0)
    {
        v->data = Allocate(size_t(v->length));
        if (v->data == nullptr || s.Read(v->data, 1, size_t(v->length)) != size_t(v->length))
            return Refuse(v);
    }
    if (!s.IsOk())
        return Refuse(v);
    return v;
}

// Each overload frees the object's blocks before the object itself, and accepts null. The block
// count must match the one its reader passes to ReadBlocks.
void Release(InputWorkspace* p)
{
    if (!p)
        return;
    FreeBlocks(p->blocks, 5);
    delete p;
}
void Release(RadSystemCore* p)
{
    if (!p)
        return;
    FreeBlocks(p->blocks, 4);
    delete p;
}
void Release(RadProbeSetCore* p)
{
    if (!p)
        return;
    FreeBlocks(p->blocks, 6);
    delete p;
}
void Release(ClusterAlbedoWorkspaceMaterialData* p)
{
    if (!p)
        return;
    FreeBlocks(p->blocks, 3);
    delete p;
}
void Release(VisibilityData* p)
{
    if (!p)
        return;
    Free(p->data);
    delete p;
}

GeoRGBXTexture* GeoRGBXTexture::Create() { return new GeoRGBXTexture(); }
GeoRGBXTexture::~GeoRGBXTexture() { Free(m_Texels); }
// The object deletes itself, so it must come from Create and must not be used afterwards.
void GeoRGBXTexture::Release() { delete this; }

// Expects the two four-byte markers, then four 32-bit values of which the first two are width and
// height, then four bytes per texel.
bool GeoRGBXTexture::Read(IGeoStream& s, int)
{
    char form[4], body[4];
    uint32_t values[4];
    if (s.Read(form, 1, 4) != 4 || std::memcmp(form, "RTEX", 4) != 0)
        return false;
    if (s.Read(body, 1, 4) != 4 || std::memcmp(body, "BODY", 4) != 0)
        return false;
    if (s.Read(values, 4, 4) != 4)
        return false;
    if (values[0] == 0 || values[1] == 0 || values[0] > kMaxOutputSide || values[1] > kMaxOutputSide)
        return false;
    const size_t texels = size_t(values[0]) * values[1];
    uint32_t* data = static_cast<uint32_t*>(Allocate(texels * 4));
    if (data == nullptr || s.Read(data, 4, texels) != texels || !s.IsOk())
    {
        Free(data);
        return false;
    }
    // The old texels are dropped only after the new ones have arrived in full, so a failed read
    // leaves the texture as it was.
    Free(m_Texels);
    m_Texels = data;
    m_Width = int(values[0]);
    m_Height = int(values[1]);
    return true;
}

// Halves the size per level and stops at 1: a width of 256 is 64 at level 2 and 1 at level 12.
// Levels outside 0 to 12 are clamped.
bool GetTextureSize(const RadSystemCore& core, int level, int& width, int& height)
{
    const int shift = std::clamp(level, 0, 12);
    width = std::max(1, int(core.outputWidth >> shift));
    height = std::max(1, int(core.outputHeight >> shift));
    return true;
}

// =====================================================================================
// [SECTION] Texel id maps and probe positions
// =====================================================================================
TexelIdMap::~TexelIdMap() { Free(data); }

bool ReadTexelIdMap(IGeoStream& s, TexelIdMap& out)
{
    int32_t width = 0, height = 0;
    if (s.Read(&width, 4, 1) != 1 || s.Read(&height, 4, 1) != 1)
        return false;
    const int64_t count = int64_t(width) * height;
    // An empty map counts as success: its dimensions are stored and no ids are read.
    if (width <= 0 || height <= 0 || count <= 0)
    {
        out.width = width;
        out.height = height;
        return true;
    }
    // The ids of a map larger than any system's output cannot be right.
    if (width > int32_t(kMaxOutputSide) || height > int32_t(kMaxOutputSide))
        return false;
    uint32_t* ids = static_cast<uint32_t*>(Allocate(size_t(count) * 4));
    if (ids == nullptr || s.Read(ids, 4, size_t(count)) != size_t(count))
    {
        Free(ids);
        return false;
    }
    // Replaced only once the new ids are complete, so earlier failures leave the map unchanged.
    Free(out.data);
    out.data = ids;
    out.width = width;
    out.height = height;
    return true;
}

bool ReadProbeSetPositions(IGeoStream& s, ProbeSetPositions& out)
{
    uint32_t count = 0;
    if (s.Read(&count, 4, 1) != 1 || count > kMaxProbes)
        return false;
    // Four floats per probe, the stride GatherProbes steps by. Reading into a local vector keeps
    // the old positions if the stream runs short.
    std::vector<float> positions(size_t(count) * 4);
    if (count > 0 && s.Read(positions.data(), 16, count) != count)
        return false;
    out.positions.swap(positions);
    return true;
}

// =====================================================================================
// [SECTION] Solver
// =====================================================================================
System* System::Create(const RadSystemCore& core, const InputWorkspace& workspace, const VisibilityData& visibility,
                       const uint8_t id[16])
{
    const uint32_t n = workspace.pointCount;
    if (n == 0 || core.pointCount != n || uint64_t(visibility.length) != uint64_t(n) * n * sizeof(float) || visibility.data == nullptr)
        return nullptr;
    System* s = new System();
    std::memcpy(s->m_Id, id, 16);
    s->m_PointCount = n;
    s->m_Width = int(core.outputWidth);
    s->m_Height = int(core.outputHeight);
    s->m_Points.assign(workspace.Points(), workspace.Points() + n);
    const float* transfer = static_cast<const float*>(visibility.data);
    s->m_Transfer.assign(transfer, transfer + size_t(n) * n);
    // A weight that is not a share (negative, above 1, NaN) would let light grow without bound.
    for (float& w : s->m_Transfer)
        if (!(w >= 0.0f && w <= 1.0f))
            w = 0.0f;
    s->m_TexelPoints.assign(core.TexelPoints(), core.TexelPoints() + size_t(core.outputWidth) * core.outputHeight);
    // Mid grey stands in until material data arrives, and also replaces single values outside 0 to
    // 1.
    s->m_Albedo.assign(size_t(n) * 3, 0.5f);
    s->m_Emission.assign(size_t(n) * 3, 0.0f);
    if (const float* materials = core.PointMaterials())
        for (uint32_t i = 0; i < n; ++i)
            for (int c = 0; c < 3; ++c)
            {
                const float a = materials[i * 4 + c];
                s->m_Albedo[i * 3 + c] = a >= 0.0f && a <= 1.0f ? a : 0.5f;
            }
    // Sized here so that the write functions and CopyInputLighting yield zeros before the first
    // Solve.
    s->m_Radiance.assign(size_t(n) * 3, 0.0f);
    s->m_Irradiance.assign(size_t(n) * 3, 0.0f);
    return s;
}

System::~System() = default;

// A vector of the wrong size is ignored. New values have no effect on the results until Solve runs
// again.
void System::SetAlbedo(const std::vector<float>& albedo)
{
    if (albedo.size() == m_Albedo.size())
        for (size_t i = 0; i < albedo.size(); ++i)
            m_Albedo[i] = std::clamp(std::isfinite(albedo[i]) ? albedo[i] : 0.0f, 0.0f, 1.0f);
}

// Reduces each face to one mean colour. The input is six faces in sequence with four floats per
// texel, the fourth unused; negative and non-finite values count as black but still count in the
// mean.
void System::SetEnvironmentCube(const float* texels, int resolution)
{
    if (texels == nullptr || resolution <= 0)
        return;
    const size_t perFace = size_t(resolution) * size_t(resolution);
    for (int f = 0; f < 6; ++f)
    {
        double sum[3] = {0, 0, 0};
        for (size_t t = 0; t < perFace; ++t)
            for (int c = 0; c < 3; ++c)
            {
                const float v = texels[(size_t(f) * perFace + t) * 4 + size_t(c)];
                sum[c] += std::isfinite(v) && v > 0.0f ? v : 0.0f;
            }
        for (int c = 0; c < 3; ++c)
            m_SkyFaces[f][c] = float(sum[c] / double(perFace));
    }
    m_HasSkyCube = true;
}

// The current albedo goes in as the fallback for uncovered points. If the buffers do not fit this
// system, the solver state stays as it was.
bool System::SetAlbedoData(const SystemAlbedoData& data)
{
    std::vector<float> albedo, emission;
    if (!ReadMaterialBuffers(data, m_PointCount, m_Albedo, albedo, emission))
        return false;
    SetAlbedo(albedo);
    SetEmission(emission);
    return true;
}

// Returns the light leaving each point, three floats per point, in memory the caller must hand to
// Free. Null means there is nothing to copy or the allocation failed.
float* System::CopyInputLighting() const
{
    if (m_Radiance.size() != size_t(m_PointCount) * 3 || m_Radiance.empty())
        return nullptr;
    float* copy = static_cast<float*>(Allocate(m_Radiance.size() * sizeof(float)));
    if (copy != nullptr)
        std::memcpy(copy, m_Radiance.data(), m_Radiance.size() * sizeof(float));
    return copy;
}

// Unlike albedo, emission has no upper limit here; negative and non-finite values become 0.
void System::SetEmission(const std::vector<float>& emission)
{
    if (emission.size() == m_Emission.size())
        for (size_t i = 0; i < emission.size(); ++i)
            m_Emission[i] = std::isfinite(emission[i]) && emission[i] > 0.0f ? emission[i] : 0.0f;
}

namespace
{
float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Light arriving at a point with this normal, cosine-weighted.
void DirectLight(const SolverLight& l, const SamplePoint& p, float out[3])
{
    float toLight[3];
    float attenuation = 1.0f;
    if (l.kind == kSolverLightDirectional)
        for (int i = 0; i < 3; ++i)
            toLight[i] = -l.direction[i];
    else
    {
        float d2 = 0.0f;
        for (int i = 0; i < 3; ++i)
        {
            toLight[i] = l.position[i] - p.position[i];
            d2 += toLight[i] * toLight[i];
        }
        const float range2 = l.range * l.range;
        // Testing the squared distance rejects points out of reach before the square root, and a
        // zero range before the division below.
        if (d2 >= range2 || range2 <= 0.0f)
            return;
        const float d = std::sqrt(d2);
        // A point practically at the light keeps its tiny vector, which gives a cosine near zero
        // instead of a division by zero.
        if (d > 1e-6f)
            for (float& v : toLight)
                v /= d;
        // At half the range the factor is 1 / (1 + 25 * 0.25), about 0.14; just inside the range
        // it is about 0.04.
        attenuation = 1.0f / (1.0f + 25.0f * d2 / range2);
        // Negating the vector gives the ray from light to point, whose angle to the spot axis is
        // compared by cosine: a smaller cosine lies outside the cone.
        if (l.kind == kSolverLightSpot && -Dot3(toLight, l.direction) < l.cosHalfAngle)
            return;
    }
    const float cosine = Dot3(toLight, p.normal);
    if (cosine <= 0.0f)
        return;
    for (int c = 0; c < 3; ++c)
        out[c] += l.color[c] * attenuation * cosine;
}
}

// Gathers direct light first, then repeats the exchange between points once per bounce, then
// derives radiance and light directions. Time grows with the square of the point count for each
// bounce.
void System::Solve(const std::vector<SolverLight>& lights, int bounces)
{
    const size_t n = m_PointCount;
    std::vector<float> direct(n * 3, 0.0f);
    for (size_t i = 0; i < n; ++i)
    {
        const float* nrm = m_Points[i].normal;
        if (m_HasSkyCube)
        {
            // Each axis's face toward which the normal leans, weighted by its square.
            const float len2 = nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2];
            const float inv = len2 > 1e-12f ? 1.0f / len2 : 0.0f;
            for (int axis = 0; axis < 3; ++axis)
            {
                // Faces come in pairs per axis, positive side first, so a normal leaning toward
                // negative y picks face 3.
                const float* face = m_SkyFaces[axis * 2 + (nrm[axis] >= 0.0f ? 0 : 1)];
                // Dividing by the squared length makes the three weights sum to 1: the normal
                // (0.6, 0.8, 0) gives 0.36, 0.64 and 0. A zero normal receives no sky.
                const float w = nrm[axis] * nrm[axis] * inv;
                for (int c = 0; c < 3; ++c)
                    direct[i * 3 + c] += face[c] * w;
            }
        }
        else
        {
            // The sky reaches every point from above its surface.
            const float up = std::max(0.0f, nrm[1]) * 0.5f + 0.5f;
            for (int c = 0; c < 3; ++c)
                direct[i * 3 + c] = m_Sky[c] * up;
        }
        for (const SolverLight& l : lights)
            DirectLight(l, m_Points[i], &direct[i * 3]);
    }
    // Light leaving each point: emission plus albedo times what arrives; each bounce gathers
    // what the others send through the transfer weights.
    std::vector<float> indirect(n * 3, 0.0f), next(n * 3, 0.0f);
    for (int b = 0; b < std::clamp(bounces, 0, 8); ++b)
    {
        for (size_t i = 0; i < n; ++i)
        {
            double sum[3] = {0, 0, 0};
            // Row i holds what point i receives, with one weight per sending point.
            const float* row = &m_Transfer[i * n];
            for (size_t j = 0; j < n; ++j)
            {
                if (row[j] == 0.0f)
                    continue;
                // Two points with emission 1, albedo 0.5, mutual weights of 0.5 and no direct
                // light receive 0.5 after one bounce and 0.5 * (1 + 0.5 * 0.5) = 0.625 after two.
                for (int c = 0; c < 3; ++c)
                    sum[c] += double(row[j]) * (m_Emission[j * 3 + c] + m_Albedo[j * 3 + c] * (direct[j * 3 + c] + indirect[j * 3 + c]));
            }
            for (int c = 0; c < 3; ++c)
                next[i * 3 + c] = float(sum[c]);
        }
        // Writing into a second array lets every point read the previous bounce, so the result
        // does not depend on point order.
        indirect.swap(next);
    }
    for (size_t i = 0; i < n * 3; ++i)
    {
        // Irradiance keeps the bounced light alone, without the direct part, and is what
        // WriteOutput shows. Radiance is the total leaving the surface and must be ready before
        // the direction pass below reads it.
        m_Irradiance[i] = indirect[i];
        m_Radiance[i] = m_Emission[i] + m_Albedo[i] * (direct[i] + indirect[i]);
    }
    // The direction of the indirect light: toward each sender, weighted by the luminance it sends.
    m_Directions.assign(n * 4, 0.0f);
    for (size_t i = 0; i < n; ++i)
    {
        const float* row = &m_Transfer[i * n];
        const float* at = m_Points[i].position;
        double sum[3] = {0, 0, 0}, total = 0.0;
        for (size_t j = 0; j < n; ++j)
        {
            // A point has no direction toward itself, so its own weight is left out here although
            // the bounces include it.
            if (row[j] == 0.0f || j == i)
                continue;
            const float* r = &m_Radiance[j * 3];
            const double w = double(row[j]) * (0.3 * r[0] + 0.59 * r[1] + 0.11 * r[2]);
            const double v[3] = {double(m_Points[j].position[0] - at[0]), double(m_Points[j].position[1] - at[1]),
                                 double(m_Points[j].position[2] - at[2])};
            const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            if (length <= 1e-6 || w <= 0.0)
                continue;
            for (int c = 0; c < 3; ++c)
                sum[c] += w * v[c] / length;
            total += w;
        }
        const double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
        // Without senders, or when they cancel out, the entry keeps its zeros.
        if (total <= 0.0 || length <= 1e-12)
            continue;
        for (int c = 0; c < 3; ++c)
            m_Directions[i * 4 + size_t(c)] = float(sum[c] / length);
        // Measures how far the light agrees on one direction: a single sender gives 1, two equal
        // ones at right angles about 0.71. The cap absorbs rounding.
        m_Directions[i * 4 + 3] = float(std::min(1.0, length / total));
    }
}

// The target must hold a row of four floats per texel for every output row. A rowBytes of 0 means
// rows without padding.
void System::WriteDirectionality(float* rgba, size_t rowBytes) const
{
    const size_t width = size_t(m_Width);
    const size_t stride = rowBytes != 0 ? rowBytes : width * 4 * sizeof(float);
    for (size_t t = 0; t < m_TexelPoints.size(); ++t)
    {
        const int32_t p = m_TexelPoints[t];
        const bool solved = p >= 0 && m_Directions.size() >= (size_t(p) + 1) * 4;
        float* texel = reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(rgba) + (t / width) * stride) + (t % width) * 4;
        // Maps components from -1..1 to 0..1, so a direction of (0, 1, 0) is stored as (0.5, 1,
        // 0.5). Texels without a point get 0; points not solved yet get the neutral 0.5 with zero
        // strength.
        for (int c = 0; c < 3; ++c)
            texel[c] = p < 0 ? 0.0f : solved ? 0.5f * m_Directions[size_t(p) * 4 + c] + 0.5f : 0.5f;
        texel[3] = solved ? m_Directions[size_t(p) * 4 + 3] : 0.0f;
    }
}

void System::WriteOutput(float* rgba, size_t rowBytes) const
{
    const size_t width = size_t(m_Width);
    const size_t stride = rowBytes != 0 ? rowBytes : width * 4 * sizeof(float);
    for (size_t t = 0; t < m_TexelPoints.size(); ++t)
    {
        const int32_t p = m_TexelPoints[t];
        // The stride is in bytes, so the row is found on a byte pointer before stepping in floats.
        float* texel = reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(rgba) + (t / width) * stride) + (t % width) * 4;
        for (int c = 0; c < 3; ++c)
            texel[c] = p >= 0 ? m_Irradiance[size_t(p) * 3 + c] : 0.0f;
        // Alpha 1 marks texels that show a point, which tells black light from no surface.
        texel[3] = p >= 0 ? 1.0f : 0.0f;
    }
}

// Writes 12 floats per probe, four for each colour channel, as a weighted mean over the points of
// the given systems. Solve must have run on them for the result to carry light. Walls between
// probe and point are not considered; the weight depends on facing and distance alone.
void GatherProbes(const float* positions, uint32_t probeCount, const System* const* systems, int systemCount, float* out)
{
    for (uint32_t p = 0; p < probeCount; ++p)
    {
        const float* at = positions + p * 4;
        double sh[12] = {};
        double total = 0.0;
        for (int s = 0; s < systemCount; ++s)
        {
            const System& system = *systems[s];
            for (uint32_t i = 0; i < system.GetPointCount(); ++i)
            {
                const SamplePoint& point = system.GetPoints()[i];
                float d[3] = {point.position[0] - at[0], point.position[1] - at[1], point.position[2] - at[2]};
                const float d2 = Dot3(d, d);
                const float length = std::sqrt(d2);
                // A point at the probe itself has no usable direction, and the division below
                // would blow up.
                if (length < 1e-5f)
                    continue;
                for (float& v : d)
                    v /= length;
                // Points facing the probe send their light toward it.
                const float facing = -Dot3(d, point.normal);
                if (facing <= 0.0f)
                    continue;
                // The added 1 keeps the weight bounded for points very close to the probe.
                const double w = facing / (1.0 + d2);
                total += w;
                for (int c = 0; c < 3; ++c)
                {
                    const double radiance = system.GetPointRadiance()[i * 3 + c] * w;
                    // Light arrives from direction d: L0 and the x, y, z first-order terms.
                    sh[c * 4 + 0] += radiance;
                    sh[c * 4 + 1] += radiance * d[0];
                    sh[c * 4 + 2] += radiance * d[1];
                    sh[c * 4 + 3] += radiance * d[2];
                }
            }
        }
        for (int k = 0; k < 12; ++k)
            out[p * 12 + k] = total > 0.0 ? float(sh[k] / total) : 0.0f;
    }
}
}
