#include "Runtime/Shaders/ShaderVariantCollection.h"

#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "Runtime/Shaders/Shader.h"

ZAVEL_IMPLEMENT_CLASS(ShaderVariantCollection)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(ShaderVariantCollection)

namespace
{
struct StoredVariant
{
    std::string keywords;
    int32_t passType = 0;
    static const char* GetTypeString() { return "VariantInfo"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(keywords, "keywords");
        transfer.Align();
        transfer.Transfer(passType, "passType");
    }
};

struct StoredShaderInfo
{
    std::vector<StoredVariant> variants;
    static const char* GetTypeString() { return "ShaderInfo"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { transfer.Transfer(variants, "variants"); }
};
} // namespace

template<class TransferFunction>
void ShaderVariantCollection::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (TransferFunction::IsRemapping())
    {
        std::vector<std::pair<PPtr<Shader>, ShaderInfo>> entries(m_Shaders.begin(), m_Shaders.end());
        for (auto& e : entries)
            transfer.Transfer(e.first, "first");
        m_Shaders.clear();
        m_Shaders.insert(entries.begin(), entries.end());
    }
    else
    {
        std::map<PPtr<Shader>, StoredShaderInfo, ShaderRefLess> stored;
        if constexpr (TransferFunction::IsWriting())
            for (const auto& [ref, info] : m_Shaders)
            {
                StoredShaderInfo& out = stored[ref];
                for (const VariantInfo& v : info.variants)
                    out.variants.push_back(StoredVariant{v.keywords.ToString(), v.passType});
            }
        transfer.Transfer(stored, "m_Shaders"); // a repeated shader keeps its first list
        if constexpr (TransferFunction::IsReading())
        {
            m_Shaders.clear();
            for (const auto& [ref, info] : stored)
            {
                ShaderInfo& out = m_Shaders[ref];
                for (const StoredVariant& v : info.variants)
                {
                    VariantInfo parsed;
                    parsed.keywords.ParseFromString(v.keywords.c_str());
                    parsed.passType = v.passType;
                    out.variants.push_back(parsed);
                }
            }
        }
    }
}

int ShaderVariantCollection::WarmUp(GfxDevice& device)
{
    if (m_WarmedUp)
        return 0;
    m_WarmedUp = true;
    int prepared = 0;
    for (const auto& [ref, info] : m_Shaders)
    {
        Shader* shader = ref.Get();
        Quarnelle::RuntimeShader* rt = shader != nullptr ? shader->GetRuntime() : nullptr;
        if (rt == nullptr)
            continue;
        for (const VariantInfo& v : info.variants)
        {
            if (v.passType < 0 || v.passType > 11)
                continue;
            for (size_t s = 0; s < rt->GetSubShaderCount(); ++s)
            {
                // Subshaders above the global level of detail are never drawn.
                if (rt->GetSubShader(s).lod > Quarnelle::RuntimeShader::GetGlobalMaximumLOD())
                    continue;
                const auto& passes = rt->GetSubShader(s).passes;
                size_t p = 0;
                while (p < passes.size() && Quarnelle::GetPassLightMode(*passes[p]) != v.passType)
                    ++p;
                if (p == passes.size())
                    continue;
                prepared += Quarnelle::PrepareVariant(*rt, s, p, v.keywords, device) ? 1 : 0;
                break;
            }
        }
    }
    return prepared;
}
