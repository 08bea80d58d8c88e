// InputField: the editable text control. It owns a string, shows it (or a masked form of it)
// through a Text, and lets the user change it: in place from the GUI key events where there is
// no touch keyboard, else through the platform's touch keyboard, whose text it copies once a
// frame. Every typed character may be filtered by a built-in rule or a caller's filter. A caret
// object beside the text draws the caret or the selection highlight.
//
// Sections of InputField.cpp: data model and rules; editing (activation, keys, typing); caret
// moves, line lookup and pointer selection; drawing (shown text, visible range, caret mesh, blink).
#pragma once

#include "Managed/ZavelEngine.UI/Controls/InputFieldPlatform.h"
#include "Managed/ZavelEngine.UI/Controls/Selectable.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Managed/ZavelEngine.UI/Rebuild/RebuildScheduler.h"
#include "Managed/ZavelEngine/Diagnostics/Events.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Services/TextEditor.h"
#include "Platform/Vantix/VantixCoroutine.h"
#include "Platform/Vantix/VantixDelegate.h"

namespace ZavelEngine::UI
{
inline namespace Controls
{
// Presets of the four settings below.
enum class ContentKind : int32_t
{
    PlainText = 0,
    AutocorrectText = 1,
    WholeNumber = 2,
    FractionalNumber = 3,
    LettersDigits = 4,
    PersonName = 5,
    MailAddress = 6,
    Secret = 7,
    SecretDigits = 8,
    Manual = 9,
};
enum class EntryMode : int32_t
{
    PlainEntry = 0,
    CorrectedEntry = 1,
    MaskedEntry = 2,
};
enum class LineMode : int32_t
{
    OneLine = 0,
    ManyLinesReturnSubmits = 1,
    ManyLinesReturnBreaks = 2,
};
enum class CharRule : int32_t
{
    NoRule = 0,
    IntegerRule = 1,
    DecimalRule = 2,
    AlnumRule = 3,
    NameRule = 4,
    MailRule = 5,
};
enum class KeyOutcome : int32_t
{
    KeepEditing = 0,
    StopEditing = 1,
};

struct InputField : Selectable
{
    VANTIX_OBJECT(InputField);
    VANTIX_IMPLEMENTS(IUpdateSelectedReceiver);
    VANTIX_IMPLEMENTS(IBeginDragReceiver);
    VANTIX_IMPLEMENTS(IDragReceiver);
    VANTIX_IMPLEMENTS(IEndDragReceiver);
    VANTIX_IMPLEMENTS(IPointerClickReceiver);
    VANTIX_IMPLEMENTS(ISubmitReceiver);
    VANTIX_IMPLEMENTS(IRebuildable);
    // Two event types of their own, so one cannot stand in for the other.
    struct EndEditEvent : Events::SerializedEventT<StringRef>
    {
        VANTIX_OBJECT(EndEditEvent);
    };
    struct ValueChangedEvent : Events::SerializedEventT<StringRef>
    {
        VANTIX_OBJECT(ValueChangedEvent);
    };
    // (text, index, character) -> the character to add, 0 to drop it.
    using CharFilter = Vantix::DelegateRef<char16_t(StringRef, int32_t, char16_t)>;

    VANTIX_FIELD(Ref<TouchScreenKeyboard>, touchKeyboard, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<Text>, textGraphic, ZAVEL_UI_STORED(ZAVEL_UI_FORMERLY("text")));
    VANTIX_FIELD(Ref<Graphic>, placeholderGraphic, ZAVEL_UI_STORED());
    VANTIX_FIELD(ContentKind, contentKind, ZAVEL_UI_STORED()) = ContentKind::PlainText;
    VANTIX_FIELD(EntryMode, inputType, ZAVEL_UI_STORED(ZAVEL_UI_FORMERLY("inputType"))) = EntryMode::PlainEntry;
    VANTIX_FIELD(char16_t, asteriskChar, ZAVEL_UI_STORED(ZAVEL_UI_FORMERLY("asteriskChar"))) = u'*';
    VANTIX_FIELD(int32_t, keyboardType, ZAVEL_UI_STORED(ZAVEL_UI_FORMERLY("keyboardType"))) = 0;
    VANTIX_FIELD(LineMode, lineMode, ZAVEL_UI_STORED()) = LineMode::OneLine;
    VANTIX_FIELD(bool, hideMobileInput, ZAVEL_UI_STORED(ZAVEL_UI_FORMERLY("hideMobileInput"))) = false;
    VANTIX_FIELD(CharRule, validation, ZAVEL_UI_STORED(ZAVEL_UI_FORMERLY("validation"))) = CharRule::NoRule;
    VANTIX_FIELD(int32_t, characterLimit, ZAVEL_UI_STORED(ZAVEL_UI_FORMERLY("characterLimit"))) = 0;
    VANTIX_FIELD(Ref<EndEditEvent>, endEditEvent,
                 ZAVEL_UI_STORED(ZAVEL_UI_FORMERLY("onSubmit"), ZAVEL_UI_FORMERLY("m_OnSubmit"), ZAVEL_UI_FORMERLY("m_EndEdit")));
    VANTIX_FIELD(Ref<ValueChangedEvent>, valueChangedEvent,
                 ZAVEL_UI_STORED(ZAVEL_UI_FORMERLY("onValueChange"), ZAVEL_UI_FORMERLY("m_OnValueChange")));
    VANTIX_FIELD(CharFilter, onValidateInput, ZAVEL_UI_STORED(ZAVEL_UI_FORMERLY("onValidateInput")));
    VANTIX_FIELD(Color, caretTint, ZAVEL_UI_STORED()) = Color(50.0f / 255.0f, 50.0f / 255.0f, 50.0f / 255.0f, 1.0f);
    VANTIX_FIELD(bool, useCaretTint, ZAVEL_UI_STORED()) = false;
    VANTIX_FIELD(Color, selectionColor, ZAVEL_UI_STORED(ZAVEL_UI_FORMERLY("selectionColor"))) = Color(168.0f / 255.0f, 206.0f / 255.0f, 1.0f, 192.0f / 255.0f);
    VANTIX_FIELD(StringRef, textValue, ZAVEL_UI_STORED(ZAVEL_UI_FORMERLY("mValue")));
    VANTIX_FIELD(float, blinkRate, ZAVEL_UI_STORED(Vantix::Attr<RangeAttribute>(0.0f, 4.0f))) = 0.85f;
    VANTIX_FIELD(int32_t, caretThickness, ZAVEL_UI_STORED(Vantix::Attr<RangeAttribute>(1.0f, 5.0f))) = 1;
    VANTIX_FIELD(bool, editLocked, ZAVEL_UI_STORED()) = false;
    VANTIX_FIELD(int32_t, anchorIndex, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(int32_t, focusIndex, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(Ref<RectTransform>, caretRect, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::ArrayRef<UIVertex>, caretVertices, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<TextGenerator>, measureGenerator, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<CanvasRenderer>, caretRenderer, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, inLabelUpdate, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(Ref<Mesh>, caretMesh, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, editing, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, activatePending, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, dragActive, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, dragOutside, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, caretShown, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(Ref<Coroutine>, blinkRoutine, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(float, blinkStart, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(int32_t, visibleStart, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(int32_t, visibleEnd, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(Ref<Coroutine>, dragRoutine, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(StringRef, textBeforeEdit, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, cancelled, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, focusLookShown, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(Ref<Event>, eventScratch, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::DelegateRef<void()>, redrawHandler, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::DelegateRef<void()>, labelHandler, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);

    // The command the GUI event layer sends for "select all".
    static constexpr const char16_t* kSelectAllCommand = u"SelectAll";
    // Appended to the field's name for its caret object.
    static constexpr const char* kCaretSuffix = " Input Caret";

    InputField();

    // The word moves stop at these.
    static Vantix::ArrayRef<char16_t> wordSeparators();

    // ---- positions (composition included)
    int32_t CompositionLength();
    int32_t GetAnchorPos() { return anchorIndex + CompositionLength(); }
    void SetAnchorPos(int32_t v);
    int32_t GetFocusPos() { return focusIndex + CompositionLength(); }
    void SetFocusPos(int32_t v);
    bool HasSelection() { return GetAnchorPos() != GetFocusPos(); }
    void ClampIndex(int32_t& index);
    int32_t GetCaretIndex() { return GetFocusPos(); }
    void SetCaretIndex(int32_t v);
    int32_t GetSelectionAnchor() { return GetAnchorPos(); }
    void SetSelectionAnchor(int32_t v);
    int32_t GetSelectionFocus() { return GetFocusPos(); }
    void SetSelectionFocus(int32_t v);

    // ---- text
    StringRef GetTextValue();
    void SetTextValue(StringRef value);
    static bool EditsInPlace();
    bool GetHideMobileInput();
    void SetHideMobileInput(bool v) { SetIfChanged(hideMobileInput, v); }
    static bool ActivatesOnSelect();

    // ---- properties
    bool IsEditing() const { return editing; }
    float GetBlinkRate() const { return blinkRate; }
    void SetBlinkRate(float v);
    int32_t GetCaretThickness() const { return caretThickness; }
    void SetCaretThickness(int32_t v);
    Ref<Text> GetTextGraphic() const { return textGraphic; }
    void SetTextGraphic(Ref<Text> v) { SetReferenceIfChanged(textGraphic, v); }
    Ref<Graphic> GetPlaceholder() const { return placeholderGraphic; }
    void SetPlaceholder(Ref<Graphic> v) { SetReferenceIfChanged(placeholderGraphic, v); }
    Color GetCaretColor();
    void SetCaretColor(Color v);
    bool GetUseCaretTint() const { return useCaretTint; }
    void SetUseCaretTint(bool v);
    Color GetSelectionColor() const { return selectionColor; }
    void SetSelectionColor(Color v);
    Ref<EndEditEvent> GetEndEditEvent() const { return endEditEvent; }
    void SetEndEditEvent(Ref<EndEditEvent> v) { SetReferenceIfChanged(endEditEvent, v); }
    Ref<ValueChangedEvent> GetValueChangedEvent() const { return valueChangedEvent; }
    void SetValueChangedEvent(Ref<ValueChangedEvent> v) { SetReferenceIfChanged(valueChangedEvent, v); }
    // The property form; onValueChange is its obsolete name ("onValueChange has been renamed to
    // onValueChanged").
    Ref<ValueChangedEvent> get_onValueChanged() const { return valueChangedEvent; }
    void set_onValueChanged(Ref<ValueChangedEvent> v) { SetValueChangedEvent(v); }
    Ref<ValueChangedEvent> get_onValueChange() const { return valueChangedEvent; }
    void set_onValueChange(Ref<ValueChangedEvent> v) { SetValueChangedEvent(v); }
    CharFilter GetCharFilter() const { return onValidateInput; }
    void SetCharFilter(CharFilter v) { onValidateInput = v; }
    int32_t GetCharacterLimit() const { return characterLimit; }
    void SetCharacterLimit(int32_t v);
    ContentKind GetContentKind() const { return contentKind; }
    void SetContentKind(ContentKind v);
    LineMode GetLineMode() const { return lineMode; }
    void SetLineMode(LineMode v);
    EntryMode GetInputType() const { return inputType; }
    void SetInputType(EntryMode v);
    int32_t GetKeyboardType() const { return keyboardType; }
    void SetKeyboardType(int32_t v);
    CharRule GetValidation() const { return validation; }
    void SetValidation(CharRule v);
    bool GetEditLocked() const { return editLocked; }
    void SetEditLocked(bool v) { editLocked = v; }
    char16_t GetAsteriskChar() const { return asteriskChar; }
    void SetAsteriskChar(char16_t v);
    bool WasCancelled() const { return cancelled; }
    bool IsMultiLine() const { return lineMode == LineMode::ManyLinesReturnSubmits || lineMode == LineMode::ManyLinesReturnBreaks; }
    Ref<TextGenerator> GetMeasureGenerator();
    Ref<Mesh> GetCaretMesh();
    int32_t GetVisibleStart() const { return visibleStart; }
    int32_t GetVisibleEnd() const { return visibleEnd; }
    bool IsCaretShown() const { return caretShown; }

    void NotifyValueChanged();
    void NotifyEndEdit();
    void NotifyAndRefresh();
    void ApplyContentKind();
    void SwitchToManualUnless(ContentKind a, ContentKind b);
    void SwitchToManual();
    char16_t FilterChar(StringRef text, int32_t pos, char16_t ch);
    char16_t CheckChar(StringRef text, int32_t pos, char16_t ch);
    bool IsDrawableChar(char16_t ch);

    // ---- editing
    void ActivateEditing();
    void BeginEditingNow();
    void EndEditing();
    void OnFocusGained() { SelectEverything(); }
    void LateUpdate();
    KeyOutcome HandleKey(Ref<Event> e);
    KeyOutcome ProcessKeyEvent(Ref<Event> e) { return HandleKey(e); }
    VANTIX_VIRTUAL(void, TypeString, (StringRef s));
    VANTIX_VIRTUAL(void, TypeChar, (char16_t c));
    void InsertChar(char16_t c);
    void DeleteSelection();
    void DeleteBackward();
    void DeleteForward();
    StringRef SelectedText();
    static StringRef GetClipboard();
    static void SetClipboard(StringRef text);

    VANTIX_OVERRIDE(void, ReceiveSelect, (Ref<EventData> data));
    VANTIX_OVERRIDE(void, ReceiveDeselect, (Ref<EventData> data));
    VANTIX_OVERRIDE(void, ReceivePointerDown, (Ref<PointerData> data));
    VANTIX_OVERRIDE(void, ApplyTransition, (VisualState state, bool instant));
    VANTIX_OVERRIDE(void, OnEnable, ());
    VANTIX_OVERRIDE(void, OnDisable, ());
    void ReceivePointerClick(Ref<PointerData> data);
    void ReceiveSubmit(Ref<EventData> data);
    void ReceiveUpdateSelected(Ref<EventData> data);
    void ReceiveBeginDrag(Ref<PointerData> data);
    void ReceiveDrag(Ref<PointerData> data);
    void ReceiveEndDrag(Ref<PointerData> data);

    // ---- caret moves and lookup
    void SelectEverything();
    void CaretToStart(bool shift);
    void CaretToEnd(bool shift);
    void CaretLeft(bool shift, bool word);
    void CaretRight(bool shift, bool word);
    void CaretUp(bool shift, bool toFirst);
    void CaretUp(bool shift) { CaretUp(shift, true); }
    void CaretDown(bool shift, bool toLast);
    void CaretDown(bool shift) { CaretDown(shift, true); }
    int32_t NextWordStart();
    int32_t PrevWordStart();
    static int32_t LineOfChar(int32_t index, Ref<TextGenerator> generator);
    static int32_t LineStartIndex(Ref<TextGenerator> generator, int32_t line);
    static int32_t LineEndIndex(Ref<TextGenerator> generator, int32_t line);
    int32_t CharAbove(int32_t pos, bool toFirst);
    int32_t CharBelow(int32_t pos, bool toLast);
    int32_t LineAtPoint(Vector2 local, Ref<TextGenerator> generator);
    int32_t CharAtPoint(Vector2 local);
    bool CanDrag(Ref<PointerData> data);
    Ref<Vantix::Iterator> DragScrollRoutine(Ref<PointerData> data);
    // Obsolete: "This function is no longer used. Please use RectTransformUtility.ScreenPointToLocalPointInRectangle() instead."
    Vector2 ScreenToTextLocal(Vector2 screenPoint);

    // ---- drawing
    void RefreshLabel();
    void ForceLabelUpdate() { RefreshLabel(); }
    void FitVisibleRange(int32_t caret);
    bool SelectionInView();
    void RequestRedraw();
    void Rebuild(RebuildStage stage);
    void OnLayoutPassDone() {}
    void OnGraphicPassDone() {}
    bool IsElementDestroyed() { return WasDestroyed(); }
    Ref<Transform> GetElementTransform() { return get_transform(); }
    void RebuildCaretMesh();
    void SyncCaretRect();
    void FillCaretMesh(Ref<Mesh> mesh);
    void BuildCaretQuad(Ref<VertexHelper> vh, Vector2 offset);
    void BuildSelectionQuads(Ref<VertexHelper> vh, Vector2 offset);
    void MakeCaretVertices();
    void ShowCaret();
    void StartBlink();
    Ref<Vantix::Iterator> BlinkRoutine();
    // The caret object's renderer, once made.
    Ref<CanvasRenderer> GetCaretRenderer() const { return caretRenderer; }
};
} // namespace Controls
} // namespace ZavelEngine::UI

VANTIX_ENUM(ZavelEngine::UI::ContentKind, "ZavelEngine.UI.dll", "ZavelEngine.UI", "ContentKind", PlainText, AutocorrectText, WholeNumber,
            FractionalNumber, LettersDigits, PersonName, MailAddress, Secret, SecretDigits, Manual);
VANTIX_ENUM(ZavelEngine::UI::EntryMode, "ZavelEngine.UI.dll", "ZavelEngine.UI", "EntryMode", PlainEntry, CorrectedEntry, MaskedEntry);
VANTIX_ENUM(ZavelEngine::UI::LineMode, "ZavelEngine.UI.dll", "ZavelEngine.UI", "LineMode", OneLine, ManyLinesReturnSubmits, ManyLinesReturnBreaks);
VANTIX_ENUM(ZavelEngine::UI::CharRule, "ZavelEngine.UI.dll", "ZavelEngine.UI", "CharRule", NoRule, IntegerRule, DecimalRule, AlnumRule, NameRule,
            MailRule);
VANTIX_ENUM(ZavelEngine::UI::KeyOutcome, "ZavelEngine.UI.dll", "ZavelEngine.UI", "KeyOutcome", KeepEditing, StopEditing);
