// File adapters: a stream held in memory (downloaded or converted archive data) served as a file
// entry, so any consumer that reads file entries can read it. The adapter is a handler that
// serves exactly one open of one entry by forwarding every operation to the stream it wraps.
//
// The file layer's entry and handler types are not available to this module; FileAdapterEntry
// and the handler slots of IFileAdapter mirror them, and the file layer's MemoryFile implements
// AdaptedStream.
#pragma once

#include <cstdint>
#include <string>

#include "Runtime/Core/Memory/MemoryLabels.h"

// The stream interface the wrapped object offers.
class AdaptedStream
{
public:
    virtual ~AdaptedStream() = default;
    virtual bool IsOpen() = 0;
    virtual bool Close() = 0;
    virtual bool Read(uint64_t position, uint64_t size, void* buffer, uint64_t* bytesRead) = 0;
    virtual bool Read(uint64_t size, void* buffer, uint64_t* bytesRead) = 0;
    virtual bool Write(uint64_t position, uint64_t size, const void* buffer, uint64_t* bytesWritten) = 0;
    virtual bool Write(uint64_t size, const void* buffer, uint64_t* bytesWritten) = 0;
    // origin: 1 start, 2 current, 3 end.
    virtual bool Seek(int64_t offset, int origin) = 0;
    virtual uint64_t Position() = 0;
    virtual bool SetLength(uint64_t length) = 0;
    virtual uint64_t Size() = 0;
};

class IFileAdapter;

// A path with the handler that serves it and, while open, the per-open file object.
struct FileAdapterEntry
{
    std::string path;
    IFileAdapter* handler = nullptr;
    AdaptedStream* file = nullptr;
};

class IFileAdapter
{
public:
    IFileAdapter(AdaptedStream* file, MemLabelId label, bool ownsFile)
        : m_File(file), m_Label(label), m_OwnsFile(ownsFile) {}
    virtual ~IFileAdapter() = default;

    // Stores the wrapped stream in the entry; mode and options are ignored.
    virtual bool Open(FileAdapterEntry& entry, int mode, int options);
    virtual bool Read(FileAdapterEntry& entry, uint64_t position, uint64_t size, void* buffer, uint64_t* bytesRead);
    virtual bool Read(FileAdapterEntry& entry, uint64_t size, void* buffer, uint64_t* bytesRead);
    virtual bool Write(FileAdapterEntry& entry, uint64_t position, uint64_t size, const void* buffer, uint64_t* bytesWritten);
    virtual bool Write(FileAdapterEntry& entry, uint64_t size, const void* buffer, uint64_t* bytesWritten);
    // Closes (and, when owned, destroys) the stream, then destroys this adapter; the entry is
    // left without handler and file. Returns the stream's Close result when owned, else true.
    virtual bool Close(FileAdapterEntry& entry);
    virtual bool Seek(FileAdapterEntry& entry, int64_t offset, int origin);
    virtual uint64_t Position(FileAdapterEntry& entry);
    virtual bool SetLength(FileAdapterEntry& entry, uint64_t length);
    virtual uint64_t Size(FileAdapterEntry& entry);

    MemLabelId GetMemoryLabel() const { return m_Label; }

private:
    AdaptedStream* m_File;
    MemLabelId m_Label;
    bool m_OwnsFile;
};

// A new entry with an empty path served by a new adapter over the stream (allocated with the
// label; when owned, the stream must have been allocated with the same label and is freed with it
// on Close). Delete the entry with DestroyFileAdapterEntry after closing it.
FileAdapterEntry* CreateFileAdapterEntry(MemLabelId label, AdaptedStream* file, bool ownsFile);
// Frees an entry (closing it first when still open).
void DestroyFileAdapterEntry(FileAdapterEntry* entry, MemLabelId label);
