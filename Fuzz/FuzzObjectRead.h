// What every object fuzz target shares: making and freeing an engine object, writing its seed
// bytes, and reading its stored fields from untrusted bytes in either byte order.
#pragma once

#include <cstddef>
#include <cstdint>

#include <vector>

#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"

// An object of the class with its default values, as loading makes it.
inline Object* CreateFuzzObject(int classID)
{
    Object* o = ClassRegistry::CreateObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
    o->SetDefaultValues();
    return o;
}

inline void DestroyFuzzObject(Object* o)
{
    o->CleanupBeforeDelete();
    Object::DestroyAndFree(o);
}

// A seed: the kind byte the target reads first, then the object's fields in the writer's byte
// order (the fuzzer reaches the swapped read by flipping the target's swap bit).
inline std::vector<uint8_t> WriteFuzzSeed(uint8_t kind, Object& object)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    MemoryCacheWriter sink(bytes);
    StreamWriteTransfer w;
    w.SetupWrite(0, &sink);
    object.TransferWrite(w);
    w.CompleteWriting();
    std::vector<uint8_t> out(1, kind);
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// False when the reader reported an error (the object then stays as far as it was read).
inline bool ReadObjectFromFuzzBytes(Object& object, const uint8_t* data, size_t size, bool swapped, MemLabelId label)
{
    MemoryCacherRead source(data, size, 256);
    bool failed = false;
    if (swapped)
    {
        SwappedStreamReadTransfer r;
        r.SetupRead(0, label, &source, 0, size);
        object.TransferReadSwapped(r);
        failed = r.GetCache().HasError();
        r.GetCache().Finish();
    }
    else
    {
        StreamReadTransfer r;
        r.SetupRead(0, label, &source, 0, size);
        object.TransferRead(r);
        failed = r.GetCache().HasError();
        r.GetCache().Finish();
    }
    return !failed;
}
