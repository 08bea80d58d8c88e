// The GI system's 2D picture reader on arbitrary bytes: it either fails or holds exactly the
// pixels it announced, never reading or allocating past the input.
#include "Runtime/GI/Realtime/GIImage2D.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Runtime/Core/Memory/MemoryManager.h"

namespace
{
class InputStream : public GIImageStream
{
public:
    InputStream(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
    size_t Read(void* destination, size_t elementSize, size_t count) override
    {
        const size_t n = std::min(count, (m_Size - m_Position) / elementSize);
        if (n != 0)
            memcpy(destination, m_Data + m_Position, n * elementSize);
        m_Position += n * elementSize;
        return n;
    }
    size_t GetRemainingBytes() const override { return m_Size - m_Position; }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_Position = 0;
};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GIImage2D image;
    InputStream stream(data, size);
    if (GIImage2D::Read(image, stream) && image.data != nullptr)
    {
        if (8 + size_t(image.width) * size_t(image.height) * 4 > size)
            abort();
    }
    MemFree(image.data, kMemGI);
    return 0;
}
