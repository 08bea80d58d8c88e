// Delegates, closures, nullable and enumerator support.
#include "Platform/Vantix/VantixDelegate.h"
#include "Platform/Vantix/VantixEnumerator.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixNullable.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace Vantix
{
RtClass* DelegateDefinition()
{
    static RtClass* k = GenericDefinition("mscorlib.dll", "System", "Delegate`1", CoreClass(kCoreMulticastDelegate), false);
    return k;
}
RtClass* NullableDefinition()
{
    static RtClass* k = GenericDefinition("mscorlib.dll", "System", "Nullable`1", CoreClass(kCoreValueType), true);
    return k;
}

RtObject* NewClosure(size_t bytes)
{
    if (bytes > (1u << 20))
        Throw<System::OutOfMemoryException>("Closure too large.");
    return AllocObjectSized(ClassOf<Closure>(), offsetof(Closure, data) + bytes);
}

void* ClosureData(RtObject* closure) { return reinterpret_cast<Closure*>(closure)->data; }

void Enumerator::Reset() { Throw<System::NotSupportedException>(); }

static RtMethod* InterfaceMethod(int core, const char* name)
{
    RtClass* k = CoreClass(core);
    for (RtMethod* m : k->methods)
        if (m->name == name)
            return m;
    return nullptr;
}

bool EnumeratorMoveNext(RtObject* e)
{
    RtMethod* m = GetVirtualMethod(e, InterfaceMethod(kCoreIEnumerator, "MoveNext"));
    if (e == nullptr)
        ThrowNullReference();
    RtObject* r = Invoke(m, e, nullptr, nullptr);
    return Unbox<bool>(r);
}

RtObject* EnumeratorCurrent(RtObject* e)
{
    RtMethod* m = GetVirtualMethod(e, InterfaceMethod(kCoreIEnumerator, "get_Current"));
    if (e == nullptr)
        ThrowNullReference();
    return Invoke(m, e, nullptr, nullptr);
}
} // namespace Vantix

VANTIX_DEFINE(Vantix::Closure, System::Object, "mscorlib.dll", "Vantix", "Closure", Vantix::kTypeSealed) {}

VANTIX_DEFINE(Vantix::Enumerator, System::Object, "mscorlib.dll", "Vantix", "Enumerator",
              Vantix::kTypePublic | Vantix::kTypeAbstract)
{
    b.Implements<System::Collections::IEnumeratorTag>();
    b.Implements<System::IDisposableTag>();
    VANTIX_FIELD_AS(_current, Vantix::kFieldPrivate);
    VANTIX_FIELD_AS(_state, Vantix::kFieldPrivate);
    b.Method<&VantixSelf::get_Current>("get_Current", Vantix::kMethodPublic | Vantix::kMethodVirtual);
    VANTIX_METHOD_AS(Reset, Vantix::kMethodPublic | Vantix::kMethodVirtual);
    VANTIX_METHOD_AS(Dispose, Vantix::kMethodPublic | Vantix::kMethodVirtual);
}
