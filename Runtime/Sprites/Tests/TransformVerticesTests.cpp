// Batch vertex transformation: fills, normal matrices, tangent signs, and the kernels giving the
// general variants' bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Sprites/TransformVertices.h"

namespace
{
// The value's raw bytes are appended with nothing between calls, so the order of the Put calls is
// the vertex layout. An array type such as float[4] goes in whole, as 16 bytes.
template<class T> void Put(std::vector<uint8_t>& out, const T& v)
{
    const auto* b = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), b, b + sizeof(T));
}
std::vector<float> Floats(const std::vector<uint8_t>& bytes)
{
    // A tail shorter than four bytes is dropped. Copying with memcpy puts no alignment demand on
    // the byte buffer.
    std::vector<float> f(bytes.size() / 4);
    std::memcpy(f.data(), bytes.data(), f.size() * 4);
    return f;
}

TEST(TransformVerticesTest, MissingChannelsAreFilledInTheirPlaces)
{
    // Position and colour only (16 bytes), filled with a normal and a tangent.
    std::vector<uint8_t> src;
    Put(src, Vector3f(1, 2, 3));
    Put(src, 0x11223344u);
    Put(src, Vector3f(4, 5, 6));
    Put(src, 0x55667788u);
    // Each output vertex takes 44 bytes: position 12, filled normal 12, copied colour 4, filled
    // tangent 16.
    std::vector<uint8_t> out(2 * 44);
    const Matrix4x4f identity;
    // An offset of -1 says the source has no such channel; the fill flags then make room for it in
    // the output.
    EXPECT_EQ(44u, TransformVertices(out.data(), identity, 2, src.data(), -1, -1, 16, src.data() + 12, 4, 16,
                                     kTransformFillNormal | kTransformFillTangent));
    const std::vector<float> f = Floats(out);
    // Float 6 holds the colour's bits, so it is skipped here and compared as an integer below. The
    // tangent is floats 7 to 10, behind the copied word.
    const std::vector<float> first(f.begin(), f.begin() + 6), tangent(f.begin() + 7, f.begin() + 11);
    EXPECT_EQ((std::vector<float>{1, 2, 3, 0, 0, 1}), first);
    uint32_t color;
    std::memcpy(&color, out.data() + 24, 4);
    EXPECT_EQ(0x11223344u, color);
    EXPECT_EQ((std::vector<float>{1, 0, 0, 1}), tangent);
    std::memcpy(&color, out.data() + 44 + 24, 4);
    EXPECT_EQ(0x55667788u, color);

    // Colour and texture coordinate fills follow the normal, before the copied words.
    std::vector<uint8_t> filled(40);
    // The 40 bytes are position 12, normal 12, colour 4 at byte 24, texture coordinate 8 at byte
    // 28 and the copied word at byte 36.
    EXPECT_EQ(40u, TransformVertices(filled.data(), identity, 1, src.data(), -1, -1, 16, src.data() + 12, 4, 16,
                                     kTransformFillNormal | kTransformFillColor | kTransformFillTexCoord));
    std::memcpy(&color, filled.data() + 24, 4);
    EXPECT_EQ(0xFFFFFFFFu, color);
    std::memcpy(&color, filled.data() + 36, 4);
    EXPECT_EQ(0x11223344u, color);
}

TEST(TransformVerticesTest, NormalsScaleWithTheMatrixOrItsInverseTransposeAndTangentsKeepTheirSign)
{
    // Position, normal, tangent (40 bytes).
    std::vector<uint8_t> src;
    Put(src, Vector3f(1, 1, 1));
    Put(src, Vector3f(0, 1, 0));
    const float tangent[4] = {1, 0, 0, -1};
    Put(src, tangent);
    Matrix4x4f scale;
    scale.SetScale(Vector3f(2, 2, 2));
    struct Case
    {
        uint32_t flags;
        float normalY;
    };
    // With a scale of 2 the plain matrix doubles the unit normal and the inverse transpose halves
    // it; neither result is brought back to unit length.
    for (const Case& c : {Case{0, 2.0f}, Case{kTransformNormalsInverseTranspose, 0.5f}})
    {
        std::vector<uint8_t> out(40);
        EXPECT_EQ(40u, TransformVertices(out.data(), scale, 1, src.data(), 12, 24, 40, nullptr, 0, 0, c.flags));
        const std::vector<float> f = Floats(out);
        EXPECT_EQ(2.0f, f[0]);
        EXPECT_FLOAT_EQ(c.normalY, f[4]) << c.flags;
        EXPECT_EQ(2.0f, f[6]) << "tangents use the plain matrix";
        // The fourth tangent component is a sign, so it must come through unscaled: -1, not -2.
        EXPECT_EQ(-1.0f, f[9]);
    }
}

TEST(TransformVerticesTest, KernelLayoutsGiveTheGeneralVariantsBytes)
{
    Matrix4x4f m;
    m.SetTRS(Vector3f(1, -2, 3), Quaternionf(0.1825742f, 0.3651484f, 0.5477226f, 0.7302967f), Vector3f(1.5f, 0.5f, 2));
    // Interleaved: position, normal, 20 bytes of extra words, tangent.
    const int stride = 12 + 12 + 20 + 16;
    std::vector<uint8_t> src(size_t(stride) * 5);
    for (size_t i = 0; i < src.size() / 4; ++i)
    {
        // The values repeat every 17 floats while a vertex has 15, so the five vertices get
        // different data, from -2 to 3.92.
        const float v = float(i % 17) * 0.37f - 2.0f;
        std::memcpy(src.data() + i * 4, &v, 4);
    }
    struct Case
    {
        int normal, tangent, extraBytes;
    };
    // The extra words start at byte 24, so 20 bytes is the most they can take before the tangent
    // at 44.
    const Case cases[] = {{-1, -1, 0}, {-1, -1, 8}, {12, -1, 4}, {12, -1, 20}, {12, 44, 0}, {12, 44, 12}};
    for (const Case& c : cases)
    {
        const size_t size = TransformedVertexSize(c.normal >= 0, c.tangent >= 0, c.extraBytes, 0);
        // Both buffers end in 16 guard bytes of 0xAB. Comparing whole vectors checks the guards
        // along with the vertices.
        std::vector<uint8_t> kernel(size * 5 + 16, 0xAB), general(size * 5 + 16, 0xAB);
        const uint8_t* extra = c.extraBytes ? src.data() + 24 : nullptr;
        TransformVertices(kernel.data(), m, 5, src.data(), c.normal, c.tangent, stride, extra, c.extraBytes, stride, 0);
        TransformVerticesGeneral(general.data(), m, 5, src.data(), c.normal, c.tangent, stride, extra, c.extraBytes, stride, 0);
        EXPECT_EQ(kernel, general) << c.normal << " " << c.tangent << " " << c.extraBytes;
        EXPECT_EQ(0xAB, kernel[size * 5]) << "nothing written past the output";
    }
}
} // namespace
