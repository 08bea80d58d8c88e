// Chooses an avoiding agent's velocity: scores candidates laid out in rings around a biased
// centre against moving circles, wall segments and swept rectangles, refining around the best.
// One sampler per crowd slice, reused for every agent of the slice; no allocation.
#pragma once

#include <cstdint>

struct AvoidanceSettings
{
    float velocityBias = 0.7f;
    float desiredVelocityWeight = 0.3f;
    float currentVelocityWeight = 0.1f;
    float impactTimeWeight = 2.0f;
    uint8_t divisions = 7;
    uint8_t rings = 3;
    uint8_t depth = 3;
    uint8_t pad = 0;
};

struct AvoidCircle
{
    float center[2], velocity[2];
    float radius, weight;
};

struct AvoidWall
{
    float start[2], end[2];
    float timeScale;
    uint8_t touching;
};

struct AvoidRect
{
    float start[2], end[2], velocity[2], center[2], axis[2];
    float halfLength, radius, weight;
};

struct CrowdObstacle;

class VelocitySampler
{
public:
    enum { kMaxItems = 104, kMaxPattern = 22 };

    void Reset(const float* position, float radius, float height);
    void AddAgentCircle(const float* otherPos, const float* otherVel, float otherRadius, float weight);
    void AddWall(const float* start, const float* end);
    void AddCapsuleObstacle(const float* centre, const float* halfExtents, const float* up, const float* velocity);
    void AddBoxObstacle(const float* centre, const float* halfExtents, const float* axisX, const float* axisY,
                        const float* axisZ, const float* velocity);
    int SampleVelocity(const float* currentVel, const float* desiredVel, float* newVel, const AvoidanceSettings& settings,
                       float desiredSpeed, float predictionTime);

    int GetCircleCount() const { return circleCount; }
    int GetWallCount() const { return wallCount; }
    int GetRectCount() const { return rectCount; }

private:
    void AddCircle(float x, float z, const float* vel, float radius, float weight);
    void AddRect(float x0, float z0, float x1, float z1, const float* vel, float radius);
    void Prepare();
    // A result not below `bound` only says the candidate cannot beat it.
    float Penalty(const float* vc, const float* vcur, const float* vdes, float bound) const;

    AvoidCircle circles[kMaxItems];
    AvoidWall walls[kMaxItems];
    AvoidRect rects[kMaxItems];
    AvoidanceSettings settings;
    float position[3];
    float radius, height;
    float horizon, invHorizon, invMaxSpeed;
    int circleCount, wallCount, rectCount;
};
