// Attribute classes that serialization, JSON and the scripting bridge test for. An attribute's
// one text argument (a former name, a JSON member name, a default value) is kept in the metadata
// record (RtAttribute::text); the former-name and obsolete attributes also hold it in their
// instance, which reflection hands out.
#pragma once

#include "Platform/Vantix/VantixObject.h"
#include "Platform/Vantix/VantixString.h"

namespace Vantix
{
#define VANTIX_DECLARE_ATTRIBUTE(Name) \
    struct Name : System::Attribute    \
    {                                  \
        VANTIX_OBJECT(Name);           \
    }
// "System"
VANTIX_DECLARE_ATTRIBUTE(SerializableAttribute);
// Obsolete("message"): the message is the attribute's property and also stays in the record.
struct ObsoleteAttribute : System::Attribute
{
    VANTIX_OBJECT(ObsoleteAttribute);
    VANTIX_FIELD(Ref<System::String>, m_message, kFieldPrivate);
    ObsoleteAttribute() = default;
    explicit ObsoleteAttribute(const char* message);
    Ref<System::String> get_Message() const { return m_message; }
};
VANTIX_DECLARE_ATTRIBUTE(NonSerializedAttribute);
// "System.ComponentModel": DefaultValue("text") for JSON's declared defaults
VANTIX_DECLARE_ATTRIBUTE(DefaultValueAttribute);
// "ZavelEngine" (engine assembly), for script-field serialization
VANTIX_DECLARE_ATTRIBUTE(SerializeField);
VANTIX_DECLARE_ATTRIBUTE(SerializePrivateVariables);
VANTIX_DECLARE_ATTRIBUTE(HideInInspector);
VANTIX_DECLARE_ATTRIBUTE(SharedBetweenAnimatorsAttribute);
#undef VANTIX_DECLARE_ATTRIBUTE
// "ZavelEngine.Serialization": FormerlySerializedAs("oldName"). The serializers read the name
// from the metadata record; reflection hands out an instance that holds it too.
struct FormerlySerializedAsAttribute : System::Attribute
{
    VANTIX_OBJECT(FormerlySerializedAsAttribute);
    VANTIX_FIELD(Ref<System::String>, m_oldName, kFieldPrivate);
    FormerlySerializedAsAttribute() = default;
    explicit FormerlySerializedAsAttribute(const char* oldName);
    Ref<System::String> get_oldName() const { return m_oldName; }
};
#define VANTIX_DECLARE_ATTRIBUTE(Name) \
    struct Name : System::Attribute    \
    {                                  \
        VANTIX_OBJECT(Name);           \
    }
// "Vantix.Json": JsonProperty("name"), JsonIgnore
VANTIX_DECLARE_ATTRIBUTE(JsonPropertyAttribute);
VANTIX_DECLARE_ATTRIBUTE(JsonIgnoreAttribute);
#undef VANTIX_DECLARE_ATTRIBUTE
} // namespace Vantix
