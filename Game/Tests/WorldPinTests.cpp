// Passenger pins with their manager on a fixed clock over a stand-in navigation mesh: ordinary
// passengers' names, a tapped pin picked up and delivered for its fare (counted by the passenger's
// type), and the manager keeping no more waiting passengers than there are cabs.
#include <string>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/GameRegistration.h"
#include "Game/Input/GameInputModule.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Root/GameRoot.h"
#include "Game/Tests/GameTestSupport.h"
#include "Game/Tests/WorldSceneFixture.h"
#include "Game/World/WorldComponents.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixRoot.h"

namespace WorldPinTest
{
using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;
namespace SM = ZavelEngine::SceneManagement;
using ZE::Vector3;

class PinTest : public WorldTest::WorldSceneFixture
{
protected:
    void SetUpWorld() override
    {
        pins = Place("pins")->AddComponent<PinManager>();
        director->pinManager = pins.Get();
        controller = Cab(Vector3(-40, 0, 0));
    }
    // A cab of the fleet whose controller the test drives by hand (no rigidbody here).
    Ref<TaxiController> Cab(Vector3 at)
    {
        Ref<ZE::GameObject> taxi = Place("taxi", at);
        Ref<TaxiController> c = taxi->AddComponent<TaxiController>();
        c->set_enabled(false);
        c->director = director.Get();
        fleet->AddCab(taxi->AddComponent<TaxiCab>(), Str("market"));
        return c;
    }
    // An ordinary pin standing at `at` (the pin hangs above its stand).
    Ref<OrdinaryPassengerPin> Pin(Vector3 at)
    {
        Ref<ZE::GameObject> stand = Place("stand", at);
        Ref<ZE::GameObject> go = ZE::GameObject::Create(Str("pin"));
        go->get_transform()->SetParent(stand->get_transform());
        go->get_transform()->set_position(at + Vector3(0, 2, 0));
        return go->AddComponent<OrdinaryPassengerPin>();
    }
    void Names(std::initializer_list<const char*> names)
    {
        Vantix::ListRef<Vantix::StringRef> list = Vantix::New<Vantix::List<Vantix::StringRef>>();
        for (const char* n : names)
            list->Add(Str(n));
        Singleton<MasterDataManager>::GetInstance()->GetData()->GetPickupSettings()->kind0Candidates = list;
    }
    // The controller has driven to its current destination.
    void Arrive(Ref<TaxiController> c)
    {
        c->get_transform()->set_position(c->GetDestinationPosition());
        c->cornerIndex = c->GetCorners()->Length() - 1;
        c->UpdateArrival(0.1f);
        c->UpdateArrival(5.0f); // waits, then moves on
    }

    Vantix::Root<PinManager> pins;
    Vantix::Root<TaxiController> controller;
};

TEST_F(PinTest, OrdinaryNamesSkipTheTakenOnesAndStartOverWhenAllAreTaken)
{
    Names({"A", "B", "C"});
    Ref<Vantix::HashSet<Vantix::StringRef>> taken = Vantix::New<Vantix::HashSet<Vantix::StringRef>>();
    taken->Add(Str("A"));
    taken->Add(Str("B"));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(OrdinaryPassengerPin::PickPassengerName(taken)->ToUTF8(), "C");
    EXPECT_EQ(m_Log.Count("names are used again"), 0);

    Names({"A", "B"});
    const std::string name = OrdinaryPassengerPin::PickPassengerName(taken)->ToUTF8();
    EXPECT_TRUE(name == "A" || name == "B") << name;
    EXPECT_EQ(taken->Count(), 0) << "the exclusion starts over";
    EXPECT_EQ(m_Log.Count("names are used again"), 1);

    Names({});
    EXPECT_THROW(OrdinaryPassengerPin::PickPassengerName(taken), Vantix::ManagedException);
}

TEST_F(PinTest, ATappedPinIsPickedUpAndDeliveredForItsFare)
{
    Names({"Ada"});
    Ref<OrdinaryPassengerPin> pin = Pin(Vector3(10, 0, 0));
    Ref<PassengerDestination> there = Place("there", Vector3(-30, 0, 30))->AddComponent<PassengerDestination>();
    Frame(); // starts: the pin registers and waits hidden in the pool
    EXPECT_FALSE(pin->get_gameObject()->get_activeSelf());
    ASSERT_EQ(pins->SpawnPin(0).Get(), pin.Get());
    EXPECT_TRUE(pin->get_gameObject()->get_activeSelf());
    EXPECT_EQ(pin->passengerName->ToUTF8(), "Ada");
    EXPECT_EQ(pins->CountWaiting(), 1);

    GameInputModule::OnPointerUp(Place("lamp")); // a release elsewhere is no tap on the pin
    EXPECT_FALSE(pin->IsAssigned());
    GameInputModule::OnPointerUp(pin->get_gameObject()); // the input module's release over the pin
    EXPECT_TRUE(pin->hailedShown);
    EXPECT_TRUE(pin->IsAssigned());
    EXPECT_EQ(pin->chosenDestination.Get(), there.Get());
    EXPECT_EQ(pins->CountWaiting(), 0);
    EXPECT_FALSE(controller->IsFree());
    pin->OnTapped(); // assigned: a second tap asks for no second cab
    EXPECT_EQ(controller->GetQueueCount(), 1);

    Arrive(controller.Get()); // at the pin: boarded, then off to the destination
    EXPECT_TRUE(pin->boarded);
    EXPECT_EQ(there->CountIncoming(), 1);
    // The ride has earned enough for the second fare tier before its fare.
    Ref<PickupSettings> settings = Singleton<MasterDataManager>::GetInstance()->GetData()->GetPickupSettings();
    settings->threshold1 = 10, settings->threshold2 = 100, settings->threshold3 = 1000, settings->threshold4 = 10000;
    settings->tierValues = Vantix::New<Vantix::List<int32_t>>();
    for (int32_t v : {0, 5, 7, 9, 11})
        settings->tierValues->Add(v);
    fleet->cabs->At(0)->rideEarnings = BigInt(600);
    const BigInt cash = root->GetCash(), events = root->GetStats()->GetEventTotal();
    Arrive(controller.Get());
    EXPECT_GT(root->GetCash(), cash) << "the fare is paid on delivery";
    EXPECT_EQ(root->GetStats()->GetEventTotal(), events + BigInt(1));
    EXPECT_EQ(pins->CountSpawned(), 0) << "the delivered pin is back in the pool";
    // Counted by the passenger's type, not by the tier (value 7) the ride reached.
    Vantix::DictionaryRef<Vantix::StringRef, int32_t> kinds = root->GetState()->pickupCounts;
    ASSERT_EQ(kinds->Count(), 1);
    int32_t ada = 0;
    EXPECT_TRUE(kinds->TryGetValue(Str("Ada"), ada));
    EXPECT_EQ(ada, 1);
    EXPECT_FALSE(kinds->ContainsKey(Str("7")));
}

TEST_F(PinTest, WaitingPinsNeverOutnumberTheCabs)
{
    Names({"A", "B", "C", "D"});
    // Held so they live: the manager finds them in the scene.
    [[maybe_unused]] Ref<OrdinaryPassengerPin> a = Pin(Vector3(10, 0, 0)), b = Pin(Vector3(20, 0, 0)), c = Pin(Vector3(30, 0, 0));
    Place("there", Vector3(-30, 0, 30))->AddComponent<PassengerDestination>();
    Frame();
    for (int i = 0; i < 3; ++i)
        pins->SpawnPin(0);
    ASSERT_EQ(pins->CountWaiting(), 3);
    Cab(Vector3(50, 0, 0)); // two cabs
    pins->TrimToCabs();
    EXPECT_EQ(pins->CountWaiting(), 2);
    EXPECT_EQ(m_Log.Count("not enough cabs"), 1);

    // The spawn timer adds none while the cabs are all spoken for.
    for (int i = 0; i < 50; ++i)
        pins->Tick(1.0f);
    EXPECT_EQ(pins->CountWaiting(), 2);
    // A passenger that runs out of patience goes back to the pool, and one comes in its place.
    Ref<PassengerPin> waiting = pins->spawned->At(0);
    waiting->Release();
    EXPECT_EQ(pins->CountWaiting(), 1);
    for (int i = 0; i < 50 && pins->CountWaiting() < 2; ++i)
        pins->Tick(1.0f);
    EXPECT_EQ(pins->CountWaiting(), 2);
}
} // namespace WorldPinTest
