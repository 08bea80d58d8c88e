// The immediate-mode GUI's content record and automatic layout elements: the element base (its
// size limits, stretch weights, rectangle and style, options), the word-wrapping element, and
// the style's measurements and offsets read through the GUI module's internal calls (which raise
// MissingMethodException while the engine has no GUI module). Groups are in IMGUI/GUILayoutGroup.
#pragma once

#include "Managed/ZavelEngine/Math/Geometry.h"
#include "Managed/ZavelEngine/Math/Color.h"
#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixObject.h"
#include "Platform/Vantix/VantixString.h"

#include <string>

namespace ZavelEngine
{
using Vantix::Ref;
struct Texture;

// What a control shows: text, image and tooltip. The native GUI reads the three fields by name.
struct GUIContent : System::Object
{
    VANTIX_OBJECT(GUIContent);
    VANTIX_FIELD(Vantix::StringRef, m_Text, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<System::Object>, m_Image, Vantix::kFieldPrivate);
    VANTIX_FIELD(Vantix::StringRef, m_Tooltip, Vantix::kFieldPrivate);

    // Text and tooltip empty, no image.
    static Ref<GUIContent> Create();
    static Ref<GUIContent> Create(Vantix::StringRef text);
    // A copy of another content (NullReferenceException for null).
    static Ref<GUIContent> Copy(Ref<GUIContent> other);
    Vantix::StringRef get_text() const { return m_Text; }
    void set_text(Vantix::StringRef value) { m_Text = value; }
    Ref<System::Object> get_image() const { return m_Image; }
    Vantix::StringRef get_tooltip() const { return m_Tooltip; }

    // Shared instances reused by every control call: valid until the next Temp of the same kind.
    static Ref<GUIContent> Temp(Vantix::StringRef text);
    static Ref<GUIContent> Temp(Ref<Texture> image);
    static void ClearStaticCache();
    static Ref<GUIContent> none();
};

// A style's rectangle offset, copied out of the native style.
struct StyleOffset
{
    VANTIX_STRUCT(StyleOffset);
    VANTIX_FIELD(int32_t, left) = 0;
    VANTIX_FIELD(int32_t, right) = 0;
    VANTIX_FIELD(int32_t, top) = 0;
    VANTIX_FIELD(int32_t, bottom) = 0;
};

struct GUIStyleState;

struct GUIStyle : System::Object
{
    VANTIX_OBJECT(GUIStyle);
    // First field: the serialized-field readers and writers find the native record here.
    VANTIX_FIELD(void*, m_Ptr, Vantix::kFieldPrivate) = nullptr;
    // The eight state wrappers (GUIStyleState), made on first use; each points into this style's record.
    VANTIX_FIELD(Ref<System::Object>, m_Normal, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<System::Object>, m_Hover, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<System::Object>, m_Active, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<System::Object>, m_Focused, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<System::Object>, m_OnNormal, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<System::Object>, m_OnHover, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<System::Object>, m_OnActive, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<System::Object>, m_OnFocused, Vantix::kFieldPrivate);
    // The font most recently set or read back after deserialization.
    VANTIX_FIELD(Ref<System::Object>, m_FontInternal, Vantix::kFieldPrivate);

    // A new style gets its own native record (the defaults) when the GUI module is there.
    GUIStyle();
    // A style with its own native record; MissingMethodException without the GUI module.
    static Ref<GUIStyle> Create();
    // The empty style that stands for "no style".
    static Ref<GUIStyle> none();
    // Whether the control with keyboard focus is drawn in its focused state; a plain value, so
    // no managed static is needed.
    static inline bool showKeyboardFocus = true;
    void Finalize();

    // The narrowest and widest width the content can take in this style.
    void CalcMinMaxWidth(Ref<GUIContent> content, float& minWidth, float& maxWidth);
    // The content's height at the given width.
    float CalcHeight(Ref<GUIContent> content, float width);
    StyleOffset get_margin();
    StyleOffset get_padding();
    void set_margin(const StyleOffset& value);
    void set_padding(const StyleOffset& value);
    float get_fixedWidth();
    float get_fixedHeight();
    void set_fixedWidth(float value);
    void set_fixedHeight(float value);
    // Wrapped text: its height follows the width it gets.
    bool get_isHeightDependantOnWidth();
    bool get_stretchWidth();
    bool get_stretchHeight();
    void set_stretchWidth(bool value);
    void set_stretchHeight(bool value);

    // Look, drawing and text geometry (IMGUI/GUIStyleMembers.cpp).
    enum State { kNormal = 0, kHover, kActive, kFocused, kOnNormal, kOnHover, kOnActive, kOnFocused };
    enum Offset { kBorder = 0, kMargin, kPadding, kOverflow };
    static Ref<GUIStyle> Copy(Ref<GUIStyle> other);
    Vantix::StringRef get_name();
    void set_name(Vantix::StringRef value);
    // One interaction state: its background texture (null: none) and text colour.
    void SetState(int32_t state, Ref<System::Object> background, const Color& textColor);
    Ref<System::Object> GetStateBackground(int32_t state);
    Color GetStateTextColor(int32_t state);
    StyleOffset GetOffset(int32_t offset) { return GetOffsetRecord(offset); }
    void SetOffset(int32_t offset, int32_t left, int32_t right, int32_t top, int32_t bottom);
    StyleOffset GetOffsetRecord(int32_t offset);
    Ref<System::Object> get_font();
    void set_font(Ref<System::Object> font);
    int32_t get_alignment();
    void set_alignment(int32_t value);
    bool get_wordWrap();
    void set_wordWrap(bool value);
    void set_clipping(int32_t value);
    void set_imagePosition(int32_t value);
    void set_fontSize(int32_t value);
    Vector2 get_contentOffset();
    void set_contentOffset(Vector2 value);
    void set_Internal_clipOffset(Vector2 value);
    Vector2 get_Internal_clipOffset();
    float get_lineHeight();
    int32_t get_imagePosition();
    int32_t get_clipping();
    int32_t get_fontSize();
    int32_t get_fontStyle();
    void set_fontStyle(int32_t value);
    bool get_richText();
    void set_richText(bool value);
    StyleOffset get_border() { return GetOffsetRecord(kBorder); }
    StyleOffset get_overflow() { return GetOffsetRecord(kOverflow); }
    void set_border(const StyleOffset& v) { SetOffset(kBorder, v.left, v.right, v.top, v.bottom); }
    void set_overflow(const StyleOffset& v) { SetOffset(kOverflow, v.left, v.right, v.top, v.bottom); }

    // The state wrappers by name: made once per state and kept; setting one copies the given
    // state's record into the slot (the kept wrapper still points at the slot).
    Ref<GUIStyleState> GetStateWrapper(int32_t state);
    void AssignState(int32_t state, Ref<GUIStyleState> value);
    Ref<GUIStyleState> get_normal() { return GetStateWrapper(kNormal); }
    Ref<GUIStyleState> get_hover() { return GetStateWrapper(kHover); }
    Ref<GUIStyleState> get_active() { return GetStateWrapper(kActive); }
    Ref<GUIStyleState> get_focused() { return GetStateWrapper(kFocused); }
    Ref<GUIStyleState> get_onNormal() { return GetStateWrapper(kOnNormal); }
    Ref<GUIStyleState> get_onHover() { return GetStateWrapper(kOnHover); }
    Ref<GUIStyleState> get_onActive() { return GetStateWrapper(kOnActive); }
    Ref<GUIStyleState> get_onFocused() { return GetStateWrapper(kOnFocused); }
    void set_normal(Ref<GUIStyleState> v) { AssignState(kNormal, v); }
    void set_hover(Ref<GUIStyleState> v) { AssignState(kHover, v); }
    void set_active(Ref<GUIStyleState> v) { AssignState(kActive, v); }
    void set_focused(Ref<GUIStyleState> v) { AssignState(kFocused, v); }
    void set_onNormal(Ref<GUIStyleState> v) { AssignState(kOnNormal, v); }
    void set_onHover(Ref<GUIStyleState> v) { AssignState(kOnHover, v); }
    void set_onActive(Ref<GUIStyleState> v) { AssignState(kOnActive, v); }
    void set_onFocused(Ref<GUIStyleState> v) { AssignState(kOnFocused, v); }

    int32_t GetNumCharactersThatFitWithinWidth(Vantix::StringRef text, float width);
    Vector2 CalcSizeWithConstraints(Ref<GUIContent> content, Vector2 constraints);
    // The GUI module's default font (null allowed).
    static void SetDefaultFont(Ref<System::Object> font);
    // A style name as a style of the current skin; with no skin, an error and the error style.
    static Ref<GUIStyle> FromName(Vantix::StringRef name);
    Vantix::StringRef ToString();
    // Run after the style was read from serialized data, possibly on the loading thread: only the
    // loading-thread reads of font and backgrounds are used.
    void InternalOnAfterDeserialize();

    // Draws with explicit interaction flags, or with the flags the control id has (hover, hot,
    // keyboard focus); only during repaints.
    void Draw(Rect position, Ref<GUIContent> content, bool isHover, bool isActive, bool on, bool hasKeyboardFocus);
    void Draw(Rect position, Ref<GUIContent> content, int32_t controlID, bool on = false);
    // A prefix label for a control id, drawn with the style whose native handle is given.
    static void Internal_DrawPrefixLabel(void* style, Rect position, Ref<GUIContent> content, int32_t controlID, bool on);
    void DrawCursor(Rect position, Ref<GUIContent> content, int32_t controlID, int32_t character);
    void DrawWithTextSelection(Rect position, Ref<GUIContent> content, int32_t controlID, int32_t first, int32_t last,
                               bool drawSelectionAsComposition = false);
    Vector2 GetCursorPixelPosition(Rect position, Ref<GUIContent> content, int32_t cursorStringIndex);
    int32_t GetCursorStringIndex(Rect position, Ref<GUIContent> content, Vector2 cursorPixelPosition);
    Vector2 CalcSize(Ref<GUIContent> content);
    // The screen size of a content size: fixed sizes win, else the content plus padding, rounded up.
    Vector2 CalcScreenSize(Vector2 contentSize);
};

// One layout constraint: a type and a boxed value (float for 0-5, int for 6, 7 and 13).
struct GUILayoutOption : System::Object
{
    VANTIX_OBJECT(GUILayoutOption);
    enum Type
    {
        kFixedWidth = 0, kFixedHeight, kMinWidth, kMaxWidth, kMinHeight, kMaxHeight, kStretchWidth, kStretchHeight,
        kAlignStart, kAlignMiddle, kAlignEnd, kAlignJustify, kEqualSize, kSpacing
    };
    VANTIX_FIELD(int32_t, type) = 0;
    VANTIX_FIELD(Ref<System::Object>, value);

    static Ref<GUILayoutOption> Create(int32_t type, Ref<System::Object> value);
    static Ref<GUILayoutOption> Float(int32_t type, float value);
    static Ref<GUILayoutOption> Int(int32_t type, int32_t value);
};
using GUILayoutOptions = Vantix::ArrayRef<Ref<GUILayoutOption>>;

struct GUILayoutElement : System::Object
{
    VANTIX_OBJECT(GUILayoutElement);
    VANTIX_FIELD(float, minWidth) = 0;
    VANTIX_FIELD(float, maxWidth) = 0;
    VANTIX_FIELD(float, minHeight) = 0;
    VANTIX_FIELD(float, maxHeight) = 0;
    VANTIX_FIELD(Rect, rect);
    VANTIX_FIELD(int32_t, stretchWidth) = 0;
    VANTIX_FIELD(int32_t, stretchHeight) = 0;
    VANTIX_FIELD(Ref<GUIStyle>, m_Style, Vantix::kFieldPrivate);

    // The limits and style (null: the empty style), then the style's stretch settings.
    static Ref<GUILayoutElement> Create(float minWidth, float maxWidth, float minHeight, float maxHeight, Ref<GUIStyle> style);
    // The same, then the options; a null style raises NullReferenceException.
    static Ref<GUILayoutElement> Create(float minWidth, float maxWidth, float minHeight, float maxHeight, Ref<GUIStyle> style,
                                      GUILayoutOptions options);
    void Init(float minWidth, float maxWidth, float minHeight, float maxHeight);

    Ref<GUIStyle> get_style() const { return m_Style; }
    void set_style(Ref<GUIStyle> style);

    VANTIX_VIRTUAL(StyleOffset, GetMargin, ()) { return m_Style->get_margin(); }
    VANTIX_VIRTUAL(void, CalcWidth, ()) {}
    VANTIX_VIRTUAL(void, CalcHeight, ()) {}
    VANTIX_VIRTUAL(void, SetHorizontal, (float x, float width))
    {
        rect.m_XMin = x;
        rect.m_Width = width;
    }
    VANTIX_VIRTUAL(void, SetVertical, (float y, float height))
    {
        rect.m_YMin = y;
        rect.m_Height = height;
    }
    VANTIX_VIRTUAL(void, ApplyStyleSettings, (Ref<GUIStyle> style));
    VANTIX_VIRTUAL(void, ApplyOptions, (GUILayoutOptions options));

    // Debug text: the indentation, style and class names, the rectangle and both axes' limits.
    Vantix::StringRef ToString();
    std::string DebugText();
    // Indentation of the debug text: groups raise it while their entries are printed.
    static int32_t& DebugIndent();
};

// The entry of content whose height depends on its width (word-wrapped text). A forced height
// of 0 is not forced.
struct GUIWrappedTextElement : GUILayoutElement
{
    VANTIX_OBJECT(GUIWrappedTextElement);
    VANTIX_FIELD(Ref<GUIContent>, m_Content, Vantix::kFieldPrivate);
    VANTIX_FIELD(float, m_ForcedMinHeight, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(float, m_ForcedMaxHeight, Vantix::kFieldPrivate) = 0;

    static Ref<GUIWrappedTextElement> Create(Ref<GUIStyle> style, Ref<GUIContent> content, float minWidth, float maxWidth,
                                        float forcedMinHeight, float forcedMaxHeight);
    // With options: limits 0, the style (null: the empty style), a copy of the content, the
    // options, and the heights they gave become the forced ones.
    static Ref<GUIWrappedTextElement> Create(Ref<GUIStyle> style, Ref<GUIContent> content, GUILayoutOptions options);
    VANTIX_OVERRIDE(void, CalcWidth, ());
    VANTIX_OVERRIDE(void, CalcHeight, ());
};
} // namespace ZavelEngine
