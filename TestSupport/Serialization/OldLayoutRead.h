// Reader fixtures for older stored layouts: a struct that declares the old fields is written
// with its own type tree and read back into an object through the converting read, as a file
// of that layout would be.
#pragma once

#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"
#include "Runtime/Serialization/TypeTree.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"

template<class Old, class Target>
void ReadThroughOldLayout(Old& old, Target& target)
{
    TypeTree tree;
    BuildTypeTreeForStruct(old, tree, 0);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    {
        MemoryCacheWriter sink(bytes);
        StreamWriteTransfer w;
        w.SetupWrite(0, &sink);
        w.Transfer(old, "Base");
        w.CompleteWriting();
    }
    MemoryCacherRead source(bytes.data(), bytes.size(), 256);
    SafeReadTransfer r;
    r.SetupRead(tree.Root(), &source, 0, bytes.size(), 0, kMemTempAlloc);
    target.TransferSafeRead(r);
    r.GetCache().Finish();
}
