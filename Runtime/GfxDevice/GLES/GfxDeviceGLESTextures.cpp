// Textures, uploads, render surfaces and targets, read-back and compute of the OpenGL ES device.
// Every size, count, format and mip level that reaches GL is checked against the texture and
// the data first: a bad one is reported and nothing is written.
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GLES/FramebufferGLES.h"
#include "Runtime/GfxDevice/GLES/DataBufferGLES.h"

#include "Runtime/GfxDevice/GLES/GlslGpuProgramGLESImpl.h"
#include "Runtime/GfxDevice/ComputeUniformShape.h"
#include "Runtime/GfxDevice/TextureConversion.h"
#include "Runtime/Core/Log/LogReport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
    // Desktop GL's enum; the ES headers do not carry it.
    constexpr GLenum kGLTextureLodBias = 0x8501; // GL_TEXTURE_LOD_BIAS

    // Maps a texture's own format to the one its pixels are handed to GL in. UploadTextureGLES and
    // UploadTextureSubDataGLES both look up their format row with the result and convert the
    // pixels when it differs from the input. A compressed format that comes back as
    // kTexFormatRGBA32 is the sign that the data must be decompressed first.
    int UploadFormatFor(int format, const GraphicsCapabilities& caps)
    {
        // The compressed case has to be settled before the switch, whose default returns the
        // format unchanged. An unsupported block format would otherwise reach GL as it is.
        if (IsCompressedTextureFormat(format) && !caps.supportsTextureFormat[format])
            return kTexFormatRGBA32;
        switch (format)
        {
        // A desktop context without bgraSupport 2 gets Alpha8 widened to four bytes per pixel.
        // With bgraSupport 2 the single channel is kept, and UploadTextureGLES sets a swizzle that
        // moves it to alpha when the row stores it as GL_RED.
        case kTexFormatAlpha8: return (caps.isDesktopLevel && caps.gles.bgraSupport != 2) ? kTexFormatRGBA32 : format;
        case kTexFormatARGB4444: return kTexFormatRGBA4444;
        case kTexFormatARGB32: return kTexFormatRGBA32;
        case kTexFormatARGBFloat:
            return caps.supportsTextureFormat[6] ? 6 : (caps.supportsTextureFormat[kTexFormatRGBAFloat] ? kTexFormatRGBAFloat : kTexFormatRGBA32);
        case kTexFormatBGR24: return kTexFormatRGB24;
        // Without BGRA support the bytes are reordered by ConvertPixels. With it the format is
        // kept, though the table may store it as GL_RGBA, in which case the sampling swizzle
        // trades red and blue.
        case kTexFormatBGRA32: return caps.supportsTextureFormat[kTexFormatBGRA32] ? kTexFormatBGRA32 : kTexFormatRGBA32;
        default: return format;
        }
    }

    // Block-compressed rows keep no levels smaller than their block edge: PVRTC rows 39-46 (16,
    // or 8 for 4-bit 2D textures), ETC rows 4. The count drops the levels below the edge.
    int BlockRowMipCount(int row, uint32_t flags, int dimension, int mipCount, int depth)
    {
        // A single level is kept whatever its size, because a texture must have at least level 0.
        if (mipCount <= 1)
            return mipCount;
        // An edge of 1 stands for a row that is not trimmed. ETC rows are recognised by their flag
        // and the PVRTC rows by number just below, so a block format added to the table keeps its
        // full chain unless it is named here.
        int edge = (flags & kGLFormatETC) ? 4 : 1;
        if (row == 39 || row == 40 || row == 43 || row == 44)
            edge = 16;
        else if (row == 41 || row == 42 || row == 45 || row == 46)
            edge = dimension == kTexDim2D ? 8 : 16;
        if (edge == 1)
            return mipCount; // not a block row: the depth of a 3D texture takes no levels away
        // The full chain of an edge-sized image counts the edge level itself, so one is added back
        // when it is subtracted. For an ETC texture of 256x256 with 9 levels, a 4x4 image has 3
        // levels (4, 2, 1), and 9 - 3 + 1 = 7 levels remain, 256 down to 4. A count below 3 gives
        // 1.
        const int unused = CalculateMipMapCount(edge, edge, depth);
        return mipCount < unused ? 1 : mipCount - unused + 1;
    }

    // Converts one image of a format into the upload format (pixel by pixel; same size).
    bool ConvertPixels(const uint8_t* src, int srcFormat, uint8_t* dst, int dstFormat, size_t pixels)
    {
        // Equal formats are copied whole. This path relies on a bytes-per-pixel value, so it suits
        // uncompressed formats; compressed data goes through DecompressImage instead.
        if (srcFormat == dstFormat)
        {
            memcpy(dst, src, pixels * GetTextureFormatBytesPerPixel(srcFormat));
            return true;
        }
        // Each pixel is first decoded to RGBA bytes and then written in the target layout, so a
        // new source format needs one case here and not one for each target. An unsupported pair
        // already fails at pixel 0, before anything is written to dst.
        for (size_t i = 0; i < pixels; ++i)
        {
            // Starting from opaque black gives the three-channel sources an alpha of 255 without a
            // line of their own.
            uint8_t rgba[4] = {0, 0, 0, 255};
            switch (srcFormat)
            {
            // Alpha8 becomes white with the stored alpha, so a shader that multiplies by the
            // texture's colour still gets the tint it applies.
            case kTexFormatAlpha8: rgba[0] = rgba[1] = rgba[2] = 255; rgba[3] = src[i]; break;
            // The channel order in a format's name is its byte order in memory: ARGB32 holds alpha
            // in byte 0 and blue in byte 3.
            case kTexFormatARGB32: rgba[0] = src[i * 4 + 1]; rgba[1] = src[i * 4 + 2]; rgba[2] = src[i * 4 + 3]; rgba[3] = src[i * 4]; break;
            case kTexFormatBGRA32: rgba[0] = src[i * 4 + 2]; rgba[1] = src[i * 4 + 1]; rgba[2] = src[i * 4]; rgba[3] = src[i * 4 + 3]; break;
            case kTexFormatBGR24: rgba[0] = src[i * 3 + 2]; rgba[1] = src[i * 3 + 1]; rgba[2] = src[i * 3]; break;
            case kTexFormatRGB24: rgba[0] = src[i * 3]; rgba[1] = src[i * 3 + 1]; rgba[2] = src[i * 3 + 2]; break;
            case kTexFormatRGBA32: memcpy(rgba, src + i * 4, 4); break;
            case kTexFormatARGB4444:
            {
                // The 16-bit value is put together low byte first. As an example, 0xF123 (alpha F,
                // red 1, green 2, blue 3) shifts to 0x1230, the top nibble comes down as 0xF, and
                // the result 0x123F has alpha last.
                const uint16_t v = (uint16_t)(src[i * 2] | (src[i * 2 + 1] << 8));
                // ARGB4444 to RGBA4444: rotate the alpha nibble to the bottom.
                const uint16_t out = (uint16_t)((v << 4) | (v >> 12));
                if (dstFormat == kTexFormatRGBA4444)
                {
                    dst[i * 2] = (uint8_t)out;
                    dst[i * 2 + 1] = (uint8_t)(out >> 8);
                    // The pixel is complete, so this goes on with the next one and skips the RGBA
                    // write-out below, which knows only the 8-bit targets.
                    continue;
                }
                return false;
            }
            default:
                return false;
            }
            // These two layouts are the 8-bit targets. RGB24 drops the fourth byte, which is no
            // loss for the BGR24 source that UploadFormatFor sends there.
            if (dstFormat == kTexFormatRGBA32)
                memcpy(dst + i * 4, rgba, 4);
            else if (dstFormat == kTexFormatRGB24)
                memcpy(dst + i * 3, rgba, 3);
            else
                return false;
        }
        return true;
    }

    // Bytes of one mip level with all its depth slices. Each side is halved by shifting, rounds
    // down and stops at 1: a 5x3 image has levels of 5x3, 2x1 and 1x1. The size check and the
    // upload loop both use this function, so the bytes demanded and the bytes walked cannot drift
    // apart.
    size_t LevelSize(int width, int height, int depth, int level, int format)
    {
        const int w = std::max(1, width >> level), h = std::max(1, height >> level), d = std::max(1, depth >> level);
        return (size_t)ComputeTextureSize(w, h, format) * (size_t)d;
    }
}

// Looks an ID up without creating a record, which operator[] on the map would do. The pointer
// leads into the map, so it must not be used after DeleteTexture has erased the entry.
const TextureGLES* GfxDeviceGLES::FindTexture(int textureID) const
{
    auto it = m_Textures.find(textureID);
    return it == m_Textures.end() ? nullptr : &it->second;
}

// The returned pointer is the GL name carried as an integer, not an address, and must not be
// dereferenced. An unknown ID gives null.
void* GfxDeviceGLES::GetNativeTexturePointer(int textureID)
{
    const TextureGLES* t = FindTexture(textureID);
    return t ? reinterpret_cast<void*>((uintptr_t)t->name) : nullptr;
}

// Gives back the record for an ID and generates a GL name for it on first use. The dimension is
// stored only at that moment: a later call with another dimension returns the texture with its old
// one, so a caller that depends on the dimension has to compare it.
TextureGLES& GfxDeviceGLES::GetOrCreateTexture(int textureID, int dimension)
{
    TextureGLES& t = m_Textures[textureID];
    if (!t.name)
    {
        // GL only reserves a name here. The name becomes a 2D, cube or 3D texture when it is first
        // bound, and the target is then fixed for its lifetime, which is why the dimension is
        // recorded together with it.
        m_Api.gl.GenTextures(1, &t.name);
        t.dimension = dimension;
    }
    return t;
}

// Binds a list of textures and their samplers to units. The entries are independent: one with a
// bad unit is reported and skipped while the rest still take effect.
void GfxDeviceGLES::SetTextures(int stage, int count, const GfxTextureBinding* bindings)
{
    (void)stage;
    if (count <= 0 || !bindings)
        return;
    // The unit also indexes m_State.unitSamplerKind, so it must respect the dispatch's own limit
    // as well as what the context offers.
    const int maxUnits = std::min(GetGraphicsCaps().maxTexUnits, (int)GLDispatchGLES::kMaxUnits);
    for (int i = 0; i < count; ++i)
    {
        const GfxTextureBinding& b = bindings[i];
        if (b.textureUnit < 0 || b.textureUnit >= maxUnits)
        {
            ErrorStringMsg("GfxDeviceGLES: texture unit %d out of range", b.textureUnit);
            continue;
        }
        const TextureGLES* t = FindTexture(b.textureID);
        if (t)
            MarkBarrierPending(3, t->writeStamp); // sampled after a shader wrote it
        // An unknown texture ID binds name 0 to the 2D target, so the unit does not go on sampling
        // the 2D texture an earlier call left there.
        m_Api.BindTextureToUnit(b.textureUnit, t ? t->name : 0, t ? t->dimension : kTexDim2D);
        // A binding may name a built-in sampler (kinds 0-3); otherwise the texture's own
        // parameters apply (sampler 0).
        const int kind = b.samplerUnit >= 0 && b.samplerUnit <= 3 ? b.samplerUnit : 4;
        // The dispatch's shadow skips a sampler the unit already holds (the blit may have changed it).
        if (GetGraphicsCaps().hasComputeShaders && m_Api.gl.BindSampler)
        {
            // A sampler object overrides the filter and wrap stored in the texture, and binding
            // sampler 0 hands control back to them. Without this reset, a unit that once had a
            // built-in sampler would keep it for later textures.
            m_Api.BindSampler(b.textureUnit, kind < 4 ? GetSampler(kind) : 0);
            m_State.unitSamplerKind[b.textureUnit] = (int8_t)kind;
        }
    }
}

// Creates the built-in samplers on first use and keeps them in m_State. Bit 0 of the kind selects
// linear filtering, and kinds 2 and 3 repeat where 0 and 1 clamp; kind 3 is therefore linear and
// repeating. Outside 0 to 3 the result is 0, GL's name for no sampler object.
GLuint GfxDeviceGLES::GetSampler(int kind)
{
    if (kind < 0 || kind > 3)
        return 0;
    if (m_State.samplers[kind])
        return m_State.samplers[kind];
    auto& gl = m_Api.gl;
    GLuint s = 0;
    gl.GenSamplers(1, &s);
    const GLint wrap = kind >= 2 ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    // The same filter serves for minification. It names no mip mode, so a texture read through a
    // built-in sampler uses its base level alone.
    const GLint filter = (kind & 1) ? GL_LINEAR : GL_NEAREST;
    gl.SamplerParameteri(s, GL_TEXTURE_WRAP_S, wrap);
    gl.SamplerParameteri(s, GL_TEXTURE_WRAP_T, wrap);
    if (GetGraphicsCaps().has3DTextures)
        gl.SamplerParameteri(s, GL_TEXTURE_WRAP_R, wrap);
    gl.SamplerParameteri(s, GL_TEXTURE_MAG_FILTER, filter);
    gl.SamplerParameteri(s, GL_TEXTURE_MIN_FILTER, filter);
    m_State.samplers[kind] = s;
    return s;
}

// Checks the settings, stores them in the texture's record and applies them. A bad filter or wrap
// is refused before the record is created or changed, so ApplySamplerSettings can replay what is
// stored at a later time.
void GfxDeviceGLES::SetTextureParams(int textureID, int dimension, int filter, int wrap, int anisoLevel, bool hasMipMaps,
                                     int compareMode, float mipBias, int colorSpace)
{
    if (m_Api.translation.GetTextureTarget(dimension) == kGLNoValue)
        return;
    if (GLTranslationGLES::MagFilter(filter) == kGLNoValue || GLTranslationGLES::WrapMode(wrap) == kGLNoValue)
    {
        ErrorStringMsg("GfxDeviceGLES: invalid sampler settings (filter %d, wrap %d)", filter, wrap);
        return;
    }
    // Settings given before the first upload are kept for it.
    TextureGLES& tex = GetOrCreateTexture(textureID, dimension);
    // sRGB content is decoded; linear content is read as stored, so a texture whose colour space
    // changes after its upload needs no new storage. Other values leave the switch alone.
    const int srgbDecode = colorSpace == kTexColorSpaceSRGB ? kSRGBDecode : colorSpace == kTexColorSpaceLinear ? kSRGBSkipDecode : -1;
    tex.sampler = {filter, wrap, anisoLevel, hasMipMaps, compareMode, srgbDecode, mipBias};
    tex.hasSampler = true;
    // Before the first upload the level count is not known yet, so mip filtering may be left out
    // at this point. CreateTextureStorage sees hasSampler and applies the stored settings again
    // once mipCount is set.
    ApplySamplerSettings(tex);
}

// Turns the stored settings into GL values for the level count the texture has now. The target
// comes from the record's dimension, not from what a later SetTextureParams call passed. The
// texture stays bound to unit 0, which this file uses as its working unit.
void GfxDeviceGLES::ApplySamplerSettings(TextureGLES& tex)
{
    const GLenum target = m_Api.translation.GetTextureTarget(tex.dimension);
    if (target == kGLNoValue || !tex.name)
        return;
    const TextureGLES::Sampler& p = tex.sampler;
    // Both the request and real levels are needed. A texture asked to use mip maps but uploaded
    // with one level gets a plain filter, and trilinear falls back to bilinear.
    const bool mips = p.hasMipMaps && tex.mipCount > 1;
    // Trilinear filtering blends mip levels: a texture without them is filtered bilinearly.
    const int filter = p.filter == kTexFilterTrilinear && !mips ? kTexFilterBilinear : p.filter;
    const GLenum minFilter = GLTranslationGLES::MinFilter(filter, mips);
    const GLenum magFilter = GLTranslationGLES::MagFilter(filter);
    const GLenum wrapMode = GLTranslationGLES::WrapMode(p.wrap);
    if (minFilter == kGLNoValue || magFilter == kGLNoValue || wrapMode == kGLNoValue)
        return;
    m_Api.BindTextureToUnit(0, tex.name, tex.dimension);
    SetSamplerParametersGLES(m_Api, target, minFilter, magFilter, wrapMode, p.aniso, p.compareMode, p.mipBias, p.srgbDecode);
}

// Writes the parameters to whatever texture is bound to the target on the active unit, so the
// caller has to bind first. Optional parameters are guarded by capabilities, because a context
// that does not know an enum answers with a GL error.
void SetSamplerParametersGLES(GLDispatchGLES& api, GLenum target, GLenum minFilter, GLenum magFilter, GLenum wrap, int aniso,
                              int compareMode, float lodBias, int srgbDecode)
{
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    auto& gl = api.gl;
    gl.TexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
    gl.TexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
    if (caps.has3DTextures)
        gl.TexParameteri(target, GL_TEXTURE_WRAP_R, wrap);
    gl.TexParameteri(target, GL_TEXTURE_MAG_FILTER, magFilter);
    gl.TexParameteri(target, GL_TEXTURE_MIN_FILTER, minFilter);
    // The request is limited to what the context allows: 16 with a limit of 8 sets 8. Zero or less
    // leaves the texture's present value in place and does not reset it.
    if (aniso > 0 && caps.hasAnisoFilter)
        gl.TexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, (float)std::min(aniso, caps.maxAnisoLevel));
    // A per-texture mip bias exists on desktop contexts only (GL_TEXTURE_LOD_BIAS).
    if (caps.hasMipLodBias && std::isfinite(lodBias))
        gl.TexParameterf(target, kGLTextureLodBias, lodBias);
    // A comparing texture returns the result of the depth test instead of the depth. Values other
    // than the two handled here change nothing, so a shadow texture keeps the compare mode it was
    // created with.
    if (caps.hasNativeShadowMap)
    {
        if (compareMode == kTexCompareLessEqual)
        {
            gl.TexParameteri(target, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
            gl.TexParameteri(target, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        }
        else if (compareMode == kTexCompareNone)
            gl.TexParameteri(target, GL_TEXTURE_COMPARE_MODE, GL_NONE);
    }
    // The switch works at sampling time and leaves the stored texels alone. The value -1, which
    // SetTextureParams passes for an unknown colour space, matches neither branch.
    if (caps.gles.hasSRGBDecode)
    {
        if (srgbDecode == kSRGBSkipDecode)
            gl.TexParameteri(target, GL_TEXTURE_SRGB_DECODE_EXT, GL_SKIP_DECODE_EXT);
        else if (srgbDecode == kSRGBDecode)
            gl.TexParameteri(target, GL_TEXTURE_SRGB_DECODE_EXT, GL_DECODE_EXT);
    }
}

// Readies a texture for storage of the given shape and leaves it bound on unit 0, where the
// callers then write to it. Afterwards tex.immutable tells them how: true means the levels exist
// and are filled with the SubImage calls, false means the caller must still specify each level
// with a TexImage call. False is returned with the contents untouched.
bool GfxDeviceGLES::CreateTextureStorage(TextureGLES& tex, int row, int width, int height, int depth, int mipCount)
{
    const GLFormatDesc& d = m_Api.translation.GetFormatRow(row);
    auto& gl = m_Api.gl;
    const GLenum target = m_Api.translation.GetTextureTarget(tex.dimension);
    if (target == kGLNoValue)
        return false;
    m_Api.BindTextureToUnit(0, tex.name, tex.dimension);
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    // This asks GL once for a texture registered from outside. When its storage turns out to be
    // fixed, the record takes over the shape of the present upload, and later uploads are compared
    // with that shape.
    if (tex.external && !tex.immutable && caps.gles.hasTextureStorage && gl.GetTexParameteriv)
    {
        // A texture made elsewhere may have immutable storage already: it is filled, not
        // specified again (GL refuses that).
        GLint fixed = 0;
        gl.GetTexParameteriv(target, GL_TEXTURE_IMMUTABLE_FORMAT, &fixed);
        if (fixed == GL_TRUE)
        {
            tex.immutable = true;
            tex.width = width, tex.height = height, tex.depth = depth, tex.mipCount = mipCount, tex.formatRow = row;
        }
    }
    // Keeping the storage saves a new allocation, and the name stays the same, so framebuffers and
    // unit bindings that refer to it remain valid. A difference in size, level count or format row
    // leads on to the cases below.
    if (tex.immutable && tex.width == width && tex.height == height && tex.depth == depth && tex.mipCount == mipCount &&
        tex.formatRow == row)
        return true; // same storage: the upload replaces the contents
    if (tex.immutable && tex.external)
    {
        // The name belongs to whoever registered it: it is never deleted or replaced here.
        ErrorStringMsg("GfxDeviceGLES: native texture %u has fixed storage of %dx%dx%d with %d levels; an upload of "
                       "%dx%dx%d with %d levels is refused", tex.name, tex.width, tex.height, tex.depth, tex.mipCount,
                       width, height, depth, mipCount);
        return false;
    }
    if (tex.immutable)
    {
        // Immutable storage cannot be resized: start over with a fresh name.
        m_Api.ForgetTexture(tex.name);
        // The dispatch has to forget the name before it is deleted. GL may hand the same number
        // out again, and a stale cache entry would then make the binding below look as if it were
        // already in place.
        gl.DeleteTextures(1, &tex.name);
        gl.GenTextures(1, &tex.name);
        tex.immutable = false;
        m_Api.BindTextureToUnit(0, tex.name, tex.dimension);
    }
    // With glTexStorage the whole chain is allocated in one call and its format and size are fixed
    // from then on. Rows without the flag, and level 1 contexts, leave the record mutable for the
    // caller to fill.
    if ((d.flags & kGLFormatImmutable) && gl.TexStorage2D && m_Api.level != 1)
    {
        if (tex.dimension == kTexDim3D)
            gl.TexStorage3D(target, mipCount, d.internalFormat, width, height, depth);
        else
            gl.TexStorage2D(target, mipCount, d.internalFormat, width, height);
        tex.immutable = true;
    }
    if (caps.gles.isNotES2)
        gl.TexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
    // A chain may end before 1x1, for instance after BlockRowMipCount has trimmed it, and GL
    // treats a texture with missing levels as incomplete. With 7 levels the last index is 6.
    gl.TexParameteri(target, GL_TEXTURE_MAX_LEVEL, mipCount - 1);
    // Sampling must work without SetTextureParams: bilinear, clamped, mip maps when present.
    gl.TexParameteri(target, GL_TEXTURE_MIN_FILTER, mipCount > 1 ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    gl.TexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.TexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    tex.width = width;
    tex.height = height;
    tex.depth = depth;
    tex.mipCount = mipCount;
    tex.formatRow = row;
    // The stored settings come after the defaults and after mipCount is recorded. In the other
    // order the defaults would overwrite them, or the mip filter would be chosen for the old level
    // count.
    if (tex.hasSampler)
        ApplySamplerSettings(tex);
    return true;
}

// Uploads checked data for all three dimensions. It picks the upload format, finds the GL row,
// readies the storage, then walks the faces and within each face the levels, converting where
// needed. The callers must have run CheckUploadArgs, because the source pointer is advanced here
// without comparing it to dataSize.
bool GfxDeviceGLES::UploadTextureGLES(TextureGLES& tex, const uint8_t* data, size_t dataSize, int width, int height, int depth,
                                 int format, int mipCount, int faceCount, size_t faceSize, bool srgb)
{
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    const int upload = UploadFormatFor(format, caps);
    // For a compressed format UploadFormatFor either keeps the format or answers RGBA32, so a
    // difference here means decompression and not a reordering of pixels.
    const bool decompress = IsCompressedTextureFormat(format) && upload != format;
    if (decompress)
    {
        if (!CanDecompressTextureFormat(format))
        {
            ErrorStringMsg("GfxDeviceGLES: compressed texture format %d is not supported on this device and cannot be decompressed", format);
            return false;
        }
        PrintfConsole("%s", TextureDecompressionWarningLine(format));
    }
    // The row ties a format to its GL enums, and sRGB content may get a row of its own. Zero or
    // less means that the table has none.
    const int row = m_Api.translation.GetTextureFormatRow(upload, srgb);
    if (row <= 0)
    {
        ErrorStringMsg("GfxDeviceGLES: texture format %d cannot be uploaded", format);
        return false;
    }
    const GLFormatDesc& d = m_Api.translation.GetFormatRow(row);
    // Decompressed data is uploaded as plain pixels: every level stays.
    const int levels = decompress ? mipCount : BlockRowMipCount(row, d.flags, tex.dimension, mipCount, depth);
    if (!CreateTextureStorage(tex, row, width, height, depth, levels))
        return false;
    auto& gl = m_Api.gl;
    // Source rows are packed without padding. GL's default alignment of 4 would expect a row of
    // three RGB24 pixels to take 12 bytes instead of 9, which skews the image and reads past the
    // end of the data.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    std::vector<uint8_t> converted;
    // ES 2 requires the internal format of glTexImage2D to equal the external one and has no sized
    // formats, so level 1 contexts pass the external enum twice.
    const GLenum internal = m_Api.level == 1 ? d.externalFormat : d.internalFormat;
    for (int face = 0; face < faceCount; ++face)
    {
        // Each face is found from the start of the data, not from where the previous face ended.
        // That skips padding between faces and also the small levels that BlockRowMipCount left
        // out.
        const uint8_t* src = data + (size_t)face * faceSize;
        for (int level = 0; level < levels; ++level)
        {
            const int w = std::max(1, width >> level), h = std::max(1, height >> level), dd = std::max(1, depth >> level);
            // The step through the source is measured in the source format. The converted size can
            // differ, as when Alpha8 grows from one byte to four, so it is kept apart in
            // uploadSize.
            const size_t srcSize = LevelSize(width, height, depth, level, format);
            const uint8_t* pixels = src;
            size_t uploadSize = srcSize;
            if (decompress)
            {
                // No depth factor is needed, because UploadTexture3D refuses compressed formats
                // and a compressed image here is a single 2D image or cube face.
                converted.resize((size_t)w * h * 4);
                if (!DecompressImage(src, srcSize, format, w, h, converted.data(), converted.size()))
                {
                    ErrorStringMsg("GfxDeviceGLES: texture format %d could not be decompressed", format);
                    return false;
                }
                pixels = converted.data();
                uploadSize = converted.size();
            }
            else if (upload != format)
            {
                // The slices of a 3D level lie one after another, so they are converted in one run
                // of w * h * dd pixels.
                const size_t pixelCount = (size_t)w * h * dd;
                converted.resize(pixelCount * GetTextureFormatBytesPerPixel(upload));
                if (!ConvertPixels(src, format, converted.data(), upload, pixelCount))
                {
                    ErrorStringMsg("GfxDeviceGLES: no conversion from texture format %d to %d", format, upload);
                    return false;
                }
                pixels = converted.data();
                uploadSize = converted.size();
            }
            GLenum target = m_Api.translation.GetTextureTarget(tex.dimension);
            // The six face enums are consecutive, so face 0 is +X, face 1 is -X, and so on to face
            // 5, -Z. The data has to be in that order.
            if (tex.dimension == kTexDimCUBE)
                target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + face;
            // Block formats go through the compressed entry points, which take a byte count in
            // place of a format and type. Whether a row is compressed is asked of the upload row,
            // so decompressed data takes the plain path.
            if (d.flags & kGLFormatCompressed)
            {
                if (tex.immutable)
                    gl.CompressedTexSubImage2D(target, level, 0, 0, w, h, d.internalFormat, (GLsizei)uploadSize, pixels);
                else
                    gl.CompressedTexImage2D(target, level, d.internalFormat, w, h, 0, (GLsizei)uploadSize, pixels);
            }
            else if (tex.dimension == kTexDim3D)
            {
                if (tex.immutable)
                    gl.TexSubImage3D(target, level, 0, 0, 0, w, h, dd, d.externalFormat, d.type, pixels);
                else
                    gl.TexImage3D(target, level, internal, w, h, dd, 0, d.externalFormat, d.type, pixels);
            }
            else if (tex.immutable)
                gl.TexSubImage2D(target, level, 0, 0, w, h, d.externalFormat, d.type, pixels);
            else
                gl.TexImage2D(target, level, internal, w, h, 0, d.externalFormat, d.type, pixels);
            src += srcSize;
        }
    }
    (void)dataSize;
    // The record keeps the format the caller named, not the one uploaded. Render textures hold -1
    // here, and BindRandomWriteTexture tells the two apart by that value.
    tex.format = format;
    // Formats the table stores in a layout GL samples differently get a swizzle: Alpha8 kept in
    // the red channel, BGRA kept byte for byte as RGBA (red and blue trade places when sampled).
    const GLint* swizzle = nullptr;
    static const GLint kAlphaFromRed[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
    static const GLint kBlueRedSwapped[4] = {GL_BLUE, GL_GREEN, GL_RED, GL_ALPHA};
    static const GLint kIdentity[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    // Decompressed data is already in RGBA order and needs no swizzle. For example, with
    // kAlphaFromRed a stored value of 128 samples as black with an alpha of 128/255.
    if (caps.gles.bgraSupport == 2 && m_Api.level != 1 && !decompress)
    {
        if (format == kTexFormatAlpha8 && d.externalFormat == GL_RED)
            swizzle = kAlphaFromRed;
        else if (upload == kTexFormatBGRA32 && d.externalFormat == GL_RGBA)
            swizzle = kBlueRedSwapped;
    }
    // The swizzle parameters are touched only when this upload needs one or an earlier one left
    // one behind. In the second case the identity values are written and tex.swizzled goes back to
    // false.
    if (swizzle || tex.swizzled)
    {
        // A texture re-uploaded in another format must not keep the old swizzle.
        const GLenum target = m_Api.translation.GetTextureTarget(tex.dimension);
        const GLint* values = swizzle ? swizzle : kIdentity;
        gl.TexParameteri(target, GL_TEXTURE_SWIZZLE_R, values[0]);
        gl.TexParameteri(target, GL_TEXTURE_SWIZZLE_G, values[1]);
        gl.TexParameteri(target, GL_TEXTURE_SWIZZLE_B, values[2]);
        gl.TexParameteri(target, GL_TEXTURE_SWIZZLE_A, values[3]);
        tex.swizzled = swizzle != nullptr;
    }
    return true;
}

namespace
{
    // Total bytes of a mip chain (all faces), or 0 when a size overflows.
    size_t ChainSize(int width, int height, int depth, int format, int mipCount, int faces)
    {
        // The chain of one face is added up level by level, then multiplied by the face count. A
        // 4x4 RGBA32 image with 3 levels needs 64 + 16 + 4 = 84 bytes. A level of size 0 makes the
        // whole result 0, which CheckUploadArgs reports as too large.
        size_t total = 0;
        for (int level = 0; level < mipCount; ++level)
        {
            const size_t s = LevelSize(width, height, depth, level, format);
            if (s == 0)
                return 0;
            total += s;
        }
        return total * (size_t)faces;
    }

    // Common check of the full uploads, run before a texture record is made, so a refused upload
    // leaves no trace. The order matters: the size must be valid before the mip count is compared
    // with it, and the format before bytes are computed. faceSize is null for 2D and 3D textures;
    // for cubes it is read and may be filled in.
    bool CheckUploadArgs(const char* what, const void* data, size_t dataSize, int width, int height, int depth, int format,
                         int mipCount, int maxSize, int faces, size_t* faceSize)
    {
        if (width <= 0 || height <= 0 || depth <= 0 || width > maxSize || height > maxSize || depth > maxSize)
        {
            ErrorStringMsg("%s: size %dx%dx%d is not supported (limit %d)", what, width, height, depth, maxSize);
            return false;
        }
        // A format must have either a pixel size or a block layout. The range test comes first and
        // stops the evaluation, so the size queries are not reached with a value outside the enum.
        if (format <= 0 || format >= kTexFormatCount || (GetTextureFormatBytesPerPixel(format) == 0 && !IsCompressedTextureFormat(format)) ||
            ComputeTextureSize(1, 1, format) == 0)
        {
            ErrorStringMsg("%s: unknown texture format %d", what, format);
            return false;
        }
        // Zero levels are refused, and so are more levels than it takes to get down to 1x1: a
        // 256x256 texture may have at most 9.
        if (mipCount <= 0 || mipCount > CalculateMipMapCount(width, height, depth))
        {
            ErrorStringMsg("%s: mip count %d is invalid for %dx%dx%d", what, mipCount, width, height, depth);
            return false;
        }
        const size_t need = ChainSize(width, height, depth, format, mipCount, 1);
        if (need == 0)
        {
            ErrorStringMsg("%s: texture too large", what);
            return false;
        }
        if (faceSize)
        {
            // A face size of 0 means that the faces follow each other directly, and the caller
            // gets the real distance back. UploadTextureCube passes that value on as the stride
            // between faces.
            if (*faceSize == 0)
                *faceSize = need;
            if (*faceSize < need)
            {
                ErrorStringMsg("%s: face size %zu is smaller than the %zu bytes of a face", what, *faceSize, need);
                return false;
            }
        }
        // The last face needs no padding behind it. With 84 bytes per face, a face size of 100 and
        // 6 faces, the data must hold 5 * 100 + 84 = 584 bytes, not 600.
        const size_t total = faceSize ? *faceSize * (size_t)(faces - 1) + need : need;
        if (!data || dataSize < total)
        {
            ErrorStringMsg("%s: %zu bytes of data for a texture that needs %zu", what, data ? dataSize : 0, total);
            return false;
        }
        return true;
    }
}

// Validates and uploads a complete 2D texture with its levels. The record is fetched after the
// checks, and the memory count changes only when the upload succeeds. It counts the bytes the
// caller supplied, which can differ from what GL allocates after a conversion. A colorSpace of 1
// asks for an sRGB row.
bool GfxDeviceGLES::UploadTexture2D(int textureID, int dimension, const void* data, size_t dataSize, int width, int height,
                                    int format, int mipCount, uint32_t uploadFlags, int colorSpace)
{
    (void)uploadFlags;
    if (dimension != kTexDim2D)
    {
        ErrorStringMsg("UploadTexture2D: dimension %d is not two-dimensional", dimension);
        return false;
    }
    if (!CheckUploadArgs("UploadTexture2D", data, dataSize, width, height, 1, format, mipCount, GetGraphicsCaps().maxTextureSize, 1, nullptr))
        return false;
    TextureGLES& tex = GetOrCreateTexture(textureID, kTexDim2D);
    const bool ok = UploadTextureGLES(tex, (const uint8_t*)data, dataSize, width, height, 1, format, mipCount, 1, 0, colorSpace == 1);
    if (ok)
        SetTextureMemory(textureID, dataSize);
    return ok;
}

// The same path for a cube: one size serves as width and height, and the limit is the cube map
// limit. The address of faceSize is passed to the check so that a 0 is replaced before the upload
// steps from face to face with it.
bool GfxDeviceGLES::UploadTextureCube(int textureID, const void* data, size_t dataSize, size_t faceSize, int size, int format,
                                      int mipCount, uint32_t uploadFlags, int colorSpace)
{
    (void)uploadFlags;
    if (!CheckUploadArgs("UploadTextureCube", data, dataSize, size, size, 1, format, mipCount, GetGraphicsCaps().maxCubeMapSize, 6, &faceSize))
        return false;
    TextureGLES& tex = GetOrCreateTexture(textureID, kTexDimCUBE);
    // The ID may already belong to a texture of another dimension, for which GetOrCreateTexture
    // returns the old record. Face uploads against that record's name would be refused by GL.
    if (tex.dimension != kTexDimCUBE)
    {
        ErrorStringMsg("UploadTextureCube: texture %d is not a cube map", textureID);
        return false;
    }
    const bool ok = UploadTextureGLES(tex, (const uint8_t*)data, dataSize, size, size, 1, format, mipCount, 6, faceSize, colorSpace == 1);
    if (ok)
        SetTextureMemory(textureID, dataSize);
    return ok;
}

// The same path for a volume, uploaded as linear content. Depth halves along with width and height
// from level to level: 16x16x4 is followed by 8x8x2 and then 4x4x1.
bool GfxDeviceGLES::UploadTexture3D(int textureID, const void* data, size_t dataSize, int width, int height, int depth,
                                    int format, int mipCount, uint32_t uploadFlags)
{
    (void)uploadFlags;
    if (!GetGraphicsCaps().has3DTextures)
    {
        ErrorString("UploadTexture3D: 3D textures are not supported");
        return false;
    }
    // The upload loop hands compressed and decompressed data to the 2D entry points one image at a
    // time, so a compressed volume has to be stopped here.
    if (IsCompressedTextureFormat(format))
    {
        ErrorStringMsg("UploadTexture3D: compressed format %d is not supported for 3D textures", format);
        return false;
    }
    if (!CheckUploadArgs("UploadTexture3D", data, dataSize, width, height, depth, format, mipCount, GetGraphicsCaps().maxTextureSize, 1, nullptr))
        return false;
    TextureGLES& tex = GetOrCreateTexture(textureID, kTexDim3D);
    const bool ok = UploadTextureGLES(tex, (const uint8_t*)data, dataSize, width, height, depth, format, mipCount, 1, 0, false);
    if (ok)
        SetTextureMemory(textureID, dataSize);
    return ok;
}

// Replaces a rectangle of one level of an existing 2D texture. Unlike the full uploads it does not
// create a record: the storage must be there, and the level, rectangle, format and data size are
// checked against it before UploadTextureSubDataGLES writes.
bool GfxDeviceGLES::UploadTextureSubData2D(int textureID, const void* data, size_t dataSize, int mip, int x, int y, int width,
                                           int height, int format, int colorSpace)
{
    (void)colorSpace;
    auto it = m_Textures.find(textureID);
    if (it == m_Textures.end() || !it->second.name || it->second.dimension != kTexDim2D)
    {
        ErrorStringMsg("UploadTextureSubData2D: texture %d has no 2D storage", textureID);
        return false;
    }
    TextureGLES& tex = it->second;
    if (mip < 0 || mip >= tex.mipCount)
    {
        ErrorStringMsg("UploadTextureSubData2D: mip level %d of a texture with %d levels", mip, tex.mipCount);
        return false;
    }
    const int lw = std::max(1, tex.width >> mip), lh = std::max(1, tex.height >> mip);
    // Comparing width with lw - x avoids the sum x + width, which could overflow for large
    // arguments. On a level 64 texels wide, a rectangle starting at 48 may be at most 16 wide.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || width > lw - x || height > lh - y)
    {
        ErrorStringMsg("UploadTextureSubData2D: rectangle %d,%d %dx%d outside level %d (%dx%d)", x, y, width, height, mip, lw, lh);
        return false;
    }
    // A compressed image can only be replaced in whole blocks, and this path works on single
    // pixels.
    if (IsCompressedTextureFormat(format) || GetTextureFormatBytesPerPixel(format) == 0)
    {
        ErrorStringMsg("UploadTextureSubData2D: format %d cannot be uploaded in parts", format);
        return false;
    }
    const size_t need = ComputeTextureSize(width, height, format);
    if (!data || dataSize < need)
    {
        ErrorStringMsg("UploadTextureSubData2D: %zu bytes of data for a rectangle that needs %zu", data ? dataSize : 0, need);
        return false;
    }
    return UploadTextureSubDataGLES(tex, format, (const uint8_t*)data, x, y, mip, width, height, false);
}

// Converts the rectangle the way a full upload would and writes it into the level. The arguments
// have been checked by UploadTextureSubData2D. From the format row it takes only the external
// format and type, since the storage already exists.
bool GfxDeviceGLES::UploadTextureSubDataGLES(TextureGLES& tex, int format, const uint8_t* data, int x, int y, int mip, int width,
                                             int height, bool srgb)
{
    const int upload = UploadFormatFor(format, GetGraphicsCaps());
    const int row = m_Api.translation.GetTextureFormatRow(upload, srgb);
    const GLFormatDesc& d = m_Api.translation.GetFormatRow(row);
    // The pixels must have the channel layout the storage was made with. An RGB24 rectangle for a
    // texture stored as RGBA, for example, is refused with a message.
    if (row <= 0 || m_Api.translation.GetFormatRow(tex.formatRow).externalFormat != d.externalFormat)
    {
        ErrorStringMsg("UploadTextureSubData2D: format %d does not match the texture's storage", format);
        return false;
    }
    std::vector<uint8_t> converted;
    const uint8_t* pixels = (const uint8_t*)data;
    if (upload != format)
    {
        converted.resize((size_t)width * height * GetTextureFormatBytesPerPixel(upload));
        if (!ConvertPixels(pixels, format, converted.data(), upload, (size_t)width * height))
            return false;
        pixels = converted.data();
    }
    m_Api.BindTextureToUnit(0, tex.name, kTexDim2D);
    m_Api.gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    m_Api.gl.TexSubImage2D(GL_TEXTURE_2D, mip, x, y, width, height, d.externalFormat, d.type, pixels);
    return true;
}

void GfxDeviceGLES::CreateSparseTexture(int textureID, int width, int height, int format, int mipCount, int& tileWidth, int& tileHeight)
{
    CreateSparseTextureGLES(textureID, width, height, format, mipCount, tileWidth, tileHeight);
}

void GfxDeviceGLES::UploadSparseTextureTile(int textureID, int tileX, int tileY, int mip, const void* data, size_t dataSize)
{
    UploadSparseTextureTileGLES(textureID, tileX, tileY, mip, data, dataSize);
}

// Drops only the tile bookkeeping. The GL texture stays until DeleteTexture removes it, which
// calls this on its way.
void GfxDeviceGLES::DeleteSparseTextureGLES(int textureID)
{
    m_SparseTextures.erase(textureID);
}

// Creates a 2D texture whose memory is committed tile by tile. The order is fixed by GL: query the
// page size, mark the texture as sparse, allocate the storage, then ask how many levels are tiled.
// The record in m_SparseTextures is written last, so after a failure UploadSparseTextureTile finds
// nothing and returns.
void GfxDeviceGLES::CreateSparseTextureGLES(int textureID, int width, int height, int format, int mipCount, int& tileWidth, int& tileHeight)
{
    // The outputs get a harmless value before the first early return, so a caller that divides by
    // the tile size does not divide by zero after a failure.
    tileWidth = tileHeight = 1;
    m_SparseTextures.erase(textureID);
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    auto& gl = m_Api.gl;
    if (!caps.hasSparseTextures || !gl.TexPageCommitment || !gl.GetInternalformativ || !gl.TexStorage2D || m_Api.level == 1)
    {
        ErrorString("CreateSparseTexture: sparse textures are not supported on this device");
        return;
    }
    if (width <= 0 || height <= 0 || width > caps.maxTextureSize || height > caps.maxTextureSize || mipCount <= 0 ||
        mipCount > CalculateMipMapCount(width, height, 1) || format <= 0 || format >= kTexFormatCount || ComputeTextureSize(1, 1, format) == 0)
    {
        ErrorStringMsg("CreateSparseTexture: %dx%d with %d levels of format %d is not a valid texture", width, height, mipCount, format);
        return;
    }
    const int row = m_Api.translation.GetTextureFormatRow(format, false);
    if (row <= 0 || (IsCompressedTextureFormat(format) && !caps.supportsTextureFormat[format]))
    {
        ErrorStringMsg("CreateSparseTexture: format %d is not supported", format);
        return;
    }
    const GLFormatDesc& d = m_Api.translation.GetFormatRow(row);
    // Sparse storage is chosen before the storage exists: a texture that had storage starts over.
    TextureGLES& tex = GetOrCreateTexture(textureID, kTexDim2D);
    if (tex.immutable || tex.dimension != kTexDim2D)
    {
        // Framebuffers that have the old name attached go first, then the dispatch's cached
        // bindings, then the name itself. GL can reuse the number, and anything still keyed by it
        // would then point at a different texture. Assigning a fresh record also clears sampler
        // settings and stamps of the old texture.
        DestroyFramebuffersUsing(tex.name, false);
        m_Api.ForgetTexture(tex.name);
        gl.DeleteTextures(1, &tex.name);
        tex = TextureGLES();
        gl.GenTextures(1, &tex.name);
    }
    m_Api.BindTextureToUnit(0, tex.name, kTexDim2D);
    GLint tw = 0, th = 0;
    // The page size depends on the internal format and is given in texels, so it is asked for
    // after the format row is known.
    gl.GetInternalformativ(GL_TEXTURE_2D, d.internalFormat, GL_VIRTUAL_PAGE_SIZE_X_EXT, 1, &tw);
    gl.GetInternalformativ(GL_TEXTURE_2D, d.internalFormat, GL_VIRTUAL_PAGE_SIZE_Y_EXT, 1, &th);
    // Both sides must be a whole number of tiles. With tiles of 256x256 a width of 1024 makes 4
    // columns, while 1000 leaves a remainder and is refused. A page size of 0 means the format has
    // no sparse layout, and testing it first keeps the remainder from dividing by zero.
    if (tw <= 0 || th <= 0 || width % tw != 0 || height % th != 0)
    {
        ErrorStringMsg("Sparse textures on OpenGL must be multiple of tile size. Tile size for this format is %ix%i; "
                       "trying to create texture of size %ix%i", tw, th, width, height);
        return;
    }
    // The sparse switch has to be set before glTexStorage2D, because the storage cannot be changed
    // afterwards.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SPARSE_EXT, GL_TRUE);
    gl.TexStorage2D(GL_TEXTURE_2D, mipCount, d.internalFormat, width, height);
    // Levels below this count are tiled, and the rest form the mip tail. With 11 levels of which 3
    // are sparse, levels 0 to 2 take tiles and the tail starts at level 3. The clamp keeps the
    // value usable as a level index and as a comparison with mipCount.
    GLint levels = 0;
    gl.GetTexParameteriv(GL_TEXTURE_2D, GL_NUM_SPARSE_LEVELS_EXT, &levels);
    levels = std::clamp<GLint>(levels, 0, mipCount);
    if (levels < mipCount)
        // The mip tail is not tiled: commit it whole.
        gl.TexPageCommitment(GL_TEXTURE_2D, levels, 0, 0, 0, std::max(width >> levels, 1), std::max(height >> levels, 1), 1, GL_TRUE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, mipCount - 1);
    tex.width = width;
    tex.height = height;
    tex.depth = 1;
    tex.mipCount = mipCount;
    tex.format = format;
    tex.formatRow = row;
    tex.immutable = true;
    m_SparseTextures[textureID] = SparseTextureGLES{width, height, tw, th, levels, format};
    tileWidth = tw;
    tileHeight = th;
}

// Commits and fills one tile, or releases it when data is null. Tile coordinates count tiles of
// the given level, not texels. An ID without a sparse record is ignored silently.
void GfxDeviceGLES::UploadSparseTextureTileGLES(int textureID, int tileX, int tileY, int mip, const void* data, size_t dataSize)
{
    auto it = m_SparseTextures.find(textureID);
    const TextureGLES* tex = FindTexture(textureID);
    if (it == m_SparseTextures.end() || !tex)
        return;
    const SparseTextureGLES& sp = it->second;
    if (mip < 0 || mip >= tex->mipCount || tileX < 0 || tileY < 0)
    {
        ErrorStringMsg("UploadSparseTextureTile: tile %d,%d of level %d is outside the texture", tileX, tileY, mip);
        return;
    }
    const int levelWidth = std::max(1, sp.width >> mip), levelHeight = std::max(1, sp.height >> mip);
    // The products are formed in 64 bits, so a huge tile index ends in the range check below and
    // does not wrap round to a valid position.
    const int64_t x = (int64_t)tileX * sp.tileWidth, y = (int64_t)tileY * sp.tileHeight;
    if (x >= levelWidth || y >= levelHeight)
    {
        ErrorStringMsg("UploadSparseTextureTile: tile %d,%d of level %d is outside the texture", tileX, tileY, mip);
        return;
    }
    // A tile at the edge of a small level is clipped to the level.
    const int w = (int)std::min<int64_t>(sp.tileWidth, levelWidth - x), h = (int)std::min<int64_t>(sp.tileHeight, levelHeight - y);
    // The demand is for the clipped tile: with tiles of 128x128, a level of 64x64 asks for 64x64
    // texels. The caller must pack the data to that smaller width. A release carries no data and
    // skips the check.
    const size_t need = ComputeTextureSize(w, h, sp.format);
    if (data && dataSize < need)
    {
        ErrorStringMsg("UploadSparseTextureTile: %zu bytes of data for a tile that needs %zu", dataSize, need);
        return;
    }
    auto& gl = m_Api.gl;
    m_Api.BindTextureToUnit(0, tex->name, kTexDim2D);
    // Pages are committed before the texels are written, since writes to uncommitted pages are
    // lost. Levels of the mip tail were committed at creation and are left out, so passing null
    // for one of them releases nothing.
    if (mip < sp.sparseLevels)
        gl.TexPageCommitment(GL_TEXTURE_2D, mip, (GLint)x, (GLint)y, 0, w, h, 1, data ? GL_TRUE : GL_FALSE);
    if (!data)
        return;
    const GLFormatDesc& d = m_Api.translation.GetFormatRow(tex->formatRow);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The byte count passed for a compressed tile is the computed one, not dataSize, because GL
    // refuses a count that does not match the rectangle exactly.
    if (d.flags & kGLFormatCompressed)
        gl.CompressedTexSubImage2D(GL_TEXTURE_2D, mip, (GLint)x, (GLint)y, w, h, d.internalFormat, (GLsizei)need, data);
    else
        gl.TexSubImage2D(GL_TEXTURE_2D, mip, (GLint)x, (GLint)y, w, h, d.externalFormat, d.type, data);
}

// Labels the GL object for debugging tools. The same kind, 8, is used by LabelFramebuffer when it
// reads texture labels back to name a framebuffer.
void GfxDeviceGLES::SetTextureName(int textureID, const char* name)
{
    if (const TextureGLES* t = FindTexture(textureID))
        m_Api.SetObjectLabel(8, t->name, name, GetGraphicsCaps());
}

void GfxDeviceGLES::SetBufferName(GfxBuffer* buffer, const char* name)
{
    if (buffer)
        m_Api.SetObjectLabel(0, static_cast<GfxBufferGLES*>(buffer)->name, name, GetGraphicsCaps());
}

// Removes a texture together with everything that refers to it. The memory count and the sparse
// record are cleared even when no texture record exists. A name registered from outside is dropped
// from the device but not deleted, since its owner still holds it.
void GfxDeviceGLES::DeleteTexture(int textureID)
{
    SetTextureMemory(textureID, 0);
    DeleteSparseTextureGLES(textureID);
    auto it = m_Textures.find(textureID);
    if (it == m_Textures.end())
        return;
    if (it->second.name)
    {
        // As in the sparse path, the framebuffers and cached bindings have to go before the name
        // does, or a new object with the same number would be mistaken for the old one.
        DestroyFramebuffersUsing(it->second.name, false);
        m_Api.ForgetTexture(it->second.name);
        if (!it->second.external)
            m_Api.gl.DeleteTextures(1, &it->second.name);
    }
    m_Textures.erase(it);
}

// ---------------------------------------------------------------------------------------------
// Render surfaces and targets

bool GfxDeviceGLES::CreateRenderColorSurfacePlatform(RenderSurfaceBase* surface, int format)
{
    // Checks format, size and shape, then leaves the GL work to CreateColorSurfaceGLES. An early
    // return of false leaves the surface without a renderbuffer or texture storage from this call.
    RenderSurfaceGLES* s = static_cast<RenderSurfaceGLES*>(surface);
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    if ((s->flags & kSurfaceNoStorage) && (format == kRTFormatDepth || format == kRTFormatShadowMap))
        return true; // a depth texture's colour surface: its depth surface holds the texture
    const int row = m_Api.translation.GetRenderTextureFormatRow(format, (s->flags & kSurfaceSRGB) != 0);
    if (row <= 0 || format < 0 || format >= kRTFormatCount || !caps.supportsRenderTextureFormat[format])
    {
        ErrorStringMsg("GfxDeviceGLES: render texture format %d is not supported", format);
        return false;
    }
    if (s->width <= 0 || s->height <= 0 || !IsRenderTextureSizeSupported(s->width, s->height))
    {
        ErrorStringMsg("GfxDeviceGLES: render texture size %dx%d is not supported", s->width, s->height);
        return false;
    }
    // Cube faces have to be square, and rendering into them needs its own capability.
    if (s->dim == kTexDimCUBE && (!caps.hasRenderToCubemap || s->width != s->height))
    {
        ErrorStringMsg("GfxDeviceGLES: cube render texture %dx%d is not supported", s->width, s->height);
        return false;
    }
    if (s->dim != kTexDim2D && s->dim != kTexDimCUBE)
    {
        ErrorString("GfxDeviceGLES: only two-dimensional and cube render textures are supported");
        return false;
    }
    if (!CreateColorSurfaceGLES(*s, row))
        return false;
    // The format is noted on the texture, because BindRandomWriteTexture later has only a texture
    // ID and must know whether the context can store to this format. Surfaces without a texture
    // have nothing to mark.
    auto made = s->textureID ? m_Textures.find(s->textureID) : m_Textures.end();
    if (made != m_Textures.end())
        made->second.renderTextureFormat = format;
    return true;
}

// Builds one of three layouts: a renderbuffer alone when there is no texture ID, a multisampled
// renderbuffer plus a texture that takes the resolve, or a texture that is drawn into directly.
// GetFramebufferFor attaches the renderbuffer whenever the surface has one.
bool GfxDeviceGLES::CreateColorSurfaceGLES(RenderSurfaceGLES& surface, int row)
{
    RenderSurfaceGLES* s = &surface;
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    s->formatRow = row;
    // The request is limited to the context and is at least 1: asking for 8 with a limit of 4
    // gives 4, and 0 gives 1. The surface keeps the corrected value, because later code decides by
    // it whether a resolve is needed.
    s->samples = std::max(1, std::min(s->samples, caps.gles.maxAASamples > 0 ? caps.gles.maxAASamples : 1));
    const bool cube = s->dim == kTexDimCUBE;
    if (cube)
        s->samples = 1; // faces are drawn straight into the texture
    // With render-to-texture multisampling the texture itself is attached multisampled and the
    // resolve happens as the tile is written out: no renderbuffer and no resolve step.
    const bool autoResolve = s->samples > 1 && s->textureID != 0 && !cube && caps.hasMultiSampleAutoResolve &&
                             m_Api.gl.FramebufferTexture2DMultisample;
    // Multisampling needs either the automatic resolve or multisampled renderbuffers. With
    // neither, the surface quietly becomes single-sampled, so creation still succeeds.
    const bool multisampled = s->samples > 1 && (autoResolve || (caps.hasMultiSample && m_Api.gl.RenderbufferStorageMultisample));
    if (!multisampled)
        s->samples = 1;
    // The row and sample count are already set at this point, so a surface without storage can
    // still be described. GetFramebufferFor gives it an empty attachment.
    if (s->flags & kSurfaceNoStorage)
        return true;
    if (s->textureID == 0 || (multisampled && !autoResolve))
    {
        // Drawn into a renderbuffer: the surface has no texture, or it is multisampled and its
        // texture (when it has one) receives the resolve.
        s->renderbuffer = CreateRenderbuffer(m_Api, caps, s->samples, row, s->width, s->height);
        if (s->textureID == 0)
            return true;
    }
    TextureGLES& tex = GetOrCreateTexture(s->textureID, cube ? kTexDimCUBE : kTexDim2D);
    // An existing texture keeps its first dimension, and its name cannot be bound to another
    // target, so a mismatch ends here.
    if (tex.dimension != (cube ? kTexDimCUBE : kTexDim2D))
    {
        ErrorStringMsg("GfxDeviceGLES: texture %d already has another dimension", s->textureID);
        return false;
    }
    const int mips = (s->flags & kSurfaceHasMipMaps) ? CalculateMipMapCount(s->width, s->height, 1) : 1;
    if (!CreateTextureStorage(tex, row, s->width, s->height, 1, mips))
        return false;
    const GLFormatDesc& d = m_Api.translation.GetFormatRow(row);
    const GLenum target = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    // Mutable storage is not allocated by CreateTextureStorage, so each face and level is
    // specified here with no data. A framebuffer needs the attached image to exist, and sampling
    // needs the complete chain. The contents are undefined until something is drawn.
    if (!tex.immutable)
        for (int face = 0; face < (cube ? 6 : 1); ++face)
            for (int level = 0; level < mips; ++level)
                m_Api.gl.TexImage2D(cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D, level,
                                    m_Api.level == 1 ? d.externalFormat : d.internalFormat, std::max(1, s->width >> level),
                                    std::max(1, s->height >> level), 0, d.externalFormat, d.type, nullptr);
    // Integer textures cannot be filtered, and GL treats one with a linear filter as incomplete.
    // This has to come after CreateTextureStorage, which sets linear filters by default.
    if (GLTranslationGLES::IsIntegerRow(d))
    {
        m_Api.gl.TexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        m_Api.gl.TexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    // The value -1 marks the texture as a render texture. Uploads put a real format here, and
    // random writes are accepted only while the marker is present.
    tex.format = -1;
    return true;
}

bool GfxDeviceGLES::CreateRenderDepthSurfacePlatform(RenderSurfaceBase* surface, int depthFormat)
{
    RenderSurfaceGLES* s = static_cast<RenderSurfaceGLES*>(surface);
    // A format without a row counts as a request for no depth buffer and therefore as success. A
    // size that is not supported does return false.
    const int row = m_Api.translation.GetDepthFormatRow(depthFormat);
    if (row <= 0)
        return true; // no depth buffer asked for
    if (s->width <= 0 || s->height <= 0 || !IsRenderTextureSizeSupported(s->width, s->height))
        return false;
    return CreateDepthSurfaceGLES(*s, row);
}

// Makes the depth storage as a renderbuffer when the surface has no texture or is multisampled,
// and otherwise as a single-level 2D texture that shaders can sample. Unlike colour there is no
// automatic resolve here: more than one sample leads to a renderbuffer even when a texture ID is
// given.
bool GfxDeviceGLES::CreateDepthSurfaceGLES(RenderSurfaceGLES& surface, int row)
{
    RenderSurfaceGLES* s = &surface;
    s->formatRow = row;
    const GLFormatDesc& d = m_Api.translation.GetFormatRow(row);
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    // The same limits as for colour are applied, so a colour and a depth surface asked for with
    // equal counts come closer to matching. GL rejects a framebuffer whose attachments differ in
    // sample count.
    s->samples = std::max(1, std::min(s->samples, caps.gles.maxAASamples > 0 ? caps.gles.maxAASamples : 1));
    if (s->samples > 1 && !(caps.hasMultiSample && m_Api.gl.RenderbufferStorageMultisample))
        s->samples = 1;
    if (s->flags & kSurfaceNoStorage)
        return true;
    if (s->textureID == 0 || s->samples > 1)
    {
        // A multisampled depth buffer is a renderbuffer: it pairs with multisampled colour.
        s->renderbuffer = CreateRenderbuffer(m_Api, caps, s->samples, row, s->width, s->height);
        // Without packed depth-stencil the stencil bits live in a renderbuffer of their own.
        if (!s->stencilRenderbuffer && caps.hasDepthCubeTexture && !caps.gles.hasPackedDepthStencil && (d.flags & kGLFormatStencil))
            s->stencilRenderbuffer = CreateRenderbuffer(m_Api, caps, s->samples, kGLStencilFormatRow, s->width, s->height);
        return true;
    }
    TextureGLES& tex = GetOrCreateTexture(s->textureID, kTexDim2D);
    if (!CreateTextureStorage(tex, row, s->width, s->height, 1, 1))
        return false;
    if (!tex.immutable)
        m_Api.gl.TexImage2D(GL_TEXTURE_2D, 0, m_Api.level == 1 ? d.externalFormat : d.internalFormat, s->width, s->height, 0,
                            d.externalFormat, d.type, nullptr);
    // Depth is read texel by texel. CreateTextureStorage has set linear filters, which ES does not
    // allow for a depth texture without comparison, so they are replaced here.
    m_Api.gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    m_Api.gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // With comparison on, sampling returns how the reference value compares with the stored depth:
    // it passes when it is less than or equal to it. Level 1 contexts do not have these
    // parameters.
    if ((s->flags & kSurfaceShadowCompare) && m_Api.level != 1)
    {
        m_Api.gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        m_Api.gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    }
    tex.format = -1;
    return true;
}

// Takes a surface apart from the outside in: other contexts are told, the mip queue and the
// framebuffer manager let go of it, then the renderbuffers and last the texture are deleted.
void GfxDeviceGLES::DestroyRenderSurfacePlatform(RenderSurfaceBase* surface)
{
    RenderSurfaceGLES* s = static_cast<RenderSurfaceGLES*>(surface);
    const TextureGLES* t = s->textureID ? FindTexture(s->textureID) : nullptr;
    // The name is read up front, because the managers need it to find their framebuffers and
    // DeleteTexture erases the record that holds it.
    const GLuint textureName = t ? t->name : 0;
    // Other contexts' framebuffers can only be deleted while they are current.
    for (auto& kv : m_ContextMap.records)
        if (kv.first != m_ContextMap.current && kv.second && kv.second->manager)
            kv.second->manager->NoteSurfaceDestroyed(s, textureName);
    // The queue holds plain pointers, and GenerateQueuedMipmaps would read through this one after
    // the surface is gone.
    RemoveFromMipmapQueue(s);
    m_RT->DestroySurface(s, textureName);
    if (s->renderbuffer)
    {
        DestroyFramebuffersUsing(s->renderbuffer, true);
        // A renderbuffer supplied from outside is detached from the framebuffers but not deleted.
        // The stencil renderbuffer below has no such exception, since it was created by
        // CreateDepthSurfaceGLES.
        if (!(s->flags & kSurfaceExternalStorage))
            m_Api.gl.DeleteRenderbuffers(1, &s->renderbuffer);
        s->renderbuffer = 0;
    }
    if (s->stencilRenderbuffer)
    {
        DestroyFramebuffersUsing(s->stencilRenderbuffer, true);
        m_Api.gl.DeleteRenderbuffers(1, &s->stencilRenderbuffer);
        s->stencilRenderbuffer = 0;
    }
    if (s->textureID)
        DeleteTexture(s->textureID);
}

// Removes the framebuffers that have a given object attached. Framebuffer objects are not shared
// between contexts, while textures and renderbuffers are, so the current context deletes its own
// at once and the managers of the others get a note.
void GfxDeviceGLES::DestroyFramebuffersUsing(GLuint name, bool isRenderbuffer)
{
    // Other contexts' framebuffers can only be deleted while they are current.
    for (auto& kv : m_ContextMap.records)
        if (kv.first != m_ContextMap.current && kv.second && kv.second->manager)
            kv.second->manager->NoteObjectDestroyed(name, isRenderbuffer);
    // The kind goes along with the name, because textures and renderbuffers are numbered
    // separately and texture 5 and renderbuffer 5 can both exist.
    m_RT->DeleteFramebuffersUsing(name, isRenderbuffer);
}

// Finds or builds the framebuffer for a set of targets. The setup is reduced to a key of GL names,
// mip level and face, and the key is looked up in the manager's map, so going back to an earlier
// setup costs one search. The back buffer uses the default framebuffer and is not cached.
GLuint GfxDeviceGLES::GetFramebufferFor(const RenderTargetSetup& setup)
{
    if (setup.colorCount == 1 && setup.color[0] && setup.color[0]->backBuffer)
        return m_RT->m_DefaultFramebuffer;
    FramebufferKey key;
    // Clearing the whole key gives unused colour slots and padding bytes a fixed value, so two
    // equal setups produce equal keys however the keys are compared.
    memset(&key, 0, sizeof(key));
    key.colorCount = setup.colorCount;
    key.mip = setup.mipLevel;
    key.face = setup.cubemapFace;
    for (int i = 0; i < setup.colorCount; ++i)
    {
        const RenderSurfaceGLES* s = static_cast<const RenderSurfaceGLES*>(setup.color[i]);
        if (!s)
            continue;
        // The renderbuffer takes precedence over the texture: a multisampled surface has both, and
        // drawing belongs in the renderbuffer while the texture waits for the resolve.
        const TextureGLES* t = s->renderbuffer ? nullptr : FindTexture(s->textureID);
        key.color[i] = s->renderbuffer ? s->renderbuffer : (t ? t->name : 0);
        key.colorIsRenderbuffer[i] = s->renderbuffer != 0;
    }
    if (const RenderSurfaceGLES* d = static_cast<const RenderSurfaceGLES*>(setup.depth))
    {
        const TextureGLES* t = d->renderbuffer ? nullptr : FindTexture(d->textureID);
        key.depth = d->renderbuffer ? d->renderbuffer : (t ? t->name : 0);
        key.depthIsRenderbuffer = d->renderbuffer != 0;
        key.stencil = key.depth ? d->stencilRenderbuffer : 0;
    }
    auto it = m_RT->m_Framebuffers.find(key);
    if (it != m_RT->m_Framebuffers.end())
        return it->second;
    auto& gl = m_Api.gl;
    int level = setup.mipLevel;
    // The fallback changes the level that is attached but not the key, which keeps the requested
    // one. The framebuffer is then found under that request next time, and the warning is not
    // repeated for it.
    if (level != 0 && !GetGraphicsCaps().gles.hasRenderToMipLevel)
    {
        ReportLogMessage("Warning: Rendering to mipmap levels other than zero is not supported on this device", 0, __FILE__, __LINE__,
                         kLogModeScriptingWarning, 0);
        level = 0;
    }
    // The binding is saved and put back, so building a framebuffer in the middle of other work
    // does not change where drawing goes.
    const GLuint previous = m_Api.GetFramebufferBinding(0);
    GLuint fbo = 0;
    gl.GenFramebuffers(1, &fbo);
    m_Api.BindFramebuffer(0, fbo);
    GLenum drawBuffers[kMaxSupportedRenderTargets];
    for (int i = 0; i < setup.colorCount; ++i)
    {
        // An attachment is made only when there is an object behind it. Otherwise the slot gets
        // GL_NONE, and what a shader writes to that output is dropped.
        const bool storage = setup.color[i] && !(setup.color[i]->flags & kSurfaceNoStorage) && key.color[i] != 0;
        drawBuffers[i] = storage ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
        if (!storage)
            continue;
        if (key.colorIsRenderbuffer[i])
            gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_RENDERBUFFER, key.color[i]);
        else if (key.color[i])
        {
            // A cube surface attaches the face the setup names.
            const bool cube = setup.color[i]->dim == kTexDimCUBE;
            // The clamp turns a face of -1, meaning that none was named, into face 0, so the sum
            // stays among the six face enums.
            const GLenum target = cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + std::clamp(setup.cubemapFace, 0, 5) : GL_TEXTURE_2D;
            const int samples = setup.color[i]->samples;
            if (!cube && samples > 1 && GetGraphicsCaps().hasMultiSampleAutoResolve && gl.FramebufferTexture2DMultisample)
                gl.FramebufferTexture2DMultisample(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, target, key.color[i], level, samples);
            else
                gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, target, key.color[i], level);
        }
    }
    if (key.depth)
    {
        const RenderSurfaceGLES* d = static_cast<const RenderSurfaceGLES*>(setup.depth);
        const GLFormatDesc& row = m_Api.translation.GetFormatRow(d->formatRow);
        const bool stencil = (row.flags & kGLFormatStencil) != 0;
        // A stencil part lies in the depth object unless the surface has a stencil renderbuffer of
        // its own. That decides between the combined attachment point and two separate ones.
        const bool packed = stencil && !d->stencilRenderbuffer;
        const GLenum attachment = packed && m_Api.level != 1 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
        if (key.depthIsRenderbuffer)
        {
            gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, key.depth);
            // ES 2 has no combined attachment point: a packed buffer is attached twice.
            if (packed && m_Api.level == 1 && GetGraphicsCaps().gles.hasPackedDepthStencil)
                gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, key.depth);
        }
        else
            gl.FramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, key.depth, 0);
        if (d->stencilRenderbuffer)
            gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, d->stencilRenderbuffer);
    }
    // The list of draw buffers belongs to the framebuffer object, so setting it once at creation
    // is enough. Entry i must be attachment i or GL_NONE, which is how the loop above filled it.
    if (gl.DrawBuffers && setup.colorCount > 0)
        gl.DrawBuffers(setup.colorCount, drawBuffers);
    else if (gl.DrawBuffers && setup.colorCount == 0 && GetGraphicsCaps().gles.desktopES2CompatMissing)
    {
        // Without ES 2 compatibility a desktop context rejects a framebuffer without colour
        // whose draw buffer still names attachment 0.
        const GLenum none = GL_NONE;
        gl.DrawBuffers(1, &none);
    }
    CheckFramebuffer(m_Api, GetGraphicsCaps(), fbo, 1);
    // The label is read from the attachments as they are named now. A name given to a texture
    // later does not reach this cached framebuffer.
    LabelFramebuffer(fbo, key);
    m_Api.BindFramebuffer(0, previous);
    m_RT->m_Framebuffers[key] = fbo;
    return fbo;
}

void GfxDeviceGLES::LabelFramebuffer(GLuint fbo, const FramebufferKey& key)
{
    // A framebuffer whose attachments all carry one name is named after them, so a GPU capture
    // shows which render texture a pass drew into.
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    if (!caps.gles.hasDebugLabel && !caps.gles.hasKHRDebug)
        return;
    std::string common;
    bool mixed = false;
    // Takes in the label of one attachment. An attachment without a label has no say, and two
    // different labels set mixed, after which the rest is ignored. A colour target named Shadow
    // with an unnamed depth buffer gives Shadow; with a depth buffer named Depth the framebuffer
    // gets no label.
    auto take = [&](GLuint name, bool renderbuffer) {
        if (!name || mixed)
            return;
        const std::string label = m_Api.GetObjectLabel(renderbuffer ? 9 : 8, name, caps);
        if (label.empty())
            return;
        if (common.empty())
            common = label;
        else if (common != label)
            mixed = true;
    };
    for (int i = 0; i < key.colorCount; ++i)
        take(key.color[i], key.colorIsRenderbuffer[i]);
    take(key.depth, key.depthIsRenderbuffer);
    if (!mixed && !common.empty())
        m_Api.SetObjectLabel(10, fbo, common.c_str(), caps);
}

// Records a new set of targets without touching GL. The arguments are checked, an unchanged
// request is dropped, and the rest is handed to the manager as pending, so a series of switches
// with no drawing between them costs one real switch. ResolvePendingSwitch carries it out.
void GfxDeviceGLES::SetRenderTargets(const RenderTargetSetup& setup)
{
    if (setup.colorCount < 0 || setup.colorCount > kMaxSupportedRenderTargets || setup.colorCount > GetGraphicsCaps().maxMRTs)
    {
        ErrorStringMsg("GfxDeviceGLES: %d colour targets (at most %d)", setup.colorCount, GetGraphicsCaps().maxMRTs);
        return;
    }
    // A surface without storage (its creation failed) is set all the same: its attachment
    // stays empty and draws to it go nowhere, not into whatever target came before.
    for (int i = 0; i < setup.colorCount; ++i)
        if (!setup.color[i])
        {
            ErrorString("GfxDeviceGLES: render target setup without a colour surface");
            return;
        }
    // Compared with the latest requested setup (the one the next draw goes to).
    const RenderTargetSetup& active = m_RT->m_Pending;
    // The colour pointers were checked for null just above, so color[0] can be read whenever there
    // is at least one target.
    const bool cube = setup.colorCount > 0 && setup.color[0]->dim == kTexDimCUBE;
    // The face counts only for cubes; for a 2D target a different face value is not a change.
    // kFlagForceSetRT makes the request go through even when it equals the pending one.
    bool same = !(setup.flags & kFlagForceSetRT) && setup.colorCount == active.colorCount && setup.depth == active.depth &&
                setup.mipLevel == active.mipLevel && (!cube || setup.cubemapFace == active.cubemapFace);
    for (int i = 0; same && i < setup.colorCount; ++i)
        same = setup.color[i] == active.color[i];
    if (same)
        return;
    m_Stats.counters.renderTargetChanges += 1;
    // The switch itself waits for the next draw, clear, read-back or copy.
    m_RT->SetPending(setup);
    // The device state follows the viewport and scissor that the manager holds after accepting the
    // setup, so later comparisons against m_State see the values of the new target.
    m_State.viewport = m_RT->m_RequestedViewport;
    m_State.scissor = m_RT->m_RequestedScissor;
}

// Selects the left (0) or right back buffer of a stereo window. That is possible only when the
// default framebuffer is GL's framebuffer 0; with another one in its place there are no left and
// right buffers to choose from.
void GfxDeviceGLES::SetStereoTarget(int eye)
{
    GfxDevice::SetStereoTarget(eye);
    if (m_RT->m_DefaultFramebuffer != 0 || !m_Api.gl.DrawBuffers)
        return;
    const GLenum kBackLeft = 0x0402, kBackRight = 0x0403; // GL_BACK_LEFT, GL_BACK_RIGHT
    const GLenum buffer = eye ? kBackRight : kBackLeft;
    // The draw buffer is state of the bound framebuffer, so framebuffer 0 has to be bound for the
    // call. The earlier binding is then restored.
    const GLuint bound = m_Api.GetFramebufferBinding(0);
    m_Api.BindFramebuffer(0, 0);
    m_Api.gl.DrawBuffers(1, &buffer);
    m_Api.BindFramebuffer(0, bound);
}

void GfxDeviceGLES::ResolveDepthIntoTexture(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    (void)color;
    RenderSurfaceGLES* d = static_cast<RenderSurfaceGLES*>(depth);
    // The switch has to be done before the comparison with m_Current.depth. Otherwise the source
    // would be the previous target and the test for copying a surface onto itself would look at
    // the wrong one.
    m_RT->ResolvePendingSwitch();
    // Only into a texture, and never from the surface onto itself.
    if (!d || d->colorSurface || d->backBuffer || d->renderbuffer || d == m_RT->m_Current.depth)
        return;
    const TextureGLES* t = FindTexture(d->textureID);
    if (!t || !t->name)
        return;
    if (!GetGraphicsCaps().gles.hasBlitFramebuffer || !m_Api.gl.BlitFramebuffer)
    {
        ErrorString("GfxDeviceGLES: resolving depth into a texture needs framebuffer blits");
        return;
    }
    IssueBarrierIfNeeded(9, t->writeStamp); // framebuffer barrier after shader writes
    ResolveDepthIntoTextureGLES(*d);
}

// Copies the depth of the current framebuffer into the texture of the given surface. The
// destination is a framebuffer with depth alone, taken from the same cache as ordinary targets.
void GfxDeviceGLES::ResolveDepthIntoTextureGLES(RenderSurfaceGLES& depth)
{
    m_RT->ResolvePendingSwitch();
    RenderTargetSetup depthOnly;
    depthOnly.depth = &depth;
    // Face -1 keeps this depth-only framebuffer under its own key, apart from setups that name a
    // face.
    depthOnly.cubemapFace = -1;
    const GLuint target = GetFramebufferFor(depthOnly);
    // Blits honour the scissor test.
    const bool scissor = m_State.scissorEnabled;
    if (scissor)
        m_Api.Disable(kGLCapScissorTest);
    CopyFramebuffer(m_Api, GetGraphicsCaps(), m_RT->m_CurrentFramebuffer, kReadBufferColor0, target, depth.width, depth.height, kBlitDepth);
    if (scissor)
        m_Api.Enable(kGLCapScissorTest);
    m_RT->SwitchTo(2);
}

// Collects surfaces whose mip levels are out of date. The queue does not own them, and
// DestroyRenderSurfacePlatform takes a surface out before it goes away. A surface queued twice is
// processed twice.
void GfxDeviceGLES::QueueMipmapGeneration(RenderSurfaceGLES* surface)
{
    m_MipmapQueue.push_back(surface);
}

void GfxDeviceGLES::RemoveFromMipmapQueue(RenderSurfaceBase* surface)
{
    m_MipmapQueue.erase(std::remove(m_MipmapQueue.begin(), m_MipmapQueue.end(), surface), m_MipmapQueue.end());
}

// Builds the lower levels of the queued textures from their level 0 and empties the queue. A
// surface whose texture has vanished is passed over.
void GfxDeviceGLES::GenerateQueuedMipmaps()
{
    for (RenderSurfaceGLES* s : m_MipmapQueue)
    {
        const TextureGLES* t = FindTexture(s->textureID);
        if (!t || !t->name)
            continue;
        const GLenum target = m_Api.translation.GetTextureTarget(t->dimension);
        if (target == kGLNoValue)
            continue;
        // On the active unit; the state cache records the binding it leaves.
        m_Api.BindTexture(t->name, t->dimension);
        m_Api.gl.GenerateMipmap(target);
    }
    m_MipmapQueue.clear();
}

// Answers from the pending setup, so a caller sees its latest request even before GL has switched.
// Code that goes on to read from the bound framebuffer must call ResolvePendingSwitch first, so
// that both agree. An index out of range gives null.
RenderSurfaceBase* GfxDeviceGLES::GetActiveRenderColorSurface(int index) const
{
    const RenderTargetSetup& active = m_RT->m_Pending;
    return index >= 0 && index < active.colorCount ? active.color[index] : nullptr;
}

// Finds or builds a framebuffer with a single colour attachment, used as one end of a blit. It
// shares the map with GetFramebufferFor, so DestroyFramebuffersUsing finds it when the attached
// object is deleted. A texture is attached as level 0 of a 2D texture.
GLuint GfxDeviceGLES::GetAttachmentFramebuffer(GLuint name, bool isRenderbuffer)
{
    FramebufferKey key;
    memset(&key, 0, sizeof(key));
    key.colorCount = 1;
    key.color[0] = name;
    key.colorIsRenderbuffer[0] = isRenderbuffer;
    key.face = -1; // never equal to a render-target setup's key
    auto it = m_RT->m_Framebuffers.find(key);
    if (it != m_RT->m_Framebuffers.end())
        return it->second;
    auto& gl = m_Api.gl;
    const GLuint previous = m_Api.GetFramebufferBinding(0);
    GLuint fbo = 0;
    gl.GenFramebuffers(1, &fbo);
    m_Api.BindFramebuffer(0, fbo);
    if (isRenderbuffer)
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, name);
    else
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
    m_Api.BindFramebuffer(0, previous);
    m_RT->m_Framebuffers[key] = fbo;
    return fbo;
}

// Picks the framebuffer that holds a surface's drawn colour: the default one for the back buffer,
// then the renderbuffer, then the texture. A missing surface or texture gives 0.
GLuint GfxDeviceGLES::GetColorOnlyFramebuffer(RenderSurfaceGLES* surface)
{
    if (!surface)
        return 0;
    if (surface->backBuffer)
        return m_RT->m_DefaultFramebuffer;
    if (surface->renderbuffer)
        return GetAttachmentFramebuffer(surface->renderbuffer, true);
    const TextureGLES* t = FindTexture(surface->textureID);
    return t ? GetAttachmentFramebuffer(t->name, false) : 0;
}

// Resolves a multisampled surface into another one, or into its own texture when dst is null. This
// outer part checks that both ends are colour surfaces with something behind them, waits for
// shader writes to the destination and completes a pending switch. ResolveColorSurfaceGLES does
// the blit.
void GfxDeviceGLES::ResolveColorSurface(RenderSurfaceBase* src, RenderSurfaceBase* dst)
{
    RenderSurfaceGLES* s = static_cast<RenderSurfaceGLES*>(src);
    RenderSurfaceGLES* d = static_cast<RenderSurfaceGLES*>(dst ? dst : src);
    if (s && d && (!s->colorSurface || !d->colorSurface))
    {
        WarningString("RenderTexture: Resolving non-color surfaces.");
        return;
    }
    if (!s || !d || (!s->renderbuffer && !FindTexture(s->textureID)) || (!d->backBuffer && !d->renderbuffer && !FindTexture(d->textureID)))
    {
        WarningString("RenderTexture: Resolving NULL buffers.");
        return;
    }
    if (const TextureGLES* written = d->backBuffer ? nullptr : FindTexture(d->textureID))
        IssueBarrierIfNeeded(9, written->writeStamp); // framebuffer barrier after shader writes
    m_RT->ResolvePendingSwitch();
    ResolveColorSurfaceGLES(*d, *s);
}

void GfxDeviceGLES::ResolveColorSurfaceGLES(RenderSurfaceGLES& destination, RenderSurfaceGLES& source)
{
    RenderSurfaceGLES* s = &source;
    RenderSurfaceGLES* d = &destination;
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    // Besides single-sampled surfaces this also covers the automatic resolve, where the driver has
    // already written the resolved image to the texture.
    if (s->samples <= 1 || !s->renderbuffer || !caps.hasMultiSample || caps.hasMultiSampleAutoResolve)
        return; // single-sampled surfaces need no resolve
    if (!caps.gles.hasBlitFramebuffer || !m_Api.gl.BlitFramebuffer)
    {
        ErrorString("ResolveColorSurface: the context cannot resolve multisampled surfaces");
        return;
    }
    const TextureGLES* target = d->backBuffer ? nullptr : FindTexture(d->textureID);
    if (!d->backBuffer && !target)
    {
        ErrorString("ResolveColorSurface: the destination has no texture");
        return;
    }
    // A blit from a multisampled source cannot scale, so GL needs equal rectangles on both sides.
    if (d->width != s->width || d->height != s->height)
    {
        ErrorStringMsg("ResolveColorSurface: %dx%d into %dx%d (sizes must match)", s->width, s->height, d->width, d->height);
        return;
    }
    // Both framebuffers are fetched before either is bound for the blit, because building one
    // binds it for a moment. In this file binding point 1 is where reads come from and point 0 is
    // where drawing goes.
    const GLuint readFbo = GetAttachmentFramebuffer(s->renderbuffer, true);
    const GLuint drawFbo = d->backBuffer ? m_RT->m_DefaultFramebuffer : GetAttachmentFramebuffer(target->name, false);
    const GLuint savedRead = m_Api.GetFramebufferBinding(1);
    m_Api.BindFramebuffer(1, readFbo);
    m_Api.BindFramebuffer(0, drawFbo);
    // Blits honour the scissor test.
    const bool scissor = m_State.scissorEnabled;
    if (scissor)
        m_Api.Disable(kGLCapScissorTest);
    m_Api.gl.BlitFramebuffer(0, 0, s->width, s->height, 0, 0, s->width, s->height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    if (scissor)
        m_Api.Enable(kGLCapScissorTest);
    // Drawing goes back to the manager's current framebuffer, and the read binding returns to what
    // it was on entry.
    m_Api.BindFramebuffer(0, m_RT->m_CurrentFramebuffer);
    m_Api.BindFramebuffer(1, savedRead);
}

// Leaves the temporary framebuffer bound for reading and returns it, with its renderbuffer in the
// second argument. The caller must hand both to ReleaseTemporary when it has read. The pixels come
// from the framebuffer that is current, not from the source argument, which supplies size and
// format; a pending switch must therefore be done beforehand.
GLuint GfxDeviceGLES::ResolveIntoTemporary(const RenderSurfaceGLES& source, GLuint& renderbuffer)
{
    // The multisampled target cannot be read directly: resolve it into a single-sampled
    // renderbuffer of the same format and read from that.
    auto& gl = m_Api.gl;
    const GLFormatDesc& row = m_Api.translation.GetFormatRow(source.formatRow ? source.formatRow : 3);
    gl.GenRenderbuffers(1, &renderbuffer);
    gl.BindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    gl.RenderbufferStorage(GL_RENDERBUFFER, row.internalFormat, source.width, source.height);
    gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    GLuint fbo = 0;
    gl.GenFramebuffers(1, &fbo);
    m_Api.BindFramebuffer(0, fbo);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
    // Read from the current target, draw into the temporary one. After the blit the roles change:
    // the temporary framebuffer becomes the read source and drawing returns to the current target.
    m_Api.BindFramebuffer(1, m_RT->m_CurrentFramebuffer);
    const bool scissor = m_State.scissorEnabled;
    if (scissor)
        m_Api.Disable(kGLCapScissorTest);
    gl.BlitFramebuffer(0, 0, source.width, source.height, 0, 0, source.width, source.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    if (scissor)
        m_Api.Enable(kGLCapScissorTest);
    m_Api.BindFramebuffer(0, m_RT->m_CurrentFramebuffer);
    m_Api.BindFramebuffer(1, fbo);
    return fbo;
}

// The read binding is moved away before the deletion. Deleting a bound framebuffer makes GL fall
// back to framebuffer 0 by itself, and the dispatch's record of the binding would then be wrong.
void GfxDeviceGLES::ReleaseTemporary(GLuint fbo, GLuint renderbuffer)
{
    m_Api.BindFramebuffer(1, m_RT->m_CurrentFramebuffer);
    if (fbo)
        m_Api.gl.DeleteFramebuffers(1, &fbo);
    if (renderbuffer)
        m_Api.gl.DeleteRenderbuffers(1, &renderbuffer);
}

void GfxDeviceGLES::DiscardContents(RenderSurfaceBase*& surface)
{
    // The contents go when the target is left (or are not loaded when it is entered next).
    if (surface)
        m_RT->MarkContentsNotNeeded(surface);
}

// ---------------------------------------------------------------------------------------------
// Read-back

bool GfxDeviceGLES::ReadPixelsChecked(int x, int y, int width, int height, GLenum format, GLenum type, void* dest, size_t destSize)
{
    // After the switch, the pending target that GetActiveRenderColorSurface reports is also the
    // one bound in GL, so the size used for the range check belongs to the pixels that are read.
    m_RT->ResolvePendingSwitch();
    const RenderSurfaceBase* src = GetActiveRenderColorSurface(0);
    if (!src)
    {
        ErrorString("GfxDeviceGLES: read-back without a colour target");
        return false;
    }
    // As with texture rectangles, the subtraction form keeps x + width from overflowing. An empty
    // rectangle is refused too.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || width > src->width - x || height > src->height - y)
    {
        ErrorStringMsg("GfxDeviceGLES: read-back rectangle %d,%d %dx%d outside the %dx%d target", x, y, width, height, src->width, src->height);
        return false;
    }
    // Works out the bytes GL will write for one pixel. RGB bytes take 3 * 1, RGBA half floats 4 *
    // 2 and RGBA floats 4 * 4. Integer RGBA is counted as 16 bytes whatever the type, the size of
    // four 32-bit values.
    const size_t components = format == GL_RGBA || format == GL_RGBA_INTEGER ? 4 : format == GL_RGB ? 3 : format == GL_RG ? 2 : 1;
    const size_t componentSize = type == GL_UNSIGNED_BYTE ? 1 : type == GL_HALF_FLOAT ? 2 : 4;
    const size_t bpp = format == GL_RGBA_INTEGER ? 16 : components * componentSize;
    // glReadPixels has no size argument, so this comparison is what keeps it inside the
    // destination. It assumes rows without padding, which the pack alignment of 1 below makes
    // true: 10x10 RGB bytes need 300.
    if (!dest || destSize < (size_t)width * height * bpp)
    {
        ErrorString("GfxDeviceGLES: read-back destination too small");
        return false;
    }
    GLuint tempFbo = 0, tempRenderbuffer = 0;
    const RenderSurfaceGLES* source = static_cast<const RenderSurfaceGLES*>(src);
    // A multisampled framebuffer cannot be read by glReadPixels, so its pixels pass through a
    // temporary. tempFbo stays 0 on the direct path and then nothing is released.
    if (source->samples > 1 && GetGraphicsCaps().gles.hasBlitFramebuffer)
        tempFbo = ResolveIntoTemporary(*source, tempRenderbuffer);
    else
        m_Api.BindFramebuffer(1, m_RT->m_CurrentFramebuffer);
    m_Api.gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    m_Api.gl.ReadPixels(x, y, width, height, format, type, dest);
    if (tempFbo)
        ReleaseTemporary(tempFbo, tempRenderbuffer);
    return true;
}

bool GfxDeviceGLES::CaptureScreenshot(int x, int y, int width, int height, uint8_t* rgba32, size_t size)
{
    return ReadPixelsChecked(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba32, size);
}

bool GfxDeviceGLES::ReadbackImage(ImageReference& image, int x, int y, int width, int height, int destX, int destY)
{
    m_RT->ResolvePendingSwitch();
    return ReadbackImageGLES(image, x, y, width, height, destX, destY);
}

// Reads part of the current target into an image at destX, destY. When the layouts agree, GL
// writes into the image itself; otherwise the pixels go through a staging buffer and are converted
// one by one. The rectangle, the format and the row layout of the image are checked before either
// path writes.
bool GfxDeviceGLES::ReadbackImageGLES(ImageReference& image, int x, int y, int width, int height, int destX, int destY)
{
    if (!image.data || image.width <= 0 || image.height <= 0 || destX < 0 || destY < 0 || width <= 0 || height <= 0 ||
        width > image.width - destX || height > image.height - destY)
    {
        ErrorStringMsg("ReadbackImage: %dx%d at %d,%d does not fit a %dx%d image", width, height, destX, destY, image.width, image.height);
        return false;
    }
    int bpp = 0;
    switch (image.format)
    {
    case kTexFormatAlpha8: bpp = 1; break;
    case kTexFormatRGB24: bpp = 3; break;
    case kTexFormatRGBA32: case kTexFormatARGB32: bpp = 4; break;
    case kTexFormatRGBAHalf: bpp = 8; break;
    case kTexFormatRGBAFloat: case kTexFormatARGBFloat: bpp = 16; break;
    default:
        ErrorStringMsg("ReadbackImage: image format %d cannot be read back", image.format);
        return false;
    }
    // A rowBytes of 0 or less means that the rows are packed.
    const size_t rowBytes = image.rowBytes > 0 ? (size_t)image.rowBytes : (size_t)image.width * bpp;
    // The last row needs no padding. An RGB24 image of 10x4 with 32 bytes per row must hold 3 * 32
    // + 30 = 126 bytes.
    if (rowBytes < (size_t)image.width * bpp || image.dataSize < rowBytes * (size_t)(image.height - 1) + (size_t)image.width * bpp)
    {
        ErrorString("ReadbackImage: image rows do not fit its data");
        return false;
    }
    const RenderSurfaceGLES* src = static_cast<const RenderSurfaceGLES*>(GetActiveRenderColorSurface(0));
    const GLFormatDesc& srcRow = m_Api.translation.GetFormatRow(src && src->formatRow ? src->formatRow : 3);
    // Integer targets have to be read as integers, and both paths below ask for normalised bytes
    // or floats, which GL refuses for them.
    if (GLTranslationGLES::IsIntegerRow(srcRow))
    {
        ErrorString("ReadbackImage: integer targets cannot be read into an image");
        return false;
    }
    const bool floatSource = GLTranslationGLES::IsFloatRow(srcRow);
    // Straight into the image when its rows are the read's rows and the context reads the image's
    // own layout: RGBA bytes (RGBA floats from float targets), which every context offers, or
    // the pair it names as its implementation read format.
    GLenum imageFormat = 0, imageType = 0;
    // ARGB32 and ARGBFloat have no case, because GL has no format with alpha first. They keep
    // imageFormat 0 and take the staging path.
    switch (image.format)
    {
    case kTexFormatAlpha8: imageFormat = GL_ALPHA; imageType = GL_UNSIGNED_BYTE; break;
    case kTexFormatRGB24: imageFormat = GL_RGB; imageType = GL_UNSIGNED_BYTE; break;
    case kTexFormatRGBA32: imageFormat = GL_RGBA; imageType = GL_UNSIGNED_BYTE; break;
    case kTexFormatRGBAHalf: imageFormat = GL_RGBA; imageType = GL_HALF_FLOAT; break;
    case kTexFormatRGBAFloat: imageFormat = GL_RGBA; imageType = GL_FLOAT; break;
    default: break;
    }
    // Equal widths also mean destX is 0, since the check at the top limits width to image.width -
    // destX. The direct path can therefore compute its offset from whole rows alone.
    const bool tightRows = width == image.width && rowBytes == (size_t)image.width * bpp;
    if (imageFormat && tightRows)
    {
        bool direct = imageFormat == GL_RGBA && imageType == (floatSource ? GL_FLOAT : GL_UNSIGNED_BYTE);
        // The implementation format depends on the framebuffer bound for reading, so the current
        // one is bound for the query and the old binding restored. Multisampled sources are left
        // out, because their pixels are read from the temporary framebuffer and not from the one
        // asked here.
        if (!direct && GetGraphicsCaps().gles.hasImplementationColorReadFormat && src && src->samples <= 1)
        {
            const GLuint savedRead = m_Api.GetFramebufferBinding(1);
            m_Api.BindFramebuffer(1, m_RT->m_CurrentFramebuffer);
            GLint readFormat = 0, readType = 0;
            m_Api.gl.GetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &readFormat);
            m_Api.gl.GetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &readType);
            m_Api.BindFramebuffer(1, savedRead);
            direct = (GLenum)readFormat == imageFormat && (GLenum)readType == imageType;
        }
        if (direct)
        {
            // The remaining size shrinks by the same offset, so the bounds check in
            // ReadPixelsChecked still ends at the end of the image.
            const size_t offset = rowBytes * (size_t)destY;
            return ReadPixelsChecked(x, y, width, height, imageFormat, imageType, image.data + offset, image.dataSize - offset);
        }
    }
    const bool floatRead = image.format == kTexFormatRGBAHalf || image.format == kTexFormatRGBAFloat || image.format == kTexFormatARGBFloat;
    // Read RGBA (bytes, or floats from float targets) into a staging buffer, then lay it out.
    const size_t pixels = (size_t)width * height;
    // Staging pixels take 16 bytes from a float target and 4 from others. The choice follows the
    // target and not the image, so float values above 1 survive on the way to a float image.
    std::vector<uint8_t> staging(pixels * (floatSource ? 16 : 4));
    if (!ReadPixelsChecked(x, y, width, height, GL_RGBA, floatSource ? GL_FLOAT : GL_UNSIGNED_BYTE, staging.data(), staging.size()))
        return false;
    // Converts a float to a half float from its bits: the sign moves to bit 15, the exponent
    // changes its bias from 127 to 15, and the mantissa is cut from 23 to 10 bits without
    // rounding. 1.0 has exponent 127, which becomes 15, giving 0x3C00. Values too small for a
    // normal half become signed zero, and an exponent of 31 or more becomes infinity.
    auto halfFromFloat = [](float f) -> uint16_t {
        uint32_t b;
        memcpy(&b, &f, 4);
        const uint32_t sign = (b >> 16) & 0x8000;
        int32_t exp = (int32_t)((b >> 23) & 0xFF) - 127 + 15;
        uint32_t mant = b & 0x7FFFFF;
        if (exp <= 0)
            return (uint16_t)sign;
        if (exp >= 31)
            return (uint16_t)(sign | 0x7C00);
        return (uint16_t)(sign | ((uint32_t)exp << 10) | (mant >> 13));
    };
    // Rows keep GL's order: the first row read goes to destY and the following ones after it, with
    // no vertical flip. Bytes of the image outside the rectangle are not touched.
    for (int row = 0; row < height; ++row)
    {
        uint8_t* dst = image.data + rowBytes * (size_t)(destY + row) + (size_t)destX * bpp;
        for (int col = 0; col < width; ++col)
        {
            float rgba[4];
            const size_t i = (size_t)row * width + col;
            // Both kinds of source become four floats, so the output switch needs a single
            // version. A byte of 255 becomes 1.0.
            if (floatSource)
                memcpy(rgba, staging.data() + i * 16, 16);
            else
                for (int c = 0; c < 4; ++c)
                    rgba[c] = staging[i * 4 + c] / 255.0f;
            uint8_t* p = dst + (size_t)col * bpp;
            // The clamp comes first, because converting a float outside the range of a byte is
            // undefined. Adding 0.5 rounds to the nearest value: 0.5 gives 127.5 + 0.5 = 128, and
            // a byte divided by 255 comes back unchanged.
            auto byte = [](float f) { return (uint8_t)(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f); };
            switch (image.format)
            {
            case kTexFormatAlpha8: p[0] = byte(rgba[3]); break;
            case kTexFormatRGB24: for (int c = 0; c < 3; ++c) p[c] = byte(rgba[c]); break;
            case kTexFormatRGBA32: for (int c = 0; c < 4; ++c) p[c] = byte(rgba[c]); break;
            // Alpha is written first and the colours shift up by one byte. The ARGBFloat case does
            // the same with whole floats: 4 bytes of alpha, then 12 of colour.
            case kTexFormatARGB32: p[0] = byte(rgba[3]); for (int c = 0; c < 3; ++c) p[c + 1] = byte(rgba[c]); break;
            case kTexFormatRGBAHalf:
                for (int c = 0; c < 4; ++c)
                {
                    const uint16_t h = halfFromFloat(rgba[c]);
                    memcpy(p + c * 2, &h, 2);
                }
                break;
            case kTexFormatRGBAFloat: memcpy(p, rgba, 16); break;
            case kTexFormatARGBFloat: memcpy(p, &rgba[3], 4); memcpy(p + 4, rgba, 12); break;
            }
        }
    }
    (void)floatRead;
    return true;
}

// Copies a rectangle of the current target into the lower corner of a render texture. The back
// buffer is no possible destination, as it has no texture to copy into.
void GfxDeviceGLES::GrabIntoRenderTexture(RenderSurfaceBase* color, RenderSurfaceBase*, int x, int y, int width, int height)
{
    RenderSurfaceGLES* dst = static_cast<RenderSurfaceGLES*>(color);
    if (!dst || dst->backBuffer)
        return;
    m_RT->ResolvePendingSwitch();
    GrabIntoRenderTextureGLES(*dst, x, y, width, height);
}

void GfxDeviceGLES::GrabIntoRenderTextureGLES(RenderSurfaceGLES& destination, int x, int y, int width, int height)
{
    RenderSurfaceGLES* dst = &destination;
    const RenderSurfaceBase* src = GetActiveRenderColorSurface(0);
    if (!dst || !src || !dst->textureID)
        return;
    // The rectangle must lie inside the source and be no larger than the destination, where it
    // lands at 0,0.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || width > src->width - x || height > src->height - y ||
        width > dst->width || height > dst->height)
    {
        ErrorStringMsg("GrabIntoRenderTexture: rectangle %d,%d %dx%d does not fit", x, y, width, height);
        return;
    }
    const TextureGLES* tex = FindTexture(dst->textureID);
    if (!tex)
        return;
    const GLFormatDesc& srcRow = m_Api.translation.GetFormatRow(static_cast<const RenderSurfaceGLES*>(src)->formatRow);
    const GLFormatDesc& dstRow = m_Api.translation.GetFormatRow(dst->formatRow);
    // GL cannot copy between integer and normalised or float formats, so a mixed pair is reported
    // before the call.
    if (GLTranslationGLES::IsIntegerRow(srcRow) != GLTranslationGLES::IsIntegerRow(dstRow))
    {
        ErrorStringMsg("Unsupported render texture format :%d", dst->formatRow);
        return;
    }
    const bool multisampled = src->samples > 1 && GetGraphicsCaps().gles.hasBlitFramebuffer;
    // The shortcut is limited to the full area in equal formats, since a multisample resolve can
    // neither move nor scale the image and needs matching formats. Other multisampled copies go
    // through the temporary renderbuffer.
    if (multisampled && x == 0 && y == 0 && width == src->width && height == src->height && width == dst->width &&
        height == dst->height && static_cast<const RenderSurfaceGLES*>(src)->formatRow == dst->formatRow)
    {
        // The whole target in the same format: resolve straight into the destination texture.
        const GLuint savedRead = m_Api.GetFramebufferBinding(1);
        m_Api.BindFramebuffer(1, m_RT->m_CurrentFramebuffer);
        m_Api.BindFramebuffer(0, GetAttachmentFramebuffer(tex->name, false));
        if (m_State.scissorEnabled)
            m_Api.Disable(kGLCapScissorTest);
        m_Api.gl.BlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        if (m_State.scissorEnabled)
            m_Api.Enable(kGLCapScissorTest);
        m_Api.BindFramebuffer(0, m_RT->m_CurrentFramebuffer);
        m_Api.BindFramebuffer(1, savedRead);
        return;
    }
    GLuint tempFbo = 0, tempRenderbuffer = 0;
    if (multisampled)
        tempFbo = ResolveIntoTemporary(*static_cast<const RenderSurfaceGLES*>(src), tempRenderbuffer);
    else
        m_Api.BindFramebuffer(1, m_RT->m_CurrentFramebuffer);
    // glCopyTexSubImage2D takes its pixels from the framebuffer bound for reading, which is the
    // temporary one or the current target, and writes to level 0 of the texture bound here.
    m_Api.BindTextureToUnit(0, tex->name, kTexDim2D);
    m_Api.gl.CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, width, height);
    if (tempFbo)
        ReleaseTemporary(tempFbo, tempRenderbuffer);
}

// ---------------------------------------------------------------------------------------------
// Compute

void GfxDeviceGLES::CreateComputeBuffer(int id, int count, int stride, uint32_t flags)
{
    (void)flags;
    // IDs start at 1, because 0 marks an empty slot in m_State.randomWriteBuffers.
    if (!GetGraphicsCaps().hasComputeShaders || id <= 0)
        return;
    // The stride must be whole 32-bit words, and the product is taken in 64 bits so that it cannot
    // wrap before the comparison. 65536 elements of 32768 bytes are 2^31 and are refused as one
    // byte too many.
    if (count <= 0 || stride <= 0 || stride % 4 != 0 || (uint64_t)count * (uint64_t)stride > 0x7FFFFFFFull)
    {
        ErrorStringMsg("CreateComputeBuffer: %d elements of %d bytes is not a valid buffer", count, stride);
        return;
    }
    // Reusing an ID replaces the old buffer. That also empties the random-write slots that named
    // it, so they have to be set again.
    DestroyComputeBuffer(id);
    ComputeBufferGLES& b = m_ComputeBuffers[id];
    b.size = (size_t)count * stride;
    b.stride = stride;
    AllocateComputeStorage(b, nullptr);
}

// Gives a buffer storage of b.size bytes, filled from data or with zeros. The GL name is made once
// and kept when the storage is replaced, so a buffer that grows keeps its name. The caller sets
// b.size first, and data must hold that many bytes.
void GfxDeviceGLES::AllocateComputeStorage(ComputeBufferGLES& b, const void* data)
{
    // A new buffer starts zeroed: GL leaves storage made without data undefined.
    std::vector<uint8_t> zeros;
    if (!data)
    {
        zeros.assign(b.size, 0);
        data = zeros.data();
    }
    if (!b.name)
        m_Api.gl.GenBuffers(1, &b.name);
    m_Api.gl.BindBuffer(GL_SHADER_STORAGE_BUFFER, b.name);
    m_Api.gl.BufferData(GL_SHADER_STORAGE_BUFFER, (GLsizeiptr)b.size, data, GL_DYNAMIC_DRAW);
    m_Api.gl.BindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
}

void GfxDeviceGLES::DestroyComputeBuffer(int id)
{
    auto it = m_ComputeBuffers.find(id);
    if (it == m_ComputeBuffers.end())
        return;
    m_Api.gl.DeleteBuffers(1, &it->second.name);
    // A slot that still held the ID would pick up whatever buffer is created under it next.
    // highestRandomWrite may stay too high, which is harmless: BindRandomWriteTargets passes over
    // empty slots.
    for (int i = 0; i < 8; ++i)
        if (m_State.randomWriteBuffers[i] == id)
            m_State.randomWriteBuffers[i] = 0;
    m_ComputeBuffers.erase(it);
}

// Writes from the start of the buffer. Less data than the buffer holds replaces the front and
// leaves the rest, while more data gives the buffer new storage of the larger size.
void GfxDeviceGLES::SetComputeBufferData(int id, const void* data, size_t size)
{
    auto it = m_ComputeBuffers.find(id);
    if (it == m_ComputeBuffers.end() || !data)
        return;
    if (size > it->second.size)
    {
        // More data than the buffer holds: new storage of that size (the driver keeps the old
        // one for work still reading it), so nothing waits for the GPU.
        if (size > 0x7FFFFFFFull)
        {
            ErrorStringMsg("SetComputeBufferData: %zu bytes is not a valid buffer", size);
            return;
        }
        it->second.size = size;
        AllocateComputeStorage(it->second, data);
        return;
    }
    // Writes made by shaders must have landed before the update, or they could overwrite the new
    // data afterwards. New storage in the branch above has no earlier writes to wait for.
    IssueBarrierIfNeeded(8, it->second.writeStamp); // buffer update after shader writes
    m_Api.gl.BindBuffer(GL_SHADER_STORAGE_BUFFER, it->second.name);
    m_Api.gl.BufferSubData(GL_SHADER_STORAGE_BUFFER, 0, (GLsizeiptr)size, data);
    m_Api.gl.BindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
}

// Copies the front of the buffer to memory. Mapping for reading makes the CPU wait until the GPU
// has finished the work that writes to it, so this call can stall.
void GfxDeviceGLES::GetComputeBufferData(int id, void* dest, size_t size)
{
    auto it = m_ComputeBuffers.find(id);
    if (it == m_ComputeBuffers.end() || !dest)
        return;
    if (size > it->second.size)
    {
        ErrorStringMsg("GetComputeBufferData: %zu bytes from a buffer of %zu", size, it->second.size);
        return;
    }
    auto& gl = m_Api.gl;
    IssueBarrierIfNeeded(8, it->second.writeStamp);
    gl.BindBuffer(GL_SHADER_STORAGE_BUFFER, it->second.name);
    void* p = gl.MapBufferRange(GL_SHADER_STORAGE_BUFFER, 0, (GLsizeiptr)size, GL_MAP_READ_BIT);
    if (p)
    {
        memcpy(dest, p, size);
        gl.UnmapBuffer(GL_SHADER_STORAGE_BUFFER);
    }
    else
        ErrorString("GetComputeBufferData: the buffer could not be mapped");
    gl.BindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
}

// Copies the atomic counter that goes with the source buffer into another buffer, entirely on the
// GPU. A negative counterBinding means the source has not been bound with a counter yet, and
// nothing is copied.
void GfxDeviceGLES::CopyComputeBufferCount(int srcID, int dstID, uint32_t dstOffset)
{
    auto src = m_ComputeBuffers.find(srcID);
    auto dst = m_ComputeBuffers.find(dstID);
    if (src == m_ComputeBuffers.end() || dst == m_ComputeBuffers.end() || src->second.counterBinding < 0)
        return;
    // The sum is formed in 64 bits, so an offset close to the 32-bit limit does not wrap round and
    // pass.
    if ((uint64_t)dstOffset + 4 > dst->second.size)
    {
        ErrorStringMsg("CopyComputeBufferCount: 4 bytes at byte %u of a buffer of %zu", dstOffset, dst->second.size);
        return;
    }
    // The copy reads a counter that shaders may have just changed, and writes to a buffer they may
    // have written, so the barriers for both ends come first.
    IssueBarrierIfNeeded(8, src->second.writeStamp);  // buffer update
    IssueBarrierIfNeeded(11, src->second.writeStamp); // atomic counter
    IssueBarrierIfNeeded(8, dst->second.writeStamp);
    const GLuint counters = m_AtomicCounterBuffers[src->second.counterBinding];
    if (!counters || !m_Api.gl.CopyBufferSubData)
        return;
    auto& gl = m_Api.gl;
    gl.BindBuffer(GL_COPY_READ_BUFFER, counters);
    gl.BindBuffer(GL_COPY_WRITE_BUFFER, dst->second.name);
    gl.CopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, src->second.counterOffset, dstOffset, 4);
    gl.BindBuffer(GL_COPY_READ_BUFFER, 0);
    gl.BindBuffer(GL_COPY_WRITE_BUFFER, 0);
    // The stamp is one above the counter and thus higher than what the earlier barriers recorded
    // in lastBarrier. A later use therefore sees that a barrier is due.
    dst->second.writeStamp = m_State.barrierCounter + 1; // a GPU write later reads wait for
}

// Compiles and links a compute program and prepares its uniform blocks. Null is returned without
// compute support, for an empty source and when compiling or linking fails. The caller owns the
// handle and gives it back through DestroyComputeProgram.
ComputeProgramHandle* GfxDeviceGLES::CreateComputeProgram(const char* source)
{
    if (!GetGraphicsCaps().hasComputeShaders || !source || !*source)
        return nullptr;
    GLuint shader = GLCreateShader(m_Api, GL_COMPUTE_SHADER, source);
    if (!GLCheckShader(m_Api, shader))
        return nullptr;
    GLuint program = m_Api.gl.CreateProgram();
    m_Api.gl.AttachShader(program, shader);
    m_Api.gl.LinkProgram(program);
    // GL only flags the shader here. It lives on as long as it is attached to the program and
    // disappears together with it.
    m_Api.gl.DeleteShader(shader);
    if (!GLCheckProgram(m_Api, program))
    {
        ErrorString("ERROR: Unable to link compute shader!");
        return nullptr;
    }
    ComputeProgramHandle* h = new ComputeProgramHandle();
    h->program = program;
    // Uniform blocks are bound at their own index, with a zeroed copy each.
    GLint blocks = 0;
    m_Api.gl.GetProgramiv(program, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
    // Block b gets entry b in constantBuffers and binding point b, and both SetComputeUniform and
    // DispatchComputeProgram rely on these being the same number. Blocks past the context's
    // binding limit get no entry.
    for (GLint b = 0; b < blocks && b < GetGraphicsCaps().gles.maxUniformBufferBindings; ++b)
    {
        GLint size = 0;
        m_Api.gl.GetActiveUniformBlockiv(program, (GLuint)b, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
        m_Api.gl.UniformBlockBinding(program, (GLuint)b, (GLuint)b);
        ComputeProgramHandle::ConstantBuffer cb;
        cb.data.assign((size_t)std::max(size, 0), 0);
        h->constantBuffers.push_back(std::move(cb));
    }
    return h;
}

// Frees the program, the buffers that dispatches created for its blocks, and the handle. The
// caller's pointer is set to null, so a second call does nothing.
void GfxDeviceGLES::DestroyComputeProgram(ComputeProgramHandle*& program)
{
    if (!program)
        return;
    GLDeleteProgram(m_Api, program->program);
    for (ComputeProgramHandle::ConstantBuffer& cb : program->constantBuffers)
        if (cb.buffer)
            m_Api.DeleteBuffer(cb.buffer, GetGraphicsCaps());
    delete program;
    program = nullptr;
}

// Sets a uniform by name, either directly in the program or in the CPU copy of its uniform block.
// GL is asked for the type, array size and layout, and the data must match them. The program need
// not be in use, because the ProgramUniform calls name it. Names the program does not have are
// ignored.
void GfxDeviceGLES::SetComputeUniform(ComputeProgramHandle* program, const char* name, int byteSize, const void* data)
{
    auto& gl = m_Api.gl;
    if (!program || !program->program || !name || !data || byteSize <= 0 || !gl.GetProgramResourceIndex || !gl.ProgramUniform1fv)
        return;
    const GLuint index = gl.GetProgramResourceIndex(program->program, GL_UNIFORM, name);
    if (index == GL_INVALID_INDEX)
        return;
    const GLenum props[7] = {GL_TYPE, GL_ARRAY_SIZE, GL_LOCATION, GL_BLOCK_INDEX, GL_OFFSET, GL_ARRAY_STRIDE, GL_MATRIX_STRIDE};
    // The answers arrive in the order of props. The defaults describe a single value with no
    // location and no block, so properties GL leaves unanswered do not look like a valid place to
    // write.
    GLint shape[7] = {0, 1, -1, -1, 0, 0, 0};
    gl.GetProgramResourceiv(program->program, GL_UNIFORM, index, 7, props, 7, nullptr, shape);
    int kind, columns, rows;
    const GLint block = shape[3];
    // A uniform inside a block has no location, and one outside has block index -1. The upper
    // bound leaves out blocks that CreateComputeProgram made no copy for.
    const bool inBlock = block >= 0 && block < (GLint)program->constantBuffers.size();
    if ((shape[2] < 0 && !inBlock) || !ComputeUniform::Shape((int)shape[0], kind, columns, rows))
        return;
    const int arraySize = std::max(shape[1], 1);
    // Sizes are counted in 4-byte components. A vec4 array of 2 has 1 column, 4 rows and 2
    // elements, so 8 components or 32 bytes are expected. With more data the first part is used;
    // with less nothing is set.
    const int elements = byteSize / 4, expected = columns * rows * arraySize;
    if (elements > expected)
        WarningStringMsg("ComputeShader: Trying to set uniform with %i elements whereas only %i were expected. The excess data is being discarded.",
                         elements, expected);
    else if (elements < expected)
    {
        ErrorStringMsg("ComputeShader: Trying to set uniform with %i elements whereas %i were expected. Could not set uniform.", elements, expected);
        return;
    }
    if (inBlock)
    {
        // Into the block's copy with the layout GL reports: columns and array elements at their
        // strides, components packed (booleans and integers as 32-bit values).
        ComputeProgramHandle::ConstantBuffer& cb = program->constantBuffers[(size_t)block];
        // The strides GL reports include padding. A mat3 has rows of 3 components, 12 bytes, but a
        // matrix stride of 16. The max guards against a stride of 0, and a uniform that is no
        // array gets its element stride from its columns.
        const int columnStride = columns > 1 ? std::max(shape[6], rows * 4) : rows * 4;
        const int elementStride = shape[5] > 0 ? shape[5] : columnStride * columns;
        const uint8_t* source = static_cast<const uint8_t*>(data);
        for (int e = 0; e < arraySize; ++e)
            for (int c = 0; c < columns; ++c)
            {
                // The block has gaps and the source has none. For a mat3 array at offset 32 with
                // array stride 48 and matrix stride 16, column 2 of element 1 goes to 32 + 48 + 32
                // = 112 and comes from byte (1 * 3 + 2) * 3 * 4 = 60.
                const size_t at = (size_t)shape[4] + (size_t)e * elementStride + (size_t)c * columnStride;
                const size_t from = ((size_t)e * columns + c) * rows * 4;
                // Each column is checked against the copy's size before it is written, so a layout
                // larger than the block cannot write past the vector.
                if (at + (size_t)rows * 4 > cb.data.size())
                    return;
                memcpy(cb.data.data() + at, source + from, (size_t)rows * 4);
            }
        // The two flags do different jobs. dirty asks the next dispatch to upload the copy and is
        // cleared there. written stays set and lets this copy take the binding even when
        // UpdateComputeConstantBuffers has put another buffer on it.
        cb.dirty = true;
        cb.written = true;
        return;
    }
    const GLuint p = program->program;
    const GLint location = shape[2];
    const float* f = static_cast<const float*>(data);
    const GLint* i = static_cast<const GLint*>(data);
    const GLuint* u = static_cast<const GLuint*>(data);
    if (columns == 1)
    {
        // Four cases for each component kind: 0 is float, 1 is signed and 2 is unsigned. A
        // three-component signed vector gives 1 * 4 + 3 - 1 = 6, the ProgramUniform3iv case.
        switch (kind * 4 + rows - 1)
        {
        case 0: gl.ProgramUniform1fv(p, location, arraySize, f); break;
        case 1: gl.ProgramUniform2fv(p, location, arraySize, f); break;
        case 2: gl.ProgramUniform3fv(p, location, arraySize, f); break;
        case 3: gl.ProgramUniform4fv(p, location, arraySize, f); break;
        case 4: gl.ProgramUniform1iv(p, location, arraySize, i); break;
        case 5: gl.ProgramUniform2iv(p, location, arraySize, i); break;
        case 6: gl.ProgramUniform3iv(p, location, arraySize, i); break;
        case 7: gl.ProgramUniform4iv(p, location, arraySize, i); break;
        case 8: gl.ProgramUniform1uiv(p, location, arraySize, u); break;
        case 9: gl.ProgramUniform2uiv(p, location, arraySize, u); break;
        case 10: gl.ProgramUniform3uiv(p, location, arraySize, u); break;
        default: gl.ProgramUniform4uiv(p, location, arraySize, u); break;
        }
        return;
    }
    // The key is columns times ten plus rows, the same order as in GL's names: 34 is three columns
    // of four rows, Matrix3x4. The data is column by column, so no transpose is asked for.
    switch (columns * 10 + rows)
    {
    case 22: gl.ProgramUniformMatrix2fv(p, location, arraySize, GL_FALSE, f); break;
    case 23: gl.ProgramUniformMatrix2x3fv(p, location, arraySize, GL_FALSE, f); break;
    case 24: gl.ProgramUniformMatrix2x4fv(p, location, arraySize, GL_FALSE, f); break;
    case 32: gl.ProgramUniformMatrix3x2fv(p, location, arraySize, GL_FALSE, f); break;
    case 33: gl.ProgramUniformMatrix3fv(p, location, arraySize, GL_FALSE, f); break;
    case 34: gl.ProgramUniformMatrix3x4fv(p, location, arraySize, GL_FALSE, f); break;
    case 42: gl.ProgramUniformMatrix4x2fv(p, location, arraySize, GL_FALSE, f); break;
    case 43: gl.ProgramUniformMatrix4x3fv(p, location, arraySize, GL_FALSE, f); break;
    default: gl.ProgramUniformMatrix4fv(p, location, arraySize, GL_FALSE, f); break;
    }
}

void GfxDeviceGLES::SetRandomWriteTargetTexture(int index, int textureID)
{
    // The cast to unsigned turns a negative index into a very large one, so one comparison covers
    // both ends.
    if ((unsigned)index >= 8)
    {
        WarningString("Random write target index out of bounds");
        return;
    }
    m_State.randomWriteTextures[index] = textureID;
    // A slot holds a texture or a buffer, not both, so setting one clears the other.
    // BindRandomWriteTargets looks at the buffer first, and a stale ID there would hide the
    // texture.
    m_State.randomWriteBuffers[index] = 0;
    // The highest slot in use bounds the loop in BindRandomWriteTargets, which then need not visit
    // all eight.
    m_State.highestRandomWrite = std::max(m_State.highestRandomWrite, index);
}

void GfxDeviceGLES::SetRandomWriteTargetBuffer(int index, int bufferID)
{
    if ((unsigned)index >= 8)
    {
        WarningString("Random write target index out of bounds");
        return;
    }
    m_State.randomWriteBuffers[index] = bufferID;
    m_State.randomWriteTextures[index] = 0;
    m_State.highestRandomWrite = std::max(m_State.highestRandomWrite, index);
}

// Empties the slots. A highest index of -1 makes the binding loop end before its first step.
void GfxDeviceGLES::ClearRandomWriteTargets()
{
    for (int i = 0; i < 8; ++i)
        m_State.randomWriteTextures[i] = m_State.randomWriteBuffers[i] = 0;
    m_State.highestRandomWrite = -1;
}

namespace
{
    // The position in this table is the kind number used throughout the file: 3 for texture
    // fetches, 4 for image access, 8 for buffer updates, 9 for framebuffers, 11 for atomic
    // counters and 12 for storage buffers. The order must stay in step with those calls and with
    // m_State.lastBarrier.
    const GLbitfield kBarrierBits[13] = {
        GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT, GL_ELEMENT_ARRAY_BARRIER_BIT, GL_UNIFORM_BARRIER_BIT, GL_TEXTURE_FETCH_BARRIER_BIT,
        GL_SHADER_IMAGE_ACCESS_BARRIER_BIT, GL_COMMAND_BARRIER_BIT, GL_PIXEL_BUFFER_BARRIER_BIT, GL_TEXTURE_UPDATE_BARRIER_BIT,
        GL_BUFFER_UPDATE_BARRIER_BIT, GL_FRAMEBUFFER_BARRIER_BIT, GL_TRANSFORM_FEEDBACK_BARRIER_BIT, GL_ATOMIC_COUNTER_BARRIER_BIT,
        GL_SHADER_STORAGE_BARRIER_BIT};
}

// Issues a barrier at once, for operations that follow directly such as blits, copies and maps. It
// is skipped when a barrier of this kind is at least as new as the write. Say the counter is 5: a
// write is stamped 6, and the dispatch's flush records 5 and moves the counter to 6. The next use
// finds 5 below 6, issues the barrier and records 6, and further uses skip it.
void GfxDeviceGLES::IssueBarrierIfNeeded(int kind, uint64_t writeStamp)
{
    if (kind < 0 || kind > 12 || m_State.lastBarrier[kind] >= writeStamp || !m_Api.gl.MemoryBarrier)
        return;
    m_Api.gl.MemoryBarrier(kBarrierBits[kind]);
    m_State.lastBarrier[kind] = m_State.barrierCounter++;
    // A pending request of the same kind is met by this barrier, so it is taken off the list.
    m_State.pendingBarriers &= ~kBarrierBits[kind];
}

// The deferred form: the need is only noted, and FlushPendingBarriers merges the notes into one
// call before the work runs. An object that no shader has written, with a stamp of 0, does not ask
// for a barrier.
void GfxDeviceGLES::MarkBarrierPending(int kind, uint64_t writeStamp)
{
    if (kind >= 0 && kind <= 12 && m_State.lastBarrier[kind] < writeStamp)
        m_State.pendingBarriers |= kBarrierBits[kind];
}

void GfxDeviceGLES::FlushPendingBarriers()
{
    if (!m_State.pendingBarriers)
        return;
    // Kinds outside the allowed mask stay pending and wait for a flush that permits them, so they
    // are not lost.
    const uint32_t issue = m_State.pendingBarriers & m_State.allowedBarriers;
    if (issue && m_Api.gl.MemoryBarrier)
    {
        m_Api.gl.MemoryBarrier(issue);
        // Each kind just issued records the present counter, and the counter then moves on. Writes
        // stamped with the counter plus one before this flush are therefore still newer than the
        // barrier, which is right, because the draw or dispatch that makes them has yet to run.
        for (int kind = 0; kind <= 12; ++kind)
            if (issue & kBarrierBits[kind])
                m_State.lastBarrier[kind] = m_State.barrierCounter;
        m_State.pendingBarriers &= ~issue;
    }
    ++m_State.barrierCounter;
    m_State.allowedBarriers = 0x3C2F;
}

// Binds a buffer to a storage binding and, when the shader uses one, its atomic counter. It marks
// the barrier for earlier writes but does not stamp a new one; a caller that binds for writing
// does that afterwards.
void GfxDeviceGLES::BindComputeBuffer(int id, int binding, int counterBinding, int counterOffset)
{
    auto it = m_ComputeBuffers.find(id);
    if (it == m_ComputeBuffers.end() || !it->second.name || binding < 0)
        return;
    MarkBarrierPending(12, it->second.writeStamp);
    m_Api.BindShaderStorageBuffer(binding, it->second.name);
    // A negative counter binding means that there is no counter. The other limits keep the binding
    // inside the table of eight buffers and the 4-byte counter inside its buffer.
    if (counterBinding < 0 || counterOffset < 0 || counterBinding >= 8 || counterOffset + 4 > kAtomicCounterBufferSize)
        return;
    // The first counter position a buffer is bound with is kept for it, and CopyComputeBufferCount
    // reads from there.
    if (it->second.counterBinding < 0)
    {
        it->second.counterBinding = counterBinding;
        it->second.counterOffset = counterOffset;
    }
    if (const GLuint counters = GetAtomicCounterBuffer(counterBinding))
        m_Api.BindAtomicCounterBuffer(counterBinding, counters);
}

// Returns the counter buffer of a binding and creates it filled with zeros on first use. One
// buffer serves all counters of that binding, each at its own offset. An index outside 0 to 7
// gives 0.
GLuint GfxDeviceGLES::GetAtomicCounterBuffer(int binding)
{
    if ((unsigned)binding >= 8 || !m_Api.gl.BufferData)
        return 0;
    GLuint& name = m_AtomicCounterBuffers[binding];
    if (!name)
    {
        static const uint8_t zeros[kAtomicCounterBufferSize] = {};
        m_Api.gl.GenBuffers(1, &name);
        const GLenum target = m_Api.BindBuffer(name, 1, GetGraphicsCaps());
        m_Api.gl.BufferData(target, kAtomicCounterBufferSize, zeros, GL_DYNAMIC_DRAW);
    }
    return name;
}

// Binds the slots set by SetRandomWriteTargetTexture and SetRandomWriteTargetBuffer for a draw or
// a dispatch. Counters are handled only for draws, because their positions come from the
// parameters of the current draw program.
void GfxDeviceGLES::BindRandomWriteTargets(bool forDraw)
{
    auto& gl = m_Api.gl;
    const std::vector<GpuProgramParameters::BufferParameter>* bufferParams =
        forDraw && m_State.params ? &m_State.params->GetBufferParams() : nullptr;
    for (int i = 0; i <= m_State.highestRandomWrite; ++i)
    {
        if (m_State.randomWriteBuffers[i])
        {
            auto it = m_ComputeBuffers.find(m_State.randomWriteBuffers[i]);
            if (it == m_ComputeBuffers.end())
                continue;
            // The order of these two lines matters. The barrier test needs the stamp of the
            // previous write; if the new stamp were set first, the test would see this draw's own
            // write, which has not happened yet.
            MarkBarrierPending(12, it->second.writeStamp);
            it->second.writeStamp = m_State.barrierCounter + 1;
            m_Api.BindShaderStorageBuffer(i, it->second.name);
            // The program's counter for this buffer starts each draw at zero.
            if (!bufferParams || i >= (int)bufferParams->size())
                continue;
            const GpuProgramParameters::BufferParameter& p = (*bufferParams)[i];
            if (p.counterBinding < 0 || p.counterOffset < 0 || p.counterOffset + 4 > kAtomicCounterBufferSize)
                continue;
            if (it->second.counterBinding < 0 && p.counterBinding < 8)
            {
                it->second.counterBinding = p.counterBinding;
                it->second.counterOffset = p.counterOffset;
            }
            if (const GLuint counters = GetAtomicCounterBuffer(p.counterBinding))
            {
                const uint32_t zero = 0;
                const GLenum target = m_Api.BindBuffer(counters, 1, GetGraphicsCaps());
                // Four bytes at this counter's offset are reset, and other counters in the same
                // buffer keep their values.
                gl.BufferSubData(target, p.counterOffset, 4, &zero);
                m_Api.BindAtomicCounterBuffer(p.counterBinding, counters);
            }
        }
        else if (m_State.randomWriteTextures[i])
            BindRandomWriteTexture(m_State.randomWriteTextures[i], i, true);
    }
}

// Binds level 0 of a render texture to an image unit. Unknown textures are ignored, and a format
// the context cannot store to is refused with one warning for the texture. The flag chooses
// between a single layer open to reads and writes and the whole layered texture for writing only.
void GfxDeviceGLES::BindRandomWriteTexture(int textureID, int unit, bool forDraw)
{
    auto it = textureID ? m_Textures.find(textureID) : m_Textures.end();
    if (it == m_Textures.end())
        return;
    TextureGLES& t = it->second;
    // Only render textures can be image-unit targets, and only in formats the context can store.
    const int format = t.format == -1 ? t.renderTextureFormat : -1;
    if (format < 0 || format >= kRTFormatCount || !GetGraphicsCaps().supportsRandomWriteFormat[format] || !t.formatRow ||
        !m_Api.gl.BindImageTexture)
    {
        // Once per texture: the targets are bound again at every draw and dispatch.
        if (!t.refusedRandomWrite)
            WarningString("Bad render texture format for random writes: Not supported as GL image unit format.");
        t.refusedRandomWrite = true;
        return;
    }
    // As for buffers, the barrier for the previous write is noted before the stamp is replaced by
    // the one for the coming write.
    MarkBarrierPending(4, t.writeStamp);
    t.writeStamp = m_State.barrierCounter + 1;
    m_Api.gl.BindImageTexture((GLuint)unit, t.name, 0, forDraw ? GL_FALSE : GL_TRUE, 0, forDraw ? GL_READ_WRITE : GL_WRITE_ONLY,
                              m_Api.translation.GetFormatRow(t.formatRow).internalFormat);
}

// Runs a compute program: its uniform blocks are uploaded and bound, then the random-write
// targets, then the due barriers are issued, then the dispatch follows.
// UpdateComputeConstantBuffers and UpdateComputeResources must have run before, since their
// bindings and barrier notes are used here. Group counts of 0 or less do nothing.
void GfxDeviceGLES::DispatchComputeProgram(ComputeProgramHandle* program, int x, int y, int z)
{
    if (!program || !program->program)
        return;
    if (x <= 0 || y <= 0 || z <= 0)
        return;
    m_Api.UseProgram(program->program);
    // The program in GL is no longer the one the draw state remembers. Clearing the pointer makes
    // the next draw set its own program again.
    m_State.program = nullptr;
    // The program's blocks: fresh storage for a changed copy (a dispatch may still read the old).
    for (size_t b = 0; b < program->constantBuffers.size(); ++b)
    {
        ComputeProgramHandle::ConstantBuffer& cb = program->constantBuffers[b];
        // A block is skipped when it is empty, or when SetComputeUniform has not written to it and
        // a constant buffer is already bound at its index. The mask has 64 bits, so blocks from
        // index 64 on bind their own copy.
        if (cb.data.empty() || (!cb.written && b < 64 && (m_ComputeConstantBufferBindings & (1ull << b))))
            continue;
        if (!cb.buffer)
            m_Api.gl.GenBuffers(1, &cb.buffer);
        if (cb.dirty)
        {
            const GLenum target = m_Api.BindBuffer(cb.buffer, 1, GetGraphicsCaps());
            m_Api.gl.BufferData(target, (GLsizeiptr)cb.data.size(), cb.data.data(), GL_STREAM_DRAW);
            cb.dirty = false;
        }
        m_Api.BindUniformBuffer((int)b, cb.buffer);
    }
    // What earlier shaders wrote is made visible before this dispatch reads it; this dispatch's
    // own writes are covered by the uses that come later.
    BindRandomWriteTargets(false);
    m_State.allowedBarriers = 0x382C;
    // The flush comes after the targets are bound, because binding is what notes the barriers for
    // earlier writes.
    FlushPendingBarriers();
    m_Api.gl.DispatchCompute((GLuint)x, (GLuint)y, (GLuint)z);
    // The marks hold for one dispatch. A kernel that relies on constant buffers has to pass them
    // through UpdateComputeConstantBuffers again, or the program's own copies are bound in their
    // place.
    m_ComputeConstantBufferBindings = 0;
}

// ---------------------------------------------------------------------------------------------
// Compute kernels: reflection, constant buffers, resources

namespace
{
    // The device's side of a constant buffer: the interface deals in ComputeConstantBuffer
    // pointers, and the methods below cast them back to reach the pooled GL buffer.
    // CreateComputeConstantBuffers makes the objects, so the cast is valid for pointers that came
    // from there.
    struct ComputeConstantBufferGLES : ComputeConstantBuffer
    {
        DataBufferGLES* data = nullptr;
    };

    // Searches a binding list by name ID, giving null when it is absent. The pointer leads into
    // the vector and is no longer valid once an entry is added or removed.
    ComputeKernelBinding* FindBinding(std::vector<ComputeKernelBinding>& list, int nameID)
    {
        for (ComputeKernelBinding& b : list)
            if (b.nameID == nameID)
                return &b;
        return nullptr;
    }
}

// Fills a kernel's resource lists from what the linked program declares. With updateExisting false
// the lists are built from nothing; with true the entries already there keep their place and role
// and only get this program's binding numbers. The constant buffer bindings are rebuilt either
// way.
void GfxDeviceGLES::ResolveComputeProgramResources(ComputeProgramHandle* program, ComputeKernelResources& kernel,
                                                   std::vector<ComputeShaderConstantBuffer>& constantBuffers,
                                                   std::vector<ComputeShaderUniform>& uniforms, bool updateExisting)
{
    if (!program || !program->program)
        return;
    if (!updateExisting)
    {
        kernel.textures.clear();
        kernel.textureSamplers.clear();
        kernel.inBuffers.clear();
        kernel.outputs.clear();
    }
    kernel.constantBuffers.clear();
    m_Api.UseProgram(program->program);
    m_State.program = nullptr;
    GpuProgramParameters params;
    BuiltinMatrixParam builtin[kBuiltinMatrixCount];
    GLReflectProgram(m_Api, program->program, params, builtin);

    // Uniforms are appended to the caller's list without clearing it or looking for an equal name.
    for (const GpuProgramParameters::ValueParameter& v : params.GetValueParams())
    {
        // Vectors are one column of their components, the shape SetComputeUniform expects.
        ComputeShaderUniform u;
        u.nameID = v.nameID;
        u.type = v.type;
        u.location = v.location;
        u.arraySize = v.arraySize;
        // Reflection may describe a three-component vector as 1x3 or 3x1. The larger side becomes
        // the rows, so both give 3 rows and 1 column.
        u.rows = v.isMatrix ? v.rows : std::max(v.rows, v.columns);
        u.columns = v.isMatrix ? v.columns : 1;
        uniforms.push_back(u);
    }
    for (const GpuProgramParameters::ConstantBuffer& cb : params.GetConstantBuffers())
    {
        ComputeShaderConstantBuffer* entry = nullptr;
        // The list of constant buffers can already hold entries from an earlier call, so one with
        // the same name is reused and not added twice.
        for (ComputeShaderConstantBuffer& c : constantBuffers)
            if (c.nameID == cb.nameID)
                entry = &c;
        if (!entry)
        {
            constantBuffers.emplace_back();
            // The pointer is taken after the new element is added, because growing the vector can
            // move its contents.
            entry = &constantBuffers.back();
            entry->nameID = cb.nameID;
            entry->size = cb.size;
        }
        if (entry->paramNames.empty())
            for (const GpuProgramParameters::ValueParameter& v : cb.values)
                entry->paramNames.push_back(v.nameID);
        ComputeKernelBinding b;
        b.nameID = cb.nameID;
        b.binding = cb.bindIndex;
        kernel.constantBuffers.push_back(b);
    }
    for (const GpuProgramParameters::BufferParameter& p : params.GetBufferParams())
    {
        if (p.nameID == -1)
            continue; // a binding no buffer uses
        ComputeKernelBinding b;
        b.nameID = p.nameID;
        b.binding = p.binding;
        // A buffer without a counter gets -1 for both values, the form in which BindComputeBuffer
        // recognises that there is none.
        b.counterBinding = p.counterBinding < 0 ? -1 : p.counterBinding;
        b.counterOffset = p.counterBinding < 0 ? -1 : p.counterOffset;
        // In a fresh build the buffers go to inBuffers. In an update the lists are already
        // divided, so the name is looked for first among the inputs and then among the outputs,
        // and a buffer in neither is ignored.
        if (!updateExisting)
        {
            kernel.inBuffers.push_back(b);
            continue;
        }
        ComputeKernelBinding* existing = FindBinding(kernel.inBuffers, p.nameID);
        if (!existing)
            existing = FindBinding(kernel.outputs, p.nameID);
        if (existing)
        {
            existing->binding = b.binding;
            existing->counterBinding = b.counterBinding;
            existing->counterOffset = b.counterOffset;
        }
    }
    const std::vector<GpuProgramParameters::TextureParameter>& textures = params.GetTextureParams();
    if (updateExisting)
    {
        // There are two values for each texture: the sampler choice and the texture unit. Missing
        // ones are filled with 4, which UpdateComputeResources takes as no built-in sampler
        // because it lies above 3.
        kernel.textureSamplers.resize(kernel.textures.size() * 2, 4);
        // From the last to the first: an entry the program no longer declares goes.
        for (int i = (int)kernel.textures.size() - 1; i >= 0; --i)
        {
            const GpuProgramParameters::TextureParameter* match = nullptr;
            for (const GpuProgramParameters::TextureParameter& t : textures)
                if (t.nameID == kernel.textures[i].nameID)
                    match = &t;
            if (!match)
            {
                // The texture and its two sampler values leave together, so entry i stays matched
                // with values 2i and 2i + 1. Going backwards, the removal moves only entries that
                // were already handled.
                kernel.textures.erase(kernel.textures.begin() + i);
                kernel.textureSamplers.erase(kernel.textureSamplers.begin() + i * 2, kernel.textureSamplers.begin() + i * 2 + 2);
                continue;
            }
            // The unit takes the low 16 bits and the high 16 bits keep what the entry carried:
            // 0x00020003 with unit 5 becomes 0x00020005.
            kernel.textures[i].binding = (kernel.textures[i].binding & ~0xFFFF) | (match->textureUnit & 0xFFFF);
            kernel.textureSamplers[i * 2 + 1] = (uint32_t)match->textureUnit;
        }
    }
    else
        for (const GpuProgramParameters::TextureParameter& t : textures)
        {
            ComputeKernelBinding b;
            b.nameID = t.nameID;
            b.binding = t.textureUnit & 0xFFFF;
            kernel.textures.push_back(b);
            kernel.textureSamplers.push_back(4);
            kernel.textureSamplers.push_back(0);
        }
    // Images are written by the shader, so they are listed as outputs. In an update an image the
    // kernel does not already list is left out.
    for (const GpuProgramParameters::ImageParameter& image : params.GetImageParams())
    {
        if (updateExisting)
        {
            if (ComputeKernelBinding* existing = FindBinding(kernel.outputs, image.nameID))
                existing->binding = image.unit;
            continue;
        }
        ComputeKernelBinding b;
        b.nameID = image.nameID;
        b.binding = image.unit;
        kernel.outputs.push_back(b);
    }
}

// Creates count constant buffers with storage from the buffer pool. An entry of out is null when
// its size is 0 or the context has no compute support, and the other functions here accept such
// entries.
void GfxDeviceGLES::CreateComputeConstantBuffers(int count, const uint32_t* sizes, ComputeConstantBuffer** out)
{
    const bool compute = GetGraphicsCaps().hasComputeShaders;
    for (int i = 0; i < count; ++i)
    {
        out[i] = nullptr;
        if (!compute || sizes[i] == 0)
            continue;
        ComputeConstantBufferGLES* cb = new ComputeConstantBufferGLES();
        cb->size = sizes[i];
        cb->data = GetBufferPool().Acquire((int)sizes[i], 8, false);
        out[i] = cb;
    }
}

// Gives the GL buffers back to the pool and deletes the wrappers. The caller's pointers are set to
// null, so a second call finds nothing to free.
void GfxDeviceGLES::DestroyComputeConstantBuffers(int count, ComputeConstantBuffer** buffers)
{
    for (int i = 0; i < count; ++i)
    {
        ComputeConstantBufferGLES* cb = static_cast<ComputeConstantBufferGLES*>(buffers[i]);
        buffers[i] = nullptr;
        if (!cb)
            continue;
        if (cb->data)
            cb->data->Release();
        delete cb;
    }
}

// Uploads the changed constant buffers and binds them for the next dispatch. The arrays run in
// parallel: buffer i has size sizes[i], its data starts at offsets[i] in the common block, and a
// negative binding means that this kernel does not use it.
void GfxDeviceGLES::UpdateComputeConstantBuffers(int count, ComputeConstantBuffer* const* buffers, uint32_t dirtyMask, const uint8_t* data,
                                                 const uint32_t* sizes, const uint32_t* offsets, const int32_t* bindings)
{
    const int maxBindings = GetGraphicsCaps().gles.maxUniformBufferBindings;
    for (int i = 0; i < count; ++i)
    {
        ComputeConstantBufferGLES* cb = static_cast<ComputeConstantBufferGLES*>(buffers[i]);
        if (!cb || bindings[i] < 0)
            continue;
        if (bindings[i] >= maxBindings)
        {
            ErrorStringMsg("UpdateComputeConstantBuffers: binding %d is out of range", bindings[i]);
            continue;
        }
        // The mask has one bit for each of the first 32 buffers. A clear bit skips the upload, and
        // the buffer is still bound with the contents it has.
        if (i < 32 && (dirtyMask & (1u << i)) && data)
        {
            // A buffer a dispatch may still read is replaced, never overwritten.
            if (!cb->data || cb->data->IsInFlight() || cb->data->GetSize() < (int)sizes[i])
            {
                // The old buffer goes back to the pool and another one takes its place. That
                // avoids waiting for the GPU, and the same path serves when the buffer is missing
                // or too small for the new data.
                if (cb->data)
                    cb->data->Release();
                cb->data = GetBufferPool().Acquire((int)std::max<uint32_t>(sizes[i], 4), 8, false);
                cb->size = sizes[i];
            }
            cb->data->Upload(0, (int)sizes[i], data + offsets[i]);
        }
        if (cb->data)
        {
            // Marking the use is what lets the next update see that the buffer is in flight and
            // must be replaced.
            cb->data->MarkUsed();
            m_Api.BindUniformBuffer(bindings[i], cb->data->GetName());
            // The bit tells DispatchComputeProgram that this binding is taken, so an unwritten
            // block copy of the program does not displace it. The shift is valid only below 64,
            // hence the test.
            if (bindings[i] < 64)
                m_ComputeConstantBufferBindings |= 1ull << bindings[i];
        }
    }
}

// Binds a kernel's textures, input buffers and outputs ahead of DispatchComputeProgram. Bindings
// that follow a shader write only note a barrier, and the dispatch issues them together. Entries
// that name an unknown texture or buffer are skipped.
void GfxDeviceGLES::UpdateComputeResources(int textureCount, const ComputeTextureBinding* textures, const uint32_t* samplers,
                                           int readCount, const ComputeBufferBinding* reads, int writeCount, const ComputeWriteBinding* writes)
{
    const int maxUnits = std::min(GetGraphicsCaps().maxTexUnits, (int)GLDispatchGLES::kMaxUnits);
    for (int i = 0; i < textureCount; ++i)
    {
        const ComputeTextureBinding& t = textures[i];
        const TextureGLES* tex = t.textureID ? FindTexture((int)t.textureID) : nullptr;
        if (!tex || (int)t.unit >= maxUnits)
            continue;
        MarkBarrierPending(3, tex->writeStamp); // sampled after a shader wrote it
        m_Api.BindTextureToUnit((int)t.unit, tex->name, tex->dimension);
        // Values 0 to 3 name a built-in sampler. Anything above, or no sampler list at all,
        // becomes 4, and sampler 0 then leaves filtering to the texture's own settings.
        const int kind = samplers && samplers[i] <= 3 ? (int)samplers[i] : 4;
        if (m_Api.gl.BindSampler)
        {
            m_Api.BindSampler((int)t.unit, kind < 4 ? GetSampler(kind) : 0);
            m_State.unitSamplerKind[t.unit] = (int8_t)kind;
        }
    }
    for (int i = 0; i < readCount; ++i)
    {
        BindComputeBuffer((int)reads[i].bufferID, reads[i].binding, reads[i].counterBinding, reads[i].counterOffset);
    }
    for (int i = 0; i < writeCount; ++i)
    {
        const ComputeWriteBinding& w = writes[i];
        // A negative binding marks an image and not a buffer: 0x80000002 has the top bit set, and
        // clearing it leaves image unit 2.
        if (w.binding < 0)
        {
            // An image: the unit is the binding without its top bit.
            BindRandomWriteTexture((int)w.textureID, (int)((uint32_t)w.binding & 0x7FFFFFFFu), false);
            continue;
        }
        // The buffer is bound first, which compares its old stamp for the barrier. It then gets
        // the stamp of the coming dispatch, so later reads know that they have to wait.
        BindComputeBuffer((int)w.bufferID, w.binding, w.counterBinding, w.counterOffset);
        auto it = m_ComputeBuffers.find((int)w.bufferID);
        if (it != m_ComputeBuffers.end())
            it->second.writeStamp = m_State.barrierCounter + 1;
    }
}
