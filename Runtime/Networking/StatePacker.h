// The one serialiser of synchronised state, RPC arguments and instantiate messages. Each
// Serialize call writes its value when packing and overwrites it when unpacking. With a new-state
// buffer the packer delta-compresses against the previous state: a change flag goes before each
// value and unchanged values (floats within their maximum delta) are left out; the new state
// collects the values as both sides now hold them. Reads never throw: a read that runs out of
// bits leaves the value as the previous state had it and clears ok.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Networking/NetworkViewID.h"

struct Vector3f;
struct Quaternionf;

namespace Networking
{
class BitStream;

class StatePacker
{
public:
    // Delta mode: `newState` collects this pass's values; `previous` (may be null with size 0)
    // is the last state sent or received.
    StatePacker(BitStream& stream, std::vector<uint8_t>* newState, const uint8_t* previous, size_t previousSize, bool reading);
    StatePacker(BitStream& stream, bool reading) : StatePacker(stream, nullptr, nullptr, 0, reading) {}

    void SerializeBool(bool& value);
    void SerializeByte(uint8_t& value);
    void SerializeShort(int16_t& value);
    void SerializeInt(int32_t& value);
    void SerializeFloat(float& value, float maxDelta);
    void SerializeVector3(Vector3f& value, float maxDelta);
    void SerializeQuaternion(Quaternionf& value, float maxDelta);
    void SerializeViewID(NetworkViewID& value);
    void SerializeString(std::string& value);
    // A block whose length the caller already sent; only without states.
    void SerializeBytes(uint8_t* data, size_t size);

    bool IsReading() const { return m_Reading; }
    bool IsWriting() const { return !m_Reading; }
    bool Wrote() const { return m_Wrote; }
    bool Ok() const { return m_Ok; }

private:
    template<class T> void Value(T& value, float maxDelta);
    template<class T> T Old();
    template<class T> void Append(const T& value);
    template<class T> void WireWrite(const T& value);
    template<class T> bool WireRead(T& value);

    BitStream& m_Stream;
    bool m_Reading;
    const uint8_t* m_Previous;
    size_t m_PreviousSize;
    size_t m_ReadPos = 0;
    std::vector<uint8_t>* m_New;
    bool m_Wrote = false;
    bool m_Ok = true;
};
} // namespace Networking
