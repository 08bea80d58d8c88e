// Serializable events: persistent listeners stored with their owner (target object, method name,
// call mode, stored argument) and runtime listeners added by code. Invoking an event calls the
// persistent listeners, then the runtime ones, in order of addition. Persistent listeners are
// resolved by reflection once after construction or after the owner's data was read.
//
// Call flow of one invocation:
//   SerializedEventT<T...>::Invoke(args) -> arguments into the event's one cached array
//   -> SerializedEventBase::Invoke(array) -> RebuildPersistentListenersIfNeeded (reflection, once)
//   -> ListenerCallList::Invoke -> rebuild the executing list if a list changed -> each call's Invoke
//
// The event classes with arguments are C++ templates registered as generic instances of
// "SerializedEvent`1" .. "SerializedEvent`4"; the listener calls are not generic: a call keeps its
// parameter classes and either the reflected method or a typed thunk of the code-added callback.
// A method description is a reflected method (RtMethod) or, for a callback added by code, the
// callback's function: either way an opaque pointer (intptr_t) compared by identity.
// Main thread only; nothing locks.
#pragma once

#include <initializer_list>

#include "Managed/ZavelEngine/Core/SerializationCallbacks.h"
#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Platform/Vantix/VantixAttributes.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixDelegate.h"
#include "Platform/Vantix/VantixGeneric.h"

namespace ZavelEngine
{
struct Object;
}

namespace ZavelEngine::Events
{
enum class PersistentListenerMode : int32_t
{
    EventDefined = 0, // the event's own arguments
    Void = 1,
    Object = 2,
    Int = 3,
    Float = 4,
    String = 5,
    Bool = 6,
};
enum class ListenerCallState : int32_t
{
    Off = 0,
    EditorAndRuntime = 1,
    RuntimeOnly = 2,
};
} // namespace ZavelEngine::Events

VANTIX_ENUM(ZavelEngine::Events::PersistentListenerMode, "ZavelEngine.dll", "ZavelEngine.Events", "PersistentListenerMode", EventDefined,
            Void, Object, Int, Float, String, Bool);
VANTIX_ENUM(ZavelEngine::Events::ListenerCallState, "ZavelEngine.dll", "ZavelEngine.Events", "ListenerCallState", Off,
            EditorAndRuntime, RuntimeOnly);

namespace ZavelEngine
{
// Engine objects (ZavelEngine.Object and subclasses) are alive while their native object exists;
// any other object is alive while referenced.
bool IsEngineObject(const RtObject* o);
bool IsAliveObject(const RtObject* o);

// Reflection the events use: type by assembly-qualified name (null when unknown), and a
// callback's target and method description.
struct ReflectionUtility : System::Object
{
    VANTIX_OBJECT(ReflectionUtility);
    static Vantix::RtClass* GetType(StringRef name);
    template<class Sig>
    static intptr_t GetMethodInfo(Vantix::DelegateRef<Sig> callback) { return reinterpret_cast<intptr_t>(callback->_thunk); }
};
} // namespace ZavelEngine

namespace ZavelEngine::Events
{
using Vantix::ListRef;
using ObjectArray = ArrayRef<Ref<System::Object>>;

// ---- listener calls ------------------------------------------------------------------------
struct ListenerCallBase : System::Object
{
    VANTIX_OBJECT(ListenerCallBase);
    VANTIX_ABSTRACT(void, Invoke, (ObjectArray args));
    VANTIX_ABSTRACT(bool, Find, (Ref<System::Object> target, intptr_t method));

    // False only for a destroyed engine object: such a call stays listed and does nothing.
    static bool AllowInvoke(Ref<System::Object> target) { return IsAliveObject(reinterpret_cast<RtObject*>(target.Get())) || target.Get() == nullptr; }
    // Null passes; anything else must be of the parameter class (ArgumentException naming both).
    static void CheckArgument(Ref<System::Object> arg, Vantix::RtClass* type);
};

// No parameters (event-less modes and the parameterless event).
struct ListenerCall : ListenerCallBase
{
    VANTIX_OBJECT(ListenerCall);
    VANTIX_FIELD(Vantix::DelegateRef<void()>, m_Delegate, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<System::Object>, m_Target, Vantix::kFieldPrivate);
    VANTIX_FIELD(intptr_t, m_Method, Vantix::kFieldPrivate) = 0;

    // ArgumentNullException for a null target, then for a null method; ArgumentException when
    // the method does not take zero parameters.
    static Ref<ListenerCall> Create(Ref<System::Object> target, const Vantix::RtMethod* method);
    static Ref<ListenerCall> FromCallback(Vantix::DelegateRef<void()> callback);
    VANTIX_OVERRIDE(void, Invoke, (ObjectArray args));
    VANTIX_OVERRIDE(bool, Find, (Ref<System::Object> target, intptr_t method));
};

// One to four parameters: the reflected method of a persistent listener, or a code-added callback
// called through a thunk that unboxes the arguments to its parameter types.
using TypedThunk = void (*)(RtObject* callback, RtObject** args);
struct TypedListenerCall : ListenerCallBase
{
    VANTIX_OBJECT(TypedListenerCall);
    VANTIX_FIELD(Ref<System::Object>, m_Callback, Vantix::kFieldPrivate); // a code-added callback, or null
    VANTIX_FIELD(Ref<System::Object>, m_Target, Vantix::kFieldPrivate);
    VANTIX_FIELD(intptr_t, m_Method, Vantix::kFieldPrivate) = 0;      // RtMethod*, or the callback's function
    VANTIX_FIELD(intptr_t, m_Thunk, Vantix::kFieldPrivate) = 0;       // TypedThunk for a callback
    VANTIX_FIELD(ArrayRef<intptr_t>, m_Params, Vantix::kFieldPrivate); // parameter classes (RtClass*)

    static Ref<TypedListenerCall> Create(Ref<System::Object> target, const Vantix::RtMethod* method, std::initializer_list<Vantix::RtClass*> params);
    static Ref<TypedListenerCall> Create(Ref<System::Object> target, const Vantix::RtMethod* method, ArrayRef<intptr_t> params);
    static Ref<TypedListenerCall> FromCallback(Ref<System::Object> callback, Ref<System::Object> target, intptr_t method, TypedThunk thunk,
                                               ArrayRef<intptr_t> params);
    VANTIX_OVERRIDE(void, Invoke, (ObjectArray args));
    VANTIX_OVERRIDE(bool, Find, (Ref<System::Object> target, intptr_t method));

protected:
    void Init(Ref<System::Object> target, const Vantix::RtMethod* method, ArrayRef<intptr_t> params);
    void InvokeWith(ObjectArray args);
};

// A one-parameter call that always passes its stored value.
struct CachedListenerCall : TypedListenerCall
{
    VANTIX_OBJECT(CachedListenerCall);
    VANTIX_FIELD(ObjectArray, m_Arg1, Vantix::kFieldPrivate);

    static Ref<CachedListenerCall> Create(Ref<System::Object> target, const Vantix::RtMethod* method, Vantix::RtClass* type,
                                          Ref<System::Object> value);
    VANTIX_OVERRIDE(void, Invoke, (ObjectArray args));
};

struct ListenerCallList : System::Object
{
    VANTIX_OBJECT(ListenerCallList);
    VANTIX_FIELD(ListRef<Ref<ListenerCallBase>>, m_PersistentCalls, Vantix::kFieldPrivate);
    VANTIX_FIELD(ListRef<Ref<ListenerCallBase>>, m_RuntimeCalls, Vantix::kFieldPrivate);
    VANTIX_FIELD(ListRef<Ref<ListenerCallBase>>, m_ExecutingCalls, Vantix::kFieldPrivate);
    VANTIX_FIELD(bool, m_NeedsUpdate, Vantix::kFieldPrivate) = true;

    ListenerCallList();
    int32_t Count() const { return m_PersistentCalls->Count() + m_RuntimeCalls->Count(); }
    void AddPersistentCall(Ref<ListenerCallBase> call);
    void AddListener(Ref<ListenerCallBase> call);
    void RemoveListener(Ref<System::Object> target, intptr_t method);
    void Clear();
    void ClearPersistent();
    void Invoke(ObjectArray args);
};

// ---- stored listeners ----------------------------------------------------------------------
struct ListenerArguments : System::Object
{
    VANTIX_OBJECT(ListenerArguments);
    VANTIX_IMPLEMENTS(ISerializationCallbackReceiver);
    VANTIX_FIELD(Ref<System::Object>, m_ObjectArgument, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<Vantix::FormerlySerializedAsAttribute>("objectArgument"));
    VANTIX_FIELD(StringRef, m_ObjectArgumentAssemblyTypeName, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<Vantix::FormerlySerializedAsAttribute>("objectArgumentAssemblyTypeName"));
    VANTIX_FIELD(int32_t, m_IntArgument, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<Vantix::FormerlySerializedAsAttribute>("intArgument")) = 0;
    VANTIX_FIELD(float, m_FloatArgument, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<Vantix::FormerlySerializedAsAttribute>("floatArgument")) = 0;
    VANTIX_FIELD(StringRef, m_StringArgument, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<Vantix::FormerlySerializedAsAttribute>("stringArgument"));
    VANTIX_FIELD(bool, m_BoolArgument, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = false;

    void OnBeforeSerialize() { TidyTypeName(); }
    void OnAfterDeserialize() { TidyTypeName(); }
    // Drops the version, culture and key parts of the stored type name.
    void TidyTypeName();
};

struct SerializedEventBase;

struct PersistentListener : System::Object
{
    VANTIX_OBJECT(PersistentListener);
    // An engine object, so the serializer stores it as a reference with the event.
    VANTIX_FIELD(Ref<ZavelEngine::Object>, m_Instance, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<Vantix::FormerlySerializedAsAttribute>("instance"));
    VANTIX_FIELD(StringRef, m_MethodName, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<Vantix::FormerlySerializedAsAttribute>("methodName"));
    VANTIX_FIELD(PersistentListenerMode, m_Mode, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<Vantix::FormerlySerializedAsAttribute>("mode")) = PersistentListenerMode::EventDefined;
    VANTIX_FIELD(Ref<ListenerArguments>, m_Arguments, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<Vantix::FormerlySerializedAsAttribute>("arguments"));
    VANTIX_FIELD(ListenerCallState, m_CallState, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<Vantix::FormerlySerializedAsAttribute>("enabled"),
                 Vantix::Attr<Vantix::FormerlySerializedAsAttribute>("m_Enabled")) = ListenerCallState::RuntimeOnly;

    PersistentListener();
    bool IsValid() const;
    Ref<ListenerCallBase> GetRuntimeCall(Ref<SerializedEventBase> event);
    static Ref<ListenerCallBase> GetObjectCall(Ref<System::Object> target, const Vantix::RtMethod* method, Ref<ListenerArguments> arguments);
};

struct PersistentListenerGroup : System::Object
{
    VANTIX_OBJECT(PersistentListenerGroup);
    VANTIX_FIELD(ListRef<Ref<PersistentListener>>, m_Entries, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<Vantix::FormerlySerializedAsAttribute>("m_Listeners"));

    PersistentListenerGroup();
    void Initialize(Ref<ListenerCallList> calls, Ref<SerializedEventBase> event);
};

// ---- events --------------------------------------------------------------------------------
struct SerializedEventBase : System::Object
{
    VANTIX_OBJECT(SerializedEventBase);
    VANTIX_IMPLEMENTS(ISerializationCallbackReceiver);
    VANTIX_FIELD(Ref<ListenerCallList>, m_Calls, Vantix::kFieldPrivate | Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<PersistentListenerGroup>, m_PersistentGroup, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<Vantix::FormerlySerializedAsAttribute>("m_PersistentListeners"));
    VANTIX_FIELD(StringRef, m_TypeName, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>());
    VANTIX_FIELD(bool, m_CallsDirty, Vantix::kFieldPrivate | Vantix::kFieldNotSerialized) = true;
    // The event's argument classes (RtClass*) and its one argument array, both made at construction.
    VANTIX_FIELD(ArrayRef<intptr_t>, m_ArgumentTypes, Vantix::kFieldPrivate | Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ObjectArray, m_InvokeArray, Vantix::kFieldPrivate | Vantix::kFieldNotSerialized);

    // The method of the event's own argument classes, and the call of the event's arity.
    const Vantix::RtMethod* FindMethodImpl(StringRef name, Ref<System::Object> target);
    Ref<ListenerCallBase> GetDelegate(Ref<System::Object> target, const Vantix::RtMethod* method);

    const Vantix::RtMethod* FindMethod(Ref<PersistentListener> listener);
    const Vantix::RtMethod* FindMethod(StringRef name, Ref<System::Object> target, PersistentListenerMode mode, Vantix::RtClass* argumentType);
    // An instance method (public or not) of the target's class or a base class, by name and
    // parameter classes whose primitive-ness matches; static methods are never found.
    static const Vantix::RtMethod* GetValidMethodInfo(Ref<System::Object> target, StringRef name, std::initializer_list<Vantix::RtClass*> params);
    static const Vantix::RtMethod* GetValidMethodInfo(Ref<System::Object> target, StringRef name, Vantix::RtClass* const* params, int count);

    void AddCall(Ref<ListenerCallBase> call) { m_Calls->AddListener(call); }
    void RemoveListener(Ref<System::Object> target, intptr_t method) { m_Calls->RemoveListener(target, method); }
    void RemoveAllListeners() { m_Calls->Clear(); }
    void Invoke(ObjectArray args);
    void RebuildPersistentListenersIfNeeded();
    void DirtyPersistentListeners();
    void OnBeforeSerialize() {}
    void OnAfterDeserialize();
    StringRef ToString();

    Ref<PersistentListenerGroup> PersistentListeners() { return m_PersistentGroup; }
    int32_t ArgumentCount() const { return m_ArgumentTypes->Length(); }

protected:
    SerializedEventBase() = default;
    void InitEvent(std::initializer_list<Vantix::RtClass*> argumentTypes);
    void SetTypeName();
};

// The parameterless event.
struct SerializedEvent : SerializedEventBase
{
    VANTIX_OBJECT(SerializedEvent);
    SerializedEvent() { InitEvent({}); }
    void AddListener(Vantix::DelegateRef<void()> callback) { AddCall(ListenerCall::FromCallback(callback)); }
    void Invoke() { SerializedEventBase::Invoke(m_InvokeArray); }
};

Vantix::RtClass* SerializedEventDefinition(int arity);
ArrayRef<intptr_t> ClassList(std::initializer_list<Vantix::RtClass*> classes);

// Arguments boxed into the event's array and back.
template<class T>
Ref<System::Object> BoxArgument(const T& v)
{
    if constexpr (Vantix::IsRef<T>::value)
        return Ref<System::Object>(reinterpret_cast<System::Object*>(v.Get()));
    else
        return Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::BoxRaw(Vantix::ClassOf<T>(), &v)));
}

// SerializedEvent<T0>, <T0,T1>, ... : the event with one to four arguments.
template<class... T>
struct SerializedEventT : SerializedEventBase
{
    static_assert(sizeof...(T) >= 1 && sizeof...(T) <= 4, "events take one to four arguments");
    using Callback = Vantix::DelegateRef<void(T...)>;
    using VantixSelf = SerializedEventT;
    using VantixParent = SerializedEventBase;

    static Vantix::RtClass* StaticClass()
    {
        static Vantix::ClassSlot slot;
        return Vantix::RegisterGenericInstance<SerializedEventT>(slot, SerializedEventDefinition(sizeof...(T)), {Vantix::ClassOf<T>()...},
                                                                  Vantix::ClassOf<SerializedEventBase>(), &Describe);
    }
    static void Describe(Vantix::ClassBuilder<SerializedEventT>&) {}

    SerializedEventT() { InitEvent({Vantix::ClassOf<T>()...}); }

    void AddListener(Callback callback) { AddCall(GetDelegate(callback)); }
    void RemoveListener(Callback callback)
    {
        SerializedEventBase::RemoveListener(Ref<System::Object>(callback->_target.Get()), ReflectionUtility::GetMethodInfo(callback));
    }
    void Invoke(T... args)
    {
        int32_t i = 0;
        ((m_InvokeArray->Data()[i++] = BoxArgument(args)), ...);
        SerializedEventBase::Invoke(m_InvokeArray);
    }
    static Ref<ListenerCallBase> GetDelegate(Callback callback)
    {
        return TypedListenerCall::FromCallback(Ref<System::Object>(callback.Get()), Ref<System::Object>(callback->_target.Get()),
                                               ReflectionUtility::GetMethodInfo(callback), &Thunk,
                                               ClassList({Vantix::ClassOf<T>()...}));
    }

private:
    static void Thunk(RtObject* callback, RtObject** args)
    {
        auto* d = reinterpret_cast<System::Delegate<void(T...)>*>(callback);
        CallUnboxed(d, args, std::index_sequence_for<T...>());
    }
    template<size_t... I>
    static void CallUnboxed(System::Delegate<void(T...)>* d, RtObject** args, std::index_sequence<I...>)
    {
        d->Invoke(Vantix::ResultFromBox<T>(args[I])...);
    }
};
} // namespace ZavelEngine::Events
