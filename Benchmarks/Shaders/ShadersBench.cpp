// Shader text parsing and building, variant choice with a warm cache, a material's pass set-up
// against the raw device calls it ends in, and property access against a plain hash map peer.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>

#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Quarnelle/ProgramVariants.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "Runtime/Shaders/Quarnelle/ShaderErrors.h"
#include "Runtime/Shaders/Quarnelle/ShaderParser.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

namespace
{
// Creates the property name registry and the keyword map that the benchmarks below rely on. The
// initialiser of the local static runs once, however many benchmarks call this; it must come
// before the first ShaderPropertyID or keyword lookup.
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
                // The text does not depend on v, so both sub-programs of a stage are alike. In all
                // the parser meets 8 passes x 2 stages x 2 = 32 of them.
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

// The text is made before the loop; each iteration then parses and builds from nothing with its
// own error list. Both results are freed at the end of the iteration, so their destruction is
// timed too. The byte rate counts shader text, not what is built from it.
void ParseAndBuild(benchmark::State& state)
{
    Start();
    const std::string text = BigShader();
    Quarnelle::ParseOptions options;
    options.rendererKind = 11;
    // Spelled with the trailing space, just as the SubProgram lines of the generated text have it.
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

// Asks for the same keyword set again and again through GetMatchingSubProgram, so whatever it
// remembers from the first call serves the later ones. Filling the program with its variants stays
// outside the timing.
void VariantChoiceWarm(benchmark::State& state)
{
    Start();
    Quarnelle::Program program;
    for (int i = 0; i < 16; ++i)
    {
        auto sp = std::make_unique<Quarnelle::SubProgram>();
        // Variant i enables keyword index i and nothing else, so the sixteen sets are all
        // different.
        sp->keywords.Enable(i);
        program.AddSubProgram(std::move(sp));
    }
    ShaderKeywordSet requested;
    requested.Enable(3);
    // No variant has keyword 70, as theirs run from 0 to 15. The request {3, 70} therefore equals
    // none of the sets, and only variant 3 shares a keyword with it.
    requested.Enable(70);
    ShaderKeywordSet matched;
    int status = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(program.GetMatchingSubProgram(requested, nullptr, matched, status));
}
BENCHMARK(VariantChoiceWarm);

// The same sixteen variants, but the search itself is called in each iteration through
// FindBestVariant. The request is keyword 3 alone, which variant 3 matches exactly.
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

// Set then read back n floats, against a hash map doing the same. "read" counts the values read
// back per iteration on each side: equal counts show equal work.
void SheetSetGet(benchmark::State& state)
{
    Start();
    const int count = int(state.range(0));
    // The sheet lives across the iterations: the first one meets an empty sheet, the later ones
    // overwrite values that are already there.
    Shaders::ShaderPropertySheet sheet(kMemMaterial);
    std::vector<FastPropertyName> names;
    // Names become ids before the loop, so neither building the strings nor looking them up is
    // timed.
    for (int i = 0; i < count; ++i)
        names.push_back(ShaderPropertyID(("_BenchProp" + std::to_string(i)).c_str()));
    int64_t read = 0;
    for (auto _ : state)
    {
        for (const FastPropertyName& n : names)
            sheet.SetFloat(n, false, 1.0f);
        // Each read looks the offset up again by name, as a caller without a cached offset would.
        // The offset is used unchecked because the loop before has just set every name. The
        // comparison adds 1 for each value that came back as 1.0f.
        for (const FastPropertyName& n : names)
            read += sheet.GetFloatData(sheet.FindPropertyOffset(Shaders::kShaderPropFloat, n))[0] == 1.0f;
    }
    benchmark::DoNotOptimize(read);
    state.counters["read"] = double(read) / double(state.iterations());
    // One set and one get per property: a count of 200 gives 400 items per iteration.
    state.SetItemsProcessed(int64_t(state.iterations()) * 2 * count);
}
BENCHMARK(SheetSetGet)->Arg(8)->Arg(24)->Arg(200);

// Mirrors SheetSetGet step by step, with the same counts, the same value and the same counter, so
// that the rows can be compared pair by pair.
void UnorderedMapPeerSetGet(benchmark::State& state)
{
    const int count = int(state.range(0));
    std::unordered_map<int, float> map;
    std::vector<int> names;
    // Keys are distinct and spread out rather than consecutive. The largest, 199 * 7919 =
    // 1,575,881 for 200 names, still fits an int.
    for (int i = 0; i < count; ++i)
        names.push_back(i * 7919);
    int64_t read = 0;
    for (auto _ : state)
    {
        for (int n : names)
            map[n] = 1.0f;
        // find cannot return end() here, since the loop before has stored every key.
        for (int n : names)
            read += map.find(n)->second == 1.0f;
    }
    benchmark::DoNotOptimize(read);
    state.counters["read"] = double(read) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * 2 * count);
}
BENCHMARK(UnorderedMapPeerSetGet)->Arg(8)->Arg(24)->Arg(200);

// Accepts every program and keeps only the last arguments of the pass calls, so both sides of
// the SetPass comparison pay the same (small) device cost.
class PassDevice : public RecordingGfxDevice
{
public:
    PassDevice() { m_Renderer = kGfxRendererOpenGLES3x; }
    // The source text is ignored and an empty program returned. It belongs to the caller until it
    // comes back through DestroyGpuProgram, which deletes it.
    GpuProgram* CreateGpuProgram(int, const char*, size_t, GpuProgramParameters*) override { return new GpuProgram(); }
    void DestroyGpuProgram(GpuProgram* program) override { delete program; }
    // Copies the value bytes but keeps the program and parameter pointers as they are, so those
    // two are good only while their owner lives. Once lastValues has grown to the size needed,
    // assign reuses its storage and a repeated call allocates nothing.
    void SetShaders(GpuProgram* p, const GpuProgramParameters* params, const uint8_t* values, size_t size) override
    {
        program = p;
        parameters = params;
        lastValues.assign(values, values + size);
    }
    // The state setters store just the pointer. It stays null until a pass set-up hands one over,
    // and the raw peers later replay what was stored here.
    void SetBlendState(const DeviceBlendState* s) override { blend = s; }
    void SetDepthState(const DeviceDepthState* s) override { depth = s; }
    void SetRasterState(const DeviceRasterState* s) override { raster = s; }
    void SetStencilState(const DeviceStencilState* s, int) override { stencil = s; }

    GpuProgram* program = nullptr;
    const GpuProgramParameters* parameters = nullptr;
    std::vector<uint8_t> lastValues;
    const DeviceBlendState* blend = nullptr;
    const DeviceDepthState* depth = nullptr;
    const DeviceRasterState* raster = nullptr;
    const DeviceStencilState* stencil = nullptr;
};

// A lit-looking pass: eight variants over two keyword groups, a colour, a texture transform and
// the object matrix.
std::string PassShader()
{
    std::string s = "Shader \"Bench/Pass\" { Properties { _Color (\"c\", Color) = (1, 1, 1, 1) _MainTex_ST (\"st\", Vector) = (1, 1, 0, 0)"
                    " _Glossiness (\"g\", Range(0, 1)) = 0.5 }\n SubShader { Pass { ZWrite On Blend SrcAlpha OneMinusSrcAlpha\n"
                    " Program \"vp\" {\n";
    // Four lights by two shadow keywords give the eight variants. They all declare the same
    // parameters, so the values to be written have the same layout whichever variant is chosen.
    for (const char* light : {"DIRECTIONAL", "POINT", "SPOT", "POINT_COOKIE"})
        for (const char* shadow : {"SHADOWS_OFF", "SHADOWS_SCREEN"})
            s += std::string("  SubProgram \"gles3 \" { Keywords { \"") + light + "\" \"" + shadow +
                 "\" } Vector 0 [_Color] Vector 1 [_MainTex_ST] Float 2 [_Glossiness] Matrix 4 [_Object2World]"
                 " \"void main() {}\" }\n";
    return s + " } } } }\n";
}

// The fixture of the pass benchmarks: it parses and builds the shader, makes a material over it
// and applies pass 0 once to the recording device. What the device then holds is the input of the
// raw peers. A benchmark that applies the pass or replays it checks ok first.
struct PassBench
{
    PassBench()
    {
        Start();
        const std::string text = PassShader();
        Quarnelle::ParseOptions options;
        options.rendererKind = 11;
        options.platformNames = {"gles3 "};
        Quarnelle::ShaderErrors errors;
        auto parsed = Quarnelle::ParseShaderText(text.data(), text.size(), options, errors);
        shader = Quarnelle::RuntimeShader::Build(*parsed, errors);
        material = std::make_unique<Shaders::Material>(shader.get(), "Bench");
        material->SetColor(ShaderPropertyID("_Color"), Shaders::Vector4f{0.5f, 0.25f, 1, 1});
        // The keywords come from two places: SHADOWS_SCREEN from the material and POINT from the
        // pass context. Together they name the fourth variant in the text, POINT with
        // SHADOWS_SCREEN.
        material->EnableKeyword("SHADOWS_SCREEN");
        context.keywords.Enable(ShaderKeywordMap::GetOrCreate("POINT"));
        // Without stencil the set-up is to be matched by four calls: shaders, blend, depth and
        // raster. Turning this on would call for a SetStencilState in the raw peers as well.
        context.setStencil = false;
        // The first set-up makes the program and the device states: the cache is warm after it.
        ok = material->SetPass(0, context, device) && device.program != nullptr;
        // Kept as the reference for the sameValues counters, because later calls overwrite
        // lastValues.
        firstValues = device.lastValues;
    }
    ~PassBench()
    {
        // The material was made over the raw shader pointer, so it goes first. The device is
        // declared before both and is destroyed after them, so it is still there when programs are
        // given back.
        material.reset();
        shader.reset();
    }
    PassDevice device;
    std::unique_ptr<Quarnelle::RuntimeShader> shader;
    std::unique_ptr<Shaders::Material> material;
    Shaders::ShaderPassContext context{kMemShader};
    std::vector<uint8_t> firstValues;
    // True only if SetPass returned a result and a program reached the device.
    bool ok = false;
};

// The device as SetPass sees it: of a type the caller cannot know, so each call goes through
// the vtable as a renderer's does. Seen as the benchmark's own PassDevice, the compiler would
// inline the four calls into plain stores.
GfxDevice& OpaqueDevice(PassDevice& device)
{
    GfxDevice* d = &device;
    // The compiler must assume that d may have been changed here, so it loses track of the
    // concrete type, while at run time the address stays the same.
    benchmark::DoNotOptimize(d);
    return *d;
}

// Nothing changes between the iterations, so this is the cost of applying a pass that is already
// set up. The applied counter is 1 when every call returned non-null.
void SetPassWarm(benchmark::State& state)
{
    PassBench b;
    if (!b.ok)
    {
        state.SkipWithError("the pass did not apply");
        return;
    }
    int64_t applied = 0;
    for (auto _ : state)
        applied += b.material->SetPass(0, b.context, b.device) != nullptr;
    // Both sides hand the device the same bytes: the counters show it.
    state.counters["applied"] = double(applied) / double(state.iterations());
    state.counters["valueBytes"] = double(b.device.lastValues.size());
    // Shown as 1 when the last bytes sent equal those of the first set-up, else 0.
    state.counters["sameValues"] = b.device.lastValues == b.firstValues;
}
BENCHMARK(SetPassWarm);

// A material value changes before every set-up, so the value buffer is written again each time.
void SetPassAfterChange(benchmark::State& state)
{
    PassBench b;
    if (!b.ok)
    {
        state.SkipWithError("the pass did not apply");
        return;
    }
    const FastPropertyName gloss = ShaderPropertyID("_Glossiness");
    int64_t applied = 0;
    float g = 0;
    for (auto _ : state)
    {
        b.material->SetFloat(gloss, g);
        // Runs through 0, 0.125 and so on up to 1, then back to 0: nine values in a cycle, and
        // never the same one twice in a row. The steps are exact in binary, so 1 is hit precisely.
        g = g < 1 ? g + 0.125f : 0;
        applied += b.material->SetPass(0, b.context, b.device) != nullptr;
    }
    state.counters["applied"] = double(applied) / double(state.iterations());
    // Only the size is reported. The last gloss value depends on the number of iterations, so the
    // bytes need not equal firstValues.
    state.counters["valueBytes"] = double(b.device.lastValues.size());
}
BENCHMARK(SetPassAfterChange);

// Its peer: the same material change, then the raw device calls.
void SetPassAfterChangeRawDevicePeer(benchmark::State& state)
{
    PassBench b;
    if (!b.ok)
    {
        state.SkipWithError("the pass did not apply");
        return;
    }
    const FastPropertyName gloss = ShaderPropertyID("_Glossiness");
    GfxDevice& device = OpaqueDevice(b.device);
    // The pointers recorded by the fixture's first set-up; b keeps their owners alive for the
    // whole loop.
    GpuProgram* program = b.device.program;
    const GpuProgramParameters* params = b.device.parameters;
    // A copy, not a reference: SetShaders assigns into lastValues, and a vector must not be
    // assigned from a range of its own elements.
    const std::vector<uint8_t> values = b.device.lastValues;
    const DeviceBlendState* blend = b.device.blend;
    const DeviceDepthState* depth = b.device.depth;
    const DeviceRasterState* raster = b.device.raster;
    int64_t applied = 0;
    float g = 0;
    for (auto _ : state)
    {
        // The change is made only so that both sides pay for it. The bytes sent below stay those
        // copied before the loop, so the new value does not reach the device.
        b.material->SetFloat(gloss, g);
        g = g < 1 ? g + 0.125f : 0;
        device.SetShaders(program, params, values.data(), values.size());
        device.SetBlendState(blend);
        device.SetDepthState(depth);
        device.SetRasterState(raster);
        ++applied;
        // Makes the compiler treat the device's stores as seen, so that they are carried out in
        // every iteration.
        benchmark::ClobberMemory();
    }
    state.counters["applied"] = double(applied) / double(state.iterations());
    state.counters["valueBytes"] = double(b.device.lastValues.size());
}
BENCHMARK(SetPassAfterChangeRawDevicePeer);

// The calls SetPass ends in, with what it handed the device, made directly.
void SetPassRawDevicePeer(benchmark::State& state)
{
    PassBench b;
    if (!b.ok)
    {
        state.SkipWithError("the pass did not apply");
        return;
    }
    GfxDevice& device = OpaqueDevice(b.device);
    GpuProgram* program = b.device.program;
    const GpuProgramParameters* params = b.device.parameters;
    // Copied for the same reason as in the peer above. As the bytes come from the first set-up and
    // never change, sameValues ends as 1.
    const std::vector<uint8_t> values = b.device.lastValues;
    const DeviceBlendState* blend = b.device.blend;
    const DeviceDepthState* depth = b.device.depth;
    const DeviceRasterState* raster = b.device.raster;
    int64_t applied = 0;
    for (auto _ : state)
    {
        // The bare lower bound for SetPassWarm: no variant choice and no value writing, just the
        // virtual calls and the copy of the bytes.
        device.SetShaders(program, params, values.data(), values.size());
        device.SetBlendState(blend);
        device.SetDepthState(depth);
        device.SetRasterState(raster);
        ++applied;
        benchmark::ClobberMemory();
    }
    state.counters["applied"] = double(applied) / double(state.iterations());
    state.counters["valueBytes"] = double(b.device.lastValues.size());
    state.counters["sameValues"] = b.device.lastValues == b.firstValues;
}
BENCHMARK(SetPassRawDevicePeer);

// Uses the fixture for its material alone and applies no pass itself, so it does not look at ok.
// Each iteration makes two sets and two gets; the sum keeps the reads from being optimised away.
void MaterialSetGet(benchmark::State& state)
{
    PassBench b;
    const FastPropertyName colour = ShaderPropertyID("_Color");
    const FastPropertyName gloss = ShaderPropertyID("_Glossiness");
    float sum = 0;
    for (auto _ : state)
    {
        b.material->SetFloat(gloss, 0.25f);
        b.material->SetColor(colour, Shaders::Vector4f{1, 0, 0, 1});
        sum += b.material->GetFloat(gloss) + b.material->GetColor(colour).x;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(MaterialSetGet);
} // namespace
