/*
 * Carries saves and loads from the calling threads to one worker and back. The public calls pack
 * their arguments into a SaveRequest, count it in m_Outstanding, enqueue it and signal m_Wake. Run
 * drains the queue into a batch and takes it in order: a write goes through EncodeContainer, a
 * read through LoadFile and DecodeContainer, and both end in Report, which calls the callback.
 * WaitUntilIdle polls the same counter, and Stop clears m_Running, which the worker's loops test
 * between steps.
 */
#include "Game/Persistence/SaveRequests.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/SafeFile.h"
#include "Game/Core/WorkerThread.h"
#include "Game/Persistence/SaveFolderLock.h"
#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace Game
{
namespace
{
constexpr int32_t kLogCategory = 3;
// Static rather than a member, so it can be switched before a queue exists; Queue reads it again
// on each call, so a change takes effect from the next request.
std::atomic<bool> s_FinishEachRequest{false};
constexpr int32_t kFinishWaitMilliseconds = 60000;
// Set on the worker thread only.
thread_local bool t_OnWorker = false;

void Log(const std::string& text)
{
    GameLog::Write(kLogCategory, Vantix::Str(text.c_str()));
}

void LogError(const std::string& text)
{
    GameLog::WriteError(kLogCategory, Vantix::Str(text.c_str()));
}

// Whatever the environment's log switches: a player that will not save must say so.
void LogNotice(const std::string& notice)
{
    if (!notice.empty())
        ZavelEngine::Debug::LogWarning(Ref<System::Object>(Vantix::Str(notice.c_str()).Get()));
}

// Two null callbacks match, a null and a real one do not. The null test has to come first because
// SameHandler is called through `a`. Two separate delegate objects still match when SameHandler
// says they are the same handler.
bool SameCallback(const SaveCallbackRef& a, const SaveCallbackRef& b)
{
    if (a.Get() == nullptr || b.Get() == nullptr)
        return a.Get() == b.Get();
    return a.Get() == b.Get() || a->SameHandler(b.Get());
}

// Copies the managed array into a plain vector for the container code. A null key becomes an empty
// vector, not an error here.
std::vector<uint8_t> KeyBytes(const ArrayRef<uint8_t>& key)
{
    if (key.Get() == nullptr)
        return {};
    return std::vector<uint8_t>(key->Data(), key->Data() + key->Length());
}
} // namespace

// The state JSON and the stamps are left out on purpose of the comparison's result: two writes
// that match here may hold different states, and the later one is the one that reaches the disk.
bool SaveRequest::SameWrite(const SaveRequest& other) const
{
    return kind == other.kind && dataVersion == other.dataVersion && System::String::Equals(path.Get(), other.path.Get()) &&
           SameCallback(callback, other.callback);
}

// Used both when Write serializes and when DecodeContainer deserializes, so the type names put
// into the JSON are also expected when it is read back. Change it for one side and the other must
// follow.
Vantix::Json::Settings SaveRequestQueue::JsonSettings()
{
    Vantix::Json::Settings s;
    s.writeTypeNames = true;
    return s;
}

SaveRequestQueue::SaveRequestQueue(ArrayRef<uint8_t> key)
{
    // The game thread enqueues, the save worker dequeues.
    m_Queue = Vantix::New<LockedQueue<Ref<SaveRequest>>>();
    m_Wake = Vantix::New<Vantix::AutoResetEvent>(false);
    m_Sizes = Vantix::New<Vantix::Dictionary<StringRef, int32_t>>();
    m_Key = key;
    // Must be true before the worker starts: Run tests it first and would return at once on false.
    // The queue, event, size map and key above are likewise set before the thread can touch them.
    __atomic_store_n(&m_Running, true, __ATOMIC_SEQ_CST);
    Singleton<SaveRequestQueue>::Construct(this);
    // The thread holds its own root: the queue lives while its worker runs.
    m_Thread = WorkerThread::Start(Ref<System::Object>(this), kThreadName, [this]() { Run(); });
}

void SaveRequestQueue::SetFinishEachRequest(bool finish) { s_FinishEachRequest.store(finish); }

// Common end of all public calls. Throws when the queue has stopped; Write lets that reach its
// caller, while the reads go through QueueOrReport.
void SaveRequestQueue::Queue(Ref<SaveRequest> request)
{
    if (!IsRunning())
        Vantix::Throw<System::InvalidOperationException>("the save request queue has stopped");
    // Counted before it is enqueued. The other way round, the worker could run the request and
    // subtract it first, and WaitUntilIdle could see zero with work still on its way.
    __atomic_add_fetch(&m_Outstanding, 1, __ATOMIC_SEQ_CST);
    m_Queue->Enqueue(request);
    // Signalled after the enqueue: a worker woken earlier could find the queue empty and go back
    // to sleep with the request left in it.
    m_Wake->Set();
    // The worker itself would wait for its own batch.
    if (s_FinishEachRequest.load() && !t_OnWorker && !WaitUntilIdle(kFinishWaitMilliseconds))
        LogError("A save request did not finish in " + std::to_string(kFinishWaitMilliseconds / 1000) + " s; the caller goes on without it");
}

// Turns a refused request into a callback with kSaveQueueFailed, so a reader has one place to
// handle failure. That callback runs on the caller's thread, before this method returns.
void SaveRequestQueue::QueueOrReport(Ref<SaveRequest> request)
{
    try
    {
        Queue(request);
    }
    catch (const Vantix::ManagedException& e)
    {
        GameLog::Exception(e);
        Report(request, kSaveQueueFailed, nullptr);
    }
}

void SaveRequestQueue::Read(Vantix::RtClass* targetType, StringRef path, int32_t dataVersion, SaveCallbackRef callback,
                            const MigrationTable* migrations)
{
    Ref<SaveRequest> r = Vantix::New<SaveRequest>();
    r->targetType = targetType;
    // The field is an untyped pointer, so the const is dropped here; DecodeContainer casts it back
    // to a const table before use.
    r->migrations = const_cast<MigrationTable*>(migrations);
    r->path = path;
    r->dataVersion = dataVersion;
    r->callback = callback;
    r->kind = static_cast<int32_t>(SaveRequestKind::Read);
    QueueOrReport(r);
}

void SaveRequestQueue::QueryRemote(Vantix::RtClass* targetType, StringRef path, SaveCallbackRef callback)
{
    Ref<SaveRequest> r = Vantix::New<SaveRequest>();
    r->targetType = targetType;
    r->path = path;
    r->callback = callback;
    r->kind = static_cast<int32_t>(SaveRequestKind::RemoteQuery);
    QueueOrReport(r);
}

void SaveRequestQueue::ReadRemote(Vantix::RtClass* targetType, StringRef path, int32_t dataVersion, SaveCallbackRef callback,
                                  const MigrationTable* migrations)
{
    Ref<SaveRequest> r = Vantix::New<SaveRequest>();
    r->targetType = targetType;
    r->migrations = const_cast<MigrationTable*>(migrations);
    r->path = path;
    r->dataVersion = dataVersion;
    r->callback = callback;
    r->kind = static_cast<int32_t>(SaveRequestKind::RemoteRead);
    QueueOrReport(r);
}

void SaveRequestQueue::Write(StringRef path, Ref<System::Object> state, int32_t dataVersion, int64_t stamp1, int64_t stamp2,
                             int64_t stamp3, bool remote, SaveCallbackRef callback, SaveCallbackRef secondCallback)
{
    // Checked before the state is touched, since GetClass below is called through it.
    if (state.Get() == nullptr)
        Vantix::ThrowArgumentNull("state");
    Ref<SaveRequest> r = Vantix::New<SaveRequest>();
    // The copy: the state's JSON now, declared as Object so its own class is named in it.
    Vantix::Json::Serializer serializer(JsonSettings());
    const std::string json = serializer.Serialize(state->GetClass(), &state);
    r->stateJson = Vantix::Str(json.c_str());
    r->targetType = state->GetClass();
    r->path = path;
    r->dataVersion = dataVersion;
    r->stamp1 = stamp1;
    r->stamp2 = stamp2;
    r->stamp3 = stamp3;
    r->remote = remote;
    r->callback = callback;
    r->secondCallback = secondCallback;
    r->kind = static_cast<int32_t>(SaveRequestKind::Write);
    // Plain Queue, not QueueOrReport: after Stop the caller gets the exception and the callback is
    // not called.
    Queue(r);
}

void SaveRequestQueue::Run()
{
    // Marks this thread so that Queue, when called from a callback, does not wait for a batch that
    // cannot finish until that callback returns.
    t_OnWorker = true;
    while (IsRunning())
    {
        // Waits without a timeout. Several signals before a wait collapse into one wake-up, which
        // is why the loop below empties the queue instead of taking a single request.
        m_Wake->WaitOne(-1);
        // Managed lists: the collector sees the requests while the batch runs.
        Vantix::ListRef<Ref<SaveRequest>> batch = Vantix::New<System::Collections::Generic::List<Ref<SaveRequest>>>();
        Ref<SaveRequest> next;
        while (IsRunning() && m_Queue->TryDequeue(next))
            batch->Add(next);
        // Writes replaced by a later equal write; they hear that write's outcome.
        Vantix::ListRef<Ref<SaveRequest>> replaced = Vantix::New<System::Collections::Generic::List<Ref<SaveRequest>>>();
        for (int32_t i = 0; i < batch->Count() && IsRunning(); ++i)
        {
            const Ref<SaveRequest> r = (*batch)[i];
            switch (static_cast<SaveRequestKind>(r->kind))
            {
                case SaveRequestKind::Write:
                {
                    // Only direct neighbours are merged, which keeps the order of the file's
                    // operations. For writes W1, W2, W3 of one file and callback, W1 and W2 go to
                    // `replaced` and W3 is written; for W1, Read, W2 both writes run, so the read
                    // sees W1's state.
                    if (i + 1 < batch->Count() && r->SameWrite(*(*batch)[i + 1]))
                    {
                        replaced->Add(r);
                        break;
                    }
                    const int32_t code = EncodeContainer(r);
                    // The earlier writes were never encoded, yet their callbacks get the code of
                    // the write that took their place, in queue order and before that write's own
                    // callback. The list is then cleared so the next burst starts empty.
                    for (Ref<SaveRequest> earlier : *replaced)
                        Report(earlier, code, nullptr);
                    replaced->Clear();
                    Report(r, code, nullptr);
                    break;
                }
                case SaveRequestKind::Read:
                {
                    Ref<System::Object> payload;
                    const int32_t code = LoadFile(r, payload);
                    Report(r, code, payload);
                    break;
                }
                case SaveRequestKind::RemoteQuery:
                    RemoteSaveService::Query(r);
                    break;
                case SaveRequestKind::RemoteRead:
                    RemoteSaveService::Read(r);
                    break;
                default:
                    break;
            }
        }
        // Subtracted once for the whole batch, merged writes included: three writes merged into
        // one still lower the count by three. A waiter is therefore let go only after the batch's
        // callbacks have returned.
        __atomic_sub_fetch(&m_Outstanding, batch->Count(), __ATOMIC_SEQ_CST);
    }
}

// Polls once per millisecond against a steady clock, so a change of the system time does not shift
// the deadline. With a timeout of 0 it answers at once: false if anything is outstanding. A stop
// also ends the wait, and the result then depends on the count at that moment.
bool SaveRequestQueue::WaitUntilIdle(int32_t timeoutMilliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    while (__atomic_load_n(&m_Outstanding, __ATOMIC_SEQ_CST) > 0 && IsRunning())
    {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return __atomic_load_n(&m_Outstanding, __ATOMIC_SEQ_CST) <= 0;
}

int32_t SaveRequestQueue::EncodeContainer(const Ref<SaveRequest>& request)
{
    const std::string path = request->path->ToUTF8();
    std::string notice;
    // Asked before any encoding, so a refused folder costs no work and its file is left untouched.
    // The notice is empty after the first refusal, and LogNotice then prints nothing.
    if (!SaveFolderLock::MayWrite(path, &notice))
    {
        LogNotice(notice);
        return kSaveFolderInUse;
    }
    Log(Vantix::Format("Saving {0}: data version {1}, stamps {2} and {3}", request->path, request->dataVersion,
                       request->stamp3, request->stamp2)
            ->ToUTF8());
    std::vector<uint8_t> bytes;
    std::string message;
    // Only stamp1 and stamp3 go into the container, as its first and second stamp; DecodeContainer
    // hands them back as firstStamp and secondStamp.
    const int32_t built = SaveContainer::Encode(request->stateJson.Get() != nullptr ? request->stateJson->ToUTF8() : std::string(),
                                                request->dataVersion, request->stamp1, request->stamp3, KeyBytes(m_Key), bytes,
                                                &message);
    if (built != kSaveOk)
    {
        LogError("Saving " + path + " failed (" + std::to_string(built) + "): " + message);
        return built;
    }
    const int32_t written = SafeFileCore::Write(path, bytes.data(), bytes.size());
    if (written != kSafeFileOk)
    {
        LogError("Writing " + path + " failed (" + std::to_string(written) + ")");
        return written;
    }
    // Reached only after a successful write, so a failed save leaves the size known before it in
    // the map.
    RecordSize(request->path, static_cast<int32_t>(bytes.size()));
    return kSaveOk;
}

int32_t SaveRequestQueue::LoadFile(const Ref<SaveRequest>& request, Ref<System::Object>& payload)
{
    const std::string path = request->path.Get() != nullptr ? request->path->ToUTF8() : std::string();
    // The first player to read a folder claims it, before any other can write it.
    std::string notice;
    // The answer is ignored because a folder held by another process may still be read; the call
    // is made for its claim and its notice.
    if (!path.empty())
        SaveFolderLock::MayWrite(path, &notice);
    LogNotice(notice);
    const std::vector<uint8_t> key = KeyBytes(m_Key);
    std::vector<uint8_t> bytes;
    // The check makes the reader accept only a copy that LooksWhole passes with this key, so a
    // damaged copy is not taken as a good read.
    const int32_t read = SafeFileCore::Read(path, bytes, [&key](const std::vector<uint8_t>& copy) { return SaveContainer::LooksWhole(copy, key); });
    // A file that is there but not a whole container: decode it anyway for the exact reason.
    if (read == kSafeFileReadFailed && SafeFileCore::Read(path, bytes) == kSafeFileOk)
    {
        DecodeInfo info;
        return DecodeContainer(request, bytes, payload, info);
    }
    if (read != kSafeFileOk)
    {
        // A missing file is an ordinary answer, such as before the first save, so it is returned
        // to the callback without an error in the log.
        if (read != kSaveMissing)
            LogError("Reading " + path + " failed (" + std::to_string(read) + ")");
        return read;
    }
    RecordSize(request->path, static_cast<int32_t>(bytes.size()));
    DecodeInfo info;
    return DecodeContainer(request, bytes, payload, info);
}

int32_t SaveRequestQueue::DecodeContainer(const Ref<SaveRequest>& request, const std::vector<uint8_t>& bytes,
                                          Ref<System::Object>& payload, DecodeInfo& info)
{
    // Cleared first, so each failing return below leaves the caller with a null payload and empty
    // info, not values from an earlier call.
    payload = nullptr;
    info = DecodeInfo{};
    const std::string path = request->path.Get() != nullptr ? request->path->ToUTF8() : std::string();
    Log("Decoding " + path + ": " + std::to_string(bytes.size()) + " bytes");
    DecodedSave decoded;
    const int32_t code = SaveContainer::Decode(bytes.data(), bytes.size(), KeyBytes(m_Key), request->dataVersion,
                                               static_cast<const MigrationTable*>(request->migrations), decoded);
    if (!decoded.message.empty())
        Log("Decoding " + path + ": " + decoded.message);
    // Filled in before the code is tested, so a caller can see the stored version even when
    // decoding failed; the stamps are set only on success.
    info.storedVersion = decoded.storedVersion;
    if (code != kSaveOk)
    {
        LogError("Decoding " + path + " failed (" + std::to_string(code) + ")");
        return code;
    }
    info.firstStamp = decoded.firstStamp;
    info.secondStamp = decoded.secondStamp;
    auto* type = static_cast<Vantix::RtClass*>(request->targetType);
    // The result is handed back as an object reference, so a null type or a value type is refused
    // before the serializer runs.
    if (type == nullptr || type->valueType)
    {
        LogError("Decoding " + path + ": no class to build the state as");
        return kSaveDecodeFailed;
    }
    try
    {
        Vantix::Json::Serializer serializer(JsonSettings());
        Ref<System::Object> built;
        serializer.Deserialize(decoded.payload, type, &built);
        // A payload that parses to null, such as the JSON text null, gets its own code, so kSaveOk
        // from here always comes with a state.
        if (built.Get() == nullptr)
            return kSaveNoPayload;
        payload = built;
    }
    catch (const Vantix::ManagedException& e)
    {
        GameLog::Exception(e);
        return kSaveDecodeFailed;
    }
    return kSaveOk;
}

void SaveRequestQueue::RecordSize(StringRef path, int32_t bytes)
{
    // The worker records sizes while another thread may be adding them up; both take this monitor.
    Vantix::MonitorLock held(m_Sizes);
    m_Sizes->Set(path, bytes);
}

int64_t SaveRequestQueue::TotalKnownSize()
{
    Vantix::MonitorLock held(m_Sizes);
    // 64 bits wide, since the sum of many 32-bit sizes could overflow an int32_t.
    int64_t total = 0;
    for (auto kv : *m_Sizes)
        total += kv.value;
    return total;
}

// Runs the callback on whichever thread calls it: the worker for a request that ran, the caller
// for one that could not be queued. A request without a callback ends silently, without even the
// log line.
void SaveRequestQueue::Report(const Ref<SaveRequest>& request, int32_t code, Ref<System::Object> payload)
{
    if (request->callback.Get() == nullptr)
        return;
    Log("Save result " + std::to_string(code) + (payload.Get() != nullptr ? " with a state" : ""));
    try
    {
        request->callback->Invoke(code, payload);
    }
    catch (const Vantix::ManagedException& e)
    {
        GameLog::Exception(e); // a failing callback must not end the worker
    }
}

void SaveRequestQueue::OnRemoteQueryDone(const Ref<SaveRequest>& request, int32_t status, bool cancelled, int64_t time)
{
    Log("Remote query of " + request->path->ToUTF8() + ": status " + std::to_string(status));
    // Only status 1 without a cancel counts as success. The boxed time is passed on in either
    // case, so a callback must look at the code first.
    const int32_t code = status == 1 && !cancelled ? kSaveOk : kSaveRemoteFailed;
    Report(request, code, Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::Box(time))));
}

void SaveRequestQueue::OnRemoteReadDone(const Ref<SaveRequest>& request, int32_t status, bool cancelled,
                                        const std::vector<uint8_t>& bytes)
{
    Log("Remote read of " + request->path->ToUTF8() + ": status " + std::to_string(status));
    int32_t code = kSaveOk;
    Ref<System::Object> payload;
    if (status == 1 && !cancelled && !bytes.empty())
    {
        DecodeInfo info;
        try
        {
            // Same decoding as a file from disk, so remote bytes get the same container checks,
            // migration and type rules.
            code = DecodeContainer(request, bytes, payload, info);
        }
        catch (const Vantix::ManagedException& e)
        {
            GameLog::Exception(e);
            code = kSaveRemoteFailed;
        }
    }
    Log("Remote read result " + std::to_string(code));
    Report(request, code, payload);
}

void SaveRequestQueue::Stop()
{
    // The exchange lets only the first call through; later ones see false and return without
    // joining again.
    if (!__atomic_exchange_n(&m_Running, false, __ATOMIC_SEQ_CST))
        return;
    // Wakes a worker that sleeps in WaitOne. The flag is already false by then, so it takes
    // nothing from the queue and leaves its loop.
    m_Wake->Set();
    WorkerThread::Join(m_Thread); // from a callback of its own worker: the loop ends after it
}
} // namespace Game

VANTIX_DEFINE(Game::SaveRequest, System::Object, "Assembly-CSharp.dll", "Game", "SaveRequest", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::SaveRequestQueue, System::Object, "Assembly-CSharp.dll", "Game", "SaveRequestQueue", Vantix::kTypePublic) {}
