// The bridge to Java code through JNI: the raw JNI internal calls (AndroidJNI), the checked layer
// that turns a pending Java exception into AndroidJavaException (AndroidJNIChecked), wrappers of
// Java objects and classes, proxies through which Java calls managed code, and the helpers that
// convert arguments and arrays, build JNI signatures and find method ids. There is no Java runtime
// on this platform: the engine's JNI calls are stubs that answer zero values, and the game never
// takes this road.
#pragma once

#include <string>
#include <type_traits>

#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixDelegate.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixObject.h"
#include "Platform/Vantix/VantixString.h"

namespace ZavelEngine
{
using Vantix::Ref;
using Vantix::StringRef;
using ObjectArray = Vantix::ArrayRef<Ref<System::Object>>;

// One JNI argument.
union jvalue
{
    uint8_t z;
    int8_t b;
    char16_t c;
    int16_t s;
    int32_t i;
    int64_t j;
    float f;
    double d;
    void* l;
};
struct JValue // the managed jvalue record
{
    VANTIX_STRUCT(JValue);
    VANTIX_FIELD(int64_t, bits) = 0;
};
static_assert(sizeof(JValue) == sizeof(jvalue), "one jvalue");
using JValueArray = Vantix::ArrayRef<JValue>;
using ReferenceArray = Vantix::ArrayRef<void*>;

// Runs managed code from Java: Runnable.run of a runnable proxy.
using AndroidJavaRunnable = System::Delegate<void()>;

// A Java exception seen from managed code: its text and its Java stack trace.
struct AndroidJavaException : System::Exception
{
    VANTIX_OBJECT(AndroidJavaException);
    VANTIX_FIELD(Vantix::Ref<System::String>, mJavaStackTrace, Vantix::kFieldPrivate);
    [[noreturn]] static void Raise(StringRef message, StringRef javaStackTrace);
    // The Java stack trace followed directly by the managed one.
    StringRef get_StackTrace();
};

// The raw JNI calls; each is one internal call of ZavelEngine.AndroidJNI. They report nothing: a
// pending Java exception stays pending.
struct AndroidJNI : System::Object
{
    VANTIX_OBJECT(AndroidJNI);
    static void* FindClass(StringRef name);
    static void* FromReflectedMethod(void* refMethod);
    static void* ExceptionOccurred();
    static void ExceptionClear();
    static void* GetMethodID(void* clazz, StringRef name, StringRef sig);
    static void* GetStaticMethodID(void* clazz, StringRef name, StringRef sig);
    static void* GetObjectClass(void* obj);
    static void* NewGlobalRef(void* obj);
    static void DeleteGlobalRef(void* obj);
    static void DeleteLocalRef(void* obj);
    static void* NewStringUTF(StringRef text);
    static StringRef GetStringUTFChars(void* str);
    static int32_t GetArrayLength(void* array);
    static void* NewObjectArray(int32_t size, void* clazz, void* initial);
    static void* GetObjectArrayElement(void* array, int32_t index);
    static void SetObjectArrayElement(void* array, int32_t index, void* value);
    static void* ToObjectArray(ReferenceArray elements, void* elementClass);
    static void CallVoidMethod(void* obj, void* methodID, JValueArray args);

    // The typed calls: instance calls go through an object, static ones through a class.
    template<class R> static R Call(void* target, void* methodID, JValueArray args, bool isStatic);
    template<class E> static Vantix::ArrayRef<E> FromArray(void* array);
    template<class E> static void* ToArray(Vantix::ArrayRef<E> array);
};

// The calls the object bridge uses: each runs the raw call, then CheckException, whose exception
// wins over one the call itself raised.
struct AndroidJNIChecked : System::Object
{
    VANTIX_OBJECT(AndroidJNIChecked);
    static void* FindClass(StringRef name);
    static void* FromReflectedMethod(void* refMethod);
    static void* GetObjectClass(void* obj);
    static void* GetMethodID(void* clazz, StringRef name, StringRef sig);
    static void* GetStaticMethodID(void* clazz, StringRef name, StringRef sig);
    static void* NewStringUTF(StringRef text);
    static StringRef GetStringUTFChars(void* str);
    static int32_t GetArrayLength(void* array);
    static void* ToObjectArray(ReferenceArray elements, void* elementClass);
    static void CallVoidMethod(void* obj, void* methodID, JValueArray args);
    template<class R> static R Call(void* target, void* methodID, JValueArray args, bool isStatic);
    template<class E> static Vantix::ArrayRef<E> FromArray(void* array);
    template<class E> static void* ToArray(Vantix::ArrayRef<E> array);
    // Release a reference; 0 is skipped and no exception check follows.
    static void DeleteLocalRef(void* obj);
    static void DeleteGlobalRef(void* obj);
    // A pending Java exception, cleared on the Java side, raised as AndroidJavaException.
    static void CheckException();

    template<class F> static auto Checked(F call) -> decltype(call());
};

struct AndroidJavaClass;

struct AndroidJavaObject : System::Object
{
    VANTIX_OBJECT(AndroidJavaObject);
    VANTIX_FIELD(bool, m_disposed, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(void*, m_jobject, Vantix::kFieldPrivate) = nullptr;
    VANTIX_FIELD(void*, m_jclass, Vantix::kFieldPrivate) = nullptr;

    // new AndroidJavaObject(jobject): global references to the object and its class; the given
    // local reference stays the caller's. 0 raises.
    static Ref<AndroidJavaObject> FromReference(void* jobject);
    // Wrap a local reference, then release it (also when the wrapping raised).
    static Ref<AndroidJavaObject> AndroidJavaObjectDeleteLocalRef(void* jobject);
    static Ref<AndroidJavaClass> AndroidJavaClassDeleteLocalRef(void* jclass);

    void* GetRawObject() const { return m_jobject; }
    void* GetRawClass() const { return m_jclass; }
    void Dispose() { DisposeReferences(true); }
    void Finalize() { DisposeReferences(true); }

    // A method without result.
    void Call(StringRef methodName, ObjectArray args);
    // A method with a result of type T (a primitive, a string, a wrapper or an array of those).
    template<class T> T Call(StringRef methodName, ObjectArray args) { return CallTyped<T>(methodName, args, false); }
    template<class T> T CallStatic(StringRef methodName, ObjectArray args) { return CallTyped<T>(methodName, args, true); }

    static void DebugPrint(StringRef text);
    static void SetDebugPrint(bool value);
    // The Java class object of a class name ("a/b/C" or "a.b.C"), through Class.forName.
    static Ref<AndroidJavaObject> FindClass(StringRef className);
    // The wrapper of java.lang.Class, made on first use and kept.
    static Ref<AndroidJavaClass> JavaLangClass();

protected:
    void DisposeReferences(bool disposing);
    template<class T> T CallTyped(StringRef methodName, ObjectArray args, bool isStatic);
};

struct AndroidJavaClass : AndroidJavaObject
{
    VANTIX_OBJECT(AndroidJavaClass);
    // new AndroidJavaClass(className): the class found through FindClass, held globally.
    static Ref<AndroidJavaClass> ForName(StringRef className);
    // new AndroidJavaClass(jclass): 0 raises; otherwise a global reference of the class.
    static Ref<AndroidJavaClass> FromReference(void* jclass);
};

// A managed object that implements a Java interface.
struct AndroidJavaProxy : System::Object
{
    VANTIX_OBJECT(AndroidJavaProxy);
    VANTIX_FIELD(Ref<AndroidJavaClass>, javaInterface);
    static Ref<AndroidJavaProxy> ForInterface(StringRef interfaceName);
    static Ref<AndroidJavaProxy> ForInterface(Ref<AndroidJavaClass> javaInterface);
};

struct AndroidJavaRunnableProxy : AndroidJavaProxy
{
    VANTIX_OBJECT(AndroidJavaRunnableProxy);
    VANTIX_FIELD(Vantix::DelegateRef<void()>, mRunnable, Vantix::kFieldPrivate);
    static Ref<AndroidJavaRunnableProxy> For(Vantix::DelegateRef<void()> runnable);
    void run();
};

// The bridge's Java reflection class and its static methods.
struct AndroidJavaReflection : System::Object
{
    VANTIX_OBJECT(AndroidJavaReflection);
    static bool IsPrimitive(Vantix::RtClass* type);
    static bool IsAssignableFrom(Vantix::RtClass* type, Vantix::RtClass* other);
    // A local reference to the java.lang.reflect.Method of (class, name, signature).
    static void* GetMethodMember(void* clazz, StringRef methodName, StringRef signature, bool isStatic);
    // The static method id in the named class; the class's local reference goes in every case.
    static void* GetStaticMethodID(StringRef className, StringRef methodName, StringRef signature);
};

namespace Detail
{
template<class T> struct IsArrayRef : std::false_type {};
template<class E> struct IsArrayRef<Vantix::ArrayRef<E>> : std::true_type { using Element = E; };
template<class T> constexpr bool kJniPrimitive =
    std::is_same_v<T, int32_t> || std::is_same_v<T, bool> || std::is_same_v<T, uint8_t> || std::is_same_v<T, int16_t> ||
    std::is_same_v<T, int64_t> || std::is_same_v<T, float> || std::is_same_v<T, double> || std::is_same_v<T, char16_t>;
[[noreturn]] void ThrowUnsupportedResult(Vantix::RtClass* type);
[[noreturn]] void ThrowUnsupportedElement(Vantix::RtClass* type);
template<class T> Vantix::RtClass* ClassOfType()
{
    if constexpr (Vantix::IsRef<T>::value)
        return Vantix::ClassOf<typename Vantix::IsRef<T>::Pointee>();
    else
        return Vantix::ClassOf<T>();
}
} // namespace Detail

struct _AndroidJNIHelper : System::Object
{
    VANTIX_OBJECT(_AndroidJNIHelper);

    static JValueArray CreateJNIArgArray(ObjectArray args);
    static void DeleteJNIArgArray(ObjectArray args, JValueArray jniArgs);
    // A managed array as a Java array: primitives, strings and object wrappers.
    static void* ConvertToJNIArray(Ref<System::Object> array);
    // The signature of one value, or of the type a System.Type value names.
    static StringRef GetSignature(Ref<System::Object> value);
    // "(" argument signatures ")V".
    static StringRef GetSignature(ObjectArray args);
    template<class T> static const char* SignatureOfType();
    // "(" argument signatures ")" result signature; a null array raises NullReferenceException.
    template<class T> static StringRef SignatureOf(ObjectArray args);
    template<class T> static void* MethodIdOf(void* clazz, StringRef methodName, ObjectArray args, bool isStatic)
    {
        return GetMethodID(clazz, methodName, SignatureOf<T>(args), isStatic);
    }
    static void* GetMethodID(void* clazz, StringRef methodName, StringRef signature, bool isStatic);
    // A static method of the class of that name; the class's local reference is released also
    // when the look-up raises (the exception passes on).
    static void* StaticMethodIdByClassName(StringRef className, StringRef methodName, StringRef signature);
    static void* CreateJavaProxy(Ref<AndroidJavaProxy> proxy);
    static void* CreateJavaRunnable(Vantix::DelegateRef<void()> runnable);
    template<class T> static T ArrayFromJni(void* array);
};

// The public forms.
struct AndroidJNIHelper : System::Object
{
    VANTIX_OBJECT(AndroidJNIHelper);
    static void set_debug(bool value);
    static void* GetMethodID(void* clazz, StringRef methodName, StringRef signature, bool isStatic)
    {
        return _AndroidJNIHelper::GetMethodID(clazz, methodName, signature, isStatic);
    }
    static void* GetMethodID(void* clazz, StringRef methodName, ObjectArray args, bool isStatic)
    {
        return _AndroidJNIHelper::GetMethodID(clazz, methodName, _AndroidJNIHelper::GetSignature(args), isStatic);
    }
    template<class T> static void* GetMethodID(void* clazz, StringRef methodName, ObjectArray args, bool isStatic)
    {
        return _AndroidJNIHelper::MethodIdOf<T>(clazz, methodName, args, isStatic);
    }
    static void* CreateJavaProxy(Ref<AndroidJavaProxy> proxy) { return _AndroidJNIHelper::CreateJavaProxy(proxy); }
    static void* CreateJavaRunnable(Vantix::DelegateRef<void()> runnable) { return _AndroidJNIHelper::CreateJavaRunnable(runnable); }
    static JValueArray CreateJNIArgArray(ObjectArray args) { return _AndroidJNIHelper::CreateJNIArgArray(args); }
    static void DeleteJNIArgArray(ObjectArray args, JValueArray jniArgs) { _AndroidJNIHelper::DeleteJNIArgArray(args, jniArgs); }
    template<class T> static StringRef GetSignature(ObjectArray args) { return _AndroidJNIHelper::SignatureOf<T>(args); }
    template<class T> static T ConvertFromJNIArray(void* array) { return _AndroidJNIHelper::ArrayFromJni<T>(array); }
};

// ---- templates ------------------------------------------------------------------------------

// The typed JNI calls exist for these results and array elements (defined with the bridge).
#define ZAVEL_JNI_TYPES(X) X(int32_t) X(bool) X(uint8_t) X(int16_t) X(int64_t) X(float) X(double) X(char16_t)
#define ZAVEL_JNI_DECLARE(T)                                                                         \
    template<> T AndroidJNI::Call<T>(void* target, void* methodID, JValueArray args, bool isStatic); \
    template<> Vantix::ArrayRef<T> AndroidJNI::FromArray<T>(void* array);                            \
    template<> void* AndroidJNI::ToArray<T>(Vantix::ArrayRef<T> array);
ZAVEL_JNI_TYPES(ZAVEL_JNI_DECLARE)
#undef ZAVEL_JNI_DECLARE
#undef ZAVEL_JNI_TYPES
template<> StringRef AndroidJNI::Call<StringRef>(void* target, void* methodID, JValueArray args, bool isStatic);
template<> void* AndroidJNI::Call<void*>(void* target, void* methodID, JValueArray args, bool isStatic);

template<class F> auto AndroidJNIChecked::Checked(F call) -> decltype(call())
{
    using R = decltype(call());
    try
    {
        if constexpr (std::is_void_v<R>)
        {
            call();
            CheckException();
            return;
        }
        else
        {
            R result = call();
            CheckException();
            return result;
        }
    }
    catch (const Vantix::ManagedException&)
    {
        // A pending Java exception says more than what the call raised: it is raised instead.
        CheckException();
        throw;
    }
}
template<class R> R AndroidJNIChecked::Call(void* target, void* methodID, JValueArray args, bool isStatic)
{
    return Checked([&] { return AndroidJNI::Call<R>(target, methodID, args, isStatic); });
}
template<class E> Vantix::ArrayRef<E> AndroidJNIChecked::FromArray(void* array)
{
    return Checked([&] { return AndroidJNI::FromArray<E>(array); });
}
template<class E> void* AndroidJNIChecked::ToArray(Vantix::ArrayRef<E> array)
{
    return Checked([&] { return AndroidJNI::ToArray<E>(array); });
}

template<class T> const char* _AndroidJNIHelper::SignatureOfType()
{
    if constexpr (std::is_same_v<T, int32_t>) return "I";
    else if constexpr (std::is_same_v<T, bool>) return "Z";
    else if constexpr (std::is_same_v<T, uint8_t>) return "B";
    else if constexpr (std::is_same_v<T, int16_t>) return "S";
    else if constexpr (std::is_same_v<T, int64_t>) return "J";
    else if constexpr (std::is_same_v<T, float>) return "F";
    else if constexpr (std::is_same_v<T, double>) return "D";
    else if constexpr (std::is_same_v<T, char16_t>) return "C";
    else if constexpr (std::is_same_v<T, StringRef>) return "Ljava/lang/String;";
    else if constexpr (std::is_same_v<T, Ref<AndroidJavaClass>>) return "Ljava/lang/Class;";
    else if constexpr (std::is_same_v<T, Ref<AndroidJavaObject>>) return "Ljava/lang/Object;";
    else if constexpr (Detail::IsArrayRef<T>::value)
    {
        static const std::string s = std::string("[") + SignatureOfType<typename Detail::IsArrayRef<T>::Element>();
        return s.c_str();
    }
    else
        return "Ljava/lang/Object;";
}

template<class T> StringRef _AndroidJNIHelper::SignatureOf(ObjectArray args)
{
    std::string sig = "(";
    for (int32_t i = 0; i < args->Length(); ++i) // a null array raises here
        sig += GetSignature((*args)[i])->ToUTF8();
    sig += ")";
    sig += SignatureOfType<T>();
    return Vantix::Str(sig.c_str());
}

template<class T> T _AndroidJNIHelper::ArrayFromJni(void* array)
{
    using E = typename Detail::IsArrayRef<T>::Element;
    if constexpr (Detail::kJniPrimitive<E>)
        return AndroidJNIChecked::FromArray<E>(array);
    else if constexpr (std::is_arithmetic_v<E>)
        return T();
    else if constexpr (std::is_same_v<E, StringRef>)
    {
        const int32_t n = AndroidJNIChecked::GetArrayLength(array);
        Vantix::ArrayRef<StringRef> out = System::Array<StringRef>::New(n);
        for (int32_t i = 0; i < n; ++i)
        {
            void* element = AndroidJNI::GetObjectArrayElement(array, i);
            (*out)[i] = AndroidJNIChecked::GetStringUTFChars(element);
            AndroidJNIChecked::DeleteLocalRef(element);
        }
        return out;
    }
    else if constexpr (std::is_same_v<E, Ref<AndroidJavaObject>>)
    {
        const int32_t n = AndroidJNIChecked::GetArrayLength(array);
        Vantix::ArrayRef<Ref<AndroidJavaObject>> out = System::Array<Ref<AndroidJavaObject>>::New(n);
        for (int32_t i = 0; i < n; ++i)
            (*out)[i] = AndroidJavaObject::AndroidJavaObjectDeleteLocalRef(AndroidJNI::GetObjectArrayElement(array, i));
        return out;
    }
    else
        Detail::ThrowUnsupportedElement(Detail::ClassOfType<E>());
}

template<class T> T AndroidJavaObject::CallTyped(StringRef methodName, ObjectArray args, bool isStatic)
{
    if (args.Get() == nullptr)
        args = System::Array<Ref<System::Object>>::New(1);
    void* methodID = _AndroidJNIHelper::MethodIdOf<T>(m_jclass, methodName, args, isStatic);
    JValueArray jniArgs = _AndroidJNIHelper::CreateJNIArgArray(args);
    void* target = isStatic ? m_jclass : m_jobject;
    // gc-visible: a local of this call
    struct Release // the argument array goes in every case, an exception included
    {
        ObjectArray args;
        JValueArray jniArgs;
        ~Release() { _AndroidJNIHelper::DeleteJNIArgArray(args, jniArgs); }
    } release{args, jniArgs};
    if constexpr (Detail::kJniPrimitive<T> || std::is_same_v<T, StringRef>)
        return AndroidJNIChecked::Call<T>(target, methodID, jniArgs, isStatic);
    else if constexpr (std::is_arithmetic_v<T>)
        return T();
    else if constexpr (std::is_same_v<T, Ref<AndroidJavaClass>>)
        return AndroidJavaClassDeleteLocalRef(AndroidJNIChecked::Call<void*>(target, methodID, jniArgs, isStatic));
    else if constexpr (std::is_same_v<T, Ref<AndroidJavaObject>>)
        return AndroidJavaObjectDeleteLocalRef(AndroidJNIChecked::Call<void*>(target, methodID, jniArgs, isStatic));
    else if constexpr (Detail::IsArrayRef<T>::value)
    {
        void* array = AndroidJNIChecked::Call<void*>(target, methodID, jniArgs, isStatic);
        // gc-visible: a local of this call
        struct ReleaseArray
        {
            void* array;
            ~ReleaseArray() { AndroidJNIChecked::DeleteLocalRef(array); }
        } releaseArray{array};
        return _AndroidJNIHelper::ArrayFromJni<T>(array);
    }
    else
        Detail::ThrowUnsupportedResult(Detail::ClassOfType<T>());
}
} // namespace ZavelEngine
