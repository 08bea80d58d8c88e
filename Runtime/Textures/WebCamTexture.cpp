/*
 * Runs a camera capture behind a texture. Play obtains a capture handle from the installed
 * backend, and Pause and Stop pass that handle back to it. Frames come in by two routes:
 * FrameArrived ties a native texture to this texture's id, while FramePixelsArrived keeps a
 * converted copy for scripts. Both raise an update flag, which ClearWebCamFrameFlags lowers
 * through a shared list of live textures kept by the constructor and destructor. A backend must be
 * set before Play can succeed.
 */
#include "Runtime/Textures/WebCamTexture.h"

#include <algorithm>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Objects/TransferEntryPoints.h"

ZAVEL_IMPLEMENT_CLASS(WebCamTexture)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(WebCamTexture)

namespace
{
const WebCamBackend* s_Backend = nullptr;

// The live web-camera textures, for the per-frame flag reset. Main thread.
std::vector<WebCamTexture*>& LiveTextures()
{
    static std::vector<WebCamTexture*> s_Live;
    return s_Live;
}
} // namespace

// Keeps the pointer, not a copy, so the struct must outlive its use here. Replace it only while no
// capture runs, since Pause and Stop hand an existing handle to whichever backend is current.
void SetWebCamBackend(const WebCamBackend* backend) { s_Backend = backend; }
const WebCamBackend* GetWebCamBackend() { return s_Backend; }

WebCamTexture::WebCamTexture(MemLabelId label) : Texture(label), m_Pixels(kMemTexture)
{
    LiveTextures().push_back(this);
}

WebCamTexture::~WebCamTexture()
{
    Stop();
    std::erase(LiveTextures(), this);
    if (m_Registered)
    {
        if (GfxDevice* device = GetUncheckedGfxDevice())
            device->UnregisterNativeTexture(m_TextureID);
        else
            TextureIdMap::Erase(m_TextureID);
    }
}

void WebCamTexture::CleanupBeforeDelete()
{
    Stop();
    if (m_Registered && m_TextureID != 0)
    {
        if (GfxDevice* device = GetUncheckedGfxDevice())
            device->UnregisterNativeTexture(m_TextureID);
        else
            TextureIdMap::Erase(m_TextureID);
        // Cleared so that the destructor does not unregister the same id a second time.
        m_Registered = false;
    }
    Super::CleanupBeforeDelete();
}

void WebCamTexture::SetDeviceName(const std::string& name)
{
    // A camera that runs keeps running; the new name takes effect at the next Play after a Stop.
    m_DeviceName = name;
}

bool WebCamTexture::Play()
{
    if (m_Capture != nullptr)
    {
        if (m_Paused && s_Backend != nullptr && s_Backend->resume != nullptr)
            s_Backend->resume(m_Capture);
        m_Paused = false;
        return true;
    }
    std::string error;
    if (s_Backend == nullptr || s_Backend->start == nullptr)
        error = "Cannot start the web camera: this player has no cameras";
    else
    {
        m_Capture = s_Backend->start(*this, m_DeviceName, m_RequestedWidth, m_RequestedHeight, m_RequestedFPS, error);
        if (m_Capture == nullptr && error.empty())
            error = "the camera cannot be used";
        if (m_Capture == nullptr)
            error = "Cannot start the web camera" + (m_DeviceName.empty() ? std::string() : " '" + m_DeviceName + "'") + ": " + error;
    }
    if (m_Capture == nullptr)
    {
        if (error != m_LastError)
            ErrorStringObject(error.c_str(), GetInstanceID());
        m_LastError = error;
        return false;
    }
    m_LastError.clear();
    m_Paused = false;
    return true;
}

void WebCamTexture::Pause()
{
    if (m_Capture == nullptr || m_Paused)
        return;
    if (s_Backend != nullptr && s_Backend->pause != nullptr)
        s_Backend->pause(m_Capture);
    m_Paused = true;
}

void WebCamTexture::Stop()
{
    if (m_Capture == nullptr)
        return;
    // The member is cleared before the backend is called, so a call back into this object during
    // the stop finds no capture, and a nested Stop returns at once.
    void* capture = m_Capture;
    m_Capture = nullptr;
    m_Paused = false;
    if (s_Backend != nullptr && s_Backend->stop != nullptr)
        s_Backend->stop(capture);
}

void WebCamTexture::FrameArrived(uintptr_t nativeTexture)
{
    m_NativeTexture = nativeTexture;
    m_DidUpdateThisFrame = true;
    // Frames can come before the renderer is up; the next frame after it registers.
    GfxDevice* device = GetUncheckedGfxDevice();
    if (!device || m_TextureID == 0)
        return;
    device->RegisterNativeTexture(m_TextureID, static_cast<intptr_t>(nativeTexture), kTexDim2D);
    m_Registered = true;
}

void WebCamTexture::FramePixelsArrived(const uint8_t* bgra, int width, int height)
{
    // The limit keeps the buffer to at most 16384 * 16384 * 4 bytes, which is 1 GiB. A rejected
    // frame leaves the previous pixels and the flag alone.
    if (bgra == nullptr || width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return;
    m_FrameWidth = width;
    m_FrameHeight = height;
    m_TexelSizeX = 1.0f / float(width);
    m_TexelSizeY = 1.0f / float(height);
    const size_t row = size_t(width) * 4;
    m_Pixels.resize_uninitialized(row * size_t(height));
    for (int y = 0; y < height; ++y)
    {
        // Reverses the row order: at height 3, row 0 is filled from source row 2.
        const uint8_t* from = bgra + size_t(height - 1 - y) * row;
        uint8_t* to = m_Pixels.data() + size_t(y) * row;
        for (int x = 0; x < width; ++x, from += 4, to += 4)
        {
            // Red and blue trade places: the bytes 10 20 30 255 become 30 20 10 255.
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to[3] = from[3];
        }
    }
    m_DidUpdateThisFrame = true;
}

void ClearWebCamFrameFlags()
{
    for (WebCamTexture* t : LiveTextures())
        t->SetDidUpdateThisFrame(false);
}

void WebCamTextureFrameArrived(uintptr_t texture, void* userData)
{
    // A cast from void* adjusts nothing, so userData must have been made from a WebCamTexture
    // pointer, not from a pointer to one of its bases.
    if (userData)
        static_cast<WebCamTexture*>(userData)->FrameArrived(texture);
}
