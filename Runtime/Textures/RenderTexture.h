// RenderTexture (84): a texture the GPU draws into. Owns up to three device surfaces (colour,
// resolve for anti-aliased targets, depth), made lazily by Create from its settings, and the
// engine's active render target (SetActive / GetActive). Settings change only while no surface
// exists. Main thread only.
#pragma once

#include <cstdint>

#include "Runtime/Textures/Texture.h"

struct RenderSurfaceBase;
struct RectInt;
class RenderTexture;

// What render textures need from the cameras (a module above this one), installed by the camera
// module's class initialisation. Main thread only.
struct RenderTextureCameraHooks
{
    // Every camera drops a target that uses the surface; called before the surface is destroyed.
    void (*releaseTargets)(RenderSurfaceBase* surface, RenderTexture* texture) = nullptr;
    // The back buffer's viewport: the pixel rectangle of a camera in the middle of rendering, else
    // the screen. False leaves the device's back-buffer size.
    bool (*backBufferViewport)(RectInt& out) = nullptr;
};
void SetRenderTextureCameraHooks(const RenderTextureCameraHooks& hooks);

// Render-texture colour formats by the names scripts and stored files use; the values are the
// device's render-texture format numbers (0..21, anything above is invalid).
namespace RenderTextureFormats
{
enum Name : int32_t
{
    Rgba8 = 0, Depth = 1, RgbaHalf = 2, ShadowMap = 3, Rgb565 = 4, Rgba4 = 5, Rgb5A1 = 6, DeviceDefault = 7, Rgb10A2 = 8,
    DeviceDefaultHdr = 9, Unsupported10 = 10, RgbaFloat = 11, RgFloat = 12, RgHalf = 13, RFloat = 14, RHalf = 15, R8 = 16,
    RgbaInt = 17, RgInt = 18, RInt = 19, Bgra8 = 20, Unsupported21 = 21, Count = 22,
};
// Bytes a pixel of the format takes in the memory accounting; 0 for an invalid format.
int GetBytesPerPixel(int format);
bool IsDepth(int format);
} // namespace RenderTextureFormats

class RenderTexture : public Texture
{
    ZAVEL_DECLARE_OBJECT_CLASS(RenderTexture, Texture, 84)
public:
    explicit RenderTexture(MemLabelId label);
    ~RenderTexture() override;

    void CleanupBeforeDelete() override;
    void PostLoadActivate(int mode) override;
    size_t GetExtraMemoryUsage() const override { return size_t(GetMemoryUsage()); }

    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    int GetDimension() const override { return m_Dimension; }
    int GetShadowCompareMode() const override { return m_ShadowCompareMode; }
    int GetDataWidth() const override { return m_Width; }
    int GetDataHeight() const override { return m_Height; }
    void ApplySettings() override;
    void UnloadFromGfxDevice(bool) override {}
    void UploadToGfxDevice() override {}

    bool Create();
    void Release();
    void DestroySurfaces();
    bool IsCreated() const { return m_ColorSurface != nullptr || m_DepthSurface != nullptr; }
    static void ReleaseAll();
    // Binds rt (null: the back buffer). Flags: bit 0 keeps the viewport, bit 2 / bit 3 mark
    // colour / depth contents as not needed (bit 3 also resolves targets that stay bound), bits
    // 1 and 4 go to the device.
    static bool SetActive(RenderTexture* rt, int mipLevel = 0, int cubeFace = -1, uint32_t flags = 0);
    static RenderTexture* GetActive(int index = 0);

    // Marks the contents as not needed (created render textures only).
    void DiscardContents(bool color = true, bool depth = true);
    // Copies a rectangle of the current render target into this one (created on demand),
    // clipped to its size; nothing without a colour surface to copy into.
    void GrabPixels(int x, int y, int width, int height);
    // The vertical texel size is negative while the contents are upside down.
    void CorrectVerticalTexelSize(bool flipped);

    bool SetWidth(int width);
    bool SetHeight(int height);
    bool SetDimension(int dimension);
    bool SetAntiAliasing(int samples);
    bool SetDepthFormat(int format);
    bool SetColorFormat(int format);
    bool SetMipMap(bool mipMap);
    bool SetGenerateMips(bool generate);
    bool SetSRGBReadWrite(bool sRGB);
    void SetShadowCompareMode(int mode);
    void SetVolumeDepth(int depth) { if (!IsCreated()) m_VolumeDepth = depth; }
    // Set by the temporary pool from its request flags: a usage hint for both surfaces, and an
    // extra creation flag (0x20) on the depth surface. Taken at the next creation.
    void SetSurfaceHint(bool hint) { m_SurfaceHint = hint; }
    bool GetSurfaceHint() const { return m_SurfaceHint; }
    void SetDepthSurfaceExtraFlag(bool extra) { m_DepthSurfaceExtraFlag = extra; }

    int GetAntiAliasing() const { return m_AntiAliasing; }
    int GetColorFormat() const { return m_ColorFormat; }
    int GetDepthFormat() const { return m_DepthFormat; }
    bool GetMipMap() const { return m_MipMap; }
    bool GetSRGB() const { return m_SRGB; }
    RenderSurfaceBase* GetColorSurface() const { return m_ColorSurface; }
    RenderSurfaceBase* GetResolvedColorSurface() const { return m_ResolvedColorSurface; }
    RenderSurfaceBase* GetDepthSurface() const { return m_DepthSurface; }
    int GetDepthTextureID() const { return m_DepthTextureID; }
    // Bytes this render texture holds on the device (colour with faces, slices and mips, plus
    // depth), times its samples.
    uint64_t GetMemoryUsage() const;

private:
    bool CanUseMipMaps(bool wanted) const;
    void UpdateTexelSizeAndMipCount(bool mips);
    bool RefuseWhenCreated(const char* message) const;

    int32_t m_Width = 256;
    int32_t m_Height = 256;
    int32_t m_AntiAliasing = 1;
    int32_t m_VolumeDepth = 1;
    int32_t m_ColorFormat = 0;
    int32_t m_DepthFormat = 2;
    int32_t m_Dimension = kTexDim2D;
    int32_t m_ShadowCompareMode = 2;
    bool m_MipMap = false;
    bool m_GenerateMips = true;
    bool m_SRGB = false;
    bool m_SurfaceHint = false;
    bool m_DepthSurfaceExtraFlag = false;
    bool m_DepthTextureBound = false;
    bool m_Reported3D = false;
    int m_DepthTextureID = 0;
    RenderSurfaceBase* m_ColorSurface = nullptr;
    RenderSurfaceBase* m_ResolvedColorSurface = nullptr;
    RenderSurfaceBase* m_DepthSurface = nullptr;
    uint64_t m_RegisteredMemory = 0;
};

// Bytes of a render texture's surfaces, in 64 bits (a 16384 x 16384 float cube map is 24 GiB).
uint64_t RenderTextureMemorySize(int width, int height, int volumeDepth, int colorFormat, int depthFormat, int dimension,
                                 bool mipMap);
// Bytes all created render textures hold on the device.
uint64_t GetRenderTextureMemoryTotal();
// RenderTexture::DiscardContents, or the back buffer's surfaces for a null render texture.
void DiscardRenderTargetContents(RenderTexture* rt, bool color, bool depth);

// Device render surface -> owning render texture.
namespace RenderSurfaceOwnerMap
{
void Set(RenderSurfaceBase* surface, RenderTexture* owner);
void Erase(RenderSurfaceBase* surface);
RenderTexture* Find(RenderSurfaceBase* surface);
} // namespace RenderSurfaceOwnerMap
