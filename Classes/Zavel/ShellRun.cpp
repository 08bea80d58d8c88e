#include "Classes/Zavel/ShellRun.h"

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <stdlib.h>
#include <syslog.h>
#include <unistd.h>

#include <cxxabi.h>
#include <exception>
#include <memory>
#include <typeinfo>

#include "Classes/ShellWindowInput.h"
#include "Classes/ZavelAppController.h"
#include "Classes/UI/SplashScreen.h"
#include "Classes/UI/ZavelView.h"
#include "Classes/Zavel/WWWConnection.h"
#include "Classes/Zavel/DisplayManager.h"
#include "Classes/Zavel/FrameDriver.h"
#include "Classes/Zavel/GlesHelper.h"
#include "Classes/Zavel/VulkanHelper.h"
#include "Classes/Zavel/Screenshot.h"
#include "Classes/Zavel/ShellEngine.h"
#include "Classes/Zavel/ShellOptions.h"
#include "Classes/Zavel/WebCamConnection.h"
#include "Platform/GLES/GLESWindow.h"
#include "Platform/Services/AdNetwork.h"
#include "Platform/Services/LocalGameServices.h"
#include "Platform/UIKit/MainBundle.h"
#include "Platform/UIKit/DeviceProfile.h"
#include "Platform/UIKit/DisplayLink.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIViews.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/AsyncUploadManager.h"
#include "Runtime/GfxDevice/ExternalSurfaces.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/PluginInterfaceRegistry.h"
#include "Runtime/GfxDevice/Threaded/GfxDeviceClient.h"
#include "Runtime/Core/Options/CommandLine.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Player/EngineEntryPoints.h"
#include "Runtime/Player/ScreenshotWriter.h"
#include "Runtime/EngineServices/PlayerClock.h"

namespace
{
struct RunState
{
    int64_t frames = 0;
    int64_t frameLimit = -1;
    bool allowWindow = true;
    bool fixedTime = false;
    int64_t frameRate = 60; // frames a second of the fixed clock
    int64_t driveEvery = 0; // frames between the driver's looks (FrameDriver.h); 0: no driver
    bool paced = false; // a window run a person records keeps the display's pace on the fixed clock
    bool waitedForLoads = false;
    bool finished = false;
    std::string screenshot;
    bool screenshotStarted = false;
    int status = 0;
    double startTime = 0.0;
    double firstFrameTime = -1.0;
    // CPU of the process and of the software rasteriser's threads at the end of the first and
    // of the last frame (the rasteriser's threads end with the context, before the exit).
    struct Cpu
    {
        double process = 0.0, rasteriser = 0.0;
        bool taken = false;
    } firstFrameCpu, lastFrameCpu;
};
RunState s_Run;
std::terminate_handler s_PreviousTerminate = nullptr;
volatile sig_atomic_t s_StopSignal = 0;

// =====================================================================================
// [SECTION] Stop signals
// =====================================================================================
void OnStopSignal(int signalNumber)
{
    s_StopSignal = signalNumber;
    // A run that no longer answers still dies on the second Ctrl-C.
    signal(signalNumber, SIG_DFL);
}

// =====================================================================================
// [SECTION] Environment
// =====================================================================================
// The terminate handler runs before the stack is unwound (no handler was found), so the current
// stack still shows where a C++ exception was thrown; a managed one carries its own.
void LogUncaughtException()
{
    if (std::exception_ptr current = std::current_exception())
    {
        std::string name = "unknown", reason, stack;
        try
        {
            std::rethrow_exception(current);
        }
        catch (const Vantix::ManagedException& e)
        {
            const Vantix::RtClass* klass = e.Class();
            if (klass != nullptr)
                name = klass->nameSpace.empty() ? klass->name : klass->nameSpace + "." + klass->name;
            reason = e.Message();
            stack = e.StackTrace();
        }
        catch (const std::exception& e)
        {
            int status = 0;
            std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), free);
            name = demangled ? demangled.get() : typeid(e).name();
            reason = e.what();
        }
        catch (...)
        {
        }
        if (stack.empty())
            stack = Vantix::CurrentStackTrace();
        syslog(LOG_ERR, "Uncaught exception: %s: %s\n%s", name.c_str(), reason.c_str(), stack.c_str());
        fprintf(stderr, "Uncaught exception: %s: %s\n%s\n", name.c_str(), reason.c_str(), stack.c_str());
        fflush(stderr);
    }
    if (s_PreviousTerminate != nullptr)
        s_PreviousTerminate();
    abort();
}

int LogToSystemLog(int category, const char* format, va_list arguments)
{
    va_list copy;
    va_copy(copy, arguments);
    vsyslog(LOG_NOTICE, format, copy);
    va_end(copy);
    return 1; // the engine writes the line to its own output as well
}

// =====================================================================================
// [SECTION] Engine hooks
// =====================================================================================
// The device renders with the rendering API selection's context, which the displays share.
GfxDevice* CreateDeviceOnSelectedContext(int)
{
    GfxDevice* device = CreateShellVulkanDeviceIfAsked(GetShellVulkanWindow());
    if (device == nullptr)
        device = CreateGlesDeviceOnSelectedContext();
    if (device == nullptr)
        return nullptr;
    // -threaded-gfx: the engine's frames go to a render thread through the device client. The
    // shell keeps the real device (and its context) between frames for its surfaces, overlays
    // and present; the engine's frame hands it over (see ShellEngine).
    if (HasCommandLineOption("threaded-gfx"))
    {
        PrintfConsole("GfxDevice: creating device client; threaded=1\n");
        GfxDeviceClient* client = new GfxDeviceClient(true, kGfxCreateThreaded);
        // The first frames compile every program on a software rasteriser, slowly under the
        // sanitizers: the hand-overs wait longer than the client's default.
        client->SetWaitTimeoutMs(120000);
        client->BindRealDevice(device, true);
        client->AcquireThreadOwnership();
        device = client;
    }
    // What the device set-up does for a device it makes itself.
    SetGfxDevice(device);
    FinishGraphicsCapabilities(GetGraphicsCaps());
    CreateAsyncUploadManager();
    GetPluginInterfaces();
    RaiseGfxDeviceEvent(kGfxDeviceEventInitialize, device->GetRenderer());
    return device;
}

// =====================================================================================
// [SECTION] Frames
// =====================================================================================
double CpuSecondsOf(clockid_t clock)
{
    timespec t{};
    if (clock_gettime(clock, &t) != 0)
        return 0.0;
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// The rasteriser is Mesa's software one, whose threads are named "llvmpipe-<n>" (the Vulkan
// driver runs the same ones): their CPU is the pixels' cost, the rest of the process is the
// engine's own side of a frame (with the GL driver's calls on the engine's threads).
RunState::Cpu ReadCpu()
{
    RunState::Cpu cpu;
    cpu.taken = true;
    cpu.process = CpuSecondsOf(CLOCK_PROCESS_CPUTIME_ID);
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return cpu;
    while (dirent* e = readdir(tasks))
    {
        const long tid = strtol(e->d_name, nullptr, 10);
        if (tid <= 0)
            continue;
        char path[64], name[32] = {};
        snprintf(path, sizeof(path), "/proc/self/task/%ld/comm", tid);
        FILE* f = fopen(path, "r");
        if (f == nullptr)
            continue;
        const bool named = fgets(name, sizeof(name), f) != nullptr;
        fclose(f);
        if (!named || strncmp(name, "llvmpipe-", 9) != 0)
            continue;
        // A thread's CPU clock in this process, as pthread_getcpuclockid makes it from the id.
        cpu.rasteriser += CpuSecondsOf((clockid_t)((~(unsigned)tid << 3) | 6));
    }
    closedir(tasks);
    return cpu;
}

double FixedClock() { return (double)s_Run.frames / (double)s_Run.frameRate; }

// The writer thread stores the picture while the run shuts down; the engine's clean-up waits for it.
void WriteScreenshot()
{
    s_Run.screenshotStarted = CaptureMainDisplayScreenshot(s_Run.screenshot);
    if (s_Run.screenshotStarted)
        return;
    PrintfConsoleError("zavel: screenshot not written: the last frame cannot be read back\n");
    s_Run.status = 1;
}

// After the run: the file is complete once the writer has been joined.
void ReportScreenshot()
{
    if (!s_Run.screenshotStarted)
        return;
    JoinScreenshotWriter();
    const ScreenshotResult result = GetLastScreenshotResult();
    if (result.written)
        PrintfConsole("-> screenshot %dx%d written to %s\n", result.width, result.height, result.path.c_str());
    else
    {
        PrintfConsoleError("zavel: screenshot not written: %s\n", result.error.c_str());
        s_Run.status = 1;
    }
}

// A fixed-time screenshot shows the scenes the run loads in the background: frames go on past
// the limit until the loading thread has nothing left (bounded, should a load never end), then
// one more frame lets the last scene start and lay out before the picture.
constexpr int64_t kMostFramesWaitingForLoads = 36000;

bool LoadsPending()
{
    PreloadManager* preload = GetPreloadManagerIfExists();
    return preload != nullptr && preload->HasPendingOperations();
}

void OnFrameRendered()
{
    // The frame of the application's resignation on the way out is not one of the run's.
    if (s_Run.finished)
        return;
    ++s_Run.frames;
    if (s_Run.firstFrameTime < 0.0)
    {
        s_Run.firstFrameTime = MonotonicSeconds() - s_Run.startTime;
        s_Run.firstFrameCpu = ReadCpu();
    }
    if (s_Run.frameLimit < 0 || s_Run.frames < s_Run.frameLimit)
    {
        if (s_Run.driveEvery > 0 && s_Run.frames % s_Run.driveEvery == 0)
        {
            bool ended = false;
            std::string error;
            if (!DriveFrame(s_Run.frames, ended, error))
            {
                PrintfConsoleError("zavel: %s\n", error.c_str());
                s_Run.status = 1;
            }
            if (ended)
                PrintfConsole("-> the driver ended the run at frame %lld\n", (long long)s_Run.frames);
            if (ended || s_Run.status != 0)
            {
                s_Run.finished = true;
                s_Run.lastFrameCpu = ReadCpu();
                UIApplication::Shared().Terminate();
            }
        }
        return;
    }
    if (!s_Run.screenshot.empty() && s_Run.fixedTime)
    {
        if (LoadsPending())
        {
            if (s_Run.frames - s_Run.frameLimit < kMostFramesWaitingForLoads)
            {
                s_Run.waitedForLoads = true;
                return;
            }
            PrintfConsole("-> the loads were still pending after %lld frames; the screenshot shows them unfinished\n", (long long)s_Run.frames);
        }
        else if (s_Run.waitedForLoads)
        {
            s_Run.waitedForLoads = false;
            return;
        }
    }
    s_Run.finished = true;
    s_Run.lastFrameCpu = ReadCpu();
    if (!s_Run.screenshot.empty())
        WriteScreenshot();
    UIApplication::Shared().Terminate();
}

void PrintTiming()
{
    const double total = MonotonicSeconds() - s_Run.startTime;
    const double after = s_Run.firstFrameTime >= 0.0 ? total - s_Run.firstFrameTime : 0.0;
    const double fps = after > 0.0 && s_Run.frames > 1 ? (double)(s_Run.frames - 1) / after : 0.0;
    PrintfConsole("-> %lld frames in %.3f s, first frame after %.3f s, %.1f frames per second\n", (long long)s_Run.frames, total,
                  s_Run.firstFrameTime < 0.0 ? 0.0 : s_Run.firstFrameTime, fps);
    const RunState::Cpu& first = s_Run.firstFrameCpu;
    const RunState::Cpu& last = s_Run.lastFrameCpu;
    if (!first.taken)
        return;
    PrintfConsole("-> CPU to the first frame %.3f s (rasteriser threads %.3f s)", first.process, first.rasteriser);
    if (last.taken && s_Run.frames > 1)
    {
        const double n = (double)(s_Run.frames - 1);
        const double rasteriser = (last.rasteriser - first.rasteriser) / n;
        const double engine = (last.process - first.process) / n - rasteriser;
        PrintfConsole(", then a frame %.2f ms: engine %.2f ms, rasteriser threads %.2f ms", (engine + rasteriser) * 1000.0,
                      engine * 1000.0, rasteriser * 1000.0);
    }
    PrintfConsole("\n");
}
}

void InstallStopSignalHandlers()
{
    // SDL would otherwise install handlers of its own at its first start-up and turn the signal
    // into a window-system quit event that the headless event source never reads.
    setenv("SDL_NO_SIGNAL_HANDLERS", "1", 1);
    struct sigaction action = {};
    action.sa_handler = &OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A launcher may hand down a mask that blocks them: a stop would then wait, pending, until
    // some library's thread happened to unblock it, while the game played on. Unblocked here
    // (threads made later inherit it), one that came before the player started is taken now.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

int GetStopSignal() { return s_StopSignal; }
void ResetStopSignal() { s_StopSignal = 0; }

void InitShellEnvironment()
{
    s_PreviousTerminate = std::set_terminate(&LogUncaughtException);
    SetOsVersionFlags(GetDeviceProfile().systemVersion);
    fputc('\n', stdout);
    fflush(stdout);
    if (ftell(stdout) < 0)
        SetLogOutputCallback(&LogToSystemLog);
}

void InstallEngineShellHooks()
{
    EngineShellHooks& hooks = GetEngineShellHooks();
    hooks.createGfxDevice = &CreateDeviceOnSelectedContext;
    hooks.destroyGfxDevice = &ShutdownShellGraphics;
    hooks.notifyGfxInited = &NotifyGfxInited;
    hooks.requestApplicationQuit = &RequestApplicationQuit;
    InstallSplashShellHooks(GetShellServiceHooks());
    // The engine's web requests go out through the shell's HTTP transport.
    ConnectWebRequestsToShell();
}

int64_t GetShellFrameCount() { return s_Run.frames; }

int RunShellApplication(const ShellOptions& options)
{
    s_Run = RunState();
    s_Run.startTime = MonotonicSeconds();
    s_Run.frameLimit = options.frames;
    s_Run.screenshot = options.screenshot;
    s_Run.fixedTime = options.fixedTime;
    s_Run.frameRate = options.frameRate > 0 ? options.frameRate : 60;
    s_Run.driveEvery = options.driveEvery;
    s_Run.paced = !options.record.empty();
    s_Run.allowWindow = !options.headless && gles::IsWindowSystemAvailable();
    SetRenderingWindowAllowed(s_Run.allowWindow);
    if (options.fixedTime)
        SetTimeSinceStartupSource(&FixedClock);
    GetShellServiceHooks().frameRendered = &OnFrameRendered;

    // Game services without a network: the local player and a record file of the user's.
    GameKit::LocalGameServicesStart services = GameKit::StartLocalGameServices(GameKit::DefaultLocalGameServicesPath());
    if (!services.error.empty())
        ReportLogMessage(services.error.c_str(), 0, __FILE__, __LINE__, kLogModeError, 0);

    // Advertisements come from the local network when the data holds a creative to serve.
    const std::string creative = GetMainBundlePath() + "/Data/Ads/creative.png";
    if (access(creative.c_str(), F_OK) == 0)
        AdKit::SetLocalAdCreative(creative);

    // A movie in the data stands in for a camera on a machine that may have none.
    const std::string cameraMovie = GetMainBundlePath() + "/Data/Camera/camera.mkv";
    if (access(cameraMovie.c_str(), F_OK) == 0)
        SetWebCamMovieFile(cameraMovie);

    const std::unique_ptr<ZavelAppController> made = CreateAppController<ZavelAppController>();
    ZavelAppController& controller = *made;
    // The engine's quit ends the run like a user's quit would, so the run's end is reported.
    controller.quitHandler = [] { UIApplication::Shared().Terminate(); };
    std::unique_ptr<AppEventSource> events;
    if (s_Run.allowWindow)
    {
        events = CreateWindowEventSource();
        InstallWindowInputHandler();
    }
    else
        events.reset(new ScriptedEventSource());
    UIApplication& app = UIApplication::Shared();
    app.touchSink = [&controller](const AppEvent& e) {
        if (ZavelView* view = controller.GetZavelView())
            view->DeliverTouchEvent(e);
    };
    app.Launch(controller, events.get());
    // No frames asked: the run ends at once, as a quit would.
    if (s_Run.frameLimit == 0)
        app.Terminate();
    bool stopping = false;
    while (!app.IsTerminated())
    {
        if (const int signalNumber = GetStopSignal(); signalNumber != 0 && !stopping)
        {
            stopping = true;
            PrintfConsole("-> %s: stopping\n", signalNumber == SIGINT ? "SIGINT" : signalNumber == SIGTERM ? "SIGTERM" : "signal");
            s_Run.status = 128 + signalNumber;
            app.Terminate();
        }
        if (DisplayLink* link = controller.GetDisplayLink())
            link->SetUnthrottled(GetRenderingWindow() == nullptr || (s_Run.fixedTime && !s_Run.paced));
        app.RunOnePass(0.25);
        AdKit::RunLocalAdNetwork(MonotonicSeconds());
    }
    AdKit::SetLocalAdCreative(std::string());
    SetWebCamMovieFile(std::string());
    ReportScreenshot();
    PrintTiming();
    GameKit::StopLocalGameServices();
    app.touchSink = nullptr;
    GetShellServiceHooks().frameRendered = nullptr;
    if (options.fixedTime)
        SetTimeSinceStartupSource(nullptr);
    return s_Run.status;
}
