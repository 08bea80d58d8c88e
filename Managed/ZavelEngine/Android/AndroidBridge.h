// The bridge to Java code through JNI: wrappers of Java objects and classes, the raw JNI
// internal calls (AndroidJNI) and the helpers that call a Java method with a typed result, turn
// a Java array into a managed one and build JNI method signatures. There is no Java runtime on
// this platform: the engine's JNI calls are stubs that answer zero values, and the game never
// takes this road.
#pragma once

#include <string>
#include <type_traits>

#include "Platform/Vantix/VantixArray.h"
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

// The raw JNI calls; each is one internal call of ZavelEngine.AndroidJNI.
struct AndroidJNI : System::Object
{
    VANTIX_OBJECT(AndroidJNI);
    static void* FindClass(StringRef name);
    static void* GetMethodID(void* clazz, StringRef name, StringRef sig);
    static void* GetStaticMethodID(void* clazz, StringRef name, StringRef sig);
    static void* GetObjectClass(void* obj);
    static void* NewGlobalRef(void* obj);
    static void DeleteGlobalRef(void* obj);
    static void DeleteLocalRef(void* obj);
    static void* NewStringUTF(StringRef text);
    static StringRef GetStringUTFChars(void* str);
    static int32_t GetArrayLength(void* array);
    static void* GetObjectArrayElement(void* array, int32_t index);

    // The typed calls: instance calls go through an object, static ones through a class.
    template<class R> static R Call(void* target, void* methodID, JValueArray args, bool isStatic);
    template<class E> static Vantix::ArrayRef<E> FromArray(void* array);
};

struct JavaObject : System::Object
{
    VANTIX_OBJECT(JavaObject);
    VANTIX_FIELD(void*, m_jobject, Vantix::kFieldPrivate) = nullptr;
    VANTIX_FIELD(void*, m_jclass, Vantix::kFieldPrivate) = nullptr;

    // Takes over a local reference (released here; the wrapper keeps global ones).
    static Ref<JavaObject> FromLocalRef(void* jobject);
    void* GetRawObject() const { return m_jobject; }
    void* GetRawClass() const { return m_jclass; }
    void Dispose();
    void Finalize() { Dispose(); }

    template<class T> T Call(StringRef methodName, ObjectArray args) { return CallMethod<T>(methodName, args); }
    template<class T> T CallStatic(StringRef methodName, ObjectArray args) { return CallStaticMethod<T>(methodName, args); }
    template<class T> T CallMethod(StringRef methodName, ObjectArray args) { return CallTyped<T>(methodName, args, false); }
    template<class T> T CallStaticMethod(StringRef methodName, ObjectArray args) { return CallTyped<T>(methodName, args, true); }

private:
    template<class T> T CallTyped(StringRef methodName, ObjectArray args, bool isStatic);
};

struct JavaClass : JavaObject
{
    VANTIX_OBJECT(JavaClass);
    static Ref<JavaClass> FromLocalRef(void* jclass);
    static Ref<JavaClass> ForName(StringRef className);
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

    // Part of the helper the typed calls stand on: argument arrays and per-value signatures.
    static JValueArray CreateJNIArgArray(ObjectArray args);
    static void DeleteJNIArgArray(ObjectArray args, JValueArray jniArgs);
    static StringRef GetSignature(Ref<System::Object> value);
    template<class T> static const char* SignatureOfType();

    // "(" argument signatures ")" result signature; a null array raises NullReferenceException.
    template<class T> static StringRef SignatureOf(ObjectArray args);
    template<class T> static void* MethodIdOf(void* clazz, StringRef methodName, ObjectArray args, bool isStatic)
    {
        return GetMethodID(clazz, methodName, SignatureOf<T>(args), isStatic);
    }
    static void* GetMethodID(void* clazz, StringRef methodName, StringRef signature, bool isStatic);
    template<class T> static T ArrayFromJni(void* array);
    // The static method id in the named class; the class's local reference goes in every case.
    static void* StaticMethodIdByClassName(StringRef className, StringRef methodName, StringRef signature);
};

// The public forms.
struct AndroidJNIHelper : System::Object
{
    VANTIX_OBJECT(AndroidJNIHelper);
    template<class T> static void* GetMethodID(void* clazz, StringRef methodName, ObjectArray args, bool isStatic)
    {
        return _AndroidJNIHelper::MethodIdOf<T>(clazz, methodName, args, isStatic);
    }
    template<class T> static StringRef GetSignature(ObjectArray args) { return _AndroidJNIHelper::SignatureOf<T>(args); }
    template<class T> static T ConvertFromJNIArray(void* array) { return _AndroidJNIHelper::ArrayFromJni<T>(array); }
};

// ---- templates ------------------------------------------------------------------------------

// The typed JNI calls exist for these results and array elements (defined with the bridge).
#define ZAVEL_JNI_TYPES(X) X(int32_t) X(bool) X(uint8_t) X(int16_t) X(int64_t) X(float) X(double) X(char16_t)
#define ZAVEL_JNI_DECLARE(T)                                                                     \
    template<> T AndroidJNI::Call<T>(void* target, void* methodID, JValueArray args, bool isStatic); \
    template<> Vantix::ArrayRef<T> AndroidJNI::FromArray<T>(void* array);
ZAVEL_JNI_TYPES(ZAVEL_JNI_DECLARE)
#undef ZAVEL_JNI_DECLARE
#undef ZAVEL_JNI_TYPES
template<> StringRef AndroidJNI::Call<StringRef>(void* target, void* methodID, JValueArray args, bool isStatic);
template<> void* AndroidJNI::Call<void*>(void* target, void* methodID, JValueArray args, bool isStatic);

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
    else if constexpr (std::is_same_v<T, Ref<JavaClass>>) return "Ljava/lang/Class;";
    else if constexpr (std::is_same_v<T, Ref<JavaObject>>) return "Ljava/lang/Object;";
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
        return AndroidJNI::FromArray<E>(array);
    else if constexpr (std::is_arithmetic_v<E>)
        return T();
    else if constexpr (std::is_same_v<E, StringRef>)
    {
        const int32_t n = AndroidJNI::GetArrayLength(array);
        Vantix::ArrayRef<StringRef> out = System::Array<StringRef>::New(n);
        for (int32_t i = 0; i < n; ++i)
        {
            void* element = AndroidJNI::GetObjectArrayElement(array, i);
            (*out)[i] = AndroidJNI::GetStringUTFChars(element);
            AndroidJNI::DeleteLocalRef(element);
        }
        return out;
    }
    else if constexpr (std::is_same_v<E, Ref<JavaObject>>)
    {
        const int32_t n = AndroidJNI::GetArrayLength(array);
        Vantix::ArrayRef<Ref<JavaObject>> out = System::Array<Ref<JavaObject>>::New(n);
        for (int32_t i = 0; i < n; ++i)
        {
            void* element = AndroidJNI::GetObjectArrayElement(array, i);
            (*out)[i] = JavaObject::FromLocalRef(element); // takes a reference of its own
        }
        return out;
    }
    else
        Detail::ThrowUnsupportedElement(Detail::ClassOfType<E>());
}

template<class T> T JavaObject::CallTyped(StringRef methodName, ObjectArray args, bool isStatic)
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
        return AndroidJNI::Call<T>(target, methodID, jniArgs, isStatic);
    else if constexpr (std::is_arithmetic_v<T>)
        return T();
    else if constexpr (std::is_same_v<T, Ref<JavaClass>>)
        return JavaClass::FromLocalRef(AndroidJNI::Call<void*>(target, methodID, jniArgs, isStatic));
    else if constexpr (std::is_same_v<T, Ref<JavaObject>>)
        return JavaObject::FromLocalRef(AndroidJNI::Call<void*>(target, methodID, jniArgs, isStatic));
    else if constexpr (Detail::IsArrayRef<T>::value)
        return _AndroidJNIHelper::ArrayFromJni<T>(AndroidJNI::Call<void*>(target, methodID, jniArgs, isStatic));
    else
        Detail::ThrowUnsupportedResult(Detail::ClassOfType<T>());
}
} // namespace ZavelEngine
