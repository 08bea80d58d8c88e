#include "Managed/ZavelEngine/Android/AndroidBridge.h"

#include <cstring>
#include <utility>

#include "Managed/ZavelEngine/ZavelEngineRegistration.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Vantix;

namespace ZavelEngine
{
namespace
{
RtObject* Raw(const Ref<System::Object>& o) { return reinterpret_cast<RtObject*>(o.Get()); }
StringRef WrapString(RtObject* s) { return StringRef(reinterpret_cast<System::String*>(s)); }
template<class E> ArrayRef<E> WrapArray(RtObject* a) { return ArrayRef<E>(reinterpret_cast<System::Array<E>*>(a)); }
} // namespace

// ---- raw JNI --------------------------------------------------------------------------------
void* AndroidJNI::FindClass(StringRef name)
{
    return VANTIX_ICALL(void* (*)(RtObject*), "ZavelEngine.AndroidJNI::FindClass(System.String)")(Raw(name));
}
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
void* AndroidJNI::NewGlobalRef(void* obj) { return VANTIX_ICALL(void* (*)(void*), "ZavelEngine.AndroidJNI::NewGlobalRef(System.IntPtr)")(obj); }
void AndroidJNI::DeleteGlobalRef(void* obj) { VANTIX_ICALL(void (*)(void*), "ZavelEngine.AndroidJNI::DeleteGlobalRef(System.IntPtr)")(obj); }
void AndroidJNI::DeleteLocalRef(void* obj) { VANTIX_ICALL(void (*)(void*), "ZavelEngine.AndroidJNI::DeleteLocalRef(System.IntPtr)")(obj); }
void* AndroidJNI::NewStringUTF(StringRef text)
{
    return VANTIX_ICALL(void* (*)(RtObject*), "ZavelEngine.AndroidJNI::NewStringUTF(System.String)")(Raw(text));
}
StringRef AndroidJNI::GetStringUTFChars(void* str)
{
    return WrapString(VANTIX_ICALL(RtObject* (*)(void*), "ZavelEngine.AndroidJNI::GetStringUTFChars(System.IntPtr)")(str));
}
int32_t AndroidJNI::GetArrayLength(void* array)
{
    return VANTIX_ICALL(int32_t (*)(void*), "ZavelEngine.AndroidJNI::GetArrayLength(System.IntPtr)")(array);
}
void* AndroidJNI::GetObjectArrayElement(void* array, int32_t index)
{
    return VANTIX_ICALL(void* (*)(void*, int32_t), "ZavelEngine.AndroidJNI::GetObjectArrayElement(System.IntPtr,System.Int32)")(array, index);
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

#define ZAVEL_JNI_FROM_ARRAY(Type, Kind)                                                                                              \
    template<> ArrayRef<Type> AndroidJNI::FromArray<Type>(void* array)                                                                \
    {                                                                                                                                 \
        return WrapArray<Type>(VANTIX_ICALL(RtObject* (*)(void*), "ZavelEngine.AndroidJNI::From" Kind "Array(System.IntPtr)")(array)); \
    }
ZAVEL_JNI_FROM_ARRAY(int32_t, "Int")
ZAVEL_JNI_FROM_ARRAY(bool, "Boolean")
ZAVEL_JNI_FROM_ARRAY(uint8_t, "Byte")
ZAVEL_JNI_FROM_ARRAY(int16_t, "Short")
ZAVEL_JNI_FROM_ARRAY(int64_t, "Long")
ZAVEL_JNI_FROM_ARRAY(float, "Float")
ZAVEL_JNI_FROM_ARRAY(double, "Double")
ZAVEL_JNI_FROM_ARRAY(char16_t, "Char")
#undef ZAVEL_JNI_FROM_ARRAY

// ---- wrappers -------------------------------------------------------------------------------
Ref<JavaObject> JavaObject::FromLocalRef(void* jobject)
{
    Ref<JavaObject> o = New<JavaObject>();
    if (jobject == nullptr)
        return o;
    o->m_jobject = AndroidJNI::NewGlobalRef(jobject);
    void* clazz = AndroidJNI::GetObjectClass(jobject);
    o->m_jclass = AndroidJNI::NewGlobalRef(clazz);
    AndroidJNI::DeleteLocalRef(clazz);
    AndroidJNI::DeleteLocalRef(jobject);
    return o;
}

void JavaObject::Dispose()
{
    // Each global reference is released once.
    if (m_jobject != nullptr)
        AndroidJNI::DeleteGlobalRef(std::exchange(m_jobject, nullptr));
    if (m_jclass != nullptr)
        AndroidJNI::DeleteGlobalRef(std::exchange(m_jclass, nullptr));
}

Ref<JavaClass> JavaClass::FromLocalRef(void* jclass)
{
    Ref<JavaClass> c = New<JavaClass>();
    if (jclass == nullptr)
        return c;
    c->m_jclass = AndroidJNI::NewGlobalRef(jclass);
    AndroidJNI::DeleteLocalRef(jclass);
    return c;
}

Ref<JavaClass> JavaClass::ForName(StringRef className)
{
    std::string name = className->ToUTF8();
    for (char& ch : name)
        if (ch == '.')
            ch = '/';
    return FromLocalRef(AndroidJNI::FindClass(Str(name.c_str())));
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
template<class T> bool Unboxes(Ref<System::Object> v) { return reinterpret_cast<RtObject*>(v.Get())->klass == ClassOf<T>(); }
template<class T> T UnboxAs(Ref<System::Object> v) { return Unbox<T>(reinterpret_cast<RtObject*>(v.Get())); }
} // namespace

JValueArray _AndroidJNIHelper::CreateJNIArgArray(ObjectArray args)
{
    JValueArray out = System::Array<JValue>::New(args->Length());
    for (int32_t i = 0; i < args->Length(); ++i)
    {
        Ref<System::Object> v = (*args)[i];
        jvalue j{};
        j.j = 0;
        if (v.Get() == nullptr)
            j.l = nullptr;
        else if (Unboxes<int32_t>(v))
            j.i = UnboxAs<int32_t>(v);
        else if (Unboxes<bool>(v))
            j.z = UnboxAs<bool>(v) ? 1 : 0;
        else if (Unboxes<uint8_t>(v))
            j.b = static_cast<int8_t>(UnboxAs<uint8_t>(v));
        else if (Unboxes<int16_t>(v))
            j.s = UnboxAs<int16_t>(v);
        else if (Unboxes<int64_t>(v))
            j.j = UnboxAs<int64_t>(v);
        else if (Unboxes<float>(v))
            j.f = UnboxAs<float>(v);
        else if (Unboxes<double>(v))
            j.d = UnboxAs<double>(v);
        else if (Unboxes<char16_t>(v))
            j.c = UnboxAs<char16_t>(v);
        else if (Ref<System::String> s = v.TryAs<System::String>(); s.Get() != nullptr)
            j.l = AndroidJNI::NewStringUTF(s);
        else if (Ref<JavaObject> o = v.TryAs<JavaObject>(); o.Get() != nullptr)
            j.l = o->GetRawObject() != nullptr ? o->GetRawObject() : o->GetRawClass();
        else
            Throw<System::Exception>(Format("JNI: Unknown argument type '{0}'", Str(reinterpret_cast<RtObject*>(v.Get())->klass->name.c_str()))
                                         ->ToUTF8()
                                         .c_str());
        std::memcpy(&(*out)[i].bits, &j, sizeof j);
    }
    return out;
}

void _AndroidJNIHelper::DeleteJNIArgArray(ObjectArray args, JValueArray jniArgs)
{
    // Only the strings made for the call own a local reference.
    for (int32_t i = 0; i < args->Length() && i < jniArgs->Length(); ++i)
        if ((*args)[i].TryAs<System::String>().Get() != nullptr)
        {
            jvalue j;
            std::memcpy(&j, &(*jniArgs)[i], sizeof j);
            AndroidJNI::DeleteLocalRef(j.l);
        }
}

StringRef _AndroidJNIHelper::GetSignature(Ref<System::Object> v)
{
    if (v.Get() == nullptr)
        return Str("Ljava/lang/Object;");
    if (Unboxes<int32_t>(v)) return Str("I");
    if (Unboxes<bool>(v)) return Str("Z");
    if (Unboxes<uint8_t>(v)) return Str("B");
    if (Unboxes<int16_t>(v)) return Str("S");
    if (Unboxes<int64_t>(v)) return Str("J");
    if (Unboxes<float>(v)) return Str("F");
    if (Unboxes<double>(v)) return Str("D");
    if (Unboxes<char16_t>(v)) return Str("C");
    if (v.TryAs<System::String>().Get() != nullptr)
        return Str("Ljava/lang/String;");
    if (v.TryAs<JavaClass>().Get() != nullptr)
        return Str("Ljava/lang/Class;");
    return Str("Ljava/lang/Object;");
}

void* _AndroidJNIHelper::GetMethodID(void* clazz, StringRef methodName, StringRef signature, bool isStatic)
{
    return isStatic ? AndroidJNI::GetStaticMethodID(clazz, methodName, signature) : AndroidJNI::GetMethodID(clazz, methodName, signature);
}

void* _AndroidJNIHelper::StaticMethodIdByClassName(StringRef className, StringRef methodName, StringRef signature)
{
    void* clazz = AndroidJNI::FindClass(className);
    struct Release
    {
        void* clazz;
        ~Release() { AndroidJNI::DeleteLocalRef(clazz); }
    } release{clazz};
    return AndroidJNI::GetStaticMethodID(clazz, methodName, signature);
}
} // namespace ZavelEngine

using namespace ZavelEngine;

VANTIX_DEFINE_STRUCT(JValue, "ZavelEngine.dll", "ZavelEngine", "jvalue") {}
VANTIX_DEFINE(AndroidJNI, System::Object, "ZavelEngine.dll", "ZavelEngine", "AndroidJNI", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(JavaObject, System::Object, "ZavelEngine.dll", "ZavelEngine", "JavaObject", kTypePublic) { VANTIX_METHOD(Dispose); }
VANTIX_DEFINE(JavaClass, JavaObject, "ZavelEngine.dll", "ZavelEngine", "JavaClass", kTypePublic) {}
VANTIX_DEFINE(_AndroidJNIHelper, System::Object, "ZavelEngine.dll", "ZavelEngine", "_AndroidJNIHelper", kTypeSealed) {}
VANTIX_DEFINE(AndroidJNIHelper, System::Object, "ZavelEngine.dll", "ZavelEngine", "AndroidJNIHelper", kTypePublic | kTypeSealed) {}

void RegisterZavelEngineAndroidClasses()
{
    RegisterManagedClass<JValue>();
    RegisterManagedClass<AndroidJNI>();
    RegisterManagedClass<JavaObject>();
    RegisterManagedClass<JavaClass>();
    RegisterManagedClass<_AndroidJNIHelper>();
    RegisterManagedClass<AndroidJNIHelper>();
}
