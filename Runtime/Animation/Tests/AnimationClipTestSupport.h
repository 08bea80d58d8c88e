// Fixture of the clip tests: the object model with the clip classes, a behaviour stand-in of
// class 114 whose event calls are recorded, and a motion user recording its messages.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimatorController.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"

class BehaviourStandIn : public Component
{
    ZAVEL_DECLARE_OBJECT_CLASS(BehaviourStandIn, Component, 114)
public:
    explicit BehaviourStandIn(MemLabelId label) : Component(label) {}
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
    bool m_Enabled = true;
};

struct ColorStandIn
{
    float r = 0, g = 0, b = 0;
    static const char* GetTypeString() { return "ColorRGBA"; }
    template<class TF> void Transfer(TF& t)
    {
        t.Transfer(r, "r");
        t.Transfer(g, "g");
        t.Transfer(b, "b");
    }
};

// A component with one field of each animatable and non-animatable sort.
class AnimatedStandIn : public Component
{
    ZAVEL_DECLARE_OBJECT_CLASS(AnimatedStandIn, Component, 323)
public:
    explicit AnimatedStandIn(MemLabelId label) : Component(label) {}
    void PostLoadActivate(int mode) override
    {
        Super::PostLoadActivate(mode);
        m_PostLoadModes.push_back(mode);
    }
    std::vector<int> m_PostLoadModes;
    float m_Speed = 1.5f;
    bool m_Flag = false;
    uint8_t m_ByteFlag = 0;
    uint8_t m_Plain = 0;
    float m_Hidden = 0;
    int32_t m_Count = 0;
    ColorStandIn m_Color;
    template<class TF> void Transfer(TF& t)
    {
        Super::Transfer(t);
        t.Transfer(m_Speed, "m_Speed");
        t.Transfer(m_Flag, "m_Flag");
        t.Transfer(m_ByteFlag, "m_ByteFlag", 0x100);
        t.Transfer(m_Plain, "m_Plain");
        t.Align();
        t.Transfer(m_Hidden, "m_Hidden", 0x800000);
        t.Transfer(m_Count, "m_Count");
        t.Transfer(m_Color, "m_Color");
    }
};

// A renderer (class 25) reduced to whether it reports itself visible and to one animated
// material value (held while its animated block exists).
class RendererStandIn : public Component
{
    ZAVEL_DECLARE_OBJECT_CLASS(RendererStandIn, Component, 25)
public:
    explicit RendererStandIn(MemLabelId label) : Component(label) {}
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
    bool visible = false;
    bool hasAnimatedBlock = false;
    float animatedValue = 0;
};

class MotionUserStandIn : public NamedObject
{
    ZAVEL_DECLARE_OBJECT_CLASS(MotionUserStandIn, NamedObject, 322)
public:
    explicit MotionUserStandIn(MemLabelId label) : NamedObject(label), m_Users(this) {}
    ~MotionUserStandIn() override { m_Users.Clear(); }
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
    static void InitializeClass();
    UserLinkList m_Users;
    std::vector<std::string> m_Messages;
};

// An override controller (class 221) reduced to the controller it overrides.
class OverrideControllerStandIn : public RuntimeAnimatorController
{
    ZAVEL_DECLARE_OBJECT_CLASS(OverrideControllerStandIn, RuntimeAnimatorController, 221)
public:
    explicit OverrideControllerStandIn(MemLabelId label) : RuntimeAnimatorController(label) {}
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
    const korvath::ControllerConstant* GetAsset() const override { return nullptr; }
    const MergedBindingSet* GetAnimationSet() const override { return nullptr; }
    const ClipList& GetAnimationClips() const override { return m_NoClips; }
    std::string StringFromID(uint32_t) const override { return std::string(); }
    PPtr<RuntimeAnimatorController> GetOverriddenController() const override { return m_Controller; }
    PPtr<RuntimeAnimatorController> m_Controller;
    ClipList m_NoClips{kMemAnimation};
};

// "<function>@<time>" of every event call, with the receiving behaviour's name.
std::vector<std::string>& RecordedEventCalls();
std::vector<std::string>& RecordedLog();

class AnimationClipTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    Object* MakeObject(int classID);
    AnimationClip* MakeClip(const char* name = "clip") { auto* c = static_cast<AnimationClip*>(MakeObject(AnimationClip::kClassID)); c->SetName(name); return c; }
    GameObject* MakeGameObject(const char* name);
    BehaviourStandIn* AddBehaviour(GameObject* go);

    std::vector<InstanceID> created;
};
