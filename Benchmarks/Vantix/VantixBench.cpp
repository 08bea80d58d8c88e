// Vantix runtime costs against their raw peers: allocation vs GC_MALLOC, invoke vs a direct call,
// internal calls (first lookup, cached site) vs an indirect call, Dictionary vs unordered_map,
// BigInteger on 30-digit values, JSON read vs nlohmann's own parse.
#include <benchmark/benchmark.h>
#include <gc/gc.h>
#include <gmp.h>

#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Vantix/VantixApi.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Platform/Vantix/VantixBigInteger.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixJson.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Vantix;

namespace BenchTypes
{
// Managed object used by the allocation, collection and call rows. The reference to its own type
// lets BM_CollectLiveGraph chain instances into one list that hangs from a single head.
struct Small : System::Object
{
    VANTIX_OBJECT(Small);
    VANTIX_FIELD(int32_t, a) = 0;
    VANTIX_FIELD(Ref<Small>, next);
    // Kept out of line so that BM_DirectCall times a real call and not a folded addition. On a
    // fresh object a is 0, so the argument 1 used by both call rows gives 1.
    __attribute__((noinline)) int32_t AddTo(int32_t x) { return a + x; }
};

// One record of the JSON document. The field names equal the keys written by MasterDataDocument,
// and price is text there, so it goes through the ReadBig converter.
struct Item
{
    VANTIX_STRUCT(Item);
    VANTIX_FIELD(int32_t, id) = 0;
    VANTIX_FIELD(Ref<String>, name);
    VANTIX_FIELD(double, weight) = 0;
    VANTIX_FIELD(BigInteger, price);
};
struct Table : System::Object
{
    VANTIX_OBJECT(Table);
    VANTIX_FIELD(Ref<String>, version);
    VANTIX_FIELD(ListRef<Item>, items);
};
} // namespace BenchTypes
VANTIX_DEFINE(BenchTypes::Small, System::Object, "Assembly-CSharp.dll", "Bench", "Small", kTypePublic)
{
    // Makes AddTo visible to the lookup by name and argument count in BM_InvokeThroughInvoker; the
    // direct call doesn't need it.
    VANTIX_METHOD(AddTo);
}
VANTIX_DEFINE_STRUCT(BenchTypes::Item, "Assembly-CSharp.dll", "Bench", "Item") {}
VANTIX_DEFINE(BenchTypes::Table, System::Object, "Assembly-CSharp.dll", "Bench", "Table", kTypePublic) {}

namespace
{
// The player runs with its allocators active (the general heap, not the start-up fallback),
// and so does every row here whose C++ side allocates, peers included.
void UsePlayerAllocators()
{
    InitializeMemory();
}

// Google Benchmark may enter a benchmark function several times while it settles on an iteration
// count, so these steps run repeatedly in one process and have to tolerate that.
void Init()
{
    UsePlayerAllocators();
    InitializeCore();
    AttachCurrentThread();
}
} // namespace

// ---- allocation and collection ------------------------------------------------------------------
static void BM_ManagedNewSmall(benchmark::State& state)
{
    Init();
    for (auto _ : state)
        benchmark::DoNotOptimize(New<BenchTypes::Small>().Get());
}
BENCHMARK(BM_ManagedNewSmall);

static void BM_RawGcMalloc32(benchmark::State& state)
{
    Init();
    // The runtime keeps libgc's own collections off and starts them itself; the raw peer, alone
    // on its thread, lets libgc collect as it allocates, or its heap would only grow.
    GC_enable();
    for (auto _ : state)
        benchmark::DoNotOptimize(GC_MALLOC(32));
    // Takes back the GC_enable above. libgc counts disables, so the two calls must stay paired;
    // without this one, later rows in the process would run with libgc's own collections switched
    // on.
    GC_disable();
}
BENCHMARK(BM_RawGcMalloc32);

// Builds a linked list of N live objects plus as much garbage, then collects.
static void BM_CollectLiveGraph(benchmark::State& state)
{
    Init();
    const int n = static_cast<int>(state.range(0));
    // The head is an extra node, so with n = 100000 the list holds 100001 live objects; the items
    // figure counts only the n that the loop adds.
    Ref<BenchTypes::Small> head = New<BenchTypes::Small>();
    Ref<BenchTypes::Small> cur = head;
    for (int i = 0; i < n; ++i)
    {
        cur->next = New<BenchTypes::Small>();
        cur = cur->next;
        // Dropped at once, so garbage lies between the live nodes. It can be reclaimed only once:
        // the first collection may free it, while later iterations mostly measure marking the same
        // live list.
        New<BenchTypes::Small>();
    }
    for (auto _ : state)
        CollectGarbage();
    state.SetItemsProcessed(state.iterations() * n);
    // Uses head after the loop, so the compiler can't treat it as dead while collections run. cur
    // points at the tail and would not keep the earlier nodes reachable.
    benchmark::DoNotOptimize(head.Get());
}
// Marking runs on the collector's helper threads too: wall time, not this thread's CPU time.
BENCHMARK(BM_CollectLiveGraph)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- invocation ----------------------------------------------------------------------------------
static void BM_InvokeThroughInvoker(benchmark::State& state)
{
    Init();
    Ref<BenchTypes::Small> s = New<BenchTypes::Small>();
    // Looked up once outside the loop, so the row shows the cost of the invoke alone. The argument
    // array holds the address of x, not its value.
    RtMethod* m = rt_class_get_method_from_name(ClassOf<BenchTypes::Small>(), "AddTo", 1);
    int32_t x = 1;
    void* args[] = {&x};
    RtObject* exc = nullptr;
    for (auto _ : state)
        benchmark::DoNotOptimize(rt_api_runtime_invoke(m, s.Get(), args, &exc));
}
BENCHMARK(BM_InvokeThroughInvoker);

static void BM_DirectCall(benchmark::State& state)
{
    Init();
    Ref<BenchTypes::Small> s = New<BenchTypes::Small>();
    int32_t x = 1;
    for (auto _ : state)
    {
        // Makes x look changed on each pass. Otherwise the compiler could see that the call gives
        // the same result every time and move it out of the loop.
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(s.Get()->AddTo(x));
    }
}
BENCHMARK(BM_DirectCall);

// ---- internal calls --------------------------------------------------------------------------------
namespace
{
// One target stands behind every registered name and behind BM_IndirectCall, so those call rows
// differ only in how they reach it.
__attribute__((noinline)) int32_t IcallTarget(int32_t v) { return v + 1; }
void FillIcalls()
{
    // The first name being present means that an earlier call already filled the table. Two
    // benchmarks use it and each may be entered several times, so this avoids adding the names
    // again.
    if (LookupInternalCall("Bench.Class0::Method0") != nullptr)
        return;
    char name[96];
    for (int i = 0; i < 930; ++i)
    {
        // Ten methods share a class number: i = 465 gives Bench.Class46::Method465, the entry both
        // icall rows ask for, and the last, i = 929, gives Bench.Class92::Method929.
        snprintf(name, sizeof(name), "Bench.Class%d::Method%d", i / 10, i);
        AddInternalCall(name, reinterpret_cast<const void*>(&IcallTarget));
    }
}
} // namespace

static void BM_IcallFirstUseLookup(benchmark::State& state)
{
    Init();
    FillIcalls();
    // The query carries a parameter list while FillIcalls registers bare names, so a hit depends
    // on the lookup matching the part before the parenthesis.
    for (auto _ : state)
        benchmark::DoNotOptimize(rt_lookup_internal_call("Bench.Class46::Method465(System.Int32,System.Single)"));
}
BENCHMARK(BM_IcallFirstUseLookup);

static void BM_IcallCachedSite(benchmark::State& state)
{
    Init();
    FillIcalls();
    int32_t v = 0;
    for (auto _ : state)
    {
        // The result feeds the next call, so calls can't overlap and the row shows latency.
        // BM_IndirectCall has the same dependency, which keeps the two comparable.
        v = VANTIX_ICALL(int32_t (*)(int32_t), "Bench.Class46::Method465(System.Int32)")(v);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_IcallCachedSite);

static void BM_IndirectCall(benchmark::State& state)
{
    // A volatile pointer is read again on each pass, so the compiler can't work out the target and
    // turn this into a direct call.
    int32_t (*volatile fn)(int32_t) = &IcallTarget;
    int32_t v = 0;
    for (auto _ : state)
    {
        v = fn(v);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_IndirectCall);

// ---- dictionary ----------------------------------------------------------------------------------
static void BM_DictionaryInsertLookup(benchmark::State& state)
{
    Init();
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        // A new dictionary per iteration puts growth from empty inside the timing. Keys run 0, 7,
        // 14 up to 69993 for n = 10000, and each lookup asks for a key just inserted.
        DictionaryRef<int32_t, int32_t> d = New<Dictionary<int32_t, int32_t>>();
        for (int i = 0; i < n; ++i)
            d->Set(i * 7, i);
        int64_t sum = 0;
        int32_t v;
        for (int i = 0; i < n; ++i)
            if (d->TryGetValue(i * 7, v))
                sum += v;
        benchmark::DoNotOptimize(sum);
    }
    // One item is an insert plus a lookup of the same key, here and in the unordered_map row.
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DictionaryInsertLookup)->Arg(10000);

static void BM_UnorderedMapInsertLookup(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        // Built and destroyed inside the loop, so the time includes freeing the nodes, whereas the
        // managed dictionary is simply left to the collector.
        std::unordered_map<int32_t, int32_t> d;
        for (int i = 0; i < n; ++i)
            d[i * 7] = i;
        int64_t sum = 0;
        for (int i = 0; i < n; ++i)
        {
            auto it = d.find(i * 7);
            if (it != d.end())
                sum += it->second;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_UnorderedMapInsertLookup)->Arg(10000);

static void BM_DictionaryStringKeys(benchmark::State& state)
{
    Init();
    std::vector<uint32_t> handles;
    DictionaryRef<StringRef, int32_t> d = New<Dictionary<StringRef, int32_t>>();
    std::vector<StringRef> keys;
    for (int i = 0; i < 1000; ++i)
    {
        keys.push_back(Str(("cabbie_" + std::to_string(i)).c_str()));
        handles.push_back(NewGCHandle(reinterpret_cast<RtObject*>(keys.back().Get()))); // keys live in a native vector
        d->Set(keys.back(), i);
    }
    size_t i = 0;
    // Cycles through the 1000 keys, returning to the first after the last. The lookups pass the
    // same string objects that were inserted, so each one finds its entry.
    for (auto _ : state)
        benchmark::DoNotOptimize(d->Get(keys[i++ % keys.size()]));
    // Released only after the loop, which reads the strings throughout. A handle left behind would
    // keep its string alive for the rest of the process.
    for (uint32_t h : handles)
        FreeGCHandle(h);
}
BENCHMARK(BM_DictionaryStringKeys);

// ---- BigInteger ------------------------------------------------------------------------------------
static void BM_BigIntegerAdd30(benchmark::State& state)
{
    Init();
    // Parsing stays outside the loop. The operands take 97 and 100 bits, so they don't fit a
    // machine word, and their sum, 1111111110111111111011111111100, has 31 digits.
    BigInteger a = BigInteger::Parse("123456789012345678901234567890");
    BigInteger b = BigInteger::Parse("987654321098765432109876543210");
    for (auto _ : state)
        benchmark::DoNotOptimize((a + b)._bits.Get());
}
BENCHMARK(BM_BigIntegerAdd30);

static void BM_BigIntegerMultiply30(benchmark::State& state)
{
    Init();
    BigInteger a = BigInteger::Parse("123456789012345678901234567890");
    BigInteger b = BigInteger::Parse("987654321098765432109876543210");
    for (auto _ : state)
        benchmark::DoNotOptimize((a * b)._bits.Get());
}
BENCHMARK(BM_BigIntegerMultiply30);

static void BM_BigIntegerToString30(benchmark::State& state)
{
    Init();
    BigInteger a = BigInteger::Parse("123456789012345678901234567890");
    for (auto _ : state)
        benchmark::DoNotOptimize(a.ToString());
}
BENCHMARK(BM_BigIntegerToString30);

// ---- JSON ------------------------------------------------------------------------------------------
namespace
{
// Built on the first call and kept for the process, so all three JSON rows read the same bytes and
// building the text stays out of their timed loops.
const std::string& MasterDataDocument()
{
    static std::string doc;
    if (doc.empty())
    {
        doc = "{\"version\":\"2024.1\",\"items\":[";
        // The size is tested before each record, so the text ends with the record that crosses
        // 1048576 bytes and comes out slightly larger than that.
        for (int i = 0; doc.size() < (1u << 20); ++i)
        {
            if (i)
                doc += ",";
            // For i = 2 the weight is written as 0.500000, since to_string prints six decimals.
            // The zeros after the price's index push every price but the first beyond 64 bits, so
            // it is quoted as a string.
            doc += "{\"id\":" + std::to_string(i) + ",\"name\":\"district_building_" + std::to_string(i) +
                   "\",\"weight\":" + std::to_string(i * 0.25) + ",\"price\":\"" + std::to_string(i) +
                   "000000000000000000000\"}";
        }
        doc += "]}";
    }
    return doc;
}
void WriteBig(Json::JsonWriter& w, RtClass*, const void* slot, void*) { w.String(static_cast<const BigInteger*>(slot)->ToString()); }
void ReadBig(const Json::JsonValue& t, RtClass*, void* slot, Json::Serializer&, void*)
{
    *static_cast<BigInteger*>(slot) = BigInteger::Parse(t.GetString());
}
} // namespace

static void BM_JsonReadMasterData(benchmark::State& state)
{
    Init();
    // Must precede Deserialize, which meets a BigInteger in the price of each Item. The pair
    // stores the number as a decimal JSON string; this benchmark exercises only the reading half.
    Json::RegisterConverter(ClassOf<BigInteger>(), Json::Converter{&WriteBig, &ReadBig, nullptr});
    const std::string& doc = MasterDataDocument();
    size_t records = 0;
    for (auto _ : state)
    {
        Ref<BenchTypes::Table> t = Json::Deserialize<Ref<BenchTypes::Table>>(doc);
        benchmark::DoNotOptimize(t.Get());
        // Overwritten on each pass, so the counter shows the records of one document, not a total.
        // A missing list counts as 0.
        records = t->items ? size_t(t->items->Count()) : 0;
    }
    state.counters["records"] = double(records);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_JsonReadMasterData)->Unit(benchmark::kMillisecond);

static void BM_NlohmannParseOnly(benchmark::State& state)
{
    UsePlayerAllocators();
    const std::string& doc = MasterDataDocument();
    for (auto _ : state)
    {
        // The tree is also destroyed inside the loop, so the row covers parse plus teardown.
        // j.size() is 2, the top-level keys version and items.
        nlohmann::ordered_json j = nlohmann::ordered_json::parse(doc);
        benchmark::DoNotOptimize(j.size());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_NlohmannParseOnly)->Unit(benchmark::kMillisecond);

namespace
{
// The read's peer with the same outcome: the parsed tree turned into records of the same four
// fields (the price a GMP integer, as the managed one is underneath), then the tree dropped.
struct PlainItem
{
    int32_t id = 0;
    std::string name;
    double weight = 0;
    mpz_t price;
    // Every constructor has to initialise price, because the destructor clears it unconditionally
    // and mpz_clear needs an initialised number.
    PlainItem() { mpz_init(price); }
    PlainItem(PlainItem&& o) noexcept : id(o.id), name(std::move(o.name)), weight(o.weight)
    {
        // Starts from zero and swaps, so the number's storage changes hands without a copy and the
        // source keeps a valid zero that its own destructor can clear.
        mpz_init(price);
        mpz_swap(price, o.price);
    }
    // A memberwise copy would leave two items pointing at the same GMP storage, and both
    // destructors would free it.
    PlainItem(const PlainItem&) = delete;
    ~PlainItem() { mpz_clear(price); }
};
struct PlainTable
{
    std::string version;
    std::vector<PlainItem> items;
};
} // namespace

static void BM_NlohmannParseIntoRecords(benchmark::State& state)
{
    UsePlayerAllocators();
    const std::string& doc = MasterDataDocument();
    size_t records = 0;
    for (auto _ : state)
    {
        nlohmann::ordered_json j = nlohmann::ordered_json::parse(doc);
        PlainTable t;
        t.version = j.at("version").get<std::string>();
        const auto& items = j.at("items");
        // With the room reserved up front, emplace_back never has to move existing items, so the
        // row doesn't pay for regrowth.
        t.items.reserve(items.size());
        for (const auto& e : items)
        {
            PlainItem& item = t.items.emplace_back();
            item.id = e.at("id").get<int32_t>();
            item.name = e.at("name").get<std::string>();
            item.weight = e.at("weight").get<double>();
            // get_ref reads the text in place, so no temporary string is made before GMP parses it
            // as base 10.
            mpz_set_str(item.price, e.at("price").get_ref<const std::string&>().c_str(), 10);
        }
        records = t.items.size();
        benchmark::DoNotOptimize(t.items.data());
    }
    state.counters["records"] = double(records);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_NlohmannParseIntoRecords)->Unit(benchmark::kMillisecond);
