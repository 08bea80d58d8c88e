#include "Managed/ZavelEngine/Services/TextEditor.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixChar.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixInternalCalls.h"

using namespace Vantix;

namespace ZavelEngine
{
// ---- Event ----------------------------------------------------------------------------------
Ref<Event> Event::Create(int32_t displayIndex)
{
    Ref<Event> e = New<Event>();
    VANTIX_ICALL(void (*)(RtObject*, int32_t), "ZavelEngine.Event::Init(System.Int32)")(e.Get(), displayIndex);
    return e;
}
int32_t Event::get_type() { return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.Event::get_type()")(this); }
void Event::set_type(int32_t value) { VANTIX_ICALL(void (*)(RtObject*, int32_t), "ZavelEngine.Event::set_type(ZavelEngine.EventType)")(this, value); }
int32_t Event::get_modifiers() { return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.Event::get_modifiers()")(this); }
void Event::set_modifiers(int32_t value)
{
    VANTIX_ICALL(void (*)(RtObject*, int32_t), "ZavelEngine.Event::set_modifiers(ZavelEngine.EventModifiers)")(this, value);
}
int32_t Event::get_keyCode() { return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.Event::get_keyCode()")(this); }
void Event::set_keyCode(int32_t value) { VANTIX_ICALL(void (*)(RtObject*, int32_t), "ZavelEngine.Event::set_keyCode(ZavelEngine.KeyCode)")(this, value); }

void Event::Finalize()
{
    if (m_Ptr == nullptr)
        return;
    // Looked up, not raised for: a finaliser may run after the module's calls are gone.
    if (const void* cleanup = LookupInternalCall("ZavelEngine.Event::Cleanup"))
        reinterpret_cast<void (*)(RtObject*)>(const_cast<void*>(cleanup))(this);
}
int32_t Event::get_rawType() { return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.Event::get_rawType()")(this); }
int32_t Event::get_clickCount() { return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.Event::get_clickCount()")(this); }
char16_t Event::get_character() { return VANTIX_ICALL(char16_t (*)(RtObject*), "ZavelEngine.Event::get_character()")(this); }
void Event::set_character(char16_t value)
{
    VANTIX_ICALL(void (*)(RtObject*, char16_t), "ZavelEngine.Event::set_character(System.Char)")(this, value);
}
StringRef Event::get_commandName()
{
    return StringRef(reinterpret_cast<System::String*>(
        VANTIX_ICALL(RtObject* (*)(RtObject*), "ZavelEngine.Event::get_commandName()")(this)));
}
void Event::set_displayIndex(int32_t value)
{
    VANTIX_ICALL(void (*)(RtObject*, int32_t), "ZavelEngine.Event::set_displayIndex(System.Int32)")(this, value);
}
void Event::Use() { VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.Event::Use()")(this); }
bool Event::get_isKey()
{
    const int32_t t = get_type();
    return t == static_cast<int32_t>(EventType::KeyDown) || t == static_cast<int32_t>(EventType::KeyUp);
}
bool Event::get_isMouse() { return get_type() < static_cast<int32_t>(EventType::KeyDown); }

namespace
{
// The event of the running GUI pass and the one event the GUI module fills for every pass
// (statics: the collector sees them).
Ref<Event> s_Current;
Ref<Event> s_Master;
} // namespace

Ref<Event> Event::get_current() { return s_Current; }
void Event::set_current(Ref<Event> value) { s_Current = value; }

void Event::Internal_MakeMasterEventCurrent(int32_t displayIndex)
{
    // A master event whose record was freed (finalised early) is replaced, not used.
    if (s_Master.Get() == nullptr || s_Master->m_Ptr == nullptr)
        s_Master = Create(displayIndex);
    s_Master->set_displayIndex(displayIndex);
    s_Current = s_Master;
    VANTIX_ICALL(void (*)(void*), "ZavelEngine.Event::Internal_SetNativeEvent(System.IntPtr)")(s_Master->m_Ptr);
}

bool Event::PopEvent(Ref<Event> outEvent)
{
    return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.Event::PopEvent(ZavelEngine.Event)")(outEvent.Get()) != 0;
}

namespace
{
struct KeyName
{
    const char* name;
    int32_t code;
};
const KeyName kKeyNames[] = {
    {"backspace", 8},  {"tab", 9},        {"clear", 12},     {"return", 13},     {"enter", 13},  {"pause", 19}, {"escape", 27},
    {"space", 32},     {"delete", 127},   {"up", 273},       {"down", 274},      {"right", 275}, {"left", 276}, {"insert", 277},
    {"home", 278},     {"end", 279},      {"page up", 280},  {"pgup", 280},      {"page down", 281}, {"pgdown", 281},
    {"f1", 282},       {"f2", 283},       {"f3", 284},       {"f4", 285},        {"f5", 286},    {"f6", 287},   {"f7", 288},
    {"f8", 289},       {"f9", 290},       {"f10", 291},      {"f11", 292},       {"f12", 293},   {"f13", 294},  {"f14", 295},
    {"f15", 296},
};

Vector2 MousePosition(Event* e)
{
    Vector2 p;
    VANTIX_ICALL(void (*)(RtObject*, Vector2*), "ZavelEngine.Event::Internal_GetMousePosition(ZavelEngine.Vector2&)")(e, &p);
    return p;
}
constexpr int32_t kCapsLock = static_cast<int32_t>(EventModifiers::CapsLock);
} // namespace

int32_t Event::KeyCodeOfName(const char16_t* name, int32_t length)
{
    if (length == 1)
    {
        const char16_t c = name[0];
        return (c >= u'A' && c <= u'Z') ? c - u'A' + u'a' : c;
    }
    for (const KeyName& k : kKeyNames)
    {
        const int32_t n = static_cast<int32_t>(std::strlen(k.name));
        if (n != length)
            continue;
        int32_t i = 0;
        while (i < n && (name[i] | 0x20) == static_cast<char16_t>(k.name[i]) && name[i] < 0x80)
            ++i;
        if (i == n)
            return k.code;
    }
    return 0;
}

Ref<Event> Event::KeyboardEvent(StringRef key)
{
    if (key.Get() == nullptr)
        ThrowArgumentNull("key");
    const char16_t* text = key->chars;
    const int32_t length = key->length;
    int32_t modifiers = 0;
    int32_t at = 0;
    for (; at < length - 1; ++at) // the last character is always the key
    {
        const char16_t c = text[at];
        if (c == u'#')
            modifiers |= static_cast<int32_t>(EventModifiers::Shift);
        else if (c == u'^')
            modifiers |= static_cast<int32_t>(EventModifiers::Control);
        else if (c == u'&')
            modifiers |= static_cast<int32_t>(EventModifiers::Alt);
        else if (c == u'%')
            modifiers |= static_cast<int32_t>(EventModifiers::Command);
        else
            break;
    }
    Ref<Event> e = Create();
    e->set_type(static_cast<int32_t>(EventType::KeyDown));
    e->set_modifiers(modifiers);
    e->set_keyCode(KeyCodeOfName(text + at, length - at));
    return e;
}

namespace
{
// The key names of ParseKeyboardEvent, by row.
const char* const kParseKeyNames[49] = {
    "[0]", "[1]", "[2]", "[3]", "[4]", "[5]", "[6]", "[7]", "[8]", "[9]", "[.]", "[/]", "[-]", "[+]", "=", "[=]", "[enter]",
    "up", "down", "left", "right", "insert", "home", "end", "pgdown", "page up", "pgup", "page down", "backspace", "delete",
    "tab", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12", "f13", "f14", "f15", "escape",
    "return", "space",
};

// KeyCode names accepted after a key string's modifiers (compared without case).
struct KeyCodeName
{
    const char* name;
    int32_t code;
};
const KeyCodeName kKeyCodeNames[] = {
    {"None", 0}, {"Backspace", 8}, {"Tab", 9}, {"Clear", 12}, {"Return", 13}, {"Pause", 19}, {"Escape", 27}, {"Space", 32},
    {"Exclaim", 33}, {"DoubleQuote", 34}, {"Hash", 35}, {"Dollar", 36}, {"Ampersand", 38}, {"Quote", 39}, {"LeftParen", 40},
    {"RightParen", 41}, {"Asterisk", 42}, {"Plus", 43}, {"Comma", 44}, {"Minus", 45}, {"Period", 46}, {"Slash", 47},
    {"Colon", 58}, {"Semicolon", 59}, {"Less", 60}, {"Equals", 61}, {"Greater", 62}, {"Question", 63}, {"At", 64},
    {"LeftBracket", 91}, {"Backslash", 92}, {"RightBracket", 93}, {"Caret", 94}, {"Underscore", 95}, {"BackQuote", 96},
    {"Delete", 127}, {"KeypadPeriod", 266}, {"KeypadDivide", 267}, {"KeypadMultiply", 268}, {"KeypadMinus", 269},
    {"KeypadPlus", 270}, {"KeypadEnter", 271}, {"KeypadEquals", 272}, {"UpArrow", 273}, {"DownArrow", 274},
    {"RightArrow", 275}, {"LeftArrow", 276}, {"Insert", 277}, {"Home", 278}, {"End", 279}, {"PageUp", 280},
    {"PageDown", 281}, {"Numlock", 300}, {"CapsLock", 301}, {"ScrollLock", 302}, {"RightShift", 303}, {"LeftShift", 304},
    {"RightControl", 305}, {"LeftControl", 306}, {"RightAlt", 307}, {"LeftAlt", 308}, {"Help", 315}, {"Print", 316},
    {"SysReq", 317}, {"Break", 318}, {"Menu", 319},
};

bool EqualsIgnoreCase(std::u16string_view text, const char* name)
{
    const size_t n = std::strlen(name);
    if (text.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
    {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
        char d = name[i];
        if (d >= 'A' && d <= 'Z')
            d = char(d - 'A' + 'a');
        if (c != char16_t(static_cast<unsigned char>(d)))
            return false;
    }
    return true;
}

// The KeyCode named by the text (a name, "Alpha0" to "Alpha9", "Keypad0" to "Keypad9", "F1" to
// "F15", a letter "A" to "Z", or a number); false when it names none.
bool ParseKeyCodeName(std::u16string_view text, int32_t& code)
{
    for (const KeyCodeName& k : kKeyCodeNames)
        if (EqualsIgnoreCase(text, k.name))
        {
            code = k.code;
            return true;
        }
    char buffer[32];
    for (int i = 0; i < 10; ++i)
    {
        std::snprintf(buffer, sizeof buffer, "Alpha%d", i);
        if (EqualsIgnoreCase(text, buffer))
            return code = 48 + i, true;
        std::snprintf(buffer, sizeof buffer, "Keypad%d", i);
        if (EqualsIgnoreCase(text, buffer))
            return code = 256 + i, true;
    }
    for (int i = 1; i <= 15; ++i)
    {
        std::snprintf(buffer, sizeof buffer, "F%d", i);
        if (EqualsIgnoreCase(text, buffer))
            return code = 281 + i, true;
    }
    if (text.size() == 1 && ((text[0] | 0x20) >= u'a' && (text[0] | 0x20) <= u'z'))
        return code = int32_t(text[0] | 0x20), true;
    if (!text.empty() && text.size() < 10)
    {
        int32_t value = 0;
        for (char16_t c : text)
        {
            if (c < u'0' || c > u'9')
                return false;
            value = value * 10 + (c - u'0');
        }
        return code = value, true;
    }
    return false;
}
} // namespace

Ref<Event> Event::ParseKeyboardEvent(StringRef key)
{
    Ref<Event> e = Create();
    e->set_type(static_cast<int32_t>(EventType::KeyDown));
    if (key.Get() == nullptr || key->length == 0)
        return e;
    const std::u16string_view text = key->View();
    const int32_t kFunctionKey = static_cast<int32_t>(EventModifiers::FunctionKey);
    size_t at = 0;
    for (; at < text.size(); ++at)
    {
        int32_t bit = 0;
        switch (text[at])
        {
            case u'#': bit = static_cast<int32_t>(EventModifiers::Shift); break;
            case u'^': bit = static_cast<int32_t>(EventModifiers::Control); break;
            case u'&': bit = static_cast<int32_t>(EventModifiers::Alt); break;
            case u'%': bit = static_cast<int32_t>(EventModifiers::Command); break;
            default: break;
        }
        if (bit == 0)
            break;
        e->set_modifiers(e->get_modifiers() | bit);
    }
    const std::u16string_view rest = text.substr(at);
    int row = -1;
    for (int i = 0; i < 49 && row < 0; ++i)
        if (EqualsIgnoreCase(rest, kParseKeyNames[i]))
            row = i;
    auto setKey = [&](char16_t character, int32_t code) {
        e->set_character(character);
        e->set_keyCode(code);
    };
    auto addFunctionKey = [&](int32_t code) {
        e->set_keyCode(code);
        e->set_modifiers(e->get_modifiers() | kFunctionKey);
    };
    if (row >= 0)
    {
        static const char16_t kRowCharacters[] = u"0123456789./-+==";
        static const int32_t kRowCodes[] = {256, 257, 258, 259, 260, 261, 262, 263, 264, 265, 266, 267, 269, 270, 272, 272};
        if (row <= 15)
            setKey(kRowCharacters[row], kRowCodes[row]);
        else if (row == 16)
            setKey(u'\n', 271);
        else if (row <= 20)
            addFunctionKey(row == 17 ? 273 : row == 18 ? 274 : row == 19 ? 276 : 275);
        else if (row <= 23)
            addFunctionKey(277 + (row - 21));
        else if (row == 24 || row == 27)
            addFunctionKey(281);
        else if (row == 25 || row == 26)
            addFunctionKey(280);
        else if (row == 28)
            addFunctionKey(8);
        else if (row == 29)
            addFunctionKey(127);
        else if (row == 30)
            e->set_keyCode(9);
        else if (row <= 45)
            addFunctionKey(282 + (row - 31));
        else if (row == 46)
            e->set_keyCode(27);
        else if (row == 47)
        {
            setKey(u'\n', 13);
            e->set_modifiers(e->get_modifiers() & ~kFunctionKey);
        }
        else
        {
            setKey(u' ', 32);
            e->set_modifiers(e->get_modifiers() & ~kFunctionKey);
        }
        return e;
    }
    if (rest.size() == 1)
    {
        const char16_t c = System::Char::ToLower(rest[0]);
        e->set_character(c);
        e->set_keyCode(c);
        // With a modifier the key is a shortcut, not typed text.
        if (e->get_modifiers() != 0)
            e->set_character(0);
        return e;
    }
    int32_t code = 0;
    if (ParseKeyCodeName(rest, code))
        e->set_keyCode(code);
    else
        Debug::LogError(Format("Unable to find key name that matches '{0}'", StringRef(System::String::FromUTF16(rest.data(), int32_t(rest.size())))));
    return e;
}

namespace
{
// The names an enumeration value prints with; a code without a name prints as its number.
StringRef EventTypeName(int32_t type)
{
    static const char* const kNames[] = {"MouseDown", "MouseUp", "MouseMove", "MouseDrag", "KeyDown", "KeyUp", nullptr,
                                         "Repaint",   "Layout",  nullptr,     nullptr,     "Ignore",  "Used"};
    if (type >= 0 && type < int32_t(sizeof kNames / sizeof kNames[0]) && kNames[type] != nullptr)
        return Str(kNames[type]);
    return Str(std::to_string(type).c_str());
}

// A set of modifier flags: the names of its bits in value order, or the number when a bit has
// no name.
StringRef ModifiersText(int32_t modifiers)
{
    static const char* const kNames[] = {"Shift", "Control", "Alt", "Command", "Numeric", "CapsLock", "FunctionKey"};
    if (modifiers == 0)
        return Str("None");
    if ((modifiers & ~0x7F) != 0)
        return Str(std::to_string(modifiers).c_str());
    std::string text;
    for (int bit = 0; bit < 7; ++bit)
        if (modifiers & (1 << bit))
            text += (text.empty() ? "" : ", ") + std::string(kNames[bit]);
    return Str(text.c_str());
}

StringRef KeyCodeText(int32_t code)
{
    for (const KeyCodeName& k : kKeyCodeNames)
        if (k.code == code)
            return Str(k.name);
    char buffer[32];
    if (code >= 48 && code <= 57)
        std::snprintf(buffer, sizeof buffer, "Alpha%d", code - 48);
    else if (code >= 256 && code <= 265)
        std::snprintf(buffer, sizeof buffer, "Keypad%d", code - 256);
    else if (code >= 282 && code <= 296)
        std::snprintf(buffer, sizeof buffer, "F%d", code - 281);
    else if (code >= 'a' && code <= 'z')
        std::snprintf(buffer, sizeof buffer, "%c", char(code - 'a' + 'A'));
    else
        std::snprintf(buffer, sizeof buffer, "%d", code);
    return Str(buffer);
}
} // namespace

StringRef Event::ToString()
{
    const int32_t type = get_type();
    const StringRef name = EventTypeName(type);
    if (type == 4 || type == 5)
    {
        const char16_t c = get_character();
        if (c == 0)
            return Format("Event:{0}   Modifiers:{1}   KeyCode:{2}", name, ModifiersText(get_modifiers()), KeyCodeText(get_keyCode()));
        return Format("Event:{0}   Character:{1}   Modifiers:{2}   KeyCode:{3}", name, int32_t(c), ModifiersText(get_modifiers()),
                      KeyCodeText(get_keyCode()));
    }
    if (type >= 0 && type <= 3)
    {
        const Vector2 p = MousePosition(this);
        return Format("Event:{0}   Position:({1:F1}, {2:F1}) Modifiers:{3}", name, p.x, p.y, ModifiersText(get_modifiers()));
    }
    if (type == 13 || type == 14)
        return Format("Event:{0}  \"{1}\"", name, get_commandName());
    return name;
}

Vector2 Event::get_mousePosition() { return MousePosition(this); }

bool Event::Equals(Ref<System::Object> other)
{
    Event* o = reinterpret_cast<Event*>(other.Get());
    if (o == this)
        return true;
    if (o == nullptr || o->klass != klass)
        return false;
    const int32_t type = get_type();
    if (type != o->get_type() || (get_modifiers() & ~kCapsLock) != (o->get_modifiers() & ~kCapsLock))
        return false;
    if (type == static_cast<int32_t>(EventType::KeyDown) || type == static_cast<int32_t>(EventType::KeyUp))
        return get_keyCode() == o->get_keyCode();
    // Positions compare as vectors do: closer than the vector equality's threshold is equal.
    if (type >= 0 && type <= static_cast<int32_t>(EventType::MouseDrag))
        return Vector2::IsEqual(MousePosition(this), MousePosition(o));
    return false;
}

int32_t Event::GetHashCode()
{
    int32_t hash = 1;
    const int32_t type = get_type();
    if (type == static_cast<int32_t>(EventType::KeyDown) || type == static_cast<int32_t>(EventType::KeyUp))
        hash = get_keyCode();
    else if (type >= 0 && type <= static_cast<int32_t>(EventType::MouseDrag))
        hash = MousePosition(this).GetHashCode();
    // Caps lock is left out as Equals leaves it out: equal events must hash alike.
    return int32_t(uint32_t(hash) * 37u) | (get_modifiers() & ~kCapsLock);
}

// ---- key actions ----------------------------------------------------------------------------
namespace
{
using A = TextEditOp;

// Arrows and deletion, on every platform.
const KeyAction kCommon[] = {
    {"left", A::MoveLeft},     {"right", A::MoveRight},     {"up", A::MoveUp},     {"down", A::MoveDown},
    {"#left", A::SelectLeft},  {"#right", A::SelectRight},  {"#up", A::SelectUp},  {"#down", A::SelectDown},
    {"delete", A::Delete},     {"backspace", A::Backspace}, {"#backspace", A::Backspace},
};

// Desktop keys with a command key: control and command move by lines, alt by words.
const KeyAction kSetA[] = {
    {"^left", A::MoveDisplayLineStart},
    {"^right", A::MoveDisplayLineEnd},
    {"&left", A::MoveWordLeft},
    {"&right", A::MoveWordRight},
    {"&up", A::MoveParagraphBackward},
    {"&down", A::MoveParagraphForward},
    {"%left", A::MoveDisplayLineStart},
    {"%right", A::MoveDisplayLineEnd},
    {"%up", A::MoveTextStart},
    {"%down", A::MoveTextEnd},
    {"#home", A::SelectToTextStart},
    {"#end", A::SelectToTextEnd},
    {"#^left", A::ExpandSelectionToDisplayLineStart},
    {"#^right", A::ExpandSelectionToDisplayLineEnd},
    {"#^up", A::SelectParagraphBackward},
    {"#^down", A::SelectParagraphForward},
    {"#&left", A::SelectWordLeft},
    {"#&right", A::SelectWordRight},
    {"#&up", A::SelectParagraphBackward},
    {"#&down", A::SelectParagraphForward},
    {"#%left", A::ExpandSelectionToDisplayLineStart},
    {"#%right", A::ExpandSelectionToDisplayLineEnd},
    {"#%up", A::SelectToTextStart},
    {"#%down", A::SelectToTextEnd},
    {"%a", A::SelectAll},
    {"%x", A::Cut},
    {"%c", A::Copy},
    {"%v", A::Paste},
    {"^d", A::Delete},
    {"^h", A::Backspace},
    {"^b", A::MoveLeft},
    {"^f", A::MoveRight},
    {"^a", A::MoveLineStart},
    {"^e", A::MoveLineEnd},
    {"&delete", A::DeleteRunForward},
    {"&backspace", A::DeleteRunBackward},
    {"%backspace", A::DeleteLineBackward},
};

// Keys of every other platform: home and end, control moves by runs of one kind of character.
const KeyAction kSetB[] = {
    {"home", A::MoveDisplayLineStart},
    {"end", A::MoveDisplayLineEnd},
    {"%left", A::MoveWordLeft},
    {"%right", A::MoveWordRight},
    {"%up", A::MoveParagraphBackward},
    {"%down", A::MoveParagraphForward},
    {"^left", A::MoveToPreviousRunStart},
    {"^right", A::MoveToNextRunStart},
    {"^up", A::MoveParagraphBackward},
    {"^down", A::MoveParagraphForward},
    {"#^left", A::SelectToPreviousRunStart},
    {"#^right", A::SelectToNextRunStart},
    {"#^up", A::SelectParagraphBackward},
    {"#^down", A::SelectParagraphForward},
    {"#home", A::SelectToDisplayLineStart},
    {"#end", A::SelectToDisplayLineEnd},
    {"^delete", A::DeleteRunForward},
    {"^backspace", A::DeleteRunBackward},
    {"%backspace", A::DeleteLineBackward},
    {"^a", A::SelectAll},
    {"^x", A::Cut},
    {"^c", A::Copy},
    {"^v", A::Paste},
    {"#delete", A::Cut},
    {"^insert", A::Copy},
    {"#insert", A::Paste},
};

constexpr int32_t kCommonCount = sizeof(kCommon) / sizeof(kCommon[0]);
constexpr int32_t kSetACount = sizeof(kSetA) / sizeof(kSetA[0]);
constexpr int32_t kSetBCount = sizeof(kSetB) / sizeof(kSetB[0]);
static_assert(kCommonCount == 11 && kSetACount == 37 && kSetBCount == 26, "the key sets");

// The common entries followed by one set, in one array per set so callers get one list.
struct Built
{
    KeyAction entries[kCommonCount + kSetACount];
    int32_t count;
};
Built Concatenate(const KeyAction* set, int32_t setCount)
{
    Built b{};
    for (int32_t i = 0; i < kCommonCount; ++i)
        b.entries[i] = kCommon[i];
    for (int32_t i = 0; i < setCount; ++i)
        b.entries[kCommonCount + i] = set[i];
    b.count = kCommonCount + setCount;
    return b;
}
const Built kWithA = Concatenate(kSetA, kSetACount);
const Built kWithB = Concatenate(kSetB, kSetBCount);

// The desktop platform code whose key set depends on the operating system, and the text that
// picks the command-key set there.
constexpr int32_t kDesktopPlatform = 17;
const char kCommandKeySystem[] = "Mac";

Ref<TextEditor::KeyActionTable> NewTable()
{
    using Comparer = System::Collections::Generic::EqualityComparer<Ref<Event>>;
    Ref<Comparer> comparer = Comparer::Create([](const Ref<Event>& a, const Ref<Event>& b) { return a.Get() == nullptr ? b.Get() == nullptr : a->Equals(b); },
                                              [](const Ref<Event>& e) { return e.Get() != nullptr ? e->GetHashCode() : 0; });
    return New<TextEditor::KeyActionTable>(comparer);
}
} // namespace

Ref<TextEditor::KeyActionTable>& TextEditor::s_Keyactions()
{
    static Ref<KeyActionTable> s_Table; // static storage: the collector scans it
    return s_Table;
}

const KeyAction* TextEditor::KeyActionsFor(int32_t platform, StringRef operatingSystem, int32_t& count)
{
    bool commandKeys = platform == 1 || platform == 3 || platform == 4 || platform == 0;
    if (platform == kDesktopPlatform)
        commandKeys = operatingSystem.Get() != nullptr && operatingSystem->StartsWith(Str(kCommandKeySystem).Get());
    const Built& b = commandKeys ? kWithA : kWithB;
    count = b.count;
    return b.entries;
}

void TextEditor::MapKey(StringRef key, TextEditOp action)
{
    Ref<KeyActionTable> table = s_Keyactions();
    table->Set(Event::ParseKeyboardEvent(key), action);
}

void TextEditor::InitKeyActions()
{
    if (s_Keyactions().Get() != nullptr)
        return;
    s_Keyactions() = NewTable();
    const int32_t platform = Application::get_platform();
    StringRef system = platform == kDesktopPlatform ? SystemInfo::get_operatingSystem() : StringRef();
    int32_t count = 0;
    const KeyAction* entries = KeyActionsFor(platform, system, count);
    for (int32_t i = 0; i < count; ++i)
        MapKey(Str(entries[i].key), entries[i].action);
}

void TextEditor::ResetKeyActionsForTests() { s_Keyactions() = nullptr; }
} // namespace ZavelEngine

using namespace ZavelEngine;

VANTIX_DEFINE(ZavelEngine::Event, System::Object, "ZavelEngine.dll", "ZavelEngine", "Event", kTypePublic | kTypeSealed)
{
    VANTIX_METHOD(Equals);
    VANTIX_METHOD(GetHashCode);
    VANTIX_METHOD(ToString);
    VANTIX_METHOD(Internal_MakeMasterEventCurrent);
    VANTIX_METHOD(PopEvent);
}
VANTIX_DEFINE(ZavelEngine::TextEditor, System::Object, "ZavelEngine.dll", "ZavelEngine", "TextEditor", kTypePublic) {}
VANTIX_DEFINE(ZavelEngine::GUIObjectStack, System::Object, "ZavelEngine.dll", "ZavelEngine", "GUIObjectStack", kTypePublic) {}
