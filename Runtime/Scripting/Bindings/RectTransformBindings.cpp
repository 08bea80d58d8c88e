// Internal calls of ZavelEngine.RectTransform: the rectangle and the five placement vectors, read
// and written straight on the engine's rect transform. A setter updates the rectangle and those
// of the children at once, so a read right after it sees the new layout.
#include "Runtime/Scripting/Bindings/RectTransformBindings.h"

#include "Runtime/Objects/Transform.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
RectTransform* Self(RtObject* self)
{
    RectTransform* rect = RectTransform::AsRectTransform(Scripting::ScriptingObjectToNative<Transform>(self));
    if (rect == nullptr)
        Scripting::RaiseInvalidOperationException("The transform is not a RectTransform.");
    return rect;
}

void Icall_get_rect(RtObject* self, RectF* out) { *out = Self(self)->GetRect(); }
void Icall_get_anchorMin(RtObject* self, Vector2f* out) { *out = Self(self)->GetAnchorMin(); }
void Icall_set_anchorMin(RtObject* self, const Vector2f* v) { Self(self)->SetAnchorMin(*v); }
void Icall_get_anchorMax(RtObject* self, Vector2f* out) { *out = Self(self)->GetAnchorMax(); }
void Icall_set_anchorMax(RtObject* self, const Vector2f* v) { Self(self)->SetAnchorMax(*v); }
void Icall_get_anchoredPosition(RtObject* self, Vector2f* out) { *out = Self(self)->GetAnchoredPosition(); }
void Icall_set_anchoredPosition(RtObject* self, const Vector2f* v) { Self(self)->SetAnchoredPosition(*v); }
void Icall_get_sizeDelta(RtObject* self, Vector2f* out) { *out = Self(self)->GetSizeDelta(); }
void Icall_set_sizeDelta(RtObject* self, const Vector2f* v) { Self(self)->SetSizeDelta(*v); }
void Icall_get_pivot(RtObject* self, Vector2f* out) { *out = Self(self)->GetPivot(); }
void Icall_set_pivot(RtObject* self, const Vector2f* v) { Self(self)->SetPivot(*v); }
} // namespace

void RegisterRectTransformInternalCalls()
{
    struct Entry
    {
        const char* name;
        const void* fn;
    };
#define ICALL(f) reinterpret_cast<const void*>(&f)
    const Entry entries[] = {
        {"ZavelEngine.RectTransform::INTERNAL_get_rect", ICALL(Icall_get_rect)},
        {"ZavelEngine.RectTransform::INTERNAL_get_anchorMin", ICALL(Icall_get_anchorMin)},
        {"ZavelEngine.RectTransform::INTERNAL_set_anchorMin", ICALL(Icall_set_anchorMin)},
        {"ZavelEngine.RectTransform::INTERNAL_get_anchorMax", ICALL(Icall_get_anchorMax)},
        {"ZavelEngine.RectTransform::INTERNAL_set_anchorMax", ICALL(Icall_set_anchorMax)},
        {"ZavelEngine.RectTransform::INTERNAL_get_anchoredPosition", ICALL(Icall_get_anchoredPosition)},
        {"ZavelEngine.RectTransform::INTERNAL_set_anchoredPosition", ICALL(Icall_set_anchoredPosition)},
        {"ZavelEngine.RectTransform::INTERNAL_get_sizeDelta", ICALL(Icall_get_sizeDelta)},
        {"ZavelEngine.RectTransform::INTERNAL_set_sizeDelta", ICALL(Icall_set_sizeDelta)},
        {"ZavelEngine.RectTransform::INTERNAL_get_pivot", ICALL(Icall_get_pivot)},
        {"ZavelEngine.RectTransform::INTERNAL_set_pivot", ICALL(Icall_set_pivot)},
    };
#undef ICALL
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}
