// ProceduralMaterial (class 185) and ProceduralTexture (class 186): the engine object files keep for a procedural material. It is a
// Material (its drawing values come first in a file) plus the stored procedural fields; on
// activation it builds the generation-side material (Procedural::ProceduralMaterial) from them on
// the main thread and hands it to the generation system.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/Shaders/Procedural/ProceduralInputs.h"

namespace Procedural { class ProceduralMaterial; class ProceduralTexture; }

// The player leaves both classes out of the class registry, so a stored procedural object is not
// produced when a file holds one; code that runs the generation system queues them with this.
void QueueProceduralObjectClasses();

class ProceduralMaterial : public Material
{
    ZAVEL_DECLARE_OBJECT_CLASS(ProceduralMaterial, Material, 185)
public:
    explicit ProceduralMaterial(MemLabelId label);
    ~ProceduralMaterial() override;

    void PostLoadActivate(int mode) override;
    // The material's cleanup, then the generation side lets go of its packing results and
    // leaves the animated list.
    void CleanupBeforeDelete() override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    // The stored fields and a clone of the generation side (none when the source has none or is
    // frozen, which is reported).
    void CloneFrom(const ProceduralMaterial& source);

    // The generation-side material; null before activation. Its textures are the generation
    // sides of the texture objects (made here when those are not active yet).
    Procedural::ProceduralMaterial* GetGenerationMaterial() const { return m_Generation.get(); }

    int32_t m_Width = 9, m_Height = 9;
    bool m_GenerateMipmaps = true;
    std::vector<InstanceID> m_Textures;
    uint32_t m_Flags = 0;
    int32_t m_LoadingBehavior = 1;
    InstanceID m_SubstancePackage = 0;
    std::vector<Procedural::SubstanceInput> m_Inputs;
    std::string m_PrototypeName;
    int32_t m_AnimationUpdateRate = 42;
    uint8_t m_Hash[16] = {};

private:
    // Textures the generation side makes anew (for a clone, on its first request) are texture
    // objects of their own, with run-time ids, listed here in place of the ones they replace.
    Procedural::ProceduralTexture* CreateTextureObject(const Procedural::ProceduralTexture& old);
    std::unique_ptr<Procedural::ProceduralMaterial> m_Generation;
};

// One output of a procedural material; its stored form keeps the output's identity, format
// settings and optionally its baked pixels. The generation-side texture is built on activation.
class ProceduralTexture : public Texture
{
    ZAVEL_DECLARE_OBJECT_CLASS(ProceduralTexture, Texture, 186)
public:
    explicit ProceduralTexture(MemLabelId label);
    ~ProceduralTexture() override;

    void PostLoadActivate(int mode) override;
    void PostLoadThreaded() override { RefreshOutputFormat(); }
    void CleanupBeforeDelete() override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    // The output's texture format follows the format option; the usage word 3 of older data
    // becomes 4 and is the output's usage mode. Touches the generation side only once it exists.
    void RefreshOutputFormat();
    int GetOutputTextureFormat() const { return m_OutputTextureFormat; }

    // Unlike other textures it is not exempt from the unused-object walk.
    bool IsMarkedClass() const override { return false; }
    int GetDimension() const override { return 2; }
    int GetTextureID() const override;
    int GetDataWidth() const override;
    int GetDataHeight() const override;
    void UnloadFromGfxDevice(bool force) override;
    void UploadToGfxDevice() override;

    // The generation-side texture, made on first need (main thread).
    Procedural::ProceduralTexture& GetGenerationTexture();
    Procedural::ProceduralTexture* FindGenerationTexture() const { return m_Generation.get(); }

    InstanceID m_SubstanceMaterial = 0;
    int32_t m_Type = 0;
    int32_t m_AlphaSource = 0;
    uint64_t m_SubstanceTextureUID = 0; // linked uid in the low half
    uint64_t m_AlphaSourceUID = 0;
    bool m_AlphaSourceIsGrayscale = true;
    bool m_AlphaSourceIsInverted = false;
    int32_t m_Mipmaps = 0;
    int32_t m_Format = 0;
    std::vector<uint8_t> m_BakedData;
    int32_t m_BakedWidth = 0, m_BakedHeight = 0, m_BakedMipLevels = 0, m_BakedTextureFormat = 62;

private:
    void ApplyStoredFields();
    // Reads the object again from its file (a texture made in code has none).
    void ReloadFromFile();
    std::unique_ptr<Procedural::ProceduralTexture> m_Generation;
    int32_t m_OutputTextureFormat = 4; // not stored
};
