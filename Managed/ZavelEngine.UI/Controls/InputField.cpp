/*
 * Runs a text box with one or many lines: it turns key, pointer and on-screen keyboard input into
 * edits of one string, then draws the visible part with a caret or a selection. A request to edit
 * sets a flag that LateUpdate acts on, and EndEditing closes the edit, putting the old text back
 * if it was cancelled. Typed and pasted characters are filtered before insertion, while on-screen
 * keyboard text is filtered in LateUpdate. Caret moves and edits share an anchor and a focus
 * index. RefreshLabel measures the full text first, because range fitting and vertical caret moves
 * read that cached layout.
 */
#include "Managed/ZavelEngine.UI/Controls/InputField.h"

#include <cmath>

#include "Managed/ZavelEngine.UI/Controls/InputFieldPlatform.h"
#include "Managed/ZavelEngine.UI/EventSystem/EventSystem.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Managed/ZavelEngine.UI/Layout/LayoutFitters.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Services/TextEditor.h"
#include "Platform/Vantix/VantixChar.h"
#include "Platform/Vantix/VantixInternalCalls.h"

using namespace Vantix;

namespace ZavelEngine::UI::inline Controls
{
namespace
{
// Characters an e-mail address may hold beside letters, digits, '@' and '.'.
constexpr std::u16string_view kMailExtras = u"!#$%&'*+-/=?^_`{|}~";

// A null string counts as length 0 here and as an empty view in View, so the editing code can
// measure and search text without testing for null first.
int32_t Len(StringRef s) { return s.Get() != nullptr ? s->length : 0; }
std::u16string_view View(StringRef s) { return s.Get() != nullptr ? s->View() : std::u16string_view(); }
StringRef Make(std::u16string_view v) { return System::String::FromUTF16(v.data(), int32_t(v.size())); }
bool Contains(StringRef s, char16_t c) { return View(s).find(c) != std::u16string_view::npos; }
// Compares contents, but keeps null apart from an empty string: the two have equal views and still
// count as different.
bool SameText(StringRef a, StringRef b) { return View(a) == View(b) && (a.Get() == nullptr) == (b.Get() == nullptr); }

// Covers ASCII alone, so accented letters fail the alphanumeric and mail rules. The name rule uses
// the wider Char::IsLetter instead.
bool IsAsciiAlnum(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'); }

// StartCoroutine takes a plain object reference, so the iterator is passed under that type.
// Yielded does the same for objects a coroutine yields.
Ref<System::Object> AsObject(Ref<Iterator> it) { return Ref<System::Object>(reinterpret_cast<System::Object*>(it.Get())); }
template<class T>
Ref<System::Object> Yielded(Ref<T> o)
{
    return Ref<System::Object>(reinterpret_cast<System::Object*>(o.Get()));
}

// The engine's default UI vertex: white, facing the viewer.
UIVertex DefaultUIVertex()
{
    UIVertex v;
    v.position = Vector3(0, 0, 0);
    v.normal = Vector3(0, 0, -1);
    v.tangent = Vector4(1, 0, 0, -1);
    v.color = Color32(255, 255, 255, 255);
    v.uv0 = Vector2(0, 0);
    v.uv1 = Vector2(0, 0);
    return v;
}

// The limit applies to the squared distance, so vectors differ once they are about 0.00001 apart.
// This keeps float noise from counting as a change in SyncCaretRect.
bool VectorsDiffer(Vector3 a, Vector3 b) { return (a - b).GetSqrMagnitude() >= 9.9999994e-11f; }
bool VectorsDiffer(Vector2 a, Vector2 b) { return (a - b).GetSqrMagnitude() >= 9.9999994e-11f; }
// For unit quaternions the dot product is near 1 when the orientations match, so anything at or
// below 0.999999 counts as a difference.
bool RotationsDiffer(Quaternion a, Quaternion b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w <= 0.999999f; }
} // namespace

// =================================================================================================
// [SECTION] data model and character rules
// =================================================================================================

InputField::InputField()
{
    endEditEvent = New<EndEditEvent>();
    valueChangedEvent = New<ValueChangedEvent>();
    textValue = Str("");
    textBeforeEdit = Str("");
}

ArrayRef<char16_t> InputField::wordSeparators()
{
    // Built once on first use and shared by all fields. NextWordStart and PrevWordStart read it
    // with a fixed count of 6, so a change in the number of separators must be made there too.
    static ArrayRef<char16_t> s_Separators = [] {
        ArrayRef<char16_t> a = System::Array<char16_t>::New(6);
        const char16_t chars[] = {u' ', u'.', u',', u'\t', u'\r', u'\n'};
        for (int32_t i = 0; i < 6; ++i)
            a->Data()[i] = chars[i];
        return a;
    }();
    return s_Separators;
}

int32_t InputField::CompositionLength() { return Len(Input::get_compositionString()); }

void InputField::ClampIndex(int32_t& index)
{
    // An index is a gap between characters, not a character, so the length itself is valid: "abc"
    // allows 0 to 3.
    const int32_t length = Len(GetTextValue());
    if (index < 0)
        index = 0;
    else if (index > length)
        index = length;
}

void InputField::SetAnchorPos(int32_t v)
{
    anchorIndex = v;
    ClampIndex(anchorIndex);
}
void InputField::SetFocusPos(int32_t v)
{
    focusIndex = v;
    ClampIndex(focusIndex);
}

void InputField::SetCaretIndex(int32_t v)
{
    // Moves both ends together, which leaves no selection. While an input method is composing
    // text, both calls return at once and the caret stays where it is.
    SetSelectionAnchor(v);
    SetSelectionFocus(v);
}
void InputField::SetSelectionAnchor(int32_t v)
{
    // The composed text is shown at the anchor, so moving an end now would tear it from its place.
    // SetAnchorPos has no such test and is what the internal editing code uses.
    if (CompositionLength() != 0)
        return;
    SetAnchorPos(v);
}
void InputField::SetSelectionFocus(int32_t v)
{
    if (CompositionLength() != 0)
        return;
    SetFocusPos(v);
}

bool InputField::EditsInPlace() { return !TouchScreenKeyboard::get_isSupported(); }

// While an active on-screen keyboard belongs to this field, meaning the field is the selected
// object, the keyboard holds the newest text and textValue may lag until LateUpdate copies it.
// Otherwise textValue is the answer.
StringRef InputField::GetTextValue()
{
    if (touchKeyboard.Get() != nullptr && touchKeyboard->get_active() && !EditsInPlace())
    {
        Ref<EventSystem> system = EventSystem::GetPrimary();
        if (IsAlive(system) && SameEngineObject(system->GetSelectedGameObject(), get_gameObject()))
            return touchKeyboard->get_text();
    }
    return textValue;
}

// Takes the value as given: neither the character filter nor characterLimit is applied here, and
// editLocked doesn't block it. An equal value returns early, so listeners aren't called for a
// change that didn't happen.
void InputField::SetTextValue(StringRef value)
{
    if (SameText(value, GetTextValue()))
        return;
    textValue = value.Get() != nullptr ? value : Str("");
    // An open keyboard must receive the new text as well, or LateUpdate would see a difference and
    // copy the old text back.
    if (touchKeyboard.Get() != nullptr)
        touchKeyboard->set_text(textValue);
    const int32_t length = Len(textValue);
    // The anchor may now lie past the end of a shorter text. For example, with the anchor at 8 and
    // a new length of 5, both ends move to 5.
    if (anchorIndex > length)
        focusIndex = anchorIndex = length;
    NotifyValueChanged();
    RefreshLabel();
}

// The stored setting counts on the listed platforms alone; elsewhere the answer is true.
// RebuildCaretMesh relies on this, since it draws no caret or selection when the answer is false.
bool InputField::GetHideMobileInput()
{
    switch (Application::get_platform())
    {
    case 8:
    case 11:
    case 22:
    case 23:
    case 31: return hideMobileInput;
    default: return true;
    }
}

bool InputField::ActivatesOnSelect() { return Application::get_platform() != 31; }

void InputField::SetBlinkRate(float v)
{
    // StartBlink keeps a running routine, which reads the rate again on each pass, so the new rate
    // takes effect without a restart.
    if (SetIfChanged(blinkRate, v) && editing)
        StartBlink();
}
void InputField::SetCaretThickness(int32_t v)
{
    if (SetIfChanged(caretThickness, v))
        RequestRedraw();
}
Color InputField::GetCaretColor()
{
    // Without a tint of its own the caret follows the text colour, and falls back to white when
    // there is no text graphic.
    if (useCaretTint)
        return caretTint;
    return IsAlive(textGraphic) ? textGraphic->GetColor() : Color(1, 1, 1, 1);
}
void InputField::SetCaretColor(Color v)
{
    if (SetColorIfChanged(caretTint, v))
        RequestRedraw();
}
void InputField::SetUseCaretTint(bool v)
{
    if (useCaretTint == v)
        return;
    useCaretTint = v;
    RequestRedraw();
}
void InputField::SetSelectionColor(Color v)
{
    if (SetColorIfChanged(selectionColor, v))
        RequestRedraw();
}
void InputField::SetCharacterLimit(int32_t v)
{
    // Negative limits become 0, which means no limit. Text that is already too long is not cut
    // here; the limit acts on later input.
    if (SetIfChanged(characterLimit, std::max(0, v)))
        RefreshLabel();
}
void InputField::SetContentKind(ContentKind v)
{
    if (SetIfChanged(contentKind, v))
        ApplyContentKind();
}
void InputField::SetLineMode(LineMode v)
{
    // The plain and autocorrect kinds leave the line mode open, so they survive this change. The
    // other presets force one line and would no longer describe the field, so the kind becomes
    // Manual.
    if (SetIfChanged(lineMode, v))
        SwitchToManualUnless(ContentKind::PlainText, ContentKind::AutocorrectText);
}
void InputField::SetInputType(EntryMode v)
{
    if (SetIfChanged(inputType, v))
        SwitchToManual();
}
void InputField::SetKeyboardType(int32_t v)
{
    if (SetIfChanged(keyboardType, v))
        SwitchToManual();
}
void InputField::SetValidation(CharRule v)
{
    if (SetIfChanged(validation, v))
        SwitchToManual();
}
void InputField::SetAsteriskChar(char16_t v)
{
    if (SetIfChanged(asteriskChar, v))
        RefreshLabel();
}

Ref<TextGenerator> InputField::GetMeasureGenerator()
{
    if (measureGenerator.Get() == nullptr)
        measureGenerator = New<TextGenerator>();
    return measureGenerator;
}

Ref<Mesh> InputField::GetCaretMesh()
{
    // Tested for being alive rather than null, because OnDisableImpl destroys the mesh and the
    // next draw needs a new one.
    if (!IsAlive(caretMesh))
        caretMesh = Mesh::Create();
    return caretMesh;
}

void InputField::NotifyValueChanged()
{
    if (valueChangedEvent.Get() != nullptr)
        valueChangedEvent->Invoke(GetTextValue());
}
void InputField::NotifyEndEdit()
{
    if (endEditEvent.Get() != nullptr)
        endEditEvent->Invoke(textValue);
}
void InputField::NotifyAndRefresh()
{
    NotifyValueChanged();
    RefreshLabel();
}

// Copies one row of presets into the line mode, input type, keyboard type and validation rule. For
// example, the third row gives one line, plain entry, keyboard 4 and the integer rule. The rows
// are found by position, so their order must match the enum.
void InputField::ApplyContentKind()
{
    struct Row
    {
        bool setsLines;
        EntryMode entry;
        int32_t keyboard;
        CharRule rule;
    };
    // Rows in content-kind order; Manual changes nothing.
    static constexpr Row kRows[] = {
        {false, EntryMode::PlainEntry, 0, CharRule::NoRule},     {false, EntryMode::CorrectedEntry, 0, CharRule::NoRule},
        {true, EntryMode::PlainEntry, 4, CharRule::IntegerRule}, {true, EntryMode::PlainEntry, 2, CharRule::DecimalRule},
        {true, EntryMode::PlainEntry, 1, CharRule::AlnumRule},   {true, EntryMode::PlainEntry, 0, CharRule::NameRule},
        {true, EntryMode::PlainEntry, 7, CharRule::MailRule},    {true, EntryMode::MaskedEntry, 0, CharRule::NoRule},
        {true, EntryMode::MaskedEntry, 4, CharRule::IntegerRule},
    };
    const int32_t kind = int32_t(contentKind);
    // A kind outside the table returns here with the settings untouched. That lets SetInputType
    // and its siblings switch to Manual without losing the value they just stored.
    if (kind < 0 || kind >= int32_t(std::size(kRows)))
        return;
    const Row& row = kRows[kind];
    if (row.setsLines)
        lineMode = LineMode::OneLine;
    // Written straight to the fields, because the setters would switch the content kind to Manual
    // and undo the preset being applied.
    inputType = row.entry;
    keyboardType = row.keyboard;
    validation = row.rule;
}

void InputField::SwitchToManualUnless(ContentKind a, ContentKind b)
{
    if (contentKind == ContentKind::Manual || contentKind == a || contentKind == b)
        return;
    SetContentKind(ContentKind::Manual);
}
void InputField::SwitchToManual()
{
    if (contentKind != ContentKind::Manual)
        SetContentKind(ContentKind::Manual);
}

// Decides what becomes of one incoming character: the result is the character to insert, possibly
// altered, and 0 means drop it. A custom callback replaces the built-in rule entirely; the two are
// not combined.
char16_t InputField::FilterChar(StringRef text, int32_t pos, char16_t ch)
{
    if (onValidateInput.Get() != nullptr)
        return onValidateInput->Invoke(text, pos, ch);
    if (validation != CharRule::NoRule)
        return CheckChar(text, pos, ch);
    return ch;
}

char16_t InputField::CheckChar(StringRef text, int32_t pos, char16_t ch)
{
    // A disabled component applies no rule and lets the character through.
    if (validation == CharRule::NoRule || !get_enabled())
        return ch;
    const std::u16string_view t = View(text);
    const int32_t length = int32_t(t.size());
    if (validation == CharRule::IntegerRule || validation == CharRule::DecimalRule)
    {
        // The caret stands in front of a leading minus: nothing may go there.
        if (pos == 0 && length > 0 && t[0] == u'-')
            return 0;
        if (ch >= u'0' && ch <= u'9')
            return ch;
        // A minus belongs at the front, but pos alone doesn't show that when a selection is about
        // to be replaced. After SelectEverything on "123" the anchor is 3 and the focus 0, so the
        // test on the focus lets a typed '-' replace the whole number.
        if (ch == u'-' && (pos == 0 || GetAnchorPos() == 0 || GetFocusPos() == 0))
            return ch;
        // One decimal point is allowed: "12" accepts '.', while "1.2" refuses a second one.
        if (ch == u'.' && validation == CharRule::DecimalRule && !Contains(text, u'.'))
            return ch;
        return 0;
    }
    if (validation == CharRule::AlnumRule)
        return IsAsciiAlnum(ch) ? ch : char16_t(0);
    // At the end of the text both indexes clamp to the last character, so appending to "jo" is
    // judged by 'o'. Empty text gives a space and a newline, which makes the first letter of a
    // name count as the start of a word.
    const char16_t prev = length > 0 ? t[size_t(std::clamp(pos, 0, length - 1))] : u' ';
    const char16_t next = length > 0 ? t[size_t(std::clamp(pos + 1, 0, length - 1))] : u'\n';
    if (validation == CharRule::NameRule)
    {
        if (System::Char::IsLetter(ch))
        {
            // Letters are corrected rather than refused: a small letter after a space becomes a
            // capital, and a capital inside a word becomes small. After an apostrophe a capital is
            // kept, so "O'N" stays as typed.
            if (System::Char::IsLower(ch) && prev == u' ')
                return System::Char::ToUpper(ch);
            if (System::Char::IsUpper(ch) && prev != u' ' && prev != u'\'')
                return System::Char::ToLower(ch);
            return ch;
        }
        // The name rule allows one apostrophe in the whole text, and not next to a space. The
        // space test below likewise prevents double spaces.
        if (ch == u'\'')
            return prev != u' ' && prev != u'\'' && next != u'\'' && !Contains(text, u'\'') ? ch : char16_t(0);
        if (ch == u' ')
            return prev != u' ' && prev != u'\'' && next != u' ' && next != u'\'' ? ch : char16_t(0);
        return 0;
    }
    if (validation == CharRule::MailRule)
    {
        if (IsAsciiAlnum(ch))
            return ch;
        if (ch == u'@')
            return Contains(text, u'@') ? char16_t(0) : ch;
        if (kMailExtras.find(ch) != std::u16string_view::npos)
            return ch;
        if (ch == u'.')
            return prev != u'.' && next != u'.' ? ch : char16_t(0);
        return 0;
    }
    return ch;
}

bool InputField::IsDrawableChar(char16_t ch)
{
    if (ch == 127)
        return false;
    // Tab and newline are accepted before the font is asked, since a font need not have a glyph
    // for them. Other characters need one, so with no live font they are refused.
    if (ch == u'\t' || ch == u'\n')
        return true;
    Ref<Font> font = IsAlive(textGraphic) ? textGraphic->GetFont() : nullptr;
    return IsAlive(font) && font->HasCharacter(ch);
}

// =================================================================================================
// [SECTION] editing: activation, touch keyboard, keys and typing
// =================================================================================================

void InputField::ActivateEditing()
{
    // Editing needs a text graphic with a font to measure with, and a field that is active and
    // open to interaction. If one is missing, the request is dropped without a trace.
    if (!IsAlive(textGraphic) || !IsAlive(textGraphic->GetFont()) || !IsActiveAndEnabled() || !CanInteract())
        return;
    // The field is still in edit mode but its keyboard was closed, so the keyboard is shown again
    // with the current text.
    if (editing && touchKeyboard.Get() != nullptr && !touchKeyboard->get_active())
    {
        touchKeyboard->set_active(true);
        touchKeyboard->set_text(textValue);
    }
    // Only a request: LateUpdate starts the edit. Selection, click and submit may all ask in one
    // frame and still cause a single start.
    activatePending = true;
}

void InputField::BeginEditingNow()
{
    Ref<EventSystem> system = EventSystem::GetPrimary();
    if (!IsAlive(system))
        return;
    // The field must be the selected object, because GetTextValue trusts the keyboard's text only
    // then.
    if (!SameEngineObject(system->GetSelectedGameObject(), get_gameObject()))
        system->SetSelectedGameObject(get_gameObject(), system->GetSharedEventData());
    if (TouchScreenKeyboard::get_isSupported())
    {
        if (Input::GetTouchSupported())
            TouchScreenKeyboard::set_hideInput(GetHideMobileInput());
        // A masked field opens the keyboard in secure mode with autocorrection off. Otherwise
        // autocorrection follows the input type.
        touchKeyboard = inputType == EntryMode::MaskedEntry
                            ? TouchScreenKeyboard::Open(textValue, TouchScreenKeyboardType(keyboardType), false, IsMultiLine(), true)
                            : TouchScreenKeyboard::Open(textValue, TouchScreenKeyboardType(keyboardType), inputType == EntryMode::CorrectedEntry, IsMultiLine(), false);
        CaretToEnd(false);
    }
    else
    {
        Input::set_imeCompositionMode(IMECompositionMode::On);
        OnFocusGained();
    }
    editing = true;
    // Kept so that EndEditing can put this text back after a cancel. It must be taken before the
    // first edit.
    textBeforeEdit = GetTextValue();
    cancelled = false;
    ShowCaret();
    RefreshLabel();
}

// Closes the edit once; further calls return at the first test, so the several routes that lead
// here don't raise the end event twice.
void InputField::EndEditing()
{
    if (!editing)
        return;
    focusLookShown = false;
    // Cleared before a cancelled text is restored, so the label refresh that follows treats the
    // field as idle and resets the visible range to the whole text.
    editing = false;
    if (IsAlive(placeholderGraphic))
        placeholderGraphic->set_enabled(Len(textValue) == 0);
    if (IsAlive(textGraphic) && CanInteract())
    {
        // The restore goes through SetTextValue, so listeners hear about the return to the old
        // text, and a keyboard that is still open receives it before being closed below.
        if (cancelled)
            SetTextValue(textBeforeEdit);
        if (touchKeyboard.Get() != nullptr)
        {
            touchKeyboard->set_active(false);
            touchKeyboard = nullptr;
        }
        anchorIndex = focusIndex = 0;
        // Sent after the restore and after the indexes are reset, so listeners get the final text.
        NotifyEndEdit();
        Input::set_imeCompositionMode(IMECompositionMode::Auto);
    }
    RequestRedraw();
}

void InputField::ReceiveSelectImpl(Ref<EventData> data)
{
    Selectable::ReceiveSelectImpl(data);
    if (ActivatesOnSelect())
        ActivateEditing();
}

void InputField::ReceiveDeselectImpl(Ref<EventData> data)
{
    EndEditing();
    Selectable::ReceiveDeselectImpl(data);
}

void InputField::ReceivePointerClick(Ref<PointerData> data)
{
    if (data->pressedButton == PointerButton::Left)
        ActivateEditing();
}

void InputField::ReceiveSubmit(Ref<EventData>)
{
    if (IsActiveAndEnabled() && CanInteract() && !editing)
        activatePending = true;
}

void InputField::ApplyTransitionImpl(VisualState state, bool instant)
{
    // The first press is drawn as pressed and sets the flag. From then on each requested state is
    // drawn as highlighted, until EndEditing clears the flag.
    if (focusLookShown)
        state = VisualState::Highlighted;
    else if (state == VisualState::Pressed)
        focusLookShown = true;
    Selectable::ApplyTransitionImpl(state, instant);
}

// Starts a requested edit, then keeps the field and an open on-screen keyboard in step. Where the
// field is edited in place, the work ends after the first part, because keys arrive through
// ReceiveUpdateSelected.
void InputField::LateUpdate()
{
    if (activatePending)
    {
        if (!editing)
        {
            BeginEditingNow();
            // Cleared after the call, so a request raised while the object is being selected
            // doesn't start a second edit. If there was no event system to begin with, the request
            // is dropped as well.
            activatePending = false;
            return;
        }
        activatePending = false;
    }
    if (EditsInPlace() || !editing)
        return;
    SyncCaretRect();
    // The keyboard is gone or was closed by the user. Its last text is taken over unless the field
    // is locked, a cancel is noted for EndEditing, and deselecting ends the edit.
    if (touchKeyboard.Get() == nullptr || !touchKeyboard->get_active())
    {
        if (touchKeyboard.Get() != nullptr)
        {
            if (!editLocked)
                SetTextValue(touchKeyboard->get_text());
            if (touchKeyboard->get_wasCanceled())
                cancelled = true;
        }
        ReceiveDeselect(nullptr);
        return;
    }
    StringRef typed = touchKeyboard->get_text();
    if (!SameText(typed, textValue))
    {
        // A locked field refuses the change by writing its own text back to the keyboard.
        if (editLocked)
            touchKeyboard->set_text(textValue);
        else
        {
            // The text is rebuilt one character at a time because the filter judges each character
            // against what was kept before it.
            textValue = Str("");
            const std::u16string_view units = View(typed);
            for (char16_t c : units)
            {
                if (c == 13 || c == 3)
                    c = u'\n';
                const char16_t kept = FilterChar(textValue, Len(textValue), c);
                // In this mode a newline submits. The text before it is kept, the rest is dropped,
                // and the edit ends.
                if (kept == u'\n' && lineMode == LineMode::ManyLinesReturnSubmits)
                {
                    touchKeyboard->set_text(textValue);
                    ReceiveDeselect(nullptr);
                    return;
                }
                if (kept != 0)
                    textValue = Make(std::u16string(View(textValue)) + kept);
            }
            // The limit cuts the end of the filtered text: with a limit of 3, "hello" becomes
            // "hel".
            if (characterLimit > 0 && Len(textValue) > characterLimit)
                textValue = Make(View(textValue).substr(0, size_t(characterLimit)));
            SetFocusPos(Len(textValue));
            SetAnchorPos(Len(textValue));
            // If characters were dropped or changed, the keyboard must show the result too;
            // otherwise the same difference would be processed again in the next frame.
            if (!SameText(textValue, typed))
                touchKeyboard->set_text(textValue);
            NotifyValueChanged();
            RefreshLabel();
        }
    }
    // Checked after the text was copied, so the last characters typed before closing are not lost.
    if (touchKeyboard->get_done())
    {
        if (touchKeyboard->get_wasCanceled())
            cancelled = true;
        ReceiveDeselect(nullptr);
    }
}

// Drains the queued input events while this field is the selected object, passing key presses to
// HandleKey. The label is refreshed once at the end, which is why several caret moves don't
// refresh it themselves.
void InputField::ReceiveUpdateSelected(Ref<EventData> data)
{
    if (!editing)
        return;
    if (eventScratch.Get() == nullptr)
        eventScratch = Event::Create();
    bool consumed = false;
    while (Event::PopEvent(eventScratch))
    {
        if (eventScratch->get_rawType() == int32_t(EventType::KeyDown))
        {
            consumed = true;
            if (HandleKey(eventScratch) == KeyOutcome::StopEditing)
            {
                // Ending the edit also ends the loop, so later events stay in the queue instead of
                // being typed into a closed field.
                EndEditing();
                break;
            }
        }
        const int32_t type = eventScratch->get_type();
        if ((type == 13 || type == 14) && View(eventScratch->get_commandName()) == std::u16string_view(kSelectAllCommand))
        {
            SelectEverything();
            consumed = true;
        }
    }
    if (consumed)
        RefreshLabel();
    data->Consume();
}

// Maps one key press to an edit, a caret move or the end of editing. Keys handled in the switch
// return there; a letter key without its shortcut leaves the switch and is typed as a character
// below.
KeyOutcome InputField::HandleKey(Ref<Event> e)
{
    const int32_t modifiers = e->get_modifiers();
    const int32_t platform = Application::get_platform();
    const int32_t shortcutBit = platform == 0 || platform == 1 || platform == 3 ? 8 : 2;
    const bool shift = (modifiers & 1) != 0;
    const bool word = (modifiers & shortcutBit) != 0;
    // The select, copy, paste and cut shortcuts need the shortcut bit without the bits 1 and 4.
    // With a shortcut bit of 2, modifiers of 2 copy on key 99, while 3 does not.
    const bool shortcutOnly = word && (modifiers & 4) == 0 && !shift;
    const int32_t key = e->get_keyCode();
    switch (key)
    {
    case 8: DeleteBackward(); return KeyOutcome::KeepEditing;
    case 127: DeleteForward(); return KeyOutcome::KeepEditing;
    case 278: CaretToStart(shift); return KeyOutcome::KeepEditing;
    case 279: CaretToEnd(shift); return KeyOutcome::KeepEditing;
    case 276: CaretLeft(shift, word); return KeyOutcome::KeepEditing;
    case 275: CaretRight(shift, word); return KeyOutcome::KeepEditing;
    case 273: CaretUp(shift, true); return KeyOutcome::KeepEditing;
    case 274: CaretDown(shift, true); return KeyOutcome::KeepEditing;
    // The cancel flag must be set before the edit stops, because EndEditing reads it to decide
    // whether to restore the old text.
    case 27: cancelled = true; return KeyOutcome::StopEditing;
    case 97:
        if (shortcutOnly)
        {
            SelectEverything();
            return KeyOutcome::KeepEditing;
        }
        break;
    case 99:
        if (shortcutOnly)
        {
            // The selected text of a masked field is not put on the clipboard, so what the mask
            // hides can't be read by pasting it elsewhere.
            SetClipboard(inputType == EntryMode::MaskedEntry ? Str("") : SelectedText());
            return KeyOutcome::KeepEditing;
        }
        break;
    case 118:
        if (shortcutOnly)
        {
            TypeString(GetClipboard());
            return KeyOutcome::KeepEditing;
        }
        break;
    case 120:
        if (shortcutOnly)
        {
            SetClipboard(inputType == EntryMode::MaskedEntry ? Str("") : SelectedText());
            DeleteSelection();
            // DeleteSelection raises no event of its own, so the cut reports the change here.
            NotifyValueChanged();
            RefreshLabel();
            return KeyOutcome::KeepEditing;
        }
        break;
    case 13:
    case 271:
        // Return ends the edit unless it is meant to break the line; in that mode it falls through
        // and its character becomes a newline below.
        if (lineMode != LineMode::ManyLinesReturnBreaks)
            return KeyOutcome::StopEditing;
        break;
    default: break;
    }
    char16_t c = e->get_character();
    if (lineMode == LineMode::OneLine)
    {
        if (c == u'\t' || c == u'\n' || c == 13)
            return KeyOutcome::KeepEditing;
        if (c == 3)
            c = u'\n';
    }
    else if (c == 13 || c == 3)
        c = u'\n';
    if (IsDrawableChar(c))
        TypeChar(c);
    // A key without a character during composition may have changed the composed text, so the
    // label is drawn again to show it.
    if (c == 0 && CompositionLength() != 0)
        RefreshLabel();
    return KeyOutcome::KeepEditing;
}

void InputField::TypeStringImpl(StringRef s)
{
    if (editLocked || !EditsInPlace())
        return;
    // Pasted text goes in one character at a time, so the filter and the length limit treat it
    // like typing. Control characters other than tab, newline and 13 are skipped.
    for (char16_t c : View(s))
        if (c >= 32 || c == u'\t' || c == u'\n' || c == 13)
            TypeChar(c);
}

void InputField::TypeCharImpl(char16_t c)
{
    if (editLocked || !EditsInPlace())
        return;
    const char16_t kept = FilterChar(GetTextValue(), GetAnchorPos(), c);
    if (kept != 0)
        InsertChar(kept);
}

void InputField::InsertChar(char16_t c)
{
    if (editLocked)
        return;
    // The selection goes first, so the limit is tested against the text that remains. With a limit
    // of 5 and "hello", typing over "ll" leaves 3 characters and the new one fits.
    DeleteSelection();
    if (characterLimit > 0 && Len(GetTextValue()) >= characterLimit)
        return;
    std::u16string text(View(GetTextValue()));
    text.insert(size_t(std::clamp(anchorIndex, 0, int32_t(text.size()))), 1, c);
    textValue = Make(text);
    const int32_t p = GetAnchorPos() + 1;
    SetAnchorPos(p);
    SetFocusPos(p);
    NotifyValueChanged();
}

// Cuts out the part between the two ends and joins the rest. It neither raises an event nor
// refreshes the label; callers do that, so replacing a selection by typing reports one change.
void InputField::DeleteSelection()
{
    if (editLocked || GetAnchorPos() == GetFocusPos())
        return;
    const std::u16string_view text = View(GetTextValue());
    const int32_t a = std::clamp(GetAnchorPos(), 0, int32_t(text.size()));
    const int32_t f = std::clamp(GetFocusPos(), 0, int32_t(text.size()));
    if (a < f)
    {
        textValue = Make(std::u16string(text.substr(0, size_t(a))) + std::u16string(text.substr(size_t(f))));
        // The higher end collapses onto the lower one, which is still a valid place in the shorter
        // text. From "abcdef" with the ends at 1 and 4, "aef" remains and both ends are 1.
        SetFocusPos(GetAnchorPos());
    }
    else
    {
        textValue = Make(std::u16string(text.substr(0, size_t(f))) + std::u16string(text.substr(size_t(a))));
        SetAnchorPos(GetFocusPos());
    }
}

void InputField::DeleteBackward()
{
    if (editLocked)
        return;
    if (HasSelection())
        DeleteSelection();
    else
    {
        const int32_t a = GetAnchorPos();
        const std::u16string_view text = View(GetTextValue());
        // At the start of the text there is nothing to delete, and returning here also keeps
        // listeners from hearing of a change.
        if (a <= 0 || a > int32_t(text.size()))
            return;
        textValue = Make(std::u16string(text.substr(0, size_t(a - 1))) + std::u16string(text.substr(size_t(a))));
        SetAnchorPos(a - 1);
        SetFocusPos(a - 1);
    }
    NotifyValueChanged();
    RefreshLabel();
}

void InputField::DeleteForward()
{
    if (editLocked)
        return;
    if (HasSelection())
        DeleteSelection();
    else
    {
        const int32_t a = GetAnchorPos();
        const std::u16string_view text = View(GetTextValue());
        if (a < 0 || a >= int32_t(text.size()))
            return;
        // The character after the caret goes and the caret keeps its index, so the ends need no
        // update.
        textValue = Make(std::u16string(text.substr(0, size_t(a))) + std::u16string(text.substr(size_t(a + 1))));
    }
    NotifyValueChanged();
    RefreshLabel();
}

StringRef InputField::SelectedText()
{
    if (!HasSelection())
        return Str("");
    // Sorting the two ends makes the result the same whichever way the selection was dragged.
    const std::u16string_view text = View(GetTextValue());
    const int32_t start = std::clamp(std::min(GetAnchorPos(), GetFocusPos()), 0, int32_t(text.size()));
    const int32_t end = std::clamp(std::max(GetAnchorPos(), GetFocusPos()), 0, int32_t(text.size()));
    return Make(text.substr(size_t(start), size_t(end - start)));
}

StringRef InputField::GetClipboard()
{
    return StringRef(reinterpret_cast<System::String*>(VANTIX_ICALL(RtObject* (*)(), "ZavelEngine.GUIUtility::get_systemCopyBuffer")()));
}
void InputField::SetClipboard(StringRef text)
{
    VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.GUIUtility::set_systemCopyBuffer")(reinterpret_cast<RtObject*>(text.Get()));
}

// =================================================================================================
// [SECTION] caret moves, line lookup, pointer and drag selection
// =================================================================================================

void InputField::SelectEverything()
{
    // The anchor goes to the end and the focus to the start, so the start of a long text is the
    // part kept in view. The integer and decimal rules also rely on one end being 0 here.
    SetAnchorPos(Len(GetTextValue()));
    SetFocusPos(0);
}

void InputField::CaretToStart(bool shift)
{
    // With shift the anchor stays and the selection grows or shrinks; without it both ends move
    // together.
    if (shift)
        SetFocusPos(0);
    else
    {
        SetAnchorPos(0);
        SetFocusPos(GetAnchorPos());
    }
    RefreshLabel();
}

void InputField::CaretToEnd(bool shift)
{
    const int32_t length = Len(GetTextValue());
    if (shift)
        SetFocusPos(length);
    else
    {
        SetAnchorPos(length);
        SetFocusPos(GetAnchorPos());
    }
    RefreshLabel();
}

void InputField::CaretRight(bool shift, bool word)
{
    if (HasSelection() && !shift)
    {
        // Without shift, a selection collapses to its right edge and the caret goes no further:
        // ends at 2 and 5 both become 5.
        const int32_t p = std::max(GetAnchorPos(), GetFocusPos());
        SetFocusPos(p);
        SetAnchorPos(p);
        return;
    }
    // Stepping past the end needs no test here, because SetFocusPos and SetAnchorPos clamp the
    // index.
    const int32_t p = word ? NextWordStart() : GetFocusPos() + 1;
    if (!shift)
        SetAnchorPos(p);
    SetFocusPos(p);
}

void InputField::CaretLeft(bool shift, bool word)
{
    if (HasSelection() && !shift)
    {
        const int32_t p = std::min(GetAnchorPos(), GetFocusPos());
        SetFocusPos(p);
        SetAnchorPos(p);
        return;
    }
    const int32_t p = word ? PrevWordStart() : GetFocusPos() - 1;
    if (!shift)
        SetAnchorPos(p);
    SetFocusPos(p);
}

// Finds the first separator at least one place past the focus and returns the index after it. In
// "ab cd" with the focus at 0, the search starts at 1, finds the space at 2 and returns 3. With no
// separator left, the end of the text is returned.
int32_t InputField::NextWordStart()
{
    const std::u16string_view text = View(GetTextValue());
    const int32_t length = int32_t(text.size());
    const int32_t from = GetFocusPos() + 1;
    if (from >= length)
        return length;
    const std::u16string_view separators(wordSeparators()->Data(), 6);
    const size_t found = text.find_first_of(separators, size_t(from));
    return found == std::u16string_view::npos ? length : int32_t(found) + 1;
}

int32_t InputField::PrevWordStart()
{
    // Starting two places back skips the separator just before the caret, so repeated moves don't
    // get stuck at a word start. In "ab cd", focus 5 searches back from 3, finds the space at 2
    // and gives 3; focus 3 then gives 0.
    const int32_t from = GetFocusPos() - 2;
    if (from < 0)
        return 0;
    const std::u16string_view text = View(GetTextValue());
    if (text.empty())
        return 0;
    const std::u16string_view separators(wordSeparators()->Data(), 6);
    const size_t found = text.find_last_of(separators, size_t(std::min(from, int32_t(text.size()) - 1)));
    return found == std::u16string_view::npos ? 0 : int32_t(found) + 1;
}

void InputField::CaretUp(bool shift, bool toFirst)
{
    if (HasSelection() && !shift)
    {
        // Unlike the sideways moves, this one collapses the selection to its upper edge and then
        // still moves up from there.
        const int32_t p = std::min(GetAnchorPos(), GetFocusPos());
        SetFocusPos(p);
        SetAnchorPos(p);
    }
    // A single line has nothing above it, so the caret goes to the start; CaretDown goes to the
    // end in the same way.
    const int32_t p = IsMultiLine() ? CharAbove(GetFocusPos(), toFirst) : 0;
    if (!shift)
        SetAnchorPos(p);
    SetFocusPos(p);
}

void InputField::CaretDown(bool shift, bool toLast)
{
    if (HasSelection() && !shift)
    {
        const int32_t p = std::max(GetAnchorPos(), GetFocusPos());
        SetFocusPos(p);
        SetAnchorPos(p);
    }
    const int32_t p = IsMultiLine() ? CharBelow(GetFocusPos(), toLast) : Len(GetTextValue());
    SetFocusPos(p);
    if (!shift)
        SetAnchorPos(p);
}

int32_t InputField::LineOfChar(int32_t index, Ref<TextGenerator> generator)
{
    ListRef<UILineInfo> lines = generator->GetLinesCached();
    const int32_t count = lines->Count();
    for (int32_t i = 0; i < count - 1; ++i)
        if (lines->At(i + 1).startCharIdx > index)
            return i;
    return count - 1;
}

int32_t InputField::LineStartIndex(Ref<TextGenerator> generator, int32_t line)
{
    ListRef<UILineInfo> lines = generator->GetLinesCached();
    if (lines->Count() == 0)
        return 0;
    return lines->At(std::clamp(line, 0, lines->Count() - 1)).startCharIdx;
}

int32_t InputField::LineEndIndex(Ref<TextGenerator> generator, int32_t line)
{
    ListRef<UILineInfo> lines = generator->GetLinesCached();
    const int32_t l = std::max(line, 0);
    if (l + 1 < lines->Count())
        return lines->At(l + 1).startCharIdx - 1;
    return generator->GetVisibleCharacterCount();
}

// Looks on the line above for the first character at or to the right of the caret's x, and takes
// the line's end if that line is shorter. It reads the measuring layout, whose indexes count from
// the start of the full text, so RefreshLabel must have filled it.
int32_t InputField::CharAbove(int32_t pos, bool toFirst)
{
    Ref<TextGenerator> g = GetMeasureGenerator();
    ListRef<UICharInfo> chars = g->GetCharactersCached();
    ListRef<UILineInfo> lines = g->GetLinesCached();
    if (pos > g->GetVisibleCharacterCount() || pos >= chars->Count())
        return 0;
    const float x = chars->At(pos).cursorPos.x;
    const int32_t line = LineOfChar(pos, g);
    if (line <= 0)
        return toFirst ? 0 : pos;
    const int32_t end = lines->At(line).startCharIdx - 1;
    for (int32_t i = lines->At(line - 1).startCharIdx; i < end && i < chars->Count(); ++i)
        if (chars->At(i).cursorPos.x >= x)
            return i;
    return end;
}

int32_t InputField::CharBelow(int32_t pos, bool toLast)
{
    Ref<TextGenerator> g = GetMeasureGenerator();
    ListRef<UICharInfo> chars = g->GetCharactersCached();
    ListRef<UILineInfo> lines = g->GetLinesCached();
    if (pos >= g->GetVisibleCharacterCount() || pos >= chars->Count())
        return Len(GetTextValue());
    const float x = chars->At(pos).cursorPos.x;
    const int32_t line = LineOfChar(pos, g);
    // On the last line there is nowhere to go down: the result is the end of the text or the
    // unchanged position, as the caller asked.
    if (line + 1 >= lines->Count())
        return toLast ? Len(GetTextValue()) : pos;
    const int32_t end = LineEndIndex(g, line + 1);
    for (int32_t i = lines->At(line + 1).startCharIdx; i < end && i < chars->Count(); ++i)
        if (chars->At(i).cursorPos.x >= x)
            return i;
    return end;
}

int32_t InputField::LineAtPoint(Vector2 local, Ref<TextGenerator> generator)
{
    if (!IsMultiLine())
        return 0;
    // The layout is in pixels while the point is in local units, so the point is scaled before
    // comparing.
    const float y = local.y * textGraphic->GetPixelsPerUnit();
    float lastBottom = 0.0f;
    ListRef<UILineInfo> lines = generator->GetLinesCached();
    for (int32_t i = 0; i < lines->Count(); ++i)
    {
        const float top = lines->At(i).topY;
        const float bottom = top - float(lines->At(i).height);
        if (y > top)
        {
            const float leading = top - lastBottom;
            return y > top - 0.5f * leading ? i - 1 : i;
        }
        if (y > bottom)
            return i;
        lastBottom = bottom;
    }
    return lines->Count();
}

// Returns an index into the text as drawn, which may be a cut-out of the full text, so callers add
// visibleStart.
int32_t InputField::CharAtPoint(Vector2 local)
{
    Ref<TextGenerator> g = textGraphic->GetTextGenerator();
    if (g->GetLinesCached()->Count() == 0)
        return 0;
    const int32_t line = LineAtPoint(local, g);
    const int32_t visible = g->GetVisibleCharacterCount();
    if (line < 0)
        return 0;
    if (line >= g->GetLinesCached()->Count())
        return visible;
    ListRef<UICharInfo> chars = g->GetCharactersCached();
    const float ppu = textGraphic->GetPixelsPerUnit();
    const int32_t end = LineEndIndex(g, line);
    for (int32_t i = LineStartIndex(g, line); i < end; ++i)
    {
        if (i >= visible || i >= chars->Count())
            break;
        const float cx = chars->At(i).cursorPos.x / ppu;
        const float w = chars->At(i).charWidth / ppu;
        // The nearer edge of the character decides. For a character from 10 to 18, a click at 13
        // puts the caret before it, while 15 moves on to the next one.
        if (local.x - cx < cx + w - local.x)
            return i;
    }
    return end;
}

bool InputField::CanDrag(Ref<PointerData> data)
{
    // Pointer selection needs the left button and no on-screen keyboard object, because that
    // keyboard owns the text while it exists.
    return IsActiveAndEnabled() && CanInteract() && data->pressedButton == PointerButton::Left && IsAlive(textGraphic) &&
           touchKeyboard.Get() == nullptr;
}

void InputField::ReceivePointerDownImpl(Ref<PointerData> data)
{
    if (!CanDrag(data))
        return;
    if (Ref<EventSystem> system = EventSystem::GetPrimary(); IsAlive(system))
        system->SetSelectedGameObject(get_gameObject(), data);
    // Noted before the base class handles the press. A press that merely starts the edit doesn't
    // place the caret; a press during an edit does.
    const bool wasEditing = editing;
    Selectable::ReceivePointerDownImpl(data);
    if (!EditsInPlace() && (touchKeyboard.Get() == nullptr || !touchKeyboard->get_active()))
    {
        ReceiveSelect(data);
        return;
    }
    if (wasEditing)
    {
        Vector2 local;
        RectTransformUtility::ScreenPointToLocalPointInRectangle(textGraphic->GetRectTransform(), data->screenPoint, data->GetPressCamera(), local);
        const int32_t p = visibleStart + CharAtPoint(local);
        SetAnchorPos(p);
        SetFocusPos(p);
    }
    RefreshLabel();
    data->Consume();
}

void InputField::ReceiveBeginDrag(Ref<PointerData> data)
{
    if (CanDrag(data))
        dragActive = true;
}

void InputField::ReceiveEndDrag(Ref<PointerData> data)
{
    if (CanDrag(data))
        dragActive = false;
}

void InputField::ReceiveDrag(Ref<PointerData> data)
{
    if (!CanDrag(data))
        return;
    Ref<RectTransform> rect = textGraphic->GetRectTransform();
    Vector2 local;
    RectTransformUtility::ScreenPointToLocalPointInRectangle(rect, data->screenPoint, data->GetPressCamera(), local);
    // Only the focus follows the pointer. The anchor stays where the press put it, so the text
    // between them is selected.
    SetFocusPos(visibleStart + CharAtPoint(local));
    RequestRedraw();
    dragOutside = !RectTransformUtility::RectangleContainsScreenPoint(rect, data->screenPoint, data->GetPressCamera());
    // Drag events stop while the pointer rests, so a routine keeps scrolling as long as it stays
    // outside. The null test prevents a second routine from doubling the speed.
    if (dragOutside && dragRoutine.Get() == nullptr)
        dragRoutine = StartCoroutine(AsObject(DragScrollRoutine(data)));
    data->Consume();
}

Ref<Iterator> InputField::DragScrollRoutine(Ref<PointerData> data)
{
    while (dragActive && dragOutside)
    {
        // The pointer position is read again on each round, so the direction follows the pointer.
        // Passing true for shift keeps the anchor fixed while the selection grows.
        Ref<RectTransform> rect = textGraphic->GetRectTransform();
        Vector2 local;
        RectTransformUtility::ScreenPointToLocalPointInRectangle(rect, data->screenPoint, data->GetPressCamera(), local);
        const Rect r = rect->get_rect();
        if (IsMultiLine())
        {
            if (local.y > r.GetYMax())
                CaretUp(true, true);
            else if (local.y < r.GetYMin())
                CaretDown(true, true);
        }
        else
        {
            if (local.x < r.GetXMin())
                CaretLeft(true, false);
            else if (local.x > r.GetXMax())
                CaretRight(true, false);
        }
        RefreshLabel();
        // Lines scroll one per 0.1 s, and single characters one per 0.05 s.
        co_yield Yielded(New<WaitForSeconds>(IsMultiLine() ? 0.1f : 0.05f));
    }
    // Cleared at the end so that the next time the pointer leaves the text a new routine can
    // start.
    dragRoutine = nullptr;
}

Vector2 InputField::ScreenToTextLocal(Vector2 screenPoint)
{
    Ref<Canvas> canvas = textGraphic->GetCanvas();
    if (!IsAlive(canvas))
        return screenPoint;
    Ref<Transform> t = textGraphic->get_transform();
    // On an overlay canvas, screen and world coordinates agree, so the point is only brought into
    // the text's local space.
    if (canvas->get_renderMode() == RenderMode::ScreenSpaceOverlay)
    {
        const Vector3 p = t->InverseTransformPoint(Vector3(screenPoint.x, screenPoint.y, 0));
        return Vector2(p.x, p.y);
    }
    Ref<Camera> camera = canvas->get_worldCamera();
    if (!IsAlive(camera))
        return Vector2(0, 0);
    const Ray ray = RectTransformUtility::ScreenPointToRay(camera, screenPoint);
    const Vector3 normal = t->GetForward();
    const Vector3 origin = t->get_position();
    const float denom = Vector3::Dot(ray.GetDirection(), normal);
    // A ray almost parallel to the text plane has no usable crossing point, and dividing by such a
    // small number would give a huge distance.
    if (std::fabs(denom) < 1e-6f)
        return Vector2(0, 0);
    // Distance along the ray to the plane through the text's origin. For a ray from z = -10
    // pointing along +z and a text at z = 5, it is 15 / 1 = 15.
    const float distance = Vector3::Dot(origin - ray.GetOrigin(), normal) / denom;
    const Vector3 hit = t->InverseTransformPoint(ray.GetOrigin() + ray.GetDirection() * distance);
    return Vector2(hit.x, hit.y);
}

// =================================================================================================
// [SECTION] drawing: shown text, visible range, caret and selection mesh, blink
// =================================================================================================

void InputField::RefreshLabel()
{
    if (!IsAlive(textGraphic) || !IsAlive(textGraphic->GetFont()) || inLabelUpdate)
        return;
    // OnEnableImpl also hooks this method to the text graphic's dirty event, which setting the
    // text below can raise. The flag stops it from calling itself again.
    inLabelUpdate = true;
    StringRef full = GetTextValue();
    if (StringRef composition = Input::get_compositionString(); Len(composition) != 0)
    {
        const std::u16string_view t = View(full);
        const size_t at = size_t(std::clamp(anchorIndex, 0, int32_t(t.size())));
        // Composed text is merged in at the anchor for display alone, so a cancelled composition
        // leaves nothing behind in the stored text.
        full = Make(std::u16string(t.substr(0, at)) + std::u16string(View(composition)) + std::u16string(t.substr(at)));
    }
    StringRef shown = full;
    // The mask has one sign per character, so caret and selection indexes fit the masked text
    // without conversion.
    if (inputType == EntryMode::MaskedEntry)
        shown = Make(std::u16string(size_t(Len(full)), asteriskChar));
    const bool empty = Len(full) == 0;
    if (IsAlive(placeholderGraphic))
        placeholderGraphic->set_enabled(empty && !editing);
    if (!editing)
    {
        visibleStart = 0;
        visibleEnd = Len(textValue);
    }
    if (!empty)
    {
        const Rect r = textGraphic->GetRectTransform()->get_rect();
        TextGenerationSettings settings = textGraphic->BuildGeneratorSettings(Vector2(r.GetWidth(), r.GetHeight()));
        // Characters outside the rectangle are laid out too; otherwise there would be no positions
        // to scroll to.
        settings.generateOutOfBounds = true;
        GetMeasureGenerator()->Populate(shown, settings);
        FitVisibleRange(GetFocusPos());
        const int32_t length = Len(shown);
        // The range can be stale after the text got shorter, so both ends are held within the
        // string before it is cut.
        const int32_t start = std::clamp(visibleStart, 0, length);
        const int32_t end = std::clamp(std::min(visibleEnd, length), start, length);
        shown = Make(View(shown).substr(size_t(start), size_t(end - start)));
        ShowCaret();
    }
    textGraphic->SetText(shown);
    RequestRedraw();
    inLabelUpdate = false;
}

// Moves visibleStart and visibleEnd so that the caret is inside them and the text between fits the
// rectangle. It starts from the current range, so the view stays still while the caret moves
// inside it.
void InputField::FitVisibleRange(int32_t caret)
{
    Ref<TextGenerator> g = GetMeasureGenerator();
    ListRef<UILineInfo> lines = g->GetLinesCached();
    ListRef<UICharInfo> chars = g->GetCharactersCached();
    if (lines->Count() <= 0)
        return;
    const Rect extentsRect = g->get_rectExtents();
    const Vector2 extents(extentsRect.GetWidth(), extentsRect.GetHeight());
    if (IsMultiLine())
    {
        auto top = [&](int32_t i) { return lines->At(i).topY; };
        auto bottom = [&](int32_t i) { return lines->At(i).topY - float(lines->At(i).height); };
        const int32_t c = LineOfChar(caret, g);
        if (caret > visibleEnd)
        {
            visibleEnd = LineEndIndex(g, c);
            const float b = bottom(c);
            int32_t s = c;
            while (s > 0 && top(s - 1) - b <= extents.y)
                --s;
            visibleStart = LineStartIndex(g, s);
        }
        else
        {
            if (caret < visibleStart)
                visibleStart = LineStartIndex(g, c);
            // The view begins at its old start, or at the caret's line if that lies above, and
            // takes in lines downward while they fit.
            int32_t s = LineOfChar(visibleStart, g);
            int32_t e = s;
            const float t = top(s);
            float b = bottom(s);
            while (e < lines->Count() - 1)
            {
                b = bottom(e + 1);
                if (t - b > extents.y)
                    break;
                ++e;
            }
            visibleEnd = LineEndIndex(g, e);
            // If the last line fitted, spare room is filled with earlier lines. If the loop above
            // stopped early, b is already too far down and nothing is added.
            while (s > 0 && top(s - 1) - b <= extents.y)
                --s;
            visibleStart = LineStartIndex(g, s);
        }
        return;
    }
    const int32_t visible = std::min(g->GetVisibleCharacterCount(), chars->Count());
    auto widthOf = [&](int32_t i) { return i >= 0 && i < chars->Count() ? chars->At(i).charWidth : 0.0f; };
    if (visibleEnd > visible)
        visibleEnd = visible;
    float width = 0.0f;
    // The second condition covers deleting at the end of a scrolled line: the range is measured
    // again from the caret, so earlier text moves in to fill the freed space.
    if (caret > visibleEnd || (caret == visibleEnd && visibleStart > 0))
    {
        visibleEnd = caret;
        int32_t i = caret - 1;
        // Adds widths leftward from the caret until the line is full. With characters 10 wide, 35
        // of room and the caret at 8, characters 7, 6 and 5 fit, so the view starts at 5.
        for (; i >= 0; --i)
        {
            if (width + widthOf(i) > extents.x)
                break;
            width += widthOf(i);
        }
        visibleStart = i + 1;
    }
    else
    {
        if (caret < visibleStart)
            visibleStart = caret;
        visibleEnd = visibleStart;
    }
    // Fills the room still left on the right. The first branch carries its used width over; the
    // second starts at 0 from visibleStart.
    while (visibleEnd < visible)
    {
        width += widthOf(visibleEnd);
        if (width > extents.x)
            break;
        ++visibleEnd;
    }
}

bool InputField::SelectionInView()
{
    const int32_t a = GetAnchorPos(), f = GetFocusPos();
    return a >= visibleStart && a <= visibleEnd && f >= visibleStart && f <= visibleEnd;
}

// Queues the field with the scheduler instead of drawing now, so the mesh is made later in
// Rebuild, at the stage just before rendering.
void InputField::RequestRedraw() { RebuildScheduler::QueueGraphicRebuild(Ref<InputField>(this).As<IRebuildable>()); }

void InputField::Rebuild(RebuildStage stage)
{
    if (stage == RebuildStage::LateBeforeRender)
        RebuildCaretMesh();
}

void InputField::RebuildCaretMesh()
{
    // Where the device shows its own input box, no caret is drawn here.
    if (!GetHideMobileInput())
        return;
    // A caret object the scene destroyed counts as none and is made again.
    if (!IsAlive(caretRenderer) && IsAlive(textGraphic))
    {
        Ref<GameObject> host = get_gameObject();
        const std::string name = ObjectName(Ref<Object>(reinterpret_cast<Object*>(host.Get()))) + kCaretSuffix;
        Ref<GameObject> caret = GameObject::Create(Str(name.c_str()));
        caret->set_hideFlags(HideFlags(52));
        // The caret becomes a sibling of the text, placed first, so the text is drawn over the
        // selection and not hidden by it.
        caret->get_transform()->SetParent(textGraphic->get_transform()->get_parent(), true);
        caret->get_transform()->SetAsFirstSibling();
        caret->set_layer(host->get_layer());
        caretRect = caret->AddComponent<RectTransform>();
        caretRenderer = caret->AddComponent<CanvasRenderer>();
        caretRenderer->SetMaterialAndTexture(Graphic::GetStandardMaterial(), Graphic::WhiteTexture());
        // A layout group on the shared parent must not give the caret a place of its own, since
        // its rectangle has to match the text's.
        caret->AddComponent<LayoutElement>()->SetIgnoreLayout(true);
        SyncCaretRect();
    }
    if (!IsAlive(caretRenderer))
        return;
    Ref<Mesh> mesh = GetCaretMesh();
    FillCaretMesh(mesh);
    caretRenderer->SetMesh(mesh);
}

void InputField::SyncCaretRect()
{
    if (!IsAlive(textGraphic) || !IsAlive(caretRect))
        return;
    Ref<RectTransform> t = textGraphic->GetRectTransform();
    Ref<RectTransform> c = caretRect;
    // Compares before writing because this can run on each frame; an unchanged caret rectangle is
    // left untouched.
    if (!VectorsDiffer(c->get_localPosition(), t->get_localPosition()) && !RotationsDiffer(c->get_localRotation(), t->get_localRotation()) &&
        !VectorsDiffer(c->get_localScale(), t->get_localScale()) && !VectorsDiffer(c->get_anchorMin(), t->get_anchorMin()) &&
        !VectorsDiffer(c->get_anchorMax(), t->get_anchorMax()) && !VectorsDiffer(c->get_anchoredPosition(), t->get_anchoredPosition()) &&
        !VectorsDiffer(c->get_sizeDelta(), t->get_sizeDelta()) && !VectorsDiffer(c->get_pivot(), t->get_pivot()))
        return;
    c->set_localPosition(t->get_localPosition());
    c->set_localRotation(t->get_localRotation());
    c->set_localScale(t->get_localScale());
    c->set_anchorMin(t->get_anchorMin());
    c->set_anchorMax(t->get_anchorMax());
    c->set_anchoredPosition(t->get_anchoredPosition());
    c->set_sizeDelta(t->get_sizeDelta());
    c->set_pivot(t->get_pivot());
}

void InputField::FillCaretMesh(Ref<Mesh> mesh)
{
    Using<VertexHelper> vh(New<VertexHelper>());
    if (!editing || !IsAlive(textGraphic))
    {
        // Writing an empty helper clears the mesh, which is how the caret and selection vanish
        // when editing ends.
        vh->WriteToMesh(mesh);
        return;
    }
    const Rect rect = textGraphic->GetRectTransform()->get_rect();
    const Vector2 extents(rect.GetWidth(), rect.GetHeight());
    const Vector2 pivot = Text::AnchorPivotFor(textGraphic->GetAlignment());
    const Vector2 ref(Mathf::Lerp(rect.GetXMin(), rect.GetXMax(), pivot.x), Mathf::Lerp(rect.GetYMin(), rect.GetYMax(), pivot.y));
    // The text graphic snaps its text to pixels, so the caret needs the same small shift or it
    // would sit slightly beside the letters.
    Vector2 offset = textGraphic->SnapPoint(ref) - ref + Vector2(extents.x * pivot.x, extents.y * pivot.y);
    // Keeps only the distance to the nearest whole number, from -0.5 up to 0.5: 12.3 gives 0.3 and
    // 12.7 gives -0.3.
    offset.x = offset.x - std::floor(offset.x + 0.5f);
    offset.y = offset.y - std::floor(offset.y + 0.5f);
    if (!HasSelection())
        BuildCaretQuad(vh.Get(), offset);
    else
        BuildSelectionQuads(vh.Get(), offset);
    vh->WriteToMesh(mesh);
}

void InputField::MakeCaretVertices()
{
    caretVertices = System::Array<UIVertex>::New(4);
    for (int32_t i = 0; i < 4; ++i)
    {
        caretVertices->Data()[i] = DefaultUIVertex();
        caretVertices->Data()[i].uv0 = Vector2(0, 0);
    }
}

void InputField::BuildCaretQuad(Ref<VertexHelper> vh, Vector2 offset)
{
    if (!caretShown)
        return;
    if (caretVertices.Get() == nullptr)
        MakeCaretVertices();
    const float w = float(caretThickness);
    // The text graphic holds just the visible part, so the index is counted from visibleStart:
    // caret 12 in a view starting at 10 is drawn at 2.
    const int32_t i = std::max(0, GetAnchorPos() - visibleStart);
    Ref<TextGenerator> g = textGraphic->GetTextGenerator();
    ListRef<UILineInfo> lines = g->GetLinesCached();
    if (lines->Count() == 0)
        return;
    ListRef<UICharInfo> chars = g->GetCharactersCached();
    const float ppu = textGraphic->GetPixelsPerUnit();
    float x = i < chars->Count() ? chars->At(i).cursorPos.x : 0.0f;
    x /= ppu;
    const float xMax = textGraphic->GetRectTransform()->get_rect().GetXMax();
    // A caret behind the last character of a full line could lie outside the rectangle, so it is
    // held at the right edge.
    if (x > xMax)
        x = xMax;
    const int32_t line = std::max(0, LineOfChar(i, g));
    const float y = lines->At(line).topY / ppu;
    const float h = float(lines->At(line).height) / ppu;
    const Color32 color = GetCaretColor().ToColor32();
    UIVertex* v = caretVertices->Data();
    const Vector3 corners[4] = {Vector3(x, y - h, 0), Vector3(x + w, y - h, 0), Vector3(x + w, y, 0), Vector3(x, y, 0)};
    const bool shift = VectorsDiffer(offset, Vector2(0, 0));
    for (int32_t k = 0; k < 4; ++k)
    {
        v[k].color = color;
        v[k].position = corners[k];
        if (shift)
        {
            v[k].position.x += offset.x;
            v[k].position.y += offset.y;
        }
    }
    vh->AppendQuad(caretVertices);
    // Tells the input method where the caret is, so its window can open nearby. The height is
    // counted from the other end, hence the subtraction.
    Input::set_compositionCursorPos(Vector2(x, float(Screen::get_height()) - y));
}

void InputField::BuildSelectionQuads(Ref<VertexHelper> vh, Vector2 offset)
{
    const int32_t a = std::max(0, GetAnchorPos() - visibleStart);
    const int32_t f = std::max(0, GetFocusPos() - visibleStart);
    const int32_t start = std::min(a, f);
    const int32_t end = std::max(a, f);
    // Index of the last selected character, because end is the gap behind it. The loop compares
    // character indexes and needs this one.
    const int32_t last = end - 1;
    Ref<TextGenerator> g = textGraphic->GetTextGenerator();
    ListRef<UILineInfo> lines = g->GetLinesCached();
    if (lines->Count() == 0)
        return;
    ListRef<UICharInfo> chars = g->GetCharactersCached();
    int32_t line = std::max(0, LineOfChar(start, g));
    int32_t lineEnd = LineEndIndex(g, line);
    UIVertex vertex = DefaultUIVertex();
    vertex.uv0 = Vector2(0, 0);
    vertex.color = selectionColor.ToColor32();
    // Both ends can be clamped to 0 when the selection lies wholly before the visible part; then
    // there is nothing to draw.
    if (start >= end)
        return;
    const float ppu = textGraphic->GetPixelsPerUnit();
    const Rect rect = textGraphic->GetRectTransform()->get_rect();
    const int32_t characterCount = std::min(g->get_characterCount(), chars->Count());
    int32_t s = start;
    for (int32_t j = start; j < characterCount;)
    {
        // A rectangle is closed at each line end and at the last selected character. With lines
        // starting at 0 and 5 and a selection from 3 to 7, the first covers characters 3 to 4 and
        // the second 5 to 6.
        if (j == lineEnd || j == last)
        {
            const int32_t lineIndex = std::clamp(line, 0, lines->Count() - 1);
            const float left = chars->At(s).cursorPos.x / ppu;
            const float top = lines->At(lineIndex).topY / ppu;
            float right = (chars->At(j).cursorPos.x + chars->At(j).charWidth) / ppu;
            const float bottom = top - float(lines->At(lineIndex).height) / ppu;
            // A right edge outside the rectangle, on either side, is replaced by the border, so
            // the selection runs to the end of the line.
            if (right > rect.GetXMax() || right < rect.GetXMin())
                right = rect.GetXMax();
            // The helper may already hold earlier lines, so the two triangles count their corners
            // from the current vertex count.
            const int32_t base = vh->GetVertexCount();
            const Vector3 corners[4] = {Vector3(left, bottom, 0), Vector3(right, bottom, 0), Vector3(right, top, 0), Vector3(left, top, 0)};
            for (const Vector3& p : corners)
            {
                vertex.position = Vector3(p.x + offset.x, p.y + offset.y, 0);
                vh->AppendVertex(vertex);
            }
            vh->AppendTriangle(base, base + 1, base + 2);
            vh->AppendTriangle(base + 2, base + 3, base);
            s = j + 1;
            ++line;
            lineEnd = LineEndIndex(g, line);
        }
        if (j + 1 >= end)
            break;
        ++j;
    }
}

void InputField::ShowCaret()
{
    if (!editing)
        return;
    caretShown = true;
    // Restarting the blink period here keeps the caret lit right after a key press, since each
    // period begins with the visible half.
    blinkStart = Time::get_unscaledTime();
    StartBlink();
}

void InputField::StartBlink()
{
    if (!editing)
        return;
    if (blinkRate > 0.0f)
    {
        // One routine is enough; a second would check the same state twice per frame.
        if (blinkRoutine.Get() == nullptr)
            blinkRoutine = StartCoroutine(AsObject(BlinkRoutine()));
    }
    else
        caretShown = true;
}

Ref<Iterator> InputField::BlinkRoutine()
{
    caretShown = true;
    // This first wait ensures that StartBlink has stored the handle before the routine can reach
    // its end and clear it.
    co_yield nullptr;
    while (editing && blinkRate > 0.0f)
    {
        const float period = 1.0f / blinkRate;
        // The caret is lit in the first half of each period. At a rate of 2 the period is 0.5 s,
        // so it shows for 0.25 s and hides for 0.25 s. Unscaled time keeps it blinking while the
        // game is paused.
        const bool on = std::fmod(Time::get_unscaledTime() - blinkStart, period) < period * 0.5f;
        if (on != caretShown)
        {
            caretShown = on;
            // With a selection no caret is drawn, so a new mesh would look the same.
            if (!HasSelection())
                RequestRedraw();
        }
        co_yield nullptr;
    }
    blinkRoutine = nullptr;
}

void InputField::OnEnableImpl()
{
    Selectable::OnEnableImpl();
    if (textValue.Get() == nullptr)
        textValue = Str("");
    visibleStart = 0;
    visibleEnd = Len(textValue);
    if (IsAlive(caretRenderer))
        caretRenderer->SetMaterialAndTexture(Graphic::GetStandardMaterial(), Graphic::WhiteTexture());
    if (IsAlive(textGraphic))
    {
        Ref<InputField> self(this);
        // The delegates are kept in fields because OnDisableImpl must pass the same objects to
        // remove them. Reusing them also avoids making new ones each time the field is enabled.
        if (redrawHandler.Get() == nullptr)
            redrawHandler = System::Delegate<void()>::From([self]() { self->RequestRedraw(); });
        if (labelHandler.Get() == nullptr)
            labelHandler = System::Delegate<void()>::From([self]() { self->RefreshLabel(); });
        textGraphic->AddVerticesDirtyHandler(redrawHandler);
        textGraphic->AddVerticesDirtyHandler(labelHandler);
        RefreshLabel();
    }
}

void InputField::OnDisableImpl()
{
    // Dropped so that the next edit starts a new routine instead of taking the old one for still
    // running.
    blinkRoutine = nullptr;
    EndEditing();
    if (IsAlive(textGraphic))
    {
        textGraphic->RemoveVerticesDirtyHandler(redrawHandler);
        textGraphic->RemoveVerticesDirtyHandler(labelHandler);
    }
    // Must follow EndEditing, which can queue a redraw; otherwise the disabled field would stay in
    // the queue and be rebuilt.
    RebuildScheduler::Dequeue(Ref<InputField>(this).As<IRebuildable>());
    if (IsAlive(caretRenderer))
        caretRenderer->Clear();
    if (IsAlive(caretMesh))
    {
        // The mesh is created by this field and not shared, so it is destroyed here. GetCaretMesh
        // makes another when the field is drawn again.
        Object::DestroyImmediate(Ref<Object>(reinterpret_cast<Object*>(caretMesh.Get())), false);
        caretMesh = nullptr;
    }
    Selectable::OnDisableImpl();
}
} // namespace ZavelEngine::UI::Controls

using namespace ZavelEngine::UI;

// Registers the event under its nested name and as serializable, so that listeners can be stored
// with the field. The value-changed event below is a separate type with the same string argument.
VANTIX_DEFINE(InputField::EndEditEvent, ZavelEngine::Events::SerializedEventT<Vantix::StringRef>, "ZavelEngine.UI.dll", "ZavelEngine.UI",
              "InputField/EndEditEvent", Vantix::kTypePublic | Vantix::kTypeSerializable)
{}
VANTIX_DEFINE(InputField::ValueChangedEvent, ZavelEngine::Events::SerializedEventT<Vantix::StringRef>, "ZavelEngine.UI.dll",
              "ZavelEngine.UI", "InputField/ValueChangedEvent", Vantix::kTypePublic | Vantix::kTypeSerializable)
{}
// Registers the component with its menu entry, its LateUpdate method and its value-changed
// properties under these names, so renaming one here changes what callers by name can find.
VANTIX_DEFINE(InputField, Selectable, "ZavelEngine.UI.dll", "ZavelEngine.UI", "InputField", Vantix::kTypePublic)
{
    b.Attr(Vantix::Attr<ComponentMenuAttribute>("UI/Input Field", 31));
    VANTIX_METHOD(LateUpdate);
    VANTIX_PROPERTY(onValueChanged);
    VANTIX_PROPERTY(onValueChange);
}
