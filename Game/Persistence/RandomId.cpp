/*
 * Draws sixteen bytes, either from the system's random device or from a 64-bit state that a seed
 * call sets, then marks and prints them as an identifier. One mutex covers both the choice of
 * source and the draw, so a thread cannot change the seed between an identifier's two halves.
 */
#include "Game/Persistence/RandomId.h"

#include <cstdint>
#include <mutex>
#include <random>

namespace Game
{
namespace
{
std::mutex s_Lock; // guards the two below
bool s_Seeded = false;
uint64_t s_State = 0;

// Moves the shared state on, so the caller must already hold s_Lock.
uint64_t NextSeeded()
{
    // splitmix64
    uint64_t z = (s_State += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
} // namespace

void SeedRandomIds(uint64_t seed)
{
    std::lock_guard<std::mutex> held(s_Lock);
    s_Seeded = true;
    s_State = seed;
}

void UnseedRandomIds()
{
    std::lock_guard<std::mutex> held(s_Lock);
    s_Seeded = false;
}

std::string NewRandomId()
{
    uint8_t b[16];
    {
        std::lock_guard<std::mutex> held(s_Lock);
        if (s_Seeded)
        {
            // Declarators in one declaration run left to right, so the first draw fills bytes 0 to
            // 7; swapping them would change the identifiers a seed gives.
            const uint64_t high = NextSeeded(), low = NextSeeded();
            for (int k = 0; k < 8; ++k)
            {
                b[k] = static_cast<uint8_t>(high >> (8 * k));
                b[8 + k] = static_cast<uint8_t>(low >> (8 * k));
            }
        }
        else
        {
            std::random_device device;
            for (int i = 0; i < 16; i += 4)
            {
                const uint32_t r = device();
                for (int k = 0; k < 4; ++k)
                    b[i + k] = static_cast<uint8_t>(r >> (8 * k));
            }
        }
    }
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40); // version 4
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80); // variant 1
    static const char* digits = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 16; ++i)
    {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            id += '-';
        id += digits[b[i] >> 4];
        id += digits[b[i] & 15];
    }
    return id;
}
} // namespace Game
