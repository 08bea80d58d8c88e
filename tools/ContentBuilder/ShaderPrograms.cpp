/*
 * Turns shader texts into one SPIR-V program store. Each text is parsed, its normal passes are
 * walked stage by stage, and each distinct GLSL program that compiles is kept with its modules. A
 * text that does not parse or a program that does not compile adds a warning and the loop goes on,
 * so one bad shader does not cost the others their programs.
 */
#include "tools/ContentBuilder/ShaderPrograms.h"

#include "Runtime/GfxDevice/Vulkan/SpirvProgram.h"
#include "Runtime/GfxDevice/Vulkan/SpirvProgramStore.h"
#include "Runtime/Shaders/Quarnelle/ShaderErrors.h"
#include "Runtime/Shaders/Quarnelle/ShaderParser.h"

#include <unordered_set>

namespace
{
    // The GLSL program types, and the type program text without one gets (as the player's
    // default parse target gives it).
    bool IsGlslProgramType(int type) { return type >= 2 && type <= 8; }
    const int kTextProgramType = 4;
}

ShaderProgramStoreReport BuildShaderProgramStore(const std::vector<std::string>& shaders)
{
    // The set of seen texts spans all shaders, so a program shared by two of them is compiled and
    // stored once.
    ShaderProgramStoreReport report;
    std::vector<spirv::StoredProgramSource> programs;
    std::unordered_set<std::string> seen;
    Quarnelle::ParseOptions options;
    options.rendererKind = 11;
    options.platformNames = {"gles3 "};
    for (const std::string& text : shaders)
    {
        Quarnelle::ShaderErrors errors;
        std::string name;
        std::unique_ptr<Quarnelle::ParserShader> parsed = Quarnelle::ParseShaderText(text.data(), text.size(), options, errors, &name);
        if (!parsed)
        {
            report.warnings.push_back("shader '" + name + "' does not parse: no SPIR-V stored for it");
            continue;
        }
        for (const auto& sub : parsed->subShaders)
            for (const auto& base : sub->passes)
            {
                // The static_cast below is valid only for a normal pass, so this test has to come
                // first.
                if (base->type != Quarnelle::kParserPassNormal)
                    continue;
                const auto& pass = static_cast<const Quarnelle::ParserPass&>(*base);
                for (const auto& stage : pass.programs)
                    for (const auto& sp : stage)
                    {
                        const int type = sp->programType != 0 ? sp->programType : kTextProgramType;
                        if (sp->binaryIndex != -1 || !IsGlslProgramType(type) || sp->code.empty())
                            continue;
                        std::string glsl(sp->code.begin(), sp->code.end());
                        // Recorded before compiling, so a text that fails is tried and warned
                        // about once, under the first shader holding it.
                        if (!seen.insert(glsl).second)
                            continue;
                        spirv::StoredProgramSource stored;
                        std::string error;
                        if (!spirv::CompileGlslProgram(glsl, stored.modules, error))
                        {
                            // The device reports the same failure when the program is made.
                            report.warnings.push_back("shader '" + name + "': a program does not compile to SPIR-V: " +
                                                      error.substr(0, error.find('\n')));
                            continue;
                        }
                        stored.glsl = std::move(glsl);
                        programs.push_back(std::move(stored));
                    }
            }
    }
    // Counts what goes into the store; a program that failed to compile shows only as a warning.
    report.programs = (int)programs.size();
    report.store = spirv::WriteProgramStore(programs);
    return report;
}
