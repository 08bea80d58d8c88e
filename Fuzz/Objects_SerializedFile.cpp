// Serialized-file reader: any bytes must open or fail cleanly, and every listed object must read
// through the stream, swapped or converting pass without a stray access.
#include <cstddef>
#include <cstdint>

#include "Runtime/Serialization/SerializationLog.h"
#include "Runtime/Serialization/SerializedFile.h"
#include "TestSupport/Serialization/FuzzRecord.h"

namespace
{
void Quiet(const char*, int, void*) {}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = [] {
        RegisterBuiltinTypeConverters();
        RegisterBuiltinRenamedFields();
        return true;
    }();
    (void)once;
    SetSerializationReportObserver(Quiet, nullptr);
    SerializedFile* file = new SerializedFile();
    if (file->OpenFromSource(new MemoryCacherRead(data, size, 256), 0) == 0)
    {
        for (const SerializedObjectEntry& e : file->GetObjects())
        {
            FuzzRecord r;
            TransferReadTarget<FuzzRecord> target(r, 1001);
            file->ReadObject(e.pathID, 0, true, nullptr, nullptr, target);
        }
    }
    file->Release();
    return 0;
}
