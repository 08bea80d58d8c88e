// Writes serialized files (format versions 2 to 15, target platform 9, engine version
// "5.3.4f1") with or without type trees, little- or big-endian, from any type with a transfer
// body (engine objects included). Below version 9 the metadata follows the objects at the end of
// the file. The engine itself only reads these files; tests, seeds and the content builder
// write them.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Serialization/SerializedFile.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"
#include "Runtime/Serialization/TransferPasses.h"

class SerializedFileWriter
{
public:
    struct Settings
    {
        int32_t version = 15;
        bool typeTrees = true;
        bool typeRecords = true;  // versions 13 and above: list the types even without trees
        bool bigEndian = false;
        int32_t targetPlatform = 9;
        std::string engineVersion = "5.3.4f1";
        int32_t options = kReadWriteFromSerializedFile;
    };

    SerializedFileWriter() {}
    explicit SerializedFileWriter(const Settings& settings) : m_Settings(settings) {}
    Settings& GetSettings() { return m_Settings; }

    // Writes the object's data with the stream write pass; its class gets the layout the type-tree
    // pass builds unless SetTypeTree gave one. Objects must be added in ascending path-id order.
    template<class T>
    void AddObject(int64_t pathID, int32_t classID, T& object, int16_t scriptTypeIndex = -1)
    {
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        MemoryCacheWriter sink(bytes);
        if (m_Settings.bigEndian)
        {
            SwappedStreamWriteTransfer t;
            t.SetupWrite(m_Settings.options, &sink);
            object.Transfer(t);
            t.CompleteWriting();
        }
        else
        {
            StreamWriteTransfer t;
            t.SetupWrite(m_Settings.options, &sink);
            object.Transfer(t);
            t.CompleteWriting();
        }
        if (m_Trees.find(classID) == m_Trees.end())
        {
            std::unique_ptr<TypeTree> tree(new TypeTree(kMemTypeTree));
            if constexpr (requires { T::GetClassStringStatic(); })
            {
                // Engine classes: the root step of their type-tree entry point.
                TypeTreeTransfer transfer(*tree, 0, &object, sizeof(T));
                TransferTypeTreeRoot(transfer, object, T::GetClassStringStatic());
            }
            else
                BuildTypeTreeForStruct(object, *tree, 0);
            m_Trees[classID] = std::move(tree);
        }
        AddRawObject(pathID, classID, bytes.data(), bytes.size(), scriptTypeIndex);
    }
    // An object whose bytes the caller made.
    void AddRawObject(int64_t pathID, int32_t classID, const void* data, size_t size, int16_t scriptTypeIndex = -1);
    // Replaces the stored layout of a class (e.g. an older layout of it).
    void SetTypeTree(int32_t classID, const TypeTree& tree);
    void AddScriptType(int32_t fileIndex, int64_t pathID);
    void AddExternal(const std::string& path, const uint32_t guid[4], int32_t type);

    // The whole file.
    dynamic_array<uint8_t> Finish() const;
    bool WriteFile(const std::string& path) const;

    // Offsets in the finished file, for tests that corrupt it.
    struct Layout
    {
        size_t metadataSize;
        size_t dataOffset;         // 0 below version 9 (object starts count from the file start)
        size_t objectCountOffset;  // absolute
        size_t firstTypeOffset;    // absolute, class id of the first type record (v >= 13)
    };
    Layout GetLayout() const;

private:
    struct Entry
    {
        int64_t pathID;
        int32_t classID;
        int16_t scriptTypeIndex;
        size_t start;
        size_t size;
    };
    dynamic_array<uint8_t> BuildMetadata(size_t* objectCountOffset, size_t* firstTypeOffset) const;

    Settings m_Settings;
    std::map<int32_t, std::unique_ptr<TypeTree>> m_Trees;
    dynamic_array<Entry> m_Entries{kMemTempAlloc};
    dynamic_array<uint8_t> m_Data{kMemTempAlloc};
    dynamic_array<LocalSerializedObjectIdentifier> m_ScriptTypes{kMemTempAlloc};
    dynamic_array<FileIdentifier> m_Externals{kMemTempAlloc};
};
