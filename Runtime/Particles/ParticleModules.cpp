/*
 * Applies the modules of a particle system to a ParticleBuffer: birth values, placement, emission
 * counts, forces, velocity limits, spin, colour, size and sheet frames. Placement needs
 * InitialModule first, because it adds to the position and reuses the speed found there. In a
 * step, InitialModule::Update clears the animated velocity that other modules then add to, and the
 * limit acts on the sum of both velocities. The procedural variants integrate curves to reach an
 * age in one go. Many random weights come from the particle's seed plus a module constant, so they
 * repeat from step to step.
 */
#include "Runtime/Particles/ParticleModules.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Physics/IPhysics.h"

namespace
{
const float kPi = 3.1415927f;
const float kTwoPi = 2.0f * 3.1415927f;

// Ages are stored in percent while the curves take 0 to 1, so 25 reads a curve at 0.25.
inline float Age01(const ParticleBuffer& b, size_t i) { return b.agePercent[i] * 0.01f; }
inline float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
} // namespace

void SeedModuleRandom(ParticleRandom& random, const ParticleSystemMainSettings& settings)
{
    // A seed of 0 means that none was chosen, and an automatic one is taken instead. Any other
    // value is used as it is, which makes the module's sequence repeatable.
    random.Seed(settings.randomSeed != 0 ? settings.randomSeed : ParticleRandom::NextAutoSeed());
}

// =====================================================================================
// [SECTION] Initial module
// =====================================================================================
InitialModule::InitialModule() : ParticleSystemModule(true)
{
    random.Seed(0);
}

void InitialModule::CheckConsistency()
{
    // Only the scalar is limited here, to 0.05 up to 100000. BuildOptimized follows each
    // correction, so that whatever it derives from the scalar sees the corrected value.
    startLifetime.scalar = startLifetime.scalar < 0.05f ? 0.05f : std::min(startLifetime.scalar, 100000.0f);
    startLifetime.BuildOptimized();
    // Written as a negated test so that NaN also becomes 0; a plain test for less than zero would
    // let it through.
    if (!(startSize.scalar > 0.0f))
        startSize.scalar = 0.0f;
    startSize.BuildOptimized();
    maxNumParticles = std::max(maxNumParticles, 0);
    randomizeRotationDirection = std::clamp(randomizeRotationDirection, 0.0f, 1.0f);
    // std::clamp returns NaN unchanged because its comparisons are false for it, so this case
    // needs a step of its own.
    if (std::isnan(randomizeRotationDirection))
        randomizeRotationDirection = 0.0f;
}

namespace
{
// The channels every newborn particle starts alike, whichever way it was emitted.
void ResetBirthChannels(const ParticleModuleContext& c, ParticleBuffer& b, size_t i, uint32_t colour)
{
    // Each optional channel is written only behind the buffer's flag for it. The values have to be
    // set at birth because later code adds to them or reads them, as InheritVelocityModule does
    // with emitterVelocityAtBirth.
    if (b.usesRotationalSpeed)
    {
        b.angularVelocityZ[i] = 0.0f;
        if (b.uses3DRotation)
            b.angularVelocityX[i] = b.angularVelocityY[i] = 0.0f;
    }
    if (b.usesEmitterVelocity)
        b.emitterVelocityAtBirth[i] = c.state.emitterVelocity;
    b.color[i] = colour;
    if (b.usesAxisOfRotation)
        b.axisOfRotation[i] = Vector3f(0, 0, 1);
    for (int a = 0; a < b.numEmitAccumulators && a < 2; ++a)
        b.emitAccumulator[a][i] = 0.0f;
}
} // namespace

// Fills the particles from first to the end of the buffer, which the caller must already have
// resized. Velocity becomes a vector of length 1 along the spawn matrix's z axis, or zero if that
// axis is too short to normalise. ApplyToParticle later turns this vector and keeps its length.
void InitialModule::Start(const ParticleModuleContext& c, ParticleBuffer& b, const Matrix4x4f& spawn, size_t first, float time)
{
    Vector3f direction = spawn.GetAxisZ();
    const float len = Magnitude(direction);
    direction = len > 1e-5f ? direction / len : Vector3f(0, 0, 0);
    const Vector3f origin = spawn.GetPosition();
    // The start curves are read at the emission time as a share of the system's length: 1 second
    // into a length of 4 reads them at 0.25.
    const float u = time / c.settings.lengthInSec;
    for (size_t i = first; i < b.Count(); ++i)
    {
        // Four values are drawn up front and one more for the seed, so a particle uses five draws
        // whatever the curve modes are. Drawing only where a curve is random would shift the
        // sequence for all later particles when one mode changes.
        const uint32_t u1 = random.NextUInt(), u2 = random.NextUInt(), u3 = random.NextUInt(), u4 = random.NextUInt();
        const uint32_t colour = startColor.Evaluate((u1 >> 15) & 0xFFu, u);
        float size = startSize.Evaluate(u, ParticleRandom::ToFloat(u2));
        if (!(size > 0.0f))
            size = 0.0f;
        const float lifetime = startLifetime.Evaluate(u, ParticleRandom::ToFloat(u3));
        const uint32_t seed = random.NextUInt();
        b.randomSeed[i] = seed;
        b.position[i] = origin;
        b.velocity[i] = direction;
        b.animatedVelocity[i] = Vector3f(0, 0, 0);
        b.agePercent[i] = 0.0f;
        // The cap equals 1 / 1e-5, so the values meet at the threshold and a zero lifetime does
        // not divide by zero. A lifetime of 5 gives 0.2.
        b.inverseStartLifetime[i] = lifetime > 1e-5f ? 1.0f / lifetime : 100000.0f;
        b.size[i] = size;
        // The sign comes from the particle's own seed and not from a new draw. The rotation
        // modules compute it from the same seed, so spin and start rotation agree in direction as
        // long as they are passed the same threshold.
        const float sign = RotationDirectionSign(seed, randomizeRotationDirection);
        const float r4 = ParticleRandom::ToFloat(u4);
        b.rotationZ[i] = sign * startRotation.Evaluate(u, r4);
        if (b.uses3DRotation)
        {
            b.rotationX[i] = rotation3D ? sign * startRotationX.Evaluate(u, r4) : 0.0f;
            b.rotationY[i] = rotation3D ? sign * startRotationY.Evaluate(u, r4) : 0.0f;
        }
        ResetBirthChannels(c, b, i, colour);
    }
}

// Appends the particles of a batch at the age they have already reached, leaving out those whose
// life is over. The module's UpdateProcedural counterparts then move them from their birth state
// to that age, so position and velocity hold birth values here.
void InitialModule::StartProcedural(const ParticleModuleContext& c, ParticleBuffer& b, const ProceduralEmission& batch)
{
    const Matrix4x4f m = c.settings.moveWithTransform ? Matrix4x4f::identity : c.state.localToWorld;
    const float u = batch.emissionTime / c.settings.lengthInSec;
    const size_t want = b.Count() + size_t(std::max(batch.count, 0));
    // Reserving for the whole batch avoids repeated growth while the loop resizes by one. The
    // capacity is rounded up to a multiple of 64: 100 wanted particles reserve 128.
    b.Reserve((want + 63) & ~size_t(63));
    for (int32_t j = 0; j < batch.count; ++j)
    {
        const uint32_t u1 = random.NextUInt(), u2 = random.NextUInt(), u3 = random.NextUInt(), u4 = random.NextUInt();
        const uint32_t colour = startColor.Evaluate((u1 >> 15) & 0xFFu, u);
        float size = startSize.Evaluate(u, ParticleRandom::ToFloat(u2));
        if (!(size > 0.0f))
            size = 0.0f;
        float lifetime = startLifetime.Evaluate(u, ParticleRandom::ToFloat(u3));
        lifetime = lifetime > 0.0f ? lifetime : 0.0f;
        // Continuous particles are spaced apart in age, while the rest of the batch shares
        // batch.age. With age 0.5, spacing 0.1 and phase 0.25, particle 2 is 0.5 + 0.1 * 2.25 =
        // 0.725 old.
        const float age = int64_t(j) < batch.continuousCount ? batch.age + batch.spacingTimesStep * (batch.phase + float(j)) : batch.age;
        const float remaining = lifetime - age;
        // An expired particle is dropped before a slot is added, so the buffer has no gaps. Its
        // four draws are spent, but no seed is drawn for it. The negated test also drops NaN.
        if (!(remaining > 0.0f))
            continue;
        const size_t i = b.Count();
        b.Resize(i + 1);
        const uint32_t seed = random.NextUInt();
        b.randomSeed[i] = seed;
        b.position[i] = m.GetPosition();
        b.velocity[i] = m.GetAxisZ();
        b.animatedVelocity[i] = Vector3f(0, 0, 0);
        // For a lifetime of 2 and an age of 0.725, remaining is 1.275 and the stored age is 36.25
        // percent.
        b.agePercent[i] = (1.0f - remaining / lifetime) * 100.0f;
        b.inverseStartLifetime[i] = 1.0f / lifetime;
        b.size[i] = size;
        const float sign = RotationDirectionSign(seed, randomizeRotationDirection);
        const float r4 = ParticleRandom::ToFloat(u4);
        b.rotationZ[i] = sign * startRotation.Evaluate(u, r4);
        if (b.uses3DRotation)
        {
            b.rotationX[i] = sign * startRotationX.Evaluate(u, r4);
            b.rotationY[i] = sign * startRotationY.Evaluate(u, r4);
        }
        ResetBirthChannels(c, b, i, colour);
    }
}

// Completes records from an explicit emit call: values the caller set are kept, the others come
// from the start curves read at time 0. Each property is filled for all records before the next
// one begins, so the order of these blocks decides which random number goes where.
void InitialModule::ApplyEmitParams(const ParticleModuleContext&, const ParticleBuffer& b, const Matrix4x4f& spawn,
                                    const EmitParams& params, Particle* records, size_t n)
{
    if (!params.positionSet)
        for (size_t i = 0; i < n; ++i)
            records[i].position = spawn.GetPosition();
    if (!params.velocitySet)
        for (size_t i = 0; i < n; ++i)
            records[i].velocity = spawn.GetAxisZ();
    if (!params.axisOfRotationSet && b.usesAxisOfRotation)
        for (size_t i = 0; i < n; ++i)
            records[i].axisOfRotation = Vector3f(0, 0, 1);
    if (!params.rotationSet)
        for (size_t i = 0; i < n; ++i)
        {
            const float r = random.NextFloat();
            if (!b.uses3DRotation)
                records[i].rotation = Vector3f(0, 0, startRotation.Evaluate(0.0f, r));
            else
            {
                // Here each axis has its own random value, whereas Start and StartProcedural share
                // one value between the three axes.
                const float rx = random.NextFloat(), ry = random.NextFloat(), rz = random.NextFloat();
                records[i].rotation = Vector3f(startRotationX.Evaluate(0.0f, rx), startRotationY.Evaluate(0.0f, ry),
                                               startRotation.Evaluate(0.0f, rz));
            }
        }
    if (!params.angularVelocitySet)
        for (size_t i = 0; i < n; ++i)
            records[i].angularVelocity = Vector3f(0, 0, 0);
    if (!params.startSizeSet)
        for (size_t i = 0; i < n; ++i)
        {
            const float s = startSize.Evaluate(0.0f, random.NextFloat());
            records[i].size = s > 0.0f ? s : 0.0f;
        }
    if (!params.startColorSet)
        for (size_t i = 0; i < n; ++i)
            records[i].color = startColor.Evaluate((random.NextUInt() >> 15) & 0xFFu, 0.0f);
    if (!params.randomSeedSet)
        for (size_t i = 0; i < n; ++i)
            records[i].randomSeed = random.NextUInt();
    // In a record, startLifetime is the full span and lifetime is what remains, so both are equal
    // at birth. A span taken from the curve is at least 1e-5, which keeps later divisions by it
    // finite.
    for (size_t i = 0; i < n; ++i)
    {
        if (params.startLifetimeSet)
            records[i].lifetime = records[i].startLifetime;
        else
        {
            float l = startLifetime.Evaluate(0.0f, random.NextFloat());
            l = l > 1e-5f ? l : 1e-5f;
            records[i].lifetime = records[i].startLifetime = l;
        }
    }
}

// Opens a step for the particles [from, to). It has to run before the modules that add to
// animatedVelocity or the angular velocities, since it would wipe out what they had added.
void InitialModule::Update(const ParticleModuleContext& c, ParticleBuffer& b, size_t from, size_t to, bool rotationModules, float dt) const
{
    const Vector3f g = GetGravity(c) * dt;
    // Gravity goes into the lasting velocity and so builds up over the steps. A change too small
    // to matter, which includes a modifier of 0, skips the loop.
    if (SqrMagnitude(g) > 9.999999e-9f)
        for (size_t i = from; i < to; ++i)
            b.velocity[i] += g;
    // The animated velocity is rebuilt from nothing in each step. Without this reset a constant
    // velocity curve would act like an acceleration.
    for (size_t i = from; i < to; ++i)
        b.animatedVelocity[i] = Vector3f(0, 0, 0);
    // The spin is cleared only if rotation modules are going to rebuild it. Otherwise it stays, so
    // a spin given at emission is kept.
    if (b.usesRotationalSpeed && rotationModules)
        for (size_t i = from; i < to; ++i)
        {
            b.angularVelocityZ[i] = 0.0f;
            if (b.uses3DRotation)
                b.angularVelocityX[i] = b.angularVelocityY[i] = 0.0f;
        }
}

// Returns the acceleration in the space the particles are simulated in, already multiplied by the
// modifier. Update multiplies it by the time step.
Vector3f InitialModule::GetGravity(const ParticleModuleContext& c) const
{
    if (gravityModifier == 0.0f)
        return Vector3f(0, 0, 0);
    Vector3f gravity(0.0f, -9.81f, 0.0f);
    if (IPhysics* physics = GetIPhysics())
        gravity = physics->GetGravity();
    else
    {
        // The atomic exchange lets just one caller see false, so the message is logged once even
        // if several threads get here together.
        static std::atomic<bool> s_Warned{false};
        if (!s_Warned.exchange(true))
            ReportLogMessage("The ParticleSystem uses a gravityModifier, but the Physics Module is stripped, so using a "
                             "default value for gravity. Disable stripping in Player Settings to fix this.",
                             0, "", 33, 512, 0);
    }
    gravity *= gravityModifier;
    // Gravity is given in world space. Particles that move with the transform keep local
    // velocities, so the vector is turned into local space for them.
    if (c.settings.moveWithTransform)
        gravity = c.state.worldToLocal.MultiplyVector3(gravity);
    return gravity;
}

// =====================================================================================
// [SECTION] Shape module
// =====================================================================================
ShapeModule::ShapeModule() : ParticleSystemModule(true)
{
    random.Seed(0);
}

// Brings the settings into the ranges the placement code expects. NaN is replaced separately for
// each float, because std::clamp and std::max would not reliably remove it.
void ShapeModule::Validate()
{
    type = std::clamp(type, 0, 14);
    placementMode = std::clamp(placementMode, 0, 2);
    angle = std::isnan(angle) ? 0.0f : std::clamp(angle, 0.0f, 90.0f);
    // The radius never reaches 0. The other lengths may, which flattens a box or removes the depth
    // of a cone volume.
    radius = std::isnan(radius) ? 0.01f : std::max(radius, 0.01f);
    for (float* v : {&length, &boxX, &boxY, &boxZ})
        *v = std::isnan(*v) ? 0.0f : std::max(*v, 0.0f);
    arc = std::isnan(arc) ? 360.0f : std::clamp(arc, 0.0f, 360.0f);
    ClampMeshMaterialIndex();
}

namespace
{
Vector3f RandomUnitVector(ParticleRandom& r)
{
    // A z spread evenly between -1 and 1 with an even angle around the axis gives directions that
    // are even over the sphere. The max guards the square root against a tiny negative value from
    // rounding.
    const float z = 1.0f - 2.0f * r.NextFloat();
    const float t = (1.0f - r.NextFloat()) * kTwoPi;
    const float q = std::sqrt(std::max(1.0f - z * z, 0.0f));
    return Vector3f(q * std::cos(t), q * std::sin(t), z);
}
} // namespace

// Moves the particles from first on to a random point of the shape and turns their velocity along
// the shape's direction there. Each case yields a point and a direction in shape space, and
// ApplyToParticle does the scaling, the transform and the write. The number and order of draws
// differ by type, so changing them alters the result for a fixed seed.
void ShapeModule::PlaceParticles(const ParticleModuleContext& c, ParticleBuffer& b, const Matrix4x4f& matrix, size_t first, bool computeAxis)
{
    const float R = radius, L = length;
    const float a = angle / 360.0f * 2.0f * kPi;
    const float g = arc / 360.0f * 2.0f * kPi;
    const float sinA = std::sin(a), cosA = std::cos(a);
    for (size_t i = first; i < b.Count(); ++i)
    {
        Vector3f p, d;
        // Asks ApplyToParticle to replace the direction with one from the full sphere. The cone
        // cases that choose a random direction within their angle switch it off again.
        bool randomStep = randomDirection;
        switch (type)
        {
        case kShapeSphere:
        case kShapeHemiSphere:
        case kShapeSphereShell:
        case kShapeHemiSphereShell:
        {
            const float z = 1.0f - 2.0f * random.NextFloat();
            const float t = (1.0f - random.NextFloat()) * kTwoPi;
            const float q = std::sqrt(std::max(1.0f - z * z, 0.0f));
            float s = 1.0f;
            // The cube root makes the density even through the volume: half the radius encloses
            // one eighth of it, and a random value of 0.125 gives 0.5. Shells keep the factor 1
            // and draw nothing for it.
            if (type == kShapeSphere || type == kShapeHemiSphere)
                s = std::pow(random.NextFloat(), 0.33333334f);
            p = Vector3f(q * std::cos(t), q * std::sin(t), z) * (R * s);
            // Mirroring the lower half upwards gives the half sphere without rejecting points.
            if (type == kShapeHemiSphere || type == kShapeHemiSphereShell)
                p.z = std::fabs(p.z);
            d = p;
            break;
        }
        case kShapeCone:
        {
            const float t = (1.0f - random.NextFloat()) * kTwoPi;
            // The square root spreads points evenly over the base disc: a quarter of the area lies
            // within half the radius, and 0.25 maps to 0.5.
            const float q = std::sqrt(1.0f - random.NextFloat());
            const float x = q * std::cos(t), y = q * std::sin(t);
            p = Vector3f(R * x, R * y, 0.0f);
            // Position and direction use the same disc point, so a particle at the centre goes
            // straight and one on the rim leans by the full angle. At 30 degrees the rim direction
            // has 0.5 sideways and 0.866 forwards. The random variant draws a second disc point,
            // which frees the direction from the position.
            if (!randomDirection)
                d = Vector3f(sinA * x, sinA * y, cosA);
            else
            {
                const float t2 = (1.0f - random.NextFloat()) * kTwoPi;
                const float q2 = std::sqrt(1.0f - random.NextFloat());
                d = Vector3f(sinA * q2 * std::cos(t2), sinA * q2 * std::sin(t2), cosA);
            }
            // Without this, ApplyToParticle would replace the direction with one from the full
            // sphere and particles could leave the cone's angle.
            randomStep = false;
            break;
        }
        case kShapeBox:
        {
            const float hx = boxX * 0.5f, hy = boxY * 0.5f, hz = boxZ * 0.5f;
            const float r1 = random.NextFloat(), r2 = random.NextFloat(), r3 = random.NextFloat();
            // Each axis amounts to half the size times (1 - 2r): for a size of 4 and r = 0.25 the
            // coordinate is 1.5 - 0.5 = 1.
            p = Vector3f(hx * (1.0f - r1) - hx * r1, hy * (1.0f - r2) - hy * r2, hz * (1.0f - r3) - hz * r3);
            d = Vector3f(0, 0, 1);
            break;
        }
        case kShapeConeShell:
        case kShapeConeVolumeShell:
        {
            const float t = (1.0f - random.NextFloat()) * kTwoPi;
            Vector3f cs(std::cos(t), std::sin(t), 0.0f);
            const float l = Magnitude(cs);
            cs = l > 1e-5f ? cs / l : Vector3f(0, 0, 0);
            p = Vector3f(R * cs.x, R * cs.y, 0.0f);
            if (type == kShapeConeShell)
            {
                if (!randomDirection)
                    d = Vector3f(sinA * cs.x, sinA * cs.y, cosA);
                else
                {
                    const float t2 = (1.0f - random.NextFloat()) * kTwoPi;
                    const float q2 = std::sqrt(1.0f - random.NextFloat());
                    d = Vector3f(sinA * q2 * std::cos(t2), sinA * q2 * std::sin(t2), cosA);
                }
                randomStep = false;
            }
            else
            {
                d = Vector3f(sinA * cs.x, sinA * cs.y, cosA);
                const float dl = Magnitude(d);
                // The value is drawn before the length test, so the number of draws does not
                // depend on the direction.
                const float r2 = random.NextFloat();
                if (dl > 1e-5f)
                    p += d * (L * r2 / dl);
            }
            break;
        }
        case kShapeConeVolume:
        {
            const float t = (1.0f - random.NextFloat()) * kTwoPi;
            const float q = std::sqrt(1.0f - random.NextFloat());
            const float x = q * std::cos(t), y = q * std::sin(t);
            d = Vector3f(sinA * x, sinA * y, cosA);
            p = Vector3f(R * x, R * y, 0.0f);
            const float dl = Magnitude(d);
            const float r3 = random.NextFloat();
            // Inside the cone the direction is shorter than 1, so it is divided by its length. The
            // particle then moves exactly L * r3 along its line.
            if (dl > 1e-5f)
                p += d * (L * r3 / dl);
            break;
        }
        case kShapeCircle:
        case kShapeCircleEdge:
        {
            // Only the first part of the circle given by the arc is used: an arc of 90 degrees
            // limits the angle to a quarter turn from the x axis. The edge variant draws no value
            // for the radius.
            const float t = (1.0f - random.NextFloat()) * g;
            float q = R;
            if (type == kShapeCircle)
            {
                const float r2 = random.NextFloat();
                q = r2 * 0.00001f + (1.0f - r2) * R;
            }
            p = Vector3f(q * std::cos(t), q * std::sin(t), 0.0f);
            d = p;
            break;
        }
        case kShapeSingleSidedEdge:
        {
            const float r1 = random.NextFloat();
            p = Vector3f(R * (1.0f - r1) - R * r1, 0.0f, 0.0f);
            d = Vector3f(0, 1, 0);
            break;
        }
        case kShapeMesh:
        case kShapeMeshRenderer:
        case kShapeSkinnedMeshRenderer:
        {
            // Without a mesh, its geometry or a triangle the particle stays where it was born.
            if (sampling.mesh == nullptr || sampling.meshData == nullptr || sampling.triangles.empty())
                continue;
            uint32_t tint = 0xFFFFFFFFu;
            if (placementMode == 0)
                SampleVertex(p, d, tint);
            else
                SampleSurface(placementMode == 1, p, d, tint);
            // The offset uses the sampled normal as it is, before ApplyToParticle normalises it,
            // so a short interpolated normal moves the particle less.
            p += d * meshNormalOffset;
            // The mesh case writes its particle itself, because the tint has to go into the colour
            // as well, and it then skips the common call below. Reaching that call too would add
            // the offset twice.
            ApplyToParticle(c, b, i, p, d, randomDirection, computeAxis, matrix);
            uint32_t& colour = b.color[i];
            uint32_t out = 0;
            // Adding 1 to the tint lets a shift replace the division by 255. A tint of 255 leaves
            // the channel unchanged, 0 gives 0, and 200 with a tint of 127 gives 200 * 128 / 256 =
            // 100.
            for (int k = 0; k < 32; k += 8)
                out |= ((((colour >> k) & 0xFFu) * (((tint >> k) & 0xFFu) + 1u)) >> 8) << k;
            colour = out;
            continue;
        }
        default:
            // Unknown types place nothing: the particle keeps what the initial module gave it.
            continue;
        }
        ApplyToParticle(c, b, i, p, d, randomStep, computeAxis, matrix);
    }
}

// Expects position and velocity as InitialModule::Start left them: the offset is added to the
// position, and the velocity's length is carried over to the new direction. Calling it twice for a
// particle would shift it twice.
void ShapeModule::ApplyToParticle(const ParticleModuleContext& c, ParticleBuffer& b, size_t i, Vector3f p, Vector3f d,
                                  bool randomDirectionStep, bool computeAxis, const Matrix4x4f& matrix)
{
    if (randomDirectionStep)
        d = RandomUnitVector(random);
    const float dl = Magnitude(d);
    d = dl > 1e-5f ? d / dl : Vector3f(0, 0, 0);
    // The shape scale applies to the point only, so it does not change the direction or the speed.
    p = Scale(p, c.state.shapeScale);
    const Vector3f offset = matrix.MultiplyVector3(p);
    b.position[i] += offset;
    // The old speed is read within the expression, before the assignment replaces it. A zero
    // direction stops the particle.
    b.velocity[i] = matrix.MultiplyVector3(d * Magnitude(b.velocity[i]));
    if (b.usesAxisOfRotation && computeAxis)
    {
        // The axis is perpendicular to z and the direction. If the direction is within about 6
        // degrees of z (a squared length of 0.01 is a sine of 0.1), that product is too short to
        // be reliable. The offset is tried next, and then a fixed y axis.
        Vector3f axis = Cross(Vector3f(0, 0, 1), d);
        if (double(axis.x) * axis.x + double(axis.y) * axis.y + double(axis.z) * axis.z <= 0.01)
        {
            axis = Cross(Vector3f(0, 0, 1), offset);
            if (double(axis.x) * axis.x + double(axis.y) * axis.y + double(axis.z) * axis.z <= 0.01)
                axis = Vector3f(0, 1, 0);
        }
        b.axisOfRotation[i] = Normalize(axis);
    }
}

// Takes the box in bmin and bmax and the travel distances in dmin and dmax, and widens the shape's
// own box by the directions it can emit in. A change to a shape in PlaceParticles needs the
// matching case here, or particles may fall outside the bounds.
void ShapeModule::ComputeBounds(Vector3f& bmin, Vector3f& bmax, const Vector3f& S, float& dmin, float& dmax) const
{
    const float R = radius, L = length;
    const float a = angle / 360.0f * 2.0f * kPi;
    const float sinA = std::sin(a), cosA = std::cos(a);
    Vector3f lo = bmin, hi = bmax;
    switch (type)
    {
    case 0: case 1: lo = Vector3f(-R, -R, -R); hi = Vector3f(R, R, R); break;
    case 2: case 3: lo = Vector3f(-R, -R, 0); hi = Vector3f(R, R, R); break;
    case 4: case 7: lo = Vector3f(-R, -R, -0.0f); hi = Vector3f(R, R, 0); break;
    case 5: lo = Vector3f(-boxX, -boxY, -boxZ) * 0.5f; hi = Vector3f(boxX, boxY, boxZ) * 0.5f; break;
    case 6: case 13: case 14: lo = sampling.boxCentre - sampling.boxExtent; hi = sampling.boxCentre + sampling.boxExtent; break;
    case 8: case 9:
    {
        // The widest ring is at the far end of the slanted side: radius 1, length 5 and 30 degrees
        // give 1 + 5 * 0.5 = 3.5, at a height of about 4.33.
        const float e = R + L * sinA;
        lo = Vector3f(-e, -e, -0.0f);
        hi = Vector3f(e, e, L * cosA);
        break;
    }
    // These shapes are flat, so they get a thickness of 0.1 to either side.
    case 10: case 11: lo = Vector3f(-R, -R, -0.1f); hi = Vector3f(R, R, 0.1f); break;
    case 12: lo = Vector3f(-R, -0.1f, -0.1f); hi = Vector3f(R, 0.1f, 0.1f); break;
    default: break;
    }
    lo = Scale(lo, S);
    hi = Scale(hi, S);
    const float inf = __builtin_huge_valf();
    Vector3f dlo, dhi;
    // Types 4 and 7 are left out because their random direction stays within the cone's angle. For
    // the others it covers the full sphere, where only the size of a distance counts. The absolute
    // values are written to the caller's variables.
    if (randomDirection && type != 4 && type != 7)
    {
        dlo = Vector3f(-1, -1, -1);
        dhi = Vector3f(1, 1, 1);
        dmin = std::fabs(dmin);
        dmax = std::fabs(dmax);
    }
    else
        switch (type)
        {
        case 0: case 1: case 6: case 10: case 11: case 13: case 14: dlo = Vector3f(-1, -1, -1); dhi = Vector3f(1, 1, 1); break;
        case 2: case 3: dlo = Vector3f(-1, -1, 0); dhi = Vector3f(1, 1, 1); break;
        case 4: case 7: case 8: case 9: dlo = Vector3f(-sinA, -sinA, 0); dhi = Vector3f(sinA, sinA, 1); break;
        case 5: dlo = Vector3f(0, 0, 0); dhi = Vector3f(0, 0, 1); break;
        case 12: dlo = Vector3f(0, 0, 0); dhi = Vector3f(0, 1, 0); break;
        default: dlo = Vector3f(inf, inf, inf); dhi = Vector3f(-inf, -inf, -inf); break;
        }
    for (int k = 0; k < 3; ++k)
    {
        bmin[k] = std::min({lo[k] + dlo[k] * dmax, lo[k], dlo[k] * dmin, dhi[k] * dmin});
        bmax[k] = std::max({hi[k] + dhi[k] * dmax, hi[k], dlo[k] * dmin, dhi[k] * dmin});
    }
}

// =====================================================================================
// [SECTION] Emission module
// =====================================================================================
EmissionModule::EmissionModule() : ParticleSystemModule(true)
{
    random.Seed(0);
}

void EmissionModule::CheckConsistency()
{
    rate.scalar = rate.scalar > 0.0f ? rate.scalar : 0.0f;
    rate.BuildOptimized();
    for (int i = 0; i < BurstCount(); ++i)
    {
        time[i] = time[i] > 0.0f ? time[i] : 0.0f;
        // The upper count is raised to at least the lower one: a pair of 10 and 5 becomes 10 and
        // 10.
        cntmax[i] = std::max(cnt[i], cntmax[i]);
    }
}

// Adds up the bursts whose time lies in [from, to). Since the end is excluded, steps that join up
// fire a burst on their border once. Only a burst with a count range draws a random number.
int EmissionModule::CountBursts(float from, float to)
{
    int total = 0;
    for (int i = 0; i < BurstCount(); ++i)
    {
        if (!(time[i] >= from && time[i] < to))
            continue;
        const uint32_t lo = cnt[i], hi = cntmax[i];
        if (lo == hi)
            total += int(lo);
        else if (lo < hi)
            total += int(lo + random.NextUInt() % (hi - lo));
        else
            total += int(lo - random.NextUInt() % (lo - hi));
    }
    return total;
}

// Works out how many particles a step emits. The fraction that does not make a whole particle goes
// into remainder, so low rates still emit over several steps. The continuous count is returned
// separately from the total, which may include bursts.
int EmissionModule::ComputeCount(float& spacing, float& remainder, int& continuous, const Vector3f& emitterVelocity,
                                 float t0, float t1, float dt, float duration)
{
    const float r = random.NextFloat();
    float amount;
    const float a = std::max(t0, 0.0f), b = std::max(t1, 0.0f);
    // The time running backwards means the system looped in this step. With a duration of 5, going
    // from 4.75 to 0.25 covers 0.25 on each side of the loop, so a rate of 8 gives 2 + 2 = 4.
    const bool wrapped = b < a;
    // In this mode the rate counts per unit of distance: dt times the emitter's speed is the path
    // covered in the step. Bursts are left out in this mode.
    if (m_Type != 0)
        amount = std::max(rate.Evaluate(t1 / duration, r), 0.0f) * dt * Magnitude(emitterVelocity);
    else if (wrapped)
        amount = b * std::max(rate.Evaluate(b / duration, r), 0.0f) + (duration - a) * std::max(rate.Evaluate(1.0f, r), 0.0f);
    else
        amount = (b - a) * std::max(rate.Evaluate(b / duration, r), 0.0f);
    // The distance between two particles as a share of the step, so an amount of 4 gives 0.25. The
    // fallback of 1 avoids dividing by almost nothing.
    spacing = amount >= 1e-4f ? 1.0f / amount : 1.0f;
    // A huge rate must not overflow the count: cap what one step may emit.
    const float sum = std::min(amount + remainder, 2.0e9f);
    // The cap is below the largest int, so the conversion cannot overflow. An amount of 2.5 with a
    // remainder of 0.25 emits 2 and keeps 0.75. NaN emits nothing and clears the remainder, so it
    // does not carry over.
    const int n = std::isfinite(sum) && sum > 0.0f ? int(sum) : 0;
    remainder = std::isfinite(sum) ? sum - float(n) : 0.0f;
    continuous = n;
    int total = n;
    if (m_Type == 0)
    {
        float to = b;
        if (wrapped)
        {
            // A looped step is split in two: the start of the new cycle here, and the rest of the
            // old one below. The slightly extended end includes a burst set exactly at the
            // duration, which the half-open test would otherwise miss.
            total += CountBursts(0.0f, b);
            to = duration + 1e-4f;
        }
        total += CountBursts(a, to);
    }
    return total;
}

// =====================================================================================
// [SECTION] Velocity module
// =====================================================================================
namespace
{
// The three axis weights of a particle: first, second and third output of a seeded generator.
inline void AxisWeights(uint32_t seed, float& rx, float& ry, float& rz)
{
    // The generator starts from the seed passed in, so the same particle gets the same three
    // weights in each step and stays on its own curve between the two limits. The callers add a
    // constant per module to keep the modules' weights apart.
    ParticleRandom r(seed);
    rx = r.NextFloat();
    ry = r.NextFloat();
    rz = r.NextFloat();
}
inline bool IsRandomMode(const MinMaxCurve& c) { return c.mode == kMinMaxRandomBetweenCurves || c.mode == kMinMaxRandomBetweenScalars; }
} // namespace

void VelocityModule::Update(const ParticleModuleContext& c, ParticleBuffer& b, size_t from, size_t to) const
{
    Matrix4x4f m;
    const bool convert = SelectSpaceMatrix(m, c.SimulatesInWorld(), inWorldSpace, c.state.localToWorld, c.state.worldToLocal);
    auto add = [&](size_t i, Vector3f v) { b.animatedVelocity[i] += convert ? m.MultiplyVector3(v) : v; };
    // Three constants need neither age nor random weights, so the same vector is added to all
    // particles.
    if (x.mode == kMinMaxScalar && y.mode == kMinMaxScalar && z.mode == kMinMaxScalar)
    {
        const Vector3f v(x.scalar, y.scalar, z.scalar);
        for (size_t i = from; i < to; ++i)
            add(i, v);
        return;
    }
    const bool optimized = x.isOptimized && y.isOptimized && z.isOptimized;
    const bool allRandom = IsRandomMode(x) && IsRandomMode(y) && IsRandomMode(z);
    for (size_t i = from; i < to; ++i)
    {
        const float t = Age01(b, i);
        float rx, ry, rz;
        AxisWeights(b.randomSeed[i] + kRandomVelocity, rx, ry, rz);
        Vector3f v;
        if (optimized && allRandom)
            v = Vector3f((1 - rx) * x.minForm.Evaluate(t) + rx * x.maxForm.Evaluate(t),
                         (1 - ry) * y.minForm.Evaluate(t) + ry * y.maxForm.Evaluate(t),
                         (1 - rz) * z.minForm.Evaluate(t) + rz * z.maxForm.Evaluate(t));
        else if (optimized)
            v = Vector3f(x.maxForm.Evaluate(t), y.maxForm.Evaluate(t), z.maxForm.Evaluate(t));
        else
            v = Vector3f(x.EvaluateSlow(t, rx), y.EvaluateSlow(t, ry), z.EvaluateSlow(t, rz));
        add(i, v);
    }
}

namespace
{
// Once (Twice = false) or twice integrated forms of one curve, (min side, max side).
template<bool Twice>
struct IntegratedCurveForms
{
    bool optimized = false;
    TwoSegmentCubicCurve fast[2];
    PiecewiseCubicCurve piecewise[2];
    void Build(const MinMaxCurve& c, bool useFast)
    {
        optimized = useFast;
        if (useFast)
        {
            // The forms are copied because the integration changes them in place. The module's own
            // curve must stay as it is for normal evaluation.
            fast[0] = c.minForm;
            fast[1] = c.maxForm;
            if constexpr (Twice)
                MinMaxCurve::DoubleIntegrateOptimized(fast);
            else
                MinMaxCurve::IntegrateOptimized(fast);
        }
        else
        {
            PiecewiseCubicCurve forms[2];
            c.BuildPiecewise(forms); // (max, min)
            // The order is swapped so that index 0 is the minimum here as well, as in the fast
            // branch. At relies on this for its weights.
            piecewise[0] = forms[1];
            piecewise[1] = forms[0];
            if constexpr (Twice)
                MinMaxCurve::DoubleIntegratePiecewise(piecewise);
            else
                MinMaxCurve::IntegratePiecewise(piecewise);
        }
    }
    template<class Form> static float Integral(const Form& f, float t)
    {
        if constexpr (Twice)
            return f.EvaluateDoubleIntegral(t);
        else
            return f.EvaluateIntegral(t);
    }
    float At(float t, float r) const
    {
        // Blending the two integrals equals integrating the blended curve, since the weight is
        // constant for a particle. So the forms are built once for all particles and not per
        // particle.
        if (optimized)
            return (1 - r) * Integral(fast[0], t) + r * Integral(fast[1], t);
        return (1 - r) * Integral(piecewise[0], t) + r * Integral(piecewise[1], t);
    }
};
using IntegratedCurve = IntegratedCurveForms<false>;
using DoubleIntegratedCurve = IntegratedCurveForms<true>;
} // namespace

// Adds the whole path covered since birth, so it may run only once on a freshly started particle.
// The current curve value goes into animatedVelocity as in Update.
void VelocityModule::UpdateProcedural(const ParticleModuleContext& c, ParticleBuffer& b) const
{
    Matrix4x4f m;
    const bool convert = SelectSpaceMatrix(m, c.SimulatesInWorld(), inWorldSpace, c.state.localToWorld, c.state.worldToLocal);
    const bool optimized = x.isOptimized && y.isOptimized && z.isOptimized;
    IntegratedCurve ix, iy, iz;
    ix.Build(x, optimized);
    iy.Build(y, optimized);
    iz.Build(z, optimized);
    for (size_t i = 0; i < b.Count(); ++i)
    {
        const float t = Age01(b, i);
        float rx, ry, rz;
        AxisWeights(b.randomSeed[i] + kRandomVelocity, rx, ry, rz);
        // The integral is over normalised time and is multiplied by the lifetime to give a
        // distance. A constant velocity of 3 at half of a lifetime of 4 gives 1.5 * 4 = 6, which
        // is 3 over 2 seconds.
        const float life = 1.0f / b.inverseStartLifetime[i];
        Vector3f disp(ix.At(t, rx) * life, iy.At(t, ry) * life, iz.At(t, rz) * life);
        Vector3f value(x.Evaluate(t, rx), y.Evaluate(t, ry), z.Evaluate(t, rz));
        if (convert)
        {
            disp = m.MultiplyVector3(disp);
            value = m.MultiplyVector3(value);
        }
        b.position[i] += disp;
        b.animatedVelocity[i] += value;
    }
}

namespace
{
// Gives the axis-aligned box around a transformed box from its centre and half size. The absolute
// matrix entries make each output axis take the largest reach: a quarter turn about z turns half
// sizes (2, 1, 0) into (1, 2, 0). Translation is ignored, as these boxes hold displacements.
void TransformBox(const Matrix4x4f& m, Vector3f& lo, Vector3f& hi)
{
    const Vector3f center = (lo + hi) * 0.5f, extent = (hi - lo) * 0.5f;
    const Vector3f c = m.MultiplyVector3(center);
    Vector3f e;
    for (int r = 0; r < 3; ++r)
        e[r] = std::fabs(m.Get(r, 0)) * extent.x + std::fabs(m.Get(r, 1)) * extent.y + std::fabs(m.Get(r, 2)) * extent.z;
    lo = c - e;
    hi = c + e;
}
} // namespace

// The curve's integral range times the lifetime bounds the displacement on each axis. World-space
// values are then enclosed by a local box, which can be larger than the exact shape.
void VelocityModule::ComputeBounds(const Matrix4x4f& worldToLocal, float lifetime, Vector3f& outMin, Vector3f& outMax) const
{
    const MinMaxCurve* axes[3] = {&x, &y, &z};
    for (int k = 0; k < 3; ++k)
    {
        const ValueRange r = axes[k]->GetIntegralRange();
        outMin[k] = r.min * lifetime;
        outMax[k] = r.max * lifetime;
    }
    if (inWorldSpace)
        TransformBox(worldToLocal, outMin, outMax);
}

// =====================================================================================
// [SECTION] Inherit velocity
// =====================================================================================
void InheritVelocityModule::Update(const ParticleModuleContext& c, ParticleBuffer& b, size_t from, size_t to) const
{
    // Particles that move with the transform already follow the emitter, so adding its velocity
    // would count the motion twice.
    if (c.settings.moveWithTransform || AppliesAtBirth())
        return;
    // Modes other than 0 and 1 are ignored; the initial mode needs the birth velocities.
    if (m_Mode != 1 && (m_Mode != 0 || !b.usesEmitterVelocity))
        return;
    const Vector3f current = c.state.emitterVelocity;
    if (m_Mode == 1 && m_Curve.mode == kMinMaxScalar)
    {
        const Vector3f v = current * m_Curve.scalar;
        for (size_t i = from; i < to; ++i)
            b.animatedVelocity[i] += v;
        return;
    }
    for (size_t i = from; i < to; ++i)
    {
        // Mode 1 follows the emitter's present velocity, while mode 0 keeps using the one recorded
        // at the particle's birth. A particle born at speed 4 with a curve value of 0.5 gains 2,
        // even after the emitter has stopped.
        const Vector3f source = m_Mode == 1 ? current : b.emitterVelocityAtBirth[i];
        b.animatedVelocity[i] += source * m_Curve.Evaluate(Age01(b, i), ParticleRandomFloat(b.randomSeed[i] + kRandomInheritVelocity));
    }
}

// =====================================================================================
// [SECTION] Force module
// =====================================================================================
void ForceModule::Update(const ParticleModuleContext& c, ParticleBuffer& b, size_t from, size_t to, float dt)
{
    Matrix4x4f m;
    const bool convert = SelectSpaceMatrix(m, c.SimulatesInWorld(), inWorldSpace, c.state.localToWorld, c.state.worldToLocal);
    // The shortcut is taken only without per-frame randomness, so that setting still draws its
    // three values per particle even when all curves are constant.
    if (!randomizePerFrame && x.mode == kMinMaxScalar && y.mode == kMinMaxScalar && z.mode == kMinMaxScalar)
    {
        Vector3f f(x.scalar, y.scalar, z.scalar);
        if (convert)
            f = m.MultiplyVector3(f);
        for (size_t i = from; i < to; ++i)
            b.velocity[i] += f * dt;
        return;
    }
    for (size_t i = from; i < to; ++i)
    {
        float rx, ry, rz;
        // Per-frame weights come from the module's own generator and make the force jitter between
        // steps. They depend on the order in which particles are visited. The seeded weights
        // depend only on the particle.
        if (randomizePerFrame)
        {
            rx = ParticleRandom::ToFloat(random.NextUInt());
            ry = ParticleRandom::ToFloat(random.NextUInt());
            rz = ParticleRandom::ToFloat(random.NextUInt());
        }
        else
            AxisWeights(b.randomSeed[i] + kRandomForce, rx, ry, rz);
        const float t = Age01(b, i);
        Vector3f f(x.Evaluate(t, rx), y.Evaluate(t, ry), z.Evaluate(t, rz));
        if (convert)
            f = m.MultiplyVector3(f);
        // The force is added to the lasting velocity as an acceleration; no mass is involved.
        b.velocity[i] += f * dt;
    }
}

void ForceModule::UpdateProcedural(const ParticleModuleContext& c, ParticleBuffer& b) const
{
    // Over an age T the force adds T x integral to the velocity and T^2 x double integral to the
    // position (in normalised time, scaled by the lifetime).
    Matrix4x4f m;
    const bool convert = SelectSpaceMatrix(m, c.SimulatesInWorld(), inWorldSpace, c.state.localToWorld, c.state.worldToLocal);
    const bool optimized = x.isOptimized && y.isOptimized && z.isOptimized;
    IntegratedCurve ix, iy, iz;
    DoubleIntegratedCurve dx, dy, dz;
    ix.Build(x, optimized);
    iy.Build(y, optimized);
    iz.Build(z, optimized);
    dx.Build(x, optimized);
    dy.Build(y, optimized);
    dz.Build(z, optimized);
    for (size_t i = 0; i < b.Count(); ++i)
    {
        const float t = Age01(b, i);
        float rx, ry, rz;
        AxisWeights(b.randomSeed[i] + kRandomForce, rx, ry, rz);
        const float life = 1.0f / b.inverseStartLifetime[i];
        Vector3f dv(ix.At(t, rx), iy.At(t, ry), iz.At(t, rz));
        Vector3f dp(dx.At(t, rx), dy.At(t, ry), dz.At(t, rz));
        dv *= life;
        // A constant force of 2 at the full age of a lifetime of 3 has a double integral of 1, so
        // the particle has moved 1 * 9 = 9, the same as half of 2 times 3 squared.
        dp *= life * life;
        if (convert)
        {
            dv = m.MultiplyVector3(dv);
            dp = m.MultiplyVector3(dp);
        }
        b.velocity[i] += dv;
        b.position[i] += dp;
    }
}

// Bounds the displacement like the velocity module does, but with the double integral and the
// lifetime squared, because a force acts on the position through the velocity.
void ForceModule::ComputeBounds(const Matrix4x4f& worldToLocal, float lifetime, Vector3f& outMin, Vector3f& outMax) const
{
    const MinMaxCurve* axes[3] = {&x, &y, &z};
    for (int k = 0; k < 3; ++k)
    {
        const ValueRange r = axes[k]->GetDoubleIntegralRange();
        outMin[k] = r.min * lifetime * lifetime;
        outMax[k] = r.max * lifetime * lifetime;
    }
    if (inWorldSpace)
        TransformBox(worldToLocal, outMin, outMax);
}

// =====================================================================================
// [SECTION] Limit velocity
// =====================================================================================
void ClampVelocityModule::CheckConsistency()
{
    // A dampen value outside 0 to 1 would give the power in Update a base outside that range. NaN
    // counts as full damping.
    dampen = std::isnan(dampen) ? 1.0f : std::clamp(dampen, 0.0f, 1.0f);
    for (MinMaxCurve* c : {&x, &y, &z, &magnitude})
    {
        c->scalar = c->scalar > 0.0f ? c->scalar : 0.0f;
        c->BuildOptimized();
    }
}

void ClampVelocityModule::Update(const ParticleModuleContext& c, ParticleBuffer& b, size_t from, size_t to, float dt) const
{
    // Makes the damping independent of the step length; dampen is the share removed in 1/30
    // second. With 0.5, a step of 1/60 removes about 0.293, and two of them leave 0.707 * 0.707 =
    // 0.5 of the excess.
    const float d = 1.0f - std::pow(1.0f - dampen, 30.0f * dt);
    if (!separateAxis)
    {
        for (size_t i = from; i < to; ++i)
        {
            const Vector3f v = b.velocity[i] + b.animatedVelocity[i];
            const float limit = magnitude.mode == kMinMaxScalar
                                    ? magnitude.scalar
                                    : magnitude.Evaluate(Age01(b, i), ParticleRandomFloat(b.randomSeed[i] + kRandomClampVelocity));
            const float s = Magnitude(v);
            // Only the part above the limit is reduced. A speed of 10 with a limit of 4 and d =
            // 0.5 becomes 2 + 5 = 7; a speed within the limit stays as it is.
            const float s2 = limit < s ? limit * d + (1.0f - d) * s : s;
            const Vector3f total = s > 1e-5f ? v / s * s2 : Vector3f(0, 0, 0);
            // The limit applies to the sum of both velocities, but only the lasting one is
            // changed. Taking the animated part off again leaves the sum at the limited value.
            b.velocity[i] = total - b.animatedVelocity[i];
        }
        return;
    }
    Matrix4x4f first, second;
    // The first matrix leads into the space the limits are given in and the second leads back.
    // Per-axis limits depend on the axes, which is why the plain speed limit above needs no
    // conversion.
    const bool convert = SelectSpaceMatrixPair(first, second, c.SimulatesInWorld(), inWorldSpace, c.state.localToWorld, c.state.worldToLocal);
    for (size_t i = from; i < to; ++i)
    {
        Vector3f v = b.velocity[i] + b.animatedVelocity[i];
        if (convert)
            v = first.MultiplyVector3(v);
        float rx, ry, rz;
        AxisWeights(b.randomSeed[i] + kRandomClampVelocity, rx, ry, rz);
        const float t = Age01(b, i);
        const float limits[3] = {x.Evaluate(t, rx), y.Evaluate(t, ry), z.Evaluate(t, rz)};
        for (int k = 0; k < 3; ++k)
        {
            const float comp = v[k];
            // The size of the component is limited and its sign put back, so the limits apply the
            // same way in both directions.
            if (std::fabs(comp) > limits[k])
                v[k] = (comp < 0.0f ? -1.0f : 1.0f) * (d * limits[k] + (1.0f - d) * std::fabs(comp));
        }
        // Back in the simulation space before the animated velocity, a simulation-space value,
        // comes off: otherwise a particle under its limits drifts whenever the emitter is scaled
        // or turned.
        if (convert)
            v = second.MultiplyVector3(v);
        b.velocity[i] = v - b.animatedVelocity[i];
    }
}

// =====================================================================================
// [SECTION] Rotation modules
// =====================================================================================
namespace
{
// Adds sign x curve(t_i, r_i) to one angular-velocity array; t from `timeOf`.
template<class TimeOf>
void AddAngular(float* out, const ParticleBuffer& b, const MinMaxCurve& curve, size_t from, size_t to, uint32_t constant,
                float threshold, TimeOf timeOf)
{
    for (size_t i = from; i < to; ++i)
    {
        const uint32_t seed = b.randomSeed[i];
        const float sign = RotationDirectionSign(seed, threshold);
        // The random value depends only on the seed and the constant. The axes of one module
        // therefore share a weight and lie at the same point between their curves.
        const float value = curve.mode == kMinMaxScalar ? curve.scalar : curve.Evaluate(timeOf(i), ParticleRandomFloat(seed + constant));
        out[i] += sign * value;
    }
}
} // namespace

// Adds this module's spin to the angular velocities, so it works together with
// RotationBySpeedModule in either order. InitialModule::Update must have cleared them earlier in
// the step, or the spin would grow from step to step.
void RotationModule::Update(ParticleBuffer& b, size_t from, size_t to, float threshold) const
{
    if (!b.usesRotationalSpeed)
        return;
    auto age = [&b](size_t i) { return Age01(b, i); };
    if (separateAxes && b.uses3DRotation)
    {
        AddAngular(b.angularVelocityX.data(), b, x, from, to, kRandomRotation, threshold, age);
        AddAngular(b.angularVelocityY.data(), b, y, from, to, kRandomRotation, threshold, age);
    }
    AddAngular(b.angularVelocityZ.data(), b, curve, from, to, kRandomRotation, threshold, age);
}

// Adds the complete turn since birth directly to the rotation, with no angular velocity in
// between. It may therefore run only once per started particle.
void RotationModule::UpdateProcedural(ParticleBuffer& b, float threshold) const
{
    struct Axis
    {
        const MinMaxCurve* curve;
        float* rotation;
    };
    // The z axis is always handled. The other two entries stay null unless separate axes are set
    // and the buffer stores 3D rotation, and the loop skips them.
    Axis axes[3] = {{&curve, b.rotationZ.data()}, {nullptr, nullptr}, {nullptr, nullptr}};
    if (separateAxes && b.uses3DRotation)
    {
        axes[1] = {&x, b.rotationX.data()};
        axes[2] = {&y, b.rotationY.data()};
    }
    for (const Axis& axis : axes)
    {
        if (axis.curve == nullptr)
            continue;
        IntegratedCurve integrated;
        integrated.Build(*axis.curve, axis.curve->isOptimized);
        for (size_t i = 0; i < b.Count(); ++i)
        {
            const uint32_t seed = b.randomSeed[i];
            const float sign = RotationDirectionSign(seed, threshold);
            const float r = ParticleRandomFloat(seed + kRandomRotation);
            // Dividing by the inverse lifetime multiplies by the lifetime. A constant spin of 2 at
            // half of a lifetime of 4 has an integral of 1 and turns the particle by 4.
            axis.rotation[i] += sign * integrated.At(Age01(b, i), r) / b.inverseStartLifetime[i];
        }
    }
}

void RotationBySpeedModule::CheckConsistency()
{
    // Keeps the upper end above the lower one, since Update derives a scale from the range: 5 to 5
    // becomes 5 to 5.001. The negated test also catches an upper end that is NaN.
    if (!(range.x + 0.001f < range.y))
        range.y = range.x + 0.001f;
}

void RotationBySpeedModule::Update(ParticleBuffer& b, size_t from, size_t to, float threshold) const
{
    if (!b.usesRotationalSpeed)
        return;
    float scale, offset;
    MakeRangeRemap(range.x, range.y, scale, offset);
    // The speed is that of the combined velocity, so the modules that change either part have to
    // run before this one. The clamp holds speeds outside the range at the ends of the curve.
    auto speed = [&](size_t i) { return Clamp01(Magnitude(b.velocity[i] + b.animatedVelocity[i]) * scale + offset); };
    if (separateAxes && b.uses3DRotation)
    {
        AddAngular(b.angularVelocityX.data(), b, x, from, to, kRandomRotationBySpeed, threshold, speed);
        AddAngular(b.angularVelocityY.data(), b, y, from, to, kRandomRotationBySpeed, threshold, speed);
    }
    AddAngular(b.angularVelocityZ.data(), b, curve, from, to, kRandomRotationBySpeed, threshold, speed);
}

// =====================================================================================
// [SECTION] Colour modules
// =====================================================================================
namespace
{
inline uint32_t ColorWeight(uint32_t seed)
{
    // Takes eight bits of the generator's first output as a weight from 0 to 255, the same bits
    // InitialModule uses for the start colour.
    ParticleRandom r(seed);
    return (r.NextUInt() >> 15) & 0xFFu;
}
// In a record, lifetime counts down, so a span of 5 with 4 remaining is an age of 0.2. A zero span
// reads as age 0 and avoids the division.
float RecordAge01(const Particle& p) { return p.startLifetime != 0.0f ? (p.startLifetime - p.lifetime) / p.startLifetime : 0.0f; }
} // namespace

// Multiplies into a separate colour array and leaves the buffer's start colours alone. The caller
// has to fill the array with the base colours first, and calling this twice would tint twice.
void ColorModule::Update(const ParticleBuffer& b, uint32_t* colors, size_t from, size_t to) const
{
    MinMaxGradient::Fast fast;
    // The fast gradient form is built once per call and shared by the particles in the range.
    gradient.BuildFastGradients(fast);
    for (size_t i = from; i < to; ++i)
    {
        const uint32_t w = ColorWeight(b.randomSeed[i] + kRandomColor);
        colors[i] = PackedColorMultiply(colors[i], gradient.EvaluateFast(fast, w, Age01(b, i)));
    }
}

// The same tint for a single record, using the same seed offset, so its random weight matches the
// one Update gives the particle.
void ColorModule::GetCurrentColor(const Particle& p, uint32_t& color) const
{
    color = PackedColorMultiply(color, gradient.Evaluate(ColorWeight(p.randomSeed + kRandomColor), RecordAge01(p)));
}

void ColorBySpeedModule::CheckConsistency()
{
    // Here the lower end gives way: 5 to 5 becomes 4.999 to 5, whereas RotationBySpeedModule
    // raises the upper end.
    if (range.y - 0.001f < range.x)
        range.x = range.y - 0.001f;
}

void ColorBySpeedModule::Update(const ParticleBuffer& b, uint32_t* colors, size_t from, size_t to) const
{
    MinMaxGradient::Fast fast;
    gradient.BuildFastGradients(fast);
    float scale, offset;
    MakeRangeRemap(range.x, range.y, scale, offset);
    for (size_t i = from; i < to; ++i)
    {
        const float t = Clamp01(Magnitude(b.velocity[i] + b.animatedVelocity[i]) * scale + offset);
        colors[i] = PackedColorMultiply(colors[i], gradient.EvaluateFast(fast, ColorWeight(b.randomSeed[i] + kRandomColorBySpeed), t));
    }
}

// Mirrors Update for one record and reads the speed from the record's two velocities. A change to
// the speed mapping has to be made in both methods.
void ColorBySpeedModule::GetCurrentColor(const Particle& p, uint32_t& color) const
{
    float scale, offset;
    MakeRangeRemap(range.x, range.y, scale, offset);
    const float t = Clamp01(Magnitude(p.velocity + p.animatedVelocity) * scale + offset);
    color = PackedColorMultiply(color, gradient.Evaluate(ColorWeight(p.randomSeed + kRandomColorBySpeed), t));
}

// =====================================================================================
// [SECTION] Size modules
// =====================================================================================
namespace
{
// The factor by the curve's mode and fast forms; clamped at 0 by the caller.
inline float SizeFactor(const MinMaxCurve& c, float t, uint32_t seed)
{
    if (c.mode == kMinMaxScalar)
        return c.scalar;
    const float r = ParticleRandomFloat(seed);
    if (!c.isOptimized)
    {
        // The slow path evaluates the curve itself and multiplies by the scalar, while the fast
        // forms below are used without it.
        const float a = c.scalar * c.maxCurve.EvaluateWithoutCache(t);
        if (c.mode == kMinMaxRandomBetweenCurves)
            return r * a + (1.0f - r) * (c.scalar * c.minCurve.EvaluateWithoutCache(t));
        return a;
    }
    if (IsRandomMode(c))
        return (1.0f - r) * c.minForm.Evaluate(t) + r * c.maxForm.Evaluate(t);
    return c.maxForm.Evaluate(t);
}
inline float NonNegative(float f) { return f > 0.0f ? f : 0.0f; } // NaN gives 0 too

// A constant factor needs no age, speed or random value: one multiply over the sizes.
inline bool ApplyConstantSize(const MinMaxCurve& c, float* sizes, size_t from, size_t to)
{
    // Returns false without touching the sizes when the curve is not constant, which sends the
    // caller on to its per-particle loop.
    if (c.mode != kMinMaxScalar)
        return false;
    const float f = NonNegative(c.scalar);
    for (size_t i = from; i < to; ++i)
        sizes[i] *= f;
    return true;
}
} // namespace

// Scales the sizes in the caller's array, so several size modules combine by multiplication. Start
// sizes of 2 with factors of 0.5 and 3 end up as 3.
void SizeModule::ApplyToSizes(const ParticleBuffer& b, float* sizes, size_t from, size_t to) const
{
    if (ApplyConstantSize(curve, sizes, from, to))
        return;
    for (size_t i = from; i < to; ++i)
        sizes[i] *= NonNegative(SizeFactor(curve, Age01(b, i), b.randomSeed[i] + kRandomSize));
}

// Uses the same factor function and seed offset as ApplyToSizes, so a single record follows the
// same random curve as in the array version.
void SizeModule::GetCurrentSize(const Particle& p, float& size) const
{
    size *= NonNegative(SizeFactor(curve, RecordAge01(p), p.randomSeed + kRandomSize));
}

void SizeBySpeedModule::ApplyToSizes(const ParticleBuffer& b, float* sizes, size_t from, size_t to) const
{
    if (ApplyConstantSize(curve, sizes, from, to))
        return;
    float scale, offset;
    MakeRangeRemap(range.x, range.y, scale, offset);
    for (size_t i = from; i < to; ++i)
    {
        // The curve is read by speed and not by age, so a particle's size can go up and down again
        // as it speeds up and slows down.
        const float t = Clamp01(Magnitude(b.velocity[i] + b.animatedVelocity[i]) * scale + offset);
        sizes[i] *= NonNegative(SizeFactor(curve, t, b.randomSeed[i] + kRandomSizeBySpeed));
    }
}

void SizeBySpeedModule::GetCurrentSize(const Particle& p, float& size) const
{
    float scale, offset;
    MakeRangeRemap(range.x, range.y, scale, offset);
    const float t = Clamp01(Magnitude(p.velocity + p.animatedVelocity) * scale + offset);
    size *= NonNegative(SizeFactor(curve, t, p.randomSeed + kRandomSizeBySpeed));
}

// =====================================================================================
// [SECTION] Texture sheet and collision settings
// =====================================================================================
void UVModule::Validate()
{
    animationType = std::clamp(animationType, 0, 1);
    tilesX = std::max(tilesX, 1);
    tilesY = std::max(tilesY, 1);
    // Truncated towards zero; NaN and huge values would not convert, so they count as 1.
    cycles = std::isfinite(cycles) && std::fabs(cycles) < 1.0e9f ? std::max(std::trunc(cycles), 1.0f) : 1.0f;
    // Depends on tilesY having been raised to at least 1 above; otherwise the upper bound could
    // fall below 0, which std::clamp does not allow.
    rowIndex = std::clamp(rowIndex, 0, tilesY - 1);
    if (!std::isnan(frameOverTime.scalar))
        frameOverTime.scalar = std::clamp(frameOverTime.scalar, 0.0f, 1.0f);
    frameOverTime.BuildOptimized();
}

// Writes each particle's position on the sheet, where the frames run row after row. Type 0 goes
// through the whole sheet, and type 1 stays within one row.
void UVModule::ComputeSheetIndices(const ParticleBuffer& b, float* frames, size_t from, size_t to) const
{
    const float h = 1.0f / (float(tilesX) * float(tilesY)) * float(tilesX); // one row's share
    for (size_t i = from; i < to; ++i)
    {
        const float f = frameOverTime.Evaluate(Age01(b, i), ParticleRandomFloat(b.randomSeed[i] + kRandomSheetFrame));
        const float cf = cycles * f;
        // Only the fractional part is kept, so the animation starts again after each cycle: 3
        // cycles at a curve value of 0.5 give 1.5, which reads the sheet at 0.5.
        const float u = cf - std::floor(cf);
        if (animationType == 0)
            frames[i] = u;
        else if (animationType == 1)
        {
            // A random row comes from the particle's seed and so stays the same for its whole
            // life. Its constant differs from the one for the frame curve, which keeps the two
            // choices apart.
            const float pick = randomRow ? ParticleRandomFloat(b.randomSeed[i] + kRandomSheetRow) : h * float(rowIndex);
            // Rounds down to the start of a row. With 2 rows h is 0.5, so row 1 starts at 0.5, and
            // u = 0.25 gives 0.75 * 0.5 + 0.25 * 1 = 0.625, a quarter of the way through that row.
            const float low = h * std::floor(float(tilesY) * pick);
            frames[i] = randomRow ? (1.0f - u) * low + u * (h + low) : (h + low) * u + low * (1.0f - u);
        }
    }
}

