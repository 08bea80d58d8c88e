// The typed save request queue: callers queue reads and writes of game states and return at
// once; one worker thread turns a state into a save container on disk, or a container back into
// a state of the requested class, and reports a SaveResult code to the request's callback (on the
// worker thread). Writes carry the state's JSON taken on the caller's thread, so the worker never
// reads live game state. A burst of equal writes of one file is written once, from the last, and
// every request of the burst hears the outcome. Files go through the crash-safe writer. The
// first read or write of a folder claims it for this process (SaveFolderLock.h): a folder another
// player holds is read but never written, and its writes answer kSaveFolderInUse.
//
// Lock order: the request queue's monitor and the size map's monitor are never held together.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Game/Common/LockedQueue.h"
#include "Game/Persistence/SaveContainer.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixDelegate.h"
#include "Platform/Vantix/VantixJson.h"
#include "Platform/Vantix/VantixThreading.h"

namespace Game
{
using Vantix::ArrayRef;
using Vantix::Ref;
using Vantix::StringRef;

enum class SaveRequestKind : int32_t
{
    Write = 1,
    Read = 2,
    RemoteQuery = 3,
    RemoteRead = 4,
};

// (result code, built state after a read or null)
using SaveCallback = System::Delegate<void(int32_t, Ref<System::Object>)>;
using SaveCallbackRef = Vantix::DelegateRef<void(int32_t, Ref<System::Object>)>;

// What decoding found besides the payload; stamps are 0 when missing or not integers.
struct DecodeInfo
{
    int32_t storedVersion = 0;
    int64_t firstStamp = 0;
    int64_t secondStamp = 0;
};

struct SaveRequest : System::Object
{
    VANTIX_OBJECT(SaveRequest);
    // The class to build from the payload (reads): an RtClass* registered with the runtime.
    VANTIX_FIELD(void*, targetType, Vantix::kFieldNotSerialized) = nullptr;
    // Steps from older data versions (reads): a table that outlives the request, or null.
    VANTIX_FIELD(void*, migrations, Vantix::kFieldNotSerialized) = nullptr;
    VANTIX_FIELD(SaveCallbackRef, callback);
    VANTIX_FIELD(StringRef, stateJson); // the state's JSON taken when the write was queued
    VANTIX_FIELD(int32_t, dataVersion) = 0;
    VANTIX_FIELD(StringRef, path);
    VANTIX_FIELD(int32_t, kind) = 0;
    VANTIX_FIELD(int64_t, stamp1) = 0;
    VANTIX_FIELD(int64_t, stamp2) = 0; // only in the log line
    VANTIX_FIELD(int64_t, stamp3) = 0;
    VANTIX_FIELD(bool, remote) = false;
    VANTIX_FIELD(SaveCallbackRef, secondCallback);

    // Writes that may stand in for each other: same callback, kind, path and data version.
    bool SameWrite(const SaveRequest& other) const;
};

// The remote copy of the save files. No remote store exists on this platform: it is never
// available and its operations answer nothing.
struct RemoteSaveService
{
    static bool IsAvailable() { return false; }
    static void Query(const Ref<SaveRequest>&) {}
    static void Read(const Ref<SaveRequest>&) {}
};

struct SaveRequestQueue : System::Object
{
    VANTIX_OBJECT(SaveRequestQueue);
    VANTIX_FIELD((Ref<LockedQueue<Ref<SaveRequest>>>), m_Queue, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<Vantix::AutoResetEvent>, m_Wake, Vantix::kFieldPrivate);
    VANTIX_FIELD(bool, m_Running, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD((Vantix::DictionaryRef<StringRef, int32_t>), m_Sizes, Vantix::kFieldPrivate);
    VANTIX_FIELD(ArrayRef<uint8_t>, m_Key, Vantix::kFieldPrivate);
    VANTIX_FIELD(void*, m_Thread, Vantix::kFieldPrivate | Vantix::kFieldNotSerialized) = nullptr;
    VANTIX_FIELD(int32_t, m_Outstanding, Vantix::kFieldPrivate) = 0; // queued and not yet run

    static constexpr const char* kThreadName = "SaveRequests";

    // Registers the instance (a second one is refused) and starts the worker. `key` is the
    // container key from the persistence settings.
    explicit SaveRequestQueue(ArrayRef<uint8_t> key);

    // Queues a read of `path` into an object of `targetType`. When the request cannot be queued
    // the failure is logged and the callback hears 10 at once, on the caller's thread.
    void Read(Vantix::RtClass* targetType, StringRef path, int32_t dataVersion, SaveCallbackRef callback,
              const MigrationTable* migrations);
    template<class T>
    void Read(StringRef path, int32_t dataVersion, SaveCallbackRef callback, const MigrationTable* migrations = nullptr)
    {
        Read(Vantix::ClassOf<T>(), path, dataVersion, callback, migrations);
    }
    // Queues a write of `state` (a managed object, copied now as its save JSON). A null state
    // raises ArgumentNullException, a state that cannot be written raises its serializer error,
    // both to the caller.
    void Write(StringRef path, Ref<System::Object> state, int32_t dataVersion, int64_t stamp1, int64_t stamp2,
               int64_t stamp3, bool remote, SaveCallbackRef callback, SaveCallbackRef secondCallback = nullptr);
    void QueryRemote(Vantix::RtClass* targetType, StringRef path, SaveCallbackRef callback);
    void ReadRemote(Vantix::RtClass* targetType, StringRef path, int32_t dataVersion, SaveCallbackRef callback,
                    const MigrationTable* migrations);

    // Bytes of the files last read or written, summed.
    int64_t TotalKnownSize();
    // Ends the worker after the request it is running; queued requests are dropped. Safe to call
    // more than once.
    void Stop();
    // Waits up to `timeoutMilliseconds` for every queued request to have run (the last save
    // before quitting); false when some are still waiting.
    bool WaitUntilIdle(int32_t timeoutMilliseconds);
    // Runs on a fixed clock need a request's outcome at the same frame on any machine: while this
    // is on, a call that queues a request (on any thread but the worker's) returns once the worker
    // has run it and its callback has been told. Process-wide.
    static void SetFinishEachRequest(bool finish);
    bool IsRunning() const { return __atomic_load_n(&m_Running, __ATOMIC_SEQ_CST); }

    // The read path's decoding: container checks, migration, then the payload as an object of the
    // request's target type (24 when it does not convert).
    int32_t DecodeContainer(const Ref<SaveRequest>& request, const std::vector<uint8_t>& bytes,
                            Ref<System::Object>& payload, DecodeInfo& info);
    // The save JSON settings: type names only for members whose object is of another class than
    // declared, and only classes on the allow-list may be named.
    static Vantix::Json::Settings JsonSettings();

    // Remote completions (no remote store calls them on this platform).
    void OnRemoteQueryDone(const Ref<SaveRequest>& request, int32_t status, bool cancelled, int64_t time);
    void OnRemoteReadDone(const Ref<SaveRequest>& request, int32_t status, bool cancelled, const std::vector<uint8_t>& bytes);

    void Run(); // the worker thread's loop

private:
    void Queue(Ref<SaveRequest> request);
    void QueueOrReport(Ref<SaveRequest> request);
    int32_t EncodeContainer(const Ref<SaveRequest>& request);
    int32_t LoadFile(const Ref<SaveRequest>& request, Ref<System::Object>& payload);
    void RecordSize(StringRef path, int32_t bytes);
    static void Report(const Ref<SaveRequest>& request, int32_t code, Ref<System::Object> payload);
};
} // namespace Game
