// RPC reception on scripts: the callback every script RPC name is registered with, the relay of
// calls addressed to one player, and the dispatch to the scripts of the view's game object with
// the wire arguments matched to the method's parameters. Main thread only.
//
// Arguments: bool 1 bit; int and float 32 bits big-endian; string in the kit's string form;
// NetworkPlayer its index; NetworkViewID its compact form; Vector3 and Quaternion 3 and 4 floats;
// a NetworkMessageInfo parameter is filled, not read. Arrays of bool, byte, int, float,
// NetworkPlayer, NetworkViewID, Vector3 and Quaternion carry a 32-bit count and then their
// elements one by one in the forms above (big-endian, whatever the host), the count checked
// against what the payload holds; arrays of strings or other references never travel.
#pragma once

#include <cstdint>
#include <string>

#include "Platform/NetKit/NetKit.h"
#include "Runtime/Networking/NetworkViewID.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Scripting/ScriptingTypes.h"

class CodeBehaviour;
class NetworkManager;
class NetworkView;
struct NetworkMessageInfo;
namespace Networking { class BitStream; }

// Registers a script RPC name with the manager's peer (the slot-13 manager when none is given).
void RegisterRPCName(const char* name, NetworkManager* manager = nullptr);
// Installs RegisterRPCName as the hook the scripting side calls for each RPC method it finds.
void InstallRPCNameRegistration();
void RemoveRPCNameRegistration();

void ReceiveRPC(NetKit::RPCParameters* call);
// `senderPlayer` is the calling player's index; `timestampMs` the sender's kit time (0: none).
void InvokeRPCOnGameObject(GameObject& go, const std::string& name, Networking::BitStream& payload, int32_t senderPlayer,
                           const Networking::NetworkViewID& viewID, uint64_t timestampMs, NetworkView& view);
// 1 with the method, 0 when the script has none of that name, -1 on error (reported).
int FindRPCMethod(Component& script, const char* name, NetworkView& view, ScriptingMethod& method);
bool InvokeRPCMethod(CodeBehaviour& script, ScriptingMethod method, Networking::BitStream& payload, int32_t senderPlayer,
                     const Networking::NetworkViewID& viewID, uint64_t timestampMs, NetworkView& view);
// Calls the script's method of that name taking a NetworkMessageInfo (or nothing); false when the
// script has none.
bool InvokeNetworkMessageMethod(CodeBehaviour& script, const char* name, const NetworkMessageInfo& info);
