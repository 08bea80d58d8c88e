#include "Runtime/Networking/MasterServerInterface.h"

#include <chrono>
#include <cstring>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Networking/AddressServices.h"
#include "Runtime/Networking/NetworkManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/TransferEntryPoints.h"

using Networking::BitStream;
using NetKit::SystemAddress;

ZAVEL_IMPLEMENT_CLASS(MasterServerInterface)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(MasterServerInterface)

namespace
{
constexpr uint16_t kMasterServerPort = 23466;
constexpr int32_t kMaxColumns = 10000;
constexpr int32_t kMaxRows = 100000;
constexpr size_t kIPSlot = 16;

double DefaultClock()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}
double (*s_Clock)() = &DefaultClock;

void WriteLimited(BitStream& s, const std::string& text, size_t limit)
{
    s.WriteString(text.size() < limit ? text : text.substr(0, limit - 1));
}
void WriteByte(BitStream& s, uint8_t b) { s.WriteBytes(&b, 1); }
using Networking::ReadInt;
using Networking::WriteInt;
void WriteDouble(BitStream& s, double d)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &d, 8);
    Networking::WriteNetworkOrder(s, bits);
}
bool ReadDouble(BitStream& s, double& d)
{
    uint64_t bits = 0;
    if (!Networking::ReadNetworkOrder(s, bits))
        return false;
    std::memcpy(&d, &bits, 8);
    return true;
}
void AlignWrite(BitStream& s)
{
    while (s.BitsWritten() % 8 != 0)
        s.Write0();
}
void AlignRead(BitStream& s) { s.SetReadOffset((s.ReadOffset() + 7) / 8 * 8); }

} // namespace

void MasterServerInterface::SetClock(double (*now)()) { s_Clock = now != nullptr ? now : &DefaultClock; }

MasterServerInterface* GetMasterServerInterfacePtr()
{
    Object* o = GetManagerRegistry().Get(kMasterServerInterfaceSlot);
    return o != nullptr && o->GetDynamicClassID() == MasterServerInterface::kClassID ? static_cast<MasterServerInterface*>(o) : nullptr;
}

void MasterServerInterface::InitializeClass() {}
void MasterServerInterface::CleanupClass() {}

MasterServerInterface::MasterServerInterface(MemLabelId label) : GlobalGameManager(label), m_Peer(NetKit::CreatePeer())
{
    m_MasterServerAddress.binaryAddress = 0;
    m_MasterServerAddress.port = kMasterServerPort;
    m_LastQueryTime = s_Clock();
    m_Cells = {{"NAT", kNumeric},         {"Game name", kString}, {"Connected players", kNumeric}, {"Player limit", kNumeric},
               {"Password protected", kNumeric}, {"IP address", kBinary}, {"Port", kNumeric},         {"Comment", kString}};
    m_Cells[5].empty = true;
}

MasterServerInterface::~MasterServerInterface() = default;

void MasterServerInterface::CleanupBeforeDelete()
{
    if (m_Peer)
        m_Peer->Shutdown(0);
    GlobalGameManager::CleanupBeforeDelete();
}

NetworkManager* MasterServerInterface::GetNetworkManager() const { return m_Manager != nullptr ? m_Manager : GetNetworkManagerPtr(); }

void MasterServerInterface::SetMasterServer(const std::string& host, uint16_t port)
{
    m_MasterServerHost = host;
    m_MasterServerAddress.binaryAddress = 0;
    m_MasterServerAddress.port = port;
}

bool MasterServerInterface::ResolveMasterServer()
{
    Networking::SystemAddress a{m_MasterServerAddress.binaryAddress, m_MasterServerAddress.port};
    if (!Networking::ResolveAddress(a, m_MasterServerHost,
                                    "Cannot resolve master server address, you must be connected to the internet before using it or set "
                                    "the address to something accessible to you."))
        return false;
    m_MasterServerAddress.binaryAddress = a.binaryAddress;
    return true;
}

bool MasterServerInterface::Send(const BitStream& stream)
{
    NetworkManager* manager = GetNetworkManager();
    const size_t bytes = (stream.BitsWritten() + 7) / 8;
    NetKit::Peer* peer = manager != nullptr && manager->GetPeer().IsConnected(m_MasterServerAddress) ? &manager->GetPeer() : m_Peer.get();
    return peer->Send(stream.Data().data(), bytes, NetKit::kHighPriority, NetKit::kReliableOrdered, 0, m_MasterServerAddress);
}

void MasterServerInterface::ProcessFrame()
{
    if (!m_Peer)
        return;
    const double now = s_Clock();
    if (m_UpdateRate > 0 && m_Registered && now - m_LastRegistrationTime > m_UpdateRate && m_GameName.size() >= 2 && !m_Connecting)
        SendHostUpdate();
    if (!m_Peer->IsActive())
        return;
    if (!m_Registered && !m_Connecting && now - m_LastQueryTime > 20.0)
    {
        m_Peer->Shutdown(50);
        return;
    }
    while (std::unique_ptr<NetKit::Packet> p = m_Peer->ReceiveDispatchingRPCs())
        HandlePacket(*p);
}

void MasterServerInterface::ShutdownOnQuit()
{
    m_Peer->Shutdown(100);
    m_HostList.clear();
    m_MasterServerAddress.binaryAddress = 0;
    m_MasterServerAddress.port = kMasterServerPort;
    m_GameType.clear();
    m_GameName.clear();
    m_Comment.clear();
    m_Connecting = m_QueryPending = m_Registered = false;
    m_HostIdentifier = -1;
    m_UpdateRate = 10;
    m_DedicatedServer = false;
}

bool MasterServerInterface::OpenRegistrationConnection()
{
    NetworkManager* manager = GetNetworkManager();
    if (manager == nullptr || !ResolveMasterServer())
        return false;
    NetKit::Peer& peer = manager->GetPeer();
    if (peer.IsActive() && peer.IsConnected(m_MasterServerAddress))
        return true;
    if (!peer.Connect(m_MasterServerAddress.ToString(false).c_str(), m_MasterServerAddress.port, "", 0))
    {
        ErrorString("Internal error while attempting to connect to master server\n");
        manager->SendToAllScripts(kOnFailedToConnectToMasterServer, -5);
    }
    manager->NetworkInfo(nullptr, "Attempting to connect to master server at %s:%d", m_MasterServerAddress.ToString(false).c_str(),
                         m_MasterServerAddress.port);
    m_Connecting = true;
    return false;
}

void MasterServerInterface::RegisterHost(const std::string& gameType, const std::string& gameName, const std::string& comment)
{
    NetworkManager* manager = GetNetworkManager();
    if (manager == nullptr || m_Connecting || s_Clock() - m_LastRegistrationTime < 2.0)
        return;
    if (gameType.empty())
    {
        ErrorString("Empty game type given during host registration, aborting");
        manager->SendToAllScripts(kOnMasterServerEvent, 0);
        return;
    }
    if (gameName.empty())
    {
        ErrorString("Empty game name given during host registration, aborting");
        manager->SendToAllScripts(kOnMasterServerEvent, 1);
        return;
    }
    if (manager->GetLocalPort() == 0)
    {
        ErrorString("It's not possible to register a host until it is running.");
        manager->SendToAllScripts(kOnMasterServerEvent, 2);
        return;
    }
    m_GameType = gameType;
    m_GameName = gameName;
    m_Comment = comment;
    if (!OpenRegistrationConnection())
        return;
    RefreshHostCells();
    m_LastRegistrationTime = s_Clock();
    SendRow(false);
    manager->NetworkLog(nullptr, "Sent host registration to master server, registering a %sNAT assisted game as\n \"%s\", %d, %d, %s, \"%s\"",
                        manager->GetUseNat() ? "" : "non-", m_GameName.c_str(), static_cast<int>(m_Cells[2].number),
                        static_cast<int>(m_Cells[3].number), m_Cells[4].number != 0 ? "password protected" : "not password protected",
                        m_Comment.c_str());
    m_Registered = true;
}

void MasterServerInterface::SendHostUpdate(bool force)
{
    NetworkManager* manager = GetNetworkManager();
    if (manager == nullptr || !OpenRegistrationConnection())
        return;
    if (!RefreshHostCells() && !force)
        return;
    m_LastRegistrationTime = s_Clock();
    if (m_HostIdentifier != -1)
        manager->NetworkInfo(nullptr, "Sent host update to master server with identifier %d", m_HostIdentifier);
    else
        manager->NetworkInfo(nullptr, "Sent new host update to master server");
    SendRow(m_HostIdentifier != -1);
    m_Registered = true;
}

void MasterServerInterface::SendRow(bool withRowID)
{
    BitStream s;
    WriteByte(s, kUpdateRow);
    s.WriteBytes(m_VersionBytes, 3);
    WriteLimited(s, m_GameType, 32);
    s.Write0();
    WriteByte(s, 1);
    s.WriteBit(withRowID);
    if (withRowID)
        WriteInt(s, m_HostIdentifier);
    WriteByte(s, 8);
    for (const HostCell& c : m_Cells)
    {
        WriteLimited(s, c.name, 64);
        WriteByte(s, c.type);
        s.WriteBit(c.empty);
        if (c.empty)
            continue;
        if (c.type == kNumeric)
            WriteDouble(s, c.number);
        else if (c.type == kString)
            WriteLimited(s, c.text, 65535);
        else
        {
            WriteInt(s, static_cast<int32_t>(c.binary.size()));
            AlignWrite(s);
            s.WriteBytes(c.binary.data(), c.binary.size());
        }
    }
    Send(s);
}

bool MasterServerInterface::RefreshHostCells()
{
    NetworkManager* manager = GetNetworkManager();
    char slots[Networking::kInterfaceSlots][Networking::kInterfaceSlotLength] = {};
    const int found = Networking::GetInterfaceAddresses(slots);
    if (found <= 0)
        ErrorString("Could not retrieve internal IP address. Host registration failed.");
    std::vector<uint8_t> ip;
    for (int i = 0; i < found; ++i)
    {
        char slot[kIPSlot] = {};
        std::strncpy(slot, slots[i], kIPSlot - 1);
        ip.insert(ip.end(), slot, slot + kIPSlot);
    }
    const int self = m_DedicatedServer ? 0 : 1;
    const double numbers[8] = {manager->GetUseNat() ? 1.0 : 0.0, 0, static_cast<double>(manager->GetConnectionCount() + self),
                               static_cast<double>(manager->GetMaxConnections() + self), manager->IsPasswordProtected() ? 1.0 : 0.0, 0,
                               static_cast<double>(manager->GetLocalPort()), 0};
    bool changed = m_Cells[5].empty || m_Cells[5].binary != ip || m_Cells[1].text != m_GameName || m_Cells[7].text != m_Comment;
    for (int i : {0, 2, 3, 4, 6})
        changed = changed || m_Cells[static_cast<size_t>(i)].number != numbers[i];
    if (!changed)
        return false;
    for (int i : {0, 2, 3, 4, 6})
        m_Cells[static_cast<size_t>(i)].number = numbers[i];
    m_Cells[1].text = m_GameName;
    m_Cells[7].text = m_Comment;
    m_Cells[5].binary = ip;
    m_Cells[5].empty = false;
    return true;
}

void MasterServerInterface::UnregisterHost()
{
    if (NetworkManager* manager = GetNetworkManager())
    {
        if (manager->GetPeer().IsConnected(m_MasterServerAddress))
        {
            BitStream s;
            WriteByte(s, kRemoveRow);
            WriteLimited(s, m_GameType, 32);
            s.Write0();
            WriteInt(s, m_HostIdentifier);
            Send(s);
        }
    }
    m_HostIdentifier = -1;
    m_GameType.clear();
    m_GameName.clear();
    m_Comment.clear();
    m_Registered = false;
}

void MasterServerInterface::ResetQueryPeer()
{
    m_Peer->Shutdown(200);
    m_QueryPeerAttached = false;
}

void MasterServerInterface::QueryHostList(const std::string& gameType)
{
    m_LastQueryTime = s_Clock();
    if (m_QueryPending)
        return;
    if (gameType.empty())
    {
        ErrorString("Empty game type given in QueryHostList(), aborting query.");
        return;
    }
    m_GameType = gameType;
    if (!ResolveMasterServer())
        return;
    NetworkManager* manager = GetNetworkManager();
    if (m_Peer->IsActive() && m_Peer->IsConnected(m_MasterServerAddress))
    {
        BitStream s;
        WriteByte(s, kQueryTable);
        s.WriteBytes(m_VersionBytes, 3);
        WriteLimited(s, m_GameType, 32);
        s.Write0();
        WriteByte(s, 0);
        WriteByte(s, 0);
        WriteByte(s, 0);
        m_Peer->Send(s.Data().data(), (s.BitsWritten() + 7) / 8, NetKit::kHighPriority, NetKit::kReliableOrdered, 0, m_MasterServerAddress);
        return;
    }
    if (!m_Peer->Startup(1, 30, 0) && manager != nullptr)
        manager->SendToAllScripts(kOnFailedToConnectToMasterServer, -2);
    m_QueryPeerAttached = true;
    if (!m_Peer->Connect(m_MasterServerAddress.ToString(false).c_str(), m_MasterServerAddress.port, "", 0))
    {
        if (m_Peer->NumberOfConnections() >= m_Peer->MaximumNumberOfPeers())
            ErrorString("Internal error while connecting to master server. Too many connected peers.");
        else
        {
            ErrorString("Internal error while attempting to connect to master server.");
            if (manager != nullptr)
                manager->SendToAllScripts(kOnFailedToConnectToMasterServer, -3);
        }
    }
    m_QueryPending = true;
}

// ---------------------------------------------------------------------------------------
// Replies
// ---------------------------------------------------------------------------------------
bool MasterServerInterface::ReadTable(BitStream& s, std::vector<uint8_t>& types, std::vector<Row>& rows)
{
    types.clear();
    rows.clear();
    int32_t columns = 0;
    // A column takes at least 16 bits (an empty name and its type), a row at least 64.
    if (!ReadInt(s, columns) || columns < 0 || columns > kMaxColumns || static_cast<size_t>(columns) * 16 > s.BitsLeft())
        return false;
    for (int32_t c = 0; c < columns; ++c)
    {
        std::string name;
        uint8_t type = 0;
        if (!s.ReadString(name) || !s.ReadBytes(&type, 1) || type > kBinary)
            return false;
        types.push_back(type);
    }
    int32_t rowCount = 0;
    if (!ReadInt(s, rowCount) || rowCount < 0 || rowCount > kMaxRows || static_cast<size_t>(rowCount) * 64 > s.BitsLeft())
        return false;
    rows.reserve(static_cast<size_t>(rowCount));
    for (int32_t r = 0; r < rowCount; ++r)
    {
        Row row;
        int32_t present = 0;
        if (!ReadInt(s, row.id) || !ReadInt(s, present) || present < 0 || present > columns)
            return false;
        row.cells.resize(static_cast<size_t>(columns));
        for (int32_t i = 0; i < present; ++i)
        {
            int32_t column = 0;
            bool empty = false;
            if (!ReadInt(s, column) || column < 0 || column >= columns || !s.ReadBit(empty))
                return false;
            Cell& cell = row.cells[static_cast<size_t>(column)];
            if (empty)
                continue;
            cell.present = true;
            switch (types[static_cast<size_t>(column)])
            {
            case kNumeric:
                if (!ReadDouble(s, cell.number))
                    return false;
                break;
            case kString:
                if (!s.ReadString(cell.text))
                    return false;
                break;
            default:
            {
                int32_t length = 0;
                if (!ReadInt(s, length) || length < 0)
                    return false;
                AlignRead(s);
                if (static_cast<size_t>(length) > s.BitsLeft() / 8)
                    return false;
                cell.binary.resize(static_cast<size_t>(length));
                if (length > 0 && !s.ReadBytes(cell.binary.data(), cell.binary.size()))
                    return false;
                break;
            }
            }
        }
        rows.push_back(std::move(row));
    }
    return true;
}

void MasterServerInterface::ReadHostList(const NetKit::Packet& packet)
{
    NetworkManager* manager = GetNetworkManager();
    if (manager != nullptr)
        manager->NetworkInfo(nullptr, "Incoming host list query response from master server.");
    m_HostList.clear();
    BitStream s(packet.data.data(), packet.data.size());
    uint8_t id = 0;
    s.ReadBytes(&id, 1);
    std::vector<uint8_t> types;
    std::vector<Row> rows;
    if (ReadTable(s, types, rows) && types.size() > 12)
    {
        for (const Row& row : rows)
        {
            const std::vector<Cell>& c = row.cells;
            if (!c[5].present || !c[9].present || c[9].binary.empty() || !c[10].present || c[10].number == 0 || !c[12].present)
            {
                ErrorString("Received malformed data in the host list from the master server\n");
                continue;
            }
            HostData host;
            host.useNat = static_cast<int32_t>(c[4].number);
            host.gameType = m_GameType;
            host.gameName = c[5].text;
            host.connectedPlayers = static_cast<int32_t>(c[6].number);
            host.playerLimit = static_cast<int32_t>(c[7].number);
            host.passwordProtected = c[8].number != 0;
            host.port = static_cast<int32_t>(c[10].number);
            host.comment = c[11].present ? c[11].text : std::string();
            host.guid = c[12].text;
            const std::vector<uint8_t>& ip = c[9].binary;
            if (ip.size() % kIPSlot != 0)
                ErrorString(FormatLogString("Malformed data inside IP information packet. Size was %f", static_cast<double>(ip.size())).c_str());
            else
                for (size_t at = 0; at < ip.size(); at += kIPSlot)
                {
                    const char* text = reinterpret_cast<const char*>(ip.data() + at);
                    const std::string slot(text, strnlen(text, kIPSlot));
                    if (slot.empty())
                        break;
                    host.ip.push_back(slot);
                }
            m_HostList.push_back(std::move(host));
        }
    }
    if (manager != nullptr)
        manager->SendToAllScripts(kOnMasterServerEvent, 4);
}

void MasterServerInterface::HandlePacket(const NetKit::Packet& packet)
{
    NetworkManager* manager = GetNetworkManager();
    if (manager == nullptr || packet.data.empty())
        return;
    const uint8_t id = packet.data[0];
    BitStream s(packet.data.data(), packet.data.size());
    uint8_t skip = 0;
    s.ReadBytes(&skip, 1);
    switch (id)
    {
    case NetKit::kIdConnectionRequestAccepted:
        manager->NetworkInfo(nullptr, "Connected to master server at %s", packet.systemAddress.ToString().c_str());
        if (m_Connecting)
        {
            // The registration the connection was opened for goes out now, whole: the master at
            // the other end (a new one after a redirect, or one we lost) knows nothing of us, and
            // RegisterHost's two-second guard against scripts would drop a redirect that comes
            // within it.
            m_Connecting = false;
            if (!m_GameType.empty() && !m_GameName.empty())
                SendHostUpdate(true);
        }
        if (m_QueryPending)
        {
            m_QueryPending = false;
            QueryHostList(std::string(m_GameType));
        }
        return;
    case NetKit::kIdConnectionAttemptFailed:
        ErrorString(FormatLogString("Failed to connect to master server at %s", packet.systemAddress.ToString().c_str()).c_str());
        manager->SendToAllScripts(kOnFailedToConnectToMasterServer, 15);
        m_Connecting = m_Registered = false;
        return;
    case NetKit::kIdAlreadyConnected:
        manager->NetworkError(nullptr, "Already connected to the master server, the server probably hasn't cleaned up because of an abrupt disconnection.");
        manager->SendToAllScripts(kOnFailedToConnectToMasterServer, 16);
        m_QueryPending = false;
        return;
    case NetKit::kIdDisconnectionNotification:
        manager->NetworkInfo(nullptr, "Disconnected from master server");
        manager->SendToAllScripts(kOnDisconnectedFromMasterServer, 19);
        m_QueryPending = false;
        return;
    case NetKit::kIdConnectionLost:
        if (manager->IsServer())
        {
            manager->NetworkInfo(nullptr, "Lost connection to master server, reconnecting and resending host info");
            m_Connecting = m_Registered = false;
            SendHostUpdate();
        }
        else
        {
            ErrorString("Connection with master server lost");
            manager->SendToAllScripts(kOnDisconnectedFromMasterServer, 20);
            m_QueryPending = false;
        }
        return;
    case 22:
        ErrorString("Temporarily banned from the master server");
        manager->SendToAllScripts(kOnFailedToConnectToMasterServer, 22);
        return;
    case kQueryReply: ReadHostList(packet); return;
    case kUnknownTable: ErrorString("Unkown game type"); return;
    case kWrongPassword: ErrorString("Incorrect master server password"); return;
    case kHostIdentifier:
    {
        int32_t identifier = -1;
        if (!ReadInt(s, identifier))
            return;
        manager->NetworkInfo(nullptr, "Received identifier %u from master server", static_cast<uint32_t>(identifier));
        manager->SendToAllScripts(kOnMasterServerEvent, 3);
        m_HostIdentifier = identifier;
        return;
    }
    case kRedirect:
    {
        SystemAddress master, facilitator;
        if (!NetworkManager::ReadAddressField(s, master) || !NetworkManager::ReadAddressField(s, facilitator))
            return;
        manager->ChangeFacilitator(facilitator);
        manager->SetOldMasterServerAddress(m_MasterServerAddress);
        const SystemAddress old = m_MasterServerAddress;
        m_MasterServerAddress = master;
        m_Connecting = m_Registered = false;
        if (manager->IsServer())
        {
            manager->GetPeer().CloseConnection(old, true);
            manager->NetworkInfo(nullptr, "Redirecting master server host updates to %s", master.ToString().c_str());
            manager->NetworkInfo(nullptr, "Changing facilitator location to %s", facilitator.ToString().c_str());
            SendHostUpdate();
        }
        else
        {
            manager->NetworkInfo(nullptr, "Redirecting master server host list queries to %s", master.ToString().c_str());
            manager->NetworkInfo(nullptr, "Changing facilitator location to %s", facilitator.ToString().c_str());
            m_Peer->Shutdown(200);
            m_QueryPeerAttached = false;
            m_QueryPending = false;
            QueryHostList(std::string(m_GameType));
        }
        return;
    }
    case kText:
    {
        int32_t length = 0;
        if (!ReadInt(s, length) || length < 1 || static_cast<size_t>(length) > s.BitsLeft() / 8)
            return;
        std::string text(static_cast<size_t>(length), '\0');
        s.ReadBytes(text.data(), text.size());
        LogString(FormatLogString("Message from master server: %s", text.c_str()).c_str());
        return;
    }
    default:
        manager->NetworkError(nullptr, "Unknown message from master server (%s) %d", packet.systemAddress.ToString().c_str(), id);
        return;
    }
}
