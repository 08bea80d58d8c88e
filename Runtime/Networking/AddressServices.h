// Small address services of the legacy networking over POSIX sockets: this device's IPv4
// address, its interface addresses, host-name resolution into a system address, and a one-shot
// ICMP echo timed in milliseconds. ICMP echo goes through unprivileged ICMP datagram sockets,
// which the system allows only to the groups in net.ipv4.ping_group_range; when the group is
// outside it the ping says so plainly and ends without a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace Networking
{
struct SystemAddress
{
    uint32_t binaryAddress = 0; // IPv4, network order; 0 when unset
    uint16_t port = 0;
};

// The address a datagram socket is connected to (nothing is sent) so that the system picks the
// outgoing interface. A setting: replace it where that address is not routable.
void SetLocalAddressProbe(const std::string& ipv4);
std::string GetLocalIP();

static constexpr int kInterfaceSlots = 10;
static constexpr int kInterfaceSlotLength = 16;
// Up interfaces with an IPv4 address other than 127.0.0.1, at most ten; the count written.
int GetInterfaceAddresses(char slots[kInterfaceSlots][kInterfaceSlotLength]);

// Leaves an address that is set alone; else resolves `host` (IPv4). False with `errorMessage`
// reported when it cannot.
bool ResolveAddress(SystemAddress& address, const std::string& host, const std::string& errorMessage);

// RFC 1071 checksum: 16-bit words in host order plus a trailing odd byte, folded, inverted.
uint16_t InternetChecksum(const uint8_t* data, size_t size);

// Whether this process's group may open ICMP datagram sockets.
bool IcmpEchoAllowed();

// One ping, shared by its creator and the ping thread; each releases it once.
class PingTime
{
public:
    explicit PingTime(const std::string& address) : m_Address(address) {}
    void Retain() { m_References.fetch_add(1, std::memory_order_seq_cst); }
    // Drops one reference; the last one frees the record. The references left.
    int Release();
    std::string GetIP();
    int32_t Time();
    bool Done();
    // The ping thread's body: sends one echo, waits at most a second, stores the time; releases
    // the thread's reference on every path.
    static void Run(PingTime* record);

    static std::atomic<int> s_Live; // records not yet freed (tests)

private:
    ~PingTime() = default;
    std::mutex m_Mutex;
    std::string m_Address;
    int32_t m_Time = -1;
    bool m_Done = false;
    std::atomic<int> m_References{1};

public:
    struct Counter
    {
        Counter() { ++s_Live; }
        ~Counter() { --s_Live; }
    } m_Counter;
};
} // namespace Networking
