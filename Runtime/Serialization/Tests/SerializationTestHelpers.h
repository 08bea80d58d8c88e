// Helpers for the serialization tests: byte round trips and report capture.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/SerializationLog.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"

// Serializes data into a fresh temp-allocated array. The writer only borrows the sink, and the
// sink only borrows bytes, so CompleteWriting has to run before bytes is returned.
template<class Writer = StreamWriteTransfer, class T>
dynamic_array<uint8_t> WriteToBytes(T& data, int32_t options)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    MemoryCacheWriter sink(bytes);
    Writer transfer;
    transfer.SetupWrite(options, &sink);
    transfer.Transfer(data, "Base");
    transfer.CompleteWriting();
    return bytes;
}

// Returns the number of bytes the read consumed.
template<class Reader, class T>
size_t ReadFromBytes(T& data, const dynamic_array<uint8_t>& bytes, int32_t options)
{
    MemoryCacherRead source(bytes.data(), bytes.size(), 256);
    Reader transfer;
    transfer.SetupRead(options, kMemTempAlloc, &source, 0, bytes.size());
    transfer.Transfer(data, "Base");
    return transfer.GetCache().Finish();
}

// Collects every serialization report while alive.
class ReportCapture
{
public:
    // Registers this object's address, so a capture must stay where it was built. The destructor
    // clears the observer instead of restoring an earlier one, so captures are not meant to be
    // nested.
    ReportCapture() { SetSerializationReportObserver(&Observe, this); }
    ~ReportCapture() { SetSerializationReportObserver(nullptr, nullptr); }
    // Counts messages that contain part, not occurrences: a message holding it twice still adds
    // one.
    int Count(const char* part) const
    {
        int n = 0;
        for (const std::string& m : messages)
            n += m.find(part) != std::string::npos ? 1 : 0;
        return n;
    }
    std::vector<std::string> messages;
    // Filled together with messages, so modes[i] belongs to messages[i].
    std::vector<int> modes;

private:
    // Static because the observer is a plain function pointer; self carries the instance back in.
    static void Observe(const char* message, int mode, void* self)
    {
        static_cast<ReportCapture*>(self)->messages.push_back(message);
        static_cast<ReportCapture*>(self)->modes.push_back(mode);
    }
};

#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"

// Writes `stored` (optionally big-endian) and reads it into `data` through its stored tree.
template<class Stored, class T>
size_t ConvertThroughTree(Stored& stored, T& data, bool bigEndian = false)
{
    // Built from the stored type's own Transfer, so the bytes are walked by the writer's layout
    // and data only receives what matches or converts.
    TypeTree tree;
    BuildTypeTreeForStruct(stored, tree, 0);
    // The byte order chosen here has to agree with the swap flag passed to SetupRead below.
    dynamic_array<uint8_t> bytes = bigEndian ? WriteToBytes<SwappedStreamWriteTransfer>(stored, 0) : WriteToBytes(stored, 0);
    MemoryCacherRead source(bytes.data(), bytes.size(), 256);
    SafeReadTransfer transfer;
    transfer.SetupRead(tree.Root(), &source, 0, bytes.size(), bigEndian ? kSwapEndianess : 0, kMemTempAlloc);
    transfer.Transfer(data, "Base");
    return transfer.GetCache().Finish();
}
