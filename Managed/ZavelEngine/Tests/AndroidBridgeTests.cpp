// The Java bridge over a stand-in JNI: method signatures, argument and array conversion, the typed
// call's dispatch by result type, the checked layer that turns a pending Java exception into
// AndroidJavaException, the method id lookup through reflection and its direct fallback, and the
// references each path must release.
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

#include "Managed/ZavelEngine/Android/AndroidBridge.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Vantix;
namespace ZE = ZavelEngine;

namespace
{

// Handles are small integers cast to pointers; the log says what the bridge asked for.
void* H(uintptr_t v) { return reinterpret_cast<void*>(v); }
uintptr_t N(void* p) { return reinterpret_cast<uintptr_t>(p); }
struct Jvm
{
    std::vector<std::string> log;
    std::vector<uintptr_t> localRefsDeleted;
    std::map<uintptr_t, std::string> strings; // string handles and their text
    std::map<uintptr_t, std::vector<uintptr_t>> arrays;
    bool pendingException = false; // a Java throwable (handle 900) waits
    bool reflectionFails = false;  // the reflection lookup raises NoSuchMethodError
    uintptr_t directMethod = 7;    // what GetMethodID answers
    uintptr_t lastObjectArrayClass = 0;
};
Jvm s_Jvm;
void Log(const std::string& s) { s_Jvm.log.push_back(s); }
std::string Utf8(RtObject* s) { return s ? reinterpret_cast<System::String*>(s)->ToUTF8() : "null"; }
RtObject* Text(const char* s) { return reinterpret_cast<RtObject*>(Str(s).Get()); }
std::string Args(System::Array<ZE::JValue>* args)
{
    std::string out;
    for (ZE::JValue& v : *args)
        out += (out.empty() ? "" : ",") + std::to_string(v.bits);
    return out;
}

void* JniFindClass(RtObject* name)
{
    Log("FindClass " + Utf8(name));
    return H(Utf8(name) == "java/lang/Object" ? 101 : 100);
}
void* JniExceptionOccurred() { return s_Jvm.pendingException ? H(900) : nullptr; }
void JniExceptionClear()
{
    Log("ExceptionClear");
    s_Jvm.pendingException = false;
}
void* JniFromReflectedMethod(void* member) { return member != nullptr ? H(N(member) + 1) : nullptr; }
void* JniGetMethodID(void* clazz, RtObject* name, RtObject* sig)
{
    Log("GetMethodID " + std::to_string(N(clazz)) + " " + Utf8(name) + " " + Utf8(sig));
    return H(s_Jvm.directMethod);
}
void* JniGetStaticMethodID(void* clazz, RtObject* name, RtObject* sig)
{
    Log("GetStaticMethodID " + std::to_string(N(clazz)) + " " + Utf8(name) + " " + Utf8(sig));
    if (Utf8(name) == "missing")
        Throw<System::Exception>("NoSuchMethodError");
    return H(8);
}
void* JniGetObjectClass(void* obj) { return H(N(obj) + 1000); }
void* JniNewGlobalRef(void* obj) { return obj; }
void JniDeleteGlobalRef(void* obj) { Log("DeleteGlobalRef " + std::to_string(N(obj))); }
void JniDeleteLocalRef(void* obj) { s_Jvm.localRefsDeleted.push_back(N(obj)); }
void* JniNewStringUTF(RtObject* text)
{
    uintptr_t h = 500 + s_Jvm.strings.size();
    s_Jvm.strings[h] = Utf8(text);
    return H(h);
}
RtObject* JniGetStringUTFChars(void* s) { return Text(s_Jvm.strings[N(s)].c_str()); }
int32_t JniGetArrayLength(void* a) { return (int32_t)s_Jvm.arrays[N(a)].size(); }
void* JniGetObjectArrayElement(void* a, int32_t i) { return H(s_Jvm.arrays[N(a)][(size_t)i]); }
void* JniNewObjectArray(int32_t n, void* clazz, void*)
{
    Log("NewObjectArray " + std::to_string(n) + " " + std::to_string(N(clazz)));
    s_Jvm.arrays[700] = std::vector<uintptr_t>(size_t(n), 0);
    return H(700);
}
void JniSetObjectArrayElement(void* a, int32_t i, void* v) { s_Jvm.arrays[N(a)][size_t(i)] = N(v); }
void* JniToObjectArray(System::Array<void*>* elements, void* clazz)
{
    std::vector<uintptr_t> refs;
    for (void* e : *elements)
        refs.push_back(N(e));
    s_Jvm.arrays[710] = refs;
    s_Jvm.lastObjectArrayClass = N(clazz);
    return H(710);
}
void* JniToIntArray(System::Array<int32_t>* values)
{
    std::vector<uintptr_t> copy;
    for (int32_t v : *values)
        copy.push_back(uintptr_t(v));
    s_Jvm.arrays[720] = copy;
    return H(720);
}
int32_t JniCallInt(void* obj, void* method, System::Array<ZE::JValue>* args)
{
    Log("CallInt " + std::to_string(N(obj)) + " " + std::to_string(N(method)) + " [" + Args(args) + "]");
    return 42;
}
int32_t JniCallStaticBoolean(void* clazz, void*, System::Array<ZE::JValue>*)
{
    Log("CallStaticBoolean " + std::to_string(N(clazz)));
    return 1;
}
RtObject* JniCallString(void*, void*, System::Array<ZE::JValue>*) { return Text("taxi"); }
RtObject* JniCallStaticString(void*, void*, System::Array<ZE::JValue>*) { return Text("at Meter.run\n"); }
void* JniCallObject(void* obj, void*, System::Array<ZE::JValue>*)
{
    Log("CallObject " + std::to_string(N(obj)));
    return H(300); // a local reference to an object or an array
}
void* JniCallStaticObject(void*, void*, System::Array<ZE::JValue>*)
{
    // The bridge's reflection lookup: a java.lang.reflect.Method handle.
    if (s_Jvm.reflectionFails)
        Throw<System::Exception>("NoSuchMethodError");
    return H(950);
}
void JniCallVoid(void* obj, void* method, System::Array<ZE::JValue>* args)
{
    Log("CallVoid " + std::to_string(N(obj)) + " " + std::to_string(N(method)) + " [" + Args(args) + "]");
}
RtObject* JniFromIntArray(void* a)
{
    auto out = System::Array<int32_t>::New((int64_t)s_Jvm.arrays[N(a)].size());
    for (int32_t i = 0; i < out->Length(); ++i)
        (*out)[i] = (int32_t)s_Jvm.arrays[N(a)][(size_t)i];
    return reinterpret_cast<RtObject*>(out.Get());
}

ZE::jvalue At(const ZE::JValueArray& a, int32_t i)
{
    ZE::jvalue j;
    std::memcpy(&j, &(*a)[i], sizeof j);
    return j;
}
} // namespace

class AndroidBridgeTests : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        CoreApiFixture::SetUp();
        s_Jvm = Jvm();
    }
    static void UseJvm()
    {
        const std::pair<const char*, const void*> calls[] = {
            {"FindClass", reinterpret_cast<const void*>(&JniFindClass)},
            {"ExceptionOccurred", reinterpret_cast<const void*>(&JniExceptionOccurred)},
            {"ExceptionClear", reinterpret_cast<const void*>(&JniExceptionClear)},
            {"FromReflectedMethod", reinterpret_cast<const void*>(&JniFromReflectedMethod)},
            {"GetMethodID", reinterpret_cast<const void*>(&JniGetMethodID)},
            {"GetStaticMethodID", reinterpret_cast<const void*>(&JniGetStaticMethodID)},
            {"GetObjectClass", reinterpret_cast<const void*>(&JniGetObjectClass)},
            {"NewGlobalRef", reinterpret_cast<const void*>(&JniNewGlobalRef)},
            {"DeleteGlobalRef", reinterpret_cast<const void*>(&JniDeleteGlobalRef)},
            {"DeleteLocalRef", reinterpret_cast<const void*>(&JniDeleteLocalRef)},
            {"NewStringUTF", reinterpret_cast<const void*>(&JniNewStringUTF)},
            {"GetStringUTFChars", reinterpret_cast<const void*>(&JniGetStringUTFChars)},
            {"GetArrayLength", reinterpret_cast<const void*>(&JniGetArrayLength)},
            {"GetObjectArrayElement", reinterpret_cast<const void*>(&JniGetObjectArrayElement)},
            {"NewObjectArray", reinterpret_cast<const void*>(&JniNewObjectArray)},
            {"SetObjectArrayElement", reinterpret_cast<const void*>(&JniSetObjectArrayElement)},
            {"ToObjectArray", reinterpret_cast<const void*>(&JniToObjectArray)},
            {"ToIntArray", reinterpret_cast<const void*>(&JniToIntArray)},
            {"CallIntMethod", reinterpret_cast<const void*>(&JniCallInt)},
            {"CallStaticBooleanMethod", reinterpret_cast<const void*>(&JniCallStaticBoolean)},
            {"CallStringMethod", reinterpret_cast<const void*>(&JniCallString)},
            {"CallStaticStringMethod", reinterpret_cast<const void*>(&JniCallStaticString)},
            {"CallObjectMethod", reinterpret_cast<const void*>(&JniCallObject)},
            {"CallStaticObjectMethod", reinterpret_cast<const void*>(&JniCallStaticObject)},
            {"CallVoidMethod", reinterpret_cast<const void*>(&JniCallVoid)},
            {"FromIntArray", reinterpret_cast<const void*>(&JniFromIntArray)},
        };
        for (const auto& [name, fn] : calls)
            AddInternalCall((std::string("ZavelEngine.AndroidJNI::") + name).c_str(), fn);
    }
    // A wrapper over object handle 200 (its class: 1200).
    static Ref<ZE::AndroidJavaObject> Meter() { return ZE::AndroidJavaObject::FromReference(H(200)); }
    static ZE::ObjectArray Values(std::initializer_list<RtObject*> values)
    {
        ZE::ObjectArray a = System::Array<Ref<System::Object>>::New((int64_t)values.size());
        int32_t i = 0;
        for (RtObject* v : values)
            (*a)[i++] = Ref<System::Object>(reinterpret_cast<System::Object*>(v));
        return a;
    }
    static RtObject* Obj(const Ref<System::Object>& o) { return reinterpret_cast<RtObject*>(o.Get()); }
};

TEST_F(AndroidBridgeTests, SignaturesFromValuesTypesAndResultType)
{
    UseJvm();
    ZE::ObjectArray mixed = Values({Box<int32_t>(3), Text("a"), Box(true), nullptr, Box(2.5f), Box<int64_t>(9), Box<double>(1),
                                    Box<char16_t>(u'x'), Box<int16_t>(1), Box<uint8_t>(1)});
    EXPECT_EQ(ZE::_AndroidJNIHelper::SignatureOf<float>(mixed)->ToUTF8(), "(ILjava/lang/String;ZLjava/lang/Object;FJDCSB)F");
    EXPECT_EQ(ZE::_AndroidJNIHelper::GetSignature(Values({Box<int32_t>(3)}))->ToUTF8(), "(I)V"); // calls without result
    ZE::ObjectArray none = Values({});
    const std::pair<std::string, std::string> results[] = {
        {ZE::AndroidJNIHelper::GetSignature<int32_t>(none)->ToUTF8(), "()I"},
        {ZE::AndroidJNIHelper::GetSignature<StringRef>(none)->ToUTF8(), "()Ljava/lang/String;"},
        {ZE::AndroidJNIHelper::GetSignature<Ref<ZE::AndroidJavaObject>>(none)->ToUTF8(), "()Ljava/lang/Object;"},
        {ZE::AndroidJNIHelper::GetSignature<Ref<ZE::AndroidJavaClass>>(none)->ToUTF8(), "()Ljava/lang/Class;"},
        {ZE::AndroidJNIHelper::GetSignature<ArrayRef<StringRef>>(none)->ToUTF8(), "()[Ljava/lang/String;"},
        {ZE::AndroidJNIHelper::GetSignature<ArrayRef<int32_t>>(none)->ToUTF8(), "()[I"},
    };
    for (const auto& [got, want] : results)
        EXPECT_EQ(got, want);

    // Values: an object wrapper signs with its Java class's name (the stand-in names every class
    // "taxi"), a type value with the type it names, arrays with their element.
    const std::pair<RtObject*, std::string> values[] = {
        {Obj(Meter()), "Ltaxi;"},
        {Obj(ZE::AndroidJavaClass::FromReference(H(400))), "Ljava/lang/Class;"},
        {rt_type_get_object(ClassOf<int32_t>()), "I"},
        {rt_type_get_object(ClassOf<ZE::AndroidJavaObject>()), "Ljava/lang/Object;"},
        {Obj(System::Array<int32_t>::New(2)), "[I"},
        {Obj(System::Array<StringRef>::New(1)), "[Ljava/lang/String;"},
        {Box<uint32_t>(1), ""}, // a primitive Java has no match for
        {nullptr, "Ljava/lang/Object;"},
    };
    for (const auto& [value, want] : values)
        EXPECT_EQ(ZE::_AndroidJNIHelper::GetSignature(Ref<System::Object>(reinterpret_cast<System::Object*>(value)))->ToUTF8(), want) << want;
    RtObject* twoDimensional = rt_type_get_object(ArrayClassOf(ClassOf<int32_t>(), 2));
    EXPECT_NE(Raised([&] { ZE::_AndroidJNIHelper::GetSignature(Ref<System::Object>(reinterpret_cast<System::Object*>(twoDimensional))); })
                  .find("one-dimensional"),
              std::string::npos);
    EXPECT_EQ(RaisedClass([] { ZE::_AndroidJNIHelper::GetSignature(Ref<System::Object>(New<System::Object>())); }), "Exception");
    // The message names the type, the value as it prints itself, and whether the value was a type.
    EXPECT_EQ(Raised([] { ZE::_AndroidJNIHelper::GetSignature(Ref<System::Object>(reinterpret_cast<System::Object*>(Box(ZE::Vector2(1, 2))))); }),
              "Exception: JNI: Unknown signature for type 'ZavelEngine.Vector2' (obj = (1.0, 2.0)) instance");
    EXPECT_EQ(Raised([] {
                  ZE::_AndroidJNIHelper::GetSignature(
                      Ref<System::Object>(reinterpret_cast<System::Object*>(rt_type_get_object(ClassOf<ZE::Vector2>()))));
              }),
              "Exception: JNI: Unknown signature for type 'ZavelEngine.Vector2' (obj = ZavelEngine.Vector2) equal");
    EXPECT_EQ(Raised([] { ZE::_AndroidJNIHelper::SignatureOf<int32_t>(nullptr); }).substr(0, 22), "NullReferenceException");

    // A proxy signs with its interface's name, asked of the interface's class object (whose own
    // class, here 1040, holds getName) through a wrapper that is released afterwards.
    s_Jvm.reflectionFails = true;
    s_Jvm.log.clear();
    Ref<ZE::AndroidJavaProxy> proxy = ZE::AndroidJavaProxy::ForInterface(ZE::AndroidJavaClass::FromReference(H(40)));
    EXPECT_EQ(ZE::_AndroidJNIHelper::GetSignature(Ref<System::Object>(reinterpret_cast<System::Object*>(proxy.Get())))->ToUTF8(), "Ltaxi;");
    const auto logged = [](const std::string& line) { return std::count(s_Jvm.log.begin(), s_Jvm.log.end(), line); };
    EXPECT_EQ(logged("GetMethodID 1040 getName ()Ljava/lang/String;"), 1);
    EXPECT_EQ(logged("DeleteGlobalRef 1040"), 1);
}

TEST_F(AndroidBridgeTests, ArgumentsConvertAndOnlyWhatTheConversionMadeIsReleased)
{
    UseJvm();
    ZE::ObjectArray args = Values({Box<int32_t>(5), Box(true), Text("a"), nullptr, Box<uint32_t>(9), Obj(Meter()),
                                   Obj(ZE::AndroidJavaClass::FromReference(H(400))), Obj(System::Array<int32_t>::New(3))});
    ZE::JValueArray j = ZE::_AndroidJNIHelper::CreateJNIArgArray(args);
    EXPECT_EQ(At(j, 0).i, 5);
    EXPECT_EQ(At(j, 1).z, 1);
    EXPECT_EQ(N(At(j, 2).l), 500u);
    EXPECT_EQ(At(j, 3).l, nullptr);
    EXPECT_EQ(At(j, 4).j, 0); // no Java counterpart: all zero
    EXPECT_EQ(N(At(j, 5).l), 200u); // the object's reference
    EXPECT_EQ(N(At(j, 6).l), 400u); // the class's reference
    EXPECT_EQ(N(At(j, 7).l), 720u); // a new Java int array
    s_Jvm.localRefsDeleted.clear();
    ZE::_AndroidJNIHelper::DeleteJNIArgArray(args, j);
    EXPECT_EQ(s_Jvm.localRefsDeleted, (std::vector<uintptr_t>{500, 720})); // the string and the array, not the wrappers'
    EXPECT_EQ(RaisedClass([] { ZE::_AndroidJNIHelper::CreateJNIArgArray(Values({Obj(New<System::Object>())})); }), "Exception");
}

TEST_F(AndroidBridgeTests, ObjectArraysKeepASharedClassAndMixedOnesBecomeObjectArrays)
{
    UseJvm();
    auto objects = [](std::initializer_list<uintptr_t> handles) {
        auto a = System::Array<Ref<ZE::AndroidJavaObject>>::New((int64_t)handles.size());
        int32_t i = 0;
        for (uintptr_t h : handles)
            (*a)[i++] = h != 0 ? ZE::AndroidJavaObject::FromReference(H(h)) : Ref<ZE::AndroidJavaObject>();
        return Ref<System::Object>(reinterpret_cast<System::Object*>(a.Get()));
    };
    // 200 and 200 share class 1200; 200 and 201 (class 1201) do not; all null gives no class.
    const struct // gc-visible: a local array of this test
    {
        Ref<System::Object> array;
        uintptr_t elementClass;
    } cases[] = {{objects({200, 0, 200}), 1200}, {objects({200, 201}), 101}, {objects({0, 0}), 0}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(N(ZE::_AndroidJNIHelper::ConvertToJNIArray(c.array)), 710u);
        EXPECT_EQ(s_Jvm.lastObjectArrayClass, c.elementClass);
    }
    // Strings: one Java string per element, each released once stored.
    auto names = System::Array<StringRef>::New(2);
    (*names)[0] = Str("ann");
    (*names)[1] = Str("bob");
    s_Jvm.localRefsDeleted.clear();
    EXPECT_EQ(N(ZE::_AndroidJNIHelper::ConvertToJNIArray(Ref<System::Object>(reinterpret_cast<System::Object*>(names.Get())))), 700u);
    EXPECT_EQ(s_Jvm.strings[s_Jvm.arrays[700][1]], "bob");
    EXPECT_EQ(s_Jvm.localRefsDeleted.size(), 3u); // two strings and the string class
}

TEST_F(AndroidBridgeTests, TypedCallsGoThroughTheirFamily)
{
    UseJvm();
    Ref<ZE::AndroidJavaObject> meter = Meter();
    s_Jvm.log.clear();
    // No arguments given: one null argument; the method id comes from the reflection lookup (951).
    EXPECT_EQ(meter->Call<int32_t>(Str("fare"), nullptr), 42);
    EXPECT_EQ(s_Jvm.log.back(), "CallInt 200 951 [0]");
    s_Jvm.log.clear();
    EXPECT_TRUE(meter->CallStatic<bool>(Str("ready"), Values({Box<int32_t>(5)})));
    EXPECT_EQ(s_Jvm.log.back(), "CallStaticBoolean 1200");
    EXPECT_EQ(meter->Call<StringRef>(Str("name"), nullptr)->ToUTF8(), "taxi");
    EXPECT_EQ(meter->Call<uint16_t>(Str("odd"), nullptr), 0); // a primitive the bridge does not carry
    s_Jvm.log.clear();
    meter->Call(Str("start"), Values({Box<int32_t>(2)}));
    EXPECT_EQ(s_Jvm.log.back(), "CallVoid 200 951 [2]");

    // Object results become wrappers; the call's local reference is released after wrapping.
    s_Jvm.localRefsDeleted.clear();
    Ref<ZE::AndroidJavaObject> receipt = meter->Call<Ref<ZE::AndroidJavaObject>>(Str("receipt"), nullptr);
    EXPECT_EQ(N(receipt->GetRawObject()), 300u);
    EXPECT_EQ(N(receipt->GetRawClass()), 1300u);
    EXPECT_NE(std::find(s_Jvm.localRefsDeleted.begin(), s_Jvm.localRefsDeleted.end(), 300u), s_Jvm.localRefsDeleted.end());
    Ref<ZE::AndroidJavaClass> type = meter->Call<Ref<ZE::AndroidJavaClass>>(Str("type"), nullptr);
    EXPECT_EQ(N(type->GetRawClass()), 300u);
    EXPECT_EQ(type->GetRawObject(), nullptr);

    // Strings made for the arguments are released after the call.
    s_Jvm.localRefsDeleted.clear();
    meter->Call<int32_t>(Str("fare"), Values({Text("ann"), Box<int32_t>(1)}));
    EXPECT_EQ(std::count_if(s_Jvm.localRefsDeleted.begin(), s_Jvm.localRefsDeleted.end(), [](uintptr_t h) { return s_Jvm.strings[h] == "ann"; }),
              1);
}

TEST_F(AndroidBridgeTests, ArrayResults)
{
    UseJvm();
    Ref<ZE::AndroidJavaObject> meter = Meter();
    s_Jvm.arrays[300] = {4, 5, 6};
    ArrayRef<int32_t> ints = meter->Call<ArrayRef<int32_t>>(Str("fares"), nullptr);
    ASSERT_EQ(ints->Length(), 3);
    EXPECT_EQ((*ints)[2], 6);

    s_Jvm.strings[501] = "ann";
    s_Jvm.strings[502] = "bob";
    s_Jvm.arrays[300] = {501, 502};
    s_Jvm.localRefsDeleted.clear();
    ArrayRef<StringRef> names = meter->Call<ArrayRef<StringRef>>(Str("names"), nullptr);
    ASSERT_EQ(names->Length(), 2);
    EXPECT_EQ((*names)[1]->ToUTF8(), "bob");
    EXPECT_EQ(std::count(s_Jvm.localRefsDeleted.begin(), s_Jvm.localRefsDeleted.end(), 501u), 1); // each element once
    EXPECT_EQ(std::count(s_Jvm.localRefsDeleted.begin(), s_Jvm.localRefsDeleted.end(), 300u), 1); // and the array itself

    s_Jvm.arrays[300] = {600, 601};
    ArrayRef<Ref<ZE::AndroidJavaObject>> cabs = meter->Call<ArrayRef<Ref<ZE::AndroidJavaObject>>>(Str("cabs"), nullptr);
    ASSERT_EQ(cabs->Length(), 2);
    EXPECT_EQ(N((*cabs)[1]->GetRawObject()), 601u);
}

TEST_F(AndroidBridgeTests, APendingJavaExceptionBecomesAndroidJavaException)
{
    UseJvm();
    // The checked call's own exception stands when no Java exception waits; a waiting one wins.
    EXPECT_EQ(Raised([] { ZE::AndroidJNIChecked::GetStaticMethodID(H(100), Str("missing"), Str("()V")); }), "Exception: NoSuchMethodError");
    s_Jvm.pendingException = true;
    std::string stack;
    const std::string raised = Raised([&] {
        try
        {
            ZE::AndroidJNIChecked::GetStaticMethodID(H(100), Str("missing"), Str("()V"));
        }
        catch (const ManagedException& e)
        {
            stack = reinterpret_cast<ZE::AndroidJavaException*>(e.Object())->get_StackTrace()->ToUTF8();
            throw;
        }
    });
    EXPECT_EQ(raised, "AndroidJavaException: taxi"); // the throwable's text
    EXPECT_EQ(stack.rfind("at Meter.run\n", 0), 0u) << stack; // the Java stack first
    EXPECT_FALSE(s_Jvm.pendingException); // cleared on the Java side
    // The throwable and the two classes used to render it are released.
    EXPECT_EQ(std::count(s_Jvm.localRefsDeleted.begin(), s_Jvm.localRefsDeleted.end(), 900u), 1);
    EXPECT_EQ(std::count(s_Jvm.localRefsDeleted.begin(), s_Jvm.localRefsDeleted.end(), 100u), 2);
}

TEST_F(AndroidBridgeTests, MethodIdsComeFromReflectionThenFromTheDirectLookup)
{
    UseJvm();
    // Reflection answers the method object 950, whose id is 951; the object is released.
    EXPECT_EQ(N(ZE::_AndroidJNIHelper::GetMethodID(H(1200), Str("fare"), Str("()I"), false)), 951u);
    EXPECT_EQ(std::count(s_Jvm.localRefsDeleted.begin(), s_Jvm.localRefsDeleted.end(), 950u), 1);
    // Reflection fails: the direct lookup's id, or else the reflection's exception.
    s_Jvm.reflectionFails = true;
    EXPECT_EQ(N(ZE::_AndroidJNIHelper::GetMethodID(H(1200), Str("fare"), Str("()I"), false)), 7u);
    s_Jvm.directMethod = 0;
    EXPECT_EQ(Raised([] { ZE::_AndroidJNIHelper::GetMethodID(H(1200), Str("fare"), Str("()I"), false); }), "Exception: NoSuchMethodError");

    // By class name: the class's local reference (100) goes whether the look-up succeeds or raises.
    s_Jvm.localRefsDeleted.clear();
    EXPECT_EQ(N(ZE::_AndroidJNIHelper::StaticMethodIdByClassName(Str("com/zavel/Meter"), Str("start"), Str("()V"))), 8u);
    EXPECT_EQ(Raised([] { ZE::_AndroidJNIHelper::StaticMethodIdByClassName(Str("com/zavel/Meter"), Str("missing"), Str("()V")); }),
              "Exception: NoSuchMethodError");
    EXPECT_EQ(std::count(s_Jvm.localRefsDeleted.begin(), s_Jvm.localRefsDeleted.end(), 100u), 2);
}

TEST_F(AndroidBridgeTests, WrapperNeedsAReferenceAndReleasesItsGlobalReferencesOnce)
{
    UseJvm();
    EXPECT_EQ(RaisedClass([] { ZE::AndroidJavaObject::FromReference(nullptr); }), "Exception");
    EXPECT_EQ(RaisedClass([] { ZE::AndroidJavaClass::FromReference(nullptr); }), "Exception");
    Ref<ZE::AndroidJavaObject> meter = Meter();
    EXPECT_EQ(s_Jvm.localRefsDeleted, (std::vector<uintptr_t>{1200})); // its class's local reference, not the given one
    s_Jvm.log.clear();
    meter->Dispose();
    meter->Dispose();
    meter->Finalize();
    EXPECT_EQ(s_Jvm.log, (std::vector<std::string>{"DeleteGlobalRef 200", "DeleteGlobalRef 1200"}));
}

TEST_F(AndroidBridgeTests, WithoutAJavaRuntimeTheJniCallsAnswerZero)
{
    // The engine's own JNI calls here are stubs: no class, no exception, zero results.
    EXPECT_EQ(ZE::AndroidJNIChecked::FindClass(Str("com/zavel/Meter")), nullptr);
    ZE::AndroidJNIChecked::CheckException();
    ZE::AndroidJNIChecked::DeleteLocalRef(nullptr);
    EXPECT_EQ(ZE::_AndroidJNIHelper::GetMethodID(nullptr, Str("fare"), Str("()I"), false), nullptr);
    // A class wrapper needs a class: by name, none is found and the wrapper refuses the null one.
    EXPECT_EQ(RaisedClass([] { ZE::AndroidJavaClass::ForName(Str("com.zavel.Meter")); }), "Exception");
}

// The checked releases skip a 0 reference without reaching the JNI; an exception without a Java
// stack trace reports the managed one alone.
TEST_F(AndroidBridgeTests, CheckedReleasesSkipNoneAndAnEmptyJavaStackLeavesTheManagedOne)
{
    UseJvm();
    s_Jvm.log.clear();
    s_Jvm.localRefsDeleted.clear();
    ZE::AndroidJNIChecked::DeleteLocalRef(nullptr);
    ZE::AndroidJNIChecked::DeleteGlobalRef(nullptr);
    EXPECT_TRUE(s_Jvm.localRefsDeleted.empty());
    EXPECT_TRUE(s_Jvm.log.empty());
    ZE::AndroidJNIChecked::DeleteLocalRef(H(42));
    ZE::AndroidJNIChecked::DeleteGlobalRef(H(43));
    EXPECT_EQ(s_Jvm.localRefsDeleted, (std::vector<uintptr_t>{42}));
    EXPECT_EQ(s_Jvm.log, (std::vector<std::string>{"DeleteGlobalRef 43"}));

    bool caught = false;
    try
    {
        ZE::AndroidJavaException::Raise(Str("fare"), Str(""));
    }
    catch (const ManagedException& e)
    {
        caught = true;
        auto* raised = reinterpret_cast<ZE::AndroidJavaException*>(e.Object());
        Ref<System::String> managed = raised->GetStackTrace();
        EXPECT_EQ(raised->get_StackTrace()->ToUTF8(), managed.Get() != nullptr ? managed->ToUTF8() : std::string());
    }
    EXPECT_TRUE(caught);
}
