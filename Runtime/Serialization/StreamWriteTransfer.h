// Stream write pass: appends each field's bytes to a CacheWriter in native byte order. The
// byte-swapped variant writes big-endian data (the test files and the content builder use it).
#pragma once

#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/PersistentReferenceMapper.h"
#include "Runtime/Serialization/TransferBase.h"

// Derived is the concrete pass itself, so a body's Transfer template is instantiated with that
// class and not with this base.
template<class Derived, bool kSwap>
class StreamWriteTransferImpl : public TransferBase
{
public:
    static constexpr bool IsReading() { return false; }
    static constexpr bool IsWriting() { return true; }
    static constexpr bool IsRemapping() { return false; }
    static constexpr bool IsSafeReading() { return false; }

    void SetupWrite(int32_t options, CacheWriterBase* sink)
    {
        m_Flags = options;
        m_Cache.Begin(sink);
    }
    bool CompleteWriting() { return m_Cache.Finish(); }
    CacheWriter& GetCache() { return m_Cache; }
    int32_t GetTargetPlatform() const { return m_TargetPlatform; }

    void Align() { m_Cache.Align4(); }
    void SetVersion(int) {}

    template<class T>
    void Transfer(T& data, const char* name, uint32_t metaFlags = 0)
    {
        (void)name;
        (void)metaFlags;
        if constexpr (kIsBasicSerializeType<T>)
            WriteBasic(data);
        else if constexpr (kIsStringSerializeType<T>)
        {
            // The count leaves out the padding: from an aligned position "abc" takes 4 bytes of
            // count, 3 of text and 1 of padding.
            WriteCount(data.size());
            m_Cache.Write(data.data(), data.size());
            m_Cache.Align4();
        }
        else if constexpr (kIsMapSerializeType<T>)
        {
            typedef typename SerializeTraitsDetail::IsMap<T>::Element Element;
            WriteCount(data.size());
            for (const auto& entry : data)
            {
                // The entry is const and Transfer takes a mutable reference, so key and value are
                // copied into a temporary Element first.
                Element element(entry.first, entry.second);
                Transfer(element, "data");
            }
        }
        else if constexpr (kIsArraySerializeType<T>)
        {
            typedef typename SerializeTraitsDetail::IsArrayLike<T>::Element Element;
            WriteCount(data.size());
            // Unswapped basic elements already have their stored form and go out as one block;
            // otherwise each element is visited so that it is swapped or runs its own body. No
            // padding follows either way: three int16_t values take 4 + 6 bytes, and aligning is
            // left to the body's Align call.
            if constexpr (kIsBasicSerializeType<Element> && !kSwap)
                m_Cache.Write(data.data(), data.size() * sizeof(Element));
            else
                for (Element& e : data)
                    Transfer(e, "data");
        }
        else if constexpr (kIsPairSerializeType<T>)
        {
            Transfer(data.first, "first");
            Transfer(data.second, "second");
        }
        else
            data.Transfer(static_cast<Derived&>(*this));
    }

    // The stored IDs are made before they are written, which leaves EndPPtr nothing to resolve,
    // unlike in the read pass.
    void BeginPPtr(int32_t& instanceID, PPtrIDs& ids) { ids = MakePPtrIDs(instanceID, m_Flags); }
    void EndPPtr(int32_t&, const PPtrIDs&) {}

    void TransferTypeless(uint32_t* byteCount, const char*, uint32_t = 0) { WriteCount(*byteCount); }
    void TransferTypelessData(uint32_t byteCount, const void* source)
    {
        if (byteCount != 0 && source != nullptr)
            m_Cache.Write(source, byteCount);
        m_Cache.Align4();
    }

protected:
    // The value is taken by copy, so swapping its bytes leaves the caller's field as it was.
    // Swapped, 0x01020304 is stored as 01 02 03 04.
    template<class T>
    void WriteBasic(T value)
    {
        if constexpr (kSwap && sizeof(T) > 1)
            SwapEndianBytes(value);
        m_Cache.Write(&value, sizeof(T));
    }
    // Counts are stored as signed 32-bit values, the form ReadCount in the read pass expects.
    void WriteCount(size_t count) { WriteBasic(int32_t(count)); }


    CacheWriter m_Cache;
    int32_t m_TargetPlatform = -2;
};

class StreamWriteTransfer : public StreamWriteTransferImpl<StreamWriteTransfer, false>
{
};

class SwappedStreamWriteTransfer : public StreamWriteTransferImpl<SwappedStreamWriteTransfer, true>
{
};
