/*
 * Turns material textures and per-material emission colours into per-point albedo and emission for
 * the solver. The caller supplies the memory: a Calc function gives the byte count, and the
 * matching Create function clears the block and writes its header. Images are averaged over the
 * output texels of each point and kept in the workspace, from which the Update functions fill the
 * albedo or emissive buffer. Emission can also come from a colour set per material, once that
 * material has been made dynamic. ReadMaterialBuffers is the last step and unpacks both buffers
 * for System::SetAlbedoData.
 */
#include "Platform/GISolver/GISolver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace GISolver
{
// Buffer and workspace memory starts with a tag and the point count, so a buffer handed to the
// wrong system is refused instead of read past its end.
constexpr uint32_t kAlbedoBufferTag = 0x414C4244u;    // "ALBD"
constexpr uint32_t kEmissiveBufferTag = 0x454D4953u;  // "EMIS"
constexpr uint32_t kWorkspaceTag = 0x444D5757u;       // "DMWW"

// Sits at the front of caller memory with its floats directly behind it, so copying the struct
// alone would leave the values behind.
struct AlbedoBuffer
{
    uint32_t tag, pointCount, pad[2];
    float* Values() { return reinterpret_cast<float*>(this + 1); } // per point r, g, b, covered
    const float* Values() const { return reinterpret_cast<const float*>(this + 1); }
};
struct EmissiveBuffer
{
    uint32_t tag, pointCount, pad[2];
    float* Values() { return reinterpret_cast<float*>(this + 1); } // per point r, g, b
    const float* Values() const { return reinterpret_cast<const float*>(this + 1); }
};
static_assert(sizeof(AlbedoBuffer) == 16 && sizeof(EmissiveBuffer) == 16, "headers keep the values 16-byte aligned");

// The colour counts only while dynamic is nonzero; otherwise points of the material take their
// emission from the image averages.
struct MaterialState
{
    uint32_t dynamic;
    float colour[4];
};

// Header, then: materials x MaterialState, materials x identity (zeros when the data names
// none), points x material id, points x (albedo rgb + covered), points x (emission rgb + covered),
// width x height output texel -> point.
struct DynamicMaterialWorkspace
{
    // These counts and sizes determine where the arrays lie, so they must stay as
    // CreateDynamicMaterialWorkspace wrote them.
    uint32_t tag, pointCount, materialCount, width, height, emissionMaximumSet, pad[2];
    float emissionMaximum;
    uint32_t pad2[3];
};
static_assert(sizeof(DynamicMaterialWorkspace) % 16 == 0, "workspace arrays stay aligned");

namespace
{
// Rounds up to the next multiple of 16: 60 becomes 64, and 64 stays 64.
size_t Align16(size_t n) { return (n + 15) & ~size_t(15); }

// Byte offsets of the arrays from the start of the workspace, each built on the one before. Size
// calculation, creation and later access all go through this constructor, so a change to the order
// or the padding reaches them together.
struct WorkspaceLayout
{
    size_t materials, guids, ids, albedo, emission, texels, total;
    WorkspaceLayout(uint64_t materialCount, uint64_t pointCount, uint64_t texelCount)
    {
        materials = sizeof(DynamicMaterialWorkspace);
        // Three materials take 3 x 20 = 60 bytes, padded to 64, so after the 48-byte header the
        // identities start at offset 112.
        guids = materials + Align16(size_t(materialCount) * sizeof(MaterialState));
        ids = guids + Align16(size_t(materialCount) * kMaterialGuidSize);
        albedo = ids + Align16(size_t(pointCount) * 4);
        // Four floats per point are already a multiple of 16 bytes, so this array and the next
        // need no padding.
        emission = albedo + size_t(pointCount) * 16;
        texels = emission + size_t(pointCount) * 16;
        total = texels + Align16(size_t(texelCount) * 4);
    }
};

// Rebuilds the offsets from the header, so the tag and counts should be checked with Matches
// first.
WorkspaceLayout LayoutOf(const DynamicMaterialWorkspace& w) { return WorkspaceLayout(w.materialCount, w.pointCount, uint64_t(w.width) * w.height); }
template<class T> T* At(DynamicMaterialWorkspace* w, size_t offset) { return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(w) + offset); }

// Guards the public functions that take a workspace: null, a foreign tag or counts that differ
// from the material data are refused before any array is touched.
bool Matches(const DynamicMaterialWorkspace* w, const ClusterAlbedoWorkspaceMaterialData& m)
{
    return w != nullptr && w->tag == kWorkspaceTag && w->pointCount == m.pointCount && w->materialCount == m.materialCount;
}

// Per point mean of the covered image texels over the output texels that show the point:
// out[p * 4 .. +2] the colour (0..1), out[p * 4 + 3] 1 when any texel covered it.
bool GatherImage(DynamicMaterialWorkspace* w, const TextureImage& image, float* out)
{
    // A row may be longer than its texels, but not shorter than four bytes per texel.
    if (image.texels == nullptr || image.width <= 0 || image.height <= 0 || image.rowBytes < image.width * 4)
        return false;
    const int32_t* texelPoints = At<int32_t>(w, LayoutOf(*w).texels);
    std::vector<float> sums(size_t(w->pointCount) * 3, 0.0f);
    std::vector<uint32_t> counts(w->pointCount, 0);
    for (uint32_t y = 0; y < w->height; ++y)
        for (uint32_t x = 0; x < w->width; ++x)
        {
            // A negative entry marks an output texel that shows no point.
            const int32_t p = texelPoints[size_t(y) * w->width + x];
            if (p < 0 || uint32_t(p) >= w->pointCount)
                continue;
            // The image texel over this output texel, whatever the two sizes are.
            const size_t ix = size_t(uint64_t(x) * uint64_t(image.width) / w->width);
            const size_t iy = size_t(uint64_t(y) * uint64_t(image.height) / w->height);
            const uint8_t* texel = image.texels + iy * size_t(image.rowBytes) + ix * 4;
            // A texel with zero alpha is left out of the mean altogether, so uncovered areas do
            // not darken the colour.
            if (texel[3] == 0)
                continue;
            for (int c = 0; c < 3; ++c)
                sums[size_t(p) * 3 + size_t(c)] += float(texel[c]) / 255.0f;
            ++counts[size_t(p)];
        }
    for (uint32_t p = 0; p < w->pointCount; ++p)
    {
        // Two covered texels with red 255 and 0 sum to 1.0 and give 0.5. A point without covered
        // texels gets zeros, which also avoids a division by zero.
        for (int c = 0; c < 3; ++c)
            out[size_t(p) * 4 + size_t(c)] = counts[p] ? sums[size_t(p) * 3 + size_t(c)] / float(counts[p]) : 0.0f;
        out[size_t(p) * 4 + 3] = counts[p] ? 1.0f : 0.0f;
    }
    return true;
}

// Null counts as a wildcard too, so a caller may pass null for the instance or mesh filter.
bool IsAllOnes(const uint8_t* bytes, size_t n)
{
    return bytes == nullptr || std::all_of(bytes, bytes + n, [](uint8_t b) { return b == 0xFF; });
}

// The indices of the materials whose identity is `material` into scratch; their count.
uint32_t FindMaterials(const ClusterAlbedoWorkspaceMaterialData& m, const uint8_t material[32], const uint8_t instance[16],
                       const uint8_t mesh[16], uint32_t* scratch)
{
    const uint8_t* guids = m.MaterialGuids();
    // Only "any instance" and "any mesh" are kept here; a narrower filter matches nothing.
    if (guids == nullptr || material == nullptr || scratch == nullptr || !IsAllOnes(instance, 16) || !IsAllOnes(mesh, 16))
        return 0;
    // Several materials may share one identity and all of them are reported, so scratch needs room
    // for materialCount indices, which is what CalcMaterialGuidsLookupWorkspaceSize provides.
    uint32_t found = 0;
    for (uint32_t i = 0; i < m.materialCount; ++i)
        if (std::memcmp(guids + size_t(i) * kMaterialGuidSize, material, kMaterialGuidSize) == 0)
            scratch[found++] = i;
    return found;
}
} // namespace

size_t CalcAlbedoBufferSize(const InputWorkspace& w) { return sizeof(AlbedoBuffer) + size_t(w.pointCount) * 4 * sizeof(float); }
size_t CalcEmissiveBufferSize(const InputWorkspace& w) { return sizeof(EmissiveBuffer) + size_t(w.pointCount) * 3 * sizeof(float); }
size_t CalcDynamicMaterialWorkspaceSize(const ClusterAlbedoWorkspaceMaterialData& m, const RadSystemCore& core)
{
    return WorkspaceLayout(m.materialCount, m.pointCount, uint64_t(core.outputWidth) * core.outputHeight).total;
}
// Sized as if there were at least one material, so the result is never zero: 0 materials give 16
// bytes, 5 give 20 rounded up to 32.
size_t CalcMaterialGuidsLookupWorkspaceSize(const ClusterAlbedoWorkspaceMaterialData& m)
{
    return Align16(size_t(std::max(m.materialCount, 1u)) * sizeof(uint32_t));
}

// The buffer lives in the caller's memory, which must hold CalcAlbedoBufferSize bytes. Clearing it
// leaves the covered flags at 0, so until an update ReadMaterialBuffers keeps the albedo the
// solver already has.
AlbedoBuffer* CreateAlbedoBuffer(const InputWorkspace& workspace, void* memory)
{
    if (memory == nullptr)
        return nullptr;
    std::memset(memory, 0, CalcAlbedoBufferSize(workspace));
    AlbedoBuffer* b = static_cast<AlbedoBuffer*>(memory);
    b->tag = kAlbedoBufferTag;
    b->pointCount = workspace.pointCount;
    return b;
}

EmissiveBuffer* CreateEmissiveBuffer(const InputWorkspace& workspace, void* memory)
{
    if (memory == nullptr)
        return nullptr;
    std::memset(memory, 0, CalcEmissiveBufferSize(workspace));
    EmissiveBuffer* b = static_cast<EmissiveBuffer*>(memory);
    b->tag = kEmissiveBufferTag;
    b->pointCount = workspace.pointCount;
    return b;
}

// Takes its own copy of the identities, material ids and texel map. The system core and the
// material data must agree on the point count, since texels lead to points through one and points
// to materials through the other.
DynamicMaterialWorkspace* CreateDynamicMaterialWorkspace(const ClusterAlbedoWorkspaceMaterialData& m, const RadSystemCore& core, void* memory)
{
    if (memory == nullptr || core.pointCount != m.pointCount || core.TexelPoints() == nullptr)
        return nullptr;
    const size_t texels = size_t(core.outputWidth) * core.outputHeight;
    const WorkspaceLayout layout(m.materialCount, m.pointCount, texels);
    // Clearing makes each material start as not dynamic and leaves emissionMaximumSet at 0.
    std::memset(memory, 0, layout.total);
    DynamicMaterialWorkspace* w = static_cast<DynamicMaterialWorkspace*>(memory);
    w->tag = kWorkspaceTag;
    w->pointCount = m.pointCount;
    w->materialCount = m.materialCount;
    w->width = core.outputWidth;
    w->height = core.outputHeight;
    if (const uint8_t* guids = m.MaterialGuids())
        std::memcpy(At<uint8_t>(w, layout.guids), guids, size_t(m.materialCount) * kMaterialGuidSize);
    if (m.pointCount > 0)
        std::memcpy(At<uint32_t>(w, layout.ids), m.MaterialIds(), size_t(m.pointCount) * 4);
    std::memcpy(At<int32_t>(w, layout.texels), core.TexelPoints(), texels * 4);
    return w;
}

// Copies the stored averages with their covered flags. It does no gathering, so an image must have
// been gathered before for the buffer to carry colours.
bool UpdateAlbedoBuffer(DynamicMaterialWorkspace* w, const ClusterAlbedoWorkspaceMaterialData& m, AlbedoBuffer* b)
{
    if (!Matches(w, m) || b == nullptr || b->tag != kAlbedoBufferTag || b->pointCount != w->pointCount)
        return false;
    std::memcpy(b->Values(), At<float>(w, LayoutOf(*w).albedo), size_t(w->pointCount) * 4 * sizeof(float));
    return true;
}

// Picks the emission of each point: the material's own colour when it is dynamic, the gathered
// image otherwise. Colour changes reach the buffer only through this call.
bool UpdateEmissiveBuffer(DynamicMaterialWorkspace* w, const ClusterAlbedoWorkspaceMaterialData& m, EmissiveBuffer* b)
{
    if (!Matches(w, m) || b == nullptr || b->tag != kEmissiveBufferTag || b->pointCount != w->pointCount)
        return false;
    const WorkspaceLayout layout = LayoutOf(*w);
    const MaterialState* materials = At<MaterialState>(w, layout.materials);
    const uint32_t* ids = At<uint32_t>(w, layout.ids);
    const float* image = At<float>(w, layout.emission);
    // Until InitialiseEmissiveBufferFromTexture has stored a maximum the range is 0 to 0, and the
    // output is black.
    const float maximum = w->emissionMaximumSet ? w->emissionMaximum : 0.0f;
    float* out = b->Values();
    for (uint32_t p = 0; p < w->pointCount; ++p)
    {
        const uint32_t id = ids[p];
        const bool dynamic = id < w->materialCount && materials[id].dynamic != 0;
        for (int c = 0; c < 3; ++c)
        {
            const float v = dynamic ? materials[id].colour[c] : image[size_t(p) * 4 + size_t(c)];
            // Clamping lets NaN through, so non-finite values are turned into 0 first. With a
            // maximum of 0.4, a value of 1.0 is written as 0.4.
            out[size_t(p) * 3 + size_t(c)] = std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, maximum);
        }
    }
    return true;
}

// The averages stay in the workspace, so UpdateAlbedoBuffer can fill the buffer again later
// without the image. Levels other than 1 are refused.
bool InitialiseAlbedoBufferFromTexture(DynamicMaterialWorkspace* w, const ClusterAlbedoWorkspaceMaterialData& m, const TextureImage& image,
                                       int level, AlbedoBuffer* b)
{
    if (!Matches(w, m) || level != 1 || !GatherImage(w, image, At<float>(w, LayoutOf(*w).albedo)))
        return false;
    return UpdateAlbedoBuffer(w, m, b);
}

bool InitialiseEmissiveBufferFromTexture(DynamicMaterialWorkspace* w, const ClusterAlbedoWorkspaceMaterialData& m,
                                         const TextureImage& image, int level, EmissiveBuffer* b, float maximum)
{
    // Writing the test as a negated comparison refuses a NaN maximum along with negative ones.
    if (!Matches(w, m) || level != 1 || !(maximum >= 0.0f) || !GatherImage(w, image, At<float>(w, LayoutOf(*w).emission)))
        return false;
    w->emissionMaximum = std::isfinite(maximum) ? maximum : 0.0f;
    w->emissionMaximumSet = 1;
    return UpdateEmissiveBuffer(w, m, b);
}

// Switches the matching materials from image emission to a settable colour that starts black. The
// result is true when a material matched, even if it was dynamic already.
bool InitialiseMaterialEmissiveAsDynamic(DynamicMaterialWorkspace* w, const ClusterAlbedoWorkspaceMaterialData& m, const uint8_t material[32],
                                         const uint8_t instance[16], const uint8_t mesh[16], void* scratch)
{
    if (!Matches(w, m))
        return false;
    uint32_t* found = static_cast<uint32_t*>(scratch);
    const uint32_t count = FindMaterials(m, material, instance, mesh, found);
    MaterialState* materials = At<MaterialState>(w, LayoutOf(*w).materials);
    for (uint32_t i = 0; i < count; ++i)
        if (!materials[found[i]].dynamic)
        {
            materials[found[i]].dynamic = 1;
            std::fill(materials[found[i]].colour, materials[found[i]].colour + 4, 0.0f);
        }
    return count != 0;
}

// Works only on materials that InitialiseMaterialEmissiveAsDynamic has switched over; if none of
// the matches is dynamic, nothing changes and the result is false. UpdateEmissiveBuffer must
// follow for the colour to reach the buffer.
bool SetMaterialEmissiveColour(DynamicMaterialWorkspace* w, const ClusterAlbedoWorkspaceMaterialData& m, const uint8_t material[32],
                               const uint8_t instance[16], const uint8_t mesh[16], const float colour[4], void* scratch)
{
    if (!Matches(w, m) || colour == nullptr)
        return false;
    uint32_t* found = static_cast<uint32_t*>(scratch);
    const uint32_t count = FindMaterials(m, material, instance, mesh, found);
    MaterialState* materials = At<MaterialState>(w, LayoutOf(*w).materials);
    bool any = false;
    for (uint32_t i = 0; i < count; ++i)
        if (materials[found[i]].dynamic)
        {
            std::copy(colour, colour + 4, materials[found[i]].colour);
            any = true;
        }
    return any;
}

// Checks both buffers before writing, so on failure the output vectors are untouched.
bool ReadMaterialBuffers(const SystemAlbedoData& data, uint32_t pointCount, const std::vector<float>& current, std::vector<float>& albedo,
                         std::vector<float>& emission)
{
    const AlbedoBuffer* a = data.albedo;
    const EmissiveBuffer* e = data.emissive;
    if (a == nullptr || e == nullptr || a->tag != kAlbedoBufferTag || e->tag != kEmissiveBufferTag || a->pointCount != pointCount ||
        e->pointCount != pointCount || current.size() != size_t(pointCount) * 3)
        return false;
    // Starting from the current albedo means points the texture did not cover keep their value.
    albedo = current;
    emission.assign(size_t(pointCount) * 3, 0.0f);
    for (uint32_t p = 0; p < pointCount; ++p)
    {
        if (a->Values()[size_t(p) * 4 + 3] != 0.0f)
            for (int c = 0; c < 3; ++c)
                albedo[size_t(p) * 3 + size_t(c)] = a->Values()[size_t(p) * 4 + size_t(c)];
        for (int c = 0; c < 3; ++c)
            emission[size_t(p) * 3 + size_t(c)] = e->Values()[size_t(p) * 3 + size_t(c)];
    }
    return true;
}

uint32_t GetNumberOfPointsInInputWorkspace(const InputWorkspace& workspace) { return workspace.pointCount; }

// On failure position and normal are left as they were, so the caller must look at the result.
bool GetInputWorkspaceDebugPoint(const InputWorkspace& workspace, uint32_t index, float position[3], float normal[3])
{
    if (index >= workspace.pointCount || workspace.blocks[0].data == nullptr)
        return false;
    const SamplePoint& p = workspace.Points()[index];
    std::copy(p.position, p.position + 3, position);
    std::copy(p.normal, p.normal + 3, normal);
    return true;
}

// Expects three floats per point in point order, the layout that System::CopyInputLighting
// returns.
bool GetInputWorkspaceLitDebugPoint(const InputWorkspace& workspace, const float* inputLighting, uint32_t index, float colour[3])
{
    if (inputLighting == nullptr || index >= workspace.pointCount)
        return false;
    std::copy(inputLighting + size_t(index) * 3, inputLighting + size_t(index) * 3 + 3, colour);
    return true;
}
} // namespace GISolver
