/*
 * Lets managed code call Java through JNI, in layers. AndroidJNI forwards to engine internal
 * calls, AndroidJNIChecked runs the same calls through Checked and turns a pending Java exception
 * into a managed one, and the wrapper classes hold global references to Java objects and classes.
 * A call on a wrapper derives a JNI signature from its arguments, finds the method ID by Java
 * reflection or else by direct lookup, converts the arguments to jvalues, makes the call and
 * deletes the local references the conversion made. The class wrapper for java.lang.Class and the
 * reflection helper's method IDs are looked up once and kept.
 */
#include "Managed/ZavelEngine/Android/AndroidBridge.h"

#include <cstring>

#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Managed/ZavelEngine/ZavelEngineRegistration.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Vantix;

namespace ZavelEngine
{
namespace
{
// These three reinterpret the same pointer: nothing is copied or checked, and null stays null. The
// caller must know the real type, since a wrong one would go unnoticed here.
RtObject* Raw(const Ref<System::Object>& o) { return reinterpret_cast<RtObject*>(o.Get()); }
StringRef WrapString(RtObject* s) { return StringRef(reinterpret_cast<System::String*>(s)); }
template<class E> ArrayRef<E> WrapArray(RtObject* a) { return ArrayRef<E>(reinterpret_cast<System::Array<E>*>(a)); }

// The Java names the bridge relies on.
constexpr const char* kJavaObjectClass = "java/lang/Object";
constexpr const char* kJavaStringClass = "java/lang/String";
constexpr const char* kJavaClassClass = "java/lang/Class";
// The signature constants are JNI descriptors, the slashed class name between L and a semicolon.
// FindClass takes the bare slashed name instead, so the two forms cannot be swapped.
constexpr const char* kRootObjectSignature = "Ljava/lang/Object;";
constexpr const char* kStringSignature = "Ljava/lang/String;";
constexpr const char* kClassSignature = "Ljava/lang/Class;";
constexpr const char* kRunnableSignature = "Ljava/lang/Runnable;";
// Dotted, unlike the names above, because it reaches Java through Class.forName.
constexpr const char* kRunnableInterface = "java.lang.Runnable";
constexpr const char* kReflectionClass = "com/zavel/engine/ReflectionHelper";

// Reads slot i as a reference. That only makes sense for a slot that was filled through the
// union's l member; a number stored there would come back as a meaningless pointer.
void* Element(const JValueArray& values, int32_t i)
{
    jvalue j;
    std::memcpy(&j, &(*values)[i], sizeof j);
    return j.l;
}
} // namespace

// ---- the exception --------------------------------------------------------------------------
void AndroidJavaException::Raise(StringRef message, StringRef javaStackTrace)
{
    // A null message is passed on as null rather than as empty text. The Java trace has to be
    // stored before Raise, because control does not come back from there.
    System::Exception* e = NewException(ClassOf<AndroidJavaException>(), message.Get() != nullptr ? message->ToUTF8().c_str() : nullptr);
    static_cast<AndroidJavaException*>(e)->mJavaStackTrace = javaStackTrace;
    Vantix::Raise(e);
}

// The Java trace comes first and the managed one follows directly, with no separator added. A
// missing part adds nothing, so with neither the result is an empty string, not null.
StringRef AndroidJavaException::get_StackTrace()
{
    std::string text = mJavaStackTrace.Get() != nullptr ? mJavaStackTrace->ToUTF8() : std::string();
    if (StringRef managed = GetStackTrace(); managed.Get() != nullptr)
        text += managed->ToUTF8();
    return Str(text.c_str());
}

// ---- raw JNI --------------------------------------------------------------------------------
void* AndroidJNI::FindClass(StringRef name)
{
    // An internal call is found by its full managed signature as text, while the cast in front
    // states the native types. The compiler cannot compare the two, so change them together:
    // System.String goes with RtObject*, System.IntPtr with void*.
    return VANTIX_ICALL(void* (*)(RtObject*), "ZavelEngine.AndroidJNI::FindClass(System.String)")(Raw(name));
}
void* AndroidJNI::FromReflectedMethod(void* refMethod)
{
    return VANTIX_ICALL(void* (*)(void*), "ZavelEngine.AndroidJNI::FromReflectedMethod(System.IntPtr)")(refMethod);
}
// Reports the pending Java exception as a local reference, or null if there is none. It stays
// pending until ExceptionClear.
void* AndroidJNI::ExceptionOccurred() { return VANTIX_ICALL(void* (*)(), "ZavelEngine.AndroidJNI::ExceptionOccurred()")(); }
void AndroidJNI::ExceptionClear() { VANTIX_ICALL(void (*)(), "ZavelEngine.AndroidJNI::ExceptionClear()")(); }
void* AndroidJNI::GetMethodID(void* clazz, StringRef name, StringRef sig)
{
    return VANTIX_ICALL(void* (*)(void*, RtObject*, RtObject*), "ZavelEngine.AndroidJNI::GetMethodID(System.IntPtr,System.String,System.String)")(
        clazz, Raw(name), Raw(sig));
}
void* AndroidJNI::GetStaticMethodID(void* clazz, StringRef name, StringRef sig)
{
    return VANTIX_ICALL(void* (*)(void*, RtObject*, RtObject*),
                        "ZavelEngine.AndroidJNI::GetStaticMethodID(System.IntPtr,System.String,System.String)")(clazz, Raw(name), Raw(sig));
}
void* AndroidJNI::GetObjectClass(void* obj)
{
    return VANTIX_ICALL(void* (*)(void*), "ZavelEngine.AndroidJNI::GetObjectClass(System.IntPtr)")(obj);
}
// A global reference outlives the native call and may be used from other threads, until
// DeleteGlobalRef. Local references are tied to their thread and native frame, which is why the
// wrappers keep global ones.
void* AndroidJNI::NewGlobalRef(void* obj) { return VANTIX_ICALL(void* (*)(void*), "ZavelEngine.AndroidJNI::NewGlobalRef(System.IntPtr)")(obj); }
void AndroidJNI::DeleteGlobalRef(void* obj) { VANTIX_ICALL(void (*)(void*), "ZavelEngine.AndroidJNI::DeleteGlobalRef(System.IntPtr)")(obj); }
void AndroidJNI::DeleteLocalRef(void* obj) { VANTIX_ICALL(void (*)(void*), "ZavelEngine.AndroidJNI::DeleteLocalRef(System.IntPtr)")(obj); }
void* AndroidJNI::NewStringUTF(StringRef text)
{
    return VANTIX_ICALL(void* (*)(RtObject*), "ZavelEngine.AndroidJNI::NewStringUTF(System.String)")(Raw(text));
}
// Unlike the JNI function of this name, it yields a managed string and not a character buffer, so
// there is no matching release call.
StringRef AndroidJNI::GetStringUTFChars(void* str)
{
    return WrapString(VANTIX_ICALL(RtObject* (*)(void*), "ZavelEngine.AndroidJNI::GetStringUTFChars(System.IntPtr)")(str));
}
int32_t AndroidJNI::GetArrayLength(void* array)
{
    return VANTIX_ICALL(int32_t (*)(void*), "ZavelEngine.AndroidJNI::GetArrayLength(System.IntPtr)")(array);
}
void* AndroidJNI::NewObjectArray(int32_t size, void* clazz, void* initial)
{
    return VANTIX_ICALL(void* (*)(int32_t, void*, void*), "ZavelEngine.AndroidJNI::NewObjectArray(System.Int32,System.IntPtr,System.IntPtr)")(
        size, clazz, initial);
}
void* AndroidJNI::GetObjectArrayElement(void* array, int32_t index)
{
    return VANTIX_ICALL(void* (*)(void*, int32_t), "ZavelEngine.AndroidJNI::GetObjectArrayElement(System.IntPtr,System.Int32)")(array, index);
}
void AndroidJNI::SetObjectArrayElement(void* array, int32_t index, void* value)
{
    VANTIX_ICALL(void (*)(void*, int32_t, void*), "ZavelEngine.AndroidJNI::SetObjectArrayElement(System.IntPtr,System.Int32,System.IntPtr)")(
        array, index, value);
}
void* AndroidJNI::ToObjectArray(ReferenceArray elements, void* elementClass)
{
    return VANTIX_ICALL(void* (*)(RtObject*, void*), "ZavelEngine.AndroidJNI::ToObjectArray(System.IntPtr[],System.IntPtr)")(
        reinterpret_cast<RtObject*>(elements.Get()), elementClass);
}
void AndroidJNI::CallVoidMethod(void* obj, void* methodID, JValueArray args)
{
    VANTIX_ICALL(void (*)(void*, void*, RtObject*), "ZavelEngine.AndroidJNI::CallVoidMethod(System.IntPtr,System.IntPtr,ZavelEngine.jvalue[])")(
        obj, methodID, reinterpret_cast<RtObject*>(args.Get()));
}

// One call family per result type: Call<Kind>Method and CallStatic<Kind>Method.
#define ZAVEL_JNI_CALL(Type, Native, Kind, Convert)                                                                                   \
    template<> Type AndroidJNI::Call<Type>(void* target, void* methodID, JValueArray args, bool isStatic)                             \
    {                                                                                                                                 \
        typedef Native (*Fn)(void*, void*, RtObject*);                                                                                \
        Native r = isStatic ? VANTIX_ICALL(Fn, "ZavelEngine.AndroidJNI::CallStatic" Kind "Method(System.IntPtr,System.IntPtr,"       \
                                                   "ZavelEngine.jvalue[])")(target, methodID, reinterpret_cast<RtObject*>(args.Get())) \
                            : VANTIX_ICALL(Fn, "ZavelEngine.AndroidJNI::Call" Kind "Method(System.IntPtr,System.IntPtr,"             \
                                                   "ZavelEngine.jvalue[])")(target, methodID, reinterpret_cast<RtObject*>(args.Get())); \
        return Convert;                                                                                                               \
    }
// Each line makes one specialisation of Call. With isStatic the target is a class, otherwise an
// object, and Kind completes the name: "Int" gives CallStaticIntMethod or CallIntMethod. The name
// is joined from literals at compile time, hence the two separate lookups. Native is what the
// engine returns and Convert turns it into Type; a Boolean arrives as an int32_t and is compared
// with zero.
ZAVEL_JNI_CALL(int32_t, int32_t, "Int", r)
ZAVEL_JNI_CALL(bool, int32_t, "Boolean", r != 0)
ZAVEL_JNI_CALL(uint8_t, uint8_t, "Byte", r)
ZAVEL_JNI_CALL(int16_t, int16_t, "Short", r)
ZAVEL_JNI_CALL(int64_t, int64_t, "Long", r)
ZAVEL_JNI_CALL(float, float, "Float", r)
ZAVEL_JNI_CALL(double, double, "Double", r)
ZAVEL_JNI_CALL(char16_t, char16_t, "Char", r)
ZAVEL_JNI_CALL(StringRef, RtObject*, "String", WrapString(r))
ZAVEL_JNI_CALL(void*, void*, "Object", r)
#undef ZAVEL_JNI_CALL

#define ZAVEL_JNI_ARRAYS(Type, Kind, Managed)                                                                                          \
    template<> ArrayRef<Type> AndroidJNI::FromArray<Type>(void* array)                                                                \
    {                                                                                                                                 \
        return WrapArray<Type>(VANTIX_ICALL(RtObject* (*)(void*), "ZavelEngine.AndroidJNI::From" Kind "Array(System.IntPtr)")(array)); \
    }                                                                                                                                 \
    template<> void* AndroidJNI::ToArray<Type>(ArrayRef<Type> array)                                                                  \
    {                                                                                                                                 \
        return VANTIX_ICALL(void* (*)(RtObject*), "ZavelEngine.AndroidJNI::To" Kind "Array(" Managed "[])")(                            \
            reinterpret_cast<RtObject*>(array.Get()));                                                                                \
    }
ZAVEL_JNI_ARRAYS(int32_t, "Int", "System.Int32")
ZAVEL_JNI_ARRAYS(bool, "Boolean", "System.Boolean")
ZAVEL_JNI_ARRAYS(uint8_t, "Byte", "System.Byte")
ZAVEL_JNI_ARRAYS(int16_t, "Short", "System.Int16")
ZAVEL_JNI_ARRAYS(int64_t, "Long", "System.Int64")
ZAVEL_JNI_ARRAYS(float, "Float", "System.Single")
ZAVEL_JNI_ARRAYS(double, "Double", "System.Double")
ZAVEL_JNI_ARRAYS(char16_t, "Char", "System.Char")
#undef ZAVEL_JNI_ARRAYS

// ---- the checked layer ----------------------------------------------------------------------
void* AndroidJNIChecked::FindClass(StringRef name) { return Checked([&] { return AndroidJNI::FindClass(name); }); }
void* AndroidJNIChecked::FromReflectedMethod(void* refMethod) { return Checked([&] { return AndroidJNI::FromReflectedMethod(refMethod); }); }
// The result is a local reference that belongs to the caller. FromReference, for one, deletes it
// as soon as it has made its global one.
void* AndroidJNIChecked::GetObjectClass(void* obj) { return Checked([&] { return AndroidJNI::GetObjectClass(obj); }); }
void* AndroidJNIChecked::GetMethodID(void* clazz, StringRef name, StringRef sig)
{
    return Checked([&] { return AndroidJNI::GetMethodID(clazz, name, sig); });
}
void* AndroidJNIChecked::GetStaticMethodID(void* clazz, StringRef name, StringRef sig)
{
    return Checked([&] { return AndroidJNI::GetStaticMethodID(clazz, name, sig); });
}
void* AndroidJNIChecked::NewStringUTF(StringRef text) { return Checked([&] { return AndroidJNI::NewStringUTF(text); }); }
StringRef AndroidJNIChecked::GetStringUTFChars(void* str) { return Checked([&] { return AndroidJNI::GetStringUTFChars(str); }); }
int32_t AndroidJNIChecked::GetArrayLength(void* array) { return Checked([&] { return AndroidJNI::GetArrayLength(array); }); }
void* AndroidJNIChecked::ToObjectArray(ReferenceArray elements, void* elementClass)
{
    return Checked([&] { return AndroidJNI::ToObjectArray(elements, elementClass); });
}
void AndroidJNIChecked::CallVoidMethod(void* obj, void* methodID, JValueArray args)
{
    Checked([&] { AndroidJNI::CallVoidMethod(obj, methodID, args); });
}
void AndroidJNIChecked::DeleteLocalRef(void* obj)
{
    // Null is ignored so that cleanup code can pass a variable that was not filled before the
    // failure. The delete goes to the raw layer, which lets CheckException use it in its own
    // cleanup.
    if (obj != nullptr)
        AndroidJNI::DeleteLocalRef(obj);
}
void AndroidJNIChecked::DeleteGlobalRef(void* obj)
{
    if (obj != nullptr)
        AndroidJNI::DeleteGlobalRef(obj);
}

// Turns a pending Java exception into an AndroidJavaException and returns quietly when there is
// none. The lookups and calls in here use the raw layer, so the check does not start again from
// inside itself.
void AndroidJNIChecked::CheckException()
{
    void* throwable = AndroidJNI::ExceptionOccurred();
    if (throwable == nullptr)
        return;
    // Must come before the lookups below: while an exception is pending, JNI allows only a few
    // functions, and finding classes or calling methods is not among them.
    AndroidJNI::ExceptionClear();
    // Both start as null so that the cleanup can run whichever lookup fails.
    void* throwableClass = nullptr;
    void* logClass = nullptr;
    try
    {
        throwableClass = AndroidJNI::FindClass(Str("java/lang/Throwable"));
        logClass = AndroidJNI::FindClass(Str("android/util/Log"));
        void* toString = AndroidJNI::GetMethodID(throwableClass, Str("toString"), Str("()Ljava/lang/String;"));
        void* stackTrace = AndroidJNI::GetStaticMethodID(logClass, Str("getStackTraceString"), Str("(Ljava/lang/Throwable;)Ljava/lang/String;"));
        // toString is an instance method, so the throwable is the target and the argument array is
        // empty. getStackTraceString is static: there the Log class is the target and the
        // throwable the single argument.
        StringRef message = AndroidJNI::Call<StringRef>(throwable, toString, System::Array<JValue>::New(0), false);
        JValueArray one = System::Array<JValue>::New(1);
        jvalue j{};
        j.l = throwable;
        std::memcpy(&(*one)[0].bits, &j, sizeof j);
        StringRef javaStack = AndroidJNI::Call<StringRef>(logClass, stackTrace, one, true);
        // Raise throws, so the successful path also leaves through the catch block, which frees
        // the references and passes the exception on.
        AndroidJavaException::Raise(message, javaStack);
    }
    catch (...)
    {
        // The throwable and the two classes go however the rendering ended.
        DeleteLocalRef(throwable);
        DeleteLocalRef(throwableClass);
        DeleteLocalRef(logClass);
        throw;
    }
}

// ---- wrappers -------------------------------------------------------------------------------
namespace
{
// One flag for the whole process. As a static inside a function it is initialised on first use, so
// it does not depend on the order in which source files are initialised.
bool& DebugPrintFlag()
{
    static bool s_Flag = false;
    return s_Flag;
}
} // namespace

// The wrapper takes global references of its own to the object and its class. The reference passed
// in stays with the caller, who still has to release it.
Ref<AndroidJavaObject> AndroidJavaObject::FromReference(void* jobject)
{
    if (jobject == nullptr)
        Throw<System::Exception>("JNI: an AndroidJavaObject needs a Java object, not a null reference");
    Ref<AndroidJavaObject> o = New<AndroidJavaObject>();
    void* clazz = AndroidJNIChecked::GetObjectClass(jobject);
    o->m_jobject = AndroidJNI::NewGlobalRef(jobject);
    o->m_jclass = AndroidJNI::NewGlobalRef(clazz);
    // The class now has a global reference, so the local one from GetObjectClass can go.
    AndroidJNIChecked::DeleteLocalRef(clazz);
    return o;
}

// For a caller that hands over its local reference: it is deleted whether wrapping works or
// throws. A null makes FromReference throw, and the delete in the catch block then does nothing.
Ref<AndroidJavaObject> AndroidJavaObject::AndroidJavaObjectDeleteLocalRef(void* jobject)
{
    try
    {
        Ref<AndroidJavaObject> o = FromReference(jobject);
        AndroidJNIChecked::DeleteLocalRef(jobject);
        return o;
    }
    catch (...)
    {
        AndroidJNIChecked::DeleteLocalRef(jobject);
        throw;
    }
}

// The same handover for a class reference. Afterwards only the wrapper's global reference is left,
// so the caller must not use jclass again.
Ref<AndroidJavaClass> AndroidJavaObject::AndroidJavaClassDeleteLocalRef(void* jclass)
{
    try
    {
        Ref<AndroidJavaClass> c = AndroidJavaClass::FromReference(jclass);
        AndroidJNIChecked::DeleteLocalRef(jclass);
        return c;
    }
    catch (...)
    {
        AndroidJNIChecked::DeleteLocalRef(jclass);
        throw;
    }
}

void AndroidJavaObject::DisposeReferences(bool)
{
    // Once: Dispose and the finaliser both come here.
    if (m_disposed)
        return;
    m_disposed = true;
    // DeleteGlobalRef skips null, so a wrapper without an object, such as one made by
    // AndroidJavaClass::ForName, needs no case of its own.
    AndroidJNIChecked::DeleteGlobalRef(m_jobject);
    AndroidJNIChecked::DeleteGlobalRef(m_jclass);
}

// Calls a Java method without a result. The signature comes from the arguments alone and ends in
// V: for one int it is "(I)V".
void AndroidJavaObject::Call(StringRef methodName, ObjectArray args)
{
    // A null array stands for one null argument, not for none: the signature becomes
    // "(Ljava/lang/Object;)V". To call a method without parameters, pass an array of length zero.
    if (args.Get() == nullptr)
        args = System::Array<Ref<System::Object>>::New(1);
    void* methodID = _AndroidJNIHelper::GetMethodID(m_jclass, methodName, _AndroidJNIHelper::GetSignature(args), false);
    JValueArray jniArgs = _AndroidJNIHelper::CreateJNIArgArray(args);
    try
    {
        // A Java exception leaves this call as a managed one. The catch block frees the converted
        // arguments first, so a failed call releases the same references as a successful one.
        AndroidJNIChecked::CallVoidMethod(m_jobject, methodID, jniArgs);
    }
    catch (...)
    {
        _AndroidJNIHelper::DeleteJNIArgArray(args, jniArgs);
        throw;
    }
    _AndroidJNIHelper::DeleteJNIArgArray(args, jniArgs);
}

void AndroidJavaObject::DebugPrint(StringRef text)
{
    // The flag is off by default, so nothing is logged until SetDebugPrint(true).
    if (DebugPrintFlag() && text.Get() != nullptr)
        Debug::Log(text);
}
void AndroidJavaObject::SetDebugPrint(bool value) { DebugPrintFlag() = value; }

Ref<AndroidJavaClass> AndroidJavaObject::JavaLangClass()
{
    static Ref<AndroidJavaClass> s_Class; // a static: the collector sees it
    // Looked up on first use. If the lookup throws, s_Class is still null and the next call tries
    // again.
    if (s_Class.Get() == nullptr)
        s_Class = AndroidJavaClass::FromReference(AndroidJNIChecked::FindClass(Str(kJavaClassClass)));
    return s_Class;
}

Ref<AndroidJavaObject> AndroidJavaObject::FindClass(StringRef className)
{
    std::string name = className->ToUTF8();
    for (char& ch : name)
        if (ch == '/')
            ch = '.';
    ObjectArray args = System::Array<Ref<System::Object>>::New(1);
    (*args)[0] = Str(name.c_str());
    return JavaLangClass()->CallStatic<Ref<AndroidJavaObject>>(Str("forName"), args);
}

Ref<AndroidJavaClass> AndroidJavaClass::ForName(StringRef className)
{
    DebugPrint(Str(("AndroidJavaClass: " + className->ToUTF8()).c_str()));
    Ref<AndroidJavaObject> found = FindClass(className);
    try
    {
        Ref<AndroidJavaClass> c = New<AndroidJavaClass>();
        // found has the wanted class as its object, hence GetRawObject and not GetRawClass. The
        // new global reference has to exist before Dispose, which gives up the one found was
        // holding.
        c->m_jclass = AndroidJNI::NewGlobalRef(found->GetRawObject());
        found->Dispose();
        return c;
    }
    catch (...)
    {
        found->Dispose();
        throw;
    }
}

// Here m_jclass is the class passed in. AndroidJavaObject::FromReference, given the same
// reference, would store it as the object and java.lang.Class as the class, so the choice decides
// on which class methods are looked up.
Ref<AndroidJavaClass> AndroidJavaClass::FromReference(void* jclass)
{
    if (jclass == nullptr)
        Throw<System::Exception>("JNI: an AndroidJavaClass needs a Java class, not a null reference");
    Ref<AndroidJavaClass> c = New<AndroidJavaClass>();
    c->m_jclass = AndroidJNI::NewGlobalRef(jclass);
    return c;
}

Ref<AndroidJavaProxy> AndroidJavaProxy::ForInterface(StringRef interfaceName) { return ForInterface(AndroidJavaClass::ForName(interfaceName)); }
Ref<AndroidJavaProxy> AndroidJavaProxy::ForInterface(Ref<AndroidJavaClass> javaInterface)
{
    Ref<AndroidJavaProxy> p = New<AndroidJavaProxy>();
    // The interface decides the proxy's signature later on: SignatureOfClass reads its Java name
    // from this wrapper.
    p->javaInterface = javaInterface;
    return p;
}

Ref<AndroidJavaRunnableProxy> AndroidJavaRunnableProxy::For(DelegateRef<void()> runnable)
{
    Ref<AndroidJavaRunnableProxy> p = New<AndroidJavaRunnableProxy>();
    p->javaInterface = AndroidJavaClass::ForName(Str(kRunnableInterface));
    p->mRunnable = runnable;
    return p;
}
// Bears the name of the one method of java.lang.Runnable. A proxy without a delegate accepts the
// call and does nothing.
void AndroidJavaRunnableProxy::run()
{
    if (mRunnable.Get() != nullptr)
        mRunnable->Invoke();
}

// ---- reflection -----------------------------------------------------------------------------
namespace
{
// The bridge's Java reflection class and its four static methods, looked up once.
struct ReflectionState
{
    // Kept as a global reference, since a local one would end with the native frame that made it.
    // It also keeps the class loaded, and the method IDs below are valid only as long as it is.
    void* reflectionClass = nullptr;
    // Same order as kMethods: constructor lookup, method lookup, proxy creation, exception
    // hand-back. GetMethodMember relies on index 1, so add new entries at the end.
    void* methods[4] = {};
};
const ReflectionState& Reflection()
{
    // C++ runs this initialiser once, even if several threads arrive together. If it throws, the
    // static stays uninitialised and the next call runs it again.
    static const ReflectionState s = [] {
        ReflectionState r;
        r.reflectionClass = AndroidJNI::NewGlobalRef(AndroidJNIChecked::FindClass(Str(kReflectionClass)));
        static const char* const kMethods[4][2] = {
            {"getConstructorID", "(Ljava/lang/Class;Ljava/lang/String;)Ljava/lang/reflect/Constructor;"},
            {"getMethodID", "(Ljava/lang/Class;Ljava/lang/String;Ljava/lang/String;Z)Ljava/lang/reflect/Method;"},
            {"newProxyInstance", "(ILjava/lang/Class;)Ljava/lang/Object;"},
            {"setNativeExceptionOnProxy", "(Ljava/lang/Object;JZ)V"},
        };
        for (int i = 0; i < 4; ++i)
            r.methods[i] = AndroidJavaReflection::GetStaticMethodID(Str(kReflectionClass), Str(kMethods[i][0]), Str(kMethods[i][1]));
        return r;
    }();
    return s;
}

// Walks the core class ids from kCoreBoolean to kCoreUIntPtr, both included, so it depends on the
// primitives lying together in that enum. Some of them have no Java counterpart in the tables
// below.
bool IsPrimitiveClass(RtClass* k)
{
    for (int id = kCoreBoolean; id <= kCoreUIntPtr; ++id)
        if (k == CoreClass(CoreClassId(id)))
            return true;
    return false;
}

// Copies the whole union into the slot's bits, the form in which the engine reads each argument.
// The slot only borrows the reference; deleting it remains the caller's task.
void SetReference(JValueArray& values, int32_t i, void* reference)
{
    jvalue j{};
    j.l = reference;
    std::memcpy(&(*values)[i].bits, &j, sizeof j);
}
} // namespace

bool AndroidJavaReflection::IsPrimitive(RtClass* type) { return type != nullptr && IsPrimitiveClass(type); }
// True when a value of `other` can be held as `type`, which is why the two change places in the
// runtime call. A null on either side gives false.
bool AndroidJavaReflection::IsAssignableFrom(RtClass* type, RtClass* other)
{
    return type != nullptr && other != nullptr && rt_class_is_subclass_of(other, type, 1) != 0;
}

// Calls the static getMethodID of the Java reflection class and returns the method object it
// finds, as a local reference that the caller deletes. An ID for JNI calls is made from it
// afterwards by FromReflectedMethod.
void* AndroidJavaReflection::GetMethodMember(void* clazz, StringRef methodName, StringRef signature, bool isStatic)
{
    // The four slots follow the Java parameter list: class, method name, signature, static flag.
    // The class is the caller's; only the two strings are made here, and only they are deleted.
    JValueArray args = System::Array<JValue>::New(4);
    SetReference(args, 0, clazz);
    void* name = nullptr;
    void* sig = nullptr;
    try
    {
        name = AndroidJNIChecked::NewStringUTF(methodName);
        SetReference(args, 1, name);
        sig = AndroidJNIChecked::NewStringUTF(signature);
        SetReference(args, 2, sig);
        jvalue flag{};
        flag.z = isStatic ? 1 : 0;
        std::memcpy(&(*args)[3].bits, &flag, sizeof flag);
        // The first use may look up the reflection class and can throw. Inside the try block, such
        // a failure still frees the two strings.
        const ReflectionState& r = Reflection();
        void* member = AndroidJNIChecked::Call<void*>(r.reflectionClass, r.methods[1], args, true);
        AndroidJNIChecked::DeleteLocalRef(name);
        AndroidJNIChecked::DeleteLocalRef(sig);
        return member;
    }
    catch (...)
    {
        AndroidJNIChecked::DeleteLocalRef(name);
        AndroidJNIChecked::DeleteLocalRef(sig);
        throw;
    }
}

// The class reference is needed for the lookup alone and is deleted on both ways out. A method ID
// is not a reference and needs no delete of its own.
void* AndroidJavaReflection::GetStaticMethodID(StringRef className, StringRef methodName, StringRef signature)
{
    void* clazz = AndroidJNIChecked::FindClass(className);
    try
    {
        void* id = AndroidJNIChecked::GetStaticMethodID(clazz, methodName, signature);
        AndroidJNIChecked::DeleteLocalRef(clazz);
        return id;
    }
    catch (...)
    {
        AndroidJNIChecked::DeleteLocalRef(clazz);
        throw;
    }
}

// ---- helpers --------------------------------------------------------------------------------
namespace Detail
{
void ThrowUnsupportedResult(RtClass* type)
{
    Throw<System::Exception>(Format("JNI: Unknown return type '{0}'", Str(type->name.c_str()))->ToUTF8().c_str());
}
void ThrowUnsupportedElement(RtClass* type)
{
    Throw<System::Exception>(Format("JNI: Unknown generic array type '{0}'", Str(type->name.c_str()))->ToUTF8().c_str());
}
} // namespace Detail

namespace
{
// Reads the class from the object's header, so the value must not be null. GetSignature and
// CreateJNIArgArray test for that before they get here.
RtClass* ClassOfValue(const Ref<System::Object>& v) { return reinterpret_cast<RtObject*>(v.Get())->klass; }
// Matches the exact class without widening: a boxed int32_t does not unbox as int64_t.
template<class T> bool Unboxes(const Ref<System::Object>& v) { return ClassOfValue(v) == ClassOf<T>(); }
template<class T> T UnboxAs(const Ref<System::Object>& v) { return Unbox<T>(reinterpret_cast<RtObject*>(v.Get())); }
// Gives "System.Int32" for a type in a namespace and the bare name for one without.
std::string ClassName(RtClass* k) { return k->nameSpace.empty() ? k->name : k->nameSpace + "." + k->name; }

// "L" + the Java class name with slashes + ";".
std::string ObjectSignature(StringRef javaName)
{
    // Only dots change, so nested classes keep their dollar sign: "java.util.Map$Entry" becomes
    // "Ljava/util/Map$Entry;".
    std::string name = javaName.Get() != nullptr ? javaName->ToUTF8() : std::string();
    for (char& ch : name)
        if (ch == '.')
            ch = '/';
    return "L" + name + ";";
}

// The name a Java class object reports (Class.getName), through a wrapper of the class object
// itself: getName is looked up on its class (java.lang.Class), not on the class it names.
StringRef JavaClassName(void* jclass)
{
    Ref<AndroidJavaObject> type = AndroidJavaObject::FromReference(jclass);
    try
    {
        StringRef name = type->Call<StringRef>(Str("getName"), System::Array<Ref<System::Object>>::New(0));
        type->Dispose();
        return name;
    }
    catch (...)
    {
        type->Dispose();
        throw;
    }
}

// Gives the JNI descriptor for a type. With valueIsType only the type is known and value is not
// consulted for it; otherwise value is the argument itself and can be asked for its Java class.
std::string SignatureOfClass(RtClass* type, const Ref<System::Object>& value, bool valueIsType)
{
    if (IsPrimitiveClass(type))
    {
        // The letters are JNI's own, and two of them are easy to get wrong: Z is boolean, because
        // B is byte, and J is long, because L begins a class name.
        const std::pair<RtClass*, const char*> letters[] = {
            {ClassOf<int32_t>(), "I"}, {ClassOf<bool>(), "Z"}, {ClassOf<uint8_t>(), "B"}, {ClassOf<int16_t>(), "S"},
            {ClassOf<int64_t>(), "J"}, {ClassOf<float>(), "F"}, {ClassOf<double>(), "D"}, {ClassOf<char16_t>(), "C"},
        };
        for (const auto& [k, letter] : letters)
            if (k == type)
                return letter;
        return "";
    }
    if (type == CoreClass(kCoreString))
        return kStringSignature;
    // Tests for an instance, not for an exact class, so that proxies derived from AndroidJavaProxy
    // are caught too. Java sees the proxy as its interface, so it is the interface's name that
    // goes into the signature.
    if (!valueIsType && value.Get() != nullptr && IsInstanceOf(Raw(value), ClassOf<AndroidJavaProxy>()))
    {
        Ref<AndroidJavaProxy> proxy = value.As<AndroidJavaProxy>();
        return ObjectSignature(JavaClassName(proxy->javaInterface->GetRawClass()));
    }
    if (type == ClassOf<AndroidJavaRunnable>())
        return kRunnableSignature;
    if (type == ClassOf<AndroidJavaClass>())
        return kClassSignature;
    if (type == ClassOf<AndroidJavaObject>())
    {
        // With only the type at hand there is no Java object to ask, so the descriptor falls back
        // to java.lang.Object.
        if (valueIsType)
            return kRootObjectSignature;
        Ref<AndroidJavaObject> object = value.As<AndroidJavaObject>();
        // The object's actual Java class is used: a wrapped java.lang.String gives
        // "Ljava/lang/String;", not the root class. This costs two calls into Java for each such
        // argument.
        Ref<AndroidJavaObject> javaClass = object->Call<Ref<AndroidJavaObject>>(Str("getClass"), System::Array<Ref<System::Object>>::New(0));
        try
        {
            std::string signature = ObjectSignature(javaClass->Call<StringRef>(Str("getName"), System::Array<Ref<System::Object>>::New(0)));
            javaClass->Dispose();
            return signature;
        }
        catch (...)
        {
            javaClass->Dispose();
            throw;
        }
    }
    if (type->elementClass != nullptr)
    {
        if (type->rank != 1)
            Throw<System::Exception>("JNI: only one-dimensional arrays are supported");
        // Elements are described by type alone: an int32_t array gives "[I", an array of such
        // arrays "[[I", and an array of AndroidJavaObject "[Ljava/lang/Object;" whatever it
        // contains.
        return "[" + SignatureOfClass(type->elementClass, nullptr, true);
    }
    // The value as it prints itself: a type value by its full name, an instance by its own text.
    const std::string shown = value.Get() == nullptr ? std::string("null") : valueIsType ? ClassName(type) : ObjectToString(Raw(value));
    const std::string text = "JNI: Unknown signature for type '" + ClassName(type) + "' (obj = " + shown + ") " +
                             (valueIsType ? "equal" : "instance");
    // Reached by types that none of the cases above knows. The text ends in "equal" for a type
    // value and in "instance" for an ordinary one.
    Throw<System::Exception>(text.c_str());
}

// Only array classes are taken to have an element class, the same test that SignatureOfClass uses.
bool IsArrayValue(const Ref<System::Object>& v) { return ClassOfValue(v)->elementClass != nullptr; }
bool IsExactly(const Ref<System::Object>& v, RtClass* k) { return ClassOfValue(v) == k; }
} // namespace

// Converts each argument to the jvalue slot of the same index. Strings, arrays, proxies and
// runnables get new local references here, so the result has to go through DeleteJNIArgArray after
// the call.
JValueArray _AndroidJNIHelper::CreateJNIArgArray(ObjectArray args)
{
    JValueArray out = System::Array<JValue>::New(args->Length());
    for (int32_t i = 0; i < args->Length(); ++i)
    {
        Ref<System::Object> v = (*args)[i];
        jvalue j{};
        // j is eight bytes wide, so this clears the whole slot. A narrower value written next,
        // such as a one-byte boolean, then has only zeros around it.
        j.j = 0;
        // The order of the tests matters. AndroidJavaClass derives from AndroidJavaObject and has
        // to be tried first, or a class would be passed by its object reference instead of its
        // class reference.
        if (v.Get() == nullptr)
            j.l = nullptr;
        else if (IsPrimitiveClass(ClassOfValue(v)))
        {
            // Java's byte is signed while the managed one is not. The bits are kept, so 200
            // arrives in Java as -56.
            if (Unboxes<int32_t>(v)) j.i = UnboxAs<int32_t>(v);
            else if (Unboxes<bool>(v)) j.z = UnboxAs<bool>(v) ? 1 : 0;
            else if (Unboxes<uint8_t>(v)) j.b = static_cast<int8_t>(UnboxAs<uint8_t>(v));
            else if (Unboxes<int16_t>(v)) j.s = UnboxAs<int16_t>(v);
            else if (Unboxes<int64_t>(v)) j.j = UnboxAs<int64_t>(v);
            else if (Unboxes<float>(v)) j.f = UnboxAs<float>(v);
            else if (Unboxes<double>(v)) j.d = UnboxAs<double>(v);
            else if (Unboxes<char16_t>(v)) j.c = UnboxAs<char16_t>(v);
            // any other primitive stays all zero
        }
        else if (IsExactly(v, CoreClass(kCoreString)))
            j.l = AndroidJNIChecked::NewStringUTF(v.As<System::String>());
        else if (Ref<AndroidJavaClass> c = v.TryAs<AndroidJavaClass>(); c.Get() != nullptr)
            j.l = c->GetRawClass();
        else if (Ref<AndroidJavaObject> o = v.TryAs<AndroidJavaObject>(); o.Get() != nullptr)
            j.l = o->GetRawObject();
        else if (IsArrayValue(v))
            j.l = ConvertToJNIArray(v);
        else if (Ref<AndroidJavaProxy> p = v.TryAs<AndroidJavaProxy>(); p.Get() != nullptr)
            j.l = CreateJavaProxy(p);
        else if (IsExactly(v, ClassOf<AndroidJavaRunnable>()))
            j.l = CreateJavaRunnable(v.As<AndroidJavaRunnable>());
        else
            Throw<System::Exception>(("JNI: Unknown argument type '" + ClassName(ClassOfValue(v)) + "'").c_str());
        std::memcpy(&(*out)[i].bits, &j, sizeof j);
    }
    return out;
}

// Needs the same argument array that was converted, unchanged, because the argument's type tells
// whether its slot owns a reference. For a string, a wrapper and an int, only the first slot is
// deleted.
void _AndroidJNIHelper::DeleteJNIArgArray(ObjectArray args, JValueArray jniArgs)
{
    // What the conversion made owns a local reference; wrappers keep theirs.
    for (int32_t i = 0; i < args->Length() && i < jniArgs->Length(); ++i)
    {
        const Ref<System::Object>& v = (*args)[i];
        if (v.Get() == nullptr)
            continue;
        // These tests mirror the branches of CreateJNIArgArray that create something. A new kind
        // of converted argument has to be added in both places, or its local reference stays
        // behind.
        if (IsExactly(v, CoreClass(kCoreString)) || IsExactly(v, ClassOf<AndroidJavaRunnable>()) ||
            IsInstanceOf(Raw(v), ClassOf<AndroidJavaProxy>()) || IsArrayValue(v))
            AndroidJNIChecked::DeleteLocalRef(Element(jniArgs, i));
    }
}

// Makes a Java array from a managed one and returns it as a local reference. Primitives are
// converted in one call, strings one by one, and wrapped objects through an array of their raw
// references.
void* _AndroidJNIHelper::ConvertToJNIArray(Ref<System::Object> array)
{
    RtClass* element = ClassOfValue(array)->elementClass;
    if (IsPrimitiveClass(element))
    {
        if (element == ClassOf<int32_t>()) return AndroidJNIChecked::ToArray<int32_t>(array.As<System::Array<int32_t>>());
        if (element == ClassOf<bool>()) return AndroidJNIChecked::ToArray<bool>(array.As<System::Array<bool>>());
        if (element == ClassOf<uint8_t>()) return AndroidJNIChecked::ToArray<uint8_t>(array.As<System::Array<uint8_t>>());
        if (element == ClassOf<int16_t>()) return AndroidJNIChecked::ToArray<int16_t>(array.As<System::Array<int16_t>>());
        if (element == ClassOf<int64_t>()) return AndroidJNIChecked::ToArray<int64_t>(array.As<System::Array<int64_t>>());
        if (element == ClassOf<float>()) return AndroidJNIChecked::ToArray<float>(array.As<System::Array<float>>());
        if (element == ClassOf<double>()) return AndroidJNIChecked::ToArray<double>(array.As<System::Array<double>>());
        if (element == ClassOf<char16_t>()) return AndroidJNIChecked::ToArray<char16_t>(array.As<System::Array<char16_t>>());
        return nullptr;
    }
    if (element == CoreClass(kCoreString))
    {
        ArrayRef<StringRef> strings = array.As<System::Array<StringRef>>();
        void* stringClass = AndroidJNIChecked::FindClass(Str(kJavaStringClass));
        const int32_t n = strings->Length();
        // The array starts out filled with null, and the loop below sets each position.
        void* out = AndroidJNI::NewObjectArray(n, stringClass, nullptr);
        for (int32_t i = 0; i < n; ++i)
        {
            void* s = AndroidJNIChecked::NewStringUTF((*strings)[i]);
            AndroidJNI::SetObjectArrayElement(out, i, s);
            // The Java array now refers to the string itself. Deleting the local reference in each
            // round keeps the number of live ones constant, where a long array could otherwise
            // fill JNI's local reference table.
            AndroidJNIChecked::DeleteLocalRef(s);
        }
        AndroidJNIChecked::DeleteLocalRef(stringClass);
        return out;
    }
    if (element == ClassOf<AndroidJavaObject>())
    {
        ArrayRef<Ref<AndroidJavaObject>> objects = array.As<System::Array<Ref<AndroidJavaObject>>>();
        const int32_t n = objects->Length();
        ReferenceArray references = System::Array<void*>::New(n);
        void* rootClass = AndroidJNIChecked::FindClass(Str(kJavaObjectClass));
        // A shared class is kept; two different ones make it java.lang.Object.
        void* elementClass = nullptr;
        for (int32_t i = 0; i < n; ++i)
        {
            Ref<AndroidJavaObject> o = (*objects)[i];
            // A null entry stays null in the Java array and has no say in the element class.
            if (o.Get() == nullptr)
                continue;
            (*references)[i] = o->GetRawObject();
            if (o->GetRawClass() != elementClass)
                elementClass = elementClass == nullptr ? o->GetRawClass() : rootClass;
        }
        void* out = AndroidJNIChecked::ToObjectArray(references, elementClass);
        // Only after the array is made, since elementClass may be this very reference. The
        // references collected from the wrappers are still theirs and are not deleted.
        AndroidJNIChecked::DeleteLocalRef(rootClass);
        return out;
    }
    Throw<System::Exception>(("JNI: Unknown array element type '" + ClassName(element) + "'").c_str());
}

StringRef _AndroidJNIHelper::GetSignature(Ref<System::Object> value)
{
    if (value.Get() == nullptr)
        return Str(kRootObjectSignature);
    // A type passed as the value stands for the type it names: the type object of int32_t gives
    // "I", just as a boxed int32_t does.
    const bool isType = ClassOfValue(value) == CoreClass(kCoreType);
    RtClass* type = isType ? rt_class_from_system_type(Raw(value)) : ClassOfValue(value);
    return Str(SignatureOfClass(type, value, isType).c_str());
}

// Joins the argument descriptors without separators and adds V for no result. An int, a bool and a
// string give "(IZLjava/lang/String;)V", and an empty array gives "()V".
StringRef _AndroidJNIHelper::GetSignature(ObjectArray args)
{
    std::string sig = "(";
    for (int32_t i = 0; i < args->Length(); ++i)
        sig += GetSignature((*args)[i])->ToUTF8();
    sig += ")V";
    return Str(sig.c_str());
}

// The class is looked up for this one call and its local reference deleted either way, so only the
// method ID is left to the caller.
void* _AndroidJNIHelper::StaticMethodIdByClassName(StringRef className, StringRef methodName, StringRef signature)
{
    void* clazz = AndroidJNIChecked::FindClass(className);
    void* method = nullptr;
    try
    {
        method = AndroidJNIChecked::GetStaticMethodID(clazz, methodName, signature);
    }
    catch (const Vantix::ManagedException&)
    {
        AndroidJNIChecked::DeleteLocalRef(clazz);
        throw;
    }
    AndroidJNIChecked::DeleteLocalRef(clazz);
    return method;
}

// Asks Java reflection first and turns the member it finds into a method ID. Only a managed
// exception, which is also what a Java failure becomes, leads on to the direct JNI lookup with the
// exact signature.
void* _AndroidJNIHelper::GetMethodID(void* clazz, StringRef methodName, StringRef signature, bool isStatic)
{
    void* member = nullptr;
    try
    {
        member = AndroidJavaReflection::GetMethodMember(clazz, methodName, signature, isStatic);
        void* id = AndroidJNIChecked::FromReflectedMethod(member);
        AndroidJNIChecked::DeleteLocalRef(member);
        return id;
    }
    catch (const ManagedException& first)
    {
        // Reflection did not find it: the direct lookup may, else the first failure stands.
        const ManagedException saved(first);
        // member is set here if the lookup worked but FromReflectedMethod threw, and null if the
        // lookup itself failed. The delete accepts both.
        AndroidJNIChecked::DeleteLocalRef(member);
        void* id = isStatic ? AndroidJNIChecked::GetStaticMethodID(clazz, methodName, signature)
                            : AndroidJNIChecked::GetMethodID(clazz, methodName, signature);
        if (id != nullptr)
            return id;
        throw saved;
    }
}

void* _AndroidJNIHelper::CreateJavaProxy(Ref<AndroidJavaProxy> proxy)
{
    // The Java object comes back as a local reference. When it is made for a call argument,
    // DeleteJNIArgArray releases it.
    return VANTIX_ICALL(void* (*)(RtObject*), "ZavelEngine.AndroidJNIHelper::CreateJavaProxy(ZavelEngine.AndroidJavaProxy)")(Raw(proxy));
}

void* _AndroidJNIHelper::CreateJavaRunnable(DelegateRef<void()> runnable) { return CreateJavaProxy(AndroidJavaRunnableProxy::For(runnable)); }

void AndroidJNIHelper::set_debug(bool value)
{
    // The managed bool crosses the internal call as a 32-bit integer, so it is written out as 1 or
    // 0.
    VANTIX_ICALL(void (*)(int32_t), "ZavelEngine.AndroidJNIHelper::set_debug(System.Boolean)")(value ? 1 : 0);
}
} // namespace ZavelEngine

using namespace ZavelEngine;

// Registered under the lower-case name, which is the one the internal call signatures above spell
// as ZavelEngine.jvalue[].
VANTIX_DEFINE_STRUCT(JValue, "ZavelEngine.dll", "ZavelEngine", "jvalue") {}
VANTIX_DEFINE(AndroidJavaException, System::Exception, "ZavelEngine.dll", "ZavelEngine", "AndroidJavaException", kTypePublic | kTypeSealed)
{
    VANTIX_METHOD(get_StackTrace);
}
VANTIX_DEFINE(AndroidJNI, System::Object, "ZavelEngine.dll", "ZavelEngine", "AndroidJNI", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(AndroidJNIChecked, System::Object, "ZavelEngine.dll", "ZavelEngine", "AndroidJNIChecked", kTypeSealed) {}
VANTIX_DEFINE(AndroidJavaObject, System::Object, "ZavelEngine.dll", "ZavelEngine", "AndroidJavaObject", kTypePublic) { VANTIX_METHOD(Dispose); }
VANTIX_DEFINE(AndroidJavaClass, AndroidJavaObject, "ZavelEngine.dll", "ZavelEngine", "AndroidJavaClass", kTypePublic) {}
VANTIX_DEFINE(AndroidJavaProxy, System::Object, "ZavelEngine.dll", "ZavelEngine", "AndroidJavaProxy", kTypePublic) {}
VANTIX_DEFINE(AndroidJavaRunnableProxy, AndroidJavaProxy, "ZavelEngine.dll", "ZavelEngine", "AndroidJavaRunnableProxy", kTypeSealed)
{
    // Makes run known to the managed runtime by name, beside what the proxy class already
    // declares.
    VANTIX_METHOD(run);
}
VANTIX_DEFINE(AndroidJavaReflection, System::Object, "ZavelEngine.dll", "ZavelEngine", "AndroidJavaReflection", kTypeSealed) {}
// Two helper classes with nearly the same name: this one does the conversion and lookup work and
// is not marked public, while AndroidJNIHelper below is public and has the debug switch.
VANTIX_DEFINE(_AndroidJNIHelper, System::Object, "ZavelEngine.dll", "ZavelEngine", "_AndroidJNIHelper", kTypeSealed) {}
VANTIX_DEFINE(AndroidJNIHelper, System::Object, "ZavelEngine.dll", "ZavelEngine", "AndroidJNIHelper", kTypePublic | kTypeSealed) {}

// Base classes come before the classes derived from them: AndroidJavaObject before
// AndroidJavaClass, AndroidJavaProxy before AndroidJavaRunnableProxy. A type defined above needs a
// line here as well.
void RegisterZavelEngineAndroidClasses()
{
    RegisterManagedClass<JValue>();
    RegisterManagedClass<AndroidJavaException>();
    RegisterManagedClass<AndroidJNI>();
    RegisterManagedClass<AndroidJNIChecked>();
    RegisterManagedClass<AndroidJavaObject>();
    RegisterManagedClass<AndroidJavaClass>();
    RegisterManagedClass<AndroidJavaProxy>();
    RegisterManagedClass<AndroidJavaRunnableProxy>();
    RegisterManagedClass<AndroidJavaReflection>();
    RegisterManagedClass<_AndroidJNIHelper>();
    RegisterManagedClass<AndroidJNIHelper>();
}
