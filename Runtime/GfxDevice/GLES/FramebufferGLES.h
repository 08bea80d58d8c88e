// Framebuffer objects, renderbuffers, completeness checks, draw buffers and framebuffer copies
// on the current GL dispatch. Whatever these bind for a moment they bind back, so the dispatch's
// binding shadows stay right. Names 0 and (GLuint)-1 both mean "none"; the delete operations set
// the caller's variable to (GLuint)-1.
#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GLES/GLDispatch.h"

#include <string>

struct GraphicsCapabilities;

// Read and draw buffer indices: 0 none, 1 leave the buffer alone, 2 back, 3-10 colour attachments.
enum { kReadBufferNone = 0, kReadBufferKeep = 1, kReadBufferBack = 2, kReadBufferColor0 = 3 };
// Blit mask indices: 0 colour, 1 depth, 2 stencil, 3 colour and depth.
enum { kBlitColor = 0, kBlitDepth = 1, kBlitStencil = 2, kBlitColorDepth = 3 };

GLuint GenFramebuffer(GLDispatchGLES& api);
// Unbinds the framebuffer where it is bound (binding the replacement, or 0 when the replacement
// is the framebuffer itself) and deletes it.
void DeleteFramebuffer(GLDispatchGLES& api, GLuint& framebuffer, GLuint replacement);
// The status name used in the failure report ("INCOMPLETE_ATTACHMENT", ..., "unknown error").
const char* FramebufferStatusName(GLenum status);
// Whether the framebuffer is complete; with bit 0 of reportFlags a failure is logged as an error
// with the status and every attachment.
bool CheckFramebuffer(GLDispatchGLES& api, const GraphicsCapabilities& caps, GLuint framebuffer, uint32_t reportFlags);
// glDrawBuffers, or glDrawBuffer for one buffer on a desktop level (the caller binds the framebuffer).
void SetDrawBuffers(GLDispatchGLES& api, int count, const GLenum* buffers);
// A renderbuffer of the format row's storage (multisampled when samples > 1 and offered).
GLuint CreateRenderbuffer(GLDispatchGLES& api, const GraphicsCapabilities& caps, int samples, int row, int width, int height);
void DeleteRenderbuffer(GLDispatchGLES& api, GLuint& renderbuffer);
// Copies a rectangle between framebuffers; a scaled multisampled source goes through the
// intermediate framebuffer when the context cannot scale while resolving.
void BlitFramebufferGLES(GLDispatchGLES& api, const GraphicsCapabilities& caps, GLuint source, int readBuffer, GLuint destination,
                         GLuint intermediate, const RectInt& sourceRect, const RectInt& destinationRect, int maskIndex);
// A same-size copy from the origin (needs framebuffer blits).
void CopyFramebuffer(GLDispatchGLES& api, const GraphicsCapabilities& caps, GLuint source, int readBuffer, GLuint destination,
                     int width, int height, int maskIndex);
