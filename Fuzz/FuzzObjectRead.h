// The read step every object fuzz target shares: an engine object's stored fields from untrusted
// bytes, in either byte order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/StreamReadTransfer.h"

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
