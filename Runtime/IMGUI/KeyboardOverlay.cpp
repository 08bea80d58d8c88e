/*
 * Paints the on-screen keyboard from filled rectangles and laid-out text, and turns a press in the
 * input into a byte offset in the typed text. Both entry points build a TextPainter and go through
 * LayOutInput, which joins the typed text with the composition and shifts it until the cursor
 * shows. Drawing stores its pixels per point in a static that the hit test reads back, so both use
 * one scale. The overlay holds UTF-8 with byte offsets while the text functions count UTF-16
 * units, hence the conversions in both directions.
 */
#include "Runtime/IMGUI/KeyboardOverlay.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Platform/UIKit/Keyboard.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/IMGUI/GUIClipStack.h"
#include "Runtime/IMGUI/GUIDrawing.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/IMGUI/GUIText.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"

namespace
{
// Anchors count row by row from the upper left, three to a row, so 3 starts the middle row and 4
// is its centre.
const int kAnchorUpperLeft = 0, kAnchorMiddleLeft = 3, kAnchorMiddleCenter = 4;
// Sizes are in the keyboard's points; TextPainter passes the pixels per point separately.
const float kFieldFontSize = 20, kViewFontSize = 18, kButtonFontSize = 17, kTextInset = 6;

const ColorRGBAf kKeyboardColor(0.80f, 0.82f, 0.85f, 1.0f);
const ColorRGBAf kKeyColor(0.99f, 0.99f, 0.99f, 1.0f);
const ColorRGBAf kToolbarColor(0.96f, 0.96f, 0.97f, 1.0f);
const ColorRGBAf kHairlineColor(0.70f, 0.70f, 0.72f, 1.0f);
const ColorRGBAf kFieldColor(1.0f, 1.0f, 1.0f, 1.0f);
const ColorRGBAf kTextColor(0.0f, 0.0f, 0.0f, 1.0f);
const ColorRGBAf kPlaceholderColor(0.70f, 0.70f, 0.72f, 1.0f);
const ColorRGBAf kTintColor(0.0f, 0.48f, 1.0f, 1.0f);

GUIRectf Rect(const KeyboardRect& r) { return GUIRectf(float(r.x), float(r.y), float(r.width), float(r.height)); }

// Empty and negative sizes draw nothing, so callers may pass a computed width or height without
// checking it first.
void Fill(const GUIRectf& r, const ColorRGBAf& c)
{
    if (r.width > 0 && r.height > 0)
        DrawGUIRect(r, GUIColorToPacked(c));
}

// Well-formed UTF-8 comes from the keyboard; anything else shows as the replacement character.
std::u16string ToUtf16(const std::string& s)
{
    std::u16string out;
    for (size_t i = 0; i < s.size();)
    {
        // A plain char may be signed; without the cast, bytes from 0x80 up could compare as
        // negative and pass for ASCII.
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // Number of continuation bytes the lead byte announces; -1 marks a byte that cannot start
        // a character, such as a stray continuation byte.
        const int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for one, two or three
        // continuation bytes. For E2 82 AC it keeps 2, and the loop below builds 0x82 and then
        // 0x20AC.
        char32_t cp = extra <= 0 ? (extra == 0 ? c : 0xFFFD) : char32_t(c & (0x3F >> extra));
        size_t k = 1;
        for (; extra > 0 && k <= size_t(extra) && i + k < s.size() && (s[i + k] & 0xC0) == 0x80; ++k)
            cp = (cp << 6) | char32_t(s[i + k] & 0x3F);
        // k reaches extra + 1 only when every announced byte was there; a sequence cut short
        // becomes one replacement character.
        if (extra > 0 && k != size_t(extra) + 1)
            cp = 0xFFFD;
        // After a broken sequence this steps over just the bytes that were consumed, so decoding
        // resumes at the byte that did not fit. It advances by at least one, which keeps the loop
        // finite.
        i += extra > 0 ? k : 1;
        // Code points above the 16-bit range need a surrogate pair: 0x1F600 less 0x10000 is
        // 0xF600, giving 0xD83D and 0xDE00. Four-byte sequences can also decode beyond 0x10FFFF,
        // and those fall to the replacement character below.
        if (cp >= 0x10000 && cp <= 0x10FFFF)
        {
            out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
        else
            out += char16_t(cp > 0x10FFFF ? 0xFFFD : cp);
    }
    return out;
}

// Bundles the text functions, the font and the scale, so that drawing and hit testing lay text out
// through the same request.
struct TextPainter
{
    const GUITextFunctions* functions = nullptr;
    // 0 means no font, and then Layout produces nothing.
    int32_t font = 0;
    float pixelsPerPoint = 1;

    // Returns null for empty text and when there are no text functions or no font, so a caller has
    // to check the result before using it. A wrapWidth of 0 asks for a single unwrapped line.
    GUITextGenerator* Layout(const std::u16string& text, float size, int anchor, float wrapWidth,
                             const ColorRGBAf& color) const
    {
        if (functions == nullptr || font == 0 || text.empty())
            return nullptr;
        GUITextRequest request;
        request.text = reinterpret_cast<const uint16_t*>(text.data());
        request.length = text.size();
        request.font = font;
        request.alignment = anchor;
        request.richText = false; // typed text is shown as typed
        request.color = GUIColorToPacked(color);
        request.fontSize = int32_t(size);
        request.wrapWidth = wrapWidth;
        request.pixelsPerPoint = pixelsPerPoint;
        return functions->getGenerator(request);
    }
    // Gives (0, 0) when nothing could be laid out; LayOutInput relies on that and falls back to
    // the font size for its line height.
    Vector2f Size(const std::u16string& text, float size, float wrapWidth = 0) const
    {
        GUITextGenerator* g = Layout(text, size, kAnchorUpperLeft, wrapWidth, kTextColor);
        return g != nullptr ? functions->renderedSize(g) : Vector2f(0, 0);
    }
    void Draw(const std::u16string& text, const GUIRectf& rect, float size, int anchor, const ColorRGBAf& color,
              float wrapWidth = 0) const
    {
        if (GUITextGenerator* g = Layout(text, size, anchor, wrapWidth, color))
            functions->draw(g, rect, color, font);
    }
};

// The system keyboard with its keys and their labels.
void DrawKeyboard(const TextPainter& text, const GUIRectf& area, const KeyboardRect& keyboard, float top)
{
    Fill(area, kKeyboardColor);
    // The keys start at `top`, which the callers take from KeyboardKeysTop, while the background
    // above fills the whole keyboard area.
    for (const KeyboardKey& key : KeyboardLayOutKeys(keyboard, top))
    {
        const GUIRectf r(float(key.rect.x), float(key.rect.y), float(key.rect.width), float(key.rect.height));
        Fill(r, kKeyColor);
        std::u16string label;
        switch (key.kind)
        {
            case KeyboardKey::kCharacter: label = std::u16string(1, char16_t(key.character)); break;
            case KeyboardKey::kBackspace: label = u"del"; break;
            case KeyboardKey::kSpace: label = u"space"; break;
            case KeyboardKey::kReturn: label = u"return"; break;
        }
        text.Draw(label, r, kButtonFontSize, kAnchorMiddleCenter, kTextColor);
    }
}

void DrawButtons(const TextPainter& text, const KeyboardOverlay& o)
{
    text.Draw(u"Done", Rect(o.doneButton), kButtonFontSize, kAnchorMiddleCenter, kTintColor);
    text.Draw(u"Cancel", Rect(o.cancelButton), kButtonFontSize, kAnchorMiddleCenter, kTintColor);
}

// The input's text laid out: the typed text with the composition at the cursor, shifted so the
// cursor stays in view (left for the one-line field, up for the multi-line view).
struct InputLayout
{
    GUIRectf inner;            // the text's area inside the input
    GUIRectf textRect;         // where the laid-out text is placed
    GUITextGenerator* generator = nullptr;
    size_t before = 0;         // UTF-16 units of the text before the cursor
    size_t composition = 0;    // and of the composition
    size_t cursor = 0;         // the cursor's UTF-16 index into the shown text
    float size = 0, lineHeight = 0;
    bool empty = true;         // nothing typed or composed
};

// Shared by DrawInput and the hit test; both pass the visible input as `full`, so a press is
// matched against the text as it was placed. The generator may come back null, but the line height
// and textRect are filled in even then, because the caret of an empty input needs them.
InputLayout LayOutInput(const TextPainter& text, const KeyboardOverlay& o, const GUIRectf& full)
{
    InputLayout l;
    l.size = o.multiline ? kViewFontSize : kFieldFontSize;
    // The lower bound of 1 keeps the area positive when the input is smaller than its insets.
    l.inner = GUIRectf(full.x + kTextInset, full.y + 2, std::max(full.width - 2 * kTextInset, 1.0f), std::max(full.height - 4, 1.0f));
    // The cursor is a byte offset into UTF-8. It is clamped because substr throws when its start
    // lies past the end.
    const size_t split = std::min(o.cursor, o.text.size());
    const std::u16string before = ToUtf16(o.text.substr(0, split)), after = ToUtf16(o.text.substr(split));
    const std::u16string composition = ToUtf16(o.composition);
    l.before = before.size();
    l.composition = composition.size();
    l.empty = before.empty() && after.empty() && composition.empty();
    // The composition's cursor counts characters; a surrogate pair is one.
    size_t cursor = 0;
    // Example: with an emoji followed by "a" and a composition cursor of 1, the loop steps over
    // both halves of the pair and stops at unit 2. A cursor of zero or less stays at 0, and one
    // past the end stops at the end.
    for (int left = o.compositionCursor; cursor < composition.size() && left > 0; ++cursor, --left)
        if (composition[cursor] >= 0xD800 && composition[cursor] <= 0xDBFF && cursor + 1 < composition.size())
            ++cursor;
    l.cursor = cursor + before.size();
    const std::u16string shown = before + composition + after;
    // Only the multi-line view wraps; the field keeps one long line that slides sideways.
    const float wrap = o.multiline ? l.inner.width : 0.0f;
    // The height is measured on a sample letter because the shown text may be empty, and the font
    // size stands in when measuring gives nothing.
    l.lineHeight = std::max(text.Size(u"X", l.size).y, l.size);
    l.generator = text.Layout(shown, l.size, kAnchorUpperLeft, wrap, kTextColor);
    if (l.generator == nullptr)
    {
        // With nothing laid out, textRect still marks one line, centred in the field or at the top
        // of the view, where DrawInput puts the caret.
        l.textRect = GUIRectf(l.inner.x, l.inner.y + (o.multiline ? 0 : (l.inner.height - l.lineHeight) / 2), l.inner.width, l.lineHeight);
        return l;
    }
    const Vector2f whole = text.functions->renderedSize(l.generator);
    // Where the cursor falls with the text unshifted decides the shift.
    const GUIRectf unshifted(l.inner.x, l.inner.y, o.multiline ? l.inner.width : std::max(whole.x, l.inner.width) + 2,
                             std::max(whole.y, l.lineHeight));
    const Vector2f at0 = text.functions->cursorPosition(l.generator, unshifted, int32_t(l.cursor));
    float x = l.inner.x, y = l.inner.y;
    // Moves up just enough for the cursor's line to end at the bottom edge, but not past the end
    // of the text. With a view 100 high, text 200 high, lines of 20 and the cursor at 150, the
    // shift is 150 + 20 - 100 = 70. The inner max keeps the upper bound from dropping below 0,
    // which std::clamp requires.
    if (o.multiline)
        y -= std::clamp(at0.y + l.lineHeight - (l.inner.y + l.inner.height), 0.0f, std::max(0.0f, whole.y - l.inner.height));
    else
    {
        // The 2 is the caret's width: in an area 100 wide with the cursor at 130 the text moves
        // left by 32, and the caret covers 98 to 100.
        x -= std::max(0.0f, at0.x + 2 - (l.inner.x + l.inner.width));
        y += (l.inner.height - l.lineHeight) / 2;
    }
    l.textRect = GUIRectf(x, y, unshifted.width, unshifted.height);
    return l;
}

// The input with its text, the underlined composition and the blinking cursor.
void DrawInput(const TextPainter& text, const KeyboardOverlay& o, const GUIRectf& full)
{
    const InputLayout l = LayOutInput(text, o, full);
    // Keeps shifted text inside the input. The clip stays narrowed on return, so the caller has to
    // set the screen clip again before drawing anything else.
    SetGUIClipRect(l.inner);
    if (l.empty && !o.multiline)
        text.Draw(ToUtf16(o.placeholder), l.inner, l.size, kAnchorMiddleLeft, kPlaceholderColor);
    // An empty input has no generator, yet its caret must still blink at the start of the line.
    if (l.generator == nullptr)
    {
        if (o.cursorVisible)
            Fill(GUIRectf(l.textRect.x, l.textRect.y + 1, 2, l.lineHeight - 2), kTintColor);
        return;
    }
    text.functions->draw(l.generator, l.textRect, kTextColor, text.font);
    auto at = [&](size_t index) { return text.functions->cursorPosition(l.generator, l.textRect, int32_t(index)); };
    if (l.composition > 0)
    {
        // A composition that wrapped is underlined on its last line only.
        const Vector2f from = at(l.before), to = at(l.before + l.composition);
        // Two positions are on one line when their heights differ by less than half a line.
        // Otherwise the underline starts at the text's left edge, on the line where the
        // composition ends.
        const float left = std::abs(from.y - to.y) < l.lineHeight / 2 ? from.x : l.textRect.x;
        Fill(GUIRectf(left, to.y + l.lineHeight - 1, to.x - left, 1), kTextColor);
    }
    if (o.cursorVisible)
    {
        const Vector2f caret = at(l.cursor);
        Fill(GUIRectf(caret.x, caret.y + 1, 2, l.lineHeight - 2), kTintColor);
    }
}

// The pixels per point of the last drawing; hit tests lay the text out the same way.
float s_PixelsPerPoint = 1.0f;

// Without text functions or a built-in font the font stays 0, so labels and text are skipped while
// the rectangles still draw.
TextPainter MakePainter(float pixelsPerPoint)
{
    TextPainter text;
    text.functions = GetGUITextFunctions();
    if (text.functions != nullptr && text.functions->builtinFont != nullptr)
        text.font = text.functions->builtinFont();
    text.pixelsPerPoint = pixelsPerPoint;
    return text;
}

// The input's area on screen: in multi-line mode the part above the toolbar riding on the keyboard.
GUIRectf VisibleInput(const KeyboardOverlay& o)
{
    const GUIRectf input = Rect(o.input);
    if (!o.multiline)
        return input;
    // An input at y 0 and 800 high with the toolbar at 500 keeps a visible height of 500. Both
    // drawing and hit testing use this, so a press on the toolbar is not taken for one in the
    // text.
    return GUIRectf(input.x, input.y, input.width, std::min(input.height, float(o.toolbar.y) - input.y));
}

// The byte offset into `utf8` of its first `units` UTF-16 units.
size_t Utf8OffsetOfUnits(const std::string& utf8, size_t units)
{
    // Walks whole characters, so the result does not split one. In "a", an emoji and "b", 3 units
    // give 1 + 4 = 5 bytes; 2 units, which end inside the pair, give 5 as well. More units than
    // the text holds give its size.
    size_t i = 0;
    while (i < utf8.size() && units > 0)
    {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        const size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        units -= std::min<size_t>(units, length == 4 ? 2 : 1);
        i = std::min(utf8.size(), i + length);
    }
    return i;
}
} // namespace

void DrawKeyboardOverlay(const KeyboardOverlay& o)
{
    if (!IsGfxDevice())
        return;
    GfxDevice& device = GetGfxDevice();
    double hostWidth = 0, hostHeight = 0;
    KeyboardGetHostView(hostWidth, hostHeight);
    const int targetWidth = std::max(device.GetCurrentTargetWidth(), 1), targetHeight = std::max(device.GetCurrentTargetHeight(), 1);
    // Leaves before any device state is changed, and keeps the division by hostWidth below from
    // meeting zero.
    if (hostWidth <= 0 || hostHeight <= 0)
        return;

    // Saved because the overlay replaces the viewport and both matrices; the end of the function
    // puts them back for whatever draws next.
    const Matrix4x4f previousProjection = device.GetProjectionMatrix(), previousView = device.GetViewMatrix();
    const RectInt previousViewport = device.GetViewport();
    RectInt viewport;
    viewport.x = 0;
    viewport.y = 0;
    viewport.width = targetWidth;
    viewport.height = targetHeight;
    device.SetViewport(viewport);
    Matrix4x4f projection;
    // One unit is one host point, with the origin at the top left and y growing downwards, as the
    // overlay's rectangles expect.
    projection.SetOrtho(0.0f, float(hostWidth), float(hostHeight), 0.0f, -1.0f, 100.0f);
    GfxDevice::CalculateDeviceProjectionMatrix(projection, true, device.GetInvertProjectionMatrix());
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(Matrix4x4f());
    const GUIRectf screen(0, 0, float(hostWidth), float(hostHeight));
    SetGUIClipRect(screen);

    // A target 1170 pixels wide over a host view of 390 points gives 3. It is stored for the next
    // hit test, which has no render target to measure.
    s_PixelsPerPoint = float(targetWidth / hostWidth);
    const TextPainter text = MakePainter(s_PixelsPerPoint);

    const GUIRectf keyboard = Rect(o.keyboard), toolbar = Rect(o.toolbar), input = Rect(o.input);
    const float hairline = 1.0f;
    if (o.inputHidden)
        DrawKeyboard(text, keyboard, o.keyboard, float(KeyboardKeysTop(o)));
    else if (o.multiline)
    {
        // The toolbar riding on the keyboard covers the view's lower part: the text keeps its last
        // lines above it.
        Fill(input, kFieldColor);
        DrawInput(text, o, VisibleInput(o));
        // Widens the clip that DrawInput narrowed; otherwise the keyboard and toolbar would be cut
        // to the text area.
        SetGUIClipRect(screen);
        // The toolbar rides on the keyboard's top edge.
        DrawKeyboard(text, keyboard, o.keyboard, float(KeyboardKeysTop(o)));
        Fill(toolbar, kToolbarColor);
        Fill(GUIRectf(toolbar.x, toolbar.y, toolbar.width, hairline), kHairlineColor);
        DrawButtons(text, o);
    }
    else
    {
        // Here the field is painted last, on top of the toolbar, the reverse of the multi-line
        // order, where the keyboard and toolbar cover the view.
        DrawKeyboard(text, keyboard, o.keyboard, float(KeyboardKeysTop(o)));
        Fill(toolbar, kToolbarColor);
        Fill(GUIRectf(toolbar.x, toolbar.y, toolbar.width, hairline), kHairlineColor);
        // The field's rounded-rectangle border, drawn square.
        Fill(GUIRectf(input.x - hairline, input.y - hairline, input.width + 2 * hairline, input.height + 2 * hairline), kHairlineColor);
        // Covers all but the outermost point of the larger hairline rectangle, and what remains
        // visible is the border.
        Fill(input, kFieldColor);
        DrawInput(text, o, input);
        SetGUIClipRect(screen);
        DrawButtons(text, o);
    }

    device.SetViewport(previousViewport);
    device.SetProjectionMatrix(previousProjection);
    device.SetViewMatrix(previousView);
}

int KeyboardOverlayTextOffsetAt(const KeyboardOverlay& o, double x, double y)
{
    const GUIRectf visible = VisibleInput(o);
    // The right and bottom edges count as outside, so adjoining rectangles do not both claim a
    // press.
    if (o.inputHidden || x < visible.x || y < visible.y || x >= visible.x + visible.width || y >= visible.y + visible.height)
        return -1;
    const TextPainter text = MakePainter(s_PixelsPerPoint);
    const InputLayout l = LayOutInput(text, o, visible);
    // An input with no laid-out text has just one place for the cursor, the start.
    if (l.generator == nullptr || text.functions->cursorIndex == nullptr)
        return 0;
    // The index refers to the shown text, composition included, while the result has to refer to
    // the typed text alone. With 2 units before the cursor and a composition of 3, index 4 becomes
    // 2 and index 7 becomes 4.
    size_t index = size_t(std::max(0, text.functions->cursorIndex(l.generator, l.textRect, Vector2f(float(x), float(y)))));
    // A press in the composition lands before it; one after it counts without it.
    if (index > l.before)
        index = index <= l.before + l.composition ? l.before : index - l.composition;
    return int(Utf8OffsetOfUnits(o.text, index));
}
