/*
 * Runs an object's own transfer code against a buffer in memory. Reading picks the plain or the
 * byte-swapped transfer by the input's byte order and finishes the cache once the object has taken
 * its fields; writing goes through the plain transfer.
 */
#include "TestSupport/Serialization/ObjectBytes.h"

#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"

void ReadObjectBytes(Object& object, const std::vector<uint8_t>& bytes, bool bigEndian)
{
    MemoryCacherRead source(bytes.data(), bytes.size(), 256);
    if (bigEndian)
    {
        SwappedStreamReadTransfer transfer;
        transfer.SetupRead(kSwapEndianess, kMemTempAlloc, &source, 0, bytes.size());
        object.TransferReadSwapped(transfer);
        transfer.GetCache().Finish();
    }
    else
    {
        StreamReadTransfer transfer;
        transfer.SetupRead(0, kMemTempAlloc, &source, 0, bytes.size());
        object.TransferRead(transfer);
        transfer.GetCache().Finish();
    }
}

std::vector<uint8_t> WriteObjectBytes(Object& object, int32_t options)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    MemoryCacheWriter sink(bytes);
    StreamWriteTransfer transfer;
    transfer.SetupWrite(options, &sink);
    object.TransferWrite(transfer);
    // Has to come before the copy below, since it ends the cached writing into `bytes`. The copy
    // moves the result out of temporary memory.
    transfer.CompleteWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}
