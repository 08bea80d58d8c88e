// WebCamTexture (158): a texture that shows a camera. Play starts a capture through the shell's
// camera backend (the engine has no camera of its own), Pause holds it, Stop ends it. Each captured
// frame arrives as a native texture, made known to the graphics device under the texture's own
// id so it binds like any other, and as pixels that scripts can read. Never serialized. Main
// thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Textures/Texture.h"

class WebCamTexture;

// A camera the backend can capture from.
struct WebCamDeviceInfo
{
    std::string name;
    bool isFrontFacing = false;
};

// What the shell provides: its cameras, and captures that feed a texture (FrameArrived and
// FramePixelsArrived) until stopped.
struct WebCamBackend
{
    std::vector<WebCamDeviceInfo> (*listDevices)() = nullptr;
    // Starts capturing for the texture from the named camera ("" the first) at the size and
    // rate nearest those asked; null with the reason when it cannot.
    void* (*start)(WebCamTexture& texture, const std::string& device, int width, int height, float fps,
                   std::string& error) = nullptr;
    // Holds the capture (no frames) and lets it go on.
    void (*pause)(void* capture) = nullptr;
    void (*resume)(void* capture) = nullptr;
    void (*stop)(void* capture) = nullptr;
};
// Null: no cameras (Play reports that).
void SetWebCamBackend(const WebCamBackend* backend);
const WebCamBackend* GetWebCamBackend();

class WebCamTexture : public Texture
{
    ZAVEL_DECLARE_OBJECT_CLASS(WebCamTexture, Texture, 158)
public:
    explicit WebCamTexture(MemLabelId label);
    ~WebCamTexture() override;

    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
    // Stops the capture and takes the native texture's entry out of the device's map: the camera
    // owns that texture.
    void CleanupBeforeDelete() override;

    int GetDimension() const override { return kTexDim2D; }
    // The last frame's size; 16 x 16 before the first.
    int GetDataWidth() const override { return m_FrameWidth > 0 ? m_FrameWidth : 16; }
    int GetDataHeight() const override { return m_FrameHeight > 0 ? m_FrameHeight : 16; }
    bool IsNonPowerOfTwoAllowed() const override { return true; }
    void UnloadFromGfxDevice(bool) override {}
    void UploadToGfxDevice() override {}

    // What Play asks the backend for.
    const std::string& GetDeviceName() const { return m_DeviceName; }
    void SetDeviceName(const std::string& name);
    int GetRequestedWidth() const { return m_RequestedWidth; }
    int GetRequestedHeight() const { return m_RequestedHeight; }
    float GetRequestedFPS() const { return m_RequestedFPS; }
    void SetRequestedWidth(int width) { m_RequestedWidth = width; }
    void SetRequestedHeight(int height) { m_RequestedHeight = height; }
    void SetRequestedFPS(float fps) { m_RequestedFPS = fps; }

    // False with the reason logged once per cause when the capture cannot start.
    bool Play();
    void Pause();
    void Stop();
    bool IsPlaying() const { return m_Capture != nullptr && !m_Paused; }

    uintptr_t GetNativeTexture() const { return m_NativeTexture; }
    // A frame arrived since the last engine frame ended (ClearWebCamFrameFlags).
    bool GetDidUpdateThisFrame() const { return m_DidUpdateThisFrame; }
    void SetDidUpdateThisFrame(bool value) { m_DidUpdateThisFrame = value; }

    // A new camera frame: stores it and registers it with the current device (when there is one).
    void FrameArrived(uintptr_t nativeTexture);
    // Its pixels: 32-bit BGRA, rows top first, as cameras give them.
    void FramePixelsArrived(const uint8_t* bgra, int width, int height);
    // The last frame's pixels as RGBA32, bottom row first; empty before the first frame.
    const dynamic_array<uint8_t>& GetPixels32() const { return m_Pixels; }
    int GetFrameWidth() const { return m_FrameWidth; }
    int GetFrameHeight() const { return m_FrameHeight; }

private:
    std::string m_DeviceName;
    int m_RequestedWidth = 0, m_RequestedHeight = 0;
    float m_RequestedFPS = 0.0f;
    void* m_Capture = nullptr; // the backend's
    bool m_Paused = false;
    uintptr_t m_NativeTexture = 0;
    bool m_DidUpdateThisFrame = false;
    bool m_Registered = false;
    dynamic_array<uint8_t> m_Pixels;
    int m_FrameWidth = 0, m_FrameHeight = 0;
    std::string m_LastError; // reported once until it changes
};

// At the end of each engine frame: the frames that arrived before it have been seen.
void ClearWebCamFrameFlags();

// The shell's frame callback: userData is the WebCamTexture the camera captures for (a null one
// is ignored).
void WebCamTextureFrameArrived(uintptr_t texture, void* userData);
