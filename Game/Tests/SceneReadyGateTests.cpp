// Scene gates with engine-made game objects: busy while a task is busy, then held (raising the
// ready event each time asked) until the hold is cleared or the object is destroyed; the resource
// loader's lazy cache and single instance; the version label's text.
#include "Game/Common/Singleton.h"
#include "Game/GameRegistration.h"
#include "Game/Services/ResourceLoader.h"
#include "Game/Services/SceneReadyGate.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"

namespace GateTest
{
struct Task : System::Object
{
    VANTIX_OBJECT(Task);
    VANTIX_IMPLEMENTS(Game::IBusyTask);
    VANTIX_FIELD(bool, busy) = true;
    bool IsBusy() { return busy; }
};
} // namespace GateTest
VANTIX_DEFINE(GateTest::Task, System::Object, "Assembly-CSharp.dll", "GateTest", "Task", Vantix::kTypePublic) {}

using namespace Game;
using Vantix::Ref;

class SceneGateTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        CoreApiFixture::SetUp();
        Vantix::RegisterManagedClass<GateTest::Task>();
        ResetAllSingletons();
        SceneGates::Reset();
    }
    void TearDown() override
    {
        SceneGates::Reset();
        ResetAllSingletons();
        CoreApiFixture::TearDown();
    }
};

TEST_F(SceneGateTest, GatesHoldTheirSceneUntilReleasedOrDestroyed)
{
    Zavel::GameObject* go = MakeGameObject("Gate");
    Ref<SceneReadyGate> gate = Add<SceneReadyGate>(go);
    Ref<GateTest::Task> task = Vantix::New<GateTest::Task>();
    gate->candidates = Vantix::New<System::Collections::Generic::List<Ref<System::Object>>>();
    gate->candidates->Add(Ref<System::Object>(task.Get()));
    gate->candidates->Add(Ref<System::Object>(Vantix::Str("not a task").Get()));
    static int s_Ready;
    s_Ready = 0;
    gate->ready = System::Delegate<void()>::From([] { ++s_Ready; });
    gate->Start();
    gate->Start(); // registered once
    EXPECT_EQ(SceneGates::Count(), 1);
    const int32_t scene = gate->get_gameObject()->GetSceneHandle();

    EXPECT_TRUE(SceneGates::IsSceneBusy(scene));
    EXPECT_EQ(s_Ready, 0); // the busy task answered first
    task->busy = false;
    EXPECT_TRUE(SceneGates::IsSceneBusy(scene));
    EXPECT_TRUE(SceneGates::IsSceneBusy(scene));
    EXPECT_EQ(s_Ready, 2); // held: the event each time it is asked
    EXPECT_FALSE(SceneGates::IsSceneBusy(scene + 1000)); // another scene
    gate->hold = false;
    EXPECT_FALSE(SceneGates::IsSceneBusy(scene));

    gate->hold = true;
    ZavelEngine::Object::DestroyImmediate(Ref<ZavelEngine::Object>(gate->get_gameObject().Get()));
    EXPECT_FALSE(SceneGates::IsSceneBusy(scene));
    EXPECT_EQ(SceneGates::Count(), 0);
}

TEST_F(SceneGateTest, ResourceLoaderAndVersionLabel)
{
    Ref<ResourceLoader> first = Vantix::New<ResourceLoader>();
    EXPECT_THROW(Vantix::New<ResourceLoader>(), Vantix::ManagedException);
    EXPECT_EQ(Singleton<ResourceLoader>::GetInstance().Get(), first.Get());
    const bool existed = ResourceLoader::CacheExists(); // another test in this process may have used it
    auto cache = ResourceLoader::Cache();
    ASSERT_NE(cache.Get(), nullptr);
    EXPECT_TRUE(ResourceLoader::CacheExists());
    if (!existed)
    {
        EXPECT_EQ(cache->Count(), 0);
    }
    EXPECT_EQ(ResourceLoader::Cache().Get(), cache.Get()); // one cache for the process
    cache->Add(Vantix::Str("Probe/entry"), Vantix::New<ResourceCacheEntry>());
    EXPECT_EQ(ResourceCache::Count(), cache->Count()); // the loading operations keep their entries there
    cache->Remove(Vantix::Str("Probe/entry"));

    EXPECT_EQ(VersionLabel::TextFor(Vantix::Str("42"))->ToUTF8(), "42");
    EXPECT_EQ(VersionLabel::TextFor(Vantix::Str(VersionLabel::kHiddenVersion))->ToUTF8(), "");
}
