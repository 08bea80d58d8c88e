#include "Platform/Vantix/VantixAttributes.h"

#define VANTIX_DEFINE_ATTRIBUTE(Name, Image, Ns) \
    VANTIX_DEFINE(Vantix::Name, System::Attribute, Image, Ns, #Name, Vantix::kTypePublic | Vantix::kTypeSealed) {}

VANTIX_DEFINE_ATTRIBUTE(SerializableAttribute, "mscorlib.dll", "System")
VANTIX_DEFINE_ATTRIBUTE(NonSerializedAttribute, "mscorlib.dll", "System")
VANTIX_DEFINE_ATTRIBUTE(DefaultValueAttribute, "mscorlib.dll", "System.ComponentModel")
VANTIX_DEFINE_ATTRIBUTE(SerializeField, "ZavelEngine.dll", "ZavelEngine")
VANTIX_DEFINE_ATTRIBUTE(SerializePrivateVariables, "ZavelEngine.dll", "ZavelEngine")
VANTIX_DEFINE_ATTRIBUTE(HideInInspector, "ZavelEngine.dll", "ZavelEngine")
VANTIX_DEFINE_ATTRIBUTE(SharedBetweenAnimatorsAttribute, "ZavelEngine.dll", "ZavelEngine")
VANTIX_DEFINE_ATTRIBUTE(FormerlySerializedAsAttribute, "ZavelEngine.dll", "ZavelEngine.Serialization")
VANTIX_DEFINE_ATTRIBUTE(JsonPropertyAttribute, "mscorlib.dll", "Vantix.Json")
VANTIX_DEFINE_ATTRIBUTE(JsonIgnoreAttribute, "mscorlib.dll", "Vantix.Json")
