/*
 * Maps key codes to names and back. A constant table, built on first use, holds the name of each
 * code, and an optional hash map inverts it for quick look-ups. Building the map draws on the
 * table, and freeing it leaves the table alone, so conversions work before, between and after
 * those calls.
 */
#include "Runtime/EngineServices/Input/KeyCodes.h"

#include <cstdio>
#include <new>
#include <unordered_map>

#include "Runtime/Core/Memory/MemoryManager.h"

namespace
{
// The array index is the key code. Entries the constructor does not fill stay empty, which marks a
// code without a key.
struct KeyNameTable
{
    std::string names[kKeyCodeCount];

    KeyNameTable()
    {
        static const struct { int code; const char* name; } kFixed[] = {
            {8, "backspace"}, {9, "tab"}, {12, "clear"}, {13, "return"}, {19, "pause"}, {27, "escape"},
            {32, "space"}, {127, "delete"}, {266, "[.]"}, {267, "[/]"}, {268, "[*]"}, {269, "[-]"},
            {270, "[+]"}, {271, "enter"}, {272, "equals"}, {273, "up"}, {274, "down"}, {275, "right"},
            {276, "left"}, {277, "insert"}, {278, "home"}, {279, "end"}, {280, "page up"},
            {281, "page down"}, {300, "numlock"}, {301, "caps lock"}, {302, "scroll lock"},
            {303, "right shift"}, {304, "left shift"}, {305, "right ctrl"}, {306, "left ctrl"},
            {307, "right alt"}, {308, "left alt"}, {309, "right cmd"}, {310, "left cmd"},
            {311, "left super"}, {312, "right super"}, {313, "alt gr"}, {314, "compose"}, {315, "help"},
            {316, "print screen"}, {317, "sys req"}, {318, "break"}, {319, "menu"}, {320, "power"},
            {321, "euro"}, {322, "undo"},
        };
        for (const auto& f : kFixed)
            names[f.code] = f.name;
        // Printable characters name themselves; '%' (37) has no key.
        for (int c = 33; c <= 64; ++c)
            if (c != 37)
                names[c] = std::string(1, char(c));
        // Codes 65 to 90, the capital letters, are skipped and stay nameless; letter keys use the
        // lowercase codes.
        for (int c = 91; c <= 96; ++c)
            names[c] = std::string(1, char(c));
        for (int c = 97; c <= 122; ++c)
            names[c] = std::string(1, char(c));
        char buffer[64]; // room for any two ints in the longest pattern
        for (int n = 0; n < 96; ++n)
        {
            snprintf(buffer, sizeof(buffer), "world %d", n);
            names[160 + n] = buffer;
        }
        for (int n = 0; n < 10; ++n)
        {
            snprintf(buffer, sizeof(buffer), "[%d]", n);
            names[256 + n] = buffer;
        }
        // Numbering starts at 1, so the base is 281: f1 is 282 and f15 is 296.
        for (int n = 1; n <= 15; ++n)
        {
            snprintf(buffer, sizeof(buffer), "f%d", n);
            names[281 + n] = buffer;
        }
        // Seven buttons fill 323 to 329, right up to the first joystick code at 330.
        for (int b = 0; b <= 6; ++b)
        {
            snprintf(buffer, sizeof(buffer), "mouse %d", b);
            names[kKeyCodeMouse0 + b] = buffer;
        }
        // These 20 codes carry no joystick number; the numbered joysticks follow in blocks of 20.
        for (int b = 0; b < 20; ++b)
        {
            snprintf(buffer, sizeof(buffer), "joystick button %d", b);
            names[kKeyCodeJoystickButton0 + b] = buffer;
        }
        for (int j = 1; j <= 11; ++j)
            for (int b = 0; b < 20; ++b)
            {
                snprintf(buffer, sizeof(buffer), "joystick %d button %d", j, b);
                // Joystick 2 button 3 is 330 + 40 + 3 = 373. The last one, joystick 11 button 19,
                // is 569, the final slot of the array, so more joysticks or buttons need a larger
                // kKeyCodeCount.
                names[kKeyCodeJoystickButton0 + 20 * j + b] = buffer;
            }
    }
};

const KeyNameTable& Table()
{
    static const KeyNameTable s_Table;
    return s_Table;
}

typedef std::unordered_map<std::string, int> KeyNameMap;
KeyNameMap* s_Map = nullptr;
}

void BuildKeyNameMap()
{
    // A repeated call keeps the existing map instead of leaking it.
    if (s_Map != nullptr)
        return;
    void* memory = MemAlloc(sizeof(KeyNameMap), alignof(KeyNameMap), kMemResource, 0, __FILE__, __LINE__);
    s_Map = new (memory) KeyNameMap();
    const KeyNameTable& table = Table();
    // Ascending order matters: emplace keeps the first entry, so a shared name would resolve to
    // its lowest code, just as the table walk does.
    for (int code = 0; code < kKeyCodeCount; ++code)
        if (!table.names[code].empty())
            s_Map->emplace(table.names[code], code);
}

void FreeKeyNameMap()
{
    if (s_Map == nullptr)
        return;
    s_Map->~KeyNameMap();
    MemFree(s_Map, kMemResource);
    // Resetting the pointer sends later look-ups to the table and lets the map be built again.
    s_Map = nullptr;
}

int StringToKeyCode(const std::string& name)
{
    if (name.empty())
        return 0;
    if (s_Map != nullptr)
    {
        auto it = s_Map->find(name);
        return it == s_Map->end() ? 0 : it->second;
    }
    const KeyNameTable& table = Table();
    for (int code = 0; code < kKeyCodeCount; ++code)
        if (table.names[code] == name)
            return code;
    return 0;
}

// The reference points into static storage, so it stays valid when the name map is freed.
const std::string& KeyCodeToString(int code)
{
    static const std::string s_Empty;
    return (unsigned)code < (unsigned)kKeyCodeCount ? Table().names[code] : s_Empty;
}
