/*
 * Binds a path to the handler that serves it and passes file operations on to that handler.
 * Setting a path stores it with forward slashes and asks the global file system for a handler,
 * which attaches itself to the entry; without a handler the operations report failure. An entry
 * holds a counted reference to its adapter, and copies share handler and adapter but not the open
 * file. The free functions at the top filter directory listings and fill their records.
 */
#include "Runtime/Files/FileSystemHandler.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/Internal/FilesPath.h"
#include "Runtime/Core/Log/LogReport.h"

#include <cstring>
#include "Runtime/Core/Strings/StringUtility.h"

static void ReportPathTooLong(const char* path, size_t length)
{
    ReportLogMessage(FormatLogString("Path is longer than %d characters and is refused: '%.64s...' (%zu characters)",
                                     int(kFileEntryMaxPath), path, length).c_str(),
                     0, "", __LINE__, kLogModeError, 0);
}

// Hidden and visible flags are tested against the entry's own kind, so skipping hidden files
// leaves hidden directories listed. With flags 0 nothing is dropped, not even names that start
// with a dot.
bool FileEnumerationExcludes(uint32_t flags, const char* name, bool isDirectory, bool isHidden)
{
    if (flags == 0)
        return false;
    if (isDirectory)
    {
        if ((flags & kEnumSkipHiddenDirectories) && isHidden)
            return true;
        if ((flags & kEnumSkipVisibleDirectories) && !isHidden)
            return true;
    }
    else
    {
        if ((flags & kEnumSkipHiddenFiles) && isHidden)
            return true;
        if ((flags & kEnumSkipVisibleFiles) && !isHidden)
            return true;
    }
    std::string_view n(name);
    // This test covers files and directories alike: ".git", "CVS" and "notes.txt~" are all
    // dropped. The ".tmp" test below is for files alone.
    if ((flags & kEnumSkipDotCvsAndBackups) &&
        ((!n.empty() && n.front() == '.') || StrICmp(name, "cvs") == 0 || (!n.empty() && n.back() == '~')))
        return true;
    if ((flags & kEnumSkipTmpFiles) && !isDirectory && StrEndsWithIgnoreCase(name, n.size(), ".tmp", 4))
        return true;
    return false;
}

bool SetFileEntryInfoPath(FileEntryInfo& info, const char* path, size_t length)
{
    // A path of exactly kFileEntryMaxPath characters is still accepted. A longer one is refused
    // rather than cut, because a shortened path could name a different file.
    if (length > kFileEntryMaxPath)
    {
        ReportPathTooLong(path, length);
        info.path[0] = 0;
        return false;
    }
    std::memcpy(info.path, path, length);
    info.path[length] = 0;
    return true;
}

void AppendNodeEntryInfo(dynamic_array<FileEntryInfo>& list, const std::string& path, bool isDirectory, uint32_t flags)
{
    FileEntryInfo info{};
    if (!SetFileEntryInfoPath(info, path.c_str(), path.size()))
        return;
    info.isDirectory = isDirectory;
    // The entry is passed as not hidden, so the skip-hidden flags have no effect here, while
    // kEnumSkipVisibleFiles drops every file.
    if (!FileEnumerationExcludes(flags, FilesLastPathComponent(info.path), isDirectory, false))
        list.push_back(info);
}

FileEntry::FileEntry()
{
    m_Path[0] = 0;
}

FileEntry::FileEntry(const char* path)
{
    m_Path[0] = 0;
    Set(path);
}

FileEntry::FileEntry(const FileEntry& other)
{
    m_Path[0] = 0;
    CopyFrom(other);
}

FileEntry& FileEntry::operator=(const FileEntry& other)
{
    if (this != &other)
    {
        // The handler must release the entry while the old path, handler and open file are still
        // in place; CopyFrom overwrites them.
        if (handler)
            handler->ReleaseEntry(*this);
        CopyFrom(other);
    }
    return *this;
}

FileEntry::~FileEntry()
{
    // ReleaseEntry comes first because it may still need the adapter, whose reference is dropped
    // on the next step.
    if (handler)
        handler->ReleaseEntry(*this);
    SetAdapter(nullptr);
}

void FileEntry::CopyFrom(const FileEntry& other)
{
    SetPathOnly(other.m_Path);
    handler = other.handler;
    SetAdapter(other.adapter);
    // An open file belongs to one entry, so the copy starts closed and without an error.
    file = nullptr;
    lastError = kFileErrorNone;
    if (handler)
        handler->AttachEntry(*this);
}

void FileEntry::SetAdapter(FileAccessorHandler* newAdapter)
{
    if (newAdapter == adapter)
        return;
    // Retain the new adapter before releasing the old one, so that dropping the old one cannot
    // take away the last reference to the new.
    if (newAdapter)
        newAdapter->RetainAdapter();
    FileAccessorHandler* old = adapter;
    adapter = newAdapter;
    if (old)
        old->ReleaseAdapter();
}

void FileEntry::Reset()
{
    m_Path[0] = 0;
    handler = nullptr;
    SetAdapter(nullptr);
    file = nullptr;
    lastError = kFileErrorNone;
}

// Stores the text without choosing a handler or converting slashes. Null becomes an empty path,
// and text beyond kFileEntryMaxPath characters is cut.
void FileEntry::SetPathOnly(const char* path)
{
    const size_t length = path ? strnlen(path, kFileEntryMaxPath) : 0;
    if (path != m_Path)
        std::memmove(m_Path, path ? path : "", length);
    m_Path[length] = 0;
}

void FileEntry::Set(const char* path)
{
    // Reset empties m_Path first, so the argument must not point into this entry's own path.
    Reset();
    if (path == nullptr)
        path = "";
    SetPathOnly(path);
    for (char* p = m_Path; *p; ++p)
        if (*p == '\\')
            *p = '/';
    FileSystem* fs = GetFileSystem();
    if (fs == nullptr)
        return;
    if (FileSystemHandler* h = fs->HandlerForPath(path))
        h->AttachEntry(*this);
}

const char* FileEntry::FileName() const
{
    return FilesLastPathComponent(m_Path);
}

bool FileEntry::Exists() { return handler && handler->Exists(*this); }
bool FileEntry::IsDirectory() { return handler && handler->IsDirectory(*this); }
bool FileEntry::IsDirectoryCreated() { return handler && handler->IsDirectory(*this) && handler->Exists(*this); }
bool FileEntry::CreateFile() { return handler && handler->CreateFile(*this); }
bool FileEntry::CreateDirectory() { return handler && handler->CreateDirectory(*this); }
bool FileEntry::Delete(bool recursive) { return handler && handler->Delete(*this, recursive); }
bool FileEntry::SetFileFlags(uint32_t mask, uint32_t value) { return handler && handler->SetFileFlags(*this, mask, value); }
bool FileEntry::IsLocked() { return handler && handler->IsLocked(*this); }
uint64_t FileEntry::Size() { return adapter ? adapter->Size(*this) : 0; }

bool FileEntry::Lock(int mode, FileAccessor* out)
{
    if (handler == nullptr)
        return false;
    bool ok = handler->Lock(*this, mode);
    if (ok && out != nullptr)
    {
        out->AdoptEntry(*this);
        // The accessor now holds the open file. Clearing the pointer keeps this entry from
        // referring to it too; with no accessor given, the file stays here.
        file = nullptr;
    }
    return ok;
}
