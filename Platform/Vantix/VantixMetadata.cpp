// Metadata registry: images, classes, fields, methods, attributes, array classes.
#include "Platform/Vantix/VantixMetadata.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <unordered_map>

#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Core/Log/LogReport.h"

namespace Vantix
{
namespace
{
// Registration lock: recursive because describing a class registers the classes its fields use.
std::recursive_mutex& RegistryMutex()
{
    // Built on first use, so a registration running during static initialisation in another source
    // file finds it ready.
    static std::recursive_mutex m;
    return m;
}

// Bumped whenever a class gains a parent or an interface: the answers remembered by
// IsAssignableTo are only good for the generation they were found in.
std::atomic<uint32_t> g_RelationGeneration{1};
// The release half pairs with the acquire load in IsAssignableTo.
void RelationsChanged() { g_RelationGeneration.fetch_add(1, std::memory_order_acq_rel); }

// State shared by the functions in this namespace; it is reached through Reg().
struct Registry
{
    // In order of creation, which FindClassAnywhere follows when a name exists in several images.
    std::vector<RtImage*> images;
    std::unordered_map<std::string, RtClass*> byFullName; // image '\n' namespace '\n' name
    // Also holds the array classes and generic instances, which have no entry in byFullName.
    std::vector<RtClass*> allClasses;
    // Indexed by the kCore constants. A null entry makes CoreClass run the core registration.
    RtClass* core[kCoreCount] = {};
    // Registrations under way on the thread that holds the registry lock (one inside another when
    // a field's type registers its class), and the layout checks waiting for the outermost one.
    int registering = 0;
    // The C++ name is copied, as the check may run after the caller's string is gone. An empty
    // name stands for a null one.
    std::vector<std::pair<RtClass*, std::string>> pendingLayoutChecks;
};

Registry& Reg()
{
    static Registry* r = new Registry(); // lives for the process; class pointers are cached in statics
    return *r;
}

std::string Key(const RtImage* image, const char* ns, const char* name)
{
    // The newlines keep the parts apart, so namespace A with name BC differs from namespace AB
    // with name C. A null part counts as empty, which makes a null namespace and an empty one the
    // same key.
    std::string k = image ? image->name : std::string();
    k += '\n';
    k += ns ? ns : "";
    k += '\n';
    k += name ? name : "";
    return k;
}

// FinishClass stores the result in byval.kind, so rank, genericDefinition, image, name and
// valueType must be set before it runs. Arrays are tested first because they carry the image and
// namespace of their element.
uint8_t KindForClass(const RtClass* k)
{
    static const struct { const char* name; uint8_t kind; } kPrimitives[] = {
        {"Void", kElemVoid}, {"Boolean", kElemBoolean}, {"Char", kElemChar}, {"SByte", kElemI1}, {"Byte", kElemU1},
        {"Int16", kElemI2}, {"UInt16", kElemU2}, {"Int32", kElemI4}, {"UInt32", kElemU4}, {"Int64", kElemI8},
        {"UInt64", kElemU8}, {"Single", kElemR4}, {"Double", kElemR8}, {"String", kElemString},
        {"IntPtr", kElemI}, {"UIntPtr", kElemU}, {"Object", kElemObject},
    };
    if (k->rank > 0)
        return k->rank == 1 ? kElemSzArray : kElemArray;
    if (k->genericDefinition != nullptr)
        return kElemGenericInst;
    // The names count only in this image and namespace: a struct called Int32 elsewhere is an
    // ordinary value type. An enum is not in the table and comes out as kElemValueType.
    if (k->image != nullptr && k->image->name == "mscorlib.dll" && k->nameSpace == "System")
        for (const auto& p : kPrimitives)
            if (k->name == p.name)
                return p.kind;
    return k->valueType ? kElemValueType : kElemClass;
}

// vcalls and itable are raw pointers into the class's vectors. Growing a vector can move its
// storage, so this must run after slots or interface entries are added, or calls would go through
// freed memory.
void SyncDispatch(RtClass* k)
{
    k->vcalls = k->vcallStore.data();
    k->vcallCount = static_cast<int32_t>(k->vcallStore.size());
    k->itable = k->itableStore.data();
    k->itableCount = static_cast<int32_t>(k->itableStore.size());
}

// Typed slot functions of metadata-only slots (core interfaces): reaching one is an error.
void UntypedSlot(RtObject* self) { ThrowAbstractCall(self, nullptr); }

// The three vectors are parallel: one index means the same slot in each, so they must grow
// together. The caller still has to run SyncDispatch afterwards.
void PushSlot(RtClass* k, RtMethod* m, void* fn, const void* signature)
{
    k->vtable.push_back(m);
    k->vcallStore.push_back(fn ? fn : reinterpret_cast<void*>(&UntypedSlot));
    k->vsignatures.push_back(signature);
}

void FinishClass(RtClass* k)
{
    // Fields, parameters and return types point at these two descriptors inside the class, so a
    // type reference always leads back to its RtClass.
    k->byval.klass = k;
    k->byval.byRef = false;
    k->byval.kind = KindForClass(k);
    // Copied after the kind is known, so the two differ in the byRef flag alone.
    k->byref = k->byval;
    k->byref.byRef = true;
    if (k->parent)
    {
        // The tables are copied as they stand now, so slots the parent gains later don't reach
        // this class: the parent must be complete first. Own slots are appended after these, which
        // keeps an inherited slot's number the same in a subclass.
        k->ancestors = k->parent->ancestors;
        k->vtable = k->parent->vtable;
        k->vcallStore = k->parent->vcallStore;
        k->vsignatures = k->parent->vsignatures;
        k->itableStore = k->parent->itableStore;
        if (k->finalizer == nullptr)
            k->finalizer = k->parent->finalizer; // allocation looks at the class only
    }
    // The class ends its own ancestor list, so a root has depth 0, its child depth 1, and
    // ancestors[depth] is the class itself. IsSubclassOrSame depends on this.
    k->ancestors.push_back(k);
    k->depth = static_cast<uint32_t>(k->ancestors.size() - 1);
    SyncDispatch(k);
    RelationsChanged();
}
} // namespace

void ReportFieldLayout(RtClass* klass, const char* cppName);

// The lock stays held until the matching EndClassRegistration, so other threads can't register in
// the middle of a class description. The same thread may nest these pairs.
void BeginClassRegistration()
{
    RegistryMutex().lock();
    ++Reg().registering;
}

void EndClassRegistration()
{
    Registry& r = Reg();
    // Only the outermost registration, taking the count from 1 to 0, handles the waiting checks;
    // by then the classes described inside it are complete.
    if (--r.registering == 0 && !r.pendingLayoutChecks.empty())
    {
        std::vector<std::pair<RtClass*, std::string>> checks;
        // Emptied by the swap before the exception test, so checks left by a failed registration
        // are dropped and don't surface in a later one.
        checks.swap(r.pendingLayoutChecks);
        // A registration left by an exception leaves half-made classes: nothing to judge.
        if (std::uncaught_exceptions() == 0)
            for (const auto& [klass, cppName] : checks)
                ReportFieldLayout(klass, cppName.empty() ? nullptr : cppName.c_str());
    }
    RegistryMutex().unlock();
}

const std::vector<RtImage*>& AllImages() { return Reg().images; }

// A copy taken under the lock, so the caller can walk it while other threads register classes;
// later classes are not in it.
std::vector<RtClass*> AllClassesSnapshot()
{
    std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
    return Reg().allClasses;
}

// Matches the full image name exactly, extension and letter case included: mscorlib.dll is found,
// mscorlib is not.
RtImage* FindImage(const char* name)
{
    if (name == nullptr)
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
    for (RtImage* i : Reg().images)
        if (i->name == name)
            return i;
    return nullptr;
}

RtImage* GetOrCreateImage(const char* name)
{
    // Held across the search and the insertion, so two threads asking for the same new name get
    // one image. FindImage locks again, which the recursive mutex allows.
    std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
    if (RtImage* i = FindImage(name))
        return i;
    RtImage* i = new RtImage();
    i->name = name;
    i->assembly = name;
    // Game.dll gives the assembly name Game, while the image name keeps its extension. The size
    // test leaves a name that is nothing but an extension as it is.
    for (const char* ext : {".dll", ".exe"})
        if (i->assembly.size() > 4 && i->assembly.compare(i->assembly.size() - 4, 4, ext) == 0)
            i->assembly.resize(i->assembly.size() - 4);
    Reg().images.push_back(i);
    return i;
}

// For a generic type this gives the definition, since instances are not entered under their name.
// A null image or name gives null; a null namespace is looked up as the empty one.
RtClass* FindClass(const RtImage* image, const char* ns, const char* name)
{
    if (image == nullptr || name == nullptr)
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
    auto it = Reg().byFullName.find(Key(image, ns, name));
    return it == Reg().byFullName.end() ? nullptr : it->second;
}

RtClass* FindClassAnywhere(const char* ns, const char* name)
{
    std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
    // The first image created that has the class wins. The lock is held over the whole loop so the
    // image list can't change under it.
    for (RtImage* i : Reg().images)
        if (RtClass* k = FindClass(i, ns, name))
            return k;
    return nullptr;
}

// Makes a new RtClass on each call; callers that may come twice look the class up first, as
// RegisterEnum and GenericDefinition do. The name strings are copied, so those in the description
// need to live only for the call.
RtClass* RegisterClass(const ClassDesc& d)
{
    std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
    RtClass* k = new RtClass();
    k->name = d.name ? d.name : "";
    k->nameSpace = d.nameSpace ? d.nameSpace : "";
    k->image = d.image ? GetOrCreateImage(d.image) : nullptr;
    k->parent = d.parent;
    k->flags = d.flags;
    k->instanceSize = d.instanceSize;
    k->valueType = d.valueType;
    k->isEnum = d.isEnum;
    // Assumed for a start; RegisterEnum clears it. ArrayClassOf uses it to decide whether arrays
    // of a value type hold references.
    k->hasReferences = true;
    k->enumUnderlying = d.enumUnderlying;
    k->genericDefinition = d.genericDefinition;
    for (int i = 0; i < d.genericArgCount; ++i)
        k->genericArgs.push_back(d.genericArgs[i]);
    k->finalizer = d.finalizer;
    // Needs the fields above: the kind is worked out from image, name and genericDefinition, and a
    // finalizer that is still null is taken from the parent.
    FinishClass(k);
    Reg().allClasses.push_back(k);
    // Generic instances share their definition's name and are found through the definition.
    if (k->image != nullptr && k->genericDefinition == nullptr)
    {
        // A duplicate is reported, but it is still returned to its caller and listed in allClasses
        // and in the image. Lookup by name goes on giving the first.
        std::string key = Key(k->image, d.nameSpace, d.name);
        if (Reg().byFullName.count(key) != 0)
            ErrorStringMsg("Vantix: class %s.%s registered twice in %s; the first one stays", k->nameSpace.c_str(),
                           k->name.c_str(), k->image->name.c_str());
        else
            Reg().byFullName[key] = k;
        k->image->classes.push_back(k);
    }
    return k;
}

RtClass* RegisterEnum(const char* image, const char* ns, const char* name, RtClass* underlying)
{
    std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
    // Makes the call repeatable: a class already known under this name is returned as it is, and
    // underlying is then ignored.
    if (RtClass* existing = FindClass(FindImage(image), ns, name))
        return existing;
    ClassDesc d{};
    d.image = image;
    d.nameSpace = ns;
    d.name = name;
    d.parent = CoreClass(kCoreEnum);
    d.flags = kTypePublic | kTypeSealed;
    d.valueType = true;
    d.isEnum = true;
    d.enumUnderlying = underlying;
    // An enum takes the same space as its underlying type, header included, so underlying must not
    // be null.
    d.instanceSize = underlying->instanceSize;
    RtClass* k = RegisterClass(d);
    // Undoes the assumption made by RegisterClass: an enum value contains no reference.
    k->hasReferences = false;
    // Offset 16 is the first byte after the object header, where the enum's single value lies.
    AddField(k, "value__", underlying, 16, kFieldPublic);
    return k;
}

// The offset counts from the start of the object with its 16-byte header, for value types too.
// type must not be null, because the field keeps a pointer to the descriptor inside it.
RtField* AddField(RtClass* klass, const char* name, RtClass* type, uint32_t offset, uint16_t attrs)
{
    std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
    RtField* f = new RtField();
    f->name = name;
    f->type = &type->byval;
    f->parent = klass;
    f->offset = offset;
    f->staticAddress = nullptr;
    f->attrs = attrs;
    klass->fields.push_back(f);
    return f;
}

RtField* AddStaticField(RtClass* klass, const char* name, RtClass* type, void* address, uint16_t attrs)
{
    // The offset of 0 has no meaning here. The added static flag is what makes UnregisteredWords
    // pass over the field.
    RtField* f = AddField(klass, name, type, 0, static_cast<uint16_t>(attrs | kFieldStatic));
    f->staticAddress = address;
    return f;
}

RtMethod* AddMethod(RtClass* klass, const char* name, RtClass* returnType, RtClass* const* params, int paramCount,
                    uint16_t attrs, uint32_t extra, RtInvoker invoker, void* nativeFn)
{
    std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
    RtMethod* m = new RtMethod();
    m->name = name;
    m->klass = klass;
    // A null return type means void.
    m->returnType = returnType ? &returnType->byval : &CoreClass(kCoreVoid)->byval;
    for (int i = 0; i < paramCount; ++i)
        m->params.push_back(&params[i]->byval);
    m->attrs = attrs;
    m->extra = extra;
    m->invoker = invoker;
    m->nativeFn = nativeFn;
    // Stays -1 for a method that has no slot of its own.
    m->slot = -1;
    if ((attrs & kMethodVirtual) != 0)
    {
        // An override takes the slot of the base method of the same name and parameter count.
        for (size_t s = 0; s < klass->vtable.size() && (attrs & kMethodNewSlot) == 0; ++s)
        {
            // The search runs from slot 0 and takes the first match, so inherited slots come
            // before those added by this class. kMethodNewSlot turns the search off.
            RtMethod* b = klass->vtable[s];
            if (b->name == m->name && b->params.size() == m->params.size())
            {
                m->slot = static_cast<int>(s);
                klass->vtable[s] = m;
                break;
            }
        }
        if (m->slot < 0)
        {
            // Read before the push, so it is the index the new entry will get: with slots 0 to 4
            // present, the method becomes slot 5.
            m->slot = static_cast<int>(klass->vtable.size());
            PushSlot(klass, m, nullptr, nullptr);
            // The push may have moved the vectors, so the raw pointers are taken again.
            SyncDispatch(klass);
        }
    }
    klass->methods.push_back(m);
    return m;
}

// Records the relation alone: no slots and no interface table entry, so InterfaceOffsetOf does not
// find the interface through it. BeginInterface does both.
void AddInterface(RtClass* klass, RtClass* iface)
{
    std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
    klass->interfaces.push_back(iface);
    RelationsChanged();
}

// overrideSlot chooses the slot: -2 searches by name and parameter count, -1 appends a new one,
// and 0 or more names the slot to replace.
RtMethod* AddSlotMethod(RtClass* klass, const char* name, RtClass* returnType, RtClass* const* params, int paramCount,
                        uint32_t byRefMask, uint16_t attrs, RtInvoker invoker, int32_t overrideSlot, void* fn,
                        const void* signature)
{
    std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
    // Registered without the virtual flag so AddMethod leaves the slots alone; the slot is set here.
    RtMethod* m = AddMethod(klass, name, returnType, params, paramCount, static_cast<uint16_t>(attrs & ~kMethodVirtual), 0,
                            invoker, fn);
    // Puts back the virtual flag that was withheld from AddMethod.
    m->attrs = attrs;
    SetByRefParams(m, byRefMask);
    if (overrideSlot == -2) // by name, as metadata-only virtuals always did
    {
        // When nothing matches, this value leads on to a new slot below.
        overrideSlot = -1;
        if ((attrs & kMethodNewSlot) == 0)
            for (size_t s = 0; s < klass->vtable.size(); ++s)
                if (klass->vtable[s]->name == m->name && klass->vtable[s]->params.size() == m->params.size())
                {
                    overrideSlot = static_cast<int32_t>(s);
                    break;
                }
    }
    if (overrideSlot < 0)
    {
        m->slot = static_cast<int>(klass->vtable.size());
        // Unlike AddMethod, this stores the typed function and its signature with the slot, so
        // later overrides can be checked against it.
        PushSlot(klass, m, fn, signature);
    }
    else if (static_cast<size_t>(overrideSlot) >= klass->vtable.size())
    {
        ErrorStringMsg("Vantix: %s.%s overrides slot %d, which %s does not have", klass->name.c_str(), name, overrideSlot,
                       klass->name.c_str());
        // The method stays registered and can be found by name, but it loses the virtual flag and
        // keeps slot -1, so its flags agree with its having no slot.
        m->attrs = static_cast<uint16_t>(attrs & ~kMethodVirtual);
    }
    else
    {
        // Signatures are compared by address, not by content. When either side has none, there is
        // nothing to compare and the override is accepted.
        const void* want = klass->vsignatures[overrideSlot];
        if (want != nullptr && signature != nullptr && want != signature)
        {
            // Reached only by metadata-only overrides: typed ones are checked at compile time.
            ErrorStringMsg("Vantix: %s.%s does not have the signature of the slot it overrides; the slot keeps its method",
                           klass->name.c_str(), name);
            m->attrs = static_cast<uint16_t>(attrs & ~kMethodVirtual);
        }
        else
        {
            m->slot = overrideSlot;
            // Changes this class alone: the tables were copied from the parent in FinishClass, so
            // the parent keeps its own method in the slot.
            klass->vtable[overrideSlot] = m;
            klass->vcallStore[overrideSlot] = fn ? fn : reinterpret_cast<void*>(&UntypedSlot);
            // An override without a signature leaves the inherited one in place, so a typed
            // override further down is still checked.
            if (signature != nullptr)
                klass->vsignatures[overrideSlot] = signature;
        }
    }
    SyncDispatch(klass);
    return m;
}

// Returns the vtable index where the interface's slots begin, or -1 for a null interface. With 6
// slots in the class and 3 in the interface, it returns 6 and the interface has slots 6 to 8;
// BindInterfaceSlot then fills slot 1 at index 7.
int32_t BeginInterface(RtClass* klass, RtClass* iface, const void* const* keys, int keyCount)
{
    std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
    if (iface == nullptr)
        return -1;
    klass->interfaces.push_back(iface);
    RelationsChanged();
    // The interface's slots (its parents' first) are appended to the class's vtable; until bound
    // they keep the interface's own methods.
    int32_t offset = static_cast<int32_t>(klass->vtable.size());
    // Copies method, function and signature together, which keeps the three tables parallel.
    for (size_t s = 0; s < iface->vtable.size(); ++s)
        PushSlot(klass, iface->vtable[s], iface->vcallStore[s], iface->vsignatures[s]);
    // The interface and its parent interfaces share the offset. Own entries go first so that a
    // re-implementation in a subclass wins over the inherited one.
    std::vector<RtInterfaceOffset> entries;
    int e = 0;
    // keys runs alongside the chain: keys[0] belongs to the interface, keys[1] to its parent, and
    // so on. Where a key is missing or null, the RtClass pointer serves instead. One offset fits
    // the whole chain because a parent's slots come first in the interface's own vtable.
    for (RtClass* i = iface; i != nullptr; i = i->parent, ++e)
        entries.push_back({e < keyCount && keys[e] ? keys[e] : i, i, offset});
    const void* key = keyCount > 0 ? keys[0] : nullptr;
    // InterfaceOffsetOf takes the first match from the front, so a subclass that repeats an
    // interface of its base gets the new offset.
    klass->itableStore.insert(klass->itableStore.begin(), entries.begin(), entries.end());
    // Metadata-only interfaces: their slots take the class's methods of the same name.
    if (key == nullptr)
        for (size_t s = 0; s < iface->vtable.size(); ++s)
        {
            const RtMethod* want = iface->vtable[s];
            // Starts at the class and goes up, so its own method beats one of a base. Only methods
            // already added are seen, so they must be registered before this call.
            for (RtClass* c = klass; c != nullptr; c = c->parent)
                for (RtMethod* m : c->methods)
                    if (m->name == want->name && m->params.size() == want->params.size() && (m->attrs & kMethodStatic) == 0)
                    {
                        klass->vtable[offset + s] = m;
                        // Leaves both inner loops at once and goes on with the next slot; without
                        // it, a base class's method would overwrite the nearer match.
                        goto next;
                    }
        next:;
        }
    SyncDispatch(klass);
    return offset;
}

// offset is the value BeginInterface returned and slot counts within the interface.
void BindInterfaceSlot(RtClass* klass, int32_t offset, int32_t slot, const char* name, void* fn, const void* signature,
                       RtInvoker invoker)
{
    std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
    size_t at = static_cast<size_t>(offset) + static_cast<size_t>(slot);
    // Also takes in the -1 that BeginInterface returns for a null interface: the binding is then
    // skipped.
    if (offset < 0 || slot < 0 || at >= klass->vtable.size())
        return;
    // The reflective method of the slot calls the very function typed calls reach.
    const RtMethod* decl = klass->vtable[at];
    // A copy, because the declared method is shared with the interface and its other implementers.
    // It keeps the parameters and return type; what belongs to this class is replaced below.
    RtMethod* m = new RtMethod(*decl);
    m->name = name;
    m->klass = klass;
    // The slot now has an implementation, so it is no longer abstract.
    m->attrs = static_cast<uint16_t>((decl->attrs & ~kMethodAbstract) | kMethodFinal);
    m->slot = static_cast<int>(at);
    m->invoker = invoker;
    m->nativeFn = fn;
    // Attributes on the interface's declaration don't carry over to the implementation.
    m->attributes.clear();
    // The method is reached through the vtable and is not added to klass->methods, so
    // FindOwnMethod does not return it.
    klass->vtable[at] = m;
    klass->vcallStore[at] = fn;
    klass->vsignatures[at] = signature;
    SyncDispatch(klass);
}

// Gives -1 for a null class as well as for an interface without an entry. Inherited entries are
// included, since FinishClass copies the parent's table.
int32_t InterfaceOffsetOf(const RtClass* k, const RtClass* iface)
{
    if (k == nullptr)
        return -1;
    for (const RtInterfaceOffset& e : k->itableStore)
        if (e.iface == iface)
            return e.offset;
    return -1;
}

void SetValueFormatter(RtClass* klass, ValueFormatter formatter)
{
    std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
    klass->formatter = formatter;
}

// A null method gives the same -1 as a method without a slot.
int32_t SlotOf(const RtMethod* method) { return method ? method->slot : -1; }
void* NativeFnOf(const RtMethod* method) { return method ? method->nativeFn : nullptr; }

// Marks bytes as deliberate native storage, so UnregisteredWords doesn't report them. The offset
// counts from the object's start, header included.
void AddNativeRange(RtClass* klass, uint32_t offset, uint32_t size)
{
    std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
    klass->nativeRanges.push_back({offset, size});
}

// Splits the instance into 8-byte words, marks those that the header, a registered field or a
// native range touches, and returns the byte offsets of the rest. Arrays, enums and interfaces
// give an empty result.
std::vector<uint32_t> UnregisteredWords(const RtClass* k)
{
    std::vector<uint32_t> out;
    if (k == nullptr || k->rank > 0 || k->isEnum || (k->flags & kTypeInterface) != 0)
        return out;
    uint32_t end = k->instanceSize;
    // Rounded up, so a size of 28 gives 4 words, the last one only partly inside the object.
    std::vector<bool> covered((end + 7) / 8, false);
    auto cover = [&](uint32_t from, uint32_t size) {
        // Touching one byte covers the whole word: a 4-byte field at offset 20 marks the word at
        // 16, and the loop stops at 24.
        for (uint32_t w = from / 8; w * 8 < from + size && w < covered.size(); ++w)
            covered[w] = true;
    };
    cover(0, 16); // the header
    // Base classes are included, because their fields lie in the same object and would otherwise
    // be reported for each subclass.
    for (const RtClass* c = k; c != nullptr; c = c->parent)
    {
        for (const RtField* f : c->fields)
            if ((f->attrs & kFieldStatic) == 0)
                cover(f->offset, static_cast<uint32_t>(ElementSizeOf(f->type->klass)));
        for (const auto& r : c->nativeRanges)
            cover(r.first, r.second);
    }
    // A word must lie wholly inside the object to be listed: with size 28, the word at 24 would
    // end at 32 and can't hold a reference.
    for (uint32_t w = 0; w < covered.size(); ++w)
        if (!covered[w] && (w + 1) * 8 <= end)
            out.push_back(w * 8);
    return out;
}

// Catches a C++ type that added members while still using its base's class. At 40 bytes against a
// registered 32, the last 8 would lie outside the allocated object. A smaller C++ type passes.
void CheckInstanceSize(const RtClass* klass, size_t cppSize, const char* cppName)
{
    // Variable-size classes (strings, arrays, closures) are allocated by size, never by New<T>.
    if (klass != nullptr && !klass->valueType && klass->rank == 0 && cppSize > klass->instanceSize)
        ThrowFormat(ClassOf<System::InvalidOperationException>(),
                    "%s: the C++ type is %zu bytes but its managed class %s.%s is %u: it needs its own VANTIX_OBJECT",
                    cppName, cppSize, klass->nameSpace.c_str(), klass->name.c_str(), klass->instanceSize);
}

void CheckFieldLayout(RtClass* klass, const char* cppName)
{
    // Inside another registration a parent may still be describing its fields (a field's type
    // led here): the class is judged once the outermost registration is complete.
    Registry& r = Reg();
    // A count of 1 is the caller's own registration, so the class can be judged at once; a higher
    // one means another is still open around it.
    if (r.registering > 1)
    {
        r.pendingLayoutChecks.emplace_back(klass, cppName ? cppName : "");
        return;
    }
    ReportFieldLayout(klass, cppName);
}

// Writes to the log and changes nothing; the class remains usable.
void ReportFieldLayout(RtClass* klass, const char* cppName)
{
    std::vector<uint32_t> words = UnregisteredWords(klass);
    if (words.empty())
        return;
    std::string list;
    // Value types are registered with the 16-byte header counted in, but the C++ struct has none,
    // so it is taken off: a registered offset of 24 is shown as 8.
    for (uint32_t w : words)
        list += (list.empty() ? "" : ", ") + std::to_string(klass->valueType ? w - 16 : w);
    ErrorStringMsg("Vantix: %s (%s.%s) has reference-sized members that are not registered fields, at byte offsets %s: "
                   "declare them with VANTIX_FIELD (or ClassBuilder::Native for deliberate native storage)",
                   cppName ? cppName : "a managed class", klass->nameSpace.c_str(), klass->name.c_str(), list.c_str());
}

// Bit i stands for parameter i: a mask of 5, binary 101, makes parameters 0 and 2 by-reference.
void SetByRefParams(RtMethod* m, uint32_t mask)
{
    if (m == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
    // The mask has 32 bits, and shifting by 32 or more would be undefined, so later parameters
    // stay by value.
    for (size_t i = 0; i < m->params.size() && i < 32; ++i)
        if (mask & (1u << i))
            m->params[i] = &m->params[i]->klass->byref;
}

void SetDeclaringClass(RtClass* klass, RtClass* outer)
{
    std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
    klass->declaringClass = outer;
}

namespace
{
// A handle of 0 means that no object exists yet; GetAttributeObject then makes one on first
// request.
RtAttribute MakeAttribute(RtClass* attr, const char* text, RtObject* instance)
{
    // The metadata lives for the process: so does an attribute object it was given.
    return {attr, text ? text : "", instance ? NewGCHandle(instance) : 0u};
}
} // namespace

void AddClassAttribute(RtClass* klass, RtClass* attr, const char* text, RtObject* instance)
{
    std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
    klass->attributes.push_back(MakeAttribute(attr, text, instance));
}
void AddFieldAttribute(RtField* field, RtClass* attr, const char* text, RtObject* instance)
{
    // A null field is ignored; methods and properties below are treated the same way.
    if (field == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
    field->attributes.push_back(MakeAttribute(attr, text, instance));
}
void AddMethodAttribute(RtMethod* method, RtClass* attr, const char* text, RtObject* instance)
{
    if (method == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
    method->attributes.push_back(MakeAttribute(attr, text, instance));
}
void AddPropertyAttribute(RtProperty* property, RtClass* attr, const char* text, RtObject* instance)
{
    if (property == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
    property->attributes.push_back(MakeAttribute(attr, text, instance));
}

RtProperty* AddProperty(RtClass* klass, const char* name, RtMethod* getter, RtMethod* setter)
{
    std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
    RtProperty* p = new RtProperty();
    p->name = name;
    p->parent = klass;
    p->getter = getter;
    p->setter = setter;
    // The getter's type is preferred. With a setter alone, the type is that of its last parameter,
    // where the value comes after index arguments. With neither, it falls back to Object.
    if (getter != nullptr)
        p->type = getter->returnType;
    else if (setter != nullptr && !setter->params.empty())
        p->type = setter->params.back();
    else
        p->type = &CoreClass(kCoreObject)->byval;
    klass->properties.push_back(p);
    return p;
}

// The nearest class wins, so a property declared again in a subclass hides the base's one. A null
// class or name gives null.
RtProperty* FindProperty(const RtClass* k, const char* name)
{
    for (; k != nullptr && name != nullptr; k = k->parent)
        for (RtProperty* p : k->properties)
            if (p->name == name)
                return p;
    return nullptr;
}

// Looks at the class itself and not at its bases. Among overloads, the one registered first is
// returned.
RtMethod* FindOwnMethod(RtClass* klass, const char* name)
{
    std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
    for (RtMethod* m : klass->methods)
        if (m->name == name)
            return m;
    return nullptr;
}

RtObject* GetAttributeObject(const std::vector<RtAttribute>& attrs, const RtClass* attr)
{
    const RtAttribute* a = FindAttribute(attrs, attr);
    if (a == nullptr)
        return nullptr;
    // Held over the test and the creation, so two threads asking at once get the same object.
    std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
    if (a->instance == 0)
    {
        // Made from the attribute's actual class, which may be a subclass of the one asked for.
        // The stored text is not passed to the constructor.
        RtObject* o = AllocObject(a->klass);
        RunDefaultConstructor(o, nullptr);
        // The handle is a cache filled on demand inside a list that callers see as const. It keeps
        // the object alive for later requests.
        const_cast<RtAttribute*>(a)->instance = NewGCHandle(o);
    }
    return GetGCHandleTarget(a->instance);
}

RtObject* GetClassAttributeObject(const RtClass* k, const RtClass* attr, bool inherit)
{
    // Without inherit, the step sets k to null and the loop ends after one class. With it, the
    // nearest class that has the attribute wins.
    for (; k != nullptr; k = inherit ? k->parent : nullptr)
        if (RtObject* o = GetAttributeObject(k->attributes, attr))
            return o;
    return nullptr;
}

bool IsSubclassOrSame(const RtClass* k, const RtClass* base)
{
    if (k == nullptr || base == nullptr)
        return false;
    // Takes one comparison however deep the hierarchy is. With base at depth 1 and k at depth 3,
    // base must be k->ancestors[1]. The depth test comes first to keep the index inside the list.
    return base->depth <= k->depth && k->ancestors[base->depth] == base;
}

namespace
{
// Searches the interfaces of the class and its bases, then the parents of each interface, and by
// recursion the interfaces those list themselves.
bool ImplementsInterface(const RtClass* k, const RtClass* target)
{
    for (const RtClass* c = k; c != nullptr; c = c->parent)
        for (const RtClass* i : c->interfaces)
            if (i == target || IsSubclassOrSame(i, target) || ImplementsInterface(i, target))
                return true;
    return false;
}

// Interface tests walk every base and every interface's own interfaces; component queries and
// casts ask the same few pairs over and over. Each thread remembers its recent answers (plain
// class pointers, nothing the collector needs to see), valid for one relation generation.
struct InterfaceAnswer
{
    const RtClass* k;
    const RtClass* target;
    uint32_t generation;
    bool result;
};
// Each pair has one place in the table; another pair that falls on it replaces the answer, which
// costs a new walk but gives no wrong result.
constexpr size_t kInterfaceAnswers = 512;
// Starts zeroed, so an unused entry has a null k and can't match, as IsAssignableTo has turned
// null away by then. Being per thread, it needs no lock.
thread_local InterfaceAnswer t_InterfaceAnswers[kInterfaceAnswers];
} // namespace

bool IsAssignableTo(const RtClass* k, const RtClass* target)
{
    if (k == nullptr || target == nullptr)
        return false;
    if (IsSubclassOrSame(k, target))
        return true;
    // Base classes were settled by the test above, so a target that isn't an interface needs no
    // further search and takes no room in the table.
    if ((target->flags & kTypeInterface) == 0)
        return false;
    // The shift drops low address bits that alignment tends to make equal. The factor makes the
    // pair ordered, so asking about k and target the other way round usually lands elsewhere.
    const uintptr_t h = (reinterpret_cast<uintptr_t>(k) >> 4) * 31u + (reinterpret_cast<uintptr_t>(target) >> 4);
    InterfaceAnswer& a = t_InterfaceAnswers[h % kInterfaceAnswers];
    // Read before the walk. If a relation is added meanwhile, the answer is stored under the old
    // number and is worked out again next time.
    const uint32_t generation = g_RelationGeneration.load(std::memory_order_acquire);
    if (a.k == k && a.target == target && a.generation == generation)
        return a.result;
    const bool result = ImplementsInterface(k, target);
    a = InterfaceAnswer{k, target, generation, result};
    return result;
}

// A null object is an instance of nothing.
bool IsInstanceOf(const RtObject* obj, const RtClass* klass)
{
    return obj != nullptr && IsAssignableTo(obj->klass, klass);
}

bool HasAttribute(const std::vector<RtAttribute>& attrs, const RtClass* attr)
{
    return FindAttribute(attrs, attr) != nullptr;
}

const RtAttribute* FindAttribute(const std::vector<RtAttribute>& attrs, const RtClass* attr)
{
    // A subclass of the attribute asked for matches too, and the first one registered wins. The
    // result points into the vector, so it holds only until another attribute is added there.
    for (const RtAttribute& a : attrs)
        if (IsSubclassOrSame(a.klass, attr))
            return &a;
    return nullptr;
}

// Bytes that a value takes as a field or array element, not the size of a whole object; a
// reference therefore takes 8.
int ElementSizeOf(const RtClass* k)
{
    if (k == nullptr)
        return 8;
    switch (k->byval.kind)
    {
        case kElemVoid: return 0;
        case kElemBoolean: case kElemI1: case kElemU1: return 1;
        case kElemChar: case kElemI2: case kElemU2: return 2;
        case kElemI4: case kElemU4: case kElemR4: return 4;
        default: break;
    }
    // Enums have the kind kElemValueType and pass the switch. The underlying type gives the size,
    // so an enum over Byte takes 1.
    if (k->isEnum && k->enumUnderlying)
        return ElementSizeOf(k->enumUnderlying);
    // A struct's registered size includes the 16-byte header, which it doesn't have when stored
    // inline: 40 gives 24. The 8-byte primitives are value types too and go on to the last line.
    if (k->valueType && k->byval.kind != kElemI8 && k->byval.kind != kElemU8 && k->byval.kind != kElemR8 &&
        k->byval.kind != kElemI && k->byval.kind != kElemU)
        return static_cast<int>(k->instanceSize) - 16;
    return 8;
}

// Gives the same class for the same element and rank each time and makes it on first request. A
// rank outside 1 to 32 gives null.
RtClass* ArrayClassOf(RtClass* element, int rank)
{
    if (element == nullptr || rank < 1 || rank > 32)
        return nullptr;
    // The common one-dimensional case is answered without the lock once the class exists.
    if (rank == 1)
        if (RtClass* k = element->arrayClass.load(std::memory_order_acquire))
            return k;
    std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
    if (rank == 1)
    {
        // Looked up again because another thread may have built it while this one waited. Relaxed
        // is enough here, as the mutex already orders the two threads.
        if (RtClass* k = element->arrayClass.load(std::memory_order_relaxed))
            return k;
    }
    else
    {
        // The table starts at rank 2, stored at index 0, so rank 3 needs two entries and uses
        // index 1.
        if (element->arrayClasses.size() < static_cast<size_t>(rank - 1))
            element->arrayClasses.resize(rank - 1, nullptr);
        if (RtClass* k = element->arrayClasses[rank - 2])
            return k;
    }
    ClassDesc d{};
    // One comma fewer than the rank: Int32 gives Int32[] for rank 1 and Int32[,,] for rank 3.
    std::string name = element->name + (rank == 1 ? "[]" : "[" + std::string(rank - 1, ',') + "]");
    d.image = nullptr;
    d.nameSpace = element->nameSpace.c_str();
    d.name = name.c_str();
    d.parent = CoreClass(kCoreArray);
    d.flags = kTypePublic | kTypeSealed | kTypeSerializable;
    d.instanceSize = sizeof(RtArrayHeader);
    RtClass* k = new RtClass();
    k->name = name;
    k->nameSpace = element->nameSpace;
    k->image = element->image;
    k->parent = d.parent;
    k->flags = d.flags;
    k->instanceSize = d.instanceSize;
    k->elementClass = element;
    k->rank = rank;
    // An array of references always holds references; one of a value type does when its element
    // does. An enum array has none, because RegisterEnum cleared the flag.
    k->hasReferences = !element->valueType || element->hasReferences;
    // Must follow the assignment of rank, which KindForClass tests first.
    FinishClass(k);
    // Not entered by name: an array class is reached through its element.
    Reg().allClasses.push_back(k);
    // Published complete: a reader that sees the pointer sees the class built.
    if (rank == 1)
        element->arrayClass.store(k, std::memory_order_release);
    else
        element->arrayClasses[rank - 2] = k;
    return k;
}

void SetCoreClass(int which, RtClass* k) { Reg().core[which] = k; }

RtClass* CoreClass(int which)
{
    if (which < 0 || which >= kCoreCount)
        return nullptr;
    RtClass* k = Reg().core[which];
    // The first request for an entry that isn't filled registers the core classes, so callers
    // needn't arrange an order at start-up. An index out of range gives null.
    if (k == nullptr)
    {
        RegisterCoreClasses();
        k = Reg().core[which];
    }
    return k;
}
} // namespace Vantix

namespace Vantix
{
RtClass* GenericDefinition(const char* image, const char* ns, const char* name, RtClass* parent, bool valueType)
{
    // Holds the lock over the lookup and the creation, so one definition is made per name however
    // many instances ask for it.
    BeginClassRegistration();
    RtClass* k = FindClass(GetOrCreateImage(image), ns, name);
    if (k == nullptr)
    {
        ClassDesc d{};
        d.image = image;
        d.nameSpace = ns;
        d.name = name;
        d.parent = parent;
        d.flags = kTypePublic | kTypeSerializable;
        d.valueType = valueType;
        // The header alone. An instance brings its own size in the description given to
        // RegisterClassLike.
        d.instanceSize = 16;
        k = RegisterClass(d);
        // Registered without a genericDefinition, so RegisterClass enters it by name; this flag
        // then tells it from an ordinary class.
        k->genericTypeDefinition = true;
    }
    EndClassRegistration();
    return k;
}

RtClass* RegisterClassLike(const ClassDesc& desc, RtClass* definition)
{
    // Name, namespace, image and flags come from the definition; parent, size and arguments stay
    // as given. desc must also carry its genericDefinition, or RegisterClass would report the
    // shared name as a duplicate.
    ClassDesc d = desc;
    // Borrows the definition's strings, which is enough because RegisterClass makes its own
    // copies.
    d.image = definition->image ? definition->image->name.c_str() : nullptr;
    d.nameSpace = definition->nameSpace.c_str();
    d.name = definition->name.c_str();
    d.flags = definition->flags;
    return RegisterClass(d);
}
} // namespace Vantix
