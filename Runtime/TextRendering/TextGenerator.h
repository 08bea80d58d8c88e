// Text layout output records and the layout entry point of scripts and the canvas
// (TextGenerator::Populate). The records have the managed side's field order and widths.
#pragma once

#include <cstdint>
#include <string>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

class Font;

namespace TextRendering
{
struct UIVertex
{
    Vector3f position = Vector3f(0, 0, 0);
    Vector3f normal = Vector3f(0, 0, -1);
    Color32 color = Color32(255, 255, 255, 255);
    Vector2f uv0 = Vector2f(0, 0);
    Vector2f uv1 = Vector2f(0, 0);
    Vector4f tangent = Vector4f(1, 0, 0, -1);
};
static_assert(sizeof(UIVertex) == 60, "UIVertex is read by managed code as 60 bytes");

// Cursor position of a character (y down the page, negated for scripts) and its advance.
struct UICharInfo
{
    Vector2f cursorPos = Vector2f(0, 0);
    float charWidth = 0.0f;
};
static_assert(sizeof(UICharInfo) == 12, "UICharInfo is 12 bytes");

struct UILineInfo
{
    int32_t startCharIdx = 0;
    int32_t height = 0;
    float topY = 0.0f;
};
static_assert(sizeof(UILineInfo) == 12, "UILineInfo is 12 bytes");

// Anchor: 0-8 row-major (0 upper left ... 8 lower right). Overflow: 0 wrap / truncate, 1 none.
struct TextGenerationSettings
{
    Color32 color = Color32(255, 255, 255, 255);
    int fontSize = 0;
    int fontStyle = 0;
    bool richText = true;
    bool bestFit = false;
    float scaleFactor = 1.0f;
    float lineSpacing = 1.0f;
    int minSize = 0, maxSize = 0;
    int verticalOverflow = 0, horizontalOverflow = 0;
    bool updateBounds = false;
    int anchor = 0;
    Vector2f extents = Vector2f(0, 0);
    Vector2f pivot = Vector2f(0, 0);
    bool generateOutOfBounds = false;
    bool alignByGeometry = false;
};

// The result object behind a managed TextGenerator; every populate rewrites it.
struct TextGenerator
{
    dynamic_array<UIVertex> vertices{kMemDynamicArray};
    dynamic_array<UICharInfo> characters{kMemDynamicArray};
    dynamic_array<UILineInfo> lines{kMemDynamicArray};
    bool valid = false;
    float rectWidth = 0.0f, rectHeight = 0.0f;
    int vertexCount = 0;
    int fontSizeUsed = 0;

    // Lays the UTF-8 text out; with no font the valid flag stays clear and nothing else changes.
    // Returns the valid flag.
    bool Populate(const std::string& text, Font* font, const TextGenerationSettings& settings);
};

// Offset of a laid-out block inside extents (w, h) for the anchor and pivot; freeHeight is the
// room left below the text.
Vector3f GetAnchorOffset(Vector2f extents, int anchor, Vector2f pivot, bool snap, float freeHeight);
} // namespace TextRendering
