#include "Runtime/IMGUI/KeyboardOverlay.h"

#include <algorithm>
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
const int kAnchorUpperLeft = 0, kAnchorMiddleLeft = 3, kAnchorMiddleCenter = 4;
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
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        char32_t cp = extra <= 0 ? (extra == 0 ? c : 0xFFFD) : char32_t(c & (0x3F >> extra));
        size_t k = 1;
        for (; extra > 0 && k <= size_t(extra) && i + k < s.size() && (s[i + k] & 0xC0) == 0x80; ++k)
            cp = (cp << 6) | char32_t(s[i + k] & 0x3F);
        if (extra > 0 && k != size_t(extra) + 1)
            cp = 0xFFFD;
        i += extra > 0 ? k : 1;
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

struct TextPainter
{
    const GUITextFunctions* functions = nullptr;
    int32_t font = 0;
    float pixelsPerPoint = 1;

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

// A plain keyboard: three rows of letter keys and a space bar, enough to show what it covers.
void DrawKeyboard(const GUIRectf& area, float top)
{
    Fill(area, kKeyboardColor);
    const float height = area.y + area.height - top;
    if (height <= 0)
        return;
    const int rows[] = {10, 9, 7};
    const float gap = 6, rowHeight = (height - 5 * gap) / 4, keyWidth = (area.width - 11 * gap) / 10;
    for (int r = 0; r < 3; ++r)
    {
        const float left = area.x + (area.width - rows[r] * keyWidth - (rows[r] - 1) * gap) / 2;
        for (int k = 0; k < rows[r]; ++k)
            Fill(GUIRectf(left + k * (keyWidth + gap), top + gap + r * (rowHeight + gap), keyWidth, rowHeight), kKeyColor);
    }
    Fill(GUIRectf(area.x + area.width * 0.25f, top + gap + 3 * (rowHeight + gap), area.width * 0.5f, rowHeight), kKeyColor);
}

void DrawButtons(const TextPainter& text, const KeyboardOverlay& o)
{
    text.Draw(u"Done", Rect(o.doneButton), kButtonFontSize, kAnchorMiddleCenter, kTintColor);
    text.Draw(u"Cancel", Rect(o.cancelButton), kButtonFontSize, kAnchorMiddleCenter, kTintColor);
}

// The input's text with the composition after it (underlined) and the cursor, shifted so its end
// stays in view: left for the one-line field, up for the multi-line view.
void DrawInput(const TextPainter& text, const KeyboardOverlay& o, const GUIRectf& full)
{
    const float size = o.multiline ? kViewFontSize : kFieldFontSize;
    const GUIRectf inner(full.x + kTextInset, full.y + 2, std::max(full.width - 2 * kTextInset, 1.0f), std::max(full.height - 4, 1.0f));
    SetGUIClipRect(inner);
    const std::u16string typed = ToUtf16(o.text), composition = ToUtf16(o.composition);
    if (typed.empty() && composition.empty())
    {
        if (!o.multiline)
            text.Draw(ToUtf16(o.placeholder), inner, size, kAnchorMiddleLeft, kPlaceholderColor);
    }
    std::u16string beforeCursor = typed;
    {
        // The composition's cursor counts characters; surrogate pairs count once.
        int left = o.compositionCursor;
        size_t i = 0;
        for (; i < composition.size() && left > 0; ++i, --left)
            if (composition[i] >= 0xD800 && composition[i] <= 0xDBFF && i + 1 < composition.size())
                ++i;
        beforeCursor += composition.substr(0, i);
    }
    const std::u16string shown = typed + composition;
    const float wrap = o.multiline ? inner.width : 0.0f;
    const float lineHeight = std::max(text.Size(u"X", size).y, size);
    const Vector2f whole = text.Size(shown, size, wrap);
    float x = inner.x, y = inner.y;
    if (o.multiline)
        y -= std::max(0.0f, whole.y - inner.height); // the last lines
    else
    {
        x -= std::max(0.0f, whole.x + 2 - inner.width); // the end of the line
        y += (inner.height - lineHeight) / 2;
    }
    const GUIRectf textRect(x, y, std::max(whole.x, inner.width) + 2, std::max(whole.y, lineHeight));
    if (!shown.empty())
        text.Draw(shown, textRect, size, kAnchorUpperLeft, kTextColor, wrap);

    // The cursor and the composition's underline, measured on the last line of what precedes them.
    auto lastLine = [&](const std::u16string& s) -> Vector2f {
        const Vector2f all = text.Size(s, size, wrap);
        const size_t newline = s.find_last_of(u'\n');
        const std::u16string tail = newline == std::u16string::npos ? s : s.substr(newline + 1);
        return Vector2f(o.multiline ? text.Size(tail, size, wrap).x : all.x, std::max(all.y, lineHeight) - lineHeight);
    };
    const Vector2f cursor = lastLine(beforeCursor);
    if (!composition.empty())
    {
        const Vector2f start = lastLine(typed), end = lastLine(shown);
        if (start.y == end.y)
            Fill(GUIRectf(x + start.x, y + end.y + lineHeight - 1, end.x - start.x, 1), kTextColor);
    }
    Fill(GUIRectf(x + cursor.x, y + cursor.y + 1, 2, lineHeight - 2), kTintColor);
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
    if (hostWidth <= 0 || hostHeight <= 0)
        return;

    const Matrix4x4f previousProjection = device.GetProjectionMatrix(), previousView = device.GetViewMatrix();
    const RectInt previousViewport = device.GetViewport();
    RectInt viewport;
    viewport.x = 0;
    viewport.y = 0;
    viewport.width = targetWidth;
    viewport.height = targetHeight;
    device.SetViewport(viewport);
    Matrix4x4f projection;
    projection.SetOrtho(0.0f, float(hostWidth), float(hostHeight), 0.0f, -1.0f, 100.0f);
    GfxDevice::CalculateDeviceProjectionMatrix(projection, true, device.GetInvertProjectionMatrix());
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(Matrix4x4f());
    const GUIRectf screen(0, 0, float(hostWidth), float(hostHeight));
    SetGUIClipRect(screen);

    TextPainter text;
    text.functions = GetGUITextFunctions();
    if (text.functions != nullptr && text.functions->builtinFont != nullptr)
        text.font = text.functions->builtinFont();
    text.pixelsPerPoint = float(targetWidth / hostWidth);

    const GUIRectf keyboard = Rect(o.keyboard), toolbar = Rect(o.toolbar), input = Rect(o.input);
    const float hairline = 1.0f;
    if (o.inputHidden)
        DrawKeyboard(keyboard, keyboard.y);
    else if (o.multiline)
    {
        Fill(input, kFieldColor);
        DrawInput(text, o, input);
        SetGUIClipRect(screen);
        // The toolbar rides on the keyboard's top edge.
        DrawKeyboard(keyboard, toolbar.y + toolbar.height);
        Fill(toolbar, kToolbarColor);
        Fill(GUIRectf(toolbar.x, toolbar.y, toolbar.width, hairline), kHairlineColor);
        DrawButtons(text, o);
    }
    else
    {
        DrawKeyboard(keyboard, keyboard.y);
        Fill(toolbar, kToolbarColor);
        Fill(GUIRectf(toolbar.x, toolbar.y, toolbar.width, hairline), kHairlineColor);
        // The field's rounded-rectangle border, drawn square.
        Fill(GUIRectf(input.x - hairline, input.y - hairline, input.width + 2 * hairline, input.height + 2 * hairline), kHairlineColor);
        Fill(input, kFieldColor);
        DrawInput(text, o, input);
        SetGUIClipRect(screen);
        DrawButtons(text, o);
    }

    device.SetViewport(previousViewport);
    device.SetProjectionMatrix(previousProjection);
    device.SetViewMatrix(previousView);
}
