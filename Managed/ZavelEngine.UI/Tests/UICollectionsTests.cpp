// The UI library's pools and indexed list: counts, reuse, the double-release check, and the
// index staying in step with the list through every change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Managed/ZavelEngine.UI/Core/UICollections.h"
#include "Managed/ZavelEngine.UI/Tests/UITestSupport.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixException.h"

using namespace ZavelEngine::UI;
using Vantix::Ref;
using Vantix::Str;

namespace
{
using IntList = System::Collections::Generic::List<int32_t>;
using Texts = IndexedList<System::String>;

// Turns container state into values that one equality check can compare: a list becomes a string,
// a thrown exception its class name, and the pool's complaints a running count taken from the
// fixture's log.
class UICollectionsTest : public UIFixture
{
protected:
    // The list's items as text, and whether every item's index entry is its position.
    static std::string Items(Texts& list)
    {
        // A "!" follows an item whose index entry differs from its position, so comparing with a
        // plain "adc" checks contents, order and index together. If d sat at position 1 but was
        // still indexed at 3, the result would be "ad!c".
        std::string out;
        for (int32_t i = 0; i < list.GetCount(); ++i)
        {
            out += list.GetItem(i)->ToUTF8();
            if (list.IndexOf(list.GetItem(i)) != i)
                out += "!";
        }
        return out;
    }
    // Takes a plain function pointer, so the bodies passed in cannot capture and reach outside
    // objects only through statics. An empty result means nothing was thrown; exceptions other
    // than managed ones pass through to the test.
    static std::string Raised(void (*body)(Texts&), Texts& list)
    {
        try
        {
            body(list);
        }
        catch (const Vantix::ManagedException& e)
        {
            return rt_class_get_name(e.Class());
        }
        return "";
    }
    // The count is cumulative within a test, so each expected error raises the next expectation by
    // one.
    int Errors() const { return m_Log.Count("already released to pool"); }
};

TEST_F(UICollectionsTest, ThePoolCountsReusesAndReportsOnlyAnImmediateSecondRelease)
{
    // Static because the pool's callbacks capture nothing; set to zero separately so that a
    // repeated run in the same process starts afresh.
    static int s_Got = 0, s_Released = 0;
    s_Got = s_Released = 0;
    ObjectReusePool<IntList> pool([](Ref<IntList>) { ++s_Got; }, [](Ref<IntList> l) { ++s_Released; l->Clear(); });
    EXPECT_EQ(pool.GetCountAll(), 0);
    EXPECT_EQ(pool.GetCountActive(), 0);
    EXPECT_EQ(pool.GetCountInactive(), 0);

    Ref<IntList> a = pool.Get();
    EXPECT_EQ(pool.GetCountAll(), 1);
    EXPECT_EQ(pool.GetCountActive(), 1);
    EXPECT_EQ(pool.GetCountInactive(), 0);
    a->Add(7);
    pool.Release(a);
    EXPECT_EQ(pool.GetCountActive(), 0);
    EXPECT_EQ(pool.GetCountInactive(), 1);
    EXPECT_EQ(pool.Get().Get(), a.Get()) << "the released element comes back, nothing new is made";
    EXPECT_EQ(pool.GetCountAll(), 1);
    EXPECT_EQ(a->Count(), 0) << "the release action ran";
    EXPECT_EQ(s_Got, 2);
    EXPECT_EQ(s_Released, 1);

    // The first list is still out, so this Get makes a second one and the pool's total becomes 2.
    Ref<IntList> b = pool.Get();
    pool.Release(a);
    pool.Release(b);
    // Only the most recently released element is compared, and that is b here. Three entries now
    // stand against two lists made, which puts the active count at 2 - 3 = -1.
    pool.Release(a); // a, b, a: not detected
    EXPECT_EQ(Errors(), 0);
    pool.Release(a); // a twice in a row
    EXPECT_EQ(Errors(), 1);
    EXPECT_LT(pool.GetCountActive(), 0) << "more came back than the pool made";

    Ref<IntList> list = ListReusePool<int32_t>::Get();
    list->Add(3);
    ListReusePool<int32_t>::Release(list);
    Ref<IntList> again = ListReusePool<int32_t>::Get();
    EXPECT_EQ(again.Get(), list.Get());
    EXPECT_EQ(again->Count(), 0);
    ListReusePool<int32_t>::Release(again);
    ListReusePool<int32_t>::Release(again); // a list pool is such a pool: the same check applies
    EXPECT_EQ(Errors(), 2);
    // The repeated release was logged but still stored, so two Gets in a row hand out the same
    // list.
    EXPECT_EQ(ListReusePool<int32_t>::Get().Get(), again.Get());
    EXPECT_EQ(ListReusePool<int32_t>::Get().Get(), again.Get());
}

TEST_F(UICollectionsTest, TheIndexedListKeepsEachItemsPositionThroughEveryChange)
{
    Ref<System::String> a = Str("a"), b = Str("b"), c = Str("c"), d = Str("d"), e = Str("e");
    Texts list;
    for (auto& item : {a, b, c, d})
        list.Add(item);
    EXPECT_EQ(Items(list), "abcd");

    // Removal moves d from position 3 into b's slot 1, so d's index entry must change with it.
    EXPECT_TRUE(list.Remove(b));
    EXPECT_EQ(Items(list), "adc") << "the last item fills the gap";
    EXPECT_EQ(list.IndexOf(d), 1);
    EXPECT_EQ(list.IndexOf(b), -1);
    EXPECT_FALSE(list.Remove(b));
    list.RemoveAt(2);
    EXPECT_EQ(Items(list), "ad") << "removing the last keeps the order";

    list.AddUnique(b);
    // Replacing d at position 1 must also drop d's index entry, which the Contains check below
    // confirms.
    list.SetItem(1, e);
    EXPECT_EQ(Items(list), "aeb");
    EXPECT_TRUE(list.Contains(e));
    EXPECT_FALSE(list.Contains(d));
    // A duplicate is refused here with false, whereas Add throws for one.
    EXPECT_FALSE(list.AddUnique(a));
    EXPECT_EQ(Items(list), "aeb");
    EXPECT_FALSE(list.IsReadOnly());

    // Three items copied from offset 1 fill slots 1 to 3 and leave slot 0 null.
    Vantix::ArrayRef<Ref<System::String>> copy = System::Array<Ref<System::String>>::New(4);
    list.CopyTo(copy, 1);
    EXPECT_EQ((*copy)[0].Get(), nullptr);
    EXPECT_EQ((*copy)[1].Get(), a.Get());
    EXPECT_EQ((*copy)[3].Get(), b.Get());

    // The operands are swapped, which gives descending order.
    list.Sort([](const Ref<System::String>& x, const Ref<System::String>& y) { return y->ToUTF8().compare(x->ToUTF8()); });
    EXPECT_EQ(Items(list), "eba") << "sorted and indexed again";

    list.RemoveAll([](const Ref<System::String>& s) { return s->ToUTF8() != "b"; });
    EXPECT_EQ(Items(list), "b");
    list.RemoveAll([](const Ref<System::String>&) { return true; });
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(UICollectionsTest, TheIndexedListRefusesWhatItCannotDoBeforeChangingAnything)
{
    // Static so that the captureless bodies below can add the very string the list already holds.
    static Ref<System::String> s_A;
    s_A = Str("a");
    Texts list;
    list.Add(s_A);
    const struct
    {
        const char* what;
        void (*body)(Texts&);
        const char* exception;
    } cases[] = {
        {"a second Add", [](Texts& l) { l.Add(s_A); }, "ArgumentException"},
        {"Insert", [](Texts& l) { l.Insert(0, Str("x")); }, "NotSupportedException"},
        {"enumeration", [](Texts& l) { l.GetEnumerator(); }, "NotImplementedException"},
        {"GetItem past the end", [](Texts& l) { l.GetItem(1); }, "ArgumentOutOfRangeException"},
        {"SetItem past the end", [](Texts& l) { l.SetItem(1, Str("x")); }, "ArgumentOutOfRangeException"},
        {"RemoveAt below 0", [](Texts& l) { l.RemoveAt(-1); }, "ArgumentOutOfRangeException"},
    };
    // The cases share one list, so each refusal must leave both contents and index intact for the
    // next.
    for (const auto& c : cases)
    {
        EXPECT_EQ(Raised(c.body, list), c.exception) << c.what;
        EXPECT_EQ(Items(list), "a") << c.what;
    }
    // The static outlives the test, so its reference is dropped here.
    s_A = nullptr;
}
} // namespace
