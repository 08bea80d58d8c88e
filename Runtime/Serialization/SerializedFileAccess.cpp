/*
 * Carries out the serialization layer's file operations with POSIX calls and keeps the one
 * process-wide choice of implementation. A handle wraps the descriptor that Open obtained, and
 * Close gives up both together. Callers go through GetSerializedFileAccess, which falls back to
 * the static POSIX object while nothing is installed.
 */
#include "Runtime/Serialization/SerializedFileAccess.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace
{
class PosixHandle : public SerializedFileAccess::Handle
{
public:
    explicit PosixHandle(int fd) : descriptor(fd) {}
    int descriptor;
};

class PosixSerializedFileAccess : public SerializedFileAccess
{
public:
    Handle* Open(const std::string& path) override
    {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        return fd >= 0 ? new PosixHandle(fd) : nullptr;
    }

    bool GetSize(Handle& file, uint64_t& size) override
    {
        struct stat st;
        if (fstat(static_cast<PosixHandle&>(file).descriptor, &st) != 0 || st.st_size < 0)
            return false;
        size = uint64_t(st.st_size);
        return true;
    }

    bool ReadAt(Handle& file, uint64_t position, uint64_t size, void* buffer, uint64_t& bytesRead) override
    {
        bytesRead = 0;
        const int fd = static_cast<PosixHandle&>(file).descriptor;
        while (bytesRead < size)
        {
            const uint64_t at = position + bytesRead;
            // The first test catches a sum that wrapped past 64 bits, the second a position that
            // would turn negative as a signed off_t.
            if (at < position || at > uint64_t(INT64_MAX))
                return false;
            // Large reads go in pieces of at most 1 GiB: 2.5 GiB takes calls of 1, 1 and 0.5 GiB
            // if none comes back short.
            const size_t chunk = size - bytesRead > (1u << 30) ? size_t(1u << 30) : size_t(size - bytesRead);
            ssize_t n = pread(fd, static_cast<uint8_t*>(buffer) + bytesRead, chunk, off_t(at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            // End of file counts as success, so a caller must compare bytesRead with size to
            // notice a short read.
            if (n == 0)
                break;
            bytesRead += uint64_t(n);
        }
        return true;
    }

    void Close(Handle* file) override
    {
        if (file == nullptr)
            return;
        close(static_cast<PosixHandle*>(file)->descriptor);
        delete file;
    }

    bool IsExistingFile(const std::string& path) override
    {
        struct stat st;
        return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }

    std::string GetAbsolutePath(const std::string& path) override
    {
        if (path.empty() || path[0] == '/')
            return path;
        char buffer[PATH_MAX];
        if (getcwd(buffer, sizeof(buffer)) == nullptr)
            return path;
        return std::string(buffer) + "/" + path;
    }
};

PosixSerializedFileAccess s_Posix;
// Installed on the main thread while loading threads may be opening files.
std::atomic<SerializedFileAccess*> s_Access{nullptr};
}

SerializedFileAccess& GetPosixSerializedFileAccess() { return s_Posix; }
void SetSerializedFileAccess(SerializedFileAccess* access) { s_Access.store(access, std::memory_order_release); }

SerializedFileAccess& GetSerializedFileAccess()
{
    // Acquire pairs with the release store in SetSerializedFileAccess, so a thread that sees a new
    // pointer also sees the object built behind it.
    SerializedFileAccess* access = s_Access.load(std::memory_order_acquire);
    return access != nullptr ? *access : s_Posix;
}
