// The class library's classes (I/O, text, exceptions added with them), registered at start-up
// with the runtime's own so lookups by name find them before first use.
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixIO.h"

namespace Vantix
{
void RegisterLibraryClasses()
{
    RegisterManagedClass<System::UriFormatException>();
    RegisterManagedClass<System::IO::IOException>();
    RegisterManagedClass<System::IO::EndOfStreamException>();
    RegisterManagedClass<System::IO::MemoryStream>();
    RegisterManagedClass<System::IO::BinaryWriter>();
    RegisterManagedClass<System::IO::BinaryReader>();
    KeyValuePairDefinition();
    EqualityComparerDefinition();
}
} // namespace Vantix
