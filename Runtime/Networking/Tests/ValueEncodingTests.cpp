// Legacy networking's wire encodings: view ids in their compact forms (hand-computed bytes),
// strings and big-endian values, the state packer with and without delta compression, short
// packets, and the view-id allocator's owner lookup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Networking/BitStream.h"
#include "Runtime/Networking/NetworkViewID.h"
#include "Runtime/Networking/StatePacker.h"

using namespace Networking;

TEST(NetworkViewIDTest, CompactFormsTakeTheirSizesAndReadBack)
{
    struct Case
    {
        NetworkViewID id;
        size_t bits; // 0: not written
    };
    const Case cases[] = {
        {NetworkViewID::Allocated(16383), 16}, {NetworkViewID::Allocated(16384), 32},
        {NetworkViewID::Allocated(536870911), 32}, {NetworkViewID::Allocated(536870912), 0},
        {NetworkViewID::Scene(1023, 15), 16}, {NetworkViewID::Scene(1024, 15), 32},
        {NetworkViewID::Scene(1023, 16), 32}, {NetworkViewID::Scene(16384, 0), 0},
        {NetworkViewID::Scene(5, 32768), 0},
    };
    for (const Case& c : cases)
    {
        BitStream s;
        EXPECT_EQ(NetworkViewID::Write(c.id, s), c.bits != 0) << c.id.ToString();
        EXPECT_EQ(s.BitsWritten(), c.bits) << c.id.ToString();
        if (c.bits == 0)
            continue;
        BitStream in(s.Data().data(), s.Data().size());
        NetworkViewID back;
        ASSERT_TRUE(NetworkViewID::Read(back, in));
        EXPECT_EQ(back, c.id) << c.id.ToString();
    }
    // An allocated id loses its prefix on the wire.
    BitStream s;
    NetworkViewID::Write({7, 12, NetworkViewID::kAllocated}, s);
    BitStream in(s.Data().data(), s.Data().size());
    NetworkViewID back;
    ASSERT_TRUE(NetworkViewID::Read(back, in));
    EXPECT_EQ(back, NetworkViewID::Allocated(12));

    EXPECT_EQ(NetworkViewID().ToString(), "AllocatedID: 0");
    EXPECT_EQ(NetworkViewID::Scene(7, 2).ToString(), "SceneID: 7 Level Prefix: 2");
    EXPECT_NE(NetworkViewID::Scene(7, 2), NetworkViewID::Scene(7, 3));
}

TEST(NetworkViewIDTest, HandWrittenBytesAndBadInput)
{
    // 0 0, prefix 3 in 4 bits, id 0x2AB in 10 bits: its low byte, then its bits 9 and 8.
    const uint8_t scene[] = {0x0E, 0xAE};
    // 0 1, id 16383: low byte, then the low 6 bits of the next.
    const uint8_t allocated[] = {0x7F, 0xFF};
    NetworkViewID id;
    BitStream a(scene, 2);
    ASSERT_TRUE(NetworkViewID::Read(id, a));
    EXPECT_EQ(id, NetworkViewID::Scene(0x2AB, 3));
    BitStream b(allocated, 2);
    ASSERT_TRUE(NetworkViewID::Read(id, b));
    EXPECT_EQ(id, NetworkViewID::Allocated(16383));

    const std::vector<std::vector<uint8_t>> bad = {{0x0E}, {0xA0, 0, 0}, {0xC0, 0, 0, 0, 0, 0, 0, 0, 0}};
    for (const auto& bytes : bad)
    {
        BitStream s(bytes.data(), bytes.size());
        id = NetworkViewID::Scene(3, 3);
        EXPECT_FALSE(NetworkViewID::Read(id, s));
        EXPECT_TRUE(id.IsUnassigned());
    }
}

TEST(BitStreamTest, ValuesStringsAndTheirLimits)
{
    BitStream s;
    s.Write1(); // everything after it is off the byte boundary
    WriteNetworkOrder(s, static_cast<uint16_t>(0x1234));
    WriteNetworkOrder(s, static_cast<uint64_t>(0x0102030405060708ull));
    WriteInt(s, -2);
    s.WriteString("caf\xC3\xA9");
    s.WriteString(std::string(5000, 'x'));
    s.WriteCompressed(0);
    s.WriteCompressed(0xFFFFFFFFu);

    BitStream in(s.Data().data(), s.Data().size());
    bool bit = false;
    uint16_t v16 = 0;
    uint64_t v64 = 0;
    std::string text;
    uint32_t c = 1;
    ASSERT_TRUE(in.ReadBit(bit) && bit);
    ASSERT_TRUE(ReadNetworkOrder(in, v16));
    EXPECT_EQ(v16, 0x1234);
    ASSERT_TRUE(ReadNetworkOrder(in, v64));
    EXPECT_EQ(v64, 0x0102030405060708ull);
    int32_t i32 = 0;
    ASSERT_TRUE(ReadInt(in, i32));
    EXPECT_EQ(i32, -2);
    ASSERT_TRUE(in.ReadString(text));
    EXPECT_EQ(text, "caf\xC3\xA9");
    ASSERT_TRUE(in.ReadString(text));
    EXPECT_EQ(text, std::string(4095, 'x'));
    ASSERT_TRUE(in.ReadCompressed(c));
    EXPECT_EQ(c, 0u);
    ASSERT_TRUE(in.ReadCompressed(c));
    EXPECT_EQ(c, 0xFFFFFFFFu);
    EXPECT_LT(in.BitsLeft(), 8u); // only the last byte's padding

    // A string announcing more bits than the stream holds, or more than the limit, fails.
    for (uint32_t announced : {64u, 4096u * 8u})
    {
        BitStream t;
        t.WriteCompressed(announced);
        t.WriteBytes("ab", 2);
        BitStream r(t.Data().data(), t.Data().size());
        EXPECT_FALSE(r.ReadString(text));
        EXPECT_TRUE(text.empty());
    }

    // A signed value is its two's complement, big-endian; three bytes are too few for it.
    const uint8_t minusTwo[] = {0xFF, 0xFF, 0xFF, 0xFE};
    BitStream hand(minusTwo, 4);
    int32_t value = 0;
    ASSERT_TRUE(ReadInt(hand, value));
    EXPECT_EQ(value, -2);
    BitStream shortStream(minusTwo, 3);
    value = 7;
    EXPECT_FALSE(ReadInt(shortStream, value));
    EXPECT_EQ(value, 7);
}

namespace
{
struct Sample
{
    bool flag = false;
    int32_t count = 0;
    float speed = 0;
    Vector3f position{0, 0, 0};
    NetworkViewID view;
    std::string name;

    void Serialize(StatePacker& p)
    {
        p.SerializeBool(flag);
        p.SerializeInt(count);
        p.SerializeFloat(speed, 0.5f);
        p.SerializeVector3(position, 1e-5f);
        p.SerializeViewID(view);
        p.SerializeString(name);
    }
};

// Packs `now` against `previous`; the stream and the new state.
BitStream Pack(Sample now, const std::vector<uint8_t>& previous, std::vector<uint8_t>& state, bool* wrote = nullptr)
{
    BitStream s;
    state.clear();
    StatePacker p(s, &state, previous.data(), previous.size(), false);
    now.Serialize(p);
    if (wrote)
        *wrote = p.Wrote();
    return s;
}
} // namespace

TEST(StatePackerTest, DeltaModeSendsOnlyChanges)
{
    // Against an empty previous state every zero value is one 0 bit (the bool its value bit).
    std::vector<uint8_t> state;
    bool wrote = true;
    BitStream zero = Pack(Sample(), {}, state, &wrote);
    EXPECT_EQ(zero.BitsWritten(), 8u); // bool, int, float, three components, view id, string
    EXPECT_FALSE(wrote);

    Sample a;
    a.flag = true;
    a.count = 7;
    a.speed = 2.0f;
    a.position = Vector3f(1, 2, 3);
    a.view = NetworkViewID::Allocated(40);
    a.name = "cab";
    std::vector<uint8_t> sent;
    BitStream first = Pack(a, state, sent, &wrote);
    EXPECT_TRUE(wrote);

    // The receiver, holding the same baseline, gets every value.
    Sample got;
    std::vector<uint8_t> received;
    {
        BitStream in(first.Data().data(), first.Data().size());
        StatePacker p(in, &received, state.data(), state.size(), true);
        got.Serialize(p);
        EXPECT_TRUE(p.Ok());
    }
    EXPECT_EQ(received, sent);
    EXPECT_EQ(got.count, 7);
    EXPECT_EQ(got.name, "cab");
    EXPECT_EQ(got.view, a.view);
    EXPECT_EQ(got.position.z, 3.0f);

    // Moves of 0.4 of the delta: not sent until the drift from the last sent value passes it.
    std::vector<uint8_t> baseline = sent;
    std::vector<size_t> bits;
    for (int step = 1; step <= 3; ++step)
    {
        Sample moved = a;
        moved.speed = 2.0f + 0.2f * static_cast<float>(step);
        std::vector<uint8_t> next;
        bits.push_back(Pack(moved, baseline, next).BitsWritten());
        baseline = next;
    }
    EXPECT_EQ(bits, (std::vector<size_t>{8u, 8u, 8u + 32u}));
    Sample exact = a;
    exact.speed = 2.5f; // exactly the delta: unchanged
    std::vector<uint8_t> unused;
    EXPECT_EQ(Pack(exact, sent, unused).BitsWritten(), 8u);
}

TEST(StatePackerTest, AShortPacketKeepsTheOldValuesFromTheFirstMissingOne)
{
    Sample old;
    old.count = 1;
    old.speed = 9;
    old.name = "old";
    std::vector<uint8_t> baseline;
    Pack(old, {}, baseline);

    // The bool, the int's change flag and 30 of its 32 bits arrive.
    const uint8_t cut[] = {0xC0, 0x00, 0x00, 0x01};
    BitStream in(cut, sizeof cut);
    Sample got;
    std::vector<uint8_t> received;
    StatePacker p(in, &received, baseline.data(), baseline.size(), true);
    got.Serialize(p);
    EXPECT_FALSE(p.Ok());
    EXPECT_TRUE(got.flag);
    EXPECT_EQ(got.count, 1);
    EXPECT_EQ(got.speed, 9.0f);
    EXPECT_EQ(got.name, "old");

    // Without states: a short read clears ok and a string that fails is empty.
    BitStream empty;
    StatePacker plain(empty, true);
    int32_t n = 3;
    std::string text = "kept?";
    plain.SerializeInt(n);
    plain.SerializeString(text);
    EXPECT_FALSE(plain.Ok());
    EXPECT_EQ(n, 3);
    EXPECT_EQ(text, "");
}

TEST(NetworkViewIDAllocatorTest, OwnersOnServerAndClient)
{
    NetworkViewIDAllocator server;
    EXPECT_EQ(server.AllocateBatch(3), 0u);
    EXPECT_EQ(server.AllocateBatch(4), 1u);
    EXPECT_EQ(server.FindOwner(NetworkViewID::Allocated(149)), -1); // batch 2 not handed out
    EXPECT_EQ(server.AllocateBatch(5), 2u);
    EXPECT_EQ(server.FindOwner(NetworkViewID::Allocated(149)), 5);
    EXPECT_EQ(server.FindOwner(NetworkViewID::Scene(149)), 0);

    NetworkViewIDAllocator client;
    client.Clear(50, 100, 0, 7);
    client.FeedAvailableBatch(4);
    client.FeedAvailableBatch(5);
    EXPECT_EQ(client.FindOwner(NetworkViewID::Allocated(200)), 7);
    EXPECT_EQ(client.FindOwner(NetworkViewID::Allocated(299)), 7);
    EXPECT_EQ(client.FindOwner(NetworkViewID::Allocated(150)), 0);
    client.Clear(0, 100, 0, 7);
    EXPECT_EQ(client.FindOwner(NetworkViewID::Allocated(150)), -1); // a zero batch size divides by nothing
}
