// Archive containers: the records shared by the reader, writer and converter, and the codec
// functions that read and write their pieces. Integers are big-endian, strings NUL-terminated.
//
// Forms: "ZavelFS" block format (also written with the "ZavelWeb" signature, flag 0x100),
// "ZavelWeb" web form (one LZMA stream), "ZavelRaw" (web form, stored), "ZavelArchive" table form.
#pragma once

#include <iterator> // dynamic_array.h uses std::distance without including it
#include "Runtime/Core/Containers/dynamic_array.h"

#include <cstdint>
#include <string>

class FileAccessor;

enum ArchiveCompressionType
{
    kArchiveCompressionNone = 0,
    kArchiveCompressionLZMA = 1,
    kArchiveCompressionLZ4 = 2,
    kArchiveCompressionLZ4HC = 3,
    kArchiveCompressionTypeCount = 5,
    kArchiveCompressionMask = 0x3f,
};

enum ArchiveHeaderFlags
{
    kArchiveDirectoryCombined = 0x40,
    kArchiveBlockInfoAtEnd = 0x80,
    kArchiveWebSignature = 0x100,
    kArchiveHeaderFlagsLimit = 0x200,
};

enum ArchiveBlockFlags { kArchiveBlockStreamed = 0x40 };
enum ArchiveNodeFlags { kArchiveNodeDirectory = 1, kArchiveNodeSerializedFile = 4 };

// Status of the reading functions.
enum ArchiveStatus { kArchiveOk = 0, kArchiveTruncated = 1, kArchiveUnsupported = -1 };

// Limits on what a reader accepts from a file, so a hostile archive cannot make it allocate
// or loop without bound.
constexpr uint32_t kArchiveMaxBlockInfoSize = 16u << 20;     // block info and combined directory
constexpr uint32_t kArchiveMaxWholeBlockSize = 64u << 20;    // a compressed block decoded at once
constexpr size_t kArchiveMaxVersionString = 255;
constexpr size_t kArchiveMaxNodePath = 1039;

extern const char* const kArchiveSignatureFS;      // "ZavelFS"
extern const char* const kArchiveSignatureWeb;     // "ZavelWeb"
extern const char* const kArchiveSignatureRaw;     // "ZavelRaw"
extern const char* const kArchiveSignatureArchive; // "ZavelArchive"

struct ArchiveStorageHeader
{
    std::string signature = "ZavelFS";
    uint32_t version = 6;
    std::string versionString = "5.x.x";
    std::string engineVersion = "5.3.4f1";
    uint64_t size = 0;
    uint32_t compressedBlockInfoSize = 0;
    uint32_t uncompressedBlockInfoSize = 0;
    uint32_t flags = 0;
};

struct ArchiveStorageBlock
{
    uint32_t uncompressedSize = 0;
    uint32_t compressedSize = 0;
    uint16_t flags = 0;

    int CompressionType() const { return flags & kArchiveCompressionMask; }
    bool IsStreamed() const { return (flags & kArchiveBlockStreamed) != 0; }
};

struct ArchiveBlockInfo
{
    uint8_t hash[16] = {};
    dynamic_array<ArchiveStorageBlock> blocks = dynamic_array<ArchiveStorageBlock>(kMemFile);
};

struct ArchiveNode
{
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t flags = 0;
    std::string path;
};

typedef dynamic_array<ArchiveNode> ArchiveNodeList;

bool IsArchiveSignature(FileAccessor& accessor);
int ReadArchiveSignature(FileAccessor& accessor, ArchiveStorageHeader& header);
int ReadBlockFormatHeader(FileAccessor& accessor, ArchiveStorageHeader& header);
bool WriteBlockFormatHeader(FileAccessor& accessor, const ArchiveStorageHeader& header);
int ReadBlockInfo(FileAccessor& accessor, ArchiveBlockInfo& blockInfo);
bool WriteBlockInfo(FileAccessor& accessor, const ArchiveBlockInfo& blockInfo);
int ReadDirectory(FileAccessor& accessor, const ArchiveStorageHeader& header, ArchiveNodeList& nodes);
bool WriteDirectory(FileAccessor& accessor, const ArchiveNodeList& nodes);
int ReadWebHeader(FileAccessor& accessor, ArchiveStorageHeader& header, ArchiveBlockInfo& blockInfo);
int ReadRawOrTableForm(FileAccessor& accessor, ArchiveStorageHeader& header, ArchiveBlockInfo& blockInfo, ArchiveNodeList& nodes);

uint64_t GetHeaderSize(const ArchiveStorageHeader& header);
uint64_t GetBlockInfoOffset(const ArchiveStorageHeader& header);
uint64_t GetDataOffset(const ArchiveStorageHeader& header);
uint64_t GetBlockInfoSize(const ArchiveBlockInfo& blockInfo);
uint64_t GetDirectorySize(const ArchiveNodeList& nodes);
uint64_t GetMetadataEnd(const ArchiveStorageHeader& header);

bool IsWebOrRawForm(const ArchiveStorageHeader& header);
// Extension test of the web directory: empty, "assets" or "sharedAssets" (case included).
bool IsSerializedFilePath(const std::string& path);

// Big-endian helpers shared with the writer and the tests.
bool WriteArchiveU32(FileAccessor& accessor, uint32_t value);
bool WriteArchiveU64(FileAccessor& accessor, uint64_t value);
bool WriteArchiveU16(FileAccessor& accessor, uint16_t value);
bool WriteArchiveString(FileAccessor& accessor, const std::string& text);
