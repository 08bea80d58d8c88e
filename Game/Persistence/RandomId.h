// Random (version 4) identifiers as lower-case hexadecimal text in 8-4-4-4-12 groups. They come
// from the system's random device, or from a seeded generator when a deterministic run (a replay,
// a test) seeds them. Any thread.
#pragma once

#include <cstdint>
#include <string>

namespace Game
{
std::string NewRandomId();
// From now on identifiers follow from `seed`: the same seed gives the same identifiers in turn.
void SeedRandomIds(uint64_t seed);
void UnseedRandomIds();
} // namespace Game
