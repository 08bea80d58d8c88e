// PPtr<T>: a persistent reference to an engine object, held as its instance id. In a stream it
// is "m_FileID" (int32) then "m_PathID" (int64). With transfer option 0x1 the pair is a
// serialized-file reference mapped through the persistent manager; otherwise (memory clones)
// the file id holds the instance id itself and the path id is 0.
//
// Transfer visitors offer: GetFlags(), IsReading(), IsWriting(), Transfer(value, name, flags),
// and the remap pass IsRemapPPtrTransfer(), GetMetaFlags(), GenerateInstanceID(id, flags) and
// IsWritingBack(); the last three are only called when IsRemapPPtrTransfer() is true.
#pragma once

#include <cstdint>
#include <string>

#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/PersistentObjectProvider.h"

enum TransferOptionBits
{
    kTransferNeedsInstanceIDRemapping = 0x1,
    kTransferIsCloningObject = 0x4000,
    kTransferLoadOnLoadingThread = 0x800000,
};

enum TransferMetaFlags
{
    kMetaNoFlags = 0,
    kMetaHideInEditor = 0x1,
    kMetaStrongPPtr = 0x40,
    kMetaTransferUsingFlowMappingStyle = 0x800,
    kMetaDontAnimate = 0x10000,
    kMetaIgnoreWithInspectorUndo = 0x200000,
};

// The one reference step every class uses. Reads or writes `id` according to the pass.
template<class TransferFunction>
void TransferInstanceIDReference(TransferFunction& transfer, InstanceID& id, int metaFlags = 0)
{
    if constexpr (requires { transfer.IsRemapPPtrTransfer(); })
    {
        if (transfer.IsRemapPPtrTransfer())
        {
            InstanceID newID = transfer.GenerateInstanceID(id, transfer.GetMetaFlags() | metaFlags);
            if (transfer.IsWritingBack())
                id = newID;
            return;
        }
    }
    const bool fileMapping = (transfer.GetFlags() & kTransferNeedsInstanceIDRemapping) != 0;
    int fileID = 0;
    int64_t pathID = 0;
    if (transfer.IsWriting())
    {
        if (fileMapping)
            InstanceIDToFileAndPathID(id, fileID, pathID);
        else
            fileID = id;
    }
    transfer.Transfer(fileID, "m_FileID", kMetaHideInEditor);
    transfer.Transfer(pathID, "m_PathID", kMetaHideInEditor);
    if (transfer.IsReading())
        id = fileMapping ? FileAndPathIDToInstanceID(fileID, pathID) : fileID;
}

template<class T>
class PPtr
{
public:
    PPtr() : m_InstanceID(0) {}
    explicit PPtr(InstanceID id) : m_InstanceID(id) {}
    PPtr(const T* object) : m_InstanceID(object ? object->GetInstanceID() : 0) {}

    InstanceID GetInstanceID() const { return m_InstanceID; }
    void SetInstanceID(InstanceID id) { m_InstanceID = id; }
    bool IsNull() const { return m_InstanceID == 0; }

    // Dereferences through the live map (loading when needed); an object of another class
    // gives null rather than a pointer of the wrong type.
    T* Get() const { return FindObjectOfType<T>(m_InstanceID); }
    T* operator->() const { return Get(); }
    operator T*() const { return Get(); }
    bool operator==(const PPtr& o) const { return m_InstanceID == o.m_InstanceID; }

    static const char* GetTypeString()
    {
        static const std::string s_Name = std::string("PPtr<") + T::GetClassStringStatic() + ">";
        return s_Name.c_str();
    }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TransferInstanceIDReference(transfer, m_InstanceID);
    }

private:
    InstanceID m_InstanceID;
};

// A field the class holds as an object pointer: the reference step runs on its instance id and,
// when the pass stores ids (reading, or remapping with write-back), the id is resolved to the
// object again: in the loading-thread way when the options carry 0x800000.
template<class T, class TransferFunction>
void TransferObjectPointer(TransferFunction& transfer, T*& pointer, const char* name, int metaFlags)
{
    PPtr<T> ref(pointer);
    transfer.Transfer(ref, name, metaFlags);
    bool stores = transfer.IsReading();
    if constexpr (requires { transfer.IsRemapPPtrTransfer(); })
        if (transfer.IsRemapPPtrTransfer())
            stores = transfer.IsWritingBack();
    if (stores)
        pointer = FindObjectOfType<T>(ref.GetInstanceID(), (transfer.GetFlags() & kTransferLoadOnLoadingThread) != 0);
}
