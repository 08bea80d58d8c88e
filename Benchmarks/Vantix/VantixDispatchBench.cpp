// Typed virtual and interface calls against a C++ virtual call, a coroutine step, and a full
// collection of a heap shaped like the game's.
#include <benchmark/benchmark.h>

#include <vector>

#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixCoroutine.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Vantix;

namespace DispatchBench
{
// The same work behind each kind of call: a small body the call cannot inline.
struct IFare : System::Object
{
    VANTIX_INTERFACE(IFare);
    VANTIX_ABSTRACT(int32_t, Price, (int32_t km));
};
// Carries both kinds of managed call: Fare is virtual and overridden in NightMeter, while Price
// has one body reached through IFare. With rate 3 and km 1, Fare gives 3 and Price gives 4.
struct Meter : System::Object
{
    VANTIX_OBJECT(Meter);
    VANTIX_FIELD(int32_t, rate) = 3;
    VANTIX_VIRTUAL(int32_t, Fare, (int32_t km)) { return rate * km; }
    VANTIX_IMPLEMENTS(IFare);
    int32_t Price(int32_t km) { return rate * km + 1; }
};
struct NightMeter : Meter
{
    VANTIX_OBJECT(NightMeter);
    // Doubles the base result, 6 instead of 3 for km 1, so the virtual rows have two real targets
    // to choose between.
    VANTIX_OVERRIDE(int32_t, Fare, (int32_t km)) { return rate * km * 2; }
};

// Mirrors Meter with the same rate and arithmetic, so the difference between the virtual rows
// comes from the dispatch and not from the body.
struct CppMeter
{
    int32_t rate = 3;
    virtual ~CppMeter() = default;
    virtual int32_t Fare(int32_t km) { return rate * km; }
};
struct CppNightMeter : CppMeter
{
    int32_t Fare(int32_t km) override { return rate * km * 2; }
};
// The interface row's peer: an abstract base whose one implementation both objects share, as
// both managed meters share `Meter::Price` (a call whose target never changes). Not inlined:
// GCC guesses the one target and would fold the body into the loop, which the thunk cannot.
struct CppFare
{
    virtual ~CppFare() = default;
    virtual int32_t Price(int32_t km) = 0;
};
struct CppFareMeter : CppFare
{
    int32_t rate = 3;
    [[gnu::noinline]] int32_t Price(int32_t km) override { return rate * km + 1; }
};
// Adds nothing on purpose: it gives the loop a second dynamic type, with its own vtable, whose
// Price entry still leads to the inherited body.
struct CppFareNightMeter : CppFareMeter
{
};

// A game-shaped heap: districts own lists of buildings; buildings have names, upgrade tables,
// arrays of value-type slots; taxis keep routes and fare records.
struct Slot
{
    VANTIX_STRUCT(Slot);
    VANTIX_FIELD(int32_t, kind) = 0;
    // BuildWorld leaves this null, but it makes the element type one that contains references,
    // unlike the float array in Taxi.
    VANTIX_FIELD(Ref<String>, label);
};
struct Upgrade : System::Object
{
    VANTIX_OBJECT(Upgrade);
    VANTIX_FIELD(int32_t, level) = 0;
    VANTIX_FIELD(Ref<String>, id);
};
struct Building : System::Object
{
    VANTIX_OBJECT(Building);
    VANTIX_FIELD(Ref<String>, name);
    VANTIX_FIELD(ArrayRef<Slot>, slots);
    // The extra parentheses keep the comma between the template arguments from splitting the type
    // into two macro arguments.
    VANTIX_FIELD((DictionaryRef<int32_t, Ref<Upgrade>>), upgrades);
};
struct District : System::Object
{
    VANTIX_OBJECT(District);
    VANTIX_FIELD(Ref<String>, name);
    VANTIX_FIELD(ListRef<Ref<Building>>, buildings);
};
struct Fare : System::Object
{
    VANTIX_OBJECT(Fare);
    VANTIX_FIELD(int64_t, amount) = 0;
    // Points at a district that the world already owns, so many fares share one target and marking
    // keeps meeting objects it has already reached.
    VANTIX_FIELD(Ref<District>, from);
};
struct Taxi : System::Object
{
    VANTIX_OBJECT(Taxi);
    VANTIX_FIELD(Ref<String>, plate);
    VANTIX_FIELD(ListRef<Ref<Fare>>, fares);
    VANTIX_FIELD(ArrayRef<float>, route);
};
struct World : System::Object
{
    VANTIX_OBJECT(World);
    VANTIX_FIELD(ListRef<Ref<District>>, districts);
    VANTIX_FIELD(ListRef<Ref<Taxi>>, taxis);
    // A second path to every building, keyed by the same string object that the building holds as
    // its name.
    VANTIX_FIELD((DictionaryRef<StringRef, Ref<Building>>), byName);
};

Ref<Iterator> Ticker()
{
    [[maybe_unused]] Ref<Meter> m = New<Meter>(); // a local the frame keeps
    // Has no end condition, so the coroutine can be stepped for as many iterations as the
    // benchmark picks without being created again.
    for (int32_t i = 0;; ++i)
        co_yield nullptr;
}
} // namespace DispatchBench

VANTIX_DEFINE_INTERFACE(DispatchBench::IFare, "Assembly-CSharp.dll", "Bench", "IFare") {}
VANTIX_DEFINE(DispatchBench::Meter, System::Object, "Assembly-CSharp.dll", "Bench", "Meter", kTypePublic) {}
VANTIX_DEFINE(DispatchBench::NightMeter, DispatchBench::Meter, "Assembly-CSharp.dll", "Bench", "NightMeter", kTypePublic) {}
VANTIX_DEFINE_STRUCT(DispatchBench::Slot, "Assembly-CSharp.dll", "Bench", "Slot") {}
VANTIX_DEFINE(DispatchBench::Upgrade, System::Object, "Assembly-CSharp.dll", "Bench", "Upgrade", kTypePublic) {}
VANTIX_DEFINE(DispatchBench::Building, System::Object, "Assembly-CSharp.dll", "Bench", "Building", kTypePublic) {}
VANTIX_DEFINE(DispatchBench::District, System::Object, "Assembly-CSharp.dll", "Bench", "District", kTypePublic) {}
VANTIX_DEFINE(DispatchBench::Fare, System::Object, "Assembly-CSharp.dll", "Bench", "Fare", kTypePublic) {}
VANTIX_DEFINE(DispatchBench::Taxi, System::Object, "Assembly-CSharp.dll", "Bench", "Taxi", kTypePublic) {}
VANTIX_DEFINE(DispatchBench::World, System::Object, "Assembly-CSharp.dll", "Bench", "World", kTypePublic) {}

namespace
{
// Called first by each benchmark here that touches managed objects; the two plain C++ rows do
// without it.
void Init()
{
    InitializeCore();
    AttachCurrentThread();
}
} // namespace

// ---- calls: same body, same object mix (half base class, half override) -------------------------
static void BM_CppVirtualCall(benchmark::State& state)
{
    DispatchBench::CppMeter base;
    DispatchBench::CppNightMeter night;
    DispatchBench::CppMeter* objs[2] = {&base, &night};
    int32_t km = 1, i = 0;
    for (auto _ : state)
    {
        // The low bit of i alternates the two objects, so the results run 3, 6, 3, 6 and the
        // target changes on each call.
        DispatchBench::CppMeter* m = objs[i++ & 1];
        // Hides where the pointer came from, so the compiler can't deduce the object's type and
        // replace the virtual call with a direct one.
        benchmark::DoNotOptimize(m);
        benchmark::DoNotOptimize(m->Fare(km));
    }
}
BENCHMARK(BM_CppVirtualCall);

static void BM_CppInterfaceCall(benchmark::State& state)
{
    DispatchBench::CppFareMeter base;
    DispatchBench::CppFareNightMeter night;
    DispatchBench::CppFare* objs[2] = {&base, &night};
    int32_t km = 1, i = 0;
    for (auto _ : state)
    {
        DispatchBench::CppFare* f = objs[i++ & 1];
        benchmark::DoNotOptimize(f);
        benchmark::DoNotOptimize(f->Price(km));
    }
}
BENCHMARK(BM_CppInterfaceCall);

static void BM_TypedVirtualCall(benchmark::State& state)
{
    Init();
    Ref<DispatchBench::Meter> objs[2] = {New<DispatchBench::Meter>(), New<DispatchBench::NightMeter>()};
    int32_t km = 1, i = 0;
    for (auto _ : state)
    {
        DispatchBench::Meter* m = objs[i++ & 1].Get();
        benchmark::DoNotOptimize(m);
        benchmark::DoNotOptimize(m->Fare(km));
    }
}
BENCHMARK(BM_TypedVirtualCall);

static void BM_TypedInterfaceCall(benchmark::State& state)
{
    Init();
    // The conversion to the interface happens once, before the loop, so only the interface call
    // itself is timed.
    Ref<DispatchBench::IFare> objs[2] = {New<DispatchBench::Meter>().As<DispatchBench::IFare>(),
                                         New<DispatchBench::NightMeter>().As<DispatchBench::IFare>()};
    int32_t km = 1, i = 0;
    for (auto _ : state)
    {
        DispatchBench::IFare* f = objs[i++ & 1].Get();
        benchmark::DoNotOptimize(f);
        benchmark::DoNotOptimize(f->Price(km));
    }
}
BENCHMARK(BM_TypedInterfaceCall);

// ---- coroutines ------------------------------------------------------------------------------------
static void BM_CoroutineStep(benchmark::State& state)
{
    Init();
    Ref<Iterator> it = DispatchBench::Ticker();
    for (auto _ : state)
        benchmark::DoNotOptimize(it->MoveNext());
}
BENCHMARK(BM_CoroutineStep);

// The engine's path: IEnumerator.MoveNext looked up through the class and invoked reflectively.
static void BM_CoroutineStepReflective(benchmark::State& state)
{
    Init();
    Ref<Iterator> it = DispatchBench::Ticker();
    // EnumeratorMoveNext gets a plain object pointer, without the static Iterator type that
    // BM_CoroutineStep calls through.
    RtObject* o = reinterpret_cast<RtObject*>(it.Get());
    for (auto _ : state)
        benchmark::DoNotOptimize(EnumeratorMoveNext(o));
}
BENCHMARK(BM_CoroutineStepReflective);

// ---- a full collection of a game-shaped heap --------------------------------------------------------
namespace
{
using namespace DispatchBench;
// Running count behind the live_objects counter. Make and Text add the objects they create; arrays
// are allocated without them, so BuildWorld adds those by hand, and a new allocation there needs
// the same care.
int64_t g_Objects = 0;
template<class T>
Ref<T> Make()
{
    ++g_Objects;
    return New<T>();
}
StringRef Text(const std::string& s)
{
    ++g_Objects;
    return String::New(s.c_str());
}

// About 200,000 live managed objects (counted as they are made; collections count their arrays).
Ref<World> BuildWorld()
{
    // Starts over for each world, since the benchmark function may be entered several times and
    // the counter describes one heap.
    g_Objects = 0;
    Ref<World> w = Make<World>();
    w->districts = Make<List<Ref<District>>>();
    w->taxis = Make<List<Ref<Taxi>>>();
    w->byName = Make<Dictionary<StringRef, Ref<Building>>>();
    // Two lists with one array each and a dictionary with five make 7.
    g_Objects += 7; // the collections' storage
    for (int d = 0; d < 200; ++d)
    {
        Ref<District> dist = Make<District>();
        dist->name = Text("district_" + std::to_string(d));
        dist->buildings = Make<List<Ref<Building>>>();
        ++g_Objects;
        for (int b = 0; b < 55; ++b)
        {
            Ref<Building> bld = Make<Building>();
            bld->name = Text("building_" + std::to_string(d) + "_" + std::to_string(b));
            // The four slots are values stored inside the array, so the whole array counts as one
            // object.
            bld->slots = System::Array<Slot>::New(4);
            ++g_Objects;
            for (int s = 0; s < 4; ++s)
                (*bld->slots)[s].kind = s;
            bld->upgrades = Make<Dictionary<int32_t, Ref<Upgrade>>>();
            g_Objects += 5; // its bucket, hash, chain, key and value arrays
            // Each building comes to 14 objects: itself, its name, the slot array, the dictionary,
            // its five arrays and five upgrades. With 4 more per district, 200 districts make 200
            // * (55 * 14 + 4) = 154800.
            for (int u = 0; u < 5; ++u)
            {
                Ref<Upgrade> up = Make<Upgrade>();
                up->level = u;
                bld->upgrades->Set(u, up);
            }
            dist->buildings->Add(bld);
            w->byName->Set(bld->name, bld);
        }
        w->districts->Add(dist);
    }
    // Each taxi adds 17 objects: itself, plate, route, the list with its array, and 12 fares. That
    // is 45900 for 2700 taxis; with the 154800 from the districts and 11 for the world and its
    // collections, the count ends at 200711.
    for (int t = 0; t < 2700; ++t)
    {
        Ref<Taxi> taxi = Make<Taxi>();
        taxi->plate = Text("TX-" + std::to_string(t));
        taxi->route = System::Array<float>::New(32);
        taxi->fares = Make<List<Ref<Fare>>>();
        g_Objects += 2;
        for (int f = 0; f < 12; ++f)
        {
            Ref<Fare> fare = Make<Fare>();
            fare->amount = f * 100;
            // Spreads the fares over neighbouring districts and wraps at 200: taxi 195 refers to
            // districts 195 to 199 and then 0 to 6. The districts must therefore be complete
            // before the taxis are built.
            fare->from = (*w->districts)[(t + f) % 200];
            taxi->fares->Add(fare);
        }
        w->taxis->Add(taxi);
    }
    return w;
}
} // namespace

static void BM_CollectGameHeap(benchmark::State& state)
{
    Init();
    // The returned reference is a temporary, so the handle is what keeps the whole world reachable
    // during the collections.
    uint32_t root = NewGCHandle(reinterpret_cast<RtObject*>(BuildWorld().Get()));
    // An untimed collection first clears what building left behind, such as arrays the lists
    // outgrew, so the timed ones all meet the same settled heap.
    CollectGarbage();
    for (auto _ : state)
        CollectGarbage();
    state.counters["live_objects"] = static_cast<double>(g_Objects);
    state.counters["heap_MB"] = static_cast<double>(ManagedHeapSize()) / (1024.0 * 1024.0);
    // Lets this world be reclaimed; otherwise each further entry into the benchmark would add
    // another one to the heap being measured.
    FreeGCHandle(root);
}
BENCHMARK(BM_CollectGameHeap)->Unit(benchmark::kMillisecond)->UseRealTime();
