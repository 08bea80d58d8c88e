// Shared fixture of the particle tests: the object model and the particle system class
// registered, game objects with a transform and a particle system made through the engine, and
// the log captured.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Particles/ParticleSystem.h"

class ParticleTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    Object* Make(int classID);
    // An active game object with a transform and a particle system on it.
    ParticleSystem* MakeSystem(const char* name = "Sparks");
    GameObject* MakeGameObject(const char* name);

    bool LogContains(const std::string& text) const;
    void ClearLog();

    std::vector<int> m_Created;
};

// A stable digest of every particle attribute, for comparing runs.
uint64_t HashParticles(const ParticleBuffer& b);
