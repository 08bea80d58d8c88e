// Fixture of the 2D physics tests: registry with the object model, the 2D classes, the body
// component (which the module itself does not register) and a script stand-in recording the 2D
// messages as "<message>:<receiver>:<other>".
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Physics2D/Rigidbody2D.h"
#include "Runtime/Physics2D/Collider2D.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Physics2D/Physics2DSettings.h"

class Script2DStandIn : public Component
{
    ZAVEL_DECLARE_OBJECT_CLASS(Script2DStandIn, Component, 321)
public:
    explicit Script2DStandIn(MemLabelId label) : Component(label) {}
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
    static void InitializeClass();
};

std::vector<std::string>& Recorded2D();
// The messages one receiver got, in order, with a run of repeats folded into "Name*".
std::string FoldedMessages2D(const std::string& receiver);

class Physics2DTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    GameObject* MakeGameObject(const char* name, const Vector3f& position = Vector3f(), Transform* parent = nullptr);
    CircleCollider2D* AddCircle(GameObject* go, float radius = 0.5f);
    Rigidbody2D* AddBody(GameObject* go);
    Script2DStandIn* AddScript(GameObject* go);
    Object* MakeObject(int classID);
    template<class T> T* Add(GameObject* go)
    {
        auto* c = static_cast<T*>(MakeObject(T::kClassID));
        go->AttachComponent(*c);
        return c;
    }
    void Step(int n = 1);
    Transform* TransformOf(GameObject* go) { return go->GetTransformPtr(); }

    Physics2DSettings* settings = nullptr;
    std::vector<InstanceID> created;
};
