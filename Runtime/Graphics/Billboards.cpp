#include "Runtime/Graphics/Billboards.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Meshes/VertexLayout.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
const size_t kMaxGroupInstances = 65535;
const size_t kIndexRange = 65536;  // vertices 16-bit indices address

int FaceCameraKeyword()
{
    static const int s_Index = ShaderKeywordMap::GetOrCreate("BILLBOARD_FACE_CAMERA_POS");
    return s_Index;
}

float* BuiltinVector(BuiltinParamValues& block, const char* name)
{
    int index;
    return FindBuiltinVector(name, index) ? block.vectors[index] : nullptr;
}

const char* const kVectorNames[3] = {"zavel_BillboardTangent", "zavel_BillboardNormal", "zavel_BillboardCameraParams"};

void FillInstance(const BillboardBatch::Instance& inst, size_t indexInGroup, BillboardVertex* vertices, uint16_t* indices)
{
    const BillboardData& d = *inst.data;
    const size_t v = d.vertices.size();
    const size_t base = indexInGroup * v;
    for (size_t c = 0; c < v; ++c)
        vertices[c] = BillboardVertex{inst.position, d.vertices[c].x, d.vertices[c].y,
                                      Vector4f(inst.widthScale, inst.heightScale, inst.f1, inst.f2)};
    for (size_t k = 0; k < d.indices.size(); ++k)
        indices[k] = uint16_t(base + d.indices[k]);
}

// A group's place in the instances and its arrays, for the fill. Plain pointers: the groups
// vector may still grow (and move its groups) while earlier groups are being filled.
struct GroupView
{
    size_t first, end;
    BillboardVertex* vertices;
    uint16_t* indices;
};

// Instances [offset + begin, offset + end) of the grouped batch, across group boundaries: each
// instance writes its own slots of its group's arrays.
struct FillData
{
    const BillboardBatch::Instance* instances;
    const GroupView* groups;
    size_t groupCount;
    size_t offset;
};

void FillRange(void* data, size_t begin, size_t end)
{
    const FillData& d = *static_cast<const FillData*>(data);
    begin += d.offset;
    end += d.offset;
    const GroupView* last = d.groups + d.groupCount;
    const GroupView* g = std::upper_bound(d.groups, last, begin, [](size_t i, const GroupView& x) { return i < x.first; }) - 1;
    for (; g != last && g->first < end; ++g)
    {
        // Every instance of a group shares its template: read it once, not once per instance
        // through the instance (the writes below could alias it, so the compiler reloads it).
        const BillboardData& t = *d.instances[g->first].data;
        const size_t v = t.vertices.size(), k = t.indices.size();
        const Vector2f* corners = t.vertices.data();
        const uint16_t* templateIndices = t.indices.data();
        const size_t from = std::max(begin, g->first), stop = std::min(end, g->end);
        BillboardVertex* vertices = g->vertices + (from - g->first) * v;
        uint16_t* indices = g->indices + (from - g->first) * k;
        for (size_t i = from; i < stop; ++i, vertices += v, indices += k)
        {
            const BillboardBatch::Instance& inst = d.instances[i];
            const Vector4f scales(inst.widthScale, inst.heightScale, inst.f1, inst.f2);
            for (size_t c = 0; c < v; ++c)
                vertices[c] = BillboardVertex{inst.position, corners[c].x, corners[c].y, scales};
            const size_t base = (i - g->first) * v;
            for (size_t j = 0; j < k; ++j)
                indices[j] = uint16_t(base + templateIndices[j]);
        }
    }
}

// Groups already partitioned, filled on workers while this thread partitions the next ones: a
// group's instances stay where they are once its pass is over (later passes only move the
// instances after it).
const size_t kEarlySpanInstances = 2048;
const size_t kEarlyPieceInstances = 1024;

// The groups vector grows while spans are filled: its groups must move (keeping their arrays),
// never be copied.
static_assert(std::is_nothrow_move_constructible_v<BillboardBatch::Group>, "groups move when the vector grows");

struct EarlySpan
{
    std::vector<GroupView> groups;
    FillData fill;
    size_t count;
    JobFence fence;
};

void FillEarlyPiece(void* data, unsigned index)
{
    EarlySpan& span = *static_cast<EarlySpan*>(data);
    const size_t begin = size_t(index) * kEarlyPieceInstances;
    FillRange(&span.fill, begin, std::min(span.count, begin + kEarlyPieceInstances));
}

// The 36-byte billboard vertex: position, the template corner, and (width scale, height scale,
// f1, f2) whole in the second texture coordinate.
VertexLayout* BillboardVertexLayout()
{
    static VertexLayout* const s_Layout = [] {
        VertexChannelsLayout layout;
        layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
        layout.channels[kShaderChannelTexCoord0] = ChannelInfo{0, 12, kChannelFormatFloat, 2};
        layout.channels[kShaderChannelTexCoord1] = ChannelInfo{0, 20, kChannelFormatFloat, 4};
        return GetVertexLayoutCache().GetOrCreate(layout);
    }();
    return s_Layout;
}

// One indexed draw of the vertices through a dynamic vertex buffer chunk; nothing when no chunk
// is granted.
void DrawIndexed(GfxDevice& device, const ChannelAssignment& channels, const BillboardVertex* vertices, size_t vertexCount,
                 const uint16_t* indices, size_t indexCount)
{
    if (vertexCount == 0 || indexCount == 0)
        return;
    VertexLayout* layout = BillboardVertexLayout();
    VertexDeclaration* declaration = layout->GetVertexDeclaration(channels.sourceMask, nullptr);
    if (declaration == nullptr)
        return;
    DynamicVBO& vbo = device.GetDynamicVBO();
    DynamicVBOChunkHandle chunk;
    if (vbo.FillChunk(sizeof(BillboardVertex), vertices, uint32_t(vertexCount), indices, uint32_t(indexCount), chunk))
        vbo.DrawChunk(chunk, channels, layout->GetAvailableChannels(), declaration);
}

void ApplyProperties(const BillboardData& data)
{
    Shaders::ShaderPassContext& context = Shaders::GetDefaultPassContext();
    SetBillboardProperties(context.properties, data);
}
} // namespace

AABB BillboardBounds(const BillboardData& d)
{
    return AABB(Vector3f(0, d.height * 0.5f + d.bottom, 0), Vector3f(d.width * 0.5f, d.height * 0.5f, d.width * 0.5f));
}

void SetBillboardCameraParams(ShaderKeywordSet& keywords, BuiltinParamValues& block, bool faceCameraPosition,
                              const Matrix4x4f& m, const Vector3f& cameraPosition)
{
    if (faceCameraPosition)
        keywords.Enable(FaceCameraKeyword());
    else
        keywords.Disable(FaceCameraKeyword());
    // The transposed matrix's third column is the original's third row.
    const Vector3f f(m.Get(2, 0), m.Get(2, 1), m.Get(2, 2));
    Vector3f a = Cross(f, Vector3f(0, 1, 0));
    if (SqrMagnitude(a) <= 1e-6f)
        a = Vector3f(m.Get(0, 0), m.Get(0, 1), m.Get(0, 2));
    else
        a = Normalize(a);
    const Vector3f b = NormalizeSafe(Cross(Vector3f(0, 1, 0), a));
    float angle = std::atan2(-a.x, a.z);
    if (angle < 0.0f)
        angle += 6.2831855f;
    const float values[3][4] = {{a.x, a.y, a.z, 0}, {b.x, b.y, b.z, 0}, {cameraPosition.x, cameraPosition.y, cameraPosition.z, angle}};
    for (int i = 0; i < 3; ++i)
        if (float* v = BuiltinVector(block, kVectorNames[i]))
            std::copy(values[i], values[i] + 4, v);
}

void SetBillboardProperties(Shaders::ShaderPropertySheet& sheet, const BillboardData& d)
{
    const int n = int(std::min<size_t>(d.imageTexCoords.size(), 16));
    sheet.ReserveProperties(n + 2);
    Shaders::Vector4f info;
    info.x = float(n);
    info.y = n > 0 ? 1.0f / (6.2831855f / float(n)) : 0.0f;
    sheet.SetVector(ShaderPropertyID("zavel_BillboardInfo"), info, false);
    Shaders::Vector4f size;
    size.x = d.width;
    size.y = d.height;
    size.z = d.bottom;
    sheet.SetVector(ShaderPropertyID("zavel_BillboardSize"), size, false);
    static const char* const kNames[16] = {
        "zavel_BillboardImageTexCoords0", "zavel_BillboardImageTexCoords1", "zavel_BillboardImageTexCoords2", "zavel_BillboardImageTexCoords3",
        "zavel_BillboardImageTexCoords4", "zavel_BillboardImageTexCoords5", "zavel_BillboardImageTexCoords6", "zavel_BillboardImageTexCoords7",
        "zavel_BillboardImageTexCoords8", "zavel_BillboardImageTexCoords9", "zavel_BillboardImageTexCoords10", "zavel_BillboardImageTexCoords11",
        "zavel_BillboardImageTexCoords12", "zavel_BillboardImageTexCoords13", "zavel_BillboardImageTexCoords14", "zavel_BillboardImageTexCoords15"};
    for (int i = 0; i < n; ++i)
    {
        Shaders::Vector4f r;
        r.x = d.imageTexCoords[size_t(i)].x;
        r.y = d.imageTexCoords[size_t(i)].y;
        r.z = d.imageTexCoords[size_t(i)].z;
        r.w = d.imageTexCoords[size_t(i)].w;
        sheet.SetVector(ShaderPropertyID(kNames[i]), r, false);
    }
}

void BillboardCameraParamsScope::Save()
{
    GfxDevice& device = GetGfxDevice();
    m_Keyword = Shaders::GetDefaultPassContext().keywords.IsEnabled(FaceCameraKeyword());
    for (int i = 0; i < 3; ++i)
        if (float* v = BuiltinVector(device.GetBuiltinParamValues(), kVectorNames[i]))
            std::copy(v, v + 4, m_Vectors[i]);
    m_Saved = true;
    m_Changed = false;
}

void BillboardCameraParamsScope::Set(bool faceCameraPosition, const Matrix4x4f& cameraMatrix, const Vector3f& cameraPosition)
{
    SetBillboardCameraParams(Shaders::GetDefaultPassContext().keywords, GetGfxDevice().GetBuiltinParamValues(), faceCameraPosition,
                             cameraMatrix, cameraPosition);
    m_Changed = true;
}

void BillboardCameraParamsScope::Restore()
{
    if (!m_Saved || !m_Changed)
        return;
    ShaderKeywordSet& keywords = Shaders::GetDefaultPassContext().keywords;
    if (m_Keyword)
        keywords.Enable(FaceCameraKeyword());
    else
        keywords.Disable(FaceCameraKeyword());
    for (int i = 0; i < 3; ++i)
        if (float* v = BuiltinVector(GetGfxDevice().GetBuiltinParamValues(), kVectorNames[i]))
            std::copy(m_Vectors[i], m_Vectors[i] + 4, v);
    m_Changed = false;
}

bool DrawBillboard(Shaders::Material& material, int pass, const BillboardData& data, float widthScale, float heightScale, float f1, float f2)
{
    if (!(widthScale > 0.0f) || !(heightScale > 0.0f) || data.vertices.empty())
        return false;
    BillboardBatch::Instance inst{&data, Vector3f(0, 0, 0), widthScale, heightScale, f1, f2};
    std::vector<BillboardVertex> vertices(data.vertices.size());
    std::vector<uint16_t> indices(data.indices.size());
    FillInstance(inst, 0, vertices.data(), indices.data());
    ApplyProperties(data);
    GfxDevice& device = GetGfxDevice();
    const ChannelAssignment* channels = material.SetPass(pass, Shaders::GetDefaultPassContext(), device);
    if (channels == nullptr)
        return false;
    DrawIndexed(device, *channels, vertices.data(), vertices.size(), indices.data(), indices.size());
    return true;
}

void BillboardBatch::Hold(const std::shared_ptr<const BillboardData>& data)
{
    // Batches interleave a few blocks (one per tree kind): the last few held ones catch nearly
    // every add, and a block held twice costs only a reference.
    bool held = false;
    for (size_t i = m_Held.size(), stop = m_Held.size() > 4 ? m_Held.size() - 4 : 0; i > stop && !held; --i)
        held = m_Held[i - 1].get() == data.get();
    if (!held)
        m_Held.push_back(data);
}

size_t BillboardBatch::MaxInstancesPerGroup(size_t templateVertices)
{
    if (templateVertices == 0)
        return kMaxGroupInstances;
    return std::max<size_t>(1, std::min(kMaxGroupInstances, kIndexRange / templateVertices));
}

void BillboardBatch::BuildGroups(std::vector<Group>& groups)
{
    // With workers, a run of finished groups of a few thousand instances is filled on them
    // while this thread partitions the rest: the grouping is one pass per group over the
    // instances after it, serial by nature, and the fill was waiting for all of it.
    const JobScheduler* scheduler = JobScheduler::Get();
    const bool early = scheduler && scheduler->GetWorkerThreadCount() > 0;
    std::deque<EarlySpan> spans; // addresses stay while jobs read them
    std::vector<GroupView> views;
    size_t spanFirst = 0;         // first instance not yet handed to a job
    size_t spanGroup = 0;         // its group
    // The groups a caller keeps from the last build lend their arrays: no allocation, and no
    // first touch of fresh pages, when the batch is about the same size.
    size_t used = 0;
    for (size_t a = 0; a < m_Instances.size();)
    {
        const BillboardData* data = m_Instances[a].data;
        const size_t cap = MaxInstancesPerGroup(data->vertices.size());
        size_t c = a + 1;
        for (size_t j = a + 1; j < m_Instances.size() && c - a < cap; ++j)
            if (m_Instances[j].data == data)
            {
                if (j != c) // a run of matches stays where it is
                    std::swap(m_Instances[j], m_Instances[c]);
                ++c;
            }
        if (used == groups.size())
            groups.emplace_back();
        Group& g = groups[used++];
        g.first = a;
        g.end = c;
        g.vertices.resize((c - a) * data->vertices.size());
        g.indices.resize((c - a) * data->indices.size());
        views.push_back(GroupView{a, c, g.vertices.data(), g.indices.data()});
        a = c;
        if (early && a < m_Instances.size() && a - spanFirst >= kEarlySpanInstances)
        {
            EarlySpan& span = spans.emplace_back();
            span.groups.assign(views.begin() + std::ptrdiff_t(spanGroup), views.end());
            span.fill = FillData{m_Instances.data(), span.groups.data(), span.groups.size(), spanFirst};
            span.count = a - spanFirst;
            ScheduleJobForEach(span.fence, &FillEarlyPiece, &span, int((span.count + kEarlyPieceInstances - 1) / kEarlyPieceInstances));
            spanFirst = a;
            spanGroup = views.size();
        }
    }
    groups.resize(used);
    if (!groups.empty())
    {
        // The fill is a few microseconds per thousand instances: the measured split keeps a small
        // batch on this thread and shares a large one only with the workers it keeps busy, instead
        // of waking every worker for jobs shorter than their wake-up.
        FillData data{m_Instances.data(), views.data() + spanGroup, views.size() - spanGroup, spanFirst};
        ParallelForRanges(&FillRange, &data, m_Instances.size() - spanFirst);
    }
    for (EarlySpan& span : spans)
        CompleteJobFence(span.fence);
}

int BillboardBatch::Render(Shaders::Material& material, int pass)
{
    std::vector<Group> groups;
    BuildGroups(groups);
    if (groups.empty())
        return 0;
    GfxDevice& device = GetGfxDevice();
    device.SetWorldMatrix(Matrix4x4f());
    int draws = 0;
    for (const Group& g : groups)
    {
        ApplyProperties(*m_Instances[g.first].data);
        const ChannelAssignment* channels = material.SetPass(pass, Shaders::GetDefaultPassContext(), device);
        if (channels == nullptr)
            continue;
        DrawIndexed(device, *channels, g.vertices.data(), g.vertices.size(), g.indices.data(), g.indices.size());
        ++draws;
    }
    m_Instances.clear();
    m_Held.clear();
    return draws;
}

BillboardBatchHolder& GetBillboardBatchHolder()
{
    static BillboardBatchHolder s_Holder;
    return s_Holder;
}
