// A 2D image of 4-byte elements (the GI system's float pictures), read from a stream of its
// own format: int32 width, int32 height, then width x height elements.
#pragma once

#include <cstddef>
#include <cstdint>

// What the reader needs of a stream: elements in, and how many bytes are left to read.
class GIImageStream
{
public:
    virtual ~GIImageStream() = default;
    // Reads up to count elements of elementSize bytes into destination; returns how many it read.
    virtual size_t Read(void* destination, size_t elementSize, size_t count) = 0;
    virtual size_t GetRemainingBytes() const = 0;
};

struct GIImage2D
{
    void* data = nullptr; // width x height elements, label GI; null when empty
    int32_t width = 0;
    int32_t height = 0;

    // Null when the holder cannot be allocated. The pixels are not cleared.
    static GIImage2D* Create(int width, int height);
    static void Destroy(GIImage2D* image);
    // False when the stream ends early or holds more pixels than it has bytes; the image keeps
    // its old pixels when the size cannot be read, and holds none after a failed pixel read.
    static bool Read(GIImage2D& image, GIImageStream& stream);
};
