/*
 * Registers this host with a master server and fetches the hosts of a game type, in packets whose
 * first byte is the message id. Registration travels over the network manager's game peer, while
 * queries use the peer created here. Either may have to wait for a connection: connecting and
 * queryPending record what HandlePacket must send once the server accepts. ProcessFrame sends
 * changed host data at intervals and reads the query peer. Registration and queries share
 * gameType, so the later call decides its value.
 */
#include "Runtime/Networking/MasterServerInterface.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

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
// Upper bounds for the counts a reply announces, tested before memory is reserved for them.
constexpr int32_t kMaxColumns = 10000;
constexpr int32_t kMaxRows = 100000;
constexpr size_t kIPSlot = 16;

double DefaultClock()
{
    // Seconds since the system clock's epoch; the code compares only differences between two
    // readings.
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}
double (*s_Clock)() = &DefaultClock;

// The limit counts a terminator that is not sent: with 32, a text of 31 bytes passes whole and one
// of 32 loses its last byte. WriteString applies its own cap of 4095 bytes as well, so a larger
// limit here has no further effect.
void WriteLimited(BitStream& s, const std::string& text, size_t limit)
{
    s.WriteString(text.size() < limit ? text : text.substr(0, limit - 1));
}
void WriteByte(BitStream& s, uint8_t b) { s.WriteBytes(&b, 1); }
using Networking::ReadInt;
using Networking::WriteInt;
void WriteDouble(BitStream& s, double d)
{
    // The bit pattern is sent as a 64-bit integer, so no precision is lost: 1.0 travels as 3F F0
    // followed by six zero bytes.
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
// Rounds up to the next byte boundary: offset 19 becomes 24, and 24 stays 24. It must be called at
// the same point of the message as AlignWrite, or what follows is read shifted.
void AlignRead(BitStream& s) { s.SetReadOffset((s.ReadOffset() + 7) / 8 * 8); }

} // namespace

// The clock is shared by all instances. The constructor already reads it, so a replacement belongs
// before the object is created.
void MasterServerInterface::SetClock(double (*now)()) { s_Clock = now != nullptr ? now : &DefaultClock; }

MasterServerInterface* GetMasterServerInterfacePtr()
{
    Object* o = GetManagerRegistry().Get(kMasterServerInterfaceSlot);
    // The class id is compared before the cast, so an object of another class in the slot gives
    // null instead of a wrong pointer.
    return o != nullptr && o->GetDynamicClassID() == MasterServerInterface::kClassID ? static_cast<MasterServerInterface*>(o) : nullptr;
}

void MasterServerInterface::InitializeClass() {}
void MasterServerInterface::CleanupClass() {}

MasterServerInterface::MasterServerInterface(MemLabelId label) : GlobalGameManager(label), peer(NetKit::CreatePeer())
{
    masterServerAddress.binaryAddress = 0;
    masterServerAddress.port = kMasterServerPort;
    // Starting from now keeps the idle rule in ProcessFrame from firing on the first frame.
    lastQueryTime = s_Clock();
    // The order is a contract: RefreshHostCells and the registration log address these cells by
    // index, and ReadHostList expects the same order, four columns further on.
    static const std::pair<const char*, CellType> kColumns[] = {
        {"NAT", kNumeric},         {"Game name", kString}, {"Connected players", kNumeric}, {"Player limit", kNumeric},
        {"Password protected", kNumeric}, {"IP address", kBinary}, {"Port", kNumeric},         {"Comment", kString}};
    for (const auto& [name, type] : kColumns)
    {
        HostCell& cell = cells.emplace_back();
        cell.name = name;
        cell.type = type;
    }
    // The address cell starts empty, which makes the first RefreshHostCells report a change.
    cells[5].empty = true;
}

MasterServerInterface::~MasterServerInterface() = default;

void MasterServerInterface::CleanupBeforeDelete()
{
    if (peer)
        peer->Shutdown(0);
    GlobalGameManager::CleanupBeforeDelete();
}

// A manager set on this object wins over the global one. The result can be null, and callers have
// to test it.
NetworkManager* MasterServerInterface::GetNetworkManager() const { return m_Manager != nullptr ? m_Manager : GetNetworkManagerPtr(); }

void MasterServerInterface::SetMasterServer(const std::string& host, uint16_t port)
{
    m_MasterServerHost = host;
    // Zero marks the address as unresolved, so the next ResolveMasterServer looks the new host up.
    // Nothing is looked up here, so this call neither blocks nor fails on a bad name.
    masterServerAddress.binaryAddress = 0;
    masterServerAddress.port = port;
}

bool MasterServerInterface::ResolveMasterServer()
{
    // The resolver has an address type of its own, so the value is copied in and back out. A
    // nonzero address returns at once without a lookup.
    Networking::SystemAddress a{masterServerAddress.binaryAddress, masterServerAddress.port};
    if (!Networking::ResolveAddress(a, m_MasterServerHost,
                                    "Cannot resolve master server address, you must be connected to the internet before using it or set "
                                    "the address to something accessible to you."))
        return false;
    masterServerAddress.binaryAddress = a.binaryAddress;
    return true;
}

bool MasterServerInterface::Send(const BitStream& stream)
{
    NetworkManager* manager = GetNetworkManager();
    const size_t bytes = (stream.BitsWritten() + 7) / 8;
    // The game peer is preferred when it holds a connection to the server, as it does for a
    // registered host; otherwise the message goes over the query peer.
    NetKit::Peer* via = manager != nullptr && manager->GetPeer().IsConnected(masterServerAddress) ? &manager->GetPeer() : peer.get();
    return via->Send(stream.Data().data(), bytes, NetKit::kHighPriority, NetKit::kReliableOrdered, 0, masterServerAddress);
}

void MasterServerInterface::ProcessFrame()
{
    if (!peer)
        return;
    const double now = s_Clock();
    // This only opens the way for an update. SendHostUpdate moves lastRegistrationTime when a cell
    // has changed, so once the interval has passed the cells are compared again each frame until
    // something differs.
    if (updateRate > 0 && registered && now - lastRegistrationTime > updateRate && gameName.size() >= 2 && !connecting)
        SendHostUpdate();
    if (!peer->IsActive())
        return;
    // A query connection is closed 20 seconds after the last QueryHostList call, unless a
    // registration exists or is being opened.
    if (!registered && !connecting && now - lastQueryTime > 20.0)
        peer->Shutdown(50);
    while (std::unique_ptr<NetKit::Packet> p = peer->ReceiveDispatchingRPCs())
        HandlePacket(*p);
}

void MasterServerInterface::ShutdownOnQuit()
{
    peer->Shutdown(100);
    hostList.clear();
    // A zero address with the default port: the next use has to resolve the host name again.
    masterServerAddress.binaryAddress = 0;
    masterServerAddress.port = kMasterServerPort;
    gameType.clear();
    gameName.clear();
    comment.clear();
    connecting = queryPending = registered = false;
    hostIdentifier = -1;
    updateRate = 10;
    dedicatedServer = false;
}

// True only when the game peer is already connected to the server. False means the caller must
// stop; if an attempt was started, HandlePacket sends the registration after the server accepts.
bool MasterServerInterface::OpenRegistrationConnection()
{
    NetworkManager* manager = GetNetworkManager();
    if (manager == nullptr || !ResolveMasterServer())
        return false;
    NetKit::Peer& gamePeer = manager->GetPeer();
    if (gamePeer.IsActive() && gamePeer.IsConnected(masterServerAddress))
        return true;
    if (!gamePeer.Connect(masterServerAddress.ToString(false).c_str(), masterServerAddress.port, "", 0))
    {
        ErrorString("Internal error while attempting to connect to master server\n");
        manager->SendToAllScripts(kOnFailedToConnectToMasterServer, -5);
    }
    manager->NetworkInfo(nullptr, "Attempting to connect to master server at %s:%d", masterServerAddress.ToString(false).c_str(),
                         masterServerAddress.port);
    connecting = true;
    return false;
}

void MasterServerInterface::RegisterHost(const std::string& type, const std::string& name, const std::string& text)
{
    // Calls made while connecting, or within two seconds of the last registration, are dropped
    // without an event. RegisterHostNow is the way past this guard.
    if (connecting || s_Clock() - lastRegistrationTime < 2.0)
        return;
    RegisterHostNow(type, name, text);
}

void MasterServerInterface::RegisterHostNow(const std::string& type, const std::string& name, const std::string& text)
{
    NetworkManager* manager = GetNetworkManager();
    if (manager == nullptr)
        return;
    // Each refusal below reports its own number to the scripts: 0 for an empty type, 1 for an
    // empty name, 2 for a host without a local port.
    if (type.empty())
    {
        ErrorString("Empty game type given during host registration, aborting");
        manager->SendToAllScripts(kOnMasterServerEvent, 0);
        return;
    }
    if (name.empty())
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
    // Stored before the connection is opened, because HandlePacket repeats the registration from
    // these members once the server accepts.
    gameType = type;
    gameName = name;
    comment = text;
    if (!OpenRegistrationConnection())
        return;
    // The result is ignored on purpose: an explicit registration sends its row even when no cell
    // changed, unlike SendHostUpdate.
    RefreshHostCells();
    lastRegistrationTime = s_Clock();
    SendRow(false);
    manager->NetworkLog(nullptr, "Sent host registration to master server, registering a %sNAT assisted game as\n \"%s\", %d, %d, %s, \"%s\"",
                        manager->GetUseNat() ? "" : "non-", gameName.c_str(), static_cast<int>(cells[2].number),
                        static_cast<int>(cells[3].number), cells[4].number != 0 ? "password protected" : "not password protected",
                        comment.c_str());
    registered = true;
}

void MasterServerInterface::SendHostUpdate()
{
    NetworkManager* manager = GetNetworkManager();
    if (manager == nullptr || !OpenRegistrationConnection())
        return;
    // With nothing changed no packet goes out, and lastRegistrationTime keeps its old value.
    if (!RefreshHostCells())
        return;
    lastRegistrationTime = s_Clock();
    if (hostIdentifier != -1)
        manager->NetworkInfo(nullptr, "Sent host update to master server with identifier %d", hostIdentifier);
    else
        manager->NetworkInfo(nullptr, "Sent new host update to master server");
    // -1 means the server has not given an identifier yet, so the row goes out without one.
    SendRow(hostIdentifier != -1);
    registered = true;
}

// After the header come a flag and an optional row id, the column count, and per cell a name, a
// type, an empty flag and the value. Single bits and compressed strings leave later fields off
// byte boundaries, so a reader has to follow the same order and widths exactly.
void MasterServerInterface::SendRow(bool withRowID)
{
    BitStream s;
    WriteByte(s, kUpdateRow);
    s.WriteBytes(versionBytes, 3);
    WriteLimited(s, gameType, 32);
    s.Write0();
    WriteByte(s, 1);
    s.WriteBit(withRowID);
    if (withRowID)
        WriteInt(s, hostIdentifier);
    // Must equal the number of cells the constructor creates, since the loop below writes them
    // all.
    WriteByte(s, 8);
    for (const HostCell& c : cells)
    {
        WriteLimited(s, c.name, 64);
        WriteByte(s, c.type);
        // An empty cell ends with this flag, and no value follows.
        s.WriteBit(c.empty);
        if (c.empty)
            continue;
        if (c.type == kNumeric)
            WriteDouble(s, c.number);
        else if (c.type == kString)
            WriteLimited(s, c.text, 65535);
        else
        {
            // The length comes first, then the padding, then the raw bytes; ReadTable takes binary
            // cells in the same order.
            WriteInt(s, static_cast<int32_t>(c.binary.size()));
            AlignWrite(s);
            s.WriteBytes(c.binary.data(), c.binary.size());
        }
    }
    Send(s);
}

// Rebuilds the cells from the manager's present state and tells whether any differed. The manager
// must exist: both callers test it before they come here.
bool MasterServerInterface::RefreshHostCells()
{
    NetworkManager* manager = GetNetworkManager();
    char slots[Networking::kInterfaceSlots][Networking::kInterfaceSlotLength] = {};
    const int found = std::min(Networking::GetInterfaceAddresses(slots), Networking::kInterfaceSlots);
    if (found <= 0)
        ErrorString("Could not retrieve internal IP address. Host registration failed.");
    // A slot is already the cell's form of an address: the text, zero-padded to its whole length.
    static_assert(kIPSlot == static_cast<size_t>(Networking::kInterfaceSlotLength), "an address cell slot is an interface slot");
    // The address cell is one run of 16-byte slots, so two addresses make 32 bytes, which
    // ReadHostList cuts apart again by the same size.
    std::vector<uint8_t> ip;
    for (int i = 0; i < found; ++i)
        ip.insert(ip.end(), slots[i], slots[i] + kIPSlot);
    // A host that is not dedicated counts itself as a player. Three connections with a maximum of
    // 8 are announced as 4 players of 9.
    const int self = dedicatedServer ? 0 : 1;
    // Entries 1, 5 and 7 are fillers for the text and address columns; the loops over the numeric
    // columns skip them.
    const double numbers[8] = {manager->GetUseNat() ? 1.0 : 0.0, 0, static_cast<double>(manager->GetConnectionCount() + self),
                               static_cast<double>(manager->GetMaxConnections() + self), manager->IsPasswordProtected() ? 1.0 : 0.0, 0,
                               static_cast<double>(manager->GetLocalPort()), 0};
    // All comparisons come before the first write, so a false result means the cells are
    // untouched. The numbers are whole values, which makes the exact comparison of doubles
    // reliable.
    bool changed = cells[5].empty || cells[5].binary != ip || cells[1].text != gameName || cells[7].text != comment;
    for (int i : {0, 2, 3, 4, 6})
        changed = changed || cells[static_cast<size_t>(i)].number != numbers[i];
    if (!changed)
        return false;
    for (int i : {0, 2, 3, 4, 6})
        cells[static_cast<size_t>(i)].number = numbers[i];
    cells[1].text = gameName;
    cells[7].text = comment;
    cells[5].binary = ip;
    cells[5].empty = false;
    return true;
}

void MasterServerInterface::UnregisterHost()
{
    if (NetworkManager* manager = GetNetworkManager())
    {
        // Without a connection only the local state is reset, and the server is told nothing.
        if (manager->GetPeer().IsConnected(masterServerAddress))
        {
            BitStream s;
            WriteByte(s, kRemoveRow);
            WriteLimited(s, gameType, 32);
            s.Write0();
            // Type and identifier name the row to remove, so the message has to go out before they
            // are cleared below.
            WriteInt(s, hostIdentifier);
            Send(s);
        }
    }
    hostIdentifier = -1;
    gameType.clear();
    gameName.clear();
    comment.clear();
    registered = false;
}

void MasterServerInterface::ResetQueryPeer()
{
    peer->Shutdown(200);
    m_QueryPeerAttached = false;
}

void MasterServerInterface::QueryHostList(const std::string& type)
{
    // Updated even for a call that is then ignored, so repeated calls keep the idle rule in
    // ProcessFrame from closing the peer.
    lastQueryTime = s_Clock();
    // One query waits for the connection at a time; a second call is dropped together with its
    // game type.
    if (queryPending)
        return;
    if (type.empty())
    {
        ErrorString("Empty game type given in QueryHostList(), aborting query.");
        return;
    }
    gameType = type;
    if (!ResolveMasterServer())
        return;
    NetworkManager* manager = GetNetworkManager();
    // With a connection the query goes out at once. Otherwise the code below opens one, and
    // HandlePacket calls this method again with the stored type after the acceptance.
    if (peer->IsActive() && peer->IsConnected(masterServerAddress))
    {
        BitStream s;
        WriteByte(s, kQueryTable);
        s.WriteBytes(versionBytes, 3);
        WriteLimited(s, gameType, 32);
        s.Write0();
        WriteByte(s, 0);
        WriteByte(s, 0);
        WriteByte(s, 0);
        // Sent on the query peer directly, because Send would choose the game peer if that were
        // connected to the server too.
        peer->Send(s.Data().data(), (s.BitsWritten() + 7) / 8, NetKit::kHighPriority, NetKit::kReliableOrdered, 0, masterServerAddress);
        return;
    }
    if (!peer->Startup(1, 30, 0) && manager != nullptr)
        manager->SendToAllScripts(kOnFailedToConnectToMasterServer, -2);
    m_QueryPeerAttached = true;
    if (!peer->Connect(masterServerAddress.ToString(false).c_str(), masterServerAddress.port, "", 0))
    {
        if (peer->NumberOfConnections() >= peer->MaximumNumberOfPeers())
            ErrorString("Internal error while connecting to master server. Too many connected peers.");
        else
        {
            ErrorString("Internal error while attempting to connect to master server.");
            if (manager != nullptr)
                manager->SendToAllScripts(kOnFailedToConnectToMasterServer, -3);
        }
    }
    queryPending = true;
}

// ---------------------------------------------------------------------------------------
// Replies
// ---------------------------------------------------------------------------------------
bool MasterServerInterface::ReadTable(BitStream& s, std::vector<uint8_t>& types, std::vector<Row>& rows)
{
    // After a false return both vectors may be partly filled, so they are to be used only on true.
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
        // Types above kBinary are refused here, because the type later decides how a cell's bytes
        // are read.
        if (!s.ReadString(name) || !s.ReadBytes(&type, 1) || type > kBinary)
            return false;
        types.push_back(type);
    }
    int32_t rowCount = 0;
    // The 64 bits are a row's id and its cell count. A claim of 100 rows needs at least 6400 bits
    // left, so a false count fails before the reserve.
    if (!ReadInt(s, rowCount) || rowCount < 0 || rowCount > kMaxRows || static_cast<size_t>(rowCount) * 64 > s.BitsLeft())
        return false;
    rows.reserve(static_cast<size_t>(rowCount));
    for (int32_t r = 0; r < rowCount; ++r)
    {
        Row row;
        int32_t present = 0;
        if (!ReadInt(s, row.id) || !ReadInt(s, present) || present < 0 || present > columns)
            return false;
        // Rows are sparse: a slot is made for each column, but only the cells listed in the row
        // are filled. Those left out keep their initial state.
        row.cells.resize(static_cast<size_t>(columns));
        for (int32_t i = 0; i < present; ++i)
        {
            int32_t column = 0;
            bool empty = false;
            // Each cell names its own column, so cells may come in a different order; the index is
            // checked before it is used on the row and the types.
            if (!ReadInt(s, column) || column < 0 || column >= columns || !s.ReadBit(empty))
                return false;
            Cell& cell = row.cells[static_cast<size_t>(column)];
            // No value follows an empty cell, and it is not marked present.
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
                // Skips the padding that stands between the length and the raw bytes.
                AlignRead(s);
                // Compared with the bytes that remain before the resize, so an invented length
                // cannot claim memory.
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
    // The table is keyed by row id: its rows come in ascending id order whatever order they
    // arrived in, and a repeated id keeps the first row.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.id < b.id; });
    // unique only compares neighbours, so it depends on the sort above.
    rows.erase(std::unique(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.id == b.id; }), rows.end());
    return true;
}

void MasterServerInterface::ReadHostList(const NetKit::Packet& packet)
{
    NetworkManager* manager = GetNetworkManager();
    if (manager != nullptr)
        manager->NetworkInfo(nullptr, "Incoming host list query response from master server.");
    // Cleared before the reply is read: a reply that cannot be read leaves an empty list, and the
    // scripts still get event 4.
    hostList.clear();
    BitStream s(packet.data.data(), packet.data.size());
    uint8_t id = 0;
    s.ReadBytes(&id, 1);
    std::vector<uint8_t> types;
    std::vector<Row> rows;
    if (ReadTable(s, types, rows))
    {
        for (const Row& row : rows)
        {
            // A table with fewer columns than the host cells has rows that lack them.
            if (row.cells.size() <= 12)
            {
                ErrorString("Received malformed data in the host list from the master server\n");
                continue;
            }
            const std::vector<Cell>& c = row.cells;
            // A row needs a name, a non-empty address cell, a nonzero port and column 12; only the
            // comment may be missing. A bad row is skipped and the others are kept.
            if (!c[5].present || !c[9].present || c[9].binary.empty() || !c[10].present || c[10].number == 0 || !c[12].present)
            {
                ErrorString("Received malformed data in the host list from the master server\n");
                continue;
            }
            HostData host;
            // Columns 4 to 11 are the eight host cells in their own order: cell 0, NAT, is c[4]
            // and cell 6, the port, is c[10].
            host.useNat = static_cast<int32_t>(c[4].number);
            // Taken from the last type set here, not from the reply.
            host.gameType = gameType;
            host.gameName = c[5].text;
            host.connectedPlayers = static_cast<int32_t>(c[6].number);
            host.playerLimit = static_cast<int32_t>(c[7].number);
            host.passwordProtected = c[8].number != 0;
            host.port = static_cast<int32_t>(c[10].number);
            host.comment = c[11].present ? c[11].text : std::string();
            host.guid = c[12].text;
            const std::vector<uint8_t>& ip = c[9].binary;
            // The cell must hold whole slots: 32 bytes are two addresses, while 40 leave a
            // remainder of 8 and none are taken.
            if (ip.size() % kIPSlot != 0)
                ErrorString(FormatLogString("Malformed data inside IP information packet. Size was %f", static_cast<double>(ip.size())).c_str());
            else
                for (size_t at = 0; at < ip.size(); at += kIPSlot)
                {
                    const char* text = reinterpret_cast<const char*>(ip.data() + at);
                    // A slot filled to its last byte has no terminator, so the length is bounded
                    // by the slot size.
                    const std::string slot(text, strnlen(text, kIPSlot));
                    // An empty slot ends the list; slots after it are not looked at.
                    if (slot.empty())
                        break;
                    host.ip.push_back(slot);
                }
            hostList.push_back(std::move(host));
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
    // Steps over the id, so the cases below start reading at the message's own fields.
    s.ReadBytes(&skip, 1);
    switch (id)
    {
    case NetKit::kIdConnectionRequestAccepted:
        manager->NetworkInfo(nullptr, "Connected to master server at %s", packet.systemAddress.ToString().c_str());
        if (connecting)
        {
            // The registration the connection was opened for goes out now. The two-second guard
            // against repeated script calls is not applied: a redirect or a reconnection that
            // comes within it would otherwise leave the host unregistered.
            connecting = false;
            // Copies, because RegisterHostNow assigns its parameters to these same members.
            const std::string type = gameType, name = gameName, text = comment;
            RegisterHostNow(type, name, text);
        }
        if (queryPending)
        {
            // Must be false before the call, since QueryHostList returns at once while a query is
            // pending.
            queryPending = false;
            QueryHostList(std::string(gameType));
        }
        return;
    case NetKit::kIdConnectionAttemptFailed:
        ErrorString(FormatLogString("Failed to connect to master server at %s", packet.systemAddress.ToString().c_str()).c_str());
        manager->SendToAllScripts(kOnFailedToConnectToMasterServer, 15);
        connecting = registered = false;
        return;
    case NetKit::kIdAlreadyConnected:
        manager->NetworkError(nullptr, "Already connected to the master server, the server probably hasn't cleaned up because of an abrupt disconnection.");
        manager->SendToAllScripts(kOnFailedToConnectToMasterServer, 16);
        queryPending = false;
        return;
    case NetKit::kIdDisconnectionNotification:
        manager->NetworkInfo(nullptr, "Disconnected from master server");
        manager->SendToAllScripts(kOnDisconnectedFromMasterServer, 19);
        queryPending = false;
        return;
    case NetKit::kIdConnectionLost:
        if (manager->IsServer())
        {
            manager->NetworkInfo(nullptr, "Lost connection to master server, reconnecting and resending host info");
            // With the flags reset, SendHostUpdate starts a new connection, and the stored
            // registration is sent when the server accepts it.
            connecting = registered = false;
            SendHostUpdate();
        }
        else
        {
            ErrorString("Connection with master server lost");
            manager->SendToAllScripts(kOnDisconnectedFromMasterServer, 20);
            queryPending = false;
        }
        return;
    case 22:
        ErrorString("Temporarily banned from the master server");
        manager->SendToAllScripts(kOnFailedToConnectToMasterServer, 22);
        return;
    // Takes the whole packet and builds a stream of its own, so it skips the id byte again.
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
        // From here on host updates carry this number, and UnregisterHost uses it to name the row.
        hostIdentifier = identifier;
        return;
    }
    case kRedirect:
    {
        SystemAddress master, facilitator;
        // Both addresses must be readable before anything changes; a cut-off redirect is ignored
        // as a whole.
        if (!NetworkManager::ReadAddressField(s, master) || !NetworkManager::ReadAddressField(s, facilitator))
            return;
        manager->ChangeFacilitator(facilitator);
        manager->SetOldMasterServerAddress(masterServerAddress);
        // Kept because the member is overwritten next, while closing the connection still needs
        // the former address.
        const SystemAddress old = masterServerAddress;
        masterServerAddress = master;
        connecting = registered = false;
        if (manager->IsServer())
        {
            manager->GetPeer().CloseConnection(old, true);
            manager->NetworkInfo(nullptr, "Redirecting master server host updates to %s", master.ToString().c_str());
            manager->NetworkInfo(nullptr, "Changing facilitator location to %s", facilitator.ToString().c_str());
            // The new address is already binary, so no host name is looked up; the game peer
            // connects to it and registers on acceptance.
            SendHostUpdate();
        }
        else
        {
            manager->NetworkInfo(nullptr, "Redirecting master server host list queries to %s", master.ToString().c_str());
            manager->NetworkInfo(nullptr, "Changing facilitator location to %s", facilitator.ToString().c_str());
            // The query peer is closed and the pending flag cleared so that QueryHostList opens a
            // connection to the new address instead of returning early.
            peer->Shutdown(200);
            m_QueryPeerAttached = false;
            queryPending = false;
            QueryHostList(std::string(gameType));
        }
        return;
    }
    case kText:
    {
        int32_t length = 0;
        // The length must be at least 1 and fit in what remains, which is settled before the
        // string is allocated.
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
