/*
 * Moves values between variables and a bit stream, either plainly or as differences from a
 * previous state. Nearly every typed call goes through Value, which fetches the old value with
 * Old, decides whether it changed, uses WireWrite or WireRead for the stream and records the
 * result with Append. Nothing in the stream or the state names a type, so both sides must make the
 * same calls in the same order. The first failed read clears m_Ok, and no later call touches the
 * stream again.
 */
#include "Runtime/Networking/StatePacker.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Networking/BitStream.h"

namespace Networking
{
namespace
{
bool Unchanged(const NetworkViewID& a, const NetworkViewID& b) { return a == b; }
bool Unchanged(const std::string& a, const std::string& b) { return a == b; }
// Serves the integer types; the overloads above win for ids and strings. Floats never get here,
// because Value compares them against the maximum delta.
template<class T> bool Unchanged(const T& a, const T& b) { return a == b; }
} // namespace

// A null previous state forces its size to 0, so Old yields zeros and empty strings without
// touching the pointer. On a first pass an int of 0 therefore counts as unchanged and costs only
// its flag.
StatePacker::StatePacker(BitStream& stream, std::vector<uint8_t>* newState, const uint8_t* previous, size_t previousSize, bool reading)
    : m_Stream(stream), m_Reading(reading), m_Previous(previous), m_PreviousSize(previous != nullptr ? previousSize : 0), m_New(newState)
{
}

template<class T> T StatePacker::Old()
{
    if constexpr (std::is_same_v<T, std::string>)
    {
        // An int32 length and the bytes; past the end (or cut) an empty string.
        int32_t n = 0;
        if (m_ReadPos + 4 > m_PreviousSize)
            return std::string();
        std::memcpy(&n, m_Previous + m_ReadPos, 4);
        // The check above guarantees at least four bytes left, so this subtraction cannot wrap.
        // With 10 bytes of state and the position at 2, a length of up to 4 is accepted.
        if (n < 0 || static_cast<size_t>(n) > m_PreviousSize - m_ReadPos - 4)
            return std::string();
        std::string s(reinterpret_cast<const char*>(m_Previous + m_ReadPos + 4), static_cast<size_t>(n));
        m_ReadPos += 4 + static_cast<size_t>(n);
        return s;
    }
    else
    {
        T v{};
        if (m_ReadPos + sizeof(T) <= m_PreviousSize)
            std::memcpy(&v, m_Previous + m_ReadPos, sizeof(T));
        // The position moves on even when the value was missing, so later fields also read as
        // missing.
        m_ReadPos += sizeof(T);
        return v;
    }
}

// Must mirror Old exactly, since the buffer filled here is the previous state of a later pass.
// Bytes are kept in the machine's own order; only the stream uses network order.
template<class T> void StatePacker::Append(const T& value)
{
    if constexpr (std::is_same_v<T, std::string>)
    {
        const int32_t n = static_cast<int32_t>(value.size());
        Append(n);
        m_New->insert(m_New->end(), value.begin(), value.end());
    }
    else
    {
        uint8_t b[sizeof(T)];
        std::memcpy(b, &value, sizeof(T));
        m_New->insert(m_New->end(), b, b + sizeof(T));
    }
}

template<class T> void StatePacker::WireWrite(const T& value)
{
    if constexpr (std::is_same_v<T, std::string>)
        m_Stream.WriteString(value);
    else if constexpr (std::is_same_v<T, NetworkViewID>)
        NetworkViewID::Write(value, m_Stream);
    else if constexpr (std::is_same_v<T, uint8_t>)
        m_Stream.WriteBytes(&value, 1);
    else if constexpr (std::is_same_v<T, int16_t>)
        WriteNetworkOrder(m_Stream, static_cast<uint16_t>(value));
    else if constexpr (std::is_same_v<T, int32_t>)
        WriteNetworkOrder(m_Stream, static_cast<uint32_t>(value));
    else
    {
        static_assert(std::is_same_v<T, float>);
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        WriteNetworkOrder(m_Stream, bits);
    }
}

template<class T> bool StatePacker::WireRead(T& value)
{
    if constexpr (std::is_same_v<T, std::string>)
        return m_Stream.ReadString(value);
    else if constexpr (std::is_same_v<T, NetworkViewID>)
        return NetworkViewID::Read(value, m_Stream);
    else if constexpr (std::is_same_v<T, uint8_t>)
        return m_Stream.ReadBytes(&value, 1);
    else if constexpr (std::is_same_v<T, int16_t>)
    {
        uint16_t v = 0;
        if (!ReadNetworkOrder(m_Stream, v))
            return false;
        value = static_cast<int16_t>(v);
        return true;
    }
    else if constexpr (std::is_same_v<T, int32_t>)
    {
        uint32_t v = 0;
        if (!ReadNetworkOrder(m_Stream, v))
            return false;
        value = static_cast<int32_t>(v);
        return true;
    }
    else
    {
        uint32_t bits = 0;
        if (!ReadNetworkOrder(m_Stream, bits))
            return false;
        std::memcpy(&value, &bits, 4);
        return true;
    }
}

template<class T> void StatePacker::Value(T& value, float maxDelta)
{
    if (m_New == nullptr)
    {
        if (!m_Reading)
        {
            WireWrite(value);
            m_Wrote = true;
        }
        else
        {
            // After a failed read the stream is out of step: nothing more is read.
            T read{};
            if (m_Ok && WireRead(read))
                value = read;
            else
            {
                m_Ok = false;
                if constexpr (std::is_same_v<T, std::string>)
                    value.clear();
            }
        }
        return;
    }
    // Fetched before any branching, so the read position advances for every value, even after a
    // failed read.
    const T old = Old<T>();
    if (!m_Reading)
    {
        bool same;
        // The comparison is with the last value sent, so slow drift still gets through: with a
        // delta of 0.1 and 1.0 sent, 1.06 is held back, but 1.12 is sent.
        if constexpr (std::is_same_v<T, float>)
            same = std::fabs(value - old) <= maxDelta; // NaN: changed
        else
            same = Unchanged(value, old);
        if (same)
        {
            m_Stream.Write0();
            Append(old); // the baseline stays at the last value sent
            return;
        }
        m_Stream.Write1();
        WireWrite(value);
        Append(value);
        m_Wrote = true;
        return;
    }
    bool changed = false;
    T result = old;
    if (!m_Ok)
        ;
    else if (!m_Stream.ReadBit(changed))
        m_Ok = false;
    else if (changed)
    {
        T read{};
        if (WireRead(read))
            result = read;
        else
            m_Ok = false;
    }
    value = result;
    // Runs after failures too, with the old value, so the new state keeps its full layout.
    Append(result);
}

void StatePacker::SerializeBool(bool& value)
{
    if (m_New != nullptr)
    {
        const uint8_t old = Old<uint8_t>();
        if (!m_Reading)
        {
            const uint8_t now = value ? 1 : 0;
            // A bool is written on every pass without a change flag, as the flag would be as long
            // as the value. Only a real change sets m_Wrote.
            m_Stream.WriteBit(value);
            Append(now);
            if (now != old)
                m_Wrote = true;
            return;
        }
        bool bit = old != 0;
        if (m_Ok && !m_Stream.ReadBit(bit))
        {
            m_Ok = false;
            // Puts the old value back in case the failed read altered the bit.
            bit = old != 0;
        }
        value = bit;
        Append(static_cast<uint8_t>(bit ? 1 : 0));
        return;
    }
    if (!m_Reading)
    {
        m_Stream.WriteBit(value);
        m_Wrote = true;
        return;
    }
    bool bit = false;
    if (m_Ok && m_Stream.ReadBit(bit))
        value = bit;
    else
        m_Ok = false;
}

void StatePacker::SerializeByte(uint8_t& value) { Value(value, 0); }
void StatePacker::SerializeShort(int16_t& value) { Value(value, 0); }
void StatePacker::SerializeInt(int32_t& value) { Value(value, 0); }
void StatePacker::SerializeFloat(float& value, float maxDelta) { Value(value, maxDelta); }
void StatePacker::SerializeViewID(NetworkViewID& value) { Value(value, 0); }
void StatePacker::SerializeString(std::string& value) { Value(value, 0); }

// Each component has its own flag and delta test, so a move along y alone costs three flags and
// one float.
void StatePacker::SerializeVector3(Vector3f& value, float maxDelta)
{
    Value(value.x, maxDelta);
    Value(value.y, maxDelta);
    Value(value.z, maxDelta);
}

void StatePacker::SerializeQuaternion(Quaternionf& value, float maxDelta)
{
    Value(value.x, maxDelta);
    Value(value.y, maxDelta);
    Value(value.z, maxDelta);
    Value(value.w, maxDelta);
}

// No flag is written and neither state is touched. After a failed read the contents of data must
// not be relied on.
void StatePacker::SerializeBytes(uint8_t* data, size_t size)
{
    if (!m_Reading)
    {
        m_Stream.WriteBytes(data, size);
        m_Wrote = true;
    }
    else if (!m_Ok || !m_Stream.ReadBytes(data, size))
        m_Ok = false;
}
} // namespace Networking
