// Internal calls of ZavelEngine.RectTransform: the rectangle and the five placement vectors, read
// and written straight on the engine's rect transform. A setter updates the rectangle and those
// of the children at once, so a read right after it sees the new layout.
#include "Runtime/Scripting/Bindings/RectTransformBindings.h"

#include "Runtime/Objects/Transform.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

namespace
{
RectTransform* RectSelf(RtObject* self)
{
    RectTransform* rect = RectTransform::AsRectTransform(Scripting::ScriptingObjectToNative<Transform>(self));
    if (rect == nullptr)
        Scripting::RaiseInvalidOperationException("The transform is not a RectTransform.");
    return rect;
}

void Icall_Rect_get_rect(RtObject* self, RectF* out) { *out = RectSelf(self)->GetRect(); }
void Icall_Rect_get_anchorMin(RtObject* self, Vector2f* out) { *out = RectSelf(self)->GetAnchorMin(); }
void Icall_Rect_set_anchorMin(RtObject* self, const Vector2f* v) { RectSelf(self)->SetAnchorMin(*v); }
void Icall_Rect_get_anchorMax(RtObject* self, Vector2f* out) { *out = RectSelf(self)->GetAnchorMax(); }
void Icall_Rect_set_anchorMax(RtObject* self, const Vector2f* v) { RectSelf(self)->SetAnchorMax(*v); }
void Icall_Rect_get_anchoredPosition(RtObject* self, Vector2f* out) { *out = RectSelf(self)->GetAnchoredPosition(); }
void Icall_Rect_set_anchoredPosition(RtObject* self, const Vector2f* v) { RectSelf(self)->SetAnchoredPosition(*v); }
void Icall_Rect_get_sizeDelta(RtObject* self, Vector2f* out) { *out = RectSelf(self)->GetSizeDelta(); }
void Icall_Rect_set_sizeDelta(RtObject* self, const Vector2f* v) { RectSelf(self)->SetSizeDelta(*v); }
void Icall_Rect_get_pivot(RtObject* self, Vector2f* out) { *out = RectSelf(self)->GetPivot(); }
void Icall_Rect_set_pivot(RtObject* self, const Vector2f* v) { RectSelf(self)->SetPivot(*v); }
// The rect transform's notice that driven properties must be applied again (after loading, on
// deactivation) goes to the managed class's static SendReapplyDrivenProperties, when the managed
// class is there; the layout listens to it.
void SendReapplyToManaged(RectTransform* rect)
{
    ScriptingClassPtr klass = Scripting::FindClassInAssemblies("ZavelEngine.dll", "ZavelEngine", "RectTransform");
    if (klass == nullptr)
        return;
    ScriptingMethod method = Scripting::FindMethod(klass, "SendReapplyDrivenProperties", 1, kMethodSearchStaticOnly);
    if (method != nullptr)
        InvokeStaticMethodWithObject(method, rect);
}
} // namespace

void RegisterRectTransformInternalCalls()
{
    // Keeps the sprite hook the sprites module may have set already.
    RectTransformHooks hooks = GetRectTransformHooks();
    hooks.sendReapplyDrivenProperties = &SendReapplyToManaged;
    SetRectTransformHooks(hooks);

    struct Entry
    {
        const char* name;
        const void* fn;
    };
#define ICALL(f) reinterpret_cast<const void*>(&f)
    const Entry entries[] = {
        {"ZavelEngine.RectTransform::INTERNAL_get_rect", ICALL(Icall_Rect_get_rect)},
        {"ZavelEngine.RectTransform::INTERNAL_get_anchorMin", ICALL(Icall_Rect_get_anchorMin)},
        {"ZavelEngine.RectTransform::INTERNAL_set_anchorMin", ICALL(Icall_Rect_set_anchorMin)},
        {"ZavelEngine.RectTransform::INTERNAL_get_anchorMax", ICALL(Icall_Rect_get_anchorMax)},
        {"ZavelEngine.RectTransform::INTERNAL_set_anchorMax", ICALL(Icall_Rect_set_anchorMax)},
        {"ZavelEngine.RectTransform::INTERNAL_get_anchoredPosition", ICALL(Icall_Rect_get_anchoredPosition)},
        {"ZavelEngine.RectTransform::INTERNAL_set_anchoredPosition", ICALL(Icall_Rect_set_anchoredPosition)},
        {"ZavelEngine.RectTransform::INTERNAL_get_sizeDelta", ICALL(Icall_Rect_get_sizeDelta)},
        {"ZavelEngine.RectTransform::INTERNAL_set_sizeDelta", ICALL(Icall_Rect_set_sizeDelta)},
        {"ZavelEngine.RectTransform::INTERNAL_get_pivot", ICALL(Icall_Rect_get_pivot)},
        {"ZavelEngine.RectTransform::INTERNAL_set_pivot", ICALL(Icall_Rect_set_pivot)},
    };
#undef ICALL
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}
