// Shader text parsing and building, variant choice with a warm cache, and property sheet access
// against a plain hash map peer.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>

#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Quarnelle/ProgramVariants.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "Runtime/Shaders/Quarnelle/ShaderErrors.h"
#include "Runtime/Shaders/Quarnelle/ShaderParser.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
void Start()
{
    static bool started = [] {
        FastPropertyName::InitRegistry();
        ShaderKeywordMap::CreateWithBuiltins();
        return true;
    }();
    (void)started;
}

// About 300 lines: properties, then eight passes with state, tags and two programs each.
std::string BigShader()
{
    std::string s = "Shader \"Bench/Big\" {\nProperties {\n";
    for (int i = 0; i < 20; ++i)
        s += "  _Color" + std::to_string(i) + " (\"Colour\", Color) = (1, 1, 1, 1)\n";
    s += "  _MainTex (\"Tex\", 2D) = \"white\" {}\n}\nSubShader {\n  Tags { \"Queue\" = \"Geometry\" }\n";
    for (int p = 0; p < 8; ++p)
    {
        s += "  Pass {\n    Name \"P" + std::to_string(p) + "\"\n    Tags { \"LightMode\" = \"ForwardBase\" }\n";
        s += "    ZWrite On\n    ZTest LEqual\n    Cull Back\n    Blend SrcAlpha OneMinusSrcAlpha\n";
        s += "    Stencil {\n      Ref 1\n      Comp Always\n      Pass Replace\n    }\n";
        for (const char* stage : {"vp", "fp"})
        {
            s += std::string("    Program \"") + stage + "\" {\n";
            for (int v = 0; v < 2; ++v)
            {
                s += "      SubProgram \"gles3 \" {\n        Keywords { \"DIRECTIONAL\" \"SHADOWS_OFF\" }\n";
                s += "        Vector 0 [_Color0]\n        Matrix 4 [_Object2World]\n";
                s += "        \"void main() { /* code */ }\"\n      }\n";
            }
            s += "    }\n";
        }
        s += "  }\n";
    }
    s += "}\nFallback \"Diffuse\"\n}\n";
    return s;
}

void ParseAndBuild(benchmark::State& state)
{
    Start();
    const std::string text = BigShader();
    Quarnelle::ParseOptions options;
    options.rendererKind = 11;
    options.platformNames = {"gles3 "};
    for (auto _ : state)
    {
        Quarnelle::ShaderErrors errors;
        auto parsed = Quarnelle::ParseShaderText(text.data(), text.size(), options, errors);
        auto runtime = Quarnelle::RuntimeShader::Build(*parsed, errors);
        benchmark::DoNotOptimize(runtime);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(ParseAndBuild);

void VariantChoiceWarm(benchmark::State& state)
{
    Start();
    Quarnelle::Program program;
    for (int i = 0; i < 16; ++i)
    {
        auto sp = std::make_unique<Quarnelle::SubProgram>();
        sp->keywords.Enable(i);
        program.AddSubProgram(std::move(sp));
    }
    ShaderKeywordSet requested;
    requested.Enable(3);
    requested.Enable(70);
    ShaderKeywordSet matched;
    int status = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(program.GetMatchingSubProgram(requested, nullptr, matched, status));
}
BENCHMARK(VariantChoiceWarm);

void VariantChoiceCold(benchmark::State& state)
{
    Start();
    Quarnelle::Program program;
    for (int i = 0; i < 16; ++i)
    {
        auto sp = std::make_unique<Quarnelle::SubProgram>();
        sp->keywords.Enable(i);
        program.AddSubProgram(std::move(sp));
    }
    ShaderKeywordSet requested;
    requested.Enable(3);
    for (auto _ : state)
        benchmark::DoNotOptimize(program.FindBestVariant(requested));
}
BENCHMARK(VariantChoiceCold);

void SheetSetGet(benchmark::State& state)
{
    Start();
    Shaders::ShaderPropertySheet sheet(kMemMaterial);
    std::vector<FastPropertyName> names;
    for (int i = 0; i < 24; ++i)
        names.push_back(ShaderPropertyID(("_BenchProp" + std::to_string(i)).c_str()));
    float sum = 0;
    for (auto _ : state)
    {
        for (const FastPropertyName& n : names)
            sheet.SetFloat(n, false, 1.0f);
        for (const FastPropertyName& n : names)
            sum += sheet.GetFloatData(sheet.FindPropertyOffset(Shaders::kShaderPropFloat, n))[0];
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(SheetSetGet);

void UnorderedMapPeerSetGet(benchmark::State& state)
{
    std::unordered_map<int, float> map;
    std::vector<int> names;
    for (int i = 0; i < 24; ++i)
        names.push_back(i * 7919);
    float sum = 0;
    for (auto _ : state)
    {
        for (int n : names)
            map[n] = 1.0f;
        for (int n : names)
            sum += map.find(n)->second;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(UnorderedMapPeerSetGet);
} // namespace
