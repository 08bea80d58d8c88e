// CPU per frame of an immediate-mode GUI with 200 controls (labels, buttons, toggles, text fields,
// sliders in rows of a vertical layout): the layout event (which measures and arranges the whole
// tree at its end) and the repaint event that follows it, each as the module runs it around the
// body (BeginGUI, the controls, EndGUI). Headless: drawing stops at the recording device, so the
// figures are the GUI's own work, its texts measured and laid out by the text module in the
// built-in font (the dynamic font over Liberation Sans that the program's built-in resource file
// holds).
#include <benchmark/benchmark.h>

#include "Benchmarks/Support/BenchScripting.h"
#include "Managed/ZavelEngine/IMGUI/GUI.h"
#include "Managed/ZavelEngine/IMGUI/GUILayoutUtility.h"
#include "Managed/ZavelEngine/Services/TextEditor.h"
#include "Managed/ZavelEngine/ZavelEngineRegistration.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/IMGUI/IMGUIModule.h"
#include "Runtime/Loading/BuiltinResourceManager.h"
#include "Runtime/Loading/LoadingModule.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Scripting/ScriptingModule.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

void QueueShadersClassRegistrations();
void QueueMeshesClassRegistrations();
void QueueTexturesClassRegistrations();
void QueueTextRenderingClassRegistrations();
void InitializeTextRenderingModuleForTests();

using namespace Vantix;
namespace ZE = ZavelEngine;

namespace
{
constexpr int kRows = 40; // five controls a row

// The recording device, accepting every program, so the GUI's shaders apply their passes.
class AcceptingProgram : public GpuProgram
{
public:
    AcceptingProgram() { m_Kind = 6; }
};
class BenchDevice : public RecordingGfxDevice
{
public:
    GpuProgram* CreateGpuProgram(int, const char*, size_t, GpuProgramParameters*) override { return new AcceptingProgram(); }
};

struct World
{
    BenchDevice device;
    BuiltinGUIResourceFile builtinFile;
    ControlIdList ids;
    bool toggles[kRows] = {};
    float sliders[kRows] = {};
    World()
    {
        InitializeCore();
        AttachCurrentThread();
        RegisterZavelEngineClasses();
        ClassRegistry::StaticInitialize();
        QueueObjectModelClassRegistrations();
        QueueScriptingClassRegistrations();
        QueueLoadingClassRegistrations();
        QueueShadersClassRegistrations();
        QueueMeshesClassRegistrations();
        QueueTexturesClassRegistrations();
        QueueTextRenderingClassRegistrations();
        RegisterQueuedObjectModelClasses();
        SetGfxDevice(&device);
        // The program's built-in resource file holds the GUI's shaders and the font the default
        // skin draws with.
        SetPersistentObjectProvider(&builtinFile);
        GetBuiltinResourceManager().Initialize();
        StartBenchScripting();
        // The text module's start-up step, as the engine's start-up runs it before the GUI's:
        // without it the GUI's texts are laid out by nothing and measure empty.
        InitializeTextRenderingModuleForTests();
        IMGUI::Initialize();
    }

    void Body()
    {
        using L = ZE::GUILayout;
        L::BeginVertical();
        for (int r = 0; r < kRows; ++r)
        {
            L::BeginHorizontal();
            L::Label(Str("Taxi"));
            if (L::Button(Str("Dispatch")))
                toggles[r] = !toggles[r];
            toggles[r] = L::Toggle(toggles[r], Str("Night"));
            L::TextField(Str("fare 12.50"));
            sliders[r] = L::HorizontalSlider(sliders[r], 0, 1);
            L::EndHorizontal();
        }
        L::EndVertical();
    }

    // What the player loop's end of frame does for the device: the frame's dynamic vertex
    // chunks are handed back (the GUI's quads and texts are drawn from them).
    void EndFrame()
    {
        device.ResetDynamicVBO(DynamicVBO::AdvanceFrame());
        device.ResetFrameStats();
    }

    // The recording device logs every call, which a real device does not: its logs are emptied
    // outside the clock now and then, so the passes do not pay for lists that grow without end.
    void TrimDeviceLogs(benchmark::State& state)
    {
        if (device.log.size() <= (1u << 14))
            return;
        state.PauseTiming();
        device.log.clear();
        device.details.clear();
        device.draws.clear();
        device.clears.clear();
        device.shaderValueCounts.clear();
        state.ResumeTiming();
    }

    // One event through the managed entry, as the module's pass runs it.
    void Pass(int type)
    {
        DisplayGUIContext& context = IMGUI::GetDisplayGUIContext(0);
        IMGUI::BeginGUIPass(context, &ids);
        ZE::Event::Internal_MakeMasterEventCurrent(0);
        ZE::Event::get_current()->set_type(type);
        ZE::GUIUtility::BeginGUI(0, 1, 1);
        Body();
        ZE::GUIUtility::EndGUI(1);
        IMGUI::EndGUIPass(context);
    }
};

World& TheWorld()
{
    static World* world = new World();
    return *world;
}

void BM_IMGUI200ControlsLayout(benchmark::State& state)
{
    World& w = TheWorld();
    for (auto _ : state)
    {
        w.Pass(8);
        w.EndFrame();
        w.TrimDeviceLogs(state);
    }
    state.counters["controls"] = kRows * 5;
}
BENCHMARK(BM_IMGUI200ControlsLayout)->Unit(benchmark::kMicrosecond);

void BM_IMGUI200ControlsRepaint(benchmark::State& state)
{
    World& w = TheWorld();
    w.Pass(8); // the repaint takes its rectangles from the last layout
    for (auto _ : state)
    {
        w.Pass(7);
        w.EndFrame();
        w.TrimDeviceLogs(state);
    }
    state.counters["controls"] = kRows * 5;
}
BENCHMARK(BM_IMGUI200ControlsRepaint)->Unit(benchmark::kMicrosecond);

// A whole frame: the layout event, then the repaint.
void BM_IMGUI200ControlsFrame(benchmark::State& state)
{
    World& w = TheWorld();
    for (auto _ : state)
    {
        w.Pass(8);
        w.Pass(7);
        w.EndFrame();
        w.TrimDeviceLogs(state);
    }
    state.counters["controls"] = kRows * 5;
}
BENCHMARK(BM_IMGUI200ControlsFrame)->Unit(benchmark::kMicrosecond);
} // namespace
