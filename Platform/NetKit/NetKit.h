// The networking kit: one peer of the legacy multiplayer transport. A peer connects to others
// over UDP (ENet underneath: reliable ordered and unreliable sequenced delivery), reports what
// happens as packets whose first byte is a notification id (14 accepted, 15 failed, 16 already
// connected, 17 new incoming, 18 full, 19 disconnected, 20 lost, 23 wrong password), carries
// the engine's own messages unchanged, and offers calls by name (packets with id 11). A peer's
// payload that would read as a notice (14 to 26, 28 and the punch-through outcomes, first or
// behind a timestamp prefix, id 27 and 8 bytes of time) is dropped and counted.
//
// NAT punch-through: a peer may serve as the facilitator (SetNatFacilitator). A client connected
// to it asks for a path to a server that is connected to it too (OpenNat, by the server's GUID);
// the facilitator tells each side the other's address as it sees it, and both send probe
// datagrams from their game socket until one is answered, which opens a path through address
// translators that allow it. The outcome arrives as a packet: 69 target not known to the
// facilitator (GUID behind the id), 71 the target left during the attempt (GUID), 73 no answer
// (one bit behind the id: 1 on the side that asked), 74 a path exists (one byte: 1 on the side
// that asked, which then connects to the sender of the packet as usual).
//
// The peer does its network work inside Receive, Send and Shutdown on the calling thread (no
// thread of its own), so one thread uses a peer at a time. Everything read from the wire is
// bounded before it is copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NetKit
{
enum MessageId : uint8_t
{
    kIdInternalPing = 1,
    kIdRPC = 11,
    kIdConnectionRequestAccepted = 14,
    kIdConnectionAttemptFailed = 15,
    kIdAlreadyConnected = 16,
    kIdNewIncomingConnection = 17,
    kIdNoFreeIncomingConnections = 18,
    kIdDisconnectionNotification = 19,
    kIdConnectionLost = 20,
    kIdPublicKeyMismatch = 21,
    kIdConnectionBanned = 22,
    kIdInvalidPassword = 23,
    kIdModifiedPacket = 26,
    kIdTimestamp = 27,
    kIdPong = 28,
    kIdNatTargetNotConnected = 69,
    kIdNatTargetConnectionLost = 71,
    kIdNatPunchthroughFailed = 73,
    kIdNatPunchthroughSucceeded = 74,
};

enum Priority { kHighPriority = 1, kLowPriority = 3 };
enum Reliability { kUnreliableSequenced = 1, kReliable = 2, kReliableOrdered = 3 };

// IPv4 address in network byte order and a port. Equal when address and port are.
struct SystemAddress
{
    uint32_t binaryAddress = 0xFFFFFFFFu;
    uint16_t port = 0xFFFF;
    uint16_t systemIndex = 0xFFFF;

    bool operator==(const SystemAddress& o) const { return binaryAddress == o.binaryAddress && port == o.port; }
    bool operator!=(const SystemAddress& o) const { return !(*this == o); }
    bool IsUnassigned() const { return binaryAddress == 0xFFFFFFFFu && port == 0xFFFF; }
    // Dotted decimal, with ":port" when asked.
    std::string ToString(bool withPort = true) const;
    // A dotted-decimal address (the port is left as it is); false when the text is none.
    bool SetBinaryAddress(const char* text);
    static SystemAddress Unassigned() { return SystemAddress(); }
};

struct Guid
{
    uint64_t g = ~0ull;
    uint16_t systemIndex = 0xFFFF;
    bool operator==(const Guid& o) const { return g == o.g; }
    bool IsUnassigned() const { return g == ~0ull; }
    std::string ToString() const;
};

struct Packet
{
    SystemAddress systemAddress;
    Guid guid;
    std::vector<uint8_t> data;
    size_t bitSize = 0;
    size_t Length() const { return data.size(); }
};

// What a named-call handler gets.
struct RPCParameters
{
    const uint8_t* input = nullptr;
    uint32_t numberOfBitsOfData = 0;
    SystemAddress sender;
    uint64_t remoteTimestamp = 0; // 0 when the caller sent none
    const char* functionName = nullptr;
    void* userData = nullptr;
};
using RPCHandler = void (*)(RPCParameters* call);

class Peer
{
public:
    virtual ~Peer() {}

    // Opens the socket on `port` (0 = any) for up to `maxConnections` peers.
    virtual bool Startup(int maxConnections, int threadSleepMs, uint16_t port) = 0;
    // Starts a connection attempt; the outcome arrives later as a notification.
    virtual bool Connect(const char* host, uint16_t port, const char* password, int passwordLength,
                         int attempts = 12, int intervalMs = 500) = 0;
    // Connected systems get a disconnection notice while `blockMs` allows.
    virtual void Shutdown(uint32_t blockMs) = 0;
    virtual bool IsActive() const = 0;
    virtual bool IsConnected(const SystemAddress& address) const = 0;
    virtual void CloseConnection(const SystemAddress& address, bool sendNotice) = 0;
    // The first byte of `data` is the message id. False when the target is not connected.
    virtual bool Send(const uint8_t* data, size_t bytes, Priority priority, Reliability reliability, int channel,
                      const SystemAddress& target) = 0;
    // The next packet, or null. The raw form also returns named calls (id 11); the other runs
    // their handlers itself and returns only the rest.
    virtual std::unique_ptr<Packet> Receive() = 0;
    virtual std::unique_ptr<Packet> ReceiveDispatchingRPCs() = 0;

    virtual void SetIncomingPassword(const char* data, int length) = 0;
    virtual int GetIncomingPasswordLength() const = 0;
    virtual void SetOccasionalPing(bool on) = 0;
    virtual int NumberOfConnections() const = 0;
    virtual int MaximumNumberOfPeers() const = 0;
    // This peer's bound address (loopback when bound to any).
    virtual SystemAddress GetInternalID() const = 0;
    // How `target` sees this peer; this peer's own address when unassigned or unknown.
    virtual SystemAddress GetExternalID(const SystemAddress& target) const = 0;
    // This peer's GUID (unassigned address) or a connected system's.
    virtual Guid GetGuid(const SystemAddress& address) const = 0;

    // Named calls. `userData` goes to the handler with each call.
    virtual void RegisterRPC(const char* name, RPCHandler handler, void* userData) = 0;
    virtual bool RPC(const char* name, const uint8_t* payload, uint32_t bits, Priority priority, Reliability reliability,
                     int channel, const SystemAddress& target, bool includeTimestamp, uint64_t timestamp) = 0;
    // The proxied form: the call goes to `proxy` behind the relay header `relayId` naming `player`.
    virtual bool RPCThroughProxy(const char* name, const uint8_t* payload, uint32_t bits, Priority priority,
                                 Reliability reliability, int channel, const SystemAddress& proxy, uint8_t relayId,
                                 const SystemAddress& player, bool includeTimestamp, uint64_t timestamp) = 0;
    // Runs the handler of a received call (the bytes start with id 11). Null, or the error text.
    virtual const char* DispatchRPC(const uint8_t* data, size_t length, const SystemAddress& sender) = 0;

    // Serves punch-through requests of the systems connected to this peer.
    virtual void SetNatFacilitator(bool on) = 0;
    // Asks the facilitator (a connected system) for a path to `target`; false when not connected
    // to it. The outcome arrives later as a packet (69, 71, 73 or 74).
    virtual bool OpenNat(const Guid& target, const SystemAddress& facilitator) = 0;

    // Payloads from peers dropped because they began with one of the kit's own notice ids
    // (directly or behind a timestamp): only the kit raises those.
    virtual uint64_t GetDroppedNoticeCount() const = 0;
};

std::unique_ptr<Peer> CreatePeer();
// Milliseconds since the kit's first use.
uint64_t GetTime();
void Sleep(uint32_t ms);

// The wire form of a named call (id 11): name length byte and name, timestamp flag byte and the
// 64-bit time, 32-bit bit count, then the payload bytes. Exposed for the fuzz target and tests.
std::vector<uint8_t> EncodeRPC(const char* name, const uint8_t* payload, uint32_t bits, bool includeTimestamp, uint64_t timestamp);
struct DecodedRPC
{
    std::string name;
    bool hasTimestamp = false;
    uint64_t timestamp = 0;
    uint32_t bits = 0;
    const uint8_t* payload = nullptr;
};
bool DecodeRPC(const uint8_t* data, size_t length, DecodedRPC& out);
} // namespace NetKit
