// Address services over the real sockets of this machine: the echo request's checksum, the
// interface list, the local address, name resolution, and a ping to loopback that either times
// an answer or, where the system refuses ICMP to this group, ends without a time; the record is
// freed either way.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <thread>

#include "Runtime/Networking/AddressServices.h"

using namespace Networking;

TEST(AddressServicesTest, ChecksumOfTheEchoRequestVerifies)
{
    uint8_t packet[64];
    std::memset(packet, 'X', sizeof packet);
    packet[0] = 8;
    std::memset(packet + 1, 0, 7);
    const uint16_t sum = InternetChecksum(packet, sizeof packet);
    std::memcpy(packet + 2, &sum, 2);
    EXPECT_EQ(InternetChecksum(packet, sizeof packet), 0);
    const uint8_t odd[] = {0x01, 0x02, 0x03};
    uint16_t w0;
    std::memcpy(&w0, odd, 2);
    const uint32_t total = static_cast<uint32_t>(w0) + 0x03;
    EXPECT_EQ(InternetChecksum(odd, 3), static_cast<uint16_t>(~((total >> 16) + (total & 0xFFFF))));
}

TEST(AddressServicesTest, AddressesOfThisMachine)
{
    char slots[kInterfaceSlots][kInterfaceSlotLength];
    const int n = GetInterfaceAddresses(slots);
    ASSERT_GE(n, 0);
    ASSERT_LE(n, kInterfaceSlots);
    for (int i = 0; i < n; ++i)
    {
        in_addr a;
        EXPECT_EQ(inet_pton(AF_INET, slots[i], &a), 1) << slots[i];
        EXPECT_STRNE(slots[i], "127.0.0.1");
    }
    const std::string local = GetLocalIP();
    in_addr a;
    EXPECT_EQ(inet_pton(AF_INET, local.c_str(), &a), 1) << local;

    SystemAddress resolved;
    ASSERT_TRUE(ResolveAddress(resolved, "localhost", "cannot resolve"));
    EXPECT_EQ(resolved.binaryAddress, htonl(INADDR_LOOPBACK));
    SystemAddress set{htonl(0x0A000001), 9};
    EXPECT_TRUE(ResolveAddress(set, "no-such-host.invalid", "unused")); // already set: left alone
    EXPECT_EQ(set.binaryAddress, htonl(0x0A000001));
}

TEST(AddressServicesTest, PingOfLoopbackTimesOrSaysItIsNotAllowed)
{
    const int before = PingTime::s_Live.load();
    auto* record = new PingTime("127.0.0.1");
    record->Retain(); // the thread's reference
    std::thread pinger([record] { PingTime::Run(record); });
    pinger.join();
    if (IcmpEchoAllowed())
    {
        EXPECT_TRUE(record->Done());
        EXPECT_GE(record->Time(), 0);
    }
    else
    {
        EXPECT_FALSE(record->Done());
        EXPECT_EQ(record->Time(), -1);
    }
    EXPECT_EQ(record->Release(), 0);
    EXPECT_EQ(PingTime::s_Live.load(), before);

    // An empty address is an error, and the thread's reference still goes.
    auto* empty = new PingTime("");
    empty->Retain();
    PingTime::Run(empty);
    EXPECT_FALSE(empty->Done());
    EXPECT_EQ(empty->Release(), 0);
    EXPECT_EQ(PingTime::s_Live.load(), before);
}
