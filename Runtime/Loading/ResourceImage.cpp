/*
 * Loads a file into one heap buffer through a replaceable set of file operations. The constructor
 * asks for the length, allocates exactly that much, reads it with one call and publishes buffer,
 * size and valid flag only once the byte count matches, so a failing return leaves the object in
 * its default, invalid state. The operations are looked up at each construction through one shared
 * pointer, so a replacement has to be installed before the images that need it are built.
 */
#include "Runtime/Loading/ResourceImage.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"

namespace
{
class PosixWholeFileOperations : public WholeFileOperations
{
public:
    bool GetLength(const std::string& path, uint64_t& length) override
    {
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0)
            return false;
        length = static_cast<uint64_t>(st.st_size);
        return true;
    }

    bool Read(const std::string& path, uint64_t position, uint64_t size, void* buffer, uint64_t& bytesRead) override
    {
        bytesRead = 0;
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        bool ok = true;
        while (bytesRead < size)
        {
            // One request covers at most 1 GiB, so a 2.5 GiB read asks for 1, 1 and 0.5 GiB if no
            // request comes back short.
            size_t chunk = size - bytesRead > (1u << 30) ? (1u << 30) : static_cast<size_t>(size - bytesRead);
            ssize_t n = pread(fd, static_cast<uint8_t*>(buffer) + bytesRead, chunk, static_cast<off_t>(position + bytesRead));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                // End of file ends the loop as a success with bytesRead below size, so a caller
                // that needs the whole range must compare the counts itself.
                ok = n == 0;
                break;
            }
            bytesRead += static_cast<uint64_t>(n);
        }
        close(fd);
        return ok;
    }
};

PosixWholeFileOperations s_PosixOperations;
WholeFileOperations* s_Operations = nullptr;
}

WholeFileOperations& GetPosixWholeFileOperations() { return s_PosixOperations; }
void SetWholeFileOperations(WholeFileOperations* operations) { s_Operations = operations; }
WholeFileOperations& GetWholeFileOperations() { return s_Operations ? *s_Operations : s_PosixOperations; }

ResourceImage::ResourceImage(const std::string& path)
{
    WholeFileOperations& files = GetWholeFileOperations();
    uint64_t length = 0;
    if (!files.GetLength(path, length))
    {
        ErrorStringMsg("Could not read resource file '%s': the file cannot be opened", path.c_str());
        return;
    }
    // The size is kept in 32 bits: 4294967295 bytes still pass, one more would wrap to 0 in the
    // cast below.
    if (length > UINT32_MAX)
    {
        ErrorStringMsg("Could not read resource file '%s': %llu bytes is too large", path.c_str(), static_cast<unsigned long long>(length));
        return;
    }
    if (length == 0)
    {
        // An empty file is valid with a null data pointer, so validity cannot be judged from the
        // pointer.
        m_Valid = true;
        return;
    }
    uint8_t* data = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(length), 16, kMemResource, kAllocateOptionReturnNullIfOutOfMemory, __FILE__, __LINE__));
    if (data == nullptr)
    {
        ErrorStringMsg("Could not read resource file '%s': out of memory for %llu bytes", path.c_str(), static_cast<unsigned long long>(length));
        return;
    }
    uint64_t bytesRead = 0;
    if (!files.Read(path, 0, length, data, bytesRead) || bytesRead != length)
    {
        ErrorStringMsg("Could not read resource file '%s': read %llu of %llu bytes", path.c_str(),
                       static_cast<unsigned long long>(bytesRead), static_cast<unsigned long long>(length));
        MemFree(data, kMemResource);
        return;
    }
    m_Data = data;
    m_Size = static_cast<uint32_t>(length);
    m_Valid = true;
}

ResourceImage::~ResourceImage()
{
    if (m_Data != nullptr)
        MemFree(m_Data, kMemResource);
}
