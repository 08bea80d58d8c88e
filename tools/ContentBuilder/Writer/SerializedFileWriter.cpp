/*
 * Collects objects, type trees, script types and externals in memory and lays them out as one
 * serialized file in the format version of the settings. Object bytes gather in m_Data as they are
 * added; BuildMetadata then describes them, and Finish joins header, metadata and data. From
 * version 9 the metadata follows the header, while older versions put it after the data. GetLayout
 * repeats the offset arithmetic of Finish without building the file, so the two must change
 * together.
 */
#include "tools/ContentBuilder/Writer/SerializedFileWriter.h"

#include <cstdio>
#include <cstring>

namespace
{
// Appends values to the metadata. The bigEndian setting serves directly as `swap`, which takes the
// host to be little-endian.
struct Out
{
    dynamic_array<uint8_t>& bytes;
    bool swap;

    template<class T>
    void Put(T value)
    {
        if (swap)
            SwapEndianBytes(value);
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
        for (size_t i = 0; i < sizeof(T); ++i)
            bytes.push_back(p[i]);
    }
    void Text(const std::string& text)
    {
        for (char c : text)
            bytes.push_back(uint8_t(c));
        bytes.push_back(0);
    }
    // Counts from the start of the metadata. That also aligns within the file, because the
    // versions that use it place the metadata at byte 20, a multiple of 4.
    void Align4()
    {
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
    }
};

// Files below version 9 keep their metadata at the end and count object starts from the start
// of the file; their objects start here, after the 20 header bytes.
const size_t kOldFormatDataStart = 32;
const int32_t kFirstHeaderMetadataVersion = 9;

// The header's numbers are big-endian whatever the bigEndian setting says; the setting covers the
// metadata written through Out.
void PutBigEndian32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
}

// Copies the bytes, so the caller may release them. Each object starts at a multiple of 8 while
// its recorded size leaves the padding out: after a first object of 13 bytes, the next starts at
// 16 and the first still has size 13.
void SerializedFileWriter::AddRawObject(int64_t pathID, int32_t classID, const void* data, size_t size, int16_t scriptTypeIndex)
{
    while (m_Data.size() % 8 != 0)
        m_Data.push_back(0);
    Entry e = {pathID, classID, scriptTypeIndex, m_Data.size(), size};
    m_Entries.push_back(e);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i)
        m_Data.push_back(p[i]);
}

// Keeps its own copy, replacing an earlier tree of the class. From version 13 the entry can also
// give the class a type record when the trees themselves are not written.
void SerializedFileWriter::SetTypeTree(int32_t classID, const TypeTree& tree)
{
    m_Trees[classID].reset(new TypeTree(tree));
}

// The order of calls matters: an object's scriptTypeIndex is the position in this list, counted
// from 0.
void SerializedFileWriter::AddScriptType(int32_t fileIndex, int64_t pathID)
{
    LocalSerializedObjectIdentifier id;
    id.localSerializedFileIndex = fileIndex;
    id.localIdentifierInFile = pathID;
    m_ScriptTypes.push_back(id);
}

// The order of calls matters here too: references count externals from 1, as 0 is the file itself.
void SerializedFileWriter::AddExternal(const std::string& path, const uint32_t guid[4], int32_t type)
{
    FileIdentifier f;
    f.pathName = path;
    memcpy(f.guid, guid, sizeof(f.guid));
    f.type = type;
    m_Externals.push_back(f);
}

// Both offsets count from the start of the metadata, and the callers add where it begins in the
// file. The fields carry no tags, so a reader finds them by version and order alone; one field too
// many or too few shifts everything after it.
dynamic_array<uint8_t> SerializedFileWriter::BuildMetadata(size_t* objectCountOffset, size_t* firstTypeOffset) const
{
    const int32_t v = m_Settings.version;
    dynamic_array<uint8_t> meta(kMemTempAlloc);
    Out o = {meta, m_Settings.bigEndian};
    *firstTypeOffset = 0;
    if (v >= 7)
        o.Text(m_Settings.engineVersion);
    if (v >= 8)
        o.Put<int32_t>(m_Settings.targetPlatform);
    if (v >= 13)
    {
        o.Put<uint8_t>(m_Settings.typeTrees ? 1 : 0);
        o.Put<int32_t>(m_Settings.typeRecords ? int32_t(m_Trees.size()) : 0);
        *firstTypeOffset = meta.size();
        for (const auto& t : m_Trees)
        {
            // The count above was written as 0 in this case, so no record may follow it.
            if (!m_Settings.typeRecords)
                break;
            o.Put<int32_t>(t.first);
            // Records of negative class ids carry 16 more bytes before the four words that every
            // record has.
            if (t.first < 0)
                for (int i = 0; i < 4; ++i)
                    o.Put<uint32_t>(0);
            // The words come from the class id alone, not from the tree, in wrapping 32-bit
            // arithmetic: class 2 gives 1013904226 and the three numbers after it.
            for (int i = 0; i < 4; ++i)
                o.Put<uint32_t>(uint32_t(t.first) * 2654435761u + uint32_t(i));
            if (m_Settings.typeTrees)
                t.second->WriteToFile(meta, v, m_Settings.bigEndian);
        }
    }
    else
    {
        o.Put<int32_t>(m_Settings.typeTrees ? int32_t(m_Trees.size()) : 0);
        if (m_Settings.typeTrees)
            for (const auto& t : m_Trees)
            {
                o.Put<int32_t>(t.first);
                t.second->WriteToFile(meta, v, m_Settings.bigEndian);
            }
    }
    // Versions 7 to 13 have this word between the types and the object count; version 13 has it
    // after its type records as well.
    if (v >= 7 && v <= 13)
        o.Put<int32_t>(0);
    *objectCountOffset = meta.size();
    // Older files store positions in the file, newer ones positions in the data: the first object
    // is at 32 in version 8 and at 0 in version 9.
    const size_t dataBase = v < kFirstHeaderMetadataVersion ? kOldFormatDataStart : 0;
    o.Put<int32_t>(int32_t(m_Entries.size()));
    for (const Entry& e : m_Entries)
    {
        if (v >= 14)
        {
            // Needed for each entry, not just the first: in version 15 an entry takes 25 bytes, so
            // 3 bytes of padding come before the next. The count itself is not followed by an
            // entry directly when padding is due.
            o.Align4();
            o.Put<int64_t>(e.pathID);
        }
        else
            o.Put<int32_t>(int32_t(e.pathID));
        o.Put<uint32_t>(uint32_t(dataBase + e.start));
        o.Put<uint32_t>(uint32_t(e.size));
        o.Put<int32_t>(e.classID);
        o.Put<int16_t>(int16_t(e.classID));
        // Versions before 11 have no script type list to index, so the field is 0 there.
        o.Put<int16_t>(v >= 11 ? e.scriptTypeIndex : int16_t(0));
        if (v >= 15)
            o.Put<uint8_t>(0);
    }
    if (v >= 11)
    {
        o.Put<int32_t>(int32_t(m_ScriptTypes.size()));
        for (const LocalSerializedObjectIdentifier& s : m_ScriptTypes)
        {
            o.Put<int32_t>(s.localSerializedFileIndex);
            if (v >= 14)
            {
                o.Align4();
                o.Put<int64_t>(s.localIdentifierInFile);
            }
            else
                o.Put<int32_t>(int32_t(s.localIdentifierInFile));
        }
    }
    o.Put<int32_t>(int32_t(m_Externals.size()));
    for (const FileIdentifier& f : m_Externals)
    {
        // Before version 5 a reference is its path alone.
        if (v >= 5)
        {
            if (v >= 6)
                o.Text("");
            for (uint32_t w : f.guid)
                o.Put<uint32_t>(w);
            o.Put<int32_t>(f.type);
        }
        o.Text(f.pathName);
    }
    // The metadata closes with an empty text, a single zero byte, from version 5 on.
    if (v >= 5)
        o.Text("");
    return meta;
}

SerializedFileWriter::Layout SerializedFileWriter::GetLayout() const
{
    Layout l;
    dynamic_array<uint8_t> meta = BuildMetadata(&l.objectCountOffset, &l.firstTypeOffset);
    l.metadataSize = meta.size();
    if (m_Settings.version < kFirstHeaderMetadataVersion)
    {
        // Metadata after the objects, behind its endianness byte.
        l.dataOffset = 0;
        // The extra 1 is the endianness byte. The header's metadata size counts that byte, while
        // metadataSize here does not.
        const size_t metaStart = kOldFormatDataStart + m_Data.size() + 1;
        l.objectCountOffset += metaStart;
        l.firstTypeOffset += metaStart;
        return l;
    }
    // Rounds the end of the metadata up to a multiple of 16: 100 bytes of it end at 120, so the
    // data starts at 128. With 108 bytes the end is 128 already and nothing is added.
    l.dataOffset = (20 + meta.size() + 15) & ~size_t(15);
    l.objectCountOffset += 20;
    l.firstTypeOffset += 20;
    return l;
}

dynamic_array<uint8_t> SerializedFileWriter::Finish() const
{
    size_t countOffset, typeOffset;
    dynamic_array<uint8_t> meta = BuildMetadata(&countOffset, &typeOffset);
    if (m_Settings.version < kFirstHeaderMetadataVersion)
    {
        const size_t metaStart = kOldFormatDataStart + m_Data.size();
        const size_t fileSize = metaStart + 1 + meta.size();
        dynamic_array<uint8_t> file(kMemTempAlloc);
        // Zero filling also covers header bytes 12 to 31, which nothing below writes.
        file.resize_initialized(fileSize, 0);
        // With 100 bytes of data and 50 of metadata, the endianness byte is at 132, the metadata
        // at 133, the file size is 183 and the size stored here is 51.
        PutBigEndian32(file.data(), uint32_t(meta.size() + 1));
        PutBigEndian32(file.data() + 4, uint32_t(fileSize));
        PutBigEndian32(file.data() + 8, uint32_t(m_Settings.version));
        if (!m_Data.empty())
            memcpy(file.data() + kOldFormatDataStart, m_Data.data(), m_Data.size());
        file[metaStart] = m_Settings.bigEndian ? 1 : 0;
        if (!meta.empty())
            memcpy(file.data() + metaStart + 1, meta.data(), meta.size());
        return file;
    }
    size_t dataOffset = (20 + meta.size() + 15) & ~size_t(15);
    size_t fileSize = dataOffset + m_Data.size();
    dynamic_array<uint8_t> file(kMemTempAlloc);
    file.resize_initialized(fileSize, 0);
    PutBigEndian32(file.data(), uint32_t(meta.size()));
    PutBigEndian32(file.data() + 4, uint32_t(fileSize));
    PutBigEndian32(file.data() + 8, uint32_t(m_Settings.version));
    PutBigEndian32(file.data() + 12, uint32_t(dataOffset));
    file[16] = m_Settings.bigEndian ? 1 : 0;
    // The empty cases are skipped because memcpy must not be given a null pointer, even for zero
    // bytes.
    if (!meta.empty())
        memcpy(file.data() + 20, meta.data(), meta.size());
    if (!m_Data.empty())
        memcpy(file.data() + dataOffset, m_Data.data(), m_Data.size());
    return file;
}

bool SerializedFileWriter::WriteFile(const std::string& path) const
{
    dynamic_array<uint8_t> file = Finish();
    // Binary mode keeps newline bytes as they are. An existing file is emptied at once, so a
    // failed write does not leave the old contents.
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = fwrite(file.data(), 1, file.size(), f) == file.size();
    // fclose comes first so that the file is closed even after a short write; it also reports
    // errors that show up only when buffered bytes are flushed.
    return fclose(f) == 0 && ok;
}
