// ShaderVariantCollection (class 200): per shader, the keyword sets and pass types the game will
// draw with. Warming it up creates their device programs ahead of play.
#pragma once

#include <map>
#include <vector>

#include "Runtime/Objects/NamedObject.h"
#include "Runtime/Objects/PPtr.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ScriptMapper.h"

class GfxDevice;

class ShaderVariantCollection : public NamedObject
{
    ZAVEL_DECLARE_OBJECT_CLASS(ShaderVariantCollection, NamedObject, 200)
public:
    struct VariantInfo
    {
        ShaderKeywordSet keywords;
        int32_t passType = 0; // light-mode index 0..11
    };
    struct ShaderInfo
    {
        std::vector<VariantInfo> variants; // file order, repeats kept
    };

    explicit ShaderVariantCollection(MemLabelId label) : NamedObject(label) {}

    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    // Once per collection: for each variant, the first pass of its type in the first subshader
    // that has one gets its programs created. Missing shaders and unmatched variants are skipped.
    // Returns the number of passes prepared.
    int WarmUp(GfxDevice& device);
    bool IsWarmedUp() const { return m_WarmedUp; }
    const std::map<PPtr<Shader>, ShaderInfo, ShaderRefLess>& GetShaders() const { return m_Shaders; }

private:
    std::map<PPtr<Shader>, ShaderInfo, ShaderRefLess> m_Shaders;
    bool m_WarmedUp = false;
};
