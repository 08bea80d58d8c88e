/*
 * Folds platform touches into fixed slots, publishes them once per frame and keeps the latest
 * sensor samples. ProcessTouchEvents writes slots stamped with the current frame number;
 * PublishTouchFrame ages the slots without news, copies the occupied ones into the snapshot,
 * raises the frame number, frees finished slots and drives the emulated mouse. GetTouch and the
 * touch counts read the snapshot, so they show the last published frame while new events arrive.
 * The same frame number tells QueueAccelerometerSample when to start a new batch.
 */
#include "Runtime/EngineServices/Input/TouchInput.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/EngineServices/Input/GUIEventManager.h"
#include "Runtime/EngineServices/Input/InputManager.h"
#include "Runtime/EngineServices/Input/WindowInput.h"
#include "Runtime/EngineServices/Screen/DeviceFacts.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"
#include "Platform/UIKit/UIViews.h"

namespace
{
const int kMaxTouches = 128;
const size_t kMaxAccelerometerSamples = 120;

// One entry of the touch table. Its index is published as fingerId, so a live touch must stay in
// its slot until it is freed; moving it would change the finger's id mid-gesture.
struct TouchSlot
{
    ZavelTouch record{};
    const void* touch = nullptr; // null: the slot is free
    uint32_t frame = 0;          // touch frame of the last update
    float timestamp = 0.0f;      // never negative
    // Zero means that no end is waiting; it equals kBegan, which is not an end phase, so
    // IsEndPhase can test this directly.
    int32_t deferredEndPhase = 0;
};

struct TouchState
{
    TouchSlot slots[kMaxTouches];
    int slotCount = 0;
    TouchSlot snapshot[kMaxTouches];
    int snapshotCount = 0;
    // Read by sensor callbacks on other threads too.
    std::atomic<uint32_t> frame{0};
    std::set<const TouchView*> ignoredViews;
    std::set<const TouchView*> engineViews;
    TouchView* engineView = nullptr;
    int forceTouchCapable = -1; // decided on the first touch
    bool preciseStylusSwitch = true;
    int preciseStylusDevice = -1; // decided when first needed
    int previousActiveCount = 0;
    Vector2f previousMean;
    bool previousDown[2] = {false, false};
};

// Created on first use and never deleted, so a call made while static objects are being destroyed
// still finds it alive.
TouchState& State()
{
    static TouchState* s_State = new TouchState();
    return *s_State;
}

// The mutex is held wherever queue, lastAcceleration, lastTimestamp or sampleFrame is touched.
// sampleFrame is the touch frame of the newest sample and shows whether the queue belongs to an
// earlier frame.
struct SensorState
{
    Mutex mutex;
    std::vector<AccelerationEvent> queue;
    float lastAcceleration[3] = {0, 0, 0};
    double lastTimestamp = 0.0;
    uint32_t sampleFrame = 0;
    GyroState gyro;
    LocationSample location;
    HeadingSample heading;
};

SensorState& Sensors()
{
    static SensorState* s_Sensors = new SensorState();
    return *s_Sensors;
}

void ClearSlots(TouchState& s)
{
    for (int i = 0; i < kMaxTouches; ++i)
    {
        s.slots[i] = TouchSlot();
        s.snapshot[i] = TouchSlot();
    }
    s.slotCount = 0;
    s.snapshotCount = 0;
}

bool IsEndPhase(int phase) { return phase == ZavelTouch::kEnded || phase == ZavelTouch::kCancelled; }

// True once a touch takes no more events: its end is deferred, or it ended in the current frame. A
// new touch with the same identity then gets its own slot, so a quick second tap does not
// overwrite the first.
bool IsFinished(const TouchSlot& slot, uint32_t frame)
{
    return IsEndPhase(slot.deferredEndPhase) || (slot.frame == frame && IsEndPhase(slot.record.phase));
}

// Starts a record for a new touch or a new frame. The deltas must return to zero because
// ProcessOneTouch adds to them. The finger id, positions, type and radii are left as they are.
void ResetRecord(TouchSlot& slot, int phase)
{
    ZavelTouch& r = slot.record;
    r.positionDelta = Vector2f();
    r.timeDelta = 0.0f;
    r.tapCount = 0;
    r.force = 1.0f;
    r.maximumPossibleForce = 1.0f;
    r.altitudeAngle = 0.0f;
    r.azimuthAngle = 0.0f;
    slot.deferredEndPhase = 0;
    r.phase = phase;
}

// The answer is kept even if no engine view is set yet, so SetTouchEngineView has to come before
// the first touch for force values to be read.
void DetectForceTouchCapability(TouchState& s)
{
    if (s.forceTouchCapable != -1)
        return;
    s.forceTouchCapable = GetDeviceFacts().OSAtLeast(9, 0) && s.engineView != nullptr && s.engineView->forceTouchCapability == 2;
}

bool IsPreciseStylusDevice(TouchState& s)
{
    if (s.preciseStylusDevice == -1)
    {
        const DeviceFacts& facts = GetDeviceFacts();
        bool device = false;
        const char* prefix = "iPad6,";
        if (facts.OSAtLeast(9, 1) && facts.modelIdentifier.compare(0, strlen(prefix), prefix) == 0)
        {
            // The whole remainder must be a number: "iPad6,8" passes, "iPad6,11" gives 11 and
            // fails, and "iPad6,8b" fails because strtol stops before the end.
            const char* number = facts.modelIdentifier.c_str() + strlen(prefix);
            char* end = nullptr;
            long n = strtol(number, &end, 10);
            device = end != number && *end == '\0' && (n == 7 || n == 8);
        }
        s.preciseStylusDevice = device ? 1 : 0;
    }
    return s.preciseStylusDevice == 1;
}

bool Contains(const PlatformTouch* touches, size_t count, const void* identity)
{
    for (size_t i = 0; i < count; ++i)
        if (touches[i].identity == identity)
            return true;
    return false;
}

void ProcessOneTouch(TouchState& s, const PlatformTouch& t)
{
    if (t.identity == nullptr || s.ignoredViews.count(t.view) != 0)
        return;

    int index = -1;
    for (int i = 0; i < s.slotCount; ++i)
        if (s.slots[i].touch == t.identity && !IsFinished(s.slots[i], s.frame))
        {
            index = i;
            break;
        }
    if (index < 0)
    {
        // The lowest free slot is taken, so finger ids are reused: with slots 0 and 2 live, the
        // next touch gets id 1. A touch beyond 128 is logged and dropped.
        for (int i = 0; i < kMaxTouches; ++i)
            if (s.slots[i].touch == nullptr)
            {
                index = i;
                break;
            }
        if (index < 0)
        {
            ReportLogMessage("Out of free touches!", 0, "", 155, kLogModeError, 0);
            return;
        }
        s.slots[index].touch = t.identity;
        s.slots[index].record.fingerId = index;
        s.slotCount = std::max(s.slotCount, index + 1);
    }
    TouchSlot& slot = s.slots[index];
    ZavelTouch& r = slot.record;

    // Events of one frame fold into one phase. The first event of a frame resets the record and
    // sets the phase; later ones change it only in certain cases. Began then Moved stays Began,
    // Stationary then Moved becomes Moved, and Moved then Ended becomes Ended.
    int p = t.phase;
    if (p == ZavelTouch::kBegan)
    {
        slot.timestamp = float(t.timestamp);
        ResetRecord(slot, ZavelTouch::kBegan);
    }
    else if (slot.frame != s.frame)
        ResetRecord(slot, p);
    else if (p == ZavelTouch::kMoved)
    {
        if (r.phase == ZavelTouch::kStationary)
            r.phase = ZavelTouch::kMoved;
    }
    else if (IsEndPhase(p))
    {
        // An end in the frame the touch began is published one frame later.
        if (r.phase == ZavelTouch::kBegan)
            slot.deferredEndPhase = p;
        else
            r.phase = p;
    }

    // Touches in engine views, or in no view, share the origin and scale of the one engine view.
    // Others use their own view, which must be alive during the call.
    const TouchView* measuring = (s.engineViews.count(t.view) != 0 || t.view == nullptr) ? s.engineView : t.view;
    const DeviceFacts& facts = GetDeviceFacts();
    if (facts.OSAtLeast(9, 0))
        r.type = t.type;

    Vector2f origin = measuring != nullptr ? measuring->origin : Vector2f();
    Vector2f loc = t.location - origin;
    Vector2f prev = t.previousLocation - origin;
    // Both ends of the step switch to precise locations together; mixing the two kinds would give
    // a false delta.
    if (s.preciseStylusSwitch && r.type == 2 && IsPreciseStylusDevice(s))
    {
        loc = t.preciseLocation - origin;
        prev = t.precisePreviousLocation - origin;
        r.azimuthAngle = t.azimuthAngle;
        r.altitudeAngle = t.altitudeAngle;
    }
    // With nothing to measure in, this view without a size makes TouchPointToScreen return (0, 0).
    TouchView none;
    const TouchView& view = measuring != nullptr ? *measuring : none;
    r.position = TouchPointToScreen(loc, view);
    r.rawPosition = loc;
    r.positionDelta += r.position - TouchPointToScreen(prev, view);

    if (facts.OSAtLeast(8, 0))
    {
        r.majorRadius = t.majorRadius;
        r.majorRadiusTolerance = t.majorRadiusTolerance;
    }
    r.tapCount = t.tapCount;

    float time = float(t.timestamp);
    r.timeDelta += std::max(0.0f, time - slot.timestamp);
    slot.timestamp = time;
    slot.frame = s.frame;

    DetectForceTouchCapability(s);
    if (s.forceTouchCapable == 1)
    {
        r.force = t.force;
        r.maximumPossibleForce = t.maximumPossibleForce;
    }
    r.timeDelta = std::max(0.0f, r.timeDelta);
    slot.timestamp = std::max(0.0f, slot.timestamp);
}

void QueueGuiEvent(const GuiInputEvent& e) { GetGUIEventManager().QueueEvent(e); }

// Builds the fields that the emulated events share. The input manager's y runs from the bottom,
// the GUI's from the top: height 1000 and y 300 give 700.
GuiInputEvent FillEmulatedMouseEvent(const TouchState& s, const InputManager& input)
{
    GuiInputEvent e(0);
    ScreenManager* screen = GetScreenManagerPtr();
    float screenHeight = screen != nullptr ? float(screen->GetHeight()) : 0.0f;
    e.position = Vector2f(input.GetMousePosition().x, screenHeight - input.GetMousePosition().y);
    e.delta = input.GetMouseDelta();
    e.pressure = 1.0f;
    int clicks = 1;
    for (int i = 0; i < s.snapshotCount; ++i)
        clicks = std::max(clicks, int(s.snapshot[i].record.tapCount));
    e.clickCount = clicks;
    return e;
}

void SendEmulatedMouseButtonEvent(const TouchState& s, const InputManager& input, int button, bool down)
{
    GuiInputEvent e = FillEmulatedMouseEvent(s, input);
    e.type = down ? GuiInputEvent::kMouseDown : GuiInputEvent::kMouseUp;
    e.button = button;
    QueueGuiEvent(e);
    if (!down)
    {
        // A second release far off screen, so nothing stays hovered.
        e.position = Vector2f(FLT_MAX, FLT_MAX);
        QueueGuiEvent(e);
    }
}

// Derives the mouse from the snapshot: one active touch holds button 0, a second adds button 1, a
// third button 2. The third gets a key state but no GUI events. A move or drag is queued before
// any press or release.
void EmulateMouseWithTouches(TouchState& s)
{
    InputManager* input = GetInputManager();
    if (input == nullptr)
        return;
    int n = GetActiveTouchCount();
    bool down[3];
    for (int i = 0; i < 3; ++i)
    {
        down[i] = i < n;
        if (!input->GetSimulateMouseWithTouches())
            continue;
        // With 2 touches before and 1 now, button 0 stays down and button 1 is released. Buttons
        // that no touch held are left to a real mouse.
        if (i < n)
            input->SetKeyState(kKeyCodeMouse0 + i, true);
        else if (i < s.previousActiveCount)
            input->SetKeyState(kKeyCodeMouse0 + i, false);
    }
    s.previousActiveCount = n;

    // Without a touch of its own the pointer is left alone: a real mouse may be moving it.
    Vector2f sum;
    int counted = 0;
    for (int i = 0; i < s.snapshotCount; ++i)
        if (s.snapshot[i].record.type != 1)
        {
            sum += s.snapshot[i].record.position;
            ++counted;
        }
    if (counted != 0)
    {
        // Touches at (100, 200) and (300, 400) put the pointer at (200, 300). Ended touches count
        // here too, so a lone finger's release is queued where it lifted.
        const Vector2f mean = sum * (1.0f / float(counted));
        input->SetMousePosition(mean);
        input->SetMouseDelta(mean - s.previousMean);
        input->SetScrollDelta(Vector2f());
        s.previousMean = mean;
    }

    // The length is compared squared, so moves of a thousandth of a pixel or less queue no event.
    if (counted != 0 && SqrMagnitude(input->GetMouseDelta()) > 1e-6f)
    {
        GuiInputEvent e = FillEmulatedMouseEvent(s, *input);
        e.type = GuiInputEvent::kMouseMove;
        e.button = 0;
        // A drag needs the button down in both frames, so a touch's first frame counts as a move.
        // With two fingers held, button 1 wins.
        if (down[0] && s.previousDown[0])
        {
            e.type = GuiInputEvent::kMouseDrag;
            e.button = 0;
        }
        if (down[1] && s.previousDown[1])
        {
            e.type = GuiInputEvent::kMouseDrag;
            e.button = 1;
        }
        QueueGuiEvent(e);
    }
    for (int b = 0; b < 2; ++b)
        if (down[b] != s.previousDown[b])
        {
            SendEmulatedMouseButtonEvent(s, *input, b, down[b]);
            s.previousDown[b] = down[b];
        }
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Shell side

void ProcessTouchEvents(const PlatformTouch* touches, size_t count, const PlatformTouch* allTouches, size_t allCount)
{
    // The batch goes first, so the check below sees touches that just ended as finished.
    // allTouches must include the batch's live touches too; with an empty set, each touch still
    // live is cancelled.
    TouchState& s = State();
    for (size_t i = 0; i < count; ++i)
        ProcessOneTouch(s, touches[i]);

    // A touch the platform no longer reports will never end by itself.
    for (int i = 0; i < s.slotCount; ++i)
    {
        TouchSlot& slot = s.slots[i];
        if (slot.touch == nullptr || IsEndPhase(slot.record.phase) || IsEndPhase(slot.deferredEndPhase))
            continue;
        if (Contains(allTouches, allCount, slot.touch))
            continue;
        slot.record.phase = ZavelTouch::kCancelled;
        ReportLogMessage("Stale touch detected!", 0, "", 395, kLogModeError, 0);
    }
}

void SendTouchesBegan(const PlatformTouch* t, size_t n, const PlatformTouch* all, size_t allN) { ProcessTouchEvents(t, n, all, allN); }
void SendTouchesMoved(const PlatformTouch* t, size_t n, const PlatformTouch* all, size_t allN) { ProcessTouchEvents(t, n, all, allN); }
void SendTouchesEnded(const PlatformTouch* t, size_t n, const PlatformTouch* all, size_t allN) { ProcessTouchEvents(t, n, all, allN); }
void SendTouchesCancelled(const PlatformTouch* t, size_t n, const PlatformTouch* all, size_t allN) { ProcessTouchEvents(t, n, all, allN); }

void RegisterViewForTouches(const TouchView* view, int mode)
{
    // Erasing first keeps a view in at most one set, so registering it again simply changes its
    // mode.
    TouchState& s = State();
    s.ignoredViews.erase(view);
    s.engineViews.erase(view);
    if (mode == 1)
        s.engineViews.insert(view);
    else if (mode == 0)
        s.ignoredViews.insert(view);
}

void UnregisterViewForTouches(const TouchView* view)
{
    State().ignoredViews.erase(view);
    State().engineViews.erase(view);
}

void SetTouchEngineView(TouchView* view) { State().engineView = view; }
TouchView* GetTouchEngineView() { return State().engineView; }
void SetPreciseStylusEnabled(bool enabled) { State().preciseStylusSwitch = enabled; }

// ---------------------------------------------------------------------------------------------
// Engine side

void ResetTouchSlots()
{
    ClearSlots(State());
}

void InitTouchInput()
{
    // Cleared slots carry frame 0, so the current frame must differ. Otherwise a touch first seen
    // as Moved would look already updated and keep the Began of an empty record.
    State().frame = 1;
    ResetTouchSlots();
    ClearAccelerometerQueue();
}

void StopOrientationNotifications()
{
    UIInterfaceState& ui = GetUIInterfaceState();
    if (ui.generatesDeviceOrientationNotifications)
        ui.generatesDeviceOrientationNotifications = false;
}

void ShutdownTouchInput()
{
    ResetTouchSlots();
    ClearAccelerometerQueue();
    StopOrientationNotifications();
}

uint32_t GetTouchFrameNumber() { return State().frame; }

// Closes the current frame. The copy has to come before the freeing, or ended touches would never
// be published, and before the mouse emulation, which reads the snapshot.
void PublishTouchFrame()
{
    TouchState& s = State();
    for (int i = 0; i < s.slotCount; ++i)
    {
        TouchSlot& slot = s.slots[i];
        // Slots updated this frame already have their phase, and a touch cancelled as stale must
        // keep it although its frame stamp may be old.
        if (slot.touch == nullptr || slot.frame == s.frame || IsEndPhase(slot.record.phase))
            continue;
        if (IsEndPhase(slot.deferredEndPhase))
        {
            // A tap that began and ended in frame 5 is published as Began for frame 5; when frame
            // 6 is published it becomes Ended and is freed.
            slot.record.phase = slot.deferredEndPhase;
            slot.deferredEndPhase = 0;
        }
        else
            slot.record.phase = ZavelTouch::kStationary;
        slot.record.positionDelta = Vector2f();
        slot.frame = s.frame;
    }

    // The copy closes gaps: live slots 0 and 2 become entries 0 and 1 but keep finger ids 0 and 2.
    s.snapshotCount = 0;
    for (int i = 0; i < s.slotCount; ++i)
        if (s.slots[i].touch != nullptr)
            s.snapshot[s.snapshotCount++] = s.slots[i];

    ++s.frame;

    for (int i = 0; i < s.slotCount; ++i)
        if (s.slots[i].touch == nullptr || IsEndPhase(s.slots[i].record.phase))
            s.slots[i].touch = nullptr;
    while (s.slotCount > 0 && s.slots[s.slotCount - 1].touch == nullptr)
        --s.slotCount;

    EmulateMouseWithTouches(s);
}

int GetTouchCount() { return State().snapshotCount; }

bool GetTouch(int index, ZavelTouch& out)
{
    const TouchState& s = State();
    if (index < 0 || index >= s.snapshotCount)
        return false;
    out = s.snapshot[index].record;
    return true;
}

int GetActiveTouchCount()
{
    const TouchState& s = State();
    int n = 0;
    for (int i = 0; i < s.snapshotCount; ++i)
    {
        const TouchSlot& e = s.snapshot[i];
        if (e.touch != nullptr && !IsEndPhase(e.record.phase) && e.record.type != 1)
            ++n;
    }
    return n;
}

void SetMultiTouchEnabled(bool enabled)
{
    if (TouchView* view = State().engineView)
        view->multipleTouchEnabled = enabled;
}

// Scales the point by its share of the view and flips y. In a 400 by 800 view on an 800 by 1600
// screen, (100, 200) gives x = 800 * 0.25 = 200 and y = 1600 * 0.75 = 1200.
Vector2f TouchPointToScreen(const Vector2f& point, const TouchView& view)
{
    ScreenManager* screen = GetScreenManagerPtr();
    float w = screen != nullptr ? float(screen->GetWidth()) : 0.0f;
    float h = screen != nullptr ? float(screen->GetHeight()) : 0.0f;
    // A view without an extent has no points to scale.
    float x = view.size.x > 0.0f ? w * (point.x / view.size.x) : 0.0f;
    float y = view.size.y > 0.0f ? h * (1.0f - point.y / view.size.y) : 0.0f;
    return Vector2f(x, y);
}

// ---------------------------------------------------------------------------------------------
// Sensors

void ClearAccelerometerQueue()
{
    // lastTimestamp is kept, so the next sample's deltaTime still counts from the sample before
    // the clearing.
    SensorState& s = Sensors();
    Mutex::AutoLock lock(s.mutex);
    s.queue.clear();
    s.lastAcceleration[0] = s.lastAcceleration[1] = s.lastAcceleration[2] = 0.0f;
}

// The first sample of a later touch frame empties the queue. Once 120 are queued, further ones
// still update the last acceleration and timestamp. Timestamps 10.00 and then 10.02 give a
// deltaTime of 0.02.
void QueueAccelerometerSample(float x, float y, float z, double timestamp)
{
    SensorState& s = Sensors();
    // Read once, so the comparison and the stored sampleFrame agree even if a frame is published
    // meanwhile.
    uint32_t frame = State().frame;
    Mutex::AutoLock lock(s.mutex);
    if (frame != s.sampleFrame)
    {
        s.queue.clear();
        s.lastAcceleration[0] = s.lastAcceleration[1] = s.lastAcceleration[2] = 0.0f;
    }
    if (s.queue.size() < kMaxAccelerometerSamples)
        s.queue.push_back({x, y, z, s.lastTimestamp > 0.0 ? float(timestamp - s.lastTimestamp) : 0.0f});
    s.lastAcceleration[0] = x;
    s.lastAcceleration[1] = y;
    s.lastAcceleration[2] = z;
    s.lastTimestamp = timestamp;
    s.sampleFrame = frame;
}

int GetAccelerometerSampleCount()
{
    SensorState& s = Sensors();
    Mutex::AutoLock lock(s.mutex);
    return int(s.queue.size());
}

bool GetAccelerometerSample(int index, AccelerationEvent& out)
{
    SensorState& s = Sensors();
    Mutex::AutoLock lock(s.mutex);
    // The queue may have been emptied since the caller asked for the count, so the index is
    // checked under this lock.
    if (index < 0 || size_t(index) >= s.queue.size())
        return false;
    out = s.queue[size_t(index)];
    return true;
}

void GetLastAcceleration(float out[3])
{
    SensorState& s = Sensors();
    Mutex::AutoLock lock(s.mutex);
    memcpy(out, s.lastAcceleration, sizeof(s.lastAcceleration));
}

namespace
{
void Set3(float* dest, float x, float y, float z)
{
    dest[0] = x;
    dest[1] = y;
    dest[2] = z;
}
}

void SetGyroRotationRate(float x, float y, float z) { Set3(Sensors().gyro.rotationRate, x, y, z); }
void SetGyroRotationRateUnbiased(float x, float y, float z) { Set3(Sensors().gyro.rotationRateUnbiased, x, y, z); }
void SetGyroGravity(float x, float y, float z) { Set3(Sensors().gyro.gravity, x, y, z); }
void SetGyroUserAcceleration(float x, float y, float z) { Set3(Sensors().gyro.userAcceleration, x, y, z); }

void SetGyroAttitude(float x, float y, float z, float w)
{
    float* a = Sensors().gyro.attitude;
    a[0] = x;
    a[1] = y;
    a[2] = z;
    a[3] = w;
}

GyroState GetGyroState() { return Sensors().gyro; }

void SetLocationData(double timestamp, float latitude, float longitude, float altitude, float horizontalAccuracy,
                     float verticalAccuracy)
{
    // The values fill the fields in declaration order, so swapping two float fields in the struct
    // would swap their values without a compile error.
    Sensors().location = LocationSample{timestamp, latitude, longitude, altitude, horizontalAccuracy, verticalAccuracy};
}

void SetHeadingData(float magneticHeading, float trueHeading, float rawX, float rawY, float rawZ, double timestamp)
{
    Sensors().heading = HeadingSample{magneticHeading, trueHeading, rawX, rawY, rawZ, timestamp};
}

LocationSample GetLocationData() { return Sensors().location; }
HeadingSample GetHeadingData() { return Sensors().heading; }

// The atomic frame number makes TouchState unassignable, so its fields are reset one by one and a
// new field has to be added here.
void ResetTouchInputForTests()
{
    ResetWindowInputForTests();
    TouchState& t = State();
    ClearSlots(t);
    t.frame = 0;
    t.ignoredViews.clear();
    t.engineViews.clear();
    t.engineView = nullptr;
    t.forceTouchCapable = -1;
    t.preciseStylusSwitch = true;
    t.preciseStylusDevice = -1;
    t.previousActiveCount = 0;
    t.previousMean = Vector2f();
    t.previousDown[0] = t.previousDown[1] = false;
    SensorState& s = Sensors();
    {
        Mutex::AutoLock lock(s.mutex);
        s.queue.clear();
        s.lastAcceleration[0] = s.lastAcceleration[1] = s.lastAcceleration[2] = 0.0f;
        s.lastTimestamp = 0.0;
        s.sampleFrame = 0;
    }
    s.gyro = GyroState();
    s.location = LocationSample();
    s.heading = HeadingSample();
}
