/*
 * Draws styled controls and measures their content, with text work passed to a table of text
 * functions. Drawing picks a state, draws its background, then lays out and draws image and text;
 * DrawWithControlID first derives the state flags from the event and the control registry.
 * Measuring and cursor queries mostly share GetTextGenerator and the padding with drawing, so that
 * their positions match what is drawn. The clip rectangle is shared device state: code here that
 * narrows it sets the visible rectangle again when done.
 */
#include "Runtime/IMGUI/GUIStyle.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/IMGUI/GUIDrawing.h"
#include "Runtime/IMGUI/IMGUIModule.h"

// Index: [SECTION] Helpers, State choice, Text requests, Drawing, Controls, Measuring.

// [SECTION] Helpers
namespace
{
// Instance id of the font used by styles whose own font is unset or gone; 0 means none.
int32_t s_DefaultFont = 0;
bool s_ReportedMissingFont = false;

// Halves go up on both sides of zero: 2.5 gives 3 and -2.5 gives -2, where std::round would give
// -3.
float Round(float v) { return std::floor(v + 0.5f); }

// Rectangles that do not overlap give a width or height of exactly 0, which DrawContent tests for.
GUIRectf Intersect(const GUIRectf& a, const GUIRectf& b)
{
    const float x1 = std::max(a.x, b.x), y1 = std::max(a.y, b.y);
    const float x2 = std::min(a.x + a.width, b.x + b.width), y2 = std::min(a.y + a.height, b.y + b.height);
    return GUIRectf(x1, y1, std::max(0.0f, x2 - x1), std::max(0.0f, y2 - y1));
}

bool HasBackground(const GUIStyleState& state)
{
    // The size is not used; the call only tells whether the id still resolves to a texture.
    float w, h;
    return state.background != 0 && GetGUITextureSize(state.background, w, h);
}

Vector2f ImageSize(const NativeGUIContent& content)
{
    float w = 0, h = 0;
    if (content.image == 0 || !GetGUITextureSize(content.image, w, h))
        return Vector2f();
    return Vector2f(w, h);
}

ColorRGBAf HalveAlphaUnlessEnabled(ColorRGBAf c, const DisplayGUIContext& context)
{
    if (!context.enabled)
        c.a *= 0.5f;
    return c;
}

// The colour the text is laid out with for measuring and cursor geometry.
uint32_t MeasureColor(const GUIStyle& style, const DisplayGUIContext& context)
{
    // Takes the normal state's text colour whatever state is being drawn, because measuring
    // happens without knowing the state.
    const ColorRGBAf c = GUIColorMultiply(GUIColorMultiply(context.color, context.contentColor), style.states[kStyleNormal].textColor);
    return GUIColorToPacked(HalveAlphaUnlessEnabled(c, context));
}
} // namespace

// Red is in the lowest byte and alpha in the highest; (1, 0.5, 0, 1) gives 0xFF0080FF. The negated
// test in the lambda sends NaN to 0 along with negative values.
uint32_t GUIColorToPacked(const ColorRGBAf& c)
{
    auto byte = [](float v) {
        if (!(v > 0.0f))
            return uint32_t(0);
        return v >= 1.0f ? uint32_t(255) : uint32_t(v * 255.0f + 0.5f);
    };
    return byte(c.r) | byte(c.g) << 8 | byte(c.b) << 16 | byte(c.a) << 24;
}

// Alignments 0 to 8 run row by row through a three by three grid. Alignment 5 has column 2 and row
// 1, so the factors are (1, 0.5): right edge, middle height. Values outside the range act as top
// left.
Vector2f GetTextAnchorFactors(int alignment)
{
    if (alignment < 0 || alignment > 8)
        return Vector2f();
    return Vector2f(float(alignment % 3) * 0.5f, float(alignment / 3) * 0.5f);
}

void SetGUIDefaultFont(int32_t font) { s_DefaultFont = font; }
int32_t GetGUIDefaultFont() { return s_DefaultFont; }

// Tries the style's own font, then the default, then the built-in one. A font id that no longer
// exists is passed over, and 0 tells the caller that no text can be laid out.
int32_t GUIStyle::GetFontOrDefault() const
{
    const GUITextFunctions* f = GetGUITextFunctions();
    if (f == nullptr)
        return 0;
    if (font != 0 && f->fontExists(font))
        return font;
    if (s_DefaultFont != 0 && f->fontExists(s_DefaultFont))
        return s_DefaultFont;
    const int32_t builtin = f->builtinFont != nullptr ? f->builtinFont() : 0;
    if (builtin == 0 && !s_ReportedMissingFont)
    {
        // Once: a missing font would otherwise be reported by every control of every frame.
        s_ReportedMissingFont = true;
        LogString("Couldn't load default font or font material!");
    }
    return builtin;
}

// [SECTION] State choice
const GUIStyleState& GUIStyle::GetStateForDraw(const DisplayGUIContext& context, bool isHover, bool isActive, bool on,
                                               bool hasKeyboardFocus) const
{
    const GUIStyleState& normal = states[kStyleNormal];
    const int hover = on ? kStyleOnHover : kStyleHover;
    const int focused = on ? kStyleOnFocused : kStyleFocused;
    const int active = on ? kStyleOnActive : kStyleActive;
    // Later choices override earlier ones: hover, then focus, then active. A state counts only if
    // its background resolves, so one without a background is passed over whole, text colour
    // included.
    int s = -1;
    if (isHover && HasBackground(states[hover]))
        s = hover;
    // A focused control without a focus background shows the hover look even when the mouse is
    // elsewhere.
    if (hasKeyboardFocus)
    {
        if (HasBackground(states[focused]))
            s = focused;
        else if (HasBackground(states[hover]))
            s = hover;
    }
    // Pressing alone is not enough: while the mouse is outside, the control loses its active look.
    if (isHover && isActive && HasBackground(states[active]))
        s = active;
    // A disabled control falls back to normal, or to on-normal when it is on. An enabled one that
    // is on also takes on-normal if nothing above matched, and the last line still falls back to
    // normal when on-normal has no background.
    if (!on)
    {
        if (!context.enabled)
            s = kStyleNormal;
    }
    else if (!context.enabled || s < 0 || !HasBackground(states[s]))
        s = kStyleOnNormal;
    return s >= 0 && HasBackground(states[s]) ? states[s] : normal;
}

// [SECTION] Text requests
GUITextGenerator* GUIStyle::GetTextGenerator(const DisplayGUIContext& context, const GUIRectf& position,
                                             const NativeGUIContent& content, uint32_t color32) const
{
    // Null means there is no text to draw or measure: no text functions, no font, or a
    // word-wrapped style that shows only its image.
    const GUITextFunctions* f = GetGUITextFunctions();
    if (f == nullptr)
        return nullptr;
    const GUIRectf r = Padding().Remove(position);
    float wrapWidth = 0.0f;
    if (wordWrap)
    {
        if (imagePosition == kImageOnly)
            return nullptr;
        wrapWidth = r.width;
        const Vector2f image = ImageSize(content);
        if (imagePosition == kImageLeft && image.x > 0.0f && image.y > 0.0f)
        {
            // The image is scaled to fit, never enlarged, and its width is taken from the text's.
            // In a 100 x 20 area a 40 x 40 image gets k 0.5, so the text wraps at 100 - 20 = 80.
            const float k = std::clamp(std::min(r.width / image.x, r.height / image.y), 0.0f, 1.0f);
            wrapWidth -= Round(image.x * k);
        }
    }
    const int32_t fontID = GetFontOrDefault();
    if (fontID == 0)
        return nullptr;
    GUITextRequest request;
    request.text = reinterpret_cast<const uint16_t*>(content.text.data());
    request.length = content.text.size();
    request.font = fontID;
    request.alignment = alignment;
    request.richText = richText;
    request.color = color32;
    request.fontSize = fontSize;
    request.fontStyle = fontStyle;
    request.wrapWidth = wrapWidth;
    request.pixelsPerPoint = context.pixelsPerPoint;
    return f->getGenerator(request);
}

GUIContentLayout GUIStyle::LayoutContent(const GUIRectf& c, Vector2f I, Vector2f T, int P, int A, Vector2f O)
{
    GUIContentLayout out;
    float cw = 0, ch = 0;
    const bool hasImage = I.x > 0.0f;
    switch (P)
    {
        case kImageLeft:
            if (hasImage)
            {
                // The text gets its width first and the image takes what is left. When the text
                // alone is wider than c the quotient is negative, and the clamp makes the image
                // vanish.
                const float k = std::clamp(std::min((c.width - T.x) / I.x, c.height / I.y), 0.0f, 1.0f);
                I = Vector2f(Round(k * I.x), Round(k * I.y));
            }
            cw = I.x + T.x;
            ch = std::max(I.y, T.y);
            break;
        case kImageAbove:
            if (hasImage)
            {
                const float k = std::clamp(std::min((c.height - T.y) / I.y, c.width / I.x), 0.0f, 1.0f);
                I = Vector2f(Round(k * I.x), Round(k * I.y));
            }
            cw = std::max(I.x, T.x);
            ch = I.y + T.y;
            break;
        case kImageOnly:
            if (hasImage)
            {
                const float k = std::min(std::min(c.width / I.x, c.height / I.y), 1.0f);
                I = Vector2f(Round(k * I.x), Round(k * I.y));
            }
            cw = I.x;
            ch = I.y;
            break;
        case kTextOnly:
            cw = T.x;
            ch = T.y;
            break;
        // An unknown image position returns an empty layout, so neither image nor text is drawn.
        default:
            return out;
    }
    out.contentSize = Vector2f(cw, ch);
    const Vector2f factors = GetTextAnchorFactors(A);
    // For c 100 x 20 at the origin, image 40 x 40, text 50 x 16 and alignment 4, the image shrinks
    // to 20 x 20 and the box is 70 x 20. So x is 15, y is 0, and the text starts at 15 + 20 + 1 =
    // 36, 2 down. A box larger than c gives a negative remainder and hangs over.
    const float x = Round(O.x + c.x + factors.x * (c.width - cw));
    const float y = Round(O.y + c.y + factors.y * (c.height - ch));
    switch (P)
    {
        case kImageLeft:
            if (I.x > 0.0f)
                out.imageRect = GUIRectf(x, y + (ch - I.y) * 0.5f, I.x, I.y);
            if (T.x > 0.0f)
                out.textRect = GUIRectf(I.x > 0.0f ? x + I.x + 1.0f : x, y + (ch - T.y) * 0.5f, T.x, T.y);
            break;
        case kImageAbove:
            if (I.x > 0.0f)
                out.imageRect = GUIRectf(Round(x + (cw - I.x) * 0.5f), y, I.x, I.y);
            if (T.x > 0.0f)
                out.textRect = GUIRectf(Round(x + (cw - T.x) * 0.5f), y + I.y, T.x, T.y);
            break;
        case kImageOnly:
            if (I.x > 0.0f)
                out.imageRect = GUIRectf(Round(x + (cw - I.x) * 0.5f), y, I.x, I.y);
            break;
        default:
            if (T.x > 0.0f)
                out.textRect = GUIRectf(x, y, T.x, T.y);
            break;
    }
    return out;
}

// [SECTION] Drawing
void GUIStyle::DrawBackground(DisplayGUIContext& context, const GUIRectf& rect, const GUIStyleState& state) const
{
    // Comes before the early return, so the visible rectangle is in force afterwards even for a
    // state without a background.
    SetGUIClipRect(context.clip.GetVisibleRect());
    if (!HasBackground(state))
        return;
    const ColorRGBAf color = HalveAlphaUnlessEnabled(GUIColorMultiply(context.color, context.backgroundColor), context);
    const RectOffset& o = Overflow();
    // Overflow enlarges only the drawn background: x 10 and width 100 with overflow 3 left and 5
    // right become x 7 and width 108. Content is still laid out in rect.
    const GUIRectf destination(rect.x - o.left, rect.y - o.top, rect.width + o.left + o.right, rect.height + o.top + o.bottom);
    const RectOffset& b = Border();
    DrawGUITextureById(destination, state.background, b.left, b.right, b.top, b.bottom, GUIColorToPacked(color));
}

void GUIStyle::DrawContent(DisplayGUIContext& context, const GUIRectf& rect, const NativeGUIContent& content,
                           const GUIStyleState& state) const
{
    // The image takes the context's colours only, while the text is also multiplied by the state's
    // text colour.
    const ColorRGBAf tint = HalveAlphaUnlessEnabled(GUIColorMultiply(context.color, context.contentColor), context);
    const ColorRGBAf textColor = HalveAlphaUnlessEnabled(GUIColorMultiply(state.textColor, GUIColorMultiply(context.color, context.contentColor)), context);

    GUITextGenerator* generator = nullptr;
    Vector2f textSize;
    if (imagePosition != kImageOnly && !content.text.empty())
    {
        generator = GetTextGenerator(context, rect, content, GUIColorToPacked(textColor));
        if (generator != nullptr)
            textSize = GetGUITextFunctions()->renderedSize(generator);
    }
    const Vector2f imageSize = imagePosition != kTextOnly ? ImageSize(content) : Vector2f();
    const GUIRectf c = Padding().Remove(rect);
    const GUIContentLayout layout = GUIStyle::LayoutContent(c, imageSize, textSize, imagePosition, alignment, contentOffset);

    const GUIRectf& visible = context.clip.GetVisibleRect();
    bool clipped = false;
    // Content that fits its padded area needs no tighter clip, even when the style asks for
    // clipping.
    if (clipping == 0 || (layout.contentSize.x <= c.width && layout.contentSize.y <= c.height))
        SetGUIClipRect(visible);
    else
    {
        const GUIRectf moved(c.x + contentOffset.x + clipOffset.x, c.y + contentOffset.y + clipOffset.y, c.width, c.height);
        // SetGUIClipRect replaces the clip rectangle and does not nest, so the visible area has to
        // be worked in here or content would show outside the region.
        const GUIRectf clip = Intersect(moved, visible);
        // Nothing can show. The clip rectangle has not been narrowed yet, so there is nothing to
        // put back.
        if (clip.width == 0.0f || clip.height == 0.0f)
            return;
        SetGUIClipRect(clip);
        clipped = true;
    }
    if (generator != nullptr && layout.textRect.width != 0.0f)
        GetGUITextFunctions()->draw(generator, layout.textRect, textColor, GetFontOrDefault());
    if (layout.imageRect.width != 0.0f)
        DrawGUITextureById(layout.imageRect, content.image, 0, 0, 0, 0, GUIColorToPacked(tint));
    if (clipped)
        SetGUIClipRect(visible);
}

void GUIStyle::Draw(DisplayGUIContext& context, const GUIRectf& position, const NativeGUIContent& content, bool isHover,
                    bool isActive, bool on, bool hasKeyboardFocus) const
{
    const float w = fixedWidth != 0.0f ? fixedWidth : position.width;
    const float h = fixedHeight != 0.0f ? fixedHeight : position.height;
    // Rounds both edges and not the width, so neighbours that share an edge meet without a gap.
    // With x 0.4 and width 10.3 the right edge 10.7 becomes 11, which is also where a control
    // starting at 10.7 begins.
    const float x1 = Round(position.x), y1 = Round(position.y);
    const float x2 = Round(position.x + w), y2 = Round(position.y + h);
    const GUIRectf rect(x1, y1, x2 - x1, y2 - y1);
    const GUIRectf& visible = context.clip.GetVisibleRect();
    // Rows entirely above or below the visible area are skipped (the common case of long lists).
    if (visible.y > y2 || y1 > visible.y + visible.height)
        return;
    // The registry can switch hovering off, and that takes the active look with it, because
    // GetStateForDraw asks for both.
    const GUIStyleState& state =
        GetStateForDraw(context, isHover && context.registry->hoverAllowed, isActive, on, hasKeyboardFocus);
    DrawBackground(context, rect, state);
    DrawContent(context, rect, content, state);
}

void GUIStyle::DrawWithControlID(DisplayGUIContext& context, const GUIRectf& position, const NativeGUIContent& content,
                                 int controlID, bool on) const
{
    const int hot = context.registry->hotControl;
    const bool inside = position.Contains(context.Event().position);
    const bool insideClip = context.clip.IsMouseInsideClip();
    // While some control is hot, no other control shows hover, for example when a press is dragged
    // across its neighbours.
    const bool hover = inside && insideClip && (controlID == hot || hot == 0);
    // Set even when another control is hot: it records where the mouse is, not who reacts to it.
    if (inside && insideClip)
        context.mouseOverGUI = 1;
    const bool active = controlID == hot && inside && context.enabled;
    const bool keyboardFocus = controlID == context.keyboardControl && context.enabled && context.focusedContext;
    Draw(context, position, content, hover, active, on, keyboardFocus);
}

// Returns true when it narrowed the clip rectangle, and the caller must then set the visible one
// again. c receives the area that bounds the selection bars, moved by the offsets only when the
// style clips.
bool GUIStyle::SetSelectionClip(DisplayGUIContext& context, const GUIRectf& rect, GUIRectf& c) const
{
    SetGUIClipRect(context.clip.GetVisibleRect());
    c = Padding().Remove(rect);
    if (clipping == 0)
        return false;
    c = Intersect(c, context.clip.GetVisibleRect());
    c.x += contentOffset.x + clipOffset.x;
    c.y += contentOffset.y + clipOffset.y;
    SetGUIClipRect(c);
    return true;
}

void GUIStyle::DrawWithTextSelection(DisplayGUIContext& context, const GUIRectf& position, const NativeGUIContent& content,
                                     bool isHover, bool isActive, bool on, bool hasKeyboardFocus, bool drawAsComposition,
                                     int firstIndex, int lastIndex, const ColorRGBAf& cursorColor,
                                     const ColorRGBAf& selectionColor) const
{
    const float w = fixedWidth != 0.0f ? fixedWidth : position.width;
    const float h = fixedHeight != 0.0f ? fixedHeight : position.height;
    const GUIRectf rect(Round(position.x), Round(position.y), Round(w), Round(h));
    const GUIStyleState& state = GetStateForDraw(context, isHover, isActive, on, hasKeyboardFocus);
    // The order makes the layers: background, then the selection or cursor, then the content, so
    // the text stays readable on top of the highlight.
    DrawBackground(context, rect, state);

    if (hasKeyboardFocus && context.enabled)
    {
        const float lh = GetLineHeight();
        const ColorRGBAf baseTint = GUIColorMultiply(context.color, context.contentColor);
        if (drawAsComposition)
        {
            GUIRectf c;
            const bool clipped = SetSelectionClip(context, rect, c);
            // The bar is 3 percent of the line height but at least 1 thick, and ends at 95 percent
            // of the line. For a line height of 20 it is 1 thick and starts 18 down.
            const float bar = std::max(lh * 0.03f, 1.0f);
            const float barOffset = lh * 0.95f - bar;
            // The indices may come in either order, since a selection can be made backwards.
            // GetCursorPixelPosition adds clipOffset, so it is taken off again here.
            Vector2f p1 = GetCursorPixelPosition(context, position, content, std::min(firstIndex, lastIndex)) - clipOffset;
            Vector2f p2 = GetCursorPixelPosition(context, position, content, std::max(firstIndex, lastIndex)) - clipOffset;
            const uint32_t color = GUIColorToPacked(GUIColorMultiply(state.textColor, baseTint));
            // Each line before the last is underlined from x to the right edge, then x returns to
            // the left edge and y moves down a line. The 0.01 margin keeps a tiny difference in y
            // from counting as another line.
            double x = p1.x, y = p1.y;
            const double step = std::ceil(double(lh));
            // Bounded by the text's line count: a zero line height must not loop forever.
            for (int guard = 0; y < double(p2.y) - 0.01 && step > 0.0 && guard < 100000; ++guard)
            {
                DrawGUIRect(GUIRectf(float(x), float(y) + barOffset, c.x + c.width - float(x) + 1.0f, bar), color);
                y += step;
                x = c.x;
            }
            DrawGUIRect(GUIRectf(float(x), float(y) + barOffset, p2.x - float(x) + 1.0f, bar), color);
            if (clipped)
                SetGUIClipRect(context.clip.GetVisibleRect());
            // Collapses the range, so the code below draws a cursor at its end and not a highlight
            // over the composition.
            firstIndex = lastIndex;
        }

        GUIRectf c;
        const bool clipped = SetSelectionClip(context, rect, c);
        if (firstIndex == lastIndex)
        {
            Vector2f p = GetCursorPixelPosition(context, position, content, firstIndex) - clipOffset;
            // A cursor at the end of the text that reaches the right edge would fall just outside:
            // with x 0 and width 100, it moves from 100 to 99.
            if (firstIndex == int(content.text.size()) && p.x >= position.x + position.width)
                p.x -= 1.0f;
            DrawGUIRect(GUIRectf(p.x, p.y, 1.0f, lh), GUIColorToPacked(GUIColorMultiply(cursorColor, context.color)));
        }
        else
        {
            const uint32_t color = GUIColorToPacked(GUIColorMultiply(selectionColor, context.color));
            const Vector2f p1 = GetCursorPixelPosition(context, position, content, std::min(firstIndex, lastIndex)) - clipOffset;
            const Vector2f p2 = GetCursorPixelPosition(context, position, content, std::max(firstIndex, lastIndex)) - clipOffset;
            if (p1.y == p2.y)
                DrawGUIRect(GUIRectf(p1.x, p1.y, p2.x - p1.x + 1.0f, lh), color);
            else
            {
                // A selection over several lines takes three rectangles: the rest of the first
                // line, the full-width lines between, and the start of the last. With line height
                // 20, p1.y 0 and p2.y 60, the middle one is 40 high, two lines; for adjacent lines
                // it is 0.
                DrawGUIRect(GUIRectf(p1.x, p1.y, c.x + c.width - p1.x, lh), color);
                DrawGUIRect(GUIRectf(c.x, p1.y + lh, c.width, p2.y - p1.y - lh), color);
                // A selection that ends at the start of a line would otherwise leave a sliver 1
                // wide there.
                if (p2.x != c.x)
                    DrawGUIRect(GUIRectf(c.x, p2.y, p2.x - c.x + 1.0f, lh), color);
            }
        }
        if (clipped)
            SetGUIClipRect(context.clip.GetVisibleRect());
    }
    DrawContent(context, rect, content, state);
}

void GUIStyle::DrawCursor(DisplayGUIContext& context, const GUIRectf& position, const NativeGUIContent& content, int index,
                          const ColorRGBAf& cursorColor) const
{
    // Checks only that the GUI is enabled; keyboard focus is left to the caller, and the clip
    // rectangle already in force applies.
    if (!context.enabled)
        return;
    const Vector2f p = GetCursorPixelPosition(context, position, content, index);
    DrawGUIRect(GUIRectf(p.x - clipOffset.x, p.y - clipOffset.y, 1.0f, GetLineHeight()),
                GUIColorToPacked(GUIColorMultiply(cursorColor, context.color)));
}

// [SECTION] Controls
void DoGUILabel(DisplayGUIContext& context, const GUIRectf& position, const NativeGUIContent& content, const GUIStyle& style)
{
    // Labels take no control id and ignore other events, so they neither consume input nor need
    // state between events.
    if (context.Event().type == kGUIRepaint)
        style.Draw(context, position, content, false, false, false, false);
}

bool DoGUIButton(DisplayGUIContext& context, const GUIRectf& position, const NativeGUIContent& content, const GUIStyle& style)
{
    // Runs for each event type, before the switch, so that the button asks for its id in the same
    // order on press, release and repaint. Asking only in some cases would make the ids drift
    // apart between events.
    const int id = IMGUI::GetControlID(context, 2001146706, 0, &position);
    GuiInputEvent& ev = context.Event();
    GUIControlRegistry& registry = *context.registry;
    switch (IMGUI::GetEventTypeForControl(context, id))
    {
        case kGUIMouseDown:
            if (position.Contains(ev.position))
            {
                // Becoming hot ties the coming release to this button, wherever the mouse goes;
                // marking the event used keeps later controls from reacting to the same press.
                registry.hotControl = id;
                ev.type = kGUIUsed;
            }
            return false;
        case kGUIMouseUp:
            if (registry.hotControl == id)
            {
                // Let go of first, even for a release outside the button; that one cancels the
                // click and returns false.
                registry.hotControl = 0;
                ev.type = kGUIUsed;
                if (position.Contains(ev.position))
                {
                    context.changed = 1;
                    return true;
                }
            }
            return false;
        // Drags are consumed only while this button is hot, so a drag begun elsewhere passes on.
        case kGUIMouseDrag:
            if (registry.hotControl == id)
                ev.type = kGUIUsed;
            return false;
        case kGUIKeyDown:
            // The space character presses the button that has keyboard control, at once and
            // without making it hot. A mouse click does not give it keyboard control here.
            if (ev.character == 32 && context.keyboardControl == id)
            {
                ev.type = kGUIUsed;
                context.changed = 1;
                return true;
            }
            return false;
        case kGUIRepaint:
            style.DrawWithControlID(context, position, content, id, false);
            return false;
        default:
            return false;
    }
}

// [SECTION] Measuring
float GUIStyle::GetLineHeight() const
{
    // Without a font the height is 0, and callers that step by lines have to cope with that.
    const int32_t fontID = GetFontOrDefault();
    if (fontID == 0)
        return 0.0f;
    float lineSpacing = 0.0f;
    int32_t ownSize = 0;
    GetGUITextFunctions()->fontMetrics(fontID, lineSpacing, ownSize);
    // Scales the font's spacing from its own size to the style's, capped at 500: size 24 with
    // spacing 18 at own size 16 gives 27. If either size is 0, the spacing is returned unscaled.
    if (fontSize != 0 && ownSize != 0)
        return float(std::min(fontSize, 500)) * lineSpacing / float(ownSize);
    return lineSpacing;
}

Vector2f GUIStyle::CalcSizeWithConstraints(const DisplayGUIContext& context, const NativeGUIContent& content, Vector2f maxSize) const
{
    if (fixedWidth != 0.0f && fixedHeight != 0.0f)
        return Vector2f(fixedWidth, fixedHeight);
    // A limit of 0 or less means none. The limits shrink only the image; the text keeps its
    // measured size, and padding is added after them.
    const float maxW = maxSize.x, maxH = maxSize.y;
    float tw = 0, th = 0;
    if (!content.text.empty() && imagePosition != kImageOnly)
        if (GUITextGenerator* g = GetTextGenerator(context, GUIRectf(), content, MeasureColor(*this, context)))
        {
            const Vector2f t = GetGUITextFunctions()->renderedSize(g);
            tw = t.x;
            th = t.y;
        }
    Vector2f image = imagePosition != kTextOnly ? ImageSize(content) : Vector2f();
    float iw = image.x, ih = image.y;

    float width = 0, height = 0;
    switch (imagePosition)
    {
        case kImageLeft:
            if (iw > 0.0f)
            {
                // Gives the image the width the text leaves. With maxW 100, tw 40 and a 120 x 60
                // image, k is 0.5 and the image becomes 60 x 30; k has to be taken before iw
                // changes.
                auto widthRule = [&] {
                    const float k = (maxW - tw) / iw;
                    iw = maxW - tw;
                    ih *= k;
                };
                auto heightRule = [&] {
                    // The width is computed first, because it needs the old height for the aspect
                    // ratio.
                    iw = iw * maxH / ih;
                    ih = maxH;
                };
                if (maxH > 0.0f && ih > maxH && maxW > 0.0f && tw + iw > maxW)
                {
                    // When both limits are exceeded the smaller ratio picks the rule, and just
                    // that one runs.
                    if (maxW / iw <= maxH / ih)
                        widthRule();
                    else
                        heightRule();
                }
                else if (maxH > 0.0f && ih > maxH)
                    heightRule();
                else if (maxW > 0.0f && maxW < tw + iw)
                    widthRule();
            }
            width = tw + iw;
            height = std::max(ih, th);
            break;
        case kImageAbove:
            if (ih > 0.0f)
            {
                // Here the text takes height, not width: with maxH 100, th 20 and an 80 x 160
                // image, the image becomes 40 x 80.
                auto heightRule = [&] {
                    iw = iw * (maxH - th) / ih;
                    ih = maxH - th;
                };
                if (maxH > 0.0f && th + ih > maxH && maxW > 0.0f && iw > maxW)
                {
                    if (maxW / iw <= maxH / ih)
                    {
                        ih = ih * maxW / iw;
                        iw = maxW;
                    }
                    else
                        heightRule();
                }
                else if (maxH > 0.0f && th + ih > maxH)
                    heightRule();
                else if (maxW > 0.0f && iw > maxW)
                {
                    // Only the width limits: the image ends at most the limit wide, aspect kept.
                    ih = ih * maxW / iw;
                    iw = maxW;
                }
            }
            width = std::max(iw, tw);
            height = th + ih;
            break;
        case kImageOnly:
            width = iw;
            height = ih;
            break;
        case kTextOnly:
            width = tw;
            height = th;
            break;
        default:
            break;
    }
    // Empty content still measures one line, so an empty control, such as a text field, does not
    // collapse to its padding.
    if (imagePosition != kImageOnly && content.image == 0 && content.text.empty())
        height = GetLineHeight();
    const RectOffset& p = Padding();
    // A fixed side replaces content and padding together, and each axis is decided on its own.
    return Vector2f(fixedWidth != 0.0f ? fixedWidth : width + float(p.left + p.right),
                    fixedHeight != 0.0f ? fixedHeight : height + float(p.top + p.bottom));
}

float GUIStyle::CalcHeight(const DisplayGUIContext& context, const NativeGUIContent& content, float width) const
{
    if (fixedHeight != 0.0f)
        return fixedHeight;
    // The image counts with its full texture height, not the scaled one that drawing may use.
    const float ih = ImageSize(content).y;
    float th = 0.0f;
    // The width decides where wrapped text breaks. The height of 1000 matters only for a left
    // image, whose scaled width GetTextGenerator takes off the wrap width.
    if (GUITextGenerator* g = GetTextGenerator(context, GUIRectf(0, 0, width, 1000), content, MeasureColor(*this, context)))
        th = GetGUITextFunctions()->renderedSize(g).y;
    float h = 0.0f;
    switch (imagePosition)
    {
        case kImageLeft: h = std::max(ih, th); break;
        case kImageAbove: h = ih + th; break;
        case kImageOnly: h = ih; break;
        case kTextOnly: h = th; break;
        default: break;
    }
    return h + float(Padding().top + Padding().bottom);
}

void GUIStyle::CalcMinMaxWidth(const DisplayGUIContext& context, const NativeGUIContent& content, float& minWidth,
                               float& maxWidth) const
{
    // A fixed width is the outer width, so padding is not added to it.
    if (fixedWidth != 0.0f)
    {
        minWidth = maxWidth = fixedWidth;
        return;
    }
    minWidth = maxWidth = 0.0f;
    const GUITextFunctions* f = GetGUITextFunctions();
    if (f == nullptr)
        return;
    const int32_t fontID = GetFontOrDefault();
    if (fontID != 0)
    {
        // Built here and not through GetTextGenerator, which sets a wrap width for word-wrapped
        // styles; the maximum should be the width before wrapping.
        GUITextRequest request;
        request.text = reinterpret_cast<const uint16_t*>(content.text.data());
        request.length = content.text.size();
        request.font = fontID;
        request.alignment = alignment;
        request.richText = richText;
        request.color = 0xFFFFFFFFu;
        request.fontSize = fontSize;
        request.fontStyle = fontStyle;
        request.pixelsPerPoint = context.pixelsPerPoint;
        if (GUITextGenerator* g = f->getGenerator(request))
            maxWidth = f->renderedSize(g).x;
    }
    // Wrapping text may shrink to 32, or to its own width if that is less: 200 gives 32 to 200,
    // and 20 gives 20 to 20. Other text cannot shrink at all.
    minWidth = wordWrap ? std::min(maxWidth, 32.0f) : maxWidth;
    const float iw = ImageSize(content).x;
    if (iw > 0.0f)
    {
        // An image alone replaces the text's width, an image above needs the wider of the two, and
        // a left image adds to both ends of the range.
        if (imagePosition == kImageOnly)
            minWidth = maxWidth = iw;
        else if (imagePosition == kImageAbove)
        {
            minWidth = std::max(minWidth, iw);
            maxWidth = std::max(maxWidth, iw);
        }
        else if (imagePosition == kImageLeft)
        {
            minWidth += iw;
            maxWidth += iw;
        }
    }
    const float pad = float(Padding().left + Padding().right);
    minWidth += pad;
    maxWidth += pad;
}

Vector2f GUIStyle::GetCursorPixelPosition(const DisplayGUIContext& context, const GUIRectf& position,
                                          const NativeGUIContent& content, int index) const
{
    GUITextGenerator* g = GetTextGenerator(context, position, content, MeasureColor(*this, context));
    if (g == nullptr)
        return Vector2f();
    // The text functions answer inside the padded rectangle; both offsets are added afterwards.
    // Drawing code that needs the place without clipOffset subtracts it again.
    const Vector2f p = GetGUITextFunctions()->cursorPosition(g, Padding().Remove(position), index);
    return p + contentOffset + clipOffset;
}

int GUIStyle::GetCursorStringIndex(const DisplayGUIContext& context, const GUIRectf& position, const NativeGUIContent& content,
                                   Vector2f point) const
{
    GUITextGenerator* g = GetTextGenerator(context, position, content, MeasureColor(*this, context));
    if (g == nullptr)
        return 0;
    // The reverse of GetCursorPixelPosition: the offsets come off the point before the lookup, so
    // a point that method returned leads back to the same place in the text.
    return GetGUITextFunctions()->cursorIndex(g, Padding().Remove(position), point - contentOffset - clipOffset);
}

int GUIStyle::GetNumCharactersThatFitWithinWidth(const std::u16string& text, float width) const
{
    const GUITextFunctions* f = GetGUITextFunctions();
    if (f == nullptr)
        return 0;
    const int32_t fontID = GetFontOrDefault();
    if (fontID == 0)
        return 0;
    // The width passed in is that of the whole control, so the horizontal padding comes off before
    // the characters are counted.
    return f->charactersThatFit(reinterpret_cast<const uint16_t*>(text.data()), text.size(), fontID, fontSize, fontStyle,
                                width - float(Padding().left + Padding().right));
}
