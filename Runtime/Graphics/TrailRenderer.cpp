/*
 * Records an object's path as timed points and draws it as a camera-dependent triangle strip.
 * UpdateSceneRegistration expires old points, samples the transform after a move and grows the
 * bounds; the points live in a ring from m_Tail (oldest) to m_Head (newest). At draw time
 * PrepareRenderers copies the points of trails with outdated strips into job records, lets the
 * jobs fill a shared vertex chunk and waits for them. DrawStrip then draws one trail's range of
 * that chunk, so preparation must come first. A strip has two vertices per point, and fewer than
 * two points draw nothing.
 */
#include "Runtime/Graphics/TrailRenderer.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/GfxDevice/AsyncGeometry.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RendererIntermediate.h"
#include "Runtime/Graphics/StripVertexLayout.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/DelayedCallManager.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/NativeMessages.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/EngineServices/TimeManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

ZAVEL_IMPLEMENT_CLASS(TrailRenderer)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(TrailRenderer)

namespace
{
// Without a time manager the time stays at 0.
double DefaultClock()
{
    TimeManager* time = GetTimeManagerPtr();
    return time ? time->GetCurTime() : 0.0;
}
// The time source for both stamping and expiring points; the two must share one clock for ages to
// make sense.
TrailClock s_Clock = &DefaultClock;

// Upper limit for trails that share one fence, one output array and one chunk: 300 trails run as
// batches of 128, 128 and 44.
const int kTrailsPerBatch = 128;

// The handler samples no position; that happens once in UpdateSceneRegistration, however many
// changes arrive before it.
void OnTrailTransformChanged(void* receiver, int, MessageData&)
{
    auto* trail = static_cast<TrailRenderer*>(receiver);
    trail->TransformChanged();
    trail->MarkMoved();
}


// One trail's strip job: read only by its job, which frees it. The points (newest first) follow
// the record in the same allocation.
struct StripJobRecord
{
    Matrix4x4f worldToCamera, cameraToWorld;
    PackedColor colors[5];
    PackedColor startColor, endColor;  // copied along; the five keys are used
    bool useColorTable;
    float startWidth, endWidth;
    int32_t count;
    // Valid only for a record allocated with room for count points behind it, as PrepareRenderers
    // does; a plain StripJobRecord has no storage there.
    Vector3f* Points() { return reinterpret_cast<Vector3f*>(this + 1); }
};
static_assert(sizeof(StripJobRecord) % alignof(Vector3f) == 0, "points follow the record");

// The record was built with placement new in raw memory, so its destructor is called by hand and
// the block is released under the label it was allocated with. This frees the trailing points too.
void FreeStripJob(StripJobRecord* record)
{
    record->~StripJobRecord();
    ZAVEL_FREE(kMemTempJobAlloc, record);
}

void RunStripJob(GfxAsyncOutput* output, void* data)
{
    StripJobRecord* record = static_cast<StripJobRecord*>(data);
    // Here vertexSize is compared with a number of vertices, two per point. If the output is
    // missing or its size differs, nothing is written, but the record is still freed below.
    if (output->vertices != nullptr && output->vertexSize == uint32_t(2 * record->count))
    {
        TrailStripContext context;
        context.output = static_cast<TrailVertex*>(output->vertices);
        context.bounds = nullptr;
        std::copy(record->colors, record->colors + 5, context.colorTable);
        context.startColor = record->startColor;
        context.endColor = record->endColor;
        context.toCamera = record->worldToCamera;
        context.fromCamera = record->cameraToWorld;
        context.startWidth = record->startWidth;
        context.endWidth = record->endWidth;
        context.useColorTable = record->useColorTable;
        ::BuildTrailStrip(context, record->Points(), record->count);
    }
    FreeStripJob(record);
}
} // namespace

// A null object fails the cast like any object of another type, and nothing is destroyed.
void TrailRenderer::AutodestructCallback(Object* object, void*)
{
    if (auto* go = dynamic_cast<GameObject*>(object))
        DestroyGameObjectHierarchy(*go);
}

// Null restores the default clock, so s_Clock can be called without a check.
void SetTrailClock(TrailClock clock) { s_Clock = clock ? clock : &DefaultClock; }

// Blends five evenly spaced keys in integer steps. The position has 18 bits: the top two choose
// the segment and the next eight are the fraction. For t = 0.875 the position is 229375, giving
// segment 3 and fraction 127.
uint32_t TrailGradient::Evaluate(float t) const
{
    const uint32_t position = uint32_t(std::clamp(t, 0.0f, 1.0f) * 262143.0f);
    const uint32_t index = std::min<uint32_t>(position >> 16, 3);
    const uint32_t fraction = (position >> 8) & 0xFF;
    const uint32_t a = keys[index].rgba, b = keys[index + 1].rgba;
    uint32_t out = 0;
    for (int c = 0; c < 4; ++c)
    {
        const int ca = int((a >> (8 * c)) & 0xFF), cb = int((b >> (8 * c)) & 0xFF);
        // The fraction stops at 255 of 256, and the shift rounds down for negative differences. At
        // t = 1 a channel going from 255 to 0 reaches 0, while one going from 0 to 255 ends at
        // 254.
        const int v = ca + (((cb - ca) * int(fraction)) >> 8);
        out |= uint32_t(v & 0xFF) << (8 * c);
    }
    return out;
}

// Builds a strip directly into the caller's memory, without jobs. out needs room for 2 x n
// vertices and stays untouched when n is below 2.
void BuildTrailStrip(const TrailPoint* points, int n, const Matrix4x4f& worldToCamera, const Matrix4x4f& cameraToWorld, float startWidth,
                     float endWidth, const TrailGradient& colors, TrailVertex* out)
{
    if (n < 2)
        return;
    TrailStripContext context;
    context.output = out;
    context.bounds = nullptr;
    for (int i = 0; i < 5; ++i)
        context.colorTable[i] = PackedColor::FromWord(colors.keys[i].rgba);
    context.startColor = context.colorTable[0];
    context.endColor = context.colorTable[4];
    context.toCamera = worldToCamera;
    context.fromCamera = cameraToWorld;
    context.startWidth = startWidth;
    context.endWidth = endWidth;
    context.useColorTable = true;
    // The strip builder takes bare positions, so the time stamps are dropped here.
    std::vector<Vector3f> positions(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        positions[size_t(i)] = points[i].position;
    ::BuildTrailStrip(context, positions.data(), n);
}

TrailRenderer::TrailRenderer(MemLabelId label) : Renderer(label, kRendererTrail)
{
    for (int i = 0; i < 4; ++i)
        m_Colors.keys[i].rgba = 0xFFFFFFFFu;
    // Only the top byte differs from the other keys, so Evaluate holds it at 255 up to t = 0.75
    // and then lowers it to 0 at the end.
    m_Colors.keys[4].rgba = 0x00FFFFFFu;
}

void TrailRenderer::SetDefaultValues()
{
    Renderer::SetDefaultValues();
    // Makes the next update sample the position even if the transform never reports a change.
    m_Moved = true;
    m_Points.clear();
    m_Points.shrink_to_fit();
    // The indices refer to slots of m_Points, so they have to be reset together with the storage.
    m_Head = m_Tail = m_Count = 0;
    m_Time = 5.0f;
    m_MinVertexDistance = 0.1f;
    for (int i = 0; i < 4; ++i)
        m_Colors.keys[i].rgba = 0xFFFFFFFFu;
    m_Colors.keys[4].rgba = 0x00FFFFFFu;
}

void TrailRenderer::PostLoadActivate(int mode)
{
    Renderer::PostLoadActivate(mode);
    m_Moved = true;
}

void TrailRenderer::InitializeClass()
{
    RegisterMessageHandler(kClassID, kOnTransformChanged, &OnTrailTransformChanged, kOnTransformChanged.parameterKind);
}

void TrailRenderer::CleanupClass() {}

void QueueTrailRendererClassRegistrations()
{
    ClassRegistry::QueueRegistration(TrailRenderer::kClassID, &TrailRenderer::RegisterClass, &TrailRenderer::InitializeClass, nullptr,
                                     &TrailRenderer::CleanupClass);
}

// Appends the newest point. Slots freed by expiry are reused; the ring grows only when it is full,
// which includes the first point, when it has no slots.
void TrailRenderer::AddPoint(const Vector3f& p, float now)
{
    if (size_t(m_Count) == m_Points.size())
    {
        // Full ring: lay the points out from the tail and grow by one slot.
        std::vector<TrailPoint> ordered;
        ordered.reserve(size_t(m_Count) + 1);
        // Unwrapping keeps the age order: with three slots and the tail at 1, slots 1, 2, 0 become
        // 0, 1, 2, and the new point takes slot 3.
        for (int i = 0; i < m_Count; ++i)
            ordered.push_back(m_Points[(size_t(m_Tail) + size_t(i)) % m_Points.size()]);
        ordered.push_back(TrailPoint{p, now});
        m_Points = std::move(ordered);
        m_Tail = 0;
        // m_Count is still the old count here, which is the index of the point just appended.
        m_Head = m_Count;
    }
    else
        m_Head = int32_t((size_t(m_Head) + 1) % m_Points.size());
    ++m_Count;
    m_Points[size_t(m_Head)] = TrailPoint{p, now};
    InvalidateStrip();
}

void TrailRenderer::UpdateSceneRegistration()
{
    Renderer::UpdateSceneRegistration();
    const float now = float(s_Clock());
    // Points are stored in time order, so the loop can stop at the first one young enough. The
    // comparison is strict: with m_Time 5, a point stamped 2 survives at 7 and goes just after.
    // The last point can expire too.
    while (m_Count > 0 && now > m_Points[size_t(m_Tail)].time + m_Time)
    {
        m_Tail = int32_t((size_t(m_Tail) + 1) % m_Points.size());
        --m_Count;
        InvalidateStrip();
    }
    if (m_Moved)
    {
        Transform* t = GetGameObjectPtr() ? GetGameObjectPtr()->GetTransformPtr() : nullptr;
        const Vector3f p = t ? t->GetPosition() : Vector3f(0, 0, 0);
        // The empty test must come first, since m_Head refers to no live point then. The distance
        // is measured from the last recorded point, so small steps add up until together they
        // exceed the minimum.
        if (m_Count == 0 || SqrMagnitude(p - m_Points[size_t(m_Head)].position) > m_MinVertexDistance * m_MinVertexDistance)
            AddPoint(p, now);
        // The strip can face any way, so half of the larger width is added on every axis. The box
        // grows around recorded points and is not shrunk here when points expire.
        const float h = 0.5f * std::max(m_StartWidth, m_EndWidth);
        const Vector3f q = m_Points[size_t(m_Head)].position;
        const Vector3f lo = q - Vector3f(h, h, h), hi = q + Vector3f(h, h, h);
        if (!m_HasBounds)
        {
            m_BoundsMin = lo;
            m_BoundsMax = hi;
            m_HasBounds = true;
        }
        m_BoundsMin = Vector3f(std::min(m_BoundsMin.x, lo.x), std::min(m_BoundsMin.y, lo.y), std::min(m_BoundsMin.z, lo.z));
        m_BoundsMax = Vector3f(std::max(m_BoundsMax.x, hi.x), std::max(m_BoundsMax.y, hi.y), std::max(m_BoundsMax.z, hi.z));
        BoundsChanged();
    }
    // Autodestruct waits until the trail has had two points at once, so an object that has not
    // moved yet is not destroyed for having a short trail.
    if (m_Count > 1)
    {
        m_Armed = true;
        m_DestroyScheduled = false;
    }
    else if (m_Autodestruct && m_Armed && !m_DestroyScheduled && GetRuntimeModeFlag() != 0 && GetGameObjectPtr())
    {
        // The object is passed by instance ID and destroyed from a later callback, not in the
        // middle of this update. m_DestroyScheduled stops following updates from queuing the call
        // again.
        GetDelayedCallManager().CallDelayed(&TrailRenderer::AutodestructCallback, GetGameObjectPtr()->GetInstanceID(), nullptr, nullptr, 67, -100.0f, 0.0f);
        m_DestroyScheduled = true;
    }
    UpdatePendingRegistration(true);
    // Cleared last, because the sampling above depends on it.
    m_Moved = false;
}

void TrailRenderer::UpdateTransformInfo()
{
    Transform* t = GetRenderTransform();
    if (m_TransformDirty)
    {
        if (t != nullptr)
            m_TransformType = t->GetLocalToWorldMatrix(m_WorldMatrix);
        else
        {
            m_WorldMatrix.SetIdentity();
            m_TransformType = 0;
        }
    }
    // The points are world positions, so the world box comes straight from the recorded bounds and
    // not from the world matrix.
    const Vector3f centre = (m_BoundsMin + m_BoundsMax) * 0.5f, extent = (m_BoundsMax - m_BoundsMin) * 0.5f;
    m_WorldAABB = AABB(centre, extent);
    if (t != nullptr)
    {
        // The box in the transform's frame without scale: inverse rotation only.
        const Quaternionf inv = Inverse(t->GetRotation());
        Matrix4x4f r;
        QuaternionToMatrix4x4(inv, r);
        const Vector3f c = r.MultiplyVector3(centre - t->GetPosition());
        Vector3f e;
        // Absolute matrix entries give the half-size of the smallest box around the rotated one: a
        // quarter turn about z changes an extent of (3, 1, 1) into (1, 3, 1).
        e.x = std::fabs(r.Get(0, 0)) * extent.x + std::fabs(r.Get(0, 1)) * extent.y + std::fabs(r.Get(0, 2)) * extent.z;
        e.y = std::fabs(r.Get(1, 0)) * extent.x + std::fabs(r.Get(1, 1)) * extent.y + std::fabs(r.Get(1, 2)) * extent.z;
        e.z = std::fabs(r.Get(2, 0)) * extent.x + std::fabs(r.Get(2, 1)) * extent.y + std::fabs(r.Get(2, 2)) * extent.z;
        m_LocalAABB = AABB(c, e);
    }
    else
        m_LocalAABB = m_WorldAABB;
}

std::vector<TrailPoint> TrailRenderer::GetPointsNewestFirst() const
{
    std::vector<TrailPoint> out;
    // Adding the size before subtracting keeps the unsigned index from wrapping below zero: with
    // head 0, four slots and i = 1 it gives slot 3.
    for (int i = 0; i < m_Count; ++i)
        out.push_back(m_Points[(size_t(m_Head) + m_Points.size() - size_t(i)) % m_Points.size()]);
    return out;
}

// DrawStrip pairs this layout with a stride of sizeof(TrailVertex), so the two must describe the
// same vertex.
const VertexChannelsLayout& TrailVertexLayout()
{
    return StripVertexLayout();
}

// Brings the strips up to date for one camera. All jobs of a batch have finished when its loop
// pass ends, so the caller can draw right after the return.
void TrailRenderer::PrepareRenderers(GfxDevice& device, TrailRenderer* const* trails, int count, const Matrix4x4f& worldToCamera)
{
    Matrix4x4f cameraToWorld;
    Matrix4x4f::InvertFull(worldToCamera, cameraToWorld);
    const DynamicVBO& vbo = device.GetDynamicVBO();
    AsyncGeometry& async = device.GetAsyncGeometry();
    dynamic_array<GfxAsyncDynamicCommand> commands(kMemTempAlloc);
    dynamic_array<GfxAsyncOutput> outputs(kMemTempAlloc);
    dynamic_array<TrailRenderer*> built(kMemTempAlloc);
    for (int first = 0; first < count; first += kTrailsPerBatch)
    {
        const int last = std::min(count, first + kTrailsPerBatch);
        commands.clear();
        built.clear();
        // The outputs are read by the jobs: sized once so that their addresses hold.
        outputs.clear();
        outputs.resize_initialized(size_t(last - first));
        const uint32_t fence = async.AllocateCommandID();
        uint32_t offset = 0;
        for (int i = first; i < last; ++i)
        {
            TrailRenderer& t = *trails[i];
            // The vertices depend on the camera as well as the points, so a strip is reused only
            // if its chunk is still valid and all 16 matrix entries are identical.
            if (vbo.IsHandleValid(t.m_VertexChunk) &&
                std::equal(t.m_CachedWorldToCamera.GetPtr(), t.m_CachedWorldToCamera.GetPtr() + 16, worldToCamera.GetPtr()))
                continue;
            if (t.m_Count < 2)
                continue;
            void* memory = ZAVEL_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(StripJobRecord) + sizeof(Vector3f) * size_t(t.m_Count), 16);
            StripJobRecord* record = new (memory) StripJobRecord();
            for (int k = 0; k < 5; ++k)
                record->colors[k] = PackedColor::FromWord(t.m_Colors.keys[k].rgba);
            record->startColor = record->colors[0];
            record->endColor = record->colors[4];
            record->useColorTable = true;
            record->worldToCamera = worldToCamera;
            record->cameraToWorld = cameraToWorld;
            record->startWidth = t.m_StartWidth;
            record->endWidth = t.m_EndWidth;
            record->count = t.m_Count;
            Vector3f* points = record->Points();
            // The points are copied so that the job never reads the trail's ring.
            for (int k = 0; k < t.m_Count; ++k)
                points[k] = t.m_Points[(size_t(t.m_Head) + t.m_Points.size() - size_t(k)) % t.m_Points.size()].position;
            GfxAsyncDynamicCommand command;
            command.id = fence;
            // The number of commands so far is this command's index, so skipped trails leave no
            // gaps. The array has one slot per trail of the batch, which is always enough.
            command.output = &outputs[commands.size()];
            command.jobData = record;
            command.vertexStride = sizeof(TrailVertex);
            command.vertexCount = uint32_t(2 * t.m_Count);
            commands.push_back(command);
            // Byte offset within the shared chunk. If a 3-point trail comes first, the next one
            // starts 6 vertices in.
            t.m_VertexOffset = int32_t(offset);
            offset += uint32_t(2 * sizeof(TrailVertex)) * uint32_t(t.m_Count);
            t.m_CachedWorldToCamera = worldToCamera;
            built.push_back(&t);
        }
        if (!commands.empty())
        {
            DynamicVBOChunkHandle chunk;
            async.ExecuteAsyncWithDynamicGeometry(&RunStripJob, commands.data(), int(commands.size()), kPrimitiveTriangleStrip, &chunk);
            if (chunk.vertexData == nullptr)
            {
                // No chunk (already reported): no job ran, so the records are freed here and
                // the trails are tried again at their next preparation.
                for (const GfxAsyncDynamicCommand& command : commands)
                    FreeStripJob(static_cast<StripJobRecord*>(command.jobData));
                chunk = DynamicVBOChunkHandle();
            }
            // The whole batch shares this handle; m_VertexOffset tells the trails apart.
            for (TrailRenderer* t : built)
                t->m_VertexChunk = chunk;
        }
        // Waits for the jobs and closes the chunk, which can then be drawn.
        async.SyncAsyncCommand(fence);
    }
}

// Relies on PrepareRenderers having set the chunk and offset for the current points, since the
// vertex count is taken from m_Count now.
void TrailRenderer::DrawStrip(GfxDevice& device)
{
    if (m_Count < 2)
        return;
    // The renderer's own property sheet went to the device with the pass (the render loop
    // applies the pass with it).
    DynamicVBODrawParams params;
    params.stride = sizeof(TrailVertex);
    params.firstVertexByte = uint32_t(m_VertexOffset);
    params.vertexCount = uint32_t(2 * m_Count);
    const VertexChannelsLayout& layout = TrailVertexLayout();
    const uint32_t mask = LayoutChannelMask(layout);
    device.GetDynamicVBO().DrawChunk(m_VertexChunk, StandardChannelAssignment(mask), mask, device.GetVertexDeclaration(layout), &params);
}

void TrailRenderer::DrawSubMesh(int, const RendererDrawContext& context)
{
    if (m_Count < 2 || context.device == nullptr)
        return;
    GfxDevice& device = *context.device;
    // Trail points are already in world space, so the object's own matrix must not be applied
    // again.
    device.SetWorldMatrixAndType(Matrix4x4f(), 0);
    // The view matrix is the camera's world-to-camera matrix while the camera draws.
    TrailRenderer* self = this;
    PrepareRenderers(device, &self, 1, device.GetViewMatrix());
    DrawStrip(device);
}

void TrailRenderer::DrawMultiple(const RendererBatchInstance* instances, int count, const RendererDrawContext& context)
{
    if (context.device == nullptr)
        return;
    GfxDevice& device = *context.device;
    std::vector<TrailRenderer*> trails;
    // Renderers of other types and trails too short to draw are dropped before the batches are
    // formed.
    for (int i = 0; i < count; ++i)
        if (auto* t = dynamic_cast<TrailRenderer*>(instances[i].renderer); t && t->m_Count >= 2)
            trails.push_back(t);
    // Nothing prepares the nodes ahead of the draw yet: trails whose chunk is current are
    // skipped, the rest built in shared batches.
    PrepareRenderers(device, trails.data(), int(trails.size()), device.GetViewMatrix());
    // One setting serves the whole loop, because no strip needs a matrix of its own.
    device.SetWorldMatrixAndType(Matrix4x4f(), 0);
    for (TrailRenderer* t : trails)
        t->DrawStrip(device);
}
