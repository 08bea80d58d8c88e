/*
 * Draws the immediate-mode controls and answers input for them: each call takes a control id,
 * looks at the current event's type, and either draws on repaint or handles the pointer or key and
 * returns the new value. Nothing is retained by the caller except that value; drags, scroll
 * positions and text editing live in state objects looked up by control id, so the same controls
 * must be called in the same order in each pass. Push controls share TrackPointer for the hot
 * control, both selection grids share DoButtonGrid, and scroll bars are built on Slider and
 * RepeatButton. Groups and scroll views push a clip that their End call has to pop. The skin, the
 * tooltip, the open scroll views and the running window are statics shared by all controls.
 */
#include "Managed/ZavelEngine/IMGUI/GUI.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Managed/ZavelEngine/IMGUI/GUILayoutUtility.h"
#include "Managed/ZavelEngine/IMGUI/TouchScreenKeyboard.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Managed/ZavelEngine/Services/TextEditor.h"
#include "Managed/ZavelEngine/Text/TextRendering.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"

using namespace Vantix;

namespace ZavelEngine
{
// The state a scroll view keeps between its passes (one per control id).
struct ScrollViewState : System::Object
{
    VANTIX_OBJECT(ScrollViewState);
    // The outer rectangle in the coordinates of the enclosing clip, bars included. EndScrollView
    // tests the wheel event against it.
    VANTIX_FIELD(Rect, position);
    // Starts at the view rectangle's origin, with the size that remains after the bars are taken
    // off. ScrollTo and the wheel limits measure against this and not against position.
    VANTIX_FIELD(Rect, visibleRect);
    VANTIX_FIELD(Rect, viewRect);
    // The position last handed to the caller, or the one ScrollTo or the wheel wants next. Which
    // of the two it is depends on apply.
    VANTIX_FIELD(Vector2, scrollPosition);
    // Set when the stored position has to override the caller's argument. EndScrollView and
    // ScrollTo have no return value for the position, so the next BeginScrollView with this id
    // picks it up and clears the flag.
    VANTIX_FIELD(bool, apply) = false;
};

// Where a slider's drag started (one per control id).
struct SliderState : System::Object
{
    VANTIX_OBJECT(SliderState);
    // Pointer coordinate along the slider's axis at the press: x for a horizontal slider, y for a
    // vertical one.
    VANTIX_FIELD(float, dragStartPos) = 0;
    // The value after the press was handled, so a press that made the thumb jump drags on from the
    // new place.
    VANTIX_FIELD(float, dragStartValue) = 0;
    VANTIX_FIELD(bool, isDragging) = false;
};

namespace
{
// Event types as plain numbers, compared directly with what Event::get_type returns. They have to
// stay equal to the engine's numbering.
enum
{
    kMouseDown = 0, kMouseUp = 1, kMouseDrag = 3, kKeyDown = 4, kScrollWheel = 6, kRepaint = 7, kLayout = 8, kUsed = 12
};
// Focus kinds passed to GetControlID. Here text fields ask for the keyboard kind, buttons,
// toggles, grids and sliders for the native kind, and boxes, groups, scroll views, scroll bars and
// window dragging for the passive kind.
const int32_t kFocusNative = 0;
const int32_t kFocusKeyboard = 1;
const int32_t kFocusPassive = 2;
// Control-id hints: fixed numbers, one per control kind, so ids stay stable between passes.
const int32_t kBoxHint = 0x426f78;        // "Box"
const int32_t kRepeatHint = 0x526570;     // "Rep"
const int32_t kToggleHint = 0x546f67;     // "Tog"
const int32_t kGridHint = 0x477264;       // "Grd"
const int32_t kSliderHint = 0x536c64;     // "Sld"
const int32_t kScrollbarHint = 0x536362;  // "Scb"
const int32_t kGroupHint = 0x477270;      // "Grp"
const int32_t kScrollViewHint = 0x537677; // "Svw"
const int32_t kDragHint = 0x447267;       // "Drg"
const int32_t kPasswordHint = 0x507764;   // "Pwd"

// Statics: the collector sees them.
Ref<GUISkin> s_Skin;
// Used as a stack: BeginScrollView adds at the end, EndScrollView removes there, so the last entry
// is the innermost open view. Created on first use, hence the null tests before each read.
Ref<System::Collections::Generic::List<Ref<ScrollViewState>>> s_ScrollViews;
// Holds the last tooltip noted. A control drawn later over the same spot replaces it; a control
// without a tooltip leaves it alone.
StringRef s_Tooltip;
int32_t s_WindowId = -1; // the window whose function runs, -1 outside one
int32_t s_HotTextField = -1; // the text field whose on-screen keyboard is open (touch only)

void CheckOnGUI() { GUIUtility::CheckOnGUI(); }

void* StylePtr(const Ref<GUIStyle>& style)
{
    return style->m_Ptr; // a null style raises NullReferenceException here
}

Ref<Event> Current() { return Event::get_current(); }

// Gives -1 when there is no current event. That matches none of the types above, so callers can
// compare without a null test of their own.
int32_t CurrentType()
{
    Ref<Event> e = Current();
    return e.Get() != nullptr ? e->get_type() : -1;
}

Vector2 Mouse() { return Current()->get_mousePosition(); }

// Loads the default skin on first use through set_skin, which also makes it current in the engine.
// Code that needs a skin should come through here, since s_Skin itself may still be null.
Ref<GUISkin> Skin()
{
    if (s_Skin.Get() == nullptr)
        GUI::set_skin(nullptr);
    return s_Skin;
}

Rect VisibleRect()
{
    Rect r;
    VANTIX_ICALL(void (*)(Rect*), "ZavelEngine.GUIClip::INTERNAL_get_visibleRect(ZavelEngine.Rect&)")(&r);
    return r;
}

// Opens a clip area whose contents are shifted by scrollOffset. Each push needs one ClipPop, which
// BeginGroup and BeginScrollView leave to their End calls.
void ClipPush(Rect rect, Vector2 scrollOffset)
{
    Vector2 renderOffset;
    VANTIX_ICALL(void (*)(Rect*, Vector2*, Vector2*, int32_t),
                 "ZavelEngine.GUIClip::INTERNAL_CALL_Push(ZavelEngine.Rect&,ZavelEngine.Vector2&,ZavelEngine.Vector2&,System.Boolean)")(
        &rect, &scrollOffset, &renderOffset, 0);
}

void ClipPop() { VANTIX_ICALL(void (*)(), "ZavelEngine.GUIClip::Pop()")(); }

// A control whose content has a tooltip makes it current while the pointer rests on it.
void NoteTooltip(const Rect& position, const Ref<GUIContent>& content)
{
    if (content.Get() == nullptr || String::IsNullOrEmpty(content->get_tooltip().Get()))
        return;
    const Vector2 mouse = Mouse();
    // The second test matters inside groups and scroll views: a control may contain the pointer by
    // its own rectangle while that part of it is clipped away.
    if (position.ContainsVector2(mouse) && VisibleRect().ContainsVector2(mouse))
        s_Tooltip = content->get_tooltip();
}

Vector2 EventDelta()
{
    Vector2 d;
    VANTIX_ICALL(void (*)(RtObject*, Vector2*), "ZavelEngine.Event::Internal_GetMouseDelta(ZavelEngine.Vector2&)")(
        reinterpret_cast<RtObject*>(Current().Get()), &d);
    return d;
}

Ref<GUIStyle> SkinStyle(const char* name) { return Skin()->GetStyle(Str(name)); }

// The pointer capture the push controls share: a press inside takes the hot control, drags while
// it is held belong to the control, and its release ends the capture. Other events: kNoPress.
enum PointerStep { kNoPress, kPressTaken, kPressReleased };
// Reports only the press and the release; a held drag is consumed but still returns kNoPress. The
// release is reported wherever the pointer is, because the capture has to end even outside the
// control, so a caller that wants a click must test the position again.
PointerStep TrackPointer(const Ref<Event>& e, int32_t id, bool pressInside)
{
    switch (e->get_type())
    {
        case kMouseDown:
            if (!pressInside)
                return kNoPress;
            // From here on the id identifies the owner of the drag and the release. An id that
            // changed between passes would leave the capture with no control to release it.
            GUIUtility::set_hotControl(id);
            e->Use();
            return kPressTaken;
        case kMouseDrag:
            if (GUIUtility::get_hotControl() == id)
                e->Use();
            return kNoPress;
        case kMouseUp:
            if (GUIUtility::get_hotControl() != id)
                return kNoPress;
            GUIUtility::set_hotControl(0);
            e->Use();
            return kPressReleased;
        default: return kNoPress;
    }
}

// Cells of a grid: margins between neighbours collapse to the larger one.
Rect GridCell(const Rect& position, int32_t index, int32_t xCount, int32_t rows, const Ref<GUIStyle>& style)
{
    // Example: width 100, three columns and side margins of 4 and 4 give a gap of 4, not 8, and
    // cells of (100 - 2 * 4) / 3 = 30.67. Index 4 is column 1, row 1; its left edge is
    // floor(34.67) = 34 and its width 30. Flooring keeps edges on whole units relative to zero, at
    // the cost of slightly wider gaps.
    const StyleOffset m = style->get_margin();
    const float hSpace = float(std::max(m.left, m.right)), vSpace = float(std::max(m.top, m.bottom));
    const float w = (position.m_Width - float(xCount - 1) * hSpace) / float(xCount);
    const float h = (position.m_Height - float(rows - 1) * vSpace) / float(rows);
    const int32_t col = index % xCount, row = index / xCount;
    return Rect(std::floor(position.m_XMin + float(col) * (w + hSpace)), std::floor(position.m_YMin + float(row) * (h + vSpace)),
                std::floor(w), std::floor(h));
}

// Common body of Toolbar and SelectionGrid. It returns the index of the cell under the pointer at
// the release, otherwise the selected index unchanged. The whole grid uses one control id, so a
// press on one cell and a release on another picks the second one.
int32_t DoButtonGrid(Rect position, int32_t selected, GUI::ContentArray contents, int32_t xCount, Ref<GUIStyle> style)
{
    CheckOnGUI();
    const int32_t count = contents.Get() != nullptr ? contents->Length() : 0;
    // Null and empty contents leave here before an id is taken and before the column check, so an
    // empty toolbar, whose column count is 0, gives no warning.
    if (count == 0)
        return selected;
    if (xCount <= 0)
    {
        // Said once: the same call repeats every pass.
        static bool s_Warned = false;
        if (!s_Warned)
            Debug::LogWarning(Str("You are trying to create a SelectionGrid with zero or less elements to be displayed in the horizontal direction. Set xCount to a positive value.").As<System::Object>());
        s_Warned = true;
        return selected;
    }
    // Division rounded up: 7 items in 3 columns give (7 + 2) / 3 = 3 rows, the last one holding a
    // single cell.
    const int32_t rows = (count + xCount - 1) / xCount;
    const int32_t id = GUIUtility::GetControlID(kGridHint, kFocusNative);
    Ref<Event> e = Current();
    // Linear search through the same cell rectangles the repaint draws, so hits and drawing agree.
    // A point in the gap between cells gives -1.
    auto cellAt = [&](Vector2 p) {
        for (int32_t i = 0; i < count; ++i)
            if (GridCell(position, i, xCount, rows, style).ContainsVector2(p))
                return i;
        return -1;
    };
    switch (e->get_type())
    {
        case kMouseDown:
        case kMouseDrag:
        case kMouseUp:
            // A press in a gap is not captured. A release in a gap ends the capture but keeps the
            // old selection, which is why the cell is looked up again below.
            if (TrackPointer(e, id, position.ContainsVector2(Mouse()) && cellAt(Mouse()) != -1) == kPressReleased)
            {
                const int32_t hit = cellAt(Mouse());
                if (hit != -1)
                {
                    // Raised for any completed click, also when the cell hit is the one already
                    // selected.
                    GUI::set_changed(true);
                    return hit;
                }
            }
            break;
        case kRepaint:
        {
            const int32_t hot = GUIUtility::get_hotControl();
            const int32_t hover = position.ContainsVector2(Mouse()) ? cellAt(Mouse()) : -1;
            for (int32_t i = 0; i < count; ++i)
            {
                const Rect cell = GridCell(position, i, xCount, rows, style);
                // Cells highlight only while nothing is captured or this grid holds the capture,
                // so dragging another control across the grid does not light it up.
                const bool over = i == hover && (hot == 0 || hot == id);
                style->Draw(cell, (*contents)[i], over, over && hot == id, i == selected, false);
                NoteTooltip(cell, (*contents)[i]);
            }
            break;
        }
        default:
            break;
    }
    return selected;
}

// Thumb length along the track: a fixed thumb for sliders, a share of the track for scroll bars.
float ThumbSize(const Ref<GUIStyle>& thumb, bool horizontal, float size, float range, float track)
{
    const StyleOffset p = thumb->get_padding();
    const float fixed = horizontal ? thumb->get_fixedWidth() : thumb->get_fixedHeight();
    // The style's fixed size comes first; a style without one falls back to the sum of its padding
    // along the axis.
    const float minimum = fixed != 0 ? fixed : float(horizontal ? p.left + p.right : p.top + p.bottom);
    if (size == 0 || range == 0)
        return minimum;
    return std::clamp(track * size / std::fabs(range), minimum, track);
}
} // namespace

// ---- labels, boxes, buttons ----------------------------------------------------------------

void GUI::Label(Rect position, StringRef text) { Label(position, GUIContent::Temp(text), Skin()->get_label()); }
void GUI::Label(Rect position, StringRef text, Ref<GUIStyle> style) { Label(position, GUIContent::Temp(text), style); }

// The engine draws the label and decides what to do for each event type, so it is called in every
// pass. No control id is taken on this side.
void GUI::Label(Rect position, Ref<GUIContent> content, Ref<GUIStyle> style)
{
    CheckOnGUI();
    VANTIX_ICALL(void (*)(Rect*, RtObject*, void*), "ZavelEngine.GUI::INTERNAL_CALL_DoLabel(ZavelEngine.Rect&,ZavelEngine.GUIContent,System.IntPtr)")(
        &position, reinterpret_cast<RtObject*>(content.Get()), StylePtr(style));
    NoteTooltip(position, content);
}

void GUI::Box(Rect position, StringRef text) { Box(position, GUIContent::Temp(text), Skin()->get_box()); }

void GUI::Box(Rect position, Ref<GUIContent> content, Ref<GUIStyle> style)
{
    CheckOnGUI();
    // Taken before the event test on purpose. If only the repaint pass asked for an id, the ids of
    // the controls after this box would differ between passes and their stored state would be
    // lost.
    const int32_t id = GUIUtility::GetControlID(kBoxHint, kFocusPassive);
    if (CurrentType() == kRepaint)
    {
        style->Draw(position, content, id, false);
        NoteTooltip(position, content);
    }
}

bool GUI::Button(Rect position, StringRef text) { return Button(position, GUIContent::Temp(text), Skin()->get_button()); }
bool GUI::Button(Rect position, Ref<GUIContent> content) { return Button(position, content, Skin()->get_button()); }

// The engine's button handles capture and drawing and reports a press as a nonzero integer. Only
// the tooltip is handled here.
bool GUI::Button(Rect position, Ref<GUIContent> content, Ref<GUIStyle> style)
{
    CheckOnGUI();
    const bool pressed = VANTIX_ICALL(int32_t (*)(Rect*, RtObject*, void*),
                                      "ZavelEngine.GUI::INTERNAL_CALL_DoButton(ZavelEngine.Rect&,ZavelEngine.GUIContent,System.IntPtr)")(
                             &position, reinterpret_cast<RtObject*>(content.Get()), StylePtr(style)) != 0;
    NoteTooltip(position, content);
    return pressed;
}

bool GUI::RepeatButton(Rect position, StringRef text) { return RepeatButton(position, GUIContent::Temp(text), Skin()->get_button()); }

// Returns true on the press and again in later passes while the button holds the hot control and
// the pointer is over it. Sliding off pauses it and sliding back resumes it. The pass that carries
// the release returns false.
bool GUI::RepeatButton(Rect position, Ref<GUIContent> content, Ref<GUIStyle> style)
{
    CheckOnGUI();
    const int32_t id = GUIUtility::GetControlID(kRepeatHint, kFocusNative);
    Ref<Event> e = Current();
    const bool inside = position.ContainsVector2(Mouse());
    switch (e->get_type())
    {
        case kMouseDown: return TrackPointer(e, id, inside) == kPressTaken;
        case kMouseUp:
            TrackPointer(e, id, inside);
            return false;
        case kRepaint:
            style->Draw(position, content, id, false);
            NoteTooltip(position, content);
            // Repaint reports the held state as well as drawing, so code run on true may run in
            // several passes of one frame.
            return GUIUtility::get_hotControl() == id && inside;
        default:
            return GUIUtility::get_hotControl() == id && inside;
    }
}

// ---- text fields ---------------------------------------------------------------------------

StringRef GUI::TextField(Rect position, StringRef text, int32_t maxLength) { return TextField(position, text, maxLength, Skin()->get_textField()); }

// The text goes into a temporary content object that DoTextField edits in place; the result is
// read back from there. The caller has to store the returned string, because the next pass starts
// again from its argument.
StringRef GUI::TextField(Rect position, StringRef text, int32_t maxLength, Ref<GUIStyle> style)
{
    CheckOnGUI();
    Ref<GUIContent> content = GUIContent::Temp(text);
    DoTextField(position, GUIUtility::GetControlID(0, kFocusKeyboard), content, false, maxLength, style);
    return content->get_text();
}

StringRef GUI::PasswordField(Rect position, StringRef password, char16_t maskChar, int32_t maxLength)
{
    return PasswordField(position, password, maskChar, maxLength, Skin()->get_textField());
}

// Passes the real password twice: as the content to edit and as secureText, whose being non-null
// is what tells the field variants to mask the drawing.
StringRef GUI::PasswordField(Rect position, StringRef password, char16_t maskChar, int32_t maxLength, Ref<GUIStyle> style)
{
    CheckOnGUI();
    Ref<GUIContent> content = GUIContent::Temp(password);
    const int32_t id = GUIUtility::GetControlID(kPasswordHint, kFocusKeyboard);
    // Cut and copy never reveal a password.
    GUIUtility::GetStateObject<TextEditor>(id)->isPasswordField = true;
    DoTextField(position, id, content, false, maxLength, style, password, maskChar);
    return content->get_text();
}

StringRef GUI::TextArea(Rect position, StringRef text, int32_t maxLength) { return TextArea(position, text, maxLength, Skin()->get_textArea()); }

StringRef GUI::TextArea(Rect position, StringRef text, int32_t maxLength, Ref<GUIStyle> style)
{
    CheckOnGUI();
    Ref<GUIContent> content = GUIContent::Temp(text);
    DoTextField(position, GUIUtility::GetControlID(0, kFocusKeyboard), content, true, maxLength, style);
    return content->get_text();
}

namespace
{
// A negative maxLength means no limit and 0 empties the text. Length is counted in UTF-16 units;
// null text is left as it is.
void CutToLength(const Ref<GUIContent>& content, int32_t maxLength)
{
    StringRef text = content->get_text();
    if (maxLength >= 0 && text.Get() != nullptr && text->length > maxLength)
        content->set_text(text->Substring(0, maxLength));
}
} // namespace

// Common entry of all text controls. The caller's text is loaded into the editor in every pass, so
// the caller's string decides the contents while the editor object, found by id, carries what
// lasts between passes, such as focus and the open keyboard.
void GUI::DoTextField(Rect position, int32_t id, Ref<GUIContent> content, bool multiline, int32_t maxLength, Ref<GUIStyle> style,
                      StringRef secureText, char16_t maskChar)
{
    // Cut before the editor is loaded, so a caller's text that is already too long is edited in
    // its shortened form.
    CutToLength(content, maxLength);
    CheckOnGUI();
    Ref<TextEditor> editor = GUIUtility::GetStateObject<TextEditor>(id);
    editor->set_text(content->get_text());
    editor->SaveBackup();
    editor->set_position(position);
    editor->style = style;
    editor->multiline = multiline;
    editor->controlID = id;
    editor->DetectFocusChange();
    // Each variant ends with the editor's scroll update; a key the desktop field leaves alone
    // returns before it.
    if (TouchScreenKeyboard::get_isSupported())
        DoTouchTextField(position, id, content, multiline, maxLength, style, secureText, maskChar, editor);
    else
        DoDesktopTextField(position, id, content, multiline, maxLength, style, secureText, maskChar, editor);
}

// The text lives in the on-screen keyboard while it is open: a press opens it, each repaint
// copies its text back, and its end (Done or Cancel, whose text is the original) closes it.
void GUI::DoTouchTextField(Rect position, int32_t id, Ref<GUIContent> content, bool multiline, int32_t maxLength,
                           Ref<GUIStyle> style, StringRef secureText, char16_t maskChar, Ref<TextEditor> editor)
{
    Ref<Event> e = Current();
    switch (e->get_type())
    {
        case kMouseDown:
            if (!position.ContainsVector2(Mouse()))
                break;
            GUIUtility::set_hotControl(id);
            // One on-screen keyboard is tracked at a time. Pressing another field drops the former
            // field's reference, or that field would go on copying the keyboard text into its own
            // content at each repaint.
            if (s_HotTextField != -1 && s_HotTextField != id)
                GUIUtility::GetStateObject<TextEditor>(s_HotTextField)->keyboardOnScreen = nullptr;
            s_HotTextField = id;
            if (GUIUtility::get_keyboardControl() != id)
                GUIUtility::set_keyboardControl(id);
            // The keyboard is opened with the unmasked text, since what it holds is copied back as
            // the field's value; the last argument asks it to hide a password.
            editor->keyboardOnScreen =
                TouchScreenKeyboard::Open(secureText.Get() != nullptr ? secureText : content->get_text(), TouchScreenKeyboardType::Default,
                                          true, multiline, secureText.Get() != nullptr)
                    .As<System::Object>();
            e->Use();
            break;
        case kRepaint:
        {
            if (editor->keyboardOnScreen.Get() != nullptr)
            {
                Ref<TouchScreenKeyboard> keyboard = editor->keyboardOnScreen.As<TouchScreenKeyboard>();
                // The returned text follows the keyboard at each repaint, but the changed flag is
                // raised only once, when the keyboard reports that it is done.
                content->set_text(keyboard->get_text());
                CutToLength(content, maxLength);
                if (keyboard->get_done())
                {
                    editor->keyboardOnScreen = nullptr;
                    set_changed(true);
                }
            }
            // The mask is put into the content for the draw call alone. The public methods return
            // the content's text, so without restoring it a password would come back as mask
            // characters.
            const StringRef kept = content->get_text();
            if (secureText.Get() != nullptr)
                content->set_text(PasswordMaskText(kept, maskChar));
            style->Draw(position, content, id, false);
            content->set_text(kept);
            break;
        }
        default:
            break;
    }
    editor->UpdateScrollOffsetIfNeeded();
}

// Mouse events place the cursor and the selection, key events edit the text, and repaint draws.
// Edits are made in the editor and copied to the content near the end, under the changed flag.
void GUI::DoDesktopTextField(Rect position, int32_t id, Ref<GUIContent> content, bool multiline, int32_t maxLength,
                             Ref<GUIStyle> style, StringRef secureText, char16_t maskChar, Ref<TextEditor> editor)
{
    Ref<Event> e = Current();
    bool changed = false;
    switch (e->get_type())
    {
        case kMouseDown:
            if (position.ContainsVector2(Mouse()))
            {
                GUIUtility::set_hotControl(id);
                GUIUtility::set_keyboardControl(id);
                editor->hasFocus = true;
                // The cursor is placed first, so that the word or paragraph selection below starts
                // from the place that was clicked.
                editor->MoveCursorToPosition(Mouse());
                Ref<GUISettings> settings = Skin()->get_settings();
                if (e->get_clickCount() == 2 && settings->get_doubleClickSelectsWord())
                {
                    editor->SelectCurrentWord();
                    editor->DblClickSnap(0);
                    editor->MouseDragSelectsWholeWords(true);
                }
                if (e->get_clickCount() == 3 && settings->get_tripleClickSelectsLine())
                {
                    editor->SelectCurrentParagraph();
                    editor->MouseDragSelectsWholeWords(true);
                    editor->DblClickSnap(1);
                }
                e->Use();
            }
            break;
        case kMouseUp:
            // Tests the capture and not the position, because a selection drag often ends outside
            // the field. Whole-word dragging from a double or triple click is switched off here,
            // ready for the next plain drag.
            if (GUIUtility::get_hotControl() == id)
            {
                editor->MouseDragSelectsWholeWords(false);
                GUIUtility::set_hotControl(0);
                e->Use();
            }
            break;
        case kMouseDrag:
            if (GUIUtility::get_hotControl() == id)
            {
                if (e->get_shift())
                    editor->MoveCursorToPosition(Mouse());
                else
                    editor->SelectToPosition(Mouse());
                e->Use();
            }
            break;
        case kKeyDown:
        {
            if (GUIUtility::get_keyboardControl() != id)
                return;
            // The editor gets the key before any character is considered, so its editing keys take
            // precedence over insertion.
            if (editor->HandleKeyEvent(e))
            {
                e->Use();
                content->set_text(editor->get_text());
                changed = true;
                break;
            }
            const char16_t c = e->get_character();
            // Tab is not inserted and the event stays unused, which leaves it available to others.
            if (e->get_keyCode() == 9 || c == u'\t')
                return;
            // Return in a single-line field is also left unused, so the caller can react to it.
            // With Alt held it passes this test and is inserted as a line break.
            if (c == u'\n' && !multiline && !e->get_alt())
                return;
            Ref<System::Object> font = style->get_font();
            if (font.Get() == nullptr)
                font = Skin()->get_font();
            // A character is accepted if the font can show it. The style's font is asked first,
            // then the skin's; with neither, any nonzero character passes. A line break skips the
            // glyph test, as it needs no glyph.
            bool hasGlyph = c != 0;
            if (c != 0 && c != u'\n' && font.Get() != nullptr)
                hasGlyph = font.As<Font>()->HasCharacter(c);
            if (c == u'\n' || hasGlyph)
            {
                editor->Insert(c);
                changed = true;
            }
            else if (c == 0)
            {
                // Key events without a character also arrive while an input method is composing.
                // The composition then takes the place of the selected text, so the selection is
                // removed; the event is consumed in either case.
                if (!String::IsNullOrEmpty(Input::get_compositionString().Get()))
                {
                    editor->ReplaceSelection(String::Empty());
                    changed = true;
                }
                e->Use();
            }
            break;
        }
        case kRepaint:
        {
            // A password shows its mask only; the editor keeps the real text.
            const StringRef shown = secureText.Get() != nullptr ? PasswordMaskText(content->get_text(), maskChar) : content->get_text();
            // A focused field is drawn by the editor together with its cursor, which takes the
            // text to show as an argument. The unfocused branch draws from the content and must
            // swap the text in and out.
            if (GUIUtility::get_keyboardControl() == id)
                editor->DrawCursor(shown);
            else
            {
                const StringRef kept = content->get_text();
                content->set_text(shown);
                style->Draw(position, content, id, false);
                content->set_text(kept);
                NoteTooltip(position, content);
            }
            break;
        }
        default:
            break;
    }
    // Tells the engine that keys currently go to a text field. It is repeated in each pass that
    // gets this far with the focus held.
    if (GUIUtility::get_keyboardControl() == id)
        GUIUtility::set_textFieldInput(true);
    if (changed)
    {
        set_changed(true);
        content->set_text(editor->get_text());
        // The limit applies after the edit: with maxLength 5, typing x after "hello" gives
        // "hellox" in the editor and "hello" in the content, and the next pass loads the short
        // text back into the editor.
        CutToLength(content, maxLength);
        e->Use();
    }
    editor->UpdateScrollOffsetIfNeeded();
}

// Gives one mask character for each UTF-16 unit, so "abc" with '*' becomes "***" and cursor
// indexes mean the same in both strings. Event types other than repaint and mouse down get the
// real text back.
StringRef GUI::PasswordMaskText(StringRef password, char16_t mask)
{
    const int32_t type = CurrentType();
    if (type != kRepaint && type != kMouseDown)
        return password;
    const std::u16string masked(size_t(password->length), mask);
    return String::FromUTF16(masked.data(), int32_t(masked.size()));
}

// ---- toggles, toolbars, grids --------------------------------------------------------------

bool GUI::Toggle(Rect position, bool value, StringRef text) { return Toggle(position, value, GUIContent::Temp(text), Skin()->get_toggle()); }

bool GUI::Toggle(Rect position, bool value, Ref<GUIContent> content, Ref<GUIStyle> style)
{
    CheckOnGUI();
    const int32_t id = GUIUtility::GetControlID(kToggleHint, kFocusNative);
    Ref<Event> e = Current();
    switch (e->get_type())
    {
        case kMouseDown:
        case kMouseDrag:
        case kMouseUp:
            // TrackPointer is called first so that the capture ends wherever the release happens;
            // the second test then makes it a click only inside. Pressing and sliding off before
            // the release therefore cancels.
            if (TrackPointer(e, id, position.ContainsVector2(Mouse())) == kPressReleased && position.ContainsVector2(Mouse()))
            {
                set_changed(true);
                return !value;
            }
            break;
        case kKeyDown:
            // The space bar flips the toggle while it holds the keyboard control.
            if (GUIUtility::get_keyboardControl() == id && e->get_character() == u' ')
            {
                e->Use();
                set_changed(true);
                return !value;
            }
            break;
        case kRepaint:
            style->Draw(position, content, id, value);
            NoteTooltip(position, content);
            break;
        default:
            break;
    }
    return value;
}

int32_t GUI::Toolbar(Rect position, int32_t selected, ContentArray contents) { return Toolbar(position, selected, contents, Skin()->get_button()); }

int32_t GUI::Toolbar(Rect position, int32_t selected, ContentArray contents, Ref<GUIStyle> style)
{
    // A toolbar is a grid with as many columns as items, which makes one row. Null contents become
    // a count of 0.
    return DoButtonGrid(position, selected, contents, contents.Get() != nullptr ? contents->Length() : 0, style);
}

int32_t GUI::SelectionGrid(Rect position, int32_t selected, ContentArray contents, int32_t xCount)
{
    return SelectionGrid(position, selected, contents, xCount, Skin()->get_button());
}

int32_t GUI::SelectionGrid(Rect position, int32_t selected, ContentArray contents, int32_t xCount, Ref<GUIStyle> style)
{
    return DoButtonGrid(position, selected, contents, xCount, style);
}

// ---- sliders and scroll bars ---------------------------------------------------------------

float GUI::HorizontalSlider(Rect position, float value, float leftValue, float rightValue)
{
    return HorizontalSlider(position, value, leftValue, rightValue, SkinStyle("horizontalslider"), SkinStyle("horizontalsliderthumb"));
}

float GUI::HorizontalSlider(Rect position, float value, float leftValue, float rightValue, Ref<GUIStyle> slider, Ref<GUIStyle> thumb)
{
    CheckOnGUI();
    return Slider(position, value, 0, leftValue, rightValue, slider, thumb, true, GUIUtility::GetControlID(kSliderHint, kFocusNative));
}

float GUI::VerticalSlider(Rect position, float value, float topValue, float bottomValue)
{
    return VerticalSlider(position, value, topValue, bottomValue, SkinStyle("verticalslider"), SkinStyle("verticalsliderthumb"));
}

float GUI::VerticalSlider(Rect position, float value, float topValue, float bottomValue, Ref<GUIStyle> slider, Ref<GUIStyle> thumb)
{
    CheckOnGUI();
    return Slider(position, value, 0, topValue, bottomValue, slider, thumb, false, GUIUtility::GetControlID(kSliderHint, kFocusNative));
}

// Size is 0 for plain sliders and the visible amount for scroll bars. start belongs to the left or
// top end and may be greater than end, in which case the values fall along the track.
float GUI::Slider(Rect position, float value, float size, float start, float end, Ref<GUIStyle> slider, Ref<GUIStyle> thumb,
                  bool horizontal, int32_t id)
{
    CheckOnGUI();
    const StyleOffset pad = slider->get_padding();
    // The slider style's padding shortens the track along the axis. Presses are still accepted on
    // the whole position rectangle.
    const Rect track(position.m_XMin + float(pad.left), position.m_YMin + float(pad.top), position.m_Width - float(pad.left + pad.right),
                     position.m_Height - float(pad.top + pad.bottom));
    const float trackLength = horizontal ? track.m_Width : track.m_Height;
    const float range = end - start;
    const float thumbLength = ThumbSize(thumb, horizontal, size, range, trackLength);
    // Values run over the range less what the thumb covers (scroll bars).
    const float span = range >= 0 ? range - size : range + size;
    // Example: start 0, end 100 and size 20 give a span of 80 and values from 0 to 80; at 80 the
    // visible part reaches the end. Reversed, from 100 to 0, the span is -80 and the values run
    // from 100 down to 20. Sorting the two ends gives std::clamp its bounds in the right order.
    const float lo = std::min(start, start + span), hi = std::max(start, start + span);
    auto clampValue = [&](float v) { return std::clamp(v, lo, hi); };
    // Maps a value to the thumb. The thumb's start moves over the track less its own length: track
    // 200, thumb 50 and a value halfway give an offset of 75. A span of 0 pins it to the start and
    // avoids the division.
    auto thumbRect = [&](float v) {
        const float frac = span != 0 ? (clampValue(v) - start) / span : 0;
        const float offset = frac * (trackLength - thumbLength);
        return horizontal ? Rect(track.m_XMin + offset, position.m_YMin, thumbLength, position.m_Height)
                          : Rect(position.m_XMin, track.m_YMin + offset, position.m_Width, thumbLength);
    };
    auto along = [&](Vector2 p) { return horizontal ? p.x : p.y; };
    // Inverse of the thumb mapping, taking the pixel where the thumb should start, relative to the
    // track. If the thumb fills the track there is nothing to choose and the start value results.
    auto valueAt = [&](float pixel) {
        const float usable = trackLength - thumbLength;
        return usable > 0 ? start + (pixel / usable) * span : start;
    };

    Ref<Event> e = Current();
    Ref<SliderState> state = GUIUtility::GetStateObject<SliderState>(id);
    switch (e->get_type())
    {
        case kMouseDown:
            // With a span of 0 there is only one possible value, for instance a scroll bar whose
            // content fits, so the press is not captured.
            if (position.ContainsVector2(Mouse()) && span != 0)
            {
                GUIUtility::set_hotControl(id);
                e->Use();
                const Rect t = thumbRect(value);
                if (!t.ContainsVector2(Mouse()))
                {
                    if (size != 0)
                    {
                        // A press beside a scroll bar's thumb pages by its size.
                        const bool before = along(Mouse()) < (horizontal ? t.m_XMin : t.m_YMin);
                        // Paging goes towards the end that was pressed. From 0 to 100 with size
                        // 20, a press before the thumb at 50 gives 30. On a reversed range the
                        // start is the larger value, so the sign turns round and the same press
                        // adds 20.
                        value = clampValue(value + ((before == (span > 0)) ? -size : size));
                    }
                    else
                        value = clampValue(valueAt(along(Mouse()) - (horizontal ? track.m_XMin : track.m_YMin) - thumbLength * 0.5f));
                    set_changed(true);
                }
                // Recorded after a jump or a page, not before, so the first drag event continues
                // from the new value instead of springing back.
                state->dragStartPos = along(Mouse());
                state->dragStartValue = value;
                state->isDragging = true;
            }
            break;
        case kMouseDrag:
            if (GUIUtility::get_hotControl() == id && state->isDragging)
            {
                const float usable = trackLength - thumbLength;
                if (usable > 0)
                    value = clampValue(state->dragStartValue + (along(Mouse()) - state->dragStartPos) / usable * span);
                set_changed(true);
                e->Use();
            }
            break;
        case kMouseUp:
            if (GUIUtility::get_hotControl() == id)
            {
                GUIUtility::set_hotControl(0);
                state->isDragging = false;
                e->Use();
            }
            break;
        case kRepaint:
            slider->Draw(position, GUIContent::none(), id, false);
            thumb->Draw(thumbRect(value), GUIContent::none(), id, false);
            break;
        default:
            break;
    }
    return value;
}

namespace
{
// Combines a slider for the track with optional step buttons at both ends. The value passes
// through the slider first and then through the buttons, each clamping what it changes.
float Scrollbar(Rect position, float value, float size, float start, float end, Ref<GUIStyle> style, bool horizontal)
{
    GUIUtility::CheckOnGUI();
    Ref<GUISkin> skin = Skin();
    StringRef name = style->get_name();
    // The parts are found by name: a style called "bar" uses "barthumb" and, when horizontal,
    // "barleftbutton" and "barrightbutton". A part the skin lacks becomes the none style, so the
    // code below needs no null tests.
    auto part = [&](const char* suffix) {
        Ref<GUIStyle> found = skin->FindStyle(String::Concat(name.Get(), Str(suffix).Get()));
        return found.Get() != nullptr ? found : GUIStyle::none();
    };
    Ref<GUIStyle> thumb = part("thumb");
    Ref<GUIStyle> first = part(horizontal ? "leftbutton" : "upbutton");
    Ref<GUIStyle> second = part(horizontal ? "rightbutton" : "downbutton");
    const int32_t id = GUIUtility::GetControlID(kScrollbarHint, kFocusPassive);
    // Step buttons at both ends take their fixed size (none when 0).
    const float a = horizontal ? first->get_fixedWidth() : first->get_fixedHeight();
    const float b = horizontal ? second->get_fixedWidth() : second->get_fixedHeight();
    // The buttons' space comes off the track: a horizontal bar 200 wide with buttons of 15 leaves
    // a track of 170 that starts 15 in.
    Rect track = position, firstRect, secondRect;
    if (horizontal)
    {
        firstRect = Rect(position.m_XMin, position.m_YMin, a, position.m_Height);
        secondRect = Rect(position.GetXMax() - b, position.m_YMin, b, position.m_Height);
        track = Rect(position.m_XMin + a, position.m_YMin, position.m_Width - a - b, position.m_Height);
    }
    else
    {
        firstRect = Rect(position.m_XMin, position.m_YMin, position.m_Width, a);
        secondRect = Rect(position.m_XMin, position.m_YMin + position.m_Height - b, position.m_Width, b);
        track = Rect(position.m_XMin, position.m_YMin + a, position.m_Width, position.m_Height - a - b);
    }
    value = GUI::Slider(track, value, size, start, end, style, thumb, horizontal, id);
    // A tenth of the visible size or a hundredth of the range, whichever is larger: for 0 to 100
    // with size 20 that is max(2, 1) = 2 a step. As the buttons are repeat buttons, the step is
    // applied again while one is held.
    const float step = std::max(size / 10.0f, (end - start) / 100.0f);
    const float lo = std::min(start, end - size), hi = std::max(start, end - size);
    // A button of size 0 is skipped altogether and takes no control id. That is consistent between
    // passes as long as the style's fixed size does not change.
    if (a > 0 && GUI::RepeatButton(firstRect, GUIContent::none(), first))
        value = std::clamp(value - step, lo, hi);
    if (b > 0 && GUI::RepeatButton(secondRect, GUIContent::none(), second))
        value = std::clamp(value + step, lo, hi);
    return value;
}
} // namespace

float GUI::HorizontalScrollbar(Rect position, float value, float size, float leftValue, float rightValue)
{
    return HorizontalScrollbar(position, value, size, leftValue, rightValue, Skin()->GetSlot(GUISkin::kHorizontalScrollbar));
}
float GUI::HorizontalScrollbar(Rect position, float value, float size, float leftValue, float rightValue, Ref<GUIStyle> style)
{
    return Scrollbar(position, value, size, leftValue, rightValue, style, true);
}
float GUI::VerticalScrollbar(Rect position, float value, float size, float topValue, float bottomValue)
{
    return VerticalScrollbar(position, value, size, topValue, bottomValue, Skin()->GetSlot(GUISkin::kVerticalScrollbar));
}
float GUI::VerticalScrollbar(Rect position, float value, float size, float topValue, float bottomValue, Ref<GUIStyle> style)
{
    return Scrollbar(position, value, size, topValue, bottomValue, style, false);
}

// ---- groups and scroll views ---------------------------------------------------------------

void GUI::BeginGroup(Rect position) { BeginGroup(position, GUIContent::none(), GUIStyle::none()); }

void GUI::BeginGroup(Rect position, Ref<GUIContent> content, Ref<GUIStyle> style)
{
    CheckOnGUI();
    const int32_t id = GUIUtility::GetControlID(kGroupHint, kFocusPassive);
    // The shared none objects are compared by identity, so a group with neither a style nor
    // content only clips and draws nothing.
    if (CurrentType() == kRepaint && (style.Get() != GUIStyle::none().Get() || content.Get() != GUIContent::none().Get()))
        style->Draw(position, content, id, false);
    ClipPush(position, Vector2());
}

void GUI::EndGroup()
{
    CheckOnGUI();
    ClipPop();
}

Vector2 GUI::BeginScrollView(Rect position, Vector2 scrollPosition, Rect viewRect)
{
    return BeginScrollView(position, scrollPosition, viewRect, false, false, Skin()->GetSlot(GUISkin::kHorizontalScrollbar),
                           Skin()->GetSlot(GUISkin::kVerticalScrollbar), Skin()->GetSlot(GUISkin::kScrollView));
}

// Returns the position the caller must pass in next time. It settles any pending position, works
// out which bars fit, runs them as ordinary scroll bars and ends by pushing the clip, so the
// controls that follow are laid out in the view rectangle's coordinates until EndScrollView.
Vector2 GUI::BeginScrollView(Rect position, Vector2 scrollPosition, Rect viewRect, bool alwaysShowHorizontal, bool alwaysShowVertical,
                             Ref<GUIStyle> horizontalScrollbar, Ref<GUIStyle> verticalScrollbar, Ref<GUIStyle> background)
{
    CheckOnGUI();
    const int32_t id = GUIUtility::GetControlID(kScrollViewHint, kFocusPassive);
    Ref<ScrollViewState> state = GUIUtility::GetStateObject<ScrollViewState>(id);
    // A wheel turn or ScrollTo from an earlier pass wins over the argument once. After that the
    // caller's value counts again.
    if (state->apply)
    {
        scrollPosition = state->scrollPosition;
        state->apply = false;
    }
    state->position = position;
    state->scrollPosition = scrollPosition;
    state->viewRect = viewRect;
    state->visibleRect = Rect(viewRect.m_XMin, viewRect.m_YMin, position.m_Width, position.m_Height);
    if (s_ScrollViews.Get() == nullptr)
        s_ScrollViews = New<System::Collections::Generic::List<Ref<ScrollViewState>>>();
    // Added in every pass, whatever the event, so that EndScrollView finds its partner and nested
    // views are closed from the inside out.
    s_ScrollViews->Add(state);

    // Room for the bars: one bar may make the other necessary.
    Rect screen = position;
    // Example with bars of 15: a 90 by 150 view in a 100 by 100 area needs the vertical bar, which
    // leaves a width of 85. As 90 is more than 85 the horizontal bar is needed too, and the height
    // drops to 85.
    bool needH = alwaysShowHorizontal || viewRect.m_Width > screen.m_Width;
    bool needV = alwaysShowVertical || viewRect.m_Height > screen.m_Height;
    // The margin between the content and the bar counts as part of the bar's thickness, and is
    // added again when the bar's rectangle is placed.
    const float barHeight = horizontalScrollbar->get_fixedHeight() + float(horizontalScrollbar->get_margin().top);
    const float barWidth = verticalScrollbar->get_fixedWidth() + float(verticalScrollbar->get_margin().left);
    if (needH)
    {
        screen.m_Height -= barHeight;
        needV = needV || viewRect.m_Height > screen.m_Height;
    }
    if (needV)
    {
        screen.m_Width -= barWidth;
        if (!needH && viewRect.m_Width > screen.m_Width)
        {
            needH = true;
            screen.m_Height -= barHeight;
        }
    }
    state->visibleRect.m_Width = screen.m_Width;
    state->visibleRect.m_Height = screen.m_Height;

    if (CurrentType() == kRepaint && background.Get() != GUIStyle::none().Get())
        background->Draw(position, GUIContent::none(), id, false);
    // The bar's size is the visible width, limited to the content's, so 300 of content in 100 of
    // screen scrolls from 0 to 200. The limit covers a bar forced on although the content fits;
    // the range is then 0 and the bar does not move.
    if (needH)
        scrollPosition.x = GUI::HorizontalScrollbar(
            Rect(position.m_XMin, position.m_YMin + screen.m_Height + float(horizontalScrollbar->get_margin().top), screen.m_Width,
                 horizontalScrollbar->get_fixedHeight()),
            scrollPosition.x, std::min(screen.m_Width, viewRect.m_Width), 0, viewRect.m_Width, horizontalScrollbar);
    else
        scrollPosition.x = 0;
    // Without a bar the position on that axis returns to 0, so content that shrinks until it fits
    // does not stay scrolled out of sight.
    if (needV)
        scrollPosition.y = GUI::VerticalScrollbar(
            Rect(position.m_XMin + screen.m_Width + float(verticalScrollbar->get_margin().left), position.m_YMin,
                 verticalScrollbar->get_fixedWidth(), screen.m_Height),
            scrollPosition.y, std::min(screen.m_Height, viewRect.m_Height), 0, viewRect.m_Height, verticalScrollbar);
    else
        scrollPosition.y = 0;
    // The layout pass has not arranged the view yet (a layout scroll view measures 0 x 0 there):
    // what it found says nothing about the bars, and the position must survive it.
    if (CurrentType() == kLayout)
        scrollPosition = state->scrollPosition;
    state->scrollPosition = scrollPosition;
    // Puts the point viewRect origin + scroll at the top left of the clip: with a view starting at
    // y 10 and scrolled by 70, content at y 80 appears at the top edge. Rounding keeps the
    // contents on whole units.
    ClipPush(screen, Vector2(std::round(-scrollPosition.x - viewRect.m_XMin), std::round(-scrollPosition.y - viewRect.m_YMin)));
    return scrollPosition;
}

// Closes the innermost view. With none open it logs an error and returns before ClipPop, so a clip
// that belongs to some other group is not popped.
void GUI::EndScrollView(bool handleScrollWheel)
{
    CheckOnGUI();
    if (s_ScrollViews.Get() == nullptr || s_ScrollViews->Count() == 0)
    {
        Debug::LogError(Str("EndScrollView called without a matching BeginScrollView").As<System::Object>());
        return;
    }
    Ref<ScrollViewState> state = (*s_ScrollViews)[s_ScrollViews->Count() - 1];
    s_ScrollViews->RemoveAt(s_ScrollViews->Count() - 1);
    // Popped before the pointer is read, because the stored position is in the coordinates of the
    // area around the view.
    ClipPop();
    Ref<Event> e = Current();
    if (handleScrollWheel && e->get_type() == kScrollWheel && state->position.ContainsVector2(Mouse()))
    {
        const Vector2 d = EventDelta();
        // The furthest position, 0 when the content is smaller than the visible part, which also
        // keeps the clamp's bounds in order. With 300 of content, 100 visible, a position of 190
        // and a wheel delta of 3, 190 + 60 is held at 200.
        const float maxX = std::max(0.0f, state->viewRect.m_Width - state->visibleRect.m_Width);
        const float maxY = std::max(0.0f, state->viewRect.m_Height - state->visibleRect.m_Height);
        state->scrollPosition.x = std::clamp(state->scrollPosition.x + d.x * 20, 0.0f, maxX);
        state->scrollPosition.y = std::clamp(state->scrollPosition.y + d.y * 20, 0.0f, maxY);
        state->apply = true;
        e->Use();
    }
}

// Works on the innermost open view, so it has to be called between BeginScrollView and
// EndScrollView; elsewhere it does nothing. The view moves no further than needed: at 0 with 100
// visible, a target from 150 to 170 gives 70, while a target already in view changes nothing. The
// result shows from the next pass.
void GUI::ScrollTo(Rect position)
{
    if (s_ScrollViews.Get() == nullptr || s_ScrollViews->Count() == 0)
        return;
    Ref<ScrollViewState> state = (*s_ScrollViews)[s_ScrollViews->Count() - 1];
    Vector2 p = state->scrollPosition;
    const Rect& v = state->visibleRect;
    if (position.m_XMin < p.x + v.m_XMin)
        p.x = position.m_XMin - v.m_XMin;
    else if (position.GetXMax() > p.x + v.m_XMin + v.m_Width)
        p.x = position.GetXMax() - v.m_XMin - v.m_Width;
    if (position.m_YMin < p.y + v.m_YMin)
        p.y = position.m_YMin - v.m_YMin;
    else if (position.m_YMin + position.m_Height > p.y + v.m_YMin + v.m_Height)
        p.y = position.m_YMin + position.m_Height - v.m_YMin - v.m_Height;
    state->scrollPosition = p;
    state->apply = true;
}

// ---- state ---------------------------------------------------------------------------------

void GUI::set_changed(bool value) { VANTIX_ICALL(void (*)(int32_t), "ZavelEngine.GUI::set_changed(System.Boolean)")(value ? 1 : 0); }
bool GUI::get_changed() { return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.GUI::get_changed()")() != 0; }

// Gives an empty string, never null, when no tooltip is set.
StringRef GUI::get_tooltip() { return s_Tooltip.Get() != nullptr ? s_Tooltip : String::Empty(); }
void GUI::set_tooltip(StringRef value) { s_Tooltip = value; }

Ref<GUISkin> GUI::get_skin()
{
    GUIUtility::CheckOnGUI();
    return Skin();
}

// Null selects the default skin, so s_Skin is non-null afterwards. MakeCurrent keeps the engine's
// skin in step with the static one.
void GUI::set_skin(Ref<GUISkin> value)
{
    if (value.Get() == nullptr)
        value = GUIUtility::GetDefaultSkin();
    s_Skin = value;
    value->MakeCurrent();
}

// ---- windows -------------------------------------------------------------------------------

Rect GUI::ModalWindow(int32_t id, Rect clientRect, WindowFunction func, StringRef title)
{
    return ModalWindow(id, clientRect, func, title, Skin()->get_window());
}

// The engine does the window work and writes the window's rectangle to the last argument. The
// caller passes that rectangle in again the next time, which is how a moved window keeps its
// place.
Rect GUI::ModalWindow(int32_t id, Rect clientRect, WindowFunction func, StringRef title, Ref<GUIStyle> style)
{
    CheckOnGUI();
    Rect result;
    VANTIX_ICALL(void (*)(int32_t, Rect*, RtObject*, RtObject*, RtObject*, RtObject*, Rect*),
                 "ZavelEngine.GUI::INTERNAL_CALL_DoModalWindow(System.Int32,ZavelEngine.Rect&,ZavelEngine.GUI/WindowFunction,"
                 "ZavelEngine.GUIContent,ZavelEngine.GUIStyle,ZavelEngine.GUISkin,ZavelEngine.Rect&)")(
        id, &clientRect, reinterpret_cast<RtObject*>(func.Get()), reinterpret_cast<RtObject*>(GUIContent::Temp(title).Get()),
        reinterpret_cast<RtObject*>(style.Get()), reinterpret_cast<RtObject*>(s_Skin.Get()), &result);
    return result;
}

Rect GUI::Window(int32_t id, Rect clientRect, WindowFunction func, StringRef title) { return ModalWindow(id, clientRect, func, title); }
Rect GUI::Window(int32_t id, Rect clientRect, WindowFunction func, StringRef title, Ref<GUIStyle> style)
{
    return ModalWindow(id, clientRect, func, title, style);
}

// Makes an area of the window a drag handle. The window id comes from CallWindowDelegate, so
// outside a window function there is nothing to move and the call only logs an error.
void GUI::DragWindow(Rect position)
{
    CheckOnGUI();
    if (s_WindowId == -1)
    {
        Debug::LogError(Str("Dragging is only possible from inside a window function").As<System::Object>());
        return;
    }
    const int32_t id = GUIUtility::GetControlID(kDragHint, kFocusPassive);
    Ref<Event> e = Current();
    // Handled before TrackPointer, which consumes the same drag event. The delta is added to the
    // current window rectangle: (10, 20) moved by (3, -2) becomes (13, 18).
    if (e->get_type() == kMouseDrag && GUIUtility::get_hotControl() == id)
    {
        const Vector2 d = EventDelta();
        Rect r = GUILayoutUtility::Internal_GetWindowRect(s_WindowId);
        r.m_XMin += d.x;
        r.m_YMin += d.y;
        GUILayoutUtility::Internal_MoveWindow(s_WindowId, r);
    }
    TrackPointer(e, id, position.ContainsVector2(Mouse()));
}

// Runs one window's function with that window's layout list, skin and id in place, then puts back
// the skin and id found on entry, so a call made from within another window function leaves the
// outer one intact.
void GUI::CallWindowDelegate(WindowFunction func, int32_t id, Ref<System::Object> windowSkin, int32_t forceRect, float width,
                             float height, Ref<GUIStyle> style)
{
    GUILayoutUtility::SelectIDList(id, true);
    Ref<GUISkin> kept = s_Skin;
    const int32_t keptWindow = s_WindowId;
    // Read once, before the function runs, since controls inside may use up the event. BeginWindow
    // and Layout must be called as a pair or not at all.
    const bool layout = CurrentType() == kLayout;
    if (layout)
    {
        GUILayoutOptions options;
        if (forceRect != 0)
        {
            options = System::Array<Ref<GUILayoutOption>>::New(2);
            (*options)[0] = GUILayoutOption::Float(GUILayoutOption::kFixedWidth, width);
            (*options)[1] = GUILayoutOption::Float(GUILayoutOption::kFixedHeight, height);
        }
        // With forceRect set, the two options fix the layout to the given width and height;
        // otherwise options stays null and the contents decide.
        GUILayoutUtility::BeginWindow(id, style.Get() != nullptr ? style : GUIStyle::none(), options);
    }
    RtObject* skinObject = reinterpret_cast<RtObject*>(windowSkin.Get());
    // The skin arrives as a plain object and is checked before the cast. Null or an object of
    // another class selects the default skin.
    set_skin(skinObject != nullptr && IsInstanceOf(skinObject, ClassOf<GUISkin>()) ? Ref<GUISkin>(reinterpret_cast<GUISkin*>(skinObject))
                                                                                    : Ref<GUISkin>());
    s_WindowId = id;
    try
    {
        // A null function is allowed and gives an empty window; the layout is still finished.
        if (func.Get() != nullptr)
            func->Invoke(id);
        if (layout)
            GUILayoutUtility::Layout();
    }
    catch (...)
    {
        // The caller's skin comes back whatever the window function did.
        s_WindowId = keptWindow;
        s_Skin = kept;
        throw;
    }
    s_WindowId = keptWindow;
    // Goes through set_skin and not a plain assignment, so the engine's current skin changes back
    // too. If no skin was set on entry, the default one is installed.
    set_skin(kept);
}

// Returns the statics to their starting values. The skin and the scroll view list are created
// again on next use; state objects held by control id are not touched.
void GUI::ResetForTests()
{
    s_Skin = nullptr;
    s_ScrollViews = nullptr;
    s_Tooltip = nullptr;
    s_WindowId = -1;
    s_HotTextField = -1;
}
} // namespace ZavelEngine

using namespace ZavelEngine;

VANTIX_DEFINE(ScrollViewState, System::Object, "ZavelEngine.dll", "ZavelEngine", "ScrollViewState", kTypePublic) {}
VANTIX_DEFINE(SliderState, System::Object, "ZavelEngine.dll", "ZavelEngine", "SliderState", kTypePublic) {}
VANTIX_DEFINE(GUI, System::Object, "ZavelEngine.dll", "ZavelEngine", "GUI", kTypePublic)
{
    // The one method listed in the class's metadata, which makes the window callback reachable
    // through the runtime by name. Its signature and the name here have to stay in step with the
    // caller's.
    VANTIX_METHOD(CallWindowDelegate);
}

// Registers the GUI classes in one place. ScrollViewState and SliderState are defined in this
// source and not in a header, so their registration has to be done here.
void RegisterZavelEngineGUIClasses()
{
    RegisterManagedClass<GUI>();
    RegisterManagedClass<TouchScreenKeyboard>();
    RegisterManagedClass<ScrollViewState>();
    RegisterManagedClass<SliderState>();
    RegisterManagedClass<GUISettings>();
    RegisterManagedClass<GUISkin>();
    RegisterManagedClass<ExitGUIException>();
    RegisterManagedClass<GUIStyleState>();
    RegisterManagedClass<GUIUtility>();
    RegisterManagedClass<GUITargetAttribute>();
}
