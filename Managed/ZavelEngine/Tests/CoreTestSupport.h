// Fixture of the managed engine API tests: the managed runtime with the real engine API classes
// (ZavelEngine.dll) and a game assembly, the object model and scripting classes, the bindings
// of the API's internal calls, a recorder of log messages, game objects with transforms,
// behaviours of managed script classes and one simulated frame of the player loop.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Scripting/ScriptingTypes.h"

class CodeBehaviour;
class CodeManager;
class Transform;
namespace ZavelEngine
{
struct Material;
}

// Log messages reported while the fixture runs.
struct CoreLog
{
    std::vector<std::string> messages;
    std::vector<int> types;
    int Count(const std::string& part) const;
};

class CoreApiFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    Object* MakeObject(int classID);
    // A material on a shader without source: for tests that need a material, not its look.
    Vantix::Ref<ZavelEngine::Material> PlainMaterial();
    Zavel::GameObject* MakeGameObject(const char* name, Zavel::GameObject* parent = nullptr, bool active = true);
    // A script component of the managed class, attached and awake.
    CodeBehaviour* AddScript(Zavel::GameObject* go, Vantix::RtClass* klass, bool enabled = true);
    template<class T> Vantix::Ref<T> Add(Zavel::GameObject* go, bool enabled = true);
    // The wrapper the engine hands to managed code for a native object.
    template<class T> Vantix::Ref<T> Wrapper(Object* o) { return Vantix::Ref<T>(reinterpret_cast<T*>(WrapperOf(o))); }
    RtObject* WrapperOf(Object* o);
    // Time moves by dt; then the start-of-frame calls, one fixed step, Update, LateUpdate, end of frame.
    void Frame(float dt = 0.1f);

    CodeManager* m_Manager = nullptr;
    std::vector<InstanceID> m_Created;
    CoreLog m_Log;
    double m_Time = 0;
    int m_FrameCount = 0;
};

#include "Runtime/Scripting/CodeBehaviour.h"

template<class T> Vantix::Ref<T> CoreApiFixture::Add(Zavel::GameObject* go, bool enabled)
{
    CodeBehaviour* b = AddScript(go, Vantix::ClassOf<T>(), enabled);
    return Vantix::Ref<T>(reinterpret_cast<T*>(b->GetInstance()));
}
