// The modal window of a display: shown by a script from "OnGUI", run for every event of its
// display, drawn last, and taking the input the behaviours would otherwise see. A window lives
// from its first ShowWindow until the first layout pass after a frame that did not show it.
// Main thread only.
#pragma once

#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/IMGUI/IMGUIModule.h"

struct GUIWindowRecord
{
    int32_t id = 0;
    ControlIdList idList;
    GUIRectf rect;
    int32_t depth = -1;
    NativeGUIContent title;
    bool used = false;
    bool moved = false;
    bool forceRect = false;
    // GC handles to the managed window function, skin and style; 0 = none. Held only from
    // ShowWindow to the end of the event after it.
    uint32_t function = 0, skin = 0, style = 0;
    ColorRGBAf color{1, 1, 1, 1}, backgroundColor{1, 1, 1, 1}, contentColor{1, 1, 1, 1};
    Matrix4x4f matrix;
    bool enabled = true;
};

struct SavedGUIState
{
    Matrix4x4f matrix;
    ColorRGBAf color, contentColor, backgroundColor;
    bool enabled = true;
};
SavedGUIState SaveGUIState(DisplayGUIContext& context);
void RestoreGUIState(DisplayGUIContext& context, const SavedGUIState& state);

class GUIWindowSet
{
public:
    GUIWindowSet();
    ~GUIWindowSet();

    static GUIRectf ShowWindow(DisplayGUIContext& context, int id, const GUIRectf& clientRect, ScriptingObjectPtr function,
                               const NativeGUIContent& title, ScriptingObjectPtr style, ScriptingObjectPtr skin,
                               bool forceRect, bool isModal);
    static void RunWindow(GUIWindowRecord& window, DisplayGUIContext& context);
    static void DispatchEvent(DisplayGUIContext& context, bool withClipFrame, bool noModal);
    static void FinishEvent(DisplayGUIContext& context, bool noModal);
    static void RepaintModal(DisplayGUIContext& context);
    static void MoveWindow(DisplayGUIContext& context, int id, const GUIRectf& rect);
    static GUIRectf GetWindowRect(DisplayGUIContext& context, int id);
    static void ReleaseHandles(GUIWindowSet* set);

    GUIWindowRecord* GetModal() const { return m_Modal; }
    int32_t GetFocusedWindow() const { return m_FocusedWindow; }

private:
    static void DestroyWindow(GUIWindowRecord* window);

    dynamic_array<GUIWindowRecord*> m_Windows; // stays empty: every window here is modal
    int32_t m_FocusedWindow = -1;
    [[maybe_unused]] bool m_NeedsSort = false; // kept for a window list; every window here is modal
    GUIWindowRecord* m_Current = nullptr;
    GUIWindowRecord* m_Modal = nullptr;
};

// Frees a display's window set (shutdown).
void DestroyGUIWindowSet(GUIWindowSet* set);
