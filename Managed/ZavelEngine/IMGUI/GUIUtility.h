// The managed hub of the immediate-mode GUI: control ids, hot and keyboard control, per-control
// state objects, the copy buffer, the GUI entry the module calls around every "OnGUI" pass, the
// text-editing settings and the skin (twenty control styles, custom styles, settings), with the
// built-in default skin made in code when no skin file is shipped.
#pragma once

#include "Managed/ZavelEngine/Text/GUILayoutElement.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixDelegate.h"

namespace ZavelEngine
{
struct GUISettings : System::Object
{
    VANTIX_OBJECT(GUISettings);
    VANTIX_FIELD(bool, m_DoubleClickSelectsWord, Vantix::kFieldPrivate) = true;
    VANTIX_FIELD(bool, m_TripleClickSelectsLine, Vantix::kFieldPrivate) = true;
    VANTIX_FIELD(Color, m_CursorColor, Vantix::kFieldPrivate) = Color(1, 1, 1, 1);
    VANTIX_FIELD(float, m_CursorFlashSpeed, Vantix::kFieldPrivate) = -1;
    VANTIX_FIELD(Color, m_SelectionColor, Vantix::kFieldPrivate) = Color(0.5f, 0.5f, 1, 1);

    bool get_doubleClickSelectsWord() const { return m_DoubleClickSelectsWord; }
    bool get_tripleClickSelectsLine() const { return m_TripleClickSelectsLine; }
    Color get_cursorColor() const { return m_CursorColor; }
    // A negative stored speed is the platform's default.
    float get_cursorFlashSpeed() const;
    Color get_selectionColor() const { return m_SelectionColor; }
};

struct GUISkin : System::Object
{
    VANTIX_OBJECT(GUISkin);
    enum Slot
    {
        kBox = 0, kButton, kToggle, kLabel, kTextField, kTextArea, kWindow, kHorizontalSlider, kHorizontalSliderThumb,
        kVerticalSlider, kVerticalSliderThumb, kHorizontalScrollbar, kHorizontalScrollbarThumb, kHorizontalScrollbarLeftButton,
        kHorizontalScrollbarRightButton, kVerticalScrollbar, kVerticalScrollbarThumb, kVerticalScrollbarUpButton,
        kVerticalScrollbarDownButton, kScrollView, kSlotCount
    };
    using StyleArray = Vantix::ArrayRef<Ref<GUIStyle>>;
    using StyleTable = System::Collections::Generic::Dictionary<Vantix::StringRef, Ref<GUIStyle>>;
    VANTIX_FIELD(Ref<System::Object>, m_Font, Vantix::kFieldPrivate);
    VANTIX_FIELD(StyleArray, m_Styles, Vantix::kFieldPrivate);
    VANTIX_FIELD(StyleArray, m_CustomStyles, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<GUISettings>, m_Settings, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<StyleTable>, m_Styles_Table, Vantix::kFieldPrivate);

    static Ref<GUISkin> Create();
    // The fixed lookup name of a slot ("box", "button", ... "scrollview").
    static const char* SlotName(int32_t slot);

    Ref<System::Object> get_font() const { return m_Font; }
    void set_font(Ref<System::Object> font);
    Ref<GUIStyle> GetSlot(int32_t slot) const { return (*m_Styles)[slot]; }
    void SetSlot(int32_t slot, Ref<GUIStyle> style);
    Ref<GUIStyle> get_box() const { return GetSlot(kBox); }
    Ref<GUIStyle> get_button() const { return GetSlot(kButton); }
    Ref<GUIStyle> get_toggle() const { return GetSlot(kToggle); }
    Ref<GUIStyle> get_label() const { return GetSlot(kLabel); }
    Ref<GUIStyle> get_textField() const { return GetSlot(kTextField); }
    Ref<GUIStyle> get_textArea() const { return GetSlot(kTextArea); }
    Ref<GUIStyle> get_window() const { return GetSlot(kWindow); }
    StyleArray get_customStyles() const { return m_CustomStyles; }
    void set_customStyles(StyleArray value);
    Ref<GUISettings> get_settings() const { return m_Settings; }
    static Ref<GUIStyle> get_error();

    // Rebuilds the name table (built-in names, then custom styles by their own names).
    void Apply();
    Ref<GUIStyle> FindStyle(Vantix::StringRef name);
    // The style, or the shared error style after a warning.
    Ref<GUIStyle> GetStyle(Vantix::StringRef name);
    // Makes this skin current, its font the module's default font, then runs the skin-changed
    // callbacks in the order they were added.
    void MakeCurrent();
    static Ref<GUISkin> current();
    // The class-wide skin-changed callbacks (AddHandler / RemoveHandler on it).
    static Vantix::DelegateRef<void()>& SkinChanged();
    // The styles of the name table, in entry order (the table is built first when needed).
    StyleTable::View<1> GetEnumerator();

    // The skin the engine falls back on: made once in code, textures included.
    static Ref<GUISkin> BuiltinDefault();
    static void ResetForTests();
};

// Raised to leave a GUI pass at once; the GUI entry swallows it.
struct ExitGUIException : System::Exception
{
    VANTIX_OBJECT(ExitGUIException);
};

struct GUIUtility : System::Object
{
    VANTIX_OBJECT(GUIUtility);
    static float get_pixelsPerPoint();
    static int32_t GetControlID(int32_t hint, int32_t focusType);
    static int32_t GetControlID(int32_t focusType) { return GetControlID(0, focusType); }
    using StateTable = System::Collections::Generic::Dictionary<int32_t, Ref<System::Object>>;
    static Ref<StateTable> StateObjects();
    // The object of a control id: kept while its class stays the same, else replaced by a new one.
    // The same for a class given as its System.Type object (NullReferenceException for null).
    static Ref<System::Object> GetStateObject(Ref<System::Object> type, int32_t controlID);
    template<class T> static Ref<T> GetStateObject(int32_t controlID)
    {
        Ref<StateTable> table = StateObjects();
        Ref<System::Object> found;
        if (table->TryGetValue(controlID, found) && found.Get() != nullptr && found->GetClass() == Vantix::ClassOf<T>())
            return found.template As<T>();
        Ref<T> made = Vantix::New<T>();
        table->Set(controlID, made.template As<System::Object>());
        return made;
    }
    static int32_t get_hotControl();
    static void set_hotControl(int32_t id);
    static int32_t get_keyboardControl();
    static void set_keyboardControl(int32_t id);
    static Vantix::StringRef get_systemCopyBuffer();
    static void set_systemCopyBuffer(Vantix::StringRef value);
    static void set_textFieldInput(bool value);
    static Ref<GUISkin> GetDefaultSkin();
    // ArgumentException outside a GUI pass.
    static void CheckOnGUI();
    static void ExitGUI();

    // The GUI entry the module calls around a behaviour's "OnGUI".
    static void BeginGUI(int32_t skinMode, int32_t instanceID, int32_t useGUILayout);
    static void EndGUI(int32_t layoutType);
    static bool EndGUIFromException(Ref<System::Object> exception);

    static int32_t s_SkinMode;
    static int32_t s_OriginalID;
    // Kept with the class for callers that read them; nothing here uses them.
    static Vector2 s_EditorScreenPointOffset;
    static bool s_HasKeyboardFocus;
    static void ResetForTests();
};

// Which displays a behaviour's "OnGUI" runs on: the attribute's text is the display mask (a bit
// per display), e.g. VANTIX_METHOD(OnGUI); b.template MethodAttr<GUITargetAttribute>("3");
struct GUITargetAttribute : System::Attribute
{
    VANTIX_OBJECT(GUITargetAttribute);
    // -1 when the class has no such method or the method no such attribute.
    static int32_t GetGUITargetAttrValue(Ref<System::Object> type, Vantix::StringRef methodName);
};

// The plain style state a skin's backgrounds are set through (a handle on the style's slot).
struct GUIStyleState : System::Object
{
    VANTIX_OBJECT(GUIStyleState);
    VANTIX_FIELD(void*, m_Ptr, Vantix::kFieldPrivate) = nullptr;
    VANTIX_FIELD(Ref<GUIStyle>, m_SourceStyle, Vantix::kFieldPrivate);
    // The background as read when the wrapper was made or last set.
    VANTIX_FIELD(Ref<System::Object>, m_Background, Vantix::kFieldPrivate);

    // A free-standing state owning a new record (no background, text colour opaque black).
    static Ref<GUIStyleState> Create();
    // Frees the record of a free-standing state; a style's slot belongs to the style.
    void Finalize();
    // A new wrapper of one state slot of a style (it keeps the style alive); the style's own
    // wrappers are GUIStyle::GetStateWrapper. The loading-thread form reads the background with
    // the deserialization variant.
    static Ref<GUIStyleState> Of(Ref<GUIStyle> style, int32_t state, bool fromDeserialization = false);
    Ref<System::Object> get_background();
    void set_background(Ref<System::Object> texture);
    Color get_textColor();
    void set_textColor(Color value);
};

// The eight interaction states of a style by name.
inline Ref<GUIStyleState> StyleNormal(Ref<GUIStyle> s) { return GUIStyleState::Of(s, GUIStyle::kNormal); }
inline Ref<GUIStyleState> StyleHover(Ref<GUIStyle> s) { return GUIStyleState::Of(s, GUIStyle::kHover); }
inline Ref<GUIStyleState> StyleActive(Ref<GUIStyle> s) { return GUIStyleState::Of(s, GUIStyle::kActive); }
inline Ref<GUIStyleState> StyleFocused(Ref<GUIStyle> s) { return GUIStyleState::Of(s, GUIStyle::kFocused); }
inline Ref<GUIStyleState> StyleOnNormal(Ref<GUIStyle> s) { return GUIStyleState::Of(s, GUIStyle::kOnNormal); }
inline Ref<GUIStyleState> StyleOnHover(Ref<GUIStyle> s) { return GUIStyleState::Of(s, GUIStyle::kOnHover); }
inline Ref<GUIStyleState> StyleOnActive(Ref<GUIStyle> s) { return GUIStyleState::Of(s, GUIStyle::kOnActive); }
inline Ref<GUIStyleState> StyleOnFocused(Ref<GUIStyle> s) { return GUIStyleState::Of(s, GUIStyle::kOnFocused); }
} // namespace ZavelEngine
