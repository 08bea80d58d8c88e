// The engine's single background file reader ("AsyncReadManager"): read jobs run one by one
// in arrival order on one worker thread, which keeps up to five files open between jobs.
#pragma once

#include <cstdint>
#include <string>

#include "Runtime/Core/Threads/Semaphore.h"

enum AsyncReadStatus
{
    kReadDone = 0,
    kReadPending = 1,
    kReadFailed = 2,
    kReadIdle = 3,
};

enum AsyncReadKind
{
    kReadBytes = 0,
    kCloseFile = 1,
    kCloseAllFiles = 2,
};

// One request; owned by the caller, which must not free it before it completes.
struct AsyncReadJob
{
    std::string path;
    void* buffer = nullptr;
    uint64_t size = 0;
    uint64_t offset = 0;
    int status = kReadIdle; // guarded by the manager's lock
    int kind = kReadBytes;
    void* userData = nullptr;
    // When set, a kReadBytes job reads through the caller's own file layer (a file it opened
    // itself, e.g. inside an archive) instead of opening `path`: called on the read thread with
    // userData; returns the bytes read, or -1 on error.
    int64_t (*readFunction)(void* userData, void* buffer, uint64_t size, uint64_t offset) = nullptr;
    bool waiting = false;   // guarded by the manager's lock
    Semaphore doneSignal;
};

void CreateAsyncReadManager();
// Stops the worker; jobs still queued complete with kReadFailed so no waiter is left waiting.
void ReleaseAsyncReadManager();
bool HasAsyncReadManager();

void QueueAsyncRead(AsyncReadJob& job);
void WaitForAsyncRead(AsyncReadJob& job);
// The job's status read under the manager's lock: pollers on other threads call this, never
// job.status directly.
int GetAsyncReadStatus(const AsyncReadJob& job);
// Lets the worker close its cached handle of the path (queues a close job and waits).
void CloseAsyncReadFile(const char* path);
void CloseAllAsyncReadFiles();

// A serialized reference to a stretch of bytes of a file (audio clips say with one where their
// sound data lies).
struct StreamedResource
{
    std::string m_Source;
    uint64_t m_Offset = 0;
    uint64_t m_Size = 0;

    bool HasSource() const { return !m_Source.empty(); }
    static const char* GetTypeString() { return "StreamedResource"; }
    // No object references: the remap pass visits nothing here.
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Source, "m_Source");
        transfer.Align();
        transfer.Transfer(m_Offset, "m_Offset");
        transfer.Transfer(m_Size, "m_Size");
    }

    bool operator==(const StreamedResource& o) const
    {
        return m_Offset == o.m_Offset && m_Size == o.m_Size && m_Source == o.m_Source;
    }
    bool operator!=(const StreamedResource& o) const { return !(*this == o); }
};
