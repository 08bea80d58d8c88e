// Crash-safe whole-file writes: plain results, and a child process killed at every step of a
// write, after which a read finds the old or the new content whole, never a part or nothing.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Game/Core/SafeFile.h"
#include "Platform/Vantix/VantixRuntime.h"

// Exercises whole-file writes at three levels: SafeFileCore directly, the managed SafeFile calls,
// and SaveManager's queue on its own thread, with the files kept in a fresh temporary folder per
// fixture test. For the kill test the binary starts itself again with two extra environment
// variables; that child installs a step hook, begins writing kNew over kOld and kills itself at
// the requested step. The parent waits for the signal, then reads the target with Whole as the
// validator and compares the payload with both contents. The length prefix made by Document is
// what lets Whole tell a finished copy from a cut one.
extern char** environ;

using namespace Game;
namespace fs = std::filesystem;

namespace
{
// Parent and child share these two names; the child test skips itself unless both are set, so a
// normal run of the whole binary passes over it.
constexpr const char* kChildPath = "ZAVEL_SAFEFILE_CHILD_PATH";
constexpr const char* kChildStep = "ZAVEL_SAFEFILE_CHILD_STEP";

// A file of this test's format: a 4-byte length, then the payload; whole when the length fits.
std::vector<uint8_t> Document(const std::string& payload)
{
    std::vector<uint8_t> d;
    d.reserve(4 + payload.size());
    const uint32_t n = static_cast<uint32_t>(payload.size());
    // Low byte first: 5000 is 0x1388 and gives 88 13 00 00, 9000 is 0x2328 and gives 28 23 00 00.
    // Whole reads the prefix in the same order.
    for (int i = 0; i < 4; ++i)
        d.push_back(static_cast<uint8_t>(n >> (8 * i)));
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}
// The validator passed to SafeFileCore::Read. It asks for an exact size, so surplus bytes fail
// just as missing ones do.
bool Whole(const std::vector<uint8_t>& d)
{
    if (d.size() < 4)
        return false;
    // The top byte is widened to unsigned before its shift, because as a plain int a value of 0x80
    // or more would be shifted into the sign bit.
    const uint32_t n = d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<uint32_t>(d[3]) << 24);
    // Adding in size_t matters for a damaged prefix: with 64 bits, 0xFFFFFFFF gives 4294967299,
    // where 32-bit arithmetic would wrap to 3.
    return d.size() == 4 + static_cast<size_t>(n);
}
// Needs at least the 4 prefix bytes, so callers first assert that the read succeeded.
std::string Payload(const std::vector<uint8_t>& d) { return std::string(d.begin() + 4, d.end()); }

// Both the letter and the length differ, so a mixture of the two contents, or a cut one, equals
// neither.
const std::string kOld(5000, 'o');
const std::string kNew(9000, 'n');

int s_KillAt = -1;
// SIGKILL cannot be caught, so no destructor, stream flush or exit handler gets to tidy up after
// the interrupted write.
void KillAtStep(SafeFileStep s)
{
    if (static_cast<int>(s) == s_KillAt)
        ::kill(::getpid(), SIGKILL);
}

class SafeFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/zavel-safefile-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_Dir = pattern;
    }
    void TearDown() override
    {
        // The hook is set through a static call and outlives the fixture object, so it is cleared
        // here before another test writes. The error_code overload below keeps a failed removal
        // from throwing.
        SafeFileCore::SetStepHook(nullptr);
        std::error_code ec;
        fs::remove_all(m_Dir, ec);
    }
    std::string m_Dir;
};

TEST_F(SafeFileTest, WritesReadBackAndReportEachFailure)
{
    const std::string path = m_Dir + "/saves/slot.dat";
    std::vector<uint8_t> out;
    EXPECT_EQ(SafeFileCore::Read(path, out), kSafeFileMissing);
    // The "saves" folder does not exist yet. Both Document temporaries live until the end of the
    // full expression, so the data pointer stays valid during the write.
    ASSERT_EQ(SafeFileCore::Write(path, Document(kOld).data(), Document(kOld).size()), kSafeFileOk); // folder made
    ASSERT_EQ(SafeFileCore::Write(path, Document(kNew).data(), Document(kNew).size()), kSafeFileOk);
    ASSERT_EQ(SafeFileCore::Read(path, out), kSafeFileOk);
    EXPECT_TRUE(Payload(out) == kNew);
    EXPECT_FALSE(fs::exists(path + SafeFileCore::kTempSuffix));
    EXPECT_EQ(SafeFileCore::Write("", nullptr, 0), kSafeFileInvalidPath);
    EXPECT_EQ(SafeFileCore::Read("", out), kSafeFileInvalidPath);

    // A folder that cannot be made (a file is in the way) leaves the existing file alone.
    std::ofstream(m_Dir + "/blocker") << "x";
    EXPECT_EQ(SafeFileCore::Write(m_Dir + "/blocker/slot.dat", out.data(), out.size()), kSafeFileFolderFailed);
    // A target that cannot be replaced (a folder of that name) is a write failure, with no
    // temporary copy left behind.
    fs::create_directories(m_Dir + "/taken/slot.dat/inner");
    // slot.dat is a folder holding "inner", and a file cannot be renamed over a folder, so the
    // failure comes at the replacement and not while making folders.
    EXPECT_EQ(SafeFileCore::Write(m_Dir + "/taken/slot.dat", out.data(), out.size()), kSafeFileWriteFailed);
    EXPECT_FALSE(fs::exists(m_Dir + "/taken/slot.dat.tmp"));
}

TEST_F(SafeFileTest, ALeftoverCopyIsUsedOnlyWhenWholeAndNewest)
{
    const std::string path = m_Dir + "/slot.dat";
    const std::string temp = path + SafeFileCore::kTempSuffix;
    // Writes without SafeFileCore, to lay down any state on disk. The stream is a temporary, so it
    // is closed before the next statement reads the file.
    auto put = [](const std::string& p, const std::vector<uint8_t>& d) {
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(d.data()), static_cast<std::streamsize>(d.size()));
    };
    std::vector<uint8_t> out;

    // Only the copy exists and it is whole: it is restored and read.
    put(temp, Document(kNew));
    ASSERT_EQ(SafeFileCore::Read(path, out, Whole), kSafeFileOk);
    EXPECT_TRUE(Payload(out) == kNew);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(fs::exists(temp));

    // A cut copy never replaces a whole target.
    std::vector<uint8_t> cut = Document(kNew);
    // Leaves 4502 of 9004 bytes while the prefix still says 9000, so Whole refuses the copy.
    cut.resize(cut.size() / 2);
    put(temp, cut);
    ASSERT_EQ(SafeFileCore::Read(path, out, Whole), kSafeFileOk);
    EXPECT_TRUE(Payload(out) == kNew);

    // Without a validator a copy never counts.
    fs::remove(path);
    put(temp, Document(kOld));
    EXPECT_EQ(SafeFileCore::Read(path, out), kSafeFileMissing);
}

TEST_F(SafeFileTest, ManagedFaceRoundTripsBytes)
{
    const std::string path = m_Dir + "/m.dat";
    Vantix::InitializeCore();
    // The runtime is started and this thread attached before the first managed array is allocated.
    Vantix::AttachCurrentThread();
    Vantix::ArrayRef<uint8_t> bytes = System::Array<uint8_t>::New(3);
    (*bytes)[0] = 1;
    (*bytes)[1] = 2;
    (*bytes)[2] = 3;
    ASSERT_EQ(SafeFile::WriteAllBytes(Vantix::Str(path.c_str()), bytes), kSafeFileOk);
    Vantix::ArrayRef<uint8_t> back;
    ASSERT_EQ(SafeFile::ReadAllBytes(Vantix::Str(path.c_str()), back), kSafeFileOk);
    ASSERT_EQ(back->Length(), 3);
    EXPECT_EQ((*back)[2], 3);
    EXPECT_EQ(SafeFile::ReadAllBytes(Vantix::Str((path + "x").c_str()), back), kSafeFileMissing);
    // A failed read sets the output to null; the array from the earlier successful read does not
    // linger in it.
    EXPECT_EQ(back.Get(), nullptr);
}

// The writer process of the kill test: it writes the new content and is killed at one step.
TEST(SafeFileChild, WriteUntilKilled)
{
    const char* path = std::getenv(kChildPath);
    const char* step = std::getenv(kChildStep);
    if (path == nullptr || step == nullptr)
        GTEST_SKIP() << "runs only as the child of the kill test";
    // The step is stored before the hook is installed, so the hook has its target from the first
    // call on.
    s_KillAt = std::atoi(step);
    SafeFileCore::SetStepHook(&KillAtStep);
    const std::vector<uint8_t> d = Document(kNew);
    SafeFileCore::Write(path, d.data(), d.size());
    // Reached only when no step matched. The plain exit status then fails the parent's signal
    // check, and no test summary or teardown runs in the child.
    std::_Exit(0);
}

TEST_F(SafeFileTest, AWriterKilledAtAnyStepLeavesTheOldOrTheNewFileWhole)
{
    const std::string path = m_Dir + "/save.dat";
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // Counting up works because the steps are consecutive enum values in writing order; a gap
    // would leave a child alive and fail the signal check.
    for (int step = static_cast<int>(SafeFileStep::TempOpened); step <= static_cast<int>(SafeFileStep::FolderFlushed); ++step)
    {
        // An earlier round may have left a partial copy, so each round starts from the old content
        // alone.
        fs::remove(path + SafeFileCore::kTempSuffix);
        const std::vector<uint8_t> old = Document(kOld);
        ASSERT_EQ(SafeFileCore::Write(path, old.data(), old.size()), kSafeFileOk);

        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            env.push_back(*e);
        env.push_back(std::string(kChildPath) + "=" + path);
        env.push_back(std::string(kChildStep) + "=" + std::to_string(step));
        // These pointers lead into the strings of env, so env must be complete before this loop
        // and stay untouched until the spawn.
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string filter = "--gtest_filter=SafeFileChild.WriteUntilKilled";
        char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "step " << step << " status " << status;

        std::vector<uint8_t> out;
        ASSERT_EQ(SafeFileCore::Read(path, out, Whole), kSafeFileOk) << "step " << step;
        ASSERT_TRUE(Whole(out)) << "step " << step;
        const std::string got = Payload(out);
        EXPECT_TRUE(got == kOld || got == kNew) << "step " << step;
        // While the new content is still partial the old one stays; once a whole copy exists
        // the newest one wins.
        if (step < static_cast<int>(SafeFileStep::Written))
            EXPECT_TRUE(got == kOld) << "step " << step;
        else
            EXPECT_TRUE(got == kNew) << "step " << step;
        // Before Written a partial copy may remain on disk; from Written on, the read must have
        // moved it or the writer already had.
        EXPECT_FALSE(fs::exists(path + SafeFileCore::kTempSuffix) && step >= static_cast<int>(SafeFileStep::Written))
            << "a whole copy is moved into place by the read, step " << step;
    }
}
} // namespace

#include <atomic>

#include "Game/Common/Singleton.h"
#include "Game/Core/SaveManager.h"
#include "Game/GameRegistration.h"
#include "Managed/ZavelEngine/ZavelEngineRegistration.h"

namespace
{
// Atomic because the worker's callbacks raise these counters while they belong to the test
// thread's checks.
std::atomic<int> s_Done{0};
std::atomic<int> s_Failed{0};
std::atomic<int> s_ReadBack{0};

TEST_F(SafeFileTest, TheSaveWorkerRunsJobsInOrderOffTheCallingThread)
{
    Vantix::InitializeCore();
    Vantix::AttachCurrentThread();
    RegisterZavelEngineClasses();
    RegisterGameClasses();
    Game::ResetAllSingletons();
    s_Done = 0;
    s_Failed = 0;
    s_ReadBack = 0;
    Vantix::Ref<SaveManager> saves = Singleton<SaveManager>::Create();
    const std::string path = m_Dir + "/slot.dat";
    const std::thread::id caller = std::this_thread::get_id();
    // A callback that runs on the calling thread counts as failed even when its code is 0.
    auto onDone = SaveJobCallback::From([caller](int32_t code, Vantix::Ref<System::Object>) {
        (code == 0 && std::this_thread::get_id() != caller ? s_Done : s_Failed)++;
    });
    // Write n holds n * 100 bytes of value n, so the file's size and content both tell which job
    // wrote last.
    for (int32_t n = 1; n <= 20; ++n)
    {
        Vantix::ArrayRef<uint8_t> bytes = System::Array<uint8_t>::New(n * 100);
        for (int32_t i = 0; i < bytes->Length(); ++i)
            (*bytes)[i] = static_cast<uint8_t>(n);
        saves->QueueWrite(Vantix::Str(path.c_str()), bytes, onDone);
        (*bytes)[0] = 0; // the job wrote its own copy
    }
    // Queued behind the twenty writes, so only in-order execution gives 20 * 100 = 2000 bytes of
    // value 20 at both ends.
    saves->QueueRead(Vantix::Str(path.c_str()), SaveJobCallback::From([](int32_t code, Vantix::Ref<System::Object> data) {
        auto bytes = data.As<System::Array<uint8_t>>();
        if (code == 0 && bytes->Length() == 2000 && (*bytes)[0] == 20 && (*bytes)[1999] == 20)
            ++s_ReadBack;
    }));
    saves->QueueRead(Vantix::Str((m_Dir + "/missing.dat").c_str()), SaveJobCallback::From([](int32_t code, Vantix::Ref<System::Object> data) {
        if (code == kSafeFileMissing && data.Get() == nullptr)
            ++s_ReadBack;
    }));
    // The counters are read straight after this, so stopping has to finish the queued jobs first.
    // The second call checks that stopping twice does no harm.
    saves->Stop();
    saves->Stop();
    EXPECT_EQ(s_Done.load(), 20);
    EXPECT_EQ(s_Failed.load(), 0);
    EXPECT_EQ(s_ReadBack.load(), 2);
    // Adding up every write would give 21000 instead.
    EXPECT_EQ(saves->GetTotalRecordedBytes(), 2000); // one file, its last size
    Game::ResetAllSingletons();
}
} // namespace
