/*
 * Queues draws as instance records and submits a run as one multi-draw when it ends. A run ends
 * when the renderer type changes, when a draw arrives that cannot be batched, or when a caller
 * flushes. Flush uses the pass, channels and pass context held at that moment, so pending draws
 * have to go out before the owner sets new ones. The batch keys tell a caller whether neighbouring
 * objects may share a run. The remaining functions write per-object values straight into the
 * device's built-in vectors, and the lightmap tracker flushes the batcher before it does so.
 */
#include "Runtime/Camera/DrawCallBatcher.h"

#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RendererRenderNode.h"
#include "Runtime/EngineServices/BuildSettings.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <cmath>

DrawCallBatcher::DrawCallBatcher(GfxDevice& device, const RenderNodeQueue* renderNodes) : m_Device(device), m_RenderNodes(renderNodes)
{
    // A starting capacity, not a limit: reaching 128 records triggers no flush.
    m_Instances.reserve(128);
}

void DrawCallBatcher::Append(const Matrix4x4f& matrix, BaseRenderer* renderer, int nodeIndex, int subMesh, int transformType)
{
    RendererBatchInstance& i = m_Instances.emplace_back();
    i.worldMatrix = matrix;
    i.renderer = renderer;
    i.nodeIndex = nodeIndex;
    i.subsetIndex = subMesh;
    i.transformType = transformType;
}

// The pass argument reaches immediate draws only; a queued draw is submitted with m_Pass, so the
// two must agree when this is called.
void DrawCallBatcher::Add(const VisibleRenderer& node, int subMesh, int pass)
{
    BaseRenderer* renderer = node.renderer;
    const int type = renderer->GetRendererType();
    const bool batchable = (m_PassFlags & kPassAllowsBatching) != 0 && renderer->CanDrawMultiple();
    if (type != m_CurrentBatchType || !batchable)
    {
        // Pending draws go out before an unbatchable one too, which keeps submission in call
        // order.
        Flush();
        m_CurrentBatchType = type;
    }
    if (!batchable)
        DrawRendererNow(node, subMesh, pass);
    else
        Append(node.worldMatrix, renderer, -1, subMesh, node.transformType);
}

void DrawCallBatcher::AddRenderNode(int nodeIndex, int subMesh, int pass)
{
    // A bad index returns before the flush, so it leaves the pending run intact. Flush later looks
    // the node up without a range check and relies on this test, so the queue must still hold the
    // node by then.
    if (m_RenderNodes == nullptr || nodeIndex < 0 || nodeIndex >= m_RenderNodes->GetNodeCount())
        return;
    const RenderNode& node = m_RenderNodes->GetNode(nodeIndex);
    if (node.renderer == nullptr)
        return;
    const bool batchable = (node.flags & kRenderNodeCanDrawMultiple) != 0 && (m_PassFlags & kPassAllowsBatching) != 0;
    if (node.rendererType != m_CurrentBatchType || !batchable)
    {
        Flush();
        m_CurrentBatchType = node.rendererType;
    }
    if (!batchable)
        DrawNodeOne(nodeIndex, subMesh, pass);
    else
        Append(node.worldMatrix, node.renderer, nodeIndex, subMesh, node.transformType);
}

RendererDrawContext DrawCallBatcher::MakeContext(int pass) const
{
    RendererDrawContext context;
    context.device = &m_Device;
    context.pass = pass;
    context.channels = m_Channels;
    context.passContext = m_PassContext;
    return context;
}

void DrawCallBatcher::DrawOne(const Matrix4x4f& matrix, int transformType, BaseRenderer* renderer, int subMesh, int pass)
{
    // The transform type sets the winding: a mirrored object culls the faces it shows.
    m_Device.SetWorldMatrixAndType(matrix, transformType);
    renderer->DrawSubMesh(subMesh, MakeContext(pass));
    ++m_Submits;
}

// A node with its own draw callback is drawn from the node's data, else through its renderer.
void DrawCallBatcher::DrawNodeOne(int nodeIndex, int subMesh, int pass)
{
    const RenderNode& node = m_RenderNodes->GetNode(nodeIndex);
    if (node.drawCallback == nullptr)
    {
        if (node.renderer != nullptr)
            DrawOne(node.worldMatrix, node.transformType, node.renderer, subMesh, pass);
        return;
    }
    m_Device.SetWorldMatrixAndType(node.worldMatrix, node.transformType);
    node.drawCallback(*m_RenderNodes, nodeIndex, MakeContext(pass), subMesh);
    ++m_Submits;
}

// Skips the flush, so this draw reaches the device ahead of draws queued earlier.
void DrawCallBatcher::DrawRendererNow(const VisibleRenderer& node, int subMesh, int pass)
{
    DrawOne(node.worldMatrix, node.transformType, node.renderer, subMesh, pass);
}

void DrawCallBatcher::DrawRenderNodeNow(int nodeIndex, int subMesh, int pass)
{
    if (m_RenderNodes == nullptr || nodeIndex < 0 || nodeIndex >= m_RenderNodes->GetNodeCount())
        return;
    DrawNodeOne(nodeIndex, subMesh, pass);
}

void DrawCallBatcher::Flush()
{
    if (m_Instances.empty())
        return;
    // The first record picks the route for the whole run: an index of -1, as Add stores, goes
    // through the renderer, and a queue index goes through the node's callbacks.
    const RendererBatchInstance& first = m_Instances[0];
    const RenderNode* node = first.nodeIndex >= 0 && m_RenderNodes != nullptr ? &m_RenderNodes->GetNode(first.nodeIndex) : nullptr;
    if (m_Instances.size() == 1)
    {
        if (node != nullptr)
            DrawNodeOne(first.nodeIndex, first.subsetIndex, m_Pass);
        else
            DrawOne(first.worldMatrix, first.transformType, first.renderer, first.subsetIndex, m_Pass);
        // Cleared only after drawing, because `first` and the matrix passed on refer into this
        // array.
        m_Instances.clear();
        return;
    }
    // No world matrix is set on this path; the records carry their own matrices and transform
    // types to the multi-draw.
    RendererDrawContext context = MakeContext(m_Pass);
    const BuildSettings* settings = GetBuildSettingsPtr();
    // Without build settings the batcher's own flag decides alone.
    context.dynamicBatching = m_AllowDynamicBatching && (settings == nullptr || settings->enableDynamicBatching);
    if (node != nullptr && node->drawMultipleCallback != nullptr)
        node->drawMultipleCallback(*m_RenderNodes, m_Instances.data(), (int)m_Instances.size(), context);
    else
        first.renderer->DrawMultiple(m_Instances.data(), (int)m_Instances.size(), context);
    // A merged run counts once: five queued records add 1, not 5.
    ++m_Submits;
    m_Instances.clear();
}

// =====================================================================================
// [SECTION] Batch keys and per-object shader values
// =====================================================================================
BatchStateKey MakeBatchStateKey(const DrawCandidate& o)
{
    BatchStateKey k;
    k.material = o.material;
    k.shader = o.shader;
    const Shaders::ShaderPropertySheet* sheet = o.visibleNode->renderer->GetCustomProperties();
    // Hash 0 stands both for no sheet and for a sheet without a hash; the stored pointer tells
    // them apart in the comparison.
    k.propertyHash = sheet != nullptr ? (uint32_t)sheet->GetHash() : 0;
    k.customProperties = sheet;
    k.subShaderWord = o.subShaderWord;
    k.lightmapIndices = o.lightmapIndices;
    k.lodFade = o.visibleNode->lodFade;
    return k;
}

bool BatchStateKeyDiffers(const BatchStateKey& a, const BatchStateKey& b)
{
    if (a.material != b.material || a.shader != b.shader || a.subShaderWord != b.subShaderWord || a.propertyHash != b.propertyHash ||
        a.lightmapIndices != b.lightmapIndices)
        return true;
    // The hashes are equal by now, so testing one side is enough. With hash 0, two objects without
    // sheets still match, while a sheet against none differs.
    if (a.customProperties != b.customProperties && a.propertyHash == 0)
        return true;
    auto fadeClass = [](float f) { return f == 0.0f ? 0 : f < 0.0f ? 1 : 2; };
    const int ca = fadeClass(a.lodFade), cb = fadeClass(b.lodFade);
    // Keeps a small positive fade such as 0.03 apart from 0, although both truncate to step 0
    // below.
    if (ca != cb)
        return true;
    if (ca == 1)
        return std::fabs(a.lodFade - b.lodFade) > 1e-6f;
    // Fades 0.26 and 0.30 give 4.16 and 4.8, both step 4, and match; 0.32 gives 5.12, step 5, and
    // differs. Two zero fades also end here and match.
    return std::trunc(16.0f * a.lodFade) != std::trunc(16.0f * b.lodFade);
}

namespace
{
    float* BuiltinVector(GfxDevice& device, const char* name)
    {
        // The masked index is checked against the vector count, so a name that does not resolve to
        // a built-in vector yields null and callers skip the write. Otherwise the pointer leads
        // into the device's live values.
        const uint32_t index = uint32_t(ShaderPropertyID(name).index) & FastPropertyName::kIndexMask;
        return index < kBuiltinVectorCount ? device.GetBuiltinParamValues().vectors[index] : nullptr;
    }
}

void SetLODFade(GfxDevice& device, float fade)
{
    SetLODFade(device, fade, Shaders::GetDefaultPassContext().keywords);
}

void SetLODFade(GfxDevice& device, float fade, ShaderKeywordSet& keywords)
{
    // The sign survives only in the keywords: -0.5 writes 0.5 to all four components and enables
    // the percentage keyword.
    if (float* v = BuiltinVector(device, "zavel_LODFade"))
        v[0] = v[1] = v[2] = v[3] = std::fabs(fade);
    const int percentage = ShaderKeywordMap::GetOrCreate("LOD_FADE_PERCENTAGE");
    const int crossFade = ShaderKeywordMap::GetOrCreate("LOD_FADE_CROSSFADE");
    // Both go off first, so at most one is on afterwards and a fade of 0 leaves neither.
    keywords.Disable(percentage);
    keywords.Disable(crossFade);
    if (fade > 0.0f)
        keywords.Enable(crossFade);
    else if (fade < 0.0f)
        keywords.Enable(percentage);
}

void SetWorldTransformSign(GfxDevice& device, bool negative)
{
    // Only the fourth component changes; the other three keep their values.
    if (float* v = BuiltinVector(device, "zavel_WorldTransformParams"))
        v[3] = negative ? -1.0f : 1.0f;
}

LightmapSTTracker::LightmapSTTracker(DrawCallBatcher& batcher) : m_Batcher(batcher)
{
    // Zeros differ from the identity that Reset sets, so the equality test in Set cannot skip the
    // first write and the device starts from known values.
    m_Current[0] = m_Current[1] = Vector4f(0, 0, 0, 0);
    Reset();
}

void LightmapSTTracker::Set(const Vector4f& baked, const Vector4f& realtime)
{
    // The pair is compared as a whole; a change in either vector rewrites both.
    if (baked == m_Current[0] && realtime == m_Current[1])
        return;
    // Must precede the writes: queued draws would otherwise be submitted with the next object's
    // scale-offset. For the same reason Update belongs before the object is added to the batcher.
    m_Batcher.Flush();
    m_Current[0] = baked;
    m_Current[1] = realtime;
    GfxDevice& device = m_Batcher.GetDevice();
    const char* names[2] = {"zavel_LightmapST", "zavel_DynamicLightmapST"};
    for (int i = 0; i < 2; ++i)
        if (float* v = BuiltinVector(device, names[i]))
            v[0] = m_Current[i].x, v[1] = m_Current[i].y, v[2] = m_Current[i].z, v[3] = m_Current[i].w;
}

void LightmapSTTracker::Reset()
{
    // Scale 1 in x and y, offset 0 in z and w.
    Set(Vector4f(1, 1, 0, 0), Vector4f(1, 1, 0, 0));
    m_IsIdentity = true;
}

void LightmapSTTracker::Update(const BaseRenderer& renderer, int staticBatchIndex)
{
    // Negative indices and those from 0xFFFE up count as not lightmapped; 0xFFFD is the last that
    // does.
    const bool lightmapped = renderer.GetLightmapIndex(0) >= 0 && renderer.GetLightmapIndex(0) < 0xFFFE;
    const bool realtimeLightmapped = renderer.GetLightmapIndex(1) >= 0 && renderer.GetLightmapIndex(1) < 0xFFFE;
    if (staticBatchIndex == 0 && (lightmapped || realtimeLightmapped))
    {
        // One valid index is enough for both scale-offsets to be taken from the renderer.
        Set(renderer.GetLightmapScaleOffset(0), renderer.GetLightmapScaleOffset(1));
        // Cleared even if the renderer's values happen to equal identity; the later Reset then
        // finds nothing to change and causes no flush.
        m_IsIdentity = false;
    }
    else if (!m_IsIdentity)
        Reset();
}
