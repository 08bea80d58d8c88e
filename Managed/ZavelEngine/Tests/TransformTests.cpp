// The managed Transform over real engine transforms: the derived axes, rotations in both spaces,
// parenting, the children enumerator and the rect-transform parent warning.
#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Managed/ZavelEngine/Tests/MathTestSupport.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Scripting/Bindings/DebugBindings.h"
#include "Runtime/Scripting/Bindings/MathBindings.h"
#include "Runtime/Scripting/Bindings/TransformBindings.h"
#include "Runtime/Scripting/ScriptingApi.h"

using namespace ZavelEngine;
using Vantix::Ref;

namespace TransformTest
{
// Stands for the UI's rect transform: the parent setter warns for exactly this class.
struct RectTransform : ZavelEngine::Transform
{
    VANTIX_OBJECT(RectTransform);
};
} // namespace TransformTest
// The managed identity is ZavelEngine.RectTransform in ZavelEngine.dll, though the C++ struct
// lives in a test namespace. The warning test depends on this identity.
VANTIX_DEFINE(TransformTest::RectTransform, ZavelEngine::Transform, "ZavelEngine.dll", "ZavelEngine", "RectTransform", Vantix::kTypePublic) {}

namespace
{
::testing::AssertionResult Near(Vector3 a, Vector3 b, float tolerance = 1e-4f)
{
    if (Vector3::Distance(a, b) <= tolerance)
        return ::testing::AssertionSuccess();
    // The raw components are printed after the text form, in case that form rounds away the
    // difference that failed the check.
    return ::testing::AssertionFailure() << a.ToString() << " is not near " << b.ToString() << " (" << a.x << ", " << a.y << ", " << a.z << ")";
}
::testing::AssertionResult SameRotation(Quaternion a, Quaternion b)
{
    // A quaternion and its negation describe the same rotation, so the sign of the dot product is
    // dropped. For unit quaternions the threshold accepts a difference of about half a degree.
    if (std::fabs(Quaternion::Dot(a, b)) > 0.99999f)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a.ToString() << " differs from " << b.ToString();
}
} // namespace

class ManagedTransform : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        // The base SetUp comes first; the engine calls the transforms need are registered on top
        // of it.
        CoreApiFixture::SetUp();
        RegisterMathInternalCalls();
        RegisterTransformInternalCalls();
        RegisterDebugInternalCalls();
    }
    // A game object with its transform, under `parent`; the transform's wrapper, of class W.
    template<class W = ZavelEngine::Transform>
    Ref<ZavelEngine::Transform> Make(const char* name, Ref<ZavelEngine::Transform> parent = nullptr)
    {
        Zavel::GameObject* parentObject = nullptr;
        // The managed parent holds its engine transform in m_CachedPtr; the game object is taken
        // from there because MakeGameObject wants the engine's parent, not the wrapper.
        if (parent != nullptr)
            parentObject = static_cast<::Transform*>(parent->m_CachedPtr)->GetGameObjectPtr();
        Zavel::GameObject* go = MakeGameObject(name, parentObject);
        ::Transform* t = go->GetTransformPtr();
        // For a class other than Transform, an object of that class is connected to the engine
        // transform before the wrapper is asked for, so Wrapper returns that object. In the other
        // order the transform could already have a plain wrapper.
        if constexpr (!std::is_same_v<W, ZavelEngine::Transform>)
            Scripting::ConnectWrapperToObject(reinterpret_cast<ScriptingObjectPtr>(Vantix::New<W>().Get()), t);
        return Wrapper<ZavelEngine::Transform>(t);
    }
};

TEST_F(ManagedTransform, AxesOfTheWorldRotation)
{
    Ref<ZavelEngine::Transform> t = Make("t");
    EXPECT_TRUE(t->GetForward().EqualsValue(Vector3(0, 0, 1)));
    EXPECT_TRUE(t->get_right().EqualsValue(Vector3(1, 0, 0)));
    EXPECT_TRUE(t->get_up().EqualsValue(Vector3(0, 1, 0)));
    // A quarter turn about y carries forward from +z to +x and right from +x to -z.
    t->set_eulerAngles(Vector3(0, 90, 0));
    EXPECT_TRUE(Near(t->GetForward(), Vector3(1, 0, 0)));
    EXPECT_TRUE(Near(t->get_right(), Vector3(0, 0, -1)));
    // The angles pass through a quaternion and back and are in degrees, hence the looser
    // tolerance. Without a parent the local angles equal the world angles.
    EXPECT_TRUE(Near(t->get_eulerAngles(), Vector3(0, 90, 0), 1e-3f));
    EXPECT_TRUE(Near(t->get_localEulerAngles(), Vector3(0, 90, 0), 1e-3f));
}

TEST_F(ManagedTransform, WorldSpaceRotationIgnoresTheParentsRotation)
{
    Ref<ZavelEngine::Transform> parent = Make("parent");
    // The parent is tilted about x and z so that its y axis differs from the world's. With an
    // upright parent, a turn wrongly made in the parent's space would give the same result.
    parent->set_rotation(Quaternion::FromEulerDegrees(30, 0, 45));
    Ref<ZavelEngine::Transform> child = Make("child", parent);
    child->set_localRotation(Quaternion::FromEulerDegrees(0, 20, 0));
    Ref<ZavelEngine::Transform> loose = Make("loose");
    // This one has the child's world rotation but no parent, so the same world turn must leave
    // both with equal rotations.
    loose->set_rotation(child->get_rotation());

    // Taken before the turn, since the check below rebuilds the result from it. A world turn
    // multiplies from the left, a turn in self space from the right.
    const Quaternion before = child->get_rotation();
    child->Rotate(Vector3(0, 90, 0), Space::World);
    loose->Rotate(Vector3(0, 90, 0), Space::World);
    EXPECT_TRUE(SameRotation(child->get_rotation(), loose->get_rotation()));
    EXPECT_TRUE(SameRotation(child->get_rotation(), Quaternion::FromEulerDegrees(0, 90, 0) * before));

    // Self space: local rotation times the Euler rotation.
    const Quaternion local = child->get_localRotation();
    child->Rotate(10, 0, 0);
    EXPECT_TRUE(SameRotation(child->get_localRotation(), local * Quaternion::FromEulerDegrees(10, 0, 0)));
}

TEST_F(ManagedTransform, AxisRotationInSelfSpaceConvertsTheAxisFirst)
{
    Ref<ZavelEngine::Transform> t = Make("t");
    t->set_rotation(Quaternion::FromEulerDegrees(0, 0, 90)); // local x points along world y
    Ref<ZavelEngine::Transform> twin = Make("twin");
    twin->set_rotation(t->get_rotation());

    // After 90 degrees about z the local x axis lies along world y, so these two calls name the
    // same axis in different spaces.
    t->RotateAxis(Vector3(1, 0, 0), 90);                 // about its own x
    twin->RotateAxis(Vector3(0, 1, 0), 90, Space::World); // the same axis in world space
    EXPECT_TRUE(SameRotation(t->get_rotation(), twin->get_rotation()));
    // Two transforms that had not turned at all would also agree with each other, so this makes
    // sure that the rotation happened.
    EXPECT_FALSE(SameRotation(t->get_rotation(), Quaternion::FromEulerDegrees(0, 0, 90)));
}

TEST_F(ManagedTransform, ParentingAndTheChildrenEnumerator)
{
    Ref<ZavelEngine::Transform> root = Make("root");
    root->set_position(Vector3(5, 0, 0));
    Ref<ZavelEngine::Transform> t = Make("t");
    t->set_position(Vector3(1, 2, 3));
    t->SetParent(root); // the one-argument form keeps the world position
    EXPECT_TRUE(Near(t->get_position(), Vector3(1, 2, 3)));
    // The root sits at x = 5, so keeping the world position (1, 2, 3) makes the local one (1 - 5,
    // 2, 3) = (-4, 2, 3).
    EXPECT_TRUE(Near(t->get_localPosition(), Vector3(-4, 2, 3)));
    EXPECT_EQ(t->get_parent().Get(), root.Get());
    EXPECT_TRUE(t->IsChildOf(root));

    Ref<TransformEnumerator> e = Make("leaf")->GetEnumerator();
    EXPECT_FALSE(e->MoveNext()); // no children

    Ref<TransformEnumerator> it = root->GetEnumerator();
    ASSERT_TRUE(it->MoveNext());
    EXPECT_EQ(it->get_Current().Get(), t.Get());
    // The child is added while the enumeration is under way. It is still reached, so the
    // enumerator must not work from a child count taken when it was created.
    Ref<ZavelEngine::Transform> second = Make("second", root); // seen at the next move
    ASSERT_TRUE(it->MoveNext());
    EXPECT_EQ(it->get_Current().Get(), second.Get());
    EXPECT_FALSE(it->MoveNext());
    // Reset goes back to before the first child, so a MoveNext is needed before the current child
    // can be read.
    it->Reset();
    ASSERT_TRUE(it->MoveNext());
    EXPECT_EQ(it->get_Current().Get(), t.Get());

    // The enumerator can be made over null; the exception comes with the first move.
    Ref<TransformEnumerator> orphan = TransformEnumerator::New(nullptr);
    EXPECT_EQ(RaisedClass([&] { orphan->MoveNext(); }), "NullReferenceException");
    // The root has two children, at 0 and 1, so 2 is the first index out of range.
    EXPECT_EQ(RaisedClass([&] { root->GetChild(2); }), "ZavelException");
}

TEST_F(ManagedTransform, TheParentPropertyWarnsOnlyForRectTransforms)
{
    Ref<ZavelEngine::Transform> root = Make("root");
    Ref<ZavelEngine::Transform> plain = Make("plain");
    Ref<ZavelEngine::Transform> rect = Make<TransformTest::RectTransform>("rect");
    // Cleared after the objects are made, so that the count of 0 below speaks for the property
    // setter alone.
    m_Log.messages.clear();
    plain->set_parent(root);
    EXPECT_EQ(m_Log.messages.size(), 0u);
    rect->set_parent(root);
    EXPECT_EQ(m_Log.Count("Parent of RectTransform is being set with parent property"), 1);
    EXPECT_EQ(rect->get_parent().Get(), root.Get()); // and the parent is still set
}

TEST_F(ManagedTransform, ANullReceiverRaisesAtTheCallSite)
{
    // An empty reference raises a managed exception that can be caught, before the getter has an
    // object to read from.
    Ref<ZavelEngine::Transform> none;
    EXPECT_EQ(RaisedClass([&] { none->get_position(); }), "NullReferenceException");
}

#include "Managed/ZavelEngine/Core/RectOffset.h"
#include "Platform/Vantix/VantixFormat.h"

namespace
{
// The offsets live in their native record: Remove and the sums come from the engine; an offset
// over a style's record leaves it to the style, an owned one frees it and then refuses to read.
TEST_F(ManagedTransform, RectOffsetsKeepTheirSidesInTheirNativeRecord)
{
    Ref<RectOffset> o = Vantix::New<RectOffset>();
    EXPECT_EQ(o->get_left() + o->get_right() + o->get_top() + o->get_bottom(), 0);
    o->set_left(1);
    o->set_right(2);
    o->set_top(3);
    o->set_bottom(4);
    EXPECT_EQ(o->get_horizontal(), 3);
    EXPECT_EQ(o->get_vertical(), 7);
    // Left and top move the corner to (1, 3), and the sums shrink the size: 100 - (1 + 2) = 97 and
    // 50 - (3 + 4) = 43.
    const Rect r = o->Remove(Rect(0, 0, 100, 50));
    EXPECT_EQ(r.GetX(), 1.0f);
    EXPECT_EQ(r.GetY(), 3.0f);
    EXPECT_EQ(r.GetWidth(), 97.0f);
    EXPECT_EQ(r.GetHeight(), 43.0f);
    EXPECT_EQ(o->ToString()->ToUTF8(), "RectOffset (l:1 r:2 t:3 b:4)");
    // The same text must come out when the runtime converts the object without knowing its class,
    // which goes through the virtual ToString.
    EXPECT_EQ(Vantix::ObjectToString(reinterpret_cast<RtObject*>(o.Get())), "RectOffset (l:1 r:2 t:3 b:4)");
    EXPECT_TRUE(Vantix::New<RectOffset>(1, 2, 3, 4)->SameAs(*o.Get()));

    // The record holds left, right, top and bottom in that order, so bottom reads 8 and top reads
    // 7. It is a local array: a finaliser that tried to free it would corrupt the heap.
    int32_t styleRecord[4] = {5, 6, 7, 8};
    Ref<RectOffset> borrowed = RectOffset::FromSource(Vantix::New<System::Object>(), styleRecord);
    EXPECT_EQ(borrowed->get_bottom(), 8);
    borrowed->Finalize();
    EXPECT_EQ(borrowed->get_top(), 7); // still the style's

    o->Finalize();
    EXPECT_THROW(o->get_left(), Vantix::ManagedException);
    // Remove hands the record to the engine, so it too must raise once the record is gone.
    EXPECT_THROW(o->Remove(Rect(0, 0, 1, 1)), Vantix::ManagedException);
}
} // namespace
