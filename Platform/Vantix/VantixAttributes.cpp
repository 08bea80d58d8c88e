/*
 * Registers the attribute classes under the image and namespace that managed code knows them by.
 * Most use a local macro with an empty body; those with a property or an attribute of their own
 * are written out with VANTIX_DEFINE.
 */
#include "Platform/Vantix/VantixAttributes.h"

#include "Platform/Vantix/VantixString.h"

// Turns the C text into a managed string held by the instance.
Vantix::ObsoleteAttribute::ObsoleteAttribute(const char* message) : m_message(System::String::New(message)) {}
Vantix::FormerlySerializedAsAttribute::FormerlySerializedAsAttribute(const char* oldName) : m_oldName(System::String::New(oldName)) {}

// #Name makes the struct's name the managed class name too, so renaming the struct changes what
// lookups by name find.
#define VANTIX_DEFINE_ATTRIBUTE(Name, Image, Ns) \
    VANTIX_DEFINE(Vantix::Name, System::Attribute, Image, Ns, #Name, Vantix::kTypePublic | Vantix::kTypeSealed) {}

VANTIX_DEFINE_ATTRIBUTE(SerializableAttribute, "mscorlib.dll", "System")
VANTIX_DEFINE_ATTRIBUTE(NonSerializedAttribute, "mscorlib.dll", "System")
VANTIX_DEFINE_ATTRIBUTE(DefaultValueAttribute, "mscorlib.dll", "System.ComponentModel")
VANTIX_DEFINE_ATTRIBUTE(SerializeField, "ZavelEngine.dll", "ZavelEngine")
VANTIX_DEFINE(Vantix::ObsoleteAttribute, System::Attribute, "mscorlib.dll", "System", "ObsoleteAttribute", Vantix::kTypePublic | Vantix::kTypeSealed)
{
    VANTIX_PROPERTY(Message);
}
VANTIX_DEFINE(Vantix::SerializePrivateVariables, System::Attribute, "ZavelEngine.dll", "ZavelEngine", "SerializePrivateVariables",
              Vantix::kTypePublic | Vantix::kTypeSealed)
{
    // This attribute class itself carries an Obsolete attribute.
    b.Attr(Vantix::Attr<Vantix::ObsoleteAttribute>("Use SerializeField on the private variables that you want to be serialized instead"));
}
VANTIX_DEFINE_ATTRIBUTE(HideInInspector, "ZavelEngine.dll", "ZavelEngine")
VANTIX_DEFINE_ATTRIBUTE(SharedBetweenAnimatorsAttribute, "ZavelEngine.dll", "ZavelEngine")
VANTIX_DEFINE(Vantix::FormerlySerializedAsAttribute, System::Attribute, "ZavelEngine.dll", "ZavelEngine.Serialization",
              "FormerlySerializedAsAttribute", Vantix::kTypePublic | Vantix::kTypeSealed)
{
    // The lower-case name matches the getter get_oldName.
    VANTIX_PROPERTY(oldName);
}
VANTIX_DEFINE_ATTRIBUTE(JsonPropertyAttribute, "mscorlib.dll", "Vantix.Json")
VANTIX_DEFINE_ATTRIBUTE(JsonIgnoreAttribute, "mscorlib.dll", "Vantix.Json")
