// Managed array creation from one and from several threads: the array class look-up each
// creation makes, the whole creation, and the collector's own allocation of the same bytes
// (an array of four ints is 48 bytes without references) as the peer.
#include <benchmark/benchmark.h>
#include <gc/gc.h>

#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Vantix;

namespace
{
// Every benchmark thread is attached for the run (the first one also starts the runtime).
class Attached
{
public:
    Attached()
    {
        InitializeCore();
        m_Thread = AttachCurrentThread();
    }
    ~Attached() { DetachThread(m_Thread); }

private:
    RtThread* m_Thread;
};
} // namespace

static void BM_ArrayClassOf(benchmark::State& state)
{
    Attached attached;
    RtClass* element = ClassOf<int32_t>();
    for (auto _ : state)
        benchmark::DoNotOptimize(ArrayClassOf(element, 1));
}
BENCHMARK(BM_ArrayClassOf)->Threads(1)->Threads(4)->UseRealTime();

static void BM_ArrayNewInt4(benchmark::State& state)
{
    Attached attached;
    RtClass* element = ClassOf<int32_t>();
    for (auto _ : state)
        benchmark::DoNotOptimize(NewArrayRaw(element, 4));
}
BENCHMARK(BM_ArrayNewInt4)->Threads(1)->Threads(4)->UseRealTime();

static void BM_RawGcMallocAtomic48(benchmark::State& state)
{
    Attached attached;
    for (auto _ : state)
        benchmark::DoNotOptimize(GC_MALLOC_ATOMIC(48));
}
BENCHMARK(BM_RawGcMallocAtomic48)->Threads(1)->Threads(4)->UseRealTime();
