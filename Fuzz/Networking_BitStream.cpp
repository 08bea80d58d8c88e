// Legacy networking readers on untrusted packets: view ids, strings, compressed integers and a
// delta-compressed state read against a previous state taken from the input. Whatever reads back
// must pack again to a state the reader reproduces.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Runtime/Math/Vector3.h"
#include "Runtime/Networking/BitStream.h"
#include "Runtime/Networking/NetworkViewID.h"
#include "Runtime/Networking/StatePacker.h"

namespace
{
void Check(bool condition)
{
    if (!condition)
        abort();
}

struct State
{
    bool flag = false;
    uint8_t b = 0;
    int16_t s = 0;
    int32_t i = 0;
    float f = 0;
    Vector3f v{0, 0, 0};
    Networking::NetworkViewID id;
    std::string text;
    void Serialize(Networking::StatePacker& p)
    {
        p.SerializeBool(flag);
        p.SerializeByte(b);
        p.SerializeShort(s);
        p.SerializeInt(i);
        p.SerializeFloat(f, 0.01f);
        p.SerializeVector3(v, 0.01f);
        p.SerializeViewID(id);
        p.SerializeString(text);
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t split = data[0] % size; // previous state | packet
    const std::vector<uint8_t> previous(data + 1, data + 1 + (split > 0 ? split - 1 : 0));
    const uint8_t* packet = data + 1 + previous.size();
    const size_t packetSize = size - 1 - previous.size();

    {
        Networking::BitStream in(packet, packetSize);
        Networking::NetworkViewID id;
        std::string text;
        uint32_t c = 0;
        if (Networking::NetworkViewID::Read(id, in))
            Check(id.m_Type <= 1);
        if (in.ReadString(text))
            Check(text.size() < Networking::BitStream::kStringLimit);
        in.ReadCompressed(c);
    }

    Networking::BitStream in(packet, packetSize);
    State got;
    std::vector<uint8_t> received;
    Networking::StatePacker reader(in, &received, previous.data(), previous.size(), true);
    got.Serialize(reader);
    if (!reader.Ok())
        return 0;
    // Packed against the same baseline, what was read reads back to the same new state.
    Networking::BitStream out;
    std::vector<uint8_t> sent;
    Networking::StatePacker writer(out, &sent, previous.data(), previous.size(), false);
    State copy = got;
    copy.Serialize(writer);
    if (got.id.m_ID > 536870911 || (got.id.m_Type == 1 && got.id.m_ID > 16383))
        return 0; // not writable: the stream lacks it
    Networking::BitStream again(out.Data().data(), out.Data().size());
    std::vector<uint8_t> second;
    Networking::StatePacker rereader(again, &second, previous.data(), previous.size(), true);
    State back;
    back.Serialize(rereader);
    Check(rereader.Ok());
    Check(second == sent);
    return 0;
}
