// The message bus over engine game objects: delivery order, dropping destroyed receivers,
// nesting, receivers added meanwhile, scene filtering and the depth after a failed broadcast.
#include <string>
#include <vector>

#include "Game/Common/Singleton.h"
#include "Game/Core/MessageBus.h"
#include "Game/GameRegistration.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixRoot.h"

using namespace Game;
using Vantix::Ref;
using Vantix::StringRef;
namespace ZE = ZavelEngine;

namespace BusTest
{
// One list takes names and nesting brackets from all listeners, so its order is the true order of
// delivery across receivers and nested broadcasts.
std::vector<std::string> s_Heard;

// Hears "OnPing"; can broadcast again, destroy another receiver or register a newcomer.
struct Listener : ZE::CodeBehaviour
{
    VANTIX_OBJECT(Listener);
    // Counts down, so it also limits recursion: with 1, the receiver broadcasts from its first
    // ping and only records its name when that inner ping reaches it.
    VANTIX_FIELD(int32_t, nestOnce) = 0;
    VANTIX_FIELD(Ref<ZE::GameObject>, destroyOnHear);
    VANTIX_FIELD(Ref<ZE::GameObject>, addOnHear);
    VANTIX_FIELD(bool, throwOnHear) = false;
    VANTIX_FIELD(StringRef, sendOnHear); // another message, broadcast from inside this one

    void OnPong() { s_Heard.push_back("pong " + get_gameObject()->get_name()->ToUTF8()); }

    // The name is recorded before anything else and the throw comes last, so a failing receiver
    // still shows up as heard and has done its other work by then.
    void OnPing()
    {
        s_Heard.push_back(get_gameObject()->get_name()->ToUTF8());
        Ref<MessageBus> bus = Singleton<MessageBus>::GetInstance();
        if (nestOnce > 0)
        {
            --nestOnce;
            s_Heard.push_back("(");
            bus->Broadcast(Vantix::Str("OnPing"));
            s_Heard.push_back(")");
        }
        if (destroyOnHear.Get() != nullptr)
        {
            // The object is destroyed at once, so the rest of this same pass, and any broadcast
            // nested in it, already meets a dead receiver.
            ZE::Object::DestroyImmediate(destroyOnHear);
            destroyOnHear = nullptr;
        }
        if (addOnHear.Get() != nullptr)
        {
            bus->AddListener(addOnHear);
            addOnHear = nullptr;
        }
        if (sendOnHear.Get() != nullptr)
        {
            // The field is also the guard against sending twice. It is cleared before the
            // broadcast, which can call back into this listener, so the name has to be kept in a
            // local.
            StringRef message = sendOnHear;
            sendOnHear = nullptr;
            bus->Broadcast(message);
        }
        if (throwOnHear)
            Vantix::Throw<System::InvalidOperationException>("listener failed");
    }
};
} // namespace BusTest

VANTIX_DEFINE(BusTest::Listener, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "BusTest", "Listener", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnPing);
    VANTIX_METHOD(OnPong);
}

namespace
{
class MessageBusTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        Vantix::RegisterManagedClass<BusTest::Listener>();
        CoreApiFixture::SetUp();
        // Drops whatever bus an earlier test left, so the one created below starts without
        // receivers. Listeners find that same bus through GetInstance.
        Game::ResetAllSingletons();
        BusTest::s_Heard.clear();
        m_Bus = Singleton<MessageBus>::Create();
    }
    void TearDown() override
    {
        m_Bus = nullptr;
        Game::ResetAllSingletons();
        BusTest::s_Heard.clear();
        CoreApiFixture::TearDown();
    }
    // The bus gets the game object, not the component. The order of these calls is the delivery
    // order the tests expect.
    Ref<BusTest::Listener> Receiver(const char* name)
    {
        Ref<BusTest::Listener> l = Add<BusTest::Listener>(MakeGameObject(name));
        m_Bus->AddListener(l->get_gameObject());
        return l;
    }
    void Ping() { m_Bus->Broadcast(Vantix::Str("OnPing")); }
    // Empties the record as it reads it, so each expectation covers just the broadcasts since the
    // previous call.
    std::vector<std::string> Heard()
    {
        std::vector<std::string> h = BusTest::s_Heard;
        BusTest::s_Heard.clear();
        return h;
    }

    Vantix::Root<MessageBus> m_Bus;
};

using Names = std::vector<std::string>;

TEST_F(MessageBusTest, DeliversOncePerReceiverAndMovesTheLastIntoADeadOnesPlace)
{
    Ref<BusTest::Listener> a = Receiver("a");
    Ref<ZE::GameObject> b = Receiver("b")->get_gameObject();
    Receiver("c");
    Receiver("d");
    m_Bus->AddListener(a->get_gameObject()); // twice: still one delivery
    Ping();
    EXPECT_EQ(Heard(), (Names{"a", "b", "c", "d"}));
    // Of a, b, c, d the second place is now dead. The next ping moves d, the last, into it and
    // delivers there in the same pass, which gives a, d, c and leaves three receivers.
    ZE::Object::DestroyImmediate(b);
    Ping();
    EXPECT_EQ(Heard(), (Names{"a", "d", "c"}));
    EXPECT_EQ(m_Bus->GetReceiverCount(), 3);
    m_Bus->AddListener(b); // destroyed: ignored
    EXPECT_EQ(m_Bus->GetReceiverCount(), 3);
}

TEST_F(MessageBusTest, NestedBroadcastsReachEveryoneAndRemoveNothing)
{
    Ref<BusTest::Listener> a = Receiver("a");
    Ref<BusTest::Listener> b = Receiver("b");
    Ref<BusTest::Listener> c = Receiver("c");
    Receiver("d");
    // The outer pass reaches a, which destroys c, then b, whose inner ping runs a, b, d between
    // the brackets. Back in the outer pass, c's place is dead, so d moves there and hears a second
    // time.
    a->destroyOnHear = c->get_gameObject();
    b->nestOnce = 1;
    Ping();
    // The inner broadcast skips the dead c without reordering; the outer one then compacts.
    EXPECT_EQ(Heard(), (Names{"a", "b", "(", "a", "b", "d", ")", "d"}));
    EXPECT_EQ(m_Bus->GetReceiverCount(), 3);
    EXPECT_EQ(m_Bus->GetDepth(), 0);
}

TEST_F(MessageBusTest, AReceiverAddedDuringABroadcastHearsFromTheNextOne)
{
    Ref<BusTest::Listener> a = Receiver("a");
    // Made without Receiver, so the bus learns of it only from inside a's handler. That field is
    // cleared after use, so the second ping does not add it again.
    Ref<BusTest::Listener> late = Add<BusTest::Listener>(MakeGameObject("late"));
    a->addOnHear = late->get_gameObject();
    Ping();
    EXPECT_EQ(Heard(), (Names{"a"}));
    Ping();
    EXPECT_EQ(Heard(), (Names{"a", "late"}));
}

// Each delivery must keep its own message name while receivers send others meanwhile.
TEST_F(MessageBusTest, AnotherMessageSentDuringABroadcastLeavesTheOuterMessageToTheRest)
{
    Ref<BusTest::Listener> a = Receiver("a");
    Receiver("b");
    a->sendOnHear = Vantix::Str("OnPong");
    Ping();
    EXPECT_EQ(Heard(), (Names{"a", "pong a", "pong b", "b"}));
    m_Bus->Broadcast(Vantix::Str("OnPong"));
    Ping();
    EXPECT_EQ(Heard(), (Names{"pong a", "pong b", "a", "b"}));
}

TEST_F(MessageBusTest, AFailingReceiverStopsNeitherTheBroadcastNorLaterCompaction)
{
    Ref<BusTest::Listener> a = Receiver("a");
    Ref<ZE::GameObject> b = Receiver("b")->get_gameObject();
    Receiver("c");
    // Unlike the one-time fields this stays set, so a throws in both pings. The log is counted
    // before the second one.
    a->throwOnHear = true;
    Ping();
    EXPECT_EQ(Heard(), (Names{"a", "b", "c"}));
    EXPECT_EQ(m_Bus->GetDepth(), 0);
    EXPECT_EQ(m_Log.Count("listener failed"), 1);
    ZE::Object::DestroyImmediate(b);
    Ping();
    EXPECT_EQ(Heard(), (Names{"a", "c"}));
    // The names alone would not show a depth left above zero: a nested pass skips the dead b and
    // also gives a, c. Only the count tells, as b's entry would then remain and make it 3.
    EXPECT_EQ(m_Bus->GetReceiverCount(), 2);
}
} // namespace
