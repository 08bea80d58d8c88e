// The save body's stream codec over memory streams: a round trip, a hand-written member with
// every optional header field, nothing written for nothing given, and malformed, cut or misused
// streams refused with the managed errors.
#include <string>
#include <vector>

#include "Game/Persistence/GzipCodecStream.h"
#include "Game/Tests/GameTestSupport.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixString.h"

using namespace Game;
using System::IO::MemoryStream;
using Vantix::ArrayRef;
using Vantix::Ref;

namespace
{
ArrayRef<uint8_t> Bytes(const std::vector<uint8_t>& v)
{
    ArrayRef<uint8_t> a = System::Array<uint8_t>::New(static_cast<int32_t>(v.size()));
    for (size_t i = 0; i < v.size(); ++i)
        a->Data()[i] = v[i];
    return a;
}

std::vector<uint8_t> Vector(const ArrayRef<uint8_t>& a)
{
    return std::vector<uint8_t>(a->Data(), a->Data() + a->Length());
}

std::vector<uint8_t> Compress(const std::string& text)
{
    Ref<MemoryStream> out = Vantix::New<MemoryStream>();
    Ref<GzipCodecStream> gz = Vantix::New<GzipCodecStream>(out, CodecMode::Compress, true);
    gz->Write(Bytes(std::vector<uint8_t>(text.begin(), text.end())), 0, static_cast<int32_t>(text.size()));
    gz->Flush();
    gz->Dispose();
    return Vector(out->ToArray());
}

// Reads in small pieces until a read returns 0.
std::string Decompress(const std::vector<uint8_t>& packed)
{
    Ref<GzipCodecStream> gz = Vantix::New<GzipCodecStream>(Vantix::New<MemoryStream>(Bytes(packed), false), CodecMode::Decompress);
    std::string text;
    ArrayRef<uint8_t> buffer = System::Array<uint8_t>::New(7);
    try
    {
        for (int32_t n; (n = gz->Read(buffer, 0, 7)) > 0;)
            text.append(reinterpret_cast<const char*>(buffer->Data()), static_cast<size_t>(n));
    }
    catch (...)
    {
        gz->Dispose();
        throw;
    }
    gz->Dispose();
    return text;
}

std::string Raised(const std::vector<uint8_t>& packed)
{
    try
    {
        Decompress(packed);
    }
    catch (const Vantix::ManagedException& e)
    {
        return e.Object()->klass->name;
    }
    return "nothing";
}

// One member written by hand: FLG with FHCRC, FEXTRA, FNAME and FCOMMENT, a stored block "abc".
const std::vector<uint8_t> kAllFields = {0x1F, 0x8B, 8, 0x1E, 0, 0, 0, 0, 0, 3, // header
                                         2, 0, 'x', 'y', 'n', 0, 'c', 0, 0xAB, 0xCD,  // extra, name, comment, header CRC
                                         0x01, 3, 0, 0xFC, 0xFF, 'a', 'b', 'c',       // final stored block
                                         0xC2, 0x41, 0x24, 0x35, 3, 0, 0, 0};          // CRC-32 and length
} // namespace

class GzipCodecStreamTest : public GameTest::GameFixture
{
};

TEST_F(GzipCodecStreamTest, RoundTripsAndReadsEveryHeaderField)
{
    const std::string text = "{\"owner\":\"Ann\",\"trips\":12,\"note\":\"" + std::string(5000, 'z') + "\"}";
    const std::vector<uint8_t> packed = Compress(text);
    ASSERT_GT(packed.size(), 18u);
    EXPECT_EQ(packed[0], 0x1F);
    EXPECT_EQ(packed[1], 0x8B);
    EXPECT_LT(packed.size(), text.size());
    EXPECT_EQ(Decompress(packed), text);

    EXPECT_EQ(Decompress(kAllFields), "abc");
    std::vector<uint8_t> trailing = kAllFields;
    trailing.insert(trailing.end(), {'j', 'u', 'n', 'k'});
    EXPECT_EQ(Decompress(trailing), "abc"); // bytes after the member are never read
    EXPECT_EQ(Decompress({}), "");          // an empty stream is the end at once
}

TEST_F(GzipCodecStreamTest, WritesPassOnCompressedBytesAndFlushAddsNothing)
{
    std::string text;
    for (int i = 0; text.size() < 200000; ++i)
        text += "{\"trip\":" + std::to_string(i * 7919 % 100003) + ",\"fare\":" + std::to_string(i % 97) + "},";
    Ref<MemoryStream> out = Vantix::New<MemoryStream>();
    Ref<GzipCodecStream> gz = Vantix::New<GzipCodecStream>(out, CodecMode::Compress, true);
    const ArrayRef<uint8_t> bytes = Bytes(std::vector<uint8_t>(text.begin(), text.end()));
    for (int32_t at = 0; at < bytes->Length(); at += 1000)
        gz->Write(bytes, at, std::min<int32_t>(1000, bytes->Length() - at));
    const int64_t written = out->Length();
    EXPECT_GT(written, 10); // not held back until disposal
    gz->Flush();
    EXPECT_EQ(out->Length(), written);
    gz->Dispose();
    EXPECT_GT(out->Length(), written + 8); // open block's end, final block, trailer
    EXPECT_EQ(Decompress(Vector(out->ToArray())), text);
}

TEST_F(GzipCodecStreamTest, NothingWrittenGivesNothing)
{
    Ref<MemoryStream> out = Vantix::New<MemoryStream>();
    Ref<GzipCodecStream> gz = Vantix::New<GzipCodecStream>(out, CodecMode::Compress, true);
    gz->Write(System::Array<uint8_t>::New(4), 2, 0);
    gz->Dispose();
    gz->Dispose(); // a second disposal does nothing
    EXPECT_EQ(out->Length(), 0);
    EXPECT_TRUE(out->CanWrite()); // left open

    Ref<MemoryStream> closed = Vantix::New<MemoryStream>();
    Vantix::New<GzipCodecStream>(closed, CodecMode::Compress)->Dispose();
    EXPECT_FALSE(closed->CanWrite());
}

TEST_F(GzipCodecStreamTest, MalformedAndCutStreamsRaise)
{
    std::vector<uint8_t> badCrc = kAllFields;
    badCrc[28] ^= 1;
    std::vector<uint8_t> badMethod = kAllFields;
    badMethod[2] = 7;
    std::vector<uint8_t> badMagic = kAllFields;
    badMagic[0] = 0x1E;
    const std::vector<uint8_t> noTrailer(kAllFields.begin(), kAllFields.end() - 8);
    const std::vector<uint8_t> cutHeader(kAllFields.begin(), kAllFields.begin() + 15);
    for (const auto& bytes : {badCrc, badMethod, badMagic, noTrailer, cutHeader})
        EXPECT_EQ(Raised(bytes), "CompressedDataError");
}

TEST_F(GzipCodecStreamTest, MisuseIsRefused)
{
    auto raised = [](auto f) {
        try
        {
            f();
        }
        catch (const Vantix::ManagedException& e)
        {
            return std::string(e.Object()->klass->name);
        }
        return std::string("nothing");
    };
    Ref<MemoryStream> out = Vantix::New<MemoryStream>();
    Ref<GzipCodecStream> writer = Vantix::New<GzipCodecStream>(out, CodecMode::Compress);
    ArrayRef<uint8_t> buffer = System::Array<uint8_t>::New(4);
    EXPECT_EQ(raised([&] { writer->Read(buffer, 0, 4); }), "InvalidOperationException");
    EXPECT_EQ(raised([&] { writer->Write(buffer, 2, 3); }), "ArgumentException");
    EXPECT_EQ(raised([&] { writer->Write(buffer, -1, 1); }), "ArgumentOutOfRangeException");
    EXPECT_EQ(raised([&] { writer->Write(nullptr, 0, 1); }), "ArgumentNullException");
    EXPECT_EQ(raised([&] { writer->Length(); }), "NotSupportedException");
    EXPECT_EQ(raised([&] { Vantix::New<GzipCodecStream>(out, static_cast<CodecMode>(2)); }), "ArgumentException");
    EXPECT_EQ(raised([&] { Vantix::New<GzipCodecStream>(nullptr, CodecMode::Compress); }), "ArgumentNullException");
    EXPECT_TRUE(writer->CanWrite());
    EXPECT_FALSE(writer->CanRead());
    writer->Dispose();
    EXPECT_FALSE(writer->CanWrite());
    EXPECT_EQ(writer->BaseStream().Get(), nullptr);
    EXPECT_EQ(raised([&] { writer->Write(buffer, 0, 1); }), "ObjectDisposedException");
    EXPECT_EQ(raised([&] { writer->Flush(); }), "ObjectDisposedException");
}
