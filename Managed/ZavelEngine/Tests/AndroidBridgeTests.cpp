// The Java bridge's generic members over a stand-in JNI: method signatures, the typed call's
// dispatch by result type, Java arrays turned into managed ones, and the references each path
// must release.
#include <functional>
#include <map>

#include "Managed/ZavelEngine/Android/AndroidBridge.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/Tests/VantixTestSupport.h"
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
    int localRefsDeleted = 0;
    std::map<uintptr_t, std::string> strings; // string handles and their text
    std::map<uintptr_t, std::vector<uintptr_t>> arrays;
};
Jvm s_Jvm;
void Log(const std::string& s) { s_Jvm.log.push_back(s); }
std::string Utf8(RtObject* s) { return s ? reinterpret_cast<System::String*>(s)->ToUTF8() : "null"; }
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
    return H(100);
}
void* JniGetMethodID(void* clazz, RtObject* name, RtObject* sig)
{
    Log("GetMethodID " + std::to_string(N(clazz)) + " " + Utf8(name) + " " + Utf8(sig));
    return H(7);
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
void JniDeleteLocalRef(void*) { ++s_Jvm.localRefsDeleted; }
void* JniNewStringUTF(RtObject* text)
{
    uintptr_t h = 500 + s_Jvm.strings.size();
    s_Jvm.strings[h] = Utf8(text);
    return H(h);
}
RtObject* JniGetStringUTFChars(void* s) { return reinterpret_cast<RtObject*>(Str(s_Jvm.strings[N(s)].c_str()).Get()); }
int32_t JniGetArrayLength(void* a) { return (int32_t)s_Jvm.arrays[N(a)].size(); }
void* JniGetObjectArrayElement(void* a, int32_t i) { return H(s_Jvm.arrays[N(a)][(size_t)i]); }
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
RtObject* JniCallString(void*, void*, System::Array<ZE::JValue>*) { return reinterpret_cast<RtObject*>(Str("taxi").Get()); }
void* JniCallObject(void* obj, void*, System::Array<ZE::JValue>*)
{
    Log("CallObject " + std::to_string(N(obj)));
    return H(300); // a local reference to an object or an array
}
RtObject* JniFromIntArray(void* a)
{
    auto out = System::Array<int32_t>::New((int64_t)s_Jvm.arrays[N(a)].size());
    for (int32_t i = 0; i < out->Length(); ++i)
        (*out)[i] = (int32_t)s_Jvm.arrays[N(a)][(size_t)i];
    return reinterpret_cast<RtObject*>(out.Get());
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
            {"CallIntMethod", reinterpret_cast<const void*>(&JniCallInt)},
            {"CallStaticBooleanMethod", reinterpret_cast<const void*>(&JniCallStaticBoolean)},
            {"CallStringMethod", reinterpret_cast<const void*>(&JniCallString)},
            {"CallObjectMethod", reinterpret_cast<const void*>(&JniCallObject)},
            {"FromIntArray", reinterpret_cast<const void*>(&JniFromIntArray)},
        };
        for (const auto& [name, fn] : calls)
            AddInternalCall((std::string("ZavelEngine.AndroidJNI::") + name).c_str(), fn);
    }
    // A wrapper over object handle 200 (its class: 1200).
    static Ref<ZE::JavaObject> Meter() { return ZE::JavaObject::FromLocalRef(H(200)); }
    static ZE::ObjectArray Values(std::initializer_list<RtObject*> values)
    {
        ZE::ObjectArray a = System::Array<Ref<System::Object>>::New((int64_t)values.size());
        int32_t i = 0;
        for (RtObject* v : values)
            (*a)[i++] = Ref<System::Object>(reinterpret_cast<System::Object*>(v));
        return a;
    }
};

TEST_F(AndroidBridgeTests, SignaturesFromArgumentsAndResultType)
{
    UseJvm();
    ZE::ObjectArray mixed = Values({Box<int32_t>(3), reinterpret_cast<RtObject*>(Str("a").Get()), Box(true), nullptr, Box(2.5f),
                                    Box<int64_t>(9), Box<double>(1), Box<char16_t>(u'x'), Box<int16_t>(1), Box<uint8_t>(1)});
    EXPECT_EQ(ZE::_AndroidJNIHelper::SignatureOf<float>(mixed)->ToUTF8(), "(ILjava/lang/String;ZLjava/lang/Object;FJDCSB)F");
    ZE::ObjectArray none = Values({});
    const std::pair<std::string, std::string> results[] = {
        {ZE::AndroidJNIHelper::GetSignature<int32_t>(none)->ToUTF8(), "()I"},
        {ZE::AndroidJNIHelper::GetSignature<StringRef>(none)->ToUTF8(), "()Ljava/lang/String;"},
        {ZE::AndroidJNIHelper::GetSignature<Ref<ZE::JavaObject>>(none)->ToUTF8(), "()Ljava/lang/Object;"},
        {ZE::AndroidJNIHelper::GetSignature<ArrayRef<StringRef>>(none)->ToUTF8(), "()[Ljava/lang/String;"},
        {ZE::AndroidJNIHelper::GetSignature<ArrayRef<int32_t>>(none)->ToUTF8(), "()[I"},
        {ZE::_AndroidJNIHelper::SignatureOf<bool>(Values({reinterpret_cast<RtObject*>(Meter().Get())}))->ToUTF8(), "(Ljava/lang/Object;)Z"},
    };
    for (const auto& [got, want] : results)
        EXPECT_EQ(got, want);
    EXPECT_EQ(Raised([] { ZE::_AndroidJNIHelper::SignatureOf<int32_t>(nullptr); }).substr(0, 22), "NullReferenceException");
}

TEST_F(AndroidBridgeTests, TypedCallsGoThroughTheirFamily)
{
    UseJvm();
    Ref<ZE::JavaObject> meter = Meter();
    s_Jvm.log.clear();
    // No arguments given: one null argument.
    EXPECT_EQ(meter->Call<int32_t>(Str("fare"), nullptr), 42);
    EXPECT_EQ(s_Jvm.log, (std::vector<std::string>{"GetMethodID 1200 fare (Ljava/lang/Object;)I", "CallInt 200 7 [0]"}));
    s_Jvm.log.clear();
    EXPECT_TRUE(meter->CallStatic<bool>(Str("ready"), Values({Box<int32_t>(5)})));
    EXPECT_EQ(s_Jvm.log, (std::vector<std::string>{"GetStaticMethodID 1200 ready (I)Z", "CallStaticBoolean 1200"}));
    EXPECT_EQ(meter->Call<StringRef>(Str("name"), nullptr)->ToUTF8(), "taxi");
    EXPECT_EQ(meter->Call<uint16_t>(Str("odd"), nullptr), 0); // a primitive the bridge does not carry

    // Object results become wrappers that take over the local reference.
    const int before = s_Jvm.localRefsDeleted;
    Ref<ZE::JavaObject> receipt = meter->Call<Ref<ZE::JavaObject>>(Str("receipt"), nullptr);
    EXPECT_EQ(N(receipt->GetRawObject()), 300u);
    EXPECT_EQ(N(receipt->GetRawClass()), 1300u);
    EXPECT_EQ(s_Jvm.localRefsDeleted - before, 2); // the object's and its class's
    Ref<ZE::JavaClass> type = meter->Call<Ref<ZE::JavaClass>>(Str("type"), nullptr);
    EXPECT_EQ(N(type->GetRawClass()), 300u);
    EXPECT_EQ(type->GetRawObject(), nullptr);

    // Strings made for the arguments are released after the call.
    s_Jvm.localRefsDeleted = 0;
    meter->Call<int32_t>(Str("fare"), Values({reinterpret_cast<RtObject*>(Str("ann").Get()), Box<int32_t>(1)}));
    EXPECT_EQ(s_Jvm.localRefsDeleted, 1);
    EXPECT_EQ(s_Jvm.strings.begin()->second, "ann");
}

TEST_F(AndroidBridgeTests, ArrayResults)
{
    UseJvm();
    Ref<ZE::JavaObject> meter = Meter();
    s_Jvm.arrays[300] = {4, 5, 6};
    ArrayRef<int32_t> ints = meter->Call<ArrayRef<int32_t>>(Str("fares"), nullptr);
    ASSERT_EQ(ints->Length(), 3);
    EXPECT_EQ((*ints)[2], 6);

    s_Jvm.strings[501] = "ann";
    s_Jvm.strings[502] = "bob";
    s_Jvm.arrays[300] = {501, 502};
    s_Jvm.localRefsDeleted = 0;
    ArrayRef<StringRef> names = meter->Call<ArrayRef<StringRef>>(Str("names"), nullptr);
    ASSERT_EQ(names->Length(), 2);
    EXPECT_EQ((*names)[1]->ToUTF8(), "bob");
    EXPECT_EQ(s_Jvm.localRefsDeleted, 2); // one per element

    s_Jvm.arrays[300] = {};
    EXPECT_EQ(meter->Call<ArrayRef<StringRef>>(Str("names"), nullptr)->Length(), 0);

    s_Jvm.arrays[300] = {600, 601};
    ArrayRef<Ref<ZE::JavaObject>> cabs = meter->Call<ArrayRef<Ref<ZE::JavaObject>>>(Str("cabs"), nullptr);
    ASSERT_EQ(cabs->Length(), 2);
    EXPECT_EQ(N((*cabs)[1]->GetRawObject()), 601u);
}

TEST_F(AndroidBridgeTests, UnsupportedTypesRaiseAndStillReleaseTheArguments)
{
    UseJvm();
    Ref<ZE::JavaObject> meter = Meter();
    s_Jvm.localRefsDeleted = 0;
    ZE::ObjectArray withText = Values({reinterpret_cast<RtObject*>(Str("ann").Get())});
    const std::string result = Raised([&] { meter->Call<Ref<System::Object>>(Str("any"), withText); });
    EXPECT_NE(result.find("Object"), std::string::npos) << result;
    EXPECT_EQ(s_Jvm.localRefsDeleted, 1);
    const std::string element = Raised([&] { meter->Call<ArrayRef<Ref<System::Object>>>(Str("any"), withText); });
    EXPECT_NE(element.find("Object"), std::string::npos) << element;
    EXPECT_EQ(s_Jvm.localRefsDeleted, 2);
}

TEST_F(AndroidBridgeTests, StaticMethodLookupByClassNameReleasesTheClass)
{
    UseJvm();
    EXPECT_EQ(N(ZE::_AndroidJNIHelper::StaticMethodIdByClassName(Str("com/zavel/Meter"), Str("start"), Str("()V"))), 8u);
    EXPECT_EQ(s_Jvm.localRefsDeleted, 1);
    EXPECT_EQ(Raised([] { ZE::_AndroidJNIHelper::StaticMethodIdByClassName(Str("com/zavel/Meter"), Str("missing"), Str("()V")); }),
              "Exception: NoSuchMethodError");
    EXPECT_EQ(s_Jvm.localRefsDeleted, 2);
    EXPECT_EQ(s_Jvm.log.front(), "FindClass com/zavel/Meter");
}

TEST_F(AndroidBridgeTests, WrapperReleasesItsGlobalReferencesOnce)
{
    UseJvm();
    Ref<ZE::JavaObject> meter = Meter();
    s_Jvm.log.clear();
    meter->Dispose();
    meter->Finalize();
    EXPECT_EQ(s_Jvm.log, (std::vector<std::string>{"DeleteGlobalRef 200", "DeleteGlobalRef 1200"}));
}

TEST_F(AndroidBridgeTests, WithoutAJavaRuntimeEveryCallAnswersZero)
{
    // The engine's own JNI calls here are stubs: no class, no object, zero results.
    Ref<ZE::JavaClass> meter = ZE::JavaClass::ForName(Str("com.zavel.Meter"));
    EXPECT_EQ(meter->GetRawClass(), nullptr);
    EXPECT_EQ(meter->CallStatic<int32_t>(Str("fare"), nullptr), 0);
    EXPECT_FALSE(meter->CallStatic<bool>(Str("ready"), nullptr));
    EXPECT_EQ(meter->CallStatic<StringRef>(Str("name"), nullptr).Get(), nullptr);
    EXPECT_EQ(meter->CallStatic<ArrayRef<StringRef>>(Str("names"), nullptr)->Length(), 0);
    EXPECT_EQ(meter->CallStatic<Ref<ZE::JavaObject>>(Str("receipt"), nullptr)->GetRawObject(), nullptr);
}
