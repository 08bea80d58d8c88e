// Earnables and their manager: the animator's triggers (a missing animator reports each trigger,
// which is how these tests see them), unlocking by discoveries, lighting one up away from the
// cabs, the camera request and the visit's statistics.
#include <string>

#include "Game/Common/Singleton.h"
#include "Game/Components/Earnable.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/PlayerState.h"
#include "Game/GameRegistration.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Tests/GameTestSupport.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixRoot.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
using Vantix::StringRef;
namespace ZE = ZavelEngine;
using BigInt = Vantix::BigInteger;

namespace EarnableTest
{
// Takes the place of the marker that an earnable drives through IEarnableMarker. SetOwner keeps
// the earnable it is given, which lets a test check that Start has linked the two. Show and Finish
// add to plain counters, and Trigger does nothing.
struct Marker : ZE::CodeBehaviour
{
    VANTIX_OBJECT(Marker);
    VANTIX_IMPLEMENTS(Game::IEarnableMarker);
    VANTIX_FIELD(Ref<Game::Earnable>, owner);
    VANTIX_FIELD(int32_t, shown) = 0;
    VANTIX_FIELD(int32_t, finished) = 0;
    void SetOwner(Ref<Game::Earnable> o) { owner = o; }
    void Show() { ++shown; }
    void Trigger() {}
    void Finish() { ++finished; }
};

// Replaces the CanActivate decision with a plain flag, so a test chooses which earnables may light
// up. It starts as true, so a prop is eligible unless the test says otherwise.
struct Prop : Game::Earnable
{
    VANTIX_OBJECT(Prop);
    VANTIX_FIELD(bool, ready) = true;
    VANTIX_OVERRIDE(bool, CanActivate, ()) { return ready; }
};
} // namespace EarnableTest

VANTIX_DEFINE(EarnableTest::Marker, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "EarnableTest", "Marker", Vantix::kTypePublic) {}
VANTIX_DEFINE(EarnableTest::Prop, Game::Earnable, "Assembly-CSharp.dll", "EarnableTest", "Prop", Vantix::kTypePublic) {}

namespace
{
class SceneEarnableTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        Vantix::RegisterManagedClass<EarnableTest::Marker>();
        Vantix::RegisterManagedClass<EarnableTest::Prop>();
        CoreApiFixture::SetUp();
        // Singletons outlive a single test, so they are dropped here before new ones are created
        // below. TearDown drops them again.
        ResetAllSingletons();
        WorldCameraSettings::Reset();
        // A static switch keeps its value from test to test. The lighting test relies on it being
        // false, since its preference for the far prop depends on cab distance.
        EarnableManager::ignoreCabDistance = false;
        Singleton<MasterDataManager>::Create(GameTest::MakeSource(GameTest::MinimalDocuments(0)).As<MasterDataSource>());
        Singleton<MessageBus>::Create();
        // The same PlayerState is held by the fixture and handed to GameServices, so a test that
        // edits state changes what the manager and the earnables read.
        state = Vantix::New<PlayerState>();
        // This id must match the key that Discover writes and the catalogue entry that the visit
        // test adds; with another id their discoveries would not be counted.
        state->currentLocationId = Str("downtown");
        Singleton<GameServices>::Create(state.Get(), false);
    }
    void TearDown() override
    {
        state = nullptr;
        WorldCameraSettings::Reset();
        ResetAllSingletons();
        CoreApiFixture::TearDown();
    }
    // A prop with its marker at (x, 0, z).
    Ref<EarnableTest::Prop> Prop(const char* id, float x, float z)
    {
        Ref<ZE::GameObject> go = ZE::GameObject::Create(Str(id));
        go->get_transform()->set_position(ZE::Vector3(x, 0, z));
        Ref<EarnableTest::Prop> p = go->AddComponent<EarnableTest::Prop>();
        // The id equals the object's name. The catalogue lists discoverables by this id, so
        // "fountain" there refers to the prop created with "fountain".
        p->id = Str(id);
        p->marker = go->AddComponent<EarnableTest::Marker>();
        return p;
    }
    // Stores a new record in place of the old one instead of adding to it. Calling it with {"x",
    // "y"} and then {"x"} therefore lowers the count from 2 to 1, and an empty list leaves a
    // record with nothing discovered.
    void Discover(std::initializer_list<const char*> ids)
    {
        Ref<DiscoveryRecord> record = Vantix::New<DiscoveryRecord>();
        for (const char* id : ids)
            record->knownMembers->Add(Str(id));
        state->discoveries->Set(Str("downtown"), record);
    }
    // Builds a manager whose entries pair a threshold with an earnable, in the order given. It
    // neither initialises nor updates the manager: the test makes those calls itself, after
    // setting up the discoveries it needs.
    Ref<EarnableManager> Manager(std::initializer_list<std::pair<int32_t, Ref<Earnable>>> list)
    {
        Ref<EarnableManager> m = ZE::GameObject::Create(Str("manager"))->AddComponent<EarnableManager>();
        for (const auto& [threshold, earnable] : list)
        {
            Ref<EarnableEntry> e = Vantix::New<EarnableEntry>();
            e->threshold = threshold;
            e->earnable = earnable;
            m->entries->Add(e);
        }
        return m;
    }
    // The count runs over the whole test and is not reset between checks, so an unchanged number
    // means that no trigger happened since the last one.
    int Triggers() { return m_Log.Count("the animator is missing"); }

    Vantix::Root<PlayerState> state;
};

TEST_F(SceneEarnableTest, TheAnimatorIsTriggeredOnlyWhenTheShownValueChangesOrARefreshIsPending)
{
    // Ten or so states collapse into three animator values, and it is a change of this value, not
    // of the state, that matters below.
    EXPECT_EQ(Earnable::AnimatorValueOf(0), 0);
    EXPECT_EQ(Earnable::AnimatorValueOf(6), 0);
    for (int32_t s : {1, 2, 3, 4})
        EXPECT_EQ(Earnable::AnimatorValueOf(s), 2) << s;
    EXPECT_EQ(Earnable::AnimatorValueOf(5), 1);
    EXPECT_EQ(Earnable::AnimatorValueOf(9), 1);

    Ref<EarnableTest::Prop> p = Prop("fountain", 0, 0);
    p->state = 5;
    p->UpdateAnimator(); // the first refresh is pending
    EXPECT_EQ(Triggers(), 1);
    p->state = 1;
    p->UpdateAnimator();
    EXPECT_EQ(Triggers(), 2) << "5 -> 1 shows the lit value";
    // States 1, 2 and 3 all map to 2, so neither of the next two updates triggers anything and the
    // count stays at 2.
    p->state = 2;
    p->UpdateAnimator();
    p->state = 3;
    p->UpdateAnimator();
    EXPECT_EQ(Triggers(), 2) << "2 -> 3 keeps the lit value";
    p->ResetAnimation();
    EXPECT_EQ(Triggers(), 3) << "a reset shows the value again";
    // Going from state 3 to 5 would change the shown value from 2 to 1, so the unchanged count
    // shows that the switch itself holds the trigger back.
    p->animatorOff = true;
    p->state = 5;
    p->UpdateAnimator();
    EXPECT_EQ(Triggers(), 3);
}

TEST_F(SceneEarnableTest, DiscoveriesUnlockEarnablesUpToTheirThresholds)
{
    Ref<EarnableTest::Prop> a = Prop("a", 0, 0), b = Prop("b", 0, 0), c = Prop("c", 0, 0);
    // With two discoveries, thresholds 1 and 2 are met and 3 is not: a and b go to state 5, c
    // stays at 0, and the candidate list holds two.
    Ref<EarnableManager> m = Manager({{1, a}, {2, b}, {3, c}});
    Discover({"x", "y"});
    m->Update();
    EXPECT_EQ(a->GetState(), 5);
    EXPECT_EQ(b->GetState(), 5) << "a threshold equal to the count unlocks";
    EXPECT_EQ(c->GetState(), 0);
    EXPECT_EQ(m->candidates->Count(), 2);

    // The count falls to 1, below b's threshold of 2, yet b stays unlocked because neither the
    // districts nor the flag has changed since the last evaluation.
    Discover({"x"});
    m->Update();
    EXPECT_EQ(b->GetState(), 5) << "nothing re-evaluates by itself";
    Ref<DistrictRecord> district = Vantix::New<DistrictRecord>();
    state->districts->Set(Str("harbour"), district);
    m->Update();
    EXPECT_EQ(b->GetState(), 0) << "a new district re-evaluates and locks again";

    // The event board's flag re-evaluates on each change.
    bool flag = false;
    // The delegate captures the local flag by reference, so assigning to flag changes what the
    // manager reads at its next Update. The local must outlive those updates.
    m->eventBoardFlag = System::Delegate<bool()>::From([&flag]() { return flag; });
    Discover({"x", "y", "z"});
    m->Update(); // the copy starts true: a false flag changes nothing yet
    // The third discovery meets c's threshold of 3, and the flag turning true makes the manager
    // evaluate again and notice it.
    flag = true;
    m->Update();
    EXPECT_EQ(c->GetState(), 5);
}

TEST_F(SceneEarnableTest, LightingPrefersEarnablesAwayFromCabsAndFallsBackToAnyThatCanActivate)
{
    // The cab below stays at the origin, so the distances are 10, 100 and 200. Far is preferred
    // over near for its distance, while busy is the farthest but cannot activate.
    Ref<EarnableTest::Prop> near = Prop("near", 10, 0), far = Prop("far", 100, 0), busy = Prop("busy", 200, 0);
    busy->ready = false;
    Ref<EarnableManager> m = Manager({{0, near}, {0, far}, {0, busy}});
    // All thresholds are 0, so the three props qualify without a discovery record.
    m->Initialise();
    Vantix::ListRef<Ref<ZE::Component>> cabs = Vantix::New<Vantix::List<Ref<ZE::Component>>>();
    cabs->Add(ZE::GameObject::Create(Str("cab"))->get_transform());
    // One round could pick far by chance if the choice varied; ten rounds make a wrong preference
    // likely to show.
    for (int i = 0; i < 10; ++i)
    {
        // Clearing both flags makes the checks below reflect this round's call and not a prop lit
        // in an earlier one.
        far->interactable = near->interactable = false;
        ASSERT_TRUE(m->TryActivate(cabs));
        EXPECT_TRUE(far->IsInteractable());
        EXPECT_FALSE(near->IsInteractable());
    }
    far->ready = false;
    near->interactable = false;
    ASSERT_TRUE(m->TryActivate(cabs)) << "only a near one can: it still lights up";
    EXPECT_TRUE(near->IsInteractable());
    near->ready = false;
    EXPECT_FALSE(m->TryActivate(cabs));
    // A manager without entries has nothing to light and reports false instead of failing.
    EXPECT_FALSE(Manager({})->TryActivate(cabs));
}

TEST_F(SceneEarnableTest, ACameraRequestTakesTheSettingsWhereTheObjectHasNone)
{
    Ref<EarnableTest::Prop> p = Prop("statue", 0, 0);
    p->cameraTarget = p->get_gameObject();
    // The settings are shared, so these values would reach other tests if the fixture did not
    // reset them in both SetUp and TearDown.
    WorldCameraSettings::Get()->zoomTime = 0.75f;
    WorldCameraSettings::Get()->timeScale = 0.5f;
    CameraModeRequest r = p->BuildCameraRequest();
    EXPECT_EQ(r.target.Get(), p->get_gameObject().Get());
    EXPECT_FALSE(r.hasDuration);
    EXPECT_TRUE(r.hasZoomTime);
    EXPECT_FLOAT_EQ(r.zoomTime, 0.75f);
    EXPECT_FLOAT_EQ(r.timeScale, 0.5f);
    p->cameraDuration = 3.0f;
    // An object's own zoom time of 0 counts as set: the request does not fall back to the 0.75
    // still in the settings, and the value is then left out. The time scale of 0 below comes from
    // the settings and is left out as well.
    p->cameraZoomTime = 0.0f;
    WorldCameraSettings::Get()->timeScale = 0.0f;
    r = p->BuildCameraRequest();
    EXPECT_TRUE(r.hasDuration);
    EXPECT_FALSE(r.hasZoomTime) << "a zoom time of 0 is left out";
    EXPECT_FALSE(r.hasTimeScale);
}

// An activated earnable waits the pickup settings' activation time for its visit, then expires.
TEST_F(SceneEarnableTest, AnActivationExpiresAfterTheDataActivationTime)
{
    // This edits the master data held by the singleton; the fixture creates new data for the next
    // test, so the change does not carry over.
    Singleton<MasterDataManager>::GetInstance()->GetData()->GetPickupSettings()->activationTime = 5.0f;
    Ref<EarnableTest::Prop> p = Prop("fountain", 0, 0);
    p->Activate();
    // The timer is written directly to avoid simulating seconds of frames. The check after Update
    // uses "at least" because the update may add the frame's time.
    p->activationTimer = 4.0f;
    p->Update();
    EXPECT_GE(p->activationTimer, 4.0f) << "still waiting";
    // Starting the update at the limit is enough to expire. The timer then returns to -1, the
    // value for no activation in progress, whereas Activate starts it at 0.
    p->activationTimer = 5.0f;
    p->Update();
    EXPECT_EQ(p->activationTimer, -1.0f) << "expired at the data's time, well before 20 s";
}

TEST_F(SceneEarnableTest, AVisitCountsAndDiscoveringClearsTheNewBadge)
{
    Discover({});
    Ref<CatalogueEntry> downtown = Vantix::New<CatalogueEntry>();
    downtown->discoverableIds = Vantix::New<Vantix::List<StringRef>>();
    downtown->discoverableIds->Add(Str("fountain"));
    Singleton<MasterDataManager>::GetInstance()->GetData()->GetCatalogueEntries()->Set(Str("downtown"), downtown);
    Ref<EarnableTest::Prop> p = Prop("fountain", 0, 0);
    p->newBadge = ZE::GameObject::Create(Str("badge"));
    // Start is called by hand because the marker's owner and the badge are set up there, after the
    // catalogue entry and newBadge are in place.
    p->Start();
    EXPECT_TRUE(p->newBadge->get_activeSelf()) << "not discovered yet";
    EXPECT_EQ(p->marker.As<EarnableTest::Marker>()->owner.Get(), p.Get());
    p->Activate();
    EXPECT_EQ(p->activationTimer, 0.0f);
    p->MarkDiscovered();
    EXPECT_FALSE(p->newBadge->get_activeSelf());
    EXPECT_FALSE(p->IsInteractable());
    EXPECT_EQ(EarnableDiscoveries::CountDiscovered(), 1);
    // Ending the visit puts the timer back to -1, so the activation no longer waits to expire, and
    // raises counter 7 from 0 to 1.
    p->CountVisit();
    EXPECT_EQ(p->activationTimer, -1.0f);
    EXPECT_EQ(GameServices::Get()->GetStats()->GetCounterN(7), BigInt(1));

    Ref<EarnableTest::Prop> bare = Prop("bare", 3, 4);
    bare->marker = nullptr;
    EXPECT_EQ(bare->GetMarker().Get(), nullptr);
    EXPECT_EQ(m_Log.Count("bare has no marker"), 1);
    // The prop stands at x = 3, yet the expected target is x = 0, so its own position is not used
    // here.
    EXPECT_FLOAT_EQ(Earnable::GetTargetPosition(bare).x, 0.0f);
}
} // namespace
