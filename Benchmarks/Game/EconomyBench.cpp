// The economy: every one of 200 owned districts counting a second of earnings through three
// income modifiers (the worst frame: a catch-up; the aim is under 0.5 ms), and money
// arithmetic and formatting on 30-digit values against GMP alone.
#include <benchmark/benchmark.h>

#include <gmp.h>

#include "Game/Economy/DistrictProcessor.h"
#include "Game/GameRegistration.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Vantix;

namespace
{
void EnsureRuntime()
{
    static const bool ready = [] {
        // The player runs with its allocators active (the general heap, not the start-up fallback).
        InitializeMemory();
        InitializeCore();
        AttachCurrentThread();
        RegisterGameClasses();
        return true;
    }();
    (void)ready;
}

const char* kA = "123456789012345678901234567890";
const char* kB = "987654321098765432109876543210";

void BM_EconomyFrame200Districts(benchmark::State& state)
{
    EnsureRuntime();
    Ref<Game::MasterData> master = New<Game::MasterData>();
    master->districtDefinitions = New<Dictionary<StringRef, Ref<Game::DistrictDefinition>>>();
    master->cabbieDefinitions = New<Dictionary<StringRef, Ref<Game::CabbieDefinition>>>();
    Ref<Game::PlayerState> s = New<Game::PlayerState>();
    for (int32_t i = 0; i < 200; ++i)
    {
        StringRef id = Format("d{0}", i);
        StringRef cab = Format("c{0}", i);
        Ref<Game::DistrictDefinition> d = New<Game::DistrictDefinition>();
        d->levelDurations = New<List<double>>();
        d->levelDurations->Add(6.0);
        master->districtDefinitions->Add(id, d);
        Ref<Game::CabbieDefinition> c = New<Game::CabbieDefinition>();
        c->levelValues = System::Array<float>::New(1);
        (*c->levelValues)[0] = 3.0f;
        master->cabbieDefinitions->Add(cab, c);
        Ref<Game::DistrictRecord> rec = New<Game::DistrictRecord>();
        rec->assignedCabbie = cab;
        s->districts->Add(id, rec);
        Ref<Game::CabbieRecord> cr = New<Game::CabbieRecord>();
        cr->id = cab;
        s->cabbies->Add(cab, cr);
    }
    for (int64_t start : {0, 500, 1000})
    {
        Ref<Game::TimedIncomeModifier> m = New<Game::TimedIncomeModifier>();
        m->windowStart = start;
        m->windowDuration = 1LL << 40;
        m->SetMultiplier(1.5);
        s->globalModifiers->Add(m);
    }
    Root<Game::DistrictProcessor> p(New<Game::DistrictProcessor>(s, master));
    int64_t now = 1000;
    for (auto _ : state)
    {
        now += 1000;
        p.Get()->ProcessAll(true, now);
    }
    benchmark::DoNotOptimize(s->cash);
}
BENCHMARK(BM_EconomyFrame200Districts)->Unit(benchmark::kMicrosecond);

void BM_MoneyAddMultiplyFormat(benchmark::State& state)
{
    EnsureRuntime();
    const BigInteger a = BigInteger::Parse(kA);
    const BigInteger b = BigInteger::Parse(kB);
    for (auto _ : state)
    {
        BigInteger sum = a + b;
        BigInteger product = a * b;
        std::string text = product.ToString();
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_MoneyAddMultiplyFormat);

// The text into a buffer made once, as the GMP row below writes it.
void BM_MoneyAddMultiplyFormatInto(benchmark::State& state)
{
    EnsureRuntime();
    const BigInteger a = BigInteger::Parse(kA);
    const BigInteger b = BigInteger::Parse(kB);
    char buffer[128];
    for (auto _ : state)
    {
        BigInteger sum = a + b;
        BigInteger product = a * b;
        benchmark::DoNotOptimize(product.ToChars(buffer, buffer + sizeof buffer));
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(BM_MoneyAddMultiplyFormatInto);

void BM_GmpAddMultiplyFormat(benchmark::State& state)
{
    mpz_t a, b, sum, product;
    mpz_init_set_str(a, kA, 10);
    mpz_init_set_str(b, kB, 10);
    mpz_init(sum);
    mpz_init(product);
    char buffer[128];
    for (auto _ : state)
    {
        mpz_add(sum, a, b);
        mpz_mul(product, a, b);
        mpz_get_str(buffer, 10, product);
        benchmark::DoNotOptimize(buffer);
    }
    mpz_clears(a, b, sum, product, nullptr);
}
BENCHMARK(BM_GmpAddMultiplyFormat);

// The same with the sum and the product made new each time, as an immutable value's results are
// (the row above reuses their storage, which a value handed on to the game cannot).
void BM_GmpAddMultiplyFormatNewResults(benchmark::State& state)
{
    mpz_t a, b;
    mpz_init_set_str(a, kA, 10);
    mpz_init_set_str(b, kB, 10);
    char buffer[128];
    for (auto _ : state)
    {
        mpz_t sum, product;
        mpz_init(sum);
        mpz_init(product);
        mpz_add(sum, a, b);
        mpz_mul(product, a, b);
        mpz_get_str(buffer, 10, product);
        benchmark::DoNotOptimize(buffer);
        mpz_clears(sum, product, nullptr);
    }
    mpz_clears(a, b, nullptr);
}
BENCHMARK(BM_GmpAddMultiplyFormatNewResults);
} // namespace
