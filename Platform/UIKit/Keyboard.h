// The on-screen keyboard: the system keyboard stand-in and the one delegate that serves the
// engine's text requests with it. A request shows the keyboard with the shell's own visible
// input over the game (a one-line field on a toolbar with Done and Cancel, or a multi-line view
// whose toolbar rides on the keyboard); the engine then polls the flags and the text each frame.
//
// Nothing types on this machine by itself: the shell feeds the player's keys in (SDL2 text
// input when a window exists, see Classes/UI/Keyboard.h) and tests type through the same calls.
// Work the platform would run "later on the main queue" runs when the outermost keyboard call
// returns. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The engine's request.
struct KeyboardConfiguration
{
    int keyboardType = 0;
    std::string text;
    bool autocorrection = false;
    bool multiline = false;
    bool secure = false;
    bool alert = false;
    std::string placeholder;
};

// The platform's keyboard types.
enum KeyboardType
{
    kKeyboardTypeDefault = 0,
    kKeyboardTypeASCIICapable = 1,
    kKeyboardTypeNumbersAndPunctuation = 2,
    kKeyboardTypeURL = 3,
    kKeyboardTypeNumberPad = 4,
    kKeyboardTypePhonePad = 5,
    kKeyboardTypeNamePhonePad = 6,
    kKeyboardTypeEmailAddress = 7,
};

// The record a request is prepared from.
struct KeyboardParams
{
    const char* text = nullptr; // may be null
    const char* placeholder = nullptr;
    int64_t keyboardType = 0;
    int64_t autocorrectionType = 0; // 0 default, 1 off
    int64_t keyboardAppearance = 0; // 0 default, 1 alert
    bool multiline = false;
    bool secure = false;
};

struct KeyboardRect
{
    double x = 0, y = 0, width = 0, height = 0;
};

// ---- Engine entry points -------------------------------------------------------------------
// Prepares a request (creating the delegate on first use). A type outside 0..7 is the default
// keyboard.
void KeyboardSetup(int keyboardType, bool autocorrection, bool multiline, bool secure, bool alert, const char* text,
                   const char* placeholder);
void KeyboardSetup(const KeyboardConfiguration& configuration);
// Both do nothing before the delegate exists.
void KeyboardShow();
void KeyboardHide();
void KeyboardSetText(const std::string& text);
std::string KeyboardGetText();
// False before the delegate exists.
bool KeyboardIsActive();
bool KeyboardIsDone();
bool KeyboardWasCanceled();
// Applied at the next request, or at once while a request is active.
void KeyboardSetInputHidden(bool hidden);
// The delegate's answer: the visible input is hidden for the current request.
bool KeyboardIsInputHidden();
// The keyboard's area in engine-view points joined with the visible input's frame; all 0
// while the keyboard is down.
KeyboardRect KeyboardGetArea();
// The last request as the engine made it.
const KeyboardConfiguration& KeyboardGetConfiguration();

// ---- The application's side ----------------------------------------------------------------
// Makes the delegate at launch; reported as misuse once it exists.
void KeyboardInitialize();
bool KeyboardExists();
// Around an interface rotation: the input goes down and comes back.
void KeyboardStartReorientation();
void KeyboardFinishReorientation();

// The engine view the input is laid over, in points, and the status bar's height. By default
// the device profile's portrait screen without a status bar.
void KeyboardSetHostView(double width, double height, double statusBarHeight);
void KeyboardGetHostView(double& width, double& height);
// The host view becomes the device profile's screen turned for a landscape or portrait interface,
// without a status bar: the shell follows the engine view's shape with it.
void KeyboardTurnHostView(bool landscape);
// The system keyboard's height in points (216 by default).
void KeyboardSetSystemKeyboardHeight(double height);
// Called whenever the system keyboard comes up (true) or goes down (false): the shell starts
// and stops the window's text input with it. Null: none.
void KeyboardSetSystemKeyboardListener(void (*listener)(bool shown));
// The system keyboard moved: its frame in engine-view points (a frame whose top is at or below
// the view's bottom edge means it left the screen, as when a hardware keyboard is attached).
void KeyboardSystemFrameChanged(const KeyboardRect& frame);

// ---- The player's side (what the system keyboard delivers) ---------------------------------
// Types text into the focused input one character (composed sequence) at a time, as keys do.
void KeyboardTypeText(const std::string& utf8);
// Inserts text in one replacement, as pasting does.
void KeyboardPasteText(const std::string& utf8);
// Removes the character before the cursor, or after it.
void KeyboardDeleteBackward();
void KeyboardDeleteForward();
// Moves the cursor by characters (negative: to the left), or to the start or the end of the text.
// Typing and deleting happen at the cursor; a new request or a new text puts it at the end.
void KeyboardMoveCursor(int steps);
void KeyboardMoveCursorToEdge(bool end);
// The return key: ends a one-line request, starts a new line in a multi-line one.
void KeyboardPressReturn();
// The toolbar's buttons; nothing happens while the input is not on screen.
void KeyboardPressDone();
void KeyboardPressCancel();
// The input method's text being composed (SDL's text editing): shown in the input after the
// text, with the cursor `cursor` characters into it, until the composition is typed (it then
// arrives through KeyboardTypeText) or emptied. Ignored while no input takes the keys.
void KeyboardSetMarkedText(const std::string& utf8, int cursor);
// A press (touch or click) at a point in engine-view points while the input is on screen: the
// toolbar's Done and Cancel work; true when the point falls on the keyboard, its toolbar or its
// input, which the engine then ignores.
bool KeyboardPressAt(double x, double y);
// True while the system keyboard is up and an input takes the keys.
bool KeyboardTakesKeys();

// Older names of the player's side.
inline void TypeKeyboardText(const std::string& text) { KeyboardTypeText(text); }
inline void SubmitKeyboard() { KeyboardPressDone(); }
inline void CancelKeyboard() { KeyboardPressCancel(); }

// Whether a replacement string holds an emoji, by the one-line field's rule.
bool StringContainsEmoji(const std::string& utf8);

// ---- Drawing -------------------------------------------------------------------------------
// What is on screen over the game while a request is up, in engine-view points. The one-line
// field sits on its toolbar with Done and Cancel; in multi-line mode the text view sits above
// the keyboard and its Done and Cancel toolbar rides on the keyboard's top edge.
struct KeyboardOverlay
{
    bool multiline = false;
    bool secure = false;            // shown as one bullet per character
    bool inputHidden = false;       // only the keyboard shows
    KeyboardRect keyboard;          // the system keyboard
    KeyboardRect toolbar;           // the toolbar holding Done and Cancel (and the one-line field)
    KeyboardRect input;             // the one-line field or the multi-line view
    KeyboardRect doneButton, cancelButton;
    std::string text;               // the input's text; a long one only the part around the cursor
    bool textCut = false;           // the text is longer than what is carried
    size_t cursor = 0;              // the cursor: a byte offset into `text`, where a composition goes
    size_t textStart = 0;           // where `text` begins in the input's text (bytes; a long text's window)
    bool cursorVisible = true;      // the blinking cursor is in its shown half
    std::string placeholder;
    std::string composition;        // the input method's text being composed
    int compositionCursor = 0;
};
// The most bytes of the input's text the overlay carries: a long text shows the part around the
// cursor, where typing happens; the input itself keeps all of it.
const size_t kKeyboardOverlayTextBytes = 4096;
// The cursor shows solid for one period after each edit or move, then blinks: shown for the first
// half of each period, hidden for the second.
const double kKeyboardCursorBlinkSeconds = 1.0;
// The clock the blinking follows (seconds; a steady clock by default, null restores it).
double KeyboardClock();
void KeyboardSetClock(double (*clock)());
// False (and `overlay` untouched) while nothing is on screen.
bool KeyboardGetOverlay(KeyboardOverlay& overlay);
// The system keyboard's keys laid out in its area below `top` (engine-view points): three rows
// of letters (the last with backspace), then the space bar and return. A press on a key types it.
struct KeyboardKey
{
    enum Kind { kCharacter, kBackspace, kSpace, kReturn } kind = kCharacter;
    KeyboardRect rect;
    char character = 0; // a lower-case letter for kCharacter
};
std::vector<KeyboardKey> KeyboardLayOutKeys(const KeyboardRect& area, double top);
// Where the keys start in the overlay's keyboard: below the toolbar riding on it in multi-line mode.
double KeyboardKeysTop(const KeyboardOverlay& overlay);
// The drawing of the overlay. The engine's GUI module installs one when it starts (the platform
// cannot draw itself); null: none.
using KeyboardDrawHook = void (*)(const KeyboardOverlay& overlay);
// The drawing's answer to a press in the input: the byte offset into the overlay's text nearest
// the point, or -1 when the point is not on the text. Installed with the draw hook; null: a press
// in the input leaves the cursor where it is.
using KeyboardTextHitHook = int (*)(const KeyboardOverlay& overlay, double x, double y);
void KeyboardSetTextHitHook(KeyboardTextHitHook hook);
void KeyboardSetDrawHook(KeyboardDrawHook hook);
KeyboardDrawHook KeyboardGetDrawHook();
// Draws the overlay through the hook when something is on screen; the frame calls it once per
// repaint of the main display, after everything else. True when it drew.
bool KeyboardDrawOverlay();

// What the views look like now (tests, diagnostics).
struct KeyboardViewState
{
    bool exists = false;
    bool multiline = false;
    bool editViewShown = false;   // in the view hierarchy
    bool editViewHidden = false;
    bool inputHidden = false;     // the input control's hidden flag
    bool firstResponder = false;  // the input control has the keys
    bool systemKeyboardUp = false;
    bool returnKeyIsDone = false;
    bool rotating = false;
    int64_t autocapitalization = 0; // 0 none, 2 sentences
    int64_t autocorrectionType = 0;
    int64_t keyboardAppearance = 0;
    int64_t keyboardType = 0;
    bool secure = false;
    std::string placeholder;
    KeyboardRect editViewFrame;
    KeyboardRect textFieldFrame;
};
KeyboardViewState KeyboardGetViewState();

void ResetKeyboardForTests();
