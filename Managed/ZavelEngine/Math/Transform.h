// ZavelEngine.Transform: position, rotation and scale of a game object, its parent and children.
// Every property is an internal call; the managed side adds the derived axes, Euler angles in
// degrees, the rotations with their space argument, the parent setter's rect-transform warning
// and the enumerator over the children.
#pragma once

#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Math/Matrix4x4.h"

namespace ZavelEngine
{
// The reference space of the rotation operations.
enum class Space : int32_t
{
    World = 0,
    Self = 1,
};

struct Transform;

// Walks the children of a transform by index; the count is read afresh on every move, so
// children added or removed meanwhile are seen at the next move (changes are not detected).
struct TransformEnumerator : System::Object
{
    VANTIX_OBJECT(TransformEnumerator);
    VANTIX_FIELD(Vantix::Ref<Transform>, outer, Vantix::kFieldPrivate);
    VANTIX_FIELD(int32_t, currentIndex, Vantix::kFieldPrivate) = -1;

    static Vantix::Ref<TransformEnumerator> New(Vantix::Ref<Transform> outer);
    Vantix::Ref<Transform> get_Current();
    bool MoveNext();
    void Reset() { currentIndex = -1; }
};

struct Transform : Component
{
    VANTIX_OBJECT(Transform);

    // World and local pose.
    Vector3 get_position();
    void set_position(Vector3 value);
    Vector3 get_localPosition();
    void set_localPosition(Vector3 value);
    Quaternion get_rotation();
    void set_rotation(Quaternion value);
    Quaternion get_localRotation();
    void set_localRotation(Quaternion value);
    Vector3 get_eulerAngles() { return get_rotation().GetEulerAngles(); }
    void set_eulerAngles(Vector3 value) { set_rotation(Quaternion::FromEulerVector(value)); }
    Vector3 get_localEulerAngles();
    Vector3 get_localScale();
    void set_localScale(Vector3 value);
    Vector3 get_lossyScale();
    Matrix4x4 get_worldToLocalMatrix();
    Matrix4x4 get_localToWorldMatrix();
    // The world axes, from one rotation read each.
    Vector3 get_right() { return get_rotation() * Vector3::GetRight(); }
    Vector3 get_up() { return get_rotation() * Vector3::GetUp(); }
    Vector3 GetForward() { return get_rotation() * Vector3::GetForward(); }

    // Hierarchy.
    Vantix::Ref<Transform> get_parent() { return get_parentInternal(); }
    void set_parent(Vantix::Ref<Transform> value) { SetParentChecked(value); }
    Vantix::Ref<Transform> get_parentInternal();
    // The parent property's setter: warns for a rect transform (whose parent should be set with
    // the world position not kept), then sets the parent keeping the world pose.
    void SetParentChecked(Vantix::Ref<Transform> value);
    void SetParent(Vantix::Ref<Transform> parent) { SetParent(parent, true); }
    void SetParent(Vantix::Ref<Transform> parent, bool worldPositionStays);
    int32_t get_childCount();
    Vantix::Ref<Transform> GetChild(int32_t index);
    void DetachChildren();
    void SetAsFirstSibling();
    void SetAsLastSibling();
    bool IsChildOf(Vantix::Ref<Transform> parent);
    bool get_hasChanged();
    void set_hasChanged(bool value);
    Vantix::Ref<TransformEnumerator> GetEnumerator();

    // Conversions between local and world space.
    Vector3 TransformPoint(Vector3 position);
    Vector3 InverseTransformPoint(Vector3 position);
    Vector3 TransformDirection(Vector3 direction);
    Vector3 InverseTransformDirection(Vector3 direction);

    // Rotations (angles in degrees).
    void Rotate(Vector3 eulerAngles, Space relativeTo = Space::Self);
    void Rotate(float xAngle, float yAngle, float zAngle, Space relativeTo = Space::Self)
    {
        Rotate(Vector3(xAngle, yAngle, zAngle), relativeTo);
    }
    void RotateAxis(Vector3 axis, float angle, Space relativeTo = Space::Self);
};
} // namespace ZavelEngine

VANTIX_ENUM(ZavelEngine::Space, "ZavelEngine.dll", "ZavelEngine", "Space", World, Self);
