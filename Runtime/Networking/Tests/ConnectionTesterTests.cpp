// The connection tester against a tester service of the test's own on loopback: the public-port
// test answered without a connection back, the NAT type answers and their status codes, and the
// time-out of a test that gets no answer.
#include "Runtime/Networking/Tests/NetworkSessionTestSupport.h"

#include "Runtime/Networking/ConnectionTester.h"

namespace
{
double s_TesterNow = 0;
double TesterNow() { return s_TesterNow; }

// Answers every request with `reply`.
struct FakeTester
{
    std::unique_ptr<NetKit::Peer> peer = NetKit::CreatePeer();
    std::vector<uint8_t> reply;
    std::vector<uint8_t> requests;
    FakeTester() { peer->Startup(4, 0, 0); }
    void Serve()
    {
        while (auto p = peer->Receive())
            if (!p->data.empty() && (p->data[0] == ConnectionTester::kPortTestRequest || p->data[0] == ConnectionTester::kNatTypeRequest))
            {
                requests.push_back(p->data[0]);
                peer->Send(reply.data(), reply.size(), NetKit::kHighPriority, NetKit::kReliable, 0, p->systemAddress);
            }
    }
};
} // namespace

TEST_F(NetworkSessionTest, TheConnectionTesterTurnsAnswersIntoStatusCodes)
{
    SetConnectionTesterClock(&TesterNow);
    struct Case
    {
        const char* what;
        int mode;
        std::vector<uint8_t> reply;
        int status;
    } cases[] = {
        {"answered instead of connecting back", 2, {ConnectionTester::kNoConnectBack}, 3},
        {"no NAT", 1, {ConnectionTester::kNatTypeResult, 0}, 2},
        {"symmetric NAT", 1, {ConnectionTester::kNatTypeResult, 4}, 6},
        {"an unknown NAT type", 1, {ConnectionTester::kNatTypeResult, 9}, -2},
    };
    for (const Case& c : cases)
    {
        FakeTester tester;
        tester.reply = c.reply;
        NetKit::SystemAddress address = tester.peer->GetInternalID();
        server->SetTesterAddress(address);
        EXPECT_EQ(server->TestConnection(c.mode), -1) << c.what;
        EXPECT_TRUE(Pump([&] {
            tester.Serve();
            return server->GetTestResult() != -1;
        })) << c.what;
        EXPECT_EQ(server->GetTestResult(), c.status) << c.what;
        ASSERT_EQ(tester.requests.size(), 1u) << c.what;
        EXPECT_EQ(tester.requests[0], c.mode == 1 ? ConnectionTester::kNatTypeRequest : ConnectionTester::kPortTestRequest) << c.what;
    }

    // Nobody answers: after 60 seconds the test ends with -2 and says so once.
    FakeTester silent;
    silent.reply = {};
    NetKit::SystemAddress address = silent.peer->GetInternalID();
    silent.peer->Shutdown(0);
    server->SetTesterAddress(address);
    s_TesterNow = 100;
    logs.clear();
    EXPECT_EQ(server->TestConnection(2), -1);
    s_TesterNow = 161;
    server->ProcessFrame();
    server->ProcessFrame();
    EXPECT_EQ(server->GetTestResult(), -2);
    EXPECT_EQ(CountLog("Timeout during connection test"), 1);
    SetConnectionTesterClock(nullptr);
}
