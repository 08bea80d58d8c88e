// The readable forms of particle effects ("ParticleSystem") and wind zones ("WindZone") in scene
// and prefab sources, as Content/README.md describes them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class SourceNode;

// A number, or [min, max] for a random value between the two.
struct ParticleValueSource
{
    float min = 0.0f, max = 0.0f;
    bool random = false;
};

struct ParticleBurstSource
{
    float time = 0.0f;
    int count = 0, maxCount = 0;
};

struct ParticleEffectSource
{
    float duration = 5.0f;
    bool looping = true;
    bool prewarm = false;
    bool playOnAwake = true;
    bool worldSpace = false;
    uint32_t randomSeed = 0;
    int maxParticles = 1000;
    ParticleValueSource startDelay{0, 0}, startLifetime{5, 5}, startSpeed{5, 5}, startSize{1, 1}, startRotation{0, 0};
    std::array<float, 4> startColor = {1, 1, 1, 1};
    float gravityModifier = 0.0f;
    // emission
    float rate = 10.0f;
    std::vector<ParticleBurstSource> bursts;
    // shape: absent means the engine's default cone
    bool shape = true;
    int shapeType = 4; // the engine's shape type numbers
    float radius = 1.0f, angle = 25.0f;
    std::array<float, 3> box = {1, 1, 1};
    std::string shapeMesh;
    int placement = 0;
    bool randomDirection = false;
    // colour and size over lifetime (from, to), when given
    bool colorOverLifetime = false;
    std::array<float, 4> colorFrom = {1, 1, 1, 1}, colorTo = {1, 1, 1, 1};
    bool sizeOverLifetime = false;
    float sizeFrom = 1.0f, sizeTo = 1.0f;
    // collision
    bool collision = false;
    int collisionType = 0; // 0 planes, 1 world
    int collisionMode = 0; // world: 0 the 3D physics, 1 the 2D physics
    std::vector<std::string> planes; // object paths whose up axis is a plane normal
    ParticleValueSource bounce{1, 1}, dampen{0, 0}, energyLoss{0, 0};
    float minKillSpeed = 0.0f, radiusScale = 1.0f;
    int quality = 0;
    bool collisionMessages = false;
    // wind
    bool externalForces = false;
    float windMultiplier = 1.0f;
    // sub-emitters: object paths of other particle systems
    std::vector<std::string> birth, collide, death;
    // renderer
    std::string material;
    int renderMode = 0; // 0 billboard, 1 stretched, 2 horizontal, 3 vertical, 4 mesh
    std::string renderMesh;
    float lengthScale = 2.0f, velocityScale = 0.0f;
};

struct WindZoneSource
{
    int mode = 0; // 0 directional, 1 spherical
    float radius = 20.0f, main = 1.0f, turbulence = 1.0f, pulseMagnitude = 0.5f, pulseFrequency = 0.01f;
};

// Read a component node whose "type" is "ParticleSystem" or "WindZone"; fail through the node.
void ReadParticleEffectSource(const SourceNode& n, ParticleEffectSource* out);
void ReadWindZoneSource(const SourceNode& n, WindZoneSource* out);
