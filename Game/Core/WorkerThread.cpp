/*
 * Start hands out a heap-allocated std::thread as an opaque pointer, and Join takes it back, ends
 * the association and frees it.
 */
#include "Game/Core/WorkerThread.h"

#include <pthread.h>

#include <string>
#include <thread>

#include "Platform/Vantix/VantixRoot.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace Game
{
void* WorkerThread::Start(Vantix::Ref<System::Object> owner, const char* name, std::function<void()> body)
{
    Vantix::Root<System::Object> self(owner);
    // Linux limits thread names to 15 characters plus the terminator and rejects longer ones.
    std::string threadName = std::string(name).substr(0, 15);
    return new std::thread([self = std::move(self), threadName = std::move(threadName), body = std::move(body)]() mutable {
        pthread_setname_np(pthread_self(), threadName.c_str());
        Vantix::RtThread* attached = Vantix::AttachCurrentThread();
        body();
        // Released while the thread is still attached to the runtime.
        self.Reset();
        Vantix::DetachThread(attached);
    });
}

void WorkerThread::Join(void*& slot)
{
    auto* thread = static_cast<std::thread*>(slot);
    // Emptied first, so a repeated call finds null and returns.
    slot = nullptr;
    if (thread == nullptr)
        return;
    // A thread cannot join itself; yet deleting a std::thread that is neither joined nor detached
    // would terminate the process.
    if (thread->get_id() == std::this_thread::get_id())
        thread->detach();
    else
        thread->join();
    delete thread;
}
} // namespace Game
