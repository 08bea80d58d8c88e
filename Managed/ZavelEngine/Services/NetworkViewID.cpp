#include "Managed/ZavelEngine/Services/NetworkViewID.h"

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Vantix;

namespace ZavelEngine
{
namespace
{
bool Compare(NetworkViewID* lhs, NetworkViewID* rhs)
{
    return VANTIX_ICALL(int32_t (*)(NetworkViewID*, NetworkViewID*),
                        "ZavelEngine.NetworkViewID::INTERNAL_CALL_Internal_Compare(ZavelEngine.NetworkViewID&,ZavelEngine.NetworkViewID&)")(
               lhs, rhs) != 0;
}
} // namespace

bool NetworkViewID::Equals(Ref<System::Object> other) const
{
    RtObject* o = reinterpret_cast<RtObject*>(other.Get());
    if (o == nullptr || o->klass != ClassOf<NetworkViewID>())
        return false;
    NetworkViewID self = *this;
    return Compare(&self, static_cast<NetworkViewID*>(UnboxRaw(o)));
}
NetworkViewID NetworkViewID::unassigned()
{
    NetworkViewID id;
    VANTIX_ICALL(void (*)(NetworkViewID*), "ZavelEngine.NetworkViewID::INTERNAL_get_unassigned(ZavelEngine.NetworkViewID&)")(&id);
    return id;
}
bool NetworkViewID::OperatorEquals(NetworkViewID lhs, NetworkViewID rhs) { return Compare(&lhs, &rhs); }
bool NetworkViewID::get_isMine() const
{
    NetworkViewID self = *this;
    return VANTIX_ICALL(int32_t (*)(NetworkViewID*), "ZavelEngine.NetworkViewID::INTERNAL_CALL_Internal_IsMine(ZavelEngine.NetworkViewID&)")(
               &self) != 0;
}
NetworkPlayer NetworkViewID::get_owner() const
{
    NetworkViewID self = *this;
    NetworkPlayer owner;
    VANTIX_ICALL(void (*)(NetworkViewID*, NetworkPlayer*),
                 "ZavelEngine.NetworkViewID::INTERNAL_CALL_Internal_GetOwner(ZavelEngine.NetworkViewID&,ZavelEngine.NetworkPlayer&)")(&self, &owner);
    return owner;
}
StringRef NetworkViewID::ToString() const
{
    NetworkViewID self = *this;
    return StringRef(reinterpret_cast<System::String*>(
        VANTIX_ICALL(RtObject* (*)(NetworkViewID*), "ZavelEngine.NetworkViewID::INTERNAL_CALL_Internal_GetString(ZavelEngine.NetworkViewID&)")(&self)));
}

DateTime UnixEpochClock::unixEpoch()
{
    static const DateTime s_Epoch(1970, 1, 1, 0, 0, 0, 0, DateTimeKind::Utc);
    return s_Epoch;
}

int64_t UnixEpochClock::MillisecondsSinceEpoch(DateTime date)
{
    const DateTime utc = date.ToUniversalTime();
    const int64_t ticks = ManagedMath::CheckedAdd(utc.Ticks(), -unixEpoch().Ticks());
    return ManagedMath::CheckedToInt64(ManagedMath::Round(TimeSpan::FromTicks(ticks).TotalMilliseconds()));
}
} // namespace ZavelEngine

using namespace ZavelEngine;

VANTIX_DEFINE_STRUCT(ZavelEngine::NetworkPlayer, "ZavelEngine.dll", "ZavelEngine", "NetworkPlayer") {}
VANTIX_DEFINE_STRUCT(ZavelEngine::NetworkViewID, "ZavelEngine.dll", "ZavelEngine", "NetworkViewID") {}
VANTIX_DEFINE(ZavelEngine::UnixEpochClock, System::Object, "ZavelEngine.dll", "ZavelEngine", "UnixEpochClock", kTypePublic | kTypeSealed) {}
