// The binding conventions on real engine objects: a destroyed object's wrapper refuses every
// instance call, a null string argument is the empty string, any non-zero boolean is true, and a
// null native string comes back as a null managed string.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Scripting/Bindings/GameObjectBindings.h"
#include "Runtime/Scripting/Bindings/ObjectBindings.h"
#include "Runtime/Scripting/Bindings/TransformBindings.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/Tests/ScriptCallsTestSupport.h"

using namespace Vantix;

namespace
{
// Finds a registered native function by its full managed name and casts it to Fn. Nothing checks
// the cast, so Fn must match the native signature; booleans cross as int32_t here. The check is
// EXPECT because the fatal ASSERT form cannot be used in a function that returns a value.
template<class Fn> Fn Call(const char* name)
{
    const void* f = LookupInternalCall(name);
    EXPECT_NE(f, nullptr) << name;
    return reinterpret_cast<Fn>(const_cast<void*>(f));
}

// Turns the outcome of f into text: the exception's class name, a colon and a space, then its
// message. An exception with an empty message gives "NullReferenceException: ", which stays
// distinct from the "" returned when nothing is raised. Other C++ exception types pass through to
// the test framework.
template<class F> std::string Raised(F f)
{
    try
    {
        f();
    }
    catch (const ManagedException& e)
    {
        return std::string(rt_class_get_name(e.Class())) + ": " + e.Message();
    }
    return "";
}
} // namespace

class BindingConventionsOnObjects : public ScriptCallsFixture
{
protected:
    void SetUp() override
    {
        ScriptCallsFixture::SetUp();
        // These four registrars supply the Object, Component, GameObject and Transform names that
        // the tests pass to Call.
        RegisterObjectBindingsInternalCalls();
        RegisterComponentBindingsInternalCalls();
        RegisterGameObjectBindingsInternalCalls();
        RegisterTransformInternalCalls();
    }
};

TEST_F(BindingConventionsOnObjects, ADestroyedObjectRefusesEveryInstanceCallWithAnEmptyNullReference)
{
    GameObject* go = MakeGameObject("doomed");
    // Both wrappers are taken while the object is alive, since they are all that the test uses
    // once go is destroyed.
    RtObject* goWrapper = Scripting::GetOrCreateScriptingObject(go);
    RtObject* transformWrapper = Scripting::GetOrCreateScriptingObject(go->GetTransformPtr());
    ASSERT_NE(goWrapper, nullptr);
    ASSERT_NE(transformWrapper, nullptr);
    // Destroying the game object takes its transform with it, so one call empties both wrappers.
    // The two assertions that follow stop the test if either still holds a native pointer, because
    // the cases below would then exercise a live object.
    DestroyObjectImmediate(go);
    ASSERT_EQ(Scripting::GetCachedPtrFromWrapper(goWrapper), nullptr);
    ASSERT_EQ(Scripting::GetCachedPtrFromWrapper(transformWrapper), nullptr);

    // A real string, so that in the calls taking a string the exception can only come from the
    // dead wrapper and not from a null argument.
    RtObject* tag = reinterpret_cast<RtObject*>(Scripting::NewString("Untagged"));
    const struct
    {
        const char* name;
        std::function<void()> call;
    } cases[] = {
        {"Object::get_name", [&] { Call<RtObject* (*)(RtObject*)>("ZavelEngine.Object::get_name")(goWrapper); }},
        {"Object::set_name", [&] { Call<void (*)(RtObject*, RtObject*)>("ZavelEngine.Object::set_name")(goWrapper, tag); }},
        {"Object::get_hideFlags", [&] { Call<int32_t (*)(RtObject*)>("ZavelEngine.Object::get_hideFlags")(transformWrapper); }},
        {"GameObject::get_layer", [&] { Call<int32_t (*)(RtObject*)>("ZavelEngine.GameObject::get_layer")(goWrapper); }},
        {"GameObject::get_activeSelf", [&] { Call<int32_t (*)(RtObject*)>("ZavelEngine.GameObject::get_activeSelf")(goWrapper); }},
        {"GameObject::SetActive", [&] { Call<void (*)(RtObject*, int32_t)>("ZavelEngine.GameObject::SetActive")(goWrapper, 1); }},
        {"GameObject::get_tag", [&] { Call<RtObject* (*)(RtObject*)>("ZavelEngine.GameObject::get_tag")(goWrapper); }},
        {"GameObject::CompareTag", [&] { Call<int32_t (*)(RtObject*, RtObject*)>("ZavelEngine.GameObject::CompareTag")(goWrapper, tag); }},
        {"GameObject::get_transform", [&] { Call<RtObject* (*)(RtObject*)>("ZavelEngine.GameObject::get_transform")(goWrapper); }},
        {"Component::get_gameObject", [&] { Call<RtObject* (*)(RtObject*)>("ZavelEngine.Component::get_gameObject")(transformWrapper); }},
        {"Component::get_transform", [&] { Call<RtObject* (*)(RtObject*)>("ZavelEngine.Component::get_transform")(transformWrapper); }},
        {"Component::CompareTag", [&] { Call<int32_t (*)(RtObject*, RtObject*)>("ZavelEngine.Component::CompareTag")(transformWrapper, tag); }},
        {"Transform::INTERNAL_get_position",
         [&]
         {
             // The position comes back through a pointer, so the call needs valid storage even
             // though it is expected to raise before the value matters.
             Vector3f p;
             Call<void (*)(RtObject*, Vector3f*)>("ZavelEngine.Transform::INTERNAL_get_position")(transformWrapper, &p);
         }},
        {"Transform::get_childCount", [&] { Call<int32_t (*)(RtObject*)>("ZavelEngine.Transform::get_childCount")(transformWrapper); }},
    };
    // The comparison covers the whole text, so a different exception class, any message at all, or
    // no exception fails the case, which is named in the output.
    for (const auto& c : cases)
        EXPECT_EQ(Raised(c.call), "NullReferenceException: ") << c.name;

    // The fast path stores null below the address it is given before it raises.
    RtObject* slots[2] = {goWrapper, nullptr};
    // The call gets the address of slots[1], so the slot below it is slots[0]. That one starts as
    // goWrapper, not null, which makes the store visible.
    EXPECT_EQ(Raised([&] { Call<void (*)(RtObject*, RtObject*, void*)>("ZavelEngine.GameObject::GetComponentFastPath")(goWrapper, nullptr, &slots[1]); }),
              "NullReferenceException: ");
    // Null here shows that the store took place although the call ended in an exception.
    EXPECT_EQ(slots[0], nullptr);
}

TEST_F(BindingConventionsOnObjects, NullStringsAndWideBooleansCrossAsTheEngineExpects)
{
    GameObject* go = MakeGameObject("named");
    RtObject* w = Scripting::GetOrCreateScriptingObject(go);
    // The object starts out as "named", so an empty name afterwards proves that the null was
    // applied as an empty string and not ignored.
    Call<void (*)(RtObject*, RtObject*)>("ZavelEngine.Object::set_name")(w, nullptr);
    EXPECT_STREQ(go->GetName(), "");

    auto setActive = Call<void (*)(RtObject*, int32_t)>("ZavelEngine.GameObject::SetActive");
    auto activeSelf = Call<int32_t (*)(RtObject*)>("ZavelEngine.GameObject::get_activeSelf");
    for (int32_t truthy : {1, 2, -1})
    {
        // Each round starts from inactive. Without this reset the object would still be active
        // from the round before, and a value such as 2 or -1 that had no effect would go
        // unnoticed.
        setActive(w, 0);
        EXPECT_EQ(activeSelf(w), 0);
        setActive(w, truthy);
        EXPECT_EQ(activeSelf(w), 1) << truthy; // a returned boolean is 0 or 1
    }

    // Null and empty stay distinct in this direction: a null native string makes no managed
    // string, while "" makes a real one that converts back to "".
    EXPECT_EQ(Scripting::NewString(nullptr), nullptr);
    ScriptingStringPtr empty = Scripting::NewString("");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(Scripting::StringToUTF8(empty), "");
}

// A constructor's wrapper binds a new object once; an object that already has a wrapper keeps it
// and the second wrapper stays unbound.
TEST_F(BindingConventionsOnObjects, ConnectingAWrapperKeepsTheOneAlreadyBound)
{
    GameObject* go = MakeGameObject("made from code");
    // Neither wrapper is tied to go yet; ConnectWrapperToObject makes that link.
    ScriptingObjectPtr first = Scripting::InstantiateWrapperForClassID(GameObject::kClassID);
    ScriptingObjectPtr second = Scripting::InstantiateWrapperForClassID(GameObject::kClassID);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    // The return value is the wrapper that go ends up with, which need not be the one passed in:
    // first returns first here, and second also returns first below.
    EXPECT_EQ(Scripting::ConnectWrapperToObject(first, go), first);
    EXPECT_EQ(Scripting::GetCachedPtrFromWrapper(first), go);
    EXPECT_EQ(Scripting::GetInstanceIDFromWrapper(first), go->GetInstanceID());
    // The lookup from the object's side must agree with the wrapper's side, finding first and not
    // creating another wrapper.
    EXPECT_EQ(Scripting::GetOrCreateScriptingObject(go), first);

    EXPECT_EQ(Scripting::ConnectWrapperToObject(second, go), first);
    // The rejected wrapper keeps a null pointer and instance ID 0, so it cannot be used to reach
    // go.
    EXPECT_EQ(Scripting::GetCachedPtrFromWrapper(second), nullptr);
    EXPECT_EQ(Scripting::GetInstanceIDFromWrapper(second), 0);
    // The rejected attempt must also leave the object's own link unchanged.
    EXPECT_EQ(Scripting::GetOrCreateScriptingObject(go), first);
}
