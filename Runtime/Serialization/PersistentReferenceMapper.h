// Conversion between instance ids and (file id, path id) of the serialized file being read or
// written. The persistent manager installs the one mapper; without one, references read from a
// file resolve to nothing and are written as (0, 0).
#pragma once

#include <cstdint>

#include "Runtime/Serialization/TransferOptions.h"

class PersistentReferenceMapper
{
public:
    virtual ~PersistentReferenceMapper() {}
    virtual int32_t FileAndPathIDToInstanceID(int32_t fileID, int64_t pathID) = 0;
    virtual PPtrIDs InstanceIDToFileAndPathID(int32_t instanceID) = 0;
};

// Main thread and loading thread under the persistent manager's lock; tests reset it to null.
void SetPersistentReferenceMapper(PersistentReferenceMapper* mapper);
PersistentReferenceMapper* GetPersistentReferenceMapper();

inline int32_t ResolvePPtrIDs(const PPtrIDs& ids, int32_t options)
{
    if ((options & kReadWriteFromSerializedFile) == 0)
        return ids.fileID;
    if (ids.pathID == 0)
        return 0;
    PersistentReferenceMapper* mapper = GetPersistentReferenceMapper();
    return mapper != nullptr ? mapper->FileAndPathIDToInstanceID(ids.fileID, ids.pathID) : 0;
}

inline PPtrIDs MakePPtrIDs(int32_t instanceID, int32_t options)
{
    PPtrIDs ids;
    if ((options & kReadWriteFromSerializedFile) == 0)
    {
        ids.fileID = instanceID;
        return ids;
    }
    if (instanceID == 0)
        return ids;
    PersistentReferenceMapper* mapper = GetPersistentReferenceMapper();
    return mapper != nullptr ? mapper->InstanceIDToFileAndPathID(instanceID) : ids;
}
