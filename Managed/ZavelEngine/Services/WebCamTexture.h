// ZavelEngine.WebCamTexture and WebCamDevice: a texture that shows a camera, and the cameras the
// player has. Play starts the capture (the size and rate asked for choose the camera's nearest
// preset and frame-rate range), Pause holds it, Stop ends it; each frame the texture shows the
// newest picture and GetPixels reads it.
#pragma once

#include "Managed/ZavelEngine/Math/Color.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixObject.h"
#include "Platform/Vantix/VantixString.h"

namespace ZavelEngine
{
using Vantix::Ref;

// One camera: its name and whether it faces the user.
struct WebCamDevice
{
    VANTIX_STRUCT(WebCamDevice);
    VANTIX_FIELD(Vantix::StringRef, m_Name, Vantix::kFieldPrivate);
    VANTIX_FIELD(int32_t, m_Flags, Vantix::kFieldPrivate) = 0; // 1: front facing

    Vantix::StringRef get_name() const { return m_Name; }
    bool get_isFrontFacing() const { return (m_Flags & 1) != 0; }
};

struct WebCamTexture : Texture
{
    VANTIX_OBJECT(WebCamTexture);

    // new WebCamTexture([deviceName][, requestedWidth, requestedHeight][, requestedFPS]): the
    // first camera when no name is given; 0 asks for the camera's own size and rate.
    static Ref<WebCamTexture> Create();
    static Ref<WebCamTexture> Create(int32_t requestedWidth, int32_t requestedHeight, int32_t requestedFPS = 0);
    static Ref<WebCamTexture> Create(Vantix::StringRef deviceName);
    static Ref<WebCamTexture> Create(Vantix::StringRef deviceName, int32_t requestedWidth, int32_t requestedHeight,
                                     int32_t requestedFPS = 0);

    static Vantix::ArrayRef<WebCamDevice> get_devices();

    void Play();
    void Pause();
    void Stop();
    bool get_isPlaying();
    // A new picture arrived for this frame.
    bool get_didUpdateThisFrame();
    Vantix::StringRef get_deviceName();
    void set_deviceName(Vantix::StringRef value);
    float get_requestedFPS();
    void set_requestedFPS(float value);
    int32_t get_requestedWidth();
    void set_requestedWidth(int32_t value);
    int32_t get_requestedHeight();
    void set_requestedHeight(int32_t value);

    // The newest picture, bottom row first (black before the first).
    Vantix::ArrayRef<Color> GetPixels();
    Vantix::ArrayRef<Color32> GetPixels32();
    Color GetPixel(int32_t x, int32_t y);
};
} // namespace ZavelEngine
