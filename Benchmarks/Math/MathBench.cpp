// Kernels against plain scalar peers, and the per-particle and per-sample hot paths.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Runtime/Core/Kernels/VertexKernels.h"
#include "Runtime/Core/Particles/ParticleCollisionCache.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Gradient.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector4.h"

namespace
{
// The transform mixes a translation, a rotation about a tilted axis and a non-uniform scale, so
// the matrix is neither an identity nor a pure rotation. Its inputs are constants, so a kernel and
// its scalar peer work on the same numbers.
Matrix4x4f TestMatrix()
{
    Matrix4x4f m;
    m.SetTRS(Vector3f(1, 2, 3), AxisAngleToQuaternion(Normalize(Vector3f(1, 2, 3)), 0.7f), Vector3f(1.5f, 2, 0.5f));
    return m;
}

// The result is written element by element while a and b are still being read, so out must not be
// the same object as either input. With out and a the same, writing element (0, 0) in the first
// column would spoil the a.Get(0, 0) needed for the second.
void ScalarMultiply(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out.Get(r, c) = a.Get(r, 0) * b.Get(0, c) + a.Get(r, 1) * b.Get(1, c) + a.Get(r, 2) * b.Get(2, c) + a.Get(r, 3) * b.Get(3, c);
}
} // namespace

static void BM_MultiplyMatrix4x4(benchmark::State& state)
{
    Matrix4x4f a = TestMatrix(), b = TestMatrix(), out;
    for (auto _ : state)
    {
        MultiplyMatrix4x4(a, b, out);
        // The inputs do not change between iterations, so without these two barriers the compiler
        // could drop the product or compute it once. They make it treat out as read and memory as
        // touched on each pass.
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MultiplyMatrix4x4);

static void BM_MultiplyMatrix4x4Scalar(benchmark::State& state)
{
    Matrix4x4f a = TestMatrix(), b = TestMatrix(), out;
    for (auto _ : state)
    {
        ScalarMultiply(a, b, out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MultiplyMatrix4x4Scalar);

// Position, normal, 8 copied bytes, tangent from a 48-byte interleaved vertex.
static void BM_TransformVerticesPNT8(benchmark::State& state)
{
    const int count = int(state.range(0));
    const int stride = 48;
    std::vector<uint8_t> src(count * stride, 0);
    // Fills the buffer one float at a time with values from 0 to 0.96. The byte index i = 100
    // gives 100 % 97 = 3, stored as 0.03. The write goes through memcpy because the storage is
    // bytes, not floats.
    for (size_t i = 0; i < src.size(); i += 4)
    {
        const float f = float(i % 97) * 0.01f;
        std::memcpy(&src[i], &f, 4);
    }
    std::vector<uint8_t> dst(count * 48);
    const Matrix4x4f m = TestMatrix();
    // The kernel is picked once, before the timed loop, so the cost of choosing it is not part of
    // the result.
    TransformVerticesKernel kernel = GetTransformVerticesKernel(kVertexKernelPositionNormalTangent, 8);
    for (auto _ : state)
    {
        // The second argument is the end of the source, one past the last vertex. The offsets
        // follow the 48-byte layout: position at 0, normal at 12, the 8 copied bytes at 24 and a
        // four-float tangent at 32, so 12 + 12 + 8 + 16 = 48.
        kernel(src.data(), src.data() + count * stride, src.data() + 24, m, dst.data(), stride, src.data() + 32);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    // One item is one vertex, which lets the rate be compared directly with the scalar peer's.
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_TransformVerticesPNT8)->Arg(1024);

static void BM_TransformVerticesPNT8Scalar(benchmark::State& state)
{
    const int count = int(state.range(0));
    const int stride = 48;
    std::vector<float> src(count * stride / 4, 0.5f);
    std::vector<float> dst(count * 12);
    const Matrix4x4f m = TestMatrix();
    for (auto _ : state)
    {
        for (int v = 0; v < count; ++v)
        {
            const float* s = src.data() + v * 12;
            float* d = dst.data() + v * 12;
            // Offsets count floats here, so s + 3 is byte 12 and s + 8 is byte 32. Floats 6 and 7
            // are the 8 bytes that are copied without a transform.
            const Vector3f p = m.MultiplyPoint3(Vector3f(s)), n = m.MultiplyVector3(Vector3f(s + 3)), t = m.MultiplyVector3(Vector3f(s + 8));
            std::memcpy(d, &p, 12);
            std::memcpy(d + 3, &n, 12);
            std::memcpy(d + 6, s + 6, 8);
            std::memcpy(d + 8, &t, 12);
            // The fourth tangent component is carried over unchanged, since the matrix is applied
            // to the first three only.
            d[11] = s[11];
        }
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_TransformVerticesPNT8Scalar)->Arg(1024);

static void BM_Skin4BonesPN(benchmark::State& state)
{
    const int count = int(state.range(0));
    Matrix4x4f bones[16];
    for (int i = 0; i < 16; ++i)
        bones[i] = TestMatrix();
    std::vector<BoneInfluence4> influences(count);
    // The weights sum to 1, and the offsets 0, 3, 7 and 11 give four different bones inside the
    // array of 16. Vertex 14 gets bones 14, 1, 5 and 9.
    for (int i = 0; i < count; ++i)
        influences[i] = BoneInfluence4{{0.4f, 0.3f, 0.2f, 0.1f}, {i % 16, (i + 3) % 16, (i + 7) % 16, (i + 11) % 16}};
    std::vector<float> src(count * 6, 0.25f), dst(count * 6);
    SkinVerticesKernel kernel = GetSkinVerticesKernel(4, true, false);
    const uint8_t* s = reinterpret_cast<const uint8_t*>(src.data());
    for (auto _ : state)
    {
        // A vertex is six floats, position and normal, so count * 24 bytes past the start is the
        // end of the source.
        kernel(bones, s, s + count * 24, influences.data(), reinterpret_cast<uint8_t*>(dst.data()));
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_Skin4BonesPN)->Arg(1024);

static void BM_AnimationCurveEvaluateSweep(benchmark::State& state)
{
    AnimationCurve curve;
    for (int i = 0; i < 16; ++i)
    {
        Keyframe k(float(i), float(i % 3));
        k.inSlope = k.outSlope = 0.5f;
        curve.AddKey(k);
    }
    float t = 0.0f, sum = 0.0f;
    for (auto _ : state)
    {
        sum += curve.Evaluate(t);
        t += 0.01f;
        // Wrapping after 15 keeps the sweep inside the keys, which lie at 0 to 15. At 0.01 a step,
        // about 100 evaluations in a row fall between the same two keys.
        if (t > 15.0f)
            t = 0.0f;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_AnimationCurveEvaluateSweep);

static void BM_GradientBuildFastTable(benchmark::State& state)
{
    Gradient g;
    g.m_NumColorKeys = 5;
    g.m_NumAlphaKeys = 5;
    // The largest colour time is 4 * 16000 = 64000, which still fits 16 bits. The alpha times run
    // from 100 to 60100 and coincide with no colour time, so the two key sets have different
    // boundaries.
    for (int i = 0; i < 5; ++i)
    {
        g.m_ColorTimes[i] = uint16_t(i * 16000);
        g.m_AlphaTimes[i] = uint16_t(i * 15000 + 100);
        g.m_Keys[i] = Color32(uint8_t(i * 50), uint8_t(255 - i * 50), 7, uint8_t(i * 60));
    }
    GradientFastTable table;
    for (auto _ : state)
    {
        g.BuildFastTable(table);
        benchmark::DoNotOptimize(table);
    }
}
BENCHMARK(BM_GradientBuildFastTable);

static void BM_CollisionCacheLookup(benchmark::State& state)
{
    ParticleCollisionCache cache;
    // Fills a 64 by 64 grid of positions at one depth: i = 130 lands at x = 2, y = 2.
    for (int i = 0; i < 4096; ++i)
        cache.Insert(Vector3f(float(i % 64), float(i / 64), 0.5f), Vector3f(0, -1, 0), Vector4f(0, 1, 0, 0), i, 0, 1.0f);
    Vector4f plane;
    int index = 0, data = 0, hits = 0, i = 0;
    for (auto _ : state)
    {
        // The queries visit the inserted grid in insertion order, shifted by half a unit in x, and
        // start over after 4096 calls. Adding up the results keeps each lookup's return value in
        // use.
        hits += cache.Lookup(Vector3f(float(i % 64) + 0.5f, float((i / 64) % 64), 0.5f), Vector3f(0.1f, -1, 0), 1.0f, plane, index, data);
        ++i;
    }
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_CollisionCacheLookup);
