// The master-server client against a small master server of the test's own on loopback: a
// running server registers and receives its identifier; a query fills the host list from the
// reply table, adding a host with malformed address data without addresses and skipping a row
// that lacks a required cell.
#include "Runtime/Networking/Tests/NetworkSessionTestSupport.h"

#include <chrono>
#include <cstring>

#include "Runtime/Networking/MasterServerInterface.h"
#include "Runtime/Objects/ClassRegistry.h"

using Networking::BitStream;

namespace
{
void WriteNumber(BitStream& s, int32_t column, double v)
{
    WriteInt(s, column);
    s.Write0();
    uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    Networking::WriteNetworkOrder(s, bits);
}
void WriteText(BitStream& s, int32_t column, const std::string& text)
{
    WriteInt(s, column);
    s.Write0();
    s.WriteString(text);
}
void WriteBinary(BitStream& s, int32_t column, const std::vector<uint8_t>& bytes)
{
    WriteInt(s, column);
    s.Write0();
    WriteInt(s, static_cast<int32_t>(bytes.size()));
    while (s.BitsWritten() % 8 != 0)
        s.Write0();
    s.WriteBytes(bytes.data(), bytes.size());
}

// The reply: 13 columns (0-3 the master's own), three rows sent with descending row ids.
BitStream HostTable()
{
    BitStream s;
    const uint8_t id = MasterServerInterface::kQueryReply;
    s.WriteBytes(&id, 1);
    const uint8_t types[13] = {0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 1, 1};
    WriteInt(s, 13);
    for (int c = 0; c < 13; ++c)
    {
        s.WriteString("c" + std::to_string(c));
        s.WriteBytes(&types[c], 1);
    }
    std::vector<uint8_t> twoAddresses(32, 0);
    std::memcpy(twoAddresses.data(), "10.0.0.5", 8);
    std::memcpy(twoAddresses.data() + 16, "192.168.1.9", 11);
    WriteInt(s, 3);
    struct Row
    {
        std::vector<uint8_t> ip;
        bool guid;
    } rows[] = {{twoAddresses, true}, {std::vector<uint8_t>(20, '1'), true}, {twoAddresses, false}};
    int32_t rowID = 3;
    for (const Row& r : rows)
    {
        WriteInt(s, rowID--);
        WriteInt(s, r.guid ? 8 : 7);
        WriteNumber(s, 4, 0);
        WriteText(s, 5, "Downtown");
        WriteNumber(s, 6, 2);
        WriteNumber(s, 7, 8);
        WriteBinary(s, 9, r.ip);
        WriteNumber(s, 10, 7777);
        WriteText(s, 11, "fares x2");
        if (r.guid)
            WriteText(s, 12, "1234");
    }
    return s;
}
} // namespace

TEST_F(NetworkSessionTest, TheMasterServerClientRegistersAndReadsTheHostList)
{
    std::unique_ptr<NetKit::Peer> fake = NetKit::CreatePeer();
    ASSERT_TRUE(fake->Startup(4, 0, 0));
    auto* master = static_cast<MasterServerInterface*>(
        ClassRegistry::CreateObject(MasterServerInterface::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    master->SetNetworkManager(server);
    master->SetMasterServer("127.0.0.1", fake->GetInternalID().port);
    GetManagerRegistry().Set(kMasterServerInterfaceSlot, master);
    ASSERT_EQ(server->InitializeServer(4, 0), 0);

    std::vector<uint8_t> received;
    auto serveOnce = [&] {
        while (auto p = fake->Receive())
        {
            if (p->data.empty())
                continue;
            received.push_back(p->data[0]);
            if (p->data[0] == MasterServerInterface::kUpdateRow)
            {
                BitStream answer;
                const uint8_t id = MasterServerInterface::kHostIdentifier;
                answer.WriteBytes(&id, 1);
                WriteInt(answer, 42);
                fake->Send(answer.Data().data(), answer.Data().size(), NetKit::kHighPriority, NetKit::kReliableOrdered, 0, p->systemAddress);
            }
            else if (p->data[0] == MasterServerInterface::kQueryTable)
            {
                BitStream table = HostTable();
                fake->Send(table.Data().data(), table.Data().size(), NetKit::kHighPriority, NetKit::kReliableOrdered, 0, p->systemAddress);
            }
        }
    };
    auto pump = [&](const std::function<bool()>& done) {
        return Pump([&] {
            serveOnce();
            master->ProcessFrame();
            return done();
        });
    };

    master->RegisterHost("taxi", "Downtown", "fares x2");
    ASSERT_TRUE(pump([&] { return master->GetHostIdentifier() == 42; }));
    EXPECT_TRUE(master->IsRegistered());
    EXPECT_EQ(std::count(received.begin(), received.end(), MasterServerInterface::kUpdateRow), 1);
    master->RegisterHost("taxi", "Downtown", "fares x2");
    EXPECT_EQ(std::count(received.begin(), received.end(), MasterServerInterface::kUpdateRow), 1) << "twice within 2 seconds: one registration";

    logs.clear();
    master->QueryHostList("taxi");
    ASSERT_TRUE(pump([&] { return !master->GetHostList().empty(); }));
    const std::vector<HostData>& hosts = master->GetHostList();
    ASSERT_EQ(hosts.size(), 2u) << "the row without a GUID is skipped";
    // Hosts follow the table's ascending row ids, not the order the rows arrived in.
    EXPECT_TRUE(hosts[0].ip.empty());
    EXPECT_EQ(hosts[1].gameName, "Downtown");
    EXPECT_EQ(hosts[1].port, 7777);
    EXPECT_EQ(hosts[1].connectedPlayers, 2);
    EXPECT_EQ(hosts[1].ip, (std::vector<std::string>{"10.0.0.5", "192.168.1.9"}));
    EXPECT_EQ(hosts[1].gameType, "taxi");
    EXPECT_EQ(CountLog("Malformed data inside IP information packet. Size was 20"), 1);
    EXPECT_EQ(CountLog("Received malformed data in the host list"), 1);

    logs.clear();
    master->QueryHostList("");
    EXPECT_EQ(CountLog("Empty game type given in QueryHostList(), aborting query."), 1);
    EXPECT_EQ(master->GetHostList().size(), 2u) << "the list stays as it was";

    server->Disconnect(0);
    GetManagerRegistry().Set(kMasterServerInterfaceSlot, nullptr);
    Object::DestroyAndFree(master);
}

// A redirect names the next master server and facilitator; a registered server moves its
// registration there. The addresses are written by hand: the inverted IPv4 bytes, then the port
// high byte first.
TEST_F(NetworkSessionTest, AMasterServerRedirectMovesTheRegistration)
{
    std::unique_ptr<NetKit::Peer> first = NetKit::CreatePeer();
    std::unique_ptr<NetKit::Peer> second = NetKit::CreatePeer();
    ASSERT_TRUE(first->Startup(4, 0, 0));
    ASSERT_TRUE(second->Startup(4, 0, 0));
    auto* master = static_cast<MasterServerInterface*>(
        ClassRegistry::CreateObject(MasterServerInterface::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    master->SetNetworkManager(server);
    master->SetMasterServer("127.0.0.1", first->GetInternalID().port);
    GetManagerRegistry().Set(kMasterServerInterfaceSlot, master);
    ASSERT_EQ(server->InitializeServer(4, 0), 0);

    auto address = [](BitStream& s, uint16_t port) {
        NetKit::SystemAddress loopback;
        ASSERT_TRUE(loopback.SetBinaryAddress("127.0.0.1"));
        const uint32_t inverted = ~loopback.binaryAddress;
        s.WriteBytes(&inverted, 4);
        const uint8_t portBytes[2] = {uint8_t(port >> 8), uint8_t(port & 0xFF)};
        s.WriteBytes(portBytes, 2);
    };
    server->SetDebugLevel(2);
    int updatesAtSecond = 0;
    bool redirected = false;
    auto serve = [&] {
        while (auto p = first->Receive())
            if (!p->data.empty() && p->data[0] == MasterServerInterface::kUpdateRow && !redirected)
            {
                BitStream answer;
                const uint8_t id = MasterServerInterface::kRedirect;
                answer.WriteBytes(&id, 1);
                address(answer, second->GetInternalID().port);
                address(answer, 50123);
                first->Send(answer.Data().data(), answer.Data().size(), NetKit::kHighPriority, NetKit::kReliableOrdered, 0, p->systemAddress);
                redirected = true;
            }
        while (auto p = second->Receive())
            if (!p->data.empty() && p->data[0] == MasterServerInterface::kUpdateRow)
                ++updatesAtSecond;
    };
    master->RegisterHost("taxi", "Downtown", "fares x2");
    ASSERT_TRUE(Pump([&] {
        serve();
        master->ProcessFrame();
        return updatesAtSecond > 0;
    }));
    const NetKit::SystemAddress now = master->GetMasterServerAddress();
    EXPECT_EQ(now.ToString(), "127.0.0.1:" + std::to_string(second->GetInternalID().port));
    EXPECT_EQ(now.systemIndex, 0);
    // The new master server gets a registration, not an update, even within two seconds of the first.
    EXPECT_EQ(CountLog("Sent host registration to master server"), 2);

    server->Disconnect(0);
    GetManagerRegistry().Set(kMasterServerInterfaceSlot, nullptr);
    Object::DestroyAndFree(master);
}

// A reply table without the host columns: every row lacks the required cells and is reported.
TEST_F(NetworkSessionTest, AHostListWithoutTheHostColumnsReportsEachRow)
{
    auto* master = static_cast<MasterServerInterface*>(
        ClassRegistry::CreateObject(MasterServerInterface::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    master->SetNetworkManager(server);
    BitStream s;
    const uint8_t id = MasterServerInterface::kQueryReply;
    s.WriteBytes(&id, 1);
    WriteInt(s, 6);
    for (int c = 0; c < 6; ++c)
    {
        s.WriteString("c" + std::to_string(c));
        const uint8_t type = c == 5 ? 1 : 0;
        s.WriteBytes(&type, 1);
    }
    WriteInt(s, 2);
    for (int32_t row = 1; row <= 2; ++row)
    {
        WriteInt(s, row);
        WriteInt(s, 1);
        WriteText(s, 5, "Downtown");
    }
    NetKit::Packet packet;
    packet.data = s.Data();
    logs.clear();
    master->HandlePacket(packet);
    EXPECT_TRUE(master->GetHostList().empty());
    EXPECT_EQ(CountLog("Received malformed data in the host list"), 2);
    Object::DestroyAndFree(master);
}
