// Reflection for managed code written in C++: custom attributes of members, and properties read
// and written through their accessors (virtual accessors dispatch on the target).
#pragma once

#include "Platform/Vantix/VantixDelegate.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace Vantix
{
// The first attribute of class A (or a subclass) on the member; null when it has none.
template<class A>
Ref<A> GetCustomAttribute(const RtField* f) { return Ref<A>(reinterpret_cast<A*>(GetAttributeObject(f->attributes, ClassOf<A>()))); }
template<class A>
Ref<A> GetCustomAttribute(const RtMethod* m) { return Ref<A>(reinterpret_cast<A*>(GetAttributeObject(m->attributes, ClassOf<A>()))); }
template<class A>
Ref<A> GetCustomAttribute(const RtProperty* p) { return Ref<A>(reinterpret_cast<A*>(GetAttributeObject(p->attributes, ClassOf<A>()))); }
template<class A>
Ref<A> GetCustomAttribute(const RtClass* k, bool inherit = true)
{
    return Ref<A>(reinterpret_cast<A*>(GetClassAttributeObject(k, ClassOf<A>(), inherit)));
}
// GameUtil.TryGetAttribute's shape: true and the attribute when the member has one.
template<class A, class Member>
bool TryGetAttribute(const Member* member, Ref<A>& out)
{
    Ref<A> a = GetCustomAttribute<A>(member);
    if (a.Get() == nullptr)
        return false;
    out = a;
    return true;
}

// Property values: ArgumentException when the property has no such accessor, managed exceptions
// of the accessor propagate.
[[noreturn]] void ThrowNoAccessor(const RtProperty* p, const char* which);
template<class T>
T GetPropertyValue(const RtProperty* p, Ref<System::Object> target)
{
    if (p == nullptr)
        ThrowArgumentNull("property");
    if (p->getter == nullptr)
        ThrowNoAccessor(p, "get");
    RtObject* t = reinterpret_cast<RtObject*>(target.Get());
    return ResultFromBox<T>(InvokeMethodOrRaise(p->getter, t, nullptr));
}
template<class T>
void SetPropertyValue(const RtProperty* p, Ref<System::Object> target, T value)
{
    if (p == nullptr)
        ThrowArgumentNull("property");
    if (p->setter == nullptr)
        ThrowNoAccessor(p, "set");
    void* args[1] = {ArgSlot(value)};
    InvokeMethodOrRaise(p->setter, reinterpret_cast<RtObject*>(target.Get()), args);
}
} // namespace Vantix
