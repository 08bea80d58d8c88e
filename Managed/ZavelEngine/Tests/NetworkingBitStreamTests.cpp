// A script's state serialisation through ZavelEngine.BitStream over the engine's packer: values
// written by one stream read back by another with delta compression, a cleared stream refused,
// and the view id's value calls.
#include <vector>

#include "Managed/ZavelEngine/Networking/NetworkBitStream.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Runtime/Networking/BitStream.h"
#include "Runtime/Networking/NetworkViewID.h"
#include "Runtime/Networking/StatePacker.h"

using namespace Vantix;

namespace
{
// gc-visible: only ever a local of a test
struct Values
{
    // The defaults differ from what the test sends in moving, lane, fare, speed, driver and name,
    // so a read that leaves one of those alone shows up in the checks.
    bool moving = false;
    char16_t gear = 0;
    int16_t lane = 0;
    int32_t fare = 0;
    float speed = 0;
    ZavelEngine::Vector3 position{};
    ZavelEngine::Quaternion rotation{};
    ZavelEngine::NetworkPlayer driver{};
    ZavelEngine::NetworkViewID view{};
    StringRef name;

    // One routine serves both directions: the calls take the fields by reference, and the packer
    // behind the stream decides whether they are read or filled in. The order of the calls is the
    // layout of the data, so a field added or moved here changes writer and reader together.
    void Serialize(const Ref<ZavelEngine::BitStream>& s)
    {
        s->Serialize(moving);
        s->Serialize(gear);
        s->Serialize(lane);
        s->Serialize(fare);
        s->Serialize(speed);
        s->Serialize(position);
        s->Serialize(rotation);
        s->Serialize(driver);
        s->Serialize(view);
        s->Serialize(name);
    }
};

// Runs f and turns a managed exception into "Class: message", so that type and text are checked
// with one comparison. A call that returns normally gives "nothing"; other kinds of C++ exception
// pass through.
std::string Raised(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const ManagedException& e)
    {
        return std::string(e.Object()->klass->name) + ": " + e.Message();
    }
    return "nothing";
}
} // namespace

class NetworkingBitStreamTest : public CoreApiFixture
{
};

// Writes one set of values, checks that the detached stream refuses calls, then reads the bytes
// into a second set through a packer of its own.
TEST_F(NetworkingBitStreamTest, ScriptValuesTravelThroughThePacker)
{
    Values out;
    out.moving = true;
    out.gear = 0x1203; // only the low byte travels
    out.lane = -2;
    out.fare = 1250;
    out.speed = 13.5f;
    out.position.x = 1, out.position.y = 2, out.position.z = 3;
    out.rotation.w = 1;
    out.driver.index = 4;
    out.name = Str("caf\xC3\xA9");
    // The view id's fields: level prefix, id, kind (a scene id).
    int32_t raw[3] = {2, 7, 1};
    // The copy depends on the view id beginning with three 32-bit integers in this order; the text
    // checked at the end, with id 7 and prefix 2, would expose a swap.
    std::memcpy(&out.view, raw, sizeof raw);

    Networking::BitStream wire;
    std::vector<uint8_t> sentState;
    Ref<ZavelEngine::BitStream> writer = New<ZavelEngine::BitStream>();
    {
        // A null previous state of size 0 means there is nothing to compare against. The last
        // argument picks the direction: false writes, true reads.
        Networking::StatePacker packer(wire, &sentState, nullptr, 0, false);
        writer->m_Ptr = &packer;
        EXPECT_TRUE(writer->get_isWriting());
        out.Serialize(writer);
        // The stream holds a bare pointer to a packer that lives in this block, so it has to be
        // cleared before the block ends or it would dangle.
        writer->m_Ptr = nullptr;
        EXPECT_TRUE(packer.Wrote());
    }
    EXPECT_EQ(Raised([&] { writer->Serialize(out.fare); }), "NullReferenceException: CHECK_PTR");
    // The engine's calls refuse the cleared stream themselves, whoever calls them.
    auto serializei = reinterpret_cast<void (*)(ZavelEngine::BitStream*, int32_t*)>(
        const_cast<void*>(LookupInternalCall("ZavelEngine.BitStream::Serializei")));
    ASSERT_NE(serializei, nullptr);
    EXPECT_EQ(Raised([&] { serializei(writer.Get(), &out.fare); }), "NullReferenceException: CHECK_PTR");
    auto isReading = reinterpret_cast<int32_t (*)(ZavelEngine::BitStream*)>(
        const_cast<void*>(LookupInternalCall("ZavelEngine.BitStream::get_isReading")));
    ASSERT_NE(isReading, nullptr);
    // Here the stream itself is null rather than its packer pointer, and the same exception is
    // expected.
    EXPECT_EQ(Raised([&] { isReading(nullptr); }), "NullReferenceException: CHECK_PTR");

    Values in;
    // The high byte is set beforehand to show that reading replaces just the low one: 0x3400
    // receiving 0x03 from 0x1203 becomes 0x3403.
    in.gear = 0x3400;
    Networking::BitStream received(wire.Data().data(), wire.Data().size());
    std::vector<uint8_t> receivedState;
    Ref<ZavelEngine::BitStream> reader = New<ZavelEngine::BitStream>();
    Networking::StatePacker packer(received, &receivedState, nullptr, 0, true);
    reader->m_Ptr = &packer;
    EXPECT_TRUE(reader->get_isReading());
    in.Serialize(reader);
    reader->m_Ptr = nullptr;
    EXPECT_TRUE(packer.Ok());
    // Both ends must hold identical state bytes, because a later delta is taken against the last
    // state and would decode wrongly if they differed.
    EXPECT_EQ(receivedState, sentState);
    EXPECT_TRUE(in.moving);
    EXPECT_EQ(in.gear, 0x3403);
    EXPECT_EQ(in.lane, -2);
    EXPECT_EQ(in.fare, 1250);
    EXPECT_EQ(in.speed, 13.5f);
    EXPECT_EQ(in.position.z, 3.0f);
    EXPECT_EQ(in.rotation.w, 1.0f);
    EXPECT_EQ(in.driver.index, 4);
    EXPECT_TRUE(ZavelEngine::NetworkViewID::OperatorEquals(in.view, out.view));
    EXPECT_EQ(in.view.ToString()->ToUTF8(), "SceneID: 7 Level Prefix: 2");
    EXPECT_EQ(in.name->ToUTF8(), "caf\xC3\xA9");
    EXPECT_FALSE(in.view.get_isMine()); // no network session
}

// The view id's value calls, a stored bool that is neither 0 nor 1, and the message info's view.
TEST_F(NetworkingBitStreamTest, ViewIDValuesBoolNormalisationAndTheNullView)
{
    auto call = [](const char* name) { return const_cast<void*>(LookupInternalCall(name)); };
    auto unassigned = reinterpret_cast<void (*)(Networking::NetworkViewID*)>(call("ZavelEngine.NetworkViewID::INTERNAL_get_unassigned"));
    auto compare = reinterpret_cast<int32_t (*)(Networking::NetworkViewID*, Networking::NetworkViewID*)>(
        call("ZavelEngine.NetworkViewID::INTERNAL_CALL_Internal_Compare"));
    auto text = reinterpret_cast<RtObject* (*)(Networking::NetworkViewID*)>(call("ZavelEngine.NetworkViewID::INTERNAL_CALL_Internal_GetString"));
    auto nullView = reinterpret_cast<RtObject* (*)()>(call("ZavelEngine.NetworkMessageInfo::NullNetworkView"));
    auto serializeb = reinterpret_cast<void (*)(ZavelEngine::BitStream*, int32_t*)>(call("ZavelEngine.BitStream::Serializeb"));
    // Stops the test if a name was not found, before a null function pointer is called.
    ASSERT_TRUE(unassigned && compare && text && nullView && serializeb);

    Networking::NetworkViewID none;
    // Starting from 9 in each field makes one that the call fails to reset visible in the sum
    // below.
    none.levelPrefix = none.m_ID = none.m_Type = 9;
    unassigned(&none);
    EXPECT_EQ(none.levelPrefix + none.m_ID + none.m_Type, 0u);
    EXPECT_EQ(compare(&none, &none), 1);
    struct Case { uint32_t prefix, id, type; const char* text; };
    // Kind 1 prints the id with its level prefix, kind 0 the id alone. The second case differs
    // from the unassigned value in nothing but its id, so comparison has to look at that too.
    for (const Case& c : {Case{3, 7, 1, "SceneID: 7 Level Prefix: 3"}, Case{0, 12, 0, "AllocatedID: 12"}})
    {
        Networking::NetworkViewID v;
        v.levelPrefix = c.prefix;
        v.m_ID = c.id;
        v.m_Type = c.type;
        EXPECT_EQ(reinterpret_cast<System::String*>(text(&v))->ToUTF8(), c.text);
        EXPECT_EQ(compare(&v, &none), 0);
    }
    EXPECT_EQ(nullView(), nullptr);

    Networking::BitStream wire;
    std::vector<uint8_t> state;
    Networking::StatePacker packer(wire, &state, nullptr, 0, false);
    Ref<ZavelEngine::BitStream> writer = New<ZavelEngine::BitStream>();
    writer->m_Ptr = &packer;
    // The bool crosses as a 32-bit integer, and the call writes the normalised value back even
    // when the stream is writing: 5 becomes 1.
    int32_t stored = 5;
    serializeb(writer.Get(), &stored);
    writer->m_Ptr = nullptr;
    EXPECT_EQ(stored, 1);
}

// A float serialised without a delta tolerates changes up to 1e-5 against the last state sent.
TEST_F(NetworkingBitStreamTest, FloatsWithoutADeltaSendOnlyChangesAboveTheDefault)
{
    Ref<ZavelEngine::BitStream> writer = New<ZavelEngine::BitStream>();
    // Filled by the first packer with the state for 1.0, then used as the previous state in both
    // cases below.
    std::vector<uint8_t> baseline;
    {
        Networking::BitStream wire;
        Networking::StatePacker packer(wire, &baseline, nullptr, 0, false);
        writer->m_Ptr = &packer;
        float speed = 1.0f;
        writer->Serialize(speed);
        writer->m_Ptr = nullptr;
        ASSERT_TRUE(packer.Wrote());
    }
    const struct
    {
        float speed;
        // Against 1.0, a change of 5e-6 lies within the 1e-5 tolerance and is held back, while
        // 5e-5 exceeds it and is sent. Both steps are far larger than float spacing near 1, about
        // 1.2e-7, so rounding does not blur them.
        bool sent;
    } cases[] = {{1.0f + 5e-6f, false}, {1.0f + 5e-5f, true}};
    for (const auto& c : cases)
    {
        Networking::BitStream wire;
        // The new state goes to its own buffer, which leaves the baseline untouched for the next
        // case.
        std::vector<uint8_t> next;
        Networking::StatePacker packer(wire, &next, baseline.data(), baseline.size(), false);
        writer->m_Ptr = &packer;
        float speed = c.speed;
        writer->Serialize(speed);
        writer->m_Ptr = nullptr;
        EXPECT_EQ(packer.Wrote(), c.sent) << c.speed;
    }
}
