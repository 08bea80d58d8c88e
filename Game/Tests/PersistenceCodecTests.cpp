// The save body's codec against zlib and gzip as oracles, and the decoder against malformed
// streams built bit by bit.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "Game/Persistence/Checksum.h"
#include "Platform/Vantix/VantixTime.h"
#include "Game/Persistence/Deflate.h"
#include "Game/Persistence/DeflateCodecStream.h"
#include "Game/Persistence/Gzip.h"
#include "Game/Persistence/Inflate.h"

using namespace Game;
using Bytes = std::vector<uint8_t>;

namespace
{
Bytes Text(size_t size)
{
    static const char* words[] = {"fare ", "taxi ", "street ", "driver ", "meter ", "{\"rank\":", "12, ", "\"stand\" ", "night\n"};
    std::mt19937 rng(7);
    std::string s;
    while (s.size() < size)
        s += words[rng() % 9];
    s.resize(size);
    return Bytes(s.begin(), s.end());
}

Bytes Random(size_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b(size);
    for (auto& c : b)
        c = static_cast<uint8_t>(rng());
    return b;
}

struct Sample
{
    const char* name;
    Bytes data;
};

const std::vector<Sample>& Corpus()
{
    static const std::vector<Sample> corpus = [] {
        std::vector<Sample> c;
        c.push_back({"empty", {}});
        c.push_back({"one byte", {0x5A}});
        c.push_back({"64 KiB of zeros", Bytes(65536, 0)});
        c.push_back({"random", Random(100000, 1)});
        c.push_back({"text", Text(300000)});
        // 10 MB of text with random stretches: compressed and stored blocks mixed
        Bytes big = Text(10 * 1000 * 1000);
        const Bytes noise = Random(200000, 2);
        for (size_t at = 0; at + noise.size() < big.size(); at += 3000000)
            std::copy(noise.begin(), noise.end(), big.begin() + at);
        c.push_back({"10 MB", std::move(big)});
        // repeats only at a distance of 8192 or more
        Bytes far = Random(8192, 3);
        const Bytes again = far;
        far.insert(far.end(), again.begin(), again.end());
        c.push_back({"repeat at 8192", std::move(far)});
        return c;
    }();
    return corpus;
}

Bytes ZlibInflate(const Bytes& in, int windowBits)
{
    z_stream s{};
    EXPECT_EQ(inflateInit2(&s, windowBits), Z_OK);
    Bytes out;
    s.next_in = const_cast<Bytes::value_type*>(in.data());
    s.avail_in = static_cast<uInt>(in.size());
    int rc = Z_OK;
    uint8_t buf[65536];
    while (rc == Z_OK)
    {
        s.next_out = buf;
        s.avail_out = sizeof buf;
        rc = inflate(&s, Z_NO_FLUSH);
        out.insert(out.end(), buf, buf + (sizeof buf - s.avail_out));
        if (rc == Z_BUF_ERROR && s.avail_in == 0)
            break;
    }
    inflateEnd(&s);
    EXPECT_EQ(rc, Z_STREAM_END);
    return out;
}

Bytes ZlibDeflate(const Bytes& in, int windowBits, int level, gz_header* header = nullptr)
{
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY), Z_OK);
    if (header)
    {
        EXPECT_EQ(deflateSetHeader(&s, header), Z_OK);
    }
    Bytes out(deflateBound(&s, static_cast<uLong>(in.size())) + 64);
    s.next_in = const_cast<Bytes::value_type*>(in.data());
    s.avail_in = static_cast<uInt>(in.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

Bytes GzipTool(const Bytes& in)
{
    const auto dir = std::filesystem::temp_directory_path() / ("zavel_gzip_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = dir / "in";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(in.data()), static_cast<std::streamsize>(in.size()));
    const std::string cmd = "gzip -9 -f " + path.string();
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream f(path.string() + ".gz", std::ios::binary);
    Bytes out((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(dir);
    return out;
}

// Writes a raw deflate stream by hand: fields least significant bit first, Huffman codes most
// significant bit first.
struct BitSink
{
    Bytes out;
    uint32_t acc = 0;
    int n = 0;
    BitSink& Put(uint32_t v, int k)
    {
        for (int i = 0; i < k; ++i)
            Bit((v >> i) & 1);
        return *this;
    }
    BitSink& Code(uint32_t code, int len)
    {
        for (int i = len - 1; i >= 0; --i)
            Bit((code >> i) & 1);
        return *this;
    }
    void Bit(uint32_t b)
    {
        acc |= b << n;
        if (++n == 8)
        {
            out.push_back(static_cast<uint8_t>(acc));
            acc = 0;
            n = 0;
        }
    }
    Bytes Done()
    {
        if (n)
            out.push_back(static_cast<uint8_t>(acc));
        return out;
    }
};

// A dynamic block whose code-length code gives symbol 1 the code 0 and symbol 18 (a run of
// zeros) the code 1; `lengths` are runs of (value 0 or 1, count) over 257 + 1 code lengths.
Bytes DynamicBlock(const std::vector<std::pair<int, int>>& runs, const std::vector<std::pair<uint32_t, int>>& body)
{
    BitSink s;
    s.Put(1, 1).Put(2, 2).Put(0, 5).Put(0, 5).Put(18 - 4, 4);
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (int i = 0; i < 18; ++i)
        s.Put(order[i] == 1 || order[i] == 18 ? 1 : 0, 3);
    for (auto [value, count] : runs)
    {
        if (value == 1)
            for (int i = 0; i < count; ++i)
                s.Code(0, 1);
        else
            s.Code(1, 1).Put(static_cast<uint32_t>(count - 11), 7);
    }
    for (auto [code, len] : body)
        s.Code(code, len);
    return s.Done();
}
// A dynamic block header that sends every code length through a 4-bit code-length code (symbols
// 0-15), then the given body codes.
Bytes DynamicHeader(const std::vector<uint8_t>& lit, const std::vector<uint8_t>& dist, bool final = true,
                    const std::vector<std::pair<uint32_t, int>>& body = {})
{
    BitSink s;
    s.Put(final ? 1 : 0, 1).Put(2, 2).Put(static_cast<uint32_t>(lit.size() - 257), 5).Put(static_cast<uint32_t>(dist.size() - 1), 5).Put(15, 4);
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (int i = 0; i < 19; ++i)
        s.Put(order[i] < 16 ? 4 : 0, 3);
    for (uint8_t l : lit)
        s.Code(l, 4);
    for (uint8_t l : dist)
        s.Code(l, 4);
    for (auto [code, len] : body)
        s.Code(code, len);
    return s.Done();
}

// Hands out at most `step` bytes per read, the way a slow underlying stream would.
class TrickleStream final : public ByteStreamIO
{
public:
    TrickleStream(const Bytes& data, int32_t step) : m_Data(data), m_Step(step) {}
    int32_t Read(uint8_t* buffer, int32_t count) override
    {
        const size_t n = std::min({static_cast<size_t>(count), static_cast<size_t>(m_Step), m_Data.size() - m_At});
        std::copy_n(m_Data.begin() + static_cast<std::ptrdiff_t>(m_At), n, buffer);
        m_At += n;
        return static_cast<int32_t>(n);
    }
    void Write(const uint8_t*, int32_t) override { ADD_FAILURE() << "read-only"; }

private:
    const Bytes& m_Data;
    int32_t m_Step;
    size_t m_At = 0;
};

// Reads a gzip member through the codec stream in `outStep`-byte reads from a source that hands
// out `inStep` bytes at a time.
Bytes ReadStream(const Bytes& packed, int32_t inStep, int32_t outStep)
{
    TrickleStream source(packed, inStep);
    DeflateCodecStream stream(CodecMode::Decompress, true);
    Bytes out, buffer(static_cast<size_t>(outStep));
    for (int32_t n; (n = stream.Read(source, buffer.data(), outStep)) > 0;)
        out.insert(out.end(), buffer.data(), buffer.data() + n);
    return out;
}

// A raw deflate stream through the resumable decoder, `step` input bytes at a time.
Bytes ReadRawStream(const Bytes& packed, int32_t step)
{
    TrickleStream source(packed, step);
    DeflateCodecStream stream(CodecMode::Decompress, false);
    Bytes out, buffer(4096);
    for (int32_t n; (n = stream.Read(source, buffer.data(), 4096)) > 0;)
        out.insert(out.end(), buffer.data(), buffer.data() + n);
    return out;
}

// Writes through the codec stream in `step`-byte writes.
Bytes WriteStream(const Bytes& plain, size_t step, bool gzip = true)
{
    Bytes out;
    MemoryByteStream sink(out);
    DeflateCodecStream stream(CodecMode::Compress, gzip);
    for (size_t at = 0; at < plain.size(); at += step)
        stream.Write(sink, plain.data() + at, static_cast<int32_t>(std::min(step, plain.size() - at)));
    stream.Finish(sink);
    return out;
}
} // namespace

TEST(PersistenceChecksum, KnownValuesAndRanges)
{
    const std::string check = "123456789";
    const Bytes b(check.begin(), check.end());
    EXPECT_EQ(GzipCrc32::Update(0, b.data(), b.size()), 0xCBF43926u);
    EXPECT_EQ(GzipCrc32::Update(GzipCrc32::Update(0, b.data(), 4), b.data() + 4, 5), 0xCBF43926u);
    // the save checksum keeps the register as it is: no final inversion
    EXPECT_EQ(Crc32::Compute(b.data(), b.size()), ~0xCBF43926u);
    EXPECT_EQ(Crc32::Compute(b.data(), 0), 0xFFFFFFFFu);
}

TEST(PersistenceXxtea, SizesRoundTripsAndKeys)
{
    const Bytes key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (auto [n, expected] : std::vector<std::pair<size_t, size_t>>{{1, 8}, {4, 8}, {5, 12}, {100, 104}})
    {
        const Bytes plain = Random(n, static_cast<uint32_t>(n));
        const Bytes sealed = Xxtea::Encrypt(plain, key);
        EXPECT_EQ(sealed.size(), expected) << n;
        EXPECT_EQ(Xxtea::Decrypt(sealed, key), plain) << n;
    }
    EXPECT_TRUE(Xxtea::Encrypt(Bytes{}, key).empty());
    // Saves written by other builds must still open: the cipher is the standard one, byte for byte.
    const Bytes known = {0x55, 0x81, 0x03, 0xad, 0xbe, 0xfb, 0x73, 0x25, 0xa4, 0x09, 0x3b, 0xb1};
    EXPECT_EQ(Xxtea::Encrypt(Bytes{'t', 'a', 'x', 'i', '!'}, key), known);
    EXPECT_EQ(Xxtea::Decrypt(known, key), (Bytes{'t', 'a', 'x', 'i', '!'}));

    // long keys are cut to 16 bytes, short ones padded with zeros
    const Bytes plain = Text(50);
    Bytes longKey = key;
    longKey.insert(longKey.end(), {99, 98, 97, 96});
    EXPECT_EQ(Xxtea::Encrypt(plain, longKey), Xxtea::Encrypt(plain, key));
    Bytes shortKey(key.begin(), key.begin() + 10), padded = shortKey;
    padded.resize(16, 0);
    EXPECT_EQ(Xxtea::Encrypt(plain, shortKey), Xxtea::Encrypt(plain, padded));

    // a wrong key or a cut body is refused by the length word, never a failure
    int refused = 0;
    for (uint8_t k = 0; k < 50; ++k)
    {
        Bytes other = key;
        other[0] = static_cast<uint8_t>(k + 100);
        refused += Xxtea::Decrypt(Xxtea::Encrypt(plain, key), other).has_value() ? 0 : 1;
    }
    EXPECT_GT(refused, 40);
    // four bytes are left as they are: accepted only when they read as length 0
    EXPECT_EQ(Xxtea::Decrypt(Bytes{0, 0, 0, 0}, key), Bytes{});
    EXPECT_FALSE(Xxtea::Decrypt(Bytes{1, 0, 0, 0}, key).has_value());
}

// The index forms: [first, end), a negative end meaning the whole array, an empty range giving
// the start value back, and indices outside the array raised to the caller.
TEST(PersistenceChecksum, IndexFormsAndTheirRangeErrors)
{
    const std::string check = "123456789";
    const Bytes b(check.begin(), check.end());
    const struct
    {
        int first, end;
        uint32_t expected;
    } cases[] = {
        {0, -1, ~0xCBF43926u},
        {0, 9, ~0xCBF43926u},
        {2, 5, Crc32::Compute(b.data() + 2, 3)},
        {5, 5, 0xFFFFFFFFu},
        {6, 2, 0xFFFFFFFFu},
        {9, -1, 0xFFFFFFFFu},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Crc32::Compute(b, c.first, c.end), c.expected) << c.first << ".." << c.end;
    EXPECT_EQ(Crc32::Update(0x12345678u, b, 4, 4), 0x12345678u);
    EXPECT_EQ(Crc32::Update(Crc32::Compute(b, 0, 4), b, 4, -1), ~0xCBF43926u);
    EXPECT_THROW(Crc32::Compute(b, 0, 10), std::out_of_range);
    EXPECT_THROW(Crc32::Compute(b, -1, 3), std::out_of_range);
}

// The text, text-key and Base64 forms are the byte forms over UTF-8 and standard Base64.
TEST(PersistenceXxtea, TextKeyAndBase64Forms)
{
    const std::string text = "h\xC3\xA9llo, taxi";
    const std::string keyText = "seventeen-byte-key";
    const Bytes textBytes(text.begin(), text.end()), keyBytes(keyText.begin(), keyText.end());
    const Bytes sealed = Xxtea::Encrypt(textBytes, keyBytes);
    EXPECT_EQ(Xxtea::Encrypt(text, keyBytes), sealed);
    EXPECT_EQ(Xxtea::Encrypt(textBytes, keyText), sealed);
    EXPECT_EQ(Xxtea::Encrypt(text, keyText), sealed);
    const std::string base64 = Vantix::Encoding::ToBase64(sealed.data(), sealed.size());
    EXPECT_EQ(Xxtea::EncryptToBase64(textBytes, keyBytes), base64);
    EXPECT_EQ(Xxtea::EncryptToBase64(text, keyBytes), base64);
    EXPECT_EQ(Xxtea::EncryptToBase64(textBytes, keyText), base64);
    EXPECT_EQ(Xxtea::EncryptToBase64(text, keyText), base64);

    EXPECT_EQ(Xxtea::Decrypt(sealed, keyText), textBytes);
    EXPECT_EQ(Xxtea::DecryptBase64(base64, keyBytes), textBytes);
    EXPECT_EQ(Xxtea::DecryptBase64(base64, keyText), textBytes);
    EXPECT_EQ(Xxtea::DecryptToString(sealed, keyBytes), text);
    EXPECT_EQ(Xxtea::DecryptToString(sealed, keyText), text);
    EXPECT_EQ(Xxtea::DecryptBase64ToString(base64, keyBytes), text);
    EXPECT_EQ(Xxtea::DecryptBase64ToString(base64, keyText), text);
    EXPECT_FALSE(Xxtea::DecryptToString(sealed, std::string("another key")).has_value());
    EXPECT_THROW(Xxtea::DecryptBase64("not Base64!", keyText), std::invalid_argument);

    // Bytes that are not UTF-8 read as the class library decodes them: U+FFFD for the first byte
    // of each illegal or cut sequence, then on from the next byte; the rest kept.
    const std::string R = "\xEF\xBF\xBD";
    const Bytes mixed = {'A', 0xC3, '(', 0xE2, 0x82, 0xF0, 0x9F, 0x98, 0x80, 0xFF, 0xED, 0xA0, 0x80};
    EXPECT_EQ(Xxtea::DecryptToString(Xxtea::Encrypt(mixed, keyBytes), keyBytes),
              "A" + R + "(" + R + R + "\xF0\x9F\x98\x80" + R + R + R + R);
}

TEST(PersistenceGzip, OurOutputInflatesWithZlib)
{
    for (const Sample& s : Corpus())
    {
        SCOPED_TRACE(s.name);
        const Bytes gz = Gzip::Compress(s.data.data(), s.data.size());
        if (s.data.empty())
        {
            EXPECT_TRUE(gz.empty());
            continue;
        }
        EXPECT_EQ(ZlibInflate(gz, 16 + 15), s.data);
        EXPECT_EQ(Gzip::Decompress(gz.data(), gz.size()), s.data);
    }
    // compressible data shrinks, random data grows only by its block framing
    const Bytes zeros(65536, 0);
    EXPECT_LT(Gzip::Compress(zeros.data(), zeros.size()).size(), 1000u);
    const Bytes noise = Random(100000, 9);
    EXPECT_LT(Gzip::Compress(noise.data(), noise.size()).size(), noise.size() + 100);
}

TEST(PersistenceGzip, ReadsWhatZlibAndGzipWrite)
{
    gz_header header{};
    Bytes extra = {'z', 'v', 2, 0, 7, 7};
    char name[] = "save.json";
    char comment[] = "a comment";
    header.extra = extra.data();
    header.extra_len = static_cast<uInt>(extra.size());
    header.name = reinterpret_cast<Bytef*>(name);
    header.comment = reinterpret_cast<Bytef*>(comment);
    header.hcrc = 1;
    for (const Sample& s : Corpus())
    {
        SCOPED_TRACE(s.name);
        for (int level : {1, 9})
        {
            const Bytes raw = ZlibDeflate(s.data, -15, level);
            EXPECT_EQ(Deflate::Decompress(raw.data(), raw.size()), s.data) << level;
        }
        const Bytes gz = ZlibDeflate(s.data, 16 + 15, 9, &header); // every optional header field
        EXPECT_EQ(Gzip::Decompress(gz.data(), gz.size()), s.data);
        const Bytes tool = GzipTool(s.data);
        EXPECT_EQ(Gzip::Decompress(tool.data(), tool.size()), s.data);
    }
}

TEST(PersistenceGzip, DamagedAndCutStreamsAreErrors)
{
    const Bytes text = Text(20000);
    const Bytes gz = ZlibDeflate(text, 16 + 15, 9);
    // every cut short of the whole member is an error, never a short result
    for (size_t cut = 1; cut < gz.size(); cut += (cut < 40 || cut > gz.size() - 40) ? 1 : 97)
        EXPECT_THROW(Gzip::Decompress(gz.data(), cut), CompressedDataError) << cut;

    struct Case
    {
        const char* name;
        size_t offset;
        uint8_t value;
    };
    const Case cases[] = {
        {"magic", 0, 0x1E},
        {"method", 2, 7},
        {"trailer crc", gz.size() - 8, static_cast<uint8_t>(gz[gz.size() - 8] ^ 1)},
        {"trailer length", gz.size() - 4, static_cast<uint8_t>(gz[gz.size() - 4] ^ 1)},
    };
    for (const Case& c : cases)
    {
        Bytes bad = gz;
        bad[c.offset] = c.value;
        EXPECT_THROW(Gzip::Decompress(bad.data(), bad.size()), CompressedDataError) << c.name;
    }
    // bytes after the member are not read
    Bytes tail = gz;
    tail.insert(tail.end(), {1, 2, 3});
    EXPECT_EQ(Gzip::Decompress(tail.data(), tail.size()), text);
}

TEST(PersistenceInflate, MalformedBlocks)
{
    // fixed block: literal 'a', then length 3 with a distance code (no extra bits), end of block
    auto fixedMatch = [](uint32_t distCode) {
        BitSink s;
        s.Put(1, 1).Put(1, 2).Code(0x30 + 'a', 8).Code(1, 7).Code(distCode, 5).Code(0, 7);
        return s.Done();
    };
    BitSink stored;
    stored.Put(1, 1).Put(0, 2).Put(0, 5).Put(5, 16).Put(0xFFFF ^ 6, 16);
    BitSink reserved;
    reserved.Put(1, 1).Put(3, 2).Put(0, 5);
    // two stored blocks, the first empty; cut, the last one's bytes are missing
    BitSink twoStored;
    twoStored.Put(0, 1).Put(0, 2).Put(0, 5).Put(0, 16).Put(0xFFFF, 16).Put(1, 1).Put(0, 2).Put(0, 5).Put(3, 16).Put(0xFFFF ^ 3, 16);
    Bytes storedPair = twoStored.Done();
    storedPair.insert(storedPair.end(), {'x', 'y', 'z'});

    struct Case
    {
        const char* name;
        Bytes stream;
        bool ok;
        Bytes expected;
    };
    const Case cases[] = {
        {"distance code 0 reaches the literal", fixedMatch(0), true, Bytes{'a', 'a', 'a', 'a'}},
        {"distance code 30", fixedMatch(30), false, {}},
        {"distance code 31", fixedMatch(31), false, {}},
        {"distance before the start", fixedMatch(1), false, {}},
        {"stored length check", stored.Done(), false, {}},
        {"stored blocks", storedPair, true, Bytes{'x', 'y', 'z'}},
        {"reserved block type", reserved.Done(), false, {}},
        // 'A' and end of block, one bit each
        {"complete dynamic code", DynamicBlock({{0, 65}, {1, 1}, {0, 138}, {0, 52}, {1, 1}, {1, 1}}, {{0, 1}, {1, 1}}), true, Bytes{'A'}},
        // only the end-of-block code: an incomplete set, and an empty block
        {"incomplete literal code", DynamicBlock({{0, 138}, {0, 118}, {1, 1}, {1, 1}}, {{0, 1}}), true, {}},
        // runs that go past the declared number of lengths
        {"code lengths overrun", DynamicBlock({{0, 138}, {0, 138}}, {}), false, {}},
        {"no end-of-block code", DynamicBlock({{0, 65}, {1, 1}, {1, 1}, {0, 138}, {0, 52}, {1, 1}}, {{0, 1}}), false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // the whole-buffer decoder and the resumable one agree
        if (c.ok)
        {
            // a valid stream ends with its final block: cutting it is an error
            EXPECT_EQ(Deflate::Decompress(c.stream.data(), c.stream.size()), c.expected);
            EXPECT_EQ(ReadRawStream(c.stream, 1), c.expected);
            const Bytes cut(c.stream.begin(), c.stream.end() - 1);
            EXPECT_THROW(Deflate::Decompress(cut.data(), cut.size()), CompressedDataError);
            EXPECT_THROW(ReadRawStream(cut, 1), CompressedDataError);
        }
        else
        {
            EXPECT_THROW(Deflate::Decompress(c.stream.data(), c.stream.size()), CompressedDataError);
            EXPECT_THROW(ReadRawStream(c.stream, 3), CompressedDataError);
        }
    }
}

// Every block kind and the far edges of the format, through both decoders: stored blocks of
// 64 KiB in a row, fixed and dynamic codes, codes of up to 15 bits (second-level table entries)
// and matches reaching back the whole 32 KiB window.
TEST(PersistenceInflate, BlockKindsAndWindowEdgesDecodeAlike)
{
    Bytes mixed = Text(150000);
    const Bytes noise = Random(150000, 6);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    // byte k about 2^-(k+1) of the time: Huffman codes of every length up to 15
    Bytes skewed(400000);
    std::mt19937 rng(8);
    for (auto& b : skewed)
        b = static_cast<uint8_t>(std::min(__builtin_ctz(rng() | 0x80000000u), 20));
    // 32 KiB stored, then fixed-code matches at distance 32768 (code 29, extra 8191): 258 and 3
    const Bytes far = Random(32768, 10);
    BitSink s;
    s.Put(0, 1).Put(0, 2).Put(0, 5).Put(32768, 16).Put(32768 ^ 0xFFFF, 16);
    Bytes farStream = s.Done();
    farStream.insert(farStream.end(), far.begin(), far.end());
    BitSink m;
    m.Put(1, 1).Put(1, 2).Code(0xC5, 8).Code(29, 5).Put(8191, 13).Code(1, 7).Code(29, 5).Put(8191, 13).Code(0, 7);
    const Bytes tail = m.Done();
    farStream.insert(farStream.end(), tail.begin(), tail.end());
    Bytes farPlain = far;
    for (int i = 0; i < 258 + 3; ++i)
        farPlain.push_back(farPlain[farPlain.size() - 32768]);

    auto zlib = [](const Bytes& in, int level, int strategy) {
        z_stream z{};
        EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy), Z_OK);
        Bytes out(deflateBound(&z, static_cast<uLong>(in.size())) + 64);
        z.next_in = const_cast<uint8_t*>(in.data());
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
        out.resize(z.total_out);
        deflateEnd(&z);
        return out;
    };
    struct Case
    {
        const char* name;
        Bytes stream, plain;
    };
    const Case cases[] = {
        {"stored blocks", zlib(mixed, 0, Z_DEFAULT_STRATEGY), mixed},
        {"fixed codes", zlib(mixed, 6, Z_FIXED), mixed},
        {"dynamic codes", zlib(mixed, 9, Z_DEFAULT_STRATEGY), mixed},
        {"runs", zlib(mixed, 6, Z_RLE), mixed},
        {"codes of up to 15 bits", zlib(skewed, 6, Z_HUFFMAN_ONLY), skewed},
        {"matches at distance 32768", farStream, farPlain},
        {"our encoder", Deflate::Compress(mixed.data(), mixed.size()), mixed},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes withTail = c.stream;
        withTail.insert(withTail.end(), {0xAB, 0xCD});
        size_t consumed = 0;
        EXPECT_EQ(Deflate::Decompress(withTail.data(), withTail.size(), &consumed), c.plain);
        EXPECT_EQ(consumed, c.stream.size());
        Bytes into(c.plain.size());
        EXPECT_EQ(Deflate::DecompressInto(c.stream.data(), c.stream.size(), into.data(), into.size()), c.plain.size());
        EXPECT_EQ(into, c.plain);
        EXPECT_THROW(Deflate::DecompressInto(c.stream.data(), c.stream.size(), into.data(), into.size() - 1), CompressedDataError);
        for (int32_t step : {7, 8192})
            EXPECT_EQ(ReadRawStream(c.stream, step), c.plain) << step;
    }
}

TEST(PersistenceCodecStream, PiecesInAndOutGiveTheSameBytes)
{
    // a run longer than the 32 KiB window, text and noise; input a byte at a time, output in
    // small reads, and the other way round
    Bytes mixed = Text(50000);
    const Bytes run(40000, 'q'), noise = Random(30000, 5);
    mixed.insert(mixed.end(), run.begin(), run.end());
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    gz_header header{};
    Bytes extra = {'z', 'v', 2, 0, 7, 7};
    char name[] = "state.json";
    char comment[] = "c";
    header.extra = extra.data();
    header.extra_len = static_cast<uInt>(extra.size());
    header.name = reinterpret_cast<Bytef*>(name);
    header.comment = reinterpret_cast<Bytef*>(comment);
    header.hcrc = 1;
    const Bytes theirs = ZlibDeflate(mixed, 16 + 15, 6, &header);
    const Bytes ours = Gzip::Compress(mixed.data(), mixed.size());
    for (const Bytes* packed : {&theirs, &ours})
        for (auto [inStep, outStep] : std::vector<std::pair<int32_t, int32_t>>{{1, 65536}, {8192, 7}, {3, 258}})
            EXPECT_EQ(ReadStream(*packed, inStep, outStep), mixed) << inStep << " " << outStep;

    // writes of every size class: small-data chunks, whole-block checks, one big write
    for (size_t step : {size_t(1), size_t(255), size_t(256), size_t(5000), mixed.size()})
    {
        const Bytes packed = WriteStream(mixed, step);
        EXPECT_EQ(ZlibInflate(packed, 16 + 15), mixed) << step;
    }
}

TEST(PersistenceCodecStream, EncoderBlockShapes)
{
    // the first block after the 10-byte gzip header: BFINAL, BTYPE, and for a stored block its LEN
    struct Case
    {
        const char* name;
        Bytes data;
        uint32_t blockType;
        uint32_t storedLength;
    };
    const Case cases[] = {
        {"one repeated byte", Bytes(100000, 'x'), 2, 0},
        {"random bytes", Random(10000, 4), 0, 8186}, // the work buffer less the stored header
        {"ten bytes", Bytes{'t', 'a', 'x', 'i', ' ', 't', 'a', 'x', 'i', '!'}, 2, 0},
        {"one byte", Bytes{0x5A}, 2, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Bytes packed = Gzip::Compress(c.data.data(), c.data.size());
        ASSERT_GT(packed.size(), 23u);
        EXPECT_EQ(packed[10] & 1, 0);
        EXPECT_EQ((packed[10] >> 1) & 3, c.blockType);
        if (c.blockType == 0)
        {
            EXPECT_EQ(packed[11] | (packed[12] << 8), c.storedLength);
        }
        // every stream ends with the empty final stored block, then the trailer
        const Bytes tail(packed.end() - 12, packed.end() - 8);
        EXPECT_EQ(tail, (Bytes{0, 0, 0xFF, 0xFF}));
        EXPECT_EQ(ZlibInflate(packed, 16 + 15), c.data);
    }
    // 100,000 equal bytes are one block of long matches: a few hundred bytes
    EXPECT_LT(Gzip::Compress(cases[0].data.data(), cases[0].data.size()).size(), 1000u);
    // matches never reach back 8192 bytes: a repeat only that far away stays uncompressed
    Bytes far = Random(8192, 3);
    const Bytes again = far;
    far.insert(far.end(), again.begin(), again.end());
    EXPECT_GE(Gzip::Compress(far.data(), far.size()).size(), far.size());
}

// The match search follows a chain of 32 candidates and stops early only on a match longer
// than 32 bytes, so it finds a long repeat behind many short ones.
TEST(PersistenceCodecStream, MatchSearchDepthAndNiceLength)
{
    const std::string target = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn"; // 40 bytes
    struct Case
    {
        const char* name;
        std::string history; // what lies between the first copy of the target and the second
    };
    std::string decoys; // 20 newer three-byte repeats of the target's start
    for (int i = 0; i < 20; ++i)
        decoys += std::string("ABC") + char('0' + i) + "#%&";
    const Case cases[] = {
        {"behind twenty short candidates", decoys + "--"},
        {"behind a nearer 20-byte repeat", "--" + target.substr(0, 20) + "~~"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string text = target + c.history + target + "!";
        MatchWindow window;
        ASSERT_EQ(window.CopyBytes(reinterpret_cast<const uint8_t*>(text.data()), 0, int32_t(text.size())), int32_t(text.size()));
        const int32_t start = window.Position();
        const int32_t second = start + int32_t(target.size() + c.history.size());
        MatchRecord found;
        bool reached = false;
        while (window.UnprocessedCount() > 0 && window.Position() <= second)
        {
            const int32_t p = window.Position();
            MatchRecord r;
            window.NextLiteralOrMatch(r);
            if (p == second)
            {
                found = r;
                reached = true;
            }
        }
        ASSERT_TRUE(reached);
        ASSERT_EQ(found.kind, MatchRecord::kMatch);
        EXPECT_EQ(found.length, int32_t(target.size()));
        EXPECT_EQ(found.position, second - start - 1); // distance - 1 to the first copy
    }
}

TEST(PersistenceCodecStream, DecoderEdges)
{
    // a stream of one empty final stored block
    EXPECT_EQ(Deflate::Decompress(Bytes{0x01, 0x00, 0x00, 0xFF, 0xFF}.data(), 5), Bytes{});
    // fixed block: literal 'a', then length 258 at distance 1, end of block
    BitSink s;
    s.Put(1, 1).Put(1, 2).Code(0x30 + 'a', 8).Code(0xC5, 8).Code(0, 5).Code(0, 7);
    const Bytes fixed = s.Done();
    EXPECT_EQ(Deflate::Decompress(fixed.data(), fixed.size()), Bytes(259, 'a'));

    // dynamic headers: 288 literal/length and 32 distance lengths, each a complete code
    std::vector<uint8_t> lit(288, 8), dist(32, 5);
    std::fill(lit.begin() + 224, lit.end(), 9); // 224 x 2^-8 + 64 x 2^-9 = 1
    BitSink h;
    h.Put(1, 1).Put(2, 2).Put(31, 5).Put(31, 5).Put(15, 4);
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (int i = 0; i < 19; ++i)
        h.Put(order[i] < 16 ? 4 : 0, 3);
    for (uint8_t l : lit)
        h.Code(l, 4);
    for (uint8_t l : dist)
        h.Code(l, 4);
    h.Code(448 + (256 - 224), 9);
    const Bytes accepted = h.Done();
    EXPECT_EQ(Deflate::Decompress(accepted.data(), accepted.size()), Bytes{});

    // a code set that is not a prefix code is refused when the header completes
    std::vector<uint8_t> over(288, 8); // 288 codes of 8 bits: over-subscribed
    const Bytes bad = DynamicHeader(over, dist);
    EXPECT_THROW(Deflate::Decompress(bad.data(), bad.size()), CompressedDataError);

    // Incomplete code sets are prefix codes: a stream using their codes decodes, and a pattern
    // they leave uncovered raises when it is met, whether or not symbol 0 has a code.
    struct Case
    {
        const char* name;
        std::vector<uint8_t> lit, dist;
        std::vector<std::pair<uint32_t, int>> body;
        bool ok;
        Bytes expected;
    };
    std::vector<uint8_t> two(257, 0); // 'A' 00, end of block 01; 10 and 11 uncovered
    two['A'] = 2;
    two[256] = 2;
    std::vector<uint8_t> zeroCoded(257, 0); // symbol 0 00, end of block 01
    zeroCoded[0] = 2;
    zeroCoded[256] = 2;
    std::vector<uint8_t> deep(288, 0); // 257 codes of 15 bits: second-level tables, mostly uncovered
    std::fill(deep.begin(), deep.begin() + 257, 15);
    std::vector<uint8_t> gap = lit; // symbol 0's 8-bit code left out
    gap[0] = 0;
    const std::vector<uint8_t> noDistances(1, 0);
    // Distance codes of 1 to 15 bits, a complete set: code k is k ones and a zero, code 15 all
    // ones. Codes past 7 bits leave the one-lookup table for the bit-by-bit overflow tree.
    std::vector<uint8_t> longDist(16);
    for (int k = 0; k < 16; ++k)
        longDist[static_cast<size_t>(k)] = static_cast<uint8_t>(std::min(k + 1, 15));
    std::vector<std::pair<uint32_t, int>> farMatches(193, {0x61, 8}); // 193 x 'a'
    farMatches.insert(farMatches.end(), {{0x1E1, 9}, {0x1FE, 9}, {0, 3}});    // length 3, code 8: distance 17
    farMatches.insert(farMatches.end(), {{0x1E1, 9}, {0x7FFF, 15}, {0, 6}}); // length 3, code 15: distance 193
    farMatches.push_back({0x1E0, 9});
    const Case cases[] = {
        {"two codes", two, noDistances, {{0, 2}, {0, 2}, {1, 2}}, true, Bytes{'A', 'A'}},
        {"two codes, uncovered pattern", two, noDistances, {{0, 2}, {2, 2}, {1, 2}}, false, {}},
        {"uncovered pattern with symbol 0 coded", zeroCoded, noDistances, {{3, 2}, {1, 2}}, false, {}},
        {"long codes", deep, dist, {{'B', 15}, {256, 15}}, true, Bytes{'B'}},
        {"long codes, uncovered pattern", deep, dist, {{0x7FFF, 15}, {256, 15}}, false, {}},
        // without symbol 0 every 8-bit code moves down one: 'a' is 0x60, end of block 0x1DE
        {"incomplete literals", gap, dist, {{0x60, 8}, {0x1DE, 9}}, true, Bytes{'a'}},
        // 'a', a match of length 3 (code 0x1E1) at distance code 0 (6 bits), end of block
        {"incomplete distances", lit, std::vector<uint8_t>(32, 6), {{0x61, 8}, {0x1E1, 9}, {0, 6}, {0x1E0, 9}}, true, Bytes(4, 'a')},
        {"long distance codes", lit, longDist, farMatches, true, Bytes(199, 'a')},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Bytes stream = DynamicHeader(c.lit, c.dist, true, c.body);
        if (c.ok)
        {
            EXPECT_EQ(Deflate::Decompress(stream.data(), stream.size()), c.expected);
            EXPECT_EQ(ReadRawStream(stream, 1), c.expected);
        }
        else
        {
            EXPECT_THROW(Deflate::Decompress(stream.data(), stream.size()), CompressedDataError);
            EXPECT_THROW(ReadRawStream(stream, 1), CompressedDataError);
        }
    }
}

TEST(PersistenceCodecStream, FilesThroughTheStream)
{
    const Bytes text = Text(120000);
    const auto path = std::filesystem::temp_directory_path() / ("zavel_codec_" + std::to_string(::getpid()) + ".gz");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    {
        FileByteStream sink(f);
        DeflateCodecStream stream(CodecMode::Compress, true);
        for (size_t at = 0; at < text.size(); at += 4096)
            stream.Write(sink, text.data() + at, static_cast<int32_t>(std::min<size_t>(4096, text.size() - at)));
        stream.Finish(sink);
    }
    std::fclose(f);
    // zlib's file reader reads it
    gzFile z = gzopen(path.c_str(), "rb");
    ASSERT_NE(z, nullptr);
    Bytes back(text.size() + 16);
    EXPECT_EQ(gzread(z, back.data(), static_cast<unsigned>(back.size())), static_cast<int>(text.size()));
    gzclose(z);
    back.resize(text.size());
    EXPECT_EQ(back, text);
    // and ours reads the file back
    f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    FileByteStream source(f);
    DeflateCodecStream stream(CodecMode::Decompress, true);
    Bytes ours, buffer(10000);
    for (int32_t n; (n = stream.Read(source, buffer.data(), 10000)) > 0;)
        ours.insert(ours.end(), buffer.data(), buffer.data() + n);
    std::fclose(f);
    std::filesystem::remove(path);
    EXPECT_EQ(ours, text);
}
