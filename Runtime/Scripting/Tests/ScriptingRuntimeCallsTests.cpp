/*
 * Checks two low-level runtime calls: reading an array's length and invoking a method with raw
 * argument pointers. A small managed class supplies one method that returns a value and one that
 * throws. Both are invoked with the same exception slot, so the test follows the slot from a stale
 * value to null and then to an exception.
 */
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixException.h"
#include "Runtime/Scripting/ScriptingRuntimeCalls.h"

using namespace Vantix;

namespace RuntimeCallsTest
{
struct Fare : System::Object
{
    VANTIX_OBJECT(Fare);
    int32_t Double(int32_t v) { return v * 2; }
    void Refuse() { Throw<System::InvalidOperationException>("no fare"); }
};
}

VANTIX_DEFINE(RuntimeCallsTest::Fare, System::Object, "Assembly-CSharp.dll", "RuntimeCallsTest", "Fare", kTypePublic)
{
    VANTIX_METHOD(Double);
    VANTIX_METHOD(Refuse);
}

class RuntimeCallsTests : public ScriptingFixture
{
};

TEST_F(RuntimeCallsTests, ArrayLengthCountsElementsAndANullArrayIsEmpty)
{
    // Null and a zero-length array both give 0, so the length alone cannot tell them apart.
    EXPECT_EQ(Scripting::GetArrayLength(nullptr), 0);
    Ref<System::Array<int32_t>> empty = System::Array<int32_t>::New(0);
    Ref<System::Array<int32_t>> three = System::Array<int32_t>::New(3);
    EXPECT_EQ(Scripting::GetArrayLength(reinterpret_cast<ScriptingArrayPtr>(empty.Get())), 0);
    EXPECT_EQ(Scripting::GetArrayLength(reinterpret_cast<ScriptingArrayPtr>(three.Get())), 3);
}

TEST_F(RuntimeCallsTests, AThrowingMethodGivesNullWithTheExceptionInTheSlot)
{
    Ref<RuntimeCallsTest::Fare> fare = New<RuntimeCallsTest::Fare>();
    auto* target = reinterpret_cast<ScriptingObjectPtr>(fare.Get());
    RtClass* klass = ClassOf<RuntimeCallsTest::Fare>();
    int32_t value = 21;
    // Arguments are passed as pointers to the values, so value must outlive the call.
    void* args[1] = {&value};
    // Starts as a non-null dummy that is never dereferenced; only a write by the call can make it
    // null.
    ScriptingExceptionPtr exception = reinterpret_cast<ScriptingExceptionPtr>(1);
    ScriptingObjectPtr boxed = Scripting::InvokeMethod(rt_class_get_method_from_name(klass, "Double", 1), target, args, &exception);
    EXPECT_EQ(exception, nullptr) << "a normal return clears the slot";
    ASSERT_NE(boxed, nullptr);
    // The integer comes back boxed and has to be unboxed: 21 * 2 = 42.
    EXPECT_EQ(*static_cast<int32_t*>(rt_object_unbox(boxed)), 42);

    ScriptingObjectPtr result = Scripting::InvokeMethod(rt_class_get_method_from_name(klass, "Refuse", 0), target, nullptr, &exception);
    EXPECT_EQ(result, nullptr);
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(rt_object_get_class(exception), ClassOf<System::InvalidOperationException>());
}
