// Component singletons over engine components: a destroyed one no longer blocks a new one, and
// the lazily found kind searches the loaded scenes once, again only after its find is gone.
#include "Game/Common/Singleton.h"
#include "Game/GameRegistration.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Tests/GameTestSupport.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"

using namespace Game;
using Vantix::Ref;
namespace ZE = ZavelEngine;

namespace SingletonTest
{
// Registers itself from its constructor, so adding the component to an object is all a test does
// to make it the instance.
struct Registered : ZE::CodeBehaviour
{
    VANTIX_OBJECT(Registered);
    Registered() { ComponentSingleton<Registered>::Construct(this); }
};
// Registers nothing: LazyComponentSingleton has to find it by searching the loaded scenes.
struct Found : ZE::CodeBehaviour
{
    VANTIX_OBJECT(Found);
};
} // namespace SingletonTest

VANTIX_DEFINE(SingletonTest::Registered, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "SingletonTest", "Registered", Vantix::kTypePublic) {}
VANTIX_DEFINE(SingletonTest::Found, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "SingletonTest", "Found", Vantix::kTypePublic) {}

namespace
{
// Starts each test with no singletons except the master data, and clears them before the engine
// fixture is taken down.
class ComponentSingletonTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        Vantix::RegisterManagedClass<SingletonTest::Registered>();
        Vantix::RegisterManagedClass<SingletonTest::Found>();
        CoreApiFixture::SetUp();
        ResetAllSingletons();
        Singleton<MasterDataManager>::Create(GameTest::MakeSource(GameTest::MinimalDocuments(0)).As<MasterDataSource>());
    }
    void TearDown() override
    {
        ResetAllSingletons();
        CoreApiFixture::TearDown();
    }
};

TEST_F(ComponentSingletonTest, ADestroyedComponentIsReplacedWithoutClearing)
{
    using S = ComponentSingleton<SingletonTest::Registered>;
    // AddComponent runs the constructor, so the instance is there without any frame having run.
    Ref<SingletonTest::Registered> first = ZE::GameObject::Create(Vantix::Str("a"))->AddComponent<SingletonTest::Registered>();
    ASSERT_TRUE(S::HasInstance());
    EXPECT_EQ(S::GetInstanceOrNull().Get(), first.Get());
    // A second live one is refused: the engine still makes the component, unregistered.
    Ref<SingletonTest::Registered> second = ZE::GameObject::Create(Vantix::Str("b"))->AddComponent<SingletonTest::Registered>();
    // The refused one leaves the registration untouched and writes a line to the log instead of
    // throwing.
    EXPECT_EQ(S::GetInstanceOrNull().Get(), first.Get());
    EXPECT_GE(m_Log.Count("registered already"), 1);

    ZE::Object::DestroyImmediate(first->get_gameObject());
    // HasInstance asks whether the engine object is alive, not whether a reference is stored. That
    // is what lets the third component register without anyone clearing the singleton.
    EXPECT_FALSE(S::HasInstance());
    EXPECT_EQ(S::GetInstanceOrNull().Get(), first.Get()); // still the old reference
    Ref<SingletonTest::Registered> third = ZE::GameObject::Create(Vantix::Str("c"))->AddComponent<SingletonTest::Registered>();
    EXPECT_EQ(S::GetInstanceOrNull().Get(), third.Get());
    (void)second;
}

TEST_F(ComponentSingletonTest, TheLazyKindSearchesOnceAndAgainAfterItsFindIsDestroyed)
{
    using L = LazyComponentSingleton<SingletonTest::Found>;
    // None loaded: the engine's exception, naming the type by its full name.
    try
    {
        // The failed search must not be remembered: the same singleton finds a component further
        // down, once some exist.
        L::GetInstance();
        ADD_FAILURE() << "no exception";
    }
    catch (const Vantix::ManagedException& e)
    {
        EXPECT_EQ(e.Object()->klass, Vantix::ClassOf<Vantix::ZavelException>());
        EXPECT_NE(e.Message().find("SingletonTest.Found"), std::string::npos) << e.Message();
    }
    // Two candidates, so the search has something to report. Which one it keeps is left open, and
    // the checks below accept either.
    Ref<SingletonTest::Found> a = Add<SingletonTest::Found>(MakeGameObject("a"));
    Ref<SingletonTest::Found> b = Add<SingletonTest::Found>(MakeGameObject("b"));
    GameTest::Lines().clear();
    // Emptied so that the counts below start from zero and cover this search alone.
    m_Log.messages.clear();
    Ref<SingletonTest::Found> kept = L::GetInstance();
    ASSERT_TRUE(kept.Get() == a.Get() || kept.Get() == b.Get());
    EXPECT_EQ(m_Log.Count("2 objects of SingletonTest.Found"), 1);
    EXPECT_EQ(L::GetInstance().Get(), kept.Get());
    EXPECT_EQ(m_Log.Count("2 objects of SingletonTest.Found"), 1); // no second search
    // Destroying the kept one makes the stored reference dead, which triggers a new search. The
    // other component is still loaded, so that search succeeds and returns a different, living
    // object.
    ZE::Object::DestroyImmediate(kept->get_gameObject());
    Ref<SingletonTest::Found> next = L::GetInstance();
    EXPECT_NE(next.Get(), kept.Get());
    EXPECT_TRUE(ZE::Object::OperatorBool(next));
}
} // namespace
