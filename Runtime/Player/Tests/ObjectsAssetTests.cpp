/*
 * Checks which assets the unused-asset collection unloads, what a clone copies or redirects, and
 * what the unload operation prints. Two test classes carry the references: a Material names a
 * texture, and an AssetUser component names an asset, both through their Transfer functions. The
 * cases call SetUpAssetClasses first and CleanupComponentRequirements last, since the classes stay
 * registered while the component requirements are rebuilt. Objects are global, so results are
 * looked up by instance id, and each case removes what it made. Plain function hooks pass their
 * data through file-level variables, which a case must set or clear before the step it measures.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/NamedObject.h"
#include "Runtime/Objects/PPtr.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/EngineServices/Objects/GameObjectUtility.h"
#include "Runtime/EngineServices/Objects/GarbageCollector.h"
#include "Runtime/Player/Tests/ObjectsTestSupport.h"
#include "Runtime/Scripting/TextAsset.h"

namespace objects_gc_test
{
// An asset that refers to another asset (as a material refers to its textures).
class Material : public NamedObject
{
    ZAVEL_DECLARE_OBJECT_CLASS(Material, NamedObject, 21)
public:
    explicit Material(MemLabelId label) : NamedObject(label) {}
    // Names the reference to whoever walks the object's fields, after the base class has handled
    // its own. A reference left out here would go unseen by such a walk, so its target would look
    // unused.
    template<class TransferFunction> void Transfer(TransferFunction& t)
    {
        Super::Transfer(t);
        t.Transfer(texture, "m_Texture");
    }
    // Built from an instance id, so holding it does not by itself keep the target loaded;
    // lostMaterial below shows that the holder must be reachable too.
    PPtr<Object> texture;
};
// A scene component that uses an asset.
class AssetUser : public Component
{
    ZAVEL_DECLARE_OBJECT_CLASS(AssetUser, Component, 324)
public:
    explicit AssetUser(MemLabelId label) : Component(label) {}
    // The clone test depends on this field being visited: it is the reference that must be
    // redirected to the copied child or left on the outside asset.
    template<class TransferFunction> void Transfer(TransferFunction& t)
    {
        Super::Transfer(t);
        t.Transfer(asset, "m_Asset");
    }
    PPtr<Object> asset;
};
ZAVEL_IMPLEMENT_CLASS(Material)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(Material)
// The creation mode of every asset user made, for the clone's lock check.
std::vector<int> s_AssetUserModes;
// Written out instead of using the plain macro so that the creation mode can be recorded before
// the object is built. Creation through AddComponentByName or CreateObject also adds an entry, so
// a test clears the list right before the clone.
ZAVEL_IMPLEMENT_CLASS_COMMON(AssetUser, false, {
    s_AssetUserModes.push_back(mode);
    return ConstructObject<AssetUser>(label);
})
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(AssetUser)

}

namespace
{
using objects_gc_test::AssetUser;
using objects_gc_test::s_AssetUserModes;
using objects_gc_test::Material;

// Makes an object that belongs to no game object. The result has the base type; a static_cast by
// the caller is right only for the class it asked for.
Object* NewAsset(int classID)
{
    return ClassRegistry::CreateObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
}

// The test asset classes are registered once for the whole binary; each case then builds the
// component requirements it tears down.
void SetUpAssetClasses()
{
    objects_test::EnsureClassRegistry();
    // Looking up Material is enough for both classes, because they are queued and registered
    // together in this block.
    if (ClassRegistry::FindClass(Material::kClassID) == nullptr)
    {
        ClassRegistry::QueueRegistration(Material::kClassID, &Material::RegisterClass, nullptr, nullptr, nullptr);
        ClassRegistry::QueueRegistration(AssetUser::kClassID, &AssetUser::RegisterClass, nullptr, nullptr, nullptr);
        ClassRegistry::RegisterAllQueued();
    }
    // Outside the guard on purpose: it has to run again for each case, since each one cleans the
    // requirements up at its end.
    InitComponentRequirements();
}

// The roots callback receives only the collector, so the id to mark reaches it through this
// variable, which must be set before Collect runs.
InstanceID s_Held = 0;
void HoldOne(GenericSlowGarbageCollector& c) { c.MarkInstance(s_Held); }

// Four ways to stay are tried at once: go is in the scene, its component leads to material and on
// to usedTexture, a hide flag keeps keptTexture, and the callback marks heldTexture.
TEST(ObjectsGarbageCollectorTest, ReachableAssetsStayAndTheRestGo)
{
    SetUpAssetClasses();

    // The typed null ends the list of component names.
    GameObject* go = CreateGameObject("Renderer", "Transform", (const char*)nullptr);
    Object* usedTexture = NewAsset(TextAsset::kClassID);
    Object* lostTexture = NewAsset(TextAsset::kClassID);
    Object* keptTexture = NewAsset(TextAsset::kClassID);
    // Nothing refers to this texture; the flag alone keeps it, and clearing the flag at the end
    // lets it go.
    keptTexture->SetHideFlags(32);
    Object* heldTexture = NewAsset(TextAsset::kClassID);
    s_Held = heldTexture->GetInstanceID();
    auto* material = static_cast<Material*>(NewAsset(Material::kClassID));
    material->texture = PPtr<Object>(usedTexture->GetInstanceID());
    auto* lostMaterial = static_cast<Material*>(NewAsset(Material::kClassID));
    lostMaterial->texture = PPtr<Object>(usedTexture->GetInstanceID()); // refers, but nothing refers to it
    std::string error;
    auto* user = static_cast<AssetUser*>(AddComponentByName(*go, "AssetUser", &error));
    ASSERT_NE(user, nullptr) << error;
    user->asset = PPtr<Object>(material->GetInstanceID());

    // The order matters, as the checks below use the index: 0 game object, 1 used texture, 2
    // material, 3 kept texture.
    std::vector<InstanceID> survivors{go->GetInstanceID(), usedTexture->GetInstanceID(), material->GetInstanceID(),
                                      keptTexture->GetInstanceID(), heldTexture->GetInstanceID(), user->GetInstanceID()};
    std::vector<InstanceID> garbage{lostTexture->GetInstanceID(), lostMaterial->GetInstanceID()};
    size_t liveBefore = Object::GetLiveObjectCount();

    // Registered for the first collection only. heldTexture therefore survives that one and is
    // unloaded by the second.
    RegisterCollectionRootsCallback(&HoldOne);
    GarbageCollectionResult r = GenericSlowGarbageCollector::Collect(false);
    UnregisterCollectionRootsCallback(&HoldOne);

    // Looks up ids instead of using the pointers, which may refer to freed objects after a
    // collection.
    for (InstanceID id : survivors)
        EXPECT_NE(Object::FindLiveObjectLocked(id), nullptr) << id;
    for (InstanceID id : garbage)
        EXPECT_EQ(Object::FindLiveObjectLocked(id), nullptr) << id;
    // At least two and not exactly two, because other cases in the same binary may have left
    // unused objects behind.
    EXPECT_GE(r.unloaded, 2);
    // With 12 live objects before and 2 unloaded, loaded must be 10; the cast keeps the
    // subtraction signed.
    EXPECT_EQ(r.loaded, (int)liveBefore - r.unloaded);

    // Without its user the material and its texture go too; the game object and transform stay.
    DestroyObjectImmediate(user, true);
    r = GenericSlowGarbageCollector::Collect(false);
    // The material was reachable only through the component destroyed above, and the texture only
    // through the material.
    EXPECT_EQ(Object::FindLiveObjectLocked(survivors[2]), nullptr);
    EXPECT_EQ(Object::FindLiveObjectLocked(survivors[1]), nullptr);
    EXPECT_NE(Object::FindLiveObjectLocked(survivors[3]), nullptr) << "keep-loaded";
    EXPECT_NE(Object::FindLiveObjectLocked(survivors[0]), nullptr);
    EXPECT_GE(r.unloaded, 3) << "material, its texture and the no longer held one";

    // Removes the last thing that held the texture, so that the final collection leaves nothing of
    // this case behind.
    keptTexture->SetHideFlags(0);
    DestroyObjectImmediate(go);
    GenericSlowGarbageCollector::Collect(false);
    EXPECT_EQ(Object::FindLiveObjectLocked(survivors[3]), nullptr);
    CleanupComponentRequirements();
}
}

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/EngineServices/Objects/CloneObject.h"

namespace
{
// Two references are set up to be treated differently: the root's component names the child, which
// is copied along, and the child's component names an asset, which is not.
TEST(ObjectsCloneTest, ComponentClonesItsHierarchyWithInnerReferencesRedirected)
{
    SetUpAssetClasses();
    GameObject* root = CreateGameObject("Root", "Transform", "BoxCollider", (const char*)nullptr);
    GameObject* child = CreateGameObject("Child", "Transform", (const char*)nullptr);
    child->GetTransformPtr()->SetParent(root->GetTransformPtr());
    child->GetTransformPtr()->SetLocalPosition(Vector3f(1, 2, 3));
    auto* user = static_cast<AssetUser*>(AddComponentByName(*root, "AssetUser"));
    Object* asset = NewAsset(Material::kClassID);
    user->asset = PPtr<Object>(child->GetInstanceID()); // inside the hierarchy
    child->SetHideFlags(1);
    auto* outsideUser = static_cast<AssetUser*>(AddComponentByName(*child, "AssetUser"));
    outsideUser->asset = PPtr<Object>(asset->GetInstanceID()); // outside it

    // Cloning a component copies its game object with everything below it.
    Component* collider = root->GetComponentByExactClassID(65);
    // The result is the collider of the copy and not its game object, so the copied hierarchy is
    // reached through the owner.
    Object* copy = CloneObject(*collider);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->GetDynamicClassID(), 65);
    GameObject* rootCopy = static_cast<Component*>(copy)->GetGameObjectPtr();
    ASSERT_NE(rootCopy, root);
    // Only the name of the top object gets the suffix; the child below keeps its own.
    EXPECT_STREQ(rootCopy->GetName(), "Root(Clone)");
    EXPECT_EQ(rootCopy->GetTransformPtr()->GetParent(), nullptr);
    ASSERT_EQ(rootCopy->GetTransformPtr()->GetChildrenCount(), 1);
    GameObject* childCopy = rootCopy->GetTransformPtr()->GetChild(0).GetGameObjectPtr();
    ASSERT_NE(childCopy, child);
    EXPECT_STREQ(childCopy->GetName(), "Child") << "copies of children keep their names";
    EXPECT_EQ(childCopy->GetTransformPtr()->GetLocalPosition().y, 2.0f);
    EXPECT_EQ(childCopy->GetHideFlags(), 0) << "copies lose their hide flags";
    EXPECT_EQ(root->GetTransformPtr()->GetChildrenCount(), 1) << "the source keeps its children";

    auto* userCopy = static_cast<AssetUser*>(rootCopy->GetComponentByExactClassID(AssetUser::kClassID));
    ASSERT_NE(userCopy, nullptr);
    EXPECT_EQ(userCopy->asset.GetInstanceID(), childCopy->GetInstanceID()) << "a reference inside names the copy";
    auto* outsideCopy = static_cast<AssetUser*>(childCopy->GetComponentByExactClassID(AssetUser::kClassID));
    ASSERT_NE(outsideCopy, nullptr);
    EXPECT_EQ(outsideCopy->asset.GetInstanceID(), asset->GetInstanceID()) << "a reference to an asset stays";
    EXPECT_TRUE(childCopy->IsActiveInHierarchy());
    EXPECT_EQ(user->asset.GetInstanceID(), child->GetInstanceID()) << "the source is unchanged";

    // A single asset is copied alone, its reference kept.
    auto* material = static_cast<Material*>(asset);
    material->SetName("Paint");
    // Refers to a game object, which a lone copy does not take along, so the copy must name the
    // same root.
    material->texture = PPtr<Object>(root->GetInstanceID());
    Object* materialCopy = CloneObject(*material);
    ASSERT_NE(materialCopy, nullptr);
    EXPECT_STREQ(materialCopy->GetName(), "Paint(Clone)");
    EXPECT_EQ(static_cast<Material*>(materialCopy)->texture.GetInstanceID(), root->GetInstanceID());

    Object* placed = InstantiateObject(*root, Vector3f(10, 0, 0), Quaternionf::identity());
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(static_cast<GameObject*>(placed)->GetTransformPtr()->GetPosition().x, 10.0f);

    // The casts give the list one element type. Destroying the three roots takes their children
    // along, while the two assets belong to no hierarchy and are freed on their own.
    for (Object* o : {static_cast<Object*>(root), static_cast<Object*>(rootCopy), placed})
        DestroyObjectImmediate(o);
    Object::DestroyAndFree(materialCopy);
    Object::DestroyAndFree(asset);
    CleanupComponentRequirements();
}

// Copies are created while the clone holds the object-registry lock, so a loading thread never
// sees part of a copied hierarchy registered.
TEST(ObjectsCloneTest, CopiesAreCreatedUnderTheRegistryLock)
{
    SetUpAssetClasses();
    GameObject* root = CreateGameObject("Root", "Transform", (const char*)nullptr);
    GameObject* child = CreateGameObject("Child", "Transform", (const char*)nullptr);
    child->GetTransformPtr()->SetParent(root->GetTransformPtr());
    std::string error;
    ASSERT_NE(AddComponentByName(*child, "AssetUser", &error), nullptr) << error;
    // A component without a game object, so that the copying of a single object is tried as well
    // as that of a hierarchy.
    Object* lone = ClassRegistry::CreateObject(AssetUser::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
    ASSERT_NE(lone, nullptr);

    // Building the originals has already recorded two modes, and only those of the copies should
    // count.
    s_AssetUserModes.clear();
    Object* copy = CloneObject(*root);
    ASSERT_NE(copy, nullptr);
    Object* loneCopy = CloneObject(*lone);
    ASSERT_NE(loneCopy, nullptr);
    // One entry for the component on the copied child and one for the copy of lone, in the order
    // of the two calls.
    EXPECT_EQ(s_AssetUserModes, (std::vector<int>{kCreateObjectLockHeld, kCreateObjectLockHeld}));
    EXPECT_NE(Object::FindLiveObjectLocked(loneCopy->GetInstanceID()), nullptr) << "registered all the same";

    for (Object* o : {static_cast<Object*>(root), copy})
        DestroyObjectImmediate(o);
    Object::DestroyAndFree(lone);
    Object::DestroyAndFree(loneCopy);
    CleanupComponentRequirements();
}
}

#include <cstdarg>
#include <cstdio>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Loading/UnloadUnusedAssetsOperation.h"

namespace
{
std::vector<std::string> s_ConsoleLines;
// Stores one entry for each call and not for each line break. Text beyond 511 characters is cut,
// because vsnprintf keeps room for the terminator.
int KeepConsoleLine(int, const char* format, va_list args)
{
    char line[512];
    vsnprintf(line, sizeof(line), format, args);
    s_ConsoleLines.emplace_back(line);
    return 0;
}

TEST(ObjectsGarbageCollectorTest, UnloadOperationPrintsTheCountThenOneTimingLine)
{
    SetUpAssetClasses();
    Object* lost = NewAsset(TextAsset::kClassID);
    InstanceID lostID = lost->GetInstanceID();
    InstallUnusedAssetCollection();
    // Cleared and hooked just before the operation and unhooked right after it, so the count of
    // two covers the operation's output alone.
    s_ConsoleLines.clear();
    SetConsoleHook(&KeepConsoleLine);
    auto* op = new UnloadUnusedAssetsOperation(false);
    op->IntegrateMainThread();
    SetConsoleHook(nullptr);
    op->Release();

    EXPECT_EQ(Object::FindLiveObjectLocked(lostID), nullptr);
    ASSERT_EQ(s_ConsoleLines.size(), 2u);
    // rfind with position 0 can match only at the start, so this tests a prefix. The line break
    // belongs to the same call and does not make a further entry.
    EXPECT_EQ(s_ConsoleLines[0].rfind("\nUnloading ", 0), 0u) << "the count comes first";
    EXPECT_EQ(s_ConsoleLines[1].rfind("Total: ", 0), 0u);
    EXPECT_NE(s_ConsoleLines[1].find("ms  DeleteObjects: "), std::string::npos);
    CleanupComponentRequirements();
}
}
