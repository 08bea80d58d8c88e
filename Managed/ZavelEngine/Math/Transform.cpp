/*
 * Passes position, rotation, scale, hierarchy and space-conversion requests on to the engine
 * through internal calls bound by managed signature, and keeps no pose of its own. Vectors,
 * quaternions and matrices cross by address: a getter hands over a local for the engine to fill, a
 * setter the address of its own parameter copy. Beyond forwarding there is an index-based walk
 * over the children, a warning on one way of setting the parent, and two rotation methods built on
 * the same accessors. The blocks at the end register both classes with the runtime.
 */
#include "Managed/ZavelEngine/Math/Transform.h"

#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixString.h"

using namespace Vantix;

namespace ZavelEngine
{
// ---- enumerator ----------------------------------------------------------------------------

Ref<TransformEnumerator> TransformEnumerator::New(Ref<Transform> o)
{
    // currentIndex starts at -1, one before the first child, so MoveNext has to run before Current
    // is read.
    Ref<TransformEnumerator> e = Vantix::New<TransformEnumerator>();
    e->outer = o;
    return e;
}

// Fetches the child again on each read, so two reads without a move between them can differ if the
// hierarchy changed. The index is passed on as it stands, including -1 before the first move and
// the child count after the last.
Ref<Transform> TransformEnumerator::get_Current() { return outer->GetChild(currentIndex); }

// The index is advanced before the comparison. With two children the calls leave it at 0, 1 and 2
// and return true, true, false. Calls after the end keep counting upwards, and only Reset brings
// the walk back to the start.
bool TransformEnumerator::MoveNext()
{
    const int32_t count = outer->get_childCount();
    return ++currentIndex < count;
}

// ---- forwarding properties -----------------------------------------------------------------

Vector3 Transform::get_position()
{
    Vector3 v;
    // The string and the function type describe the same signature separately, so change them
    // together: a managed argument marked with & is a pointer in the cast, and the transform
    // itself comes first.
    VANTIX_ICALL(void (*)(Transform*, Vector3*), "ZavelEngine.Transform::INTERNAL_get_position(ZavelEngine.Vector3&)")(this, &v);
    return v;
}
void Transform::set_position(Vector3 value)
{
    // The address is that of this function's parameter, so it is valid only until the call
    // returns.
    VANTIX_ICALL(void (*)(Transform*, Vector3*), "ZavelEngine.Transform::INTERNAL_set_position(ZavelEngine.Vector3&)")(this, &value);
}
Vector3 Transform::get_localPosition()
{
    Vector3 v;
    VANTIX_ICALL(void (*)(Transform*, Vector3*), "ZavelEngine.Transform::INTERNAL_get_localPosition(ZavelEngine.Vector3&)")(this, &v);
    return v;
}
void Transform::set_localPosition(Vector3 value)
{
    VANTIX_ICALL(void (*)(Transform*, Vector3*), "ZavelEngine.Transform::INTERNAL_set_localPosition(ZavelEngine.Vector3&)")(this, &value);
}
Quaternion Transform::get_rotation()
{
    Quaternion q;
    VANTIX_ICALL(void (*)(Transform*, Quaternion*), "ZavelEngine.Transform::INTERNAL_get_rotation(ZavelEngine.Quaternion&)")(this, &q);
    return q;
}
void Transform::set_rotation(Quaternion value)
{
    VANTIX_ICALL(void (*)(Transform*, Quaternion*), "ZavelEngine.Transform::INTERNAL_set_rotation(ZavelEngine.Quaternion&)")(this, &value);
}
Quaternion Transform::get_localRotation()
{
    Quaternion q;
    VANTIX_ICALL(void (*)(Transform*, Quaternion*), "ZavelEngine.Transform::INTERNAL_get_localRotation(ZavelEngine.Quaternion&)")(this, &q);
    return q;
}
void Transform::set_localRotation(Quaternion value)
{
    VANTIX_ICALL(void (*)(Transform*, Quaternion*), "ZavelEngine.Transform::INTERNAL_set_localRotation(ZavelEngine.Quaternion&)")(this, &value);
}
// Asked of the engine directly, unlike the world Euler angles, which the header derives from
// get_rotation.
Vector3 Transform::get_localEulerAngles()
{
    Vector3 v;
    VANTIX_ICALL(void (*)(Transform*, Vector3*), "ZavelEngine.Transform::INTERNAL_get_localEulerAngles(ZavelEngine.Vector3&)")(this, &v);
    return v;
}
Vector3 Transform::get_localScale()
{
    Vector3 v;
    VANTIX_ICALL(void (*)(Transform*, Vector3*), "ZavelEngine.Transform::INTERNAL_get_localScale(ZavelEngine.Vector3&)")(this, &v);
    return v;
}
void Transform::set_localScale(Vector3 value)
{
    VANTIX_ICALL(void (*)(Transform*, Vector3*), "ZavelEngine.Transform::INTERNAL_set_localScale(ZavelEngine.Vector3&)")(this, &value);
}
Vector3 Transform::get_lossyScale()
{
    Vector3 v;
    VANTIX_ICALL(void (*)(Transform*, Vector3*), "ZavelEngine.Transform::INTERNAL_get_lossyScale(ZavelEngine.Vector3&)")(this, &v);
    return v;
}
Matrix4x4 Transform::get_worldToLocalMatrix()
{
    Matrix4x4 m;
    // The engine writes the whole matrix through this pointer, so Matrix4x4 has to keep the memory
    // layout the engine uses.
    VANTIX_ICALL(void (*)(Transform*, Matrix4x4*), "ZavelEngine.Transform::INTERNAL_get_worldToLocalMatrix(ZavelEngine.Matrix4x4&)")(this, &m);
    return m;
}
Matrix4x4 Transform::get_localToWorldMatrix()
{
    Matrix4x4 m;
    VANTIX_ICALL(void (*)(Transform*, Matrix4x4*), "ZavelEngine.Transform::INTERNAL_get_localToWorldMatrix(ZavelEngine.Matrix4x4&)")(this, &m);
    return m;
}

// ---- hierarchy -----------------------------------------------------------------------------

Ref<Transform> Transform::get_parentInternal()
{
    // The returned pointer is wrapped without a null test, so code that walks upwards has to check
    // for the end of the chain itself.
    return Ref<Transform>(VANTIX_ICALL(Transform * (*)(Transform*), "ZavelEngine.Transform::get_parentInternal()")(this));
}

void Transform::SetParentChecked(Ref<Transform> value)
{
    // The class is read from the object header and compared by exact name and namespace, which
    // needs no RectTransform type here. A class derived from RectTransform under another name
    // gives no warning.
    RtClass* k = reinterpret_cast<RtObject*>(this)->klass;
    if (k->name == "RectTransform" && k->nameSpace == "ZavelEngine")
        Debug::LogWarning(Str("Parent of RectTransform is being set with parent property. Consider using the SetParent method "
                              "instead, with the worldPositionStays argument set to false. This will retain local orientation "
                              "and scale rather than world orientation and scale, which can prevent common UI scaling issues.")
                              .As<System::Object>(),
                          Ref<System::Object>(reinterpret_cast<System::Object*>(this)));
    // The warning is only advice: the parent is set for both kinds of transform.
    VANTIX_ICALL(void (*)(Transform*, Transform*), "ZavelEngine.Transform::set_parentInternal(ZavelEngine.Transform)")(this, value.Get());
}

void Transform::SetParent(Ref<Transform> parent, bool worldPositionStays)
{
    // The boolean crosses as a 32-bit integer, hence the argument type int32_t and the explicit 1
    // or 0.
    VANTIX_ICALL(void (*)(Transform*, Transform*, int32_t), "ZavelEngine.Transform::SetParent(ZavelEngine.Transform,System.Boolean)")(
        this, parent.Get(), worldPositionStays ? 1 : 0);
}

int32_t Transform::get_childCount()
{
    return VANTIX_ICALL(int32_t (*)(Transform*), "ZavelEngine.Transform::get_childCount()")(this);
}

// No range check is made on this side; valid indices run from 0 to childCount - 1.
Ref<Transform> Transform::GetChild(int32_t index)
{
    return Ref<Transform>(VANTIX_ICALL(Transform * (*)(Transform*, int32_t), "ZavelEngine.Transform::GetChild(System.Int32)")(this, index));
}

void Transform::DetachChildren() { VANTIX_ICALL(void (*)(Transform*), "ZavelEngine.Transform::DetachChildren()")(this); }
void Transform::SetAsFirstSibling() { VANTIX_ICALL(void (*)(Transform*), "ZavelEngine.Transform::SetAsFirstSibling()")(this); }
void Transform::SetAsLastSibling() { VANTIX_ICALL(void (*)(Transform*), "ZavelEngine.Transform::SetAsLastSibling()")(this); }

bool Transform::IsChildOf(Ref<Transform> parent)
{
    // The answer comes back as a 32-bit integer, and comparing it with zero accepts any nonzero
    // value as true.
    return VANTIX_ICALL(int32_t (*)(Transform*, Transform*), "ZavelEngine.Transform::IsChildOf(ZavelEngine.Transform)")(this, parent.Get()) != 0;
}

bool Transform::get_hasChanged() { return VANTIX_ICALL(int32_t (*)(Transform*), "ZavelEngine.Transform::get_hasChanged()")(this) != 0; }
void Transform::set_hasChanged(bool value)
{
    VANTIX_ICALL(void (*)(Transform*, int32_t), "ZavelEngine.Transform::set_hasChanged(System.Boolean)")(this, value ? 1 : 0);
}

// Each call makes a new enumerator, so nested loops over the same transform keep separate
// positions.
Ref<TransformEnumerator> Transform::GetEnumerator() { return TransformEnumerator::New(Ref<Transform>(this)); }

// ---- space conversions ---------------------------------------------------------------------

namespace
{
// Shared by the four conversions, which differ only in the bound call they pass. Input and output
// have separate addresses, so the result cannot overwrite the vector while it is still being read.
Vector3 Convert(Transform* self, Vector3 v, ICall<void (*)(Transform*, Vector3*, Vector3*)>& call)
{
    Vector3 out;
    call(self, &v, &out);
    return out;
}
} // namespace

Vector3 Transform::TransformPoint(Vector3 position)
{
    return Convert(this, position,
                   VANTIX_ICALL(void (*)(Transform*, Vector3*, Vector3*),
                                "ZavelEngine.Transform::INTERNAL_CALL_TransformPoint(ZavelEngine.Transform,ZavelEngine.Vector3&,ZavelEngine.Vector3&)"));
}
Vector3 Transform::InverseTransformPoint(Vector3 position)
{
    return Convert(this, position,
                   VANTIX_ICALL(void (*)(Transform*, Vector3*, Vector3*),
                                "ZavelEngine.Transform::INTERNAL_CALL_InverseTransformPoint(ZavelEngine.Transform,ZavelEngine.Vector3&,ZavelEngine.Vector3&)"));
}
// RotateAxis also uses this, to bring an axis given in the transform's own space into world space.
Vector3 Transform::TransformDirection(Vector3 direction)
{
    return Convert(this, direction,
                   VANTIX_ICALL(void (*)(Transform*, Vector3*, Vector3*),
                                "ZavelEngine.Transform::INTERNAL_CALL_TransformDirection(ZavelEngine.Transform,ZavelEngine.Vector3&,ZavelEngine.Vector3&)"));
}
Vector3 Transform::InverseTransformDirection(Vector3 direction)
{
    return Convert(
        this, direction,
        VANTIX_ICALL(void (*)(Transform*, Vector3*, Vector3*),
                     "ZavelEngine.Transform::INTERNAL_CALL_InverseTransformDirection(ZavelEngine.Transform,ZavelEngine.Vector3&,ZavelEngine.Vector3&)"));
}

// ---- rotations -----------------------------------------------------------------------------

void Transform::Rotate(Vector3 eulerAngles, Space relativeTo)
{
    // For Self the new turn is multiplied on the right of the local rotation, so it acts about the
    // transform's own axes. Otherwise, with r as the world rotation, the product is r *
    // ((inverse(r) * q) * r), which reduces to q * r, a turn about the world axes. The longer form
    // can round differently from q * r, so shortening it may change the last bits.
    const Quaternion q = Quaternion::FromEulerDegrees(eulerAngles.x, eulerAngles.y, eulerAngles.z);
    if (relativeTo == Space::Self)
        set_localRotation(get_localRotation() * q);
    else
        set_rotation(get_rotation() * ((Quaternion::Inverse(get_rotation()) * q) * get_rotation()));
}

void Transform::RotateAxis(Vector3 axis, float angle, Space relativeTo)
{
    // The internal call receives one axis with no space argument, so a Self axis has to be
    // converted first. A World axis goes through unchanged.
    if (relativeTo == Space::Self)
        axis = CheckNotNull(get_transform().Get())->TransformDirection(axis);
    // The caller's angle is in degrees and the engine takes radians: 90 is passed as about 1.5708.
    // The axis is not normalised here.
    VANTIX_ICALL(void (*)(Transform*, Vector3*, float),
                 "ZavelEngine.Transform::INTERNAL_CALL_RotateAroundInternal(ZavelEngine.Transform,ZavelEngine.Vector3&,System.Single)")(
        this, &axis, angle * kDeg2Rad);
}
} // namespace ZavelEngine

// Only the members named in this block are registered by it. Others, such as GetChild or Rotate,
// remain plain C++ methods as far as this table goes.
VANTIX_DEFINE(ZavelEngine::Transform, ZavelEngine::Component, "ZavelEngine.dll", "ZavelEngine", "Transform", kTypePublic)
{
    VANTIX_PROPERTY(position);
    VANTIX_PROPERTY(localPosition);
    VANTIX_PROPERTY(rotation);
    VANTIX_PROPERTY(localRotation);
    VANTIX_PROPERTY(localScale);
    // Writing this property leads to SetParentChecked, so it can log the warning that SetParent
    // does not.
    VANTIX_PROPERTY(parent);
    VANTIX_PROPERTY(childCount);
    VANTIX_METHOD(DetachChildren);
}
// The runtime name is Enumerator, not the C++ name, so a lookup by name needs the short form
// together with the enclosing class set below.
VANTIX_DEFINE(ZavelEngine::TransformEnumerator, System::Object, "ZavelEngine.dll", "ZavelEngine", "Enumerator", kTypePublic)
{
    b.NestedIn<ZavelEngine::Transform>();
    VANTIX_METHOD(MoveNext);
    VANTIX_METHOD(Reset);
}
