// The generic helpers around animators, attributes and load results: an enum's trigger family
// leaves only the last value's trigger set, attributes are found on classes (with or without
// their bases) and members, and typed load results cast what they hold.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Game/Common/GameUtil.h"
#include "Game/Common/LoadResults.h"
#include "Game/Common/Singleton.h"
#include "Game/GameRegistration.h"
#include "Game/Input/PointerState.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Tests/GameTestSupport.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixRoot.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace HelperTest
{
struct Mark : System::Attribute
{
    VANTIX_OBJECT(Mark);
};

// Has the mark in two places, on the class through the definition below and on the field tagged,
// while plain has none. This lets class and member lookups each be tried on one type.
struct Marked : System::Object
{
    VANTIX_OBJECT(Marked);
    VANTIX_FIELD(int32_t, tagged, Vantix::Attr<Mark>()) = 0;
    VANTIX_FIELD(int32_t, plain) = 0;
};

// Declares nothing and its definition adds no attribute, so a mark found on it can only come from
// Marked.
struct MarkedChild : Marked
{
    VANTIX_OBJECT(MarkedChild);
};

// The engine's animator, reduced to what the trigger family touches.
struct FakeAnimator
{
    // False at first, so the first trigger call on an animator has to go through Rebind, which
    // turns it true.
    bool initialized = false;
    int rebinds = 0;
    std::set<std::string> pending;
};
// Looking up an animator with [] adds an entry for it, so even a query from IsInitialized leaves a
// trace. An empty map thus shows that no stub ran.
std::map<ZE::Animator*, FakeAnimator> s_Animators;
int s_TriggerCalls = 0;

std::string Text(RtObject* s) { return reinterpret_cast<System::String*>(s)->ToUTF8(); }
int32_t IsInitialized(ZE::Animator* a) { return s_Animators[a].initialized ? 1 : 0; }
void Rebind(ZE::Animator* a)
{
    ++s_Animators[a].rebinds;
    s_Animators[a].initialized = true;
}
void ResetTrigger(ZE::Animator* a, RtObject* name)
{
    ++s_TriggerCalls;
    // Erasing a name that is not pending does nothing, so the whole family can be reset on an
    // animator with no trigger set.
    s_Animators[a].pending.erase(Text(name));
}
void SetTrigger(ZE::Animator* a, RtObject* name)
{
    ++s_TriggerCalls;
    s_Animators[a].pending.insert(Text(name));
}
} // namespace HelperTest

VANTIX_DEFINE(HelperTest::Mark, System::Attribute, "Assembly-CSharp.dll", "HelperTest", "Mark", Vantix::kTypePublic) {}
VANTIX_DEFINE(HelperTest::Marked, System::Object, "Assembly-CSharp.dll", "HelperTest", "Marked", Vantix::kTypePublic)
{
    b.Attr<HelperTest::Mark>();
}
VANTIX_DEFINE(HelperTest::MarkedChild, HelperTest::Marked, "Assembly-CSharp.dll", "HelperTest", "MarkedChild", Vantix::kTypePublic) {}

namespace
{
using namespace HelperTest;

class GameUtilHelperTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        Vantix::RegisterManagedClass<Mark>();
        Vantix::RegisterManagedClass<Marked>();
        Vantix::RegisterManagedClass<MarkedChild>();
        CoreApiFixture::SetUp();
        ResetAllSingletons();
        // Has to follow the reset above, which would clear it again.
        Singleton<MasterDataManager>::Create(GameTest::MakeSource(GameTest::MinimalDocuments(0)).As<MasterDataSource>()); // log lines on
        s_Animators.clear();
        s_TriggerCalls = 0;
        // The casts drop the stubs' types, so a parameter or return type that differs from what
        // the engine call passes would not be caught at compile time.
        Vantix::AddInternalCall("ZavelEngine.Animator::get_isInitialized", reinterpret_cast<const void*>(&HelperTest::IsInitialized));
        Vantix::AddInternalCall("ZavelEngine.Animator::Rebind", reinterpret_cast<const void*>(&HelperTest::Rebind));
        Vantix::AddInternalCall("ZavelEngine.Animator::ResetTriggerString", reinterpret_cast<const void*>(&HelperTest::ResetTrigger));
        Vantix::AddInternalCall("ZavelEngine.Animator::SetTriggerString", reinterpret_cast<const void*>(&HelperTest::SetTrigger));
    }
    void TearDown() override
    {
        // The pointer leads to an int in this fixture, not to a native animator. It is cleared
        // while the roots still hold the wrappers, before the base fixture tears down, so that
        // nothing later takes them for live objects.
        for (const Vantix::Root<ZE::Animator>& a : m_Live)
            a->m_CachedPtr = nullptr;
        m_Live.clear();
        s_Animators.clear();
        ResetAllSingletons();
        CoreApiFixture::TearDown();
    }
    // A wrapper whose native object "exists" (the calls on it are the stubs above).
    Ref<ZE::Animator> LiveAnimator()
    {
        Ref<ZE::Animator> a = Vantix::New<ZE::Animator>();
        // Ids run 900, 901 and so on as m_Live grows, so two animators in one test never share
        // one.
        a->m_InstanceID = 900 + static_cast<int32_t>(m_Live.size());
        a->m_CachedPtr = &m_Native;
        // The root keeps the wrapper reachable for TearDown, after the test's own refs are gone.
        m_Live.emplace_back(a);
        return a;
    }

    int m_Native = 0;
    std::vector<Vantix::Root<ZE::Animator>> m_Live;
};

TEST_F(GameUtilHelperTest, AnEnumTriggerLeavesOnlyTheLastValuesTriggerSet)
{
    Ref<ZE::Animator> animator = LiveAnimator();
    GameUtil::SetEnumTrigger(animator, AudioState::Ducked);
    EXPECT_EQ(s_Animators[animator.Get()].rebinds, 1) << "an animator not yet initialised is rebound first";
    // The first call left Ducked pending. This one resets each value, Ducked included, then sets
    // Normal, and the animator is initialised by now, so the rebind count stays at 1.
    GameUtil::SetEnumTrigger(animator, AudioState::Normal);
    EXPECT_EQ(s_Animators[animator.Get()].rebinds, 1);
    EXPECT_EQ(s_Animators[animator.Get()].pending, (std::set<std::string>{"Normal"}));
    // Each call resets every value of the family and sets one.
    EXPECT_EQ(s_TriggerCalls, 2 * (GameUtil::GetValues<AudioState>()->Length() + 1));
}

TEST_F(GameUtilHelperTest, AMissingAnimatorWritesOneErrorAndTouchesNothing)
{
    Ref<ZE::Animator> destroyed = LiveAnimator();
    // Still a non-null ref, but with no native object behind it; the loop tries a plain null ref
    // and then this one, and both count as missing.
    destroyed->m_CachedPtr = nullptr;
    for (const Ref<ZE::Animator>& a : {Ref<ZE::Animator>(), destroyed})
    {
        m_Log.messages.clear();
        GameUtil::SetEnumTrigger(a, AudioState::Ducked);
        EXPECT_EQ(m_Log.Count("the animator is missing"), 1);
    }
    EXPECT_EQ(s_TriggerCalls, 0);
    EXPECT_TRUE(s_Animators.empty());
}

TEST_F(GameUtilHelperTest, AttributesAreFoundOnClassesAndMembers)
{
    Ref<Mark> found;
    EXPECT_TRUE(GameUtil::TryGetAttribute<Mark>(Vantix::ClassOf<Marked>(), found));
    EXPECT_NE(found.Get(), nullptr);
    // A subclass carries its base's attribute only when the bases are searched.
    found = nullptr;
    EXPECT_TRUE(GameUtil::TryGetAttribute<Mark>(Vantix::ClassOf<MarkedChild>(), found, true));
    EXPECT_NE(found.Get(), nullptr);
    found = nullptr;
    EXPECT_FALSE(GameUtil::TryGetAttribute<Mark>(Vantix::ClassOf<MarkedChild>(), found, false));
    EXPECT_EQ(found.Get(), nullptr) << "left alone when there is none";

    const Vantix::RtField* tagged = nullptr;
    const Vantix::RtField* plain = nullptr;
    // The conditional yields one of the two pointers to assign to. Any name other than tagged goes
    // to plain, so this relies on Marked declaring just two fields.
    for (const Vantix::RtField* f : Vantix::ClassOf<Marked>()->fields)
        (f->name == "tagged" ? tagged : plain) = f;
    ASSERT_NE(tagged, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(GameUtil::TryGetAttribute<Mark>(tagged, found));
    EXPECT_FALSE(GameUtil::TryGetAttribute<Mark>(plain, found));
    // The cast picks the overload for fields, as a bare nullptr names no type. A null member
    // raises instead of returning false.
    EXPECT_THROW(GameUtil::TryGetAttribute<Mark>(static_cast<const Vantix::RtField*>(nullptr), found), Vantix::ManagedException);
}

TEST_F(GameUtilHelperTest, LoadResultsCastWhatTheyHold)
{
    Ref<ZE::GameObject> go = ZE::GameObject::Create(Str("loaded"));
    EXPECT_EQ(Vantix::New<LoadedAsset<ZE::GameObject>>(go.As<System::Object>())->Get().Get(), go.Get());
    EXPECT_EQ(Vantix::New<LoadedAsset<ZE::GameObject>>(Ref<System::Object>())->Get().Get(), nullptr);
    try
    {
        // The game object is passed as a plain object, so nothing checks its type until run time;
        // a mismatch raises and does not give null.
        Vantix::New<LoadedAsset<ZE::Transform>>(go.As<System::Object>())->Get();
        ADD_FAILURE() << "a game object read as a transform";
    }
    catch (const Vantix::ManagedException& e)
    {
        EXPECT_TRUE(e.Is<System::InvalidCastException>()) << e.Message();
    }

    // A request for nothing gives no asset; a load without a request is a null dereference.
    Ref<ZE::ResourceRequest> request = ZE::Resources::LoadAsync<ZE::GameObject>(Str("NoSuchFolder/NoSuchPrefab"));
    // An asset that cannot be found still yields a request; the miss shows only as a null asset.
    ASSERT_NE(request.Get(), nullptr);
    Ref<ResourceLoad<ZE::GameObject>> load = Vantix::New<ResourceLoad<ZE::GameObject>>(request);
    EXPECT_EQ(load->GetRequest().Get(), request.Get());
    EXPECT_EQ(load->GetAsset().Get(), nullptr);
    try
    {
        Vantix::New<ResourceLoad<ZE::GameObject>>()->GetAsset();
        ADD_FAILURE() << "an asset without a request";
    }
    catch (const Vantix::ManagedException& e)
    {
        EXPECT_TRUE(e.Is<System::NullReferenceException>()) << e.Message();
    }
}
} // namespace
