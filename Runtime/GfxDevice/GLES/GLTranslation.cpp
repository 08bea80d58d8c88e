/*
 * Turns the engine's enums for texture formats, render state, filters and topology into OpenGL
 * enums. Fill builds a table of format rows from the capabilities and the level, and has to run
 * before rows or context-dependent enums are read. Format lookups take two steps: an engine format
 * gives a row number, moved to its sRGB twin on request, and GetFormatRow then gives the GL values
 * of that row. The state translations are fixed tables that need no Fill. State values without a
 * GL counterpart come back as kGLNoValue, which callers have to test for before calling GL.
 */
#include "Runtime/GfxDevice/GLES/GLDispatch.h"

#include <cstring>

namespace
{
    // Indexed by texture format, giving the linear row in m_Rows; 0 marks a format without a row.
    // Index 4 gives row 3, for example, and a request for sRGB then moves it to row 4 through
    // SRGBRow. The numbers have to stay in step with the row calls in Fill, since nothing checks
    // one against the other.
    const int kTextureFormatRows[kTexFormatCount] = {
        0, 13, 18, 1, 3, 9, 25, 15, 5, 14, 33, 35, 37, 17, 7, 19, 20, 21, 22, 23, 25, 0, 0, 24, 0, 0, 0, 0, 0, 0,
        39, 43, 41, 45, 49, 47, 48, 0, 0, 0, 0, 57, 58, 59, 60, 51, 53, 55, 61, 63, 65, 67, 69, 71, 61, 63, 65, 67,
        69, 71, 0, 0};
    // Render textures have two kinds of miss: 0 selects the zeroed row, while the -1 in the last
    // entry equals what GetRenderTextureFormatRow returns for an index out of range.
    const int kRenderTextureFormatRows[kRTFormatCount] = {3, 0, 21, 0, 15, 17, 16, 0, 11, 0, 0, 25, 23, 20, 22, 19, 12, 28, 27, 26, 7, -1};

}

// Rewrites the table in place, so a reference obtained earlier from GetFormatRow shows the new
// context's values afterwards. Level 1 is the ES 2 path, where half floats and sRGB go by their
// extension enums.
void GLTranslationGLES::Fill(const GraphicsCapabilities& caps, int level)
{
    const GraphicsCapsGLES& g = caps.gles;
    // Taken from this context every time: a device made again at another level (an ES 2 fallback,
    // a context without blit framebuffers) must not inherit enums its context rejects.
    m_HalfType = level == 1 ? GL_HALF_FLOAT_OES : GL_HALF_FLOAT;
    // Without blit support GL has a single framebuffer binding point, so the draw and read targets
    // are the same enum.
    m_DrawFramebuffer = g.hasMSAAResolveBlit ? GL_DRAW_FRAMEBUFFER : GL_FRAMEBUFFER;
    m_ReadFramebuffer = g.hasMSAAResolveBlit ? GL_READ_FRAMEBUFFER : GL_FRAMEBUFFER;
    m_TextureTargets[2] = GL_TEXTURE_2D;
    // GetTextureTarget passes this marker on, so a caller can tell that 3D textures are missing
    // before GL raises an error.
    m_TextureTargets[3] = caps.has3DTextures ? GL_TEXTURE_3D : kGLNoValue;
    m_TextureTargets[4] = GL_TEXTURE_CUBE_MAP;

    // S is either 0 or the immutable flag and is added, not or-ed, to the other flags. It must
    // therefore go into a row's flags once at most.
    const uint32_t S = g.hasTextureStorage ? kGLFormatImmutable : 0;
    // True when the sRGB and BGRA rows should use sized internal formats. ES 2 image uploads want
    // the internal format to equal the external one, whereas texture storage accepts sized formats
    // only, so an ES 2 context with storage takes the sized side too.
    const bool T = level != 1 || g.hasTextureStorage;
    const uint32_t H = level == 1 ? GL_HALF_FLOAT_OES : GL_HALF_FLOAT;
    auto row = [&](int r, uint32_t internal, uint32_t external, uint32_t type, uint32_t flags, uint32_t swizzle, uint32_t size) {
        m_Rows[r] = GLFormatDesc{internal, external, type, flags, swizzle, size};
    };
    // Row 0 is not filled below and stays zero: it is the answer for "no such format".
    memset(m_Rows, 0, sizeof(m_Rows));

    // With sRGB at level 1 and no texture storage, both the internal and the external format of
    // row 4 become GL_SRGB_ALPHA_EXT; at ES 3 they are GL_SRGB8_ALPHA8 and GL_RGBA. Without sRGB
    // support these rows repeat the linear enums, so textures still load but are sampled without
    // decoding.
    const uint32_t srgb3i = g.hasSRGB ? (T ? GL_SRGB8 : GL_SRGB_EXT) : (T ? GL_RGB8 : GL_RGB);
    const uint32_t srgb3e = g.hasSRGB ? (T ? GL_RGB : GL_SRGB_EXT) : GL_RGB;
    const uint32_t srgb4i = g.hasSRGB ? (T ? GL_SRGB8_ALPHA8 : GL_SRGB_ALPHA_EXT) : (T ? GL_RGBA8 : GL_RGBA);
    const uint32_t srgb4e = g.hasSRGB ? (T ? GL_RGBA : GL_SRGB_ALPHA_EXT) : GL_RGBA;
    uint32_t bgraI, bgraE;
    // The external order decides how the uploaded bytes are read: with a value of 1 they are
    // declared as BGRA, otherwise as RGBA.
    if (g.bgraSupport == 1)
    {
        bgraI = (level >= 6 && level <= 13) ? GL_RGBA8 : (S ? GL_BGRA8_EXT : GL_BGRA_EXT);
        bgraE = GL_BGRA_EXT;
    }
    else
    {
        bgraI = T ? GL_RGBA8 : GL_RGBA;
        bgraE = GL_RGBA;
    }
    row(1, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, S, 3, 3);
    row(2, srgb3i, srgb3e, GL_UNSIGNED_BYTE, S, 3, 3);
    row(3, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, S, 4, 4);
    row(4, srgb4i, srgb4e, GL_UNSIGNED_BYTE, S, 4, 4);
    row(5, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, S, 5, 3);
    row(6, srgb3i, srgb3e, GL_UNSIGNED_BYTE, S, 5, 3);
    row(7, bgraI, bgraE, GL_UNSIGNED_BYTE, S, 6, 4);
    row(8, srgb4i, bgraE, GL_UNSIGNED_BYTE, S, 6, 4);
    row(9, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, S, 8, 4);
    row(10, T ? GL_SRGB8_ALPHA8 : GL_SRGB_ALPHA_EXT, GL_RGBA, GL_UNSIGNED_BYTE, S, 8, 4);
    row(11, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, S, 4, 4);
    row(12, GL_R8, GL_RED, GL_UNSIGNED_BYTE, S, 1, 1);
    const uint32_t alphaFlags = (level != 1 && g.hasTextureStorage && g.bgraSupport != 0) ? kGLFormatImmutable : 0;
    // Row 13 has one byte per texel either way. Here the byte is stored as red instead of alpha,
    // yet the swizzle column stays 7, so code reading that column cannot tell the two cases apart.
    if (g.bgraSupport == 2)
        row(13, GL_R8, GL_RED, GL_UNSIGNED_BYTE, alphaFlags, 7, 1);
    else
        row(13, GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, alphaFlags, 7, 1);
    row(14, GL_R16_EXT, GL_RED, GL_UNSIGNED_SHORT, S, 7, 2);
    row(15, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, S, 3, 2);
    row(16, GL_RGB5_A1, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, S, 4, 2);
    row(17, GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, S, 4, 2);
    row(18, GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, S, 6, 2);
    row(19, GL_R16F, GL_RED, H, S + kGLFormatFloat16, 1, 2);
    row(20, GL_RG16F, GL_RG, H, S + kGLFormatFloat16, 2, 4);
    row(21, GL_RGBA16F, GL_RGBA, H, S + kGLFormatFloat16, 4, 8);
    row(22, GL_R32F, GL_RED, GL_FLOAT, S + kGLFormatFloat32, 1, 4);
    row(23, GL_RG32F, GL_RG, GL_FLOAT, S + kGLFormatFloat32, 2, 8);
    row(24, GL_RGB32F, GL_RGB, GL_FLOAT, S + kGLFormatFloat32, 3, 12);
    row(25, GL_RGBA32F, GL_RGBA, GL_FLOAT, S + kGLFormatFloat32, 4, 16);
    row(26, GL_R32I, GL_RED_INTEGER, GL_INT, S + kGLFormatInteger, 1, 4);
    row(27, GL_RG32I, GL_RG_INTEGER, GL_INT, S + kGLFormatInteger, 2, 8);
    row(28, GL_RGBA32I, GL_RGBA_INTEGER, GL_INT, S + kGLFormatInteger, 4, 16);
    const uint32_t depth16 = g.hasNVDepthNonlinear ? GL_DEPTH_COMPONENT16_NONLINEAR_NV : GL_DEPTH_COMPONENT16;
    row(29, depth16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, S + kGLFormatDepth, 4, 2);
    const uint32_t stencilFlag = caps.hasRenderTargetStencil ? kGLFormatStencil : 0;
    // Falls from packed depth and stencil to 24-bit depth to 16-bit depth, so row 30 holds a
    // usable depth format in each case and GetDepthFormatRow need not know which one was chosen.
    if (g.hasPackedDepthStencil)
        row(30, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, S + kGLFormatDepth + stencilFlag, 4, 3);
    else if (g.hasDepth24)
        row(30, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE, S + kGLFormatDepth + stencilFlag, 4, 3);
    else
        row(30, depth16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, S + kGLFormatDepth + stencilFlag, 4, 3);
    row(31, GL_STENCIL_INDEX8, 0, 0, S + stencilFlag, 4, 1);
    row(32, GL_COVERAGE_COMPONENT4_NV, 0, 0, S, 4, 0);
    // This case leaves out S, so the S3TC rows are not marked immutable even when the context has
    // texture storage.
    const uint32_t s3tc = g.isVivanteCopy ? (uint32_t)kGLFormatCompressed : S + (uint32_t)kGLFormatCompressed;
    // Without compressed sRGB support the even rows repeat the linear enum of the row before.
    // SRGBRow can then add 1 without asking about capabilities.
    const bool sc = g.hasSRGBCompressed;
    row(33, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 0, s3tc, 3, 8);
    row(34, sc ? GL_COMPRESSED_SRGB_S3TC_DXT1_EXT : GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 0, s3tc, 3, 8);
    row(35, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, s3tc, 4, 16);
    row(36, sc ? GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT : GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, s3tc, 4, 16);
    row(37, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, s3tc, 4, 16);
    row(38, sc ? GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, s3tc, 4, 16);
    const bool ps = g.hasPVRTCSRGB;
    row(39, GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, 0, 0, S + 1, 3, 32);
    row(40, ps ? GL_COMPRESSED_SRGB_PVRTC_2BPPV1_EXT : GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, 0, 0, S + 1, 3, 32);
    row(41, GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, 0, 0, S + 1, 3, 32);
    row(42, ps ? GL_COMPRESSED_SRGB_PVRTC_4BPPV1_EXT : GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, 0, 0, S + 1, 3, 32);
    row(43, GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, 0, 0, S + 1, 4, 32);
    row(44, ps ? GL_COMPRESSED_SRGB_ALPHA_PVRTC_2BPPV1_EXT : GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, 0, 0, S + 1, 4, 32);
    row(45, GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, 0, 0, S + 1, 4, 32);
    row(46, ps ? GL_COMPRESSED_SRGB_ALPHA_PVRTC_4BPPV1_EXT : GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, 0, 0, S + 1, 4, 32);
    row(47, 0x8C92 /* GL_ATC_RGB_AMD */, 0, 0, S + 1, 3, 8);
    row(48, 0x87EE /* GL_ATC_RGBA_INTERPOLATED_ALPHA_AMD */, 0, 0, S + 1, 4, 16);
    const uint32_t etc = g.etcStorageWorkaround ? 3 : S + 3;
    // ES 2 knows only the ETC1 enum. Later levels load the same blocks as ETC2, whose decoder also
    // reads ETC1 data.
    row(49, level == 1 ? GL_ETC1_RGB8_OES : GL_COMPRESSED_RGB8_ETC2, 0, 0, etc, 3, 16);
    row(50, level == 1 ? GL_ETC1_RGB8_OES : GL_COMPRESSED_SRGB8_ETC2, 0, 0, etc, 3, 16);
    row(51, GL_COMPRESSED_RGB8_ETC2, 0, 0, etc, 3, 8);
    row(52, GL_COMPRESSED_SRGB8_ETC2, 0, 0, etc, 3, 8);
    row(53, GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2, 0, 0, etc, 4, 8);
    row(54, GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2, 0, 0, etc, 4, 8);
    row(55, GL_COMPRESSED_RGBA8_ETC2_EAC, 0, 0, etc, 4, 16);
    row(56, GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC, 0, 0, etc, 4, 16);
    row(57, GL_COMPRESSED_R11_EAC, 0, 0, etc, 1, 8);
    row(58, GL_COMPRESSED_SIGNED_R11_EAC, 0, 0, etc, 1, 8);
    row(59, GL_COMPRESSED_RG11_EAC, 0, 0, etc, 2, 16);
    row(60, GL_COMPRESSED_SIGNED_RG11_EAC, 0, 0, etc, 2, 16);
    const uint32_t astc[6][2] = {
        {GL_COMPRESSED_RGBA_ASTC_4x4_KHR, GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR},
        {GL_COMPRESSED_RGBA_ASTC_5x5_KHR, GL_COMPRESSED_SRGB8_ALPHA8_ASTC_5x5_KHR},
        {GL_COMPRESSED_RGBA_ASTC_6x6_KHR, GL_COMPRESSED_SRGB8_ALPHA8_ASTC_6x6_KHR},
        {GL_COMPRESSED_RGBA_ASTC_8x8_KHR, GL_COMPRESSED_SRGB8_ALPHA8_ASTC_8x8_KHR},
        {GL_COMPRESSED_RGBA_ASTC_10x10_KHR, GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x10_KHR},
        {GL_COMPRESSED_RGBA_ASTC_12x12_KHR, GL_COMPRESSED_SRGB8_ALPHA8_ASTC_12x12_KHR}};
    // Linear and sRGB variants alternate from row 61: i = 2 fills row 65 with linear 6x6 and row
    // 66 with sRGB 6x6. SRGBRow and the search over kASTC both rely on this order.
    for (int i = 0; i < 6; ++i)
    {
        row(61 + 2 * i, astc[i][0], 0, 0, S + 1, 4, 16);
        row(62 + 2 * i, astc[i][1], 0, 0, S + 1, 4, 16);
    }
}

const GLFormatDesc& GLTranslationGLES::GetFormatRow(int r) const
{
    // A row number out of range, including the -1 for an unknown render texture format, yields the
    // zeroed row instead of reading outside the table.
    return m_Rows[(r >= 0 && r < kGLFormatRowCount) ? r : 0];
}

// An sRGB twin sits directly after its linear row, so 3 becomes 4 and 37 becomes 38. Rows without
// a twin, and rows that are sRGB already, come back unchanged, which makes a second call harmless.
int GLTranslationGLES::SRGBRow(int r)
{
    if (r == 1 || r == 3 || r == 5 || r == 7 || r == 9)
        return r + 1;
    // Stops at 45 because rows 47 and 48 are two different ATC formats: adding 1 to 47 would
    // change the format, not the colour space.
    if (r >= 33 && r <= 45 && (r & 1))
        return r + 1;
    // Row 57 and up are left out since there the next row is the signed variant, not an sRGB one.
    if (r == 49 || r == 51 || r == 53 || r == 55)
        return r + 1;
    if (r >= 61 && r <= 71 && (r & 1))
        return r + 1;
    return r;
}

// The reverse direction, from a GL internal format to a row. It reads no table built by Fill, so
// the case labels have to be kept in step with the rows by hand.
int GLTranslationGLES::GetFormatRowOfInternalFormat(uint32_t internalFormat)
{
    switch (internalFormat)
    {
    case GL_ALPHA: case GL_ALPHA8_EXT: return 13;
    case 0x803E /* GL_ALPHA16 */: return 14;
    case GL_RGB8: return 1;
    case GL_SRGB8: return 2;
    case GL_SRGB_ALPHA_EXT: case GL_SRGB8_ALPHA8: return 4;
    case GL_BGRA8_EXT: return 7;
    case GL_RGB10_A2: return 11;
    case GL_RGB565: return 15;
    case GL_RGB5_A1: return 16;
    case GL_RGBA4: return 17;
    case GL_R16_EXT: return 14; // 16-bit normalised: its own row, not the half-float one
    case GL_R16F: return 19;
    case GL_RG16F: return 20;
    case GL_RGBA16F: return 21;
    case GL_R32F: return 22;
    case GL_RG32F: return 23;
    case GL_RGB32F: return 24;
    case GL_RGBA32F: return 25;
    case GL_DEPTH_COMPONENT16: case GL_DEPTH_COMPONENT16_NONLINEAR_NV: return 29;
    case GL_DEPTH_COMPONENT24: case GL_DEPTH24_STENCIL8: return 30;
    case GL_COMPRESSED_RGB_S3TC_DXT1_EXT: return 33;
    case GL_COMPRESSED_SRGB_S3TC_DXT1_EXT: return 34;
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT: return 35;
    case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT: return 36;
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT: return 37;
    case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT: return 38;
    case GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG: return 39;
    case GL_COMPRESSED_SRGB_PVRTC_2BPPV1_EXT: return 40;
    case GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG: return 41;
    case GL_COMPRESSED_SRGB_PVRTC_4BPPV1_EXT: return 42;
    case GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG: return 43;
    case GL_COMPRESSED_SRGB_ALPHA_PVRTC_2BPPV1_EXT: return 44;
    case GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG: return 45;
    case GL_COMPRESSED_SRGB_ALPHA_PVRTC_4BPPV1_EXT: return 46;
    case 0x8C92 /* GL_ATC_RGB_AMD */: return 47;
    case 0x87EE /* GL_ATC_RGBA_INTERPOLATED_ALPHA_AMD */: return 48;
    case GL_ETC1_RGB8_OES: return 49;
    // From ES 3 on row 49 holds this enum as well; the reverse lookup settles on row 51.
    case GL_COMPRESSED_RGB8_ETC2: return 51;
    case GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2: return 53;
    case GL_COMPRESSED_RGBA8_ETC2_EAC: return 55;
    case GL_COMPRESSED_R11_EAC: return 57;
    case GL_COMPRESSED_SIGNED_R11_EAC: return 58;
    case GL_COMPRESSED_RG11_EAC: return 59;
    case GL_COMPRESSED_SIGNED_RG11_EAC: return 60;
    default: break;
    }
    // In row order from 61: the entry at index 3, sRGB 5x5, gives row 64.
    static const uint32_t kASTC[12] = {
        GL_COMPRESSED_RGBA_ASTC_4x4_KHR, GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR, GL_COMPRESSED_RGBA_ASTC_5x5_KHR,
        GL_COMPRESSED_SRGB8_ALPHA8_ASTC_5x5_KHR, GL_COMPRESSED_RGBA_ASTC_6x6_KHR, GL_COMPRESSED_SRGB8_ALPHA8_ASTC_6x6_KHR,
        GL_COMPRESSED_RGBA_ASTC_8x8_KHR, GL_COMPRESSED_SRGB8_ALPHA8_ASTC_8x8_KHR, GL_COMPRESSED_RGBA_ASTC_10x10_KHR,
        GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x10_KHR, GL_COMPRESSED_RGBA_ASTC_12x12_KHR, GL_COMPRESSED_SRGB8_ALPHA8_ASTC_12x12_KHR};
    for (int i = 0; i < 12; ++i)
        if (kASTC[i] == internalFormat)
            return 61 + i;
    return 3; // GL_R8, GL_RGBA8, the sRGB ETC2 formats and anything unknown
}

int GLTranslationGLES::GetTextureFormatRow(int format, bool srgb) const
{
    // An unknown texture format ends on the zeroed row, unlike an unknown render texture format,
    // which gives -1.
    if (format < 0 || format >= kTexFormatCount)
        return 0;
    const int r = kTextureFormatRows[format];
    return srgb ? SRGBRow(r) : r;
}

int GLTranslationGLES::GetRenderTextureFormatRow(int format, bool srgb) const
{
    if (format < 0 || format >= kRTFormatCount)
        return -1;
    const int r = kRenderTextureFormatRows[format];
    // Only real rows are moved to a twin; 0 and -1 keep their meaning as misses.
    return (srgb && r > 0) ? SRGBRow(r) : r;
}

int GLTranslationGLES::GetDepthFormatRow(int depthFormat) const
{
    switch (depthFormat)
    {
    case kDepthFormat16: return 29;
    case kDepthFormat24: return 30;
    default: return 0;
    }
}

uint32_t GLTranslationGLES::GetTextureTarget(int dimension) const
{
    return (dimension >= 2 && dimension <= 4) ? m_TextureTargets[dimension] : kGLNoValue;
}

uint32_t GLTranslationGLES::GetVertexComponentType(int format) const
{
    switch (format)
    {
    case kChannelFormatFloat: return GL_FLOAT;
    // The one entry that depends on the context: the ES 2 extension enum for half floats has a
    // different value from the core one.
    case kChannelFormatFloat16: return m_HalfType;
    case kChannelFormatColor: return GL_UNSIGNED_BYTE;
    case kChannelFormatByte: return GL_BYTE;
    case kChannelFormatUInt32: return GL_UNSIGNED_INT;
    default: return kGLNoValue;
    }
}

uint32_t GLTranslationGLES::CompareFunction(int f)
{
    // Index 0 and the last index both give GL_ALWAYS, so a state that writes depth without testing
    // still gets a valid comparison.
    static const uint32_t t[kFuncCount] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return f >= 0 && f < kFuncCount ? t[f] : kGLNoValue;
}

uint32_t GLTranslationGLES::StencilOperation(int op)
{
    static const uint32_t t[kStencilOpCount] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return op >= 0 && op < kStencilOpCount ? t[op] : kGLNoValue;
}

uint32_t GLTranslationGLES::BlendFactor(int f)
{
    static const uint32_t t[kBlendModeCount] = {GL_ZERO, GL_ONE, GL_DST_COLOR, GL_SRC_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA,
                                                GL_ONE_MINUS_SRC_COLOR, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE,
                                                GL_ONE_MINUS_SRC_ALPHA};
    return f >= 0 && f < kBlendModeCount ? t[f] : kGLNoValue;
}

uint32_t GLTranslationGLES::BlendOperation(int op)
{
    static const uint32_t basic[5] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
    static const uint32_t advanced[15] = {GL_MULTIPLY_KHR, GL_SCREEN_KHR, GL_OVERLAY_KHR, GL_DARKEN_KHR, GL_LIGHTEN_KHR,
                                          GL_COLORDODGE_KHR, GL_COLORBURN_KHR, GL_HARDLIGHT_KHR, GL_SOFTLIGHT_KHR,
                                          GL_DIFFERENCE_KHR, GL_EXCLUSION_KHR, GL_HSL_HUE_KHR, GL_HSL_SATURATION_KHR,
                                          GL_HSL_COLOR_KHR, GL_HSL_LUMINOSITY_KHR};
    // Basic operations fill 0 to 4 and advanced ones a separate range, shifted down to index their
    // own table. Values between or beyond give the marker, which SetBlendState replaces with add.
    if (op >= 0 && op < 5)
        return basic[op];
    if (op >= kBlendOpAdvancedFirst && op <= kBlendOpAdvancedLast)
        return advanced[op - kBlendOpAdvancedFirst];
    return kGLNoValue;
}

uint32_t GLTranslationGLES::Topology(int t)
{
    // Index 2 has no GL primitive. DrawMode turns quads into patches when the program tessellates;
    // otherwise the draw is refused.
    static const uint32_t table[kPrimitiveTypeCount] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, kGLNoValue, GL_LINES, GL_LINE_STRIP, GL_POINTS};
    return t >= 0 && t < kPrimitiveTypeCount ? table[t] : kGLNoValue;
}

uint32_t GLTranslationGLES::MinFilter(int filter, bool mipmaps)
{
    // Filter 2 blends between mip levels, so without mipmaps it has no value and the marker comes
    // back. MagFilter maps the same filter to GL_LINEAR, because magnification never uses mip
    // levels.
    static const uint32_t noMips[3] = {GL_NEAREST, GL_LINEAR, kGLNoValue};
    static const uint32_t mips[3] = {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR};
    if (filter < 0 || filter > 2)
        return kGLNoValue;
    return mipmaps ? mips[filter] : noMips[filter];
}

uint32_t GLTranslationGLES::MagFilter(int filter)
{
    static const uint32_t t[3] = {GL_NEAREST, GL_LINEAR, GL_LINEAR};
    return filter >= 0 && filter <= 2 ? t[filter] : kGLNoValue;
}

uint32_t GLTranslationGLES::WrapMode(int wrap)
{
    // Only repeat and clamp are translated; other wrap values give the marker.
    return wrap == 0 ? GL_REPEAT : (wrap == 1 ? GL_CLAMP_TO_EDGE : kGLNoValue);
}
