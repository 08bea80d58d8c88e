/*
 * Presents an AdaptedStream through the handler interface of a FileAdapterEntry.
 * CreateFileAdapterEntry pairs a new adapter with an entry, Open puts the stream into the entry,
 * and the other calls forward to it from there. Close ends the adapter's own life, so one adapter
 * serves one entry, and DestroyFileAdapterEntry closes whatever is still attached before freeing
 * the entry.
 */
#include "Runtime/Loading/FileAdapter.h"

#include <new>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"

namespace
{
// Every forwarding slot needs the entry to be open on this adapter.
AdaptedStream* OpenFile(FileAdapterEntry& entry)
{
    // Logs and hands back null, which callers turn into false or 0; byte counts passed by pointer
    // are then left untouched.
    if (entry.file == nullptr)
        ErrorString("File adapter: the entry is not open");
    return entry.file;
}
}

bool IFileAdapter::Open(FileAdapterEntry& entry, int, int)
{
    // The two int arguments are ignored: the stream is used in whatever state it was handed over.
    entry.file = m_File;
    return true;
}

bool IFileAdapter::Read(FileAdapterEntry& entry, uint64_t position, uint64_t size, void* buffer, uint64_t* bytesRead)
{
    AdaptedStream* f = OpenFile(entry);
    return f && f->Read(position, size, buffer, bytesRead);
}

bool IFileAdapter::Read(FileAdapterEntry& entry, uint64_t size, void* buffer, uint64_t* bytesRead)
{
    AdaptedStream* f = OpenFile(entry);
    return f && f->Read(size, buffer, bytesRead);
}

bool IFileAdapter::Write(FileAdapterEntry& entry, uint64_t position, uint64_t size, const void* buffer, uint64_t* bytesWritten)
{
    AdaptedStream* f = OpenFile(entry);
    return f && f->Write(position, size, buffer, bytesWritten);
}

bool IFileAdapter::Write(FileAdapterEntry& entry, uint64_t size, const void* buffer, uint64_t* bytesWritten)
{
    AdaptedStream* f = OpenFile(entry);
    return f && f->Write(size, buffer, bytesWritten);
}

bool IFileAdapter::Seek(FileAdapterEntry& entry, int64_t offset, int origin)
{
    AdaptedStream* f = OpenFile(entry);
    return f && f->Seek(offset, origin);
}

uint64_t IFileAdapter::Position(FileAdapterEntry& entry)
{
    AdaptedStream* f = OpenFile(entry);
    return f ? f->Position() : 0;
}

bool IFileAdapter::SetLength(FileAdapterEntry& entry, uint64_t length)
{
    AdaptedStream* f = OpenFile(entry);
    return f && f->SetLength(length);
}

uint64_t IFileAdapter::Size(FileAdapterEntry& entry)
{
    AdaptedStream* f = OpenFile(entry);
    return f ? f->Size() : 0;
}

bool IFileAdapter::Close(FileAdapterEntry& entry)
{
    bool result = true;
    // Copied out first, because the label is still needed after the adapter's destructor has run.
    MemLabelId label = m_Label;
    // An owned stream must come from MemAlloc with the adapter's label, since it is freed with it
    // here. A stream that is not owned is left open, and the result is true.
    if (m_OwnsFile && m_File != nullptr)
    {
        result = m_File->Close();
        m_File->~AdaptedStream();
        MemFree(m_File, label);
    }
    m_File = nullptr;
    // Clearing the handler keeps DestroyFileAdapterEntry from closing a second time through a
    // freed adapter.
    entry.handler = nullptr;
    entry.file = nullptr;
    this->~IFileAdapter();
    MemFree(this, label);
    return result;
}

FileAdapterEntry* CreateFileAdapterEntry(MemLabelId label, AdaptedStream* file, bool ownsFile)
{
    IFileAdapter* adapter = new (MemAlloc(sizeof(IFileAdapter), 16, label, 0, __FILE__, __LINE__)) IFileAdapter(file, label, ownsFile);
    FileAdapterEntry* entry = new (MemAlloc(sizeof(FileAdapterEntry), 16, label, 0, __FILE__, __LINE__)) FileAdapterEntry();
    entry->handler = adapter;
    return entry;
}

void DestroyFileAdapterEntry(FileAdapterEntry* entry, MemLabelId label)
{
    if (entry == nullptr)
        return;
    // The handler is set from creation on, so an owned stream is released even if Open was never
    // called. The label must be the one given to CreateFileAdapterEntry.
    if (entry->handler != nullptr)
        entry->handler->Close(*entry);
    entry->~FileAdapterEntry();
    MemFree(entry, label);
}
