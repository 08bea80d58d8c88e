// The GUI's texture drawing: every quad goes through the clip material so the clip texture cuts
// it to the current clip rectangle. Main thread only.
#pragma once

#include <cstdint>

#include "Runtime/IMGUI/GUIClipStack.h"

// "_GUIClipTextureMatrix" in the device's table of built-in matrices.
const int kGUIClipTextureMatrixIndex = 13;

// Draws the texture with this instance id (nine-slice borders in pixels) into a local rectangle;
// false when the id does not resolve to a texture or nothing could be drawn.
bool DrawGUITextureById(const GUIRectf& rect, int32_t textureID, int left, int right, int top, int bottom, uint32_t color);
// A solid rectangle (the built-in white texture).
void DrawGUIRect(const GUIRectf& rect, uint32_t color);
// Width and height of the texture with this instance id; false when it does not resolve.
bool GetGUITextureSize(int32_t textureID, float& width, float& height);
// Destroys the process-wide clip texture, GUI materials and the shaders made from the engine's
// text (made again on next use): tests that change devices call it.
void ResetGUIDrawingResources();
