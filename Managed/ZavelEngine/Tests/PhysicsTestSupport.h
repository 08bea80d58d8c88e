// Fixture of the managed physics tests: the managed engine API fixture plus a live 3D physics
// (Bullet kit, physics manager, the module interface) and helpers that add physics components;
// a 2D world a test makes is torn down with it.
// The physics classes join the class registry once per process, before the first fixture
// builds it.
#pragma once

#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"

class PhysicsManager;

class PhysicsApiFixture : public CoreApiFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A native component of class T attached to the game object.
    template<class T> T* AddNative(Zavel::GameObject* go)
    {
        T* c = static_cast<T*>(MakeObject(T::kClassID));
        go->AttachComponent(*c);
        return c;
    }
    Zavel::GameObject* MakeBody(const char* name, float x, float y, float z);
    void Step(int steps = 1);

    PhysicsManager* m_Physics = nullptr;
};
