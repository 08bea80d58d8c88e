/*
 * Exercises the rules for adding, removing, creating and looking up components on game objects,
 * with small registered classes in the roles of renderers, cameras and colliders. Each test builds
 * its objects through one fixture, which notes their instance ids and destroys whatever is still
 * alive at the end. The requirement tables are set up before each test and cleaned up after it, so
 * a test can register extra rules of its own. Refusals are mostly compared as complete message
 * text, which makes the wording of those messages part of what is tested.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/Behaviour.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/EngineServices/Objects/GameObjectUtility.h"
#include "Runtime/Player/Tests/ObjectsTestSupport.h"

namespace
{
class ObjectsGameObjectTest : public testing::Test
{
protected:
    void SetUp() override
    {
        objects_test::EnsureClassRegistry();
        InitComponentRequirements();
    }
    void TearDown() override
    {
        // An id whose object is already gone finds nothing and is skipped. The "Hidden" object
        // relies on this: its test destroys it by hand while its id stays in the list, where a
        // stored pointer would be left dangling.
        for (InstanceID id : created)
            if (Object* o = Object::FindLiveObjectLocked(id))
                DestroyObjectImmediate(o);
        created.clear();
        CleanupComponentRequirements();
    }
    // An empty component list asks for no components at all, which the requirement test uses to
    // see what gets pulled in. Creation has to succeed, because the id is read from the result
    // without a null check.
    GameObject* Make(const char* name, std::vector<const char*> components = {"Transform"})
    {
        GameObject* go = CreateGameObjectWithComponents(name, components);
        created.push_back(go->GetInstanceID());
        return go;
    }
    // Names come out in list order and repeat for duplicate components, so comparing the result
    // checks order and count as well as presence.
    static std::vector<std::string> ClassNames(GameObject& go)
    {
        std::vector<std::string> names;
        for (int i = 0; i < go.GetComponentCount(); ++i)
            names.push_back(go.GetComponentAtIndex(i).GetClassName());
        return names;
    }
    std::vector<InstanceID> created;
};

TEST_F(ObjectsGameObjectTest, AddRulesRefuseWithTheirMessages)
{
    struct Case
    {
        // What the object owns before the call. It decides the outcome as much as the added class
        // does: a second BoxCollider is accepted, while a second Rigidbody or Camera is refused.
        std::vector<const char*> existing;
        // Name handed to AddComponentByName. It can be plain or carry the "ZavelEngine." prefix,
        // and some rows deliberately name a class that is unknown, abstract or not a component.
        const char* add;
        const char* error; // null: accepted
    } cases[] = {
        {{"Transform", "MeshRenderer"}, "SpriteRenderer",
         "Can't add component 'SpriteRenderer' to Go because it conflicts with the existing 'MeshRenderer' derived component!"},
        {{"Transform", "MeshFilter"}, "TextMesh",
         "Can't add component 'TextMesh' to Go because it conflicts with the existing 'MeshFilter' derived component!"},
        {{"Transform", "BoxCollider"}, "BoxCollider", nullptr},
        {{"Transform", "Rigidbody"}, "Rigidbody",
         "Can't add component 'Rigidbody' to Go because such a component is already added to the game object!"},
        {{"Transform"}, "Renderer",
         "Cannot add component of type 'Renderer' because it is abstract. Add component of type that is derived from 'Renderer' instead."},
        {{"Transform"}, "Collider",
         "Cannot add component of type 'Collider' because it is abstract. Add component of type that is derived from 'Collider' instead."},
        {{"Transform"}, "Nope", "Can't add component because class 'Nope' doesn't exist!"},
        {{"Transform"}, "GameObject", "Can't add component because 'GameObject' is not derived from Component."},
        {{"Transform"}, "ZavelEngine.Camera", nullptr},
        {{"Transform", "Camera"}, "Camera",
         "Can't add component 'Camera' to Go because such a component is already added to the game object!"},
        {{"Transform"}, "Transform", "Can't add component 'Transform' to Go because such a component is already added to the game object!"},
    };
    for (const Case& c : cases)
    {
        // The name has to stay "Go", since several of the expected messages contain it.
        GameObject* go = Make("Go", c.existing);
        // The starting components must all be there, or the row would test another situation. A
        // failed ASSERT leaves the whole test, so the remaining rows do not run.
        ASSERT_EQ(go->GetComponentCount(), (int)c.existing.size()) << c.add;
        // The old text has to be replaced: the full comparison below would fail if the refusal
        // message were appended to it or never written.
        std::string error = "stale";
        Component* added = AddComponentByName(*go, c.add, &error);
        if (c.error)
        {
            EXPECT_EQ(added, nullptr) << c.add;
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(go->GetComponentCount(), (int)c.existing.size()) << "a refusal adds nothing";
        }
        else
        {
            ASSERT_NE(added, nullptr) << c.add << ": " << error;
            EXPECT_EQ(added->GetGameObjectPtr(), go);
        }
    }
}

TEST_F(ObjectsGameObjectTest, AnAddedTransformKeepsOneTransformFirstInTheList)
{
    struct Case
    {
        const char* existing;
        // AddComponentUnchecked takes a class ID where AddComponentByName takes a name.
        int add;
        const char* survivor;
    } cases[] = {
        {"Transform", RectTransform::kClassID, "RectTransform"}, // a RectTransform always wins
        {"RectTransform", Transform::kClassID, "Transform"},     // a new plain Transform wins
    };
    for (const Case& c : cases)
    {
        // The MeshFilter behind the transform makes the position visible. Adding a Transform to
        // {RectTransform, MeshFilter} must give {Transform, MeshFilter}: the newcomer takes over
        // slot 0 and the old transform is gone, so the list neither grows nor ends with a
        // transform.
        GameObject* go = Make("Go", {c.existing, "MeshFilter"});
        Component* added = AddComponentUnchecked(*go, c.add, nullptr);
        ASSERT_NE(added, nullptr) << c.existing;
        EXPECT_EQ(added->GetGameObjectPtr(), go);
        EXPECT_EQ(ClassNames(*go), (std::vector<std::string>{c.survivor, "MeshFilter"})) << c.existing;
        EXPECT_EQ(&go->GetComponentAtIndex(0), added);
    }
    // A second RectTransform is merged into the first: nothing new comes back.
    GameObject* ui = Make("Ui", {"RectTransform"});
    // The address is kept because a class name alone could not tell the surviving instance from a
    // replacement of the same class.
    Component* first = &ui->GetComponentAtIndex(0);
    // Null does not mean that the object lacks the component here, so a caller cannot read every
    // null result as a missing RectTransform.
    EXPECT_EQ(AddComponentUnchecked(*ui, RectTransform::kClassID, nullptr), nullptr);
    EXPECT_EQ(ui->GetComponentCount(), 1);
    EXPECT_EQ(&ui->GetComponentAtIndex(0), first);
}

TEST_F(ObjectsGameObjectTest, RequiredComponentsComeFirstAndPendingOnesCount)
{
    GameObject* go = Make("Text", {});
    std::string error;
    Component* text = AddComponentByName(*go, "TextMesh", &error);
    ASSERT_NE(text, nullptr) << error;
    EXPECT_EQ(text->GetClassName(), std::string("TextMesh"));
    // Each requirement stands before the class that needs it, so a component can count on finding
    // its requirements already on the object.
    EXPECT_EQ(ClassNames(*go), (std::vector<std::string>{"Transform", "MeshRenderer", "TextMesh"}));

    // ConstantForce needs a Rigidbody, which needs a Transform.
    GameObject* body = Make("Body", {});
    ASSERT_NE(AddComponentByName(*body, "ConstantForce", &error), nullptr) << error;
    EXPECT_EQ(ClassNames(*body), (std::vector<std::string>{"Transform", "Rigidbody", "ConstantForce"}));

    // A pending component that conflicts with the requested one.
    RegisterRequiredComponent(92, 212); // GUILayer -> SpriteRenderer, beside GUILayer -> Camera
    // 212 is SpriteRenderer and 20 is Camera. Neither is on the object yet: both are only
    // requirements of the same GUILayer request, so a check against the existing components alone
    // would miss the conflict.
    RegisterConflictingComponents(212, 20);
    GameObject* gui = Make("Gui");
    EXPECT_EQ(AddComponentByName(*gui, "GUILayer", &error), nullptr);
    // For a conflict with a component already on the object the message says "the existing"; for a
    // pending one, as here, it does not.
    EXPECT_EQ(error, "Can't add component 'SpriteRenderer' to Gui because it conflicts with the 'Camera' derived component!");
    // The refusal is all or nothing. Camera is not left behind as a half-finished requirement, and
    // only the Transform from Make remains.
    EXPECT_EQ(gui->GetComponentCount(), 1);
}

TEST_F(ObjectsGameObjectTest, AbstractRequirementNamesTheConcreteClasses)
{
    GameObject* go = Make("Go");
    std::string error;
    // 56 is the abstract Collider. The message lists its concrete subclasses in the order of their
    // IDs 64, 65, 135, 136 and 154, so another class derived from Collider would change the
    // expected text.
    EXPECT_FALSE(CheckRequiredClassNotAbstract(*go, 56, &error));
    EXPECT_EQ(error, "Adding component failed. Add required component of type 'MeshCollider' or 'BoxCollider' or 'SphereCollider' or "
                     "'CapsuleCollider' or 'TerrainCollider' to the game object 'Go' first.");
    // 65 is BoxCollider, which is concrete. With nothing to report, the error pointer may be null.
    EXPECT_TRUE(CheckRequiredClassNotAbstract(*go, 65, nullptr));

    // The same check stops a request whose requirement is abstract.
    RegisterRequiredComponent(92, 56);
    EXPECT_EQ(AddComponentByName(*go, "GUILayer", &error), nullptr);
    EXPECT_NE(error.find("Add required component of type 'MeshCollider'"), std::string::npos) << error;
}

TEST_F(ObjectsGameObjectTest, RemovalRules)
{
    // The checks below address components by this order: 0 Transform, 1 Rigidbody, 2
    // ConstantForce, 3 Camera, 4 GUILayer, 5 and 6 BoxCollider.
    GameObject* go = Make("Go", {"Transform", "Rigidbody", "ConstantForce", "Camera", "GUILayer", "BoxCollider", "BoxCollider"});
    // Seven also shows that no requirement was added a second time, which would shift the indices.
    ASSERT_EQ(go->GetComponentCount(), 7);
    std::string error;
    EXPECT_FALSE(CanRemoveComponent(go->GetComponentAtIndex(0), &error));
    EXPECT_EQ(error, "Can't destroy Transform component of 'Go'. If you want to destroy the game object, please call 'Destroy' on the "
                     "game object instead. Destroying the transform component is not allowed.");
    EXPECT_FALSE(CanRemoveComponent(go->GetComponentAtIndex(1), &error));
    EXPECT_EQ(error, "Can't remove Rigidbody because ConstantForce depends on it");
    EXPECT_FALSE(CanRemoveComponent(go->GetComponentAtIndex(3), &error));
    EXPECT_EQ(error, "Can't remove Camera because GUILayer depends on it");
    // The dependency runs one way: ConstantForce needs Rigidbody, so ConstantForce itself can go.
    // The string still holds the Camera refusal at this point, so the next line shows that success
    // clears it.
    EXPECT_TRUE(CanRemoveComponent(go->GetComponentAtIndex(2), &error));
    EXPECT_TRUE(error.empty());
    EXPECT_TRUE(CanRemoveComponent(go->GetComponentAtIndex(5), &error)) << "nothing requires a collider";
}

TEST_F(ObjectsGameObjectTest, CreationActivatesNamesAndLogsRefusedNames)
{
    // Has to exist before the objects are created. The refusal of "Nope" is only logged, as
    // CreateGameObjectWithHideFlags is given no error string to fill.
    objects_test::LogCapture log;
    GameObject* go = CreateGameObjectForScripting(nullptr);
    created.push_back(go->GetInstanceID());
    EXPECT_STREQ(go->GetName(), "New Game Object");
    EXPECT_TRUE(go->IsActiveInHierarchy());
    EXPECT_EQ(ClassNames(*go), (std::vector<std::string>{"Transform"}));

    // The class names end at the null pointer. The cast gives that terminator pointer type, which
    // an untyped argument list cannot do by itself.
    GameObject* hidden = CreateGameObjectWithHideFlags("Hidden", false, 1, "Transform", "Nope", "Camera", (const char*)nullptr);
    created.push_back(hidden->GetInstanceID());
    EXPECT_FALSE(hidden->IsSelfActive());
    EXPECT_EQ(hidden->GetHideFlags(), 1);
    EXPECT_EQ(ClassNames(*hidden), (std::vector<std::string>{"Transform", "Camera"})) << "a refused name does not stop the rest";
    EXPECT_TRUE(log.Contains("Can't add component because class 'Nope' doesn't exist!"));
    EXPECT_EQ(hidden->GetComponentAtIndex(1).GetHideFlags(), 1) << "components take the game object's hide flags";

    // Marks the object without freeing it, so the add below still reaches a live object in that
    // state.
    hidden->WillDestroyGameObject(); // being destroyed from here on
    std::string error;
    EXPECT_EQ(AddComponentByName(*hidden, "BoxCollider", &error), nullptr);
    EXPECT_EQ(error, "Can't add component to object that is being destroyed.");
    DestroyGameObjectHierarchy(*hidden);
}

TEST_F(ObjectsGameObjectTest, Queries)
{
    GameObject* root = Make("Root", {"Transform", "Camera"});
    GameObject* child = Make("Child", {"Transform", "BoxCollider"});
    GameObject* leaf = Make("Leaf", {"Transform", "BoxCollider"});
    // Builds Root > Child > Leaf. Only Root has a camera, and both others have a collider, so
    // searches up and down the tree give different answers.
    child->GetTransformPtr()->SetParent(root->GetTransformPtr());
    leaf->GetTransformPtr()->SetParent(child->GetTransformPtr());

    EXPECT_EQ(ScriptBindings::ObjectDescription(nullptr), "null");
    EXPECT_EQ(ScriptBindings::ObjectDescription(root->GetComponentByExactClassID(20)), "Root (ZavelEngine.Camera)");
    EXPECT_EQ(GetHierarchyPath(root), "Root");
    EXPECT_EQ(GetHierarchyPath(leaf->GetComponentByExactClassID(65)), "Root/Child/Leaf");
    EXPECT_EQ(GetHierarchyPathMessage(leaf), "Scene hierarchy path \"Root/Child/Leaf\"");
    EXPECT_EQ(GetHierarchyPathMessage(nullptr), "");

    // The upward search starts at the object itself: Leaf gets its own collider (65), not the one
    // of Child. It does not look down, so Root finds none.
    EXPECT_EQ(GetComponentInParentsExact(*leaf, 20), root->GetComponentByExactClassID(20));
    EXPECT_EQ(GetComponentInParentsExact(*leaf, 65), leaf->GetComponentByExactClassID(65));
    EXPECT_EQ(GetComponentInParentsExact(*root, 65), nullptr);
    std::vector<Component*> colliders;
    // 56 is the base class Collider, so derived classes match here, unlike in the exact lookups.
    // The parent's collider comes before the child's.
    CollectComponentsInHierarchy(*root, 56, colliders);
    EXPECT_EQ(colliders, (std::vector<Component*>{child->GetComponentByExactClassID(65), leaf->GetComponentByExactClassID(65)}));

    EXPECT_EQ(ScriptBindings::FindGameObjectWithTag(0), nullptr) << "untagged objects are not in the searched list";
    EXPECT_EQ(FindMainCamera(), nullptr);
    // Until now FindMainCamera returned null although Root has a camera. The tag is what makes
    // that camera eligible.
    root->SetTag(5);
    EXPECT_EQ(ScriptBindings::FindGameObjectWithTag(5), root);
    EXPECT_EQ(FindMainCamera(), root->GetComponentByExactClassID(20));
    // The lookup returns a plain Component. The cast holds because the Camera class registered
    // under 20 derives from Behaviour.
    static_cast<Behaviour*>(root->GetComponentByExactClassID(20))->SetEnabled(false);
    EXPECT_EQ(FindMainCamera(), nullptr) << "a disabled camera is not the main camera";
    EXPECT_EQ(GetComponentOfClassOrScript(*child, 56, nullptr), child->GetComponentByExactClassID(65));
    EXPECT_EQ(GetComponentOfClassOrScript(*child, 114, nullptr), nullptr);
    EXPECT_FALSE(HasPendingScreenshot());
}
}
