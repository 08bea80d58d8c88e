// Key codes 0..569 and their names. A code names a keyboard key, a mouse button (323 + b) or a
// joystick button (330 + 20 * joystick + button); 0 is no key and codes without a key have an
// empty name. Names match exactly and case-sensitively.
#pragma once

#include <string>

enum
{
    kKeyCodeCount = 570,
    kKeyCodeMouse0 = 323,
    kKeyCodeJoystickButton0 = 330,
};

// The code of a name; 0 for the empty name and for names not in the table.
int StringToKeyCode(const std::string& name);
// The name of a code; "" for codes without a key and for codes outside 0..569.
const std::string& KeyCodeToString(int code);

// The name-to-code map, built once at class start-up and freed at shutdown. Without it the
// look-up walks the table instead.
void BuildKeyNameMap();
void FreeKeyNameMap();
