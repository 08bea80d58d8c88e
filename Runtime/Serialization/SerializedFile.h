// Reader of serialized files (format versions 2 to 15): header, metadata (types, objects, script
// types, external references) and single objects on request.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/TypeTree.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"

class CacheReaderBase;
class ResourceImage;

enum
{
    kSerializedFileCurrentVersion = 15,
    kSerializedFileTargetPlatform = 9,
    kSerializedFileBlockSize = 7168,
};
extern const char* const kSerializedFileEngineVersion;  // "5.3.4f1"

struct SerializedObjectEntry
{
    int64_t pathID;
    uint32_t byteStart;  // data offset already added
    uint32_t byteSize;
    int32_t typeID;
    int16_t classID;
    int16_t scriptTypeIndex;
    uint8_t flags;
};

struct SerializedType
{
    uint8_t scriptHash[16] = {};
    uint8_t typeHash[16] = {};
    std::unique_ptr<TypeTree> tree;
    int32_t layoutDiffers = -1;  // -1 unknown, 0 equal, 1 differs
};

struct LocalSerializedObjectIdentifier
{
    int32_t localSerializedFileIndex = 0;
    int64_t localIdentifierInFile = 0;
};

struct FileIdentifier
{
    std::string pathName;
    int32_t type = 0;
    uint32_t guid[4] = {0, 0, 0, 0};
};

// What the reader needs of the object it fills; the engine object base implements it. The
// TransferReadTarget template below serves any type with a transfer body.
class SerializedObjectReadTarget
{
public:
    virtual ~SerializedObjectReadTarget() {}
    virtual int GetClassID() const = 0;
    virtual const char* GetClassName() const = 0;
    virtual MemLabelId GetMemoryLabel() const { return kMemBaseObject; }
    virtual void BuildTypeTree(TypeTree& tree, int32_t options) = 0;
    virtual void TransferRead(StreamReadTransfer& transfer) = 0;
    virtual void TransferReadSwapped(SwappedStreamReadTransfer& transfer) = 0;
    virtual void TransferSafeRead(SafeReadTransfer& transfer) = 0;
    virtual void SetDefaultValues() {}
    virtual void SetPersistent(bool) {}
    virtual void SetAllHideFlags() {}
    // Script behaviours: the full class name of their script, empty when not loaded.
    virtual std::string GetScriptFullClassName() const { return std::string(); }
};

template<class T>
class TransferReadTarget : public SerializedObjectReadTarget
{
public:
    TransferReadTarget(T& data, int classID) : m_Data(data), m_ClassID(classID) {}
    int GetClassID() const override { return m_ClassID; }
    const char* GetClassName() const override { return SerializeTypeName(m_Data); }
    void BuildTypeTree(TypeTree& tree, int32_t options) override { BuildTypeTreeForStruct(m_Data, tree, options); }
    void TransferRead(StreamReadTransfer& t) override { m_Data.Transfer(t); }
    void TransferReadSwapped(SwappedStreamReadTransfer& t) override { m_Data.Transfer(t); }
    void TransferSafeRead(SafeReadTransfer& t) override
    {
        if (t.FindField("Base", SerializeTypeName(m_Data), nullptr, kSafeReadAcceptOtherType) > 0)
            m_Data.Transfer(t);
        t.EndField();
    }
    void SetDefaultValues() override { m_Data = T(); }

private:
    T& m_Data;
    int m_ClassID;
};

class SerializedFile
{
public:
    SerializedFile();
    ~SerializedFile();
    SerializedFile(const SerializedFile&) = delete;
    SerializedFile& operator=(const SerializedFile&) = delete;

    // 0 success, 1 a newer format version than this reader knows, -1 invalid.
    int OpenForRead(const std::string& path, ResourceImage** resourceImages, size_t cacheBlockSize, int cacheParameter,
                    int32_t options, size_t startOffset = 0, int64_t length = -1);
    // Same over a block source the file takes ownership of (memory images, tests, fuzzing).
    int OpenFromSource(CacheReaderBase* source, int32_t options, size_t startOffset = 0, int64_t length = -1);
    int ReadHeader();
    void Release();
    void Retain() { m_RefCount.fetch_add(1); }

    bool HasObject(int64_t pathID) const { return FindObject(pathID) != nullptr; }
    // Defined for listed path ids; an unlisted one gives 0 rather than a stray read.
    int16_t GetClassID(int64_t pathID) const
    {
        const SerializedObjectEntry* e = FindObject(pathID);
        return e != nullptr ? e->classID : int16_t(0);
    }
    bool GetObjectInfo(int64_t pathID, int16_t& classID, LocalSerializedObjectIdentifier& script, MemLabelId& label) const;
    int64_t GetHighestPathID() const { return m_Objects.empty() ? 0 : m_Objects.back().pathID; }
    // isCreatable answers whether a class id has a factory in the class registry.
    void ListCreatableObjects(dynamic_array<int64_t>& out, bool (*isCreatable)(int classID)) const;
    void AddExternalRef(const FileIdentifier& ref) { m_Externals.push_back(ref); }
    // Flags the persistent manager keeps on its files.
    bool IsExternalStream() const { return m_IsExternalStream; }
    void SetExternalStream(bool value) { m_IsExternalStream = value; }

    void ReadObject(int64_t pathID, int loadMode, bool persistent, const TypeTree** outTree, bool* outConverted,
                    SerializedObjectReadTarget& object);

    const dynamic_array<SerializedObjectEntry>& GetObjects() const { return m_Objects; }
    const dynamic_array<FileIdentifier>& GetExternalRefs() const { return m_Externals; }
    const dynamic_array<LocalSerializedObjectIdentifier>& GetScriptTypes() const { return m_ScriptTypes; }
    const std::map<int32_t, SerializedType>& GetTypes() const { return m_Types; }
    bool HasTypeTrees() const { return m_TypeTreesEnabled; }
    bool IsBigEndian() const { return m_BigEndian; }
    int32_t GetTargetPlatform() const { return m_TargetPlatform; }
    int32_t GetVersion() const { return m_Version; }
    int32_t GetOptions() const { return m_Options; }
    const std::string& GetEngineVersion() const { return m_EngineVersion; }

private:
    const SerializedObjectEntry* FindObject(int64_t pathID) const;
    bool ParseMetadata(const uint8_t* data, size_t size, bool swap);
    bool ExtractScripts();
    void ApplyClassIDCorrections();
    void ReportSizeMismatch(const SerializedObjectReadTarget& object, size_t read, size_t expected);

    dynamic_array<SerializedObjectEntry> m_Objects;
    // Index of the entry found last: loads ask for the same object, or the next one, in a row.
    // Used only when the table ascends strictly, where it finds what the search would.
    mutable std::atomic<size_t> m_FindHint{0};
    bool m_ObjectsAscend = false;
    std::map<int32_t, SerializedType> m_Types;
    dynamic_array<LocalSerializedObjectIdentifier> m_ScriptTypes;
    dynamic_array<FileIdentifier> m_Externals;
    bool m_TypeTreesEnabled = false;
    int32_t m_TargetPlatform = -2;
    bool m_BigEndian = false;
    int32_t m_Options = 0;
    int32_t m_Version = 0;
    std::string m_EngineVersion;
    size_t m_StartOffset = 0;
    size_t m_Length = 0;
    size_t m_ObjectLimit = 0;  // objects must end at or before this position (relative to start)
    size_t m_DataStart = 0;
    MemLabelId m_MemoryLabel = kMemBaseObject;
    std::atomic<int> m_RefCount{1};
    bool m_IsExternalStream = false;
    CacheReaderBase* m_Cache = nullptr;
    ResourceImage* m_ResourceImages[3] = {nullptr, nullptr, nullptr};
};
