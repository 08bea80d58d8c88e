// Internal calls of the managed legacy networking types: ZavelEngine.BitStream over the state
// packer the engine hands a script for one serialisation call (its first field), and the view
// id's value calls. No network session exists yet, so no view id is this peer's and owners are
// the unassigned player.
#include <string>

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Networking/NetworkViewID.h"
#include "Runtime/Networking/StatePacker.h"
#include "Runtime/Scripting/ScriptingApi.h"

using Networking::NetworkViewID;
using Networking::StatePacker;

namespace
{
static_assert(sizeof(NetworkViewID) == 12, "the managed view id's layout");

// The packer pointer is the wrapper's first field (after the 16-byte header); the managed side
// refuses a cleared pointer before it calls.
StatePacker& Packer(RtObject* self)
{
    return **reinterpret_cast<StatePacker**>(reinterpret_cast<char*>(self) + 16);
}

void Icall_Serializeb(RtObject* self, int32_t* value)
{
    bool b = *value != 0;
    Packer(self).SerializeBool(b);
    *value = b ? 1 : 0;
}
void Icall_Serializec(RtObject* self, uint16_t* value)
{
    uint8_t low = static_cast<uint8_t>(*value & 0xFF);
    Packer(self).SerializeByte(low);
    *value = static_cast<uint16_t>((*value & 0xFF00) | low);
}
void Icall_Serializes(RtObject* self, int16_t* value) { Packer(self).SerializeShort(*value); }
void Icall_Serializei(RtObject* self, int32_t* value) { Packer(self).SerializeInt(*value); }
void Icall_Serializef(RtObject* self, float* value, float maxDelta) { Packer(self).SerializeFloat(*value, maxDelta); }
void Icall_Serializeq(RtObject* self, Quaternionf* value, float maxDelta) { Packer(self).SerializeQuaternion(*value, maxDelta); }
void Icall_Serializev(RtObject* self, Vector3f* value, float maxDelta) { Packer(self).SerializeVector3(*value, maxDelta); }
void Icall_Serializen(RtObject* self, NetworkViewID* value) { Packer(self).SerializeViewID(*value); }
void Icall_SerializeString(RtObject* self, ScriptingStringPtr* value)
{
    StatePacker& p = Packer(self);
    std::string text = p.IsWriting() && *value != nullptr ? Scripting::StringToUTF8(*value) : std::string();
    p.SerializeString(text);
    if (p.IsReading())
        *value = Scripting::NewStringWithLength(text.data(), static_cast<int32_t>(text.size()));
}
int32_t Icall_IsReading(RtObject* self) { return Packer(self).IsReading() ? 1 : 0; }
int32_t Icall_IsWriting(RtObject* self) { return Packer(self).IsWriting() ? 1 : 0; }

void Icall_Unassigned(NetworkViewID* out) { *out = NetworkViewID(); }
int32_t Icall_Compare(NetworkViewID* a, NetworkViewID* b) { return *a == *b ? 1 : 0; }
ScriptingStringPtr Icall_GetString(NetworkViewID* id) { return Scripting::NewString(id->ToString().c_str()); }
int32_t Icall_IsMine(NetworkViewID*) { return 0; }
void Icall_GetOwner(NetworkViewID*, int32_t* player) { *player = -1; }
} // namespace

void RegisterNetworkingInternalCalls()
{
    struct Entry
    {
        const char* name;
        const void* fn;
    };
    const Entry entries[] = {
        {"ZavelEngine.BitStream::Serializeb", reinterpret_cast<const void*>(&Icall_Serializeb)},
        {"ZavelEngine.BitStream::Serializec", reinterpret_cast<const void*>(&Icall_Serializec)},
        {"ZavelEngine.BitStream::Serializes", reinterpret_cast<const void*>(&Icall_Serializes)},
        {"ZavelEngine.BitStream::Serializei", reinterpret_cast<const void*>(&Icall_Serializei)},
        {"ZavelEngine.BitStream::Serializef", reinterpret_cast<const void*>(&Icall_Serializef)},
        {"ZavelEngine.BitStream::INTERNAL_CALL_Serializeq", reinterpret_cast<const void*>(&Icall_Serializeq)},
        {"ZavelEngine.BitStream::INTERNAL_CALL_Serializev", reinterpret_cast<const void*>(&Icall_Serializev)},
        {"ZavelEngine.BitStream::INTERNAL_CALL_Serializen", reinterpret_cast<const void*>(&Icall_Serializen)},
        {"ZavelEngine.BitStream::Serialize", reinterpret_cast<const void*>(&Icall_SerializeString)},
        {"ZavelEngine.BitStream::get_isReading", reinterpret_cast<const void*>(&Icall_IsReading)},
        {"ZavelEngine.BitStream::get_isWriting", reinterpret_cast<const void*>(&Icall_IsWriting)},
        {"ZavelEngine.NetworkViewID::INTERNAL_get_unassigned", reinterpret_cast<const void*>(&Icall_Unassigned)},
        {"ZavelEngine.NetworkViewID::INTERNAL_CALL_Internal_Compare", reinterpret_cast<const void*>(&Icall_Compare)},
        {"ZavelEngine.NetworkViewID::INTERNAL_CALL_Internal_GetString", reinterpret_cast<const void*>(&Icall_GetString)},
        {"ZavelEngine.NetworkViewID::INTERNAL_CALL_Internal_IsMine", reinterpret_cast<const void*>(&Icall_IsMine)},
        {"ZavelEngine.NetworkViewID::INTERNAL_CALL_Internal_GetOwner", reinterpret_cast<const void*>(&Icall_GetOwner)},
    };
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}
