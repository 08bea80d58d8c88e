// How an immediate-mode control looks and measures: the native record behind the managed
// GUIStyle (eight interaction states, four offsets, font and text settings, fixed and stretch
// sizes), the native form of a GUIContent, drawing (state choice, nine-slice background, text,
// image, selection, cursor), the two native controls (label, button) and measuring. Everything
// draws in the local coordinates of the current clip region. Main thread only.
#pragma once

#include <string>

#include "Runtime/IMGUI/GUIClipStack.h"
#include "Runtime/IMGUI/GUIText.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Scripting/ScriptingTypes.h"

struct DisplayGUIContext;

struct GUIStyleState
{
    int32_t background = 0; // Texture2D instance id, 0 = none
    ColorRGBAf textColor{0, 0, 0, 1};
};

struct RectOffset
{
    int32_t left = 0, right = 0, top = 0, bottom = 0;
    GUIRectf Remove(const GUIRectf& r) const
    {
        return GUIRectf(r.x + left, r.y + top, r.width - left - right, r.height - top - bottom);
    }
};

enum GUIStateIndex
{
    kStyleNormal = 0, kStyleHover, kStyleActive, kStyleFocused, kStyleOnNormal, kStyleOnHover, kStyleOnActive, kStyleOnFocused,
    kStyleStateCount
};
enum GUIOffsetIndex { kStyleBorder = 0, kStyleMargin, kStylePadding, kStyleOverflow, kStyleOffsetCount };

enum ImagePosition { kImageLeft = 0, kImageAbove = 1, kImageOnly = 2, kTextOnly = 3 };

struct NativeGUIContent
{
    std::u16string text;
    std::u16string tooltip;
    int32_t image = 0; // Texture instance id, 0 = none
};

// Where image and text go inside a content rectangle.
struct GUIContentLayout
{
    GUIRectf imageRect;
    GUIRectf textRect;
    Vector2f contentSize;
};

enum TextClipping { kTextClippingOverflow = 0, kTextClippingClip = 1 };
enum FontStyle { kFontStyleNormal = 0, kFontStyleBold = 1, kFontStyleItalic = 2, kFontStyleBoldAndItalic = 3 };

struct GUIStyle
{
    std::string name;
    GUIStyleState states[kStyleStateCount];
    RectOffset offsets[kStyleOffsetCount];
    int32_t font = 0;
    int32_t alignment = 0;
    bool wordWrap = false;
    bool richText = true;
    int32_t clipping = kTextClippingOverflow;
    int32_t imagePosition = kImageLeft;
    Vector2f contentOffset;
    Vector2f clipOffset; // not serialized
    float fixedWidth = 0.0f;
    float fixedHeight = 0.0f;
    int32_t fontSize = 0;
    int32_t fontStyle = 0;
    bool stretchWidth = true;
    bool stretchHeight = false;

    const RectOffset& Border() const { return offsets[kStyleBorder]; }
    const RectOffset& Padding() const { return offsets[kStylePadding]; }
    const RectOffset& Overflow() const { return offsets[kStyleOverflow]; }

    // Places image and text (sizes before shrinking) inside the content rectangle c: the image
    // shrinks to fit, aspect kept; a 1-point gap separates image and text side by side.
    static GUIContentLayout LayoutContent(const GUIRectf& c, Vector2f imageSize, Vector2f textSize, int imagePosition, int alignment,
                                          Vector2f contentOffset);

    // Copies every field, the name included.
    static void Copy(GUIStyle& destination, const GUIStyle& source) { destination = source; }

    // Its own font when it resolves, else the default GUI font, else the built-in font; 0 = none.
    int32_t GetFontOrDefault() const;
    // -1 when no state has a background and the normal state is used.
    const GUIStyleState& GetStateForDraw(const DisplayGUIContext& context, bool isHover, bool isActive, bool on,
                                         bool hasKeyboardFocus) const;
    GUITextGenerator* GetTextGenerator(const DisplayGUIContext& context, const GUIRectf& position, const NativeGUIContent& content,
                                       uint32_t color32) const;

    void Draw(DisplayGUIContext& context, const GUIRectf& position, const NativeGUIContent& content, bool isHover, bool isActive,
              bool on, bool hasKeyboardFocus) const;
    void DrawWithControlID(DisplayGUIContext& context, const GUIRectf& position, const NativeGUIContent& content, int controlID,
                           bool on) const;
    void DrawWithTextSelection(DisplayGUIContext& context, const GUIRectf& position, const NativeGUIContent& content, bool isHover,
                               bool isActive, bool on, bool hasKeyboardFocus, bool drawAsComposition, int firstIndex,
                               int lastIndex, const ColorRGBAf& cursorColor, const ColorRGBAf& selectionColor) const;
    void DrawCursor(DisplayGUIContext& context, const GUIRectf& position, const NativeGUIContent& content, int index,
                    const ColorRGBAf& cursorColor) const;

    // Measuring.
    float GetLineHeight() const;
    Vector2f CalcSize(const DisplayGUIContext& context, const NativeGUIContent& content) const
    {
        return CalcSizeWithConstraints(context, content, Vector2f());
    }
    Vector2f CalcSizeWithConstraints(const DisplayGUIContext& context, const NativeGUIContent& content, Vector2f maxSize) const;
    float CalcHeight(const DisplayGUIContext& context, const NativeGUIContent& content, float width) const;
    void CalcMinMaxWidth(const DisplayGUIContext& context, const NativeGUIContent& content, float& minWidth, float& maxWidth) const;
    Vector2f GetCursorPixelPosition(const DisplayGUIContext& context, const GUIRectf& position, const NativeGUIContent& content,
                                    int index) const;
    int GetCursorStringIndex(const DisplayGUIContext& context, const GUIRectf& position, const NativeGUIContent& content,
                             Vector2f point) const;
    int GetNumCharactersThatFitWithinWidth(const std::u16string& text, float width) const;

private:
    void DrawBackground(DisplayGUIContext& context, const GUIRectf& rect, const GUIStyleState& state) const;
    void DrawContent(DisplayGUIContext& context, const GUIRectf& rect, const NativeGUIContent& content,
                     const GUIStyleState& state) const;
    // The clip rectangle of the selection, cursor and underline; true when one was set.
    bool SetSelectionClip(DisplayGUIContext& context, const GUIRectf& rect, GUIRectf& contentRect) const;
};

// Horizontal and vertical factors of a TextAnchor (0 outside 0-8).
Vector2f GetTextAnchorFactors(int alignment);

// The colour as 8-bit RGBA (clamped).
uint32_t GUIColorToPacked(const ColorRGBAf& c);
inline ColorRGBAf GUIColorMultiply(const ColorRGBAf& a, const ColorRGBAf& b)
{
    return ColorRGBAf(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a);
}

// Process-wide default GUI font (GUIStyle.SetDefaultFont); 0 = none.
void SetGUIDefaultFont(int32_t font);
int32_t GetGUIDefaultFont();

// The native record behind a managed GUIStyle (its native field, the first word after the object
// header); null for a null object or a cleared field.
GUIStyle* GetNativeStyleOfManaged(ScriptingObjectPtr style);

// The two natively implemented controls.
void DoGUILabel(DisplayGUIContext& context, const GUIRectf& position, const NativeGUIContent& content, const GUIStyle& style);
bool DoGUIButton(DisplayGUIContext& context, const GUIRectf& position, const NativeGUIContent& content, const GUIStyle& style);
