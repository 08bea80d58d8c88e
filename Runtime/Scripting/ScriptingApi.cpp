/*
 * Most functions here are thin forwards to the managed runtime's C interface (the rt_ calls), with
 * null handling added where callers depend on it; the rest keep state or combine several calls. A
 * native object and its managed wrapper point at each other: creation looks in the object's cache,
 * allocates a wrapper from the nearest mapped class, then links the two under the object
 * registry's lock. Failures raised for scripts meet in one formatter that does not return. Foreign
 * threads share a small table guarded by a mutex. Liveness and heap walks follow a begin, walk,
 * end order and report what they find through callbacks.
 */
#include "Runtime/Scripting/ScriptingApi.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Strings/UTF8.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingManager.h"

// Empty on purpose of type only: pointers to it are runtime liveness states cast back and forth
// below. It must not be created, copied or dereferenced as this type.
struct ScriptingLivenessState
{
};

namespace
{
// An unchecked downcast. The object must be an instance of a class with the engine object layout,
// since any other object would have unrelated fields read or overwritten; null has to be handled
// by the caller.
Vantix::EngineObjectWrapper* AsWrapper(ScriptingObjectPtr o) { return static_cast<Vantix::EngineObjectWrapper*>(o); }

// Distance in bytes from the start of a managed array to element 0. It has to match the runtime's
// array layout, because element addresses are computed from it without asking the runtime.
constexpr size_t kArrayDataOffset = 32;
constexpr int kScriptBehaviourClassID = 114;
constexpr int kManagedHeapWalkBatch = 512;

// Counted attachments of foreign threads.
struct CountedAttachment
{
    // Meaningful only while used is set; the lookups test used first, so a cleared entry is never
    // compared with a live thread.
    pthread_t thread;
    bool used;
    ScriptingThreadPtr runtimeThread;
    // Attach calls not yet balanced by a detach. It is at least 1 while the entry is in use.
    int32_t count;
};
// Static storage starts zeroed, so the four entries begin free. Read or change them only with
// AttachmentMutex held.
CountedAttachment s_Attachments[4];
Mutex& AttachmentMutex()
{
    // Created on first use and never deleted, so it can be locked from other static initialisers
    // and during shutdown, whatever the order of construction and destruction.
    static Mutex* s_Mutex = new Mutex();
    return *s_Mutex;
}

// The common end of the formatted Raise functions. Control leaves through the runtime's raise
// call, so nothing placed after a call to it would run.
[[noreturn]] void RaiseFromImage(ScriptingImagePtr image, const char* nameSpace, const char* name, const char* format, va_list args)
{
    // Text that does not fit is cut by vsnprintf at 5119 characters plus the terminator. A null
    // format is passed on as a null message, which stays distinct from an empty one.
    char buffer[5120];
    buffer[0] = 0;
    if (format != nullptr)
        vsnprintf(buffer, sizeof(buffer), format, args);
    rt_raise_exception(rt_exception_from_name_msg(image, nameSpace, name, format != nullptr ? buffer : nullptr));
}
}

// =====================================================================================
// [SECTION] Strings
// =====================================================================================
std::string ScriptingStringArg::ToStdString() const { return Scripting::StringToUTF8(str); }
// A null string counts as length 0, just like an empty one; callers that must tell them apart use
// IsNull.
int32_t ScriptingStringArg::Length() const { return str != nullptr ? rt_string_length(str) : 0; }

namespace Scripting
{
// A native result of "no string" stays distinguishable from an empty one.
ScriptingStringPtr NewString(const char* utf8) { return utf8 != nullptr ? rt_string_new(utf8) : nullptr; }
// The length counts UTF-8 bytes, not characters: "é" needs 2. Unlike NewString, the pointer goes
// to the runtime without a null test here.
ScriptingStringPtr NewStringWithLength(const char* utf8, int32_t bytes) { return rt_string_from_utf8(utf8, bytes); }

// Null and empty managed strings both become an empty std::string, so the distinction that
// NewString keeps is lost on the way back.
std::string StringToUTF8(ScriptingStringPtr s)
{
    if (s == nullptr)
        return std::string();
    // The runtime hands over an allocated buffer. It is copied into the result before being
    // released with free, and a null buffer is replaced because std::string cannot be built from
    // one.
    char* text = rt_string_to_utf8(s);
    std::string out = text != nullptr ? text : "";
    free(text);
    return out;
}

// =====================================================================================
// [SECTION] Objects and wrappers
// =====================================================================================
ScriptingObjectPtr GetOrCreateScriptingObject(Object* object)
{
    if (object == nullptr)
        return nullptr;
    // The cache is tested before the class ID, so a script behaviour that already has its instance
    // returns it here, and only one without an instance reaches the null return below.
    if (void* cached = object->GetCachedScriptingObject())
        return static_cast<ScriptingObjectPtr>(cached);
    // A script behaviour's wrapper is its script instance, which the behaviour makes itself.
    if (object->GetCachedClassID() == kScriptBehaviourClassID)
        return nullptr;
    ScriptingObjectPtr wrapper = InstantiateWrapperForClassID(object->GetCachedClassID());
    if (wrapper == nullptr)
        return nullptr;
    // Allocation happened outside the lock, so another thread may have linked its own wrapper
    // meanwhile. The returned pointer is the one that won and may differ from the local wrapper;
    // use only the returned one.
    return ConnectWrapperToObject(wrapper, object);
}

// ID 0 means no object. Any other ID may cause the object to be loaded, so this is more than a
// lookup; an ID that resolves to nothing gives null through GetOrCreateScriptingObject.
ScriptingObjectPtr GetScriptingObjectForInstanceID(InstanceID id)
{
    if (id == 0)
        return nullptr;
    return GetOrCreateScriptingObject(Object::FindOrLoadByInstanceID(id));
}

ScriptingObjectPtr InstantiateWrapperForClassID(int classID)
{
    ScriptingManager* manager = GetScriptingManagerPtr();
    if (manager == nullptr)
        return nullptr;
    // Climbs from the class to its bases until one has a managed class, so a native class with no
    // counterpart of its own gets the wrapper of its nearest mapped base. ID 0 is tried too and
    // then ends the climb; a negative ID ends it at once. If the first mapped class fails to
    // instantiate, the result is null and no further base is tried.
    for (int id = classID; id >= 0;)
    {
        if (ScriptingClassPtr klass = manager->GetManagedClassForClassID(id))
            return InstantiateClass(klass);
        if (id == 0)
            break;
        id = ClassRegistry::GetBaseClassID(id);
    }
    return nullptr;
}

ScriptingObjectPtr ConnectWrapperToObject(ScriptingObjectPtr wrapper, Object* object)
{
    // The lock must cover both the cache test and the store. Without it two threads could each see
    // an empty cache and bind different wrappers to one object.
    ObjectRegistryAutoLock lock;
    if (void* existing = object->GetCachedScriptingObject())
        return static_cast<ScriptingObjectPtr>(existing);
    // Both wrapper fields are filled before the object publishes the wrapper, so whoever obtains
    // it from the cache under this lock finds it complete.
    AsWrapper(wrapper)->m_CachedPtr = object;
    AsWrapper(wrapper)->m_InstanceID = object->GetInstanceID();
    object->SetCachedScriptingObject(wrapper);
    return wrapper;
}

Object* GetCachedPtrFromWrapper(ScriptingObjectPtr wrapper)
{
    return wrapper != nullptr ? static_cast<Object*>(AsWrapper(wrapper)->m_CachedPtr) : nullptr;
}
// Changes only the managed side of the link. The native object's own cached wrapper is left alone,
// and unlike the getter this does not accept a null wrapper.
void SetCachedPtrInWrapper(ScriptingObjectPtr wrapper, Object* object) { AsWrapper(wrapper)->m_CachedPtr = object; }
InstanceID GetInstanceIDFromWrapper(ScriptingObjectPtr wrapper) { return wrapper != nullptr ? AsWrapper(wrapper)->m_InstanceID : 0; }
void SetInstanceIDInWrapper(ScriptingObjectPtr wrapper, InstanceID id) { AsWrapper(wrapper)->m_InstanceID = id; }

ScriptingClassPtr GetManagedClassForClassID(int classID)
{
    ScriptingManager* manager = GetScriptingManagerPtr();
    return manager != nullptr ? manager->GetManagedClassForClassID(classID) : nullptr;
}

// Returns the managed object that stands for a native record, making it on first use. The record
// and the object refer to each other: the record through a GC handle in its first word, the object
// through the record's address in its first field.
ScriptingObjectPtr GetOrCreateHandleObject(void* holder, ScriptingClassPtr klass)
{
    if (holder == nullptr)
        return nullptr;
    uint32_t& handle = *static_cast<uint32_t*>(holder);
    // Handle 0 means none has been made. A nonzero handle whose target is gone is freed and reset
    // before a new object is made; otherwise the old handle would be lost when the word is
    // overwritten, and a failed instantiation would leave a freed handle behind.
    if (handle != 0)
    {
        if (ScriptingObjectPtr target = rt_gchandle_get_target(handle))
            return target;
        rt_gchandle_free(handle);
        handle = 0;
    }
    ScriptingObjectPtr instance = InstantiateClass(klass);
    if (instance == nullptr)
        return nullptr;
    handle = rt_gchandle_new(instance, 1);
    void* address = holder;
    // Stores the record's address directly after the object header. klass must therefore have a
    // pointer-sized native pointer as its first instance field, and the record must stay at this
    // address while the object uses it.
    memcpy(reinterpret_cast<char*>(instance) + sizeof(RtObject), &address, sizeof(address));
    return instance;
}

ScriptingObjectPtr InstantiateClass(ScriptingClassPtr klass)
{
    if (klass == nullptr)
        return nullptr;
    // A C++ exception from the allocation is turned into null, so callers need only test the
    // result. No constructor is called here; that is the separate step of the
    // RunDefaultConstructor functions.
    try
    {
        return rt_api_object_new(klass);
    }
    catch (...)
    {
        return nullptr;
    }
}

// An exception thrown by the managed constructor is caught in the local variable and dropped. Use
// the WithException form to inspect it or the Logged form to report it.
void RunDefaultConstructor(ScriptingObjectPtr object)
{
    ScriptingExceptionPtr exception = nullptr;
    RunDefaultConstructorWithException(object, &exception);
}

void RunDefaultConstructorWithException(ScriptingObjectPtr object, ScriptingExceptionPtr* exceptionOut)
{
    *exceptionOut = nullptr;
    // The output was cleared first, so a null object leaves it null, the same as a constructor
    // that succeeded. exceptionOut itself must not be null.
    if (object != nullptr)
        rt_runtime_object_init_exception(object, exceptionOut);
}

void RunDefaultConstructorLogged(ScriptingObjectPtr object)
{
    if (object == nullptr)
        return;
    ScriptingExceptionPtr exception = nullptr;
    RunDefaultConstructorWithException(object, &exception);
    if (exception != nullptr)
        LogException(exception, 0, std::string());
}

ScriptingObjectPtr Box(ScriptingClassPtr klass, void* value) { return rt_object_box(klass, value); }
void* Unbox(ScriptingObjectPtr boxed) { return rt_object_unbox(boxed); }
ScriptingClassPtr GetObjectClass(ScriptingObjectPtr object) { return object != nullptr ? rt_object_get_class(object) : nullptr; }

// =====================================================================================
// [SECTION] Raising managed exceptions
// =====================================================================================
void RaiseManagedException(const char* nameSpace, const char* className, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    RaiseFromImage(rt_get_corlib(), nameSpace, className, format, args);
}

// The exception class lives in the engine's own assembly, not the core library. The first non-null
// image of the code manager is taken as that assembly, so the order of its image list matters;
// with no manager or no loaded image, the assembly is looked up by file name.
void RaiseEngineException(const char* format, ...)
{
    CodeManager* manager = GetCodeManagerPtr();
    ScriptingImagePtr image = nullptr;
    if (manager != nullptr)
        for (ScriptingImagePtr i : manager->GetImages())
            if (i != nullptr) { image = i; break; }
    if (image == nullptr)
        image = Vantix::FindImage("ZavelEngine.dll");
    va_list args;
    va_start(args, format);
    RaiseFromImage(image, "ZavelEngine", "ZavelException", format, args);
}

// Generates one variadic function per core library exception type. They differ only in namespace
// and class name, and the raise inside each does not return.
#define ZAVEL_RAISE_CORLIB(Function, Namespace, Name)                   \
    void Function(const char* format, ...)                             \
    {                                                                  \
        va_list args;                                                  \
        va_start(args, format);                                        \
        RaiseFromImage(rt_get_corlib(), Namespace, Name, format, args); \
    }
ZAVEL_RAISE_CORLIB(RaiseIndexOutOfRangeException, "System", "IndexOutOfRangeException")
ZAVEL_RAISE_CORLIB(RaiseNullExceptionFormat, "System", "NullReferenceException")
ZAVEL_RAISE_CORLIB(RaiseArgumentException, "System", "ArgumentException")
ZAVEL_RAISE_CORLIB(RaiseInvalidOperationException, "System", "InvalidOperationException")
ZAVEL_RAISE_CORLIB(RaiseSecurityException, "System.Security", "SecurityException")
#undef ZAVEL_RAISE_CORLIB

void RaiseNullException() { rt_raise_exception(rt_exception_from_name_msg(rt_get_corlib(), "System", "NullReferenceException", nullptr)); }
void RaiseArgumentNullException(const char* paramName) { rt_raise_exception(rt_get_exception_argument_null(paramName)); }

// Gives the pointer back unchanged so that the check can sit inside an expression. On null it
// raises the managed exception and the surrounding expression is never completed.
void* CheckNotNull(void* pointer)
{
    if (pointer == nullptr)
        RaiseNullExceptionFormat("(null)");
    return pointer;
}

intptr_t CheckNotNullHandle(intptr_t handle)
{
    if (handle == 0)
        RaiseNullExceptionFormat("(null)");
    return handle;
}

// =====================================================================================
// [SECTION] Arrays
// =====================================================================================
ScriptingArrayPtr NewArray(ScriptingClassPtr elementClass, int, intptr_t length) { return rt_array_new_of_element_class(elementClass, length); }
ScriptingClassPtr GetArrayClass(ScriptingClassPtr elementClass, int rank) { return rt_array_class_get(elementClass, (uint32_t)rank); }
// No bounds or null check. elementSize must be the array's real element stride: index 3 with
// 4-byte elements gives 32 + 3 * 4 = 44 bytes past the array pointer.
void* GetArrayElementAddress(ScriptingArrayPtr array, size_t index, int elementSize)
{
    return reinterpret_cast<char*>(array) + kArrayDataOffset + index * (size_t)elementSize;
}
ScriptingObjectPtr* GetArrayElementRefAddress(ScriptingArrayPtr array, size_t index)
{
    return static_cast<ScriptingObjectPtr*>(GetArrayElementAddress(array, index, sizeof(ScriptingObjectPtr)));
}
ScriptingObjectPtr GetArrayElementRef(ScriptingArrayPtr array, size_t index) { return *GetArrayElementRefAddress(array, index); }
void SetArrayElementRef(ScriptingArrayPtr array, size_t index, ScriptingObjectPtr value) { *GetArrayElementRefAddress(array, index) = value; }
size_t GetArrayLengthNoCheck(ScriptingArrayPtr array) { return rt_array_length(array); }
int GetClassElementSize(ScriptingClassPtr arrayClass) { return rt_class_array_element_size(arrayClass); }
int GetClassValueSize(ScriptingClassPtr klass) { return rt_class_value_size(klass); }

// =====================================================================================
// [SECTION] Classes, methods, fields, types
// =====================================================================================
ScriptingClassPtr ClassFromName(ScriptingImagePtr image, const char* nameSpace, const char* name) { return rt_class_from_name(image, nameSpace, name); }
ScriptingClassPtr ClassFromSystemType(ScriptingObjectPtr systemType) { return systemType != nullptr ? rt_class_from_system_type(systemType) : nullptr; }
ScriptingClassPtr ClassFromType(ScriptingTypePtr type) { return rt_class_from_type(type); }
// Reduces a type to the class that describes it: an array gives its element class, a generic
// instance its open definition, anything else its own class. The array case returns first, so
// List<int>[] gives List<int> and not List`1.
ScriptingClassPtr ClassOrElementClassFromType(ScriptingTypePtr type)
{
    ScriptingClassPtr klass = rt_class_from_type(type);
    if (klass == nullptr)
        return nullptr;
    int kind = rt_type_get_type(type);
    if (kind == Vantix::kElemSzArray || kind == Vantix::kElemArray)
        return rt_class_get_element_class(klass);
    if (ScriptingClassPtr definition = rt_class_get_generic_definition(klass))
        return definition;
    return klass;
}
ScriptingTypePtr GetClassType(ScriptingClassPtr klass) { return rt_class_get_type(klass); }
ScriptingObjectPtr GetSystemTypeObject(ScriptingClassPtr klass) { return klass != nullptr ? rt_type_get_object(klass) : nullptr; }
int GetTypeKind(ScriptingTypePtr type) { return rt_type_get_type(type); }
char* GetTypeName(ScriptingTypePtr type) { return rt_type_get_name(type); }
const char* GetClassName(ScriptingClassPtr klass) { return rt_class_get_name(klass); }
const char* GetClassNamespace(ScriptingClassPtr klass) { return rt_class_get_namespace(klass); }
ScriptingImagePtr GetClassImage(ScriptingClassPtr klass) { return rt_class_get_image(klass); }
const char* GetClassImageName(ScriptingClassPtr klass) { return rt_image_get_name(rt_class_get_image(klass)); }
ScriptingImagePtr GetCoreLibraryImage() { return rt_get_corlib(); }
ScriptingClassPtr GetParentClass(ScriptingClassPtr klass) { return rt_class_get_parent(klass); }
ScriptingClassPtr GetDeclaringClass(ScriptingClassPtr klass) { return rt_class_get_nesting_type(klass); }
// Rank is tested first because only arrays have a rank above 0; a null class or a class that is
// not an array gives null.
ScriptingTypePtr GetArrayElementType(ScriptingClassPtr klass)
{
    ScriptingClassPtr element = klass != nullptr && rt_class_get_rank(klass) > 0 ? rt_class_get_element_class(klass) : nullptr;
    return element != nullptr ? rt_class_get_type(element) : nullptr;
}
// A class counts as a subclass of itself, and null on either side gives false. The only difference
// from HasParentClass is the last argument to the runtime, 1 here and 0 there, so the two are not
// interchangeable.
bool IsSubclassOf(ScriptingClassPtr klass, ScriptingClassPtr base)
{
    return klass != nullptr && base != nullptr && (klass == base || rt_class_is_subclass_of(klass, base, 1));
}
bool HasParentClass(ScriptingClassPtr klass, ScriptingClassPtr base)
{
    return klass != nullptr && base != nullptr && (klass == base || rt_class_is_subclass_of(klass, base, 0));
}
bool IsValueType(ScriptingClassPtr klass) { return rt_class_is_valuetype(klass) != 0; }
bool IsEnum(ScriptingClassPtr klass) { return rt_class_is_enum(klass) != 0; }
// Tests one bit of the type flags. The interface test below uses another bit, so the two answers
// are independent: flags of 0xA0 satisfy both.
bool IsAbstract(ScriptingClassPtr klass) { return (rt_class_get_flags(klass) & 0x80) != 0; }
bool IsInterface(ScriptingClassPtr klass) { return (rt_class_get_flags(klass) & 0x20) != 0; }
bool IsGenericTypeDefinition(ScriptingClassPtr klass) { return rt_class_is_generic(klass) != 0; }
bool IsGenericInstance(ScriptingClassPtr klass) { return rt_class_is_inflated(klass) != 0; }
// Climbs past open generic definitions to the first parent that is not one. stopClass ends the
// climb even if it is itself generic, and running out of parents gives null.
ScriptingClassPtr SkipGenericDefinitions(ScriptingClassPtr klass, ScriptingClassPtr stopClass)
{
    while (klass != nullptr && klass != stopClass && IsGenericTypeDefinition(klass))
        klass = rt_class_get_parent(klass);
    return klass;
}
uint32_t GetClassFlags(ScriptingClassPtr klass) { return rt_class_get_flags(klass); }
int32_t GetInstanceSize(ScriptingClassPtr klass) { return rt_class_instance_size(klass); }
bool ClassHasAttribute(ScriptingClassPtr klass, ScriptingClassPtr attribute) { return klass && attribute && rt_class_has_attribute(klass, attribute); }
bool MethodHasAttribute(ScriptingMethod method, ScriptingClassPtr attribute) { return method && attribute && rt_method_has_attribute(method, attribute); }
bool FieldHasAttribute(ScriptingFieldPtr field, ScriptingClassPtr attribute) { return field && attribute && rt_field_has_attribute(field, attribute); }
// Accepts both the open List`1 and its instances, by comparing the definition when there is one.
// The image test keeps out a class of the same name declared in another assembly.
bool IsGenericList(ScriptingClassPtr klass)
{
    if (klass == nullptr)
        return false;
    ScriptingClassPtr definition = rt_class_get_generic_definition(klass);
    ScriptingClassPtr k = definition != nullptr ? definition : klass;
    return strcmp(rt_class_get_name(k), "List`1") == 0 && rt_class_get_image(k) == rt_get_corlib();
}
ScriptingFieldPtr GetListItemsField(ScriptingClassPtr klass)
{
    if (!IsGenericList(klass))
        return nullptr;
    // The iterator has to start null and be carried from call to call. The first field is stepped
    // over and the second one returned, so this depends on the order of the fields in the core
    // library's list class.
    void* iter = nullptr;
    rt_class_get_fields(klass, &iter);
    return rt_class_get_fields(klass, &iter);
}
// Appends to out without clearing it, so results of several classes can be gathered in one vector
// by repeated calls.
void GetFields(ScriptingClassPtr klass, std::vector<ScriptingFieldPtr>& out)
{
    if (klass == nullptr)
        return;
    void* iter = nullptr;
    while (ScriptingFieldPtr f = rt_class_get_fields(klass, &iter))
        out.push_back(f);
}
ScriptingFieldPtr GetFieldByName(ScriptingClassPtr klass, const char* name) { return klass != nullptr ? rt_class_get_field_from_name(klass, name) : nullptr; }
const char* GetFieldName(ScriptingFieldPtr field) { return rt_field_get_name(field); }
ScriptingTypePtr GetFieldType(ScriptingFieldPtr field) { return rt_field_get_type(field); }
ScriptingClassPtr GetFieldDeclaringClass(ScriptingFieldPtr field) { return rt_field_get_parent(field); }
uint32_t GetFieldOffset(ScriptingFieldPtr field) { return rt_field_get_offset(field); }
uint16_t GetFieldAttributes(ScriptingFieldPtr field) { return (uint16_t)rt_field_get_flags(field); }
// The type name is an allocated buffer and is freed after formatting, while the field and class
// names are used without being freed. Messages longer than 1023 characters are cut.
std::string FormatUnsupportedEnumMessage(ScriptingFieldPtr field)
{
    char* typeName = rt_type_get_name(rt_field_get_type(field));
    char buffer[1024];
    snprintf(buffer, sizeof(buffer), "Unsupported enum type '%s' used for field '%s' in class '%s'", typeName != nullptr ? typeName : "",
             rt_field_get_name(field), rt_class_get_name(rt_field_get_parent(field)));
    free(typeName);
    return buffer;
}
const char* GetMethodName(ScriptingMethod method) { return rt_method_get_name(method); }
int GetMethodParameterCount(ScriptingMethod method) { return (int)rt_method_get_param_count(method); }
// The bit marks static methods, so an instance method is one where it is clear.
bool IsInstanceMethod(ScriptingMethod method) { return (rt_method_get_flags(method) & 0x10) == 0; }
ScriptingClassPtr GetMethodDeclaringClass(ScriptingMethod method) { return rt_method_get_class(method); }
ScriptingTypePtr GetMethodReturnType(ScriptingMethod method) { return rt_method_get_return_type(method); }
// Rejects a negative index before the cast, which would turn -1 into 4294967295. An index past the
// last parameter is left to the runtime.
ScriptingTypePtr GetMethodParameterType(ScriptingMethod method, int index)
{
    return index >= 0 ? rt_method_get_param_type(method, (uint32_t)index) : nullptr;
}
// An instantiated method such as Foo<int> may still count as generic, so the inflated test is
// needed to leave only the open Foo<T>.
bool IsGenericMethodDefinition(ScriptingMethod method) { return rt_method_is_generic(method) && !rt_method_is_inflated(method); }
bool IsInflatedMethod(ScriptingMethod method) { return rt_method_is_inflated(method) != 0; }
ScriptingMethod GetVirtualMethod(ScriptingObjectPtr object, ScriptingMethod method) { return rt_object_get_virtual_method(object, method); }

// =====================================================================================
// [SECTION] Handles, threads, collector, internal calls
// =====================================================================================
uint32_t NewGCHandle(ScriptingObjectPtr object) { return rt_gchandle_new(object, 1); }
void FreeGCHandle(uint32_t handle) { rt_gchandle_free(handle); }
ScriptingObjectPtr GetGCHandleTarget(uint32_t handle) { return rt_gchandle_get_target(handle); }
// Asks for the highest generation, which makes it a full collection.
void CollectGarbage() { rt_gc_collect(rt_gc_max_generation()); }

// Starts the runtime if no root domain exists yet, so the first call can be far more costly than
// later ones.
ScriptingDomainPtr GetDomain()
{
    if (ScriptingDomainPtr domain = rt_get_root_domain())
        return domain;
    return rt_jit_init_version(Vantix::kRootDomainName, Vantix::kRuntimeVersion);
}
ScriptingThreadPtr GetCurrentThread() { return rt_thread_current(); }
ScriptingThreadPtr AttachThread(ScriptingDomainPtr domain) { return rt_thread_attach(domain); }
void DetachThread(ScriptingThreadPtr thread) { rt_thread_detach(thread); }

// Attachments nest: attach, attach, detach, detach takes the count through 1, 2, 1, 0, and only
// the first and last calls reach the runtime. The returned pointer is the same for each nested
// call.
void* AttachCurrentThreadCounted(ScriptingDomainPtr domain)
{
    Mutex::AutoLock lock(AttachmentMutex());
    pthread_t self = pthread_self();
    // Existing entries are searched before free ones. Taking the first free entry straight away
    // could give one thread two entries with separate counts.
    for (CountedAttachment& a : s_Attachments)
        if (a.used && pthread_equal(a.thread, self))
        {
            ++a.count;
            return a.runtimeThread;
        }
    for (CountedAttachment& a : s_Attachments)
        if (!a.used)
        {
            a.used = true;
            a.thread = self;
            a.runtimeThread = Scripting::AttachThread(domain);
            a.count = 1;
            return a.runtimeThread;
        }
    return nullptr;
}

// Must run on the thread that attached, since the entry is found by the calling thread's identity.
// False means this thread has no counted attachment, and nothing was changed.
bool DetachCurrentThreadCounted()
{
    Mutex::AutoLock lock(AttachmentMutex());
    pthread_t self = pthread_self();
    for (CountedAttachment& a : s_Attachments)
        if (a.used && pthread_equal(a.thread, self))
        {
            // The runtime is told only when the last nested attachment ends. The entry is cleared
            // after that call because the call still needs its runtimeThread, and clearing makes
            // it available to another thread.
            if (--a.count == 0)
            {
                Scripting::DetachThread(a.runtimeThread);
                a = CountedAttachment();
            }
            return true;
        }
    return false;
}

ScriptingLivenessState* BeginLivenessCalculation(ScriptingClassPtr filter, int maxObjectCount,
                                                  void (*registerObjects)(ScriptingObjectPtr* objects, int count, void* userData),
                                                  void* userData, void (*onWorldStarted)(), void (*onWorldStopping)())
{
    // The capacity is raised to at least 1000: a request for 200 becomes 1000, while 5000 stays
    // 5000. The returned state is the runtime's own, under the opaque type, and must be given to
    // EndLivenessCalculation.
    return reinterpret_cast<ScriptingLivenessState*>(rt_liveness_calculation_begin(
        filter, maxObjectCount < 1000 ? 1000 : maxObjectCount, registerObjects, userData, onWorldStarted, onWorldStopping));
}
void CalculateLivenessFromRoot(ScriptingObjectPtr root, ScriptingLivenessState* state)
{
    rt_liveness_calculation_from_root(root, reinterpret_cast<RtLivenessState*>(state));
}
void CalculateLivenessFromStatics(ScriptingLivenessState* state) { rt_liveness_calculation_from_statics(reinterpret_cast<RtLivenessState*>(state)); }
void EndLivenessCalculation(ScriptingLivenessState* state) { rt_liveness_calculation_end(reinterpret_cast<RtLivenessState*>(state)); }

void RegisterInternalCall(const char* name, const void* function) { rt_add_internal_call(name, function); }

// =====================================================================================
// [SECTION] The managed heap walk of the unused-asset collection
// =====================================================================================
ScriptingHeapWalk* BeginManagedHeapWalk(ManagedHeapWalkBatchCallback batch, void* context, ManagedHeapWalkWorldCallback stopWorld,
                                        ManagedHeapWalkWorldCallback resumeWorld)
{
    // Each engine object's handle to its cached wrapper is no root of the walk.
    dynamic_array<Object*> live(kMemTempAlloc);
    // Gathered before the walk begins, so the handle list is complete by the time the world is
    // stopped. A handle of 0 means the object has no cached wrapper handle and is left out.
    Object::FindAllObjectsOfClass(Object::kClassID, live, false);
    std::vector<uint32_t> cacheHandles;
    cacheHandles.reserve(live.size());
    for (Object* o : live)
        if (uint32_t handle = o->GetCachedGCHandle())
            cacheHandles.push_back(handle);
    // Without the engine API's classes no wrapper exists (the walk then reports nothing).
    const CommonScriptingClasses* common = PeekCommonScriptingClasses();
    // Peeking does not rely on the common classes being set up; if they are not, the base class is
    // looked up by name instead.
    ScriptingClassPtr wrapperClass = common != nullptr ? common->object : FindClassInAssemblies(kCommonScriptingAssembly, "ZavelEngine", "Object");
    Vantix::HeapWalk* walk = Vantix::BeginHeapWalk(wrapperClass, cacheHandles.data(), cacheHandles.size(), kManagedHeapWalkBatch,
                                                   batch, context, stopWorld, resumeWorld);
    // A walk that did not complete is freed here, so a null result leaves the caller nothing to
    // end or finish.
    if (!Vantix::HeapWalkCompleted(walk))
    {
        Vantix::FinishHeapWalk(walk);
        return nullptr;
    }
    return reinterpret_cast<ScriptingHeapWalk*>(walk);
}

void EndManagedHeapWalk(ScriptingHeapWalk* walk) { Vantix::EndHeapWalk(reinterpret_cast<Vantix::HeapWalk*>(walk)); }
void FinishManagedHeapWalk(ScriptingHeapWalk* walk) { Vantix::FinishHeapWalk(reinterpret_cast<Vantix::HeapWalk*>(walk)); }

namespace
{
// Adapts the runtime's batch callback to the marker passed as user data. The ID is read from the
// wrapper's own field, so the native object is not touched and need not exist any more.
void MarkWrappersFound(ScriptingObjectPtr* objects, int count, void* marker)
{
    for (int i = 0; i < count; ++i)
        static_cast<ManagedReferenceMarker*>(marker)->MarkWrapper(objects[i], GetInstanceIDFromWrapper(objects[i]));
}
}

// Walks from this one object only and leaves static fields out. The marker is called during the
// walk, before this returns, so it may live on the caller's stack.
void MarkManagedObjectReferences(ScriptingObjectPtr object, ManagedReferenceMarker& marker)
{
    if (object == nullptr)
        return;
    // The filter limits reports to engine object wrappers; other managed objects are not passed to
    // the marker. No world callbacks are needed here, hence the two nulls.
    ScriptingLivenessState* state = BeginLivenessCalculation(GetCommonScriptingClasses().object, 1000, &MarkWrappersFound, &marker, nullptr, nullptr);
    if (state == nullptr)
        return;
    CalculateLivenessFromRoot(object, state);
    EndLivenessCalculation(state);
}
} // namespace Scripting
