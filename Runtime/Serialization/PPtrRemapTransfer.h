// Remap pass: visits only persistent references and passes each through a functor, under the
// meta flags of the fields that contain it.
#pragma once

#include "Runtime/Serialization/TransferBase.h"

// Decides the new id of each reference visited. The transfer keeps a plain pointer and does not
// delete it, so the functor must outlive the transfer.
class GenerateIDFunctor
{
public:
    virtual int32_t GenerateInstanceID(int32_t instanceID, uint32_t metaFlags) = 0;
    virtual ~GenerateIDFunctor() {}
};

class PPtrRemapTransfer : public TransferBase
{
public:
    static constexpr bool IsReading() { return false; }
    static constexpr bool IsWriting() { return false; }
    static constexpr bool IsRemapping() { return true; }
    static constexpr bool IsSafeReading() { return false; }

    PPtrRemapTransfer(int32_t options, GenerateIDFunctor* functor, bool writeBack)
        : m_Functor(functor), m_MetaFlags(kMemTempAlloc), m_WriteBack(writeBack)
    {
        m_Flags = options;
        m_MetaFlags.reserve(4);
        // The bottom entry stays while pushes and pops balance, so back() is valid for the first
        // push and after the last pop.
        m_MetaFlags.push_back(0);
    }

    void Align() {}
    void SetVersion(int) {}
    uint32_t GetCurrentMetaFlags() const { return m_CurrentFlags; }
    bool IsWritingBack() const { return m_WriteBack; }

    template<class T>
    void Transfer(T& data, const char* name, uint32_t metaFlags = 0)
    {
        (void)name;
        if constexpr (kIsBasicSerializeType<T> || kIsStringSerializeType<T>)
            return;
        else
        {
            if (metaFlags != 0)
                PushMetaFlag(metaFlags);
            if constexpr (kIsMapSerializeType<T>)
            {
                // Keys may hold references too: rebuild the map from remapped pairs.
                typedef typename SerializeTraitsDetail::IsMap<T>::Element Element;
                // Map keys are const, so a changed key needs a new element. Where keys are unique
                // and two become equal, insert keeps the first pair.
                T remapped;
                for (auto& entry : data)
                {
                    Element element(entry.first, entry.second);
                    Transfer(element, "data");
                    remapped.insert(std::move(element));
                }
                // Without write-back the rebuilt map is dropped, though the functor has been
                // called for the references in it.
                if (m_WriteBack)
                    data.swap(remapped);
            }
            else if constexpr (kIsArraySerializeType<T>)
            {
                typedef typename SerializeTraitsDetail::IsArrayLike<T>::Element Element;
                if constexpr (!kIsBasicSerializeType<Element>)
                    for (Element& e : data)
                        Transfer(e, "data");
            }
            else if constexpr (kIsPairSerializeType<T>)
            {
                Transfer(data.first, "first");
                Transfer(data.second, "second");
            }
            else
                data.Transfer(*this);
            // Same test as for the push, so the stack stays balanced.
            if (metaFlags != 0)
                PopMetaFlag();
        }
    }

    void BeginPPtr(int32_t& instanceID, PPtrIDs&)
    {
        // Called even when write-back is off, so a pass can collect ids without changing the
        // object.
        int32_t newID = m_Functor->GenerateInstanceID(instanceID, m_CurrentFlags);
        if (m_WriteBack)
            instanceID = newID;
    }
    void EndPPtr(int32_t&, const PPtrIDs&) {}

    void TransferTypeless(uint32_t*, const char*, uint32_t = 0) {}
    void TransferTypelessData(uint32_t, const void*) {}

    void PushMetaFlag(uint32_t flags)
    {
        // Flags add up on the way down: 0x1 on a field and 0x4 on one inside it give 0x5 there,
        // and the pop returns to 0x1.
        m_CurrentFlags = flags | m_MetaFlags.back();
        m_MetaFlags.push_back(m_CurrentFlags);
    }
    void PopMetaFlag()
    {
        m_MetaFlags.pop_back();
        m_CurrentFlags = m_MetaFlags.back();
    }

private:
    GenerateIDFunctor* m_Functor;
    dynamic_array<uint32_t> m_MetaFlags;
    uint32_t m_CurrentFlags = 0;
    bool m_WriteBack;
};
