/*
 * Registers the serialization callback interface with the runtime; its body is empty.
 */
#include "Managed/ZavelEngine/Core/SerializationCallbacks.h"

VANTIX_DEFINE_INTERFACE(ZavelEngine::ISerializationCallbackReceiver, "ZavelEngine.dll", "ZavelEngine", "ISerializationCallbackReceiver") {}
