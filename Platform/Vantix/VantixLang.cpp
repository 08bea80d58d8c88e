// Delegates, closures, nullable and enumerator support.
#include "Platform/Vantix/VantixDelegate.h"

#include <cstring>

#include "Platform/Vantix/VantixEnumerator.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixNullable.h"
#include "Platform/Vantix/VantixReflection.h"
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

namespace
{
bool IsPrimitiveKind(uint8_t kind) { return kind != kElemValueType && kind != kElemGenericInst; }

bool FloatEquals(double a, double b) { return a == b || (a != a && b != b); }
}

bool ValueEquals(const RtClass* k, const void* a, const void* b)
{
    const char* pa = static_cast<const char*>(a);
    const char* pb = static_cast<const char*>(b);
    const uint8_t kind = k->isEnum ? k->enumUnderlying->byval.kind : k->byval.kind;
    if (kind == kElemR4)
        return FloatEquals(*reinterpret_cast<const float*>(pa), *reinterpret_cast<const float*>(pb));
    if (kind == kElemR8)
        return FloatEquals(*reinterpret_cast<const double*>(pa), *reinterpret_cast<const double*>(pb));
    if (k->isEnum || IsPrimitiveKind(kind))
        return std::memcmp(pa, pb, static_cast<size_t>(ElementSizeOf(k))) == 0;
    bool anyField = false;
    for (const RtField* f : k->fields)
    {
        if ((f->attrs & kFieldStatic) != 0)
            continue;
        anyField = true;
        const RtClass* fk = f->type->klass;
        const size_t off = f->offset - 16; // value-type offsets count the header
        if (fk->valueType)
        {
            if (!ValueEquals(fk, pa + off, pb + off))
                return false;
        }
        else if (!ObjectEquals(*reinterpret_cast<RtObject* const*>(pa + off), *reinterpret_cast<RtObject* const*>(pb + off)))
            return false;
    }
    // A struct that describes no fields: its bytes.
    return anyField || std::memcmp(pa, pb, k->instanceSize - 16) == 0;
}

int32_t ValueHash(const RtClass* k, const void* v)
{
    const char* p = static_cast<const char*>(v);
    const uint8_t kind = k->isEnum ? k->enumUnderlying->byval.kind : k->byval.kind;
    auto bytes = [](const char* b, size_t n) {
        uint32_t h = 2166136261u;
        for (size_t i = 0; i < n; ++i)
            h = (h ^ static_cast<unsigned char>(b[i])) * 16777619u;
        return static_cast<int32_t>(h);
    };
    if (kind == kElemR4 || kind == kElemR8)
    {
        double d = kind == kElemR4 ? *reinterpret_cast<const float*>(p) : *reinterpret_cast<const double*>(p);
        if (d == 0)
            return 0; // -0 equals 0
        if (d != d)
            return 0x7ff80000; // every NaN equals every NaN
        return bytes(reinterpret_cast<const char*>(&d), sizeof d);
    }
    if (k->isEnum || IsPrimitiveKind(kind))
        return bytes(p, static_cast<size_t>(ElementSizeOf(k)));
    uint32_t h = 17;
    bool anyField = false;
    for (const RtField* f : k->fields)
    {
        if ((f->attrs & kFieldStatic) != 0)
            continue;
        anyField = true;
        const RtClass* fk = f->type->klass;
        const size_t off = f->offset - 16;
        int32_t fh = fk->valueType ? ValueHash(fk, p + off) : ObjectHash(*reinterpret_cast<RtObject* const*>(p + off));
        h = h * 31u + static_cast<uint32_t>(fh);
    }
    return anyField ? static_cast<int32_t>(h) : bytes(p, k->instanceSize - 16);
}

bool MethodMatches(const RtMethod* method, RtClass* returnClass, RtClass* const* params, int paramCount)
{
    if (method == nullptr || static_cast<int>(method->params.size()) != paramCount)
        return false;
    if (method->returnType->klass != returnClass)
        return false;
    for (int i = 0; i < paramCount; ++i)
        if (method->params[i]->klass != params[i] || method->params[i]->byRef)
            return false;
    return method->invoker != nullptr;
}

bool MethodIsStatic(const RtMethod* method) { return (method->attrs & kMethodStatic) != 0; }

RtObject* InvokeMethodOrRaise(const RtMethod* method, RtObject* target, void** args)
{
    // Virtual methods dispatch on the target, as a delegate to a virtual method does.
    return Invoke(GetVirtualMethod(target, const_cast<RtMethod*>(method)), target, args, nullptr);
}

void ThrowNoAccessor(const RtProperty* p, const char* which)
{
    ThrowFormat(ClassOf<System::ArgumentException>(), "Property %s.%s has no %s accessor.", p->parent->name.c_str(),
                p->name.c_str(), which);
}

void ThrowBadDelegateMethod(const RtMethod* method)
{
    ThrowFormat(ClassOf<System::ArgumentException>(),
                "Cannot bind to the target method because its signature is not compatible with that of the delegate type (%s.%s).",
                method->klass->name.c_str(), method->name.c_str());
}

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

VANTIX_DEFINE(Vantix::Closure, System::Object, "mscorlib.dll", "Vantix", "Closure", Vantix::kTypeSealed)
{
    // The captured lambda: scanned as a whole, described by no fields.
    b.Native(VANTIX_OFFSETOF(VantixSelf, data), sizeof(VantixSelf) - VANTIX_OFFSETOF(VantixSelf, data));
}

VANTIX_DEFINE(Vantix::Enumerator, System::Object, "mscorlib.dll", "Vantix", "Enumerator",
              Vantix::kTypePublic | Vantix::kTypeAbstract)
{
    b.Implements<System::Collections::IEnumeratorTag>();
    b.Implements<System::IDisposableTag>();
    b.Method<&VantixSelf::get_Current>("get_Current", Vantix::kMethodPublic | Vantix::kMethodVirtual);
    VANTIX_METHOD_AS(Reset, Vantix::kMethodPublic | Vantix::kMethodVirtual);
    VANTIX_METHOD_AS(Dispose, Vantix::kMethodPublic | Vantix::kMethodVirtual);
}
