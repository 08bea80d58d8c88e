// Texture (27, abstract): base of every texture asset. Owns the sampling settings, the device
// texture id, texel size and mip count, the colour-space and usage words. Also the process-wide
// texture state: master texture limit, anisotropic filtering mode and limits, and the registry
// from texture id to texture. Main thread only.
#pragma once

#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Objects/NamedObject.h"

class SharedTextureData;

struct GLTextureSettings
{
    int32_t m_FilterMode = 1; // 0 point, 1 bilinear, 2 trilinear
    int32_t m_Aniso = 1;      // 0 none
    float m_MipBias = 0.0f;
    int32_t m_WrapMode = 0;   // 0 repeat, 1 clamp

    void Reset() { *this = GLTextureSettings(); }
    // Clamps filter and wrap modes into range after loading.
    void CheckConsistency();
    int GetEffectiveAniso() const;
    void Apply(int textureID, int dimension, bool hasMipMap, int colorSpace, int shadowCompareMode) const;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_FilterMode, "m_FilterMode");
        transfer.Transfer(m_Aniso, "m_Aniso");
        transfer.Transfer(m_MipBias, "m_MipBias");
        transfer.Transfer(m_WrapMode, "m_WrapMode");
    }
    static const char* GetTypeString() { return "GLTextureSettings"; }
};

class Texture : public NamedObject
{
    ZAVEL_DECLARE_OBJECT_CLASS(Texture, NamedObject, 27)
public:
    explicit Texture(MemLabelId label);
    ~Texture() override;

    void CleanupBeforeDelete() override;
    void CheckConsistency() override;
    void SetDefaultValues() override;
    bool IsMarkedClass() const override { return true; }

    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

    virtual int GetDimension() const = 0;
    virtual int GetShadowCompareMode() const { return 2; }
    virtual int GetTextureID() const { return m_TextureID; }
    virtual int GetDataWidth() const = 0;
    virtual int GetDataHeight() const = 0;
    virtual bool IsNonPowerOfTwoAllowed() const { return false; }
    virtual int GetGLWidth() const { return GetDataWidth(); }
    virtual int GetGLHeight() const { return GetDataHeight(); }
    virtual bool HasMipMap() const { return m_MipCount > 1; }
    virtual int GetMipCount() const { return m_MipCount; }
    virtual void ApplySettings();
    virtual void UnloadFromGfxDevice(bool force) = 0;
    virtual void UploadToGfxDevice() = 0;

    GLTextureSettings& GetSettings() { return m_TextureSettings; }
    const GLTextureSettings& GetSettings() const { return m_TextureSettings; }
    void SetFilterMode(int mode);
    void SetAnisoLevel(int level);
    void SetMipMapBias(float bias);
    void SetWrapMode(int mode);
    void SetLightmapFormat(int usage);
    void SetColorSpace(int space);
    void SetColorSpaceNoApply(int space) { m_ColorSpace = space; }
    // The format alone, for a texture whose sampler state is applied later (or without a device).
    void SetLightmapFormatNoApply(int format) { m_LightmapFormat = format; }
    int GetLightmapFormat() const { return m_LightmapFormat; }
    int GetColorSpace() const { return m_ColorSpace; }
    // The colour space handed to the device: the texture's own only while rendering is linear.
    int GetDeviceColorSpace() const;
    float GetTexelSizeX() const { return m_TexelSizeX; }
    float GetTexelSizeY() const { return m_TexelSizeY; }

protected:
    // Re-reads the object from its file, which brings back pixels dropped after their upload;
    // settings a script changed since loading are kept. An object made in code has no file.
    void ReloadFromFileKeepingSettings();

    GLTextureSettings m_TextureSettings;
    int m_TextureID = 0;
    SharedTextureData* m_TexData = nullptr;
    int32_t m_LightmapFormat = 0;
    int32_t m_ColorSpace = 0;
    float m_TexelSizeX = 1.0f;
    float m_TexelSizeY = 1.0f;
    int32_t m_MipCount = 1;
};

int GetMasterTextureLimit();
void SetMasterTextureLimit(int limit, bool reloadTextures);
void SetAnisotropicFiltering(int mode, bool force = false);
int GetAnisotropicFilteringMode();
void SetAnisoLimits(int minAniso, int maxAniso);
void GetAnisoLimits(int& minAniso, int& maxAniso);
// Unloads and/or re-uploads every live texture (the device lost its textures); after a reload
// the reload callback runs (sprites recompute their texture coordinates).
void ReloadAllTextures(bool unload, bool reload, bool force);
// The texture of an instance id: a live one, else one the persistent manager loads; null when
// there is none or the object is no texture.
Texture* FindTextureByInstanceID(InstanceID id);
using TexturesReloadedCallback = void (*)();
void SetTexturesReloadedCallback(TexturesReloadedCallback callback);
TexturesReloadedCallback GetTexturesReloadedCallback();
// Procedural materials keep their textures themselves: after the textures the reloads tell them,
// with the reload's unload and reload flags (installed by the shaders module).
using ProceduralMaterialsReloadCallback = void (*)(bool unload, bool reload);
void SetProceduralMaterialsReloadCallback(ProceduralMaterialsReloadCallback callback);
ProceduralMaterialsReloadCallback GetProceduralMaterialsReloadCallback();
// Puts the process-wide texture state back to its start values (tests).
void ResetTextureGlobalsForTests();

// Texture id -> texture. Insert-if-absent: a second registration keeps the first texture.
namespace TextureIdRegistry
{
bool Add(int textureID, Texture* texture);
bool Remove(int textureID);
Texture* Find(int textureID);
void Clear();
} // namespace TextureIdRegistry
