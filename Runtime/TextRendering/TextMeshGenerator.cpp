/*
 * Lays text out into one quad per character plus one for the end, with matching cursor positions,
 * widths and line records. The constructor sets the base format, Prepare parses the markup, caches
 * glyphs and sizes the arrays, and Generate then walks the text, placing characters at a pen (m_X,
 * m_Y) under the format on top of a stack. Lines are built from x 0 and aligned when WrapLine or
 * InsertLineBreak closes them. TextGenerator::Populate drives this, repeats it to find a
 * best-fitting size, and turns the y-down result into anchored, y-up output.
 */
#include "Runtime/TextRendering/TextMeshGenerator.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/TextRendering/Font.h"

namespace TextRendering
{
namespace
{
// A float size as an int, truncated; negative and NaN sizes are 0 and the int range bounds the
// rest (the font caps the sizes it rasterises at, line heights cap at 500 themselves).
int TruncatedSize(float v)
{
    // Written as a negated test so that NaN, for which any comparison with > is false, gives 0
    // too.
    if (!(v > 0.0f))
        return 0;
    // 2147483520 is the largest float below 2^31; converting a larger one to int would be
    // undefined.
    return v >= 2147483520.0f ? 2147483520 : int(v);
}

// The sizes a populate asks for, capped at the largest font size.
int ClampedSize(float v) { return std::min(TruncatedSize(v), Font::kMaxFontSize); }

// A line height as the int of a line record: truncated, NaN as 0, within the int range.
int32_t LineHeightInt(float h)
{
    // NaN is the one value that differs from itself.
    if (!(h == h))
        return 0;
    return int32_t(std::clamp(std::trunc(h), -2147483520.0f, 2147483520.0f));
}

// Counts bytes, which are at least as many as the UTF-16 units they decode to (four bytes give two
// units), so a buffer sized from it has room.
size_t Utf8Length(const std::string& text) { return text.size(); }
} // namespace

// Writes straight into output, whose size on entry also limits how many characters Prepare
// accepts.
TextMeshGenerator::TextMeshGenerator(const UTF16String& text, Font* font, const TextLayoutSettings& settings,
                                     dynamic_array<UIVertex>& output)
    : m_Text(text), m_Font(font), m_Settings(settings), m_Output(output)
{
    // Size 0 asks for the font's own size.
    const int requested = settings.size != 0 ? settings.size : (font != nullptr ? font->m_FontSize : 0);
    // Rounds to the nearest pixel: size 20 with ratio 0.625 is 12.5 and becomes 13.
    m_PixelSize = TruncatedSize(std::floor(float(requested) * settings.sizeRatio + 0.5f));
    TextFormat bottom;
    bottom.style = settings.fontStyle;
    bottom.color = settings.color;
    bottom.size = m_PixelSize;
    bottom.material = 0;
    // This bottom entry is not popped by ApplyFormatChanges, so m_Stack.back() is valid throughout
    // the layout.
    m_Stack.push_back(bottom);
}

// Rounds to the nearest multiple of 1 / pixelsPerUnit: at 2 pixels per unit, 1.3 gives floor(3.1)
// / 2 = 1.5. A pixelsPerUnit that isn't positive passes the value through, which also avoids a
// division by zero.
float TextMeshGenerator::Snap(float v) const
{
    if (!m_Settings.pixelSnapping || !(m_Settings.pixelsPerUnit > 0.0f))
        return v;
    return std::floor(v * m_Settings.pixelsPerUnit + 0.5f) / m_Settings.pixelsPerUnit;
}

// Scales the font's line spacing with the size: a font of size 16 with spacing 20 gives 40 at size
// 32. If either size is 0 the spacing is used as it is.
float TextMeshGenerator::LineHeightOfSize(int size) const
{
    if (m_Font == nullptr)
        return 0.0f;
    if (size != 0 && m_Font->m_FontSize != 0)
        return float(std::min(size, Font::kMaxFontSize)) * m_Font->m_LineSpacing / float(m_Font->m_FontSize);
    return m_Font->m_LineSpacing;
}

// Has to run before Generate. It returns false when a first line at the base size is already
// taller than the extents, and Populate then skips Generate.
bool TextMeshGenerator::Prepare()
{
    const int length = std::max(0, m_Text.length);
    if (m_Settings.richText)
        m_Changes = ParseFormatChanges(m_Text.text, length);
    m_MaterialCount = 1;
    for (TextFormatChange& change : m_Changes)
    {
        // Turns the size in a tag into pixels. The ratio lets sized runs shrink with the rest of
        // the text during best fit: 40 with scaleFactor 1 and ratio 0.5 becomes 20.
        if ((change.flags & kFormatSize) != 0)
            change.format.size = change.format.size != 0
                                     ? TruncatedSize(float(change.format.size) * m_Settings.scaleFactor * m_Settings.sizeRatio)
                                     : TruncatedSize(float(m_PixelSize) * m_Settings.scaleFactor);
        if ((change.flags & (kFormatMaterial | kFormatImage)) != 0)
        {
            // Compared as unsigned, so a negative number is caught as well and falls back to
            // material 0.
            if (unsigned(change.format.material) >= unsigned(kMaxMaterials))
            {
                ReportLogMessage(FormatLogString("Only %d materials are allowed per TextMesh.", kMaxMaterials).c_str(), 0, __FILE__,
                                 __LINE__, kLogModeScriptingWarning, 0);
                change.format.material = 0;
            }
            m_MaterialCount = std::max(m_MaterialCount, change.format.material + 1);
        }
    }

    float spaceAdvance = 0.0f;
    if (m_Font != nullptr)
    {
        // Glyph caching may rebuild the texture and regenerate text meshes: nothing may be
        // destroyed meanwhile.
        const bool wasForbidden = IsDestroyImmediateForbidden();
        SetDestroyImmediateForbidden(true);
        const uint16_t space = ' ';
        // The space is cached separately because the tab width below needs its advance even when
        // the text holds no space.
        m_Font->CacheCharactersInTexture(&space, 1, m_PixelSize, m_Settings.fontStyle, {}, m_Settings.pixelsPerUnit);
        m_Font->CacheCharactersInTexture(m_Text.text, length, m_PixelSize, m_Settings.fontStyle, m_Changes, m_Settings.pixelsPerUnit);
        // Puts back the earlier state instead of clearing it, as the caller may already have
        // forbidden destruction.
        SetDestroyImmediateForbidden(wasForbidden);
        spaceAdvance = m_Font->GetCharacterAdvance(' ', m_PixelSize, m_Settings.fontStyle);
    }
    // A space without an advance counts as 4. With an advance of 5 and a tabSize of 4, tab stops
    // lie 20 apart.
    m_TabWidth = std::trunc(float(m_Settings.tabSize) * (spaceAdvance != 0.0f ? spaceAdvance : 4.0f));

    m_DefaultLineHeight = m_LineHeight = LineHeightOfSize(m_PixelSize);
    // A lineSpacing of 1.5 on a height of 20 adds 10 after each line; a value below 1 makes this
    // negative and pulls lines together.
    m_ExtraSpacing = m_DefaultLineHeight * (m_Settings.lineSpacing - 1.0f);
    m_X = m_Y = m_Z = 0.0f;
    m_Widest = m_LineWidth = m_WidthSinceBreak = 0.0f;

    // Holds back four vertices for the quad at the end position: 44 vertices leave room for 10
    // characters.
    m_Limit = std::min(int((m_Output.size() >= 4 ? m_Output.size() - 4 : 0) / 4), length);
    // Triangle indices are 16 bits wide, so the vertex count, end quad included, has to stay below
    // 65536. The product is taken in 64 bits so it can't overflow.
    if (4 * int64_t(m_Limit) + 4 >= 65536)
    {
        ErrorString("String too long for TextMeshGenerator. Cutting off characters.");
        m_Limit = kMaxCharacters;
    }
    // One entry more than there are characters, for the cursor at the end of the text.
    m_CursorPositions.assign(size_t(m_Limit) + 1, Vector2f(0, 0));
    m_Widths.assign(size_t(m_Limit) + 1, 0.0f);
    m_LineHeights.assign(size_t(m_Limit) + 1, 0.0f);
    m_Write = 0;
    m_Fits = Snap(m_DefaultLineHeight) <= m_Settings.extents.y;
    return m_Fits;
}

void TextMeshGenerator::StoreLineHeight(int n, float h)
{
    if (n >= 0 && size_t(n) < m_LineHeights.size())
        m_LineHeights[size_t(n)] = h;
}

// Spaces, tabs, line breaks and markup get a quad without area and without triangles, so that quad
// n belongs to character n. Wrapping and alignment index quads by character and rely on this.
void TextMeshGenerator::EmptyQuad(int n)
{
    UIVertex* q = Quad(n);
    for (int k = 0; k < 4; ++k)
    {
        q[k].position = Vector3f(m_X, m_Y, m_Z);
        q[k].color = m_Stack.back().color;
        q[k].uv0 = Vector2f(0, 0);
    }
    m_Write = std::max(m_Write, size_t(n + 1) * 4);
}

// Corners run from top left to top right, bottom right and bottom left, and corner 0 is shared by
// both triangles. They go into the list of the current material, so each material has its own
// indices.
void TextMeshGenerator::AddTriangles(int n)
{
    const int material = std::clamp(m_Stack.back().material, 0, kMaxMaterials - 1);
    const uint16_t base = uint16_t(4 * n);
    const uint16_t indices[6] = {uint16_t(base + 1), uint16_t(base + 2), base, uint16_t(base + 2), uint16_t(base + 3), base};
    m_Triangles[material].insert(m_Triangles[material].end(), indices, indices + 6);
}

// Applies the tags that start at or before i and moves i past their characters, which take up no
// room. It returns false when an inline image wraps onto a line that isn't allowed. i may end at
// m_Limit, which Generate then handles as the end of the text.
bool TextMeshGenerator::ApplyFormatChanges(int& i)
{
    while (m_NextChange < m_Changes.size() && m_Changes[m_NextChange].start <= i)
    {
        const TextFormatChange& change = m_Changes[m_NextChange++];
        if ((change.flags & kFormatClosing) != 0)
        {
            if (m_Stack.size() > 1)
                m_Stack.pop_back();
        }
        else
        {
            // Starting from the current top lets nested tags add up: italic inside bold gives
            // style 3, and closing it returns to 1.
            TextFormat top = m_Stack.back();
            if ((change.flags & kFormatBold) != 0)
                top.style |= 1;
            if ((change.flags & kFormatItalic) != 0)
                top.style |= 2;
            if ((change.flags & kFormatColor) != 0)
                top.color = change.format.color;
            if ((change.flags & kFormatSize) != 0)
                top.size = change.format.size;
            if ((change.flags & kFormatMaterial) != 0)
                top.material = change.format.material;
            top.imageRect = change.format.imageRect;
            m_Stack.push_back(top);
        }
        // The image takes the place of the tag's first character and the loop below hides the
        // rest: a quad tag at 5 with length 20 draws at 5 and leaves 6 to 24 empty.
        if ((change.flags & (kFormatClosing | kFormatImage)) == kFormatImage && i < m_Limit)
        {
            m_CursorPositions[size_t(i)] = Vector2f(m_X, m_Y);
            if (!InsertImage(i))
                return false;
            ++i;
        }
        for (; i <= change.start + change.length - 1 && i < m_Limit; ++i)
        {
            m_CursorPositions[size_t(i)] = Vector2f(m_X, m_Y);
            EmptyQuad(i);
            m_Widths[size_t(i)] = 0.0f;
            StoreLineHeight(i, 0.0f);
        }
    }
    // Comes after the tags, so character i counts with the size that is in force for it.
    StoreLineHeight(i, LineHeightOfSize(m_Stack.back().size));
    return true;
}

bool TextMeshGenerator::Generate()
{
    // Goes one step past the last character on purpose: at i == m_Limit the last line is closed as
    // if a line break stood there.
    for (int i = 0; i <= m_Limit; ++i)
    {
        if (!ApplyFormatChanges(i))
            return false;
        m_CursorPositions[size_t(i)] = Vector2f(m_X, m_Y);
        if (i < m_Limit)
        {
            const uint16_t c = m_Text.text[i];
            if (c == '\t')
            {
                if (!InsertTab(i))
                    return false;
                continue;
            }
            if (c == ' ')
            {
                InsertSpace(i);
                continue;
            }
            if (c != '\n')
            {
                if (!InsertCharacter(i, c))
                    return false;
                continue;
            }
        }
        if (!InsertLineBreak(i))
        {
            m_Fits = m_Fits && i == m_Limit;
            if (!m_Settings.generateOutOfBounds)
                return m_Fits;
        }
    }
    return m_Fits;
}

bool TextMeshGenerator::InsertImage(int n)
{
    const TextFormat& format = m_Stack.back();
    const float fontSize = m_Font != nullptr ? float(m_Font->m_FontSize) : 0.0f;
    const float ascent = m_Font != nullptr ? m_Font->m_Ascent : 0.0f;
    float s = Snap(float(format.size));
    // A size of 0 falls back to the font's size, or to its ascent if that is 0 as well.
    if (s == 0.0f)
        s = fontSize != 0.0f ? fontSize : Snap(ascent);
    // The part of the font size below the ascent, by which the image hangs under the baseline:
    // with size 16 and ascent 12, an image of 16 spans y -12 to 4.
    const float b = Snap(fontSize - ascent);
    const Rectf& r = format.imageRect;
    // The width follows the proportions of the uv rectangle: 2 by 1 at height 16 is 32 wide. A
    // rectangle without height gives no width instead of a division by zero.
    const float w = r.height != 0.0f ? Snap(s * (r.width / r.height)) : 0.0f;
    UIVertex* q = Quad(n);
    const Vector3f corners[4] = {Vector3f(m_X, m_Y + b - s, m_Z), Vector3f(m_X + w, m_Y + b - s, m_Z), Vector3f(m_X + w, m_Y + b, m_Z),
                                 Vector3f(m_X, m_Y + b, m_Z)};
    // uv y points up while layout y points down, so the top corners take the larger v.
    const Vector2f uvs[4] = {Vector2f(r.x, r.y + r.height), Vector2f(r.x + r.width, r.y + r.height), Vector2f(r.x + r.width, r.y),
                             Vector2f(r.x, r.y)};
    for (int k = 0; k < 4; ++k)
    {
        q[k].position = corners[k];
        q[k].color = format.color;
        q[k].uv0 = uvs[k];
    }
    m_Write = std::max(m_Write, size_t(n + 1) * 4);
    AddTriangles(n);
    const float h = LineHeightOfSize(TruncatedSize(s));
    m_LineHeight = std::max(m_LineHeight, h);
    StoreLineHeight(n, h);
    m_Widths[size_t(n)] = w;
    // An image after whitespace is a place to break the line, like the start of a word.
    if (m_Whitespace >= 1)
    {
        m_Whitespace = 0;
        m_BreakPoint = n;
        m_XAtBreak = m_X;
    }
    if (m_Settings.extents.x > 0.0f && m_X + w > m_Settings.extents.x && !WrapLine(n))
        return false;
    m_LineWidth += w;
    m_X += w;
    m_WidthSinceBreak += w;
    // Keeps the next character from being kerned against the one before the image.
    m_PreviousChar = 0;
    return true;
}

// Places the glyph at the pen first and checks the width afterwards, so WrapLine can move the
// finished quad. It returns false when the wrapped line isn't allowed below the extents.
bool TextMeshGenerator::InsertCharacter(int n, uint16_t c)
{
    const TextFormat& format = m_Stack.back();
    Rectf vert, uv;
    bool flipped = false;
    float a = 0.0f;
    if (m_Font != nullptr)
    {
        m_Font->GetCharacterRenderInfo(c, format.size, format.style, vert, uv, flipped);
        a = Snap(m_Font->GetCharacterAdvance(c, format.size, format.style));
    }
    m_Widths[size_t(n)] = a;
    // A glyph with nothing to draw gets a flat quad as wide as its advance, so its edges still
    // serve alignment by geometry.
    if (vert.width == 0.0f)
    {
        vert.width = a;
        vert.height = 0.0f;
    }
    const float left = Snap(vert.x), right = Snap(vert.x + vert.width);
    // Glyph rectangles have y pointing up and the layout has it pointing down, hence the signs.
    const float top = Snap(-vert.y), bottom = Snap(-(vert.y + vert.height));

    if (m_Font != nullptr && !m_Font->m_KerningValues.empty() && m_PreviousChar != -1)
    {
        float k = 0.0f;
        if (m_Font->GetKerning(uint16_t(m_PreviousChar), c, k))
        {
            // Kerning values belong to the font's own size and scale with the text: -1 at size 16
            // becomes -2 at 32.
            if (m_PixelSize != 0 && m_Font->m_FontSize != 0)
                k *= float(format.size) / float(m_Font->m_FontSize);
            k = Snap(k);
            m_X += k;
            m_LineWidth += k;
            m_WidthSinceBreak += k;
        }
    }

    UIVertex* q = Quad(n);
    q[0].position = Vector3f(m_X + left, m_Y + top, m_Z);
    q[1].position = Vector3f(m_X + right, m_Y + top, m_Z);
    q[2].position = Vector3f(m_X + right, m_Y + bottom, m_Z);
    q[3].position = Vector3f(m_X + left, m_Y + bottom, m_Z);
    const float uvLeft = uv.x, uvRight = uv.x + uv.width, uvBottom = uv.y, uvTop = uv.y + uv.height;
    // A flipped glyph lies on its side in the texture, so going from corner 0 to corner 1 changes
    // v and not u.
    if (!flipped)
    {
        q[0].uv0 = Vector2f(uvLeft, uvTop);
        q[1].uv0 = Vector2f(uvRight, uvTop);
        q[2].uv0 = Vector2f(uvRight, uvBottom);
        q[3].uv0 = Vector2f(uvLeft, uvBottom);
    }
    else
    {
        q[0].uv0 = Vector2f(uvRight, uvBottom);
        q[1].uv0 = Vector2f(uvRight, uvTop);
        q[2].uv0 = Vector2f(uvLeft, uvTop);
        q[3].uv0 = Vector2f(uvLeft, uvBottom);
    }
    for (int k = 0; k < 4; ++k)
        q[k].color = format.color;
    m_Write = std::max(m_Write, size_t(n + 1) * 4);
    AddTriangles(n);

    m_LineHeight = std::max(m_LineHeight, m_LineHeights[size_t(n)]);
    // The first visible character after whitespace starts a word. If the line overflows later,
    // WrapLine breaks here, and m_XAtBreak is how far the word has to move left.
    if (m_Whitespace >= 1)
    {
        m_Whitespace = 0;
        m_BreakPoint = n;
        m_XAtBreak = m_X;
    }
    // A width limit of 0 or less turns wrapping off. The advance is added after the check because
    // WrapLine moves the pen to the new line.
    if (m_Settings.extents.x > 0.0f && m_X + a > m_Settings.extents.x && !WrapLine(n))
        return false;
    m_WidthSinceBreak += a;
    m_X += a;
    m_LineWidth += a;
    m_PreviousChar = c;
    return true;
}

void TextMeshGenerator::InsertSpace(int n)
{
    const TextFormat& format = m_Stack.back();
    const float a = m_Font != nullptr ? Snap(m_Font->GetCharacterAdvance(' ', format.size, format.style)) : 0.0f;
    EmptyQuad(n);
    UIVertex* q = Quad(n);
    // Stretches the quad over the advance, so the space has a width but no height.
    q[1].position.x += a;
    q[2].position.x += a;
    m_Widths[size_t(n)] = a;
    // The first space of a run remembers the character before it, so spaces at the end of a
    // wrapped line don't count in its alignment.
    if (m_Whitespace++ == 0)
        m_LastVisible = n - 1;
    m_LineWidth += a;
    // The next word starts after this space, so its width is counted from 0.
    m_WidthSinceBreak = 0.0f;
    m_X += a;
}

bool TextMeshGenerator::InsertTab(int n)
{
    if (m_Whitespace++ == 0)
        m_LastVisible = n;
    const float before = m_X;
    float stop = 0.0f;
    if (m_TabWidth > 0.0f)
    {
        // Moves on to the next stop even when the pen is already on one: with stops 20 apart, 7
        // goes to 20 and 20 goes to 40.
        const float k = std::floor(m_X / m_TabWidth) + 1.0f;
        stop = k * m_TabWidth;
        m_X = m_LineWidth = Snap(stop);
    }
    else
        m_X = m_LineWidth = 0.0f;
    EmptyQuad(n);
    // The distance advanced: a wrapped line that ends at the tab then ends at its stop.
    m_Widths[size_t(n)] = m_X - before;
    m_WidthSinceBreak = 0.0f;
    if (m_Settings.extents.x > 0.0f && m_TabWidth > 0.0f && stop > m_Settings.extents.x)
        return WrapLine(n);
    return true;
}

// Closes the line before m_BreakPoint and carries the characters from there up to n over to a new
// line. It returns false, after cutting the text, when the new line would end below the extents
// and nothing may be generated there.
bool TextMeshGenerator::WrapLine(int n)
{
    if (m_BreakPoint == m_LineStart)
    {
        // No space on the line: break before the character that crossed the limit.
        m_BreakPoint = n;
        m_WidthSinceBreak = 0.0f;
        m_XAtBreak = m_X;
        m_LastVisible = n - 1;
        // Splitting a word counts as not fitting, so best fit goes on to a smaller size.
        m_Fits = false;
    }
    // Takes the height from the characters that stay, so a tall one that is carried over doesn't
    // enlarge this line. The loop after it does the same for the new line.
    float h = m_LineHeights[size_t(m_LineStart)];
    for (int j = m_LineStart; j < m_BreakPoint; ++j)
        h = std::max(h, m_LineHeights[size_t(j)]);
    m_LineHeight = m_DefaultLineHeight;
    for (int j = m_BreakPoint; j <= n; ++j)
        m_LineHeight = std::max(m_LineHeight, m_LineHeights[size_t(j)]);

    const float lineSpacing = m_Font != nullptr ? m_Font->m_LineSpacing : 0.0f;
    // Quads were placed with their baseline at m_Y; this moves them down by the ascent at the
    // line's height. Height 40, spacing 20 and ascent 15 give 30. Cursor positions aren't moved
    // and so mark the top of the line.
    const float d = lineSpacing != 0.0f ? Snap(h / lineSpacing * m_Font->m_Ascent) : 0.0f;
    for (int j = m_LineStart; j < m_BreakPoint; ++j)
        for (int k = 0; k < 4; ++k)
            Quad(j)[k].position.y += d;
    m_Lines.push_back(UILineInfo{m_LineStart, LineHeightInt(h), m_Y});
    // Aligns the characters that stay while the carried ones still have their old positions.
    AlignLine(m_LineStart, m_LastVisible, m_BreakPoint - 1);
    m_Widest = std::max(m_Widest, m_XAtBreak);

    const float step = Snap(h) + Snap(m_ExtraSpacing);
    m_Y += step;
    if (m_Y + Snap(m_LineHeight) > m_Settings.extents.y)
    {
        m_Fits = false;
        if (!m_Settings.generateOutOfBounds)
        {
            CutOff(m_BreakPoint);
            return false;
        }
    }
    // Moves the carried characters to the start of the next line: with the break at x 50, one at
    // 80 lands at 30. Their quads get the ascent later, when their own line closes.
    for (int j = m_BreakPoint; j <= n; ++j)
    {
        for (int k = 0; k < 4; ++k)
        {
            Quad(j)[k].position.x -= m_XAtBreak;
            Quad(j)[k].position.y += step;
        }
        m_CursorPositions[size_t(j)].x -= m_XAtBreak;
        m_CursorPositions[size_t(j)].y += step;
    }
    m_X -= m_XAtBreak;
    m_LineWidth = m_WidthSinceBreak;
    // m_BreakPoint equal to m_LineStart tells the next WrapLine that this line has no space to
    // break at yet.
    m_LineStart = m_LastVisible = m_BreakPoint;
    m_XAtBreak = 0.0f;
    return true;
}

// Closes the line for a line break or the end of the text. Unlike in WrapLine nothing is carried
// over, so the line's full height and width are already known.
bool TextMeshGenerator::InsertLineBreak(int n)
{
    EmptyQuad(n);
    m_Widths[size_t(n)] = 0.0f;
    // Measures up to n - 1 but moves n as well, which keeps the cursor of the break at the end of
    // its line. On an empty line nothing moves.
    AlignLine(m_LineStart, n - 1, n);
    const float lineSpacing = m_Font != nullptr ? m_Font->m_LineSpacing : 0.0f;
    const float d = lineSpacing != 0.0f ? Snap(m_LineHeight / lineSpacing * m_Font->m_Ascent) : 0.0f;
    for (int j = m_LineStart; j <= n; ++j)
        for (int k = 0; k < 4; ++k)
            Quad(j)[k].position.y += d;
    m_Lines.push_back(UILineInfo{m_LineStart, LineHeightInt(m_LineHeight), m_Y});
    m_Widest = std::max(m_Widest, m_LineWidth);
    if (m_Y + Snap(m_LineHeight) > m_Settings.extents.y && !m_Settings.generateOutOfBounds)
    {
        // Drops the line from its first character, as it would be cut through by the lower edge.
        CutOff(m_LineStart);
        return false;
    }
    m_Y += Snap(m_LineHeight) + Snap(m_ExtraSpacing);
    m_X = m_LineWidth = 0.0f;
    m_Whitespace = 0;
    m_LineHeight = m_DefaultLineHeight;
    m_LineStart = m_BreakPoint = m_LastVisible = n + 1;
    return true;
}

// Measures first to last and moves first to end, so trailing spaces move along without being
// counted. A line from 0 to 50 moves by 0 when left-aligned, by -25 when centred and by -50 when
// right-aligned, which puts its start, middle or end at x 0.
void TextMeshGenerator::AlignLine(int first, int last, int end)
{
    if (last < first)
        return;
    float start, finish;
    // By geometry the visible glyph edges count; otherwise the cursor and advance do, including
    // the blank space beside a glyph.
    if (m_Settings.alignByGeometry)
    {
        start = Quad(first)[0].position.x;
        finish = Quad(last)[1].position.x;
    }
    else
    {
        start = m_CursorPositions[size_t(first)].x;
        finish = m_CursorPositions[size_t(last)].x + m_Widths[size_t(last)];
    }
    float shift;
    switch (m_Settings.alignment)
    {
        case 0: shift = -Snap(start); break;
        case 1: shift = -Snap((start + finish) * 0.5f); break;
        case 2: shift = -Snap(finish); break;
        default: return;
    }
    for (int j = first; j <= end; ++j)
    {
        for (int k = 0; k < 4; ++k)
            Quad(j)[k].position.x += shift;
        m_CursorPositions[size_t(j)].x += shift;
    }
}

// Keeps the m characters before the cut. The written count still includes one quad more: with m =
// 10 it becomes 44, while the other arrays hold 10 entries.
void TextMeshGenerator::CutOff(int m)
{
    m_Write = size_t(m + 1) * 4;
    m_CursorPositions.resize(size_t(m));
    m_Widths.resize(size_t(m));
    m_LineHeights.resize(size_t(m));
}

Rectf TextMeshGenerator::GetTextRect() const
{
    // m_Y already includes the extra spacing after the last line, which isn't part of the text
    // block.
    const float height = m_Y - Snap(m_ExtraSpacing);
    const float widest = Snap(m_Widest);
    switch (m_Settings.alignment)
    {
        case 0: return Rectf(0, 0, widest, height);
        // Centred lines lie around x 0, so a width of 40 starts at -20.
        case 1: return Rectf(-Snap(m_Widest * 0.5f), 0, std::fabs(widest), height);
        case 2: return Rectf(-widest, 0, std::fabs(widest), height);
        default: return Rectf(0, 0, 0, height);
    }
}

Vector3f GetAnchorOffset(Vector2f extents, int anchor, Vector2f pivot, bool snap, float freeHeight)
{
    // Anchor 5 splits into column 2 and row 1, right and middle. A number outside 0 to 8 counts as
    // upper left.
    const bool known = anchor >= 0 && anchor <= 8;
    const int column = known ? anchor % 3 : 0, row = known ? anchor / 3 : 0;
    // AlignLine left each line's start, middle or end at x 0, and this moves that point to the
    // matching place in the extents.
    float x = column == 0 ? 0.0f : column == 1 ? extents.x * 0.5f : extents.x;
    if (snap)
        x = std::floor(x + 0.5f);
    x -= pivot.x * extents.x;
    float y = row == 0 ? 0.0f : row == 1 ? freeHeight * 0.5f : freeHeight;
    if (snap)
        y = std::floor(y + 0.5f);
    // The pivot counts from the bottom and layout y from the top, hence 1 - pivot.y.
    y -= (1.0f - pivot.y) * extents.y;
    return Vector3f(x, y, 0.0f);
}

// Lays the text out once, or repeatedly when searching for the best size, then applies the anchor
// and flips y for vertices, cursors and lines alike.
bool TextGenerator::Populate(const std::string& text, Font* font, const TextGenerationSettings& s)
{
    valid = false;
    if (font == nullptr)
        return false;
    const int column = s.anchor >= 0 && s.anchor <= 8 ? s.anchor % 3 : 0;
    // The small addition keeps rounding from pushing text that fits exactly over the limit.
    const Vector2f scaled(s.extents.x * s.scaleFactor + 0.0001f, s.extents.y * s.scaleFactor + 0.0001f);
    const float heightLimit = s.verticalOverflow == 1 ? FLT_MAX : scaled.y;
    const float widthLimit = s.horizontalOverflow == 1 ? FLT_MAX : scaled.x;
    // Without a limit on at least one axis there is nothing for best fit to test against.
    const bool bestFit = s.bestFit && !(s.verticalOverflow == 1 && s.horizontalOverflow == 1);
    const int size = ClampedSize(std::floor(float(s.fontSize) * s.scaleFactor));
    int lo = ClampedSize(std::floor(float(s.minSize) * s.scaleFactor));
    int hi = ClampedSize(std::floor(float(std::max(s.minSize, s.maxSize)) * s.scaleFactor));
    // The search starts from the requested size, brought into the range. The inner min keeps the
    // lower bound from exceeding the upper, which std::clamp requires.
    int trial = bestFit ? std::clamp(size, std::min(lo, hi), hi) : size;
    const int initial = trial;

    const UTF16String utf16(text.c_str());
    std::unique_ptr<TextMeshGenerator> generator;
    for (;;)
    {
        // One quad per byte and one for the end. Prepare derives its character limit from this
        // size.
        vertices.resize_initialized(4 * Utf8Length(text) + 4, UIVertex());
        TextLayoutSettings layout;
        layout.color = s.color;
        layout.size = initial;
        // The size stays fixed and the ratio carries the trial, so that size tags scale too:
        // initial 20 and trial 15 give 0.75.
        layout.sizeRatio = initial != 0 ? float(trial) / float(initial) : 1.0f;
        layout.extents = Vector2f(widthLimit, heightLimit);
        layout.richText = s.richText;
        layout.fontStyle = s.fontStyle;
        layout.scaleFactor = s.scaleFactor;
        layout.lineSpacing = s.lineSpacing;
        layout.pixelsPerUnit = 1.0f;
        layout.alignment = column;
        layout.tabSize = 4;
        layout.pixelSnapping = true;
        layout.generateOutOfBounds = s.generateOutOfBounds;
        layout.alignByGeometry = s.alignByGeometry;
        generator = std::make_unique<TextMeshGenerator>(utf16, font, layout, vertices);
        const bool fits = generator->Prepare() ? generator->Generate() : false;
        // A binary search: a fit raises lo to the trial and a miss lowers hi below it. Once they
        // meet, one more pass lays the text out at the size found, so the result belongs to that
        // size. The minimum is used even if it doesn't fit.
        if (bestFit && lo < hi)
        {
            if (fits)
                lo = trial;
            else
                hi = trial - 1;
            // Rounding the middle up makes the search end: with lo 10 and hi 11 it tries 11, and
            // rounding down would try 10 forever.
            trial = lo + (hi - lo + 1) / 2;
            continue;
        }
        break;
    }

    int anchor = s.anchor;
    // When a single line is taller than the box, the text hangs from the top but keeps its column:
    // 7 becomes 1.
    if (generator->GetCurrentLineHeight() > heightLimit && anchor >= 3 && anchor <= 8)
        anchor %= 3;
    const Rectf rect = generator->GetTextRect();
    // With updateBounds, an axis without a limit takes the size of the text instead of the
    // requested one.
    const Vector2f extents(s.updateBounds && s.horizontalOverflow == 1 ? rect.width : scaled.x,
                           s.updateBounds && s.verticalOverflow == 1 ? rect.height : scaled.y);
    const Vector3f offset = GetAnchorOffset(extents, anchor, s.pivot, true, extents.y - rect.height);

    const size_t count = std::min(size_t(generator->GetVertexCount()), vertices.size());
    for (size_t i = 0; i < count; ++i)
    {
        Vector3f& p = vertices[i].position;
        p.x += offset.x;
        // The offset is in the layout's y-down space, so it is added before the sign changes.
        p.y = -(p.y + offset.y);
        p.z += offset.z;
    }
    // Trims the buffer, which was sized by bytes, to the vertices in use.
    vertices.resize_initialized(count, UIVertex());
    const std::vector<Vector2f>& cursors = generator->GetCursorPositions();
    const std::vector<float>& widths = generator->GetCharacterWidths();
    characters.resize_initialized(cursors.size(), UICharInfo());
    for (size_t i = 0; i < cursors.size(); ++i)
    {
        characters[i].cursorPos = Vector2f(cursors[i].x + offset.x, -(cursors[i].y + offset.y));
        characters[i].charWidth = i < widths.size() ? widths[i] : 0.0f;
    }
    const std::vector<UILineInfo>& laidLines = generator->GetLines();
    lines.resize_initialized(laidLines.size(), UILineInfo());
    for (size_t i = 0; i < laidLines.size(); ++i)
    {
        lines[i] = laidLines[i];
        // Lines need the same offset and sign change as the vertices, or their tops wouldn't match
        // the quads.
        lines[i].topY = -(laidLines[i].topY + offset.y);
    }
    rectWidth = extents.x;
    rectHeight = extents.y;
    vertexCount = int(count);
    fontSizeUsed = trial;
    valid = true;
    return valid;
}
} // namespace TextRendering
