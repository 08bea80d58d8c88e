#include "Game/Persistence/RandomId.h"

#include <cstdint>
#include <random>

namespace Game
{
std::string NewRandomId()
{
    std::random_device device;
    uint8_t b[16];
    for (int i = 0; i < 16; i += 4)
    {
        const uint32_t r = device();
        for (int k = 0; k < 4; ++k)
            b[i + k] = static_cast<uint8_t>(r >> (8 * k));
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
