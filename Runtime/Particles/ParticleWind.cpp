// The external-forces module: wind zones push particles, by a snapshot of the zones taken once
// per system update.
#include <algorithm>
#include <cmath>

#include "Runtime/Graphics/Wind.h"
#include "Runtime/Particles/ParticleModules.h"

// Reserves one slot per current zone, so the pushes in CollectWindZones need not grow the array
// while the zone count stays the same.
void ExternalForcesModule::AllocateWindZones(const ParticleSystemMainSettings&, ParticleSystemRuntimeState& state)
{
    state.windZones.clear();
    state.windZones.reserve(GetWindZones().size());
}

void ExternalForcesModule::CollectWindZones(const ParticleSystemMainSettings&, ParticleSystemRuntimeState& state, double time)
{
    const float base = float(time) * 3.1415927f;
    state.windZones.clear();
    for (const WindZone* zone : GetWindZones())
    {
        WindZoneSnapshot s;
        s.position = zone->position;
        s.direction = zone->forward;
        s.mode = zone->mode;
        s.radius = zone->radius;
        const float a = base * zone->windPulseFrequency;
        // The three cosines sum to at most 3, so the pulse factor stays within 1 ± 0.999 x
        // windPulseMagnitude. At time 0, windMain 2 and magnitude 0.5 give 2 x (0.5 x 0.999 + 1) =
        // 2.999.
        s.strength = zone->windMain * (zone->windPulseMagnitude * ((std::cos(a) + std::cos(a * 0.375f) + std::cos(a * 0.05f)) * 0.333f) + 1.0f);
        state.windZones.push_back(s);
    }
}

// Releases the array's memory as well; until the next collection Update finds no zones and returns
// at once.
void ExternalForcesModule::FreeWindZones(ParticleSystemRuntimeState& state) { state.windZones.clear_dealloc(); }

void ExternalForcesModule::ApplyDirectionalForce(ParticleBuffer& b, size_t from, size_t to, const Vector3f& direction, float strength,
                                                 float dt)
{
    const Vector3f dv = direction * (strength * dt);
    for (size_t i = from; i < to; ++i)
        b.velocity[i] += dv;
}

void ExternalForcesModule::ApplySphericalForce(ParticleBuffer& b, size_t from, size_t to, const Vector3f& centre, float radius,
                                               float strength, float dt)
{
    for (size_t i = from; i < to; ++i)
    {
        const Vector3f e = centre - b.position[i];
        const float g = Magnitude(e);
        // A particle almost on the centre has no usable direction and gets no push, which also
        // avoids dividing by zero.
        const Vector3f n = g > 1e-5f ? e / g : Vector3f(0, 0, 0);
        const float h = std::clamp(g / radius, 0.0f, 1.0f);
        // Positive strength pulls towards the centre, fading with the squared distance: 0.75 of it
        // at half the radius, nothing from the radius outwards.
        b.velocity[i] += n * (strength * (1.0f - h * h) * dt);
    }
}

void ExternalForcesModule::Update(const ParticleModuleContext& c, ParticleBuffer& b, size_t from, size_t to, float dt) const
{
    if (from >= to || c.state.windZones.empty())
        return;
    // Zones are in world space, while a local simulation keeps positions and velocities in the
    // emitter's space.
    Matrix4x4f m;
    if (c.settings.moveWithTransform)
        m = c.state.worldToLocal;
    else
        m.SetIdentity();
    const Vector3f centre = (c.state.boundsMin + c.state.boundsMax) * 0.5f;
    const Vector3f extent = (c.state.boundsMax - c.state.boundsMin) * 0.5f;
    for (const WindZoneSnapshot& zone : c.state.windZones)
    {
        const float s = zone.strength * multiplier;
        if (zone.mode == 0)
            ApplyDirectionalForce(b, from, to, m.MultiplyVector3(zone.direction), s, dt);
        else if (zone.mode == 1)
        {
            const Vector3f p = m.MultiplyPoint3(zone.position);
            // Squared distance from the zone's centre to the system's bounds box.
            float d2 = 0.0f;
            for (int k = 0; k < 3; ++k)
            {
                // Distance past the box on this axis, negative inside: p 5, centre 0 and extent 2
                // give 3, adding 9 to d2.
                const float over = std::fabs(p[k] - centre[k]) - extent[k];
                if (over > 0.0f)
                    d2 += over * over;
            }
            // Skips zones that cannot reach the box; a radius of 0 never passes, so
            // ApplySphericalForce does not divide by it.
            if (d2 < zone.radius * zone.radius)
                ApplySphericalForce(b, from, to, p, zone.radius, s, dt);
        }
    }
}
