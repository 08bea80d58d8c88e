// MemoryStream, BinaryWriter and BinaryReader against bytes written by hand from the format:
// little-endian values, strings as a 7-bit encoded UTF-8 byte count and the bytes.
#include <functional>
#include <vector>

#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixIO.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Vantix;
using namespace System::IO;

namespace
{
// Tells whether f raises a managed exception of kind E, where a derived kind also counts:
// EndOfStreamException passes as IOException. A call that returns normally gives false, so a
// missing exception fails the check.
template<class E>
bool Raises(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const ManagedException& e)
    {
        return e.Is<E>();
    }
    return false;
}
// Copies the bytes into a new managed array, so a stream built over it does not touch the vector.
ArrayRef<uint8_t> Bytes(const std::vector<uint8_t>& v)
{
    ArrayRef<uint8_t> a = System::Array<uint8_t>::New(static_cast<int64_t>(v.size()));
    for (size_t i = 0; i < v.size(); ++i)
        a.Get()->Data()[i] = v[i];
    return a;
}
std::vector<uint8_t> Vec(const ArrayRef<uint8_t>& a) { return std::vector<uint8_t>(a->begin(), a->end()); }
// The false makes the stream read-only.
Ref<BinaryReader> ReaderOver(const std::vector<uint8_t>& v) { return New<BinaryReader>(New<MemoryStream>(Bytes(v), false)); }

// Written from the format's rules, not by our writer.
const std::vector<uint8_t> kFixture = {
    0x01,                                     // bool true
    0xFE, 0xFF, 0xFF, 0xFF,                   // int32 -2
    0x06, 0x68, 0xC3, 0xA9, 0x6C, 0x6C, 0x6F, // "h\u00e9llo": 6 UTF-8 bytes
    0xAC, 0x02,                               // 7-bit 300
    0xFF, 0xFF, 0xFF, 0xFF, 0x0F,             // 7-bit -1: five bytes
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F, // double 1.5
    0x34, 0x12,                               // int16 0x1234
    0x00,                                     // empty string
    0xC3, 0xA9,                               // char U+00E9
};
} // namespace

// Writes the values in the order of kFixture and compares the whole result, so a new value must be
// added at the same place in the fixture, here and in the reader test.
TEST_F(VantixTest, BinaryWriterWritesTheManagedFormat)
{
    Ref<MemoryStream> ms = New<MemoryStream>();
    Ref<BinaryWriter> w = New<BinaryWriter>(ms);
    w->Write(true);
    // The braces fix the type and with it the overload, which decides how many bytes are written.
    w->Write(int32_t{-2});
    w->Write(Str("h\xC3\xA9llo"));
    // 300 is split into groups of seven bits, lowest first: 44 with the continuation bit gives
    // 0xAC, then 300 >> 7 = 2 ends it. For -1 the 32 bits fill four groups and leave four bits,
    // hence 0x0F last.
    w->Write7BitEncodedInt(300);
    w->Write7BitEncodedInt(-1);
    w->Write(1.5);
    w->Write(int16_t{0x1234});
    w->Write(String::Empty());
    w->Write(u'\u00E9');
    EXPECT_EQ(Vec(ms->ToArray()), kFixture);
    EXPECT_EQ(ms->Length(), static_cast<int64_t>(kFixture.size()));
    // GetBuffer exposes the backing array, which may have spare room past the written bytes;
    // ToArray gives exactly Length bytes.
    EXPECT_GE(ms->GetBuffer()->Length(), ms->Length());

    // A long string takes a two-byte length.
    Ref<MemoryStream> ms2 = New<MemoryStream>();
    // 200 is 72 + 1 * 128, so the prefix is 0xC8 (72 with the continuation bit) and 0x01, and the
    // total is 2 + 200 = 202.
    New<BinaryWriter>(ms2)->Write(Str(std::string(200, 'a').c_str()));
    EXPECT_EQ(ms2->Length(), 202);
    EXPECT_EQ(ms2->ToArray()->Data()[0], 0xC8);
    EXPECT_EQ(ms2->ToArray()->Data()[1], 0x01);
    // The cast picks the string overload, which a bare nullptr would not do clearly.
    EXPECT_TRUE(Raises<System::ArgumentNullException>([&] { New<BinaryWriter>(ms2)->Write(static_cast<const String*>(nullptr)); }));
    EXPECT_TRUE(Raises<System::ArgumentNullException>([] { New<BinaryWriter>(Ref<MemoryStream>()); }));
}

// The first half reads the handwritten bytes, so an error shared by writer and reader cannot hide;
// the second half covers the remaining types by a round trip.
TEST_F(VantixTest, BinaryReaderReadsTheManagedFormat)
{
    Ref<BinaryReader> r = ReaderOver(kFixture);
    EXPECT_TRUE(r->ReadBoolean());
    EXPECT_EQ(r->ReadInt32(), -2);
    EXPECT_EQ(r->ReadString()->ToUTF8(), "h\xC3\xA9llo");
    EXPECT_EQ(r->Read7BitEncodedInt(), 300);
    EXPECT_EQ(r->Read7BitEncodedInt(), -1);
    EXPECT_EQ(r->ReadDouble(), 1.5);
    EXPECT_EQ(r->ReadInt16(), 0x1234);
    EXPECT_EQ(r->ReadString()->length, 0);
    EXPECT_EQ(r->PeekChar(), 0xC3);
    // Both bytes of the character are still there, so the peek before it did not move the
    // position.
    EXPECT_EQ(r->ReadChar(), u'\u00E9');
    EXPECT_EQ(r->PeekChar(), -1);
    // At the end of the stream ReadBytes returns an empty array, unlike the fixed-size reads,
    // which raise EndOfStreamException.
    EXPECT_EQ(r->ReadBytes(10)->Length(), 0);

    // Round trip of every value kind through our own writer.
    Ref<MemoryStream> ms = New<MemoryStream>();
    Ref<BinaryWriter> w = New<BinaryWriter>(ms);
    // The unsigned values lie above the signed maximum of their width, so reading them as signed
    // would turn them negative. The 64-bit values have their low 32 bits clear, so cutting them to
    // 32 bits would give zero.
    w->Write(uint8_t{250});
    w->Write(int8_t{-5});
    w->Write(uint16_t{65000});
    w->Write(uint32_t{4000000000u});
    w->Write(int64_t{-1} << 40);
    w->Write(uint64_t{1} << 63);
    w->Write(-0.25f);
    w->Write(Bytes({9, 8, 7}));
    // Writer and reader share the position of the stream; without the rewind the first read would
    // start at the end.
    ms->SetPosition(0);
    Ref<BinaryReader> r2 = New<BinaryReader>(ms);
    EXPECT_EQ(r2->ReadByte(), 250);
    EXPECT_EQ(r2->ReadSByte(), -5);
    EXPECT_EQ(r2->ReadUInt16(), 65000);
    EXPECT_EQ(r2->ReadUInt32(), 4000000000u);
    EXPECT_EQ(r2->ReadInt64(), int64_t{-1} << 40);
    EXPECT_EQ(r2->ReadUInt64(), uint64_t{1} << 63);
    EXPECT_EQ(r2->ReadSingle(), -0.25f);
    // The array was written without a length in front, so the caller must know the count; asking
    // for 5 returns the 3 bytes left.
    EXPECT_EQ(Vec(r2->ReadBytes(5)), (std::vector<uint8_t>{9, 8, 7})); // fewer at the end
}

// Each row is read as a string, so the length prefix is decoded first and the text follows. 0xE8
// 0x07 means 104 + 7 * 128 = 1000, and four groups of seven set bits give 268435455, a claim that
// must end in an exception although no bytes follow.
TEST_F(VantixTest, BinaryReaderRefusesMalformedInput)
{
    struct Case
    {
        std::vector<uint8_t> bytes;
        const char* what;
        int expected; // 0 end of stream, 1 I/O, 2 format
    };
    const Case cases[] = {
        {{0xE8, 0x07, 'a', 'b', 'c'}, "string claims 1000 bytes, has 3", 0},
        {{0x80}, "length cut inside its 7-bit encoding", 0},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, "negative string length", 1},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x10}, "7-bit integer with a fifth byte past four bits", 2},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x87, 0x00}, "7-bit integer running to six bytes", 2},
        {{0xFF, 0xFF, 0xFF, 0x7F}, "string claims 268 MB", 0},
    };
    for (const Case& c : cases)
    {
        Ref<BinaryReader> r = ReaderOver(c.bytes);
        // Stays false when ReadString returns normally, so accepting a malformed row fails the
        // test.
        bool ok = false;
        try
        {
            r->ReadString();
        }
        catch (const ManagedException& e)
        {
            // EndOfStreamException is itself an IOException, so the I/O case has to exclude it or
            // a plain end of stream would pass for a negative length.
            ok = c.expected == 0 ? e.Is<EndOfStreamException>()
                 : c.expected == 1 ? e.Is<IOException>() && !e.Is<EndOfStreamException>()
                                   : e.Is<System::FormatException>();
        }
        EXPECT_TRUE(ok) << c.what;
    }
    Ref<BinaryReader> r = ReaderOver({1, 2});
    EXPECT_TRUE(Raises<EndOfStreamException>([&] { r->ReadInt32(); }));
    EXPECT_TRUE(Raises<EndOfStreamException>([&] { r->ReadByte(); })); // the failed read consumed the rest
    EXPECT_TRUE(Raises<System::ArgumentOutOfRangeException>([&] { r->ReadBytes(-1); }));
}

TEST_F(VantixTest, MemoryStreamPositionsLengthsAndFixedBuffers)
{
    Ref<MemoryStream> ms = New<MemoryStream>();
    ms->WriteByte(1);
    // The position may go past the end: from 1 it moves to 4, and the write there makes the length
    // 5.
    EXPECT_EQ(ms->Seek(3, SeekOrigin::Current), 4);
    ms->WriteByte(5); // the gap reads as zeros
    EXPECT_EQ(Vec(ms->ToArray()), (std::vector<uint8_t>{1, 0, 0, 0, 5}));
    EXPECT_EQ(ms->Seek(-2, SeekOrigin::End), 3);
    EXPECT_EQ(ms->ReadByte(), 0);
    EXPECT_EQ(ms->ReadByte(), 5);
    EXPECT_EQ(ms->ReadByte(), -1);
    ms->SetLength(2);
    // The reads above left the position at 5, so shortening the stream pulls it back to the new
    // end.
    EXPECT_EQ(ms->Position(), 2);
    ms->SetLength(4);
    EXPECT_EQ(Vec(ms->ToArray()), (std::vector<uint8_t>{1, 0, 0, 0}));
    // A move before the start raises IOException through Seek, but an argument exception through
    // SetPosition.
    EXPECT_TRUE(Raises<IOException>([&] { ms->Seek(-1, SeekOrigin::Begin); }));
    EXPECT_TRUE(Raises<System::ArgumentOutOfRangeException>([&] { ms->SetPosition(-1); }));
    ArrayRef<uint8_t> dst = System::Array<uint8_t>::New(4);
    ms->SetPosition(0);
    // Offset 1 plus count 3 just fits the 4 bytes of dst; offset 2 with the same count needs 5 and
    // is refused.
    EXPECT_EQ(ms->Read(dst, 1, 3), 3);
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { ms->Read(dst, 2, 3); }));
    // A null array is refused even when the count is zero.
    EXPECT_TRUE(Raises<System::ArgumentNullException>([&] { ms->Write(ArrayRef<uint8_t>(), 0, 0); }));

    // Over a caller's array: fixed size, optionally read-only.
    ArrayRef<uint8_t> fixed = Bytes({1, 2, 3});
    Ref<MemoryStream> f = New<MemoryStream>(fixed);
    f->WriteByte(9);
    // The stream writes into the caller's array itself, not into a copy.
    EXPECT_EQ(fixed->Data()[0], 9);
    // Position 3 is the end of the array, and a stream over a given array cannot grow, so the next
    // write is refused.
    f->SetPosition(3);
    EXPECT_TRUE(Raises<System::NotSupportedException>([&] { f->WriteByte(4); }));
    Ref<MemoryStream> ro = New<MemoryStream>(fixed, false);
    EXPECT_FALSE(ro->CanWrite());
    EXPECT_TRUE(Raises<System::NotSupportedException>([&] { ro->WriteByte(4); }));
    ro->Dispose();
    EXPECT_TRUE(Raises<System::ObjectDisposedException>([&] { ro->ReadByte(); }));
    // By now the stream is both read-only and disposed, and the writer refuses it on construction,
    // not at the first write.
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { New<BinaryWriter>(ro); }));

}

// Each is disposed the way a managed using block does it: through the interface.
TEST_F(VantixTest, StreamsAndTheirReadersAndWritersAreDisposableThroughTheInterface)
{
    Ref<MemoryStream> used = New<MemoryStream>();
    Ref<BinaryWriter> writer = New<BinaryWriter>(New<MemoryStream>());
    Ref<BinaryReader> reader = New<BinaryReader>(New<MemoryStream>());
    for (::RtObject* o : {reinterpret_cast<::RtObject*>(used.Get()), reinterpret_cast<::RtObject*>(writer.Get()),
                          reinterpret_cast<::RtObject*>(reader.Get())})
    {
        // Checks for the interface first, since the lookup below finds the object's own Dispose by
        // starting from the interface method.
        ASSERT_TRUE(Vantix::IsAssignableTo(o->klass, Vantix::CoreClass(Vantix::kCoreIDisposable)));
        Vantix::RtMethod* dispose = Vantix::GetVirtualMethod(o, Vantix::FindMethod(Vantix::CoreClass(Vantix::kCoreIDisposable), "Dispose", 0));
        ASSERT_NE(dispose, nullptr);
        ::RtObject* exc = nullptr;
        // A managed exception comes back through exc, so it has to be checked after the call.
        Vantix::Invoke(dispose, o, nullptr, &exc);
        EXPECT_EQ(exc, nullptr);
    }
    // Shows that the call reached the stream's real Dispose: a read now raises.
    EXPECT_TRUE(Raises<System::ObjectDisposedException>([&] { used->ReadByte(); }));
}
