#include "Runtime/Textures/WebCamTexture.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

WebCamTexture::WebCamTexture() : m_TextureID(GfxDevice::CreateTextureID())
{
}

WebCamTexture::~WebCamTexture()
{
    if (m_Registered)
    {
        if (GfxDevice* device = GetUncheckedGfxDevice())
            device->UnregisterNativeTexture(m_TextureID);
        else
            TextureIdMap::Erase(m_TextureID);
    }
}

void WebCamTexture::FrameArrived(uintptr_t nativeTexture)
{
    m_NativeTexture = nativeTexture;
    m_DidUpdateThisFrame = true;
    // Frames can come before the renderer is up; the next frame after it registers.
    GfxDevice* device = GetUncheckedGfxDevice();
    if (!device)
        return;
    device->RegisterNativeTexture(m_TextureID, static_cast<intptr_t>(nativeTexture), kTexDim2D);
    m_Registered = true;
}

void WebCamTextureFrameArrived(uintptr_t texture, void* userData)
{
    if (userData)
        static_cast<WebCamTexture*>(userData)->FrameArrived(texture);
}
