/*
 * Makes, checks, copies and deletes framebuffers and renderbuffers through the GL dispatch.
 * Framebuffer bindings go through its BindFramebuffer, with slot 0 for drawing and slot 1 for
 * reading, so its shadow of the bindings matches GL. The check and the blit remember the bindings
 * they disturb and put them back before returning. CopyFramebuffer is the unscaled case of
 * BlitFramebufferGLES. Deleting a name sets the caller's variable to (GLuint)-1, so deleting it
 * again does nothing.
 */
#include "Runtime/GfxDevice/GLES/FramebufferGLES.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Core/Log/LogReport.h"

#include <cstdio>

#ifndef GL_SCALED_RESOLVE_NICEST_EXT
// Fallback for GL headers that do not declare the scaled resolve extension.
#define GL_SCALED_RESOLVE_NICEST_EXT 0x90BB
#endif

namespace
{
// Indexed by the read buffer constants: index 5 is GL_COLOR_ATTACHMENT2, three past the first
// attachment. Entry 1 only fills the place of kReadBufferKeep, which is tested before the table is
// used.
const GLenum kReadBuffers[] = {GL_NONE, 0, GL_BACK, GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
                               GL_COLOR_ATTACHMENT3, GL_COLOR_ATTACHMENT4, GL_COLOR_ATTACHMENT5, GL_COLOR_ATTACHMENT6, GL_COLOR_ATTACHMENT7};
// The order has to follow kBlitColor to kBlitColorDepth, as maskIndex is used directly as the
// index.
const GLbitfield kBlitMasks[] = {GL_COLOR_BUFFER_BIT, GL_DEPTH_BUFFER_BIT, GL_STENCIL_BUFFER_BIT, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT};

bool IsNone(GLuint name)
{
    return name == 0 || name == (GLuint)-1;
}

const char* AttachmentTypeName(GLint type)
{
    return type == GL_RENDERBUFFER ? "GL_RENDERBUFFER" : type == GL_TEXTURE ? "GL_TEXTURE" : "GL_NONE";
}
}

GLuint GenFramebuffer(GLDispatchGLES& api)
{
    GLuint name = 0;
    api.gl.GenFramebuffers(1, &name);
    return name;
}

void DeleteFramebuffer(GLDispatchGLES& api, GLuint& framebuffer, GLuint replacement)
{
    if (IsNone(framebuffer))
        return;
    // Binding the framebuffer as its own replacement would leave it bound while it is deleted.
    if (replacement == framebuffer)
        replacement = 0;
    // GL itself falls back to framebuffer 0 when a bound one is deleted, and the dispatch's shadow
    // would not notice. Each slot is tested separately because they can hold different
    // framebuffers.
    if (api.GetFramebufferBinding(0) == framebuffer)
        api.BindFramebuffer(0, replacement);
    if (api.GetFramebufferBinding(1) == framebuffer)
        api.BindFramebuffer(1, replacement);
    api.gl.DeleteFramebuffers(1, &framebuffer);
    framebuffer = (GLuint)-1;
}

const char* FramebufferStatusName(GLenum status)
{
    switch (status)
    {
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: return "INCOMPLETE_ATTACHMENT";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: return "INCOMPLETE_MISSING_ATTACHMENT";
    case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS: return "INCOMPLETE_DIMENSIONS";
    case 0x8CDA: return "INCOMPLETE_FORMATS"; // GL_FRAMEBUFFER_INCOMPLETE_FORMATS (ES 1 extension)
    case 0x8CDB: return "INCOMPLETE_DRAW_BUFFER"; // GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER (desktop)
    case 0x8CDC: return "INCOMPLETE_READ_BUFFER"; // GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER (desktop)
    case GL_FRAMEBUFFER_UNSUPPORTED: return "UNSUPPORTED";
    case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE: return "GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE";
    default: return "unknown error";
    }
}

bool CheckFramebuffer(GLDispatchGLES& api, const GraphicsCapabilities& caps, GLuint framebuffer, uint32_t reportFlags)
{
    const GLuint remembered = api.GetFramebufferBinding(0);
    api.BindFramebuffer(0, framebuffer);
    const GLenum status = api.gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE && (reportFlags & 1))
    {
        std::string report = FormatLogString("OPENGL ERROR, framebuffer fail: %s\nDetailed description:\n", FramebufferStatusName(status));
        // Reads the framebuffer bound at this moment, so the old binding is restored only after
        // the report is built. Attachments with name 0 are left out, and without the query entry
        // point the report holds just the status.
        auto describe = [&](GLenum attachment, const std::string& label) {
            GLint type = GL_NONE, name = 0;
            if (!api.gl.GetFramebufferAttachmentParameteriv)
                return;
            api.gl.GetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
            api.gl.GetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
            if (name != 0)
                report += FormatLogString("%s Type:%s Value:%d\n", label.c_str(), AttachmentTypeName(type), name);
        };
        for (int i = 0; i < caps.maxMRTs && i < 8; ++i)
            describe(GL_COLOR_ATTACHMENT0 + i, FormatLogString("GL_COLOR_ATTACHMENT%d", i));
        describe(GL_DEPTH_ATTACHMENT, "GL_DEPTH_ATTACHMENT");
        describe(GL_STENCIL_ATTACHMENT, "GL_STENCIL_ATTACHMENT");
        ReportLogMessage(report.c_str(), 0, __FILE__, __LINE__, kLogModeError, 0);
    }
    api.BindFramebuffer(0, remembered);
    return status == GL_FRAMEBUFFER_COMPLETE;
}

void SetDrawBuffers(GLDispatchGLES& api, int count, const GLenum* buffers)
{
    // Levels 1 to 4 are the ES ones, where glDrawBuffer does not exist, so even one buffer goes
    // through the list call. On level 8 with both entry points, 3 buffers use DrawBuffers, 1
    // buffer uses DrawBuffer, and 0 buffers change nothing.
    const bool esLevel = api.level >= 1 && api.level <= 4;
    if ((count > 1 || esLevel || !api.gl.DrawBuffer) && api.gl.DrawBuffers)
        api.gl.DrawBuffers(count, buffers);
    else if (api.gl.DrawBuffer && count > 0)
        api.gl.DrawBuffer(buffers[0]);
}

GLuint CreateRenderbuffer(GLDispatchGLES& api, const GraphicsCapabilities& caps, int samples, int row, int width, int height)
{
    auto& gl = api.gl;
    const GLenum internalFormat = api.translation.GetFormatRow(row).internalFormat;
    GLuint name = 0;
    gl.GenRenderbuffers(1, &name);
    gl.BindRenderbuffer(GL_RENDERBUFFER, name);
    // Falls back to single-sampled storage without reporting it when multisampling is not offered.
    if (samples > 1 && caps.hasMultiSample && gl.RenderbufferStorageMultisample)
        gl.RenderbufferStorageMultisample(GL_RENDERBUFFER, samples, internalFormat, width, height);
    else
        gl.RenderbufferStorage(GL_RENDERBUFFER, internalFormat, width, height);
    // The renderbuffer binding ends at 0 and not at whatever was bound before.
    gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    return name;
}

void DeleteRenderbuffer(GLDispatchGLES& api, GLuint& renderbuffer)
{
    if (IsNone(renderbuffer))
        return;
    api.gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    api.gl.DeleteRenderbuffers(1, &renderbuffer);
    renderbuffer = (GLuint)-1;
}

// Saves state, binds source and destination, blits in one or two steps and restores the state. An
// index out of range or a missing blit entry point makes it return without copying.
void BlitFramebufferGLES(GLDispatchGLES& api, const GraphicsCapabilities& caps, GLuint source, int readBuffer, GLuint destination,
                         GLuint intermediate, const RectInt& src, const RectInt& dst, int maskIndex)
{
    auto& gl = api.gl;
    if (!gl.BlitFramebuffer || maskIndex < 0 || maskIndex > 3 || readBuffer < 0 || readBuffer > 10)
        return;
    const bool scaling = src.width != dst.width || src.height != dst.height;
    const GLuint rememberedDraw = api.GetFramebufferBinding(0), rememberedRead = api.GetFramebufferBinding(1);
    // GL_SAMPLES describes the draw framebuffer, so the source is bound for drawing just to learn
    // whether it is multisampled.
    api.BindFramebuffer(0, source);
    GLint samples = 0;
    gl.GetIntegerv(GL_SAMPLES, &samples);
    if (caps.gles.amdGL45Workaround)
    {
        api.BindFramebuffer(1, rememberedRead);
        api.BindFramebuffer(0, rememberedDraw);
    }
    const bool multisampled = samples > 0;
    const GLenum filter = scaling && multisampled ? GL_SCALED_RESOLVE_NICEST_EXT : scaling ? GL_LINEAR : GL_NEAREST;
    const GLbitfield mask = kBlitMasks[maskIndex];
    const bool srgbOff = caps.hasSRGBReadWrite && caps.gles.srgbBlitWorkaround && (maskIndex & 1) && api.IsEnabled(kGLCapFramebufferSRGB);
    if (srgbOff)
        api.Disable(kGLCapFramebufferSRGB);
    GLint rememberedReadBuffer = GL_NONE;
    // Read while the caller's read framebuffer is still bound: the read buffer is state of each
    // framebuffer object, so the value belongs to that one.
    if (readBuffer != kReadBufferKeep)
        gl.GetIntegerv(GL_READ_BUFFER, &rememberedReadBuffer);
    api.BindFramebuffer(1, source);
    if (readBuffer != kReadBufferKeep && gl.ReadBuffer)
        gl.ReadBuffer(source == 0 ? GL_BACK : kReadBuffers[readBuffer]);
    // GL takes two corners and not a size: a rectangle at 10,20 of 100 by 50 is passed as
    // 10,20,110,70.
    auto blit = [&](const RectInt& from, const RectInt& to, GLenum f) {
        gl.BlitFramebuffer(from.x, from.y, from.x + from.width, from.y + from.height, to.x, to.y, to.x + to.width, to.y + to.height, mask, f);
    };
    // The first blit resolves the samples at unchanged size, the second scales the resolved image.
    // Both use the source rectangle's coordinates in the intermediate, so it must reach at least
    // to src.x + src.width and src.y + src.height.
    if (scaling && multisampled && !caps.gles.hasBlitScaled && intermediate)
    {
        api.BindFramebuffer(0, intermediate);
        blit(src, src, GL_NEAREST);
        api.BindFramebuffer(1, intermediate);
        api.BindFramebuffer(0, destination);
        blit(src, dst, GL_LINEAR);
    }
    else
    {
        api.BindFramebuffer(0, destination);
        // The scaled resolve filter belongs to an extension, so GL_LINEAR stands in when the
        // context lacks it and no intermediate was given.
        blit(src, dst, scaling && multisampled && !caps.gles.hasBlitScaled ? GL_LINEAR : filter);
    }
    // The caller's read framebuffer has to be bound again before its read buffer is restored, or
    // the value would be written into the source.
    api.BindFramebuffer(1, rememberedRead);
    if (readBuffer != kReadBufferKeep && gl.ReadBuffer)
        gl.ReadBuffer((GLenum)rememberedReadBuffer);
    api.BindFramebuffer(0, rememberedDraw);
    if (srgbOff)
        api.Enable(kGLCapFramebufferSRGB);
}

void CopyFramebuffer(GLDispatchGLES& api, const GraphicsCapabilities& caps, GLuint source, int readBuffer, GLuint destination,
                     int width, int height, int maskIndex)
{
    if (!caps.gles.hasBlitFramebuffer)
        return;
    // The same rectangle on both sides means no scaling, so the intermediate framebuffer can be 0.
    const RectInt r{0, 0, width, height};
    BlitFramebufferGLES(api, caps, source, readBuffer, destination, 0, r, r, maskIndex);
}
