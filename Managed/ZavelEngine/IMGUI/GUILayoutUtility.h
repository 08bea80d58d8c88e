// The two-pass automatic layout: in the layout pass every layout call adds an entry to the
// current group and gets a dummy rectangle; at the end of that pass the tree of the script or
// window is measured and arranged; later passes make the same calls in the same order and take
// their arranged rectangles back. Trees are kept per script and per window id.
#pragma once

#include "Managed/ZavelEngine/IMGUI/GUILayoutGroup.h"

namespace ZavelEngine
{
struct GUILayoutCache : System::Object
{
    VANTIX_OBJECT(GUILayoutCache);
    using GroupList = System::Collections::Generic::List<Ref<GUILayoutGroup>>;
    VANTIX_FIELD(Ref<GUILayoutGroup>, topLevel);
    VANTIX_FIELD(Ref<GroupList>, layoutGroups); // open groups, innermost last; the root first
    VANTIX_FIELD(Ref<GUILayoutGroup>, windows);

    static Ref<GUILayoutCache> Create();
};

struct GUILayoutUtility : System::Object
{
    VANTIX_OBJECT(GUILayoutUtility);
    using CacheMap = System::Collections::Generic::Dictionary<int32_t, Ref<GUILayoutCache>>;

    // The cache of a script (or window) id, made on first use; `current` then shares its objects.
    static Ref<GUILayoutCache> SelectIDList(int32_t id, bool isWindow);
    static void Begin(int32_t id);
    static void BeginWindow(int32_t windowId, Ref<GUIStyle> style, GUILayoutOptions options);
    // End of a layout pass: the script's root group gets the screen (in points), a window's its
    // own limits; then the free groups.
    static void Layout();
    static void LayoutFromEditorWindow();
    static void LayoutFreeGroup(Ref<GUILayoutGroup> group);
    static void LayoutSingleGroup(Ref<GUILayoutGroup> group);
    // Opens a group of the class (GUILayoutGroup or a subclass: "GUILayoutGroup", "GUIScrollLayoutGroup").
    static Ref<GUILayoutGroup> BeginLayoutGroup(Ref<GUIStyle> style, GUILayoutOptions options, Vantix::RtClass* groupClass);
    static void EndLayoutGroup();
    static Rect GetRect(Ref<GUIContent> content, Ref<GUIStyle> style, GUILayoutOptions options = nullptr);
    static Rect GetRect(float width, float height, Ref<GUIStyle> style, GUILayoutOptions options);
    static Rect DoGetRect(float minWidth, float maxWidth, float minHeight, float maxHeight, Ref<GUIStyle> style,
                          GUILayoutOptions options);
    static Ref<GUIStyle> get_spaceStyle();
    static Rect Internal_GetWindowRect(int32_t windowId);
    static void Internal_MoveWindow(int32_t windowId, Rect rect);

    static Ref<GUILayoutCache> current();
    static void ResetForTests();
};

// The layout-aware spaces and the option factories of GUILayout.
struct GUILayout : System::Object
{
    VANTIX_OBJECT(GUILayout);
    static void Space(float pixels);
    static void FlexibleSpace();
    static Ref<GUILayoutGroup> BeginHorizontal(GUILayoutOptions options = nullptr);
    static void EndHorizontal() { GUILayoutUtility::EndLayoutGroup(); }
    static Ref<GUILayoutGroup> BeginVertical(GUILayoutOptions options = nullptr);
    static void EndVertical() { GUILayoutUtility::EndLayoutGroup(); }
    static Ref<GUILayoutOption> Width(float width) { return GUILayoutOption::Float(GUILayoutOption::kFixedWidth, width); }
    static Ref<GUILayoutOption> MinWidth(float width) { return GUILayoutOption::Float(GUILayoutOption::kMinWidth, width); }
    static Ref<GUILayoutOption> Height(float height) { return GUILayoutOption::Float(GUILayoutOption::kFixedHeight, height); }
    static Ref<GUILayoutOption> ExpandWidth(bool expand) { return GUILayoutOption::Int(GUILayoutOption::kStretchWidth, expand ? 1 : 0); }
    static Ref<GUILayoutOption> ExpandHeight(bool expand) { return GUILayoutOption::Int(GUILayoutOption::kStretchHeight, expand ? 1 : 0); }
};
} // namespace ZavelEngine
