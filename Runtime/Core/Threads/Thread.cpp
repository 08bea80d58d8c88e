/*
 * Wraps POSIX threads with a name, a priority level, a quit flag and optional start and exit
 * hooks. Run stores the entry function and marks the thread as running, then
 * PlatformThread::Create starts ThreadEntry on the new thread. ThreadEntry waits until the creator
 * has published the handle, sets up the thread's memory and name, and calls the entry between the
 * hooks. The quit flag is a request that the entry function has to poll. WaitForExit joins the
 * thread, and the Thread object must stay alive until then because ThreadEntry keeps using it.
 */
#include "Runtime/Core/Threads/Thread.h"

#include <atomic>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <sched.h>
#include <unistd.h>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManagerClass.h"
#include "Runtime/Core/Memory/MemoryManagerThread.h"

// The memory manager, the lowest layer, holds the one main-thread record; this is its setter.
void Thread::RecordMainThreadID() { RecordMemoryMainThread(); }
bool Thread::CurrentThreadIsMainThread() { return IsMemoryMainThread(); }

namespace
{
// Recorded again at engine initialisation.
const bool s_MainThreadRecorded = (Thread::RecordMainThreadID(), true);
}

int Thread::GetUsableProcessorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // A failed affinity call counts as 0 and falls through to the number of online processors. The
    // final clamp keeps the answer between 1 and 4096, so callers can divide by it or size arrays
    // with it.
    long n = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 0;
    if (n < 1)
        n = sysconf(_SC_NPROCESSORS_ONLN);
    return n < 1 ? 1 : static_cast<int>(n > 4096 ? 4096 : n);
}

void Thread::YieldProcessor()
{
#if defined(__x86_64__) || defined(__i386__)
    // The pause instruction eases a spin loop without giving up the time slice, whereas
    // sched_yield goes through the scheduler.
    __builtin_ia32_pause();
#else
    sched_yield();
#endif
}

int PlatformThread::MapPriority(int level, int minPriority, int maxPriority, int defaultPriority)
{
    switch (level)
    {
        case 4: return maxPriority;
        case 2: return defaultPriority;
        // With min 1, max 99 and default 50, level 1 gives 1 + 49 / 2 = 25. Level 3 has no case of
        // its own and gets the minimum, like level 0.
        case 1: return minPriority + (defaultPriority - minPriority) / 2;
        default: return minPriority;
    }
}

bool PlatformThread::Create(Thread* thread, size_t stackSize, int affinityWord)
{
    defaultPriority = 0;
    affinity = affinityWord;
    pthread_attr_t attr;
    pthread_attr_t* attrPtr = nullptr;
    // A stack size of 0 leaves attrPtr null, so the thread gets the default attributes.
    if (stackSize != 0)
    {
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, stackSize);
        attrPtr = &attr;
    }
    // Reset for a Thread that is run again. Relaxed order is enough because pthread_create itself
    // makes earlier writes visible to the new thread.
    published.store(false, std::memory_order_relaxed);
    int rc = pthread_create(&handle, attrPtr, &Thread::ThreadEntry, thread);
    if (attrPtr)
        pthread_attr_destroy(attrPtr);
    if (rc != 0)
    {
        hasHandle = false;
        ReportLogMessage(FormatLogString("Error creating thread: %d", rc).c_str(), 0, "", __LINE__, 1, 0);
        return false;
    }
    hasHandle = true;
    int policy = 0;
    sched_param param;
    // Read before any priority change, since UpdatePriority later uses this value as the meaning
    // of level 2.
    if (pthread_getschedparam(handle, &policy, &param) == 0)
        defaultPriority = param.sched_priority;
    // A level chosen before Run was only stored by SetPriority; it takes effect here. Level 2 is
    // what the thread already has.
    if (thread->m_Priority != 2)
        UpdatePriority(thread);
    // Pairs with the acquire load in ThreadEntry: once the new thread sees true, it also sees
    // handle, hasHandle and defaultPriority.
    published.store(true, std::memory_order_release);
    return true;
}

void PlatformThread::UpdatePriority(const Thread* thread)
{
    if (!hasHandle)
        return;
    int policy = 0;
    sched_param param;
    if (pthread_getschedparam(handle, &policy, &param) != 0)
        return;
    // Under Linux's normal time-sharing policy the minimum and maximum are both 0, so every level
    // maps to 0 and no scheduling call follows.
    int value = MapPriority(thread->m_Priority, sched_get_priority_min(policy), sched_get_priority_max(policy),
                            defaultPriority);
    if (value != param.sched_priority)
    {
        param.sched_priority = value;
        pthread_setschedparam(handle, policy, &param);
    }
}

void PlatformThread::Join(const Thread* thread)
{
    bool self = hasHandle && pthread_equal(handle, pthread_self());
    if (self)
    {
        ReportLogMessage(FormatLogString("***Thread '%s' tried to join itself!***", thread->m_Name ? thread->m_Name : "")
                             .c_str(),
                         0, "", 106, 1, 0);
    }
    if (hasHandle)
    {
        // Joining itself gives EDEADLK rather than hanging. It is not even attempted: the
        // thread sanitizer forgets a thread once asked to join it, and the detach below fails.
        int rc = self ? EDEADLK : pthread_join(handle, nullptr);
        if (rc != 0)
            ReportLogMessage(FormatLogString("Error joining threads: %d", rc).c_str(), 0, "", 113, 1, 0);
        // Nobody can join a thread that gave up its own handle: let it release itself.
        if (self)
            pthread_detach(handle);
    }
    // Forgetting the handle makes a second Join do nothing; a pthread handle must not be joined
    // twice.
    handle = 0;
    hasHandle = false;
}

void Thread::Run(EntryFunction entry, void* userData, size_t stackSize, int affinity)
{
    m_Quit.store(false, std::memory_order_seq_cst);
    m_Entry = entry;
    m_UserData = userData;
    // Set before the thread exists, because ThreadEntry clears it at the end. Setting it after
    // Create could overwrite the clear of a short-lived thread and leave it marked as running.
    m_Running.store(true, std::memory_order_seq_cst);
    if (!m_Platform.Create(this, stackSize, affinity))
        m_Running.store(false, std::memory_order_seq_cst);
}

void Thread::WaitForExit(bool signalQuit)
{
    if (IsRunning() && signalQuit)
        SignalQuit();
    // Blocks until the entry function has returned, unless there is no handle or the caller is the
    // thread itself.
    m_Platform.Join(this);
    m_Running.store(false, std::memory_order_seq_cst);
}

void Thread::SetPriority(int priority)
{
    if (priority == m_Priority)
        return;
    m_Priority = priority;
    if (IsRunning())
        m_Platform.UpdatePriority(this);
}

bool Thread::SecondsToTimespec(double seconds, int64_t& outSeconds, long& outNanoseconds)
{
    outSeconds = 0;
    outNanoseconds = 0;
    // Negative, NaN and absurd values sleep not at all rather than overflow the conversion.
    if (!(seconds > 0.0) || seconds > 1.0e9)
        return false;
    double whole = std::floor(seconds);
    outSeconds = static_cast<int64_t>(whole);
    // 1.25 seconds gives whole = 1 and micro = 250000, hence 250000000 nanoseconds. The clamp
    // below keeps the nanoseconds under one billion, which nanosleep requires.
    long micro = static_cast<long>((seconds - whole) * 1000000.0);
    if (micro > 999999)
        micro = 999999;
    outNanoseconds = micro * 1000L;
    return true;
}

void Thread::Sleep(double seconds)
{
    int64_t whole;
    long nanos;
    if (!SecondsToTimespec(seconds, whole, nanos))
        return;
    timespec request{static_cast<time_t>(whole), nanos};
    timespec remaining;
    // A signal can end the sleep early; continuing with the remaining time keeps the total at the
    // requested length.
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR)
        request = remaining;
}

void Thread::ApplyThreadName()
{
    if (!m_Name)
        return;
    // The kernel keeps 15 characters and the terminator.
    char shortName[16];
    // strncpy adds no terminator when the name fills all 15 places, so the next line writes it. A
    // longer name is cut because pthread_setname_np would reject it.
    strncpy(shortName, m_Name, sizeof(shortName) - 1);
    shortName[sizeof(shortName) - 1] = 0;
    pthread_setname_np(pthread_self(), shortName);
}

namespace
{
std::atomic<void* (*)()> s_OnStart{nullptr};
std::atomic<void (*)(void*)> s_OnExit{nullptr};
std::atomic<void (*)()> s_OnUncaught{nullptr};
}

// A thread loads the hooks once, before its entry runs, so a change here does not affect threads
// already inside their entry.
void Thread::SetHooks(const ThreadHooks& hooks)
{
    s_OnStart.store(hooks.onStart);
    s_OnExit.store(hooks.onExit);
    s_OnUncaught.store(hooks.onUncaught);
}

void* Thread::ThreadEntry(void* self)
{
    Thread* thread = static_cast<Thread*>(self);
    while (!thread->m_Platform.published.load(std::memory_order_acquire))
        sched_yield();
    // Every engine thread has its own TempAlloc stack for as long as it runs.
    GetMemoryManager().ThreadInitialize(0);
    thread->ApplyThreadName();
    void* (*onStart)() = thread->m_AttachesToRuntime ? s_OnStart.load() : nullptr;
    // Loaded together with onStart rather than at exit, so replacing the hooks meanwhile does not
    // change which exit hook this thread calls.
    void (*onExit)(void*) = thread->m_AttachesToRuntime ? s_OnExit.load() : nullptr;
    void* token = onStart != nullptr ? onStart() : nullptr;
    void* result = nullptr;
    void (*onUncaught)() = s_OnUncaught.load();
    // Without a handler the entry runs outside any try block, so an escaping exception terminates
    // the process. With one, the exception is absorbed and result stays null.
    if (onUncaught == nullptr)
        result = thread->m_Entry(thread->m_UserData);
    else
        try
        {
            result = thread->m_Entry(thread->m_UserData);
        }
        catch (...)
        {
            onUncaught();
        }
    if (onExit != nullptr)
        onExit(token);
    // IsRunning turns false while the memory cleanup is still to come, so only a join shows that
    // the thread has finished.
    thread->m_Running.store(false, std::memory_order_seq_cst);
    GetMemoryManager().ThreadCleanup();
    return result;
}
