/*
 * Replaces files so that a stopped write leaves the old content in place, and reads them back. A
 * write goes to a temporary copy beside the target, is flushed, renamed over the target and made
 * lasting by flushing the folder. A read with a validator can finish such a stopped write by
 * moving a whole, newer copy into place. SafeFileCore does the work on plain bytes, and SafeFile
 * adapts it to managed strings and arrays. Results are returned as codes.
 */
#include "Game/Core/SafeFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <limits>

#include "Game/Core/GameLog.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace fs = std::filesystem;

namespace
{
// Called at each stage of a write when set. The release store and acquire load let the calling
// thread see what was prepared before the hook was set.
std::atomic<void (*)(SafeFileStep)> s_StepHook{nullptr};

void Step(SafeFileStep s)
{
    if (void (*hook)(SafeFileStep) = s_StepHook.load(std::memory_order_acquire))
        hook(s);
}

// Reads errno, so it has to run before a cleanup call such as unlink can overwrite it.
void LogFailure(const std::string& what, const std::string& path)
{
    GameLog::Warning(Vantix::Str((what + " " + path + ": " + std::strerror(errno)).c_str()));
}

bool WriteAll(int fd, const uint8_t* data, size_t size)
{
    // A single write may take fewer bytes than asked, so the rest is sent again from where it
    // stopped; an interrupted call is repeated.
    while (size > 0)
    {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A rename changes the folder, not the file, so the folder itself needs the fsync.
bool FlushFolder(const fs::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// 0, kSafeFileMissing or kSafeFileReadFailed.
int32_t ReadFile(const fs::path& p, std::vector<uint8_t>& out)
{
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    // Only an absent file counts as missing; a refused open, for example for lack of rights, is a
    // read failure.
    if (fd < 0)
        return errno == ENOENT ? kSafeFileMissing : kSafeFileReadFailed;
    out.clear();
    uint8_t buf[65536];
    for (;;)
    {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            ::close(fd);
            return kSafeFileReadFailed;
        }
        if (n == 0)
            break;
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    return kSafeFileOk;
}

bool Resolve(const std::string& path, fs::path& full)
{
    // A zero character inside the path would cut it short in the system calls and name another
    // file.
    if (path.empty() || path.find('\0') != std::string::npos)
        return false;
    std::error_code ec;
    full = fs::absolute(fs::path(path), ec);
    // Refuses a path that ends in a separator, as it names no file.
    return !ec && full.has_filename();
}

int64_t ModifiedTicks(const fs::path& p)
{
    struct stat st;
    if (::stat(p.c_str(), &st) != 0)
        return -1;
    // Nanoseconds since the epoch: 2 s and 5 ns give 2000000005. A file that can't be queried
    // gives -1.
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}
} // namespace

void SafeFileCore::SetStepHook(void (*hook)(SafeFileStep step)) { s_StepHook.store(hook, std::memory_order_release); }

int32_t SafeFileCore::Write(const std::string& path, const uint8_t* data, size_t size)
{
    fs::path full;
    if (!Resolve(path, full))
        return kSafeFileInvalidPath;
    const fs::path folder = full.parent_path();
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The result of the creation is not looked at; what counts is whether the folder is there now.
    if (!fs::is_directory(folder, ec))
        return kSafeFileFolderFailed;
    // Kept in the target's folder, because a rename replaces a file in one step only within one
    // file system.
    const fs::path temp = full.string() + kTempSuffix;

    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        LogFailure("Could not create", temp.string());
        return kSafeFileWriteFailed;
    }
    Step(SafeFileStep::TempOpened);
    // Written in two parts so that the hook can act on a half-written copy; 5 bytes go as 2 and 3.
    const size_t half = size / 2;
    bool ok = WriteAll(fd, data, half);
    Step(SafeFileStep::HalfWritten);
    ok = ok && WriteAll(fd, data + half, size - half);
    Step(SafeFileStep::Written);
    // The data must reach the disk before the rename, or a power cut could leave the new name on
    // incomplete content.
    ok = ok && ::fsync(fd) == 0;
    // The close stands first in the expression so that it runs even after an earlier failure.
    ok = (::close(fd) == 0) && ok;
    if (!ok)
    {
        LogFailure("Could not write", temp.string());
        ::unlink(temp.c_str());
        return kSafeFileWriteFailed;
    }
    Step(SafeFileStep::Flushed);
    if (::rename(temp.c_str(), full.c_str()) != 0)
    {
        LogFailure("Could not replace", full.string());
        ::unlink(temp.c_str());
        return kSafeFileWriteFailed;
    }
    Step(SafeFileStep::Renamed);
    // Without this the rename itself may be lost on a power cut; the data already is on disk.
    if (!FlushFolder(folder))
        LogFailure("Could not flush the folder of", full.string());
    Step(SafeFileStep::FolderFlushed);
    // Reached also when the folder flush failed, since the target already holds the new content.
    return kSafeFileOk;
}

// out changes only on success. Without a validator the temporary copy is ignored and whatever the
// target holds is accepted.
int32_t SafeFileCore::Read(const std::string& path, std::vector<uint8_t>& out, const Validator& valid)
{
    fs::path full;
    if (!Resolve(path, full))
        return kSafeFileInvalidPath;
    const fs::path temp = full.string() + kTempSuffix;
    std::vector<uint8_t> target;
    const int32_t targetCode = ReadFile(full, target);
    const bool targetValid = targetCode == kSafeFileOk && (!valid || valid(target));

    // A temporary copy is a write that was stopped: it counts only when a validator says it is
    // whole and it is newer than the target (or the target is unusable).
    std::vector<uint8_t> copy;
    // The copy is read only when a validator is given. Equal times favour the copy, and a missing
    // or invalid target lets it win whatever its age.
    if (valid && ReadFile(temp, copy) == kSafeFileOk && valid(copy) &&
        (!targetValid || ModifiedTicks(temp) >= ModifiedTicks(full)))
    {
        // The copy is moved into place before its content is handed out; if that fails, the caller
        // gets an error and no data.
        if (::rename(temp.c_str(), full.c_str()) != 0 || !FlushFolder(full.parent_path()))
        {
            LogFailure("Could not restore", temp.string());
            return kSafeFileRestoreFailed;
        }
        out.swap(copy);
        return kSafeFileOk;
    }
    if (targetValid)
    {
        out.swap(target);
        return kSafeFileOk;
    }
    if (targetCode == kSafeFileOk)
        return kSafeFileReadFailed; // there, but not whole
    return targetCode;
}

int32_t SafeFile::ReadAllBytes(Vantix::StringRef path, Vantix::ArrayRef<uint8_t>& bytes)
{
    // Stays null on every failure, while an empty file gives an array of length zero and
    // kSafeFileOk.
    bytes = nullptr;
    if (path.Get() == nullptr)
        return kSafeFileInvalidPath;
    std::vector<uint8_t> data;
    const int32_t code = SafeFileCore::Read(path->ToUTF8(), data);
    if (code != kSafeFileOk)
        return code;
    if (data.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return kSafeFileReadFailed; // larger than a managed array can hold
    bytes = System::Array<uint8_t>::New(static_cast<int32_t>(data.size()));
    // An empty vector may have a null data pointer, which memcpy must not be given.
    if (!data.empty())
        std::memcpy(bytes->Data(), data.data(), data.size());
    return kSafeFileOk;
}

int32_t SafeFile::WriteAllBytes(Vantix::StringRef path, Vantix::ArrayRef<uint8_t> bytes)
{
    if (path.Get() == nullptr)
        return kSafeFileInvalidPath;
    // A null array is refused before the disk is touched; an empty one writes an empty file.
    if (bytes.Get() == nullptr)
        return kSafeFileWriteFailed;
    return SafeFileCore::Write(path->ToUTF8(), bytes->Data(), static_cast<size_t>(bytes->Length()));
}
} // namespace Game
