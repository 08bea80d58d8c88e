// The plain immediate-mode controls that take their rectangle and style from the caller: label,
// button and box, the changed flag and password masking. Every control checks that it runs inside
// a GUI pass first (ArgumentException outside one).
#pragma once

#include "Managed/ZavelEngine/Text/GUILayoutEntry.h"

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
    // The mask repeated once per character during repaints and presses, else the text itself.
    static Vantix::StringRef PasswordMaskText(Vantix::StringRef password, char16_t mask);
};
} // namespace ZavelEngine
