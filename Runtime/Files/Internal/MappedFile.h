// A read-only mapping of a whole local file. Reading a mapping needs no copy into a buffer, but a
// page the file no longer has (it was cut while mapped) raises SIGBUS on access: every access goes
// through Access, which turns that fault into a failed access instead of the end of the program.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

class MappedFile
{
public:
    MappedFile() = default;
    ~MappedFile() { Close(); }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps the file at path whole; false (and nothing mapped) when it is empty, is not a regular
    // file or cannot be mapped. A mapping kept by Suspend is taken again when the path still names
    // the same file at the same size: its pages need no faulting in again.
    bool Open(const char* path);
    // Gives the file descriptor up and keeps the mapping for the next Open.
    void Suspend();
    void Close();
    bool IsOpen() const { return m_Data != nullptr; }

    const uint8_t* Data() const { return m_Data; }
    uint64_t Size() const { return m_Size; }
    // The file's size on disk now (0 when it cannot be asked): below Size() the file was cut.
    uint64_t CurrentSize() const;
    // Whether [offset, offset + size) is mapped and the file still holds it. The file can still be
    // cut right after; Access covers that.
    bool Holds(uint64_t offset, uint64_t size) const;
    // A fault was caught in an access: the file is not to be trusted through the mapping again.
    bool Faulted() const { return m_Faulted.load(std::memory_order_relaxed); }

    // Runs fn(user) with a recovery point for SIGBUS on this thread. fn must not allocate, lock or
    // own anything that needs undoing: after a fault it is left at the faulting instruction.
    // Returns fn's result, or false after a fault.
    bool Access(bool (*fn)(void* user), void* user) const;

private:
    const uint8_t* m_Data = nullptr;
    uint64_t m_Size = 0;
    int m_Descriptor = -1;
    uint64_t m_Device = 0, m_Inode = 0;
    mutable std::atomic<bool> m_Faulted{false};
};
