// Shared fixture of the scripting tests: the managed runtime with a managed folder listing the
// engine assembly and the game assembly, the class registry with the object model and the
// scripting classes, a CodeManager in its slot, the bridge's hooks, and a recorder of log
// messages. Also stand-ins for the managed engine classes the bridge classifies scripts by
// (the managed engine API is not part of these tests): "ZavelEngine".Object, Component,
// Behaviour, CodeBehaviour, ScriptableObject, StateMachineBehaviour and friends.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Scripting/ScriptingTypes.h"

class CodeManager;

namespace ScriptingTest
{
// "ZavelEngine"."Object" and the classes the bridge looks for, in "ZavelEngine.dll".
struct EngineObject : Vantix::EngineObjectWrapper
{
    VANTIX_OBJECT(EngineObject);
};
struct Component : EngineObject
{
    VANTIX_OBJECT(Component);
};
struct Behaviour : Component
{
    VANTIX_OBJECT(Behaviour);
};
struct CodeBehaviour : Behaviour
{
    VANTIX_OBJECT(CodeBehaviour);
};
struct ScriptableObject : EngineObject
{
    VANTIX_OBJECT(ScriptableObject);
};
struct StateMachineBehaviour : ScriptableObject
{
    VANTIX_OBJECT(StateMachineBehaviour);
};
struct GameObject : EngineObject
{
    VANTIX_OBJECT(GameObject);
};
struct Transform : Component
{
    VANTIX_OBJECT(Transform);
};
// The collision record the collision messages pass (a plain class, not an engine object).
struct Collision : System::Object
{
    VANTIX_OBJECT(Collision);
};
} // namespace ScriptingTest

// Log messages reported while a recorder is alive (through a registered log handler).
class LogRecorder
{
public:
    LogRecorder();
    ~LogRecorder();
    int Count(const std::string& part) const;
    std::vector<std::string> messages;
    std::vector<std::string> stackTraces;
    std::vector<int> types;
};

class ScriptingFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A live engine object of the class, destroyed in TearDown.
    template<class T> T* Make(const char* name = nullptr)
    {
        T* o = static_cast<T*>(MakeObject(T::kClassID));
        if (name != nullptr)
            o->SetName(name);
        return o;
    }
    Object* MakeObject(int classID);
    void Track(InstanceID id) { m_Created.push_back(id); }

    CodeManager* m_Manager = nullptr;
    std::vector<InstanceID> m_Created;
};

// The managed class of a C++ stand-in.
template<class T> ScriptingClassPtr ManagedClass() { return Vantix::ClassOf<T>(); }
