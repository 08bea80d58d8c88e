// Formatting of boxed structs, delegates without code or from method descriptions, monitors of
// unscanned objects, struct equality and string literals.
#include <cstring>
#include <string>

#include "Platform/Vantix/Tests/StackScrub.h"
#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Platform/Vantix/VantixAttributes.h"
#include "Platform/Vantix/VantixBigInteger.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixDelegate.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixJson.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixTime.h"

using namespace Vantix;

namespace Faults
{
// Spot mixes an int, a managed string and a float so that struct equality can be tested on a plain
// value, on a reference whose text counts, and on a number with two zero forms. It has no
// ToString, so formatting a boxed Spot falls back to the class name.
struct Spot
{
    VANTIX_STRUCT(Spot);
    VANTIX_FIELD(int32_t, x) = 0;
    VANTIX_FIELD(Ref<String>, tag);
    VANTIX_FIELD(float, weight) = 0;
};
// A struct with its own text, as a ToString override gives.
struct Cell
{
    VANTIX_STRUCT(Cell);
    VANTIX_FIELD(int32_t, row) = 0;
    VANTIX_FIELD(int32_t, col) = 0;
    std::string ToString() const { return "(" + std::to_string(row) + "," + std::to_string(col) + ")"; }
};
// The marks keys are Cells, so writing a Board as JSON needs a text form for a struct key. The
// type of marks is in parentheses because the preprocessor would otherwise split the macro
// argument at the comma in its template arguments.
struct Board : System::Object
{
    VANTIX_OBJECT(Board);
    VANTIX_FIELD((DictionaryRef<Cell, int32_t>), marks);
    VANTIX_FIELD(Spot, home, Attr<DefaultValueAttribute>("0"));
};
// Pairs a plain value with a delegate, so the JSON tests can show that n is written and read while
// onChange is passed over.
struct Wired : System::Object
{
    VANTIX_OBJECT(Wired);
    VANTIX_FIELD(int32_t, n) = 1;
    VANTIX_FIELD(DelegateRef<void(int32_t)>, onChange);
};
// Offers one instance method and one static method, the two cases a delegate built from a method
// description must tell apart: Add needs a target object, Twice takes none.
struct Adder : System::Object
{
    VANTIX_OBJECT(Adder);
    VANTIX_FIELD(int32_t, base) = 10;
    int32_t Add(int32_t v) { return base + v; }
    static Ref<String> Twice(Ref<String> s) { return String::Concat(s.Get(), s.Get()); }
};
} // namespace Faults
VANTIX_DEFINE_STRUCT(Faults::Spot, "Assembly-CSharp.dll", "Faults", "Spot") {}
VANTIX_DEFINE_STRUCT(Faults::Cell, "Assembly-CSharp.dll", "Faults", "Cell") {}
VANTIX_DEFINE(Faults::Board, System::Object, "Assembly-CSharp.dll", "Faults", "Board", kTypePublic) {}
VANTIX_DEFINE(Faults::Wired, System::Object, "Assembly-CSharp.dll", "Faults", "Wired", kTypePublic) {}
VANTIX_DEFINE(Faults::Adder, System::Object, "Assembly-CSharp.dll", "Faults", "Adder", kTypePublic)
{
    // FindMethod looks these two up by name and argument count in the delegate test, so both must
    // stay registered here.
    VANTIX_METHOD(Add);
    VANTIX_METHOD(Twice);
}

namespace
{
// True when f raises a managed exception that is an E. Finishing normally or raising another
// managed kind gives false, and a C++ exception that is not a ManagedException passes through to
// the test framework.
template<class E, class F>
bool Raises(F&& f)
{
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

TEST_F(VantixTest, BoxedStructsFormatWithoutRecursing)
{
    Faults::Spot spot;
    Faults::Cell cell;
    cell.row = 2;
    cell.col = 5;
    struct Case
    {
        // All texts are produced while the array is being initialized, before the first
        // comparison. The large BigInteger has 23 digits, so D25 puts two zeros in front, and
        // 18446744073709551616 is 2 to the 64th, a 1 followed by 16 hexadecimal zeros.
        StringRef got;
        const char* want;
    } cases[] = {
        {Format("{0}", Box(spot)), "Faults.Spot"}, // no ToString: the class name, as ValueType.ToString
        {Format("{0}", cell), "(2,5)"},
        {Format("{0:N0}", BigInteger::Parse("12345678901234567890123")), "12,345,678,901,234,567,890,123"},
        {Format("{0:N2}", BigInteger(-1234)), "-1,234.00"},
        {Format("{0:D25}", BigInteger::Parse("12345678901234567890123")), "0012345678901234567890123"},
        {Format("{0:X}", BigInteger::Parse("18446744073709551616")), "10000000000000000"},
        {Format("{0}", TimeSpan::FromSeconds(61)), "00:01:01"},
        {Format("{0:yyyy}", DateTime(2024, 3, 1)), "2024"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got->ToUTF8(), c.want);
    // The boxed path must find the same ToString as the unboxed argument above.
    EXPECT_EQ(ObjectToString(Box(cell)), "(2,5)");
    // Hexadecimal text of a negative value past 64 bits is not written.
    EXPECT_TRUE(Raises<System::FormatException>([] { Format("{0:X}", BigInteger::Parse("-123456789012345678901")); }));
}

TEST_F(VantixTest, JsonOfStructKeysAndStructDefaults)
{
    Ref<Faults::Board> b = New<Faults::Board>();
    b->marks = New<Dictionary<Faults::Cell, int32_t>>();
    Faults::Cell c;
    c.row = 1;
    c.col = 3;
    b->marks->Add(c, 7);
    std::string json = Json::Serialize(b);
    // The key is Cell's own text for row 1 and col 3, quoted because JSON keys are strings.
    EXPECT_NE(json.find("\"(1,3)\":7"), std::string::npos) << json;
    EXPECT_NE(json.find("\"home\""), std::string::npos) << json; // a struct is never its declared default
}

TEST_F(VantixTest, DelegateWithoutCodeRaisesNullReference)
{
    // Made with New rather than From or FromMethod, so it is given nothing to call. Invoke must
    // turn that into a managed exception the caller can catch.
    auto d = New<System::Delegate<void(int32_t)>>();
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { d->Invoke(1); }));
}

TEST_F(VantixTest, DelegateFromAMethodDescription)
{
    Ref<Faults::Adder> a = New<Faults::Adder>();
    RtMethod* add = FindMethod(ClassOf<Faults::Adder>(), "Add", 1);
    auto d = System::Delegate<int32_t(int32_t)>::FromMethod(add, a);
    EXPECT_EQ(d->Invoke(5), 15);
    // Changing base after binding shows that the delegate refers to the object itself and holds no
    // copy: the next call gives 20 + 1 = 21.
    a->base = 20;
    EXPECT_EQ((*d)(1), 21);
    // Twice is static, so no target is passed.
    auto twice = System::Delegate<Ref<String>(Ref<String>)>::FromMethod(FindMethod(ClassOf<Faults::Adder>(), "Twice", 1));
    EXPECT_EQ(twice->Invoke(Str("ab"))->ToUTF8(), "abab");
    // Wrong shape or a missing target: ArgumentException, not a wild call.
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { System::Delegate<int32_t(float)>::FromMethod(add, a); }));
    // Add is an instance method, so leaving out the target is refused when the delegate is made,
    // before any call.
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { System::Delegate<int32_t(int32_t)>::FromMethod(add); }));
}

TEST_F(VantixTest, JsonSkipsDelegateMembers)
{
    Ref<Faults::Wired> w = New<Faults::Wired>();
    EXPECT_EQ(Json::Serialize(w), R"({"n":1})"); // null event
    AddHandler(w->onChange, System::Delegate<void(int32_t)>::From([](int32_t) {}));
    EXPECT_EQ(Json::Serialize(w), R"({"n":1})"); // subscribed event
    // The object given for onChange must be skipped as a whole and leave the delegate null, while
    // n beside it is still read.
    Ref<Faults::Wired> back = Json::Deserialize<Ref<Faults::Wired>>(R"({"n":2,"onChange":{"x":1}})");
    EXPECT_EQ(back->n, 2);
    EXPECT_EQ(back->onChange.Get(), nullptr);
    // A delegate as the value itself is still refused: there is nothing to write.
    EXPECT_TRUE(Raises<Json::JsonSerializationException>([&] { Json::Serialize(w->onChange); }));
}

namespace
{
// Locks n new strings, each with its own text. Kept out of line so that the references sit in a
// frame that is gone when the caller scrubs the stack; inlined, they could stay in the test's own
// frame and keep the strings alive.
__attribute__((noinline)) void LockFreshStrings(int n)
{
    char text[32];
    for (int i = 0; i < n; ++i)
    {
        std::snprintf(text, sizeof text, "lock %d", i);
        StringRef s = Str(text);
        MonitorLock lock(reinterpret_cast<RtObject*>(s.Get()));
    }
}
} // namespace

TEST_F(VantixTest, MonitorsOfUnscannedObjectsAreFreedWithThem)
{
    // Clears what earlier tests left behind before the baseline is taken, as monitors freed later
    // would distort the difference.
    CollectGarbage();
    RunPendingFinalizers();
    size_t before = UnscannedMonitorCount();
    constexpr int kN = 400;
    LockFreshStrings(kN);
    // Each lock was released at the end of its iteration, yet all 400 monitors are still counted:
    // a monitor lasts as long as its object, not as long as the lock.
    EXPECT_EQ(UnscannedMonitorCount(), before + kN);
    ScrubStack();
    CollectGarbage();
    CollectGarbage();
    RunPendingFinalizers();
    EXPECT_LT(UnscannedMonitorCount(), before + kN / 4); // conservative scanning may keep a few
}

TEST_F(VantixTest, StructEqualityComparesFields)
{
    Faults::Spot a, b;
    a.x = b.x = 3;
    a.tag = Str("north");
    char text[] = "north";
    b.tag = String::New(text); // equal text, another object
    // The two zeros compare equal but differ in their sign bit, so comparing the structs byte by
    // byte would fail here. The hashes must agree too, or equal keys could land in different
    // buckets.
    a.weight = 0.0f;
    b.weight = -0.0f;
    // Guards the setup: if both tags were one object, the checks below would pass on pointer
    // equality alone.
    ASSERT_NE(a.tag.Get(), b.tag.Get());
    EXPECT_TRUE(ObjectEquals(Box(a), Box(b)));
    EXPECT_EQ(ObjectHash(Box(a)), ObjectHash(Box(b)));
    EXPECT_TRUE(Equality<Faults::Spot>::Equals(a, b));
    b.tag = Str("south");
    EXPECT_FALSE(ObjectEquals(Box(a), Box(b)));

    // As dictionary keys: the same struct value finds its entry.
    auto map = New<Dictionary<Faults::Spot, int32_t>>();
    map->Add(a, 1);
    Faults::Spot c = a;
    // A new string object with the same text, so the lookup succeeds only if hash and equality
    // both go by content.
    c.tag = String::New(text);
    int32_t v = 0;
    EXPECT_TRUE(map->TryGetValue(c, v));
    EXPECT_EQ(v, 1);
}

TEST_F(VantixTest, StringLiteralsAreSharedOtherTextIsNot)
{
    StringRef a = Str("fare");
    StringRef b = Str("fare");
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_EQ(a->ToUTF8(), "fare");
    // A writable array is not a literal, so its text must be copied into a new string. Sharing by
    // address would return the old "fare" after the buffer is overwritten with "ride".
    char buffer[8] = "fare";
    StringRef c = Str(buffer);
    EXPECT_NE(c.Get(), a.Get());
    std::strcpy(buffer, "ride");
    EXPECT_EQ(Str(buffer)->ToUTF8(), "ride");
}
