// The text editor's shared table from keyboard event to editing action, the keyboard events it
// is keyed by, and the GUI's object stack. The events themselves live in the immediate-mode GUI
// module (a native record behind the handle); until that module registers its calls, making an
// event raises MissingMethodException naming the call.
#pragma once

#include <cstdint>

#include "Managed/ZavelEngine/Text/GUILayoutElement.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixObject.h"
#include "Platform/Vantix/VantixString.h"

namespace ZavelEngine
{
using Vantix::Ref;

enum class EventType : int32_t
{
    MouseDown = 0,
    MouseUp = 1,
    MouseMove = 2,
    MouseDrag = 3,
    KeyDown = 4,
    KeyUp = 5,
};

// Bit values; CapsLock (32) is left out of event equality.
enum class EventModifiers : int32_t
{
    None = 0,
    Shift = 1,
    Control = 2,
    Alt = 4,
    Command = 8,
    Numeric = 16,
    CapsLock = 32,
    FunctionKey = 64,
};

struct Vector2;

// One input event of the immediate-mode GUI. Every property reads or writes the GUI module's
// native record through an internal call; a null event or record raises NullReferenceException.
struct Event : System::Object
{
    VANTIX_OBJECT(Event);
    VANTIX_FIELD(void*, m_Ptr, Vantix::kFieldPrivate) = nullptr; // the GUI module's event record

    static Ref<Event> Create(int32_t displayIndex = 0);
    // Frees the native record (the finaliser's work); a second call does nothing.
    void Finalize();
    int32_t get_type();
    void set_type(int32_t value);
    int32_t get_rawType();
    Vector2 get_mousePosition();
    int32_t get_modifiers();
    void set_modifiers(int32_t value);
    bool get_shift() { return (get_modifiers() & 1) != 0; }
    bool get_alt() { return (get_modifiers() & 4) != 0; }
    int32_t get_clickCount();
    char16_t get_character();
    void set_character(char16_t value);
    Vantix::StringRef get_commandName();
    int32_t get_keyCode();
    void set_keyCode(int32_t value);
    void set_displayIndex(int32_t value);
    bool get_isKey();
    bool get_isMouse();
    void Use();

    // The event the running GUI pass sees; null until a pass has run.
    static Ref<Event> get_current();
    static void set_current(Ref<Event> value);
    // The GUI module gives a pass its event: one master event serves every display.
    static void Internal_MakeMasterEventCurrent(int32_t displayIndex);
    // Moves the oldest pending input event into outEvent; false when none is pending.
    static bool PopEvent(Ref<Event> outEvent);
    // A key-down event from a key string: modifier characters ('#' shift, '^' control, '&' alt,
    // '%' command), then a key name ("up", "f1", "[+]" ...), one character, or a KeyCode name.
    static Ref<Event> ParseKeyboardEvent(Vantix::StringRef key);
    Vantix::StringRef ToString();

    // A key-down event from a key description: modifier characters ('#' shift, '^' control,
    // '&' alt, '%' command) followed by a key name ("left", "home", "f1" ...) or one character.
    // A text that names no key gives key code 0.
    static Ref<Event> KeyboardEvent(Vantix::StringRef key);
    // The key code a key name or character stands for, 0 for none (lower case, as typed).
    static int32_t KeyCodeOfName(const char16_t* name, int32_t length);

    // Same class, type and modifiers (CapsLock aside) and, for key events, key code; mouse
    // events compare their positions.
    bool Equals(Ref<System::Object> other);
    int32_t GetHashCode();
};

// Values 8, 9, 24 and 25 name no operation.
enum class TextEditOp : int32_t
{
    MoveLeft = 0,
    MoveRight = 1,
    MoveUp = 2,
    MoveDown = 3,
    MoveLineStart = 4,
    MoveLineEnd = 5,
    MoveTextStart = 6,
    MoveTextEnd = 7,
    MoveDisplayLineStart = 10,
    MoveDisplayLineEnd = 11,
    MoveWordLeft = 12,
    MoveWordRight = 13,
    MoveParagraphForward = 14,
    MoveParagraphBackward = 15,
    MoveToNextRunStart = 16,
    MoveToPreviousRunStart = 17,
    SelectLeft = 18,
    SelectRight = 19,
    SelectUp = 20,
    SelectDown = 21,
    SelectToTextStart = 22,
    SelectToTextEnd = 23,
    ExpandSelectionToDisplayLineStart = 26,
    ExpandSelectionToDisplayLineEnd = 27,
    SelectToDisplayLineStart = 28,
    SelectToDisplayLineEnd = 29,
    SelectWordLeft = 30,
    SelectWordRight = 31,
    SelectToPreviousRunStart = 32,
    SelectToNextRunStart = 33,
    SelectParagraphBackward = 34,
    SelectParagraphForward = 35,
    Delete = 36,
    Backspace = 37,
    DeleteRunBackward = 38,
    DeleteRunForward = 39,
    DeleteLineBackward = 40,
    Cut = 41,
    Copy = 42,
    Paste = 43,
    SelectAll = 44,
    SelectNone = 45,
};

struct KeyAction
{
    const char* key;
    TextEditOp action;
};

// The editing state behind one text field and every editing operation on it (IMGUI/TextEditing.cpp).
struct TextEditor : System::Object
{
    VANTIX_OBJECT(TextEditor);
    using KeyActionTable = System::Collections::Generic::Dictionary<Ref<Event>, TextEditOp>;

    VANTIX_FIELD(Ref<System::Object>, keyboardOnScreen);
    VANTIX_FIELD(int32_t, controlID) = 0;
    VANTIX_FIELD(Ref<GUIStyle>, style);
    VANTIX_FIELD(bool, multiline) = false;
    VANTIX_FIELD(bool, hasHorizontalCursorPos) = false;
    VANTIX_FIELD(bool, isPasswordField) = false;
    VANTIX_FIELD(bool, hasFocus) = false;
    VANTIX_FIELD(Vector2, scrollOffset);
    VANTIX_FIELD(Ref<GUIContent>, content);
    VANTIX_FIELD(Rect, m_Position, Vantix::kFieldPrivate);
    VANTIX_FIELD(int32_t, m_CursorIndex, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(int32_t, m_SelectIndex, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(bool, m_RevealCursor, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(Vector2, graphicalCursorPos);
    VANTIX_FIELD(Vector2, graphicalSelectCursorPos);
    VANTIX_FIELD(bool, m_MouseDragSelectsWholeWords, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(int32_t, m_DblClickInitPos, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(uint8_t, m_DblClickSnap, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(bool, m_bJustSelected, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(int32_t, altCursorPos) = -1;
    VANTIX_FIELD(Vantix::StringRef, oldText);
    VANTIX_FIELD(int32_t, oldPos) = 0;
    VANTIX_FIELD(int32_t, oldSelectPos) = 0;

    static Ref<TextEditor> Create();
    Vantix::StringRef get_text();
    void set_text(Vantix::StringRef value);
    Rect get_position() const { return m_Position; }
    void set_position(Rect value);
    int32_t get_cursorIndex() const { return m_CursorIndex; }
    void set_cursorIndex(int32_t value);
    int32_t get_selectIndex() const { return m_SelectIndex; }
    void set_selectIndex(int32_t value);
    bool get_hasSelection() const { return m_CursorIndex != m_SelectIndex; }
    // Clamps an index to 0..text length.
    void ClampTextIndex(int32_t& index);
    Vantix::StringRef get_SelectedText();

    void OnFocus();
    void OnLostFocus();
    void DetectFocusChange();
    // True when the event's key is bound to an operation (which then ran).
    bool HandleKeyEvent(Ref<Event> e);
    // True for the text-changing operations when they changed the text.
    bool PerformOperation(TextEditOp operation);
    void SelectAll();
    void SelectNone();
    bool DeleteSelection();
    void ReplaceSelection(Vantix::StringRef replace);
    void Insert(char16_t c);
    void MoveCursorToPosition(Vector2 cursorPosition);
    void SelectToPosition(Vector2 cursorPosition);
    void MouseDragSelectsWholeWords(bool on);
    void DblClickSnap(uint8_t snapping) { m_DblClickSnap = snapping; }
    void SelectCurrentWord();
    void SelectCurrentParagraph();
    void UpdateScrollOffset();
    void UpdateScrollOffsetIfNeeded();
    void DrawCursor(Vantix::StringRef text);
    void SaveBackup();
    bool Cut();
    void Copy();
    bool Paste();
    // The operations by name.
    void MoveLeft();
    void MoveRight();
    void MoveUp();
    void MoveDown();
    void MoveLineStart();
    void MoveLineEnd();
    void MoveGraphicalLineStart();
    void MoveGraphicalLineEnd();
    void MoveTextStart();
    void MoveTextEnd();
    void MoveParagraphForward();
    void MoveParagraphBackward();
    void MoveWordRight();
    void MoveWordLeft();
    void MoveToStartOfNextWord();
    void MoveToEndOfPreviousWord();
    void SelectLeft();
    void SelectRight();
    void SelectUp();
    void SelectDown();
    void SelectTextStart();
    void SelectTextEnd();
    void ExpandSelectGraphicalLineStart();
    void ExpandSelectGraphicalLineEnd();
    void SelectGraphicalLineStart();
    void SelectGraphicalLineEnd();
    void SelectWordLeft();
    void SelectWordRight();
    void SelectToEndOfPreviousWord();
    void SelectToStartOfNextWord();
    void SelectParagraphForward();
    void SelectParagraphBackward();
    bool Delete();
    bool Backspace();
    bool DeleteWordBack();
    bool DeleteWordForward();
    bool DeleteLineBack();

    // Built on first use for the process and never rebuilt; null until then.
    static Ref<KeyActionTable>& s_Keyactions();
    static void InitKeyActions();
    static void MapKey(Vantix::StringRef key, TextEditOp action);
    // The entries the table is built from for a platform code and operating-system text, in
    // order: the common ones, then the platform's key set. Writes the count.
    static const KeyAction* KeyActionsFor(int32_t platform, Vantix::StringRef operatingSystem, int32_t& count);
    static void ResetKeyActionsForTests();
};

// The GUI's stack of objects (layout groups, clip state). The class library's generic stack
// cannot be a managed base here, so the stack is held and its operations forwarded.
struct GUIObjectStack : System::Object
{
    VANTIX_OBJECT(GUIObjectStack);
    using ObjectStack = System::Collections::Generic::Stack<Ref<System::Object>>;
    VANTIX_FIELD(Ref<ObjectStack>, m_Stack, Vantix::kFieldPrivate) = Vantix::New<ObjectStack>();

    int32_t Count() const { return m_Stack->Count(); }
    void Push(Ref<System::Object> value) { m_Stack->Push(value); }
    Ref<System::Object> Pop() { return m_Stack->Pop(); } // InvalidOperationException when empty
    Ref<System::Object> Peek() const { return m_Stack->Peek(); }
    void Clear() { m_Stack->Clear(); }
};
} // namespace ZavelEngine

VANTIX_ENUM(ZavelEngine::EventType, "ZavelEngine.dll", "ZavelEngine", "EventType", MouseDown, MouseUp, MouseMove, MouseDrag, KeyDown, KeyUp);
VANTIX_FLAGS_ENUM(ZavelEngine::EventModifiers, "ZavelEngine.dll", "ZavelEngine", "EventModifiers", None, Shift, Control, Alt, Command, Numeric,
                  CapsLock, FunctionKey);
VANTIX_ENUM(ZavelEngine::TextEditOp, "ZavelEngine.dll", "ZavelEngine", "TextEditOp", MoveLeft, MoveRight, MoveUp, MoveDown,
            MoveLineStart, MoveLineEnd, MoveTextStart, MoveTextEnd, MoveDisplayLineStart, MoveDisplayLineEnd, MoveWordLeft, MoveWordRight,
            MoveParagraphForward, MoveParagraphBackward, MoveToNextRunStart, MoveToPreviousRunStart, SelectLeft, SelectRight, SelectUp,
            SelectDown, SelectToTextStart, SelectToTextEnd, ExpandSelectionToDisplayLineStart, ExpandSelectionToDisplayLineEnd,
            SelectToDisplayLineStart, SelectToDisplayLineEnd, SelectWordLeft, SelectWordRight, SelectToPreviousRunStart, SelectToNextRunStart,
            SelectParagraphBackward, SelectParagraphForward, Delete, Backspace, DeleteRunBackward, DeleteRunForward, DeleteLineBackward, Cut,
            Copy, Paste, SelectAll, SelectNone);
