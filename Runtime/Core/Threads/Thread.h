// Engine threads: named, with priority levels 0..4 and a quit flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <pthread.h>

class Thread;

// The platform side of a Thread (POSIX threads).
struct PlatformThread
{
    pthread_t handle = 0;
    bool hasHandle = false;
    int defaultPriority = 0; // scheduling priority captured at creation
    int affinity = -1;       // stored, not applied on this platform
    // Set once the creating thread has stored the handle: the new thread waits for it so that
    // it never reads the handle (for example to join itself) before it exists.
    std::atomic<bool> published{false};

    bool Create(Thread* thread, size_t stackSize, int affinity);
    void UpdatePriority(const Thread* thread);
    void Join(const Thread* thread);

    // Priority level -> scheduling priority: 4 max, 2 default, 1 half-way between min and
    // default, any other level min.
    static int MapPriority(int level, int minPriority, int maxPriority, int defaultPriority);
};

// What every engine thread runs around its entry function, installed by the managed runtime
// when it starts: attach on start (the token comes back on exit), detach on exit, and an
// exception escaping the entry is handed to onUncaught (which announces it) instead of ending
// the process. Each may be null.
struct ThreadHooks
{
    void* (*onStart)() = nullptr;
    void (*onExit)(void* token) = nullptr;
    void (*onUncaught)() = nullptr; // called inside the catch block: `throw;` rethrows it
};

class Thread
{
public:
    static void SetHooks(const ThreadHooks& hooks);

    typedef void* (*EntryFunction)(void* userData);

    Thread() = default;
    ~Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the thread; affinity has no effect here (the job system passes -1).
    void Run(EntryFunction entry, void* userData, size_t stackSize = 0, int affinity = -1);
    // Joins the thread; with signalQuit the quit flag is set first.
    void WaitForExit(bool signalQuit = true);
    void SignalQuit() { m_Quit.store(true, std::memory_order_seq_cst); }
    bool IsQuitSignaled() const { return m_Quit.load(std::memory_order_acquire); }
    bool IsRunning() const { return m_Running.load(std::memory_order_acquire); }

    void SetPriority(int priority);
    int GetPriority() const { return m_Priority; }
    // The name is not owned and must outlive the thread; may be null.
    void SetName(const char* name) { m_Name = name; }
    const char* GetName() const { return m_Name; }
    // Before Run: a thread that never touches managed objects skips the hooks' attach and detach,
    // so the managed runtime's collections never have to stop it.
    void SetAttachesToRuntime(bool attaches) { m_AttachesToRuntime = attaches; }
    void* GetUserData() const { return m_UserData; }
    const PlatformThread& GetPlatformThread() const { return m_Platform; }

    static void Sleep(double seconds);
    // Splits seconds into whole seconds and nanoseconds (microsecond resolution).
    static bool SecondsToTimespec(double seconds, int64_t& outSeconds, long& outNanoseconds);
    static pthread_t GetCurrentThreadID() { return pthread_self(); }
    // The calling thread becomes the engine's main thread (the memory manager's too).
    static void RecordMainThreadID();
    static bool CurrentThreadIsMainThread();
    static bool EqualsCurrentThreadID(pthread_t id) { return pthread_equal(id, pthread_self()) != 0; }
    // One processor yield hint.
    static void YieldProcessor();
    // The processors this process may run on (its affinity: taskset, a container's CPU set),
    // not every core of the machine; asked again at each call, as the set can change.
    static int GetUsableProcessorCount();

    static void* ThreadEntry(void* self);
    void ApplyThreadName();

private:
    friend struct PlatformThread;
    PlatformThread m_Platform;
    void* m_UserData = nullptr;
    EntryFunction m_Entry = nullptr;
    std::atomic<bool> m_Running{false};
    std::atomic<bool> m_Quit{false};
    int m_Priority = 2;
    const char* m_Name = nullptr;
    bool m_AttachesToRuntime = true;
};
