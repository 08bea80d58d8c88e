/*
 * Turns listeners stored as data (a target, a method name, a mode and an argument) into call
 * objects and runs them together with listeners added in code. An event owns a listener group and
 * a call list, both made by InitEvent, which has to run before anything else uses the event.
 * Invoking first resolves the stored listeners if they are marked dirty, then hands the arguments
 * to the call list, which runs stored calls ahead of the ones added in code. Two flags keep this
 * lazy: m_CallsDirty guards the lookup of methods by name, m_NeedsUpdate the merged list of calls.
 */
#include "Managed/ZavelEngine/Diagnostics/Events.h"

#include "Managed/ZavelEngine/Core/Object.h"

#include <string>

#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRegex.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Vantix;

VANTIX_DEFINE(ZavelEngine::ReflectionUtility, System::Object, "ZavelEngine.dll", "ZavelEngine", "ReflectionUtility",
              kTypePublic | kTypeAbstract | kTypeSealed)
{}
VANTIX_DEFINE(ZavelEngine::Events::ListenerCallBase, System::Object, "ZavelEngine.dll", "ZavelEngine.Events", "ListenerCallBase",
              kTypeAbstract)
{}
VANTIX_DEFINE(ZavelEngine::Events::ListenerCall, ZavelEngine::Events::ListenerCallBase, "ZavelEngine.dll", "ZavelEngine.Events", "ListenerCall", 0) {}
VANTIX_DEFINE(ZavelEngine::Events::TypedListenerCall, ZavelEngine::Events::ListenerCallBase, "ZavelEngine.dll", "ZavelEngine.Events",
              "TypedListenerCall", 0)
{}
VANTIX_DEFINE(ZavelEngine::Events::CachedListenerCall, ZavelEngine::Events::TypedListenerCall, "ZavelEngine.dll", "ZavelEngine.Events",
              "CachedListenerCall", 0)
{}
VANTIX_DEFINE(ZavelEngine::Events::ListenerCallList, System::Object, "ZavelEngine.dll", "ZavelEngine.Events", "ListenerCallList", 0) {}
VANTIX_DEFINE(ZavelEngine::Events::ListenerArguments, System::Object, "ZavelEngine.dll", "ZavelEngine.Events", "ListenerArguments",
              kTypeSerializable)
{
    VANTIX_METHOD(OnBeforeSerialize);
    VANTIX_METHOD(OnAfterDeserialize);
}
VANTIX_DEFINE(ZavelEngine::Events::PersistentListener, System::Object, "ZavelEngine.dll", "ZavelEngine.Events", "PersistentListener",
              kTypeSerializable)
{}
VANTIX_DEFINE(ZavelEngine::Events::PersistentListenerGroup, System::Object, "ZavelEngine.dll", "ZavelEngine.Events",
              "PersistentListenerGroup", kTypeSerializable)
{}
VANTIX_DEFINE(ZavelEngine::Events::SerializedEventBase, System::Object, "ZavelEngine.dll", "ZavelEngine.Events", "SerializedEventBase",
              kTypePublic | kTypeAbstract | kTypeSerializable)
{
    VANTIX_METHOD(OnBeforeSerialize);
    VANTIX_METHOD(OnAfterDeserialize);
    VANTIX_METHOD(RemoveAllListeners);
}
VANTIX_DEFINE(ZavelEngine::Events::SerializedEvent, ZavelEngine::Events::SerializedEventBase, "ZavelEngine.dll", "ZavelEngine.Events",
              "SerializedEvent", kTypePublic | kTypeSerializable)
{}

namespace ZavelEngine
{
namespace
{
// Appended to a type name that has no assembly part. GetType reads only "ZavelEngine" from it and
// drops the rest.
const char* const kEngineAssembly = "ZavelEngine, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";

RtObject* Raw(const Ref<System::Object>& o) { return reinterpret_cast<RtObject*>(o.Get()); }

// Compares class records by identity, so a class outside the table, such as String or an enum,
// does not count as primitive even if its values are stored as integers.
bool IsPrimitiveClass(const RtClass* k)
{
    static RtClass* const kPrimitives[] = {ClassOf<bool>(),    ClassOf<char16_t>(), ClassOf<int8_t>(),  ClassOf<uint8_t>(),
                                           ClassOf<int16_t>(), ClassOf<uint16_t>(), ClassOf<int32_t>(), ClassOf<uint32_t>(),
                                           ClassOf<int64_t>(), ClassOf<uint64_t>(), ClassOf<float>(),   ClassOf<double>()};
    for (RtClass* p : kPrimitives)
        if (p == k)
            return true;
    return false;
}
} // namespace

// Walks up the parent chain, so an instance of a class derived from the engine object qualifies
// too; null does not.
bool IsEngineObject(const RtObject* o)
{
    if (o == nullptr)
        return false;
    // The match is by name and namespace, which needs no class record of the engine object at
    // hand.
    for (const RtClass* k = o->klass; k != nullptr; k = k->parent)
        if (k->name == "Object" && k->nameSpace == "ZavelEngine")
            return true;
    return false;
}

// Tells a usable reference from one whose engine side is gone: a wrapper can be non-null and still
// have a null m_CachedPtr. Objects that are not engine objects count as alive whenever they are
// non-null.
bool IsAliveObject(const RtObject* o)
{
    if (o == nullptr)
        return false;
    // The class test has to come first, because the cast to EngineObjectWrapper is valid only for
    // engine objects.
    return !IsEngineObject(o) || reinterpret_cast<const EngineObjectWrapper*>(o)->m_CachedPtr != nullptr;
}

RtClass* ReflectionUtility::GetType(StringRef name)
{
    if (String::IsNullOrEmpty(name.Get()))
        return nullptr;
    std::string full = name->ToUTF8();
    std::string assembly;
    const size_t comma = full.find(',');
    if (comma != std::string::npos)
    {
        assembly = full.substr(comma + 1);
        full.erase(comma);
        const size_t b = assembly.find_first_not_of(' ');
        // Only spaces after the comma leave the assembly empty, and the name is then treated as if
        // it had none.
        assembly = b == std::string::npos ? std::string() : assembly.substr(b);
        const size_t end = assembly.find(',');
        if (end != std::string::npos)
            assembly.erase(end);
    }
    for (char& c : full)
        if (c == '+')
            c = '/'; // nested classes are looked up through their outer class's name
    const size_t dot = full.rfind('.');
    const std::string ns = dot == std::string::npos ? std::string() : full.substr(0, dot);
    const std::string leaf = dot == std::string::npos ? full : full.substr(dot + 1);
    if (leaf.find('/') != std::string::npos)
        return nullptr;
    // A named assembly confines the search to its image: if the image or the class is not found
    // there, the other images are not tried.
    if (!assembly.empty())
    {
        RtImage* image = FindImage((assembly + ".dll").c_str());
        return image != nullptr ? FindClass(image, ns.c_str(), leaf.c_str()) : nullptr;
    }
    return FindClassAnywhere(ns.c_str(), leaf.c_str());
}

namespace Events
{
// Class records are stored as integers in a runtime array, in the order given; readers cast each
// element back to RtClass*.
ArrayRef<intptr_t> ClassList(std::initializer_list<RtClass*> classes)
{
    auto a = System::Array<intptr_t>::New(static_cast<int64_t>(classes.size()));
    int32_t i = 0;
    for (RtClass* k : classes)
        a->Data()[i++] = reinterpret_cast<intptr_t>(k);
    return a;
}

// The arity must be 1 to 4, since it indexes the table directly: arity 1 takes element 0, arity 4
// element 3. The event without arguments is the plain class SerializedEvent and does not come
// through here.
RtClass* SerializedEventDefinition(int arity)
{
    static RtClass* const k[4] = {
        GenericDefinition("ZavelEngine.dll", "ZavelEngine.Events", "SerializedEvent`1", ClassOf<SerializedEventBase>(), false),
        GenericDefinition("ZavelEngine.dll", "ZavelEngine.Events", "SerializedEvent`2", ClassOf<SerializedEventBase>(), false),
        GenericDefinition("ZavelEngine.dll", "ZavelEngine.Events", "SerializedEvent`3", ClassOf<SerializedEventBase>(), false),
        GenericDefinition("ZavelEngine.dll", "ZavelEngine.Events", "SerializedEvent`4", ClassOf<SerializedEventBase>(), false)};
    return k[arity - 1];
}

// ---- listener calls ------------------------------------------------------------------------
void ListenerCallBase::CheckArgument(Ref<System::Object> arg, RtClass* type)
{
    // Null passes for every expected class at this point. InvokeWith rejects it later for a value
    // parameter on its reflected path.
    if (arg.Get() == nullptr)
        return;
    RtClass* actual = Raw(arg)->klass;
    if (!IsAssignableTo(actual, type))
        ThrowFormat(ClassOf<System::ArgumentException>(), "Passed argument 'args' is of the wrong type. Type:%s Expected:%s",
                    actual->name.c_str(), type->name.c_str());
}

Ref<ListenerCall> ListenerCall::Create(Ref<System::Object> target, const RtMethod* method)
{
    if (target.Get() == nullptr)
        ThrowArgumentNull("target");
    if (method == nullptr)
        ThrowArgumentNull("method");
    Ref<ListenerCall> c = New<ListenerCall>();
    c->m_Delegate = System::Delegate<void()>::FromMethod(method, target);
    // Target and method are kept beside the delegate because FindImpl compares these two when a
    // listener is removed.
    c->m_Target = target;
    c->m_Method = reinterpret_cast<intptr_t>(method);
    return c;
}

Ref<ListenerCall> ListenerCall::FromCallback(DelegateRef<void()> callback)
{
    Ref<ListenerCall> c = New<ListenerCall>();
    c->m_Delegate = callback;
    if (callback.Get() != nullptr)
    {
        // Taken from the delegate itself, so a different delegate object over the same target and
        // method still finds this call for removal.
        c->m_Target = callback->_target;
        c->m_Method = ReflectionUtility::GetMethodInfo(callback);
    }
    return c;
}

// The arguments are ignored, which lets a method without parameters listen to an event that has
// some. A target refused by AllowInvoke skips the call without an error.
void ListenerCall::InvokeImpl(ObjectArray)
{
    if (AllowInvoke(m_Target))
        m_Delegate->Invoke();
}

// Both parts must be identical: the same method on another instance is a different listener.
bool ListenerCall::FindImpl(Ref<System::Object> target, intptr_t method) { return m_Target.Get() == target.Get() && m_Method == method; }

void TypedListenerCall::Init(Ref<System::Object> target, const RtMethod* method, ArrayRef<intptr_t> params)
{
    if (target.Get() == nullptr)
        ThrowArgumentNull("target");
    if (method == nullptr)
        ThrowArgumentNull("method");
    // As a callback of the parameter classes would be made: the method must fit exactly.
    const int32_t n = params->Length();
    RtClass* classes[4] = {};
    for (int32_t i = 0; i < n && i < 4; ++i)
        classes[i] = reinterpret_cast<RtClass*>(params->Data()[i]);
    // The count test stands first so that MethodMatches does not run with more than the four
    // classes copied above. The lookup by name does not look at the return type, so this is where
    // void is demanded.
    if (n > 4 || MethodIsStatic(method) || !MethodMatches(method, CoreClass(kCoreVoid), classes, n))
        ThrowBadDelegateMethod(method);
    m_Target = target;
    m_Method = reinterpret_cast<intptr_t>(method);
    // The array is shared, not copied. For calls made by GetDelegate it is the event's own list of
    // argument types, so it must not be changed afterwards.
    m_Params = params;
}

Ref<TypedListenerCall> TypedListenerCall::Create(Ref<System::Object> target, const RtMethod* method, std::initializer_list<RtClass*> params)
{
    return Create(target, method, ClassList(params));
}

Ref<TypedListenerCall> TypedListenerCall::Create(Ref<System::Object> target, const RtMethod* method, ArrayRef<intptr_t> params)
{
    Ref<TypedListenerCall> c = New<TypedListenerCall>();
    c->Init(target, method, params);
    return c;
}

// Wraps a callback whose target and method the caller has already taken out. Nothing is checked
// here; the thunk must accept boxed arguments that match params in number and order. A non-zero
// m_Thunk is what makes InvokeWith call the callback instead of the reflected method.
Ref<TypedListenerCall> TypedListenerCall::FromCallback(Ref<System::Object> callback, Ref<System::Object> target, intptr_t method,
                                                       TypedThunk thunk, ArrayRef<intptr_t> params)
{
    Ref<TypedListenerCall> c = New<TypedListenerCall>();
    c->m_Callback = callback;
    c->m_Target = target;
    c->m_Method = method;
    c->m_Thunk = reinterpret_cast<intptr_t>(thunk);
    c->m_Params = params;
    return c;
}

void TypedListenerCall::InvokeWith(ObjectArray args)
{
    const int32_t n = m_Params->Length();
    // A null array is refused even when the call has no parameters; an empty one is needed then.
    if (args.Get() == nullptr || args->Length() != n)
        Throw<System::ArgumentException>("Passed argument 'args' is invalid size. Expected size is the number of the call's parameters");
    for (int32_t i = 0; i < n; ++i)
        CheckArgument(args->Data()[i], reinterpret_cast<RtClass*>(m_Params->Data()[i]));
    // Tested after the arguments, so a wrong count or class raises even when the target would have
    // been skipped.
    if (!AllowInvoke(m_Target))
        return;
    // Four slots are enough because Init refuses longer parameter lists; a caller of FromCallback
    // has to keep to the same limit.
    RtObject* boxed[4] = {};
    for (int32_t i = 0; i < n; ++i)
        boxed[i] = Raw(args->Data()[i]);
    if (m_Thunk != 0)
    {
        reinterpret_cast<TypedThunk>(m_Thunk)(Raw(m_Callback), boxed);
        return;
    }
    // The reflected method: a value parameter takes the boxed value's address; null for one fails.
    void* slots[4] = {};
    for (int32_t i = 0; i < n; ++i)
    {
        RtClass* type = reinterpret_cast<RtClass*>(m_Params->Data()[i]);
        if (type->valueType)
        {
            if (boxed[i] == nullptr)
                ThrowNullReference();
            // This is the address inside the box, not a copy, so the box must stay referenced by
            // args until the method returns.
            slots[i] = UnboxRaw(boxed[i]);
        }
        else
            slots[i] = boxed[i];
    }
    InvokeMethodOrRaise(reinterpret_cast<const RtMethod*>(m_Method), Raw(m_Target), slots);
}

void TypedListenerCall::InvokeImpl(ObjectArray args) { InvokeWith(args); }

bool TypedListenerCall::FindImpl(Ref<System::Object> target, intptr_t method)
{
    return m_Target.Get() == target.Get() && m_Method == method;
}

// Binds one fixed argument to the method at creation. Init runs first and raises if the method
// does not take exactly one parameter of this class.
Ref<CachedListenerCall> CachedListenerCall::Create(Ref<System::Object> target, const RtMethod* method, RtClass* type, Ref<System::Object> value)
{
    Ref<CachedListenerCall> c = New<CachedListenerCall>();
    c->Init(target, method, ClassList({type}));
    c->m_Arg1 = System::Array<Ref<System::Object>>::New(1);
    c->m_Arg1->Data()[0] = value;
    return c;
}

// Replaces the event's arguments with the stored one: an Int listener holding 5 receives 5 whether
// a bool event is invoked with true or false.
void CachedListenerCall::InvokeImpl(ObjectArray) { InvokeWith(m_Arg1); }

// ---- call list -----------------------------------------------------------------------------
ListenerCallList::ListenerCallList()
{
    m_PersistentCalls = New<System::Collections::Generic::List<Ref<ListenerCallBase>>>();
    m_RuntimeCalls = New<System::Collections::Generic::List<Ref<ListenerCallBase>>>();
    m_ExecutingCalls = New<System::Collections::Generic::List<Ref<ListenerCallBase>>>();
}

// Only marks the merged list as outdated. A call added while listeners are running joins at the
// next rebuild, not in the pass under way.
void ListenerCallList::AddPersistentCall(Ref<ListenerCallBase> call)
{
    m_PersistentCalls->Add(call);
    m_NeedsUpdate = true;
}

void ListenerCallList::AddListener(Ref<ListenerCallBase> call)
{
    m_RuntimeCalls->Add(call);
    m_NeedsUpdate = true;
}

// Removes every match, so a listener added twice is gone after one call. Stored calls are left
// alone, and removing something that was not added changes nothing but the flag.
void ListenerCallList::RemoveListener(Ref<System::Object> target, intptr_t method)
{
    auto found = New<System::Collections::Generic::List<Ref<ListenerCallBase>>>();
    for (int32_t i = 0; i < m_RuntimeCalls->Count(); ++i)
        if (m_RuntimeCalls->At(i)->Find(target, method))
            found->Add(m_RuntimeCalls->At(i));
    m_RuntimeCalls->RemoveAll([&](const Ref<ListenerCallBase>& c) { return found->Contains(c); });
    m_NeedsUpdate = true;
}

// Drops the listeners added in code; the stored ones stay and keep running.
void ListenerCallList::Clear()
{
    m_RuntimeCalls->Clear();
    m_NeedsUpdate = true;
}

void ListenerCallList::ClearPersistent()
{
    m_PersistentCalls->Clear();
    m_NeedsUpdate = true;
}

void ListenerCallList::Invoke(ObjectArray args)
{
    // Rebuilds the merged list only after a change, so repeated invocations reuse it. With two
    // stored calls and three added in code, the stored ones take positions 0 and 1 and the others
    // 2 to 4, each group in the order of adding.
    if (m_NeedsUpdate)
    {
        m_ExecutingCalls->Clear();
        for (int32_t i = 0; i < m_PersistentCalls->Count(); ++i)
            m_ExecutingCalls->Add(m_PersistentCalls->At(i));
        for (int32_t i = 0; i < m_RuntimeCalls->Count(); ++i)
            m_ExecutingCalls->Add(m_RuntimeCalls->At(i));
        // Cleared before the calls run, so a listener that adds or removes another sets it again
        // and the next invocation picks up the change.
        m_NeedsUpdate = false;
    }
    // The length is read again before every step: a nested invocation may have rebuilt the list.
    for (int32_t i = 0; i < m_ExecutingCalls->Count(); ++i)
        m_ExecutingCalls->At(i)->Invoke(args);
}

// ---- stored listeners ----------------------------------------------------------------------
void ListenerArguments::TidyTypeName()
{
    if (String::IsNullOrEmpty(m_ObjectArgumentAssemblyTypeName.Get()))
        return;
    using System::Text::RegularExpressions::Regex;
    StringRef name = m_ObjectArgumentAssemblyTypeName;
    name = Regex::Replace(name, Str(", Version=\\d+(\\.\\d+)*"), Str(""));
    name = Regex::Replace(name, Str(", Culture=[\\w-]+"), Str(""));
    name = Regex::Replace(name, Str(", PublicKeyToken=\\w+"), Str(""));
    m_ObjectArgumentAssemblyTypeName = name;
}

PersistentListener::PersistentListener() { m_Arguments = New<ListenerArguments>(); }

// Initialize skips an entry that fails this test, so a stored listener whose target has been
// destroyed does not raise.
bool PersistentListener::IsValid() const
{
    return IsAliveObject(Raw(m_Instance)) && !String::IsNullOrEmpty(m_MethodName.Get());
}

Ref<ListenerCallBase> PersistentListener::GetRuntimeCall(Ref<SerializedEventBase> event)
{
    if (m_CallState == ListenerCallState::Off || event.Get() == nullptr)
        return nullptr;
    // The event does the lookup because in EventDefined mode the parameter classes are the event's
    // own.
    const RtMethod* method = event->FindMethod(Ref<PersistentListener>(this));
    // A method name that no longer resolves drops the listener without an error.
    if (method == nullptr)
        return nullptr;
    switch (m_Mode)
    {
    // Of all the modes, this one alone passes on the arguments of the invocation; the others use
    // none or a stored one.
    case PersistentListenerMode::EventDefined: return event->GetDelegate(m_Instance, method);
    case PersistentListenerMode::Void: return ListenerCall::Create(m_Instance, method);
    case PersistentListenerMode::Object: return GetObjectCall(m_Instance, method, m_Arguments);
    case PersistentListenerMode::Int:
        // The number is boxed now, so a later change of m_IntArgument has no effect until the
        // stored calls are dropped and built again. The same holds for the float and bool cases.
        return CachedListenerCall::Create(m_Instance, method, ClassOf<int32_t>(), BoxArgument(m_Arguments->m_IntArgument));
    case PersistentListenerMode::Float:
        return CachedListenerCall::Create(m_Instance, method, ClassOf<float>(), BoxArgument(m_Arguments->m_FloatArgument));
    case PersistentListenerMode::String:
        return CachedListenerCall::Create(m_Instance, method, ClassOf<String>(), m_Arguments->m_StringArgument);
    case PersistentListenerMode::Bool:
        return CachedListenerCall::Create(m_Instance, method, ClassOf<bool>(), BoxArgument(m_Arguments->m_BoolArgument));
    }
    return nullptr;
}

namespace
{
RtClass* EngineObjectClass()
{
    RtClass* k = FindClassAnywhere("ZavelEngine", "Object");
    return k != nullptr ? k : ClassOf<System::Object>();
}

// The stored object argument's class: by its name (the engine assembly first when the name
// carries none), else the engine object class.
RtClass* ArgumentType(Ref<ListenerArguments> arguments)
{
    StringRef name = arguments.Get() != nullptr ? arguments->m_ObjectArgumentAssemblyTypeName : nullptr;
    if (String::IsNullOrEmpty(name.Get()))
        return EngineObjectClass();
    RtClass* k = nullptr;
    // For "ZavelEngine.Object" the name is first tried in the engine assembly, then below without
    // an assembly in all images. A name with a comma goes straight to the second lookup.
    if (name->IndexOf(u',') < 0)
        k = ReflectionUtility::GetType(String::Concat(name.Get(), Str((std::string(", ") + kEngineAssembly).c_str()).Get()));
    if (k == nullptr)
        k = ReflectionUtility::GetType(name);
    // An unresolvable name does not fail; the argument is then treated as a plain engine object.
    return k != nullptr ? k : EngineObjectClass();
}
} // namespace

Ref<ListenerCallBase> PersistentListener::GetObjectCall(Ref<System::Object> target, const RtMethod* method, Ref<ListenerArguments> arguments)
{
    RtClass* type = ArgumentType(arguments);
    Ref<System::Object> value = arguments.Get() != nullptr ? arguments->m_ObjectArgument : nullptr;
    // IsAliveObject also covers null, so the class is read only from a real object. A dead wrapper
    // skips the class test and is passed as it stands.
    if (IsAliveObject(Raw(value)) && !IsAssignableTo(Raw(value)->klass, type))
        value = nullptr; // a stored object of another class is passed as null
    try
    {
        return CachedListenerCall::Create(target, method, type, value);
    }
    catch (const ManagedException& e)
    {
        // Other exceptions continue to the caller; only a mismatch of arguments means that the
        // listener is left out.
        if (!e.Is<System::ArgumentException>())
            throw;
        return nullptr; // the method does not take that class: no call
    }
}

PersistentListenerGroup::PersistentListenerGroup() { m_Entries = New<System::Collections::Generic::List<Ref<PersistentListener>>>(); }

// Adds to the list without clearing it, so the stored calls must have been removed beforehand, as
// DirtyPersistentListeners does; otherwise each listener would run twice.
void PersistentListenerGroup::Initialize(Ref<ListenerCallList> calls, Ref<SerializedEventBase> event)
{
    for (int32_t i = 0; i < m_Entries->Count(); ++i)
    {
        Ref<PersistentListener> listener = m_Entries->At(i);
        if (listener.Get() == nullptr || !listener->IsValid())
            continue;
        Ref<ListenerCallBase> call = listener->GetRuntimeCall(event);
        if (call.Get() != nullptr)
            calls->AddPersistentCall(call);
    }
}

// ---- events --------------------------------------------------------------------------------
void SerializedEventBase::InitEvent(std::initializer_list<RtClass*> argumentTypes)
{
    m_Calls = New<ListenerCallList>();
    m_PersistentGroup = New<PersistentListenerGroup>();
    m_CallsDirty = true;
    m_ArgumentTypes = ClassList(argumentTypes);
    // One slot per argument type: an event of two arguments gets length 2, an event without
    // arguments an empty array rather than null, which the length check of a typed call relies on.
    m_InvokeArray = System::Array<Ref<System::Object>>::New(static_cast<int64_t>(argumentTypes.size()));
    SetTypeName();
}

void SerializedEventBase::SetTypeName()
{
    // Read from the object's header, so a derived event stores its own class name, not that of the
    // base.
    const RtClass* k = reinterpret_cast<const RtObject*>(this)->klass;
    std::string image = k->image != nullptr ? k->image->name : std::string();
    if (image.size() > 4 && image.compare(image.size() - 4, 4, ".dll") == 0)
        image.erase(image.size() - 4);
    const std::string full = (k->nameSpace.empty() ? k->name : k->nameSpace + "." + k->name) + ", " + image +
                             ", Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";
    m_TypeName = Str(full.c_str());
}

const RtMethod* SerializedEventBase::GetValidMethodInfo(Ref<System::Object> target, StringRef name, std::initializer_list<RtClass*> params)
{
    return GetValidMethodInfo(target, name, params.begin(), static_cast<int>(params.size()));
}

const RtMethod* SerializedEventBase::GetValidMethodInfo(Ref<System::Object> target, StringRef name, RtClass* const* params, int count)
{
    if (target.Get() == nullptr || name.Get() == nullptr)
        return nullptr;
    const std::string wanted = name->ToUTF8();
    // Starts at the object's own class, so a method there is found before one of the same name in
    // a parent. The walk stops short of System::Object, whose methods cannot be listeners.
    for (const RtClass* t = Raw(target)->klass; t != nullptr && t != ClassOf<System::Object>(); t = t->parent)
    {
        for (const RtMethod* m : t->methods)
        {
            if (m->name != wanted || MethodIsStatic(m) || static_cast<int>(m->params.size()) != count)
                continue;
            bool fits = true;
            for (int i = 0; i < count && fits; ++i)
            {
                RtClass* declared = m->params[i]->klass;
                // The declared parameter may be a base of the requested class. The test after it
                // still turns down a method declared with System::Object when int32_t is
                // requested, because only one of the two is primitive.
                fits = declared == params[i] || IsAssignableTo(params[i], declared);
                // The parameter and the requested class must agree in whether they are primitive.
                fits = fits && IsPrimitiveClass(declared) == IsPrimitiveClass(params[i]);
            }
            // The first fit in the class's method order wins, even if a later overload matches the
            // requested classes more closely.
            if (fits)
                return m;
        }
    }
    return nullptr;
}

const RtMethod* SerializedEventBase::FindMethodImpl(StringRef name, Ref<System::Object> target)
{
    RtClass* params[4] = {};
    const int32_t n = m_ArgumentTypes->Length();
    for (int32_t i = 0; i < n && i < 4; ++i)
        params[i] = reinterpret_cast<RtClass*>(m_ArgumentTypes->Data()[i]);
    return GetValidMethodInfo(target, name, params, n);
}

Ref<ListenerCallBase> SerializedEventBase::GetDelegate(Ref<System::Object> target, const RtMethod* method)
{
    // Without arguments a plain delegate call does the work; otherwise the typed call gets the
    // event's list of classes.
    if (m_ArgumentTypes->Length() == 0)
        return ListenerCall::Create(target, method);
    return TypedListenerCall::Create(target, method, m_ArgumentTypes);
}

const RtMethod* SerializedEventBase::FindMethod(Ref<PersistentListener> listener)
{
    // The argument class is resolved for every mode, although only Object mode uses it.
    return FindMethod(listener->m_MethodName, listener->m_Instance, listener->m_Mode, ArgumentType(listener->m_Arguments));
}

const RtMethod* SerializedEventBase::FindMethod(StringRef name, Ref<System::Object> target, PersistentListenerMode mode, RtClass* argumentType)
{
    switch (mode)
    {
    case PersistentListenerMode::EventDefined: return FindMethodImpl(name, target);
    case PersistentListenerMode::Void: return GetValidMethodInfo(target, name, {});
    case PersistentListenerMode::Object: return GetValidMethodInfo(target, name, {argumentType != nullptr ? argumentType : EngineObjectClass()});
    case PersistentListenerMode::Int: return GetValidMethodInfo(target, name, {ClassOf<int32_t>()});
    case PersistentListenerMode::Float: return GetValidMethodInfo(target, name, {ClassOf<float>()});
    case PersistentListenerMode::String: return GetValidMethodInfo(target, name, {ClassOf<String>()});
    case PersistentListenerMode::Bool: return GetValidMethodInfo(target, name, {ClassOf<bool>()});
    }
    return nullptr;
}

void SerializedEventBase::Invoke(ObjectArray args)
{
    // Has to come before the list runs, or stored listeners would be missing from the first
    // invocation.
    RebuildPersistentListenersIfNeeded();
    m_Calls->Invoke(args);
}

void SerializedEventBase::RebuildPersistentListenersIfNeeded()
{
    if (!m_CallsDirty)
        return;
    m_PersistentGroup->Initialize(m_Calls, Ref<SerializedEventBase>(this));
    m_CallsDirty = false;
}

void SerializedEventBase::DirtyPersistentListeners()
{
    // Clearing here keeps the next rebuild from adding the same listeners again. Those added in
    // code are not touched.
    m_Calls->ClearPersistent();
    m_CallsDirty = true;
}

void SerializedEventBase::OnAfterDeserialize()
{
    // Calls built from the earlier data are dropped, and no method is looked up until the next
    // invocation.
    DirtyPersistentListeners();
    SetTypeName();
}

StringRef SerializedEventBase::ToString()
{
    const RtClass* k = reinterpret_cast<const RtObject*>(this)->klass;
    const std::string full = k->nameSpace.empty() ? k->name : k->nameSpace + "." + k->name;
    // The full class name appears twice, separated by a space, as in
    // "ZavelEngine.Events.SerializedEvent ZavelEngine.Events.SerializedEvent".
    return Str((full + " " + full).c_str());
}
} // namespace Events
} // namespace ZavelEngine
