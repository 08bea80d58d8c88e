// Reading the GI system's 2D pictures from a stream: good pictures, empty ones and bad counts.
#include "Runtime/GI/Realtime/GIImage2D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Runtime/Core/Memory/MemoryManager.h"

namespace
{
class BytesStream : public GIImageStream
{
public:
    explicit BytesStream(std::vector<uint8_t> bytes) : m_Bytes(std::move(bytes)) {}
    // Copies whole elements and returns how many, as fread does: with 14 bytes left, a request for
    // 6 elements of 4 bytes copies 3 and leaves 2 bytes unread. m_Position never passes the end,
    // so the subtraction cannot wrap.
    size_t Read(void* destination, size_t elementSize, size_t count) override
    {
        const size_t n = std::min(count, (m_Bytes.size() - m_Position) / elementSize);
        memcpy(destination, m_Bytes.data() + m_Position, n * elementSize);
        m_Position += n * elementSize;
        return n;
    }
    size_t GetRemainingBytes() const override { return m_Bytes.size() - m_Position; }

private:
    std::vector<uint8_t> m_Bytes;
    size_t m_Position = 0;
};

// Width and height take 4 bytes each, then come pixels of 4 bytes counting 0, 1, 2 and so on.
// pixelCount is independent of the two sizes, so a header can promise more than follows.
std::vector<uint8_t> Picture(int32_t width, int32_t height, size_t pixelCount)
{
    std::vector<uint8_t> bytes(8 + pixelCount * 4);
    memcpy(bytes.data(), &width, 4);
    memcpy(bytes.data() + 4, &height, 4);
    for (size_t i = 0; i < pixelCount * 4; ++i)
        bytes[8 + i] = static_cast<uint8_t>(i);
    return bytes;
}
}

TEST(GIImage2D, ReadsPixelsAndLeavesAnEmptyPictureAlone)
{
    GIImage2D* image = GIImage2D::Create(1, 1);
    ASSERT_NE(image, nullptr);
    BytesStream good(Picture(2, 3, 6));
    ASSERT_TRUE(GIImage2D::Read(*image, good));
    EXPECT_EQ(image->width, 2);
    EXPECT_EQ(image->height, 3);
    ASSERT_NE(image->data, nullptr);
    // The last of 2 x 3 x 4 = 24 bytes, so the whole picture arrived although the image was
    // created as 1 x 1.
    EXPECT_EQ(static_cast<const uint8_t*>(image->data)[23], 23);

    // Width 0 and height 5: success, the 2 x 3 pixels stay.
    BytesStream empty(Picture(0, 5, 0));
    EXPECT_TRUE(GIImage2D::Read(*image, empty));
    EXPECT_EQ(image->width, 2);
    EXPECT_EQ(static_cast<const uint8_t*>(image->data)[23], 23);
    GIImage2D::Destroy(image);
}

TEST(GIImage2D, ShortOrOversizedStreamsFail)
{
    // The second case needs 16 bytes of pixels and has 12. In the third, width x height wraps to 1
    // in 32 bits, exactly the one pixel supplied, so a 32-bit count would wrongly accept it.
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"no height", std::vector<uint8_t>(4, 1)},
        {"one pixel short", Picture(2, 2, 3)},
        {"count far past the bytes", Picture(0x7FFFFFFF, 0x7FFFFFFF, 1)},
    };
    for (const auto& c : cases)
    {
        GIImage2D image;
        BytesStream stream(c.bytes);
        EXPECT_FALSE(GIImage2D::Read(image, stream)) << c.name;
        // This image is a local that did not come from Create, so its pixel block is freed on its
        // own instead of through Destroy.
        MemFree(image.data, kMemGI);
    }
}
