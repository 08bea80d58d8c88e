// The class library's classes (I/O, text, exceptions added with them), registered at start-up
// with the runtime's own so lookups by name find them before first use.
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixIO.h"
#include "Platform/Vantix/VantixRegex.h"
#include "Platform/Vantix/VantixUri.h"

namespace Vantix
{
void RegisterLibraryClasses()
{
    RegisterManagedClass<System::UriFormatException>();
    RegisterManagedClass<System::TimeoutException>();
    RegisterManagedClass<System::Text::RegularExpressions::RegexMatchTimeoutException>();
    RegisterManagedClass<System::Text::RegularExpressions::Group>();
    RegisterManagedClass<System::Text::RegularExpressions::Match>();
    RegisterManagedClass<System::Text::RegularExpressions::Regex>();
    RegisterManagedClass<System::Uri>();
    RegisterManagedClass<System::IO::IOException>();
    RegisterManagedClass<System::IO::EndOfStreamException>();
    RegisterManagedClass<System::IO::MemoryStream>();
    RegisterManagedClass<System::IO::BinaryWriter>();
    RegisterManagedClass<System::IO::BinaryReader>();
    KeyValuePairDefinition();
    EqualityComparerDefinition();
}
} // namespace Vantix
