// The managed API's JSON reader and writer: values and nesting read back, text from the network
// that is cut, badly escaped, holds unpaired surrogates or nests too deep is refused without an
// exception, and control characters are escaped so the writer's text always reads back.
#include <string>

#include "Managed/ZavelEngine/Networking/EngineJson.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Vantix;
using ZavelEngine::EngineJson;
using ZavelEngine::JsonArray;
using ZavelEngine::JsonObject;

namespace
{
struct Trip : System::Object
{
    VANTIX_OBJECT(Trip);
    VANTIX_FIELD(StringRef, rider);
    VANTIX_FIELD(int32_t, fare) = 0;
    VANTIX_FIELD(int32_t, secret, kFieldPrivate) = 0;
};

std::string Text(const Ref<System::Object>& value)
{
    StringRef s = EngineJson::SerializeObject(value);
    return s.Get() != nullptr ? s->ToUTF8() : "<null>";
}
} // namespace
VANTIX_DEFINE(Trip, System::Object, "Assembly-CSharp.dll", "", "EngineJsonTrip", kTypePublic) {}

class EngineJsonTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        CoreApiFixture::SetUp();
        RegisterManagedClass<Trip>();
    }
};

TEST_F(EngineJsonTest, ReadsValuesAndWritesThemBack)
{
    Ref<System::Object> value;
    ASSERT_TRUE(EngineJson::TryDeserializeObject(
        Str("{\"a\": 1, \"b\": [true, null, -2.5e1, \"x\\u00e9\\ud83d\\ude95\"],, \"a\": 3, \"c\": {}}"), value));
    auto* o = reinterpret_cast<JsonObject*>(value.Get());
    ASSERT_EQ(value->GetClass(), ClassOf<JsonObject>());
    EXPECT_EQ(o->Count(), 3);
    EXPECT_EQ(Text(value), "{\"a\":3,\"b\":[true,null,-25,\"x\xC3\xA9\xF0\x9F\x9A\x95\"],\"c\":{}}");
    Ref<System::Object> a;
    ASSERT_TRUE(o->TryGetValue(Str("a"), a));
    EXPECT_EQ(a->GetClass(), ClassOf<int64_t>());

    Ref<Trip> trip = New<Trip>();
    trip->rider = Str("Ann\x01\n\"");
    trip->fare = 12;
    const std::string written = Text(Ref<System::Object>(trip.Get()));
    EXPECT_EQ(written, "{\"rider\":\"Ann\\u0001\\n\\\"\",\"fare\":12}");
    ASSERT_TRUE(EngineJson::TryDeserializeObject(Str(written.c_str()), value));
    Ref<System::Object> rider;
    ASSERT_TRUE(reinterpret_cast<JsonObject*>(value.Get())->TryGetValue(Str("rider"), rider));
    EXPECT_EQ(reinterpret_cast<System::String*>(rider.Get())->ToUTF8(), "Ann\x01\n\"");

    EXPECT_TRUE(EngineJson::TryDeserializeObject(nullptr, value));
    EXPECT_EQ(value.Get(), nullptr);
    Ref<JsonArray> arr = New<JsonArray>();
    arr->Add(Ref<System::Object>(arr.Get())); // a cycle cannot be written
    EXPECT_EQ(arr->ToString()->ToUTF8(), "");
}

TEST_F(EngineJsonTest, HostileTextIsRefusedWithoutRaising)
{
    const char* bad[] = {
        "\"\\u12\"",            // cut escape
        "\"\\u12zz\"",          // not hexadecimal
        "\"\\udc00\"",          // lone low surrogate
        "\"\\ud800x\"",         // high surrogate without its pair
        "\"\\ud800\\u0041\"",   // high surrogate with a non-surrogate
        "{\"a\" 1}",            // no colon
        "[1, 2",                // cut
        "\"open",               // cut string
        "99999999999999999999", // beyond 64 bits
        "nul",
    };
    for (const char* text : bad)
    {
        Ref<System::Object> value;
        EXPECT_FALSE(EngineJson::TryDeserializeObject(Str(text), value)) << text;
    }
    std::string deep(EngineJson::kMaxDepth + 2, '[');
    deep += std::string(EngineJson::kMaxDepth + 2, ']');
    Ref<System::Object> value;
    EXPECT_FALSE(EngineJson::TryDeserializeObject(Str(deep.c_str()), value));
    std::string fine(EngineJson::kMaxDepth, '[');
    fine += std::string(EngineJson::kMaxDepth, ']');
    EXPECT_TRUE(EngineJson::TryDeserializeObject(Str(fine.c_str()), value));
}
