/*
 * Opens, reads and closes files through POSIX calls and counts opens and closes in atomics, which
 * lets other threads read the counts without a lock.
 */
#include "Runtime/Core/IO/AsyncReadFileAccess.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace
{
std::atomic<int> s_Opens{0};
std::atomic<int> s_Closes{0};
}

int AsyncReadFileAccess::Open(const char* path)
{
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
        s_Opens.fetch_add(1);
    return fd;
}

int64_t AsyncReadFileAccess::Read(int handle, void* buffer, uint64_t size, uint64_t offset)
{
    if (offset > static_cast<uint64_t>(INT64_MAX))
        return -1;
    uint64_t done = 0;
    // pread may return less than asked, so the loop goes on until size bytes or end of file; each
    // call asks for at most 1 GiB.
    while (done < size)
    {
        size_t want = static_cast<size_t>(std::min<uint64_t>(size - done, 1u << 30));
        ssize_t n = ::pread(handle, static_cast<char*>(buffer) + done, want, static_cast<off_t>(offset + done));
        if (n < 0)
        {
            // Interrupted by a signal before reading anything: the same range is tried again.
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<uint64_t>(n);
    }
    return static_cast<int64_t>(done);
}

void AsyncReadFileAccess::Close(int handle)
{
    if (handle >= 0)
    {
        ::close(handle);
        s_Closes.fetch_add(1);
    }
}

AsyncReadFileAccess::Counters AsyncReadFileAccess::GetCounters() { return Counters{s_Opens.load(), s_Closes.load()}; }
void AsyncReadFileAccess::ResetCounters()
{
    s_Opens.store(0);
    s_Closes.store(0);
}
