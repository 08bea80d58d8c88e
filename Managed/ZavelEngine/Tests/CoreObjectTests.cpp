// ZavelEngine.Object: identity rules in managed code alone, and the object internal calls.
#include <cstring>

#include "Managed/ZavelEngine/Core/Object.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Tests/CoreTestScripts.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Runtime/Objects/DelayedCallManager.h"
#include "Runtime/Objects/Transform.h"

using namespace Vantix;
namespace ZE = ZavelEngine;

namespace
{
int s_Native = 0;
// A wrapper as the engine leaves it: bound (alive) or destroyed (pointer zeroed, id kept).
Ref<ZE::Object> Bound(int32_t id, bool alive)
{
    Ref<ZE::Object> w = Vantix::New<ZE::Object>();
    w->m_InstanceID = id;
    w->m_CachedPtr = alive ? &s_Native : nullptr;
    return w;
}

template<class F> std::string RaisedClass(F f)
{
    try
    {
        f();
    }
    catch (const ManagedException& e)
    {
        return e.Object()->klass->name;
    }
    return "nothing";
}
} // namespace

TEST_F(CoreApiFixture, ObjectEqualityFollowsIdsAndAliveness)
{
    Ref<ZE::Object> live = Bound(4, true), liveSameId = Bound(4, true), other = Bound(6, true);
    Ref<ZE::Object> dead = Bound(8, false), deadOther = Bound(10, false), none;
    // gc-visible: a local table of cases
    struct Case
    {
        const char* what;
        Ref<ZE::Object> lhs, rhs;
        bool equal;
    } cases[] = {
        {"null, null", none, none, true},
        {"null, live", none, live, false},
        {"live, null", live, none, false},
        {"null, destroyed", none, dead, true},
        {"destroyed, null", dead, none, true},
        {"same id", live, liveSameId, true},
        {"other id", live, other, false},
        {"destroyed, itself", dead, dead, true},
        {"two destroyed", dead, deadOther, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ZE::Object::OperatorEquals(c.lhs, c.rhs), c.equal) << c.what;
        EXPECT_EQ(ZE::Object::OperatorNotEquals(c.lhs, c.rhs), !c.equal) << c.what;
    }
    EXPECT_TRUE(ZE::Object::OperatorBool(live));
    EXPECT_FALSE(ZE::Object::OperatorBool(dead));
    EXPECT_FALSE(ZE::Object::OperatorBool(none));
    // Equals with anything that is not an engine object: whether the receiver is gone.
    EXPECT_FALSE(live->Equals(Str("cab")));
    EXPECT_TRUE(dead->Equals(Str("cab")));
    EXPECT_TRUE(dead->Equals(nullptr));
    EXPECT_TRUE(live->Equals(liveSameId));
    // The hash is the id and survives destruction.
    EXPECT_EQ(dead->GetHashCode(), 8);
    EXPECT_EQ(live->GetHashCode(), live->GetInstanceID());
    EXPECT_EQ(RaisedClass([&] { ZE::Object::IsNativeObjectAlive(none); }), "NullReferenceException");
}

TEST_F(CoreApiFixture, NativePointerObjectsCompareByPointer)
{
    int a = 0, b = 0;
    Ref<ZE::NativePointerObject> x = Vantix::New<ZE::NativePointerObject>(), y = Vantix::New<ZE::NativePointerObject>();
    Ref<ZE::NativePointerObject> zero = Vantix::New<ZE::NativePointerObject>();
    x->m_Ptr = &a;
    y->m_Ptr = &a;
    EXPECT_TRUE(ZE::NativePointerObject::OperatorEquals(x, y)); // two managed objects, one pointer
    EXPECT_TRUE(x->Equals(y));
    y->m_Ptr = &b;
    EXPECT_FALSE(x->Equals(y));
    EXPECT_TRUE(ZE::NativePointerObject::OperatorEquals(zero, nullptr));
    EXPECT_FALSE(ZE::NativePointerObject::OperatorEquals(nullptr, x));
    EXPECT_TRUE(zero->Equals(Str("not one"))); // cast to null, then compared with a zero pointer
    EXPECT_EQ(x->GetHashCode(), static_cast<int32_t>(reinterpret_cast<uintptr_t>(&a)));
}

TEST_F(CoreApiFixture, ConvertObjectsCastsEachElement)
{
    EXPECT_EQ(ZE::Resources::ConvertObjects<ZE::GameObject>(nullptr).Get(), nullptr);
    ArrayRef<Ref<ZE::GameObject>> empty = ZE::Resources::ConvertObjects<ZE::GameObject>(System::Array<Ref<ZE::Object>>::New(0));
    ASSERT_NE(empty.Get(), nullptr);
    EXPECT_EQ(empty->Length(), 0);
    EXPECT_EQ(empty->klass, ClassOf<System::Array<Ref<ZE::GameObject>>>());
    ArrayRef<Ref<ZE::Object>> mixed = System::Array<Ref<ZE::Object>>::New(3);
    (*mixed)[0] = Bound(1, true);
    EXPECT_EQ(RaisedClass([&] { ZE::Resources::ConvertObjects<ZE::GameObject>(mixed); }), "InvalidCastException");
    (*mixed)[0] = Vantix::New<ZE::GameObject>();
    ArrayRef<Ref<ZE::GameObject>> converted = ZE::Resources::ConvertObjects<ZE::GameObject>(mixed);
    EXPECT_EQ((*converted)[0].Get(), reinterpret_cast<ZE::GameObject*>((*mixed)[0].Get()));
    EXPECT_EQ((*converted)[1].Get(), nullptr); // nulls stay null
}

// A wrapper whose internal call nobody registered raises, naming the call, on every call: the
// slot never holds an empty entry point. Cloning checks its source before the engine is asked.
TEST_F(CoreApiFixture, UnregisteredInternalCallsRaiseAndANullCloneSourceIsRefused)
{
    auto unregistered = [] { VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.Object::NotAnInternalCall(ZavelEngine.Object)")(nullptr); };
    for (int call = 0; call < 2; ++call)
    {
        try
        {
            unregistered();
            FAIL() << "no exception";
        }
        catch (const ManagedException& e)
        {
            EXPECT_TRUE(e.Is<System::MissingMethodException>());
            EXPECT_NE(e.Message().find("ZavelEngine.Object::NotAnInternalCall"), std::string::npos) << e.Message();
        }
    }
    EXPECT_EQ(RaisedClass([] { ZE::Object::Instantiate(Ref<ZE::Object>()); }), "ArgumentException");
    EXPECT_EQ(RaisedClass([] { ZE::Object::InstantiateAt(Ref<ZE::Object>(), {}, {0, 0, 0, 1}); }), "ArgumentException");
}

TEST_F(CoreApiFixture, NameHideFlagsAndTextForm)
{
    GameObject* go = MakeGameObject("Cab");
    Ref<ZE::Object> w = Wrapper<ZE::Object>(go);
    EXPECT_EQ(w->get_name()->ToUTF8(), "Cab");
    w->set_name(Str("Taxi"));
    EXPECT_STREQ(go->GetName(), "Taxi");
    w->set_hideFlags(static_cast<ZE::HideFlags>(0x7FF));
    EXPECT_EQ(static_cast<int32_t>(w->get_hideFlags()), 63);
    EXPECT_EQ(w->ToString()->ToUTF8(), "Taxi (ZavelEngine.GameObject)");
    Depot::RegisterClasses();
    Ref<Depot::Cab> cab = Add<Depot::Cab>(go);
    EXPECT_EQ(cab->ToString()->ToUTF8(), "Taxi (Depot.Cab)");

    ZE::Object::DestroyImmediate(w);
    EXPECT_TRUE(w == nullptr);
    EXPECT_EQ(w->ToString()->ToUTF8(), "null");
    EXPECT_EQ(RaisedClass([&] { w->get_name(); }), "NullReferenceException");
}

TEST_F(CoreApiFixture, DestroyedObjectsKeepTheirIdentity)
{
    GameObject* a = MakeGameObject("Cab");
    GameObject* b = MakeGameObject("Van");
    const int32_t idA = a->GetInstanceID(), idB = b->GetInstanceID();
    Ref<ZE::Object> wa = Wrapper<ZE::Object>(a), wb = Wrapper<ZE::Object>(b);
    auto fleet = Vantix::New<System::Collections::Generic::HashSet<Ref<ZE::Object>>>();
    fleet->Add(wa);
    fleet->Add(wb);
    ZE::Object::DestroyImmediate(wa);
    ZE::Object::DestroyImmediate(wb);

    EXPECT_EQ(wa->GetInstanceID(), idA);
    EXPECT_EQ(wb->GetInstanceID(), idB);
    // Both are gone and equal null, yet stay two different objects, in C++ and in managed equality.
    EXPECT_TRUE(wa == nullptr);
    EXPECT_TRUE(wa == Ref<ZE::Object>());
    EXPECT_TRUE(wa == wa);
    EXPECT_FALSE(wa == wb);
    EXPECT_TRUE(wa != wb);
    EXPECT_FALSE(ZE::Object::OperatorEquals(wa, wb));
    EXPECT_TRUE(fleet->Remove(wa));
    EXPECT_TRUE(fleet->Contains(wb));
    EXPECT_FALSE(fleet->Contains(wa));
    EXPECT_EQ(fleet->Count(), 1);
}

TEST_F(CoreApiFixture, DestroyWaitsForTheFrameAndIgnoresNull)
{
    Depot::RegisterClasses();
    GameObject* go = MakeGameObject("Cab");
    Ref<Depot::Cab> cab = Add<Depot::Cab>(go);
    Ref<ZE::GameObject> w = Wrapper<ZE::GameObject>(go);
    const int32_t id = w->GetInstanceID();
    ZE::Object::Destroy(Ref<ZE::Object>()); // nothing, no exception
    ZE::Object::Destroy(w);
    // Behaviours stop at once; the object itself lives until the frame runs the destruction.
    EXPECT_FALSE(cab->get_enabled());
    EXPECT_TRUE(w != nullptr);
    EXPECT_TRUE(ZE::Object::DoesObjectWithInstanceIDExist(id));
    ZE::Object::Destroy(w); // a second request finds nothing later
    Frame();
    EXPECT_TRUE(w == nullptr);
    EXPECT_TRUE(cab == nullptr);
    EXPECT_FALSE(ZE::Object::DoesObjectWithInstanceIDExist(id));
    EXPECT_FALSE(ZE::Object::DoesObjectWithInstanceIDExist(0));
    ZE::Object::Destroy(w); // destroyed wrapper: ignored
    ZE::Object::DestroyImmediate(w);
}

TEST_F(CoreApiFixture, FindObjectOfTypeReturnsTheFirstOrNull)
{
    Depot::RegisterClasses();
    EXPECT_EQ(ZE::Object::FindObjectOfType<Depot::Meter>().Get(), nullptr);
    GameObject* a = MakeGameObject("A");
    GameObject* b = MakeGameObject("B");
    GameObject* hidden = MakeGameObject("Hidden", nullptr, false);
    Ref<Depot::Meter> first = Add<Depot::Meter>(a);
    Ref<Depot::Meter> second = Add<Depot::Meter>(b);
    Add<Depot::Meter>(hidden);
    ArrayRef<Ref<Depot::Meter>> all = ZE::Object::FindObjectsOfType<Depot::Meter>();
    ASSERT_EQ(all->Length(), 2); // scene search: the inactive one is skipped
    // Ascending instance id (objects made at run time count downwards).
    Ref<Depot::Meter> lower = first->GetInstanceID() < second->GetInstanceID() ? first : second;
    EXPECT_LT((*all)[0]->GetInstanceID(), (*all)[1]->GetInstanceID());
    EXPECT_EQ((*all)[0].Get(), lower.Get());
    EXPECT_EQ(ZE::Object::FindObjectOfType<Depot::Meter>().Get(), lower.Get());
    // Interfaces through the game objects' components.
    Add<Depot::Cab>(b);
    ArrayRef<Ref<Depot::IFare>> fares = ZE::Object::FindObjectsImplementing<Depot::IFare>();
    ASSERT_EQ(fares->Length(), 1);
    EXPECT_EQ((*fares)[0]->Fare(), 12);
}

// Instantiate copies the whole hierarchy of a game object or of a component's game object,
// names the copy "<name>(Clone)", copies script fields, and places it when asked.
TEST_F(CoreApiFixture, InstantiateClonesTheHierarchyAndPlacesIt)
{
    Depot::RegisterClasses();
    GameObject* cab = MakeGameObject("Cab");
    MakeGameObject("Wheel", cab);
    Ref<Depot::Cab> script = Add<Depot::Cab>(cab);
    script->honks = 7;
    Ref<ZE::GameObject> original = Wrapper<ZE::GameObject>(cab);

    Ref<ZE::GameObject> copy = ZE::Object::Instantiate(original);
    ASSERT_TRUE(copy != nullptr);
    EXPECT_NE(copy->GetInstanceID(), original->GetInstanceID());
    EXPECT_EQ(copy->get_name()->ToUTF8(), "Cab(Clone)");
    EXPECT_EQ(copy->get_transform()->get_childCount(), 1);
    EXPECT_EQ(copy->get_transform()->GetChild(0)->get_name()->ToUTF8(), "Wheel");
    Ref<Depot::Cab> copiedScript = copy->GetComponent<Depot::Cab>();
    ASSERT_TRUE(copiedScript != nullptr);
    EXPECT_NE(copiedScript.Get(), script.Get());
    EXPECT_EQ(copiedScript->honks, 7);

    // A component clones its game object and answers the copy's component.
    Ref<Depot::Cab> fromComponent = ZE::Object::Instantiate(script);
    ASSERT_TRUE(fromComponent != nullptr);
    EXPECT_EQ(fromComponent->get_gameObject()->get_name()->ToUTF8(), "Cab(Clone)");
    EXPECT_NE(fromComponent->get_gameObject()->GetInstanceID(), copy->GetInstanceID());

    Ref<ZE::Object> placed = ZE::Object::InstantiateAt(original, {1, 2, 3}, {0, 0, 0, 1});
    ZE::Vector3 at = placed.As<ZE::GameObject>()->get_transform()->get_position();
    EXPECT_EQ(at.x, 1.0f);
    EXPECT_EQ(at.y, 2.0f);
    EXPECT_EQ(at.z, 3.0f);
    EXPECT_EQ(original->get_transform()->get_position().x, 0.0f);

    ZE::Object::DestroyImmediate(original);
    EXPECT_EQ(RaisedClass([&] { ZE::Object::Instantiate(original); }), "NullReferenceException"); // destroyed source
}
