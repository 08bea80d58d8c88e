// Vantix object model: the fixed layouts that engine code reads directly, the checked managed
// reference `Ref<T>`, and the few-lines-per-class registration of managed classes written in C++.
//
// [SECTION] Layouts      header, System::Object, engine-object wrapper
// [SECTION] References   Ref<T>: null-checked dereference, engine-object liveness in == null
// [SECTION] Type traits  TypeInfo<T>: the managed class of a C++ type
// [SECTION] Registration VANTIX_OBJECT / VANTIX_STRUCT / VANTIX_DEFINE and the class builder
// [SECTION] Allocation   New<T>(...)
//
// Rule for every managed class: it holds only managed references (Ref<T>) and plain values.
// Its C++ destructor never runs, so owning C++ members (std::string, std::vector, ...) are refused
// at compile time (trivially destructible, no C++ virtual functions: the header must stay first).
//
// Where managed references may live: managed objects, the stacks of attached threads, and static
// variables. Native heap memory (new, malloc, std containers) and thread_local storage are not
// scanned: native code keeps a reference there only through a GC handle (VantixRuntime.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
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
    template<class U>
    bool operator==(const Ref<U>& o) const
    {
        if (IsNull() && o.IsNull())
            return true;
        return static_cast<const void*>(m_Ptr) == static_cast<const void*>(o.Get());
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
    static RtClass* Class() { return T::StaticClass(); }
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
void AddClassAttribute(RtClass* klass, RtClass* attr, const char* text = nullptr);
void AddFieldAttribute(RtField* field, RtClass* attr, const char* text = nullptr);
void AddMethodAttribute(RtMethod* method, RtClass* attr, const char* text = nullptr);
void BeginClassRegistration();
void EndClassRegistration();

// Lazily registered class of one C++ type. Registration is idempotent and happens on first use
// or through RegisterManagedClass<T>() from a registration list.
struct ClassSlot
{
    RtClass* klass = nullptr;
};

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

template<class T>
class ClassBuilder
{
public:
    explicit ClassBuilder(RtClass* k) : m_Class(k) {}
    RtClass* Class() const { return m_Class; }

    // A managed field; value types count the 16-byte header in their offsets.
    template<class F>
    ClassBuilder& Field(const char* name, size_t cppOffset, uint16_t attrs = kFieldPublic)
    {
        m_LastField = AddField(m_Class, name, ClassOf<F>(), static_cast<uint32_t>(cppOffset + (kValueType ? 16 : 0)), attrs);
        return *this;
    }
    template<class F>
    ClassBuilder& Static(const char* name, F* address, uint16_t attrs = kFieldPublic)
    {
        m_LastField = AddStaticField(m_Class, name, ClassOf<F>(), address, static_cast<uint16_t>(attrs | kFieldStatic));
        return *this;
    }
    // Attribute on the last field added.
    template<class A>
    ClassBuilder& FieldAttr(const char* text = nullptr) { AddFieldAttribute(m_LastField, ClassOf<A>(), text); return *this; }
    template<class A>
    ClassBuilder& Attr(const char* text = nullptr) { AddClassAttribute(m_Class, ClassOf<A>(), text); return *this; }
    template<class I>
    ClassBuilder& Implements() { AddInterface(m_Class, ClassOf<I>()); return *this; }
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
        m_LastMethod = AddMethod(m_Class, name, Inv::Return(), params, Inv::kParamCount, a, extra, &Inv::Invoke, nullptr);
        SetByRefParams(m_LastMethod, Inv::ByRefMask());
        return *this;
    }
    template<class A>
    ClassBuilder& MethodAttr(const char* text = nullptr) { AddMethodAttribute(m_LastMethod, ClassOf<A>(), text); return *this; }
    RtMethod* LastMethod() const { return m_LastMethod; }

private:
    static constexpr bool kValueType = !std::is_base_of_v<RtObject, T>;
    RtClass* m_Class;
    RtField* m_LastField = nullptr;
    RtMethod* m_LastMethod = nullptr;
};

template<class T>
RtClass* RegisterClassOf(ClassSlot& slot, const char* image, const char* ns, const char* name, RtClass* parent,
                         uint32_t flags, void (*describe)(ClassBuilder<T>&))
{
    static_assert(std::is_trivially_destructible_v<T>, "managed classes hold only managed references and plain values");
    static_assert(!std::is_polymorphic_v<T>, "managed classes have no C++ virtual functions (the header must stay first)");
    if (slot.klass != nullptr)
        return slot.klass;
    BeginClassRegistration();
    if (slot.klass == nullptr)
    {
        ClassDesc d{};
        d.image = image;
        d.nameSpace = ns;
        d.name = name;
        d.parent = parent;
        d.flags = flags;
        d.valueType = !std::is_base_of_v<RtObject, T>;
        d.instanceSize = static_cast<uint32_t>(d.valueType ? sizeof(T) + 16 : sizeof(T));
        if constexpr (requires(T& t) { t.Finalize(); })
            d.finalizer = &FinalizeThunk<T>;
        RtClass* k = RegisterClass(d);
        slot.klass = k; // published before describe so self-referencing fields resolve
        ClassBuilder<T> b(k);
        if constexpr (std::is_base_of_v<RtObject, T> && std::is_default_constructible_v<T>)
            AddMethod(k, ".ctor", CoreClass(kCoreVoid), nullptr, 0, kMethodPublic, 0, &ConstructInPlace<T>, nullptr);
        if (describe)
            describe(b);
    }
    EndClassRegistration();
    return slot.klass;
}

template<class T>
RtClass* RegisterManagedClass() { return ClassOf<T>(); }

} // namespace Vantix

// Inside a managed class or struct: declares its class accessor and describe hook.
#define VANTIX_OBJECT(Type)                                   \
    using VantixSelf = Type;                                  \
    static ::Vantix::RtClass* StaticClass();                  \
    static void VantixDescribe(::Vantix::ClassBuilder<Type>& b)
#define VANTIX_STRUCT(Type) VANTIX_OBJECT(Type)

// In one .cpp: defines the class accessor and opens the describe body, e.g.
//   VANTIX_DEFINE(Game::Car, System::Object, "Assembly-CSharp.dll", "Game", "Car", Vantix::kTypePublic)
//   {
//       VANTIX_FIELD(speed);
//       VANTIX_FIELD(driver).FieldAttr<Vantix::SerializeField>();
//       VANTIX_METHOD(Drive);
//   }
#define VANTIX_DEFINE(Type, Parent, Image, Ns, Name, Flags)                                                   \
    ::Vantix::RtClass* Type::StaticClass()                                                                    \
    {                                                                                                         \
        static ::Vantix::ClassSlot slot;                                                                      \
        if (slot.klass != nullptr)                                                                            \
            return slot.klass;                                                                                \
        return ::Vantix::RegisterClassOf<Type>(slot, Image, Ns, Name, ::Vantix::ClassOf<Parent>(), Flags,     \
                                               &Type::VantixDescribe);                                         \
    }                                                                                                         \
    void Type::VantixDescribe([[maybe_unused]] ::Vantix::ClassBuilder<Type>& b)

// Value-type counterpart (parent System.ValueType).
#define VANTIX_DEFINE_STRUCT(Type, Image, Ns, Name)                                                           \
    ::Vantix::RtClass* Type::StaticClass()                                                                    \
    {                                                                                                         \
        static ::Vantix::ClassSlot slot;                                                                      \
        if (slot.klass != nullptr)                                                                            \
            return slot.klass;                                                                                \
        return ::Vantix::RegisterClassOf<Type>(slot, Image, Ns, Name, ::Vantix::CoreClass(::Vantix::kCoreValueType), \
                                               ::Vantix::kTypePublic | ::Vantix::kTypeSealed, &Type::VantixDescribe); \
    }                                                                                                         \
    void Type::VantixDescribe([[maybe_unused]] ::Vantix::ClassBuilder<Type>& b)

#define VANTIX_OFFSETOF(Type, member)                                             \
    ([]() constexpr {                                                             \
        _Pragma("GCC diagnostic push")                                            \
        _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"")                  \
        return __builtin_offsetof(Type, member);                                  \
        _Pragma("GCC diagnostic pop")                                             \
    }())

#define VANTIX_FIELD(member) b.template Field<decltype(VantixSelf::member)>(#member, VANTIX_OFFSETOF(VantixSelf, member))
#define VANTIX_FIELD_AS(member, attrs) \
    b.template Field<decltype(VantixSelf::member)>(#member, VANTIX_OFFSETOF(VantixSelf, member), attrs)
#define VANTIX_STATIC(member) b.Static(#member, &VantixSelf::member)
#define VANTIX_METHOD(name) b.template Method<&VantixSelf::name>(#name)
#define VANTIX_METHOD_AS(name, attrs) b.template Method<&VantixSelf::name>(#name, attrs)

// Enums: declare in a header next to the enum (underlying type is the C++ one).
#define VANTIX_ENUM(Type, Image, Ns, Name)                                                             \
    template<> struct Vantix::TypeInfo<Type>                                                           \
    {                                                                                                  \
        static ::Vantix::RtClass* Class()                                                              \
        {                                                                                              \
            static ::Vantix::RtClass* k = ::Vantix::RegisterEnum(Image, Ns, Name,                      \
                ::Vantix::ClassOf<std::underlying_type_t<Type>>());                                    \
            return k;                                                                                  \
        }                                                                                              \
    }

namespace Vantix
{
RtClass* RegisterEnum(const char* image, const char* ns, const char* name, RtClass* underlying);

// ============================================================================================
// [SECTION] Allocation
// ============================================================================================

// A new managed object with its C++ constructor run (the header is kept).
template<class T, class... Args>
Ref<T> New(Args&&... args)
{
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
} // namespace Vantix
