// ShaderVariantCollection (class 200): per shader, the keyword sets and pass types the game will
// draw with. Warming it up creates their device programs ahead of play.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "Runtime/Objects/NamedObject.h"
#include "Runtime/Objects/PPtr.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ScriptMapper.h"

class GfxDevice;
struct DynamicVBOChunkHandle;
namespace Quarnelle { class RuntimeShader; }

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
    // (within the level of detail) that has one is applied with the variant's keywords and draws
    // a degenerate triangle, so its device programs exist before play. Missing shaders, grab
    // passes and unmatched variants are skipped; the null device and a device in a bad state draw
    // nothing. Returns the number of variants drawn.
    int WarmUp(GfxDevice& device);
    bool IsWarmedUp() const { return m_WarmedUp; }
    const std::map<PPtr<Shader>, ShaderInfo, ShaderRefLess>& GetShaders() const { return m_Shaders; }

private:
    // Three zeroed vertices in the device's dynamic buffer; false when there is none to draw.
    static bool PrepareWarmUpChunk(GfxDevice& device, DynamicVBOChunkHandle& chunk);
    void ForEachVariantPass(const std::function<void(Quarnelle::RuntimeShader&, size_t subShader, size_t pass, const VariantInfo&)>& visit) const;
    static bool WarmUpVariant(GfxDevice& device, const DynamicVBOChunkHandle& chunk, Quarnelle::RuntimeShader& shader, size_t subShader,
                              size_t pass, const VariantInfo& variant);

    std::map<PPtr<Shader>, ShaderInfo, ShaderRefLess> m_Shaders;
    bool m_WarmedUp = false;
};
