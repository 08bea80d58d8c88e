// Fixture of the script-call tests: the scripting fixture plus stand-ins for the managed engine
// classes that coroutines and messages recognise (the yield instructions, Coroutine,
// AsyncOperation, SetupCoroutine), a log of what the test behaviours did, game objects with
// transforms, behaviours bound to a managed class, and one simulated frame of the player loop.
#pragma once

#include <string>
#include <vector>

#include "Platform/Vantix/VantixCoroutine.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"

class Transform;

namespace CallsTest
{
struct WaitForSeconds : System::Object
{
    VANTIX_OBJECT(WaitForSeconds);
    VANTIX_FIELD(float, m_Seconds) = 0;
};
struct WaitForFixedUpdate : System::Object
{
    VANTIX_OBJECT(WaitForFixedUpdate);
};
struct WaitForEndOfFrame : System::Object
{
    VANTIX_OBJECT(WaitForEndOfFrame);
};
struct Coroutine : System::Object
{
    VANTIX_OBJECT(Coroutine);
    VANTIX_FIELD(void*, m_Ptr, Vantix::kFieldPrivate) = nullptr;
    void Finalize();
};
struct AsyncOperation : System::Object
{
    VANTIX_OBJECT(AsyncOperation);
    VANTIX_FIELD(void*, m_Ptr, Vantix::kFieldPrivate) = nullptr;
};
struct WWW : System::Object
{
    VANTIX_OBJECT(WWW);
    VANTIX_FIELD(void*, m_Ptr, Vantix::kFieldPrivate) = nullptr;
};
// Calls a method by reflection, as the managed helper does for values the engine cannot convert.
struct SetupCoroutine : System::Object
{
    VANTIX_OBJECT(SetupCoroutine);
    static Vantix::Ref<System::Object> InvokeMember(Vantix::Ref<System::Object> target, Vantix::Ref<System::String> name,
                                                    Vantix::Ref<System::Object> value);
};

Vantix::Ref<WaitForSeconds> Seconds(float s);

// What the test behaviours did, in order.
std::vector<std::string>& Log();
void Note(const std::string& entry);
} // namespace CallsTest

class ScriptCallsFixture : public ScriptingFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    GameObject* MakeGameObject(const char* name, GameObject* parent = nullptr, bool active = true);
    // A behaviour of the managed class on the game object (attached and activated as the engine
    // does when a component is added).
    CodeBehaviour* AddBehaviour(GameObject* go, ScriptingClassPtr klass, bool enabled = true);
    template<class T> CodeBehaviour* Add(GameObject* go, bool enabled = true) { return AddBehaviour(go, ManagedClass<T>(), enabled); }
    // A frame of the player loop: time moves by dt, then the start-of-frame delayed calls, one
    // fixed step, Update, LateUpdate and the end of the frame.
    void Frame(float dt = 0.1f);
    std::vector<std::string> TakeLog();

    double m_Time = 0;
    int m_FrameCount = 0;
};
