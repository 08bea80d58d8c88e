// The save codec's readers on untrusted bytes: raw inflate, the gzip member and the save
// container (with migration). The first byte picks the reader; whatever decodes must survive a
// round trip through our own encoder.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <nlohmann/json.hpp>

#include "Game/Persistence/Gzip.h"
#include "Game/Persistence/SaveContainer.h"

namespace
{
void Check(bool condition)
{
    if (!condition)
        abort();
}

void RoundTrip(const std::vector<uint8_t>& plain)
{
    const std::vector<uint8_t> packed = Game::Gzip::Compress(plain.data(), plain.size());
    Check(Game::Gzip::Decompress(packed.data(), packed.size()) == plain);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0] % 3;
    ++data;
    --size;
    try
    {
        if (mode == 0)
            RoundTrip(Game::Deflate::Decompress(data, size));
        else if (mode == 1)
            RoundTrip(Game::Gzip::Decompress(data, size));
        else
        {
            static const std::vector<uint8_t> key = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                                                     0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};
            Game::MigrationTable table;
            table[29] = [](nlohmann::ordered_json& p, int32_t& next) { p["fare"] = 1; next = 30; return true; };
            table[30] = [](nlohmann::ordered_json&, int32_t& next) { next = 31; return true; };
            Game::DecodedSave out;
            Game::SaveContainer::Decode(data, size, key, 31, &table, out);
        }
    }
    catch (const Game::CompressedDataError&)
    {
    }
    return 0;
}
