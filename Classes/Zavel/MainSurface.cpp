/*
 * Creates the main screen's surface and the OpenGL ES device that draws on it, reads finished
 * frames back and writes them as PNG files. The calls build on each other: Create makes the
 * surface, CreateDevice needs that surface, and Recreate and ReadFrame need the device. The device
 * is registered as the engine's global one, so the later calls fetch it from there and keep no
 * pointer here. The pixel size given to Create is the fallback for the render size.
 */
#include "Classes/Zavel/MainSurface.h"

#include <png.h>
#include <stdio.h>

#include "Platform/GLES/GLESWindow.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/AsyncUploadManager.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/PluginInterfaceRegistry.h"

MainSurface::MainSurface() = default;
MainSurface::~MainSurface() { Destroy(); }

MainSurface& GetMainSurface()
{
    static MainSurface s_Surface;
    return s_Surface;
}

bool MainSurface::Create(bool allowWindow, int pointsWidth, int pointsHeight, int pixelWidth, int pixelHeight, int majorVersion)
{
    // A second Create replaces the first surface, and a failed one leaves none.
    Destroy();
    m_Surface.reset(new gles::WindowSurface());
    gles::SurfaceDesc desc;
    desc.allowWindow = allowWindow;
    desc.context.majorVersion = majorVersion;
    // A window shows the screen in points; off screen the pixels are what is read back.
    const bool window = allowWindow && gles::IsWindowSystemAvailable();
    // With 400x800 points and 1200x2400 pixels, a window opens at 400x800 and an off-screen
    // surface at 1200x2400; the drawable size is 1200x2400 in both cases.
    desc.width = window ? pointsWidth : pixelWidth;
    desc.height = window ? pointsHeight : pixelHeight;
    if (!m_Surface->Create(desc))
    {
        m_Surface.reset();
        return false;
    }
    m_PixelWidth = pixelWidth;
    m_PixelHeight = pixelHeight;
    drawableWidth = pixelWidth;
    drawableHeight = pixelHeight;
    return true;
}

void MainSurface::Destroy()
{
    // Releases only the surface. The device was initialised on it by reference and has its own
    // call, DestroyDevice.
    if (m_Surface)
        m_Surface->Destroy();
    m_Surface.reset();
    built = false;
}

bool MainSurface::Exists() const { return m_Surface != nullptr; }
bool MainSurface::IsWindow() const { return m_Surface && m_Surface->GetKind() == gles::kSurfaceWindow; }

GfxDevice* MainSurface::CreateDevice(int renderingAPI)
{
    if (!m_Surface)
        return nullptr;
    const int renderer = RendererFromRenderingAPI(renderingAPI);
    const int level = GLESLevelForRenderer(renderer, renderingAPI);
    // Level 0 means the requested API has no OpenGL ES level to run at.
    if (level == 0)
        return nullptr;
    GfxDeviceGLES* device = new GfxDeviceGLES();
    if (!device->InitOnSurface(level, *m_Surface))
    {
        // The device is not registered yet, so it must be deleted here; once registered, it is
        // released through DestroyGfxDevice.
        delete device;
        return nullptr;
    }
    // What the device set-up does for a device it makes itself.
    SetGfxDevice(device);
    FinishGraphicsCapabilities(GetGraphicsCaps());
    CreateAsyncUploadManager();
    GetPluginInterfaces();
    RaiseGfxDeviceEvent(kGfxDeviceEventInitialize, device->GetRenderer());
    // Starts at the full pixel size; Recreate later changes it to the render size.
    device->SetBackBufferSize(m_PixelWidth, m_PixelHeight);
    // Makes Recreate store 0 samples whatever the caller asks for.
    supportsMSAA = false;
    return device;
}

void MainSurface::DestroyDevice()
{
    if (IsGfxDevice())
        DestroyGfxDevice();
    built = false;
}

bool MainSurface::Recreate(const MainSurfaceParams& p)
{
    drawableWidth = m_PixelWidth > 0 ? m_PixelWidth : drawableWidth;
    drawableHeight = m_PixelHeight > 0 ? m_PixelHeight : drawableHeight;
    // Each axis falls back separately: with a 1200x2400 drawable, a request of 600 by -1 gives
    // 600x2400.
    renderWidth = p.renderWidth >= 1 ? p.renderWidth : drawableWidth;
    renderHeight = p.renderHeight >= 1 ? p.renderHeight : drawableHeight;
    msaaSamples = supportsMSAA ? p.msaaSamples : 0;
    srgb = p.srgb;
    noDepthAndStencil = p.noDepthAndStencil;
    useTextureCache = p.useTextureCache;
    // The cast gives null both for no device and for one of another type. The sizes and settings
    // above are already stored by then, but `built` keeps its old value.
    GfxDeviceGLES* device = dynamic_cast<GfxDeviceGLES*>(GetUncheckedGfxDevice());
    if (device == nullptr)
        return false;
    device->SetBackBufferSize(renderWidth, renderHeight);
    built = true;
    return true;
}

bool MainSurface::ReadFrame(std::vector<uint8_t>& rgba, int& width, int& height)
{
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device == nullptr || device->GetBackBufferColorSurface() == nullptr)
        return false;
    width = device->GetBackBufferColorSurface()->width;
    height = device->GetBackBufferColorSurface()->height;
    if (width <= 0 || height <= 0)
        return false;
    const size_t row = (size_t)width * 4;
    std::vector<uint8_t> bottomUp(row * (size_t)height);
    RenderTargetSetup setup;
    setup.color[0] = device->GetBackBufferColorSurface();
    setup.depth = device->GetBackBufferDepthSurface();
    setup.colorCount = 1;
    // Binds the back buffer so that the capture reads from it; it stays bound afterwards.
    device->SetRenderTargets(setup);
    if (!device->CaptureScreenshot(0, 0, width, height, bottomUp.data(), bottomUp.size()))
        return false;
    // The device reads rows bottom first.
    rgba.resize(bottomUp.size());
    // Flips the rows: with height 3, output row 0 comes from captured row 2, row 1 from 1 and row
    // 2 from 0.
    for (int y = 0; y < height; ++y)
        std::copy(bottomUp.begin() + (size_t)(height - 1 - y) * row, bottomUp.begin() + (size_t)(height - y) * row, rgba.begin() + (size_t)y * row);
    return true;
}

bool WritePNG(const std::string& path, const uint8_t* rgba, int width, int height, std::string& error)
{
    if (rgba == nullptr || width <= 0 || height <= 0)
    {
        error = "no image to write";
        return false;
    }
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr)
    {
        error = "cannot open " + path + " for writing";
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr)
    {
        // Covers both failures, since libpng accepts null pointers here.
        png_destroy_write_struct(&png, &info);
        fclose(f);
        error = "out of memory for the PNG writer";
        return false;
    }
    std::vector<png_bytep> rows((size_t)height);
    // The pointers refer to the caller's pixels without copying them: at width 2, row 1 starts at
    // byte 8. The cast only satisfies libpng's parameter type.
    for (int y = 0; y < height; ++y)
        rows[(size_t)y] = const_cast<png_bytep>(rgba + (size_t)y * (size_t)width * 4);
    // libpng reports failures by jumping back here; nothing with a destructor lives across it.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        error = "writing " + path + " failed";
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes buffered data, so a full disk may show up only here.
    if (fclose(f) != 0)
    {
        error = "writing " + path + " failed";
        return false;
    }
    return true;
}
