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

// A component that records each "OnParticleCollision" its game object hears, as
// "receiver<-other" with both game objects' names.
class CollisionListener : public Component
{
    ZAVEL_DECLARE_OBJECT_CLASS(CollisionListener, Component, 251)
public:
    explicit CollisionListener(MemLabelId label) : Component(label) {}
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
    static void InitializeClass();
    static std::vector<std::string>& Heard();
};

// A stable digest of every particle attribute, for comparing runs.
uint64_t HashParticles(const ParticleBuffer& b);
