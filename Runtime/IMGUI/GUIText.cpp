/*
 * Lays text out on a grid of equal cells and answers size and cursor questions from that grid,
 * behind a replaceable table of function pointers. A request is turned into line and column arrays
 * once, kept in a ring, and handed out as an opaque pointer that the other table functions cast
 * back. The cell size is shared state, set by InstallFixedAdvanceGUIText, which also prepares the
 * ring and makes the table current.
 */
#include "Runtime/IMGUI/GUIText.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
const GUITextFunctions* s_Functions = nullptr;

// [SECTION] The fixed-advance stand-in
struct FixedLayout
{
    std::vector<uint16_t> text;
    GUITextRequest request;
    // Line and column of every cursor position 0..length.
    std::vector<int> line, column;
    // Characters per line, newlines not counted; even empty text has one entry.
    std::vector<int> lineLength;
    float advance = 0, lineHeight = 0;
    Vector2f size;
};

float s_Advance = 8.0f;
float s_LineHeight = 16.0f;
int s_DrawCount = 0;
// A small ring of recent layouts: a generator stays valid for the few calls that use it.
std::vector<FixedLayout> s_Ring;
size_t s_RingNext = 0;
const size_t kRingSize = 64;

float Scale(int32_t fontSize) { return fontSize > 0 ? float(fontSize) / 16.0f : 1.0f; }

bool SameRequest(const FixedLayout& l, const GUITextRequest& r)
{
    // The remaining request fields are not compared because Build's result does not depend on
    // them, so requests differing only in colour or alignment share a layout.
    return l.request.font == r.font && l.request.fontSize == r.fontSize && l.request.wrapWidth == r.wrapWidth &&
           l.text.size() == r.length && std::equal(l.text.begin(), l.text.end(), r.text);
}

void Build(FixedLayout& l, const GUITextRequest& r)
{
    l.text.assign(r.text, r.text + r.length);
    l.request = r;
    // The caller's buffer may be gone by the next lookup, which compares against the copy in
    // l.text instead.
    l.request.text = nullptr;
    const float scale = Scale(r.fontSize);
    l.advance = s_Advance * scale;
    l.lineHeight = s_LineHeight * scale;
    l.line.assign(1, 0);
    l.column.assign(1, 0);
    l.lineLength.assign(1, 0);
    int line = 0, col = 0;
    for (size_t i = 0; i < r.length; ++i)
    {
        if (r.text[i] == '\n')
        {
            ++line;
            col = 0;
            l.lineLength.push_back(0);
        }
        else
        {
            // With an advance of 8 and a wrap width of 20, "abc" breaks before 'c', since 3 * 8 =
            // 24 > 20. The col > 0 test keeps at least one character on a line, however narrow the
            // width.
            if (r.wrapWidth > 0.0f && col > 0 && float(col + 1) * l.advance > r.wrapWidth)
            {
                ++line;
                col = 0;
                l.lineLength.push_back(0);
                // The cursor position before this character was already stored at the end of the
                // previous line; it moves to the start of the new one.
                l.line.back() = line;
                l.column.back() = 0;
            }
            ++col;
            l.lineLength[size_t(line)] = col;
        }
        l.line.push_back(line);
        l.column.push_back(col);
    }
    int widest = 0;
    for (int n : l.lineLength)
        widest = std::max(widest, n);
    l.size = r.length == 0 ? Vector2f() : Vector2f(float(widest) * l.advance, float(l.lineLength.size()) * l.lineHeight);
}

GUITextGenerator* FixedGetGenerator(const GUITextRequest& r)
{
    for (FixedLayout& l : s_Ring)
        if (SameRequest(l, r))
            return reinterpret_cast<GUITextGenerator*>(&l);
    FixedLayout* l;
    if (s_Ring.size() < kRingSize)
    {
        s_Ring.emplace_back();
        l = &s_Ring.back();
    }
    else
    {
        // A full ring overwrites its oldest-built slot, so a pointer handed out earlier for that
        // slot now describes the new text.
        l = &s_Ring[s_RingNext];
        s_RingNext = (s_RingNext + 1) % kRingSize;
    }
    Build(*l, r);
    return reinterpret_cast<GUITextGenerator*>(l);
}

const FixedLayout& Layout(GUITextGenerator* g) { return *reinterpret_cast<FixedLayout*>(g); }

Vector2f FixedRenderedSize(GUITextGenerator* g) { return Layout(g).size; }

Vector2f FixedCursorPosition(GUITextGenerator* g, const GUIRectf& rect, int32_t index)
{
    const FixedLayout& l = Layout(g);
    const size_t i = size_t(std::clamp<int32_t>(index, 0, int32_t(l.text.size())));
    return Vector2f(rect.x + float(l.column[i]) * l.advance, rect.y + float(l.line[i]) * l.lineHeight);
}

int32_t FixedCursorIndex(GUITextGenerator* g, const GUIRectf& rect, Vector2f point)
{
    const FixedLayout& l = Layout(g);
    const int lines = int(l.lineLength.size());
    const float row = l.lineHeight > 0.0f ? std::floor((point.y - rect.y) / l.lineHeight) : 0.0f;
    const int line = row < 0.0f ? 0 : (row >= float(lines) ? lines - 1 : int(row));
    // Adding half a cell picks the nearest gap between characters: with an advance of 8, x = 11
    // gives column 1 and x = 12 gives column 2.
    const float colF = l.advance > 0.0f ? std::floor((point.x - rect.x) / l.advance + 0.5f) : 0.0f;
    const int col = colF < 0.0f ? 0 : int(std::min(colF, float(l.lineLength[size_t(line)])));
    for (size_t i = 0; i < l.line.size(); ++i)
        if (l.line[i] == line && l.column[i] == col)
            return int32_t(i);
    return int32_t(l.text.size());
}

int32_t FixedCharactersThatFit(const uint16_t*, size_t length, int32_t, int32_t fontSize, int32_t, float width)
{
    const float advance = s_Advance * Scale(fontSize);
    if (!(width > 0.0f) || advance <= 0.0f)
        return 0;
    const float n = std::floor(width / advance);
    // Comparing as floats first keeps a huge width from overflowing the integer conversion.
    return n >= float(length) ? int32_t(length) : int32_t(n);
}

bool FixedFontExists(int32_t font) { return font != 0; }
int32_t FixedBuiltinFont() { return 1; }
void FixedFontMetrics(int32_t, float& lineSpacing, int32_t& fontSize)
{
    lineSpacing = s_LineHeight;
    fontSize = 16;
}
void FixedDraw(GUITextGenerator*, const GUIRectf&, const ColorRGBAf&, int32_t) { ++s_DrawCount; }

const GUITextFunctions kFixedFunctions = {&FixedFontExists,     &FixedBuiltinFont,       &FixedFontMetrics,
                                          &FixedGetGenerator,   &FixedRenderedSize,      &FixedCursorPosition,
                                          &FixedCursorIndex,    &FixedCharactersThatFit, &FixedDraw};
} // namespace

const GUITextFunctions* GetGUITextFunctions() { return s_Functions; }
void SetGUITextFunctions(const GUITextFunctions* functions) { s_Functions = functions; }

void InstallFixedAdvanceGUIText(float advance, float lineHeight)
{
    s_Advance = advance;
    s_LineHeight = lineHeight;
    s_Ring.clear();
    // Generators are addresses of ring elements, so the vector must never reallocate while it
    // fills; reserving the full size here guarantees that.
    s_Ring.reserve(kRingSize);
    s_RingNext = 0;
    s_DrawCount = 0;
    s_Functions = &kFixedFunctions;
}

int GetFixedAdvanceGUITextDrawCount() { return s_DrawCount; }
