// The save body's stream codec over memory streams: a round trip, a hand-written member with
// every optional header field, nothing written for nothing given, and malformed, cut or misused
// streams refused with the managed errors.
#include <string>
#include <vector>

#include <chrono>
#include <functional>
#include <thread>

#include "Game/Persistence/GzipCodecStream.h"
#include "Game/Tests/GameTestSupport.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Jobs/JobTypes.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"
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

template<typename F>
std::string RaisedBy(F f)
{
    try
    {
        f();
    }
    catch (const Vantix::ManagedException& e)
    {
        return e.Object()->klass->name;
    }
    return "nothing";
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
    auto raised = [](auto f) { return RaisedBy(f); };
    Ref<MemoryStream> out = Vantix::New<MemoryStream>();
    Ref<GzipCodecStream> writer = Vantix::New<GzipCodecStream>(out, CodecMode::Compress);
    ArrayRef<uint8_t> buffer = System::Array<uint8_t>::New(4);
    EXPECT_EQ(raised([&] { writer->Read(buffer, 0, 4); }), "InvalidOperationException");
    EXPECT_EQ(raised([&] { writer->Write(buffer, 2, 3); }), "ArgumentException");
    EXPECT_EQ(raised([&] { writer->Write(buffer, -1, 1); }), "ArgumentOutOfRangeException");
    EXPECT_EQ(raised([&] { writer->Write(nullptr, 0, 1); }), "ArgumentNullException");
    EXPECT_EQ(raised([&] { writer->Length(); }), "NotSupportedException");
    EXPECT_EQ(raised([&] { writer->Position(); }), "NotSupportedException");
    EXPECT_EQ(raised([&] { writer->SetPosition(0); }), "NotSupportedException");
    EXPECT_EQ(raised([&] { writer->Seek(0, System::IO::SeekOrigin::Begin); }), "NotSupportedException");
    EXPECT_EQ(raised([&] { writer->SetLength(0); }), "NotSupportedException");
    EXPECT_FALSE(writer->CanSeek());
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

// ---- asynchronous reads and writes ----------------------------------------------------------

namespace
{
// A job system of its own for one test; with no workers, queued jobs wait until a caller helps.
struct ScopedJobSystem
{
    explicit ScopedJobSystem(int workers) { JobScheduler::Create(workers); }
    ~ScopedJobSystem() { JobScheduler::Destroy(); }
};

ArrayRef<uint8_t> TextBytes(const std::string& text)
{
    return Bytes(std::vector<uint8_t>(text.begin(), text.end()));
}

std::string SaveLikeText(size_t size)
{
    std::string text;
    for (int i = 0; text.size() < size; ++i)
        text += "{\"trip\":" + std::to_string(i * 7919 % 100003) + ",\"fare\":" + std::to_string(i % 97) + "},";
    return text;
}

} // namespace

namespace GzipTest
{
// Counts callback calls: a managed object so a worker's callback can reach it.
struct CallbackCounter : System::Object
{
    VANTIX_OBJECT(CallbackCounter);
    VANTIX_FIELD(int32_t, calls) = 0;
    VANTIX_FIELD(Ref<GzipAsyncResult>, last);
};
} // namespace GzipTest
VANTIX_DEFINE(GzipTest::CallbackCounter, System::Object, "Assembly-CSharp.dll", "GzipTest", "CallbackCounter", Vantix::kTypePublic) {}
using GzipTest::CallbackCounter;

namespace
{
Ref<GzipAsyncCallback> Counting(Ref<CallbackCounter> counter)
{
    return GzipAsyncCallback::From([counter](Ref<GzipAsyncResult> r) {
        Vantix::MonitorLock held(counter);
        counter->calls++;
        counter->last = r;
    });
}

int32_t Calls(Ref<CallbackCounter> counter)
{
    Vantix::MonitorLock held(counter);
    return counter->calls;
}
} // namespace


// Asynchronous and synchronous calls mixed over one stream, on real workers: the bytes come out
// whole and in order, each callback runs once with its state, and reads chained from callbacks
// on the workers reach the end of the data.
TEST_F(GzipCodecStreamTest, AsynchronousCallsInterleaveWithSynchronousOnes)
{
    Vantix::RegisterManagedClass<CallbackCounter>();
    ScopedJobSystem jobs(2);
    const std::string text = SaveLikeText(120000);
    const ArrayRef<uint8_t> bytes = TextBytes(text);

    Ref<MemoryStream> out = Vantix::New<MemoryStream>();
    Ref<GzipCodecStream> writer = Vantix::New<GzipCodecStream>(out, CodecMode::Compress, true);
    Ref<CallbackCounter> writes = Vantix::New<CallbackCounter>();
    Ref<System::Object> state = Vantix::New<System::Object>();
    int32_t asyncWrites = 0;
    for (int32_t at = 0, i = 0; at < bytes->Length(); at += 3000, ++i)
    {
        const int32_t n = std::min<int32_t>(3000, bytes->Length() - at);
        if (i % 3 == 2)
        {
            writer->Write(bytes, at, n);
            continue;
        }
        Ref<GzipAsyncResult> r = writer->BeginWrite(bytes, at, n, Counting(writes), state);
        EXPECT_EQ(r->AsyncState().Get(), state.Get());
        writer->EndWrite(r);
        EXPECT_TRUE(r->IsCompleted());
        EXPECT_TRUE(r->AsyncWaitHandle()->WaitOne(0));
        ++asyncWrites;
    }
    writer->Dispose();
    // A callback runs after its operation completes, so the last may still be on its worker.
    for (int spin = 0; spin < 20000 && Calls(writes) < asyncWrites; ++spin)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(Calls(writes), asyncWrites);
    EXPECT_EQ(Decompress(Vector(out->ToArray())), text);

    // Reads: alternate asynchronous and synchronous pieces.
    Ref<GzipCodecStream> reader = Vantix::New<GzipCodecStream>(Vantix::New<MemoryStream>(out->ToArray(), false), CodecMode::Decompress);
    ArrayRef<uint8_t> piece = System::Array<uint8_t>::New(5000);
    std::string back;
    for (int i = 0;; ++i)
    {
        int32_t n;
        if (i % 2 == 0)
            n = reader->EndRead(reader->BeginRead(piece, 100, 4900, nullptr, nullptr));
        else
            n = reader->Read(piece, 0, 777);
        if (n == 0)
            break;
        back.append(reinterpret_cast<const char*>(piece->Data()) + (i % 2 == 0 ? 100 : 0), static_cast<size_t>(n));
    }
    EXPECT_EQ(back, text);
    reader->Dispose();

    // Reads chained from callbacks: each callback ends its read and begins the next on a worker.
    Ref<GzipCodecStream> chained = Vantix::New<GzipCodecStream>(Vantix::New<MemoryStream>(out->ToArray(), false), CodecMode::Decompress);
    Ref<GzipAsyncWaitEvent> done = Vantix::New<GzipAsyncWaitEvent>();
    Ref<MemoryStream> collected = Vantix::New<MemoryStream>();
    ArrayRef<uint8_t> chainBuffer = System::Array<uint8_t>::New(4096);
    Ref<GzipAsyncCallback> onRead = GzipAsyncCallback::From([chained, chainBuffer, collected, done](Ref<GzipAsyncResult> r) {
        const int32_t n = chained->EndRead(r);
        if (n == 0)
        {
            done->Set();
            return;
        }
        collected->WriteRaw(chainBuffer->Data(), n);
        // The next read begins from this callback; its own callback (this one) is taken from
        // the result's state.
        chained->BeginRead(chainBuffer, 0, 4096, r->AsyncState().As<GzipAsyncCallback>(), r->AsyncState());
    });
    chained->BeginRead(chainBuffer, 0, 4096, onRead, onRead);
    ASSERT_TRUE(done->WaitOne(20000));
    const ArrayRef<uint8_t> chainedBytes = collected->ToArray();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(chainedBytes->Data()), static_cast<size_t>(chainedBytes->Length())), text);
    chained->Dispose();
}

// With no workers a begun job stays queued, so the pending operation can be looked at: one
// operation at a time, the synchronous calls wait their turn, and End runs the job itself.
TEST_F(GzipCodecStreamTest, OneOperationAtATime)
{
    Vantix::RegisterManagedClass<CallbackCounter>();
    ScopedJobSystem jobs(0);
    const std::vector<uint8_t> packed = Compress("a fare of twelve");
    Ref<GzipCodecStream> reader = Vantix::New<GzipCodecStream>(Vantix::New<MemoryStream>(Bytes(packed), false), CodecMode::Decompress);
    ArrayRef<uint8_t> buffer = System::Array<uint8_t>::New(64);
    Ref<CallbackCounter> counter = Vantix::New<CallbackCounter>();

    Ref<GzipAsyncResult> first = reader->BeginRead(buffer, 0, 64, Counting(counter), nullptr);
    EXPECT_FALSE(first->IsCompleted()); // nothing decoded yet: the underlying read is the job's
    EXPECT_FALSE(first->CompletedSynchronously());
    EXPECT_EQ(RaisedBy([&] { reader->BeginRead(buffer, 0, 64, nullptr, nullptr); }), "InvalidOperationException");
    EXPECT_EQ(RaisedBy([&] { reader->Read(buffer, 0, 64); }), "InvalidOperationException");
    EXPECT_EQ(reader->EndRead(first), 16);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer->Data()), 16), "a fare of twelve");
    EXPECT_EQ(Calls(counter), 1);
    EXPECT_EQ(counter->last.Get(), first.Get());

    // The data has ended: the next read completes at once with 0, on the caller's thread.
    Ref<GzipAsyncResult> last = reader->BeginRead(buffer, 0, 64, Counting(counter), nullptr);
    EXPECT_TRUE(last->CompletedSynchronously());
    EXPECT_EQ(Calls(counter), 2);
    EXPECT_EQ(reader->EndRead(last), 0);

    Ref<GzipCodecStream> other = Vantix::New<GzipCodecStream>(Vantix::New<MemoryStream>(Bytes(packed), false), CodecMode::Decompress);
    const std::pair<const char*, std::function<void()>> misuse[] = {
        {"InvalidOperationException", [&] { reader->EndRead(first); }}, // once per operation
        {"ArgumentException", [&] { reader->EndWrite(first); }},        // a read's result
        {"ArgumentException", [&] { other->EndRead(first); }},          // another stream's result
        {"ArgumentNullException", [&] { reader->EndRead(nullptr); }},
        {"InvalidOperationException", [&] { reader->BeginWrite(buffer, 0, 1, nullptr, nullptr); }},
        {"ArgumentOutOfRangeException", [&] { reader->BeginRead(buffer, -1, 1, nullptr, nullptr); }},
    };
    for (const auto& [expected, call] : misuse)
        EXPECT_EQ(RaisedBy(call), expected);
    other->Dispose();
    reader->Dispose();
    EXPECT_EQ(RaisedBy([&] { reader->BeginRead(buffer, 0, 1, nullptr, nullptr); }), "InvalidOperationException");
    EXPECT_EQ(RaisedBy([&] { reader->EndRead(last); }), "InvalidOperationException");
}

// Malformed or cut data found by an asynchronous read comes out of End as the stream's error.
TEST_F(GzipCodecStreamTest, DataErrorsComeOutOfEnd)
{
    ScopedJobSystem jobs(1);
    std::vector<uint8_t> badCrc = kAllFields;
    badCrc[28] ^= 1;
    std::vector<uint8_t> badMagic = kAllFields;
    badMagic[0] = 0x1E;
    const std::vector<uint8_t> cut(kAllFields.begin(), kAllFields.end() - 8);
    for (const auto& packed : {badCrc, badMagic, cut})
    {
        Ref<GzipCodecStream> reader = Vantix::New<GzipCodecStream>(Vantix::New<MemoryStream>(Bytes(packed), false), CodecMode::Decompress);
        ArrayRef<uint8_t> buffer = System::Array<uint8_t>::New(64);
        std::string got;
        const std::string raised = RaisedBy([&] {
            for (int32_t n; (n = reader->EndRead(reader->BeginRead(buffer, 0, 64, nullptr, nullptr))) > 0;)
                got.append(reinterpret_cast<const char*>(buffer->Data()), static_cast<size_t>(n));
        });
        EXPECT_EQ(raised, "CompressedDataError");
        reader->Dispose(); // nothing left pending
    }
}

// Disposal while an operation is pending: a queued one is cancelled and never touches the
// stream; with workers, disposal right after a begin leaves nothing or a whole member.
TEST_F(GzipCodecStreamTest, DisposalWhilePending)
{
    Vantix::RegisterManagedClass<CallbackCounter>();
    const std::string text = SaveLikeText(20000);
    {
        ScopedJobSystem jobs(0);
        Ref<MemoryStream> out = Vantix::New<MemoryStream>();
        Ref<GzipCodecStream> writer = Vantix::New<GzipCodecStream>(out, CodecMode::Compress, true);
        Ref<CallbackCounter> counter = Vantix::New<CallbackCounter>();
        Ref<GzipAsyncResult> r = writer->BeginWrite(TextBytes(text), 0, static_cast<int32_t>(text.size()), Counting(counter), nullptr);
        writer->Dispose();
        EXPECT_EQ(out->Length(), 0); // the write never ran, so nothing was begun
        EXPECT_EQ(RaisedBy([&] { writer->EndWrite(r); }), "InvalidOperationException");
        while (!r->IsCompleted())
            ASSERT_TRUE(HelpWithOneJob());
        EXPECT_EQ(Calls(counter), 1); // the cancelled operation still completes, once
        EXPECT_EQ(out->Length(), 0);
    }
    ScopedJobSystem jobs(2);
    int whole = 0;
    for (int i = 0; i < 40; ++i)
    {
        Ref<MemoryStream> out = Vantix::New<MemoryStream>();
        Ref<GzipCodecStream> writer = Vantix::New<GzipCodecStream>(out, CodecMode::Compress, true);
        writer->BeginWrite(TextBytes(text), 0, static_cast<int32_t>(text.size()), nullptr, nullptr);
        writer->Dispose();
        if (out->Length() == 0)
            continue;
        EXPECT_EQ(Decompress(Vector(out->ToArray())), text);
        ++whole;
    }
    RecordProperty("whole_members", whole);
}
