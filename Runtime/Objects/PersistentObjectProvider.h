// The object model's narrow view of the persistent manager: loading objects that are not in
// memory yet. The persistent manager installs its implementation at start-up; without one
// nothing is loaded (every id lookup falls back to the live map only). References of
// serialized files map through the PersistentReferenceMapper the same manager installs.
#pragma once

#include <cstdint>

#include "Runtime/Objects/ObjectDefines.h"

class PersistentObjectProvider
{
public:
    virtual ~PersistentObjectProvider() {}

    // Reads the object with the id from its file; null when it cannot be loaded.
    virtual Object* LoadObject(InstanceID id) = 0;
    // The live object (taking the provider's own locks) or the pending object for the id,
    // created or read; safe on loading threads.
    virtual Object* GetOrCreateObject(InstanceID id) = 0;
    // An object a loading thread has read but not integrated yet, or null.
    virtual Object* FindReadPendingObject(InstanceID id) = 0;
    virtual bool IsObjectLoadable(InstanceID id) = 0;
    // mode 0: forget the file identity; mode 1: also record the path id as destroyed.
    virtual void MakeObjectUnpersistent(InstanceID id, int mode) = 0;
    // Instance id of the object with the path id in the file at the path (0 when none).
    virtual InstanceID GetInstanceIDForPath(const char* path, int64_t pathID) = 0;
};

// Null uninstalls. The provider is not owned.
void SetPersistentObjectProvider(PersistentObjectProvider* provider);
PersistentObjectProvider* GetPersistentObjectProvider();
