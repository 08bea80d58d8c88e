// The transform internal calls on real game objects: poses, parenting modes, children, sibling
// order, the changed flag and the errors for bad receivers and indices.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Scripting/Bindings/TransformBindings.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/Tests/ScriptCallsTestSupport.h"

using namespace Vantix;

namespace
{
// The cast is unchecked, so Fn must match the registered function's return type and parameters
// exactly. An unregistered name fails the test with that name in the message.
template<class Fn>
Fn Call(const char* name)
{
    const void* f = LookupInternalCall(name);
    EXPECT_NE(f, nullptr) << name;
    return reinterpret_cast<Fn>(const_cast<void*>(f));
}

// Runs f and turns a managed exception into "Class: message", so one string comparison checks
// both. An exception without a message still leaves the colon and a trailing space, as in
// "NullReferenceException: ", while an empty result means f raised nothing. Other C++ exception
// types pass through.
template<class F>
std::string Raised(F f)
{
    try
    {
        f();
    }
    catch (const ManagedException& e)
    {
        return std::string(rt_class_get_name(e.Class())) + ": " + e.Message();
    }
    return "";
}

// Compares the length of the difference, not each component, against an absolute tolerance that
// doesn't scale with the size of the vectors.
bool Near(const Vector3f& a, const Vector3f& b, float tolerance = 1e-4f) { return Magnitude(a - b) <= tolerance; }

// These signatures mirror the native side of the calls: vectors and quaternions travel by pointer,
// and a getter writes its result through the last parameter.
typedef void (*GetVector)(RtObject*, Vector3f*);
typedef void (*SetVector)(RtObject*, const Vector3f*);
typedef void (*SetQuaternion)(RtObject*, const Quaternionf*);
typedef RtObject* (*GetObject)(RtObject*);
// The integer is a flag: 1 keeps the world pose across the change of parent, 0 keeps the local
// values.
typedef void (*SetParentFn)(RtObject*, RtObject*, int32_t);
} // namespace

class TransformBindingsTest : public ScriptCallsFixture
{
protected:
    // Registration has to precede the test body, because Call looks each function up by name at
    // the moment it is used.
    void SetUp() override
    {
        ScriptCallsFixture::SetUp();
        RegisterTransformInternalCalls();
    }
    // The tests compare wrappers by address, so they count on getting the same wrapper back each
    // time the same transform is wrapped.
    RtObject* Wrap(GameObject* go) { return Scripting::GetOrCreateScriptingObject(go->GetTransformPtr()); }
    Vector3f Get(const char* name, RtObject* t)
    {
        Vector3f v;
        Call<GetVector>(name)(t, &v);
        return v;
    }
    void Set(const char* name, RtObject* t, Vector3f v) { Call<SetVector>(name)(t, &v); }
};

TEST_F(TransformBindingsTest, WorldAndLocalPoseUnderARotatedScaledParent)
{
    GameObject* parent = MakeGameObject("parent");
    GameObject* child = MakeGameObject("child", parent);
    RtObject* p = Wrap(parent);
    RtObject* c = Wrap(child);
    Set("ZavelEngine.Transform::INTERNAL_set_position", p, Vector3f(10, 0, 0));
    // EulerToQuaternion takes radians, so 1.5707964 is a quarter turn about y. It carries +z to +x
    // and +x to -z.
    const Quaternionf y90 = EulerToQuaternion(Vector3f(0, 1.5707964f, 0));
    Call<SetQuaternion>("ZavelEngine.Transform::INTERNAL_set_rotation")(p, &y90);
    Set("ZavelEngine.Transform::INTERNAL_set_localScale", p, Vector3f(2, 2, 2));
    Set("ZavelEngine.Transform::INTERNAL_set_localPosition", c, Vector3f(0, 0, 1));

    // The child's local (0, 0, 1) is turned to +x and doubled by its parent.
    EXPECT_TRUE(Near(Get("ZavelEngine.Transform::INTERNAL_get_position", c), Vector3f(12, 0, 0)));
    EXPECT_TRUE(Near(Get("ZavelEngine.Transform::INTERNAL_get_localPosition", c), Vector3f(0, 0, 1)));
    // The child's own scale is still 1, so its world scale is the parent's 2 on each axis.
    EXPECT_TRUE(Near(Get("ZavelEngine.Transform::INTERNAL_get_lossyScale", c), Vector3f(2, 2, 2)));
    // The angles come back in degrees although the rotation was built from radians. The larger
    // numbers carry larger rounding errors, hence the wider tolerance.
    EXPECT_TRUE(Near(Get("ZavelEngine.Transform::INTERNAL_get_localEulerAngles", p), Vector3f(0, 90, 0), 1e-3f));

    // Writing the world position must solve for the local one: subtracting the parent's (10, 0, 0)
    // leaves (0, 0, 4), undoing the quarter turn gives (-4, 0, 0), and dividing by the scale 2
    // gives (-2, 0, 0).
    Set("ZavelEngine.Transform::INTERNAL_set_position", c, Vector3f(10, 0, 4)); // world write
    EXPECT_TRUE(Near(Get("ZavelEngine.Transform::INTERNAL_get_localPosition", c), Vector3f(-2, 0, 0)));

    Vector3f out, in(0, 0, 1);
    // The conversion calls share one signature and run on the child. The result is returned by
    // value, so reusing out for the next call doesn't disturb it.
    auto convert = [&](const char* name, Vector3f v) {
        Call<void (*)(RtObject*, const Vector3f*, Vector3f*)>(name)(c, &v, &out);
        return out;
    };
    // A point takes scale, rotation and position: (0, 0, 1) doubles to (0, 0, 2), turns to (2, 0,
    // 0) and moves by (10, 0, 4) to (12, 0, 4).
    EXPECT_TRUE(Near(convert("ZavelEngine.Transform::INTERNAL_CALL_TransformPoint", in), Vector3f(12, 0, 4)));
    EXPECT_TRUE(Near(convert("ZavelEngine.Transform::INTERNAL_CALL_InverseTransformPoint", Vector3f(12, 0, 4)), in));
    // A direction is only rotated. It stays at length 1 despite the scale of 2 and ignores the
    // position.
    EXPECT_TRUE(Near(convert("ZavelEngine.Transform::INTERNAL_CALL_TransformDirection", in), Vector3f(1, 0, 0)));
    EXPECT_TRUE(Near(convert("ZavelEngine.Transform::INTERNAL_CALL_InverseTransformDirection", Vector3f(1, 0, 0)), in));

    // Both matrices must agree with the point conversions above, so they are checked with the same
    // pair of points.
    Matrix4x4f toWorld, toLocal;
    Call<void (*)(RtObject*, Matrix4x4f*)>("ZavelEngine.Transform::INTERNAL_get_localToWorldMatrix")(c, &toWorld);
    Call<void (*)(RtObject*, Matrix4x4f*)>("ZavelEngine.Transform::INTERNAL_get_worldToLocalMatrix")(c, &toLocal);
    EXPECT_TRUE(Near(toWorld.MultiplyPoint3(Vector3f(0, 0, 1)), Vector3f(12, 0, 4)));
    EXPECT_TRUE(Near(toLocal.MultiplyPoint3(Vector3f(12, 0, 4)), Vector3f(0, 0, 1)));

    // Rotating about world y by 90 degrees (in radians) turns the child's offset around the axis.
    const Vector3f axis(0, 1, 0);
    Call<void (*)(RtObject*, const Vector3f*, float)>("ZavelEngine.Transform::INTERNAL_CALL_RotateAroundInternal")(c, &axis, 1.5707964f);
    Quaternionf rotation;
    Call<void (*)(RtObject*, Quaternionf*)>("ZavelEngine.Transform::INTERNAL_get_rotation")(c, &rotation);
    // The inherited 90 degrees plus the new 90 make a half turn. A quaternion and its negation
    // describe the same rotation, so the dot product may be 1 or -1 and its absolute value is
    // compared.
    EXPECT_NEAR(std::fabs(Dot(rotation, EulerToQuaternion(Vector3f(0, 3.1415927f, 0)))), 1.0f, 1e-5f);
}

// Moves one child in and out of a parent at (5, 0, 0). Each step starts from the pose the previous
// one left, so the steps can't be reordered without new expected values.
TEST_F(TransformBindingsTest, ParentingModesKeepWorldOrLocalValues)
{
    GameObject* a = MakeGameObject("a");
    GameObject* b = MakeGameObject("b", a);
    RtObject* ta = Wrap(a);
    RtObject* tb = Wrap(b);
    Set("ZavelEngine.Transform::INTERNAL_set_position", ta, Vector3f(5, 0, 0));
    Set("ZavelEngine.Transform::INTERNAL_set_localPosition", tb, Vector3f(1, 0, 0));

    // Root with the world pose kept: position stays (6, 0, 0).
    Call<SetParentFn>("ZavelEngine.Transform::SetParent")(tb, nullptr, 1);
    EXPECT_EQ(Call<GetObject>("ZavelEngine.Transform::get_parentInternal")(tb), nullptr);
    EXPECT_TRUE(Near(Get("ZavelEngine.Transform::INTERNAL_get_position", tb), Vector3f(6, 0, 0)));
    // Back under a with the local values kept: local (6, 0, 0), world (11, 0, 0).
    Call<SetParentFn>("ZavelEngine.Transform::SetParent")(tb, ta, 0);
    EXPECT_EQ(Call<GetObject>("ZavelEngine.Transform::get_parentInternal")(tb), ta);
    EXPECT_TRUE(Near(Get("ZavelEngine.Transform::INTERNAL_get_position", tb), Vector3f(11, 0, 0)));
    // Root with the local values kept: they become the world values.
    Call<SetParentFn>("ZavelEngine.Transform::SetParent")(tb, nullptr, 0);
    EXPECT_TRUE(Near(Get("ZavelEngine.Transform::INTERNAL_get_position", tb), Vector3f(6, 0, 0)));
    // The property setter keeps the world pose.
    Call<void (*)(RtObject*, RtObject*)>("ZavelEngine.Transform::set_parentInternal")(tb, ta);
    EXPECT_TRUE(Near(Get("ZavelEngine.Transform::INTERNAL_get_position", tb), Vector3f(6, 0, 0)));
    // With the world position held at (6, 0, 0) under a parent at (5, 0, 0), the local position
    // has to become (1, 0, 0).
    EXPECT_TRUE(Near(Get("ZavelEngine.Transform::INTERNAL_get_localPosition", tb), Vector3f(1, 0, 0)));
    // A parent below the transform itself is refused.
    Call<SetParentFn>("ZavelEngine.Transform::SetParent")(ta, tb, 1);
    // Here b is still a child of a, so accepting the call would have closed a cycle. a must remain
    // a root.
    EXPECT_EQ(Call<GetObject>("ZavelEngine.Transform::get_parentInternal")(ta), nullptr);
}

TEST_F(TransformBindingsTest, ChildrenSiblingOrderAndDetach)
{
    GameObject* root = MakeGameObject("root");
    GameObject* kids[3] = {MakeGameObject("k0", root), MakeGameObject("k1", root), MakeGameObject("k2", root)};
    RtObject* r = Wrap(root);
    auto childCount = Call<int32_t (*)(RtObject*)>("ZavelEngine.Transform::get_childCount");
    auto getChild = Call<RtObject* (*)(RtObject*, int32_t)>("ZavelEngine.Transform::GetChild");
    // This check is fatal because the indexed calls below rely on there being three children.
    ASSERT_EQ(childCount(r), 3);
    EXPECT_EQ(getChild(r, 1), Wrap(kids[1]));
    // Index 3 equals the count and is the first one past the end; -1 covers the other side of the
    // range.
    EXPECT_EQ(Raised([&] { getChild(r, 3); }), "ZavelException: Transform child out of bounds");
    EXPECT_EQ(Raised([&] { getChild(r, -1); }), "ZavelException: Transform child out of bounds");

    // The order goes from k0, k1, k2 to k2, k0, k1, and the next call restores it.
    Call<void (*)(RtObject*)>("ZavelEngine.Transform::SetAsFirstSibling")(Wrap(kids[2]));
    EXPECT_EQ(getChild(r, 0), Wrap(kids[2]));
    Call<void (*)(RtObject*)>("ZavelEngine.Transform::SetAsLastSibling")(Wrap(kids[2]));
    EXPECT_EQ(getChild(r, 2), Wrap(kids[2]));
    EXPECT_EQ(getChild(r, 0), Wrap(kids[0]));

    auto isChildOf = Call<int32_t (*)(RtObject*, RtObject*)>("ZavelEngine.Transform::IsChildOf");
    EXPECT_EQ(isChildOf(Wrap(kids[0]), r), 1);
    // A transform counts as a child of itself, but the relation doesn't run from parent to child.
    EXPECT_EQ(isChildOf(r, r), 1);
    EXPECT_EQ(isChildOf(r, Wrap(kids[0])), 0);
    EXPECT_EQ(Raised([&] { isChildOf(r, nullptr); }), "NullReferenceException: ");

    // The root's offset makes the detach check meaningful: k1 at local (1, 0, 0) has world
    // position (1, 3, 0), which it must keep once it has no parent.
    Set("ZavelEngine.Transform::INTERNAL_set_position", r, Vector3f(0, 3, 0));
    Set("ZavelEngine.Transform::INTERNAL_set_localPosition", Wrap(kids[1]), Vector3f(1, 0, 0));
    auto detach = Call<void (*)(RtObject*)>("ZavelEngine.Transform::DetachChildren");
    detach(r);
    EXPECT_EQ(childCount(r), 0);
    EXPECT_EQ(Call<GetObject>("ZavelEngine.Transform::get_parentInternal")(Wrap(kids[1])), nullptr);
    EXPECT_TRUE(Near(Get("ZavelEngine.Transform::INTERNAL_get_position", Wrap(kids[1])), Vector3f(1, 3, 0)));
    detach(r); // nothing left: returns at once
}

TEST_F(TransformBindingsTest, ChangedFlagAndBadReceivers)
{
    GameObject* go = MakeGameObject("go");
    RtObject* t = Wrap(go);
    auto getChanged = Call<int32_t (*)(RtObject*)>("ZavelEngine.Transform::get_hasChanged");
    auto setChanged = Call<void (*)(RtObject*, int32_t)>("ZavelEngine.Transform::set_hasChanged");
    // Both values are written explicitly, so the test doesn't depend on the flag's state in a new
    // object.
    setChanged(t, 1);
    EXPECT_EQ(getChanged(t), 1);
    setChanged(t, 0);
    EXPECT_EQ(getChanged(t), 0);

    EXPECT_EQ(Raised([&] { Get("ZavelEngine.Transform::INTERNAL_get_position", nullptr); }), "NullReferenceException: ");
    Transform* loose = Make<Transform>();
    // The wrapper must be created while the transform is alive, since the test needs a managed
    // object whose native side goes away afterwards.
    RtObject* w = Scripting::GetOrCreateScriptingObject(loose);
    Object::DestroyAndFree(loose);
    EXPECT_EQ(Raised([&] { getChanged(w); }), "NullReferenceException: "); // destroyed: the wrapper lost its pointer
}
