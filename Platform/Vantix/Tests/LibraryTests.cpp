// Strings and formatting, collections, delegates, nullable and enumerators.
#include <cmath>

#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixChar.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixDelegate.h"
#include "Platform/Vantix/VantixEnumerator.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixNullable.h"
#include "Platform/Vantix/VantixStringBuilder.h"

using namespace Vantix;

TEST_F(VantixTest, StringOperations)
{
    StringRef s = Str("  Taxi Rank  ");
    EXPECT_EQ(s->Trim()->ToUTF8(), "Taxi Rank");
    EXPECT_EQ(s->Trim()->ToUpperInvariant()->ToUTF8(), "TAXI RANK");
    // The two leading spaces count, so "Rank" starts at 2 + 5 = 7; the earlier Trim calls returned
    // new text and left s unchanged.
    EXPECT_EQ(s->IndexOf(Str("Rank").Get()), 7);
    EXPECT_TRUE(s->Trim()->StartsWith(Str("Taxi").Get()));
    EXPECT_TRUE(s->Trim()->EndsWith(Str("Rank").Get()));
    EXPECT_EQ(s->Replace(Str(" ").Get(), Str("_").Get())->ToUTF8(), "__Taxi_Rank__");
    EXPECT_EQ(Str("abc")->Substring(1, 2)->ToUTF8(), "bc");
    // Start 2 plus count 2 reaches 4, past the length of 3, and this throws instead of returning
    // the shorter "c".
    EXPECT_THROW(Str("abc")->Substring(2, 2), ManagedException);
    EXPECT_THROW(Str("abc")->IndexOf(static_cast<const String*>(nullptr)), ManagedException);
    EXPECT_TRUE(String::Equals(Str("x").Get(), Str("x").Get()));
    // Ordinal order compares code units: 'B' is 0x42 and 'a' is 0x61, so the capital comes first,
    // unlike in alphabetical order.
    EXPECT_LT(String::CompareOrdinal(Str("B").Get(), Str("a").Get()), 0);
    EXPECT_EQ(String::Concat(Str("a").Get(), nullptr)->ToUTF8(), "a");
    EXPECT_TRUE(String::IsNullOrEmpty(nullptr));
    // Malformed UTF-8 becomes U+FFFD instead of being dropped or overrunning.
    StringRef bad = String::FromUTF8("a\xC3", 2);
    // 0xC3 opens a two-byte sequence that the given length cuts off, so 'a' and one replacement
    // unit make two.
    EXPECT_EQ(bad->length, 2);
    EXPECT_EQ(bad->chars[1], 0xFFFD);
    // ASCII takes only the bytes given and ends in a 0 unit; a non-ASCII byte anywhere decodes.
    StringRef head = String::FromUTF8("abc\x7F" "def", 4);
    // The literal is split after \x7F because d, e and f are hex digits and would otherwise join
    // the escape. It holds seven bytes, of which only the first four are passed.
    ASSERT_EQ(head->length, 4);
    EXPECT_EQ(head->chars[3], 0x7F);
    EXPECT_EQ(head->chars[4], 0);
    EXPECT_EQ(String::FromUTF8("rank\xC3\xA9", 6)->ToUTF8(), "rank\xC3\xA9");
    EXPECT_EQ(Str("\xE2\x82\xAC")->length, 1);
    // The sharp s has no single-unit capital and stays as it is, while the accented e at the end
    // does change.
    EXPECT_EQ(Str("stra\xC3\x9F" "e caf\xC3\xA9")->ToUpperInvariant()->ToUTF8(), "STRA\xC3\x9F" "E CAF\xC3\x89");
    EXPECT_EQ(Str("\xC3\x89T\xC3\x89")->ToLowerInvariant()->ToUTF8(), "\xC3\xA9t\xC3\xA9");
    // One unit past ASCII at any place of a text, across the eight-unit steps of the ASCII copy;
    // 0x100 and 0x7F80 have a zero low byte or only high bits set.
    const struct
    {
        char16_t unit;
        const char* utf8;
    } units[] = {{0x7F, "\x7F"}, {0x80, "\xC2\x80"}, {0xE9, "\xC3\xA9"}, {0x100, "\xC4\x80"}, {0x7F80, "\xE7\xBE\x80"}};
    // The lengths fall just below, on and just above multiples of eight, so the odd unit lands in
    // full steps as well as in the remainder after them.
    for (const size_t length : {size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{16}, size_t{17}, size_t{33}})
        for (size_t at = 0; at < length; ++at)
            for (const auto& c : units)
            {
                std::u16string text;
                std::string expected;
                for (size_t i = 0; i < length; ++i)
                {
                    // The filler cycles through the alphabet, so a unit that is dropped or copied
                    // to the wrong place changes the text.
                    const char ascii = static_cast<char>('a' + i % 26);
                    text += i == at ? c.unit : static_cast<char16_t>(ascii);
                    expected += i == at ? std::string(c.utf8) : std::string(1, ascii);
                }
                // For length 9, place 8 and unit 0xE9 the text is "abcdefgh" plus one accented
                // letter: nine units in, ten UTF-8 bytes out.
                EXPECT_EQ(String::FromUTF16(text.data(), static_cast<int32_t>(length))->ToUTF8(), expected) << length << " " << at;
            }
}

TEST_F(VantixTest, CharClassesFollowTheUnicodeCategories)
{
    // Case mapping does not depend on the class flags. U+2160 is neither a letter nor upper case
    // here yet lowers to U+2170, and U+01C5 is neither upper nor lower but maps both ways. A
    // character without a mapping is expected back unchanged.
    struct Case
    {
        char16_t c;
        bool letter, upper, lower;
        char16_t toUpper, toLower;
    } cases[] = {
        {u'a', true, false, true, u'A', u'a'},
        {u'\u00C9', true, true, false, u'\u00C9', u'\u00E9'},
        {u'\u01C5', true, false, false, u'\u01C4', u'\u01C6'}, // title case
        {u'\u02B0', true, false, false, u'\u02B0', u'\u02B0'}, // modifier letter
        {u'\u00AA', true, false, false, u'\u00AA', u'\u00AA'}, // other letter
        {u'\u0663', false, false, false, u'\u0663', u'\u0663'}, // a digit of another script
        {u'\u093F', false, false, false, u'\u093F', u'\u093F'}, // a vowel sign
        {u'\u2160', false, false, false, u'\u2160', u'\u2170'}, // a letter number
        {char16_t(0xD801), false, false, false, char16_t(0xD801), char16_t(0xD801)}, // half of a pair
        {u'7', false, false, false, u'7', u'7'},
    };
    for (const Case& k : cases)
    {
        // Adds the code unit as a number to any failure in this pass, since the checks below do
        // not print it.
        SCOPED_TRACE(int(k.c));
        EXPECT_EQ(System::Char::IsLetter(k.c), k.letter);
        EXPECT_EQ(System::Char::IsUpper(k.c), k.upper);
        EXPECT_EQ(System::Char::IsLower(k.c), k.lower);
        EXPECT_EQ(int(System::Char::ToUpper(k.c)), int(k.toUpper));
        EXPECT_EQ(int(System::Char::ToLower(k.c)), int(k.toLower));
    }
    // Digits of every script count; letter numbers and vowel signs do not.
    for (char16_t c : {u'7', u'\u0663', u'\u00E9'})
        EXPECT_TRUE(System::Char::IsLetterOrDigit(c)) << int(c);
    for (char16_t c : {u'\u2160', u'\u093F', u'_'})
        EXPECT_FALSE(System::Char::IsLetterOrDigit(c)) << int(c);
    for (char16_t c : {u' ', u'\t', u'\r', u'\u0085', u'\u00A0', u'\u3000', u'\u2028'})
        EXPECT_TRUE(System::Char::IsWhiteSpace(c)) << int(c);
    // U+200B has no width but is a format character, so it does not count as white space, and
    // neither does the null unit.
    for (char16_t c : {u'a', u'\u200B', char16_t(0)})
        EXPECT_FALSE(System::Char::IsWhiteSpace(c)) << int(c);
}

TEST_F(VantixTest, FormattingIsInvariant)
{
    struct Case
    {
        // One argument type takes integers, doubles, floats, bools, text and null, and the kind it
        // holds affects the result: 0.1f must print as 0.1, not as the digits it has once widened
        // to double, 0.100000001490116.
        FormatArg value;
        const char* format;
        const char* expected;
    };
    // Some rows mark a boundary. -1 in hex shows the 32-bit two's complement pattern, hence eight
    // digits. 1E+15 and 1E-05 show where the default format changes to an exponent. -0.0001 rounds
    // to zero under "0.00" and loses its minus sign.
    const Case cases[] = {
        {1234567, "N0", "1,234,567"},
        {-1234.5, "N1", "-1,234.5"},
        {2.5, "F0", "3"},       // half away from zero
        {-2.5, "F0", "-3"},
        {0.125, "F2", "0.13"},
        {1.005, "F2", "1.01"},  // decimal rounding after 15 digits
        {42, "D5", "00042"},
        {255, "X", "FF"},
        {-1, "x", "ffffffff"},
        {0.256, "P1", "25.6 %"},
        {1234.5678, "E2", "1.23E+003"},
        {0.1, "", "0.1"},
        {1.0 / 3, "", "0.333333333333333"},
        {1e15, "", "1E+15"},
        {1e-5, "", "1E-05"},
        {0.1f, "", "0.1"},
        {0.1, "R", "0.1"},
        {12.5, "0.00", "12.50"},
        {1234567.891, "#,##0.##", "1,234,567.89"},
        {0.5, "#.#", ".5"},
        {7, "00", "07"},
        {-0.0001, "0.00", "0.00"},
        {true, "", "True"},
        {"text", "", "text"},
        {nullptr, "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatValue(c.value, c.format), c.expected) << c.format << " -> " << c.expected;
    EXPECT_EQ(FormatValue(std::nan(""), ""), "NaN");
    EXPECT_EQ(FormatValue(-HUGE_VAL, ""), "-Infinity");
    // D applies to integers only; a double is refused, not rounded.
    EXPECT_THROW(FormatValue(1.5, "D"), ManagedException);
}

TEST_F(VantixTest, CompositeFormatStrings)
{
    EXPECT_EQ(Format("{0:N0} coins for {1}", 12500, Str("Ann"))->ToUTF8(), "12,500 coins for Ann");
    // The number after the comma is a minimum width: 5 pads "42" with three spaces on the left,
    // and -5 pads on the right.
    EXPECT_EQ(FormatUtf8("[{0,5}|{0,-5}]", {42}), "[   42|42   ]");
    EXPECT_EQ(FormatUtf8("{{literal}} {0}", {Box<int32_t>(3)}), "{literal} 3");
    // 2.25 is exact in binary, so this is a true tie, and rounding away from zero gives 2.3 where
    // rounding to even would give 2.2.
    EXPECT_EQ(FormatUtf8("{0:F1}", {Box<float>(2.25f)}), "2.3");
    EXPECT_EQ(FormatUtf8("{0}", {static_cast<RtObject*>(nullptr)}), "");
    // In order: an index past the single argument, an unclosed item, an index that is no number, a
    // lone closing brace, a missing width and a negative index.
    const char* bad[] = {"{1}", "{0", "{a}", "}", "{0,}", "{-1}"};
    for (const char* f : bad)
        EXPECT_THROW(FormatUtf8(f, {1}), ManagedException) << f;
}

TEST_F(VantixTest, ParsingFollowsIntegerStyle)
{
    EXPECT_EQ(ParseInt32(Str(" -42 ").Get()), -42);
    EXPECT_EQ(ParseInt32(Str("+7").Get()), 7);
    // The magnitude 2^63 is one more than the largest int64_t, so this value fits only as a
    // negative number.
    EXPECT_EQ(ParseInt64(Str("-9223372036854775808").Get()), INT64_MIN);
    const char* formatErrors[] = {"", " ", "1 2", "--1", "0x10", "1.5"};
    for (const char* s : formatErrors)
        EXPECT_THROW(ParseInt32(Str(s).Get()), ManagedException) << s;
    try
    {
        // One more than INT32_MAX. The text is well formed, so the error must be an overflow, and
        // the catch below checks that type.
        ParseInt32(Str("2147483648").Get());
        FAIL();
    }
    catch (const ManagedException& e)
    {
        EXPECT_TRUE(e.Is<System::OverflowException>());
    }
    EXPECT_DOUBLE_EQ(ParseDouble(Str(" 1.5e3").Get()), 1500.0);
    // The comma is accepted neither as a decimal point nor as a group separator.
    EXPECT_THROW(ParseDouble(Str("1,5").Get()), ManagedException);
}

TEST_F(VantixTest, ListBehavesLikeTheManagedOne)
{
    ListRef<int32_t> l = New<List<int32_t>>();
    for (int i = 0; i < 10; ++i)
        l->Add(i);
    EXPECT_EQ(l->Count(), 10);
    EXPECT_GE(l->Capacity(), 10);
    // Taking out the leading 0 and inserting 100 in its place gives 100, 1, 2 ... 9, still ten
    // elements.
    l->RemoveAt(0);
    l->Insert(0, 100);
    EXPECT_EQ((*l)[0], 100);
    // Remove looks for the value 5, not for index 5. Nine elements remain, which makes 8 the last
    // valid index and 9 an error below.
    EXPECT_TRUE(l->Remove(5));
    EXPECT_FALSE(l->Contains(5));
    EXPECT_THROW((*l)[9], ManagedException);
    // Swapped operands sort in descending order; the subtraction cannot overflow with values this
    // small.
    l->Sort([](int a, int b) { return b - a; });
    EXPECT_EQ((*l)[0], 100);
    int sum = 0;
    for (int32_t v : *l)
        sum += v;
    EXPECT_EQ(sum, 100 + 1 + 2 + 3 + 4 + 6 + 7 + 8 + 9);
    // The sort left 100 in front, so the Add happens on the first pass with elements still to
    // visit, and going on over the changed list must throw.
    EXPECT_THROW(
        {
            for (int32_t v : *l)
                if (v == 100)
                    l->Add(1);
        },
        ManagedException);
    ListRef<StringRef> names = New<List<StringRef>>();
    names->Add(Str("a"));
    EXPECT_TRUE(names->Contains(Str("a"))); // strings compare by value
}

TEST_F(VantixTest, DictionaryKeepsInsertionOrderThroughRemovals)
{
    DictionaryRef<StringRef, int32_t> d = New<Dictionary<StringRef, int32_t>>();
    const char* keys[] = {"m", "a", "z", "b", "q"};
    for (int i = 0; i < 5; ++i)
        d->Add(Str(keys[i]), i);
    // Add refuses a key that is present, whereas Set further down overwrites its value.
    EXPECT_THROW(d->Add(Str("a"), 9), ManagedException);
    EXPECT_TRUE(d->Remove(Str("a")));
    // The new key goes to the end and not into the place "a" left, so the order is m, z, b, q, n.
    d->Set(Str("n"), 5);
    d->Set(Str("m"), 50); // replacing keeps the place
    for (int i = 0; i < 40; ++i)
        d->Set(Str(std::to_string(i).c_str()), i); // growth squeezes out the hole
    std::vector<std::string> order;
    for (auto kv : *d)
        order.push_back(kv.key->ToUTF8());
    // Must stop the test on a shorter result, because begin() + 5 below would then be out of
    // range.
    ASSERT_GE(order.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 5),
              (std::vector<std::string>{"m", "z", "b", "q", "n"}));
    EXPECT_EQ(d->Get(Str("m")), 50);
    int32_t v = -1;
    EXPECT_FALSE(d->TryGetValue(Str("a"), v));
    // A failed lookup overwrites the -1 with the default value instead of leaving the variable
    // alone.
    EXPECT_EQ(v, 0);
    try
    {
        d->Get(Str("a"));
        FAIL();
    }
    catch (const ManagedException& e)
    {
        EXPECT_TRUE(e.Is<System::KeyNotFoundException>());
    }
    EXPECT_THROW(d->Set(nullptr, 1), ManagedException); // ArgumentNullException
    // Five letter keys remain and the loop added forty numbers; neither the refused duplicate nor
    // the null key counts.
    EXPECT_EQ(d->Count(), 45);

    // Boxed keys compare by value, as object keys do.
    DictionaryRef<Ref<System::Object>, int32_t> boxed = New<Dictionary<Ref<System::Object>, int32_t>>();
    boxed->Set(reinterpret_cast<System::Object*>(Box<int32_t>(7)), 1);
    EXPECT_TRUE(boxed->ContainsKey(reinterpret_cast<System::Object*>(Box<int32_t>(7))));
    // The class is part of the comparison: a boxed 64-bit 7 is a different key from a boxed 32-bit
    // 7.
    EXPECT_FALSE(boxed->ContainsKey(reinterpret_cast<System::Object*>(Box<int64_t>(7))));
}

TEST_F(VantixTest, SetQueueStackAndNonGenericCollections)
{
    Ref<HashSet<int32_t>> s = New<HashSet<int32_t>>();
    EXPECT_TRUE(s->Add(3));
    EXPECT_FALSE(s->Add(3));
    EXPECT_EQ(s->Count(), 1);
    Ref<Queue<int32_t>> q = New<Queue<int32_t>>();
    for (int i = 0; i < 6; ++i)
        q->Enqueue(i);
    EXPECT_EQ(q->Dequeue(), 0);
    // Adding after a removal must not disturb the order: 0 is already out, so 1 comes next and 6
    // waits at the end.
    q->Enqueue(6);
    int first = q->Dequeue();
    EXPECT_EQ(first, 1);
    Ref<Stack<StringRef>> st = New<Stack<StringRef>>();
    st->Push(Str("a"));
    st->Push(Str("b"));
    EXPECT_EQ(st->Pop()->ToUTF8(), "b");
    // Takes "a", the last element, so that the next Pop meets an empty stack.
    st->Pop();
    EXPECT_THROW(st->Pop(), ManagedException);
    Ref<Queue<int32_t>> empty = New<Queue<int32_t>>();
    EXPECT_THROW(empty->Peek(), ManagedException);

    Ref<System::Collections::Hashtable> h = New<System::Collections::Hashtable>();
    h->Set(reinterpret_cast<System::Object*>(Str("k").Get()), reinterpret_cast<System::Object*>(Box<int32_t>(1)));
    EXPECT_EQ(Unbox<int32_t>(reinterpret_cast<RtObject*>(h->Get(reinterpret_cast<System::Object*>(Str("k").Get())).Get())), 1);
    // A missing key gives null here, while Get on the generic dictionary throws.
    EXPECT_EQ(h->Get(reinterpret_cast<System::Object*>(Str("none").Get())).Get(), nullptr);
    EXPECT_EQ(ClassOf<System::Collections::Hashtable>()->name, "Hashtable");
    EXPECT_TRUE(IsAssignableTo(ClassOf<System::Collections::ArrayList>(), CoreClass(kCoreIList)));
}

namespace
{
// A target for bound handlers: hits adds up the arguments, so the total shows both how often and
// with what value Hit ran.
struct Counter : System::Object
{
    VANTIX_OBJECT(Counter);
    VANTIX_FIELD(int32_t, hits) = 0;
    void Hit(int32_t by) { hits += by; }
};
// Lives as long as the process, so a test has to set it to zero before it counts with it.
int g_Static = 0;
void StaticHit(int32_t by) { g_Static += by; }
} // namespace
VANTIX_DEFINE(Counter, System::Object, "Assembly-CSharp.dll", "Test", "Counter", kTypePublic) {}

TEST_F(VantixTest, MulticastDelegatesRemoveLastOccurrenceAndInvokeASnapshot)
{
    using Handler = System::Delegate<void(int32_t)>;
    Ref<Counter> c = New<Counter>();
    // An event without handlers is a null reference; AddHandler takes the variable itself and
    // replaces what it holds.
    DelegateRef<void(int32_t)> ev;
    auto a = Handler::Bind<&Counter::Hit>(c);
    auto b = Handler::From(&StaticHit);
    AddHandler(ev, a);
    AddHandler(ev, b);
    AddHandler(ev, a);
    EXPECT_EQ(ev->HandlerCount(), 3);
    g_Static = 0;
    ev->Invoke(2);
    // The list is a, b, a: Hit runs twice with 2 and gives 4, StaticHit once and gives 2.
    EXPECT_EQ(c->hits, 4);
    EXPECT_EQ(g_Static, 2);

    // Removing a removes its last occurrence: the list is now a, b.
    RemoveHandler(ev, Handler::Bind<&Counter::Hit>(c));
    // The delegate passed for removal was bound anew, so the match rests on target and method, not
    // on being the same object.
    EXPECT_EQ(ev->HandlerCount(), 2);
    c->hits = 0;
    ev->Invoke(1);
    EXPECT_EQ(c->hits, 1);

    // A handler that changes the event during invocation does not change this invocation.
    Ref<Counter> late = New<Counter>();
    // The lambda below captures nothing and reaches the event through these statics. They point at
    // locals of this test and must not be used after it returns.
    static DelegateRef<void(int32_t)>* s_Event;
    static Ref<Counter>* s_Late;
    s_Event = &ev;
    s_Late = &late;
    AddHandler(ev, Handler::From([](int32_t) { AddHandler(*s_Event, Handler::Bind<&Counter::Hit>(*s_Late)); }));
    ev->Invoke(1);
    EXPECT_EQ(late->hits, 0);
    // The list now holds late once. The lambda adds it again during this call, but that second
    // entry has to wait for the next one, so hits becomes 1 and not 2.
    ev->Invoke(1);
    EXPECT_EQ(late->hits, 1);

    // Lambdas with captures live in a managed closure.
    int32_t factor = 10;
    Ref<Counter> cap = New<Counter>();
    // Both captures are copies; the copied reference lets the handler reach the same counter, and
    // 2 * 10 gives 20.
    auto withCapture = Handler::From([factor, cap](int32_t by) { cap->Hit(by * factor); });
    withCapture->Invoke(2);
    EXPECT_EQ(cap->hits, 20);

    // Removing something absent changes nothing; removing all gives null.
    DelegateRef<void(int32_t)> single = a;
    RemoveHandler(single, b);
    // Compares pointers: the very same delegate must remain, not an equal copy.
    EXPECT_EQ(single.Get(), a.Get());
    RemoveHandler(single, a);
    EXPECT_TRUE(single == nullptr);
    // A call through an event without handlers raises a managed exception, so a caller has to
    // check for null first.
    EXPECT_THROW(single->Invoke(1), ManagedException);
}

TEST_F(VantixTest, NullableBoxesToNullOrValue)
{
    Nullable<int32_t> none;
    EXPECT_FALSE(none.HasValue());
    EXPECT_EQ(none.Box(), nullptr);
    EXPECT_THROW(none.Value(), ManagedException);
    EXPECT_EQ(none.GetValueOrDefault(4), 4);
    Nullable<int32_t> five = 5;
    RtObject* b = five.Box();
    // The box carries the class of the plain value; nothing in it says that it came from a
    // nullable.
    EXPECT_EQ(b->klass, ClassOf<int32_t>());
    EXPECT_EQ(Nullable<int32_t>::Unbox(b).Value(), 5);
    EXPECT_FALSE(Nullable<int32_t>::Unbox(nullptr).HasValue());
    // Unboxing needs the exact type: a boxed int32_t is not widened to int64_t.
    EXPECT_THROW(Nullable<int64_t>::Unbox(b), ManagedException);
    EXPECT_EQ(ClassOf<Nullable<int32_t>>()->name, "Nullable`1");
}

namespace
{
struct CountDown : Enumerator
{
    VANTIX_OBJECT(CountDown);
    // Has to be a field: MoveNext returns at each yield and is entered again for the next value,
    // so a local would lose the count.
    VANTIX_FIELD(int32_t, i) = 0;
    bool MoveNext()
    {
        VANTIX_ITERATOR_BEGIN();
        // Yields 3, 2 and 1 in separate calls, and the call after the last one ends the loop and
        // reports false.
        for (i = 3; i > 0; --i)
            VANTIX_YIELD_RETURN(reinterpret_cast<System::Object*>(Box(i)));
        VANTIX_ITERATOR_END();
    }
};
} // namespace
VANTIX_DEFINE(CountDown, Vantix::Enumerator, "Assembly-CSharp.dll", "Test", "CountDown", kTypePublic)
{
    VANTIX_METHOD_AS(MoveNext, kMethodPublic | kMethodVirtual);
}

TEST_F(VantixTest, EnumeratorRunsThroughTheInterfaceMethods)
{
    Ref<CountDown> e = New<CountDown>();
    RtObject* o = reinterpret_cast<RtObject*>(e.Get());
    std::vector<int> got;
    while (EnumeratorMoveNext(o))
        got.push_back(Unbox<int32_t>(EnumeratorCurrent(o)));
    EXPECT_EQ(got, (std::vector<int>{3, 2, 1}));
    // A finished enumerator stays finished and does not start over at 3.
    EXPECT_FALSE(EnumeratorMoveNext(o));
    EXPECT_TRUE(IsAssignableTo(o->klass, CoreClass(kCoreIEnumerator)));
}

TEST_F(VantixTest, StringBuilderSplitAndJoin)
{
    Ref<StringBuilder> sb = New<StringBuilder>();
    sb->Append("Fare: ")->Append(FormatArg(1234))->Append(u' ');
    // 12.25 is an exact tie and rounds away from zero to 12.3.
    sb->AppendFormat("{0:N1} km", 12.25);
    for (int i = 0; i < 20; ++i)
        sb->Append(Str("\xC3\xA9").Get()); // growth past the first buffer
    sb->Append(static_cast<const String*>(nullptr));
    std::string text = sb->ToString()->ToUTF8();
    // Here the count is in UTF-8 bytes: 18 for the ASCII part and two for the first accented
    // letter.
    EXPECT_EQ(text.substr(0, 20), "Fare: 1234 12.3 km\xC3\xA9");
    // Length counts UTF-16 units, so an accented letter adds one although it takes two bytes. The
    // null append added nothing.
    EXPECT_EQ(sb->Length(), 18 + 20);
    ArrayRef<StringRef> parts = Split(Str("a,b,,c").Get(), u",");
    ASSERT_EQ(parts->Length(), 4);
    // The empty piece between the two commas is kept; passing true below drops it and leaves
    // three.
    EXPECT_EQ((*parts)[2]->length, 0);
    EXPECT_EQ(Split(Str("a,b,,c").Get(), u",", true)->Length(), 3);
    EXPECT_EQ(Join(Str("-").Get(), parts.Get())->ToUTF8(), "a-b--c");
    EXPECT_THROW(Join(Str("-").Get(), nullptr), ManagedException);
}

namespace
{
struct SortItem : System::Object
{
    VANTIX_OBJECT(SortItem);
    VANTIX_FIELD(int32_t, key) = 0;
    // Holds the insertion index, from which key can be computed again. Elements have it at zero or
    // above, so -1 marks a throwaway object that took over an element's memory.
    VANTIX_FIELD(int32_t, check) = 0;
};
} // namespace
VANTIX_DEFINE(SortItem, System::Object, "Assembly-CSharp.dll", "Test", "SortItem", kTypePublic) {}

// The list's elements are its only references while it sorts: a comparison that allocates and
// collects must not free them.
TEST_F(VantixTest, SortWithAnAllocatingComparisonKeepsEveryElementAlive)
{
    constexpr int32_t kCount = 100000;
    ListRef<Ref<SortItem>> l = New<List<Ref<SortItem>>>();
    for (int32_t i = 0; i < kCount; ++i)
    {
        Ref<SortItem> it = New<SortItem>();
        // The product stays below 792 million and fits 32 bits. Since 7919 and 1000 share no
        // factor, each of the 1000 keys occurs exactly 100 times.
        it->key = (i * 7919) % 1000; // many equal keys
        it->check = i;
        l->Add(it);
    }
    int32_t calls = 0;
    l->Sort([&](const Ref<SortItem>& a, const Ref<SortItem>& b) {
        if (++calls % 4096 == 0)
            CollectGarbage();
        New<SortItem>()->check = -1; // same size and kind as the elements: reuses freed ones
        // Keys lie between 0 and 999, so the difference cannot overflow.
        return a->key - b->key;
    });
    // Reuse whatever was freed, then check every element is still what it was.
    for (int32_t i = 0; i < kCount; ++i)
        New<SortItem>()->check = -1;
    int32_t bad = 0;
    for (int32_t i = 0; i < kCount; ++i)
    {
        SortItem* it = (*l)[i].Get();
        // The class is tested first, because the two fields mean something only in a SortItem. For
        // check 3 the key must be 23757 % 1000 = 757.
        if (it->klass != ClassOf<SortItem>() || it->check < 0 || it->key != (it->check * 7919) % 1000)
            ++bad;
        else if (i > 0)
        {
            const SortItem* prev = (*l)[i - 1].Get();
            // With equal keys the smaller insertion index has to come first, which also rules out
            // an element appearing twice in a row.
            EXPECT_TRUE(prev->key < it->key || (prev->key == it->key && prev->check < it->check)) << i; // stable
        }
    }
    EXPECT_EQ(bad, 0);
}
