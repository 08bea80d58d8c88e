// The bridge to another platform's Java runtime. There is none here, yet managed code still
// resolves these names: each is registered with a stub that touches nothing and returns the
// zero value of its result type. Each stub has the managed declaration's exact signature.
#include <cstdint>

#include "Runtime/Scripting/InternalCallConventions.h"

namespace
{
// Passed through as an opaque pointer-sized value; none of the stubs dereferences one.
typedef void* JPtr; // System.IntPtr
typedef RtArray* JArgs; // jvalue[]

// Static
JPtr FindClass(ScriptingStringPtr) { return nullptr; }
JPtr FromReflectedMethod(JPtr) { return nullptr; }
// In JNI a null result means that no exception is pending, so a managed check after a call finds
// nothing to throw.
JPtr ExceptionOccurred() { return nullptr; }
void ExceptionClear() {}
// Returns null even for a non-null argument, so a caller can't get its own handle back from here.
JPtr NewGlobalRef(JPtr) { return nullptr; }
// Accepts anything, including the null that NewGlobalRef gave out, so paired create and delete
// calls in managed code need no special case.
void DeleteGlobalRef(JPtr) {}
void DeleteLocalRef(JPtr) {}
JPtr GetObjectClass(JPtr) { return nullptr; }
// Registered for both the instance and the static lookup, whose parameters are the same.
JPtr GetMethodID(JPtr, ScriptingStringPtr, ScriptingStringPtr) { return nullptr; }
JPtr NewStringUTF(ScriptingStringPtr) { return nullptr; }
// Gives a null managed string, not an empty one.
ScriptingStringPtr GetStringUTFChars(JPtr) { return nullptr; }
// R() value-initialises the result: null for pointers, 0 for integers, 0.0 for floating point. The
// type argument still matters, because calling conventions may return floating-point values in
// other registers than integers, so the instantiation has to match the managed result type.
template<class R> R CallMethod(JPtr, JPtr, JArgs) { return R(); }
void CallVoidMethod(JPtr, JPtr, JArgs) {}
// Takes the common array type, so one function serves the To...Array names of all element types.
JPtr ToArray(RtArray*) { return nullptr; }
RtArray* FromArray(JPtr) { return nullptr; }
// A length of 0 agrees with the null arrays handed out here: a loop bounded by it never asks for
// an element.
int32_t GetArrayLength(JPtr) { return 0; }
JPtr NewObjectArray(int32_t, JPtr, JPtr) { return nullptr; }
JPtr GetObjectArrayElement(JPtr, int32_t) { return nullptr; }
void SetObjectArrayElement(JPtr, int32_t, JPtr) {}
// The managed bool arrives as a 32-bit integer, the same width the boolean call stubs return. The
// value is dropped.
void SetDebug(int32_t) {}
JPtr CreateJavaProxy(RtObject*) { return nullptr; }

// Erases the function's type so that stubs with different signatures fit in one table. From there
// on the compiler can't compare a stub with the name it is paired with, so a wrong pairing would
// show up only when managed code makes the call.
template<class F>
const void* Fn(F f) { return reinterpret_cast<const void*>(f); }
}

void RegisterAndroidBridgeInternalCalls()
{
    // One managed name and the untyped address of its stub.
    struct Entry
    {
        const char* name;
        const void* fn;
    };
    // Names are full lookup keys, type and method together, and must match the managed
    // declarations letter for letter. Several names may share a stub when their signatures agree:
    // CallIntMethod and CallBooleanMethod both use the int32_t instantiation, while CallCharMethod
    // needs uint16_t because a managed char is an unsigned 16-bit value. To add a name, pick a
    // stub by its parameters and result width.
    const Entry entries[] = {
        {"ZavelEngine.AndroidJNI::FindClass", Fn(&FindClass)},
        {"ZavelEngine.AndroidJNI::FromReflectedMethod", Fn(&FromReflectedMethod)},
        {"ZavelEngine.AndroidJNI::ExceptionOccurred", Fn(&ExceptionOccurred)},
        {"ZavelEngine.AndroidJNI::ExceptionClear", Fn(&ExceptionClear)},
        {"ZavelEngine.AndroidJNI::NewGlobalRef", Fn(&NewGlobalRef)},
        {"ZavelEngine.AndroidJNI::DeleteGlobalRef", Fn(&DeleteGlobalRef)},
        {"ZavelEngine.AndroidJNI::DeleteLocalRef", Fn(&DeleteLocalRef)},
        {"ZavelEngine.AndroidJNI::GetObjectClass", Fn(&GetObjectClass)},
        {"ZavelEngine.AndroidJNI::GetMethodID", Fn(&GetMethodID)},
        {"ZavelEngine.AndroidJNI::GetStaticMethodID", Fn(&GetMethodID)},
        {"ZavelEngine.AndroidJNI::NewStringUTF", Fn(&NewStringUTF)},
        {"ZavelEngine.AndroidJNI::GetStringUTFChars", Fn(&GetStringUTFChars)},
        {"ZavelEngine.AndroidJNI::CallStringMethod", Fn(&CallMethod<ScriptingStringPtr>)},
        {"ZavelEngine.AndroidJNI::CallObjectMethod", Fn(&CallMethod<JPtr>)},
        {"ZavelEngine.AndroidJNI::CallIntMethod", Fn(&CallMethod<int32_t>)},
        {"ZavelEngine.AndroidJNI::CallBooleanMethod", Fn(&CallMethod<int32_t>)},
        {"ZavelEngine.AndroidJNI::CallShortMethod", Fn(&CallMethod<int16_t>)},
        {"ZavelEngine.AndroidJNI::CallByteMethod", Fn(&CallMethod<int8_t>)},
        {"ZavelEngine.AndroidJNI::CallCharMethod", Fn(&CallMethod<uint16_t>)},
        {"ZavelEngine.AndroidJNI::CallFloatMethod", Fn(&CallMethod<float>)},
        {"ZavelEngine.AndroidJNI::CallDoubleMethod", Fn(&CallMethod<double>)},
        {"ZavelEngine.AndroidJNI::CallLongMethod", Fn(&CallMethod<int64_t>)},
        {"ZavelEngine.AndroidJNI::CallVoidMethod", Fn(&CallVoidMethod)},
        {"ZavelEngine.AndroidJNI::CallStaticStringMethod", Fn(&CallMethod<ScriptingStringPtr>)},
        {"ZavelEngine.AndroidJNI::CallStaticObjectMethod", Fn(&CallMethod<JPtr>)},
        {"ZavelEngine.AndroidJNI::CallStaticIntMethod", Fn(&CallMethod<int32_t>)},
        {"ZavelEngine.AndroidJNI::CallStaticBooleanMethod", Fn(&CallMethod<int32_t>)},
        {"ZavelEngine.AndroidJNI::CallStaticShortMethod", Fn(&CallMethod<int16_t>)},
        {"ZavelEngine.AndroidJNI::CallStaticByteMethod", Fn(&CallMethod<int8_t>)},
        {"ZavelEngine.AndroidJNI::CallStaticCharMethod", Fn(&CallMethod<uint16_t>)},
        {"ZavelEngine.AndroidJNI::CallStaticFloatMethod", Fn(&CallMethod<float>)},
        {"ZavelEngine.AndroidJNI::CallStaticDoubleMethod", Fn(&CallMethod<double>)},
        {"ZavelEngine.AndroidJNI::CallStaticLongMethod", Fn(&CallMethod<int64_t>)},
        {"ZavelEngine.AndroidJNI::ToBooleanArray", Fn(&ToArray)},
        {"ZavelEngine.AndroidJNI::ToByteArray", Fn(&ToArray)},
        {"ZavelEngine.AndroidJNI::ToCharArray", Fn(&ToArray)},
        {"ZavelEngine.AndroidJNI::ToShortArray", Fn(&ToArray)},
        {"ZavelEngine.AndroidJNI::ToIntArray", Fn(&ToArray)},
        {"ZavelEngine.AndroidJNI::ToLongArray", Fn(&ToArray)},
        {"ZavelEngine.AndroidJNI::ToFloatArray", Fn(&ToArray)},
        {"ZavelEngine.AndroidJNI::ToDoubleArray", Fn(&ToArray)},
        {"ZavelEngine.AndroidJNI::ToObjectArray", Fn(&ToArray)},
        {"ZavelEngine.AndroidJNI::FromBooleanArray", Fn(&FromArray)},
        {"ZavelEngine.AndroidJNI::FromByteArray", Fn(&FromArray)},
        {"ZavelEngine.AndroidJNI::FromCharArray", Fn(&FromArray)},
        {"ZavelEngine.AndroidJNI::FromShortArray", Fn(&FromArray)},
        {"ZavelEngine.AndroidJNI::FromIntArray", Fn(&FromArray)},
        {"ZavelEngine.AndroidJNI::FromLongArray", Fn(&FromArray)},
        {"ZavelEngine.AndroidJNI::FromFloatArray", Fn(&FromArray)},
        {"ZavelEngine.AndroidJNI::FromDoubleArray", Fn(&FromArray)},
        {"ZavelEngine.AndroidJNI::GetArrayLength", Fn(&GetArrayLength)},
        {"ZavelEngine.AndroidJNI::NewObjectArray", Fn(&NewObjectArray)},
        {"ZavelEngine.AndroidJNI::GetObjectArrayElement", Fn(&GetObjectArrayElement)},
        {"ZavelEngine.AndroidJNI::SetObjectArrayElement", Fn(&SetObjectArrayElement)},
        {"ZavelEngine.AndroidJNIHelper::set_debug", Fn(&SetDebug)},
        {"ZavelEngine.AndroidJNIHelper::CreateJavaProxy", Fn(&CreateJavaProxy)},
    };
    // The table is gone after this function returns, but the names are string literals and the
    // stubs are functions, so the pointers passed on stay valid for the life of the program.
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}
