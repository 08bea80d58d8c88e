/*
 * Turns view ids into a compact bit form and back, and keeps the books on batches of allocated
 * ids. One to three leading tag bits select the form, so Write and Read must agree on tags, field
 * widths and field order. In the allocator an id divided by the batch size gives its batch, and
 * ownership is worked out from that alone.
 */
#include "Runtime/Networking/NetworkViewID.h"

#include <algorithm>
#include <cstdio>

#include "Runtime/Networking/BitStream.h"

namespace Networking
{
namespace
{
// A field of n bits from the value as held in memory: whole bytes from the least significant,
// each most significant bit first, then the low n mod 8 bits of the next byte.
void WriteField(BitStream& s, uint32_t v, int n)
{
    // With n = 10 and v = 517 (binary 10 00000101), the low byte goes out first as 00000101,
    // followed by the two remaining bits, 10.
    int byte = 0;
    for (; (byte + 1) * 8 <= n; ++byte)
        for (int bit = 7; bit >= 0; --bit)
            s.WriteBit((v >> (8 * byte + bit)) & 1);
    // When n is a multiple of 8 this loop starts at -1 and writes nothing, so the shift never goes
    // past the value's top byte.
    for (int bit = n % 8 - 1; bit >= 0; --bit)
        s.WriteBit((v >> (8 * byte + bit)) & 1);
}

bool ReadField(BitStream& s, uint32_t& v, int n)
{
    // Takes the bits in the order WriteField puts them. On a short stream v keeps the bits read so
    // far, and Read then discards the whole id.
    v = 0;
    int byte = 0;
    bool b = false;
    for (; (byte + 1) * 8 <= n; ++byte)
        for (int bit = 7; bit >= 0; --bit)
        {
            if (!s.ReadBit(b))
                return false;
            v |= static_cast<uint32_t>(b) << (8 * byte + bit);
        }
    for (int bit = n % 8 - 1; bit >= 0; --bit)
    {
        if (!s.ReadBit(b))
            return false;
        v |= static_cast<uint32_t>(b) << (8 * byte + bit);
    }
    return true;
}
} // namespace

std::string NetworkViewID::ToString() const
{
    char text[128];
    if (m_Type == kScene)
        std::snprintf(text, sizeof text, "SceneID: %u Level Prefix: %u", m_ID, levelPrefix);
    else
        std::snprintf(text, sizeof text, "AllocatedID: %u", m_ID);
    return text;
}

bool NetworkViewID::Write(const NetworkViewID& id, BitStream& s)
{
    if (id.m_Type == kScene)
    {
        // Tag 00, 4 bits of prefix and 10 of number make 16 bits. Scene id 1023 with prefix 15
        // still fits; number 1024 or prefix 16 needs the long form, which is tag 100 with 15 and
        // 14 bits, 32 in all.
        if (id.m_ID < 1024 && id.levelPrefix <= 15)
        {
            s.Write0(), s.Write0();
            WriteField(s, id.levelPrefix, 4);
            WriteField(s, id.m_ID, 10);
            return true;
        }
        if (id.m_ID <= 16383 && id.levelPrefix <= 32767)
        {
            s.Write1(), s.Write0(), s.Write0();
            WriteField(s, id.levelPrefix, 15);
            WriteField(s, id.m_ID, 14);
            return true;
        }
        return false;
    }
    // Tag 01 and 14 bits make 16; tag 101 and 29 bits make 32. So 16383 is the last id in the
    // short form and 16384 the first in the long one.
    if (id.m_ID <= 16383)
    {
        s.Write0(), s.Write1();
        WriteField(s, id.m_ID, 14);
        return true;
    }
    if (id.m_ID <= 536870911)
    {
        s.Write1(), s.Write0(), s.Write1();
        WriteField(s, id.m_ID, 29);
        return true;
    }
    return false;
}

bool NetworkViewID::Read(NetworkViewID& id, BitStream& s)
{
    id = NetworkViewID();
    // The shortest form takes 16 bits, so anything less cannot hold an id.
    if (s.BitsLeft() < 16)
        return false;
    bool first = false;
    bool second = false;
    s.ReadBit(first);
    s.ReadBit(second);
    bool ok = true;
    if (!first)
    {
        if (second)
            ok = ReadField(s, id.m_ID, 14);
        else
        {
            id.m_Type = kScene;
            ok = ReadField(s, id.levelPrefix, 4) && ReadField(s, id.m_ID, 10);
        }
    }
    else
    {
        // 1 1 is written by no peer: refused rather than taken as a reserved form.
        bool allocated = false;
        // Two tag bits are already read, so the long form still needs 30: the third tag bit and 29
        // bits of fields.
        if (second || s.BitsLeft() < 30 || !s.ReadBit(allocated))
            ok = false;
        else if (allocated)
            ok = ReadField(s, id.m_ID, 29);
        else
        {
            id.m_Type = kScene;
            ok = ReadField(s, id.levelPrefix, 15) && ReadField(s, id.m_ID, 14);
        }
    }
    // A failed read may have set the kind or part of a number, so everything goes back to zero.
    if (!ok)
        id = NetworkViewID();
    return ok;
}

void NetworkViewIDAllocator::Clear(int32_t batchSize, uint32_t minimumAvailable, int32_t serverPlayer, int32_t clientPlayer)
{
    m_BatchSize = batchSize;
    m_MinimumAvailable = minimumAvailable;
    m_ServerPlayer = serverPlayer;
    m_ClientPlayer = clientPlayer;
    // All batches are forgotten, so AllocateBatch numbers from 0 again.
    m_Owners.clear();
    m_OwnBatches.clear();
    m_Available.clear();
    outstandingBatchRequests = 0;
}

uint32_t NetworkViewIDAllocator::AllocateBatch(int32_t owner)
{
    // The batch number is the position in this table. Entries leave only through Clear, so numbers
    // handed out stay valid.
    m_Owners.push_back(owner);
    return static_cast<uint32_t>(m_Owners.size() - 1);
}

void NetworkViewIDAllocator::FeedAvailableBatch(uint32_t batch)
{
    // Recorded twice: this list keeps the ownership after the ids are used up, while the range is
    // counted down. Batch 3 of size 50 gives ids 150 to 199.
    m_OwnBatches.push_back(batch);
    m_Available.push_back({batch * static_cast<uint32_t>(m_BatchSize), static_cast<uint32_t>(m_BatchSize)});
}

uint32_t NetworkViewIDAllocator::TakeAvailableID()
{
    for (Range& r : m_Available)
    {
        // Used-up ranges stay in the list with count 0 and are passed over. Batch 0 starts at id
        // 0, which is taken and discarded, so its first usable id is 1.
        while (r.count > 0)
        {
            const uint32_t id = r.first++;
            --r.count;
            if (id != 0) // allocated id 0 is the unassigned view id
                return id;
        }
    }
    return 0;
}

uint32_t NetworkViewIDAllocator::AvailableCount() const
{
    uint32_t n = 0;
    for (const Range& r : m_Available)
        n += r.count;
    return n;
}

int32_t NetworkViewIDAllocator::FindOwner(const NetworkViewID& id) const
{
    if (id.m_Type == NetworkViewID::kScene)
        return m_ServerPlayer;
    const uint32_t batch = m_BatchSize > 0 ? id.m_ID / static_cast<uint32_t>(m_BatchSize) : 0;
    // With no batches received, the table of owners decides: id 120 at size 50 is batch 2. A peer
    // that has received batches knows only its own, so it takes any other batch for the server's.
    if (m_OwnBatches.empty())
        return batch < m_Owners.size() ? m_Owners[batch] : -1;
    return std::find(m_OwnBatches.begin(), m_OwnBatches.end(), batch) != m_OwnBatches.end() ? m_ClientPlayer : m_ServerPlayer;
}
} // namespace Networking
