// Engine records of rendering surfaces the shell owns: the shell makes the GL objects (its
// display surfaces' renderbuffers, textures and framebuffers) and the engine wraps them, renders
// into them as its back buffer and copies an off-screen result onto the on-screen buffers.
// The GL objects stay the shell's: destroying a record never deletes them. Main thread, with
// the device's context (or one of its share group) current.
#pragma once

#include <cstdint>

struct RenderSurfaceBase;

// Size of a surface: width, height, depth (1), samples, faces (1).
struct ExternalSurfaceDesc
{
    int32_t width = 0, height = 0, depth = 1, samples = 1, faces = 1;
};

// What the engine asks of the shell while it wraps surfaces; installed by the shell.
struct ExternalSurfaceHooks
{
    // Every display starts its frame (OpenGL ES: when the frame's back buffer is set).
    void (*startFrameRenderingAllDisplays)() = nullptr;
    // The back buffer's size became the screen's.
    void (*setMainScreenSize)(int width, int height) = nullptr;
};
ExternalSurfaceHooks& GetExternalSurfaceHooks();

// Shell surfaces (the shell's display buffers as engine records). A placeholder is a record of the
// description's size without storage (flag kSurfaceNoStorage); `shell` marks the back buffer.
RenderSurfaceBase* CreateShellPlaceholderSurface(bool isColor, const ExternalSurfaceDesc& desc, bool shell);
// The surface's texture id, or a new id when it has none and glTexture names a texture; the id's
// texture record then refers to glTexture (the shell keeps owning it). 0 when neither.
int RegisterShellTextureGLES(RenderSurfaceBase* surface, uint32_t glTexture);
// Fills (or allocates, surface null) a shell surface over textureID and/or renderbuffer, with the
// format row of renderTextureFormat. With kSurfaceNoStorage in flags it becomes a placeholder.
// Samples are limited to what the context offers. An existing record first lets go of the objects
// it wrapped (see GfxDeviceGLES::ReleaseShellSurfaceObjects), keeping textureID's registration.
RenderSurfaceBase* InitShellSurfaceGLES(RenderSurfaceBase* surface, bool isColor, int dimension, int textureID,
                                        uint32_t renderbuffer, int renderTextureFormat, uint32_t flags,
                                        const ExternalSurfaceDesc& desc, bool shell);
void DestroyExternalSurface(RenderSurfaceBase* surface);
// Records the framebuffer that draws into the colour and depth pair.
void RegisterGlesSurfaceFramebuffer(RenderSurfaceBase* color, RenderSurfaceBase* depth, uint32_t framebuffer);
// The framebuffer recorded for the colour record, 0 when none.
uint32_t GetGlesSurfaceFramebuffer(const RenderSurfaceBase* color);
// Binds through the device's framebuffer state cache: index 0 draw, 1 read.
void BindGlesFramebuffer(int index, uint32_t framebuffer);
// True when the context offers the extension (never under the "no-extensions" option).
bool HasGlesExtension(const char* name);

// The pair becomes the device's back buffer for the next frame; then every display starts its
// frame.
void SetFrameBackBuffer(RenderSurfaceBase* color, RenderSurfaceBase* depth);
// The pair becomes the back buffer and the active target, and its size the screen's.
void BindMainSurfaceAsBackBuffer(RenderSurfaceBase* color, RenderSurfaceBase* depth);
// The pair becomes the single active render target.
void SetPresentRenderTarget(RenderSurfaceBase* color, RenderSurfaceBase* depth);
// Draws the display's engine colour texture over the system buffers.
void PrepareDisplayForPresent(RenderSurfaceBase* engineColor, RenderSurfaceBase* systemColor, RenderSurfaceBase* systemDepth);

// The GPU finishes first; then every camera that targets the colour or the depth surface gets
// no target (the camera module installs the handler when it registers).
void DetachSurfacesFromCameras(RenderSurfaceBase* color, RenderSurfaceBase* depth);
typedef void (*SurfaceDetachHandler)(RenderSurfaceBase* color, RenderSurfaceBase* depth);
void SetSurfaceDetachHandler(SurfaceDetachHandler handler);

// Tests and shutdown: forget recorded framebuffers and the shell's hooks.
void ResetExternalSurfaces();
