/*
 * Runs Transform and RectTransform through small hierarchies and checks stored values, derived
 * world values, and the messages and log lines that each change causes. Three fixtures build on
 * one another: plain transforms, then rect transforms, then settled chains in which a move may
 * skip subtrees. Messages collect in Hooks().entries, shared by all objects of a test, so a test
 * clears that list just before the action it measures. An OnTransformChanged entry ends in a
 * decimal change mask: 1 is position, 2 rotation, 8 scale, and 256 is added when the change came
 * from an ancestor. A new transform starts with 11 pending, so tests that compare exact masks
 * announce once before they attach listeners.
 */
#include "Runtime/Objects/Tests/ObjectTestSupport.h"
#include "Runtime/Objects/GameManager.h"

#include <cmath>
#include <functional>

namespace
{
// Base fixture for the transform tests; the rect and quiet-subtree fixtures derive from it and use
// both helpers.
class TransformTest : public ObjectModelTest
{
protected:
    // Gives the object a MeshFilter, through which its transform messages get recorded. The clear
    // at the end empties the whole shared list, not just the entries for this object, so call it
    // before the action under test and never between the action and its check. The component is
    // returned for tests that remove it later.
    MeshFilter* Listen(GameObject* go)
    {
        MeshFilter* mf = Make<MeshFilter>();
        go->AttachComponent(*mf);
        Hooks().Clear();
        return mf;
    }
    // The tolerance is absolute and applies to x, y and z separately. The deep-chain test passes a
    // wider one because float error builds up over its 100 levels.
    void ExpectNear(const Vector3f& a, const Vector3f& b, float eps = 1e-4f)
    {
        EXPECT_NEAR(a.x, b.x, eps);
        EXPECT_NEAR(a.y, b.y, eps);
        EXPECT_NEAR(a.z, b.z, eps);
    }
};

// The type is a small code derived from the scale at the time it is set. The same transform is
// reused for all cases, so each step also proves that the previous code was replaced.
TEST_F(TransformTest, LocalTransformType)
{
    struct Case { Vector3f scale; int type; };
    Transform* t = Make<Transform>();
    // A factor of 1.00005 is close enough to one to count as unscaled, giving 0. Equal factors
    // give 1 and unequal ones 2. With an odd number of negative factors the result is 6, whether
    // the sizes are equal (-2, -2, -2) or not (-1, 2, 3).
    for (Case c : {Case{{1.00005f, 1, 1}, 0}, Case{{2, 2, 2}, 1}, Case{{-2, -2, -2}, 6}, Case{{1, 2, 3}, 2}, Case{{-1, 2, 3}, 6}})
    {
        t->SetLocalScale(c.scale);
        EXPECT_EQ(t->GetLocalTransformType(), c.type) << c.scale.x << "," << c.scale.y << "," << c.scale.z;
    }
}

// GetLocalToWorldMatrix returns the type of the whole chain, not just of the transform it is
// called on.
TEST_F(TransformTest, TwoNegativeScalesCancelInTheCachedType)
{
    GameObject* parent = MakeGameObject("p");
    GameObject* child = MakeGameObject("c", TransformOf(parent));
    TransformOf(parent)->SetLocalScale(Vector3f(-1, 1, 1));
    TransformOf(child)->SetLocalScale(Vector3f(-1, 1, 1));
    EXPECT_EQ(TransformOf(parent)->GetLocalTransformType(), 6);
    EXPECT_EQ(TransformOf(child)->GetLocalTransformType(), 6);
    Matrix4x4f m;
    // Parent and child are each 6, that is 2 plus 4. The mirroring part 4 cancels over the two
    // levels while the non-uniform part 2 stays, so the child's world type is 2 and the parent
    // alone still reports 6.
    EXPECT_EQ(TransformOf(child)->GetLocalToWorldMatrix(m), 2);
    EXPECT_EQ(TransformOf(parent)->GetLocalToWorldMatrix(m), 6);
}

// Compares the world queries with a product built by hand from the local matrices. Position,
// rotation and scale vary by index with different periods, so swapping or skipping a level would
// change the result.
TEST_F(TransformTest, LongUncachedChainMatchesTheProductOfLocalMatrices)
{
    Transform* parent = nullptr;
    // The product starts from a default-constructed matrix, which has to be the identity for the
    // comparison to hold.
    Matrix4x4f expected;
    Transform* leaf = nullptr;
    for (int i = 0; i < 100; ++i)
    {
        GameObject* go = MakeGameObject("n", parent);
        Transform* t = TransformOf(go);
        t->SetLocalPositionRotationScale(Vector3f(0.1f * i, 1, 0), EulerToQuaternion(Vector3f(0.01f, 0.02f * (i % 3), 0)),
                                         Vector3f(1, i % 7 == 0 ? 1.01f : 1.0f, 1));
        Matrix4x4f local;
        t->GetLocalMatrix(local);
        // Parents multiply from the left, so the new local matrix goes on the right. The other
        // order would apply the transforms leaf first and give another position.
        expected = expected * local;
        parent = leaf = t;
    }
    // No world value has been asked for yet, so this first query has to go through all 100 levels.
    Matrix4x4f m;
    leaf->GetLocalToWorldMatrix(m);
    EXPECT_TRUE(Matrix4x4f::NearlyEqual(m, expected, 1e-3f));
    ExpectNear(leaf->GetPosition(), m.GetPosition(), 1e-3f);
    // Deeper than the root-down queries hold in one pass.
    ExpectNear(leaf->InverseTransformPoint(leaf->TransformPoint(Vector3f(0.5f, -2, 3))), Vector3f(0.5f, -2, 3), 1e-3f);
    // The leaf's own world position must map back to its local origin.
    ExpectNear(leaf->InverseTransformPoint(m.GetPosition()), Vector3f(0, 0, 0), 1e-3f);
    // The 3x3 matrix has to match the upper left part of the 4x4 product, including the 1.01
    // stretch in y that every seventh node adds.
    Matrix3x3f rs = leaf->GetWorldRotationScaleMatrix();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(rs.Get(r, c), expected.Get(r, c), 1e-3f) << r << "," << c;
    // Cached now: a second query is the same.
    Matrix4x4f again;
    // A tolerance of 0 demands the very same numbers, which a result computed along a different
    // route could miss by rounding.
    leaf->GetLocalToWorldMatrix(again);
    EXPECT_TRUE(Matrix4x4f::NearlyEqual(m, again, 0));
}

// Covers the refusals, the call that changes nothing, and the two modes of a real move: keeping
// world values or keeping local values.
TEST_F(TransformTest, SetParentRules)
{
    GameObject* a = MakeGameObject("a");
    GameObject* b = MakeGameObject("b", TransformOf(a));
    GameObject* c = MakeGameObject("c");
    Listen(a);
    Listen(b);
    Listen(c);
    // Moving a below its own child, or below itself, would close a loop in the parent chain, so
    // both return false. Setting the parent that b already has succeeds, yet nothing may be
    // announced for any of the three calls.
    EXPECT_FALSE(TransformOf(a)->SetParent(TransformOf(b)));
    EXPECT_FALSE(TransformOf(a)->SetParent(TransformOf(a)));
    EXPECT_TRUE(TransformOf(b)->SetParent(TransformOf(a)));
    EXPECT_TRUE(Hooks().entries.empty());

    TransformOf(a)->SetLocalPositionRotationScale(Vector3f(1, 2, 3), EulerToQuaternion(Vector3f(0.3f, 0.2f, 0.1f)), Vector3f(2, 2, 2));
    TransformOf(b)->SetLocalPosition(Vector3f(1, 0, 0));
    Vector3f before;
    Quaternionf rotBefore;
    // The world position here is a's position plus the rotated and doubled local offset (1, 0, 0),
    // so the move must rewrite b's local position, rotation and scale to keep it under c.
    TransformOf(b)->GetPositionAndRotation(before, rotBefore);
    Hooks().Clear();
    EXPECT_TRUE(TransformOf(b)->SetParent(TransformOf(c), kWorldPositionStays));
    ExpectNear(TransformOf(b)->GetPosition(), before);
    Quaternionf rotAfter = TransformOf(b)->GetRotation();
    // A quaternion and its negation are the same rotation, so the dot product may come out as 1 or
    // -1, and only its size is compared.
    EXPECT_NEAR(std::fabs(Dot(rotAfter, rotBefore)), 1.0f, 1e-4f);
    // c is unscaled, so the factor 2 that b used to inherit from a must now sit in b's own local
    // scale.
    ExpectNear(TransformOf(b)->GetWorldScaleLossy(), Vector3f(2, 2, 2));
    // The moved object hears of the change before it happens, and the new parent hears of its
    // child list last. The old parent a is told exactly once as well. The counts search one
    // printed string of all entries, which also works for entries in the middle.
    EXPECT_EQ(Hooks().entries.front(), "OnBeforeTransformParentChanged:b");
    EXPECT_EQ(Hooks().entries.back(), "OnTransformChildrenChanged:c");
    EXPECT_EQ(CountOccurrences(::testing::PrintToString(Hooks().entries), "OnTransformChildrenChanged:a"), 1);
    EXPECT_EQ(CountOccurrences(::testing::PrintToString(Hooks().entries), "OnTransformParentChanged:b"), 1);
    EXPECT_EQ(TransformOf(a)->GetChildrenCount(), 0);

    Vector3f local = TransformOf(b)->GetLocalPosition();
    // A null parent makes b a root. In this mode the local position is kept, so the world position
    // may change.
    EXPECT_TRUE(TransformOf(b)->SetParent(nullptr, kLocalPositionStays));
    ExpectNear(TransformOf(b)->GetLocalPosition(), local);
    EXPECT_EQ(TransformOf(c)->GetChildrenCount(), 0);
}

// While a parent is being deactivated its hierarchy is locked. The attempt is made from inside a
// component's deactivation hook, the moment at which user code could run into this.
TEST_F(TransformTest, SetParentDuringActivationIsRefused)
{
    GameObject* parent = MakeGameObject("parent");
    GameObject* child = MakeGameObject("child", TransformOf(parent));
    GameObject* other = MakeGameObject("other");
    // The hook lambda captures nothing, so it reaches its target and hands back its result through
    // static variables.
    static Transform* s_Other;
    s_Other = TransformOf(other);
    static bool s_Result;
    MeshFilter* mf = Make<MeshFilter>();
    parent->AddComponentInternal(*mf);
    mf->onDeactivate = [](MeshFilter* self) {
        s_Result = self->GetGameObject().GetTransformPtr()->GetChild(0).SetParent(s_Other);
    };
    LogCapture log;
    parent->SetActive(false);
    // s_Result is false from the start, so it is the single log line that shows the call was made
    // and turned down.
    EXPECT_EQ(CountOccurrences(log.Take(), "Cannot change GameObject hierarchy while activating or deactivating the parent."), 1);
    EXPECT_FALSE(s_Result);
    EXPECT_EQ(TransformOf(child)->GetParent(), TransformOf(parent));
}

// The target index counts positions in the list after the move. Starting from a, b, c the order
// becomes b, c, a, then a, b, c again, then a, c, b.
TEST_F(TransformTest, SiblingOrder)
{
    GameObject* root = MakeGameObject("root");
    Transform* r = TransformOf(root);
    Transform* a = TransformOf(MakeGameObject("a", r));
    Transform* b = TransformOf(MakeGameObject("b", r));
    Transform* c = TransformOf(MakeGameObject("c", r));
    // An index past the end is clamped to the last position, here 2, so the largest int means
    // "move to the end".
    a->MoveToSiblingPosition(2147483647, true);
    EXPECT_EQ(&r->GetChild(2), a);
    a->MoveToSiblingPosition(0, true);
    EXPECT_EQ(&r->GetChild(0), a);
    c->MoveToSiblingPosition(1, false);
    EXPECT_EQ(&r->GetChild(1), c);
    EXPECT_EQ(&r->GetChild(2), b);
    r->MoveToSiblingPosition(0, true); // no parent: nothing
}

// Follows one change from the setter to the listeners, first with setters that announce at once
// and then with deferred ones that only collect pending bits.
TEST_F(TransformTest, ChangeAnnouncementReachesListenersAndDescendants)
{
    GameObject* root = MakeGameObject("root");
    GameObject* child = MakeGameObject("child", TransformOf(root));
    // New transforms carry pending position, rotation and scale changes until announced once.
    EXPECT_EQ(TransformOf(child)->GetPendingChanges(), 11);
    // Announcing on the root also clears the pending bits of the child, so the masks checked below
    // hold nothing left over from creation.
    TransformOf(root)->SendPendingTransformChanges();
    EXPECT_EQ(TransformOf(child)->GetPendingChanges(), 0);
    Listen(root);
    Listen(child);
    TransformOf(root)->SetLocalPosition(Vector3f(1, 0, 0));
    // The root hears 1 for its own position. The child hears 257, which is 256 for a change that
    // came from above plus 1, because its world position moved with the root.
    EXPECT_EQ(Hooks().entries, (std::vector<std::string>{"OnTransformChanged:root:1", "OnTransformChanged:child:257"}));
    Hooks().Clear();
    TransformOf(root)->SetLocalPosition(Vector3f(1, 0, 0)); // unchanged: nothing
    EXPECT_TRUE(Hooks().entries.empty());
    // Deferred setters store the value and mark the change but send nothing until
    // SendPendingTransformChanges is called.
    TransformOf(child)->SetLocalScaleDeferred(Vector3f(2, 2, 2));
    TransformOf(root)->SetLocalRotationDeferred(Quaternionf(0, 0, 0, 1)); // within tolerance: nothing
    EXPECT_EQ(TransformOf(root)->GetPendingChanges(), 0);
    TransformOf(root)->SendPendingTransformChanges();
    // The root has nothing pending, so it stays silent and adds no 256 for the child. The walk
    // still goes down and delivers the child's own scale change, 8.
    EXPECT_EQ(Hooks().entries, (std::vector<std::string>{"OnTransformChanged:child:8"}));
}

// A scale stored without notification tells no one; the next notice carries the scale change,
// once, and world values follow it.
TEST_F(TransformTest, ScaleStoredWithoutNotificationRidesOnTheNextNotice)
{
    GameObject* root = MakeGameObject("root");
    GameObject* child = MakeGameObject("child", TransformOf(root));
    // The offset of 1 along x makes the root's scale visible in the child's world position: 1 at
    // first, 3 after scaling.
    child->GetTransformPtr()->SetLocalPosition(Vector3f(1, 0, 0));
    TransformOf(root)->SendPendingTransformChanges();
    Listen(root);
    Listen(child);
    // This query fills the cached world value. If the later notice did not invalidate it, the
    // final position would still read 1.
    ExpectNear(TransformOf(child)->GetPosition(), Vector3f(1, 0, 0)); // cached
    TransformOf(root)->SetLocalScaleWithoutNotification(Vector3f(3, 3, 3));
    EXPECT_TRUE(Hooks().entries.empty());
    EXPECT_EQ(TransformOf(root)->GetLocalScale(), Vector3f(3, 3, 3));
    EXPECT_EQ(TransformOf(root)->GetLocalTransformType(), 1); // uniform scale
    // The caller reports rotation (2) only. The stored scale adds 8, so the root hears 10. For the
    // child, rotation or scale above also moves its position, which gives 256 + 1 + 2 + 8 = 267.
    TransformOf(root)->NotifyTransformChanged(0x2);
    EXPECT_EQ(Hooks().entries, (std::vector<std::string>{"OnTransformChanged:root:10", "OnTransformChanged:child:267"}));
    ExpectNear(TransformOf(child)->GetPosition(), Vector3f(3, 0, 0));
    Hooks().Clear();
    // The scale bit was used up by the previous notice, so there is nothing left to send.
    TransformOf(root)->SendPendingTransformChanges();
    EXPECT_TRUE(Hooks().entries.empty());
}

// Deeper than the walk keeps on the call stack: every node still hears the move once, in
// pre-order, and a branch after the deep part is reached after it.
TEST_F(TransformTest, ChangeAnnouncementWalksDeepHierarchiesInOrder)
{
    // The chain is n0 to n44, with a second branch hanging from n2.
    const int kDepth = 45;
    std::vector<std::string> names;
    GameObject* root = nullptr;
    Transform* parent = nullptr;
    Transform* branchAt = nullptr;
    for (int i = 0; i < kDepth; ++i)
    {
        names.push_back("n" + std::to_string(i));
        GameObject* go = MakeGameObject(names.back().c_str(), parent);
        if (i == 0)
            root = go;
        if (i == 2)
            branchAt = TransformOf(go);
        parent = TransformOf(go);
    }
    // late is created after n3, so it is the second child of n2 and comes after the whole deep
    // branch in pre-order.
    GameObject* late = MakeGameObject("late", branchAt);
    GameObject* leaf = parent->GetGameObjectPtr();
    // This has to come before the listeners hear anything, or the 11 pending since creation would
    // mix into the masks expected below.
    TransformOf(root)->SendPendingTransformChanges();
    for (Transform* t = TransformOf(leaf); t != nullptr; t = t->GetParent())
        Listen(t->GetGameObjectPtr());
    Listen(late);

    TransformOf(root)->SetLocalPosition(Vector3f(1, 2, 3));
    std::vector<std::string> expected;
    // The root reports its own change as 1 and all nodes below report 257. Comparing the full list
    // catches a node that is missed or told twice, and also a wrong order.
    for (size_t i = 0; i < names.size(); ++i)
        expected.push_back("OnTransformChanged:" + names[i] + (i == 0 ? ":1" : ":257"));
    expected.push_back("OnTransformChanged:late:257");
    EXPECT_EQ(Hooks().entries, expected);
    ExpectNear(TransformOf(leaf)->GetPosition(), Vector3f(1, 2, 3));
    ExpectNear(TransformOf(late)->GetPosition(), Vector3f(1, 2, 3));
}

// The two children named "a" are the point of this setup: only the second has a child "b", so a
// lookup that settles on the first match at each level would fail.
TEST_F(TransformTest, PathLookups)
{
    GameObject* root = MakeGameObject("root");
    Transform* r = TransformOf(root);
    Transform* a1 = TransformOf(MakeGameObject("a", r));
    Transform* a2 = TransformOf(MakeGameObject("a", r));
    Transform* b = TransformOf(MakeGameObject("b", a2));
    // An empty path is the transform itself, and going up from a root finds nothing.
    EXPECT_EQ(r->FindByRelativePath("", false), r);
    EXPECT_EQ(r->FindByRelativePath("../x", false), nullptr);
    EXPECT_EQ(r->FindByRelativePath("a", false), a1);
    // The first "a" has no "b", so the search has to go on to the next sibling of the same name.
    EXPECT_EQ(r->FindByRelativePath("a/b", false), b);
    EXPECT_EQ(b->FindByRelativePath("..", false), a2);
    EXPECT_EQ(b->FindByRelativePath("../../a", false), a1);
    // Names are compared whole: "ab" matches neither "a" nor "a" followed by "b".
    EXPECT_EQ(r->FindByRelativePath("ab", false), nullptr);
    // A leading slash ties the first name to a root object. Without it, as in "a/b" below, the
    // path may start further down in a hierarchy.
    EXPECT_EQ(Transform::FindByRootPath("/root/a/b"), b);
    EXPECT_EQ(Transform::FindByRootPath("/a"), nullptr); // roots only
    EXPECT_EQ(Transform::FindByRootPath("a/b"), b);
    EXPECT_EQ(Transform::FindByRootPath("/"), nullptr);
    std::string path;
    // The transform given as the start is left out of the path. With null the path runs from the
    // topmost ancestor, without a leading slash. The second call replaces the text in the string
    // and does not append to it.
    b->BuildNamePath(r, path);
    EXPECT_EQ(path, "a/b");
    b->BuildNamePath(nullptr, path);
    EXPECT_EQ(path, "root/a/b");
}

// Damages the links by hand in both directions, as broken data could, and expects the check to
// bring child lists and parent pointers back into agreement.
TEST_F(TransformTest, ConsistencyCheckRepairsChildLists)
{
    GameObject* root = MakeGameObject("root");
    GameObject* other = MakeGameObject("other");
    Transform* r = TransformOf(root);
    Transform* good = TransformOf(MakeGameObject("good", r));
    Transform* foreign = TransformOf(MakeGameObject("foreign", TransformOf(other)));
    // Together with the link from creation the list is now good, null, good, foreign, good.
    r->GetChildrenInternal().push_back(nullptr);
    r->GetChildrenInternal().push_back(good);
    r->GetChildrenInternal().push_back(foreign);
    r->GetChildrenInternal().push_back(good);
    Transform* lost = TransformOf(MakeGameObject("lost"));
    // Sets just the parent pointer: lost names r as its parent while r does not list it. The check
    // on lost, not the one on r, mends this by adding the link.
    lost->SetParentInternal(r);
    LogCapture log;
    r->CheckConsistency();
    lost->CheckConsistency();
    std::string out = log.Take();
    EXPECT_EQ(CountOccurrences(out, "CheckConsistency: Transform child can't be loaded"), 1);
    EXPECT_EQ(CountOccurrences(out, "CheckConsistency: Transform child has another parent"), 1);
    // Two surplus links to good are removed but reported in one message. What remains is good,
    // followed by lost at the end.
    EXPECT_EQ(CountOccurrences(out, "CheckConsistency: Transform child is linked multiple times to parent; removed extraneous links from parent"), 1);
    ASSERT_EQ(r->GetChildrenCount(), 2);
    EXPECT_EQ(&r->GetChild(0), good);
    EXPECT_EQ(&r->GetChild(1), lost);
}

// Parent pointers and child lists both form a closed ring here, so a walk up the parents would not
// end by itself.
TEST_F(TransformTest, ConsistencyCheckCutsParentLoopsAndNonFiniteValues)
{
    Transform* a = TransformOf(MakeGameObject("a"));
    Transform* b = TransformOf(MakeGameObject("b"));
    a->SetLocalPosition(Vector3f(NAN, 1, INFINITY));
    a->SetParentInternal(b);
    b->SetParentInternal(a);
    a->GetChildrenInternal().push_back(b);
    b->GetChildrenInternal().push_back(a);
    LogCapture log;
    // The check on a cuts a's parent pointer and leaves b under a. By the time b is checked the
    // loop is gone, so it logs no second loop; it only drops a from its child list, since a no
    // longer names b as its parent.
    a->CheckConsistency();
    b->CheckConsistency();
    EXPECT_EQ(CountOccurrences(log.Take(), "parent chain loops"), 1);
    EXPECT_EQ(a->GetParent(), nullptr);
    // Non-finite components are replaced one by one: NaN and infinity become 0 while the finite 1
    // in y stays.
    EXPECT_EQ(a->GetLocalPosition(), Vector3f(0, 1, 0));
    EXPECT_EQ(b->GetDepth(), 1);
    EXPECT_EQ(b->GetChildrenCount(), 0);
    EXPECT_EQ(a->GetChildrenCount(), 1);
}

// An axis scaled to 0 has no inverse. A plain division would turn 5 / 0 into infinity, which would
// then spread into everything computed from it.
TEST_F(TransformTest, ZeroScaleInversesGiveZeroNotInfinity)
{
    GameObject* parent = MakeGameObject("p");
    GameObject* child = MakeGameObject("c", TransformOf(parent));
    TransformOf(parent)->SetLocalScale(Vector3f(0, 1, 1));
    // x collapses to 0, while the unscaled y passes through as 2.
    Vector3f p = TransformOf(child)->InverseTransformPoint(Vector3f(5, 2, 3));
    EXPECT_EQ(p.x, 0);
    EXPECT_FLOAT_EQ(p.y, 2);
    Matrix4x4f w = TransformOf(child)->GetWorldToLocalMatrix();
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(std::isfinite(w[i]));
    EXPECT_EQ(TransformOf(child)->GetLocalEulerAngles(), Vector3f(0, 0, 0));
}

// Uses a parent that is moved, rotated and scaled, so a setter that forgets one of the three steps
// when converting from world to local is caught.
TEST_F(TransformTest, WorldQueriesAndSetters)
{
    GameObject* parent = MakeGameObject("p");
    GameObject* child = MakeGameObject("c", TransformOf(parent));
    Transform* pt = TransformOf(parent);
    Transform* ct = TransformOf(child);
    // EulerToQuaternion takes radians, here a quarter turn about y. SetLocalEulerAngles further
    // down takes degrees.
    pt->SetLocalPositionRotationScale(Vector3f(1, 2, 3), EulerToQuaternion(Vector3f(0, 1.5707964f, 0)), Vector3f(2, 2, 2));
    // The offset from the parent is (3, 2, 1). To store it as a local position it has to be turned
    // back by the parent's rotation and halved for its scale.
    ct->SetPosition(Vector3f(4, 4, 4));
    ExpectNear(ct->GetPosition(), Vector3f(4, 4, 4));
    ExpectNear(pt->TransformPoint(pt->InverseTransformPoint(Vector3f(7, -1, 2))), Vector3f(7, -1, 2));
    ExpectNear(ct->InverseTransformDirection(ct->TransformDirection(Vector3f(0, 0, 1))), Vector3f(0, 0, 1));
    Quaternionf world = EulerToQuaternion(Vector3f(0.2f, 0.3f, 0.4f));
    ct->SetRotationNormalized(world);
    EXPECT_NEAR(std::fabs(Dot(ct->GetRotation(), world)), 1.0f, 1e-4f);
    Matrix4x4f l2w, w2l;
    ct->GetLocalToWorldMatrix(l2w);
    w2l = ct->GetWorldToLocalMatrix();
    EXPECT_TRUE(Matrix4x4f::NearlyEqual(l2w * w2l, Matrix4x4f::identity, 1e-4f));
    ct->SetLocalEulerAngles(Vector3f(10, 20, 30));
    ExpectNear(ct->GetLocalEulerAngles(), Vector3f(10, 20, 30), 1e-3f);
    // A zero axis cannot be normalized, so the call must leave the rotation as it was.
    ct->RotateAround(Vector3f(0, 0, 0), 1.0f); // no axis: nothing
    ExpectNear(ct->GetLocalEulerAngles(), Vector3f(10, 20, 30), 1e-3f);
    EXPECT_TRUE(ct->IsSelfOrDescendantOf(pt));
    EXPECT_FALSE(pt->IsSelfOrDescendantOf(ct));
}

// Writes a transform, reads it back into a second one, and fixes the order and the flags of the
// fields, on which the stored layout depends.
TEST_F(TransformTest, TransferBody)
{
    GameObject* parent = MakeGameObject("p");
    GameObject* child = MakeGameObject("c", TransformOf(parent));
    Transform* pt = TransformOf(parent);
    pt->SetLocalScale(Vector3f(2, 2, 2));
    MemoryTransfer w(false);
    pt->Transfer(w);
    // Every step is a field name and its flags in decimal. 65601 is 0x10041, the value the remap
    // test at the end expects for the game object and child references, and 65537 is 0x10001,
    // expected there for the father.
    EXPECT_EQ(w.steps, (std::vector<std::string>{"m_GameObject:65601", "m_FileID:1", "m_PathID:1", "m_LocalRotation:2099200", "x:0", "y:0",
                                                 "z:0", "w:0", "m_LocalPosition:2099200", "x:0", "y:0", "z:0", "m_LocalScale:2099200",
                                                 "x:0", "y:0", "z:0", "m_Children:65601", "data:0", "m_FileID:1", "m_PathID:1",
                                                 "m_Father:65537", "m_FileID:1", "m_PathID:1"}));
    Transform* copy = Make<Transform>();
    // Rewinding with true turns the same recorded data into the source for reading.
    w.Rewind(true);
    copy->Transfer(w);
    // The type is not among the steps above, so it has to be derived again from the scale (2, 2,
    // 2) that was read.
    EXPECT_EQ(copy->GetLocalTransformType(), 1);
    ASSERT_EQ(copy->GetChildrenCount(), 1);
    EXPECT_EQ(&copy->GetChild(0), TransformOf(child));
    EXPECT_EQ(copy->GetParent(), nullptr);
    EXPECT_EQ(&copy->GetGameObject(), parent);
    // The copy now names the child and game object that belong to pt. Both links are dropped so
    // that it does not go on referring to objects owned by another transform.
    copy->GetChildrenInternal().clear();
    copy->SetGameObjectInternal(nullptr);

    // With this flag the pass ends at the z of the local scale: neither the children nor the
    // father are visited.
    MemoryTransfer noRefs(false, 0x40);
    pt->Transfer(noRefs);
    EXPECT_EQ(noRefs.steps.back(), "z:0");
}

// ---------------------------------------------------------------------------------------
// RectTransform
// ---------------------------------------------------------------------------------------
class RectTransformTest : public TransformTest
{
protected:
    // Builds the object the way a loader does, through the internal calls. Both sides of the
    // parent link must be set by hand, the parent's child list and the child's parent pointer,
    // because SetParent with its messages and position handling is not used.
    GameObject* MakeRect(const char* name, Transform* parent)
    {
        GameObject* go = Make<GameObject>(name);
        RectTransform* t = Make<RectTransform>();
        go->AddComponentInternal(*t);
        if (parent)
        {
            parent->GetChildrenInternal().push_back(t);
            t->SetParentInternal(parent);
        }
        go->SetSelfActiveInternal(true);
        go->PostLoadActivate(3);
        return go;
    }
    RectTransform* RectOf(GameObject* go) { return RectTransform::AsRectTransform(go->GetTransformPtr()); }
};

// The size along each axis is the anchor span times the parent's size plus the size delta. The
// rectangle is given relative to the pivot, which sits in the middle by default.
TEST_F(RectTransformTest, RectsFollowAnchorsAndSizeDelta)
{
    GameObject* parent = MakeRect("parent", nullptr);
    RectTransform* p = RectOf(parent);
    // Without a parent the default size of 100 by 100 counts alone, and the centered pivot puts
    // the corner at -50, -50.
    EXPECT_EQ(p->GetRect(), (RectF{-50, -50, 100, 100}));
    GameObject* child = MakeRect("child", p);
    RectTransform* c = RectOf(child);
    c->UpdateRect();
    EXPECT_EQ(c->GetLocalPosition(), Vector3f(0, 0, 0));
    EXPECT_EQ(c->GetRect(), (RectF{-50, -50, 100, 100}));
    // Anchors 0 to 1 span the parent's full 100. A size delta of 0 then gives 100, and -20 gives
    // 80.
    c->SetAnchorMin(Vector2f(0, 0));
    c->SetAnchorMax(Vector2f(1, 1));
    c->SetSizeDelta(Vector2f(0, 0));
    EXPECT_EQ(c->GetRect().width, 100);
    c->SetSizeDelta(Vector2f(-20, -20));
    EXPECT_EQ(c->GetRect().width, 80);
    EXPECT_EQ(c->GetRect().height, 80);

    GameObject* plain = MakeGameObject("plain");
    // A plain transform has no rectangle to anchor to, so the size is just the size delta. 30 by
    // 40 around its center starts at -15, -20.
    GameObject* under = MakeRect("under", TransformOf(plain));
    RectOf(under)->SetSizeDelta(Vector2f(30, 40));
    EXPECT_EQ(RectOf(under)->GetRect(), (RectF{-15, -20, 30, 40}));
}

// Position is held twice, as local and as anchored position, and a change to the local one has to
// be carried over. With the default centered anchors the two agree in x and y.
TEST_F(RectTransformTest, LocalPositionChangesReDeriveTheAnchoredPosition)
{
    GameObject* parent = MakeRect("parent", nullptr);
    GameObject* child = MakeRect("child", RectOf(parent));
    RectTransform* c = RectOf(child);
    c->UpdateRect();
    c->SetLocalPosition(Vector3f(10, 5, 0));
    EXPECT_EQ(c->GetAnchoredPosition().x, 10);
    EXPECT_EQ(c->GetAnchoredPosition().y, 5);
    // A notice marked as an engine refresh must leave the anchored position alone.
    c->NotifyTransformChanged(kChangedByEngineRefresh | kPositionChanged);
    EXPECT_EQ(c->GetAnchoredPosition().x, 10);
}

// The child is stretched over the parent, so resizing the parent resizes both, and the child has
// to be told before the parent.
TEST_F(RectTransformTest, DimensionMessagesGoToTheDeepestFirst)
{
    GameObject* parent = MakeRect("parent", nullptr);
    GameObject* child = MakeRect("child", RectOf(parent));
    RectOf(child)->SetAnchorMin(Vector2f(0, 0));
    RectOf(child)->SetAnchorMax(Vector2f(1, 1));
    Listen(parent);
    Listen(child);
    RectOf(parent)->SetSizeDelta(Vector2f(200, 200));
    std::vector<std::string> dims;
    // The resize may record other messages too, so only entries that begin with this message name
    // are kept; rfind with position 0 tests the start of the string.
    for (const std::string& e : Hooks().entries)
        if (e.rfind("OnRectTransformDimensionsChange", 0) == 0)
            dims.push_back(e);
    EXPECT_EQ(dims, (std::vector<std::string>{"OnRectTransformDimensionsChange:child", "OnRectTransformDimensionsChange:parent"}));
    Hooks().Clear();
    RectOf(parent)->SetSizeDelta(Vector2f(200, 200)); // unchanged: nothing
    EXPECT_TRUE(Hooks().entries.empty());
}

// The removal notice runs from the parent down, the opposite of the dimension message.
TEST_F(RectTransformTest, DeactivationTellsTheWholeHierarchyItsRectIsRemoved)
{
    GameObject* parent = MakeRect("parent", nullptr);
    GameObject* child = MakeRect("child", RectOf(parent));
    Listen(parent);
    Listen(child);
    RectOf(parent)->Deactivate(0); // only the deprecated deactivation announces it
    EXPECT_TRUE(Hooks().entries.empty());
    RectOf(parent)->Deactivate(kDeprecatedDeactivate);
    EXPECT_EQ(Hooks().entries, (std::vector<std::string>{"OnRectTransformRemoved:parent", "OnRectTransformRemoved:child"}));
}

// A move announced from the top skips subtrees where nothing would react. Each case settles
// root -> mid -> leaf (announced once and moved once, so the move skips mid), changes something
// below, moves the root again and checks that the change was seen as the full walk sees it.
class QuietSubtreeTest : public RectTransformTest
{
protected:
    // Three objects in one line. mid is the one whose quiet state is checked, and the changes are
    // made at or below leaf.
    struct Chain
    {
        GameObject* root;
        GameObject* mid;
        GameObject* leaf;
    };
    // Returns a chain whose root already stands at x = 3 and whose mid is quiet. The pending 11
    // must be announced first and the move must follow, since it is that move that finds nothing
    // to do below.
    Chain MakeChain(bool rect)
    {
        auto node = [&](const char* name, Transform* parent) { return rect ? MakeRect(name, parent) : MakeGameObject(name, parent); };
        Chain c;
        c.root = node("root", nullptr);
        c.mid = node("mid", TransformOf(c.root));
        c.leaf = node("leaf", TransformOf(c.mid));
        TransformOf(c.root)->SendPendingTransformChanges();
        MoveRoot(c);
        Hooks().Clear();
        return c;
    }
    // Adds 3 to x each time, so the root is at 3 after MakeChain and at 6 after one more move. The
    // expected positions in the cases rest on these numbers.
    void MoveRoot(const Chain& c)
    {
        Transform* t = TransformOf(c.root);
        t->SetLocalPosition(t->GetLocalPosition() + Vector3f(3, 0, 0));
    }
    // The name is searched for with a colon on both sides, so only the object field of an entry
    // can match and not a longer name that contains it.
    std::vector<std::string> Heard(const char* name)
    {
        std::vector<std::string> out;
        for (const std::string& e : Hooks().entries)
            if (e.rfind("OnTransformChanged:", 0) == 0 && e.find(std::string(":") + name + ":") != std::string::npos)
                out.push_back(e);
        return out;
    }
};

TEST_F(QuietSubtreeTest, SettledHierarchiesAreSkippedAndListenersStillHearTheMove)
{
    for (bool rect : {false, true})
    {
        Chain c = MakeChain(rect);
        EXPECT_TRUE(TransformOf(c.mid)->IsQuietForAncestorMoves()) << rect;
        MeshFilter* mf = Listen(c.leaf);
        // Adding a listener at the leaf must end the quiet state of mid at once, before any move,
        // or the next walk would pass the listener by.
        EXPECT_FALSE(TransformOf(c.mid)->IsQuietForAncestorMoves()) << rect;
        MoveRoot(c);
        EXPECT_EQ(Heard("leaf"), (std::vector<std::string>{"OnTransformChanged:leaf:257"})) << rect;

        // Gone again: the next move hears nothing and the subtree is skipped once more.
        c.leaf->RemoveComponentAtIndex(c.leaf->GetComponentIndex(mf));
        // Clears the list so that the entry from the previous move is not taken for a new one.
        Hooks().Clear();
        MoveRoot(c);
        EXPECT_TRUE(Heard("leaf").empty()) << rect;
        EXPECT_TRUE(TransformOf(c.mid)->IsQuietForAncestorMoves()) << rect;
        // Once removed from the game object the component has no owner left to free it, so the
        // test does it.
        Object::DestroyAndFree(mf);
    }
}

// Each row makes one kind of change under a quiet subtree and states what the next move of the
// root must bring about. A new way to change something below a transform that a move should react
// to belongs in this table.
TEST_F(QuietSubtreeTest, ChangesBelowASkippedSubtreeAreSeenOnTheNextMove)
{
    // rect selects the kind of transforms in the chain. The two steps are std::function because
    // the lambdas use the fixture's helpers.
    struct Case
    {
        const char* name;
        bool rect;
        std::function<void(Chain&)> change;
        std::function<void(Chain&)> expect;
    };
    const Case cases[] = {
        // A rect transform already listens, so a second listener leaves the object's message mask as it was.
        {"listener beside a rect transform", true, [&](Chain& c) { Listen(c.leaf); },
         [&](Chain&) { EXPECT_EQ(Heard("leaf"), (std::vector<std::string>{"OnTransformChanged:leaf:257"})); }},
        // Loaders add components without the supported-messages check.
        {"listener added by a loader", true,
         [&](Chain& c) {
             MeshFilter* mf = Make<MeshFilter>();
             c.leaf->AddComponentInternal(*mf);
         },
         [&](Chain&) { EXPECT_EQ(Heard("leaf"), (std::vector<std::string>{"OnTransformChanged:leaf:257"})); }},
        {"listening subtree re-parented below", false,
         [&](Chain& c) {
             GameObject* other = MakeGameObject("other");
             Listen(other);
             ASSERT_TRUE(TransformOf(other)->SetParent(TransformOf(c.leaf), kLocalPositionStays));
             Hooks().Clear();
         },
         [&](Chain&) { EXPECT_EQ(Heard("other"), (std::vector<std::string>{"OnTransformChanged:other:257"})); }},
        {"listening child linked by hand, as cloning does", false,
         [&](Chain& c) {
             GameObject* other = MakeGameObject("other", TransformOf(c.leaf));
             Listen(other);
         },
         // Its own pending changes, never announced, come with the move.
         [&](Chain&) { EXPECT_EQ(Heard("other"), (std::vector<std::string>{"OnTransformChanged:other:11"})); }},
        {"cached world matrix", false,
         [&](Chain& c) { EXPECT_EQ(TransformOf(c.leaf)->GetLocalToWorldMatrix().GetPosition(), Vector3f(3, 0, 0)); },
         [&](Chain& c) { EXPECT_EQ(TransformOf(c.leaf)->GetLocalToWorldMatrix().GetPosition(), Vector3f(6, 0, 0)); }},
        {"changed flag cleared", false, [&](Chain& c) { TransformOf(c.leaf)->SetHasChanged(false); },
         [&](Chain& c) { EXPECT_TRUE(TransformOf(c.leaf)->GetHasChanged()); }},
        {"deferred local change", false, [&](Chain& c) { TransformOf(c.leaf)->SetLocalPositionDeferred(Vector3f(1, 2, 0)); },
         [&](Chain& c) {
             // The leaf is at (1, 2, 0) under a root that has moved to x = 6, so its world
             // position is (7, 2, 0), and the deferred change counts as announced.
             EXPECT_EQ(TransformOf(c.leaf)->GetPendingChanges(), 0);
             EXPECT_EQ(TransformOf(c.leaf)->GetLocalToWorldMatrix().GetPosition(), Vector3f(7, 2, 0));
         }},
        // The rect transform takes its anchored position from a local position set without a word;
        // an engine refresh in between does not make it do so, nor may it make it skipped.
        {"rect moved silently", true, [&](Chain& c) { TransformOf(c.leaf)->SetPositionSilently(Vector3f(10, 4, 0)); },
         [&](Chain& c) {
             // World x 10 was set while the root stood at 3, so the local x is 7. The root's later
             // move does not alter that, and the anchored position has to take the value over.
             EXPECT_FLOAT_EQ(RectOf(c.leaf)->GetAnchoredPosition().x, 7);
             EXPECT_FLOAT_EQ(RectOf(c.leaf)->GetAnchoredPosition().y, 4);
         }},
        {"rect moved silently, then refreshed", true,
         [&](Chain& c) {
             TransformOf(c.leaf)->SetPositionSilently(Vector3f(10, 4, 0));
             TransformOf(c.root)->NotifyTransformChanged(kChangedByEngineRefresh | kPositionChanged);
             // The refresh alone has not carried the new position over, so the anchored x is still
             // 0; the move that follows must turn it into 7.
             EXPECT_FLOAT_EQ(RectOf(c.leaf)->GetAnchoredPosition().x, 0);
         },
         [&](Chain& c) { EXPECT_FLOAT_EQ(RectOf(c.leaf)->GetAnchoredPosition().x, 7); }},
        {"rect position from its rectangle pending", true,
         [&](Chain& c) {
             // The opposite direction: the anchored position is the newer value, and the move has
             // to bring the local position up to it.
             RectOf(c.leaf)->SetAnchoredPositionWithoutUpdate(Vector2f(5, 0));
             RectOf(c.leaf)->SetPositionFromRectPending(true);
         },
         [&](Chain& c) { EXPECT_FLOAT_EQ(TransformOf(c.leaf)->GetLocalPosition().x, 5); }},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        Chain c = MakeChain(k.rect);
        // If mid were not quiet here, the walk would reach the leaf anyway and the case would
        // prove nothing.
        ASSERT_TRUE(TransformOf(c.mid)->IsQuietForAncestorMoves());
        k.change(c);
        // Some changes record messages of their own. Only those caused by the move may remain for
        // the check.
        Hooks().Clear();
        MoveRoot(c);
        k.expect(c);
    }
}

// Re-parenting reaches every descendant, quiet or not.
TEST_F(QuietSubtreeTest, ReparentingReachesSkippedDescendants)
{
    Chain c = MakeChain(false);
    Renderer* r = Make<Renderer>();
    // A renderer does not make the subtree listen to moves, as the quiet check after the next move
    // shows, but it does hear a change of parent further up.
    c.leaf->AttachComponent(*r);
    GameObject* other = MakeGameObject("other");
    MoveRoot(c);
    ASSERT_TRUE(TransformOf(c.mid)->IsQuietForAncestorMoves());
    Hooks().Clear();
    ASSERT_TRUE(TransformOf(c.root)->SetParent(TransformOf(other)));
    // Only the leaf has a component that hears this, so it is the single entry even though the
    // whole chain was re-parented.
    EXPECT_EQ(Hooks().entries, (std::vector<std::string>{"OnTransformParentChanged:leaf"}));
}

// Each component is compared on its own: relative to the larger magnitude, absolute near zero.
TEST_F(RectTransformTest, SettersIgnoreApproximatelyEqualValues)
{
    // stored tells whether the step from old to next is large enough to be taken over.
    struct Case
    {
        Vector2f old, next;
        bool stored;
    };
    const Case cases[] = {
        {{100000, 0}, {100000.0625f, 0}, false}, // below one millionth of the value
        {{100000, 0}, {100000.25f, 0}, true},
        {{-100000, 0}, {-100000.0625f, 0}, false},
        {{0, 0}, {0.00005f, 0}, false}, // below the absolute floor
        {{0, 0}, {0, 0.0001f}, true},
        {{1000, 1000}, {1000.0005f, 1000}, false},
        {{1000, 1000}, {1000.0005f, 1000.002f}, true}, // one changed component is a change
    };
    GameObject* go = MakeRect("r", nullptr);
    RectTransform* r = RectOf(go);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.old.x << "," << c.old.y << " -> " << c.next.x << "," << c.next.y);
        // Setting old goes through the same comparison as setting next. A row therefore starts
        // from its old value only if that is equal to, or clearly different from, what the row
        // before left behind.
        r->SetAnchoredPosition(c.old);
        r->SetSizeDelta(c.old);
        r->SetAnchoredPosition(c.next);
        r->SetSizeDelta(c.next);
        // A stored value is taken over as a whole. In the last row x differs by just 0.0005, but
        // because y changed by 0.002, x becomes 1000.0005 too.
        const Vector2f expected = c.stored ? c.next : c.old;
        EXPECT_EQ(r->GetAnchoredPosition(), expected);
        EXPECT_EQ(r->GetSizeDelta(), expected);
    }
}

// Tries five vectors with three bad values in either component, thirty refused calls in all, and
// allows just one log line for them.
TEST_F(RectTransformTest, NonFiniteValuesAreRefusedAndReportedOnce)
{
    GameObject* parent = MakeRect("parent", nullptr);
    GameObject* child = MakeRect("child", RectOf(parent));
    RectTransform* p = RectOf(parent);
    RectOf(child)->SetAnchorMin(Vector2f(0, 0));
    RectOf(child)->SetAnchorMax(Vector2f(1, 1));
    RectOf(child)->SetSizeDelta(Vector2f(0, 0)); // the child spans its parent
    using Setter = void (RectTransform::*)(const Vector2f&);
    using Getter = const Vector2f& (RectTransform::*)() const;
    // Pairs a setter with its getter through member pointers, so one loop covers all fields.
    struct Field
    {
        Setter set;
        Getter get;
    };
    const Field fields[] = {{&RectTransform::SetAnchorMin, &RectTransform::GetAnchorMin},
                            {&RectTransform::SetAnchorMax, &RectTransform::GetAnchorMax},
                            {&RectTransform::SetAnchoredPosition, &RectTransform::GetAnchoredPosition},
                            {&RectTransform::SetSizeDelta, &RectTransform::GetSizeDelta},
                            {&RectTransform::SetPivot, &RectTransform::GetPivot}};
    const float bad[] = {NAN, INFINITY, -INFINITY};
    LogCapture log;
    for (const Field& f : fields)
        for (float v : bad)
        {
            // Copied by value on purpose: the getter returns a reference, which would follow a
            // wrong change and compare equal to itself.
            const Vector2f before = (p->*f.get)();
            (p->*f.set)(Vector2f(v, 1));
            (p->*f.set)(Vector2f(1, v));
            EXPECT_EQ((p->*f.get)(), before);
        }
    // The child spans the parent, so a bad value let into the parent would show up in the child's
    // rectangle.
    const RectF rect = RectOf(child)->GetRect();
    EXPECT_TRUE(std::isfinite(rect.x) && std::isfinite(rect.y) && std::isfinite(rect.width) && std::isfinite(rect.height));
    EXPECT_EQ(CountOccurrences(log.Take(), "not a finite number"), 1);
    // After the refusals an ordinary value still has to work and reach the child, whose width
    // follows the parent to 40.
    p->SetSizeDelta(Vector2f(40, 20)); // finite values still go in
    EXPECT_EQ(RectOf(child)->GetRect().width, 40);
}

// A loaded file's NaN or infinity goes back to the vector's default when the object wakes.
TEST_F(RectTransformTest, NonFiniteValuesFromAFileFallBackToTheDefaults)
{
    GameObject* go = MakeRect("loaded", nullptr);
    RectTransform* r = RectOf(go);
    r->SetSizeDelta(Vector2f(30, 40));
    r->SetAnchoredPositionWithoutUpdate(Vector2f(NAN, 5)); // as a read would store it
    LogCapture log;
    r->PostLoadActivate(3);
    // One bad component discards the whole vector, so the finite 5 is lost as well. The size delta
    // was finite and keeps its value.
    EXPECT_EQ(r->GetAnchoredPosition(), Vector2f(0, 0));
    EXPECT_EQ(r->GetSizeDelta(), Vector2f(30, 40));
    EXPECT_EQ(r->GetRect(), (RectF{-15, -20, 30, 40}));
    EXPECT_EQ(CountOccurrences(log.Take(), "the default is used"), 1);
}

// The managed layout hears "apply driven values again" after loading and on deactivation, only
// once the scripting manager exists.
TEST_F(RectTransformTest, ReapplyDrivenNoticeNeedsTheCodeManager)
{
    // Static, because the hook lambda captures nothing and still needs a place to record its
    // calls.
    static std::vector<RectTransform*> s_Noticed;
    s_Noticed.clear();
    // The hooks are shared beyond this test, so the old set is saved here and put back below.
    const RectTransformHooks saved = GetRectTransformHooks();
    RectTransformHooks hooks = saved;
    hooks.sendReapplyDrivenProperties = [](RectTransform* r) { s_Noticed.push_back(r); };
    SetRectTransformHooks(hooks);

    GameObject* go = MakeRect("driven", nullptr);
    RectTransform* r = RectOf(go);
    // Loading in MakeRect and this deactivation both ran with the hook installed, yet neither may
    // call it while the manager slot is empty.
    r->Deactivate(0);
    EXPECT_TRUE(s_Noticed.empty());

    GameObject* manager = Make<GameObject>("code manager stand-in");
    GetManagerRegistry().Set(kCodeManagerSlot, manager);
    r->PostLoadActivate(3);
    r->Deactivate(kDeprecatedDeactivate);
    // The slot and the hooks are reset before the checks, so later tests find the state they
    // expect even if a check fails.
    GetManagerRegistry().Set(kCodeManagerSlot, nullptr);
    SetRectTransformHooks(saved);
    // One notice comes from the activation after loading and one from the deprecated deactivation.
    EXPECT_EQ(s_Noticed, (std::vector<RectTransform*>{r, r}));

    // Nothing records who drives a rect.
    r->SetDrivenByObject(manager);
    r->SetDrivenProperties(0xff);
    EXPECT_EQ(r->GetDrivenByObject(), nullptr);
}

// Keeping the world position of a stretched rect also means keeping its size, although the size
// depends on the parent.
TEST_F(RectTransformTest, ReparentingKeepsTheRectSize)
{
    GameObject* a = MakeRect("a", nullptr);
    GameObject* b = MakeRect("b", nullptr);
    RectOf(b)->SetSizeDelta(Vector2f(300, 50));
    GameObject* child = MakeRect("child", RectOf(a));
    RectOf(child)->SetAnchorMin(Vector2f(0, 0));
    RectOf(child)->SetAnchorMax(Vector2f(1, 1));
    RectOf(child)->SetSizeDelta(Vector2f(-10, -10));
    RectF before = RectOf(child)->GetRect();
    // The child is 100 - 10 = 90 on each side. Under b, which is 300 by 50, the same size delta
    // would give 290 by 40, so with unchanged anchors it has to become -210 by 40.
    EXPECT_TRUE(RectOf(child)->SetParent(RectOf(b), kWorldPositionStays));
    EXPECT_FLOAT_EQ(RectOf(child)->GetRect().width, before.width);
    EXPECT_FLOAT_EQ(RectOf(child)->GetRect().height, before.height);
}
}

namespace
{
// A remap pass uses the same Transfer method as reading and writing, but visits only the object
// references and can swap their ids through a table.
TEST_F(TransformTest, RemapPassVisitsReferencesWithTheirFlagsAndStoresTheNewObjects)
{
    GameObject* a = MakeGameObject("a");
    GameObject* b = MakeGameObject("b");
    GameObject* child = MakeGameObject("child", TransformOf(a));
    Transform* t = TransformOf(a);
    RemapTransfer remap;
    remap.table[TransformOf(child)->GetInstanceID()] = TransformOf(b)->GetInstanceID();
    remap.table[a->GetInstanceID()] = b->GetInstanceID();
    // Without write-back the pass just records ids and flags in seen and must leave the transform
    // as it is.
    remap.writeBack = false;
    t->Transfer(remap);
    ASSERT_EQ(remap.seen.size(), 3u);
    EXPECT_EQ(remap.seen[0], std::make_pair(a->GetInstanceID(), 0x10041));
    EXPECT_EQ(remap.seen[1], std::make_pair(TransformOf(child)->GetInstanceID(), 0x10041));
    // The missing father is visited as well, with id 0, so the pass also sees references that are
    // not set.
    EXPECT_EQ(remap.seen[2], std::make_pair(0, 0x10001));
    EXPECT_EQ(&t->GetChild(0), TransformOf(child)); // no write-back: unchanged

    remap.writeBack = true;
    t->Transfer(remap);
    EXPECT_EQ(&t->GetChild(0), TransformOf(b));
    EXPECT_EQ(&t->GetGameObject(), b);
    // The remapped links point to b and its transform. They are set back so that a's hierarchy is
    // consistent again for the next pass and for the end of the test.
    t->GetChildrenInternal()[0] = TransformOf(child);
    t->SetGameObjectInternal(a);

    // The component list of a game object remaps the same way.
    RemapTransfer ids;
    a->Transfer(ids);
    ASSERT_EQ(ids.seen.size(), 1u);
    // The object has a single component, its transform, visited with the same flags as the
    // transform's own game object and child references.
    EXPECT_EQ(ids.seen[0], std::make_pair(t->GetInstanceID(), 0x10041));
}
}
