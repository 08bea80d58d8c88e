// What every internal-call binding does the same way: converting its managed self and
// arguments, raising for what the engine operation cannot check itself, and handing arrays and
// lists back to the managed caller.
//
// Registration: a library registers its bindings from a function `void Register<Name>InternalCalls()`
// defined beside them, one `rt_add_internal_call("Namespace.Class::Method", fn)` (or table entry)
// per call with the managed name written as a string literal: the build finds the function and
// the names (Runtime/Scripting/Startup/BuiltinRegistration.h) and registers them at start-up,
// before any managed code runs. A nested class is written "Outer/Nested"; no parameter list.
//
// Calling shape: the managed self first (instance methods), then the arguments in managed order;
// scalars by value (a boolean arrives as a 32-bit value, any non-zero value is true; a returned
// boolean is 0 or 1), value types (vectors, colours, matrices, scene handles) by address, strings,
// arrays, types and objects as managed references. Bindings run on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct RtObject;
struct RtArray;
namespace Vantix
{
struct RtClass;
}

namespace Scripting
{
// Managed layouts the bindings read (offsets from the object start, past the 16-byte header).
constexpr size_t kWrapperInstanceIDOffset = 16; // engine-object wrapper: int32 instance id
constexpr size_t kWrapperCachedPtrOffset = 24;  // engine-object wrapper: native pointer, 0 = none
constexpr size_t kHandleOffset = 16;            // handle wrapper: native handle, 0 = disposed

// Messages of the NullReferenceException raised for a disposed handle wrapper, by class.
constexpr const char* kDisposedWWW = "WWW class has already been disposed.";
constexpr const char* kDisposedGetRef = "GetRef"; // asynchronous operations, playables, curves, rect offsets
constexpr const char* kDisposedBitStream = "CHECK_PTR";
constexpr const char* kDisposedCloudService = "CloudServiceHandler has already been destroyed";

// System.NullReferenceException with the message (empty for none). Never returns.
[[noreturn]] void RaiseNullReference(const char* message);

// The native object behind the managed self of an engine-object class: a null wrapper or a
// zero cached pointer raises NullReferenceException with an empty message before anything else.
// The class is not checked: the wrapper's managed class guarantees it.
inline void* SelfToNative(RtObject* self)
{
    void* native = self != nullptr ? *reinterpret_cast<void**>(reinterpret_cast<char*>(self) + kWrapperCachedPtrOffset) : nullptr;
    if (native == nullptr)
        RaiseNullReference("");
    return native;
}
template<class T> T* ScriptingObjectToNative(RtObject* self) { return static_cast<T*>(SelfToNative(self)); }

// The native handle of a handle wrapper; a null wrapper or a zero handle raises
// NullReferenceException with the class's message.
void* HandleToNative(RtObject* self, const char* message);
template<class T> T* HandleToNative(RtObject* self, const char* message) { return static_cast<T*>(HandleToNative(self, message)); }
// Stores a native handle in a handle wrapper (null wrapper: nothing).
void SetHandle(RtObject* self, void* handle);

inline bool BoolArg(int32_t value) { return value != 0; }
inline int32_t BoolResult(bool value) { return value ? 1 : 0; }

// A caller-supplied array of references filled from index 0, the elements past `count` set to
// null. False (and nothing written) when the array is null or shorter than `count`.
bool FillCallerArray(RtArray* array, RtObject* const* results, size_t count);

// A caller-supplied List<T> of references: when its backing array is missing or shorter than
// `count`, a new array of exactly `count` elements of `elementClass` replaces it; the results go
// in from index 0, the rest of the backing array is set to null, the count becomes `count` and
// the version goes up by one. A null list is left alone.
void FillCallerList(RtObject* list, Vantix::RtClass* elementClass, RtObject* const* results, size_t count);
} // namespace Scripting
