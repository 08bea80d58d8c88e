/*
 * Parses and writes the metadata of archive containers: signature, header, block table and
 * directory. ReadArchiveSignature comes first, because the signature it stores decides which
 * header reader accepts the input; each reader then continues at the accessor's position, so their
 * order is part of the format. The web, raw and table forms are converted into the same header,
 * block and node structures as the block form. The size and offset functions at the end work from
 * those structures alone, without input. Numbers are big-endian, and counts are checked against
 * the bytes left before memory is reserved for them.
 */
#include "Runtime/Files/Archive/ArchiveFormat.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Core/Strings/PathNameUtility.h"

#include <cstring>

const char* const kArchiveSignatureFS = "ZavelFS";
const char* const kArchiveSignatureWeb = "ZavelWeb";
const char* const kArchiveSignatureRaw = "ZavelRaw";
const char* const kArchiveSignatureArchive = "ZavelArchive";

namespace
{
// Bytes left between the accessor's position and its end; what any count read here must fit in.
uint64_t Remaining(FileAccessor& a)
{
    uint64_t size = a.Size(), pos = a.Position();
    // A position past the end gives 0 instead of a wrapped, huge remainder.
    return size > pos ? size - pos : 0;
}

bool ReadExact(FileAccessor& a, void* out, uint64_t n)
{
    uint64_t got = 0;
    if (n == 0)
        return true;
    // A short read counts as failure, though the bytes it did get are consumed.
    return a.Read(n, out, &got) && got == n;
}

bool ReadU32(FileAccessor& a, uint32_t& v)
{
    uint8_t b[4];
    if (!ReadExact(a, b, 4))
        return false;
    // Built from single bytes, so the host's byte order does not matter: 00 00 01 02 gives 258.
    // The casts keep the shift by 24 out of the sign bit of an int.
    v = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    return true;
}

bool ReadU16(FileAccessor& a, uint16_t& v)
{
    uint8_t b[2];
    if (!ReadExact(a, b, 2))
        return false;
    v = uint16_t((b[0] << 8) | b[1]);
    return true;
}

bool ReadU64(FileAccessor& a, uint64_t& v)
{
    uint32_t hi, lo;
    if (!ReadU32(a, hi) || !ReadU32(a, lo))
        return false;
    v = (uint64_t(hi) << 32) | lo;
    return true;
}

bool Skip(FileAccessor& a, uint64_t n)
{
    // Reads and discards rather than seeking, so an input that ends early is noticed: 50 bytes go
    // as 32 and 18.
    uint8_t b[32];
    while (n > 0)
    {
        uint64_t m = n < sizeof(b) ? n : sizeof(b);
        if (!ReadExact(a, b, m))
            return false;
        n -= m;
    }
    return true;
}

// Reads up to the NUL. 1 when the input ends first, -1 when the text exceeds maxLength.
int ReadString(FileAccessor& a, std::string& out, size_t maxLength)
{
    out.clear();
    for (;;)
    {
        char c;
        if (!ReadExact(a, &c, 1))
            return kArchiveTruncated;
        if (c == 0)
            return kArchiveOk;
        // Tested after the NUL, so a text of exactly maxLength characters is still accepted.
        if (out.size() >= maxLength)
            return kArchiveUnsupported;
        out.push_back(c);
    }
}

bool IsBlockFormat(const ArchiveStorageHeader& h) { return h.signature == kArchiveSignatureFS; }
}

bool IsWebOrRawForm(const ArchiveStorageHeader& h)
{
    return h.signature == kArchiveSignatureWeb || h.signature == kArchiveSignatureRaw;
}

bool IsSerializedFilePath(const std::string& path)
{
    // Web directories store no flags, so ReadDirectory derives the serialized-file flag from this
    // name test: "level0" and "a.assets" pass, "a.png" does not.
    const std::string ext = GetFileExtension(path);
    return ext.empty() || ext == "assets" || ext == "sharedAssets";
}

bool IsArchiveSignature(FileAccessor& accessor)
{
    std::string s;
    // Stops at a NUL, at the end of the input or after 16 bytes, which is more than the longest
    // signature needs. The accessor is left behind the bytes read; a caller that goes on to parse
    // must move it back.
    for (int i = 0; i < 16; ++i)
    {
        char c;
        if (!ReadExact(accessor, &c, 1) || c == 0)
            break;
        s.push_back(c);
    }
    return s == kArchiveSignatureFS || s == kArchiveSignatureWeb || s == kArchiveSignatureRaw || s == kArchiveSignatureArchive;
}

int ReadArchiveSignature(FileAccessor& accessor, ArchiveStorageHeader& header)
{
    std::string sig;
    int st = ReadString(accessor, sig, 16);
    // Input that ends inside the signature is reported as unsupported too, not as truncated: it
    // was never recognised as an archive.
    if (st != kArchiveOk)
        return kArchiveUnsupported;
    header.signature = sig;
    if (sig == kArchiveSignatureFS)
        return kArchiveOk;
    if (sig == kArchiveSignatureWeb)
    {
        // The version is only peeked at, since the header reader reads it again from this
        // position. Version 6 under the web signature has the block layout, so the header is
        // renamed and takes the block path from here on.
        uint64_t mark = accessor.Position();
        uint32_t version = 0;
        if (ReadU32(accessor, version) && version == 6)
        {
            header.signature = kArchiveSignatureFS;
            header.flags |= kArchiveWebSignature;
        }
        if (!accessor.Seek(int64_t(mark), 1))
            return kArchiveTruncated;
        header.flags &= ~0x7Fu;
        return kArchiveOk;
    }
    if (sig == kArchiveSignatureRaw || sig == kArchiveSignatureArchive)
    {
        header.flags = (header.flags & ~0x7Fu) | kArchiveDirectoryCombined;
        return kArchiveOk;
    }
    return kArchiveUnsupported;
}

namespace
{
// The version word and the two version strings that open the block and the web forms.
int ReadVersionFields(FileAccessor& a, ArchiveStorageHeader& h, uint32_t maxVersion)
{
    // The caller sets the limit: 6 for the block form, the largest 32-bit value, and so no limit,
    // for web and raw.
    if (!ReadU32(a, h.version))
        return kArchiveTruncated;
    if (h.version > maxVersion)
        return kArchiveUnsupported;
    int st = ReadString(a, h.versionString, kArchiveMaxVersionString);
    if (st == kArchiveOk)
        st = ReadString(a, h.engineVersion, kArchiveMaxVersionString);
    return st;
}
}

int ReadBlockFormatHeader(FileAccessor& a, ArchiveStorageHeader& h)
{
    if (!IsBlockFormat(h))
        return kArchiveUnsupported;
    if (int st = ReadVersionFields(a, h, 6); st != kArchiveOk)
        return st;
    // Read into a local, so the header's flags change only after every check has passed; the size
    // fields are already overwritten when a check fails.
    uint32_t flags;
    if (!ReadU64(a, h.size) || !ReadU32(a, h.compressedBlockInfoSize) || !ReadU32(a, h.uncompressedBlockInfoSize) ||
        !ReadU32(a, flags))
        return kArchiveTruncated;
    // Equal sizes are allowed. Because the compressed size cannot be the larger, the upper limit
    // checked below bounds both.
    if (h.uncompressedBlockInfoSize < h.compressedBlockInfoSize)
        return kArchiveUnsupported;
    if (flags >= kArchiveHeaderFlagsLimit)
        return kArchiveUnsupported;
    if (h.uncompressedBlockInfoSize > kArchiveMaxBlockInfoSize)
        return kArchiveUnsupported;
    h.flags = flags;
    return kArchiveOk;
}

bool WriteArchiveU32(FileAccessor& a, uint32_t v)
{
    uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    uint64_t w = 0;
    // The written count is compared as well, so a partial write is a failure.
    return a.Write(4, b, &w) && w == 4;
}

bool WriteArchiveU16(FileAccessor& a, uint16_t v)
{
    uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
    uint64_t w = 0;
    return a.Write(2, b, &w) && w == 2;
}

bool WriteArchiveU64(FileAccessor& a, uint64_t v)
{
    return WriteArchiveU32(a, uint32_t(v >> 32)) && WriteArchiveU32(a, uint32_t(v));
}

bool WriteArchiveString(FileAccessor& a, const std::string& text)
{
    uint64_t w = 0;
    // The extra byte is the NUL that ReadString stops at; a text with a NUL inside would be read
    // back cut short.
    return a.Write(text.size() + 1, text.c_str(), &w) && w == text.size() + 1;
}

bool WriteBlockFormatHeader(FileAccessor& a, const ArchiveStorageHeader& h)
{
    // ReadArchiveSignature may have replaced the web signature by the block one; the flag brings
    // the web text back.
    const std::string sig = (h.flags & kArchiveWebSignature) ? kArchiveSignatureWeb : h.signature;
    return WriteArchiveString(a, sig) && WriteArchiveU32(a, h.version) && WriteArchiveString(a, h.versionString) &&
           WriteArchiveString(a, h.engineVersion) && WriteArchiveU64(a, h.size) &&
           WriteArchiveU32(a, h.compressedBlockInfoSize) && WriteArchiveU32(a, h.uncompressedBlockInfoSize) &&
           WriteArchiveU32(a, h.flags);
}

int ReadBlockInfo(FileAccessor& a, ArchiveBlockInfo& info)
{
    uint32_t count;
    if (!ReadExact(a, info.hash, 16) || !ReadU32(a, count))
        return kArchiveTruncated;
    // An entry takes 10 bytes: two 32-bit sizes and 16-bit flags. The product is 64-bit, as in 32
    // bits a count of 429496730 would wrap to 4 and pass.
    if (uint64_t(count) * 10 > Remaining(a))
        return kArchiveTruncated;
    info.blocks.clear();
    info.blocks.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        ArchiveStorageBlock b;
        if (!ReadU32(a, b.uncompressedSize) || !ReadU32(a, b.compressedSize) || !ReadU16(a, b.flags))
            return kArchiveTruncated;
        info.blocks.push_back(b);
    }
    return kArchiveOk;
}

bool WriteBlockInfo(FileAccessor& a, const ArchiveBlockInfo& info)
{
    uint64_t w = 0;
    if (!a.Write(16, info.hash, &w) || w != 16 || !WriteArchiveU32(a, uint32_t(info.blocks.size())))
        return false;
    for (size_t i = 0; i < info.blocks.size(); ++i)
    {
        const ArchiveStorageBlock& b = info.blocks[i];
        if (!WriteArchiveU32(a, b.uncompressedSize) || !WriteArchiveU32(a, b.compressedSize) || !WriteArchiveU16(a, b.flags))
            return false;
    }
    return true;
}

int ReadDirectory(FileAccessor& a, const ArchiveStorageHeader& h, ArchiveNodeList& nodes)
{
    // The table form does not come in under its own signature: ReadRawOrTableForm passes a blank
    // header to select the block layout.
    if (h.signature == kArchiveSignatureArchive)
        return kArchiveUnsupported;
    // Selects between two node layouts: web and raw have the path first, then 32-bit offset and
    // size; the block layout has 64-bit offset and size, flags, then the path.
    const bool web = IsWebOrRawForm(h);
    uint32_t count;
    if (!ReadU32(a, count))
        return kArchiveTruncated;
    // The smallest node is 9 bytes (web: NUL and two 32-bit values) or 21 (block format).
    if (uint64_t(count) * (web ? 9 : 21) > Remaining(a))
        return kArchiveTruncated;
    nodes.clear();
    nodes.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        ArchiveNode n;
        if (web)
        {
            int st = ReadString(a, n.path, kArchiveMaxNodePath);
            if (st != kArchiveOk)
                return st;
            uint32_t offset, size;
            if (!ReadU32(a, offset) || !ReadU32(a, size))
                return kArchiveTruncated;
            n.offset = offset;
            n.size = size;
            n.flags = IsSerializedFilePath(n.path) ? kArchiveNodeSerializedFile : 0;
        }
        else
        {
            if (!ReadU64(a, n.offset) || !ReadU64(a, n.size) || !ReadU32(a, n.flags))
                return kArchiveTruncated;
            int st = ReadString(a, n.path, kArchiveMaxNodePath);
            if (st != kArchiveOk)
                return st;
        }
        // Ensures that offset plus size cannot wrap, which ArchiveReadFile relies on when it adds
        // a position inside the node to the node's offset.
        if (n.size > UINT64_MAX - n.offset)
            return kArchiveUnsupported;
        nodes.push_back(std::move(n));
    }
    return kArchiveOk;
}

bool WriteDirectory(FileAccessor& a, const ArchiveNodeList& nodes)
{
    // Writes the block layout only; web and raw directories can be read but not written.
    if (!WriteArchiveU32(a, uint32_t(nodes.size())))
        return false;
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        const ArchiveNode& n = nodes[i];
        if (!WriteArchiveU64(a, n.offset) || !WriteArchiveU64(a, n.size) || !WriteArchiveU32(a, n.flags) ||
            !WriteArchiveString(a, n.path))
            return false;
    }
    return true;
}

int ReadWebHeader(FileAccessor& a, ArchiveStorageHeader& h, ArchiveBlockInfo& info)
{
    if (!IsWebOrRawForm(h))
        return kArchiveUnsupported;
    if (int st = ReadVersionFields(a, h, UINT32_MAX); st != kArchiveOk)
        return st;
    if (h.version >= 4 && !Skip(a, 20))
        return kArchiveTruncated;
    uint32_t skipped, payload, count, pairs;
    if (!ReadU32(a, skipped) || !ReadU32(a, payload) || !ReadU32(a, count) || !ReadU32(a, pairs))
        return kArchiveTruncated;
    if (count > pairs)
        return kArchiveTruncated;
    // Each pair is two 32-bit values, 8 bytes.
    if (uint64_t(pairs) * 8 > Remaining(a))
        return kArchiveTruncated;
    if (pairs == 0)
        return kArchiveUnsupported; // no payload sizes at all
    // Each round overwrites the last, so only the final pair counts: (100, 300) followed by (250,
    // 700) leaves 250 compressed and 700 uncompressed bytes.
    uint32_t compressedEnd = 0, uncompressedEnd = 0;
    for (uint32_t i = 0; i < pairs; ++i)
        if (!ReadU32(a, compressedEnd) || !ReadU32(a, uncompressedEnd))
            return kArchiveTruncated;
    // Stays 0 for version 1, which has no such field; the header size is then 0 as well.
    uint32_t complete = 0;
    if (h.version >= 2 && !ReadU32(a, complete))
        return kArchiveTruncated;
    if (h.version >= 3 && !ReadU32(a, skipped))
        return kArchiveTruncated;
    h.size = complete;
    // These forms have no block info, so both fields carry the payload offset instead.
    // GetDataOffset and GetMetadataEnd return it as it is, and the raw form seeks to it for its
    // directory.
    h.compressedBlockInfoSize = h.uncompressedBlockInfoSize = payload;
    h.flags = 0;
    ArchiveStorageBlock b;
    b.uncompressedSize = uncompressedEnd;
    b.compressedSize = compressedEnd;
    // The whole payload becomes one streamed block, LZMA-compressed for web and stored for raw.
    b.flags = uint16_t(kArchiveBlockStreamed | (h.signature == kArchiveSignatureWeb ? kArchiveCompressionLZMA : 0));
    info.blocks.clear();
    info.blocks.push_back(b);
    return kArchiveOk;
}

int ReadRawOrTableForm(FileAccessor& a, ArchiveStorageHeader& h, ArchiveBlockInfo& info, ArchiveNodeList& nodes)
{
    if (h.signature == kArchiveSignatureRaw)
    {
        int st = ReadWebHeader(a, h, info);
        if (st != kArchiveOk)
            return st;
        if (!a.Seek(int64_t(h.compressedBlockInfoSize), 1))
            return kArchiveTruncated;
        return ReadDirectory(a, h, nodes);
    }
    if (h.signature != kArchiveSignatureArchive)
        return kArchiveUnsupported;
    uint64_t table;
    if (!ReadU64(a, table))
        return kArchiveTruncated;
    // The range is checked before the cast, which would otherwise make a large offset negative.
    if (table > uint64_t(INT64_MAX) || !a.Seek(int64_t(table), 1))
        return kArchiveTruncated;
    if (!ReadU32(a, h.version))
        return kArchiveTruncated;
    if (h.version != 5)
        return kArchiveUnsupported;
    int st = ReadString(a, h.versionString, kArchiveMaxVersionString);
    if (st == kArchiveOk)
        st = ReadString(a, h.engineVersion, kArchiveMaxVersionString);
    if (st != kArchiveOk)
        return st;
    uint32_t relative, dataOffset;
    if (!Skip(a, 24) || !ReadU32(a, relative))
        return kArchiveTruncated;
    // Relative to the table start. The sum cannot wrap in 64 bits, as the table offset is at most
    // INT64_MAX and the other value has 32 bits.
    if (table + relative > uint64_t(INT64_MAX) || !a.Seek(int64_t(table + relative), 1))
        return kArchiveTruncated;
    if (!ReadU32(a, dataOffset))
        return kArchiveTruncated;
    ArchiveStorageHeader blockHeader; // the directory has the block-format layout
    st = ReadDirectory(a, blockHeader, nodes);
    if (st != kArchiveOk)
        return st;
    uint32_t count;
    if (!ReadU32(a, count))
        return kArchiveTruncated;
    // There is one more boundary than blocks, and each takes 24 bytes: 8 in the first array and 16
    // in the records after it.
    if ((uint64_t(count) + 1) * 24 > Remaining(a))
        return kArchiveTruncated;
    // All uncompressed boundaries come before the first compressed record, so they are kept here
    // until the second pass pairs them up.
    dynamic_array<uint64_t> starts(kMemTempAlloc);
    starts.resize_uninitialized(size_t(count) + 1);
    for (uint32_t i = 0; i <= count; ++i)
        if (!ReadU64(a, starts[i]))
            return kArchiveTruncated;
    info.blocks.clear();
    info.blocks.reserve(count);
    uint64_t previous = 0;
    uint32_t previousType = 0, previousStreamed = 0;
    for (uint32_t i = 0; i <= count; ++i)
    {
        uint64_t offset;
        uint32_t type, streamed;
        if (!ReadU64(a, offset) || !ReadU32(a, type) || !ReadU32(a, streamed))
            return kArchiveTruncated;
        // A block lies between two boundaries, so the first record only sets the start. Boundaries
        // 0, 1000, 1500 with offsets 0, 400, 700 give blocks of 1000 bytes packed in 400 and 500
        // packed in 300.
        if (i > 0)
        {
            // Cumulative offsets must grow, by less than 4 GiB per block.
            if (starts[i] < starts[i - 1] || starts[i] - starts[i - 1] > UINT32_MAX || offset < previous ||
                offset - previous > UINT32_MAX)
                return kArchiveUnsupported;
            ArchiveStorageBlock b;
            b.uncompressedSize = uint32_t(starts[i] - starts[i - 1]);
            b.compressedSize = uint32_t(offset - previous);
            // Type and streamed mark belong to the record where the block begins, hence the
            // previous values; the last record only closes the final block. The streamed mark
            // moves to bit 6.
            b.flags = uint16_t((previousType & kArchiveCompressionMask) | ((previousStreamed & 1) << 6));
            info.blocks.push_back(b);
        }
        previous = offset;
        previousType = type;
        previousStreamed = streamed;
    }
    h.flags = kArchiveDirectoryCombined;
    // As in ReadWebHeader, the size fields hold the data offset, which GetDataOffset returns for
    // any signature but the block one.
    h.compressedBlockInfoSize = h.uncompressedBlockInfoSize = dataOffset;
    h.size = 0;
    return kArchiveOk;
}

uint64_t GetHeaderSize(const ArchiveStorageHeader& h)
{
    const uint64_t l1 = h.versionString.size(), l2 = h.engineVersion.size();
    if (h.flags & kArchiveWebSignature)
        return l1 + l2 + 36;
    // The 27 bytes are three NULs, the 4-byte version, the 8-byte size and three 32-bit fields. A
    // 7-character signature with version texts of 5 and 8 gives 47.
    return h.signature.size() + l1 + l2 + 27;
}

uint64_t GetBlockInfoOffset(const ArchiveStorageHeader& h)
{
    if (h.flags & kArchiveBlockInfoAtEnd)
    {
        // Info at the end is located back from the file size: 1000 with 60 bytes of info gives
        // 940. A missing or too small size has no valid answer, so UINT64_MAX marks the failure.
        if (h.size == 0 || h.size < h.compressedBlockInfoSize)
            return UINT64_MAX;
        return h.size - h.compressedBlockInfoSize;
    }
    return GetHeaderSize(h);
}

uint64_t GetDataOffset(const ArchiveStorageHeader& h)
{
    if (!IsBlockFormat(h))
        return h.compressedBlockInfoSize;
    const uint64_t H = GetHeaderSize(h);
    // The data follows the header directly when the info is at the end; otherwise the info lies
    // between them, so 47 and 60 give 107.
    return (h.flags & kArchiveBlockInfoAtEnd) ? H : H + h.compressedBlockInfoSize;
}

// 16 bytes of hash and a 4-byte count, then 10 per block: three blocks take 50. Must change
// together with WriteBlockInfo.
uint64_t GetBlockInfoSize(const ArchiveBlockInfo& info) { return 20 + 10 * uint64_t(info.blocks.size()); }

uint64_t GetDirectorySize(const ArchiveNodeList& nodes)
{
    uint64_t s = 4;
    // The same sum as WriteDirectory puts out: 8 + 8 + 4 and the path's NUL make 21, so a single
    // node named "ab" gives 27 with the count.
    for (size_t i = 0; i < nodes.size(); ++i)
        s += 21 + nodes[i].path.size();
    return s;
}

uint64_t GetMetadataEnd(const ArchiveStorageHeader& h)
{
    if (IsWebOrRawForm(h))
        return h.compressedBlockInfoSize;
    // An end that is not known yet gives 0, which callers must tell apart from UINT64_MAX, the
    // answer for a size smaller than the info.
    if ((h.flags & kArchiveBlockInfoAtEnd) && h.size == 0)
        return 0;
    uint64_t offset = GetBlockInfoOffset(h);
    if (offset == UINT64_MAX)
        return UINT64_MAX; // never reachable: a stream of such a file never gets past its header
    // With the info at the end this is the file size itself; otherwise it is where the data
    // begins.
    return offset + h.compressedBlockInfoSize;
}
