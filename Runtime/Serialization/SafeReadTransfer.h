// Converting read: reads an object whose stored layout (its stored TypeTree) differs from the
// running code's. Every field step looks its field up by name among the stored children of the
// current node, reads it at the stored position, converts it, or leaves it at its default.
#pragma once

#include <map>
#include <set>
#include <string>

#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/PersistentReferenceMapper.h"
#include "Runtime/Serialization/TransferBase.h"
#include "Runtime/Serialization/TypeTree.h"

class SafeReadTransfer;

// Old names still accepted for a current field, per (class or type name, current field name).
class RenamedFieldTable
{
public:
    void Register(const char* className, const char* oldName, const char* currentName);
    // The set of old names, or null.
    const std::set<std::string>* FindOldNames(const char* className, const char* currentName) const;
    void Clear() { m_Table.clear(); }

private:
    std::map<std::pair<std::string, std::string>, std::set<std::string>> m_Table;
};

// Reads the stored value at the current field's position and stores it converted into dest.
typedef bool (*ConversionFunction)(void* dest, SafeReadTransfer& transfer);

enum SafeReadFindFlags
{
    kSafeReadAcceptOtherType = 1,
};

class SafeReadTransfer : public TransferBase
{
public:
    static constexpr bool IsReading() { return true; }
    static constexpr bool IsWriting() { return false; }
    static constexpr bool IsRemapping() { return false; }
    static constexpr bool IsSafeReading() { return true; }

    struct PositionRecord
    {
        TypeTreeCursor cursor;
        const char* requestedType;
        int64_t position;
        int32_t expectedVersion;
        int64_t scanPosition;
        TypeTreeCursor scanCursor;
    };
    struct ArrayRecord
    {
        int32_t index;
        int64_t cachedPosition;
        int32_t cachedIndex;
    };

    SafeReadTransfer();

    // Prepares the reader; the caller then positions the returned cursor over the file:
    // GetCache().Begin(source, start, byteSize).
    CacheReader& BeginRead(const TypeTreeCursor& storedRoot, size_t start, size_t byteSize, int32_t options, MemLabelId label);
    // Convenience: BeginRead and position the cursor.
    void SetupRead(const TypeTreeCursor& storedRoot, CacheReaderBase* source, size_t start, size_t byteSize, int32_t options, MemLabelId label);
    CacheReader& GetCache() { return m_Cache; }
    MemLabelId GetMemoryLabel() const { return m_Label; }

    // 0 absent; 2 found, same type, fixed size, no alignment inside; 1 found, same type;
    // negative found with another type (conversion receives the converter or null).
    int FindField(const char* name, const char* typeName, ConversionFunction* conversion, int flags);
    void EndField();
    bool BeginArray(const char* name, const char* typeName, int32_t& count);
    void EndArray();
    void SetVersion(int version);
    bool StoredVersionIs(int version) const;
    bool StoredVersionAtMost(int version) const;
    bool StoredVersionIsExpected() const;
    void OverrideCurrentTypeName(const char* typeName);
    bool DidClose() const { return m_DidClose; }
    // Old field names of this read only, consulted before the process-wide table (null: none).
    // The table must outlive the read.
    void SetOldFieldNames(const RenamedFieldTable* table) { m_OldFieldNames = table; }
    // Bytes of the object from the current field on: a bound for counts read inside it. The
    // cursor's position is no bound here, since fields are read out of order.
    uint64_t RemainingBytes() const
    {
        int64_t from = m_PositionStack.empty() ? int64_t(m_Start) : m_PositionStack.back().position;
        return m_Cache.HasError() || from < 0 || from >= ObjectEnd() ? 0 : uint64_t(ObjectEnd() - from);
    }
    void Align() {}
    PositionRecord* GetCurrentRecord() { return m_PositionStack.empty() ? nullptr : &m_PositionStack.back(); }
    ArrayRecord* GetCurrentArray() { return m_ArrayStack.empty() ? nullptr : &m_ArrayStack.back(); }

    // Walks the stored node and moves position past its data. False when the data cannot be
    // right (a count beyond the object's bytes or the work budget spent).
    bool SkipField(const TypeTreeCursor& cursor, int64_t& position, bool swap);

    // Reads a value of the current field's stored width at its position, swapped under 0x200.
    template<class T>
    void ReadCurrentValue(T& value)
    {
        if constexpr (std::is_same_v<T, bool>)
        {
            uint8_t byte = 0;
            ReadAt(GetCurrentRecord()->position, &byte, 1);
            value = byte != 0;
            return;
        }
        int64_t position = GetCurrentRecord()->position;
        if constexpr (sizeof(T) == 8)
        {
            if (position >= 0)
                m_Cache.Read8BytesAt(&value, size_t(position));
            else
                ReadAt(position, &value, sizeof(T));
        }
        else
            ReadAt(position, &value, sizeof(T));
        if ((m_Flags & kSwapEndianess) != 0 && sizeof(T) > 1)
            SwapEndianBytes(value);
    }
    void ReadAt(int64_t position, void* dest, size_t size);

    template<class T>
    void Transfer(T& data, const char* name, uint32_t metaFlags = 0)
    {
        (void)metaFlags;
        if constexpr (kIsBasicSerializeType<T>)
        {
            ConversionFunction conversion = nullptr;
            int r = FindField(name, BasicTypeName<T>(), &conversion, 0);
            if (r == 0)
                return;
            if (r > 0)
                ReadCurrentValue(data);
            else if (conversion != nullptr)
                conversion(&data, *this);
            EndField();
        }
        else if constexpr (kIsStringSerializeType<T>)
        {
            int r = FindField(name, "string", nullptr, kSafeReadAcceptOtherType);
            if (r == 0)
                return;
            if (r > 0)
                ReadArrayBody(data, "Array", "Array");
            EndField();
        }
        else if constexpr (kIsMapSerializeType<T>)
        {
            int r = FindField(name, "map", nullptr, kSafeReadAcceptOtherType);
            if (r == 0)
                return;
            if (r > 0)
            {
                typedef typename SerializeTraitsDetail::IsMap<T>::Element Element;
                dynamic_array<Element> elements(kMemTempAlloc);
                ReadArrayBody(elements, "Array", "Array");
                data.clear();
                for (Element& e : elements)
                    data.insert(std::move(e));
            }
            EndField();
        }
        else if constexpr (kIsArraySerializeType<T>)
        {
            int r = FindField(name, "vector", nullptr, kSafeReadAcceptOtherType);
            if (r == 0)
                return;
            if (r > 0)
                ReadArrayBody(data, "Array", "Array");
            EndField();
        }
        else if constexpr (kIsPairSerializeType<T>)
        {
            int r = FindField(name, "pair", nullptr, kSafeReadAcceptOtherType);
            if (r == 0)
                return;
            if (r > 0)
            {
                Transfer(data.first, "first");
                Transfer(data.second, "second");
            }
            EndField();
        }
        else
        {
            int r = FindField(name, SerializeTypeName(data), nullptr, kSafeReadAcceptOtherType);
            if (r == 0)
                return;
            if (r > 0)
                data.Transfer(*this);
            EndField();
        }
    }

    void BeginPPtr(int32_t& instanceID, PPtrIDs& ids)
    {
        ids.fileID = NeedsInstanceIDRemapping() ? 0 : instanceID;
        ids.pathID = 0;
    }
    void EndPPtr(int32_t& instanceID, const PPtrIDs& ids) { instanceID = ResolvePPtrIDs(ids, m_Flags); }

    void TransferTypeless(uint32_t* byteCount, const char* name, uint32_t metaFlags = 0);
    void TransferTypelessData(uint32_t byteCount, void* dest);

private:
    // Reads the children of the field that is current (found already).
    template<class T>
    void TransferContents(T& data)
    {
        if constexpr (kIsStringSerializeType<T> || kIsArraySerializeType<T>)
            ReadArrayBody(data, "Array", "Array");
        else if constexpr (kIsMapSerializeType<T>)
        {
            dynamic_array<ContainerElement<T>> elements(kMemTempAlloc);
            ReadArrayBody(elements, "Array", "Array");
            data.clear();
            for (auto& e : elements)
                data.insert(std::move(e));
        }
        else if constexpr (kIsPairSerializeType<T>)
        {
            Transfer(data.first, "first");
            Transfer(data.second, "second");
        }
        else
            data.Transfer(*this);
    }

    template<class C>
    void ReadArrayBody(C& data, const char* name, const char* typeName);
    bool IsVariable(const TypeTreeNode& node) const
    {
        return node.m_ByteSize < 0 || (node.m_MetaFlag & (kAlignBytesFlag | kAnyChildUsesAlignBytesFlag)) != 0;
    }
    int64_t ObjectEnd() const { return int64_t(m_Start) + int64_t(m_ByteSize); }
    void Corrupt() { m_Cache.ReportCorruption(); }

    CacheReader m_Cache;
    MemLabelId m_Label = kMemBaseObject;
    size_t m_Start = 0;
    size_t m_ByteSize = 0;
    TypeTreeCursor m_Root;
    dynamic_array<PositionRecord> m_PositionStack;
    dynamic_array<ArrayRecord> m_ArrayStack;
    bool m_DidClose = false;
    const RenamedFieldTable* m_OldFieldNames = nullptr;
    // Node visits left for skipping; stops crafted trees from turning a small file into a hang.
    int64_t m_SkipBudget = 0;
};

template<class C>
void SafeReadTransfer::ReadArrayBody(C& data, const char* name, const char* typeName)
{
    typedef std::remove_cv_t<std::remove_reference_t<decltype(*data.begin())>> Element;
    int32_t count = int32_t(data.size());
    if (!BeginArray(name, typeName, count))
        return;
    data.resize(size_t(count));
    // A bounded container may refuse the size; nothing may be written past what it holds.
    if (data.size() != size_t(count))
    {
        Corrupt();
        count = 0;
    }
    if (count > 0)
    {
        Element probe{};
        const char* elementType;
        if constexpr (std::is_same_v<C, std::string>)
            elementType = "char";
        else
            elementType = SerializeTypeName(probe);
        constexpr bool kBasic = kIsBasicSerializeType<Element>;
        ConversionFunction conversion = nullptr;
        int r = FindField("data", elementType, kBasic ? &conversion : nullptr, kBasic ? 0 : kSafeReadAcceptOtherType);
        PositionRecord* record = GetCurrentRecord();
        if (r == 2 && record != nullptr)
        {
            int64_t first = record->position;
            int64_t stride = record->cursor.GetByteSize();
            GetCurrentArray()->index = 0;
            if constexpr (kBasic)
            {
                if (stride == int64_t(sizeof(Element)) && !std::is_same_v<Element, bool>)
                {
                    ReadAt(first, data.data(), size_t(count) * sizeof(Element));
                    if ((m_Flags & kSwapEndianess) != 0 && sizeof(Element) > 1)
                        for (size_t i = 0; i < size_t(count); ++i)
                            SwapEndianBytes(data[i]);
                }
                else
                    for (size_t i = 0; i < size_t(count); ++i)
                    {
                        record->position = first + int64_t(i) * stride;
                        ReadCurrentValue(data[i]);
                    }
            }
            else
            {
                TypeTreeCursor firstChild = record->cursor.FirstChild();
                for (size_t i = 0; i < size_t(count); ++i)
                {
                    record = GetCurrentRecord();
                    record->position = record->scanPosition = first + int64_t(i) * stride;
                    record->scanCursor = firstChild;
                    GetCurrentArray()->index++;
                    TransferContents(data[i]);
                }
            }
            EndField();
        }
        else if (r != 0)
        {
            EndField();
            GetCurrentArray()->index = 0;
            for (size_t i = 0; i < size_t(count); ++i)
            {
                conversion = nullptr;
                int e = FindField("data", elementType, kBasic ? &conversion : nullptr, kBasic ? 0 : kSafeReadAcceptOtherType);
                if (e == 0)
                    continue;
                if constexpr (kBasic)
                {
                    if (e > 0)
                        ReadCurrentValue(data[i]);
                    else if (conversion != nullptr)
                        conversion(&data[i], *this);
                }
                else if (e > 0)
                    TransferContents(data[i]);
                EndField();
            }
        }
    }
    EndArray();
}

// Old field names still accepted for a current field of a class or type.
void RegisterRenamedField(const char* className, const char* oldName, const char* currentName);
// The set of old names, or null.
const std::set<std::string>* FindRenamedFieldOldNames(const char* className, const char* currentName);
void RegisterBuiltinRenamedFields();
void ClearRenamedFields();

void RegisterTypeConverter(const char* storedType, const char* requestedType, ConversionFunction function);
ConversionFunction FindTypeConverter(const char* storedType, const char* requestedType);
void RegisterBuiltinTypeConverters();
void ClearTypeConverters();
