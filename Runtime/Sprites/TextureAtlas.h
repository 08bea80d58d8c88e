// Packs a list of textures into one atlas texture (the terrain's detail textures): the images
// are placed largest first by a binary space-partitioning tree in an atlas that grows by powers
// of two up to a maximum and, failing that, shrinks the images by a quarter at a time.
// Block-compressed inputs stay compressed when every input allows it. Main thread.
#pragma once

#include <cstdint>

class Texture2D;

// A rectangle in normalised texture coordinates.
struct AtlasRect
{
    float x = 0, y = 0, width = 0, height = 0;
};

// Each entry's rectangle in normalised coordinates (x, y, width, height) in `rects`; null entries
// get (0, 0, 0, 0) and a repeated texture the rectangle of its first appearance. False when the
// images cannot be placed or the atlas cannot be made. With `finish`, the atlas gets its mipmaps
// (unless compressed), optionally loses its readable data, and is uploaded.
bool PackTextureAtlas(Texture2D* atlas, int maximumSize, int count, Texture2D* const* textures, AtlasRect* rects,
                      int padding, bool finish, bool makeNonReadable);
// The placement and copy alone, for textures already distinct and non-null.
bool BuildTextureAtlas(Texture2D* atlas, int maximumSize, int count, Texture2D* const* textures, AtlasRect* rects,
                       int padding, uint32_t extraFlags);
void FinishTextureAtlas(Texture2D* atlas, bool makeNonReadable);
