// The save codec's readers on untrusted bytes: raw inflate (the whole-buffer decoder against the
// resumable one), the gzip member, the gzip stream fed in small pieces (it must agree with the
// whole-buffer read) and the save container (with
// migration). The first byte picks the reader; whatever decodes must survive a round trip through
// our own encoder. Fuzzed containers rarely get past the cipher and the checksum, so two modes
// seal the fuzz bytes with the test key first: as the document text (compressed here) or as the
// compressed body.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <nlohmann/json.hpp>

#include "Game/Persistence/Checksum.h"
#include "Game/Persistence/DeflateCodecStream.h"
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

// Hands out `step` bytes per read.
class Trickle final : public Game::ByteStreamIO
{
public:
    Trickle(const uint8_t* data, size_t size, int32_t step) : m_Data(data), m_Size(size), m_Step(step) {}
    int32_t Read(uint8_t* buffer, int32_t count) override
    {
        const size_t n = std::min({static_cast<size_t>(count), static_cast<size_t>(m_Step), m_Size - m_At});
        std::copy_n(m_Data + m_At, n, buffer);
        m_At += n;
        return static_cast<int32_t>(n);
    }
    void Write(const uint8_t*, int32_t) override { abort(); }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    int32_t m_Step;
    size_t m_At = 0;
};

// The whole-buffer raw decoder against the resumable one fed in small pieces: the same bytes, or
// both refuse.
std::vector<uint8_t> RawBothWays(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> whole;
    bool wholeOk = true;
    try
    {
        whole = Game::Deflate::Decompress(data, size);
    }
    catch (const Game::CompressedDataError&)
    {
        wholeOk = false;
    }
    std::vector<uint8_t> pieces, buffer(4096);
    bool piecesOk = true;
    try
    {
        Trickle source(data, size, 1 + static_cast<int32_t>(size % 61));
        Game::DeflateCodecStream stream(Game::CodecMode::Decompress, false);
        for (int32_t n; (n = stream.Read(source, buffer.data(), 4096)) > 0;)
            pieces.insert(pieces.end(), buffer.data(), buffer.data() + n);
    }
    catch (const Game::CompressedDataError&)
    {
        piecesOk = false;
    }
    // An empty input is an error to the whole-buffer form and empty data to the stream.
    Check(wholeOk == piecesOk || size == 0);
    if (wholeOk && piecesOk)
        Check(whole == pieces);
    if (!wholeOk)
        throw Game::CompressedDataError("refused");
    return whole;
}

// Reads in pieces; the result (or the error) must match the whole-buffer read.
void Pieces(const uint8_t* data, size_t size)
{
    if (size < 2)
        return;
    const int32_t inStep = 1 + data[0] % 64, outStep = 1 + data[1] % 300;
    data += 2;
    size -= 2;
    std::vector<uint8_t> whole;
    bool wholeOk = true;
    try
    {
        whole = Game::Gzip::Decompress(data, size);
    }
    catch (const Game::CompressedDataError&)
    {
        wholeOk = false;
    }
    std::vector<uint8_t> pieces, buffer(static_cast<size_t>(outStep));
    bool piecesOk = true;
    try
    {
        Trickle source(data, size, inStep);
        Game::DeflateCodecStream stream(Game::CodecMode::Decompress, true);
        for (int32_t n; (n = stream.Read(source, buffer.data(), outStep)) > 0;)
            pieces.insert(pieces.end(), buffer.data(), buffer.data() + n);
    }
    catch (const Game::CompressedDataError&)
    {
        piecesOk = false;
    }
    Check(wholeOk == piecesOk);
    if (wholeOk)
        Check(whole == pieces);
}

const std::vector<uint8_t> kKey = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                                   0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};
constexpr int32_t kCurrent = 31;

// A version 2 container around a compressed body, as the writer makes one.
std::vector<uint8_t> Seal(std::vector<uint8_t> body)
{
    const uint32_t crc = Game::Crc32::Compute(body.data(), body.size());
    for (int i = 0; i < 4; ++i)
        body.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    const std::vector<uint8_t> sealed = Game::Xxtea::Encrypt(body, kKey);
    std::vector<uint8_t> out = {0x42, 0xDB, 0xEA, 0x27, 2, 0, 0, 0};
    out.insert(out.end(), sealed.begin(), sealed.end());
    return out;
}

// Decodes a container; what decodes must encode and decode again to the same payload and stamps.
void Container(const uint8_t* data, size_t size)
{
    Game::MigrationTable table;
    table[29] = [](nlohmann::ordered_json& p, int32_t& next) { p["fare"] = 1; next = 30; return true; };
    table[30] = [](nlohmann::ordered_json&, int32_t& next) { next = 31; return true; };
    Game::DecodedSave out;
    if (Game::SaveContainer::Decode(data, size, kKey, kCurrent, &table, out) != Game::kSaveOk)
        return;
    if (out.payload.empty() || out.payload[0] != '{')
        return; // a payload that is not an object is not written back
    std::vector<uint8_t> again;
    std::string message;
    Check(Game::SaveContainer::Encode(out.payload, kCurrent, out.firstStamp, out.secondStamp, kKey, again, &message) == Game::kSaveOk);
    Game::DecodedSave back;
    Check(Game::SaveContainer::Decode(again.data(), again.size(), kKey, kCurrent, nullptr, back) == Game::kSaveOk);
    Check(back.payload == out.payload);
    Check(back.firstStamp == out.firstStamp && back.secondStamp == out.secondStamp);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0] % 6;
    ++data;
    --size;
    try
    {
        if (mode == 0)
            RoundTrip(RawBothWays(data, size));
        else if (mode == 1)
            RoundTrip(Game::Gzip::Decompress(data, size));
        else if (mode == 3)
            Pieces(data, size);
        else if (mode == 2)
            Container(data, size);
        else
        {
            // 4: the bytes are the document text; 5: they are the compressed body.
            const std::vector<uint8_t> sealed =
                Seal(mode == 4 ? Game::Gzip::Compress(data, size) : std::vector<uint8_t>(data, data + size));
            Container(sealed.data(), sealed.size());
        }
    }
    catch (const Game::CompressedDataError&)
    {
    }
    return 0;
}
