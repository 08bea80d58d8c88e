// The platform download behind every WWW: a transport started without waiting, a raw upload
// that reports bytes sent, and a buffer that reports progress and the time left.
#pragma once

#include <atomic>

#include "Runtime/Network/Web/WWW.h"
#include "Runtime/Network/Web/WebRequest.h"

class iPhoneWWW;

class iPhoneWWWUploadHandler : public UploadHandlerRaw
{
public:
    iPhoneWWWUploadHandler(iPhoneWWW* owner, const void* data, uint64_t length) : UploadHandlerRaw(data, length), m_Owner(owner) {}
    void OnBytesSent(uint64_t bytesWritten) override;

private:
    iPhoneWWW* m_Owner;
};

class iPhoneWWWDownloadBuffer : public DownloadHandlerBuffer
{
public:
    explicit iPhoneWWWDownloadBuffer(iPhoneWWW* owner) : m_Owner(owner) {}
    size_t ReceiveData(const void* bytes, size_t length) override;
    void OnContentLength(uint64_t length) override;
    // The last feed of a bundle stream comes before the complete flag, so a reader that sees
    // the data complete also sees the stream fed.
    void Complete() override;
    size_t GetCapacity() const override;
    float GetProgress() const override;
    uint64_t GetExpectedLength() const { return m_Expected.load(std::memory_order_acquire); }

private:
    iPhoneWWW* m_Owner;
    std::atomic<uint64_t> m_Expected{0};
};

class iPhoneWWW : public WWW
{
public:
    iPhoneWWW(const char* url, const void* body, int bodyLength, const HeaderList& headers, bool cache, uint64_t hashLow,
              uint64_t hashHigh, uint32_t crc);

    const uint8_t* GetData() override { return m_Download->GetDataLocked(); }
    const uint8_t* GetPartialData() override { return m_Download->GetDataLocked(); }
    size_t GetSize() override { return m_Download->GetDataLength(); }
    size_t GetPartialSize() override { return m_Download->GetDataLength(); }
    double GetETA() override;
    void LockPartialData() override { m_Download->Lock(); }
    void UnlockPartialData() override { m_Download->Unlock(); }
    void Cancel() override { m_Transport.Abort(); }
    float GetProgress() override { return m_Download->GetProgress(); }
    float GetUploadProgress() override;
    std::string GetError() override;
    std::string GetUrl() override { return m_Url; }
    std::string GetResponseHeaders() override;
    bool IsDownloadComplete() override { return m_Download->IsComplete(); }
    void BlockUntilDone() override;
    int GetType() override { return 1; }
    bool IsTransferDone() override;

    // A copy of the received bytes, taken under the buffer's lock.
    std::string CopyData() { return m_Download->CopyText(); }
    int64_t GetStatusCode() const;

private:
    friend class iPhoneWWWUploadHandler;
    friend class iPhoneWWWDownloadBuffer;
    ~iPhoneWWW() override;

    iPhoneWWWUploadHandler* m_Upload = nullptr;
    iPhoneWWWDownloadBuffer* m_Download = nullptr;
    ResponseHelper m_Response; // written by the connection thread under the transport's lock
    std::string m_Url;
    TransportiPhone m_Transport;
    double m_StartTime;
    std::atomic<double> m_TimeLeft{0.0};
    std::atomic<float> m_UploadProgress{0.0f};
    std::atomic<bool> m_DownloadStarted{false};
};
