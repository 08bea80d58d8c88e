// Fixture of the component-level navigation tests: the object model with the navigation
// classes, a fresh navigation manager per test, navigation data assets built from quad-grid
// tiles, game objects with agents and obstacles, and the log messages reported meanwhile.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Runtime/Navigation/NavMeshAgent.h"
#include "Runtime/Navigation/NavMeshData.h"
#include "Runtime/Navigation/NavMeshObstacle.h"
#include "Runtime/Navigation/NavMeshSettings.h"
#include "Runtime/Navigation/NavigationManager.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"

class NavComponentTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    Object* MakeObject(int classID);
    GameObject* MakeGameObject(const char* name, const Vector3f& position = Vector3f());
    template<class T> T* Add(GameObject* go)
    {
        auto* c = static_cast<T*>(MakeObject(T::kClassID));
        go->AttachComponent(*c);
        return c;
    }
    NavMeshAgent* MakeAgent(const Vector3f& position, const char* name = "agent");
    // tilesX x tilesY tiles of `cells` quads, 16 units each; cells where blockedAt holds are left out.
    NavMeshData* MakeData(int tilesX = 2, int tilesY = 2, int cells = 8,
                          const std::function<bool(float x, float z)>& blockedAt = nullptr);
    // Steps the two frame hooks `frames` times with the given delta.
    void Frames(int frames, float dt = 1.0f / 30.0f);
    static Transform& TransformOf(Component* c) { return *c->GetGameObject().GetTransformPtr(); }
    NavigationManager& Manager() { return GetNavigationManager(); }

    bool Logged(const std::string& text) const;
    int CountLogged(const std::string& text) const;
    bool LoggedExactly(const std::string& text) const;
    void ClearLog();

    std::vector<InstanceID> created;
};
