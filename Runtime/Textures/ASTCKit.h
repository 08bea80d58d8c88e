// The ASTC codec kit: decoding of LDR ASTC blocks into 8-bit RGBA over the system's ASTC codec.
// Codec contexts are built once per block footprint and shared under one lock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ASTCKit
{
// Decodes a width x height image of blockSide x blockSide blocks (16 bytes each, rows of
// blocks) into rgba (width * height * 4 bytes, rows top first). False for a source shorter
// than the block grid, an unsupported footprint or a codec error; rgba is untouched then.
bool DecodeImage(int blockSide, const uint8_t* src, size_t srcSize, int width, int height, uint8_t* rgba);
// The codec's error hook: prints the failing file and line to the console; decoding goes on.
void ASTCErrorCallback(const char* file, int line);
} // namespace ASTCKit
