/*
 * Turns a Texture2D store of six faces into one device cube texture. Loading enters at
 * PostLoadActivate, which either leaves the work to a streamed upload or fills the store when it
 * is empty and calls UploadTexture. UploadToGfxDevice takes the same upload, or goes back to the
 * file when no pixels are kept. UploadTexture and CanStreamToDevice both test for six square faces
 * before the device gets the data.
 */
#include "Runtime/Textures/Cubemap.h"

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/AsyncUploadManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Textures/SharedTextureData.h"
#include "Runtime/Textures/TextureFormat.h"

ZAVEL_IMPLEMENT_CLASS(Cubemap)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(Cubemap)

bool UploadTextureCubeData(int textureID, const uint8_t* pixels, size_t totalBytes, size_t faceBytes, int size, int mipCount,
                           int format, uint32_t uploadFlags, int colorSpace, GfxDevice& device)
{
    return device.UploadTextureCube(textureID, pixels, totalBytes, faceBytes, size, format, mipCount, uploadFlags, colorSpace);
}

Cubemap::Cubemap(MemLabelId label) : Texture2D(label), m_SourceTextures(kMemTexture) { m_SourceTextures.resize_initialized(6, PPtr<Texture2D>()); }

Cubemap::~Cubemap() {}

template<class TransferFunction>
void Cubemap::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_SourceTextures, "m_SourceTextures");
    transfer.Align();
}

bool Cubemap::InitTexture(int width, int height, int format, uint32_t flags, int, int mipCount, intptr_t nativeTexture)
{
    // A power of two has a single bit set, so x & (x - 1) leaves zero: 64 & 63 is 0, while 96 & 95
    // is 64 and is refused. The x > 0 test keeps out 0, which would pass the bit test.
    auto pow2 = [](int x) { return x > 0 && (x & (x - 1)) == 0; };
    if (!pow2(width) || !pow2(height))
    {
        ErrorStringObject("Texture has non-power of two size", GetInstanceID());
        return false;
    }
    if (width != height)
    {
        ErrorStringObject("Cubemap faces must be square", GetInstanceID());
        return false;
    }
    return Texture2D::InitTexture(width, width, format, flags, 6, mipCount, nativeTexture);
}

void Cubemap::UploadTexture(bool recreate)
{
    // A store that is not six square faces would make the device read faces that are not there.
    if (m_TexData == nullptr || GetGLWidth() != GetGLHeight() || m_TexData->GetImageCount() != 6 ||
        m_TexData->GetWidth() != m_TexData->GetHeight() || !m_TexData->HasData())
    {
        ErrorString("GetGLWidth() != GetGLHeight() || GetImageCount() != 6");
        return;
    }
    // Comes before GetData() below, so the device is given the store as it stands after unsharing.
    UnshareTextureData();
    // A first upload, a forced one or one after a refusal passes 3; refreshing a texture already
    // uploaded passes 1.
    const uint32_t flags = (recreate || !m_IsUploaded) ? 3 : 1;
    const bool uploaded =
        UploadTextureCubeData(m_TextureID, m_TexData->GetData(), size_t(m_TexData->GetImagesBytes()), m_TexData->GetImageSize(),
                              GetGLWidth(), m_MipCount, m_TexData->GetFormat(), flags, GetDeviceColorSpace(), GetGfxDevice());
    TextureIdRegistry::Add(m_TextureID, this);
    // Overwrites the wrap mode in the settings, so it has to precede ApplySettings for the clamp
    // to take effect.
    m_TextureSettings.m_WrapMode = 1;
    Texture::ApplySettings();
    // A refused upload is not counted as done: the next upload creates the texture again.
    m_IsUploaded = uploaded;
    GetGfxDevice().SetTextureName(m_TextureID, GetName());
    // Last, because the upload above reads its pixels from the store.
    if (!m_IsReadable)
        ReleaseStore();
}

void Cubemap::UploadToGfxDevice()
{
    if (m_IsUnreloadable)
        return;
    if (m_TexData != nullptr || m_IsReadable)
        UploadTexture(true);
    else
        ReloadFromFile();
}

void Cubemap::PostLoadActivate(int mode)
{
    Texture::PostLoadActivate(mode);
    // Streamed faces: wait for the device's upload, or read them into the store when readable.
    if (FinishStreamedUpload(mode))
        return;
    if (m_TexData != nullptr && !m_TexData->HasData() && HasStreamedData())
        ReadStreamedData();
    // Covers both a store that was loaded with its data and one just filled by ReadStreamedData.
    if (m_TexData != nullptr && m_TexData->HasData())
        UploadTexture(false);
}

void Cubemap::RebuildMipMap()
{
    if (!HasMipMap())
        return;
    if (m_TexData != nullptr && Textures::IsCompressedTextureFormat(m_TexData->GetFormat()))
    {
        ErrorString("Rebuilding mipmaps of compressed textures is not supported");
        return;
    }
    if (m_TexData == nullptr || m_TexData->GetImageCount() != 6)
    {
        ErrorString("Cubemap must have 6 faces");
        return;
    }
    Texture2D::RebuildMipMap();
}

// Reads m_TexData without a null test, so a store must exist when this is called.
bool Cubemap::CanStreamToDevice() const
{
    return m_TexData->GetImageCount() == 6 && m_TexData->GetWidth() == m_TexData->GetHeight() && GetGLWidth() == GetGLHeight();
}

void Cubemap::FillStreamedUploadRequest(AsyncUploadRequest& request)
{
    // One block of six faces, the face size apart; cube maps always clamp.
    request.dataSize = m_TexData->GetImageSize();
    // With dataSize counting one face, faces of 1000 bytes make a block of 6000.
    request.imageCount = 6;
    request.width = GetGLWidth();
    request.height = GetGLHeight();
    m_TextureSettings.m_WrapMode = 1;
    request.wrap = 1;
}
