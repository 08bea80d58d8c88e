// UTF-8 to UTF-16 conversion throughput over ASCII and mixed-script text.
#include <benchmark/benchmark.h>
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Core/Strings/UTF8.h"

namespace
{
    // Appends whole pieces until the text has at least the requested bytes, so no multi-byte
    // sequence is cut at the end. The result can overshoot: for 64 bytes the 22-byte ASCII piece
    // gives 66, the 23-byte mixed piece 69.
    std::string MakeText(bool mixed, size_t bytes)
    {
        // Latin, accented Latin, Greek, CJK: 1-, 2- and 3-byte sequences.
        const char* piece = mixed ? "Taxi \xC3\xA9t\xC3\xA9 \xCE\xB1\xCE\xB2 \xE6\x97\xA5\xE6\x9C\xAC " : "The quick taxi jumps. ";
        std::string s;
        while (s.size() < bytes)
            s += piece;
        return s;
    }

    void Convert(benchmark::State& state, bool mixed)
    {
        const std::string text = MakeText(mixed, static_cast<size_t>(state.range(0)));
        // One unit per input byte is enough: sequences of 1 to 3 bytes become one unit, and 4-byte
        // ones become two.
        std::vector<uint16_t> out(text.size());
        for (auto _ : state)
        {
            size_t units = 0;
            benchmark::DoNotOptimize(ConvertUTF8toUTF16(text.data(), text.size(), out.data(), &units));
            benchmark::DoNotOptimize(units);
        }
        // Counts the text's real size, not the requested one.
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    }
}

static void BM_Utf8ToUtf16Ascii(benchmark::State& state) { Convert(state, false); }
BENCHMARK(BM_Utf8ToUtf16Ascii)->Arg(64)->Arg(64 << 10);

static void BM_Utf8ToUtf16Mixed(benchmark::State& state) { Convert(state, true); }
BENCHMARK(BM_Utf8ToUtf16Mixed)->Arg(64)->Arg(64 << 10);

static void BM_Utf16ToUtf8Mixed(benchmark::State& state)
{
    const std::string text = MakeText(true, static_cast<size_t>(state.range(0)));
    std::vector<uint16_t> units(text.size());
    size_t count = 0;
    // Converted once before the loop, so only the way back is timed; count receives the number of
    // units written.
    ConvertUTF8toUTF16(text.data(), text.size(), units.data(), &count);
    // Ample room: one unit needs at most 3 bytes, and a surrogate pair 4 for its two units.
    std::string back(count * 4, '\0');
    for (auto _ : state)
    {
        size_t bytes = 0;
        benchmark::DoNotOptimize(ConvertUTF16toUTF8(units.data(), count, back.data(), &bytes));
    }
    // Measured in UTF-8 bytes, as in Convert, so both directions compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Utf16ToUtf8Mixed)->Arg(64 << 10);
