// The serialization passes over one object body; for classes whose bodies the passes handle.
#pragma once

#include <string>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Loading/Tests/LoadingObjectTestSupport.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"

template<class Writer = StreamWriteTransfer, class T>
dynamic_array<uint8_t> WriteBody(T& data, int32_t options = 0)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    MemoryCacheWriter sink(bytes);
    Writer transfer;
    transfer.SetupWrite(options, &sink);
    data.Transfer(transfer);
    transfer.CompleteWriting();
    return bytes;
}

// Returns the number of bytes consumed.
template<class Reader = StreamReadTransfer, class T>
size_t ReadBody(T& data, const dynamic_array<uint8_t>& bytes, int32_t options = 0)
{
    MemoryCacherRead source(bytes.data(), bytes.size(), 256);
    Reader transfer;
    transfer.SetupRead(options, kMemTempAlloc, &source, 0, bytes.size());
    data.Transfer(transfer);
    return transfer.GetCache().Finish();
}

// Writes `stored` (any body with a type name) and reads it into `data` through the stored tree.
template<class Stored, class T>
void ConvertBody(Stored& stored, T& data, bool bigEndian = false)
{
    TypeTree tree;
    BuildTypeTreeForStruct(stored, tree, 0);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    {
        MemoryCacheWriter sink(bytes);
        if (bigEndian)
        {
            SwappedStreamWriteTransfer w;
            w.SetupWrite(0, &sink);
            w.Transfer(stored, "Base");
            w.CompleteWriting();
        }
        else
        {
            StreamWriteTransfer w;
            w.SetupWrite(0, &sink);
            w.Transfer(stored, "Base");
            w.CompleteWriting();
        }
    }
    MemoryCacherRead source(bytes.data(), bytes.size(), 256);
    SafeReadTransfer transfer;
    transfer.SetupRead(tree.Root(), &source, 0, bytes.size(), bigEndian ? kSwapEndianess : 0, kMemTempAlloc);
    transfer.Transfer(data, "Base");
    transfer.GetCache().Finish();
}

// One line per node: depth, type name, field name, byte size, version.
std::string TypeTreeText(const TypeTree& tree);

