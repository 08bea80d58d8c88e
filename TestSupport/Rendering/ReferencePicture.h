// Pictures read back from a render target (RGBA, rows bottom first) compared with reference PNG
// files by a tolerant per-pixel measure. Rasterisers and glyph edges may differ by a step on an
// edge; that is not a change of the picture. ZAVEL_UPDATE_REFERENCE=1 writes the references anew
// when a change is meant.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ReferencePicture
{
    int width = 0;
    int height = 0;
    // A channel may differ by this much before its pixel counts as different.
    int channelTolerance = 8;
    // The share of different pixels a picture may have and still look like its reference.
    double mostDifferentShare = 0.01;
};

// The share of pixels (0..1) whose largest colour-channel difference exceeds the tolerance;
// 1 when the sizes differ or both are empty. Alpha is not compared.
double ShareOfDifferentPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int channelTolerance);

// Rows bottom first in memory, top first in the file.
bool WritePicturePng(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height);
// False when the file is missing, unreadable or not of the given size.
bool ReadPicturePng(const std::string& path, std::vector<uint8_t>& rgba, int width, int height);

// A test step: compares the picture with the reference file at `path`, or writes the file (and
// skips the test) when ZAVEL_UPDATE_REFERENCE=1.
void ExpectLikeReference(const std::vector<uint8_t>& picture, const std::string& path, const ReferencePicture& settings);
