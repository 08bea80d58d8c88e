// LINQ-style helpers: results, order, errors as the managed library gives them.
#include <cmath>
#include <functional>
#include <vector>

#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixLinq.h"

using namespace Vantix;

namespace
{
using V = std::vector<int32_t>;
// Copies a managed list or array into a vector, so that one comparison covers length, order and
// values.
template<class C>
V Ints(const C& c)
{
    V v;
    for (int32_t x : *c)
        v.push_back(x);
    return v;
}
// True only if f throws a managed exception that Is<E> accepts. Finishing normally and raising
// another managed error both give false; any other C++ exception passes through to the caller.
template<class E>
bool Raises(const std::function<void()>& f)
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
// With no values the result is an empty list, not a null one, and the error checks below depend on
// that difference.
ListRef<int32_t> Make(std::initializer_list<int32_t> xs)
{
    ListRef<int32_t> l = New<List<int32_t>>();
    for (int32_t x : xs)
        l->Add(x);
    return l;
}

struct Fare : System::Object
{
    VANTIX_OBJECT(Fare);
    VANTIX_FIELD(StringRef, district);
    VANTIX_FIELD(int32_t, amount) = 0;
};
Ref<Fare> MakeFare(const char* district, int32_t amount)
{
    Ref<Fare> f = New<Fare>();
    f->district = Str(district);
    f->amount = amount;
    return f;
}
} // namespace
VANTIX_DEFINE(Fare, System::Object, "Assembly-CSharp.dll", "Test", "Fare", kTypePublic)
{}

TEST_F(VantixTest, LinqFiltersProjectsAndAggregates)
{
    ListRef<int32_t> l = Make({4, 8, 15, 16, 23, 42});
    EXPECT_EQ(Ints(Linq::Where(l, [](int32_t x) { return x % 2 == 0; })), (V{4, 8, 16, 42}));
    // A predicate with two parameters also gets the zero-based position; 23 and 42 stand at 4 and
    // 5.
    EXPECT_EQ(Ints(Linq::Where(l, [](int32_t, int32_t i) { return i >= 4; })), (V{23, 42}));
    EXPECT_EQ(Ints(Linq::Select(l, [](int32_t x) { return x / 2; })), (V{2, 4, 7, 8, 11, 21}));
    ListRef<StringRef> texts = Linq::Select(l, [](int32_t x) { return Str(std::to_string(x).c_str()); });
    EXPECT_EQ(texts->At(2)->ToUTF8(), "15");
    EXPECT_TRUE(Linq::Any(l));
    EXPECT_FALSE(Linq::Any(Make({})));
    EXPECT_TRUE(Linq::Any(l, [](int32_t x) { return x > 40; }));
    // The very first element fails, as 4 is not greater than 4.
    EXPECT_FALSE(Linq::All(l, [](int32_t x) { return x > 4; }));
    EXPECT_TRUE(Linq::Contains(l, 23));
    EXPECT_EQ(Linq::Count(l, [](int32_t x) { return x > 10; }), 4);
    EXPECT_EQ(Linq::Sum(l), 108);
    // The selector widens before it multiplies, because 42 * 1000000000 would not fit 32 bits; the
    // sum is then 64-bit too.
    EXPECT_EQ(Linq::Sum(l, [](int32_t x) { return static_cast<int64_t>(x) * 1000000000; }), 108000000000);
    EXPECT_DOUBLE_EQ(Linq::Average(l), 18.0);
    EXPECT_EQ(Linq::Max(l), 42);
    // With a selector the result is the selected value, -42, and not the element 42 it came from.
    EXPECT_EQ(Linq::Min(l, [](int32_t x) { return -x; }), -42);
    EXPECT_EQ(Linq::First(l), 4);
    EXPECT_EQ(Linq::First(l, [](int32_t x) { return x > 15; }), 16);
    // Without a match this gives the default, 0, which a caller cannot tell from a real 0 in the
    // source.
    EXPECT_EQ(Linq::FirstOrDefault(l, [](int32_t x) { return x > 99; }), 0);
    EXPECT_EQ(Linq::Last(l, [](int32_t x) { return x < 20; }), 16);
    EXPECT_EQ(Linq::LastOrDefault(Make({})), 0);
    EXPECT_EQ(Linq::Single(Make({7})), 7);
    EXPECT_EQ(Linq::ElementAt(l, 3), 16);
    EXPECT_EQ(Linq::Aggregate(l, [](int32_t a, int32_t b) { return a > b ? a : b; }), 42);
    // With a seed the result may have another type than the elements: the last digits 4, 8, 5, 6,
    // 3, 2 are joined into text.
    EXPECT_EQ(Linq::Aggregate(l, std::string(), [](std::string s, int32_t x) { return s + std::to_string(x % 10); }), "485632");
    EXPECT_EQ(Linq::ToArray(l)->Length(), 6);
    // Arrays, dictionary views and C++ ranges are sources too.
    DictionaryRef<StringRef, int32_t> d = Linq::ToDictionary(l, [](int32_t x) { return Str(std::to_string(x).c_str()); });
    // Only a key selector was given, so the elements themselves became the values.
    EXPECT_EQ(d->Get(Str("23")), 23);
    EXPECT_EQ(Linq::Sum(d->Values()), 108);
    EXPECT_EQ(Linq::Count(Linq::ToArray(l)), 6);
    EXPECT_EQ(Linq::Max(std::vector<double>{1.5, std::nan(""), 2.5}), 2.5); // NaN orders first

    // Errors.
    EXPECT_TRUE(Raises<System::InvalidOperationException>([] { Linq::First(Make({})); }));
    EXPECT_TRUE(Raises<System::InvalidOperationException>([&] { Linq::First(l, [](int32_t x) { return x > 99; }); }));
    EXPECT_TRUE(Raises<System::InvalidOperationException>([] { Linq::Max(Make({})); }));
    EXPECT_TRUE(Raises<System::InvalidOperationException>([] { Linq::Average(Make({})); }));
    EXPECT_TRUE(Raises<System::InvalidOperationException>([] { Linq::Single(Make({1, 2})); }));
    // The sum of 32-bit values is itself 32-bit and checked: one past INT32_MAX raises an error
    // instead of wrapping.
    EXPECT_TRUE(Raises<System::OverflowException>([] { Linq::Sum(Make({INT32_MAX, 1})); }));
    // A null source is an argument error, unlike an empty one, for which First and Max report an
    // invalid operation.
    EXPECT_TRUE(Raises<System::ArgumentNullException>([] { Linq::Count(ListRef<int32_t>()); }));
    EXPECT_TRUE(Raises<System::ArgumentOutOfRangeException>([&] { Linq::ElementAt(l, 6); }));
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { Linq::ToDictionary(Make({1, 1}), [](int32_t x) { return x; }); }));
    // Min and Max of references skip nulls and give null when there is nothing.
    ListRef<StringRef> names = New<List<StringRef>>();
    // No strings at all gives null, whereas Max over an empty list of integers throws.
    EXPECT_EQ(Linq::Max(names).Get(), nullptr);
    names->Add(nullptr);
    names->Add(Str("b"));
    names->Add(Str("a"));
    EXPECT_EQ(Linq::Min(names)->ToUTF8(), "a");
}

TEST_F(VantixTest, LinqSetOperationsKeepFirstSeenOrder)
{
    ListRef<int32_t> a = Make({5, 1, 5, 3, 9, 1, 7});
    ListRef<int32_t> b = Make({9, 2, 1});
    EXPECT_EQ(Ints(Linq::Distinct(a)), (V{5, 1, 3, 9, 7}));
    // Except also removes repeats: 5 occurs twice in a but once in the result.
    EXPECT_EQ(Ints(Linq::Except(a, b)), (V{5, 3, 7}));
    // The order comes from the first source, so 1 precedes 9 although b lists 9 first.
    EXPECT_EQ(Ints(Linq::Intersect(a, b)), (V{1, 9}));
    EXPECT_EQ(Ints(Linq::Union(a, b)), (V{5, 1, 3, 9, 7, 2}));
    EXPECT_EQ(Ints(Linq::Concat(b, a)), (V{9, 2, 1, 5, 1, 5, 3, 9, 1, 7}));
    EXPECT_EQ(Ints(Linq::Take(a, 3)), (V{5, 1, 5}));
    // A negative count takes nothing and is no error; skipping past the end is equally harmless.
    EXPECT_EQ(Ints(Linq::Take(a, -1)), (V{}));
    EXPECT_EQ(Ints(Linq::Skip(a, 5)), (V{1, 7}));
    EXPECT_EQ(Ints(Linq::Skip(a, 50)), (V{}));
    EXPECT_EQ(Ints(Linq::TakeWhile(a, [](int32_t x) { return x != 3; })), (V{5, 1, 5}));
    // The predicate is no longer asked once it has failed at 3, so 9, 1 and 7 stay although they
    // would satisfy it.
    EXPECT_EQ(Ints(Linq::SkipWhile(a, [](int32_t x) { return x != 3; })), (V{3, 9, 1, 7}));
    EXPECT_EQ(Ints(Linq::Reverse(b)), (V{1, 2, 9}));
    EXPECT_TRUE(Linq::SequenceEqual(b, std::vector<int32_t>{9, 2, 1}));
    // A matching prefix is not enough; the lengths must agree as well.
    EXPECT_FALSE(Linq::SequenceEqual(b, std::vector<int32_t>{9, 2}));
    // Strings compare by value, and a comparer can change that.
    ListRef<StringRef> s = Linq::Select(std::vector<const char*>{"Cab", "cab", "Bus", "CAB"}, [](const char* c) { return Str(c); });
    EXPECT_EQ(Linq::Distinct(s)->Count(), 4);
    // Ignoring case, the three spellings of "cab" fall together and "Bus" is the other one.
    EXPECT_EQ(Linq::Distinct(s, StringComparer::OrdinalIgnoreCase())->Count(), 2);
    // Without a comparer only the exact "cab" is removed; "Cab", "Bus" and "CAB" remain.
    EXPECT_EQ(Linq::Except(s, std::vector<StringRef>{Str("cab")})->Count(), 3);
}

TEST_F(VantixTest, LinqOrderingIsStableAndGroupsKeepKeyOrder)
{
    // Three fares share the amount 30, in the order Docks, Centre, Airport, which lets the sorts
    // below show whether ties keep their order.
    ListRef<Ref<Fare>> fares = New<List<Ref<Fare>>>();
    fares->Add(MakeFare("Docks", 30));
    fares->Add(MakeFare("Airport", 50));
    fares->Add(MakeFare("Docks", 10));
    fares->Add(MakeFare("Centre", 30));
    fares->Add(MakeFare("Airport", 30));
    auto amounts = [](const ListRef<Ref<Fare>>& l) {
        std::vector<std::string> v;
        for (const Ref<Fare>& f : *l)
            v.push_back(f->district->ToUTF8() + std::to_string(f->amount));
        return v;
    };
    EXPECT_EQ(amounts(Linq::OrderBy(fares, [](const Ref<Fare>& f) { return f->amount; })),
              (std::vector<std::string>{"Docks10", "Docks30", "Centre30", "Airport30", "Airport50"}));
    // Not the ascending result reversed: the three fares of 30 keep their source order here too.
    EXPECT_EQ(amounts(Linq::OrderByDescending(fares, [](const Ref<Fare>& f) { return f->amount; })),
              (std::vector<std::string>{"Airport50", "Docks30", "Centre30", "Airport30", "Docks10"}));
    // A key selector that allocates: keys are kept where the collector sees them.
    auto byName = Linq::OrderBy(fares, [](const Ref<Fare>& f) {
        // Collects before each key is made, so keys from earlier calls have to survive until the
        // sort compares them.
        CollectGarbage();
        return f->district->ToLowerInvariant();
    });
    EXPECT_EQ(amounts(byName), (std::vector<std::string>{"Airport50", "Airport30", "Centre30", "Docks30", "Docks10"}));
    // The amounts 10, 30 and 50 all leave 10 when divided by 20, so the comparer sees only ties
    // and the first fare added stays in front.
    auto custom = Linq::OrderBy(fares, [](const Ref<Fare>& f) { return f->amount; },
                                [](int32_t a, int32_t b) { return (a % 20) - (b % 20); });
    EXPECT_EQ(amounts(custom).front(), "Docks30");

    auto groups = Linq::GroupBy(fares, [](const Ref<Fare>& f) { return f->district; });
    std::vector<std::string> keys;
    // Groups come in the order their keys first appear: Docks 30 + 10 = 40, Airport 50 + 30 = 80,
    // Centre 30.
    for (auto kv : *groups)
        keys.push_back(kv.Key()->ToUTF8() + ":" + std::to_string(Linq::Sum(kv.Value(), [](const Ref<Fare>& f) { return f->amount; })));
    EXPECT_EQ(keys, (std::vector<std::string>{"Docks:40", "Airport:80", "Centre:30"}));
    EXPECT_EQ(Linq::OfType<Fare>(Linq::Select(fares, [](const Ref<Fare>& f) { return Ref<System::Object>(f); }))->Count(), 5);
    EXPECT_EQ(Linq::Max(fares, [](const Ref<Fare>& f) { return f->amount; }), 50);
}
