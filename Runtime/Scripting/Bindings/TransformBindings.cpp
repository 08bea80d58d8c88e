// Internal calls of ZavelEngine.Transform: the most called bindings of the game. Local values,
// the child count, the parent and the changed flag are read straight from the transform; world
// values go through the transform's cached local-to-world matrix.
#include "Runtime/Scripting/Bindings/TransformBindings.h"

#include <cstring>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Scripting/InternalCallConventions.h"

namespace
{
// Receivers go through this conversion, and the bindings dereference the result at once without
// testing it.
Transform* Self(RtObject* self) { return Scripting::ScriptingObjectToNative<Transform>(self); }

// Vectors and quaternions cross the boundary by address. A getter writes its result through out, a
// setter reads the value during the call, and no binding here stores the address.
void Icall_get_position(RtObject* self, Vector3f* out) { *out = Self(self)->GetPosition(); }
void Icall_set_position(RtObject* self, const Vector3f* v) { Self(self)->SetPosition(*v); }
void Icall_get_localPosition(RtObject* self, Vector3f* out) { *out = Self(self)->GetLocalPosition(); }
void Icall_set_localPosition(RtObject* self, const Vector3f* v) { Self(self)->SetLocalPosition(*v); }
void Icall_get_localEulerAngles(RtObject* self, Vector3f* out) { *out = Self(self)->GetLocalEulerAngles(); }
void Icall_get_rotation(RtObject* self, Quaternionf* out) { *out = Self(self)->GetRotation(); }
void Icall_set_rotation(RtObject* self, const Quaternionf* q) { Self(self)->SetRotation(*q); }
void Icall_get_localRotation(RtObject* self, Quaternionf* out) { *out = Self(self)->GetLocalRotation(); }
void Icall_set_localRotation(RtObject* self, const Quaternionf* q) { Self(self)->SetLocalRotation(*q); }
void Icall_get_localScale(RtObject* self, Vector3f* out) { *out = Self(self)->GetLocalScale(); }
void Icall_set_localScale(RtObject* self, const Vector3f* v) { Self(self)->SetLocalScale(*v); }
// A rotated child under a non-uniformly scaled parent has a skewed world matrix, which three
// factors cannot express. The result is therefore an approximation, and the table below has no
// setter for it.
void Icall_get_lossyScale(RtObject* self, Vector3f* out) { *out = Self(self)->GetWorldScaleLossy(); }

RtObject* Icall_get_parentInternal(RtObject* self)
{
    Transform* parent = Self(self)->GetParent();
    // A root gives managed code a plain null, and no wrapper is asked for.
    return parent != nullptr ? Scripting::GetOrCreateScriptingObject(parent) : nullptr;
}

// The parent's own cached pointer (null or destroyed: none, which makes a root). The transform
// refuses cycles and changes during activation itself; the result is not reported.
Transform* ParentArg(RtObject* parent)
{
    // The cast checks no type, so the managed signature must admit nothing but a Transform here.
    return parent != nullptr ? static_cast<Transform*>(Scripting::GetCachedPtrFromWrapper(parent)) : nullptr;
}
// Assigning the property equals calling Icall_SetParent with a true flag: the world position is
// kept and the local one is recomputed.
void Icall_set_parentInternal(RtObject* self, RtObject* parent) { Self(self)->SetParent(ParentArg(parent), kWorldPositionStays); }
void Icall_SetParent(RtObject* self, RtObject* parent, int32_t worldPositionStays)
{
    // The managed bool arrives as a 32-bit integer and is converted first. Example: a root at x =
    // 3 goes under an unrotated, unscaled parent at x = 10. Keeping the world position makes its
    // local x -7; keeping the local position leaves 3 and moves it to world x 13.
    Self(self)->SetParent(ParentArg(parent), Scripting::BoolArg(worldPositionStays) ? kWorldPositionStays : kLocalPositionStays);
}

void Icall_DetachChildren(RtObject* self)
{
    Transform* t = Self(self);
    // A successful detach removes the child from the list and the rest move up, so index 0 is
    // taken each time: with three children the count runs 3, 2, 1, 0. A rising index would skip
    // every second child.
    while (t->GetChildrenCount() > 0)
    {
        Transform& child = t->GetChild(0);
        // Children detached before a refusal stay roots; nothing is rolled back.
        if (!child.SetParent(nullptr, kWorldPositionStays))
            break; // refused (for instance during activation): stop rather than spin
    }
}

int32_t Icall_get_childCount(RtObject* self) { return Self(self)->GetChildrenCount(); }

RtObject* Icall_GetChild(RtObject* self, int32_t index)
{
    Transform* t = Self(self);
    // With three children, 0 to 2 are accepted while -1 and 3 raise. The raise has to leave the
    // function, because the GetChild call below has no other guard.
    if (index < 0 || index >= t->GetChildrenCount())
        Scripting::RaiseEngineException("Transform child out of bounds");
    return Scripting::GetOrCreateScriptingObject(&t->GetChild(index));
}

void Icall_SetAsFirstSibling(RtObject* self) { Self(self)->MoveToSiblingPosition(0, true); }
// 2147483647 is the largest signed 32-bit value, a position past any sibling, so the child count
// need not be read. This relies on the move accepting positions beyond the end.
void Icall_SetAsLastSibling(RtObject* self) { Self(self)->MoveToSiblingPosition(2147483647, true); }

int32_t Icall_IsChildOf(RtObject* self, RtObject* parent)
{
    Transform* t = Self(self);
    // A transform counts as a child of itself. In a chain A > B > C, asking C about A gives true,
    // A about A gives true, and A about C gives false. The parent goes through Self, not
    // ParentArg, so it is treated as a required object.
    return Scripting::BoolResult(t->IsSelfOrDescendantOf(Self(parent)));
}

// Reading does not reset the flag here; a script that polls it has to store false itself.
int32_t Icall_get_hasChanged(RtObject* self) { return Scripting::BoolResult(Self(self)->GetHasChanged()); }
void Icall_set_hasChanged(RtObject* self, int32_t value) { Self(self)->SetHasChanged(Scripting::BoolArg(value)); }

// Managed matrices are aligned to 4 bytes, the native type to 16: they move through bytes.
void Icall_get_worldToLocalMatrix(RtObject* self, float* out)
{
    const Matrix4x4f m = Self(self)->GetWorldToLocalMatrix();
    // The bytes are copied unchanged, so out must have room for a whole Matrix4x4f and the managed
    // struct must keep the same element order.
    std::memcpy(out, &m, sizeof(m));
}
void Icall_get_localToWorldMatrix(RtObject* self, float* out)
{
    const Matrix4x4f m = Self(self)->GetLocalToWorldMatrix();
    std::memcpy(out, &m, sizeof(m));
}

// The angle is in radians, so a caller that works in degrees converts before the call.
void Icall_RotateAroundInternal(RtObject* self, const Vector3f* axis, float radians) { Self(self)->RotateAround(*axis, radians); }
void Icall_TransformDirection(RtObject* self, const Vector3f* v, Vector3f* out) { *out = Self(self)->TransformDirection(*v); }
void Icall_InverseTransformDirection(RtObject* self, const Vector3f* v, Vector3f* out) { *out = Self(self)->InverseTransformDirection(*v); }
void Icall_TransformPoint(RtObject* self, const Vector3f* p, Vector3f* out) { *out = Self(self)->TransformPoint(*p); }
void Icall_InverseTransformPoint(RtObject* self, const Vector3f* p, Vector3f* out) { *out = Self(self)->InverseTransformPoint(*p); }
} // namespace

void RegisterTransformInternalCalls()
{
    struct Entry
    {
        const char* name;
        // The pointer is untyped, so the compiler cannot compare a binding with its managed
        // declaration. A changed parameter list has to be changed on both sides together.
        const void* fn;
    };
// C++ supports the cast from function pointer to object pointer only conditionally, so this
// depends on a platform where both have a compatible representation.
#define ICALL(f) reinterpret_cast<const void*>(&f)
    // Names starting with INTERNAL_ belong to bindings that pass vectors, quaternions or matrices
    // by address; the plain names take and return just objects and integers.
    const Entry entries[] = {
        {"ZavelEngine.Transform::INTERNAL_get_position", ICALL(Icall_get_position)},
        {"ZavelEngine.Transform::INTERNAL_set_position", ICALL(Icall_set_position)},
        {"ZavelEngine.Transform::INTERNAL_get_localPosition", ICALL(Icall_get_localPosition)},
        {"ZavelEngine.Transform::INTERNAL_set_localPosition", ICALL(Icall_set_localPosition)},
        {"ZavelEngine.Transform::INTERNAL_get_localEulerAngles", ICALL(Icall_get_localEulerAngles)},
        {"ZavelEngine.Transform::INTERNAL_get_rotation", ICALL(Icall_get_rotation)},
        {"ZavelEngine.Transform::INTERNAL_set_rotation", ICALL(Icall_set_rotation)},
        {"ZavelEngine.Transform::INTERNAL_get_localRotation", ICALL(Icall_get_localRotation)},
        {"ZavelEngine.Transform::INTERNAL_set_localRotation", ICALL(Icall_set_localRotation)},
        {"ZavelEngine.Transform::INTERNAL_get_localScale", ICALL(Icall_get_localScale)},
        {"ZavelEngine.Transform::INTERNAL_set_localScale", ICALL(Icall_set_localScale)},
        {"ZavelEngine.Transform::INTERNAL_get_lossyScale", ICALL(Icall_get_lossyScale)},
        {"ZavelEngine.Transform::get_parentInternal", ICALL(Icall_get_parentInternal)},
        {"ZavelEngine.Transform::set_parentInternal", ICALL(Icall_set_parentInternal)},
        {"ZavelEngine.Transform::SetParent", ICALL(Icall_SetParent)},
        {"ZavelEngine.Transform::DetachChildren", ICALL(Icall_DetachChildren)},
        {"ZavelEngine.Transform::get_childCount", ICALL(Icall_get_childCount)},
        {"ZavelEngine.Transform::GetChild", ICALL(Icall_GetChild)},
        {"ZavelEngine.Transform::SetAsFirstSibling", ICALL(Icall_SetAsFirstSibling)},
        {"ZavelEngine.Transform::SetAsLastSibling", ICALL(Icall_SetAsLastSibling)},
        {"ZavelEngine.Transform::IsChildOf", ICALL(Icall_IsChildOf)},
        {"ZavelEngine.Transform::get_hasChanged", ICALL(Icall_get_hasChanged)},
        {"ZavelEngine.Transform::set_hasChanged", ICALL(Icall_set_hasChanged)},
        {"ZavelEngine.Transform::INTERNAL_get_worldToLocalMatrix", ICALL(Icall_get_worldToLocalMatrix)},
        {"ZavelEngine.Transform::INTERNAL_get_localToWorldMatrix", ICALL(Icall_get_localToWorldMatrix)},
        {"ZavelEngine.Transform::INTERNAL_CALL_RotateAroundInternal", ICALL(Icall_RotateAroundInternal)},
        {"ZavelEngine.Transform::INTERNAL_CALL_TransformDirection", ICALL(Icall_TransformDirection)},
        {"ZavelEngine.Transform::INTERNAL_CALL_InverseTransformDirection", ICALL(Icall_InverseTransformDirection)},
        {"ZavelEngine.Transform::INTERNAL_CALL_TransformPoint", ICALL(Icall_TransformPoint)},
        {"ZavelEngine.Transform::INTERNAL_CALL_InverseTransformPoint", ICALL(Icall_InverseTransformPoint)},
    };
#undef ICALL
    // The table lives on the stack and is gone after this loop, but the names are string literals
    // and the functions are static code, so both stay valid for the whole run.
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}
