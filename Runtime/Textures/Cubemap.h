// Cubemap (89): a Texture2D whose store holds six square power-of-two faces, uploaded as one
// cube texture. Not shrunk by the master limit and never padded. A store that is not six
// square faces is refused at upload (nothing reaches the device).
#pragma once

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Textures/Texture2D.h"

class GfxDevice;

// Hands a cube upload to the device in its own argument order; the device's answer is the
// result (a refused upload is not reported as done).
bool UploadTextureCubeData(int textureID, const uint8_t* pixels, size_t totalBytes, size_t faceBytes, int size, int mipCount,
                           int format, uint32_t uploadFlags, int colorSpace, GfxDevice& device);

class Cubemap : public Texture2D
{
    ZAVEL_DECLARE_OBJECT_CLASS(Cubemap, Texture2D, 89)
public:
    explicit Cubemap(MemLabelId label);
    ~Cubemap() override;

    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    int GetDimension() const override { return kTexDimCUBE; }
    // imageCount is ignored: always six faces.
    bool InitTexture(int width, int height, int format, uint32_t flags = kTextureInitMipMaps, int imageCount = 6,
                     int mipCount = -1, intptr_t nativeTexture = 0);
    void UploadTexture(bool recreate);
    void UploadToGfxDevice() override;
    void PostLoadActivate(int mode) override;
    void RebuildMipMap();
    void FillStreamedUploadRequest(AsyncUploadRequest& request) override;
    bool CanStreamToDevice() const override;

    const dynamic_array<PPtr<Texture2D>>& GetSourceTextures() const { return m_SourceTextures; }

private:
    dynamic_array<PPtr<Texture2D>> m_SourceTextures;
};
