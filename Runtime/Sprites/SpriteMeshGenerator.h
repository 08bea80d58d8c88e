// Tight sprite meshes: the opaque pixels of a sprite's rectangle are traced on the grid of pixel
// corners, straightened, grown by one pixel, simplified down to a budget that follows the area,
// clipped to their bounds and triangulated. Main thread; every buffer is freed before return.
#pragma once

#include <cstdint>
#include <vector>

#include "Runtime/Camera/Rectf.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector4.h"

class Texture2D;
struct SpriteVertex;

class SharedSpriteRenderData;

// The sprite's mesh block and its texture transform.
struct SpriteMeshOutput
{
    SharedSpriteRenderData& mesh;
    Vector4f& uvTransform;
};

// Replaces the mesh (when one results) and sets uvTransform; trimmed is the union of the
// outlines' bounds relative to the rect's pixel bounds, (0, 0, w, h) when nothing is opaque.
// False, with the outputs untouched, when the rect lies outside the texture; false after
// uvTransform was set when the pixels cannot be read.
bool GenerateSpriteMesh(const Texture2D& texture, const Rectf& rect, const Vector2f& offset, uint32_t extrude, float pixelsToUnits,
                        SpriteMeshOutput& out, Rectf& trimmed);

// The steps on their own, for tests and tools: crop bounds, and the outlines of an alpha mask.
struct SpritePixelBounds
{
    int left = 0, bottom = 0, right = 0, top = 0;
};
bool GetSpritePixelBounds(int textureWidth, int textureHeight, const Rectf& rect, SpritePixelBounds& out);

struct OutlinePoint
{
    float x = 0, y = 0;
    float nx = 0, ny = 0;
    int32_t convexity = 1;
    float removedArea = 0;
    float cost = 0;
    float push = 0;
};

struct SpriteOutline
{
    std::vector<OutlinePoint> points;
    char kind = '+'; // '+' outer, '-' hole
    float area = 0;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
};

// Traced, straightened, inflated, simplified and clipped outlines of the pixels whose alpha
// (one byte per pixel, rows bottom-up) is above 0, with the rounding of the final mesh.
std::vector<SpriteOutline> BuildSpriteOutlines(const uint8_t* alpha, int width, int height, uint32_t extrude);
