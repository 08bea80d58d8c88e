/*
 * Runs a camera's post-processing filters and provides the full-screen blit they draw with.
 * Prepare takes the scene texture from the temporary pool; DoRender then runs the opaque chain and
 * later the final chain, handing each filter a source and a destination that swap roles from step
 * to step. The final chain's end returns both member textures to the pool. While a filter runs,
 * the shared chain state lets GetBlitTargetSurfaces give a blit into the last destination the
 * scene's depth. Both passes need the same force and grab flags, or the second reads a texture the
 * first did not write.
 */
#include "Runtime/Graphics/ImageFilters.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/TempBufferPool.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/PPtr.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/RenderTexture.h"

namespace
{
// The chain state GetBlitTargetSurfaces reads; saved and restored around each chain.
struct ChainState
{
    // True while a filter's target surfaces are looked up and its callback runs. The forced copy
    // at the end of DoRender happens outside that span and so binds the destination's own depth.
    bool blitInProgress = false;
    RenderTexture* initialSource = nullptr;
    // Null stands for the screen, which is why GetBlitTargetSurfaces tests its texture for null
    // before comparing it with this.
    RenderTexture* finalDestination = nullptr;
};
ChainState s_Chain;
bool s_ReportedNoRenderTextures = false;
InstanceID s_BlitMaterialID = 0;
CameraPixelRectQuery s_CameraRect = nullptr;

bool CanUseFilters()
{
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    return caps.supportsRenderTextures && caps.npotRenderTextureSupport != 0;
}

// Walks from the back, so entries with equal positions keep the order in which they were added.
// Inserting 2 into -1, 2, 5 stops at the existing 2 and gives -1, 2, 2, 5.
void InsertByPosition(std::vector<ImageFilterEntry>& list, const ImageFilterEntry& entry)
{
    for (size_t i = list.size(); i > 0; --i)
        if (list[i - 1].componentPosition <= entry.componentPosition)
        {
            list.insert(list.begin() + i, entry);
            return;
        }
    list.insert(list.begin(), entry);
}

void CleanupBlitMaterial(void*) { ReleaseBlitCopyMaterial(); }
StaticInitRegistrar s_BlitRegistrar(nullptr, &CleanupBlitMaterial, 0, nullptr);

// Expects the matrices of LoadFullScreenBlitMatrix: the corners span 0..1 and the depth 0.1 lies
// between its near and far planes. A flipped source swaps the bottom and top v, so v = 0.75 runs
// from 0.75 at the bottom to 0 at the top.
void DrawFullScreenQuad(GfxDevice& device, bool flipped, float u, float v)
{
    const float v0 = flipped ? v : 0.0f, v1 = flipped ? 0.0f : v;
    device.ImmediateBegin(kPrimitiveQuads);
    device.ImmediateTexCoordAll(0, v0, 0);
    device.ImmediateVertex(0, 0, 0.1f);
    device.ImmediateTexCoordAll(0, v1, 0);
    device.ImmediateVertex(0, 1, 0.1f);
    device.ImmediateTexCoordAll(u, v1, 0);
    device.ImmediateVertex(1, 1, 0.1f);
    device.ImmediateTexCoordAll(u, v0, 0);
    device.ImmediateVertex(1, 0, 0.1f);
    device.ImmediateEnd();
}

void BindSurfaces(GfxDevice& device, RenderSurfaceBase* color, RenderSurfaceBase* depth, int flags, int mipOrFace)
{
    RenderTargetSetup setup;
    setup.colorCount = 1;
    setup.color[0] = color;
    setup.depth = depth;
    setup.flags = flags;
    setup.mipLevel = mipOrFace;
    device.SetRenderTargets(setup);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// [filter lists and chain]

ImageFilters::~ImageFilters()
{
    // Textures are still held here when Prepare ran without a final chain after it.
    ReturnTemp(m_First);
    ReturnTemp(m_Second);
}

// Nulls the caller's pointer through the reference, so returning the same member twice does
// nothing the second time.
void ImageFilters::ReturnTemp(RenderTexture*& texture)
{
    if (texture)
        GetTempBufferPool().ReleaseTempBuffer(texture);
    texture = nullptr;
}

void ImageFilters::AddImageFilter(const ImageFilterEntry& entry)
{
    InsertByPosition(entry.afterOpaque ? m_Opaque : m_Final, entry);
}

// Searches both lists, since the caller does not say which one holds the entry, and drops
// duplicates too, which AddImageFilter accepts.
void ImageFilters::RemoveImageFilter(void* object, ImageFilterCallback callback)
{
    for (std::vector<ImageFilterEntry>* list : {&m_Opaque, &m_Final})
        list->erase(std::remove_if(list->begin(), list->end(),
                                   [&](const ImageFilterEntry& e) { return e.object == object && e.callback == callback; }),
                    list->end());
}

// The members are overwritten without returning what they held, so a final chain has to run
// between two calls that take textures.
void ImageFilters::Prepare(bool forceIntoRenderTexture, bool hdr, int antiAliasing)
{
    if (!HasFilters() && !forceIntoRenderTexture)
        return;
    if (!CanUseFilters())
    {
        if (!s_ReportedNoRenderTextures)
            ErrorString("can't use image filters (npot-RT are not supported or RT are disabled completely)");
        s_ReportedNoRenderTextures = true;
        return;
    }
    // One LDR-converting filter anywhere in the opaque list makes that chain's output LDR; the
    // scene texture itself keeps the requested format.
    bool opaqueToLDR = false;
    for (const ImageFilterEntry& e : m_Opaque)
        opaqueToLDR = opaqueToLDR || e.transformsToLDR;
    m_First = GetImageFilterTemp(true, hdr, antiAliasing);
    // Only the opaque chain draws into the second texture (it is its output and the final
    // chain's input); without opaque filters it would be made, cleared and kept for nothing.
    if (!m_Opaque.empty())
        m_Second = GetImageFilterTemp(false, hdr && !opaqueToLDR, antiAliasing);
}

// Mirrors the destination choice in DoRender's opaque pass: m_Second is named when opaque filters
// exist and their chain was sent there. With both kinds of filter, no force and a grab, the opaque
// chain writes to the caller's destination, so the final chain starts from m_First.
RenderTexture* ImageFilters::GetSceneTarget(bool forceIntoRenderTexture, bool grabbed) const
{
    if (m_Opaque.empty() || (m_Final.empty() && !forceIntoRenderTexture))
        return m_First;
    if (forceIntoRenderTexture || !grabbed)
        return m_Second;
    return m_First;
}

void ImageFilters::DoRender(RenderTexture* destination, bool forceIntoRenderTexture, bool opaquePass, bool grabbed, bool hdr)
{
    if (!CanUseFilters())
        return;
    GfxDevice& device = GetGfxDevice();
    // Stands as the result when the chain neither runs a filter nor copies.
    m_FinalOutput = RenderTexture::GetActive();

    RenderTexture* source;
    RenderTexture* finalDestination = destination;
    if (opaquePass)
    {
        source = m_First;
        if (forceIntoRenderTexture || (!m_Final.empty() && !grabbed))
            finalDestination = m_Second;
    }
    else
        source = GetSceneTarget(forceIntoRenderTexture, grabbed);

    const ChainState saved = s_Chain;
    s_Chain.blitInProgress = false;
    s_Chain.initialSource = source;
    s_Chain.finalDestination = finalDestination;

    // Iterates over a copy, because a callback that adds or removes filters would invalidate a
    // loop over the member list.
    const std::vector<ImageFilterEntry> list = opaquePass ? m_Opaque : m_Final;
    RenderTexture* spare = nullptr;
    bool stateHDR = hdr;
    // m_First and m_Second have to outlive the opaque pass, so they are not released here, but the
    // local pointer is nulled either way.
    auto releaseIfTemp = [&](RenderTexture*& t) {
        if (t && t != m_First && t != m_Second)
            GetTempBufferPool().ReleaseTempBuffer(t);
        t = nullptr;
    };
    // With three filters and no format change, call m_First A and the first spare T. The steps
    // draw A to T, T to A, then A to the final destination; the last step has no use for T and
    // releases it.
    for (size_t i = 0; i < list.size(); ++i)
    {
        const ImageFilterEntry& entry = list[i];
        const bool wasHDR = stateHDR;
        RenderTexture* target;
        if (i + 1 == list.size())
            target = finalDestination;
        else
        {
            // A filter that converts to LDR needs an LDR target, so a new texture replaces the HDR
            // spare. If the spare was a member texture, the member takes over the new one, since
            // the old one is released. The last filter skips this because its target is fixed.
            if (entry.transformsToLDR && stateHDR)
            {
                RenderTexture* ldr = GetImageFilterTemp(false, false, 1);
                if (spare == m_First)
                    m_First = ldr;
                else if (spare == m_Second)
                    m_Second = ldr;
                if (spare)
                    GetTempBufferPool().ReleaseTempBuffer(spare);
                spare = ldr;
                stateHDR = false;
            }
            if (spare == nullptr)
                spare = GetImageFilterTemp(false, stateHDR, 1);
            target = spare;
        }

        // Must be set before the lookup below, or the final destination would come back with its
        // own depth instead of the scene's.
        s_Chain.blitInProgress = true;
        RenderSurfaceBase* color = nullptr;
        RenderSurfaceBase* depth = nullptr;
        if (GetBlitTargetSurfaces(target, color, depth))
        {
            // A filter has to cover its whole target, as the old colour is discarded. Depth
            // survives when it is the source's own, as with a single filter whose destination
            // shares the scene depth.
            if (color && !color->backBuffer)
                device.DiscardContents(color);
            if (depth && !depth->backBuffer && !(source && depth == source->GetDepthSurface()))
                device.DiscardContents(depth);
            if (entry.callback)
                entry.callback(entry.object, source, target);
        }
        s_Chain.blitInProgress = false;

        // The HDR source is released rather than kept as a spare, because later spares must be
        // LDR. The member naming it is cleared as well, so that the texture is not returned twice.
        if (wasHDR && !stateHDR && source)
        {
            if (source == m_First)
                m_First = nullptr;
            else if (source == m_Second)
                m_Second = nullptr;
            GetTempBufferPool().ReleaseTempBuffer(source);
            source = nullptr;
            spare = nullptr;  // the new LDR spare is the destination; it becomes the source below
        }
        if (source)
            source->CorrectVerticalTexelSize(true);
        // Ping-pong: the old source becomes the spare, the destination the next source. A spare
        // this step did not draw into (the last filter draws into the final destination) goes
        // back to the pool rather than being dropped.
        if (spare && spare != target)
            releaseIfTemp(spare);
        RenderTexture* oldSource = source;
        source = target;
        spare = oldSource;
    }

    bool copied = false;
    // Without final filters a forced camera has still drawn into a temporary texture, which must
    // be copied out to reach the destination.
    if (!opaquePass && forceIntoRenderTexture && list.empty())
    {
        BlitCopy(source, finalDestination);
        copied = true;
    }

    if (s_Chain.initialSource && finalDestination)
    {
        // Lets later drawing into the active target test against the scene's depth. Size and
        // sample count must match, as the colour surface stays bound.
        RenderSurfaceBase* sceneDepth = s_Chain.initialSource->GetDepthSurface();
        RenderSurfaceBase* activeDepth = device.GetActiveRenderDepthSurface();
        if (sceneDepth && activeDepth && sceneDepth != activeDepth && sceneDepth->width == activeDepth->width
            && sceneDepth->height == activeDepth->height && sceneDepth->samples == activeDepth->samples)
            BindSurfaces(device, device.GetActiveRenderColorSurface(0), sceneDepth, 0, 0);
    }
    if (!list.empty() || copied)
        m_FinalOutput = finalDestination;

    // The caller's destination is not from the chain's own temporaries, so it is excluded from
    // both releases.
    if (spare != finalDestination)
        releaseIfTemp(spare);
    if (source != finalDestination)
        releaseIfTemp(source);
    // After the opaque chain the textures stay, since the final chain reads one of them.
    // m_FinalOutput must not keep naming m_Second once that is back in the pool.
    if (!opaquePass)
    {
        if (m_FinalOutput == m_Second)
            m_FinalOutput = nullptr;
        ReturnTemp(m_First);
        ReturnTemp(m_Second);
    }
    // Gives an outer chain its state back when this one was started from inside a filter callback.
    s_Chain = saved;
}

RenderTexture* GetImageFilterTemp(bool withDepth, bool hdr, int antiAliasing)
{
    RenderTexture* rt = GetTempBufferPool().GetTempBuffer(0, 0, withDepth ? 2 : 0, hdr ? kRTFormatDefaultHDR : kRTFormatDefault, 0,
                                                        kTempReadWriteDefault, antiAliasing);
    if (rt)
    {
        rt->CorrectVerticalTexelSize(true);
        rt->SetName("ImageEffects Temp");
    }
    return rt;
}

// ---------------------------------------------------------------------------------------------
// [blit]

Material* GetBlitCopyMaterial()
{
    // The cache holds an instance ID, not a pointer, so a lookup that finds no material leads to a
    // new one being built.
    if (Material* m = PPtr<Material>(s_BlitMaterialID).Get())
        return m;
    ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper ? mapper->FindShader("Hidden/BlitCopy") : nullptr;
    if (shader == nullptr)
    {
        ErrorString("Unable to use Blit. Shader is not yet initialized!");
        return nullptr;
    }
    auto* m = static_cast<Material*>(ClassRegistry::CreateObject(Material::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    if (m == nullptr)
        return nullptr;
    m->SetHideFlags(61);
    m->SetShader(shader);
    s_BlitMaterialID = m->GetInstanceID();
    return m;
}

void ReleaseBlitCopyMaterial() { s_BlitMaterialID = 0; }
void SetCameraPixelRectQuery(CameraPixelRectQuery query) { s_CameraRect = query; }

bool GetBlitTargetSurfaces(RenderTexture* texture, RenderSurfaceBase*& color, RenderSurfaceBase*& depth)
{
    if (texture)
    {
        texture->Create();
        // On a failed creation the outputs stay untouched; DoRender then skips the callback and
        // BlitWithMaterial skips the binding.
        if (!texture->IsCreated())
            return false;
    }
    RenderTexture* initial = s_Chain.initialSource;
    if (texture && texture == s_Chain.finalDestination && s_Chain.blitInProgress && initial
        && initial->GetDataWidth() == texture->GetDataWidth() && initial->GetDataHeight() == texture->GetDataHeight())
    {
        // The scene texture must exist before its depth surface can be taken.
        initial->Create();
        color = texture->GetColorSurface();
        depth = initial->GetDepthSurface();
        return true;
    }
    GfxDevice& device = GetGfxDevice();
    color = texture ? texture->GetColorSurface() : device.GetBackBufferColorSurface();
    depth = texture ? texture->GetDepthSurface() : device.GetBackBufferDepthSurface();
    return true;
}

// Overwrites the device matrices without saving them; BlitWithMaterial saves them before the call
// and restores them after drawing.
void LoadFullScreenBlitMatrix()
{
    GfxDevice& device = GetGfxDevice();
    Matrix4x4f ortho;
    ortho.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 100.0f);
    device.SetProjectionMatrix(ortho);
    device.SetViewMatrix(Matrix4x4f());
    device.SetWorldMatrix(Matrix4x4f());
}

void BlitWithMaterial(Texture* source, RenderTexture* destination, Material* material, int pass, bool bindDestination,
                      int mipOrFace, float scaleX, float scaleY, float offsetX, float offsetY)
{
    if (material == nullptr)
        return;
    GfxDevice& device = GetGfxDevice();
    RenderTexture* active = RenderTexture::GetActive();
    const bool msaa = active && active->GetAntiAliasing() > 1;
    // Random-write targets are bound with the colour targets: binding the destination keeps them.
    const bool randomWrite = device.HasRandomWriteTargets();
    // When none of the three conditions holds, the quad goes to whatever is bound already and
    // destination is ignored.
    if (msaa || bindDestination || randomWrite)
    {
        RenderSurfaceBase* color = nullptr;
        RenderSurfaceBase* depth = nullptr;
        if (GetBlitTargetSurfaces(destination, color, depth))
            BindSurfaces(device, color, depth, msaa ? 2 : 0, mipOrFace);
    }
    Shaders::Material& core = material->GetCore();
    const FastPropertyName mainTex = ShaderPropertyID("_MainTex");
    bool setMain = false;
    bool flipped = false;
    float u = 1.0f, v = 1.0f;
    if (source)
    {
        if (core.HasProperty(mainTex))
        {
            material->SetTexture(mainTex, source);
            material->SetTextureScaleAndOffset(mainTex, scaleX, scaleY, offsetX, offsetY);
            setMain = true;
        }
        flipped = source->GetTexelSizeY() < 0.0f;
        if (source->GetLightmapFormat() == 6)
        {
            // Stored larger on the device than its data: sample only the data part.
            const int gw = source->GetGLWidth(), gh = source->GetGLHeight();
            if (gw > 0 && gh > 0)
            {
                // A 640x480 image in a 1024x512 texture gives u = 640 / 1024 = 0.625 and v = 480 /
                // 512 = 0.9375, so the padding is not sampled.
                u = float(source->GetDataWidth()) / float(gw);
                v = float(source->GetDataHeight()) / float(gh);
            }
        }
    }
    const Matrix4x4f world = device.GetWorldMatrix(), view = device.GetViewMatrix(), proj = device.GetProjectionMatrix();
    LoadFullScreenBlitMatrix();
    const int passes = core.GetPassCount();
    const Shaders::ShaderPassContext& context = Shaders::GetDefaultPassContext();
    if (pass == -1)
    {
        for (int i = 0; i < passes; ++i)
        {
            core.SetPass(i, context, device);
            DrawFullScreenQuad(device, flipped, u, v);
        }
    }
    else if (pass < 0 || pass >= passes)
        ErrorStringMsg("Invalid pass number (%d) for Graphics.Blit. Material=%s, npasses=%d", pass, material->GetName(), passes);
    else
    {
        core.SetPass(pass, context, device);
        DrawFullScreenQuad(device, flipped, u, v);
    }
    // Drops the material's link to the source, which may be a pooled texture about to be returned.
    // A texture the caller had put in _MainTex is not put back.
    if (setMain)
        material->SetTexture(mainTex, nullptr);
    device.SetWorldMatrix(world);
    device.SetViewMatrix(view);
    device.SetProjectionMatrix(proj);
}

void BlitCopy(Texture* source, RenderTexture* destination)
{
    // With both pointers null there is no texture to grab into, so that case takes the material
    // path too.
    if (source || destination == nullptr)
    {
        if (Material* m = GetBlitCopyMaterial())
            BlitWithMaterial(source, destination, m, -1, true);
        return;
    }
    int x = 0, y = 0, w = destination->GetDataWidth(), h = destination->GetDataHeight();
    float rx, ry, rw, rh;
    if (s_CameraRect && s_CameraRect(rx, ry, rw, rh))
    {
        // Rounds both edges and subtracts, so rectangles that share an edge meet without a gap.
        // With rx = 10.4 and rw = 100.3 the edges are 10 and 111, giving a width of 101, where
        // rounding the width alone gives 100.
        x = int(std::lround(rx));
        y = int(std::lround(ry));
        w = int(std::lround(rx + rw)) - x;
        h = int(std::lround(ry + rh)) - y;
    }
    // Creates the texture on demand, clips the rectangle to it and grabs into the resolved
    // surface of an anti-aliased texture.
    destination->GrabPixels(x, y, w, h);
}
