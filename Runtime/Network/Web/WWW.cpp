#include "Runtime/Network/Web/WWW.h"

#include "Runtime/Network/Web/WWWAssetBundleStream.h"

WWW::~WWW()
{
    if (WWWAssetBundleStream* stream = m_Stream.exchange(nullptr))
        stream->Release();
}

bool WWW::IsDone()
{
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
    LockPartialData();
    const uint8_t* data = GetPartialData();
    if (size > m_BytesFed || final)
        stream->Feed(data != nullptr ? data + m_BytesFed : nullptr, size - m_BytesFed, final);
    m_BytesFed = size;
    UnlockPartialData();
}
