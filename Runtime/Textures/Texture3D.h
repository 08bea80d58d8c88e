// Texture3D (117): a volume texture of one uncompressed format with an optional mip chain, kept
// in memory (always readable) and uploaded whole. Stored files whose byte count disagrees with
// their sizes are refused.
#pragma once

#include "Runtime/Images/ImageBlitter.h"
#include "Runtime/Textures/Texture.h"

class Texture3D : public Texture
{
    ZAVEL_DECLARE_OBJECT_CLASS(Texture3D, Texture, 117)
public:
    explicit Texture3D(MemLabelId label);
    ~Texture3D() override;

    void CleanupBeforeDelete() override;
    void PostLoadActivate(int mode) override;
    void SetDefaultValues() override;
    size_t GetExtraMemoryUsage() const override { return m_DataSize; }

    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    int GetDimension() const override { return kTexDim3D; }
    int GetDataWidth() const override { return m_Width; }
    int GetDataHeight() const override { return m_Height; }
    void UnloadFromGfxDevice(bool) override { DestroyDeviceTexture(); }
    void UploadToGfxDevice() override { UploadTexture(true); }

    bool InitTexture(int width, int height, int depth, int format, bool mipmap);
    void UploadTexture(bool recreate);
    void Apply(bool updateMipmaps);
    void RebuildMipMap();
    bool ExtractImage(const Images::ImageRef& destination, int blitMode) const;
    void DestroyDeviceTexture();

    int GetDepth() const { return m_Depth; }
    int GetFormat() const { return m_Format; }
    uint8_t* GetData() const { return m_Data; }
    uint32_t GetDataSize() const { return m_DataSize; }
    // Bytes of a width x height x depth chain of levels; 0 when it does not fit 32 bits.
    static uint64_t ComputeVolumeSize(int width, int height, int depth, int format, int levels);

private:
    void FreeData();

    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_Depth = 0;
    int32_t m_Format = 5;
    uint8_t* m_Data = nullptr;
    uint32_t m_DataSize = 0;
    bool m_IsUploaded = false;
};
