/*
 * Runs the matrix, vertex transform, sprite and skinning kernels on small buffers and compares
 * them with plain scalar formulas. Each vertex test builds interleaved source bytes, runs a kernel
 * into an output prepared for it, and reads the floats back at hand-computed offsets. Where
 * buffers are filled with a guard byte first, the bytes behind the last vertex must survive. Exact
 * comparison is used where values are copied or the arithmetic should give identical results, a
 * tolerance elsewhere.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Core/Kernels/VertexKernels.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Tests/MathTestUtils.h"

using namespace mathtest;

namespace
{
// Fills an output buffer before the kernel runs, so a changed byte behind the last vertex reveals
// a write past the end.
const uint8_t kGuard = 0xCD;
// Sums are formed in a different order than the kernels', so allow a few ulps of the magnitudes.
const float kTolerance = 1e-4f;

// Goes through memcpy because the byte pointer carries no float alignment, and reading the bytes
// through a float pointer would break the aliasing rules.
float ReadFloat(const uint8_t* p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// n counts floats, not bytes.
void WriteFloats(uint8_t* p, const float* v, int n)
{
    std::memcpy(p, v, n * 4);
}

// Scalar reference: column-major point and direction transforms.
void RefPoint(const Matrix4x4f& m, const float* in, float* out)
{
    for (int r = 0; r < 3; ++r)
        out[r] = m.Get(r, 0) * in[0] + m.Get(r, 1) * in[1] + m.Get(r, 2) * in[2] + m.Get(r, 3);
}
// Leaves out the translation column and applies the same matrix as for points, without an inverse
// transpose or renormalising. The kernels are held to this same rule.
void RefDirection(const Matrix4x4f& m, const float* in, float* out)
{
    for (int r = 0; r < 3; ++r)
        out[r] = m.Get(r, 0) * in[0] + m.Get(r, 1) * in[1] + m.Get(r, 2) * in[2];
}

// actual may point at any byte offset; expected must hold at least n floats.
void ExpectFloatsNear(const uint8_t* actual, const float* expected, int n, const char* what, int vertex)
{
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(ReadFloat(actual + 4 * i), expected[i], kTolerance) << what << " vertex " << vertex << " lane " << i;
}
} // namespace

TEST(MatrixKernels, MultiplyMatchesReferenceAndAllowsAliasing)
{
    Random rnd(21);
    for (int i = 0; i < 10; ++i)
    {
        const Matrix4x4f a = rnd.General(), b = rnd.General();
        const Matrix4x4f expected = ReferenceProduct(a, b);
        Matrix4x4f out;
        MultiplyMatrix4x4(a, b, out);
        EXPECT_LT(MaxDifference(out, expected), 1e-5f);
        // The output is also an input here. A kernel that stored a result before reading all it
        // needs would corrupt later sums, so the result must equal the separate-output one
        // exactly.
        Matrix4x4f lhs = a;
        MultiplyMatrix4x4(lhs, b, lhs);
        EXPECT_EQ(lhs, out);
        Matrix4x4f rhs = b;
        MultiplyMatrix4x4(a, rhs, rhs);
        EXPECT_EQ(rhs, out);
        Matrix4x4f self = a;
        MultiplyMatrix4x4(self, self, self);
        EXPECT_LT(MaxDifference(self, ReferenceProduct(a, a)), 1e-5f);
        // Products with 1 and sums with 0 are exact, so no tolerance is needed.
        MultiplyMatrix4x4(Matrix4x4f::identity, a, out);
        EXPECT_EQ(out, a);
        MultiplyMatrix4x4(a, Matrix4x4f::identity, out);
        EXPECT_EQ(out, a);
    }
}

TEST(MatrixKernels, TransposeInPlaceAndTriples)
{
    Random rnd(22);
    Matrix4x4f m = rnd.General();
    // Kept because the transpose overwrites its own source.
    const Matrix4x4f original = m;
    TransposeMatrix4x4(m, m);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(m.Get(r, c), original.Get(c, r));

    const Matrix4x4f base = rnd.General();
    Matrix4x4f first[3] = {rnd.General(), rnd.General(), rnd.General()};
    Matrix4x4f second[3] = {rnd.General(), rnd.General(), rnd.General()};
    // Has one element more than the three requested; it is zeroed here and must still be zero
    // afterwards.
    Matrix4x4f result[4];
    result[3].SetZero();
    MultiplyMatrix4x4Triples(base, first, second, result, 3);
    // Each result is base * first[i] * second[i], multiplied in that order.
    for (int i = 0; i < 3; ++i)
        EXPECT_LT(MaxDifference(result[i], ReferenceProduct(ReferenceProduct(base, first[i]), second[i])), 1e-4f);
    EXPECT_EQ(result[3], Matrix4x4f().SetZero());
}

// Every one of the 18 table kernels against the scalar formulas, with guard bytes after the output.
TEST(VertexKernels, EveryTableVariantMatchesTheScalarReference)
{
    // Bytes 44 to 47 belong to no channel.
    const int kStride = 64; // position 0, normal 12, copied bytes 24..43, tangent 48
    Random rnd(31);
    Matrix4x4f m;
    // The scale differs per axis, so mixing up rows or columns changes the result.
    m.SetTRS(rnd.Vector(-5, 5), rnd.Rotation(), Vector3f(1.5f, 0.5f, 2.0f));
    for (int count : {1, 2, 7})
    {
        std::vector<uint8_t> src(count * kStride);
        for (int v = 0; v < count; ++v)
        {
            uint8_t* s = src.data() + v * kStride;
            // Six floats fill the position and the normal, bytes 0 to 23.
            for (int f = 0; f < 6; ++f)
            {
                const float x = rnd.Range(-3, 3);
                WriteFloats(s + 4 * f, &x, 1);
            }
            // Every copied byte in the buffer is distinct, because b stays below 31 and the
            // largest value, 6 * 31 + 19 = 205, fits a byte. Copying from a wrong vertex or offset
            // therefore shows.
            for (int b = 0; b < 20; ++b)
                s[24 + b] = uint8_t(v * 31 + b);
            // w is 1 for even vertices and -1 for odd ones, so a constant or transformed w would
            // be caught.
            const float tangent[4] = {rnd.Range(-1, 1), rnd.Range(-1, 1), rnd.Range(-1, 1), v % 2 ? -1.0f : 1.0f};
            WriteFloats(s + 48, tangent, 4);
        }
        // 0 means position only, 1 adds the normal, 2 adds normal and tangent. With the six copy
        // sizes below this makes 18 kernels.
        for (int channels = 0; channels < 3; ++channels)
        {
            for (int k = 0; k <= 20; k += 4)
            {
                // The output is packed without padding: with channels 2 and k 8 a vertex takes 12
                // + 12 + 8 + 16 = 48 bytes.
                const int outSize = 12 + (channels >= 1 ? 12 : 0) + k + (channels == 2 ? 16 : 0);
                std::vector<uint8_t> dst(count * outSize + 32, kGuard);
                // The source, copied-data and tangent pointers all step by the single stride, as
                // they point into the same interleaved vertices.
                GetTransformVerticesKernel(VertexKernelChannels(channels), k)(
                    src.data(), src.data() + count * kStride, src.data() + 24, m, dst.data(), kStride, src.data() + 48);
                for (int v = 0; v < count; ++v)
                {
                    const uint8_t* s = src.data() + v * kStride;
                    const uint8_t* d = dst.data() + v * outSize;
                    // Floats 0 to 2 are the position, 3 to 5 the normal.
                    float in[6], expected[4];
                    std::memcpy(in, s, sizeof(in));
                    RefPoint(m, in, expected);
                    ExpectFloatsNear(d, expected, 3, "position", v);
                    int offset = 12;
                    if (channels >= 1)
                    {
                        RefDirection(m, in + 3, expected);
                        ExpectFloatsNear(d + offset, expected, 3, "normal", v);
                        offset += 12;
                    }
                    // Copied bytes lie between the normal and the tangent. With k 0 the comparison
                    // covers nothing and succeeds.
                    EXPECT_EQ(std::memcmp(d + offset, s + 24, k), 0) << "copied bytes, vertex " << v << " K " << k;
                    offset += k;
                    if (channels == 2)
                    {
                        float t[4];
                        std::memcpy(t, s + 48, sizeof(t));
                        RefDirection(m, t, expected);
                        expected[3] = t[3];
                        ExpectFloatsNear(d + offset, expected, 4, "tangent", v);
                    }
                }
                // Asserts instead of expecting, so an overrun stops the test at the first damaged
                // byte.
                for (size_t i = count * outSize; i < dst.size(); ++i)
                    ASSERT_EQ(dst[i], kGuard) << "written past the output, channels " << channels << " K " << k;
            }
        }
    }
}

TEST(VertexKernels, NormalsAreNotNormalisedAndTangentWIsCopied)
{
    // Position, normal of length 2, tangent with w = -1; packed stride 40.
    const float vertex[10] = {1, 2, 3, 0, 2, 0, 1, 0, 0, -1};
    uint8_t src[40];
    std::memcpy(src, vertex, sizeof(src));
    Matrix4x4f m;
    m.SetTRS(Vector3f(1, 1, 1), AxisAngleToQuaternion(Vector3f::zAxis, 0.5f), Vector3f(3, 3, 3));
    uint8_t dst[40];
    // Nothing is copied between normal and tangent in this variant, so input and output are both
    // 12 + 12 + 16 = 40 bytes per vertex.
    kTransformVerticesKernels[12](src, src + 40, src + 24, m, dst, 40, src + 24);
    const Vector3f normal(ReadFloat(dst + 12), ReadFloat(dst + 16), ReadFloat(dst + 20));
    // Length 2 times the uniform scale 3 gives 6; the rotation keeps the length and the
    // translation does not apply to directions.
    EXPECT_NEAR(Magnitude(normal), 6.0f, 1e-5f);
    EXPECT_EQ(ReadFloat(dst + 36), -1.0f);
}

TEST(SpriteKernels, WriteColourTexcoordAndConstantNormalTangent)
{
    // Each source vertex is five floats, 20 bytes: position, then texture coordinate. Two of them
    // end at src + 40.
    const float verts[10] = {1, 2, 3, 0.25f, 0.75f, -1, -2, -3, 0.5f, 1.0f};
    const uint8_t* src = reinterpret_cast<const uint8_t*>(verts);
    const uint32_t color = 0x80402010u;
    Matrix4x4f m;
    m.SetTranslate(Vector3f(10, 0, 0));

    // The largest layout takes 12 position + 12 normal + 4 colour + 8 texcoord + 16 tangent = 52
    // bytes; 16 guard bytes follow the two vertices.
    uint8_t dst[2 * 52 + 16];
    std::memset(dst, kGuard, sizeof(dst));
    TransformSpriteVerticesWithNormalTangent(src, src + 40, m, dst, color);
    for (int v = 0; v < 2; ++v)
    {
        const uint8_t* d = dst + v * 52;
        EXPECT_EQ(ReadFloat(d), verts[v * 5] + 10.0f);
        const float normal[3] = {0, 0, -1};
        ExpectFloatsNear(d + 12, normal, 3, "normal", v);
        uint32_t c;
        std::memcpy(&c, d + 24, 4);
        EXPECT_EQ(c, color);
        EXPECT_EQ(ReadFloat(d + 28), verts[v * 5 + 3]);
        EXPECT_EQ(ReadFloat(d + 32), verts[v * 5 + 4]);
        const float tangent[4] = {1, 0, 0, -1};
        ExpectFloatsNear(d + 36, tangent, 4, "tangent", v);
    }
    for (size_t i = 104; i < sizeof(dst); ++i)
        ASSERT_EQ(dst[i], kGuard);

    std::memset(dst, kGuard, sizeof(dst));
    TransformSpriteVertices(src, src + 40, m, dst, color);
    // A plain vertex takes 24 bytes, so this is the second vertex's y; the next line reads its u,
    // behind 12 position and 4 colour bytes.
    EXPECT_EQ(ReadFloat(dst + 24 + 4), -2.0f);
    EXPECT_EQ(ReadFloat(dst + 24 + 16), 0.5f);
    EXPECT_EQ(dst[48], kGuard);

    std::memset(dst, kGuard, sizeof(dst));
    TransformSpriteVerticesWithNormal(src, src + 40, m, dst, color);
    // With the normal a vertex takes 36 bytes and v is its last float, at offset 32.
    EXPECT_EQ(ReadFloat(dst + 36 + 32), 1.0f);
    EXPECT_EQ(dst[72], kGuard);
}

TEST(SkinningKernels, EveryVariantMatchesTheBlendedMatrixReference)
{
    Random rnd(41);
    Matrix4x4f bones[5];
    for (Matrix4x4f& b : bones)
        b.SetTRS(rnd.Vector(-2, 2), rnd.Rotation(), rnd.Vector(0.5f, 1.5f));
    const int count = 4;
    for (int bonesPerVertex : {1, 2, 4})
    {
        // A one-bone record is a bare 4-byte index. Otherwise all weights come first, then all
        // indices: 16 bytes for two bones, 32 for four.
        std::vector<uint8_t> influences(count * (bonesPerVertex == 1 ? 4 : bonesPerVertex * 8));
        std::vector<Matrix4x4f> blended(count);
        for (int v = 0; v < count; ++v)
        {
            float weight[4] = {1, 0, 0, 0};
            int32_t index[4] = {0, 0, 0, 0};
            Matrix4x4f sum;
            sum.SetZero();
            for (int b = 0; b < bonesPerVertex; ++b)
            {
                // Multi-bone weights are not made to sum to 1, so a kernel that normalised them
                // would fail.
                weight[b] = bonesPerVertex == 1 ? 1.0f : rnd.Range(0, 1);
                // The remainder keeps the index at 0 to 4 even if the product rounds up to 5.
                index[b] = int32_t(rnd.Next01() * 5) % 5;
                for (int i = 0; i < 16; ++i)
                    sum.m_Data[i] += weight[b] * bones[index[b]].m_Data[i];
            }
            // Transforming by the weighted sum of matrices equals the weighted sum of the
            // separately transformed vertices, so one matrix per vertex serves as reference.
            blended[v] = sum;
            uint8_t* rec = influences.data() + v * (bonesPerVertex == 1 ? 4 : bonesPerVertex * 8);
            if (bonesPerVertex == 1)
                std::memcpy(rec, index, 4);
            else
            {
                std::memcpy(rec, weight, bonesPerVertex * 4);
                std::memcpy(rec + bonesPerVertex * 4, index, bonesPerVertex * 4);
            }
        }
        for (int channels = 0; channels < 3; ++channels)
        {
            // 12, 24 or 40 bytes; source and output share this packed layout.
            const int size = 12 + (channels >= 1 ? 12 : 0) + (channels == 2 ? 16 : 0);
            std::vector<float> src(count * size / 4);
            for (float& f : src)
                f = rnd.Range(-2, 2);
            std::vector<uint8_t> dst(count * size + 16, kGuard);
            SkinVerticesKernel kernel = GetSkinVerticesKernel(bonesPerVertex, channels >= 1, channels == 2);
            ASSERT_NE(kernel, nullptr);
            const uint8_t* s = reinterpret_cast<const uint8_t*>(src.data());
            kernel(bones, s, s + count * size, influences.data(), dst.data());
            for (int v = 0; v < count; ++v)
            {
                const float* in = src.data() + v * size / 4;
                const uint8_t* d = dst.data() + v * size;
                float expected[4];
                RefPoint(blended[v], in, expected);
                ExpectFloatsNear(d, expected, 3, "position", v);
                if (channels >= 1)
                {
                    RefDirection(blended[v], in + 3, expected);
                    ExpectFloatsNear(d + 12, expected, 3, "normal", v);
                }
                if (channels == 2)
                {
                    RefDirection(blended[v], in + 6, expected);
                    // The tangent's w is copied, neither transformed nor weighted.
                    expected[3] = in[9];
                    ExpectFloatsNear(d + 24, expected, 4, "tangent", v);
                }
            }
            for (size_t i = count * size; i < dst.size(); ++i)
                ASSERT_EQ(dst[i], kGuard);
        }
    }
}

TEST(SkinningKernels, TwoBonesWithWeightsOneAndZeroEqualOneBone)
{
    Random rnd(43);
    Matrix4x4f bones[3];
    for (Matrix4x4f& b : bones)
        b.SetTRS(rnd.Vector(-2, 2), rnd.Rotation(), Vector3f(1, 1, 1));
    const float vertex[6] = {0.5f, -1, 2, 0, 1, 0};
    const uint8_t* src = reinterpret_cast<const uint8_t*>(vertex);
    BoneInfluence1 one = {2};
    // The unused slot still names an existing bone, as a kernel may read the matrix before
    // multiplying it by zero.
    BoneInfluence2 two = {{1.0f, 0.0f}, {2, 0}};
    uint8_t a[24], b[24];
    GetSkinVerticesKernel(1, true, false)(bones, src, src + 24, &one, a);
    GetSkinVerticesKernel(2, true, false)(bones, src, src + 24, &two, b);
    // Compares bytes, so even the sign of a zero must agree.
    EXPECT_EQ(std::memcmp(a, b, 24), 0);
}

// Null is the refusal: tangents without normals, or bone counts such as 3 and 0. The last check
// shows a supported combination still resolves.
TEST(SkinningKernels, UnsupportedRequestsAreRefused)
{
    EXPECT_EQ(GetSkinVerticesKernel(4, false, true), nullptr);
    EXPECT_EQ(GetSkinVerticesKernel(3, true, false), nullptr);
    EXPECT_EQ(GetSkinVerticesKernel(0, false, false), nullptr);
    EXPECT_NE(GetSkinVerticesKernel(2, true, true), nullptr);
}
