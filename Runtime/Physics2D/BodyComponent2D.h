// BodyComponent2D (50): what the 2D manager reads and writes of a 2D body component, which this
// build does not register with the class registry (so no scene holds one). The class exists so
// that the manager's write-back, interpolation and contact hooks are real code with tests; a
// later body component derives from it or replaces it.
#pragma once

#include <cstdint>

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Objects/GameObject.h"

class b2Body;

struct InterpolationRecord2D
{
    Vector3f previousPosition;
    Quaternionf previousRotation;
    Vector3f currentPosition;
    Quaternionf currentRotation;
    bool hasPrevious = false;
    bool writingTransform = false;
};

class BodyComponent2D : public Component
{
    ZAVEL_DECLARE_OBJECT_CLASS(BodyComponent2D, Component, 50)
public:
    explicit BodyComponent2D(MemLabelId label) : Component(label) {}
    ~BodyComponent2D() override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

    void PostLoadActivate(int mode) override;
    void Deactivate(int operation) override;
    void CleanupBeforeDelete() override;

    // Creates the dynamic (or static/kinematic, Box2D body type) body at the transform's pose.
    void CreateBody(int bodyType);
    void DestroyBody();
    b2Body* GetBody() const { return m_Body; }

    void SetVelocity(const Vector2f& v) { m_PendingVelocity = v; m_VelocityDirty = true; }
    void SetAngularVelocity(float w) { m_PendingAngularVelocity = w; m_AngularVelocityDirty = true; }

    uint8_t interpolation = 0; // 0 none, 1 interpolate, 2 extrapolate
    InterpolationRecord2D record;
    bool inInterpolationList = false;
    Vector2f m_PendingVelocity;
    bool m_VelocityDirty = false;
    float m_PendingAngularVelocity = 0;
    bool m_AngularVelocityDirty = false;
    float linearDamping = 0;
    float angularDamping = 0.05f;
    bool automaticMass = true;
    int bucket = 0;

private:
    b2Body* m_Body = nullptr;
};
