/*
 * Turns parsed particle effect and wind zone sources into engine components on a game object, in
 * two passes. AddComponent creates the components, copies plain values and looks up meshes and
 * materials at once. Sub-emitters and collision planes name other objects that may not exist yet,
 * so it queues them in m_Links. ResolveReferences then looks up the queued paths and sets the
 * pointers, so it has to run after the named objects and their components are in place. Both
 * return an empty string on success and stop at the first error.
 */
#include "tools/ContentBuilder/ParticleComponents.h"

#include "Runtime/Graphics/WindZoneComponent.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Gradient.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Particles/ParticleSystem.h"
#include "Runtime/Particles/ParticleSystemRenderer.h"
#include "Runtime/Shaders/Material.h"
#include "tools/ContentBuilder/ContentSources.h"

namespace
{
// A plain number reaches this as min = max, so min alone gives the scalar: 3 sets the scalar 3,
// while [2, 4] sets a random value between 2 and 4.
void Apply(MinMaxCurve& curve, const ParticleValueSource& v)
{
    if (v.random)
        curve.SetRandomBetweenScalars(v.min, v.max);
    else
        curve.SetScalar(v.min);
}

// Packs four 0..1 channels into one integer, the first in the lowest byte. {1, 0.5, 0, 1} gives
// the bytes 255, 128, 0, 255, so 0xFF0080FF.
uint32_t ToColor32(const std::array<float, 4>& c)
{
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k)
    {
        // Without the clamp a large channel would spill into the next one: 1.5 would round to 383,
        // which needs nine bits. A negative float has no defined conversion to unsigned.
        const float v = c[size_t(k)] < 0.0f ? 0.0f : c[size_t(k)] > 1.0f ? 1.0f : c[size_t(k)];
        out |= uint32_t(v * 255.0f + 0.5f) << (8 * k);
    }
    return out;
}
} // namespace

std::string ParticleContentBuilder::AddComponent(GameObject& go, const ComponentSource& c, const CreateObject& create,
                                                 const FindMaterial& findMaterial, const FindMesh& findMesh, const std::string& levelFile,
                                                 int64_t& nextLevelPath)
{
    if (c.kind == ComponentSource::kWindZone)
    {
        auto* zone = static_cast<WindZoneComponent*>(create(WindZoneComponent::kClassID, levelFile, nextLevelPath++));
        WindZone& z = zone->GetZone();
        z.mode = c.windZone.mode;
        z.radius = c.windZone.radius;
        z.windMain = c.windZone.main;
        z.windTurbulence = c.windZone.turbulence;
        z.windPulseMagnitude = c.windZone.pulseMagnitude;
        z.windPulseFrequency = c.windZone.pulseFrequency;
        go.AddComponentInternal(*zone);
        return std::string();
    }
    const ParticleEffectSource& s = c.particles;
    // A particle source uses two path ids, one for the system and a later one for its renderer; a
    // wind zone uses one. The caller's counter moves on as soon as an object is created, even if a
    // lookup fails afterwards.
    auto* ps = static_cast<ParticleSystem*>(create(ParticleSystem::kClassID, levelFile, nextLevelPath++));
    go.AddComponentInternal(*ps);
    ParticleSystemMainSettings& m = ps->GetSettings();
    m.lengthInSec = s.duration;
    m.looping = s.looping;
    m.prewarm = s.prewarm;
    m.playOnAwake = s.playOnAwake;
    // The flag is inverted: particles simulated in world space stay behind when the transform
    // moves.
    m.moveWithTransform = !s.worldSpace;
    m.randomSeed = s.randomSeed;
    Apply(m.startDelay, s.startDelay);
    InitialModule& init = ps->GetInitialModule();
    init.maxNumParticles = s.maxParticles;
    Apply(init.startLifetime, s.startLifetime);
    Apply(init.startSpeed, s.startSpeed);
    Apply(init.startSize, s.startSize);
    Apply(init.startRotation, s.startRotation);
    // In the single colour mode the colour is kept in maxColor.
    init.startColor.mode = kGradientColor;
    init.startColor.maxColor = Color32::FromPacked(ToColor32(s.startColor));
    init.gravityModifier = s.gravityModifier;

    EmissionModule& e = ps->GetEmissionModule();
    e.rate.SetScalar(s.rate);
    // The casts rely on the limits set when the source was read: at most four bursts, with counts
    // up to 65535.
    e.m_BurstCount = uint8_t(s.bursts.size());
    for (size_t i = 0; i < s.bursts.size(); ++i)
    {
        e.time[i] = s.bursts[i].time;
        e.cnt[i] = uint16_t(s.bursts[i].count);
        e.cntmax[i] = uint16_t(s.bursts[i].maxCount);
    }

    ShapeModule& shape = ps->GetShapeModule();
    shape.enabled = s.shape;
    shape.type = s.shapeType;
    shape.radius = s.radius;
    shape.angle = s.angle;
    shape.boxX = s.box[0];
    shape.boxY = s.box[1];
    shape.boxZ = s.box[2];
    shape.placementMode = s.placement;
    shape.randomDirection = s.randomDirection;
    // The name is looked up whenever one is given, whatever the shape type. A failure returns with
    // the system already attached to the object but only partly filled in.
    if (!s.shapeMesh.empty())
    {
        Mesh* mesh = findMesh(s.shapeMesh);
        if (mesh == nullptr)
            return c.where + ".shape.mesh: no mesh \"" + s.shapeMesh + "\" in this file";
        shape.mesh = mesh;
    }
    if (s.colorOverLifetime)
    {
        ColorModule& colour = ps->GetColorModule();
        colour.enabled = true;
        Gradient& g = colour.gradient.maxGradient;
        g.m_Keys[0] = Color32::FromPacked(ToColor32(s.colorFrom));
        g.m_Keys[1] = Color32::FromPacked(ToColor32(s.colorTo));
        // Key times are 16-bit fractions of the lifetime, 0 for the start and 65535 for the end.
        // Colour and alpha share the two keys, so opacity fades along with the colour.
        g.m_ColorTimes[0] = g.m_AlphaTimes[0] = 0;
        g.m_ColorTimes[1] = g.m_AlphaTimes[1] = 65535;
        g.m_NumColorKeys = g.m_NumAlphaKeys = 2;
        colour.gradient.mode = kGradientGradient;
    }
    if (s.sizeOverLifetime)
    {
        SizeModule& size = ps->GetSizeModule();
        size.enabled = true;
        // A straight line from the start size factor to the end one.
        AnimationCurve line;
        Keyframe a(0.0f, s.sizeFrom), b(1.0f, s.sizeTo);
        // The keys are one unit apart, so the slope is simply the difference. From 1 to 0.25 it is
        // -0.75 at both keys, which keeps the curve straight and gives 0.625 halfway.
        a.inSlope = a.outSlope = b.inSlope = b.outSlope = s.sizeTo - s.sizeFrom;
        line.AddKey(a);
        line.AddKey(b);
        size.curve.SetCurve(line, 1.0f);
    }
    if (s.collision)
    {
        CollisionModule& col = ps->GetCollisionModule();
        col.enabled = true;
        col.type = s.collisionType;
        col.collisionMode = s.collisionMode;
        Apply(col.bounce, s.bounce);
        Apply(col.dampen, s.dampen);
        Apply(col.energyLoss, s.energyLoss);
        col.minKillSpeed = s.minKillSpeed;
        col.radiusScale = s.radiusScale;
        col.quality = s.quality;
        col.collisionMessages = s.collisionMessages;
        col.CheckConsistency();
        // Planes are only queued here, as kind 3, because their objects may come later in the
        // scene. The source position i becomes the plane slot.
        for (size_t i = 0; i < s.planes.size(); ++i)
            m_Links.push_back(Link{ps, 3, int(i), s.planes[i], c.where + ".collision.planes[" + std::to_string(i) + "]"});
    }
    if (s.externalForces)
    {
        ps->GetExternalForcesModule().enabled = true;
        ps->GetExternalForcesModule().multiplier = s.windMultiplier;
    }
    // The order has to match Link::kind and the slots table in ResolveReferences. The second death
    // path, for example, is queued as kind 2, slot 1 and reported as ".subEmitters.death[1]".
    const std::vector<std::string>* kinds[3] = {&s.birth, &s.collide, &s.death};
    static const char* const kKindNames[3] = {"birth", "collision", "death"};
    for (int k = 0; k < 3; ++k)
        for (size_t i = 0; i < kinds[k]->size(); ++i)
        {
            // Set inside the loop, so the module is touched only when at least one path is given.
            ps->GetSubModule().enabled = true;
            m_Links.push_back(Link{ps, k, int(i), (*kinds[k])[i], c.where + ".subEmitters." + kKindNames[k] + "[" + std::to_string(i) + "]"});
        }

    auto* renderer = static_cast<ParticleSystemRenderer*>(create(ParticleSystemRenderer::kClassID, levelFile, nextLevelPath++));
    go.AddComponentInternal(*renderer);
    renderer->GetSettings().renderMode = s.renderMode;
    renderer->GetSettings().lengthScale = s.lengthScale;
    renderer->GetSettings().velocityScale = s.velocityScale;
    if (!s.material.empty())
    {
        Material* material = findMaterial(s.material);
        if (material == nullptr)
            return c.where + ".renderer.material: no material \"" + s.material + "\" in this file";
        renderer->SetMaterialCount(1);
        renderer->SetMaterial(material->GetInstanceID(), 0);
    }
    if (!s.renderMesh.empty())
    {
        Mesh* mesh = findMesh(s.renderMesh);
        if (mesh == nullptr)
            return c.where + ".renderer.mesh: no mesh \"" + s.renderMesh + "\" in this file";
        renderer->m_Meshes[0] = mesh;
    }
    // The source's enabled flag is applied to the renderer alone, not to the system.
    if (!c.enabled)
        renderer->SetEnabled(false);
    return std::string();
}

std::string ParticleContentBuilder::ResolveReferences(const FindObject& find)
{
    // Taking the list out first leaves m_Links empty even when an error returns early, so no link
    // to this scene's systems is left for the next call.
    std::vector<Link> links;
    links.swap(m_Links);
    for (const Link& l : links)
    {
        GameObject* go = find(l.path);
        if (go == nullptr)
            return l.where + ": no object \"" + l.path + "\" (or more than one) in this file";
        if (l.kind == 3)
        {
            // A plane is stored as a transform, so the named object needs no particle system.
            l.system->GetCollisionModule().planes[l.slot] = go->GetTransformPtr();
            continue;
        }
        auto* sub = static_cast<ParticleSystem*>(go->GetComponentByExactClassID(ParticleSystem::kClassID));
        if (sub == nullptr)
            return l.where + ": \"" + l.path + "\" has no particle system";
        SubModule& m = l.system->GetSubModule();
        // Rows follow Link::kind and columns the slot. The reader's limit of two paths for each
        // kind keeps the slot inside the row.
        PPtr<ParticleSystem>* slots[3][2] = {{&m.subEmitterBirth, &m.subEmitterBirth1},
                                             {&m.subEmitterCollision, &m.subEmitterCollision1},
                                             {&m.subEmitterDeath, &m.subEmitterDeath1}};
        *slots[l.kind][l.slot] = sub;
    }
    return std::string();
}
