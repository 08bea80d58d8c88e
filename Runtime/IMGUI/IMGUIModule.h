// The immediate-mode GUI: scripts draw it from "OnGUI", which runs once for every queued input
// event and once for every repaint of a display. This header holds the per-display contexts, the
// dispatch of events to the behaviours that listen, control ids with the hot and keyboard
// control, Tab navigation and the filtering of event types.
//
// Call flow of one event (ProcessGUIEvent):
//   persistent state -> context; direct (non-layout) listeners; layout pass of every layout
//   listener (windows prepare, behaviours, windows finish); then repaint (last to first, modal
//   window on top) or input (first to last, windows first, stop at the first that uses it);
//   Tab navigation; context -> persistent state.
//
// Up to eight displays; everything runs on the main thread, no locks.
#pragma once

#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/IMGUI/GUIClipStack.h"
#include "Runtime/Math/Color.h"
#include "Runtime/EngineServices/Input/GUIEventManager.h"
#include "Runtime/Scripting/ScriptingTypes.h"

class Behaviour;
class GUIWindowSet;
struct BehaviourListNode;

enum GUIEventType
{
    kGUIMouseDown = 0,
    kGUIMouseUp = 1,
    kGUIMouseMove = 2,
    kGUIMouseDrag = 3,
    kGUIKeyDown = 4,
    kGUIKeyUp = 5,
    kGUIScrollWheel = 6,
    kGUIRepaint = 7,
    kGUILayout = 8,
    kGUIDragUpdated = 9,
    kGUIDragPerform = 10,
    kGUIIgnore = 11,
    kGUIUsed = 12,
    kGUIContextClick = 16,
};

const int kGUIDisplayCount = 8;

enum FocusType
{
    kFocusNative = 0,
    kFocusKeyboard = 1,
    kFocusPassive = 2,
};
// Focus types 1 and 3 or more take part in keyboard focus and Tab navigation.
inline bool IsKeyboardFocusable(int focusType) { return focusType == kFocusKeyboard || focusType > kFocusPassive; }

struct ControlIdEntry
{
    int32_t hint;
    int32_t id;
    bool keyboard;
};

// The control ids one behaviour (or window) asked for, in order: asking for the same hints in the
// same order gives the same ids pass after pass. Also collects what Tab navigation needs.
struct ControlIdList
{
    enum { kSearching = 1, kFound = 2, kNextRecorded = 3 };
    int32_t navState = kSearching;
    int32_t firstKeyboardId = -1, lastKeyboardId = -1, previousKeyboardId = -1, nextKeyboardId = -1;
    bool hasKeyboardControl = false;
    dynamic_array<ControlIdEntry> entries;
    size_t cursor = 0;

    void ResetNavigation()
    {
        navState = kSearching;
        firstKeyboardId = lastKeyboardId = previousKeyboardId = nextKeyboardId = -1;
        hasKeyboardControl = false;
        cursor = 0;
    }
};

// Shared by all displays: the id counter and the hot control (the one holding the mouse).
struct GUIControlRegistry
{
    int32_t nextControlId = 1;
    int32_t hotControl = 0;
    bool hoverAllowed = true;
};

struct DisplayGUIContext
{
    int32_t keyboardControl = 0;
    GUIWindowSet* windows = nullptr;
    ColorRGBAf color{1, 1, 1, 1}, backgroundColor{1, 1, 1, 1}, contentColor{1, 1, 1, 1};
    int32_t enabled = 1;
    int32_t changed = 0;
    int32_t focusedContext = 1;
    ControlIdList* currentIdList = nullptr;
    GUIClipStack clip;
    int32_t mouseOverGUI = 0;
    GUIControlRegistry* registry = nullptr;
    GuiInputEvent* currentEvent = nullptr;
    bool ownsEvent = false;
    int32_t guiDepth = 0;
    float pixelsPerPoint = 1.0f;
    int32_t displayIndex = 0;

    GuiInputEvent& Event() { return *currentEvent; }
    const GuiInputEvent& Event() const { return *currentEvent; }
};

// What one behaviour listening for GUI events offers the dispatch. The engine's operations work
// on script behaviours (CodeBehaviour); tests install their own.
struct GUIListenerOps
{
    int32_t (*displayMask)(BehaviourListNode& node);
    bool (*useGUILayout)(BehaviourListNode& node);
    ControlIdList* (*idList)(BehaviourListNode& node);
    // Runs the behaviour's GUI for a display; true when the event ended as used.
    bool (*call)(BehaviourListNode& node, int layoutFlag, int skinMode, int displayIndex);
};

// The managed methods the GUI calls back. Each returns false (or does nothing) when the managed
// side does not have it; tests install their own.
struct GUIManagedCalls
{
    void (*makeMasterEventCurrent)(int displayIndex);
    void (*beginGUI)(int skinMode, int instanceID, int layoutFlag);
    void (*endGUI)(int layoutFlag);
    // True when the exception was the GUI's own way out (then nothing is logged).
    bool (*endGUIFromException)(ScriptingExceptionPtr exception);
    void (*setMouseMoved)();
    // -1 (or failure) means display 0 only.
    int32_t (*getTargetDisplays)(ScriptingClassPtr klass);
    // Invokes the window function; the exception (if any) goes to *exception.
    void (*callWindowDelegate)(ScriptingObjectPtr function, int id, ScriptingObjectPtr skin, int forceRect, float width,
                               float height, ScriptingObjectPtr style, ScriptingExceptionPtr* exception);
};

namespace IMGUI
{
// Start-up and shutdown (also what the tests run); safe to call again after cleanup.
void Initialize();
void Cleanup();
bool IsInitialized();

// The player-loop hooks.
void ProcessGUIInputEvents();
void RepaintGUIForDisplay(int displayIndex);

// Dispatches one event; the event's final type (12 when used) is copied back.
void ProcessGUIEvent(GuiInputEvent& event, bool isInputEvent);

// Runs one behaviour's "OnGUI" (or the body the tests give) for a display between BeginGUI and
// EndGUI; true when the event ended as used.
bool DoOnGUI(int displayIndex, ControlIdList& idList, int layoutFlag, int skinMode, ScriptingMethod method,
             ScriptingObjectPtr instance, int instanceID);
// The same pass around any body; the body returns the exception it raised, or null.
bool RunGUIPass(int displayIndex, ControlIdList& idList, int layoutFlag, int skinMode, int instanceID,
                ScriptingExceptionPtr (*body)(void* user), void* user);

// The listener list (registration order); a node is moved to the end when added again.
void AddGUIListener(BehaviourListNode& node);
void SetListenerOps(const GUIListenerOps& ops);
const GUIListenerOps& GetListenerOps();
void SetManagedCalls(const GUIManagedCalls& calls);
const GUIManagedCalls& GetManagedCalls();
// Lends the serializer the copies between style records and its form of a GUIStyle script
// field (installed at start-up, taken back at shutdown).
void InstallStyleSerialization(bool installed);
// The engine's own tables.
GUIListenerOps DefaultListenerOps();
GUIManagedCalls DefaultManagedCalls();

DisplayGUIContext& GetDisplayGUIContext(int displayIndex);
DisplayGUIContext& GetCurrentDisplayGUIContext();
GUIControlRegistry& GetControlRegistry();
void PushGUIDisplay(int displayIndex);
void PopGUIDisplay();
int GetGUIDisplay();

void BeginGUIPass(DisplayGUIContext& context, ControlIdList* idList);
void EndGUIPass(DisplayGUIContext& context);

int32_t GetControlID(DisplayGUIContext& context, int hint, int focusType, const GUIRectf* rect = nullptr);
int32_t GetControlID(int hint, int focusType, const GUIRectf* rect = nullptr);
int GetFilteredEventType(const GuiInputEvent& event);
int GetEventTypeForControl(int controlID);
int GetEventTypeForControl(const DisplayGUIContext& context, int controlID);
// The keyboard control Tab (forward) or shift-Tab moves to; 0 when none.
int32_t FindNextKeyboardControl(ControlIdList* const* lists, size_t count, bool forward);

float GetGUICursorFlashTime(int displayIndex);
bool GetMouseOverGUI();
// The event the repaint of a display starts from (the newest queued one of that display).
const GuiInputEvent& GetLastEvent(int displayIndex);

// A managed event's record becomes the current event of its display's context (a private event
// the context owned is freed); ForgetNativeEvent is called before such a record is freed.
void InstallNativeEvent(GuiInputEvent* event);
void ForgetNativeEvent(GuiInputEvent* event);
} // namespace IMGUI
