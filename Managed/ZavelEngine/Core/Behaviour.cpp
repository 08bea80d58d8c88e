/*
 * Passes script components' requests to the engine: the wrapper goes first, strings and objects
 * travel as raw pointers, bools as 32-bit flags, and returned objects come back in typed
 * references. Two parts do more than forward. A coroutine handle owns a native record and gives it
 * up through one routine that clears its pointer, and SetupCoroutine finds and runs a method by
 * name through the runtime's metadata when the engine asks for it. The definitions at the end
 * describe the classes to the runtime.
 */
#include "Managed/ZavelEngine/Core/Behaviour.h"

#include "Managed/ZavelEngine/Core/WrapperCasts.h"
#include "Managed/ZavelEngine/Diagnostics/Logging.h"

#include <string>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Vantix;

namespace ZavelEngine
{
// ---- Behaviour ------------------------------------------------------------------------------
bool Behaviour::get_enabled() { return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.Behaviour::get_enabled()")(this) != 0; }
void Behaviour::set_enabled(bool value)
{
    VANTIX_ICALL(void (*)(RtObject*, int32_t), "ZavelEngine.Behaviour::set_enabled(System.Boolean)")(this, Flag(value));
}
bool Behaviour::get_isActiveAndEnabled()
{
    // Read as a 32-bit integer, so any nonzero value counts as true; the audio calls read a single
    // byte instead.
    return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.Behaviour::get_isActiveAndEnabled()")(this) != 0;
}

// ---- CodeBehaviour --------------------------------------------------------------------------
void CodeBehaviour::Invoke(StringRef methodName, float time)
{
    VANTIX_ICALL(void (*)(RtObject*, RtObject*, float), "ZavelEngine.CodeBehaviour::Invoke(System.String,System.Single)")(
        this, Raw(methodName), time);
}
void CodeBehaviour::InvokeRepeating(StringRef methodName, float time, float repeatRate)
{
    VANTIX_ICALL(void (*)(RtObject*, RtObject*, float, float),
                 "ZavelEngine.CodeBehaviour::InvokeRepeating(System.String,System.Single,System.Single)")(this, Raw(methodName), time,
                                                                                                       repeatRate);
}
// Cancelling everything has its own engine entry and is not the by-name call with a null name.
void CodeBehaviour::CancelInvoke() { VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.CodeBehaviour::Internal_CancelInvokeAll()")(this); }
void CodeBehaviour::CancelInvoke(StringRef methodName)
{
    VANTIX_ICALL(void (*)(RtObject*, RtObject*), "ZavelEngine.CodeBehaviour::CancelInvoke(System.String)")(this, Raw(methodName));
}
bool CodeBehaviour::IsInvoking()
{
    return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.CodeBehaviour::Internal_IsInvokingAll()")(this) != 0;
}
bool CodeBehaviour::IsInvoking(StringRef methodName)
{
    return VANTIX_ICALL(int32_t (*)(RtObject*, RtObject*), "ZavelEngine.CodeBehaviour::IsInvoking(System.String)")(this, Raw(methodName)) != 0;
}
Ref<Coroutine> CodeBehaviour::StartCoroutine(Ref<System::Object> routine)
{
    // The caller must pass an object that implements IEnumerator; the parameter type alone does
    // not ensure it. The engine makes the handle, and this code only wraps the returned pointer.
    return Wrap<Coroutine>(VANTIX_ICALL(RtObject* (*)(RtObject*, RtObject*),
                                        "ZavelEngine.CodeBehaviour::StartCoroutine_Auto(System.Collections.IEnumerator)")(this, Raw(routine)));
}
Ref<Coroutine> CodeBehaviour::StartCoroutine(StringRef methodName, Ref<System::Object> value)
{
    // Here the engine has only a name, so it obtains the enumerator by calling back into
    // SetupCoroutine::InvokeMember below. A value left out arrives as null, which there means a
    // method without parameters.
    return Wrap<Coroutine>(VANTIX_ICALL(RtObject* (*)(RtObject*, RtObject*, RtObject*),
                                        "ZavelEngine.CodeBehaviour::StartCoroutine(System.String,System.Object)")(this, Raw(methodName),
                                                                                                                  Raw(value)));
}
void CodeBehaviour::StopCoroutine(StringRef methodName)
{
    VANTIX_ICALL(void (*)(RtObject*, RtObject*), "ZavelEngine.CodeBehaviour::StopCoroutine(System.String)")(this, Raw(methodName));
}
void CodeBehaviour::StopCoroutine(Ref<System::Object> routine)
{
    VANTIX_ICALL(void (*)(RtObject*, RtObject*), "ZavelEngine.CodeBehaviour::StopCoroutineViaEnumerator_Auto(System.Collections.IEnumerator)")(
        this, Raw(routine));
}
// Overloads are chosen by static type. Coroutine is itself a System::Object, so a handle kept in a
// Ref<System::Object> would go to the enumerator overload above and reach a different engine
// entry.
void CodeBehaviour::StopCoroutine(Ref<Coroutine> routine)
{
    VANTIX_ICALL(void (*)(RtObject*, RtObject*), "ZavelEngine.CodeBehaviour::StopCoroutine_Auto(ZavelEngine.Coroutine)")(this, Raw(routine));
}
void CodeBehaviour::StopAllCoroutines() { VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.CodeBehaviour::StopAllCoroutines()")(this); }
bool CodeBehaviour::get_useGUILayout()
{
    return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.CodeBehaviour::get_useGUILayout()")(this) != 0;
}
void CodeBehaviour::set_useGUILayout(bool value)
{
    VANTIX_ICALL(void (*)(RtObject*, int32_t), "ZavelEngine.CodeBehaviour::set_useGUILayout(System.Boolean)")(this, Flag(value));
}

// A plain log entry, null included: the logging front end turns the object into text.
void CodeBehaviour::print(Ref<System::Object> message) { Debug::Log(message); }

// ---- Coroutine ------------------------------------------------------------------------------
// The pointer is taken out of the field before the engine frees the record, so a second release
// (explicit, then the finalizer) finds nothing to free.
void Coroutine::ReleaseCoroutine()
{
    void* record = m_Ptr;
    m_Ptr = nullptr;
    // The engine's entry takes the record, not the wrapper, which is why the saved local is
    // passed: the field is already null at this point.
    if (record != nullptr)
        VANTIX_ICALL(void (*)(void*), "ZavelEngine.Coroutine::ReleaseCoroutine()")(record);
}

void Coroutine::Finalize()
{
    // The base finalizer has nothing to run; an exception of the release travels on.
    ReleaseCoroutine();
}

// ---- SetupCoroutine -------------------------------------------------------------------------
Ref<System::Object> SetupCoroutine::InvokeMember(Ref<System::Object> target, StringRef name, Ref<System::Object> args)
{
    // Invoke a method, public and non-public, instance members (binding flags 308).
    RtClass* klass = target->GetClass(); // a null target raises NullReferenceException
    // Kept in a std::string for the whole call, because both the lookup and the error text use its
    // C string.
    const std::string method = name->ToUTF8();
    // Null means "no argument", not "an argument that is null". With args null, the name Run looks
    // for a Run without parameters; with an object, for a Run with one. A one-parameter method
    // therefore cannot be given null this way.
    const int paramCount = args.Get() != nullptr ? 1 : 0;
    RtMethod* m = FindMethod(klass, method.c_str(), paramCount);
    // A static method with the right name and parameter count is reported as missing too, since
    // only instance members qualify.
    if (m == nullptr || (rt_method_get_flags(m) & kMethodStatic) != 0)
        ThrowFormat(ClassOf<System::MissingMethodException>(), "Method '%s.%s' not found.", klass->name.c_str(), method.c_str());
    // The lookup may return a virtual method's base declaration. This picks the implementation
    // that belongs to the target's actual class, and the parameter type below is read from that
    // one.
    m = GetVirtualMethod(Raw(target), m);
    void* slots[1] = {nullptr};
    if (paramCount == 1)
    {
        RtObject* value = Raw(args);
        RtClass* paramClass = rt_class_from_type(rt_method_get_param_type(m, 0));
        // A slot holds the object pointer itself for a reference parameter, but the address of the
        // unboxed value for a value type: a string goes in as it is, a boxed int as a pointer to
        // its int.
        if (paramClass != nullptr && !rt_class_is_valuetype(paramClass))
        {
            // An instance of a derived class passes. Anything unrelated raises here, before the
            // method can run with a pointer of the wrong type.
            if (!IsAssignableTo(value->klass, paramClass))
                ThrowNew(ClassOf<System::ArgumentException>(), "Object of the argument's type cannot be converted to the parameter's type.");
            slots[0] = value;
        }
        else
        {
            // Value types must match exactly, with no widening: a boxed int for a float parameter
            // raises. If the runtime gives no class for the parameter, the check is skipped and
            // the value is passed unboxed.
            if (paramClass != nullptr && value->klass != paramClass)
                ThrowNew(ClassOf<System::ArgumentException>(), "Object of the argument's type cannot be converted to the parameter's type.");
            slots[0] = UnboxRaw(value);
        }
    }
    RtObject* exc = nullptr;
    // A managed exception comes back in exc rather than leaving the call, so it has to be raised
    // again below; without that, a failed method would look like one that returned normally.
    RtObject* result = Vantix::Invoke(m, Raw(target), paramCount == 1 ? slots : nullptr, &exc);
    if (exc != nullptr)
        rt_raise_exception(exc);
    return Wrap<System::Object>(result);
}

// ---- ScriptableObject -----------------------------------------------------------------------
void ScriptableObject::Construct(Ref<ScriptableObject> self)
{
    // The wrapper must already exist. The header's New allocates it and then comes here, while the
    // CreateInstance overloads leave both steps to the engine and receive the finished object.
    VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.ScriptableObject::Internal_CreateScriptableObject(ZavelEngine.ScriptableObject)")(
        Raw(self));
}
Ref<ScriptableObject> ScriptableObject::CreateInstance(StringRef className)
{
    return Wrap<ScriptableObject>(
        VANTIX_ICALL(RtObject* (*)(RtObject*), "ZavelEngine.ScriptableObject::CreateInstance(System.String)")(Raw(className)));
}
// The header's CreateInstance<T> comes through here and then casts the result to T.
Ref<ScriptableObject> ScriptableObject::CreateInstance(TypeRef type)
{
    return Wrap<ScriptableObject>(
        VANTIX_ICALL(RtObject* (*)(RtObject*), "ZavelEngine.ScriptableObject::CreateInstanceFromType(System.Type)")(Raw(type)));
}
} // namespace ZavelEngine

using namespace ZavelEngine;

VANTIX_DEFINE(ZavelEngine::Behaviour, ZavelEngine::Component, "ZavelEngine.dll", "ZavelEngine", "Behaviour", kTypePublic)
{
    VANTIX_PROPERTY(enabled);
    VANTIX_PROPERTY(isActiveAndEnabled);
}
// Message methods such as Awake or Update are not listed here. When a derived script class
// registers, VantixCompleteClass adds the ones that class itself declares and has not already
// listed.
VANTIX_DEFINE(ZavelEngine::CodeBehaviour, ZavelEngine::Behaviour, "ZavelEngine.dll", "ZavelEngine", "CodeBehaviour", kTypePublic)
{
    VANTIX_PROPERTY(useGUILayout);
    VANTIX_METHOD(StopAllCoroutines);
    VANTIX_METHOD(print);
}
// The wait classes need no members listed: the engine relies on their class names and, for
// WaitForSeconds, on the position of its first field.
VANTIX_DEFINE(ZavelEngine::CoroutineInstruction, System::Object, "ZavelEngine.dll", "ZavelEngine", "CoroutineInstruction", kTypePublic) {}
VANTIX_DEFINE(ZavelEngine::WaitForSeconds, ZavelEngine::CoroutineInstruction, "ZavelEngine.dll", "ZavelEngine", "WaitForSeconds",
              kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(ZavelEngine::WaitForFixedUpdate, ZavelEngine::CoroutineInstruction, "ZavelEngine.dll", "ZavelEngine", "WaitForFixedUpdate",
              kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(ZavelEngine::WaitForEndOfFrame, ZavelEngine::CoroutineInstruction, "ZavelEngine.dll", "ZavelEngine", "WaitForEndOfFrame",
              kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(ZavelEngine::Coroutine, ZavelEngine::CoroutineInstruction, "ZavelEngine.dll", "ZavelEngine", "Coroutine",
              kTypePublic | kTypeSealed)
{
    VANTIX_METHOD(ReleaseCoroutine);
}
// Not marked public, unlike the other classes defined here.
VANTIX_DEFINE(ZavelEngine::SetupCoroutine, System::Object, "ZavelEngine.dll", "ZavelEngine", "SetupCoroutine", kTypeSealed)
{
    VANTIX_METHOD(InvokeMember);
}
VANTIX_DEFINE(ZavelEngine::ScriptableObject, ZavelEngine::Object, "ZavelEngine.dll", "ZavelEngine", "ScriptableObject", kTypePublic) {}
