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

// The methods the engine calls on a script by name. A script class that declares one (public,
// not overloaded) gets it registered with its class even when its VANTIX_DEFINE does not list it.
#define ZAVEL_MESSAGE_METHODS(X)                                                                              \
    X(Awake) X(Start) X(Update) X(LateUpdate) X(FixedUpdate) X(OnEnable) X(OnDisable) X(OnDestroy) X(OnGUI)     \
    X(OnValidate) X(Reset) X(OnRenderObject) X(OnWillRenderObject) X(OnPreCull) X(OnPreRender) X(OnPostRender) \
    X(OnRenderImage) X(OnBecameVisible) X(OnBecameInvisible) X(OnDrawGizmos) X(OnAudioFilterRead)             \
    X(OnDidApplyAnimationProperties) X(OnAnimatorMove) X(OnAnimatorIK) X(OnTriggerEnter) X(OnTriggerExit)      \
    X(OnTriggerStay) X(OnCollisionEnter) X(OnCollisionExit) X(OnCollisionStay) X(OnTriggerEnter2D)             \
    X(OnTriggerExit2D) X(OnTriggerStay2D) X(OnCollisionEnter2D) X(OnCollisionExit2D) X(OnCollisionStay2D)      \
    X(OnControllerColliderHit) X(OnJointBreak) X(OnJointBreak2D) X(OnParticleCollision)                       \
    X(OnTransformParentChanged) X(OnTransformChildrenChanged) X(OnBeforeTransformParentChanged)                \
    X(OnRectTransformDimensionsChange) X(OnCanvasGroupChanged) X(OnCanvasHierarchyChanged) X(OnLevelWasLoaded) \
    X(OnApplicationPause) X(OnApplicationFocus) X(OnApplicationQuit) X(OnMouseDown) X(OnMouseUp)               \
    X(OnMouseUpAsButton) X(OnMouseEnter) X(OnMouseExit) X(OnMouseOver) X(OnMouseDrag)

template<class M> struct MessageOwner { using Class = void; };
template<class C, class R, class... A> struct MessageOwner<R (C::*)(A...)> { using Class = C; };
template<class C, class R, class... A> struct MessageOwner<R (C::*)(A...) const> { using Class = C; };
template<class T, class M>
constexpr bool kDeclaresMessage = std::is_same_v<typename MessageOwner<M>::Class, T>;

// A plain method that takes the name of a base class's virtual slot hides it: calls through the
// slot never reach it. Refused where a script class registers.
#define ZAVEL_REFUSE_HIDDEN_SLOT_(Name)                                                                      \
    if constexpr (requires { &T::Name; } && requires { T::VantixSlot_##Name; })                              \
        static_assert(!::ZavelEngine::kDeclaresMessage<T, decltype(&T::Name)>,                                \
                      #Name " hides the base class's virtual slot of that name: declare it with VANTIX_OVERRIDE");

struct CodeBehaviour : Behaviour
{
    VANTIX_OBJECT(CodeBehaviour);

    // Called by the runtime when a class deriving from this one registers.
    template<class T>
    static void VantixCompleteClass(Vantix::ClassBuilder<T>& b)
    {
#define ZAVEL_REGISTER_MESSAGE_(Name)                                                  \
        ZAVEL_REFUSE_HIDDEN_SLOT_(Name)                                                \
        if constexpr (requires { &T::Name; })                                          \
            if constexpr (kDeclaresMessage<T, decltype(&T::Name)>)                     \
                if (Vantix::FindOwnMethod(b.Class(), #Name) == nullptr)                \
                    b.template Method<&T::Name>(#Name);
        ZAVEL_MESSAGE_METHODS(ZAVEL_REGISTER_MESSAGE_)
#undef ZAVEL_REGISTER_MESSAGE_
        (void)b;
    }

    void Invoke(Vantix::StringRef methodName, float time);
    void InvokeRepeating(Vantix::StringRef methodName, float time, float repeatRate);
    void CancelInvoke();
    void CancelInvoke(Vantix::StringRef methodName);
    bool IsInvoking();
    bool IsInvoking(Vantix::StringRef methodName);
    // Every delayed invocation of this script, whatever its method.
    void CancelInvokeAll() { CancelInvoke(); }
    bool IsInvokingAll() { return IsInvoking(); }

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
