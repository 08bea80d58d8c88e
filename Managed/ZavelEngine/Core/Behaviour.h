// Script components and what their coroutines yield: ZavelEngine.Behaviour (the enable switch),
// ZavelEngine.CodeBehaviour (delayed invokes by method name, coroutines), the wait instructions
// the engine recognises by class name, the handle of a running coroutine, the engine-called
// SetupCoroutine helper and ZavelEngine.ScriptableObject. Scheduling and stepping belong to the
// engine; the managed side only starts, stops and describes.
#pragma once

#include "Managed/ZavelEngine/Core/Component.h"
#include "Platform/Vantix/VantixEnumerator.h"

namespace ZavelEngine
{
struct Behaviour : Component
{
    VANTIX_OBJECT(Behaviour);
    bool get_enabled();
    void set_enabled(bool value);
    bool get_isActiveAndEnabled();
};

struct Coroutine;

struct CodeBehaviour : Behaviour
{
    VANTIX_OBJECT(CodeBehaviour);

    void Invoke(Vantix::StringRef methodName, float time);
    void InvokeRepeating(Vantix::StringRef methodName, float time, float repeatRate);
    void CancelInvoke();
    void CancelInvoke(Vantix::StringRef methodName);
    bool IsInvoking();
    bool IsInvoking(Vantix::StringRef methodName);

    // The enumerator is any System.Collections.IEnumerator (a C++ coroutine's Ref<Iterator> too).
    Ref<Coroutine> StartCoroutine(Ref<System::Object> routine);
    Ref<Coroutine> StartCoroutine(Vantix::StringRef methodName, Ref<System::Object> value = nullptr);
    void StopCoroutine(Vantix::StringRef methodName);
    void StopCoroutine(Ref<System::Object> routine);
    void StopCoroutine(Ref<Coroutine> routine);
    void StopAllCoroutines();

    bool get_useGUILayout();
    void set_useGUILayout(bool value);

    static void print(Ref<System::Object> message);
};

// Base of everything a coroutine may yield for the engine to wait on.
struct CoroutineInstruction : System::Object
{
    VANTIX_OBJECT(CoroutineInstruction);
};

struct WaitForSeconds : CoroutineInstruction
{
    VANTIX_OBJECT(WaitForSeconds);
    VANTIX_FIELD(float, m_Seconds, Vantix::kFieldPrivate) = 0; // read by the engine: the first field
    WaitForSeconds() {}
    explicit WaitForSeconds(float seconds) { m_Seconds = seconds; }
};
struct WaitForFixedUpdate : CoroutineInstruction
{
    VANTIX_OBJECT(WaitForFixedUpdate);
};
struct WaitForEndOfFrame : CoroutineInstruction
{
    VANTIX_OBJECT(WaitForEndOfFrame);
};

// A running coroutine, made only by the engine. Its native record is released once: by the
// finalizer (on the main thread, where the runtime runs finalizers) or by an explicit release.
struct Coroutine : CoroutineInstruction
{
    VANTIX_OBJECT(Coroutine);
    VANTIX_FIELD(void*, m_Ptr, Vantix::kFieldPrivate) = nullptr; // written by the engine: the first field
    void ReleaseCoroutine();
    void Finalize();
};

// Engine-called: the enumerator of a coroutine started by method name.
struct SetupCoroutine : System::Object
{
    VANTIX_OBJECT(SetupCoroutine);
    static Ref<System::Object> InvokeMember(Ref<System::Object> target, Vantix::StringRef name, Ref<System::Object> args);
};

struct ScriptableObject : Object
{
    VANTIX_OBJECT(ScriptableObject);
    // The constructor of the managed language: binds a new native object to this wrapper.
    static void Construct(Ref<ScriptableObject> self);
    template<class T> static Ref<T> New()
    {
        Ref<T> o = Vantix::New<T>();
        Construct(o);
        return o;
    }
    static Ref<ScriptableObject> CreateInstance(Vantix::StringRef className);
    static Ref<ScriptableObject> CreateInstance(TypeRef type);
    template<class T> static Ref<T> CreateInstance() { return CreateInstance(TypeOf<T>()).template As<T>(); }
};
} // namespace ZavelEngine
