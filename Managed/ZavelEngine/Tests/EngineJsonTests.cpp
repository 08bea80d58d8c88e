// The managed API's JSON reader and writer: values and nesting read back, text from the network
// that is cut, badly escaped, holds unpaired surrogates or nests too deep is refused without an
// exception, and control characters are escaped so the writer's text always reads back.
#include <cmath>
#include <string>

#include "Managed/ZavelEngine/Networking/EngineJson.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixEnum.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Platform/Vantix/VantixTime.h"
#include "Platform/Vantix/VantixUri.h"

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

// A readable property and a field behind it; the property comes first in the written object.
struct Meter : System::Object
{
    VANTIX_OBJECT(Meter);
    VANTIX_FIELD(int32_t, ticks) = 0;
    int32_t get_Fare() const { return ticks * 5; }
};

enum class Gear : int32_t { Reverse = -1, Park = 0, Drive = 3 };

// Writes every value it is asked about as the text "swapped".
struct SwapStrategy : System::Object
{
    VANTIX_OBJECT(SwapStrategy);
    VANTIX_IMPLEMENTS(ZavelEngine::IJsonWriteStrategy);
    VANTIX_FIELD(int32_t, asked) = 0;
    VANTIX_FIELD(bool, refuse) = false;
    bool TrySerializeNonPrimitiveObject(Ref<System::Object> value, Ref<System::Object>& replacement)
    {
        ++asked;
        replacement = Ref<System::Object>(Str("swapped").Get());
        return !refuse;
    }
};

std::string Text(const Ref<System::Object>& value)
{
    StringRef s = EngineJson::SerializeObject(value);
    return s.Get() != nullptr ? s->ToUTF8() : "<null>";
}
} // namespace
VANTIX_DEFINE(Trip, System::Object, "Assembly-CSharp.dll", "", "EngineJsonTrip", kTypePublic) {}
VANTIX_DEFINE(Meter, System::Object, "Assembly-CSharp.dll", "", "EngineJsonMeter", kTypePublic) { VANTIX_PROPERTY(Fare); }
VANTIX_ENUM(Gear, "Assembly-CSharp.dll", "", "EngineJsonGear", Reverse, Park, Drive);
VANTIX_DEFINE(SwapStrategy, System::Object, "Assembly-CSharp.dll", "", "EngineJsonSwapStrategy", kTypePublic) {}

class EngineJsonTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        CoreApiFixture::SetUp();
        RegisterManagedClass<Trip>();
        RegisterManagedClass<Meter>();
        RegisterManagedClass<SwapStrategy>();
    }
};

TEST_F(EngineJsonTest, ReadsValuesAndWritesThemBack)
{
    Ref<System::Object> value;
    ASSERT_TRUE(EngineJson::TryDeserializeObject(
        Str("{\"a\": 1, \"b\": [true, null, -2.5e1, \"x\\u00e9\\ud83d\\ude95\"], \"a\": 3, \"c\": {}}"), value));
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

    // Whole doubles past 64 bits, and a negative zero, are written so that they read back as the
    // same double.
    for (double big : {12345678901234567890.0, -9.3e18, 1e300, -0.0})
    {
        Ref<JsonArray> one = New<JsonArray>();
        one->Add(Ref<System::Object>(reinterpret_cast<System::Object*>(Box(big))));
        const std::string text = Text(Ref<System::Object>(one.Get()));
        Ref<System::Object> back;
        ASSERT_TRUE(EngineJson::TryDeserializeObject(Str(text.c_str()), back)) << text;
        Ref<System::Object> element = reinterpret_cast<JsonArray*>(back.Get())->Get(0);
        ASSERT_EQ(element->GetClass(), ClassOf<double>()) << text;
        EXPECT_EQ(Unbox<double>(reinterpret_cast<RtObject*>(element.Get())), big) << text;
        EXPECT_EQ(std::signbit(Unbox<double>(reinterpret_cast<RtObject*>(element.Get()))), std::signbit(big)) << text;
    }

    EXPECT_TRUE(EngineJson::TryDeserializeObject(nullptr, value));
    EXPECT_EQ(value.Get(), nullptr);
    Ref<JsonArray> arr = New<JsonArray>();
    arr->Add(Ref<System::Object>(arr.Get())); // a cycle cannot be written
    EXPECT_EQ(arr->ToString()->ToUTF8(), "");
}

// What the writer does not know goes to the strategy: the default one writes date-times as
// universal-time text, addresses as their text, enumerations as numbers and other objects by
// their readable properties, then their fields; a strategy of one's own replaces it per call.
TEST_F(EngineJsonTest, ValuesTheWriterDoesNotKnowGoToTheStrategy)
{
    Ref<JsonArray> values = New<JsonArray>();
    values->Add(Ref<System::Object>(reinterpret_cast<System::Object*>(Box(DateTime(2026, 3, 4, 5, 6, 7, 8, DateTimeKind::Utc)))));
    values->Add(Ref<System::Object>(New<System::Uri>(Str("https://example.com/a?b=1")).Get()));
    values->Add(Ref<System::Object>(reinterpret_cast<System::Object*>(Box(Gear::Drive))));
    values->Add(Ref<System::Object>(reinterpret_cast<System::Object*>(Box(Gear::Reverse))));
    Ref<Meter> meter = New<Meter>();
    meter->ticks = 3;
    values->Add(Ref<System::Object>(meter.Get()));
    const Ref<System::Object> all(values.Get());
    EXPECT_EQ(Text(all), "[\"2026-03-04T05:06:07.0080000Z\",\"https://example.com/a?b=1\",3,-1,{\"Fare\":15,\"ticks\":3}]");
    EXPECT_EQ(EngineJson::CurrentStrategy().Get(), EngineJson::CurrentStrategy().Get());

    Ref<SwapStrategy> swap = New<SwapStrategy>();
    const Ref<ZavelEngine::IJsonWriteStrategy> own(reinterpret_cast<ZavelEngine::IJsonWriteStrategy*>(swap.Get()));
    EXPECT_EQ(EngineJson::SerializeObject(all, own)->ToUTF8(), "[\"swapped\",\"swapped\",\"swapped\",\"swapped\",\"swapped\"]");
    EXPECT_EQ(swap->asked, 5);
    swap->refuse = true;
    EXPECT_EQ(EngineJson::SerializeObject(all, own).Get(), nullptr) << "a value no strategy writes fails the whole";
    EXPECT_EQ(swap->asked, 6);
}

TEST_F(EngineJsonTest, NonGenericCollectionsWriteAsObjectsAndArrays)
{
    // A hashtable writes its keys as values (a number stays a number), a list its elements.
    Ref<System::Collections::Hashtable> table = New<System::Collections::Hashtable>();
    table->Set(Ref<System::Object>(reinterpret_cast<System::Object*>(Box<int32_t>(7))), Ref<System::Object>(Str("seven").Get()));
    Ref<System::Collections::ArrayList> list = New<System::Collections::ArrayList>();
    list->Add(Ref<System::Object>(reinterpret_cast<System::Object*>(Box<int64_t>(1))));
    list->Add(Ref<System::Object>(Str("b").Get()));
    EXPECT_EQ(Text(Ref<System::Object>(table.Get())), "{7:\"seven\"}");
    EXPECT_EQ(Text(Ref<System::Object>(list.Get())), "[1,\"b\"]");

    // Arrays are enumerable too, whatever their element type.
    auto names = System::Array<StringRef>::New(2);
    (*names)[0] = Str("Ann");
    auto fares = System::Array<int32_t>::New(3);
    (*fares)[0] = 4, (*fares)[1] = -5, (*fares)[2] = 6;
    auto flags = System::Array<bool>::New(2);
    (*flags)[1] = true;
    EXPECT_EQ(Text(Ref<System::Object>(reinterpret_cast<System::Object*>(names.Get()))), "[\"Ann\",null]");
    EXPECT_EQ(Text(Ref<System::Object>(reinterpret_cast<System::Object*>(fares.Get()))), "[4,-5,6]");
    EXPECT_EQ(Text(Ref<System::Object>(reinterpret_cast<System::Object*>(flags.Get()))), "[false,true]");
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

// The grammar of RFC 8259, case by case: what it allows reads, everything else is refused. The
// texts arrive from the network, so a near miss must not read as a guess.
TEST_F(EngineJsonTest, ReadsEveryTextTheJsonGrammarAllows)
{
    const std::string closeToZero = "-0." + std::string(77, '0') + "1"; // 81 characters
    const std::string accepted[] = {
        "0", "-0", "[-0.0e0]", "1E+2", "1e-2", "123.456e-78", "[1, 2]", " \t\r\n[1] \n", "[]", "{}", "[[], {}]",
        "{\"a\": {\"b\": [null, true, false]}}", "{\"a\": 1, \"a\": 2}", "\"\\u0041\\/\\b\\f\\n\\r\\t\\\\\\\"\"",
        "[\"\xC3\xA9\x7F\"]", "\xEF\xBB\xBF{\"id\": 0}", closeToZero, "9223372036854775807", "-9223372036854775808", "1.7976931348623157e308",
    };
    for (const std::string& text : accepted)
    {
        Ref<System::Object> value;
        EXPECT_TRUE(EngineJson::TryDeserializeObject(System::String::FromUTF8(text.data(), text.size()), value)) << text;
    }
    Ref<System::Object> small;
    ASSERT_TRUE(EngineJson::TryDeserializeObject(Str(closeToZero.c_str()), small));
    ASSERT_EQ(small->GetClass(), ClassOf<double>());
    EXPECT_DOUBLE_EQ(Unbox<double>(reinterpret_cast<RtObject*>(small.Get())), -1e-78);
}

TEST_F(EngineJsonTest, RefusesEveryTextOutsideTheJsonGrammar)
{
    const std::string refused[] = {
        // structure
        "", "   ", "\xEF\xBB\xBF", " \xEF\xBB\xBF[1]", "[1 true]", "[1,,2]", "[,1]", "[1,]", "[", "]", "{\"id\":0,}", "{,\"a\":1}",
        "{\"a\":1 \"b\":2}", "{\"a\":1,,\"b\":2}", "{1:2}", "{'a':1}", "{a:1}", "{\"a\"}", "{\"a\":}", "[1]x", "[1] [2]", "{}}", "[1]]",
        "\xC2\xA0[1]", "[1]\f", "tru", "True", "[nul]", "[truefalse]", "/* note */ 1", "[1] // note",
        // strings
        "[\"\\q\"]", "[\"\\x41\"]", "[\"\\U0041\"]", "[\"\\\"]", "[\"a\tb\"]", "[\"a\nb\"]", "[\"\x1F\"]", "['a']",
        // numbers
        "-01", "01", "00", "1.", "-.123", ".5", "+1", "-", "[-]", "1e", "1e+", "1.e3", "0x1F", "1_000", "NaN", "-Infinity", "[1.0.0]", "1e400",
        "-1e400", "1e-400", "99999999999999999999",
    };
    for (const std::string& text : refused)
    {
        Ref<System::Object> value;
        EXPECT_FALSE(EngineJson::TryDeserializeObject(System::String::FromUTF8(text.data(), text.size()), value)) << text;
    }
    // A raw NUL inside and outside a string.
    for (std::u16string text : {std::u16string(u"[\"a") + char16_t(0) + u"\"]", std::u16string(u"[1") + char16_t(0) + u"]"})
    {
        Ref<System::Object> value;
        EXPECT_FALSE(EngineJson::TryDeserializeObject(System::String::FromUTF16(text.data(), int32_t(text.size())), value));
    }
}
