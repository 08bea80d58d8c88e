// The main screen's rendering surface on this machine: a desktop window (in points, as the
// phone's screen looks) when a display exists, else an off-screen pbuffer in pixels, and the
// OpenGL ES graphics device that renders into it. The device draws into its own back buffer of
// the render size and copies it onto the surface when it presents. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class GfxDevice;
namespace gles { class WindowSurface; }

// What the engine wants of the main surface.
struct MainSurfaceParams
{
    int msaaSamples = 0;
    int renderWidth = -1;  // 0 or less: the drawable size
    int renderHeight = -1;
    bool srgb = false;
    bool noDepthAndStencil = false;
    bool useTextureCache = false;
};

class MainSurface
{
public:
    MainSurface();
    ~MainSurface();

    // The window (when allowed and a window system answers) or the pbuffer.
    bool Create(bool allowWindow, int pointsWidth, int pointsHeight, int pixelWidth, int pixelHeight, int majorVersion);
    void Destroy();
    bool Exists() const;
    bool IsWindow() const;

    // The graphics device for a rendering API (2 OpenGL ES 2, 3 OpenGL ES 3) on the surface,
    // made current; null when it cannot be made.
    GfxDevice* CreateDevice(int renderingAPI);
    void DestroyDevice();

    // Records the wanted sizes and settings; the device's back buffer takes the render size.
    // False when there is no device to resize.
    bool Recreate(const MainSurfaceParams& params);

    int drawableWidth = 0, drawableHeight = 0;
    int renderWidth = 0, renderHeight = 0;
    int msaaSamples = 0;
    bool srgb = false;
    bool noDepthAndStencil = false;
    bool useTextureCache = false;
    bool built = false;
    bool supportsMSAA = false;

    // The last rendered frame, rows top first, RGBA8.
    bool ReadFrame(std::vector<uint8_t>& rgba, int& width, int& height);

private:
    std::unique_ptr<gles::WindowSurface> m_Surface;
    int m_PixelWidth = 0, m_PixelHeight = 0;
};

MainSurface& GetMainSurface();

// Writes RGBA8 rows (top first) as an 8-bit RGBA PNG. False with `error` set when the file
// cannot be written.
bool WritePNG(const std::string& path, const uint8_t* rgba, int width, int height, std::string& error);
