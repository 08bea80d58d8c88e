// The animator test scene driven from managed code: a script on the 20-bone hierarchy sets the
// base layer's blend parameter from the game clock in its Update, and the player loop runs the
// frames (time, the Update pass, then the animators in the director's phase). The bones take
// the hand-computed poses of the native scene test.
#include <algorithm>
#include <cmath>
#include <string>

#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Runtime/Animation/AnimationBindingCache.h"
#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/Animation/Animator.h"
#include "Runtime/Animation/Korvath/NameHash.h"
#include "Runtime/Animation/Tests/AnimatorSceneSupport.h"
#include "Runtime/Core/Utilities/PreferenceFlags.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/EngineServices/PlayerClock.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/EngineServices/PlayerLoopCallbacks.h"
#include "Runtime/Player/PlayerManagers.h"
#include "Runtime/Player/PlayerModule.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/EngineServices/TimeManager.h"
#include "Runtime/Scripting/CodeScript.h"

using namespace Vantix;
namespace ZE = ZavelEngine;
void DestroyDirectorManager(); // the engine's director (its header names its own Playable)

namespace Rank
{
// Walks at first and runs by half a second: Speed = min(2 * Time.time, 1).
struct Conductor : ZE::CodeBehaviour
{
    VANTIX_OBJECT(Conductor);
    VANTIX_FIELD(Ref<ZE::Animator>, animator);
    VANTIX_FIELD(float, speed) = -1;
    VANTIX_FIELD(int32_t, updates) = 0;

    void Update()
    {
        if (animator.Get() == nullptr)
            animator = GetComponent<ZE::Animator>();
        speed = std::min(2.0f * ZE::Time::get_time(), 1.0f);
        animator->SetFloat(Str("Speed"), speed);
        ++updates;
    }
};

// Switched on and off by a clip; counts the calls that follow.
struct Lamp : ZE::CodeBehaviour
{
    VANTIX_OBJECT(Lamp);
    VANTIX_FIELD(int32_t, enables) = 0;
    VANTIX_FIELD(int32_t, disables) = 0;
    void OnEnable() { ++enables; }
    void OnDisable() { ++disables; }
};
struct Horn : ZE::CodeBehaviour
{
    VANTIX_OBJECT(Horn);
};
} // namespace Rank

VANTIX_DEFINE(Rank::Conductor, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Rank", "Conductor", kTypePublic)
{
    VANTIX_METHOD(Update);
}
VANTIX_DEFINE(Rank::Lamp, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Rank", "Lamp", kTypePublic)
{
    VANTIX_METHOD(OnEnable);
    VANTIX_METHOD(OnDisable);
}
VANTIX_DEFINE(Rank::Horn, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Rank", "Horn", kTypePublic) {}

namespace
{
// Before any fixture builds the class registry: the animation classes and the time manager.
struct AnimatorSceneClasses : ::testing::Environment
{
    void SetUp() override
    {
        ClassRegistry::StaticInitialize();
        QueueAnimationClasses();
        QueuePlayerClassRegistrations();
    }
};
[[maybe_unused]] ::testing::Environment* const s_AnimatorSceneClasses = ::testing::AddGlobalTestEnvironment(new AnimatorSceneClasses);

double s_Clock = 0;
double ReadClock() { return s_Clock; }

class AnimatorSceneManagedTest : public CoreApiFixture, public AnimatorSceneBuilder
{
protected:
    void SetUp() override
    {
        CoreApiFixture::SetUp();
        RegisterManagedClass<Rank::Conductor>();
        RegisterManagedClass<Rank::Lamp>();
        RegisterManagedClass<Rank::Horn>();
        s_Clock = 0;
        SetTimeSinceStartupSource(&ReadClock);
        auto* time = static_cast<TimeManager*>(CoreApiFixture::MakeObject(TimeManager::kClassID));
        time->PostLoadActivate(0);
        GetManagerRegistry().Set(kTimeManagerSlot, time);
        InstallTimeManagerClocks();
        time->ResetTime(true);
        // The player's own wiring: the director's phases and the animators in them.
        InstallPlayerManagerServices();
        // The animation module's hooks into scripts, as its registration installs them.
        InstallAnimationScriptingHooks();
    }
    void TearDown() override
    {
        RemoveAnimationScriptingHooks();
        ClearPlayerLoopCallbacks();
        ResetPlayerLoopServices();
        ResetPlayerStartupHooks();
        SetPreferenceStringStore(nullptr);
        DestroyDirectorManager();
        RemoveTimeManagerClocks();
        SetTimeSinceStartupSource(nullptr);
        CoreApiFixture::TearDown();
        ReleaseBlocks();
    }
    Object* MakeObject(int classID) override { return CoreApiFixture::MakeObject(classID); }
    GameObject* MakeGameObject(const char* name) override { return CoreApiFixture::MakeGameObject(name); }
};
} // namespace

TEST_F(AnimatorSceneManagedTest, ScriptDrivesTheBlendThroughThePlayerLoop)
{
    Scene s = MakeScene();
    Ref<Rank::Conductor> script = Add<Rank::Conductor>(s.root);
    ASSERT_TRUE(s.animator->IsAddedToManager());

    float stateTime = 0; // the animators advance by the frame's game-time step
    for (int frame = 1; frame <= 6; ++frame)
    {
        s_Clock += 0.1;
        PlayerLoop();
        const TimeManager& time = GetTimeManager();
        stateTime += time.GetDeltaTime();
        const float speed = std::min(2.0f * float(time.GetCurTime()), 1.0f);
        ASSERT_EQ(script->updates, frame);
        ASSERT_FLOAT_EQ(script->speed, speed) << "frame " << frame;
        for (int k = 0; k < kBones; ++k)
        {
            const Vector3f expected = ExpectedBonePosition(k, stateTime, speed);
            const Vector3f p = s.bones[k]->GetLocalPosition();
            EXPECT_NEAR(p.x, expected.x, 1e-4f) << "frame " << frame << " bone " << k;
            EXPECT_NEAR(p.y, expected.y, 1e-4f) << "frame " << frame << " bone " << k;
            EXPECT_NEAR(p.z, expected.z, 1e-4f) << "frame " << frame << " bone " << k;
        }
    }
    // The frames moved the pose and the blend: the script's parameter reached the base layer.
    EXPECT_GT(stateTime, 0.3f);
    EXPECT_GT(script->speed, 0.5f);
}

TEST_F(AnimatorSceneManagedTest, ClipCurveSwitchesTheScriptItNamesOnAndOff)
{
    // Two scripts, each with its own script asset; the curve names the lamp's.
    GameObject* go = MakeActiveObject("Signal");
    CodeBehaviour* behaviours[2] = {};
    Vantix::RtClass* classes[2] = {ClassOf<Rank::Lamp>(), ClassOf<Rank::Horn>()};
    for (int i = 0; i < 2; ++i)
    {
        CodeScript* script = CodeScript::CreateForClass(classes[i]);
        m_Created.push_back(script->GetInstanceID());
        behaviours[i] = static_cast<CodeBehaviour*>(MakeObject(CodeBehaviour::kClassID));
        behaviours[i]->SetScript(PPtr<CodeScript>(script));
        go->AttachComponent(*behaviours[i]);
    }
    CodeBehaviour* lamp = behaviours[0];
    CodeBehaviour* horn = behaviours[1];
    Ref<Rank::Lamp> lampScript(reinterpret_cast<Rank::Lamp*>(lamp->GetInstance()));
    ASSERT_NE(lampScript.Get(), nullptr);

    // From 1 at time 0 to -1 at time 1: on, off near the middle, on again below zero.
    GenericBinding enabled;
    enabled.attribute = korvath::ComputeNameId("m_Enabled");
    enabled.script = ObjectReference{lamp->GetScriptReference().GetInstanceID()};
    enabled.classID = CodeBehaviour::kClassID;
    enabled.customType = kScriptBehaviourEnabledCustomKind;
    AnimationClip* clip = MakeFloatCurveClip("Blink", enabled, 1.0f, -1.0f);
    Animator* animator = AddAnimator(go, MakeOneStateController(clip));
    ASSERT_TRUE(animator->IsReady());

    const struct
    {
        float dt;
        bool on;
    } steps[] = {{0.25f, true}, {0.25f, false}, {0.25f, true}, {0.5f, true}};
    int switches = 0;
    bool was = true;
    for (size_t i = 0; i < std::size(steps); ++i)
    {
        const auto& step = steps[i];
        animator->Update(step.dt);
        EXPECT_EQ(lamp->GetEnabled(), step.on) << "step " << i;
        EXPECT_TRUE(horn->GetEnabled()) << "the other script is not named by the curve";
        switches += lamp->GetEnabled() != was;
        was = lamp->GetEnabled();
    }
    EXPECT_EQ(switches, 2);
    EXPECT_EQ(lampScript->disables, 1);
    EXPECT_GE(lampScript->enables, 1);
}
