// The name of a network view on the wire: a scene view id (stored with its scene, kind 1) or an
// id allocated from batches the server hands out (kind 0). The compact form takes 16 bits for
// the common ids and 32 for the rest; an id beyond the 32-bit form's limits is not written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Networking
{
class BitStream;

struct NetworkViewID
{
    uint32_t levelPrefix = 0; // scene ids only; never sent for allocated ids
    uint32_t m_ID = 0;
    uint32_t m_Type = 0;      // 1 scene, 0 allocated

    static constexpr uint32_t kScene = 1;
    static constexpr uint32_t kAllocated = 0;

    static NetworkViewID Scene(uint32_t id, uint32_t prefix = 0) { return {prefix, id, kScene}; }
    static NetworkViewID Allocated(uint32_t id) { return {0, id, kAllocated}; }

    bool operator==(const NetworkViewID& o) const { return levelPrefix == o.levelPrefix && m_ID == o.m_ID && m_Type == o.m_Type; }
    bool operator!=(const NetworkViewID& o) const { return !(*this == o); }
    bool IsUnassigned() const { return *this == NetworkViewID(); }
    int32_t GetHashCode() const { return static_cast<int32_t>(levelPrefix ^ m_ID ^ m_Type); }
    std::string ToString() const;

    // Stored in a network view as "NetworkViewID": the number and the kind (no level prefix).
    static const char* GetTypeString() { return "NetworkViewID"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_ID, "m_ID");
        transfer.Transfer(m_Type, "m_Type");
    }

    // False (nothing written) when the id fits no compact form.
    static bool Write(const NetworkViewID& id, BitStream& stream);
    // False when the stream is short or holds no view id; the id is then all zero.
    static bool Read(NetworkViewID& id, BitStream& stream);
};

// Batches of allocated ids: the server records which player owns each batch it hands out, a
// client the batches it received. Batch b covers ids b x size .. b x size + size - 1.
class NetworkViewIDAllocator
{
public:
    NetworkViewIDAllocator() { Clear(50, 100, 0, -1); }
    void Clear(int32_t batchSize, uint32_t minimumAvailable, int32_t serverPlayer, int32_t clientPlayer);
    // Server: a new batch for `owner`; its index.
    uint32_t AllocateBatch(int32_t owner);
    // Client: a batch received.
    void FeedAvailableBatch(uint32_t batch);
    // The owning player: the server for scene ids; -1 on the server for ids beyond the batches
    // handed out.
    int32_t FindOwner(const NetworkViewID& id) const;

    // Client: the next id of the batches received; 0 (the unassigned number) when none is left.
    uint32_t TakeAvailableID();
    // Ids still available to take.
    uint32_t AvailableCount() const;

    int32_t BatchSize() const { return m_BatchSize; }
    int32_t outstandingBatchRequests = 0;

private:
    struct Range
    {
        uint32_t first;
        uint32_t count;
    };
    std::vector<int32_t> m_Owners;
    std::vector<uint32_t> m_OwnBatches;
    std::vector<Range> m_Available;
    int32_t m_BatchSize = 50;
    uint32_t m_MinimumAvailable = 100;
    int32_t m_ClientPlayer = -1;
    int32_t m_ServerPlayer = 0;
};
} // namespace Networking
