/*
 * Puts component lists into broken or unusual states by hand, runs CheckConsistency and checks
 * both the log text and the list that is left. Loaded starts a game object without components,
 * Attach appends to it, and some tests push raw ComponentPair entries to get states that Attach
 * does not produce. Repair then runs the pass with the log captured and returns the text, so a
 * test must finish its setup before calling it. The last test goes the other way and starts the
 * check from the component.
 */
#include "Runtime/Objects/Tests/ObjectTestSupport.h"

namespace
{
class RepairTest : public ObjectModelTest
{
protected:
    // A game object whose component list is filled as a file would leave it.
    GameObject* Loaded(const char* name)
    {
        // Make gives an object with an empty component list, whereas one from MakeGameObject
        // already has a transform. The missing-transform test depends on this.
        GameObject* go = Make<GameObject>(name);
        go->SetSelfActiveInternal(true);
        return go;
    }
    template<class T> T* Attach(GameObject* go)
    {
        // Appends without looking for an existing transform, so two can sit in one list and the
        // call order decides each index.
        T* c = Make<T>();
        go->AddComponentInternal(*c);
        return c;
    }
    std::string Repair(GameObject* go)
    {
        // The capture starts right before the check, so messages logged during setup are not
        // counted.
        LogCapture log;
        go->CheckConsistency();
        return log.Take();
    }
};

TEST_F(RepairTest, DuplicateTransformsMergeIntoTheFirst)
{
    GameObject* go = Loaded("g");
    Transform* first = Attach<Transform>(go);
    MeshFilter* mf = Attach<MeshFilter>(go);
    Transform* second = Attach<Transform>(go);
    GameObject* child = MakeGameObject("child");
    // Parent and child links are set by hand on both sides, because the merge has to move both:
    // the child's parent pointer and the entry in the children list.
    TransformOf(child)->SetParentInternal(second);
    second->GetChildrenInternal().push_back(TransformOf(child));
    // Read before the repair, which destroys the second transform and leaves the pointer unusable.
    InstanceID secondID = second->GetInstanceID();
    std::string out = Repair(go);
    EXPECT_EQ(CountOccurrences(out, "GameObject has multiple Transform components! Merged into single one."), 1);
    ASSERT_EQ(go->GetComponentCount(), 2);
    EXPECT_EQ(&go->GetComponentAtIndex(0), first);
    EXPECT_EQ(&go->GetComponentAtIndex(1), mf);
    EXPECT_EQ(Object::FindOrLoadByInstanceID(secondID), nullptr);
    EXPECT_EQ(TransformOf(child)->GetParent(), first);
    EXPECT_EQ(first->GetChildrenCount(), 1);
}

// The added transform arrives as a component added at run time does: the others hear of it.
TEST_F(RepairTest, MissingTransformIsAddedAtTheFront)
{
    GameObject* go = Loaded("g");
    Attach<MeshFilter>(go);
    // Drops what the setup recorded, so the single OnDidAddComponent entry counted below comes
    // from the repair.
    Hooks().Clear();
    std::string out = Repair(go);
    EXPECT_EQ(CountOccurrences(out, "Transform component could not be found on game object. Adding one!"), 1);
    // The expected message holds this word once, so a total of one rules out a second message
    // about a transform.
    EXPECT_EQ(CountOccurrences(out, "Transform"), 1);
    ASSERT_EQ(go->GetComponentCount(), 2);
    EXPECT_EQ(go->GetComponentClassIDAtIndex(0), Transform::kClassID);
    // Recorded by hand because the repair, not Make, created this transform.
    m_Created.push_back(go->GetComponentAtIndex(0).GetInstanceID());
    EXPECT_EQ(std::count(Hooks().entries.begin(), Hooks().entries.end(), "OnDidAddComponent:g"), 1);
}

TEST_F(RepairTest, PersistentGameObjectKeepsBothTransforms)
{
    GameObject* go = Loaded("g");
    Attach<Transform>(go);
    Attach<Transform>(go);
    // The flag alone separates this case from the merge test: the duplicate is reported but both
    // entries stay. It is cleared again before the expectations run.
    go->SetIsPersistent(true);
    std::string out = Repair(go);
    go->SetIsPersistent(false);
    EXPECT_EQ(CountOccurrences(out, "Prefab has multiple Transform components! Removing them automatically would not be safe."), 1);
    EXPECT_EQ(go->GetComponentCount(), 2);
}

TEST_F(RepairTest, DuplicateMissingMislabelledAndForeignEntries)
{
    GameObject* go = Loaded("g");
    GameObject* other = MakeGameObject("other");
    Transform* t = Attach<Transform>(go);
    MeshFilter* mf = Attach<MeshFilter>(go);
    go->GetComponentContainerInternal().push_back(ComponentPair{33, mf});      // duplicate
    go->GetComponentContainerInternal().push_back(ComponentPair{25, nullptr}); // missing
    MeshFilter* foreign = Make<MeshFilter>();
    foreign->SetGameObjectInternal(other);
    go->GetComponentContainerInternal().push_back(ComponentPair{33, foreign});
    MeshFilter* orphan = Make<MeshFilter>();
    go->GetComponentContainerInternal().push_back(ComponentPair{2, orphan}); // wrong class id, no link
    std::string out = Repair(go);
    EXPECT_EQ(CountOccurrences(out, "Object GameObject (named 'g') has multiple entries of the same MeshFilter component. Removing it!"), 1);
    EXPECT_EQ(CountOccurrences(out, "Component Renderer could not be loaded when loading game object. Cleaning up!"), 1);
    // Only the null entry is reported in these words; the foreign component gets the "Failed to
    // load" message instead.
    EXPECT_EQ(CountOccurrences(out, "could not be loaded"), 1);
    EXPECT_EQ(CountOccurrences(out, "Failed to load component (MeshFilter)! Removing it!"), 1);
    EXPECT_EQ(CountOccurrences(out, "Component (MeshFilter) has a broken GameObject reference. Fixing!"), 1);
    // Six entries went in: t, mf, mf again, a null, foreign and orphan. The second mf, the null
    // and foreign are dropped, which leaves t, mf and orphan at indexes 0 to 2.
    ASSERT_EQ(go->GetComponentCount(), 3);
    EXPECT_EQ(&go->GetComponentAtIndex(0), t);
    EXPECT_EQ(&go->GetComponentAtIndex(2), orphan);
    // The entry was pushed with class id 2; the repair replaces that with the component's real
    // class id.
    EXPECT_EQ(go->GetComponentClassIDAtIndex(2), 33);
    EXPECT_EQ(orphan->GetGameObjectPtr(), go);
    EXPECT_EQ(foreign->GetHideFlags(), 61);
}

TEST_F(RepairTest, UnloadedEntryOfClass17DisappearsSilently)
{
    GameObject* go = Loaded("g");
    Attach<Transform>(go);
    // A null entry of class 25 is logged in the test above, while this one is removed without that
    // message.
    go->GetComponentContainerInternal().push_back(ComponentPair{17, nullptr});
    EXPECT_EQ(Repair(go), "");
    EXPECT_EQ(go->GetComponentCount(), 1);
}

TEST_F(RepairTest, RectTransformWinsAndTakesTheTransformsPlace)
{
    GameObject* parent = MakeGameObject("parent");
    GameObject* go = Loaded("g");
    Transform* t = Attach<Transform>(go);
    Attach<MeshFilter>(go);
    RectTransform* rt = Attach<RectTransform>(go);
    t->SetParentInternal(TransformOf(parent));
    TransformOf(parent)->GetChildrenInternal().push_back(t);
    t->SetLocalPositionDeferred(Vector3f(3, 4, 5));
    std::string out = Repair(go);
    EXPECT_EQ(CountOccurrences(out, "Merged into single one."), 1);
    ASSERT_EQ(go->GetComponentCount(), 2);
    EXPECT_EQ(&go->GetComponentAtIndex(0), rt);
    EXPECT_EQ(rt->GetParent(), TransformOf(parent));
    EXPECT_EQ(TransformOf(parent)->GetChildrenCount(), 1);
    // The rect transform takes over the old transform's slot in the parent's children list, so the
    // parent still has one child.
    EXPECT_EQ(&TransformOf(parent)->GetChild(0), rt);
    EXPECT_EQ(rt->GetLocalPosition(), Vector3f(3, 4, 5));
    EXPECT_EQ(rt->GetAnchoredPosition().x, 3);
}

TEST_F(RepairTest, ComponentReattachesItselfToItsGameObject)
{
    GameObject* go = MakeGameObject("g");
    MeshFilter* mf = Make<MeshFilter>();
    // Only the component knows of the link; the game object's list does not hold it yet. The
    // transform from MakeGameObject has index 0, so the repaired entry lands at 1.
    mf->SetGameObjectInternal(go);
    LogCapture log;
    mf->CheckConsistency();
    EXPECT_EQ(CountOccurrences(log.Take(), "CheckConsistency: GameObject does not reference component MeshFilter. Fixing."), 1);
    EXPECT_EQ(go->GetComponentIndex(mf), 1);
}
}
