/*
 * Reads and writes files through whichever handler an entry is bound to. FileAccessor keeps its
 * own copy of a FileEntry and forwards operations to that entry's adapter. The path functions
 * build a short-lived entry or accessor per call, several of them after making the path absolute.
 * File owns an entry and an accessor on the heap and adds a position of its own, retries on
 * opening and an error log on a failed close.
 */
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Files/Internal/FilesInternal.h"
#include "Runtime/Core/Log/LogReport.h"

#include <algorithm>
#include <cstdio>
#include "Runtime/Core/Threads/Thread.h"

// ---------------------------------------------------------------------------------------------
// FileAccessor

FileAccessor::~FileAccessor()
{
    if (m_IsOpen && m_Entry.adapter)
        m_Entry.adapter->Close(m_Entry);
}

bool FileAccessor::Open(const FileEntry& entry, int mode, int options)
{
    m_Entry = entry;
    m_IsOpen = true;
    if (m_Entry.adapter == nullptr)
        return false;
    // The adapter works on the accessor's own copy, so the file it opens is not seen in the
    // caller's entry.
    return m_Entry.adapter->Open(m_Entry, mode, options);
}

bool FileAccessor::OpenPath(const char* path, int mode, int options)
{
    FileEntry entry(path);
    return Open(entry, mode, options);
}

void FileAccessor::AdoptEntry(FileEntry& entry)
{
    if (m_IsOpen && m_Entry.adapter)
        m_Entry.adapter->Close(m_Entry);
    m_Entry = entry;
    // Both entries now name the same open file, and this accessor will close it. The caller must
    // not close it as well: the asset catalog handler, for one, frees its File on Close.
    m_Entry.file = entry.file;
    m_IsOpen = true;
}

bool FileAccessor::Close()
{
    if (!m_IsOpen)
        return true;
    return m_Entry.adapter ? m_Entry.adapter->Close(m_Entry) : false;
}

// Expands to two statements, so it has to be the whole body of a function; the call written after
// it completes the return. Without an adapter the fail value is returned and the count argument is
// not written.
#define ADAPTER_OR(fail) if (m_Entry.adapter == nullptr) return fail; return m_Entry.adapter
bool FileAccessor::Read(uint64_t size, void* buffer, uint64_t* read) { ADAPTER_OR(false)->Read(m_Entry, size, buffer, read); }
bool FileAccessor::ReadAt(uint64_t offset, uint64_t size, void* buffer, uint64_t* read) { ADAPTER_OR(false)->ReadAt(m_Entry, offset, size, buffer, read); }
bool FileAccessor::Write(uint64_t size, const void* data, uint64_t* written) { ADAPTER_OR(false)->Write(m_Entry, size, data, written); }
bool FileAccessor::WriteAt(uint64_t offset, uint64_t size, const void* data, uint64_t* written) { ADAPTER_OR(false)->WriteAt(m_Entry, offset, size, data, written); }
bool FileAccessor::Seek(int64_t offset, int origin) { ADAPTER_OR(false)->Seek(m_Entry, offset, origin); }
uint64_t FileAccessor::Position() { ADAPTER_OR(0)->Position(m_Entry); }
bool FileAccessor::SetLength(uint64_t length) { ADAPTER_OR(false)->SetLength(m_Entry, length); }
uint64_t FileAccessor::Size() { ADAPTER_OR(0)->Size(m_Entry); }
#undef ADAPTER_OR

bool CopyAccessorContents(FileAccessor& in, FileAccessor& out, uint64_t size)
{
    // The buffer never exceeds size: 150000 bytes go as 65536, 65536 and 18928 when the reads come
    // back full.
    const uint64_t bufferSize = std::min<uint64_t>(size, 65536);
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    buffer.resize_uninitialized(size_t(bufferSize));
    uint64_t done = 0;
    while (done < size)
    {
        uint64_t got = 0, put = 0;
        // A read of zero bytes before size is reached counts as failure; otherwise the loop would
        // never end.
        if (!in.Read(std::min(bufferSize, size - done), buffer.data(), &got) || got == 0)
            return false;
        if (!out.Write(got, buffer.data(), &put) || put != got)
            return false;
        done += put;
    }
    // Closes out so that a failed close fails the copy. in is not closed here, nor is out on the
    // early returns.
    return out.Close();
}

// ---------------------------------------------------------------------------------------------
// Path functions

static std::string Absolute(const char* path)
{
    FileSystem* fs = GetFileSystem();
    return fs ? fs->ToAbsolute(path) : std::string(path);
}

bool IsDirectoryCreated(const char* path)
{
    FileEntry e(Absolute(path));
    return e.IsDirectoryCreated();
}

bool IsExistingFile(const char* path)
{
    FileEntry e(Absolute(path));
    return !e.IsDirectory() && e.Exists();
}

bool IsAbsoluteFilePath(const char* path)
{
    FileSystem* fs = GetFileSystem();
    return fs && fs->IsAbsolute(path);
}

std::string GetAbsoluteFilePath(const char* path) { return Absolute(path); }

bool PathExists(const char* path)
{
    FileEntry e(path);
    return e.Exists();
}

uint64_t GetFileLength(const char* path)
{
    FileEntry e(path);
    return e.Size();
}

bool CreateDirectory(const char* path)
{
    std::string abs = Absolute(path);
    FileEntry e(abs);
    // An existing directory counts as created, while a plain file at that path gives false without
    // a log line.
    if (e.Exists())
        return e.IsDirectory();
    if (e.handler && e.handler->CreateDirectory(e))
        return true;
    FileSystem* fs = GetFileSystem();
    PrintfConsole("CreateDirectory '%s' failed: %s\n", abs.c_str(), fs ? fs->LastErrorText().c_str() : "");
    return false;
}

bool DeleteFileOrDirectory(const char* path)
{
    FileSystem* fs = GetFileSystem();
    return fs && fs->Delete(path, true);
}

bool SetFileFlags(const char* path, uint32_t mask, uint32_t value)
{
    FileEntry e(path);
    return e.SetFileFlags(mask, value);
}

bool IsFileLocked(const char* path)
{
    FileEntry e(path);
    return e.IsLocked();
}

bool EnumerateDirectory(const char* path, uint32_t flags, std::set<std::string>& out)
{
    FileEntry e(path);
    FileSystem* fs = GetFileSystem();
    if (fs == nullptr)
        return true;
    dynamic_array<FileEntryInfo> list(kMemDynamicArray);
    fs->Enumerate(e.Path(), list, false, flags);
    for (size_t i = 0; i < list.size(); ++i)
        out.insert(list[i].path);
    return true;
}

bool ReadTextFile(std::string& out, const char* path)
{
    FileEntry e(path);
    uint64_t size = e.Size();
    FileAccessor accessor;
    if (!accessor.Open(e, kFileModeRead, 0))
        return false;
    bool ok = true;
    uint64_t read = 0;
    if (size > out.max_size())
        ok = false;
    else
    {
        out.resize(size_t(size));
        // An empty file succeeds without a read; a short read fails, so no half-filled text is
        // returned.
        if (size != 0)
            ok = accessor.Read(size, out.data(), &read) && read == size;
    }
    accessor.Close();
    if (!ok)
    {
        out.clear();
        return false;
    }
    return true;
}

bool ReadFromFile(const char* path, void* buffer, uint64_t offset, uint64_t size)
{
    FileAccessor accessor;
    if (!accessor.OpenPath(path, kFileModeRead, 0))
        return false;
    uint64_t read = 0;
    bool ok = accessor.ReadAt(offset, size, buffer, &read);
    accessor.Close();
    return ok;
}

bool WriteBytesToFile(const void* data, uint64_t size, const char* path)
{
    FileAccessor accessor;
    if (!accessor.OpenPath(path, kFileModeWrite, 0))
        return false;
    uint64_t written = 0;
    // A short write, or a close that cannot flush the buffered bytes (a full disk), loses data:
    // neither may answer success.
    bool ok = accessor.Write(size, data, &written) && written == size;
    // Close stands on the left so that it runs even after a failed write.
    ok = accessor.Close() && ok;
    return ok;
}

// ---------------------------------------------------------------------------------------------
// File

File::~File() { Close(); }

void File::ReleaseHeld()
{
    // The accessor has its own copy of the entry, so it can still close after m_Entry is gone. The
    // answer of that close is dropped, unlike in File::Close.
    FilesDelete(kMemResource, m_Entry);
    m_Entry = nullptr;
    if (m_Accessor)
        m_Accessor->Close();
    FilesDelete(kMemResource, m_Accessor);
    m_Accessor = nullptr;
}

bool File::Open(const char* path, int mode, int flags)
{
    // Built before ReleaseHeld, so a path that points into the held entry's text is read while
    // that entry still exists.
    FileEntry routed(path);
    ReleaseHeld();
    m_Position = 0;
    m_Entry = FilesNew<FileEntry>(kMemResource, routed);
    m_Accessor = FilesNew<FileAccessor>(kMemResource);
    // With kRetryOpen there are up to five tries, with a sleep before each but the first.
    const int attempts = (flags & kRetryOpen) ? 5 : 1;
    for (int i = 0; i < attempts; ++i)
    {
        if (i > 0)
            Thread::Sleep(0.2);
        if (m_Accessor->Open(*m_Entry, mode, 0))
            return true;
    }
    // Nothing was opened, so there is no close to fail: handlers that answer false for a close
    // of an unopened entry must not turn a refused open into a "Closing file" error.
    ReleaseHeld();
    m_Extra = 0;
    return false;
}

uint64_t File::Read(void* buffer, uint64_t size)
{
    uint64_t read = 0;
    if (m_Accessor)
        m_Accessor->Read(size, buffer, &read);
    m_Position += read;
    return read;
}

uint64_t File::ReadAt(uint64_t offset, void* buffer, uint64_t size)
{
    uint64_t read = 0;
    if (m_Accessor)
        m_Accessor->ReadAt(offset, size, buffer, &read);
    // Moves to the end of this read, not on from the old position: offset 100 with 20 bytes read
    // gives 120.
    m_Position = offset + read;
    return read;
}

bool File::Write(const void* data, uint64_t size)
{
    uint64_t written = 0;
    bool ok = m_Accessor && m_Accessor->Write(size, data, &written);
    // Advances by the count the accessor reports: 60 of 100 bytes move it by 60 and still answer
    // false.
    m_Position += written;
    return ok && written == size;
}

// Asks File's own entry, not the accessor's opened copy, so a handler may have to look the file up
// again.
uint64_t File::GetFileLength() { return m_Entry ? m_Entry->Size() : 0; }

bool File::Lock(int mode) { return m_Entry && m_Entry->Lock(mode, nullptr); }

bool File::Close()
{
    bool ok = true;
    if (m_Accessor && !m_Accessor->Close())
    {
        std::string text = std::string("Closing file ") + (m_Entry ? m_Entry->Path() : "");
        ReportLogMessage(text.c_str(), 0, "", __LINE__, kLogModeError, 0);
        ok = false;
    }
    FilesDelete(kMemResource, m_Entry);
    FilesDelete(kMemResource, m_Accessor);
    // With both pointers null another Close does nothing and answers true, as when the destructor
    // follows an explicit Close.
    m_Entry = nullptr;
    m_Accessor = nullptr;
    m_Extra = 0;
    return ok;
}
