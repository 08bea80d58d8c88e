// BigInteger (the behaviour game money relies on) and the metadata-driven JSON serializer.
#include <cmath>
#include <cstring>
#include <random>

#include <gmp.h>

#include "Platform/Vantix/Tests/JsonBigIntegerConverter.h"
#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Platform/Vantix/VantixAttributes.h"
#include "Platform/Vantix/VantixBigInteger.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixJson.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixNullable.h"
#include "Platform/Vantix/VantixTime.h"

using namespace Vantix;
using namespace Vantix::Json;

namespace
{
// Checks big-integer arithmetic, text and conversions against fixed answers and GMP, then writes
// and reads small demo classes as JSON. B builds operands from decimal text, and Raises turns a
// thrown managed exception into a bool that the expectations can test. The demo types describe
// their fields through macros, and the expected JSON follows from those descriptions. The JSON
// tests share a fixture that resets the converter registry around each test and installs the
// BigInteger converter, so a test of the built-in form has to reset the registry again itself.
// Random and mutated inputs come from fixed seeds, so a failure can be repeated.
BigInteger B(const char* s) { return BigInteger::Parse(s); }
template<class E>
bool Raises(const std::function<void()>& f)
{
    // False covers two outcomes: f returned normally, or it threw a managed exception of another
    // kind. An exception that is not a ManagedException passes through and fails the calling test.
    try
    {
        f();
    }
    catch (const ManagedException& e)
    {
        return e.Is<E>();
    }
    return false;
}
} // namespace

TEST_F(VantixTest, BigIntegerArithmeticIsExact)
{
    // Both operands lie between 2^96 and 2^128, so each takes four 32-bit words and the operations
    // below must carry across words.
    BigInteger a = B("123456789012345678901234567890");
    BigInteger b = B("-987654321098765432109876543210");
    EXPECT_EQ((a + b).ToString(), "-864197532086419753208641975320");
    EXPECT_EQ((a * b).ToString(), "-121932631137021795226185032733622923332237463801111263526900");
    // The quotient is about -8.00000007, so rounding down would give -9 instead.
    EXPECT_EQ((b / a).ToString(), "-8");   // towards zero
    // The remainder takes the sign of the dividend b, which keeps (b / a) * a + b % a equal to b:
    // -8 * a leaves -9000000000900000000090.
    EXPECT_EQ((b % a).ToString(), "-9000000000900000000090");
    EXPECT_EQ(BigInteger::Pow(BigInteger(10), 30).ToString(), "1000000000000000000000000000000");
    EXPECT_TRUE(Raises<System::ArgumentOutOfRangeException>([] { BigInteger::Pow(BigInteger(2), -1); }));
    EXPECT_TRUE(Raises<System::DivideByZeroException>([&] { a / BigInteger(); }));
    EXPECT_EQ(BigInteger::Abs(b).Sign(), 1);
    EXPECT_EQ(BigInteger().Sign(), 0);
    EXPECT_TRUE(B("5") < a);
    EXPECT_TRUE(b < BigInteger(int64_t{-5}));
    // 2147483648 is one past INT32_MAX. The parsed value and the one built from an int64_t must
    // come out in the same form to compare equal.
    EXPECT_TRUE(B("2147483648") == BigInteger(int64_t{2147483648LL}));
    EXPECT_EQ(BigInteger(int64_t{INT32_MIN}).ToString(), "-2147483648");
    BigInteger one = BigInteger::One();
    BigInteger inc = BigInteger(int64_t{INT32_MAX}) + one; // crosses into the array form
    // A null _bits means the value is held in the sign word alone; a non-null one holds the
    // magnitude as words.
    EXPECT_NE(inc._bits.Get(), nullptr);
    EXPECT_EQ(inc.ToInt64(), 2147483648LL);
    // The words of a sum or product are a managed uint[] like any other, of their exact length.
    const BigInteger product = a * b;
    ASSERT_NE(product._bits.Get(), nullptr);
    EXPECT_EQ(product._bits.Get()->klass, System::Array<uint32_t>::StaticClass());
    // Two four-word factors could need eight words, but the product is about 1.2e59, or 197 bits,
    // which fits in seven. A leading zero word left in place would make the length 8.
    EXPECT_EQ(product._bits.Get()->Length(), 7);
    EXPECT_EQ(inc._bits.Get()->klass, System::Array<uint32_t>::StaticClass());
    // Subtracting one gives INT32_MAX again, and the result must drop its array rather than keep a
    // one-word one.
    EXPECT_EQ((inc - one)._bits.Get(), nullptr); // and back
}

// Text of edge values, and every operation against GMP on operands of 1 to 70 words (the
// word-level arithmetic stops at 64 words; beyond, GMP does the work).
TEST_F(VantixTest, BigIntegerTextAndArithmeticMatchGmp)
{
    // One value with its two expected texts: plain decimal, and the "N0" format with a comma
    // between groups of three digits.
    struct TextCase
    {
        BigInteger value;
        const char* text;
        const char* n0;
    };
    // The values sit at the edges of the forms: the ends of int32_t and one below, the top of
    // uint64_t, 2^96, and powers of ten. 10^18 + 7 has a long run of inner zeros that must not be
    // lost when the digits are put together.
    const TextCase cases[] = {
        {BigInteger(), "0", "0"},
        {BigInteger(int64_t{-1}), "-1", "-1"},
        {BigInteger(int64_t{INT32_MAX}), "2147483647", "2,147,483,647"},
        {BigInteger(int64_t{INT32_MIN}), "-2147483648", "-2,147,483,648"},
        {BigInteger(int64_t{INT32_MIN}) - BigInteger::One(), "-2147483649", "-2,147,483,649"},
        {BigInteger::FromUInt64(UINT64_MAX), "18446744073709551615", "18,446,744,073,709,551,615"},
        {BigInteger::FromUInt64(1000000000ull * 1000000000ull), "1000000000000000000", "1,000,000,000,000,000,000"},
        {BigInteger::Pow(BigInteger(10), 27) - BigInteger::One(), "999999999999999999999999999", "999,999,999,999,999,999,999,999,999"},
        {-BigInteger::Pow(BigInteger(2), 96), "-79228162514264337593543950336", "-79,228,162,514,264,337,593,543,950,336"},
        {BigInteger::Pow(BigInteger(10), 18) + BigInteger(7), "1000000000000000007", "1,000,000,000,000,000,007"},
    };
    for (const TextCase& c : cases)
    {
        EXPECT_EQ(c.value.ToString(), c.text);
        EXPECT_EQ(c.value.ToString("N0"), c.n0);
        EXPECT_EQ(B(c.text).ToString(), c.text);
        // into a buffer: exactly the text's room is enough, one byte less is refused
        const size_t n = std::strlen(c.text);
        // The longest text in the table is -2^96 with 30 characters, so 64 leaves ample room; the
        // limit under test is the end pointer, not the array size.
        char buffer[64];
        // ToChars returns the end of what it wrote, and no terminator is counted: the room given
        // is strlen exactly, and the string below is built from the two pointers.
        char* end = c.value.ToChars(buffer, buffer + n);
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(std::string(buffer, end), c.text);
        // For "0" this passes an empty range, which must be refused as well.
        EXPECT_EQ(c.value.ToChars(buffer, buffer + n - 1), nullptr);
    }
    // 10^700 needs 2326 bits, or 73 words, so this goes past the 64-word limit of the word-level
    // arithmetic.
    EXPECT_EQ(BigInteger::Pow(BigInteger(10), 700).ToString(), "1" + std::string(700, '0'));

    // mt19937_64 gives the same sequence on every standard library, so the 400 rounds use the same
    // operands everywhere.
    std::mt19937_64 rng(21);
    auto randomValue = [&](int words) {
        std::string digits;
        // About one value in three is below 5,000,000,000, which spans both 2^31 and 2^32 and so
        // mixes values with and without an array.
        if (rng() % 3 == 0)
            digits = std::to_string(rng() % 5000000000ull); // around the sign word's range
        else
        {
            // The first digit is 1 to 9, so there is no leading zero to make the number shorter
            // than planned.
            digits = std::string(1, static_cast<char>('1' + rng() % 9));
            // A 32-bit word holds about 9.6 decimal digits, hence 32 * 3 / 10. One word gives 9
            // digits and 70 words give 672, which is 2233 bits at most and still fits 70 words.
            for (int i = 1; i < words * 32 * 3 / 10; ++i) // about `words` words
                digits += static_cast<char>('0' + rng() % 10);
        }
        // The sign is chosen separately, so "-0" can occur; both sides must print it as "0".
        return (rng() % 2 ? "-" : "") + digits;
    };
    // The reference answer: decimal text in, decimal text out, so nothing of BigInteger takes part
    // in it. An op other than '+', '-' or '*' compares and gives "-1", "0" or "1".
    auto gmp = [](const std::string& x, const std::string& y, char op) {
        mpz_t a, b, r;
        mpz_init_set_str(a, x.c_str(), 10);
        mpz_init_set_str(b, y.c_str(), 10);
        mpz_init(r);
        if (op == '+')
            mpz_add(r, a, b);
        else if (op == '-')
            mpz_sub(r, a, b);
        else if (op == '*')
            mpz_mul(r, a, b);
        else
            mpz_set_si(r, mpz_cmp(a, b) < 0 ? -1 : mpz_cmp(a, b) > 0 ? 1 : 0);
        // mpz_sizeinbase leaves out the sign and the terminator, hence the 2 extra bytes. In base
        // 10 it may also be one too large, so the text is cut at its terminator afterwards.
        std::string text(mpz_sizeinbase(r, 10) + 2, '\0');
        mpz_get_str(text.data(), 10, r);
        text.resize(std::strlen(text.c_str()));
        // The list given to mpz_clears must end with a null pointer.
        mpz_clears(a, b, r, nullptr);
        return text;
    };
    for (int round = 0; round < 400; ++round)
    {
        std::string x = randomValue(1 + static_cast<int>(rng() % 70)), y = randomValue(1 + static_cast<int>(rng() % 70));
        // Every tenth round uses the same text twice, sign included, so a - b must come to zero
        // and Compare must give 0. Random operands of many digits would almost never do this.
        if (round % 10 == 0)
            y = x; // equal magnitudes: a difference of zero
        const BigInteger a = B(x.c_str()), b = B(y.c_str());
        // Prints both operands with any failure inside this round.
        SCOPED_TRACE(x + " " + y);
        // Adding "0" in GMP only normalises the text, for example "-0" to "0", so this checks
        // parsing and printing alone.
        EXPECT_EQ(a.ToString(), gmp(x, "0", '+'));
        EXPECT_EQ((a + b).ToString(), gmp(x, y, '+'));
        EXPECT_EQ((a - b).ToString(), gmp(x, y, '-'));
        EXPECT_EQ((b - a).ToString(), gmp(y, x, '-'));
        EXPECT_EQ((a * b).ToString(), gmp(x, y, '*'));
        // Comparing as text requires Compare to return exactly -1, 0 or 1, not just a number of
        // the right sign.
        EXPECT_EQ(std::to_string(BigInteger::Compare(a, b)), gmp(x, y, 'c'));
        // results come back normalised: a value that fits the sign word has no array
        const BigInteger d = a - a + BigInteger(int64_t{5});
        EXPECT_EQ(d._bits.Get(), nullptr);
    }
}

TEST_F(VantixTest, BigIntegerConversionsAndParsing)
{
    EXPECT_EQ(BigInteger::FromDouble(12.9).ToString(), "12");
    EXPECT_EQ(BigInteger::FromDouble(-12.9).ToString(), "-12");
    // 1e20 is exact as a double but above 2^64, so the conversion cannot go through a 64-bit
    // integer.
    EXPECT_EQ(BigInteger::FromDouble(1e20).ToString(), "100000000000000000000");
    // NaN and infinity have no integer value and raise an error instead of turning into some
    // number.
    EXPECT_TRUE(Raises<System::OverflowException>([] { BigInteger::FromDouble(std::nan("")); }));
    EXPECT_TRUE(Raises<System::OverflowException>([] { BigInteger::FromDouble(-HUGE_VAL); }));
    EXPECT_TRUE(Raises<System::OverflowException>([] { B("2147483648").ToInt32(); }));
    // One past INT64_MAX is refused, while the same magnitude with a minus sign is INT64_MIN and
    // must be accepted.
    EXPECT_TRUE(Raises<System::OverflowException>([] { B("9223372036854775808").ToInt64(); }));
    EXPECT_EQ(B("-9223372036854775808").ToInt64(), INT64_MIN);
    EXPECT_DOUBLE_EQ(B("123456789012345678901234567890").ToDouble(), 1.2345678901234568e29);
    EXPECT_DOUBLE_EQ(BigInteger::Log10(B("1000")), 3.0);
    EXPECT_NEAR(BigInteger::Log10(B("123456789012345678901234567890")), 29.0915, 1e-4);
    // Zero gives an infinite logarithm and no exception, so a caller that derives a digit count
    // from it has to treat zero apart.
    EXPECT_TRUE(std::isinf(BigInteger::Log10(BigInteger())));
    // Outer blanks and a leading plus are allowed, and "-0" becomes plain zero. A blank between
    // digits is refused below.
    EXPECT_EQ(B(" 42 ").ToString(), "42");
    EXPECT_EQ(B("+7").ToString(), "7");
    EXPECT_EQ(B("-0").ToString(), "0");
    // Parse and TryParse must agree on each of these: one raises a FormatException, the other
    // returns false.
    for (const char* bad : {"", " ", "1 2", "--1", "1.5", "0x1", "+", "1e3"})
    {
        BigInteger out;
        EXPECT_FALSE(BigInteger::TryParse(bad, out)) << bad;
        EXPECT_TRUE(Raises<System::FormatException>([&] { BigInteger::Parse(bad); })) << bad;
    }
}

// ---- JSON ------------------------------------------------------------------------------------
namespace JsonDemo
{
struct Stop
{
    VANTIX_STRUCT(Stop);
    VANTIX_FIELD(float, x) = 0;
    VANTIX_FIELD(float, y) = 0;
};

struct Reward : System::Object
{
    // Subclasses write the inherited id before their own fields, as the expected text with "id"
    // ahead of "amount" shows.
    VANTIX_OBJECT(Reward);
    VANTIX_FIELD(Ref<String>, id);
};
struct CashReward : Reward
{
    VANTIX_OBJECT(CashReward);
    VANTIX_FIELD(int64_t, amount) = 0;
};
struct CardReward : Reward
{
    // Derives from Reward but is never put on the allow list here, so it shows that descent alone
    // does not make a type name acceptable.
    VANTIX_OBJECT(CardReward);
    VANTIX_FIELD(int32_t, cards) = 0;
};

// Holds one field of each kind the serializer has to handle: numbers, a nested struct, arrays,
// lists, dictionaries, sets, nullables, an abstract reference and a big integer. The declaration
// order here is the order of the written members, so moving a field changes the expected text
// below.
struct Route : System::Object
{
    VANTIX_OBJECT(Route);
    VANTIX_FIELD(Ref<String>, name);
    // The initialiser is what a document that leaves the member out ends up with. It does not make
    // the member skippable on writing: level is written even when it equals 1.
    VANTIX_FIELD(int32_t, level) = 1; // declared default
    VANTIX_FIELD(float, speed) = 1.5f;
    VANTIX_FIELD(bool, premium) = false;
    VANTIX_FIELD(Stop, start);
    VANTIX_FIELD(ArrayRef<int32_t>, fares);
    VANTIX_FIELD(ListRef<Stop>, stops);
    // The inner parentheses keep the comma of the template arguments from splitting the macro's
    // arguments.
    VANTIX_FIELD((DictionaryRef<StringRef, int32_t>), bonus);
    VANTIX_FIELD(Ref<HashSet<int32_t>>, tags);
    VANTIX_FIELD(Nullable<int32_t>, limit);
    VANTIX_FIELD(Ref<Reward>, reward);
    VANTIX_FIELD(BigInteger, price);
    VANTIX_FIELD(int32_t, secret, kFieldPrivate) = 7; // private without [JsonProperty]: never written
    // Private, but the attribute makes it both written and read, under the name "alias" instead of
    // the field name.
    VANTIX_FIELD(int32_t, renamed, kFieldPrivate, Attr<JsonPropertyAttribute>("alias")) = 3;
    VANTIX_FIELD(int32_t, skipped, Attr<NonSerializedAttribute>()) = 9;
    // The attribute gives the value that ignoreDefaultValues compares with, so a quiet of 0 is
    // left out when that setting is on.
    VANTIX_FIELD(int32_t, quiet, Attr<DefaultValueAttribute>("0")) = 0;
};
struct Wallet : System::Object
{
    VANTIX_OBJECT(Wallet);
    VANTIX_FIELD(BigInteger, money);
    VANTIX_FIELD(Nullable<BigInteger>, debt);
};
// Its state is in a private field only: written as {} it would read back as the default.
struct Sealed
{
    VANTIX_STRUCT(Sealed);
    VANTIX_FIELD(int32_t, code, kFieldPrivate) = 0;
};
// Puts Sealed in a member, so the refusal must come from inside an object that can itself be
// written.
struct Locker : System::Object
{
    VANTIX_OBJECT(Locker);
    VANTIX_FIELD(Sealed, seal);
};
} // namespace JsonDemo

VANTIX_DEFINE(JsonDemo::Wallet, System::Object, "Assembly-CSharp.dll", "JsonDemo", "Wallet", kTypePublic) {}
VANTIX_DEFINE_STRUCT(JsonDemo::Sealed, "Assembly-CSharp.dll", "JsonDemo", "Sealed") {}
VANTIX_DEFINE(JsonDemo::Locker, System::Object, "Assembly-CSharp.dll", "JsonDemo", "Locker", kTypePublic) {}
VANTIX_DEFINE_STRUCT(JsonDemo::Stop, "Assembly-CSharp.dll", "JsonDemo", "Stop")
{}
// Abstract, so a JSON object read into a Reward slot needs a type name that selects a concrete
// class.
VANTIX_DEFINE(JsonDemo::Reward, System::Object, "Assembly-CSharp.dll", "JsonDemo", "Reward", kTypePublic | kTypeAbstract)
{}
// Type names in JSON use the namespace, the class and the assembly without ".dll":
// "JsonDemo.CashReward, Assembly-CSharp".
VANTIX_DEFINE(JsonDemo::CashReward, JsonDemo::Reward, "Assembly-CSharp.dll", "JsonDemo", "CashReward", kTypePublic)
{}
VANTIX_DEFINE(JsonDemo::CardReward, JsonDemo::Reward, "Assembly-CSharp.dll", "JsonDemo", "CardReward", kTypePublic)
{}
VANTIX_DEFINE(JsonDemo::Route, System::Object, "Assembly-CSharp.dll", "JsonDemo", "Route", kTypePublic)
{}

namespace
{
class JsonTest : public VantixTest
{
protected:
    // The base set-up runs first, before the class lookup and registration that follow. The reset
    // removes converters an earlier test may have left, since the registry is shared.
    void SetUp() override
    {
        VantixTest::SetUp();
        ResetRegistry();
        RegisterConverter(ClassOf<BigInteger>(), VantixJsonSupport::BigIntegerConverter());
    }
    // Runs after a failed assertion too, so a converter registered inside a test does not reach
    // the next one.
    void TearDown() override { ResetRegistry(); }
};
} // namespace

TEST_F(JsonTest, WritesMembersInDeclarationOrder)
{
    using namespace JsonDemo;
    Ref<Route> r = New<Route>();
    r->name = Str("Airport \"express\"");
    r->start.x = 1.5f;
    // New array elements start at zero; setting just the second gives [0,20].
    r->fares = System::Array<int32_t>::New(2);
    (*r->fares)[1] = 20;
    r->stops = New<List<Stop>>();
    r->stops->Add(Stop{2, 3});
    r->bonus = New<Dictionary<StringRef, int32_t>>();
    // "z" goes in before "a", and the expected text keeps that order, so keys are written as
    // inserted and not sorted.
    r->bonus->Set(Str("z"), 1);
    r->bonus->Set(Str("a"), 2);
    r->limit = 5;
    // The slot is declared as Reward, yet amount is written: the members come from the object's
    // actual class. Without writeTypeNames no "$type" is added.
    Ref<CashReward> cash = New<CashReward>();
    cash->amount = 100;
    r->reward = cash;
    r->price = BigInteger::Parse("-5");
    Settings s;
    // Drops quiet, the field with a DefaultValueAttribute. The null tags, the false premium and
    // the level of 1 carry no such attribute and stay in the text.
    s.ignoreDefaultValues = true;
    std::string json = Serialize(r, s);
    EXPECT_EQ(json, "{\"name\":\"Airport \\\"express\\\"\",\"level\":1,\"speed\":1.5,\"premium\":false,"
                    "\"start\":{\"x\":1.5,\"y\":0.0},\"fares\":[0,20],\"stops\":[{\"x\":2.0,\"y\":3.0}],"
                    "\"bonus\":{\"z\":1,\"a\":2},\"tags\":null,\"limit\":5,\"reward\":{\"id\":null,\"amount\":100},"
                    "\"price\":\"-5\",\"alias\":3}");
    // Zero as a JSON string "0".
    EXPECT_EQ(Serialize(BigInteger()), "\"0\"");
}

TEST_F(JsonTest, ReadsWithDeclaredDefaultsAndConverters)
{
    using namespace JsonDemo;
    // Covers a name in other letter case, members left out, a repeated set element, an unknown
    // member with nested content, and values for secret and skipped that must be ignored.
    const char* doc = R"({"NAME":"North","speed":2,"start":{"y":4},"fares":[1,2,3],"stops":[{"x":1}],
        "bonus":{"b":1,"a":2},"tags":[3,1,3],"limit":null,"price":" 42 ","alias":11,"secret":1,"skipped":1,
        "unknown":{"deep":[1,2]}})";
    Ref<Route> r = Deserialize<Ref<Route>>(doc);
    ASSERT_NE(r.Get(), nullptr);
    EXPECT_EQ(r->name->ToUTF8(), "North"); // case-insensitive match
    EXPECT_EQ(r->level, 1);                 // left out: keeps the declared default
    EXPECT_EQ(r->speed, 2.0f);
    // The document gives just y for this struct.
    EXPECT_EQ(r->start.y, 4.0f);
    EXPECT_EQ(r->fares->Length(), 3);
    EXPECT_EQ(r->stops->Count(), 1);
    EXPECT_EQ(r->bonus->Get(Str("a")), 2);
    // The tags were [3,1,3]; the repeated 3 is absorbed by the set without an error.
    EXPECT_EQ(r->tags->Count(), 2);
    EXPECT_FALSE(r->limit.HasValue());
    // The converter hands the text " 42 " to BigInteger::Parse, which accepts the outer blanks.
    EXPECT_EQ(r->price.ToString(), "42");
    EXPECT_EQ(r->renamed, 11);
    // The document says 1 for both secret and skipped, but neither field takes part in JSON, so
    // the declared 7 and 9 remain.
    EXPECT_EQ(r->secret, 7);
    EXPECT_EQ(r->skipped, 9);

    // A number with a fraction goes through the converter's FromDouble branch, which cuts towards
    // zero for both signs.
    EXPECT_EQ(Deserialize<BigInteger>("12.9").ToString(), "12");
    EXPECT_EQ(Deserialize<BigInteger>("-12.9").ToString(), "-12");
    EXPECT_EQ(Deserialize<BigInteger>("\"123456789012345678901234567890\"").ToString(), "123456789012345678901234567890");
    EXPECT_TRUE(Raises<JsonSerializationException>([] { Deserialize<BigInteger>("null"); }));
    EXPECT_TRUE(Raises<JsonSerializationException>([] { Deserialize<BigInteger>("true"); }));
    // The error from BigInteger::Parse leaves the converter unwrapped, so callers see a
    // FormatException here and not a JSON one.
    EXPECT_TRUE(Raises<System::FormatException>([] { Deserialize<BigInteger>("\"12x\""); }));
}

// An Object slot gives no target type, so the JSON token decides: text becomes a String, true a
// boxed bool, a whole number a boxed int64_t and a fraction a boxed double.
TEST_F(JsonTest, PlainValuesReadIntoObjectSlotsKeepTheirKind)
{
    using Bag = Dictionary<StringRef, Ref<System::Object>>;
    Ref<Bag> bag = Deserialize<Ref<Bag>>(R"({"text": "x", "flag": true, "count": -3, "rate": 0.5, "none": null})");
    ASSERT_EQ(bag->Count(), 5);
    EXPECT_EQ(bag->Get(Str("text")).As<System::String>()->ToUTF8(), "x");
    EXPECT_TRUE(Unbox<bool>(reinterpret_cast<RtObject*>(bag->Get(Str("flag")).Get())));
    // Unboxing must name int64_t even for a small number such as -3; the size of the value does
    // not select a narrower type.
    EXPECT_EQ(Unbox<int64_t>(reinterpret_cast<RtObject*>(bag->Get(Str("count")).Get())), -3);
    EXPECT_EQ(Unbox<double>(reinterpret_cast<RtObject*>(bag->Get(Str("rate")).Get())), 0.5);
    EXPECT_EQ(bag->Get(Str("none")).Get(), nullptr);
    // Written back, each keeps its JSON kind.
    EXPECT_EQ(Serialize(bag), R"({"text":"x","flag":true,"count":-3,"rate":0.5,"none":null})");
    // Past the 64-bit range, and structures, are refused with a clear error.
    EXPECT_TRUE(Raises<JsonSerializationException>([] { Deserialize<Ref<Bag>>(R"({"big": 18446744073709551615})"); }));
    EXPECT_TRUE(Raises<JsonSerializationException>([] { Deserialize<Ref<Bag>>(R"({"deep": {"a": 1}})"); }));
}

TEST_F(JsonTest, TypeNamesOnlyFromTheAllowList)
{
    using namespace JsonDemo;
    // CashReward is the one class listed, and it is needed for reading: the name in the text alone
    // does not admit it.
    AllowType(ClassOf<CashReward>());
    Settings s;
    s.writeTypeNames = true;
    Ref<Route> r = New<Route>();
    Ref<CashReward> cash = New<CashReward>();
    cash->amount = 9;
    r->reward = cash;
    std::string json = Serialize(r, s);
    EXPECT_NE(json.find("\"reward\":{\"$type\":\"JsonDemo.CashReward, Assembly-CSharp\",\"id\":null,\"amount\":9}"),
              std::string::npos)
        << json;
    // Reward is abstract, so this succeeds because "$type" picks CashReward.
    Ref<Route> back = Deserialize<Ref<Route>>(json);
    ASSERT_NE(back->reward.Get(), nullptr);
    EXPECT_EQ(back->reward.As<CashReward>()->amount, 9);

    // Not on the list, not derived from the declared type, or an abstract class without a name.
    const char* refused[] = {
        R"({"reward":{"$type":"JsonDemo.CardReward, Assembly-CSharp","cards":1}})",
        R"({"reward":{"$type":"System.String, mscorlib"}})",
        R"({"reward":{"id":"x"}})",
        R"({"reward":{"$type":5}})",
    };
    for (const char* doc : refused)
        EXPECT_TRUE(Raises<JsonSerializationException>([&] { Deserialize<Ref<Route>>(doc); })) << doc;
}

TEST_F(JsonTest, BigIntegersAreDecimalTextWithoutAConverter)
{
    using namespace JsonDemo;
    ResetRegistry(); // the built-in form, not the game's converter
    Ref<Wallet> w = New<Wallet>();
    w->money = B("-123456789012345678901234567890");
    // A nullable with a value is written as the bare value, with no wrapper object around it.
    w->debt = B("42");
    const std::string json = Serialize(w);
    EXPECT_EQ(json, R"({"money":"-123456789012345678901234567890","debt":"42"})");
    Ref<Wallet> back = Deserialize<Ref<Wallet>>(json);
    EXPECT_TRUE(back->money == w->money);
    EXPECT_TRUE(back->debt.Value() == B("42"));
    // Numbers are accepted too; anything else is refused, never read as zero.
    EXPECT_TRUE(Deserialize<Ref<Wallet>>(R"({"money":12})")->money == B("12"));
    // The fraction is dropped as in the converter, so both forms read 12.9 as 12.
    EXPECT_TRUE(Deserialize<Ref<Wallet>>(R"({"money":12.9})")->money == B("12"));
    // Unlike with the converter, the bad text "12x" raises a JsonSerializationException here. Null
    // is refused because money is a plain value; debt is the nullable one.
    for (const char* bad : {R"({"money":"12x"})", R"({"money":{}})", R"({"money":true})", R"({"money":null})"})
        EXPECT_TRUE(Raises<JsonSerializationException>([&] { Deserialize<Ref<Wallet>>(bad); })) << bad;
}

TEST_F(JsonTest, StructsWithNothingWrittenAreRefused)
{
    using namespace JsonDemo;
    // Sealed has no member that can be written, so the serializer raises an error instead of
    // losing code silently. Reading "{}" is refused for the same reason.
    EXPECT_TRUE(Raises<JsonSerializationException>([] { Serialize(New<Locker>()); }));
    EXPECT_TRUE(Raises<JsonSerializationException>([] { Deserialize<Ref<Locker>>(R"({"seal":{}})"); }));
    // With a converter it is written.
    RegisterConverter(ClassOf<Sealed>(), {[](JsonWriter& w, RtClass*, const void*, void*) { w.String("sealed"); },
                                          [](const JsonValue&, RtClass*, void*, Serializer&, void*) {}, nullptr});
    // The converter replaces the member-by-member form, so the check for an empty struct no longer
    // applies. Its read callback does nothing, as this test just writes.
    EXPECT_EQ(Serialize(New<Locker>()), R"({"seal":"sealed"})");
}

TEST_F(JsonTest, MalformedAndMismatchedInputIsRefused)
{
    using namespace JsonDemo;
    // Syntax errors and type mismatches share one exception type, so a caller can catch both in
    // the same place.
    const char* bad[] = {
        "",                                   // empty
        "{\"level\":",                        // cut short
        "{\"level\":1.5}",                    // not an integer
        "{\"level\":99999999999}",            // out of range
        "{\"level\":\"x\"}",                  // not a number
        "{\"start\":[1]}",                    // struct from an array
        "{\"fares\":{}}",                     // array from an object
        "{\"premium\":1}",                    // bool from a number
        "{\"bonus\":{\"a\":null}}",           // null into a value
        "[1,2]",                              // array for an object
    };
    for (const char* doc : bad)
        EXPECT_TRUE(Raises<JsonSerializationException>([&] { Deserialize<Ref<Route>>(doc); })) << doc;
    // Nesting far past the limit is refused before it is parsed.
    std::string deep(100000, '[');
    // Excess nesting has its own exception type, JsonReaderException, unlike the cases above.
    EXPECT_TRUE(Raises<JsonReaderException>([&] { Deserialize<ArrayRef<int32_t>>(deep); }));
    // Brackets inside a text are not nesting, after an escaped quote or backslash either.
    const std::string brackets = std::string(100, '[') + "\\\"" + std::string(100, '{') + "\\\\" + std::string(100, ']');
    // The text holds 200 opening brackets and braces. A depth count that took the escaped quote
    // for the end of the text would count the 100 braces after it as nesting.
    Ref<Route> named = Deserialize<Ref<Route>>("{\"name\":\"" + brackets + "\",\"level\":2}");
    ASSERT_NE(named.Get(), nullptr);
    // Each two-character escape reads back as one character: a quote, then a backslash.
    EXPECT_EQ(named->name->ToUTF8(), std::string(100, '[') + "\"" + std::string(100, '{') + "\\" + std::string(100, ']'));
    EXPECT_EQ(named->level, 2);
    // A self-referencing object stops at the depth limit instead of overflowing the stack.
    Ref<List<Ref<System::Object>>> loop = New<List<Ref<System::Object>>>();
    // The list contains itself, so writing it would never reach an end on its own.
    loop->Add(loop.As<System::Object>());
    EXPECT_TRUE(Raises<JsonSerializationException>([&] { Serialize(loop); }));
}

TEST_F(JsonTest, MutatedDocumentsFailCleanly)
{
    using namespace JsonDemo;
    AllowType(ClassOf<CashReward>());
    const std::string good = R"({"name":"North","level":3,"speed":2.5,"premium":true,"start":{"x":1,"y":2},)"
                             R"("fares":[1,2,3],"stops":[{"x":1,"y":2}],"bonus":{"a":1},"tags":[1,2],"limit":4,)"
                             R"("reward":{"$type":"JsonDemo.CashReward, Assembly-CSharp","amount":5},"price":"77"})";
    // The unchanged document must read, otherwise the refusals below would prove nothing about the
    // edits.
    ASSERT_EQ(Deserialize<Ref<Route>>(good)->level, 3);
    const char alphabet[] = "{}[]\":,0-9.eEtrufalsn\\ x";
    uint32_t seed = 12345;
    auto next = [&] {
        // A linear congruential generator that wraps at 2^32. The shift drops the low eight bits,
        // which repeat after short cycles and would make the small remainders taken below follow a
        // pattern.
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    int ok = 0, refused = 0;
    for (int round = 0; round < 3000; ++round)
    {
        std::string doc = good;
        const int edits = 1 + static_cast<int>(next() % 4);
        // The check for an empty document matters because erasing can use up the text, and the
        // next position is taken modulo its size.
        for (int e = 0; e < edits && !doc.empty(); ++e)
        {
            size_t at = next() % doc.size();
            switch (next() % 3)
            {
                // The minus one leaves out the terminating null of the alphabet.
                case 0: doc[at] = alphabet[next() % (sizeof(alphabet) - 1)]; break;
                // Erases 1 to 8 characters; std::string::erase stops at the end of the text when
                // fewer are left.
                case 1: doc.erase(at, 1 + next() % 8); break;
                default: doc.insert(at, 1, alphabet[next() % (sizeof(alphabet) - 1)]); break;
            }
        }
        // A mutated document is either read into a route that writes and reads back to the same
        // text, or refused with a JSON or number-format error (never another exception or a crash).
        try
        {
            Ref<Route> r = Deserialize<Ref<Route>>(doc);
            std::string written = Serialize(r);
            // The comparison is with the first written text, not with doc: doc may hold spacing,
            // unknown members or gaps that writing does not reproduce.
            EXPECT_EQ(Serialize(Deserialize<Ref<Route>>(written)), written) << doc;
            ++ok;
        }
        catch (const ManagedException& e)
        {
            // The BigInteger converter's own parse error is the one other refusal.
            EXPECT_TRUE(e.Is<JsonSerializationException>() || e.Is<System::FormatException>()) << e.Message() << " for " << doc;
            ++refused;
        }
    }
    // Both outcomes must occur; if all documents were refused, or all accepted, the loop would
    // have tested just one path.
    EXPECT_GT(ok, 0);
    EXPECT_GT(refused, 0);
}

TEST_F(JsonTest, DatesAndDurationsAsText)
{
    DateTime d(2023, 5, 6, 7, 8, 9, 0, DateTimeKind::Utc);
    EXPECT_EQ(Serialize(d), "\"2023-05-06T07:08:09Z\"");
    DateTime withMs = d.Add(TimeSpan::FromMilliseconds(250));
    // 250 ms appears as ".25": a date drops trailing zeros, and the whole fraction when it is
    // zero, while a duration below keeps seven digits.
    EXPECT_EQ(Serialize(withMs), "\"2023-05-06T07:08:09.25Z\"");
    EXPECT_EQ(Deserialize<DateTime>(Serialize(withMs)).Ticks(), withMs.Ticks());
    // 90061.5 seconds is 86400 + 3600 + 60 + 1.5, so one day, one hour, one minute and 1.5
    // seconds, with a single minus sign for the whole value.
    TimeSpan t = TimeSpan::FromSeconds(-90061.5);
    EXPECT_EQ(Serialize(t), "\"-1.01:01:01.5000000\"");
    EXPECT_EQ(Deserialize<TimeSpan>(Serialize(t))._ticks, t._ticks);
    EXPECT_EQ(Deserialize<TimeSpan>("\"00:10:00\"")._ticks, 10 * kTicksPerMinute);
    // A day that does not exist in its month, text that is no date, and a number in place of text.
    for (const char* bad : {"\"2023-02-30T00:00:00\"", "\"yesterday\"", "5"})
        EXPECT_TRUE(Raises<JsonSerializationException>([&] { Deserialize<DateTime>(bad); })) << bad;
    // Hours stop at 23 because days have their own part, two parts are too few, an eighth fraction
    // digit is finer than a tick of 100 ns, and nothing may follow the seconds.
    for (const char* bad : {"\"24:00:00\"", "\"1:2\"", "\"00:00:00.12345678\"", "\"00:00:00x\""})
        EXPECT_TRUE(Raises<JsonSerializationException>([&] { Deserialize<TimeSpan>(bad); })) << bad;
}
