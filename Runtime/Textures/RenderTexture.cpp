/*
 * Turns a description of a render target (size, formats, samples, mips) into device surfaces,
 * binds them and takes them down again. Settings can change only while no surfaces exist; Create
 * then checks them against the device, adjusts what it can and allocates, and Release undoes this.
 * A shared state object holds the list of activated textures, a map from surface to owning texture
 * and the memory total, and the map is how the active texture is found from what the device has
 * bound. SetActive creates a texture on demand and passes each surface's pending load and store
 * actions to the device once.
 */
#include "Runtime/Textures/RenderTexture.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Textures/TextureFormat.h"

ZAVEL_IMPLEMENT_CLASS(RenderTexture)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(RenderTexture)

static_assert(int(RenderTextureFormats::Count) == int(kRTFormatCount) && int(RenderTextureFormats::Rgba8) == int(kRTFormatARGB32) &&
                  int(RenderTextureFormats::DeviceDefault) == int(kRTFormatDefault) &&
                  int(RenderTextureFormats::DeviceDefaultHdr) == int(kRTFormatDefaultHDR) &&
                  int(RenderTextureFormats::Rgb10A2) == int(kRTFormatA2R10G10B10) && int(RenderTextureFormats::Bgra8) == int(kRTFormatBGRA32) &&
                  int(RenderTextureFormats::RInt) == int(kRTFormatRInt) && int(RenderTextureFormats::ShadowMap) == int(kRTFormatShadowMap),
              "the names are the device's format numbers");

namespace RenderTextureFormats
{
// The table is indexed by format number, so its order must follow the enumeration; a format added
// without an entry would read 0. Numbers outside the range also give 0, which makes the colour
// part of a memory estimate vanish rather than fail.
int GetBytesPerPixel(int format)
{
    static const int kBytes[Count] = {4, 4, 8, 4, 2, 2, 2, 4, 4, 8, 8, 16, 8, 4, 4, 2, 1, 16, 8, 4, 4, 4};
    return format >= 0 && format < Count ? kBytes[format] : 0;
}
bool IsDepth(int format) { return format == Depth || format == ShadowMap; }
} // namespace RenderTextureFormats

namespace
{
// Indexed by depth format: none, 16 bits, and a format counted at 4 bytes per pixel.
const int kDepthBytes[kDepthFormatCount] = {0, 2, 4};

// A power of two shares no bit with the number below it: 8 & 7 is 0, while 12 & 11 is 8. Zero and
// negative sizes are refused first.
bool IsPow2(int x) { return x > 0 && (x & (x - 1)) == 0; }
bool IsDepthFormat(int f) { return RenderTextureFormats::IsDepth(f); }

// Main thread only: the list of render textures that went through post-load activation, the
// surface owners and the memory total.
struct RenderTextureState
{
    // Newest first and without duplicates, since activation unlists a texture before inserting it.
    // The pointers do not own their textures.
    std::vector<RenderTexture*> all;
    // Create enters the colour and depth surfaces but not the resolved one, so looking up a
    // resolved surface finds no owner through it.
    std::unordered_map<RenderSurfaceBase*, RenderTexture*> owners;
    // The sum of the m_RegisteredMemory values of the textures that have surfaces.
    uint64_t memoryTotal = 0;
};
RenderTextureState& State()
{
    // Built on first use, so it does not depend on the order in which static objects of different
    // source files are constructed.
    static RenderTextureState s;
    return s;
}

// Either hook may be null; the callers test each pointer before using it.
RenderTextureCameraHooks s_CameraHooks;

// The OpenGL ES devices, and the Vulkan device that keeps GL's row order, draw render targets
// the way they are sampled: nothing is flipped.
bool NeverFlipRenderTargets(const GraphicsCapabilities& caps) { return caps.isGLES || caps.usesOpenGLConventions; }
// A back buffer whose rows the device presents bottom-up.
const uint32_t kSurfaceFlippedBackBuffer = 0x800;

void Unlist(RenderTexture* rt)
{
    auto& all = State().all;
    all.erase(std::remove(all.begin(), all.end(), rt), all.end());
}
} // namespace

// Null is never stored as a key, so a lookup for an empty target slot finds no owner instead of
// some unrelated texture.
void RenderSurfaceOwnerMap::Set(RenderSurfaceBase* surface, RenderTexture* owner)
{
    if (surface != nullptr)
        State().owners[surface] = owner;
}
void RenderSurfaceOwnerMap::Erase(RenderSurfaceBase* surface) { State().owners.erase(surface); }
RenderTexture* RenderSurfaceOwnerMap::Find(RenderSurfaceBase* surface)
{
    auto it = State().owners.find(surface);
    return it == State().owners.end() ? nullptr : it->second;
}

uint64_t GetRenderTextureMemoryTotal() { return State().memoryTotal; }

// An estimate in bytes. With a 4-byte colour format, 256 x 256 pixels, mips and 2-byte depth, it
// is 262144 + 87381 + 131072 = 480597. Colour is multiplied by cube faces or volume slices, depth
// is counted once and without mips.
uint64_t RenderTextureMemorySize(int width, int height, int volumeDepth, int colorFormat, int depthFormat, int dimension,
                                 bool mipMap)
{
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    uint64_t colorBpp = uint64_t(RenderTextureFormats::GetBytesPerPixel(colorFormat));
    // With native support the texels live in the depth surface, so counting colour too would
    // charge them twice.
    if ((colorFormat == kRTFormatDepth && caps.hasNativeDepthTexture) || (colorFormat == kRTFormatShadowMap && caps.hasNativeShadowMap))
        colorBpp = 0;
    const uint64_t pixels = uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0));
    uint64_t size = colorBpp * pixels;
    if (dimension == kTexDimCUBE)
        size *= 6;
    else if (dimension == kTexDim3D)
        size *= uint64_t(std::max(volumeDepth, 1));
    // Each level has a quarter of the pixels of the one before, and 1/4 + 1/16 + ... approaches
    // 1/3.
    if (mipMap && caps.hasRenderTextureMipMaps)
        size += size / 3;
    const uint64_t depthBpp = depthFormat >= 0 && depthFormat < kDepthFormatCount ? uint64_t(kDepthBytes[depthFormat]) : 0;
    return size + depthBpp * pixels;
}

// The depth texture ID is reserved for the object's whole life, whether or not Create ends up
// binding a depth texture to it.
RenderTexture::RenderTexture(MemLabelId label) : Texture(label), m_DepthTextureID(GfxDevice::CreateTextureID())
{
    m_TextureSettings.m_WrapMode = 1;
}

RenderTexture::~RenderTexture()
{
    // Textures can outlive the device at shutdown; the ID is then left alone because there is
    // nothing to return it to.
    if (IsGfxDevice())
        GetGfxDevice().FreeTextureID(m_DepthTextureID);
}

void RenderTexture::CleanupBeforeDelete()
{
    // The surfaces go first, while the object is still whole, because releasing them can rebind
    // the back buffer and call the camera hook. Unlisting afterwards keeps ReleaseAll from
    // reaching a deleted texture.
    Release();
    Unlist(this);
    TextureIdRegistry::Remove(m_DepthTextureID);
    Super::CleanupBeforeDelete();
}

uint64_t RenderTexture::GetMemoryUsage() const
{
    // Scaled by the requested sample count: the 480597-byte example above, asked for with 4
    // samples, counts as 1922388 bytes.
    return RenderTextureMemorySize(m_Width, m_Height, m_VolumeDepth, m_ColorFormat, m_DepthFormat, m_Dimension, m_MipMap) *
           uint64_t(std::max(m_AntiAliasing, 1));
}

// The sequence of calls is the layout of the stored data, so reordering them would misread streams
// that are read by position. Dimension and volume depth are not transferred here.
template<class TransferFunction>
void RenderTexture::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Width, "m_Width");
    transfer.Transfer(m_Height, "m_Height");
    transfer.Transfer(m_AntiAliasing, "m_AntiAliasing");
    transfer.Transfer(m_DepthFormat, "m_DepthFormat");
    transfer.Transfer(m_ColorFormat, "m_ColorFormat");
    transfer.Transfer(m_MipMap, "m_MipMap");
    transfer.Transfer(m_GenerateMips, "m_GenerateMips");
    transfer.Transfer(m_SRGB, "m_SRGB");
    // The flags above can leave the position between word boundaries; the settings that follow
    // begin on an aligned one.
    transfer.Align();
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
}

bool RenderTexture::CanUseMipMaps(bool wanted) const
{
    // This device layer has no separate cube or volume mip restrictions.
    return wanted && GetGraphicsCaps().hasRenderTextureMipMaps;
}

// Recomputes both values from the current size; a width of 256 gives a texel size of 0.00390625.
// The vertical size comes out positive again, dropping a sign set by CorrectVerticalTexelSize. A
// zero side leaves the old texel sizes in place and avoids a division by zero.
void RenderTexture::UpdateTexelSizeAndMipCount(bool mips)
{
    m_MipCount = 1;
    if (m_Width == 0 || m_Height == 0)
        return;
    m_TexelSizeX = 1.0f / float(m_Width);
    m_TexelSizeY = 1.0f / float(m_Height);
    if (mips)
        m_MipCount = Textures::CalculateMipMapCount(m_Width, m_Height, 1);
}

// Calling it again on a created texture returns true without doing anything. All checks come
// before the first allocation, so most failures leave no surfaces behind, though the stored size
// and depth format may already have been adjusted.
bool RenderTexture::Create()
{
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    GfxDevice& device = GetGfxDevice();
    if (!caps.supportsRenderTextures)
        return false;
    if (IsCreated())
        return true;
    const InstanceID id = GetInstanceID();
    if (m_Width < 1 || m_Height < 1)
    {
        ErrorStringObject("RenderTexture.Create failed: width & height must be larger than 0", id);
        return false;
    }
    if (m_Dimension == kTexDimCUBE && (!IsPow2(m_Width) || !IsPow2(m_Height) || m_Width != m_Height))
    {
        ErrorStringObject("RenderTexture.Create failed: cube maps must be power of two and width must match height", id);
        return false;
    }
    if (!device.IsRenderTextureSizeSupported(m_Width, m_Height))
    {
        // Only power-of-two sizes are shrunk, since halving keeps them powers of two; other sizes
        // fail outright.
        if (!IsPow2(m_Width) || !IsPow2(m_Height))
        {
            ErrorStringObject("RenderTexture.Create failed: requested size is too large.", id);
            return false;
        }
        // The halving below never goes under 4, so a smaller limit could not be met.
        if (caps.maxRenderTextureSize <= 3)
        {
            ErrorStringObject("RenderTexture.Create failed: maxRenderTextureSize is too small", id);
            return false;
        }
        // Halve until the device accepts; a device that refuses even 4x4 (for a reason other
        // than the size) ends the loop instead of spinning on it.
        while (!device.IsRenderTextureSizeSupported(m_Width, m_Height))
        {
            if (m_Width <= 4 && m_Height <= 4)
            {
                ErrorStringObject("RenderTexture.Create failed: requested size is too large.", id);
                return false;
            }
            // Both sides halve together but stop at 4. If the device takes sides up to 2048, 8192
            // x 2048 becomes 4096 x 1024 and then 2048 x 512. A side that starts below 4 is raised
            // to 4. The new size stays in the texture.
            m_Width = std::max(m_Width / 2, 4);
            m_Height = std::max(m_Height / 2, 4);
        }
    }
    // The range test has to come first, because the format is then used as an index. It is the
    // requested number that is tested, before a default format is replaced by the device's choice.
    if (m_ColorFormat < 0 || m_ColorFormat >= kRTFormatCount || !caps.supportsRenderTextureFormat[m_ColorFormat])
    {
        ErrorStringObject("RenderTexture.Create failed: format unsupported.", id);
        return false;
    }
    const bool pow2 = IsPow2(m_Width) && IsPow2(m_Height);
    if (!pow2 && caps.npotRenderTextureSupport == 0)
    {
        ErrorStringObject("RenderTexture.Create failed: non-power-of-two sizes not supported.", id);
        return false;
    }
    if (m_Dimension == kTexDimCUBE && (!caps.hasRenderToCubemap || IsDepthFormat(m_ColorFormat)))
    {
        ErrorStringObject("RenderTexture.Create failed: cubemap not supported.", id);
        return false;
    }
    if (m_Dimension == kTexDim3D && !(caps.has3DTextures && caps.has3DRenderTextures))
    {
        ErrorStringObject("RenderTexture.Create failed: volume texture not supported.", id);
        return false;
    }
    // In this case the depth surface itself is what shaders sample, and the colour surface is only
    // a companion.
    const bool nativeDepth = (m_ColorFormat == kRTFormatDepth && caps.hasNativeDepthTexture) ||
                             (m_ColorFormat == kRTFormatShadowMap && caps.hasNativeShadowMap);
    // Without a depth format there would be nothing to sample, so the smallest one is chosen with
    // a warning instead of failing.
    if (nativeDepth && m_DepthFormat == 0)
    {
        ReportLogMessage("RenderTexture.Create: Depth|ShadowMap RenderTexture requested without a depth buffer. Changing to a 16 bit depth buffer.", 0, __FILE__, __LINE__, kLogModeScriptingWarning, id);
        m_DepthFormat = 1;
    }
    const bool mipsWanted = CanUseMipMaps(m_MipMap);
    // The device's choice is kept in a local, so m_ColorFormat still holds what was asked for.
    int format = m_ColorFormat;
    if (format == kRTFormatDefaultHDR)
        format = device.GetDefaultHDRRenderTextureFormat();
    else if (format == kRTFormatDefault)
        format = device.GetDefaultRenderTextureFormat();

    // Bit n of a mask stands for n samples, and colour and depth must both allow the count. With a
    // combined mask of 0x14 (2 and 4 samples), a request for 8 halves to 4 and stops. A request
    // for 3 finds no bit and drops to 1. m_AntiAliasing keeps the requested number.
    int samples = std::clamp(m_AntiAliasing, 1, 8);
    if (m_Dimension != kTexDim2D || !caps.hasMultiSample)
        samples = 1;
    else
    {
        const int colorMask = m_SRGB ? caps.msaaSampleMaskSRGB[format] : caps.msaaSampleMaskLinear[format];
        const int depthMask = caps.msaaSampleMaskDepth[std::clamp(m_DepthFormat, 0, 2)];
        while (samples >= 2 && !((colorMask & depthMask) & (1 << samples)))
            samples = samples < 4 ? 1 : samples / 2;
    }
    // Mips also need power-of-two sides and a single sample; a texture that misses either is still
    // created, just without them.
    const bool useMips = mipsWanted && pow2 && samples < 2;

    // Exactly one surface should carry m_TextureID, the one that shaders read. That is the depth
    // surface for native depth formats, the colour surface when it has one sample or the device
    // resolves by itself, and otherwise the separate resolved surface.
    int colorID = 0, resolveID = 0, depthID = 0;
    if (nativeDepth)
    {
        depthID = samples < 2 ? m_TextureID : 0;
        m_DepthTextureBound = false;
    }
    else
    {
        if (samples < 2 || caps.hasMultiSampleAutoResolve)
            colorID = m_TextureID;
        else
            resolveID = m_TextureID;
        // A depth buffer beside ordinary colour can be sampled through its own ID, but only for
        // single-sampled 2D textures on devices that allow it.
        m_DepthTextureBound = m_Dimension == kTexDim2D && samples < 2 && m_DepthFormat != 0 && caps.hasSampledRenderTextureDepth &&
                              !caps.noSampledRenderTextureDepth;
        depthID = m_DepthTextureBound ? m_DepthTextureID : 0;
    }
    uint32_t colorFlags = (useMips ? 0x02 : 0) | (m_GenerateMips ? 0x80 : 0) | (m_SRGB ? 0x04 : 0);
    if (nativeDepth || (samples < 2 && colorID == 0))
        colorFlags |= 0x40;
    m_ColorSurface = device.CreateRenderColorSurface(colorID, m_Width, m_Height, samples, m_VolumeDepth, m_Dimension, format, colorFlags);
    if (samples >= 2 && !caps.hasMultiSampleAutoResolve)
        m_ResolvedColorSurface = device.CreateRenderColorSurface(resolveID, m_Width, m_Height, 1, m_VolumeDepth, m_Dimension,
                                                                 format, colorFlags | 0x200);
    uint32_t depthFlags = 0;
    if (m_ColorFormat == kRTFormatShadowMap)
    {
        // Each creation starts from compare mode 0, so a mode chosen through SetShadowCompareMode
        // has to be set after Create.
        m_ShadowCompareMode = 0;
        depthFlags |= 0x08;
    }
    if (m_DepthSurfaceExtraFlag)
        depthFlags |= 0x20;
    if (depthID == 0 && m_DepthFormat == 0)
        depthFlags |= 0x40;
    m_DepthSurface = device.CreateRenderDepthSurface(depthID, m_Width, m_Height, samples, m_Dimension, m_DepthFormat, depthFlags);
    // Memory and owners are registered only below this point, so tearing down a half-made texture
    // subtracts nothing from the total.
    if (m_ColorSurface == nullptr || m_DepthSurface == nullptr)
    {
        ErrorStringObject("RenderTexture.Create failed", id);
        DestroySurfaces();
        return false;
    }
    // The amount is remembered so that DestroySurfaces subtracts what was added here, even if the
    // settings have changed since.
    m_RegisteredMemory = GetMemoryUsage();
    State().memoryTotal += m_RegisteredMemory;
    TextureIdRegistry::Add(m_TextureID, this);
    if (m_DepthTextureBound)
        TextureIdRegistry::Add(m_DepthTextureID, this);
    if (m_SurfaceHint)
    {
        device.SetRenderSurfaceHint(m_ColorSurface, 2, -4);
        device.SetRenderSurfaceHint(m_DepthSurface, 2, -4);
    }
    device.SetRenderSurfaceName(m_ColorSurface, GetName());
    device.SetRenderSurfaceName(m_DepthSurface, GetName());
    RenderSurfaceOwnerMap::Set(m_ColorSurface, this);
    RenderSurfaceOwnerMap::Set(m_DepthSurface, this);
    SetColorSpaceNoApply(m_SRGB ? 1 : 0);
    // Uses the outcome rather than m_MipMap: a multisampled texture that asked for mips reports
    // one level, matching its surface.
    UpdateTexelSizeAndMipCount(useMips);
    ApplySettings();
    return true;
}

void RenderTexture::DestroySurfaces()
{
    if (!IsCreated())
        return;
    // Erased before the surfaces are destroyed, since a new surface could get the same address and
    // would be taken for this texture's.
    RenderSurfaceOwnerMap::Erase(m_ColorSurface);
    RenderSurfaceOwnerMap::Erase(m_DepthSurface);
    // The minimum stops the unsigned total from wrapping around to a huge number.
    State().memoryTotal -= std::min(State().memoryTotal, m_RegisteredMemory);
    m_RegisteredMemory = 0;
    GfxDevice& device = GetGfxDevice();
    // Cameras that target a surface let go of it before it goes, or they would bind a freed one.
    for (RenderSurfaceBase** s : {&m_ColorSurface, &m_ResolvedColorSurface, &m_DepthSurface})
        if (*s != nullptr)
        {
            if (s_CameraHooks.releaseTargets != nullptr)
                s_CameraHooks.releaseTargets(*s, this);
            device.DestroyRenderSurface(*s);
            *s = nullptr;
        }
}

// An active texture is unbound first, with an error, so that the device is not left drawing into a
// destroyed surface.
void RenderTexture::Release()
{
    if (IsCreated() && GetActive(0) == this)
    {
        ErrorStringObject("Releasing render texture that is set to be RenderTexture.active!", GetInstanceID());
        SetActive(nullptr, 0, -1, 0);
    }
    DestroySurfaces();
}

void RenderTexture::ReleaseAll()
{
    SetActive(nullptr, 0, -1, 0);
    // A copy, so the loop stays valid if a hook reached through Release changes the list. The
    // textures remain listed and can be created again.
    const std::vector<RenderTexture*> all = State().all;
    for (RenderTexture* rt : all)
        rt->Release();
}

RenderTexture* RenderTexture::GetActive(int index)
{
    GfxDevice& device = GetGfxDevice();
    if (RenderTexture* rt = RenderSurfaceOwnerMap::Find(device.GetActiveRenderColorSurface(index)))
        return rt;
    // Depth textures are bound without a colour surface, so the colour lookup misses them and
    // their depth surface identifies them. The index applies to the colour lookup only.
    return RenderSurfaceOwnerMap::Find(device.GetActiveRenderDepthSurface());
}

// Null selects the back buffer, and so does a texture that cannot be created; the result is still
// true then. Only a 3D texture returns false and leaves the current targets bound. Flag 1 keeps
// the viewport, while 4 and 8 replace the pending colour and depth load actions with 2.
bool RenderTexture::SetActive(RenderTexture* rt, int mipLevel, int cubeFace, uint32_t flags)
{
    GfxDevice& device = GetGfxDevice();
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    if (rt != nullptr && caps.supportsRenderTextures)
    {
        rt->Create();
        if (!rt->IsCreated())
            rt = nullptr;
    }
    else if (!caps.supportsRenderTextures)
        rt = nullptr;
    if (rt != nullptr && rt->m_Dimension == kTexDim3D)
    {
        // The error appears once per texture, so a call repeated every frame does not flood the
        // log.
        if (!rt->m_Reported3D)
            ErrorStringObject("3D RenderTexture cannot be set as active render target", rt->GetInstanceID());
        rt->m_Reported3D = true;
        return false;
    }
    RenderSurfaceBase* color = rt != nullptr ? rt->m_ColorSurface : device.GetBackBufferColorSurface();
    RenderSurfaceBase* depth = rt != nullptr ? rt->m_DepthSurface : device.GetBackBufferDepthSurface();
    if (color == nullptr)
        color = device.GetBackBufferColorSurface();
    if (depth == nullptr)
        depth = device.GetBackBufferDepthSurface();
    int mip = rt != nullptr && rt->HasMipMap() ? mipLevel : 0;

    RenderTargetSetup setup;
    // A depth texture has no colour to draw into (its colour surface has no storage): its depth
    // surface is bound alone.
    const int format = rt != nullptr ? rt->GetColorFormat() : -1;
    const bool depthOnly = format == kRTFormatDepth || format == kRTFormatShadowMap;
    setup.colorCount = depthOnly ? 0 : 1;
    setup.color[0] = depthOnly ? nullptr : color;
    setup.depth = depth;
    if (color != nullptr && !depthOnly)
    {
        // The surface's own load action is dropped when flag 4 is given. Both actions are reset
        // after the handover, so they affect this bind and not the next one.
        setup.colorLoadAction[0] = (flags & 4) ? 2 : color->loadAction;
        setup.colorStoreAction[0] = color->storeAction;
        color->loadAction = color->storeAction = 0;
        const int levels = Textures::CalculateMipMapCount(color->width, color->height, 1);
        // A level beyond the chain is pulled back to the last: with 9 levels, a request for 12
        // becomes 8.
        mip = std::clamp(mip, 0, levels - 1);
    }
    if (depth != nullptr)
    {
        setup.depthLoadAction = (flags & 8) ? 2 : depth->loadAction;
        setup.depthStoreAction = depth->storeAction;
        depth->loadAction = depth->storeAction = 0;
    }
    setup.mipLevel = rt != nullptr ? mip : 0;
    setup.cubemapFace = cubeFace;
    // The caller's bits are renumbered for the device: 4 becomes 0x1, 8 becomes 0x2, 2 becomes 0x8
    // and 16 stays 0x10, so flags of 12 give 0x3.
    setup.flags = ((flags & 4) ? 0x1 : 0) | ((flags & 8) ? 0x2 : 0) | ((flags & 2) ? 0x8 : 0) | ((flags & 16) ? 0x10 : 0);

    // An anti-aliased target that stops being bound (or is told its depth is done) is resolved.
    for (int i = 0; i < device.GetActiveRenderTargetCount(); ++i)
    {
        RenderSurfaceBase* bound = device.GetActiveRenderColorSurface(i);
        if (bound == nullptr || (bound == setup.color[0] && (setup.flags & 0x2) == 0))
            continue;
        RenderTexture* owner = RenderSurfaceOwnerMap::Find(bound);
        if (owner != nullptr && owner->m_AntiAliasing >= 2 && owner->m_ResolvedColorSurface != nullptr)
            device.ResolveColorSurface(owner->m_ColorSurface, owner->m_ResolvedColorSurface);
    }
    device.SetRenderTargets(setup);
    // The viewport shrinks with the mip level but never to zero: 256 x 64 at level 7 gives 2 x 1.
    // For a depth texture the size still comes from its colour surface, although that surface is
    // not bound.
    if ((flags & 1) == 0 && rt != nullptr && color != nullptr)
        device.SetViewport(RectInt{0, 0, std::max(color->width >> setup.mipLevel, 1), std::max(color->height >> setup.mipLevel, 1)});
    else if ((flags & 1) == 0 && rt == nullptr)
    {
        // Back to the back buffer: the rendering camera's rectangle or the whole screen, not the
        // size of the render texture bound before.
        RectInt viewport{0, 0, color != nullptr ? color->width : 0, color != nullptr ? color->height : 0};
        // The rectangle is built again after a refusal, since the hook may have written to it
        // before returning false.
        if (s_CameraHooks.backBufferViewport == nullptr || !s_CameraHooks.backBufferViewport(viewport))
            viewport = RectInt{0, 0, color != nullptr ? color->width : 0, color != nullptr ? color->height : 0};
        if (viewport.width > 0 && viewport.height > 0)
            device.SetViewport(viewport);
    }
    // On the remaining devices a render texture is always drawn flipped, and the back buffer only
    // when its surface carries the bottom-up flag.
    bool flip = false;
    if (!NeverFlipRenderTargets(caps))
        flip = rt != nullptr || (color != nullptr && (color->flags & kSurfaceFlippedBackBuffer) != 0);
    device.SetInvertProjectionMatrix(flip);
    return true;
}

// Limits the stored filter and anisotropy to what the format allows, then sends the settings to
// the device. The limits overwrite m_TextureSettings, so an earlier choice does not come back by
// itself.
void RenderTexture::ApplySettings()
{
    // OpenGL ES samples a target with linear filtering only where the context can filter its
    // format; elsewhere the texture would be incomplete and read black, so it is point-filtered.
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    if (caps.isGLES)
    {
        const int f = m_ColorFormat;
        const bool halfGroup = f == kRTFormatARGBHalf || f == kRTFormatRGHalf || f == kRTFormatRHalf;
        const bool floatGroup = f == kRTFormatARGBFloat || f == kRTFormatRGFloat || f == kRTFormatRFloat;
        const bool linearHalf = caps.gles.hasHalfFloatLinearFilter;
        const bool linearFloat = caps.gles.hasFloatLinearFilter;
        // Depth textures compared without a sampler are filterable on desktop contexts only.
        const bool linearDepth = caps.gles.isNotESLevel;
        // Depth formats follow the half-float capability. A plain depth texture needs the context
        // test as well, so it can lose its filter where a shadow map keeps it.
        if (((halfGroup || IsDepthFormat(f)) && !linearHalf) || (floatGroup && !linearFloat) || (f == kRTFormatDepth && !linearDepth))
            m_TextureSettings.m_FilterMode = 0;
    }
    if (IsDepthFormat(m_ColorFormat) || m_DepthTextureBound)
        m_TextureSettings.m_Aniso = 0;
    m_TextureSettings.Apply(m_TextureID, m_Dimension, HasMipMap(), GetDeviceColorSpace(), m_ShadowCompareMode);
    // The separately sampled depth has its own texture ID and would otherwise miss these settings.
    if (m_DepthTextureBound)
        m_TextureSettings.Apply(m_DepthTextureID, m_Dimension, HasMipMap(), GetDeviceColorSpace(), m_ShadowCompareMode);
}

void RenderTexture::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    // Brings loaded values into range before anything uses them: a sample count of 0 becomes 1. A
    // count of 3 passes here and is settled later by Create.
    m_Width = std::max(m_Width, 1);
    m_Height = std::max(m_Height, 1);
    m_VolumeDepth = std::max(m_VolumeDepth, 1);
    m_AntiAliasing = std::clamp(m_AntiAliasing, 1, 8);
    if (IsDepthFormat(m_ColorFormat))
        m_MipMap = false;
    // The width wins when the stored sides of a cube map differ.
    if (m_Dimension == kTexDimCUBE)
        m_Height = m_Width;
    if ((!IsPow2(m_Width) || !IsPow2(m_Height)) && m_TextureSettings.m_WrapMode == 0)
        m_TextureSettings.m_WrapMode = 1;
    if (IsDepthFormat(m_ColorFormat))
        m_TextureSettings.m_WrapMode = 1;
    // Activation can run more than once for the same object; removing it first keeps a single
    // entry in the list.
    Unlist(this);
    State().all.insert(State().all.begin(), this);
    UpdateTexelSizeAndMipCount(m_MipMap);
}

// True means refused, and the setters then return false with their field unchanged. This keeps the
// settings in step with the surfaces built from them; Release has to come before a change.
bool RenderTexture::RefuseWhenCreated(const char* message) const
{
    if (!IsCreated())
        return false;
    ErrorStringObject(message, GetInstanceID());
    return true;
}

bool RenderTexture::SetWidth(int width)
{
    if (RefuseWhenCreated("Setting width of already created render texture is not supported!"))
        return false;
    // The value is stored without a range check; Create reports sizes below 1.
    m_Width = width;
    UpdateTexelSizeAndMipCount(m_MipMap);
    return true;
}

bool RenderTexture::SetHeight(int height)
{
    if (RefuseWhenCreated("Setting height of already created render texture is not supported!"))
        return false;
    m_Height = height;
    UpdateTexelSizeAndMipCount(m_MipMap);
    return true;
}

bool RenderTexture::SetDimension(int dimension)
{
    if (RefuseWhenCreated("Setting dimension of already created render texture is not supported!"))
        return false;
    // Whether the size and the device suit the new dimension is tested in Create, so the order of
    // setting size and dimension does not matter.
    m_Dimension = dimension;
    return true;
}

bool RenderTexture::SetAntiAliasing(int samples)
{
    // Tested before the created check, so a bad count is reported as such even on a texture that
    // already has surfaces.
    if (samples != 1 && samples != 2 && samples != 4 && samples != 8)
    {
        ErrorStringObject("Invalid antiAliasing value (must be 1, 2, 4 or 8)", GetInstanceID());
        return false;
    }
    if (RefuseWhenCreated("Setting anti-aliasing of already created render texture is not supported!"))
        return false;
    m_AntiAliasing = samples;
    return true;
}

bool RenderTexture::SetDepthFormat(int format)
{
    if (format < 0 || format > 2)
    {
        ErrorString("Invalid DepthBufferFormat!");
        return false;
    }
    if (RefuseWhenCreated("Setting depth format of already created render texture is not supported!"))
        return false;
    m_DepthFormat = format;
    return true;
}

bool RenderTexture::SetColorFormat(int format)
{
    // The plain default is replaced by the device's format now, whereas the HDR default is stored
    // as it is and replaced in Create.
    if (format == kRTFormatDefault)
        format = GetGfxDevice().GetDefaultRenderTextureFormat();
    if (format < 0 || format >= kRTFormatCount)
    {
        ErrorString("Invalid RenderTextureFormat!");
        return false;
    }
    if (RefuseWhenCreated("Setting color format of already created render texture is not supported!"))
        return false;
    m_ColorFormat = format;
    if (IsDepthFormat(format))
        m_TextureSettings.m_Aniso = 0;
    return true;
}

bool RenderTexture::SetMipMap(bool mipMap)
{
    if (RefuseWhenCreated("Setting mipmap mode of already created render texture is not supported!"))
        return false;
    // On a device without render texture mips this stores false, yet the call still returns true.
    m_MipMap = CanUseMipMaps(mipMap);
    UpdateTexelSizeAndMipCount(m_MipMap);
    return true;
}

bool RenderTexture::SetGenerateMips(bool generate)
{
    // Looks at the current mip and depth settings, so those should be set first. The conflicting
    // request is turned into automatic generation with a warning rather than refused.
    if (m_MipMap && m_DepthFormat != 0 && !generate)
    {
        ReportLogMessage("Mipmapped RenderTextures with manual mip generation can't have depth buffer", 0, __FILE__, __LINE__, kLogModeScriptingWarning, GetInstanceID());
        generate = true;
    }
    if (RefuseWhenCreated("Setting mipmap generation of already created render texture is not supported!"))
        return false;
    m_GenerateMips = generate;
    return true;
}

bool RenderTexture::SetSRGBReadWrite(bool sRGB)
{
    if (RefuseWhenCreated("Setting sRGB mode of already created render texture is not supported!"))
        return false;
    // The result depends on the colour format at this moment, so SetColorFormat belongs before
    // this call. The flag can end up false although the call returns true.
    m_SRGB = sRGB && GetActiveColorSpace() == 1 && m_ColorFormat != GetGfxDevice().GetDefaultHDRRenderTextureFormat();
    return true;
}

// Allowed on a created texture, unlike the setters above, because it changes how the texture is
// sampled and not its surfaces. Other formats ignore it.
void RenderTexture::SetShadowCompareMode(int mode)
{
    if (m_ColorFormat != kRTFormatShadowMap || mode == m_ShadowCompareMode)
        return;
    m_ShadowCompareMode = mode;
    ApplySettings();
}

// ---------------------------------------------------------------------------------------------
// Contents

void RenderTexture::DiscardContents(bool color, bool depth)
{
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device == nullptr || !IsCreated())
        return;
    if (color)
    {
        if (m_ColorSurface != nullptr)
            device->DiscardContents(m_ColorSurface);
        // A multisampled texture holds its colour twice, as samples and as the resolved copy, so
        // both are dropped.
        if (m_ResolvedColorSurface != nullptr)
            device->DiscardContents(m_ResolvedColorSurface);
    }
    if (depth && m_DepthSurface != nullptr)
        device->DiscardContents(m_DepthSurface);
}

// Null stands for the back buffer, as it does in SetActive.
void DiscardRenderTargetContents(RenderTexture* rt, bool color, bool depth)
{
    if (rt != nullptr)
    {
        rt->DiscardContents(color, depth);
        return;
    }
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device == nullptr)
        return;
    RenderSurfaceBase* backColor = device->GetBackBufferColorSurface();
    RenderSurfaceBase* backDepth = device->GetBackBufferDepthSurface();
    if (color && backColor != nullptr)
        device->DiscardContents(backColor);
    if (depth && backDepth != nullptr)
        device->DiscardContents(backDepth);
}

void RenderTexture::GrabPixels(int x, int y, int width, int height)
{
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device == nullptr || (!IsCreated() && !Create()))
        return;
    RenderSurfaceBase* color = m_AntiAliasing >= 2 ? m_ResolvedColorSurface : m_ColorSurface;
    if (color == nullptr)
        return;
    // A negative corner shortens the rectangle; the rest is clipped to this texture.
    if (x < 0)
    {
        // Adding the negative corner removes the part outside: x of -10 with a width of 100
        // becomes x 0 with a width of 90. A rectangle wholly outside ends with a width of zero or
        // less and is dropped below.
        width += x;
        x = 0;
    }
    if (y < 0)
    {
        height += y;
        y = 0;
    }
    width = std::min(width, m_Width);
    height = std::min(height, m_Height);
    if (width <= 0 || height <= 0)
        return;
    device->GrabIntoRenderTexture(color, m_DepthSurface, x, y, width, height);
    device->GetFrameStats().counters.renderTargetChanges += 1;
}

void SetRenderTextureCameraHooks(const RenderTextureCameraHooks& hooks) { s_CameraHooks = hooks; }

void RenderTexture::CorrectVerticalTexelSize(bool flipped)
{
    if (NeverFlipRenderTargets(GetGraphicsCaps()))
        return;
    // Starting from the absolute value makes repeated calls harmless: at height 256 the result is
    // -1/256 when flipped and 1/256 when not, whatever sign was there before.
    const float size = std::fabs(m_TexelSizeY);
    m_TexelSizeY = flipped ? -size : size;
}
