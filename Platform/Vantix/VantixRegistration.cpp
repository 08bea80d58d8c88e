// The runtime's own classes, registered at start-up so lookups by name find them before any
// code has touched them (classes of other modules register through their own lists with
// RegisterManagedClass<T>()).
#include "Platform/Vantix/VantixAttributes.h"
#include "Platform/Vantix/VantixBigInteger.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixCoroutine.h"
#include "Platform/Vantix/VantixDelegate.h"
#include "Platform/Vantix/VantixEnumerator.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixJson.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixNullable.h"
#include "Platform/Vantix/VantixStringBuilder.h"
#include "Platform/Vantix/VantixThreading.h"
#include "Platform/Vantix/VantixTime.h"

namespace Vantix
{
// Fills the class registry with one straight list of calls that keeps no state of its own.
// InitializeCore runs the list after RegisterCoreClasses, so the object, string and primitive
// classes already exist when it starts. Ordinary types go through RegisterManagedClass<T>(),
// generic ones through their definition functions, and one array class is made at the end.
void RegisterLibraryClasses();
// Runs under call_once, so later InitializeCore calls, such as the one in each LoadManagedFolder,
// skip it. If an exception left it, the flag would stay unset and the next call would start the
// list again from the top.
void RegisterRuntimeClasses()
{
    RegisterLibraryClasses();
    // SynchronizationLockException cannot be listed here: it sits in an unnamed namespace in
    // VantixRuntime.cpp, so InitializeCore registers it there through ClassOf.
    RegisterManagedClass<System::Exception>();
    RegisterManagedClass<System::SystemException>();
    RegisterManagedClass<System::ArgumentException>();
    RegisterManagedClass<System::ArgumentNullException>();
    RegisterManagedClass<System::ArgumentOutOfRangeException>();
    RegisterManagedClass<System::NullReferenceException>();
    RegisterManagedClass<System::InvalidCastException>();
    RegisterManagedClass<System::IndexOutOfRangeException>();
    RegisterManagedClass<System::InvalidOperationException>();
    RegisterManagedClass<System::ObjectDisposedException>();
    RegisterManagedClass<System::NotSupportedException>();
    RegisterManagedClass<System::NotImplementedException>();
    RegisterManagedClass<System::FormatException>();
    RegisterManagedClass<System::ArithmeticException>();
    RegisterManagedClass<System::OverflowException>();
    RegisterManagedClass<System::DivideByZeroException>();
    RegisterManagedClass<System::KeyNotFoundException>();
    // RethrowAsManaged turns a std::exception into this class, except std::bad_alloc, which
    // becomes OutOfMemoryException.
    RegisterManagedClass<System::ExecutionEngineException>();
    RegisterManagedClass<System::MissingMethodException>();
    RegisterManagedClass<System::SecurityException>();
    // Also raised by NewArrayRaw for a length above INT32_MAX or elements over 65536 bytes, before
    // any memory is asked for.
    RegisterManagedClass<System::OutOfMemoryException>();
    RegisterManagedClass<ZavelException>();
    RegisterManagedClass<Json::JsonSerializationException>();
    RegisterManagedClass<Json::JsonReaderException>();
    RegisterManagedClass<SerializableAttribute>();
    RegisterManagedClass<ObsoleteAttribute>();
    RegisterManagedClass<NonSerializedAttribute>();
    RegisterManagedClass<DefaultValueAttribute>();
    RegisterManagedClass<SerializeField>();
    RegisterManagedClass<SerializePrivateVariables>();
    RegisterManagedClass<HideInInspector>();
    RegisterManagedClass<SharedBetweenAnimatorsAttribute>();
    RegisterManagedClass<FormerlySerializedAsAttribute>();
    RegisterManagedClass<JsonPropertyAttribute>();
    RegisterManagedClass<JsonIgnoreAttribute>();
    RegisterManagedClass<System::Collections::ArrayList>();
    RegisterManagedClass<System::Collections::Hashtable>();
    RegisterManagedClass<TimeSpan>();
    RegisterManagedClass<DateTime>();
    RegisterManagedClass<Random>();
    RegisterManagedClass<BigInteger>();
    RegisterManagedClass<Enumerator>();
    RegisterManagedClass<Iterator>();
    RegisterManagedClass<AutoResetEvent>();
    RegisterManagedClass<Closure>();
    RegisterManagedClass<StringBuilder>();
    // RegisterManagedClass needs one concrete type, so the generics are reached through functions,
    // called only for their effect.
    ListDefinition();
    DictionaryDefinition();
    HashSetDefinition();
    QueueDefinition();
    StackDefinition();
    NullableDefinition();
    DelegateDefinition();
    // The float[] class, rank 1, the same request NewArrayRaw makes for a float array.
    // CoreClass(kCoreSingle) must already be set.
    ArrayClassOf(CoreClass(kCoreSingle), 1);
}
} // namespace Vantix
