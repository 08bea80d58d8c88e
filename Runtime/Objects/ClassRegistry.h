// Registry of engine classes by class id: factories, names, base classes and the constant-time
// derivation test. Written on the main thread during start-up and shutdown only; read-only
// (and lock-free) in between.
#pragma once

#include <cstdint>

#include <iterator> // dynamic_array.h uses std::distance without including it
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/ObjectDefines.h"

typedef Object* (*ObjectFactoryFunction)(MemLabelId label, int creationMode);
typedef void (*ClassCallback)();

struct ClassInfo
{
    ClassInfo* base;
    ObjectFactoryFunction factory;
    int classID;
    const char* name;
    int size;
    bool isAbstract;
};

class ClassRegistry
{
public:
    // Class ids run 0 .. kClassIDRange - 1.
    static constexpr int kClassIDRange = 327;

    static void StaticInitialize();
    static void StaticCleanup();

    static void QueueRegistration(int classID, ClassCallback registerFn, ClassCallback init,
                                  ClassCallback postInit, ClassCallback cleanup);
    static void RegisterAllQueued();
    static const ClassInfo* RegisterClass(int classID, int baseClassID, const char* name, int size,
                                          ObjectFactoryFunction factory, bool isAbstract);

    static const ClassInfo* FindClass(int classID);
    static int FindClassIDByName(const char* name, size_t length);
    static int FindClassIDByCString(const char* name);
    static const char* ClassNameForID(int classID);
    static int GetBaseClassID(int classID);
    static void FindAllDerivedClasses(int baseClassID, dynamic_array<int>& out, bool onlyConcrete);
    static int GetHighestRegisteredClassID();

    // One multiply-add and one bit test; valid after RegisterAllQueued. Ids outside the range
    // are never derived from anything.
    static bool IsDerivedFrom(int derived, int base)
    {
        if ((unsigned)derived >= (unsigned)kClassIDRange || (unsigned)base >= (unsigned)kClassIDRange || s_DerivationBits == nullptr)
            return false;
        uint32_t bit = (uint32_t)derived * kClassIDRange + (uint32_t)base;
        return (s_DerivationBits[bit >> 5] >> (bit & 31)) & 1;
    }

    static Object* CreateObject(int classID, InstanceID instanceID, MemLabelId label, int creationMode);

    static void CallInitCallbacks();
    static void CallPostInitCallbacks();
    static void CallCleanupCallbacks();

private:
    static uint32_t* s_DerivationBits;
};
