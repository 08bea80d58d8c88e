// The typed save request queue: states written and read back as their classes on the worker
// thread, migration on the way in, a burst of equal writes written once with every caller told,
// requests after a stop refused without losing the callback, and one player per save folder.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Game/Common/Singleton.h"
#include "Game/Core/SafeFile.h"
#include "Game/Persistence/SaveFolderLock.h"
#include "Game/Persistence/SaveRequests.h"
#include "Platform/Vantix/VantixTime.h"
#include "Game/Tests/GameTestSupport.h"
#include "Platform/Vantix/VantixString.h"
#include "Platform/Vantix/VantixRoot.h"

namespace SaveQueueTest
{
// Holds one string and one integer, so a round trip shows that both kinds of member survive. It
// sits in a named namespace because the definition below names it from global scope.
struct Ledger : System::Object
{
    VANTIX_OBJECT(Ledger);
    // The field names are also the keys of the saved JSON: the migration test edits "owner" and
    // "trips" by name, so renaming a field means changing those steps too.
    VANTIX_FIELD(Vantix::StringRef, owner);
    VANTIX_FIELD(int32_t, trips) = 0;
};
} // namespace SaveQueueTest
VANTIX_DEFINE(SaveQueueTest::Ledger, System::Object, "Assembly-CSharp.dll", "SaveQueueTest", "Ledger", Vantix::kTypePublic) {}

using namespace Game;
using SaveQueueTest::Ledger;
using Vantix::Ref;
namespace fs = std::filesystem;

namespace
{
// What the callbacks heard, filled on the worker thread.
struct Heard
{
    // Guards codes and owners, which the worker fills and the test thread reads.
    std::mutex mutex;
    std::condition_variable changed;
    // One entry per callback, in the order they ran; codes[i] and owners[i] belong to the same
    // callback.
    std::vector<int32_t> codes;
    std::vector<std::string> owners; // the read state's owner, "" for none
    // While true, Add stays inside the callback after recording it, which keeps the worker busy
    // while a test queues more requests.
    std::atomic<bool> hold{false};

    // Records first and waits second, so a test can see the entry while the worker is still held.
    // The wait gives the mutex up, and with hold false its predicate is true at once, so normal
    // callbacks return without delay. The 20 seconds bound a test that never releases.
    void Add(int32_t code, Ref<System::Object> payload)
    {
        std::unique_lock<std::mutex> lock(mutex);
        codes.push_back(code);
        // The cast is unchecked, so this callback may only go with requests whose state is a
        // Ledger or null.
        Ledger* ledger = reinterpret_cast<Ledger*>(payload.Get());
        // A null state and a state without an owner both add "", which keeps the two vectors the
        // same length.
        owners.push_back(ledger != nullptr && ledger->owner.Get() != nullptr ? ledger->owner->ToUTF8() : "");
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(20), [this] { return !hold.load(); });
    }
    // Takes the total heard since the test began, not the number of new callbacks, and returns
    // false after 20 seconds. Tests that rely on it read the vectors unlocked only when every
    // callback they queued is included in n.
    bool WaitFor(size_t n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return codes.size() >= n; });
    }
    void Release()
    {
        // Changing hold under the mutex means a worker that has just tested it and is about to
        // sleep cannot miss the notification.
        std::lock_guard<std::mutex> lock(mutex);
        hold = false;
        changed.notify_all();
    }
};

// Counted by a step hook that captures nothing, hence a global. It is atomic because the worker's
// writes are counted while the test thread reads the total.
std::atomic<int> g_Renames{0};

// Another player: a child process that tries to take a save folder's lock as a player would,
// and holds what it got until it is told to leave. The child only makes system calls, as a
// forked copy of a threaded process must.
class OtherPlayer
{
public:
    // Returns only after the child has answered or failed, so Holds() does not change afterwards.
    // One pipe brings back the child's one-byte answer, the other keeps it alive.
    explicit OtherPlayer(const fs::path& folder)
    {
        // Built before the fork, because allocating in the child could block on a heap lock that
        // another thread held at that moment.
        const std::string lock = (folder / SaveFolderLock::kFileName).string();
        // ready runs from child to parent, go from parent to child. Nothing is ever written to go:
        // closing its write end is the signal to leave.
        int ready[2], go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0)
            return;
        m_Pid = ::fork();
        // The child leaves through _exit, so it never returns into the test and runs no static
        // destructors or exit handlers of the copied process.
        if (m_Pid == 0)
        {
            ::close(ready[0]);
            ::close(go[1]); // else the child's own copy keeps the pipe open and it never hears
            // A flock lock belongs to the open file description, so this fresh open competes with
            // a lock the parent took; a descriptor inherited through the fork would share it
            // instead.
            const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0644);
            // LOCK_NB turns a lock held elsewhere into an immediate 0. A blocking call would leave
            // the parent waiting for its answer as well.
            const char held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
            char c = 0;
            // After answering, the child blocks here with the lock still open. The read returns 0
            // once the parent closes its end, and only an interrupted read is repeated.
            if (::write(ready[1], &held, 1) == 1)
                while (::read(go[0], &c, 1) < 0 && errno == EINTR)
                    ;
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        m_Go = go[1];
        char held = 0;
        // The parent has closed its own write end by now, so a child that dies without answering
        // gives end of file here and m_Answered stays false.
        m_Answered = m_Pid > 0 && ::read(ready[0], &held, 1) == 1;
        // Also false when no answer came, which is why the tests assert Answered() before they
        // look at Holds().
        m_Holds = held == 1;
        ::close(ready[0]);
    }
    ~OtherPlayer() { Leave(); }
    bool Answered() const { return m_Answered; }
    bool Holds() const { return m_Holds; }
    // The process ends, and the kernel gives its lock back.
    void Leave()
    {
        // The pipe must be closed before the wait below, or the child would stay in its read and
        // waitpid would never return. Both members go back to -1, so the destructor does nothing
        // after an explicit Leave.
        if (m_Go >= 0)
            ::close(m_Go);
        m_Go = -1;
        if (m_Pid > 0)
            ::waitpid(m_Pid, nullptr, 0);
        m_Pid = -1;
    }

private:
    // -1 stands for no child, both before the fork and when it fails.
    pid_t m_Pid = -1;
    int m_Go = -1;
    bool m_Answered = false;
    bool m_Holds = false;
};

// Gives the contents as a string so that two states of a file can be compared with one EXPECT_EQ.
std::string BytesOf(const fs::path& p)
{
    std::vector<uint8_t> bytes;
    SafeFileCore::Read(p.string(), bytes);
    return std::string(bytes.begin(), bytes.end());
}

// Gives each test a fresh folder, a running queue and a callback that records into m_Heard. The
// callback holds a pointer to m_Heard, so the queue has to be stopped before the fixture goes
// away.
class SaveRequestQueueTest : public GameTest::GameFixture
{
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        Vantix::RegisterManagedClass<Ledger>();
        // The process id keeps test runs side by side apart, and a folder left by an earlier
        // process with the same id is emptied first.
        m_Dir = fs::temp_directory_path() / ("zavel_savequeue_" + std::to_string(::getpid()));
        fs::remove_all(m_Dir);
        fs::create_directories(m_Dir);
        // The bytes run from 0x30 to 0x3F. Their values do not matter as long as one queue writes
        // and reads with the same key.
        auto key = System::Array<uint8_t>::New(16);
        for (int i = 0; i < 16; ++i)
            key->Data()[i] = static_cast<uint8_t>(0x30 + i);
        // Only one queue may exist at a time, so this one has to be gone before the next test's
        // SetUp.
        m_Queue = Vantix::New<SaveRequestQueue>(key);
        m_Callback = SaveCallback::From([heard = &m_Heard](int32_t code, Ref<System::Object> payload) { heard->Add(code, payload); });
        // The counter outlives the fixture and would otherwise carry renames over from an earlier
        // test.
        g_Renames = 0;
    }
    void TearDown() override
    {
        // A test that failed while hold was set has left the worker inside Add; it is let go
        // before the queue is asked to stop.
        m_Heard.Release();
        m_Queue->Stop();
        // The hook is shared by the whole process, so it is taken out here whether or not the test
        // set one.
        SafeFileCore::SetStepHook(nullptr);
        m_Queue = nullptr;
        m_Callback = nullptr;
        fs::remove_all(m_Dir);
        GameFixture::TearDown();
    }
    Vantix::StringRef PathOf(const char* name) { return Vantix::Str((m_Dir / name).string().c_str()); }
    Ref<Ledger> MakeLedger(const char* owner, int32_t trips)
    {
        Ref<Ledger> l = Vantix::New<Ledger>();
        l->owner = Vantix::Str(owner);
        l->trips = trips;
        return l;
    }

    fs::path m_Dir;
    Vantix::Root<SaveRequestQueue> m_Queue;
    Vantix::Root<System::Delegate<void(int32_t, Ref<System::Object>)>> m_Callback;
    Heard m_Heard;
};
} // namespace

TEST_F(SaveRequestQueueTest, WritesAndReadsStatesAsTheirClass)
{
    m_Queue->Read<Ledger>(PathOf("none.sav"), 3, m_Callback.Get());
    ASSERT_TRUE(m_Heard.WaitFor(1));
    EXPECT_EQ(m_Heard.codes[0], kSaveMissing); // first start: no payload
    EXPECT_EQ(m_Heard.owners[0], "");

    Ref<Ledger> ledger = MakeLedger("Ann", 7);
    // The 3 after the state is its data version, which the cases below read back as too new for 2
    // and too old for 4.
    m_Queue->Write(PathOf("ledger.sav"), ledger, 3, 1, 2, 3, false, m_Callback.Get());
    ledger->owner = Vantix::Str("changed after queueing"); // the queue wrote its own copy
    // Queued without waiting for the write: requests are served in order, so codes[1] is the
    // write's and codes[2] the read's.
    m_Queue->Read<Ledger>(PathOf("ledger.sav"), 3, m_Callback.Get());
    ASSERT_TRUE(m_Heard.WaitFor(3));
    EXPECT_EQ(m_Heard.codes[1], kSaveOk);
    EXPECT_EQ(m_Heard.codes[2], kSaveOk);
    EXPECT_EQ(m_Heard.owners[2], "Ann");
    EXPECT_GT(m_Queue->TotalKnownSize(), 8);

    // Decoding failures reach the callback with their codes and no state.
    struct Case
    {
        const char* file;
        // Empty means the file already on disk is read as it is.
        std::vector<uint8_t> bytes;
        // The data version the reader asks for, not the one in the file.
        int32_t current;
        int32_t expected;
    };
    // The last two rows reuse the ledger.sav written above at version 3. Asking for 2 finds a
    // newer file, and asking for 4 needs a step from 3 although no migration table is given.
    const Case cases[] = {
        {"short.sav", {0x42, 0xDB}, 3, kSaveDecodeFailed},
        {"magic.sav", {1, 2, 3, 4, 2, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9}, 3, kSaveNotAContainer},
        {"ledger.sav", {}, 2, kSaveVersionTooNew},
        {"ledger.sav", {}, 4, kSaveNoMigrationStep},
    };
    // Three callbacks have been heard so far, and each case adds one, so the waits run from 4 to
    // 7.
    size_t expected = 3;
    for (const Case& c : cases)
    {
        if (!c.bytes.empty())
        {
            // Written directly, not through the queue, so the bytes reach the disk without a
            // container around them.
            ASSERT_EQ(SafeFileCore::Write((m_Dir / c.file).string(), c.bytes.data(), c.bytes.size()), kSafeFileOk);
        }
        m_Queue->Read<Ledger>(PathOf(c.file), c.current, m_Callback.Get());
        // Waiting inside the loop makes back() the answer to this very case.
        ASSERT_TRUE(m_Heard.WaitFor(++expected));
        EXPECT_EQ(m_Heard.codes.back(), c.expected) << c.file << " " << c.current;
        EXPECT_EQ(m_Heard.owners.back(), "");
    }
}

TEST_F(SaveRequestQueueTest, OlderDataVersionsAreMigratedBeforeTheStateIsBuilt)
{
    m_Queue->Write(PathOf("old.sav"), MakeLedger("Bo", 1), 29, 0, 0, 0, false, m_Callback.Get());
    ASSERT_TRUE(m_Heard.WaitFor(1));
    ASSERT_EQ(m_Heard.codes[0], kSaveOk);

    // Keyed by the version a step starts from. A step edits the JSON in place and sets next, so a
    // file at 29 read at 31 goes 29 to 30 to 31.
    MigrationTable table;
    table[29] = [](nlohmann::ordered_json& p, int32_t& next) { p["trips"] = p["trips"].get<int>() * 10; next = 30; return true; };
    table[30] = [](nlohmann::ordered_json& p, int32_t& next) { p["owner"] = "Bo (30)"; next = 31; return true; };
    // The count therefore goes from 1 to 2 below, not to 3. The table is passed by address and has
    // to outlive both reads; waiting for the later one covers the earlier too.
    m_Queue->Read<Ledger>(PathOf("old.sav"), 31, Ref<SaveCallback>(), &table); // no callback: nothing heard
    Ref<Ledger> built;
    m_Queue->Read<Ledger>(PathOf("old.sav"), 31,
                          SaveCallback::From([heard = &m_Heard, out = &built](int32_t code, Ref<System::Object> p) {
                              *out = Ref<Ledger>(reinterpret_cast<Ledger*>(p.Get()));
                              // Called after the state is stored, so that built is already set
                              // when WaitFor returns.
                              heard->Add(code, p);
                          }),
                          &table);
    ASSERT_TRUE(m_Heard.WaitFor(2));
    EXPECT_EQ(m_Heard.codes[1], kSaveOk);
    ASSERT_NE(built.Get(), nullptr);
    // 1 * 10 comes from step 29 and the owner from step 30, so both steps ran.
    EXPECT_EQ(built->trips, 10);
    EXPECT_EQ(built->owner->ToUTF8(), "Bo (30)");
}

TEST_F(SaveRequestQueueTest, ABurstOfEqualWritesIsWrittenOnceAndEveryCallerHears)
{
    // The worker is held inside a callback while the burst is queued, so it takes the burst as
    // one batch.
    m_Heard.hold = true;
    m_Queue->Read<Ledger>(PathOf("none.sav"), 3, m_Callback.Get());
    // Proves that the worker is inside Add before the burst starts; otherwise it might take the
    // first write on its own.
    ASSERT_TRUE(m_Heard.WaitFor(1));
    SafeFileCore::SetStepHook([](SafeFileStep step) {
        if (step == SafeFileStep::Renamed)
            ++g_Renames;
    });
    // Equal here means the same path and the same callback: the states differ, with trips 1, 2 and
    // 3.
    for (int32_t trips = 1; trips <= 3; ++trips)
        m_Queue->Write(PathOf("burst.sav"), MakeLedger("Cy", trips), 3, 0, 0, 0, false, m_Callback.Get());
    // Another callback breaks the run: that write is its own.
    m_Queue->Write(PathOf("burst.sav"), MakeLedger("Cy", 4), 3, 0, 0, 0, false,
                   SaveCallback::From([heard = &m_Heard](int32_t code, Ref<System::Object> p) { heard->Add(code, p); }));
    m_Heard.Release();
    // One read, three writes of the run and the single write after it.
    ASSERT_TRUE(m_Heard.WaitFor(5));
    // One rename for the run of three and one for the write with its own callback; without merging
    // there would be four.
    EXPECT_EQ(g_Renames.load(), 2);
    EXPECT_EQ(m_Heard.codes, (std::vector<int32_t>{kSaveMissing, 0, 0, 0, 0}));

    Ref<Ledger> built;
    m_Queue->Read<Ledger>(PathOf("burst.sav"), 3, SaveCallback::From([heard = &m_Heard, out = &built](int32_t code, Ref<System::Object> p) {
                              *out = Ref<Ledger>(reinterpret_cast<Ledger*>(p.Get()));
                              heard->Add(code, p);
                          }));
    ASSERT_TRUE(m_Heard.WaitFor(6));
    ASSERT_NE(built.Get(), nullptr);
    // The separate write was queued last, so its state has to be the one left on disk.
    EXPECT_EQ(built->trips, 4);
}

TEST_F(SaveRequestQueueTest, WhenEachRequestMustFinishTheCallerHearsBeforeItGoesOn)
{
    // A setting of the class, not of this queue, so it is switched back at the end of the test.
    SaveRequestQueue::SetFinishEachRequest(true);
    std::atomic<int> told{0};
    // A callback that queues another request from the worker does not wait for itself.
    Vantix::Root<SaveCallback> chained(SaveCallback::From([&](int32_t code, Ref<System::Object>) {
        // The second write reports to m_Callback, so told stays at 1 and m_Heard receives that
        // answer.
        if (told++ == 0)
            m_Queue->Write(PathOf("second.sav"), MakeLedger("Bo", 2), 3, 0, 0, 0, false, m_Callback.Get());
    }));
    m_Queue->Write(PathOf("first.sav"), MakeLedger("Ann", 1), 3, 0, 0, 0, false, chained.Get());
    // No wait is needed: in this mode Write returns after its callback has run.
    EXPECT_EQ(told.load(), 1) << "told before the write returned";
    EXPECT_TRUE(fs::exists(m_Dir / "first.sav"));
    m_Queue->Read<Ledger>(PathOf("first.sav"), 3, m_Callback.Get());
    {
        // Taken because no WaitFor precedes these reads.
        std::lock_guard<std::mutex> lock(m_Heard.mutex);
        ASSERT_EQ(m_Heard.codes.size(), 2u) << "the chained write and the read";
        EXPECT_EQ(m_Heard.owners.back(), "Ann");
    }
    SaveRequestQueue::SetFinishEachRequest(false);
}

TEST_F(SaveRequestQueueTest, RequestsAfterStopAndBadStatesAreRefused)
{
    EXPECT_THROW(m_Queue->Write(PathOf("x.sav"), nullptr, 3, 0, 0, 0, false, m_Callback.Get()), Vantix::ManagedException);
    // The fixture's queue already holds the single place.
    EXPECT_THROW(Vantix::New<SaveRequestQueue>(System::Array<uint8_t>::New(16)), Vantix::ManagedException); // one instance
    m_Queue->Stop();
    m_Queue->Stop(); // a second stop does nothing
    EXPECT_FALSE(m_Queue->IsRunning());
    // A read that cannot be queued answers 10 at once, on the caller's thread.
    m_Queue->Read<Ledger>(PathOf("none.sav"), 3, m_Callback.Get());
    // One entry also shows that the null state refused above never reached the callback.
    ASSERT_EQ(m_Heard.codes.size(), 1u);
    EXPECT_EQ(m_Heard.codes[0], kSaveQueueFailed);
    // After a stop a write throws, whereas a read reports through its callback.
    EXPECT_THROW(m_Queue->Write(PathOf("x.sav"), MakeLedger("Di", 1), 3, 0, 0, 0, false, m_Callback.Get()), Vantix::ManagedException);
    // Neither the refused second queue nor the stops displaced the fixture's queue as the
    // registered instance.
    EXPECT_EQ(Singleton<SaveRequestQueue>::GetInstance().Get(), m_Queue.Get().Get());
}

TEST_F(SaveRequestQueueTest, AFolderAnotherPlayerHoldsIsReadButNeverWritten)
{
    // The other player's save: written elsewhere and put in place, so this process never
    // claimed the shared folder.
    m_Queue->Write(PathOf("ann.sav"), MakeLedger("Ann", 7), 3, 0, 0, 0, false, m_Callback.Get());
    ASSERT_TRUE(m_Heard.WaitFor(1));
    ASSERT_EQ(m_Heard.codes[0], kSaveOk);
    const fs::path shared = m_Dir / "shared";
    fs::create_directories(shared);
    fs::copy_file(m_Dir / "ann.sav", shared / "state.sav");
    const std::string before = BytesOf(shared / "state.sav");
    // Has to come before any request that names the shared folder, because the queue claims a
    // folder on first use, even for a read.
    OtherPlayer other(shared);
    ASSERT_TRUE(other.Answered());
    ASSERT_TRUE(other.Holds());

    const std::string path = (shared / "state.sav").string();
    // The notice names the resolved path, which can differ from m_Dir when the temporary folder is
    // reached through a link.
    const std::string notice = "The save folder " + fs::weakly_canonical(shared).string() +
                               " is in use by another player; this player will not save";
    m_Queue->Read<Ledger>(Vantix::Str(path.c_str()), 3, m_Callback.Get());
    m_Queue->Write(Vantix::Str(path.c_str()), MakeLedger("Bo", 1), 3, 0, 0, 0, false, m_Callback.Get());
    m_Queue->Write(Vantix::Str((shared / "usage.sav").string().c_str()), MakeLedger("Bo", 2), 3, 0, 0, 0, false, m_Callback.Get());
    ASSERT_TRUE(m_Heard.WaitFor(4));
    EXPECT_EQ(m_Heard.codes[1], kSaveOk) << "the other player's save still reads";
    EXPECT_EQ(m_Heard.owners[1], "Ann");
    EXPECT_EQ(m_Heard.codes[2], kSaveFolderInUse);
    EXPECT_EQ(m_Heard.codes[3], kSaveFolderInUse);
    EXPECT_EQ(BytesOf(shared / "state.sav"), before);
    EXPECT_FALSE(fs::exists(shared / "usage.sav"));
    // The refusal comes before anything is put beside the save, so not even the temporary file is
    // left.
    EXPECT_FALSE(fs::exists(path + SafeFileCore::kTempSuffix));
    EXPECT_EQ(GameTest::CountLines(notice), 1) << "said once, not at every save";

    // Once the other player has gone this one still holds a state older than its saves.
    other.Leave();
    // Leave has waited for the process to end, so the lock is free and this refusal can only come
    // from what the queue remembers.
    m_Queue->Write(Vantix::Str(path.c_str()), MakeLedger("Bo", 3), 3, 0, 0, 0, false, m_Callback.Get());
    ASSERT_TRUE(m_Heard.WaitFor(5));
    EXPECT_EQ(m_Heard.codes[4], kSaveFolderInUse);
    EXPECT_EQ(BytesOf(shared / "state.sav"), before);
    EXPECT_EQ(GameTest::CountLines(notice), 1);
}

TEST_F(SaveRequestQueueTest, AFolderThisPlayerUsesIsClosedToAnotherPlayer)
{
    // A first start reads a save that is not there yet: the folder is claimed all the same.
    const fs::path mine = m_Dir / "mine";
    m_Queue->Read<Ledger>(Vantix::Str((mine / "state.sav").string().c_str()), 3, m_Callback.Get());
    ASSERT_TRUE(m_Heard.WaitFor(1));
    EXPECT_EQ(m_Heard.codes[0], kSaveMissing);
    {
        // The block ends this child before the write that follows.
        OtherPlayer other(mine);
        ASSERT_TRUE(other.Answered());
        EXPECT_FALSE(other.Holds());
    }
    m_Queue->Write(Vantix::Str((mine / "state.sav").string().c_str()), MakeLedger("Cy", 1), 3, 0, 0, 0, false, m_Callback.Get());
    ASSERT_TRUE(m_Heard.WaitFor(2));
    EXPECT_EQ(m_Heard.codes[1], kSaveOk);
    EXPECT_EQ(GameTest::CountLines("in use by another player"), 0);
    // A second attempt after the write, to show that finishing a save does not give the folder up.
    OtherPlayer later(mine);
    ASSERT_TRUE(later.Answered());
    EXPECT_FALSE(later.Holds()) << "held for the process's life, not only while writing";
}

namespace
{
TEST_F(SaveRequestQueueTest, TheLockedQueueHandsRequestsOutOldestFirstAndAnswersEmptyWithNull)
{
    Ref<LockedQueue<Ref<SaveRequest>>> queue = Vantix::New<LockedQueue<Ref<SaveRequest>>>();
    Ref<SaveRequest> first = Vantix::New<SaveRequest>(), second = Vantix::New<SaveRequest>();
    queue->Enqueue(first);
    queue->Enqueue(second);
    EXPECT_EQ(queue->Count(), 2);
    // Starts as the wrong request, so a TryDequeue that left it alone would fail the check below.
    Ref<SaveRequest> out = second;
    ASSERT_TRUE(queue->TryDequeue(out));
    EXPECT_EQ(out.Get(), first.Get());
    // Drops the one request still queued.
    queue->Clear();
    EXPECT_EQ(queue->Count(), 0);
    EXPECT_FALSE(queue->TryDequeue(out));
    // out still held the first request, so null shows that a failed TryDequeue overwrites its
    // argument.
    EXPECT_EQ(out.Get(), nullptr) << "an empty queue answers the default";

    // A queue of value records answers an empty queue with an all-zero record.
    Ref<LockedQueue<Vantix::DateTime>> records = Vantix::New<LockedQueue<Vantix::DateTime>>();
    records->Enqueue(Vantix::DateTime(2026, 3, 10, 9, 30, 0, 0, Vantix::DateTimeKind::Utc));
    // Starts with nonzero ticks and a kind other than Unspecified, so both fields can show that
    // they were replaced.
    Vantix::DateTime r(5, Vantix::DateTimeKind::Local);
    ASSERT_TRUE(records->TryDequeue(r));
    EXPECT_EQ(r.Year(), 2026);
    EXPECT_FALSE(records->TryDequeue(r));
    EXPECT_EQ(r.Ticks(), 0);
    EXPECT_EQ(r.Kind(), Vantix::DateTimeKind::Unspecified);
}
} // namespace
