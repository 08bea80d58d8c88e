/*
 * Emulates a phone's on-screen keyboard and its input box as plain state, which an installed hook
 * can draw. The free functions at the end reach the one KeyboardDelegate held in the static
 * KeyboardState; those that may queue work open a Call first. A request runs from setup, which
 * fills a Control, through show, which gives that control the keys and brings the keyboard up, to
 * hide, whose teardown waits until the outermost Call ends. Text is UTF-8 with a byte caret, and
 * deletes and caret steps cover whole composed sequences. Nothing here locks, so the shared state
 * has to stay on one thread.
 */
#include "Platform/UIKit/Keyboard.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "Platform/UIKit/DeviceProfile.h"
#include "Runtime/Core/Log/LogReport.h"

// Index
// [SECTION] Text: UTF-8, composed sequences, the emoji rule
// [SECTION] Views and the system keyboard
// [SECTION] The delegate
// [SECTION] Entry points

namespace
{
// Null selects the steady clock. An installed clock has to return seconds too, as the blink time
// is compared with it directly.
double (*s_KeyboardClock)() = nullptr;
}

double KeyboardClock()
{
    if (s_KeyboardClock != nullptr)
        return s_KeyboardClock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void KeyboardSetClock(double (*clock)()) { s_KeyboardClock = clock; }

namespace
{
// =====================================================================================
// [SECTION] Text: UTF-8, composed sequences, the emoji rule
// =====================================================================================
// Malformed bytes become U+FFFD, so whatever is typed stays valid text.
std::vector<char32_t> DecodeUtf8(const std::string& s)
{
    std::vector<char32_t> out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    for (size_t i = 0; i < n;)
    {
        const unsigned char c = p[i];
        // The lead byte tells how many continuation bytes follow: 0xC3 gives 1, 0xE2 gives 2, 0xF0
        // gives 3. A stray continuation byte, or 0xF8 and above, gives -1.
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        // A sequence cut off by the end of the text is rejected here, so the loop below can read
        // up to p[i + extra] without a bounds check.
        if (extra < 0 || i + extra >= n)
        {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 1, 2 or 3 extra bytes.
        // For 0xC3 0xA9 that is 3, and 3 << 6 | 0x29 gives U+00E9.
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k)
        {
            if ((p[i + k] & 0xC0) != 0x80)
            {
                ok = false;
                break;
            }
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // The smallest code point each length may carry. Overlong forms such as 0xC0 0x80,
        // surrogates and values past U+10FFFF count as malformed; one byte is skipped and decoding
        // resumes at the next.
        const char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (!ok || cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

// Picks the shortest form and does not check the value, so callers have to pass a valid code
// point, as DecodeUtf8 yields. U+20AC becomes 0xE2 0x82 0xAC.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80)
        out += char(cp);
    else if (cp < 0x800)
    {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
    else
    {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

bool IsRegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

// Code points that attach to the one before them in a composed sequence.
bool Extends(char32_t c)
{
    // Combining marks, variation selectors, skin tones, tag characters and the zero-width joiner
    // U+200D.
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) ||
           (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F) || c == 0x200D;
}

// The text cut into composed character sequences (a base and what attaches to it; a flag's two
// regional indicators; emoji joined by zero-width joiners).
std::vector<std::vector<char32_t>> ComposedSequences(const std::vector<char32_t>& cps)
{
    std::vector<std::vector<char32_t>> out;
    for (size_t i = 0; i < cps.size();)
    {
        // The first code point is taken unconditionally, so a mark with no base forms its own
        // sequence and the loop always advances.
        std::vector<char32_t> seq{cps[i++]};
        // Indicators pair from the left: four in a row make two flags, and a lone one stands by
        // itself.
        if (IsRegionalIndicator(seq[0]) && i < cps.size() && IsRegionalIndicator(cps[i]))
            seq.push_back(cps[i++]);
        // A code point joins when it extends, or when the last one taken is a joiner: U+1F468
        // U+200D U+1F469 becomes one sequence of three.
        while (i < cps.size() && (Extends(cps[i]) || seq.back() == 0x200D))
            seq.push_back(cps[i++]);
        out.push_back(std::move(seq));
    }
    return out;
}

std::vector<char16_t> Utf16(const std::vector<char32_t>& cps)
{
    std::vector<char16_t> out;
    for (char32_t c : cps)
    {
        // Past the base plane a surrogate pair is needed: U+1F600 leaves 0xF600, whose top ten
        // bits give 0xD83D and low ten bits 0xDE00.
        if (c >= 0x10000)
        {
            out.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
        else
            out.push_back(char16_t(c));
    }
    return out;
}

// Judges a sequence by its first two UTF-16 units at most. The ranges are broad: the arrow U+2192
// and the trademark sign U+2122 count as emoji as well, so a one-line field refuses them when
// typed.
bool SequenceIsEmoji(const std::vector<char32_t>& sequence)
{
    const std::vector<char16_t> u = Utf16(sequence);
    if (u.empty())
        return false;
    const char16_t first = u[0];
    if (first >= 0xD800 && first <= 0xDBFF)
    {
        if (u.size() < 2)
            return false;
        // Joins the pair back into a code point. A flag passes through its first indicator, which
        // lies inside the range.
        const char32_t cp = 0x10000 + ((char32_t(first) - 0xD800) << 10) + (char32_t(u[1]) - 0xDC00);
        return cp >= 0x1D000 && cp <= 0x1F9FF;
    }
    // With something attached, a base-plane character counts only when the second unit is the
    // keycap mark U+20E3 or the first is one of the hand signs U+270A to U+270D.
    if (u.size() >= 2)
        return u[1] == 0x20E3 || (first >= 0x270A && first <= 0x270D);
    return (first >= 0x2100 && first <= 0x27FF) || (first >= 0x2900 && first <= 0x297F) ||
           (first >= 0x2B05 && first <= 0x2BFF);
}

std::string Encode(const std::vector<char32_t>& cps)
{
    std::string s;
    for (char32_t c : cps)
        AppendUtf8(s, c);
    return s;
}

// =====================================================================================
// [SECTION] Views and the system keyboard
// =====================================================================================
struct Control
{
    std::string text;
    // The insertion point: a byte offset into the text at a character boundary.
    size_t caret = 0;
    std::string placeholder;
    KeyboardRect frame;
    bool hidden = false;
    // Set by showUI and cleared by the queued part of hideUI. A view can be in place and still
    // hidden, and then the keyboard is up without an input box.
    bool inSuperview = false;
    // Set on the text view or the text field, not on both, as BecomeFirstResponder clears the
    // other. The toolbars never get it.
    bool firstResponder = false;
    bool returnKeyIsDone = false;
    int64_t keyboardType = 0;
    int64_t autocorrectionType = 0;
    int64_t autocapitalization = 0;
    int64_t keyboardAppearance = 0;
    bool secure = false;
};

enum
{
    kAutocapitalizationNone = 0,
    kAutocapitalizationSentences = 2,
};

// What the shell tells about its view and keyboard, kept apart from the delegate so that it can be
// set before a keyboard exists. Until `set` is true, HostSize takes the size from the profile.
struct Host
{
    bool set = false;
    double width = 0, height = 0, statusBarHeight = 0;
    double keyboardHeight = 216.0;
    void (*listener)(bool) = nullptr;
};

Host& GetHost()
{
    static Host s_Host;
    return s_Host;
}

// The device profile's portrait screen in points.
void ProfileScreen(double& width, double& height)
{
    const DeviceProfile& p = GetDeviceProfile();
    // One scale step per 163 dpi, never below 1: at 326 dpi a 640 by 960 screen has scale 2 and
    // measures 320 by 480 points, while 132 dpi rounds to 1.
    const double scale = std::max(1.0, std::round(p.dpi / 163.0));
    width = p.screenWidth / scale;
    height = p.screenHeight / scale;
}

// The engine view in points: the shell's, else the profile's portrait screen.
void HostSize(double& width, double& height)
{
    const Host& h = GetHost();
    if (h.set)
    {
        width = h.width;
        height = h.height;
        return;
    }
    ProfileScreen(width, height);
}

// =====================================================================================
// [SECTION] The delegate
// =====================================================================================
class KeyboardDelegate
{
public:
    KeyboardDelegate();
    KeyboardDelegate(const KeyboardDelegate&) = delete; // its views point into it
    KeyboardDelegate& operator=(const KeyboardDelegate&) = delete;

    void setKeyboardParams(const KeyboardParams& params);
    void show() { showUI(); }
    // `_done` is set at once, but hideUI only queues the teardown, so the request can be done
    // while its views are still in place.
    void hide()
    {
        hideUI();
        _done = true;
    }
    void showUI();
    void hideUI();
    void systemHideKeyboard();
    void updateInputHidden();
    void positionInput(const KeyboardRect& keyboard, double x, double y);
    KeyboardRect queryArea() const;
    std::string getText() const;
    void setText(const std::string& text)
    {
        Input().text = text;
        Input().caret = text.size();
        CaretMoved();
    }
    void shouldHideInput(bool hide);
    // Only Insert applies this filter; setText and the request's initial text bypass it.
    bool shouldChangeCharacters(const std::string& replacement) const { return !StringContainsEmoji(replacement); }
    void textInputDone() { hide(); }
    // Cancel counts as done too, so a caller has to check canceled() to tell them apart. The typed
    // text stays in the control, but getText then answers with the initial text.
    void textInputCancel()
    {
        _canceled = true;
        hide();
    }

    // The system keyboard's notifications.
    void keyboardDidShow(const KeyboardRect& frame);
    void keyboardWillHide() { systemHideKeyboard(); }
    void keyboardDidChangeFrame(const KeyboardRect& frame);

    void StartReorientation();
    void FinishReorientation();

    // The player's keys.
    void Insert(const std::string& text);
    void DeleteBackward();
    void DeleteForward();
    // Characters to the left (negative) or right; to the start or end of the text.
    void MoveCaret(int steps);
    void MoveCaretToEdge(bool end);
    // The cursor at a byte offset into what the overlay shows of the text.
    void PlaceCaretFromOverlay(const KeyboardOverlay& overlay, size_t offset);
    void Return();
    // The caret shows solid for a while after each edit or move, then blinks.
    void CaretMoved() { m_CaretTime = KeyboardClock(); }
    double CaretTime() const { return m_CaretTime; }

    void SetMarkedText(const std::string& text, int cursor)
    {
        m_MarkedText = text;
        m_MarkedCursor = cursor;
    }
    const std::string& MarkedText() const { return m_MarkedText; }
    int MarkedCursor() const { return m_MarkedCursor; }
    const KeyboardRect& KeyboardArea() const { return _area; }
    const Control& ViewToolbar() const { return viewToolbar; }

    bool active() const { return _active; }
    bool done() const { return _done; }
    bool canceled() const { return _canceled; }
    bool inputHidden() const { return _inputHidden; }
    bool multiline() const { return _multiline; }
    bool rotating() const { return _rotating; }
    bool InputOnScreen() const { return EditView().inSuperview; }
    // A keyboard whose frame was moved off the screen still takes keys, as systemHideKeyboard
    // leaves both of these flags alone.
    bool TakesKeys() const { return Input().firstResponder && m_SystemKeyboardUp; }
    bool SystemKeyboardUp() const { return m_SystemKeyboardUp; }
    Control& Input() { return *inputView; }
    const Control& Input() const { return *inputView; }
    Control& EditView() { return *editView; }
    const Control& EditView() const { return *editView; }
    const Control& TextField() const { return textField; }

private:
    void ApplyTraits(Control& control, const KeyboardParams& params, int64_t autocapitalization);
    void BecomeFirstResponder(Control& control);
    void ResignFirstResponder(Control& control);

    Control textView;
    Control viewToolbar; // rides on the keyboard; only its buttons matter here
    Control textField;
    Control fieldToolbar;
    // The control that takes the keys (the text view or the text field) and the view laid over
    // the game (the text view, or the toolbar holding the text field), chosen per request.
    Control* inputView = &textField;
    Control* editView = &fieldToolbar;
    // The keyboard's frame as last placed, without the input view; all zeros once it has left the
    // screen.
    KeyboardRect _area;
    std::string initialText;
    int64_t keyboardType = 0;
    bool _multiline = false;
    bool _inputHidden = false;
    bool _active = false;
    bool _done = false;
    bool _canceled = false;
    bool _rotating = false;
    bool m_SystemKeyboardUp = false;
    // Counts requests, so teardown queued by one can tell that a newer one has taken over.
    uint64_t m_Request = 0;
    std::string m_MarkedText;
    int m_MarkedCursor = 0;
    double m_CaretTime = 0;
};

// The hide-input request lives here and not in the delegate, so it can be made before a keyboard
// exists and carries over to later requests.
struct KeyboardState
{
    std::unique_ptr<KeyboardDelegate> instance;
    // Installed and removed by the GUI module; kept across test resets like the module itself.
    KeyboardDrawHook drawHook = nullptr;
    KeyboardTextHitHook textHitHook = nullptr;
    // Filled only by the KeyboardSetup overload that takes a configuration; the other overload
    // leaves the previous value in place.
    KeyboardConfiguration configuration;
    bool hideInputRequest = false;
    // Set with each hide-input request and cleared once updateInputHidden has applied it.
    bool hideInputPending = false;
    // "Later, on the main queue": run when the outermost keyboard call returns.
    int depth = 0;
    std::vector<std::function<void()>> later;
};

KeyboardState& State()
{
    static KeyboardState s_State;
    return s_State;
}

// Wraps every entry point so deferred work runs after it, outside the caller's own call.
struct Call
{
    Call() { ++State().depth; }
    ~Call()
    {
        KeyboardState& s = State();
        if (--s.depth != 0)
            return;
        // Depth stays at 1 while the queue runs, so an entry point called from the work, for
        // example by the listener, nests and does not start a second drain.
        ++s.depth;
        // The loop goes by index and reads the size anew, because work may queue more and make the
        // vector reallocate. For the same reason each function is moved out before it is called.
        for (size_t i = 0; i < s.later.size(); ++i)
        {
            std::function<void()> work = std::move(s.later[i]);
            work();
        }
        s.later.clear();
        --s.depth;
    }
};

// Needs an open Call, since only the end of the outermost Call drains the queue.
void RunLater(std::function<void()> work) { State().later.push_back(std::move(work)); }

KeyboardDelegate::KeyboardDelegate()
{
    // Starting frames. positionInput later replaces the text view's and the field toolbar's frames
    // and the field's width; the field's height of 30 and viewToolbar's height of 64 stay in use.
    textView.frame = {0, 480, 480, 30};
    textView.hidden = true;
    textField.frame = {0, 0, 120, 30};
    viewToolbar.frame = {0, 160, 320, 64};
    fieldToolbar.frame = {0, 160, 320, 64};
}

void KeyboardDelegate::ApplyTraits(Control& control, const KeyboardParams& params, int64_t autocapitalization)
{
    control.keyboardType = params.keyboardType;
    control.autocorrectionType = params.autocorrectionType;
    control.secure = params.secure;
    control.keyboardAppearance = params.keyboardAppearance;
    control.autocapitalization = autocapitalization;
}

void KeyboardDelegate::setKeyboardParams(const KeyboardParams& params)
{
    // Has to come before the views and the request number change below, because hideUI captures
    // the current ones for its queued work.
    if (_active)
        hide();
    initialText = params.text ? params.text : "";
    keyboardType = params.keyboardType;
    _multiline = params.multiline;
    const int64_t capitalization = params.keyboardType == kKeyboardTypeURL ||
                                           params.keyboardType == kKeyboardTypeEmailAddress
                                       ? kAutocapitalizationNone
                                       : kAutocapitalizationSentences;
    if (_multiline)
    {
        textView.text = initialText;
        textView.caret = initialText.size();
        ApplyTraits(textView, params, capitalization);
    }
    else
    {
        textField.text = initialText;
        textField.caret = initialText.size();
        ApplyTraits(textField, params, capitalization);
        textField.placeholder = params.placeholder ? params.placeholder : "";
    }
    // For one line the two differ: the field takes the keys, while the toolbar around it is what
    // gets placed and revealed.
    inputView = _multiline ? &textView : &textField;
    editView = _multiline ? &textView : &fieldToolbar;
    // Decides by `keyboardType`, so it has to follow that assignment.
    shouldHideInput(State().hideInputRequest);
    m_MarkedText.clear();
    CaretMoved();
    ++m_Request;
    // Reset after hide() above, which sets `_done` for the earlier request; otherwise the new one
    // would start out finished.
    _done = false;
    _canceled = false;
    _active = true;
}

void KeyboardDelegate::showUI()
{
    Control& edit = EditView();
    // The view stays hidden while the keyboard comes up; positionInput gives it a frame first, and
    // updateInputHidden then reveals it unless the input is to be hidden.
    edit.hidden = true;
    edit.inSuperview = true;
    BecomeFirstResponder(Input());
}

void KeyboardDelegate::hideUI()
{
    // The controls of this request, not of whatever request is current when the work runs.
    Control* input = &Input();
    Control* edit = &EditView();
    const uint64_t request = m_Request;
    // The captured pointers lead into the delegate itself, so this work must not outlive it.
    RunLater([this, input, edit, request] {
        ResignFirstResponder(*input);
        edit->inSuperview = false;
        edit->hidden = true;
        // A request that ends before its keyboard came up gets no hide notification; it is no
        // longer active all the same (a newer request stays active).
        if (request == m_Request && !m_SystemKeyboardUp)
            _active = edit->firstResponder;
    });
}

// For one line the edit view is the toolbar, which is never first responder, so the request goes
// inactive. A text view that keeps the keys while the keyboard's frame moves off screen stays
// active.
void KeyboardDelegate::systemHideKeyboard()
{
    _active = EditView().firstResponder;
    EditView().hidden = true;
    _area = KeyboardRect();
}

void KeyboardDelegate::updateInputHidden()
{
    KeyboardState& s = State();
    // A request made while the keyboard was inactive waits for this. It goes through
    // shouldHideInput again, so a keyboard type without a return key still shows its input.
    if (s.hideInputPending)
    {
        shouldHideInput(s.hideInputRequest);
        s.hideInputPending = false;
    }
    textField.returnKeyIsDone = _inputHidden;
    EditView().hidden = _inputHidden;
    Input().hidden = _inputHidden;
}

void KeyboardDelegate::positionInput(const KeyboardRect& keyboard, double x, double y)
{
    if (_multiline)
    {
        const double height = GetDeviceProfile().dpi > 300.0f ? 75.0 : 100.0;
        textView.frame = {0, y - 64, keyboard.width, height};
    }
    else
    {
        // With the keyboard at y = 264 and a 20 point status bar, the toolbar lands at y = 180; at
        // a width of 320 the field gets 166.
        const double statusBar = std::floor(GetHost().statusBarHeight);
        fieldToolbar.frame = {0, y - 64 - statusBar, keyboard.width, 64};
        textField.frame.width = keyboard.width - 54 - 100;
    }
    _area = {x, y, keyboard.width, keyboard.height};
    updateInputHidden();
}

// The bounding box of keyboard and visible input: a keyboard at {0, 264, 320, 216} and a toolbar
// at {0, 180, 320, 64} give {0, 180, 320, 300}, the strip between them included. With the input
// hidden or gone only the keyboard counts.
KeyboardRect KeyboardDelegate::queryArea() const
{
    const Control& edit = EditView();
    if (!edit.inSuperview || edit.hidden)
        return _area;
    const KeyboardRect& a = _area;
    const KeyboardRect& b = edit.frame;
    if (a.width <= 0 && a.height <= 0)
        return b;
    const double x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const double x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

std::string KeyboardDelegate::getText() const { return _canceled ? initialText : Input().text; }

void KeyboardDelegate::shouldHideInput(bool hide)
{
    switch (keyboardType)
    {
        case kKeyboardTypeDefault:
        case kKeyboardTypeASCIICapable:
        case kKeyboardTypeNumbersAndPunctuation:
        case kKeyboardTypeURL:
        case kKeyboardTypeEmailAddress: _inputHidden = hide; break;
        default: _inputHidden = false; break; // no return key to finish with
    }
}

void KeyboardDelegate::keyboardDidShow(const KeyboardRect& frame)
{
    positionInput(frame, frame.x, frame.y);
    _active = true;
}

void KeyboardDelegate::keyboardDidChangeFrame(const KeyboardRect& frame)
{
    // Set before the check below, because systemHideKeyboard may clear it again.
    _active = true;
    double width = 0, height = 0;
    HostSize(width, height);
    // A keyboard that starts at or below the view's bottom edge has left the screen.
    if (frame.y >= height)
        systemHideKeyboard();
    else
        positionInput(frame, frame.x, frame.y);
}

void KeyboardDelegate::StartReorientation()
{
    if (!_active)
        return;
    // hideUI and not hide, so a rotation does not mark the request done. Text and caret stay in
    // the control for FinishReorientation to show again.
    hideUI();
    _rotating = true;
}

void KeyboardDelegate::FinishReorientation()
{
    if (!_rotating)
        return;
    showUI();
    _rotating = false;
}

// The system keyboard comes up for the first control that takes the keys and goes down when
// none has them.
void KeyboardDelegate::BecomeFirstResponder(Control& control)
{
    if (control.firstResponder)
        return;
    Control& other = &control == &textView ? textField : textView;
    other.firstResponder = false;
    control.firstResponder = true;
    // The keys have passed over from the other control with the keyboard already up, so the
    // listener hears nothing new.
    if (m_SystemKeyboardUp)
        return;
    // Set before the listener runs, so an entry point called from it already finds the keyboard
    // taking keys.
    m_SystemKeyboardUp = true;
    if (GetHost().listener)
        GetHost().listener(true);
    double width = 0, height = 0;
    HostSize(width, height);
    const double keyboardHeight = GetHost().keyboardHeight;
    const KeyboardRect frame = {0, height - keyboardHeight, width, keyboardHeight};
    // Each of the two notifications places the input. With a keyboard height of 0 the frame starts
    // at the view's bottom edge, so the first takes the keyboard as gone and the second places the
    // input after all.
    keyboardDidChangeFrame(frame);
    keyboardDidShow(frame);
}

void KeyboardDelegate::ResignFirstResponder(Control& control)
{
    if (!control.firstResponder)
        return;
    // Cleared before keyboardWillHide, as systemHideKeyboard reads a text view's flag to decide
    // whether the request stays active.
    control.firstResponder = false;
    m_MarkedText.clear();
    if (!m_SystemKeyboardUp)
        return;
    keyboardWillHide();
    m_SystemKeyboardUp = false;
    if (GetHost().listener)
        GetHost().listener(false);
}

void KeyboardDelegate::Insert(const std::string& text)
{
    Control& input = Input();
    if (!input.firstResponder)
        return;
    m_MarkedText.clear(); // typed text ends a composition
    // A refused character leaves text and caret alone, though the composition has ended already.
    // The multiline text view accepts emoji.
    if (!_multiline && !shouldChangeCharacters(text))
        return;
    // std::string::insert throws for a position past the end, so the caret is clamped first.
    input.caret = std::min(input.caret, input.text.size());
    input.text.insert(input.caret, text);
    input.caret += text.size();
    CaretMoved();
}

namespace
{
// The byte offsets of the character boundaries of a text, from 0 to its size.
std::vector<size_t> Boundaries(const std::string& text)
{
    // An "a" followed by U+00E9 gives 0, 1, 3. The offsets add up encoded sizes, so they fit the
    // text's bytes only while it is valid UTF-8.
    std::vector<size_t> at{0};
    for (const auto& sequence : ComposedSequences(DecodeUtf8(text)))
        at.push_back(at.back() + Encode(sequence).size());
    return at;
}
// The index of the boundary at or before a byte offset.
size_t BoundaryIndex(const std::vector<size_t>& at, size_t offset)
{
    // The first entry is 0, so a boundary at or before the offset always exists and the
    // subtraction cannot wrap. With 0, 1, 3 an offset of 2 gives index 1.
    return size_t(std::upper_bound(at.begin(), at.end(), offset) - at.begin()) - 1;
}
} // namespace

void KeyboardDelegate::DeleteBackward()
{
    Control& input = Input();
    if (!input.firstResponder)
        return;
    const std::vector<size_t> at = Boundaries(input.text);
    const size_t index = BoundaryIndex(at, std::min(input.caret, input.text.size()));
    if (index == 0)
        return;
    // The whole sequence before the caret goes, so a flag disappears in one press. With boundaries
    // 0, 1, 3 and the caret at 3, two bytes are erased and the caret moves to 1.
    input.text.erase(at[index - 1], at[index] - at[index - 1]);
    input.caret = at[index - 1];
    CaretMoved();
}

void KeyboardDelegate::DeleteForward()
{
    Control& input = Input();
    if (!input.firstResponder)
        return;
    const std::vector<size_t> at = Boundaries(input.text);
    const size_t index = BoundaryIndex(at, std::min(input.caret, input.text.size()));
    // The last boundary is the end of the text, with nothing after it to delete.
    if (index + 1 >= at.size())
        return;
    input.text.erase(at[index], at[index + 1] - at[index]);
    input.caret = at[index];
    CaretMoved();
}

void KeyboardDelegate::MoveCaret(int steps)
{
    Control& input = Input();
    if (!input.firstResponder)
        return;
    m_MarkedText.clear();
    const std::vector<size_t> at = Boundaries(input.text);
    // Signed, so stepping past the start gives a negative index for the clamp and does not wrap:
    // index 1 moved by -3 is -2 and ends at 0.
    const int64_t index = int64_t(BoundaryIndex(at, std::min(input.caret, input.text.size()))) + steps;
    input.caret = at[size_t(std::clamp<int64_t>(index, 0, int64_t(at.size()) - 1))];
    CaretMoved();
}

void KeyboardDelegate::PlaceCaretFromOverlay(const KeyboardOverlay& o, size_t offset)
{
    Control& input = Input();
    if (!input.firstResponder)
        return;
    m_MarkedText.clear();
    const std::vector<size_t> at = Boundaries(input.text);
    size_t target = 0;
    if (o.secure)
    {
        // One bullet (three bytes) per character from the window's start.
        const size_t first = BoundaryIndex(at, std::min(o.textStart, input.text.size()));
        // Offset 7 lies in the third bullet, as 7 / 3 is 2, so the caret goes two characters past
        // the window's first. An offset beyond the bullets lands at the end of the text.
        target = at[std::min(at.size() - 1, first + offset / 3)];
    }
    else
        target = at[BoundaryIndex(at, std::min(input.text.size(), o.textStart + offset))];
    input.caret = target;
    CaretMoved();
}

void KeyboardDelegate::MoveCaretToEdge(bool end)
{
    Control& input = Input();
    if (!input.firstResponder)
        return;
    m_MarkedText.clear();
    input.caret = end ? input.text.size() : 0;
    CaretMoved();
}

void KeyboardDelegate::Return()
{
    if (!Input().firstResponder)
        return;
    if (_multiline)
        Insert("\n");
    else
        hide(); // the field's should-return answer
}

// The toolbar's items from its left: the one-line field (when the toolbar holds it), then Done
// and Cancel at its right end; the field's width leaves them 154 points with the insets.
const double kToolbarInset = 8, kButtonWidth = 61, kButtonHeight = 44;

// Works inwards from the right edge: on a 320 point toolbar Cancel starts at 251 and Done at 182,
// 8 points after a field that runs from 8 to 174.
void LayOutToolbarButtons(const KeyboardRect& toolbar, KeyboardRect& done, KeyboardRect& cancel)
{
    const double y = toolbar.y + (toolbar.height - kButtonHeight) / 2;
    cancel = {toolbar.x + toolbar.width - kToolbarInset - kButtonWidth, y, kButtonWidth, kButtonHeight};
    done = {cancel.x - kToolbarInset - kButtonWidth, y, kButtonWidth, kButtonHeight};
}

bool Contains(const KeyboardRect& r, double x, double y)
{
    // The right and bottom edges lie outside, so a point on a shared border belongs to one
    // rectangle only.
    return r.width > 0 && r.height > 0 && x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

// The part of a long text the overlay carries: the end when the caret is near it, else a window
// around the caret; cut at character boundaries.
std::string TextAround(const std::string& text, size_t caret, size_t& start, bool& cut)
{
    start = 0;
    cut = text.size() > kKeyboardOverlayTextBytes;
    if (!cut)
        return text;
    // Steps forward over continuation bytes, so the window does not open in the middle of a
    // character.
    const auto boundary = [&](size_t at) {
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
        return at;
    };
    start = text.size() - kKeyboardOverlayTextBytes;
    // The caret lies before the tail, so the window starts half its size before the caret, or at 0
    // when there is less text than that.
    if (caret < start)
        start = caret > kKeyboardOverlayTextBytes / 2 ? caret - kKeyboardOverlayTextBytes / 2 : 0;
    // Never past the caret, so the caller can subtract `start` from it without wrapping.
    start = std::min(boundary(start), caret);
    size_t end = std::min(text.size(), start + kKeyboardOverlayTextBytes);
    // Backs off to the start of a character, but not past the caret, which has to stay inside the
    // window.
    while (end < text.size() && end > caret && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(start, end - start);
}

KeyboardDelegate* Instance() { return State().instance.get(); }

KeyboardDelegate& MakeInstance()
{
    // Setup, setting the text and KeyboardInitialize create the delegate. Other entry points use
    // Instance() and have to cope with null.
    KeyboardState& s = State();
    if (!s.instance)
        s.instance.reset(new KeyboardDelegate);
    return *s.instance;
}
}

// =====================================================================================
// [SECTION] Entry points
// =====================================================================================
bool StringContainsEmoji(const std::string& utf8)
{
    // Tests whole sequences and not single code points, so a digit followed by U+20E3 counts while
    // the digit alone does not.
    for (const auto& sequence : ComposedSequences(DecodeUtf8(utf8)))
        if (SequenceIsEmoji(sequence))
            return true;
    return false;
}

void KeyboardSetup(int keyboardType, bool autocorrection, bool multiline, bool secure, bool alert, const char* text,
                   const char* placeholder)
{
    Call call;
    KeyboardParams params;
    // setKeyboardParams copies what it keeps and takes null as empty, so the pointers need to live
    // only for this call.
    params.text = text;
    params.placeholder = placeholder;
    params.keyboardType = keyboardType >= 0 && keyboardType <= 7 ? keyboardType : kKeyboardTypeDefault;
    params.autocorrectionType = autocorrection ? 0 : 1;
    params.keyboardAppearance = alert ? 1 : 0;
    params.multiline = multiline;
    params.secure = secure;
    MakeInstance().setKeyboardParams(params);
}

void KeyboardSetup(const KeyboardConfiguration& c)
{
    State().configuration = c;
    KeyboardSetup(c.keyboardType, c.autocorrection, c.multiline, c.secure, c.alert, c.text.c_str(),
                  c.placeholder.c_str());
}

void KeyboardShow()
{
    Call call;
    if (KeyboardDelegate* k = Instance())
        k->show();
}

void KeyboardHide()
{
    Call call;
    if (KeyboardDelegate* k = Instance())
        k->hide();
}

void KeyboardSetText(const std::string& text)
{
    Call call;
    MakeInstance().setText(text);
}

// These queries open no Call, as they queue nothing, and they answer empty or false before a
// keyboard exists.
std::string KeyboardGetText() { return Instance() ? Instance()->getText() : std::string(); }
bool KeyboardIsActive() { return Instance() && Instance()->active(); }
bool KeyboardIsDone() { return Instance() && Instance()->done(); }
bool KeyboardWasCanceled() { return Instance() && Instance()->canceled(); }
bool KeyboardIsInputHidden() { return Instance() && Instance()->inputHidden(); }
KeyboardRect KeyboardGetArea() { return Instance() ? Instance()->queryArea() : KeyboardRect(); }
const KeyboardConfiguration& KeyboardGetConfiguration() { return State().configuration; }

void KeyboardSetInputHidden(bool hidden)
{
    Call call;
    KeyboardState& s = State();
    s.hideInputRequest = hidden;
    s.hideInputPending = true;
    // An inactive keyboard picks the request up later, at the next setup or positioning.
    if (KeyboardDelegate* k = Instance(); k && k->active())
        k->updateInputHidden();
}

void KeyboardInitialize()
{
    if (Instance())
    {
        ReportLogMessage("[KeyboardDelegate Initialize] called after creating keyboard", 0, __FILE__, __LINE__,
                         kLogModeAssert, 0);
        return;
    }
    MakeInstance();
}

bool KeyboardExists() { return Instance() != nullptr; }

void KeyboardStartReorientation()
{
    Call call;
    if (KeyboardDelegate* k = Instance())
        k->StartReorientation();
}

void KeyboardFinishReorientation()
{
    Call call;
    if (KeyboardDelegate* k = Instance())
        k->FinishReorientation();
}

void KeyboardSetHostView(double width, double height, double statusBarHeight)
{
    // Takes effect when the keyboard next comes up or changes its frame; views already placed are
    // not moved.
    Host& h = GetHost();
    h.set = true;
    h.width = width;
    h.height = height;
    h.statusBarHeight = statusBarHeight;
}

void KeyboardGetHostView(double& width, double& height) { HostSize(width, height); }

void KeyboardTurnHostView(bool landscape)
{
    double width = 0, height = 0;
    ProfileScreen(width, height);
    // Sorting the sides makes the result independent of how the profile is turned: 320 by 480 in
    // landscape gives 480 by 320.
    const double shortSide = std::min(width, height), longSide = std::max(width, height);
    KeyboardSetHostView(landscape ? longSide : shortSide, landscape ? shortSide : longSide, 0);
}

void KeyboardSetSystemKeyboardHeight(double height) { GetHost().keyboardHeight = height; }
void KeyboardSetSystemKeyboardListener(void (*listener)(bool)) { GetHost().listener = listener; }

void KeyboardSystemFrameChanged(const KeyboardRect& frame)
{
    Call call;
    KeyboardDelegate* k = Instance();
    // Without this test a late frame change would make a closed request active again, as
    // keyboardDidChangeFrame sets that flag first.
    if (k && k->SystemKeyboardUp())
        k->keyboardDidChangeFrame(frame);
}

void KeyboardTypeText(const std::string& utf8)
{
    Call call;
    KeyboardDelegate* k = Instance();
    if (k == nullptr)
        return;
    // One Insert per sequence, so a one-line field drops only the emoji from a mixed text and
    // keeps the letters around it.
    for (const auto& sequence : ComposedSequences(DecodeUtf8(utf8)))
        k->Insert(Encode(sequence));
}

void KeyboardPasteText(const std::string& utf8)
{
    Call call;
    // A single Insert, unlike typing: in a one-line field one emoji refuses the whole paste.
    // Decoding and encoding again turns malformed bytes into U+FFFD.
    if (KeyboardDelegate* k = Instance())
        k->Insert(Encode(DecodeUtf8(utf8)));
}

void KeyboardDeleteBackward()
{
    Call call;
    if (KeyboardDelegate* k = Instance())
        k->DeleteBackward();
}

void KeyboardDeleteForward()
{
    Call call;
    if (KeyboardDelegate* k = Instance())
        k->DeleteForward();
}

void KeyboardMoveCursor(int steps)
{
    Call call;
    if (KeyboardDelegate* k = Instance())
        k->MoveCaret(steps);
}

void KeyboardMoveCursorToEdge(bool end)
{
    Call call;
    if (KeyboardDelegate* k = Instance())
        k->MoveCaretToEdge(end);
}

void KeyboardPressReturn()
{
    Call call;
    if (KeyboardDelegate* k = Instance())
        k->Return();
}

void KeyboardPressDone()
{
    Call call;
    // The buttons exist only while the edit view is in place, so a press after the teardown does
    // not mark the request done.
    if (KeyboardDelegate* k = Instance(); k && k->InputOnScreen())
        k->textInputDone();
}

void KeyboardPressCancel()
{
    Call call;
    if (KeyboardDelegate* k = Instance(); k && k->InputOnScreen())
        k->textInputCancel();
}

bool KeyboardTakesKeys() { return Instance() && Instance()->TakesKeys(); }

void KeyboardSetMarkedText(const std::string& utf8, int cursor)
{
    KeyboardDelegate* k = Instance();
    if (k == nullptr || !k->TakesKeys())
        return;
    std::string text = Encode(DecodeUtf8(utf8));
    // The cursor counts composed characters and not bytes, so their number is its upper limit.
    const int length = int(ComposedSequences(DecodeUtf8(text)).size());
    k->SetMarkedText(text, std::clamp(cursor, 0, length));
}

bool KeyboardGetOverlay(KeyboardOverlay& overlay)
{
    const KeyboardDelegate* k = Instance();
    if (k == nullptr || !k->SystemKeyboardUp() || !k->InputOnScreen())
        return false;
    // Built in a local and moved out at the end; on the early false above, the caller's overlay
    // stays as it was.
    KeyboardOverlay o;
    const Control& input = k->Input();
    o.multiline = k->multiline();
    o.secure = input.secure;
    o.inputHidden = k->EditView().hidden; // asked for, or the keyboard left the screen
    o.keyboard = k->KeyboardArea();
    if (o.multiline)
    {
        // The keyboard's frame includes the toolbar riding on it.
        o.toolbar = {o.keyboard.x, o.keyboard.y, o.keyboard.width, k->ViewToolbar().frame.height};
        o.input = k->EditView().frame;
    }
    else
    {
        o.toolbar = k->EditView().frame;
        const KeyboardRect& field = k->TextField().frame;
        o.input = {o.toolbar.x + kToolbarInset, o.toolbar.y + (o.toolbar.height - field.height) / 2, field.width,
                   field.height};
    }
    LayOutToolbarButtons(o.toolbar, o.doneButton, o.cancelButton);
    const size_t caret = std::min(input.caret, input.text.size());
    size_t start = 0;
    std::string text = TextAround(input.text, caret, start, o.textCut);
    size_t cursor = caret - start;
    if (o.secure)
    {
        // Each composed character becomes one three-byte bullet, so the overlay carries the length
        // of a secure text but not its characters. A cursor after two characters lands at byte 6.
        const size_t count = ComposedSequences(DecodeUtf8(text)).size();
        const size_t before = ComposedSequences(DecodeUtf8(text.substr(0, cursor))).size();
        text.clear();
        for (size_t i = 0; i < count; ++i)
            text += "\xE2\x80\xA2";
        cursor = before * 3;
    }
    o.text = std::move(text);
    o.cursor = cursor;
    // An offset into the real text even for a secure field; PlaceCaretFromOverlay needs it to find
    // the window's first character.
    o.textStart = start;
    // Solid while typing, then on and off each half period.
    const double since = KeyboardClock() - k->CaretTime();
    // If the blink time were 1 second, the cursor would stay on until 1.5 seconds after an edit,
    // go off until 2, and then be on for the first half of each second.
    o.cursorVisible = since < kKeyboardCursorBlinkSeconds || std::fmod(since, kKeyboardCursorBlinkSeconds) < kKeyboardCursorBlinkSeconds / 2;
    o.placeholder = input.placeholder;
    o.composition = k->MarkedText();
    o.compositionCursor = k->MarkedCursor();
    overlay = std::move(o);
    return true;
}

std::vector<KeyboardKey> KeyboardLayOutKeys(const KeyboardRect& area, double top)
{
    std::vector<KeyboardKey> keys;
    const double height = area.y + area.height - top;
    if (height <= 0 || area.width <= 0)
        return keys;
    static const char* const kRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    // Four rows need five gaps and ten keys need eleven. An area 320 wide with 216 points below
    // `top` gives keys of 25.4 by 46.5.
    const double gap = 6, rowHeight = (height - 5 * gap) / 4, keyWidth = (area.width - 11 * gap) / 10;
    for (int r = 0; r < 3; ++r)
    {
        const int count = int(std::char_traits<char>::length(kRows[r]));
        // Centres the row: at a width of 320 the ten keys start at 6 and the nine at 21.7.
        const double left = area.x + (area.width - count * keyWidth - (count - 1) * gap) / 2;
        const double y = top + gap + r * (rowHeight + gap);
        for (int k = 0; k < count; ++k)
        {
            KeyboardKey key;
            key.rect = {left + k * (keyWidth + gap), y, keyWidth, rowHeight};
            key.character = kRows[r][k];
            keys.push_back(key);
        }
        if (r == 2)
        {
            KeyboardKey back;
            back.kind = KeyboardKey::kBackspace;
            // Fits to the right of the shortest row: at a width of 320 the last letter ends at
            // 266.9 and this key starts at 275.9.
            back.rect = {area.x + area.width - gap - 1.5 * keyWidth, y, 1.5 * keyWidth, rowHeight};
            keys.push_back(back);
        }
    }
    const double y = top + gap + 3 * (rowHeight + gap);
    KeyboardKey space;
    space.kind = KeyboardKey::kSpace;
    space.rect = {area.x + area.width * 0.25, y, area.width * 0.5, rowHeight};
    keys.push_back(space);
    KeyboardKey ret;
    ret.kind = KeyboardKey::kReturn;
    ret.rect = {area.x + area.width - gap - 2.5 * keyWidth, y, 2.5 * keyWidth, rowHeight};
    keys.push_back(ret);
    return keys;
}

double KeyboardKeysTop(const KeyboardOverlay& o)
{
    // The text view's toolbar covers the top of the keyboard's frame, so the keys start beneath
    // it: at 328 for a keyboard at 264. The one-line toolbar lies above the keyboard and takes no
    // room from them.
    return o.multiline && !o.inputHidden ? o.toolbar.y + o.toolbar.height : o.keyboard.y;
}

void KeyboardSetDrawHook(KeyboardDrawHook hook) { State().drawHook = hook; }
void KeyboardSetTextHitHook(KeyboardTextHitHook hook) { State().textHitHook = hook; }
KeyboardDrawHook KeyboardGetDrawHook() { return State().drawHook; }

bool KeyboardDrawOverlay()
{
    KeyboardOverlay overlay;
    if (State().drawHook == nullptr || !KeyboardGetOverlay(overlay))
        return false;
    State().drawHook(overlay);
    return true;
}

bool KeyboardPressAt(double x, double y)
{
    Call call;
    KeyboardOverlay o;
    if (!KeyboardGetOverlay(o))
        return false;
    KeyboardDelegate* k = Instance();
    // Tested before the keys, because the text view's toolbar lies within the keyboard's frame.
    // With the input hidden its buttons are not drawn on and the press goes to the keys.
    if (!o.inputHidden)
    {
        if (Contains(o.doneButton, x, y))
        {
            k->textInputDone();
            return true;
        }
        if (Contains(o.cancelButton, x, y))
        {
            k->textInputCancel();
            return true;
        }
        if (Contains(o.input, x, y))
        {
            // A press in the text puts the cursor there.
            const int offset = State().textHitHook != nullptr ? State().textHitHook(o, x, y) : -1;
            // A negative offset, or no hook, leaves the caret where it is; the press is taken
            // either way.
            if (offset >= 0)
                k->PlaceCaretFromOverlay(o, size_t(offset));
            return true;
        }
        if (Contains(o.toolbar, x, y))
            return true;
    }
    if (!Contains(o.keyboard, x, y))
        return false;
    for (const KeyboardKey& key : KeyboardLayOutKeys(o.keyboard, KeyboardKeysTop(o)))
        if (Contains(key.rect, x, y))
        {
            switch (key.kind)
            {
                case KeyboardKey::kCharacter: k->Insert(std::string(1, key.character)); break;
                case KeyboardKey::kBackspace: k->DeleteBackward(); break;
                case KeyboardKey::kSpace: k->Insert(" "); break;
                case KeyboardKey::kReturn: k->Return(); break;
            }
            break;
        }
    // A press in the gap between two keys counts as taken too.
    return true;
}

KeyboardViewState KeyboardGetViewState()
{
    KeyboardViewState v;
    const KeyboardDelegate* k = Instance();
    if (k == nullptr)
        return v;
    const Control& input = k->Input();
    const Control& edit = k->EditView();
    v.exists = true;
    v.multiline = k->multiline();
    v.editViewShown = edit.inSuperview;
    v.editViewHidden = edit.hidden;
    // Read from the control that takes the keys, while the line above reads the edit view. For one
    // line they can differ, as hideUI hides only the toolbar.
    v.inputHidden = input.hidden;
    v.firstResponder = input.firstResponder;
    v.systemKeyboardUp = k->SystemKeyboardUp();
    v.returnKeyIsDone = k->TextField().returnKeyIsDone;
    v.rotating = k->rotating();
    v.autocapitalization = input.autocapitalization;
    v.autocorrectionType = input.autocorrectionType;
    v.keyboardAppearance = input.keyboardAppearance;
    v.keyboardType = input.keyboardType;
    v.secure = input.secure;
    v.placeholder = input.placeholder;
    v.editViewFrame = edit.frame;
    v.textFieldFrame = k->TextField().frame;
    return v;
}

// The hooks and an installed clock survive; the host, with its listener, goes back to its
// defaults. The delegate is destroyed without hiding, so the listener is not told.
void ResetKeyboardForTests()
{
    State().instance.reset();
    State().configuration = KeyboardConfiguration();
    State().hideInputRequest = false;
    State().hideInputPending = false;
    // Queued teardown points into the delegate destroyed above, so it is dropped and not run.
    State().later.clear();
    State().depth = 0;
    GetHost() = Host();
}
