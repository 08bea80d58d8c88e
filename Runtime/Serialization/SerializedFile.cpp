/*
 * Opens a serialized file over a block source, loads its tables into memory and fills single
 * objects from it later. Opening goes from OpenForRead or OpenFromSource to ReadHeader, which
 * locates the metadata and hands it to ParseMetadata, then patches script references and class
 * ids. After that, lookups go through FindObject, and ReadObject picks a direct read or a
 * tree-guided one for the entry found. Version, data start and object limit must be set before the
 * metadata is parsed, because parsing depends on them. A failed open can leave the tables partly
 * filled, so callers must check the result first.
 */
#include "Runtime/Serialization/SerializedFile.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Serialization/FileCacherRead.h"
#include "Runtime/Serialization/ScriptBehaviourLoadHooks.h"
#include "Runtime/Serialization/SerializationLog.h"

// ParseMetadata compares this with the version text stored in files that carry objects but no type
// trees.
const char* const kSerializedFileEngineVersion = "5.3.4f1";

namespace
{
enum
{
    // Four 32-bit fields take bytes 0 to 15 and the endianness flag sits at byte 16. Files below
    // version 9 keep that flag elsewhere, yet must still be at least this long.
    kHeaderSize = 20,
};

// Bounded reader over the metadata block: every item is checked against the end first, and a
// failed check makes every later read fail too.
struct MetadataReader
{
    const uint8_t* begin;
    // Stays between begin and end; the methods here check the remaining distance before they move
    // it.
    const uint8_t* p;
    const uint8_t* end;
    bool swap;
    bool ok = true;

    size_t Remaining() const { return ok ? size_t(end - p) : 0; }

    template<class T>
    T Read()
    {
        // A failed read returns zero and leaves p where it was, so callers can read several items
        // in a row and test ok once afterwards.
        T v{};
        if (!ok || size_t(end - p) < sizeof(T))
        {
            ok = false;
            return v;
        }
        // Copied rather than dereferenced, since items after a text or a single byte may start at
        // any address.
        memcpy(&v, p, sizeof(T));
        p += sizeof(T);
        if (swap)
            SwapEndianBytes(v);
        return v;
    }
    void ReadHash(uint8_t out[16])
    {
        for (int i = 0; i < 4; ++i)
        {
            uint32_t w = Read<uint32_t>();
            memcpy(out + i * 4, &w, 4);
        }
    }
    std::string ReadText()
    {
        // Text is stored with a terminating zero. The bytes "ab" and a zero give "ab" and move p
        // by 3; a lone zero byte gives an empty string, which is valid and leaves ok set.
        if (!ok || p == end)
        {
            ok = false;
            return std::string();
        }
        // The search stops at the end of the metadata, so an unterminated text fails instead of
        // running past the buffer.
        const void* nul = memchr(p, 0, size_t(end - p));
        if (nul == nullptr)
        {
            ok = false;
            return std::string();
        }
        std::string text(reinterpret_cast<const char*>(p), static_cast<const uint8_t*>(nul) - p);
        p = static_cast<const uint8_t*>(nul) + 1;
        return text;
    }
    // Moves to the next multiple of 4 counted from the start of the metadata.
    void Align4()
    {
        // Offset 5 becomes (5 + 3) & ~3 = 8, while offset 8 stays 8. A target beyond the end fails
        // the reader and leaves p unmoved.
        size_t offset = size_t(p - begin);
        size_t aligned = (offset + 3) & ~size_t(3);
        if (!ok || aligned > size_t(end - begin))
            ok = false;
        else
            p = begin + aligned;
    }
    // A count of items that each occupy at least minSize bytes must fit in what remains.
    bool CheckCount(int32_t count, size_t minSize)
    {
        // Dividing what remains avoids the overflow that count * minSize could cause. With 100
        // bytes left and a minimum of 20, a count of 5 passes and 6 fails. Callers reserve memory
        // from the count only after this check.
        if (!ok || count < 0 || size_t(count) > Remaining() / minSize)
            ok = false;
        return ok;
    }
};

// Builds the value from single bytes, so the result does not depend on the byte order of the host.
// The header fields are big-endian even when the metadata and objects are not.
uint32_t ReadBigEndian32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
}

SerializedFile::SerializedFile()
    : m_Objects(kMemSerialization), m_ScriptTypes(kMemDynamicArray), m_Externals(kMemSerialization)
{
}

SerializedFile::~SerializedFile()
{
    // The file owns its block source; the resource images are only borrowed and are not freed
    // here.
    delete m_Cache;
}

void SerializedFile::Release()
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // The count starts at 1 for the creator, and an object given up this way must have been
    // allocated with new.
    if (m_RefCount.fetch_sub(1) == 1)
        delete this;
}

int SerializedFile::OpenForRead(const std::string& path, ResourceImage** resourceImages, size_t cacheBlockSize,
                                int cacheParameter, int32_t options, size_t startOffset, int64_t length)
{
    // A non-null resourceImages must point to three entries, of which any may be null.
    for (int i = 0; i < 3; ++i)
        m_ResourceImages[i] = resourceImages != nullptr ? resourceImages[i] : nullptr;
    return OpenFromSource(new FileCacherRead(path, cacheBlockSize, cacheParameter), options, startOffset, length);
}

int SerializedFile::OpenFromSource(CacheReaderBase* source, int32_t options, size_t startOffset, int64_t length)
{
    // Ownership of the source passes here at once, even if the open then fails; the destructor or
    // the next open deletes it. The previous source is released first.
    delete m_Cache;
    m_Cache = source;
    m_StartOffset = startOffset;
    // A negative length means the whole source.
    m_Length = length < 0 ? source->GetLength() : size_t(length);
    m_Options = options | kSerializedFileOptions;
    return ReadHeader();
}

int SerializedFile::ReadHeader()
{
    // The start offset is compared before it is subtracted, since the unsigned difference would
    // otherwise wrap to a huge value and pass the size test.
    if (m_Length < kHeaderSize || m_Cache->GetLength() < m_StartOffset ||
        m_Cache->GetLength() - m_StartOffset < kHeaderSize)
        return -1;
    uint8_t header[kHeaderSize];
    ReadThroughBlocks(*m_Cache, header, m_StartOffset, kHeaderSize);
    uint32_t metadataSize = ReadBigEndian32(header);
    uint32_t fileSize = ReadBigEndian32(header + 4);
    uint32_t version = ReadBigEndian32(header + 8);
    uint32_t dataOffset = ReadBigEndian32(header + 12);
    if (metadataSize == 0xFFFFFFFFu || version == 1 || version == 0)
        return -1;
    // A newer format gets its own result, so callers can tell it from a damaged file.
    if (version > kSerializedFileCurrentVersion)
        return 1;
    m_Version = int32_t(version);
    // The source itself must hold what the header claims, not just the caller's length.
    bool fileFits = m_Length >= m_StartOffset && m_Length - m_StartOffset >= fileSize &&
                    m_Cache->GetLength() - m_StartOffset >= fileSize;

    uint8_t endianness;
    size_t metadataStart;
    size_t metadataLength;
    size_t dataStart;
    // Below version 9 the metadata sits at the end of the file, led by its endianness byte. With
    // fileSize 1000 and metadataSize 200 that byte is at 800, the metadata covers 801 to 999, and
    // objects must end by 800. Their offsets already count from the file start, so dataStart is 0.
    if (version < 9)
    {
        if (metadataSize == 0 || metadataSize > fileSize || !fileFits)
            return -1;
        size_t at = size_t(fileSize) - metadataSize;
        ReadThroughBlocks(*m_Cache, &endianness, m_StartOffset + at, 1);
        metadataStart = at + 1;
        metadataLength = metadataSize - 1;
        dataStart = 0;
        m_ObjectLimit = at;
    }
    else
    {
        // From version 9 on the metadata follows the header directly and object offsets count from
        // dataOffset. The sum below is done in 64 bits so that a very large metadataSize cannot
        // wrap around and pass.
        if (fileSize < dataOffset || !fileFits)
            return -1;
        // The metadata must lie inside the file.
        if (uint64_t(kHeaderSize) + metadataSize > fileSize)
            return -1;
        endianness = header[16];
        metadataStart = kHeaderSize;
        metadataLength = metadataSize;
        dataStart = dataOffset;
        m_ObjectLimit = fileSize;
    }
    // 0 means little-endian and 1 big-endian; other values are rejected.
    if (endianness >= 2)
        return -1;
    m_BigEndian = endianness == 1;

    dynamic_array<uint8_t> metadata(kMemSerialization);
    metadata.resize_uninitialized(metadataLength);
    ReadThroughBlocks(*m_Cache, metadata.data(), m_StartOffset + metadataStart, metadataLength);

    // Parsing appends to these tables, so entries of an earlier open must go first. The ascending
    // flag is dropped too, which keeps FindObject from using its hint until the new table's order
    // is known.
    m_Objects.clear();
    m_ObjectsAscend = false;
    m_Types.clear();
    m_ScriptTypes.clear();
    m_Externals.clear();
    m_DataStart = dataStart;
    if (!ParseMetadata(metadata.data(), metadataLength, m_BigEndian))
        return -1;
    // Files before version 11 have no script table, so it is rebuilt from the objects. This must
    // come before the class id corrections, which look scripts up in that table.
    if (version < 11 && !ExtractScripts())
        return -1;
    ApplyClassIDCorrections();
    return 0;
}

bool SerializedFile::ParseMetadata(const uint8_t* data, size_t size, bool swap)
{
    MetadataReader r = {data, data, data + size, swap};
    const int32_t v = m_Version;

    if (v >= 7)
        m_EngineVersion = r.ReadText();
    if (v >= 8)
    {
        m_TargetPlatform = r.Read<int32_t>();
        if (!r.ok)
            return false;
        if (m_TargetPlatform != kSerializedFileTargetPlatform)
        {
            SerializationReport(FormatLogString("The file can not be loaded because it was created for another build target that is not compatible with this platform.\n"
                                                "Please make sure to build AssetBundles using the build target platform that it is used by.\n"
                                                "File's Build target is: %d\n", m_TargetPlatform),
                                kSerializationModeError, __LINE__);
            return false;
        }
    }

    // The tree is stored only after it has been read successfully. A class id that occurs again
    // replaces the earlier tree.
    auto readTree = [&](int32_t classID) -> bool {
        std::unique_ptr<TypeTree> tree(new TypeTree(kMemTypeTree));
        if (!tree->ReadFromFile(r.p, r.end, v, swap))
            return false;
        m_Types[classID].tree = std::move(tree);
        return true;
    };

    if (v >= 13)
    {
        m_TypeTreesEnabled = r.Read<uint8_t>() != 0;
        int32_t typeCount = r.Read<int32_t>();
        // The least entry is a 4-byte class id plus a 16-byte type hash.
        if (!r.CheckCount(typeCount, 20))
            return false;
        for (int32_t i = 0; i < typeCount && r.ok; ++i)
        {
            int32_t classID = r.Read<int32_t>();
            // This reference stays valid while readTree looks up the same key, because std::map
            // does not move its elements.
            SerializedType& type = m_Types[classID];
            // Only negative ids carry a script hash, and it comes before the type hash; reading it
            // for other ids would shift everything that follows.
            if (classID < 0)
                r.ReadHash(type.scriptHash);
            r.ReadHash(type.typeHash);
            if (!r.ok)
                return false;
            if (m_TypeTreesEnabled && !readTree(classID))
                return false;
        }
    }
    else
    {
        int32_t treeCount = r.Read<int32_t>();
        if (!r.CheckCount(treeCount, 12))
            return false;
        // These versions store no flag, so the presence of trees is taken from the count.
        m_TypeTreesEnabled = treeCount > 0;
        for (int32_t i = 0; i < treeCount && r.ok; ++i)
        {
            int32_t classID = r.Read<int32_t>();
            if (!r.ok || !readTree(classID))
                return false;
        }
    }
    // Versions 7 to 13 hold one more integer here. Its value is dropped, but it must be read to
    // keep the position right.
    if (v >= 7 && v <= 13)
        r.Read<int32_t>();

    int32_t objectCount = r.Read<int32_t>();
    // 20 bytes is the entry size before version 14: five 4-byte fields' worth, with the class id
    // and script index sharing one. Later entries are larger, so the bound holds for them as well.
    if (!r.CheckCount(objectCount, 20))
        return false;
    m_Objects.reserve(size_t(objectCount));
    for (int32_t i = 0; i < objectCount; ++i)
    {
        SerializedObjectEntry e;
        if (v >= 14)
        {
            r.Align4();
            e.pathID = r.Read<int64_t>();
        }
        else
            e.pathID = r.Read<int32_t>();
        uint32_t byteStart = r.Read<uint32_t>();
        e.byteSize = r.Read<uint32_t>();
        e.typeID = r.Read<int32_t>();
        e.classID = r.Read<int16_t>();
        // Read in every version to keep the position, but used only from version 11. Older files
        // get -1 here and ExtractScripts fills in the index.
        int16_t scriptIndex = r.Read<int16_t>();
        e.scriptTypeIndex = v >= 11 ? scriptIndex : int16_t(-1);
        e.flags = v >= 15 ? r.Read<uint8_t>() : 0;
        if (!r.ok)
            return false;
        // Summed in 64 bits: a byteStart of 0xFFFFFFF0 with a data start of 0x100 would wrap to
        // 0xF0 in 32 bits and look valid, whereas here it exceeds the limit and is refused. The
        // stored start is relative to the file, without m_StartOffset.
        uint64_t start = uint64_t(byteStart) + m_DataStart;
        uint64_t end = start + e.byteSize;
        if (end > 0xFFFFFFFFull || end > m_ObjectLimit)
            return false;
        e.byteStart = uint32_t(start);
        m_Objects.push_back(e);
    }
    // The comparison is strict, so equal path ids clear the flag too: ids 1, 2, 5 set it and 1, 2,
    // 2 do not.
    m_ObjectsAscend = true;
    for (size_t i = 1; i < m_Objects.size() && m_ObjectsAscend; ++i)
        m_ObjectsAscend = m_Objects[i - 1].pathID < m_Objects[i].pathID;
    m_FindHint.store(0, std::memory_order_relaxed);

    // Without type trees ReadObject has no stored layout to convert from and reads with the
    // current one, so the writing version has to match. Files with trees, files without objects
    // and the builtin resources are exempt.
    if (!m_Objects.empty() && !m_TypeTreesEnabled && (m_Options & kIsBuiltinResourcesFile) == 0)
    {
        // When the version text contains a line feed, only the part after the first one counts and
        // it must be "2"; otherwise the whole text must equal the engine version.
        size_t lineFeed = m_EngineVersion.find('\n');
        bool match = lineFeed != std::string::npos ? m_EngineVersion.substr(lineFeed + 1) == "2"
                                                   : m_EngineVersion == kSerializedFileEngineVersion;
        if (!match)
        {
            // The expected version is spelled out in this message, so it must change together with
            // kSerializedFileEngineVersion.
            SerializationReport(FormatLogString("Invalid serialized file version. File: \"%s\". Expected version: 5.3.4f1. Actual version: %s.",
                                                m_Cache->GetPathName().c_str(), m_EngineVersion.c_str()),
                                kSerializationModeError, __LINE__);
            return false;
        }
    }

    if (v >= 11)
    {
        int32_t scriptCount = r.Read<int32_t>();
        if (!r.CheckCount(scriptCount, 8))
            return false;
        m_ScriptTypes.reserve(size_t(scriptCount));
        for (int32_t i = 0; i < scriptCount; ++i)
        {
            LocalSerializedObjectIdentifier id;
            id.localSerializedFileIndex = r.Read<int32_t>();
            if (v >= 14)
            {
                r.Align4();
                id.localIdentifierInFile = r.Read<int64_t>();
            }
            else
                id.localIdentifierInFile = r.Read<int32_t>();
            if (!r.ok)
                return false;
            m_ScriptTypes.push_back(id);
        }
    }

    int32_t externalCount = r.Read<int32_t>();
    // From version 5 an entry has at least a 16-byte guid, a 4-byte type and the zero ending its
    // path, 21 bytes in total. Before that it is only the path, at least 1 byte.
    if (!r.CheckCount(externalCount, v >= 5 ? 21 : 1))
        return false;
    for (int32_t i = 0; i < externalCount; ++i)
    {
        FileIdentifier ref;
        if (v >= 5)
        {
            // Version 6 added a text ahead of the guid; it is skipped, not kept.
            if (v >= 6)
                r.ReadText();
            for (uint32_t& w : ref.guid)
                w = r.Read<uint32_t>();
            ref.type = r.Read<int32_t>();
        }
        ref.pathName = r.ReadText();
        if (!r.ok)
            return false;
        m_Externals.push_back(ref);
    }
    // The closing text is not kept, but a file in which it is missing or unterminated fails to
    // load.
    if (v >= 5)
        r.ReadText();
    return r.ok;
}

bool SerializedFile::ExtractScripts()
{
    for (SerializedObjectEntry& e : m_Objects)
    {
        if (e.classID != kScriptBehaviourClassID)
            continue;
        // The tree is the only source for the position of the script reference, so an old file
        // with a script behaviour but no tree for its type does not open.
        auto type = m_Types.find(e.typeID);
        if (type == m_Types.end() || type->second.tree == nullptr)
        {
            SerializationReport("Script extraction failure", kSerializationModeError, __LINE__);
            return false;
        }
        int64_t offset = 0;
        bool found = false;
        // Adds up the sizes of the fields before m_Script. A 4-byte field and then a 1-byte field
        // with the align flag give 4, 5 and, after rounding, 8. A negative size makes later
        // offsets unknowable, so the walk stops and the extraction fails.
        for (TypeTreeCursor c = type->second.tree->Root().FirstChild(); c.IsValid(); c = c.NextSibling())
        {
            if (strcmp(c.GetName(), "m_Script") == 0)
            {
                found = true;
                break;
            }
            if (c.GetByteSize() < 0)
                break;
            offset += c.GetByteSize();
            if (c.GetMetaFlags() & kAlignBytesFlag)
                offset = (offset + 3) & ~int64_t(3);
        }
        // The reference must also lie inside the object's bytes.
        if (!found || offset + 8 > int64_t(e.byteSize))
        {
            SerializationReport("Script extraction failure", kSerializationModeError, __LINE__);
            return false;
        }
        // The reference is two 32-bit values, file index and then object id. They come straight
        // from the source, so they need their own byte swap.
        int32_t ids[2];
        ReadThroughBlocks(*m_Cache, ids, m_StartOffset + e.byteStart + size_t(offset), 8);
        if (m_BigEndian)
        {
            SwapEndianBytes(ids[0]);
            SwapEndianBytes(ids[1]);
        }
        LocalSerializedObjectIdentifier id;
        id.localSerializedFileIndex = ids[0];
        id.localIdentifierInFile = ids[1];
        // Equal references share one table entry: objects using scripts A, B, A get the indices 0,
        // 1, 0.
        size_t index = 0;
        while (index < m_ScriptTypes.size() && !(m_ScriptTypes[index].localSerializedFileIndex == id.localSerializedFileIndex &&
                                                 m_ScriptTypes[index].localIdentifierInFile == id.localIdentifierInFile))
            ++index;
        if (index == m_ScriptTypes.size())
            m_ScriptTypes.push_back(id);
        e.scriptTypeIndex = int16_t(index);
    }
    return true;
}

// Changes classID but leaves typeID alone, because typeID is the key into m_Types. An object
// stored as 241 and created as 240 therefore no longer matches its typeID in ReadObject, so its
// layout is not compared and it is converted through the stored tree if there is one.
void SerializedFile::ApplyClassIDCorrections()
{
    for (SerializedObjectEntry& e : m_Objects)
    {
        switch (e.classID)
        {
            case kScriptBehaviourClassID:
                if (e.scriptTypeIndex >= 0 && size_t(e.scriptTypeIndex) < m_ScriptTypes.size())
                {
                    const LocalSerializedObjectIdentifier& s = m_ScriptTypes[size_t(e.scriptTypeIndex)];
                    int32_t n = s.localSerializedFileIndex;
                    // File indices are 1-based here: 1 refers to m_Externals[0]. Index 0 and
                    // negative ones do not name an external file.
                    if (n >= 1 && size_t(n) <= m_Externals.size() && s.localIdentifierInFile == 12000)
                    {
                        const FileIdentifier& ext = m_Externals[size_t(n - 1)];
                        if (ext.pathName == "library/zavel default resources" ||
                            (ext.guid[0] == 0 && ext.guid[1] == 0 && ext.guid[2] == 14 && ext.guid[3] == 0))
                        {
                            e.classID = 218;
                            // The entry no longer counts as scripted, so GetObjectInfo reports no
                            // script for it.
                            e.scriptTypeIndex = -1;
                        }
                    }
                }
                break;
            case 241: e.classID = 240; break;
            case 243: e.classID = 273; break;
            case 245: e.classID = 272; break;
            case 1012: e.classID = 1011; break;
            default: break;
        }
    }
}

const SerializedObjectEntry* SerializedFile::FindObject(int64_t pathID) const
{
    // Tries the entry found last and the one after it before searching. If the table does not
    // ascend strictly the start is set to the table size, which skips the loop; with duplicate ids
    // the hint could give a different entry than the search.
    const size_t hint = m_ObjectsAscend ? m_FindHint.load(std::memory_order_relaxed) : m_Objects.size();
    for (size_t i = hint; i < hint + 2 && i < m_Objects.size(); ++i)
        if (m_Objects[i].pathID == pathID)
        {
            // Relaxed order is enough, because a hint is bounds-checked and its path id compared
            // before use. A stale value only costs a search.
            m_FindHint.store(i, std::memory_order_relaxed);
            return &m_Objects[i];
        }
    const SerializedObjectEntry* it = std::lower_bound(m_Objects.begin(), m_Objects.end(), pathID,
        [](const SerializedObjectEntry& e, int64_t id) { return e.pathID < id; });
    if (it == m_Objects.end() || it->pathID != pathID)
        return nullptr;
    m_FindHint.store(size_t(it - m_Objects.begin()), std::memory_order_relaxed);
    return it;
}

bool SerializedFile::GetObjectInfo(int64_t pathID, int16_t& classID, LocalSerializedObjectIdentifier& script, MemLabelId& label) const
{
    const SerializedObjectEntry* e = FindObject(pathID);
    // An unknown id leaves the output arguments untouched.
    if (e == nullptr)
        return false;
    classID = e->classID;
    script = LocalSerializedObjectIdentifier();
    // -1 marks an object without a script; the default of 0 would look like a real file index.
    script.localSerializedFileIndex = -1;
    if (e->scriptTypeIndex >= 0 && size_t(e->scriptTypeIndex) < m_ScriptTypes.size())
        script = m_ScriptTypes[size_t(e->scriptTypeIndex)];
    label = m_MemoryLabel;
    return true;
}

void SerializedFile::ListCreatableObjects(dynamic_array<int64_t>& out, bool (*isCreatable)(int classID)) const
{
    // Appends to out, keeping what it already holds. A null isCreatable accepts all objects, and
    // the ids tested are the corrected ones.
    out.reserve(out.size() + m_Objects.size());
    for (const SerializedObjectEntry& e : m_Objects)
        if (isCreatable == nullptr || isCreatable(e.classID))
            out.push_back(e.pathID);
}

void SerializedFile::ReadObject(int64_t pathID, int loadMode, bool persistent, const TypeTree** outTree, bool* outConverted,
                                SerializedObjectReadTarget& object)
{
    if (outConverted != nullptr)
        *outConverted = false;
    const SerializedObjectEntry* entry = FindObject(pathID);
    // An unknown id leaves the object and outTree unchanged; only outConverted has been cleared.
    if (entry == nullptr)
        return;
    // A type id that the metadata did not list gets an empty entry here, whose null tree leads to
    // the direct read below.
    SerializedType& type = m_Types[entry->typeID];

    // The layouts are compared once per type and the answer is kept in layoutDiffers, so later
    // objects of the type skip building a tree.
    if (m_TypeTreesEnabled && object.GetClassID() == entry->typeID && type.layoutDiffers == -1)
    {
        TypeTree built(kMemTypeTree);
        object.BuildTypeTree(built, m_Options | kBuildTypeTreeForComparison);
        type.layoutDiffers = type.tree != nullptr && IsTypeTreeEqual(*type.tree, built) ? 0 : 1;
    }

    int32_t options = m_Options | kReadWriteFromSerializedFile;
    if (m_BigEndian)
        options |= kSwapEndianess;
    if (loadMode == 1)
        options |= kLoadingThreadReferences;
    object.SetPersistent(persistent);

    size_t start = m_StartOffset + entry->byteStart;
    size_t size = entry->byteSize;
    // A direct read needs the stored and current layouts to agree, or no tree to convert from. A
    // layoutDiffers still at -1 does not count as equal, so with a tree present it takes the
    // converting branch.
    if (type.tree == nullptr || type.layoutDiffers == 0)
    {
        size_t read;
        if (!m_BigEndian)
        {
            StreamReadTransfer transfer;
            transfer.GetCache().SetResourceImages(m_ResourceImages);
            transfer.SetupRead(options, object.GetMemoryLabel(), m_Cache, start, size);
            object.TransferRead(transfer);
            read = transfer.GetCache().Finish() - start;
        }
        else
        {
            SwappedStreamReadTransfer transfer;
            transfer.SetupRead(options, object.GetMemoryLabel(), m_Cache, start, size);
            object.TransferReadSwapped(transfer);
            read = transfer.GetCache().Finish() - start;
        }
        // With identical layouts the read must consume exactly the stored size. A mismatch is
        // reported, but the object keeps what was read.
        if (read != size)
            ReportSizeMismatch(object, read, size);
    }
    else
    {
        // Defaults go in first, so a member that the stored data does not fill has a defined
        // value.
        object.SetDefaultValues();
        SafeReadTransfer transfer;
        transfer.SetupRead(type.tree->Root(), m_Cache, start, size, options, object.GetMemoryLabel());
        object.TransferSafeRead(transfer);
        size_t read = transfer.GetCache().Finish() - start;
        // Only reading too much is reported here; a converting read may leave stored bytes unused.
        if (read > size)
            ReportSizeMismatch(object, read, size);
        if (outConverted != nullptr)
            *outConverted = true;
    }
    // The tree still belongs to this file, so the pointer must not outlive it. It is null for a
    // type without a tree.
    if (outTree != nullptr)
        *outTree = type.tree.get();
    if (m_Options & kIsBuiltinResourcesFile)
        object.SetAllHideFlags();
}

void SerializedFile::ReportSizeMismatch(const SerializedObjectReadTarget& object, size_t read, size_t expected)
{
    std::string message;
    // Script behaviours share one class id, so the class name would not identify the culprit; the
    // script's name is given instead, or a note when it is empty.
    if (object.GetClassID() == kScriptBehaviourClassID)
    {
        std::string script = object.GetScriptFullClassName();
        std::string which = script.empty() ? std::string("script unknown or not yet loaded") : FormatLogString("probably %s?", script.c_str());
        message = FormatLogString("A script behaviour (%s) has a different serialization layout when loading. (Read %d bytes but expected %d bytes)\n"
                                  "Did you #ifdef ZAVEL_EDITOR a section of your serialized properties in any of your scripts?",
                                  which.c_str(), int(read), int(expected));
    }
    else
        message = FormatLogString("Mismatched serialization in the builtin class '%s'. (Read %d bytes but expected %d bytes)",
                                  object.GetClassName(), int(read), int(expected));
    SerializationReport(message, kSerializationModeError, __LINE__);
}
