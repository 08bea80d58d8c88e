#include "Managed/ZavelEngine/Services/TextEditor.h"

#include <cstring>

#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixException.h"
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
    VANTIX_ICALL(void (*)(RtObject*, Vector2*), "ZavelEngine.Event::INTERNAL_get_mousePosition(ZavelEngine.Vector2&)")(e, &p);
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
    if (type >= 0 && type <= static_cast<int32_t>(EventType::MouseDrag))
    {
        const Vector2 a = MousePosition(this), b = MousePosition(o);
        return a.x == b.x && a.y == b.y;
    }
    return false;
}

int32_t Event::GetHashCode()
{
    int32_t hash = 0;
    const int32_t type = get_type();
    if (type == static_cast<int32_t>(EventType::KeyDown) || type == static_cast<int32_t>(EventType::KeyUp))
        hash = get_keyCode();
    else if (type >= 0 && type <= static_cast<int32_t>(EventType::MouseDrag))
    {
        const Vector2 p = MousePosition(this);
        int32_t x, y;
        std::memcpy(&x, &p.x, sizeof x);
        std::memcpy(&y, &p.y, sizeof y);
        hash = x ^ (y << 2);
    }
    return hash | (get_modifiers() << 24);
}

// ---- key actions ----------------------------------------------------------------------------
namespace
{
using A = TextEditAction;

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

void TextEditor::MapKey(StringRef key, TextEditAction action)
{
    Ref<KeyActionTable> table = s_Keyactions();
    table->Set(Event::KeyboardEvent(key), action);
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
}
VANTIX_DEFINE(ZavelEngine::TextEditor, System::Object, "ZavelEngine.dll", "ZavelEngine", "TextEditor", kTypePublic) {}
VANTIX_DEFINE(ZavelEngine::GUIObjectStack, System::Object, "ZavelEngine.dll", "ZavelEngine", "GUIObjectStack", kTypePublic) {}
