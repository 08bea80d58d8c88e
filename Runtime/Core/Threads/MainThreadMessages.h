// Work handed from any thread to the main thread, run once per frame by the player loop.
#pragma once

// A message is allocated under the MessageLoop label (MemAlloc + placement new) and
// destroyed and freed after it ran.
class MainThreadMessage
{
public:
    virtual ~MainThreadMessage() = default;
    virtual void Execute() = 0;
};

// Any thread: queue a message allocated with AllocateMainThreadMessage.
void PostMainThreadMessage(MainThreadMessage* message);
// Main thread: runs every queued message in order; returns how many ran.
int ExecuteMainThreadMessages();

template<typename T, typename... Args> T* NewMainThreadMessage(Args&&... args);

void* AllocateMainThreadMessageStorage(unsigned long size);

template<typename T, typename... Args> T* NewMainThreadMessage(Args&&... args)
{
    return new (AllocateMainThreadMessageStorage(sizeof(T))) T(static_cast<Args&&>(args)...);
}
