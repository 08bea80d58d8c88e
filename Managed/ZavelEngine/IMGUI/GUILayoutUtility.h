// The two-pass automatic layout: in the layout pass every layout call adds an entry to the
// current group and gets a dummy rectangle; at the end of that pass the tree of the script or
// window is measured and arranged; later passes make the same calls in the same order and take
// their arranged rectangles back. Trees are kept per script and per window id.
#pragma once

#include "Managed/ZavelEngine/IMGUI/GUILayoutGroup.h"
#include "Platform/Vantix/VantixDelegate.h"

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

// The layout-aware controls, groups, areas, scroll views, spaces and option factories: each
// control takes its rectangle from the automatic layout and hands it to the plain control.
struct GUILayout : System::Object
{
    VANTIX_OBJECT(GUILayout);
    using Options = GUILayoutOptions;
    using ContentArray = Vantix::ArrayRef<Ref<GUIContent>>;
    static void Label(Vantix::StringRef text, Options options = nullptr);
    static void Label(Ref<GUIContent> content, Ref<GUIStyle> style, Options options = nullptr);
    static void Box(Vantix::StringRef text, Options options = nullptr);
    static void Box(Ref<GUIContent> content, Ref<GUIStyle> style, Options options = nullptr);
    static bool Button(Vantix::StringRef text, Options options = nullptr);
    static bool Button(Ref<GUIContent> content, Ref<GUIStyle> style, Options options = nullptr);
    static bool RepeatButton(Vantix::StringRef text, Options options = nullptr);
    static bool RepeatButton(Ref<GUIContent> content, Ref<GUIStyle> style, Options options = nullptr);
    static Vantix::StringRef TextField(Vantix::StringRef text, Options options = nullptr);
    static Vantix::StringRef TextField(Vantix::StringRef text, int32_t maxLength, Ref<GUIStyle> style, Options options = nullptr);
    static Vantix::StringRef PasswordField(Vantix::StringRef password, char16_t maskChar, Options options = nullptr);
    static Vantix::StringRef PasswordField(Vantix::StringRef password, char16_t maskChar, int32_t maxLength, Ref<GUIStyle> style,
                                           Options options = nullptr);
    static Vantix::StringRef TextArea(Vantix::StringRef text, Options options = nullptr);
    static Vantix::StringRef TextArea(Vantix::StringRef text, int32_t maxLength, Ref<GUIStyle> style, Options options = nullptr);
    static Vantix::StringRef DoTextField(Vantix::StringRef text, int32_t maxLength, bool multiline, Ref<GUIStyle> style, Options options);
    static bool Toggle(bool value, Vantix::StringRef text, Options options = nullptr);
    static bool Toggle(bool value, Ref<GUIContent> content, Ref<GUIStyle> style, Options options = nullptr);
    static int32_t Toolbar(int32_t selected, ContentArray contents, Options options = nullptr);
    static int32_t Toolbar(int32_t selected, ContentArray contents, Ref<GUIStyle> style, Options options = nullptr);
    static int32_t SelectionGrid(int32_t selected, ContentArray contents, int32_t xCount, Options options = nullptr);
    static int32_t SelectionGrid(int32_t selected, ContentArray contents, int32_t xCount, Ref<GUIStyle> style, Options options = nullptr);
    static float HorizontalSlider(float value, float leftValue, float rightValue, Options options = nullptr);
    static float HorizontalSlider(float value, float leftValue, float rightValue, Ref<GUIStyle> slider, Ref<GUIStyle> thumb,
                                  Options options = nullptr);
    static float VerticalSlider(float value, float topValue, float bottomValue, Options options = nullptr);
    static float VerticalSlider(float value, float topValue, float bottomValue, Ref<GUIStyle> slider, Ref<GUIStyle> thumb,
                                Options options = nullptr);
    static float HorizontalScrollbar(float value, float size, float leftValue, float rightValue, Options options = nullptr);
    static float HorizontalScrollbar(float value, float size, float leftValue, float rightValue, Ref<GUIStyle> style,
                                     Options options = nullptr);
    static float VerticalScrollbar(float value, float size, float topValue, float bottomValue, Options options = nullptr);
    static float VerticalScrollbar(float value, float size, float topValue, float bottomValue, Ref<GUIStyle> style,
                                   Options options = nullptr);

    static void Space(float pixels);
    static void FlexibleSpace();
    static Ref<GUILayoutGroup> BeginHorizontal(GUILayoutOptions options = nullptr);
    static Ref<GUILayoutGroup> BeginHorizontal(Ref<GUIContent> content, Ref<GUIStyle> style, GUILayoutOptions options = nullptr);
    static void EndHorizontal() { GUILayoutUtility::EndLayoutGroup(); }
    static Ref<GUILayoutGroup> BeginVertical(GUILayoutOptions options = nullptr);
    static Ref<GUILayoutGroup> BeginVertical(Ref<GUIContent> content, Ref<GUIStyle> style, GUILayoutOptions options = nullptr);
    static void EndVertical() { GUILayoutUtility::EndLayoutGroup(); }
    // A fixed screen area whose contents are laid out inside it.
    static void BeginArea(Rect screenRect);
    static void BeginArea(Rect screenRect, Ref<GUIContent> content, Ref<GUIStyle> style);
    static void EndArea();
    static Vector2 BeginScrollView(Vector2 scrollPosition, Options options = nullptr);
    static Vector2 BeginScrollView(Vector2 scrollPosition, bool alwaysShowHorizontal, bool alwaysShowVertical,
                                   Ref<GUIStyle> horizontalScrollbar, Ref<GUIStyle> verticalScrollbar, Ref<GUIStyle> background,
                                   Options options = nullptr);
    static void EndScrollView();
    static Rect Window(int32_t id, Rect screenRect, Vantix::DelegateRef<void(int32_t)> func, Vantix::StringRef text);

    static Ref<GUILayoutOption> Width(float width) { return GUILayoutOption::Float(GUILayoutOption::kFixedWidth, width); }
    static Ref<GUILayoutOption> MinWidth(float width) { return GUILayoutOption::Float(GUILayoutOption::kMinWidth, width); }
    static Ref<GUILayoutOption> MaxWidth(float width) { return GUILayoutOption::Float(GUILayoutOption::kMaxWidth, width); }
    static Ref<GUILayoutOption> Height(float height) { return GUILayoutOption::Float(GUILayoutOption::kFixedHeight, height); }
    static Ref<GUILayoutOption> MinHeight(float height) { return GUILayoutOption::Float(GUILayoutOption::kMinHeight, height); }
    static Ref<GUILayoutOption> MaxHeight(float height) { return GUILayoutOption::Float(GUILayoutOption::kMaxHeight, height); }
    static Ref<GUILayoutOption> ExpandWidth(bool expand) { return GUILayoutOption::Int(GUILayoutOption::kStretchWidth, expand ? 1 : 0); }
    static Ref<GUILayoutOption> ExpandHeight(bool expand) { return GUILayoutOption::Int(GUILayoutOption::kStretchHeight, expand ? 1 : 0); }
};
} // namespace ZavelEngine
