// The text layout engine: one quad per UTF-16 code unit plus a terminating quad, a cursor record
// per character, a record per line, per-material triangle lists and the laid-out size. Built for
// one layout: constructed, Prepare, Generate, read out, destroyed. Main thread.
//
// Layout coordinates: x right, y down from the first line's top; the mesh cache and Populate
// turn them into their own spaces.
#pragma once

#include <cstdint>
#include <vector>

#include "Runtime/Camera/Rectf.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Strings/UTF16String.h"
#include "Runtime/TextRendering/TextFormat.h"
#include "Runtime/TextRendering/TextGenerator.h"

class Font;

namespace TextRendering
{
struct TextMeshGeneratorEntry;

struct TextLayoutSettings
{
    Color32 color = Color32(255, 255, 255, 255);
    int size = 0; // requested; 0 = the font's own
    Vector2f extents = Vector2f(0, 0); // width limit (<= 0: no wrapping), height limit
    bool richText = true;
    int fontStyle = 0;
    float scaleFactor = 1.0f;
    float lineSpacing = 1.0f;
    float pixelsPerUnit = 1.0f;
    float sizeRatio = 1.0f;
    int alignment = 0; // 0 left, 1 centre, 2 right
    int tabSize = 4;
    bool pixelSnapping = false;
    bool generateOutOfBounds = false;
    bool alignByGeometry = false;
};

class TextMeshGenerator
{
public:
    static constexpr int kMaxMaterials = 8;
    static constexpr int kMaxCharacters = 16382; // 4 x (characters + 1) indices fit 16 bits

    // Vertices are written into `output`, which the caller sized (4 x characters + 4).
    TextMeshGenerator(const UTF16String& text, Font* font, const TextLayoutSettings& settings, dynamic_array<UIVertex>& output);

    // Parses tags, makes the glyphs available, sets the limits; false when not even one line
    // fits the height.
    bool Prepare();
    // Lays out every character; the fits flag.
    bool Generate();
    Rectf GetTextRect() const;
    // Fills the entry's mesh (created on first use) and cursor positions.
    void BuildMesh(TextMeshGeneratorEntry& entry) const;

    // Read-out.
    int GetCharacterLimit() const { return m_Limit; }
    int GetVertexCount() const { return int(m_Write); }
    const std::vector<Vector2f>& GetCursorPositions() const { return m_CursorPositions; }
    const std::vector<float>& GetCharacterWidths() const { return m_Widths; }
    const std::vector<UILineInfo>& GetLines() const { return m_Lines; }
    const std::vector<uint16_t>& GetTriangles(int material) const { return m_Triangles[material]; }
    int GetMaterialCount() const { return m_MaterialCount; }
    float GetCurrentLineHeight() const { return m_LineHeight; }
    int GetPixelSize() const { return m_PixelSize; }

private:
    float Snap(float v) const;
    float LineHeightOfSize(int size) const;
    bool ApplyFormatChanges(int& i);
    bool InsertImage(int n);
    bool InsertCharacter(int n, uint16_t c);
    void InsertSpace(int n);
    bool InsertTab(int n);
    bool InsertLineBreak(int n);
    bool WrapLine(int n);
    void AlignLine(int first, int last, int end);
    void CutOff(int m);
    void EmptyQuad(int n);
    UIVertex* Quad(int n) { return &m_Output[size_t(n) * 4]; }
    void AddTriangles(int n);
    void StoreLineHeight(int n, float h);

    const UTF16String& m_Text;
    Font* m_Font;
    TextLayoutSettings m_Settings;
    dynamic_array<UIVertex>& m_Output;
    int m_PixelSize = 0;

    std::vector<TextFormatChange> m_Changes;
    size_t m_NextChange = 0;
    std::vector<TextFormat> m_Stack;
    std::vector<uint16_t> m_Triangles[kMaxMaterials];
    int m_MaterialCount = 1;
    int m_Limit = 0;
    int m_PreviousChar = -1;
    int m_LineStart = 0, m_BreakPoint = 0, m_LastVisible = -1;
    int m_Whitespace = 0;
    float m_X = 0, m_Y = 0, m_Z = 0;
    float m_LineHeight = 0, m_DefaultLineHeight = 0, m_ExtraSpacing = 0;
    float m_LineWidth = 0, m_WidthSinceBreak = 0, m_XAtBreak = 0, m_Widest = 0;
    float m_TabWidth = 0;
    bool m_Fits = true;
    std::vector<Vector2f> m_CursorPositions;
    std::vector<float> m_Widths;
    std::vector<float> m_LineHeights;
    std::vector<UILineInfo> m_Lines;
    size_t m_Write = 0; // vertices written
};
} // namespace TextRendering
