// The file operations the serialization layer uses to find and read serialized files. It sits
// below the engine's virtual file system, so it reads plain local files with POSIX calls by
// default; the loading layer installs an implementation over that file system so that
// "archive:/" and "mem:" paths open as well.
#pragma once

#include <cstdint>
#include <string>

class SerializedFileAccess
{
public:
    // One open file of this implementation; only the implementation that opened it uses it.
    class Handle
    {
    public:
        virtual ~Handle() {}
    };

    virtual ~SerializedFileAccess() {}
    // Opens for reading; null when the file cannot be opened.
    virtual Handle* Open(const std::string& path) = 0;
    // False when the length cannot be told.
    virtual bool GetSize(Handle& file, uint64_t& size) = 0;
    // Reads up to size bytes at position; bytesRead is what was read (short at the end).
    virtual bool ReadAt(Handle& file, uint64_t position, uint64_t size, void* buffer, uint64_t& bytesRead) = 0;
    // Closes and frees the handle.
    virtual void Close(Handle* file) = 0;
    // A regular file (not a folder) exists at the path.
    virtual bool IsExistingFile(const std::string& path) = 0;
    virtual std::string GetAbsolutePath(const std::string& path) = 0;
};

SerializedFileAccess& GetPosixSerializedFileAccess();
// Null restores the POSIX default. An installed implementation must outlive every file opened
// through it (each open file closes through the implementation that opened it).
void SetSerializedFileAccess(SerializedFileAccess* access);
SerializedFileAccess& GetSerializedFileAccess();
