// The engine's web-camera texture: the native texture of the camera's latest frame, made known to
// the graphics device under the texture's own engine id so it can be bound like any other.
#pragma once

#include <cstdint>

class WebCamTexture
{
public:
    WebCamTexture();
    // Takes the native texture's entry out of the device's map: the camera owns that texture.
    ~WebCamTexture();
    WebCamTexture(const WebCamTexture&) = delete;
    WebCamTexture& operator=(const WebCamTexture&) = delete;

    int GetTextureID() const { return m_TextureID; }
    uintptr_t GetNativeTexture() const { return m_NativeTexture; }
    // Set by each frame; whoever consumes the frame clears it.
    bool GetDidUpdateThisFrame() const { return m_DidUpdateThisFrame; }
    void SetDidUpdateThisFrame(bool value) { m_DidUpdateThisFrame = value; }

    // A new camera frame: stores it and registers it with the current device (when there is one).
    void FrameArrived(uintptr_t nativeTexture);

private:
    int m_TextureID;
    uintptr_t m_NativeTexture = 0;
    bool m_DidUpdateThisFrame = false;
    bool m_Registered = false;
};

// The shell's frame callback: userData is the WebCamTexture the camera captures for (a null one
// is ignored).
void WebCamTextureFrameArrived(uintptr_t texture, void* userData);
