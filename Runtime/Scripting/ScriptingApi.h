// The engine's typed operations over the managed runtime: objects and wrappers, exceptions raised
// from native code, arrays, strings, classes, methods, fields, GC handles, threads, the liveness
// walk and internal calls. Engine code never calls the runtime's C interface directly.
//
// Threads: the operations are thread-agnostic; calling managed code or allocating managed objects
// needs a thread attached to the runtime. ConnectWrapperToObject runs under the object-registry lock, so
// a native object gets exactly one wrapper.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Scripting/ScriptingTypes.h"

class Object;
typedef int InstanceID;

// A managed string argument of an internal call.
struct ScriptingStringArg
{
    ScriptingStringPtr str = nullptr;

    bool IsNull() const { return str == nullptr; }
    std::string ToStdString() const;
    std::string ToUTF8() const { return ToStdString(); }
    int32_t Length() const;
    ScriptingStringPtr GetString() const { return str; }
    void Set(ScriptingStringPtr s) { str = s; }
};

struct ScriptingLivenessState;
struct ScriptingHeapWalk;

// Receives the wrappers (and the instance ids they name) that managed objects refer to; the
// wrapper of an object destroyed meanwhile still names its id. It is called with the managed
// world stopped: it must not allocate managed objects, touch GC handles or wait.
class ManagedReferenceMarker
{
public:
    virtual void MarkWrapper(ScriptingObjectPtr wrapper, InstanceID id) = 0;

protected:
    ~ManagedReferenceMarker() = default;
};
typedef void (*ManagedHeapWalkBatchCallback)(ScriptingObjectPtr* wrappers, int count, void* context);
typedef void (*ManagedHeapWalkWorldCallback)();

namespace Scripting
{
// ---- objects and wrappers --------------------------------------------------------------------
ScriptingObjectPtr GetOrCreateScriptingObject(Object* object);
ScriptingObjectPtr GetScriptingObjectForInstanceID(InstanceID id);
ScriptingObjectPtr InstantiateWrapperForClassID(int classID);
// Binds a wrapper under construction to a newly created engine object, under the object
// registry's lock. An object that already has a wrapper keeps it: that one is returned and the
// new wrapper stays unbound.
ScriptingObjectPtr ConnectWrapperToObject(ScriptingObjectPtr wrapper, Object* object);
Object* GetCachedPtrFromWrapper(ScriptingObjectPtr wrapper);
void SetCachedPtrInWrapper(ScriptingObjectPtr wrapper, Object* object);
InstanceID GetInstanceIDFromWrapper(ScriptingObjectPtr wrapper);
void SetInstanceIDInWrapper(ScriptingObjectPtr wrapper, InstanceID id);
ScriptingClassPtr GetManagedClassForClassID(int classID);
// holder: a record whose first word is a GC handle (uint32).
ScriptingObjectPtr GetOrCreateHandleObject(void* holder, ScriptingClassPtr klass);
inline ScriptingObjectPtr NullObject() { return nullptr; }
inline ScriptingObjectPtr ObjectFromPointer(void* p) { return static_cast<ScriptingObjectPtr>(p); }
ScriptingObjectPtr InstantiateClass(ScriptingClassPtr klass);
void RunDefaultConstructor(ScriptingObjectPtr object);
void RunDefaultConstructorWithException(ScriptingObjectPtr object, ScriptingExceptionPtr* exceptionOut);
void RunDefaultConstructorLogged(ScriptingObjectPtr object);
ScriptingObjectPtr Box(ScriptingClassPtr klass, void* value);
void* Unbox(ScriptingObjectPtr boxed);
ScriptingClassPtr GetObjectClass(ScriptingObjectPtr object);

// ---- exceptions raised from native code (none returns) ----------------------------------------
[[noreturn]] void RaiseManagedException(const char* nameSpace, const char* className, const char* format, ...) __attribute__((format(printf, 3, 4)));
[[noreturn]] void RaiseEngineException(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void RaiseIndexOutOfRangeException(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void RaiseNullExceptionFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void RaiseArgumentException(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void RaiseInvalidOperationException(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void RaiseSecurityException(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void RaiseNullException();
[[noreturn]] void RaiseArgumentNullException(const char* paramName);
void* CheckNotNull(void* pointer);
intptr_t CheckNotNullHandle(intptr_t handle);

// ---- arrays ----------------------------------------------------------------------------------
ScriptingArrayPtr NewArray(ScriptingClassPtr elementClass, int elementSize, intptr_t length);
ScriptingClassPtr GetArrayClass(ScriptingClassPtr elementClass, int rank);
void* GetArrayElementAddress(ScriptingArrayPtr array, size_t index, int elementSize);
ScriptingObjectPtr* GetArrayElementRefAddress(ScriptingArrayPtr array, size_t index);
ScriptingObjectPtr GetArrayElementRef(ScriptingArrayPtr array, size_t index);
void SetArrayElementRef(ScriptingArrayPtr array, size_t index, ScriptingObjectPtr value);
size_t GetArrayLengthNoCheck(ScriptingArrayPtr array);
int GetClassElementSize(ScriptingClassPtr arrayClass);
int GetClassValueSize(ScriptingClassPtr klass);

// ---- strings ---------------------------------------------------------------------------------
// Null text gives a null managed string.
ScriptingStringPtr NewString(const char* utf8);
ScriptingStringPtr NewStringWithLength(const char* utf8, int32_t bytes);
std::string StringToUTF8(ScriptingStringPtr s);

// ---- classes, methods, fields, types ---------------------------------------------------------
ScriptingClassPtr ClassFromName(ScriptingImagePtr image, const char* nameSpace, const char* name);
ScriptingClassPtr ClassFromSystemType(ScriptingObjectPtr systemType);
ScriptingClassPtr ClassFromType(ScriptingTypePtr type);
ScriptingClassPtr ClassOrElementClassFromType(ScriptingTypePtr type);
ScriptingTypePtr GetClassType(ScriptingClassPtr klass);
ScriptingObjectPtr GetSystemTypeObject(ScriptingClassPtr klass);
int GetTypeKind(ScriptingTypePtr type);
// The caller frees the text with free().
char* GetTypeName(ScriptingTypePtr type);
const char* GetClassName(ScriptingClassPtr klass);
const char* GetClassNamespace(ScriptingClassPtr klass);
ScriptingImagePtr GetClassImage(ScriptingClassPtr klass);
const char* GetClassImageName(ScriptingClassPtr klass);
ScriptingImagePtr GetCoreLibraryImage();
ScriptingClassPtr GetParentClass(ScriptingClassPtr klass);
ScriptingClassPtr GetDeclaringClass(ScriptingClassPtr klass);
ScriptingTypePtr GetArrayElementType(ScriptingClassPtr klass);
bool IsSubclassOf(ScriptingClassPtr klass, ScriptingClassPtr base);
bool HasParentClass(ScriptingClassPtr klass, ScriptingClassPtr base);
bool IsValueType(ScriptingClassPtr klass);
bool IsEnum(ScriptingClassPtr klass);
bool IsAbstract(ScriptingClassPtr klass);
bool IsInterface(ScriptingClassPtr klass);
bool IsGenericTypeDefinition(ScriptingClassPtr klass);
bool IsGenericInstance(ScriptingClassPtr klass);
ScriptingClassPtr SkipGenericDefinitions(ScriptingClassPtr klass, ScriptingClassPtr stopClass);
uint32_t GetClassFlags(ScriptingClassPtr klass);
int32_t GetInstanceSize(ScriptingClassPtr klass);
bool ClassHasAttribute(ScriptingClassPtr klass, ScriptingClassPtr attribute);
bool MethodHasAttribute(ScriptingMethod method, ScriptingClassPtr attribute);
bool FieldHasAttribute(ScriptingFieldPtr field, ScriptingClassPtr attribute);
bool IsGenericList(ScriptingClassPtr klass);
ScriptingFieldPtr GetListItemsField(ScriptingClassPtr klass);
void GetFields(ScriptingClassPtr klass, std::vector<ScriptingFieldPtr>& out);
ScriptingFieldPtr GetFieldByName(ScriptingClassPtr klass, const char* name);
const char* GetFieldName(ScriptingFieldPtr field);
ScriptingTypePtr GetFieldType(ScriptingFieldPtr field);
ScriptingClassPtr GetFieldDeclaringClass(ScriptingFieldPtr field);
uint32_t GetFieldOffset(ScriptingFieldPtr field);
uint16_t GetFieldAttributes(ScriptingFieldPtr field);
inline bool IsPublicField(uint16_t attributes) { return (attributes & 0xF) == 6; }
std::string FormatUnsupportedEnumMessage(ScriptingFieldPtr field);
inline ScriptingMethod ToScriptingMethod(ScriptingMethod method) { return method; }
const char* GetMethodName(ScriptingMethod method);
int GetMethodParameterCount(ScriptingMethod method);
bool IsInstanceMethod(ScriptingMethod method);
ScriptingClassPtr GetMethodDeclaringClass(ScriptingMethod method);
ScriptingTypePtr GetMethodReturnType(ScriptingMethod method);
ScriptingTypePtr GetMethodParameterType(ScriptingMethod method, int index);
bool IsGenericMethodDefinition(ScriptingMethod method);
bool IsInflatedMethod(ScriptingMethod method);
ScriptingMethod GetVirtualMethod(ScriptingObjectPtr object, ScriptingMethod method);

// ---- handles, threads, the collector, internal calls -----------------------------------------
uint32_t NewGCHandle(ScriptingObjectPtr object);
void FreeGCHandle(uint32_t handle);
ScriptingObjectPtr GetGCHandleTarget(uint32_t handle);
void CollectGarbage();
inline int PrepareForCollection() { return 0; }
ScriptingDomainPtr GetDomain();
ScriptingThreadPtr GetCurrentThread();
ScriptingThreadPtr AttachThread(ScriptingDomainPtr domain);
void DetachThread(ScriptingThreadPtr thread);
// Counted attachment for threads that call into scripts from outside the engine's threads:
// at most four such threads at once. Returns null (and attaches nothing) when all four entries
// belong to other threads.
void* AttachCurrentThreadCounted(ScriptingDomainPtr domain);
bool DetachCurrentThreadCounted();

ScriptingLivenessState* BeginLivenessCalculation(ScriptingClassPtr filter, int maxObjectCount,
                                                  void (*registerObjects)(ScriptingObjectPtr* objects, int count, void* userData),
                                                  void* userData, void (*onWorldStarted)(), void (*onWorldStopping)());
void CalculateLivenessFromRoot(ScriptingObjectPtr root, ScriptingLivenessState* state);
void CalculateLivenessFromStatics(ScriptingLivenessState* state);
void EndLivenessCalculation(ScriptingLivenessState* state);

void RegisterInternalCall(const char* name, const void* function);

// ---- the managed heap walk of the unused-asset collection -------------------------------------
// Begin hands every wrapper of an engine object ("ZavelEngine"."Object" and what derives from
// it) that managed code keeps alive to the batch callback, in batches, with the managed world
// stopped (the callback's rules are the marker's above). A wrapper kept only by its own engine
// object's cache is not reported: an asset that scripts let go can be unloaded. stopWorld runs
// before the walk, resumeWorld at End; Finish frees the walk. Null when the walk could not run
// (then nothing was reported and resumeWorld has run). Main thread.
ScriptingHeapWalk* BeginManagedHeapWalk(ManagedHeapWalkBatchCallback batch, void* context, ManagedHeapWalkWorldCallback stopWorld,
                                        ManagedHeapWalkWorldCallback resumeWorld);
void EndManagedHeapWalk(ScriptingHeapWalk* walk);
void FinishManagedHeapWalk(ScriptingHeapWalk* walk);
// Marks the engine objects reachable from the managed object through its fields (a script's
// managed instance); the object itself is marked too when it wraps one.
void MarkManagedObjectReferences(ScriptingObjectPtr object, ManagedReferenceMarker& marker);
}
