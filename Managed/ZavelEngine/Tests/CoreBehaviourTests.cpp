// ZavelEngine.Behaviour and CodeBehaviour over the engine: the enable switch, delayed invokes,
// coroutines with their wait instructions and handles, SetupCoroutine and scriptable objects.
#include <algorithm>

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Tests/CoreTestScripts.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Runtime/Scripting/ScriptCoroutine.h"
#include "Platform/Vantix/VantixRoot.h"

using namespace Vantix;
namespace ZE = ZavelEngine;

namespace
{
// Gives "Class: message" for a managed exception and "nothing" otherwise. Tests compare the whole
// text, or just its start through rfind(..., 0) where the message is left open.
template<class F> std::string Raised(F f)
{
    try
    {
        f();
    }
    catch (const ManagedException& e)
    {
        return std::string(e.Object()->klass->name) + ": " + e.Message();
    }
    return "nothing";
}
// Packs an int as a managed object, the form in which an argument travels when a method is called
// by name.
Ref<System::Object> Boxed(int32_t v) { return Ref<System::Object>(static_cast<System::Object*>(Box<int32_t>(v))); }
// Returns the journal and leaves it empty, so a check sees just the lines written since the last
// Take.
std::vector<std::string> Take()
{
    std::vector<std::string> out;
    out.swap(Depot::Journal());
    return out;
}
using Lines = std::vector<std::string>;
} // namespace

class CoreBehaviourTests : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        CoreApiFixture::SetUp();
        Depot::RegisterClasses();
        // The journal is shared by the tests of this binary, so lines from an earlier test are
        // dropped before the cab is made.
        Depot::Journal().clear();
        m_Cab = Add<Depot::Cab>(MakeGameObject("Cab"));
    }
    Vantix::Root<Depot::Cab> m_Cab;
};

TEST_F(CoreBehaviourTests, DeclaredMessagesAreCalledWithoutBeingListed)
{
    // The lookup covers the class itself and not its bases: Update is found as a known message,
    // while Honk is not registered by itself.
    EXPECT_NE(FindOwnMethod(ClassOf<Depot::Wiper>(), "Update"), nullptr);
    EXPECT_EQ(FindOwnMethod(ClassOf<Depot::Wiper>(), "Honk"), nullptr);
    EXPECT_EQ(FindOwnMethod(ClassOf<Depot::RearWiper>(), "Update"), nullptr); // the base's serves
    Add<Depot::Wiper>(MakeGameObject("Front"));
    Add<Depot::RearWiper>(MakeGameObject("Rear"));
    // Drops what adding the components wrote, so the counts below belong to the one frame that
    // follows.
    Take();
    Frame();
    Lines heard = Take();
    auto count = [&](const char* what) { return std::count(heard.begin(), heard.end(), what); };
    // RearWiper inherits Start and Update from Wiper, so one frame gives two lines of each;
    // LateUpdate comes from the rear one alone.
    EXPECT_EQ(count("Wiper.Start"), 2);
    EXPECT_EQ(count("Wiper.Update"), 2);
    EXPECT_EQ(count("RearWiper.LateUpdate"), 1);
    EXPECT_EQ(count("Wiper.Honk"), 0);
}

TEST_F(CoreBehaviourTests, EnableSwitchAndDelayedInvokes)
{
    EXPECT_TRUE(m_Cab->get_enabled());
    EXPECT_TRUE(m_Cab->get_isActiveAndEnabled());
    m_Cab->set_enabled(false);
    EXPECT_FALSE(m_Cab->get_enabled());
    EXPECT_FALSE(m_Cab->get_isActiveAndEnabled());
    m_Cab->set_enabled(true);
    // Deactivating the game object leaves the component's own switch on; get_isActiveAndEnabled
    // needs both and turns false.
    m_Cab->get_gameObject()->SetActive(false);
    EXPECT_TRUE(m_Cab->get_enabled());
    EXPECT_FALSE(m_Cab->get_isActiveAndEnabled());
    m_Cab->get_gameObject()->SetActive(true);

    // Pending after the first frame and due by the second, which holds for a fixed frame step from
    // 0.075 up to, but not including, 0.15 seconds.
    m_Cab->Invoke(Str("Tick"), 0.15f);
    EXPECT_TRUE(m_Cab->IsInvoking(Str("Tick")));
    EXPECT_TRUE(m_Cab->IsInvoking());
    Frame();
    EXPECT_TRUE(Take().empty());
    Frame();
    EXPECT_EQ(Take(), Lines{"Tick"});
    EXPECT_FALSE(m_Cab->IsInvoking());

    m_Cab->InvokeRepeating(Str("Tick"), 0.0f, 0.1f);
    Frame();
    Frame();
    const size_t ticks = Take().size();
    // Just a lower bound: the test requires the call to repeat, not an exact number of ticks for
    // two frames.
    EXPECT_GE(ticks, 2u);
    m_Cab->CancelInvoke(Str("Tick"));
    Frame();
    EXPECT_TRUE(Take().empty());
    m_Cab->InvokeRepeating(Str("Tick"), 0.5f, 0.0f); // rate 0: one call
    EXPECT_TRUE(m_Cab->IsInvoking(Str("Tick")));
    // Without a name this cancels whatever is pending on the component, here the call due in 0.5
    // seconds.
    m_Cab->CancelInvoke();
    EXPECT_FALSE(m_Cab->IsInvoking(Str("Tick")));
    // Zero was accepted above as "once", but a tiny positive rate is refused. The text is compared
    // whole, including its unmatched closing bracket.
    EXPECT_EQ(Raised([&] { m_Cab->InvokeRepeating(Str("Tick"), 0.0f, 0.00001f); }),
              "ZavelException: Invoke repeat rate has to be larger than 0.00001F)");
    m_Cab->set_useGUILayout(false);
    EXPECT_FALSE(m_Cab->get_useGUILayout());
}

TEST_F(CoreBehaviourTests, CoroutinesStepAcrossFramesAndWaits)
{
    // Drive(2) writes "leg 0" during the start call, "leg 1" on the next frame and "arrived" on
    // the one after, so n legs end n frames after the start.
    Ref<ZE::Coroutine> drive = m_Cab->StartCoroutine(m_Cab->Drive(2));
    ASSERT_TRUE(drive.Get() != nullptr);
    EXPECT_NE(drive->m_Ptr, nullptr);
    EXPECT_EQ(Take(), Lines{"leg 0"}); // the first step runs at once
    Frame();
    EXPECT_EQ(Take(), Lines{"leg 1"});
    Frame();
    EXPECT_EQ(Take(), Lines{"arrived"});

    // The wait must outlast two frames and be over by the third, so this depends on the step that
    // Frame() advances the clock by.
    m_Cab->StartCoroutine(m_Cab->Wait(0.25f));
    EXPECT_EQ(Take(), Lines{"waiting"});
    Frame();
    Frame();
    EXPECT_TRUE(Take().empty());
    Frame();
    EXPECT_EQ(Take(), Lines{"waited"});

    // By method name: the engine gets the enumerator through SetupCoroutine.InvokeMember.
    m_Cab->StartCoroutine(Str("Drive"), Boxed(1));
    EXPECT_EQ(Take(), Lines{"leg 0"});
    // Had the stop by name missed the coroutine, the next frame would write "arrived", as Drive(1)
    // has one leg.
    m_Cab->StopCoroutine(Str("Drive"));
    Frame();
    EXPECT_TRUE(Take().empty());
    m_Cab->StartCoroutine(m_Cab->Drive(3));
    m_Cab->StopAllCoroutines();
    // The first step of Drive(3) had already written "leg 0" when it was started; that line is
    // dropped so that the next check covers the stop alone.
    Take();
    Frame();
    EXPECT_TRUE(Take().empty());
}

TEST_F(CoreBehaviourTests, StartAndStopRefusals)
{
    EXPECT_EQ(Raised([&] { m_Cab->StartCoroutine(Ref<System::Object>()); }), "NullReferenceException: (null)");
    EXPECT_EQ(Raised([&] { m_Cab->StartCoroutine(Ref<System::String>(), nullptr); }), "NullReferenceException: (null)");
    EXPECT_EQ(Raised([&] { m_Cab->StopCoroutine(Ref<ZE::Coroutine>()); }), "NullReferenceException: (null)");
    // This handle was made by the test and never got a record from the engine; it is refused just
    // like a null one.
    EXPECT_EQ(Raised([&] { m_Cab->StopCoroutine(Vantix::New<ZE::Coroutine>()); }), "NullReferenceException: (null)");
    // Through the transform's wrapper the call reaches a component that is no script.
    Ref<ZE::CodeBehaviour> notAScript(reinterpret_cast<ZE::CodeBehaviour*>(m_Cab->get_transform().Get()));
    // The iterator comes from the real cab, so the receiver is the one thing wrong with these two
    // calls.
    EXPECT_EQ(Raised([&] { notAScript->StartCoroutine(m_Cab->Drive(1)); }), "ArgumentException: Coroutines can only be started from a CodeBehaviour");
    EXPECT_EQ(Raised([&] { notAScript->StopCoroutine(Ref<System::Object>(m_Cab->Drive(1))); }),
              "ArgumentException: Coroutines can only be stopped on a CodeBehaviour");
    // An inactive game object: null and a reported error, no exception.
    m_Cab->get_gameObject()->SetActive(false);
    EXPECT_EQ(m_Cab->StartCoroutine(m_Cab->Drive(1)).Get(), nullptr);
    EXPECT_EQ(m_Log.Count("Coroutine couldn't be started because the the game object 'Cab' is inactive!"), 1);
    // An empty journal shows that not even the first step ran, though it normally runs inside
    // StartCoroutine.
    EXPECT_TRUE(Take().empty());
}

TEST_F(CoreBehaviourTests, OnlyOneCoroutineMayWaitForAnother)
{
    Ref<ZE::Coroutine> wait = m_Cab->StartCoroutine(m_Cab->Wait(0.15f));
    m_Cab->StartCoroutine(m_Cab->WaitFor(wait, Str("first")));
    // The second waiter is refused as soon as it yields on the same handle, inside this call, so
    // the error is in the log before any frame passes.
    m_Cab->StartCoroutine(m_Cab->WaitFor(wait, Str("second")));
    EXPECT_EQ(m_Log.Count("Another coroutine is already waiting for this coroutine!"), 1);
    Take();
    Frame();
    Frame();
    Lines done = Take();
    // Searches for the line instead of comparing the whole list, because the awaited coroutine
    // writes its own "waited" in the same frames.
    EXPECT_NE(std::find(done.begin(), done.end(), "first done"), done.end());
}

// The handle's record is freed once: an explicit release clears the pointer, so the finalizer
// that follows finds nothing left to free.
TEST_F(CoreBehaviourTests, CoroutineHandleReleasesItsRecordOnce)
{
    Ref<ZE::Coroutine> handle = m_Cab->StartCoroutine(m_Cab->Drive(1));
    Frame(); // finished: the record lives on for the handle only
    // The coroutine is over and the handle is the last holder, so this release brings the count of
    // records to 0.
    handle->ReleaseCoroutine();
    EXPECT_EQ(handle->m_Ptr, nullptr);
    EXPECT_EQ(GetRunningCoroutineCount(), 0);
    // With the pointer already null, both the finalizer and a second release have to leave the
    // count as it is.
    handle->Finalize();
    handle->ReleaseCoroutine();
    EXPECT_EQ(GetRunningCoroutineCount(), 0);

    // Released while still running: the engine keeps the record until the coroutine ends.
    Ref<ZE::Coroutine> running = m_Cab->StartCoroutine(m_Cab->Drive(2));
    running->Finalize();
    // Drive(2) needs two more frames to end; after that neither the engine nor the handle holds
    // the record.
    Frame();
    Frame();
    EXPECT_EQ(GetRunningCoroutineCount(), 0);
}

TEST_F(CoreBehaviourTests, InvokeMemberCallsByReflection)
{
    // A null argument means a call without parameters.
    ZE::SetupCoroutine::InvokeMember(m_Cab.Get(), Str("Honk"), nullptr);
    EXPECT_EQ(Take(), Lines{"Honk"});
    // Calling Drive by reflection just creates its iterator. Nothing is started, so the result is
    // checked for its type and not through the journal.
    Ref<System::Object> it = ZE::SetupCoroutine::InvokeMember(m_Cab.Get(), Str("Drive"), Boxed(2));
    ASSERT_NE(it.Get(), nullptr);
    EXPECT_TRUE(it.TryAs<Iterator>().Get() != nullptr);
    EXPECT_EQ(Raised([&] { ZE::SetupCoroutine::InvokeMember(nullptr, Str("Honk"), nullptr); }).rfind("NullReferenceException", 0), 0u);
    // A string where Drive takes a number is an ArgumentException, distinct from the
    // MissingMethodException for an unknown name.
    EXPECT_EQ(Raised([&] { ZE::SetupCoroutine::InvokeMember(m_Cab.Get(), Str("Drive"), Str("two")); }).rfind("ArgumentException", 0), 0u);
    EXPECT_EQ(Raised([&] { ZE::SetupCoroutine::InvokeMember(m_Cab.Get(), Str("Nope"), nullptr); }).rfind("MissingMethodException", 0), 0u);
}

TEST_F(CoreBehaviourTests, ScriptableObjectsAreBoundToNativeObjects)
{
    Ref<Depot::FareTable> table = ZE::ScriptableObject::CreateInstance<Depot::FareTable>();
    ASSERT_TRUE(table != nullptr);
    // The value is not set by this test, so it shows that the script's own field initialisation
    // ran; the instance ID shows the native object behind it.
    EXPECT_EQ(table->baseFare, 250);
    EXPECT_NE(table->GetInstanceID(), 0);
    // An unknown type name gives null and one log entry, not an exception, so callers have to test
    // the result.
    Ref<ZE::ScriptableObject> byName = ZE::ScriptableObject::CreateInstance(Str("NoSuchTable"));
    EXPECT_EQ(byName.Get(), nullptr);
    EXPECT_EQ(m_Log.Count("there is no script with that name"), 1);
    // The variable still refers to the managed object afterwards. Its comparison with null answers
    // true because the native object is gone, unlike the raw Get() test used above.
    ZE::Object::DestroyImmediate(table);
    EXPECT_TRUE(table == nullptr);
}
