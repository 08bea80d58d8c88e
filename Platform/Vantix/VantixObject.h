// Vantix object model: the fixed layouts that engine code reads directly, the checked managed
// reference `Ref<T>`, and the few-lines-per-class registration of managed classes written in C++.
//
// [SECTION] Layouts      header, System::Object, engine-object wrapper
// [SECTION] References   Ref<T>: null-checked dereference, engine-object liveness in == null
// [SECTION] Type traits  TypeInfo<T>: the managed class of a C++ type
// [SECTION] Registration VANTIX_OBJECT / VANTIX_STRUCT / VANTIX_INTERFACE, VANTIX_FIELD,
//                        VANTIX_VIRTUAL / VANTIX_OVERRIDE / VANTIX_ABSTRACT / VANTIX_IMPLEMENTS,
//                        typed slot calls, VANTIX_DEFINE and the class builder
// [SECTION] Allocation   New<T>(...)
//
// Rule for every managed class: it holds only managed references (Ref<T>) and plain values.
// Its C++ destructor never runs, so owning C++ members (std::string, std::vector, ...) are refused
// at compile time (trivially destructible, no C++ virtual functions: the header must stay first).
//
// Where managed references may live: managed objects, the stacks of attached threads, static
// variables and iterator frames. Native heap memory (new, malloc, std containers) and thread_local
// storage are not scanned: native code keeps a reference there only through Root<T> or a
// RootedVector / RootedAllocator container (VantixRoot.h). Platform/Vantix/README.md is the guide.
#pragma once

#include <cstddef>
#include <atomic>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

namespace Vantix
{
struct RtClass;
struct RtField;
struct RtMethod;
struct RtImage;
struct RtType;
}

// ============================================================================================
// [SECTION] Layouts
// ============================================================================================

// The 16-byte header every managed object starts with.
struct RtObject
{
    Vantix::RtClass* klass;
    void* monitor;
};
static_assert(sizeof(RtObject) == 16, "managed object header is 16 bytes");

typedef RtObject* (*RtInvoker)(const Vantix::RtMethod* method, void* self, void** args);

namespace System
{
// Root of every managed reference type. The constructor leaves the header alone: the allocator
// wrote it and construction must not clear it.
struct Object : RtObject
{
    using VantixSelf = Object;
    Object() {}
    Vantix::RtClass* GetClass() const { return klass; }
    static Vantix::RtClass* StaticClass();
};
struct String;
struct Exception;
}

namespace Vantix
{
// Managed wrapper of a native engine object: instance id at 16, native pointer at 24. A C++ layout
// base only: the managed engine API registers "ZavelEngine"."Object" on top of it.
// A zero native pointer means the native object is gone (or was never bound).
struct EngineObjectWrapper : System::Object
{
    int32_t m_InstanceID;
    void* m_CachedPtr;
};

// Raising from header code without pulling in the exception header.
[[noreturn]] void ThrowNullReference();
[[noreturn]] void ThrowInvalidCast(RtClass* from, RtClass* to);

RtClass* CoreClass(int which);
RtObject* AllocObject(RtClass* klass); // zeroed, header written, finalizer registered
bool IsInstanceOf(const RtObject* obj, const RtClass* klass);
} // namespace Vantix

static_assert(offsetof(Vantix::EngineObjectWrapper, m_InstanceID) == 16, "wrapper instance id at 16");
static_assert(offsetof(Vantix::EngineObjectWrapper, m_CachedPtr) == 24, "wrapper native pointer at 24");
static_assert(sizeof(Vantix::EngineObjectWrapper) == 32, "wrapper size");

// ============================================================================================
// [SECTION] References
// ============================================================================================

namespace Vantix
{
template<class T>
constexpr bool kIsEngineObject = std::is_base_of_v<EngineObjectWrapper, T>;

// A managed reference. Dereferencing null raises System.NullReferenceException; comparing with
// null also treats an engine-object wrapper whose native object is gone as null. Same size and
// bits as a raw pointer, so it is what managed fields hold.
template<class T>
class Ref
{
public:
    Ref() : m_Ptr(nullptr) {}
    Ref(std::nullptr_t) : m_Ptr(nullptr) {}
    Ref(T* p) : m_Ptr(p) {}
    template<class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& o) : m_Ptr(o.Get()) {}

    T* operator->() const
    {
        if (m_Ptr == nullptr)
            ThrowNullReference();
        return m_Ptr;
    }
    T& operator*() const { return *operator->(); }
    T* Get() const { return m_Ptr; } // unchecked
    T* Checked() const { return operator->(); }

    // Null as managed equality sees it.
    bool IsNull() const
    {
        if (m_Ptr == nullptr)
            return true;
        if constexpr (kIsEngineObject<T>)
            return m_Ptr->m_CachedPtr == nullptr;
        return false;
    }
    explicit operator bool() const { return !IsNull(); }
    friend bool operator==(const Ref& a, std::nullptr_t) { return a.IsNull(); }
    friend bool operator!=(const Ref& a, std::nullptr_t) { return !a.IsNull(); }
    // A destroyed engine object equals null, but two different destroyed objects stay different.
    template<class U>
    bool operator==(const Ref<U>& o) const
    {
        if (static_cast<const void*>(m_Ptr) == static_cast<const void*>(o.Get()))
            return true;
        if (m_Ptr == nullptr)
            return o.IsNull();
        if (o.Get() == nullptr)
            return IsNull();
        return false;
    }
    template<class U>
    bool operator!=(const Ref<U>& o) const { return !(*this == o); }

    // Checked downcast: null stays null, a wrong class raises InvalidCastException.
    template<class U>
    Ref<U> As() const; // defined below (needs TypeInfo)
    template<class U>
    Ref<U> TryAs() const; // null when the class does not match

private:
    T* m_Ptr;
};
static_assert(sizeof(Ref<System::Object>) == 8, "Ref is one pointer");

template<class T> struct IsRef : std::false_type {};
template<class T> struct IsRef<Ref<T>> : std::true_type { using Pointee = T; };

// ============================================================================================
// [SECTION] Type traits
// ============================================================================================

// Core classes by fixed index (registered at start-up).
enum CoreClassId
{
    kCoreObject, kCoreValueType, kCoreEnum, kCoreVoid, kCoreBoolean, kCoreChar, kCoreSByte, kCoreByte,
    kCoreInt16, kCoreUInt16, kCoreInt32, kCoreUInt32, kCoreInt64, kCoreUInt64, kCoreSingle, kCoreDouble,
    kCoreIntPtr, kCoreUIntPtr, kCoreString, kCoreArray, kCoreType, kCoreDelegate, kCoreMulticastDelegate,
    kCoreAttribute, kCoreIEnumerator, kCoreIDisposable, kCoreIDictionary, kCoreIList, kCoreIEnumerable,
    kCoreCount
};

template<class T, class = void>
struct TypeInfo
{
    static RtClass* Class()
    {
        // A class deriving from a declared class inherits its declarations: without its own
        // VANTIX_OBJECT it would be allocated and described as its base.
        if constexpr (std::is_base_of_v<RtObject, T>)
            static_assert(std::is_same_v<typename T::VantixSelf, T>,
                          "this managed class has no VANTIX_OBJECT of its own: it would be allocated and described as its base");
        return T::StaticClass();
    }
};
template<class T> struct TypeInfo<Ref<T>> { static RtClass* Class() { return TypeInfo<T>::Class(); } };
template<class T> struct TypeInfo<T*, std::enable_if_t<std::is_base_of_v<RtObject, T>>>
{
    static RtClass* Class() { return TypeInfo<T>::Class(); }
};
#define VANTIX_CORE_TYPE(cpp, id) \
    template<> struct TypeInfo<cpp> { static RtClass* Class() { return CoreClass(id); } }
VANTIX_CORE_TYPE(void, kCoreVoid);
VANTIX_CORE_TYPE(bool, kCoreBoolean);
VANTIX_CORE_TYPE(char16_t, kCoreChar);
VANTIX_CORE_TYPE(int8_t, kCoreSByte);
VANTIX_CORE_TYPE(uint8_t, kCoreByte);
VANTIX_CORE_TYPE(int16_t, kCoreInt16);
VANTIX_CORE_TYPE(uint16_t, kCoreUInt16);
VANTIX_CORE_TYPE(int32_t, kCoreInt32);
VANTIX_CORE_TYPE(uint32_t, kCoreUInt32);
VANTIX_CORE_TYPE(int64_t, kCoreInt64);
VANTIX_CORE_TYPE(uint64_t, kCoreUInt64);
VANTIX_CORE_TYPE(float, kCoreSingle);
VANTIX_CORE_TYPE(double, kCoreDouble);
VANTIX_CORE_TYPE(void*, kCoreIntPtr);
#undef VANTIX_CORE_TYPE

template<class T>
RtClass* ClassOf() { return TypeInfo<std::remove_cv_t<T>>::Class(); }

// Tags for the core interfaces, for Implements<...>() and ClassOf<...>().
#define VANTIX_CORE_TAG(Tag, id) struct Tag { static ::Vantix::RtClass* StaticClass() { return ::Vantix::CoreClass(id); } }
} // namespace Vantix
namespace System
{
VANTIX_CORE_TAG(IDisposableTag, ::Vantix::kCoreIDisposable);
VANTIX_CORE_TAG(ValueTypeTag, ::Vantix::kCoreValueType);
VANTIX_CORE_TAG(AttributeTag, ::Vantix::kCoreAttribute);
// Base of custom attribute classes (System.Attribute).
struct Attribute : Object
{
    using VantixSelf = Attribute;
    static ::Vantix::RtClass* StaticClass() { return ::Vantix::CoreClass(::Vantix::kCoreAttribute); }
};
namespace Collections
{
VANTIX_CORE_TAG(IEnumeratorTag, ::Vantix::kCoreIEnumerator);
VANTIX_CORE_TAG(IEnumerableTag, ::Vantix::kCoreIEnumerable);
VANTIX_CORE_TAG(IListTag, ::Vantix::kCoreIList);
VANTIX_CORE_TAG(IDictionaryTag, ::Vantix::kCoreIDictionary);
}
}
namespace Vantix
{

template<class T>
template<class U>
Ref<U> Ref<T>::As() const
{
    if (m_Ptr == nullptr)
        return Ref<U>();
    if (!IsInstanceOf(m_Ptr, ClassOf<U>()))
        ThrowInvalidCast(m_Ptr->klass, ClassOf<U>());
    return Ref<U>(reinterpret_cast<U*>(m_Ptr));
}
template<class T>
template<class U>
Ref<U> Ref<T>::TryAs() const
{
    if (m_Ptr == nullptr || !IsInstanceOf(m_Ptr, ClassOf<U>()))
        return Ref<U>();
    return Ref<U>(reinterpret_cast<U*>(m_Ptr));
}

// ============================================================================================
// [SECTION] Registration
// ============================================================================================

// ECMA-335 type attributes.
enum TypeAttributes : uint32_t
{
    kTypePublic = 0x1,
    kTypeInterface = 0x20,
    kTypeAbstract = 0x80,
    kTypeSealed = 0x100,
    kTypeSerializable = 0x2000,
};
// ECMA-335 field attributes.
enum FieldAttributes : uint16_t
{
    kFieldPrivate = 0x1,
    kFieldFamily = 0x4,
    kFieldPublic = 0x6,
    kFieldStatic = 0x10,
    kFieldInitOnly = 0x20,
    kFieldLiteral = 0x40,
    kFieldNotSerialized = 0x80,
};
// ECMA-335 method attributes that matter here.
enum MethodAttributes : uint16_t
{
    kMethodPrivate = 0x1,
    kMethodPublic = 0x6,
    kMethodStatic = 0x10,
    kMethodFinal = 0x20,
    kMethodVirtual = 0x40,
    kMethodNewSlot = 0x100,
    kMethodAbstract = 0x400,
};
// Runtime-only method flags kept apart from the ECMA ones.
enum MethodExtraFlags : uint32_t
{
    kMethodGenericDefinition = 1,
    kMethodGenericInstance = 2,
};

struct ClassDesc
{
    const char* image;
    const char* nameSpace;
    const char* name;
    RtClass* parent;
    uint32_t flags;           // TypeAttributes
    uint32_t instanceSize;    // including the header (value types: sizeof + 16)
    bool valueType;
    bool isEnum;
    RtClass* enumUnderlying;
    RtClass* genericDefinition; // for generic instances
    RtClass* const* genericArgs;
    int genericArgCount;
    void (*finalizer)(RtObject*); // null: none
};

RtClass* RegisterClass(const ClassDesc& desc);
RtField* AddField(RtClass* klass, const char* name, RtClass* type, uint32_t offset, uint16_t attrs);
RtField* AddStaticField(RtClass* klass, const char* name, RtClass* type, void* address, uint16_t attrs);
RtMethod* AddMethod(RtClass* klass, const char* name, RtClass* returnType, RtClass* const* params, int paramCount,
                    uint16_t attrs, uint32_t extra, RtInvoker invoker, void* nativeFn);
void AddInterface(RtClass* klass, RtClass* iface);
void SetByRefParams(RtMethod* method, uint32_t mask); // bit i: parameter i is ref/out
void SetDeclaringClass(RtClass* klass, RtClass* outer);
// An attribute: its class, its one text argument (may be null) and, for attributes built with
// constructor arguments, the instance (kept alive by the metadata).
void AddClassAttribute(RtClass* klass, RtClass* attr, const char* text = nullptr, RtObject* instance = nullptr);
void AddFieldAttribute(RtField* field, RtClass* attr, const char* text = nullptr, RtObject* instance = nullptr);
void AddMethodAttribute(RtMethod* method, RtClass* attr, const char* text = nullptr, RtObject* instance = nullptr);
struct RtProperty;
RtProperty* AddProperty(RtClass* klass, const char* name, RtMethod* getter, RtMethod* setter);
void AddPropertyAttribute(RtProperty* property, RtClass* attr, const char* text, RtObject* instance);
RtMethod* FindOwnMethod(RtClass* klass, const char* name); // declared by this class, any parameter count
void BeginClassRegistration();
void EndClassRegistration();

// Lazily registered class of one C++ type. Registration is idempotent and happens on first use
// or through RegisterManagedClass<T>() from a registration list. A class is published only once it
// is complete (fields, methods, slots): other threads either see it whole or wait on the registry
// lock; the registering thread sees it early through `pending`, so self-referencing fields resolve.
struct ClassSlot
{
    std::atomic<RtClass*> published{nullptr};
    RtClass* pending = nullptr; // written and read under the registry lock only
    RtClass* Get() const { return published.load(std::memory_order_acquire); }
};
// Holds the registry lock for one registration; an exception out of a describe hook releases it
// and forgets the half-made class's slot (the class record stays, unpublished).
class RegistrationScope
{
public:
    explicit RegistrationScope(ClassSlot& slot) : m_Slot(slot) { BeginClassRegistration(); }
    ~RegistrationScope()
    {
        if (m_Owner)
            m_Slot.pending = nullptr;
        EndClassRegistration();
    }
    // The class this scope is describing, visible to this thread only until it is published.
    void Describing(RtClass* k)
    {
        m_Slot.pending = k;
        m_Owner = true;
    }
    RegistrationScope(const RegistrationScope&) = delete;
    RegistrationScope& operator=(const RegistrationScope&) = delete;

private:
    ClassSlot& m_Slot;
    bool m_Owner = false;
};

// A virtual slot of the class that declares it: the slot index, fixed when that class registers.
struct VirtualSlot
{
    int32_t index = -1;
};

// Member list of a class: each one-line member declaration (field, virtual, override, interface)
// adds a function found by its index; registration walks them in declaration order.
template<int N> struct MemberIndex {};
struct MemberEnd {};
inline constexpr int kMaxMembers = 256; // per class, counting nested classes' members declared in between

// `Unparen<void(T)>::type` is T, also when T was written in parentheses to hide its commas.
template<class T> struct Unparen;
template<class T> struct Unparen<void(T)> { using type = T; };

// A custom attribute for a declaration: VANTIX_FIELD(int32_t, speed, Attr<SerializeField>()),
// Attr<FormerlySerializedAsAttribute>("oldName"), Attr<TableNameAttribute>("Cars") (an attribute
// class with a matching constructor also gets an instance, which reflection hands out).
struct AttrSpec
{
    RtClass* (*klass)();
    const char* text;
    RtObject* instance;
};
template<class A, class... Args>
AttrSpec Attr(Args&&... args);

// ---- invokers ----------------------------------------------------------------------------

template<class T> constexpr bool kIsManagedPtr = std::is_pointer_v<T> && std::is_base_of_v<RtObject, std::remove_pointer_t<T>>;
RtObject* BoxRaw(RtClass* klass, const void* value); // defined in the runtime

template<class A>
decltype(auto) ArgAt(void* slot)
{
    using D = std::remove_cv_t<std::remove_reference_t<A>>;
    if constexpr (std::is_lvalue_reference_v<A> && !std::is_const_v<std::remove_reference_t<A>>)
        return *static_cast<D*>(slot); // ref/out parameter: the slot is the variable's address
    else if constexpr (IsRef<D>::value)
        return D(static_cast<typename IsRef<D>::Pointee*>(slot));
    else if constexpr (kIsManagedPtr<D>)
        return static_cast<D>(slot);
    else if constexpr (std::is_lvalue_reference_v<A>)
        return *static_cast<D*>(slot); // const reference: passed by value, the slot is the value's address
    else
        return D(*static_cast<D*>(slot));
}

template<class R>
RtObject* ResultOf(R&& r)
{
    using D = std::remove_cv_t<std::remove_reference_t<R>>;
    if constexpr (IsRef<D>::value)
        return reinterpret_cast<RtObject*>(r.Get());
    else if constexpr (kIsManagedPtr<D>)
        return reinterpret_cast<RtObject*>(r);
    else
        return BoxRaw(ClassOf<D>(), &r);
}

template<class A>
constexpr bool kIsByRefParam = std::is_lvalue_reference_v<A> && !std::is_const_v<std::remove_reference_t<A>>;
template<class... A>
uint32_t ByRefMaskOf()
{
    uint32_t mask = 0, bit = 1;
    ((mask |= kIsByRefParam<A> ? bit : 0, bit <<= 1), ...);
    return mask;
}

template<auto F> struct InvokerOf;
template<class C, class R, class... A, R (C::*F)(A...)>
struct InvokerOf<F>
{
    using Class = C;
    static constexpr bool kStatic = false;
    template<size_t... I>
    static RtObject* Call(void* self, void** args, std::index_sequence<I...>)
    {
        if constexpr (std::is_void_v<R>)
        {
            (static_cast<C*>(self)->*F)(ArgAt<A>(args[I])...);
            return nullptr;
        }
        else
            return ResultOf((static_cast<C*>(self)->*F)(ArgAt<A>(args[I])...));
    }
    static RtObject* Invoke(const RtMethod*, void* self, void** args)
    {
        if (self == nullptr)
            ThrowNullReference();
        return Call(self, args, std::index_sequence_for<A...>());
    }
    static RtClass* Return() { return ClassOf<std::remove_cv_t<std::remove_reference_t<R>>>(); }
    static void Params(RtClass** out) { int i = 0; ((out[i++] = ClassOf<std::remove_cv_t<std::remove_reference_t<A>>>()), ...); }
    static constexpr int kParamCount = sizeof...(A);
    static uint32_t ByRefMask() { return ByRefMaskOf<A...>(); }
};
template<class C, class R, class... A, R (C::*F)(A...) const>
struct InvokerOf<F>
{
    using Class = C;
    static constexpr bool kStatic = false;
    template<size_t... I>
    static RtObject* Call(void* self, void** args, std::index_sequence<I...>)
    {
        if constexpr (std::is_void_v<R>)
        {
            (static_cast<const C*>(self)->*F)(ArgAt<A>(args[I])...);
            return nullptr;
        }
        else
            return ResultOf((static_cast<const C*>(self)->*F)(ArgAt<A>(args[I])...));
    }
    static RtObject* Invoke(const RtMethod*, void* self, void** args)
    {
        if (self == nullptr)
            ThrowNullReference();
        return Call(self, args, std::index_sequence_for<A...>());
    }
    static RtClass* Return() { return ClassOf<std::remove_cv_t<std::remove_reference_t<R>>>(); }
    static void Params(RtClass** out) { int i = 0; ((out[i++] = ClassOf<std::remove_cv_t<std::remove_reference_t<A>>>()), ...); }
    static constexpr int kParamCount = sizeof...(A);
    static uint32_t ByRefMask() { return ByRefMaskOf<A...>(); }
};
template<class R, class... A, R (*F)(A...)>
struct InvokerOf<F>
{
    static constexpr bool kStatic = true;
    template<size_t... I>
    static RtObject* Call(void** args, std::index_sequence<I...>)
    {
        if constexpr (std::is_void_v<R>)
        {
            F(ArgAt<A>(args[I])...);
            return nullptr;
        }
        else
            return ResultOf(F(ArgAt<A>(args[I])...));
    }
    static RtObject* Invoke(const RtMethod*, void*, void** args) { return Call(args, std::index_sequence_for<A...>()); }
    static RtClass* Return() { return ClassOf<std::remove_cv_t<std::remove_reference_t<R>>>(); }
    static void Params(RtClass** out) { int i = 0; ((out[i++] = ClassOf<std::remove_cv_t<std::remove_reference_t<A>>>()), ...); }
    static constexpr int kParamCount = sizeof...(A);
    static uint32_t ByRefMask() { return ByRefMaskOf<A...>(); }
};

// Runs the C++ default constructor on an object the runtime allocated; the header is put back
// afterwards so construction can never clear it.
template<class T>
RtObject* ConstructInPlace(const RtMethod*, void* self, void**)
{
    if (self == nullptr)
        ThrowNullReference();
    RtObject* o = static_cast<RtObject*>(self);
    RtClass* k = o->klass;
    void* m = o->monitor;
    ::new (self) T;
    o->klass = k;
    o->monitor = m;
    return nullptr;
}

template<class T>
void FinalizeThunk(RtObject* o) { reinterpret_cast<T*>(o)->Finalize(); }

// ---- typed virtual calls -------------------------------------------------------------------

[[noreturn]] void ThrowAbstractCall(const RtObject* self, const VirtualSlot* slot);
RtObject* AbstractInvoker(const RtMethod* method, void* self, void** args);

// Identity of a typed slot shape: overrides must keep the shape of the slot they fill.
template<class Fn> inline constexpr char kSignatureTag = 0;

// The typed shape of a managed method: a free function taking the object first. Virtual and
// interface slots hold functions of this shape.
template<class C, class R, class... P>
struct MethodShape
{
    using Class = C;
    using Ret = R;
    using Fn = R (*)(RtObject*, P...);
    static constexpr int kParamCount = sizeof...(P);
    static RtClass* Return() { return ClassOf<std::remove_cv_t<std::remove_reference_t<R>>>(); }
    static void Params(RtClass** out) { int i = 0; ((out[i++] = ClassOf<std::remove_cv_t<std::remove_reference_t<P>>>()), ...); (void)out; (void)i; }
    static uint32_t ByRefMask() { return ByRefMaskOf<P...>(); }
    static const void* Tag() { return &kSignatureTag<Fn>; }

    template<auto Impl>
    static R Direct(RtObject* self, P... p) { return (static_cast<C*>(self)->*Impl)(static_cast<P&&>(p)...); }
    template<class Caller, class T>
    static R Forward(RtObject* self, P... p) { return Caller::Call(static_cast<T*>(self), static_cast<P&&>(p)...); }
    // What the implementing class's method of the slot's name returns: the slot's own type (a
    // reference may be a more derived one); a value converted on the way would be truncated.
    template<class Caller, class T>
    static constexpr bool ReturnMatches()
    {
        using Got = std::remove_cv_t<std::remove_reference_t<decltype(Caller::Call(static_cast<T*>(nullptr), std::declval<P>()...))>>;
        using Want = std::remove_cv_t<std::remove_reference_t<R>>;
        if constexpr (IsRef<Got>::value && IsRef<Want>::value)
            return std::is_convertible_v<Got, Want>;
        else
            return std::is_same_v<Got, Want>;
    }
    template<const VirtualSlot* S>
    static R Abstract(RtObject* self, P...) { ThrowAbstractCall(self, S); }
    // Reflective call of a typed slot function kept in RtMethod::nativeFn.
    template<size_t... I>
    static RtObject* CallFn(Fn fn, void* self, void** args, std::index_sequence<I...>)
    {
        if constexpr (std::is_void_v<R>)
        {
            fn(static_cast<RtObject*>(self), ArgAt<P>(args[I])...);
            return nullptr;
        }
        else
            return ResultOf(fn(static_cast<RtObject*>(self), ArgAt<P>(args[I])...));
    }
};
template<class M> struct MemberSig;
template<class C, class R, class... P> struct MemberSig<R (C::*)(P...)> : MethodShape<C, R, P...> {};
template<class C, class R, class... P> struct MemberSig<R (C::*)(P...) const> : MethodShape<C, R, P...> {};

// The part of a class that typed calls read, first in RtClass so that header code reaches it
// without the metadata header. Written only while the class registers.
struct RtInterfaceOffset
{
    const void* key;   // the interface's VantixInterfaceKey (typed interfaces) or its class
    RtClass* iface;
    int32_t offset;    // where the interface's slots start in vcalls and vtable
};
struct RtDispatch
{
    void* const* vcalls = nullptr;           // typed slot functions, parallel to the metadata vtable
    const RtInterfaceOffset* itable = nullptr;
    int32_t itableCount = 0;
    int32_t vcallCount = 0;
};
inline const RtDispatch* DispatchOf(const RtObject* o) { return reinterpret_cast<const RtDispatch*>(o->klass); }
[[noreturn]] void ThrowNotImplementedInterface(const RtObject* self, const void* key);

template<class Decl>
void* const* InterfaceCalls(const RtObject* o)
{
    const RtDispatch* d = DispatchOf(o);
    for (int32_t i = 0; i < d->itableCount; ++i)
        if (d->itable[i].key == &Decl::VantixInterfaceKey)
            return d->vcalls + d->itable[i].offset;
    ThrowNotImplementedInterface(o, &Decl::VantixInterfaceKey);
}

// What a declared virtual or interface method compiles to at its call sites.
template<class Decl, class M, class... A>
inline decltype(auto) CallVirtual(const RtObject* self, const VirtualSlot& slot, A&&... a)
{
    using Fn = typename MemberSig<M>::Fn;
    RtObject* o = const_cast<RtObject*>(self);
    void* f;
    if constexpr (Decl::kVantixInterface)
        f = InterfaceCalls<Decl>(o)[slot.index];
    else
        f = DispatchOf(o)->vcalls[slot.index];
    return reinterpret_cast<Fn>(f)(o, static_cast<A&&>(a)...);
}

// Registry side of slots (VantixMetadata.cpp).
RtMethod* AddSlotMethod(RtClass* klass, const char* name, RtClass* returnType, RtClass* const* params, int paramCount,
                        uint32_t byRefMask, uint16_t attrs, RtInvoker invoker, int32_t overrideSlot, void* fn,
                        const void* signature);
int32_t BeginInterface(RtClass* klass, RtClass* iface, const void* const* keys, int keyCount);
void BindInterfaceSlot(RtClass* klass, int32_t offset, int32_t slot, const char* name, void* fn, const void* signature,
                       RtInvoker invoker);
void CheckFieldLayout(RtClass* klass, const char* cppName);
// A value type's ToString, for formatting its boxes without a registered method.
typedef void (*ValueFormatter)(const void* value, const char* format, std::string* out);
void SetValueFormatter(RtClass* klass, ValueFormatter formatter);
template<class T>
void FormatThunk(const void* v, const char* format, std::string* out)
{
    const T& t = *static_cast<const T*>(v);
    if constexpr (requires { { t.ToString(format) } -> std::convertible_to<std::string>; })
        *out = t.ToString(format);
    else
        *out = t.ToString();
}
void AddNativeRange(RtClass* klass, uint32_t offset, uint32_t size);
int32_t SlotOf(const RtMethod* method);
void* NativeFnOf(const RtMethod* method);

template<class M>
RtObject* SlotInvoker(const RtMethod* method, void* self, void** args)
{
    if (self == nullptr)
        ThrowNullReference();
    using S = MemberSig<M>;
    return S::CallFn(reinterpret_cast<typename S::Fn>(NativeFnOf(method)), self, args,
                     std::make_index_sequence<S::kParamCount>());
}

template<class T>
class ClassBuilder;

// Binds an interface's slots for one implementing class.
template<class T>
struct InterfaceBinder
{
    RtClass* klass;
    int32_t offset;
    template<class M, class Caller>
    void Bind(const VirtualSlot& slot, const char* name)
    {
        using S = MemberSig<M>;
        static_assert(S::template ReturnMatches<Caller, T>(),
                      "VANTIX_IMPLEMENTS: the class's method returns another type than the interface slot's");
        typename S::Fn fn = &S::template Forward<Caller, T>;
        BindInterfaceSlot(klass, offset, slot.index, name, reinterpret_cast<void*>(fn), S::Tag(), &SlotInvoker<M>);
    }
};

// Walks the one-line member declarations of a class (private ones too: classes befriend it).
struct ClassAccess
{
    template<class T, int... I>
    static void Members(ClassBuilder<T>& b, std::integer_sequence<int, I...>)
    {
        (T::VantixMemberAt(MemberIndex<I + 1>{}, b), ...);
    }
    template<class T>
    static void Members(ClassBuilder<T>& b) { Members(b, std::make_integer_sequence<int, kMaxMembers>()); }

    template<class I, class T, int... K>
    static void Bind(InterfaceBinder<T>& b, std::integer_sequence<int, K...>)
    {
        if constexpr (I::kVantixInterface && !std::is_same_v<typename I::VantixParent, System::Object>)
            Bind<typename I::VantixParent>(b, std::integer_sequence<int, K...>());
        (I::template VantixBindAt<T>(MemberIndex<K + 1>{}, b), ...);
    }
};

template<class T>
class ClassBuilder
{
public:
    explicit ClassBuilder(RtClass* k) : m_Class(k) {}
    RtClass* Class() const { return m_Class; }

    // A managed field; value types count the 16-byte header in their offsets. Options are
    // FieldAttributes (kFieldPrivate, kFieldNotSerialized, ...) and Attr<A>("text").
    template<class F, class... O>
    ClassBuilder& Field(const char* name, size_t cppOffset, O... options)
    {
        uint16_t attrs = 0;
        ((ApplyFlags(attrs, options)), ...);
        if ((attrs & 7) == 0)
            attrs |= kFieldPublic;
        m_LastField = AddField(m_Class, name, ClassOf<F>(), static_cast<uint32_t>(cppOffset + (kValueType ? 16 : 0)), attrs);
        ((ApplyAttr(options)), ...);
        return *this;
    }
    template<class F>
    ClassBuilder& Static(const char* name, F* address, uint16_t attrs = kFieldPublic)
    {
        m_LastField = AddStaticField(m_Class, name, ClassOf<F>(), address, static_cast<uint16_t>(attrs | kFieldStatic));
        return *this;
    }
    // Storage the class keeps on purpose outside its managed fields (native handles, pointers the
    // collector must not see as fields); the layout check in dev builds accepts it.
    ClassBuilder& Native(size_t cppOffset, size_t size)
    {
        AddNativeRange(m_Class, static_cast<uint32_t>(cppOffset + (kValueType ? 16 : 0)), static_cast<uint32_t>(size));
        return *this;
    }
    // Attribute on the last field added.
    template<class A>
    ClassBuilder& FieldAttr(const char* text = nullptr) { AddFieldAttribute(m_LastField, ClassOf<A>(), text); return *this; }
    template<class A>
    ClassBuilder& Attr(const char* text = nullptr) { AddClassAttribute(m_Class, ClassOf<A>(), text); return *this; }
    ClassBuilder& Attr(const AttrSpec& a) { AddClassAttribute(m_Class, a.klass(), a.text, a.instance); return *this; }
    // A property: its getter and setter methods (either may be null) and attributes.
    template<class... O>
    ClassBuilder& Property(const char* name, RtMethod* getter, RtMethod* setter, O... options)
    {
        RtProperty* p = AddProperty(m_Class, name, getter, setter);
        ((ApplyPropertyAttr(p, options)), ...);
        (void)p; // no options
        return *this;
    }
    // An interface: a typed one (VANTIX_INTERFACE) gets its slots bound to the class's methods of
    // the same names; a core interface tag is recorded for metadata and name-based lookup.
    template<class I>
    ClassBuilder& Implements()
    {
        if constexpr (requires { I::kVantixInterface; })
        {
            const void* keys[16] = {};
            int n = InterfaceKeys<I>(keys, 0);
            InterfaceBinder<T> binder{m_Class, BeginInterface(m_Class, ClassOf<I>(), keys, n)};
            ClassAccess::Bind<I>(binder, std::make_integer_sequence<int, kMaxMembers>());
        }
        else
            BeginInterface(m_Class, ClassOf<I>(), nullptr, 0);
        return *this;
    }
    template<class I>
    static int InterfaceKeys(const void** keys, int n)
    {
        static_assert(I::kVantixInterface, "an interface derives System::Object or another interface");
        keys[n++] = &I::VantixInterfaceKey;
        if constexpr (!std::is_same_v<typename I::VantixParent, System::Object>)
            return n < 16 ? InterfaceKeys<typename I::VantixParent>(keys, n) : n;
        return n;
    }
    // A nested class: its managed name is "Outer/Inner" in internal-call names.
    template<class O>
    ClassBuilder& NestedIn() { SetDeclaringClass(m_Class, ClassOf<O>()); return *this; }

    template<auto F>
    ClassBuilder& Method(const char* name, uint16_t attrs = kMethodPublic, uint32_t extra = 0)
    {
        using Inv = InvokerOf<F>;
        RtClass* params[Inv::kParamCount + 1];
        Inv::Params(params);
        uint16_t a = Inv::kStatic ? static_cast<uint16_t>(attrs | kMethodStatic) : attrs;
        if constexpr (!Inv::kStatic)
            if ((a & kMethodVirtual) != 0)
            {
                // Metadata-only virtual (methods the engine finds by name): the slot also gets a
                // typed function, so a typed call of the same shape reaches it.
                using S = MemberSig<decltype(F)>;
                typename S::Fn fn = &S::template Direct<F>;
                m_LastMethod = AddSlotMethod(m_Class, name, Inv::Return(), params, Inv::kParamCount, Inv::ByRefMask(), a,
                                             &Inv::Invoke, -2, reinterpret_cast<void*>(fn), S::Tag());
                return *this;
            }
        m_LastMethod = AddMethod(m_Class, name, Inv::Return(), params, Inv::kParamCount, a, extra, &Inv::Invoke, nullptr);
        SetByRefParams(m_LastMethod, Inv::ByRefMask());
        return *this;
    }
    template<class A>
    ClassBuilder& MethodAttr(const char* text = nullptr) { AddMethodAttribute(m_LastMethod, ClassOf<A>(), text); return *this; }
    RtMethod* LastMethod() const { return m_LastMethod; }

    // A new virtual slot (VANTIX_VIRTUAL) implemented by Impl.
    template<auto Impl, class... O>
    ClassBuilder& Virtual(const char* name, VirtualSlot& slot, O... options)
    {
        using S = MemberSig<decltype(Impl)>;
        typename S::Fn fn = &S::template Direct<Impl>;
        return Slot<S>(name, slot, -1, kMethodVirtual | kMethodNewSlot, &InvokerOf<Impl>::Invoke, reinterpret_cast<void*>(fn), options...);
    }
    // A new abstract slot (VANTIX_ABSTRACT): calling it raises until a subclass overrides it.
    template<class M, VirtualSlot* Slot_, class... O>
    ClassBuilder& Abstract(const char* name, O... options)
    {
        using S = MemberSig<M>;
        typename S::Fn fn = &S::template Abstract<Slot_>;
        return Slot<S>(name, *Slot_, -1, kMethodVirtual | kMethodNewSlot | kMethodAbstract, &AbstractInvoker,
                       reinterpret_cast<void*>(fn), options...);
    }
    // An override (VANTIX_OVERRIDE) of the slot a base class declared.
    template<auto Impl, class... O>
    ClassBuilder& Override(const char* name, VirtualSlot& slot, O... options)
    {
        using S = MemberSig<decltype(Impl)>;
        typename S::Fn fn = &S::template Direct<Impl>;
        return Slot<S>(name, slot, slot.index, kMethodVirtual, &InvokerOf<Impl>::Invoke, reinterpret_cast<void*>(fn), options...);
    }

private:
    template<class S, class... O>
    ClassBuilder& Slot(const char* name, VirtualSlot& slot, int32_t overrideSlot, uint16_t kind, RtInvoker invoker, void* fn,
                       O... options)
    {
        uint16_t attrs = 0;
        ((ApplyMethodFlags(attrs, options)), ...);
        if ((attrs & 7) == 0)
            attrs |= kMethodPublic;
        RtClass* params[S::kParamCount + 1];
        S::Params(params);
        m_LastMethod = AddSlotMethod(m_Class, name, S::Return(), params, S::kParamCount, S::ByRefMask(),
                                     static_cast<uint16_t>(attrs | kind), invoker, overrideSlot, fn, S::Tag());
        if (overrideSlot < 0 && m_LastMethod != nullptr)
            slot.index = SlotOf(m_LastMethod);
        ((ApplyMethodAttr(options)), ...);
        return *this;
    }
    template<class O>
    static void ApplyFlags(uint16_t& attrs, O o)
    {
        if constexpr (std::is_integral_v<O> || std::is_enum_v<O>)
            attrs = static_cast<uint16_t>(attrs | static_cast<uint16_t>(o));
    }
    template<class O>
    static void ApplyMethodFlags(uint16_t& attrs, O o) { ApplyFlags(attrs, o); }
    template<class O>
    void ApplyAttr(O o)
    {
        if constexpr (std::is_same_v<O, AttrSpec>)
            AddFieldAttribute(m_LastField, o.klass(), o.text, o.instance);
    }
    template<class O>
    void ApplyMethodAttr(O o)
    {
        if constexpr (std::is_same_v<O, AttrSpec>)
            AddMethodAttribute(m_LastMethod, o.klass(), o.text, o.instance);
    }
    template<class O>
    void ApplyPropertyAttr(RtProperty* p, O o)
    {
        if constexpr (std::is_same_v<O, AttrSpec>)
            AddPropertyAttribute(p, o.klass(), o.text, o.instance);
    }

    static constexpr bool kValueType = !std::is_base_of_v<RtObject, T>;
    RtClass* m_Class;
    RtField* m_LastField = nullptr;
    RtMethod* m_LastMethod = nullptr;
};

template<class T>
RtClass* RegisterClassOf(ClassSlot& slot, const char* image, const char* ns, const char* name, RtClass* parent,
                         uint32_t flags, void (*describe)(ClassBuilder<T>&), const char* cppName = nullptr)
{
    static_assert(std::is_trivially_destructible_v<T>, "managed classes hold only managed references and plain values");
    static_assert(!std::is_polymorphic_v<T>, "managed classes have no C++ virtual functions (the header must stay first)");
    if (RtClass* done = slot.Get())
        return done;
    RegistrationScope scope(slot); // other threads wait here until the class is complete
    RtClass* k = slot.Get();
    if (k == nullptr && slot.pending != nullptr)
        k = slot.pending; // this thread is describing it: a field of the class's own type
    if (k == nullptr)
    {
        constexpr bool kInterface = requires { T::kVantixInterface; } && T::kVantixInterface;
        ClassDesc d{};
        d.image = image;
        d.nameSpace = ns;
        d.name = name;
        d.parent = parent;
        d.flags = kInterface ? (flags | kTypeInterface | kTypeAbstract) : flags;
        d.valueType = !std::is_base_of_v<RtObject, T>;
        d.instanceSize = static_cast<uint32_t>(d.valueType ? sizeof(T) + 16 : sizeof(T));
        if constexpr (requires(T& t) { t.Finalize(); })
            d.finalizer = &FinalizeThunk<T>;
        k = RegisterClass(d);
        scope.Describing(k);
        ClassBuilder<T> b(k);
        if constexpr (std::is_base_of_v<RtObject, T> && std::is_default_constructible_v<T> && !kInterface)
            AddMethod(k, ".ctor", CoreClass(kCoreVoid), nullptr, 0, kMethodPublic, 0, &ConstructInPlace<T>, nullptr);
        if constexpr (requires { T::kVantixMemberBase; })
            ClassAccess::Members<T>(b);
        if constexpr (!std::is_base_of_v<RtObject, T>)
            if constexpr (requires(const T& t, const char* f) { { t.ToString(f) } -> std::convertible_to<std::string>; } ||
                          requires(const T& t) { { t.ToString() } -> std::convertible_to<std::string>; })
                SetValueFormatter(k, &FormatThunk<T>);
        if (describe)
            describe(b);
        // A base class may complete what its subclasses declare (the engine's behaviours register
        // the message methods a script class declares but did not list).
        if constexpr (requires { T::template VantixCompleteClass<T>(b); })
            T::template VantixCompleteClass<T>(b);
#if defined(ZAVEL_ASSERTS)
        CheckFieldLayout(k, cppName);
#endif
        slot.published.store(k, std::memory_order_release);
    }
    return k;
}

template<class T>
RtClass* RegisterManagedClass() { return ClassOf<T>(); }

// The metadata parent of a declared class: an interface without a parent interface has none.
template<class T>
RtClass* ParentClassOf()
{
    if constexpr (T::kVantixInterface && std::is_same_v<typename T::VantixParent, System::Object>)
        return nullptr;
    else
        return ClassOf<typename T::VantixParent>();
}

} // namespace Vantix

// ---- declaring managed classes -----------------------------------------------------------
//
// Inside the class, first: VANTIX_OBJECT(Type) (reference types), VANTIX_STRUCT(Type) (value
// types) or VANTIX_INTERFACE(Type). Then one line per member:
//   VANTIX_FIELD(Ref<String>, name);                        a field, declared and registered
//   VANTIX_FIELD(int32_t, wheels, kFieldPrivate, Attr<SerializeField>()) = 4;
//   VANTIX_VIRTUAL(int32_t, Fare, (int32_t km)) { ... }     a new virtual slot and its body
//   VANTIX_ABSTRACT(int32_t, Fare, (int32_t km));           a slot without a body
//   VANTIX_OVERRIDE(int32_t, Fare, (int32_t km)) { ... }    a body for a base class's slot
//   VANTIX_IMPLEMENTS(IFareRule);                           an interface: its slots call the class's methods of the same names
// Calls are ordinary: car->Fare(3) dispatches through the object's class; FareImpl(3) (or
// Vehicle::FareImpl(3)) is the non-virtual body, what `base.Fare(3)` is in managed code.
// A type with a top-level comma goes in parentheses: VANTIX_FIELD((Ref<Dictionary<K, V>>), map).
// Compile errors: a class without its own VANTIX_OBJECT, a VANTIX_DEFINE parent that is not the
// nearest managed base, an override whose signature differs from the slot's, an interface method
// the class does not have, an owning C++ member or a C++ virtual function.

#define VANTIX_CLASS_COMMON_(Type)                                                                    \
    using VantixSelf = Type;                                                                          \
    static constexpr int kVantixMemberBase = __COUNTER__;                                             \
    friend struct ::Vantix::ClassAccess;                                                              \
    template<int N>                                                                                   \
    static void VantixMemberAt(::Vantix::MemberIndex<N>, ::Vantix::ClassBuilder<Type>&) {}             \
    template<class C, int N>                                                                          \
    static void VantixBindAt(::Vantix::MemberIndex<N>, ::Vantix::InterfaceBinder<C>&) {}              \
    static ::Vantix::RtClass* StaticClass();                                                          \
    static void VantixDescribe(::Vantix::ClassBuilder<Type>& b)

// Inside a managed class: the nearest managed base is found, and VANTIX_DEFINE must name it.
#define VANTIX_OBJECT(Type)                                   \
    using VantixParent = typename Type::VantixSelf;           \
    static constexpr bool kVantixInterface = false;           \
    VANTIX_CLASS_COMMON_(Type)
#define VANTIX_STRUCT(Type)                                   \
    using VantixParent = ::System::ValueTypeTag;              \
    static constexpr bool kVantixInterface = false;           \
    VANTIX_CLASS_COMMON_(Type)
// An interface: a struct deriving System::Object (or its parent interface) with abstract slots.
#define VANTIX_INTERFACE(Type)                                \
    using VantixParent = typename Type::VantixSelf;           \
    static constexpr bool kVantixInterface = true;            \
    static inline const char VantixInterfaceKey = 0;          \
    VANTIX_CLASS_COMMON_(Type)

#define VANTIX_MEMBER_INDEX_(N) ::Vantix::MemberIndex<(N) - kVantixMemberBase>
#define VANTIX_MEMBER_CHECK_(N) \
    static_assert((N) - kVantixMemberBase <= ::Vantix::kMaxMembers, "too many members in one managed class")

#define VANTIX_FIELD(Type, name, ...) VANTIX_FIELD_I_(__COUNTER__, Type, name __VA_OPT__(, ) __VA_ARGS__)
#define VANTIX_FIELD_I_(N, Type, name, ...)                                                                 \
    VANTIX_MEMBER_CHECK_(N);                                                                                \
    static void VantixMemberAt(VANTIX_MEMBER_INDEX_(N), ::Vantix::ClassBuilder<VantixSelf>& b)              \
    {                                                                                                       \
        using namespace ::Vantix;                                                                           \
        b.template Field<typename ::Vantix::Unparen<void(Type)>::type>(                                     \
            #name, VANTIX_OFFSETOF(VantixSelf, name) __VA_OPT__(, ) __VA_ARGS__);                           \
    }                                                                                                       \
    typename ::Vantix::Unparen<void(Type)>::type name

// The call site of a slot: forwards to the typed function the object's class holds.
#define VANTIX_SLOT_CALLERS_(Name)                                                                          \
    template<class... A>                                                                                    \
    decltype(auto) Name(A&&... a) const                                                                     \
    {                                                                                                       \
        return ::Vantix::CallVirtual<VantixSelf, decltype(&VantixSelf::Name##Impl)>(this, VantixSlot_##Name, \
                                                                                  static_cast<A&&>(a)...);  \
    }                                                                                                       \
    struct VantixCall_##Name                                                                                \
    {                                                                                                       \
        template<class T, class... A>                                                                       \
        static decltype(auto) Call(T* self, A&&... a) { return self->Name(static_cast<A&&>(a)...); }        \
    }

#define VANTIX_VIRTUAL(Ret, Name, Params, ...) VANTIX_VIRTUAL_I_(__COUNTER__, Ret, Name, Params __VA_OPT__(, ) __VA_ARGS__)
#define VANTIX_VIRTUAL_I_(N, Ret, Name, Params, ...)                                                          \
    VANTIX_MEMBER_CHECK_(N);                                                                                \
    static inline ::Vantix::VirtualSlot VantixSlot_##Name;                                                  \
    VANTIX_SLOT_CALLERS_(Name);                                                                             \
    static void VantixMemberAt(VANTIX_MEMBER_INDEX_(N), ::Vantix::ClassBuilder<VantixSelf>& b)              \
    {                                                                                                       \
        using namespace ::Vantix;                                                                           \
        b.template Virtual<&VantixSelf::Name##Impl>(#Name, VantixSlot_##Name __VA_OPT__(, ) __VA_ARGS__);   \
    }                                                                                                       \
    template<class C>                                                                                       \
    static void VantixBindAt(VANTIX_MEMBER_INDEX_(N), ::Vantix::InterfaceBinder<C>& b)                      \
    {                                                                                                       \
        b.template Bind<decltype(&VantixSelf::Name##Impl), VantixCall_##Name>(VantixSlot_##Name, #Name);    \
    }                                                                                                       \
    Ret Name##Impl Params

#define VANTIX_ABSTRACT(Ret, Name, Params, ...) VANTIX_ABSTRACT_I_(__COUNTER__, Ret, Name, Params __VA_OPT__(, ) __VA_ARGS__)
#define VANTIX_ABSTRACT_I_(N, Ret, Name, Params, ...)                                                         \
    VANTIX_MEMBER_CHECK_(N);                                                                                \
    static inline ::Vantix::VirtualSlot VantixSlot_##Name;                                                  \
    VANTIX_SLOT_CALLERS_(Name);                                                                             \
    static void VantixMemberAt(VANTIX_MEMBER_INDEX_(N), ::Vantix::ClassBuilder<VantixSelf>& b)              \
    {                                                                                                       \
        using namespace ::Vantix;                                                                           \
        b.template Abstract<decltype(&VantixSelf::Name##Impl), &VantixSlot_##Name>(#Name __VA_OPT__(, ) __VA_ARGS__); \
    }                                                                                                       \
    template<class C>                                                                                       \
    static void VantixBindAt(VANTIX_MEMBER_INDEX_(N), ::Vantix::InterfaceBinder<C>& b)                      \
    {                                                                                                       \
        b.template Bind<decltype(&VantixSelf::Name##Impl), VantixCall_##Name>(VantixSlot_##Name, #Name);    \
    }                                                                                                       \
    Ret Name##Impl Params

#define VANTIX_OVERRIDE(Ret, Name, Params, ...) VANTIX_OVERRIDE_I_(__COUNTER__, Ret, Name, Params __VA_OPT__(, ) __VA_ARGS__)
#define VANTIX_OVERRIDE_I_(N, Ret, Name, Params, ...)                                                         \
    VANTIX_MEMBER_CHECK_(N);                                                                                \
    static void VantixMemberAt(VANTIX_MEMBER_INDEX_(N), ::Vantix::ClassBuilder<VantixSelf>& b)              \
    {                                                                                                       \
        using namespace ::Vantix;                                                                           \
        static_assert(std::is_same_v<typename MemberSig<decltype(&VantixSelf::Name##Impl)>::Fn,             \
                                     typename MemberSig<decltype(&VantixParent::Name##Impl)>::Fn>,         \
                      "VANTIX_OVERRIDE(" #Name "): the signature differs from the base class's slot");      \
        b.template Override<&VantixSelf::Name##Impl>(#Name, VantixSlot_##Name __VA_OPT__(, ) __VA_ARGS__);  \
    }                                                                                                       \
    Ret Name##Impl Params

#define VANTIX_IMPLEMENTS(Iface) VANTIX_IMPLEMENTS_I_(__COUNTER__, Iface)
#define VANTIX_IMPLEMENTS_I_(N, Iface)                                                                      \
    VANTIX_MEMBER_CHECK_(N);                                                                                \
    static void VantixMemberAt(VANTIX_MEMBER_INDEX_(N), ::Vantix::ClassBuilder<VantixSelf>& b)              \
    {                                                                                                       \
        b.template Implements<Iface>();                                                                     \
    }                                                                                                       \
    static_assert(true)

// In one .cpp: defines the class accessor and opens the body for methods, statics and class
// attributes (fields and slots are already declared in the class), e.g.
//   VANTIX_DEFINE(Game::Car, System::Object, "Assembly-CSharp.dll", "Game", "Car", Vantix::kTypePublic)
//   {
//       VANTIX_STATIC(s_Count);
//       VANTIX_METHOD(Drive);
//   }
#define VANTIX_DEFINE(Type, Parent, Image, Ns, Name, Flags)                                                   \
    ::Vantix::RtClass* Type::StaticClass()                                                                    \
    {                                                                                                         \
        static_assert(std::is_same_v<Parent, typename Type::VantixParent>,                                    \
                      "VANTIX_DEFINE(" #Type ", " #Parent ", ...): the parent must be the nearest managed base"); \
        static ::Vantix::ClassSlot slot;                                                                      \
        if (::Vantix::RtClass* k = slot.Get())                                                                \
            return k;                                                                                         \
        return ::Vantix::RegisterClassOf<Type>(slot, Image, Ns, Name, ::Vantix::ParentClassOf<Type>(), Flags,  \
                                               &Type::VantixDescribe, #Type);                                  \
    }                                                                                                         \
    void Type::VantixDescribe([[maybe_unused]] ::Vantix::ClassBuilder<Type>& b)

// Value-type counterpart (parent System.ValueType).
#define VANTIX_DEFINE_STRUCT(Type, Image, Ns, Name)                                                           \
    ::Vantix::RtClass* Type::StaticClass()                                                                    \
    {                                                                                                         \
        static ::Vantix::ClassSlot slot;                                                                      \
        if (::Vantix::RtClass* k = slot.Get())                                                                \
            return k;                                                                                         \
        return ::Vantix::RegisterClassOf<Type>(slot, Image, Ns, Name, ::Vantix::CoreClass(::Vantix::kCoreValueType), \
                                               ::Vantix::kTypePublic | ::Vantix::kTypeSealed, &Type::VantixDescribe, #Type); \
    }                                                                                                         \
    void Type::VantixDescribe([[maybe_unused]] ::Vantix::ClassBuilder<Type>& b)

// Interface counterpart: the parent is the parent interface, if any.
#define VANTIX_DEFINE_INTERFACE(Type, Image, Ns, Name) \
    VANTIX_DEFINE(Type, typename Type::VantixParent, Image, Ns, Name, ::Vantix::kTypePublic)

#define VANTIX_OFFSETOF(Type, member)                                             \
    ([]() constexpr {                                                             \
        _Pragma("GCC diagnostic push")                                            \
        _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"")                  \
        return __builtin_offsetof(Type, member);                                  \
        _Pragma("GCC diagnostic pop")                                             \
    }())

#define VANTIX_STATIC(member) b.Static(#member, &VantixSelf::member)
// A property Name from methods get_Name / set_Name (either may be missing; a virtual accessor
// declared with VANTIX_VIRTUAL is found by name), with attributes: VANTIX_PROPERTY(Fare, Attr<A>()).
#define VANTIX_PROPERTY(Name, ...)                                                                    \
    b.Property(#Name, VANTIX_ACCESSOR_(get_##Name), VANTIX_ACCESSOR_(set_##Name) __VA_OPT__(, ) __VA_ARGS__)
#define VANTIX_ACCESSOR_(m)                                                                           \
    [&](auto* self) -> ::Vantix::RtMethod* {                                                          \
        using S_ = std::remove_pointer_t<decltype(self)>;                                             \
        if constexpr (requires { &S_::m; })                                                           \
            return b.template Method<&S_::m>(#m).LastMethod();                                        \
        else                                                                                          \
            return ::Vantix::FindOwnMethod(b.Class(), #m);                                            \
    }(static_cast<VantixSelf*>(nullptr))
#define VANTIX_METHOD(name) b.template Method<&VantixSelf::name>(#name)
#define VANTIX_METHOD_AS(name, attrs) b.template Method<&VantixSelf::name>(#name, attrs)

// Enums: declare in a header next to the enum (underlying type is the C++ one).
// Enums: declare in a header next to the enum (underlying type is the C++ one), listing the
// enumerators whose names ToString, Parse, GetNames and GetValues use:
//   VANTIX_ENUM(Game::Mood, "Assembly-CSharp.dll", "Game", "Mood", Calm, Angry);
//   VANTIX_FLAGS_ENUM(Game::Lanes, "Assembly-CSharp.dll", "Game", "Lanes", None, Left, Right);   // [Flags]
#define VANTIX_ENUM(Type, Image, Ns, Name, ...) VANTIX_ENUM_I_(Type, Image, Ns, Name, false, __VA_ARGS__)
#define VANTIX_FLAGS_ENUM(Type, Image, Ns, Name, ...) VANTIX_ENUM_I_(Type, Image, Ns, Name, true, __VA_ARGS__)
#define VANTIX_ENUM_I_(Type, Image, Ns, Name, Flags, ...)                                               \
    template<> struct Vantix::TypeInfo<Type>                                                           \
    {                                                                                                  \
        static ::Vantix::RtClass* Class()                                                              \
        {                                                                                              \
            static ::Vantix::RtClass* k = ::Vantix::RegisterEnumValues(                                \
                ::Vantix::RegisterEnum(Image, Ns, Name, ::Vantix::ClassOf<std::underlying_type_t<Type>>()), \
                {VANTIX_FOR_EACH_(VANTIX_ENUM_ENTRY_, Type, __VA_ARGS__)}, Flags);                    \
            return k;                                                                                  \
        }                                                                                              \
    }
#define VANTIX_ENUM_ENTRY_(Type, n) ::Vantix::EnumEntry{#n, static_cast<int64_t>(Type::n)},

// VANTIX_FOR_EACH_(m, arg, a, b, ...) expands to m(arg, a) m(arg, b) ... (up to 256 items).
#define VANTIX_PARENS_ ()
#define VANTIX_EXPAND_(...) VANTIX_EXPAND4_(VANTIX_EXPAND4_(VANTIX_EXPAND4_(VANTIX_EXPAND4_(__VA_ARGS__))))
#define VANTIX_EXPAND4_(...) VANTIX_EXPAND3_(VANTIX_EXPAND3_(VANTIX_EXPAND3_(VANTIX_EXPAND3_(__VA_ARGS__))))
#define VANTIX_EXPAND3_(...) VANTIX_EXPAND2_(VANTIX_EXPAND2_(VANTIX_EXPAND2_(VANTIX_EXPAND2_(__VA_ARGS__))))
#define VANTIX_EXPAND2_(...) VANTIX_EXPAND1_(VANTIX_EXPAND1_(VANTIX_EXPAND1_(VANTIX_EXPAND1_(__VA_ARGS__))))
#define VANTIX_EXPAND1_(...) __VA_ARGS__
#define VANTIX_FOR_EACH_(m, arg, ...) __VA_OPT__(VANTIX_EXPAND_(VANTIX_FOR_EACH_HELPER_(m, arg, __VA_ARGS__)))
#define VANTIX_FOR_EACH_HELPER_(m, arg, a1, ...) m(arg, a1) __VA_OPT__(VANTIX_FOR_EACH_AGAIN_ VANTIX_PARENS_(m, arg, __VA_ARGS__))
#define VANTIX_FOR_EACH_AGAIN_() VANTIX_FOR_EACH_HELPER_

namespace Vantix
{
RtClass* RegisterEnum(const char* image, const char* ns, const char* name, RtClass* underlying);
struct EnumEntry
{
    const char* name;
    int64_t value;
};
RtClass* RegisterEnumValues(RtClass* k, std::initializer_list<EnumEntry> values, bool flags);

// ============================================================================================
// [SECTION] Allocation
// ============================================================================================

void CheckInstanceSize(const RtClass* klass, size_t cppSize, const char* cppName);

// A new managed object with its C++ constructor run (the header is kept).
template<class T, class... Args>
Ref<T> New(Args&&... args)
{
#if defined(ZAVEL_ASSERTS)
    // A class deriving straight from System::Object without declaring itself is not seen above.
    static const bool sized = (CheckInstanceSize(ClassOf<T>(), sizeof(T), __PRETTY_FUNCTION__), true);
    (void)sized;
#endif
    RtObject* o = AllocObject(ClassOf<T>());
    RtClass* k = o->klass;
    if constexpr (sizeof...(Args) == 0)
        ::new (static_cast<void*>(o)) T;
    else
        ::new (static_cast<void*>(o)) T(std::forward<Args>(args)...);
    o->klass = k;
    o->monitor = nullptr;
    return Ref<T>(reinterpret_cast<T*>(o));
}

template<class A, class... Args>
AttrSpec Attr(Args&&... args)
{
    AttrSpec a{&ClassOf<A>, nullptr, nullptr};
    if constexpr (sizeof...(Args) == 1 && (std::is_convertible_v<Args, const char*> && ...))
        a.text = (args, ...);
    if constexpr (sizeof...(Args) > 0 && std::is_constructible_v<A, Args...>)
        a.instance = reinterpret_cast<RtObject*>(New<A>(std::forward<Args>(args)...).Get());
    return a;
}
} // namespace Vantix
