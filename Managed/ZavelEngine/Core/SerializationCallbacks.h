// ZavelEngine.ISerializationCallbackReceiver: a class that implements it hears before its fields
// are written (OnBeforeSerialize) and after they were read (OnAfterDeserialize); the engine's
// script-field serializer calls both through the interface.
#pragma once

#include "Platform/Vantix/VantixObject.h"

namespace ZavelEngine
{
struct ISerializationCallbackReceiver : System::Object
{
    VANTIX_INTERFACE(ISerializationCallbackReceiver);
    VANTIX_ABSTRACT(void, OnBeforeSerialize, ());
    VANTIX_ABSTRACT(void, OnAfterDeserialize, ());
};
} // namespace ZavelEngine
