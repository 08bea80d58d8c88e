// The immediate-mode controls: each call, for the current event, lays out, draws or reacts to
// input and returns its new value. Every control checks that it runs inside a GUI pass first
// (ArgumentException outside one). The forms without a style use the current skin's style.
#pragma once

#include "Managed/ZavelEngine/IMGUI/GUIUtility.h"
#include "Platform/Vantix/VantixDelegate.h"

namespace ZavelEngine
{
struct GUIObjectStack;
struct TextEditor;

struct GUI : System::Object
{
    VANTIX_OBJECT(GUI);
    using ContentArray = Vantix::ArrayRef<Ref<GUIContent>>;

    static void Label(Rect position, Vantix::StringRef text);
    static void Label(Rect position, Vantix::StringRef text, Ref<GUIStyle> style);
    static void Label(Rect position, Ref<GUIContent> content, Ref<GUIStyle> style);
    // Draws the style during repaints; its id is passive (never keyboard focus).
    static void Box(Rect position, Vantix::StringRef text);
    static void Box(Rect position, Ref<GUIContent> content, Ref<GUIStyle> style);
    static bool Button(Rect position, Vantix::StringRef text);
    static bool Button(Rect position, Ref<GUIContent> content);
    static bool Button(Rect position, Ref<GUIContent> content, Ref<GUIStyle> style);
    // True in every event while the pointer holds the button down inside it.
    static bool RepeatButton(Rect position, Vantix::StringRef text);
    static bool RepeatButton(Rect position, Ref<GUIContent> content, Ref<GUIStyle> style);
    static Vantix::StringRef TextField(Rect position, Vantix::StringRef text, int32_t maxLength = -1);
    static Vantix::StringRef TextField(Rect position, Vantix::StringRef text, int32_t maxLength, Ref<GUIStyle> style);
    // The text field with every character shown as the mask.
    static Vantix::StringRef PasswordField(Rect position, Vantix::StringRef password, char16_t maskChar, int32_t maxLength = -1);
    static Vantix::StringRef PasswordField(Rect position, Vantix::StringRef password, char16_t maskChar, int32_t maxLength,
                                           Ref<GUIStyle> style);
    static Vantix::StringRef TextArea(Rect position, Vantix::StringRef text, int32_t maxLength = -1);
    static Vantix::StringRef TextArea(Rect position, Vantix::StringRef text, int32_t maxLength, Ref<GUIStyle> style);
    static bool Toggle(Rect position, bool value, Vantix::StringRef text);
    static bool Toggle(Rect position, bool value, Ref<GUIContent> content, Ref<GUIStyle> style);
    // One button per content in a row; returns the index of the pressed (or still selected) one.
    static int32_t Toolbar(Rect position, int32_t selected, ContentArray contents);
    static int32_t Toolbar(Rect position, int32_t selected, ContentArray contents, Ref<GUIStyle> style);
    static int32_t SelectionGrid(Rect position, int32_t selected, ContentArray contents, int32_t xCount);
    static int32_t SelectionGrid(Rect position, int32_t selected, ContentArray contents, int32_t xCount, Ref<GUIStyle> style);
    static float HorizontalSlider(Rect position, float value, float leftValue, float rightValue);
    static float HorizontalSlider(Rect position, float value, float leftValue, float rightValue, Ref<GUIStyle> slider,
                                  Ref<GUIStyle> thumb);
    static float VerticalSlider(Rect position, float value, float topValue, float bottomValue);
    static float VerticalSlider(Rect position, float value, float topValue, float bottomValue, Ref<GUIStyle> slider,
                                Ref<GUIStyle> thumb);
    // A slider whose thumb covers `size` of the range (scroll bars), or a fixed-size thumb (size 0).
    static float Slider(Rect position, float value, float size, float start, float end, Ref<GUIStyle> slider, Ref<GUIStyle> thumb,
                        bool horizontal, int32_t id);
    static float HorizontalScrollbar(Rect position, float value, float size, float leftValue, float rightValue);
    static float HorizontalScrollbar(Rect position, float value, float size, float leftValue, float rightValue, Ref<GUIStyle> style);
    static float VerticalScrollbar(Rect position, float value, float size, float topValue, float bottomValue);
    static float VerticalScrollbar(Rect position, float value, float size, float topValue, float bottomValue, Ref<GUIStyle> style);
    // A clip region: what is drawn inside uses the group's coordinates and is cut at its edges.
    static void BeginGroup(Rect position);
    static void BeginGroup(Rect position, Ref<GUIContent> content, Ref<GUIStyle> style);
    static void EndGroup();
    // A view of viewRect through position, with scroll bars where the view is larger; returns the
    // (possibly scrolled) scroll position.
    static Vector2 BeginScrollView(Rect position, Vector2 scrollPosition, Rect viewRect);
    static Vector2 BeginScrollView(Rect position, Vector2 scrollPosition, Rect viewRect, bool alwaysShowHorizontal,
                                   bool alwaysShowVertical, Ref<GUIStyle> horizontalScrollbar, Ref<GUIStyle> verticalScrollbar,
                                   Ref<GUIStyle> background);
    static void EndScrollView(bool handleScrollWheel = true);
    // Scrolls the innermost scroll view so that the rectangle (in its view) is visible.
    static void ScrollTo(Rect position);

    static void set_changed(bool value);
    static bool get_changed();
    // The tooltip of the control under the pointer, set while drawing; empty when none.
    static Vantix::StringRef get_tooltip();
    static void set_tooltip(Vantix::StringRef value);

    // A window's contents are drawn by a function of its id.
    using WindowFunction = Vantix::DelegateRef<void(int32_t)>;
    // Shows the display's modal window (one at a time); returns its current rectangle.
    static Rect ModalWindow(int32_t id, Rect clientRect, WindowFunction func, Vantix::StringRef title, Ref<GUIStyle> style);
    static Rect ModalWindow(int32_t id, Rect clientRect, WindowFunction func, Vantix::StringRef title);
    // A window: shown as the display's modal window here (the one window a display has).
    static Rect Window(int32_t id, Rect clientRect, WindowFunction func, Vantix::StringRef title);
    static Rect Window(int32_t id, Rect clientRect, WindowFunction func, Vantix::StringRef title, Ref<GUIStyle> style);
    // Inside a window function: dragging inside the rectangle (window coordinates) moves the window.
    static void DragWindow(Rect position);
    static void DragWindow() { DragWindow(Rect(0, 0, 10000, 10000)); }
    // Called by the GUI module for every event of a shown window: selects the window's layout,
    // runs its function with the window's skin and lays it out at the end of the layout pass.
    static void CallWindowDelegate(WindowFunction func, int32_t id, Ref<System::Object> windowSkin, int32_t forceRect, float width,
                                   float height, Ref<GUIStyle> style);
    // The skin of the current pass; null selects the default skin.
    static Ref<GUISkin> get_skin();
    static void set_skin(Ref<GUISkin> value);
    // The mask repeated once per character during repaints and presses, else the text itself.
    static Vantix::StringRef PasswordMaskText(Vantix::StringRef password, char16_t mask);
    // The text field control (desktop keys and mouse, or the on-screen keyboard where touch is all there is).
    static void DoTextField(Rect position, int32_t id, Ref<GUIContent> content, bool multiline, int32_t maxLength, Ref<GUIStyle> style,
                            Vantix::StringRef secureText = nullptr, char16_t maskChar = 0);
    // The two ways a text field takes its text: the on-screen keyboard (touch) or the editor
    // driven by mouse and key events (desktop).
    static void DoTouchTextField(Rect position, int32_t id, Ref<GUIContent> content, bool multiline, int32_t maxLength,
                                 Ref<GUIStyle> style, Vantix::StringRef secureText, char16_t maskChar, Ref<TextEditor> editor);
    static void DoDesktopTextField(Rect position, int32_t id, Ref<GUIContent> content, bool multiline, int32_t maxLength,
                                   Ref<GUIStyle> style, Vantix::StringRef secureText, char16_t maskChar, Ref<TextEditor> editor);
    static void ResetForTests();
};
} // namespace ZavelEngine
