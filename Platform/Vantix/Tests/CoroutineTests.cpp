// Iterator methods on C++20 coroutines: locals that hold references, the engine's reflective
// protocol, nesting, early disposal and exceptions.
#include <vector>

#include "Platform/Vantix/Tests/StackScrub.h"
#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Platform/Vantix/VantixCoroutine.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixMetadata.h"

using namespace Vantix;

namespace Routines
{
int g_Released = 0;

struct Stop : System::Object
{
    VANTIX_OBJECT(Stop);
    VANTIX_FIELD(int32_t, id) = 0;
};
// A yield instruction the engine matches by class.
struct WaitForStops : System::Object
{
    VANTIX_OBJECT(WaitForStops);
    VANTIX_FIELD(int32_t, count) = 0;
};
struct Route : System::Object
{
    VANTIX_OBJECT(Route);
    VANTIX_FIELD(int32_t, done) = 0;

    // A member iterator: `this` and the locals live in the collector-allocated frame.
    Ref<Iterator> Drive(int32_t stops)
    {
        std::vector<int> unused; // any local type is allowed; this one is destroyed by Dispose or the end
        Ref<Stop> first = New<Stop>();
        first->id = 100;
        Ref<Stop> locals[64];
        for (int32_t i = 0; i < 64; ++i)
        {
            locals[i] = New<Stop>();
            locals[i]->id = i;
        }
        for (int32_t i = 0; i < stops; ++i)
        {
            Ref<WaitForStops> w = New<WaitForStops>();
            w->count = i;
            co_yield w;
        }
        int32_t sum = 0;
        for (const Ref<Stop>& s : locals)
            sum += s->id;
        done = sum + first->id;
    }
};

struct Guard
{
    ~Guard() { ++g_Released; }
};

Ref<Iterator> Counting(int32_t n)
{
    Guard g;
    for (int32_t i = 0; i < n; ++i)
        co_yield i; // a value: boxed
    co_yield nullptr;
}

Ref<Iterator> Outer()
{
    co_yield Counting(2); // a nested wait: the engine runs the inner iterator first
    co_yield 7;
}

Ref<Iterator> Failing()
{
    co_yield 1;
    Throw<System::InvalidOperationException>("broken route");
}
} // namespace Routines
VANTIX_DEFINE(Routines::Stop, System::Object, "Assembly-CSharp.dll", "Routines", "Stop", kTypePublic) {}
VANTIX_DEFINE(Routines::WaitForStops, System::Object, "Assembly-CSharp.dll", "Routines", "WaitForStops", kTypePublic) {}
VANTIX_DEFINE(Routines::Route, System::Object, "Assembly-CSharp.dll", "Routines", "Route", kTypePublic) {}

namespace
{
__attribute__((noinline)) Ref<Iterator> StartDrive(int32_t stops)
{
    Ref<Routines::Route> r = New<Routines::Route>();
    return r->Drive(stops);
}
} // namespace

TEST_F(VantixTest, CoroutineLocalsSurviveCollectionsBetweenSteps)
{
    Ref<Iterator> it = StartDrive(3);
    std::vector<int> counts;
    while (true)
    {
        // Only the iterator is on the stack: the route, the stops and the locals array are
        // reachable only through the frame.
        ScrubStack();
        CollectGarbage();
        if (!it->MoveNext())
            break;
        Ref<Routines::WaitForStops> w = it->_current.As<Routines::WaitForStops>();
        counts.push_back(w->count);
    }
    EXPECT_EQ(counts, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(it->_current.Get(), nullptr);
    EXPECT_FALSE(it->MoveNext()); // finished stays finished
}

TEST_F(VantixTest, CoroutineRunsThroughTheEnginesReflectiveProtocol)
{
    Routines::g_Released = 0;
    Ref<Iterator> outer = Routines::Outer();
    RtObject* o = reinterpret_cast<RtObject*>(outer.Get());
    EXPECT_TRUE(IsAssignableTo(o->klass, CoreClass(kCoreIEnumerator)));
    EXPECT_TRUE(IsAssignableTo(o->klass, CoreClass(kCoreIDisposable)));

    // What the engine's loop does: step, look at Current's class, run nested iterators first.
    std::vector<std::string> seen;
    std::vector<RtObject*> stack{o};
    while (!stack.empty())
    {
        RtObject* top = stack.back();
        if (!EnumeratorMoveNext(top))
        {
            stack.pop_back();
            continue;
        }
        RtObject* cur = EnumeratorCurrent(top);
        if (cur != nullptr && IsAssignableTo(cur->klass, CoreClass(kCoreIEnumerator)))
        {
            seen.push_back("nested");
            stack.push_back(cur);
        }
        else
            seen.push_back(cur == nullptr ? "null" : std::to_string(Unbox<int32_t>(cur)));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"nested", "0", "1", "null", "7"}));
    EXPECT_EQ(Routines::g_Released, 1); // the inner body ran to its end
}

TEST_F(VantixTest, DisposeEndsACoroutineAndRunsItsDestructors)
{
    Routines::g_Released = 0;
    Ref<Iterator> it = Routines::Counting(5);
    ASSERT_TRUE(it->MoveNext());
    ASSERT_TRUE(it->MoveNext());
    EXPECT_EQ(Routines::g_Released, 0);
    // StopCoroutine followed by disposal, through the IDisposable slot.
    RtObject* o = reinterpret_cast<RtObject*>(it.Get());
    RtMethod* dispose = FindMethod(CoreClass(kCoreIDisposable), "Dispose", 0);
    RtObject* exc = nullptr;
    Invoke(GetVirtualMethod(o, dispose), o, nullptr, &exc);
    EXPECT_EQ(exc, nullptr);
    EXPECT_EQ(Routines::g_Released, 1);
    EXPECT_FALSE(it->MoveNext());
    it->Dispose(); // twice is harmless
    EXPECT_EQ(Routines::g_Released, 1);
}

TEST_F(VantixTest, ExceptionInACoroutineComesOutOfMoveNext)
{
    Ref<Iterator> it = Routines::Failing();
    ASSERT_TRUE(it->MoveNext());
    EXPECT_EQ(Unbox<int32_t>(reinterpret_cast<RtObject*>(it->_current.Get())), 1);
    try
    {
        it->MoveNext();
        FAIL() << "no exception";
    }
    catch (const ManagedException& e)
    {
        EXPECT_TRUE(e.Is<System::InvalidOperationException>());
    }
    EXPECT_FALSE(it->MoveNext());
}
