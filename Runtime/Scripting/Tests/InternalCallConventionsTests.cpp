// The conventions every binding follows, and the asynchronous-operation bindings through their
// registered names.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Platform/Vantix/VantixString.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Loading/AsyncOperation.h"
#include "Runtime/Scripting/Bindings/AsyncOperationBindings.h"
#include "Runtime/Scripting/InternalCallConventions.h"

using namespace Vantix;

namespace
{
// A managed wrapper as bindings read it: a word at 16 (instance id or handle), a pointer at 24.
struct FakeWrapper
{
    // Room for 16 untouched bytes followed by the two words at 16 and 24. The alignment keeps the
    // pointer at 24 on an eight-byte boundary, and zeroing makes each field that a constructor
    // skips read as null.
    alignas(16) unsigned char bytes[32] = {};
    // The id fills only bytes 16 to 19, and 20 to 23 stay zero. A null native pointer gives a
    // wrapper that has an id but is not bound.
    FakeWrapper(int32_t id, void* native)
    {
        std::memcpy(bytes + 16, &id, 4);
        std::memcpy(bytes + 24, &native, sizeof(void*));
    }
    // For classes that keep a native handle and no instance id: the whole word at 16 is the
    // pointer. Passing null makes a disposed wrapper.
    explicit FakeWrapper(void* handle) { std::memcpy(bytes + 16, &handle, sizeof(void*)); }
    // No runtime object lies behind this address, so pass it only to calls that read or write just
    // the words at 16 and 24. It is valid as long as the wrapper lives.
    RtObject* Get() { return reinterpret_cast<RtObject*>(bytes); }
    // Reads the bytes again at each call, so it shows a handle that a binding has cleared.
    void* Handle() const
    {
        void* h;
        std::memcpy(&h, bytes + 16, sizeof(void*));
        return h;
    }
};

// The managed exception a call raised, as "Class: message"; empty when none.
template<class F> std::string Raised(F f)
{
    // Only managed exceptions are turned into text; a different C++ exception leaves this function
    // and fails the test. An exception with an empty message still gives "Class: ", which differs
    // from the empty string for no exception.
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

std::vector<std::string> g_Errors;
void CollectErrors(const char* message, const char*, int logType, bool)
{
    if (logType == 0)
        g_Errors.push_back(message);
}
int Quiet(int, const char*, va_list) { return 0; }

// Computes the slot address with a pointer-sized element and reads the reference there, so it
// suits arrays of references only.
RtObject* Element(RtArray* a, uintptr_t i) { return *reinterpret_cast<RtObject**>(rt_array_addr_with_size(a, sizeof(void*), i)); }
} // namespace

class InternalCallConventionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitializeCore();
        AttachCurrentThread();
    }
};

TEST_F(InternalCallConventionsTest, SelfConversionRaisesAnEmptyNullReferenceUnlessTheWrapperIsBound)
{
    int native = 7;
    // Both wrappers carry the same id, so the null pointer at 24 alone decides that the second one
    // raises.
    FakeWrapper bound(12, &native), unbound(12, nullptr);
    EXPECT_EQ(Scripting::ScriptingObjectToNative<int>(bound.Get()), &native);
    EXPECT_EQ(Raised([&] { Scripting::ScriptingObjectToNative<int>(unbound.Get()); }), "NullReferenceException: ");
    EXPECT_EQ(Raised([&] { Scripting::ScriptingObjectToNative<int>(nullptr); }), "NullReferenceException: ");
}

TEST_F(InternalCallConventionsTest, ADisposedHandleRaisesItsClassMessage)
{
    int native = 0;
    FakeWrapper live(&native), disposed(nullptr);
    EXPECT_EQ(Scripting::HandleToNative<int>(live.Get(), Scripting::kDisposedGetRef), &native);
    // Each message is tried on a wrapper whose handle is null and on a null wrapper. Both must
    // raise with the caller's text unchanged.
    for (const char* message : {Scripting::kDisposedWWW, Scripting::kDisposedGetRef, Scripting::kDisposedBitStream, Scripting::kDisposedCloudService})
    {
        EXPECT_EQ(Raised([&] { Scripting::HandleToNative(disposed.Get(), message); }), std::string("NullReferenceException: ") + message);
        EXPECT_EQ(Raised([&] { Scripting::HandleToNative(nullptr, message); }), std::string("NullReferenceException: ") + message);
    }
    // The fast path writes below the address it is given, never at it.
    RtObject* slots[3] = {nullptr, nullptr, nullptr};
    RtObject* found = live.Get();
    // Given the address of slot 2, the result lands in slot 1. The null slots on either side would
    // show a write at the given address or one slot too low.
    Scripting::StoreFastPathResult(&slots[2], found);
    EXPECT_EQ(slots[1], found);
    EXPECT_EQ(slots[2], nullptr);
    EXPECT_EQ(slots[0], nullptr);

    // Any value other than zero counts as true, so managed code that passes 2 or -1 is not
    // compared with 1.
    EXPECT_TRUE(Scripting::BoolArg(2));
    EXPECT_TRUE(Scripting::BoolArg(-1));
    EXPECT_FALSE(Scripting::BoolArg(0));
}

namespace
{
// The test compares the addresses of these two functions and never calls them. Their different
// return values keep the bodies different, so a linker cannot fold them into one address.
int32_t FirstRegistration() { return 1; }
int32_t SecondRegistration() { return 2; }
} // namespace

TEST_F(InternalCallConventionsTest, ALaterRegistrationWinsAndALookupWithParametersFindsTheBareName)
{
    Scripting::RegisterInternalCall("ZavelEngine.ConventionsTest/Nested::Twice", reinterpret_cast<const void*>(&FirstRegistration));
    Scripting::RegisterInternalCall("ZavelEngine.ConventionsTest/Nested::Twice", reinterpret_cast<const void*>(&SecondRegistration));
    EXPECT_EQ(rt_lookup_internal_call("ZavelEngine.ConventionsTest/Nested::Twice"), reinterpret_cast<const void*>(&SecondRegistration));
    // The look-up ignores the parameter list in parentheses, so the registration under the bare
    // name serves this request too.
    EXPECT_EQ(rt_lookup_internal_call("ZavelEngine.ConventionsTest/Nested::Twice(System.Int32,ZavelEngine.Object)"),
              reinterpret_cast<const void*>(&SecondRegistration));
    // One letter short of the registered name: a prefix is not accepted as a match.
    EXPECT_EQ(rt_lookup_internal_call("ZavelEngine.ConventionsTest/Nested::Twic"), nullptr);
    // A managed call site of a name nobody registered fails in the runtime.
    EXPECT_EQ(Raised([] { VANTIX_ICALL(int32_t (*)(), "ZavelEngine.ConventionsTest::Missing()")(); }),
              "MissingMethodException: No internal call is registered for ZavelEngine.ConventionsTest::Missing()");
}

TEST_F(InternalCallConventionsTest, CallerArraysAreRefusedWhenShortAndOtherwiseFilledThenCleared)
{
    // "kept" marks old content, so a slot that was not written can be told from one that was
    // cleared or filled.
    StringRef a = Str("a"), b = Str("b"), kept = Str("kept");
    RtObject* results[] = {reinterpret_cast<RtObject*>(a.Get()), reinterpret_cast<RtObject*>(b.Get())};

    // One slot for two results. The refusal has to come before the first write, or the old element
    // would be lost although the call reports failure.
    auto shortArray = System::Array<StringRef>::New(1);
    (*shortArray)[0] = kept;
    RtArray* raw = reinterpret_cast<RtArray*>(shortArray.Get());
    EXPECT_FALSE(Scripting::FillCallerArray(raw, results, 2));
    EXPECT_EQ(Element(raw, 0), reinterpret_cast<RtObject*>(kept.Get())); // nothing written
    // A null array is refused even when there are no results to store.
    EXPECT_FALSE(Scripting::FillCallerArray(nullptr, results, 0));

    // Four old elements and two results: slots 0 and 1 receive the results, and slots 2 and 3 must
    // go from "kept" to null so that no stale reference remains.
    auto longArray = System::Array<StringRef>::New(4);
    for (int i = 0; i < 4; ++i)
        (*longArray)[i] = kept;
    raw = reinterpret_cast<RtArray*>(longArray.Get());
    ASSERT_TRUE(Scripting::FillCallerArray(raw, results, 2));
    EXPECT_EQ(Element(raw, 0), results[0]);
    EXPECT_EQ(Element(raw, 1), results[1]);
    EXPECT_EQ(Element(raw, 2), nullptr);
    EXPECT_EQ(Element(raw, 3), nullptr);
}

TEST_F(InternalCallConventionsTest, CallerListsGrowToExactlyTheResultsOrKeepTheirArrayAndClearItsTail)
{
    StringRef texts[] = {Str("a"), Str("b"), Str("c"), Str("d"), Str("e")}, kept = Str("kept");
    RtObject* results[5];
    for (int i = 0; i < 5; ++i)
        results[i] = reinterpret_cast<RtObject*>(texts[i].Get());
    RtClass* stringClass = ClassOf<String>();

    // Too short for five: a new backing array of exactly five.
    ListRef<StringRef> list = New<System::Collections::Generic::List<StringRef>>();
    list->Add(kept);
    // A precondition of the test: with room for five already there, the fill would reuse the array
    // and the growing case would not be tested.
    ASSERT_LT(rt_array_length(reinterpret_cast<RtArray*>(list->_items.Get())), 5u);
    // List enumerators compare this number to notice a change. A fill has to raise it, and by one
    // only, however many elements it writes.
    const int32_t version = list->_version;
    Scripting::FillCallerList(reinterpret_cast<RtObject*>(list.Get()), stringClass, results, 5);
    // The array must be read from the list again, because the fill has replaced the one it had
    // before.
    RtArray* items = reinterpret_cast<RtArray*>(list->_items.Get());
    EXPECT_EQ(rt_array_length(items), 5u);
    EXPECT_EQ(list->Count(), 5);
    EXPECT_EQ(list->_version, version + 1);
    EXPECT_EQ(Element(items, 4), results[4]);

    // Long enough: the same backing array, the results first and null after them.
    for (int i = 0; i < 5; ++i)
        list->Add(kept);
    // The list now has ten entries although its array was full at five, so the adds have moved it
    // to a larger one. The pointer taken earlier is out of date.
    items = reinterpret_cast<RtArray*>(list->_items.Get());
    const uintptr_t capacity = rt_array_length(items);
    ASSERT_GE(capacity, 8u);
    Scripting::FillCallerList(reinterpret_cast<RtObject*>(list.Get()), stringClass, results, 1);
    EXPECT_EQ(reinterpret_cast<RtArray*>(list->_items.Get()), items);
    EXPECT_EQ(list->Count(), 1);
    EXPECT_EQ(Element(items, 0), results[0]);
    // Runs to the capacity and not to the old count, so the whole tail of the array has to be null
    // after one result.
    for (uintptr_t i = 1; i < capacity; ++i)
        EXPECT_EQ(Element(items, i), nullptr) << i;

    Scripting::FillCallerList(nullptr, stringClass, results, 3); // nothing to fill
}

namespace
{
// Keeps the values it is given in public fields, so the test can see what a binding passed on.
// Progress is fixed at 0.5, which a float holds exactly and which can therefore be compared with
// ==.
class TestOperation : public AsyncOperation
{
public:
    bool IsDone() override { return done; }
    float GetProgress() override { return 0.5f; }
    int GetPriority() override { return priority; }
    void SetPriority(int p) override { priority = p; }
    bool GetAllowSceneActivation() override { return allow; }
    void SetAllowSceneActivation(bool a) override { allow = a; }
    bool done = true;
    int priority = 3;
    bool allow = true;
};

// Nothing checks the cast, so Fn has to repeat the registered function's parameters and return
// type exactly. The const_cast is needed because reinterpret_cast cannot remove const from the
// returned pointer.
template<class Fn> Fn Call(const char* name)
{
    const void* fn = rt_lookup_internal_call(name);
    EXPECT_NE(fn, nullptr) << name;
    return reinterpret_cast<Fn>(const_cast<void*>(fn));
}
} // namespace

TEST_F(InternalCallConventionsTest, AsyncOperationCallsReachTheOperationBehindTheHandle)
{
    RegisterAsyncOperationInternalCalls();
    // The checks below use absolute sizes, 1 and then 2, so the shared vector has to start empty.
    g_Errors.clear();
    ASSERT_TRUE(RegisterLogHandler(&CollectErrors));
    SetConsoleHook(&Quiet);

    auto* op = new TestOperation();
    // Together with the reference from construction this makes two, one of which belongs to the
    // wrapper. It keeps op readable after InternalDestroy has dropped the other.
    op->Retain(); // the test's own reference
    FakeWrapper wrapper(op), disposed(nullptr);
    RtObject* self = wrapper.Get();

    EXPECT_EQ(Call<int32_t (*)(RtObject*)>("ZavelEngine.AsyncOperation::get_isDone")(self), 1);
    EXPECT_EQ(Call<float (*)(RtObject*)>("ZavelEngine.AsyncOperation::get_progress")(self), 0.5f);
    EXPECT_EQ(Call<int32_t (*)(RtObject*)>("ZavelEngine.AsyncOperation::get_priority")(self), 3);
    auto setPriority = Call<void (*)(RtObject*, int32_t)>("ZavelEngine.AsyncOperation::set_priority");
    // A negative value is reported and stored as 0: it neither reaches the operation as -5 nor
    // leaves the old priority of 3 in place.
    setPriority(self, -5);
    EXPECT_EQ(op->priority, 0);
    ASSERT_EQ(g_Errors.size(), 1u);
    EXPECT_EQ(g_Errors[0], "Priority can't be set to negative value");
    auto setAllow = Call<void (*)(RtObject*, int32_t)>("ZavelEngine.AsyncOperation::set_allowSceneActivation");
    setAllow(self, 0);
    EXPECT_EQ(Call<int32_t (*)(RtObject*)>("ZavelEngine.AsyncOperation::get_allowSceneActivation")(self), 0);
    // An argument of 2 has to arrive as true, following the same rule as BoolArg.
    setAllow(self, 2);
    EXPECT_TRUE(op->allow);

    // A disposed wrapper: "GetRef"; the negative priority is reported before the handle test.
    EXPECT_EQ(Raised([&] { Call<int32_t (*)(RtObject*)>("ZavelEngine.AsyncOperation::get_isDone")(disposed.Get()); }),
              "NullReferenceException: GetRef");
    EXPECT_EQ(Raised([&] { setPriority(disposed.Get(), -1); }), "NullReferenceException: GetRef");
    // The call raised, and yet the count went from 1 to 2, which shows that the value is checked
    // before the handle.
    EXPECT_EQ(g_Errors.size(), 2u);

    // InternalDestroy drops the wrapper's reference and clears the handle, so a second destroy
    // raises instead of releasing the operation again.
    ASSERT_EQ(op->GetRetainCount(), 2);
    auto destroy = Call<void (*)(RtObject*)>("ZavelEngine.AsyncOperation::InternalDestroy");
    destroy(self);
    EXPECT_EQ(op->GetRetainCount(), 1);
    EXPECT_EQ(wrapper.Handle(), nullptr);
    // With the handle already null, the second call raises before it can reach the operation, and
    // the count stays at 1.
    EXPECT_EQ(Raised([&] { destroy(self); }), "NullReferenceException: GetRef");
    EXPECT_EQ(op->GetRetainCount(), 1);
    // Gives up the test's own reference, the last one, so op must not be used after this.
    op->Release();
    ResetLogStateForTests();
}
