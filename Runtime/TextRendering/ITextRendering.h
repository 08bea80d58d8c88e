// The text module as other engine parts reach it (GetITextRendering): cached text meshes for
// TextMesh and the immediate-mode GUI, cursor questions on them, and character counts.
#pragma once

#include <cstdint>

#include "Runtime/Camera/Rectf.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Strings/UTF16String.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Objects/ObjectDefines.h"

class Font;
class Mesh;

namespace TextRendering
{
// One laid-out text: a mesh in layout coordinates (y down), its size and a cursor position per
// character slot. Owned by the module's cache; dropped after 5 frames without use.
struct TextMeshGeneratorEntry
{
    Mesh* mesh = nullptr;
    InstanceID meshID = 0; // the mesh may be gone before the cache (the player frees every object first)
    InstanceID font = 0;
    Rectf textRect;
    int anchor = 0;
    bool pixelCorrect = false;
    float wrapWidth = 0.0f;
    int alignment = 0;
    float lineSpacing = 1.0f;
    float tabSize = 4.0f;
    bool richText = true;
    int fontSize = 0;
    float pixelsPerPoint = 1.0f;
    int fontStyle = 0;
    Color32 color;
    UTF16String text;
    dynamic_array<Vector2f> cursorPositions{kMemDynamicArray};
    unsigned lastUsedFrame = 0;
};

class ITextRendering
{
public:
    // anchor 0-8 (9: any, stored as 0); alignment 0-2 (3: the anchor's column).
    virtual TextMeshGeneratorEntry* GetTextMeshGenerator(const UTF16String& text, Font* font, int anchor, int alignment, bool richText,
                                                         bool pixelCorrect, Color32 color, int fontSize, int fontStyle, float wrapWidth,
                                                         float tabSize, float lineSpacing, float pixelsPerPoint) = 0;
    virtual Vector2f GetCursorPosition(TextMeshGeneratorEntry& entry, const Rectf& rect, int index) = 0;
    virtual int GetCursorIndexAtPosition(TextMeshGeneratorEntry& entry, const Rectf& rect, Vector2f point) = 0;
    virtual void ClearTextMeshGenerators() = 0;
    virtual int GetCharacterCountForWidth(Font* font, const uint16_t* text, int count, int fontSize, int fontStyle, float width) = 0;
};

// Where the laid-out text's origin lies inside the rectangle for the entry's anchor.
Vector2f GetEntryAnchorOffset(const TextMeshGeneratorEntry& entry, const Rectf& rect);
// Drops every cached layout, then regenerates every TextMesh.
void RefreshAllTextMeshes();
// The per-frame hook: drops layouts not used for more than 5 frames.
void CollectUnusedTextMeshGenerators();
size_t GetTextMeshGeneratorCount();
} // namespace TextRendering
