/*
 * Routes a download's arriving bytes into an asset-bundle stream when they begin with an archive
 * signature, and lets coroutines wait for a download to end. FeedAssetBundleStream makes the
 * stream and publishes it through the atomic m_Stream; IsDone and IsCached look there first and
 * fall back to the download's own state while it is null. The waiting half keeps each wait in a
 * heap record owned by a delayed call, which polls IsDone and is cancelled after the resume.
 */
#include "Runtime/Network/Web/WWW.h"

#include "Runtime/Network/Web/WWWAssetBundleStream.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/DelayedCallManager.h"

WWW::~WWW()
{
    if (WWWAssetBundleStream* stream = m_Stream.exchange(nullptr))
        stream->Release();
}

bool WWW::IsDone()
{
    // A cancelled transfer may give its stream no final feed, so the stream alone might never
    // report done; the second test ends the wait then.
    if (WWWAssetBundleStream* stream = GetAssetBundleStream())
        return stream->IsDone() || (IsTransferDone() && !IsDownloadComplete());
    return IsTransferDone();
}

bool WWW::IsCached()
{
    if (WWWAssetBundleStream* stream = GetAssetBundleStream())
        return stream->IsCached();
    return m_Cache;
}

void WWW::SetThreadPriority(int priority)
{
    m_ThreadPriority.store(priority);
    if (WWWAssetBundleStream* stream = m_Stream.load())
        stream->SetThreadPriority(priority);
}

void WWW::FeedAssetBundleStream(bool final)
{
    // The size is read outside the data lock (it takes it); only this thread appends.
    if (!m_FormatChecked)
    {
        const size_t size = GetPartialSize();
        LockPartialData();
        const bool archive = WWWAssetBundleStream::IsArchiveSignature(GetPartialData(), size);
        UnlockPartialData();
        if (archive)
        {
            Hash128 hash;
            hash.u.halves[0] = m_HashLow;
            hash.u.halves[1] = m_HashHigh;
            WWWAssetBundleStream* stream = WWWAssetBundleStream::Create(GetUrl(), hash, m_Crc, m_Cache);
            // Create returns a stream with zero references. This one is taken before the pointer
            // is published, as other threads can use the stream from then on; the destructor gives
            // it back.
            stream->Retain();
            m_Stream.store(stream);
            stream->SetThreadPriority(m_ThreadPriority.load());
        }
        m_FormatChecked = true;
    }
    WWWAssetBundleStream* stream = GetAssetBundleStream();
    if (stream == nullptr)
        return;
    const size_t size = GetPartialSize();
    // The lock is held across Feed, since the stream is handed a pointer straight into the
    // download's buffer.
    LockPartialData();
    const uint8_t* data = GetPartialData();
    // Only the new tail is passed: with 1000 bytes fed and 1500 received, Feed gets data + 1000
    // and a count of 500. A final call goes through with a count of 0 too, because the stream must
    // learn that the data has ended.
    if (size > m_BytesFed || final)
        stream->Feed(data != nullptr ? data + m_BytesFed : nullptr, size - m_BytesFed, final);
    m_BytesFed = size;
    UnlockPartialData();
}

namespace
{
struct WaitForWWWRecord
{
    WWW* download; // one reference
    void (*resume)(Object*, void*);
    Object* behaviour;
    void* userData;
    void (*cleanup)(void*);
};

// Delayed-call modes: after Update, not before the next frame.
constexpr int kWaitForWWWMode = kRunDynamicFrameRate | kWaitForNextFrame;

InstanceID BehaviourID(Object* behaviour) { return behaviour != nullptr ? behaviour->GetInstanceID() : InstanceID(0); }

void WaitForWWWCleanup(void* data)
{
    WaitForWWWRecord* record = static_cast<WaitForWWWRecord*>(data);
    record->download->Release();
    if (record->cleanup != nullptr)
        record->cleanup(record->userData);
    delete record;
}

// Compares addresses without reading the record, whereas the user-data match below reads it and
// needs a live one.
bool MatchWaitRecord(void* callUserData, void* record) { return callUserData == record; }
bool MatchWaitUserData(void* callUserData, void* userData) { return static_cast<WaitForWWWRecord*>(callUserData)->userData == userData; }

void WaitForWWWStep(Object*, void* data)
{
    WaitForWWWRecord* record = static_cast<WaitForWWWRecord*>(data);
    if (!record->download->IsDone())
        return;
    // The resume may destroy the behaviour, whose calls (this one too) are then cancelled and the
    // record freed: only its address is used after it.
    const InstanceID id = BehaviourID(record->behaviour);
    record->resume(record->behaviour, record->userData);
    GetDelayedCallManager().CancelCallDelayed(id, &WaitForWWWStep, &MatchWaitRecord, record);
}
} // namespace

void ScheduleWaitForWWW(WWW* download, void (*resume)(Object*, void*), Object* behaviour, void* userData, void (*cleanup)(void*))
{
    download->Retain();
    WaitForWWWRecord* record = new WaitForWWWRecord{download, resume, behaviour, userData, cleanup};
    // A non-zero repeat rate keeps the call scheduled: it fires once in every frame.
    GetDelayedCallManager().CallDelayed(&WaitForWWWStep, BehaviourID(behaviour), record, &WaitForWWWCleanup, kWaitForWWWMode, 0.0f,
                                        -1.0f);
}

int CancelWaitForWWW(Object* behaviour, void* userData)
{
    return GetDelayedCallManager().CancelCallDelayed(BehaviourID(behaviour), &WaitForWWWStep,
                                                     userData != nullptr ? &MatchWaitUserData : nullptr, userData);
}
