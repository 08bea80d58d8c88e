// ZavelEngine.Component and GameObject over the engine: the fast-path lookup, the component
// searches and their flags, tags, messages, creation and the attribute helper.
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Tests/CoreTestScripts.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/TagManager.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/EngineServices/Objects/GameObjectUtility.h"
#include "Runtime/Scripting/Bindings/GameObjectBindings.h"
#include "Runtime/Scripting/CodeScript.h"

using namespace Vantix;
namespace ZE = ZavelEngine;

namespace
{
// Runs f and turns a ManagedException into one line, "Class: message", so a case can compare the
// whole text or just its start. If f returns normally the result is "nothing". An exception of
// another type isn't caught here and goes on to the test framework.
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
} // namespace

// Adds the Depot script classes and an empty journal to the base fixture, which the cases use for
// making game objects, their managed wrappers and the captured log.
class CoreComponentTests : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        CoreApiFixture::SetUp();
        Depot::RegisterClasses();
        // The journal is shared by the scripts and outlives a test. The cases compare it as a
        // whole vector, so entries left by an earlier test would break them.
        Depot::Journal().clear();
    }
};

TEST_F(CoreComponentTests, GetComponentOfTypeComesBackThroughTheFastPath)
{
    GameObject* go = MakeGameObject("Cab");
    Ref<Depot::Cab> cab = Add<Depot::Cab>(go);
    Ref<ZE::GameObject> w = Wrapper<ZE::GameObject>(go);
    // Comparing the raw pointers asks for the very same managed object. Comparing the Refs would
    // go through the engine's equality, where a destroyed object equals null.
    EXPECT_EQ(w->GetComponent<Depot::Cab>().Get(), cab.Get());
    EXPECT_EQ(cab->GetComponent<Depot::Cab>().Get(), cab.Get());
    EXPECT_EQ(w->GetComponent<Depot::Meter>().Get(), nullptr); // none: null, no exception
    EXPECT_EQ(w->GetComponent(ZE::TypeOf<Depot::Cab>()).Get(), cab.Get());
    // The lookup by name answers with the base type, so the transform's pointer is cast just to
    // let the two addresses be compared.
    EXPECT_EQ(cab->GetComponent(Str("Transform")).Get(), reinterpret_cast<ZE::Component*>(cab->get_transform().Get()));
    EXPECT_EQ(cab->get_gameObject().Get(), w.Get());

    Ref<ZE::GameObject> none;
    // rfind with position 0 can match at the start of the text and nowhere else, so this checks
    // the exception's class and leaves its message open.
    EXPECT_EQ(Raised([&] { none->GetComponent<Depot::Cab>(); }).rfind("NullReferenceException", 0), 0u);
    ZE::Object::DestroyImmediate(w);
    // Here w is still a non-null Ref to its managed object, but the native object behind it is
    // gone. The lookup has to raise the same class of exception as a null receiver does.
    EXPECT_EQ(Raised([&] { w->GetComponent<Depot::Cab>(); }).rfind("NullReferenceException", 0), 0u);
}

TEST_F(CoreComponentTests, ComponentSearchesHonourTheirFlags)
{
    GameObject* root = MakeGameObject("Root");
    GameObject* child = MakeGameObject("Child", root);
    // The last argument makes this child inactive. Its meter is the one that separates the
    // searches with the inactive flag from those without it.
    GameObject* sleeping = MakeGameObject("Sleeping", root, false);
    Ref<Depot::Meter> own = Add<Depot::Meter>(root);
    Ref<Depot::Meter> inChild = Add<Depot::Meter>(child);
    Add<Depot::Meter>(sleeping);
    Ref<ZE::GameObject> w = Wrapper<ZE::GameObject>(root);

    // gc-visible: a local table of cases
    struct Case
    {
        const char* what;
        ArrayRef<Ref<ZE::Component>> found;
        // A search counts the object it starts from: root and child give 2, the sleeping child
        // makes it 3 with the flag, and going up from the child gives its own meter plus the
        // root's, again 2.
        int32_t count;
    } cases[] = {
        {"own components", w->GetComponents(ZE::TypeOf<Depot::Meter>()), 1},
        {"children, active only", w->GetComponentsInChildren(ZE::TypeOf<Depot::Meter>()), 2},
        {"children, inactive too", w->GetComponentsInChildren(ZE::TypeOf<Depot::Meter>(), true), 3},
        {"parents of the child", Wrapper<ZE::GameObject>(child)->GetComponentsInParent(ZE::TypeOf<Depot::Meter>()), 2},
    };
    for (const Case& c : cases)
    {
        ASSERT_NE(c.found.Get(), nullptr) << c.what;
        EXPECT_EQ(c.found->Length(), c.count) << c.what;
        // The forms that take a type argument return an array of Component, although each element
        // found here is a Meter.
        EXPECT_EQ(c.found->klass, ClassOf<System::Array<Ref<ZE::Component>>>()) << c.what; // untyped forms
    }
    // Generic forms give arrays of T.
    ArrayRef<Ref<Depot::Meter>> typed = w->GetComponentsInChildren<Depot::Meter>(true);
    EXPECT_EQ(typed->klass, ClassOf<System::Array<Ref<Depot::Meter>>>());
    EXPECT_EQ(typed->Length(), 3);
    // An inactive game object still lists its own components.
    EXPECT_EQ(Wrapper<ZE::GameObject>(sleeping)->GetComponents<Depot::Meter>()->Length(), 1);
    // The search down looks at the starting object before its children, so the root's own meter
    // wins over the child's. The search up in the next check likewise starts with the child
    // itself.
    EXPECT_EQ(w->GetComponentInChildren<Depot::Meter>().Get(), own.Get());
    EXPECT_EQ(Wrapper<ZE::GameObject>(child)->GetComponentInParent<Depot::Meter>().Get(), inChild.Get());

    // The list forms refill a caller's list.
    ListRef<Ref<Depot::Meter>> list = Vantix::New<System::Collections::Generic::List<Ref<Depot::Meter>>>();
    own->GetComponents<Depot::Meter>(list);
    EXPECT_EQ(list->Count(), 1);
    // The list still holds one meter from the call before. A count of 3 rather than 4 shows that
    // old entries are dropped, not added to.
    w->GetComponentsInChildren<Depot::Meter>(true, list);
    EXPECT_EQ(list->Count(), 3);
    EXPECT_EQ(list->At(0).Get(), own.Get());
    // A component's list forms without the flag leave inactive objects out.
    own->GetComponentsInChildren<Depot::Meter>(list);
    EXPECT_EQ(list->Count(), 2);
    inChild->GetComponentsInParent<Depot::Meter>(list);
    // The child's meter and the root's, nearest first: the next check finds the child's own at
    // index 0.
    EXPECT_EQ(list->Count(), 2);
    EXPECT_EQ(list->At(0).Get(), inChild.Get());
}

TEST_F(CoreComponentTests, TagsAreCheckedAndFound)
{
    TagManager* tags = static_cast<TagManager*>(MakeObject(TagManager::kClassID));
    // The manager is put in its registry slot before the first tag call. The test defines no tags
    // itself, so Player and Finish have to come with the manager as it is made.
    GetManagerRegistry().Set(kTagManagerSlot, tags);
    GameObject* player = MakeGameObject("Player");
    GameObject* plain = MakeGameObject("Plain");
    Ref<ZE::GameObject> w = Wrapper<ZE::GameObject>(player);
    w->set_tag(Str("Player"));
    EXPECT_EQ(w->get_tag()->ToUTF8(), "Player");
    EXPECT_TRUE(w->CompareTag(Str("Player")));
    EXPECT_FALSE(Wrapper<ZE::GameObject>(plain)->CompareTag(Str("Player")));
    EXPECT_EQ(ZE::GameObject::FindGameObjectWithTag(Str("Player")).Get(), w.Get());
    // Two game objects exist but just one was given the tag, so the array holds one element.
    EXPECT_EQ(ZE::GameObject::FindGameObjectsWithTag(Str("Player"))->Length(), 1);
    // A defined tag nobody carries: an empty array; the untagged tag is never found.
    ArrayRef<Ref<ZE::GameObject>> finish = ZE::GameObject::FindGameObjectsWithTag(Str("Finish"));
    ASSERT_NE(finish.Get(), nullptr);
    EXPECT_EQ(finish->Length(), 0);
    // The game object named Plain was never given a tag, and still the lookup answers null.
    EXPECT_EQ(ZE::GameObject::FindGameObjectWithTag(Str("Untagged")).Get(), nullptr);
    // An undefined tag raises instead of comparing as false, so a misspelt name can't pass for a
    // mismatch. The full text is compared here, class and message.
    EXPECT_EQ(Raised([&] { w->CompareTag(Str("Nope")); }), "ZavelException: Tag: Nope is not defined.");
    EXPECT_EQ(Raised([&] { w->set_tag(nullptr); }), "NullReferenceException: Tag: tag name is null.");
}

TEST_F(CoreComponentTests, SendMessageReachesScriptsAndSwallowsAReceiversException)
{
    GameObject* root = MakeGameObject("Root");
    GameObject* child = MakeGameObject("Child", root);
    Ref<Depot::Cab> cab = Add<Depot::Cab>(root);
    Add<Depot::Meter>(child);
    cab->SendMessage(Str("Honk"));
    // SendMessage stays on the sender's own game object: the child's Meter also answers to Honk,
    // but its entry is absent.
    EXPECT_EQ(Depot::Journal(), (std::vector<std::string>{"Honk"}));
    Depot::Journal().clear();
    cab->BroadcastMessage(Str("Honk"), ZE::SendMessageOptions::DontRequireReceiver);
    // The broadcast goes down the hierarchy with the root first, so the Cab's entry comes before
    // that of the child's Meter.
    EXPECT_EQ(Depot::Journal(), (std::vector<std::string>{"Honk", "Meter.Honk"}));
    Depot::Journal().clear();
    cab->SendMessage(Str("HonkWith"), Str("fare"));
    EXPECT_EQ(Depot::Journal(), (std::vector<std::string>{"HonkWith:value"}));
    // The receiver's exception is reported; the sender carries on.
    Depot::Journal().clear();
    cab->get_gameObject()->SendMessage(Str("Crash"));
    cab->SendMessage(Str("Honk"));
    // Crash writes its entry before it throws. The second entry proves that control came back to
    // the sender, since an escaping exception would have ended the test before the next Honk.
    EXPECT_EQ(Depot::Journal(), (std::vector<std::string>{"Crash", "Honk"}));
    EXPECT_EQ(m_Log.Count("crashed"), 1);
}

TEST_F(CoreComponentTests, ConstructedGameObjectsExistWithATransform)
{
    Ref<ZE::GameObject> unnamed = ZE::GameObject::Create();
    ASSERT_TRUE(unnamed != nullptr);
    EXPECT_EQ(unnamed->get_name()->ToUTF8(), "New Game Object");
    EXPECT_TRUE(unnamed->get_activeSelf());
    EXPECT_NE(unnamed->get_transform().Get(), nullptr);

    Ref<ZE::GameObject> cab = ZE::GameObject::Create(Str("Cab"));
    Ref<Depot::Cab> script = cab->AddComponent<Depot::Cab>();
    ASSERT_TRUE(script != nullptr);
    EXPECT_EQ(script->get_gameObject().Get(), cab.Get());
    // TryAs answers null for an object of another class, where a failed As cast would raise. The
    // Meter itself is added and stays on the game object.
    EXPECT_EQ(cab->AddComponent<Depot::Meter>().TryAs<Depot::Cab>().Get(), nullptr);
    EXPECT_EQ(ZE::GameObject::Find(Str("Cab")).Get(), cab.Get());
    EXPECT_EQ(ZE::GameObject::Find(Str("")).Get(), nullptr);
    EXPECT_EQ(ZE::GameObject::Find(Str("/")).Get(), nullptr);
    cab->SetActive(false);
    EXPECT_FALSE(cab->get_activeInHierarchy());
    cab->set_layer(4);
    EXPECT_EQ(cab->get_layer(), 4);
    EXPECT_EQ(cab->GetSceneHandle(), 0); // in no scene

    // A null type array: the game object is made, then the loop raises.
    int32_t before = ZE::Object::FindObjectsOfType(ZE::TypeOf<ZE::GameObject>())->Length();
    EXPECT_EQ(Raised([] { ZE::GameObject::CreateWithComponents(Str("Half"), nullptr); }).rfind("NullReferenceException", 0), 0u);
    // The exception doesn't undo the creation: the game object named Half remains and raises the
    // count by one.
    EXPECT_EQ(ZE::Object::FindObjectsOfType(ZE::TypeOf<ZE::GameObject>())->Length(), before + 1);
    ArrayRef<ZE::TypeRef> types = System::Array<ZE::TypeRef>::New(2);
    (*types)[0] = ZE::TypeOf<Depot::Cab>();
    (*types)[1] = ZE::TypeOf<Depot::Meter>();
    Ref<ZE::GameObject> full = ZE::GameObject::CreateWithComponents(Str("Full"), types);
    // Component is the base of what is searched for, so the transform, the Cab and the Meter
    // match, which makes 3.
    EXPECT_EQ(full->GetComponents(ZE::TypeOf<ZE::Component>())->Length(), 3); // transform first
}

TEST_F(CoreComponentTests, AttributeHelperAnswersAboutScriptClasses)
{
    using H = ZE::AttributeHelperEngine;
    // One attribute with one type on a direct script: three slots, the unused ones null.
    ArrayRef<ZE::TypeRef> taxi = H::GetRequiredComponents(ZE::TypeOf<Depot::Taxi>());
    ASSERT_NE(taxi.Get(), nullptr);
    // Taxi requires one type, so the slots read Radio, null, null. The length is therefore not the
    // number of requirements, and a reader has to skip the null slots.
    ASSERT_EQ(taxi->Length(), 3);
    EXPECT_EQ((*taxi)[0].Get(), ZE::TypeOf<Depot::Radio>().Get());
    EXPECT_EQ((*taxi)[1].Get(), nullptr);
    // Through a base class: the class's own, then the base's, nulls skipped.
    ArrayRef<ZE::TypeRef> stretch = H::GetRequiredComponents(ZE::TypeOf<Depot::StretchLimo>());
    ASSERT_NE(stretch.Get(), nullptr);
    // In this form the length does equal the number of types. Cab and Meter come first, and Radio,
    // which Taxi requires, comes last.
    ASSERT_EQ(stretch->Length(), 3);
    EXPECT_EQ((*stretch)[0].Get(), ZE::TypeOf<Depot::Cab>().Get());
    EXPECT_EQ((*stretch)[1].Get(), ZE::TypeOf<Depot::Meter>().Get());
    EXPECT_EQ((*stretch)[2].Get(), ZE::TypeOf<Depot::Radio>().Get());
    // A class without requirements gives a null array, not an empty one, and so does a null type.
    // Callers have to test for null before reading the length.
    EXPECT_EQ(H::GetRequiredComponents(ZE::TypeOf<Depot::Cab>()).Get(), nullptr);
    EXPECT_EQ(H::GetRequiredComponents(nullptr).Get(), nullptr);

    // The most basic marked class wins.
    EXPECT_EQ(H::GetParentTypeDisallowingMultipleInclusion(ZE::TypeOf<Depot::StretchLimo>()).Get(), ZE::TypeOf<Depot::Taxi>().Get());
    EXPECT_EQ(H::GetParentTypeDisallowingMultipleInclusion(ZE::TypeOf<Depot::Cab>()).Get(), nullptr);
    EXPECT_EQ(H::GetParentTypeDisallowingMultipleInclusion(nullptr).Get(), nullptr);

    EXPECT_TRUE(H::CheckIsEditorScript(ZE::TypeOf<Depot::Limo>()));
    EXPECT_FALSE(H::CheckIsEditorScript(ZE::TypeOf<Depot::Cab>()));
    EXPECT_FALSE(H::CheckIsEditorScript(nullptr));

    // The helper's one-element arrays of the attribute types it tests for.
    ASSERT_EQ(H::SingleInstanceAttributeArray()->Length(), 1);
    EXPECT_EQ((*H::SingleInstanceAttributeArray())[0].Get(), ZE::TypeOf<ZE::SingleInstanceComponentAttribute>().Get());
    EXPECT_EQ((*H::RunInEditModeAttributeArray())[0].Get(), ZE::TypeOf<ZE::RunInEditModeAttribute>().Get());
    EXPECT_EQ(H::RequiredComponentsAttributeArray()->Length(), 1);
    EXPECT_EQ(H::RequiredComponentsAttributeArray()->klass, ClassOf<System::Array<Ref<ZE::RequiredComponentsAttribute>>>());
}

// Takes back what InstallGameObjectRules and the cases' script records left behind.
static void RemoveGameObjectRulesAndScripts()
{
    // These two functions are global settings that outlive a test, so they are reset to null
    // before the script records are destroyed.
    SetAddComponentByManagedTypeFunction(nullptr);
    ScriptBindings::SetCreateGameObjectFunction(nullptr);
    CleanupComponentRequirements();
    // The ids are gathered first and the objects destroyed afterwards, so nothing is removed while
    // the search is still going through the objects.
    dynamic_array<InstanceID> scripts(kMemDynamicArray);
    Object::FindAllInstanceIDsOfClass(CodeScript::kClassID, scripts, true);
    // Each id is looked up again just before use, because destroying one object may have taken a
    // later one with it. An id without a live object is skipped.
    for (InstanceID id : scripts)
        if (Object* o = Object::FindLiveObjectLocked(id))
            Object::DestroyAndFree(o);
}

// The program's AddComponent refuses what cannot become a component: an unusable script is logged
// with its reason on the game object, a type that is no component is a warning.
TEST_F(CoreComponentTests, AddComponentRefusesUnusableScriptsAndTypesThatAreNoComponent)
{
    InstallGameObjectRules();
    Zavel::GameObject* rank = MakeGameObject("Rank");
    Ref<ZE::GameObject> managed = Wrapper<ZE::GameObject>(rank);
    struct Case
    {
        ZE::TypeRef type; // gc-visible: a local table of cases on the stack
        const char* message;
        // The abstract script is reported as a plain log entry, the other two cases as warnings,
        // so the type is checked along with the text.
        int logType;
    } cases[] = {
        {ZE::TypeOf<Depot::Fleet>(), "Can't add script behaviour Fleet. The script class can't be abstract!", kLogTypeLog},
        {ZE::TypeOf<Depot::FareTable>(), "AddComponent asking for \"FareTable\" which is not a Zavel engine type.", kLogTypeWarning},
        {ZE::TypeRef(), "AddComponent asking for invalid type", kLogTypeWarning},
    };
    for (const Case& c : cases)
    {
        // Messages and types are parallel lists, read below at index 0. Both are emptied for each
        // case so that this entry belongs to the current one and the size check catches an extra
        // message.
        m_Log.messages.clear();
        m_Log.types.clear();
        EXPECT_EQ(managed->AddComponent(c.type).Get(), nullptr) << c.message;
        ASSERT_EQ(m_Log.messages.size(), 1u) << c.message;
        EXPECT_EQ(m_Log.messages[0], c.message);
        EXPECT_EQ(m_Log.types[0], c.logType) << c.message;
    }
    // The one component is the transform the game object was made with.
    EXPECT_EQ(rank->GetComponentCount(), 1) << "a refusal adds nothing";

    RemoveGameObjectRulesAndScripts();
}

// The program's AddComponent follows the scripts' attributes: a required script comes first, and a
// class marked single-instance refuses a second one of its line with the marked class named.
TEST_F(CoreComponentTests, AddComponentFollowsTheScriptAttributes)
{
    InstallGameObjectRules();
    CodeScript::CreateForClass(ClassOf<Depot::Radio>()); // a required script is added only when it has a record
    Zavel::GameObject* rank = MakeGameObject("Rank");
    Ref<ZE::GameObject> managed = Wrapper<ZE::GameObject>(rank);
    ASSERT_TRUE(managed->AddComponent<Depot::Taxi>() != nullptr);
    // The transform is at index 0, the required Radio at 1 and the Taxi at 2. Asserting the count
    // first keeps the two index reads below in range.
    ASSERT_EQ(rank->GetComponentCount(), 3);
    // The static_cast isn't checked at run time. It relies on the components after the transform
    // being scripts.
    EXPECT_EQ(static_cast<CodeBehaviour&>(rank->GetComponentAtIndex(1)).GetClass(), ClassOf<Depot::Radio>()) << "the requirement first";
    EXPECT_EQ(static_cast<CodeBehaviour&>(rank->GetComponentAtIndex(2)).GetClass(), ClassOf<Depot::Taxi>());

    struct Case
    {
        // Lambdas without captures convert to a plain function pointer, so each row can call
        // AddComponent with its own type and still return the common base type.
        Ref<ZE::Component> (*add)(ZE::GameObject&);
        const char* message;
    } cases[] = {
        {[](ZE::GameObject& g) { return Ref<ZE::Component>(g.AddComponent<Depot::Radio>()); },
         "Can't add 'Radio' to Rank because a 'Radio' is already added to the game object!"},
        {[](ZE::GameObject& g) { return Ref<ZE::Component>(g.AddComponent<Depot::StretchLimo>()); },
         "Can't add 'StretchLimo' to Rank because a 'Taxi' is already added to the game object!"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.add(*managed).Get(), nullptr) << c.message;
        // The log isn't cleared between rows. Each row counts its own text, and the two texts
        // differ.
        EXPECT_EQ(m_Log.Count(c.message), 1) << c.message;
    }
    // StretchLimo has requirements of its own, so an unchanged count also shows that its refusal
    // left none of them behind.
    EXPECT_EQ(rank->GetComponentCount(), 3) << "a refusal adds nothing";

    // A derived class already there: the message also names the class that allows only one.
    Zavel::GameObject* depot = MakeGameObject("Depot");
    // A fresh game object is needed because Rank already holds a Taxi, which would refuse this
    // script.
    ASSERT_TRUE(Wrapper<ZE::GameObject>(depot)->AddComponent<Depot::StretchLimo>() != nullptr);
    // The reverse order of the case above: the derived class is present and its marked base is
    // added. The StretchLimo already there counts as a Taxi, so this is refused too.
    EXPECT_EQ(Wrapper<ZE::GameObject>(depot)->AddComponent<Depot::Taxi>().Get(), nullptr);
    EXPECT_EQ(m_Log.Count("Can't add 'Taxi' to Depot because a 'StretchLimo' is already added to the game object!\n"
                          "A GameObject can only contain one 'Taxi' component."),
              1);

    RemoveGameObjectRulesAndScripts();
}
