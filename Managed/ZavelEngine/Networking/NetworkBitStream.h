// ZavelEngine.BitStream: what a script's state serialisation writes to or reads from. The engine
// sets the native packer before the call and clears it after; a cleared stream raises
// NullReferenceException "CHECK_PTR".
#pragma once

#include "Managed/ZavelEngine/Math/Quaternion.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Managed/ZavelEngine/Services/NetworkViewID.h"
#include "Platform/Vantix/VantixString.h"

namespace ZavelEngine
{
struct BitStream : System::Object
{
    VANTIX_OBJECT(BitStream);
    VANTIX_FIELD(void*, m_Ptr, Vantix::kFieldPrivate) = nullptr; // read by the engine: the first field

    static constexpr float kDefaultMaxDelta = 1e-5f;

    void Serialize(bool& value);
    void Serialize(char16_t& value); // the low byte only
    void Serialize(int16_t& value);
    void Serialize(int32_t& value);
    void Serialize(float& value, float maxDelta = kDefaultMaxDelta);
    void Serialize(Quaternion& value, float maxDelta = kDefaultMaxDelta);
    void Serialize(Vector3& value, float maxDelta = kDefaultMaxDelta);
    void Serialize(NetworkPlayer& value);
    void Serialize(NetworkViewID& value);
    void Serialize(Vantix::StringRef& value);
    bool get_isReading();
    bool get_isWriting();

private:
    void Check() const;
};
} // namespace ZavelEngine

void RegisterZavelEngineBitStreamClasses();
