// The connection tester: a peer of its own that asks an outside tester service what kind of NAT
// this peer sits behind (mode 1) or whether its public port can be reached (other modes). The
// network manager owns it and copies its status every frame. Status: -2 failed or no result,
// 2 reachable, 3 the tester answered instead of connecting back, 5 port-restricted NAT,
// 6 symmetric, 7 full cone, 8 address-restricted.
#pragma once

#include <cstdint>
#include <memory>

#include "Platform/NetKit/NetKit.h"

class NetworkManager;

class ConnectionTester
{
public:
    ConnectionTester(NetworkManager& manager, const NetKit::SystemAddress& address, int mode);
    ~ConnectionTester();

    // Per-frame step: drains the tester's answers; the status.
    int Update();
    void StartTest();
    // The tester connected back to the game peer: reachable.
    int ReachedBack();
    int GetStatus() const { return m_Status; }
    int GetMode() const { return m_Mode; }

    // Message ids of the exchange with the tester service.
    static constexpr uint8_t kNatTypeRequest = 252;
    static constexpr uint8_t kPortTestRequest = 253;
    static constexpr uint8_t kNoConnectBack = 254;
    static constexpr uint8_t kNatTypeResult = 108;

private:
    void Finish(int status);

    NetworkManager& m_Manager;
    std::unique_ptr<NetKit::Peer> m_Peer;
    NetKit::SystemAddress m_Address;
    int m_Status = -1;
    int m_Mode = 0;
    double m_StartTime = 0;
};

// Seconds of the tester's time-out clock; tests replace it. Null restores the default.
void SetConnectionTesterClock(double (*now)());
