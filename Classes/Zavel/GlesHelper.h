// Builds, rebuilds, resolves and presents an OpenGL ES display surface: the on-screen buffers
// (storage from the view's layer), the off-screen and multisampled colour targets, the depth
// buffer and the engine's records of them. Every step runs with the surface's context current
// and checks each GL call. Main thread only.
//
// Rebuild order (decided by the display connection): system buffers, colour targets, depth,
// engine records. Teardown: the same order.
#pragma once

#include "Classes/Zavel/ZavelRendering.h"

#include <memory>

class EAGLContext;
class GfxDevice;

// Extension flags set by InitRenderingGLES from the selected API and the context's extensions.
extern bool supportsDiscard;
extern bool supportsPackedDepthStencil;
extern bool supportsMSAA;

// Requires an OpenGL ES API to be selected (asserts otherwise); the main context current.
void InitRenderingGLES();

void CreateSystemBuffersGLES(ZavelDisplaySurfaceGLES* surface);
void DestroySystemBuffersGLES(ZavelDisplaySurfaceGLES* surface);
void CreateColorTargetsGLES(ZavelDisplaySurfaceGLES* surface);
void DestroyColorTargetsGLES(ZavelDisplaySurfaceGLES* surface);
void CreateDepthBuffersGLES(ZavelDisplaySurfaceGLES* surface);
void DestroyDepthBuffersGLES(ZavelDisplaySurfaceGLES* surface);
void CreateEngineSurfacesGLES(ZavelDisplaySurfaceGLES* surface);
void DestroyEngineSurfacesGLES(ZavelDisplaySurfaceGLES* surface);
void PreparePresentGLES(ZavelDisplaySurfaceGLES* surface);
void PresentGLES(ZavelDisplaySurfaceGLES* surface);
// Per-frame hooks; nothing to do for OpenGL ES.
void StartFrameRenderingGLES(ZavelDisplaySurfaceGLES* surface);
void EndFrameRenderingGLES(ZavelDisplaySurfaceGLES* surface);

// Makes a context current for its lifetime when it is not already, and restores the previous
// one on destruction. A Metal surface (or none) changes nothing.
class ScopedGlesContext
{
public:
    explicit ScopedGlesContext(EAGLContext* context);
    explicit ScopedGlesContext(ZavelDisplaySurfaceBase* surface);
    ~ScopedGlesContext();
    ScopedGlesContext(const ScopedGlesContext&) = delete;
    ScopedGlesContext& operator=(const ScopedGlesContext&) = delete;

private:
    EAGLContext* m_Old = nullptr;
    EAGLContext* m_New = nullptr;
};

// Prints "OpenGLES error 0x%04X in %s:%i\n" when the GL error is set; execution goes on.
void CheckGlesError(const char* file, int line);
#define GLESCHK(call) do { call; CheckGlesError(__FILE__, __LINE__); } while (0)

// The bound renderbuffer takes its storage from the layer, or gives it back.
void AllocateRenderbufferFromLayer(EAGLContext* context, CAEAGLLayer* layer);
void DetachRenderbufferFromLayer(EAGLContext* context);

// A context with the parent's API and share group; with no parent, the given API alone.
std::shared_ptr<EAGLContext> CreateSharedGlesContext(EAGLContext* parent, int api);
void SetCurrentGlesContext(EAGLContext* context);
EAGLContext* GetCurrentGlesContext();

// The engine's main context (the rendering API selection's), which every display shares with.
// Set by the shell when it selects the API.
void SetSelectedGlesContext(const std::shared_ptr<EAGLContext>& context, int api);
EAGLContext* GetSelectedGlesContext();
int GetSelectedGlesAPI();

// Makes the OpenGL ES device on the selected context (the device renders with the context the
// displays share). Null without a selected OpenGL ES context or when the device fails.
GfxDevice* CreateGlesDeviceOnSelectedContext();
