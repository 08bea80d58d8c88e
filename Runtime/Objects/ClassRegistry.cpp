/*
 * Builds the class table in two stages and answers queries from it. Start-up code queues callbacks
 * per class id, RegisterAllQueued runs the registering ones and then turns the base-class links
 * into a bit matrix, and the init, post-init and cleanup passes walk the same queue later.
 * Lookups, derivation tests and CreateObject read the finished table. All state sits in one heap
 * block that the first use creates and StaticCleanup frees; CallCleanupCallbacks drops the queue,
 * so it has to be the last of the callback passes.
 */
#include "Runtime/Objects/ClassRegistry.h"

#include <cstring>
#include <map>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Objects/BaseObject.h"

namespace
{
struct ClassRegistrationEntry
{
    ClassCallback registerFn;
    ClassCallback init;
    ClassCallback postInit;
    ClassCallback cleanup;
};

// Orders names by their characters. With plain pointer order, a lookup with a caller's own buffer
// would miss a name stored at another address.
struct CStringLess
{
    bool operator()(const char* a, const char* b) const { return strcmp(a, b) < 0; }
};

// Bit set under label BaseObject: bit k is bit k % 32 of word k / 32.
struct BitSet
{
    uint32_t* words = nullptr;
    uint32_t wordCount = 0;

    // Allocates a new block, keeps the old words that still fit and zeroes the rest. For 327 bits
    // it takes (327 + 31) / 32 = 11 words, and 327 % 32 = 7 leaves only the low seven bits of the
    // last word. The block moves on every call, so a saved `words` pointer must be fetched again.
    void Resize(uint32_t bits)
    {
        uint32_t newWords = (bits + 31) / 32;
        uint32_t* p = static_cast<uint32_t*>(MemAlloc(newWords * sizeof(uint32_t), 16, kMemBaseObject, 0, __FILE__, __LINE__));
        uint32_t keep = wordCount < newWords ? wordCount : newWords;
        if (keep)
            memcpy(p, words, keep * sizeof(uint32_t));
        if (newWords > keep)
            memset(p + keep, 0, (newWords - keep) * sizeof(uint32_t));
        if (bits % 32)
            p[newWords - 1] &= (1u << (bits % 32)) - 1;
        Free();
        words = p;
        wordCount = newWords;
    }
    void Set(uint32_t k, bool v)
    {
        if (v) words[k >> 5] |= 1u << (k & 31);
        else words[k >> 5] &= ~(1u << (k & 31));
    }
    void Free()
    {
        if (words)
            MemFree(words, kMemBaseObject);
        words = nullptr;
        wordCount = 0;
    }
};

// The bit sets have no destructor, so their words must be released with Free before this struct is
// destroyed.
struct RegistryState
{
    ClassInfo* classes[ClassRegistry::kClassIDRange] = {};
    std::map<const char*, int, CStringLess> names;
    BitSet classExists;
    BitSet derivation;
    dynamic_array<ClassRegistrationEntry>* queue = nullptr;
};

RegistryState* s_Registry = nullptr;

RegistryState& Registry()
{
    // Lazily created so that registration order at start-up never depends on a static constructor.
    if (s_Registry == nullptr)
        ClassRegistry::StaticInitialize();
    return *s_Registry;
}

// The queue was built by placement new in a MemAlloc block, hence the explicit destructor call
// before the block is returned. Clearing the pointer makes a second call do nothing.
void FreeQueue(RegistryState& r)
{
    if (r.queue)
    {
        r.queue->~dynamic_array<ClassRegistrationEntry>();
        MemFree(r.queue, kMemBaseObject);
        r.queue = nullptr;
    }
}
}

uint32_t* ClassRegistry::s_DerivationBits = nullptr;

void ClassRegistry::StaticInitialize()
{
    if (s_Registry != nullptr)
        return;
    void* p = MemAlloc(sizeof(RegistryState), 16, kMemBaseObject, 0, __FILE__, __LINE__);
    s_Registry = new (p) RegistryState();
    // Runs after s_Registry is set, so a call back into Registry() from here finds the state
    // instead of starting the initialization again.
    Object::StaticInitializeRegistry();
}

void ClassRegistry::StaticCleanup()
{
    if (s_Registry == nullptr)
        return;
    RegistryState& r = *s_Registry;
    for (ClassInfo*& info : r.classes)
    {
        if (info)
            MemFree(info, kMemPermanent);
        info = nullptr;
    }
    r.classExists.Free();
    r.derivation.Free();
    FreeQueue(r);
    // This points into the derivation words just freed; once it is null, IsDerivedFrom answers
    // false.
    s_DerivationBits = nullptr;
    r.~RegistryState();
    MemFree(s_Registry, kMemBaseObject);
    s_Registry = nullptr;
    Object::StaticCleanupRegistry();
}

// The queue is indexed by class id, so later passes run in ascending id order whatever order the
// registrations came in. A negative id is dropped. An id above the range is still queued here and
// is refused only by RegisterClass.
void ClassRegistry::QueueRegistration(int classID, ClassCallback registerFn, ClassCallback init,
                                      ClassCallback postInit, ClassCallback cleanup)
{
    RegistryState& r = Registry();
    if (classID < 0)
        return;
    if (r.queue == nullptr)
    {
        void* p = MemAlloc(sizeof(dynamic_array<ClassRegistrationEntry>), 16, kMemBaseObject, 0, __FILE__, __LINE__);
        r.queue = new (p) dynamic_array<ClassRegistrationEntry>(kMemBaseObject);
    }
    // Fills the gap up to this id with empty entries: queueing id 8 first makes nine entries, 0 to
    // 7 with four null callbacks, which the passes skip.
    if (r.queue->size() <= (size_t)classID)
        r.queue->resize_initialized((size_t)classID + 1, ClassRegistrationEntry{});
    ClassRegistrationEntry& e = (*r.queue)[(size_t)classID];
    // One non-null callback marks the id as taken. The clash is reported, and the later
    // registration then replaces the earlier one.
    if (e.registerFn || e.init || e.postInit || e.cleanup)
    {
        char buffer[512];
        snprintf(buffer, sizeof(buffer), "ClassID: %d is already registered. ClassID's have to be unique", classID);
        ReportLogMessage(buffer, 0, "", 1314, 0x8011, 0);
    }
    e = ClassRegistrationEntry{registerFn, init, postInit, cleanup};
}

void ClassRegistry::RegisterAllQueued()
{
    RegistryState& r = Registry();
    // The queue pointer and size are read again on each pass, because a callback may queue more
    // classes and so create or move the array.
    for (size_t i = 0; r.queue && i < r.queue->size(); ++i)
    {
        ClassCallback fn = (*r.queue)[i].registerFn;
        if (fn)
            fn();
    }
    r.derivation.Resize(kClassIDRange * kClassIDRange);
    r.classExists.Resize(kClassIDRange);
    for (int i = 0; i < kClassIDRange; ++i)
    {
        const ClassInfo* info = r.classes[i];
        r.classExists.Set((uint32_t)i, info != nullptr);
        for (int j = 0; j < kClassIDRange; ++j)
        {
            // Row i holds the ancestors of class i, column j the candidate base. The walk starts
            // at the class itself, so a registered class counts as derived from itself. Class 8
            // against base 2 is bit 8 * 327 + 2 = 2618, which is bit 26 of word 81; IsDerivedFrom
            // computes the same position.
            bool derived = false;
            if (info != nullptr && r.classes[j] != nullptr)
            {
                for (const ClassInfo* walk = info; walk; walk = walk->base)
                {
                    if (walk == r.classes[j])
                    {
                        derived = true;
                        break;
                    }
                }
            }
            r.derivation.Set((uint32_t)(i * kClassIDRange + j), derived);
        }
    }
    // Published last, after Resize has moved the words and the matrix is complete.
    s_DerivationBits = r.derivation.words;
}

// Registering an id again returns the existing entry and ignores the new arguments. The table and
// the name map keep the `name` pointer itself, so the string must be non-null and outlive the
// registry.
const ClassInfo* ClassRegistry::RegisterClass(int classID, int baseClassID, const char* name, int size,
                                              ObjectFactoryFunction factory, bool isAbstract)
{
    RegistryState& r = Registry();
    if (classID < 0 || classID >= kClassIDRange)
    {
        ErrorStringMsg("Class id %d of class %s is outside the class-id range", classID, name ? name : "");
        return nullptr;
    }
    if (r.classes[classID])
        return r.classes[classID];
    // The base must already be registered: otherwise the link stays null, and the derivation walk
    // ends at this class.
    ClassInfo* base = (baseClassID >= 0 && baseClassID < kClassIDRange) ? r.classes[baseClassID] : nullptr;
    ClassInfo* info = static_cast<ClassInfo*>(MemAlloc(sizeof(ClassInfo), 16, kMemPermanent, 0, __FILE__, __LINE__));
    *info = ClassInfo{base, factory, classID, name, size, isAbstract};
    r.classes[classID] = info;
    r.names[name] = classID;
    return info;
}

const ClassInfo* ClassRegistry::FindClass(int classID)
{
    if (classID < 0 || classID >= kClassIDRange)
        return nullptr;
    return Registry().classes[classID];
}

int ClassRegistry::FindClassIDByCString(const char* name)
{
    if (name == nullptr)
        return -1;
    RegistryState& r = Registry();
    auto it = r.names.find(name);
    return it == r.names.end() ? -1 : it->second;
}

// Takes a name that need not be zero-terminated and copies it to add the terminator. The buffer
// leaves room for 255 characters; a length of 256 or more returns -1.
int ClassRegistry::FindClassIDByName(const char* name, size_t length)
{
    if (name == nullptr)
        return -1;
    char buffer[256];
    if (length >= sizeof(buffer))
        return -1; // no class name is that long
    memcpy(buffer, name, length);
    buffer[length] = 0;
    return FindClassIDByCString(buffer);
}

const char* ClassRegistry::ClassNameForID(int classID)
{
    const ClassInfo* info = FindClass(classID);
    return info ? info->name : "";
}

// Returns 0 for an unknown id as well as for a class without a base, so the result alone does not
// tell the two apart.
int ClassRegistry::GetBaseClassID(int classID)
{
    const ClassInfo* info = FindClass(classID);
    return (info && info->base) ? info->base->classID : 0;
}

// Appends in ascending id order without clearing `out`, and includes the base class itself if it
// passes the filter. It relies on the derivation bits, so before RegisterAllQueued it appends
// nothing.
void ClassRegistry::FindAllDerivedClasses(int baseClassID, dynamic_array<int>& out, bool onlyConcrete)
{
    RegistryState& r = Registry();
    for (int id = 0; id < kClassIDRange; ++id)
    {
        const ClassInfo* info = r.classes[id];
        if (info && IsDerivedFrom(id, baseClassID) && (!onlyConcrete || !info->isAbstract))
            out.push_back(id);
    }
}

int ClassRegistry::GetHighestRegisteredClassID()
{
    RegistryState& r = Registry();
    for (int id = kClassIDRange - 1; id >= 0; --id)
        if (r.classes[id])
            return id;
    return -1;
}

// Returns null for an unknown class, a class without a factory, or a factory that yields nothing.
// An instance id of 0 asks for a fresh one.
Object* ClassRegistry::CreateObject(int classID, InstanceID instanceID, MemLabelId label, int creationMode)
{
    const ClassInfo* info = FindClass(classID);
    if (info == nullptr || info->factory == nullptr)
        return nullptr;
    Object* object = info->factory(label, creationMode);
    if (object == nullptr)
        return nullptr;
    if (instanceID != 0)
    {
        object->SetInstanceID(instanceID);
        Object::SetCachedClassID(object);
        // With a given id, a mode other than these two leaves the object out of the registry: it
        // comes back with its id and class id set, and inserting it is up to the caller.
        if (creationMode == kCreateObjectDefault)
            Object::InsertIntoRegistryLocked(object);
        else if (creationMode == kCreateObjectLockHeld)
            Object::InsertIntoRegistry(object);
    }
    else if (creationMode == kCreateObjectLockHeld)
    {
        object->SetInstanceID(Object::AllocateRuntimeInstanceID());
        Object::SetClassIDAndInsert(object);
    }
    else
    {
        Object::AssignInstanceIDAndRegister(object);
    }
    return object;
}

void ClassRegistry::CallInitCallbacks()
{
    RegistryState& r = Registry();
    for (size_t i = 0; r.queue && i < r.queue->size(); ++i)
        if (ClassCallback fn = (*r.queue)[i].init)
            fn();
}

void ClassRegistry::CallPostInitCallbacks()
{
    RegistryState& r = Registry();
    for (size_t i = 0; r.queue && i < r.queue->size(); ++i)
        if (ClassCallback fn = (*r.queue)[i].postInit)
            fn();
}

// Runs in ascending id order, like the init passes, then frees the queue. A second call finds no
// queue and returns.
void ClassRegistry::CallCleanupCallbacks()
{
    RegistryState& r = Registry();
    if (r.queue == nullptr)
        return;
    for (size_t i = 0; i < r.queue->size(); ++i)
        if (ClassCallback fn = (*r.queue)[i].cleanup)
            fn();
    FreeQueue(r);
}
