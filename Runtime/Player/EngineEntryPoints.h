// The flat functions the application shell calls: start-up without and with graphics, the first
// scene, one frame, focus, pause, activity changes, the choice of rendering API and the shell's
// deferred notifications. Each is a thin adapter over the player. Main thread only.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

class GfxDevice;

// What the engine needs of the shell; every entry may be null (a headless run has no shell).
struct EngineShellHooks
{
    // Makes the graphics device for a rendering API (2 OpenGL ES 2, 3 OpenGL ES 3, 4 Metal);
    // without it the real device for the API is made. Null: no device.
    GfxDevice* (*createGfxDevice)(int renderingAPI) = nullptr;
    void (*destroyGfxDevice)() = nullptr;
    void (*notifyGfxInited)() = nullptr;
    void (*requestApplicationQuit)() = nullptr;
    // Ends the process after a fatal start-up failure (exit by default).
    void (*exitProcess)(int status) = nullptr;
    void (*startMotionSensors)() = nullptr;
    void (*sampleMotionSensors)() = nullptr;
    void (*publishTouchFrame)() = nullptr;
    void (*showKeyboard)() = nullptr;
    // The displays the shell drives (screens with a surface) and the rendering size of one; the
    // engine asks when it hands out a display record.
    int (*getDisplayCount)() = nullptr;
    void (*getDisplayRenderingSize)(int displayIndex, int* width, int* height) = nullptr;
    // The shell's selected rendering API.
    int selectedRenderingAPI = 3;
};
EngineShellHooks& GetEngineShellHooks();
void ResetEngineShellHooks();

void StartEngineNoGraphics(const char* applicationFolder);
void StartEngineGraphics();
void LoadEngineFirstScene();
void ShutdownEngine();
bool IsEngineShutDown();

void RunEngineFrame();
void UpdateInputBeforeFrame();
void SetEngineFocus(int focus);
void SetEnginePaused(int paused);
bool IsEnginePaused();
void FlagEngineWillResignActive();
void FlagEngineDidBecomeActive();
void FlagAdBannerActionFinished();
void FlagAdBannerLoaded();
void FlagAdBannerFailedToLoad();
void FlagInterstitialLoaded();
void FlagInterstitialActionBegan();
void RequestDeferredKeyboard();
void ShowDeferredKeyboard();

// The first min(capacity, list length) renderer codes of the build settings, mapped to API
// numbers (16 -> 4, 11 -> 3, 8 -> 2; others skipped); one entry 2 when none maps.
int ChooseRenderingApis(int capacity, int* out);
int QuerySelectedRenderingApi();
// Waits until the device has run all queued work.
void FinishDeviceRendering();
// Installs the function that receives every console line (the shell's, when standard output
// cannot be used); null restores printing.
typedef int (*LogOutputCallback)(int category, const char* format, va_list arguments);
void SetLogOutputCallback(LogOutputCallback callback);
bool IsDisplayIndexRendered(int displayIndex);

// One record per display the shell drives, at most kMaxDisplayRecords: the shell fills it; the
// engine refreshes the rendering size before handing it out.
constexpr int kMaxDisplayRecords = 8;
struct DisplayInfoRecord
{
    int32_t renderingWidth = 0;
    int32_t renderingHeight = 0;
    int32_t values[20] = {}; // the rest of the shell's 22-integer record
};
// The record the shell fills; null for an index outside 0 to 7.
DisplayInfoRecord* GetDisplayRecord(int displayIndex);
// Null for an index above 7 or not below the display count; else the record with its rendering
// size refreshed through the shell.
const DisplayInfoRecord* GetDisplayInfo(int displayIndex);
// The displays changed: raises the deferred display-list event and hands managed code the list
// of native screen handles (ZavelEngine.Display.RecreateDisplayList, when the class exists).
void SendDisplayListToManaged(void* const* screens, int count);
// Calls a static managed method taking an IntPtr array with the handles (nothing for a null method).
namespace Vantix { struct RtMethod; }
void InvokeRecreateDisplayList(Vantix::RtMethod* method, void* const* screens, int count);

// Map from 32-bit native surface ids to engine records: open addressing with quadratic probing,
// power-of-two capacity (at least 32), a reserved empty and a reserved deleted key.
class NativeSurfaceMap
{
public:
    static constexpr int32_t kEmptyKey = INT32_MIN;
    static constexpr int32_t kDeletedKey = INT32_MIN + 1;

    NativeSurfaceMap();
    ~NativeSurfaceMap();
    NativeSurfaceMap(const NativeSurfaceMap&) = delete;
    NativeSurfaceMap& operator=(const NativeSurfaceMap&) = delete;

    // False for a reserved key.
    bool Insert(int32_t key, void* value);
    void* Find(int32_t key) const;
    bool Erase(int32_t key);
    size_t Size() const { return m_Live; }
    size_t Capacity() const { return m_Capacity; }

private:
    struct Bucket
    {
        int32_t key;
        void* value;
    };
    static uint32_t Hash(uint32_t key);
    void Rehash(size_t capacity);
    Bucket* m_Buckets = nullptr;
    size_t m_Capacity = 0;
    size_t m_Live = 0;
    size_t m_Used = 0; // live + deleted
    bool m_Erased = false;
};
