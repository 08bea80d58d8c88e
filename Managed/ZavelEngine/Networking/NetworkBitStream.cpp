/*
 * Passes each value by address to an internal call on the native packer, so one Serialize call
 * serves both directions: the engine reads the variable when writing the stream and fills it when
 * reading. Every public method runs Check before its internal call, NetworkPlayer's overload by
 * way of the integer one. Values whose managed form differs from what the call takes, such as bool
 * and strings, go through a local and are copied back afterwards.
 */
#include "Managed/ZavelEngine/Networking/NetworkBitStream.h"

#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"

using namespace Vantix;

namespace ZavelEngine
{
void BitStream::Check() const
{
    // The internal calls receive this object and not the packer, so a cleared stream has to be
    // stopped here, before the engine reads m_Ptr.
    if (m_Ptr == nullptr)
        ThrowNew(ClassOf<System::NullReferenceException>(), "CHECK_PTR");
}

void BitStream::Serialize(bool& value)
{
    Check();
    // The call takes a 32-bit integer, so true goes out as 1 and false as 0. On the way back any
    // non-zero number becomes true. Passing the bool's own address would let the engine write four
    // bytes over it.
    int32_t v = value ? 1 : 0;
    VANTIX_ICALL(void (*)(BitStream*, int32_t*), "ZavelEngine.BitStream::Serializeb(System.Int32&)")(this, &v);
    value = v != 0;
}

void BitStream::Serialize(char16_t& value)
{
    Check();
    VANTIX_ICALL(void (*)(BitStream*, char16_t*), "ZavelEngine.BitStream::Serializec(System.Char&)")(this, &value);
}

void BitStream::Serialize(int16_t& value)
{
    Check();
    VANTIX_ICALL(void (*)(BitStream*, int16_t*), "ZavelEngine.BitStream::Serializes(System.Int16&)")(this, &value);
}

void BitStream::Serialize(int32_t& value)
{
    Check();
    VANTIX_ICALL(void (*)(BitStream*, int32_t*), "ZavelEngine.BitStream::Serializei(System.Int32&)")(this, &value);
}

void BitStream::Serialize(float& value, float maxDelta)
{
    Check();
    VANTIX_ICALL(void (*)(BitStream*, float*, float), "ZavelEngine.BitStream::Serializef(System.Single&,System.Single)")(this, &value,
                                                                                                                     maxDelta);
}

void BitStream::Serialize(Quaternion& value, float maxDelta)
{
    Check();
    VANTIX_ICALL(void (*)(BitStream*, Quaternion*, float),
                 "ZavelEngine.BitStream::INTERNAL_CALL_Serializeq(ZavelEngine.BitStream,ZavelEngine.Quaternion&,System.Single)")(
        this, &value, maxDelta);
}

void BitStream::Serialize(Vector3& value, float maxDelta)
{
    Check();
    VANTIX_ICALL(void (*)(BitStream*, Vector3*, float),
                 "ZavelEngine.BitStream::INTERNAL_CALL_Serializev(ZavelEngine.BitStream,ZavelEngine.Vector3&,System.Single)")(
        this, &value, maxDelta);
}

void BitStream::Serialize(NetworkPlayer& value)
{
    // A player travels as its index alone. The integer overload makes the check, so none is needed
    // here.
    Serialize(value.index);
}

void BitStream::Serialize(NetworkViewID& value)
{
    Check();
    VANTIX_ICALL(void (*)(BitStream*, NetworkViewID*),
                 "ZavelEngine.BitStream::INTERNAL_CALL_Serializen(ZavelEngine.BitStream,ZavelEngine.NetworkViewID&)")(this, &value);
}

void BitStream::Serialize(StringRef& value)
{
    Check();
    // The engine may put a different string in this slot, so it gets the address of a plain object
    // pointer, and the reference is rebuilt from whatever the slot holds after the call. Without
    // that last assignment a string read from the stream would be lost.
    RtObject* text = reinterpret_cast<RtObject*>(value.Get());
    VANTIX_ICALL(void (*)(BitStream*, RtObject**), "ZavelEngine.BitStream::Serialize(System.String&)")(this, &text);
    value = StringRef(reinterpret_cast<System::String*>(text));
}

bool BitStream::get_isReading()
{
    Check();
    // The native side answers with a 32-bit integer; any non-zero value counts as true.
    return VANTIX_ICALL(int32_t (*)(BitStream*), "ZavelEngine.BitStream::get_isReading()")(this) != 0;
}

bool BitStream::get_isWriting()
{
    Check();
    return VANTIX_ICALL(int32_t (*)(BitStream*), "ZavelEngine.BitStream::get_isWriting()")(this) != 0;
}
} // namespace ZavelEngine

VANTIX_DEFINE(ZavelEngine::BitStream, System::Object, "ZavelEngine.dll", "ZavelEngine", "BitStream", kTypePublic | kTypeSealed)
{
    VANTIX_PROPERTY(isReading);
    VANTIX_PROPERTY(isWriting);
}

void RegisterZavelEngineBitStreamClasses() { RegisterManagedClass<ZavelEngine::BitStream>(); }
