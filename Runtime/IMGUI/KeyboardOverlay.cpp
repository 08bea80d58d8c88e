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

// The system keyboard with its keys and their labels.
void DrawKeyboard(const TextPainter& text, const GUIRectf& area, const KeyboardRect& keyboard, float top)
{
    Fill(area, kKeyboardColor);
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

// The input's text with the composition at the cursor (underlined) and the blinking cursor,
// shifted so the cursor stays in view: left for the one-line field, up for the multi-line view.
void DrawInput(const TextPainter& text, const KeyboardOverlay& o, const GUIRectf& full)
{
    const float size = o.multiline ? kViewFontSize : kFieldFontSize;
    const GUIRectf inner(full.x + kTextInset, full.y + 2, std::max(full.width - 2 * kTextInset, 1.0f), std::max(full.height - 4, 1.0f));
    SetGUIClipRect(inner);
    const size_t split = std::min(o.cursor, o.text.size());
    const std::u16string before = ToUtf16(o.text.substr(0, split)), after = ToUtf16(o.text.substr(split));
    const std::u16string composition = ToUtf16(o.composition);
    if (before.empty() && after.empty() && composition.empty() && !o.multiline)
        text.Draw(ToUtf16(o.placeholder), inner, size, kAnchorMiddleLeft, kPlaceholderColor);
    // The composition's cursor counts characters; a surrogate pair is one.
    size_t cursor = 0;
    for (int left = o.compositionCursor; cursor < composition.size() && left > 0; ++cursor, --left)
        if (composition[cursor] >= 0xD800 && composition[cursor] <= 0xDBFF && cursor + 1 < composition.size())
            ++cursor;
    cursor += before.size();

    const std::u16string shown = before + composition + after;
    const float wrap = o.multiline ? inner.width : 0.0f;
    const float lineHeight = std::max(text.Size(u"X", size).y, size);
    GUITextGenerator* g = text.Layout(shown, size, kAnchorUpperLeft, wrap, kTextColor);
    if (g == nullptr)
    {
        if (o.cursorVisible)
            Fill(GUIRectf(inner.x, inner.y + (o.multiline ? 0 : (inner.height - lineHeight) / 2) + 1, 2, lineHeight - 2), kTintColor);
        return;
    }
    const Vector2f whole = text.functions->renderedSize(g);
    // Where the cursor falls with the text unshifted decides the shift.
    const GUIRectf unshifted(inner.x, inner.y, o.multiline ? inner.width : std::max(whole.x, inner.width) + 2,
                             std::max(whole.y, lineHeight));
    const Vector2f at0 = text.functions->cursorPosition(g, unshifted, int32_t(cursor));
    float x = inner.x, y = inner.y;
    if (o.multiline)
        y -= std::clamp(at0.y + lineHeight - (inner.y + inner.height), 0.0f, std::max(0.0f, whole.y - inner.height));
    else
    {
        x -= std::max(0.0f, at0.x + 2 - (inner.x + inner.width));
        y += (inner.height - lineHeight) / 2;
    }
    const GUIRectf textRect(x, y, unshifted.width, unshifted.height);
    text.functions->draw(g, textRect, kTextColor, text.font);
    auto at = [&](size_t index) { return text.functions->cursorPosition(g, textRect, int32_t(index)); };
    if (!composition.empty())
    {
        // A composition that wrapped is underlined on its last line only.
        const Vector2f from = at(before.size()), to = at(before.size() + composition.size());
        const float left = std::abs(from.y - to.y) < lineHeight / 2 ? from.x : textRect.x;
        Fill(GUIRectf(left, to.y + lineHeight - 1, to.x - left, 1), kTextColor);
    }
    if (o.cursorVisible)
    {
        const Vector2f caret = at(cursor);
        Fill(GUIRectf(caret.x, caret.y + 1, 2, lineHeight - 2), kTintColor);
    }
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
        DrawKeyboard(text, keyboard, o.keyboard, float(KeyboardKeysTop(o)));
    else if (o.multiline)
    {
        // The toolbar riding on the keyboard covers the view's lower part: the text keeps its last
        // lines above it.
        const GUIRectf visible(input.x, input.y, input.width, std::min(input.height, toolbar.y - input.y));
        Fill(input, kFieldColor);
        DrawInput(text, o, visible);
        SetGUIClipRect(screen);
        // The toolbar rides on the keyboard's top edge.
        DrawKeyboard(text, keyboard, o.keyboard, float(KeyboardKeysTop(o)));
        Fill(toolbar, kToolbarColor);
        Fill(GUIRectf(toolbar.x, toolbar.y, toolbar.width, hairline), kHairlineColor);
        DrawButtons(text, o);
    }
    else
    {
        DrawKeyboard(text, keyboard, o.keyboard, float(KeyboardKeysTop(o)));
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
