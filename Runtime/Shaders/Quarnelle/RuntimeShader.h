// The executable form of a parsed shader: subshaders of passes, each pass with its render state
// and one variant set per stage, and the default property values. Applying a pass picks the
// variants for the active keywords, creates their device programs on first use and hands the
// programs, values and states to the graphics device.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Runtime/Shaders/Quarnelle/ParserTypes.h"
#include "Runtime/Shaders/Quarnelle/ProgramVariants.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

class GfxDevice;

namespace Quarnelle
{
class ShaderErrors;

struct RuntimePass
{
    ParserState state;
    std::unique_ptr<Program> programs[kShaderStageTypeCount];
    bool broken = false;
};

struct RuntimeSubShader
{
    std::vector<std::unique_ptr<RuntimePass>> passes;
    TagMap tags;
    int lod = 0;
};

class RuntimeShader
{
public:
    RuntimeShader() : m_Defaults(kMemShader) {}
    ~RuntimeShader();
    RuntimeShader(const RuntimeShader&) = delete;
    RuntimeShader& operator=(const RuntimeShader&) = delete;

    // Null when nothing of the parse can run (every subshader empty); the reason is in errors.
    // Program text written in the shader text carries no type: it gets textProgramType.
    static std::unique_ptr<RuntimeShader> Build(const ParserShader& parsed, ShaderErrors& errors, int textProgramType = 0);

    const std::string& GetName() const { return m_Name; }
    const Shaders::ShaderPropertySheet& GetDefaultProperties() const { return m_Defaults; }
    size_t GetSubShaderCount() const { return m_SubShaders.size(); }
    RuntimeSubShader& GetSubShader(size_t i) { return *m_SubShaders[i]; }
    int GetPassCount() const { return m_SubShaders.empty() ? 0 : int(m_SubShaders[0]->passes.size()); }
    // The shader name a "Dependency" line of the text gives for name; null when none.
    const std::string* FindDependency(const std::string& name) const;
    // Drops the subshaders with a pass whose programs failed on the device.
    void RemoveUnsupportedSubShaders();

    // Device programs made by ApplyPass are destroyed through this device.
    void SetDevice(GfxDevice* device) { m_Device = device; }
    GfxDevice* GetDevice() const { return m_Device; }

private:
    std::string m_Name;
    std::vector<std::unique_ptr<RuntimeSubShader>> m_SubShaders;
    Shaders::ShaderPropertySheet m_Defaults;
    std::vector<std::pair<std::string, std::string>> m_Dependencies;
    GfxDevice* m_Device = nullptr;
};

// Light-mode index of a pass (0 "ALWAYS" .. 11 "META") from its LIGHTMODE tag; 0 without one or
// for an unknown name.
int GetPassLightMode(const RuntimePass& pass);

// Creates the device programs the keywords select for one pass of any subshader, without
// drawing; false when a stage has none that runs.
bool PrepareVariant(RuntimeShader& shader, size_t subShader, size_t pass, const ShaderKeywordSet& keywords, GfxDevice& device);

// Pass count of a shader that may be missing: 0 then.
int GetPassCount(const RuntimeShader* shader);

// Applies pass i of the first subshader. A missing or unusable shader draws with the error
// shader's first pass; without either, nothing is set, the cause is reported once and the
// result is false. The keywords are the context's plus the material's.
bool ApplyPass(RuntimeShader* shader, RuntimeShader* errorShader, int pass, const Shaders::ShaderPropertySheet& material,
               const ShaderKeywordSet& materialKeywords, const Shaders::ShaderPassContext& context, GfxDevice& device);
} // namespace Quarnelle
