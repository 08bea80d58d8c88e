// LINQ-style helpers over any collection: a Ref to a List, Dictionary, HashSet, Queue, Stack or
// array, a dictionary's Keys()/Values(), or a C++ range. They run at once and return new managed
// collections (no deferred execution): `Linq::Where(cars, pred)` is `cars.Where(pred).ToList()`.
// Chain by nesting: Linq::Select(Linq::Where(cars, isFree), getName).
//
// Semantics follow the managed library: First/Single/Min/Max/Average of an empty sequence raise
// InvalidOperationException (Min/Max of references give null instead), integer sums are checked
// (OverflowException), OrderBy and OrderByDescending are stable, Distinct/Except/Intersect/Union
// keep first-seen order, GroupBy keeps the order in which keys first appear, a null source
// raises ArgumentNullException. Ordering uses Vantix::CompareDefault (strings ordinal).
#pragma once

#include <functional>
#include <type_traits>

#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace Vantix::Linq
{
// The type of one element as RangeElement reports it for S. Result lists, defaults and comparers
// below are typed by it.
template<class S>
using Elem = RangeElement<S>;

// Declared noreturn so that a helper returning a value can end in one of these calls with no
// return statement after its loop.
[[noreturn]] void ThrowNoElements();
[[noreturn]] void ThrowNoMatch();
[[noreturn]] void ThrowMoreThanOne();
[[noreturn]] void ThrowSumOverflow();

namespace Detail
{
// Sum goes through here with T given explicitly, so both operands are converted to the sum's type
// before they are added.
template<class T>
T CheckedAdd(T a, T b)
{
    if constexpr (std::is_integral_v<T>)
    {
        // The builtin reports whether the exact result fits T, so no undefined signed overflow
        // takes place. For int32_t, 2147483647 + 1 raises; floating-point types take the plain +
        // below and may reach infinity.
        T r;
        if (__builtin_add_overflow(a, b, &r))
            ThrowSumOverflow();
        return r;
    }
    else
        return a + b;
}
// Calls f(x) or f(x, index), whichever the callable takes.
template<class F, class T>
decltype(auto) Call(F& f, const T& x, int32_t i)
{
    // The indexed form is tested first, so a callable that accepts both forms, such as a lambda
    // whose second parameter has a default, is given the index.
    if constexpr (std::is_invocable_v<F&, const T&, int32_t>)
        return f(x, i);
    else
        return f(x);
}
// Decayed, so a selector that returns a reference still gives a list of values.
template<class F, class T>
using CallResult = std::decay_t<decltype(Call(std::declval<F&>(), std::declval<const T&>(), 0))>;
} // namespace Detail

// ---- filtering and projection ---------------------------------------------------------------

// Where(pred) with pred(x) or pred(x, index).
template<class S, class Pred>
ListRef<Elem<S>> Where(const S& source, Pred pred)
{
    ListRef<Elem<S>> r = New<List<Elem<S>>>();
    // The index counts source elements, kept or dropped: if b is dropped from a, b, c, then c is
    // still seen with index 2.
    int32_t i = 0;
    for (const auto& x : RangeOf(source))
        if (Detail::Call(pred, x, i++))
            r->Add(x);
    return r;
}
// Select(f) with f(x) or f(x, index).
template<class S, class F>
ListRef<Detail::CallResult<F, Elem<S>>> Select(const S& source, F f)
{
    ListRef<Detail::CallResult<F, Elem<S>>> r = New<List<Detail::CallResult<F, Elem<S>>>>();
    // Advances once per element, and one result is added per element, so here the index is also
    // the position in the result.
    int32_t i = 0;
    for (const auto& x : RangeOf(source))
        r->Add(Detail::Call(f, x, i++));
    return r;
}
// SelectMany(f): f returns a collection; the results are concatenated.
template<class S, class F>
auto SelectMany(const S& source, F f)
{
    using Inner = std::decay_t<std::invoke_result_t<F&, const Elem<S>&>>;
    using R = Elem<Inner>;
    // Flattens by one level: when f returns a list of lists, R is the inner list. f gets the
    // element alone, without an index.
    ListRef<R> r = New<List<R>>();
    for (const auto& x : RangeOf(source))
        r->AddRange(f(x));
    return r;
}
// OfType<U>(): the elements that are instances of U, as Ref<U>.
template<class U, class S>
ListRef<Ref<U>> OfType(const S& source)
{
    ListRef<Ref<U>> r = New<List<Ref<U>>>();
    // An element is kept when TryAs gives a non-null reference, so the result holds no nulls,
    // whereas Cast keeps them.
    for (const auto& x : RangeOf(source))
        if (Ref<U> u = x.template TryAs<U>(); u.Get() != nullptr)
            r->Add(u);
    return r;
}
// Cast<U>(): every element as Ref<U>; a wrong class raises InvalidCastException, null stays null.
template<class U, class S>
ListRef<Ref<U>> Cast(const S& source)
{
    // Has the length and order of the source. An element of the wrong class ends the loop by
    // exception, and the partly filled list is dropped.
    ListRef<Ref<U>> r = New<List<Ref<U>>>();
    for (const auto& x : RangeOf(source))
        r->Add(x.template As<U>());
    return r;
}

// ---- quantifiers and counting ----------------------------------------------------------------

template<class S>
bool Any(const S& source)
{
    // Returns from the first pass, so one element at most is visited; x is there because the range
    // loop needs a variable.
    for ([[maybe_unused]] const auto& x : RangeOf(source))
        return true;
    return false;
}
template<class S, class Pred>
bool Any(const S& source, Pred pred)
{
    for (const auto& x : RangeOf(source))
        if (pred(x))
            return true;
    return false;
}
template<class S, class Pred>
bool All(const S& source, Pred pred)
{
    // Stops at the first failing element. An empty source gives true, while Any with the same
    // predicate gives false for it.
    for (const auto& x : RangeOf(source))
        if (!pred(x))
            return false;
    return true;
}
template<class S>
bool Contains(const S& source, const Elem<S>& value)
{
    // Walks the elements whatever the source is: a HashSet is scanned too, and its own comparer
    // plays no part, since equality comes from Equality<Elem<S>>.
    for (const auto& x : RangeOf(source))
        if (Equality<Elem<S>>::Equals(x, value))
            return true;
    return false;
}
template<class S>
int32_t Count(const S& source)
{
    // Walks the whole source even when the collection knows its size, because a plain range is
    // accepted as well.
    int32_t n = 0;
    for ([[maybe_unused]] const auto& x : RangeOf(source))
        ++n;
    return n;
}
template<class S, class Pred>
int32_t Count(const S& source, Pred pred)
{
    int32_t n = 0;
    for (const auto& x : RangeOf(source))
        if (pred(x))
            ++n;
    return n;
}

// ---- element access --------------------------------------------------------------------------

template<class S>
Elem<S> First(const S& source)
{
    // The body returns at once, so control gets past the loop only when there was no element.
    for (const auto& x : RangeOf(source))
        return x;
    ThrowNoElements();
}
template<class S, class Pred>
Elem<S> First(const S& source, Pred pred)
{
    for (const auto& x : RangeOf(source))
        if (pred(x))
            return x;
    // Reached both for an empty source and for one without a match; the two cases raise the same
    // error.
    ThrowNoMatch();
}
template<class S>
Elem<S> FirstOrDefault(const S& source)
{
    for (const auto& x : RangeOf(source))
        return x;
    // A value-initialised element: 0 for numbers, null for a Ref.
    return Elem<S>();
}
template<class S, class Pred>
Elem<S> FirstOrDefault(const S& source, Pred pred)
{
    for (const auto& x : RangeOf(source))
        if (pred(x))
            return x;
    // A caller can't tell this default from a match that equals it, such as a matching 0.
    return Elem<S>();
}
// Shared by the Last helpers. It runs forward through the whole source, overwriting out at each
// match, so the last one remains. Without a match it returns false and leaves out untouched.
template<class S, class Pred>
bool LastMatching(const S& source, Pred pred, Elem<S>& out)
{
    bool found = false;
    for (const auto& x : RangeOf(source))
        if (pred(x))
        {
            out = x;
            found = true;
        }
    return found;
}
template<class S>
Elem<S> Last(const S& source)
{
    // Returned only after LastMatching has reported a match and so assigned it; the other path
    // throws.
    Elem<S> r;
    if (!LastMatching(source, [](const auto&) { return true; }, r))
        ThrowNoElements();
    return r;
}
template<class S, class Pred>
Elem<S> Last(const S& source, Pred pred)
{
    Elem<S> r;
    if (!LastMatching(source, pred, r))
        ThrowNoMatch();
    return r;
}
template<class S>
Elem<S> LastOrDefault(const S& source)
{
    // The result of LastMatching can be ignored, because it leaves r at its default when the
    // source is empty.
    Elem<S> r = Elem<S>();
    LastMatching(source, [](const auto&) { return true; }, r);
    return r;
}
template<class S, class Pred>
Elem<S> LastOrDefault(const S& source, Pred pred)
{
    Elem<S> r = Elem<S>();
    if (!LastMatching(source, pred, r))
        return Elem<S>();
    return r;
}
// Single(): the only element; none or more than one raises InvalidOperationException.
template<class S>
Elem<S> Single(const S& source)
{
    // Needs a default-constructible element type, since the value is assigned inside the loop.
    Elem<S> r = Elem<S>();
    int32_t n = 0;
    for (const auto& x : RangeOf(source))
    {
        // Counted before the test, so the second element raises at once and the rest of a long
        // source is not visited.
        if (++n > 1)
            ThrowMoreThanOne();
        r = x;
    }
    if (n == 0)
        ThrowNoElements();
    return r;
}
template<class S>
Elem<S> ElementAt(const S& source, int32_t index)
{
    // Found by counting, so the cost grows with the index, for lists too. Index 2 visits the
    // elements counted 0, 1 and 2.
    int32_t i = 0;
    if (index >= 0)
        for (const auto& x : RangeOf(source))
            if (i++ == index)
                return x;
    // A negative index skips the loop and arrives here, as does one at or past the end.
    ThrowArgumentOutOfRange("index");
}
template<class S>
Elem<S> ElementAtOrDefault(const S& source, int32_t index)
{
    // Same walk as ElementAt, but a negative index or one past the end gives the default element.
    int32_t i = 0;
    if (index >= 0)
        for (const auto& x : RangeOf(source))
            if (i++ == index)
                return x;
    return Elem<S>();
}

// ---- aggregation -----------------------------------------------------------------------------

template<class S>
Elem<S> Sum(const S& source)
{
    // An empty source sums to zero, unlike Average, which raises. The sum has the element's own
    // type, so an int32_t list of 2147483647, 1, -1 raises at the second addition although the
    // total would fit.
    Elem<S> sum = Elem<S>();
    for (const auto& x : RangeOf(source))
        sum = Detail::CheckedAdd<Elem<S>>(sum, x);
    return sum;
}
template<class S, class F>
auto Sum(const S& source, F selector)
{
    using R = std::decay_t<std::invoke_result_t<F&, const Elem<S>&>>;
    // The selector's return type decides the width of the sum: selecting int64_t from int32_t data
    // leaves room for totals beyond 2147483647.
    R sum = R();
    for (const auto& x : RangeOf(source))
        sum = Detail::CheckedAdd<R>(sum, selector(x));
    return sum;
}
// Average: double for integers, the type itself for float and double.
template<class S, class F>
auto Average(const S& source, F selector)
{
    using R = std::decay_t<std::invoke_result_t<F&, const Elem<S>&>>;
    using A = std::conditional_t<std::is_floating_point_v<R>, R, double>;
    // Kept in double, so integer input can't overflow as it can in Sum: two values of 2147483647
    // average to 2147483647. For float, only the final quotient is narrowed.
    double sum = 0;
    int64_t n = 0;
    for (const auto& x : RangeOf(source))
    {
        sum += static_cast<double>(selector(x));
        ++n;
    }
    // Tested before the division, which would otherwise give NaN for an empty source.
    if (n == 0)
        ThrowNoElements();
    return static_cast<A>(sum / static_cast<double>(n));
}
template<class S>
auto Average(const S& source)
{
    return Average(source, [](const Elem<S>& x) { return x; });
}

namespace Detail
{
// Max (sign > 0) or Min (sign < 0) of the selected values. References skip nulls and give null
// for an empty sequence; values raise InvalidOperationException.
template<class S, class F>
auto Extreme(const S& source, F selector, int sign)
{
    using R = std::decay_t<std::invoke_result_t<F&, const Elem<S>&>>;
    // A placeholder until the first value replaces it; the any flag keeps it out of comparisons,
    // so Max of -5 and -3 is -3 and not 0.
    R best = R();
    bool any = false;
    for (const auto& x : RangeOf(source))
    {
        R v = selector(x);
        // Skipped before any is set, so a sequence of nothing but nulls ends like an empty one and
        // gives null.
        if constexpr (IsRef<R>::value)
            if (v.Get() == nullptr)
                continue;
        // The sign turns one comparison into both orders. For Min with best 5 and v 3, the
        // negative result times -1 is positive, so 3 is taken. A tie gives 0, and the earlier
        // value stays.
        if (!any || CompareDefault(v, best) * sign > 0)
            best = v;
        any = true;
    }
    if constexpr (!IsRef<R>::value)
        if (!any)
            ThrowNoElements();
    return best;
}
} // namespace Detail
template<class S>
Elem<S> Max(const S& source) { return Detail::Extreme(source, [](const Elem<S>& x) { return x; }, 1); }
// Gives the largest selected value, not the element it was selected from.
template<class S, class F>
auto Max(const S& source, F selector) { return Detail::Extreme(source, selector, 1); }
template<class S>
Elem<S> Min(const S& source) { return Detail::Extreme(source, [](const Elem<S>& x) { return x; }, -1); }
template<class S, class F>
auto Min(const S& source, F selector) { return Detail::Extreme(source, selector, -1); }

// Aggregate(seed, f): f(accumulator, x) from the seed. Aggregate(f): from the first element.
template<class S, class A, class F>
A Aggregate(const S& source, A seed, F f)
{
    // The result of f is converted back to A at each step. An int seed of 0 with an f that adds
    // 0.5 therefore stays 0; a double seed keeps the fraction.
    for (const auto& x : RangeOf(source))
        seed = f(seed, x);
    return seed;
}
template<class S, class F>
Elem<S> Aggregate(const S& source, F f)
{
    Elem<S> acc = Elem<S>();
    bool any = false;
    for (const auto& x : RangeOf(source))
    {
        // The first element becomes the accumulator without a call to f, so a single-element
        // source returns that element unchanged.
        acc = any ? f(acc, x) : x;
        any = true;
    }
    if (!any)
        ThrowNoElements();
    return acc;
}

// ---- conversion ------------------------------------------------------------------------------

template<class S>
ListRef<Elem<S>> ToList(const S& source)
{
    // A new list even when the source is already a List. Reverse, Concat and the ordering helpers
    // rely on having this copy to themselves.
    ListRef<Elem<S>> r = New<List<Elem<S>>>();
    for (const auto& x : RangeOf(source))
        r->Add(x);
    return r;
}
template<class S>
ArrayRef<Elem<S>> ToArray(const S& source) { return ToList(source)->ToArray(); }
template<class S>
Ref<HashSet<Elem<S>>> ToHashSet(const S& source, Ref<EqualityComparer<Elem<S>>> comparer = nullptr)
{
    // The set drops duplicates itself while it is built from the source; the comparer is handed on
    // as given, null included.
    return New<HashSet<Elem<S>>>(source, comparer);
}
// ToDictionary(keySelector[, valueSelector]): a duplicate key raises ArgumentException.
template<class S, class KF, class VF>
auto ToDictionary(const S& source, KF keySelector, VF valueSelector)
{
    using K = std::decay_t<std::invoke_result_t<KF&, const Elem<S>&>>;
    using V = std::decay_t<std::invoke_result_t<VF&, const Elem<S>&>>;
    // On a duplicate key the exception leaves before r is returned, so no half-filled dictionary
    // reaches the caller. Both selectors run as arguments of one call, and C++ leaves their order
    // open, so neither may depend on the other having run.
    DictionaryRef<K, V> r = New<Dictionary<K, V>>();
    for (const auto& x : RangeOf(source))
        r->Add(keySelector(x), valueSelector(x));
    return r;
}
template<class S, class KF>
auto ToDictionary(const S& source, KF keySelector)
{
    return ToDictionary(source, keySelector, [](const Elem<S>& x) { return x; });
}
// GroupBy(keySelector): key -> list of elements, keys in order of first appearance.
template<class S, class KF>
auto GroupBy(const S& source, KF keySelector)
{
    using K = std::decay_t<std::invoke_result_t<KF&, const Elem<S>&>>;
    using G = ListRef<Elem<S>>;
    // Keying 1, 2, 3, 4 by x % 2 gives key 1 with 1, 3 and then key 0 with 2, 4.
    DictionaryRef<K, G> r = New<Dictionary<K, G>>();
    for (const auto& x : RangeOf(source))
    {
        K k = keySelector(x);
        G g;
        if (!r->TryGetValue(k, g))
        {
            g = New<List<Elem<S>>>();
            r->Add(k, g);
        }
        // g is a reference to the list that the dictionary holds, so adding here extends the
        // stored group without a second store.
        g->Add(x);
    }
    return r;
}

// ---- set operations (first-seen order) ---------------------------------------------------------

template<class S>
ListRef<Elem<S>> Distinct(const S& source, Ref<EqualityComparer<Elem<S>>> comparer = nullptr)
{
    // Add returns false for a value already present, so the first of several equal elements is the
    // one kept: 1, 2, 1, 3 gives 1, 2, 3.
    Ref<HashSet<Elem<S>>> seen = New<HashSet<Elem<S>>>(comparer);
    ListRef<Elem<S>> r = New<List<Elem<S>>>();
    for (const auto& x : RangeOf(source))
        if (seen->Add(x))
            r->Add(x);
    return r;
}
// Except(second): the distinct elements of the first sequence that are not in the second, in
// the first sequence's order.
template<class S, class S2>
ListRef<Elem<S>> Except(const S& first, const S2& second, Ref<EqualityComparer<Elem<S>>> comparer = nullptr)
{
    // Starts with the elements of second and then takes in those of first as they are emitted, so
    // one Add rejects both kinds. First 1, 1, 2, 3 without second 3 gives 1, 2.
    Ref<HashSet<Elem<S>>> seen = New<HashSet<Elem<S>>>(comparer);
    for (const auto& x : RangeOf(second))
        seen->Add(x);
    ListRef<Elem<S>> r = New<List<Elem<S>>>();
    for (const auto& x : RangeOf(first))
        if (seen->Add(x))
            r->Add(x);
    return r;
}
template<class S, class S2>
ListRef<Elem<S>> Intersect(const S& first, const S2& second, Ref<EqualityComparer<Elem<S>>> comparer = nullptr)
{
    Ref<HashSet<Elem<S>>> inSecond = New<HashSet<Elem<S>>>(comparer);
    for (const auto& x : RangeOf(second))
        inSecond->Add(x);
    ListRef<Elem<S>> r = New<List<Elem<S>>>();
    // Remove succeeds once per distinct value, which also drops repeats: first 1, 1, 2 with second
    // 1, 3 gives a single 1.
    for (const auto& x : RangeOf(first))
        if (inSecond->Remove(x))
            r->Add(x);
    return r;
}
template<class S, class S2>
ListRef<Elem<S>> Union(const S& first, const S2& second, Ref<EqualityComparer<Elem<S>>> comparer = nullptr)
{
    // One set spans both loops, so an element of second that already came from first is left out:
    // 1, 2 with 2, 3 gives 1, 2, 3.
    Ref<HashSet<Elem<S>>> seen = New<HashSet<Elem<S>>>(comparer);
    ListRef<Elem<S>> r = New<List<Elem<S>>>();
    for (const auto& x : RangeOf(first))
        if (seen->Add(x))
            r->Add(x);
    for (const auto& x : RangeOf(second))
        if (seen->Add(x))
            r->Add(x);
    return r;
}
template<class S, class S2>
ListRef<Elem<S>> Concat(const S& first, const S2& second)
{
    // Appends to a copy, so first itself is not changed; duplicates stay, unlike in Union.
    ListRef<Elem<S>> r = ToList(first);
    for (const auto& x : RangeOf(second))
        r->Add(x);
    return r;
}
template<class S, class S2>
bool SequenceEqual(const S& first, const S2& second)
{
    // Copied so that it can be read by position while second is walked as a range.
    ListRef<Elem<S>> a = ToList(first);
    int32_t i = 0;
    for (const auto& x : RangeOf(second))
    {
        if (i >= a->Count() || !Equality<Elem<S>>::Equals(a->At(i), x))
            return false;
        ++i;
    }
    // The loop catches a second sequence that is longer; this catches one that is shorter. For 1,
    // 2 against 1, i ends at 1 and the count is 2, so the result is false.
    return i == a->Count();
}

// ---- partitioning and ordering -------------------------------------------------------------------

template<class S>
ListRef<Elem<S>> Take(const S& source, int32_t count)
{
    ListRef<Elem<S>> r = New<List<Elem<S>>>();
    // Needed because the loop tests the count after adding: with 0 the test would not match, and
    // the whole source would be taken.
    if (count <= 0)
        return r;
    for (const auto& x : RangeOf(source))
    {
        r->Add(x);
        // Testing right after the add stops the walk without stepping to an element that isn't
        // wanted.
        if (r->Count() == count)
            break;
    }
    return r;
}
template<class S>
ListRef<Elem<S>> Skip(const S& source, int32_t count)
{
    ListRef<Elem<S>> r = New<List<Elem<S>>>();
    // A zero or negative count keeps everything, and a count past the end gives an empty list.
    int32_t i = 0;
    for (const auto& x : RangeOf(source))
        if (i++ >= count)
            r->Add(x);
    return r;
}
template<class S, class Pred>
ListRef<Elem<S>> TakeWhile(const S& source, Pred pred)
{
    ListRef<Elem<S>> r = New<List<Elem<S>>>();
    for (const auto& x : RangeOf(source))
    {
        if (!pred(x))
            break;
        r->Add(x);
    }
    return r;
}
template<class S, class Pred>
ListRef<Elem<S>> SkipWhile(const S& source, Pred pred)
{
    ListRef<Elem<S>> r = New<List<Elem<S>>>();
    // Once set, the predicate is not called again, so later elements that would pass it are kept:
    // 1, 5, 2 with x < 3 gives 5, 2.
    bool taking = false;
    for (const auto& x : RangeOf(source))
        if (taking || !pred(x))
        {
            taking = true;
            r->Add(x);
        }
    return r;
}
template<class S>
ListRef<Elem<S>> Reverse(const S& source)
{
    ListRef<Elem<S>> r = ToList(source);
    r->Reverse();
    return r;
}

namespace Detail
{
// Stable ordering by keys computed once each (the selector may allocate; keys live in a
// managed array). cmp(a, b) orders two keys.
template<class S, class KF, class Cmp>
ListRef<Elem<S>> OrderBy(const S& source, KF keySelector, Cmp cmp, bool descending)
{
    using K = std::decay_t<std::invoke_result_t<KF&, const Elem<S>&>>;
    // A snapshot: the positions in keys and order refer to this list, so they hold even if the
    // selector changes the source.
    ListRef<Elem<S>> items = ToList(source);
    const int32_t n = items->Count();
    ArrayRef<K> keys = System::Array<K>::New(n);
    ArrayRef<int32_t> order = System::Array<int32_t>::New(n);
    for (int32_t i = 0; i < n; ++i)
    {
        // The selector finishes before the arrays' data pointers are fetched, so no raw pointer is
        // held across a call that may allocate.
        K k = keySelector(items->At(i));
        keys.Get()->Data()[i] = k;
        order.Get()->Data()[i] = i;
    }
    const K* kd = keys.Get()->Data();
    // Sorts positions instead of elements. Keys 30, 10, 20 turn the order 0, 1, 2 into 1, 2, 0,
    // and the loop below reads the items in that order.
    StableSortScanned(order.Get()->Data(), n, [&](int32_t a, int32_t b) {
        // Descending swaps the operands, so equal keys still compare as not less and keep their
        // places. Keys 1a, 2b, 1c give 2b, 1a, 1c; reversing an ascending result would give 2b,
        // 1c, 1a.
        return descending ? cmp(kd[b], kd[a]) < 0 : cmp(kd[a], kd[b]) < 0;
    });
    ListRef<Elem<S>> r = New<List<Elem<S>>>(n);
    for (int32_t i = 0; i < n; ++i)
        r->Add(items->At(order.Get()->Data()[i]));
    return r;
}
} // namespace Detail

// OrderBy(keySelector[, comparison]): stable (equal keys keep their order).
template<class S, class KF>
ListRef<Elem<S>> OrderBy(const S& source, KF keySelector)
{
    return Detail::OrderBy(source, keySelector, [](const auto& a, const auto& b) { return CompareDefault(a, b); }, false);
}
template<class S, class KF, class Cmp>
ListRef<Elem<S>> OrderBy(const S& source, KF keySelector, Cmp comparison)
{
    // The comparison is given two keys, not two elements, and a negative result puts the first one
    // earlier.
    return Detail::OrderBy(source, keySelector, comparison, false);
}
// OrderByDescending: also stable (equal keys keep their original order, as the managed one).
template<class S, class KF>
ListRef<Elem<S>> OrderByDescending(const S& source, KF keySelector)
{
    return Detail::OrderBy(source, keySelector, [](const auto& a, const auto& b) { return CompareDefault(a, b); }, true);
}
template<class S, class KF, class Cmp>
ListRef<Elem<S>> OrderByDescending(const S& source, KF keySelector, Cmp comparison)
{
    // The comparison is written for ascending order; the flag does the reversal, so one that is
    // already reversed would sort ascending.
    return Detail::OrderBy(source, keySelector, comparison, true);
}
} // namespace Vantix::Linq
