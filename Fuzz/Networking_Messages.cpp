// The network manager's message decoder on untrusted packets: every engine and kit message id,
// dispatched to a running server and to a peer that is neither server nor client, from a sender
// address taken from the input; plus the named-call decoder and the master server's reply table.
// Nothing may crash, hang or grow without bound.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Platform/NetKit/NetKit.h"
#include "Runtime/Networking/BitStream.h"
#include "Runtime/Networking/MasterServerInterface.h"
#include "Runtime/Networking/NetworkManager.h"
#include "Runtime/Networking/NetworkingModule.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/ObjectModule.h"

namespace
{
NetworkManager* s_Server = nullptr;
NetworkManager* s_Idle = nullptr;

void Setup()
{
    ClassRegistry::StaticInitialize();
    QueueObjectModelClassRegistrations();
    QueueNetworkingClassRegistrations();
    RegisterQueuedObjectModelClasses();
    s_Server = static_cast<NetworkManager*>(ClassRegistry::CreateObject(NetworkManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    s_Idle = static_cast<NetworkManager*>(ClassRegistry::CreateObject(NetworkManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    s_Server->SetDebugLevel(-1); // the decoder's logging is not under test
    s_Idle->SetDebugLevel(-1);
    if (s_Server->InitializeServer(8, 0) != 0)
        abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (s_Server == nullptr)
        Setup();
    if (size < 8)
        return 0;
    NetKit::Packet packet;
    packet.systemAddress.binaryAddress = static_cast<uint32_t>(data[1]) | 0x7F000000u;
    packet.systemAddress.port = static_cast<uint16_t>(data[2] | data[3] << 8);
    packet.systemAddress.systemIndex = 0;
    packet.guid.g = data[4];
    packet.data.assign(data + 5, data + size);
    packet.bitSize = packet.data.size() * 8;

    (data[0] & 1 ? s_Server : s_Idle)->DispatchPacket(packet);
    // Players registered by init requests are forgotten again so the state stays bounded.
    if (s_Server->GetConnectionCount() > 16 || s_Server->GetRPCBuffer().size() > 64)
    {
        s_Server->Disconnect(0, false);
        if (s_Server->InitializeServer(8, 0) != 0)
            abort();
    }

    NetKit::DecodedRPC call;
    NetKit::DecodeRPC(packet.data.data(), packet.data.size(), call);
    Networking::BitStream table(packet.data.data(), packet.data.size());
    std::vector<uint8_t> types;
    std::vector<MasterServerInterface::Row> rows;
    if (MasterServerInterface::ReadTable(table, types, rows))
        for (const MasterServerInterface::Row& row : rows)
            if (row.cells.size() != types.size())
                abort();
    return 0;
}
