// Stream read passes: read each field's bytes from a CacheReader in the order the body visits
// them, in native (little-endian) order or byte-swapped for big-endian data.
#pragma once

#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/PersistentReferenceMapper.h"
#include "Runtime/Serialization/TransferBase.h"

template<class Derived, bool kSwap>
class StreamReadTransferImpl : public TransferBase
{
public:
    static constexpr bool IsReading() { return true; }
    static constexpr bool IsWriting() { return false; }
    static constexpr bool IsRemapping() { return false; }
    static constexpr bool IsSafeReading() { return false; }
    static constexpr bool IsSwapping() { return kSwap; }

    void SetupRead(int32_t options, MemLabelId label, CacheReaderBase* source, size_t position, size_t size)
    {
        m_Flags = options;
        m_Label = label;
        m_Cache.Begin(source, position, size);
    }
    CacheReader& GetCache() { return m_Cache; }
    MemLabelId GetMemoryLabel() const { return m_Label; }
    void SetMemoryLabel(MemLabelId label) { m_Label = label; }

    void Align() { m_Cache.Align4(); }
    void SetVersion(int) {}

    template<class T>
    void Transfer(T& data, const char* name, uint32_t metaFlags = 0)
    {
        (void)name;
        (void)metaFlags;
        if constexpr (kIsBasicSerializeType<T>)
            ReadBasic(data);
        else if constexpr (kIsStringSerializeType<T>)
            ReadString(data);
        else if constexpr (kIsMapSerializeType<T>)
            ReadMap(data);
        else if constexpr (kIsArraySerializeType<T>)
            ReadArray(data);
        else if constexpr (kIsPairSerializeType<T>)
        {
            Transfer(data.first, "first");
            Transfer(data.second, "second");
        }
        else
            data.Transfer(Self());
    }

    // Persistent-reference hooks (see SerializeTraits.h).
    void BeginPPtr(int32_t&, PPtrIDs&) {}
    void EndPPtr(int32_t& instanceID, const PPtrIDs& ids) { instanceID = ResolvePPtrIDs(ids, m_Flags); }

    // Typeless data: the byte count first (so that the body can allocate), then the bytes.
    void TransferTypeless(uint32_t* byteCount, const char*, uint32_t = 0)
    {
        int32_t count = 0;
        ReadBasic(count);
        if (count < 0 || size_t(count) > m_Cache.GetRemaining())
        {
            m_Cache.ReportCorruption();
            count = 0;
        }
        *byteCount = uint32_t(count);
    }
    void TransferTypelessData(uint32_t byteCount, void* dest)
    {
        if (byteCount != 0)
        {
            if (dest != nullptr)
                m_Cache.Read(dest, byteCount);
            else
                m_Cache.Skip(byteCount);
        }
        m_Cache.Align4();
    }
    void ReadBytes(void* dest, size_t size) { m_Cache.Read(dest, size); }

protected:
    Derived& Self() { return static_cast<Derived&>(*this); }

    template<class T>
    void ReadBasic(T& data)
    {
        if constexpr (std::is_same_v<T, bool>)
        {
            // Any stored byte other than 0 reads as true; a bool must never hold another value.
            uint8_t byte = 0;
            m_Cache.Read(&byte, 1);
            data = byte != 0;
            return;
        }
        m_Cache.Read(&data, sizeof(T));
        if constexpr (kSwap && sizeof(T) > 1)
            SwapEndianBytes(data);
    }

    // A count read from the data is checked against the bytes that remain before it sizes
    // anything; a count that cannot be right is a corrupt file.
    template<class Element>
    size_t ReadCount()
    {
        int32_t count = 0;
        ReadBasic(count);
        if (count < 0 || size_t(count) > m_Cache.GetRemaining() / MinimumStreamSize<Element>())
        {
            if (count != 0)
                m_Cache.ReportCorruption();
            return 0;
        }
        return size_t(count);
    }

    void ReadString(std::string& data)
    {
        size_t count = ReadCount<char>();
        data.resize(count);
        if (count != 0)
            m_Cache.Read(data.data(), count);
        m_Cache.Align4();
    }

    template<class C>
    void ReadArray(C& data)
    {
        typedef typename SerializeTraitsDetail::IsArrayLike<C>::Element Element;
        static_assert(!std::is_same_v<C, std::vector<bool>>, "std::vector<bool> cannot be transferred");
        size_t count = ReadCount<Element>();
        data.resize(count);
        if constexpr (kIsBasicSerializeType<Element> && !std::is_same_v<Element, bool>)
        {
            if (count != 0)
                m_Cache.Read(data.data(), count * sizeof(Element));
            if constexpr (kSwap && sizeof(Element) > 1)
                for (Element& e : data)
                    SwapEndianBytes(e);
        }
        else
        {
            for (Element& e : data)
                Transfer(e, "data");
        }
    }

    template<class M>
    void ReadMap(M& data)
    {
        typedef typename SerializeTraitsDetail::IsMap<M>::Element Element;
        size_t count = ReadCount<Element>();
        data.clear();
        for (size_t i = 0; i < count; ++i)
        {
            Element element;
            Transfer(element, "data");
            data.insert(std::move(element));
        }
    }

    CacheReader m_Cache;
    MemLabelId m_Label = kMemBaseObject;
};

class StreamReadTransfer : public StreamReadTransferImpl<StreamReadTransfer, false>
{
};

class SwappedStreamReadTransfer : public StreamReadTransferImpl<SwappedStreamReadTransfer, true>
{
public:
    // Single values, each reversed on its own (8-byte values reverse all eight bytes).
    int16_t ReadInt16() { return ReadSwapped<int16_t>(); }
    uint16_t ReadUInt16() { return ReadSwapped<uint16_t>(); }
    int32_t ReadInt32() { return ReadSwapped<int32_t>(); }
    uint32_t ReadUInt32() { return ReadSwapped<uint32_t>(); }
    float ReadFloat() { return ReadSwapped<float>(); }
    int64_t ReadInt64() { return ReadSwapped<int64_t>(); }
    uint64_t ReadUInt64() { return ReadSwapped<uint64_t>(); }
    double ReadDouble() { return ReadSwapped<double>(); }
    uint8_t ReadByte()
    {
        uint8_t byte = 0;
        m_Cache.Read(&byte, 1);
        return byte;
    }

    // A string into the caller's temporary: the swapped 32-bit length, then the bytes as stored.
    // A length the data left cannot hold is corruption and reads as empty. No alignment.
    void TransferStringTemp(std::string& temp)
    {
        int32_t length = ReadInt32();
        if (length < 0 || size_t(length) > m_Cache.GetRemaining())
        {
            if (length != 0)
                m_Cache.ReportCorruption();
            length = 0;
        }
        temp.resize(size_t(length));
        if (length != 0)
            m_Cache.Read(temp.data(), size_t(length));
    }

private:
    template<class T>
    T ReadSwapped()
    {
        T value{};
        ReadBasic(value);
        return value;
    }
};
