/*
 * Implements the Peer interface on ENet, adding a handshake with guids and a password, remote
 * calls by name, and UDP punch-through arranged by a facilitator. Receive drives it: it services
 * the socket, answers handshake frames, sends due probes and queues what the user should see, so
 * connections and punch-through stand still while nobody calls it. An ENet connection counts for
 * the user once the handshake has marked it accepted; until then data is neither sent nor passed
 * on. Probes share the game socket and are picked out by an intercept hook before ENet sees them.
 */
#include "Platform/NetKit/NetKit.h"

#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace NetKit
{
namespace
{
// Every ENet packet starts with one frame byte: the kit's own handshake or a packet for the user.
enum Frame : uint8_t
{
    // Followed by the user's message, whose own first byte is its id.
    kFrameData = 0,
    kFrameConnectRequest = 1, // guid (8), password length (2), password
    kFrameAccept = 2,         // guid (8)
    kFrameRefuse = 3,         // notification id
    kFrameNatRequest = 4,     // client -> facilitator: target guid (8)
    kFrameNatConnectAt = 5,   // facilitator -> both: other side's guid (8), address (4, as on the wire), port (2), asked (1)
    kFrameNatUnknown = 6,     // facilitator -> client: target guid (8), notification id (1)
};

// Probe datagrams sent outside ENet from the game socket: magic, kind, sender guid (8), attempt
// nonce (8). Anything else on the socket is ENet's.
constexpr uint8_t kProbeMagic[4] = {'Z', 'N', 'A', 'T'};
// Both sides send kProbe at intervals; kProbeAnswer goes back for a probe that matches a known
// attempt.
enum ProbeKind : uint8_t
{
    kProbe = 1,
    kProbeAnswer = 2,
};
// 21 bytes: the magic at 0, the kind at 4, the sender's guid at 5 and the nonce at 13.
constexpr size_t kProbeSize = 4 + 1 + 8 + 8;
constexpr int kProbeAttempts = 20;
// With 20 probes this gives an attempt about two seconds before it fails.
constexpr uint64_t kProbeIntervalMs = 100;
constexpr size_t kMaxPunches = 16; // attempts in flight per peer; more are refused as failed

// Notices only the kit itself raises: connection changes (accepted to modified packet), the pong
// and punch-through outcomes.
bool IsKitNotice(uint8_t id)
{
    return (id >= kIdConnectionRequestAccepted && id <= kIdModifiedPacket) || id == kIdPong || id == kIdNatTargetNotConnected ||
           id == kIdNatTargetConnectionLost || id == kIdNatPunchthroughFailed || id == kIdNatPunchthroughSucceeded;
}

// A peer's payload that the engine would read as a kit notice: the engine reads the id behind a
// timestamp prefix (id 27 and 8 bytes of time) as it reads a first byte.
bool ReadsAsKitNotice(const uint8_t* payload, size_t size)
{
    if (size == 0)
        return false;
    // The id behind the prefix sits at index 9, after one id byte and eight bytes of time, so ten
    // bytes are needed to read it. A shorter packet is judged by its first byte.
    if (payload[0] == kIdTimestamp && size >= 10)
        return IsKitNotice(payload[9]);
    return IsKitNotice(payload[0]);
}

constexpr uint32_t kNoticeData = 1; // ENet disconnect data: a deliberate disconnection
constexpr size_t kMaxPassword = 1024;
constexpr int kExtraSlots = 4; // outgoing connections (master server, facilitator) beside players

// Peers may be made on several threads; the flag lets ENet's global set-up run once for the
// process.
std::once_flag s_EnetInit;
void InitializeEnet()
{
    std::call_once(s_EnetInit, [] { enet_initialize(); });
}

// Fixed at the first call and unchanged afterwards, so GetTime counts from there.
const std::chrono::steady_clock::time_point& Epoch()
{
    static const std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now();
    return epoch;
}

// ENet keeps the host in network byte order and the port in the machine's own order. This is why
// address bytes are copied as they lie when written to a frame, while ports are split by hand.
SystemAddress FromEnet(const ENetAddress& a)
{
    SystemAddress s;
    s.binaryAddress = a.host;
    s.port = a.port;
    s.systemIndex = 0;
    return s;
}

// Highest byte first, whatever the machine's order: 0x0102 is written as six zero bytes, then 01
// and 02. GetU64 reads it back.
void PutU64(std::vector<uint8_t>& out, uint64_t v)
{
    for (int i = 7; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(v >> (i * 8)));
}
uint64_t GetU64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

class EnetPeer;
// The peer whose socket is being serviced on this thread: ENet's intercept hook has no user data.
thread_local EnetPeer* t_Servicing = nullptr;
int InterceptHook(ENetHost* host, ENetEvent* event);

// One ENet host with its connections, incoming queue, registered calls and punch-through attempts.
// ENet's peer pointers belong to the host and die with it, so the connection list must not outlive
// `m_Host`.
class EnetPeer final : public Peer
{
public:
    EnetPeer()
    {
        InitializeEnet();
        std::random_device rd;
        m_Guid.g = (static_cast<uint64_t>(rd()) << 32 | rd()) & ~(1ull << 63); // never the unassigned value
        m_Guid.systemIndex = 0;
    }
    ~EnetPeer() override { Shutdown(0); }

    // Does nothing but return true when already started, even if the arguments differ. The extra
    // slots leave room for outgoing connections: 8 players give 12 ENet slots, and the limit of 8
    // is applied in the handshake in OnReceive.
    bool Startup(int maxConnections, int, uint16_t port) override
    {
        if (m_Host != nullptr)
            return true;
        ENetAddress address;
        address.host = ENET_HOST_ANY;
        address.port = port;
        m_MaxConnections = std::max(maxConnections, 0);
        // Two channels, which SendFrame's clamp relies on, and no bandwidth limit in either
        // direction.
        m_Host = enet_host_create(&address, static_cast<size_t>(m_MaxConnections + kExtraSlots), 2, 0, 0);
        return m_Host != nullptr;
    }

    // True means that an attempt is under way, not that it succeeded. The outcome arrives through
    // Receive as an accepted, failed or refused notice.
    bool Connect(const char* host, uint16_t port, const char* password, int passwordLength, int attempts, int intervalMs) override
    {
        if (m_Host == nullptr || host == nullptr || passwordLength < 0 || static_cast<size_t>(passwordLength) > kMaxPassword)
            return false;
        ENetAddress address;
        // A numeric address is tried first; just when that fails is the name looked up, which can
        // block the caller.
        if (enet_address_set_host_ip(&address, host) != 0 && enet_address_set_host(&address, host) != 0)
            return false;
        address.port = port;
        SystemAddress target = FromEnet(address);
        // An address already in the list gets no second connection. If it is accepted, the user
        // gets a notice and true; if its attempt is still running, false and no notice.
        if (Connection* c = Find(target))
        {
            if (c->accepted)
                Queue(kIdAlreadyConnected, target, c->remoteGuid);
            return c->accepted;
        }
        ENetPeer* peer = enet_host_connect(m_Host, &address, 2, 0);
        if (peer == nullptr)
            return false;
        // The retries are turned into one time limit for ENet, which resends by itself: 12
        // attempts of 500 ms make 6000 ms. Values below one count as one.
        const uint32_t total = static_cast<uint32_t>(std::max(attempts, 1) * std::max(intervalMs, 1));
        enet_peer_timeout(peer, 32, std::min<uint32_t>(total, 5000), total);
        Connection c;
        c.peer = peer;
        c.address = target;
        c.outgoing = true;
        c.password.assign(password != nullptr ? password : "", static_cast<size_t>(passwordLength));
        m_Connections.push_back(c);
        // Sends the request now instead of at the next Receive.
        enet_host_flush(m_Host);
        return true;
    }

    // Tells accepted connections goodbye, waits up to `blockMs` for them to confirm, then destroys
    // the host. With zero the goodbyes are sent once and not waited for. Packets not yet received
    // by the user are lost. The guid, password and registered calls stay, so Startup can follow.
    void Shutdown(uint32_t blockMs) override
    {
        if (m_Host == nullptr)
            return;
        bool waiting = false;
        for (Connection& c : m_Connections)
        {
            if (c.accepted)
            {
                enet_peer_disconnect(c.peer, kNoticeData);
                waiting = true;
            }
            else
                enet_peer_reset(c.peer);
        }
        // The connections reset above are finished; the wait below should look just at those that
        // were told.
        m_Connections.erase(std::remove_if(m_Connections.begin(), m_Connections.end(), [](const Connection& c) { return !c.accepted; }),
                            m_Connections.end());
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(blockMs);
        enet_host_flush(m_Host);
        while (waiting && std::chrono::steady_clock::now() < until)
        {
            ENetEvent event;
            const int got = enet_host_service(m_Host, &event, 5);
            // Messages still coming in are thrown away, but ENet hands them over to us, so they
            // have to be freed.
            if (got > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
            waiting = false;
            // Goes on while at least one peer has not yet reached an end state.
            for (Connection& c : m_Connections)
                waiting |= c.peer->state != ENET_PEER_STATE_DISCONNECTED && c.peer->state != ENET_PEER_STATE_ZOMBIE;
        }
        // This frees the ENet peers that the connections point to, which is why the list is
        // cleared right after.
        enet_host_destroy(m_Host);
        m_Host = nullptr;
        m_Connections.clear();
        m_Queue.clear();
        m_Punches.clear();
        m_AskedFacilitators.clear();
    }

    bool IsActive() const override { return m_Host != nullptr; }
    bool IsConnected(const SystemAddress& address) const override
    {
        const Connection* c = Find(address);
        return c != nullptr && c->accepted && !c->closing;
    }

    // The connection leaves the list at once and the local user gets no notice; a later ENet event
    // for it finds no entry and is ignored. With a notice the other side sees a deliberate
    // disconnection. Without one it has to find out by timeout and sees a lost connection.
    void CloseConnection(const SystemAddress& address, bool sendNotice) override
    {
        for (size_t i = 0; i < m_Connections.size(); ++i)
        {
            if (m_Connections[i].address != address)
                continue;
            if (sendNotice && m_Connections[i].accepted)
            {
                enet_peer_disconnect(m_Connections[i].peer, kNoticeData);
                enet_host_flush(m_Host);
            }
            else
                enet_peer_reset(m_Connections[i].peer);
            m_Connections.erase(m_Connections.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }

    // Puts the frame byte in front and hands the message to ENet; true does not mean that it
    // arrived. Anything not accepted yet is refused here, so user data cannot overtake the
    // handshake.
    bool Send(const uint8_t* data, size_t bytes, Priority, Reliability reliability, int channel, const SystemAddress& target) override
    {
        Connection* c = Find(target);
        if (m_Host == nullptr || c == nullptr || !c->accepted || data == nullptr || bytes == 0)
            return false;
        std::vector<uint8_t> frame(bytes + 1);
        frame[0] = kFrameData;
        std::memcpy(frame.data() + 1, data, bytes);
        // ENet's plain packets are unreliable but drop late ones, which is what
        // kUnreliableSequenced asks for. The other reliabilities are sent reliable and in order.
        return SendFrame(*c, frame, reliability == kUnreliableSequenced ? 0 : ENET_PACKET_FLAG_RELIABLE, channel);
    }

    // Services the network before looking at the queue, so a message that has just come in can be
    // returned by the same call. Null means nothing is waiting.
    std::unique_ptr<Packet> Receive() override
    {
        Service();
        if (m_Queue.empty())
            return nullptr;
        std::unique_ptr<Packet> p = std::move(m_Queue.front());
        m_Queue.pop_front();
        return p;
    }

    // Runs remote calls as they come up in the queue and returns the first other packet, or null
    // when the queue is empty. A call that cannot be dispatched is dropped and the loop goes on.
    std::unique_ptr<Packet> ReceiveDispatchingRPCs() override
    {
        for (;;)
        {
            std::unique_ptr<Packet> p = Receive();
            if (p == nullptr || p->data.empty() || p->data[0] != kIdRPC)
                return p;
            DispatchRPC(p->data.data(), p->data.size(), p->systemAddress);
        }
    }

    // Null or a length of zero or less clears the password. The length counts, not a terminator,
    // so zero bytes may be part of it.
    void SetIncomingPassword(const char* data, int length) override
    {
        m_Password.assign(data != nullptr && length > 0 ? data : "", data != nullptr && length > 0 ? static_cast<size_t>(length) : 0);
    }
    int GetIncomingPasswordLength() const override { return static_cast<int>(m_Password.size()); }
    void SetOccasionalPing(bool) override {} // ENet keeps its connections alive by itself
    int NumberOfConnections() const override
    {
        return static_cast<int>(std::count_if(m_Connections.begin(), m_Connections.end(), [](const Connection& c) { return c.accepted; }));
    }
    int MaximumNumberOfPeers() const override { return m_MaxConnections; }

    SystemAddress GetInternalID() const override
    {
        if (m_Host == nullptr)
            return SystemAddress::Unassigned();
        SystemAddress s = FromEnet(m_Host->address);
        if (s.binaryAddress == 0)
            s.binaryAddress = htonl(0x7F000001u);
        return s;
    }
    SystemAddress GetExternalID(const SystemAddress&) const override { return GetInternalID(); }
    // An unassigned address asks for this peer's own guid. An unknown one gives a default Guid,
    // and so does a connection whose handshake has not finished.
    Guid GetGuid(const SystemAddress& address) const override
    {
        if (address.IsUnassigned())
            return m_Guid;
        const Connection* c = Find(address);
        return c != nullptr ? c->remoteGuid : Guid();
    }

    void RegisterRPC(const char* name, RPCHandler handler, void* userData) override
    {
        if (name == nullptr || name[0] == '\0' || handler == nullptr)
            return;
        // A name registered again replaces the earlier handler.
        m_Calls[name] = {handler, userData};
    }

    bool RPC(const char* name, const uint8_t* payload, uint32_t bits, Priority priority, Reliability reliability, int channel,
             const SystemAddress& target, bool includeTimestamp, uint64_t timestamp) override
    {
        // The wire has one byte for the name's length. EncodeRPC would cut a longer name, and the
        // other side would look for the wrong function.
        if (name == nullptr || std::strlen(name) > 255)
            return false;
        std::vector<uint8_t> wire = EncodeRPC(name, payload, bits, includeTimestamp, timestamp);
        return Send(wire.data(), wire.size(), priority, reliability, channel, target);
    }

    bool RPCThroughProxy(const char* name, const uint8_t* payload, uint32_t bits, Priority priority, Reliability reliability,
                         int channel, const SystemAddress& proxy, uint8_t relayId, const SystemAddress& player,
                         bool includeTimestamp, uint64_t timestamp) override
    {
        if (name == nullptr || std::strlen(name) > 255)
            return false;
        std::vector<uint8_t> wire = {relayId};
        const uint32_t inverted = ~player.binaryAddress;
        const uint8_t* a = reinterpret_cast<const uint8_t*>(&inverted);
        wire.insert(wire.end(), a, a + 4);
        wire.push_back(static_cast<uint8_t>(player.port >> 8));
        wire.push_back(static_cast<uint8_t>(player.port));
        std::vector<uint8_t> call = EncodeRPC(name, payload, bits, includeTimestamp, timestamp);
        wire.insert(wire.end(), call.begin(), call.end());
        return Send(wire.data(), wire.size(), priority, reliability, channel, proxy);
    }

    // Decodes the message and runs the handler before returning. Null means success; otherwise the
    // text lives in `m_Error` and holds until the next failure on this peer.
    const char* DispatchRPC(const uint8_t* data, size_t length, const SystemAddress& sender) override
    {
        DecodedRPC call;
        if (!DecodeRPC(data, length, call))
        {
            m_Error = "Malformed RPC packet";
            return m_Error.c_str();
        }
        auto it = m_Calls.find(call.name);
        if (it == m_Calls.end())
        {
            m_Error = "Unregistered RPC function '" + call.name + "'";
            return m_Error.c_str();
        }
        RPCParameters params;
        // Points into the received packet, so a handler has to copy what it wants to keep.
        params.input = call.payload;
        params.numberOfBitsOfData = call.bits;
        params.sender = sender;
        params.remoteTimestamp = call.hasTimestamp ? call.timestamp : 0;
        params.functionName = it->first.c_str();
        params.userData = it->second.userData;
        it->second.handler(&params);
        return nullptr;
    }

    void SetNatFacilitator(bool on) override { m_Facilitator = on; }

    uint64_t GetDroppedNoticeCount() const override { return m_DroppedNotices; }

    // True means that the request went out. The outcome comes later through Receive. Each request
    // is noted, because one answer from the facilitator uses up one note.
    bool OpenNat(const Guid& target, const SystemAddress& facilitator) override
    {
        Connection* c = Find(facilitator);
        if (m_Host == nullptr || c == nullptr || !c->accepted || target.IsUnassigned())
            return false;
        std::vector<uint8_t> request = {kFrameNatRequest};
        PutU64(request, target.g);
        if (!SendFrame(*c, request, ENET_PACKET_FLAG_RELIABLE, 0))
            return false;
        m_AskedFacilitators.push_back(facilitator);
        return true;
    }

    // Called from enet_host_service through the intercept hook for every datagram.
    int Intercept(const uint8_t* data, size_t size, const ENetAddress& from)
    {
        // Returning 0 leaves the datagram to ENet, 1 takes it away from it.
        if (size != kProbeSize || std::memcmp(data, kProbeMagic, 4) != 0)
            return 0; // ENet's
        const SystemAddress sender = FromEnet(from);
        const uint8_t kind = data[4];
        const uint64_t guid = GetU64(data + 5);
        const uint64_t nonce = GetU64(data + 13);
        for (size_t i = 0; i < m_Punches.size(); ++i)
        {
            Punch& p = m_Punches[i];
            // Guid, address and nonce all have to match, so a leftover probe from an earlier
            // attempt between the same two sides does not count.
            if (p.guid.g != guid || p.address != sender || p.nonce != nonce)
                continue;
            if (kind == kProbe)
            {
                // The side that was asked keeps answering until its attempt runs out, in case an
                // answer is lost; it reports the path once.
                SendProbe(p, kProbeAnswer);
                // The asked side reports success at the first probe that reaches it. The side that
                // asked waits for an answer instead, which shows that its own probe got through
                // and that the way back works.
                if (!p.asked && !p.reported)
                {
                    p.reported = true;
                    const uint8_t flag = 0;
                    Queue(kIdNatPunchthroughSucceeded, p.address, p.guid, &flag, 1);
                }
            }
            else if (kind == kProbeAnswer && p.asked)
                FinishPunch(i, kIdNatPunchthroughSucceeded);
            // FinishPunch has removed the entry that `p` refers to, so the loop must not go on.
            return 1;
        }
        return 1; // a probe of no attempt of ours: dropped
    }

private:
    // One punch-through attempt towards the other side's address.
    struct Punch
    {
        Guid guid;             // the other side
        SystemAddress address; // as the facilitator saw it
        SystemAddress facilitator;
        uint64_t nonce = 0; // shared by both sides of one attempt
        bool asked = false; // this side asked for it
        // Set on the side that was asked once its user has been told. The attempt then stays just
        // to answer probes, and ends without a failure notice.
        bool reported = false;
        int sent = 0;
        // Zero makes the first probe due at the next step.
        uint64_t nextAt = 0;
    };
    // One ENet peer and how far its handshake has come. An incoming connection is recorded at
    // ENet's connect event, before it is accepted.
    struct Connection
    {
        ENetPeer* peer = nullptr;
        SystemAddress address;
        Guid remoteGuid;
        std::string password; // sent with our request
        // Tells who started the connection, and so which handshake frames are taken from the other
        // side: a request from an incoming one, an accept or a refusal from an outgoing one.
        bool outgoing = false;
        bool accepted = false;
        // A refusal is on its way; further frames from this peer are ignored until ENet reports
        // the disconnect.
        bool closing = false;
    };
    struct Call
    {
        RPCHandler handler;
        void* userData;
    };

    // The pointer holds until the list changes, since adding or erasing a connection moves the
    // elements.
    Connection* Find(const SystemAddress& a)
    {
        for (Connection& c : m_Connections)
            if (c.address == a)
                return &c;
        return nullptr;
    }
    const Connection* Find(const SystemAddress& a) const { return const_cast<EnetPeer*>(this)->Find(a); }
    Connection* FindPeer(ENetPeer* peer)
    {
        for (Connection& c : m_Connections)
            if (c.peer == peer)
                return &c;
        return nullptr;
    }
    void Forget(ENetPeer* peer)
    {
        m_Connections.erase(std::remove_if(m_Connections.begin(), m_Connections.end(), [peer](const Connection& c) { return c.peer == peer; }),
                            m_Connections.end());
    }

    // Builds a packet for the user with the id first and the body behind it, copying both. An id
    // with a one-byte body has a size of 16 bits.
    void Queue(uint8_t id, const SystemAddress& from, const Guid& guid, const uint8_t* body = nullptr, size_t bodySize = 0)
    {
        auto p = std::make_unique<Packet>();
        p->systemAddress = from;
        p->guid = guid;
        p->data.push_back(id);
        if (body != nullptr)
            p->data.insert(p->data.end(), body, body + bodySize);
        p->bitSize = p->data.size() * 8;
        m_Queue.push_back(std::move(p));
    }

    bool SendFrame(Connection& c, const std::vector<uint8_t>& frame, uint32_t flags, int channel)
    {
        ENetPacket* packet = enet_packet_create(frame.data(), frame.size(), flags);
        if (packet == nullptr)
            return false;
        // The host has channels 0 and 1, so channel 5 goes out on 1 and a negative one on 0.
        const uint8_t ch = static_cast<uint8_t>(std::clamp(channel, 0, 1));
        if (enet_peer_send(c.peer, ch, packet) != 0)
        {
            // ENet takes the packet over when the send succeeds; on failure it is still ours to
            // free.
            enet_packet_destroy(packet);
            return false;
        }
        enet_host_flush(m_Host);
        return true;
    }

    void Refuse(Connection& c, uint8_t id)
    {
        SendFrame(c, {kFrameRefuse, id}, ENET_PACKET_FLAG_RELIABLE, 0);
        // Disconnects after the queued frames are out. An immediate disconnect could throw the
        // refusal away before the other side learns the reason.
        enet_peer_disconnect_later(c.peer, 0);
        c.closing = true;
    }

    // Drains what ENet has without waiting. Each event goes to a handler that changes the
    // connection list or queues a packet.
    void Service()
    {
        if (m_Host == nullptr)
            return;
        m_Host->intercept = &InterceptHook;
        // The earlier value is put back at the end, so the hook finds the right peer if one is
        // serviced inside another's turn on the same thread.
        EnetPeer* outer = t_Servicing;
        t_Servicing = this;
        // Probes go out from here, so their interval is kept just as well as Receive is called.
        StepPunches();
        ENetEvent event;
        while (m_Host != nullptr && enet_host_service(m_Host, &event, 0) > 0)
        {
            switch (event.type)
            {
            case ENET_EVENT_TYPE_CONNECT: OnConnect(event.peer); break;
            case ENET_EVENT_TYPE_RECEIVE:
                OnReceive(event.peer, event.packet->data, event.packet->dataLength);
                // The data is freed here, so OnReceive must copy what it keeps, as Queue does.
                enet_packet_destroy(event.packet);
                break;
            case ENET_EVENT_TYPE_DISCONNECT: OnDisconnect(event.peer, event.data); break;
            default: break;
            }
        }
        t_Servicing = outer;
    }

    // [SECTION] punch-through
    void SendProbe(const Punch& p, uint8_t kind)
    {
        uint8_t datagram[kProbeSize];
        std::memcpy(datagram, kProbeMagic, 4);
        datagram[4] = kind;
        for (int i = 0; i < 8; ++i)
        {
            datagram[5 + i] = static_cast<uint8_t>(m_Guid.g >> ((7 - i) * 8));
            datagram[13 + i] = static_cast<uint8_t>(p.nonce >> ((7 - i) * 8));
        }
        ENetAddress to;
        to.host = p.address.binaryAddress;
        to.port = p.address.port;
        ENetBuffer buffer;
        buffer.data = datagram;
        buffer.dataLength = sizeof datagram;
        // Goes out through ENet's own socket on purpose. The NAT then opens the very port that the
        // later connection uses; another socket would open a different one.
        enet_socket_send(m_Host->socket, &to, &buffer, 1);
    }

    void FinishPunch(size_t index, uint8_t id)
    {
        // A copy, because the entry is erased before the notice is built from it.
        const Punch p = m_Punches[index];
        m_Punches.erase(m_Punches.begin() + static_cast<std::ptrdiff_t>(index));
        // The byte behind the notice tells the user which side it was: for a failure 0x80 if this
        // side asked, for a success 1, and 0 on the side that was asked in both cases.
        const uint8_t flag = id == kIdNatPunchthroughFailed ? (p.asked ? 0x80 : 0x00) : (p.asked ? 1 : 0);
        Queue(id, p.address, p.guid, &flag, 1);
    }

    // Sends due probes and ends attempts that have run out. With steady calls the first probe goes
    // out at 0 ms, the twentieth at 1900 ms, and the attempt ends at 2000 ms.
    void StepPunches()
    {
        const uint64_t now = GetTime();
        for (size_t i = 0; i < m_Punches.size();)
        {
            Punch& p = m_Punches[i];
            if (p.nextAt > now)
            {
                ++i;
                continue;
            }
            if (p.sent >= kProbeAttempts)
            {
                if (p.reported)
                    m_Punches.erase(m_Punches.begin() + static_cast<std::ptrdiff_t>(i));
                else
                    FinishPunch(i, kIdNatPunchthroughFailed);
                // The entry was erased, so the next one now has this index and `i` stays.
                continue;
            }
            if (!p.reported)
                SendProbe(p, kProbe);
            // Counts also when nothing was sent, so an attempt already reported runs out at the
            // same time as others.
            ++p.sent;
            p.nextAt = now + kProbeIntervalMs;
            ++i;
        }
    }

    // The facilitator's side of a request from `from`.
    void ServeNatRequest(Connection& from, const uint8_t* data, size_t size)
    {
        // One frame byte and the target's guid make nine bytes. A peer not set up as facilitator
        // ignores the request.
        if (!m_Facilitator || size < 9)
            return;
        const uint64_t target = GetU64(data + 1);
        Connection* to = nullptr;
        // The peer that asks is left out, so asking for one's own guid ends as not connected.
        for (Connection& c : m_Connections)
            if (c.accepted && !c.closing && c.remoteGuid.g == target && &c != &from)
                to = &c;
        if (to == nullptr)
        {
            // The guid goes back with the notice, so the asking side can tell which target was
            // meant.
            std::vector<uint8_t> unknown = {kFrameNatUnknown};
            PutU64(unknown, target);
            unknown.push_back(kIdNatTargetNotConnected);
            SendFrame(from, unknown, ENET_PACKET_FLAG_RELIABLE, 0);
            return;
        }
        std::random_device rd;
        // Drawn anew for each request and sent to both sides, so their probes can be matched to
        // this attempt.
        const uint64_t nonce = static_cast<uint64_t>(rd()) << 32 | rd();
        // Builds what one side needs to know about the other: its guid and its address as seen
        // from here, which is the outside address when that side sits behind a NAT.
        auto connectAt = [nonce](const Connection& other, bool asked) {
            std::vector<uint8_t> frame = {kFrameNatConnectAt};
            PutU64(frame, other.remoteGuid.g);
            const uint8_t* a = reinterpret_cast<const uint8_t*>(&other.address.binaryAddress);
            frame.insert(frame.end(), a, a + 4);
            frame.push_back(static_cast<uint8_t>(other.address.port >> 8));
            frame.push_back(static_cast<uint8_t>(other.address.port));
            frame.push_back(asked ? 1 : 0);
            PutU64(frame, nonce);
            return frame;
        };
        SendFrame(*to, connectAt(from, false), ENET_PACKET_FLAG_RELIABLE, 0);
        SendFrame(from, connectAt(*to, true), ENET_PACKET_FLAG_RELIABLE, 0);
    }

    // A facilitator's instruction. Only a facilitator this peer is connected to may start an
    // attempt, and an answer to a request only one this peer asked.
    void StartPunch(const Connection& facilitator, const uint8_t* data, size_t size)
    {
        // 24 bytes: the frame byte, guid at 1, address at 9, port at 13, asked flag at 15 and
        // nonce at 16.
        if (size < 1 + 8 + 4 + 2 + 1 + 8)
            return;
        Punch p;
        p.guid.g = GetU64(data + 1);
        p.guid.systemIndex = 0;
        std::memcpy(&p.address.binaryAddress, data + 9, 4);
        p.address.port = static_cast<uint16_t>(data[13] << 8 | data[14]);
        p.address.systemIndex = 0;
        p.asked = data[15] != 0;
        p.nonce = GetU64(data + 16);
        p.facilitator = facilitator.address;
        // An answer uses up one noted request, and one that nobody asked for is dropped.
        if (p.asked && !TakeAsked(facilitator.address))
            return;
        // A full list or our own guid ends the attempt before it starts. The user hears of it just
        // on the side that asked, since the other one is not waiting for anything.
        if (m_Punches.size() >= kMaxPunches || p.guid == m_Guid)
        {
            if (p.asked)
            {
                const uint8_t flag = 0x80;
                Queue(kIdNatPunchthroughFailed, p.address, p.guid, &flag, 1);
            }
            return;
        }
        m_Punches.push_back(p);
    }

    // Removes one entry, so two requests to the same facilitator allow two answers.
    bool TakeAsked(const SystemAddress& facilitator)
    {
        auto it = std::find(m_AskedFacilitators.begin(), m_AskedFacilitators.end(), facilitator);
        if (it == m_AskedFacilitators.end())
            return false;
        m_AskedFacilitators.erase(it);
        return true;
    }

    // The facilitator left: no answer from it will come. Attempts under way go on without it.
    void DropPunchesOf(const SystemAddress& facilitator)
    {
        // Without this, a later connection to the same address could have an answer accepted that
        // belongs to an old request.
        m_AskedFacilitators.erase(std::remove(m_AskedFacilitators.begin(), m_AskedFacilitators.end(), facilitator),
                                  m_AskedFacilitators.end());
    }

    // A peer already in the list is one we connected to, so we send the request. An unknown one
    // came to us and is recorded unaccepted; the user hears nothing until its request passes.
    void OnConnect(ENetPeer* peer)
    {
        if (Connection* c = FindPeer(peer))
        {
            // Our attempt reached the other side: ask to join.
            std::vector<uint8_t> request = {kFrameConnectRequest};
            PutU64(request, m_Guid.g);
            // Two bytes, high one first: a password of 1024 bytes, the longest Connect takes, is
            // written as 04 00.
            request.push_back(static_cast<uint8_t>(c->password.size() >> 8));
            request.push_back(static_cast<uint8_t>(c->password.size()));
            request.insert(request.end(), c->password.begin(), c->password.end());
            SendFrame(*c, request, ENET_PACKET_FLAG_RELIABLE, 0);
            return;
        }
        Connection c;
        c.peer = peer;
        c.address = FromEnet(peer->address);
        m_Connections.push_back(c);
    }

    // Sorts a frame by its first byte. Frames that are too short, or do not fit the connection's
    // state or direction, are dropped without an answer.
    void OnReceive(ENetPeer* peer, const uint8_t* data, size_t size)
    {
        Connection* c = FindPeer(peer);
        if (c == nullptr || size == 0 || c->closing)
            return;
        switch (data[0])
        {
        case kFrameData:
            // The notices are the kit's own: a peer sending one would fake them.
            if (!c->accepted || size < 2)
                break;
            if (ReadsAsKitNotice(data + 1, size - 1))
            {
                ++m_DroppedNotices;
                break;
            }
            // The byte behind the frame byte becomes the packet's id and the rest its body, so the
            // user sees the message as it was given to Send.
            Queue(data[1], c->address, c->remoteGuid, data + 2, size - 2);
            break;
        case kFrameConnectRequest:
        {
            // Eleven bytes are the frame byte, the guid and the password's length. A second
            // request on an accepted connection is ignored.
            if (c->outgoing || c->accepted || size < 11)
                return;
            const size_t length = static_cast<size_t>(data[9]) << 8 | data[10];
            // The length comes from the other side and has to fit what really arrived before the
            // password is compared.
            if (length > size - 11)
                return;
            // The lengths are compared first, so a mere beginning of the password does not pass.
            // With no password set, just an empty one is accepted.
            if (length != m_Password.size() || std::memcmp(data + 11, m_Password.data(), length) != 0)
                return Refuse(*c, kIdInvalidPassword);
            // Accepted outgoing connections count too: with a limit of 8 and one connection to a
            // master server, 7 others can join.
            if (NumberOfConnections() >= m_MaxConnections)
                return Refuse(*c, kIdNoFreeIncomingConnections);
            c->accepted = true;
            c->remoteGuid.g = GetU64(data + 1);
            c->remoteGuid.systemIndex = 0;
            std::vector<uint8_t> accept = {kFrameAccept};
            PutU64(accept, m_Guid.g);
            SendFrame(*c, accept, ENET_PACKET_FLAG_RELIABLE, 0);
            Queue(kIdNewIncomingConnection, c->address, c->remoteGuid);
            break;
        }
        case kFrameAccept:
            if (!c->outgoing || c->accepted || size < 9)
                return;
            c->accepted = true;
            c->remoteGuid.g = GetU64(data + 1);
            c->remoteGuid.systemIndex = 0;
            Queue(kIdConnectionRequestAccepted, c->address, c->remoteGuid);
            break;
        case kFrameNatRequest:
            if (c->accepted)
                ServeNatRequest(*c, data, size);
            break;
        case kFrameNatConnectAt:
            // Taken just from a peer that we connected to ourselves; a client that joined us
            // cannot set off probes.
            if (c->accepted && c->outgoing)
                StartPunch(*c, data, size);
            break;
        case kFrameNatUnknown:
            // Ten bytes are the frame byte, the guid and the notice id. It answers a request just
            // as an address would, so it uses up a note as well.
            if (c->accepted && c->outgoing && size >= 10 && TakeAsked(c->address))
            {
                // Anything but the lost-connection id is read as not connected, so the other side
                // cannot choose another notice.
                const uint8_t id = data[9] == kIdNatTargetConnectionLost ? kIdNatTargetConnectionLost : kIdNatTargetNotConnected;
                Queue(id, c->address, c->remoteGuid, data + 1, 8);
            }
            break;
        case kFrameRefuse:
            if (!c->outgoing || c->accepted || size < 2)
                return;
            Queue(data[1], c->address, c->remoteGuid);
            // A reset raises no ENet event, so the refusal is not followed by a failed-attempt
            // notice.
            enet_peer_reset(peer);
            Forget(peer);
            break;
        default: break;
        }
    }

    // What the user is told depends on how far the connection had come: accepted ones end as a
    // deliberate or a lost connection, our own unfinished ones as a failed attempt. An incoming
    // one that was never accepted goes quietly, as the user did not know of it.
    void OnDisconnect(ENetPeer* peer, uint32_t data)
    {
        Connection* c = FindPeer(peer);
        if (c == nullptr)
            return;
        DropPunchesOf(c->address);
        // ENet passes on the value the other side gave when disconnecting; after a timeout it is
        // 0, which makes the connection a lost one.
        if (c->accepted)
            Queue(data == kNoticeData ? kIdDisconnectionNotification : kIdConnectionLost, c->address, c->remoteGuid);
        else if (c->outgoing)
            Queue(kIdConnectionAttemptFailed, c->address, c->remoteGuid);
        Forget(peer);
    }

    ENetHost* m_Host = nullptr;
    int m_MaxConnections = 0;
    Guid m_Guid;
    std::string m_Password;
    std::vector<Connection> m_Connections;
    std::deque<std::unique_ptr<Packet>> m_Queue;
    std::map<std::string, Call> m_Calls;
    // Keeps the text that DispatchRPC returns a pointer to.
    std::string m_Error;
    uint64_t m_DroppedNotices = 0;
    bool m_Facilitator = false;
    std::vector<SystemAddress> m_AskedFacilitators; // facilitators whose answers we wait for
    std::vector<Punch> m_Punches;
};

} // namespace

namespace
{
int InterceptHook(ENetHost* host, ENetEvent*)
{
    EnetPeer* peer = t_Servicing;
    // No peer is set outside Service, for example during the wait in Shutdown; datagrams then go
    // to ENet untouched.
    if (peer == nullptr || host->receivedData == nullptr)
        return 0;
    return peer->Intercept(host->receivedData, host->receivedDataLength, host->receivedAddress);
}
} // namespace

std::string SystemAddress::ToString(bool withPort) const
{
    // The address lies in memory in network order, so its bytes are already in the order of the
    // dotted text.
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&binaryAddress);
    char text[32];
    if (withPort)
        std::snprintf(text, sizeof(text), "%u.%u.%u.%u:%u", b[0], b[1], b[2], b[3], port);
    else
        std::snprintf(text, sizeof(text), "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

// Takes numeric addresses and does no name lookup. The port is left alone, and on failure the
// address is too.
bool SystemAddress::SetBinaryAddress(const char* text)
{
    ENetAddress a;
    if (text == nullptr || enet_address_set_host_ip(&a, text) != 0)
        return false;
    binaryAddress = a.host;
    return true;
}

std::string Guid::ToString() const
{
    if (IsUnassigned())
        return "UNASSIGNED_GUID";
    return std::to_string(g);
}

std::unique_ptr<Peer> CreatePeer() { return std::make_unique<EnetPeer>(); }

// Milliseconds from a steady clock, so changes to the system time do not disturb the probes. The
// count starts anew in each process and cannot be compared between machines.
uint64_t GetTime()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Epoch()).count());
}

void Sleep(uint32_t ms)
{
    if (ms == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Writes the id, the name's length and the name, a timestamp flag, eight bytes of time, four of
// bit count, then the payload. A call "Hit" with 12 bits takes 1 + 1 + 3 + 1 + 8 + 4 + 2 = 20
// bytes.
std::vector<uint8_t> EncodeRPC(const char* name, const uint8_t* payload, uint32_t bits, bool includeTimestamp, uint64_t timestamp)
{
    const size_t nameLength = std::min<size_t>(std::strlen(name), 255);
    // Rounded up to whole bytes, so 12 bits take two.
    const size_t bytes = (static_cast<size_t>(bits) + 7) / 8;
    std::vector<uint8_t> out;
    out.reserve(16 + nameLength + bytes);
    out.push_back(kIdRPC);
    out.push_back(static_cast<uint8_t>(nameLength));
    out.insert(out.end(), name, name + nameLength);
    out.push_back(includeTimestamp ? 1 : 0);
    // The field is there even without a timestamp, which keeps the length of the header dependent
    // on the name alone.
    PutU64(out, includeTimestamp ? timestamp : 0);
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(bits >> (i * 8)));
    // With no payload given, zero bytes stand in for it, because DecodeRPC rejects a message
    // shorter than its bit count says.
    if (bytes > 0 && payload != nullptr)
        out.insert(out.end(), payload, payload + bytes);
    else
        out.resize(out.size() + bytes, 0);
    return out;
}

// Reads what EncodeRPC writes. The payload is not copied but points into `data`, so it lasts no
// longer than the packet. On false `out` may be partly filled and should not be used.
bool DecodeRPC(const uint8_t* data, size_t length, DecodedRPC& out)
{
    if (data == nullptr || length < 2 || data[0] != kIdRPC)
        return false;
    const size_t nameLength = data[1];
    size_t at = 2;
    // Written as a subtraction because `length` is at least 2 here and cannot wrap. The 13 bytes
    // besides the name are the flag, the time and the bit count.
    if (length - at < nameLength + 1 + 8 + 4)
        return false;
    out.name.assign(reinterpret_cast<const char*>(data + at), nameLength);
    at += nameLength;
    out.hasTimestamp = data[at++] != 0;
    out.timestamp = GetU64(data + at);
    at += 8;
    out.bits = static_cast<uint32_t>(data[at]) << 24 | static_cast<uint32_t>(data[at + 1]) << 16 |
               static_cast<uint32_t>(data[at + 2]) << 8 | data[at + 3];
    at += 4;
    // Widened before the 7 is added, so on a 64-bit build a bit count near the top of 32 bits does
    // not wrap to a small size. Extra bytes behind the payload are accepted.
    if ((static_cast<size_t>(out.bits) + 7) / 8 > length - at)
        return false;
    out.payload = data + at;
    return true;
}
} // namespace NetKit
