#include "Runtime/Files/Internal/MappedFile.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

namespace
{
// The recovery point of the access running on this thread, null outside one.
thread_local sigjmp_buf* t_Recovery = nullptr;
struct sigaction s_Previous;

void OnBusError(int signal, siginfo_t* info, void* context)
{
    if (sigjmp_buf* recovery = t_Recovery)
    {
        t_Recovery = nullptr;
        siglongjmp(*recovery, 1);
    }
    // Not a fault of ours: whoever handled it before does, or the default action ends the program.
    if ((s_Previous.sa_flags & SA_SIGINFO) != 0 && s_Previous.sa_sigaction != nullptr)
    {
        s_Previous.sa_sigaction(signal, info, context);
        return;
    }
    if (s_Previous.sa_handler != SIG_DFL && s_Previous.sa_handler != SIG_IGN && s_Previous.sa_handler != nullptr)
    {
        s_Previous.sa_handler(signal);
        return;
    }
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGBUS, &fallback, nullptr);
    raise(SIGBUS);
}

void InstallBusHandler()
{
    static std::once_flag s_Once;
    std::call_once(s_Once, [] {
        struct sigaction action = {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &s_Previous);
    });
}
}

bool MappedFile::Open(const char* path)
{
    if (m_Descriptor >= 0)
        Close();
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        Close();
        return false;
    }
    struct stat st = {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
    {
        close(fd);
        Close();
        return false;
    }
    if (m_Data != nullptr && !Faulted() && uint64_t(st.st_dev) == m_Device && uint64_t(st.st_ino) == m_Inode &&
        uint64_t(st.st_size) == m_Size)
    {
        m_Descriptor = fd;
        return true;
    }
    Close();
    void* data = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED)
    {
        close(fd);
        return false;
    }
    InstallBusHandler();
    m_Data = static_cast<const uint8_t*>(data);
    m_Size = uint64_t(st.st_size);
    m_Descriptor = fd;
    m_Device = uint64_t(st.st_dev);
    m_Inode = uint64_t(st.st_ino);
    m_Faulted.store(false, std::memory_order_relaxed);
    return true;
}

void MappedFile::Suspend()
{
    if (m_Descriptor >= 0)
        close(m_Descriptor);
    m_Descriptor = -1;
}

void MappedFile::Close()
{
    if (m_Data != nullptr)
        munmap(const_cast<uint8_t*>(m_Data), size_t(m_Size));
    if (m_Descriptor >= 0)
        close(m_Descriptor);
    m_Data = nullptr;
    m_Size = 0;
    m_Descriptor = -1;
}

uint64_t MappedFile::CurrentSize() const
{
    struct stat st = {};
    if (m_Descriptor < 0 || fstat(m_Descriptor, &st) != 0 || st.st_size < 0)
        return 0;
    return uint64_t(st.st_size);
}

bool MappedFile::Holds(uint64_t offset, uint64_t size) const
{
    if (m_Data == nullptr || Faulted() || offset > m_Size || size > m_Size - offset)
        return false;
    return offset + size <= CurrentSize();
}

bool MappedFile::Access(bool (*fn)(void* user), void* user) const
{
    // Nested accesses keep the outer recovery point for after the inner one.
    sigjmp_buf* outer = t_Recovery;
    sigjmp_buf recovery;
    // The signal mask is saved and restored by the jump: the handler runs with the signal blocked
    // (and under a sanitizer with more), and a later fault with it still blocked would end the
    // program. One system call per access, so callers make few, large accesses.
    if (sigsetjmp(recovery, 1) != 0)
    {
        t_Recovery = outer;
        m_Faulted.store(true, std::memory_order_relaxed);
        return false;
    }
    t_Recovery = &recovery;
    bool result = fn(user);
    t_Recovery = outer;
    return result;
}
