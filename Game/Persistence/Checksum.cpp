/*
 * Computes CRC-32 eight bytes at a time from tables and runs XXTEA over bytes packed into 32-bit
 * words. Both CRC forms share one loop and differ only in the inversion around it. The byte-vector
 * Encrypt and Decrypt do the cipher work; the text and Base64 overloads convert arguments or
 * results and end in those two. A failed decryption travels up as an empty optional, while bad
 * Base64 throws. The only lasting state is the CRC tables, built on first use and only read
 * afterwards.
 */
#include "Game/Persistence/Checksum.h"

#include <array>
#include <stdexcept>
#include <string>

#include "Platform/Vantix/VantixString.h"
#include "Platform/Vantix/VantixTime.h"

namespace Game
{
namespace
{
// table[0] is the byte-wise CRC table; table[k][n] is the CRC of byte n followed by k zero
// bytes, so eight bytes fold in with eight independent look-ups (slicing by 8).
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

// A static local is initialised once even when threads race to the first call, so the CRC
// functions need no lock.
const CrcTables& CrcTable()
{
    static const CrcTables tables = [] {
        CrcTables t{};
        for (uint32_t n = 0; n < 256; ++n)
        {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][n] = c;
        }
        // t[k] comes from t[k - 1] by running one more zero byte through the register, so table 0
        // must be complete first and k must rise.
        for (uint32_t n = 0; n < 256; ++n)
            for (size_t k = 1; k < 8; ++k)
                t[k][n] = t[0][t[k - 1][n] & 0xFF] ^ (t[k - 1][n] >> 8);
        return t;
    }();
    return tables;
}

constexpr uint32_t kDelta = 0x9E3779B9u;

std::array<uint32_t, 4> KeyWords(const std::vector<uint8_t>& key)
{
    std::array<uint32_t, 4> k{};
    for (size_t i = 0; i < 16 && i < key.size(); ++i)
        k[i / 4] |= static_cast<uint32_t>(key[i]) << (8 * (i % 4));
    return k;
}

// Packs little-endian and leaves the unused bytes of the last word zero. Five bytes give two
// words, and withLength adds a third holding 5.
std::vector<uint32_t> ToWords(const std::vector<uint8_t>& data, bool withLength)
{
    std::vector<uint32_t> v((data.size() + 3) / 4 + (withLength ? 1 : 0));
    for (size_t i = 0; i < data.size(); ++i)
        v[i / 4] |= static_cast<uint32_t>(data[i]) << (8 * (i % 4));
    if (withLength)
        v.back() = static_cast<uint32_t>(data.size());
    return v;
}

// The mixing value for one word: y is the word after it, z the word before it, p its index.
// Encrypt adds it and Decrypt subtracts it, so both must pass the same arguments for the same
// step.
inline uint32_t Mx(uint32_t sum, uint32_t y, uint32_t z, size_t p, uint32_t e, const std::array<uint32_t, 4>& k)
{
    return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
}
} // namespace

uint32_t Crc32::Update(uint32_t crc, const uint8_t* bytes, size_t count)
{
    const CrcTables& t = CrcTable();
    size_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        // The running CRC touches only the first four bytes. The first byte has seven more after
        // it and so uses table 7, the last has none and uses table 0. Assembling by shifts keeps
        // the result independent of the machine's byte order.
        const uint32_t lo = crc ^ (static_cast<uint32_t>(bytes[i]) | static_cast<uint32_t>(bytes[i + 1]) << 8 |
                                   static_cast<uint32_t>(bytes[i + 2]) << 16 | static_cast<uint32_t>(bytes[i + 3]) << 24);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][bytes[i + 4]] ^
              t[2][bytes[i + 5]] ^ t[1][bytes[i + 6]] ^ t[0][bytes[i + 7]];
    }
    for (; i < count; ++i)
        crc = t[0][(crc & 0xFF) ^ bytes[i]] ^ (crc >> 8);
    return crc;
}

uint32_t Crc32::Update(uint32_t crc, const std::vector<uint8_t>& bytes, int first, int end)
{
    const int64_t size = static_cast<int64_t>(bytes.size());
    // With ten bytes, first 4 and end -1 cover bytes 4 to 9. The empty-range test comes before the
    // bounds test, so first 12 with end 4 returns crc instead of throwing.
    const int64_t last = end < 0 ? size : end;
    if (first >= last)
        return crc;
    if (first < 0 || last > size)
        throw std::out_of_range("Crc32: index out of range (first " + std::to_string(first) + ", end " + std::to_string(end) +
                                ", length " + std::to_string(size) + ")");
    return Update(crc, bytes.data() + first, static_cast<size_t>(last - first));
}

// The inversion going in undoes the one that closed the previous call; a first call from 0 starts
// the register at 0xFFFFFFFF.
uint32_t GzipCrc32::Update(uint32_t crc, const uint8_t* bytes, size_t count)
{
    return ~Crc32::Update(~crc, bytes, count);
}

std::vector<uint8_t> Xxtea::Encrypt(const std::vector<uint8_t>& data, const std::vector<uint8_t>& key)
{
    if (data.empty())
        return data;
    // The length word makes w at least 2. Five bytes become 3 words, mixed for 6 + 52 / 3 = 23
    // rounds, and come out as 12 bytes.
    std::vector<uint32_t> v = ToWords(data, true);
    const auto k = KeyWords(key);
    const size_t w = v.size();
    uint32_t rounds = 6 + 52 / static_cast<uint32_t>(w);
    uint32_t sum = 0, z = v[w - 1], y;
    while (rounds-- > 0)
    {
        sum += kDelta;
        const uint32_t e = (sum >> 2) & 3;
        size_t p = 0;
        for (; p < w - 1; ++p)
        {
            y = v[p + 1];
            z = v[p] += Mx(sum, y, z, p, e, k);
        }
        // The last word's next neighbour wraps round to v[0], which this round has already
        // changed; Decrypt therefore restores v[0] last.
        y = v[0];
        z = v[w - 1] += Mx(sum, y, z, p, e, k);
    }
    std::vector<uint8_t> out(4 * w);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint8_t>(v[i / 4] >> (8 * (i % 4)));
    return out;
}

std::optional<std::vector<uint8_t>> Xxtea::Decrypt(const std::vector<uint8_t>& data, const std::vector<uint8_t>& key)
{
    if (data.empty())
        return data;
    std::vector<uint32_t> v = ToWords(data, false);
    const auto k = KeyWords(key);
    const size_t w = v.size();
    if (w >= 2)
    {
        const uint32_t rounds = 6 + 52 / static_cast<uint32_t>(w);
        // Starts from the sum Encrypt ended with. The product wraps modulo 2^32 as the additions
        // did, and since kDelta is odd, sum reaches zero only after exactly the full number of
        // rounds.
        uint32_t sum = rounds * kDelta, y = v[0], z;
        while (sum != 0)
        {
            const uint32_t e = (sum >> 2) & 3;
            size_t p = w - 1;
            for (; p > 0; --p)
            {
                z = v[p - 1];
                y = v[p] -= Mx(sum, y, z, p, e, k);
            }
            z = v[w - 1];
            y = v[0] -= Mx(sum, y, z, 0, e, k);
            sum -= kDelta;
        }
    }
    const int64_t n = static_cast<int64_t>(4 * w);
    const int64_t m = static_cast<int32_t>(v[w - 1]);
    // The stored length has to fit the word count: for 12 bytes of input only 5 to 8 pass.
    if (m < 0 || m < n - 7 || m > n - 4)
        return std::nullopt;
    std::vector<uint8_t> out(static_cast<size_t>(m));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint8_t>(v[i / 4] >> (8 * (i % 4)));
    return out;
}
namespace
{
Xxtea::Bytes BytesOf(const std::string& text) { return Xxtea::Bytes(text.begin(), text.end()); }

std::string ToBase64(const Xxtea::Bytes& bytes) { return Vantix::Encoding::ToBase64(bytes.data(), bytes.size()); }

Xxtea::Bytes FromBase64(const std::string& text)
{
    std::string bytes;
    if (!Vantix::Encoding::FromBase64(text, bytes))
        throw std::invalid_argument("Xxtea: the text is not Base64");
    return Xxtea::Bytes(bytes.begin(), bytes.end());
}

// Keeps a failed decryption distinct from an empty text.
std::optional<std::string> AsText(const std::optional<Xxtea::Bytes>& bytes)
{
    if (!bytes)
        return std::nullopt;
    // Through the class library's UTF-8 decoding, which replaces invalid sequences with U+FFFD.
    std::u16string units;
    Vantix::Utf8ToUtf16(reinterpret_cast<const char*>(bytes->data()), bytes->size(), units);
    std::string text;
    Vantix::Utf16ToUtf8(units.data(), units.size(), text);
    return text;
}
} // namespace

Xxtea::Bytes Xxtea::Encrypt(const std::string& text, const Bytes& key) { return Encrypt(BytesOf(text), key); }
Xxtea::Bytes Xxtea::Encrypt(const Bytes& data, const std::string& keyText) { return Encrypt(data, BytesOf(keyText)); }
Xxtea::Bytes Xxtea::Encrypt(const std::string& text, const std::string& keyText) { return Encrypt(BytesOf(text), BytesOf(keyText)); }
std::string Xxtea::EncryptToBase64(const Bytes& data, const Bytes& key) { return ToBase64(Encrypt(data, key)); }
std::string Xxtea::EncryptToBase64(const std::string& text, const Bytes& key) { return ToBase64(Encrypt(text, key)); }
std::string Xxtea::EncryptToBase64(const Bytes& data, const std::string& keyText) { return ToBase64(Encrypt(data, keyText)); }
std::string Xxtea::EncryptToBase64(const std::string& text, const std::string& keyText) { return ToBase64(Encrypt(text, keyText)); }

std::optional<Xxtea::Bytes> Xxtea::Decrypt(const Bytes& data, const std::string& keyText) { return Decrypt(data, BytesOf(keyText)); }
std::optional<Xxtea::Bytes> Xxtea::DecryptBase64(const std::string& base64, const Bytes& key) { return Decrypt(FromBase64(base64), key); }
std::optional<Xxtea::Bytes> Xxtea::DecryptBase64(const std::string& base64, const std::string& keyText) { return Decrypt(FromBase64(base64), BytesOf(keyText)); }
std::optional<std::string> Xxtea::DecryptToString(const Bytes& data, const Bytes& key) { return AsText(Decrypt(data, key)); }
std::optional<std::string> Xxtea::DecryptToString(const Bytes& data, const std::string& keyText) { return AsText(Decrypt(data, keyText)); }
std::optional<std::string> Xxtea::DecryptBase64ToString(const std::string& base64, const Bytes& key) { return AsText(DecryptBase64(base64, key)); }
std::optional<std::string> Xxtea::DecryptBase64ToString(const std::string& base64, const std::string& keyText) { return AsText(DecryptBase64(base64, keyText)); }
} // namespace Game
