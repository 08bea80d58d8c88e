// Helpers of the tests of the loading module's engine classes: the class registry with the
// object model and this module's classes, and the transfer passes run over one object.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"

// Builds the class registry once per test program.
void EnsureLoadingClasses();

// Objects created by a test, destroyed at its end.
class LoadingObjectTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    template<class T> T* Make()
    {
        T* o = static_cast<T*>(ClassRegistry::CreateObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        if (o != nullptr)
        {
            o->SetDefaultValues();
            m_Created.push_back(o->GetInstanceID());
        }
        return o;
    }
    dynamic_array<InstanceID> m_Created;
};

// An object seen by the passes as the root "Base" of its class's type.
template<class T>
struct ObjectRoot
{
    T& object;
    const char* GetTypeString() const { return T::GetClassStringStatic(); }
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { object.Transfer(transfer); }
};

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
