/*
 * Delivers input events and repaints to the listening behaviours, one display at a time, and hands
 * out the control ids and filtered event types that GUI code asks for. ProcessGUIInputEvents and
 * RepaintGUIForDisplay both feed ProcessGUIEvent, which copies the event into the display's
 * context, moves the lasting state in, calls the listeners through s_ListenerOps and moves the
 * state out again. RunGUIPass wraps one listener's body and opens the id list that GetControlID
 * reads. Initialize must run before a context or the registry is asked for, since it creates them
 * on the heap and Cleanup frees them.
 */
#include "Runtime/IMGUI/IMGUIModule.h"

#include <cstring>
#include <new>

#include "Platform/UIKit/Keyboard.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/IMGUI/GUIText.h"
#include "Runtime/IMGUI/GUITextRendering.h"
#include "Runtime/IMGUI/GUIWindows.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/Behaviour.h"
#include "Runtime/EngineServices/Input/InputManager.h"
#include "Runtime/EngineServices/TimeManager.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

// [SECTION] Module state
namespace
{
// The part of a display's GUI state that lasts between events. MoveStateIn and MoveStateOut carry
// it to and from the display's context around one ProcessGUIEvent call.
struct PersistentDisplayState
{
    int32_t keyboardControl = 0;
    int32_t focusedContext = 1;
    // Held by one side at a time: null here while the context has the set. Cleanup relies on this
    // when it destroys both pointers.
    GUIWindowSet* windows = nullptr;
};

// One behaviour of the current event's layout list (also the callback list): the node and the
// instance id of its owner, checked before each call because an earlier "OnGUI" may destroy it.
struct GUICallbackEntry
{
    BehaviourListNode* node;
    Behaviour* owner;
    InstanceID ownerID;
};

// Allocated by Initialize; a non-null s_Dispatch is what marks the module as initialized.
struct GUIDispatchState
{
    BehaviourList listeners;
    bool mouseOverGUI = false;
    dynamic_array<GUICallbackEntry> callbacks{kMemEditorGui};
    // Realtime since start-up of the last mouse-button or key-down event, per display.
    float inputTimes[kGUIDisplayCount] = {};
    // Newest queued event per display, kept so that a repaint with no new input still has an event
    // to start from.
    GuiInputEvent lastEvents[kGUIDisplayCount];
    PersistentDisplayState persistent[kGUIDisplayCount];
};

GUIDispatchState* s_Dispatch = nullptr;
DisplayGUIContext* s_Contexts[kGUIDisplayCount] = {};
GUIControlRegistry* s_Registry = nullptr;
// Nested displays; s_DisplayTop is the index of the top entry, -1 when empty. ProcessGUIEvent
// pushes its display for the length of the dispatch, so calls without a display argument find the
// right context.
int32_t s_DisplayStack[128];
int s_DisplayTop = -1;
// This table and the next outlive Cleanup, so a later Initialize finds them filled and keeps them.
GUIListenerOps s_ListenerOps = {};
GUIManagedCalls s_ManagedCalls = {};

// The owner pointer is compared but not followed, so the test also works once the owner has been
// destroyed.
bool IsAlive(const GUICallbackEntry& entry)
{
    // Test listeners have no owner object.
    return entry.owner == nullptr || Object::FindByInstanceID(entry.ownerID, false) == entry.owner;
}

bool CallEntry(const GUICallbackEntry& entry, int layoutFlag, int displayIndex)
{
    // Liveness comes first because the node belongs to its behaviour and must not be dereferenced
    // after that is gone. False reads as "event not used" to the callers.
    if (!IsAlive(entry) || s_ListenerOps.call == nullptr)
        return false;
    return s_ListenerOps.call(*entry.node, layoutFlag, 0, displayIndex);
}

void MoveStateIn(int d)
{
    DisplayGUIContext& c = *s_Contexts[d];
    PersistentDisplayState& p = s_Dispatch->persistent[d];
    c.keyboardControl = p.keyboardControl;
    c.focusedContext = p.focusedContext;
    c.windows = p.windows;
    p.windows = nullptr;
}

// Mirror of MoveStateIn. If a path skipped it, persistent.windows would stay null and the next
// MoveStateIn would overwrite the context's pointer with that null, losing the window set.
void MoveStateOut(int d)
{
    DisplayGUIContext& c = *s_Contexts[d];
    PersistentDisplayState& p = s_Dispatch->persistent[d];
    p.keyboardControl = c.keyboardControl;
    p.focusedContext = c.focusedContext;
    p.windows = c.windows;
    c.windows = nullptr;
}

GuiInputEvent* NewEvent(int displayIndex)
{
    // Placement new over a labelled allocation: release it with FreeEvent, not with delete.
    return new (ZAVEL_MALLOC(kMemEditorGui, sizeof(GuiInputEvent))) GuiInputEvent(displayIndex);
}

void FreeEvent(GuiInputEvent* event)
{
    event->~GuiInputEvent();
    ZAVEL_FREE(kMemEditorGui, event);
}
} // namespace

// [SECTION] Start-up and shutdown
namespace IMGUI
{
void Initialize()
{
    if (s_Dispatch != nullptr)
        return;
    // A table counts as installed once its call entry is set.
    if (s_ListenerOps.call == nullptr)
        s_ListenerOps = DefaultListenerOps();
    // A table a test installed stays; an empty one gets the engine's.
    const GUIManagedCalls none = {};
    if (std::memcmp(&s_ManagedCalls, &none, sizeof(none)) == 0)
        s_ManagedCalls = DefaultManagedCalls();
    s_Dispatch = new (ZAVEL_MALLOC(kMemEditorGui, sizeof(GUIDispatchState))) GUIDispatchState();
    // Gives each stored event its own display index, so GetLastEvent is right even before any
    // input arrives.
    for (int d = 0; d < kGUIDisplayCount; ++d)
        s_Dispatch->lastEvents[d] = GuiInputEvent(d);
    s_Registry = new (ZAVEL_MALLOC(kMemEditorGui, sizeof(GUIControlRegistry))) GUIControlRegistry();
    for (int d = 0; d < kGUIDisplayCount; ++d)
    {
        DisplayGUIContext* c = new (ZAVEL_MALLOC(kMemEditorGui, sizeof(DisplayGUIContext))) DisplayGUIContext();
        c->registry = s_Registry;
        // A private event keeps Event() valid from the start; ownsEvent tells Cleanup and
        // InstallNativeEvent that they have to free it.
        c->currentEvent = NewEvent(d);
        c->ownsEvent = true;
        c->displayIndex = d;
        s_Contexts[d] = c;
    }
    s_DisplayTop = -1;
    // The text module measures and draws the GUI's text; a table a test installed stays.
    if (GetGUITextFunctions() == nullptr)
        SetGUITextFunctions(GetTextModuleGUITextFunctions());
}

void Cleanup()
{
    if (s_Dispatch == nullptr)
        return;
    for (int d = 0; d < kGUIDisplayCount; ++d)
    {
        DisplayGUIContext* c = s_Contexts[d];
        // A record put in by InstallNativeEvent is not the context's to free.
        if (c->ownsEvent)
            FreeEvent(c->currentEvent);
        DestroyGUIWindowSet(c->windows);
        c->~DisplayGUIContext();
        ZAVEL_FREE(kMemEditorGui, c);
        s_Contexts[d] = nullptr;
        DestroyGUIWindowSet(s_Dispatch->persistent[d].windows);
    }
    // Listener nodes belong to their behaviours: unlink them, do not free them.
    while (!s_Dispatch->listeners.Empty())
        s_Dispatch->listeners.head.next->RemoveFromList();
    // The nodes must be unlinked by now: the list head lives inside this object, and linked nodes
    // would keep pointing into freed memory.
    s_Dispatch->~GUIDispatchState();
    ZAVEL_FREE(kMemEditorGui, s_Dispatch);
    s_Dispatch = nullptr;
    s_Registry->~GUIControlRegistry();
    ZAVEL_FREE(kMemEditorGui, s_Registry);
    s_Registry = nullptr;
    s_DisplayTop = -1;
    // Takes back the text module's table but leaves any other one in place.
    if (GetGUITextFunctions() == GetTextModuleGUITextFunctions())
        SetGUITextFunctions(nullptr);
}

bool IsInitialized() { return s_Dispatch != nullptr; }

void SetListenerOps(const GUIListenerOps& ops) { s_ListenerOps = ops; }
const GUIListenerOps& GetListenerOps() { return s_ListenerOps; }
void SetManagedCalls(const GUIManagedCalls& calls) { s_ManagedCalls = calls; }
const GUIManagedCalls& GetManagedCalls() { return s_ManagedCalls; }

void AddGUIListener(BehaviourListNode& node)
{
    // A node added while the module is down is dropped, not kept for a later Initialize.
    if (s_Dispatch == nullptr)
        return;
    node.RemoveFromList();
    s_Dispatch->listeners.PushBack(node);
}

// [SECTION] Displays and contexts
DisplayGUIContext& GetDisplayGUIContext(int displayIndex)
{
    // An index outside 0 to 7, such as -1 or 8, falls back to display 0.
    if (displayIndex < 0 || displayIndex >= kGUIDisplayCount)
        displayIndex = 0;
    return *s_Contexts[displayIndex];
}

DisplayGUIContext& GetCurrentDisplayGUIContext() { return *s_Contexts[GetGUIDisplay()]; }
GUIControlRegistry& GetControlRegistry() { return *s_Registry; }

void PushGUIDisplay(int displayIndex)
{
    if (s_DisplayTop + 1 >= int(sizeof(s_DisplayStack) / sizeof(s_DisplayStack[0])))
    {
        ErrorString("GUI display stack overflow");
        return;
    }
    // Stored as given; GetGUIDisplay maps an out-of-range index to 0 when it reads it.
    s_DisplayStack[++s_DisplayTop] = displayIndex;
}

void PopGUIDisplay()
{
    if (s_DisplayTop >= 0)
        --s_DisplayTop;
}

int GetGUIDisplay()
{
    // With an empty stack, GUI calls made outside a dispatch work on display 0.
    if (s_DisplayTop < 0)
        return 0;
    const int d = s_DisplayStack[s_DisplayTop];
    return d >= 0 && d < kGUIDisplayCount ? d : 0;
}

float GetGUICursorFlashTime(int displayIndex)
{
    if (s_Dispatch == nullptr || displayIndex < 0 || displayIndex >= kGUIDisplayCount)
        return 0.0f;
    return s_Dispatch->inputTimes[displayIndex];
}

bool GetMouseOverGUI() { return s_Dispatch != nullptr && s_Dispatch->mouseOverGUI; }

const GuiInputEvent& GetLastEvent(int displayIndex)
{
    if (displayIndex < 0 || displayIndex >= kGUIDisplayCount)
        displayIndex = 0;
    return s_Dispatch->lastEvents[displayIndex];
}

// [SECTION] GUI passes and control ids
void BeginGUIPass(DisplayGUIContext& context, ControlIdList* idList)
{
    // GetControlID reads this list from here on. With null it hands out a fresh id on each call,
    // so ids do not repeat from pass to pass.
    context.currentIdList = idList;
    // Colours and flags that an earlier pass changed must not leak into this one.
    context.color = context.backgroundColor = context.contentColor = ColorRGBAf(1, 1, 1, 1);
    context.enabled = 1;
    context.changed = 0;
    // Also rewinds the cursor, which is what lets the same sequence of hints find the same ids
    // again.
    if (idList != nullptr)
        idList->ResetNavigation();
    ++context.guiDepth;
}

void EndGUIPass(DisplayGUIContext& context)
{
    // Has to match each BeginGUIPass, or guiDepth drifts; RunGUIPass therefore calls it on the
    // exception path too.
    context.currentIdList = nullptr;
    --context.guiDepth;
}

int32_t GetControlID(DisplayGUIContext& context, int hint, int focusType, const GUIRectf*)
{
    GUIControlRegistry& registry = *context.registry;
    ControlIdList* list = context.currentIdList;
    if (list == nullptr)
        return registry.nextControlId++;
    const GuiInputEvent& ev = context.Event();
    // Once the event is used, the remaining controls of the pass get -1 and the list is left
    // alone. The next pass rewinds the cursor anyway.
    if (ev.type == kGUIUsed)
        return -1;

    const bool keyboard = IsKeyboardFocusable(focusType);
    int32_t id = 0;
    // Searches forward from the cursor. With entries (hint 10, id 5) and (hint 20, id 6), asking
    // for 10 then 20 gives 5 and 6. Asking for 20 first moves the cursor to 2, so a following 10
    // is no longer found and gets a new entry.
    for (size_t i = list->cursor; i < list->entries.size(); ++i)
    {
        if (list->entries[i].hint == hint)
        {
            list->cursor = i + 1;
            id = list->entries[i].id;
            break;
        }
    }
    // 0 can stand for "not found" because the id counter starts at 1.
    if (id == 0)
    {
        id = registry.nextControlId++;
        list->entries.push_back(ControlIdEntry{hint, id, keyboard});
        list->cursor = list->entries.size();
    }

    // Tab arrives as a key-down, so navigation is recorded just for that type. With keyboard ids
    // 5, 6, 7 and keyboardControl 6, the list ends up with first 5, previous 5, next 7 and last 7.
    if (ev.type == kGUIKeyDown && context.enabled == 1 && keyboard)
    {
        if (list->navState == ControlIdList::kFound)
        {
            list->nextKeyboardId = id;
            list->navState = ControlIdList::kNextRecorded;
        }
        else if (list->navState == ControlIdList::kSearching)
        {
            if (list->firstKeyboardId == -1)
                list->firstKeyboardId = id;
            if (id == context.keyboardControl)
            {
                list->navState = ControlIdList::kFound;
                list->hasKeyboardControl = true;
            }
            else
                list->previousKeyboardId = id;
        }
        list->lastKeyboardId = id;
    }
    return id;
}

int32_t GetControlID(int hint, int focusType, const GUIRectf* rect)
{
    return GetControlID(GetCurrentDisplayGUIContext(), hint, focusType, rect);
}

int GetFilteredEventType(const GuiInputEvent& event)
{
    // The context comes from the event's own display, not from the display stack.
    const DisplayGUIContext& c = GetDisplayGUIContext(event.displayIndex);
    const int type = event.type;
    if (c.enabled)
    {
        // These types are ignored outside the clip; mouse moves and drags are not among them and
        // pass through.
        const bool pointer = type == kGUIMouseDown || type == kGUIMouseUp || type == kGUIDragUpdated ||
                             type == kGUIDragPerform || type == kGUIContextClick;
        return pointer && !c.clip.IsMouseInsideClip() ? kGUIIgnore : type;
    }
    // A disabled GUI still has to be laid out and drawn, so those types survive along with Used.
    return type == kGUIRepaint || type == kGUILayout || type == kGUIUsed ? type : kGUIIgnore;
}

int GetEventTypeForControl(int controlID) { return GetEventTypeForControl(GetCurrentDisplayGUIContext(), controlID); }

int GetEventTypeForControl(const DisplayGUIContext& c, int controlID)
{
    const GuiInputEvent& ev = c.Event();
    const int hot = c.registry->hotControl;
    // With no hot control the plain filter decides. With one, the code below lets that control
    // receive mouse events outside the clip, so a drag that leaves it can still end there.
    if (hot == 0)
        return GetFilteredEventType(ev);
    const int type = ev.type;
    const bool inside = c.clip.IsMouseInsideClip();
    // The control with keyboard focus gets keys and scrolling wherever the mouse is; others need
    // it inside the clip.
    if (type == kGUIKeyDown || type == kGUIKeyUp || type == kGUIScrollWheel)
    {
        if (!c.enabled)
            return kGUIIgnore;
        return inside || controlID == hot || controlID == c.keyboardControl ? type : kGUIIgnore;
    }
    // The range covers types 0 to 3: down, up, move and drag.
    if (type >= kGUIMouseDown && type <= kGUIMouseDrag)
    {
        if (!c.enabled)
            return kGUIIgnore;
        return inside || controlID == hot ? type : kGUIIgnore;
    }
    // While a control is hot, the remaining types pass unfiltered, even when the GUI is disabled.
    return type;
}

int32_t FindNextKeyboardControl(ControlIdList* const* lists, size_t count, bool forward)
{
    const int n = int(count);
    if (n == 0)
        return 0;
    // Index of the list holding the keyboard control, or -1 when none does.
    int q = -1;
    for (int i = 0; i < n; ++i)
        if (lists[i]->hasKeyboardControl)
        {
            q = i;
            break;
        }
    if (forward)
    {
        // A next id of -1 means that the focused control is the last in its list, so the search
        // goes on to the following lists.
        if (q >= 0 && lists[q]->nextKeyboardId != -1)
            return lists[q]->nextKeyboardId;
        // With 3 lists and q = 1 the order is 2, 0, 1: the focused list comes last, which wraps
        // Tab around inside a single list.
        const int start = q >= 0 ? (q + 1) % n : 0;
        for (int k = 0; k < n; ++k)
            if (lists[(start + k) % n]->firstKeyboardId != -1)
                return lists[(start + k) % n]->firstKeyboardId;
        return 0;
    }
    if (q >= 0 && lists[q]->previousKeyboardId != -1)
        return lists[q]->previousKeyboardId;
    // With 3 lists and q = 0 the order is 2, 1, 0.
    for (int k = 1; k <= n; ++k)
    {
        // From the list before q down to q itself; without q from the last list down.
        const int i = q >= 0 ? (q - k + n) % n : n - k;
        if (lists[i]->lastKeyboardId != -1)
            return lists[i]->lastKeyboardId;
    }
    return 0;
}

// [SECTION] One behaviour's GUI call
bool RunGUIPass(int displayIndex, ControlIdList& idList, int layoutFlag, int skinMode, int instanceID,
                ScriptingExceptionPtr (*body)(void* user), void* user)
{
    DisplayGUIContext& c = GetDisplayGUIContext(displayIndex);
    c.clip.BeginFrame(c.Event());
    BeginGUIPass(c, &idList);
    if (s_ManagedCalls.beginGUI != nullptr)
        s_ManagedCalls.beginGUI(skinMode, instanceID, layoutFlag);
    // The body hands its exception back as a value, so the clean-up below runs either way.
    ScriptingExceptionPtr exception = body(user);
    if (exception != nullptr)
    {
        // When the GUI's own exit raised the exception, nothing is logged and the function still
        // reports whether the event was used. Any other exception is logged and returns false.
        const bool ownExit = s_ManagedCalls.endGUIFromException != nullptr && s_ManagedCalls.endGUIFromException(exception);
        // The body may have left with clips still pushed, so the stack is cleared instead of
        // ending the frame normally.
        c.clip.Clear();
        EndGUIPass(c);
        if (!ownExit)
        {
            Scripting::LogException(exception, instanceID, "");
            return false;
        }
    }
    else
    {
        if (s_ManagedCalls.endGUI != nullptr)
            s_ManagedCalls.endGUI(layoutFlag);
        EndGUIPass(c);
        c.clip.EndFrame(c.Event());
    }
    return c.Event().type == kGUIUsed;
}

// [SECTION] Event dispatch
void ProcessGUIEvent(GuiInputEvent& event, bool isInputEvent)
{
    if (s_Dispatch == nullptr)
        return;
    const int d = event.displayIndex;
    if (d < 0 || d >= kGUIDisplayCount)
        return;
    DisplayGUIContext& c = *s_Contexts[d];

    // Runs before the event is copied: if the managed side installs its own record through
    // InstallNativeEvent, the copy then lands in that record.
    if (s_ManagedCalls.makeMasterEventCurrent != nullptr)
        s_ManagedCalls.makeMasterEventCurrent(d);
    *c.currentEvent = event;

    PushGUIDisplay(d);
    MoveStateIn(d);
    c.pixelsPerPoint = 1.0f;
    c.clip.pixelsPerPoint = 1.0f;

    // Without listeners the state still makes its round trip and the mouse-over flag drops; the
    // caller's event keeps its type.
    if (s_Dispatch->listeners.Empty())
    {
        MoveStateOut(d);
        GUIWindowSet::ReleaseHandles(s_Dispatch->persistent[d].windows);
        s_Dispatch->mouseOverGUI = false;
        PopGUIDisplay();
        return;
    }

    // Remembered because the layout pass overwrites the type in the shared record.
    const int type0 = c.Event().type;
    int tabDirection = 0;
    // Matches the tab character 9 and also 25, since 9 | 16 = 25 and 25 | 16 = 25. Modifier bit 1
    // (shift) reverses the direction.
    if (type0 == kGUIKeyDown && (c.Event().character | 16) == 25)
        tabDirection = (c.Event().modifiers & 1) != 0 ? -1 : 1;

    // A snapshot of the listeners: behaviours added or removed by the calls below do not disturb
    // this event's walk.
    dynamic_array<GUICallbackEntry> snapshot(kMemEditorGui);
    for (BehaviourListNode* n = s_Dispatch->listeners.head.next; n != &s_Dispatch->listeners.head; n = n->next)
        snapshot.push_back(GUICallbackEntry{n, n->owner, n->owner != nullptr ? n->owner->GetInstanceID() : 0});

    dynamic_array<GUICallbackEntry>& callbacks = s_Dispatch->callbacks;
    callbacks.clear();
    callbacks.reserve(snapshot.size());
    bool directUsed = false;
    dynamic_array<GUICallbackEntry> layoutList(kMemEditorGui);
    layoutList.reserve(snapshot.size());
    for (size_t i = 0; i < snapshot.size(); ++i)
    {
        const GUICallbackEntry& e = snapshot[i];
        // Bit d of the mask selects display d: a mask of 5 (binary 101) reaches displays 0 and 2.
        // The liveness test must stay first, as displayMask reads the node.
        if (!IsAlive(e) || (s_ListenerOps.displayMask(*e.node) & (1 << d)) == 0)
            continue;
        if (!s_ListenerOps.useGUILayout(*e.node))
        {
            // Once a direct listener has used the event, later direct ones are skipped, but the
            // loop goes on collecting layout listeners, which still get their layout pass.
            if (!directUsed && CallEntry(e, 0, d))
                directUsed = true;
        }
        else
            layoutList.push_back(e);
    }

    const bool hasModal = c.windows != nullptr && c.windows->GetModal() != nullptr;

    if (!layoutList.empty())
    {
        c.Event().type = kGUILayout;
        GUIWindowSet::DispatchEvent(c, true, !hasModal);
        for (size_t i = 0; i < layoutList.size(); ++i)
        {
            CallEntry(layoutList[i], 1, d);
            // Added even when the call just destroyed the owner; later steps check liveness again.
            callbacks.push_back(layoutList[i]);
        }
        c.clip.BeginFrame(c.Event());
        GUIWindowSet::FinishEvent(c, !hasModal);
        c.clip.EndFrame(c.Event());
        // A direct listener that used the event keeps it used.
        c.Event().type = directUsed ? kGUIUsed : type0;
    }

    bool used = directUsed;
    if (!isInputEvent)
    {
        // A repaint starts mouse-over from zero, and whatever the context holds after the calls is
        // published at the end.
        c.mouseOverGUI = 0;
        s_Dispatch->mouseOverGUI = false;
        GUIWindowSet::DispatchEvent(c, true, !hasModal);
        // The decrement in the condition lets an unsigned index run from size - 1 down to 0, and
        // an empty list skips the loop.
        for (size_t i = callbacks.size(); i-- > 0;)
        {
            CallEntry(callbacks[i], 1, d);
            // The first listener is painted last, so the windows finish after the behaviours have
            // been painted.
            if (i == 0)
            {
                c.clip.BeginFrame(c.Event());
                GUIWindowSet::FinishEvent(c, !hasModal);
                c.clip.EndFrame(c.Event());
            }
        }
        // Asked again after the layout pass: a window first shown there is drawn in this repaint.
        if (c.windows != nullptr && c.windows->GetModal() != nullptr)
        {
            c.clip.BeginFrame(c.Event());
            GUIWindowSet::RepaintModal(c);
            c.clip.EndFrame(c.Event());
        }
    }
    else
    {
        // Input starts from the answer the previous event or repaint left.
        c.mouseOverGUI = s_Dispatch->mouseOverGUI ? 1 : 0;
        if (!directUsed)
        {
            for (size_t i = 0; i < callbacks.size(); ++i)
            {
                // Windows are offered the event before the first behaviour. If they use it, that
                // behaviour's pass ends with a used event and the loop stops.
                if (i == 0)
                    GUIWindowSet::DispatchEvent(c, true, !hasModal);
                const bool u = CallEntry(callbacks[i], 1, d);
                if (i == 0)
                    GUIWindowSet::FinishEvent(c, !hasModal);
                if (u)
                {
                    used = true;
                    break;
                }
            }
        }
        // A click on nothing drops keyboard focus.
        if (type0 == kGUIMouseDown && !used)
            c.keyboardControl = 0;
        if ((type0 == kGUIMouseDown || type0 == kGUIMouseUp) && used)
            c.mouseOverGUI = 1;
    }

    // Requires an unused event: a walk that stopped early would leave later lists without
    // navigation data for this key-down.
    if (tabDirection != 0 && !used && !callbacks.empty())
    {
        dynamic_array<ControlIdList*> lists(kMemEditorGui);
        for (size_t i = 0; i < callbacks.size(); ++i)
            if (IsAlive(callbacks[i]))
                lists.push_back(s_ListenerOps.idList(*callbacks[i].node));
        // A result of 0 leaves no control focused.
        c.keyboardControl = FindNextKeyboardControl(lists.data(), lists.size(), tabDirection > 0);
    }

    MoveStateOut(d);
    // The set is back in the persistent state by now, so it is reached from there.
    GUIWindowSet::ReleaseHandles(s_Dispatch->persistent[d].windows);
    s_Dispatch->mouseOverGUI = c.mouseOverGUI != 0;
    if (s_Dispatch->mouseOverGUI && s_ManagedCalls.setMouseMoved != nullptr)
        s_ManagedCalls.setMouseMoved();

    // ProcessGUIInputEvents recognises used events by this copied-back type.
    event.type = c.Event().type;
    PopGUIDisplay();
}

// [SECTION] Player-loop hooks
void ProcessGUIInputEvents()
{
    if (s_Dispatch == nullptr)
        return;
    GUIEventManager& queue = GetGUIEventManager();
    for (int d = 0; d < kGUIDisplayCount; ++d)
    {
        GuiInputEvent newest(d);
        // With nothing queued for a display, its previous event stays.
        if (queue.FindLastForDisplay(d, newest))
            s_Dispatch->lastEvents[d] = newest;
    }
    const TimeManager* time = GetTimeManagerPtr();
    dynamic_array<int32_t> usedIndices(kMemEditorGui);
    // Used events are erased after the walk, so j keeps naming the same event throughout.
    for (int32_t j = 0; j < queue.Count(); ++j)
    {
        GuiInputEvent copy = queue.At(j);
        if (copy.type == kGUIMouseMove)
            continue;
        const int d = copy.displayIndex;
        if ((copy.type == kGUIMouseDown || copy.type == kGUIMouseUp || copy.type == kGUIKeyDown) && d >= 0 &&
            d < kGUIDisplayCount)
            s_Dispatch->inputTimes[d] = time != nullptr ? float(time->GetRealtimeSinceStartup()) : 0.0f;
        ProcessGUIEvent(copy, true);
        if (copy.type == kGUIUsed)
            usedIndices.push_back(j);
    }
    // Erases from the back so earlier indices stay valid: with 1 and 3 used, removing 3 first
    // leaves 1 in place.
    for (size_t i = usedIndices.size(); i-- > 0;)
        queue.EraseAt(usedIndices[i]);
}

void RepaintGUIForDisplay(int displayIndex)
{
    if (s_Dispatch == nullptr || displayIndex < 0 || displayIndex >= kGUIDisplayCount)
        return;
    if (InputManager* input = GetInputManager())
        input->SetTextFieldInput(false);
    // A copy, so the stored event keeps its original type for GetLastEvent.
    GuiInputEvent event = s_Dispatch->lastEvents[displayIndex];
    event.type = kGUIRepaint;
    event.displayIndex = displayIndex;
    ProcessGUIEvent(event, false);
    // The on-screen keyboard covers the main display's game and GUI alike.
    if (displayIndex == 0)
        KeyboardDrawOverlay();
}

void InstallNativeEvent(GuiInputEvent* event)
{
    DisplayGUIContext& c = GetDisplayGUIContext(event->displayIndex);
    // Installing the current record again must not reach the free below, which could release the
    // very event being installed.
    if (c.currentEvent == event)
        return;
    if (c.ownsEvent)
        FreeEvent(c.currentEvent);
    c.currentEvent = event;
    c.ownsEvent = false;
}

void ForgetNativeEvent(GuiInputEvent* event)
{
    // A managed event freed while a context still points at it: the context gets a private one.
    for (int d = 0; d < kGUIDisplayCount && s_Dispatch != nullptr; ++d)
        if (s_Contexts[d]->currentEvent == event)
        {
            // The old pointer is replaced without a free, because the caller frees that record
            // itself.
            s_Contexts[d]->currentEvent = NewEvent(d);
            s_Contexts[d]->ownsEvent = true;
        }
}
} // namespace IMGUI
