// PPtr<T>: a persistent reference to an engine object, held as its instance id. In a stream it
// is "m_FileID" (int32) then "m_PathID" (int64). Each pass gives the pair its meaning through
// its BeginPPtr/EndPPtr hooks: with transfer option 0x1 it is a serialized-file reference mapped
// through the PersistentReferenceMapper; otherwise (memory clones) the file id holds the
// instance id itself; the remap pass passes the id through its functor.
#pragma once

#include <cstdint>
#include <string>

#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/PersistentObjectProvider.h"
#include "Runtime/Serialization/TransferOptions.h"

// True when the pass stores the reference it visited back into the field: reading, or remapping
// with write-back. Fields held as object pointers then resolve the id to the object again.
template<class TransferFunction>
bool TransferStoresReferences(TransferFunction& transfer)
{
    if constexpr (requires { transfer.IsWritingBack(); })
        if (transfer.IsRemapping())
            return transfer.IsWritingBack();
    return transfer.IsReading();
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
    // The reference hook of every pass (see SerializeTraits.h).
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { TransferReferenceIDs(transfer, m_InstanceID); }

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
    if (TransferStoresReferences(transfer))
        pointer = FindObjectOfType<T>(ref.GetInstanceID(), (transfer.GetFlags() & kLoadingThreadReferences) != 0);
}
