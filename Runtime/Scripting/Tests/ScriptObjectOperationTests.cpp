// Component queries by managed type, and creating, destroying, unloading and finding objects from
// script code.
#include <string>
#include <vector>

#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixException.h"
#include "Runtime/Objects/DelayedCallManager.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Scripting/CodeScript.h"
#include "Runtime/Scripting/ScriptComponentQueries.h"
#include "Runtime/Scripting/ScriptObjectOperations.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/Tests/ScriptCallsTestSupport.h"
#include "Runtime/Scripting/TextAsset.h"

using namespace Vantix;
using CallsTest::Note;

namespace QueryTest
{
// Implemented by Taxi but not by Bus, so an interface query has to pick one of two behaviours that
// share the base Vehicle.
struct IFare : System::Object
{
    VANTIX_INTERFACE(IFare);
    VANTIX_ABSTRACT(int32_t, Fare, ());
};
struct Vehicle : ScriptingTest::CodeBehaviour
{
    VANTIX_OBJECT(Vehicle);
    // Declared on the base and inherited by Taxi and Bus, so the log shows when a behaviour of
    // either class gets disabled.
    void OnDisable() { Note("OnDisable"); }
};
struct Taxi : Vehicle
{
    VANTIX_OBJECT(Taxi);
    VANTIX_IMPLEMENTS(IFare);
    int32_t Fare() { return 3; }
};
struct Bus : Vehicle
{
    VANTIX_OBJECT(Bus);
};
// Notes both creation callbacks, so a test can see that an object was initialised exactly once,
// with Awake before OnEnable.
struct Ledger : ScriptingTest::ScriptableObject
{
    VANTIX_OBJECT(Ledger);
    void Awake() { Note("Ledger.Awake"); }
    void OnEnable() { Note("Ledger.OnEnable"); }
};
// Named like an engine class but not derived from the engine's Object.
struct FakeTransform : System::Object
{
    VANTIX_OBJECT(FakeTransform);
};
} // namespace QueryTest

VANTIX_DEFINE_INTERFACE(QueryTest::IFare, "Assembly-CSharp.dll", "", "IFare") {}
VANTIX_DEFINE(QueryTest::Vehicle, ScriptingTest::CodeBehaviour, "Assembly-CSharp.dll", "", "Vehicle", kTypePublic)
{
    VANTIX_METHOD(OnDisable);
}
VANTIX_DEFINE(QueryTest::Taxi, QueryTest::Vehicle, "Assembly-CSharp.dll", "", "Taxi", kTypePublic) {}
VANTIX_DEFINE(QueryTest::Bus, QueryTest::Vehicle, "Assembly-CSharp.dll", "", "Bus", kTypePublic) {}
VANTIX_DEFINE(QueryTest::Ledger, ScriptingTest::ScriptableObject, "Assembly-CSharp.dll", "", "Ledger", kTypePublic)
{
    VANTIX_METHOD(Awake);
    VANTIX_METHOD(OnEnable);
}
// Registered as "Transform" in the namespace "Other". The error text in the find test shows the
// bare class name, so a message about this class reads "Type is Transform."
VANTIX_DEFINE(QueryTest::FakeTransform, System::Object, "Assembly-CSharp.dll", "Other", "Transform", kTypePublic) {}

namespace
{
using namespace QueryTest;
typedef std::vector<std::string> Calls;
using ObjectList = System::Collections::Generic::List<Ref<System::Object>>;

class ObjectOperationTests : public ScriptCallsFixture
{
protected:
    ScriptingObjectPtr TypeOf(ScriptingClassPtr klass) { return Scripting::GetSystemTypeObject(klass); }
    template<class T> ScriptingObjectPtr TypeOf() { return TypeOf(ManagedClass<T>()); }

    // With singleResult set, the return value is the component's managed object or null, not an
    // array. Direction 0 searches the object and its children, and 1 searches the object and its
    // ancestors.
    ScriptingObjectPtr Query(GameObject* go, ScriptingObjectPtr type, bool recursive, int direction, bool includeInactive)
    {
        ComponentQuery q;
        q.gameObject = go;
        q.type = type;
        q.recursive = recursive;
        q.direction = direction;
        q.includeInactive = includeInactive;
        q.singleResult = true;
        return FindComponentsOfType(q);
    }
    // Leaves singleResult, direction and resultList at their defaults, so the query returns a
    // managed array. Its elements are copied into a vector, which lets a test compare contents and
    // order in one step.
    std::vector<ScriptingObjectPtr> All(GameObject* go, ScriptingObjectPtr type, bool recursive = false, bool includeInactive = false)
    {
        ComponentQuery q;
        q.gameObject = go;
        q.type = type;
        q.recursive = recursive;
        q.includeInactive = includeInactive;
        ScriptingArrayPtr a = reinterpret_cast<ScriptingArrayPtr>(FindComponentsOfType(q));
        std::vector<ScriptingObjectPtr> out;
        for (size_t i = 0; i < Scripting::GetArrayLengthNoCheck(a); ++i)
            out.push_back(Scripting::GetArrayElementRef(a, i));
        return out;
    }
};

// ---- component queries ---------------------------------------------------------------------------
TEST_F(ObjectOperationTests, QueriesMatchEngineClassesScriptClassesAndInterfaces)
{
    GameObject* go = MakeGameObject("go");
    CodeBehaviour* taxi = Add<Taxi>(go);
    CodeBehaviour* bus = Add<Bus>(go);
    // Attached by hand and never given a script class. It matches the engine's CodeBehaviour type,
    // where it yields a null entry, but none of the script types.
    CodeBehaviour* missing = Make<CodeBehaviour>(); // no script: an engine-class match only
    go->AttachComponent(*missing);

    struct Case
    {
        const char* what;
        ScriptingClassPtr type;
        std::vector<ScriptingObjectPtr> expected;
    } cases[] = {
        {"script base class", ManagedClass<Vehicle>(), {taxi->GetInstance(), bus->GetInstance()}},
        {"exact script class", ManagedClass<Bus>(), {bus->GetInstance()}},
        {"interface", ManagedClass<IFare>(), {taxi->GetInstance()}},
        // Every script behaviour; the one without a script has no instance to hand out.
        {"engine CodeBehaviour", ManagedClass<ScriptingTest::CodeBehaviour>(), {taxi->GetInstance(), bus->GetInstance(), nullptr}},
        {"engine Transform", ManagedClass<ScriptingTest::Transform>(), {Scripting::GetOrCreateScriptingObject(go->GetTransformPtr())}},
    };
    // The vectors are compared element by element, so matches must also come in the order in which
    // the components were added.
    for (const Case& c : cases)
        EXPECT_EQ(All(go, TypeOf(c.type)), c.expected) << c.what;

    // The fast path must hand out the same managed object as the full query, for script classes
    // and for engine classes.
    EXPECT_EQ(GetComponentFastPath(*go, TypeOf<Bus>()), bus->GetInstance());
    EXPECT_EQ(GetComponentFastPath(*go, TypeOf<ScriptingTest::Transform>()), Scripting::GetOrCreateScriptingObject(go->GetTransformPtr()));

    bool raised = false;
    try
    {
        ComponentQuery q;
        // The type is left unset on purpose: a missing type has to raise an ArgumentException
        // instead of giving an empty result.
        q.gameObject = go;
        FindComponentsOfType(q);
    }
    catch (const ManagedException& e)
    {
        raised = e.Is<System::ArgumentException>() && e.Message() == "Type cannot be null.";
    }
    EXPECT_TRUE(raised);
}

TEST_F(ObjectOperationTests, HierarchyWalksSkipInactiveObjectsAsEachDirectionRequires)
{
    GameObject* root = MakeGameObject("root");
    GameObject* middle = MakeGameObject("middle", root);
    GameObject* leaf = MakeGameObject("leaf", middle);
    CodeBehaviour* rootBus = Add<Bus>(root);
    CodeBehaviour* leafBus = Add<Bus>(leaf);

    // Down: an inactive start is searched itself; inactive children only on request.
    root->SetActive(false);
    // The search starts at an inactive object without includeInactive and still finds the bus on
    // it, because the filter applies to children and not to the start.
    EXPECT_EQ(Query(root, TypeOf<Bus>(), true, 0, false), rootBus->GetInstance());
    root->SetActive(true);
    middle->SetActive(false);
    // The one match is the bus on leaf. Leaf's own flag is still on, so it counts here although
    // its parent, the start of the search, is inactive.
    EXPECT_EQ(All(middle, TypeOf<Bus>(), true).size(), 1u);
    // From root, the inactive middle cuts off everything below it. Only the bus on root is left,
    // while the next line reaches both.
    EXPECT_EQ(All(root, TypeOf<Bus>(), true).size(), 1u);
    EXPECT_EQ(All(root, TypeOf<Bus>(), true, true).size(), 2u);

    // Up: inactive ancestors are skipped and the walk goes on past them.
    EXPECT_EQ(Query(leaf, TypeOf<Taxi>(), true, 1, false), nullptr);
    CodeBehaviour* middleTaxi = Add<Taxi>(middle);
    CodeBehaviour* rootTaxi = Add<Taxi>(root);
    // Middle has a Taxi as well but is inactive, so the one on root is returned. With
    // includeInactive, the nearest ancestor wins instead.
    EXPECT_EQ(Query(leaf, TypeOf<Taxi>(), true, 1, false), rootTaxi->GetInstance());
    EXPECT_EQ(Query(leaf, TypeOf<Taxi>(), true, 1, true), middleTaxi->GetInstance());
    (void)leafBus;
}

TEST_F(ObjectOperationTests, FillingAListReusesItsArrayOrReplacesAShortOne)
{
    GameObject* go = MakeGameObject("go");
    CodeBehaviour* a = Add<Bus>(go);
    CodeBehaviour* b = Add<Taxi>(go);
    Ref<ObjectList> list = New<ObjectList>();
    // Five old entries against two matches: the array is large enough to be reused, and three
    // stale slots are left over that the fill has to clear.
    for (int i = 0; i < 5; ++i)
        list->Add(Ref<System::Object>(reinterpret_cast<System::Object*>(Scripting::NewString("old"))));
    ScriptingArrayPtr before = reinterpret_cast<ScriptingArrayPtr>(list->_items.Get());
    int32_t version = list->_version;

    ComponentQuery q;
    q.gameObject = go;
    q.type = TypeOf<Vehicle>();
    q.resultList = reinterpret_cast<ScriptingObjectPtr>(list.Get());
    // With a result list given, the matches go into the list and the return value is null.
    EXPECT_EQ(FindComponentsOfType(q), nullptr);
    EXPECT_EQ(reinterpret_cast<ScriptingArrayPtr>(list->_items.Get()), before);
    EXPECT_EQ(list->_size, 2);
    // A fill raises the version once, however many items it writes. List enumerators compare this
    // number to notice that the list changed under them.
    EXPECT_EQ(list->_version, version + 1);
    EXPECT_EQ(Scripting::GetArrayElementRef(before, 0), a->GetInstance());
    EXPECT_EQ(Scripting::GetArrayElementRef(before, 1), b->GetInstance());
    // Slots past the new size must be null. The old strings would otherwise stay reachable through
    // the array although the list no longer counts them.
    for (size_t i = 2; i < Scripting::GetArrayLengthNoCheck(before); ++i)
        EXPECT_EQ(Scripting::GetArrayElementRef(before, i), nullptr);

    Ref<ObjectList> empty = New<ObjectList>();
    q.resultList = reinterpret_cast<ScriptingObjectPtr>(empty.Get());
    FindComponentsOfType(q);
    ASSERT_NE(empty->_items, nullptr);
    // A new list has no room for two items, so it gets another array, sized to exactly the number
    // of matches.
    EXPECT_EQ(Scripting::GetArrayLengthNoCheck(reinterpret_cast<ScriptingArrayPtr>(empty->_items.Get())), 2u);
    EXPECT_EQ(empty->_size, 2);
}

// An object with more matching components than a query keeps at hand gets them all, in order.
TEST_F(ObjectOperationTests, AQueryOfManyMatchesKeepsThemAllInComponentOrder)
{
    GameObject* go = MakeGameObject("depot");
    std::vector<ScriptingObjectPtr> expected;
    // Taxi and Bus alternate, so a lost, repeated or reordered match shows up as a difference. All
    // 70 are Vehicles and must be returned.
    for (int i = 0; i < 70; ++i)
        expected.push_back((i % 2 == 0 ? Add<Taxi>(go) : Add<Bus>(go))->GetInstance());
    EXPECT_EQ(All(go, TypeOf<Vehicle>()), expected);
    Ref<ObjectList> list = New<ObjectList>();
    ComponentQuery q;
    q.gameObject = go;
    q.type = TypeOf<Vehicle>();
    q.resultList = reinterpret_cast<ScriptingObjectPtr>(list.Get());
    FindComponentsOfType(q);
    // An ASSERT and not an EXPECT, because the loop below reads 70 elements and must not run on a
    // shorter list.
    ASSERT_EQ(list->_size, 70);
    for (int i = 0; i < 70; ++i)
        EXPECT_EQ(reinterpret_cast<ScriptingObjectPtr>(list->_items->Data()[i].Get()), expected[size_t(i)]) << i;
}

// ---- destruction -----------------------------------------------------------------------------------
TEST_F(ObjectOperationTests, DestroyDisablesBehavioursOfTheObjectAndItsChildrenBeforeItGoes)
{
    GameObject* root = MakeGameObject("root");
    GameObject* child = MakeGameObject("child", root);
    GameObject* grandchild = MakeGameObject("grandchild", child);
    CodeBehaviour* onRoot = Add<Bus>(root);
    CodeBehaviour* onChild = Add<Bus>(child);
    CodeBehaviour* onGrandchild = Add<Bus>(grandchild);
    // Taken while the object is alive. After the destruction the pointer may no longer be read, so
    // only the ID can tell whether the object is gone.
    InstanceID rootID = root->GetInstanceID();

    // With no delay, behaviours on the object and its direct children are disabled within the
    // call, but the object itself lives until the next frame. The grandchild's behaviour stays
    // enabled, so just two "OnDisable" entries are expected.
    ScriptDestroyObject(rootID, 0.0f);
    EXPECT_FALSE(onRoot->GetEnabled());
    EXPECT_FALSE(onChild->GetEnabled());
    EXPECT_TRUE(onGrandchild->GetEnabled());
    EXPECT_EQ(TakeLog(), (Calls{"OnDisable", "OnDisable"}));
    EXPECT_NE(Object::FindLiveObjectLocked(rootID), nullptr);
    Frame();
    EXPECT_EQ(Object::FindLiveObjectLocked(rootID), nullptr);

    // A positive delay disables nothing early.
    GameObject* later = MakeGameObject("later");
    CodeBehaviour* onLater = Add<Bus>(later);
    ScriptDestroyObject(later->GetInstanceID(), 1.0f);
    EXPECT_TRUE(onLater->GetEnabled());
    InstanceID laterID = later->GetInstanceID();
    // The delay is 1.0: after 0.5 the object must still exist, and after 0.5 + 0.6 = 1.1 it must
    // be gone.
    Frame(0.5f);
    EXPECT_NE(Object::FindLiveObjectLocked(laterID), nullptr);
    Frame(0.6f);
    EXPECT_EQ(Object::FindLiveObjectLocked(laterID), nullptr);
}

TEST_F(ObjectOperationTests, DestroyImmediateDestroysAssetsWhateverTheAllowFlag)
{
    LogRecorder log;
    for (bool allow : {false, true})
    {
        TextAsset* asset = Make<TextAsset>("fares");
        // Marks the object as a stored asset, the case in which the allow flag might matter. Both
        // values of the flag must destroy it without a "Destroying assets" message.
        asset->SetIsPersistent(true);
        InstanceID id = asset->GetInstanceID();
        ScriptDestroyObjectImmediate(asset, allow);
        EXPECT_EQ(Object::FindLiveObjectLocked(id), nullptr) << "allow " << allow;
    }
    EXPECT_EQ(log.Count("Destroying assets"), 0);

    GameObject* go = MakeGameObject("go");
    InstanceID goID = go->GetInstanceID();
    // An object that is not persistent is destroyed at once too, with no frame in between, even
    // when the flag is false.
    ScriptDestroyObjectImmediate(go, false);
    EXPECT_EQ(Object::FindLiveObjectLocked(goID), nullptr);
}

TEST_F(ObjectOperationTests, UnloadAssetTakesDetachedAssetsOnly)
{
    LogRecorder log;
    GameObject* go = MakeGameObject("go");
    CodeBehaviour* b = Add<Bus>(go);
    ScriptUnloadAsset(nullptr);
    ScriptUnloadAsset(go);
    ScriptUnloadAsset(b);
    ScriptUnloadAsset(go->GetTransformPtr());
    // Four calls but three messages: null is ignored silently, while the GameObject, the script
    // behaviour and the Transform are each refused.
    EXPECT_EQ(log.Count("UnloadAsset may only be used on individual assets"), 3);
    // The Transform and the Bus are both still attached, so the refused calls changed nothing.
    EXPECT_EQ(go->GetComponentCount(), 2);
    EXPECT_NE(Object::FindLiveObjectLocked(b->GetInstanceID()), nullptr);

    TextAsset* asset = Make<TextAsset>("fares");
    InstanceID id = asset->GetInstanceID();
    ScriptUnloadAsset(asset);
    EXPECT_EQ(Object::FindLiveObjectLocked(id), nullptr);
}

// ---- ScriptableObject creation and lookup ----------------------------------------------------------
TEST_F(ObjectOperationTests, ScriptableObjectsComeFromTheirScriptOrTheirType)
{
    LogRecorder log;
    // Lookup by name needs a script asset for the class. Bus gets one too, so its failure comes
    // from its base class, while "Nothing" fails for want of a script. The two cases log different
    // messages.
    for (ScriptingClassPtr klass : {ManagedClass<Ledger>(), ManagedClass<Bus>()})
        Track(CodeScript::CreateForClass(klass)->GetInstanceID());

    ScriptingObjectPtr byName = ScriptableObjectCreateInstanceByName("Ledger");
    ASSERT_NE(byName, nullptr);
    Track(Scripting::GetInstanceIDFromWrapper(byName));
    EXPECT_EQ(TakeLog(), (Calls{"Ledger.Awake", "Ledger.OnEnable"}));

    EXPECT_EQ(ScriptableObjectCreateInstanceByName("Bus"), nullptr);
    EXPECT_EQ(log.Count("Instance of Bus couldn't be created. The the script class needs to derive from ScriptableObject."), 1);
    EXPECT_EQ(ScriptableObjectCreateInstanceByName("Nothing"), nullptr);
    EXPECT_EQ(log.Count("Instance of Nothing couldn't be created because there is no script with that name."), 1);

    ScriptingObjectPtr byType = ScriptableObjectCreateInstanceFromType(TypeOf<Ledger>(), true);
    ASSERT_NE(byType, nullptr);
    Track(Scripting::GetInstanceIDFromWrapper(byType));
    EXPECT_EQ(TakeLog(), (Calls{"Ledger.Awake", "Ledger.OnEnable"}));
    // Creation by name or by type must not set off the warning meant for objects made with new.
    EXPECT_EQ(log.Count("must be instantiated using the ScriptableObject.CreateInstance"), 0);

    // Made with new: one warning, and the object still gets its engine side.
    Ref<Ledger> made = New<Ledger>();
    ScriptableObjectCreatedWithNew(reinterpret_cast<ScriptingObjectPtr>(made.Get()));
    InstanceID madeID = Scripting::GetInstanceIDFromWrapper(reinterpret_cast<ScriptingObjectPtr>(made.Get()));
    EXPECT_NE(madeID, 0);
    Track(madeID);
    // The object has its engine side by now, so a second call must neither warn again nor repeat
    // Awake and OnEnable. The count of 1 and the two log entries below check this.
    ScriptableObjectCreatedWithNew(reinterpret_cast<ScriptingObjectPtr>(made.Get()));
    EXPECT_EQ(log.Count("Ledger must be instantiated using the ScriptableObject.CreateInstance method instead of new Ledger."), 1);
    EXPECT_EQ(TakeLog(), (Calls{"Ledger.Awake", "Ledger.OnEnable"}));
}

TEST_F(ObjectOperationTests, FindObjectsOfTypeFiltersByScriptClassAndActivity)
{
    GameObject* active = MakeGameObject("active");
    GameObject* inactive = MakeGameObject("inactive", nullptr, false);
    CodeBehaviour* taxi = Add<Taxi>(active);
    Add<Bus>(active);
    Add<Taxi>(inactive);

    // A null array becomes the largest size_t, so a refused type cannot be mistaken for a search
    // that found nothing.
    auto count = [&](ScriptingClassPtr klass, int mode) {
        ScriptingArrayPtr a = FindAllObjectsOfType(TypeOf(klass), mode);
        return a == nullptr ? (size_t)-1 : Scripting::GetArrayLengthNoCheck(a);
    };
    // Mode 2 counts the Taxi on the inactive object as well, and mode 1 only the active one. For
    // Vehicle, mode 1 gives 2: one Taxi and one Bus, both on the active object.
    EXPECT_EQ(count(ManagedClass<Taxi>(), 2), 2u);
    EXPECT_EQ(count(ManagedClass<Taxi>(), 1), 1u);
    EXPECT_EQ(count(ManagedClass<Vehicle>(), 1), 2u);
    EXPECT_EQ(Scripting::GetArrayElementRef(FindAllObjectsOfType(TypeOf<Taxi>(), 1), 0), taxi->GetInstance());

    LogRecorder log;
    // A type outside the engine's Object family gives null and a message, not an empty array. A
    // null type does the same with another text.
    EXPECT_EQ(FindAllObjectsOfType(TypeOf<FakeTransform>(), 1), nullptr);
    EXPECT_EQ(log.Count("FindAllObjectsOfType: The type has to be derived from ZavelEngine.Object. Type is Transform."), 1);
    EXPECT_EQ(FindAllObjectsOfType(nullptr, 1), nullptr);
    EXPECT_EQ(log.Count("FindAllObjectsOfType: Invalid Type"), 1);
}

TEST_F(ObjectOperationTests, GetComponentByTypeNameFindsEngineAndScriptComponents)
{
    GameObject* go = MakeGameObject("go");
    Add<Bus>(go);
    CodeBehaviour* taxi = Add<Taxi>(go);
    // No component has exactly the class Vehicle. This script asset makes the name known, so that
    // the query by name can match derived components.
    Track(CodeScript::CreateForClass(ManagedClass<Vehicle>())->GetInstanceID());
    EXPECT_EQ(GetComponentByTypeName(*go, "Transform"), Scripting::GetOrCreateScriptingObject(go->GetTransformPtr()));
    EXPECT_EQ(GetComponentByTypeName(*go, "Taxi"), taxi->GetInstance());
    EXPECT_NE(GetComponentByTypeName(*go, "Vehicle"), nullptr); // a script asset names the base: the first derived one
    // An empty name and an unknown name both give null.
    EXPECT_EQ(GetComponentByTypeName(*go, ""), nullptr);
    EXPECT_EQ(GetComponentByTypeName(*go, "Nothing"), nullptr);
}
} // namespace
