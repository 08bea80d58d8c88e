/*
 * Turns one system's particles into camera-dependent quads of four vertices each. The caller
 * allocates a block of per-particle colours, sizes and optional sheet frames, then
 * PrepareGeometryJob completes the render parameters, sorts the buffer if asked and fills that
 * block. The vertex stage only reads parameters, buffer and values, and builds the corners
 * according to the render mode. Values belong to particles by index alone, so the buffer must not
 * be reordered or resized between the two stages.
 */
#include "Runtime/Particles/ParticleGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Rotation.h"
#include "Runtime/Particles/ParticleSystem.h"

namespace
{
Vector3f Mul3(const Matrix4x4f& m, const Vector3f& v) { return m.MultiplyVector3(v); }
Vector3f Mul3(const Matrix3x3f& m, const Vector3f& v) { return m.MultiplyVector3(v); }
// Vectors of length 1e-5 or less become zero instead of being divided by a tiny length. Callers
// rely on this: a degenerate direction then simply contributes nothing to an offset or a normal.
Vector3f UnitOrZero(const Vector3f& v)
{
    const float l = Magnitude(v);
    return l > 1e-5f ? v / l : Vector3f(0, 0, 0);
}
// Corner matrix: the emitter scale (x, z, y on the world axes x, y, z) after the alignment.
Matrix3x3f CornerMatrix(const Vector3f& scale, const Matrix4x4f& alignment)
{
    Matrix3x3f a(alignment), d;
    d.SetScale(Vector3f(scale.x, scale.z, scale.y));
    return d * a;
}
} // namespace

// All arrays share one block, so a single release is enough. With n = 100 and frames the block is
// 1200 bytes: colours at 0, sizes at 400, frames at 800. With n = 0 nothing is allocated and the
// pointers stay null.
void ParticleRenderValues::Allocate(uint32_t n, bool withFrames)
{
    Free();
    count = n;
    if (n == 0)
        return;
    const size_t bytes = size_t(n) * (sizeof(uint32_t) + sizeof(float) + (withFrames ? sizeof(float) : 0));
    auto* block = static_cast<uint8_t*>(ZAVEL_MALLOC(kMemTempJobAlloc, bytes));
    colors = reinterpret_cast<uint32_t*>(block);
    sizes = reinterpret_cast<float*>(block + n * sizeof(uint32_t));
    frames = withFrames ? reinterpret_cast<float*>(block + n * (sizeof(uint32_t) + sizeof(float))) : nullptr;
}

// The colour pointer is the start of the block, so it is the only one handed back. Clearing it
// makes a second call do nothing.
void ParticleRenderValues::Free()
{
    if (colors != nullptr)
        ZAVEL_FREE(kMemTempJobAlloc, colors);
    colors = nullptr;
    sizes = frames = nullptr;
    count = 0;
}

// =====================================================================================
// [SECTION] Job preparation and sorting
// =====================================================================================
void SortParticles(const ParticleRenderParams& params, ParticleBuffer& b, uint16_t sortMode)
{
    const size_t n = b.Count();
    if (n < 2 || sortMode == kParticleSortNone)
        return;
    // (key bits, particle index) pairs: on the stack for small systems, else temporary memory.
    using Pair = std::pair<uint32_t, uint32_t>;
    // With 8-byte pairs this is 250, so up to 249 particles sort on the stack and 250 or more use
    // temporary memory.
    constexpr size_t kStackPairs = 2000 / sizeof(Pair);
    Pair stackPairs[kStackPairs];
    Pair* pairs = n < kStackPairs ? stackPairs : static_cast<Pair*>(ZAVEL_MALLOC(kMemTempAlloc, n * sizeof(Pair)));
    if (sortMode == kParticleSortByDepth)
    {
        const Matrix4x4f& m = params.particleToCamera;
        const Vector3f p = UnitOrZero(Vector3f(m.Get(2, 0), m.Get(2, 1), m.Get(2, 2)));
        const float d = -Dot(p, params.cameraToWorld.GetPosition());
        for (size_t i = 0; i < n; ++i)
        {
            // Clamping just below zero makes every key negative. The bits of negative floats, read
            // as unsigned integers, grow with magnitude, so the descending integer sort puts the
            // most negative key first: -5 (0xC0A00000) comes before -2 (0xC0000000).
            const float key = std::min(Dot(p, b.position[i]) + d, -1.1920929e-7f);
            std::memcpy(&pairs[i].first, &key, 4);
            pairs[i].second = uint32_t(i);
        }
    }
    else
        for (size_t i = 0; i < n; ++i)
        {
            // Larger keys come first in the buffer. For oldest on top, ages 20 and 80 give keys 80
            // and 20, so the older particle comes later and is drawn over the younger one.
            const float key = sortMode == kParticleSortOldestOnTop ? 100.0f - b.agePercent[i] : b.agePercent[i];
            // Ages outside [0, 100] would flip the sign bit; keep the keys non-negative.
            const float clamped = std::max(key, 0.0f);
            std::memcpy(&pairs[i].first, &clamped, 4);
            pairs[i].second = uint32_t(i);
        }
    // Stability keeps particles with equal keys in their present order, so ties do not swap places
    // from one sort to the next.
    std::stable_sort(pairs, pairs + n, [](const Pair& a, const Pair& c) { return a.first > c.first; });
    // The key word now holds where particle i goes; follow the cycles, swapping whole particles.
    for (size_t s = 0; s < n; ++s)
        pairs[pairs[s].second].first = uint32_t(s);
    // Each swap puts one particle into its final slot, so at most n - 1 swaps are made.
    // Destinations {1, 2, 0} become {2, 1, 0} after swapping 0 with 1, then {0, 1, 2} after
    // swapping 0 with 2. The pairs must be swapped along with the particles, or a destination
    // would describe the wrong one.
    for (size_t i = 0; i < n; ++i)
        while (pairs[i].first != i)
        {
            const uint32_t t = pairs[i].first;
            b.SwapParticles(i, t);
            std::swap(pairs[i], pairs[t]);
        }
    if (pairs != stackPairs)
        ZAVEL_FREE(kMemTempAlloc, pairs);
}

// The order matters: the sort needs both matrices computed first, and the render values must be
// evaluated after the sort so that index i means the same particle in both. The values must
// already be allocated, since their count sets how many are evaluated.
void PrepareGeometryJob(const ParticleSystem& system, ParticleBuffer& b, ParticleRenderParams& params,
                        const ParticleRendererSettings& settings, ParticleRenderValues& values)
{
    params.particleToCamera = params.worldToCamera * params.particleToWorld;
    Matrix4x4f::Invert3D(params.worldToCamera, params.cameraToWorld);
    // The velocity is rotated into camera space in place, so preparing the same parameters twice
    // would rotate it twice.
    params.cameraVelocity = Mul3(params.worldToCamera, params.cameraVelocity);
    if (settings.sortMode != kParticleSortNone)
        SortParticles(params, b, settings.sortMode);
    system.EvaluateRenderValues(values.colors, values.sizes, values.frames, 0, values.count);

    // The top bit of this field is the flag for sheet frames, so the row count has to be masked
    // out before use. A 4 by 2 sheet gives 8 frames and inverses 0.25 and 0.5; zero tiles give an
    // inverse of 0 instead of a division by zero.
    const int tilesY = params.tilesYAndFramesFlag & 0x7FFF;
    params.frameCount = float(params.tilesX) * float(tilesY);
    params.inverseTilesX = params.tilesX != 0 ? 1.0f / float(params.tilesX) : 0.0f;
    params.inverseTilesY = tilesY != 0 ? 1.0f / float(tilesY) : 0.0f;
    params.tilesYAndFramesFlag = uint16_t(tilesY | (values.frames != nullptr ? 0x8000 : 0));

    const Matrix3x3f W(params.worldToCamera);
    if (settings.renderMode == kParticleRenderVertical)
    {
        const Vector3f v = Mul3(W, Vector3f(0, 0, 1));
        const Vector3f u = UnitOrZero(Vector3f(v.z, 0.0f, -v.x));
        params.axisX = Mul3(W, u);
        params.axisY = Mul3(W, Vector3f(0, 1, 0));
    }
    else
    {
        // Both axes are stored in camera space, because the corner matrix used with them later
        // carries them back to world space.
        params.axisX = Mul3(W, Vector3f(-1, 0, 0));
        params.axisY = Mul3(W, Vector3f(0, 0, 1));
    }
    // The setting blends two normals over a quarter turn: 0 leaves only the part pointing outward
    // through the corner, 1 only the common facing part. At 0.5 both the sine and the cosine are
    // about 0.707.
    const float theta = settings.normalDirection * 90.0f * 0.017453292f;
    params.normalCornerWeight = std::cos(theta) * (settings.renderMode == kParticleRenderBillboard ? 0.70710677f : 1.0f);
    Vector3f f(0, 0, 1);
    if (settings.renderMode == kParticleRenderHorizontal || settings.renderMode == kParticleRenderVertical)
        f = Mul3(W, UnitOrZero(Cross(params.axisX, params.axisY)));
    params.normalFacing = Mul3(params.cameraToWorld, f * std::sin(theta));

    // One rotation for all when nothing can make the particles' rotations differ: constant start
    // rotations, no rotation over time, and the same value in every particle.
    const InitialModule& initial = system.GetInitialModule();
    const bool constantStart = !initial.enabled || (initial.startRotation.mode == kMinMaxScalar &&
                                                    (!initial.rotation3D || (initial.startRotationX.mode == kMinMaxScalar &&
                                                                             initial.startRotationY.mode == kMinMaxScalar)));
    bool uniform = constantStart && !system.GetRotationModule().enabled && !system.GetRotationBySpeedModule().enabled && b.Count() > 0;
    // The module tests come first, so this scan runs only when it can succeed, and it stops at the
    // first difference. Comparison is exact, because the vertex stage then uses particle 0's
    // rotation for every quad in the aligned billboard modes.
    for (size_t i = 1; uniform && i < b.Count(); ++i)
        uniform = b.rotationZ[i] == b.rotationZ[0] &&
                  (!b.uses3DRotation || (b.rotationX[i] == b.rotationX[0] && b.rotationY[i] == b.rotationY[0]));
    params.uniformRotation = uniform ? 1 : 0;
}

// Needs room for six indices per quad; quad 1 gives 4, 5, 6, 4, 6, 7. Indices are 16 bits, so
// 16384 quads is the limit: the last one ends at vertex 65535, and a further quad would wrap to 0.
void WriteQuadIndices(uint16_t* out, int quads)
{
    for (int q = 0; q < quads; ++q)
    {
        const uint16_t base = uint16_t(q * 4);
        const uint16_t pattern[6] = {0, 1, 2, 0, 2, 3};
        for (int k = 0; k < 6; ++k)
            out[q * 6 + k] = uint16_t(base + pattern[k]);
    }
}

// =====================================================================================
// [SECTION] Billboard vertices
// =====================================================================================
namespace
{
// Texture corners of the current and the following sheet frame, with the fraction to blend between
// them. Corners run top left, top right, bottom right, bottom left, and the positions must be
// built in the same order.
struct SheetCorners
{
    float uv[4][2];
    float next[4][2];
    float blend;
};

// Frames count from the top left, row by row, while v grows upward. On a 4 by 2 sheet frame 5 is
// column 1, row 1: u from 0.25 to 0.5, v from 0 to 0.5. An index past the last frame yields a
// rectangle below v = 0.
void FrameRect(const ParticleRenderParams& p, uint32_t j, float& left, float& bottom, float& right, float& top)
{
    const uint32_t tx = p.tilesX;
    const uint32_t col = tx != 0 ? j % tx : j;
    const uint32_t row = tx != 0 ? j / tx : 0;
    left = p.inverseTilesX * float(col);
    bottom = 1.0f - p.inverseTilesY - p.inverseTilesY * float(row);
    right = left + p.inverseTilesX;
    top = bottom + p.inverseTilesY;
}

SheetCorners Sheet(const ParticleRenderParams& p, const ParticleRenderValues& v, size_t i)
{
    SheetCorners s;
    if ((p.tilesYAndFramesFlag & 0x8000) == 0 || v.frames == nullptr)
    {
        const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        std::memcpy(s.uv, uv, sizeof(uv));
        std::memcpy(s.next, uv, sizeof(uv));
        s.blend = 0.0f;
        return s;
    }
    // Stored frames are fractions of the whole sheet: 0.7 of 8 frames is 5.6, so frame 5 is
    // blended with frame 6 at 0.6. The bounds keep the conversion to an unsigned integer in range.
    const float f = std::max(v.frames[i] * p.frameCount, 0.0f);
    const uint32_t k = uint32_t(std::min(f, 65535.0f));
    float l, b, r, t, l2, b2, r2, t2;
    FrameRect(p, k, l, b, r, t);
    FrameRect(p, k + 1, l2, b2, r2, t2);
    const float uv[4][2] = {{l, t}, {r, t}, {r, b}, {l, b}};
    const float next[4][2] = {{l2, t2}, {r2, t2}, {r2, b2}, {l2, b2}};
    std::memcpy(s.uv, uv, sizeof(uv));
    std::memcpy(s.next, next, sizeof(next));
    s.blend = f - float(k);
    return s;
}

// Opposite corners share one offset and differ only in sign. A quad too small for a direction
// keeps just the facing part. The sum is not normalised again.
Vector3f CornerNormal(const ParticleRenderParams& p, const Vector3f& o, float sign)
{
    return p.normalFacing + UnitOrZero(o) * (sign * p.normalCornerWeight);
}

void Emit(ParticleBillboardVertex* out, const Vector3f pos[4], const Vector3f normals[4], uint32_t color, const SheetCorners& s)
{
    for (int k = 0; k < 4; ++k)
    {
        ParticleBillboardVertex& v = out[k];
        v.position = pos[k];
        v.normal = normals[k];
        v.color = color;
        v.uv[0] = s.uv[k][0];
        v.uv[1] = s.uv[k][1];
        // The tangent carries no direction here: it holds the next frame's texture coordinates and
        // the blend fraction.
        v.tangent[0] = s.next[k][0];
        v.tangent[1] = s.next[k][1];
        v.tangent[2] = s.blend;
        v.tangent[3] = 0.0f;
    }
}

// Half the drawn size after the screen-size limits at camera depth z.
float HalfSize(const ParticleRenderParams& p, float s, float z)
{
    // Both limits are linear in depth. A negative lower limit shrinks the particle to nothing,
    // while a negative upper limit is ignored. The upper limit is applied last and so wins: size 1
    // with limits 0.1 and 0.5 gives a half size of 0.25.
    const float minL = p.minSizeFactor * z + p.minSizeConstant;
    const float maxL = p.maxSizeFactor * z + p.maxSizeConstant;
    float h = minL >= 0.0f ? 0.5f * std::max(s, minL) : 0.0f;
    if (maxL >= 0.0f && 0.5f * maxL < h)
        h = 0.5f * maxL;
    return h;
}

} // namespace

// Angles are in radians and negated, so a positive z rotation turns clockwise with x right and y
// up: a quarter turn takes (0, 1) to (1, 0). Without 3D rotation the x and y angles are not read.
Matrix3x3f ParticleRotation(const ParticleBuffer& b, size_t i)
{
    Matrix3x3f e;
    if (b.uses3DRotation)
        EulerToMatrix(Vector3f(-b.rotationX[i], -b.rotationY[i], -b.rotationZ[i]), e);
    else
    {
        const float a = -b.rotationZ[i], c = std::cos(a), s = std::sin(a);
        e.SetIdentity();
        e.Get(0, 0) = c;
        e.Get(0, 1) = -s;
        e.Get(1, 0) = s;
        e.Get(1, 1) = c;
    }
    return e;
}

void GenerateBillboardGeometry(const ParticleRenderParams& p, const ParticleRendererSettings& settings, const ParticleBuffer& b,
                               const ParticleRenderValues& values, ParticleBillboardVertex* out)
{
    GenerateBillboardGeometryRange(p, settings, b, values, 0, std::min<size_t>(b.Count(), values.count), out);
}

// The output pointer addresses the vertices of the first particle in the range, not of particle 0,
// so split ranges each need their own output position. The end is clamped to the available
// particles and values; a range starting beyond it writes nothing.
void GenerateBillboardGeometryRange(const ParticleRenderParams& p, const ParticleRendererSettings& settings, const ParticleBuffer& b,
                                    const ParticleRenderValues& values, size_t first, size_t count, ParticleBillboardVertex* out)
{
    const size_t n = std::min<size_t>(std::min<size_t>(b.Count(), values.count), first + count);
    const Vector3f pivot = settings.pivot;
    const bool hasPivot = SqrMagnitude(pivot) > 0.00001f;
    const Matrix4x4f& alignment = settings.renderAlignment == 1 ? Matrix4x4f::identity
                                  : settings.renderAlignment == 2 ? p.localAlignment
                                                                  : p.cameraToWorld;
    const Matrix3x3f cornerAligned = CornerMatrix(p.emitterScale, alignment);
    const Matrix3x3f cornerCamera = CornerMatrix(p.emitterScale, p.cameraToWorld);
    // Particle 0 is used whatever the range start, since the result is read only when all
    // rotations are equal.
    const Matrix3x3f uniformE = n > 0 ? ParticleRotation(b, 0) : Matrix3x3f();
    for (size_t i = first; i < n; ++i)
    {
        const Vector3f c = p.particleToWorld.MultiplyPoint3(b.position[i]);
        const Matrix4x4f& pc = p.particleToCamera;
        const float z = pc.Get(2, 0) * b.position[i].x + pc.Get(2, 1) * b.position[i].y + pc.Get(2, 2) * b.position[i].z + pc.Get(2, 3);
        const float s = values.sizes[i];
        const float h = HalfSize(p, s, z);
        const SheetCorners sheet = Sheet(p, values, i);
        Vector3f pos[4], normals[4];
        switch (settings.renderMode)
        {
        case kParticleRenderStretched:
        {
            Vector3f v = Mul3(pc, b.velocity[i] + b.animatedVelocity[i]) - p.cameraVelocity * settings.cameraVelocityScale;
            const float k = SqrMagnitude(v) > 0.00001f ? 1.0f / Magnitude(v) : 0.0f;
            // Multiplied by the velocity, this gives speed times the velocity scale plus size
            // times the length scale. Speed 4, scales 0.1 and 2, and size 0.5 give g = 0.35 and a
            // trail of 0.4 + 1.0 = 1.4. At near-zero speed the length term drops out.
            const float g = settings.velocityScale + settings.lengthScale * s * k;
            const Vector3f cc = p.worldToCamera.MultiplyPoint3(c);
            const Vector3f ec = cc - v * g;
            // The eye is the origin of camera space, so this cross product of tail and head is
            // perpendicular to the plane through the eye and the trail. Dropping its z keeps the
            // width parallel to the screen. Motion straight along the line of sight gives zero,
            // and the quad has no width.
            Vector3f side2(cc.z * ec.y - cc.y * ec.z, cc.x * ec.z - cc.z * ec.x, 0.0f);
            side2 = UnitOrZero(side2);
            const Vector3f side = Mul3(cornerCamera, Vector3f(h * side2.x, h * side2.y, 0.0f));
            const Vector3f e = p.cameraToWorld.MultiplyPoint3(ec);
            pos[0] = c + side;
            pos[1] = e + side;
            pos[2] = e - side;
            pos[3] = c - side;
            if (hasPivot)
            {
                // The pivot's x follows the trail's width and its y the motion on screen. It
                // scales with the unclamped size, so the screen-size limits do not alter the
                // offset.
                const Vector3f d = UnitOrZero(Vector3f(v.x, v.y, 0.0f));
                const Vector3f off = Mul3(cornerCamera, Vector3f(pivot.x * s * side2.x + pivot.y * s * d.x,
                                                                 pivot.x * s * side2.y + pivot.y * s * d.y, pivot.z * s));
                for (Vector3f& q : pos)
                    q += off;
            }
            normals[0] = normals[1] = CornerNormal(p, side, 1.0f);
            normals[2] = normals[3] = CornerNormal(p, side, -1.0f);
            break;
        }
        case kParticleRenderHorizontal:
        case kParticleRenderVertical:
        {
            // The extra 45 degrees turns the two axes into the diagonals towards the first two
            // corners, so at zero rotation the quad's edges lie along the axes.
            const float a = b.rotationZ[i] + 0.7853981f;
            const float ca = std::cos(a), sa = std::sin(a);
            const Vector3f A = Mul3(cornerCamera, (p.axisX * ca + p.axisY * sa) * h);
            const Vector3f B = Mul3(cornerCamera, (p.axisY * ca - p.axisX * sa) * h);
            Vector3f off(0, 0, 0);
            if (hasPivot)
                off = Mul3(cornerCamera, p.axisX * (pivot.x * s) - p.axisY * (pivot.y * s) + Vector3f(0, 0, pivot.z * s));
            pos[0] = c + A + off;
            pos[1] = c + B + off;
            pos[2] = c - A + off;
            pos[3] = c - B + off;
            normals[0] = CornerNormal(p, A, 1.0f);
            normals[1] = CornerNormal(p, B, 1.0f);
            normals[2] = CornerNormal(p, A, -1.0f);
            normals[3] = CornerNormal(p, B, -1.0f);
            break;
        }
        default:
        {
            // The particle's own rotation acts first, in the plane of the quad, followed by the
            // alignment and the emitter scale.
            const Matrix3x3f R = cornerAligned * (p.uniformRotation ? uniformE : ParticleRotation(b, i));
            Vector3f A, B;
            if (!hasPivot)
            {
                // Without a pivot, opposite corners mirror each other about the centre, so two
                // transformed axes give all four: A is the image of (-h, h) and B of (h, h).
                const Vector3f X = Mul3(R, Vector3f(1, 0, 0)), Y = Mul3(R, Vector3f(0, 1, 0));
                A = (Y - X) * h;
                B = (X + Y) * h;
                pos[0] = c + A;
                pos[1] = c + B;
                pos[2] = c - A;
                pos[3] = c - B;
            }
            else
            {
                const float corners[4][2] = {{-h, h}, {h, h}, {h, -h}, {-h, -h}};
                // The pivot is added before the rotation, so the shifted quad turns about the
                // particle's position instead of its own middle.
                for (int k = 0; k < 4; ++k)
                    pos[k] = c + Mul3(R, Vector3f(corners[k][0] + pivot.x * s, corners[k][1] - pivot.y * s, pivot.z * s));
                A = pos[0] - c;
                B = pos[1] - c;
            }
            normals[0] = CornerNormal(p, A, 1.0f);
            normals[1] = CornerNormal(p, B, 1.0f);
            normals[2] = CornerNormal(p, A, -1.0f);
            normals[3] = CornerNormal(p, B, -1.0f);
            break;
        }
        }
        Emit(out + (i - first) * 4, pos, normals, values.colors[i], sheet);
    }
}
