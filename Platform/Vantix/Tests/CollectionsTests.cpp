// Collections as the managed code uses them: List editing, dictionary comparers, capacity and
// the indexer, views, and enumeration of every collection both ways.
#include <functional>
#include <vector>

#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixMetadata.h"

using namespace Vantix;

namespace
{
// Walks with range-for, while IntsByEnumerator uses the managed protocol; tests compare both to
// show they agree. The forwarding reference also accepts temporaries such as d->Values().
template<class C>
std::vector<int32_t> Ints(C&& c)
{
    std::vector<int32_t> v;
    for (int32_t x : c)
        v.push_back(x);
    return v;
}
template<class C>
std::vector<int32_t> IntsByEnumerator(C& c)
{
    std::vector<int32_t> v;
    auto e = c.GetEnumerator();
    while (e.MoveNext())
        v.push_back(e.Current());
    return v;
}
// True only when f throws a managed exception that Is<E>() accepts. No exception, or a managed one
// of another kind, gives false; any other C++ exception passes through and fails the test.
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
using V = std::vector<int32_t>;
} // namespace

TEST_F(VantixTest, ListEditingOperations)
{
    // Starts at capacity 2 so that the additions below have to grow the storage.
    ListRef<int32_t> l = New<List<int32_t>>(2);
    EXPECT_EQ(l->Capacity(), 2);
    l->AddRange(ArrayRef<int32_t>(System::Array<int32_t>::New(0)));
    for (int32_t i : {5, 1, 4, 1, 3})
        l->Add(i);
    // The source grows while it is being read, so the count must be fixed beforehand: 5 elements
    // become 10, not an endless append.
    l->AddRange(l); // itself: its elements once
    EXPECT_EQ(Ints(*l), (V{5, 1, 4, 1, 3, 5, 1, 4, 1, 3}));
    EXPECT_EQ(l->RemoveAll([](int32_t x) { return x == 1; }), 4);
    EXPECT_EQ(Ints(*l), (V{5, 4, 3, 5, 4, 3}));
    // Index 6 equals the count, which is allowed and appends; index 7 is refused further down.
    l->Insert(6, 9);
    l->InsertRange(1, std::vector<int32_t>{7, 8});
    EXPECT_EQ(Ints(*l), (V{5, 7, 8, 4, 3, 5, 4, 3, 9}));
    // The arguments are start and count: this takes out the 7 and 8 just inserted, and RemoveAt(0)
    // then drops the leading 5.
    l->RemoveRange(1, 2);
    l->RemoveAt(0);
    EXPECT_EQ(Ints(*l), (V{4, 3, 5, 4, 3, 9}));
    EXPECT_EQ(l->IndexOf(3), 1);
    EXPECT_EQ(l->LastIndexOf(3), 4);
    EXPECT_EQ(l->FindIndex([](int32_t x) { return x > 4; }), 2);
    EXPECT_EQ(l->Find([](int32_t x) { return x > 4; }), 5);
    EXPECT_EQ(l->Find([](int32_t x) { return x > 100; }), 0); // default when none
    // Searches from the back: 9 at the end fails the test, so the 3 at index 4 is the answer.
    EXPECT_EQ(l->FindLast([](int32_t x) { return x < 5; }), 3);
    EXPECT_EQ(Ints(*l->FindAll([](int32_t x) { return x % 2 == 1; })), (V{3, 5, 3, 9}));
    l->Reverse();
    EXPECT_EQ(Ints(*l), (V{9, 3, 4, 5, 3, 4}));
    // Only indexes 1 to 3 turn around: 3, 4, 5 become 5, 4, 3 and the rest stays.
    l->Reverse(1, 3);
    EXPECT_EQ(Ints(*l), (V{9, 5, 4, 3, 3, 4}));
    l->Sort();
    EXPECT_EQ(Ints(*l), (V{3, 3, 4, 4, 5, 9}));
    EXPECT_EQ(Ints(*l->GetRange(2, 3)), (V{4, 4, 5}));
    EXPECT_EQ(IntsByEnumerator(*l), Ints(*l));

    // Errors as the managed list raises them.
    EXPECT_TRUE(Raises<System::ArgumentOutOfRangeException>([&] { l->Insert(7, 1); }));
    EXPECT_TRUE(Raises<System::ArgumentOutOfRangeException>([&] { l->RemoveAt(-1); }));
    // Neither number is wrong alone, but 4 + 3 passes the count of 6, hence ArgumentException and
    // not the out-of-range kind.
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { l->RemoveRange(4, 3); }));
    EXPECT_TRUE(Raises<System::ArgumentOutOfRangeException>([&] { New<List<int32_t>>(-1); }));
    EXPECT_TRUE(Raises<System::ArgumentNullException>([&] { l->AddRange(ListRef<int32_t>()); }));
    EXPECT_TRUE(Raises<System::InvalidOperationException>([&] { l->ForEach([&](int32_t) { l->Add(1); }); }));
    // A comparison that edits the list is refused rather than sorting half an old array.
    EXPECT_TRUE(Raises<System::InvalidOperationException>([&] {
        l->Sort([&](int32_t a, int32_t b) {
            // The limit keeps the list from growing without end should the sort fail to stop.
            if (l->Count() < 100)
                l->Add(0);
            return a - b;
        });
    }));
}

// Clearing drops the references a list held, so the collector can free them; lists of plain
// values are cleared by their count alone and fill again as new.
TEST_F(VantixTest, ClearDropsHeldReferencesAndKeepsValueListsUsable)
{
    ListRef<Ref<String>> names = New<List<Ref<String>>>();
    names->Add(Str("ann"));
    names->Add(Str("bo"));
    names->Clear();
    EXPECT_EQ(names->Count(), 0);
    // Reads the storage directly, because with a count of 0 the list's own access would not show
    // whether the old slots were emptied.
    EXPECT_EQ(names->_items->Data()[0].Get(), nullptr);
    EXPECT_EQ(names->_items->Data()[1].Get(), nullptr);

    ListRef<int32_t> fares = New<List<int32_t>>();
    for (int32_t f : {3, 4, 5})
        fares->Add(f);
    const int32_t version = fares->_version;
    fares->Clear();
    EXPECT_EQ(fares->Count(), 0);
    EXPECT_NE(fares->_version, version); // an enumeration open across the clear fails
    fares->Add(9);
    EXPECT_EQ(Ints(*fares), (V{9}));
    // The list holds one element now, so index 1 is out of range although it was valid before the
    // clear.
    EXPECT_TRUE(Raises<System::ArgumentOutOfRangeException>([&] { fares->At(1); }));
}

TEST_F(VantixTest, SortIsStableAndToleratesInconsistentComparisons)
{
    ListRef<StringRef> l = New<List<StringRef>>();
    const char* words[] = {"pear", "fig", "apple", "kiwi", "plum", "date", "lime", "yam", "banana", "cherry",
                           "grape", "melon", "lemon", "olive", "peach", "quince", "sloe", "ugli", "nut", "bean"};
    for (const char* w : words)
        l->Add(Str(w));
    // Compares lengths only, so many words tie. Ties must keep the order of insertion: fig, yam,
    // nut, as in the array above.
    l->Sort([](const StringRef& a, const StringRef& b) { return a->length - b->length; });
    std::vector<std::string> got;
    for (const StringRef& s : *l)
        got.push_back(s->ToUTF8());
    EXPECT_EQ(got, (std::vector<std::string>{"fig", "yam", "nut", "pear", "kiwi", "plum", "date", "lime", "sloe",
                                             "ugli", "bean", "apple", "grape", "melon", "lemon", "olive", "peach",
                                             "banana", "cherry", "quince"}));
    // A comparison that answers at random must not read or write outside the list.
    uint32_t seed = 1;
    l->Sort([&](const StringRef&, const StringRef&) {
        // A fixed seed makes the answers repeatable, and unsigned overflow wraps by definition.
        // The result is -1, 0 or 1: the first seed is 1103527590, its upper half 16838, and 16838
        // % 3 - 1 = 1.
        seed = seed * 1103515245u + 12345u;
        return static_cast<int32_t>(seed >> 16) % 3 - 1;
    });
    EXPECT_EQ(l->Count(), 20);
    // The words are all different, so a count of 20 with every word present means that none was
    // lost or doubled.
    for (const char* w : words)
        EXPECT_TRUE(l->Contains(Str(w))) << w;
}

TEST_F(VantixTest, DictionaryIndexerCapacityAndTryAdd)
{
    DictionaryRef<StringRef, int32_t> d = New<Dictionary<StringRef, int32_t>>(10);
    EXPECT_GE(d->Capacity(), 10);
    (*d)[Str("a")] = 1; // assignment adds
    (*d)[Str("b")] = 2;
    (*d)[Str("a")] = 3; // and replaces in place
    (*d)[Str("b")] += 5;
    // Reads and writes through the indexer: 2 + 5 = 7, then 8.
    ++(*d)[Str("b")];
    EXPECT_EQ(static_cast<int32_t>((*d)[Str("a")]), 3);
    EXPECT_EQ(d->Get(Str("b")), 8);
    // Only reading a missing key raises, since assigning to one adds it. The conversion to int32_t
    // is what forces the read.
    EXPECT_TRUE(Raises<System::KeyNotFoundException>([&] { int32_t x = (*d)[Str("zz")]; (void)x; }));
    EXPECT_TRUE(d->TryAdd(Str("c"), 4));
    // A refused TryAdd leaves the stored value alone, so c stays 4.
    EXPECT_FALSE(d->TryAdd(Str("c"), 5));
    EXPECT_EQ(d->Get(Str("c")), 4);
    int32_t removed = 0;
    EXPECT_TRUE(d->Remove(Str("a"), removed));
    EXPECT_EQ(removed, 3);
    EXPECT_TRUE(d->ContainsValue(8));
    const int32_t capacity = d->EnsureCapacity(100);
    EXPECT_EQ(capacity, d->Capacity());
    EXPECT_GE(d->Capacity(), 100);
    EXPECT_EQ(d->Get(Str("b")), 8); // a rebuild keeps entries and order
    std::vector<std::string> keys;
    for (const StringRef& k : d->Keys())
        keys.push_back(k->ToUTF8());
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(Ints(d->Values()), (V{8, 4}));
    EXPECT_TRUE(d->Keys().Contains(Str("c")));
    EXPECT_EQ(d->Values().Count(), 2);
    // Setting a key that is not there yet changes the dictionary under the open walk, which must
    // raise instead of going on.
    EXPECT_TRUE(Raises<System::InvalidOperationException>([&] {
        for (const StringRef& k : d->Keys())
            d->Set(Str((k->ToUTF8() + "x").c_str()), 0);
    }));
    // Clear keeps the storage: no lookup finds an old key, and refilling needs no growth.
    DictionaryRef<StringRef, int32_t> cleared = New<Dictionary<StringRef, int32_t>>();
    cleared->Add(Str("a"), 1);
    cleared->Add(Str("b"), 2);
    const int32_t before = cleared->Capacity();
    cleared->Clear();
    EXPECT_EQ(cleared->Count(), 0);
    EXPECT_EQ(cleared->Capacity(), before);
    EXPECT_FALSE(cleared->ContainsKey(Str("b")));
    EXPECT_TRUE(Ints(cleared->Values()).empty());
    // The key from before the clear counts as new and takes the first place, so the values come
    // out as 3, 4.
    cleared->Add(Str("b"), 3);
    cleared->Add(Str("c"), 4);
    EXPECT_EQ(cleared->Get(Str("b")), 3);
    EXPECT_EQ(Ints(cleared->Values()), (V{3, 4}));
    EXPECT_EQ(cleared->Capacity(), before);
    // Managed protocol over the pairs.
    std::vector<std::string> pairs;
    auto e = d->GetEnumerator();
    while (e.MoveNext())
        pairs.push_back(e.Current().Key()->ToUTF8() + "=" + std::to_string(e.Current().Value()));
    // Only the first pair is checked, because the interrupted walk above may have left an extra
    // key behind b and c. For the same reason the count below is compared with d's own.
    EXPECT_EQ(pairs.front(), "b=8");
    EXPECT_TRUE(Raises<System::ArgumentOutOfRangeException>([&] { New<Dictionary<int32_t, int32_t>>(-1); }));
    // Pairs are registered value types, so they can be list elements.
    ListRef<KeyValuePair<StringRef, int32_t>> kv = New<List<KeyValuePair<StringRef, int32_t>>>();
    for (auto p : *d)
        kv->Add(p);
    EXPECT_EQ(kv->Count(), d->Count());
    // The extra parentheses keep the preprocessor from splitting the macro argument at the
    // template's comma. The name ends in the number of type parameters, as managed metadata writes
    // generic types.
    EXPECT_EQ((ClassOf<KeyValuePair<StringRef, int32_t>>()->name), "KeyValuePair`2");
}

TEST_F(VantixTest, CaseInsensitiveComparerSurvivesACopy)
{
    auto ci = StringComparer::OrdinalIgnoreCase();
    DictionaryRef<StringRef, int32_t> d = New<Dictionary<StringRef, int32_t>>(0, ci);
    d->Add(Str("Content-Type"), 1);
    d->Add(Str("\xC3\xA9t\xC3\xA9"), 2); // non-ASCII letters fold too
    EXPECT_TRUE(d->ContainsKey(Str("content-TYPE")));
    EXPECT_TRUE(d->ContainsKey(Str("\xC3\x89T\xC3\x89")));
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { d->Add(Str("CONTENT-TYPE"), 3); }));
    // One letter short: folding case must not turn into matching prefixes.
    EXPECT_FALSE(d->ContainsKey(Str("content-typ")));

    // A copy made as the game's clone helpers make it: the source's count and comparer.
    DictionaryRef<StringRef, int32_t> copy = New<Dictionary<StringRef, int32_t>>(d->Count(), d->GetComparer());
    for (auto kv : *d)
        copy->Add(kv.Key(), kv.Value());
    // Compares the objects' addresses: the copy must hold the very comparer it was given, not one
    // that merely behaves alike.
    EXPECT_EQ(copy->GetComparer().Get(), ci.Get());
    EXPECT_EQ(copy->Get(Str("CONTENT-type")), 1);
    // Growth rehashes through the same comparer.
    for (int i = 0; i < 50; ++i)
        copy->Set(Str(("Key" + std::to_string(i)).c_str()), i);
    // Found in another case than it was stored, which needs both the hash and the equality to
    // ignore case after the table has grown.
    EXPECT_EQ(copy->Get(Str("key49")), 49);
    EXPECT_EQ(copy->Get(Str("content-type")), 1);

    // The default comparer stays ordinal.
    DictionaryRef<StringRef, int32_t> plain = New<Dictionary<StringRef, int32_t>>();
    plain->Add(Str("a"), 1);
    EXPECT_FALSE(plain->ContainsKey(Str("A")));
    EXPECT_EQ(plain->GetComparer().Get(), StringComparer::Ordinal().Get());

    Ref<HashSet<StringRef>> set = New<HashSet<StringRef>>(ci);
    EXPECT_TRUE(set->Add(Str("Taxi")));
    EXPECT_FALSE(set->Add(Str("TAXI")));
    // By plain ordinal order BANANA would come first, as 'B' (66) is below 'a' (97).
    EXPECT_LT(StringComparer::CompareIgnoreCase(Str("apple").Get(), Str("BANANA").Get()), 0);
}

TEST_F(VantixTest, SetQueueAndStackEnumerateInTheirOrder)
{
    // The second 5 is ignored and the first keeps its place in the order.
    Ref<HashSet<int32_t>> s = New<HashSet<int32_t>>(std::vector<int32_t>{5, 3, 5, 9, 1});
    EXPECT_EQ(Ints(*s), (V{5, 3, 9, 1}));
    EXPECT_EQ(IntsByEnumerator(*s), (V{5, 3, 9, 1}));
    // The union appends only the missing 2, giving 5, 3, 9, 1, 2; removing 5 then leaves the
    // others in order.
    s->UnionWith(std::vector<int32_t>{2, 3});
    s->ExceptWith(std::vector<int32_t>{5});
    EXPECT_EQ(Ints(*s), (V{3, 9, 1, 2}));
    // Drops 9 and keeps the set's own order, not the argument's.
    s->IntersectWith(std::vector<int32_t>{1, 2, 3, 4});
    EXPECT_EQ(Ints(*s), (V{3, 1, 2}));
    // Neither the order nor the repeated 3 in the argument matters.
    EXPECT_TRUE(s->SetEquals(std::vector<int32_t>{2, 1, 3, 3}));
    EXPECT_TRUE(s->Overlaps(std::vector<int32_t>{7, 1}));
    // Removes 3 and 2, so 1 is left for the walk below.
    EXPECT_EQ(s->RemoveWhere([](int32_t x) { return x > 1; }), 2);
    EXPECT_TRUE(Raises<System::InvalidOperationException>([&] {
        for (int32_t x : *s)
            s->Add(x + 10);
    }));

    Ref<Queue<int32_t>> q = New<Queue<int32_t>>();
    for (int i = 0; i < 4; ++i)
        q->Enqueue(i);
    // Takes out 0 and 1, so the front of the queue is no longer at the start of the storage when
    // 4, 5 and 6 go in.
    q->Dequeue();
    q->Dequeue();
    for (int i = 4; i < 7; ++i)
        q->Enqueue(i); // wraps around the ring
    EXPECT_EQ(Ints(*q), (V{2, 3, 4, 5, 6}));
    EXPECT_EQ(IntsByEnumerator(*q), (V{2, 3, 4, 5, 6}));
    EXPECT_TRUE(q->Contains(6));
    int32_t out = -1;
    EXPECT_TRUE(q->TryPeek(out));
    EXPECT_EQ(out, 2);
    q->Clear();
    // A failed TryDequeue still writes its output: the 2 left by TryPeek is replaced with the
    // default 0.
    EXPECT_FALSE(q->TryDequeue(out));
    EXPECT_EQ(out, 0);

    Ref<Stack<int32_t>> st = New<Stack<int32_t>>();
    for (int i = 0; i < 5; ++i)
        st->Push(i);
    EXPECT_EQ(Ints(*st), (V{4, 3, 2, 1, 0})); // top first
    EXPECT_EQ(IntsByEnumerator(*st), (V{4, 3, 2, 1, 0}));
    // The array has the order of enumeration, so index 0 is the top and not the first value
    // pushed.
    EXPECT_EQ(st->ToArray()->Data()[0], 4);
    EXPECT_TRUE(st->TryPop(out));
    EXPECT_EQ(out, 4);
    auto e = st->GetEnumerator();
    EXPECT_TRUE(Raises<System::InvalidOperationException>([&] { e.Current(); })); // before MoveNext
    e.MoveNext();
    // The first MoveNext was valid; a push after it invalidates the open enumerator, so the next
    // step raises.
    st->Push(9);
    EXPECT_TRUE(Raises<System::InvalidOperationException>([&] { e.MoveNext(); }));
}
