// The plain immediate-mode controls that take their rectangle and style from the caller: label,
// button and box, the changed flag and password masking. Every control checks that it runs inside
// a GUI pass first (ArgumentException outside one).
#pragma once

#include "Managed/ZavelEngine/Text/GUILayoutEntry.h"
#include "Platform/Vantix/VantixDelegate.h"

namespace ZavelEngine
{
struct GUI : System::Object
{
    VANTIX_OBJECT(GUI);
    static void Label(Rect position, Vantix::StringRef text, Ref<GUIStyle> style);
    static void Label(Rect position, Ref<GUIContent> content, Ref<GUIStyle> style);
    static bool Button(Rect position, Ref<GUIContent> content, Ref<GUIStyle> style);
    // Draws the style during repaints; its id is passive (never keyboard focus).
    static void Box(Rect position, Ref<GUIContent> content, Ref<GUIStyle> style);
    static void set_changed(bool value);

    // A window's contents are drawn by a function of its id.
    using WindowFunction = Vantix::DelegateRef<void(int32_t)>;
    // Shows the display's modal window (one at a time); returns its current rectangle.
    static Rect ModalWindow(int32_t id, Rect clientRect, WindowFunction func, Vantix::StringRef title, Ref<GUIStyle> style);
    // Called by the GUI module for every event of a shown window: selects the window's layout,
    // runs its function with the window's skin and lays it out at the end of the layout pass.
    static void CallWindowDelegate(WindowFunction func, int32_t id, Ref<System::Object> windowSkin, int32_t forceRect, float width,
                                   float height, Ref<GUIStyle> style);
    // The skin of the current pass (the skin classes are not in this system: held as an object).
    static Ref<System::Object> get_skin();
    static void set_skin(Ref<System::Object> value);
    // The mask repeated once per character during repaints and presses, else the text itself.
    static Vantix::StringRef PasswordMaskText(Vantix::StringRef password, char16_t mask);
};
} // namespace ZavelEngine
