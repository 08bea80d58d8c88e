/*
 * Turns bytes arriving on the connection thread into a loaded asset bundle on the main thread.
 * Create links a stream into a shared live list, Feed pushes data into its load operation and
 * raises m_AllDataFed at the end, and StepAll or WaitAllFed then marks it ready and unlinks it.
 * TakeAssetBundle detaches the operation, finishes the load and keeps the resulting id. A failure
 * sets m_Failed, which counts as done; a stream that fails while being fed stays listed until its
 * last reference goes or UnlinkAll runs.
 */
#include "Runtime/Network/Web/WWWAssetBundleStream.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "Runtime/Loading/AssetBundleLoading.h"
#include "Runtime/Loading/CacheFiles.h"

namespace
{
// The live list: a circular list through a sentinel. The mutex also guards each stream's
// reference count and error text.
struct LiveList
{
    std::mutex mutex;
    WWWAssetBundleStream* sentinel = nullptr;
};
LiveList& Live()
{
    static LiveList* s_List = new LiveList(); // outlives exit: streams may be released late
    return *s_List;
}

const char* const kSignatures[] = {"ZavelFS", "ZavelWeb", "ZavelRaw", "ZavelArchive"};
} // namespace

bool WWWAssetBundleStream::IsArchiveSignature(const uint8_t* data, size_t size)
{
    if (data == nullptr)
        return false;
    // The string at the start runs to its zero byte or to the end of what has arrived.
    const void* zero = std::memchr(data, 0, size);
    // Lengths must agree exactly: data starting with "ZavelFS" and a zero byte gives 7 and
    // matches, while 500 bytes without a zero give 500 and match nothing.
    const size_t length = zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - data) : size;
    for (const char* signature : kSignatures)
        if (std::strlen(signature) == length && std::memcmp(signature, data, length) == 0)
            return true;
    return false;
}

WWWAssetBundleStream* WWWAssetBundleStream::Create(const std::string& url, const Hash128& hash, uint32_t crc, bool cache)
{
    WWWAssetBundleStream* stream = new WWWAssetBundleStream();
    stream->m_Operation = new AssetBundleLoadFromStreamAsyncOperation(url);
    // The entry name is a digest of the URL's file name and the hash, so no URL reaches a path.
    if (cache)
        stream->m_Operation->SetCacheKey(GetCacheEntryFolderName(url, hash));
    stream->m_Operation->SetExpectedCRC(crc);
    LiveList& live = Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    if (live.sentinel == nullptr)
    {
        live.sentinel = new WWWAssetBundleStream();
        live.sentinel->m_Prev = live.sentinel->m_Next = live.sentinel;
    }
    // Links in at the tail, before the sentinel. In an empty list the sentinel is its own
    // neighbour, so both of its links end up at the new stream without a special case.
    stream->m_Prev = live.sentinel->m_Prev;
    stream->m_Next = live.sentinel;
    live.sentinel->m_Prev->m_Next = stream;
    live.sentinel->m_Prev = stream;
    return stream;
}

WWWAssetBundleStream::~WWWAssetBundleStream()
{
    if (m_Operation != nullptr)
    {
        // Both references it was made with: the creator's and the completion path's.
        m_Operation->Release();
        m_Operation->Release();
    }
}

void WWWAssetBundleStream::Retain()
{
    std::lock_guard<std::mutex> lock(Live().mutex);
    ++m_References;
}

void WWWAssetBundleStream::Release()
{
    {
        std::lock_guard<std::mutex> lock(Live().mutex);
        if (--m_References > 0)
            return;
        // Null links mean the stream has already left the list, through StepAll, WaitAllFed or
        // UnlinkAll.
        if (m_Next != nullptr)
        {
            m_Prev->m_Next = m_Next;
            m_Next->m_Prev = m_Prev;
            m_Prev = m_Next = nullptr;
        }
    }
    delete this;
}

// Takes the list's mutex, which is not recursive, so callers must not hold it. The text is written
// before the flag, so a thread that sees the failure also finds its message.
void WWWAssetBundleStream::SetFailed(const std::string& error)
{
    {
        std::lock_guard<std::mutex> lock(Live().mutex);
        m_Error = error.empty() ? std::string("The AssetBundle could not be loaded from the download.") : error;
    }
    m_Failed.store(true, std::memory_order_release);
}

std::string WWWAssetBundleStream::GetError() const
{
    std::lock_guard<std::mutex> lock(Live().mutex);
    return m_Error;
}

void WWWAssetBundleStream::Feed(const uint8_t* bytes, size_t count, bool final)
{
    AssetBundleLoadFromStreamAsyncOperation* op = m_Operation;
    if (op == nullptr || m_AllDataFed.load(std::memory_order_acquire))
        return;
    m_TotalFed += count;
    // After a failure further bytes are dropped, but a final call still reaches the end of the
    // method, which is what WaitAllFed waits for.
    if (!HasFailed() && count > 0 && !op->FeedData(bytes, count))
        SetFailed(op->GetErrorMessage());
    if (!HasFailed() && final)
    {
        if (op->FinishData())
            m_Cached.store(!op->GetCacheKey().empty() && op->IsDataFolderCached(), std::memory_order_release);
        else
            SetFailed(op->GetErrorMessage());
    }
    // Set last: once the main thread sees it, m_Cached is settled and TakeAssetBundle may take the
    // operation away, so the operation must not be touched after this store.
    if (final)
        m_AllDataFed.store(true, std::memory_order_release);
}

bool WWWAssetBundleStream::IsDone() const
{
    return HasFailed() || (m_AllDataFed.load(std::memory_order_acquire) && m_Ready.load(std::memory_order_acquire));
}

uint64_t WWWAssetBundleStream::GetExpectedSize()
{
    // TakeAssetBundle clears the pointer under the same mutex, so the operation cannot be detached
    // between the test and the call.
    std::lock_guard<std::mutex> lock(Live().mutex);
    return m_Operation != nullptr ? m_Operation->GetArchiveSize() : 0;
}

void WWWAssetBundleStream::SetThreadPriority(int priority)
{
    std::lock_guard<std::mutex> lock(Live().mutex);
    if (m_Operation != nullptr)
        m_Operation->SetPriority(priority);
}

void WWWAssetBundleStream::StepAll()
{
    LiveList& live = Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    if (live.sentinel == nullptr)
        return;
    for (WWWAssetBundleStream* s = live.sentinel->m_Next; s != live.sentinel;)
    {
        // Read before the unlinking below, which nulls the stream's own links.
        WWWAssetBundleStream* next = s->m_Next;
        if (!s->HasFailed() && s->m_Operation != nullptr && s->m_AllDataFed.load(std::memory_order_acquire))
        {
            s->m_Ready.store(true, std::memory_order_release);
            s->m_Prev->m_Next = s->m_Next;
            s->m_Next->m_Prev = s->m_Prev;
            s->m_Prev = s->m_Next = nullptr;
        }
        s = next;
    }
}

void WWWAssetBundleStream::WaitAllFed()
{
    // Waits without the mutex, because a failing Feed needs it to store its error.
    while (!m_AllDataFed.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard<std::mutex> lock(Live().mutex);
    if (!HasFailed() && m_Operation != nullptr)
    {
        m_Ready.store(true, std::memory_order_release);
        if (m_Next != nullptr)
        {
            m_Prev->m_Next = m_Next;
            m_Next->m_Prev = m_Prev;
            m_Prev = m_Next = nullptr;
        }
    }
}

int32_t WWWAssetBundleStream::TakeAssetBundle()
{
    // A repeated call gives the same id, and a failed stream is not tried again.
    if (m_BundleID != 0 || HasFailed())
        return m_BundleID;
    if (!m_AllDataFed.load(std::memory_order_acquire))
        WaitAllFed();
    AssetBundleLoadFromStreamAsyncOperation* op;
    {
        std::lock_guard<std::mutex> lock(Live().mutex);
        op = m_Operation;
        m_Operation = nullptr;
    }
    if (op == nullptr)
        return 0;
    // Of the operation's two references this call gives up one; the other keeps it alive for the
    // id and error reads until the Release at the end.
    op->IntegrateAndRelease();
    m_BundleID = op->GetAssetBundleInstanceID();
    if (m_BundleID == 0)
        SetFailed(op->GetErrorMessage());
    op->Release();
    return m_BundleID;
}

void WWWAssetBundleStream::UnlinkAll()
{
    LiveList& live = Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    if (live.sentinel == nullptr)
        return;
    // The downloads still hold their references; only the list lets go of them.
    for (WWWAssetBundleStream* s = live.sentinel->m_Next; s != live.sentinel;)
    {
        WWWAssetBundleStream* next = s->m_Next;
        // Null links make a later Release skip the unlinking, which would otherwise write through
        // the deleted sentinel.
        s->m_Prev = s->m_Next = nullptr;
        s = next;
    }
    delete live.sentinel;
    live.sentinel = nullptr;
}

// Counts streams not yet made ready, including those that failed while being fed; the sentinel is
// left out.
size_t WWWAssetBundleStream::LiveCount()
{
    LiveList& live = Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    size_t n = 0;
    if (live.sentinel != nullptr)
        for (WWWAssetBundleStream* s = live.sentinel->m_Next; s != live.sentinel; s = s->m_Next)
            ++n;
    return n;
}
