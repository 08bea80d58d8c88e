// MasterServerInterface (class 155, manager slot 14): publishes a running server in a master
// server's list (registration and periodic updates over the game peer) and fetches that list for
// clients over a peer of its own. The master server keeps one table per game type; a host is one
// row of eight cells. Everything read from a reply is bounded before it is allocated. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/NetKit/NetKit.h"
#include "Runtime/Networking/BitStream.h"
#include "Runtime/Objects/GameManager.h"

class NetworkManager;

struct HostData
{
    int32_t useNat = 0;
    std::string gameType;
    std::string gameName;
    int32_t connectedPlayers = 0;
    int32_t playerLimit = 0;
    std::vector<std::string> ip;
    int32_t port = 0;
    bool passwordProtected = false;
    std::string comment;
    std::string guid;
};

class MasterServerInterface : public GlobalGameManager
{
    ZAVEL_DECLARE_OBJECT_CLASS(MasterServerInterface, GlobalGameManager, 155)
public:
    explicit MasterServerInterface(MemLabelId label);
    ~MasterServerInterface() override;

    static void InitializeClass();
    static void CleanupClass();

    void CleanupBeforeDelete() override;
    void FrameUpdate() override { ProcessFrame(); }
    void ApplicationQuitNotice() override { ShutdownOnQuit(); }
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

    void ProcessFrame();
    void ShutdownOnQuit();
    void RegisterHost(const std::string& gameType, const std::string& gameName, const std::string& comment);
    // Sends the host's row when it changed.
    void SendHostUpdate();
    void UnregisterHost();
    void ResetQueryPeer();
    void QueryHostList(const std::string& gameType);
    void HandlePacket(const NetKit::Packet& packet);

    // The configured master server: a host name resolved on first use, and its port.
    void SetMasterServer(const std::string& host, uint16_t port);
    const NetKit::SystemAddress& GetMasterServerAddress() const { return masterServerAddress; }
    const std::vector<HostData>& GetHostList() const { return hostList; }
    int32_t GetHostIdentifier() const { return hostIdentifier; }
    bool IsRegistered() const { return registered; }
    int GetUpdateRate() const { return updateRate; }
    void SetUpdateRate(int seconds) { updateRate = seconds; }
    bool GetDedicatedServer() const { return dedicatedServer; }
    void SetDedicatedServer(bool dedicated) { dedicatedServer = dedicated; }
    // The network manager whose game peer registers (slot 13's unless one was set).
    void SetNetworkManager(NetworkManager* manager) { m_Manager = manager; }
    NetworkManager* GetNetworkManager() const;

    // The wall clock of registration and query times (seconds); tests replace it.
    static void SetClock(double (*now)());

    // Wire ids.
    enum : uint8_t
    {
        kQueryTable = 75,
        kUpdateRow = 76,
        kRemoveRow = 77,
        kQueryReply = 78,
        kUnknownTable = 79,
        kWrongPassword = 80,
        kHostIdentifier = 200,
        kRedirect = 201,
        kText = 202,
    };
    enum CellType : uint8_t { kNumeric = 0, kString = 1, kBinary = 2 };
    // The reply table as read; exposed for the fuzz target.
    struct Cell
    {
        bool present = false;
        double number = 0;
        std::string text;
        std::vector<uint8_t> binary;
    };
    struct Row
    {
        int32_t id = 0;
        std::vector<Cell> cells; // one per column
    };
    // False when the table is malformed; counts beyond the limits are malformed.
    static bool ReadTable(Networking::BitStream& stream, std::vector<uint8_t>& columnTypes, std::vector<Row>& rows);

private:
    // The registration itself, without the two-second guard against repeated script calls: a
    // connection accepted for a registration sends it whenever it arrives.
    void RegisterHostNow(const std::string& gameType, const std::string& gameName, const std::string& comment);

    struct HostCell
    {
        const char* name;
        CellType type;
        bool empty = false;
        double number = 0;
        std::string text;
        std::vector<uint8_t> binary;
    };
    bool ResolveMasterServer();
    bool OpenRegistrationConnection();
    bool RefreshHostCells();
    void SendRow(bool withRowID);
    bool Send(const Networking::BitStream& stream);
    void ReadHostList(const NetKit::Packet& packet);

    NetworkManager* m_Manager = nullptr;
    std::unique_ptr<NetKit::Peer> peer;
    bool connecting = false;
    bool queryPending = false;
    bool m_QueryPeerAttached = false;
    std::string gameType, gameName, comment;
    std::vector<HostData> hostList;
    int32_t hostIdentifier = -1;
    bool registered = false;
    double lastRegistrationTime = 0;
    std::string m_MasterServerHost;
    NetKit::SystemAddress masterServerAddress;
    uint8_t versionBytes[3] = {2, 0, 0};
    int updateRate = 10;
    std::vector<HostCell> cells;
    bool dedicatedServer = false;
    double lastQueryTime = 0;
};

MasterServerInterface* GetMasterServerInterfacePtr();
