// The exported C interface over the runtime's C++ side.
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixApiDirect.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixInvokeInline.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Core/Log/LogReport.h"

using namespace Vantix;

// This is the concrete type behind the opaque RtDomain of the C interface. Both strings are owned
// copies, so the caller's buffers can go away after rt_jit_init_version, while pointers read from
// them die with the domain.
struct RtDomain
{
    std::string name;
    std::string version;
};

namespace Vantix
{
// These two are declared by hand here, so the signatures must be kept equal to their definitions
// elsewhere.
RtObject* GetSystemTypeObject(RtClass* k);
RtClass* ClassFromSystemType(RtObject* typeObject);
}

namespace
{
// The single domain: null until rt_jit_init_version creates it and null again after
// rt_jit_cleanup. rt_init does not set it. No lock guards it here.
RtDomain* g_Domain = nullptr;

// Copies text into a malloc block because callers of the C interface release it with free();
// memory from new[] would not match. Returns null when the allocation fails.
char* DupString(const std::string& s)
{
    char* p = static_cast<char*>(malloc(s.size() + 1));
    // The extra byte takes the terminator along: "abc" copies 4 bytes, and an empty string still
    // yields a valid 1-byte block.
    if (p)
        std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// Builds the full name recursively, so nested generic arguments are spelled out too. A class Pair
// in namespace Game with arguments System.Int32 and System.String gives
// "Game.Pair<System.Int32,System.String>". Only the namespace is prefixed, not a declaring class.
std::string TypeName(const RtClass* k)
{
    if (k == nullptr)
        return std::string();
    // Without a namespace the name stands alone, so that no leading dot appears.
    std::string s = k->nameSpace.empty() ? k->name : k->nameSpace + "." + k->name;
    if (!k->genericArgs.empty())
    {
        s += "<";
        for (size_t i = 0; i < k->genericArgs.size(); ++i)
            s += (i ? "," : "") + TypeName(k->genericArgs[i]);
        s += ">";
    }
    return s;
}
} // namespace

extern "C" {

// The core must be up before the folder is loaded. The configuration folder and the arguments are
// accepted but have no effect.
int rt_init(const char* managedFolder, const char*, int, const char**)
{
    InitializeCore();
    return LoadManagedFolder(managedFolder) ? 1 : 0;
}

// Only the first call creates the domain; later calls return the same one and ignore their names,
// yet still attach the calling thread. Null names fall back to the runtime's defaults.
RtDomain* rt_jit_init_version(const char* domainName, const char* runtimeVersion)
{
    InitializeCore();
    if (g_Domain == nullptr)
        g_Domain = new RtDomain{domainName ? domainName : kRootDomainName, runtimeVersion ? runtimeVersion : kRuntimeVersion};
    AttachCurrentThread();
    return g_Domain;
}

RtDomain* rt_get_root_domain(void) { return g_Domain; }
const char* rt_domain_get_friendly_name(RtDomain* d) { return d ? d->name.c_str() : nullptr; }
// Answers even without a domain, using the built-in version. With one, the pointer stays valid
// only until rt_jit_cleanup.
const char* rt_get_runtime_version(void) { return g_Domain ? g_Domain->version.c_str() : kRuntimeVersion; }

void rt_jit_cleanup(RtDomain* domain)
{
    // Only the live domain is accepted, so a second call with the same pointer does nothing:
    // g_Domain is null by then and no longer matches.
    if (domain == nullptr || domain != g_Domain)
        return;
    // Shutdown runs while g_Domain is still set, so code reached from it can still read the
    // domain's name and version.
    ShutdownRuntime();
    delete g_Domain;
    g_Domain = nullptr;
}

int rt_write_managed_manifest(const char* folder, const char* const* images, int count)
{
    std::vector<std::string> v;
    // The null test sits in the loop condition: a null array, or a count of zero or less, writes a
    // manifest for an empty list.
    for (int i = 0; images && i < count; ++i)
        if (images[i])
            v.emplace_back(images[i]);
    return WriteManagedManifest(folder, v) ? 1 : 0;
}

RtImage* rt_domain_loaded_image(RtDomain*, const char* name) { return FindLoadedAssembly(name); }
RtImage* rt_get_corlib(void) { return GetOrCreateImage("mscorlib.dll"); }
const char* rt_image_get_name(RtImage* i) { return i ? i->assembly.c_str() : nullptr; }
RtClass* rt_class_from_name(RtImage* i, const char* ns, const char* name) { return FindClass(i, ns, name); }
const char* rt_class_get_name(RtClass* k) { return k ? k->name.c_str() : nullptr; }
const char* rt_class_get_namespace(RtClass* k) { return k ? k->nameSpace.c_str() : nullptr; }
RtImage* rt_class_get_image(RtClass* k) { return k ? k->image : nullptr; }
RtClass* rt_class_get_parent(RtClass* k) { return k ? k->parent : nullptr; }
RtClass* rt_class_get_nesting_type(RtClass* k) { return k ? k->declaringClass : nullptr; }
uint32_t rt_class_get_flags(RtClass* k) { return k ? k->flags : 0; }
int32_t rt_class_instance_size(RtClass* k) { return k ? static_cast<int32_t>(k->instanceSize) : 0; }
// Answers only for a class that has an element class; anything else gives 0, not the -1 that
// rt_class_value_size uses for null.
int32_t rt_class_array_element_size(RtClass* k) { return k && k->elementClass ? ElementSizeOf(k->elementClass) : 0; }

// A type whose class is null also ends at -1, through the check in rt_class_value_size.
int32_t rt_type_value_size(RtType* t)
{
    if (t == nullptr || t->byRef)
        return -1; // by-reference kinds have no inline size
    return rt_class_value_size(t->klass);
}

int32_t rt_class_value_size(RtClass* k)
{
    if (k == nullptr)
        return -1;
    // An instantiated generic is judged by its definition's value-type flag, other classes by
    // their own record.
    RtClass* def = k->genericDefinition ? k->genericDefinition : k;
    // Instances of a generic reference type are held as references, which take 8 bytes whatever
    // the arguments. A generic struct goes on to ElementSizeOf, since its size depends on them.
    if (k->genericDefinition && !def->valueType)
        return 8;
    return ElementSizeOf(k);
}

int rt_class_is_valuetype(RtClass* k) { return k && k->valueType; }
int rt_class_is_enum(RtClass* k) { return k && k->isEnum; }
int rt_class_is_generic(RtClass* k) { return k && k->genericTypeDefinition; }
int rt_class_is_inflated(RtClass* k) { return k && k->genericDefinition != nullptr; }
RtClass* rt_class_get_generic_definition(RtClass* k) { return k ? k->genericDefinition : nullptr; }
int rt_class_is_interface(RtClass* k) { return k && (k->flags & kTypeInterface) != 0; }

int rt_class_is_subclass_of(RtClass* k, RtClass* base, int checkInterfaces)
{
    // With checkInterfaces set, the wider assignability test is used; otherwise only the class
    // itself and its base chain count.
    return checkInterfaces ? IsAssignableTo(k, base) : IsSubclassOrSame(k, base);
}

RtType* rt_class_get_type(RtClass* k) { return k ? &k->byval : nullptr; }
RtClass* rt_class_get_element_class(RtClass* k) { return k ? k->elementClass : nullptr; }
RtClass* rt_array_class_get(RtClass* e, uint32_t rank) { return ArrayClassOf(e, static_cast<int>(rank)); }
int rt_class_get_rank(RtClass* k) { return k ? k->rank : 0; }

// The iterator holds index + 1.
RtField* rt_class_get_fields(RtClass* k, void** iter)
{
    if (k == nullptr || iter == nullptr)
        return nullptr;
    // The caller starts with *iter null, which reads as index 0. For two fields the calls return
    // fields[0] and store 1, return fields[1] and store 2, then find 2 >= 2 and return null.
    uintptr_t i = reinterpret_cast<uintptr_t>(*iter);
    // At the end the iterator is left unchanged, so further calls keep returning null instead of
    // starting over.
    if (i >= k->fields.size())
        return nullptr;
    *iter = reinterpret_cast<void*>(i + 1);
    return k->fields[i];
}

RtMethod* rt_class_get_methods(RtClass* k, void** iter)
{
    if (k == nullptr || iter == nullptr)
        return nullptr;
    // Same stepping as in rt_class_get_fields, so an iterator must not be shared between the two
    // or between classes.
    uintptr_t i = reinterpret_cast<uintptr_t>(*iter);
    if (i >= k->methods.size())
        return nullptr;
    *iter = reinterpret_cast<void*>(i + 1);
    return k->methods[i];
}

RtField* rt_class_get_field_from_name(RtClass* k, const char* name)
{
    // Walks from the class up through its parents, so a field declared in a derived class hides a
    // base field of the same name. A null name ends the loop before the first comparison.
    for (; k != nullptr && name != nullptr; k = k->parent)
        for (RtField* f : k->fields)
            if (f->name == name)
                return f;
    return nullptr;
}

RtMethod* rt_class_get_method_from_name(RtClass* k, const char* name, int paramCount)
{
    if (k == nullptr || name == nullptr)
        return nullptr;
    // The first match in list order wins. With a negative paramCount the overloads are not told
    // apart, so a caller that needs a particular one must pass its count; parameter types are
    // never compared.
    for (RtMethod* m : k->methods)
        if (m->name == name && (paramCount < 0 || static_cast<int>(m->params.size()) == paramCount))
            return m;
    return nullptr;
}

int rt_class_has_attribute(RtClass* k, RtClass* a) { return k && HasAttribute(k->attributes, a); }
const char* rt_field_get_name(RtField* f) { return f ? f->name.c_str() : nullptr; }
RtType* rt_field_get_type(RtField* f) { return f ? f->type : nullptr; }
RtClass* rt_field_get_parent(RtField* f) { return f ? f->parent : nullptr; }
uint32_t rt_field_get_offset(RtField* f) { return f ? f->offset : 0; }
uint32_t rt_field_get_flags(RtField* f) { return f ? f->attrs : 0; }
void* rt_field_static_address(RtField* f) { return f ? f->staticAddress : nullptr; }
int rt_field_has_attribute(RtField* f, RtClass* a) { return f && HasAttribute(f->attributes, a); }
const char* rt_method_get_name(RtMethod* m) { return m ? m->name.c_str() : nullptr; }
uint32_t rt_method_get_param_count(RtMethod* m) { return m ? static_cast<uint32_t>(m->params.size()) : 0; }
uint32_t rt_method_get_flags(RtMethod* m) { return m ? m->attrs : 0; }
int rt_method_is_generic(RtMethod* m) { return m && (m->extra & kMethodGenericDefinition) != 0; }
int rt_method_is_inflated(RtMethod* m) { return m && (m->extra & kMethodGenericInstance) != 0; }
RtClass* rt_method_get_class(RtMethod* m) { return m ? m->klass : nullptr; }
RtType* rt_method_get_return_type(RtMethod* m) { return m ? m->returnType : nullptr; }
// The index is tested before the list is read, so an index past the end is harmless.
RtType* rt_method_get_param_type(RtMethod* m, uint32_t i) { return m && i < m->params.size() ? m->params[i] : nullptr; }
int rt_method_get_slot(RtMethod* m) { return m ? m->slot : -1; }
int rt_method_has_attribute(RtMethod* m, RtClass* a) { return m && HasAttribute(m->attributes, a); }
RtMethod* rt_object_get_virtual_method(RtObject* o, RtMethod* m) { return GetVirtualMethod(o, m); }
int rt_type_get_type(RtType* t) { return t ? t->kind : 0; }
int rt_type_is_byref(RtType* t) { return t && t->byRef; }
// The name is assembled in a temporary, hence the copy; the other name getters return pointers
// into the metadata itself.
char* rt_type_get_name(RtType* t) { return t ? DupString(TypeName(t->klass)) : nullptr; }
RtClass* rt_class_from_type(RtType* t) { return t ? t->klass : nullptr; }
// Takes the class rather than an RtType, in spite of its name.
RtObject* rt_type_get_object(RtClass* k) { return GetSystemTypeObject(k); }
RtClass* rt_class_from_system_type(RtObject* o) { return ClassFromSystemType(o); }

RtObject* rt_api_object_new(RtClass* k)
{
    // A managed exception during allocation becomes null, so callers test the result instead of
    // catching. Other C++ exceptions still pass through.
    try
    {
        return AllocObject(k);
    }
    catch (const ManagedException&)
    {
        return nullptr;
    }
}

void rt_runtime_object_init(RtObject* obj)
{
    // The exception is collected first and raised afterwards, so it leaves through Raise like that
    // of any other raising function here.
    RtObject* exc = nullptr;
    RunDefaultConstructor(obj, &exc);
    if (exc)
        Raise(reinterpret_cast<System::Exception*>(exc));
}

void rt_runtime_object_init_exception(RtObject* obj, RtObject** exc) { RunDefaultConstructor(obj, exc); }

RtObject* rt_api_runtime_invoke(RtMethod* method, void* obj, void** args, RtObject** exc)
{
    return InvokeInline(method, obj, args, exc);
}

RtInvoker rt_method_get_direct_invoker(RtMethod* method)
{
    // The direct call passes null for the argument array, so only methods with an empty parameter
    // list qualify.
    if (method == nullptr || !method->params.empty())
        return nullptr;
    return method->invoker;
}

RtObject* rt_exception_from_current(void)
{
    // The function has no return after the try block: it relies on RethrowAsManaged always
    // throwing. That call rethrows the exception in flight, so it needs an active catch handler.
    try
    {
        RethrowAsManaged();
    }
    catch (const ManagedException& e)
    {
        return reinterpret_cast<RtObject*>(e.Object());
    }
}

RtObject* rt_object_box(RtClass* k, void* value) { return BoxRaw(k, value); }
void* rt_object_unbox(RtObject* o) { return UnboxRaw(o); }
RtClass* rt_object_get_class(RtObject* o) { return o ? o->klass : nullptr; }
void rt_raise_exception(RtObject* e) { Raise(reinterpret_cast<System::Exception*>(e)); }

RtObject* rt_exception_from_name_msg(RtImage* image, const char* ns, const char* name, const char* message)
{
    // Looks the class up by image, namespace and name; the result is a new exception object that
    // is returned, not raised.
    RtClass* k = FindClass(image, ns, name);
    if (k == nullptr)
    {
        // The named classes always exist; a typo still gives a usable exception that says so.
        std::string text = std::string("Unknown exception class ") + (ns ? ns : "") + "." + (name ? name : "");
        // For example, namespace "System", name "Foo" and message "bad" give "Unknown exception
        // class System.Foo: bad".
        if (message)
            text += std::string(": ") + message;
        return reinterpret_cast<RtObject*>(NewException(ClassOf<System::ExecutionEngineException>(), text.c_str()));
    }
    return reinterpret_cast<RtObject*>(NewException(k, message));
}

RtObject* rt_get_exception_argument_null(const char* paramName)
{
    // The message is fixed and the parameter name goes into its own field, so the name does not
    // appear in the text that rt_exception_get_message returns.
    System::Exception* e = NewException(ClassOf<System::ArgumentNullException>(), "Value cannot be null.");
    // The cast goes to ArgumentException because _paramName is accessed through that type.
    reinterpret_cast<System::ArgumentException*>(e)->_paramName = String::New(paramName);
    return reinterpret_cast<RtObject*>(e);
}

char* rt_exception_get_message(RtObject* o)
{
    if (o == nullptr)
        return nullptr;
    System::Exception* e = reinterpret_cast<System::Exception*>(o);
    // An exception without a message gives an empty string that must still be freed; null is left
    // for a null exception or a failed allocation.
    return DupString(e->_message.Get() ? e->_message.Get()->ToUTF8() : std::string());
}

char* rt_exception_get_stack_trace(RtObject* o)
{
    if (o == nullptr)
        return nullptr;
    System::Exception* e = reinterpret_cast<System::Exception*>(o);
    Vantix::StringRef trace = e->GetStackTrace();
    // As with the message, a missing trace becomes an empty string, not null.
    return DupString(trace.Get() ? trace->ToUTF8() : std::string());
}

RtArray* rt_array_new_of_element_class(RtClass* e, intptr_t length)
{
    return reinterpret_cast<RtArray*>(NewArrayRaw(e, length));
}

uintptr_t rt_array_length(RtArray* a) { return a ? reinterpret_cast<RtArrayHeader*>(a)->maxLength : 0; }

char* rt_array_addr_with_size(RtArray* a, int32_t size, uintptr_t index)
{
    // Elements start after the 32-byte header, whose size VantixArray.h asserts. With size 4 and
    // index 3 the result is 32 + 12 = 44 bytes past the array pointer. The size is widened before
    // the multiplication so that large offsets are not computed in 32 bits.
    return reinterpret_cast<char*>(a) + 32 + static_cast<size_t>(size) * index;
}

RtString* rt_string_new(const char* utf8) { return reinterpret_cast<RtString*>(String::New(utf8).Get()); }

RtString* rt_string_from_utf8(const char* utf8, int32_t bytes)
{
    // A negative count is treated as 0; cast directly to size_t, it would become a huge length.
    return reinterpret_cast<RtString*>(String::FromUTF8(utf8, bytes > 0 ? static_cast<size_t>(bytes) : 0).Get());
}

RtString* rt_string_new_utf16(const uint16_t* u, int32_t n)
{
    return reinterpret_cast<RtString*>(String::FromUTF16(reinterpret_cast<const char16_t*>(u), n).Get());
}

int32_t rt_string_length(RtString* s) { return s ? reinterpret_cast<String*>(s)->length : 0; }
uint16_t* rt_string_chars(RtString* s) { return s ? reinterpret_cast<uint16_t*>(reinterpret_cast<String*>(s)->chars) : nullptr; }
char* rt_string_to_utf8(RtString* s) { return s ? DupString(reinterpret_cast<String*>(s)->ToUTF8()) : nullptr; }

// The pinned flag has no effect: every value yields the same kind of handle.
uint32_t rt_gchandle_new(RtObject* o, int) { return NewGCHandle(o); }
uint32_t rt_gchandle_new_weakref(RtObject* o, int) { return NewWeakGCHandle(o); }
RtObject* rt_gchandle_get_target(uint32_t h) { return GetGCHandleTarget(h); }
void rt_gchandle_free(uint32_t h) { FreeGCHandle(h); }
// The requested generation is ignored, in line with rt_gc_max_generation reporting 0 as the
// highest.
void rt_gc_collect(int) { CollectGarbage(); }
int rt_gc_max_generation(void) { return 0; }
int rt_gc_invoke_finalizers(void) { return RunPendingFinalizers(); }
RtThread* rt_thread_attach(RtDomain*) { return AttachCurrentThread(); }
void rt_thread_detach(RtThread* t) { DetachThread(t); }
RtThread* rt_thread_current(void) { return CurrentThread(); }

RtLivenessState* rt_liveness_calculation_begin(RtClass* filter, int maxCount, void (*reg)(RtObject**, int, void*),
                                               void* userData, void (*started)(void), void (*stopping)(void))
{
    // A negative limit is passed on as 0 rather than wrapping to a large unsigned number.
    return BeginLiveness(filter, maxCount > 0 ? static_cast<uint32_t>(maxCount) : 0, reg, userData, started, stopping);
}
void rt_liveness_calculation_from_root(RtObject* root, RtLivenessState* s) { LivenessFromRoot(root, s); }
void rt_liveness_calculation_from_statics(RtLivenessState* s) { LivenessFromStatics(s); }
void rt_liveness_calculation_end(RtLivenessState* s) { EndLiveness(s); }

void rt_add_internal_call(const char* name, const void* fn) { AddInternalCall(name, fn); }
const void* rt_lookup_internal_call(const char* name) { return LookupInternalCall(name); }
void rt_monitor_enter(RtObject* o) { MonitorEnter(o); }
void rt_monitor_exit(RtObject* o) { MonitorExit(o); }
// Timeouts above INT32_MAX are clamped, because the plain cast would make them negative:
// 3000000000 becomes 2147483647.
int rt_monitor_try_enter(RtObject* o, uint32_t ms) { return MonitorTryEnter(o, ms > INT32_MAX ? INT32_MAX : static_cast<int>(ms)); }
}
