// Fills the capability record from the running GL context: version, GPU family, features from
// the level and the extension list, limits, texture and render-texture format support.
// Detection never fails: a missing extension or a zero limit only turns a feature off.
#include "Runtime/GfxDevice/GLES/GLDispatch.h"

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Options/CommandLine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace
{
    int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

    // "OpenGL ES 3.2 V1 build 7" becomes "OpenGL", "ES", "3.2" and "V1 build 7". The first three
    // are cut at single words, so the version number sits at index 2 and the driver's free text
    // stays in one piece.
    std::vector<std::string> SplitVersion(const std::string& s)
    {
        // At most four tokens; empty tokens skipped; the fourth keeps the rest of the line.
        std::vector<std::string> tokens;
        size_t i = 0;
        while (i < s.size() && tokens.size() < 3)
        {
            while (i < s.size() && s[i] == ' ')
                ++i;
            if (i >= s.size())
                break;
            size_t j = s.find(' ', i);
            if (j == std::string::npos)
                j = s.size();
            tokens.push_back(s.substr(i, j - i));
            i = j;
        }
        while (i < s.size() && s[i] == ' ')
            ++i;
        // The remainder is taken only after three full tokens. A string that ends earlier gives a
        // shorter list, so callers test the size before indexing.
        if (i < s.size() && tokens.size() == 3)
            tokens.push_back(s.substr(i));
        return tokens;
    }
}

// Works from top to bottom, and the order counts: the level is settled first, then the strings and
// GPU flags, and the later rules read both as well as each other's results. It queries GL
// throughout, so the context must be current. DetectRenderTextureFormats reads the level, the
// clamp flag and several features set here and therefore has to run afterwards.
void DetectGLESCapabilities(GLDispatchGLES& api, GraphicsCapabilities& c, int* levelInOut)
{
    int level = *levelInOut;
    GraphicsCapsGLES& g = c.gles;
    auto ext = [&api](const char* name) { return api.HasExtension(name); };

    // 1. Version numbers; a desktop level is lowered to what the context reports.
    if (level == 1)
    {
        // An ES 2 context has no GL_MAJOR_VERSION query, so the numbers are fixed here.
        g.majorVersion = 2;
        g.minorVersion = 0;
    }
    else
    {
        g.majorVersion = api.GetInteger(GL_MAJOR_VERSION);
        g.minorVersion = api.GetInteger(GL_MINOR_VERSION);
        if (level >= 6 && level <= 13)
        {
            // GL 3.2 maps to 6, 3.3 to 7, 4.0 to 8 and 4.5 to 13. Asking for level 13 on a 4.3
            // context gives min(13, 11) = 11. The level is never raised, and an unexpected major
            // version leaves it as requested.
            int reported = 13;
            if (g.majorVersion == 4)
                reported = g.minorVersion + 8;
            else if (g.majorVersion == 3)
                reported = g.minorVersion > 2 ? 7 : 6;
            level = std::min(level, reported);
        }
    }
    // Stored in the record and handed back, so the caller goes on with the lowered level and not
    // the one it asked for.
    g.level = level;
    *levelInOut = level;
    // Level 1 is ES 2, levels 2 to 4 are ES 3 and levels 6 to 13 are desktop. Levels 0 and 5
    // belong to none of these and get only what extensions or unconditional rules grant.
    const bool desktop = level >= 6 && level <= 13;
    const bool es3 = level >= 2 && level <= 4;
    const bool es2 = level == 1;

    // 2. Shader level.
    static const int kShaderCaps[14] = {20, 30, 40, 50, 50, 30, 40, 40, 40, 41, 41, 50, 50, 50};
    // Indexed by level, so level 1 gives 30 and level 9 gives 41; a level outside the table gets
    // 30.
    c.shaderCapsLevel = level >= 0 && level <= 13 ? kShaderCaps[level] : 30;
    c.defaultableVertexChannels = 134;

    // 3. Strings.
    auto str = [](const char* s) { return s ? std::string(s) : std::string(); };
    // A null string becomes an empty one first, because building a std::string from null is
    // undefined. The searches and prints below can then use these members without a test.
    c.vendorString = str(api.GetString(0));
    c.rendererString = str(api.GetString(1));
    c.versionString = str(api.GetString(2));
    // Has to be known before the feature rules, as uc below turns extension-based features off
    // when it is set. Features that come with the level stay on.
    g.forceClamped = HasCommandLineOption("force-clamped");
    const bool clamped = g.forceClamped;
    c.driverVersionString = "n/a";
    const std::vector<std::string> tokens = SplitVersion(c.versionString);
    // Only an ES version string starts with these two words. For "OpenGL ES 3.2 V1" atoi stops at
    // the dot and gives 3, and "V1" becomes the driver version; without a fourth token that stays
    // "n/a".
    if (tokens.size() >= 3 && tokens[0] == "OpenGL" && tokens[1] == "ES")
    {
        g.esVersionNumber = atoi(tokens[2].c_str());
        if (tokens.size() >= 4)
            c.driverVersionString = tokens[3];
    }
    // "4.5.0 Driver" becomes "OpenGL 4.5.0 Driver", while a string that already starts with the
    // word "OpenGL" is kept, so the prefix is never doubled.
    c.fixedVersionString = (!tokens.empty() && tokens[0] == "OpenGL") ? c.versionString : "OpenGL " + c.versionString;

    // 4. Conventions and back buffer format.
    c.usesOpenGLConventions = true;
    g.backbufferColorFormat = 0;
    // The channel size queries are gone from desktop core contexts, so they are made only on the
    // other levels.
    if (!desktop && api.GetInteger(GL_RED_BITS) == 5 && api.GetInteger(GL_GREEN_BITS) == 6 && api.GetInteger(GL_BLUE_BITS) == 5)
        g.backbufferColorFormat = kRTFormatRGB565;

    // 5. GPU family. Every GPU is treated as a PowerVR as well.
    const std::string& r = c.rendererString;
    const std::string& v = c.vendorString;
    auto has = [](const std::string& s, const char* w) { return s.find(w) != std::string::npos; };
    // These are case-sensitive substring searches. Most families are looked for in the renderer
    // string, but Vivante and NVIDIA in the vendor string.
    g.isPowerVR = has(r, "PowerVR");
    g.isMali = has(r, "Mali");
    g.isAdreno = has(r, "Adreno");
    g.isTegra = has(r, "Tegra");
    g.isIntel = has(r, "Intel");
    g.isAMD = has(r, "AMD") || has(r, "ATI");
    g.isVivante = has(v, "Vivante");
    g.isNvidia = has(v, "NVIDIA");
    g.isPowerVR = true;
    c.isSoftwareRasterizer = has(r, "llvmpipe") || has(r, "softpipe") || has(r, "SwiftShader") || has(r, "Software Rasterizer");

    // 6. Fixed values.
    c.deviceClearHonoursViewport = false;
    c.discardsRenderTargetContents = true;
    c.autoOpaqueSortingOff = true;
    // Core GL has no query for video memory, so the figure is estimated from the system's memory.
    c.videoMemoryMB = EstimateVideoMemoryMB(GetSystemMemoryMB());

    // 7. Features and limits. uc(x): the extension part of a rule, skipped when clamped.
    auto uc = [&](bool x) { return !clamped && x; };
    // Compute is part of levels 3, 4 and 11 to 13. Below those all three extensions are needed
    // together, as compute work here also relies on image and storage buffer access.
    c.hasComputeShaders = (level >= 11 && level <= 13) || level == 3 || level == 4 ||
                          uc(ext("GL_ARB_compute_shader") && ext("GL_ARB_shader_image_load_store") && ext("GL_ARB_shader_storage_buffer_object"));
    if (c.hasComputeShaders)
    {
        // The driver's limits are cut to 24 and 8: a driver reporting 96 storage buffer bindings
        // is recorded with 24. Without compute support neither limit is written here.
        g.maxShaderStorageBufferBindings = std::min(api.GetInteger(GL_MAX_SHADER_STORAGE_BUFFER_BINDINGS), 24);
        g.maxImageUnits = std::min(api.GetInteger(GL_MAX_IMAGE_UNITS), 8);
    }
    g.hasDrawIndirect = (level >= 8 && level <= 13) || level == 3 || level == 4 || uc(ext("GL_ARB_draw_indirect"));
    g.hasDrawBaseVertex = desktop || uc(ext("GL_EXT_draw_elements_base_vertex") || ext("GL_OES_draw_elements_base_vertex") ||
                                        ext("GL_ARB_draw_elements_base_vertex"));
    g.hasMultiDrawIndirect = (level >= 11 && level <= 13) || uc(ext("GL_EXT_multi_draw_indirect") || ext("GL_ARB_multi_draw_indirect"));
    c.hasInstancing = desktop || es3 || uc(ext("GL_NV_draw_instanced") || ext("GL_EXT_draw_instanced") || ext("GL_ARB_draw_instanced"));
    // Not wrapped in uc, so debug labels and debug output stay available when features are
    // clamped.
    g.hasDebugLabel = ext("GL_EXT_debug_label");
    // Debug output is installed whenever the context offers it (core in ES 3.2 and GL 4.3):
    // driver errors then reach the log instead of being lost, GL errors being never polled.
    g.hasKHRDebug = ext("GL_KHR_debug") || level == 4 || level == 13;
    g.hasDebugOutput = g.hasKHRDebug || ext("GL_ARB_debug_output");
    g.hasNVDepthNonlinear = uc(ext("GL_NV_depth_nonlinear"));
    g.hasNVCoverageSample = uc(ext("GL_NV_coverage_sample"));
    g.hasDirectStateAccess = level == 13 || uc(ext("GL_ARB_direct_state_access"));
    // 4.5 gives 45 and 4.6 gives 46. The test uses the version the context reports and not the
    // level, so it also holds when a lower level was requested.
    g.amdGL45Workaround = 10 * g.majorVersion + g.minorVersion >= 45 && g.isAMD;
    g.hasCopyBuffer = desktop || es3 || uc(ext("GL_ARB_copy_buffer"));
    g.bufferUploadMode = g.hasCopyBuffer ? 2 : 1;
    // Program binaries need the entry points and at least one binary format of the driver.
    g.hasProgramBinaryRetrievable = (desktop || es3 || ext("GL_ARB_get_program_binary")) && api.gl.ProgramParameteri &&
                                    api.gl.GetProgramBinary && api.GetInteger(GL_NUM_PROGRAM_BINARY_FORMATS) > 0;
    // Set before hasMultiSample because that rule counts it as one way of having multisampling.
    c.hasMultiSampleAutoResolve = uc(ext("GL_EXT_multisampled_render_to_texture") || ext("GL_IMG_multisampled_render_to_texture"));
    c.hasMultiSample = (level >= 2 && level <= 4) || desktop || c.hasMultiSampleAutoResolve ||
                       uc(ext("GL_ARB_framebuffer_object") || ext("GL_APPLE_framebuffer_multisample")) ||
                       (ext("GL_NV_framebuffer_multisample") && ext("GL_NV_framebuffer_blit"));
    if (c.hasMultiSample || c.hasMultiSampleAutoResolve)
    {
        // The IMG extension has its own enum for the sample limit, so the query depends on which
        // extension is present.
        g.maxAASamples = api.GetInteger(ext("GL_IMG_multisampled_render_to_texture") ? GL_MAX_SAMPLES_IMG : GL_MAX_SAMPLES);
        // A limit of 0 means multisampling cannot be used after all, so both flags are withdrawn.
        // maxAASamples becomes 1 here and in the branch below, so code that clamps a sample count
        // to it always has at least one sample.
        if (g.maxAASamples == 0)
        {
            c.hasMultiSample = c.hasMultiSampleAutoResolve = false;
            g.maxAASamples = 1;
        }
    }
    else
        g.maxAASamples = 1;
    g.hasSRGB = desktop || es3 || uc(ext("GL_EXT_sRGB") || ext("GL_EXT_texture_sRGB"));
    g.hasSRGBDecode = uc(ext("GL_EXT_texture_sRGB_decode"));
    c.hasS3TCCompression = uc(ext("GL_EXT_texture_compression_s3tc") || ext("WEBGL_compressed_texture_s3tc") ||
                              ext("WEBKIT_WEBGL_compressed_texture_s3tc"));
    // Reads hasS3TCCompression from just above, so on desktop this also goes off when features are
    // clamped.
    g.hasSRGBCompressed = (desktop && c.hasS3TCCompression) || ext("GL_NV_sRGB_formats");
    g.hasPVRTCSRGB = level >= 1 && level <= 4 && ext("GL_EXT_pvrtc_sRGB");
    c.hasMipLodBias = desktop;
    // The pattern used from here on for features that ES 2 has only as an extension: level 1 looks
    // the name up and the other levels take the feature as given. Rules written without uc are not
    // affected by clamping.
    c.hasMipMaxLevel = level == 1 ? ext("GL_APPLE_texture_max_level") : true;
    g.isNotES2 = level != 1;
    // 2 is full support. 1 is what ES 2 grants without the extension, where such textures work
    // only without mipmaps and with clamped wrapping.
    c.npotSupport = (desktop || es3) ? 2 : (uc(ext("GL_OES_texture_npot") || ext("GL_ARB_texture_non_power_of_two")) ? 2 : 1);
    // The EXT variant is turned down on level 1 when the maximum mip level cannot be set and the
    // driver itself reports ES 2 or lower. A level 1 context on a driver that reports ES 3.0 has
    // esVersionNumber 3 and is accepted.
    g.hasTextureStorage = (level >= 10 && level <= 13) || es3 ||
                          uc(ext("GL_ARB_texture_storage") ||
                             (ext("GL_EXT_texture_storage") &&
                              !(level == 1 && !ext("GL_APPLE_texture_max_level") && g.esVersionNumber <= 2)));
    g.hasMultisampleTexture = desktop || level == 3 || level == 4 || uc(ext("GL_ARB_texture_multisample"));
    c.hasSparseTextures = uc(ext("GL_ARB_sparse_texture") || ext("GL_EXT_sparse_texture")) ? 1 : 0;
    // The first matching rule wins, so a swizzle extension gives 2 even if a BGRA extension is
    // present as well. The texture format table below depends on the value: format 14 needs it
    // above 0, format 9 needs exactly 2.
    if (es3 || (level >= 7 && level <= 13))
        g.bgraSupport = 2;
    else if (level == 6)
        g.bgraSupport = 1;
    else if (uc(ext("GL_ARB_texture_swizzle") || ext("GL_EXT_texture_swizzle")))
        g.bgraSupport = 2;
    else if (uc(ext("GL_APPLE_texture_format_BGRA8888") || ext("GL_EXT_texture_format_BGRA8888") || ext("GL_IMG_texture_format_BGRA8888")))
        g.bgraSupport = 1;
    else
        g.bgraSupport = 0;
    c.has3DTextures = level == 1 ? ext("GL_OES_texture_3D") : true;
    g.hasHalfFloatLinearFilter = level == 1 ? (ext("GL_OES_texture_half_float_linear") || ext("GL_ARB_texture_float")) : true;
    g.hasFloatLinearFilter = desktop || ext("GL_OES_texture_float_linear") || ext("GL_ARB_texture_float");
    g.isNotESLevel = !(level >= 1 && level <= 4);
    g.forceDesktopContext = desktop || HasCommandLineOption("force-desktop-glcontext");
    g.hasStencilTexturing = (level >= 11 && level <= 13) || level == 3 || level == 4 || uc(ext("GL_ARB_stencil_texturing"));
    g.hasSamplerObjects = (level >= 7 && level <= 13) || es3 || uc(ext("GL_ARB_sampler_objects"));
    g.hasInternalFormatQuery = (level >= 11 && level <= 13) || uc(ext("GL_ARB_internalformat_query2"));
    // At most 32 units are used, however many the driver offers.
    c.maxTexUnits = c.maxTexImageUnits = std::min(api.GetInteger(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS), 32);
    g.hasVertexTextures = api.GetInteger(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS) > 0;
    c.maxTextureSize = api.GetInteger(GL_MAX_TEXTURE_SIZE);
    c.maxCubeMapSize = api.GetInteger(GL_MAX_CUBE_MAP_TEXTURE_SIZE);
    // The enum is valid only with the extension, so the query is skipped without it. The value 1
    // then stands for no anisotropy and keeps hasAnisoFilter false on the next line.
    c.maxAnisoLevel = uc(ext("GL_EXT_texture_filter_anisotropic") || ext("WEBKIT_EXT_texture_filter_anisotropic"))
                          ? api.GetInteger(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT) : 1;
    c.hasAnisoFilter = c.maxAnisoLevel > 1;
    c.supportsRenderTextures = c.hasRenderTextureMipMaps = c.hasRenderToCubemap = true;
    // Depends on has3DTextures and hasComputeShaders, which have to be settled above.
    c.has3DRenderTextures = c.has3DTextures && c.hasComputeShaders;
    // On level 1 only an Adreno has to list the cube map extension; other GPUs are taken to
    // support depth cube maps.
    c.hasDepthCubeTexture = level == 1 ? (!g.isAdreno || ext("GL_OES_depth_texture_cube_map")) : true;
    c.hasNativeDepthTexture = level == 1 ? (ext("GL_OES_depth_texture") || ext("GL_GOOGLE_depth_texture") || ext("WEBGL_depth_texture") ||
                                            ext("GL_WEBGL_depth_texture") || ext("GL_ARB_depth_texture"))
                                         : true;
    g.hasPackedDepthStencil = level == 1 ? (ext("GL_OES_packed_depth_stencil") || ext("GL_EXT_packed_depth_stencil")) : true;
    // All three parts are needed, so on level 1 a missing packed depth-stencil extension is enough
    // to turn it off.
    c.hasStencilInDepthTexture = c.hasNativeDepthTexture && c.hasDepthCubeTexture && g.hasPackedDepthStencil;
    c.hasSampledRenderTextureDepth = c.hasNativeDepthTexture; // a depth texture attachment samples as any texture
    c.hasTwoSidedStencil = c.hasRenderTargetStencil = true;
    g.hasInvalidateFramebuffer = (level >= 11 && level <= 13) || es3 || uc(ext("GL_ARB_invalidate_subdata") || ext("GL_EXT_discard_framebuffer"));
    // The NV blit counts only together with GL_NV_read_buffer, since ES 2 alone cannot choose
    // which attachment is read.
    g.hasBlitFramebuffer = desktop || es3 || uc((ext("GL_NV_framebuffer_blit") && ext("GL_NV_read_buffer")) || ext("GL_ARB_framebuffer_blit"));
    // Wider than hasBlitFramebuffer: the Apple extension can resolve samples without offering
    // general blits, so this flag does not imply the other.
    g.hasMSAAResolveBlit = g.hasBlitFramebuffer || ext("GL_APPLE_framebuffer_multisample");
    g.hasBlitScaled = uc(ext("GL_EXT_framebuffer_multisample_blit_scaled"));
    g.hasMRT = (level >= 2 && level <= 4) || desktop ||
               (level == 1 && (ext("WEBGL_draw_buffers") || (ext("GL_NV_draw_buffers") && ext("GL_NV_fbo_color_attachments"))));
    g.hasDepth24 = level == 1 ? ext("GL_OES_depth24") : true;
    c.hasHDRDeferredShading = level != 1;
    // Kept between 1 and 8 even if the query returns 0. CheckFramebuffer walks this many
    // attachments in its report.
    c.maxMRTs = g.hasMRT ? Clamp(api.GetInteger(GL_MAX_COLOR_ATTACHMENTS), 1, 8) : 1;
    c.npotRenderTextureSupport = c.npotSupport;
    c.isGLES2 = level == 1;
    c.isDesktopLevel = desktop;
    // The Intel exclusion applies only to the desktop and extension part; on ES levels the feature
    // holds for any GPU.
    g.hasImplementationColorReadFormat = (level >= 1 && level <= 4) ||
                                         (((level >= 9 && level <= 13) || uc(ext("GL_ARB_ES2_compatibility"))) && !g.isIntel);
    g.hasSRGBWriteControl = desktop || uc(ext("GL_EXT_sRGB_write_control") || ext("GL_ARB_framebuffer_sRGB"));
    g.srgbBlitWorkaround = g.hasSRGBWriteControl;
    // Only a Vivante GPU that can resolve by blit gets the draw target; the others use the target
    // that covers drawing and reading together.
    g.framebufferTarget = (g.hasMSAAResolveBlit && g.isVivante) ? GL_DRAW_FRAMEBUFFER : GL_FRAMEBUFFER;
    // While this is false, BlitFramebufferGLES leaves the sRGB framebuffer capability alone, even
    // though the workaround flag above may be set.
    c.hasSRGBReadWrite = false;
    g.hasES2Compatibility = (level >= 1 && level <= 4) || (level >= 9 && level <= 13) || uc(ext("GL_ARB_ES2_compatibility"));
    c.maxRenderTextureSize = api.GetInteger(GL_MAX_RENDERBUFFER_SIZE);
    c.hasNativeShadowMap = c.hasShadowCompareSampling = level == 1 ? ext("GL_EXT_shadow_samplers") : true;
    g.hasMapBufferRange = desktop || es3 || uc(ext("GL_EXT_map_buffer_range") || ext("GL_ARB_map_buffer_range"));
    c.hasVertexHalfFloat = desktop || es3 || uc(ext("GL_OES_vertex_half_float"));
    g.hasVertexArrayObject = desktop || level == 3 || level == 4;
    g.hasIndirectParameters = uc(ext("GL_ARB_indirect_parameters"));
    g.hasQueryBufferObject = level == 12 || level == 13 || uc(ext("GL_ARB_query_buffer_object") || ext("GL_AMD_query_buffer_object"));
    g.hasClearBufferObject = level == 12 || level == 13 || uc(ext("GL_ARB_clear_buffer_object"));
    g.hasMapBufferRange2 = g.hasMapBufferRange;
    g.hasES3Compatibility = desktop && ext("GL_ARB_ES3_compatibility");
    g.hasES31Compatibility = desktop && ext("GL_ARB_ES3_1_compatibility");
    c.isGLES = level >= 1 && level <= 4;
    g.hasShaderTextureLod = level == 1 ? ext("GL_EXT_shader_texture_lod") : true;
    g.isNotES2b = g.isNotES2c = desktop || es3;
    g.hasRenderToMipLevel = true;
    // Counted up from 0 with at most one name added. Levels 0 and 5 match no branch and leave the
    // list empty.
    g.shaderPlatformCount = 0;
    if (desktop)
        g.shaderPlatformNames[g.shaderPlatformCount++] = "glcore ";
    else if (level == 1)
        g.shaderPlatformNames[g.shaderPlatformCount++] = "gles ";
    else if (es3)
        g.shaderPlatformNames[g.shaderPlatformCount++] = "gles3 ";
    // On level 4 these extension names count even when features are clamped, but the driver still
    // has to list them.
    const bool ucGeom = !clamped || level == 4;
    g.hasGeometryShader = desktop || (ucGeom && (ext("GL_ARB_geometry_shader4") || ext("GL_OES_geometry_shader") || ext("GL_EXT_geometry_shader")));
    g.hasTessellationShader = (level >= 8 && level <= 13) ||
                              (ucGeom && (ext("GL_ARB_tessellation_shader") || ext("GL_OES_tessellation_shader") || ext("GL_EXT_tessellation_shader")));
    if (level == 1)
        g.maxTransformFeedbackBuffers = 0;
    else if (level >= 8 && level <= 13)
    {
        // Desktop GL 4 counts transform-feedback buffers apart from separate attributes.
        constexpr GLenum kMaxTransformFeedbackBuffers = 0x8E70; // GL_MAX_TRANSFORM_FEEDBACK_BUFFERS
        // At most 4 buffers are used. hasTransformFeedback below follows from this count, so a
        // driver reporting 0 also turns the feature off.
        g.maxTransformFeedbackBuffers = std::min(api.GetInteger(kMaxTransformFeedbackBuffers), 4);
    }
    else if ((level >= 2 && level <= 4) || level == 6 || level == 7)
        g.maxTransformFeedbackBuffers = 1;
    else
        g.maxTransformFeedbackBuffers = 0;
    c.hasTransformFeedback = g.maxTransformFeedbackBuffers > 0;
    // ES 2 counts vectors of four components and the other levels count single components, so 256
    // vectors are stored as 1024 to keep one unit.
    g.maxVertexUniforms = level == 1 ? api.GetInteger(GL_MAX_VERTEX_UNIFORM_VECTORS) * 4 : api.GetInteger(GL_MAX_VERTEX_UNIFORM_COMPONENTS);
    g.hasBufferStorage = level == 12 || level == 13 || uc(ext("GL_ARB_buffer_storage") || ext("GL_EXT_buffer_storage"));
    g.hasUniformBuffer = desktop || es3 || uc(ext("GL_ARB_uniform_buffer_object"));
    if (g.hasUniformBuffer)
    {
        // These two limits are written only when uniform buffers exist, so hasUniformBuffer has to
        // be tested before they are read.
        g.maxUniformBlockSize = api.GetInteger(GL_MAX_UNIFORM_BLOCK_SIZE);
        g.maxUniformBufferBindings = std::min(api.GetInteger(GL_MAX_UNIFORM_BUFFER_BINDINGS), 64);
    }
    // Adreno GPUs are kept off uniform buffer skinning even though they may have uniform buffers.
    g.useUniformBufferSkinning = g.hasUniformBuffer && !g.isAdreno;
    // At most 11 attributes are used, even where the driver offers 16.
    g.maxVertexAttribs = std::min(api.GetInteger(GL_MAX_VERTEX_ATTRIBS), 11);
    g.maliBufferWorkaround = g.isMali;
    g.isAdrenoCopy = g.isAdreno;
    // Holds on every GPU, because isPowerVR was set to true for all of them above.
    g.isPowerVROrMali = g.isPowerVR || g.isMali;
    g.isVivanteCopy = g.isVivante;
    g.es2TegraOrAdreno = level == 1 ? (g.isTegra || g.isAdreno) : true;
    // The negation also covers clamping: uc then returns false, so a clamped desktop context
    // counts as lacking the extension. On Intel and AMD it counts as lacking even when it is
    // listed.
    g.desktopES2CompatMissing = desktop && (!uc(ext("GL_ARB_ES2_compatibility")) || g.isIntel || g.isAMD);
    c.hasBlendColorFactors = c.hasSeparateAlphaBlend = c.hasBlendSubtract = true;
    c.hasBlendMinMax = level == 1 ? ext("GL_EXT_blend_minmax") : true;
    // Like the geometry rule, level 4 is exempt from clamping. The coherent variant below has no
    // such exemption.
    c.hasBlendAdvanced = (!clamped || level == 4) && (ext("GL_KHR_blend_equation_advanced") || ext("GL_NV_blend_equation_advanced"));
    c.hasBlendAdvancedCoherent = uc(ext("GL_KHR_blend_equation_advanced_coherent") || ext("GL_NV_blend_equation_advanced_coherent"));
    g.isDesktopCore = desktop;
    c.hasTimerQuery = (level >= 7 && level <= 13) ||
                      uc(ext("GL_ARB_timer_query") || ext("GL_NV_timer_query") || ext("GL_EXT_disjoint_timer_query") || ext("GL_INTEL_timer_query"));

    // 8. Diagnostics.
    PrintfConsole("Renderer: %s\n", c.rendererString.c_str());
    PrintfConsole("Vendor:   %s\n", c.vendorString.c_str());
    PrintfConsole("Version:  %s\n", c.versionString.c_str());
    PrintfConsole("GLES:     %d\n", g.esVersionNumber);
    // The whole list is a few hundred names at every start: one count line unless asked for.
    const std::string extensions = api.GetExtensionString();
    // An empty list is reported as a failure and detection goes on; the extension rules have
    // simply found nothing.
    if (extensions.empty())
        PrintfConsole("glGetString(GL_EXTENSIONS) - failure\n");
    else if (HasCommandLineOption("verbose"))
        PrintfConsoleLines(extensions.c_str());
    else
    {
        // Reading by whitespace counts names without being misled by double or trailing spaces.
        std::istringstream names(extensions);
        int count = 0;
        for (std::string name; names >> name;)
            ++count;
        PrintfConsole("Extensions: %d (-verbose lists them)\n", count);
    }

    // 9. Texture formats.
    bool* tf = c.supportsTextureFormat;
    // From here on the table is indexed by texture format number. The entries for one compression
    // family are set from one shared flag, so its formats are available together or not at all.
    tf[kTexFormatDXT1] = uc(ext("GL_EXT_texture_compression_dxt1") || ext("GL_ANGLE_texture_compression_dxt1"));
    tf[kTexFormatDXT3] = uc(ext("GL_CHROMIUM_texture_compression_dxt3") || ext("GL_ANGLE_texture_compression_dxt3"));
    tf[kTexFormatDXT5] = uc(ext("GL_CHROMIUM_texture_compression_dxt5") || ext("GL_ANGLE_texture_compression_dxt5"));
    const bool pvrtc = uc(ext("GL_IMG_texture_compression_pvrtc") || ext("WEBGL_compressed_texture_pvrtc"));
    for (int f = 30; f <= 33; ++f)
        tf[f] = pvrtc;
    const bool atc = uc(ext("GL_AMD_compressed_ATC_texture") || ext("GL_ATI_texture_compression_atitc") || ext("WEBGL_compressed_texture_atc"));
    tf[35] = tf[36] = atc;
    bool etc2 = false;
    // On AMD the flag stays false at every level, even where the level includes ETC2.
    if (!g.isAMD)
        etc2 = (level >= 11 && level <= 13) || es3 || uc(ext("GL_ARB_ES3_compatibility") || ext("WEBGL_compressed_texture_es3"));
    for (int f = 41; f <= 47; ++f)
        tf[f] = etc2;
    // ETC2 decoders also read ETC1 data, so either one is enough. On AMD, where etc2 is false,
    // only the ETC1 extensions count.
    tf[34] = uc(ext("GL_OES_compressed_ETC1_RGB8_texture") || ext("WEBGL_compressed_texture_etc1")) || etc2;
    const bool astc = (!clamped || level == 4) && (ext("GL_KHR_texture_compression_astc_ldr") || ext("WEBGL_compressed_texture_astc_ldr"));
    for (int f = 48; f <= 59; ++f)
        tf[f] = astc;
    const bool h = desktop || es3 || uc(ext("GL_OES_texture_half_float") || ext("GL_ARB_texture_float"));
    const bool f32 = desktop || es3 || uc(ext("GL_OES_texture_float") || ext("GL_ARB_texture_float"));
    const bool rg = desktop || es3 || uc(ext("GL_EXT_texture_rg") || ext("GL_ARB_texture_rg"));
    // Formats 15, 16, 18 and 19 need the RG textures as well as the float type, while 17 and 20
    // need only the half or full float type.
    tf[15] = tf[16] = rg && h;
    tf[17] = h;
    tf[18] = tf[19] = rg && f32;
    tf[20] = f32;
    // On ES levels the 16-bit normalised extension is needed on top of the swizzle support;
    // elsewhere the swizzle support is enough.
    tf[9] = g.bgraSupport == 2 && ((level >= 1 && level <= 4) ? ext("GL_EXT_texture_norm16") : true);
    tf[14] = g.bgraSupport != 0;
    tf[2] = tf[5] = tf[6] = false;
    tf[7] = true;
    tf[8] = desktop;
    // Cleared first, so without compute shaders no format allows random writes. With them, each
    // level gets the first list and desktop levels add the second.
    for (int i = 0; i < kRTFormatCount; ++i)
        c.supportsRandomWriteFormat[i] = false;
    if (c.hasComputeShaders)
    {
        for (int f : {0, 2, 11, 14, 17, 19})
            c.supportsRandomWriteFormat[f] = true;
        if (desktop)
            for (int f : {8, 12, 13, 15, 16, 18})
                c.supportsRandomWriteFormat[f] = true;
    }
    (void)es2;
}

// Finds out by trying: it attaches a 16 by 16 texture of the format to a framebuffer and asks GL
// whether that is complete. This catches drivers that accept a format as a texture but cannot
// render to it. Everything made here is deleted again, but framebuffer 0 is left bound and not the
// one bound before.
bool ProbeRenderTextureFormat(GLDispatchGLES& api, const GraphicsCapabilities& caps, int format)
{
    const int row = api.translation.GetRenderTextureFormatRow(format, false);
    // No row for the format means that there is nothing to try, so the function leaves before it
    // creates any GL object.
    if (row <= 0)
        return false;
    const GLFormatDesc& d = api.translation.GetFormatRow(row);
    auto& gl = api.gl;
    GLuint tex = 0, fbo = 0;
    gl.GenTextures(1, &tex);
    api.BindTextureToUnit(0, tex, kTexDim2D);
    // Level 1 uses TexImage2D, where ES 2 wants the internal format to equal the external one, so
    // externalFormat is passed for both. Other levels pass the sized internal format.
    if (caps.gles.level != 1 && gl.TexStorage2D)
        gl.TexStorage2D(GL_TEXTURE_2D, 1, d.internalFormat, 16, 16);
    else
        gl.TexImage2D(GL_TEXTURE_2D, 0, caps.gles.level == 1 ? d.externalFormat : d.internalFormat, 16, 16, 0, d.externalFormat, d.type, nullptr);
    gl.GenFramebuffers(1, &fbo);
    gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    const bool complete = gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    // The bindings above went straight to GL, so this call brings the dispatch's own record to
    // framebuffer 0 as well.
    api.BindFramebuffer(0, 0);
    gl.DeleteFramebuffers(1, &fbo);
    // GL may hand out a deleted name again. If the dispatch still believed it bound to unit 0,
    // binding a new texture with that name could be skipped.
    api.ForgetTexture(tex);
    gl.DeleteTextures(1, &tex);
    // Drop errors from refused formats so later checks start clean.
    if (gl.GetError)
        while (gl.GetError() != GL_NO_ERROR) {}
    return complete;
}

// Fills the render texture table after DetectGLESCapabilities has run. Cheap rules rule formats
// out first, and most of those that remain are then tried on the driver.
void DetectRenderTextureFormats(GLDispatchGLES& api, GraphicsCapabilities& c)
{
    const int level = c.gles.level;
    const bool desktop = level >= 6 && level <= 13, es3 = level >= 2 && level <= 4;
    const bool clamped = c.gles.forceClamped;
    auto ext = [&api](const char* name) { return api.HasExtension(name); };
    auto uc = [&](bool x) { return !clamped && x; };
    const bool rg = desktop || es3 || uc(ext("GL_EXT_texture_rg") || ext("GL_ARB_texture_rg"));
    // True for each ES 3 and desktop level without asking for an extension, because the probe has
    // the last word: if an ES 3.0 driver cannot render to floats, probe(11) finds the framebuffer
    // incomplete and s[11] stays false.
    const bool fr = desktop || es3 || uc(ext("GL_EXT_color_buffer_float") || ext("GL_ARB_texture_float") || ext("WEBGL_color_buffer_float"));
    const bool hr = desktop || es3 || uc(ext("GL_EXT_color_buffer_half_float") || ext("GL_ARB_texture_float"));
    const bool p10 = level == 1 ? ext("GL_EXT_texture_type_2_10_10_10_REV") : true;
    bool* s = c.supportsRenderTextureFormat;
    auto probe = [&](int f) { return ProbeRenderTextureFormat(api, c, f); };
    // Format 0 is taken as given, and formats 1 and 3 follow the depth texture and shadow map
    // features found earlier, with no probe.
    s[0] = true;
    s[1] = c.hasNativeDepthTexture;
    s[3] = c.hasNativeShadowMap;
    s[4] = probe(4);
    s[5] = probe(5);
    s[6] = probe(6);
    // The probe runs only when its precondition holds, so on an ES 2 context without the float
    // extensions no texture is created for these formats.
    s[14] = rg && fr ? probe(14) : false;
    s[12] = rg && fr ? probe(12) : false;
    s[11] = fr ? probe(11) : false;
    s[15] = rg && hr ? probe(15) : false;
    s[13] = rg && hr ? probe(13) : false;
    s[2] = hr ? probe(2) : false;
    s[8] = p10 ? probe(8) : false;
    // Level 1 is ruled out without a probe; the other levels depend on the driver's answer.
    for (int f : {17, 18, 19})
        s[f] = level == 1 ? false : probe(f);
    // Follows the RG texture rule alone and is not probed.
    s[16] = rg;
    s[10] = false;
}
