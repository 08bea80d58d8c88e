/*
 * Runs one test against an outside service over a peer of its own: connect, send a request once
 * accepted, and turn the answer into a status. The mode doubles as the running flag: it is above 0
 * while the test is open, and at 0 Update just returns the stored status. Packets and the time-out
 * are handled only in Update, so it has to be called regularly. The manager is held by reference
 * and must outlive the tester.
 */
#include "Runtime/Networking/ConnectionTester.h"

#include <chrono>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Networking/BitStream.h"
#include "Runtime/Networking/NetworkManager.h"

namespace
{
// Counted from construction, so setting up the connection uses part of it.
constexpr double kTimeoutSeconds = 60.0;

double DefaultClock()
{
    // Zero is the moment of the first call, so only differences between readings mean anything.
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
double (*s_Clock)() = &DefaultClock;
} // namespace

// One clock serves all testers; swapping it while a test runs would mix two time bases in the
// time-out.
void SetConnectionTesterClock(double (*now)()) { s_Clock = now != nullptr ? now : &DefaultClock; }

ConnectionTester::ConnectionTester(NetworkManager& manager, const NetKit::SystemAddress& address, int mode)
    : m_Manager(manager), m_Peer(NetKit::CreatePeer()), m_Address(address), m_Mode(mode), m_StartTime(s_Clock())
{
    m_Status = -1;
    // Connect is not tried when Startup fails. Either failure leaves mode 0 and status -2, so
    // Update reports the failure without touching the peer.
    if (!m_Peer->Startup(1, 30, 0) || !m_Peer->Connect(address.ToString(false).c_str(), address.port, "", 0))
    {
        m_Manager.NetworkInfo(nullptr, "Failed to connect to connection tester at %s", address.ToString().c_str());
        m_Status = -2;
        m_Mode = 0;
    }
}

ConnectionTester::~ConnectionTester()
{
    if (m_Peer)
        m_Peer->Shutdown(0);
}

void ConnectionTester::Finish(int status)
{
    // Clearing the mode is what ends the test for later Update calls; the shutdown alone would
    // leave the time-out running.
    m_Status = status;
    m_Mode = 0;
    m_Peer->Shutdown(200);
}

int ConnectionTester::ReachedBack()
{
    // Closing the test here also keeps a late kNoConnectBack from turning the 2 into a 3.
    Finish(2);
    return m_Status;
}

void ConnectionTester::StartTest()
{
    Networking::BitStream request;
    if (m_Mode == 1)
    {
        m_Manager.NetworkInfo(nullptr, "Starting NAT connection test.");
        request.WriteBytes(&kNatTypeRequest, 1);
    }
    else
    {
        request.WriteBytes(&kPortTestRequest, 1);
        // The port travels as four big-endian bytes after the id: 25002 is sent as 00 00 61 AA.
        Networking::WriteNetworkOrder(request, static_cast<uint32_t>(m_Manager.GetLocalPort()));
        m_Manager.NetworkInfo(nullptr, "Connection Tester requesting test on external IP and port %d", m_Manager.GetLocalPort());
    }
    m_Peer->Send(request.Data().data(), (request.BitsWritten() + 7) / 8, NetKit::kHighPriority, NetKit::kReliable, 0, m_Address);
}

int ConnectionTester::Update()
{
    // Tested before the peer's state, so a test whose peer went inactive without an answer still
    // ends with -2.
    if (m_Mode > 0 && s_Clock() - m_StartTime > kTimeoutSeconds)
    {
        LogString("Timeout during connection test");
        m_Status = -2;
        m_Mode = 0;
        return m_Status;
    }
    if (!m_Peer->IsActive() || m_Mode <= 0)
        return m_Status;
    while (std::unique_ptr<NetKit::Packet> p = m_Peer->ReceiveDispatchingRPCs())
    {
        // An empty packet has no first byte to read, so it is given id 0.
        const uint8_t id = p->data.empty() ? 0 : p->data[0];
        const std::string from = p->systemAddress.ToString();
        switch (id)
        {
        case NetKit::kIdConnectionRequestAccepted: StartTest(); break;
        case NetKit::kIdConnectionAttemptFailed:
            m_Manager.NetworkInfo(nullptr, "Failed to connect to connection tester at %s", from.c_str());
            Finish(-2);
            break;
        case NetKit::kIdAlreadyConnected:
            m_Manager.NetworkInfo(nullptr, "Already connected to connection tester, attempting to trigger new test.");
            // The link already exists, so the request is sent now instead of on an acceptance.
            StartTest();
            break;
        case NetKit::kIdNoFreeIncomingConnections:
            m_Manager.NetworkError(nullptr, "The connection tester is not accepting new connections, test finished.");
            Finish(-2);
            break;
        case NetKit::kIdDisconnectionNotification:
            m_Manager.NetworkInfo(nullptr, "Disconnected from connection tester.");
            Finish(-2);
            break;
        case NetKit::kIdConnectionLost:
            m_Manager.NetworkError(nullptr, "Lost connection to connection tester.");
            Finish(-2);
            break;
        case 22:
            m_Manager.NetworkInfo(nullptr, "The connection tester has banned this connection.");
            Finish(-2);
            break;
        case kNatTypeResult:
        {
            // Indexed by the answer's second byte: 0 gives 2, 1 gives 7 (full cone), 2 gives 8, 3
            // gives 5 and 4 gives 6 (symmetric). A packet without that byte yields -1 and fails
            // the range test.
            static const int kStatusOfType[] = {2, 7, 8, 5, 6};
            const int type = p->data.size() > 1 ? p->data[1] : -1;
            if (type >= 0 && type < 5)
                Finish(kStatusOfType[type]);
            else
            {
                m_Manager.NetworkError(nullptr, "Connection Tester returned invalid NAT type.");
                Finish(-2);
            }
            break;
        }
        case kNoConnectBack: Finish(3); break;
        default:
            m_Manager.NetworkInfo(nullptr, "Received invalid message type %d from connection tester at %s", id, from.c_str());
            break;
        }
        // Outside the switch, so this break leaves the receive loop: once Finish has closed the
        // peer, no more packets are taken from it.
        if (!m_Peer->IsActive())
            break;
    }
    return m_Status;
}
