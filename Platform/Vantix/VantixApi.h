// The Vantix runtime's exported C interface: what the engine's scripting layer calls.
// Managed references are opaque pointers; null is the null pointer. Raising functions never
// return (they throw the C++ carrier of the managed exception).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Platform/Vantix/VantixObject.h"

namespace Vantix
{
// Forward declarations are enough, since callers only pass these pointers back.
struct RtThread;
struct LivenessState;
}

typedef Vantix::RtClass RtClass;
typedef Vantix::RtField RtField;
typedef Vantix::RtMethod RtMethod;
typedef Vantix::RtImage RtImage;
typedef Vantix::RtType RtType;
// RtDomain, RtString and RtArray are never defined for users of this header. The implementation
// casts the string and array pointers to the managed String and RtArrayHeader layouts, so only
// real managed objects may be passed.
typedef struct RtDomain RtDomain;
typedef Vantix::RtThread RtThread;
typedef struct RtString RtString;
typedef struct RtArray RtArray;
typedef Vantix::LivenessState RtLivenessState;

extern "C" {

// ---- runtime and domain ----------------------------------------------------------------------
// Starts the runtime over the managed folder (its manifest must match); 0 on failure.
int rt_init(const char* managedFolder, const char* configFolder, int argc, const char** argv);
// Creates the root domain on the first call and attaches the calling thread on every call. Does
// not load a managed folder; that is the work of rt_init.
RtDomain* rt_jit_init_version(const char* domainName, const char* runtimeVersion);
// Null before rt_jit_init_version and after rt_jit_cleanup.
RtDomain* rt_get_root_domain(void);
// The text belongs to the domain: do not free it, and do not use it after cleanup.
const char* rt_domain_get_friendly_name(RtDomain* domain);
const char* rt_get_runtime_version(void);
// Ignores null and any pointer other than the current root domain.
void rt_jit_cleanup(RtDomain* domain);
// Null entries in images are skipped. Returns 1 on success and 0 on failure.
int rt_write_managed_manifest(const char* managedFolder, const char* const* images, int count);

// ---- images and classes ----------------------------------------------------------------------
RtImage* rt_domain_loaded_image(RtDomain* domain, const char* assemblyName);
RtImage* rt_get_corlib(void);
const char* rt_image_get_name(RtImage* image);
RtClass* rt_class_from_name(RtImage* image, const char* nameSpace, const char* name);
// This and the other const char* getters return the metadata's own text, which the caller must not
// free.
const char* rt_class_get_name(RtClass* klass);
const char* rt_class_get_namespace(RtClass* klass);
RtImage* rt_class_get_image(RtClass* klass);
RtClass* rt_class_get_parent(RtClass* klass);
RtClass* rt_class_get_nesting_type(RtClass* klass);
uint32_t rt_class_get_flags(RtClass* klass);
// For a null class this and most numeric getters return 0, which cannot be told from a real 0;
// check the pointer first where that matters.
int32_t rt_class_instance_size(RtClass* klass);
int32_t rt_class_array_element_size(RtClass* klass);
// The size a value of this class takes when stored in a field or an array element: 8 for an
// instantiated generic reference type, -1 for null.
int32_t rt_class_value_size(RtClass* klass);
int32_t rt_type_value_size(RtType* type); // -1 for by-reference types
int rt_class_is_valuetype(RtClass* klass);
int rt_class_is_enum(RtClass* klass);
int rt_class_is_generic(RtClass* klass);    // open generic definition
int rt_class_is_inflated(RtClass* klass);   // instantiated generic
// Null when the class is not an instantiated generic, which includes the open definition itself.
RtClass* rt_class_get_generic_definition(RtClass* klass);
// A class counts as a subclass of itself. Interfaces are considered only when checkInterfaces is
// not 0.
int rt_class_is_subclass_of(RtClass* klass, RtClass* base, int checkInterfaces);
// Points into the class record, so it stays valid as long as the class and is not freed.
RtType* rt_class_get_type(RtClass* klass);
RtClass* rt_class_get_element_class(RtClass* klass);
RtClass* rt_array_class_get(RtClass* elementClass, uint32_t rank);
int rt_class_get_rank(RtClass* klass);
// Set *iter to null before the first call and pass the same variable until null comes back.
RtField* rt_class_get_fields(RtClass* klass, void** iter);   // declared here, declaration order
RtMethod* rt_class_get_methods(RtClass* klass, void** iter); // declared here, declaration order
RtField* rt_class_get_field_from_name(RtClass* klass, const char* name); // bases searched too
// A negative paramCount accepts any number of parameters. To search the bases as well, repeat the
// call along rt_class_get_parent.
RtMethod* rt_class_get_method_from_name(RtClass* klass, const char* name, int paramCount); // this class only
int rt_class_has_attribute(RtClass* klass, RtClass* attribute);
int rt_class_is_interface(RtClass* klass);

// ---- fields, methods, types --------------------------------------------------------------------
const char* rt_field_get_name(RtField* field);
RtType* rt_field_get_type(RtField* field);
RtClass* rt_field_get_parent(RtField* field);
uint32_t rt_field_get_offset(RtField* field);
uint32_t rt_field_get_flags(RtField* field);
void* rt_field_static_address(RtField* field);
int rt_field_has_attribute(RtField* field, RtClass* attribute);
const char* rt_method_get_name(RtMethod* method);
uint32_t rt_method_get_param_count(RtMethod* method);
uint32_t rt_method_get_flags(RtMethod* method);
int rt_method_is_generic(RtMethod* method);
int rt_method_is_inflated(RtMethod* method);
RtClass* rt_method_get_class(RtMethod* method);
RtType* rt_method_get_return_type(RtMethod* method);
RtType* rt_method_get_param_type(RtMethod* method, uint32_t index); // null past the last parameter
// Returns -1 for a null method.
int rt_method_get_slot(RtMethod* method);
int rt_method_has_attribute(RtMethod* method, RtClass* attribute);
RtMethod* rt_object_get_virtual_method(RtObject* obj, RtMethod* method);
// Returns 0 for a null type. Test rt_type_is_byref as well, because the code alone does not show a
// by-reference parameter.
int rt_type_get_type(RtType* type);       // ECMA-335 element type code (of the referenced type for ref/out)
int rt_type_is_byref(RtType* type);
char* rt_type_get_name(RtType* type);     // caller frees with free()
RtClass* rt_class_from_type(RtType* type);
RtObject* rt_type_get_object(RtClass* klass); // System.Type object
// The counterpart of rt_type_get_object: goes from the System.Type object back to the class.
RtClass* rt_class_from_system_type(RtObject* typeObject);

// ---- objects, invocation, exceptions -------------------------------------------------------------
RtObject* rt_api_object_new(RtClass* klass);                 // no constructor run
// Usually follows rt_api_object_new. The caller must be ready for a C++ throw; use the next
// function to receive the exception as a value.
void rt_runtime_object_init(RtObject* obj);                  // default constructor; exception propagates
void rt_runtime_object_init_exception(RtObject* obj, RtObject** exc);
RtObject* rt_api_runtime_invoke(RtMethod* method, void* obj, void** args, RtObject** exc);
RtObject* rt_object_box(RtClass* klass, void* value);
void* rt_object_unbox(RtObject* obj);
RtClass* rt_object_get_class(RtObject* obj);
// Throws through the C interface, so every frame up to the handler must allow C++ unwinding.
[[noreturn]] void rt_raise_exception(RtObject* exception);
// Only creates the exception; pass it to rt_raise_exception to throw it. An unknown class name
// still gives an exception object, of another class.
RtObject* rt_exception_from_name_msg(RtImage* image, const char* nameSpace, const char* name, const char* message);
RtObject* rt_get_exception_argument_null(const char* paramName);
// Null for a null exception, but an empty string when the exception has no message.
char* rt_exception_get_message(RtObject* exception);         // caller frees with free()
char* rt_exception_get_stack_trace(RtObject* exception);     // caller frees with free()

// ---- arrays and strings --------------------------------------------------------------------------
RtArray* rt_array_new_of_element_class(RtClass* elementClass, intptr_t length); // negative: OverflowException
uintptr_t rt_array_length(RtArray* array);
// Does no checks: the array must not be null, the index must be below rt_array_length, and
// elementSize must be the array's real element size.
char* rt_array_addr_with_size(RtArray* array, int32_t elementSize, uintptr_t index);
RtString* rt_string_new(const char* utf8);
// The length is in bytes, not characters, and a count of zero or less means no bytes.
RtString* rt_string_from_utf8(const char* utf8, int32_t bytes);
RtString* rt_string_new_utf16(const uint16_t* units, int32_t count);
// Counts UTF-16 units, so a character outside the basic plane counts as 2.
int32_t rt_string_length(RtString* s);
// Gives direct access to the string's own characters, not a copy; do not free it.
uint16_t* rt_string_chars(RtString* s);
char* rt_string_to_utf8(RtString* s); // caller frees with free()

// ---- GC handles, collector, threads --------------------------------------------------------------
uint32_t rt_gchandle_new(RtObject* obj, int pinned);
uint32_t rt_gchandle_new_weakref(RtObject* obj, int trackResurrection);
RtObject* rt_gchandle_get_target(uint32_t handle);
void rt_gchandle_free(uint32_t handle);
void rt_gc_collect(int generation);
// Always 0: there is a single generation.
int rt_gc_max_generation(void);
int rt_gc_invoke_finalizers(void);
// The domain argument is ignored; the calling thread is the one attached.
RtThread* rt_thread_attach(RtDomain* domain);
void rt_thread_detach(RtThread* thread);
RtThread* rt_thread_current(void);
// Opens a liveness pass. The returned state goes to the root and statics calls below and finally
// to rt_liveness_calculation_end. A maxObjectCount below zero counts as 0.
RtLivenessState* rt_liveness_calculation_begin(RtClass* filter, int maxObjectCount,
                                                     void (*registerObjects)(RtObject** arr, int count, void* userData),
                                                     void* userData, void (*onWorldStarted)(void),
                                                     void (*onWorldStopping)(void));
void rt_liveness_calculation_from_root(RtObject* root, RtLivenessState* state);
void rt_liveness_calculation_from_statics(RtLivenessState* state);
void rt_liveness_calculation_end(RtLivenessState* state);

// ---- internal calls and monitors -------------------------------------------------------------------
void rt_add_internal_call(const char* name, const void* fn);
const void* rt_lookup_internal_call(const char* name);
void rt_monitor_enter(RtObject* obj);
void rt_monitor_exit(RtObject* obj);
// The timeout is in milliseconds; values above INT32_MAX are cut to that limit.
int rt_monitor_try_enter(RtObject* obj, uint32_t timeoutMs);
}
