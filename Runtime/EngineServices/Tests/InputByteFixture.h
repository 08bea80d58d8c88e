// Little-endian byte fixtures written by hand from the stored layouts of the input and quality
// managers, and the runs of the stream and converting readers over them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"

namespace input_test
{
struct Bytes
{
    std::vector<uint8_t> data;

    Bytes& I32(int32_t v) { return Raw(&v, 4); }
    Bytes& F32(float v) { return Raw(&v, 4); }
    Bytes& Bool(bool v) { uint8_t b = v ? 1 : 0; return Raw(&b, 1); }
    Bytes& Align()
    {
        while (data.size() % 4)
            data.push_back(0);
        return *this;
    }
    // Count, characters, then padding to 4 bytes.
    Bytes& Str(const std::string& s)
    {
        I32(int32_t(s.size()));
        Raw(s.data(), s.size());
        return Align();
    }
    Bytes& Raw(const void* p, size_t n)
    {
        data.insert(data.end(), (const uint8_t*)p, (const uint8_t*)p + n);
        return *this;
    }
};

// Runs an object's stream read over the bytes; false when the reader ran past them or left some.
template<class T> bool StreamRead(T& object, const std::vector<uint8_t>& bytes)
{
    MemoryCacherRead source(bytes.data(), bytes.size(), 256);
    StreamReadTransfer transfer;
    transfer.SetupRead(0, kMemTempAlloc, &source, 0, bytes.size());
    object.TransferRead(transfer);
    size_t consumed = transfer.GetCache().Finish();
    return !transfer.GetCache().HasError() && consumed == bytes.size();
}

// The stream form the object writes.
template<class T> std::vector<uint8_t> StreamWrite(T& object)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    MemoryCacheWriter sink(bytes);
    StreamWriteTransfer transfer;
    transfer.SetupWrite(0, &sink);
    object.TransferWrite(transfer);
    transfer.CompleteWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Runs an object's converting read over bytes stored in the layout of Stored (a stand-in whose
// transfer body names the stored fields, types and versions).
template<class Stored, class T> void ConvertingRead(T& object, const std::vector<uint8_t>& bytes)
{
    Stored layout;
    TypeTree tree;
    BuildTypeTreeForStruct(layout, tree, 0);
    MemoryCacherRead source(bytes.data(), bytes.size(), 256);
    SafeReadTransfer transfer;
    transfer.SetupRead(tree.Root(), &source, 0, bytes.size(), 0, kMemTempAlloc);
    object.TransferSafeRead(transfer);
}
// The nodes of a type tree below the root, depth first, as "path type meta version", the path
// joining names with '.'.
inline void TreeLinesFrom(const TypeTreeCursor& node, const std::string& path, std::vector<std::string>& out)
{
    for (TypeTreeCursor c = node.FirstChild(); c.IsValid(); c = c.NextSibling())
    {
        std::string p = path.empty() ? c.GetName() : path + "." + c.GetName();
        char tail[64];
        snprintf(tail, sizeof(tail), " 0x%x %d", c.GetMetaFlags(), int(c.GetNode().m_Version));
        out.push_back(p + " " + c.GetTypeName() + tail);
        TreeLinesFrom(c, p, out);
    }
}
inline std::vector<std::string> TreeLines(const TypeTree& tree)
{
    std::vector<std::string> out;
    TreeLinesFrom(tree.Root(), "", out);
    return out;
}
} // namespace input_test
