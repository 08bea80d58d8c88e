/*
 * Reads the particle effect and wind zone nodes of a content source into plain structs, checking
 * ranges and names on the way. Optional fields are guarded by Has, so an absent one keeps the
 * value the struct already holds, normally its default. Value and Paths do the same for
 * number-or-range fields and for lists of object paths. Errors are raised through the node, and
 * nothing here returns after Fail, so the code relies on Fail not coming back. The limits set here
 * are the ones the component builder's casts and slot tables depend on.
 */
#include "tools/ContentBuilder/ParticleSources.h"

#include "tools/ContentBuilder/SourceNode.h"

namespace
{
using Node = SourceNode;

// A number, or a two-number array for a random value between them.
ParticleValueSource Value(const Node& parent, const char* key, ParticleValueSource fallback, float least, float most)
{
    // With a fallback of 1 for startSize, an absent key gives 1, the number 3 gives min = max = 3
    // with random off, and [0.5, 2] gives min 0.5, max 2 with random on.
    if (!parent.Has(key))
        return fallback;
    const Node n = parent.At(key);
    ParticleValueSource v;
    if (n.IsArray())
    {
        // The same bounds are passed for both numbers of the pair as for a single number.
        const std::array<float, 2> pair = n.Floats<2>(least, most);
        v.min = pair[0];
        v.max = pair[1];
        v.random = true;
    }
    else
        v.min = v.max = n.Float(least, most);
    return v;
}

std::vector<std::string> Paths(const Node& parent, const char* key)
{
    // An absent key gives an empty list, which the builder treats as nothing to link.
    std::vector<std::string> out;
    if (!parent.Has(key))
        return out;
    const Node list = parent.At(key);
    // Every key but "planes" is a sub-emitter list. The builder has two slots for each kind of
    // sub-emitter, so a third path would have nowhere to go.
    if (list.Size() > 2 && std::string(key) != "planes")
        list.Fail("at most two sub-emitters of each kind");
    if (list.Size() > 6)
        list.Fail("at most six planes");
    for (size_t i = 0; i < list.Size(); ++i)
        out.push_back(list.Item(i).String());
    return out;
}
} // namespace

void ReadParticleEffectSource(const Node& n, ParticleEffectSource* out)
{
    // "type" and "enabled" are listed although this function does not read them. A new field has
    // to be added to this list as well as read below.
    n.ExpectObject({"type", "enabled", "duration", "looping", "prewarm", "playOnAwake", "simulationSpace", "randomSeed", "maxParticles",
                    "startDelay", "startLifetime", "startSpeed", "startSize", "startRotation", "startColor", "gravityModifier",
                    "emission", "shape", "colorOverLifetime", "sizeOverLifetime", "collision", "externalForces", "subEmitters",
                    "renderer"});
    // The struct should arrive freshly constructed: absent fields keep what it holds, and bursts
    // are appended to the list already there.
    ParticleEffectSource& p = *out;
    // The lower bound keeps the duration above zero.
    if (n.Has("duration"))
        p.duration = n.At("duration").Float(0.1f, 100000.0f);
    if (n.Has("looping"))
        p.looping = n.At("looping").Bool();
    if (n.Has("prewarm"))
        p.prewarm = n.At("prewarm").Bool();
    if (n.Has("playOnAwake"))
        p.playOnAwake = n.At("playOnAwake").Bool();
    // Choice gives the position of the name in the list, so "world" is 1. The order of the names
    // in these lists is therefore part of their meaning.
    if (n.Has("simulationSpace"))
        p.worldSpace = n.At("simulationSpace").Choice({"local", "world"}) == 1;
    // The bounds span the whole unsigned 32-bit range, so the cast loses nothing.
    if (n.Has("randomSeed"))
        p.randomSeed = uint32_t(n.At("randomSeed").Integer(0, 0xFFFFFFFFll));
    if (n.Has("maxParticles"))
        p.maxParticles = int(n.At("maxParticles").Integer(0, 1000000));
    p.startDelay = Value(n, "startDelay", p.startDelay, 0.0f, 100000.0f);
    p.startLifetime = Value(n, "startLifetime", p.startLifetime, 0.0f, 100000.0f);
    p.startSpeed = Value(n, "startSpeed", p.startSpeed, -100000.0f, 100000.0f);
    p.startSize = Value(n, "startSize", p.startSize, 0.0f, 100000.0f);
    p.startRotation = Value(n, "startRotation", p.startRotation, -100000.0f, 100000.0f);
    if (n.Has("startColor"))
        p.startColor = n.At("startColor").Floats<4>(0.0f, 1.0f);
    if (n.Has("gravityModifier"))
        p.gravityModifier = n.At("gravityModifier").Float(-100000.0f, 100000.0f);
    if (n.Has("emission"))
    {
        const Node e = n.At("emission");
        e.ExpectObject({"rate", "bursts"});
        if (e.Has("rate"))
            p.rate = e.At("rate").Float(0.0f, 100000.0f);
        if (e.Has("bursts"))
        {
            const Node list = e.At("bursts");
            // Bursts are stored by index in the emission module, and the builder writes their
            // number as one byte.
            if (list.Size() > 4)
                list.Fail("at most four bursts");
            for (size_t i = 0; i < list.Size(); ++i)
            {
                const Node b = list.Item(i);
                b.ExpectObject({"time", "count", "maxCount"});
                ParticleBurstSource burst;
                burst.time = b.At("time").Float(0.0f, 100000.0f);
                // 65535 is the largest count that survives the builder's conversion to uint16_t.
                burst.count = int(b.At("count").Integer(0, 65535));
                // Without maxCount the burst has a fixed size: a count of 30 gives 30 for both
                // ends.
                burst.maxCount = b.Has("maxCount") ? int(b.At("maxCount").Integer(0, 65535)) : burst.count;
                p.bursts.push_back(burst);
            }
        }
    }
    if (n.Has("shape"))
    {
        const Node s = n.At("shape");
        // An explicit null switches the shape off, while leaving the key out keeps the default
        // cone with radius 1 and angle 25.
        if (s.IsNull())
            p.shape = false;
        else
        {
            s.ExpectObject({"type", "radius", "angle", "box", "mesh", "placement", "randomDirection"});
            // The engine's numbers, by name.
            static const int kTypes[] = {0, 2, 4, 5, 10, 12, 6};
            // Choice gives a position, which the table turns into the engine's number: "cone" is
            // at position 2 and becomes 4. Names and table entries must stay in step. The type is
            // read without a Has check, so a shape object has no default for it.
            p.shapeType = kTypes[s.At("type").Choice({"sphere", "hemisphere", "cone", "box", "circle", "edge", "mesh"})];
            if (s.Has("radius"))
                p.radius = s.At("radius").Float(0.0f, 100000.0f);
            if (s.Has("angle"))
                p.angle = s.At("angle").Float(0.0f, 90.0f);
            if (s.Has("box"))
                p.box = s.At("box").Floats<3>(0.0f, 100000.0f);
            // This has to follow the type, since only type 6 requires a mesh. A mesh named with
            // another type is still stored, and the builder will still look it up.
            if (s.Has("mesh"))
                p.shapeMesh = s.At("mesh").String();
            else if (p.shapeType == 6)
                s.Fail("a mesh shape names its mesh");
            if (s.Has("placement"))
                p.placement = s.At("placement").Choice({"vertex", "edge", "triangle"});
            if (s.Has("randomDirection"))
                p.randomDirection = s.At("randomDirection").Bool();
        }
    }
    if (n.Has("colorOverLifetime"))
    {
        const Node c = n.At("colorOverLifetime");
        c.ExpectObject({"from", "to"});
        // The object's presence turns the module on, and both ends are read without defaults.
        p.colorOverLifetime = true;
        p.colorFrom = c.At("from").Floats<4>(0.0f, 1.0f);
        p.colorTo = c.At("to").Floats<4>(0.0f, 1.0f);
    }
    if (n.Has("sizeOverLifetime"))
    {
        const Node c = n.At("sizeOverLifetime");
        c.ExpectObject({"from", "to"});
        p.sizeOverLifetime = true;
        p.sizeFrom = c.At("from").Float(0.0f, 100000.0f);
        p.sizeTo = c.At("to").Float(0.0f, 100000.0f);
    }
    if (n.Has("collision"))
    {
        const Node c = n.At("collision");
        c.ExpectObject({"type", "mode", "planes", "bounce", "dampen", "energyLoss", "minKillSpeed", "radiusScale", "quality", "messages"});
        // An empty collision object is enough to enable collisions: it means plane collisions with
        // no planes listed and the default bounce of 1.
        p.collision = true;
        p.collisionType = c.Has("type") ? c.At("type").Choice({"planes", "world"}) : 0;
        if (c.Has("mode"))
            p.collisionMode = c.At("mode").Choice({"3D", "2D"});
        // Paths are kept as text here; whether the objects exist is checked only when the builder
        // resolves its references.
        p.planes = Paths(c, "planes");
        p.bounce = Value(c, "bounce", p.bounce, 0.0f, 2.0f);
        p.dampen = Value(c, "dampen", p.dampen, 0.0f, 1.0f);
        p.energyLoss = Value(c, "energyLoss", p.energyLoss, 0.0f, 1.0f);
        if (c.Has("minKillSpeed"))
            p.minKillSpeed = c.At("minKillSpeed").Float(0.0f, 100000.0f);
        if (c.Has("radiusScale"))
            p.radiusScale = c.At("radiusScale").Float(0.01f, 100000.0f);
        if (c.Has("quality"))
            p.quality = c.At("quality").Choice({"high", "medium", "low"});
        if (c.Has("messages"))
            p.collisionMessages = c.At("messages").Bool();
    }
    if (n.Has("externalForces"))
    {
        const Node w = n.At("externalForces");
        w.ExpectObject({"multiplier"});
        // An empty object enables wind with the multiplier 1.
        p.externalForces = true;
        if (w.Has("multiplier"))
            p.windMultiplier = w.At("multiplier").Float(-100000.0f, 100000.0f);
    }
    if (n.Has("subEmitters"))
    {
        const Node s = n.At("subEmitters");
        s.ExpectObject({"birth", "collision", "death"});
        p.birth = Paths(s, "birth");
        // The source key is "collision" but the field is collide, as collision already names the
        // module's on/off flag.
        p.collide = Paths(s, "collision");
        p.death = Paths(s, "death");
    }
    if (n.Has("renderer"))
    {
        const Node r = n.At("renderer");
        r.ExpectObject({"material", "renderMode", "mesh", "lengthScale", "velocityScale"});
        if (r.Has("material"))
            p.material = r.At("material").String();
        if (r.Has("renderMode"))
            p.renderMode = r.At("renderMode").Choice({"billboard", "stretched", "horizontal", "vertical", "mesh"});
        // Checked after renderMode, because only mode 4, "mesh", requires a name. If the renderer
        // section sets no mode, the default 0 applies and no mesh is needed.
        if (r.Has("mesh"))
            p.renderMesh = r.At("mesh").String();
        else if (p.renderMode == 4)
            r.Fail("mesh particles name their mesh");
        if (r.Has("lengthScale"))
            p.lengthScale = r.At("lengthScale").Float(-100000.0f, 100000.0f);
        if (r.Has("velocityScale"))
            p.velocityScale = r.At("velocityScale").Float(-100000.0f, 100000.0f);
    }
}

void ReadWindZoneSource(const Node& n, WindZoneSource* out)
{
    // "type" and "enabled" are accepted here but not stored in the struct.
    n.ExpectObject({"type", "enabled", "mode", "radius", "main", "turbulence", "pulseMagnitude", "pulseFrequency"});
    WindZoneSource& w = *out;
    if (n.Has("mode"))
        w.mode = n.At("mode").Choice({"directional", "spherical"});
    if (n.Has("radius"))
        w.radius = n.At("radius").Float(0.0f, 100000.0f);
    // Main strength and turbulence may be negative, unlike the radius and the pulse values.
    if (n.Has("main"))
        w.main = n.At("main").Float(-100000.0f, 100000.0f);
    if (n.Has("turbulence"))
        w.turbulence = n.At("turbulence").Float(-100000.0f, 100000.0f);
    if (n.Has("pulseMagnitude"))
        w.pulseMagnitude = n.At("pulseMagnitude").Float(0.0f, 100000.0f);
    if (n.Has("pulseFrequency"))
        w.pulseFrequency = n.At("pulseFrequency").Float(0.0f, 100000.0f);
}
