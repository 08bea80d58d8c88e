// Managed script classes of the binding and method-cache tests ("Fleet" namespace of the game
// assembly).
#pragma once

#include "Platform/Vantix/VantixCoroutine.h"
#include "Platform/Vantix/VantixException.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"

namespace Fleet
{
using Vantix::Ref;

struct Cab : ScriptingTest::CodeBehaviour
{
    VANTIX_OBJECT(Cab);
    VANTIX_FIELD(int32_t, speed) = 3;
    VANTIX_FIELD(int32_t, updates) = 0;
    void Update() { ++updates; }
    void OnEnable() {}
    Ref<Vantix::Iterator> Start() { co_yield nullptr; }
    void LateUpdate(int32_t) {}                              // parameters: refused
    Ref<Vantix::Iterator> Awake() { co_yield nullptr; }      // a coroutine Awake: refused
    static void FixedUpdate() {}                             // static: not a script method
    void OnCollisionEnter(Ref<ScriptingTest::Collision>) {}  // the kind's class: accepted
    void OnCollisionExit(Ref<ScriptingTest::Transform>) {}   // another class: refused
    void OnCollisionStay(Ref<System::Object>) {}             // System.Object: accepted
};

struct LimoCab : Cab
{
    VANTIX_OBJECT(LimoCab);
    void OnEnable() {}
};

struct AbstractCab : ScriptingTest::CodeBehaviour
{
    VANTIX_OBJECT(AbstractCab);
};

struct Depot : System::Object
{
    VANTIX_OBJECT(Depot);
};

struct FareTable : ScriptingTest::ScriptableObject
{
    VANTIX_OBJECT(FareTable);
    VANTIX_FIELD(int32_t, baseFare) = 250;
};

struct BrokenCab : ScriptingTest::CodeBehaviour
{
    VANTIX_OBJECT(BrokenCab);
    VANTIX_FIELD(int32_t, speed) = 9;
    BrokenCab() { Vantix::Throw<System::InvalidOperationException>("no fuel"); }
};
// Registers the classes above with the runtime (classes register on first use otherwise, and a
// look-up by name would miss them).
void RegisterClasses();
} // namespace Fleet
