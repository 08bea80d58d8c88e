// Rich-text markup: the format state a tag sets and the parsed tag records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Camera/Rectf.h"
#include "Runtime/Math/Color.h"

namespace TextRendering
{
// One entry of the layout's format stack.
struct TextFormat
{
    int style = 0; // 1 bold, 2 italic
    Color32 color = Color32(255, 255, 255, 255);
    int size = 0;     // pixels; 0 = the layout's own size
    int material = 0; // 0..7
    Rectf imageRect = Rectf(0, 0, 1, 1); // uv rectangle of an inline image
};

enum TextFormatFlags : uint32_t
{
    kFormatBold = 0x1,
    kFormatItalic = 0x2,
    kFormatColor = 0x4,
    kFormatSize = 0x8,
    kFormatMaterial = 0x10,
    kFormatImage = 0x20,
    kFormatClosing = 0x8000,
};

// A parsed tag: characters [start, start + length) are markup.
struct TextFormatChange
{
    int start = 0;
    int length = 0;
    TextFormat format;
    uint32_t flags = 0;
};

// "#rgb", "#rgba", "#rrggbb", "#rrggbbaa" or a colour name, in any letter case; false otherwise.
bool ParseColorString(const std::string& value, Color32& color);

// Every tag of the text in order; empty when the text has no valid markup (unbalanced or crossed
// tags drop every record, so the markup then shows as plain characters).
std::vector<TextFormatChange> ParseFormatChanges(const uint16_t* text, int length);
} // namespace TextRendering
