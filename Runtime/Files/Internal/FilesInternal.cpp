#include "Runtime/Files/Internal/FilesInternal.h"

#include <chrono>
#include <thread>

namespace
{
struct CRCTable
{
    uint32_t v[256];
    CRCTable()
    {
        for (uint32_t i = 0; i < 256; ++i)
        {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            v[i] = c;
        }
    }
};
const CRCTable kCRCTable;
const auto kStartup = std::chrono::steady_clock::now();
}

uint32_t FilesCRC32Update(uint32_t crc, const void* bytes, size_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < length; ++i)
        crc = kCRCTable.v[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

double FilesTimeSinceStartup()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - kStartup).count();
}

void FilesSleep(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}
