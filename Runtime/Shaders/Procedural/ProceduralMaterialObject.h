// ProceduralMaterial (class 185): the engine object files keep for a procedural material. It is a
// Material (its drawing values come first in a file) plus the stored procedural fields; on
// activation it builds the generation-side material (Procedural::ProceduralMaterial) from them on
// the main thread and hands it to the generation system.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/Procedural/ProceduralInputs.h"

namespace Procedural { class ProceduralMaterial; }

class ProceduralMaterial : public Material
{
    ZAVEL_DECLARE_OBJECT_CLASS(ProceduralMaterial, Material, 185)
public:
    explicit ProceduralMaterial(MemLabelId label);
    ~ProceduralMaterial() override;

    void PostLoadActivate(int mode) override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    // The generation-side material; null before activation.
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
    std::unique_ptr<Procedural::ProceduralMaterial> m_Generation;
};
