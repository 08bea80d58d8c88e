/*
 * Keeps one modal window per display and decides when its script function runs. ShowWindow only
 * records the window and the GUI state around the call; RunWindow later replays that state and
 * calls the function. For an event, DispatchEvent comes before the behaviours and FinishEvent
 * after them: layout runs the window in FinishEvent, repaint in RepaintModal, and other events in
 * DispatchEvent. The set hangs off the display context and is created by the first ShowWindow, so
 * the other entry points accept a context without one.
 */
#include "Runtime/IMGUI/GUIWindows.h"

#include <new>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

namespace
{
void FreeHandle(uint32_t& handle)
{
    if (handle != 0)
        Scripting::FreeGCHandle(handle);
    // Zeroing lets the same record be released repeatedly, as ShowWindow, ReleaseHandles and
    // DestroyWindow may each do, while every handle is freed once.
    handle = 0;
}

uint32_t NewHandle(ScriptingObjectPtr object) { return object != nullptr ? Scripting::NewGCHandle(object) : 0; }

ScriptingObjectPtr Target(uint32_t handle) { return handle != 0 ? Scripting::GetGCHandleTarget(handle) : nullptr; }

void ReleaseWindowHandles(GUIWindowRecord& w)
{
    FreeHandle(w.function);
    FreeHandle(w.skin);
    FreeHandle(w.style);
}
} // namespace

SavedGUIState SaveGUIState(DisplayGUIContext& context)
{
    SavedGUIState s;
    s.matrix = context.clip.GetMatrix();
    s.color = context.color;
    s.contentColor = context.contentColor;
    s.backgroundColor = context.backgroundColor;
    s.enabled = context.enabled != 0;
    return s;
}

void RestoreGUIState(DisplayGUIContext& context, const SavedGUIState& s)
{
    context.clip.SetMatrix(context.Event(), s.matrix);
    context.color = s.color;
    context.contentColor = s.contentColor;
    context.backgroundColor = s.backgroundColor;
    context.enabled = s.enabled ? 1 : 0;
}

GUIWindowSet::GUIWindowSet() : m_Windows(kMemEditorGui) {}

GUIWindowSet::~GUIWindowSet()
{
    for (size_t i = 0; i < m_Windows.size(); ++i)
        DestroyWindow(m_Windows[i]);
    DestroyWindow(m_Modal);
}

void GUIWindowSet::DestroyWindow(GUIWindowRecord* window)
{
    if (window == nullptr)
        return;
    // The record holds its handles as plain integers, so its destructor would not free them.
    ReleaseWindowHandles(*window);
    // Records are built with placement new in memory from ZAVEL_MALLOC, so the destructor is
    // called by hand and the memory goes back under the same label.
    window->~GUIWindowRecord();
    ZAVEL_FREE(kMemEditorGui, window);
}

// The caller's pointer is not cleared; a context still holding it must drop it.
void DestroyGUIWindowSet(GUIWindowSet* set)
{
    if (set == nullptr)
        return;
    set->~GUIWindowSet();
    ZAVEL_FREE(kMemEditorGui, set);
}

GUIRectf GUIWindowSet::ShowWindow(DisplayGUIContext& context, int id, const GUIRectf& clientRect, ScriptingObjectPtr function,
                                  const NativeGUIContent& title, ScriptingObjectPtr style, ScriptingObjectPtr skin,
                                  bool forceRect, bool isModal)
{
    if (context.windows == nullptr)
        context.windows = new (ZAVEL_MALLOC(kMemEditorGui, sizeof(GUIWindowSet))) GUIWindowSet();
    GUIWindowSet& set = *context.windows;
    // m_Current is set only while RunWindow is running, so this catches a window function that
    // tries to show another window.
    if (set.m_Current != nullptr)
    {
        ErrorString("GUI Error: You called GUI.Window inside a another window's function. Ensure to call it in a OnGUI code path.");
        return GUIRectf();
    }
    (void)isModal; // every window of this system is modal

    GUIWindowRecord* w = nullptr;
    // A repeated id reuses its record and so keeps the control id list and any pending move. A
    // different id is refused while the first window lives, and the caller gets its own rectangle
    // back.
    if (set.m_Modal != nullptr && set.m_Modal->id == id)
        w = set.m_Modal;
    else if (set.m_Modal != nullptr)
    {
        ReportLogMessage("You cannot show two modal windows at once", 0, "Runtime/IMGUI/GUIWindows", __LINE__, kLogModeError, 0);
        return clientRect;
    }
    else
    {
        w = new (ZAVEL_MALLOC(kMemEditorGui, sizeof(GUIWindowRecord))) GUIWindowRecord();
        w->id = id;
        set.m_Modal = w;
    }

    // A rectangle set by MoveWindow wins over the script's once. If the script passes x = 10 and
    // MoveWindow set x = 50, the next call returns 50, and the script is expected to pass that
    // back, because the call after it takes clientRect again.
    if (w->moved)
        w->moved = false;
    else
        w->rect = clientRect;
    w->title = title;
    // The old handles must go before the new ones are stored, or they would leak on every repeated
    // call.
    ReleaseWindowHandles(*w);
    w->style = NewHandle(style);
    w->function = NewHandle(function);
    w->skin = NewHandle(skin);
    // Keeps the window alive: FinishEvent destroys it at the end of a layout in which this was not
    // set again.
    w->used = true;
    w->enabled = context.enabled != 0;
    w->color = context.color;
    w->backgroundColor = context.backgroundColor;
    w->contentColor = context.contentColor;
    w->matrix = context.clip.GetMatrix();
    w->forceRect = forceRect;
    return w->rect;
}

// Needs c.windows to be set. Colours, matrix and the enabled flag are left as the window changed
// them; DispatchEvent and FinishEvent save and restore them around the call.
void GUIWindowSet::RunWindow(GUIWindowRecord& w, DisplayGUIContext& c)
{
    GUIWindowSet& set = *c.windows;
    c.color = w.color;
    c.backgroundColor = w.backgroundColor;
    c.contentColor = w.contentColor;
    c.enabled = w.enabled ? 1 : 0;
    c.clip.SetMatrix(c.Event(), w.matrix);
    set.m_Current = &w;

    const bool repaint = c.Event().type == kGUIRepaint;
    // Tested before the window's clip is pushed, because w.rect is expressed in the coordinates
    // outside the window.
    const bool mouseInside = w.rect.Contains(c.Event().position);
    if (repaint && mouseInside)
        c.mouseOverGUI = 1;
    const int32_t saved = c.focusedContext;
    c.focusedContext = saved && set.m_FocusedWindow == w.id ? 1 : 0;

    if (repaint)
        if (const GUIStyle* style = GetNativeStyleOfManaged(Target(w.style)))
            style->Draw(c, w.rect, w.title, mouseInside, false, set.m_FocusedWindow == w.id, false);

    c.clip.Push(c.Event(), w.rect, Vector2f(), Vector2f());
    // The window's controls use the id list in its own record, so the outer list is remembered
    // here and put back after the pass.
    ControlIdList* previousIds = c.currentIdList;
    IMGUI::BeginGUIPass(c, &w.idList);
    c.focusedContext = set.m_FocusedWindow == w.id ? 1 : 0;

    ScriptingExceptionPtr exception = nullptr;
    const GUIManagedCalls& calls = IMGUI::GetManagedCalls();
    if (calls.callWindowDelegate != nullptr)
        calls.callWindowDelegate(Target(w.function), w.id, Target(w.skin), w.forceRect ? 1 : 0, w.rect.width, w.rect.height,
                                 Target(w.style), &exception);
    if (exception != nullptr)
    {
        // An exception that the managed side recognises as its own way of leaving the GUI is a
        // normal end and is not logged. Either way control continues below, so the pass and the
        // clip are closed.
        const bool ownExit = calls.endGUIFromException != nullptr && calls.endGUIFromException(exception);
        if (!ownExit)
            Scripting::LogException(exception, 0, "");
    }

    IMGUI::EndGUIPass(c);
    c.currentIdList = previousIds;
    c.clip.Pop(c.Event());
    set.m_Current = nullptr;
    c.focusedContext = saved;
}

void GUIWindowSet::DispatchEvent(DisplayGUIContext& c, bool withClipFrame, bool noModal)
{
    (void)noModal;
    GUIWindowSet* set = c.windows;
    if (set == nullptr)
        return;
    const SavedGUIState saved = SaveGUIState(c);
    if (withClipFrame)
        c.clip.BeginFrame(c.Event());

    GUIWindowRecord* target = nullptr;
    // Taken before the window runs, since its function may change the event's type.
    const int type = c.Event().type;
    switch (type)
    {
        case kGUIMouseDown:
            // A press anywhere moves the focus to the modal window, even outside its rectangle;
            // without one, no window has focus.
            set->m_FocusedWindow = -1;
            if (set->m_Modal != nullptr)
            {
                set->m_Modal->depth = -1;
                set->m_FocusedWindow = set->m_Modal->id;
                target = set->m_Modal;
            }
            break;
        case kGUIRepaint:
            // Controls outside the modal window show no hover; no window runs now.
            c.registry->hoverAllowed = set->m_Modal == nullptr;
            return;
        case kGUILayout:
            if (set->m_Modal != nullptr)
                set->m_Modal->used = false;
            break;
        default:
            target = set->m_Modal;
            break;
    }

    // The function handle is 0 after ReleaseHandles until the next ShowWindow; such a window is
    // skipped but still masks the pointer below.
    if (target != nullptr && target->function != 0)
        RunWindow(*target, c);
    // The modal window takes the pointer: the behaviours see presses, releases, moves, drags and
    // wheel turns as ignored.
    if (set->m_Modal != nullptr)
    {
        // The type is read afresh, so an event the window has already changed is judged by its new
        // type. Releases, moves and drags pass while a control is hot, which lets a drag begun
        // elsewhere finish.
        int& t = c.Event().type;
        if (t == kGUIMouseDown || t == kGUIScrollWheel ||
            ((t == kGUIMouseUp || t == kGUIMouseMove || t == kGUIMouseDrag) && c.registry->hotControl == 0))
            t = kGUIIgnore;
    }

    RestoreGUIState(c, saved);
    if (withClipFrame)
        c.clip.EndFrame(c.Event());
}

void GUIWindowSet::FinishEvent(DisplayGUIContext& c, bool noModal)
{
    (void)noModal;
    GUIWindowSet* set = c.windows;
    if (set == nullptr)
        return;
    const SavedGUIState saved = SaveGUIState(c);
    const int type = c.Event().type;
    if (type == kGUIRepaint)
        c.registry->hoverAllowed = set->m_Modal == nullptr;
    else if (type == kGUILayout)
    {
        set->m_FocusedWindow = -1;
        // Dropping an unshown window comes before the run below, so its function is not called
        // once more.
        if (set->m_Modal != nullptr && !set->m_Modal->used)
        {
            DestroyWindow(set->m_Modal);
            set->m_Modal = nullptr;
        }
        if (set->m_Modal != nullptr)
            RunWindow(*set->m_Modal, c);
    }
    RestoreGUIState(c, saved);
    // While a modal window exists its handles must stay: on repaint, RepaintModal still has to
    // call it after this.
    if (type != kGUILayout && set->m_Modal == nullptr)
        ReleaseHandles(set);
}

void GUIWindowSet::RepaintModal(DisplayGUIContext& c)
{
    // Undoes the hover ban set for the behaviours' repaint, so the window's own controls can show
    // hover.
    c.registry->hoverAllowed = true;
    GUIWindowSet* set = c.windows;
    if (set == nullptr)
        return;
    if (set->m_Modal != nullptr)
        RunWindow(*set->m_Modal, c);
    ReleaseHandles(set);
}

void GUIWindowSet::MoveWindow(DisplayGUIContext& c, int id, const GUIRectf& rect)
{
    GUIWindowSet* set = c.windows;
    if (set == nullptr)
        return;
    GUIWindowRecord* w = nullptr;
    for (size_t i = 0; i < set->m_Windows.size() && w == nullptr; ++i)
        if (set->m_Windows[i]->id == id)
            w = set->m_Windows[i];
    if (w == nullptr && set->m_Modal != nullptr && set->m_Modal->id == id)
        w = set->m_Modal;
    // An unchanged rectangle is not marked as moved, as that would make the next ShowWindow ignore
    // the script's rectangle.
    if (w != nullptr && !(w->rect == rect))
    {
        w->rect = rect;
        w->moved = true;
    }
}

GUIRectf GUIWindowSet::GetWindowRect(DisplayGUIContext& c, int id)
{
    GUIWindowSet* set = c.windows;
    if (set == nullptr)
        return GUIRectf();
    for (size_t i = 0; i < set->m_Windows.size(); ++i)
        if (set->m_Windows[i]->id == id)
            return set->m_Windows[i]->rect;
    if (set->m_Modal != nullptr && set->m_Modal->id == id)
        return set->m_Modal->rect;
    return GUIRectf();
}

// Only the handles go; the records keep their rectangles and control ids for the next ShowWindow.
void GUIWindowSet::ReleaseHandles(GUIWindowSet* set)
{
    if (set == nullptr)
        return;
    for (size_t i = 0; i < set->m_Windows.size(); ++i)
        ReleaseWindowHandles(*set->m_Windows[i]);
    if (set->m_Modal != nullptr)
        ReleaseWindowHandles(*set->m_Modal);
}
