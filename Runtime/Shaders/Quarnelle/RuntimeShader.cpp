#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Shaders/Quarnelle/ShaderErrors.h"
#include "Runtime/Shaders/Quarnelle/TagRegistry.h"

namespace Quarnelle
{
const std::string* RuntimeShader::FindDependency(const std::string& name) const
{
    for (const auto& d : m_Dependencies)
        if (d.first == name)
            return &d.second;
    return nullptr;
}

void RuntimeShader::RemoveUnsupportedSubShaders()
{
    std::erase_if(m_SubShaders, [](const std::unique_ptr<RuntimeSubShader>& sub) {
        for (const auto& pass : sub->passes)
            if (pass->broken)
                return true;
        return false;
    });
}

namespace
{
// The device names parameters with ids of its own; the sheets use property name ids. This
// source translates by name and looks in the material sheet, then the context sheet.
class SheetSource : public ShaderPropertySource
{
public:
    SheetSource(const Shaders::ShaderPropertySheet& material, const Shaders::ShaderPropertySheet& context)
        : m_Sheets{&material, &context}
    {
    }

    int GetFloats(int nameID, float out[16]) const override
    {
        const FastPropertyName n = Translate(nameID);
        for (const Shaders::ShaderPropertySheet* s : m_Sheets)
        {
            int off = s->FindPropertyOffset(Shaders::kShaderPropVector, n);
            if (off >= 0)
            {
                std::memcpy(out, s->GetFloatData(off), 16);
                return 4;
            }
            off = s->FindPropertyOffset(Shaders::kShaderPropFloat, n);
            if (off >= 0)
            {
                out[0] = s->GetFloatData(off)[0];
                out[1] = out[2] = out[3] = 0;
                return 4;
            }
            off = s->FindPropertyOffset(Shaders::kShaderPropMatrix, n);
            if (off >= 0)
            {
                std::memcpy(out, s->GetFloatData(off), 64);
                return 16;
            }
        }
        return 0;
    }

    bool GetTexture(int nameID, int dimension, int& textureID) const override
    {
        const FastPropertyName n = Translate(nameID);
        for (const Shaders::ShaderPropertySheet* s : m_Sheets)
            if (const Shaders::TexEnv* t = s->GetTexEnv(n))
                if (t->textureID != 0 && (dimension == Shaders::kTexDimAny || t->dimension == dimension))
                {
                    textureID = t->textureID;
                    return true;
                }
        return false;
    }

private:
    static FastPropertyName Translate(int deviceID) { return ShaderPropertyID(GetShaderPropertyName(deviceID)); }
    const Shaders::ShaderPropertySheet* m_Sheets[2];
};

void ReleaseGpu(GfxDevice* device, RuntimeShader& shader)
{
    for (size_t s = 0; s < shader.GetSubShaderCount(); ++s)
        for (auto& pass : shader.GetSubShader(s).passes)
            for (auto& program : pass->programs)
                if (program)
                    for (size_t i = 0; i < program->GetSubProgramCount(); ++i)
                    {
                        SubProgram* sp = const_cast<SubProgram*>(program->GetSubProgram(i));
                        if (sp->gpuProgram != nullptr && device != nullptr)
                            device->DestroyGpuProgram(static_cast<GpuProgram*>(sp->gpuProgram));
                        if (sp->gpuParams != nullptr)
                            static_cast<GpuProgramParameters*>(sp->gpuParams)->Release();
                        sp->gpuProgram = sp->gpuParams = nullptr;
                    }
}

GfxBlendState ToDevice(const ResolvedBlendState& b)
{
    GfxBlendState d;
    d.renderTargetWriteMask = uint32_t(b.writeMask);
    d.srcBlend = uint8_t(b.srcColor);
    d.dstBlend = uint8_t(b.dstColor);
    d.srcBlendAlpha = uint8_t(b.srcAlpha);
    d.dstBlendAlpha = uint8_t(b.dstAlpha);
    d.blendOp = uint8_t(b.opColor);
    d.blendOpAlpha = uint8_t(b.opAlpha);
    d.alphaToMask = b.alphaToMask ? 1 : 0;
    return d;
}
} // namespace

RuntimeShader::~RuntimeShader() { ReleaseGpu(m_Device, *this); }

std::unique_ptr<RuntimeShader> RuntimeShader::Build(const ParserShader& parsed, ShaderErrors& errors, int textProgramType)
{
    auto shader = std::make_unique<RuntimeShader>();
    shader->m_Name = parsed.name;
    shader->m_Dependencies = parsed.dependencies;
    for (const ParserProperty& p : parsed.properties)
    {
        const FastPropertyName id = ShaderPropertyID(p.name.c_str());
        const bool gamma = (p.flags & kPropFlagGamma) != 0;
        switch (p.kind)
        {
        case kPropColor:
        case kPropVector:
            shader->m_Defaults.SetVector(id, Shaders::Vector4f{p.defaults[0], p.defaults[1], p.defaults[2], p.defaults[3]},
                                         p.kind == kPropColor || gamma);
            break;
        case kPropFloat:
        case kPropRange:
            shader->m_Defaults.SetFloat(id, gamma, p.defaults[0]);
            break;
        case kPropTexture:
            shader->m_Defaults.AddTextureProperty(id, p.dimension, ShaderPropertyID(p.defaultTexture.c_str()).index);
            break;
        default:
            break;
        }
    }
    for (const auto& ps : parsed.subShaders)
    {
        auto sub = std::make_unique<RuntimeSubShader>();
        sub->tags = ps->tags;
        sub->lod = ps->lod;
        for (const auto& base : ps->passes)
        {
            if (base->type != kParserPassNormal)
                continue; // pass references and grab passes are resolved by the shader asset
            const auto& pp = static_cast<const ParserPass&>(*base);
            auto pass = std::make_unique<RuntimePass>();
            pass->state = pp.state;
            for (int stage = 1; stage < kShaderStageTypeCount; ++stage)
            {
                if (pp.programs[stage].empty())
                    continue;
                auto program = std::make_unique<Program>();
                for (const auto& psp : pp.programs[stage])
                {
                    auto sp = std::make_unique<SubProgram>();
                    sp->keywords = psp->keywords;
                    sp->programType = psp->programType != 0 ? psp->programType : textProgramType;
                    sp->code = psp->code;
                    sp->channels = psp->channels;
                    program->AddSubProgram(std::move(sp));
                }
                if (!program->IsUsable())
                    pass->broken = true;
                else
                    pass->programs[stage] = std::move(program);
            }
            sub->passes.push_back(std::move(pass));
        }
        if (!sub->passes.empty())
            shader->m_SubShaders.push_back(std::move(sub));
    }
    if (shader->m_SubShaders.empty())
    {
        errors.Add("Shader is not supported on this GPU (none of subshaders/fallbacks are suitable)", -1, true);
        return nullptr;
    }
    return shader;
}

int GetPassLightMode(const RuntimePass& pass)
{
    static const char* const kLightModes[] = {"ALWAYS", "VERTEX", "VERTEXLM", "VERTEXLMRGBM", "FORWARDBASE", "FORWARDADD",
                                              "PREPASSBASE", "PREPASSFINAL", "SHADOWCASTER", "SHADOWCOLLECTOR", "DEFERRED", "META"};
    auto it = pass.state.tags.find(TagRegistry::GetID("LIGHTMODE"));
    if (it == pass.state.tags.end())
        return 0;
    const std::string value = TagRegistry::GetName(it->second);
    for (int i = 0; i < 12; ++i)
        if (strcasecmp(value.c_str(), kLightModes[i]) == 0)
            return i;
    return 0;
}

bool PrepareVariant(RuntimeShader& shader, size_t subShader, size_t passIndex, const ShaderKeywordSet& keywords, GfxDevice& device)
{
    if (subShader >= shader.GetSubShaderCount() || passIndex >= shader.GetSubShader(subShader).passes.size())
        return false;
    if (shader.GetDevice() == nullptr)
        shader.SetDevice(&device);
    RuntimePass& pass = *shader.GetSubShader(subShader).passes[passIndex];
    if (pass.broken)
        return false;
    GpuProgramCreator create = [&device](SubProgram& sp) {
        auto* params = new GpuProgramParameters();
        GpuProgram* gpu = device.CreateGpuProgram(sp.programType, reinterpret_cast<const char*>(sp.code.data()),
                                                  sp.code.size(), params);
        sp.gpuProgram = gpu;
        sp.gpuParams = params;
        return gpu != nullptr && gpu->IsSupported();
    };
    for (int stage = 1; stage < kShaderStageTypeCount; ++stage)
    {
        if (!pass.programs[stage])
            continue;
        ShaderKeywordSet matched;
        int status = 0;
        if (pass.programs[stage]->GetMatchingSubProgram(keywords, create, matched, status) == nullptr)
            return false;
    }
    return true;
}

int GetPassCount(const RuntimeShader* shader) { return shader != nullptr ? shader->GetPassCount() : 0; }

bool ApplyPass(RuntimeShader* shader, RuntimeShader* errorShader, int passIndex, const Shaders::ShaderPropertySheet& material,
               const ShaderKeywordSet& materialKeywords, const Shaders::ShaderPassContext& context, GfxDevice& device)
{
    if (shader == nullptr)
    {
        if (errorShader == nullptr)
        {
            ReportLogMessageOnce("A pass was applied without a shader and without the error shader; nothing is drawn",
                                 kLogModeError, 0);
            return false;
        }
        return ApplyPass(errorShader, nullptr, 0, material, materialKeywords, context, device);
    }
    if (passIndex < 0 || passIndex >= shader->GetPassCount())
    {
        ReportLogMessageOnce(FormatLogString("Shader '%s' has no pass %d", shader->GetName().c_str(), passIndex).c_str(),
                             kLogModeError, 0);
        return false;
    }
    if (shader->GetDevice() == nullptr)
        shader->SetDevice(&device);
    RuntimePass& pass = *shader->GetSubShader(0).passes[size_t(passIndex)];

    ShaderKeywordSet requested = context.keywords;
    requested.Union(materialKeywords);
    GpuProgramCreator create = [&device](SubProgram& sp) {
        auto* params = new GpuProgramParameters();
        GpuProgram* gpu = device.CreateGpuProgram(sp.programType, reinterpret_cast<const char*>(sp.code.data()),
                                                  sp.code.size(), params);
        sp.gpuProgram = gpu;
        sp.gpuParams = params;
        return gpu != nullptr && gpu->IsSupported();
    };

    SubProgram* chosen[kShaderStageTypeCount] = {};
    bool failed = pass.broken;
    for (int restart = 0; !failed;)
    {
        bool again = false;
        for (int stage = 1; stage < kShaderStageTypeCount && !again; ++stage)
        {
            if (!pass.programs[stage])
                continue;
            ShaderKeywordSet matched;
            int status = 0;
            chosen[stage] = pass.programs[stage]->GetMatchingSubProgram(requested, create, matched, status);
            if (status == Program::kMatchFailed)
                again = true;
        }
        if (!again)
            break;
        std::memset(chosen, 0, sizeof(chosen));
        if (++restart > 10)
            failed = true;
    }
    SubProgram* vertex = chosen[1];
    if (failed || vertex == nullptr || vertex->gpuProgram == nullptr)
    {
        if (errorShader != nullptr && errorShader != shader)
            return ApplyPass(errorShader, nullptr, 0, material, materialKeywords, context, device);
        ReportLogMessageOnce(FormatLogString("Shader '%s' has no program that runs here; nothing is drawn",
                                             shader->GetName().c_str()).c_str(), kLogModeError, 0);
        return false;
    }

    SheetSource source(material, context.properties);
    std::vector<uint8_t> values;
    auto* params = static_cast<GpuProgramParameters*>(vertex->gpuParams);
    // Built-in names (lights, ambient, time, matrices) read the device's current values.
    BuiltinParamSource builtins(device.GetBuiltinParamValues());
    params->WriteValueBuffer(source, &builtins, values);
    device.SetShaders(static_cast<GpuProgram*>(vertex->gpuProgram), params, values.data(), values.size());

    const Shaders::ShaderPropertySheet* m = &material;
    const Shaders::ShaderPropertySheet* c = &context.properties;
    device.SetBlendState(device.CreateBlendState(ToDevice(ResolveBlend(pass.state, m, c))));
    ResolvedDepthState d = ResolveDepth(pass.state, m, c);
    GfxDepthState depth;
    depth.depthWrite = d.write ? 1 : 0;
    depth.depthFunc = uint8_t(d.compare);
    device.SetDepthState(device.CreateDepthState(depth));
    ResolvedRasterState r = ResolveRaster(pass.state, m, c);
    GfxRasterState raster;
    raster.cullMode = r.cull;
    raster.depthBias = r.depthBias;
    raster.slopeScaledDepthBias = r.slopeBias;
    device.SetRasterState(device.CreateRasterState(raster));
    return true;
}
} // namespace Quarnelle
