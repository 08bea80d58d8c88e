// CPU pixel conversion and block decompression for textures the device cannot take as stored:
// the upload fallback of the OpenGL ES device and the asynchronous upload manager's preparation
// jobs use it. Every call checks its sizes against the buffers it is given.
#pragma once

#include <cstddef>
#include <cstdint>

// Uncompressed formats that can be decoded to / encoded from RGBA32.
bool CanDecodeTextureFormat(int format);
bool CanEncodeTextureFormat(int format);
// Block formats DecompressImage understands: DXT1/3/5, ETC1, ETC2 RGB / RGBA1 / RGBA8, EAC R11 / RG11,
// and whatever the installed decompression hook claims.
bool CanDecompressTextureFormat(int format);

// The console line of a compressed upload that a device decompresses to RGBA32, by format family.
const char* TextureDecompressionWarningLine(int format);

// Decoders for block formats the device cannot decode itself; the texture module installs them at
// its registration (both null: none). `decode` writes width x height RGBA32 into destWidth x
// destHeight (rows of destWidth pixels) and returns false, writing nothing, on bad input.
using TextureDecompressionCheck = bool (*)(int format);
using TextureDecompressionFunc = bool (*)(int format, int width, int height, const uint8_t* src, size_t srcSize, int destWidth,
                                          int destHeight, uint8_t* dest);
void SetTextureDecompressionHook(TextureDecompressionCheck canDecode, TextureDecompressionFunc decode);

// Converts a width x height image into a destWidth x destHeight image of destFormat; columns and
// rows beyond the source repeat its last column and row (a smaller destination crops).
// Compressed sources are decompressed first. False (nothing written) on an unsupported format or
// a buffer smaller than the image.
bool ConvertImage(const uint8_t* src, size_t srcSize, int srcFormat, int width, int height, uint8_t* dest, size_t destSize,
                  int destFormat, int destWidth, int destHeight);

// Decompresses one block-compressed image into width x height RGBA32 pixels (rows tightly packed).
bool DecompressImage(const uint8_t* src, size_t srcSize, int format, int width, int height, uint8_t* rgba, size_t rgbaSize);
