// The render targets of one GL context: framebuffer objects are not shared between the contexts
// of a share group, so each context keeps its own cache of them, one per attachment set, with its
// back-buffer framebuffer. A target switch is deferred until the next draw, clear, read-back or
// copy; viewport and scissor reach GL only once that switch is made and only when they change;
// contents marked as not needed are invalidated (or, on tile GPUs that load them, cleared) instead
// of being kept or loaded. Internal to the OpenGL ES device.
#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GLES/GLDispatch.h"

#include <cstring>
#include <map>
#include <vector>

class GfxDeviceGLES;

// The attachments of a framebuffer: GL names of the colour and depth storage. Texture and
// renderbuffer names come from separate GL namespaces (both count from 1), so a name is only
// matched together with its kind.
struct FramebufferKeyGLES
{
    GLuint color[kMaxSupportedRenderTargets];
    bool colorIsRenderbuffer[kMaxSupportedRenderTargets];
    GLuint depth;
    bool depthIsRenderbuffer;
    GLuint stencil;  // a separate stencil renderbuffer of the depth surface, 0 none
    int colorCount, mip, face;
    bool Uses(GLuint name, bool isRenderbuffer) const
    {
        if (name == 0)
            return false;
        if (depth == name && depthIsRenderbuffer == isRenderbuffer)
            return true;
        if (isRenderbuffer && stencil == name)
            return true;
        for (int i = 0; i < colorCount; ++i)
            if (color[i] == name && colorIsRenderbuffer[i] == isRenderbuffer)
                return true;
        return false;
    }
    bool operator<(const FramebufferKeyGLES& o) const { return memcmp(this, &o, sizeof(*this)) < 0; }
};

class RenderTargetManagerGLES
{
public:
    explicit RenderTargetManagerGLES(GfxDeviceGLES& device);

    // Makes setup the target of the next draw; the framebuffer is made (or found) now, bound later.
    GLuint SetPending(const RenderTargetSetup& setup);
    // which: 0 back buffer, 1 pending, 2 current; notNeeded: the old contents are not loaded.
    GLuint SetPendingFromSlot(int which, bool notNeeded);
    // Binds the pending target with its viewport and scissor; the device calls it before every
    // draw, clear, read-back and copy.
    void ResolvePendingSwitch();
    // After a state reset: the target, viewport and scissor are bound again at the next resolve.
    void BeginSwitch();
    void SwitchTo(int which);

    void SetViewport(const RectInt& rect);
    void SetScissor(const RectInt& rect);
    void ApplyViewport();
    void ApplyScissor();

    // flags: bit 0 colour, 1 depth, 2 stencil.
    void Clear(uint32_t flags, const float color[4], float depth, int stencil);
    void MarkContentsNotNeeded(RenderSurfaceBase* surface);
    void DiscardOnPresent();
    // colorFlags: bit i for colour attachment i.
    void Invalidate(uint32_t colorFlags, bool depth);

    // The surface is going: framebuffers using it are deleted, a target using it is left.
    void DestroySurface(RenderSurfaceBase* surface, GLuint textureName);
    // The surface went while another context was current: its framebuffers here go at the next
    // ActivateContext.
    void NoteSurfaceDestroyed(RenderSurfaceBase* surface, GLuint textureName);
    void ActivateContext();
    // Deletes every cached framebuffer using the GL texture or renderbuffer name. Returns whether
    // the draw binding was one.
    bool DeleteFramebuffersUsing(GLuint name, bool isRenderbuffer);
    // The object goes while another context is current: its framebuffers here go at the next
    // ActivateContext.
    void NoteObjectDestroyed(GLuint name, bool isRenderbuffer);
    // The back buffer's framebuffer changed (the shell's, or the device's own again).
    void SetDefaultFramebuffer(GLuint name);
    // Drops every framebuffer without GL calls (the context's objects are gone).
    void ForgetAll();
    void DeleteAll();

    const RenderTargetSetup& Current() const { return m_Current; }
    const RenderTargetSetup& Pending() const { return m_Pending; }
    bool IsSwitchPending() const { return m_SwitchPending; }
    GLuint CurrentFramebuffer() const { return m_CurrentFramebuffer; }
    GLuint DefaultFramebuffer() const { return m_DefaultFramebuffer; }
    std::map<FramebufferKeyGLES, GLuint>& Framebuffers() { return m_Framebuffers; }
    const RectInt& AppliedViewport() const { return m_AppliedViewport; }

private:
    bool SetupUses(const RenderTargetSetup& setup, const RenderSurfaceBase* surface) const;
    void ReestablishTarget();
    RenderTargetSetup BackBufferSetup() const;

    GfxDeviceGLES& m_Device;
    GLDispatchGLES& m_Api;
    std::map<FramebufferKeyGLES, GLuint> m_Framebuffers;
    RenderTargetSetup m_Current, m_Pending;
    GLuint m_CurrentFramebuffer = 0, m_PendingFramebuffer = 0;
    GLuint m_DefaultFramebuffer = 0;
    bool m_CurrentValid = true, m_PendingValid = true;
    bool m_SwitchPending = true;
    RectInt m_RequestedViewport{}, m_RequestedScissor{};
    RectInt m_AppliedViewport{}, m_AppliedScissor{};
    // GL names of textures and renderbuffers destroyed while another context was current.
    std::vector<GLuint> m_DeadTextures, m_DeadRenderbuffers;

    friend class GfxDeviceGLES;
};
