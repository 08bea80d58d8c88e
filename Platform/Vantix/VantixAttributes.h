// Attribute classes that serialization, JSON and the scripting bridge test for. An attribute's
// one text argument (a former name, a JSON member name, a default value) is kept in the metadata
// record (RtAttribute::text), not in an instance.
#pragma once

#include "Platform/Vantix/VantixObject.h"

namespace Vantix
{
#define VANTIX_DECLARE_ATTRIBUTE(Name) \
    struct Name : System::Attribute    \
    {                                  \
        VANTIX_OBJECT(Name);           \
    }
// "System"
VANTIX_DECLARE_ATTRIBUTE(SerializableAttribute);
VANTIX_DECLARE_ATTRIBUTE(NonSerializedAttribute);
// "System.ComponentModel": DefaultValue("text") for JSON's declared defaults
VANTIX_DECLARE_ATTRIBUTE(DefaultValueAttribute);
// "ZavelEngine" (engine assembly), for script-field serialization
VANTIX_DECLARE_ATTRIBUTE(SerializeField);
VANTIX_DECLARE_ATTRIBUTE(SerializePrivateVariables);
VANTIX_DECLARE_ATTRIBUTE(HideInInspector);
VANTIX_DECLARE_ATTRIBUTE(SharedBetweenAnimatorsAttribute);
// "ZavelEngine.Serialization": FormerlySerializedAs("oldName")
VANTIX_DECLARE_ATTRIBUTE(FormerlySerializedAsAttribute);
// "Vantix.Json": JsonProperty("name"), JsonIgnore
VANTIX_DECLARE_ATTRIBUTE(JsonPropertyAttribute);
VANTIX_DECLARE_ATTRIBUTE(JsonIgnoreAttribute);
#undef VANTIX_DECLARE_ATTRIBUTE
} // namespace Vantix
