// The save worker: file jobs (whole-file reads and crash-safe writes through SafeFile) run in
// arrival order on a worker thread of their own, so the main thread never waits on the disk.
// Each job's outcome goes to its callback on the worker thread. The sizes of the files last read
// or written are recorded (the performance overlay shows their sum).
//
// Lock order: the job queue's monitor and the recorded sizes' monitor are never held together.
#pragma once

#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixDelegate.h"
#include "Platform/Vantix/VantixThreading.h"

namespace Game
{
using Vantix::ArrayRef;
using Vantix::Ref;
using Vantix::StringRef;

// (result code, bytes read or null)
using SaveJobCallback = System::Delegate<void(int32_t, Ref<System::Object>)>;

struct SaveJob : System::Object
{
    VANTIX_OBJECT(SaveJob);
    VANTIX_FIELD(StringRef, path);
    VANTIX_FIELD(ArrayRef<uint8_t>, data); // null for a read
    VANTIX_FIELD(Vantix::DelegateRef<void(int32_t, Ref<System::Object>)>, callback);
};

struct SaveManager : System::Object
{
    VANTIX_OBJECT(SaveManager);
    VANTIX_FIELD(Ref<Vantix::Queue<Ref<SaveJob>>>, m_Jobs, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<Vantix::AutoResetEvent>, m_Wake, Vantix::kFieldPrivate);
    VANTIX_FIELD(bool, m_Running, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD((Vantix::DictionaryRef<StringRef, int32_t>), m_RecordedSizes, Vantix::kFieldPrivate);
    VANTIX_FIELD(void*, m_Thread, Vantix::kFieldPrivate | Vantix::kFieldNotSerialized) = nullptr;

    static constexpr const char* kThreadName = "SaveWorker";

    SaveManager();
    void QueueWrite(StringRef path, ArrayRef<uint8_t> bytes, Vantix::DelegateRef<void(int32_t, Ref<System::Object>)> callback);
    void QueueRead(StringRef path, Vantix::DelegateRef<void(int32_t, Ref<System::Object>)> callback);
    // Ends the worker after the jobs queued so far; safe to call more than once.
    void Stop();
    int64_t GetTotalRecordedBytes();

    void RunWorker(); // the worker thread's loop

private:
    void Queue(Ref<SaveJob> job);
    bool Running() const { return __atomic_load_n(&m_Running, __ATOMIC_SEQ_CST); }
};
} // namespace Game
