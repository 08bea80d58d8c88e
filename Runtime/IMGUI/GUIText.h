// What the GUI needs of text: fonts by instance id, laid-out text (a generator the text module
// caches by its request), cursor geometry, and drawing a laid-out text. The text module fills
// this table when it starts (SetGUITextFunctions); until then the GUI measures and draws no text.
// InstallFixedAdvanceGUIText puts in a plain stand-in (every character one fixed advance wide,
// one fixed line high) for tests and for builds without fonts. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Runtime/IMGUI/GUIClipStack.h"
#include "Runtime/Math/Color.h"

struct GUITextRequest
{
    const uint16_t* text = nullptr;
    size_t length = 0;
    int32_t font = 0;        // instance id of a Font that resolves
    int32_t alignment = 0;   // TextAnchor 0-8
    bool richText = true;
    uint32_t color = 0xFFFFFFFFu; // packed Color32
    int32_t fontSize = 0;    // 0 = the font's own size
    int32_t fontStyle = 0;
    float wrapWidth = 0.0f;  // 0 = no wrapping
    float pixelsPerPoint = 1.0f;
};

struct GUITextGenerator; // the text module's, opaque here

struct GUITextFunctions
{
    // True when the id is a loaded font.
    bool (*fontExists)(int32_t font);
    // The built-in GUI font, loaded on first need; 0 when it cannot be loaded.
    int32_t (*builtinFont)();
    // The font's line spacing and own size ("m_LineSpacing", "m_FontSize").
    void (*fontMetrics)(int32_t font, float& lineSpacing, int32_t& fontSize);
    // The cached generator of a request; valid until the text module's next frame.
    GUITextGenerator* (*getGenerator)(const GUITextRequest& request);
    // The rendered width and height of the laid-out text.
    Vector2f (*renderedSize)(GUITextGenerator* generator);
    // Where the cursor before character `index` lies when the text is placed in `rect`.
    Vector2f (*cursorPosition)(GUITextGenerator* generator, const GUIRectf& rect, int32_t index);
    // The character index nearest to a point when the text is placed in `rect`.
    int32_t (*cursorIndex)(GUITextGenerator* generator, const GUIRectf& rect, Vector2f point);
    // How many leading characters fit into a width.
    int32_t (*charactersThatFit)(const uint16_t* text, size_t length, int32_t font, int32_t fontSize, int32_t fontStyle,
                                 float width);
    // Draws the laid-out text into `rect` with the current GUI drawing state (the text clip
    // material, "_Color" = color, "_MainTex" = the font's texture).
    void (*draw)(GUITextGenerator* generator, const GUIRectf& rect, const ColorRGBAf& color, int32_t font);
};

// Null when no text module is present.
const GUITextFunctions* GetGUITextFunctions();
void SetGUITextFunctions(const GUITextFunctions* functions);

// The stand-in: any non-zero font id resolves; every character is `advance` wide and a line is
// `lineHeight` high (font size scales both by fontSize / 16 when given); wrapping breaks at the
// wrap width. Drawn texts are counted, nothing is rendered.
void InstallFixedAdvanceGUIText(float advance = 8.0f, float lineHeight = 16.0f);
int GetFixedAdvanceGUITextDrawCount();
