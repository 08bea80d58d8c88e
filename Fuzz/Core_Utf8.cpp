// UTF-8 to UTF-16 and back with the engine's converters, in every mode and with short targets.
#include "Runtime/Core/Strings/UTF8.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
void Check(bool condition)
{
    if (!condition)
        abort();
}

bool HasFourByteLead(const uint8_t* data, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        if (data[i] >= 0xF0)
            return true;
    return false;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Public entry points: one unit per byte, four bytes per unit.
    std::vector<uint16_t> units(size);
    size_t unitCount = 0;
    if (ConvertUTF8toUTF16(reinterpret_cast<const char*>(data), size, units.data(), &unitCount))
    {
        Check(unitCount <= size);
        std::vector<char> back(unitCount * 4);
        size_t byteCount = 0;
        Check(ConvertUTF16toUTF8(units.data(), unitCount, back.data(), &byteCount));
        // Without characters above the Basic Multilingual Plane the text comes back as it was,
        // less at most one sequence cut off at the end.
        if (!HasFourByteLead(data, size))
        {
            Check(byteCount <= size && size - byteCount <= 3);
            Check(byteCount == 0 || memcmp(back.data(), data, byteCount) == 0);
        }
    }
    else
        Check(unitCount == 0);

    // The same bytes as UTF-16 units, then back to UTF-8 in the full UTF-16 mode.
    const size_t n16 = size / 2;
    std::vector<uint16_t> raw(n16);
    if (n16 != 0)
        memcpy(raw.data(), data, n16 * 2);
    std::vector<char> utf8(n16 * 4);
    size_t utf8Count = 0;
    Check(ConvertUTF16toUTF8(raw.data(), n16, utf8.data(), &utf8Count));
    Check(utf8Count <= n16 * 3); // a pair takes four bytes for two units

    // The unit-level functions with a target sized by the first byte: they must stop at its end.
    const size_t room = size != 0 ? data[0] % 16 : 0;
    for (int flags = kStrictConversion; flags <= kSurrogatePairConversion; ++flags)
    {
        std::vector<uint16_t> small(room + 1, 0xBEEF);
        const uint8_t* s8 = data;
        uint16_t* d16 = small.data();
        ConvertUTF8toUTF16Units(&s8, data + size, &d16, small.data() + room, static_cast<ConversionFlags>(flags));
        Check(s8 >= data && s8 <= data + size && d16 <= small.data() + room && small[room] == 0xBEEF);

        std::vector<uint8_t> small8(room + 1, 0xEE);
        const uint16_t* s16 = raw.data();
        uint8_t* d8 = small8.data();
        const ConversionResult r = ConvertUTF16UnitsToUTF8(&s16, raw.data() + n16, &d8, small8.data() + room,
                                                           static_cast<ConversionFlags>(flags));
        Check(d8 <= small8.data() + room && small8[room] == 0xEE);
        // The full UTF-16 mode writes only well-formed UTF-8, which converts back whole.
        if (flags == kSurrogatePairConversion && r != kSourceIllegal)
        {
            std::vector<uint16_t> again(static_cast<size_t>(d8 - small8.data()));
            const uint8_t* a8 = small8.data();
            uint16_t* a16 = again.data();
            Check(ConvertUTF8toUTF16Units(&a8, d8, &a16, again.data() + again.size(), kSurrogatePairConversion) ==
                  kConversionOK);
            again.resize(static_cast<size_t>(a16 - again.data()));
            Check(again.size() == static_cast<size_t>(s16 - raw.data()));
            for (size_t i = 0; i < again.size(); ++i)
                Check(again[i] == raw[i] || (again[i] == 0xFFFD && raw[i] >= 0xD800 && raw[i] <= 0xDFFF));
        }
    }
    return 0;
}
