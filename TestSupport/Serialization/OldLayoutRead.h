// Reader fixtures for older stored layouts: a struct that declares the old fields is written
// with its own type tree and read back through the converting read, as a file of that layout
// would be.
#pragma once

#include <cstdint>
#include <utility>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"
#include "Runtime/Serialization/TypeTree.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"

// The stored form: the bytes and the type tree they were written with (a test may change the
// tree, such as its root's version, before reading).
struct OldLayout
{
    TypeTree tree;
    dynamic_array<uint8_t> bytes{kMemTempAlloc};
};

template<class Old>
void WriteOldLayout(Old& old, OldLayout& out)
{
    BuildTypeTreeForStruct(old, out.tree, 0);
    MemoryCacheWriter sink(out.bytes);
    StreamWriteTransfer w;
    w.SetupWrite(0, &sink);
    w.Transfer(old, "Base");
    w.CompleteWriting();
}

// `read` takes the converting read's transfer; the cache is finished after it.
template<class Read>
void ReadOldLayout(OldLayout& stored, Read&& read)
{
    MemoryCacherRead source(stored.bytes.data(), stored.bytes.size(), 256);
    SafeReadTransfer r;
    r.SetupRead(stored.tree.Root(), &source, 0, stored.bytes.size(), 0, kMemTempAlloc);
    std::forward<Read>(read)(r);
    r.GetCache().Finish();
}

template<class Old, class Target>
void ReadThroughOldLayout(Old& old, Target& target)
{
    OldLayout stored;
    WriteOldLayout(old, stored);
    ReadOldLayout(stored, [&](SafeReadTransfer& r) { target.TransferSafeRead(r); });
}
