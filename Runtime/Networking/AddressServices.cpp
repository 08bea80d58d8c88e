#include "Runtime/Networking/AddressServices.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "Runtime/Core/Log/LogReport.h"

namespace Networking
{
namespace
{
// A documentation address: connecting a datagram socket to it sends nothing.
std::string g_Probe = "192.0.2.1";

// Reads errno, so it has to run straight after the failing call; a close() in between could
// replace the value.
void SystemError(const char* what)
{
    std::fprintf(stderr, "%s: %s\n", what, std::strerror(errno));
}

// Slot 0 holds the first usable address in the system's own list order.
std::string FirstInterfaceOr(const char* fallback)
{
    char slots[kInterfaceSlots][kInterfaceSlotLength];
    return GetInterfaceAddresses(slots) > 0 ? std::string(slots[0]) : std::string(fallback);
}

// A steady clock, so a change of the wall clock between send and receive cannot distort a
// round-trip time.
int64_t Milliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

// Moved by the Counter member inside each record, so construction and destruction keep it right
// without code in either.
std::atomic<int> PingTime::s_Live{0};

void SetLocalAddressProbe(const std::string& ipv4)
{
    // A plain string without a lock: set it while no other thread can be inside GetLocalIP.
    g_Probe = ipv4;
}

std::string GetLocalIP()
{
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0)
    {
        SystemError("GetLocalIP: Error setting socket");
        return "0.0.0.0";
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // Connecting a datagram socket only records the peer, so nothing at this port is contacted.
    to.sin_port = htons(80);
    if (::inet_pton(AF_INET, g_Probe.c_str(), &to.sin_addr) != 1 || ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
    {
        SystemError("GetLocalIP: Error during connect");
        ::close(s);
        return FirstInterfaceOr("0.0.0.0");
    }
    // The connect made the system choose a local address by route; getsockname reads that choice
    // back.
    sockaddr_in self{};
    socklen_t n = sizeof self;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&self), &n) != 0)
    {
        SystemError("GetLocalIP: Error using getsockname");
        ::close(s);
        return FirstInterfaceOr("0.0.0.0");
    }
    ::close(s);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &self.sin_addr, text, sizeof text);
    return text;
}

int GetInterfaceAddresses(char slots[kInterfaceSlots][kInterfaceSlotLength])
{
    // The array parameter is really a pointer, so the size is spelled out: 10 * 16 = 160 bytes.
    // Zeros after each text matter, because the host registration copies whole slots.
    std::memset(slots, 0, kInterfaceSlots * kInterfaceSlotLength);
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
    {
        SystemError("Error getting interface addresses");
        return 0;
    }
    int count = 0;
    for (ifaddrs* i = list; i != nullptr && count < kInterfaceSlots; i = i->ifa_next)
    {
        // An interface may be listed without an address, so the null test must come before the
        // family is read.
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP))
            continue;
        const auto* a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        if (::inet_ntop(AF_INET, &a->sin_addr, slots[count], kInterfaceSlotLength) == nullptr)
        {
            std::printf("%s: inet_ntop failed!\n", i->ifa_name);
            std::memset(slots[count], 0, kInterfaceSlotLength);
            continue;
        }
        // The text is written first and judged afterwards. Clearing the slot without raising count
        // lets the next interface reuse it, so the filled slots stay contiguous.
        if (std::strcmp(slots[count], "127.0.0.1") == 0)
        {
            std::memset(slots[count], 0, kInterfaceSlotLength);
            continue;
        }
        ++count;
    }
    ::freeifaddrs(list);
    return count;
}

bool ResolveAddress(SystemAddress& address, const std::string& host, const std::string& errorMessage)
{
    // A caller that wants a fresh lookup sets the address to 0 first.
    if (address.binaryAddress != 0)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
    {
        ErrorString(errorMessage.c_str());
        return false;
    }
    // s_addr is already in network order, as the field requires. Only the first result is used.
    address.binaryAddress = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return true;
}

// Words are read in host order and the result is stored in host order, so the bytes come out the
// same on either endianness. For bytes 45 00 00 01 a little-endian machine sums 0x0045 + 0x0100 =
// 0x0145, inverts it to 0xFEBA and stores BA FE.
uint16_t InternetChecksum(const uint8_t* data, size_t size)
{
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 1 < size; i += 2)
    {
        uint16_t word;
        std::memcpy(&word, data + i, 2);
        sum += word;
    }
    if (i < size)
    {
        uint16_t last = 0;
        std::memcpy(&last, data + i, 1);
        sum += last;
    }
    // The first fold can itself carry, hence the second: 0x1FFFF gives 1 + 0xFFFF = 0x10000, then
    // 0x10001, whose low 16 bits are 1.
    sum = (sum >> 16) + (sum & 0xFFFF);
    sum += sum >> 16;
    return static_cast<uint16_t>(~sum);
}

bool IcmpEchoAllowed()
{
    std::ifstream range("/proc/sys/net/ipv4/ping_group_range");
    // The range starts out empty, and a file that is absent or unreadable ends in false. A file
    // holding "1 0" also allows no group, since no number is both at least 1 and at most 0.
    long low = 1;
    long high = 0;
    if (!(range >> low >> high))
        return false;
    const long group = static_cast<long>(::getgid());
    return group >= low && group <= high;
}

int PingTime::Release()
{
    // fetch_sub returns the count before the subtraction, so exactly one caller sees 0 left. The
    // result is kept in a local because no member may be touched after the delete.
    const int left = m_References.fetch_sub(1, std::memory_order_seq_cst) - 1;
    if (left == 0)
        delete this;
    return left;
}

std::string PingTime::GetIP()
{
    std::lock_guard<std::mutex> held(m_Mutex);
    return m_Address;
}

int32_t PingTime::Time()
{
    std::lock_guard<std::mutex> held(m_Mutex);
    return m_Time;
}

bool PingTime::Done()
{
    std::lock_guard<std::mutex> held(m_Mutex);
    return m_Done;
}

void PingTime::Run(PingTime* record)
{
    {
        // The inner scope drops the lock before GetIP takes the same mutex, which is not
        // recursive; holding it on would deadlock.
        std::lock_guard<std::mutex> held(record->m_Mutex);
        record->m_Time = -1;
        record->m_Done = false;
    }
    const std::string address = record->GetIP();
    if (address.empty())
    {
        ErrorString("No IP present in PingTime structure.");
        record->Release();
        return;
    }
    const int s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (s < 0)
    {
        if (errno == EACCES || errno == EPERM)
            std::fprintf(stderr, "Ping: ICMP echo is not allowed for this process's group (net.ipv4.ping_group_range): %s\n",
                         std::strerror(errno));
        else
            SystemError("Ping: Error creating socket");
        record->Release();
        return;
    }
    // One second, zero microseconds. When it runs out recv returns a negative value, and the
    // record ends as done with a time of -1.
    timeval timeout{1, 0};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    if (::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0)
        SystemError("Ping: Error setting socket options");
    else if (::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1 || ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
        SystemError("Ping: Error during connect");
    else
    {
        uint8_t packet[64];
        std::memset(packet, 'X', sizeof packet);
        packet[0] = ICMP_ECHO;
        packet[1] = 0;
        // The checksum field must be zero while the sum is taken over the packet.
        std::memset(packet + 2, 0, 6); // checksum, identifier, sequence
        const uint16_t sum = InternetChecksum(packet, sizeof packet);
        std::memcpy(packet + 2, &sum, 2);
        const int64_t sent = Milliseconds();
        if (::send(s, packet, sizeof packet, 0) != static_cast<ssize_t>(sizeof packet))
            SystemError("Ping: Error sending ICMP packet");
        else
        {
            uint8_t reply[64];
            const ssize_t got = ::recv(s, reply, sizeof reply, 0);
            int32_t result = -1;
            if (got < 0)
                SystemError("Ping: Error receiving ICMP packet response. Possibly a timeout.");
            else if (got == 0)
                std::printf("Ping: Nothing to receive\n");
            else
                result = static_cast<int32_t>(Milliseconds() - sent);
            if (got != 0)
            {
                // Time and flag change under one lock, so a reader that sees Done also gets the
                // matching Time.
                std::lock_guard<std::mutex> held(record->m_Mutex);
                record->m_Time = result;
                record->m_Done = true;
            }
        }
    }
    if (::close(s) != 0)
        SystemError("Ping: Error closing socket");
    // The record may be freed here if the creator has already let go, so nothing may use it
    // afterwards.
    record->Release();
}
} // namespace Networking
