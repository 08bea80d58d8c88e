// Vantix metadata records: images, classes, fields, methods and custom attributes.
// They live in native memory for the life of the process (classes are never unregistered), so
// cached RtClass pointers stay valid across runtime restarts in one process.
// Threads: registration takes the registry lock; reads after registration take no lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Vantix/VantixObject.h"

namespace Vantix
{
// ECMA-335 element type codes.
enum ElementType : uint8_t
{
    kElemEnd = 0x00, kElemVoid = 0x01, kElemBoolean = 0x02, kElemChar = 0x03, kElemI1 = 0x04, kElemU1 = 0x05,
    kElemI2 = 0x06, kElemU2 = 0x07, kElemI4 = 0x08, kElemU4 = 0x09, kElemI8 = 0x0a, kElemU8 = 0x0b,
    kElemR4 = 0x0c, kElemR8 = 0x0d, kElemString = 0x0e, kElemPtr = 0x0f, kElemByRef = 0x10,
    kElemValueType = 0x11, kElemClass = 0x12, kElemVar = 0x13, kElemArray = 0x14, kElemGenericInst = 0x15,
    kElemTypedByRef = 0x16, kElemI = 0x18, kElemU = 0x19, kElemObject = 0x1c, kElemSzArray = 0x1d,
};

struct RtType
{
    uint8_t kind;      // ElementType
    bool byRef;
    RtClass* klass;
};

struct RtAttribute
{
    RtClass* klass;
    std::string text;      // the attribute's one string argument (a name, a former name), may be empty
    uint32_t instance = 0; // GC handle of the attribute object, made on first request when 0
};

struct RtProperty
{
    std::string name;
    RtClass* parent;
    RtType* type;       // the getter's return type, else the setter's parameter
    RtMethod* getter;   // null: write-only
    RtMethod* setter;   // null: read-only
    std::vector<RtAttribute> attributes;
};

struct RtImage
{
    std::string name;     // "ZavelEngine.dll"
    std::string assembly; // "ZavelEngine"
    std::vector<RtClass*> classes;
};

struct RtField
{
    std::string name;
    RtType* type;
    RtClass* parent;
    uint32_t offset;      // instance fields: from the object start (header counted)
    void* staticAddress;  // static fields: where the value lives
    uint16_t attrs;       // FieldAttributes
    std::vector<RtAttribute> attributes;
};

struct RtMethod
{
    std::string name;
    RtClass* klass;
    RtType* returnType;
    std::vector<RtType*> params;
    uint16_t attrs;   // MethodAttributes
    uint32_t extra;   // MethodExtraFlags
    int slot;         // virtual slot, -1 when not virtual
    RtInvoker invoker;
    void* nativeFn;
    std::vector<RtAttribute> attributes;
};

// RtDispatch (vcalls, itable) comes first: typed calls read it from header code.
struct RtClass : RtDispatch
{
    std::string name;
    std::string nameSpace;
    RtImage* image;
    RtClass* parent;
    RtClass* declaringClass;
    std::vector<RtClass*> interfaces;
    uint32_t flags;          // TypeAttributes
    uint32_t instanceSize;   // including the 16-byte header
    bool valueType;
    bool isEnum;
    bool hasReferences;      // instances may hold managed references (false: allocate atomic)
    RtClass* enumUnderlying;
    std::vector<std::pair<std::string, int64_t>> enumValues; // enumerators by value (unsigned order), as GetValues lists them
    bool enumFlags;                                          // [Flags]: ToString and Parse combine names
    RtType byval;            // the class as a type
    RtType byref;            // the class as a ref/out parameter type
    RtClass* elementClass;   // arrays
    int rank;                // arrays: 1 for one-dimensional
    RtClass* genericDefinition;
    std::vector<RtClass*> genericArgs;
    bool genericTypeDefinition;
    std::vector<RtField*> fields;   // declared here, declaration order (statics included)
    std::vector<RtMethod*> methods; // declared here, declaration order
    std::vector<RtProperty*> properties; // declared here, declaration order
    std::vector<RtMethod*> vtable;            // slot -> method; interface slots follow the class's own
    std::vector<void*> vcallStore;            // slot -> typed function (RtDispatch::vcalls points here)
    std::vector<const void*> vsignatures;     // slot -> shape tag of the typed function
    std::vector<RtInterfaceOffset> itableStore; // RtDispatch::itable points here; own interfaces first
    std::vector<std::pair<uint32_t, uint32_t>> nativeRanges; // deliberate non-field storage (offset, size)
    std::vector<RtAttribute> attributes;
    void (*finalizer)(RtObject*);
    ValueFormatter formatter;           // value types with a ToString: their text (Format, JSON keys)
    // The one-dimensional array class of this element class, built once under the registry lock
    // and read without it (array creation asks for it every time); other ranks by rank - 2, under
    // the lock.
    std::atomic<RtClass*> arrayClass{nullptr};
    std::vector<RtClass*> arrayClasses;
    uint32_t typeObjectHandle;          // GC handle of the System.Type object, 0 until asked
    std::atomic<RtObject*> typeObject;  // that object once made (the handle keeps it; never moved)
    uint32_t depth;                     // number of ancestors (for fast subclass tests)
    std::vector<RtClass*> ancestors;    // ancestors[d] = ancestor at depth d, self last
};

// Registry operations the runtime's C++ side shares.
RtImage* FindImage(const char* name);
RtImage* GetOrCreateImage(const char* name);
RtClass* FindClass(const RtImage* image, const char* ns, const char* name);
RtClass* FindClassAnywhere(const char* ns, const char* name);
RtClass* ArrayClassOf(RtClass* element, int rank);
int ElementSizeOf(const RtClass* k);
bool HasAttribute(const std::vector<RtAttribute>& attrs, const RtClass* attr);
const RtAttribute* FindAttribute(const std::vector<RtAttribute>& attrs, const RtClass* attr);
bool IsSubclassOrSame(const RtClass* k, const RtClass* base); // no interfaces
bool IsAssignableTo(const RtClass* k, const RtClass* target);  // interfaces counted
RtProperty* FindProperty(const RtClass* k, const char* name);  // this class or a base
// The attribute object of the first attribute of class `attr` (or a subclass), made with its
// default constructor when it was declared without arguments; null when there is none.
RtObject* GetAttributeObject(const std::vector<RtAttribute>& attrs, const RtClass* attr);
RtObject* GetClassAttributeObject(const RtClass* k, const RtClass* attr, bool inherit);
int32_t InterfaceOffsetOf(const RtClass* k, const RtClass* iface); // -1 when k does not implement it
// Uncovered 8-byte words of an instance (reference-sized members that are not registered
// fields), as "offset" strings; empty when every word is a field or declared native storage.
std::vector<uint32_t> UnregisteredWords(const RtClass* k);
const std::vector<RtImage*>& AllImages();
} // namespace Vantix
