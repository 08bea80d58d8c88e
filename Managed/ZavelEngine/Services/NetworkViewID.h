// The value methods of the legacy network view identifier (its meaning is the networking
// module's), and the clock that turns a date into Unix milliseconds for analytics time stamps.
#pragma once

#include <cstdint>

#include "Platform/Vantix/VantixObject.h"
#include "Platform/Vantix/VantixString.h"
#include "Platform/Vantix/VantixTime.h"

namespace ZavelEngine
{
using Vantix::Ref;

// A player of the legacy network session, by index (its queries: Networking/NetworkTypes.cpp).
struct NetworkPlayer
{
    VANTIX_STRUCT(NetworkPlayer);
    VANTIX_FIELD(int32_t, index) = 0;

    Vantix::StringRef get_ipAddress() const;
    int32_t get_port() const;
    Vantix::StringRef get_guid() const;
    Vantix::StringRef get_externalIP() const;
    int32_t get_externalPort() const;
    static NetworkPlayer unassigned() { return NetworkPlayer{-1}; }
    // The public constructor (address and port): scripts cannot make a player of their own, so
    // it logs an error and gives the player with index 0.
    static NetworkPlayer Create(Vantix::StringRef ip, int32_t port);
    static bool OperatorEquals(NetworkPlayer lhs, NetworkPlayer rhs) { return lhs.index == rhs.index; }
    static bool OperatorNotEquals(NetworkPlayer lhs, NetworkPlayer rhs) { return lhs.index != rhs.index; }
    bool Equals(Ref<System::Object> other) const;
    int32_t GetHashCode() const { return index; }
    Vantix::StringRef ToString() const;
};

// Three values only the networking module interprets; passed to it by address.
struct NetworkViewID
{
    VANTIX_STRUCT(NetworkViewID);
    VANTIX_FIELD(int32_t, a, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(int32_t, b, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(int32_t, c, Vantix::kFieldPrivate) = 0;

    int32_t GetHashCode() const { return a ^ b ^ c; }
    // The id no view has (the engine's all-zero id).
    static NetworkViewID unassigned();
    // False for anything but a boxed identifier, without asking the engine.
    bool Equals(Ref<System::Object> other) const;
    static bool OperatorEquals(NetworkViewID lhs, NetworkViewID rhs);
    static bool OperatorNotEquals(NetworkViewID lhs, NetworkViewID rhs) { return !OperatorEquals(lhs, rhs); }
    bool get_isMine() const;
    NetworkPlayer get_owner() const;
    Vantix::StringRef ToString() const;
};

struct UnixEpochClock : System::Object
{
    VANTIX_OBJECT(UnixEpochClock);
    static Vantix::DateTime unixEpoch();
    // Whole milliseconds from the epoch to the date taken as UTC, rounded half to even;
    // OverflowException past the 64-bit range.
    static int64_t MillisecondsSinceEpoch(Vantix::DateTime date);
};
} // namespace ZavelEngine
