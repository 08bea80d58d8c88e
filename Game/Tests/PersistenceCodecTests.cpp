// The save body's codec against zlib and gzip as oracles, and the decoder against malformed
// streams built bit by bit.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "Game/Persistence/Checksum.h"
#include "Game/Persistence/Gzip.h"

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
    EXPECT_TRUE(Xxtea::Encrypt({}, key).empty());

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
        {"reserved block type", reserved.Done(), false, {}},
        // 'A' and end of block, one bit each
        {"complete dynamic code", DynamicBlock({{0, 65}, {1, 1}, {0, 138}, {0, 52}, {1, 1}, {1, 1}}, {{0, 1}, {1, 1}}), true, Bytes{'A'}},
        // only the end-of-block code: an incomplete set
        {"incomplete literal code", DynamicBlock({{0, 138}, {0, 118}, {1, 1}, {1, 1}}, {{0, 1}}), false, {}},
        // runs that go past the declared number of lengths
        {"code lengths overrun", DynamicBlock({{0, 138}, {0, 138}}, {}), false, {}},
        {"no end-of-block code", DynamicBlock({{0, 65}, {1, 1}, {1, 1}, {0, 138}, {0, 52}, {1, 1}}, {{0, 1}}), false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.ok)
        {
            // a valid stream ends with its final block: cutting it is an error
            EXPECT_EQ(Deflate::Decompress(c.stream.data(), c.stream.size()), c.expected);
            EXPECT_THROW(Deflate::Decompress(c.stream.data(), c.stream.size() - 1), CompressedDataError);
        }
        else
            EXPECT_THROW(Deflate::Decompress(c.stream.data(), c.stream.size()), CompressedDataError);
    }
}
